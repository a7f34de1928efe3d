/*
 * Applies a weighted 5×5 neighbourhood sum to a tile, divides it by a scale and adds an offset.
 * The output starts as a crop of the image, and the colour channels are then overwritten, so a
 * kept alpha channel needs no code of its own. Each row takes either a per-pixel route or a vector
 * route, and both add the same taps in the same order.
 */
#include "corvanthel_algo/other2.hpp"

#include <xmmintrin.h>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::other2 {

namespace {

// One nonzero kernel weight `w` and its offset from the pixel being computed.
struct Tap {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  float w = 0.0f;
};

}  // namespace

std::vector<float> custom(const Image& image, const Rect& tile, bool alpha,
                          std::span<const float> kernel, float scale, float offset) {
  std::vector<Tap> taps;
  // Weights run row by row with the centre at index 12: index 7 gives dx = 7 % 5 - 2 = 0 and dy =
  // 7 / 5 - 2 = -1, the pixel above.
  for (std::size_t i = 0; i < std::min<std::size_t>(kernel.size(), 25); ++i)
    if (kernel[i] != 0.0f)
      taps.push_back({std::int64_t(i % 5) - 2, std::int64_t(i / 5) - 2, kernel[i]});
  const std::size_t ch = image.channels;
  const std::size_t colours = alpha && ch > 0 ? ch - 1 : ch;
  std::vector<float> out = image.crop(tile);
  // A kernel with no nonzero weight returns the crop as it is, without the offset.
  if (taps.empty() || colours == 0 || out.empty()) return out;
  const float s = scale == 0.0f ? 1.0f : scale;
  const float add = offset / 255.0f;
  const auto tw = std::size_t(tile.width());
  const Rect& im = image.rect;
  // Where every tap of every pixel lies on the image, a row's samples are summed tap by tap as
  // one line, four at a time, each sum taking its terms in the same order as the others.
  const std::int64_t in_x0 = std::max<std::int64_t>(tile.x0, std::int64_t(im.x0) + 2);
  const std::int64_t in_x1 = std::min<std::int64_t>(tile.x1, std::int64_t(im.x1) - 2);
  std::vector<float> sums;
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    float* row = out.data() + std::size_t(y - tile.y0) * tw * ch;
    // The test on `in_x0` and `in_x1` sends narrow spans down the per-pixel route; otherwise the
    // two edge loops would overlap and `n` would wrap.
    const bool inside_rows = y - 2 >= im.y0 && y + 2 < im.y1 && in_x0 < in_x1;
    const auto pixel = [&](std::int64_t x) {
      float* o = row + std::size_t(x - tile.x0) * ch;
      for (std::size_t c = 0; c < colours; ++c) {
        // Starting at -0 keeps the first term exact, even a -0, which a +0 start would turn into
        // +0.
        float sum = -0.0f;
        for (const Tap& t : taps) sum += t.w * image.at(x + t.dx, y + t.dy, c);
        o[c] = add + sum / s;
      }
    };
    if (!inside_rows) {
      for (std::int64_t x = tile.x0; x < tile.x1; ++x) pixel(x);
      continue;
    }
    for (std::int64_t x = tile.x0; x < in_x0; ++x) pixel(x);
    for (std::int64_t x = in_x1; x < tile.x1; ++x) pixel(x);
    const auto n = std::size_t(in_x1 - in_x0) * ch;
    sums.assign(n, -0.0f);
    for (const Tap& t : taps) {
      const float* src = image.samples.data() + image.index(in_x0 + t.dx, y + t.dy);
      const __m128 w = _mm_set1_ps(t.w);
      std::size_t k = 0;
      for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(sums.data() + k, _mm_add_ps(_mm_loadu_ps(sums.data() + k),
                                                  _mm_mul_ps(w, _mm_loadu_ps(src + k))));
      for (; k < n; ++k) sums[k] += t.w * src[k];
    }
    float* o = row + std::size_t(in_x0 - tile.x0) * ch;
    // The sums cover every channel to stay contiguous; alpha's sum is dropped here.
    for (std::size_t i = 0; i < n; i += ch)
      for (std::size_t c = 0; c < colours; ++c) o[i + c] = add + sums[i + c] / s;
  }
  return out;
}

}  // namespace corvanthel_algo::other2
