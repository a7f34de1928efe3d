// Glass and Texturizer, and the slope, displacement, gradient, smoothing and shading row kernels
// they are made of: edge cases, hand-computed values and the directions of their effects.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "corvanthel_algo/artistic_fx.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "gallery/artistic_rows.hpp"
#include "thread_counts.hpp"

namespace glass_test {

using namespace corvanthel_algo::artistic_fx;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;
using px8::Img;

// Red rises by one a column and green by one a row, so a pixel's colour tells where it came
// from; alpha varies.
Img ramp(std::size_t w, std::size_t h) {
  Img img = Img::blank(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* px = &img.data[(y * w + x) * 4];
      px[0] = std::uint8_t(x);
      px[1] = std::uint8_t(y);
      px[2] = 90;
      px[3] = std::uint8_t(255 - (x + y) % 7);
    }
  return img;
}

Img flat(std::size_t w, std::size_t h, std::uint8_t v) {
  Img img = Img::blank(w, h);
  std::fill(img.data.begin(), img.data.end(), v);
  return img;
}

GalleryEffect with(GalleryFilter f, std::initializer_list<std::pair<const char*, float>> values,
                   const char* texture = nullptr) {
  GalleryEffect e(f);
  for (const auto& [k, v] : values) e.values[k] = v;  // straight into the map, unclamped
  if (texture) {
    EXPECT_TRUE(e.set_choice("texture", texture));
  }
  return e;
}

std::span<const std::uint8_t, 16384> tile_of(const std::vector<std::uint8_t>& t) {
  return std::span<const std::uint8_t, 16384>(t.data(), 16384);
}

TEST(GlassEffect, LeavesThePictureWhereItHasNothingToDo) {
  const Img img = ramp(37, 23);
  const float nan = std::nanf("");
  for (const char* texture : {"frosted", "blocks", "canvas", "tinyLens"}) {
    for (const float invert : {0.0f, 1.0f}) {
      // No distortion, set or stored as a number that is none, moves nothing.
      for (const float d : {0.0f, -5.0f, nan})
        EXPECT_EQ(
            texture::glass(
                with(GalleryFilter::Glass, {{"distortion", d}, {"invert", invert}}, texture), img),
            img)
            << texture << " " << d;
      // A one-pixel picture has nowhere to move; an empty one comes back as it was.
      const Img one = ramp(1, 1);
      EXPECT_EQ(texture::glass(with(GalleryFilter::Glass, {{"distortion", 20}}, texture), one),
                one);
      const Img none = Img::blank(0, 4);
      EXPECT_EQ(texture::glass(with(GalleryFilter::Glass, {}, texture), none), none);
    }
  }
}

TEST(GlassEffect, MovesColoursWithinThePictureAndInvertTurnsThemAround) {
  const std::size_t w = 64, h = 48;
  const Img img = ramp(w, h);
  for (const char* texture : {"blocks", "canvas", "tinyLens", "frosted"}) {
    const GalleryEffect plain = with(GalleryFilter::Glass, {{"distortion", 7}}, texture);
    GalleryEffect inverted = plain;
    inverted.values["invert"] = 1;
    const Img a = texture::glass(plain, img), b = texture::glass(inverted, img);
    std::size_t moved = 0, unclamped = 0;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t* pa = &a.data[(y * w + x) * 4];
        const std::uint8_t* pb = &b.data[(y * w + x) * 4];
        // Every colour comes from a pixel of the picture, and alpha stays.
        ASSERT_LT(pa[0], w);
        ASSERT_LT(pa[1], h);
        ASSERT_EQ(pa[2], 90);
        ASSERT_EQ(pa[3], img.data[(y * w + x) * 4 + 3]);
        const int ax = pa[0] - int(x), bx = pb[0] - int(x);
        const int ay = pa[1] - int(y), by = pb[1] - int(y);
        moved += ax != 0 || ay != 0;
        // Where neither sample was held at an edge, inverting sends it the other way (a
        // truncated offset of under one pixel may be 0 on one side).
        const auto inside = [&](const std::uint8_t* p) {
          return p[0] > 0 && p[0] + 1u < w && p[1] > 0 && p[1] + 1u < h;
        };
        if (!inside(pa) || !inside(pb)) continue;
        ++unclamped;
        EXPECT_LE(ax * bx, 0) << texture << " " << x << "," << y;
        EXPECT_LE(ay * by, 0) << texture << " " << x << "," << y;
      }
    EXPECT_GT(moved, w * h / 4) << texture;
    EXPECT_GT(unclamped, w * h / 4) << texture;
  }
}

TEST(GlassEffect, StoredOutOfRangeValuesActAsTheirEnds) {
  const Img img = ramp(40, 30);
  const float nan = std::nanf("");
  const struct {
    std::initializer_list<std::pair<const char*, float>> stored, clamped;
  } cases[] = {
      {{{"scaling", 1000}}, {{"scaling", 200}}},    {{{"scaling", nan}}, {{"scaling", 50}}},
      {{{"smoothness", -3}}, {{"smoothness", 1}}},  {{{"smoothness", nan}}, {{"smoothness", 1}}},
      {{{"distortion", 90}}, {{"distortion", 20}}},
  };
  for (const char* texture : {"blocks", "frosted"})
    for (const auto& c : cases)
      EXPECT_EQ(texture::glass(with(GalleryFilter::Glass, c.stored, texture), img),
                texture::glass(with(GalleryFilter::Glass, c.clamped, texture), img))
          << texture;
}

TEST(GlassKernels, SlopesClampAndTheDisplacedCopyStaysInside) {
  // A checker of 0 and 255 texels: every slope is ±255 × factor, clamped to 24.
  std::vector<std::uint8_t> checker(16384);
  for (std::size_t i = 0; i < checker.size(); ++i) checker[i] = ((i / 128 + i) % 2) ? 255 : 0;
  const std::vector<std::size_t> cols = {0, 1, 127, 64}, rows = {0, 127};
  for (const float v : distort::texture_slopes(tile_of(checker), cols, rows, 2.0))
    EXPECT_EQ(std::abs(v), 24.0f);
  // A flat texture has no slopes; the last column's right neighbour wraps to column 0.
  std::vector<std::uint8_t> edge(16384, 10);
  for (std::size_t r = 0; r < 128; ++r) edge[r * 128] = 30;
  const auto s = distort::texture_slopes(tile_of(edge), {127, 5}, {3}, 0.5);
  EXPECT_EQ(s, (std::vector<float>{10.0f, 0.0f, 0.0f, 0.0f}));

  // Offsets past an edge take the edge pixel; a NaN offset keeps the pixel.
  const Img img = ramp(4, 3);
  const px8::Field far(12, 100.0f), back(12, -100.0f);
  px8::Field nan(12, std::nanf(""));
  const Img right = distort::displace(img, far, back, 1.0);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(right.data[i * 4], 3);
    EXPECT_EQ(right.data[i * 4 + 1], 0);
  }
  EXPECT_EQ(distort::displace(img, nan, nan, 2.0), img);
  EXPECT_EQ(distort::unzip({1, 2, 3, 4, 5, 6}),
            (std::pair<px8::Field, px8::Field>{{1, 3, 5}, {2, 4, 6}}));
}

TEST(TexturizerKernels, GradientsWrapAndSmoothingKeepsTheRing) {
  // One bright column at 127: at x = 0 the first sample straddles columns 127 and 0.
  std::vector<std::uint8_t> t(16384, 0);
  for (std::size_t r = 0; r < 128; ++r) t[r * 128 + 127] = 100;
  const auto g = texturizer::gradients(tile_of(t), 3, 2, 1.0);
  EXPECT_FLOAT_EQ(g[0], float(-(0.499999 * 100) / 255));
  EXPECT_FLOAT_EQ(g[1], 0.0f);  // no change downwards
  const std::vector<std::uint8_t> flat_tile(16384, 77);
  // The bilinear weights sum to 1 only up to rounding, so a flat tile's slopes are 0 up to
  // rounding too.
  for (const float v : texturizer::gradients(tile_of(flat_tile), 9, 7, 1.7))
    EXPECT_LT(std::abs(v), 1e-12f);

  // A dot of 18 in a 5 × 5 plane: 6 at the centre, 2 beside it, 1 on the diagonals; the outer
  // ring is left as it was even where the kernel would change it.
  px8::Field dot(25, 0.0f);
  dot[12] = 18;
  dot[0] = 5;
  const auto sm = texturizer::smooth(dot, 5, 5);
  EXPECT_FLOAT_EQ(sm[12], 6.0f);
  EXPECT_FLOAT_EQ(sm[7], 2.0f);
  EXPECT_FLOAT_EQ(sm[6], 1.0f + 5.0f / 18);
  EXPECT_EQ(sm[0], 5.0f);
  EXPECT_EQ(sm[1], 0.0f);
  const px8::Field narrow = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(texturizer::smooth(narrow, 2, 3), narrow);
  EXPECT_EQ(texturizer::smooth(narrow, 3, 2), narrow);
  EXPECT_EQ(texturizer::smooth(narrow, 6, 1), narrow);
}

TEST(TexturizerKernels, ShadingByHand) {
  const Img grey = flat(2, 1, 100);
  // A slope of 1 to the right lit from the left (θ = π): a = 1 / √2, b = 1, so the light is
  // 1 / √2 and d = 255 / √2 × 1.3 × strength.
  const double pi = std::numbers::pi;
  const struct {
    float gx, gy;
    double sign, angle, strength;
    std::uint8_t want;
  } cases[] = {
      {1, 0, 1, pi, 0.5, std::uint8_t(100 + 255 / std::sqrt(2.0) * 1.3 * 0.5)},
      {1, 0, -1, pi, 0.5, std::uint8_t(std::max(0.0, 100 - 255 / std::sqrt(2.0) * 1.3 * 0.5))},
      {1, 0, 1, pi, 3, 255},
      {0, 0, 1, pi, 40, 100},   // flat: no light
      {2, -3, 1, pi, 0, 100},   // strength 0: no light
      {0, 1, 1, pi / 2, 1, 0},  // lit from below, facing up: 100 − 234 clamps to 0
  };
  for (const auto& c : cases) {
    const Img out =
        texturizer::shade(grey, {c.gx, c.gx}, {c.gy, c.gy}, c.sign, c.angle, c.strength);
    EXPECT_EQ(out.data[0], c.want) << c.gx << " " << c.gy << " " << c.strength;
    EXPECT_EQ(out.data[3], 100);  // alpha stays
  }
}

// At every level of the row loops: the four-pixel forms (a run of texel columns read at once at
// step 1, gathered at the other steps, the seam crossed at 130 pixels) and the one-pixel ones.
TEST(TexturizerKernels, RowByRowPassEqualsTheWholePlaneKernels) {
  using corvanthel_base::simd::Level;
  auto& levels = px8::kit_levels();
  const Level best = levels.best();
  std::mt19937 gen(6);
  const auto& brick = px8::texture_table(px8::Texture::Brick);
  for (const auto& [w, h] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1, 1}, {1, 7}, {7, 1}, {2, 5}, {5, 2}, {3, 3}, {6, 4}, {61, 43}, {130, 70}}) {
    Img img = Img::blank(w, h);
    for (auto& v : img.data) v = std::uint8_t(gen());
    for (const double step : {0.5, 1.0, 1.37, 2.0}) {
      const auto [gx, gy] = distort::unzip(texturizer::gradients(brick, w, h, step));
      const Img want = texturizer::shade(img, texturizer::smooth(gx, w, h),
                                         texturizer::smooth(gy, w, h), -1, 2.2, 9.5);
      for (const Level level : {Level::Base, best}) {
        levels.force(level);
        EXPECT_EQ(texturizer::textured(img, brick, step, -1, 2.2, 9.5), want)
            << w << "x" << h << " step " << step << " level " << int(level);
      }
      levels.force(best);
    }
  }
}

TEST(TexturizerEffect, EdgeCasesAndLightDirections) {
  const Img grey = flat(45, 31, 128);
  const float nan = std::nanf("");
  // Relief 0 (set, below the range or not a number) lights nothing.
  for (const float r : {0.0f, -8.0f, nan})
    for (const char* texture : {"canvas", "brick", "burlap", "sandstone"})
      EXPECT_EQ(
          texture::texturizer(with(GalleryFilter::Texturizer, {{"relief", r}}, texture), grey),
          grey)
          << texture;
  EXPECT_EQ(texture::texturizer(GalleryEffect(GalleryFilter::Texturizer), Img::blank(3, 0)),
            Img::blank(3, 0));
  EXPECT_EQ(texture::texturizer(with(GalleryFilter::Texturizer, {{"scaling", nan}}), grey),
            texture::texturizer(with(GalleryFilter::Texturizer, {{"scaling", 50}}), grey));
  EXPECT_EQ(texture::texturizer(with(GalleryFilter::Texturizer, {{"relief", 80}}), grey),
            texture::texturizer(with(GalleryFilter::Texturizer, {{"relief", 50}}), grey));

  // Light from the left and from the right move each byte by the same amount either way, up to
  // the truncation of 128 ± d; inverting the surface is lighting it from the other side.
  const auto lit = [&](const char* light, float invert) {
    GalleryEffect e =
        with(GalleryFilter::Texturizer, {{"relief", 12}, {"invert", invert}}, "brick");
    EXPECT_TRUE(e.set_choice("light", light));
    return texture::texturizer(e, grey);
  };
  const Img left = lit("left", 0), right = lit("right", 0), inverted = lit("left", 1);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < grey.pixels(); ++i) {
    const int sum = left.data[i * 4] + right.data[i * 4];
    EXPECT_TRUE(sum >= 254 && sum <= 256) << i << " " << sum;
    EXPECT_NEAR(inverted.data[i * 4], right.data[i * 4], 1) << i;
    changed += left.data[i * 4] != 128;
  }
  EXPECT_GT(changed, grey.pixels() / 4);
}

TEST(GlassAndTexturizer, SameBytesOnOneAndEightThreads) {
  std::mt19937 gen(4);
  Img img = Img::blank(77, 53);
  for (auto& v : img.data) v = std::uint8_t(gen());
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    return std::tuple(
        texture::glass(with(GalleryFilter::Glass, {{"distortion", 15}}, "tinyLens"), img),
        texture::glass(with(GalleryFilter::Glass, {{"smoothness", 9}}, "frosted"), img),
        texture::texturizer(with(GalleryFilter::Texturizer, {{"relief", 40}}, "burlap"), img));
  });
  EXPECT_EQ(one, eight);
}

}  // namespace glass_test
