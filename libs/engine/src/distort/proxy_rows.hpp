// The steps of the registration proxy: each stored 8-bit pixel's alpha and alpha-weighted
// luminance, and a row of them added to the sums of the cells they fall in. proxy_rows.cpp holds
// the base code and the choice of level, proxy_rows_avx2.cpp the same steps with AVX2; every level
// gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_engine::photo_cmds::detail {

// The luminance weights of red, green and blue.
inline constexpr double kLumaWeights[3] = {0.2126, 0.7152, 0.0722};

// `n` pixels of `samples` bytes each (1 or 2 for grey, 3 or 4 for RGB; with `alpha` the last is
// alpha). Pixel i's value of a code c is c / 255 in float; its alpha a is that of its alpha code
// (1 without alpha), its luminance the double sum (w0 × red + w1 × green) + w2 × blue of
// `kLumaWeights` times the values (grey gives its value to all three), and
// weighted[i] = a × luminance, opacity[i] = a.
struct ByteRun {
  const std::uint8_t* pixels = nullptr;
  std::size_t n = 0;
  std::size_t samples = 4;
  bool alpha = true;
};

// One row's pixels added to the sums of the cells of `f` pixels they fall in: for every offset j
// below f in turn, and every cell c below `cells`, lum[c] += weighted[c × f + j] and
// alpha[c] += opacity[c × f + j], so that each cell adds its pixels left to right.
struct CellRow {
  const double* weighted = nullptr;
  const float* opacity = nullptr;
  std::size_t cells = 0;
  std::size_t f = 1;
  double* lum = nullptr;
  double* alpha = nullptr;
};

// The level the proxy step runs at: the best this processor has, which tests lower to run every
// level.
corvanthel_base::simd::LevelSwitch& proxy_levels();

// The step at the current level.
void weigh_bytes(const ByteRun& run, double* weighted, float* opacity);

// The cells' sums at the current level.
void add_cells(const CellRow& row);
void add_cells_base(const CellRow& row);
void add_cells_avx2(const CellRow& row);

// The step in the base code.
void weigh_bytes_base(const ByteRun& run, double* weighted, float* opacity);

// The step with AVX2.
void weigh_bytes_avx2(const ByteRun& run, double* weighted, float* opacity);

}  // namespace corvanthel_engine::photo_cmds::detail
