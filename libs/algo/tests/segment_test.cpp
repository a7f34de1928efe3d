/*
 * Checks how samplers turn RGBA pixels into opaque RGB images and how large inputs are thinned to
 * a working size. An in-memory sampler supplies known values, so flattening over mid grey and
 * reduction by a factor can be compared value for value, while a surface-backed sampler is
 * compared with pixels written beforehand. The remaining tests pin the whole-number steps chosen
 * for sample lists and for rectangles under a pixel limit.
 */
#include "corvanthel_algo/segment/mod.hpp"

#include <gtest/gtest.h>

#include <random>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::segment {
namespace segment_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;

// A sampler over a fixed list of RGBA pixels of a rectangle at the origin, for exact values.
class ListSampler final : public Sampler {
 public:
  // The width is the row stride into the list. Reads are not range-checked, so a non-empty
  // rectangle must lie within the stored pixels.
  ListSampler(std::vector<std::array<float, 4>> px, std::size_t w) : px_(std::move(px)), w_(w) {}
  std::vector<std::array<float, 4>> rgba(const Rect& r) const override {
    std::vector<std::array<float, 4>> out;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        out.push_back(px_[std::size_t(y) * w_ + std::size_t(x)]);
    return out;
  }
  RgbImage rgb(const Rect& r) const override {
    // Reversed edges are clamped to 0 before the cast, since a negative difference would wrap to a
    // huge size.
    return flatten(rgba(r), std::size_t(std::max(r.x1 - r.x0, 0)),
                   std::size_t(std::max(r.y1 - r.y0, 0)));
  }

 private:
  std::vector<std::array<float, 4>> px_;
  std::size_t w_;
};

TEST(SamplerTest, FlatteningOverGrey) {
  const ListSampler s({{1, 0, 0, 0}, {1, 0, 0, 0.25f}, {2, -1, 0.5f, 3}, {0.2f, 0.4f, 0.6f, 1}}, 4);
  const RgbImage img = s.rgb(Rect{0, 0, 4, 1});
  EXPECT_EQ(img.width, 4u);
  EXPECT_EQ(img.height, 1u);
  EXPECT_EQ(img.pixels[0], (Rgb{0.5f, 0.5f, 0.5f}));
  // Alpha 0.25 over grey 0.5: red 1 · 0.25 + 0.5 · 0.75 = 0.625, the others 0 + 0.375.
  EXPECT_EQ(img.pixels[1], (Rgb{0.625f, 0.375f, 0.375f}));
  // Colour and alpha outside 0..1 are clamped: alpha 3 acts as 1, red 2 as 1 and green −1 as 0.
  EXPECT_EQ(img.pixels[2], (Rgb{1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(img.pixels[3], (Rgb{0.2f, 0.4f, 0.6f}));
  const RgbImage empty = s.rgb(Rect{3, 0, 3, 10});
  EXPECT_EQ(empty.width, 0u);
  // An empty rectangle keeps its other dimension: no columns, still 10 rows.
  EXPECT_EQ(empty.height, 10u);
  EXPECT_TRUE(empty.pixels.empty());
  EXPECT_TRUE(s.rgba(Rect{3, 0, 3, 10}).empty());
}

TEST(SamplerTest, SurfaceSamplerReadsTheSurface) {
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  surface.write_region(Rect{300, 2, 301, 3}, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
  const SurfaceSampler s(surface);
  const auto px = s.rgba(Rect{299, 2, 301, 3});
  ASSERT_EQ(px.size(), 2u);
  EXPECT_EQ(px[0], (std::array<float, 4>{0, 0, 0, 0}));  // no tile: the default pixel
  EXPECT_EQ(px[1], (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(s.rgb(Rect{299, 2, 301, 3}).pixels, (std::vector<Rgb>{{0.5f, 0.5f, 0.5f}, {1, 0, 0}}));
}

TEST(SamplerTest, ScaledReadsLineUpOnOneGrid) {
  std::mt19937 rng(3);
  const std::size_t w = 23, h = 1000;
  std::vector<std::array<float, 4>> px(w * h);
  for (auto& p : px)
    p = {float(rng() % 256) / 255, float(rng() % 256) / 255, float(rng() % 256) / 255, 1.0f};
  const ListSampler s(px, w);
  const Rect all{0, 0, int(w), int(h)};
  EXPECT_EQ(s.rgb_scaled(all, 1), s.rgb(all));
  EXPECT_EQ(s.rgb_scaled(all, 0), s.rgb(all));
  // Factor 3: bands of 22 output rows; 334 rows in all, equal to reducing the whole at once.
  const RgbImage third = s.rgb_scaled(all, 3);
  // Sizes round up: ⌈23 / 3⌉ = 8 and ⌈1000 / 3⌉ = 334, so the last row and column average fewer
  // source pixels.
  EXPECT_EQ(third.width, 8u);
  EXPECT_EQ(third.height, 334u);
  EXPECT_EQ(third, RgbImage::downsample(s.rgb(all), 3));
  // A 5 × 3 rectangle with factor 2: 3 × 2, its last pixel one source pixel.
  const Rect small{1, 1, 6, 4};
  const RgbImage half = s.rgb_scaled(small, 2);
  EXPECT_EQ(half.width, 3u);
  EXPECT_EQ(half.height, 2u);
  EXPECT_EQ(half.pixels[1 * 3 + 2], s.rgb(Rect{5, 3, 6, 4}).pixels[0]);
}

TEST(SubsampleTest, EvenSpacing) {
  const struct {
    // The step is ⌈n / max⌉ and the count ⌈n / step⌉: 45 over 20 gives step 3 and 15 values; 20001
    // over 20000 gives step 2 and 10001.
    std::size_t n, max, count;
  } cases[] = {{0, 5, 0}, {45, 20, 15}, {20000, 20000, 20000}, {20001, 20000, 10001}, {7, 1, 1}};
  for (const auto& c : cases) {
    std::vector<Rgb> in(c.n);
    for (std::size_t i = 0; i < c.n; ++i) in[i] = {float(i), 0, 0};
    const auto out = subsample(in, c.max);
    ASSERT_EQ(out.size(), c.count) << c.n;
    // A single result has no second value to read the step from.
    if (c.count > 1) {
      const float step = out[1][0] - out[0][0];
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i][0], float(i) * step);
    }
  }
}

TEST(SubsampleTest, WorkingFactor) {
  EXPECT_EQ(working_factor(Rect{0, 0, 400, 400}, 160000), 1u);
  EXPECT_EQ(working_factor(Rect{0, 0, 401, 400}, 160000), 2u);
  // Factor 15 gives 400 × 267 = 106,800 pixels, within the limit; 14 would give 429 × 286 =
  // 122,694.
  EXPECT_EQ(working_factor(Rect{0, 0, 6000, 4000}, 110000), 15u);
  // A limit of 0 still ends at a finite factor, the one that leaves a single pixel.
  EXPECT_EQ(working_factor(Rect{0, 0, 10, 10}, 0), 10u);
}

}  // namespace
}  // namespace segment_test
}  // namespace corvanthel_algo::segment
