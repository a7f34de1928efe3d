/*
 * Checks the pixel format descriptions and the conversion between float samples and stored bytes.
 * The format tests walk the mode and sample type lists, so sizes and names are tested in
 * combination. The encoding tests pin rounding and clamping, then show that integer codes survive
 * decoding and encoding again. The reading tests build raw byte buffers by hand and cover sample
 * indexing, byte order and the bounds check.
 */
#include "corvanthel_color/pixel_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_color {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PixelFormat, ChannelsAndSizes) {
  // Indexed by the enumerator's integer value, so reordering ColorMode means reordering this list.
  const std::size_t expected_channels[8] = {1, 1, 3, 3, 4, 3, 3, 1};
  for (ColorMode m : kColorModes) {
    const std::size_t ch = expected_channels[static_cast<int>(m)];
    EXPECT_EQ(channels(m), ch) << name(m);
    for (SampleType s : kSampleTypes) {
      for (bool alpha : {false, true}) {
        const PixelFormat f{m, s, alpha};
        EXPECT_EQ(f.samples_per_pixel(), ch + (alpha ? 1 : 0)) << debug_string(f);
        EXPECT_EQ(f.bytes_per_pixel(), f.samples_per_pixel() * bytes(s)) << debug_string(f);
      }
    }
  }
  EXPECT_EQ((PixelFormat{ColorMode::Grayscale, SampleType::U8, false}.bytes_per_pixel()), 1u);
  // Four inks plus alpha at 4 bytes each: 5 × 4 = 20.
  EXPECT_EQ((PixelFormat{ColorMode::Cmyk, SampleType::F32, true}.bytes_per_pixel()), 20u);
}

TEST(PixelFormat, NamesAndDebugForms) {
  for (ColorMode m : kColorModes) EXPECT_EQ(parse_color_mode(name(m)), m);
  for (SampleType s : kSampleTypes) EXPECT_EQ(parse_sample_type(name(s)), s);
  EXPECT_EQ(parse_color_mode("rgb"), std::nullopt);
  EXPECT_EQ(parse_sample_type("u8"), std::nullopt);
  EXPECT_EQ(debug_string(PixelFormat{ColorMode::Rgb, SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  EXPECT_EQ(debug_string(PixelFormat{ColorMode::Multichannel, SampleType::F32, false}),
            "PixelFormat { mode: Multichannel, sample: F32, alpha: false }");
  EXPECT_EQ(debug_string(ColorMode::Lab), "Lab");
  EXPECT_EQ(debug_string(SampleType::U16), "U16");
}

TEST(SampleEncoding, RoundingAtTheBoundaries) {
  struct Case {
    float v;
    std::uint8_t u8;
    std::uint16_t u16;
  };
  // Halves round up: 0.5 × 255 = 127.5 gives 128. The 0.7 row depends on single precision: 0.7f ×
  // 255 is slightly below 178.5 and becomes 178.5 only when rounded to float, so the same sum in
  // double would give 178.
  const Case cases[] = {
      {0.0f, 0, 0},
      {0.5f, 128, 32768},
      {0.3f, 77, 19661},
      {0.7f, 179, 45875},
      {1.0f, 255, 65535},
      {1.5f, 255, 65535},
      {-0.2f, 0, 0},
      {-0.0f, 0, 0},
      {kNaN, 0, 0},
      {-kNaN, 0, 0},
      {kInf, 255, 65535},
      {-kInf, 0, 0},
      // Just below and at the half-way points of the first step.
      {0.5f / 255.0f, 1, 129},
      {0.00196f, 0, 128},
      {std::nextafter(1.0f, 0.0f), 255, 65535},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_u8(c.v), c.u8) << c.v;
    EXPECT_EQ(encode_u16(c.v), c.u16) << c.v;
  }
}

TEST(SampleEncoding, EveryCodeRoundTrips) {
  for (int b = 0; b < 256; ++b) EXPECT_EQ(encode_u8(decode_u8(std::uint8_t(b))), b);
  // ASSERT stops at the first bad code instead of reporting up to 65536 failures.
  for (int v = 0; v < 65536; ++v) {
    ASSERT_EQ(encode_u16(decode_u16(std::uint16_t(v))), v);
  }
  EXPECT_EQ(decode_u8(128), 128.0f / 255.0f);
  EXPECT_NEAR(decode_u8(128), 0.50196f, 1e-5f);
}

TEST(ReadSample, DecodesEachWidth) {
  const std::vector<std::uint8_t> u8 = {0, 128, 255};
  EXPECT_EQ(read_sample(u8, SampleType::U8, 1), 128.0f / 255.0f);
  EXPECT_EQ(read_sample(u8, SampleType::U8, 2), 1.0f);

  // Low byte first: 0x00, 0x80 is 0x8000 = 32768. The index counts samples, so sample 1 starts at
  // byte 2.
  const std::vector<std::uint8_t> u16 = {0x00, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(read_sample(u16, SampleType::U16, 0), 32768.0f / 65535.0f);
  EXPECT_EQ(read_sample(u16, SampleType::U16, 1), 1.0f);

  std::vector<std::uint8_t> f32(8);
  const std::uint32_t neg_zero = std::bit_cast<std::uint32_t>(-0.0f);
  const std::uint32_t big = std::bit_cast<std::uint32_t>(1.5f);
  for (int i = 0; i < 4; ++i) {
    f32[i] = std::uint8_t(neg_zero >> (8 * i));
    f32[4 + i] = std::uint8_t(big >> (8 * i));
  }
  // -0.0f compares equal to 0.0f, so only the sign bit shows that float samples pass through
  // unchanged; 1.5 likewise stays unclamped.
  EXPECT_TRUE(std::signbit(read_sample(f32, SampleType::F32, 0)));
  EXPECT_EQ(read_sample(f32, SampleType::F32, 1), 1.5f);
}

TEST(ReadSample, PastTheDataIsAnInternalError) {
  const std::vector<std::uint8_t> three = {1, 2, 3};
  EXPECT_THROW((void)read_sample(three, SampleType::U8, 3), corvanthel_base::Panic);
  // Sample 1 needs bytes 2 and 3, but only byte 2 exists; a partly available sample must fail too.
  EXPECT_THROW((void)read_sample(three, SampleType::U16, 1), corvanthel_base::Panic);
  EXPECT_THROW((void)read_sample(three, SampleType::F32, 0), corvanthel_base::Panic);
}

}  // namespace
}  // namespace corvanthel_color
