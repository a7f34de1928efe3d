// The Picture Frame generator: its styles and families, the worked numbers of its frame path,
// style numbers out of range, the fade, and its estimate of the primitives it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "corvanthel_algo/render2.hpp"

namespace corvanthel_algo::render2 {
namespace render2_frame_test {
namespace {

using corvanthel_geom::Rect;

TEST(FrameTest, StylesAndFamilies) {
  using enum FrameFamily;
  struct Row {
    std::string_view name;
    FrameFamily family;
  };
  const Row rows[] = {{"vineWithFlowers", Vine}, {"vineWithLeaves", Vine}, {"ivy", Vine},
                      {"roses", Vine},           {"daisies", Vine},        {"berries", Vine},
                      {"bamboo", Bamboo},        {"waves", Line},          {"zigzag", Line},
                      {"dots", Ornament},        {"rope", Line},           {"scallops", Ornament},
                      {"doubleLine", Line},      {"snowflakes", Ornament}, {"stars", Ornament},
                      {"hearts", Ornament}};
  ASSERT_EQ(frame_style_names().size(), std::size(rows));
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(frame_style_names()[i], rows[i].name);
    EXPECT_EQ(frame_family(i + 1), rows[i].family) << rows[i].name;
  }
  EXPECT_EQ(frame_family(0), Vine);
  EXPECT_EQ(frame_family(17), Ornament);
}

// 1000 × 800 at the defaults: S = 800, u = 26.4, e = 63.36, m = 58.4, w = 883.2, h = 683.2 and
// N = 49 motifs: the dots lie every P / 49 along the path from its top-left corner, large and
// small in turn; arrangement 100 puts them 0.8u apart.
TEST(FrameTest, WorkedNumbersOfTheFramePath) {
  const Rect rect{0, 0, 1000, 800};
  FrameOptions o;
  o.frame = 10;
  const auto dots = picture_frame(o, rect);
  ASSERT_EQ(dots.size(), 49u);
  const double w = 883.2, h = 683.2, p = 2 * (w + h), pitch = p / 49;
  for (std::size_t k = 0; k < dots.size(); ++k) {
    const double d = pitch * double(k);
    std::array<double, 2> want{};
    if (d < w)
      want = {58.4 + d, 58.4};
    else if (d < w + h)
      want = {58.4 + w, 58.4 + d - w};
    else if (d < 2 * w + h)
      want = {58.4 + w - (d - w - h), 58.4 + h};
    else
      want = {58.4, 58.4 + h - (d - 2 * w - h)};
    const auto& e = std::get<Ellipse>(dots[k].shape);
    EXPECT_NEAR(e.cx, want[0], 2e-3) << k;
    EXPECT_NEAR(e.cy, want[1], 2e-3) << k;
    EXPECT_NEAR(e.rx, (k % 2 == 0 ? 0.4 : 0.22) * 26.4, 1e-4) << k;
  }
  o.arrangement = 100;
  EXPECT_EQ(picture_frame(o, rect).size(), std::size_t(std::round(p / (0.8 * 26.4))));
}

// Style 0 draws the vine with flowers (its own random stream), 17 and more draw hearts; a frame
// repeats for one seed and changes for another.
TEST(FrameTest, StyleNumbersOutOfRangeAndSeeds) {
  const Rect rect{-50, 20, 550, 420};
  FrameOptions o;
  o.frame = 1;
  const auto vine = picture_frame(o, rect);
  o.frame = 0;
  const auto zero = picture_frame(o, rect);
  EXPECT_EQ(zero.size(), vine.size());
  EXPECT_NE(zero, vine);
  EXPECT_EQ(picture_frame(o, rect), zero);
  o.seed = 5;
  EXPECT_NE(picture_frame(o, rect), zero);
  for (const std::uint32_t frame : {16u, 17u, 1000u}) {
    o.frame = frame;
    const auto hearts = picture_frame(o, rect);
    ASSERT_EQ(hearts.size() % 2, 0u);
    for (const Prim& p : hearts) {
      const auto& c = std::get<Capsule>(p.shape);
      ASSERT_FLOAT_EQ(c.r1, 0.6f) << frame;
    }
  }
  // The vine with flowers on 600 × 400 (u = 13.2, e = 31.68, P = 1766.4): 589 capsules of vine,
  // then a leaf for each of the 56 motifs and a five-petal flower with its centre on every other.
  EXPECT_EQ(vine.size(), 589u + 56u + 28u * 6u);
}

// Fade scales both alphas of every primitive by how far inside the path its reference point
// lies: not at all on the path, to nothing an eighth of the half-size inside it at fade 100.
TEST(FrameTest, FadeTowardsTheInside) {
  const Rect rect{0, 0, 600, 400};
  for (const std::uint32_t frame : {1u, 7u, 11u, 14u}) {
    FrameOptions o;
    o.frame = frame;
    o.lines = 5;
    o.vine_color = o.flower_color = o.leaf_color = {0.5f, 0.6f, 0.7f, 1};
    const auto plain = picture_frame(o, rect);
    for (const float fade : {50.0f, 100.0f}) {
      o.fade = fade;
      const auto faded = picture_frame(o, rect);
      ASSERT_EQ(faded.size(), plain.size());
      // The frame path of this rectangle at the defaults.
      const double u = 400 * (0.5 * 0.05 + 0.008), m = 400 * 0.04 + u;
      const double hw = (600 - 2 * m) / 2, hh = (400 - 2 * m) / 2;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        const auto* c = std::get_if<Capsule>(&plain[i].shape);
        const auto* e = std::get_if<Ellipse>(&plain[i].shape);
        const double x = c ? c->x0 : e->cx, y = c ? c->y0 : e->cy;
        const double q = std::max(std::abs(x - 300) / hw, std::abs(y - 200) / hh);
        const double k = std::clamp(1 - 8 * fade / 100 * (1 - std::min(q, 1.0)), 0.0, 1.0);
        ASSERT_NEAR(faded[i].c0[3], plain[i].c0[3] * k, 1e-4) << frame << " prim " << i;
        ASSERT_NEAR(faded[i].c1[3], plain[i].c1[3] * k, 1e-4) << frame << " prim " << i;
      }
    }
  }
}

// The estimate is never below the count built and answers at once for a huge rectangle.
TEST(FrameTest, PrimitiveEstimate) {
  const Rect rects[] = {{0, 0, 1000, 800}, {0, 0, 0, 0}, {10, 10, 40, 300}};
  for (std::uint32_t frame = 0; frame <= 17; ++frame)
    for (const Rect& r : rects)
      for (const float arrangement : {1.0f, 50.0f, 100.0f}) {
        FrameOptions o;
        o.frame = frame;
        o.arrangement = arrangement;
        o.lines = 3;
        EXPECT_GE(picture_frame_prim_estimate(o, r), picture_frame(o, r).size())
            << frame << " " << r.x1 << " " << arrangement;
      }
  // Motifs scale with the rectangle, but the vine's capsules are 3 pixels long.
  FrameOptions o;
  o.frame = 1;
  EXPECT_GT(picture_frame_prim_estimate(o, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}),
            1'000'000'000ull);
}

}  // namespace
}  // namespace render2_frame_test
}  // namespace corvanthel_algo::render2
