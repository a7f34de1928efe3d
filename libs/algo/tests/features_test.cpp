/*
 * Checks the feature code stage by stage against results worked out here by slower, direct means:
 * box blur, Harris corners, binary descriptors, their matching, least squares and model fitting.
 * The descriptor reference takes `blur` and `pairs` from the library itself, so it relies on the
 * separate tests of those two. Input planes and noise come from fixed formulas, which makes each
 * run see the same numbers, and the tests share no state. OpenCV serves as a second reference for
 * the projective fit.
 */
#include "corvanthel_algo/features.hpp"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvanthel_algo::features {
namespace features_test {
namespace {

// Descriptor bit n comes from pair n, so descriptors are comparable just when they were made with
// the same table in the same order. The tolerance of 5e-5 is half a unit of the fourth decimal,
// the precision of the expected values.
TEST(FeaturePattern, FirstPairsAreFixed) {
  const auto& p = pairs();
  const float expected[2][4] = {{-8.4915f, 1.1835f, -7.2268f, 0.6054f},
                                {4.0057f, 9.2786f, 3.2121f, 11.2837f}};
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[e][k], expected[e][k], 5e-5) << e << "," << k;
  // Written as a positive range test, so a NaN coordinate fails as well.
  for (const auto& entry : p)
    for (float v : entry) EXPECT_TRUE(v >= -13.0f && v <= 13.0f);
}

// Sizes around the passes' groups of four columns and eight rows, with their leftovers.
TEST(FeatureBlur, MatchesDirectBoxMean) {
  struct Case {
    std::size_t w, h, radius;
  };
  // 13 columns leave one over after three groups of four, and 19 rows leave three over after two
  // groups of eight. In 1 × 12 and 5 × 1 the window is wider than the plane, so both of its sides
  // are clamped at once.
  const Case cases[] = {{7, 5, 2}, {13, 19, 1}, {13, 19, 2}, {40, 9, 1}, {1, 12, 2}, {5, 1, 1}};
  for (const Case& c : cases) {
    const std::size_t w = c.w, h = c.h;
    const auto r = static_cast<long>(c.radius);
    std::vector<float> plane(w * h);
    // Whole numbers from 0 to 10: even a 5 × 5 window sums to at most 250, which float holds
    // exactly, so the division is the main source of rounding.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 37) % 11);
    const std::vector<float> out = blur(plane, w, h, c.radius);
    // Edge pixels repeat outwards. With radius 2 at x = 0 the window reads columns 0, 0, 0, 1, 2,
    // and the divisor stays the full window size.
    auto at = [&](long x, long y) {
      x = std::clamp(x, 0L, static_cast<long>(w) - 1);
      y = std::clamp(y, 0L, static_cast<long>(h) - 1);
      return static_cast<double>(
          plane[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]);
    };
    for (long y = 0; y < static_cast<long>(h); ++y)
      for (long x = 0; x < static_cast<long>(w); ++x) {
        double s = 0;
        for (long dy = -r; dy <= r; ++dy)
          for (long dx = -r; dx <= r; ++dx) s += at(x + dx, y + dy);
        ASSERT_NEAR(out[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)],
                    s / double((2 * r + 1) * (2 * r + 1)), 1e-4)
            << w << "×" << h << " radius " << r << " at " << x << "," << y;
      }
  }
}

// A dark square on a light ground: its four corners are the strongest responses.
std::vector<float> square_scene(std::size_t w, std::size_t h, std::size_t x0, std::size_t y0,
                                std::size_t side) {
  // The square must lie inside the plane, as the writes below are not clamped: x0 + side ≤ w and
  // y0 + side ≤ h.
  std::vector<float> g(w * h, 0.8f);
  for (std::size_t y = y0; y < y0 + side; ++y)
    for (std::size_t x = x0; x < x0 + side; ++x) g[y * w + x] = 0.2f;
  return g;
}

TEST(FeatureHarris, SizeLimitsAndFlatImages) {
  // Corners keep 16 pixels from each edge, so positions run from 16 to w − 17. At width 32 that
  // range ends at 15 and is empty, whatever the height.
  EXPECT_TRUE(harris(32, 1000, std::vector<float>(32000, 0.5f), 100, std::nullopt, 3).empty());
  // A flat plane has response 0 everywhere, and 0 would pass a threshold of 1% of the top
  // response. The detector has to turn such a plane away by another rule.
  EXPECT_TRUE(harris(80, 80, std::vector<float>(6400, 0.5f), 100, std::nullopt, 3).empty());
  // 33 × 33: the only candidate position is (16, 16).
  const auto small = harris(33, 33, square_scene(33, 33, 16, 16, 10), 100, std::nullopt, 0);
  for (const Corner& c : small) EXPECT_TRUE(c.x == 16.0f && c.y == 16.0f);
  // The square covers pixels 30 to 65, well within the allowed positions 16 to 79, so the border
  // hides none of its four corners.
  const auto corners = harris(96, 96, square_scene(96, 96, 30, 30, 36), 100, std::nullopt, 3);
  ASSERT_GE(corners.size(), 4u);
  for (std::size_t i = 1; i < corners.size(); ++i)
    EXPECT_GE(corners[i - 1].response, corners[i].response);
  // Checks each pair, not just neighbours in the list: the list is ordered by response, so corners
  // close in the image can be far apart in it.
  for (std::size_t i = 0; i < corners.size(); ++i)
    for (std::size_t j = i + 1; j < corners.size(); ++j)
      EXPECT_GE(std::hypot(corners[i].x - corners[j].x, corners[i].y - corners[j].y), 3.0f);
}

TEST(FeatureHarris, MaskGridRemovesCorners) {
  const std::size_t w = 96, h = 96;
  const auto g = square_scene(w, h, 30, 30, 36);
  const auto all = harris(w, h, g, 100, std::nullopt, 3);
  ASSERT_FALSE(all.empty());
  // Positions lie in 16 to 79 here, so the mask pixels picked below stay in the plane: column x +
  // 15 is at most 94 and row y − 10 at least 6.
  const Corner c = all[0];
  std::vector<std::uint8_t> mask(w * h, 1);
  // A single false sample on the 5-pixel grid removes the corner; one between samples does not.
  mask[static_cast<std::size_t>(c.y - 10) * w + static_cast<std::size_t>(c.x + 15)] = 0;
  // Exact comparison of floats works because the same plane gives the same whole-pixel positions
  // in each run.
  auto has = [&](const std::vector<Corner>& list) {
    for (const Corner& k : list)
      if (k.x == c.x && k.y == c.y) return true;
    return false;
  };
  EXPECT_FALSE(has(harris(w, h, g, 100, std::span<const std::uint8_t>(mask), 3)));
  std::vector<std::uint8_t> between(w * h, 1);
  // The grid is counted from the corner itself: offsets 15 and −10 are multiples of 5 and get
  // sampled, while 13 and −8 fall between samples.
  between[static_cast<std::size_t>(c.y - 8) * w + static_cast<std::size_t>(c.x + 13)] = 0;
  EXPECT_TRUE(has(harris(w, h, g, 100, std::span<const std::uint8_t>(between), 3)));
}

// The detector's responses worked out as written, one line at a time: running sums along each
// row and column, Sobel products, two radius-1 boxes, the response, its peaks and their order.
// Sizes leave groups of rows and columns over; every corner must agree to the bit.
TEST(FeatureHarris, CornersAreTheDefinitionsToTheBit) {
  auto box_line = [](const float* in, float* out, std::size_t n, std::size_t stride) {
    auto at = [&](long k) {
      return in[static_cast<std::size_t>(std::clamp(k, 0L, long(n) - 1)) * stride];
    };
    float sum = 0.0f;
    for (long k = -1; k <= 1; ++k) sum += at(k);
    for (long k = 0; k < long(n); ++k) {
      out[static_cast<std::size_t>(k) * stride] = sum / 3.0f;
      // The difference is formed first and then added. Rounding errors travel along the line in
      // `sum`, so another order of these operations could change the last bits and fail the
      // comparison below.
      const float diff = at(k + 2) - at(k - 1);
      sum = sum + diff;
    }
  };
  // Rows go into a second buffer and columns back from it. Working in place would be wrong, since
  // `box_line` still reads entry k − 1 after it has been overwritten.
  auto box = [&](std::vector<float>& p, std::size_t w, std::size_t h) {
    std::vector<float> t(p.size());
    for (std::size_t y = 0; y < h; ++y) box_line(p.data() + y * w, t.data() + y * w, w, 1);
    for (std::size_t x = 0; x < w; ++x) box_line(t.data() + x, p.data() + x, h, w);
  };
  struct Size {
    std::size_t w, h;
  };
  for (const Size s : {Size{33, 33}, Size{41, 57}, Size{97, 35}, Size{130, 67}, Size{64, 200}}) {
    const std::size_t w = s.w, h = s.h;
    std::vector<float> g(w * h);
    // Seeded from the size, so each plane has its own repeatable content. The unsigned
    // multiplication wraps modulo 2^64.
    std::uint64_t state = w * 1000 + h;
    for (float& v : g) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The shift keeps the top 24 bits, which a float holds exactly; dividing by 2^24 gives
      // values from 0 up to but not including 1, with no rounding.
      v = static_cast<float>(state >> 40) / 16777216.0f;
    }
    // The outermost pixels have no full Sobel neighbourhood and keep the value 0, which the boxes
    // then mix into the pixels near them.
    std::vector<float> xx(w * h, 0.0f), yy(w * h, 0.0f), xy(w * h, 0.0f);
    auto p = [&](std::size_t x, std::size_t y) { return g[y * w + x]; };
    for (std::size_t y = 1; y + 1 < h; ++y)
      for (std::size_t x = 1; x + 1 < w; ++x) {
        const float gx = (p(x + 1, y - 1) + 2.0f * p(x + 1, y) + p(x + 1, y + 1)) -
                         (p(x - 1, y - 1) + 2.0f * p(x - 1, y) + p(x - 1, y + 1));
        const float gy = (p(x - 1, y + 1) + 2.0f * p(x, y + 1) + p(x + 1, y + 1)) -
                         (p(x - 1, y - 1) + 2.0f * p(x, y - 1) + p(x + 1, y - 1));
        xx[y * w + x] = gx * gx;
        yy[y * w + x] = gy * gy;
        xy[y * w + x] = gx * gy;
      }
    for (auto* plane : {&xx, &yy, &xy}) {
      box(*plane, w, h);
      box(*plane, w, h);
    }
    std::vector<float> r(w * h);
    // The top response is taken over the whole plane, the 16-pixel border included, so a strong
    // response where no corner may lie still raises the threshold.
    float top = -INFINITY;
    for (std::size_t i = 0; i < w * h; ++i) {
      const float tr = xx[i] + yy[i];
      r[i] = xx[i] * yy[i] - xy[i] * xy[i] - 0.04f * (tr * tr);
      top = std::max(top, r[i]);
    }
    std::vector<Corner> expected;
    // Adding 17 on the left avoids the unsigned wrap of h − 17 on small planes. With h = 33 the
    // sole row is 16. The border also keeps the eight neighbour indices in range.
    for (std::size_t y = 16; y + 17 <= h; ++y)
      for (std::size_t x = 16; x + 17 <= w; ++x) {
        const float v = r[y * w + x];
        // A peak needs at least 1% of the top response and no strictly greater neighbour. Equal
        // neighbours do not rule each other out, so each pixel of a plateau counts.
        bool peak = v >= 0.01f * top;
        for (std::size_t q : {y * w - w + x - 1, y * w - w + x, y * w - w + x + 1, y * w + x - 1,
                              y * w + x + 1, y * w + w + x - 1, y * w + w + x, y * w + w + x + 1})
          peak = peak && !(r[q] > v);
        if (peak) expected.push_back({float(x), float(y), v});
      }
    // Stable, so corners of equal response stay in scan order, row by row, and can be compared by
    // index.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Corner& a, const Corner& b) { return a.response > b.response; });
    // A spacing of 0 keeps every peak.
    const auto got = harris(w, h, g, expected.size() + 5, std::nullopt, 0.0f);
    // 33 × 33 has one position to test; the others have peaks to compare.
    if (w > 33) {
      ASSERT_FALSE(expected.empty()) << w << "×" << h;
    }
    ASSERT_EQ(got.size(), expected.size()) << w << "×" << h;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, expected[i].x) << w << "×" << h << " #" << i;
      EXPECT_EQ(got[i].y, expected[i].y) << w << "×" << h << " #" << i;
      // Compares the bit patterns, which also tells 0 from −0; a comparison as floats would take
      // them as equal.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].response),
                std::bit_cast<std::uint32_t>(expected[i].response))
          << w << "×" << h << " #" << i;
    }
  }
}

TEST(FeatureDescribe, CentroidToTheRightEqualsUpright) {
  // Brightness growing to the right: the disc centroid lies straight to the right (θ = 0).
  const std::size_t w = 64, h = 64;
  std::vector<float> g(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) g[y * w + x] = static_cast<float>(x) / 64.0f;
  // The disc of radius 15 and the blur of radius 2 together reach from 15 to 49, inside the plane.
  // No clamping bends the ramp, and the vertical moment cancels between rows above and below the
  // corner.
  const Corner c{32, 32, 1};
  EXPECT_EQ(describe(w, h, g, {&c, 1}, false), describe(w, h, g, {&c, 1}, true));
  EXPECT_TRUE(describe(w, h, g, {}, false).empty());
}

// The descriptor straight from its definition: the radius-2 blur sampled at the pattern's
// offsets turned by the disc centroid's angle, each point rounded (halves away from zero) and
// clamped to the image. Corners inside, near and past the edges, off whole pixels, and one of a
// plane too small for the disc.
TEST(FeatureDescribe, SamplesTheTurnedPatternOfTheBlur) {
  struct Plane {
    std::size_t w, h;
    std::vector<Corner> corners;
  };
  const Plane planes[] = {{90,
                           70,
                           {{45, 35, 1},
                            {17, 17, 1},
                            {19, 50, 1},
                            {2, 60, 1},
                            {30.5f, 20.25f, 1},
                            {-5, 100, 1},
                            {89, 69, 1},
                            {70, 18.5f, 1}}},
                          {25, 21, {{12, 10, 1}}}};
  for (const Plane& plane : planes) {
    const std::size_t w = plane.w, h = plane.h;
    std::vector<float> g(w * h);
    for (std::size_t i = 0; i < g.size(); ++i)
      g[i] = static_cast<float>((i * 2654435761u >> 11) % 1000) / 1000.0f;
    const std::vector<float> b = blur(g, w, h, 2);
    // Rounds first, then clamps: 30.5 becomes 31, and −0.5 becomes −1 and then 0. Clamping in
    // double keeps points far outside the plane valid before the cast to an index.
    auto at = [&](float x, float y) {
      const auto cx = std::clamp<double>(std::round(x), 0, double(w - 1));
      const auto cy = std::clamp<double>(std::round(y), 0, double(h - 1));
      return b[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)];
    };
    for (const bool upright : {false, true}) {
      const std::vector<Descriptor> got = describe(w, h, g, plane.corners, upright);
      ASSERT_EQ(got.size(), plane.corners.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        const Corner& k = plane.corners[i];
        // Sine 0 and cosine 1 leave the pattern unturned, which is what `upright` asks for.
        float s = 0.0f, c = 1.0f;
        if (!upright) {
          float m10 = 0.0f, m01 = 0.0f;
          for (int dy = -15; dy <= 15; ++dy)
            for (int dx = -15; dx <= 15; ++dx)
              if (dx * dx + dy * dy <= 225) {
                // The weights stay the unclamped offsets. For the corner at (−5, 100) in the 90 ×
                // 70 plane the whole disc reads row 69, yet each sample still counts with its own
                // dx and dy.
                const float v = at(k.x + float(dx), k.y + float(dy));
                m10 += v * float(dx);
                m01 += v * float(dy);
              }
          const float theta = std::atan2(m01, m10);
          s = std::sin(theta);
          c = std::cos(theta);
        }
        Descriptor want;
        for (std::size_t n = 0; n < 256; ++n) {
          // Bit n is set when the first point is strictly darker than the second; equal samples
          // leave it 0. Unturned at corner (45, 35), pair 0 lands on (36.51, 36.18) and (37.77,
          // 35.61), so it compares pixels (37, 36) and (38, 36). Bit 70 goes to word 1, bit 6.
          const auto& p = pairs()[n];
          if (at(k.x + c * p[0] - s * p[1], k.y + s * p[0] + c * p[1]) <
              at(k.x + c * p[2] - s * p[3], k.y + s * p[2] + c * p[3]))
            want.words[n / 64] |= std::uint64_t{1} << (n % 64);
        }
        EXPECT_EQ(got[i], want) << w << "×" << h << " corner " << k.x << "," << k.y
                                << (upright ? " upright" : "");
        // Keeps the comparison meaningful: two descriptors with no bit set would agree without
        // showing anything about the sampling.
        EXPECT_NE(want, Descriptor{});
      }
    }
  }
}

// Sets the lowest `count` bits, so the Hamming distance to the zero descriptor is `count`, and
// between two such descriptors the difference of their counts.
Descriptor with_bits(std::size_t count) {
  Descriptor d;
  for (std::size_t n = 0; n < count; ++n) d.words[n / 64] |= std::uint64_t{1} << (n % 64);
  return d;
}

TEST(FeatureMatch, DistanceRatioAndMutualRules) {
  const Descriptor zero{};
  struct Case {
    const char* name;
    std::vector<Descriptor> a, b;
    float ratio;
    std::vector<std::pair<std::size_t, std::size_t>> expected;
  };
  // The ratio rule is best ≤ ratio × second. At 0.8, 8 against 10 passes and 9 fails; 5 against 5
  // fails at 0.99 because 5 > 4.95, while 0 against 0 passes at any ratio. In the cross-check case
  // both entries of `a` are 3 bits from b[0], which keeps the first, so the second stays
  // unmatched.
  const std::vector<Case> cases = {
      {"distance 80 matches", {zero}, {with_bits(80)}, 0.8f, {{0, 0}}},
      {"distance 81 never", {zero}, {with_bits(81)}, 0.8f, {}},
      {"one descriptor in b: no ratio test", {zero}, {with_bits(10)}, 0.1f, {{0, 0}}},
      {"equal best and second fail below ratio 1", {zero}, {with_bits(5), with_bits(5)}, 0.99f, {}},
      {"equal best at distance 0 pass", {zero}, {zero, zero}, 0.5f, {{0, 0}}},
      {"ratio equality passes", {zero}, {with_bits(8), with_bits(10)}, 0.8f, {{0, 0}}},
      {"ratio just above fails", {zero}, {with_bits(9), with_bits(10)}, 0.8f, {}},
      {"cross check keeps the first of equals",
       {with_bits(3), with_bits(3)},
       {zero, with_bits(200)},
       0.8f,
       {{0, 0}}},
      {"empty b", {zero}, {}, 0.8f, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_descriptors(c.a, c.b, c.ratio), c.expected) << c.name;
}

TEST(FeatureLeastSquares, SolvesOverdeterminedSystem) {
  // Rows of y = 2 + 3x − x² at five points plus a noisy copy: the normal equations solved by
  // Cramer's rule here.
  std::vector<LsRow> rows;
  // Each row carries a fourth coefficient of 99, although three unknowns are solved for. It must
  // have no influence on the result.
  const double xs[] = {-2, -1, 0, 1, 2, 3};
  const double noise[] = {0.1, -0.2, 0.05, 0.0, -0.1, 0.15};
  for (int i = 0; i < 6; ++i)
    rows.push_back({{1.0, xs[i], xs[i] * xs[i], 99.0}, 2 + 3 * xs[i] - xs[i] * xs[i] + noise[i]});
  // Normal equations: n gathers the products of the coefficients with each other, v their products
  // with the right-hand sides.
  double n[3][3] = {}, v[3] = {};
  for (const LsRow& r : rows)
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) n[i][k] += r.coefficients[i] * r.coefficients[k];
      v[i] += r.coefficients[i] * r.rhs;
    }
  auto det = [](double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(n);
  const auto x = least_squares(rows, 3);
  ASSERT_TRUE(x.has_value());
  // Cramer's rule: unknown c is the determinant with column c replaced by v, divided by the
  // determinant of n.
  for (int c = 0; c < 3; ++c) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) m[i][k] = k == c ? v[i] : n[i][k];
    EXPECT_NEAR((*x)[static_cast<std::size_t>(c)], det(m) / d, 1e-9);
  }
  // A column of zeros: singular.
  std::vector<LsRow> singular = {{{1.0, 0.0}, 1.0}, {{2.0, 0.0}, 2.0}};
  // The rows agree with each other, as a first unknown of 1 solves both, but the second unknown is
  // free. The solver must report this and not pick a value.
  EXPECT_FALSE(least_squares(singular, 2).has_value());
}

TEST(FeatureFit, ExactCorrespondencesReproduceEveryModel) {
  const std::vector<Point> src = {{10, 12}, {200, 30}, {180, 160}, {25, 140}, {100, 90}, {60, 40}};
  const std::vector<Homography> models = {
      Homography{{1, 0, 7.5, 0, 1, -3.25, 0, 0, 1}},
      Homography{{0.9 * std::cos(0.3), -0.9 * std::sin(0.3), 12, 0.9 * std::sin(0.3),
                  0.9 * std::cos(0.3), -8, 0, 0, 1}},
      Homography{{1.05, 0.08, -14, -0.04, 0.97, 9, 1.2e-4, -2.5e-4, 1}},
  };
  // Paired with `models` by index: a shift, a rotation by 0.3 scaled by 0.9, and a full projective
  // map. The order of both lists must match.
  const FitModel kinds[] = {FitModel::Translation, FitModel::Similarity, FitModel::Projective};
  for (std::size_t m = 0; m < 3; ++m) {
    std::vector<Point> dst;
    for (const Point& p : src) dst.push_back(models[m].map(p));
    const auto h = fit(kinds[m], src, dst);
    ASSERT_TRUE(h.has_value()) << m;
    // Matrix entries can be compared directly because the models end in 1 and the fit has to
    // return that same scale; a homography times any nonzero factor is the same map.
    for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(h->h[k], models[m].h[k], 1e-9) << m << "," << k;
  }
  // Against OpenCV's direct fit (method 0) on noisy points.
  std::vector<Point> dst;
  std::vector<cv::Point2f> cs, cd;
  for (std::size_t k = 0; k < src.size(); ++k) {
    Point q = models[2].map(src[k]);
    // Repeatable noise of at most 0.3 pixels per axis, so that no homography is expected to meet
    // the points exactly and the least-squares part matters.
    q.x += 0.3 * std::sin(static_cast<double>(k) * 1.7);
    q.y += 0.3 * std::cos(static_cast<double>(k) * 2.3);
    dst.push_back(q);
    cs.emplace_back(static_cast<float>(src[k].x), static_cast<float>(src[k].y));
    cd.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  }
  // OpenCV reads float points: fit the same rounded values.
  std::vector<Point> fs, fd;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    fs.push_back({cs[k].x, cs[k].y});
    fd.push_back({cd[k].x, cd[k].y});
  }
  const cv::Mat ref = cv::findHomography(cs, cd, 0);
  const auto ours = fit(FitModel::Projective, fs, fd);
  ASSERT_TRUE(ours.has_value());
  // Compare the maps, which is what both fits minimise in their own normalisation.
  for (const Point& p : src) {
    const Point a = ours->map(p);
    // OpenCV returns a 3 × 3 matrix of doubles; the mapped point is divided by its third
    // coordinate, w, by hand.
    const double w = ref.at<double>(2, 0) * p.x + ref.at<double>(2, 1) * p.y + ref.at<double>(2, 2);
    const double bx =
        (ref.at<double>(0, 0) * p.x + ref.at<double>(0, 1) * p.y + ref.at<double>(0, 2)) / w;
    const double by =
        (ref.at<double>(1, 0) * p.x + ref.at<double>(1, 1) * p.y + ref.at<double>(1, 2)) / w;
    EXPECT_NEAR(a.x, bx, 0.05);
    EXPECT_NEAR(a.y, by, 0.05);
  }
  // Exact points: equal to OpenCV's matrix to 1e-6.
  std::vector<cv::Point2f> ed;
  std::vector<Point> efd;
  for (const auto& p : cs) {
    const Point q = models[2].map({p.x, p.y});
    efd.push_back(q);
    ed.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  }
  // The targets are widened back from the floats OpenCV gets, so both fits see identical input and
  // the difference left is that of the solvers.
  std::vector<Point> efd_rounded;
  for (const auto& p : ed) efd_rounded.push_back({p.x, p.y});
  const cv::Mat exact = cv::findHomography(cs, ed, 0);
  const auto ours_exact = fit(FitModel::Projective, fs, efd_rounded);
  ASSERT_TRUE(ours_exact.has_value());
  // The tolerance is relative for large entries and absolute for small ones: about 1.4e-5 for the
  // shift of −14, but 1e-6 for the perspective term 1.2e-4.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(ours_exact->h[static_cast<std::size_t>(r * 3 + c)], exact.at<double>(r, c),
                  1e-6 * std::max(1.0, std::abs(exact.at<double>(r, c))));
}

TEST(FeatureFit, DegenerateInputs) {
  // A projective map has 8 unknowns and each pair of points gives 2 equations, so three pairs give
  // 6 and cannot fix it.
  const std::vector<Point> three = {{0, 0}, {1, 0}, {0, 1}};
  EXPECT_FALSE(fit(FitModel::Projective, three, three).has_value());
  // Enough pairs by count, but one repeated point carries no more information than a single pair.
  const std::vector<Point> same(4, Point{5, 5});
  EXPECT_FALSE(fit(FitModel::Projective, same, same).has_value());
  EXPECT_FALSE(fit(FitModel::Similarity, std::vector<Point>{{1, 1}}, std::vector<Point>{{2, 2}}));
  EXPECT_FALSE(fit(FitModel::Translation, {}, {}).has_value());
  // Four pairs in general position give exactly 8 equations for 8 unknowns, so the fit has no
  // residual and must hit each target corner.
  const std::vector<Point> four = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<Point> quad = {{1, 2}, {12, 1}, {13, 14}, {-1, 11}};
  const auto h = fit(FitModel::Projective, four, quad);
  ASSERT_TRUE(h.has_value());
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(h->map(four[k]).x, quad[k].x, 1e-9);
    EXPECT_NEAR(h->map(four[k]).y, quad[k].y, 1e-9);
  }
}

}  // namespace
}  // namespace features_test
}  // namespace corvanthel_algo::features
