// The spot healing brush: the pixels under the stroke replaced by content made from their
// surroundings (patch-based completion, texture synthesis or the best-matching nearby patch),
// healed into the neighbourhood and laid down through the stroke's coverage.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/inpaint.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/retouch_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::retouch_cmds {

namespace {

namespace inpaint = corvanthel_algo::inpaint;
namespace retouch = corvanthel_paint::retouch;
using channel_cmds::ParamTarget;
using corvanthel_raster::Surface;

enum class SpotType : std::uint8_t { ContentAware, CreateTexture, ProximityMatch };

// A product bounded to lo..hi, the lower bound tested first, truncated to a whole number.
std::size_t bounded(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return std::size_t(v);
}

// The patch radius of the proximity match: an eighth of the brush, 3 to 16 pixels.
std::size_t proximity_radius(float size) { return bounded(size * 0.125f, 3.0f, 16.0f); }

// The margin that lets a proximity match find a patch at all: a displaced box that clears the
// hole (the coverage rectangle `c` dilated by 2) with its ring of `radius` must lie inside the
// working region, so along `c`'s shorter side the region reaches the hole's extent, the ring on
// both boxes and a further band of `margin` for the search to choose from; the band is widened
// when needed so that it holds at least one step of the search's coarse grid.
std::int32_t proximity_margin(const Rect& c, std::size_t radius, std::int32_t margin) {
  const std::int64_t shorter = std::min<std::int64_t>(c.width(), c.height());
  const std::int64_t clear = shorter + 6 + 2 * std::int64_t(radius);
  const std::int64_t band = std::max<std::int64_t>(margin, (clear + 22) / 23);
  return std::int32_t(std::min<std::int64_t>(clear + band, INT32_MAX));
}

// The hole `h2` over the working region's samples filled with the displaced copy that best
// matches its ring, searched up to `search` pixels; none when no displaced box fits.
std::optional<std::vector<float>> proximity_fill(std::size_t w, std::size_t h, std::size_t ch,
                                                 const std::vector<float>& samples,
                                                 const std::vector<std::uint8_t>& h2,
                                                 std::size_t radius, std::int32_t search) {
  const auto offset = inpaint::best_offset(w, h, ch, samples, h2, radius, search);
  if (!offset) return std::nullopt;
  // Read from the buffer being filled, in row-major order, as a chain of copies.
  std::vector<float> f = samples;
  const auto [dx, dy] = *offset;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      if (!h2[y * w + x]) continue;
      const auto sx = std::ptrdiff_t(x) + dx, sy = std::ptrdiff_t(y) + dy;
      if (sx < 0 || sy < 0 || sx >= std::ptrdiff_t(w) || sy >= std::ptrdiff_t(h)) continue;
      std::copy_n(&f[(std::size_t(sy) * w + std::size_t(sx)) * ch], ch, &f[(y * w + x) * ch]);
    }
  return f;
}

// The fill of the hole `h2` over the working region's samples by content-aware completion or
// texture synthesis.
std::vector<float> spot_fill(SpotType type, std::size_t w, std::size_t h, std::size_t ch,
                             const std::vector<float>& samples, const std::vector<std::uint8_t>& h2,
                             float size) {
  if (type == SpotType::CreateTexture)
    return inpaint::synthesize(w, h, ch, samples, h2, bounded(size * 0.25f, 6.0f, 32.0f), 24301);
  const inpaint::CompletionParams params{3, 8, 2, 2, 96, 1};
  auto completed = inpaint::complete_with(w, h, ch, samples, h2, params, {});
  if (completed && *completed) return std::move(**completed);
  return corvanthel_algo::poisson::membrane_fill(w, h, ch, samples, h2);
}

// The working region of one spot: its samples, the stroke's coverage over it and the holes.
struct SpotArea {
  Rect r;
  std::size_t w = 0, h = 0;
  Region samples;
  std::vector<float> cover;
  std::vector<std::uint8_t> h0;
  bool any = false;
};

}  // namespace

std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height,
                                 std::span<const std::uint8_t> flags, std::size_t radius) {
  std::vector<std::uint8_t> out(width * height, 0);
  if (width == 0 || height == 0) return out;
  std::vector<std::uint8_t> row(width * height, 0);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (flags[y * width + x])
        std::fill(&row[y * width + (x > radius ? x - radius : 0)],
                  &row[y * width] + std::min(x + radius + 1, width), std::uint8_t{1});
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (row[y * width + x])
        for (std::size_t v = y > radius ? y - radius : 0; v < std::min(y + radius + 1, height); ++v)
          out[v * width + x] = 1;
  return out;
}

Result<json::Value> spot_healing(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(ParsedBrush brush, parse_brush(session, params, run));
  const auto type = params::read_choice(params, decls::kSpotType);
  if (!type)
    return std::unexpected(
        bad(run.id, fmt::format("unknown type `{}` (contentAware|createTexture|proximityMatch)",
                                *params::read_text(params, decls::kSpotType))));
  const bool all =
      params::read_flag(params, decls::kSampleAll) && run.target.kind == ParamTarget::Kind::Pixels;
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const Document reading = *state->doc;
  const float size = brush.stroke.brush.size;
  const std::int32_t margin =
      std::int32_t(std::ceil(std::isnan(size) ? 8.0f : std::max(size, 8.0f))) + 8;
  Rect damage;
  auto edited = session.edit(
      run, "Spot Healing Brush",
      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto target = channel_cmds::target_surface(doc, brush.layer, run.target);
        if (!target) return std::unexpected(std::move(target.error()));
        Surface& surface = *target->surface;
        const PixelFormat format = surface.format();
        const std::size_t ch = format.samples_per_pixel();
        // The coverage of the stroke is the one buffer not bounded by the canvas.
        CORVANTHEL_TRY(stroke_fits(brush.stroke, 0, sizeof(float)));
        const Rect canvas = Rect::from_size(0, 0, reading.size.width, reading.size.height);
        // The fill works within the canvas: the coverage is drawn there alone.
        CORVANTHEL_TRY(brush_cmds::stroke_budget(brush.stroke.brush, brush.stroke.points, canvas,
                                                 brush_cmds::kCoverageWork, run.id));
        const retouch::StrokeCoverage stroke =
            retouch::stroke_coverage(brush.stroke, canvas, kMaxHealPixels);
        const Rect c = stroke.bounds;
        const Rect cr = stroke.rect;
        // The region is filled and healed whole: a stroke whose region is past what a person
        // paints is refused before anything changes (its coverage values are then not drawn).
        // The fill holds the samples, the fill and the healed copy with the completion's own
        // planes of each, the coverage and three hole masks.
        const double spot_bytes = 6.0 * double(ch) * sizeof(float) + sizeof(float) + 3.0;
        if (!c.is_empty())
          CORVANTHEL_TRY(
              box_fits(grown(c, margin).intersect(canvas), kMaxHealPixels, spot_bytes, "healing"));
        const std::vector<float>& coverage = stroke.values;
        // The samples, coverage and hole over `c` grown by `by` within the canvas.
        const auto area = [&](std::int32_t by) {
          SpotArea s;
          s.r = c.is_empty() ? c : grown(c, by).intersect(canvas);
          if (s.r.is_empty()) return s;
          s.w = std::size_t(s.r.width());
          s.h = std::size_t(s.r.height());
          s.samples = all ? composite_region(reading, std::nullopt, SampleLayer::All, s.r, format)
                          : Region{surface.read_region(s.r), s.r, ch};
          s.cover.assign(s.w * s.h, 0.0f);
          s.h0.assign(s.w * s.h, 0);
          const Rect a = cr.intersect(s.r);
          const std::size_t cw = std::size_t(cr.width());
          for (std::int32_t y = a.y0; y < a.y1; ++y)
            for (std::int32_t x = a.x0; x < a.x1; ++x) {
              const float v = coverage[std::size_t(y - cr.y0) * cw + std::size_t(x - cr.x0)];
              const std::size_t i = std::size_t(y - s.r.y0) * s.w + std::size_t(x - s.r.x0);
              s.cover[i] = v;
              s.h0[i] = v > 0.0f;
              s.any = s.any || v > 0.0f;
            }
          return s;
        };
        // A proximity match searches a region wide enough to hold a patch beside the hole; when
        // none fits it fills as content-aware over the usual region.
        std::optional<SpotArea> spot;
        std::optional<std::vector<float>> filled;
        if (SpotType(*type) == SpotType::ProximityMatch && !c.is_empty()) {
          const std::size_t radius = proximity_radius(size);
          const std::int32_t wide = proximity_margin(c, radius, margin);
          CORVANTHEL_TRY(box_fits(grown(c, wide).intersect(canvas), kMaxProximityPixels,
                                  3.0 * double(ch) * sizeof(float) + sizeof(float) + 3.0,
                                  "searching for a matching patch"));
          // The wider region holds the samples, the fill, the healed copy, the coverage and
          // three hole masks.
          CORVANTHEL_TRY(memory::fits(grown(c, wide).intersect(canvas),
                                      3.0 * double(ch) * sizeof(float) + sizeof(float) + 3.0,
                                      "retouching", "over"));
          spot = area(wide);
          if (spot->r.is_empty() || !spot->any) return json::Value{};
          const auto h2 = dilate(spot->w, spot->h, spot->h0, 2);
          filled = proximity_fill(spot->w, spot->h, ch, spot->samples.data, h2, radius, wide);
          if (!filled) spot.reset();
        }
        if (!spot) {
          spot = area(margin);
          if (spot->r.is_empty() || !spot->any) return json::Value{};
          const auto h2 = dilate(spot->w, spot->h, spot->h0, 2);
          const SpotType fill_type = SpotType(*type) == SpotType::CreateTexture
                                         ? SpotType::CreateTexture
                                         : SpotType::ContentAware;
          filled = spot_fill(fill_type, spot->w, spot->h, ch, spot->samples.data, h2, size);
        }
        const Rect r = spot->r;
        const std::size_t w = spot->w;
        const std::vector<float>& cover = spot->cover;
        const Rect a = c.intersect(r);
        const auto h1 = dilate(w, spot->h, spot->h0, 1);
        const Region fill{std::move(*filled), r, ch};
        const Region healed = heal_region(format, fill, std::move(spot->samples), h1);
        std::vector<float> painted;
        painted.reserve(std::size_t(a.width()) * std::size_t(a.height()));
        for (std::int32_t y = a.y0; y < a.y1; ++y)
          for (std::int32_t x = a.x0; x < a.x1; ++x)
            painted.push_back(cover[std::size_t(y - r.y0) * w + std::size_t(x - r.x0)]);
        damage = retouch::apply_coverage(
            surface, a, painted, reading.selection ? &*reading.selection : nullptr,
            target->transparency_locked, healed, BlendMode::Normal, brush.stroke.brush.opacity);
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return brush_cmds::damage_json(session, damage);
}

}  // namespace corvanthel_engine::retouch_cmds
