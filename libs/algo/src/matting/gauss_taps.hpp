// Internal: the step of the tap loops of the Gaussian blurs (the matting blur and Feather),
// out[x] += t × in[x], in one version per instruction set chosen at run time. Every version
// multiplies, then adds, each value on its own (no fused operations, no reordering), so all give
// the same bits.
#pragma once

#include <cstddef>

namespace corvanthel_algo::matting::detail {

using AddScaled = void (*)(float* out, const float* in, float t, std::size_t n);

void add_scaled_base(float* out, const float* in, float t, std::size_t n);
void add_scaled_avx2(float* out, const float* in, float t, std::size_t n);

// The version in use: AVX2 when the processor runs it.
[[nodiscard]] AddScaled add_scaled();

}  // namespace corvanthel_algo::matting::detail
