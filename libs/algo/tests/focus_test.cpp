/*
 * Checks `focus_area` and the `sharpness` map from four sides: how tall its first read is, when it
 * declines to read, the map's numbers, and the region it selects. Stub samplers record what is
 * read, so the first two tests judge the access pattern rather than the picture. The map is
 * compared with a slow reference written out in the test, and the last test runs the whole
 * selection on a picture whose answer is known.
 */
#include "corvanthel_algo/segment/focus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "corvanthel_algo/selection.hpp"
#include "region_iou.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment::focus {
namespace focus_test {
namespace {

using corvanthel_algo::test_support::CountingSampler;
using corvanthel_algo::test_support::hash01;
using corvanthel_algo::test_support::surface_of;

// A sampler over a surface without tiles that remembers the height of the first rectangle read.
class BandSampler final : public Sampler {
 public:
  [[nodiscard]] std::vector<std::array<float, 4>> rgba(const Rect& rect) const override {
    return std::vector<std::array<float, 4>>(rect.area(), {0.3f, 0.3f, 0.3f, 1});
  }
  [[nodiscard]] RgbImage rgb(const Rect& rect) const override {
    {
      // The lock makes the check and the store one step, so calls from several threads cannot both
      // record a height.
      std::lock_guard lock(mutex_);
      if (first_height_ == 0) first_height_ = rect.height();
    }
    return flatten(rgba(rect), std::size_t(rect.width()), std::size_t(rect.height()));
  }
  // Reads without the lock, so call it only once `focus_area` has returned.
  std::int64_t first_height() const { return first_height_; }

 private:
  mutable std::mutex mutex_;
  mutable std::int64_t first_height_ = 0;
};

TEST(FocusAreaTest, WorkingFactor) {
  // Bands of ⌈64/f⌉ working rows: 64 source rows at f = 2, 66 at f = 3; one read at f = 1.
  struct Case {
    Rect region;
    std::int64_t first_read_height;
  };
  // One column more moves the factor from 2 to 3: ⌈64/2⌉ = 32 working rows span 64 source rows,
  // ⌈64/3⌉ = 22 span 66.
  const Case cases[] = {
      {{0, 0, 2000, 2000}, 64}, {{0, 0, 2001, 2000}, 66}, {{0, 0, 1000, 1000}, 1000}};
  for (const Case& c : cases) {
    // A fresh sampler for each case, as only the first height is kept.
    BandSampler sampler;
    EXPECT_FALSE(focus_area(sampler, c.region, 0.5f, 0));  // flat: nothing sharp
    EXPECT_EQ(sampler.first_height(), c.first_read_height) << c.region.x1;
  }
}

TEST(FocusAreaTest, SmallRegions) {
  const auto surface = surface_of(50, 50, [](int x, int y) { return Rgb{hash01(x, y), 0, 0}; });
  const SurfaceSampler inner(surface);
  struct Case {
    Rect region;
    bool reads;
  };
  // A side of 3 or a rectangle without area must return nothing before any read; 4 × 4 must read,
  // whatever it returns.
  for (const Case& c : {Case{{0, 0, 3, 50}, false}, Case{{0, 0, 50, 3}, false},
                        Case{{10, 10, 0, 0}, false}, Case{{0, 0, 4, 4}, true}}) {
    CountingSampler sampler(inner);
    const auto r = focus_area(sampler, c.region, 1, 0);
    EXPECT_EQ(sampler.read > 0, c.reads);
    if (!c.reads) {
      EXPECT_FALSE(r);
    }
  }
}

TEST(FocusAreaTest, SharpnessAgainstADirectComputation) {
  const std::size_t w = 70, h = 50;
  RgbImage img{std::vector<Rgb>(w * h), w, h};
  for (std::size_t i = 0; i < w * h; ++i) {
    const int x = int(i % w), y = int(i / w);
    // Noise beside a gentle wave gives both high and low sharpness, so the cap at 1 and the floor
    // at 0 are both exercised.
    const float v = x < 35 ? hash01(x, y) : 0.5f + 0.1f * std::sin(float(x + y) / 5.0f);
    img.pixels[i] = {v, v * 0.5f, 1 - v};
  }
  // −2 and 7 must act as 0 and 1.
  for (const float noise : {0.0f, 0.3f, 1.0f, -2.0f, 7.0f}) {
    const std::vector<float> s = sharpness(img, noise);
    ASSERT_EQ(s.size(), w * h);
    // Direct: gray, modified Laplacian, 7 × 7 clipped mean (radius 3), 99th percentile by sort.
    auto gray = [&](long x, long y) {
      x = std::clamp<long>(x, 0, long(w) - 1);
      y = std::clamp<long>(y, 0, long(h) - 1);
      const Rgb& p = img.pixels[std::size_t(y) * w + std::size_t(x)];
      return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    std::vector<double> lap(w * h), mean(w * h);
    for (long y = 0; y < long(h); ++y)
      for (long x = 0; x < long(w); ++x)
        lap[std::size_t(y) * w + std::size_t(x)] =
            std::abs(2 * gray(x, y) - gray(x - 1, y) - gray(x + 1, y)) +
            std::abs(2 * gray(x, y) - gray(x, y - 1) - gray(x, y + 1));
    for (long y = 0; y < long(h); ++y)
      for (long x = 0; x < long(w); ++x) {
        double sum = 0;
        int count = 0;
        // The divisor is the count of pixels inside the image: 16 at a corner, 49 in the interior.
        for (long yy = std::max(0L, y - 3); yy <= std::min(long(h) - 1, y + 3); ++yy)
          for (long xx = std::max(0L, x - 3); xx <= std::min(long(w) - 1, x + 3); ++xx, ++count)
            sum += lap[std::size_t(yy) * w + std::size_t(xx)];
        mean[std::size_t(y) * w + std::size_t(x)] = sum / count;
      }
    std::vector<double> sorted = mean;
    std::sort(sorted.begin(), sorted.end());
    // For 3,500 pixels this is index 3465, with 34 values sorted after it.
    const double p = sorted[std::size_t(double(w * h) * 0.99)];
    // Noise 0.3 gives nz = 0.15, so a mean of half p becomes (0.5 − 0.15) / 0.85 ≈ 0.41. The
    // divisor stays at 0.5 or more.
    const double nz = std::clamp(double(noise), 0.0, 1.0) * 0.5;
    for (std::size_t i = 0; i < w * h; ++i) {
      const double want = std::max(std::min(mean[i] / p, 1.0) - nz, 0.0) / (1 - nz);
      ASSERT_NEAR(s[i], want, 1e-4) << noise << " at " << i;
    }
  }
}

TEST(FocusAreaTest, SelectsTheSharpHalf) {
  // Fine noise texture; the right half blurred by a 9 × 9 box, so only the left half is sharp.
  const int w = 400, h = 300;
  auto texture = [](int x, int y) { return hash01(x, y); };
  const auto surface = surface_of(w, h, [&](int x, int y) {
    float v = 0;
    if (x < w / 2) {
      v = texture(x, y);
    } else {
      // The box samples the texture function, not the stored surface, so row 0 can use rows −4 to
      // 4 without clamping.
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) v += texture(x + dx, y + dy);
      v /= 81;
    }
    return Rgb{0.2f + 0.6f * v, 0.3f + 0.4f * v, 0.5f};
  });
  const SurfaceSampler sampler(surface);
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight([&] {
    return focus_area(sampler, Rect{0, 0, w, h}, 0.5f, 0.1f);
  });
  ASSERT_TRUE(one);
  EXPECT_EQ(one, eight);
  // The blur and the sharpness window both mix pixels across x = 200, so the border cannot be
  // exact; a straight edge at 220 would still pass, as 200 / 220 ≈ 0.91.
  EXPECT_GE(corvanthel_algo::test_support::region_iou(*one, w, h,
                                                      [](double x, double) { return x < 200; }),
            0.9);
}

}  // namespace
}  // namespace focus_test
}  // namespace corvanthel_algo::segment::focus
