// The spot healing brush: the pixels under the stroke replaced by content made from their
// surroundings (patch-based completion, texture synthesis or the best-matching nearby patch),
// healed into the neighbourhood and laid down through the stroke's coverage.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/param_decl.hpp"
#include "corvanthel_algo/inpaint.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/try.hpp"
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

// The fill of the hole `h2` over the working region's samples, by `type`.
std::vector<float> spot_fill(SpotType type, std::size_t w, std::size_t h, std::size_t ch,
                             const std::vector<float>& samples, const std::vector<std::uint8_t>& h2,
                             float size, std::int32_t margin) {
  if (type == SpotType::ProximityMatch) {
    const std::size_t radius = bounded(size * 0.125f, 3.0f, 16.0f);
    if (const auto offset = inpaint::best_offset(w, h, ch, samples, h2, radius, margin)) {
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
    type = SpotType::ContentAware;
  }
  if (type == SpotType::CreateTexture)
    return inpaint::synthesize(w, h, ch, samples, h2, bounded(size * 0.25f, 6.0f, 32.0f), 24301);
  const inpaint::CompletionParams params{3, 8, 2, 2, 96, 1};
  auto completed = inpaint::complete_with(w, h, ch, samples, h2, params, {});
  if (completed && *completed) return std::move(**completed);
  return corvanthel_algo::poisson::membrane_fill(w, h, ch, samples, h2);
}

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
        const auto [c, coverage] = retouch::stroke_coverage(brush.stroke);
        const Rect canvas = Rect::from_size(0, 0, reading.size.width, reading.size.height);
        const Rect r = c.is_empty() ? c : grown(c, margin).intersect(canvas);
        if (r.is_empty()) return json::Value{};
        const std::size_t w = std::size_t(r.width()), h = std::size_t(r.height());
        Region samples =
            all ? composite_region(reading, std::nullopt, SampleLayer::All, r, format)
                : Region{surface.read_region(r), r, ch};
        std::vector<float> cover(w * h, 0.0f);
        std::vector<std::uint8_t> h0(w * h, 0);
        const Rect a = c.intersect(r);
        bool any = false;
        const std::size_t cw = std::size_t(c.width());
        for (std::int32_t y = a.y0; y < a.y1; ++y)
          for (std::int32_t x = a.x0; x < a.x1; ++x) {
            const float v = coverage[std::size_t(y - c.y0) * cw + std::size_t(x - c.x0)];
            const std::size_t i = std::size_t(y - r.y0) * w + std::size_t(x - r.x0);
            cover[i] = v;
            h0[i] = v > 0.0f;
            any = any || v > 0.0f;
          }
        if (!any) return json::Value{};
        const auto h2 = dilate(w, h, h0, 2);
        const auto h1 = dilate(w, h, h0, 1);
        const Region fill{spot_fill(SpotType(*type), w, h, ch, samples.data, h2, size, margin), r,
                          ch};
        const Region healed = heal_region(format, fill, std::move(samples), h1);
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
