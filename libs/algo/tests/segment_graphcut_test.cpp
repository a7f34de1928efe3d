#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_raster/surface.hpp"
#include "region_iou.hpp"
#include "thread_counts.hpp"

namespace corvanthel_algo::segment {
namespace segment_graphcut_test {
namespace {

RgbImage image_of(std::vector<Rgb> px, std::size_t w) {
  const std::size_t h = px.size() / w;
  return {std::move(px), w, h};
}

TEST(GraphCutTest, ContrastBeta) {
  struct Case {
    RgbImage image;
    float beta;
  };
  const Case cases[] = {
      {RgbImage{}, 0},
      {image_of({{0.3f, 0.6f, 0.9f}}, 1), 0},                         // one pixel: no pairs
      {image_of(std::vector<Rgb>(12, Rgb{0.2f, 0.2f, 0.2f}), 4), 0},  // no contrast
      {image_of({{0, 0, 0}, {1, 0, 0}}, 2), 0.5f},                    // one pair, ‖d‖² = 1
      // 2 × 2: pairs right ×2 (1 each), down ×2 (0, 0), down-right 1, down-left 1: 6 pairs, sum 4
      {image_of({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 2), 0.75f},
      // a column: only down pairs, ‖d‖² = 0.25 each, 2 pairs
      {image_of({{0, 0, 0}, {0, 0.5f, 0}, {0, 1, 0}}, 1), 2.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(contrast_beta(c.image), c.beta);
}

TEST(GraphCutTest, OnePixelIsDecidedByItsCosts) {
  struct Case {
    float cost_fg, cost_bg;
    bool fg;
  };
  const Case cases[] = {
      {0, 1, true},      {1, 0, false},    {5, 5, false},
      {0, 1e-5f, false}, {0, 2e-5f, true}, {-50, 200, true},
  };
  const RgbImage img = image_of({{0.5f, 0.5f, 0.5f}}, 1);
  for (const Case& c : cases)
    EXPECT_EQ(grid_cut(img, {c.cost_fg}, {c.cost_bg}, {0}, 50, 0)[0], c.fg)
        << c.cost_fg << " " << c.cost_bg;
}

TEST(GraphCutTest, FixedLabelsNeedNoGraph) {
  const RgbImage img = image_of(std::vector<Rgb>(5, Rgb{0, 0, 0}), 5);
  const std::vector<float> zero(5, 0);
  EXPECT_EQ(grid_cut(img, zero, zero, {1, 2, 3, 255, 1}, 50, 0),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 1}));
}

// Fixed neighbours act as terminal capacities: on a uniform image a straight neighbour weighs
// λ = 50 and a diagonal one 50/√2 ≈ 35.355. Pixel (1, 1) of a 2 × 2 image has its diagonal
// neighbour (0, 0) fixed foreground and its straight neighbours fixed background: it is foreground
// when cost_bg + 35.355 > cost_fg + 100.
TEST(GraphCutTest, FixedNeighboursWeighAsTerminals) {
  const RgbImage img = image_of(std::vector<Rgb>(4, Rgb{0.4f, 0.4f, 0.4f}), 2);
  struct Case {
    std::vector<std::uint8_t> labels;
    float cost_fg, cost_bg;
    bool fg;
  };
  const Case cases[] = {
      {{1, 2, 2, 0}, 0, 64.6f, false},
      {{1, 2, 2, 0}, 0, 64.7f, true},
      // A straight fixed-foreground neighbour: source cost_bg + 50 against sink 35.355 + 50.
      {{2, 1, 2, 0}, 0, 35.3f, false},
      {{2, 1, 2, 0}, 0, 35.4f, true},
  };
  for (const Case& c : cases) {
    const std::vector<float> fg{0, 0, 0, c.cost_fg};
    const std::vector<float> bg{0, 0, 0, c.cost_bg};
    EXPECT_EQ(grid_cut(img, fg, bg, c.labels, 50, 5.0f)[3], c.fg) << c.cost_bg;
  }
}

// The energy of a labelling: its data costs plus the weights of the neighbour pairs it separates.
double energy(const RgbImage& img, const std::vector<float>& fg, const std::vector<float>& bg,
              const std::vector<std::uint8_t>& lab, float lambda, float beta) {
  const std::size_t w = img.width, h = img.height;
  double e = 0;
  for (std::size_t i = 0; i < w * h; ++i) e += lab[i] ? fg[i] : bg[i];
  const int d[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) {
        const long qx = long(x) + d[k][0], qy = long(y) + d[k][1];
        if (qx < 0 || qx >= long(w) || qy >= long(h)) continue;
        const std::size_t p = y * w + x, q = std::size_t(qy) * w + std::size_t(qx);
        if (lab[p] == lab[q]) continue;
        double dist2 = 0;
        for (int c = 0; c < 3; ++c)
          dist2 += std::pow(double(img.pixels[p][c]) - img.pixels[q][c], 2);
        e += lambda * std::exp(-beta * dist2) / (k < 2 ? 1.0 : std::sqrt(2.0));
      }
  return e;
}

TEST(GraphCutTest, CutReachesTheMinimumEnergy) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> colour(0, 1);
  std::uniform_real_distribution<float> cost(-50, 200);
  for (int round = 0; round < 60; ++round) {
    const std::size_t w = 3 + std::size_t(round % 2), h = 3;
    const std::size_t n = w * h;
    RgbImage img{std::vector<Rgb>(n), w, h};
    for (auto& p : img.pixels) p = {colour(rng), colour(rng), colour(rng)};
    std::vector<float> fg(n), bg(n);
    std::vector<std::uint8_t> labels(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      fg[i] = cost(rng);
      bg[i] = cost(rng);
      if (rng() % 4 == 0) labels[i] = std::uint8_t(1 + rng() % 2);
    }
    const float beta = contrast_beta(img);
    const auto cut = grid_cut(img, fg, bg, labels, 50, beta);
    for (std::size_t i = 0; i < n; ++i) {
      if (labels[i] != 0) {
        EXPECT_EQ(cut[i], labels[i] == 1);
      }
    }
    // Every labelling that respects the fixed pixels costs at least as much.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t bits = 0; bits < (std::size_t(1) << n); ++bits) {
      std::vector<std::uint8_t> lab(n);
      bool ok = true;
      for (std::size_t i = 0; i < n; ++i) {
        lab[i] = (bits >> i) & 1;
        if (labels[i] != 0 && lab[i] != (labels[i] == 1)) ok = false;
      }
      if (ok) best = std::min(best, energy(img, fg, bg, lab, 50, beta));
    }
    EXPECT_NEAR(energy(img, fg, bg, cut, 50, beta), best, 1e-3) << "round " << round;
  }
}

TEST(GraphCutTest, DataCostsAreClamped) {
  gmm::Gmm model;
  model.reg = 0;
  gmm::Gaussian g;
  g.inv_cov = {1e4, 0, 0, 0, 1e4, 0, 0, 0, 1e4};
  g.log_norm = 100;  // a density far above e^50 at the mean
  g.weight = 1;
  g.mean = {0.5f, 0.5f, 0.5f};
  model.components.push_back(g);
  const RgbImage img = image_of({{0.5f, 0.5f, 0.5f}, {0.7f, 0.5f, 0.5f}, {0, 0, 0}}, 3);
  const auto [fg, bg] = data_costs(img, model, gmm::Gmm{});
  EXPECT_EQ(fg[0], -50.0f);  // −log p = −100
  const double d = double(0.7f - 0.5f);
  EXPECT_NEAR(fg[1], -100 + 0.5 * 1e4 * d * d, 1e-4);  // about 100, inside the range
  EXPECT_EQ(fg[2], 200.0f);                            // −log p = 3650
  EXPECT_EQ(bg, (std::vector<float>{200, 200, 200}));  // no components: zero density
}

// A red disc of radius 90 around (300, 200) on a blue ground, 400 × 300, read through a surface.
struct DiscScene {
  static constexpr int kW = 400, kH = 300;
  corvanthel_raster::Surface surface{corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true}};
  static bool inside(double x, double y) {
    return (x - 300) * (x - 300) + (y - 200) * (y - 200) <= 90.0 * 90.0;
  }
  DiscScene() {
    std::vector<float> px;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool in = inside(x + 0.5, y + 0.5);
        const float grain = float((x * 7 + y * 13) % 5) / 100.0f;  // a little texture
        px.insert(px.end(),
                  {in ? 0.85f + grain : 0.1f, 0.15f + grain, in ? 0.1f : 0.8f + grain, 1});
      }
    surface.write_region(Rect{0, 0, kW, kH}, px);
  }
};

// The scene's coarse answer at factor 4 (a low cell is in when its corner is), its boundary
// flags, and colour models fitted to the pixels under it.
struct CoarseDisc {
  static constexpr std::size_t f = 4, lw = 100, lh = 75;
  std::vector<std::uint8_t> low = std::vector<std::uint8_t>(lw * lh);
  std::vector<std::uint8_t> boundary = std::vector<std::uint8_t>(lw * lh);
  std::optional<gmm::Gmm> fg, bg;

  explicit CoarseDisc(const Sampler& sampler) {
    for (std::size_t y = 0; y < lh; ++y)
      for (std::size_t x = 0; x < lw; ++x)
        low[y * lw + x] = DiscScene::inside(double(x * f), double(y * f));
    for (std::size_t y = 0; y < lh; ++y)
      for (std::size_t x = 0; x < lw; ++x)
        for (std::size_t ny = y ? y - 1 : 0; ny <= std::min(lh - 1, y + 1); ++ny)
          for (std::size_t nx = x ? x - 1 : 0; nx <= std::min(lw - 1, x + 1); ++nx)
            if (low[ny * lw + nx] != low[y * lw + x]) boundary[y * lw + x] = 1;
    const RgbImage full = sampler.rgb(Rect{0, 0, DiscScene::kW, DiscScene::kH});
    std::vector<Rgb> red, blue;
    for (std::size_t i = 0; i < full.pixels.size(); ++i)
      (low[(i / DiscScene::kW / f) * lw + (i % DiscScene::kW) / f] ? red : blue)
          .push_back(full.pixels[i]);
    fg = gmm::Gmm::fit_em(red, 5, 3, 2e-5f);
    bg = gmm::Gmm::fit_em(blue, 5, 3, 2e-5f);
  }
};

TEST(GraphCutTest, RefineBandRecutsTheBoundaryAtFullResolution) {
  const DiscScene scene;
  const SurfaceSampler sampler(scene.surface);
  const Rect work{0, 0, DiscScene::kW, DiscScene::kH};
  const CoarseDisc coarse(sampler);
  const std::size_t f = coarse.f, lw = coarse.lw, lh = coarse.lh;
  const auto& low = coarse.low;
  const auto& boundary = coarse.boundary;
  const auto& fg = coarse.fg;
  const auto& bg = coarse.bg;
  ASSERT_TRUE(fg && bg);

  const auto [one, eight] = test_support::on_one_and_eight(
      [&] { return refine_band(sampler, work, f, low, boundary, lw, lh, *fg, *bg); });
  EXPECT_EQ(one, eight);
  // The disc spans tiles (192..384, 0..300) and (384..400, 192..300), the last cut at the edge.
  std::vector<Rect> rects;
  for (const auto& [t, flags] : one) {
    rects.push_back(t);
    ASSERT_EQ(flags.size(), t.area());
  }
  EXPECT_EQ(
      rects,
      (std::vector<Rect>{
          {192, 0, 384, 192}, {384, 0, 400, 192}, {192, 192, 384, 300}, {384, 192, 400, 300}}));
  std::size_t wrong = 0, band = 0;
  for (const auto& [t, flags] : one)
    for (int y = t.y0; y < t.y1; ++y)
      for (int x = t.x0; x < t.x1; ++x) {
        const bool truth = DiscScene::inside(x + 0.5, y + 0.5);
        wrong += flags[std::size_t((y - t.y0) * (t.x1 - t.x0) + (x - t.x0))] != truth;
        ++band;
      }
  EXPECT_LT(wrong, 20u) << "of " << band;

  // Without boundary flags nothing is refined.
  EXPECT_TRUE(
      refine_band(sampler, work, f, low, std::vector<std::uint8_t>(lw * lh, 0), lw, lh, *fg, *bg)
          .empty());
}

// Finishing the coarse answer with the models re-cuts its boundary: the region matches the
// analytic disc up to the anti-aliased edge, the same on one and on eight threads.
TEST(GraphCutTest, FinishRegionRefinesTheBoundary) {
  const DiscScene scene;
  const SurfaceSampler sampler(scene.surface);
  const CoarseDisc coarse(sampler);
  ASSERT_TRUE(coarse.fg && coarse.bg);
  const auto [one, eight] = test_support::on_one_and_eight([&] {
    return finish_region(sampler, Rect{0, 0, DiscScene::kW, DiscScene::kH}, coarse.f, coarse.low,
                         coarse.lw, coarse.lh, coarse.fg, *coarse.bg);
  });
  ASSERT_TRUE(one);
  EXPECT_EQ(one, eight);
  EXPECT_EQ(one->rect, (Rect{209, 109, 391, 291}));  // the disc and its softened rim
  EXPECT_GT(test_support::region_iou(*one, DiscScene::kW, DiscScene::kH, DiscScene::inside), 0.995);
}

TEST(GraphCutTest, DataCostsOnOneAndEightThreads) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> c(0, 1);
  RgbImage img{std::vector<Rgb>(50000), 250, 200};
  for (auto& p : img.pixels) p = {c(rng), c(rng), c(rng)};
  const auto fg = gmm::Gmm::fit_em(img.pixels, 5, 3, 2e-5f);
  const auto bg =
      gmm::Gmm::fit_em(std::vector<Rgb>(img.pixels.begin(), img.pixels.begin() + 999), 3, 3, 2e-5f);
  ASSERT_TRUE(fg && bg);
  const auto [one, eight] =
      test_support::on_one_and_eight([&] { return data_costs(img, *fg, *bg); });
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace segment_graphcut_test
}  // namespace corvanthel_algo::segment
