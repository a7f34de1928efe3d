// Content-aware fill: the named levels, transformed copies against direct pixel reads, the box
// blur against a direct average, the fill leaving everything outside the hole alone and taking
// its texture only from the sampling area, its fallback, progress and cancellation.
#include "corvanthel_algo/content_aware.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "box_mask.hpp"
#include "corvanthel_algo/poisson.hpp"

namespace corvanthel_algo::content_aware {
namespace content_aware_test {
namespace {

using test_support::box_mask;

// The horizontal part climbs from 0 towards 0.5 and the vertical part cycles through 0 to 0.6 in
// tenths, at a different pace per channel: on row 1, channels 0, 1 and 2 add 0.1, 0.2 and 0.3. A
// swapped row, column or channel therefore tends to show up as a wrong value. Samples can pass 1,
// up to just under 1.1.
std::vector<float> ramp(std::size_t w, std::size_t h, std::size_t c) {
  std::vector<float> img(w * h * c);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < c; ++k)
        img[(y * w + x) * c + k] = float(x) / float(w) * 0.5f + float(y * (k + 1) % 7) / 10.0f;
  return img;
}

TEST(ContentAwareTest, NamedLevels) {
  EXPECT_EQ(rotation_level("low"), (std::vector<float>{-10, 10}));
  EXPECT_EQ(rotation_level("medium"), (std::vector<float>{-20, 20}));
  EXPECT_EQ(rotation_level("high"), (std::vector<float>{-35, 35}));
  EXPECT_EQ(rotation_level("full"), (std::vector<float>{90, 180, 270}));
  // Names match exactly: another case or a trailing space gives no rotations at all, not the
  // nearest level.
  for (const char* none : {"none", "Full", "", "low "})
    EXPECT_TRUE(rotation_level(none).empty()) << none;
  EXPECT_EQ(color_level("none"), 0.0f);
  EXPECT_EQ(color_level("high"), 0.65f);
  EXPECT_EQ(color_level("veryHigh"), 0.9f);
  // Unlike the rotations, an unknown name here means the middle strength 0.35, not 0, so "None"
  // with a capital does not switch the adaptation off.
  for (const char* other : {"default", "veryhigh", "", "None"})
    EXPECT_EQ(color_level(other), 0.35f) << other;
}

TEST(ContentAwareTest, VariantsReadTheSourceWhereTheyShould) {
  const std::size_t w = 9, h = 5;
  const auto img = ramp(w, h, 2);
  std::vector<std::uint8_t> valid(w * h, 1);
  // Index 2 * 9 + 4 = 22 is pixel (4, 2), the exact centre of the 9 × 5 source, so mirroring
  // leaves it in the same column.
  valid[2 * w + 4] = 0;  // one unusable pixel in the middle
  const SourceView view{img, valid, w, h, 2};
  const auto at = [&](std::size_t x, std::size_t y, std::size_t k) {
    return img[(y * w + x) * 2 + k];
  };
  // The mirror reads column w − 1 − j exactly.
  const Variant mirrored = variant(view, true, 0.0f, 1.0f);
  ASSERT_EQ(mirrored.width, w);
  ASSERT_EQ(mirrored.height, h);
  for (std::size_t i = 0; i < h; ++i)
    for (std::size_t j = 0; j < w; ++j) {
      // With w = 9, column j = 4 reads x = 4 and j = 5 reads x = 3, whose right neighbour is 4;
      // with rows 1 and 2 that makes four invalid pixels. The neighbour counts even though an
      // exact mirror gives it no weight, while a neighbour beyond the image edge (x = 8) does not
      // invalidate anything.
      const std::size_t x = w - 1 - j;
      // Pixels reading the unusable one (as X or X + 1, Y or Y + 1) are invalid and 0.
      const bool touches = (i == 2 || i + 1 == 2) && (x == 4 || x + 1 == 4);
      EXPECT_EQ(mirrored.valid[i * w + j], touches ? 0 : 1) << j << "," << i;
      for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(mirrored.pixels[(i * w + j) * 2 + k], touches ? 0.0f : at(x, i, k));
    }
  // 90 degrees turns a w × h source into h × w; 180 degrees reads the opposite corner.
  const Variant turned = variant(view, false, 90.0f, 1.0f);
  EXPECT_EQ(turned.width, h);
  EXPECT_EQ(turned.height, w);
  // A fully valid mask, so that the unusable centre pixel takes no part in the half turn.
  std::vector<std::uint8_t> all(w * h, 1);
  const Variant flipped = variant(SourceView{img, all, w, h, 2}, false, 180.0f, 1.0f);
  ASSERT_EQ(flipped.width, w);
  for (std::size_t i = 0; i < h; ++i)
    for (std::size_t j = 0; j < w; ++j)
      if (flipped.valid[i * w + j]) {
        // Output (0, 0) reads source (8, 4). Only pixels marked valid are compared, which leaves
        // the border free to drop out, and the tolerance covers the rounding of a rotated
        // position.
        EXPECT_NEAR(flipped.pixels[(i * w + j) * 2], at(w - 1 - j, h - 1 - i, 0), 1e-5f);
      }
  // Scaled copies measure the rounded scaled size.
  const Variant small = variant(view, false, 0.0f, 0.8f), large = variant(view, false, 0.0f, 1.25f);
  // 9 × 0.8 = 7.2 gives 7 and 5 × 0.8 gives 4; 9 × 1.25 = 11.25 gives 11 and 5 × 1.25 = 6.25 gives
  // 6.
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(std::size_t(7), std::size_t(4)));
  EXPECT_EQ(std::pair(large.width, large.height), std::pair(std::size_t(11), std::size_t(6)));
}

TEST(ContentAwareTest, BoxBlurIsTheMeanOfTheClampedWindow) {
  const std::size_t w = 11, h = 7, c = 2;
  const auto img = ramp(w, h, c);
  // Radius 12 spans 25 pixels, more than the whole 11 × 7 image, so its window is clamped on both
  // sides at once.
  for (std::size_t r : {1u, 3u, 12u}) {
    const auto out = box_blur(w, h, c, img, r);
    // Works on signed values because y + dy goes below 0 near the top, which would wrap round in
    // std::size_t.
    const auto clampi = [](std::int64_t v, std::int64_t n) {
      return std::size_t(std::clamp<std::int64_t>(v, 0, n - 1));
    };
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < c; ++k) {
          double sum = 0;
          const auto R = std::int64_t(r);
          for (std::int64_t dy = -R; dy <= R; ++dy)
            for (std::int64_t dx = -R; dx <= R; ++dx)
              sum +=
                  img[(clampi(std::int64_t(y) + dy, h) * w + clampi(std::int64_t(x) + dx, w)) * c +
                      k];
          // The divisor is the full window even at the borders, 49 for radius 3, since a clamped
          // edge pixel is counted once for each position that lands on it.
          EXPECT_NEAR(out[(y * w + x) * c + k], sum / double((2 * r + 1) * (2 * r + 1)), 1e-5)
              << r << " " << x << "," << y;
        }
  }
}

// Red everywhere but a blue sampling area: whatever copies are offered, the hole is filled with
// blue and nothing outside it changes.
TEST(ContentAwareTest, TheFillTakesTextureOnlyFromTheSamplingArea) {
  const std::size_t w = 64, h = 48;
  std::vector<float> img(w * h * 3);
  // Red pixels separate this area from the hole, so the hole's whole surroundings are red and a
  // fill that merely spread its border inwards would come out red.
  const auto blue = box_mask(w, h, 36, 4, 60, 44);
  for (std::size_t i = 0; i < w * h; ++i) {
    img[i * 3] = blue[i] ? 0.0f : 1.0f;
    img[i * 3 + 2] = blue[i] ? 1.0f : 0.0f;
  }
  const auto hole = box_mask(w, h, 8, 16, 20, 28);
  FillParams plain;
  FillParams all;
  all.mirror = true;
  all.scale = true;
  all.rotations = rotation_level("low");
  // The second set adds mirrored, scaled and rotated copies, whose resampling must not pull in red
  // from beside the sampling area.
  for (const FillParams& p : {plain, all}) {
    const auto out = *fill_with(w, h, 3, img, hole, blue, p, {});
    for (std::size_t i = 0; i < w * h; ++i) {
      if (hole[i]) {
        EXPECT_NEAR(out[i * 3], 0.0f, 1e-4f) << i;
        EXPECT_NEAR(out[i * 3 + 2], 1.0f, 1e-4f) << i;
      } else {
        // Exact equality: pixels outside the hole have to be the input's own values, not resampled
        // or blended ones.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(out[i * 3 + k], img[i * 3 + k]);
      }
    }
  }
}

TEST(ContentAwareTest, EmptyHolesAskNothingAndEmptySamplesFallBackToTheMembrane) {
  const std::size_t w = 30, h = 20;
  const auto img = ramp(w, h, 3);
  int calls = 0;
  // The first callback answers whether to stop and the second receives progress; both raise the
  // same counter, so 0 calls proves that neither was used.
  const WorkContext counted{[&] {
                              ++calls;
                              return false;
                            },
                            [&](float) { ++calls; }};
  EXPECT_EQ(*fill_with(w, h, 3, img, std::vector<std::uint8_t>(w * h, 0),
                       std::vector<std::uint8_t>(w * h, 1), {}, counted),
            img);
  EXPECT_EQ(calls, 0);
  const auto hole = box_mask(w, h, 10, 5, 18, 12);
  const auto out = *fill_with(w, h, 3, img, hole, std::vector<std::uint8_t>(w * h, 0), {}, {});
  // Compared without tolerance, so the fallback has to return the membrane's result with no
  // further step applied to it.
  EXPECT_EQ(out, poisson::membrane_fill(w, h, 3, img, hole));
}

TEST(ContentAwareTest, ProgressAndCancellation) {
  const std::size_t w = 48, h = 40;
  const auto img = ramp(w, h, 3);
  const auto hole = box_mask(w, h, 14, 12, 30, 26);
  const std::vector<std::uint8_t> sample(w * h, 1);
  FillParams p;
  p.color = color_level("default");
  std::vector<float> seen;
  const WorkContext watched{corvanthel_base::interrupt::never, [&](float f) { seen.push_back(f); }};
  const auto out = fill_with(w, h, 3, img, hole, sample, p, watched);
  ASSERT_TRUE(out.has_value());
  // Must stop the test when it fails, because the checks below index the third report from the
  // end.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0f);
  EXPECT_EQ(seen[seen.size() - 2], 0.97f);
  // The reports end with at most 0.9, then 0.97, then 1; as they never decrease, everything
  // earlier is at most 0.9 too.
  EXPECT_LE(seen[seen.size() - 3], 0.9f);
  // Colour adaptation keeps the hole inside 0..1 and leaves the rest alone.
  for (std::size_t i = 0; i < w * h; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const float v = (*out)[i * 3 + k];
      if (hole[i]) {
        // The ramp reaches about 1.09 near the right edge, which the sampling mask includes, so
        // staying within 1 does not simply follow from the source.
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
      } else {
        EXPECT_EQ(v, img[i * 3 + k]);
      }
    }
  // Stops at the first, second and sixth question. The last case also requires the fill to ask at
  // least six times, since otherwise it would finish and return a value.
  for (int after : {0, 1, 5}) {
    int asked = 0;
    const WorkContext stop{[&] { return ++asked > after; }, corvanthel_base::interrupt::ignore};
    EXPECT_FALSE(fill_with(w, h, 3, img, hole, sample, p, stop).has_value()) << after;
  }
}

}  // namespace
}  // namespace content_aware_test
}  // namespace corvanthel_algo::content_aware
