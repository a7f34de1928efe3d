// Every vector level the machine runs, forced one after another, against a plain per-sample
// reference written from the documented coding rules: decoding divides the code by 255 or 65535
// in single precision; encoding gives 0 for NaN, clamps to 0..1, multiplies by 255 or 65535,
// adds 0.5 (each step rounded to single precision) and truncates.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_raster/surface.hpp"
#include "pixel_codec.hpp"
#include "simd/level.hpp"
#include "streaming.hpp"
#include "test_support.hpp"

namespace corvanthel_raster {
namespace {

using Rgba8 = std::array<std::uint8_t, 4>;
using simd::Level;

// ---- the reference ----

float ref_decode(SampleType s, const std::uint8_t* p) {
  switch (s) {
    case SampleType::U8: return float(p[0]) / 255.0f;
    case SampleType::U16: return float(unsigned(p[0]) | (unsigned(p[1]) << 8)) / 65535.0f;
    case SampleType::F32: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
  }
  return 0;
}

std::uint32_t ref_code(float v, float max) {
  if (std::isnan(v)) return 0;
  const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
  volatile float scaled = c * max;  // rounded to single precision on its own
  volatile float rounded = scaled + 0.5f;
  const auto t = std::uint32_t(rounded);
  return t < std::uint32_t(max) ? t : std::uint32_t(max);
}

void ref_encode(SampleType s, float v, std::uint8_t* out) {
  switch (s) {
    case SampleType::U8: out[0] = std::uint8_t(ref_code(v, 255.0f)); return;
    case SampleType::U16: {
      const std::uint32_t c = ref_code(v, 65535.0f);
      out[0] = std::uint8_t(c);
      out[1] = std::uint8_t(c >> 8);
      return;
    }
    case SampleType::F32: std::memcpy(out, &v, 4); return;
  }
}

// ---- inputs ----

// Floats of every kind: NaNs of both signs and several payloads, infinities, zeros of both
// signs, subnormals, negatives, values above one, every 8-bit and many 16-bit rounding
// boundaries with their neighbours, and noise, shuffled so that every vector lane sees each kind.
std::vector<float> hard_floats() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::bit_cast<float>(0x7fc12345u), std::bit_cast<float>(0xff800001u),
                          std::bit_cast<float>(0x7f800001u), inf, -inf, 0.0f, -0.0f, 1.0f,
                          std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f),
                          std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                          -1e-30f, 2.0f, -3.5f, 1e9f, 4294967296.0f};
  for (int k = 0; k <= 255; ++k) {
    const float half = (float(k) + 0.5f) / 255.0f;
    for (float x : {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f), float(k) / 255.0f})
      v.push_back(x);
  }
  for (int k = 0; k < 65536; k += 61) {
    const float half = (float(k) + 0.5f) / 65535.0f;
    for (float x : {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f)}) v.push_back(x);
  }
  testing::Noise noise(31);
  for (int i = 0; i < 4000; ++i) v.push_back(noise.uniform(-0.75f, 1.75f));
  for (int i = 0; i < 1000; ++i) v.push_back(std::bit_cast<float>(std::uint32_t(noise.next())));
  for (std::size_t i = v.size() - 1; i > 0; --i) std::swap(v[i], v[std::size_t(noise.next() % (i + 1))]);
  return v;
}

// `n` stored samples of type `s`: every code (repeated) for U8 and U16, `hard_floats` for F32.
std::vector<std::uint8_t> hard_samples(SampleType s, std::size_t n) {
  const std::size_t w = corvanthel_color::bytes(s);
  std::vector<std::uint8_t> out(n * w);
  const std::vector<float> f = hard_floats();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t c = (i * 40503u) & 0xffff;  // every 16-bit code once in 65536, scattered
    if (s == SampleType::U8) out[i] = std::uint8_t(c);
    if (s == SampleType::U16) {
      out[2 * i] = std::uint8_t(c);
      out[2 * i + 1] = std::uint8_t(c >> 8);
    }
    if (s == SampleType::F32) std::memcpy(&out[4 * i], &f[i % f.size()], 4);
  }
  return out;
}

// Runs the body once per level the machine can run, then restores the best level.
class EveryLevel : public ::testing::Test {
 protected:
  void TearDown() override { simd::force_level(simd::best_level()); }
  template <class Fn>
  void each(Fn&& body) {
    for (std::uint8_t l = 0; l <= std::uint8_t(simd::best_level()); ++l) {
      simd::force_level(Level(l));
      ASSERT_EQ(simd::level(), Level(l));
      SCOPED_TRACE("level " + std::to_string(l));
      body();
      if (HasFatalFailure()) return;
    }
  }
};

// Offsets and lengths that start runs off any alignment and leave every tail length.
constexpr std::size_t kStarts[] = {0, 1, 3, 13};
constexpr std::size_t kCounts[] = {0, 1, 7, 15, 16, 31, 32, 33, 47, 63, 64, 65, 255, 1024 + 29};

TEST_F(EveryLevel, DecodeAndEncodeRunsMatchTheReference) {
  each([] {
    const std::vector<float> values = hard_floats();
    for (SampleType s : corvanthel_color::kSampleTypes) {
      const std::size_t w = corvanthel_color::bytes(s);
      // Every value encoded in one long run and in short runs from odd starts.
      std::vector<std::uint8_t> got(values.size() * w), want(values.size() * w);
      for (std::size_t i = 0; i < values.size(); ++i) ref_encode(s, values[i], &want[i * w]);
      detail::encode_samples(s, values.data(), values.size(), got.data());
      ASSERT_EQ(got, want) << name(s);
      for (std::size_t start : kStarts) {
        for (std::size_t n : kCounts) {
          std::vector<std::uint8_t> part(n * w, 0xAB);
          detail::encode_samples(s, values.data() + start, n, part.data());
          ASSERT_TRUE(std::equal(part.begin(), part.end(), want.begin() + std::ptrdiff_t(start * w)))
              << name(s) << " start " << start << " count " << n;
        }
      }
      // Decoding: every code, and the stored floats bit for bit.
      const std::vector<std::uint8_t> stored = hard_samples(s, 65536 + 77);
      const std::size_t count = stored.size() / w;
      for (std::size_t start : kStarts) {
        std::vector<float> out(count - start);
        detail::decode_samples(s, stored.data() + start * w, out.size(), out.data());
        for (std::size_t i = 0; i < out.size(); ++i) {
          const float r = ref_decode(s, &stored[(start + i) * w]);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(r))
              << name(s) << " sample " << start + i;
        }
      }
    }
  });
}

TEST_F(EveryLevel, SampleTypeRecodingMatchesDecodeThenEncode) {
  each([] {
    for (SampleType from : corvanthel_color::kSampleTypes) {
      const std::size_t wf = corvanthel_color::bytes(from);
      const std::vector<std::uint8_t> src = hard_samples(from, 65536 + 45);
      for (SampleType to : corvanthel_color::kSampleTypes) {
        const std::size_t wt = corvanthel_color::bytes(to);
        for (std::size_t start : kStarts) {
          const std::size_t n = src.size() / wf - start;
          std::vector<std::uint8_t> got(n * wt), want(n * wt);
          detail::transcode_samples(from, src.data() + start * wf, n, to, got.data());
          for (std::size_t i = 0; i < n; ++i)
            ref_encode(to, ref_decode(from, &src[(start + i) * wf]), &want[i * wt]);
          ASSERT_EQ(got, want) << name(from) << " to " << name(to) << " from " << start;
        }
      }
    }
  });
}

// Row segments written around the caches, in the order the surfaces write them (each column of
// segments down the rows) and in reverse, so that partial lines are stitched between segments
// or left to the ordinary code; rows that share a carry slot (1 and 257) are interleaved.
TEST_F(EveryLevel, StreamedSegmentsMatchTheReference) {
  constexpr std::size_t kWidths[] = {0, 1, 5, 16, 17, 63, 64, 65, 200, 257, 3};
  constexpr std::int64_t kRows[] = {0, 1, 257, 3, 300};
  std::size_t total = 0;
  for (std::size_t w : kWidths) total += w;
  each([&] {
    for (SampleType from : corvanthel_color::kSampleTypes) {
      const std::size_t wf = corvanthel_color::bytes(from);
      const std::vector<std::uint8_t> src = hard_samples(from, 65536);
      for (SampleType to : corvanthel_color::kSampleTypes) {
        const std::size_t wt = corvanthel_color::bytes(to);
        const detail::SampleRecoder recoder(from, to);
        for (std::size_t shift : {0, 1, 3, 13, 15}) {
          for (std::size_t gap : {std::size_t(0), std::size_t(9)}) {  // rows touching or apart
            for (bool reverse : {false, true}) {
              const std::size_t stride = total + gap;
              std::vector<std::uint8_t> buffer((std::size(kRows) * stride + shift + 64) * wt + 64,
                                               0xAB);
              const auto base_at = (reinterpret_cast<std::uintptr_t>(buffer.data()) + 63) / 64 * 64;
              std::uint8_t* base = buffer.data() +
                                   (base_at - reinterpret_cast<std::uintptr_t>(buffer.data())) +
                                   shift * wt;
              std::vector<std::uint8_t> want = buffer;
              const std::size_t base_off = std::size_t(base - buffer.data());
              {
                detail::StreamingWriter writer(recoder);
                for (std::size_t c = 0; c < std::size(kWidths); ++c) {
                  const std::size_t col = reverse ? std::size(kWidths) - 1 - c : c;
                  std::size_t x = 0;
                  for (std::size_t k = 0; k < col; ++k) x += kWidths[k];
                  for (std::size_t r = 0; r < std::size(kRows); ++r) {
                    const std::size_t at = r * stride + x;  // output sample index
                    const std::size_t in = (at * 7 + shift) % (65536 - 300);
                    writer.write(kRows[r], src.data() + in * wf, kWidths[col], base + at * wt);
                    for (std::size_t i = 0; i < kWidths[col]; ++i)
                      ref_encode(to, ref_decode(from, &src[(in + i) * wf]),
                                 &want[base_off + (at + i) * wt]);
                  }
                }
              }
              ASSERT_EQ(buffer, want) << name(from) << " to " << name(to) << " shift " << shift
                                      << " gap " << gap << (reverse ? " reversed" : "");
            }
          }
        }
      }
    }
  });
}

// An RGBA surface of `sample` over 2 × 2 tiles plus a partial third column, hard samples in
// every tile but one, which is left to a default outside the unit range.
Surface hard_surface(SampleType sample) {
  const PixelFormat f{ColorMode::Rgb, sample, true};
  const Rect r{-256, -256, 300, 256};
  Surface s = Surface::with_default(f, std::vector<float>{0.25f, -0.5f, 1.5f, 0.7f});
  s.write_interleaved(r, hard_samples(sample, std::size_t(r.area()) * 4));
  s.remove_tile(TileCoord{0, -1});
  return s;
}

const Rect kReadRects[] = {{-256, -256, 300, 256}, {-7, -3, 290, 5}, {-200, 10, -150, 11}};

TEST_F(EveryLevel, SurfaceReadsMatchTheReferenceForEverySampleType) {
  each([] {
    for (SampleType sample : corvanthel_color::kSampleTypes) {
      const Surface s = hard_surface(sample);
      const std::size_t w = corvanthel_color::bytes(sample);
      for (const Rect& r : kReadRects) {
        // The reference: every stored sample (or the default's) decoded, then quantised.
        const std::vector<std::uint8_t> stored = s.to_interleaved(r);
        const std::size_t n = std::size_t(r.area());
        std::vector<Rgba8> got8(n);
        std::vector<Rgba> gotf(n), gotu(n);
        s.read_rgba8_into(r, got8);
        s.read_rgba_with(r, gotf, &to_rgba);
        s.read_rgba_with(r, gotu, &to_rgba_unclamped);
        std::vector<float> region;
        s.read_region_into(r, region);
        ASSERT_EQ(region.size(), 4 * n);
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t k = 0; k < 4; ++k) {
            const float v = ref_decode(sample, &stored[(4 * i + k) * w]);
            const auto bits = std::bit_cast<std::uint32_t>(v);
            ASSERT_EQ(got8[i][k], std::uint8_t(ref_code(v, 255.0f))) << name(sample) << " pixel " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(gotf[i][k]), bits) << name(sample) << " pixel " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(gotu[i][k]), bits) << name(sample) << " pixel " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(region[4 * i + k]), bits) << name(sample) << " pixel " << i;
          }
        }
      }
    }
  });
}

// Regions whose output is large enough to be written around the caches, not aligned to tiles,
// over a tile left to the default, into outputs that start off any 64-byte line.
TEST_F(EveryLevel, LargeSurfaceReadsMatchTheReference) {
  const Rect r{-300, -270, 730, 750};  // 1030 × 1020 pixels: over 4 MiB as 8-bit RGBA
  const std::size_t n = std::size_t(r.area());
  each([&] {
    for (SampleType sample : corvanthel_color::kSampleTypes) {
      const PixelFormat f{ColorMode::Rgb, sample, true};
      Surface s = Surface::with_default(f, std::vector<float>{0.25f, -0.5f, 1.5f, 0.7f});
      s.write_interleaved(r, hard_samples(sample, n * 4));
      s.remove_tile(TileCoord{1, 1});
      const std::vector<std::uint8_t> stored = s.to_interleaved(r);
      const std::size_t w = corvanthel_color::bytes(sample);
      std::vector<Rgba8> got8(n + 1);
      std::vector<Rgba> gotf(n + 1);
      s.read_rgba8_into(r, std::span<Rgba8>(got8).subspan(1));
      s.read_rgba_with(r, std::span<Rgba>(gotf).subspan(1), &to_rgba);
      std::vector<float> region;
      s.read_region_into(r, region);
      ASSERT_EQ(region.size(), 4 * n);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
          const float v = ref_decode(sample, &stored[(4 * i + k) * w]);
          const auto bits = std::bit_cast<std::uint32_t>(v);
          ASSERT_EQ(got8[i + 1][k], std::uint8_t(ref_code(v, 255.0f)))
              << name(sample) << " pixel " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(gotf[i + 1][k]), bits)
              << name(sample) << " pixel " << i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(region[4 * i + k]), bits)
              << name(sample) << " pixel " << i;
        }
      }
    }
  });
}

// Writes large enough to store the tiles around the caches, over a region not aligned to tiles
// whose tiles mostly exist already (whole ones from a block, edge ones on their own).
TEST_F(EveryLevel, LargeSurfaceWritesMatchTheReference) {
  const Rect first{-300, -270, 730, 750};
  const Rect r{-290, -260, 745, 760};  // 1035 × 1020 pixels: over 4 MiB of 8-bit RGBA
  const std::size_t n = std::size_t(r.area());
  const std::vector<float> hard = hard_floats();
  std::vector<float> values(n * 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = hard[(i * 7) % hard.size()];
  each([&] {
    for (SampleType sample : corvanthel_color::kSampleTypes) {
      const PixelFormat f{ColorMode::Rgb, sample, true};
      const std::size_t w = corvanthel_color::bytes(sample);
      Surface s(f);
      s.fill_rect(first, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
      s.write_region(r, values);
      const std::vector<std::uint8_t> got = s.to_interleaved(r);
      std::vector<std::uint8_t> want(got.size());
      for (std::size_t i = 0; i < values.size(); ++i) ref_encode(sample, values[i], &want[i * w]);
      ASSERT_EQ(got, want) << name(sample);
      const std::vector<std::uint8_t> bytes = hard_samples(sample, n * 4);
      s.write_interleaved(r, bytes);
      ASSERT_EQ(s.to_interleaved(r), bytes) << name(sample);
    }
  });
}

TEST_F(EveryLevel, SurfaceWritesAndConversionsMatchTheReference) {
  each([] {
    const std::vector<float> hard = hard_floats();
    for (SampleType sample : corvanthel_color::kSampleTypes) {
      const PixelFormat f{ColorMode::Rgb, sample, true};
      const std::size_t w = corvanthel_color::bytes(sample);
      // Working values written over whole and partial tiles, into fresh and existing tiles.
      for (const Rect& r : {Rect{-256, 0, 256, 256}, Rect{-5, 3, 290, 9}}) {
        std::vector<float> values(std::size_t(r.area()) * 4);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = hard[(i * 7) % hard.size()];
        Surface s(f);
        s.write_region(r, values);
        const std::vector<std::uint8_t> got = s.to_interleaved(r);
        std::vector<std::uint8_t> want(got.size());
        for (std::size_t i = 0; i < values.size(); ++i) ref_encode(sample, values[i], &want[i * w]);
        ASSERT_EQ(got, want) << name(sample);
      }
      // Conversion to every sample type re-codes each stored sample.
      const Surface src = hard_surface(sample);
      const Rect all{-256, -256, 512, 256};
      const std::vector<std::uint8_t> stored = src.to_interleaved(all);
      for (SampleType to : corvanthel_color::kSampleTypes) {
        const Surface c = src.convert({ColorMode::Rgb, to, true});
        const std::size_t wt = corvanthel_color::bytes(to);
        const std::vector<std::uint8_t> got = c.to_interleaved(all);
        std::vector<std::uint8_t> want(got.size());
        for (std::size_t i = 0; i < got.size() / wt; ++i)
          ref_encode(to, ref_decode(sample, &stored[i * w]), &want[i * wt]);
        ASSERT_EQ(got, want) << name(sample) << " to " << name(to);
      }
    }
  });
}

TEST(SimdLevel, ForcingIsCappedAtTheBestLevel) {
  simd::force_level(Level::Avx2);
  EXPECT_EQ(simd::level(), simd::best_level());
  simd::force_level(Level::Base);
  EXPECT_EQ(simd::level(), Level::Base);
  simd::force_level(simd::best_level());
}

}  // namespace
}  // namespace corvanthel_raster
