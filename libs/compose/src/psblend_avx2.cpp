// The row loop of the lane-wise blend modes two pixels at a time with AVX2 (this unit is compiled
// with -mavx2 and called only on machines that have it). Each pixel's weights are computed in
// the four lanes of its half, in the order of the one-pixel composite, and the choices that
// composite makes with branches (no coverage: the backdrop; no result alpha: transparent) are
// made per pixel with masks, so the bits equal the row loop's.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#include "psblend_lanes.hpp"

namespace corvanthel_compose::psblend::detail {

namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int M8 __attribute__((vector_size(32)));

// √max(b, 0) lane by lane; max returns its second operand (0) for a NaN lane, and the square
// root is correctly rounded, as the scalar one is.
inline V8 root8(V8 b) { return _mm256_sqrt_ps(_mm256_max_ps(b, _mm256_setzero_ps())); }

}  // namespace

template <BlendMode M>
std::size_t row_avx2(Rgba* d, const Rgba* s, std::size_t n, float o) {
  static_assert(sizeof(Rgba) == 16);
  const M8 is_alpha{0, 0, 0, -1, 0, 0, 0, -1};
  const V8 zero{};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    V8 cb, cs;
    std::memcpy(&cb, d + i, sizeof cb);
    std::memcpy(&cs, s + i, sizeof cs);
    const V8 sa = __builtin_shufflevector(cs, cs, 3, 3, 3, 3, 7, 7, 7, 7);
    const V8 ab = __builtin_shufflevector(cb, cb, 3, 3, 3, 3, 7, 7, 7, 7);
    const V8 as = o * sa;
    const V8 e = ab * (1.0f - as);
    const V8 ar = as + e;
    V8 out;
    M8 none;  // the pixels that come out transparent
    if constexpr (M == BlendMode::Normal) {
      out = (e * cb + as * cs) / ar;
      none = ~(ar > zero);
    } else {
      const V8 B = lanes::channel<M>(cb, cs, root8);
      const V8 ws = (1.0f - ab) * as;
      const V8 wB = ab * as;
      out = (e * cb + ws * cs + wB * B) / ar;
      none = ar <= zero;
    }
    out = is_alpha ? ar : out;
    out = none ? zero : out;
    // The row loop leaves the backdrop where the source alpha is not above 0, and the composite
    // where the coverage is not.
    out = (~(sa > zero) | (as <= zero)) ? cb : out;
    std::memcpy(d + i, &out, sizeof out);
  }
  return i;
}

template std::size_t row_avx2<BlendMode::Normal>(Rgba*, const Rgba*, std::size_t, float);
template std::size_t row_avx2<BlendMode::Multiply>(Rgba*, const Rgba*, std::size_t, float);
template std::size_t row_avx2<BlendMode::Screen>(Rgba*, const Rgba*, std::size_t, float);
template std::size_t row_avx2<BlendMode::Overlay>(Rgba*, const Rgba*, std::size_t, float);
template std::size_t row_avx2<BlendMode::SoftLight>(Rgba*, const Rgba*, std::size_t, float);
template std::size_t row_avx2<BlendMode::HardLight>(Rgba*, const Rgba*, std::size_t, float);

}  // namespace corvanthel_compose::psblend::detail

#endif
