// "path.fill" paints the coverage cairo computes for the same paths: painted white at full opacity
// into an empty 8-bit layer, the layer's alpha is compared with cairo's coverage of the same path
// and fill rule. Straight edges agree within one level on all but a thousandth of the pixels;
// curves are flattened within 0.01 pixel, so where they cross a pixel its coverage may differ by
// that much more (2.55 levels).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine {
namespace vector_coverage_test {
namespace {

namespace vec = corvanthel_doc::vector;
using corvanthel_geom::Point;
using testing::run;

constexpr int kSize = 256;
constexpr double kFlatness = 0.01;  // of the curves that "path.fill" fills

constexpr int kSub = 16;  // cairo draws every pixel as kSub × kSub samples

// Coverage of every pixel as cairo draws the path (every subpath one figure of the same fill),
// in levels 0..255: drawn kSub times larger with a flattening tolerance of 1/1000 pixel and
// averaged over each pixel's samples, which takes cairo's coverage close to the exact area of
// the curves.
std::vector<double> cairo_coverage(const vec::Path& path) {
  const int side = kSize * kSub;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kSub, kSub);
  cairo_set_tolerance(cr, 0.001 * kSub);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, path.fill_rule == vec::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
  for (const vec::Subpath& sub : path.subpaths) {
    if (sub.knots.empty()) continue;
    cairo_move_to(cr, sub.knots[0].anchor.x, sub.knots[0].anchor.y);
    for (const vec::Segment& seg : sub.segments())
      cairo_curve_to(cr, seg[1].x, seg[1].y, seg[2].x, seg[2].y, seg[3].x, seg[3].y);
    cairo_close_path(cr);
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const std::uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<double> levels(std::size_t(kSize) * kSize, 0.0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      levels[std::size_t(y / kSub) * kSize + std::size_t(x / kSub)] += data[y * stride + x];
  for (double& v : levels) v /= kSub * kSub;
  cairo_surface_destroy(surface);
  return levels;
}

// A closed subpath of random cubic segments around the centre, crossing itself.
vec::Subpath scribble(std::uint32_t seed, int knots) {
  vec::Subpath sub;
  sub.closed = true;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  for (int i = 0; i < knots; ++i) {
    const Point a{20 + next() * 216, 20 + next() * 216};
    sub.knots.push_back(vec::Knot{a, {a.x + 60 * (next() - 0.5), a.y + 60 * (next() - 0.5)},
                                  {a.x + 60 * (next() - 0.5), a.y + 60 * (next() - 0.5)}, false});
  }
  return sub;
}

// A closed polygon of 400 corners winding twice around the centre, its spikes crossing.
vec::Subpath spikes() {
  vec::Subpath sub;
  sub.closed = true;
  for (int i = 0; i < 400; ++i) {
    const double a = 4 * std::numbers::pi * i / 400 + (i >= 200 ? 0.011 : 0.0);
    const double r = i % 2 == 0 ? 120 : 45.5;
    sub.knots.push_back(vec::Knot::corner({128.3 + r * std::cos(a), 127.6 + r * std::sin(a)}));
  }
  return sub;
}

vec::Path with_rule(vec::Path p, vec::FillRule rule) {
  p.fill_rule = rule;
  return p;
}

TEST(PathFillCoverageTest, MatchesCairo) {
  namespace shapes = corvanthel_vector::shapes;
  vec::Path ring = shapes::ellipse(20.3, 30.6, 200.2, 180.9);
  ring.subpaths.push_back(shapes::ellipse(70.5, 80.25, 90, 70).subpaths[0]);
  ring.subpaths[1].op = vec::PathOp::Join;  // one figure with the outer ellipse, as in cairo
  vec::Path sliver;  // long and thin at a shallow slope: the edges cross many pixels partly
  sliver.subpaths.push_back(vec::Subpath{true,
                                         {vec::Knot::corner({3.2, 100.1}),
                                          vec::Knot::corner({252.7, 112.9}),
                                          vec::Knot::corner({250.1, 114.3})},
                                         vec::PathOp::Combine});
  const struct Case {
    const char* name;
    vec::Path path;
    bool straight;  // no curved segments
  } cases[] = {
      {"circle", shapes::ellipse(28, 28, 200, 200), false},
      {"star", shapes::polygon(7, 10.3, 12.7, 230.2, 226.9, 0.4), true},
      {"rounded rectangle", shapes::rounded_rect({30, 5, 60, 0.5}, 8.5, 9.25, 239.1, 180.8), false},
      {"ring even-odd", with_rule(ring, vec::FillRule::EvenOdd), false},
      {"sliver", sliver, true},
      {"scribble non-zero", with_rule(vec::Path{{scribble(7, 40)}}, vec::FillRule::NonZero), false},
      {"scribble even-odd", with_rule(vec::Path{{scribble(11, 60)}}, vec::FillRule::EvenOdd), false},
      {"spikes even-odd", with_rule(vec::Path{{spikes()}}, vec::FillRule::EvenOdd), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = testing::small_document(kSize, kSize);
    doc.layers.push_back(testing::pixel_layer("Paint", {}, {}));
    doc.work_path = c.path;
    Session session;
    session.add_document(std::move(doc), std::nullopt);
    const LayerId paint = session.active_doc()->doc->layers[2].id;
    ASSERT_TRUE(session.select_layer(paint));
    run(session, "path.fill", R"({"color": "#ffffff"})");

    const auto values = session.active_doc()->doc->layer(paint)->content.as_raster()->read_region(
        {0, 0, kSize, kSize});
    const std::vector<double> peer = cairo_coverage(c.path);
    std::size_t off = 0, covered = 0;
    double worst = 0;
    for (std::size_t i = 0; i < peer.size(); ++i) {
      const double ours = double(values[i * 4 + 3]) * 255.0;  // a whole level: the layer is 8-bit
      worst = std::max(worst, std::abs(ours - peer[i]));
      off += std::abs(std::round(ours) - std::round(peer[i])) > 1;
      covered += peer[i] > 0;
    }
    EXPECT_GT(covered, std::size_t(kSize));  // the path is on the canvas
    EXPECT_LE(worst, 1.0 + kFlatness * 255.0);
    if (c.straight) {
      EXPECT_LE(off * 1000, peer.size()) << off << " pixels differ by more than one level";
    }
  }
}

}  // namespace
}  // namespace vector_coverage_test
}  // namespace corvanthel_engine
