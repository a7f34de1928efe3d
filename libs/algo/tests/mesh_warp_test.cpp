// Mesh warps: an identity mesh copies the source with every kernel, later triangles win, slivers
// and non-finite vertices draw nothing, affine pieces follow linear content, and a mask keeps its
// background where its content leaves.
#include "corvanthel_algo/mesh_warp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_algo/resample.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace warp = corvanthel_algo::warp;

const PixelFormat kRgbaF32{ColorMode::Rgb, SampleType::F32, true};
const PixelFormat kMeshGrayAlphaF32{ColorMode::Grayscale, SampleType::F32, true};

// A w × h pattern of distinct opaque colours.
Surface mesh_pattern(std::int32_t w, std::int32_t h) {
  Surface s(kRgbaF32);
  std::vector<float> v;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      v.insert(v.end(), {static_cast<float>((x * 7 + y * 3) % 11) / 10.0f,
                         static_cast<float>(x) / static_cast<float>(w), 0.5f, 1.0f});
  s.write_region(Rect{0, 0, w, h}, v);
  return s;
}

Surface gray_block(const Rect& r, float value) {
  Surface s(kMeshGrayAlphaF32);
  s.fill_rect(r, std::vector<float>{value, 1.0f});
  return s;
}

// Four corners of the square (x, y)-(x + 4, y + 4) landing on (0, 0)-(4, 4), as two triangles.
void square(std::vector<warp::MeshVertex>& v, std::vector<warp::Triangle>& t, double x, double y) {
  const std::size_t b = v.size();
  v.push_back({0, 0, x, y});
  v.push_back({4, 0, x + 4, y});
  v.push_back({4, 4, x + 4, y + 4});
  v.push_back({0, 4, x, y + 4});
  t.push_back({b, b + 1, b + 2});
  t.push_back({b, b + 2, b + 3});
}

TEST(MeshWarp, IdentityCopiesTheSourceWithEveryKernel) {
  const Surface src = mesh_pattern(21, 13);
  const Rect r{0, 0, 21, 13};
  const std::vector<float> want = src.read_region(r);
  for (std::uint32_t interpolation : {0u, 1u, 2u}) {
    const Surface out =
        warp::warp_mesh_surface(src, r, [](Point p) { return p; }, interpolation);
    EXPECT_EQ(out.format(), kRgbaF32);
    EXPECT_EQ(out.content_bounds().intersect(Rect{-1, -1, 22, 14}), out.content_bounds());
    const std::vector<float> got = out.read_region(r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-6f) << "kernel " << interpolation << " value " << i;
  }
}

TEST(MeshWarp, LaterTrianglesWinAndDegenerateOnesDrawNothing) {
  Surface src = gray_block({0, 0, 4, 4}, 0.25f);
  src.fill_rect({10, 0, 14, 4}, std::vector<float>{0.75f, 1.0f});
  const Rect r{0, 0, 14, 4};
  for (const bool second_last : {true, false}) {
    std::vector<warp::MeshVertex> v;
    std::vector<warp::Triangle> t;
    square(v, t, second_last ? 0 : 10, 0);
    square(v, t, second_last ? 10 : 0, 0);
    const Surface out = warp::warp_triangles(src, r, v, t, 0);
    float px[2];
    for (const auto& [x, y] : {std::pair{0, 0}, {3, 3}, {2, 1}}) {
      out.read_pixel(x, y, px);
      EXPECT_EQ(px[0], second_last ? 0.75f : 0.25f) << x << "," << y;
      EXPECT_EQ(px[1], 1.0f);
    }
  }
  // Collinear destination points and a sliver of area below 5e-13 set nothing.
  const std::vector<warp::MeshVertex> flat = {
      {0, 0, 0, 0}, {4, 0, 4, 0}, {8, 0, 4, 4}, {0, 0, 0, 0}, {4, 1e-13, 4, 0}, {4, 2e-13, 0, 4}};
  EXPECT_TRUE(warp::warp_triangles(src, r, flat, {{0, 1, 2}, {3, 4, 5}}, 1)
                  .content_bounds()
                  .is_empty());
  // One vertex that is not finite, even unused, empties the result.
  std::vector<warp::MeshVertex> v;
  std::vector<warp::Triangle> t;
  square(v, t, 0, 0);
  v.push_back({std::numeric_limits<double>::infinity(), 0, 0, 0});
  EXPECT_TRUE(warp::warp_triangles(src, r, v, t, 1).content_bounds().is_empty());
  v.back().dst_x = std::nan("");
  EXPECT_TRUE(warp::warp_triangles(src, r, v, t, 1).content_bounds().is_empty());
  EXPECT_TRUE(warp::warp_triangles(src, Rect{}, v, t, 1).content_bounds().is_empty());
}

TEST(MeshWarp, AnAffineMapFollowsLinearContent) {
  // A grey ramp 0.01 × x stretched twice as wide: destination x samples source (x + 0.5) / 2.
  Surface src(kMeshGrayAlphaF32);
  std::vector<float> v;
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 40; ++x) v.insert(v.end(), {0.01f * static_cast<float>(x), 1.0f});
  src.write_region(Rect{0, 0, 40, 8}, v);
  const Surface out = warp::warp_mesh_surface(
      src, Rect{0, 0, 40, 8}, [](Point p) { return Point{2 * p.x, p.y}; }, 1);
  float px[2];
  for (std::int32_t x = 4; x < 76; ++x) {
    out.read_pixel(x, 4, px);
    EXPECT_NEAR(px[0], 0.01 * ((x + 0.5) / 2 - 0.5), 1e-5) << x;
    EXPECT_NEAR(px[1], 1.0f, 1e-6f);
  }
}

TEST(MeshWarp, GrayMaskKeepsItsBackgroundWhereTheContentLeaves) {
  // A fully selected background with a hole; moved by whole pixels it matches a plain shift
  // laid over the background.
  const PixelFormat gray8{ColorMode::Grayscale, SampleType::U8, false};
  const float one = 1.0f;
  Surface mask = Surface::with_default(gray8, {&one, 1});
  mask.fill_rect({10, 10, 20, 16}, std::vector<float>{0.0f});
  mask.fill_rect({12, 12, 14, 14}, std::vector<float>{0.4f});
  const Surface out =
      warp::warp_mesh_gray(mask, [](Point p) { return Point{p.x + 300, p.y + 7}; }, 0);
  EXPECT_EQ(out.format(), gray8);
  EXPECT_EQ(out.default_pixel(), std::vector<float>{1.0f});
  const Surface shifted = corvanthel_algo::resample::translate_surface(mask, 300, 7);
  const Rect all{0, 0, 600, 300};
  const std::vector<float> got = out.read_region(all);
  EXPECT_EQ(got, shifted.read_region(all));
  // Where the content was, the background.
  EXPECT_EQ(got[12 * 600 + 12], 1.0f);
  EXPECT_NEAR(got[19 * 600 + 312], 0.4f, 0.5f / 255);

  // Half a pixel to the right with bilinear: the edge pixels are half covered, over 0.
  Surface block(gray8);
  block.fill_rect({4, 0, 8, 4}, std::vector<float>{1.0f});
  const Surface half =
      warp::warp_mesh_gray(block, [](Point p) { return Point{p.x + 0.5, p.y}; }, 1);
  float px = 0;
  half.read_pixel(4, 2, {&px, 1});
  EXPECT_NEAR(px, 0.5f, 1.0f / 255);
  half.read_pixel(8, 2, {&px, 1});
  EXPECT_NEAR(px, 0.5f, 1.0f / 255);
  half.read_pixel(6, 2, {&px, 1});
  EXPECT_EQ(px, 1.0f);
}

// A row of four pixels stretched along the diagonal: x' = 1024·x, y' = 1024·x + y. The result
// lies on the 16 tiles along the diagonal of a 16 × 16-tile box, and the count the callers
// estimate from takes the tiles along the sliver (and their neighbours), not the box.
TEST(MeshWarp, ASliverThrownAlongTheDiagonalMakesTheTilesAlongIt) {
  const Surface src = mesh_pattern(4, 1);
  const warp::PointMap map = [](Point p) { return Point{1024 * p.x, 1024 * p.x + p.y}; };
  const Rect rect{0, 0, 4, 1};
  const Surface out = warp::warp_mesh_surface(src, rect, map, 0);
  EXPECT_EQ(out.tiles().size(), 16u);
  const std::size_t counted = warp::mesh_piece_count(rect, map);
  EXPECT_GE(counted, out.tiles().size());
  EXPECT_LE(counted, 4u * 16u);
  // The pixel on the diagonal at x samples source pixel ⌊(x + 0.5) / 1024⌋.
  for (const std::int32_t x : {0, 2000, 4095}) {
    std::array<float, 4> got{}, want{};
    out.read_pixel(x, x, got);
    src.read_pixel(x / 1024, 0, want);
    EXPECT_EQ(got, want) << x;
  }
}

}  // namespace
