// Internal: the kernels of the tent blur, one set per vector width, chosen at run time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace corvanthel_compose::effects::blur_kernels {

// The box of a tent: width s, half width h, weight f of the two outermost taps, and m, the
// distance of those taps from the centre.
struct Box {
  double s, h, f;
  std::int64_t m;
};

// Blurs rows [r0, r1) of a plane `width` samples wide (r1 − r0 a multiple of `lanes`) along
// the rows: two boxes, `lanes` rows at once, one in each vector lane. `dst` may be `src`: a
// group is read whole before it is written. `scratch` holds
// rows_scratch(width, box.m, lanes) doubles, aligned to 256 bytes. Returns the largest magnitude
// among the values read (0 for none; NaNs are passed over).
using TentRows = float (*)(const float* src, float* dst, std::size_t width, std::size_t r0,
                           std::size_t r1, const Box& box, double* scratch);
// Blurs columns [x0, x1) of a plane (x1 − x0 a multiple of `column_lanes`) along the columns: two
// boxes, `column_lanes` neighbouring columns at once, read and written in their rows. `dst` may be
// `src`: a row is written only once the strip has read every row it needs. `scratch` holds
// columns_scratch(box.m, lanes) doubles, aligned to 256 bytes. Results of a magnitude below
// `residue` are written as 0 (a NaN is kept).
using TentColumns = void (*)(const float* src, float* dst, std::size_t width, std::size_t height,
                             std::size_t x0, std::size_t x1, const Box& box, double* scratch,
                             float residue);

// Entries of the ring in which a line keeps the first box's latest outputs: at least the 2m + 1
// that the second box reads, a power of two.
inline std::size_t column_ring(std::int64_t m) {
  return std::bit_ceil(2 * static_cast<std::size_t>(m) + 1);
}
inline std::size_t rows_scratch(std::size_t width, std::int64_t m, std::size_t lanes) {
  return (width + column_ring(m)) * lanes;
}
// The ring of the first box's outputs, then as many of the strip's rows of floats.
inline std::size_t columns_scratch(std::int64_t m, std::size_t lanes) {
  return column_ring(m) * lanes + (column_ring(m) * lanes + 1) / 2;
}

struct Kernels {
  std::size_t lanes;         // rows at once
  std::size_t column_lanes;  // columns at once
  TentRows rows;
  TentColumns columns;
  const char* name;
};

// Every lane performs exactly the steps of `box_line` and `tent_fast` (no reassociation, no
// fused operations), so each set gives the same bits as a row or column blurred alone.
Kernels kernels_base();
Kernels kernels_avx2();
Kernels kernels_avx512();

// The set in use.
Kernels kernels();
// The set `tent` uses: 0 the base one, 1 AVX2, 2 AVX-512; higher requests are lowered to what
// the processor runs. Lets the tests run every set on one machine.
void force_level(int level);
// The name of the set in use: "avx512", "avx2" or "base".
const char* level_name();

}  // namespace corvanthel_compose::effects::blur_kernels
