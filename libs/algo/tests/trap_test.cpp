#include "corvanthel_algo/trap.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "corvanthel_base/out_of_memory.hpp"

#include "thread_counts.hpp"

namespace trap_test {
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

// Three CMYK fixtures with alpha: flat blocks of random inks on paper, a fine checker of inks
// and paper, and ink noise with paper holes and ink values at the paper threshold.
std::vector<float> cmyk_fixture(int kind, std::size_t w, std::size_t h) {
  std::mt19937 rng(unsigned(kind) + 11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> px(w * h * 5, 0.0f);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &px[(y * w + x) * 5];
      p[4] = u(rng);
      if (kind == 0) {
        const std::size_t block = (y / 9) * 7 + x / 11;
        if (block % 3 == 0) continue;
        std::mt19937 b{static_cast<unsigned>(block)};
        for (int k = 0; k < 4; ++k) p[k] = b() % 2 ? float(b() % 1000) / 999.0f : 0.0f;
      } else if (kind == 1) {
        if ((x / 2 + y / 3) % 2) continue;
        p[(x + y) % 4] = u(rng);
      } else {
        if (u(rng) < 0.3f) continue;
        for (int k = 0; k < 4; ++k)
          p[k] = u(rng) < 0.5f ? u(rng) : (u(rng) < 0.5f ? 0.0001f : 0.0f);
      }
    }
  return px;
}

// On an image of two bands of rows and on one of several, with squares smaller and larger than a
// band.
TEST(Trap, EqualsOpenCvDilateOfEachInkOnInkedPixels) {
  const std::size_t sizes[][2] = {{61, 47}, {37, 150}};
  for (const auto [w, h] : sizes)
    for (int kind = 0; kind < 3; ++kind)
      for (const std::size_t r : {1u, 2u, 5u, 40u}) {
        const auto in = cmyk_fixture(kind, w, h);
        auto got = in;
        trap(got, w, h, 5, r);
        cv::Mat dilated[4];
        for (int k = 0; k < 4; ++k) {
          cv::Mat plane(int(h), int(w), CV_32F);
          for (std::size_t i = 0; i < w * h; ++i)
            plane.at<float>(int(i / w), int(i % w)) = in[i * 5 + std::size_t(k)];
          cv::dilate(
              plane, dilated[k],
              cv::getStructuringElement(cv::MORPH_RECT, cv::Size(int(2 * r + 1), int(2 * r + 1))),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        }
        for (std::size_t i = 0; i < w * h; ++i) {
          const float* p = &in[i * 5];
          const bool paper_pixel =
              !(p[0] > 0.0001f || p[1] > 0.0001f || p[2] > 0.0001f || p[3] > 0.0001f);
          for (int k = 0; k < 5; ++k) {
            const float want =
                paper_pixel || k == 4 ? p[k] : dilated[k].at<float>(int(i / w), int(i % w));
            ASSERT_EQ(got[i * 5 + std::size_t(k)], want)
                << kind << " r " << r << " at " << i << " ink " << k;
          }
        }
      }
}

// Four inks a pixel (the layout the wide loops take two pixels at a time in), odd widths so that
// rows end on a single pixel, and inks that are NaN, negative, −0 or at the paper threshold: the
// result must be the definition worked out pixel by pixel (a window's inks counted as 0 where
// they are not positive, a NaN ink kept, paper pixels left alone).
TEST(Trap, FourInkPixelsWithHostileValuesFollowTheDefinition) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {nan, -0.0f, -0.5f, 0.0001f, 0.0f, 1.0f, 2.0f};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{67, 41}, {131, 9}, {1, 5}})
    for (const std::size_t r : {1u, 2u, 3u}) {
      std::vector<float> in(w * h * 4);
      for (float& v : in)
        v = u(rng) < 0.2f ? specials[rng() % std::size(specials)] : (u(rng) < 0.4f ? 0.0f : u(rng));
      auto got = in;
      trap(got, w, h, 4, r);
      const auto term = [](float v) { return v > 0.0f ? v : 0.0f; };
      std::size_t wrong = 0;
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const float* p = &in[(y * w + x) * 4];
          const bool inked = p[0] > 0.0001f || p[1] > 0.0001f || p[2] > 0.0001f || p[3] > 0.0001f;
          for (std::size_t k = 0; k < 4; ++k) {
            float d = 0.0f;
            for (std::size_t yy = y >= r ? y - r : 0; yy <= std::min(h - 1, y + r); ++yy)
              for (std::size_t xx = x >= r ? x - r : 0; xx <= std::min(w - 1, x + r); ++xx)
                d = std::max(d, term(in[(yy * w + xx) * 4 + k]));
            const float want = !inked ? p[k] : (d > p[k] ? d : p[k]);
            const float have = got[(y * w + x) * 4 + k];
            const bool same = std::isnan(want) ? std::isnan(have)
                                               : std::bit_cast<std::uint32_t>(have) ==
                                                     std::bit_cast<std::uint32_t>(want);
            wrong += same ? 0 : 1;
          }
        }
      EXPECT_EQ(wrong, 0u) << w << " x " << h << " r " << r;
    }
}

// A square as tall as an image of a terabyte needs the horizontal maxima of all its rows at once:
// the trap refuses before it allocates them or reads a pixel (the pixels are address space that
// may not be read).
TEST(Trap, RefusesWorkLargerThanTheMachineBeforeAllocating) {
  const std::size_t side = std::size_t{1} << 18, bytes = side * side * 4 * sizeof(float);
  void* area =
      ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "no terabyte of address space";
  const std::span<float> pixels(static_cast<float*>(area), side * side * 4);
  try {
    trap(pixels, side, side, 4, side);
    ADD_FAILURE() << "not refused";
  } catch (const corvanthel_base::OutOfMemory& e) {
    EXPECT_GE(e.bytes(), bytes);
  }
  ::munmap(area, bytes);
}

TEST(Trap, SameBytesForOneAndEightThreads) {
  const auto in = cmyk_fixture(2, 300, 200);
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    auto px = in;
    trap(px, 300, 200, 5, 2);
    return px;
  });
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace trap_test
