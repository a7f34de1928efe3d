// Dab rasterising: footprints against exact geometry, tips, aliasing, noise, textures and the
// mask modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "corvanthel_paint/render.hpp"

namespace corvanthel_paint::render {
namespace {

Dab dab_at(double x, double y, float radius) {
  Dab d;
  d.x = x;
  d.y = y;
  d.radius = radius;
  return d;
}

std::vector<float> raster(const BrushContext& ctx, const Dab& d, Rect* box = nullptr) {
  const Rect r = ctx.dab_box(d, false);
  if (box) *box = r;
  std::vector<float> out;
  ctx.rasterize(d, false, r, out);
  return out;
}

TEST(RenderTest, MaskCombineTable) {
  using M = MaskMode;
  const M modes[] = {M::Multiply,  M::Subtract,   M::Darken,  M::Overlay,      M::ColorDodge,
                     M::ColorBurn, M::LinearBurn, M::HardMix, M::LinearHeight, M::Height};
  // By hand, from the modes' formulas, at (c 0.6, t 0.3, d 0.5) and (c 0.6, t 0.9, d 0.5).
  const float low[] = {0.39f, 0.25f, 0.6f, 0.52f, 0.7285714f, 0.3f, 0.3f, 0.3f, 0.0f, 0.0f};
  const float high[] = {0.57f, 0.55f, 0.6f, 0.76f, 0.8f, 0.5777778f, 0.55f, 0.8f, 0.6f, 0.6f};
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_NEAR(mask_combine(modes[i], 0.6f, 0.3f, 0.5f), low[i], 1e-6) << brush::name(modes[i]);
    EXPECT_NEAR(mask_combine(modes[i], 0.6f, 0.9f, 0.5f), high[i], 1e-6) << brush::name(modes[i]);
  }
  const float grid[] = {0.0f, 0.1f, 0.35f, 0.5f, 0.75f, 1.0f};
  for (M mode : modes) {
    const bool height = mode == M::LinearHeight || mode == M::Height;
    for (float c : grid)
      for (float t : grid)
        for (float d : grid) {
          const float r = mask_combine(mode, c, t, d);
          EXPECT_TRUE(r >= 0.0f && r <= 1.0f);
          if (c == 0.0f) {
            EXPECT_EQ(r, 0.0f) << brush::name(mode);
          } else if (d == 0.0f && !height) {
            EXPECT_FLOAT_EQ(r, c) << brush::name(mode) << " " << c << " " << t;
          }
        }
  }
}

// The summed coverage of a hard round dab is the disc's area.
TEST(RenderTest, HardRoundAreaIsPiRSquared) {
  const BrushContext ctx{BrushSettings{}};
  for (float r : {4.0f, 9.5f, 37.25f, 200.0f}) {
    std::vector<float> cov = raster(ctx, dab_at(100.3, 50.8, r));
    double sum = 0;
    for (float v : cov) sum += v;
    const double area = std::numbers::pi * r * r;
    EXPECT_NEAR(sum / area, 1.0, 0.01) << r;
  }
}

// The second moments of an elliptic dab give its axes and its angle.
TEST(RenderTest, EllipseMoments) {
  BrushSettings b;
  const BrushContext ctx{b};
  for (float degrees : {0.0f, 30.0f, 75.0f, 120.0f}) {
    Dab d = dab_at(60.5, 60.5, 40);
    d.roundness = 0.4f;
    d.angle = degrees * std::numbers::pi_v<float> / 180.0f;
    Rect box;
    const std::vector<float> cov = raster(ctx, d, &box);
    double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x) {
        const double v = cov[static_cast<std::size_t>((y - box.y0) * box.width() + (x - box.x0))];
        const double px = x + 0.5, py = -(y + 0.5);  // y up, as angles are measured
        s += v;
        sx += v * px;
        sy += v * py;
        sxx += v * px * px;
        syy += v * py * py;
        sxy += v * px * py;
      }
    const double mx = sx / s, my = sy / s;
    const double cxx = sxx / s - mx * mx, cyy = syy / s - my * my, cxy = sxy / s - mx * my;
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi;
    const double tr = cxx + cyy, det = cxx * cyy - cxy * cxy;
    const double l1 = tr / 2 + std::sqrt(tr * tr / 4 - det),
                 l2 = tr / 2 - std::sqrt(tr * tr / 4 - det);
    double diff = std::fmod(angle - degrees + 360.0, 180.0);
    if (diff > 90) diff -= 180;
    EXPECT_NEAR(diff, 0.0, 1.0) << degrees;
    // A uniform ellipse of semi-axes a, b has variances a²/4 and b²/4.
    EXPECT_NEAR(2 * std::sqrt(l1), 40.0, 0.5) << degrees;
    EXPECT_NEAR(2 * std::sqrt(l2), 16.0, 0.5) << degrees;
    EXPECT_NEAR(mx, 60.5, 1e-3);
    EXPECT_NEAR(my, -60.5, 1e-3);
  }
}

TEST(RenderTest, AliasedCentres) {
  BrushSettings b;
  b.aliased = true;
  const BrushContext ctx{b};
  const std::pair<float, std::pair<double, double>> cases[] = {
      {1.5f, {10.5, 4.5}},  // size 3
      {2.0f, {11.0, 4.0}},  // size 4
  };
  for (const auto& [radius, centre] : cases) {
    Rect box;
    const std::vector<float> cov = raster(ctx, dab_at(10.7, 4.2, radius), &box);
    double s = 0, sx = 0, sy = 0;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x) {
        const float v = cov[static_cast<std::size_t>((y - box.y0) * box.width() + (x - box.x0))];
        EXPECT_TRUE(v == 0.0f || v == 1.0f);
        s += v;
        sx += v * (x + 0.5);
        sy += v * (y + 0.5);
      }
    EXPECT_DOUBLE_EQ(sx / s, centre.first) << radius;
    EXPECT_DOUBLE_EQ(sy / s, centre.second) << radius;
  }
}

TEST(RenderTest, RoundTipProfile) {
  const BrushContext ctx{BrushSettings{}};
  // Roundness below one pixel across is drawn as one pixel across.
  Dab thin = dab_at(20, 20, 10);
  thin.roundness = 0.001f;
  Dab floor_ = thin;
  floor_.roundness = 0.05f;
  EXPECT_EQ(raster(ctx, thin), raster(ctx, floor_));

  // Hardness 1: full up to S − 0.5, then a linear one-pixel rim.
  Rect box;
  const Dab d = dab_at(20, 20.5, 10);
  std::vector<float> cov = raster(ctx, d, &box);
  const auto at = [&](std::int32_t x) {
    return cov[static_cast<std::size_t>((20 - box.y0) * box.width() + (x - box.x0))];
  };
  for (std::int32_t x = 20; x <= 28; ++x) EXPECT_EQ(at(x), 1.0f) << x;  // ρ ≤ 9.5
  EXPECT_FLOAT_EQ(at(29), 1.0f);                                        // ρ = 9.5
  EXPECT_FLOAT_EQ(at(30), 0.0f);                                        // ρ = 10.5
  Dab half = dab_at(20.2, 20.5, 10);
  cov = raster(ctx, half, &box);
  EXPECT_EQ(at(29), 1.0f);          // ρ = 9.3
  EXPECT_NEAR(at(30), 0.2f, 1e-5);  // ρ = 10.3: U − ρ

  // Hardness 0 falls off smoothly from the centre.
  BrushSettings soft;
  soft.hardness = 0;
  const BrushContext sctx{soft};
  cov = raster(sctx, d, &box);
  float prev = 2.0f;
  for (std::int32_t x = 20; x < 30; ++x) {
    EXPECT_LT(at(x), prev) << x;
    prev = at(x);
  }
  const float t = 0.55f;  // ρ = 5.5 of S = 10
  EXPECT_NEAR(at(25), 1.0f - t * t * (3 - 2 * t), 1e-5);
}

TEST(RenderTest, EmptyRectangle) {
  const BrushContext ctx{BrushSettings{}};
  std::vector<float> out{1, 2, 3};
  ctx.rasterize(dab_at(5, 5, 3), false, Rect{10, 0, 10, 20}, out);
  EXPECT_TRUE(out.empty());
  ctx.rasterize(dab_at(5, 5, 3), false, Rect{10, 5, 4, 20}, out);
  EXPECT_TRUE(out.empty());
}

TEST(RenderTest, SampledTips) {
  // A 100 px tip drawn at size 10 samples level 3 (100 / 10 = 10, floor(log2 10) = 3).
  const tile::GrayTile big{100, 100, std::vector<std::uint16_t>(10000, 65535)};
  EXPECT_EQ(BrushContext::level_for(Mips(big), 5.0f, 1.0f), 3u);
  EXPECT_EQ(BrushContext::level_for(Mips(big), 50.0f, 1.0f), 0u);
  EXPECT_EQ(BrushContext::level_for(Mips(big), 0.5f, 1.0f), 6u);

  // A tip heavier on its left side paints heavier on its right with the flip.
  tile::GrayTile left{16, 16, std::vector<std::uint16_t>(256, 0)};
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) left.samples.edit()[y * 16 + x] = 65535;
  BrushSettings b;
  b.tip = left;
  const BrushContext ctx{b};
  const auto balance = [&](bool flip) {
    Dab d = dab_at(30, 30, 8);
    d.flip_x = flip;
    Rect box;
    const std::vector<float> cov = raster(ctx, d, &box);
    double l = 0, r = 0;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x)
        (x < 30 ? l : r) +=
            cov[static_cast<std::size_t>((y - box.y0) * box.width() + (x - box.x0))];
    return l - r;
  };
  EXPECT_GT(balance(false), 50.0);
  EXPECT_LT(balance(true), -50.0);
}

TEST(RenderTest, Noise) {
  BrushSettings b;
  b.hardness = 0;
  const BrushContext plain{b};
  b.noise = true;
  const BrushContext grainy{b};
  const Dab d = dab_at(40, 40, 20);
  const std::vector<float> p = raster(plain, d), g = raster(grainy, d);
  ASSERT_EQ(p.size(), g.size());
  std::size_t up = 0, down = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 1.0f || p[i] == 0.0f) {
      EXPECT_EQ(g[i], p[i]);
      continue;
    }
    const bool to_one = std::fabs(g[i] - (p[i] + (1 - p[i]) * 0.7f)) < 1e-6f;
    const bool to_zero = std::fabs(g[i] - p[i] * 0.3f) < 1e-6f;
    EXPECT_TRUE(to_one || to_zero) << i;
    (to_one ? up : down)++;
  }
  EXPECT_GT(up, 100u);
  EXPECT_GT(down, 100u);
  EXPECT_EQ(raster(grainy, d), g) << "the grain is fixed in canvas coordinates";
}

TEST(RenderTest, WetEdges) {
  BrushSettings b;
  b.wet_edges = true;
  const BrushContext ctx{b};
  Rect box;
  const std::vector<float> cov = raster(ctx, dab_at(30, 30.5, 20), &box);
  const auto at = [&](std::int32_t x) {
    return cov[static_cast<std::size_t>((30 - box.y0) * box.width() + (x - box.x0))];
  };
  EXPECT_FLOAT_EQ(at(30), 0.5f);  // the inner half carries half
  EXPECT_FLOAT_EQ(at(35), 0.5f);
  EXPECT_FLOAT_EQ(at(47), 0.921875f);  // rim 0.875
  EXPECT_GT(at(49), 0.99f);            // the rim nearly all
}

TEST(RenderTest, TextureAt) {
  PatternImage img{64, 2, std::vector<float>(128)};
  for (std::size_t i = 0; i < 128; ++i) img.values[i] = static_cast<float>(i % 64) / 64.0f;
  EXPECT_EQ(BrushContext::texture_at(&img, -1, 0, 1.0f), 63.0f / 64.0f);
  EXPECT_EQ(BrushContext::texture_at(&img, 64 * 3 + 5, 7, 1.0f), 5.0f / 64.0f);
  EXPECT_EQ(BrushContext::texture_at(nullptr, 3, 3, 1.0f), 1.0f);
  // Scale 2: pixel 5 samples between columns 2 and 3 (gx = 5.5 / 2 − 0.5 = 2.25).
  EXPECT_FLOAT_EQ(BrushContext::texture_at(&img, 5, 0, 2.0f), 2.25f / 64.0f);
  // A scale the JSON accepts but that divides by zero still names a texel of the image.
  for (float scale : {0.0f, -0.0f, 1e-40f, std::numeric_limits<float>::quiet_NaN()})
    for (std::int32_t x : {-5, 0, 5, INT32_MAX, INT32_MIN}) {
      const float v = BrushContext::texture_at(&img, x, x, scale);
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << scale << " " << x << " " << v;
    }
}

TEST(RenderTest, PerDabTexture) {
  BrushSettings b;
  b.texture.enabled = true;
  b.texture.each_tip = true;
  b.texture.pattern = tile::GrayTile{2, 1, {0, 65535}};
  const BrushContext ctx{b};
  Dab d = dab_at(20, 20, 6);
  d.depth = 1.0f;
  Rect box;
  const std::vector<float> cov = raster(ctx, d, &box);
  // Multiply at depth 1: the even columns (texture 0) lose everything.
  for (std::int32_t x = 16; x < 24; ++x) {
    const float v = cov[static_cast<std::size_t>((20 - box.y0) * box.width() + (x - box.x0))];
    EXPECT_EQ(v, x % 2 == 0 ? 0.0f : 1.0f) << x;
  }
}

// The loops of a plain round tip, hard and soft, give the values of the general loop bit for bit:
// a per-tip texture at depth 0 takes a dab through the general loop and leaves its values as
// they are.
TEST(RenderTest, PlainRoundLoopsMatchTheGeneralLoop) {
  for (const float hardness : {1.0f, 0.3f, 0.0f}) {
    BrushSettings plain;
    plain.hardness = hardness;
    BrushSettings general = plain;
    general.texture.enabled = true;
    general.texture.each_tip = true;
    general.texture.pattern = tile::GrayTile{3, 1, {0, 30000, 65535}};
    const BrushContext fast_ctx{plain}, general_ctx{general};
    for (const float radius : {0.3f, 2.5f, 7.0001f, 25.0f})
      for (const float angle : {0.0f, 0.7f})
        for (const double x : {17.25, 40.0, 3017.6, -3.75}) {
          Dab d = dab_at(x, 40.5 + x / 7, radius);
          d.angle = angle;
          d.roundness = angle > 0.5f ? 0.6f : 1.0f;
          d.flow = 0.75f;
          d.flip_y = x > 1000;
          d.depth = 0.0f;
          if (x < 0) d.projection_factor = 0.5f;
          const std::vector<float> got = raster(fast_ctx, d), want = raster(general_ctx, d);
          ASSERT_EQ(got.size(), want.size());
          EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
              << "hardness " << hardness << " r " << radius << " angle " << angle << " at " << x;
        }
  }
}

// The kept coverage of a dab shape is what rasterising the dab gives, bit for bit, wherever the
// dab lies: every brush kind, phases that differ by one bit, the same phase at whole-pixel places
// far apart, shapes that differ in one value, more shapes than are kept, and the centres where
// the phase alone does not decide the values.
TEST(RenderTest, KeptDabCoverageIsTheRasterisedCoverage) {
  tile::GrayTile tip{9, 7, std::vector<std::uint16_t>(63)};
  for (std::size_t i = 0; i < 63; ++i) tip.samples.edit()[i] = std::uint16_t(i * 1031 % 65536);
  const auto brush = [&](const char* kind) {
    BrushSettings b;
    b.hardness = 1;
    const std::string k = kind;
    if (k == "soft") b.hardness = 0.3f;
    if (k == "aliased") b.aliased = true;
    if (k == "wet") b.wet_edges = true;
    if (k == "sampled") b.tip = tip;
    if (k == "noise") b.noise = true;
    if (k == "texture") {
      b.texture.enabled = true;
      b.texture.each_tip = true;
      b.texture.pattern = tile::GrayTile{3, 1, {0, 30000, 65535}};
    }
    if (k == "dual") {
      b.dual_brush.enabled = true;
      b.dual_brush.hardness = 0.5f;
    }
    return b;
  };
  const double next_up = std::nextafter(17.25, 100.0);
  struct Place {
    double x, y;
  };
  // Phases 0, 0.25 and 0.5 again and again, at places up to thousands of pixels apart.
  const Place places[] = {{17.25, 40.5}, {3017.25, 40.5}, {next_up, 40.5},    {17.25, 1040.5},
                          {40.0, 40.0},  {4000.0, 12.0},  {0.5, 0.25},        {900.5, 700.25},
                          {-3.75, 40.5}, {-40.0, -40.0},  {3e9 + 0.25, 40.5}, {17.25, 40.5}};
  for (const char* kind :
       {"hard", "soft", "aliased", "wet", "sampled", "noise", "texture", "dual"}) {
    const BrushContext ctx{brush(kind)};
    DabMasks masks;
    for (const float radius : {2.5f, 7.0f, 7.0001f, 12.0f, 2.5f})
      for (const float angle : {0.0f, -0.0f, 0.7f})
        for (const Place& p : places) {
          Dab d = dab_at(p.x, p.y, radius);
          d.angle = angle;
          d.roundness = angle > 0.5f ? 0.6f : 1.0f;
          d.flow = 0.75f;
          d.flip_x = angle < 0.5f && p.x > 1000;
          if (p.y > 1000) d.projection_factor = 0.5f;
          for (const bool dual : {false, true}) {
            if (dual && std::string(kind) != "dual") continue;
            std::vector<float> want;
            ctx.rasterize(d, dual, ctx.dab_box(d, dual), want);
            const std::span<const float> got = masks.coverage(ctx, d, dual);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
                << kind << " r " << radius << " angle " << angle << " at " << p.x << ", " << p.y
                << (dual ? " dual" : "");
          }
        }
  }
  // A dab too large to keep, drawn twice at one phase, and after it a small one again.
  const BrushContext ctx{brush("soft")};
  DabMasks masks;
  for (const Place& p : {Place{400.25, 400.5}, Place{1400.25, 400.5}, Place{17.25, 40.5}}) {
    const Dab d = dab_at(p.x, p.y, p.x > 100 ? 260.0f : 7.0f);
    std::vector<float> want;
    ctx.rasterize(d, false, ctx.dab_box(d, false), want);
    const std::span<const float> got = masks.coverage(ctx, d, false);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << p.x;
  }
}

}  // namespace
}  // namespace corvanthel_paint::render
