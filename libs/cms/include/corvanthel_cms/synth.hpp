// The synthetic CMYK output profile: a model of four process inks on coated paper (Neugebauer
// primaries with dot gain and a Yule-Nielsen sum), ink separation with black generation and a
// total ink limit, gamut compression for the perceptual table, and the assembled ICC profile.
// Every function here is pure; generating a profile is expensive (the B2A tables run on the
// shared data-parallel pool), which is why the built-in one is stored pre-generated.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_cms/clut.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::synth {

using Vec3 = std::array<double, 3>;

struct CmykParams {
  std::string description;
  double total_ink = 3.0;       // limit on c + m + y + k
  double black_start = 0.2;     // gray component where black generation starts
  double black_max = 0.95;      // black at a gray component of 1
  double black_exponent = 1.1;  // exponent of the black-generation curve
  std::array<double, 4> dot_gain{0.14, 0.14, 0.14, 0.17};  // cyan, magenta, yellow, black
  std::size_t a2b_grid = 11;
  std::size_t b2a_grid = 21;
};

// The forward printing model.
struct CmykModel {
  // Square roots of X, Y, Z of the sixteen ink combinations (bit 0 cyan .. bit 3 black).
  std::array<Vec3, 16> primaries{};
  std::array<double, 4> dot_gain{};
  Vec3 paper{};  // XYZ of bare paper

  [[nodiscard]] static CmykModel coated(const std::array<double, 4>& dot_gain);
  // XYZ (relative to D50 white) of an ink combination.
  Vec3 xyz(double c, double m, double y, double k) const;
  // Lab relative to the paper (bare paper is L 100, a = b = 0).
  Vec3 lab(double c, double m, double y, double k) const;
};

// The largest chroma the model reaches per L* band (41, near r * 2.5) and hue sector (72, 5 deg).
struct GamutBoundary {
  std::vector<double> chroma;  // 41 * 72, band major
  double min_l = 100.0;
  double at(std::size_t band, std::size_t sector) const { return chroma[band * 72 + sector]; }
};

// (c, m, y) of the given starting points projected onto the ink limit.
Vec3 project(Vec3 p, double limit);

// Levenberg-Marquardt search for the inks (black fixed) that reach `target` Lab; returns c, m, y
// and the remaining colour difference.
std::array<double, 4> solve_cmy(const CmykModel& model, const Vec3& target,
                                std::span<const Vec3> starts, double k, double limit);

// Separation of `target` Lab with black generation and the total ink limit; returns c, m, y, k
// and the remaining colour difference. `previous` is the neighbouring node's result.
std::array<double, 5> separate(const CmykModel& model, const CmykParams& params, const Vec3& target,
                               const std::optional<std::array<double, 4>>& previous);

// The measured gamut boundary of the model under the ink limit.
[[nodiscard]] GamutBoundary gamut_boundary(const CmykModel& model, const CmykParams& params);

// The A2B grid (CMYK to legacy 16-bit Lab scaled to 0..1).
[[nodiscard]] clut::Clut a2b_table(const CmykModel& model, const CmykParams& params);

// The B2A grid (legacy 16-bit Lab to CMYK); perceptual when a boundary is given.
[[nodiscard]] clut::Clut b2a_table(const CmykModel& model, const CmykParams& params,
                     const GamutBoundary* boundary);

// One row of the B2A grid: the nodes (i0, i1, 0..n - 1) of row i0 * n + i1, four values each.
// Rows are independent of each other, so the grid is the concatenation of its rows.
[[nodiscard]] std::vector<float> b2a_row(const CmykModel& model, const CmykParams& params,
                           const GamutBoundary* boundary, std::size_t row);

// A grid packed as a lut16 table with identity input and output curves.
[[nodiscard]] profile::Lut lut16(const clut::Clut& grid);

// The finished output profile with its own ICC encoding.
[[nodiscard]] profile::Profile cmyk_profile(const CmykParams& params);

}  // namespace corvanthel_cms::synth
