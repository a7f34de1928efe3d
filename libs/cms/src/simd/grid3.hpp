// Three-input grids of the exact float pipeline over whole channel rows: the cell, tetrahedron and
// weights of several pixels at once in vector lanes, then each pixel's interpolation, with every
// pixel's arithmetic that of `clut::Clut::eval` (the same floats in the same order, no fused
// multiply-adds). Each level's kernel is in the unit compiled for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_cms::simd {

// A grid with at least two points on each of its three axes.
struct Grid3 {
  const float* data;
  std::uint32_t points[3];   // grid points per axis
  std::uint32_t strides[3];  // floats between neighbouring points per axis
  std::size_t outputs;
};

// For the first `m` pixels of channel rows `rows[0..2]` (x, y, z), the grid's outputs written to
// rows[0..outputs-1] in place (a pixel's outputs replace its own inputs only).
void grid3_rows_sse41(const Grid3& g, float* const* rows, std::size_t m);
void grid3_rows_avx2(const Grid3& g, float* const* rows, std::size_t m);

}  // namespace corvanthel_cms::simd
