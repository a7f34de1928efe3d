/*
 * Works out brush settings from the session and a command's parameters and draws strokes with them
 * on a layer, mask or channel. The brush stroke and the pencil each parse their points, resolve a
 * brush and hand both to stroke_with, which paints inside one session.edit. There the memory
 * estimate and the dab count are checked before a pixel changes, and a mirrored copy of the stroke
 * is added when the document has a symmetry axis. The session supplies the current brush and the
 * foreground and background colours, and the document keeps the changed rectangle.
 */
#include "paint/brush_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/presets.hpp"
#include "corvanthel_paint/render.hpp"
#include "edit/presets.hpp"
#include "paint/symmetry.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

using channel_cmds::ParamTarget;
using corvanthel_paint::render::StrokeRenderer;

constexpr std::span<const std::string_view> kNoMenu{};
// A mirrored point that moved by no more than this is taken as lying on the axis.
constexpr double kOnAxis = 1e-6;
// A pixel under the pencil's first point matches the stroke's colour within this (1.5 / 255).
constexpr float kAutoEraseMatch = 1.5f / 255.0f;

// One hexadecimal byte of `text` at `i`, or none.
std::optional<float> hex_byte(std::string_view text, std::size_t i) {
  // The caller must make sure that `i + 1` lies inside the text, as nothing is checked here. "7f"
  // gives 7 * 16 + 15 = 127, and so 127 / 255, about 0.498.
  unsigned value = 0;
  for (std::size_t k = i; k < i + 2; ++k) {
    const char c = text[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return float(value) / 255.0f;
}

float component(const json::Value& v) {
  return v.is_number() ? static_cast<float>(commands::number_of(v)) : 0.0f;
}

// The brush stroking with the background colour instead of erasing.
void paint_background(BrushSettings& brush, const Session& session) {
  brush.erase = false;
  brush.color = session.tool.background;
}

// A stroke's points mirrored across `axis`, or none when every one lies on it.
std::optional<std::vector<StrokePoint>> mirrored(const SymmetryAxis& axis,
                                                 std::span<const StrokePoint> points) {
  std::vector<StrokePoint> out;
  out.reserve(points.size());
  bool moved = false;
  for (const StrokePoint& p : points) {
    out.push_back(axis.reflect(p));
    moved =
        moved || std::abs(out.back().x - p.x) > kOnAxis || std::abs(out.back().y - p.y) > kOnAxis;
  }
  // A stroke lying wholly on the axis is its own mirror image, so drawing it again would add
  // nothing. An empty list of points also ends here.
  if (!moved) return std::nullopt;
  return out;
}

}  // namespace

// Bytes a stroke's coverage and the copies of the tiles under it may take: for each step between
// two points, the band it sweeps as wide as the brush (or its dual tip, when larger) and a tile on
// either side, at a float of coverage and a copied target pixel per covered pixel. Far above
// what any stroke on a canvas takes; it refuses the strokes across a million pixels with a huge
// brush that would exhaust memory.
double stroke_bytes(std::span<const StrokePoint> points, const BrushSettings& brush,
                    double pixel_bytes, const std::optional<corvanthel_geom::Rect>& canvas) {
  constexpr double kTileSlack = 512.0;
  double diameter = brush.size;
  if (brush.dual_brush.enabled) diameter = std::max(diameter, double(brush.dual_brush.size));
  const double band = diameter + kTileSlack;
  // Starts with one band squared, so a single dab with no steps still counts. With a 100 pixel
  // brush the band is 612: the start is 374544 pixels, and a step of 1000 pixels adds 612000.
  // Working in double keeps huge strokes from overflowing an integer.
  double area = band * band;
  for (std::size_t i = 1; i < points.size(); ++i)
    area += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y) * band;
  // Caps the estimate at the canvas plus 512 on every side, so a long scribble over a small canvas
  // is not refused. For 1000 by 1000 pixels the cap is 2024 * 2024 = 4096576 pixels.
  if (canvas) {
    // Dabs are drawn only over their part inside the canvas, in whole coverage tiles.
    area = std::min(area, (double(canvas->width()) + 2.0 * kTileSlack) *
                              (double(canvas->height()) + 2.0 * kTileSlack));
  }
  return area * (sizeof(float) + pixel_bytes);
}

Result<void> within_budget(const corvanthel_paint::render::StrokeWork& work, std::uint64_t budget,
                           std::string_view command) {
  // Work exactly equal to the budget still passes.
  if (work.pixels <= budget) return {};
  return std::unexpected(bad(
      command, fmt::format("stroke too long: its first {} dabs already paint {} pixels (limit {})",
                           work.dabs, work.pixels, budget)));
}

// Sets up a renderer only to measure the stroke; nothing is pushed into it, so no surface is
// needed.
Result<void> stroke_budget(const BrushSettings& brush, std::span<const StrokePoint> points,
                           const std::optional<corvanthel_geom::Rect>& clip, std::uint64_t budget,
                           std::string_view command) {
  StrokeRenderer r(brush, std::nullopt, 1.0f);
  if (clip) r.clip_to(*clip);
  return within_budget(r.work(points, budget), budget, command);
}

corvanthel_geom::Rect canvas_of(const Document& doc) {
  return corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// Returns a reference, so the fallback has to be static to outlive the call. A reference to the
// session's own brush holds only while that brush stays in place, which is why resolve_brush
// copies it.
const BrushSettings& current_brush(const Session& session) {
  static const BrushSettings kDefault;
  return session.brush ? *session.brush : kDefault;
}

// Reads a hex string or an array of three or more numbers, and answers `fallback` for a missing
// value or another form. Array components are taken unscaled, so 1.0 matches "ff" in a string.
Rgba color(const json::Value* value, const Rgba& fallback) {
  if (!value) return fallback;
  if (value->is_string()) {
    std::string_view text = value->as_string();
    while (text.starts_with('#')) text.remove_prefix(1);
    // This length check also keeps hex_byte within the text. "#ff8000" becomes {1, 0.502, 0, 1},
    // while a short form such as "#f80" gives the fallback.
    if (text.size() != 6 && text.size() != 8) return fallback;
    const auto r = hex_byte(text, 0), g = hex_byte(text, 2), b = hex_byte(text, 4);
    if (!r || !g || !b) return fallback;
    // Unreadable alpha digits count as opaque instead of spoiling the colour: "ff0000zz" is solid
    // red, whereas a bad digit in the first six gives the fallback.
    const auto a = text.size() == 8 ? hex_byte(text, 6) : std::nullopt;
    return {*r, *g, *b, a.value_or(1.0f)};
  }
  if (value->is_array() && value->as_array().size() >= 3) {
    const json::Array& a = value->as_array();
    return {component(a[0]), component(a[1]), component(a[2]),
            a.size() > 3 ? component(a[3]) : 1.0f};
  }
  return fallback;
}

// An FNV-1a hash of the text, then the SplitMix64 mixing steps to spread similar inputs apart. The
// cast to unsigned char makes bytes above 127 hash alike whether char is signed or not. Changing a
// constant here changes the randomness of every stroke that passes no seed.
std::uint64_t derived_seed(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  std::uint64_t x = h + 0x9e3779b97f4a7c15ull;
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// Builds the brush in layers, each later one winning: the session's brush, a named preset, the
// patch under the brush key, then the single keys. A patch with size 30 beside a size key of 50
// gives 50.
Result<BrushSettings> resolve_brush(const Session& session, const json::Value& params,
                                    std::string_view command) {
  BrushSettings brush = current_brush(session);
  if (auto name = params::read_text(params, decls::kPreset)) {
    const auto* preset =
        corvanthel_paint::presets::find(edit_menu_cmds::presets_of(session).brushes, *name);
    if (!preset)
      return std::unexpected(bad(command, fmt::format("no brush preset named `{}`", *name)));
    brush = BrushSettings::picked_over(preset->brush, brush);
  }
  if (const json::Value* patch = params::record_of(params, decls::kBrush)) {
    auto merged = merge_brush(brush, *patch, command);
    if (!merged) return std::unexpected(std::move(merged.error()));
    brush = std::move(*merged);
  }
  if (const json::Value* size = params::value_of(params, decls::kSize); size && size->is_number()) {
    const float value = static_cast<float>(commands::number_of(*size));
    // NaN needs its own case, because std::max would hand it back: it compares false with 0.5.
    // Zero and negative sizes become 0.5.
    brush.size = std::isnan(value) ? 0.5f : std::max(value, 0.5f);
  }
  // Keys that are not given leave the value from the earlier layers alone.
  if (auto v = params::given_clamped(params, decls::kHardness)) brush.hardness = *v;
  if (auto v = params::given_clamped(params, decls::kOpacity)) brush.opacity = *v;
  if (auto v = params::given_clamped(params, decls::kFlow)) brush.flow = *v;
  if (auto v = params::given_clamped(params, decls::kSpacing)) brush.spacing = *v;
  if (auto v = params::given_clamped(params, decls::kSmoothing)) brush.smoothing.amount = *v;
  // Colour, background and erase are set on every call, so values for them in a preset or patch do
  // not survive. Without a colour key the foreground is used, and without an erase key the brush
  // paints.
  brush.color = color(params::value_of(params, decls::kColor), session.tool.foreground);
  brush.background = session.tool.background;
  brush.erase = params::given_flag(params, decls::kErase).value_or(false);
  const json::Value* seed = params::value_of(params, decls::kSeed);
  // A seed of another kind is treated as absent rather than refused.
  if (seed && seed->kind() == json::Kind::UInt) {
    brush.seed = seed->as_uint();
  } else {
    // The same points give the same dab randomness on every run.
    const json::Value* points = params::value_of(params, decls::kPoints);
    brush.seed = derived_seed(points ? json::write_compact(*points) : std::string());
  }
  // Checked last, since the preset, the patch and the size key can each have changed the size.
  auto size_ok = validate_brush_size(brush, command);
  if (!size_ok) return std::unexpected(std::move(size_ok.error()));
  return brush;
}

// An eraser is forced to Normal whatever mode was asked for. An unknown mode word is ignored and
// leaves the brush's own mode.
BrushSettings with_blend_mode(BrushSettings brush, const json::Value& params) {
  if (brush.erase) {
    brush.mode = commands::BlendMode::Normal;
  } else if (auto word = params::read_text(params, decls::kMode)) {
    if (auto mode = commands::blend_from_str(*word)) brush.mode = *mode;
  }
  return brush;
}

Result<BrushSettings> pencil_brush(const Session& session, const json::Value& params) {
  auto resolved = resolve_brush(session, params, "paint.pencil");
  if (!resolved) return resolved;
  BrushSettings brush = with_blend_mode(std::move(*resolved), params);
  // Hardness and flow are read from the parameters again, so those of the session's brush or a
  // preset do not reach the pencil; both are 1 unless the call names them. A hardness of 0.5 turns
  // smooth edges on, while 1 or none keeps them hard.
  const std::optional<float> hardness = params::given_clamped(params, decls::kHardness);
  brush.hardness = hardness.value_or(1.0f);
  // Hard unless a softer hardness is asked for: the pencil paints without anti-aliasing.
  brush.aliased = !(hardness && *hardness < 0.999f);
  brush.flow = params::given_clamped(params, decls::kFlow).value_or(1.0f);
  return brush;
}

Result<StrokeTarget> stroke_target(const Session& session, const json::Value& params,
                                   const RunCtx& run, BrushSettings brush) {
  StrokeTarget out;
  const ParamTarget::Kind kind = run.target.kind;
  out.layer_based = kind == ParamTarget::Kind::Pixels || kind == ParamTarget::Kind::Mask;
  // A channel target has no layer, so `out.layer` keeps its initial value there and stroke_with
  // passes no layer on.
  if (out.layer_based) {
    auto layer = layer_id(session, params);
    if (!layer) return std::unexpected(std::move(layer.error()));
    out.layer = *layer;
  }
  // Erasing a mask or a channel paints the background colour into it.
  if (kind != ParamTarget::Kind::Pixels && brush.erase) paint_background(brush, session);
  out.brush = std::move(brush);
  // Without a numeric zoom, the default of StrokeTarget stands.
  if (const json::Value* zoom = params::value_of(params, decls::kZoom); zoom && zoom->is_number())
    out.zoom = static_cast<float>(commands::number_of(*zoom));
  return out;
}

void apply_auto_erase(BrushSettings& brush, const corvanthel_raster::Surface& surface,
                      const StrokePoint* first, const Rgba& stroke, const Rgba& background) {
  if (!first) return;
  // The first point lies within ±1000000, so its floor fits a 32-bit pixel index.
  const auto px = surface.rgba(static_cast<std::int32_t>(std::floor(first->x)),
                               static_cast<std::int32_t>(std::floor(first->y)));
  // A fully transparent pixel never matches, whatever colour it holds. For the others, a
  // difference of one 8-bit step (0.0039) is within the limit and two steps (0.0078) are not.
  bool same = px[3] > 0.0f;
  for (std::size_t c = 0; c < 3; ++c) same = same && std::abs(px[c] - stroke[c]) < kAutoEraseMatch;
  // Written only after the comparison, because stroke_with passes the brush's own colour as
  // `stroke`, and the two are then the same object.
  if (same) brush.color = background;
}

// Replies with x, y, width and height, so a rectangle from (10, 20) to (30, 25) gives [10, 20, 20,
// 5]. Subtracting in 64 bits avoids overflow, and an inverted rectangle gives a size of 0.
json::Value damage_json(Session& session, const corvanthel_geom::Rect& rect) {
  if (DocState* d = session.active_doc()) d->dirty_rect = rect;
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0);
  return json::Object{{"damage", json::Array{rect.x0, rect.y0, w, h}}};
}

Result<json::Value> stroke_with(Session& session, const json::Value& params, const RunCtx& run,
                                std::string_view label, BrushSettings brush,
                                std::span<const StrokePoint> points, bool auto_erase) {
  // Sharing ownership keeps the axis alive for the whole call, whatever happens to the document
  // state meanwhile.
  std::shared_ptr<const SymmetryAxis> axis;
  if (const DocState* d = session.active_doc()) axis = d->symmetry;
  auto target = stroke_target(session, params, run, std::move(brush));
  if (!target) return std::unexpected(std::move(target.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const std::optional<std::vector<StrokePoint>> mirror =
      axis ? mirrored(*axis, points) : std::nullopt;
  const Rgba background = session.tool.background;
  // Filled in by the edit below and read only after it has succeeded.
  corvanthel_geom::Rect changed;
  auto edited =
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // A copy, so that painting into the target cannot alter the selection it is being clipped
        // by.
        const std::optional<corvanthel_raster::Surface> mask = doc.selection;
        const corvanthel_raster::Surface* clip = mask ? &*mask : nullptr;
        auto surface = channel_cmds::target_surface(
            doc, target->layer_based ? std::optional(target->layer) : std::nullopt, run.target);
        if (!surface) return std::unexpected(std::move(surface.error()));
        corvanthel_raster::Surface& s = *surface->surface;
        const bool locked = surface->transparency_locked;
        const double pixel_bytes = double(s.format().bytes_per_pixel());
        // Nothing outside the canvas shows: only the dabs that meet it are drawn, and only there.
        const corvanthel_geom::Rect canvas = canvas_of(doc);
        // The mirrored half needs its own coverage, so both estimates are added before the limit
        // is tested.
        double need = stroke_bytes(points, target->brush, pixel_bytes, canvas);
        if (mirror) need += stroke_bytes(*mirror, target->brush, pixel_bytes, canvas);
        if (auto refused = memory::refuse_beyond(need, "the stroke"))
          return std::unexpected(*refused);
        BrushSettings stroke = target->brush;
        // Erasing would lower the alpha that the lock protects, so the stroke paints the
        // background colour instead.
        if (locked && stroke.erase) {
          stroke.erase = false;
          stroke.color = background;
        }
        // Must run before the renderer is built, as that takes its colour from `stroke`, and
        // before painting changes the pixel under the first point.
        if (auto_erase)
          apply_auto_erase(stroke, s, points.empty() ? nullptr : &points.front(), stroke.color,
                           background);
        // As `render_stroke` draws it, its work measured first: a stroke beyond the budget is
        // refused before a dab is drawn.
        StrokeRenderer given(stroke, s.format(), target->zoom);
        given.limit_to(canvas);
        const auto reach = corvanthel_paint::render::changeable(clip);
        if (reach) given.clip_to(*reach);
        std::optional<StrokeRenderer> other;
        // Copied only after the limits are set, so both halves share the same brush, seed, canvas
        // and clip.
        if (mirror) other = given;
        corvanthel_paint::render::StrokeWork work = given.work(points, kCoverageWork);
        // The mirror gets what the first half left over: from a limit of 100 with 60 used, it may
        // take 40. Once the first half is over the limit, the mirror is not measured and the
        // stroke is refused below.
        if (other && work.pixels <= kCoverageWork) {
          const auto more = other->work(*mirror, kCoverageWork - work.pixels);
          work.pixels += more.pixels;
          work.dabs += more.dabs;
        }
        CORVANTHEL_TRY(within_budget(work, kCoverageWork, run.id));
        // The untouched pixels, which compositing needs while it writes to `s`. Copying them after
        // the checks spares refused strokes the cost.
        const corvanthel_raster::Surface before = s;
        given.push(points);
        if (other) other->push(*mirror);
        // Both renderers have to be finished and rasterised before either is composited. The
        // second entry is null when there is no mirror.
        for (StrokeRenderer* r : {&given, other ? &*other : nullptr}) {
          if (!r) continue;
          r->finish();
          r->raster_pending();
        }
        if (!mirror) {
          changed = given.composite(before, s, clip, locked, true);
          return json::Value{};
        }
        // Both halves as one coverage, so a pixel under both is painted once.
        changed = given.composite_union(*other, before, s, clip, locked);
        return json::Value{};
      });
  // A failed edit leaves the document's dirty rectangle as it was, since damage_json is not
  // reached.
  if (!edited) return std::unexpected(std::move(edited.error()));
  return damage_json(session, changed);
}

Result<json::Value> paint_stroke(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view kId = "paint.stroke";
  auto points = parse_points(params, kId);
  if (!points) return std::unexpected(std::move(points.error()));
  auto resolved = resolve_brush(session, params, kId);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  BrushSettings brush = with_blend_mode(std::move(*resolved), params);
  // Follows the erase request itself, so the step is called "Eraser" even where stroke_with goes
  // on to paint the background colour.
  const std::string_view label = brush.erase ? "Eraser" : "Brush Tool";
  return stroke_with(session, params, run, label, std::move(brush), *points, false);
}

Result<json::Value> pencil(Session& session, const json::Value& params, const RunCtx& run) {
  auto points = parse_points(params, "paint.pencil");
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = pencil_brush(session, params);
  if (!brush) return std::unexpected(std::move(brush.error()));
  const std::string_view label = brush->erase ? "Eraser" : "Pencil";
  // Auto erase is read for the pencil only; paint_stroke passes false.
  return stroke_with(session, params, run, label, std::move(*brush), *points,
                     params::read_flag(params, decls::kAutoErase));
}

// Kept apart from specs(), which does not list this command, so a full table needs both.
CommandSpec stroke_spec() {
  return {"paint.stroke", "Brush Stroke", kNoMenu, kDeclared,     commands::has_paintable,
          paint_stroke,   std::nullopt,   true,    decls::kStroke};
}

// Reports the default brush when the session has none set.
Result<json::Value> brush_get(Session& session, const json::Value&, const RunCtx&) {
  return corvanthel_paint::brush::brush_to_json(current_brush(session));
}

std::vector<CommandSpec> specs() {
  using commands::has_paintable;
  // brush.get takes no parameters, so it carries a literal "{}" in place of declarations. The flag
  // after std::nullopt is false for the two entries that only report, brush.presets.list and
  // brush.get.
  return {
      {"paint.pencil", "Pencil", kNoMenu, kDeclared, has_paintable, pencil, std::nullopt, true,
       decls::kPencil},
      {"paint.mixerBrush", "Mixer Brush", kNoMenu, kDeclared, has_paintable, mixer_brush,
       std::nullopt, true, decls::kMixer},
      {"paint.colorReplacement", "Color Replacement", kNoMenu, kDeclared, has_paintable,
       color_replacement, std::nullopt, true, decls::kReplace},
      {"brush.presets.list", "List Brush Presets", kNoMenu, kDeclared, always, presets_list,
       std::nullopt, false, decls::kList},
      {"brush.presets.save", "Save Brush Preset", kNoMenu, kDeclared, always, presets_save,
       std::nullopt, true, decls::kSave},
      {"brush.presets.delete", "Delete Brush Preset", kNoMenu, kDeclared, always, presets_delete,
       std::nullopt, true, decls::kNamed},
      {"brush.defineFromSelection", "Define Brush Preset…", kNoMenu, kDeclared,
       has_selection_and_pixels, define_from_selection, std::nullopt, true, decls::kNamed},
      {"brush.get", "Get Brush", kNoMenu, "{}", always, brush_get, std::nullopt, false},
      {"tools.setBrush", "Set Brush", kNoMenu, kDeclared, always, set_brush, std::nullopt, true,
       decls::kSetBrush},
  };
}

}  // namespace corvanthel_engine::brush_cmds
