// The remap's lens map eight pixels at a time with AVX-512 (this unit is compiled with -mavx512f
// and without contraction: fused multiply-adds would change the samples' bits), through the
// arithmetic `LensMap::sample` shares, so the samples are its own, bit for bit.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "lens/lens_block.hpp"
#include "lens/lens_kernel.hpp"
#include "lens/lens_map_lanes.hpp"

namespace corvanthel_algo::lens::detail {

namespace {

typedef double D8 __attribute__((vector_size(64)));

// Lanes of eight doubles; a condition is a lane of all ones or zeros, as the comparisons of
// lens_kernel.hpp give it. The square root, minimum and maximum take their zero-masked forms over
// all lanes: the plain ones start from an undefined vector, which GCC 12 warns of as
// uninitialised.
struct EightLanes {
  using V = D8;
  using M = decltype(D8{} > D8{});
  static constexpr std::size_t kLanes = 8;
  [[gnu::always_inline]] static __m512d raw(V v) { return reinterpret_cast<__m512d>(v); }
  [[gnu::always_inline]] static V cooked(__m512d v) { return reinterpret_cast<V>(v); }
  [[gnu::always_inline]] static __mmask8 mask(M m) {
    const auto i = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(i, i);
  }
  [[gnu::always_inline]] static V splat(double v) { return V{v, v, v, v, v, v, v, v}; }
  [[gnu::always_inline]] static M yes() { return M{-1, -1, -1, -1, -1, -1, -1, -1}; }
  [[gnu::always_inline]] static V pick(M m, V a, V b) {
    return cooked(_mm512_mask_blend_pd(mask(m), raw(b), raw(a)));
  }
  [[gnu::always_inline]] static M both(M a, M b) { return a & b; }
  [[gnu::always_inline]] static V root(V v) { return cooked(_mm512_maskz_sqrt_pd(0xFF, raw(v))); }
  [[gnu::always_inline]] static V pow2(V v) {
    V r;
    for (int i = 0; i < 8; ++i) r[i] = std::exp2(v[i]);
    return r;
  }
  [[gnu::always_inline]] static V ramp(double x0) {
    return V{x0 + 0.5,         (x0 + 1.0) + 0.5, (x0 + 2.0) + 0.5, (x0 + 3.0) + 0.5,
             (x0 + 4.0) + 0.5, (x0 + 5.0) + 0.5, (x0 + 6.0) + 0.5, (x0 + 7.0) + 0.5};
  }
  [[gnu::always_inline]] static int bits(M m) { return mask(m); }
  [[gnu::always_inline]] static M clear_from(M m, std::size_t n) {
    for (std::size_t k = n; k < 8; ++k) m[k] = 0;
    return m;
  }
  [[gnu::always_inline]] static void store(double* p, V v) { _mm512_storeu_pd(p, raw(v)); }
  [[gnu::always_inline]] static void store_n(double* p, V v, std::size_t n) {
    _mm512_mask_storeu_pd(p, static_cast<__mmask8>((1u << n) - 1u), raw(v));
  }
  [[gnu::always_inline]] static V lower(V v, M m) {
    return pick(m, v, splat(std::numeric_limits<double>::infinity()));
  }
  [[gnu::always_inline]] static V upper(V v, M m) {
    return pick(m, v, splat(-std::numeric_limits<double>::infinity()));
  }
  [[gnu::always_inline]] static V min(V a, V b) {
    return cooked(_mm512_maskz_min_pd(0xFF, raw(a), raw(b)));
  }
  [[gnu::always_inline]] static V max(V a, V b) {
    return cooked(_mm512_maskz_max_pd(0xFF, raw(a), raw(b)));
  }
};

}  // namespace

bool lens_has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

void map_block_avx512(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                      BlockSamples& out) {
  map_block_with<EightLanes>(terms, r, without_base, out);
}

}  // namespace corvanthel_algo::lens::detail
