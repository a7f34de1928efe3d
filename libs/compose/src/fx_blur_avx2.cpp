// The tent blur's kernels over four doubles at once with AVX2 (this unit is compiled with
// -mavx2).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "fx_blur_simd.hpp"

namespace corvanthel_compose::effects::blur_kernels {

Kernels kernels_avx2() { return {4, 32, tent_rows<4>, tent_columns<32>, "avx2"}; }

}  // namespace corvanthel_compose::effects::blur_kernels
