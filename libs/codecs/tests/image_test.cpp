/*
 * Checks that an Image is built from raw bytes only when their count fits, and that samples keep
 * their meaning when quantised, narrowed to half floats or converted to another layout. Most
 * results are compared exactly, so a change in rounding or in the order of float operations shows
 * up. Conversions return a new image, and the tests also follow what becomes of the ICC profile,
 * metadata and warnings on the way.
 */
#include "corvanthel_codecs/image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace corvanthel_codecs;

// The expected size is width x height x channels x bytes per sample, here 2 x 2 x 3 x 2 = 24.
TEST(ImageFromRaw, SizeChecks) {
  auto bad = Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U16, Bytes(23));
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()),
            "invalid image: buffer has 23 bytes, expected 24 for 2x2 Rgb U16");
  // 65536 x 65536 x 5 x 4 = 85899345920 does not fit in 32 bits, so the product must be formed in
  // a wider type. Nothing of that size is allocated; the four bytes given are merely counted.
  auto big = Image::from_raw(65536, 65536, ChannelLayout::CmykA, SampleType::F32, Bytes(4));
  ASSERT_FALSE(big);
  EXPECT_NE(to_string(big.error()).find("buffer has 4 bytes, expected 85899345920"),
            std::string::npos);
  // About 3.7e20 bytes, more than 64 bits can count (1.8e19). A product that wrapped round could
  // match a small buffer, so overflow has an error of its own.
  auto over =
      Image::from_raw(4294967295u, 4294967295u, ChannelLayout::CmykA, SampleType::F32, Bytes());
  ASSERT_FALSE(over);
  EXPECT_EQ(to_string(over.error()), "invalid image: image size overflows usize");
  EXPECT_TRUE(Image::from_raw(0, 5, ChannelLayout::Rgb, SampleType::U8, Bytes()));
}

TEST(Quantize, RoundsClampsAndMapsNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 x 255 = 127.5 rounds up to 128. Values outside 0 to 1 are clamped, and NaN becomes 0,
  // since converting NaN to an integer is undefined in C++.
  EXPECT_EQ(quantize({-0.5f, nan, 0.5f, 1.5f}, SampleType::U8), (Bytes{0, 0, 128, 255}));
  const Bytes h = quantize({0.5f}, SampleType::U16);
  std::uint16_t v;
  std::memcpy(&v, h.data(), 2);
  EXPECT_EQ(v, 32768);
}

TEST(HalfFloat, ExactWideningAndNearestEvenNarrowing) {
  // Every finite half widens and narrows back to itself (an independent check of both ways).
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    // An exponent of all ones marks infinities and NaNs, which are left out of the round trip.
    if ((h & 0x7C00) == 0x7C00) continue;
    EXPECT_EQ(float_to_half(half_to_float(static_cast<std::uint16_t>(h))), h) << h;
  }
  EXPECT_EQ(half_to_float(0x3C00), 1.0f);
  // The largest finite half is 65504 and the next step would be 65536; 65520 lies exactly between
  // them.
  EXPECT_EQ(float_to_half(65520.0f), 0x7C00);            // rounds to infinity
  EXPECT_EQ(float_to_half(1.0f + 1.0f / 2048), 0x3C00);  // tie to even
  // Above 1 the halves are 1/1024 apart. 3/2048 lies midway between 0x3C01 and 0x3C02, and the
  // even one wins, upwards this time.
  EXPECT_EQ(float_to_half(1.0f + 3.0f / 2048), 0x3C02);
  EXPECT_TRUE(std::isnan(half_to_float(float_to_half(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(ImageConvert, Table) {
  auto rgb = *Image::from_raw(1, 1, ChannelLayout::Rgb, SampleType::U8, Bytes{10, 20, 30});
  EXPECT_EQ(rgb.convert(ChannelLayout::Rgba, SampleType::U8).data, (Bytes{10, 20, 30, 255}));

  // Pure black is the edge case: the usual (1 - r - k) / (1 - k) would be 0 / 0, so cyan, magenta
  // and yellow have to come out as 0 beside k = 1.
  auto white = *Image::from_f32(1, 1, ChannelLayout::Rgb, {1, 1, 1});
  auto black = *Image::from_f32(1, 1, ChannelLayout::Rgb, {0, 0, 0});
  EXPECT_EQ(white.convert(ChannelLayout::Cmyk, SampleType::F32).to_normalized(),
            (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(black.convert(ChannelLayout::Cmyk, SampleType::F32).to_normalized(),
            (std::vector<float>{0, 0, 0, 1}));

  // Red is (1 - 0.5) x (1 - 0.5) = 0.25; green and blue are 1 x 0.5 = 0.5. The gray value is
  // compared exactly, so the sum below must be added in the same order as in the conversion.
  auto cmyk = *Image::from_f32(1, 1, ChannelLayout::Cmyk, {0.5f, 0.0f, 0.0f, 0.5f});
  cmyk.icc = Bytes{1, 2, 3};
  cmyk.metadata.exif = Bytes{9};
  cmyk.metadata.xmp = "x";
  auto gray = cmyk.convert(ChannelLayout::Gray, SampleType::F32);
  // r = 0.25, g = b = 0.5
  const float expect = (0.2126f * 0.25f + 0.7152f * 0.5f) + 0.0722f * 0.5f;
  EXPECT_EQ(gray.to_normalized()[0], expect);
  // The profile describes the CMYK channels and would be wrong for gray, so it is dropped, while
  // EXIF and XMP stay.
  EXPECT_FALSE(gray.icc);
  EXPECT_EQ(gray.metadata.exif, cmyk.metadata.exif);
  EXPECT_EQ(gray.metadata.xmp, cmyk.metadata.xmp);

  // Alpha 0 checks that dropping the channel leaves the colours as they are, with no multiplying
  // or blending.
  auto rgba = *Image::from_raw(1, 1, ChannelLayout::Rgba, SampleType::U8, Bytes{100, 150, 200, 0});
  EXPECT_EQ(rgba.convert(ChannelLayout::Rgb, SampleType::U8).data, (Bytes{100, 150, 200}));

  // Float layouts keep values above 1; the clamp to 0xFFFF comes with the integer type.
  auto two = *Image::from_f32(1, 1, ChannelLayout::Gray, {2.0f});
  auto as_half = two.convert(ChannelLayout::Gray, SampleType::F16);
  EXPECT_EQ(as_half.to_normalized()[0], 2.0f);
  EXPECT_EQ(two.convert(ChannelLayout::Gray, SampleType::U16).data, (Bytes{0xFF, 0xFF}));

  rgb.warnings.push_back(DecodeWarning::truncated(Format::Jpeg));
  auto copy = rgb.convert(ChannelLayout::Rgb, SampleType::U8);
  EXPECT_EQ(copy, rgb);
  // Even a conversion that changes nothing gives the copy its own buffer.
  EXPECT_NE(copy.data.data(), rgb.data.data());
}

TEST(ImageConvert, AlphaFastPathForEverySampleType) {
  for (SampleType t : {SampleType::U8, SampleType::U16, SampleType::F16, SampleType::F32}) {
    auto img = *Image::from_raw(2, 1, ChannelLayout::Gray, t, Bytes(2 * bytes_per_sample(t), 0));
    auto out = img.convert(ChannelLayout::GrayA, t);
    // With two GrayA pixels, samples 1 and 3 are the alphas. Opaque has a different bit pattern in
    // each sample type, hence the loop.
    EXPECT_EQ(out.sample_normalized(1), 1.0f) << name(t);
    EXPECT_EQ(out.sample_normalized(3), 1.0f) << name(t);
    EXPECT_EQ(out.sample_normalized(0), 0.0f) << name(t);
  }
}
