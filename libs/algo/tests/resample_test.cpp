// Surface resampling: Catmull-Rom reproduces constant and linear content exactly away from the
// edges, the result covers the scaled content, and translation moves pixels unchanged.
#include "corvanthel_algo/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>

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
    const Surface out = resample::resize(src, resample::kBicubic, 0, f, f);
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
