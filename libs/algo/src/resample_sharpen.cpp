// The detail sharpening that PreserveDetails adds when enlarging: an unsharp mask of amount 30
// and threshold 0. It belongs to the tiled filter runner's Unsharp Mask; until that runner is
// linked into this library a plain Gaussian unsharp mask of the colour channels stands in for it
// here, tile by tile with the kernel's margin, and this is the one place to point at the runner.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample {

namespace {

using corvanthel_geom::Rect;

constexpr float kAmount = 0.30f;

std::vector<float> gaussian(float sigma, std::int32_t margin) {
  std::vector<float> k(static_cast<std::size_t>(2 * margin + 1));
  float sum = 0;
  for (std::int32_t i = -margin; i <= margin; ++i) {
    const float w = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
    k[static_cast<std::size_t>(i + margin)] = w;
    sum += w;
  }
  for (float& w : k) w /= sum;
  return k;
}

}  // namespace

void sharpen_enlarged(corvanthel_raster::Surface& result, float radius, const Rect& bounds) {
  const Rect content = result.content_bounds().intersect(bounds);
  if (content.is_empty() || !(radius > 0)) return;
  const auto margin = static_cast<std::int32_t>(std::ceil(3 * radius));
  const std::vector<float> kernel = gaussian(radius, margin);
  const std::size_t n = result.format().samples_per_pixel();
  const std::size_t colours = result.format().alpha ? n - 1 : n;
  std::vector<corvanthel_geom::TileCoord> tiles;
  for (const corvanthel_geom::TileCoord t : content.tiles()) tiles.push_back(t);
  std::vector<std::pair<Rect, std::vector<float>>> pieces(tiles.size());
  tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t t) {
    const Rect piece = corvanthel_geom::tile_rect(tiles[t]).intersect(content);
    if (piece.is_empty() || !result.has_tiles_in(piece)) return;
    const Rect wide{piece.x0 - margin, piece.y0 - margin, piece.x1 + margin, piece.y1 + margin};
    const std::vector<float> src = result.read_region(wide);
    const auto ww = static_cast<std::size_t>(wide.width()),
               wh = static_cast<std::size_t>(wide.height());
    const auto m = static_cast<std::size_t>(margin);
    // Rows blurred across the whole window, then columns only for the piece's pixels.
    std::vector<float> rows(src.size(), 0.0f);
    for (std::size_t y = 0; y < wh; ++y)
      for (std::size_t x = m; x + m < ww; ++x)
        for (std::size_t c = 0; c < colours; ++c) {
          float s = 0;
          for (std::size_t k = 0; k < kernel.size(); ++k)
            s += kernel[k] * src[(y * ww + x + k - m) * n + c];
          rows[(y * ww + x) * n + c] = s;
        }
    const auto pw = static_cast<std::size_t>(piece.width()),
               ph = static_cast<std::size_t>(piece.height());
    std::vector<float> out(pw * ph * n);
    for (std::size_t y = 0; y < ph; ++y)
      for (std::size_t x = 0; x < pw; ++x) {
        const std::size_t at = ((y + m) * ww + x + m) * n;
        float* o = &out[(y * pw + x) * n];
        for (std::size_t c = 0; c < n; ++c) o[c] = src[at + c];
        for (std::size_t c = 0; c < colours; ++c) {
          float blurred = 0;
          for (std::size_t k = 0; k < kernel.size(); ++k)
            blurred += kernel[k] * rows[((y + k) * ww + x + m) * n + c];
          o[c] = src[at + c] + kAmount * (src[at + c] - blurred);
        }
      }
    pieces[t] = {piece, std::move(out)};
  });
  for (const auto& [piece, values] : pieces)
    if (!values.empty()) result.write_region(piece, values);
}

}  // namespace corvanthel_algo::resample
