// Adaptive wide-angle correction: the camera rules, the three projections and their curves, the
// grid sizes, and the solve straightening lines bent by an equidistant fisheye.
#include "corvanthel_algo/wideangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace wideangle_test {
namespace {

namespace wa = corvanthel_algo::wideangle;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using wa::WideModel;

TEST(WideAngleCamera, ModelAndFocalRules) {
  struct Case {
    std::int32_t w, h;
    WideModel model;
    double focal, crop;
    WideModel want;
    double focal_px;
  };
  const Case cases[] = {
      {4000, 2000, WideModel::Auto, 0, 1, WideModel::FullSpherical, 4000 * 24 / 36.0},
      {3010, 1500, WideModel::Auto, 0, 1, WideModel::FullSpherical, 3010 * 24 / 36.0},
      {3030, 1500, WideModel::Auto, 0, 1, WideModel::Perspective, 3030 * 24 / 36.0},
      {3000, 2000, WideModel::Auto, 10, 1.5, WideModel::Fisheye, 3000 * 15 / 36.0},
      {3000, 2000, WideModel::Auto, 12, 1.5, WideModel::Perspective, 3000 * 18 / 36.0},
      {6000, 4000, WideModel::Auto, 0, 1, WideModel::Perspective, 4000},
      {6000, 4000, WideModel::Fisheye, 0, 1, WideModel::Fisheye, 2000},
      {6000, 4000, WideModel::Perspective, 10, 0.05, WideModel::Perspective, 6000 * 1 / 36.0},
      {6000, 4000, WideModel::Perspective, 10, NAN, WideModel::Perspective, 6000 * 1 / 36.0},
      // Auto by the 35 mm equivalent: below 17 mm a fisheye, from 17 mm a perspective lens.
      {3000, 2000, WideModel::Auto, 14, 1, WideModel::Fisheye, 3000 * 14 / 36.0},
      {3000, 2000, WideModel::Auto, 17, 1, WideModel::Perspective, 3000 * 17 / 36.0},
      {3000, 2000, WideModel::Auto, 11, 1.5, WideModel::Fisheye, 3000 * 16.5 / 36.0},
      // A 2:1 frame is full spherical whatever the focal length says, within 0.01 of the ratio.
      {4000, 2000, WideModel::Auto, 14, 1, WideModel::FullSpherical, 4000 * 14 / 36.0},
      {4019, 2000, WideModel::Auto, 0, 1, WideModel::FullSpherical, 4019 * 24 / 36.0},
      {3979, 2000, WideModel::Auto, 0, 1, WideModel::Perspective, 3979 * 24 / 36.0},
      {2000, 4000, WideModel::Auto, 0, 1, WideModel::Perspective, 4000 * 24 / 36.0},
      // The defaults of a focal length not given: 12 mm for a chosen fisheye, else 24 mm.
      {6000, 4000, WideModel::Fisheye, -5, 1, WideModel::Fisheye, 6000 * 12 / 36.0},
      {6000, 4000, WideModel::FullSpherical, 0, 1, WideModel::FullSpherical, 6000 * 24 / 36.0},
      {6000, 4000, WideModel::Perspective, NAN, 1, WideModel::Perspective, 6000 * 24 / 36.0},
      {6000, 4000, WideModel::Fisheye, 10, 1, WideModel::Fisheye, 6000 * 10 / 36.0},
  };
  for (const Case& c : cases) {
    wa::WideAngle s;
    s.model = c.model;
    s.focal_length = c.focal;
    s.crop_factor = c.crop;
    const wa::Camera cam = wa::Camera::for_settings(s, {10, 20, 10 + c.w, 20 + c.h});
    EXPECT_EQ(cam.model, c.want) << c.w << "x" << c.h << " " << c.focal;
    EXPECT_NEAR(cam.focal, c.focal_px, 1e-9) << c.w << "x" << c.h << " " << c.focal;
    EXPECT_EQ(cam.cx, 10 + c.w / 2.0);
    EXPECT_EQ(cam.cy, 20 + c.h / 2.0);
  }
  // An empty rectangle counts as 1 × 1.
  const wa::Camera empty = wa::Camera::for_settings({}, {5, 5, 5, 5});
  EXPECT_EQ(empty.width, 1.0);
  EXPECT_EQ(empty.height, 1.0);
}

TEST(WideAngleCamera, ProjectionsRoundTripAndArcs) {
  for (const WideModel m : {WideModel::Fisheye, WideModel::Perspective, WideModel::FullSpherical}) {
    wa::Camera cam{500, 300, 200, 600, 400, m};
    for (const Point p : {Point{300, 200}, Point{10, 15}, Point{590, 390}, Point{450, 120}}) {
      const auto q = cam.pixel(cam.ray(p));
      ASSERT_TRUE(q);
      EXPECT_NEAR(q->x, p.x, 1e-7) << int(m);
      EXPECT_NEAR(q->y, p.y, 1e-7) << int(m);
    }
    const auto same = cam.arc({100, 50}, {100, 50}, 24);
    ASSERT_EQ(same.size(), 25u);
    for (const Point& p : same) EXPECT_NEAR(p.x, 100, 1e-7);
    const auto arc = cam.arc({20, 30}, {580, 350}, 24);
    ASSERT_EQ(arc.size(), 25u);
    EXPECT_NEAR(arc.front().x, 20, 1e-7);
    EXPECT_NEAR(arc.back().y, 350, 1e-7);
  }
  // The fisheye's centre ray, and a perspective direction behind the camera.
  const wa::Camera fish{500, 300, 200, 600, 400, WideModel::Fisheye};
  EXPECT_EQ(fish.ray({300, 200}), (std::array{0.0, 0.0, 1.0}));
  const wa::Camera persp{500, 300, 200, 600, 400, WideModel::Perspective};
  EXPECT_FALSE(persp.pixel({1, 0, 1e-7}));
  // A perspective line is its own curve: every sample on the chord.
  for (const Point& p : persp.arc({0, 0}, {600, 300}, 24)) EXPECT_NEAR(p.y, p.x / 2, 1e-7);
}

// Where the scene point (X, Y, 1) lands through an equidistant fisheye of focal f centred at c.
Point fisheye(double X, double Y, double f, Point c) {
  const double r = std::hypot(X, Y);
  if (r == 0) return c;
  const double t = std::atan(r) * f / r;
  return {c.x + X * t, c.y + Y * t};
}

TEST(WideAngleSolve, GridsAndIdentity) {
  const wa::WideMesh big = wa::solve({}, {0, 0, 6000, 4000});
  EXPECT_EQ(big.cols, 48u);
  EXPECT_EQ(big.rows, 32u);
  const wa::WideMesh thin = wa::solve({}, {0, 0, 6000, 100});
  EXPECT_EQ(thin.cols, 48u);
  EXPECT_EQ(thin.rows, 2u);
  EXPECT_EQ(thin.triangles().size(), 2u * 48 * 2);
  const Rect r{0, 0, 600, 400};
  for (const double scale : {100.0, 50.0}) {
    wa::WideAngle s;
    s.scale = scale;
    // A constraint whose curve collapses takes no part.
    s.constraints = {{{10, 10}, {10, 10}, wa::Orientation::Horizontal}};
    const wa::WideMesh m = wa::solve(s, r);
    for (const auto& n : m.nodes) {
      EXPECT_NEAR(n.dst_x, 300 + scale / 100 * (n.src_x - 300), 1e-9);
      EXPECT_NEAR(n.dst_y, 200 + scale / 100 * (n.src_y - 200), 1e-9);
    }
    EXPECT_EQ(m.max_deviation, 0.0);
  }
  // Outside the rectangle the map gives the image of the nearest point inside.
  const wa::WideMesh id = wa::solve({}, r);
  const Point p = id.map(r, {-50, 700});
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 400, 1e-6);
}

TEST(WideAngleSolve, StraightensFisheyeLines) {
  const Rect r{0, 0, 600, 400};
  const Point c{300, 200};
  wa::WideAngle s;
  s.model = WideModel::Fisheye;
  s.focal_length = 24;
  const double f = 600 * 24 / 36.0;
  // Two horizontal and two vertical scene lines, bent by the lens.
  for (const double Y : {-0.6, 0.55})
    s.constraints.push_back({fisheye(-0.5, Y, f, c), fisheye(0.5, Y, f, c), wa::Orientation::Horizontal});
  for (const double X : {-0.45, 0.4})
    s.constraints.push_back({fisheye(X, -0.5, f, c), fisheye(X, 0.5, f, c), wa::Orientation::Vertical});
  const wa::WideMesh m = wa::solve(s, r);
  ASSERT_EQ(m.arcs.size(), 4u);
  // The curves are the lens's images of the lines.
  for (const Point& p : m.arcs[0]) {
    const double X = std::tan(std::hypot(p.x - c.x, p.y - c.y) / f) * (p.x - c.x) /
                     std::hypot(p.x - c.x, p.y - c.y);
    EXPECT_NEAR(fisheye(X, -0.6, f, c).y, p.y, 0.05);
  }
  EXPECT_LT(m.max_deviation, 1.0);
  for (int k = 0; k < 2; ++k) {
    const Point a = m.map(r, m.arcs[k].front()), b = m.map(r, m.arcs[k].back());
    EXPECT_LT(std::abs(std::atan2(b.y - a.y, b.x - a.x)) * 180 / std::numbers::pi, 0.1) << k;
    const Point va = m.map(r, m.arcs[2 + k].front()), vb = m.map(r, m.arcs[2 + k].back());
    EXPECT_LT(std::abs(std::atan2(vb.x - va.x, vb.y - va.y)) * 180 / std::numbers::pi, 0.25) << k;
  }
  // A free line is straightened along its own chord (on a band, whose grid of 48 × 12 cells is
  // quicker to solve the several times a free line needs).
  const Rect band{0, 0, 600, 150};
  const Point bc{300, 75};
  wa::WideAngle free = s;
  free.focal_length = 12;
  const double fb = 600 * 12 / 36.0;
  free.constraints = {{fisheye(-1.0, 0.3, fb, bc), fisheye(1.0, 0.22, fb, bc), wa::Orientation::Free}};
  const wa::WideMesh fm = wa::solve(free, band);
  EXPECT_EQ(fm.rows, 12u);
  EXPECT_LT(fm.max_deviation, 1.0);
  // The curve was bent before.
  const auto& arc = fm.arcs[0];
  double bent = 0;
  for (const Point& p : arc) {
    const Point a = arc.front(), b = arc.back();
    bent = std::max(bent, std::abs((b.y - a.y) * (p.x - a.x) - (b.x - a.x) * (p.y - a.y)) / std::hypot(b.x - a.x, b.y - a.y));
  }
  EXPECT_GT(bent, 3.0);
}

TEST(WideAngleApply, BentLineComesOutStraight) {
  // A 2-pixel line along the fisheye image of a horizontal scene line.
  const Rect r{0, 0, 300, 200};
  const Point c{150, 100};
  const double f = 300 * 12 / 36.0;
  corvanthel_raster::Surface src({corvanthel_raster::ColorMode::Grayscale, corvanthel_raster::SampleType::U8, false});
  std::vector<float> ink(300 * 200, 0.0f);
  for (int i = 0; i <= 2000; ++i) {
    const Point p = fisheye(-1.4 + 2.8 * i / 2000.0, 0.5, f, c);
    for (int dy = -1; dy <= 0; ++dy) {
      const int x = int(p.x), y = int(p.y) + dy;
      if (x >= 0 && x < 300 && y >= 0 && y < 200) ink[std::size_t(y) * 300 + x] = 1.0f;
    }
  }
  src.write_region(r, ink);
  wa::WideAngle s;
  s.model = WideModel::Fisheye;
  s.focal_length = 12;
  s.constraints = {{fisheye(-1.4, 0.5, f, c), fisheye(1.4, 0.5, f, c), wa::Orientation::Horizontal}};
  const auto out = wa::apply(src, r, s, corvanthel_algo::transform::Interp::Bilinear);
  // The ink's row centroid in every inner column stays within about a pixel of one row.
  const std::vector<float> v = out.read_region(r);
  const std::size_t stride = out.format().samples_per_pixel();
  double lo = 1e9, hi = -1e9;
  // The inner columns of the line (its ends lie near x = 58 and 242 in the photo).
  int columns = 0;
  for (int x = 70; x < 230; ++x) {
    double sum = 0, wsum = 0;
    for (int y = 0; y < 200; ++y) {
      const std::size_t at = (std::size_t(y) * 300 + x) * stride;
      const double w = v[at] * (stride == 2 ? v[at + 1] : 1.0f);
      sum += w * y, wsum += w;
    }
    if (wsum < 1.5) continue;
    ++columns;
    lo = std::min(lo, sum / wsum), hi = std::max(hi, sum / wsum);
  }
  EXPECT_GT(columns, 150);
  EXPECT_LT(hi - lo, 1.5);
  // The source line itself spans many rows.
  EXPECT_GT(fisheye(0, 0.5, f, c).y - fisheye(-1.4, 0.5, f, c).y, 10);
}

}  // namespace
}  // namespace wideangle_test
