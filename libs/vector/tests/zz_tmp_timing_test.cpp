/*
 * Two diagnostics that print their findings and assert nothing: one times the fuzz entry point on
 * each file named in the ZZ_FILES list, the other prints the pixels where two renders of one
 * dashed stroke differ by more than 0.002.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <cstdlib>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
TEST(ZzTiming, Files) {
  const char* list = std::getenv("ZZ_FILES");
  if (!list) return;
  std::ifstream names(list);
  std::string name;
  while (std::getline(names, name)) {
    std::ifstream in(name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The clock starts after the file is read, so only the call is timed.
    auto t0 = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    auto t1 = std::chrono::steady_clock::now();
    std::printf("%.4f %s\n", std::chrono::duration<double>(t1 - t0).count(), name.c_str());
  }
}
#include "corvanthel_vector/vector.hpp"
#include "raster_sweep.hpp"
namespace corvanthel_vector {
TEST(ZzTiming, FanError) {
  using corvanthel_geom::Point;
  // The knots form a half circle of radius 12 around (16, 20); with a half width of 20 the stroke
  // reaches past that centre.
  constexpr double k = 0.5522847498 * 12;
  const Point anchors[] = {{4, 20}, {16, 8}, {28, 20}};
  const Point ins[] = {{4, 20}, {16 - k, 8}, {28, 20 - k}}, outs[] = {{4, 20 - k}, {16 + k, 8}, {28, 20}};
  Path half;
  Subpath sub;
  for (int i = 0; i < 3; ++i) sub.knots.push_back(Knot{anchors[i], ins[i], outs[i], false});
  half.subpaths.push_back(sub);
  stroke::StrokeParams fan;
  fan.cap = stroke::LineCap::Butt;
  fan.width = 40;
  fan.dashes = {0.02, 0.01};
  const corvanthel_geom::Rect window{-8, -8, 40, 40};
  Rasterizer r = stroke_rasterizer(half, fan, 0.1, window);
  Rasterizer ex = r;
  raster::RasterAccess::data(ex).row_crossing_floor = UINT64_MAX;
  raster::RasterAccess::data(r).row_crossing_floor = 0;
  auto a = r.render_serial(window), b = ex.render_serial(window);
  // The window is 48 pixels wide, so index 50 prints as 2,1, counted from its corner at (-8, -8).
  for (std::size_t i = 0; i < a.size(); ++i) if (std::abs(a[i]-b[i]) > 0.002) std::printf("px %zu,%zu: %g vs %g\n", i % 48, i / 48, a[i], b[i]);
}
}
