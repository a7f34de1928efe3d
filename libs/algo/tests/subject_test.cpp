/*
 * Follows subject selection from its parts to the whole: the threshold split, the saliency map,
 * then the selected region. The pictures are painted by formula, and the same Disc that paints an
 * object later decides which pixels count as inside it, so no stored reference images are needed.
 * Areas with nothing to find must give an empty result, and some of them must be turned down
 * before a single pixel is read.
 */
#include "corvanthel_algo/segment/subject.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/segment/slic.hpp"
#include "corvanthel_algo/selection.hpp"
#include "region_iou.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment::subject {
namespace subject_test {
namespace {

using corvanthel_algo::test_support::CountingSampler;
using corvanthel_algo::test_support::surface_of;

TEST(SubjectTest, Otsu) {
  struct Case {
    std::vector<float> values;
    float threshold;
  };
  const Case cases[] = {
      {{}, 0.5f / 255},                                // empty
      {{0.4f, 0.4f, 0.4f}, 0.5f / 255},                // one bin: no split point
      {{1.0f, 7.0f, 0.999f}, 0.5f / 255},              // clamped into the last bin
      {{0.2f, 0.2f, 0.8f, 0.8f}, 51.5f / 255},         // first of the equally good splits
      {{0.0f, 0.1f, 0.1f, 0.9f}, 26.5f / 255},         // 0.1 → bin 26 (25.5 rounds up)
      {{0.0f, 1.0f, 1.0f, 1.0f, 0.5f}, 128.5f / 255},  // 0.5 → bin 128 (127.5 rounds up)
  };
  for (const Case& c : cases) EXPECT_EQ(otsu(c.values), c.threshold) << c.values.size();
}

// Takes a plain function pointer, so only lambdas without captures fit; a picture that depends on
// a local disc has to be painted in its own loop.
RgbImage image_of(std::size_t w, std::size_t h, Rgb (*paint)(std::size_t, std::size_t)) {
  RgbImage img{std::vector<Rgb>(w * h), w, h};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) img.pixels[y * w + x] = paint(x, y);
  return img;
}

TEST(SaliencyTest, DegenerateImages) {
  EXPECT_TRUE(saliency(RgbImage{}).empty());
  EXPECT_TRUE(saliency(RgbImage{{}, 0, 7}).empty());
  // Uniform: no contrast anywhere, all 0.
  const auto flat = saliency(image_of(30, 20, [](std::size_t, std::size_t) {
    return Rgb{0.3f, 0.6f, 0.2f};
  }));
  // Highest and lowest contrast are equal here, so plain normalisation would be 0 ÷ 0; the map has
  // to come out as 0, not NaN.
  EXPECT_EQ(flat, std::vector<float>(600, 0.0f));
}

TEST(SaliencyTest, OneSuperpixelLeavesOnlyTheFrequencyTerm) {
  // 1 × 70 asks for 16 superpixels: S = √(70/16) ≈ 2.09, so S/2 ≥ the width, no seed, and the
  // whole picture is one superpixel. The map is then the normalised distance of the twice-blurred
  // Lab colour from the mean Lab colour.
  const std::size_t w = 1, h = 70;
  const RgbImage img = image_of(w, h, [](std::size_t, std::size_t y) {
    return Rgb{y < 20 ? 0.9f : 0.2f, 0.4f, 0.3f};
  });
  const std::vector<float> map = saliency(img);
  ASSERT_EQ(map.size(), h);
  std::vector<slic::Lab> lab(h);
  for (std::size_t y = 0; y < h; ++y) lab[y] = slic::rgb_to_lab(img.pixels[y]);
  // The expected map below leaves out any contrast between superpixels, so it holds only while
  // there is exactly one.
  ASSERT_EQ(slic::slic_lab(lab, w, h, 16, 8, 10).count, 1u);
  // Independent frequency term in double precision.
  std::array<double, 3> mean{0, 0, 0};
  // The mean comes from the unblurred colours; only the per-pixel side of the distance is blurred.
  for (const auto& p : lab)
    for (std::size_t c = 0; c < 3; ++c) mean[c] += p[c] / double(h);
  std::vector<std::array<double, 3>> b(h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t c = 0; c < 3; ++c) b[y][c] = lab[y][c];
  for (int pass = 0; pass < 2; ++pass) {  // rows are single pixels: only the vertical blur acts
    // Each pass reads a copy, or row y would mix in row y − 1 already blurred. Edge rows repeat
    // themselves: row 0 becomes (3 × row 0 + row 1) ÷ 4.
    auto prev = b;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t c = 0; c < 3; ++c)
        b[y][c] =
            (prev[y == 0 ? 0 : y - 1][c] + 2 * prev[y][c] + prev[y + 1 == h ? y : y + 1][c]) / 4;
  }
  std::vector<double> ft(h);
  for (std::size_t y = 0; y < h; ++y)
    ft[y] = std::hypot(b[y][0] - mean[0], b[y][1] - mean[1], b[y][2] - mean[2]);
  // The lowest value is not in the flat dark part. The mean lies 20/70 ≈ 0.286 of the way from
  // dark to bright, and row 20 after two blurs lies at 5/16 ≈ 0.313, closer to it than the dark
  // rows at 0.
  const double lo = *std::min_element(ft.begin(), ft.end());
  const double hi = *std::max_element(ft.begin(), ft.end());
  for (std::size_t y = 0; y < h; ++y) EXPECT_NEAR(map[y], (ft[y] - lo) / (hi - lo), 1e-4) << y;
}

// A flat orange disc on a textured blue-green ground.
struct Disc {
  double cx, cy, r;
  bool operator()(double x, double y) const { return std::hypot(x - cx, y - cy) <= r; }
};

Rgb ground(int x, int y) {
  // t runs from 0 to 10/40 in a pattern that repeats every 11 pixels, so red spans 0.15 to 0.4 and
  // blue 0.5 to 0.625: texture, but far from the disc's orange.
  const float t = float((x * 7 + y * 13) % 11) / 40.0f;
  return {0.15f + t, 0.45f, 0.5f + t / 2};
}

TEST(SaliencyTest, TheSubjectStandsOut) {
  const Disc disc{60, 45, 18};
  RgbImage img{std::vector<Rgb>(120 * 90), 120, 90};
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      img.pixels[std::size_t(y * 120 + x)] =
          disc(x + 0.5, y + 0.5) ? Rgb{0.9f, 0.5f, 0.1f} : ground(x, y);
  const auto map = saliency(img);
  ASSERT_EQ(map.size(), img.pixels.size());
  double in = 0, out = 0, n_in = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const float v = map[std::size_t(y * 120 + x)];
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 1.0f);
      (disc(x + 0.5, y + 0.5) ? in : out) += v;
      // Counts the disc's pixels, about π × 18² ≈ 1018 of 10800; the rest divide the sum outside.
      n_in += disc(x + 0.5, y + 0.5);
    }
  EXPECT_GT(in / n_in, 0.7);
  EXPECT_LT(out / (120 * 90 - n_in), 0.2);
  EXPECT_EQ(*std::max_element(map.begin(), map.end()), 1.0f);
  EXPECT_EQ(*std::min_element(map.begin(), map.end()), 0.0f);
}

TEST(SelectSubjectTest, SelectsASalientObject) {
  struct Case {
    Disc disc;
    Rgb colour;
  };
  const Case cases[] = {
      {{200, 150, 70}, {0.9f, 0.5f, 0.1f}},
      {{150, 170, 90}, {0.95f, 0.9f, 0.85f}},
      {{260, 120, 55}, {0.6f, 0.1f, 0.4f}},
  };
  for (const Case& c : cases) {
    const auto surface = surface_of(
        400, 300, [&](int x, int y) { return c.disc(x + 0.5, y + 0.5) ? c.colour : ground(x, y); });
    const SurfaceSampler sampler(surface);
    // The selection must not depend on how the work is split, so the results of one and eight
    // threads have to be equal.
    const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
      return select_subject(sampler, Rect{0, 0, 400, 300});
    });
    ASSERT_TRUE(one);
    EXPECT_EQ(one, eight);
    // 0.9 leaves little room: around a disc of radius 70, a selection too wide by 4 pixels all
    // round scores (70 ÷ 74)² ≈ 0.895 and fails.
    EXPECT_GE(corvanthel_algo::test_support::region_iou(*one, 400, 300, c.disc), 0.9);
  }
}

TEST(SelectSubjectTest, NothingToSelect) {
  const auto flat = surface_of(200, 100, [](int, int) { return Rgb{0.4f, 0.5f, 0.6f}; });
  const SurfaceSampler sampler(flat);
  EXPECT_FALSE(select_subject(sampler, Rect{0, 0, 200, 100}));  // uniform
  struct Case {
    Rect area;
    bool reads;
  };
  // A side below 4 pixels is refused unread, also when the area is empty or ends at the largest
  // int32. At 4 × 4 the pixels are read, but the flat surface still yields nothing.
  const Case cases[] = {
      {{0, 0, 3, 100}, false}, {{0, 0, 100, 3}, false},
      {{5, 5, 5, 50}, false},  {{INT32_MAX - 3, 0, INT32_MAX, 50}, false},
      {{0, 0, 4, 4}, true},
  };
  for (const Case& c : cases) {
    CountingSampler counting(sampler);
    EXPECT_FALSE(select_subject(counting, c.area));
    EXPECT_EQ(counting.read > 0, c.reads) << c.area.x0 << " " << c.area.x1;
  }
}

}  // namespace
}  // namespace subject_test
}  // namespace corvanthel_algo::segment::subject
