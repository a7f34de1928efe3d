/*
 * Splits a stroked shape into separate fill and stroke surfaces over a rectangle and remembers the
 * results for the whole process. A call hashes the shape and rectangle into a key and returns the
 * stored pair on a hit. On a miss it renders the fill alone and the stroke alone. Where the shape
 * carries a cached rendering, the stroke is then recomputed so that stroke over fill gives back
 * the cached pixels. A shape without a stroke yields nothing.
 */
#include "corvanthel_compose/shape_split.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "bounds.hpp"
#include "corvanthel_base/clamp.hpp"
#include "corvanthel_compose/siphash.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_vector/compiled_shape.hpp"

namespace corvanthel_compose::shape_split {
namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

struct Entry {
  Surface fill;
  Surface stroke;
  std::uint64_t stamp = 0;
  std::optional<Surface> cache;  // keeps the cache tiles named in the key alive
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::uint64_t, Entry> entries;
  std::uint64_t counter = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::uint64_t key_of(const corvanthel_doc::vector::ShapeLayer& shape, const Rect& rect) {
  using namespace corvanthel_doc::vector;
  SipHasher13 h;
  h.write_i32(rect.x0);
  h.write_i32(rect.y0);
  h.write_i32(rect.x1);
  h.write_i32(rect.y1);
  h.write(debug_string(shape.path));
  h.write(shape.fill ? corvanthel_doc::debug_string(*shape.fill) : std::string("None"));
  h.write(shape.stroke ? debug_string(*shape.stroke) : std::string("None"));
  h.write(shape.live ? debug_string(*shape.live) : std::string("None"));
  h.write_u8(0xFF);
  if (shape.cache) {
    h.write(corvanthel_color::debug_string(shape.cache->format()));
    for (float v : shape.cache->default_pixel()) h.write_f32(v);
    h.write_u8(0xFF);
    for (const auto& [coord, tile] : shape.cache->tiles()) {
      h.write_i32(coord.tx);
      h.write_i32(coord.ty);
      // The tile's address stands in for its samples, which keeps hashing cheap; it identifies
      // them only while the tile stays allocated.
      h.write_u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile->data.data())));
    }
  }
  return h.finish();
}

using corvanthel_base::clamp01;

}  // namespace

std::optional<std::pair<Surface, Surface>> split(const corvanthel_doc::vector::ShapeLayer& shape, const Rect& rect) {
  if (!shape.stroke) return std::nullopt;
  const std::uint64_t key = key_of(shape, rect);
  Cache& c = cache();
  {
    std::lock_guard guard(c.lock);
    // Each lookup advances the counter, so a larger stamp means more recent use.
    ++c.counter;
    const auto it = c.entries.find(key);
    if (it != c.entries.end()) {
      it->second.stamp = c.counter;
      return std::pair{it->second.fill, it->second.stroke};
    }
  }

  const corvanthel_raster::PixelFormat rgba8{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true};
  corvanthel_doc::vector::ShapeLayer fill_only = shape;
  fill_only.stroke.reset();
  fill_only.cache.reset();
  corvanthel_doc::vector::ShapeLayer stroke_only = shape;
  stroke_only.fill.reset();
  stroke_only.cache.reset();
  Surface fill = corvanthel_vector::render_shape(fill_only, rgba8, rect);
  Surface stroke = corvanthel_vector::render_shape(stroke_only, rgba8, rect);

  if (shape.cache) {
    const Surface& C = *shape.cache;
    const Rect cb = bounds::content_bounds(C), sb = bounds::content_bounds(stroke);
    // Covers both extents, since the cached rendering and the rendered stroke can each reach where
    // the other is empty.
    Rect area = cb.is_empty() ? sb : (sb.is_empty() ? cb : cb.union_(sb));
    area = area.intersect(rect);
    if (!area.is_empty()) {
      const std::size_t n = static_cast<std::size_t>(area.area());
      std::vector<corvanthel_raster::Rgba> F(n), S(n), P(n);
      fill.read_rgba_with(area, F, &corvanthel_raster::to_rgba);
      stroke.read_rgba_with(area, S, &corvanthel_raster::to_rgba);
      C.read_rgba_with(area, P, &corvanthel_raster::to_rgba);
      std::vector<float> values(n * 4);
      for (std::size_t i = 0; i < n; ++i) {
        corvanthel_raster::Rgba out = S[i];
        // Solves P = S over F for the stroke's alpha: cached alpha 0.8 over fill alpha 0.5 gives
        // (0.8 - 0.5) / (1 - 0.5) = 0.6. Under a nearly opaque fill the divisor approaches zero,
        // so the rendered stroke stays.
        if (!(F[i][3] >= 0.999f)) {
          const float s = clamp01((P[i][3] - F[i][3]) / (1.0f - F[i][3]));
          out[3] = s;
          if (S[i][3] <= 0.0f) {
            out[0] = P[i][0], out[1] = P[i][1], out[2] = P[i][2];
          } else if (s > 0.001f) {
            // Removes the fill's share from the premultiplied colour: with the alphas above,
            // cached 0.5 and fill 0.2 give (0.4 - 0.04) / 0.6 = 0.6. At tiny s the rendered colour
            // is kept instead of dividing.
            for (int k = 0; k < 3; ++k)
              out[k] = clamp01((P[i][k] * P[i][3] - F[i][k] * F[i][3] * (1.0f - s)) / s);
          }
        }
        std::copy(out.begin(), out.end(), values.begin() + std::ptrdiff_t(i * 4));
      }
      stroke.write_region(area, values);
    }
  }

  // Rendering ran without the lock, so two threads may both have missed on one key; the later
  // insert replaces the earlier.
  std::lock_guard guard(c.lock);
  if (c.entries.size() >= kCacheEntries) {
    // A full cache gives up its least recently used entry, found by a linear scan.
    auto oldest = std::min_element(c.entries.begin(), c.entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
    c.entries.erase(oldest);
  }
  c.entries.insert_or_assign(key, Entry{fill, stroke, c.counter, shape.cache});
  return std::pair{std::move(fill), std::move(stroke)};
}

}  // namespace corvanthel_compose::shape_split
