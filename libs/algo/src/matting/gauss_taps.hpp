// Internal: the step of the tap loops of the Gaussian blurs (the matting blur, Feather and the
// retouch blur), out[x] += t × in[x], in one version per instruction set chosen at run time. Every
// version multiplies, then adds, each value on its own (no fused operations, no reordering), so all
// give the same bits.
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

}  // namespace corvanthel_algo::matting::detail
