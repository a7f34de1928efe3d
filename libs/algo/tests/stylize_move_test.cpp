#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <variant>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/stylize2.hpp"

namespace corvanthel_algo {
namespace stylize_move_test {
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

// Wind and Blast against their definition pixel by pixel, from either side: a column m upwind of
// the pixel at distance i (1 to 16, or 40) pulls with (1 − i ÷ (gust + 1)) × edge where its gust
// reaches i; the strongest pull, the nearest among equals, mixes its column's pixel in. A tile
// whose width leaves pixels past the last group of four, on noise with flat runs (equal pulls).
TEST(WindTest, EveryPixelTakesItsStrongestPull) {
  const Rect r{-5, 0, 83, 6}, tile{-3, 1, 78, 5};
  Image im = rgb_noise(r, 4);
  for (int x = 20; x < 40; ++x)
    for (int y = 0; y < 6; ++y) std::fill_n(im.samples.begin() + im.index(x, y), 3, 0.5f);
  const std::uint32_t seed = 6, base = seed * 0x9e3779b9u;
  for (WindMethod method : {WindMethod::Wind, WindMethod::Blast})
    for (bool from_right : {false, true}) {
      const auto out = stylize2::wind(im, tile, ColorMode::Rgb, true, method, from_right, seed);
      const std::int64_t reach = method == WindMethod::Blast ? 40 : 16, d = from_right ? -1 : 1;
      const float k = method == WindMethod::Blast ? 8.0f : 4.0f;
      for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
        const std::uint32_t rowkey = (base ^ 0xe896c954u) ^ (std::uint32_t(y) * 0xd8163841u);
        const auto luma = [&](std::int64_t m) {
          return 0.299f * im.at(m, y, 0) + 0.587f * im.at(m, y, 1) + 0.114f * im.at(m, y, 2);
        };
        for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
          float best = 0;
          std::int64_t source = x;
          for (std::int64_t i = 1; i <= reach; ++i) {
            const std::int64_t m = x - d * i;
            const float u = fxutil::unit_hash(rowkey ^ (std::uint32_t(m) * 0x8da6b343u));
            const float gust = std::max(u * u * float(reach), 1.0f);
            const float edge = std::min(k * std::abs(luma(m) - luma(m - d)), 1.0f);
            const float pull = (1.0f - float(i) / (gust + 1.0f)) * edge;
            if (gust >= float(i) && pull > best) {
              best = pull;
              source = m;
            }
          }
          for (std::size_t j = 0; j < 4; ++j) {
            const float own = im.at(x, y, j);
            const float want = best > 0 ? own + (im.at(source, y, j) - own) * best : own;
            ASSERT_EQ(out[std::size_t((y - tile.y0) * tile.width() + x - tile.x0) * 4 + j], want)
                << int(method) << " " << from_right << " at " << x << "," << y;
          }
        }
      }
    }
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

// Tiles against its definition pixel by pixel: of the nine pieces around the pixel's own, the last
// (rows, then columns, ascending) whose shifted square holds the pixel's centre gives the pixel
// its shift; a pixel no square holds takes the fill. Overlapping squares (offset 99), pieces of
// one and two pixels, bounds away from the origin and coordinates past 2^24, where neighbouring
// pixels' positions round alike.
TEST(TilesTest, EveryPixelTakesTheTopSquareThatHoldsIt) {
  struct Case {
    Rect image, bounds, tile;
    std::uint32_t count;
    float offset;
  };
  const std::int32_t far = (1 << 24) - 90;
  const Case cases[] = {
      {{0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}, 5, 99},
      {{0, 0, 100, 50}, {3, 2, 97, 45}, {10, 5, 70, 40}, 4, 60},
      {{-40, -30, 60, 20}, {-37, -25, 58, 18}, {-40, -30, 60, 20}, 7, 35},
      {{0, 0, 90, 40}, {0, 0, 90, 40}, {0, 0, 90, 40}, 99, 50},
      {{0, 0, 90, 40}, {0, 0, 90, 40}, {5, 3, 88, 39}, 20, 99},
      {{far, 0, far + 200, 30}, {far + 1, 0, far + 199, 30}, {far, 0, far + 200, 30}, 3, 80},
  };
  for (const Case& k : cases) {
    const Image im = rgb_noise(k.image, 9);
    const TileContext ctx{k.bounds, ColorMode::Rgb, true};
    const FilterParams::Tiles p{k.count, k.offset, TileFill::Inverse, {}, {}, 5};
    const auto out = stylize2::tiles(im, k.tile, ctx, p);
    const Rect& b = k.bounds;
    const float bw = float(b.width()), bh = float(b.height());
    const float size = std::max(std::min(bw, bh) / float(k.count), 1.0f);
    const float shift = k.offset / 100.0f * size;
    const std::uint32_t base = p.seed * 0x9e3779b9u;
    const auto shift_of = [&](std::int64_t col, std::int64_t row, std::uint32_t salt) {
      const std::uint32_t key =
          (std::uint32_t(col) * 0x8da6b343u) ^ (std::uint32_t(row) * 0xd8163841u) ^ base;
      return (2.0f * fxutil::unit_hash(key ^ salt) - 1.0f) * shift;
    };
    for (std::int64_t y = k.tile.y0; y < k.tile.y1; ++y)
      for (std::int64_t x = k.tile.x0; x < k.tile.x1; ++x) {
        std::vector<float> want(4);
        for (std::size_t j = 0; j < 4; ++j) want[j] = im.at(x, y, j);
        if (b.contains(std::int32_t(x), std::int32_t(y))) {
          const float u = float(x) + 0.5f - float(b.x0), v = float(y) + 0.5f - float(b.y0);
          const auto col = std::int64_t(std::floor(u / size));
          const auto row = std::int64_t(std::floor(v / size));
          bool held = false;
          float ox = 0, oy = 0;
          for (std::int64_t r = row - 1; r <= row + 1; ++r)
            for (std::int64_t cc = col - 1; cc <= col + 1; ++cc) {
              if (r < 0 || cc < 0 || !(float(cc) * size < bw) || !(float(r) * size < bh)) continue;
              const float sx = shift_of(cc, r, 0x983bb0c1u), sy = shift_of(cc, r, 0x635663e0u);
              const float lu = u - sx - float(cc) * size, lv = v - sy - float(r) * size;
              if (lu >= 0 && lu < size && lv >= 0 && lv < size) {
                held = true;
                ox = sx;
                oy = sy;
              }
            }
          if (held) {
            const auto fx = std::clamp<std::int64_t>(std::int64_t(std::floor(float(x) + 0.5f - ox)),
                                                     b.x0, b.x1 - 1);
            const auto fy = std::clamp<std::int64_t>(std::int64_t(std::floor(float(y) + 0.5f - oy)),
                                                     b.y0, b.y1 - 1);
            for (std::size_t j = 0; j < 4; ++j) want[j] = im.at(fx, fy, j);
          } else {
            for (std::size_t j = 0; j < 3; ++j) want[j] = 1.0f - want[j];
          }
        }
        const std::size_t at = std::size_t((y - k.tile.y0) * k.tile.width() + (x - k.tile.x0)) * 4;
        for (std::size_t j = 0; j < 4; ++j)
          ASSERT_EQ(out[at + j], want[j]) << k.count << " " << x << "," << y << " " << j;
      }
  }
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
}  // namespace stylize_move_test
}  // namespace corvanthel_algo
