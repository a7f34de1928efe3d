/*
 * Checks the sample helpers and the parallel helpers with small inputs whose results are written
 * out by hand. Planes hold big-endian samples one channel at a time, while joined pixels hold
 * native-order samples side by side; `interleave` goes from the first form to the second and
 * `deinterleave` goes back. The expected bytes of joined 16-bit samples are written low byte
 * first, so they hold on a little-endian host. The band and `par_map` tests pin how work is split,
 * where it runs, and which exception the caller sees.
 */
#include "corvanthel_io/pixels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "corvanthel_base/panic.hpp"

namespace pixels_test {
namespace {

using namespace corvanthel_io::pixels;
using Bytes = std::vector<std::uint8_t>;

Bytes f32_native(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST(Interleave, AbsentPlaneUsesFallbackWithoutInversion) {
  // The sample 0x1234 is stored as 12 34 and comes out as 34 12. The second channel has no plane,
  // so both its pixels take the fallback FF FF; had the flag been applied to the fallback, the
  // second pass would show 00 00.
  const Bytes colour = {0x12, 0x34, 0x56, 0x78};  // two U16 samples, big-endian
  std::vector<Plane> planes = {Plane(colour), std::nullopt};
  const std::vector<Bytes> fallbacks = {{0, 0}, max_sample(SampleType::U16)};
  for (bool inv : {false, true}) {
    const auto out = interleave(planes, fallbacks, 2, SampleType::U16, {false, inv});
    EXPECT_EQ(out, (Bytes{0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0xFF, 0xFF}));
  }
}

TEST(Interleave, ShortPlaneFallsBackInLastPixelOnly) {
  const Bytes plane = {1, 2};
  // Two bytes serve three pixels: the third pixel is past the plane's end and takes the fallback
  // 9.
  std::vector<Plane> planes = {Plane(plane)};
  const auto out = interleave(planes, std::vector<Bytes>{{9}}, 3, SampleType::U8, {false});
  EXPECT_EQ(out, (Bytes{1, 2, 9}));
  // Half a 16-bit sample is not a sample: the fallback fills that pixel.
  const Bytes odd = {0x00, 0x01, 0x02};
  std::vector<Plane> p16 = {Plane(odd)};
  EXPECT_EQ(interleave(p16, std::vector<Bytes>{{7, 7}}, 2, SampleType::U16, {false}),
            (Bytes{0x01, 0x00, 7, 7}));
}

TEST(Interleave, InvertsCmykAndFloatPlanes) {
  const Bytes ink = {0x20};
  // 255 - 0x20 is 0xDF. An empty fallback list is accepted here because the plane covers the one
  // pixel asked for; an absent plane with no fallback panics, as a later test shows.
  std::vector<Plane> planes = {Plane(ink)};
  EXPECT_EQ(interleave(planes, {}, 1, SampleType::U8, {true}), (Bytes{0xDF}));
  const Bytes quarter = {0x3E, 0x80, 0x00, 0x00};  // 0.25f big-endian
  std::vector<Plane> fp = {Plane(quarter)};
  EXPECT_EQ(interleave(fp, {}, 1, SampleType::F32, {true}), f32_native(0.75f));
}

// Four 8-bit planes that hold every pixel are joined many pixels a step: runs shorter than a
// step, exact steps and ragged tails, from an offset, with inverted planes, match pixel by pixel.
TEST(Interleave, FourByteChannelsMatchPixelByPixel) {
  constexpr std::size_t kPixels = 80;
  std::vector<Bytes> data(4, Bytes(kPixels));
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < kPixels; ++i)
      data[c][i] = static_cast<std::uint8_t>(i * 7 + c * 61 + (i * i) % 13);
  std::vector<Plane> planes;
  for (const auto& d : data) planes.emplace_back(d);
  const std::vector<Bytes> fallbacks(4, Bytes{0});
  for (const std::vector<bool>& invert :
       {std::vector<bool>{false, false, false, false}, std::vector<bool>{true, false, true, false},
        std::vector<bool>{true, true, true, true}}) {
    for (const std::size_t first : {0u, 3u}) {
      // The largest case ends exactly at the planes' end: offset 3 plus 77 pixels is 80.
      for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 32u, 47u, 77u}) {
        // The buffer starts as 0xAA rather than zero, so that bytes left unwritten stand out
        // against the expected samples.
        Bytes out(count * 4, 0xAA);
        interleave_into(out, planes, fallbacks, first, count, SampleType::U8, invert);
        for (std::size_t i = 0; i < count; ++i)
          for (std::size_t c = 0; c < 4; ++c) {
            const std::uint8_t v = data[c][first + i];
            ASSERT_EQ(out[i * 4 + c], invert[c] ? 255 - v : v)
                << "first " << first << " count " << count << " pixel " << i << " channel " << c;
          }
      }
    }
  }
}

TEST(Interleave, BrokenPreconditionsPanic) {
  std::vector<Plane> planes = {std::nullopt};
  // The three broken calls in turn: a one-byte fallback for a two-byte sample, no fallback for an
  // absent plane, and an inversion list shorter than the plane list.
  EXPECT_THROW((void)interleave(planes, std::vector<Bytes>{{1}}, 1, SampleType::U16, {false}),
               corvanthel_base::Panic);
  EXPECT_THROW((void)interleave(planes, {}, 1, SampleType::U8, {false}), corvanthel_base::Panic);
  EXPECT_THROW((void)interleave(planes, std::vector<Bytes>{{1}}, 1, SampleType::U8, {}),
               corvanthel_base::Panic);
}

TEST(Deinterleave, DropsPartialPixelsAndSwapsBytes) {
  const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  // Seven bytes of two channels make three whole pixels, and the seventh byte is dropped. The
  // second channel's 2, 4, 6 are inverted to 253, 251, 249.
  const auto planes = deinterleave(seven, 2, SampleType::U8, {false, true});
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0], (Bytes{1, 3, 5}));
  EXPECT_EQ(planes[1], (Bytes{253, 251, 249}));
  EXPECT_EQ(deinterleave(Bytes{0x34, 0x12, 0x99}, 1, SampleType::U16, {false})[0],
            (Bytes{0x12, 0x34}));
  EXPECT_EQ(deinterleave(f32_native(1.0f), 1, SampleType::F32, {false})[0],
            (Bytes{0x3F, 0x80, 0, 0}));
  // Zero channels must give no planes instead of dividing the length by zero.
  EXPECT_TRUE(deinterleave(seven, 0, SampleType::U8, {}).empty());
}

// Splitting and joining again returns the samples at every depth and channel count, inverted
// channels included, across block boundaries.
TEST(Deinterleave, RoundTripsThroughInterleave) {
  for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    for (std::size_t channels : {1u, 3u, 5u}) {
      const std::size_t bps = bytes_per_sample(depth), pixels = 5000;
      Bytes data(pixels * channels * bps);
      for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
      // Arbitrary bytes could form NaNs or floats that lose bits in 1 - v. Multiples of 1/64 up to
      // 96/64 are exact both ways, so inverting twice restores the same bytes.
      if (depth == SampleType::F32) {
        for (std::size_t i = 0; i < data.size() / 4; ++i) {
          const float v = static_cast<float>(i % 97) / 64.0f;
          std::memcpy(data.data() + 4 * i, &v, 4);
        }
      }
      std::vector<bool> invert(channels);
      for (std::size_t c = 0; c < channels; ++c) invert[c] = c % 2 == 0;
      const auto planes = deinterleave(data, channels, depth, invert);
      std::vector<Plane> views(planes.begin(), planes.end());
      EXPECT_EQ(interleave(views, {}, pixels, depth, invert), data);
    }
  }
}

TEST(Lab16Chroma, MapsNeutralChromaBothWays) {
  auto pixel = [](std::uint16_t l, std::uint16_t a, std::uint16_t b) {
    Bytes out(6);
    std::memcpy(out.data(), &l, 2);
    std::memcpy(out.data() + 2, &a, 2);
    std::memcpy(out.data() + 4, &b, 2);
    return out;
  };
  // Neutral chroma is 32896 on one side and 32768 on the other; `false` maps to 32768 and `true`
  // maps back. The first sample, 1000, has to stay as it is.
  Bytes doc = pixel(1000, 32896, 32896);
  lab16_chroma(doc, 3, false);
  EXPECT_EQ(doc, pixel(1000, 32768, 32768));
  lab16_chroma(doc, 3, true);
  EXPECT_EQ(doc, pixel(1000, 32896, 32896));
  // Scaling 65535 up by 32896/32768 would give about 65791, which 16 bits can't hold, so the
  // result has to stop at 65535 and not wrap.
  Bytes top = pixel(5, 65535, 65535);
  lab16_chroma(top, 3, true);
  EXPECT_EQ(top, pixel(5, 65535, 65535));
  // With two channels there is no chroma pair to map, and the buffer stays unchanged.
  Bytes two = {1, 2, 3, 4};
  lab16_chroma(two, 2, true);
  EXPECT_EQ(two, (Bytes{1, 2, 3, 4}));
}

TEST(Samples, OpaqueAndInverted) {
  EXPECT_EQ(max_sample(SampleType::F32), f32_native(1.0f));
  Bytes out;
  // `encode_be` appends to its output: 1.0f as four bytes, then 65535 as two.
  encode_be(SampleType::F32, out);
  encode_be(SampleType::U16, out);
  EXPECT_EQ(out, (Bytes{0x3F, 0x80, 0, 0, 0xFF, 0xFF}));
  // Float inversion is 1 - v without clamping, so 1.5 becomes -0.5.
  Bytes s = f32_native(1.5f);
  invert_sample(s, SampleType::F32);
  EXPECT_EQ(s, f32_native(-0.5f));
  Bytes w = {0x01, 0x00};
  invert_sample(w, SampleType::U16);
  EXPECT_EQ(w, (Bytes{0xFE, 0xFF}));
}

TEST(Bands, CoverTheItemsInAtMostThirtyTwoRanges) {
  using R = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_TRUE(bands_for(0, 8).empty());
  EXPECT_EQ(bands_for(1, 8), (R{{0, 1}}));
  // 100 items over 8 workers give bands of 13, the quotient rounded up; seven of them reach 91 and
  // the last holds the remaining 9.
  const auto hundred = bands_for(100, 8);
  EXPECT_EQ(hundred.size(), 8u);
  EXPECT_EQ(hundred.back(), (std::pair<std::size_t, std::size_t>{91, 100}));
  // The cap of 32 applies before the band length is rounded up: 33 / 32 gives bands of 2, hence 17
  // bands, the last with one item.
  const auto capped = bands_for(33, 64);
  EXPECT_EQ(capped.size(), 17u);
  EXPECT_EQ(capped.back(), (std::pair<std::size_t, std::size_t>{32, 33}));
  // A worker count of zero still yields one band with all the items.
  EXPECT_EQ(bands_for(3, 0), (R{{0, 3}}));
  EXPECT_EQ(bands_for(5, 8).size(), 5u);
  EXPECT_FALSE(bands(10).empty());
}

TEST(ParMap, OneItemRunsOnTheCaller) {
  const std::vector<int> one = {4};
  const auto caller = std::this_thread::get_id();
  const auto r = par_map(std::span<const int>(one), [&](int v) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    return v * 2;
  });
  EXPECT_EQ(r, std::vector<int>{8});
}

TEST(ParMap, ResultsInItemOrderAndFailureAfterAllJoined) {
  const std::vector<int> items = {1, 2, 3, 4};
  EXPECT_EQ(par_map(std::span<const int>(items), [](int v) { return v * v; }),
            (std::vector<int>{1, 4, 9, 16}));
  // Item 1 throws at once while item 0 sleeps. Reading 1 in the handler shows that `par_map`
  // waited for item 0; returning earlier would leave a worker using these captured locals after
  // they are gone.
  std::atomic<int> finished = 0;
  const std::vector<int> two = {0, 1};
  try {
    (void)par_map(std::span<const int>(two), [&](int v) -> int {
      if (v == 1) throw std::runtime_error("second");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = 1;
      return v;
    });
    FAIL() << "expected the worker's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "second");
    EXPECT_EQ(finished.load(), 1);
  }
}

TEST(ParMap, EveryItemRunsAndTheFirstFailureInItemOrderIsThrown) {
  // Items 2 and 5 fail: the items after them still run, and item 2's failure is the one thrown.
  std::vector<int> items(8);
  std::iota(items.begin(), items.end(), 0);
  std::atomic<int> ran = 0;
  try {
    (void)par_map(std::span<const int>(items), [&](int v) -> int {
      ++ran;
      // Item 5 may well fail before item 2 in time; the choice goes by position in the input, so
      // the error thrown doesn't depend on scheduling.
      if (v == 5) throw std::runtime_error("five");
      if (v == 2) throw std::runtime_error("two");
      return v;
    });
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "two");
  }
  EXPECT_EQ(ran.load(), 8);
}

TEST(ParMap, NestedMapsOfMoveOnlyResults) {
  const std::vector<int> outer = {1, 2, 3}, inner = {10, 20};
  // Results of `std::unique_ptr` compile only if they are moved into place, and the inner maps
  // start while the outer one is still running, so waiting on them must not block the outer map
  // for good.
  const auto r = par_map(std::span<const int>(outer), [&](int a) {
    auto row =
        par_map(std::span<const int>(inner), [&](int b) { return std::make_unique<int>(a * b); });
    return row;
  });
  ASSERT_EQ(r.size(), 3u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    ASSERT_EQ(r[i].size(), 2u);
    EXPECT_EQ(*r[i][0], outer[i] * 10);
    EXPECT_EQ(*r[i][1], outer[i] * 20);
  }
}

}  // namespace
}  // namespace pixels_test
