// The direct sample re-coding paths (16-bit and float RGBA read as 8-bit RGBA, and format
// conversions that change only the sample type) against the scalar rules one value at a time:
// decode the stored sample, then encode the working value.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "pixel_codec.hpp"
#include "test_support.hpp"

namespace corvanthel_raster {
namespace {

using corvanthel_color::decode_u16;
using corvanthel_color::decode_u8;
using corvanthel_color::encode_u16;
using corvanthel_color::encode_u8;
using Rgba8 = std::array<std::uint8_t, 4>;

// The working value of stored sample `i` of `bytes`, by the scalar rules.
float scalar_decode(SampleType s, const std::uint8_t* bytes, std::size_t i) {
  switch (s) {
    case SampleType::U8: return decode_u8(bytes[i]);
    case SampleType::U16: return decode_u16(std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    case SampleType::F32: {
      std::uint32_t bits = 0;
      for (int k = 3; k >= 0; --k) bits = (bits << 8) | bytes[4 * i + std::size_t(k)];
      return std::bit_cast<float>(bits);
    }
  }
  return 0;
}

// Stored bytes of a value by the scalar rules.
void scalar_encode(SampleType s, float v, std::uint8_t* out) {
  switch (s) {
    case SampleType::U8: out[0] = encode_u8(v); return;
    case SampleType::U16: {
      const std::uint16_t c = encode_u16(v);
      out[0] = std::uint8_t(c);
      out[1] = std::uint8_t(c >> 8);
      return;
    }
    case SampleType::F32: {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (int k = 0; k < 4; ++k) out[k] = std::uint8_t(bits >> (8 * k));
      return;
    }
  }
}

// Stored samples of every kind: all 65536 16-bit codes, every byte, and floats that are NaN,
// infinite, negative, above one and on every 8-bit rounding boundary, plus noise.
std::vector<std::uint8_t> stored_samples(SampleType s, std::size_t n) {
  std::vector<std::uint8_t> bytes(n * corvanthel_color::bytes(s));
  testing::Noise noise(7);
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                           inf, -inf, -0.0f, 0.0f, 1.0f, -1e-30f, 1.0000001f, 1e30f, -3.5f, 2.0f,
                           std::numeric_limits<float>::denorm_min()};
  for (std::size_t i = 0; i < n; ++i) {
    switch (s) {
      case SampleType::U8: bytes[i] = std::uint8_t(i); break;
      case SampleType::U16:
        bytes[2 * i] = std::uint8_t(i);
        bytes[2 * i + 1] = std::uint8_t(i >> 8);
        break;
      case SampleType::F32: {
        float v;
        if (i % 5 == 0) {
          v = special[(i / 5) % std::size(special)];
        } else if (i % 5 == 1) {
          const float half = (float((i / 5) % 256) + 0.5f) / 255.0f;
          v = (i / 5) % 3 == 0 ? half : std::nextafter(half, (i / 5) % 3 == 1 ? 0.0f : 1.0f);
        } else {
          v = noise.uniform(-0.5f, 1.5f);
        }
        scalar_encode(s, v, &bytes[4 * i]);
        break;
      }
    }
  }
  return bytes;
}

TEST(SampleRecode, EveryPairOfSampleTypesMatchesDecodeThenEncode) {
  const std::size_t n = 65536 + 13;  // every 16-bit code, and an odd tail for the scalar loops
  for (SampleType from : corvanthel_color::kSampleTypes) {
    const std::vector<std::uint8_t> src = stored_samples(from, n);
    for (SampleType to : corvanthel_color::kSampleTypes) {
      for (std::size_t start : {0, 3}) {
        const std::size_t count = n - start;
        const std::size_t wf = corvanthel_color::bytes(from), wt = corvanthel_color::bytes(to);
        std::vector<std::uint8_t> got(count * wt), want(count * wt);
        detail::transcode_samples(from, src.data() + start * wf, count, to, got.data());
        for (std::size_t i = 0; i < count; ++i)
          scalar_encode(to, scalar_decode(from, src.data(), start + i), &want[i * wt]);
        ASSERT_EQ(got, want) << name(from) << " to " << name(to) << " from " << start;
      }
    }
  }
}

// A 2 x 2-tile RGBA surface of `sample` holding stored_samples(), one tile left to the default.
Surface filled(SampleType sample) {
  const PixelFormat f{ColorMode::Rgb, sample, true};
  const Rect r{-256, -256, 256, 256};
  const std::vector<std::uint8_t> bytes = stored_samples(sample, std::size_t(r.area()) * 4);
  Surface s = Surface::with_default(f, std::vector<float>{0.25f, 0.5f, 1.5f, -1.0f});
  s.write_interleaved(r, bytes);
  s.remove_tile(TileCoord{0, 0});
  return s;
}

TEST(SampleRecode, ReadAsEightBitMatchesQuantisedWorkingValues) {
  for (SampleType sample : corvanthel_color::kSampleTypes) {
    const Surface s = filled(sample);
    for (const Rect& r : {Rect{-256, -256, 256, 256}, Rect{-7, -3, 100, 5}}) {
      std::vector<Rgba8> got(std::size_t(r.area()));
      s.read_rgba8_into(r, got);
      std::size_t i = 0;
      for (std::int32_t y = r.y0; y < r.y1; ++y) {
        for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
          const Rgba v = s.rgba(x, y);
          const Rgba8 want{encode_u8(v[0]), encode_u8(v[1]), encode_u8(v[2]), encode_u8(v[3])};
          ASSERT_EQ(got[i], want) << name(sample) << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(SampleRecode, ConvertBetweenSampleTypesMatchesPerPixelEncoding) {
  for (SampleType from : corvanthel_color::kSampleTypes) {
    const Surface s = filled(from);
    for (SampleType to : corvanthel_color::kSampleTypes) {
      const PixelFormat tf{ColorMode::Rgb, to, true};
      const Surface c = s.convert(tf);
      const Rect r{-256, -256, 256, 256};
      const std::vector<std::uint8_t> got = c.to_interleaved(r);
      std::vector<std::uint8_t> want(got.size());
      std::vector<std::uint8_t> px(tf.bytes_per_pixel());
      std::size_t i = 0;
      for (std::int32_t y = r.y0; y < r.y1; ++y) {
        for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
          std::vector<float> v(4);
          s.read_pixel(x, y, v);
          for (std::size_t k = 0; k < 4; ++k)
            scalar_encode(to, v[k], &want[(i * 4 + k) * corvanthel_color::bytes(to)]);
        }
      }
      ASSERT_EQ(got, want) << name(from) << " to " << name(to);
    }
  }
}

}  // namespace
}  // namespace corvanthel_raster
