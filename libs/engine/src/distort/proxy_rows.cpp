/*
 * Turns 8-bit pixels into alpha and alpha-weighted luminance, and adds rows of the results to
 * per-cell sums. The unsuffixed functions read one shared level switch on each call and hand over
 * to the AVX2 versions or the base ones. The AVX2 versions call the base functions for whatever
 * their lanes leave over, so the order and precision of the arithmetic here must match theirs.
 */
#include "distort/proxy_rows.hpp"

#include <array>

namespace corvanthel_engine::photo_cmds::detail {

namespace {

// Each code's value and its three luminance terms, as the step's definition gives them.
struct Terms {
  std::array<float, 256> value{};
  std::array<std::array<double, 256>, 3> term{};

  Terms() {
    for (std::size_t c = 0; c < 256; ++c) {
      value[c] = static_cast<float>(c) / 255.0f;
      // The float quotient is widened and then multiplied in double, as in the lanes; dividing in
      // double would change the low bits.
      for (std::size_t k = 0; k < 3; ++k) term[k][c] = kLumaWeights[k] * value[c];
    }
  }
};

template <bool Rgb, bool Alpha>
void weigh_base(const ByteRun& run, double* weighted, float* opacity) {
  static const Terms terms;
  const double* t0 = terms.term[0].data();
  const double* t1 = terms.term[1].data();
  const double* t2 = terms.term[2].data();
  const float* value = terms.value.data();
  const std::size_t spp = run.samples;
  for (std::size_t i = 0; i < run.n; ++i) {
    const std::uint8_t* px = run.pixels + i * spp;
    // Grey also sums three terms instead of using its value directly, because the rounded sum of
    // the weights need not be exactly 1.
    const double lumin =
        Rgb ? t0[px[0]] + t1[px[1]] + t2[px[2]] : t0[px[0]] + t1[px[0]] + t2[px[0]];
    const float al = Alpha ? value[px[spp - 1]] : 1.0f;
    weighted[i] = al * lumin;
    opacity[i] = al;
  }
}

}  // namespace

corvanthel_base::simd::LevelSwitch& proxy_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void weigh_bytes(const ByteRun& run, double* weighted, float* opacity) {
  if (proxy_levels().current() == corvanthel_base::simd::Level::Avx2)
    return weigh_bytes_avx2(run, weighted, opacity);
  weigh_bytes_base(run, weighted, opacity);
}

void weigh_bytes_base(const ByteRun& run, double* weighted, float* opacity) {
  const bool rgb = run.samples >= 3;
  if (rgb && run.alpha)
    weigh_base<true, true>(run, weighted, opacity);
  else if (rgb)
    weigh_base<true, false>(run, weighted, opacity);
  else if (run.alpha)
    weigh_base<false, true>(run, weighted, opacity);
  else
    weigh_base<false, false>(run, weighted, opacity);
}

void add_cells(const CellRow& row) {
  if (proxy_levels().current() == corvanthel_base::simd::Level::Avx2) return add_cells_avx2(row);
  add_cells_base(row);
}

void add_cells_base(const CellRow& row) {
  // Each cell still gets its pixels left to right: with f = 2, cell 1 adds entry 2, then entry 3.
  for (std::size_t j = 0; j < row.f; ++j)
    for (std::size_t c = 0; c < row.cells; ++c) {
      row.lum[c] += row.weighted[c * row.f + j];
      row.alpha[c] += row.opacity[c * row.f + j];
    }
}

}  // namespace corvanthel_engine::photo_cmds::detail
