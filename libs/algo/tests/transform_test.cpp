// Projective resampling of surfaces: exact copies under the identity, the half-pixel bilinear
// average computed by hand, sources without alpha, degenerate maps, and interpolation names.
#include "corvanthel_algo/transform.hpp"

#include <gtest/gtest.h>

namespace {

using namespace corvanthel_algo::transform;
using corvanthel_algo::Homography;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

const PixelFormat kRgba{ColorMode::Rgb, SampleType::F32, true};

// A 4 × 3 surface of distinct opaque colours at (2, 5).
Surface patch() {
  Surface s(kRgba);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const float v[] = {static_cast<float>(x) / 4.0f, static_cast<float>(y) / 3.0f, 0.5f, 1.0f};
      s.write_pixel(2 + x, 5 + y, v);
    }
  return s;
}

TEST(WarpSurface, IdentityCopiesEveryKernel) {
  const Surface src = patch();
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface out = warp_surface(src, src.content_bounds(), Homography{}, interp);
    EXPECT_EQ(out.content_bounds(), (Rect{2, 5, 6, 8})) << int(interp);
    EXPECT_EQ(out.read_region({1, 4, 7, 9}), src.read_region({1, 4, 7, 9})) << int(interp);
  }
}

TEST(WarpSurface, HalfPixelShiftAveragesNeighbours) {
  // Two opaque pixels, black and white, moved right by half a pixel: the middle pixel is their
  // mean, the outer ones half covered with their colour kept.
  Surface src(kRgba);
  const float black[] = {0, 0, 0, 1}, white[] = {1, 1, 1, 1};
  src.write_pixel(0, 0, black);
  src.write_pixel(1, 0, white);
  Homography shift;
  shift.h[2] = 0.5;
  const Surface out = warp_surface(src, src.content_bounds(), shift, Interp::Bilinear);
  const auto row = out.read_region({0, 0, 3, 1});
  const std::vector<float> expected = {0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0.5f};
  EXPECT_EQ(row, expected);
}

TEST(WarpSurface, SourcesWithoutAlphaAndDegenerateMaps) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  Surface g(gray);
  const float v[] = {0.6f};
  g.fill_rect({0, 0, 2, 2}, v);
  const Surface out = warp_surface(g, g.content_bounds(), Homography{}, Interp::Bicubic);
  EXPECT_TRUE(out.format().alpha);
  EXPECT_EQ(out.format().mode, ColorMode::Grayscale);
  EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 2, 2}));
  std::vector<float> px(2);
  out.read_pixel(1, 1, px);
  EXPECT_NEAR(px[0], 0.6f, 1.0f / 255);
  EXPECT_EQ(px[1], 1.0f);
  // A singular map, an empty rectangle and a corner sent to infinity give nothing.
  Homography singular;
  singular.h = {1, 2, 0, 2, 4, 0, 0, 0, 1};
  Homography horizon;
  horizon.h = {1, 0, 0, 0, 1, 0, -0.5, 0, 1};  // w = 1 − x / 2: the corners at x = 2 go to infinity
  EXPECT_TRUE(warp_surface(g, g.content_bounds(), singular, Interp::Bilinear).tiles().empty());
  EXPECT_TRUE(warp_surface(g, Rect{}, Homography{}, Interp::Bilinear).tiles().empty());
  EXPECT_TRUE(warp_surface(g, g.content_bounds(), horizon, Interp::Bilinear).tiles().empty());
}

TEST(WarpSurface, QuarterTurnMovesPixelsExactly) {
  // (x, y) → (3 − y, x) about the pixel grid: nearest and the other kernels land on centres.
  const Surface src = patch();
  Homography turn;
  turn.h = {0, -1, 20, 1, 0, 0, 0, 0, 1};
  for (Interp interp : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface out = warp_surface(src, src.content_bounds(), turn, interp);
    std::vector<float> a(4), b(4);
    src.read_pixel(3, 6, a);
    out.read_pixel(20 - 6 - 1, 3, b);
    EXPECT_EQ(a, b) << int(interp);
  }
}

TEST(WarpSurface, InterpolationNames) {
  const struct {
    const char* name;
    Interp interp;
  } cases[] = {{"nearest", Interp::Nearest},       {"nearestNeighbor", Interp::Nearest},
               {"bilinear", Interp::Bilinear},     {"bicubic", Interp::Bicubic},
               {"Nearest", Interp::Bicubic},       {"", Interp::Bicubic},
               {"bicubicSharper", Interp::Bicubic}};
  for (const auto& c : cases) EXPECT_EQ(parse_interp(c.name), c.interp) << c.name;
}

}  // namespace
