/*
 * Checks the rectangle-to-quad homography, its inverse and its product against OpenCV and against
 * known point images. A map is fixed only up to a common factor, so matrices are mostly divided by
 * their last entry before they are compared. Corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1)
 * throughout, and entries 2i and 2i + 1 of a quad hold the target of corner i. Results come back
 * as optionals, and the tests assert that a value is there before they dereference it.
 */
#include "corvanthel_algo/homography.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace homography_test {
namespace {

using corvanthel_algo::Homography;
using Quad = std::array<double, 8>;

// OpenCV's perspective transform of the same four point pairs, scaled so that h8 is 1.
std::array<double, 9> peer(double x0, double y0, double x1, double y1, const Quad& q) {
  // OpenCV takes single-precision points here. The coordinates passed in are small whole numbers,
  // which a float holds exactly, so the narrowing costs no accuracy.
  const cv::Point2f src[4] = {{float(x0), float(y0)},
                              {float(x1), float(y0)},
                              {float(x1), float(y1)},
                              {float(x0), float(y1)}};
  const cv::Point2f dst[4] = {{float(q[0]), float(q[1])},
                              {float(q[2]), float(q[3])},
                              {float(q[4]), float(q[5])},
                              {float(q[6]), float(q[7])}};
  const cv::Mat m = cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU);
  std::array<double, 9> out{};
  // The nine entries are laid out row by row: i = 5 reads row 1, column 2.
  for (int i = 0; i < 9; ++i)
    out[static_cast<std::size_t>(i)] = m.at<double>(i / 3, i % 3) / m.at<double>(2, 2);
  return out;
}

TEST(Homography, RectangleCornersLandOnTheQuadAsTheirPeerSays) {
  // The first three quads are parallelograms, where corner 0 - corner 1 + corner 2 - corner 3 is
  // zero: the rotated one gives 1 - 4 + 2 + 1 = 0 in x. The last two are not (0 - 100 + 90 - 0 =
  // -10), so they need a true perspective term.
  const struct {
    const char* what;
    std::array<double, 4> rect;
    Quad quad;
  } cases[] = {
      {"identity", {0, 0, 100, 50}, {0, 0, 100, 0, 100, 50, 0, 50}},
      {"scaled and moved", {10, 20, 30, 60}, {5, 5, 45, 5, 45, 85, 5, 85}},
      {"rotated parallelogram", {0, 0, 4, 2}, {1, 0, 4, 3, 2, 5, -1, 2}},
      {"perspective", {0, 0, 100, 50}, {0, 0, 100, 10, 90, 60, 0, 50}},
      {"strong perspective", {-8, 4, 24, 36}, {3, 1, 200, -40, 150, 90, -10, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [x0, y0, x1, y1] = c.rect;
    const auto h = Homography::rect_to_quad(x0, y0, x1, y1, c.quad);
    ASSERT_TRUE(h.has_value());
    const corvanthel_geom::Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
      const auto p = h->map(corners[i]);
      EXPECT_NEAR(p.x, c.quad[2 * i], 1e-9) << "corner " << i;
      EXPECT_NEAR(p.y, c.quad[2 * i + 1], 1e-9) << "corner " << i;
    }
    const auto theirs = peer(x0, y0, x1, y1, c.quad);
    const double scale = h->h[8];
    // The tolerance grows with the entry: 1e-9 near zero, about 2e-7 for an entry of 200.
    for (std::size_t i = 0; i < 9; ++i)
      EXPECT_NEAR(h->h[i] / scale, theirs[i], 1e-9 * (1 + std::abs(theirs[i]))) << i;
  }
}

TEST(Homography, DegenerateInputGivesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The three flat quads here are not parallelograms: the collinear one gives 0 - 1 + 2 - 3 = -2.
  // That sets them apart from the collapsed parallelograms further down, which do yield a map. The
  // infinite rectangle still has x1 > x0, so checking the order of the edges would not be enough
  // to refuse it.
  const struct {
    const char* what;
    std::array<double, 4> rect;
    Quad quad;
  } cases[] = {
      {"no width", {0, 0, 0, 10}, {0, 0, 1, 0, 1, 1, 0, 1}},
      {"negative height", {0, 10, 10, 0}, {0, 0, 1, 0, 1, 1, 0, 1}},
      {"collapsed, no parallelogram", {0, 0, 10, 10}, {0, 0, 1, 0, 3, 0, 1, 0}},
      {"collinear corners", {0, 0, 10, 10}, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"three corners on one point", {0, 0, 10, 10}, {0, 0, 5, 5, 5, 5, 5, 5}},
      {"NaN corner", {0, 0, 10, 10}, {0, 0, nan, 0, 1, 1, 0, 1}},
      {"infinite rectangle",
       {0, 0, std::numeric_limits<double>::infinity(), 10},
       {0, 0, 1, 0, 1, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto [x0, y0, x1, y1] = c.rect;
    EXPECT_FALSE(Homography::rect_to_quad(x0, y0, x1, y1, c.quad).has_value()) << c.what;
  }
  // A parallelogram collapsed onto a segment or a point still gives a map, a singular one.
  for (const Quad& q : {Quad{3, 3, 3, 3, 3, 3, 3, 3}, Quad{0, 0, 4, 2, 4, 2, 0, 0}}) {
    const auto h = Homography::rect_to_quad(0, 0, 10, 10, q);
    ASSERT_TRUE(h.has_value());
    EXPECT_FALSE(Homography::inverse(*h).has_value());
  }
  // The rectangle's own corners give the identity up to rounding.
  const auto id = Homography::rect_to_quad(-3, 7, 250, 90, {-3, 7, 250, 7, 250, 90, -3, 90});
  ASSERT_TRUE(id.has_value());
  // Indices 0, 4 and 8 are the diagonal. Nothing is divided by the last entry here, so the scale
  // itself must come out as 1.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(id->h[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
}

}  // namespace

namespace {

TEST(Homography, InverseUndoesTheMapAndProductsCompose) {
  const auto h = Homography::rect_to_quad(0, 0, 100, 50, {0, 0, 100, 10, 90, 60, 0, 50});
  ASSERT_TRUE(h);
  const auto inv = Homography::inverse(*h);
  ASSERT_TRUE(inv);
  // The points lie in the quad's plane, so the inverse goes first, back to the rectangle: (90, 60)
  // goes to (100, 50) and returns.
  for (const corvanthel_geom::Point p :
       {corvanthel_geom::Point{0, 0}, {100, 10}, {90, 60}, {37, 21}}) {
    const auto back = inv->map(p);
    const auto again = h->map(back);
    EXPECT_NEAR(again.x, p.x, 1e-9);
    EXPECT_NEAR(again.y, p.y, 1e-9);
  }
  // h · h⁻¹ is the identity up to scale; a translation after a scale maps (1, 1) to (5, 3).
  const Homography id = Homography::mul(*h, *inv);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_NEAR(id.h[i] / id.h[8], (i % 4 == 0) ? 1.0 : 0.0, 1e-9) << i;
  const Homography scale{{2, 0, 0, 0, 2, 0, 0, 0, 1}};
  const Homography move{{1, 0, 3, 0, 1, 1, 0, 0, 1}};
  // The right-hand factor acts first: (1, 1) becomes (2, 2), then (5, 3). The other order would
  // give (8, 4). Small whole numbers stay exact, hence the comparison without a tolerance.
  const auto p = Homography::mul(move, scale).map({1, 1});
  EXPECT_EQ(p.x, 5.0);
  EXPECT_EQ(p.y, 3.0);
}

TEST(Homography, SingularAndNonFiniteMatricesHaveNoInverse) {
  // The second matrix has proportional rows, 1 · 4 - 2 · 2 = 0. The third is regular, but its
  // determinant of 1e-14 counts as singular.
  const Homography cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{1, 2, 0, 2, 4, 0, 0, 0, 1}},
      {{1e-7, 0, 0, 0, 1e-7, 0, 0, 0, 1}},
      {{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}},
      {{std::numeric_limits<double>::infinity(), 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Homography& m : cases) EXPECT_FALSE(Homography::inverse(m)) << m.h[0] << " " << m.h[1];
  // A determinant of 1e-10 is still accepted, so the limit lies between this and the 1e-14 above.
  EXPECT_TRUE(Homography::inverse(Homography{{1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1}}));
  // The identity map written with every entry times 1e-5: the determinant 1e-15 is refused.
  EXPECT_FALSE(Homography::inverse(Homography{{1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5}}));
}

}  // namespace
}  // namespace homography_test
