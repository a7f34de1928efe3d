// The disc median's bit-by-bit selection with AVX2 (this unit is compiled with -mavx2): 32
// samples a vector where the base code takes 16, the same levels.
#include <immintrin.h>

#include <vector>

#include "filters/median_levels.hpp"

namespace corvanthel_algo::noise::detail {

namespace {

struct Avx2Lanes {
  using V = __m256i;
  static constexpr std::size_t N = 32;
  static V load(const std::int8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void store(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V splat(std::int8_t v) { return _mm256_set1_epi8(v); }
  static V gt(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V bit_or(V a, V b) { return _mm256_or_si256(a, b); }
  static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V min_u(V a, V b) { return _mm256_min_epu8(a, b); }
  static V eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
};

}  // namespace

void select_rows_avx2(const SelectRows& job) {
  // No pool task runs inside the selection, so one thread never holds two jobs' rows.
  thread_local std::vector<std::int8_t> flipped;
  const auto r = std::size_t(job.r);
  flipped.resize((kSelectBlock + 2 * r) * (job.width + 2 * r) * job.channels);
  std::ptrdiff_t off[kMostSelected];
  select_rows<Avx2Lanes>(job, flipped.data(), off);
  if (flipped.capacity() > std::size_t(1) << 22) std::vector<std::int8_t>().swap(flipped);
}

}  // namespace corvanthel_algo::noise::detail
