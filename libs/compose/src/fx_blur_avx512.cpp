// The tent blur's kernels over eight doubles at once with AVX-512 (this unit is compiled with
// -mavx512f).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "fx_blur_simd.hpp"

namespace corvanthel_compose::effects::blur_kernels {

Kernels kernels_avx512() { return {8, 32, tent_rows<8>, tent_columns<32>, "avx512"}; }

}  // namespace corvanthel_compose::effects::blur_kernels
