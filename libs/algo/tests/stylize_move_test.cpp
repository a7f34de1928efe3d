#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <variant>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/stylize2.hpp"

namespace corvanthel_algo {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

Image rgb_noise(const Rect& r, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Image im{{}, r, 4};
  for (std::uint64_t n = 0; n < r.area(); ++n)
    im.samples.insert(im.samples.end(), {d(rng), d(rng), d(rng), 1.0f});
  return im;
}

float luma_of(const std::vector<float>& v, std::size_t p) {
  return 0.299f * v[p] + 0.587f * v[p + 1] + 0.114f * v[p + 2];
}

// Wind leaves a flat image; streaks come from the named side only: a bright column reaches the
// pixels downwind of it and none upwind; stagger moves whole runs of a row by one amount.
TEST(WindTest, StreaksRunDownwind) {
  const Rect r{0, 0, 60, 8};
  const Image flat{std::vector<float>(480 * 4, 0.4f), r, 4};
  for (WindMethod m : {WindMethod::Wind, WindMethod::Blast})
    EXPECT_EQ(stylize2::wind(flat, r, ColorMode::Rgb, true, m, false, 3), flat.crop(r));
  Image line = flat;
  for (int y = 0; y < 8; ++y) std::fill_n(line.samples.begin() + line.index(30, y), 3, 1.0f);
  for (bool from_right : {false, true}) {
    const auto out =
        stylize2::wind(line, r, ColorMode::Rgb, true, WindMethod::Blast, from_right, 5);
    std::size_t downwind = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 60; ++x) {
        const std::size_t p = std::size_t(y * 60 + x) * 4;
        const bool changed = out[p] != line.samples[p];
        if (x == 30 || x == (from_right ? 31 : 29)) continue;  // the column and its edge
        const bool down = from_right ? x < 30 : x > 30;
        if (!down) {
          ASSERT_FALSE(changed) << from_right << " at " << x << "," << y;
        }
        downwind += changed && down;
      }
    EXPECT_GT(downwind, 8u) << from_right;
  }
  // Stagger: each output pixel is the source pixel 0 to 11 columns upwind, all of a run alike.
  const Image noise = rgb_noise(r, 2);
  const auto st = stylize2::wind(noise, r, ColorMode::Rgb, true, WindMethod::Stagger, false, 8);
  int shifted = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 12; x < 60; ++x) {
      int found = -1;
      for (int z = 0; z < 12 && found < 0; ++z)
        if (st[std::size_t(y * 60 + x) * 4] == noise.at(x - z, y, 0)) found = z;
      ASSERT_GE(found, 0) << x << "," << y;
      shifted += found > 0;
    }
  EXPECT_GT(shifted, 0);
  EXPECT_EQ(st, stylize2::wind(noise, r, ColorMode::Rgb, true, WindMethod::Stagger, false, 8));
  EXPECT_NE(st, stylize2::wind(noise, r, ColorMode::Rgb, true, WindMethod::Stagger, false, 9));
}

// Wind's margins 17, 41 and 13 hold its reach: a tile read with its margin gives what a much
// larger image gives.
TEST(WindTest, MarginsHoldTheReach) {
  const Rect big{-100, 0, 200, 6}, tile{40, 1, 60, 5};
  Image im = rgb_noise(big, 12);
  const struct {
    WindMethod method;
    std::uint32_t margin;
  } cases[] = {{WindMethod::Wind, 17}, {WindMethod::Blast, 41}, {WindMethod::Stagger, 13}};
  for (const auto& k : cases)
    for (bool from_right : {false, true}) {
      const FilterParams p{FilterParams::Wind{k.method, from_right, 3}};
      ASSERT_EQ(p.halo(), Halo::of(k.margin));
      const auto m = std::int32_t(k.margin);
      const Rect grown_tile{tile.x0 - m, tile.y0 - m, tile.x1 + m, tile.y1 + m};
      const Image part{im.crop(grown_tile), grown_tile, 4};
      EXPECT_EQ(stylize2::wind(part, tile, ColorMode::Rgb, true, k.method, from_right, 3),
                stylize2::wind(im, tile, ColorMode::Rgb, true, k.method, from_right, 3))
          << int(k.method) << " " << from_right;
    }
}

// Diffuse: a flat image stays; darken never lightens, lighten never darkens; the anisotropic
// mean lies between the pixel and a neighbour; a seed repeats, another differs.
TEST(DiffuseTest, Modes) {
  const Rect r{0, 0, 30, 20}, t{1, 1, 29, 19};
  const Image flat{std::vector<float>(600 * 4, 0.3f), r, 4};
  EXPECT_EQ(stylize2::diffuse(flat, t, ColorMode::Rgb, true, DiffuseMode::Normal, 1), flat.crop(t));
  EXPECT_EQ(stylize2::diffuse(flat, t, ColorMode::Rgb, true, DiffuseMode::Anisotropic, 1),
            flat.crop(t));
  const Image im = rgb_noise(r, 4);
  const auto src = im.crop(t);
  const auto dark = stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::DarkenOnly, 2);
  const auto light = stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::LightenOnly, 2);
  std::size_t darker = 0, lighter = 0;
  for (std::size_t p = 0; p < src.size(); p += 4) {
    ASSERT_LE(luma_of(dark, p), luma_of(src, p));
    ASSERT_GE(luma_of(light, p), luma_of(src, p));
    darker += luma_of(dark, p) < luma_of(src, p);
    lighter += luma_of(light, p) > luma_of(src, p);
  }
  EXPECT_GT(darker, 50u);
  EXPECT_GT(lighter, 50u);
  const auto normal = stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::Normal, 2);
  EXPECT_EQ(normal, stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::Normal, 2));
  EXPECT_NE(normal, stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::Normal, 3));
  // Every normal pixel is one of its 3 × 3 neighbours.
  const Image result{normal, t, 4};
  for (int y = t.y0; y < t.y1; ++y)
    for (int x = t.x0; x < t.x1; ++x) {
      bool found = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) found |= result.at(x, y, 0) == im.at(x + dx, y + dy, 0);
      ASSERT_TRUE(found) << x << "," << y;
    }
}

// Tiles: no offset reproduces the image; with an offset the gaps take the fill and the rest are
// pixels moved by less than the largest shift; count 1 on 100 × 50 makes tiles of 50.
TEST(TilesTest, ShiftedTilesAndGaps) {
  const Rect r{0, 0, 100, 50};
  const Image im = rgb_noise(r, 6);
  const TileContext ctx{r, ColorMode::Rgb, true};
  FilterParams::Tiles p{5, 0, TileFill::Background, {1, 0, 0, 1}, {0, 0, 1, 1}, 4};
  EXPECT_EQ(stylize2::tiles(im, r, ctx, p), im.crop(r));
  p.max_offset = 20;  // tiles of 10 pixels, shifts up to 2
  const auto out = stylize2::tiles(im, r, ctx, p);
  std::size_t gaps = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const float* o = out.data() + std::size_t(y * 100 + x) * 4;
      if (o[0] == 0 && o[1] == 0 && o[2] == 1) {
        ++gaps;
        continue;
      }
      bool near = false;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          near |= o[0] == im.at(std::clamp(x + dx, 0, 99), std::clamp(y + dy, 0, 49), 0);
      ASSERT_TRUE(near) << x << "," << y;
    }
  EXPECT_GT(gaps, 20u);
  p.count = 1;
  p.max_offset = 0;
  p.fill = TileFill::Inverse;
  EXPECT_EQ(stylize2::tiles(im, r, ctx, p), im.crop(r));
  // Outside the bounds nothing changes.
  const TileContext inner{{10, 10, 60, 40}, ColorMode::Rgb, true};
  p.max_offset = 30;
  const auto part = stylize2::tiles(im, r, inner, p);
  EXPECT_EQ(part[0], im.samples[0]);
}

// The seeded filters repeat exactly for one seed and change for another.
TEST(SeededFiltersTest, RepeatForASeedAndChangeForAnother) {
  const Rect r{0, 0, 48, 40};
  const Image im = rgb_noise(r, 11);
  const TileContext ctx{r, ColorMode::Rgb, true};
  const auto with_seed = [](FilterParams p, std::uint32_t seed) {
    std::visit(
        [&](auto& v) {
          if constexpr (requires { v.seed; }) v.seed = seed;
        },
        p.value);
    return p;
  };
  FilterParams::LensBlur lens{};
  lens.radius = 3;
  lens.noise = 30;
  for (const FilterParams& p :
       {FilterParams{FilterParams::Wind{WindMethod::Wind, false, 0}},
        FilterParams{FilterParams::Wind{WindMethod::Stagger, false, 0}},
        FilterParams{FilterParams::Diffuse{DiffuseMode::Normal, 0}},
        FilterParams{FilterParams::Tiles{5, 20, TileFill::Inverse, {}, {}, 0}},
        FilterParams{FilterParams::Extrude{ExtrudeType::Blocks, 8, 40, false, true, false, 0}},
        FilterParams{lens}}) {
    const auto a = kernel(with_seed(p, 7), im, r, ctx);
    EXPECT_EQ(a, kernel(with_seed(p, 7), im, r, ctx)) << p.label();
    EXPECT_NE(a, kernel(with_seed(p, 8), im, r, ctx)) << p.label();
  }
}

}  // namespace
}  // namespace corvanthel_algo
