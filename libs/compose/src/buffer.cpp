#include "corvanthel_compose/buffer.hpp"

#include <algorithm>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_compose {

Buffer Buffer::transparent(const Rect& rect) {
  Buffer b;
  b.rect = rect;
  // Value-initialised: all zero. Large buffers are written first here, so their storage is
  // asked for huge pages: a fresh 4 KiB page costs more to fault in than to fill.
  corvanthel_base::resize_on_huge_pages(b.pixels, static_cast<std::size_t>(rect.area()));
  return b;
}

Buffer Buffer::over_background(const std::array<float, 3>& background) const {
  Buffer out;
  out.rect = rect;
  out.pixels.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgba& p = pixels[i];
    const float a = p[3];
    for (int c = 0; c < 3; ++c) out.pixels[i][c] = a * p[c] + (1.0f - a) * background[c];
    out.pixels[i][3] = 1.0f;
  }
  return out;
}

std::vector<std::uint8_t> Buffer::to_rgba8() const {
  const std::size_t count = static_cast<std::size_t>(rect.area());
  std::vector<std::uint8_t> out(count * 4, 0);
  const std::size_t n = std::min(count, pixels.size());
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) out[i * 4 + c] = corvanthel_color::encode_u8(pixels[i][c]);
  return out;
}

std::vector<float> Buffer::alphas() const {
  std::vector<float> a(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) a[i] = pixels[i][3];
  return a;
}

}  // namespace corvanthel_compose
