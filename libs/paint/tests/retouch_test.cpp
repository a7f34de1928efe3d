// Regions, the smudge finger, stroke coverage and painting a source through a coverage.
#include <gtest/gtest.h>
#include <array>

#include "corvanthel_paint/render.hpp"
#include "corvanthel_paint/retouch.hpp"

namespace corvanthel_paint::retouch {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
constexpr PixelFormat kRgbF{ColorMode::Rgb, SampleType::F32, false};

// A 2-channel region (grey and alpha) whose pixel (x, y) is (x / 10, alpha).
Region ramp(const Rect& r, float alpha) {
  Region g{{}, r, 2};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      g.data.push_back(static_cast<float>(x) / 10.0f);
      g.data.push_back(alpha);
    }
  return g;
}

DabCoverage full_cover(const Rect& r, double x, double y, std::vector<float>& store,
                       float v = 1.0f) {
  store.assign(static_cast<std::size_t>(r.area()), v);
  Dab d;
  d.x = x;
  d.y = y;
  return DabCoverage{store, d, r};
}

TEST(RetouchTest, RegionCrop) {
  const Region g = ramp(Rect{0, 0, 4, 3}, 1.0f);
  const Region c = g.crop(Rect{2, 1, 9, 9});
  EXPECT_EQ(c.rect, (Rect{2, 1, 4, 3}));
  EXPECT_EQ(c.data, (std::vector<float>{0.2f, 1, 0.3f, 1, 0.2f, 1, 0.3f, 1}));
  const Region none = g.crop(Rect{10, 10, 12, 12});
  EXPECT_EQ(none.rect, (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(none.data.empty());
}

TEST(RetouchTest, SmudgeStrengths) {
  std::vector<float> store;
  // Strength 0: the canvas stays and the patch is the canvas under the dab.
  Region g = ramp(Rect{0, 0, 10, 10}, 1.0f);
  const Region before = g;
  Smudge zero{true, 1, std::nullopt, std::nullopt, 0.0f, 2};
  zero.dab(g, full_cover(Rect{0, 0, 10, 10}, 5, 5, store));
  EXPECT_EQ(g.data, before.data);
  ASSERT_TRUE(zero.patch);
  EXPECT_FLOAT_EQ((*zero.patch)[0], 0.3f);  // cell (0, 0) is pixel (3, 3)

  // Strength 1 drags the first dab's colour: a second dab 3 px on repaints with it.
  Smudge one{true, 1, std::nullopt, std::nullopt, 1.0f, 2};
  one.dab(g, full_cover(Rect{0, 0, 10, 10}, 3, 5, store));
  one.dab(g, full_cover(Rect{0, 0, 10, 10}, 6, 5, store));
  EXPECT_FLOAT_EQ(g.pixel(6, 5)[0], 0.3f);
  EXPECT_FLOAT_EQ(g.pixel(4, 5)[0], 0.1f);
  EXPECT_FLOAT_EQ(g.pixel(9, 5)[0], 0.9f) << "outside the patch window nothing changes";

  // Near the edge the patch repeats the edge pixels outward.
  Region edge = ramp(Rect{0, 0, 10, 10}, 1.0f);
  Smudge e{true, 1, std::nullopt, std::nullopt, 0.5f, 2};
  e.dab(edge, full_cover(Rect{0, 0, 10, 10}, 0, 0, store, 0.0f));
  EXPECT_FLOAT_EQ((*e.patch)[0], 0.0f);                // cell (0, 0): pixel (−2, −2) → (0, 0)
  EXPECT_FLOAT_EQ((*e.patch)[(2 * 5 + 4) * 2], 0.2f);  // cell (4, 2): pixel (2, 0)

  // A finger paints its colour even over an empty canvas.
  Region clear = ramp(Rect{0, 0, 10, 10}, 0.0f);
  Smudge finger{true, 1, std::vector<float>{0.7f}, std::nullopt, 1.0f, 2};
  finger.dab(clear, full_cover(Rect{0, 0, 10, 10}, 5, 5, store));
  EXPECT_FLOAT_EQ(clear.pixel(5, 5)[0], 0.7f);
  EXPECT_FLOAT_EQ(clear.pixel(5, 5)[1], 1.0f);
}

TEST(RetouchTest, StrokeCoverage) {
  Stroke s;
  s.brush.size = 10;
  dynamics::StrokePoint a, b;
  a.x = 10;
  a.y = 10;
  b.x = 30;
  b.y = 10;
  s.points = {a, b};
  const auto [bounds, rect, values] = stroke_coverage(s);
  EXPECT_EQ(bounds, rect);
  EXPECT_EQ(values.size(), rect.area());
  EXPECT_EQ(values[static_cast<std::size_t>((10 - rect.y0) * rect.width() + (20 - rect.x0))], 1.0f);
  EXPECT_EQ(values[0], 0.0f);
}

// The sparse coverage holds exactly the dense coverage's values above 0, in row order, over
// soft and hard tips, long and short strokes, clipped or not.
TEST(RetouchTest, SparseCoverageIsTheDenseCoverageAboveZero) {
  for (const float hardness : {0.0f, 0.5f, 1.0f})
    for (const Rect within : {Rect{-1000, -1000, 1000, 1000}, Rect{12, 3, 150, 90}}) {
      Stroke s;
      s.brush.size = 23;
      s.brush.hardness = hardness;
      for (int i = 0; i < 9; ++i) {
        dynamics::StrokePoint p;
        p.x = 5.0 + 20.0 * i;
        p.y = i % 2 ? 80.0 : 8.0;
        s.points.push_back(p);
      }
      const auto dense = stroke_coverage(s, within);
      const SparseCoverage sparse = sparse_stroke_coverage(s, within);
      EXPECT_EQ(sparse.bounds, dense.bounds);
      EXPECT_EQ(sparse.rect, dense.rect);
      std::vector<std::array<std::int32_t, 3>> runs;
      std::vector<float> values;
      const Rect& r = dense.rect;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
          const float v = dense.values[std::size_t((y - r.y0) * r.width() + (x - r.x0))];
          if (!(v > 0.0f)) continue;
          if (!runs.empty() && runs.back()[0] == y && runs.back()[2] == x)
            ++runs.back()[2];
          else
            runs.push_back({y, x, x + 1});
          values.push_back(v);
        }
      EXPECT_FALSE(values.empty());
      EXPECT_EQ(sparse.runs, runs);
      EXPECT_EQ(sparse.values, values);
    }
}

TEST(RetouchTest, ApplyCoverage) {
  const Rect r{0, 0, 4, 1};
  // Normal, opacity 1, coverage 1 copies an opaque source exactly.
  corvanthel_raster::Surface t(kRgbaF);
  t.fill_rect(r, std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f});
  Region src{{}, r, 4};
  for (int i = 0; i < 4; ++i) src.data.insert(src.data.end(), {0.9f, 0.8f, 0.7f, 1.0f});
  const std::vector<float> ones(4, 1.0f);
  EXPECT_EQ(apply_coverage(t, r, ones, nullptr, false, src, BlendMode::Normal, 1.0f), r);
  EXPECT_EQ(t.read_region(r), src.data);

  // The transparency lock: clear pixels stay clear, alpha never changes.
  corvanthel_raster::Surface l(kRgbaF);
  l.fill_rect(Rect{0, 0, 2, 1}, std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f});
  for (BlendMode mode : {BlendMode::Normal, BlendMode::Multiply, BlendMode::Hue}) {
    corvanthel_raster::Surface c = l;
    apply_coverage(c, r, ones, nullptr, true, src, mode, 1.0f);
    const std::vector<float> v = c.read_region(r);
    EXPECT_EQ(v[3], 0.5f);
    EXPECT_EQ(v[7], 0.5f);
    EXPECT_EQ((std::vector<float>(v.begin() + 8, v.end())), std::vector<float>(8, 0.0f));
  }
  // An empty rectangle touches nothing.
  corvanthel_raster::Surface untouched(kRgbF);
  EXPECT_EQ(
      apply_coverage(untouched, Rect{3, 3, 3, 9}, {}, nullptr, false, src, BlendMode::Normal, 1.0f),
      (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(untouched.tiles().empty());
}

// A rectangle of many rows, from negative coordinates on, with a coverage, a selection and a
// source that differ on every row: each pixel is d + k × (s − d) with k = selection × opacity ×
// coverage, whatever row it lies on.
TEST(RetouchTest, ApplyCoverageOverManyRows) {
  const Rect r{-3, -70, 4, 131};
  const auto w = static_cast<std::size_t>(r.width());
  corvanthel_raster::Surface t(kRgbF);
  corvanthel_raster::Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  Region src{{}, r, 3};
  std::vector<float> before, coverage, mask;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      before.insert(before.end(), {0.5f + 0.002f * fy, 0.25f + 0.01f * fx, 0.75f});
      src.data.insert(src.data.end(), {0.1f, 0.9f - 0.003f * fy, 0.05f * fx + 0.3f});
      coverage.push_back(static_cast<float>((y * 7 + x * 3 + 400) % 11) / 10.0f);
      mask.push_back(y % 5 == 0 ? 0.0f : 0.8f);
    }
  t.write_region(r, before);
  sel.write_region(r, mask);
  EXPECT_EQ(apply_coverage(t, r, coverage, &sel, false, src, BlendMode::Normal, 0.5f), r);
  const std::vector<float> after = t.read_region(r);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const float k = std::min(mask[i] * 0.5f * coverage[i], 1.0f);
    for (std::size_t c = 0; c < 3; ++c) {
      const float d = before[i * 3 + c];
      const float want = k > 0.0f ? d + k * (src.data[i * 3 + c] - d) : d;
      ASSERT_EQ(after[i * 3 + c], want) << "pixel " << i % w << ", row " << i / w;
    }
  }
}

// Coverage at both ends of a wide rectangle only: the pixels between keep their values and the
// tile between is still the one shared with a copy made before, while the ends are painted.
TEST(RetouchTest, ApplyCoverageLeavesTilesItPassesByShared) {
  const Rect r{0, 0, 800, 40};
  corvanthel_raster::Surface t(kRgbF);
  t.fill_rect(r, std::vector<float>{0.2f, 0.4f, 0.6f});
  const corvanthel_raster::Surface before = t;
  Region src{std::vector<float>(static_cast<std::size_t>(r.area()) * 3, 0.9f), r, 3};
  std::vector<float> coverage(static_cast<std::size_t>(r.area()), 0.0f);
  for (std::size_t y = 0; y < 40; ++y)
    for (std::size_t x : {std::size_t{3}, std::size_t{795}}) coverage[y * 800 + x] = 1.0f;
  apply_coverage(t, r, coverage, nullptr, false, src, BlendMode::Normal, 1.0f);
  const std::vector<float> after = t.read_region(r);
  for (std::size_t i = 0; i < coverage.size(); ++i)
    ASSERT_EQ(after[i * 3], coverage[i] > 0.0f ? 0.9f : 0.2f) << i;
  const corvanthel_geom::TileCoord middle{1, 0};
  EXPECT_EQ(t.tiles().at(middle).get(), before.tiles().at(middle).get());
  EXPECT_NE(t.tiles().at({0, 0}).get(), before.tiles().at({0, 0}).get());
}

}  // namespace
}  // namespace corvanthel_paint::retouch
