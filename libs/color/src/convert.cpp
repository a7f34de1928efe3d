#include "corvanthel_color/convert.hpp"

#include <algorithm>
#include <cmath>

#include "cmyk_space.hpp"
#include "corvanthel_base/clamp.hpp"

namespace corvanthel_color::convert {

namespace {

// All arithmetic below is in 32-bit floats, each operation rounded on its own.
// 6/29, 4/29, 3·(6/29)² and (6/29)³ as used by the CIE formulas; the last two are one unit in
// the last place above the nearest floats and are used as written.
constexpr float kDelta = 0.20689656f;
constexpr float kFourOver29 = 0.13793103f;
constexpr float kThreeDeltaSq = 0.12841856f;
constexpr float kDeltaCubed = 0.008856453f;
// D50 white.
constexpr float kXn = 0.96422f;
constexpr float kZn = 0.82521f;
constexpr float kInvGamma = 1.0f / 2.4f;

float lab_f_inv(float t) { return t > kDelta ? t * t * t : (t - kFourOver29) * kThreeDeltaSq; }

float lab_f(float t) { return t > kDeltaCubed ? std::cbrt(t) : t / kThreeDeltaSq + kFourOver29; }

// Linear sRGB of a Lab colour (D50-adapted matrix).
std::array<float, 3> lab_to_linear(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = fy + a / 500.0f;
  const float fz = fy - b / 200.0f;
  const float x = kXn * lab_f_inv(fx);
  const float y = lab_f_inv(fy);
  const float z = kZn * lab_f_inv(fz);
  return {3.133856f * x - 1.616867f * y - 0.490615f * z,
          -0.978768f * x + 1.916142f * y + 0.033454f * z,
          0.071945f * x - 0.228991f * y + 1.405243f * z};
}

float srgb_encode(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, kInvGamma) - 0.055f;
}

float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::array<float, 3> lab_to_srgb(float l, float a, float b) {
  std::array<float, 3> rgb = lab_to_linear(l, a, b);
  // clamp01 lets NaN through: map it to 0.
  for (float& v : rgb) {
    const float c = corvanthel_base::clamp01(v);
    v = std::isnan(c) ? 0.0f : srgb_encode(c);
  }
  return rgb;
}

std::array<float, 3> lab_to_srgb_unclamped(float l, float a, float b) {
  std::array<float, 3> rgb = lab_to_linear(l, a, b);
  for (float& v : rgb) v = std::isfinite(v) ? srgb_encode(v) : 0.0f;
  return rgb;
}

std::array<float, 3> srgb_to_lab(float r, float g, float b) {
  const float lr = srgb_decode(r), lg = srgb_decode(g), lb = srgb_decode(b);
  const float x = (0.436074f * lr + 0.385064f * lg + 0.14308f * lb) / kXn;
  const float y = 0.222504f * lr + 0.716878f * lg + 0.060618f * lb;
  const float z = (0.013932f * lr + 0.097104f * lg + 0.714173f * lb) / kZn;
  const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k) {
  std::array<float, 3> rgb;
  if (detail::icc_cmyk_to_srgb({c, m, y, k}, rgb)) return rgb;
  return detail::plain_cmyk_to_rgb(c, m, y, k);
}

std::array<float, 4> rgb_to_cmyk(float r, float g, float b) {
  using corvanthel_base::clamp01;
  std::array<float, 4> cmyk;
  if (detail::icc_srgb_to_cmyk({clamp01(r), clamp01(g), clamp01(b)}, cmyk)) return cmyk;
  return detail::plain_rgb_to_cmyk(r, g, b);
}

namespace detail {

std::array<float, 3> plain_cmyk_to_rgb(float c, float m, float y, float k) {
  const float white = 1.0f - k;
  return {(1.0f - c) * white, (1.0f - m) * white, (1.0f - y) * white};
}

std::array<float, 4> plain_rgb_to_cmyk(float r, float g, float b) {
  // Full black generation, on the unclamped inputs.
  const float k = 1.0f - std::max(std::max(r, g), b);
  if (k >= 0.999999f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float w = 1.0f - k;
  return {(1.0f - r - k) / w, (1.0f - g - k) / w, (1.0f - b - k) / w, k};
}

}  // namespace detail

}  // namespace corvanthel_color::convert
