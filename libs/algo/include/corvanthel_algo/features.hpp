// Corner features of grey images, their oriented binary descriptors, descriptor matching and the
// small direct motion fits behind robust registration. Every function is pure and may run on any
// number of threads; the descriptor sampling pattern is built once on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::features {

using corvanthel_geom::Point;

struct Corner {
  float x = 0.0f;  // integer column of the corner pixel
  float y = 0.0f;  // integer row of the corner pixel
  float response = 0.0f;
  friend bool operator==(const Corner&, const Corner&) = default;
};

// 256 bits; bit n is bit n mod 64 of word n / 64 and belongs to point pair n of `pairs`.
struct Descriptor {
  std::array<std::uint64_t, 4> words{};
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

// The number of differing bits.
[[nodiscard]] std::uint32_t hamming(const Descriptor& a, const Descriptor& b);

// Separable box blur of `radius` (horizontal pass, then vertical pass), edges clamped.
[[nodiscard]] std::vector<float> blur(std::span<const float> plane, std::size_t width,
                                      std::size_t height, std::size_t radius);

// Harris corners, strongest first, at most `max`, no two closer than `spacing`; `mask` (when
// given, width × height flags) must be true on the 7 × 7 grid of samples 5 pixels apart around a
// corner.
[[nodiscard]] std::vector<Corner> harris(std::size_t width, std::size_t height,
                                         std::span<const float> gray, std::size_t max,
                                         std::optional<std::span<const std::uint8_t>> mask,
                                         float spacing);

// The fixed sampling pattern: 256 point pairs (x1, y1, x2, y2), offsets within [−13, 13].
[[nodiscard]] const std::array<std::array<float, 4>, 256>& pairs();

// One descriptor per corner, in corner order; `upright` skips the orientation estimate.
[[nodiscard]] std::vector<Descriptor> describe(std::size_t width, std::size_t height,
                                               std::span<const float> gray,
                                               std::span<const Corner> corners, bool upright);

// Mutual nearest neighbours of a in b that pass the ratio test, as (index into a, index into b)
// ordered by the index into a. Runs on the shared data-parallel pool.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> match_descriptors(
    std::span<const Descriptor> a, std::span<const Descriptor> b, float ratio);

// One row of a least-squares system: coefficients (at least n are read) and right-hand side.
struct LsRow {
  std::vector<double> coefficients;
  double rhs = 0.0;
};

// The n unknowns minimising Σ (row · x − rhs)² through the normal equations; nothing when a
// pivot is below 1e-12.
[[nodiscard]] std::optional<std::vector<double>> least_squares(std::span<const LsRow> rows,
                                                               std::size_t n);

enum class FitModel : std::uint8_t { Translation = 0, Similarity = 1, Projective = 2 };

// The motion of `model` mapping src onto dst over the first min(|src|, |dst|) pairs, with m8 = 1;
// nothing with too few points or a degenerate system.
[[nodiscard]] std::optional<Homography> fit(FitModel model, std::span<const Point> src,
                                            std::span<const Point> dst);

}  // namespace corvanthel_algo::features
