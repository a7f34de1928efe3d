/*
 * Checks the ruler, guide and grid geometry mostly by calling its functions directly with plain
 * numbers: step choice, tick placement, guide picking, the command a finished guide drag yields,
 * and grid line lists. Expected values follow from a few screen-space limits (60 points between
 * labels, 4 for reaching a guide, 6 between grid lines) divided by the zoom. Only the last test
 * draws the rulers in a widget frame and drives them with a pointer, carrying the drag from frame
 * to frame in a variable it owns.
 */
#include "corvanthel_ui/rulers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace rulers_test {
namespace {

using namespace corvanthel_ui;
using namespace corvanthel_ui::rulers;
namespace ui = corvanthel_uikit;
using ui::Rect;

// The expected step is a round number of units that spans at least 60 screen points. With pixels
// at zoom 1, 50 would span only 50 points, so 100 is taken; at zoom 0.6, 100 spans just 60 and
// still passes. Inches at zoom 1e6 show the lower end: 0.001 inch already spans 72000 points, yet
// no finer step is chosen.
TEST(Rulers, MajorStepKeepsSixtyPointsBetweenLabels) {
  const double res = 72.0;
  struct Case {
    Unit unit;
    float zoom;
    double step;
  } cases[] = {
      {Unit::Pixels, 1, 100}, {Unit::Pixels, 2, 50},       {Unit::Pixels, 16, 5},
      {Unit::Pixels, 100, 1}, {Unit::Pixels, 0.1f, 1000},  {Unit::Pixels, 0.6f, 100},
      {Unit::Inches, 1, 1},   {Unit::Inches, 0.4f, 2.5},   {Unit::Cm, 4, 1},
      {Unit::Cm, 8, 0.5},     {Unit::Cm, 10, 0.25},        {Unit::Cm, 1, 2.5},
      {Unit::Mm, 64, 0.5},    {Unit::Inches, 1e6f, 0.001},
  };
  for (const Case& c : cases) {
    const double u = unit_size(c.unit, res, 1000, 72.0);
    EXPECT_DOUBLE_EQ(major_step(c.unit, u, c.zoom), c.step) << int(c.unit) << " at zoom " << c.zoom;
  }
  // Unit sizes: percent follows the measured side; points follow the point size.
  EXPECT_DOUBLE_EQ(unit_size(Unit::Percent, 300, 2000, 72), 20);
  // 144 pixels per inch over 72 points per inch gives 2 pixels a point.
  EXPECT_DOUBLE_EQ(unit_size(Unit::Points, 144, 1, points_per_inch("postScript")), 2);
  // A pica is 12 points, and at 72.27 pixels per inch a traditional point is exactly one pixel.
  EXPECT_DOUBLE_EQ(unit_size(Unit::Picas, 72.27, 1, points_per_inch("traditional")), 12);
}

// A canvas whose top ruler starts at document x = 0.
std::vector<std::string> top_labels(Unit unit, float zoom, float width, bool flip = false) {
  // The 16 added to the width is the left ruler's strip, so the top ruler's inner part is exactly
  // `width` points long.
  const Rect offered = Rect::from_min_size({0, 0}, {16 + width, 200});
  const float center = width / 2 / zoom;  // document 0 at the ruler's inner start
  auto xf = canvas::ViewXform::for_canvas(offered, zoom, {flip ? -center : center, 10}, flip, true);
  std::vector<std::string> labels;
  // Starts beyond any real position, so the first tick passes the order check below in either
  // direction.
  float last = flip ? 1e9f : -1e9f;
  for (const Tick& t : ticks(0, unit, xf, offered, DocMetrics{72, 1000, 1000}, 72.0)) {
    labels.push_back(t.label);
    // Labels increase left to right, or right to left when flipped.
    EXPECT_TRUE(flip ? t.pos < last : t.pos > last) << t.label;
    last = t.pos;
  }
  return labels;
}

TEST(Rulers, TicksAndLabelsInTheirUnits) {
  using L = std::vector<std::string>;
  EXPECT_EQ(top_labels(Unit::Inches, 0.4f, 250), (L{"0", "2.5", "5", "7.5"}));
  EXPECT_EQ(top_labels(Unit::Cm, 10, 300), (L{"0", "0.25", "0.5", "0.75", "1"}));
  EXPECT_EQ(top_labels(Unit::Pixels, 1, 350), (L{"0", "100", "200", "300"}));
  // Flipped, document 0 stays at the left and x falls to the right, so 250 points show 0 down to
  // -250. The list still runs in document order and begins with the step at or before the visible
  // range, hence -300.
  EXPECT_EQ(top_labels(Unit::Pixels, 1, 250, true), (L{"-300", "-200", "-100", "0"}));
  // Minor ticks every tenth of a step: inches at zoom 1 put them 7.2 points apart.
  const Rect offered = Rect::from_min_size({0, 0}, {116, 116});
  auto xf = canvas::ViewXform::for_canvas(offered, 1.0f, {50, 50}, false, true);
  // The inner ruler is 100 points wide, so only inches 0 and 1 (screen 16 and 88) fit. Each has
  // nine minor ticks, because the tenth would be the next major one: the first is at 16 + 7.2, the
  // fifth at 16 + 36.
  auto t = ticks(0, Unit::Inches, xf, offered, DocMetrics{72, 100, 100}, 72.0);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_FLOAT_EQ(t[0].pos, 16.0f);
  ASSERT_EQ(t[0].minor.size(), 9u);
  EXPECT_FLOAT_EQ(t[0].minor[0], 23.2f);
  EXPECT_FLOAT_EQ(t[0].minor[4], 52.0f);
  // The left ruler measures the height.
  auto left = ticks(1, Unit::Percent, xf, offered, DocMetrics{72, 100, 400}, 72.0);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left[0].label, "0");
}

// The guides are one horizontal at y 50 and two vertical at x 10 and 12. At x 11.5 both vertical
// ones are within 4 points and index 0 wins although 12 is nearer; at 15.5 the first is 5.5 away,
// so index 1 is found.
TEST(Guides, TheFirstGuideInReachNotTheNearest) {
  corvanthel_doc::Guides g{{50.0f}, {10.0f, 12.0f}};
  using R = std::optional<std::pair<Orientation, std::size_t>>;
  EXPECT_EQ(guide_at(g, true, false, 1.0f, 11.5, 500), (R{{Orientation::Vertical, 0}}));
  EXPECT_EQ(guide_at(g, true, false, 1.0f, 15.5, 500), (R{{Orientation::Vertical, 1}}));
  EXPECT_EQ(guide_at(g, true, false, 1.0f, 16.5, 500), R{});
  // Vertical guides are searched first.
  EXPECT_EQ(guide_at(g, true, false, 1.0f, 11, 50), (R{{Orientation::Vertical, 0}}));
  EXPECT_EQ(guide_at(g, true, false, 1.0f, 300, 53), (R{{Orientation::Horizontal, 0}}));
  // Four screen points: 0.5 pixels at zoom 8, 400 at the smallest zooms.
  EXPECT_EQ(guide_at(g, true, false, 8.0f, 300, 50.6), R{});
  // y 449 is 399 from the guide, just inside the 400 limit. Without that limit the reach would be
  // 4 / 0.001 = 4000 and a vertical guide would be found first.
  EXPECT_EQ(guide_at(g, true, false, 0.001f, 1000, 449), (R{{Orientation::Horizontal, 0}}));
  EXPECT_EQ(guide_at(g, true, true, 1.0f, 10, 50), R{});    // locked
  EXPECT_EQ(guide_at(g, false, false, 1.0f, 10, 50), R{});  // hidden
}

// Positions are rounded to thousandths and tested against the canvas side they measure: 400 for
// vertical guides, 300 for horizontal ones, with the edge itself included. Outside it, or at NaN,
// a new guide is dropped without a command, while an existing one is deleted.
TEST(Guides, FinishingADragMakesOneCommand) {
  using K = GuideDrag::Kind;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    GuideDrag drag;
    std::optional<std::string> command;
    std::string params;
  } cases[] = {
      {{K::New, 0, 10.00049, Orientation::Horizontal},
       "view.newGuide",
       R"({"orientation":"horizontal","position":10.0})"},
      {{K::New, 0, 10.0005, Orientation::Vertical},
       "view.newGuide",
       R"({"orientation":"vertical","position":10.001})"},
      {{K::New, 0, -0.5, Orientation::Horizontal}, std::nullopt, ""},
      {{K::New, 0, 301, Orientation::Horizontal}, std::nullopt, ""},
      {{K::New, 0, nan, Orientation::Horizontal}, std::nullopt, ""},
      {{K::New, 0, 300, Orientation::Horizontal},
       "view.newGuide",
       R"({"orientation":"horizontal","position":300.0})"},
      {{K::Move, 2, 250.5, Orientation::Vertical},
       "view.moveGuide",
       R"({"index":2,"orientation":"vertical","position":250.5})"},
      {{K::Move, 1, 401, Orientation::Vertical},
       "view.deleteGuide",
       R"({"index":1,"orientation":"vertical"})"},
      {{K::Move, 0, nan, Orientation::Horizontal},
       "view.deleteGuide",
       R"({"index":0,"orientation":"horizontal"})"},
  };
  for (const Case& c : cases) {
    auto cmd = finish_drag(c.drag, 400, 300);
    // Must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(cmd.has_value(), c.command.has_value()) << c.drag.position;
    if (!cmd) continue;
    EXPECT_EQ(cmd->id, *c.command);
    EXPECT_EQ(corvanthel_base::json::write_compact(cmd->params), c.params);
    // Only creating a guide asks for guides to be shown; moving or deleting one doesn't.
    EXPECT_EQ(cmd->show_guides, c.drag.kind == K::New);
  }
}

TEST(Grid, LinesCloserThanSixPointsAreSkipped) {
  GridSettings grid;  // 1 inch, 4 subdivisions
  const DocMetrics doc{72, 288, 144};
  // The visible area as left, top, right, bottom in document pixels, here wide enough to hide
  // nothing.
  const std::array<double, 4> all = {-1e9, -1e9, 1e9, 1e9};
  using V = std::vector<double>;
  // Minor lines are 72 / 4 = 18 pixels apart, which is 6 points at this zoom and just enough. At
  // 0.2 they'd be 3.6 points apart and vanish while the majors stay at 14.4; at 0.08 the majors
  // too fall short, at 5.76.
  GridLines third = grid_lines(grid, doc, 1.0f / 3.0f, 72, all);
  EXPECT_EQ(third.minor_x,
            (V{18, 36, 54, 72, 90, 108, 126, 144, 162, 180, 198, 216, 234, 252, 270}));
  EXPECT_EQ(third.minor_y, (V{18, 36, 54, 72, 90, 108, 126}));
  EXPECT_EQ(third.major_x, (V{72, 144, 216}));  // never on the edges
  EXPECT_EQ(third.major_y, (V{72}));
  GridLines fifth = grid_lines(grid, doc, 0.2f, 72, all);
  EXPECT_TRUE(fifth.minor_x.empty());
  EXPECT_EQ(fifth.major_x, (V{72, 144, 216}));
  EXPECT_TRUE(grid_lines(grid, doc, 0.08f, 72, all).major_x.empty());
  // Zero and one subdivision both mean major lines only, even at a zoom with ample room.
  for (std::uint32_t n : {0u, 1u}) {
    grid.subdivisions = n;
    EXPECT_TRUE(grid_lines(grid, doc, 4.0f, 72, all).minor_x.empty());
  }
  // Only the visible lines are listed.
  grid.subdivisions = 4;
  EXPECT_EQ(grid_lines(grid, doc, 1.0f, 72, {100, 0, 200, 50}).major_x, (V{144}));
  // Other units: 2.54 cm and 25.4 mm are an inch; percent refers to the width.
  for (auto [unit, every] : {std::pair{Unit::Cm, 2.54}, {Unit::Mm, 25.4}, {Unit::Percent, 25.0}}) {
    GridSettings g{every, unit, 1};
    EXPECT_EQ(grid_lines(g, doc, 1.0f, 72, all).major_x, (V{72, 144, 216})) << int(unit);
  }
  // The minor colour is the major one at 45% opacity, premultiplied: 140 × 0.45 = 63 and 255 ×
  // 0.45 rounds to 115.
  EXPECT_EQ(minor_color(Color32::from_rgb(0x8c, 0x8c, 0x8c)),
            Color32::from_rgba_premultiplied(63, 63, 63, 115));
}

TEST(Rulers, DraggingOutOfTheTopRulerMakesAHorizontalGuide) {
  widget_fixture::Backend b;
  std::optional<GuideDrag> drag, finished;
  const Rect offered = Rect::from_min_size({0, 0}, {416, 316});
  // Document point (100, 75) lands at the middle of the area inside the rulers, screen (216, 166),
  // and one document pixel covers two points.
  auto xf = canvas::ViewXform::for_canvas(offered, 2.0f, {100, 75}, false, true);
  auto frame = widget_fixture::in_region(offered, [&](ui::Ui& u) {
    // The result is kept only when there is one, because this closure runs for several frames and
    // a later empty result would otherwise erase the finished drag.
    auto f = draw_rulers(u, offered, xf, Unit::Pixels, DocMetrics{72, 200, 150}, 72.0,
                         Tokens::for_kind(ThemeKind::Ondrel), drag);
    if (f) finished = f;
  });
  b.frame(frame);
  // From the top ruler to screen y = 56: document y = 75 + (56 − 166) / 2 = 20.
  b.drag({200, 8}, {200, 56}, frame);
  // The release must also clear the caller's drag state, or the next drag would start with the old
  // one.
  EXPECT_FALSE(drag);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->orientation, Orientation::Horizontal);
  EXPECT_EQ(finished->kind, GuideDrag::Kind::New);
  EXPECT_DOUBLE_EQ(finished->position, 20.0);
  // From the left ruler: a vertical guide at x = 100 + (300 − 216) / 2 = 142.
  finished.reset();
  b.drag({8, 200}, {300, 200}, frame);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->orientation, Orientation::Vertical);
  EXPECT_DOUBLE_EQ(finished->position, 142.0);
}

}  // namespace
}  // namespace rulers_test
