#include "corvanthel_algo/other2.hpp"

#include <algorithm>
#include <cstdint>

namespace corvanthel_algo::other2 {

namespace {

struct Tap {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  float w = 0.0f;
};

}  // namespace

std::vector<float> custom(const Image& image, const Rect& tile, bool alpha,
                          std::span<const float> kernel, float scale, float offset) {
  std::vector<Tap> taps;
  for (std::size_t i = 0; i < std::min<std::size_t>(kernel.size(), 25); ++i)
    if (kernel[i] != 0.0f)
      taps.push_back({std::int64_t(i % 5) - 2, std::int64_t(i / 5) - 2, kernel[i]});
  const std::size_t ch = image.channels;
  const std::size_t colours = alpha && ch > 0 ? ch - 1 : ch;
  std::vector<float> out = image.crop(tile);
  if (taps.empty() || colours == 0 || out.empty()) return out;
  const float s = scale == 0.0f ? 1.0f : scale;
  const float add = offset / 255.0f;
  const auto tw = std::size_t(tile.width());
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      float* o = out.data() + (std::size_t(y - tile.y0) * tw + std::size_t(x - tile.x0)) * ch;
      for (std::size_t c = 0; c < colours; ++c) {
        float sum = -0.0f;
        for (const Tap& t : taps) sum += t.w * image.at(x + t.dx, y + t.dy, c);
        o[c] = add + sum / s;
      }
    }
  return out;
}

}  // namespace corvanthel_algo::other2
