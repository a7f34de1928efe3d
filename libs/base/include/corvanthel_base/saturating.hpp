// Integer addition that stops at the type's limits instead of wrapping, and the conversion of a
// floating-point value to an integer type that does the same.
#pragma once

#include <concepts>
#include <limits>

namespace corvanthel_base {

// a + b, or the nearest limit of T when the exact sum lies outside T.
template <std::integral T>
[[nodiscard]] constexpr T saturating_add(T a, T b) {
  T sum{};
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  if constexpr (std::is_signed_v<T>) {
    if (b < 0) return std::numeric_limits<T>::min();
  }
  return std::numeric_limits<T>::max();
}

// `v` truncated toward zero to T, or the nearest limit of T when it lies beyond them; NaN gives 0.
// (A plain `static_cast` of a value outside T is undefined behaviour.)
template <std::integral T, std::floating_point F>
[[nodiscard]] constexpr T saturating_cast(F v) {
  if (v != v) return T(0);  // NaN
  constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  if constexpr (sizeof(F) <= sizeof(double)) {
    // Compared in F itself: the lower limit (0 or a power of two) is exact there, and the upper
    // one, 2^k − 1, either is too or rounds to 2^k with no value of F between them, so each
    // comparison is the exact one.
    if (v <= static_cast<F>(lo)) return lo;
    if (v >= static_cast<F>(hi)) return hi;
  } else {
    // Both limits are compared in long double, which holds every 64-bit limit exactly.
    using Wide = long double;
    if (Wide(v) <= Wide(lo)) return lo;
    if (Wide(v) >= Wide(hi)) return hi;
  }
  return static_cast<T>(v);
}

}  // namespace corvanthel_base
