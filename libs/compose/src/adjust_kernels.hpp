// Small kernels shared by the sources of the adjustments: clamping, rounding, the sRGB curves,
// table filling, and the colour helpers that several kinds use.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_compose/adjust.hpp"

namespace corvanthel_compose::adjust::detail {

using corvanthel_base::clamp01;
inline float clamp01_nan(float v) { return std::isnan(v) ? 0.0f : clamp01(v); }

// Rounds to the nearest integer, halves away from zero.
inline float nearest(float x) { return std::round(x); }

inline float srgb_decode(float c) {
  c = std::max(c, 0.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float srgb_encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// A tone table whose entry k is f(k / 4095).
template <class F>
ToneTable table_of(F f) {
  ToneTable t(kToneSize);
  for (std::size_t k = 0; k < kToneSize; ++k) t[k] = f(static_cast<float>(k) / 4095.0f);
  return t;
}

// The legacy Brightness/Contrast formula for one channel value.
float legacy_bc(float v, float brightness, float contrast);

// HSL of straight RGB, hue in turns.
std::array<float, 3> to_hsl(float r, float g, float b);
// x modulo m into 0..m.
float wrap(float x, float m);
// Where the hue h (turns) falls on the scale of the range tables.
float range_hue(float h);

// Luminance with the weights 0.3, 0.59, 0.11.
float lum(const std::array<float, 3>& c);
// The colour moved to the luminance l, clipped back into gamut along the grey axis.
std::array<float, 3> set_lum(std::array<float, 3> c, float l);

}  // namespace corvanthel_compose::adjust::detail
