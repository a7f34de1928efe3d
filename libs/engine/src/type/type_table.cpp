// "type.create", "type.edit", "type.setStyle", "type.rasterize", "type.info" and "type.fonts",
// and their records.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/common_params.hpp"
#include "core/typed_run.hpp"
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
// The lambda is applied to the character keys, which come after the layer and the range. kSetStyle
// builds on this list, so a key added to kCharKeys appears there too.
constexpr auto kStyleTarget =
    followed(kStyleRange, kCharKeys, [](const Decl& d) { return d.after_spaced_comma(); });
// Joins two arrays at compile time: the target and character keys fill the first places and the
// paragraph keys follow. The size is computed from both parts, so adding a key to either list
// needs no change here.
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
// The note is left out because "type.create" and "type.edit" share this key with different
// meanings: each list adds its own wording to a copy.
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
// fill_edit_runs takes the start and the end from places 0 and 1, so these two must stay first and
// in this order. fill_replace and fill_kern_pair unpack their key lists by position as well, which
// fixes both the order and the number of entries there.
constexpr Decl kRunKeys[] = {typed("start", "char"), typed("end", "char"),
                             named("…character keys").bare_key()};
// edit_layer compares against these words again. A word added here without a branch there would be
// applied as smooth.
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

// These ids serve both the records and the error messages, so the two cannot drift apart. The key
// lists in `decls` partly share the names, which is why specs() qualifies those with `decls::`.
constexpr std::string_view kCreate = "type.create";
constexpr std::string_view kEdit = "type.edit";
constexpr std::string_view kSetStyle = "type.setStyle";

// A number element as a 64-bit float; anything else reads 0.
double num(const json::Value& v) { return v.is_number() ? commands::number_of(v) : 0.0; }

// The array under d's key when it has exactly `n` elements.
const json::Array* array_of(const json::Value& params, const params::Decl& d, std::size_t n) {
  // An array of any other length is treated like a missing key, not as an error: a "box" of three
  // numbers simply leaves the shape alone.
  const json::Value* v = params::value_of(params, d);
  return v && v->is_array() && v->as_array().size() == n ? &v->as_array() : nullptr;
}

// Wraps an id already resolved as a parameter object, so later steps work on that very layer even
// if the active layer was what chose it.
json::Value layer_param_of(LayerId id) { return json::Object{{"layer", id.value}}; }

// ---- type.create ----

// What New Type Layer reads: the orientation (refused unless it is one of the two words), the
// size and tracking within their limits, the text, a paragraph box (refused unless its sides are
// positive numbers) or the point text's anchor, the name and the character and paragraph keys.
struct CreateArgs {
  text::Orientation orientation = text::Orientation::Horizontal;
  std::optional<std::string> text;
  CharProps chars;
  ParaProps paras;
  // x, y, width, height.
  std::optional<std::array<double, 4>> box;
  double x = 0.0, y = 0.0;
  std::optional<std::string> name;
};

std::optional<std::string> fill_orientation(CreateArgs& out, const json::Value& params,
                                            const params::Decl& d) {
  const json::Value* o = params::value_of(params, d);
  if (o == nullptr) return std::nullopt;
  // A missing key keeps the horizontal default, but any present value other than the two exact
  // words is refused, including values that are not strings.
  if (o->is_string() && o->as_string() == "vertical")
    out.orientation = text::Orientation::Vertical;
  else if (!(o->is_string() && o->as_string() == "horizontal"))
    return "orientation must be horizontal or vertical";
  return std::nullopt;
}

std::optional<std::string> fill_create_limits(CreateArgs&, const json::Value& params,
                                              const params::Decl&) {
  // Stores nothing: the size and tracking themselves arrive with the character keys, and this step
  // exists to refuse values outside their limits.
  return check_size_tracking(params);
}

std::optional<std::string> fill_create_box(CreateArgs& out, const json::Value& params,
                                           const params::Decl& d) {
  const json::Array* box = array_of(params, d, 4);
  if (box == nullptr) return std::nullopt;
  // The comparison is written as "not greater than 0" so that NaN is refused along with zero and
  // negative sides. The position is treated more leniently: an x or y that is no number reads 0.
  const json::Value &w = (*box)[2], &h = (*box)[3];
  if (!w.is_number() || !h.is_number() || !(commands::number_of(w) > 0) ||
      !(commands::number_of(h) > 0))
    return "box width and height must be positive";
  out.box = {num((*box)[0]), num((*box)[1]), commands::number_of(w), commands::number_of(h)};
  return std::nullopt;
}

// Keeps the default of 0 when the key is missing. Both anchors are read even when a box is given;
// create_run then replaces them with the box's corner.
template <double CreateArgs::*Member>
std::optional<std::string> fill_anchor(CreateArgs& out, const json::Value& params,
                                       const params::Decl& d) {
  if (const json::Value* v = params::value_of(params, d)) out.*Member = num(*v);
  return std::nullopt;
}

// The character or paragraph keys of the parameters, read by `Read` into `Member`.
template <auto Member, auto Read>
std::optional<std::string> fill_props(
    typename params::detail::MemberOf<decltype(Member)>::Class& out, const json::Value& params,
    const params::Decl&) {
  // The declaration is ignored and the whole parameter object is read, so a single field entry
  // brings in all character keys or all paragraph keys.
  out.*Member = Read(params);
  return std::nullopt;
}

// Some entries stand for more than their key: kSize triggers the check of size and tracking, kFont
// reads every character key and kAlign every paragraph key. Removing one of them would silently
// drop the whole group.
constexpr params::Field<CreateArgs> kCreateFields[] = {
    params::field(decls::kOrientation, fill_orientation),
    params::field(keys::kSize, fill_create_limits),
    params::field<&CreateArgs::text>(decls::kText),
    params::field(keys::kFont, fill_props<&CreateArgs::chars, read_char_props>),
    params::field(keys::kAlign, fill_props<&CreateArgs::paras, read_para_props>),
    params::field(decls::kBox, fill_create_box),
    params::field(decls::kX, fill_anchor<&CreateArgs::x>),
    params::field(decls::kY, fill_anchor<&CreateArgs::y>),
    params::field<&CreateArgs::name>(decls::kName),
};

Result<json::Value> create_run(Session& session, const CreateArgs& args, const RunCtx& run) {
  // The normalised text is used from here on, since run lengths are counted in its bytes. Missing
  // text gives an empty body, which still gets one character run and one paragraph run of length
  // 0.
  const std::string body = norm_text(args.text.value_or(""));
  text::CharStyle style;
  text::ParagraphStyle para;
  if (session.default_type_styles) {
    style = session.default_type_styles->character;
    para = session.default_type_styles->paragraph;
  } else {
    style.font_family = "Inter";
  }
  const Rgba& fg = session.tool.foreground;
  // The foreground colour replaces the one from the session's default styles, and its fourth
  // component becomes the alpha. The given keys are applied afterwards, so a "color" parameter
  // wins over both.
  style.color = {corvanthel_color::ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
  apply(style, args.chars);
  apply(para, args.paras);

  text::TextLayer layer;
  double x = args.x, y = args.y;
  // The box is stored with its corner at 0,0 and its position goes into the transform. For
  // [10,20,300,80] the shape is 300 by 80 at the origin and the layer is translated by 10,20.
  if (args.box) {
    const auto [bx, by, w, h] = *args.box;
    x = bx;
    y = by;
    layer.shape.value =
        text::TextShape::Box{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
  }
  layer.text = body;
  layer.runs = {{body.size(), style}};
  layer.paragraphs = {{body.size(), para}};
  layer.sync_summary();
  layer.transform = corvanthel_geom::Affine::translate(x, y);
  layer.orientation = args.orientation;
  layer.antialias = text::AntiAlias::Smooth;
  // The name is settled before the edit, because the layer and its text are moved into the
  // document there. Without a given name it is derived from the text.
  std::string layer_label = args.name.value_or(layer_name(body));

  return session.edit(run, "New Type Layer",
                      [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                        // The layer is rendered and its bounds are read before it is moved into
                        // the document, after which `layer` must not be used again. If rendering
                        // left no cache, the bounds are reported as null.
                        refresh(doc, layer);
                        json::Value bounds = nullptr;
                        if (layer.cache) {
                          const Rect b = layer.cache->content_bounds();
                          bounds = json::Array{b.x0, b.y0, b.x1, b.y1};
                        }
                        const LayerId id = doc.insert_above(
                            slot, corvanthel_doc::Layer(std::move(layer_label), std::move(layer)));
                        // The slot first tells where to insert and then hands the new layer's id
                        // back to the edit.
                        slot = id;
                        return json::Object{{"bounds", std::move(bounds)}, {"layer", id.value}};
                      });
}

constexpr RunFn create = params::typed_run<kCreateFields, create_run>;

// ---- type.edit ----

// The kerning of the pair before caret `at` becomes manual: its current kerning plus `by`.
Result<void> kern_pair(Frame& f, std::uint64_t at, double by) {
  const std::string& t = f.text.text;
  const std::size_t n = chars_before(t, t.size());
  // The pair needs a character on each side of the caret. For "AV" the count is 2, so 1 is the
  // sole caret accepted: 0 has nothing before it and 2 nothing after it.
  if (at == 0 || at >= n)
    return std::unexpected(bad(kEdit, "kernPair needs a caret between two characters"));
  // The bytes cover just the character before the caret, because a pair's kerning is stored on its
  // first character.
  const std::size_t from = byte_of_char(t, at - 1), to = byte_of_char(t, at);
  std::optional<float> current;
  {
    // The block keeps the shared text engine locked for the query alone and releases it before the
    // runs are changed.
    auto [lock, engine] = corvanthel_text::shared();
    current = engine.pair_kerning(f.text, from, f.doc.resolution_dpi);
  }
  if (!current)
    return std::unexpected(bad(kEdit, "no kerning pair at the caret (line break or line end)"));
  // The current kerning is rounded before `by` is added: -37.4 with by = 20 gives -17. The result
  // is then held between -1000 and 10000.
  const float value = static_cast<float>(
      std::clamp(by + std::round(static_cast<double>(*current)), -1000.0, 10000.0));
  style_range(f.text, from, to, [&](text::CharStyle& s) {
    // Automatic kerning is turned off because the value already contains what it contributed;
    // leaving it on would count that part twice.
    s.kerning = text::Kerning::Off;
    s.kern = value;
  });
  return {};
}

// What Edit Type reads: the layer (an unsigned id; else the active layer), then, each refused
// once the layer is known, the kerning (of "range", else of the whole text), the size and
// tracking, the runs and the kerning pair; and the text, its replacement, the shape and
// placement, the anti-aliasing and the layer's name.
struct EditArgs {
  // One run's character keys over [start, end) (characters; the text's start and end when left
  // out).
  struct Run {
    std::optional<std::uint64_t> start, end;
    CharProps chars;
  };
  // The replacement of [start, end) by `with`.
  struct Replace {
    std::optional<std::uint64_t> start, end;
    std::string with;
  };
  std::optional<std::uint64_t> layer;
  std::optional<std::string> name;
  // The kerning given, as character keys of its own.
  params::Checked<CharProps> kerning;
  // The characters the kerning covers, in either order.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  params::Checked<bool> limits;
  // The objects of the run list (its other items are passed over).
  params::Checked<std::vector<Run>> runs;
  params::Checked<std::pair<std::uint64_t, double>> kern_pair;
  std::optional<std::string> text;
  std::optional<Replace> replace;
  // x, y, width, height; x, y; dx, dy; the six numbers, each left as it is when no number.
  std::optional<std::array<double, 4>> box;
  std::optional<std::array<double, 2>> point, move;
  std::optional<std::array<std::optional<double>, 6>> transform;
  std::optional<std::string> antialias;
};

// The caret position under d's key of a record.
std::optional<std::uint64_t> position(const json::Value& object, const params::Decl& d) {
  const json::Value* v = params::value_of(object, d);
  // Any value that is not an unsigned integer, such as a negative number, a fraction or a string,
  // is treated as not given.
  if (!v || v->kind() != json::Kind::UInt) return std::nullopt;
  return v->as_uint();
}

std::optional<std::string> fill_edit_layer(EditArgs& out, const json::Value& params,
                                           const params::Decl& d) {
  if (const json::Value* v = params::value_of(params, d)) {
    // A non-negative signed integer is accepted as well as an unsigned one. Anything else leaves
    // the layer unset, which makes edit_run fall back to the active layer.
    if (v->kind() == json::Kind::UInt) out.layer = v->as_uint();
    if (v->kind() == json::Kind::Int && v->as_int() >= 0) out.layer = std::uint64_t(v->as_int());
  }
  return std::nullopt;
}

std::optional<std::string> fill_edit_kerning(EditArgs& out, const json::Value& params,
                                             const params::Decl& d) {
  if (auto message = check_kerning(params)) {
    out.kerning = std::unexpected(std::move(*message));
  } else if (const json::Value* k = params::value_of(params, d)) {
    // A fresh object with the kerning key alone is read, so that no other key of the command slips
    // in as character formatting.
    out.kerning = std::optional(read_char_props(json::Object{{std::string(d.key), *k}}));
  }
  return std::nullopt;
}

std::optional<std::string> fill_edit_range(EditArgs& out, const json::Value& params,
                                           const params::Decl& d) {
  const json::Array* r = array_of(params, d, 2);
  if (r == nullptr) return std::nullopt;
  // A start that is no unsigned number reads 0, and a bad end falls back to the start: [5,"x"]
  // becomes the empty range 5 to 5. The order is kept as given, and edit_layer sorts the two.
  const std::uint64_t s = (*r)[0].kind() == json::Kind::UInt ? (*r)[0].as_uint() : 0;
  const std::uint64_t e = (*r)[1].kind() == json::Kind::UInt ? (*r)[1].as_uint() : s;
  out.range = {s, e};
  return std::nullopt;
}

std::optional<std::string> fill_edit_limits(EditArgs& out, const json::Value& params,
                                            const params::Decl&) {
  if (auto message = check_size_tracking(params)) out.limits = std::unexpected(std::move(*message));
  return std::nullopt;
}

std::optional<std::string> fill_edit_runs(EditArgs& out, const json::Value& params,
                                          const params::Decl& d) {
  const json::Value* runs = params::value_of(params, d);
  if (runs == nullptr || !runs->is_array()) return std::nullopt;
  const json::Array& list = runs->as_array();
  std::vector<EditArgs::Run> given;
  // Records the message and returns "no error", so the reading of the other fields goes on and the
  // refusal surfaces later in edit_run. One bad run refuses the entire list; the runs gathered
  // before it are not used.
  const auto refuse = [&](std::string message) {
    out.runs = std::unexpected(std::move(message));
    return std::nullopt;
  };
  const params::Decl& start_d = decls::kRunKeys[0];
  const params::Decl& end_d = decls::kRunKeys[1];
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto message = check_kerning(list[i])) return refuse(std::move(*message));
    const std::optional<std::uint64_t> s = position(list[i], start_d);
    const std::optional<std::uint64_t> e = position(list[i], end_d);
    // The order is checked when both ends are given, so {"start":5,"end":3} is refused here. A run
    // with one end left out passes, as the missing end depends on a text not known yet.
    if (s && e && *e < *s)
      return refuse(fmt::format("runs[{}]: `end` ({}) is before `start` ({})", i, *e, *s));
    if (auto message = check_size_tracking(list[i])) return refuse(std::move(*message));
    if (list[i].is_object()) given.push_back({s, e, read_char_props(list[i])});
  }
  out.runs = std::optional(std::move(given));
  return std::nullopt;
}

std::optional<std::string> fill_kern_pair(EditArgs& out, const json::Value& params,
                                          const params::Decl& d) {
  const json::Value* kp = params::value_of(params, d);
  if (kp == nullptr) return std::nullopt;
  const auto& [at_d, by_d] = decls::kKernPairKeys;
  const std::optional<std::uint64_t> at = position(*kp, at_d);
  if (!at) {
    out.kern_pair = std::unexpected("kernPair.at must be a caret position (character index)");
    return std::nullopt;
  }
  const json::Value* by = params::value_of(*kp, by_d);
  // The finite test comes in addition to the limit because a comparison with NaN is false and
  // would let it through. The limit applies to the step; kern_pair clamps the sum separately.
  if (!by || !by->is_number() || !std::isfinite(commands::number_of(*by)) ||
      std::abs(commands::number_of(*by)) > 10000.0) {
    out.kern_pair = std::unexpected("kernPair.by must be a number of 1/1000 em");
    return std::nullopt;
  }
  out.kern_pair = std::optional(std::pair{*at, commands::number_of(*by)});
  return std::nullopt;
}

std::optional<std::string> fill_replace(EditArgs& out, const json::Value& params,
                                        const params::Decl& d) {
  const json::Value* r = params::record_of(params, d);
  if (r == nullptr) return std::nullopt;
  const auto& [start_d, end_d, text_d] = decls::kReplaceKeys;
  const auto with = params::read_text(*r, text_d);
  // A replacement without "text" gets an empty string and so deletes its range. Left-out ends stay
  // empty here, since the text they default to is not known until the layer is open.
  out.replace =
      EditArgs::Replace{position(*r, start_d), position(*r, end_d), std::string(with.value_or(""))};
  return std::nullopt;
}

// The numbers of an array of exactly N items under d's key, an item that is no number reading 0.
template <std::size_t N, std::optional<std::array<double, N>> EditArgs::*Member>
std::optional<std::string> fill_numbers(EditArgs& out, const json::Value& params,
                                        const params::Decl& d) {
  const json::Array* a = array_of(params, d, N);
  if (a == nullptr) return std::nullopt;
  std::array<double, N> v{};
  for (std::size_t i = 0; i < N; ++i) v[i] = num((*a)[i]);
  out.*Member = v;
  return std::nullopt;
}

std::optional<std::string> fill_transform(EditArgs& out, const json::Value& params,
                                          const params::Decl& d) {
  const json::Array* tr = array_of(params, d, 6);
  if (tr == nullptr) return std::nullopt;
  auto& m = out.transform.emplace();
  // An item that is no number stays empty and leaves that matrix entry as it is:
  // [null,null,null,null,50,null] moves the layer to x = 50 and touches nothing else. This differs
  // from fill_numbers, where such an item reads 0.
  for (std::size_t i = 0; i < 6; ++i)
    if ((*tr)[i].is_number()) m[i] = commands::number_of((*tr)[i]);
  return std::nullopt;
}

// As in kCreateFields, the size entry carries the check of size and tracking and stores no size:
// in this command sizes are set through the runs.
constexpr params::Field<EditArgs> kEditFields[] = {
    params::field(params::common::kLayer, fill_edit_layer),
    params::field<&EditArgs::name>(decls::kName),
    params::field(decls::kKerning, fill_edit_kerning),
    params::field(params::common::kRange, fill_edit_range),
    params::field(keys::kSize, fill_edit_limits),
    params::field(decls::kRuns, fill_edit_runs),
    params::field(decls::kKernPair, fill_kern_pair),
    params::field<&EditArgs::text>(decls::kEditText),
    params::field(decls::kReplace, fill_replace),
    params::field(decls::kBox, fill_numbers<4, &EditArgs::box>),
    params::field(decls::kPoint, fill_numbers<2, &EditArgs::point>),
    params::field(decls::kMove, fill_numbers<2, &EditArgs::move>),
    params::field(decls::kTransform, fill_transform),
    params::field<&EditArgs::antialias>(decls::kAntialias),
};

// The byte offset of character `index` of `text`, the text's end when left out.
std::size_t byte_or_end(std::string_view text, std::optional<std::uint64_t> index,
                        std::size_t fallback) {
  return index ? byte_of_char(text, *index) : fallback;
}

// The parts of the edit body after the kerning pair, in their fixed order.
void edit_layer(text::TextLayer& t, const EditArgs& args) {
  // Dereferencing the checked fields here relies on edit_run having turned away every refusal
  // before. Kerning comes first, so its range counts characters of the text as it was before any
  // replacement.
  if (const std::optional<CharProps>& kerning = *args.kerning) {
    std::size_t s = 0, e = t.text.size();
    if (args.range) {
      const auto [from, to] = *args.range;
      s = byte_of_char(t.text, std::min(from, to));
      e = byte_of_char(t.text, std::max(from, to));
    }
    style_range(t, s, e, [&](text::CharStyle& style) { apply(style, *kerning); });
  }
  // The whole-text change precedes the partial one, and both precede the runs. Positions in
  // "replace" therefore refer to the new text, and positions in "runs" to the text after both.
  if (args.text) replace_text(t, 0, t.text.size(), *args.text);
  if (args.replace) {
    const std::size_t s = byte_or_end(t.text, args.replace->start, 0);
    const std::size_t e = byte_or_end(t.text, args.replace->end, t.text.size());
    // An end before the start collapses to the start, so start 5 with end 2 inserts at 5 and
    // removes nothing.
    replace_text(t, s, std::max(s, e), args.replace->with);
  }
  if (const auto& runs = *args.runs)
    for (const EditArgs::Run& run : *runs) {
      const std::size_t s = byte_or_end(t.text, run.start, 0);
      const std::size_t e = byte_or_end(t.text, run.end, t.text.size());
      style_range(t, s, e, [&](text::CharStyle& style) { apply(style, run.chars); });
    }
  auto& m = t.transform.m;
  if (args.box) {
    const auto [x, y, w, h] = *args.box;
    // Sides below 1 are raised to 1, so zero and negative sizes give a narrow box here, while
    // creating a layer refuses them.
    t.shape.value = text::TextShape::Box{0.0f, 0.0f, std::max(static_cast<float>(w), 1.0f),
                                         std::max(static_cast<float>(h), 1.0f)};
    m[4] = x;
    m[5] = y;
  }
  // Applied after the box, so when both are given the layer ends as point text at this position.
  if (args.point) {
    t.shape.value = text::TextShape::Point{};
    m[4] = (*args.point)[0];
    m[5] = (*args.point)[1];
  }
  // Adds to the position that a box or point may just have set. The transform follows and
  // overwrites the entries it gives, so an explicit fifth or sixth number discards the move along
  // that axis.
  if (args.move) {
    m[4] += (*args.move)[0];
    m[5] += (*args.move)[1];
  }
  if (args.transform)
    for (std::size_t i = 0; i < 6; ++i)
      if ((*args.transform)[i]) m[i] = *(*args.transform)[i];
  if (args.antialias) {
    const std::string& w = *args.antialias;
    // Every word not matched by a branch, including an unknown one, selects smooth.
    t.antialias = w == "none"     ? text::AntiAlias::None
                  : w == "sharp"  ? text::AntiAlias::Sharp
                  : w == "crisp"  ? text::AntiAlias::Crisp
                  : w == "strong" ? text::AntiAlias::Strong
                                  : text::AntiAlias::Smooth;
  }
}

Result<json::Value> edit_run(Session& session, const EditArgs& args, const RunCtx& run) {
  std::optional<LayerId> id;
  if (args.layer) {
    id = LayerId{*args.layer};
  } else if (const DocState* d = session.active_doc(); d && d->active_layer()) {
    id = *d->active_layer();
  }
  if (!id) return std::unexpected(EngineError::failed("no active layer"));
  // The order of these checks decides which message is seen when several parameters are refused.
  // All of them precede the edit, so a refused command leaves the document untouched.
  CORVANTHEL_TRY(params::checked(args.kerning, run.id));
  CORVANTHEL_TRY(params::checked(args.limits, run.id));
  CORVANTHEL_TRY(params::checked(args.runs, run.id));
  CORVANTHEL_TRY_ASSIGN(const auto pair, params::checked(args.kern_pair, run.id));
  auto done =
      with_text_layer(session, run, layer_param_of(*id), pair ? "Kerning" : "Edit Type",
                      [&](Frame& f) -> Result<json::Value> {
                        // The pair is kerned before the other edits, as its caret counts
                        // characters of the current text. A refusal is returned before edit_layer
                        // changes anything.
                        if (pair)
                          if (auto kerned = kern_pair(f, pair->first, pair->second); !kerned)
                            return std::unexpected(std::move(kerned.error()));
                        edit_layer(f.text, args);
                        f.name = args.name;
                        return json::Value{};
                      });
  if (!done) return done;
  // The reply is read back from the layer after the edit, by the resolved id, so it describes the
  // final state.
  return info(session, layer_param_of(*id));
}

constexpr RunFn edit = params::typed_run<kEditFields, edit_run>;

// ---- type.setStyle ----

Result<json::Value> set_style(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto message = check_kerning(params)) return std::unexpected(bad(kSetStyle, *message));
  if (auto message = check_size_tracking(params)) return std::unexpected(bad(kSetStyle, *message));
  // Trial styles: applying the keys to them shows whether the parameters hold any character or
  // paragraph keys. Their contents are thrown away, and the keys are applied again to the real
  // runs below.
  text::CharStyle scratch_char;
  text::ParagraphStyle scratch_para;
  const bool chars = apply_char_props(scratch_char, params);
  const bool paras = apply_para_props(scratch_para, params);
  auto done = with_text_layer(
      session, run, layer_param_of(*id), "Set Type Style", [&](Frame& f) -> Result<json::Value> {
        const auto [s, e] = range_param(f.text.text, params);
        // Each kind of formatting is touched when keys of that kind were given. The keys are
        // applied on top of each style in the range, so attributes not named keep their differing
        // values.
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
        // A layer that has not been rendered yet is rendered now. If that still gives no pixels,
        // an empty surface in the document's text format takes their place.
        if (!t->cache) refresh(doc, *t);
        const corvanthel_color::PixelFormat target = text_format(doc);
        corvanthel_raster::Surface surface =
            t->cache ? std::move(*t->cache) : corvanthel_raster::Surface(target);
        // Converted when the rendered format differs from the one wanted, so the raster layer ends
        // up in `target` whichever way its surface came about.
        if (!(surface.format() == target)) surface = surface.convert(target);
        // Assigning the content destroys the type layer that `t` points into. The pixels have to
        // be moved out before this, and `t` must not be used after it.
        layer.content = LayerContent::raster(std::move(surface));
        // 'TySh' is the PSD block that describes editable type. It is dropped because the layer
        // now holds pixels, and keeping it would still declare text on the layer. Other kept
        // blocks stay.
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

// JSON has no way to write NaN or infinity, so such font values are given as null.
json::Value number_or_null(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

Result<json::Value> fonts(Session&, const json::Value& params, const RunCtx&) {
  // The lock is held until the function returns, because the faces and family names are read
  // through `engine` all the way.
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
  // Sorted by bytes, so the order is stable between calls but names in capitals come before those
  // in lower case.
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
  // "type.fonts" does not use the session and is the one record here that asks for no open
  // document; the others are enabled by has_doc.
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
