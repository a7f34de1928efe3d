#include "corvanthel_algo/trap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using corvanthel_algo::trap::trap;

// A w × h image of `channels` values per pixel, all zero.
std::vector<float> paper(std::size_t w, std::size_t h, std::size_t channels) {
  return std::vector<float>(w * h * channels, 0.0f);
}

TEST(Trap, GuardsLeaveThePixelsAlone) {
  std::vector<float> px = paper(4, 4, 4);
  px[5 * 4] = 1.0f;
  const auto before = px;
  trap(px, 4, 4, 4, 0);
  trap(px, 0, 4, 4, 2);
  trap(px, 4, 0, 4, 2);
  EXPECT_EQ(px, before);
  std::vector<float> three = paper(4, 4, 3);
  three[0] = 1.0f;
  const auto three_before = three;
  trap(three, 4, 4, 3, 2);
  EXPECT_EQ(three, three_before);
}

// Cyan on the left half and magenta on the right of an 8 × 3 image with alpha: each side gains
// the other's ink in a band r wide, so the overlap is 2r wide; alpha is untouched; a lone
// speck on paper stays one pixel.
TEST(Trap, InksSpreadIntoInkedNeighboursOnly) {
  const std::size_t w = 8, h = 3, c = 5;
  std::vector<float> px = paper(w, h, c);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &px[(y * w + x) * c];
      (x < 4 ? p[0] : p[1]) = 1.0f;
      p[4] = 0.25f;
    }
  trap(px, w, h, c, 2);
  for (std::size_t x = 0; x < w; ++x) {
    const float* p = &px[(1 * w + x) * c];
    EXPECT_EQ(p[0], x < 6 ? 1.0f : 0.0f) << x;
    EXPECT_EQ(p[1], x >= 2 ? 1.0f : 0.0f) << x;
    EXPECT_EQ(p[4], 0.25f);
  }
  std::vector<float> speck = paper(5, 5, 4);
  speck[(3 * 5 + 3) * 4 + 3] = 0.5f;
  speck[(0 * 5 + 0) * 4 + 2] = 0.0001f;  // at the threshold: paper
  const auto want = speck;
  trap(speck, 5, 5, 4, 1);
  EXPECT_EQ(speck, want);
  // A width far past the image acts as the whole image.
  std::vector<float> two = paper(3, 1, 4);
  two[0] = 0.7f, two[2 * 4 + 1] = 0.4f, two[1 * 4 + 3] = 0.1f;
  trap(two, 3, 1, 4, std::size_t{1} << 40);
  for (std::size_t x = 0; x < 3; ++x) {
    EXPECT_EQ(two[x * 4], 0.7f);
    EXPECT_EQ(two[x * 4 + 1], 0.4f);
    EXPECT_EQ(two[x * 4 + 3], 0.1f);
  }
}

}  // namespace
