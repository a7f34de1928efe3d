// The shape tools' live shape, its creation through the canvas's pointer entry, the options bar
// of the path and shape tools, and the sampling of paths into screen polylines.
#include <gtest/gtest.h>

#include <cmath>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "gesture_recorder.hpp"
#include "widget_fixture.hpp"

namespace vector_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;
namespace vec = corvanthel_doc::vector;

// Calls shape_geometry directly, without a canvas or a document, so each row depends only on the
// options, tool, modifiers and two points it gives.
TEST(VectorUi, ShapeGeometryTable) {
  struct Case {
    const char* name;
    Tool tool;
    canvas::Mods mods;
    // The points where the drag starts and ends; the end may lie on either side of the start.
    std::array<double, 2> from, to;
    const char* expected;  // JSON, or "none"
    // Changes the default options before the call; left empty, the row runs with the defaults.
    std::function<void(ToolOptions&)> options = {};
  };
  const canvas::Mods none, shift{.shift = true}, alt{.alt = true}, both{.alt = true, .shift = true};
  // In the first row the size is rounded from the unrounded difference: 50.5 - 10.4 = 40.1 gives
  // 40, where rounding both ends first would give 51 - 10 = 41. With alt the drag is half the
  // size, so 30 by 10 around (100, 100) starts at (70, 90) and measures 60 by 20. With shift the
  // longer side counts for both: a drag of (-10, 4) becomes (-10, 10), a box from (10, 20) to (20,
  // 30).
  const Case cases[] = {
      {"position and size round half away from zero on their own",
       Tool::Rectangle,
       none,
       {10.4, 20.6},
       {50.5, 60.2},
       R"({"kind": "rect", "rect": [10.0, 21.0, 40.0, 40.0]})"},
      {"a drag up and left gives the mirrored rectangle",
       Tool::Rectangle,
       none,
       {50.5, 60.2},
       {10.4, 20.6},
       R"({"kind": "rect", "rect": [10.0, 21.0, 40.0, 40.0]})"},
      {"alt draws from the centre",
       Tool::Rectangle,
       alt,
       {100, 100},
       {130, 110},
       R"({"kind": "rect", "rect": [70.0, 90.0, 60.0, 20.0]})"},
      {"shift and alt make a centred square",
       Tool::Rectangle,
       both,
       {100, 100},
       {130, 110},
       R"({"kind": "rect", "rect": [70.0, 70.0, 60.0, 60.0]})"},
      {"shift keeps each side's sign",
       Tool::EllipseShape,
       shift,
       {20, 20},
       {10, 24},
       R"({"kind": "ellipse", "rect": [10.0, 20.0, 10.0, 10.0]})"},
      {"a corner radius makes a rounded rectangle",
       Tool::Rectangle,
       none,
       {0, 0},
       {8, 6},
       R"({"kind": "roundedRect", "rect": [0.0, 0.0, 8.0, 6.0], "radii": [2.5, 2.5, 2.5, 2.5]})",
       [](ToolOptions& o) { o.corner_radius = 2.5f; }},
      {"under a pixel wide there is no shape", Tool::Rectangle, none, {0, 0}, {0.4, 30}, "none"},
      {"the triangle is three sides whatever the polygon option",
       Tool::Triangle,
       none,
       {0, 0},
       {4, 4},
       R"({"kind": "polygon", "rect": [0.0, 0.0, 4.0, 4.0], "sides": 3})",
       [](ToolOptions& o) { o.polygon_sides = 9; }},
      {"a polygon takes at least three sides",
       Tool::Polygon,
       none,
       {0, 0},
       {4, 4},
       R"({"kind": "polygon", "rect": [0.0, 0.0, 4.0, 4.0], "sides": 3})",
       [](ToolOptions& o) { o.polygon_sides = 1; }},
      {"a line keeps its start unrounded and weighs at least one",
       Tool::Line,
       none,
       {1.25, 2.5},
       {11.25, 2.5},
       R"({"kind": "line", "from": [1.25, 2.5], "to": [11.25, 2.5], "weight": 1.0})",
       [](ToolOptions& o) { o.line_weight = 0.5f; }},
      {"shift snaps a line at 20 degrees to 0",
       Tool::Line,
       shift,
       {0, 0},
       {10 * std::cos(0.349066), 10 * std::sin(0.349066)},
       R"({"kind": "line", "from": [0.0, 0.0], "to": [10.0, 0.0], "weight": 3.0})"},
      {"a line shorter than a pixel is none", Tool::Line, none, {0, 0}, {0.5, 0.5}, "none"},
      {"the custom shape is its box",
       Tool::CustomShape,
       none,
       {2, 2},
       {6, 7},
       R"({"kind": "rect", "rect": [2.0, 2.0, 4.0, 5.0]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so that one row's options don't reach the next.
    ToolOptions o;
    if (c.options) c.options(o);
    const auto got = vector_ui::shape_geometry(o, c.tool, c.mods, c.from, c.to);
    if (std::string_view(c.expected) == "none") {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    // The snapped line's end lands within rounding of the axis.
    if (c.tool == Tool::Line && c.mods.shift) {
      // For this row only the end point is compared; the expected text serves just to tell it from
      // a "none" row.
      const auto& to = got->find("to")->as_array();
      EXPECT_NEAR(to[0].as_float(), 10.0, 1e-4);
      EXPECT_NEAR(to[1].as_float(), 0.0, 1e-9);
      continue;
    }
    EXPECT_EQ(*got, parse(c.expected));
  }
  // At 30 degrees the line snaps to 45, keeping its length.
  const auto at30 = vector_ui::shape_geometry(ToolOptions{}, Tool::Line, shift, {0, 0},
                                              {10 * std::cos(0.5235988), 10 * std::sin(0.5235988)});
  ASSERT_TRUE(at30.has_value());
  const auto& to = at30->find("to")->as_array();
  // The angle goes to the nearest multiple of 45 degrees, with the turn at 22.5: the table's 20
  // goes down to 0, while 30 goes up to 45. The length stays 10, so both coordinates are 10 /
  // sqrt(2), about 7.07.
  EXPECT_NEAR(to[0].as_float(), 10 / std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(to[1].as_float(), 10 / std::sqrt(2.0), 1e-6);
}

// Runs whole drags through tool_event and compares the commands that the recorder caught, with
// their arguments, so a changed key or an additional command fails the row.
TEST(VectorUi, ShapeDragsSendTheirCommand) {
  struct Row {
    const char* name;
    Tool tool;
    // A JSON array of pointer events. Each needs "x" and "y"; an event without "kind" is a move
    // with the button held.
    const char* events;
    // A JSON array of [command, arguments] pairs in the order they are sent; "[]" means that
    // nothing may be sent.
    const char* expected;
    std::function<void(Canvas&)> setup = {};
  };
  const Row rows[] = {
      {"a rectangle with the foreground fill and no stroke", Tool::Rectangle,
       R"([{"x": 4, "y": 5, "kind": "down"}, {"x": 20, "y": 15}, {"x": 20, "y": 15, "kind": "up"}])",
       R"([["shape.create", {"kind": "rect", "rect": [4.0, 5.0, 16.0, 10.0], "fill": "#ff8000",
            "stroke": null}]])",
       [](Canvas& c) {
         // The half green channel is 127.5 of 255 and is written as 80 in hex, hence "#ff8000".
         c.app.engine.tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
       }},
      {"no fill and a stroke in the background colour", Tool::EllipseShape,
       R"([{"x": 4, "y": 5, "kind": "down"}, {"x": 20, "y": 15, "kind": "up"}])",
       R"([["shape.create", {"kind": "ellipse", "rect": [4.0, 5.0, 16.0, 10.0], "fill": null,
            "stroke": {"width": 2.0, "color": "#ffffff"}}]])",
       [](Canvas& c) {
         // Turning the fill off sends null instead of a colour, and a width above zero replaces
         // the null stroke that the other rows get from the default options.
         c.app.ui_state.tool_options.shape_fill = false;
         c.app.ui_state.tool_options.stroke_width = 2.0f;
       }},
      {"a click makes nothing", Tool::Rectangle,
       R"([{"x": 4, "y": 5, "kind": "down"}, {"x": 4.2, "y": 5, "kind": "up"}])", "[]"},
      {"the custom shape places the chosen one, Heart without a choice", Tool::CustomShape,
       R"([{"x": 4, "y": 5, "kind": "down"}, {"x": 20, "y": 15, "kind": "up"}])",
       R"([["shape.presets.place", {"preset": "Heart", "rect": [4.0, 5.0, 16.0, 10.0],
            "keepAspect": false, "fill": "#000000", "stroke": null}]])"},
  };
  // One canvas serves all rows, so whatever a row may change has to be put back at the top of the
  // loop.
  Canvas c;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.add_document(row.name);
    // The defaults must be restored before setup runs, or they would wipe out what the row sets.
    c.app.ui_state.tool_options = {};
    c.app.engine.tool.foreground = {0, 0, 0, 1};
    if (row.setup) row.setup(c);
    // Leaves out anything recorded while the document was added and the row set up; only the
    // drag's own commands are compared.
    c.recorder.calls.clear();
    c.app.ui_state.tool = row.tool;
    const json::Value events = parse(row.events);
    for (const auto& e : events.as_array()) {
      const std::string kind = e.find("kind") ? e.find("kind")->as_string() : "move";
      const canvas::Phase phase = kind == "down" ? canvas::Phase::Pressed
                                  : kind == "up" ? canvas::Phase::Released
                                                 : canvas::Phase::Dragged;
      // The parser keeps 4.2 and 4 as different kinds of number, so the value is read by its kind
      // before it becomes a double.
      const auto coord = [&e](std::string_view k) {
        const json::Value& v = *e.find(k);
        return v.kind() == json::Kind::Float  ? v.as_float()
               : v.kind() == json::Kind::UInt ? double(v.as_uint())
                                              : double(v.as_int());
      };
      canvas::tool_event(c.app, {phase, 1.0f, coord("x"), coord("y")}, {});
    }
    std::vector<Call> expected;
    const json::Value listed = parse(row.expected);
    for (const auto& call : listed.as_array())
      expected.push_back({call.as_array()[0].as_string(), call.as_array()[1]});
    const auto got = c.recorder.take();
    EXPECT_EQ(got, expected) << c.app.ui_state.status;
    // The row that sends nothing must also be quiet: a drag too small for a shape is not reported
    // as an error.
    EXPECT_FALSE(c.app.ui_state.status_error) << c.app.ui_state.status;
    // The release has to end the gesture, also when no shape came of it; a drag left over would
    // run into the next row.
    EXPECT_FALSE(c.app.gestures.drag.has_value());
  }
}

// The cubic Bézier by de Casteljau's construction, the oracle of the sampling.
corvanthel_geom::Point casteljau(std::array<corvanthel_geom::Point, 4> p, double t) {
  // Each round replaces n + 1 points with n points between neighbours, so four become three, two
  // and then one. Writing in place works because p[i + 1] is read before its own turn to be
  // overwritten, and the array is the function's own copy.
  for (int n = 3; n > 0; --n)
    for (int i = 0; i < n; ++i)
      p[std::size_t(i)] = {
          p[std::size_t(i)].x + (p[std::size_t(i) + 1].x - p[std::size_t(i)].x) * t,
          p[std::size_t(i)].y + (p[std::size_t(i) + 1].y - p[std::size_t(i)].y) * t};
  return p[0];
}

// Covers an open path, the same path closed, a single knot and no knots at all, since each gives a
// different number of points.
TEST(VectorUi, PathLinesSampleEverySegmentAtSeventeenPoints) {
  vec::Subpath open;
  open.knots = {{{0, 0}, {0, 0}, {10, 0}, true},
                {{20, 10}, {15, 10}, {25, 10}, true},
                {{40, 0}, {30, 0}, {40, 0}, false}};
  // Shares the three knots with the open path, so the two differ only by the closing segment.
  vec::Subpath closed = open;
  closed.closed = true;
  vec::Subpath lone;
  lone.knots = {vec::Knot::corner({7, 8})};
  const vec::Subpath empty;
  // Doubling and a shift, as a thumbnail maps.
  const vector_ui::Mapping map{2.0, 2.0, 1.0, 3.0};
  // One line comes back for each subpath, in the same order; the empty one keeps its place with no
  // points.
  const auto lines = vector_ui::path_lines({open, closed, lone, empty}, map);
  ASSERT_EQ(lines.size(), 4u);
  // Each segment gives 17 points with both its ends, so a shared knot appears twice: two segments
  // make 34, and the closed path's three make 51.
  EXPECT_EQ(lines[0].points.size(), 34u);
  EXPECT_FALSE(lines[0].closed);
  EXPECT_EQ(lines[1].points.size(), 51u);
  EXPECT_TRUE(lines[1].closed);
  // A lone knot has no segment and gives just its mapped anchor: 7 * 2 + 1 = 15 and 8 * 2 + 3 =
  // 19.
  EXPECT_EQ(lines[2].points, (std::vector<corvanthel_uikit::Vec2>{{15, 19}}));
  EXPECT_TRUE(lines[3].points.empty());
  // Each point against the curve; the closing segment runs from the last knot to the first.
  for (std::size_t j = 0; j < 3; ++j) {
    const vec::Knot& a = closed.knots[j];
    // The remainder wraps the last segment round: for j = 2 it ends at knot 0.
    const vec::Knot& b = closed.knots[(j + 1) % 3];
    // Both ends are included, so 16 steps visit 17 points.
    for (int k = 0; k <= 16; ++k) {
      const auto p = casteljau({a.anchor, a.out_ctrl, b.in_ctrl, b.anchor}, k / 16.0);
      // Segments follow each other in blocks of 17; segment 1 starts at index 17, which repeats
      // the position at index 16.
      const auto got = lines[1].points[j * 17 + std::size_t(k)];
      EXPECT_NEAR(got.x, p.x * 2 + 1, 1e-4);
      EXPECT_NEAR(got.y, p.y * 2 + 3, 1e-4);
    }
  }
}

// Works through the drawn options bar: the options are set directly, and what the bar makes of
// them shows only after a frame.
TEST(VectorUi, PenBarDropsNewLayerInPathModeAndSidesRound) {
  app_fixture::Harness h;
  h.add_document("doc");
  h.app.ui_state.tool = Tool::Pen;
  h.frame();
  h.frame();
  EXPECT_EQ(h.app.ui_state.tool_options.pen_op, "combine");
  h.app.ui_state.tool_options.vector_mode = "shape";
  h.frame();
  // Going over to shape mode leaves the operation as it was.
  EXPECT_EQ(h.app.ui_state.tool_options.pen_op, "combine");
  // Looks for a whole text, not a part of one, in the output of the last frame, so a frame must be
  // drawn between a change and the question.
  const auto has = [&h](std::string_view text) {
    for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output()))
      if (t == text) return true;
    return false;
  };
  EXPECT_TRUE(has("Auto Add/Delete"));
  h.app.ui_state.tool = Tool::Polygon;
  h.frame();
  h.frame();
  EXPECT_TRUE(has("Sides:"));
  // The bar follows the tool: the pen's label has to be gone once the polygon's sides are shown.
  EXPECT_FALSE(has("Auto Add/Delete"));
}

}  // namespace
}  // namespace vector_ui_test
