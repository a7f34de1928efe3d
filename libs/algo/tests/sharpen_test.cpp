#include "corvanthel_algo/sharpen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "corvanthel_algo/blur.hpp"

namespace corvanthel_algo {
namespace sharpen_test {
namespace {

using corvanthel_geom::Rect;

// A hard vertical edge in grey with alpha, one fully transparent pixel.
Image edge_image() {
  Image im{{}, {0, 0, 16, 8}, 2};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      im.samples.push_back(x < 8 ? 0.2f : 0.9f);
      im.samples.push_back(x == 3 && y == 3 ? 0.0f : 1.0f);
    }
  return im;
}

TEST(SharpenTest, AgainstTheBlurredTile) {
  const Image im = edge_image();
  const Rect t{4, 2, 12, 6};
  const auto k = blur::gaussian_kernel(1.0f);
  const auto b = blur::conv_sep(im, t, k, k, true);
  const auto o = im.crop(t);
  const auto um = sharpen::unsharp(im, t, true, 200, 1.0f, 0);
  const auto smart = sharpen::smart(im, t, true, 200, 1.0f, 50);
  const auto hp = sharpen::high_pass(im, t, true, 1.0f);
  for (std::size_t p = 0; p < o.size(); p += 2) {
    const float d = o[p] - b[p];
    EXPECT_FLOAT_EQ(um[p], o[p] + 2.0f * d);
    EXPECT_FLOAT_EQ(smart[p], o[p] + 2.0f * d * (1.0f - 0.5f * std::exp(-40.0f * std::abs(d))));
    EXPECT_FLOAT_EQ(hp[p], o[p] - b[p] + 0.5f);
    // Alpha never changes.
    EXPECT_EQ(um[p + 1], o[p + 1]);
    EXPECT_EQ(hp[p + 1], o[p + 1]);
  }
  // Results leave 0..1 on a hard edge.
  EXPECT_LT(*std::min_element(um.begin(), um.end()), 0.0f);
}

TEST(SharpenTest, EdgeCases) {
  const Image im = edge_image();
  const Rect all = im.rect;
  // Threshold 255 keeps every sample (no difference reaches 1 − 1e-6).
  EXPECT_EQ(sharpen::unsharp(im, all, true, 500, 2, 255), im.crop(all));
  // Radius below 0.05: the blur is the tile; High Pass gives 0.5 in every colour channel.
  EXPECT_EQ(sharpen::unsharp(im, all, true, 300, 0.01f, 0), im.crop(all));
  EXPECT_EQ(sharpen::smart(im, all, true, 300, 0.01f, 20), im.crop(all));
  const auto hp = sharpen::high_pass(im, all, true, 0.01f);
  for (std::size_t p = 0; p < hp.size(); p += 2)
    if (im.samples[p + 1] > 0.0f) {
      EXPECT_EQ(hp[p], 0.5f);
    }
  // A fully transparent pixel keeps all its samples.
  const auto um = sharpen::unsharp(im, all, true, 300, 2, 0);
  EXPECT_EQ(um[(3 * 16 + 3) * 2], 0.2f);
  EXPECT_EQ(um[(3 * 16 + 3) * 2 + 1], 0.0f);
  // A constant tile (inside a constant image): unchanged, and High Pass mid grey.
  Image flat{std::vector<float>(20 * 20, 0.3f), {0, 0, 20, 20}, 1};
  const Rect inner{8, 8, 12, 12};
  for (float v : sharpen::unsharp(flat, inner, false, 100, 1, 0)) EXPECT_FLOAT_EQ(v, 0.3f);
  for (float v : sharpen::high_pass(flat, inner, false, 1)) EXPECT_FLOAT_EQ(v, 0.5f);
}

// Unsharp Mask's step against the blur on pixels of four samples (taken four lanes at once) is
// the formula sample by sample: o + k (o - b) where |o - b| + 1e-6 reaches the threshold, alpha
// and pixels of alpha 0 or below kept, with and without alpha, values that are not numbers and
// infinities included, on a run whose last pixel falls outside the lanes' steps.
TEST(SharpenTest, UnsharpOfFourSamplesIsTheFormulaSampleBySample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
  const float specials[] = {0.0f, -0.0f, 1.0f, -0.5f, nan, inf, -inf, 1e-7f};
  std::vector<float> tile, blurred;
  for (int i = 0; i < 4 * 301; ++i) {
    const bool special = rng() % 6 == 0;
    tile.push_back(special ? specials[rng() % 8] : unit(rng));
    blurred.push_back(rng() % 9 == 0 ? specials[rng() % 8] : unit(rng));
  }
  for (bool alpha : {false, true})
    for (const float threshold : {0.0f, 12.0f, 255.0f, nan})
      for (const float amount : {150.0f, -40.0f}) {
        std::vector<float> got = tile;
        sharpen::unsharp_against(got, blurred, 4, alpha, amount, threshold);
        const float k = amount / 100.0f, t = threshold / 255.0f;
        for (std::size_t i = 0; i < tile.size(); ++i) {
          const std::size_t pixel = i / 4 * 4;
          float want = tile[i];
          if (!(alpha && (i % 4 == 3 || tile[pixel + 3] <= 0.0f))) {
            const float d = tile[i] - blurred[i];
            if (std::abs(d) + 1e-6f >= t) want = tile[i] + k * d;
          }
          EXPECT_TRUE(std::bit_cast<std::uint32_t>(got[i]) == std::bit_cast<std::uint32_t>(want) ||
                      (std::isnan(got[i]) && std::isnan(want)))
              << "sample " << i << " alpha " << alpha << " threshold " << threshold << " got "
              << got[i] << " want " << want;
        }
      }
}

}  // namespace
}  // namespace sharpen_test
}  // namespace corvanthel_algo
