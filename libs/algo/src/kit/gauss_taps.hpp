// Internal: the tap loops of the Gaussian blurs (the matting blur, Feather, the retouch blur and
// the vertical pass of the small-radius filter blur), built on the step out[x] += t × in[x], in
// one version per instruction set chosen at run time.
// Every version multiplies, then adds, each value on its own (no fused operations, no reordering),
// so all give the same bits.
#pragma once

#include <cstddef>

namespace corvanthel_algo::matting::detail {

using AddScaled = void (*)(float* out, const float* in, float t, std::size_t n);

void add_scaled_base(float* out, const float* in, float t, std::size_t n);
void add_scaled_avx2(float* out, const float* in, float t, std::size_t n);

// The version in use: AVX2 when the processor runs it.
[[nodiscard]] AddScaled add_scaled();

// out[x] += w[0] × in[x] + w[1] × in[x + stride] + … over `taps` weights, added in that order:
// the same bits as `add_scaled` once per tap, with each run of outputs kept in registers across
// the taps.
using SumTaps = void (*)(float* out, const float* in, std::size_t stride, const float* w,
                         std::size_t taps, std::size_t n);

void sum_taps_base(float* out, const float* in, std::size_t stride, const float* w,
                   std::size_t taps, std::size_t n);
void sum_taps_avx2(float* out, const float* in, std::size_t stride, const float* w,
                   std::size_t taps, std::size_t n);

// The version in use: AVX2 when the processor runs it.
[[nodiscard]] SumTaps sum_taps();

// out[x] = w[0] × rows[0][x] + w[1] × rows[1][x] + … over `taps` rows, added in that order to a
// sum that starts at +0: the same bits as `add_scaled` once per tap on a zeroed output, with each
// run of outputs kept in registers across the taps. The rows may repeat (a clamped border) and
// overlap (rows[t] = line + t runs the taps along one line); `out` is only written.
using SumRows = void (*)(float* out, const float* const* rows, const float* w, std::size_t taps,
                         std::size_t n);

void sum_rows_base(float* out, const float* const* rows, const float* w, std::size_t taps,
                   std::size_t n);
void sum_rows_avx2(float* out, const float* const* rows, const float* w, std::size_t taps,
                   std::size_t n);
void sum_rows_avx512(float* out, const float* const* rows, const float* w, std::size_t taps,
                     std::size_t n);

// `sum_rows` for several output rows at once, output row m at out + m × pitch reading
// rows[m..m + taps − 1]: each source row is loaded once for all the outputs it feeds (down a
// column, row m + t feeds output m with tap t). The same bits as `sum_rows` row by row. Each
// version makes its own number of rows a call, below.
using SumRowsDown = void (*)(float* out, std::size_t pitch, const float* const* rows,
                             const float* w, std::size_t taps, std::size_t n);

inline constexpr std::size_t kDownRowsBase = 4, kDownRowsAvx2 = 4, kDownRowsAvx512 = 8;
void sum_rows_down_base(float* out, std::size_t pitch, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n);
void sum_rows_down_avx2(float* out, std::size_t pitch, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n);
void sum_rows_down_avx512(float* out, std::size_t pitch, const float* const* rows, const float* w,
                          std::size_t taps, std::size_t n);

struct DownKernel {
  SumRowsDown run;
  std::size_t rows;  // output rows a call
};

// Whether the level in use (`corvanthel_base::simd::level()`) runs `sum_rows_avx512`.
[[nodiscard]] bool has_avx512();
// The version in use: AVX-512, else AVX2, when the processor runs it.
[[nodiscard]] SumRows sum_rows();
[[nodiscard]] DownKernel sum_rows_down();

}  // namespace corvanthel_algo::matting::detail
