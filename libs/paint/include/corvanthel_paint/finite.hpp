// What paint is laid over where a float destination holds a sample that is not a finite number.
//
// The blends of paint into a pixel, (1 − a)·d + a·p and d + a·(p − d), keep a NaN even under
// opaque paint (0·NaN is NaN) and turn an infinity into NaN (∞ − ∞). Every painting and
// retouching brush therefore counts such a sample as 0 (transparent black, as NaN also codes to
// 0 in 8 and 16 bits) wherever its stroke changes the pixel: opaque paint gives exactly the
// paint, partial paint blends over 0, and the sample never reaches the pixels around it (a
// blur's kernel, a smudge's finger, a mixer's pick-up and a clone's source read it as 0 too).
// Pixels the stroke leaves alone keep their samples. Only float samples can be non-finite, so
// the 8- and 16-bit paths never look.
#pragma once

#include <cmath>
#include <cstddef>

namespace corvanthel_paint {

// Whether every one of the `n` samples at `p` is a finite number.
[[nodiscard]] inline bool all_finite(const float* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// The `n` samples at `p` with each one that is not finite replaced by 0; finite samples keep
// their bits.
inline void zero_non_finite(float* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) p[i] = 0.0f;
}

}  // namespace corvanthel_paint
