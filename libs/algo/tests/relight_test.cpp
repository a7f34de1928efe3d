// Relight against the light worked out in double precision, its edge cases, and the same pixels
// for every tiling however far its blur reaches.
#include "corvanthel_algo/relight.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo {
namespace relight_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;

// An RGBA image whose channel k at (x, y) is value(x, y, k).
template <typename F>
Image lit_image(const Rect& r, F value) {
  Image im{{}, r, 4};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < 4; ++k) im.samples.push_back(value(x, y, k));
  return im;
}

// Soft shapes and a hard edge, opaque except a transparent corner.
float scene(std::int32_t x, std::int32_t y, std::size_t k) {
  if (k == 3) return x < 4 && y < 4 ? 0.0f : 1.0f;
  float v = 0.45f + 0.3f * std::sin(float(x) * 0.21f + float(k)) * std::cos(float(y) * 0.17f);
  if (x > 30) v *= 0.5f;
  return v;
}

// Relight of an RGBA image in double precision, pixel (x, y) of the tile, the whole region that
// the blur reads computed.
std::array<double, 3> relit(const Image& im, const Rect& canvas, const FilterParams::Relight& p,
                            std::int32_t x, std::int32_t y) {
  const double s = std::max<double>(std::min(canvas.width(), canvas.height()), 1);
  const double sigma =
      std::clamp(s * std::clamp(double(p.softness), 1.0, 100.0) / 100 * 0.08, 2.0, 96.0);
  const int reach = int(std::ceil(3 * sigma)), d = int(std::clamp(std::round(sigma), 1.0, 32.0));
  // The region of the tile {x, y, x + 1, y + 1}: the pixel grown by d and then by the reach.
  const int rx0 = x - d - reach, ry0 = y - d - reach, rx1 = x + 1 + d + reach,
            ry1 = y + 1 + d + reach;
  const auto lum = [&](int px, int py) {
    if (px < rx0 || py < ry0 || px >= rx1 || py >= ry1)
      return std::numeric_limits<double>::quiet_NaN();
    if (!(im.at(px, py, 3) > 0)) return std::numeric_limits<double>::quiet_NaN();
    return 0.2126 * im.at(px, py, 0) + 0.7152 * im.at(px, py, 1) + 0.0722 * im.at(px, py, 2);
  };
  const auto weight = [&](int t) { return std::exp(-double(t * t) / (2 * sigma * sigma)); };
  const auto row_mean = [&](int px, int py) {
    double sum = 0, w = 0;
    for (int t = -reach; t <= reach; ++t) {
      const double v = lum(px + t, py);
      if (std::isnan(v)) continue;
      sum += weight(t) * v;
      w += weight(t);
    }
    return w <= 1e-12 ? std::numeric_limits<double>::quiet_NaN() : sum / w;
  };
  const auto field = [&](int px, int py) {
    double sum = 0, w = 0;
    for (int t = -reach; t <= reach; ++t) {
      if (py + t < ry0 || py + t >= ry1 || std::isnan(row_mean(px, py + t))) continue;
      sum += weight(t) * row_mean(px, py + t);
      w += weight(t);
    }
    return w <= 1e-12 ? 0.5 : sum / w;
  };
  const double rad = M_PI / 180, a = p.angle * rad,
               e = std::clamp(double(p.elevation), 0.0, 90.0) * rad;
  const std::array<double, 3> v{std::cos(a) * std::cos(e), -std::sin(a) * std::cos(e), std::sin(e)};
  const double base = std::max(field(x, y), 0.04);
  const double gx = 2 * (field(x - d, y) - field(x + d, y)),
               gy = 2 * (field(x, y - d) - field(x, y + d));
  const double n = std::sqrt(gx * gx + gy * gy + 1);
  const double k = std::max((gx * v[0] + gy * v[1] + v[2]) / n, 0.0) *
                       std::clamp(double(p.intensity), 0.0, 100.0) / 100 +
                   std::clamp(double(p.ambient), 0.0, 100.0) / 100;
  const double w = std::clamp(double(p.warmth), -100.0, 100.0) / 100;
  const std::array<double, 3> gains =
      w >= 0 ? std::array<double, 3>{1 + 0.15 * w, 1 - 0.05 * w, 1 - 0.25 * w}
             : std::array<double, 3>{1 + 0.2 * w, 1 + 0.1 * w, 1 - 0.15 * w};
  std::array<double, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) out[c] = gains[c] * k * im.at(x, y, c) / base;
  return out;
}

// Several lights, warmths and softnesses on a small canvas, pixels near its edge and inside,
// against the double-precision light; transparent pixels are kept as they were.
TEST(RelightTest, AgainstExactLight) {
  const Rect canvas{0, 0, 60, 44};
  const Image im = lit_image(canvas, scene);
  const Rect tile{0, 0, 60, 44};
  const FilterParams::Relight cases[] = {
      {45, 40, 40, 55, 0, 25},
      {-120, 10, 100, 20, 100, 1},
      {170, 80, 60, 0, -70, 100},
  };
  for (const FilterParams::Relight& p : cases) {
    const auto got = relight::relight(im, tile, {canvas, ColorMode::Rgb, true}, p);
    ASSERT_EQ(got.size(), im.samples.size());
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += 4) {
        if (im.at(x, y, 3) == 0.0f) {
          for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(got[at + k], im.samples[at + k]);
          continue;
        }
        const auto want = relit(im, canvas, p, x, y);
        for (std::size_t k = 0; k < 3; ++k)
          ASSERT_NEAR(got[at + k], want[k], 2e-4 * std::max(1.0, want[k]))
              << "angle " << p.angle << " at " << x << ", " << y << " channel " << k;
        ASSERT_EQ(got[at + 3], 1.0f);
      }
  }
}

// Intensity 0 returns the tile bit for bit; a flat grey becomes gains × (sin e · I + A) in every
// pixel, those whose blur reaches past the layer's top and bottom too; warmth's gains at ±100.
TEST(RelightTest, EdgeCases) {
  const Rect canvas{0, 0, 100, 40};
  const TileContext ctx{canvas, ColorMode::Rgb, true};
  const Image im = lit_image(canvas, scene);
  for (const float intensity : {0.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_EQ(relight::relight(im, {5, 5, 30, 20}, ctx, {45, 40, intensity, 55, 0, 25}),
              im.crop({5, 5, 30, 20}));
  struct Case {
    float level, warmth;
    std::array<float, 3> gains;
  };
  const Case cases[] = {
      {0.04f, 0, {1, 1, 1}}, {0.5f, 100, {1.15f, 0.95f, 0.75f}}, {0.9f, -100, {0.8f, 0.9f, 1.15f}}};
  for (const Case& cs : cases) {
    const Image grey =
        lit_image(canvas, [&](int, int, std::size_t k) { return k == 3 ? 1.0f : cs.level; });
    const auto got = relight::relight(grey, canvas, ctx, {45, 40, 40, 55, cs.warmth, 25});
    const double k = std::sin(40 * M_PI / 180) * 0.4 + 0.55;
    for (std::size_t p = 0; p < got.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_NEAR(got[p + c], cs.gains[c] * k, 1e-5) << "level " << cs.level << " at " << p / 4;
  }
}

// A blur wider than the filter's reading margin once was: softness 100 on a 310-pixel canvas
// reaches 100 pixels around each tile. Small tiles of a part of the canvas must give the pixels of
// one tile over the whole canvas.
TEST(RelightTest, SameForEveryTilingWhateverTheReach) {
  const Rect canvas{0, 0, 310, 310};
  corvanthel_raster::Surface source(PixelFormat{ColorMode::Rgb, SampleType::F32, false});
  std::vector<float> v;
  for (std::int32_t y = 0; y < 310; ++y)
    for (std::int32_t x = 0; x < 310; ++x)
      for (std::size_t k = 0; k < 3; ++k) v.push_back(scene(x + 10, y + 10, k));
  source.write_region(canvas, v);
  const FilterParams params{FilterParams::Relight{30, 35, 70, 40, 20, 100}};
  const Rect part{140, 150, 180, 190};
  const auto whole = apply_tiled(source, params, canvas, canvas, nullptr, 2048, {});
  const auto tiled = apply_tiled(source, params, part, canvas, nullptr, 20, {});
  EXPECT_EQ(whole.read_region(part), tiled.read_region(part));
}

}  // namespace
}  // namespace relight_test
}  // namespace corvanthel_algo
