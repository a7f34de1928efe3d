#include "distort/photo_cmds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "../../algo/tests/panorama_scene.hpp"
#include "distort/proxy_rows.hpp"

namespace corvanthel_engine::photo_cmds {
namespace photo_cmds_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
namespace pano = corvanthel_algo::panorama;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

// A w × h RGBA surface at (x, y) showing the scene from scene point (sx, sy), one unit a pixel,
// times `gain`; `hole` (relative rectangle) is left transparent.
Surface scene_surface(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, double sx,
                      double sy, double gain = 1.0, double scale = 1.0) {
  const std::vector<float> grey = corvanthel_algo::test_support::render_view(
      static_cast<std::size_t>(w), static_cast<std::size_t>(h),
      [&](double px, double py, double& u, double& v) {
        u = sx + px * scale;
        v = sy + py * scale;
        return true;
      },
      gain);
  std::vector<float> values;
  values.reserve(grey.size() * 4);
  for (float g : grey) values.insert(values.end(), {g, 0.9f * g, 0.8f * g + 0.1f, 1.0f});
  Surface s(kRgbaF);
  s.write_region(Rect{x, y, x + w, y + h}, values);
  return s;
}

TEST(PhotoRegister, RecoversOffsetsAtFullResolution) {
  // Three views 300 px apart at 1210 px wide: the proxies are halved.
  struct View {
    std::int32_t surface_x;
    double scene_x;
  };
  const View views[] = {{0, 0.0}, {40, 300.0}, {0, 600.0}};
  std::vector<RegisterImage> images;
  for (const View& v : views) {
    // Downscaled scene (0.3 units a pixel) so that the proxy still has detail.
    auto s = std::make_shared<const Surface>(
        scene_surface(v.surface_x, 10, 1210, 120, v.scene_x * 0.4, 0, 1.0, 0.4));
    images.push_back({s, Rect{v.surface_x, 10, v.surface_x + 1210, 130}});
  }
  const auto al = register_(images, pano::Layout::Reposition, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(al.has_value());
  EXPECT_EQ(al->layout, pano::Layout::Reposition);
  ASSERT_EQ(al->placements.size(), 3u);
  EXPECT_LT(al->reference, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(al->placements[i].has_value());
    EXPECT_DOUBLE_EQ(al->placements[i]->center.x, 605.0);
    EXPECT_DOUBLE_EQ(al->placements[i]->center.y, 60.0);
  }
  // The same scene point in neighbouring views: 300 px apart, measured from each rectangle's
  // corner.
  for (std::size_t i = 0; i + 1 < 3; ++i) {
    const pano::Point a = al->placements[i]->forward(800, 70);
    const pano::Point b = al->placements[i + 1]->forward(500, 70);
    EXPECT_NEAR(a.x, b.x, 1.0) << i;
    EXPECT_NEAR(a.y, b.y, 1.0) << i;
  }
  // Too few images: nothing.
  EXPECT_FALSE(register_({}, pano::Layout::Auto, std::nullopt, false, std::nullopt).has_value());
  EXPECT_FALSE(register_(std::span(images).first(1), pano::Layout::Auto, std::nullopt, false, 35.0)
                   .has_value());
}

TEST(PhotoRegister, EveryFormatOfTheSameGreyViewsRegistersAlike) {
  // Grey views with a transparent notch and a half-covered band, in formats read straight (RGB,
  // grey, their 8-bit bytes) and through the general colour conversion (multichannel, duotone):
  // at one sample type the same luminance proxies, so the same alignment to the bit. 1211 × 121
  // pixels leave a last column and row of cells part-filled.
  const PixelFormat formats[] = {
      {ColorMode::Rgb, SampleType::F32, true},
      {ColorMode::Grayscale, SampleType::F32, true},
      {ColorMode::Multichannel, SampleType::F32, true},
      {ColorMode::Duotone, SampleType::F32, true},
      {ColorMode::Multichannel, SampleType::U8, true},
      {ColorMode::Rgb, SampleType::U8, true},
      {ColorMode::Grayscale, SampleType::U8, true},
      {ColorMode::Duotone, SampleType::U8, true},
      {ColorMode::Rgb, SampleType::U8, false},
      {ColorMode::Grayscale, SampleType::U8, false},
  };
  std::vector<std::vector<float>> views;
  for (const double sx : {0.0, 120.0, 240.0})
    views.push_back(corvanthel_algo::test_support::render_view(
        1211, 121, [&](double px, double py, double& u, double& v) {
          u = sx + px * 0.4;
          v = py * 0.4;
          return true;
        }));
  std::optional<pano::Alignment> first_f32, first_u8;
  for (const PixelFormat& format : formats) {
    std::vector<RegisterImage> images;
    for (const std::vector<float>& grey : views) {
      const std::size_t spp = format.samples_per_pixel();
      std::vector<float> values(grey.size() * spp);
      const std::size_t colours = format.alpha ? spp - 1 : spp;
      for (std::size_t i = 0; i < grey.size(); ++i) {
        const bool notch = i % 1211 < 90 && i / 1211 < 30;
        const bool half = i / 1211 >= 100 && i / 1211 < 110;
        for (std::size_t c = 0; c < colours; ++c) values[i * spp + c] = grey[i];
        if (format.alpha) values[i * spp + spp - 1] = notch ? 0.0f : half ? 0.6f : 1.0f;
      }
      auto surface = std::make_shared<Surface>(format);
      surface->write_region(Rect{0, 0, 1211, 121}, values);
      images.push_back({surface, Rect{0, 0, 1211, 121}});
    }
    const auto al = register_(images, pano::Layout::Reposition, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(al.has_value()) << int(format.mode);
    // Without alpha the notch and the band are opaque: only the 8-bit RGB and grey pair agree.
    auto& first = format.sample == SampleType::F32 ? first_f32 : first_u8;
    if (!format.alpha) {
      if (format.mode == ColorMode::Rgb)
        first_u8 = al;
      else
        EXPECT_EQ(*al, *first_u8) << "opaque grey";
      continue;
    }
    if (!first) first = al;
    EXPECT_EQ(*al, *first) << int(format.mode) << " " << int(format.sample);
  }
}

// The proxy's steps over stored bytes give, at every level, the bits of their definition worked
// out here one pixel and one cell at a time: every byte layout, runs that fill no lane, one lane,
// lanes and a rest (three-byte pixels need a ninth pixel after a lane), and cells of 1 to 7
// pixels with a part-filled group of four.
TEST(PhotoRegister, ProxyStepsGiveTheirDefinitionToTheBitAtEveryLevel) {
  using corvanthel_base::simd::Level;
  namespace d = detail;
  auto& levels = d::proxy_levels();
  const auto same_bits = [](const auto& a, const auto& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
  };
  const struct {
    std::size_t samples;
    bool alpha;
  } layouts[] = {{1, false}, {2, true}, {3, false}, {4, true}};
  for (const Level level : {Level::Base, Level::Avx2}) {
    levels.force(level);
    for (const auto& [samples, alpha] : layouts)
      for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 255u}) {
        std::vector<std::uint8_t> px(n * samples);
        for (std::size_t i = 0; i < px.size(); ++i)
          px[i] = static_cast<std::uint8_t>(i % 13 == 0 ? 255 : (i * 151 + 7) % 256);
        std::vector<double> weighted(n, -1.0), want_w(n);
        std::vector<float> opacity(n, -1.0f), want_o(n);
        for (std::size_t i = 0; i < n; ++i) {
          const auto value = [&](std::size_t k) {
            return static_cast<double>(static_cast<float>(px[i * samples + k]) / 255.0f);
          };
          const std::size_t g = samples >= 3 ? 1 : 0, b = samples >= 3 ? 2 : 0;
          const double lum = 0.2126 * value(0) + 0.7152 * value(g) + 0.0722 * value(b);
          const float a = alpha ? static_cast<float>(value(samples - 1)) : 1.0f;
          want_w[i] = a * lum;
          want_o[i] = a;
        }
        d::weigh_bytes({px.data(), n, samples, alpha}, weighted.data(), opacity.data());
        EXPECT_TRUE(same_bits(weighted, want_w))
            << "weighted, " << samples << " samples, " << n << " pixels, level " << int(level);
        EXPECT_TRUE(same_bits(opacity, want_o))
            << "opacity, " << samples << " samples, " << n << " pixels, level " << int(level);
      }
    for (const std::size_t f : {1u, 2u, 3u, 4u, 5u, 7u})
      for (const std::size_t cells : {0u, 1u, 3u, 4u, 9u}) {
        std::vector<double> weighted(cells * f);
        std::vector<float> opacity(cells * f);
        for (std::size_t i = 0; i < weighted.size(); ++i) {
          weighted[i] = std::ldexp(0.3 + 0.25 * std::sin(0.9 * double(i)), int(i % 9) - 4);
          opacity[i] = i % 5 == 0 ? 0.0f : 0.2f + float(i % 7) / 9.0f;
        }
        std::vector<double> lum(cells), alpha(cells), want_l(cells), want_a(cells);
        for (std::size_t c = 0; c < cells; ++c) {
          lum[c] = want_l[c] = 0.1 * double(c);
          alpha[c] = want_a[c] = 1.0 / 3.0 + double(c);
          for (std::size_t j = 0; j < f; ++j) {
            want_l[c] += weighted[c * f + j];
            want_a[c] += opacity[c * f + j];
          }
        }
        d::add_cells({weighted.data(), opacity.data(), cells, f, lum.data(), alpha.data()});
        EXPECT_TRUE(same_bits(lum, want_l))
            << "cells of " << f << ", " << cells << " level " << int(level);
        EXPECT_TRUE(same_bits(alpha, want_a))
            << "cells of " << f << ", " << cells << " level " << int(level);
      }
  }
  levels.force(levels.best());
}

TEST(PhotoSeams, OrderByDistanceFromTheReference) {
  std::vector<Surface> surfaces;
  const std::int32_t xs[] = {0, 300, 100, 200, -100};
  for (std::int32_t x : xs) {
    Surface s(kRgbaF);
    const float px[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    s.write_pixel(x, 0, px);
    surfaces.push_back(std::move(s));
  }
  EXPECT_EQ(seam_order(surfaces, 2), (std::vector<std::size_t>{2, 0, 3, 1, 4}));
  EXPECT_EQ(seam_order(surfaces, 0), (std::vector<std::size_t>{0, 2, 4, 3, 1}));
}

double composite_error(const Surface& composite, const Rect& r, double sx, double sy) {
  const std::vector<float> want = corvanthel_algo::test_support::render_view(
      static_cast<std::size_t>(r.width()), static_cast<std::size_t>(r.height()),
      [&](double px, double py, double& u, double& v) {
        u = sx + px;
        v = sy + py;
        return true;
      });
  const std::vector<float> got = composite.read_region(r);
  double worst = 0;
  for (std::size_t p = 0; p < want.size(); ++p)
    worst = std::max(worst, std::abs(double(got[p * 4]) - want[p]));
  return worst;
}

TEST(PhotoSeams, BlendedLayersJoinWithoutEdges) {
  // Two views of one scene overlapping by 60 px; the second is 30 % brighter.
  const std::vector<Surface> surfaces = {scene_surface(0, 0, 140, 90, 0, 0),
                                         scene_surface(80, 0, 140, 90, 80, 0, 1.3)};
  const Rect canvas{0, 0, 220, 90};
  const auto order = seam_order(surfaces, 0);
  const Blended b = seam_blend(surfaces, canvas, order, true, true, std::nullopt);
  ASSERT_EQ(b.layers.size(), 2u);
  EXPECT_NEAR(b.gains[1][0] / b.gains[0][0], 1.3, 0.02);
  // The masks are disjoint and cover every pixel; the composite is the scene.
  const auto m0 = b.layers[0].second.read_region(canvas),
             m1 = b.layers[1].second.read_region(canvas);
  for (std::size_t p = 0; p < m0.size(); ++p) ASSERT_EQ(m0[p] + m1[p], 1.0f) << p;
  const std::vector<float> comp = b.composite.read_region(canvas);
  // Exposure evened out towards the geometric mean: compare after the first image's gain.
  const std::vector<float> want = corvanthel_algo::test_support::render_view(
      220, 90, [](double px, double py, double& u, double& v) {
        u = px;
        v = py;
        return true;
      });
  double worst = 0;
  for (std::size_t p = 0; p < want.size(); ++p) {
    worst = std::max(worst, std::abs(double(comp[p * 4]) * b.gains[0][0] - want[p]));
    EXPECT_EQ(comp[p * 4 + 3], 1.0f);
  }
  EXPECT_LT(worst, 0.02);
  // The layers shown through their masks reproduce the composite.
  const auto l0 = b.layers[0].first.read_region(canvas), l1 = b.layers[1].first.read_region(canvas);
  for (std::size_t p = 0; p < m0.size(); ++p) {
    const float shown = m0[p] > 0.5f ? l0[p * 4] : l1[p * 4];
    ASSERT_EQ(shown, comp[p * 4]);
  }
}

TEST(PhotoSeams, TheBlendIsTheSameWhereverTheCanvasLies) {
  // Two overlapping views over three tile rows, blended on a canvas at the origin and again with
  // everything moved by an offset that is no multiple of a tile: every layer, mask and the
  // composite come out the same, moved by the offset.
  const auto blend_at = [](std::int32_t dx, std::int32_t dy) {
    const std::vector<Surface> surfaces = {scene_surface(dx, dy, 120, 600, 0, 0),
                                           scene_surface(dx + 80, dy + 20, 100, 580, 80, 20, 1.2)};
    const Rect canvas{dx, dy, dx + 180, dy + 600};
    return seam_blend(surfaces, canvas, seam_order(surfaces, 0), true, true, std::nullopt);
  };
  const Blended at_origin = blend_at(0, 0);
  const Rect canvas{0, 0, 180, 600};
  const struct { std::int32_t dx, dy; } offsets[] = {{-300, -131}};
  for (const auto [dx, dy] : offsets) {
    const Blended moved = blend_at(dx, dy);
    const Rect there{dx, dy, dx + 180, dy + 600};
    EXPECT_EQ(moved.gains, at_origin.gains);
    EXPECT_EQ(moved.composite.read_region(there), at_origin.composite.read_region(canvas)) << dx;
    ASSERT_EQ(moved.layers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(moved.layers[i].first.read_region(there),
                at_origin.layers[i].first.read_region(canvas))
          << dx << " " << i;
      EXPECT_EQ(moved.layers[i].second.read_region(there),
                at_origin.layers[i].second.read_region(canvas))
          << dx << " " << i;
    }
  }
}

TEST(PhotoSeams, HardSeamKeepsOwnColoursAndLeavesOutAnObject) {
  std::vector<Surface> surfaces = {scene_surface(0, 0, 140, 90, 0, 0),
                                   scene_surface(80, 0, 140, 90, 80, 0)};
  // A bright object only in the second view, at the left of the overlap.
  const float bright[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (std::int32_t y = 30; y < 50; ++y)
    for (std::int32_t x = 80; x < 95; ++x) surfaces[1].write_pixel(x, y, bright);
  // A third surface entirely outside the canvas keeps its place with empty surfaces.
  surfaces.push_back(scene_surface(500, 500, 10, 10, 0, 0));
  const Rect canvas{0, 0, 220, 90};
  const Blended b =
      seam_blend(surfaces, canvas, seam_order(surfaces, 0), false, true, std::nullopt);
  ASSERT_EQ(b.layers.size(), 3u);
  EXPECT_TRUE(b.layers[2].first.tiles().empty());
  EXPECT_TRUE(b.layers[2].second.tiles().empty());
  for (const auto& g : b.gains)
    for (float v : g) EXPECT_EQ(v, 1.0f);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(b.layers[i].first.read_region(canvas), surfaces[i].read_region(canvas)) << i;
  EXPECT_LT(composite_error(b.composite, Rect{80, 30, 95, 50}, 80, 30), 1e-6);
  EXPECT_LT(composite_error(b.composite, canvas, 0, 0), 1e-6);
}

}  // namespace
}  // namespace photo_cmds_test
}  // namespace corvanthel_engine::photo_cmds
