// What the Sketch effects share: whole-number parameters, the two paint colours, byte stores
// and the pull and contrast stretch of their tone planes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"
#include "gallery/artistic_params.hpp"

namespace corvanthel_algo::artistic_fx::sketch {

// A parameter as a whole number: not finite counts as 0, otherwise max(v, 0) truncated and
// capped at `cap`.
inline std::size_t whole(const artistic::GalleryEffect& effect, const char* key, double cap) {
  const float v = effect.get(key);
  if (!std::isfinite(v)) return 0;
  return static_cast<std::size_t>(std::min(std::trunc(std::max(double(v), 0.0)), cap));
}

// A colour's R, G and B as bytes packed R in bits 0–7, G 8–15, B 16–23.
inline std::uint32_t packed(const std::array<float, 4>& c) {
  return std::uint32_t(colour_byte(c[0])) | std::uint32_t(colour_byte(c[1])) << 8 |
         std::uint32_t(colour_byte(c[2])) << 16;
}

// The tone plane painted from the foreground colour (tone 0) to the background colour (255).
inline px8::Img paint(const px8::Plane& tone, const artistic::GalleryEffect& effect,
                      const px8::Img& img) {
  return px8::colourise_direct(tone, packed(effect.foreground), packed(effect.background), img);
}

// A value stored as a byte: truncated toward zero, not a number 0. The clamp only matters for
// values stored outside the parameters' ranges.
inline std::uint8_t store(double v) {
  return std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// x pulled towards m with weight a in 0..255: ⌊(a m + (255 − a) x) / 255⌋.
inline std::uint8_t pull(double x, double m, double a) {
  return store((a * m + (255 - a) * x) / 255);
}

// min(⌊f x + 0.5⌋, 255), below 0 counting as 0.
inline double lift(double f, double x) { return std::clamp(std::floor(f * x + 0.5), 0.0, 255.0); }

// x scaled up from 0 by f, then down from 255 by f: the contrast raised.
inline std::uint8_t stretch(double f, double x) { return store(255 - lift(f, 255 - lift(f, x))); }

}  // namespace corvanthel_algo::artistic_fx::sketch
