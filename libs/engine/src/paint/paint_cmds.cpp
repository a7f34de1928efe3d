/*
 * Implements the paint bucket and the gradient as commands on the active layer or the channel the
 * run targets. Each handler reads and checks its parameters first and only then opens a session
 * edit, so a bad parameter returns before the document is touched. Inside the edit it finds the
 * target surface, limits the work by canvas and selection, and paints. specs ties the handlers to
 * their command ids, and color turns a parameter into a colour for both of them.
 */
#include "paint/paint_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/paint.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/pattern_cmds.hpp"
#include "presets/kinds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::paint_cmds {

namespace {

namespace paint = corvanthel_algo::paint;
using corvanthel_geom::Rect;
constexpr std::span<const std::string_view> kNoMenu{};

// A base-16 digit's value; none for any other byte.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Letters continue after the ten digits: 'c' is 2 past 'a', which gives 12.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two bytes as a base-16 number, a plus sign before a single digit allowed as number readers
// allow it.
std::optional<int> hex_pair(char a, char b) {
  // Only the first byte may be the plus sign: "+f" gives 15, while "f+" gives none. Without a
  // sign, "7f" gives 7 * 16 + 15 = 127.
  if (a == '+') return hex_digit(b);
  const auto hi = hex_digit(a), lo = hex_digit(b);
  if (!hi || !lo) return std::nullopt;
  return *hi * 16 + *lo;
}

// Percent in 0..100, as a fraction: an opacity beyond 100 % would paint past the colour it
// names, and below 0 take colour away.
float opacity_of(const json::Value& params) {
  const float percent = params::read_number(params, decls::kOpacity);
  // NaN is caught first because clamp would pass it through; it counts as full opacity. Otherwise
  // 40 gives 0.4, 250 gives 1 and -5 gives 0.
  return std::isnan(percent) ? 1.0f : std::clamp(percent, 0.0f, 100.0f) / 100.0f;
}

// A number rounded down to a pixel index, saturating; 0 for anything else.
std::int32_t pixel_of(const json::Value* v) {
  if (!v || !v->is_number()) return 0;
  // Rounding down keeps points just left of or above the canvas outside it: -0.5 becomes -1, where
  // a plain cast would give 0.
  const float f = std::floor(float(commands::number_of(*v)));
  if (std::isnan(f)) return 0;
  constexpr float kLow = float(std::numeric_limits<std::int32_t>::min());
  constexpr float kHigh = 2147483520.0f;  // the largest float below 2^31
  // Converting a float outside the integer's range is undefined, so the clamp comes before the
  // cast. The upper bound is not 2^31 - 1 because that rounds up to 2^31 as a float, one too many.
  return std::int32_t(std::clamp(f, kLow, kHigh));
}

// The flag under d's key, d's default for anything else.
bool flag_of(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  return v && v->is_bool() ? v->as_bool() : d.flag;
}

// A point is an array whose first two elements are numbers; further elements are ignored, so [3,
// 4, 9] gives (3, 4). Anything else gives none, which gradient reports as a missing end.
std::optional<std::array<double, 2>> point_of(const json::Value* v) {
  if (!v || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const json::Array& a = v->as_array();
  if (!a[0].is_number() || !a[1].is_number()) return std::nullopt;
  return std::array<double, 2>{commands::number_of(a[0]), commands::number_of(a[1])};
}

// The pattern fill's source over one tile of the wand mask: the pattern rendered over that
// rectangle alone, so that no canvas-sized buffer exists.
void pattern_fill(corvanthel_raster::Surface& target,
                  const corvanthel_algo::selection::MaskRegion& mask,
                  const std::optional<corvanthel_raster::Surface>& selection,
                  const corvanthel_compose::pattern::Tile& tile,
                  const corvanthel_compose::pattern::Placement& placement, float opacity,
                  bool preserve_alpha) {
  // Two origins are in play below. The mask is indexed from the corner of m with row width mw, the
  // rendered pattern and the selection samples from the corner of the tile r with row width rw.
  const Rect& m = mask.rect;
  const std::size_t mw = std::size_t(m.width());
  for (const Rect& r : paint::area_tiles(m)) {
    const std::vector<Rgba> rendered = corvanthel_compose::pattern::render(tile, placement, r);
    const std::size_t rw = std::size_t(r.width());
    std::vector<float> sel;
    if (selection) sel = selection->read_region(r);
    // The selection may hold several samples per pixel, so the pixel index is multiplied by this
    // count and the first sample is taken.
    const std::size_t sel_spp = selection ? selection->format().samples_per_pixel() : 1;
    paint::composite_area(
        target, r,
        [&](std::int32_t x, std::int32_t y) {
          return rendered[std::size_t(y - r.y0) * rw + std::size_t(x - r.x0)];
        },
        [&](std::int32_t x, std::int32_t y) {
          // With m starting at (10, 20) and 100 wide, pixel (12, 21) reads index 1 * 100 + 2 =
          // 102.
          const float v = float(mask.data[std::size_t(y - m.y0) * mw + std::size_t(x - m.x0)]);
          const float s = selection
                              ? sel[(std::size_t(y - r.y0) * rw + std::size_t(x - r.x0)) * sel_spp]
                              : 1.0f;
          // The three weights multiply: mask byte 255, opacity 0.5 and selection 0.5 give 0.25.
          return v / 255.0f * opacity * s;
        },
        paint::BlendMode::Normal, preserve_alpha);
  }
}

// Fills from the pixel (x, y) with a colour or a pattern. A fill that finds nothing to paint is
// still a success and returns "filled" as false; errors are kept for bad patterns, a missing
// document or target, and refused memory.
Result<json::Value> bucket(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "paint.bucket";
  const Rgba fill = color(params::value_of(params, decls::kColor), session.tool.foreground);
  const std::int32_t x = pixel_of(params::value_of(params, decls::kX));
  const std::int32_t y = pixel_of(params::value_of(params, decls::kY));
  const float tolerance = params::read_number(params, decls::kTolerance);
  const bool contiguous = flag_of(params, decls::kContiguous);
  const bool anti_alias = flag_of(params, decls::kAntiAlias);
  const float opacity = opacity_of(params);
  const json::Value* contents = params::value_of(params, decls::kContents);
  // Any other value, or none, means a fill with the colour.
  const bool use_pattern = contents && contents->is_string() && contents->as_string() == "pattern";

  // Whether this holds a tile decides the branch inside the edit; it stays empty for a colour
  // fill.
  std::optional<corvanthel_compose::pattern::Tile> tile;
  corvanthel_compose::pattern::Placement placement;
  if (use_pattern) {
    auto pattern = pattern_cmds::resolve_param(session, kId, params);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    tile = corvanthel_compose::pattern::Tile::make(*pattern);
    if (!tile)
      return std::unexpected(EngineError::invalid_params(std::string(kId), "the pattern is empty"));
    const pattern_cmds::Placement p = pattern_cmds::placement(params);
    // Degrees to radians, so 90 becomes about 1.571. The placement then takes cosine and sine
    // instead of the angle, and the reciprocal of the scale: a scale of 2 is stored as 0.5.
    const double theta = double(p.angle) * 0.017453292519943295;
    placement = {p.phase_x, p.phase_y, std::cos(theta), std::sin(theta), 1.0 / double(p.scale)};
  }
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const std::optional<LayerId> layer = state->active_layer();
  // Declared outside the edit because the callback can only return its own JSON value; it sets
  // this by reference and the result is built from it afterwards.
  bool filled = false;
  auto edited = session.edit(
      run, "Paint Bucket", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // A copy, so the selection read during the fill does not change with writes to doc.
        const std::optional<corvanthel_raster::Surface> selection = doc.selection;
        auto target = channel_cmds::target_surface(doc, layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        corvanthel_raster::Surface& s = *target->surface;
        const bool locked = target->transparency_locked;
        // An 8000 by 6000 canvas has 48,000,000 pixels, so the check below asks for 240,000,000
        // bytes. It precedes both kinds of fill, and a refusal leaves the surface unpainted.
        const Rect area = Rect::from_size(0, 0, doc.size.width, doc.size.height);
        // The sampled pixels and the wand mask, one 8-bit RGBA value and one byte each per pixel.
        if (auto refused = memory::refuse_beyond(double(area.area()) * 5.0, "the bucket fill"))
          return std::unexpected(*refused);
        if (!tile) {
          filled = paint::bucket_fill(s, area, x, y, contiguous, anti_alias, fill, selection,
                                      tolerance, opacity, locked);
        } else if (area.contains(x, y)) {
          // Reached only for a start inside the canvas. A start outside it, or a wand that returns
          // no region, leaves filled false.
          const auto region = corvanthel_algo::selection::wand_region(s, area, x, y, contiguous,
                                                                      anti_alias, tolerance);
          if (region) {
            pattern_fill(s, *region, selection, *tile, placement, opacity, locked);
            filled = true;
          }
        }
        s.prune();
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Object{{"filled", filled}};
}

// Paints a gradient between two points. The stops come either from tool_stops or, when that yields
// no list, from the plain colours combined with the transparency parameter.
Result<json::Value> gradient(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "paint.gradient";
  const auto from = point_of(params::value_of(params, decls::kFrom));
  if (!from) return std::unexpected(EngineError::invalid_params(std::string(kId), "missing from"));
  const auto to = point_of(params::value_of(params, decls::kTo));
  if (!to) return std::unexpected(EngineError::invalid_params(std::string(kId), "missing to"));
  const std::optional<std::string_view> style = params::read_text(params, decls::kStyle);
  // A missing or unknown style stays linear.
  paint::GradientShape shape = paint::GradientShape::Linear;
  if (style == "radial") shape = paint::GradientShape::Radial;
  if (style == "angle") shape = paint::GradientShape::Angle;
  if (style == "reflected") shape = paint::GradientShape::Reflected;
  if (style == "diamond") shape = paint::GradientShape::Diamond;

  auto resolved = presets::gradients::tool_stops(session, params);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::vector<presets::gradients::Resolved> list;
  // The outer result was checked above; this tests the optional inside it, which is empty when
  // there is no ready list of stops.
  if (*resolved) {
    list = std::move(**resolved);
  } else {
    const json::Array& colors = params::value_of(params, decls::kColors)->as_array();
    for (std::size_t i = 0; i < colors.size(); ++i) {
      // Colours are spread evenly over 0 to 1: three land at 0, 0.5 and 1. A single colour is put
      // at 0, since the division would be 0 / 0.
      const float at = colors.size() == 1 ? 0.0f : float(i) / float(colors.size() - 1);
      list.push_back({at, color(&colors[i], session.tool.foreground)});
    }
    auto opacity = presets::gradients::transparency_param(params, kId);
    if (!opacity) return std::unexpected(std::move(opacity.error()));
    // Transparency stops are applied here only to the list built from plain colours; a list from
    // tool_stops is taken as it came.
    if (*opacity) list = presets::gradients::apply_opacity(std::move(list), std::move(**opacity));
  }
  std::vector<paint::GradientStop> stops;
  stops.reserve(list.size());
  for (const auto& s : list) stops.push_back({s.position, s.rgba});
  const bool reverse = flag_of(params, decls::kReverse);
  const bool dither = flag_of(params, decls::kDither);
  const float opacity = opacity_of(params);
  // An absent or unrecognised mode word keeps Normal.
  paint::BlendMode mode = paint::BlendMode::Normal;
  if (const auto word = params::read_text(params, decls::kMode))
    if (const auto m = commands::blend_from_str(*word)) mode = *m;

  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const std::optional<LayerId> layer = state->active_layer();
  auto edited = session.edit(
      run, "Gradient", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const std::optional<corvanthel_raster::Surface> selection = doc.selection;
        auto target = channel_cmds::target_surface(doc, layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
        // Without a selection the whole canvas is painted. With one, the area shrinks to its
        // content: bounds from x = 100 to 300 on a canvas 200 wide leave 100 to 200. If the
        // selection has no content the area stays the canvas, and the selection is passed on to
        // paint_gradient in either case.
        Rect area = canvas;
        if (selection) {
          const Rect bounds = selection->content_bounds();
          if (!bounds.is_empty()) area = bounds.intersect(canvas);
          // Selection content wholly off the canvas ends as the default rectangle, whatever
          // corners the intersection left.
          if (area.is_empty()) area = Rect{};
        }
        paint::paint_gradient(*target->surface, area, shape, stops, reverse, mode, dither,
                              {float((*from)[0]), float((*from)[1])},
                              {float((*to)[0]), float((*to)[1])}, opacity, selection,
                              target->transparency_locked);
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Value{};
}

}  // namespace

// Reads a colour from a hex string or an array of numbers, and returns the fallback for a null
// pointer, another type or a malformed value.
Rgba color(const json::Value* value, const Rgba& fallback) {
  if (!value) return fallback;
  if (value->is_string()) {
    std::string_view text = value->as_string();
    while (text.starts_with('#')) text.remove_prefix(1);
    // Short forms such as "#fff" are not expanded; they give the fallback.
    if (text.size() < 6) return fallback;
    const auto r = hex_pair(text[0], text[1]), g = hex_pair(text[2], text[3]),
               b = hex_pair(text[4], text[5]);
    if (!r || !g || !b) return fallback;
    std::optional<int> a;
    // Alpha needs both of its digits: a seventh character alone is ignored. Unlike a bad colour
    // digit, a bad alpha pair does not cause the fallback but counts as 255, opaque. "#ff000080"
    // gives red with alpha 128 / 255, about 0.502.
    if (text.size() >= 8) a = hex_pair(text[6], text[7]);
    return {float(*r) / 255.0f, float(*g) / 255.0f, float(*b) / 255.0f,
            float(a.value_or(255)) / 255.0f};
  }
  if (value->is_array() && value->as_array().size() >= 3) {
    const json::Array& a = value->as_array();
    const auto at = [&](std::size_t i) {
      // Array elements are taken as they are, neither divided by 255 nor clamped. A non-number
      // becomes 0, also in the alpha place, whereas a missing alpha is 1: [1, "x", 0] gives (1, 0,
      // 0, 1).
      return a[i].is_number() ? float(commands::number_of(a[i])) : 0.0f;
    };
    return {at(0), at(1), at(2), a.size() >= 4 ? at(3) : 1.0f};
  }
  return fallback;
}

namespace {

// The gradient weighs every pixel of the canvas against its stops: its work grows with the
// pixels times the stops, the transparency stops and the colours given.
double gradient_work(const Session& session, const json::Value& params) {
  // Counted as doubles, so large products do not overflow. A canvas of 12,000,000 pixels with 5
  // entries in all gives 60,000,000 visits, a thousandth of the budget below.
  const double stops = commands::list_length(params, decls::kStops) +
                       commands::list_length(params, decls::kTransparency) +
                       commands::list_length(params, decls::kColors);
  return commands::canvas_pixels(session) * stops;
}

// Stops whose work passes this hold the interface for several seconds; a person's few stops stay
// far below it on the largest canvases.
constexpr WorkBudget kGradientWork{gradient_work, 60'000'000'000.0, "pixel and stop visits"};

}  // namespace

// Only the gradient carries a work budget; the bucket checks its memory inside its own edit. The
// spec stores the address of kGradientWork, which stays valid because the constant has static
// storage.
std::vector<CommandSpec> specs() {
  return {
      {"paint.bucket", "Paint Bucket", kNoMenu, kDeclared, commands::has_paintable, bucket,
       std::nullopt, true, decls::kBucket},
      {"paint.gradient", "Gradient", kNoMenu, kDeclared, commands::has_paintable, gradient,
       std::nullopt, true, decls::kGradientKeys, {}, &kGradientWork},
  };
}

}  // namespace corvanthel_engine::paint_cmds
