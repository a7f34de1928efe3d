// Small numeric helpers shared by the sources of the colour-management library.
#pragma once

#include <corvanthel_base/clamp.hpp>
#include <corvanthel_base/sample_coding.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvanthel_cms::detail {

// The tetrahedron of a 3-input grid cell that holds the fractions (fx, fy, fz): the offsets of
// its second and third corners from the cell's origin `base` (the first is `base`, the last
// base + sx + sy + sz) and the weights of the three steps between them.
struct Tetrahedron {
  std::size_t c1, c2;
  float w1, w2, w3;
};
inline Tetrahedron tetrahedron(std::size_t base, std::size_t sx, std::size_t sy, std::size_t sz,
                               float fx, float fy, float fz) {
  if (fx >= fy) {
    if (fy >= fz) return {base + sx, base + sx + sy, fx, fy, fz};
    if (fx >= fz) return {base + sx, base + sx + sz, fx, fz, fy};
    return {base + sz, base + sx + sz, fz, fx, fy};
  }
  if (fx < fz) {
    if (fy < fz) return {base + sz, base + sy + sz, fz, fy, fx};
    return {base + sy, base + sy + sz, fy, fz, fx};
  }
  return {base + sy, base + sx + sy, fy, fx, fz};
}

// x clamped to 0..1; NaN stays NaN.
using corvanthel_base::clamp01;

// Truncates a non-negative float to an index; NaN and negative values give 0. `x` must be
// below 2^32 (callers clamp first).
inline std::size_t trunc_index(float x) { return x > 0.0f ? static_cast<std::size_t>(x) : 0; }

// 8- and 16-bit sample codes: min(max, trunc(clamp(v, 0, 1) * max + 0.5)); NaN gives 0.
using corvanthel_base::encode_u16;
using corvanthel_base::encode_u8;

// round(v * 65536), halves away from zero, saturated to int32; NaN gives 0.
inline std::int32_t encode_s15f16(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v * 65536.0);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

}  // namespace corvanthel_cms::detail
