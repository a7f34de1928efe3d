// Hue/Saturation on sixteen pixels at once with AVX-512: the lane operations of huesat_kernel.hpp
// over vectors of sixteen floats, masks as mask registers. The same operations in the same order
// as the eight-lane form, so the same bits. Compiled for AVX-512F with no multiply-add contracted.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the intrinsics' own undefined start values as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "huesat_kernel.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

#define HS_INLINE [[gnu::always_inline]] static inline

struct Avx512 {
  using V = __m512;
  using M = __mmask16;
  using I = __m512i;
  static constexpr int kLanes = 16;

  HS_INLINE V set(float x) { return _mm512_set1_ps(x); }
  HS_INLINE V load(const float* p) { return _mm512_loadu_ps(p); }
  HS_INLINE void store(float* p, V v) { _mm512_storeu_ps(p, v); }
  HS_INLINE V add(V a, V b) { return _mm512_add_ps(a, b); }
  HS_INLINE V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  HS_INLINE V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  HS_INLINE V div(V a, V b) { return _mm512_div_ps(a, b); }
  // std::min(a, b) and std::max(a, b): b where the comparison fails, NaN included.
  HS_INLINE V min(V a, V b) { return _mm512_min_ps(b, a); }
  HS_INLINE V max(V a, V b) { return _mm512_max_ps(b, a); }
  HS_INLINE V floor(V a) {
    return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  }
  HS_INLINE M lt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  HS_INLINE M gt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  HS_INLINE M ge(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
  HS_INLINE M eq(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  HS_INLINE M nle(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_NLE_UQ); }
  HS_INLINE M ord(V a) { return _mm512_cmp_ps_mask(a, a, _CMP_ORD_Q); }
  // |a| ≤ 1e30.
  HS_INLINE M small(V a) {
    const V abs = _mm512_castsi512_ps(
        _mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff)));
    return _mm512_cmp_ps_mask(abs, _mm512_set1_ps(1e30f), _CMP_LE_OQ);
  }
  HS_INLINE V sel(M m, V yes, V no) { return _mm512_mask_blend_ps(m, no, yes); }
  HS_INLINE V keep(M m, V a) { return _mm512_maskz_mov_ps(m, a); }
  HS_INLINE V clear(M m, V a) { return _mm512_maskz_mov_ps(M(~m), a); }
  HS_INLINE M mand(M a, M b) { return M(a & b); }
  HS_INLINE M mor(M a, M b) { return M(a | b); }
  // Lanes of b where a is clear.
  HS_INLINE M mandnot(M a, M b) { return M(~a & b); }
  HS_INLINE unsigned bits(M m) { return m; }
  HS_INLINE V unpacklo(V a, V b) { return _mm512_unpacklo_ps(a, b); }
  HS_INLINE V unpackhi(V a, V b) { return _mm512_unpackhi_ps(a, b); }
  template <int kImm>
  HS_INLINE V shuffle(V a, V b) {
    return _mm512_shuffle_ps(a, b, kImm);
  }

  HS_INLINE I trunc(V a) { return _mm512_cvttps_epi32(a); }
  HS_INLINE V to_float(I i) { return _mm512_cvtepi32_ps(i); }
  HS_INLINE I imin(I i, std::int32_t m) { return _mm512_min_epi32(i, _mm512_set1_epi32(m)); }
  HS_INLINE M ieq(I i, std::int32_t m) { return _mm512_cmpeq_epi32_mask(i, _mm512_set1_epi32(m)); }
  // Lanes below lo or above hi.
  HS_INLINE M outside(I i, std::int32_t lo, std::int32_t hi) {
    return M(_mm512_cmplt_epi32_mask(i, _mm512_set1_epi32(lo)) |
             _mm512_cmpgt_epi32_mask(i, _mm512_set1_epi32(hi)));
  }
  // The value of sector k (0 to 5) of each lane.
  HS_INLINE V sector(I k, float s0, float s1, float s2, float s3, float s4, float s5) {
    const V table = _mm512_setr_ps(s0, s1, s2, s3, s4, s5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   0.0f, 0.0f, 0.0f);
    return _mm512_permutexvar_ps(k, table);
  }
  // Sixteen RGBA pixels of 8-bit codes, one a lane, and whether their alphas are all 255.
  HS_INLINE I load_codes(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  HS_INLINE bool all_opaque(I c) {
    return _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(c, 24), _mm512_set1_epi32(255)) == 0xffff;
  }
  // Code k of each lane's pixel.
  template <int k>
  HS_INLINE I code_of(I c) {
    return _mm512_and_si512(_mm512_srli_epi32(c, 8 * k), _mm512_set1_epi32(0xff));
  }
  // The pixels of colour codes r, g and b (each 0 to 255) and alpha 255.
  HS_INLINE void store_codes(std::uint8_t* p, I r, I g, I b) {
    const I rg = _mm512_or_si512(r, _mm512_slli_epi32(g, 8));
    const I ba = _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_set1_epi32(int(0xff000000u)));
    _mm512_storeu_si512(p, _mm512_or_si512(rg, ba));
  }
  // Each lane's entry offset into a table of eight floats an entry.
  HS_INLINE void store_offsets(std::int32_t* at, I i) {
    _mm512_store_si512(at, _mm512_slli_epi32(i, 3));
  }
  // Four floats from base + at[k] + part, then from at[k + 4], at[k + 8] and at[k + 12].
  HS_INLINE V quads(const float* base, const std::int32_t* at, int k, int part) {
    const __m256 lo =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + at[k] + part)),
                             _mm_loadu_ps(base + at[k + 4] + part), 1);
    const __m256 hi =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + at[k + 8] + part)),
                             _mm_loadu_ps(base + at[k + 12] + part), 1);
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
  }
};

#undef HS_INLINE

}  // namespace

bool hue_saturation16_avx512(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix) {
  return hue_saturation_lanes<Avx512, 1>(px, lanes, mix);
}

bool hue_saturation32_avx512(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix) {
  return hue_saturation_lanes<Avx512, 2>(px, lanes, mix);
}

bool hue_saturation_codes32_avx512(const std::uint8_t* in, std::uint8_t* out,
                                   const HueSatLanes& lanes, const HueSatMix& mix) {
  return hue_saturation_lanes<Avx512, 2, true>(nullptr, lanes, &mix, in, out);
}

}  // namespace corvanthel_compose::adjust::detail
