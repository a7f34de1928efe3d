// A photograph-like test image shared by the benchmarks that encode or convert "a photo": broad
// colour gradients, hard-edged shapes and grain, the same pixels in every benchmark that asks.
#pragma once

#include <algorithm>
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

// The RGB8 samples of a `w` × `h` photograph-like image, row by row.
inline std::vector<std::uint8_t> photo_rgb8(int w, int h) {
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      double r = 0.55 + 0.35 * std::sin(6.0 * u + 2.0 * v),
             g = 0.45 + 0.3 * std::cos(4.0 * v - 3.0 * u),
             b = 0.4 + 0.35 * std::sin(3.0 * u * v + 9.0 * v);
      if ((x / 700 + y / 500) % 3 == 0) r *= 0.6, b = 1.0 - b;
      const double grain = (double(pixel_hash(x, y) & 255) - 127.5) / 255.0 * 0.08;
      std::uint8_t* p = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
      p[0] = std::uint8_t(std::clamp(r + grain, 0.0, 1.0) * 255 + 0.5);
      p[1] = std::uint8_t(std::clamp(g + grain, 0.0, 1.0) * 255 + 0.5);
      p[2] = std::uint8_t(std::clamp(b + grain, 0.0, 1.0) * 255 + 0.5);
    }
  return out;
}

// The same photograph in 16-bit samples (native byte order, row by row): the gradients and the
// grain at 16-bit precision, so that few samples are whole 8-bit levels.
inline std::vector<std::uint16_t> photo_rgb16(int w, int h) {
  std::vector<std::uint16_t> out(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      double r = 0.55 + 0.35 * std::sin(6.0 * u + 2.0 * v),
             g = 0.45 + 0.3 * std::cos(4.0 * v - 3.0 * u),
             b = 0.4 + 0.35 * std::sin(3.0 * u * v + 9.0 * v);
      if ((x / 700 + y / 500) % 3 == 0) r *= 0.6, b = 1.0 - b;
      const double grain = (double(pixel_hash(x, y) & 65535) - 32767.5) / 65535.0 * 0.08;
      std::uint16_t* p = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
      p[0] = std::uint16_t(std::clamp(r + grain, 0.0, 1.0) * 65535 + 0.5);
      p[1] = std::uint16_t(std::clamp(g + grain, 0.0, 1.0) * 65535 + 0.5);
      p[2] = std::uint16_t(std::clamp(b + grain, 0.0, 1.0) * 65535 + 0.5);
    }
  return out;
}

}  // namespace corvanthel_bench
