// The brushes that paint a whole source region through the stroke's coverage: the clone stamp
// (pixels from a mapped source place), the healing brush (the same source blended into the
// destination's colour and light) and the history brush (pixels of an earlier state).
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/finite.hpp"
#include "corvanthel_paint/render.hpp"
#include "paint/retouch_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::retouch_cmds {

namespace {

using corvanthel_raster::Surface;
namespace retouch = corvanthel_paint::retouch;

// The samples a clone or heal reads over `rect`: the target's own, or the composite chosen.
Region sampled(const Document& reading, std::optional<LayerId> layer, const Surface& target,
               SampleLayer sampling, const Rect& rect) {
  if (sampling == SampleLayer::Current)
    return {target.read_region(rect), rect, target.format().samples_per_pixel()};
  return composite_region(reading, layer, sampling, rect, target.format());
}

// Bytes per pixel of a clone stroke's coverage rectangle: the coverage, the sampled source, the
// target read and blended, and a composite where the stroke samples one.
double clone_bytes(std::size_t spp, SampleLayer sampling, double extra) {
  const double values = double(spp) * sizeof(float);
  return sizeof(float) + 3.0 * values + extra +
         (sampling == SampleLayer::Current ? 0.0 : 4.0 * sizeof(float) + values);
}

// The selection of `doc`, or none.
const Surface* selection_of(const Document& doc) {
  return doc.selection ? &*doc.selection : nullptr;
}

// The offset of a mapping's source from its anchor, rounded half away from zero.
std::pair<std::int32_t, std::int32_t> rounded_offset(const CloneMapping& m) {
  return {pixel_edge(std::round(m.source[0] - m.anchor[0])),
          pixel_edge(std::round(m.source[1] - m.anchor[1]))};
}

// A mapping without scale, rotation or flip: its source is the destination moved by the rounded
// offset.
bool is_translation(const CloneMapping& mapping) {
  const auto& m = mapping.m;
  return std::abs(m[0] - 1.0) < 1e-12 && std::abs(m[1]) < 1e-12 && std::abs(m[2]) < 1e-12 &&
         std::abs(m[3] - 1.0) < 1e-12;
}

// "aligned" when it is a boolean, else true.
bool aligned_param(const json::Value& params) { return params::read_flag(params, decls::kAligned); }

// The clone stamp's and healing brush's readers, in their order.
struct CloneArgs {
  ParsedBrush brush;
  SampleLayer sampling = SampleLayer::Current;
  BlendMode mode = BlendMode::Normal;
  bool aligned = true;
  CloneMapping mapping;
};

Result<CloneArgs> clone_args(Session& session, const json::Value& params, const RunCtx& run) {
  CloneArgs a;
  CORVANTHEL_TRY_ASSIGN(a.brush, parse_brush(session, params, run));
  CORVANTHEL_TRY_ASSIGN(a.sampling, sample_layers(params, run.id));
  CORVANTHEL_TRY_ASSIGN(a.mode, blend_param(params, run.id));
  a.aligned = aligned_param(params);
  const auto& first = a.brush.stroke.points.front();
  CORVANTHEL_TRY_ASSIGN(a.mapping,
                        presets::clone_source::mapping(session, params, run.id, first.x, first.y));
  return a;
}

// One clone or healing stroke: `paint` gets the target surface, its transparency lock, the
// stroke's coverage and the reading copy, and answers the damage. The coverage is drawn only on
// the canvas, and with `selected` only inside the rectangle the selection lets the stroke
// change. Past `max_values` pixels of the stroke's rectangle its coverage values are left empty
// (`stroke_coverage`), for `paint` to refuse.
template <typename Paint>
Result<json::Value> clone_stroke(Session& session, const json::Value& params, const RunCtx& run,
                                 const CloneArgs& args, std::string_view label, double extra_bytes,
                                 bool selected, std::uint64_t max_values, const Paint& paint) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const Document reading = *state->doc;
  Rect damage;
  auto edited =
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto target = channel_cmds::target_surface(doc, args.brush.layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        const std::size_t spp = target->surface->format().samples_per_pixel();
        CORVANTHEL_TRY(
            stroke_fits(args.brush.stroke, 2, clone_bytes(spp, args.sampling, extra_bytes)));
        const Rect clip = selected ? changing_area(reading) : brush_cmds::canvas_of(reading);
        CORVANTHEL_TRY(brush_cmds::stroke_budget(args.brush.stroke.brush, args.brush.stroke.points,
                                                 clip, brush_cmds::kCoverageWork, run.id));
        const retouch::StrokeCoverage coverage =
            retouch::stroke_coverage(args.brush.stroke, clip, max_values);
        CORVANTHEL_TRY_ASSIGN(
            damage, paint(*target->surface, target->transparency_locked, coverage, reading));
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  const auto [dx, dy] = rounded_offset(args.mapping);
  return clone_result(session, damage, dx, dy, args.aligned, params, args.brush.stroke.points);
}

// One rounded offset of a translation in 64 bits: beyond 2^40 every destination pixel's source
// lies outside the 32-bit plane either way, so larger offsets (and infinities) stop there.
std::int64_t wide_offset(double source, double anchor) {
  constexpr double kFar = 1099511627776.0;  // 2^40
  const double d = std::round(source - anchor);
  if (std::isnan(d)) return 0;
  return std::int64_t(std::clamp(d, -kFar, kFar));
}

// The source of a pure translation: pixel (x, y) of `dest` holds the source pixel (x + ox,
// y + oy), computed in 64 bits. Where that lies outside the 32-bit plane no layer has pixels:
// the current layer reads its default pixel there, a composite what the plane's far corner
// shows (where no layer holds pixels either).
Region translated_sample(const Document& reading, std::optional<LayerId> layer,
                         const Surface& target, SampleLayer sampling, const Rect& dest,
                         const CloneMapping& mapping) {
  const std::int64_t ox = wide_offset(mapping.source[0], mapping.anchor[0]);
  const std::int64_t oy = wide_offset(mapping.source[1], mapping.anchor[1]);
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  const std::int64_t sx0 = dest.x0 + ox, sx1 = dest.x1 + ox;
  const std::int64_t sy0 = dest.y0 + oy, sy1 = dest.y1 + oy;
  if (sx0 >= lo && sx1 <= hi && sy0 >= lo && sy1 <= hi) {
    Region moved =
        sampled(reading, layer, target, sampling,
                Rect{std::int32_t(sx0), std::int32_t(sy0), std::int32_t(sx1), std::int32_t(sy1)});
    moved.rect = dest;
    return moved;
  }
  const std::size_t spp = target.format().samples_per_pixel();
  std::vector<float> far = target.default_pixel();
  if (sampling != SampleLayer::Current) {
    const auto corner = std::int32_t(hi - 1);
    far =
        composite_region(reading, layer, sampling,
                         Rect{corner, corner, std::int32_t(hi), std::int32_t(hi)}, target.format())
            .data;
  }
  const std::size_t w = std::size_t(dest.width()), h = std::size_t(dest.height());
  Region out{std::vector<float>(w * h * spp), dest, spp};
  for (std::size_t i = 0; i < w * h; ++i) std::copy_n(far.begin(), spp, &out.data[i * spp]);
  // The part of the source inside the plane, read and put in its place.
  const std::int64_t ix0 = std::max(sx0, lo), ix1 = std::min(sx1, hi);
  const std::int64_t iy0 = std::max(sy0, lo), iy1 = std::min(sy1, hi);
  if (ix0 >= ix1 || iy0 >= iy1) return out;
  const Region inside =
      sampled(reading, layer, target, sampling,
              Rect{std::int32_t(ix0), std::int32_t(iy0), std::int32_t(ix1), std::int32_t(iy1)});
  const std::size_t iw = std::size_t(ix1 - ix0);
  for (std::int64_t y = iy0; y < iy1; ++y)
    std::copy_n(&inside.data[std::size_t(y - iy0) * iw * spp], iw * spp,
                out.pixel(std::int32_t(ix0 - ox), std::int32_t(y - oy)));
  return out;
}

}  // namespace

Result<Region> clone_sample(const Document& reading, std::optional<LayerId> layer,
                            const Surface& target, SampleLayer sampling, const Rect& dest,
                            const CloneMapping& mapping) {
  const std::size_t spp = target.format().samples_per_pixel();
  if (dest.is_empty()) return Region{{}, dest, spp};
  if (is_translation(mapping))
    return translated_sample(reading, layer, target, sampling, dest, mapping);
  const auto& m = mapping.m;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& [px, py] :
       {std::pair{dest.x0, dest.y0}, {dest.x1, dest.y0}, {dest.x0, dest.y1}, {dest.x1, dest.y1}}) {
    const double dx = double(px) - mapping.anchor[0], dy = double(py) - mapping.anchor[1];
    const double sx = mapping.source[0] + m[0] * dx + m[1] * dy;
    const double sy = mapping.source[1] + m[2] * dx + m[3] * dy;
    x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
  }
  const Rect source{pixel_edge(std::floor(x0) - 2), pixel_edge(std::floor(y0) - 2),
                    pixel_edge(std::ceil(x1) + 2), pixel_edge(std::ceil(y1) + 2)};
  // A strong reduction reads a source far larger than the stroke.
  CORVANTHEL_TRY(memory::fits(source, 2.0 * double(spp) * sizeof(float) + 16.0,
                              "sampling the clone source", "of"));
  const Region read = sampled(reading, layer, target, sampling, source);
  return presets::clone_source::resample(read, dest, mapping, target.format().alpha,
                                         corvanthel_color::channels(target.format().mode));
}

json::Value clone_result(Session& session, const Rect& damage, std::int32_t dx, std::int32_t dy,
                         bool aligned, const json::Value& params,
                         std::span<const corvanthel_paint::dynamics::StrokePoint> points) {
  json::Value out = brush_cmds::damage_json(session, damage);
  json::Object& o = out.as_object();
  o.insert_or_assign("offset", json::Array{dx, dy});
  o.insert_or_assign("aligned", aligned);
  json::Value next;
  if (!aligned) {
    double x = points.front().x + dx, y = points.front().y + dy;
    if (const auto source = params::read_pair(params, decls::kSource)) {
      x = (*source)[0];
      y = (*source)[1];
    }
    const auto coordinate = [](double v) {
      return std::isfinite(v) ? json::Value(v) : json::Value();
    };
    next = json::Array{coordinate(x), coordinate(y)};
  }
  o.insert_or_assign("nextSource", std::move(next));
  return out;
}

void clamp_samples(const PixelFormat& format, std::span<float> values) {
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t alpha = corvanthel_color::channels(format.mode);
  const std::size_t whole = spp == 0 ? 0 : values.size() / spp * spp;
  const bool integer = format.sample != corvanthel_color::SampleType::F32;
  for (std::size_t i = 0; i < whole; ++i) {
    float& v = values[i];
    if (integer || (format.alpha && i % spp == alpha))
      v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    else if (std::isnan(v) || v < 0.0f)
      v = 0.0f;
  }
}

Region heal_region(const PixelFormat& format, const Region& fill, Region base,
                   std::span<const std::uint8_t> mask) {
  const Rect r = base.rect;
  const std::size_t w = std::size_t(r.width());
  Rect box;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      const auto x = std::int32_t(r.x0 + std::int64_t(i % w)),
                 y = std::int32_t(r.y0 + std::int64_t(i / w));
      box = box.union_(
          Rect{x, y, corvanthel_geom::saturating_add(x, 1), corvanthel_geom::saturating_add(y, 1)});
    }
  if (box.is_empty()) return base;
  box = grown(box, 1).intersect(r);
  if (box.is_empty()) return base;
  const std::size_t bw = std::size_t(box.width()), bh = std::size_t(box.height());
  std::vector<std::uint8_t> m(bw * bh);
  for (std::size_t y = 0; y < bh; ++y)
    std::copy_n(&mask[(std::size_t(box.y0 - r.y0) + y) * w + std::size_t(box.x0 - r.x0)], bw,
                &m[y * bw]);
  // The box is solved in place inside the base's buffer: its fixed pixels are the base's own
  // values, and only its masked pixels are rewritten.
  const std::size_t ch = base.channels;
  const std::size_t first = base.pixel(box.x0, box.y0) - base.data.data();
  const std::span<float> window = std::span(base.data).subspan(first);
  corvanthel_algo::poisson::seamless_clone_into(bw, bh, ch, w, std::span(fill.data).subspan(first),
                                                window, m, window);
  for (std::size_t y = 0; y < bh; ++y) clamp_samples(format, window.subspan(y * w * ch, bw * ch));
  return base;
}

Result<json::Value> clone_stamp(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const CloneArgs args, clone_args(session, params, run));
  return clone_stroke(
      session, params, run, args, "Clone Stamp", 0.0, true,
      std::numeric_limits<std::uint64_t>::max(),
      [&](Surface& surface, bool locked, const retouch::StrokeCoverage& stroke,
          const Document& reading) -> Result<Rect> {
        const Rect& c = stroke.rect;
        const std::vector<float>& coverage = stroke.values;
        if (c.is_empty()) return stroke.bounds;
        if (args.sampling == SampleLayer::Current && is_translation(args.mapping) &&
            !c.is_empty()) {
          // Every pixel is copied on its own, so a moved copy of the layer is cloned a band of
          // rows at a time, read from the layer as it was before the stroke (a copy sharing its
          // tiles).
          const Surface before = surface;
          const auto w = std::size_t(c.width());
          for (std::int32_t y0 = c.y0; y0 < c.y1;) {
            const auto y1 = std::int32_t(std::min<std::int64_t>(std::int64_t(y0) + 64, c.y1));
            const Rect band{c.x0, y0, c.x1, y1};
            CORVANTHEL_TRY_ASSIGN(
                const Region source,
                clone_sample(reading, args.brush.layer, before, args.sampling, band, args.mapping));
            const auto rows = std::size_t(y1 - y0);
            retouch::apply_coverage(
                surface, band, std::span(coverage).subspan(std::size_t(y0 - c.y0) * w, rows * w),
                selection_of(reading), locked, source, args.mode, args.brush.stroke.brush.opacity);
            y0 = y1;
          }
          return stroke.bounds;
        }
        CORVANTHEL_TRY_ASSIGN(const Region source, clone_sample(reading, args.brush.layer, surface,
                                                                args.sampling, c, args.mapping));
        retouch::apply_coverage(surface, c, coverage, selection_of(reading), locked, source,
                                args.mode, args.brush.stroke.brush.opacity);
        return stroke.bounds;
      });
}

namespace {

// The healing of a stroke whose source is the current layer moved, over its coverage's pixels
// alone: the solve holds the covered pixels and a band about them, and the source and
// destination are read a band of rows at a time, so that the work follows the stroke's pixels,
// not its box. Each pixel takes the same values as the solve over the whole box gives it.
Result<Rect> heal_sparse(Surface& surface, bool locked, const retouch::StrokeCoverage& stroke,
                         const Document& reading, const CloneArgs& args, const Rect& clip) {
  const Rect k = grown(stroke.rect, 2);
  if (k.is_empty()) return grown(stroke.bounds, 2);
  CORVANTHEL_TRY(box_fits(k, kMaxSparseHealPixels, kSparseHealBoxBytes, "healing"));
  const retouch::SparseCoverage cov = retouch::sparse_stroke_coverage(args.brush.stroke, clip);
  if (cov.runs.empty()) return grown(stroke.bounds, 2);
  // The solve covers the covered pixels' bounds and a ring of one pixel, inside the box.
  Rect window{cov.runs.front()[1], cov.runs.front()[0], cov.runs.front()[2],
              cov.runs.back()[0] + 1};
  for (const auto& r : cov.runs)
    window.x0 = std::min(window.x0, r[1]), window.x1 = std::max(window.x1, r[2]);
  window = grown(window, 1).intersect(k);
  std::vector<corvanthel_algo::poisson::FreeRun> free;
  free.reserve(cov.runs.size());
  for (const auto& r : cov.runs)
    free.push_back({std::uint32_t(r[0] - window.y0), std::uint32_t(r[1] - window.x0),
                    std::uint32_t(r[2] - window.x0)});
  const PixelFormat format = surface.format();
  const std::size_t spp = format.samples_per_pixel();
  const bool floats = format.sample == corvanthel_color::SampleType::F32;
  const std::size_t ww = std::size_t(window.width());
  // The source at the covered pixels, in their order, kept from the rows read for the solve.
  std::vector<float> fill(cov.values.size() * spp);
  std::size_t next_run = 0, next_pixel = 0;
  Region source, dest;
  std::optional<EngineError> failed;
  const auto difference = [&](std::size_t row, std::span<float> out) {
    const std::int32_t y = window.y0 + std::int32_t(row);
    if (source.rect.is_empty() || y >= source.rect.y1) {
      const Rect band{window.x0, y, window.x1,
                      std::int32_t(std::min<std::int64_t>(std::int64_t(y) + 64, window.y1))};
      auto read =
          clone_sample(reading, args.brush.layer, surface, args.sampling, band, args.mapping);
      if (!read) {
        if (!failed) failed = std::move(read.error());
        source = Region{std::vector<float>(std::size_t(band.area()) * spp, 0.0f), band, spp};
      } else {
        source = std::move(*read);
      }
      dest = sampled(reading, args.brush.layer, surface, args.sampling, band);
      if (floats) {
        corvanthel_paint::zero_non_finite(source.data.data(), source.data.size());
        corvanthel_paint::zero_non_finite(dest.data.data(), dest.data.size());
      }
    }
    const float* s = source.pixel(window.x0, y);
    const float* d = dest.pixel(window.x0, y);
    for (std::size_t i = 0; i < ww * spp; ++i) out[i] = d[i] - s[i];
    for (; next_run < cov.runs.size() && cov.runs[next_run][0] == y; ++next_run)
      for (std::int32_t x = cov.runs[next_run][1]; x < cov.runs[next_run][2]; ++x, ++next_pixel)
        std::copy_n(source.pixel(x, y), spp, &fill[next_pixel * spp]);
  };
  const std::vector<float> correction = corvanthel_algo::poisson::seamless_correction(
      ww, std::size_t(window.height()), spp, free, difference);
  if (failed) return std::unexpected(std::move(*failed));
  source = Region{};
  dest = Region{};
  for (std::size_t i = 0; i < fill.size(); ++i) fill[i] = fill[i] + correction[i];
  for (std::size_t p = 0; p < cov.values.size(); ++p)
    clamp_samples(format, std::span(fill).subspan(p * spp, spp));
  // Painted a band of rows at a time, as the whole box would be (every pixel on its own).
  const std::size_t kw = std::size_t(k.width());
  std::size_t run = 0, pixel = 0;
  for (std::int32_t y0 = k.y0; y0 < k.y1;) {
    const auto y1 = std::int32_t(std::min<std::int64_t>(std::int64_t(y0) + 64, k.y1));
    const Rect band{k.x0, y0, k.x1, y1};
    std::vector<float> cover(kw * std::size_t(y1 - y0), 0.0f);
    Region healed{std::vector<float>(cover.size() * spp, 0.0f), band, spp};
    bool any = false;
    for (; run < cov.runs.size() && cov.runs[run][0] < y1; ++run) {
      const auto& r = cov.runs[run];
      for (std::int32_t x = r[1]; x < r[2]; ++x, ++pixel) {
        cover[std::size_t(r[0] - y0) * kw + std::size_t(x - k.x0)] = cov.values[pixel];
        std::copy_n(&fill[pixel * spp], spp, healed.pixel(x, r[0]));
        any = true;
      }
    }
    if (any)
      retouch::apply_coverage(surface, band, cover, selection_of(reading), locked, healed,
                              args.mode, args.brush.stroke.brush.opacity);
    y0 = y1;
  }
  return grown(stroke.bounds, 2);
}

}  // namespace

Result<json::Value> healing_brush(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const CloneArgs args, clone_args(session, params, run));
  if (args.sampling == SampleLayer::Current && is_translation(args.mapping)) {
    constexpr double kSparseExtra = 0.0;
    return clone_stroke(session, params, run, args, "Healing Brush", kSparseExtra, false, 0,
                        [&](Surface& surface, bool locked, const retouch::StrokeCoverage& stroke,
                            const Document& reading) -> Result<Rect> {
                          return heal_sparse(surface, locked, stroke, reading, args,
                                             brush_cmds::canvas_of(reading));
                        });
  }
  // The healing adds its coverage and mask over K, the destination, the healed copy and the
  // solver's planes.
  constexpr double kHealExtra = 4.0 + 1.0 + 2.0 * 4.0 * sizeof(float);
  return clone_stroke(
      session, params, run, args, "Healing Brush", kHealExtra, false, kMaxHealPixels,
      [&](Surface& surface, bool locked, const retouch::StrokeCoverage& stroke,
          const Document& reading) -> Result<Rect> {
        // Healed over the stroke's part on the canvas with its ring of two pixels, also where a
        // selection keeps the result from part of it: the solve inside depends on every pixel
        // of the ring. Nothing past the canvas shows, and nothing there is painted.
        const Rect& c = stroke.rect;
        const std::vector<float>& coverage = stroke.values;
        const Rect k = grown(c, 2);
        if (k.is_empty()) return grown(stroke.bounds, 2);
        // The box is solved whole: a stroke whose box is past what a person paints is refused
        // before anything changes.
        CORVANTHEL_TRY(
            box_fits(k, kMaxHealPixels,
                     clone_bytes(surface.format().samples_per_pixel(), args.sampling, kHealExtra),
                     "healing"));
        const std::size_t kw = std::size_t(k.width()), kh = std::size_t(k.height());
        std::vector<float> cover(kw * kh, 0.0f);
        std::vector<std::uint8_t> mask(kw * kh, 0);
        const std::size_t cw = std::size_t(c.width());
        for (std::size_t y = 0; y < std::size_t(c.height()); ++y)
          for (std::size_t x = 0; x < cw; ++x) {
            const float v = coverage[y * cw + x];
            cover[(y + 2) * kw + x + 2] = v;
            mask[(y + 2) * kw + x + 2] = v > 0.0f;
          }
        CORVANTHEL_TRY_ASSIGN(Region source, clone_sample(reading, args.brush.layer, surface,
                                                          args.sampling, k, args.mapping));
        Region dest = sampled(reading, args.brush.layer, surface, args.sampling, k);
        // The solve reaches every pixel of the box from each one: a float sample that is not
        // finite counts as 0 in it, of the source and of the destination (the pixels outside
        // the coverage keep theirs).
        if (surface.format().sample == corvanthel_color::SampleType::F32) {
          corvanthel_paint::zero_non_finite(source.data.data(), source.data.size());
          corvanthel_paint::zero_non_finite(dest.data.data(), dest.data.size());
        }
        const Region healed = heal_region(surface.format(), source, std::move(dest), mask);
        retouch::apply_coverage(surface, k, cover, selection_of(reading), locked, healed, args.mode,
                                args.brush.stroke.brush.opacity);
        return grown(stroke.bounds, 2);
      });
}

Result<json::Value> history_brush(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  CORVANTHEL_TRY_ASSIGN(const BlendMode mode, blend_param(params, run.id));
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const std::size_t held = state->history.past().size();
  std::optional<std::uint64_t> index;
  if (const json::Value* v = params::value_of(params, decls::kState)) {
    if (v->kind() == json::Kind::UInt) index = v->as_uint();
    if (v->kind() == json::Kind::Int && v->as_int() >= 0) index = std::uint64_t(v->as_int());
  }
  if (index && *index > held)
    return std::unexpected(bad(run.id, fmt::format("no history state {} (0..={})", *index, held)));
  const std::size_t chosen = index ? std::size_t(*index) : 0;
  Document source_doc = chosen < held ? *state->history.state(chosen) : *state->doc;
  auto source_target = channel_cmds::target_surface(source_doc, brush.layer, run.target);
  if (!source_target)
    return std::unexpected(EngineError::failed(
        "the target did not exist (as pixels, a mask or a channel) in that history state"));
  Surface source = *source_target->surface;
  const Document reading = *state->doc;
  Rect damage;
  auto edited = session.edit(
      run, "History Brush", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto target = channel_cmds::target_surface(doc, brush.layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        Surface& surface = *target->surface;
        const std::size_t spp = surface.format().samples_per_pixel();
        CORVANTHEL_TRY(stroke_fits(brush.stroke, 0, clone_bytes(spp, SampleLayer::Current, 0.0)));
        if (source.format() != surface.format()) source = source.convert(surface.format());
        // Drawn only on the canvas, where the selection lets the stroke change pixels.
        CORVANTHEL_TRY(brush_cmds::stroke_budget(brush.stroke.brush, brush.stroke.points,
                                                 changing_area(reading), brush_cmds::kCoverageWork,
                                                 run.id));
        const retouch::StrokeCoverage coverage =
            retouch::stroke_coverage(brush.stroke, changing_area(reading));
        const Rect& c = coverage.rect;
        const Region pixels{source.read_region(c), c, spp};
        retouch::apply_coverage(surface, c, coverage.values, selection_of(reading),
                                target->transparency_locked, pixels, mode,
                                brush.stroke.brush.opacity);
        damage = coverage.bounds;
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return brush_cmds::damage_json(session, damage);
}

}  // namespace corvanthel_engine::retouch_cmds
