// Filtered resize: every method at enlarging and shrinking scales against a direct
// two-dimensional evaluation of its kernel (no separable passes, no precomputed taps), one row
// against values written by a peer resampler, weights worked out by hand, exact reproduction of
// constants and of source pixels at odd integer scales, edge clamping, clamping of integer
// samples and the default pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;
using resample::Method;

const PixelFormat kGrayAlphaF32{ColorMode::Grayscale, SampleType::F32, true};
const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
const PixelFormat kGrayF32{ColorMode::Grayscale, SampleType::F32, false};

constexpr Method kMethods[] = {Method::Nearest, Method::Bilinear, Method::Bicubic, Method::Lanczos,
                               Method::PreserveDetails};

// The continuous kernels, written from their textbook definitions.
double tent(double x) { return std::max(0.0, 1 - std::abs(x)); }
double keys(double x, double a) {
  x = std::abs(x);
  if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
  return 0;
}
double windowed_sinc(double x, double lobes) {
  if (std::abs(x) >= lobes) return 0;
  if (x == 0) return 1;
  const double p = std::numbers::pi * x;
  return lobes * std::sin(p) * std::sin(p / lobes) / (p * p);
}
double kernel_of(Method m, double x) {
  switch (m) {
    case Method::Bilinear: return tent(x);
    case Method::Bicubic: return keys(x, -0.5);
    case Method::Lanczos: return windowed_sinc(x, 3);
    case Method::PreserveDetails: return windowed_sinc(x, 4);
    default: return 0;
  }
}
double radius_of(Method m) {
  switch (m) {
    case Method::Bilinear: return 1;
    case Method::Bicubic: return 2;
    case Method::Lanczos: return 3;
    default: return 4;
  }
}

// A gray-and-alpha image of w × h pixels at the origin whose values come from a fixed formula.
struct Image {
  std::int32_t w, h;
  std::vector<float> px;  // gray, alpha
  [[nodiscard]] std::pair<double, double> at(std::int32_t x, std::int32_t y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const std::size_t i = static_cast<std::size_t>(y * w + x) * 2;
    return {px[i], px[i + 1]};
  }
  [[nodiscard]] Surface surface() const {
    Surface s(kGrayAlphaF32);
    s.write_region(Rect{0, 0, w, h}, px);
    return s;
  }
};

Image pattern(std::int32_t w, std::int32_t h) {
  Image im{w, h, {}};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const float gray = static_cast<float>(0.5 + 0.45 * std::sin(1.3 * x + 0.7 * y * y));
      const float alpha = static_cast<float>(0.55 + 0.4 * std::cos(0.9 * x * y + 0.3 * x));
      im.px.insert(im.px.end(), {gray, alpha});
    }
  return im;
}

// Output pixel (x, y) evaluated directly: every source pixel near the centre weighted by the
// product of the two kernels (stretched by 1 / scale on shrinking axes), colour premultiplied by
// alpha, source positions clamped into the image.
std::pair<double, double> direct(const Image& im, Method m, double fx, double fy, std::int32_t x,
                                 std::int32_t y) {
  if (m == Method::Nearest) {
    return im.at(static_cast<std::int32_t>(std::floor((x + 0.5) / fx)),
                 static_cast<std::int32_t>(std::floor((y + 0.5) / fy)));
  }
  const double u = (x + 0.5) / fx - 0.5, v = (y + 0.5) / fy - 0.5;
  const double sx = std::min(fx, 1.0), sy = std::min(fy, 1.0);
  const double rx = radius_of(m) / sx + 1, ry = radius_of(m) / sy + 1;
  double sum = 0, gray = 0, alpha = 0;
  for (auto j = static_cast<std::int32_t>(std::floor(v - ry)); j <= v + ry; ++j)
    for (auto i = static_cast<std::int32_t>(std::floor(u - rx)); i <= u + rx; ++i) {
      const double w = kernel_of(m, (i - u) * sx) * kernel_of(m, (j - v) * sy);
      const auto [g, a] = im.at(i, j);
      sum += w;
      gray += w * g * a;
      alpha += w * a;
    }
  alpha = std::clamp(alpha / sum, 0.0, 1.0);
  return {alpha > 1e-6 ? gray / sum / alpha : 0.0, alpha};
}

std::pair<float, float> read2(const Surface& s, std::int32_t x, std::int32_t y) {
  float v[2];
  s.read_pixel(x, y, v);
  return {v[0], v[1]};
}

}  // namespace

TEST(FilteredResize, EveryMethodMatchesTheDirectKernelSum) {
  const Image im = pattern(13, 11);
  const Surface src = im.surface();
  const struct {
    double fx, fy;
  } scales[] = {{2.0, 2.0}, {0.5, 0.5}, {1.7, 0.45}, {0.3, 2.6}, {1.0, 0.75}};
  for (Method m : kMethods)
    for (const auto& sc : scales) {
      SCOPED_TRACE(testing::Message() << resample::name(m) << " " << sc.fx << " x " << sc.fy);
      const Surface out = resample::resize(src, m, Rect{0, 0, 13, 11}, sc.fx, sc.fy);
      // The clamp rectangle is the image itself: the result covers its scaled rectangle exactly.
      const Rect expected{0, 0, static_cast<std::int32_t>(std::ceil(13 * sc.fx - 1e-9)),
                          static_cast<std::int32_t>(std::ceil(11 * sc.fy - 1e-9))};
      EXPECT_EQ(out.content_bounds(), expected);
      for (std::int32_t y = expected.y0; y < expected.y1; ++y)
        for (std::int32_t x = expected.x0; x < expected.x1; ++x) {
          const auto [g, a] = read2(out, x, y);
          const auto [eg, ea] = direct(im, m, sc.fx, sc.fy, x, y);
          EXPECT_NEAR(a, ea, 2e-5) << x << "," << y;
          if (ea > 1e-3) {
            EXPECT_NEAR(g, eg, 2e-4) << x << "," << y;
          }
        }
    }
}

TEST(FilteredResize, OneRowMatchesAPeerResampler) {
  // Expected values written by Pillow 9.4 (mode "F", the row padded with 60 copies of each end
  // pixel and resized through a box over the row itself, so that its taps read the edges as
  // ours do), shrinking twelve pixels to five and stretching them to twenty-nine.
  const std::vector<float> row = {0.5f,    0.9489f, 0.385f,  0.2522f, 0.8846f, 0.106f,
                                  0.7926f, 0.5227f, 0.0792f, 0.6645f, 0.95f,   0.8231f};
  Surface s(kGrayF32);
  s.write_region(Rect{0, 0, 12, 1}, row);
  const struct {
    Method method;
    std::int32_t width;
    std::vector<float> expected;
  } cases[] = {
      {Method::Bilinear, 5, {0.6388438f, 0.4652763f, 0.5310553f, 0.4256542f, 0.8261947f}},
      {Method::Bilinear, 29, {0.5000000f, 0.5541776f, 0.7399293f, 0.9256810f, 0.7447293f,
                              0.5113913f, 0.3598138f, 0.3048621f, 0.2631035f, 0.5247862f,
                              0.7864689f, 0.6832379f, 0.3610586f, 0.1651897f, 0.4493000f,
                              0.7334103f, 0.7041845f, 0.5925017f, 0.4538811f, 0.2703638f,
                              0.0868466f, 0.3113017f, 0.5534948f, 0.7284914f, 0.8466293f,
                              0.9434362f, 0.8909258f, 0.8384155f, 0.8231000f}},
      {Method::Bicubic, 5, {0.6446612f, 0.4635638f, 0.5292346f, 0.4030906f, 0.8425838f}},
      {Method::Bicubic, 29, {0.4671260f, 0.5397189f, 0.7812759f, 0.9486651f, 0.8013192f, 0.5020471f,
                             0.3218177f, 0.2291586f, 0.2569385f, 0.5459774f, 0.8568214f, 0.7471967f,
                             0.3034575f, 0.1157017f, 0.4175062f, 0.7628617f, 0.7812838f, 0.6285552f,
                             0.4530303f, 0.2077624f, 0.0783061f, 0.2512448f, 0.5571698f, 0.7567534f,
                             0.8895481f, 0.9528660f, 0.9109982f, 0.8351356f, 0.8138068f}},
      {Method::Lanczos, 5, {0.6409301f, 0.4595231f, 0.5355559f, 0.4036852f, 0.8379307f}},
      {Method::Lanczos, 29, {0.4327327f, 0.5550051f, 0.8045521f, 0.9489249f, 0.8338166f, 0.5441885f,
                             0.2717226f, 0.1431542f, 0.2625530f, 0.6082143f, 0.8822582f, 0.7388926f,
                             0.3003806f, 0.1057661f, 0.3663114f, 0.7415853f, 0.8586902f, 0.6954983f,
                             0.4129363f, 0.1625296f, 0.0779369f, 0.2252256f, 0.5293121f, 0.7936257f,
                             0.9271317f, 0.9484119f, 0.9091376f, 0.8412030f, 0.8001556f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << resample::name(c.method) << " to " << c.width);
    const Surface out = resample::resize(s, c.method, std::nullopt, c.width / 12.0, 1.0);
    ASSERT_EQ(out.content_bounds(), (Rect{0, 0, c.width, 1}));
    const std::vector<float> got = out.read_region(Rect{0, 0, c.width, 1});
    for (std::size_t x = 0; x < got.size(); ++x) EXPECT_NEAR(got[x], c.expected[x], 2e-6) << x;
  }
}

TEST(FilteredResize, RowsAcrossWorkBandsMatchTheDirectSum) {
  // Tall enough that the output rows are computed in several bands (256 rows each here).
  const Image im = pattern(5, 300);
  const Surface src = im.surface();
  for (Method m : {Method::Bicubic, Method::Lanczos})
    for (double fy : {2.0, 0.9}) {
      const Surface out = resample::resize(src, m, std::nullopt, 1.0, fy);
      const auto rows = static_cast<std::int32_t>(std::ceil(300 * fy - 1e-9));
      EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 5, rows}));
      for (std::int32_t y : {0, 254, 255, 256, 257, 511, 512, rows - 1}) {
        if (y >= rows) continue;
        for (std::int32_t x = 0; x < 5; ++x) {
          const auto [g, a] = read2(out, x, y);
          const auto [eg, ea] = direct(im, m, 1.0, fy, x, y);
          EXPECT_NEAR(a, ea, 2e-5) << resample::name(m) << " " << fy << " " << x << "," << y;
          EXPECT_NEAR(g, eg, 2e-4) << resample::name(m) << " " << fy << " " << x << "," << y;
        }
      }
    }
}

TEST(FilteredResize, HalvingWithTheTentWeighsFourPixelsOneThreeThreeOne) {
  // Shrinking by 2 stretches the tent over four source pixels; output pixel o is centred on
  // 2o + 0.5 and weighs pixels 2o − 1 … 2o + 2 by 1/8, 3/8, 3/8, 1/8.
  Surface s(kGrayF32);
  const std::vector<float> row = {0.0f, 0.8f, 0.4f, 0.2f, 1.0f, 0.6f};
  s.write_region(Rect{0, 0, 6, 1}, row);
  const Surface out = resample::resize(s, Method::Bilinear, Rect{0, 0, 6, 1}, 0.5, 1.0);
  ASSERT_EQ(out.content_bounds(), (Rect{0, 0, 3, 1}));
  const auto at = [&](std::int32_t i) {
    return row[static_cast<std::size_t>(std::clamp(i, 0, 5))];
  };
  for (std::int32_t o = 0; o < 3; ++o) {
    const float expected = (at(2 * o - 1) + 3 * at(2 * o) + 3 * at(2 * o + 1) + at(2 * o + 2)) / 8;
    float v;
    out.read_pixel(o, 0, std::span<float>(&v, 1));
    EXPECT_NEAR(v, expected, 1e-6) << o;
  }
}

TEST(FilteredResize, ConstantsAndSourcePixelsSurviveExactly) {
  const Image im = pattern(9, 7);
  const Surface src = im.surface();
  for (Method m : kMethods) {
    SCOPED_TRACE(resample::name(m));
    // At three times the size, output pixel 3k + 1 is centred on source pixel k, where every
    // one of these kernels is 1 and zero on every other pixel.
    const Surface big = resample::resize(src, m, std::nullopt, 3.0, 3.0);
    for (std::int32_t y = 0; y < 7; ++y)
      for (std::int32_t x = 0; x < 9; ++x) {
        const auto [g, a] = read2(big, 3 * x + 1, 3 * y + 1);
        const auto [eg, ea] = im.at(x, y);
        EXPECT_NEAR(g, eg, 1e-6);
        EXPECT_NEAR(a, ea, 1e-6);
      }
    // A flat colour stays flat to the edges at any scale: the clamped taps read the edge.
    Surface flat(kGrayAlphaF32);
    flat.fill_rect(Rect{2, 3, 12, 9}, std::vector<float>{0.3f, 0.6f});
    for (double f : {0.37, 2.4}) {
      const Surface out = resample::resize(flat, m, std::nullopt, f, f);
      const Rect b = out.content_bounds();
      EXPECT_FALSE(b.is_empty());
      for (std::int32_t y = b.y0; y < b.y1; ++y)
        for (std::int32_t x = b.x0; x < b.x1; ++x) {
          const auto [g, a] = read2(out, x, y);
          EXPECT_NEAR(g, 0.3f, 1e-5);
          EXPECT_NEAR(a, 0.6f, 1e-5);
        }
    }
    // At scale 1 nothing changes (but for the rounding of weighting by alpha).
    const std::vector<float> same =
        resample::resize(src, m, std::nullopt, 1.0, 1.0).read_region(Rect{0, 0, 9, 7});
    ASSERT_EQ(same.size(), im.px.size());
    for (std::size_t i = 0; i < same.size(); ++i) EXPECT_NEAR(same[i], im.px[i], 1e-6) << i;
  }
}

TEST(FilteredResize, ClampRectangleAndContentOutsideIt) {
  // Content at (10..14, 10..12) inside a clamp rectangle from the origin: outside the content the
  // taps read the surface's own (transparent) pixels, so the edges fade over the kernel's reach
  // and the result reaches past the scaled content bounds, but never past the scaled clamp.
  Surface s(kGrayAlphaF32);
  s.fill_rect(Rect{10, 10, 14, 12}, std::vector<float>{1.0f, 1.0f});
  const Surface out = resample::resize(s, Method::Bicubic, Rect{0, 0, 16, 16}, 2.0, 2.0);
  const Rect b = out.content_bounds();
  EXPECT_LT(b.x0, 20);
  EXPECT_GT(b.x1, 28);
  EXPECT_LE(b.x1, 32);
  const auto [g, a] = read2(out, 19, 22);
  EXPECT_GT(a, 0.0f);
  EXPECT_LT(a, 0.5f);
  EXPECT_NEAR(g, 1.0f, 1e-5);  // a partly covered pixel keeps its colour
  // Without a clamp rectangle the content's own edge is repeated: the block stays solid.
  const Surface solid = resample::resize(s, Method::Bicubic, std::nullopt, 2.0, 2.0);
  EXPECT_EQ(solid.content_bounds(), (Rect{20, 20, 28, 24}));
  EXPECT_NEAR(read2(solid, 20, 20).second, 1.0f, 1e-6);
}

TEST(FilteredResize, IntegerSamplesClampAndFloatsKeepOvershoot) {
  // A step from 0 to 1 rings under the sinc kernels; 8-bit samples stay in 0..1, floats do not.
  Surface u8(kGray8), f32(kGrayF32);
  for (Surface* s : {&u8, &f32}) {
    s->fill_rect(Rect{0, 0, 4, 1}, std::vector<float>{0.0f});
    s->fill_rect(Rect{4, 0, 8, 1}, std::vector<float>{1.0f});
  }
  // The 8-bit surface has a zero default and no bytes differ from it on the left: widen the
  // content with the clamp rectangle.
  const Surface a = resample::resize(u8, Method::Lanczos, Rect{0, 0, 8, 1}, 2.6, 1.0);
  const Surface b = resample::resize(f32, Method::Lanczos, Rect{0, 0, 8, 1}, 2.6, 1.0);
  float hi_u8 = 0, hi_f32 = 0;
  for (std::int32_t x = 0; x < 21; ++x) {
    float v;
    a.read_pixel(x, 0, std::span<float>(&v, 1));
    hi_u8 = std::max(hi_u8, v);
    b.read_pixel(x, 0, std::span<float>(&v, 1));
    hi_f32 = std::max(hi_f32, v);
  }
  EXPECT_FLOAT_EQ(hi_u8, 1.0f);
  EXPECT_GT(hi_f32, 1.01f);
}

TEST(FilteredResize, EmptyInputsAndTheDefaultPixel) {
  const Surface white = Surface::with_default(kGray8, std::vector<float>{1.0f});
  for (Method m : kMethods)
    EXPECT_EQ(resample::resize(white, m, Rect{0, 0, 10, 10}, 2.0, 2.0), white);
  // A white-default mask with one black pixel: the default stays white, the dark spot scales.
  Surface mask = white;
  mask.fill_rect(Rect{4, 4, 5, 5}, std::vector<float>{0.0f});
  const Surface out = resample::resize(mask, Method::Nearest, Rect{0, 0, 10, 10}, 2.0, 2.0);
  EXPECT_EQ(out.default_pixel(), std::vector<float>{1.0f});
  EXPECT_EQ(out.content_bounds(), (Rect{8, 8, 10, 10}));
  Surface some(kGrayF32);
  some.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{0.5f});
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_TRUE(
        resample::resize(some, Method::Bicubic, std::nullopt, bad, 1.0).content_bounds().is_empty())
        << bad;
}
