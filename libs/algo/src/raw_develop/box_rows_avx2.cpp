// The box means' row kernels with AVX2 (this unit is compiled with -mavx2 -O3): the loops the
// base code runs, four doubles a register where the base instruction set takes two.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include "raw_develop/box_rows.hpp"

namespace corvanthel_algo::camera_raw::kernels {

void box_quotients_avx2(const double* from, float* to, std::size_t n, double d) {
  for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<float>(from[i] / d);
}

void box_column_step_avx2(double* sums, const float* add, const float* sub, float* out,
                          std::size_t n, double d) {
  for (std::size_t c = 0; c < n; ++c) {
    out[c] = static_cast<float>(sums[c] / d);
    sums[c] += static_cast<double>(add[c] - sub[c]);
  }
}

void box_rows4_avx2(const float* const* in, float* const* out, std::size_t width,
                    std::size_t radius, const double* s0, double d) {
  const float *in0 = in[0], *in1 = in[1], *in2 = in[2], *in3 = in[3];
  float *out0 = out[0], *out1 = out[1], *out2 = out[2], *out3 = out[3];
  const __m256d div = _mm256_set1_pd(d);
  __m256d s = _mm256_loadu_pd(s0);
  const auto step = [&](std::size_t x, std::size_t add, std::size_t sub) {
    const __m128 q = _mm256_cvtpd_ps(_mm256_div_pd(s, div));
    out0[x] = _mm_cvtss_f32(q);
    out1[x] = _mm_cvtss_f32(_mm_shuffle_ps(q, q, 1));
    out2[x] = _mm_cvtss_f32(_mm_shuffle_ps(q, q, 2));
    out3[x] = _mm_cvtss_f32(_mm_shuffle_ps(q, q, 3));
    const __m128 a = _mm_setr_ps(in0[add], in1[add], in2[add], in3[add]);
    const __m128 b = _mm_setr_ps(in0[sub], in1[sub], in2[sub], in3[sub]);
    s = _mm256_add_pd(s, _mm256_sub_pd(_mm256_cvtps_pd(a), _mm256_cvtps_pd(b)));
  };
  // Where neither index is clamped (x ≥ r and x + r + 1 < width) they follow x.
  const std::size_t lo = std::min(radius, width);
  const std::size_t hi = radius + 1 < width ? width - radius - 1 : 0;
  std::size_t x = 0;
  for (; x < lo && x < width; ++x)
    step(x, clamp_index(x + 1, radius, true, width), clamp_index(x, radius, false, width));
  for (; x < hi; ++x) step(x, x + radius + 1, x - radius);
  for (; x < width; ++x)
    step(x, clamp_index(x + 1, radius, true, width), clamp_index(x, radius, false, width));
}

}  // namespace corvanthel_algo::camera_raw::kernels
