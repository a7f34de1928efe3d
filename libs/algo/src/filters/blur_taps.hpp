// Internal: the tap sums of the small-radius separable blur, out[i] (+)= w[k] × src[k × step + i]
// over the taps in order, in one version per instruction set chosen at run time. Every version
// multiplies, then adds, each value on its own, in tap order (no fused operations, no
// reordering), so all give the same bits.
#pragma once

#include <cstddef>

namespace corvanthel_algo::blur::detail {

using TapsInto = void (*)(float* out, std::size_t n, const float* src, std::size_t step,
                          const float* w, std::size_t taps, bool from_zero);

// Sixteen lanes a vector, on processors with AVX-512.
void taps_into_avx512(float* out, std::size_t n, const float* src, std::size_t step,
                      const float* w, std::size_t taps, bool from_zero);

}  // namespace corvanthel_algo::blur::detail
