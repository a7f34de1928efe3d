// Tracing the selection's outline on a coarse grid.
#include "corvanthel_ui/outline.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_ui::outline {

namespace {

// C++ division truncates towards zero, which would shift cells left of or above the origin by one.
// For -7 / 4 the quotient is -1 with a remainder and unlike signs, so the result is -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

}  // namespace

// Samples the mask once per step-sized cell, then emits a segment wherever two neighbouring cells
// differ. An empty b gives no segments.
std::vector<Segment> outline_scaled(const corvanthel_raster::Surface& mask,
                                    const corvanthel_geom::Rect& b, std::int32_t step) {
  std::vector<Segment> out;
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return out;
  const std::int64_t g = step < 2 ? 1 : step;
  // Adds a ring of cells whose centres lie outside b, so an inside cell has a neighbour on each
  // side. For x from 5 to 20 and g = 4 the cells run from 0 to 5, with centres 2 to 22.
  const std::int64_t cx0 = floor_div(b.x0, g) - 1, cx1 = ceil_div(b.x1, g);
  const std::int64_t cy0 = floor_div(b.y0, g) - 1, cy1 = ceil_div(b.y1, g);
  const auto cols = std::size_t(cx1 - cx0 + 1), rows = std::size_t(cy1 - cy0 + 1);
  std::vector<std::uint8_t> in(cols * rows, 0);
  // Each call writes just its own row of in, so rows need no locking. Rows centred outside b stay
  // zero.
  corvanthel_base::pool_for(std::size_t(0), rows, [&](std::size_t j) {
    const std::int64_t sy = (cy0 + std::int64_t(j)) * g + g / 2;
    if (sy < b.y0 || sy >= b.y1) return;
    std::vector<float> samples(cols);
    mask.sample_row_strided(std::int32_t(sy), std::int32_t(cx0 * g + g / 2), std::int32_t(g), 0,
                            samples);
    for (std::size_t i = 0; i < cols; ++i) {
      const std::int64_t sx = (cx0 + std::int64_t(i)) * g + g / 2;
      in[j * cols + i] = sx >= b.x0 && sx < b.x1 && samples[i] > 0.5f;
    }
  });
  // Cell edges can overshoot b: with b.x0 = 5 and g = 4 the first inside cell starts at 4 and is
  // pulled to 5.
  const auto cx = [&](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, b.x0, b.x1));
  };
  const auto cy = [&](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, b.y0, b.y1));
  };
  for (std::size_t j = 1; j < rows; ++j) {
    const std::int64_t y = (cy0 + std::int64_t(j)) * g;
    std::size_t k = 0;
    while (k < cols) {
      if (in[(j - 1) * cols + k] == in[j * cols + k]) {
        ++k;
        continue;
      }
      // Joins adjacent differing cells into one segment, ending at the left edge of the first cell
      // that matches again.
      const std::size_t start = k;
      while (k < cols && in[(j - 1) * cols + k] != in[j * cols + k]) ++k;
      out.push_back({cx((cx0 + std::int64_t(start)) * g), cy(y), cx((cx0 + std::int64_t(k)) * g),
                     cy(y)});
    }
  }
  for (std::size_t i = 1; i < cols; ++i) {
    const std::int64_t x = (cx0 + std::int64_t(i)) * g;
    std::size_t k = 0;
    while (k < rows) {
      if (in[k * cols + i - 1] == in[k * cols + i]) {
        ++k;
        continue;
      }
      const std::size_t start = k;
      while (k < rows && in[k * cols + i - 1] != in[k * cols + i]) ++k;
      out.push_back({cx(x), cy((cy0 + std::int64_t(start)) * g), cx(x),
                     cy((cy0 + std::int64_t(k)) * g)});
    }
  }
  return out;
}

// The largest power of two not above 1 / zoom, held to 1..64. Zoom 0.3 gives 3.33 and so 2; zoom 1
// and above give 1.
std::int32_t scale_for(float zoom) {
  const double k = std::exp2(std::floor(std::log2(1.0 / std::max(double(zoom), 0.001))));
  return std::int32_t(std::clamp(k, 1.0, 64.0));
}

// Snaps outwards to blocks of 256 * k and adds one block on each side, so small pans return the
// same region. For k = 2, 100 to 700 becomes -512 to 1536. k must be at least 1, as scale_for
// returns.
corvanthel_geom::Rect region_for(double x0, double y0, double x1, double y1, std::int32_t k) {
  const std::int64_t block = 256 * std::int64_t(k);
  const auto edge = [block](double lo, double hi) {
    constexpr double kLimit = 1e9;
    const double a = std::clamp(std::floor(std::min(lo, hi)), -kLimit, kLimit);
    const double b = std::clamp(std::ceil(std::max(lo, hi)), -kLimit, kLimit);
    const std::int64_t first = floor_div(std::int64_t(a), block);
    const std::int64_t last = floor_div(std::int64_t(b), block);
    return std::array<std::int32_t, 2>{
        std::int32_t(std::clamp<std::int64_t>((first - 1) * block, INT32_MIN, INT32_MAX)),
        std::int32_t(std::clamp<std::int64_t>((last + 2) * block, INT32_MIN, INT32_MAX))};
  };
  const auto [rx0, rx1] = edge(x0, x1);
  const auto [ry0, ry1] = edge(y0, y1);
  return {rx0, ry0, rx1, ry1};
}

// Hashes tile addresses instead of pixels, so the cost follows the tile count and a tile counts as
// changed when its pointer does.
std::uint64_t trace_key(const corvanthel_raster::Surface& mask, const corvanthel_geom::Rect& r,
                        std::int32_t k, std::uint64_t doc_id) {
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t h = 0xCBF29CE484222325ull;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * kPrime; };
  const auto& tiles = mask.tiles();
  mix(tiles.size());
  for (const auto& [coord, tile] : tiles) {
    mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(tile.get())));
    // The cast to 32 bits stops a negative ty from sign-extending over the tx half.
    mix((std::uint64_t(std::uint32_t(coord.tx)) << 32) | std::uint32_t(coord.ty));
  }
  for (std::int32_t v : {r.x0, r.y0, r.x1, r.y1}) mix(std::uint64_t(std::uint32_t(v)));
  mix(std::uint64_t(k));
  mix(doc_id);
  return h;
}

}  // namespace corvanthel_ui::outline
