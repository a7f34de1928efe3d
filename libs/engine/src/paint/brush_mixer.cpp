// The mixer brush and colour replacement: whole strokes from a point list, each one edit of one
// surface, painted by the brush engine's mixing and replacing rules.
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/mixer.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_paint/replace.hpp"
#include "paint/brush_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::brush_cmds {

namespace {

using channel_cmds::ParamTarget;
using corvanthel_geom::Rect;
using corvanthel_paint::dynamics::Stroke;
using corvanthel_paint::mixer::MixerSettings;
using corvanthel_paint::mixer::MixerState;
using corvanthel_raster::Surface;
namespace replace = corvanthel_paint::replace;

constexpr std::string_view kMixerId = "paint.mixerBrush";
constexpr std::string_view kReplaceId = "paint.colorReplacement";

}  // namespace

MixerSettings mixer_settings(const MixerSettings& brush, const json::Value& params) {
  MixerSettings m = brush;
  const auto percent = [&params](const params::Decl& d, float& field) {
    // The parameters are percentages and the fields fractions: "wet" of 40 stores 0.4, and a key
    // that is not given leaves the brush's own value.
    if (auto v = params::given_clamped(params, d)) field = *v / 100.0f;
  };
  percent(decls::kWet, m.wet);
  percent(decls::kLoad, m.load);
  percent(decls::kMix, m.mix);
  percent(decls::kMixerFlow, m.flow);
  if (auto all = params::given_flag(params, decls::kSampleAll)) m.sample_all_layers = *all;
  return m;
}

namespace {

// The document composited under every dab of `stroke`, as RGB floats with alpha over the union
// of the dab boxes on the canvas: what the mixer picks up from when it samples all layers.
// Refused before anything is rendered when the union is beyond the machine's memory.
Result<Surface> sample_source(const Document& doc, const Stroke& stroke) {
  // The context is built just to learn whether the brush has a sampled tip, which needs the wider
  // box below.
  const corvanthel_paint::render::BrushContext context(stroke.brush);
  const bool sampled_tip = context.tip() != nullptr;
  Rect area;
  // Each dab is looked at as it is placed and none is kept: a long stroke holds no list of them.
  corvanthel_paint::dynamics::DabGenerator dabs(stroke.brush, 1.0f);
  // The callback is used for its side effect of growing `area`. Dabs flagged as dual do not widen
  // it.
  dabs.keep_if([&](const corvanthel_paint::dynamics::Dab& dab, bool dual) {
    if (dual) return false;
    const double size = 2.0 * double(dab.radius);
    // Twice the radius leaves room around the dab, and the factor √2 covers the diagonal of a
    // square tip at any rotation. A radius of 10 gives r = 20, or 29 with a sampled tip; at x =
    // 100.5 the first box runs from 79 to 122.
    const double r = std::ceil(sampled_tip ? size * 1.4142135 : size);
    const double fx = std::floor(dab.x), fy = std::floor(dab.y);
    // The points lie within ±1000000 and a brush within 5000 px: the box fits 32 bits.
    const Rect box{std::int32_t(fx - r - 1), std::int32_t(fy - r - 1), std::int32_t(fx + r + 2),
                   std::int32_t(fy + r + 2)};
    area = area.union_(box);
    return false;
  });
  // The points go through the generator's own smoother, so the boxes follow the smoothed path and
  // not the raw points. `none` and `dual` are there because the calls need output lists.
  std::vector<corvanthel_paint::dynamics::StrokePoint> smoothed;
  for (const auto& p : stroke.points) dabs.smoother.push(p, smoothed);
  std::vector<corvanthel_paint::dynamics::Dab> none, dual;
  dabs.walk(smoothed, none, dual);
  dabs.finish(none, dual);
  // `area` may be read from here on, since the callback can still grow it until `finish` returns.
  // Cutting it to the canvas keeps far-off points from inflating the render; a stroke wholly
  // outside gives an empty area and an empty surface, which is no error.
  area = area.intersect(canvas_of(doc));
  // Four floats a pixel, the layout in which the rendered pixels are flattened below. At 48 bytes
  // a pixel in all, an area of 4000 × 3000 is checked as 576,000,000 bytes.
  Surface out(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                            corvanthel_color::SampleType::F32, true});
  if (area.is_empty()) return out;
  // The rendered buffer, its copy as values and the surface: 16 bytes a pixel each.
  if (auto refused = memory::refuse_beyond(double(area.area()) * 48.0, "the sampled layers"))
    return std::unexpected(*refused);
  const corvanthel_compose::Buffer rendered = corvanthel_compose::render_tiled(doc, area, 256);
  std::vector<float> values;
  values.reserve(rendered.pixels.size() * 4);
  for (const auto& p : rendered.pixels) values.insert(values.end(), p.begin(), p.end());
  out.write_region(rendered.rect, values);
  return out;
}

// An absent key gives `fallback`, but a value that cannot be read is refused with the key named in
// the message instead of falling back quietly.
template <typename E>
Result<E> read_option(const json::Value& params, const params::Decl& d, E fallback) {
  const json::Value* v = params::value_of(params, d);
  if (!v) return fallback;
  E out = fallback;
  if (auto read = replace::from_json(*v, json::Source::Tree, out); !read)
    return std::unexpected(bad(kReplaceId, fmt::format("`{}`: {}", d.key, read.error().message)));
  return out;
}

// Runs before the edit opens, so a bad option is refused with the document untouched. The options
// are read in the order mode, sampling, limits, and the first bad one is reported.
Result<replace::ReplaceOptions> replace_options(const Session& session, const json::Value& params,
                                                const BrushSettings& brush) {
  replace::ReplaceOptions o;
  // The brush is already resolved, so this is the stroke's final colour; the swatch is the
  // session's background colour.
  o.paint = brush.color;
  o.swatch = session.tool.background;
  // The default of 30 becomes 0.3.
  o.tolerance = params::read_clamped(params, decls::kTolerance) / 100.0f;
  o.anti_alias = params::read_flag(params, decls::kAntiAlias);
  auto mode = read_option(params, decls::kReplaceMode, replace::ReplaceMode::Color);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto sampling = read_option(params, decls::kSampling, replace::Sampling::Continuous);
  if (!sampling) return std::unexpected(std::move(sampling.error()));
  auto limits = read_option(params, decls::kLimits, replace::Limits::Contiguous);
  if (!limits) return std::unexpected(std::move(limits.error()));
  o.mode = *mode;
  o.sampling = *sampling;
  o.limits = *limits;
  return o;
}

}  // namespace

// Parameters, layer and document are checked before the edit opens. The edit then paints with a
// local reservoir, and the session's reservoir is replaced once the edit has succeeded.
Result<json::Value> mixer_brush(Session& session, const json::Value& params, const RunCtx& run) {
  auto points = parse_points(params, kMixerId);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = resolve_brush(session, params, kMixerId);
  if (!brush) return std::unexpected(std::move(brush.error()));
  // Must be read before `brush` is moved into the stroke below.
  const MixerSettings settings = mixer_settings(brush->mixer, params);
  const bool clean_after = params::read_flag(params, decls::kCleanAfter);
  const bool load_after = params::read_flag(params, decls::kLoadAfter);
  // The reservoir is worked on as a copy: a failed stroke leaves the session's as it was.
  MixerState state = session.mixer ? *session.mixer : MixerState{};
  // The refill comes before painting, with "color" or else the foreground colour. With
  // "loadAfterStroke" false, a reservoir left by an earlier stroke is used on with its remaining
  // load; the first stroke of a session has none and is filled in either case.
  if (load_after || !state.reservoir) {
    state.reservoir = color(params::value_of(params, decls::kColor), session.tool.foreground);
    state.load = 1.0f;
  }
  // The other targets do not belong to a layer, so for them no layer is looked up and `layer`
  // stays empty.
  const bool layer_based =
      run.target.kind == ParamTarget::Kind::Pixels || run.target.kind == ParamTarget::Kind::Mask;
  std::optional<LayerId> layer;
  if (layer_based) {
    auto id = layer_id(session, params);
    if (!id) return std::unexpected(std::move(id.error()));
    layer = *id;
  }
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const Stroke stroke{std::move(*points), std::move(*brush)};
  // Set inside the edit and read after it succeeds; the value the edit's function returns carries
  // nothing.
  Rect changed;
  auto edited = session.edit(run, "Mixer Brush",
                             [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                               // Copied before the document's surfaces are handed out for
                               // painting, so that the mask stays the same for the whole stroke.
                               const std::optional<Surface> mask = doc.selection;
                               // Checked ahead of the sampling, so a stroke that is too long costs
                               // no render. Only the part of a dab inside the canvas counts: 120
                               // dabs of 1,000,000 pixels each just reach the budget.
                               CORVANTHEL_TRY(stroke_budget(stroke.brush, stroke.points,
                                                            canvas_of(doc), kPixelWork, run.id));
                               // Rendered before the target is painted, so the stroke picks up the
                               // document as it stood beforehand and not its own fresh paint.
                               // Without "sampleAllLayers" the stroke gets a null sample.
                               std::optional<Surface> sample;
                               if (settings.sample_all_layers) {
                                 auto source = sample_source(doc, stroke);
                                 if (!source) return std::unexpected(std::move(source.error()));
                                 sample = std::move(*source);
                               }
                               auto target = channel_cmds::target_surface(doc, layer, run.target);
                               if (!target) return std::unexpected(std::move(target.error()));
                               // Also updates `state`, the local copy, as the paint is used and
                               // picked up.
                               changed = corvanthel_paint::mixer::apply_mixer_stroke(
                                   *target->surface, sample ? &*sample : nullptr, stroke, settings,
                                   state, mask ? &*mask : nullptr, target->transparency_locked,
                                   canvas_of(doc));
                               return json::Value{};
                             });
  if (!edited) return std::unexpected(std::move(edited.error()));
  // Cleaning drops the picked-up paint alone; the reservoir and its load carry over to the next
  // stroke.
  if (clean_after) state.pickup.reset();
  // The session holds a pointer to a const state, so a new object takes its place and a holder of
  // the old pointer still sees the old state.
  session.mixer = std::make_shared<const MixerState>(std::move(state));
  return damage_json(session, changed);
}

// Follows the same order as the mixer brush, with all parameters checked before the edit, but
// carries no state from one stroke to the next.
Result<json::Value> color_replacement(Session& session, const json::Value& params,
                                      const RunCtx& run) {
  auto points = parse_points(params, kReplaceId);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = resolve_brush(session, params, kReplaceId);
  if (!brush) return std::unexpected(std::move(brush.error()));
  // Needs the brush's colour, so it has to come before the brush is moved into the stroke.
  auto options = replace_options(session, params, *brush);
  if (!options) return std::unexpected(std::move(options.error()));
  auto layer = layer_id(session, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const Stroke stroke{std::move(*points), std::move(*brush)};
  // Colour replacement works on a layer's pixels whatever the target says.
  RunCtx pixels = run;
  // This copy goes to `paint_surface` alone; the edit itself still runs under the caller's `run`.
  pixels.target = ParamTarget{};
  Rect changed;
  auto edited = session.edit(run, "Color Replacement",
                             [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                               const std::optional<Surface> mask = doc.selection;
                               CORVANTHEL_TRY(stroke_budget(stroke.brush, stroke.points,
                                                            canvas_of(doc), kPixelWork, run.id));
                               // A layer without a path counts as unlocked here. The lock is
                               // passed on to the replacement instead of refusing the stroke.
                               const auto path = doc.path_of(*layer);
                               const bool locked = path && doc.locks_at(*path).transparency;
                               auto surface = commands::paint_surface(doc, *layer, pixels);
                               if (!surface) return std::unexpected(std::move(surface.error()));
                               changed = replace::apply_color_replacement(
                                   **surface, stroke, *options, mask ? &*mask : nullptr, locked,
                                   canvas_of(doc));
                               return json::Value{};
                             });
  if (!edited) return std::unexpected(std::move(edited.error()));
  // The damage hint is stored after the edit has succeeded, so a refused stroke leaves the earlier
  // hint in place.
  return damage_json(session, changed);
}

}  // namespace corvanthel_engine::brush_cmds
