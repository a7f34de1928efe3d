/*
 * Checks the Gaussian line filter, the two-dimensional feather built on it, and the box-mean
 * Smooth with its contrast curve. Kernels take one of two forms, explicit taps or a cosine fit,
 * and both are measured against the same double-precision sampled Gaussian. Helpers for finding
 * the nonzero area and for splitting columns into strips are tested on their own. Smooth is
 * compared with a direct window sum, and its edge rule differs from the filter's: it repeats
 * border pixels where the filter reads zeros.
 */
#include "corvanthel_algo/selection_blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace corvanthel_algo::selection_blur {
namespace selection_blur_test {
namespace {

// The sampled, normalised Gaussian exp(−j²/2σ²) / N with N over the full radius r, in doubles.
std::vector<double> sampled(double sigma, std::size_t r) {
  // Only j ≥ 0 is stored, so each weight off the centre counts twice in the norm.
  double norm = 1.0;
  for (std::size_t j = 1; j <= r; ++j) norm += 2.0 * std::exp(-double(j * j) / (2 * sigma * sigma));
  std::vector<double> g(r + 1);
  for (std::size_t j = 0; j <= r; ++j) g[j] = std::exp(-double(j * j) / (2 * sigma * sigma)) / norm;
  return g;
}

bool is_taps(const Kernel& k) { return std::holds_alternative<Taps>(k.form); }

TEST(KernelTest, Forms) {
  // The centre weight is 1 / N, so its inverse recovers the norm N.
  const auto n = [](double sigma, std::size_t r) { return 1.0 / (sampled(sigma, r)[0]); };
  const struct {
    double sigma;
    std::size_t radius, len;
    bool taps;
    std::size_t half;
    double single;  // the single tap's weight when half is 0
  } cases[] = {
      {3.0, 0, 100, true, 0, 1.0},
      {3.0, 9, 1, true, 0, 1.0 / n(3.0, 9)},
      {3.0, 9, 0, true, 0, 1.0 / n(3.0, 9)},
      {4.0, 12, 100, true, 12, 0},
      {4.4, 13, 100, false, 13, 0},
      {10.0, 30, 20, true, 19, 0},  // the truncated fit misses: taps
      {10.0, 30, 1000, false, 30, 0},
  };
  for (const auto& c : cases) {
    // The reach is cut to what the line can use, min(radius, len − 1): radius 30 on 20 values
    // gives 19. A length of 0 gives 0 as well.
    const Kernel k(c.sigma, c.radius, c.len);
    EXPECT_EQ(is_taps(k), c.taps) << c.sigma << " " << c.radius;
    EXPECT_EQ(k.half(), c.half) << c.sigma << " " << c.radius;
    if (c.half == 0) {
      // On a one-value line the weight stays 1 / N instead of becoming 1: the cut-off taps would
      // have read zeros, and the kernel is not normalised again.
      EXPECT_EQ(std::get<Taps>(k.form).weights, std::vector<float>{static_cast<float>(c.single)});
    }
    if (c.half == 12) {
      // Taps are stored for both sides and the centre: 2 · 12 + 1 = 25.
      EXPECT_EQ(std::get<Taps>(k.form).weights.size(), 25u);
    }
  }
}

TEST(KernelTest, OneValueGivesTheSampledKernel) {
  // A single 1 in a long zero line: the output is the kernel around it, within 0.3/255 of the
  // exact taps as half the summed error over the window.
  for (const double sigma : {2.0, 5.0, 25.0, 83.3}) {
    const std::size_t r = static_cast<std::size_t>(std::ceil(3 * sigma));
    // The centre n / 2 has at least 2r + 5 values on either side, so the window never meets an
    // end. For σ = 2, r = 6, n = 35 and the centre is 17.
    const std::size_t n = 4 * r + 11;
    std::vector<float> line(n, 0.0f), out(n);
    line[n / 2] = 1.0f;
    filter_row(Kernel(sigma, r, n), line, out);
    const auto g = sampled(sigma, r);
    double err = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // The larger index comes first because an unsigned difference would wrap.
      const std::size_t d = i > n / 2 ? i - n / 2 : n / 2 - i;
      // Beyond the radius the target is 0, so any response leaking out of the window adds to the
      // error.
      err += std::abs(double(out[i]) - (d <= r ? g[d] : 0.0));
    }
    EXPECT_LE(err / 2, 0.3 / 255 + 1e-6) << sigma;
  }
}

TEST(KernelTest, ConstantLines) {
  for (const double sigma : {2.0, 20.0}) {
    const std::size_t r = static_cast<std::size_t>(std::ceil(3 * sigma)), n = 300;
    const Kernel k(sigma, r, n);
    std::vector<float> out(n);
    filter_row(k, std::vector<float>(n, 0.0f), out);
    // Zeros must come back as exact zeros, with no residue from the cosine form.
    EXPECT_EQ(out, std::vector<float>(n, 0.0f));
    filter_row(k, std::vector<float>(n, 1.0f), out);
    for (std::size_t i = 0; i < n; ++i) {
      // True when the whole window fits in the line; for σ = 20, r = 60 and this holds for i from
      // 60 to 239.
      if (i >= r && i + r < n) {
        if (is_taps(k)) {
          // Separately rounded weights need not sum to exactly 1, hence a tolerance for taps.
          EXPECT_NEAR(out[i], 1.0f, 1e-6f);
        } else {
          EXPECT_EQ(out[i], 1.0f) << i;  // constant window: exact
        }
      } else {
        // Values past the ends count as 0, so part of the kernel's weight is lost here.
        EXPECT_LT(out[i], 1.0f) << i;
      }
    }
  }
}

TEST(BoundsTest, NonzeroBounds) {
  EXPECT_FALSE(nonzero_bounds(std::vector<float>(30, 0.0f), 6, 5));
  std::vector<float> m(30, 0.0f);
  m[3 * 6 + 4] = 0.25f;
  // Negative zero compares equal to zero, so it must not stretch the bounds to the corner.
  m[0] = -0.0f;
  // Bounds are half-open and ordered x0, x1, y0, y1; index 3 · 6 + 4 is column 4, row 3.
  EXPECT_EQ(nonzero_bounds(m, 6, 5), (Bounds{4, 5, 3, 4}));
  m[1 * 6 + 1] = std::nanf("");
  // NaN counts as nonzero, so the box grows to include column 1, row 1.
  EXPECT_EQ(nonzero_bounds(m, 6, 5), (Bounds{1, 5, 1, 4}));
  EXPECT_EQ(nonzero_bounds(std::span(m).first(12), 6, 5),
            (Bounds{1, 2, 1, 2}));  // rows beyond the list
  // Eleven values hold one complete row of six. The NaN at index 7 lies in the incomplete second
  // row, which is ignored.
  EXPECT_FALSE(nonzero_bounds(std::span(m).first(11), 6, 5));
}

TEST(BoundsTest, StripWidths) {
  const struct {
    std::size_t width;
    std::vector<std::size_t> cols;
  } cases[] = {{0, {}}, {40, {40}}, {64, {64}}, {65, {64, 1}}, {200, {64, 64, 64, 8}}};
  for (const auto& c : cases) {
    // Each call gets a strip index and returns one value per column, so the result sizes show the
    // split: 200 columns make three strips of 64 and one of 8. Width 0 makes no strips.
    const auto results = strips(c.width, [&](std::size_t s) {
      return std::vector<float>(std::min(kStripColumns, c.width - s * kStripColumns));
    });
    std::vector<std::size_t> got;
    for (const auto& r : results) got.push_back(r.size());
    EXPECT_EQ(got, c.cols) << c.width;
  }
}

TEST(FeatherBlurTest, OneValueFeathersToTheSampledGaussian) {
  // Cosine kernels in both passes: the separable product of the sampled Gaussians within 0.3/255
  // as half the summed error (the measure the kernel fit is held to).
  for (const float radius : {20.0f, 50.0f, 120.0f}) {
    // Feathering uses half its radius as σ: radius 20 means σ = 10 and a kernel reach of 30.
    const double sigma = radius / 2.0;
    const std::size_t r = static_cast<std::size_t>(std::ceil(3 * sigma));
    // The centre sits r + 20 from the edges, so no part of the response is cut off: for r = 30 the
    // side is 101 and the centre 50.
    const std::size_t side = 2 * r + 41, c = side / 2;
    std::vector<float> m(side * side, 0.0f);
    m[c * side + c] = 1.0f;
    const auto out = feather(m, side, side, radius);
    const auto g = sampled(sigma, r);
    double err = 0.0;
    for (std::size_t y = 0; y < side; ++y)
      for (std::size_t x = 0; x < side; ++x) {
        const std::size_t dx = x > c ? x - c : c - x, dy = y > c ? y - c : c - y;
        // Two passes give a square support, so each axis is tested against r separately instead of
        // the distance from the centre.
        const double want = dx <= r && dy <= r ? g[dx] * g[dy] : 0.0;
        err += std::abs(double(out[y * side + x]) - want);
      }
    EXPECT_LE(err / 2, 0.3 / 255) << radius;
  }
}

// Brute-force Smooth: edge-replicated box mean of radius r in doubles, then the curve.
std::vector<float> smooth_reference(const std::vector<float>& m, std::size_t w, std::size_t h,
                                    std::size_t r) {
  // Coordinates are signed because windows reach left of and above the image; clamping them
  // repeats the border pixels.
  const auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    x = std::clamp<std::ptrdiff_t>(x, 0, std::ptrdiff_t(w) - 1);
    y = std::clamp<std::ptrdiff_t>(y, 0, std::ptrdiff_t(h) - 1);
    return double(m[std::size_t(y) * w + std::size_t(x)]);
  };
  std::vector<float> out(w * h);
  const std::ptrdiff_t sr = std::ptrdiff_t(r);
  for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(h); ++y)
    for (std::ptrdiff_t x = 0; x < std::ptrdiff_t(w); ++x) {
      double s = 0;
      for (std::ptrdiff_t dy = -sr; dy <= sr; ++dy)
        for (std::ptrdiff_t dx = -sr; dx <= sr; ++dx) s += at(x + dx, y + dy);
      // Repeated pixels count as samples too, so the divisor is the full window even at the edges.
      const double v = s / double((2 * r + 1) * (2 * r + 1));
      // The curve steepens fourfold around 0.5: means up to 0.375 become 0, those from 0.625
      // become 1, and 0.6 becomes 0.9.
      out[std::size_t(y) * w + std::size_t(x)] = float(std::clamp((v - 0.5) * 4 + 0.5, 0.0, 1.0));
    }
  return out;
}

TEST(SmoothTest, AgreesWithBruteForce) {
  std::mt19937 rng(9);
  const std::size_t w = 70, h = 50;
  std::vector<float> m(w * h, 0.0f);
  for (std::size_t y = 0; y < 30; ++y)  // touches the top and left edges
    for (std::size_t x = 0; x < 40; ++x) m[y * w + x] = (rng() % 5 != 0) ? 1.0f : 0.3f;
  // A lone pixel near the bottom right corner, whose radius 7 window crosses both of those edges.
  m[45 * w + 65] = 1.0f;
  const struct {
    float radius;
    std::size_t r;
  } cases[] = {{0.0f, 0}, {1.0f, 1}, {2.4f, 2}, {2.5f, 3}, {7.0f, 7}};
  // The radius is rounded to whole pixels with halves going up: 2.4 acts as 2 and 2.5 as 3.
  for (const auto& c : cases) {
    const auto got = smooth(m, w, h, c.radius);
    const auto want = smooth_reference(m, w, h, c.r);
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    EXPECT_LE(worst, 1e-5) << c.radius;
  }
}

TEST(SmoothTest, EdgeCases) {
  // Edge repetition keeps a full mask full up to its border, unlike feathering, which darkens it.
  EXPECT_EQ(smooth(std::vector<float>(48, 1.0f), 8, 6, 5.0f), std::vector<float>(48, 1.0f));
  // Radius 0 still applies the curve.
  EXPECT_EQ(smooth(std::vector<float>{0.5f, 0.6f, 0.3f, 1.0f}, 2, 2, 0.0f),
            (std::vector<float>{0.5f, 0.6f * 4 - 1.5f, 0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(smooth(std::vector<float>{0.6f}, 1, 1, 0.0f)[0], 0.9f);
  // Sizes that disagree: the curve, value by value; an empty mask stays empty.
  EXPECT_EQ(smooth(std::vector<float>{0.6f, 0.3f, 0.7f}, 2, 2, 3.0f),
            (std::vector<float>{0.6f * 4 - 1.5f, 0.0f, 1.0f}));
  EXPECT_TRUE(smooth({}, 0, 0, 3.0f).empty());
  EXPECT_EQ(smooth(std::vector<float>(12, 0.0f), 4, 3, 2.0f), std::vector<float>(12, 0.0f));
  // Huge and non-finite radii stay bounded: the whole (edge-repeated) image averages out.
  std::vector<float> half(16, 0.0f);
  // The first 8 of 16 values fill the top two rows of the 4 × 4 mask.
  for (std::size_t i = 0; i < 8; ++i) half[i] = 1.0f;
  for (const float r : {1e30f, std::numeric_limits<float>::infinity()})
    EXPECT_EQ(smooth(half, 4, 4, r).size(), 16u);
  // A NaN radius acts as radius 0, leaving just the curve.
  EXPECT_EQ(smooth(half, 4, 4, std::nanf("")), smooth(half, 4, 4, 0.0f));
}

}  // namespace
}  // namespace selection_blur_test
}  // namespace corvanthel_algo::selection_blur
