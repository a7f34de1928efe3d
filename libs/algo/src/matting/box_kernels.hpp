// Internal: the per-value loops of the guided filters' box means and of the colour filter's
// coefficients, in one version per instruction set chosen at run time. Every version does the
// base code's operations on each value in its order (no fused operations, no reordering), so all
// give the same bits.
#pragma once

#include <cstddef>

namespace corvanthel_algo::matting::detail {

struct BoxKernels {
  // next[i] = prev[i] + double(float((b[i] − a[i]) / d)) for i < n: a row mean, rounded, added to
  // its column's prefix sum.
  void (*row_means)(const double* b, const double* a, const double* prev, double* next,
                    std::size_t n, double d);
  // out[i] = float((b[i] − a[i]) / d) for i < n.
  void (*quotients)(const double* b, const double* a, float* out, std::size_t n, double d);
  // The colour guided filter's coefficients a_R, a_G, a_B and b of `cols` pixels from their
  // thirteen means (R, G, B, p, R·p, G·p, B·p, R·R, R·G, R·B, G·G, G·B, B·B; mean k of pixel c at
  // means[k · cols + c]), written at out[k · stride + c] for k = 0 .. 3.
  void (*color_coefficients)(const float* means, std::size_t cols, double eps, float* out,
                             std::size_t stride);
};

BoxKernels box_kernels_base();
BoxKernels box_kernels_avx2();
BoxKernels box_kernels_avx512();

// The highest level of kernels the processor runs: 0 the base ones, 1 AVX2, 2 AVX-512.
[[nodiscard]] int box_kernels_best();
// Uses the kernels of `level`, lowered to the best one the processor runs (tests run every level
// on one machine).
void force_box_kernels(int level);
// The kernels of the level in use.
[[nodiscard]] BoxKernels box_kernels();

}  // namespace corvanthel_algo::matting::detail
