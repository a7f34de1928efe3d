// Surface resampling: Catmull-Rom reproduces constant and linear content exactly away from the
// edges, the result covers the scaled content, and translation moves pixels unchanged.
#include "corvanthel_algo/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "allocation_cap.hpp"

namespace resample_test {
namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;

const corvanthel_color::PixelFormat kGreyF32{corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::F32,
                                             true};

// A grey ramp of `w` × `h` opaque pixels whose value is 0.01 × x.
Surface ramp(std::int32_t w, std::int32_t h) {
  Surface s(kGreyF32);
  std::vector<float> values;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) values.insert(values.end(), {0.01f * static_cast<float>(x), 1.0f});
  s.write_region(Rect{0, 0, w, h}, values);
  return s;
}

}  // namespace

TEST(Resample, BicubicKeepsLinearContentAndCoversTheScaledBounds) {
  const Surface src = ramp(40, 20);
  for (double f : {2.0, 0.5, 1.5}) {
    const Surface out = resample::resize(src, resample::ResizeFilter::Bicubic, std::nullopt, f, f);
    const Rect b = out.content_bounds();
    EXPECT_EQ(b, (Rect{0, 0, static_cast<std::int32_t>(std::ceil(40 * f)), static_cast<std::int32_t>(std::ceil(20 * f))}))
        << f;
    // Away from the edges, the sample at source position u of a linear ramp is 0.01 × u.
    for (std::int32_t x = 4; x < b.x1 - 4; ++x) {
      const double u = (x + 0.5) / f - 0.5;
      float px[2];
      out.read_pixel(x, b.y1 / 2, px);
      EXPECT_NEAR(px[0], 0.01 * u, 1e-5) << "scale " << f << " x " << x;
      EXPECT_NEAR(px[1], 1.0, 1e-5);
    }
  }
}

TEST(Resample, TranslateMovesEveryPixel) {
  const Surface src = ramp(10, 5);
  const Surface moved = resample::translate_surface(src, -3, 7);
  EXPECT_EQ(moved.content_bounds(), (Rect{-3, 7, 7, 12}));
  EXPECT_EQ(moved.read_region(Rect{-3, 7, 7, 12}), src.read_region(Rect{0, 0, 10, 5}));
}

}  // namespace resample_test

namespace corvanthel_algo {
namespace resample_test {
namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// A 16-bit RGBA surface whose pixel (x, y) holds distinct samples over `r`, with a default pixel
// that is not transparent.
Surface numbered(const Rect& r) {
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U16, true};
  Surface s = Surface::with_default(format, std::vector<float>{0.25f, 0, 0, 1});
  std::vector<float> px;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (float v : {float(x & 255) / 65535.0f, float(y & 255) / 65535.0f, float((x * 7 + y) & 1023) / 65535.0f, 1.0f})
        px.push_back(v);
  s.write_region(r, px);
  return s;
}

TEST(Resample, TranslateByWholeTilesSharesTheTilesAndOtherOffsetsCopyExactly) {
  const Rect r{-20, 10, 530, 300};
  const Surface src = numbered(r);
  struct Case {
    std::int32_t dx, dy;
  };
  for (const Case c : {Case{256, -512}, Case{0, 0}, Case{1, 0}, Case{-300, 77}, Case{255, 257}}) {
    const Surface moved = resample::translate_surface(src, c.dx, c.dy);
    EXPECT_EQ(moved.default_bytes().size(), src.default_bytes().size());
    EXPECT_TRUE(std::equal(moved.default_bytes().begin(), moved.default_bytes().end(), src.default_bytes().begin()));
    EXPECT_EQ(moved.content_bounds(), r.translate(c.dx, c.dy)) << c.dx << "," << c.dy;
    EXPECT_EQ(moved.to_interleaved(r.translate(c.dx, c.dy)), src.to_interleaved(r)) << c.dx << "," << c.dy;
  }
  const Surface tiles = resample::translate_surface(src, 512, 256);
  ASSERT_EQ(tiles.tiles().size(), src.tiles().size());
  for (const auto& [coord, tile] : src.tiles())
    EXPECT_EQ(tiles.tiles().at(corvanthel_geom::TileCoord{coord.tx + 2, coord.ty + 1}), tile);
  // Offsets near the 32-bit limits keep what still fits and drop the rest.
  const Surface far = resample::translate_surface(src, INT32_MAX - 100, 0);
  EXPECT_EQ(far.content_bounds(), (Rect{INT32_MAX - 120, 10, INT32_MAX, 300}));
}

TEST(Resample, MovingAndCroppingAHugeLayerNeedsMemoryOfItsTilesOnly) {
  // A 16-bit RGBA layer whose content bounds span 40000 × 40000 pixels but which stores two
  // tiles: one buffer of its bounds would be 12.8 GB. Under a ceiling of 16 MiB per allocation
  // every move and crop still works, tile by tile.
  const Rect near{5, 7, 40, 30};
  const Rect far{39960, 39970, 40000, 40000};
  Surface src = numbered(near);
  {
    const Surface other = numbered(far);
    src.write_region(far, other.read_region(far));
  }
  ASSERT_EQ(src.content_bounds(), (Rect{5, 7, 40000, 40000}));
  const algo_test::AllocationCap cap(16u << 20);
  struct Case {
    std::int32_t dx, dy;
  };
  for (const Case c : {Case{1, 0}, Case{-3, 1}, Case{256, 512}}) {
    const Surface moved = resample::translate_surface(src, c.dx, c.dy);
    EXPECT_EQ(moved.content_bounds(), src.content_bounds().translate(c.dx, c.dy));
    for (const Rect& r : {near, far})
      EXPECT_EQ(moved.to_interleaved(r.translate(c.dx, c.dy)), src.to_interleaved(r)) << c.dx;
    EXPECT_LE(moved.tiles().size(), 8u);
  }
  const Rect keep{20, 20, 39980, 39990};
  const Surface cropped = resample::crop_surface(src, keep);
  EXPECT_EQ(cropped.content_bounds(), (Rect{20, 20, 39980, 39990}));
  EXPECT_EQ(cropped.to_interleaved(near.intersect(keep)), src.to_interleaved(near.intersect(keep)));
}

TEST(Resample, CropKeepsOnlyTheRectangle) {
  const Rect r{-20, 10, 530, 300};
  const Surface src = numbered(r);
  const Rect keep{-5, 0, 300, 280};
  const Surface cropped = resample::crop_surface(src, keep);
  EXPECT_EQ(cropped.content_bounds(), r.intersect(keep));
  EXPECT_EQ(cropped.to_interleaved(r.intersect(keep)), src.to_interleaved(r.intersect(keep)));
  // Outside, the default pixel.
  EXPECT_EQ(cropped.to_interleaved(Rect{400, 20, 401, 21}), Surface::with_default_bytes(src.format(), src.default_bytes()).to_interleaved(Rect{400, 20, 401, 21}));
  // The tile wholly inside stays shared.
  EXPECT_EQ(cropped.tiles().at(corvanthel_geom::TileCoord{0, 0}), src.tiles().at(corvanthel_geom::TileCoord{0, 0}));
  EXPECT_TRUE(resample::crop_surface(src, Rect{}).tiles().empty());
}

// Cropping and moving in one step gives the surface that cropping and then moving gives, tile for
// tile: tiles that end up holding only the default pixel (a stored tile of default bytes, the
// part of a tile outside the kept rectangle) are not kept, partial tiles at every phase of the
// grid, absent tiles inside the content, both kinds of default pixel and the 32-bit limits.
TEST(Resample, CropAndMoveInOneStepMatchesCropThenMove) {
  const corvanthel_color::PixelFormat rgba8{corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true};
  Surface clear(rgba8);
  {
    std::vector<float> px;
    const Rect r{-20, 10, 700, 530};
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        for (float v : {float(x & 255) / 255.0f, float(y & 255) / 255.0f, 0.5f, float((x + y) % 3) / 255.0f}) px.push_back(v);
    clear.write_region(r, px);
  }
  clear.remove_tile(corvanthel_geom::TileCoord{1, 1});  // a hole in the content
  // A stored tile of default bytes, and a tile whose one pixel is translucent.
  clear.write_region(Rect{768, 0, 1024, 256}, std::vector<float>(std::size_t{65536} * 4, 0.0f));
  clear.write_pixel(1300, 700, std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f / 255.0f});
  ASSERT_TRUE(clear.tiles().contains(corvanthel_geom::TileCoord{3, 0}));
  Surface tinted = numbered(Rect{-20, 10, 530, 300});
  tinted.write_pixel(100, 100, std::vector<float>{0.25f, 0, 0, 1});  // the default pixel, stored

  struct Move {
    std::int32_t dx, dy;
  };
  const Move moves[] = {{1, 0}, {0, 1}, {-1, -1}, {44, -200}, {-300, -200}, {255, 257}, {-257, 128},
                        {256, 512}, {0, 0}, {-512, 3}, {INT32_MAX - 100, 0}, {0, INT32_MIN + 50}};
  const Rect keeps[] = {{0, 0, 600, 400},     {-20, 10, 1400, 800},    {255, 255, 257, 257}, {1300, 700, 1301, 701},
                        {256, 0, 512, 256},   {768, 0, 1024, 256},     {5000, 5000, 5100, 5100}, {},
                        {-100, -100, 1, 300}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const Surface* src : {&clear, &tinted})
    for (const Move m : moves)
      for (const Rect& keep : keeps) {
        const Surface want = resample::translate_surface(resample::crop_surface(*src, keep), m.dx, m.dy);
        EXPECT_TRUE(resample::crop_translate_surface(*src, keep, m.dx, m.dy) == want)
            << (src == &clear ? "clear" : "tinted") << " by " << m.dx << "," << m.dy << " keeping " << keep.x0 << ","
            << keep.y0 << "-" << keep.x1 << "," << keep.y1;
      }
}

}  // namespace
}  // namespace resample_test
}  // namespace corvanthel_algo
