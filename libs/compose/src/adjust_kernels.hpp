// Small kernels shared by the sources of the adjustments: clamping, rounding, the sRGB curves,
// table filling, and the colour helpers that several kinds use.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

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

// The per-pixel helpers below are inline: Hue/Saturation calls them for every pixel, and the
// calls, not the arithmetic, were most of its time.

// x modulo m into 0..m, for m > 0. The values the kernels meet lie within (−m, 2m), where the
// result of fmod and the correction are worked out directly: on [m, 2m) the subtraction is exact,
// on (−m, 0) fmod returns x itself. The rest (and NaN) go through fmod.
inline float wrap(float x, float m) {
  if (x >= 0.0f && x < m) return x;
  if (x >= m && x < m + m) return x - m;
  if (x < 0.0f && x > -m) return x + m;
  float r = std::fmod(x, m);
  if (r < 0.0f) r += m;
  return r;
}

// HSL of straight RGB, hue in turns.
inline std::array<float, 3> to_hsl(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2.0f;
  if (std::abs(mx - mn) < 1e-7f) return {0.0f, 0.0f, l};
  const float d = mx - mn;
  const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
  float h;
  if (mx == r)
    h = wrap((g - b) / d, 6.0f);
  else if (mx == g)
    h = (b - r) / d + 2.0f;
  else
    h = (r - g) / d + 4.0f;
  return {h / 6.0f, s, l};
}

// Where the hue h (turns) falls on the scale of the range tables.
inline float range_hue(float h) {
  const float deg = h * 360.0f;
  // The hue of NaN samples is NaN, which has no integer step: step 0 gives NaN as well.
  const float sixth = deg / 60.0f;
  const int k = std::isnan(sixth) ? 0 : std::min(static_cast<int>(std::floor(sixth)), 5);
  const float f = deg / 60.0f - static_cast<float>(k);
  static constexpr float kSteps[6] = {0, 1, 2, 2, 3, 4};
  const float steps = (k == 0 ? f : (k == 3 ? 2.0f + f : kSteps[std::max(k, 0)]));
  return clamp01(wrap(deg - steps * 60.0f / 255.0f, 360.0f) / 360.0f);
}

// As lerp_table, inline.
inline float lerp_tone(std::span<const float> table, float v) {
  const std::size_t n = table.size();
  if (n == 0) return v;
  const float x = clamp01_nan(v) * static_cast<float>(n - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(x), n - 1);
  const std::size_t j = std::min(i + 1, n - 1);
  const float f = x - static_cast<float>(i);
  return (1.0f - f) * table[i] + f * table[j];
}

// As hsl_to_rgb, inline.
inline std::array<float, 3> hsl_rgb(float h, float s, float l) {
  if (s <= 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  const auto ch = [p, q](float t) {
    t = wrap(t, 1.0f);
    if (t < 0.16666667f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 0.6666667f) return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
  };
  return {ch(h + 0.33333334f), ch(h), ch(h - 0.33333334f)};
}

// As hue_saturation_ranged, inline, from the colour's HSL.
inline std::array<float, 3> hue_saturation_hsl(std::array<float, 3> hsl, bool is_float, bool ranged,
                                               float shift, float sat, float ml, float rl) {
  std::array<float, 3> rgb = hsl_rgb(wrap(hsl[0] + shift / 360.0f, 1.0f), hsl[1], hsl[2]);
  {
    const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    if (rl > 0.0f)
      for (float& c : rgb) c += (mx - c) * rl;
    else if (rl < 0.0f)
      for (float& c : rgb) c += (mn - c) * (-rl);
  }
  const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
  const float mid = (mx + mn) / 2.0f;
  float k;
  if (sat > 0.0f) {
    k = 1.0f / std::max(1.0f - sat, 1e-6f);
    if (!is_float) {
      if (mn < mid) k = std::min(k, mid / (mid - mn));
      if (ranged && mx > mid)
        k = std::min(std::max(k, 1.0f), std::max((1.0f - mid) / (mx - mid), 1.0f));
    }
  } else {
    k = 1.0f + sat;
  }
  for (float& c : rgb) {
    c = mid + (c - mid) * k;
    if (ml > 0.0f)
      c = c + (1.0f - c) * ml;
    else if (ml < 0.0f)
      c = c * (1.0f + ml);
    c = clamp01_nan(c);
  }
  return rgb;
}

// Luminance with the weights 0.3, 0.59, 0.11.
float lum(const std::array<float, 3>& c);
// The colour moved to the luminance l, clipped back into gamut along the grey axis.
std::array<float, 3> set_lum(std::array<float, 3> c, float l);

}  // namespace corvanthel_compose::adjust::detail
