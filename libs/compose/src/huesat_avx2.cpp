// Hue/Saturation on eight or sixteen pixels at once with AVX2: the lane operations of
// huesat_kernel.hpp over vectors of eight floats, masks as vectors whose lanes are all ones or
// all zeros. Compiled for AVX2 without FMA.
#include <immintrin.h>

#include <cstdint>

#include "huesat_kernel.hpp"

namespace corvanthel_compose::adjust::detail {

namespace {

#define HS_INLINE [[gnu::always_inline]] static inline

struct Avx2 {
  using V = __m256;
  using M = __m256;
  using I = __m256i;
  static constexpr int kLanes = 8;

  HS_INLINE V set(float x) { return _mm256_set1_ps(x); }
  HS_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
  HS_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  HS_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
  HS_INLINE V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  HS_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  HS_INLINE V div(V a, V b) { return _mm256_div_ps(a, b); }
  // std::min(a, b) and std::max(a, b): b where the comparison fails, NaN included.
  HS_INLINE V min(V a, V b) { return _mm256_min_ps(b, a); }
  HS_INLINE V max(V a, V b) { return _mm256_max_ps(b, a); }
  HS_INLINE V floor(V a) { return _mm256_floor_ps(a); }
  HS_INLINE M lt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  HS_INLINE M gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  HS_INLINE M ge(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  HS_INLINE M eq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  HS_INLINE M nle(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
  HS_INLINE M ord(V a) { return _mm256_cmp_ps(a, a, _CMP_ORD_Q); }
  // |a| ≤ 1e30.
  HS_INLINE M small(V a) {
    return _mm256_cmp_ps(_mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))),
                         _mm256_set1_ps(1e30f), _CMP_LE_OQ);
  }
  HS_INLINE V sel(M m, V yes, V no) { return _mm256_blendv_ps(no, yes, m); }
  HS_INLINE V keep(M m, V a) { return _mm256_and_ps(a, m); }
  HS_INLINE V clear(M m, V a) { return _mm256_andnot_ps(m, a); }
  HS_INLINE M mand(M a, M b) { return _mm256_and_ps(a, b); }
  HS_INLINE M mor(M a, M b) { return _mm256_or_ps(a, b); }
  // Lanes of b where a is clear.
  HS_INLINE M mandnot(M a, M b) { return _mm256_andnot_ps(a, b); }
  HS_INLINE unsigned bits(M m) { return unsigned(_mm256_movemask_ps(m)); }
  HS_INLINE V unpacklo(V a, V b) { return _mm256_unpacklo_ps(a, b); }
  HS_INLINE V unpackhi(V a, V b) { return _mm256_unpackhi_ps(a, b); }
  template <int kImm>
  HS_INLINE V shuffle(V a, V b) {
    return _mm256_shuffle_ps(a, b, kImm);
  }

  HS_INLINE I trunc(V a) { return _mm256_cvttps_epi32(a); }
  HS_INLINE V to_float(I i) { return _mm256_cvtepi32_ps(i); }
  HS_INLINE I imin(I i, std::int32_t m) { return _mm256_min_epi32(i, _mm256_set1_epi32(m)); }
  HS_INLINE M ieq(I i, std::int32_t m) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(i, _mm256_set1_epi32(m)));
  }
  // Lanes below lo or above hi.
  HS_INLINE M outside(I i, std::int32_t lo, std::int32_t hi) {
    return _mm256_castsi256_ps(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(lo), i),
                                               _mm256_cmpgt_epi32(i, _mm256_set1_epi32(hi))));
  }
  // The value of sector k (0 to 5) of each lane.
  HS_INLINE V sector(I k, float s0, float s1, float s2, float s3, float s4, float s5) {
    return _mm256_permutevar8x32_ps(_mm256_setr_ps(s0, s1, s2, s3, s4, s5, 0.0f, 0.0f), k);
  }
  // Eight RGBA pixels of 8-bit codes, one a lane, and whether their alphas are all 255.
  HS_INLINE I load_codes(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
  }
  HS_INLINE bool all_opaque(I c) {
    const I a = _mm256_cmpeq_epi32(_mm256_srli_epi32(c, 24), _mm256_set1_epi32(255));
    return _mm256_movemask_ps(_mm256_castsi256_ps(a)) == 0xff;
  }
  // Code k of each lane's pixel.
  template <int k>
  HS_INLINE I code_of(I c) {
    return _mm256_and_si256(_mm256_srli_epi32(c, 8 * k), _mm256_set1_epi32(0xff));
  }
  // The pixels of colour codes r, g and b (each 0 to 255) and alpha 255.
  HS_INLINE void store_codes(std::uint8_t* p, I r, I g, I b) {
    const I rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 8));
    const I ba = _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(int(0xff000000u)));
    _mm256_storeu_si256(reinterpret_cast<I*>(p), _mm256_or_si256(rg, ba));
  }
  // Each lane's entry offset into a table of eight floats an entry.
  HS_INLINE void store_offsets(std::int32_t* at, I i) {
    _mm256_store_si256(reinterpret_cast<I*>(at), _mm256_slli_epi32(i, 3));
  }
  // Four floats from base + at[k] + part, then four from base + at[k + 4] + part.
  HS_INLINE V quads(const float* base, const std::int32_t* at, int k, int part) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + at[k] + part)),
                                _mm_loadu_ps(base + at[k + 4] + part), 1);
  }
};

#undef HS_INLINE

}  // namespace

bool hue_saturation8_avx2(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix) {
  return hue_saturation_lanes<Avx2, 1>(px, lanes, mix);
}

bool hue_saturation16_avx2(Rgba* px, const HueSatLanes& lanes, const HueSatMix* mix) {
  return hue_saturation_lanes<Avx2, 2>(px, lanes, mix);
}

bool hue_saturation_codes16_avx2(const std::uint8_t* in, std::uint8_t* out,
                                 const HueSatLanes& lanes, const HueSatMix& mix) {
  return hue_saturation_lanes<Avx2, 2, true>(nullptr, lanes, &mix, in, out);
}

}  // namespace corvanthel_compose::adjust::detail
