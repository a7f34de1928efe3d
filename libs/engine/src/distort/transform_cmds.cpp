#include "distort/transform_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::transform_cmds {

std::optional<std::string> has_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && d->active_layer() && d->doc->layer(*d->active_layer())) return std::nullopt;
  return "no active layer";
}

void composite_over(corvanthel_raster::Surface& destination,
                    const corvanthel_raster::Surface& source) {
  using corvanthel_geom::TileCoord;
  using corvanthel_raster::Surface;
  using corvanthel_raster::Tile;
  const corvanthel_geom::Rect r = source.content_bounds();
  if (r.is_empty()) return;
  const std::size_t sd = destination.format().samples_per_pixel();
  const std::size_t ss = source.format().samples_per_pixel();
  if (sd == 0 || ss == 0) return;
  struct Scratch {
    std::vector<float> src, dst;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  // The destination tile at `t` with the source laid over its part of `r`, written into a
  // surface of its own that starts out holding the destination's tile, so that the bytes are
  // those an in-place write would give.
  const auto composite_tile = [&](TileCoord t) {
    const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(t).intersect(r);
    auto& [src, dst] = scratch.local();
    source.read_region_into(clip, src);
    destination.read_region_into(clip, dst);
    const std::size_t n =
        static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    for (std::size_t i = 0; i < n; ++i) {
      float* d = dst.data() + i * sd;
      const float* s = src.data() + i * ss;
      const float as = s[ss - 1];
      const float ad = d[sd - 1];
      const float out = as + ad * (1.0f - as);
      if (out > 0.0f)
        for (std::size_t c = 0; c + 1 < sd && c + 1 < ss; ++c)
          d[c] = (as * s[c] + (1.0f - as) * ad * d[c]) / out;
      d[sd - 1] = out;
    }
    Surface local = Surface::with_default_bytes(destination.format(), destination.default_bytes());
    if (const auto it = destination.tiles().find(t); it != destination.tiles().end())
      local.set_tile(t, it->second);
    local.write_region(clip, dst);
    return local.tiles().begin()->second;
  };
  // Rows of tiles in batches of at least 64 tiles, the tiles of a batch on the pool, stored back
  // in order after each batch.
  std::vector<TileCoord> coords;
  std::vector<std::shared_ptr<Tile>> done;
  const std::int32_t ty0 = r.y0 >> 8, ty1 = (r.y1 - 1) >> 8;
  for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
    for (std::int64_t tx = r.x0 >> 8; tx <= (r.x1 - 1) >> 8; ++tx)
      coords.push_back({static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)});
    if (coords.size() < 64 && ty < ty1) continue;
    done.assign(coords.size(), nullptr);
    tbb::parallel_for(std::size_t{0}, coords.size(),
                      [&](std::size_t i) { done[i] = composite_tile(coords[i]); });
    for (std::size_t i = 0; i < coords.size(); ++i)
      destination.set_tile(coords[i], std::move(done[i]));
    coords.clear();
  }
}

namespace {

// Catmull-Rom weights of the four taps around a fraction t.
std::array<float, 4> cubic_weights(float t) {
  const float t2 = t * t, t3 = t2 * t;
  return {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1.0f,
          -1.5f * t3 + 2.0f * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
}

}  // namespace

corvanthel_raster::Surface warp_gray(const corvanthel_raster::Surface& surface,
                                     const corvanthel_algo::Homography& h, int interpolation,
                                     const corvanthel_geom::Rect& limit) {
  using corvanthel_geom::Rect;
  const std::vector<float> def_pixel = surface.default_pixel();
  const float def = def_pixel.empty() ? 0.0f : def_pixel[0];
  corvanthel_raster::Surface out =
      corvanthel_raster::Surface::with_default(surface.format(), def_pixel);
  const Rect content = surface.content_bounds();
  const auto inverse = corvanthel_algo::Homography::inverse(h);
  if (content.is_empty() || !inverse || limit.is_empty()) return out;
  // Where the content lands: the mapped corners' box, or all of `limit` when a corner crosses the
  // line at infinity.
  Rect target = limit;
  {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool finite = true;
    for (const auto& [cx, cy] : {std::pair<double, double>{content.x0 - 2.0, content.y0 - 2.0},
                                 {content.x1 + 2.0, content.y0 - 2.0},
                                 {content.x1 + 2.0, content.y1 + 2.0},
                                 {content.x0 - 2.0, content.y1 + 2.0}}) {
      const double w = h.h[6] * cx + h.h[7] * cy + h.h[8];
      const auto p = h.map({cx, cy});
      if (!(w > 0) || !std::isfinite(p.x) || !std::isfinite(p.y)) finite = false;
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
      y1 = std::max(y1, p.y);
    }
    if (finite) {
      const auto sat = [](double v) {
        return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
      };
      target =
          Rect{std::max(limit.x0, sat(std::floor(x0))), std::max(limit.y0, sat(std::floor(y0))),
               std::min(limit.x1, sat(std::ceil(x1))), std::min(limit.y1, sat(std::ceil(y1)))};
    }
  }
  if (target.is_empty()) return out;
  // The source with a margin of default values for the widest filter.
  const Rect src{content.x0 - 2, content.y0 - 2, content.x1 + 2, content.y1 + 2};
  const std::size_t spp = surface.format().samples_per_pixel();
  const auto tw = static_cast<std::size_t>(target.width());
  // Output rows are resampled in parallel, one band of tile rows at a time, and each band is
  // stored at once. `at(x, y)` is the source value at a pixel, the default outside `src`.
  const auto resample = [&](const auto& at) {
    constexpr std::int32_t kBand = 256;
    std::vector<float> band;
    for (std::int32_t y0 = target.y0; y0 < target.y1;) {
      const std::int32_t y1 = std::min(target.y1, (y0 / kBand + 1) * kBand);
      band.assign(tw * spp * static_cast<std::size_t>(y1 - y0), 0.0f);
      tbb::parallel_for(y0, y1, [&](std::int32_t y) {
        float* row = band.data() + static_cast<std::size_t>(y - y0) * tw * spp;
        for (std::size_t i = 0; i < tw; ++i) {
          const double px = static_cast<double>(target.x0) + static_cast<double>(i) + 0.5;
          const auto q = inverse->map({px, y + 0.5});
          float v = def;
          if (std::isfinite(q.x) && std::isfinite(q.y) && std::abs(q.x) < 4e9 &&
              std::abs(q.y) < 4e9) {
            const double u = q.x - 0.5, w = q.y - 0.5;
            if (interpolation == 0) {
              v = at(static_cast<std::int64_t>(std::floor(q.x)),
                     static_cast<std::int64_t>(std::floor(q.y)));
            } else {
              const auto ix = static_cast<std::int64_t>(std::floor(u));
              const auto iy = static_cast<std::int64_t>(std::floor(w));
              const auto fx = static_cast<float>(u - static_cast<double>(ix));
              const auto fy = static_cast<float>(w - static_cast<double>(iy));
              if (interpolation == 1) {
                const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
                const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
                v = top + (bottom - top) * fy;
              } else {
                const auto wx = cubic_weights(fx), wy = cubic_weights(fy);
                v = 0.0f;
                for (int dy = 0; dy < 4; ++dy) {
                  float line = 0.0f;
                  for (int dx = 0; dx < 4; ++dx) line += wx[dx] * at(ix - 1 + dx, iy - 1 + dy);
                  v += wy[dy] * line;
                }
              }
            }
          }
          row[i * spp] = std::clamp(v, 0.0f, 1.0f);
        }
      });
      out.write_region(Rect{target.x0, y0, target.x1, y1}, band);
      y0 = y1;
    }
  };
  if (spp == 1 && surface.format().sample == corvanthel_color::SampleType::U8) {
    // A one-channel 8-bit mask (a selection) is sampled straight from its tiles through the
    // decoding table, without a float copy of the whole source.
    constexpr std::int64_t kSide = 256;
    const std::int64_t tx0 = std::int64_t{src.x0} >> 8, ty0 = std::int64_t{src.y0} >> 8;
    const std::int64_t cols = ((std::int64_t{src.x1} - 1) >> 8) - tx0 + 1;
    const std::int64_t rows = ((std::int64_t{src.y1} - 1) >> 8) - ty0 + 1;
    std::vector<const std::uint8_t*> grid(static_cast<std::size_t>(cols * rows), nullptr);
    for (const auto& [coord, tile] : surface.tiles()) {
      const std::int64_t cx = coord.tx - tx0, cy = coord.ty - ty0;
      if (cx >= 0 && cy >= 0 && cx < cols && cy < rows)
        grid[static_cast<std::size_t>(cy * cols + cx)] = tile->data.data();
    }
    std::array<float, 256> decode{};
    for (std::size_t b = 0; b < decode.size(); ++b)
      decode[b] = corvanthel_color::decode_u8(static_cast<std::uint8_t>(b));
    resample([&](std::int64_t x, std::int64_t y) {
      if (x < src.x0 || y < src.y0 || x >= src.x1 || y >= src.y1) return def;
      const std::uint8_t* t =
          grid[static_cast<std::size_t>(((y >> 8) - ty0) * cols + ((x >> 8) - tx0))];
      return t ? decode[t[(y & (kSide - 1)) * kSide + (x & (kSide - 1))]] : def;
    });
  } else {
    const auto sw = static_cast<std::size_t>(src.width());
    const auto sh = static_cast<std::size_t>(src.height());
    std::vector<float> plane;
    surface.read_region_into(src, plane);
    if (spp > 1) {
      for (std::size_t i = 0; i < sw * sh; ++i) plane[i] = plane[i * spp];
      plane.resize(sw * sh);
    }
    resample([&](std::int64_t x, std::int64_t y) {
      x -= src.x0, y -= src.y0;
      if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(sw) ||
          y >= static_cast<std::int64_t>(sh))
        return def;
      return plane[static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)];
    });
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_engine::transform_cmds
