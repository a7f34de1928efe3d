/*
 * Reads one pixel as a height: the position is held inside a rectangle, up to eight channels are
 * copied out, the texture choice picks a channel or the luma, and the value is inverted unless
 * white counts as high.
 */
#include "corvanthel_algo/render.hpp"

#include <algorithm>
#include <array>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::render {

float bump_height(const Image& image, const corvanthel_geom::Rect& clamp, TextureChannel texture,
                  bool white_is_high, corvanthel_color::ColorMode mode, bool alpha, std::int64_t x,
                  std::int64_t y) {
  // The upper edges are exclusive, hence the minus one; an empty rectangle offers no valid range,
  // so the position is then used as it is.
  if (!clamp.is_empty()) {
    x = std::clamp<std::int64_t>(x, clamp.x0, std::int64_t(clamp.x1) - 1);
    y = std::clamp<std::int64_t>(y, clamp.y0, std::int64_t(clamp.y1) - 1);
  }
  std::array<float, 8> px{};
  const std::size_t n = std::min<std::size_t>(image.channels, 8);
  for (std::size_t k = 0; k < n; ++k) px[k] = image.at(x, y, k);
  const std::size_t used = corvanthel_color::channels(mode) + (alpha ? 1 : 0);
  float v = 0.0f;
  switch (texture) {
    case TextureChannel::Red:
    case TextureChannel::Green:
    case TextureChannel::Blue: {
      // Relies on Red, Green and Blue having the enum values 1, 2 and 3.
      const std::size_t ch = std::size_t(texture) - 1;
      if (mode == corvanthel_color::ColorMode::Rgb) {
        v = px[ch];
      } else {
        v = corvanthel_raster::to_rgba(
            {mode, corvanthel_color::SampleType::F32, alpha},
            std::span<const float>(px.data(), std::min<std::size_t>(used, 8)))[ch];
      }
      break;
    }
    case TextureChannel::Alpha: v = alpha && n > 0 ? px[n - 1] : 1.0f; break;
    case TextureChannel::Luminance:
      v = fxutil::luma(mode, alpha,
                       std::span<const float>(px.data(), std::min<std::size_t>(used, 8)));
      break;
    default: return white_is_high ? 0.0f : 1.0f;
  }
  return white_is_high ? v : 1.0f - v;
}

}  // namespace corvanthel_algo::render
