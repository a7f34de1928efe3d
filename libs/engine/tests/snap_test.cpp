// Snapping targets: which line wins, the grid, rectangles, and which layers take part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/snap.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace snap_test {
namespace {

using namespace testing;
using snap::Candidate;
using snap::SnapKind;
using snap::SnapTargets;

SnapTargets with_xs(std::vector<Candidate> xs) {
  SnapTargets t;
  t.canvas = {0, 0, 400, 300};
  t.xs = std::move(xs);
  return t;
}

TEST(SnapTest, NearestCandidatePriorities) {
  const struct {
    const char* what;
    std::vector<Candidate> xs;
    std::optional<double> grid;
    double value, tolerance;
    std::optional<double> pos;
    SnapKind kind;
  } cases[] = {
      {"nearer layer edge beats guide", {{100, 0, 300, SnapKind::Guide}, {103, 0, 300, SnapKind::LayerEdge}}, {}, 102,
       4, 103, SnapKind::LayerEdge},
      {"guide wins a tie", {{100, 0, 300, SnapKind::LayerEdge}, {100, 0, 300, SnapKind::Guide}}, {}, 101, 4, 100,
       SnapKind::Guide},
      {"first of equal non-guides stays", {{98, 0, 300, SnapKind::CanvasEdge}, {102, 0, 300, SnapKind::LayerEdge}}, {},
       100, 4, 98, SnapKind::CanvasEdge},
      {"out of tolerance", {{110, 0, 300, SnapKind::Guide}}, {}, 100, 4, {}, SnapKind::Guide},
      {"grid line too far", {}, 50.0, 124, 2, {}, SnapKind::Grid},
      {"grid line in reach", {}, 50.0, 149, 2, 150, SnapKind::Grid},
      {"grid only when strictly nearer", {{150, 0, 300, SnapKind::LayerEdge}}, 50.0, 149, 2, 150, SnapKind::LayerEdge},
      {"grid nearer than a candidate", {{147.5, 0, 300, SnapKind::Guide}}, 50.0, 149, 2, 150, SnapKind::Grid},
  };
  for (const auto& c : cases) {
    SnapTargets t = with_xs(c.xs);
    t.grid = c.grid;
    const auto hit = t.nearest(true, c.value, c.tolerance);
    ASSERT_EQ(hit.has_value(), c.pos.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->pos, *c.pos) << c.what;
    EXPECT_EQ(hit->kind, c.kind) << c.what;
  }
}

TEST(SnapTest, PointsAndRectangles) {
  SnapTargets t = with_xs({{100, 10, 20, SnapKind::Guide}});
  t.ys = {{50, 0, 400, SnapKind::CanvasCenter}};
  const auto p = t.snap_point({101, 48}, 4);
  EXPECT_EQ(p.point, (std::array<double, 2>{100, 50}));
  EXPECT_EQ(p.snapped, 2u);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0], (snap::GuideLine{100, 10, 48, SnapKind::Guide, true}));
  EXPECT_EQ(p.lines[1], (snap::GuideLine{50, 0, 400, SnapKind::CanvasCenter, false}));

  // The centre is 1 from a guide, the left edge 3 from a layer edge: the centre's correction.
  SnapTargets r = with_xs({{61, 0, 300, SnapKind::Guide}, {17, 0, 300, SnapKind::LayerEdge}});
  const auto snapped = r.snap_rect({20, 0, 100, 10}, 4);
  EXPECT_EQ(snapped.dx, 1.0);
  EXPECT_EQ(snapped.dy, 0.0);
  ASSERT_EQ(snapped.lines.size(), 1u);
  EXPECT_EQ(snapped.lines[0], (snap::GuideLine{61, 0, 300, SnapKind::Guide, true}));
  // Nothing in reach: no offset.
  EXPECT_EQ(r.snap_rect({200, 0, 210, 10}, 4).dx, 0.0);
}

TEST(SnapTest, TargetsFromADocument) {
  Document d("Doc", 100, 80, ColorMode::Rgb, SampleType::U8);
  Layer shown = pixel_layer("shown", {10, 20, 30, 40}, {1, 0, 0, 1});
  Layer hidden = pixel_layer("hidden", {50, 50, 60, 60}, {1, 0, 0, 1});
  hidden.visible = false;
  Layer dragged = pixel_layer("dragged", {70, 5, 75, 6}, {1, 0, 0, 1});
  const LayerId dragged_id = dragged.id;
  d.layers = {shown, hidden, dragged};
  d.guides.vertical = {33};
  snap::SnapOptions options;
  options.layers = true;
  options.guides = true;
  options.canvas = true;
  const SnapTargets t = SnapTargets::from_document(d, options, {dragged_id});
  std::vector<std::pair<double, SnapKind>> xs;
  for (const Candidate& c : t.xs) xs.emplace_back(c.pos, c.kind);
  const std::vector<std::pair<double, SnapKind>> expected = {
      {0, SnapKind::CanvasEdge}, {100, SnapKind::CanvasEdge}, {50, SnapKind::CanvasCenter}, {33, SnapKind::Guide},
      {10, SnapKind::LayerEdge}, {30, SnapKind::LayerEdge},   {20, SnapKind::LayerCenter},
  };
  EXPECT_EQ(xs, expected);
  EXPECT_EQ(snap::layer_rect(d, d.layers[0].id), (std::array<double, 4>{10, 20, 30, 40}));
  EXPECT_FALSE(snap::layer_rect(d, LayerId{999999999}));
  // With a selection, layer bounds are cut to it.
  d.selection = Surface({ColorMode::Grayscale, SampleType::U8, false});
  d.selection->fill_rect({0, 0, 20, 25}, std::vector<float>{1.0f});
  EXPECT_EQ(snap::layer_rect(d, d.layers[0].id), (std::array<double, 4>{10, 20, 20, 25}));
}

// A layer is shown only while every group around it is: the layers of a hidden group, those of
// a visible group inside it included, are no targets; a visible group's layers and the layers
// after the hidden group are.
TEST(SnapTest, LayersOfAHiddenGroupAreNoTargets) {
  Document d("Doc", 100, 80, ColorMode::Rgb, SampleType::U8);
  Layer inner("inner", LayerContent::group({pixel_layer("deep", {1, 1, 2, 2}, {1, 0, 0, 1})}));
  Layer hidden("hidden", LayerContent::group({pixel_layer("in hidden", {3, 3, 5, 5}, {1, 0, 0, 1}),
                                              std::move(inner)}));
  hidden.visible = false;
  Layer shown("shown", LayerContent::group({pixel_layer("in shown", {10, 0, 20, 1}, {1, 0, 0, 1})}));
  d.layers = {std::move(hidden), std::move(shown), pixel_layer("after", {40, 0, 50, 1}, {1, 0, 0, 1})};
  snap::SnapOptions options;
  options.layers = true;
  const SnapTargets t = SnapTargets::from_document(d, options, {});
  std::vector<double> xs;
  for (const Candidate& c : t.xs) xs.push_back(c.pos);
  EXPECT_EQ(xs, (std::vector<double>{10, 20, 15, 40, 50, 45}));
}

// The ordered search gives the answers of a search of every line: on many lines at whole and
// half positions (so that ties happen), with and without the order, for points and rectangles.
TEST(SnapTest, OrderedSearchAnswersAsTheWholeSearch) {
  SnapTargets t;
  t.canvas = {0, 0, 400, 300};
  t.grid = 25.0;
  const SnapKind kinds[] = {SnapKind::Guide, SnapKind::LayerEdge, SnapKind::LayerCenter,
                            SnapKind::CanvasEdge};
  for (std::uint32_t i = 0; i < 300; ++i) {
    const double pos = double((i * 7919u) % 800u) / 2.0;
    t.xs.push_back({pos, 0, 300, kinds[i % 4]});
    t.ys.push_back({400 - pos, 0, 400, kinds[(i + 1) % 4]});
  }
  SnapTargets whole = t;
  t.prepare();
  ASSERT_EQ(t.x_order.size(), t.xs.size());
  for (int k = 0; k < 400; ++k) {
    const double v = k * 1.013 - 3.0;
    for (const double tol : {0.25, 3.0, 8.0}) {
      EXPECT_EQ(t.nearest(true, v, tol), whole.nearest(true, v, tol)) << v << " " << tol;
      EXPECT_EQ(t.nearest(false, v, tol), whole.nearest(false, v, tol)) << v << " " << tol;
      EXPECT_EQ(t.snap_point({v, 300 - v}, tol), whole.snap_point({v, 300 - v}, tol)) << v;
      const std::array<double, 4> r{v, v / 2, v + 37.5, v / 2 + 20};
      EXPECT_EQ(t.snap_rect(r, tol), whole.snap_rect(r, tol)) << v;
    }
  }
  // A list changed after `prepare` is searched whole.
  t.xs.push_back({1000, 0, 300, SnapKind::Guide});
  EXPECT_EQ(t.nearest(true, 999, 2)->pos, 1000);
}

// Many lines at one place (the edges of layers stacked in a column): the nearest is still the
// guide among them, found through the order as through the whole list, with more ties than the
// search holds in place.
TEST(SnapTest, AGuideWinsAmongManyTiedLines) {
  for (const std::size_t ties : {std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{80}}) {
    std::vector<Candidate> xs(ties, Candidate{100, 0, 300, SnapKind::LayerEdge});
    xs.push_back({100, 0, 300, SnapKind::Guide});
    xs.push_back({90, 0, 300, SnapKind::CanvasEdge});
    SnapTargets whole = with_xs(xs);
    SnapTargets ordered = whole;
    ordered.prepare();
    for (const SnapTargets* t : {&whole, &ordered}) {
      const auto hit = t->nearest(true, 101, 4);
      ASSERT_TRUE(hit) << ties;
      EXPECT_EQ(hit->kind, SnapKind::Guide) << ties;
      const snap::SnapRect r = t->snap_rect({99, 10, 139, 20}, 4);
      EXPECT_EQ(r.dx, 1.0) << ties;
      ASSERT_FALSE(r.lines.empty()) << ties;
      EXPECT_EQ(r.lines.front().kind, SnapKind::Guide) << ties;
    }
  }
}

// The bucketed search of sorted positions answers as the standard library's binary search: on
// no lines, one line, equal lines, a cluster with one far line, lines at the infinities, and
// queries below, on, between and above them, and NaN.
TEST(SnapTest, SortedLinesSearchAnswersAsTheBinarySearch) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> lists = {
      {},
      {5.0},
      {2.0, 2.0, 2.0, 2.0},
      {0.0, 0.001, 0.002, 0.003, 0.004, 1e6},
      {-kInf, -3.0, 0.5, 7.25, kInf},
      {-40.5, -1.0, 0.0, 0.0, 3.0, 3.5, 18.0, 18.0, 18.0, 90.0, 1000.0},
  };
  for (const auto& list : lists) {
    snap::SortedLines lines;
    lines.pos = list;
    lines.index();
    std::vector<double> queries = {-kInf, kInf, std::nan(""), -1e9, 1e9};
    for (const double v : list)
      queries.insert(queries.end(),
                     {v, std::nextafter(v, -kInf), std::nextafter(v, kInf), v + 0.5});
    for (int k = -100; k <= 1100; k += 7) queries.push_back(k * 1.0);
    for (const double v : queries) {
      const auto want = std::size_t(std::lower_bound(list.begin(), list.end(), v) - list.begin());
      EXPECT_EQ(lines.lower_bound(v), want) << list.size() << " lines, at " << v;
    }
  }
}

}  // namespace
}  // namespace snap_test
}  // namespace corvanthel_engine
