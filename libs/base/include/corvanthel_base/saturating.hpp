// Integer addition that stops at the type's limits instead of wrapping.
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

}  // namespace corvanthel_base
