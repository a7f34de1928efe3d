#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "corvanthel_algo/stylize2.hpp"

namespace corvanthel_algo {
namespace stylize_extrude_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

Image extrude_image(const Rect& r) {
  Image im{{}, r, 3};
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      for (int k = 0; k < 3; ++k)
        im.samples.push_back(0.5f +
                             0.4f * std::sin(0.21f * float(x) + 0.37f * float(y) + float(k)));
  return im;
}

FilterParams::Extrude blocks(float size, float depth, bool solid, bool mask) {
  return {ExtrudeType::Blocks, size, depth, false, solid, mask, 5};
}

// Depth 0: no displacement, every pixel shows its own block's top, the image itself or, with
// solid fronts, the block's mean (every pixel of a block of 8 sampled).
TEST(ExtrudeTest, FlatBlocks) {
  const Rect r{0, 0, 44, 36};
  const Image im = extrude_image(r);
  const TileContext ctx{r, ColorMode::Rgb, false};
  EXPECT_EQ(stylize2::extrude(im, r, ctx, blocks(8, 0, false, false)), im.crop(r));
  const auto solid = stylize2::extrude(im, r, ctx, blocks(8, 0, true, false));
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 44; ++x) {
      const int bx = x / 8 * 8, by = y / 8 * 8;
      double sum = 0, n = 0;
      for (int yy = by; yy < std::min(by + 8, 36); ++yy)
        for (int xx = bx; xx < std::min(bx + 8, 44); ++xx, ++n) sum += im.at(xx, yy, 0);
      ASSERT_NEAR(solid[std::size_t(y * 44 + x) * 3], std::clamp(sum / n, 0.0, 1.0), 1e-5)
          << x << "," << y;
    }
  // Sizes below 2 act as 2, above 255 as 255.
  EXPECT_EQ(stylize2::extrude(im, r, ctx, blocks(1, 8, true, false)),
            stylize2::extrude(im, r, ctx, blocks(2, 8, true, false)));
  EXPECT_EQ(stylize2::extrude(im, r, ctx, blocks(300, 40, true, false)),
            stylize2::extrude(im, r, ctx, blocks(255, 40, true, false)));
}

// Deep blocks rise towards the viewer: the block at the centre has no displacement and shows its
// top, outer pixels show shaded sides; incomplete blocks masked keep the image.
TEST(ExtrudeTest, PerspectiveBlocks) {
  const Rect r{0, 0, 50, 50};
  const Image im = extrude_image(r);
  const TileContext ctx{r, ColorMode::Rgb, false};
  const auto out = stylize2::extrude(im, r, ctx, blocks(10, 120, false, false));
  // The centre block [20, 30)²: its top shows the image at its centre pixel.
  EXPECT_EQ(out[std::size_t(25 * 50 + 25) * 3], im.at(25, 25, 0));
  EXPECT_NE(out, im.crop(r));
  const auto masked = stylize2::extrude(im, r, ctx, blocks(12, 0, false, true));
  for (int y = 0; y < 50; ++y)
    for (int x = 48; x < 50; ++x) ASSERT_EQ(masked[std::size_t(y * 50 + x) * 3], im.at(x, y, 0));
}

// Pyramids: a flat grey block is shaded by the face's brightness; partial blocks masked keep the
// image.
TEST(ExtrudeTest, Pyramids) {
  const Rect r{0, 0, 20, 20};
  const Image grey{std::vector<float>(400 * 3, 0.5f), r, 3};
  const TileContext ctx{r, ColorMode::Rgb, false};
  const FilterParams::Extrude p{ExtrudeType::Pyramids, 10, 255, true, false, true, 0};
  const auto out = stylize2::extrude(grey, r, ctx, p);
  // Level 0.5, H = 255 × 0.5 / 255 × 10 = 5, h = 5: the left face (dx < 0) has nx = −5.
  const double h = 5, H = 5;
  const double left =
      std::max((0.70710677 * h + 0.5 * H) / std::sqrt(h * h + H * H), 0.0) * 0.9 + 0.35;
  const double right =
      std::max((0.70710677 * h - 0.5 * H) / std::sqrt(h * h + H * H), 0.0) * 0.9 + 0.35;
  EXPECT_NEAR(out[std::size_t(5 * 20 + 1) * 3], std::min(0.5 * left, 1.0), 1e-6);
  EXPECT_NEAR(out[std::size_t(5 * 20 + 8) * 3], std::min(0.5 * right, 1.0), 1e-6);
  const Rect odd{0, 0, 25, 25};
  const Image im = extrude_image(odd);
  const auto masked = stylize2::extrude(im, odd, {odd, ColorMode::Rgb, false}, p);
  EXPECT_EQ(masked[std::size_t(22 * 25 + 22) * 3], im.at(22, 22, 0));
  EXPECT_NE(masked[std::size_t(5 * 25 + 5) * 3], im.at(5, 5, 0));
}

}  // namespace
}  // namespace stylize_extrude_test
}  // namespace corvanthel_algo
