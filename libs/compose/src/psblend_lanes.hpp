// The blend formulas of the modes with a lane-wise form, for vectors of floats of any width
// (GCC vector types): every lane performs exactly the operations of the one-channel formulas, in
// the same order, so a vector of channels gives the bits of the scalar code. Shared by the row
// loop of four channels and the vector kernels that take two pixels at a time.
#pragma once

#include <cstddef>

#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/psblend.hpp"

namespace corvanthel_compose::psblend::lanes {

// The modes with a lane-wise form.
template <BlendMode M>
constexpr bool kLaneWise = M == BlendMode::Normal || M == BlendMode::Multiply || M == BlendMode::Screen ||
                           M == BlendMode::Overlay || M == BlendMode::SoftLight || M == BlendMode::HardLight;

// B(cb, cs) lane by lane for the lane-wise modes but Normal; `root(b)` is √max(b, 0) with a NaN
// lane giving 0.
template <BlendMode M, class V, class Root>
[[gnu::always_inline]] inline V channel(V b, V s, Root root) {
  using enum BlendMode;
  const V one = V{} + 1.0f, two = V{} + 2.0f, half = V{} + 0.5f;
  if constexpr (M == Multiply) {
    return b * s;
  } else if constexpr (M == Screen) {
    return (b + s) - b * s;
  } else if constexpr (M == Overlay) {
    const V t = two * b - one;
    return b <= half ? two * b * s : (s + t) - s * t;
  } else if constexpr (M == HardLight) {
    const V t = two * s - one;
    return s <= half ? two * b * s : (b + t) - b * t;
  } else {  // SoftLight
    const V low = two * b * s + b * b * (one - two * s);
    const V r = root(b);
    const V high = two * b * (one - s) + r * (two * s - one);
    return s <= half ? low : high;
  }
}

}  // namespace corvanthel_compose::psblend::lanes

namespace corvanthel_compose::psblend::detail {

// The vector level of the row loop: AVX2 where the machine has it, else the four-channel loop;
// tests lower it to run each level.
corvanthel_base::simd::LevelSwitch& row_levels();

// Gives the row loop back the machine's own level when it ends (for tests that lower it).
struct LevelGuard {
  LevelGuard() = default;
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;
  ~LevelGuard() { row_levels().force(row_levels().best()); }
};

// Composites source pixels onto destination pixels two at a time with AVX2, for a lane-wise mode
// outside Lab documents, exactly as the row loop does; returns how many pixels it did (an even
// count: the caller does the rest). Called only where `row_levels()` is at AVX2.
template <BlendMode M>
std::size_t row_avx2(Rgba* d, const Rgba* s, std::size_t n, float o);

}  // namespace corvanthel_compose::psblend::detail
