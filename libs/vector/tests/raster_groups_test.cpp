// Rows whose edges fall into groups apart in x are swept group by group. The coverage must stay
// that of the sweep over whole rows (kept in raster_reference.cpp) up to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"
#include "raster_reference.hpp"

namespace corvanthel_vector::raster {
namespace {

using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::Path;
using corvanthel_doc::vector::Subpath;

struct Rng {
  std::uint64_t state;
  double uniform() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
};

// A star winding twice around its centre, the spikes of the two turns crossing.
Path star(FillRule rule) {
  Path p;
  Subpath sub;
  sub.closed = true;
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * (2.0 * i + (i >= n / 2 ? 1.0 : 0.0)) / n + 0.001;
    const double r = i % 2 == 0 ? 250 : 110;
    sub.knots.push_back(Knot::corner({256 + r * std::cos(a), 256 + r * std::sin(a)}));
  }
  p.subpaths.push_back(sub);
  p.fill_rule = rule;
  return p;
}

// Overlapping ellipses; with `ops` the subpaths cycle through every path operation.
Path ellipses(bool ops, bool inverted, FillRule rule) {
  Path p;
  Rng rng{42};
  const PathOp cycle[] = {PathOp::Combine, PathOp::Subtract, PathOp::Exclude, PathOp::Join, PathOp::Combine};
  for (int i = 0; i < 120; ++i) {
    const double w = 4 + rng.uniform() * 60, h = 4 + rng.uniform() * 60;
    const double x = rng.uniform() * (512 - w) - 20, y = rng.uniform() * (512 - h);
    Subpath sub = shapes::ellipse(x, y, w, h).subpaths[0];
    if (ops) sub.op = cycle[i % 5];
    p.subpaths.push_back(sub);
  }
  if (ops) {
    Subpath big = shapes::ellipse(10, 30, 480, 420).subpaths[0];
    big.op = PathOp::Intersect;
    p.subpaths.push_back(big);
  }
  p.inverted = inverted;
  p.fill_rule = rule;
  return p;
}

Path cubics() {
  Path p;
  Rng rng{7};
  Subpath sub;
  auto rnd = [&] { return corvanthel_geom::Point{30 + rng.uniform() * 450, 30 + rng.uniform() * 450}; };
  Knot k = Knot::corner({256, 256});
  for (int i = 0; i < 40; ++i) {
    k.out_ctrl = rnd();
    sub.knots.push_back(k);
    const auto next = rnd();
    k = Knot{next, rnd(), next, false};
  }
  sub.knots.push_back(k);
  p.subpaths.push_back(sub);
  return p;
}

// Teeth of a comb: their flat bottoms end inside rows, joining groups apart in x by horizontal
// segments, so the winding left of a group changes part way down a row.
std::vector<Point> comb() {
  std::vector<Point> pts{{2.5, 3.25}};
  for (int i = 0; i < 12; ++i) {
    const double x = 5 + 40 * i;
    pts.push_back({x, 3.25});
    pts.push_back({x + 3.3, 60.6 + i * 0.37});
    pts.push_back({x + 27.1, 60.6 + i * 0.37});
    pts.push_back({x + 30.2, 3.25});
  }
  pts.push_back({500.5, 3.25});
  pts.push_back({500.5, 1.75});
  pts.push_back({2.5, 1.75});
  return pts;
}

// Differences of two renders: the worst and mean over pixels neither of which was snapped to 0 or
// 1, and the worst over the others.
struct Error {
  double worst = 0, sum = 0, worst_snapped = 0;
  std::size_t n = 0;
  void add(float a, float b) {
    const double d = std::abs(double(a) - double(b));
    if (a == 0 || a == 1 || b == 0 || b == 1) {
      worst_snapped = std::max(worst_snapped, d);
    } else {
      worst = std::max(worst, d);
      sum += d;
      ++n;
    }
  }
  double mean() const { return n ? sum / double(n) : 0; }
};

TEST(RasterGroups, MatchTheWholeRowSweep) {
  stroke::StrokeParams dashed;
  dashed.width = 8;
  dashed.dashes = {24, 12};
  dashed.join = stroke::LineJoin::Miter;
  stroke::StrokeParams solid = dashed;
  solid.dashes.clear();
  solid.join = stroke::LineJoin::Round;

  std::vector<std::pair<std::string, Rasterizer>> cases;
  cases.emplace_back("star non-zero", fill_rasterizer(star(FillRule::NonZero), 0.1));
  cases.emplace_back("star even-odd", fill_rasterizer(star(FillRule::EvenOdd), 0.1));
  cases.emplace_back("ellipses", fill_rasterizer(ellipses(false, false, FillRule::NonZero), 0.1));
  cases.emplace_back("ellipses, even-odd", fill_rasterizer(ellipses(false, false, FillRule::EvenOdd), 0.1));
  cases.emplace_back("ellipses, every operation", fill_rasterizer(ellipses(true, false, FillRule::EvenOdd), 0.1));
  cases.emplace_back("ellipses, every operation, inverted",
                     fill_rasterizer(ellipses(true, true, FillRule::NonZero), 0.1));
  cases.emplace_back("dashed stroke", stroke_rasterizer(cubics(), dashed, 0.1));
  cases.emplace_back("solid stroke", stroke_rasterizer(cubics(), solid, 0.1));
  Rasterizer teeth(true);
  teeth.add_component({comb()}, PathOp::Combine, FillRule::NonZero);
  teeth.add_component({{{100, 20.5}, {300, 20.5}, {300, 40.2}, {100, 40.2}}}, PathOp::Exclude, FillRule::NonZero);
  cases.emplace_back("comb", std::move(teeth));

  const Rect rects[] = {{0, 0, 512, 512}, {37, 5, 300, 90}};
  for (const auto& [name, r] : cases)
    for (const Rect& rect : rects) {
      const auto got = r.render_serial(rect);
      const auto old = reference::render(r, rect, false);
      const auto exact = reference::render(r, rect, true);
      ASSERT_EQ(got.size(), old.size());
      Error e_new, e_old;
      double covered = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        e_new.add(got[i], exact[i]);
        e_old.add(old[i], exact[i]);
        covered += exact[i];
      }
      // Both sweeps add in f32: the new one may round differently, never worse than rounding.
      EXPECT_LE(e_new.worst, std::max(e_old.worst, 1e-6)) << name << " at x " << rect.x0;
      EXPECT_LE(e_new.mean(), 1.25 * e_old.mean() + 1e-8) << name << " at x " << rect.x0;
      // Near 0 and 1 the output snaps, so a rounding change can move a value by the snap distance.
      EXPECT_LE(e_new.worst_snapped, 0x1.0p-17 + 2e-6) << name << " at x " << rect.x0;
      EXPECT_GT(covered, 100.0) << name;  // the scene is not empty
    }
}

}  // namespace
}  // namespace corvanthel_vector::raster
