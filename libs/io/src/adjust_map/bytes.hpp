// Big-endian fields at fixed offsets of a block whose length the caller has checked, and the
// rounding conversions of the adjustment writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_io::adjust_map::detail {

using Span = std::span<const std::uint8_t>;

inline std::uint16_t u16_at(Span b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::int16_t i16_at(Span b, std::size_t at) { return static_cast<std::int16_t>(u16_at(b, at)); }
inline std::uint32_t u32_at(Span b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
inline float f32_at(Span b, std::size_t at) {
  const std::uint32_t bits = u32_at(b, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Rounded to the nearest integer, halves away from zero, limited to [lo, hi]; NaN gives 0
// before the limits apply.
template <typename T>
[[nodiscard]] T round_to(double v, double lo = static_cast<double>(std::numeric_limits<T>::min()),
                         double hi = static_cast<double>(std::numeric_limits<T>::max())) {
  double r = std::isnan(v) ? 0.0 : std::round(v);
  if (r < lo) r = lo;
  if (r > hi) r = hi;
  return static_cast<T>(r);
}

// The curve that leaves every value as it is.
[[nodiscard]] inline std::vector<corvanthel_doc::adjust::CurvePoint> identity_curve() {
  return {{0.0f, 0.0f}, {1.0f, 1.0f}};
}

// v limited to [lo, hi]; NaN stays NaN for the rounding to turn into 0.
[[nodiscard]] inline float clampf(float v, float lo, float hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace corvanthel_io::adjust_map::detail
