// The mix of an adjusted copy into the buffer with its quantisation, eight values at once, chosen
// at run time where the processor has AVX2.
#pragma once

#include <cstddef>

namespace corvanthel_compose::detail {

// For every pixel of `d` (4 floats each, `pixels` of them): the colour values moved the fraction
// k of the way to those of `a`, alpha kept, then every value v rounded to floor(v q + 0.5) / q,
// with the scalar loop's operations in its order (no fused multiply-add), so bit for bit its
// results.
void mix_quantise_avx2(float* d, const float* a, std::size_t pixels, float k, float q);

}  // namespace corvanthel_compose::detail
