/*
 * Checks decontaminate, masked_copy and region_surface on small synthetic pictures whose right
 * answers can be worked out by hand or by brute force. A picture and a MaskRegion of coverage
 * bytes go in, and the resulting Surface is examined by single pixels, by interleaved bytes or by
 * which tiles it holds. Coverage is row-major within the region's rectangle, so the byte count has
 * to equal the rectangle's area. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::matting {
namespace matting_decontaminate_test {
namespace {

using corvanthel_algo::test_support::hash01;
using corvanthel_algo::test_support::surface_of;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;
using segment::Rgb;
using selection::MaskRegion;

std::vector<float> pixel(const Surface& s, int x, int y) {
  std::vector<float> v(s.format().samples_per_pixel());
  s.read_pixel(x, y, v);
  return v;
}

// Whether every tile of `b` is the very tile of `a` at the same place.
bool shares_all_tiles(const Surface& a, const Surface& b) {
  if (a.tiles().size() != b.tiles().size()) return false;
  // Equal tile counts plus every key of `a` being found in `b` means the key sets match, so one
  // direction is enough. The comparison is of the tile handles, so a tile with equal pixels in a
  // new allocation counts as not shared.
  for (const auto& [coord, tile] : a.tiles()) {
    const auto it = b.tiles().find(coord);
    if (it == b.tiles().end() || it->second != tile) return false;
  }
  return true;
}

// Red on the left (coverage 255) and blue on the right (coverage 128), 300 × 40, no alpha.
struct RedBlue {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, false}};
  MaskRegion region{std::vector<std::uint8_t>(300 * 40), Rect{0, 0, 300, 40}};
  RedBlue() {
    std::vector<float> px;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) {
        px.insert(px.end(), x < 100 ? std::initializer_list<float>{1, 0, 0}
                                    : std::initializer_list<float>{0, 0, 1});
        // 128/255 ≈ 0.5 is too low to be trusted but low enough for full strength at amount 100,
        // so a blue pixel that finds red becomes pure red and the probes can compare exactly.
        region.data[std::size_t(y * 300 + x)] = x < 100 ? 255 : 128;
      }
    surface.write_region(Rect{0, 0, 300, 40}, px);
  }
};

TEST(DecontaminateTest, EdgeColoursComeFromNearbyTrustedPixels) {
  const RedBlue scene;
  const Surface out = decontaminate(scene.surface, scene.region, 3, 100);
  struct Probe {
    int x;
    std::vector<float> rgb;
  };
  // With radius 3 the windows reach 3 and then 12 pixels. The last red column is 99: 102 − 3 = 99
  // and 111 − 12 = 99 still touch it, while 112 − 12 = 100 does not.
  const Probe probes[] = {
      {50, {1, 0, 0}},   // trusted: unchanged
      {102, {1, 0, 0}},  // red (x ≤ 99) within the 7 × 7 window
      {111, {1, 0, 0}},  // red only within the 25 × 25 window
      {112, {0, 0, 1}},  // no red within 12 pixels: kept
      {250, {0, 0, 1}},
  };
  for (const Probe& p : probes) EXPECT_EQ(pixel(out, p.x, 20), p.rgb) << p.x;
  // Radius 1 acts as 3; amount 0 changes nothing and keeps every tile shared.
  EXPECT_EQ(decontaminate(scene.surface, scene.region, 1, 100), out);
  const Surface none = decontaminate(scene.surface, scene.region, 3, 0);
  EXPECT_EQ(none, scene.surface);
  // A radius of 3.2 reaches 4 and 16 pixels.
  const Surface wider = decontaminate(scene.surface, scene.region, 3.2f, 100);
  // 115 − 16 = 99 is the last red column, and 116 − 16 = 100 is already blue.
  EXPECT_EQ(pixel(wider, 115, 20), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(pixel(wider, 116, 20), (std::vector<float>{0, 0, 1}));
}

TEST(DecontaminateTest, HardRegionsShareEveryTile) {
  const auto surface = surface_of(600, 300, [](int x, int y) {
    return Rgb{hash01(x, y), 0.5f, 0.2f};
  });
  MaskRegion hard{std::vector<std::uint8_t>(400 * 200), Rect{100, 50, 500, 250}};
  // `i % 400` is the column inside the region, so document columns 100 to 249 get 255 and the rest
  // 0. With no coverage in between, there is no edge pixel to recolour, even right beside the
  // boundary.
  for (std::size_t i = 0; i < hard.data.size(); ++i) hard.data[i] = (i % 400) < 150 ? 255 : 0;
  const Surface out = decontaminate(surface, hard, 5, 100);
  EXPECT_TRUE(shares_all_tiles(surface, out));
}

TEST(DecontaminateTest, AgreesWithTrustedMeansComputedDirectly) {
  // A noisy picture with a soft, wavy region edge; the oracle averages the trusted colours in the
  // window by brute force (all trust weights are 1, so the window counts cancel).
  const int w = 300, h = 120;
  const auto surface = surface_of(w, h, [](int x, int y) {
    return Rgb{hash01(x, y), hash01(y, x), float((x + y) % 17) / 16.0f};
  });
  MaskRegion region{std::vector<std::uint8_t>(std::size_t(w * h)), Rect{0, 0, w, h}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The edge swings between x = 130 and 170, and the ramp is 12 pixels wide, so the soft
      // pixels stay inside the columns 100 to 199 compared below.
      const double edge = 150 + 20 * std::sin(y / 9.0);
      const double a = std::clamp((edge - x) / 12.0 + 0.5, 0.0, 1.0);
      region.data[std::size_t(y * w + x)] = std::uint8_t(std::lround(a * 255));
    }
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
      [&] { return decontaminate(surface, region, 3.5f, 70); });
  EXPECT_EQ(one, eight);
  // The fractional radius 3.5 rounds up to 4, which makes the fallback window 16.
  const int radius = 4;
  // Averages the untouched source colours, never the output. With no trusted pixel in the window,
  // `mean` is left as 0/0 and the result is false, so the caller has to fill it again.
  auto trusted_mean = [&](int x, int y, int r, std::array<double, 3>& mean) {
    std::array<double, 3> sum{0, 0, 0};
    int count = 0;
    for (int yy = std::max(y - r, 0); yy <= std::min(y + r, h - 1); ++yy)
      for (int xx = std::max(x - r, 0); xx <= std::min(x + r, w - 1); ++xx) {
        // The smallest trusted byte is 250 (250/255 ≈ 0.980); 249 gives about 0.976 and is
        // skipped.
        if (region.data[std::size_t(yy * w + xx)] / 255.0f < 0.98f) continue;
        const auto p = pixel(surface, xx, yy);
        for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += p[std::size_t(c)];
        ++count;
      }
    for (int c = 0; c < 3; ++c) mean[std::size_t(c)] = sum[std::size_t(c)] / count;
    return count > 0;
  };
  double worst = 0;
  int moved = 0;
  for (int y = 0; y < h; y += 3)
    for (int x = 100; x < 200; ++x) {
      const float a = region.data[std::size_t(y * w + x)] / 255.0f;
      const auto src = pixel(surface, x, y);
      std::array<double, 3> e{src[0], src[1], src[2]};
      // The wide window is tried only when the narrow one is empty. The ramp is narrower than 16
      // pixels, so it finds a trusted pixel on the same row; a ramp wider than that would break
      // the oracle.
      if (a > 0.02f && a < 0.98f && !trusted_mean(x, y, radius, e))
        trusted_mean(x, y, 4 * radius, e);
      // Strength is full up to coverage 0.75 and then falls: at 0.9 it is 0.1 × 4 × 0.7 = 0.28.
      // The factor 0.7 is the amount of 70.
      const double s = a > 0.02f && a < 0.98f ? std::clamp((1.0 - a) * 4, 0.0, 1.0) * 0.7 : 0.0;
      const auto got = pixel(one, x, y);
      for (std::size_t c = 0; c < 3; ++c) {
        const double want = src[c] + s * (e[c] - src[c]);
        worst = std::max(worst, std::abs(got[c] - want));
      }
      moved += s > 0;
    }
  // Keeps the comparison from passing on unchanged pixels alone: 40 sampled rows with about 11.5
  // soft pixels each give roughly 460.
  EXPECT_GT(moved, 400);
  EXPECT_LE(worst, 0.5 / 255 + 1e-4);  // the stored 8-bit sample of the exact value
}

TEST(MaskedCopyTest, RegionBecomesTransparency) {
  // Without alpha: colour kept, alpha 128/255. With alpha 0.5: alpha 0.5 × 128/255.
  for (const bool with_alpha : {false, true}) {
    Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, with_alpha});
    std::vector<float> px;
    for (int i = 0; i < 300 * 20; ++i) {
      px.insert(px.end(), {0.2f, 0.4f, 0.6f});
      if (with_alpha) px.push_back(0.5f);
    }
    src.write_region(Rect{0, 0, 300, 20}, px);
    const MaskRegion half{std::vector<std::uint8_t>(300 * 20, 128), Rect{0, 0, 300, 20}};
    const Surface out = masked_copy(src, half);
    // The result has an alpha channel whether or not the source had one.
    EXPECT_EQ(out.format(), (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    const float alpha = (with_alpha ? 0.5f : 1.0f) * 128.0f / 255.0f;
    const auto p = pixel(out, 150, 10);
    EXPECT_NEAR(p[0], 0.2f, 0.5 / 255);
    EXPECT_NEAR(p[2], 0.6f, 0.5 / 255);
    EXPECT_NEAR(p[3], alpha, 0.5 / 255) << with_alpha;
    // Column 350 lies outside the 300-pixel-wide region, so colour and alpha both read as 0.
    EXPECT_EQ(pixel(out, 350, 10), (std::vector<float>{0, 0, 0, 0}));
  }
  const auto src = surface_of(40, 40, [](int, int) { return Rgb{1, 1, 1}; });
  // The 400 value-initialised bytes are all 0, and the white pixels beyond the 20 × 20 rectangle
  // count as unselected too, so no tile remains.
  EXPECT_TRUE(masked_copy(src, MaskRegion{std::vector<std::uint8_t>(400), Rect{0, 0, 20, 20}})
                  .tiles()
                  .empty());
}

TEST(RegionSurfaceTest, ReadsBackTheBytes) {
  // The rectangle starts at x = −20, so negative coordinates have to survive the round trip.
  MaskRegion region{std::vector<std::uint8_t>(300 * 10), Rect{-20, 5, 280, 15}};
  // Multiplying by 7 modulo 256 runs through all byte values, and as 300 is no multiple of 256,
  // neighbouring rows differ and a shifted row would show.
  for (std::size_t i = 0; i < region.data.size(); ++i) region.data[i] = std::uint8_t(i * 7);
  const Surface s = region_surface(region);
  EXPECT_EQ(s.format(), (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  EXPECT_EQ(s.to_interleaved(region.rect), region.data);
  // Rows 20 to 29 lie below the region, which ends at y = 15, and read as 0.
  EXPECT_EQ(s.to_interleaved(Rect{0, 20, 10, 30}), std::vector<std::uint8_t>(100, 0));
  // Zero tiles are not kept.
  EXPECT_TRUE(region_surface(MaskRegion{std::vector<std::uint8_t>(100), Rect{0, 0, 10, 10}})
                  .tiles()
                  .empty());
}

}  // namespace
}  // namespace matting_decontaminate_test
}  // namespace corvanthel_algo::matting
