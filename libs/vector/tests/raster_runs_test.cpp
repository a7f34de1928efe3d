#include "corvanthel_vector/raster_runs.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "corvanthel_vector/vector.hpp"

namespace corvanthel_vector::raster {
namespace {

using corvanthel_raster::CoverageRuns;

// A small linear congruential generator: uniform values in [lo, hi).
struct Lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 17;
  }
  double uniform(double lo, double hi) { return lo + static_cast<double>(next() >> 11) * 0x1.0p-36 * (hi - lo); }
};

// The runs spelled out pixel by pixel, after checking their form: each row's runs tile the
// rectangle's columns in order, and neighbours differ.
std::vector<float> expand(const CoverageRuns& runs, const std::string& what) {
  std::vector<float> out;
  const Rect& r = runs.rect;
  EXPECT_EQ(runs.row_begin.size(), std::size_t(r.height()) + 1) << what;
  if (runs.row_begin.size() != std::size_t(r.height()) + 1) return out;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    std::int32_t x = r.x0;
    const auto row = runs.row(y);
    for (std::size_t k = 0; k < row.size(); ++k) {
      EXPECT_EQ(row[k].x0, x) << what << ", row " << y;
      EXPECT_LT(row[k].x0, row[k].x1) << what << ", row " << y;
      if (k > 0) {
        EXPECT_NE(std::bit_cast<std::uint32_t>(row[k].value), std::bit_cast<std::uint32_t>(row[k - 1].value));
      }
      for (; x < row[k].x1; ++x) out.push_back(row[k].value);
    }
    EXPECT_EQ(x, r.x1) << what << ", row " << y;
  }
  return out;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float f : v) b.push_back(std::bit_cast<std::uint32_t>(f));
  return b;
}

// Random polygons (some self-crossing, some tiny, some reaching past the windows) in one to four
// components of every operation and fill rule, plain and inverted, with and without a coverage
// scale: in every window, on one thread and on the pool, the runs are the dense render bit for bit.
TEST(RasterRuns, EqualTheDenseRenderBitForBit) {
  Lcg rng{2024};
  const Rect windows[] = {{0, 0, 300, 300}, {-40, 17, 75, 90}, {290, -20, 420, 10}, {5, 5, 12, 9}, {0, 0, 1, 1}};
  const PathOp ops[] = {PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude, PathOp::Join};
  for (int trial = 0; trial < 24; ++trial) {
    Rasterizer r(trial % 3 == 1);
    const int components = 1 + int(rng.next() % 4);
    for (int c = 0; c < components; ++c) {
      std::vector<std::vector<Point>> polys;
      const int count = 1 + int(rng.next() % (trial % 4 == 0 ? 400 : 6));
      for (int k = 0; k < count; ++k) {
        const double cx = rng.uniform(-30, 330), cy = rng.uniform(-30, 330);
        const double size = rng.next() % 3 == 0 ? rng.uniform(0.05, 2) : rng.uniform(2, 160);
        std::vector<Point> poly;
        const int points = 3 + int(rng.next() % 7);
        for (int p = 0; p < points; ++p) poly.push_back({cx + rng.uniform(-size, size), cy + rng.uniform(-size, size)});
        polys.push_back(std::move(poly));
      }
      r.add_component(polys, ops[rng.next() % 5], rng.next() % 2 ? FillRule::EvenOdd : FillRule::NonZero);
    }
    if (trial % 5 == 2) r.scale_coverage(0.37f);
    if (trial % 7 == 3) r.scale_coverage(0.0f);
    for (const Rect& w : windows) {
      const std::string what = "trial " + std::to_string(trial) + " in " + std::to_string(w.x0) + "," +
                               std::to_string(w.y0) + "," + std::to_string(w.x1) + "," + std::to_string(w.y1);
      const auto dense = bits(r.render(w));
      CoverageRuns pooled, serial;
      render_runs(r, w, pooled);
      render_runs_serial(r, w, serial);
      EXPECT_EQ(bits(expand(pooled, what)), dense) << what;
      EXPECT_EQ(pooled.runs, serial.runs) << what;
      EXPECT_EQ(pooled.row_begin, serial.row_begin) << what;
    }
  }
}

TEST(RasterRuns, EdgesReachingFarOutsideEqualTheDenseRender) {
  // Edges to 1e125 and back, nearly horizontal ones across the whole window, and a sliver whose
  // slope overflows the positions: the cells the runs read are those the edges can have written.
  const std::vector<std::vector<std::vector<Point>>> cases = {
      {{{-30, -30}, {1e125, 2.5}, {10, 40}}},
      {{{-1e125, 7.25}, {50, 7.5}, {60, 30}, {-1e120, 31}}},
      {{{-20, 3.3}, {500, 3.4}, {500, 3.45}, {-20, 3.38}}, {{5, 5}, {5, 6}, {1e300, 5.5}}},
  };
  const Rect window{-8, -8, 72, 40};
  for (std::size_t k = 0; k < cases.size(); ++k)
    for (bool inverted : {false, true}) {
      Rasterizer r(inverted);
      r.add_component(cases[k], PathOp::Combine, FillRule::NonZero);
      CoverageRuns runs;
      render_runs(r, window, runs);
      const std::string what = "case " + std::to_string(k) + (inverted ? ", inverted" : "");
      EXPECT_EQ(bits(expand(runs, what)), bits(r.render(window))) << what;
    }
}

TEST(RasterRuns, RowsNothingReachesAreOneRun) {
  Rasterizer plain(false), inverted(true);
  for (Rasterizer* r : {&plain, &inverted})
    r->add_component({{{2, 2}, {6, 2}, {6, 3}, {2, 3}}}, PathOp::Combine, FillRule::NonZero);
  CoverageRuns runs;
  render_runs(plain, {0, 10, 40, 12}, runs);
  EXPECT_EQ(runs.runs, (std::vector<corvanthel_raster::CoverageRun>{{0, 40, 0.0f}, {0, 40, 0.0f}}));
  render_runs(inverted, {0, 10, 40, 12}, runs);
  EXPECT_EQ(runs.runs, (std::vector<corvanthel_raster::CoverageRun>{{0, 40, 1.0f}, {0, 40, 1.0f}}));
  // A row through the rectangle: empty, covered, empty.
  render_runs(plain, {0, 2, 40, 3}, runs);
  EXPECT_EQ(runs.runs, (std::vector<corvanthel_raster::CoverageRun>{{0, 2, 0.0f}, {2, 6, 1.0f}, {6, 40, 0.0f}}));
  render_runs(plain, {3, 3, 3, 9}, runs);
  EXPECT_TRUE(runs.runs.empty());
}

}  // namespace
}  // namespace corvanthel_vector::raster
