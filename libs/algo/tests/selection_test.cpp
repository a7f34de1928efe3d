#include "corvanthel_algo/selection.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanthel_algo::selection {
namespace {

// Brute-force separable Gaussian with the truncated, normalised kernel feathering promises:
// weights exp(−j²/2σ²) / N for |j| ≤ ⌈3σ⌉, values outside the image 0, all in doubles.
std::vector<double> reference(const std::vector<float>& mask, std::size_t w, std::size_t h, float radius) {
  const double sigma = radius / 2.0f;
  const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(std::ceil(3.0 * sigma));
  double norm = 1.0;
  for (std::ptrdiff_t j = 1; j <= r; ++j) norm += 2.0 * std::exp(-double(j * j) / (2 * sigma * sigma));
  const auto g = [&](std::ptrdiff_t j) { return std::exp(-double(j * j) / (2 * sigma * sigma)) / norm; };
  std::vector<double> tmp(w * h, 0.0), out(w * h, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::ptrdiff_t x = 0; x < std::ptrdiff_t(w); ++x)
      for (std::ptrdiff_t j = -r; j <= r; ++j)
        if (x + j >= 0 && x + j < std::ptrdiff_t(w)) tmp[y * w + x] += g(j) * mask[y * w + std::size_t(x + j)];
  for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(h); ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::ptrdiff_t j = -r; j <= r; ++j)
        if (y + j >= 0 && y + j < std::ptrdiff_t(h)) out[std::size_t(y) * w + x] += g(j) * tmp[std::size_t(y + j) * w + x];
  return out;
}

std::vector<float> square(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
  std::vector<float> m(w * h, 0.0f);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1.0f;
  return m;
}

TEST(FeatherTest, AgreesWithBruteForceForTapsAndCosineKernels) {
  const struct {
    float radius;
    double tolerance;  // taps: float rounding; cosine series: within 0.3/255 per pass
  } cases[] = {{1.0f, 1e-5}, {4.0f, 1e-5}, {8.0f, 1e-5}, {12.0f, 2 * 0.3 / 255 + 1e-5}, {30.0f, 2 * 0.3 / 255 + 1e-5}};
  const std::size_t w = 150, h = 90;
  std::vector<float> mask = square(w, h, 40, 20, 110, 70);
  mask[5 * w + 7] = 0.5f;  // a lone soft pixel near the edge
  for (const auto& c : cases) {
    const auto got = feather(mask, w, h, c.radius);
    const auto want = reference(mask, w, h, c.radius);
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    EXPECT_LE(worst, c.tolerance) << "radius " << c.radius;
  }
}

TEST(FeatherTest, FullImageKeepsItsInteriorAndDarkensItsEdges) {
  const std::size_t w = 200, h = 200;
  const std::vector<float> full(w * h, 1.0f);
  const auto out = feather(full, w, h, 20.0f);
  EXPECT_EQ(out[100 * w + 100], 1.0f);
  EXPECT_GT(out[100 * w], 0.5f);
  EXPECT_LT(out[100 * w], 0.55f);
  // Both passes darken the corner as they darken each edge: about a quarter.
  EXPECT_NEAR(out[0], out[100 * w] * out[100 * w], 1e-3f);
}

TEST(FeatherTest, UnchangedInputs) {
  const std::vector<float> m = square(8, 8, 2, 2, 6, 6);
  EXPECT_EQ(feather(m, 8, 8, 0.1f), m);
  EXPECT_EQ(feather(m, 8, 8, -3.0f), m);
  EXPECT_EQ(feather(m, 8, 8, std::nanf("")), m);
  EXPECT_EQ(feather(m, 8, 7, 4.0f), m);  // length disagrees with the size
  const std::vector<float> zero(64, 0.0f);
  EXPECT_EQ(feather(zero, 8, 8, 4.0f), zero);
  EXPECT_NE(feather(m, 8, 8, 0.5f), m);
  // Tiny results are exactly zero, so bounds stay tight far from the shape.
  const auto far = feather(square(64, 8, 0, 0, 2, 8), 64, 8, 2.0f);
  EXPECT_EQ(far[4 * 64 + 63], 0.0f);
}

TEST(CombineTest, Modes) {
  const Rect r{0, 0, 4, 1};
  const std::vector<float> old_mask = {1.0f, 0.5f, 0.0f, 1.0f};
  const auto existing = mask_to_surface(old_mask, r);
  const std::vector<float> n = {0.5f, 1.0f, 0.25f, 0.0f};
  const auto read = [&](const std::optional<Surface>& s) { return mask_from_surface(s, r); };
  const auto b = [](int v) { return static_cast<float>(v) / 255.0f; };
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Replace)), (std::vector<float>{b(128), 1, b(64), 0}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Add)), (std::vector<float>{1, 1, b(64), 1}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Subtract)), (std::vector<float>{b(127), 0, 0, 1}));
  EXPECT_EQ(read(combine(existing, n, r, CombineMode::Intersect)), (std::vector<float>{b(128), b(128), 0, 0}));
  EXPECT_FALSE(combine(existing, std::vector<float>(4, 1.0f), r, CombineMode::Subtract));
  EXPECT_FALSE(combine(existing, n, Rect{}, CombineMode::Add));
  // Outside the rectangle nothing is kept.
  const auto wide = mask_to_surface(std::vector<float>(8, 1.0f), Rect{0, 0, 8, 1});
  const auto kept = combine(wide, n, r, CombineMode::Add);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content_bounds(), r);
  EXPECT_EQ(q8(std::nanf("")), 0);
  EXPECT_EQ(q8(2.0f), 255);
  EXPECT_EQ(q8(0.5f), 128);
}

}  // namespace
}  // namespace corvanthel_algo::selection
