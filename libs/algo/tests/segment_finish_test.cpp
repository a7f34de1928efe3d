#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <map>
#include <random>
#include <string>

#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment {
namespace segment_finish_test {
namespace {

using selection::MaskRegion;

// An RGB surface without tiles: every pixel reads as transparent, flattened to mid grey.
const corvanthel_raster::Surface& blank_surface() {
  static const corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  return s;
}

// A flag mask from rows of '#' (set) and '.' (clear).
std::vector<std::uint8_t> parse(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& r : rows)
    for (char c : r) out.push_back(c == '#');
  return out;
}

// A w × h mask with the rectangle [x0, x1) × [y0, y1) set to `v`.
void fill(std::vector<std::uint8_t>& m, std::size_t w, std::size_t x0, std::size_t y0,
          std::size_t x1, std::size_t y1, std::uint8_t v) {
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = v;
}

std::size_t count(const std::vector<std::uint8_t>& m) {
  std::size_t n = 0;
  for (auto v : m) n += v != 0;
  return n;
}

TEST(MaskCleanupTest, ComponentsOfSmallMasks) {
  {
    const auto [labels, sizes] = components(std::vector<std::uint8_t>(6, 0), 3, 2);
    EXPECT_EQ(labels, std::vector<std::uint32_t>(6, 0));
    EXPECT_EQ(sizes, std::vector<std::uint32_t>{0});
  }
  // Corner contact joins; labels follow the first pixel in row order.
  const auto [labels, sizes] = components(parse({"#..#", ".#..", "...#"}), 4, 3);
  EXPECT_EQ(labels, (std::vector<std::uint32_t>{1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{0, 2, 1, 1}));
}

// OpenCV's 8-connected labelling gives the same partition and sizes on random masks.
TEST(MaskCleanupTest, ComponentsMatchThePeer) {
  std::mt19937 rng(17);
  for (int round = 0; round < 50; ++round) {
    const std::size_t w = 1 + rng() % 60, h = 1 + rng() % 60;
    std::vector<std::uint8_t> mask(w * h);
    for (auto& v : mask) v = rng() % 100 < 45;
    const auto [labels, sizes] = components(mask, w, h);
    cv::Mat m(int(h), int(w), CV_8U, mask.data()), peer;
    const int n = cv::connectedComponents(m, peer, 8, CV_32S);
    ASSERT_EQ(sizes.size(), std::size_t(n));
    std::map<int, std::uint32_t> to_ours;
    std::vector<std::uint32_t> seen(sizes.size(), 0);
    for (std::size_t i = 0; i < w * h; ++i) {
      const int p = peer.at<int>(int(i / w), int(i % w));
      ASSERT_EQ(p == 0, labels[i] == 0);
      if (p == 0) continue;
      const auto [it, fresh] = to_ours.emplace(p, labels[i]);
      ASSERT_EQ(it->second, labels[i]);
      ++seen[labels[i]];
    }
    EXPECT_EQ(seen, sizes);
  }
}

TEST(MaskCleanupTest, KeepSeeded) {
  const auto mask = parse({"##..#", "#...#", "....#"});
  struct Case {
    std::vector<std::uint8_t> seeds;
    std::vector<std::uint8_t> kept;
  };
  const Case cases[] = {
      {parse({".....", ".....", "....."}), parse({".....", ".....", "....."})},
      {parse({"..#..", ".....", "....."}), parse({".....", ".....", "....."})},  // on a clear pixel
      {parse({".....", "#....", "....."}), parse({"##...", "#....", "....."})},
      {parse({".....", "#....", "....#"}), mask},
      {{0, 1}, parse({"##...", "#....", "....."})},  // a short seed list reads what it holds
  };
  for (const Case& c : cases) EXPECT_EQ(keep_seeded(mask, c.seeds, 5, 3), c.kept);
}

TEST(MaskCleanupTest, SmallIslandsAreDropped) {
  const std::size_t w = 200, h = 100;
  struct Case {
    std::size_t small;  // pixels of the second piece, a 1-pixel-high strip
    bool kept;
  };
  for (const Case& c : {Case{99, false}, Case{100, true}}) {
    std::vector<std::uint8_t> m(w * h, 0);
    fill(m, w, 10, 10, 60, 30, 1);  // 1000 pixels
    fill(m, w, 0, 50, c.small < w ? c.small : w, 51, 1);
    const auto out = clean_mask(m, w, h, 0.1f, 0);
    EXPECT_EQ(count(out), 1000 + (c.kept ? c.small : 0)) << c.small;
  }
  EXPECT_EQ(clean_mask(std::vector<std::uint8_t>(w * h, 0), w, h, 0.1f, 0.002f),
            std::vector<std::uint8_t>(w * h, 0));
}

TEST(MaskCleanupTest, EnclosedHolesUpToTheLimitAreFilled) {
  // A 100 × 100 block with a hole of n pixels and a strip of n pixels below it: 10,000 kept
  // pixels, so the hole limit is ⌊0.002 × 10,000⌋ = 20.
  const std::size_t w = 102, h = 103;
  struct Case {
    std::size_t hole;
    bool filled;
  };
  for (const Case& c : {Case{20, true}, Case{21, false}}) {
    std::vector<std::uint8_t> m(w * h, 0);
    fill(m, w, 1, 1, 101, 101, 1);
    fill(m, w, 1, 101, 1 + c.hole, 102, 1);
    fill(m, w, 10, 50, 10 + c.hole, 51, 0);
    const auto out = clean_mask(m, w, h, 0.1f, 0.002f);
    EXPECT_EQ(out[50 * w + 10] != 0, c.filled) << c.hole;
  }
}

TEST(MaskCleanupTest, HoleConnectivityAndTheBorder) {
  // Two one-pixel holes touching at a corner are two holes of 1 (limit ⌊0.1 × 62⌋ = 6 here);
  // a notch reaching the border is never filled, even of one pixel.
  const auto m = parse({"########", "##.#####", "###.####", "########", "########", "#######.",
                        "########", "########"});
  const auto out = clean_mask(m, 8, 8, 0.1f, 0.1f);
  EXPECT_TRUE(out[1 * 8 + 2]);
  EXPECT_TRUE(out[2 * 8 + 3]);
  EXPECT_FALSE(out[5 * 8 + 7]);
  // With a limit of 1 the diagonal pair still fills: each hole is one pixel on its own.
  EXPECT_TRUE(clean_mask(m, 8, 8, 0.1f, 0.02f)[1 * 8 + 2]);
  // While the same two pixels as set islands are one 8-connected piece of 2.
  const auto islands = parse({"#.......", ".#......", "........", "......##", "......##"});
  EXPECT_EQ(count(clean_mask(islands, 8, 5, 0.5f, 0)), 6u);
  EXPECT_EQ(count(clean_mask(islands, 8, 5, 0.6f, 0)), 4u);
}

TEST(MaskCleanupTest, Antialias) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::size_t w;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      // A vertical edge: the 0 next to it becomes 43, the 255 next to it 213; in the first and
      // last rows, whose outside neighbours copy the pixel itself, 28 and 227.
      {{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255},
       4,
       {0, 28, 227, 255, 0, 43, 213, 255, 0, 28, 227, 255}},
      // An isolated 255 in a 5 × 5 block: 142, its eight neighbours 14.
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       5,
       {0, 0, 0, 0, 0, 0, 14, 14, 14, 0, 0, 14, 142, 14, 0, 0, 14, 14, 14, 0, 0, 0, 0, 0, 0}},
      {std::vector<std::uint8_t>(12, 77), 4, std::vector<std::uint8_t>(12, 77)},
  };
  for (const Case& c : cases) {
    auto v = c.in;
    antialias_u8(v, c.w, v.size() / c.w);
    EXPECT_EQ(v, c.out);
  }
  // Against the block rule computed pixel by pixel, on blocks of uniform runs, hard edges and
  // arbitrary bytes, including grids one pixel wide or high and rows longer than 256 pixels.
  std::mt19937 rng(2);
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 7},   {7, 1},   {2, 2},
                                                       {3, 3}, {300, 4}, {513, 3}, {40, 29}};
  for (const auto& [w, h] : sizes) {
    std::vector<std::uint8_t> in(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        in[y * w + x] = rng() % 5 == 0 ? std::uint8_t(rng()) : (x / 3 + y / 2) % 4 < 2 ? 0 : 255;
    std::vector<std::uint8_t> expected(in);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const int v = in[y * w + x];
        int sum = 0;
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const long yy = long(y) + dy, xx = long(x) + dx;
            const bool inside = yy >= 0 && xx >= 0 && yy < long(h) && xx < long(w);
            const int s = inside ? in[std::size_t(yy) * w + std::size_t(xx)] : v;
            sum += s;
            uniform = uniform && s == v;
          }
        if (uniform) continue;
        const float m = float(sum) / 2295.0f * 0.5f + (v >= 128 ? 0.5f : 0.0f);
        expected[y * w + x] = std::uint8_t(std::min(255.0f, std::round(m * 255.0f)));
      }
    auto out = in;
    antialias_u8(out, w, h);
    EXPECT_EQ(out, expected) << w << " x " << h;
  }
  std::vector<std::uint8_t> big(700 * 500);
  for (auto& b : big) b = rng() % 3 == 0 ? 255 : 0;
  const auto [one, eight] = test_support::on_one_and_eight([&] {
    auto v = big;
    antialias_u8(v, 700, 500);
    return v;
  });
  EXPECT_EQ(one, eight);
}

TEST(MaskCleanupTest, TrimRegion) {
  struct Case {
    MaskRegion in;
    std::optional<MaskRegion> out;
  };
  const Case cases[] = {
      {{{0, 0, 0, 0, 0, 0}, {5, 5, 8, 7}}, std::nullopt},
      {{{1, 2}, {0, 0, 0, 4}}, std::nullopt},  // no width
      {{{1, 2}, {0, 0, 3, 4}}, std::nullopt},  // fewer bytes than one row
      {{{9, 0, 0, 0, 0, 7}, {5, 5, 8, 7}}, MaskRegion{{9, 0, 0, 0, 0, 7}, {5, 5, 8, 7}}},
      {{{0, 0, 0, 0, 0, 3, 0, 4, 0}, {-2, 10, 1, 13}}, MaskRegion{{0, 3, 4, 0}, {-1, 11, 1, 13}}},
      // a trailing partial row is ignored
      {{{0, 5, 0, 9}, {0, 0, 3, 2}}, MaskRegion{{5}, {1, 0, 2, 1}}},
      // bytes beyond the rectangle's rows are ignored too, and the result stays inside it
      {{{1, 2, 3, 4, 5, 6}, {0, 0, 3, 1}}, MaskRegion{{1, 2, 3}, {0, 0, 3, 1}}},
      {{{0, 2, 0, 4, 5, 6}, {7, 7, 10, 8}}, MaskRegion{{2}, {8, 7, 9, 8}}},
      {{{1, 2, 3}, {0, 0, 3, 2}},
       MaskRegion{{1, 2, 3}, {0, 0, 3, 1}}},  // fewer rows than the rectangle
  };
  for (const Case& c : cases) EXPECT_EQ(trim_region(c.in), c.out);
}

// A sampler over a blank surface: finishing without a foreground model never reads pixels.
TEST(MaskCleanupTest, FinishRegionWithoutRefinement) {
  const SurfaceSampler sampler(blank_surface());
  // f = 1 copies the mask, anti-aliases and trims.
  const auto low = parse({"....", ".##.", ".##.", "...."});
  const auto r =
      finish_region(sampler, Rect{10, 20, 14, 24}, 1, low, 4, 4, std::nullopt, gmm::Gmm{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rect, (Rect{9 + 0, 19 + 0, 15, 25}.intersect(Rect{10, 20, 14, 24})));
  std::vector<std::uint8_t> expect(16);
  for (std::size_t i = 0; i < 16; ++i) expect[i] = low[i] * 255;
  antialias_u8(expect, 4, 4);
  EXPECT_EQ(r->data, expect);
  // f = 2 over an all-set mask: the whole rectangle at 255.
  const auto full = finish_region(sampler, Rect{0, 0, 7, 5}, 2, std::vector<std::uint8_t>(12, 1), 4,
                                  3, std::nullopt, gmm::Gmm{});
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (MaskRegion{std::vector<std::uint8_t>(35, 255), Rect{0, 0, 7, 5}}));
  EXPECT_FALSE(finish_region(sampler, Rect{0, 0, 7, 5}, 2, std::vector<std::uint8_t>(12, 0), 4, 3,
                             std::nullopt, gmm::Gmm{}));
  EXPECT_FALSE(finish_region(sampler, Rect{}, 2, {1}, 1, 1, std::nullopt, gmm::Gmm{}));
}

// f = 2 nearest-neighbour upsampling: each low cell covers a 2 × 2 block before anti-aliasing.
TEST(MaskCleanupTest, FinishRegionUpsamplesByNearestCell) {
  const SurfaceSampler sampler(blank_surface());
  const auto low = parse({"...", ".#.", "..."});
  const auto r = finish_region(sampler, Rect{0, 0, 6, 6}, 2, low, 3, 3, std::nullopt, gmm::Gmm{});
  ASSERT_TRUE(r);
  std::vector<std::uint8_t> expect(36, 0);
  fill(expect, 6, 2, 2, 4, 4, 255);
  antialias_u8(expect, 6, 6);
  EXPECT_EQ(r->rect, (Rect{1, 1, 5, 5}));
  std::vector<std::uint8_t> inner;
  for (std::size_t y = 1; y < 5; ++y)
    for (std::size_t x = 1; x < 5; ++x) inner.push_back(expect[y * 6 + x]);
  EXPECT_EQ(r->data, inner);
}

}  // namespace
}  // namespace segment_finish_test
}  // namespace corvanthel_algo::segment
