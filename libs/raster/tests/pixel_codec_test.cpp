/*
 * Checks the bulk sample converters against the one-value colour functions, element by element, so
 * those functions define the expected result. Encoding is fed a list of awkward floats from a
 * shared helper; decoding runs through every 8-bit and 16-bit code.
 */
#include "pixel_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "test_support.hpp"

namespace corvanthel_raster::detail {
namespace {

using corvanthel_color::decode_u16;
using corvanthel_color::decode_u8;
using corvanthel_color::encode_u16;
using corvanthel_color::encode_u8;

// Values around every rounding boundary and the special values, in runs long enough for the
// vector path and with odd tails for the scalar one.
std::vector<float> tricky_values() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f, -0.0f, 1.0f, 1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(), 1e9f, -1e9f};
  // Each midpoint between two codes comes with its float neighbours, so a rounding slip of one
  // step shows; k = 255 lands just above 1.
  for (int k = 0; k <= 255; ++k) {
    const float half = (float(k) + 0.5f) / 255.0f;
    v.push_back(half);
    v.push_back(std::nextafter(half, 0.0f));
    v.push_back(std::nextafter(half, 1.0f));
  }
  for (int k = 0; k < 65536; k += 97) {
    const float half = (float(k) + 0.5f) / 65535.0f;
    v.push_back(half);
    v.push_back(std::nextafter(half, 0.0f));
    v.push_back(std::nextafter(half, 1.0f));
  }
  testing::Noise noise(99);
  for (int i = 0; i < 1001; ++i) v.push_back(noise.uniform(-0.5f, 1.5f));
  return v;
}

TEST(SampleRuns, EncodeMatchesTheScalarRule) {
  const std::vector<float> v = tricky_values();
  // Shifting the start changes both the source address and the length: 3811, 3810 and 3804 values.
  for (std::size_t start : {0, 1, 7}) {
    const std::size_t n = v.size() - start;
    std::vector<std::uint8_t> u8(n), u16(2 * n), f32(4 * n);
    encode_samples(SampleType::U8, v.data() + start, n, u8.data());
    encode_samples(SampleType::U16, v.data() + start, n, u16.data());
    encode_samples(SampleType::F32, v.data() + start, n, f32.data());
    for (std::size_t i = 0; i < n; ++i) {
      const float x = v[start + i];
      ASSERT_EQ(u8[i], encode_u8(x)) << x;
      ASSERT_EQ(std::uint16_t(u16[2 * i] | (u16[2 * i + 1] << 8)), encode_u16(x)) << x;
      // Bytes are compared because NaN never equals itself and -0.0 equals 0.0.
      ASSERT_EQ(std::memcmp(&f32[4 * i], &x, 4), 0) << x;
    }
  }
}

TEST(SampleRuns, DecodeMatchesTheScalarRule) {
  std::vector<std::uint8_t> bytes(256 + 3);
  // 7 is odd, so any 256 consecutive steps modulo 256 hit every byte value once; three more make
  // the length odd.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  std::vector<float> out(bytes.size());
  decode_samples(SampleType::U8, bytes.data(), bytes.size(), out.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(out[i], decode_u8(bytes[i]));

  // Word i holds i modulo 65536, low byte first; the last three wrap to 0, 1 and 2.
  std::vector<std::uint8_t> words(2 * 65536 + 6);
  for (std::size_t i = 0; i < words.size() / 2; ++i) {
    words[2 * i] = std::uint8_t(i);
    words[2 * i + 1] = std::uint8_t(i >> 8);
  }
  std::vector<float> w(words.size() / 2);
  // Reading starts at the second word, so output i must decode code i + 1.
  decode_samples(SampleType::U16, words.data() + 2, w.size() - 1, w.data());
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    ASSERT_EQ(w[i], decode_u16(std::uint16_t(i + 1)));
}

}  // namespace
}  // namespace corvanthel_raster::detail
