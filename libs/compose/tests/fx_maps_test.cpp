#include "corvanthel_compose/fx_maps.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "fx_fixtures.hpp"

namespace corvanthel_compose::effects {
namespace {

using namespace corvanthel_compose::testing;

// A 64 × 64 map with the square [20, 44)² covered.
Map square() {
  Map m = Map::filled(64, 64, 0.0f);
  for (int y = 20; y < 44; ++y)
    for (int x = 20; x < 44; ++x) m.data[std::size_t(y * 64 + x)] = 1.0f;
  return m;
}
float at(const Map& m, int x, int y) {
  if (x < 0 || y < 0 || x >= int(m.width) || y >= int(m.height)) return 0.0f;
  return m.data[std::size_t(y) * m.width + std::size_t(x)];
}

TEST(FxMapsTest, ShadowOffsetSpreadAndLight) {
  const Map M = square();
  struct Case {
    const char* name;
    fx::Shadow s;
    bool inner;
    float global;
    std::function<float(int, int)> want;
  };
  fx::Shadow global = shadow(rgb(0, 0, 0), 0.0f, 3.0f, 0.0f, 0.0f);
  global.use_global_light = true;
  const Case cases[] = {
      // Light from the right (angle 0): the shadow moves 5 pixels left.
      {"angle 0", shadow(rgb(0, 0, 0), 0.0f, 5.0f, 0.0f, 0.0f), false, 120.0f,
       [&](int x, int y) { return at(M, x + 5, y); }},
      // The global light from above (90, image y down): the shadow falls 3 pixels down.
      {"global light", global, false, 90.0f, [&](int x, int y) { return at(M, x, y - 3); }},
      // Spread 1: dilated by the size with a hard edge, no blur.
      {"spread", shadow(rgb(0, 0, 0), 0.0f, 0.0f, 1.0f, 4.0f), false, 120.0f,
       [&](int x, int y) {
         const int dx = std::max({20 - x, x - 43, 0}), dy = std::max({20 - y, y - 43, 0});
         const float d = std::sqrt(float(dx * dx + dy * dy));
         return dx == 0 || dy == 0 ? std::clamp(4.5f - (d - 0.5f), 0.0f, 1.0f) : -1.0f;
       }},
      // Inner shadow from the right: what slides in from outside counts as shadow, clipped to
      // the shape.
      {"inner", shadow(rgb(0, 0, 0), 0.0f, 5.0f, 0.0f, 0.0f), true, 120.0f,
       [&](int x, int y) {
         const float w = (x + 5 >= 64) ? 1.0f : 1.0f - at(M, x + 5, y);
         return w * at(M, x, y);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Map m = shadow_map(c.global, M, c.s, c.inner, 0, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const float want = c.want(x, y);
        if (want < 0.0f) continue;  // corners of the chamfer dilation are not checked
        ASSERT_NEAR(at(m, x, y), want, 1e-5f) << x << "," << y;
      }
  }
}

TEST(FxMapsTest, ChokeAndAntiAliasFlag) {
  const Map M = square();
  // An inner shadow at distance 0 with choke 1 and size 3: the uncovered outside grown 3 pixels
  // into the shape, with a hard edge, clipped to the shape.
  fx::Shadow s = shadow(rgb(0, 0, 0), 0.0f, 0.0f, 1.0f, 3.0f);
  const Map m = shadow_map(120.0f, M, s, true, 0, 0);
  for (int x = 18; x < 32; ++x)
    EXPECT_FLOAT_EQ(at(m, x, 32), x >= 20 && x <= 22 ? 1.0f : 0.0f) << x;
  // The anti-aliasing flags of shadows and glows do not change the maps.
  s.anti_alias = !s.anti_alias;
  EXPECT_EQ(shadow_map(120.0f, M, s, true, 0, 0), m);
  fx::Glow g = glow(rgb(1, 1, 1), fx::GlowTechnique::Softer, 0.3f, 6.0f);
  const Map a = glow_map(M, g, false, 0, 0);
  g.anti_alias = !g.anti_alias;
  EXPECT_EQ(glow_map(M, g, false, 0, 0), a);
}

TEST(FxMapsTest, NoiseOnlyMovesCoveredValues) {
  const Map M = square();
  fx::Shadow s = shadow(rgb(0, 0, 0), 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(shadow_map(120.0f, M, s, false, 0, 0), M);
  s.noise = std::nanf("");
  EXPECT_EQ(shadow_map(120.0f, M, s, false, 0, 0), M);
  s.noise = 0.25f;
  const Map n = shadow_map(120.0f, M, s, false, 7, -3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (at(M, x, y) == 0.0f) {
        ASSERT_EQ(at(n, x, y), 0.0f);
        continue;
      }
      // The hash of the document position, written out from its definition.
      std::uint32_t h = (std::uint32_t(x + 7) * 0x8DA6B343u) ^
                        ((std::uint32_t(y - 3) * 0xD8163841u) ^ 0x9E3779B9u);
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      const float r = float(h & 0xFFFFu) / 65536.0f;
      ASSERT_FLOAT_EQ(at(n, x, y), std::clamp(1.0f + 0.25f * (2.0f * r - 1.0f), 0.0f, 1.0f));
    }
}

TEST(FxMapsTest, GlowTechniques) {
  const Map M = square();
  // Precise, size 10, spread 0: 1 on the edge pixel, 10/11 one pixel out, 0 from 11 out.
  const Map p =
      glow_map(M, glow(rgb(1, 1, 0), fx::GlowTechnique::Precise, 0.0f, 10.0f), false, 0, 0);
  EXPECT_FLOAT_EQ(at(p, 43, 30), 1.0f);
  EXPECT_NEAR(at(p, 44, 30), 10.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(at(p, 48, 30), 6.0f / 11.0f, 1e-6f);
  EXPECT_EQ(at(p, 54, 30), 0.0f);
  // Spread 0.5: solid for floor(5) pixels, then falling over size + 1 − 5.
  const Map q =
      glow_map(M, glow(rgb(1, 1, 0), fx::GlowTechnique::Precise, 0.5f, 10.0f), false, 0, 0);
  EXPECT_FLOAT_EQ(at(q, 48, 30), 1.0f);
  EXPECT_NEAR(at(q, 50, 30), 1.0f - 2.0f / 6.0f, 1e-6f);  // D = 7
  // Inner, from the centre: inverted, clipped to the shape.
  fx::Glow ig = glow(rgb(1, 1, 0), fx::GlowTechnique::Precise, 0.0f, 10.0f);
  ig.source = fx::GlowSource::Center;
  const Map in = glow_map(M, ig, true, 0, 0);
  EXPECT_EQ(at(in, 10, 10), 0.0f);
  EXPECT_NEAR(at(in, 22, 30), 1.0f - (1.0f - 3.0f / 11.0f), 1e-6f);  // D = 3 on the third pixel in
  EXPECT_NEAR(at(in, 32, 32), 1.0f, 1e-6f);
  // Softer with spread 1: the shape dilated by the size, hard edge.
  const Map s = glow_map(M, glow(rgb(1, 1, 0), fx::GlowTechnique::Softer, 1.0f, 3.0f), false, 0, 0);
  EXPECT_FLOAT_EQ(at(s, 46, 30), 1.0f);
  EXPECT_EQ(at(s, 47, 30), 0.0f);
}

TEST(FxMapsTest, ContourTables) {
  fx::Glow g = glow(rgb(1, 1, 1), fx::GlowTechnique::Softer, 0.0f, 5.0f);
  EXPECT_FALSE(ranged_lut(g, 1.0f));
  EXPECT_FALSE(ranged_lut(g, std::nanf("")));
  const Lut half = ranged_lut(g, 0.5f);
  ASSERT_TRUE(half);
  EXPECT_NEAR(apply_lut(Map{{0.25f, 0.5f, 0.9f}, 3, 1}, half).data[0], 0.5f, 1e-3f);
  EXPECT_NEAR(apply_lut(Map{{0.25f, 0.5f, 0.9f}, 3, 1}, half).data[1], 1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(apply_lut(Map{{0.25f, 0.5f, 0.9f}, 3, 1}, half).data[2], 1.0f);
  // A bevel contour over the top quarter: inputs up to 0.75 give the contour's value at 0.
  fx::BevelContour bc{fx::Contour{fx::Contour::Custom{"c", {{0.0f, 0.2f}, {1.0f, 0.9f}}}}, 0.25f,
                      true};
  const auto t = bevel_contour_lut(bc);
  ASSERT_EQ(t.size(), 4096u);
  EXPECT_NEAR(t[0], 0.2f, 1e-4f);
  EXPECT_NEAR(t[3000], 0.2f, 1e-4f);
  EXPECT_NEAR(t[4095], 0.9f, 1e-4f);
  EXPECT_EQ(apply_contour(square(), fx::Contour{}), square());
}

TEST(FxMapsTest, BevelSettings) {
  const Map M = square();
  const pattern::PreparedPatterns none({}, 0);
  const BevelPlacement place{};
  using fx::BevelStyle;
  using fx::BevelTechnique;
  const auto maps = [&](fx::Bevel b) { return bevel_maps(120.0f, 30.0f, M, b, place, none); };
  // The two chisel techniques are one algorithm.
  for (BevelStyle st : {BevelStyle::InnerBevel, BevelStyle::OuterBevel, BevelStyle::Emboss}) {
    const auto hard = maps(bevel(st, BevelTechnique::ChiselHard, 6.0f));
    const auto soft = maps(bevel(st, BevelTechnique::ChiselSoft, 6.0f));
    EXPECT_EQ(hard.maps, soft.maps);
  }
  // Emboss halves the size, rounding up: 7 and 8 both give 4; sizes below 1 count as 1.
  EXPECT_EQ(maps(bevel(BevelStyle::Emboss, BevelTechnique::Smooth, 7.0f)).maps,
            maps(bevel(BevelStyle::Emboss, BevelTechnique::Smooth, 8.0f)).maps);
  EXPECT_EQ(maps(bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 0.3f)).maps,
            maps(bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 1.0f)).maps);
  // A missing texture pattern and a softening below 1 change nothing.
  fx::Bevel tex = bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 5.0f);
  const auto plain = maps(tex);
  tex.texture = fx::BevelTexture{"missing", "none", 1.0f, 1.0f, false, true, {0.0f, 0.0f}};
  tex.soften = 0.5f;
  EXPECT_EQ(maps(tex).maps, plain.maps);
  // Tags: outer 1, emboss and pillow 2, inner 0.
  EXPECT_EQ(maps(bevel(BevelStyle::OuterBevel, BevelTechnique::Smooth, 5.0f)).tag, 1);
  EXPECT_EQ(maps(bevel(BevelStyle::PillowEmboss, BevelTechnique::Smooth, 5.0f)).tag, 2);
  EXPECT_EQ(plain.tag, 0);
  // Light from above (90 degrees, image y down): the top edge of a raised inner bevel is lit,
  // the bottom edge shaded, and the flat middle neither.
  const auto& hl = plain.maps[0];
  const auto& sh = plain.maps[1];
  EXPECT_GT(at(hl, 32, 21), 0.05f);
  EXPECT_EQ(at(sh, 32, 21), 0.0f);
  EXPECT_GT(at(sh, 32, 42), 0.05f);
  EXPECT_EQ(at(hl, 32, 42), 0.0f);
  EXPECT_EQ(at(hl, 32, 32), 0.0f);
  EXPECT_EQ(at(sh, 32, 32), 0.0f);
  // Pressed down, the sides swap.
  fx::Bevel down = bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 5.0f);
  down.up = false;
  const auto d = maps(down);
  EXPECT_GT(at(d.maps[1], 32, 21), 0.05f);
  EXPECT_GT(at(d.maps[0], 32, 42), 0.05f);
}

TEST(FxMapsTest, SatinMaps) {
  corvanthel_doc::Layer l = raster("s", Rect{20, 20, 44, 44}, {1, 0, 0, 1});
  const pattern::PreparedPatterns none({}, 0);
  const Map M = square();
  for (bool invert : {false, true}) {
    l.effects.items = {Effect{Effect::Satin{satin(rgb(0, 0, 0), 19.0f, 0.0f, 5.0f, invert)}}};
    const FxMaps m = build_maps_prepared(l, M, Rect{0, 0, 64, 64}, {}, none, 120.0f, 30.0f);
    ASSERT_EQ(m.maps.size(), 1u);
    EXPECT_EQ(m.maps[0][0], invert ? M : Map::filled(64, 64, 0.0f));
  }
}

}  // namespace
}  // namespace corvanthel_compose::effects
