// The sizes a page import works out before anything is drawn, and the conversion of rendered
// pixels to straight alpha.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace corvanthel_io::pdf {

// The pixels a page of width_pt × height_pt points is opened at.
struct ImportSize {
  float scale = 1;       // pixels per point
  float used = 72;       // pixels per inch actually used
  float requested = 72;  // what was asked, 300 when it was not a number
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// The requested resolution clamped to 1 … 2400 ppi, then lowered until the longest side fits
// 65535 pixels and the image 2^30 pixels.
[[nodiscard]] ImportSize import_size(float width_pt, float height_pt, float resolution);

// Premultiplied 8-bit RGBA to straight alpha, in place; alpha 0 and 255 keep their bytes.
void unpremultiply(std::span<std::uint8_t> rgba);
// One colour sample c of a pixel of alpha a, premultiplied, made straight as `unpremultiply`
// makes it.
[[nodiscard]] inline std::uint8_t unpremultiplied(unsigned c, unsigned a) {
  return static_cast<std::uint8_t>(a == 0 || a == 255 ? c : std::min(255u, (c * 255u + a / 2) / a));
}

}  // namespace corvanthel_io::pdf
