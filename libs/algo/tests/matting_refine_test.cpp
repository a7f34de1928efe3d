#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/selection.hpp"
#include "test_surfaces.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::matting {
namespace matting_refine_test {
namespace {

using corvanthel_algo::test_support::CountingSampler;
using corvanthel_algo::test_support::surface_of;
using segment::Rgb;
using selection::MaskRegion;

// Byte of a region at a document pixel (0 outside its rectangle).
std::uint8_t at(const std::optional<MaskRegion>& r, int x, int y) {
  if (!r || !r->rect.contains(x, y)) return 0;
  return r->data[std::size_t((y - r->rect.y0) * (r->rect.x1 - r->rect.x0) + (x - r->rect.x0))];
}

// A 40 × 40 square selected at (20, 20) in an 80 × 80 document that shows the same square in
// white on black, so the guided band reproduces the mask.
MaskRegion square() { return {std::vector<std::uint8_t>(1600, 255), Rect{20, 20, 60, 60}}; }

const corvanthel_raster::Surface& grey() {
  static const auto s = surface_of(80, 80, [](int x, int y) {
    const bool in = x >= 20 && x < 60 && y >= 20 && y < 60;
    return in ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
  });
  return s;
}

TEST(RefineEdgeTest, SettingsOnASquare) {
  const segment::SurfaceSampler sampler(grey());
  const MaskRegion sq = square();
  const Rect doc{0, 0, 80, 80};
  struct Probe {
    int x, y;
    int byte;
  };
  struct Case {
    const char* name;
    RefineParams params;
    Rect rect;  // the trimmed result
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"nothing", {}, {20, 20, 60, 60}, {{20, 20, 255}, {59, 59, 255}, {19, 40, 0}}},
      {"feather 0.1", {.feather = 0.1f}, {20, 20, 60, 60}, {{20, 40, 255}, {19, 40, 0}}},
      // σ = 4 and a steepening by 5: 0.5 ± k0/2 around the middle of an edge; corners drop out.
      {"smooth 100",
       {.smooth = 100},
       {19, 19, 61, 61},
       {{20, 40, 191}, {19, 40, 64}, {40, 20, 191}, {40, 19, 64}, {20, 20, 0}, {59, 59, 0}}},
      // σ = 1: 0.5 + k0/2 with k0 = 1/(1 + 2(e^−½ + e^−2 + e^−4.5)) inside the edge.
      {"feather 2", {.feather = 2}, {17, 17, 63, 63}, {{20, 40, 178}, {19, 40, 77}, {40, 40, 255}}},
      // Two steps: the 3 × 3 square, then the cross, so the corners stay cut.
      {"shift 50, radius 2",
       {.radius = 2, .shift_edge = 50},
       {18, 18, 62, 62},
       {{18, 40, 255}, {17, 40, 0}, {19, 19, 255}, {18, 18, 0}, {61, 40, 255}, {62, 40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = refine_mask(sampler, region_reader(sq), sq.rect, doc, c.params);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rect, c.rect);
    for (const Probe& p : c.probes) EXPECT_EQ(at(r, p.x, p.y), p.byte) << p.x << "," << p.y;
  }
  // Erosion by the cap of 64 leaves nothing; so does an area outside the document.
  EXPECT_FALSE(
      refine_mask(sampler, region_reader(sq), sq.rect, doc, {.radius = 100, .shift_edge = -100}));
  EXPECT_FALSE(refine_mask(sampler, region_reader(sq), Rect{100, 0, 120, 20}, doc, {}));
}

TEST(RefineEdgeTest, ContrastSteepensAroundTheMiddle) {
  // Slope 1/(1 − 0.99) = 100: 0.52 → 1 and 0.49 → 0.
  const segment::SurfaceSampler sampler(grey());
  const MaskReader reader = [](const Rect& r) {
    std::vector<float> v(r.area());
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x)
        v[std::size_t((y - r.y0) * (r.x1 - r.x0) + (x - r.x0))] =
            x >= 10 && x < 30 && y >= 10 && y < 30 ? (x < 20 ? 0.52f : 0.49f) : 0.0f;
    return v;
  };
  const auto r =
      refine_mask(sampler, reader, Rect{10, 10, 30, 30}, Rect{0, 0, 80, 80}, {.contrast = 100});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rect, (Rect{10, 10, 20, 30}));
  EXPECT_EQ(r->data, std::vector<std::uint8_t>(200, 255));
}

TEST(RefineEdgeTest, UniformTilesReadNoPixels) {
  // All selected over the whole document: every tile takes the shortcut.
  const auto surface = surface_of(600, 300, [](int x, int) {
    return Rgb{x < 300 ? 0.f : 1.f, 0, 0};
  });
  const segment::SurfaceSampler inner(surface);
  CountingSampler sampler(inner);
  const MaskReader ones = [](const Rect& r) { return std::vector<float>(r.area(), 1.0f); };
  const auto r = refine_mask(sampler, ones, Rect{0, 0, 600, 300}, Rect{0, 0, 600, 300},
                             {.radius = 10, .smart_radius = true});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rect, (Rect{0, 0, 600, 300}));
  EXPECT_EQ(r->data, std::vector<std::uint8_t>(600 * 300, 255));
  EXPECT_EQ(sampler.read.load(), 0u);
}

// Black left of x = 240, white right of it; a selection whose edge lies at x = `edge`.
struct Scene {
  corvanthel_raster::Surface surface = surface_of(600, 300, [](int x, int y) {
    const float n = float((x * 5 + y * 3) % 7) / 200.0f;
    return x < 240 ? Rgb{0.1f + n, 0.1f, 0.15f} : Rgb{0.9f, 0.9f - n, 0.85f};
  });
  MaskRegion region(int edge) const {
    MaskRegion r{std::vector<std::uint8_t>(std::size_t(edge - 50) * 200, 255),
                 Rect{50, 50, edge, 250}};
    return r;
  }
};

TEST(RefineEdgeTest, TheBandSnapsToTheImageEdge) {
  const Scene scene;
  const segment::SurfaceSampler sampler(scene.surface);
  for (const int edge : {236, 244}) {
    SCOPED_TRACE(edge);
    const MaskRegion rough = scene.region(edge);
    for (const bool smart : {false, true}) {
      const auto r = refine_mask(sampler, region_reader(rough), rough.rect, Rect{0, 0, 600, 300},
                                 {.radius = 8, .smart_radius = smart});
      ASSERT_TRUE(r);
      // The guided fit cuts hard where the picture does (between x = 239 and 240), give or take
      // one pixel towards the rough edge, whichever side that was on.
      for (int y : {100, 150, 200}) {
        int steepest = 0, where = 0;
        for (int x = 226; x < 254; ++x) {
          const int step = int(at(r, x, y)) - int(at(r, x + 1, y));
          if (step > steepest) steepest = step, where = x;
        }
        EXPECT_GE(steepest, 100) << y;
        EXPECT_LE(std::abs(where - 239), 1) << y;
        EXPECT_EQ(at(r, 200, y), 255);
        EXPECT_EQ(at(r, 280, y), 0);
      }
    }
  }
}

TEST(RefineEdgeTest, TilesAgreeWithOneBufferAndAnyThreadCount) {
  // With the margin the tiles read, refining 256-pixel tiles gives what refining the whole
  // document as one buffer gives (box sums start at other positions: at most one step apart).
  const Scene scene;
  const segment::SurfaceSampler sampler(scene.surface);
  const MaskRegion rough = scene.region(244);
  const Rect doc{0, 0, 600, 300};
  const RefineParams params{.radius = 6,
                            .smooth = 20,
                            .feather = 3,
                            .contrast = 10,
                            .shift_edge = 20,
                            .smart_radius = true};
  const auto [one, eight] = corvanthel_algo::test_support::on_one_and_eight(
      [&] { return refine_mask(sampler, region_reader(rough), rough.rect, doc, params); });
  ASSERT_TRUE(one);
  EXPECT_EQ(one, eight);
  const std::vector<float> whole =
      refine_buffer(sampler.rgb(doc), region_reader(rough)(doc), 600, 300, params);
  int worst = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) {
      const int expected = int(std::min(
          std::round(std::clamp(whole[std::size_t(y * 600 + x)], 0.0f, 1.0f) * 255.0f), 255.0f));
      worst = std::max(worst, std::abs(int(at(one, x, y)) - expected));
    }
  EXPECT_LE(worst, 1);
}

TEST(RefineEdgeTest, BufferWithoutBoundaryKeepsTheMask) {
  const RgbImage img{std::vector<Rgb>(16, Rgb{0.2f, 0.4f, 0.6f}), 4, 4};
  const std::vector<float> low(16, 0.3f);
  EXPECT_EQ(refine_buffer(img, low, 4, 4, {.radius = 5}), low);
  // A short mask reads as 0 where it has no values; sizes that overflow give nothing.
  EXPECT_EQ(refine_buffer(std::nullopt, std::vector<float>{1.0f}, 2, 1, {}),
            (std::vector<float>{1.0f, 0.0f}));
  EXPECT_TRUE(refine_buffer(std::nullopt, low, SIZE_MAX, 2, {}).empty());
}

}  // namespace
}  // namespace matting_refine_test
}  // namespace corvanthel_algo::matting
