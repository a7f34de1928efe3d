// Clamping of working values to the unit interval.
#pragma once

#include <concepts>

namespace corvanthel_base {

// x clamped to 0..1; NaN stays NaN (callers that must not see NaN test for it themselves).
template <std::floating_point T>
[[nodiscard]] constexpr T clamp01(T x) {
  if (x < T(0)) return T(0);
  if (x > T(1)) return T(1);
  return x;
}

}  // namespace corvanthel_base
