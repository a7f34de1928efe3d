/*
 * Wraps the shared loop bodies as baseline versions and picks which version of each loop callers
 * get. Each picker reads the SIMD level on its first call and keeps the result in a static, so a
 * later change of level does not alter it.
 */
#include "kit/gauss_taps.hpp"

#include "corvanthel_base/simd_level.hpp"
#include "kit/gauss_taps_kernel.hpp"

namespace corvanthel_algo::matting::detail {

void add_scaled_base(float* out, const float* in, float t, std::size_t n) {
  add_scaled_body(out, in, t, n);
}

void sum_taps_base(float* out, const float* in, std::size_t stride, const float* w,
                   std::size_t taps, std::size_t n) {
  sum_taps_body(out, in, stride, w, taps, n);
}

void sum_rows_base(float* out, const float* const* rows, const float* w, std::size_t taps,
                   std::size_t n) {
  sum_rows_body<16, 8>(out, rows, w, taps, n);
}

void sum_rows_down_base(float* out, std::size_t pitch, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n) {
  // Four output rows by 8 columns (two vectors of 4 floats) a block; with 5 taps it reads rows[0]
  // to rows[7].
  sum_rows_down_body<16, 2, kDownRowsBase>(out, pitch, rows, w, taps, n);
}

bool has_avx512() { return corvanthel_base::simd::level() == corvanthel_base::simd::Level::Avx512; }

namespace {

bool gauss_has_avx2() {
  // An ordered test, so levels above Avx2 also pass: `sum_taps` and `add_scaled` have no wider
  // version to choose.
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

}  // namespace

SumRows sum_rows() {
  static const SumRows chosen = [] {
    if (has_avx512()) return sum_rows_avx512;
    return gauss_has_avx2() ? sum_rows_avx2 : sum_rows_base;
  }();
  return chosen;
}

DownKernel sum_rows_down() {
  static const DownKernel chosen = [] {
    // The row count is paired with its function because callers must supply taps + rows − 1 source
    // rows.
    if (has_avx512()) return DownKernel{sum_rows_down_avx512, kDownRowsAvx512};
    if (gauss_has_avx2()) return DownKernel{sum_rows_down_avx2, kDownRowsAvx2};
    return DownKernel{sum_rows_down_base, kDownRowsBase};
  }();
  return chosen;
}

SumTaps sum_taps() {
  static const SumTaps chosen = gauss_has_avx2() ? sum_taps_avx2 : sum_taps_base;
  return chosen;
}

AddScaled add_scaled() {
  static const AddScaled chosen = gauss_has_avx2() ? add_scaled_avx2 : add_scaled_base;
  return chosen;
}

}  // namespace corvanthel_algo::matting::detail
