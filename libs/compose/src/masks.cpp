/*
 * Multiplies a layer's pixel mask and vector mask, each blurred by its own feather, into one
 * grayscale float surface, and keeps results in a cache shared by all threads. combined_mask looks
 * up the hash from key_of under the lock, computes without it, and locks again to store. Two
 * threads may therefore compute the same mask at once, and the later one replaces the entry.
 * gaussian does the blurring through box3, rows first and then columns.
 */
#include "corvanthel_compose/masks.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "corvanthel_compose/siphash.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_vector/vector.hpp"
#include "detail.hpp"

namespace corvanthel_compose::masks {
namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// A finished mask. The stamp is the cache counter at its last use, and the entry with the lowest
// stamp is dropped first.
struct Entry {
  Surface surface;
  std::uint64_t stamp = 0;
  // The pixel mask the entry was computed from. Holding it keeps its tiles alive, so the tile
  // addresses in a live key cannot be reused by other pixels.
  std::optional<Surface> source;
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

// NaN and infinities become 0 and the rest is held to 0..1000, so -3 gives 0 and 2500 gives 1000.
// The upper limit also bounds the blur radius.
float feather_of(float f) {
  if (!std::isfinite(f)) return 0.0f;
  return std::clamp(f, 0.0f, 1000.0f);
}

// Covers the inputs of combined_mask, including the canvas, since the result is clipped to it.
// Pixel tiles enter by address, which holds only while Entry::source keeps them alive.
std::uint64_t key_of(const corvanthel_doc::Layer& layer, const Rect& canvas) {
  SipHasher13 h;
  h.write_u64(layer.id.value);
  h.write_i32(canvas.x0);
  h.write_i32(canvas.y0);
  h.write_i32(canvas.x1);
  h.write_i32(canvas.y1);
  h.write(layer.vector_mask ? corvanthel_doc::vector::debug_string(*layer.vector_mask) : std::string("None"));
  h.write_u8(0xFF);
  if (layer.mask) {
    const auto& m = *layer.mask;
    h.write_u8(m.enabled ? 1 : 0);
    h.write_f32(m.density);
    h.write_f32(m.feather);
    for (float v : m.surface.default_pixel()) h.write_f32(v);
    h.write_u8(0xFF);
    for (const auto& [coord, tile] : m.surface.tiles()) {
      h.write_i32(coord.tx);
      h.write_i32(coord.ty);
      h.write_u64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile->data.data())));
    }
  }
  return h.finish();
}

// One line of `n` values `stride` apart blurred by three box passes of radius r.
void box3(float* v, std::size_t n, std::size_t stride, std::int64_t r, std::vector<float>& line) {
  line.resize(n);
  const std::int64_t last = static_cast<std::int64_t>(n) - 1;
  // Indexes past either end read the end value, so a constant line stays constant. The clamp needs
  // n of at least 1, which gaussian ensures.
  const auto at = [&](std::int64_t k) { return line[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, last))]; };
  const double width = static_cast<double>(2 * r + 1);
  for (std::size_t i = 0; i < n; ++i) line[i] = v[i * stride];
  std::vector<float> out(n);
  for (int pass = 0; pass < 3; ++pass) {
    // A running sum: each step adds the value entering the window and drops the one leaving, so
    // the cost does not depend on r. With r = 1, one pass turns 0 0 3 0 0 into 0 1 1 1 0.
    double sum = 0.0;
    for (std::int64_t k = -r; k <= r; ++k) sum += at(k);
    for (std::int64_t i = 0; i <= last; ++i) {
      out[static_cast<std::size_t>(i)] = static_cast<float>(sum / width);
      sum += static_cast<double>(at(i + r + 1)) - static_cast<double>(at(i - r));
    }
    // The next pass must read the finished output of this one, and after the last swap `line`
    // holds the result.
    line.swap(out);
  }
  for (std::size_t i = 0; i < n; ++i) v[i * stride] = line[i];
}

}  // namespace

void gaussian(std::span<float> values, std::size_t width, std::size_t height, float feather) {
  if (width == 0 || height == 0 || !(feather > 0.0f)) return;
  const double f = feather;
  // Three boxes of width w have a combined variance of (w^2 - 1) / 4, which equals f^2 at w =
  // sqrt(4 f^2 + 1). A feather of 2 gives 4.12, so r = 2 and a box of 5; a feather of 0.5 gives r
  // = 0 and leaves the values alone.
  const std::int64_t r = static_cast<std::int64_t>(std::floor(std::sqrt(4.0 * f * f + 1.0))) / 2;
  if (r == 0) return;
  std::vector<float> line;
  for (std::size_t y = 0; y < height; ++y) box3(values.data() + y * width, width, 1, r, line);
  for (std::size_t x = 0; x < width; ++x) box3(values.data() + x, height, width, r, line);
}

std::optional<Surface> combined_mask(const corvanthel_doc::Layer& layer, const Rect& canvas) {
  const bool pixel_active = layer.mask && layer.mask->enabled;
  const bool vector_active = layer.vector_mask && layer.vector_mask->enabled;
  const float f_mask = pixel_active ? feather_of(layer.mask->feather) : 0.0f;
  const float f_vector = vector_active ? feather_of(layer.vector_mask->feather) : 0.0f;
  // A pixel mask without feather and with no active vector mask needs no combined surface;
  // mask_vals then reads it directly.
  if (!vector_active && !(pixel_active && f_mask > 0.0f)) return std::nullopt;

  const std::uint64_t key = key_of(layer, canvas);
  Cache& c = cache();
  {
    std::lock_guard guard(c.lock);
    ++c.counter;
    const auto it = c.entries.find(key);
    if (it != c.entries.end()) {
      it->second.stamp = c.counter;
      // Copied out while the lock is held, because another thread could evict the entry as soon as
      // it is released.
      return it->second.surface;
    }
  }

  // The value far from everything.
  float K = 1.0f;
  if (vector_active) {
    const Rect corner = detail::grow({canvas.x0, canvas.y0, canvas.x0, canvas.y0}, 1000000);
    const Rect far = Rect::from_size(corner.x0, corner.y0, 1, 1);
    K = corvanthel_vector::vector_mask_values(*layer.vector_mask, far).at(0);
  }
  float D = K;
  if (pixel_active) {
    const std::vector<float> def = layer.mask->surface.default_pixel();
    const float m = def.empty() ? 0.0f : detail::stored_alpha(def[0]);
    // D is what the result reads outside the computed bounds. Density pulls the pixel mask's
    // default towards 1: with m = 0, density 0.75 and K = 1, D is 0.25.
    D = K * (1.0f - (1.0f - m) * layer.mask->density);
  }

  Rect vb{0, 0, 0, 0}, pb{0, 0, 0, 0};
  if (vector_active) {
    if (const auto cb = layer.vector_mask->path.control_bounds()) {
      const Rect r{detail::floor_to_i32((*cb)[0]), detail::floor_to_i32((*cb)[1]), detail::ceil_to_i32((*cb)[2]),
                   detail::ceil_to_i32((*cb)[3])};
      // The margin must hold the full reach of the blur, since pixels beyond it read the flat
      // default. A feather of 2 adds 8 here, while three passes of radius 2 spread 6.
      vb = detail::grow(detail::grow(r, 2), static_cast<std::int64_t>(std::ceil(3.0 * f_vector)) + 2);
    }
  }
  // With K at 0 the product is already 0 away from the vector mask, so the pixel mask cannot widen
  // the bounds.
  if (pixel_active && K > 0.0f) {
    const Rect cb = layer.mask->surface.content_bounds();
    if (!cb.is_empty()) pb = detail::grow(cb, static_cast<std::int64_t>(std::ceil(3.0 * f_mask)) + 2);
  }
  Rect bounds = vb.is_empty() ? pb : (pb.is_empty() ? vb : vb.union_(pb));
  if (!bounds.is_empty()) bounds = bounds.intersect(canvas);

  const corvanthel_raster::PixelFormat format{corvanthel_color::ColorMode::Grayscale,
                                              corvanthel_color::SampleType::F32, false};
  const float dv[1] = {D};
  Surface result = Surface::with_default(format, dv);
  if (!bounds.is_empty()) {
    const std::size_t w = static_cast<std::size_t>(bounds.width()), h = static_cast<std::size_t>(bounds.height());
    std::vector<float> plane = vector_active ? corvanthel_vector::vector_mask_values(*layer.vector_mask, bounds)
                                             : std::vector<float>(w * h, 1.0f);
    gaussian(plane, w, h, f_vector);
    if (pixel_active) {
      std::vector<float> mplane;
      layer.mask->values_into(bounds, mplane);
      gaussian(mplane, w, h, f_mask);
      // Multiplied only after both blurs, so that neither feather softens the other mask's edge.
      for (std::size_t i = 0; i < plane.size(); ++i) plane[i] *= mplane[i];
    }
    result.write_region(bounds, plane);
  }

  std::lock_guard guard(c.lock);
  if (c.entries.size() >= kCacheEntries) {
    auto oldest = std::min_element(c.entries.begin(), c.entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
    c.entries.erase(oldest);
  }
  // The counter is read again under the lock, so the new entry ranks level with the latest lookup
  // even if others ran meanwhile.
  Entry e{result, c.counter, pixel_active ? std::optional<Surface>(layer.mask->surface) : std::nullopt};
  c.entries.insert_or_assign(key, std::move(e));
  return result;
}

}  // namespace corvanthel_compose::masks
