// A photograph-like test image shared by the benchmarks that encode or convert "a photo": broad
// colour gradients, hard-edged shapes and grain, the same pixels in every benchmark that asks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanthel_bench {

// A well-mixed 32-bit hash of a pixel position (the grain).
inline std::uint32_t pixel_hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = 0x9e3779b9u ^ (x * 0x85ebca6bu) ^ (y * 0xc2b2ae35u);
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

// The photograph's red, green and blue at (x, y) of a `w` × `h` image, `grain` added, in 0..1.
inline std::array<double, 3> photo_at(int x, int y, int w, int h, double grain) {
  const double u = double(x) / w, v = double(y) / h;
  double r = 0.55 + 0.35 * std::sin(6.0 * u + 2.0 * v), g = 0.45 + 0.3 * std::cos(4.0 * v - 3.0 * u),
         b = 0.4 + 0.35 * std::sin(3.0 * u * v + 9.0 * v);
  if ((x / 700 + y / 500) % 3 == 0) r *= 0.6, b = 1.0 - b;
  return {std::clamp(r + grain, 0.0, 1.0), std::clamp(g + grain, 0.0, 1.0),
          std::clamp(b + grain, 0.0, 1.0)};
}

// The samples of a `w` × `h` photograph-like image at `Max` + 1 levels (255: 8 bits, 65535: 16),
// row by row; its grain (amplitude ±0.04) is drawn from as many levels.
template <typename T, int Max>
inline std::vector<T> photo_rgb(int w, int h) {
  std::vector<T> out(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double grain = (double(pixel_hash(x, y) & std::uint32_t(Max)) - Max / 2.0) / Max * 0.08;
      const std::array<double, 3> c = photo_at(x, y, w, h, grain);
      T* p = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
      for (int k = 0; k < 3; ++k) p[k] = T(c[k] * Max + 0.5);
    }
  return out;
}

// The RGB8 samples of a `w` × `h` photograph-like image, row by row.
inline std::vector<std::uint8_t> photo_rgb8(int w, int h) { return photo_rgb<std::uint8_t, 255>(w, h); }

// The same photograph in 16-bit samples (native byte order, row by row): the gradients and the
// grain at 16-bit precision, so that few samples are whole 8-bit levels.
inline std::vector<std::uint16_t> photo_rgb16(int w, int h) {
  return photo_rgb<std::uint16_t, 65535>(w, h);
}

}  // namespace corvanthel_bench
