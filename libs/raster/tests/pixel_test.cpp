/*
 * Checks pixel coding and colour mode conversion against fixed numbers. Encoding turns working
 * floats into stored little-endian bytes, and read_sample turns them back for comparison. The mode
 * tests stay in working floats: to_rgba and from_rgba go through a common RGBA form, and
 * convert_pixel joins two formats. Expected CMYK results come from the colour library itself,
 * while the other modes mostly use literals. The tests share no mutable state, so their order does
 * not matter.
 */
#include "corvanthel_raster/pixel.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/convert.hpp"
#include "test_support.hpp"

namespace corvanthel_raster {
namespace {

using corvanthel_base::Panic;
using corvanthel_color::kColorModes;
using corvanthel_color::kSampleTypes;
using corvanthel_color::read_sample;

// The RGBA of a CMYK value through the colour conversions (ICC-backed when available).
std::array<float, 4> cmyk_rgba(float c, float m, float y, float k, float alpha) {
  // Alpha takes no part in the ink conversion and is passed on unchanged.
  const auto rgb = corvanthel_color::convert::cmyk_to_rgb(c, m, y, k);
  return {rgb[0], rgb[1], rgb[2], alpha};
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing::all_formats;

TEST(EncodePixel, SampleWidthsAndByteOrder) {
  std::vector<std::uint8_t> out(4, 0xEE);
  // 0.5 * 65535 + 0.5 is 32768, or 0x8000, so the low byte 0x00 comes first.
  encode_pixel({ColorMode::Grayscale, SampleType::U16, true}, std::vector<float>{0.5f, 1.0f}, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x80, 0xFF, 0xFF}));

  std::vector<std::uint8_t> f(12);
  encode_pixel({ColorMode::Rgb, SampleType::F32, false}, std::vector<float>{1.5f, -0.2f, -0.0f}, f);
  EXPECT_EQ(read_sample(f, SampleType::F32, 0), 1.5f);
  EXPECT_EQ(read_sample(f, SampleType::F32, 1), -0.2f);
  // -0.0f == 0.0f is true, so an equality check would miss a lost sign; signbit sees it.
  EXPECT_TRUE(std::signbit(read_sample(f, SampleType::F32, 2)));

  std::vector<std::uint8_t> u8(4, 0xEE);
  // Scaling and rounding happen in single precision: 0.7f * 255 lies just under 178.5 but rounds
  // to it, and adding 0.5 then gives 179. Computing this in double would truncate to 178. The 1.5
  // is clamped to 255.
  encode_pixel({ColorMode::Rgb, SampleType::U8, true},
               std::vector<float>{0.5f, 0.3f, 0.7f, 1.5f}, u8);
  EXPECT_EQ(u8, (std::vector<std::uint8_t>{128, 77, 179, 255}));
  // Negative and NaN inputs both store 0. Only two of the four samples are given, so 179 and 255
  // remain from the previous call.
  encode_pixel({ColorMode::Rgb, SampleType::U8, true}, std::vector<float>{-0.2f, kNaN}, u8);
  EXPECT_EQ(u8, (std::vector<std::uint8_t>{0, 0, 179, 255}));
}

TEST(EncodePixel, FewerOrMoreValues) {
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, false};
  // The buffer is two bytes longer than a pixel, and the 0xEE filler shows any byte written beyond
  // the given samples.
  std::vector<std::uint8_t> out(5, 0xEE);
  encode_pixel(rgb8, std::vector<float>{1.0f}, out);  // only the first byte changes
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 0xEE, 0xEE, 0xEE, 0xEE}));
  encode_pixel(rgb8, std::vector<float>{0, 0, 0, 1, 1}, out);  // three samples, not five
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 0xEE, 0xEE}));
  // Too few values are accepted, but an output smaller than the samples to be written is not:
  // three U8 samples do not fit in two bytes.
  std::vector<std::uint8_t> short_out(2);
  EXPECT_THROW(encode_pixel(rgb8, std::vector<float>{0, 0, 0}, short_out), Panic);
}

// Working values at stored codes survive encoding and decoding in every format.
TEST(EncodePixel, EveryFormatRoundTripsWorkingValues) {
  for (const PixelFormat& f : all_formats()) {
    const std::size_t spp = f.samples_per_pixel();
    std::vector<float> values(spp);
    for (std::size_t i = 0; i < spp; ++i) {
      switch (f.sample) {
        // The integer cases use code / max, the same division as decoding, so exact equality can
        // be expected. With five samples the largest codes are 37 * 4 + 11 = 159 and 9973 * 4 + 7
        // = 39899, both in range.
        case SampleType::U8: values[i] = float(37 * i + 11) / 255.0f; break;
        case SampleType::U16: values[i] = float(9973 * i + 7) / 65535.0f; break;
        case SampleType::F32: values[i] = -0.75f + 0.8f * float(i); break;  // outside 0..1 too
      }
    }
    std::vector<std::uint8_t> bytes(f.bytes_per_pixel());
    encode_pixel(f, values, bytes);
    for (std::size_t i = 0; i < spp; ++i)
      EXPECT_EQ(read_sample(bytes, f.sample, i), values[i]) << debug_string(f) << " sample " << i;
  }
}

TEST(ToRgba, ByMode) {
  struct Case {
    PixelFormat format;
    std::vector<float> values;
    Rgba rgba;
  };
  // Single-channel modes repeat their value in R, G and B, and a format without alpha yields 1.
  // Indexed and Multichannel samples are taken as RGB directly. The sample type does not quantise
  // here: 0.1 in a U8 format comes back as exactly 0.1.
  const Case cases[] = {
      {{ColorMode::Grayscale, SampleType::U8, false}, {0.25f}, {0.25f, 0.25f, 0.25f, 1}},
      {{ColorMode::Bitmap, SampleType::U8, true}, {1, 0.5f}, {1, 1, 1, 0.5f}},
      {{ColorMode::Duotone, SampleType::F32, false}, {0.7f}, {0.7f, 0.7f, 0.7f, 1}},
      {{ColorMode::Rgb, SampleType::U8, true}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {{ColorMode::Rgb, SampleType::F32, false}, {1.4f, -0.1f, 0.5f}, {1.4f, -0.1f, 0.5f, 1}},
      {{ColorMode::Indexed, SampleType::U8, false}, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 1}},
      {{ColorMode::Multichannel, SampleType::U16, true}, {0.1f, 0.2f, 0.3f, 0}, {0.1f, 0.2f, 0.3f, 0}},
      {{ColorMode::Cmyk, SampleType::U8, true}, {0.5f, 0, 0, 0.5f, 0.9f}, cmyk_rgba(0.5f, 0, 0, 0.5f, 0.9f)},
  };
  for (const auto& c : cases) EXPECT_EQ(to_rgba(c.format, c.values), c.rgba) << debug_string(c.format);

  const PixelFormat lab{ColorMode::Lab, SampleType::F32, true};
  // Lab samples are scaled as L / 100 and (a + 128) / 255, so this is L = 50, a = b = 0, a neutral
  // gray. The result goes through nonlinear maths, hence the tolerance; alpha is copied and
  // compares exactly.
  const Rgba gray = to_rgba(lab, std::vector<float>{0.5f, 128.0f / 255.0f, 128.0f / 255.0f, 0.3f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gray[i], 0.4663f, 2e-4f);
  EXPECT_EQ(gray[3], 0.3f);
}

TEST(ToRgba, ShortPixelIsAnInternalError) {
  EXPECT_THROW((void)to_rgba({ColorMode::Rgb, SampleType::U8, true}, std::vector<float>{0, 0, 0}),
               Panic);
  // CMYK without alpha needs four values, so three are too few here as well.
  EXPECT_THROW((void)to_rgba({ColorMode::Cmyk, SampleType::U8, false}, std::vector<float>{0, 0, 0}),
               Panic);
  // The unclamped variant also refuses a short pixel outside Lab mode; the Lab case below differs.
  EXPECT_THROW((void)to_rgba_unclamped({ColorMode::Grayscale, SampleType::U8, false}, {}), Panic);
}

TEST(ToRgbaUnclamped, LabOutsideSrgbAndShortPixels) {
  const PixelFormat lab{ColorMode::Lab, SampleType::F32, true};
  // L = 50, a = 80, b = 0: green is negative before clamping.
  const std::vector<float> v{0.5f, 208.0f / 255.0f, 128.0f / 255.0f, 1};
  // The same input gives a negative green or exactly 0 depending only on the clamp.
  EXPECT_LT(to_rgba_unclamped(lab, v)[1], -0.09f);
  EXPECT_EQ(to_rgba(lab, v)[1], 0.0f);

  // Missing Lab samples count as 0, not as neutral: a stored 0 means 0 * 255 - 128 = -128 for a
  // and b. A missing alpha also becomes 0 when the format has one.
  const Rgba short_pixel = to_rgba_unclamped(lab, std::vector<float>{0.5f});
  const auto expected = corvanthel_color::convert::lab_to_srgb_unclamped(50, -128, -128);
  EXPECT_EQ(short_pixel, (Rgba{expected[0], expected[1], expected[2], 0}));
  // Without an alpha channel the result is opaque, even for an empty pixel.
  const Rgba no_alpha = to_rgba_unclamped({ColorMode::Lab, SampleType::U8, false}, {});
  EXPECT_EQ(no_alpha[3], 1.0f);

  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, true};
  // Clamping applies to Lab only, so out-of-range RGB values must come out the same from both
  // functions.
  const std::vector<float> rv{0.1f, 1.3f, -2, 0.5f};
  EXPECT_EQ(to_rgba_unclamped(rgb, rv), to_rgba(rgb, rv));
}

TEST(FromRgba, ByMode) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  EXPECT_EQ(from_rgba(gray, {1, 1, 1, 1}), std::vector<float>{1.0f});
  // Gray is a weighted sum of the channels, and pure red shows its weight, 0.299.
  EXPECT_EQ(from_rgba(gray, {1, 0, 0, 1}), std::vector<float>{0.299f});
  EXPECT_EQ(from_rgba(gray, {2, 0, 0, 1}), std::vector<float>{0.598f});  // not clamped
  EXPECT_EQ(from_rgba({ColorMode::Rgb, SampleType::U16, true}, {1.5f, -1, 0.25f, 2}),
            (std::vector<float>{1.5f, -1, 0.25f, 2}));
  // The expected inks are computed, not written as literals, because they depend on whether an ICC
  // profile is in use.
  const auto ink = corvanthel_color::convert::rgb_to_cmyk(1, 0, 0);
  EXPECT_EQ(from_rgba({ColorMode::Cmyk, SampleType::U8, false}, {1, 0, 0, 1}),
            (std::vector<float>{ink[0], ink[1], ink[2], ink[3]}));

  // White is L = 100 with neutral a and b, stored as 1 and 128/255. Alpha above one passes through
  // unclamped.
  const auto lab = from_rgba({ColorMode::Lab, SampleType::F32, true}, {1, 1, 1, 1.7f});
  ASSERT_EQ(lab.size(), 4u);
  EXPECT_NEAR(lab[0], 1.0f, 1e-5f);
  EXPECT_NEAR(lab[1], 128.0f / 255.0f, 1e-5f);
  EXPECT_NEAR(lab[2], 128.0f / 255.0f, 1e-5f);
  EXPECT_EQ(lab[3], 1.7f);
}

TEST(FromRgba, IntoGivesTheSameValuesForEveryFormat) {
  const Rgba colours[] = {{0.2f, 0.4f, 0.6f, 0.8f}, {1, 0, 0, 1}, {0, 0, 0, 0}, {1.5f, -1, 0, 2}};
  for (const PixelFormat& f : all_formats()) {
    for (const Rgba& c : colours) {
      // Five floats hold the widest pixel, CMYK with alpha. Only the first n are compared, since
      // narrower formats leave the rest alone.
      float buf[5] = {9, 9, 9, 9, 9};
      const std::size_t n = from_rgba_into(f, c, buf);
      EXPECT_EQ(n, f.samples_per_pixel());
      EXPECT_EQ(std::vector<float>(buf, buf + n), from_rgba(f, c)) << debug_string(f);
    }
    // One float short must throw for every format; for a single-sample format this is an empty
    // output.
    std::vector<float> tiny(f.samples_per_pixel() - 1);
    EXPECT_THROW((void)from_rgba_into(f, colours[0], tiny), Panic);
  }
}

TEST(ConvertPixel, WithinAndBetweenModes) {
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  const PixelFormat rgba{ColorMode::Rgb, SampleType::F32, true};
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U16, false};
  const PixelFormat cmyk{ColorMode::Cmyk, SampleType::U8, false};
  const PixelFormat cmyka{ColorMode::Cmyk, SampleType::F32, true};
  const PixelFormat indexed{ColorMode::Indexed, SampleType::U8, true};
  struct Case {
    PixelFormat from, to;
    std::vector<float> in, out;
  };
  // Within one mode the samples are copied, with alpha added as 1 or dropped, so CMYK -0.5 and 2
  // survive unchanged. Between modes the pixel goes through RGBA, as when red becomes gray 0.299.
  const std::vector<Case> cases = {
      {rgb, rgba, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 1}},
      {rgba, rgb, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f}},
      {cmyk, cmyk, {1.5f, -0.5f, 0.2f, 2}, {1.5f, -0.5f, 0.2f, 2}},
      {cmyk, cmyka, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f, 1}},
      {gray, rgba, {0.6f}, {0.6f, 0.6f, 0.6f, 1}},
      {rgb, gray, {1, 0, 0}, {0.299f}},
      {rgba, indexed, {0.1f, 1.2f, -0.3f, 0.5f}, {0.1f, 1.2f, -0.3f, 0.5f}},
      {cmyka, rgba, {0.5f, 0, 0, 0.5f, 0.25f}, [] {
         const Rgba v = cmyk_rgba(0.5f, 0, 0, 0.5f, 0.25f);
         return std::vector<float>(v.begin(), v.end());
       }()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convert_pixel(c.from, c.to, c.in), c.out)
        << debug_string(c.from) << " -> " << debug_string(c.to);
  // The input is checked against the source format: three values would fill the RGB target, but
  // the source has four samples.
  EXPECT_THROW((void)convert_pixel(rgba, rgb, std::vector<float>{0, 0, 0}), Panic);
}

TEST(ConvertPixel, LabThroughRgbaAndBack) {
  const PixelFormat lab{ColorMode::Lab, SampleType::F32, false};
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  // The colour lies inside the sRGB range, so the clamp on the way back from Lab does not alter it
  // and only rounding error remains.
  const std::vector<float> in{0.2f, 0.7f, 0.5f};
  const auto there = convert_pixel(rgb, lab, in);
  const auto back = convert_pixel(lab, rgb, there);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], in[i], 2e-4f);
}

}  // namespace
}  // namespace corvanthel_raster
