// "type.create", "type.edit", "type.setStyle", "type.rasterize", "type.info" and "type.fonts",
// and their records.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/common_params.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/engine.hpp"
#include "type/type_cmds.hpp"
#include "type/type_keys.hpp"

namespace corvanthel_engine::type_cmds {

// The keys of the type commands written from declarations.
namespace decls {

using namespace params;

constexpr Decl kLayerOnly[] = {common::kLayer};
constexpr std::string_view kInfoResult =
    "\u2192 text, runs/paragraphs (char offsets + styles), shape, transform, path (type on a "
    "path: text-space cubic segments, closed, start as a fraction of the length), laid-out lines "
    "(text space px), bounds";
constexpr Decl kFamily = typed("family", "str").opt().noted("(faces of one family)");
constexpr Decl kFonts[] = {kFamily};

using keys::kCharKeys;
using keys::kParagraphKeys;
constexpr Decl kStyleRange[] = {common::kLayer, common::kRange.noted("(default all)")};
constexpr auto kStyleTarget =
    followed(kStyleRange, kCharKeys, [](const Decl& d) { return d.after_spaced_comma(); });
constexpr auto kSetStyle = [] {
  std::array<Decl, kStyleTarget.size() + std::size(kParagraphKeys)> out{};
  for (std::size_t i = 0; i < kStyleTarget.size(); ++i) out[i] = kStyleTarget[i];
  for (std::size_t i = 0; i < std::size(kParagraphKeys); ++i)
    out[kStyleTarget.size() + i] = kParagraphKeys[i];
  return out;
}();

// "type.create".
constexpr std::string_view kOrientationWords[] = {"horizontal", "vertical"};
constexpr Decl kX = typed("x", "px");
constexpr Decl kY = typed("y", "px").noted("(baseline anchor of point text)");
constexpr Decl kText = typed("text", "str");
constexpr Decl kBox = typed("box", "[x,y,w,h]").opt();
constexpr Decl kName = typed("name", "str").opt();
constexpr Decl kOrientation = choice("orientation", kOrientationWords, "horizontal");
constexpr Decl kCreate[] = {kX,
                            kY,
                            kText,
                            kBox.noted("(paragraph text)"),
                            kName,
                            typed("align", R"("left|center|right|justify…")").opt(),
                            kOrientation,
                            named("font").starts_part("…character keys"),
                            typed("size", "pt", 12),
                            named("color"),
                            named("…").bare_key()};

// "type.edit".
constexpr Decl kReplaceKeys[] = {typed("start", "char"), typed("end", "char"),
                                 typed("text", "str")};
constexpr Decl kRunKeys[] = {typed("start", "char"), typed("end", "char"),
                             named("…character keys").bare_key()};
constexpr std::string_view kAntialiasWords[] = {"none", "sharp", "crisp", "strong", "smooth"};
constexpr Decl kKernPairKeys[] = {typed("at", "caretChar"), typed("by", "1/1000em")};
constexpr Decl kEditText = kText.opt().noted("(replace all, styles kept)");
constexpr Decl kReplace = record("replace", kReplaceKeys).opt();
constexpr Decl kRuns = params::records("runs", kRunKeys).opt();
constexpr Decl kPoint = typed("point", "[x,y]").opt().noted("(to point text)");
constexpr Decl kMove = typed("move", "[dx,dy]").opt();
constexpr Decl kTransform = typed("transform", "[a,b,c,d,e,f]").opt();
constexpr Decl kAntialias = choice("antialias", kAntialiasWords).opt();
constexpr Decl kKerning = typed("kerning", R"(1/1000em|"metrics"|"optical"|"off")")
                              .opt()
                              .noted(R"((with "range":[startChar,endChar]?, default all))");
constexpr Decl kKernPair =
    record("kernPair", kKernPairKeys)
        .opt()
        .noted(
            "(Alt+←/→ with the caret between two characters: the pair before the caret "
            "becomes manual, its current kerning + by)");
constexpr Decl kEdit[] = {
    common::kLayer, kEditText, kReplace,   kRuns,      kBox.noted("(to paragraph text)"),
    kPoint,         kMove,     kTransform, kAntialias, kName,
    kKerning,       kKernPair};

}  // namespace decls

namespace {

using corvanthel_doc::LayerContent;

constexpr std::string_view kCreate = "type.create";
constexpr std::string_view kEdit = "type.edit";
constexpr std::string_view kSetStyle = "type.setStyle";

// A number element as a 64-bit float; anything else reads 0.
double num(const json::Value& v) { return v.is_number() ? commands::number_of(v) : 0.0; }

// The array under d's key when it has exactly `n` elements.
const json::Array* array_of(const json::Value& params, const params::Decl& d, std::size_t n) {
  const json::Value* v = params::value_of(params, d);
  return v && v->is_array() && v->as_array().size() == n ? &v->as_array() : nullptr;
}

json::Value layer_param_of(LayerId id) { return json::Object{{"layer", id.value}}; }

// ---- type.create ----

Result<json::Value> create(Session& session, const json::Value& params, const RunCtx& run) {
  auto orientation = text::Orientation::Horizontal;
  if (const json::Value* o = params::value_of(params, decls::kOrientation)) {
    if (o->is_string() && o->as_string() == "vertical")
      orientation = text::Orientation::Vertical;
    else if (!(o->is_string() && o->as_string() == "horizontal"))
      return std::unexpected(bad(kCreate, "orientation must be horizontal or vertical"));
  }
  if (auto message = check_size_tracking(params)) return std::unexpected(bad(kCreate, *message));
  const json::Value* given = params::value_of(params, decls::kText);
  const std::string body = norm_text(given && given->is_string() ? given->as_string() : "");

  text::CharStyle style;
  text::ParagraphStyle para;
  if (session.default_type_styles) {
    style = session.default_type_styles->character;
    para = session.default_type_styles->paragraph;
  } else {
    style.font_family = "Inter";
  }
  const Rgba& fg = session.tool.foreground;
  style.color = {corvanthel_color::ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
  apply_char_props(style, params);
  apply_para_props(para, params);

  text::TextLayer layer;
  double x = 0.0, y = 0.0;
  if (const json::Array* box = array_of(params, decls::kBox, 4)) {
    const json::Value &w = (*box)[2], &h = (*box)[3];
    if (!w.is_number() || !h.is_number() || !(commands::number_of(w) > 0) ||
        !(commands::number_of(h) > 0))
      return std::unexpected(bad(kCreate, "box width and height must be positive"));
    x = num((*box)[0]);
    y = num((*box)[1]);
    layer.shape.value = text::TextShape::Box{0.0f, 0.0f, static_cast<float>(commands::number_of(w)),
                                             static_cast<float>(commands::number_of(h))};
  } else {
    if (const json::Value* v = params::value_of(params, decls::kX)) x = num(*v);
    if (const json::Value* v = params::value_of(params, decls::kY)) y = num(*v);
  }
  layer.text = body;
  layer.runs = {{body.size(), style}};
  layer.paragraphs = {{body.size(), para}};
  layer.sync_summary();
  layer.transform = corvanthel_geom::Affine::translate(x, y);
  layer.orientation = orientation;
  layer.antialias = text::AntiAlias::Smooth;
  const json::Value* name = params::value_of(params, decls::kName);
  std::string layer_label = name && name->is_string() ? name->as_string() : layer_name(body);

  return session.edit(run, "New Type Layer",
                      [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                        refresh(doc, layer);
                        json::Value bounds = nullptr;
                        if (layer.cache) {
                          const Rect b = layer.cache->content_bounds();
                          bounds = json::Array{b.x0, b.y0, b.x1, b.y1};
                        }
                        const LayerId id = doc.insert_above(
                            slot, corvanthel_doc::Layer(std::move(layer_label), std::move(layer)));
                        slot = id;
                        return json::Object{{"bounds", std::move(bounds)}, {"layer", id.value}};
                      });
}

// ---- type.edit ----

// The kerning of the pair before caret `at` becomes manual: its current kerning plus `by`.
Result<void> kern_pair(Frame& f, std::uint64_t at, double by) {
  const std::string& t = f.text.text;
  const std::size_t n = chars_before(t, t.size());
  if (at == 0 || at >= n)
    return std::unexpected(bad(kEdit, "kernPair needs a caret between two characters"));
  const std::size_t from = byte_of_char(t, at - 1), to = byte_of_char(t, at);
  std::optional<float> current;
  {
    auto [lock, engine] = corvanthel_text::shared();
    current = engine.pair_kerning(f.text, from, f.doc.resolution_dpi);
  }
  if (!current)
    return std::unexpected(bad(kEdit, "no kerning pair at the caret (line break or line end)"));
  const float value = static_cast<float>(
      std::clamp(by + std::round(static_cast<double>(*current)), -1000.0, 10000.0));
  style_range(f.text, from, to, [&](text::CharStyle& s) {
    s.kerning = text::Kerning::Off;
    s.kern = value;
  });
  return {};
}

// The caret position under d's key of a record, as a byte offset of `text`.
std::optional<std::size_t> position(const json::Value& object, const params::Decl& d,
                                    std::string_view text) {
  const json::Value* v = params::value_of(object, d);
  if (!v || v->kind() != json::Kind::UInt) return std::nullopt;
  return byte_of_char(text, v->as_uint());
}

// The parts of the edit body after kernPair, in their fixed order.
void edit_layer(text::TextLayer& t, const json::Value& params) {
  if (const json::Value* k = params::value_of(params, decls::kKerning)) {
    const auto [s, e] = range_param(t.text, params);
    const json::Value only = json::Object{{"kerning", *k}};
    style_range(t, s, e, [&](text::CharStyle& style) { apply_char_props(style, only); });
  }
  if (const json::Value* v = params::value_of(params, decls::kText); v && v->is_string())
    replace_text(t, 0, t.text.size(), v->as_string());
  if (const json::Value* r = params::value_of(params, decls::kReplace); r && r->is_object()) {
    const auto& [start_d, end_d, text_d] = decls::kReplaceKeys;
    const std::size_t s = position(*r, start_d, t.text).value_or(0);
    const std::size_t e = position(*r, end_d, t.text).value_or(t.text.size());
    const json::Value* with = params::value_of(*r, text_d);
    replace_text(t, s, std::max(s, e), with && with->is_string() ? with->as_string() : "");
  }
  if (const json::Value* runs = params::value_of(params, decls::kRuns); runs && runs->is_array()) {
    for (const json::Value& el : runs->as_array()) {
      if (!el.is_object()) continue;
      const std::size_t s = position(el, decls::kRunKeys[0], t.text).value_or(0);
      const std::size_t e = position(el, decls::kRunKeys[1], t.text).value_or(t.text.size());
      style_range(t, s, e, [&](text::CharStyle& style) { apply_char_props(style, el); });
    }
  }
  auto& m = t.transform.m;
  if (const json::Array* box = array_of(params, decls::kBox, 4)) {
    t.shape.value =
        text::TextShape::Box{0.0f, 0.0f, std::max(static_cast<float>(num((*box)[2])), 1.0f),
                             std::max(static_cast<float>(num((*box)[3])), 1.0f)};
    m[4] = num((*box)[0]);
    m[5] = num((*box)[1]);
  }
  if (const json::Array* p = array_of(params, decls::kPoint, 2)) {
    t.shape.value = text::TextShape::Point{};
    m[4] = num((*p)[0]);
    m[5] = num((*p)[1]);
  }
  if (const json::Array* mv = array_of(params, decls::kMove, 2)) {
    m[4] += num((*mv)[0]);
    m[5] += num((*mv)[1]);
  }
  if (const json::Array* tr = array_of(params, decls::kTransform, 6))
    for (std::size_t i = 0; i < 6; ++i)
      if ((*tr)[i].is_number()) m[i] = commands::number_of((*tr)[i]);
  if (const json::Value* aa = params::value_of(params, decls::kAntialias); aa && aa->is_string()) {
    const std::string& w = aa->as_string();
    t.antialias = w == "none"     ? text::AntiAlias::None
                  : w == "sharp"  ? text::AntiAlias::Sharp
                  : w == "crisp"  ? text::AntiAlias::Crisp
                  : w == "strong" ? text::AntiAlias::Strong
                                  : text::AntiAlias::Smooth;
  }
}

Result<json::Value> edit(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  std::optional<std::string> name;
  if (const json::Value* n = params::value_of(params, decls::kName); n && n->is_string())
    name = n->as_string();
  if (auto message = check_kerning(params)) return std::unexpected(bad(kEdit, *message));
  if (auto message = check_size_tracking(params)) return std::unexpected(bad(kEdit, *message));
  if (const json::Value* runs = params::value_of(params, decls::kRuns); runs && runs->is_array()) {
    const json::Array& list = runs->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (auto message = check_kerning(list[i])) return std::unexpected(bad(kEdit, *message));
      const json::Value* s = params::value_of(list[i], decls::kRunKeys[0]);
      const json::Value* e = params::value_of(list[i], decls::kRunKeys[1]);
      if (s && e && s->kind() == json::Kind::UInt && e->kind() == json::Kind::UInt &&
          e->as_uint() < s->as_uint())
        return std::unexpected(bad(kEdit, fmt::format("runs[{}]: `end` ({}) is before `start` ({})",
                                                      i, e->as_uint(), s->as_uint())));
      if (auto message = check_size_tracking(list[i])) return std::unexpected(bad(kEdit, *message));
    }
  }
  std::optional<std::pair<std::uint64_t, double>> pair;
  if (const json::Value* kp = params::value_of(params, decls::kKernPair)) {
    const auto& [at_d, by_d] = decls::kKernPairKeys;
    const json::Value* at = params::value_of(*kp, at_d);
    if (!at || at->kind() != json::Kind::UInt)
      return std::unexpected(bad(kEdit, "kernPair.at must be a caret position (character index)"));
    const json::Value* by = params::value_of(*kp, by_d);
    if (!by || !by->is_number() || !std::isfinite(commands::number_of(*by)) ||
        std::abs(commands::number_of(*by)) > 10000.0)
      return std::unexpected(bad(kEdit, "kernPair.by must be a number of 1/1000 em"));
    pair = {at->as_uint(), commands::number_of(*by)};
  }
  auto done = with_text_layer(
      session, run, params, pair ? "Kerning" : "Edit Type", [&](Frame& f) -> Result<json::Value> {
        if (pair)
          if (auto kerned = kern_pair(f, pair->first, pair->second); !kerned)
            return std::unexpected(std::move(kerned.error()));
        edit_layer(f.text, params);
        f.name = name;
        return json::Value{};
      });
  if (!done) return done;
  return info(session, layer_param_of(*id));
}

// ---- type.setStyle ----

Result<json::Value> set_style(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto message = check_kerning(params)) return std::unexpected(bad(kSetStyle, *message));
  if (auto message = check_size_tracking(params)) return std::unexpected(bad(kSetStyle, *message));
  text::CharStyle scratch_char;
  text::ParagraphStyle scratch_para;
  const bool chars = apply_char_props(scratch_char, params);
  const bool paras = apply_para_props(scratch_para, params);
  auto done = with_text_layer(
      session, run, layer_param_of(*id), "Set Type Style", [&](Frame& f) -> Result<json::Value> {
        const auto [s, e] = range_param(f.text.text, params);
        if (chars)
          style_range(f.text, s, e,
                      [&](text::CharStyle& style) { apply_char_props(style, params); });
        if (paras)
          style_paragraphs(f.text, s, e,
                           [&](text::ParagraphStyle& style) { apply_para_props(style, params); });
        return json::Value{};
      });
  if (!done) return done;
  return info(session, layer_param_of(*id));
}

// ---- type.rasterize ----

Result<json::Value> rasterize(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  return session.edit(
      run, "Rasterize Type", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const auto path = doc.path_of(*id);
        if (!path) return std::unexpected(EngineError::no_such_layer(*id));
        corvanthel_doc::Layer& layer = *doc.layer_at_mut(*path);
        auto* t = std::get_if<text::TextLayer>(&layer.content.kind);
        if (!t)
          return std::unexpected(
              EngineError::failed(fmt::format("layer {} is not a type layer", id->value)));
        if (!t->cache) refresh(doc, *t);
        const corvanthel_color::PixelFormat target = text_format(doc);
        corvanthel_raster::Surface surface =
            t->cache ? std::move(*t->cache) : corvanthel_raster::Surface(target);
        if (!(surface.format() == target)) surface = surface.convert(target);
        layer.content = LayerContent::raster(std::move(surface));
        std::erase_if(layer.psd_blocks, [](const corvanthel_doc::KeptBlock& b) {
          return b.key == corvanthel_doc::BlockKey{'T', 'y', 'S', 'h'};
        });
        return json::Object{{"layer", id->value}};
      });
}

// ---- type.info and type.fonts ----

Result<json::Value> info_cmd(Session& session, const json::Value& params, const RunCtx&) {
  return info(session, params);
}

json::Value number_or_null(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

Result<json::Value> fonts(Session&, const json::Value& params, const RunCtx&) {
  auto [lock, engine] = corvanthel_text::shared();
  if (const auto family = params::read_text(params, decls::kFamily)) {
    json::Array faces;
    for (const auto& face : engine.fonts.faces(*family)) {
      json::Array axes;
      for (const auto& a : face.axes)
        axes.emplace_back(json::Array{a.tag, number_or_null(a.min), number_or_null(a.def),
                                      number_or_null(a.max)});
      faces.emplace_back(json::Object{{"axes", std::move(axes)},
                                      {"family", face.family},
                                      {"italic", face.italic},
                                      {"weight", number_or_null(face.weight)}});
    }
    return json::Object{{"faces", std::move(faces)}};
  }
  std::vector<std::string> names = engine.fonts.families();
  std::sort(names.begin(), names.end());
  json::Array out;
  for (std::string& n : names) out.emplace_back(std::move(n));
  return json::Object{{"families", std::move(out)}};
}

}  // namespace

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kLayerNew[] = {"Layer", "New"};
  static constexpr std::string_view kLayerRasterize[] = {"Layer", "Rasterize"};
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {kCreate, "New Type Layer", kLayerNew, kDeclared, color_cmds::has_doc, create, std::nullopt,
       true, decls::kCreate},
      {kEdit, "Edit Type", kNone, kDeclared, color_cmds::has_doc, edit, std::nullopt, true,
       decls::kEdit},
      {kSetStyle, "Set Type Style", kNone, kDeclared, color_cmds::has_doc, set_style, std::nullopt,
       true, decls::kSetStyle},
      {"type.rasterize", "Rasterize Type", kLayerRasterize, kDeclared, color_cmds::has_doc,
       rasterize, std::nullopt, true, decls::kLayerOnly},
      {"type.info", "Type Layer Info", kNone, kDeclared, color_cmds::has_doc, info_cmd,
       std::nullopt, false, decls::kLayerOnly, decls::kInfoResult},
      {"type.fonts", "List Fonts", kNone, kDeclared, brush_cmds::always, fonts, std::nullopt, false,
       decls::kFonts},
  };
}

}  // namespace corvanthel_engine::type_cmds
