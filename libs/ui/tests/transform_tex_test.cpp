// Transform preview textures: the bounded preview image, its halvings and the texture chosen
// for a zoom, created once per level and filter.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/transform_tex.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace transform_tex_test {
namespace {

using namespace corvanthel_ui::transform_tex;
namespace uik = corvanthel_uikit;
using corvanthel_raster::Surface;

Surface rgba_surface() {
  return Surface(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                               corvanthel_color::SampleType::U8, true});
}

// Writes 8-bit RGBA pixel (x, y).
void put(Surface& s, int x, int y, std::array<int, 4> c) {
  const std::vector<float> v = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
  s.write_region(corvanthel_geom::Rect{x, y, x + 1, y + 1}, v);
}

TEST(ReadSurface, StepSizeAndExtentOfALargeRegion) {
  const Surface s = rgba_surface();
  const auto p = read_surface(s, {}, {0, 0, 10000, 3000}, 4096);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->image.width(), 3334u);
  EXPECT_EQ(p->image.height(), 1000u);
  EXPECT_FLOAT_EQ(p->extent[0], float(10000.0 / 10002.0));
  EXPECT_FLOAT_EQ(p->extent[1], 1.0f);
}

TEST(ReadSurface, EmptyRegionIsOneTransparentPixel) {
  const Surface s = rgba_surface();
  for (const std::array<std::int32_t, 4> r : {std::array{5, 5, 5, 9}, std::array{9, 0, 3, 4}}) {
    const auto p = read_surface(s, {}, r, 4096);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->image, uik::ColorImage(1, 1));
    EXPECT_EQ(p->extent, (std::array{1.0f, 1.0f}));
  }
}

TEST(ReadSurface, PremultipliesExactlyAndAveragesBlocks) {
  Surface s = rgba_surface();
  const std::array<std::array<int, 4>, 4> px = {
      std::array{200, 100, 50, 128}, {255, 255, 255, 255}, {10, 20, 30, 0}, {77, 150, 231, 3}};
  for (int i = 0; i < 4; ++i) put(s, i, 0, px[i]);
  const auto exact = [](int c, int a) { return int(std::lround(c * a / 255.0)); };
  const auto p = read_surface(s, {}, {0, 0, 4, 1}, 16);
  ASSERT_TRUE(p);
  for (int i = 0; i < 4; ++i) {
    const uik::Color32 got = p->image.at(std::size_t(i), 0);
    EXPECT_EQ(got.r, exact(px[i][0], px[i][3])) << i;
    EXPECT_EQ(got.g, exact(px[i][1], px[i][3])) << i;
    EXPECT_EQ(got.b, exact(px[i][2], px[i][3])) << i;
    EXPECT_EQ(got.a, px[i][3]) << i;
  }
  // Largest side 2: step 2, each pixel the rounded mean of its block of premultiplied pixels.
  const auto half = read_surface(s, {}, {0, 0, 4, 1}, 2);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->image.width(), 2u);
  const int r0 = (exact(200, 128) + 255 + 1) / 2;
  EXPECT_EQ(half->image.at(0, 0).r, r0);
  EXPECT_EQ(half->image.at(0, 0).a, (128 + 255 + 1) / 2);
  EXPECT_EQ(half->image.at(1, 0).a, (0 + 3 + 1) / 2);
}

// Every colour code under every alpha at full size: a 256 × 256 surface whose row is the alpha
// and whose column the red code (green and blue other codes of the same column), each channel
// against c × a / 255 rounded to nearest.
TEST(ReadSurface, PremultipliesEveryCodeUnderEveryAlpha) {
  Surface s = rgba_surface();
  std::vector<std::uint8_t> bytes(256 * 256 * 4);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      std::uint8_t* p = bytes.data() + 4 * (a * 256 + c);
      p[0] = std::uint8_t(c);
      p[1] = std::uint8_t(255 - c);
      p[2] = std::uint8_t(c ^ 0x5a);
      p[3] = std::uint8_t(a);
    }
  s.write_interleaved(corvanthel_geom::Rect{0, 0, 256, 256}, bytes);
  const auto p = read_surface(s, {}, {0, 0, 256, 256}, 4096);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->image.width(), 256u);
  const auto exact = [](int c, int a) { return int(std::lround(c * a / 255.0)); };
  int wrong = 0;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const uik::Color32 got = p->image.at(std::size_t(c), std::size_t(a));
      const std::array<int, 4> want = {exact(c, a), exact(255 - c, a), exact(c ^ 0x5a, a), a};
      if (std::array<int, 4>{got.r, got.g, got.b, got.a} != want && ++wrong <= 5)
        ADD_FAILURE() << "code " << c << " under alpha " << a;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ReadSurface, MaskDensityScalesAlpha) {
  Surface s = rgba_surface();
  Surface mask = rgba_surface();
  put(s, 0, 0, {255, 255, 255, 200});
  put(mask, 0, 0, {51, 51, 51, 255});  // m = 0.2
  const auto alpha = [&](float density) {
    const auto p = read_surface(s, {&mask, density}, {0, 0, 1, 1}, 16);
    return int(p->image.at(0, 0).a);
  };
  EXPECT_EQ(alpha(0.0f), 200);
  EXPECT_EQ(alpha(1.0f), 40);   // 200 × 0.2
  EXPECT_EQ(alpha(0.5f), 120);  // 200 × 0.6
}

TEST(Halve, RoundedMeansWithTheEdgeRepeated) {
  uik::ColorImage image(3, 1);
  image.at(0, 0) = {10, 20, 30, 40};
  image.at(1, 0) = {11, 21, 31, 41};
  image.at(2, 0) = {100, 0, 255, 255};
  const uik::ColorImage h = halve(image);
  ASSERT_EQ(h.size, (std::array<std::size_t, 2>{2, 1}));
  EXPECT_EQ(h.at(0, 0), (uik::Color32{11, 21, 31, 41}));  // (10+11+10+11+2)/4 = 11
  EXPECT_EQ(h.at(1, 0), (uik::Color32{100, 0, 255, 255}));
}

TEST(ChooseLevel, ByScreenScale) {
  struct Row {
    bool nearest;
    float zoom, stretch;
    std::uint32_t level;
    bool filter_nearest;
  };
  const Row rows[] = {
      {false, 0.3f, 1.0f, 1, false},         {false, 0.1f, 1.0f, 3, false},
      {false, 0.0001f, 1.0f, 12, false},     {true, 0.3f, 1.0f, 1, true},
      {false, 4.0f, 1.0f, 0, true},          {false, 4.0f, 1.2f, 0, false},
      {false, 1.0f, 1.0f, 0, false},         {false, 0.0f, 1.0f, 0, false},
      {true, std::nanf(""), 1.0f, 0, false}, {false, 0.5f, 1.0f, 0, false},
  };
  for (const Row& row : rows) {
    const auto [level, nearest] = choose_level(row.nearest, row.zoom, row.stretch);
    EXPECT_EQ(level, row.level) << row.zoom << " " << row.stretch;
    EXPECT_EQ(nearest, row.filter_nearest) << row.zoom << " " << row.stretch;
  }
}

TEST(PreviewTextures, OneTexturePerLevelAndFilter) {
  uik::NullBackend backend;
  uik::Context& ctx = backend.ctx();
  Preview preview{uik::ColorImage(10, 6), {0.9f, 1.0f}};
  PreviewTextures set(ctx, "xf", preview);
  EXPECT_EQ(set.textures(), 1u);
  const auto a = set.pick(ctx, false, 0.3f, 1.0f);
  const auto b = set.pick(ctx, false, 0.3f, 1.0f);
  EXPECT_EQ(a, b);
  EXPECT_EQ(set.textures(), 2u);
  EXPECT_EQ(set.chain_length(), 2u);
  // Level 1 is 5 × 3: u = 0.9 × 10 / (2 × 5) = 0.9, v = 1 × 6 / (2 × 3) = 1.
  EXPECT_FLOAT_EQ(a.second[0], 0.9f);
  EXPECT_FLOAT_EQ(a.second[1], 1.0f);
  // Level 2 is 3 × 2: u = 9 / 12, v = 6 / 8.
  const auto c = set.pick(ctx, false, 0.2f, 1.0f);
  EXPECT_FLOAT_EQ(c.second[0], 0.75f);
  EXPECT_FLOAT_EQ(c.second[1], 0.75f);
  // Level 0 with nearest filtering is a texture of its own.
  (void)set.pick(ctx, false, 4.0f, 1.0f);
  EXPECT_EQ(set.textures(), 4u);
}

// An ended session's preview storage serves the next session once the frames after the end have
// let its texture go (the null backend keeps the last frame's output): the new preview, at full
// size or reduced, holds its own pixels and nothing of the white it replaces.
TEST(PreviewTextures, ANewPreviewInAnEndedOnesStorageHoldsOnlyItsOwnPixels) {
  uik::NullBackend backend;
  const auto end_session = [&](std::optional<PreviewTextures>& shown) {
    shown.reset();
    for (int i = 0; i < 2; ++i) (void)backend.frame([](uik::Context&) {});
  };
  Surface white = rgba_surface();
  const float opaque[] = {1, 1, 1, 1};
  white.fill_rect({0, 0, 2048, 2048}, opaque);
  auto first = read_surface(white, {}, {0, 0, 2048, 2048}, 4096);
  ASSERT_TRUE(first);
  const uik::Color32* storage = first->image.pixels.data();
  std::optional<PreviewTextures> shown(std::in_place, backend.ctx(), "first", std::move(*first));
  end_session(shown);

  Surface sparse = rgba_surface();
  put(sparse, 3, 2, {200, 100, 50, 128});
  put(sparse, 2899, 2899, {255, 255, 255, 255});
  const auto exact = [](int c, int a) { return std::uint8_t(std::lround(c * a / 255.0)); };
  struct Case {
    std::array<std::int32_t, 4> region;
    std::uint32_t largest;
    std::size_t side_w, side_h;
    std::vector<std::pair<std::array<std::size_t, 2>, uik::Color32>> lit;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1500, 1400},
       4096,
       1500,
       1400,
       {{{3, 2}, {exact(200, 128), exact(100, 128), exact(50, 128), 128}}}},
      // Step 2: each pixel the rounded mean of four, three of them transparent.
      {{0, 0, 2900, 2900},
       1450,
       1450,
       1450,
       {{{1, 1},
         {std::uint8_t((exact(200, 128) + 2) / 4), std::uint8_t((exact(100, 128) + 2) / 4),
          std::uint8_t((exact(50, 128) + 2) / 4), std::uint8_t((128 + 2) / 4)}},
        {{1449, 1449}, {64, 64, 64, 64}}}},
  };
  for (const Case& c : cases) {
    auto p = read_surface(sparse, {}, c.region, c.largest);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->image.pixels.data(), storage) << "the kept storage was not used";
    uik::ColorImage want(c.side_w, c.side_h);
    for (const auto& [at, colour] : c.lit) want.at(at[0], at[1]) = colour;
    EXPECT_TRUE(p->image == want) << c.side_w << " x " << c.side_h;
    shown.emplace(backend.ctx(), "next", std::move(*p));
    end_session(shown);
  }
}

TEST(PreviewTextures, OnePixelNeverGrowsAChain) {
  uik::NullBackend backend;
  PreviewTextures set(backend.ctx(), "one", Preview{uik::ColorImage(1, 1), {1.0f, 1.0f}});
  const auto p = set.pick(backend.ctx(), false, 0.0001f, 1.0f);
  EXPECT_EQ(set.chain_length(), 1u);
  // The level-0 image stands in for level 12 and keeps its whole extent.
  EXPECT_FLOAT_EQ(p.second[0], 1.0f);
}

}  // namespace
}  // namespace transform_tex_test
