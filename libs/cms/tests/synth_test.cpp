// The synthetic CMYK generator: model, projection, separation, and agreement with the stored
// built-in profile.
#include "corvanthel_cms/synth.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_cms/builtin.hpp"

namespace corvanthel_cms::synth {
namespace {

using builtin::Builtin;

std::uint32_t u16(float v) {
  const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return std::min<std::uint32_t>(65535, static_cast<std::uint32_t>(c * 65535.0f + 0.5f));
}

const clut::Clut& grid_of(const profile::Lut& lut) {
  for (const auto& s : lut.stages) {
    if (const auto* c = s.get_if<pipeline::Stage::Clut>()) return c->clut;
  }
  throw std::runtime_error("no grid");
}

const CmykModel& model() {
  static const CmykModel m = CmykModel::coated({0.14, 0.14, 0.14, 0.17});
  return m;
}

TEST(Synth, ModelPrimariesAndPaper) {
  const CmykModel& m = model();
  EXPECT_NEAR(m.paper[0], 0.8448159328, 1e-10);
  EXPECT_NEAR(m.paper[1], 0.8761832947, 1e-10);
  EXPECT_NEAR(m.paper[2], 0.7456608435, 1e-10);
  // Primary 8 is the black solid itself.
  EXPECT_NEAR(m.primaries[8][0] * m.primaries[8][0], 0.0202415187, 1e-10);
  EXPECT_NEAR(m.primaries[8][2] * m.primaries[8][2], 0.0173171840, 1e-10);
  const Vec3 paper = m.lab(0, 0, 0, 0);
  EXPECT_NEAR(paper[0], 100.0, 1e-9);
  EXPECT_NEAR(paper[1], 0.0, 1e-9);
  EXPECT_NEAR(paper[2], 0.0, 1e-9);
  // Dot gain raises 50% to 64% for a gain of 0.14: the half-tone is darker than a linear mix.
  const Vec3 half = m.xyz(0.5, 0, 0, 0);
  const Vec3 plain = CmykModel::coated({0, 0, 0, 0}).xyz(0.64, 0, 0, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(half[i], plain[i], 1e-12);
}

TEST(Synth, ProjectionOntoTheInkLimit) {
  const Vec3 a = project({1, 1, 1}, 0.5);
  for (double v : a) EXPECT_NEAR(v, 1.0 / 6.0, 1e-15);
  const Vec3 b = project({1, 0.1, 0.1}, 0.5);
  EXPECT_NEAR(b[0], 0.5, 1e-15);
  EXPECT_EQ(b[1], 0.0);
  EXPECT_EQ(b[2], 0.0);
  const Vec3 c = project({-1, 2, 0.3}, 3.0);
  EXPECT_EQ(c, (Vec3{0, 1, 0.3}));
}

TEST(Synth, SeparationFindsReachableColoursAndGeneratesBlack) {
  const CmykParams params = builtin::coated_cmyk_params();
  // A colour the model reaches is found again.
  const Vec3 target = model().lab(0.3, 0.5, 0.1, 0.0);
  const auto r = separate(model(), params, target, std::nullopt);
  EXPECT_LT(r[4], 1e-3);
  EXPECT_EQ(r[3], 0.0);  // gray component 0.1: below the black start
  // A dark neutral gets black; the total ink stays within the limit.
  const auto dark = separate(model(), params, {20.0, 0.0, 0.0}, std::nullopt);
  EXPECT_GT(dark[3], 0.3);
  EXPECT_LE(dark[0] + dark[1] + dark[2] + dark[3], 3.0 + 1e-9);
  // The deepest black has a gray component near 1 and so k near its maximum 0.95.
  const auto black = separate(model(), params, {0.0, 0.0, 0.0}, std::nullopt);
  EXPECT_GT(black[3], 0.9);
  EXPECT_LE(black[3], 0.95);
  // Unreachable targets are not an error: the closest point and its difference.
  const auto far = solve_cmy(model(), {50, 120, 120}, std::array<Vec3, 1>{Vec3{0.3, 0.3, 0.3}}, 0, 3);
  EXPECT_GT(far[3], 10.0);
}

TEST(Synth, BoundaryIsPositiveAroundReachedEntries) {
  const GamutBoundary g = gamut_boundary(model(), builtin::coated_cmyk_params());
  EXPECT_NEAR(g.min_l, 6.09, 0.01);
  ASSERT_EQ(g.chroma.size(), 41u * 72u);
  // Mid lightness reaches some chroma in every hue sector.
  for (std::size_t s = 0; s < 72; ++s) EXPECT_GT(g.at(20, s), 0.0) << s;
  for (double c : g.chroma) EXPECT_GE(c, 0.0);
}

// The stored built-in equals the generator's output: the A2B grid entirely, and B2A rows (which
// do not depend on each other) sampled across the grid, in both tables.
TEST(Synth, StoredProfileMatchesTheGenerator) {
  const auto stored = profile::Profile::parse(builtin::coated_cmyk_stored_bytes());
  ASSERT_TRUE(stored);
  const CmykParams params = builtin::coated_cmyk_params();
  EXPECT_EQ(stored->white_point[1], std::round(model().paper[1] * 65536.0) / 65536.0);

  const clut::Clut a2b = a2b_table(model(), params);
  const clut::Clut& a2b_stored = grid_of(*stored->a2b[0]);
  ASSERT_EQ(a2b.data().size(), a2b_stored.data().size());
  for (std::size_t i = 0; i < a2b.data().size(); ++i) {
    ASSERT_EQ(u16(a2b.data()[i]), u16(a2b_stored.data()[i])) << i;
  }
  // Edge values of the forward table: paper, cyan solid, black solid, all four inks.
  const auto node = [&](std::size_t c, std::size_t m, std::size_t y, std::size_t k, std::size_t o) {
    return u16(a2b.data()[((c * 11 + m) * 11 + y) * 11 * 3 + k * 3 + o]);
  };
  EXPECT_EQ(node(0, 0, 0, 0, 0), 65280u);
  EXPECT_EQ(node(10, 0, 0, 0, 1), 22869u);
  EXPECT_EQ(node(0, 0, 0, 10, 2), 32921u);
  EXPECT_EQ(node(10, 10, 10, 10, 0), 3936u);

  const GamutBoundary boundary = gamut_boundary(model(), params);
  const clut::Clut& perceptual = grid_of(*stored->b2a[0]);
  const clut::Clut& colorimetric = grid_of(*stored->b2a[1]);
  for (std::size_t row : {0u, 10u, 220u, 230u, 420u, 430u, 440u, 97u, 333u}) {
    const auto c = b2a_row(model(), params, nullptr, row);
    const auto p = b2a_row(model(), params, &boundary, row);
    for (std::size_t i = 0; i < c.size(); ++i) {
      ASSERT_EQ(u16(c[i]), u16(colorimetric.data()[row * 84 + i])) << "row " << row << " value " << i;
      ASSERT_EQ(u16(p[i]), u16(perceptual.data()[row * 84 + i])) << "row " << row << " value " << i;
    }
  }
  // Neutral black at the ink limit: 300% in both tables.
  const auto ink = [](const clut::Clut& g, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < 4; ++k) sum += u16(g.data()[n * 4 + k]);
    return sum;
  };
  EXPECT_EQ(ink(colorimetric, 10 * 21 + 10), 196605u);
  EXPECT_EQ(ink(perceptual, 10 * 21 + 10), 196605u);
}

TEST(Synth, Lut16PackingHasIdentityCurves) {
  const clut::Clut g({2, 2, 2}, 4, std::vector<float>(32, 0.25f));
  const profile::Lut lut = lut16(g);
  EXPECT_EQ(lut.kind, profile::LutKind::Lut16);
  ASSERT_EQ(lut.stages.size(), 3u);
  const auto& in = *lut.stages[0].get_if<pipeline::Stage::Curves>();
  EXPECT_EQ(in.curves.size(), 3u);
  EXPECT_EQ(in.curves[0], curve::Curve::table({0.0f, 1.0f}));
  EXPECT_EQ(lut.stages[2].get_if<pipeline::Stage::Curves>()->curves.size(), 4u);
}

}  // namespace
}  // namespace corvanthel_cms::synth
