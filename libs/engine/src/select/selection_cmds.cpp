/*
 * Runs the selection tools and commands: it turns a wand click, a lasso outline, a colour rule or
 * the present selection into a canvas-sized mask of weights and stores it in the active document.
 * Parameters are first read through field tables into plain argument structs, which the run
 * functions then work on. Runs that need colours sample the active layer or the merged picture,
 * compute weights row by row over the canvas rectangle, and mostly end in set_selection, which
 * combines the mask with the old selection inside one session edit. Lasso and Color Range also
 * carry a work estimate, computed from the same argument structs.
 */
#include "select/selection_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "image/gamut_mask.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::selection_cmds {

namespace sel = corvanthel_algo::selection;
using corvanthel_raster::Surface;

namespace {

constexpr std::string_view kSelect[] = {"Select"};
constexpr std::string_view kModify[] = {"Select", "Modify"};
constexpr std::span<const std::string_view> kNone{};

constexpr std::string_view kColorRangeId = "select.colorRange";

using memory::pixel_count;

// The active layer's own pixels when the command samples only that layer and it keeps some.
const Surface* sampled_layer(const DocState& d, bool all_layers) {
  // A null result means "use the merged picture". It is returned when all layers are asked for,
  // when no layer is active, and when the active layer's content has no pixels. The pointer refers
  // to the document's own surface, so use it before the document is edited.
  if (all_layers || !d.active_layer()) return nullptr;
  const corvanthel_doc::Layer* layer = d.doc->layer(*d.active_layer());
  return layer ? layer->content.pixels() : nullptr;
}

// Despite its name, this declares the flag that samples all layers; its default, false, limits
// sampling to the active layer. Magic Wand, Grow and Similar share it, while Color Range declares
// the same key with the default true.
constexpr params::Decl kSampleOne = params::flag("sampleAllLayers", false);
constexpr params::Decl kTolerance = params::number("tolerance", 0, 255, 32);
constexpr params::Decl kAntiAlias = params::flag("antiAlias", true);
constexpr params::Decl kPoints = params::typed("points", "[[x,y],…]");

constexpr params::Decl kWandX = params::typed("x", "px");
constexpr params::Decl kWandY = params::typed("y", "px");
constexpr params::Decl kContiguous = params::flag("contiguous", true);
constexpr params::Decl kWandParams[] = {kWandX,     kWandY,     kTolerance, kContiguous,
                                        kAntiAlias, kSampleOne, kModeDecl};
// The kinds of colour Color Range selects.
constexpr std::string_view kRangeKinds[] = {"sampledColors", "reds",    "yellows",   "greens",
                                            "cyans",         "blues",   "magentas",  "highlights",
                                            "midtones",      "shadows", "outOfGamut"};
// The kRange… references further down pick these entries by index, so a new entry anywhere but at
// the end shifts them. The fuzziness default of 40 holds for sampled colours; the tone kinds
// replace it with kToneFuzziness when they read the same key.
constexpr params::Decl kColorRangeParams[] = {
    params::choice("select", kRangeKinds, "sampledColors"),
    params::color("color").otherwise("foreground"),
    params::typed("colors", R"(["#rrggbb",…])").opt(),
    kPoints.opt().noted("(eyedropper samples)"),
    params::typed("subtractPoints", "[[x,y],…]").opt().noted("(minus eyedropper)"),
    params::number("fuzziness", 0, 200, 40).noted("(tones: 0..100 %=20)"),
    params::flag("localized", false).wrong_is_false(),
    params::number("range", 0, 100, 100).noted("(% of the longer side)"),
    params::typed("tonalRange", "level|[lo,hi]")
        .noted("(shadows 65, highlights 190, midtones [105,150])"),
    params::flag("invert", false),
    params::flag("sampleAllLayers", true),
    kModeDecl};
// The fuzziness of the tonal ranges when none is given.
constexpr float kToneFuzziness = 20.0f;
// The radius of each Select › Modify command: its range and default.
constexpr params::Decl kBorderParams[] = {params::number("radius", 1, 200, 1)};
// Smooth, Expand and Contract share this declaration, and with it the upper limit of 500 that
// fill_modify_radius enforces.
constexpr params::Decl kSmoothParams[] = {params::number("radius", 1, 500, 1)};
constexpr params::Decl kFeatherParams[] = {params::number("radius", 0.1f, 1000, 1)};
constexpr params::Decl kGrowParams[] = {kTolerance, kSampleOne};
constexpr params::Decl kLassoFeather = params::typed("feather", "px", 0);
constexpr params::Decl kLassoParams[] = {kPoints, kModeDecl, kAntiAlias, kLassoFeather};

// The radius as written: refused when it is not finite or beyond the command's largest.
struct ModifyArgs {
  float radius = 0;
};

// The upper limit comes from the declaration, so one function serves each Modify table: a radius
// of 300 is refused for Border (limit 200) but accepted for Smooth (limit 500). Only the upper end
// is tested here; modify raises a negative radius to 0.
std::optional<std::string> fill_modify_radius(ModifyArgs& out, const json::Value& params,
                                              const params::Decl& d) {
  out.radius = params::read_number(params, d);
  if (!std::isfinite(out.radius) || out.radius > d.hi)
    return fmt::format("radius must be a number in 0..{}", d.hi);
  return std::nullopt;
}

const params::Field<ModifyArgs> kBorderFields[] = {
    params::field(kBorderParams[0], fill_modify_radius)};
const params::Field<ModifyArgs> kSmoothFields[] = {
    params::field(kSmoothParams[0], fill_modify_radius)};
const params::Field<ModifyArgs> kFeatherFields[] = {
    params::field(kFeatherParams[0], fill_modify_radius)};

// The tolerance as written (0..255) and whether every layer is sampled.
struct GrowArgs {
  float tolerance = 0;
  bool sample_all = false;
};
const params::Field<GrowArgs> kGrowFields[] = {
    params::as_written<&GrowArgs::tolerance>(kTolerance),
    params::field<&GrowArgs::sample_all>(kSampleOne),
};

// The change Select › Modify makes.
enum class Modify : std::uint8_t { Border, Smooth, Expand, Contract, Feather };

// Shared body of the five Modify commands. The operation is a template argument, so each command
// gets its own function to hand to typed_run, and only the branch of that operation is compiled
// in. The new mask is computed from the old selection and therefore replaces it; any other combine
// mode would mix the two.
template <Modify Op>
Result<json::Value> modify(Session& session, const ModifyArgs& args, const RunCtx& run) {
  const float radius = args.radius;
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  // The mask, the result and the distance or blur buffers of the algorithms.
  CORVANTHEL_TRY(memory::fits(rect, 6.0 * sizeof(float), "changing the selection", "over"));
  const auto w = static_cast<std::size_t>(rect.width());
  const auto h = static_cast<std::size_t>(rect.height());
  const float r = std::max(radius, 0.0f);
  std::vector<float> mask = sel::mask_from_surface(d->doc->selection, rect);
  std::string_view label;
  if constexpr (Op == Modify::Contract) {
    mask = sel::contract(mask, w, h, r);
    label = "Contract Selection";
  } else if constexpr (Op == Modify::Expand) {
    mask = sel::expand(mask, w, h, r);
    label = "Expand Selection";
  } else if constexpr (Op == Modify::Border) {
    mask = sel::border(mask, w, h, r);
    label = "Border Selection";
  } else if constexpr (Op == Modify::Smooth) {
    mask = sel::smooth(mask, w, h, r);
    label = "Smooth Selection";
  } else {
    mask = sel::feather(mask, w, h, r);
    label = "Feather Selection";
  }
  return set_selection(session, run, label, rect, mask, CombineMode::Replace);
}

constexpr RunFn modify_border = params::typed_run<kBorderFields, modify<Modify::Border>>;
constexpr RunFn modify_smooth = params::typed_run<kSmoothFields, modify<Modify::Smooth>>;
constexpr RunFn modify_expand = params::typed_run<kSmoothFields, modify<Modify::Expand>>;
constexpr RunFn modify_contract = params::typed_run<kSmoothFields, modify<Modify::Contract>>;
constexpr RunFn modify_feather = params::typed_run<kFeatherFields, modify<Modify::Feather>>;

// Grow and Similar take the lowest and highest value of each of the four channels over the
// selected pixels, widen that box by the tolerance and select pixels inside it. Grow reaches only
// pixels connected to the selection through accepted ones; Similar tests the whole canvas. The
// result holds only 0 and 1, so soft edges of the old selection are lost.
template <bool Contiguous>
Result<json::Value> grow_similar(Session& session, const GrowArgs& args, const RunCtx& run) {
  constexpr bool contiguous = Contiguous;
  // The tolerance is given in 8-bit levels but the pixels are floats: 32 becomes about 0.125. If
  // the selected reds span 0.4 to 0.6, reds from about 0.275 to 0.725 are accepted.
  const float t = args.tolerance / 255.0f;
  const bool all = args.sample_all;
  CORVANTHEL_TRY_ASSIGN(const auto picture, sample_pixels(session, all));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  const std::vector<float> current = sel::mask_from_surface(d->doc->selection, rect);
  const std::size_t n = std::min(current.size(), picture.size());
  std::array<float, 4> lo, hi;
  // The bounds start inverted, so the first selected pixel sets both. They mean nothing until one
  // pixel has been seen, which is why the run stops on `any` before it uses them.
  lo.fill(std::numeric_limits<float>::max());
  hi.fill(std::numeric_limits<float>::lowest());
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    // A pixel counts as selected from a weight of one half. The negated test also skips a NaN
    // weight, which a plain "less than" would let through.
    if (!(current[i] >= 0.5f)) continue;
    any = true;
    for (std::size_t c = 0; c < 4; ++c) {
      lo[c] = std::min(lo[c], picture[i][c]);
      hi[c] = std::max(hi[c], picture[i][c]);
    }
  }
  // A selection can exist and still have no pixel at one half or more, for example after a wide
  // feather. That ends here as an error and leaves the selection unchanged.
  if (!any) return std::unexpected(EngineError::failed("selection is empty"));
  std::vector<float> b(current.size(), 0.0f);
  for (std::size_t i = 0; i < current.size(); ++i) b[i] = current[i] >= 0.5f ? 1.0f : 0.0f;
  const auto accepted = [&](std::size_t i) {
    for (std::size_t c = 0; c < 4; ++c) {
      const float v = picture[i][c];
      // The small constant absorbs float rounding, so that with a tolerance of 0 a pixel equal to
      // a bound is still accepted. A NaN channel fails the test and the pixel is rejected.
      if (!(lo[c] - t - 0.000001f <= v && v <= hi[c] + t + 0.000001f)) return false;
    }
    return true;
  };
  const auto w = static_cast<std::size_t>(rect.width());
  const auto h = static_cast<std::size_t>(rect.height());
  if (contiguous) {
    // Flood fill with an explicit stack, because recursion could run as deep as the number of
    // pixels. It starts from all selected pixels at once, so separate selected areas each grow.
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < n; ++i)
      if (b[i] == 1.0f) stack.push_back(i);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const std::size_t x = i % w, y = i / w;
      const auto visit = [&](std::size_t j) {
        if (j < n && b[j] == 0.0f && accepted(j)) {
          // The pixel is marked before it is pushed, so each index enters the stack at most once
          // and the loop ends.
          b[j] = 1.0f;
          stack.push_back(j);
        }
      };
      // The column tests keep the fill from wrapping to the neighbouring row: with a width of 10,
      // index 20 is column 0, and index 19 is the end of the row above, not its left neighbour.
      // The upper row test also keeps i - w from going below zero.
      if (x > 0) visit(i - 1);
      if (x + 1 < w) visit(i + 1);
      if (y > 0) visit(i - w);
      if (y + 1 < h) visit(i + w);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      if (accepted(i)) b[i] = 1.0f;
  }
  return set_selection(session, run, contiguous ? "Grow" : "Similar", rect, b,
                       CombineMode::Replace);
}

constexpr RunFn grow = params::typed_run<kGrowFields, grow_similar<true>>;
constexpr RunFn similar = params::typed_run<kGrowFields, grow_similar<false>>;

EngineError bad_range(std::string message) {
  return channel_cmds::bad(kColorRangeId, std::move(message));
}

// The samples picked at the positions under `key`.
// The eyedropper's points under one key: the refusal of a value that is no list, else each item
// as a point or as its own refusal, kept in order so that a point outside the canvas and a
// malformed one are refused in the order they are listed.
struct Eyedropper {
  std::optional<std::string> refused;
  std::vector<std::expected<std::array<double, 2>, std::string>> points;
};

// Reads the list without refusing anything yet. A missing key gives an empty result, a value that
// is no list sets `refused`, and a malformed item takes its place among the points as an error.
// eyedropper_samples raises these later, when the canvas is known.
Eyedropper read_eyedropper(const json::Value& params, const params::Decl& d) {
  Eyedropper out;
  const json::Value* list = params::value_of(params, d);
  if (!list) return out;
  if (!list->is_array()) {
    out.refused = fmt::format("`{}` must be [[x, y], …]", d.key);
    return out;
  }
  for (const json::Value& entry : list->as_array()) {
    const bool pair = entry.is_array() && entry.as_array().size() == 2 &&
                      entry.as_array()[0].is_number() && entry.as_array()[1].is_number() &&
                      std::isfinite(commands::number_of(entry.as_array()[0])) &&
                      std::isfinite(commands::number_of(entry.as_array()[1]));
    if (pair)
      out.points.emplace_back(std::array{commands::number_of(entry.as_array()[0]),
                                         commands::number_of(entry.as_array()[1])});
    else
      out.points.emplace_back(std::unexpected(
          fmt::format("bad point {} in `{}` (want [x, y])", json::write_compact(entry), d.key)));
  }
  return out;
}

// Turns points into colour samples with their position. `pixels` must cover `rect` row by row, as
// sample_pixels returns it. The first bad item in list order decides the error, whether it is
// malformed or outside the canvas. Alpha is not carried into the sample.
Result<std::vector<sel::RangeSample>> eyedropper_samples(
    const Eyedropper& given, std::string_view key, const Rect& rect,
    std::span<const std::array<float, 4>> pixels) {
  std::vector<sel::RangeSample> out;
  if (given.refused) return std::unexpected(bad_range(*given.refused));
  for (const auto& point : given.points) {
    if (!point) return std::unexpected(bad_range(point.error()));
    const auto [x, y] = *point;
    // Flooring picks the pixel that contains the point: on a canvas 10 wide that starts at 0,
    // [3.7, 2.2] reads index 2 * 10 + 3 = 23. With x at -0.5 the floor is -1 and the point is
    // refused, where a plain cast would have given column 0. The range test is done in double,
    // before the conversion to an unsigned index.
    const double fx = std::floor(x), fy = std::floor(y);
    if (fx < rect.x0 || fy < rect.y0 || fx >= rect.x1 || fy >= rect.y1)
      return std::unexpected(
          bad_range(fmt::format("point [{}, {}] in `{}` is outside the canvas", x, y, key)));
    const auto px = static_cast<std::size_t>(fx - rect.x0);
    const auto py = static_cast<std::size_t>(fy - rect.y0);
    const auto& p = pixels[py * static_cast<std::size_t>(rect.width()) + px];
    out.push_back(
        {p[0], p[1], p[2], std::array<float, 2>{static_cast<float>(px), static_cast<float>(py)}});
  }
  return out;
}

// A tonal range level: a number in 0..255.
std::optional<float> level(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = commands::number_of(v);
  if (!(d >= 0.0 && d <= 255.0)) return std::nullopt;
  return static_cast<float>(d);
}

}  // namespace

// The choice is cast straight to the enum, so the values that kModeDecl's choices yield have to
// match the enumerators of CombineMode.
CombineMode mode_param(const json::Value& params) {
  return static_cast<CombineMode>(params::read_choice_or_default(params, kModeDecl));
}

// Canvas-sized 8-bit picture for Magic Wand, whose tolerance is in 8-bit levels. The memory check
// counts 20 bytes per pixel: 4 for the result and 16 for the float picture that the merged path
// renders first.
Result<std::vector<std::array<std::uint8_t, 4>>> sample_rgba8(const Session& session,
                                                              bool all_layers) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  CORVANTHEL_TRY(memory::fits(rect, 4.0 + 4.0 * sizeof(float), "sampling the picture", "over"));
  if (const Surface* px = sampled_layer(*d, all_layers)) return sel::rgba8_image(*px, rect);
  const auto merged = corvanthel_compose::render_tiled(*d->doc, rect, 256);
  std::vector<std::array<std::uint8_t, 4>> out(merged.pixels.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) out[i][c] = sel::q8(merged.pixels[i][c]);
  return out;
}

// Canvas-sized float picture, row by row, for Grow, Similar and Color Range. The area is the whole
// canvas even when only one layer is sampled, so an index means the same pixel here as in a
// selection mask.
Result<std::vector<std::array<float, 4>>> sample_pixels(const Session& session, bool all_layers) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  CORVANTHEL_TRY(memory::fits(rect, 2.0 * 4.0 * sizeof(float), "sampling the picture", "over"));
  if (const Surface* px = sampled_layer(*d, all_layers)) {
    std::vector<std::array<float, 4>> out(pixel_count(rect));
    px->read_rgba_with(rect, out, corvanthel_raster::to_rgba);
    return out;
  }
  // Not const, unlike in sample_rgba8, so that the pixels can be moved into the result instead of
  // copied.
  auto merged = corvanthel_compose::render_tiled(*d->doc, rect, 256);
  return std::move(merged.pixels);
}

// Common last step of the commands that produce a float mask. `mask` must hold one weight per
// pixel of `rect`, row by row. The change is made on the document that the edit passes in, and a
// failed edit is returned to the caller.
Result<json::Value> set_selection(Session& session, const RunCtx& run, std::string_view label,
                                  const Rect& rect, std::span<const float> mask, CombineMode mode) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  bool selected = false;
  CORVANTHEL_TRY(
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.selection = sel::combine(doc.selection, mask, rect, mode);
        // Combining can leave no selection at all, for instance when everything is subtracted. The
        // flag is read after the combine, so the reply tells whether a selection remains.
        selected = doc.selection.has_value();
        return json::Value{};
      }));
  return json::Value(json::Object{{"selected", json::Value(selected)}});
}

// Reads a colour and never fails: what it cannot read becomes 0, so an unusable value gives black.
// Text is read as pairs of hex digits, so "#ff8000" gives 1, 128/255 (about 0.502) and 0. An array
// of at least three numbers is taken as it stands, without scaling or clamping.
std::array<float, 3> parse_color(const json::Value& value) {
  const json::Value* v = &value;
  std::array<float, 3> out = {0.0f, 0.0f, 0.0f};
  if (v->is_string()) {
    std::string_view text = v->as_string();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    const auto group = [&](std::size_t at) -> float {
      // A pair cut short by the end of the text is read as one digit, so "f" gives 15/255. One
      // character that is no hex digit turns the whole pair to 0.
      std::string_view g = text.substr(at, 2);
      if (!g.empty() && g.front() == '+') g.remove_prefix(1);
      if (g.empty()) return 0.0f;
      int value = 0;
      for (char c : g) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return 0.0f;
        value = value * 16 + digit;
      }
      return static_cast<float>(value) / 255.0f;
    };
    if (!text.empty()) out[0] = group(0);
    // Each later channel is read only when its pair is complete. Three-digit shorthand is
    // therefore not expanded: "#abc" gives ab for red and 0 for green and blue.
    if (text.size() >= 4) out[1] = group(2);
    if (text.size() >= 6) out[2] = group(4);
    return out;
  }
  if (v->is_array() && v->as_array().size() >= 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      const json::Value& e = v->as_array()[c];
      out[c] = e.is_number() ? static_cast<float>(commands::number_of(e)) : 0.0f;
    }
  }
  return out;
}

// What Magic Wand reads of its parameters: its numbers as given.
struct WandArgs {
  float x = 0;
  float y = 0;
  float tolerance = 0;
  bool contiguous = true;
  bool anti_alias = true;
  bool all = false;
  CombineMode mode = CombineMode::Replace;
};
const params::Field<WandArgs> kWandFields[] = {
    params::as_written<&WandArgs::x>(kWandX),
    params::as_written<&WandArgs::y>(kWandY),
    params::as_written<&WandArgs::tolerance>(kTolerance),
    params::field<&WandArgs::contiguous>(kContiguous),
    params::field<&WandArgs::anti_alias>(kAntiAlias),
    params::field<&WandArgs::all>(kSampleOne),
    params::field<&WandArgs::mode>(kModeDecl),
};

namespace {

// Finds the region around the clicked pixel and combines it with the selection. It makes its own
// edit instead of calling set_selection, because wand_region's result goes to combine_region and
// not to the float mask combine.
Result<json::Value> wand_run(Session& session, const WandArgs& args, const RunCtx& run) {
  // Floors to the pixel that contains the click: 12.7 becomes 12 and -0.5 becomes -1. The clamp
  // comes before the cast, since converting a double outside the int32 range is undefined; a
  // coordinate that is not finite becomes 0.
  const auto coord = [](float given) {
    const double v = std::floor(static_cast<double>(given));
    if (!std::isfinite(v)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
  };
  const std::int32_t x = coord(args.x), y = coord(args.y);
  CORVANTHEL_TRY_ASSIGN(const auto picture, sample_rgba8(session, args.all));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  const auto region =
      sel::wand_region(picture, rect, x, y, args.contiguous, args.anti_alias, args.tolerance);
  const CombineMode mode = args.mode;
  bool selected = false;
  CORVANTHEL_TRY(session.edit(run, "Magic Wand",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                doc.selection = sel::combine_region(doc.selection, region, mode);
                                selected = doc.selection.has_value();
                                return json::Value{};
                              }));
  return json::Value(json::Object{{"selected", json::Value(selected)}});
}

}  // namespace

const RunFn magic_wand = params::typed_run<kWandFields, wand_run>;

// What Lasso reads of its parameters.
struct LassoArgs {
  std::vector<std::array<double, 2>> points;
  CombineMode mode = CombineMode::Replace;
  bool anti_alias = true;
  float feather = 0;
};
const params::Field<LassoArgs> kLassoFields[] = {
    params::field<&LassoArgs::points>(kPoints),
    params::field<&LassoArgs::mode>(kModeDecl),
    params::field<&LassoArgs::anti_alias>(kAntiAlias),
    params::as_written<&LassoArgs::feather>(kLassoFeather),
};

namespace {

// The work of filling the outline over the canvas: on every sampled row each edge is tested, the
// crossings inside the canvas are sorted, and the row is covered once.
double lasso_work(const Session& session, const LassoArgs& args) {
  const DocState* d = session.active_doc();
  // With fewer than three points there is nothing to fill. The estimate of 0 stays below the limit
  // and leaves it to lasso_run to refuse the outline with its own message.
  if (!d || args.points.size() < 3) return 0.0;
  const Rect rect = channel_cmds::canvas(*d->doc);
  // Anti-aliasing counts four sampled rows per pixel row. Take the triangle (0,0), (100,0),
  // (0,100) on a 200 by 200 canvas: 800 rows times (3 + 200) is 162,400. The two edges that are
  // not level add 401 crossings each, and 802 * log2(5) is about 1,862, so the estimate is about
  // 164,262.
  const double s = args.anti_alias ? 4.0 : 1.0;
  const double rows = double(rect.height()) * s;
  const double n = static_cast<double>(args.points.size());
  // The sampled rows each edge crosses: the crossings to sort.
  double crossings = 0.0;
  for (std::size_t i = 0; i < args.points.size(); ++i) {
    const double a = args.points[i][1];
    // The last point is joined to the first, which closes the outline. Each edge is then clipped
    // to the canvas height, so parts above or below add no crossings, and a level edge adds none
    // either.
    const double b = args.points[i + 1 == args.points.size() ? 0 : i + 1][1];
    const double lo = std::max(std::min(a, b), double(rect.y0));
    const double hi = std::min(std::max(a, b), double(rect.y1));
    if (hi > lo) crossings += (hi - lo) * s + 1.0;
  }
  return rows * (n + double(rect.width())) + crossings * std::log2(n + 2.0);
}

// An outline whose filling passes this holds the interface for several seconds; one drawn by hand
// on the largest canvas stays far below it.
constexpr WorkBudget kLassoWork{params::typed_work<kLassoFields, lasso_work>, 2'500'000'000.0,
                                "edge and pixel visits"};

// Fills the outline into a canvas-sized mask, feathers it if asked and combines it by mode. The
// feather is applied to the new mask alone, before the combine, so the edges of the existing
// selection are not softened by it.
Result<json::Value> lasso_run(Session& session, const LassoArgs& args, const RunCtx& run) {
  std::vector<std::array<float, 2>> points;
  points.reserve(args.points.size());
  for (const auto& [x, y] : args.points)
    points.push_back({static_cast<float>(x), static_cast<float>(y)});
  if (points.size() < 3)
    return std::unexpected(EngineError::invalid_params("select.lasso", "needs at least 3 points"));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect rect = channel_cmds::canvas(*d->doc);
  CORVANTHEL_TRY(memory::fits(rect, 4.0 * sizeof(float), "filling the lasso", "over"));
  std::vector<float> mask = sel::polygon(points, rect, args.anti_alias);
  if (args.feather > 0.0f)
    mask = sel::feather(mask, static_cast<std::size_t>(rect.width()),
                        static_cast<std::size_t>(rect.height()), args.feather);
  return set_selection(session, run, "Lasso", rect, mask, args.mode);
}

// These names tie the field table to the declarations by position. An index that no longer fits
// still compiles and would read another parameter, so change them together with kColorRangeParams.
constexpr const params::Decl& kRangeSelect = kColorRangeParams[0];
constexpr const params::Decl& kRangeColor = kColorRangeParams[1];
constexpr const params::Decl& kRangeColors = kColorRangeParams[2];
constexpr const params::Decl& kRangePoints = kColorRangeParams[3];
constexpr const params::Decl& kRangeSubtract = kColorRangeParams[4];
constexpr const params::Decl& kRangeFuzziness = kColorRangeParams[5];
constexpr const params::Decl& kRangeLocalized = kColorRangeParams[6];
constexpr const params::Decl& kRangeExtent = kColorRangeParams[7];
constexpr const params::Decl& kRangeTonal = kColorRangeParams[8];
constexpr const params::Decl& kRangeInvert = kColorRangeParams[9];
constexpr const params::Decl& kRangeAllLayers = kColorRangeParams[10];

constexpr bool is_tone(std::string_view kind) {
  return kind == "shadows" || kind == "highlights" || kind == "midtones";
}

// What Color Range reads. A tone kind's tonal range is refused as it is read; the sampled
// colours' eyedropper points and colours keep their refusals, which come after the picture is
// sampled and, for the points, in the order they are listed against the canvas.
struct RangeArgs {
  std::string kind;
  float low = 0, high = 0;  // a tone kind's levels
  float tone_fuzziness = 0, sampled_fuzziness = 0;
  Eyedropper points, subtract;
  // Three states: empty when `colors` was not given, an error when it was no list, otherwise the
  // colours. Only the sampledColors branch looks at the error.
  std::optional<std::expected<std::vector<std::array<float, 3>>, std::string>> colors;
  std::optional<std::array<float, 3>> color;
  bool localized = false;
  float range = 0;  // per cent of the longer side
  bool invert = false, all_layers = true;
  CombineMode mode = CombineMode::Replace;
};

using RangeRefusal = std::optional<std::string>;

// Accepts any string; an unknown kind is refused only at the end of color_range. fill_range_tonal
// depends on `out.kind`, so this field must be filled before the tonal one.
RangeRefusal fill_range_kind(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  out.kind = std::string(d.choice_default);
  if (const json::Value* k = params::value_of(params, d)) {
    if (!k->is_string()) return "`select` must be a string";
    out.kind = k->as_string();
  }
  return std::nullopt;
}

// The levels of a tone kind: shadows up to 65, highlights from 190, midtones 105..150 unless
// given (one level for shadows and highlights, [low, high] for midtones).
RangeRefusal fill_range_tonal(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  if (!is_tone(out.kind)) return std::nullopt;
  out.low = 0.0f, out.high = 65.0f;
  if (out.kind == "highlights") out.low = 190.0f, out.high = 255.0f;
  if (out.kind == "midtones") out.low = 105.0f, out.high = 150.0f;
  const json::Value* given = params::value_of(params, d);
  if (given && out.kind != "midtones") {
    const auto l = level(*given);
    if (!l)
      return fmt::format("tonalRange: want a level 0..255 (got {})", json::write_compact(*given));
    (out.kind == "shadows" ? out.high : out.low) = *l;
  } else if (given) {
    const bool ok = given->is_array() && given->as_array().size() == 2 &&
                    level(given->as_array()[0]) && level(given->as_array()[1]) &&
                    *level(given->as_array()[0]) <= *level(given->as_array()[1]);
    if (!ok)
      return fmt::format("tonalRange: want [low, high] levels 0..255 (got {})",
                         json::write_compact(*given));
    out.low = *level(given->as_array()[0]);
    out.high = *level(given->as_array()[1]);
  }
  return std::nullopt;
}

// The fuzziness of the tone kinds (0..100, 20 when absent) and of the sampled colours (at least
// 0); NaN reads as 0.
RangeRefusal fill_range_fuzziness(RangeArgs& out, const json::Value& params,
                                  const params::Decl& d) {
  // One key is read twice because the two uses differ in default and upper limit. When it is
  // absent the values are 20 and 40; when 150 is given they are 100 and 150.
  const float tone = params::read_number(params, d.with_fallback(kToneFuzziness));
  out.tone_fuzziness = std::isnan(tone) ? 0.0f : std::clamp(tone, 0.0f, 100.0f);
  const float sampled = params::read_number(params, d);
  out.sampled_fuzziness = std::isnan(sampled) ? 0.0f : std::max(sampled, 0.0f);
  return std::nullopt;
}

RangeRefusal fill_range_points(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  out.points = read_eyedropper(params, d);
  return std::nullopt;
}

RangeRefusal fill_range_subtract(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  out.subtract = read_eyedropper(params, d);
  return std::nullopt;
}

// Returns no refusal even for a bad value. The error is stored instead, so that it surfaces after
// those of the eyedropper points and does not disturb kinds that never use colours.
RangeRefusal fill_range_colors(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  const json::Value* colors = params::value_of(params, d);
  if (colors == nullptr) return std::nullopt;
  if (!colors->is_array()) {
    out.colors = std::unexpected("`colors` must be a list of colours");
    return std::nullopt;
  }
  std::vector<std::array<float, 3>> list;
  for (const json::Value& c : colors->as_array()) list.push_back(parse_color(c));
  out.colors = std::move(list);
  return std::nullopt;
}

RangeRefusal fill_range_color(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  if (const json::Value* color = params::value_of(params, d)) out.color = parse_color(*color);
  return std::nullopt;
}

// The localized range in per cent, 0..100; NaN reads as 0.
RangeRefusal fill_range_extent(RangeArgs& out, const json::Value& params, const params::Decl& d) {
  const float percent = params::read_number(params, d);
  out.range = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
  return std::nullopt;
}

// `select` comes first because the tonal reader needs the kind. Otherwise the order is free of
// kColorRangeParams, since each entry names its own declaration.
constexpr params::Field<RangeArgs> kRangeFields[] = {
    params::field(kRangeSelect, fill_range_kind),
    params::field<&RangeArgs::invert>(kRangeInvert),
    params::field<&RangeArgs::all_layers>(kRangeAllLayers),
    params::field(kRangeTonal, fill_range_tonal),
    params::field(kRangeFuzziness, fill_range_fuzziness),
    params::field(kRangePoints, fill_range_points),
    params::field(kRangeSubtract, fill_range_subtract),
    params::field(kRangeColors, fill_range_colors),
    params::field(kRangeColor, fill_range_color),
    params::field<&RangeArgs::localized>(kRangeLocalized),
    params::field(kRangeExtent, fill_range_extent),
    params::field<&RangeArgs::mode>(kModeDecl)};

// The sampled colours weigh every pixel of the canvas against every sample (and again against
// every sample to subtract), a localized sample at twice the cost; the other kinds look at each
// pixel once.
double color_range_work(const Session& session, const RangeArgs& args) {
  const DocState* d = session.active_doc();
  if (!d) return 0.0;
  const double pixels = static_cast<double>(pixel_count(channel_cmds::canvas(*d->doc)));
  if (args.kind != "sampledColors") return pixels;
  // The leading 1 stands for the single colour or the foreground. Four points on a canvas of 20
  // million pixels count as 5 samples, or 100 million comparisons, and 200 million when localized.
  double samples = 1.0 + static_cast<double>(args.points.points.size()) +
                   static_cast<double>(args.subtract.points.size());
  if (args.colors && *args.colors) samples += static_cast<double>((*args.colors)->size());
  return pixels * samples * (args.localized ? 2.0 : 1.0);
}

// Samples whose comparisons pass this hold the interface for several seconds; a person's few
// samples on the largest canvas stay far below it.
constexpr WorkBudget kColorRangeWork{params::typed_work<kRangeFields, color_range_work>,
                                     2'000'000'000.0, "pixel and sample comparisons"};

// Each kind fills `weights` with one value per canvas pixel and sets `decided`; the shared end
// then inverts and stores them. An unknown kind reaches that end undecided and is refused before
// the selection is touched.
Result<json::Value> color_range(Session& session, const RangeArgs& args, const RunCtx& run) {
  const std::string& kind = args.kind;
  const bool all = args.all_layers;
  static constexpr std::pair<std::string_view, float> kHues[] = {
      {"reds", 0.0f},    {"yellows", 60.0f}, {"greens", 120.0f},
      {"cyans", 180.0f}, {"blues", 240.0f},  {"magentas", 300.0f}};
  std::vector<float> weights;
  bool decided = false;
  for (const auto& [name, centre] : kHues)
    if (kind == name) {
      CORVANTHEL_TRY_ASSIGN(const auto picture, sample_pixels(session, all));
      weights = sel::hue_range(picture, centre);
      decided = true;
    }
  if (!decided && is_tone(kind)) {
    CORVANTHEL_TRY_ASSIGN(const auto picture, sample_pixels(session, all));
    // The fuzziness in per cent is converted to 8-bit levels, the unit of the tonal limits: 20
    // becomes 51.
    weights = sel::tone_range(picture, args.low, args.high, args.tone_fuzziness / 100.0f * 255.0f);
    decided = true;
  }
  // The mask comes from the document and its proof settings, so sampleAllLayers has no effect on
  // this kind. Its bytes are scaled to weights, 255 becoming 1.
  if (!decided && kind == "outOfGamut") {
    const DocState* d = session.active_doc();
    if (!d) return std::unexpected(EngineError::no_document());
    const ProofView view = session.color.proof(d->doc->id);
    CORVANTHEL_TRY_ASSIGN(const auto gamut,
                          color_cmds::gamut_mask(*d->doc, view.setup, view.gamut_threshold));
    weights.resize(gamut.first.size());
    for (std::size_t i = 0; i < weights.size(); ++i)
      weights[i] = static_cast<float>(gamut.first[i]) / 255.0f;
    decided = true;
  }
  if (!decided && kind == "sampledColors") {
    // The picture is needed before the points can be turned into samples. Refusals follow in a
    // fixed order: points, then points to subtract, then colours.
    CORVANTHEL_TRY_ASSIGN(const auto picture, sample_pixels(session, all));
    const DocState* d = session.active_doc();
    if (!d) return std::unexpected(EngineError::no_document());
    const Rect rect = channel_cmds::canvas(*d->doc);
    CORVANTHEL_TRY_ASSIGN(auto samples,
                          eyedropper_samples(args.points, kRangePoints.key, rect, picture));
    CORVANTHEL_TRY_ASSIGN(const auto subtract,
                          eyedropper_samples(args.subtract, kRangeSubtract.key, rect, picture));
    if (args.colors) {
      if (!*args.colors) return std::unexpected(bad_range(args.colors->error()));
      for (const auto& rgb : **args.colors)
        samples.push_back({rgb[0], rgb[1], rgb[2], std::nullopt});
    }
    // A given `color` is added to the other samples. The foreground colour is only the fallback
    // when there are no points and no colours; points to subtract do not count, so subtracting
    // alone works against the foreground.
    if (args.color || samples.empty()) {
      std::array<float, 3> rgb;
      if (args.color) {
        rgb = *args.color;
      } else {
        const Rgba& fg = session.tool.foreground;
        rgb = {fg[0], fg[1], fg[2]};
      }
      samples.push_back({rgb[0], rgb[1], rgb[2], std::nullopt});
    }
    float range = 0.0f;
    if (args.localized) {
      const auto positioned = [](const sel::RangeSample& s) { return s.position.has_value(); };
      // Distance can only be measured from a sample with a position, and only eyedropper points
      // have one. One such point in either list is enough to go on.
      if (std::none_of(samples.begin(), samples.end(), positioned) &&
          std::none_of(subtract.begin(), subtract.end(), positioned))
        return std::unexpected(bad_range("localized clusters need eyedropper `points`"));
      // The per cent value becomes a distance in pixels: 25 on a canvas of 4000 by 3000 gives
      // 1000. Without `localized` the range stays 0.
      range = args.range / 100.0f *
              static_cast<float>(std::max(d->doc->size.width, d->doc->size.height));
    }
    const float fuzz = args.sampled_fuzziness;
    const auto width = static_cast<std::size_t>(rect.width());
    weights = sel::color_range_samples(picture, width, samples, args.localized, fuzz, range);
    if (!subtract.empty()) {
      const auto sub =
          sel::color_range_samples(picture, width, subtract, args.localized, fuzz, range);
      // Subtracting scales the weight down instead of cutting it off: a weight of 0.8 under a
      // subtract weight of 0.25 becomes 0.6, and a subtract weight of 1 clears the pixel.
      for (std::size_t i = 0; i < weights.size() && i < sub.size(); ++i)
        weights[i] *= 1.0f - sub[i];
    }
    decided = true;
  }
  if (!decided)
    return std::unexpected(
        bad_range(fmt::format("unknown select `{}` (sampledColors, reds, yellows, greens, cyans, "
                              "blues, magentas, highlights, midtones, "
                              "shadows, outOfGamut)",
                              kind)));
  // Inverts this command's own weights, after the subtraction and before the combine. With an
  // adding or subtracting mode the existing selection is thus not inverted.
  if (args.invert)
    for (float& w : weights) w = 1.0f - w;
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  return set_selection(session, run, "Color Range", channel_cmds::canvas(*d->doc), weights,
                       args.mode);
}

}  // namespace

const RunFn lasso = params::typed_run<kLassoFields, lasso_run>;

// The table that ties each command id to its run function and its declared parameters. Modify,
// Grow and Similar are bound to has_selection because they start from the present selection; Magic
// Wand, Color Range and Lasso need only a document. The last two also point to their work budgets.
std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  using vector_cmds::has_selection;
  return {
      {"select.magicWand", "Magic Wand", kNone, kDeclared, has_doc, magic_wand, std::nullopt, true,
       kWandParams},
      {"select.colorRange", "Color Range…", kSelect, kDeclared, has_doc,
       params::typed_run<kRangeFields, color_range>, std::nullopt, true, kColorRangeParams, {},
       &kColorRangeWork},
      {"select.modify.border", "Border…", kModify, kDeclared, has_selection, modify_border,
       std::nullopt, true, kBorderParams},
      {"select.modify.smooth", "Smooth…", kModify, kDeclared, has_selection, modify_smooth,
       std::nullopt, true, kSmoothParams},
      {"select.modify.expand", "Expand…", kModify, kDeclared, has_selection, modify_expand,
       std::nullopt, true, kSmoothParams},
      {"select.modify.contract", "Contract…", kModify, kDeclared, has_selection, modify_contract,
       std::nullopt, true, kSmoothParams},
      {"select.modify.feather", "Feather…", kModify, kDeclared, has_selection, modify_feather,
       std::nullopt, true, kFeatherParams},
      {"select.grow", "Grow", kSelect, kDeclared, has_selection, grow, std::nullopt, true,
       kGrowParams},
      {"select.similar", "Similar", kSelect, kDeclared, has_selection, similar, std::nullopt, true,
       kGrowParams},
      {"select.lasso", "Lasso", kNone, kDeclared, has_doc, lasso, std::nullopt, true, kLassoParams,
       {}, &kLassoWork},
  };
}

}  // namespace corvanthel_engine::selection_cmds
