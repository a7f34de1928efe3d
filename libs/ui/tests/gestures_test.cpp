// Canvas gestures driven through automation's "ui.pointer", checked by the commands that reach
// the command door: the ids, keys and values each gesture sends.
#include <gtest/gtest.h>

#include "canvas_window/canvas_view.hpp"
#include "canvas_window/transform_controls.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"
#include "tools/endings.hpp"

namespace gestures_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// Turns a row's expected text into calls that compare with what `Recorder::take` gives. The text
// must be an array of two-item arrays, the id first and the params second. The comparison is by
// position, so commands sent in another order fail it as well as missing or extra ones.
std::vector<Call> calls_of(std::string_view text) {
  std::vector<Call> out;
  // Held in a local so that the elements walked by the loop live until it ends.
  const json::Value list = parse(text);
  for (const auto& c : list.as_array())
    out.push_back({c.as_array()[0].as_string(), c.as_array()[1]});
  // "[]" gives an empty vector, which is how a row says that its gesture sends nothing.
  return out;
}

// Makes a selection of the rectangle (x, y, w, h) in the active document.
void select_rect(Canvas& c, int x, int y, int w, int h) {
  // ASSERT_TRUE returns from this helper alone: after a failure the caller goes on, and its own
  // comparison reports what followed.
  ASSERT_TRUE(
      c.app.run("select.rect", json::Object{{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
  // The recorder forgets what the setup sent, so a test's expected list holds just the calls of
  // the gesture that comes after.
  c.recorder.calls.clear();
}

// One gesture and the commands it must send. The loop below applies the parts in a fixed order:
// `setup`, then `tool`, then the requests, then the comparison with `expected`.
struct GestureRow {
  const char* name;
  Tool tool;
  // A gesture may span several requests, since the drag's state stays in the app between them.
  // That is how a row changes a modifier midway: Shift given with the press means "add", while
  // Shift first given in a second request squares the box. For a brush the same late Shift locks
  // the direction: from (10, 10) the point (11, 11) is too near to choose one and is dropped, then
  // (20, 11) chooses the horizontal and is sent as (20, 10).
  std::vector<const char*> requests;  // "ui.pointer" params, in order
  // Holds values as the tools send them, not as the request gave them: a tilt of 120 is expected
  // as 90 and a rotation of -30 as 330.
  const char* expected;               // [[id, params], ...]
  // Runs before the tool is chosen, so it can prepare options, layers and selections but not the
  // tool. The empty default lets a row leave it out.
  std::function<void(Canvas&)> setup = {};
};

// A stroke shown while dragging is sent with the seed its live preview drew with: the seed the
// engine derives from the points of the press (64-bit FNV-1a of their compact text, then one
// SplitMix64 step), worked out for each row apart from the program.
TEST(Gestures, CommandsSentTable) {
  // Marquee edges go outward to whole pixels: 10.2 to 20.7 becomes 10 to 21, so x is 10 and the
  // width 11. By the same rule 30 to 30.5 is one pixel wide, which counts as a click and not as a
  // box. A polygon closes by distance from its first point: (6, 6) is about 7.1 from (1, 1) and
  // closes it, while (1, 9.5) is 8.5 away and becomes a fourth point. The closing click itself is
  // not among the points sent.
  const GestureRow rows[] = {
      {"marquee",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10.2, "y": 5.0, "kind": "down"}, {"x": 20.7, "y": 9.5, "kind": "up"}]})"},
       R"([["select.rect", {"x": 10.0, "y": 5.0, "width": 11.0, "height": 5.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])"},
      {"ellipse marquee",
       Tool::EllipseMarquee,
       {R"({"events": [{"x": 10.2, "y": 5.0, "kind": "down"}, {"x": 20.7, "y": 9.5, "kind": "up"}]})"},
       R"([["select.rect", {"x": 10.0, "y": 5.0, "width": 11.0, "height": 5.0, "mode": "replace",
            "ellipse": true, "antiAlias": true, "feather": 0.0}]])"},
      {"shift pressed during the drag squares",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}]})",
        R"({"shift": true, "events": [{"x": 20, "y": 14}, {"x": 20, "y": 14, "kind": "up"}]})"},
       R"([["select.rect", {"x": 10.0, "y": 10.0, "width": 10.0, "height": 10.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])"},
      {"shift held from the press adds without squaring",
       Tool::RectMarquee,
       {R"({"shift": true, "events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 14},
           {"x": 20, "y": 14, "kind": "up"}]})"},
       R"([["select.rect", {"x": 10.0, "y": 10.0, "width": 10.0, "height": 4.0, "mode": "add",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])"},
      {"alt pressed during the drag draws from the centre",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}]})",
        R"({"alt": true, "events": [{"x": 14, "y": 13}, {"x": 14, "y": 13, "kind": "up"}]})"},
       R"([["select.rect", {"x": 6.0, "y": 7.0, "width": 8.0, "height": 6.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])"},
      {"fixed ratio 2:1",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 14, "y": 13, "kind": "up"}]})"},
       R"([["select.rect", {"x": 10.0, "y": 10.0, "width": 6.0, "height": 3.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])",
       [](Canvas& c) {
         // The drag spans 4 × 3. At 2:1 a height of 3 needs a width of 6, more than the 4 dragged,
         // so the box grows to 6 × 3 and still covers the pointer.
         auto& o = c.app.ui_state.tool_options;
         o.marquee_style = "fixedRatio";
         o.marquee_width = 2.0f;
         o.marquee_height = 1.0f;
       }},
      {"fixed size follows the drag's direction",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 2, "y": 30, "kind": "up"}]})"},
       R"([["select.rect", {"x": 5.0, "y": 10.0, "width": 5.0, "height": 3.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])",
       [](Canvas& c) {
         // The distance dragged, 8 left and 20 down, does not matter, just its direction: the 5 ×
         // 3 box lies left of the press, from 5 to 10, and below it, from 10 to 13.
         auto& o = c.app.ui_state.tool_options;
         o.marquee_style = "fixedSize";
         o.marquee_width = 5.0f;
         o.marquee_height = 3.0f;
       }},
      {"fixed size with alt is centred on the press",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}]})",
        R"({"alt": true, "events": [{"x": 20, "y": 20, "kind": "up"}]})"},
       R"([["select.rect", {"x": 7.0, "y": 8.0, "width": 6.0, "height": 4.0, "mode": "replace",
            "ellipse": false, "antiAlias": true, "feather": 0.0}]])",
       [](Canvas& c) {
         // Half of 5 × 3 on each side of (10, 10) gives 7.5 to 12.5 and 8.5 to 11.5. Going outward
         // to whole pixels makes that 7 to 13 and 8 to 12, which is why 6 × 4 is sent and not 5 ×
         // 3. Alt comes after the press, so the mode stays "replace".
         auto& o = c.app.ui_state.tool_options;
         o.marquee_style = "fixedSize";
         o.marquee_width = 5.0f;
         o.marquee_height = 3.0f;
       }},
      {"a marquee of one pixel deselects",
       Tool::RectMarquee,
       {R"({"events": [{"x": 30, "y": 30, "kind": "down"}, {"x": 30.5, "y": 40, "kind": "up"}]})"},
       R"([["select.deselect", {}]])",
       [](Canvas& c) { select_rect(c, 0, 0, 5, 5); }},
      {"a marquee of one pixel without a selection sends nothing",
       Tool::RectMarquee,
       {R"({"events": [{"x": 30, "y": 30, "kind": "down"}, {"x": 30.5, "y": 40, "kind": "up"}]})"},
       R"([])"},
      {"a lasso of two points deselects",
       Tool::Lasso,
       {R"({"events": [{"x": 30, "y": 30, "kind": "down"}, {"x": 40, "y": 30, "kind": "up"}]})"},
       R"([["select.deselect", {}]])",
       [](Canvas& c) { select_rect(c, 0, 0, 5, 5); }},
      {"lasso",
       Tool::Lasso,
       {R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 10, "y": 1}, {"x": 10, "y": 10},
           {"x": 10, "y": 10, "kind": "up"}]})"},
       R"([["select.lasso", {"points": [[1.0, 1.0], [10.0, 1.0], [10.0, 10.0]], "mode": "replace",
            "antiAlias": true}]])"},
      {"lasso drag moves closer than a quarter pixel are not recorded",
       Tool::Lasso,
       {R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 1.1, "y": 1.1}, {"x": 10, "y": 1},
           {"x": 10, "y": 10, "kind": "up"}]})"},
       R"([["select.lasso", {"points": [[1.0, 1.0], [10.0, 1.0], [10.0, 10.0]], "mode": "replace",
            "antiAlias": true}]])"},
      {"polygon closed near its first point",
       Tool::PolygonLasso,
       {R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 1, "y": 1, "kind": "up"},
           {"x": 20, "y": 1, "kind": "down"}, {"x": 20, "y": 20, "kind": "down"},
           {"x": 6, "y": 6, "kind": "down"}]})"},
       R"([["select.lasso", {"points": [[1.0, 1.0], [20.0, 1.0], [20.0, 20.0]], "mode": "replace",
            "antiAlias": true}]])"},
      {"polygon mode fixed by the first click",
       Tool::PolygonLasso,
       {R"({"alt": true, "events": [{"x": 1, "y": 1, "kind": "down"}]})",
        R"({"events": [{"x": 20, "y": 1, "kind": "down"}, {"x": 20, "y": 20, "kind": "down"},
           {"x": 1, "y": 9.5, "kind": "down"}, {"x": 1.5, "y": 1.5, "kind": "down"}]})"},
       R"([["select.lasso", {"points": [[1.0, 1.0], [20.0, 1.0], [20.0, 20.0], [1.0, 9.5]],
            "mode": "subtract", "antiAlias": true}]])"},
      {"a gradient of |dx| + |dy| = 1.5 sends nothing",
       Tool::Gradient,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 11, "y": 10.5, "kind": "up"}]})"},
       R"([])"},
      {"classic gradient",
       Tool::Gradient,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 12, "y": 11, "kind": "up"}]})"},
       R"([["paint.gradient", {"from": [10.0, 10.0], "to": [12.0, 11.0], "style": "linear",
            "reverse": false, "dither": true, "opacity": 100.0, "mode": "Normal",
            "target": "pixels"}]])",
       [](Canvas& c) { c.app.ui_state.tool_options.gradient_classic = true; }},
      {"command-drag inside a selection floats it, then moves it",
       Tool::RectMarquee,
       {R"({"command": true, "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 8, "y": 9},
           {"x": 8, "y": 9, "kind": "up"}]})"},
       R"([["select.float", {"dx": 0, "dy": 0}], ["select.float", {"dx": 3.0, "dy": 4.0}]])",
       [](Canvas& c) {
         // The new layer is what lets the float succeed; the next row leaves it out and its float
         // fails at the press. It is made before `select_rect`, whose clearing of the recorder
         // also drops this command.
         ASSERT_TRUE(c.app.run("layer.new.layer", json::Object{}));
         select_rect(c, 0, 0, 20, 20);
       }},
      {"a float that fails at the press makes no drag",
       Tool::RectMarquee,
       {R"({"command": true, "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 8, "y": 9},
           {"x": 8, "y": 9, "kind": "up"}]})"},
       R"([["select.float", {"dx": 0, "dy": 0}]])",
       [](Canvas& c) { select_rect(c, 0, 0, 20, 20); }},
      {"a plain drag inside a selection moves its outline",
       Tool::RectMarquee,
       {R"({"events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 7.6, "y": 5.4, "kind": "up"}]})"},
       R"([["select.transformSelection", {"dx": 3.0, "dy": 0.0}]])",
       [](Canvas& c) { select_rect(c, 0, 0, 20, 20); }},
      {"a click inside a selection deselects",
       Tool::Lasso,
       {R"({"events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 5.4, "y": 5, "kind": "up"}]})"},
       R"([["select.deselect", {}]])",
       [](Canvas& c) { select_rect(c, 0, 0, 20, 20); }},
      {"brush stroke with mouse points of three numbers",
       Tool::Brush,
       {R"({"events": [{"x": 1.5, "y": 2.25, "kind": "down"}, {"x": 5, "y": 6},
           {"x": 5, "y": 6, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[1.5, 2.25, 1.0], [5.0, 6.0, 1.0]], "erase": false,
            "zoom": 1.0, "target": "pixels", "seed": 10135192833935750089}]])"},
      {"pencil carries autoErase",
       Tool::Pencil,
       {R"({"events": [{"x": 1, "y": 2, "kind": "down"}, {"x": 5, "y": 6, "kind": "up"}]})"},
       R"([["paint.pencil", {"points": [[1.0, 2.0, 1.0], [5.0, 6.0, 1.0]], "erase": false,
            "zoom": 1.0, "target": "pixels", "autoErase": false, "seed": 15357693122226487808}]])"},
      {"eraser strokes erase",
       Tool::Eraser,
       {R"({"events": [{"x": 1, "y": 2, "kind": "down"}, {"x": 5, "y": 6, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[1.0, 2.0, 1.0], [5.0, 6.0, 1.0]], "erase": true,
            "zoom": 1.0, "target": "pixels", "seed": 15357693122226487808}]])"},
      {"pen stroke with six numbers a point, tilt and rotation normalised",
       Tool::Brush,
       {R"({"events": [{"x": 1, "y": 1, "pressure": 0.5, "tiltX": 10, "kind": "down"},
           {"x": 4, "y": 4, "pressure": 0.75, "tiltY": 120, "rotation": -30},
           {"x": 4, "y": 4, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[1.0, 1.0, 0.5, 10.0, 0.0, 0.0],
                                        [4.0, 4.0, 0.75, 0.0, 90.0, 330.0]],
            "erase": false, "zoom": 1.0, "target": "pixels", "seed": 18276002204605587876}]])"},
      {"pen data lasts only for the request that gave it",
       Tool::Brush,
       {R"({"events": [{"x": 1, "y": 1, "rotation": 15, "kind": "down"}]})",
        R"({"events": [{"x": 4, "y": 4}, {"x": 8, "y": 8, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[1.0, 1.0, 1.0, 0.0, 0.0, 15.0],
                                        [4.0, 4.0, 1.0, 0.0, 0.0, 0.0],
                                        [8.0, 8.0, 1.0, 0.0, 0.0, 0.0]],
            "erase": false, "zoom": 1.0, "target": "pixels", "seed": 17983738022073641424}]])"},
      {"shift-click draws on from the last stroke's end",
       Tool::Brush,
       {R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 5, "y": 1, "kind": "up"}]})",
        R"({"shift": true, "events": [{"x": 5, "y": 9, "kind": "down"}, {"x": 5, "y": 9, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[1.0, 1.0, 1.0], [5.0, 1.0, 1.0]], "erase": false,
            "zoom": 1.0, "target": "pixels", "seed": 12093913395964266231}],
           ["paint.stroke", {"points": [[5.0, 1.0, 1.0], [5.0, 9.0, 1.0]], "erase": false,
            "zoom": 1.0, "target": "pixels", "seed": 12590674173581938614}]])"},
      {"shift mid-stroke locks to the nearest 45 degrees after 3 points",
       Tool::Brush,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}]})",
        R"({"shift": true, "events": [{"x": 11, "y": 11}, {"x": 20, "y": 11}, {"x": 30, "y": 14},
           {"x": 30, "y": 14, "kind": "up"}]})"},
       R"([["paint.stroke", {"points": [[10.0, 10.0, 1.0], [20.0, 10.0, 1.0], [30.0, 10.0, 1.0]],
            "erase": false, "zoom": 1.0, "target": "pixels", "seed": 17523301249786636060}]])"},
      {"magic wand sends floored coordinates",
       Tool::MagicWand,
       {R"({"events": [{"x": 3.7, "y": 4.2, "kind": "down"}, {"x": 3.7, "y": 4.2, "kind": "up"}]})"},
       R"([["select.magicWand", {"x": 3.0, "y": 4.0, "tolerance": 32.0, "contiguous": true,
            "antiAlias": true, "sampleAllLayers": false, "mode": "replace"}]])"},
      {"paint bucket sends floored coordinates",
       Tool::PaintBucket,
       {R"({"events": [{"x": 3.7, "y": 4.2, "kind": "down"}]})"},
       R"([["paint.bucket", {"x": 3.0, "y": 4.0, "tolerance": 32.0, "contiguous": true,
            "antiAlias": true, "opacity": 100.0, "contents": "foreground", "target": "pixels"}]])"},
      {"space repositions a marquee being dragged",
       Tool::RectMarquee,
       {R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 20}]})",
        R"({"space": true, "events": [{"x": 30, "y": 25}, {"x": 30, "y": 25, "kind": "up"}]})"},
       R"([["select.rect", {"x": 20.0, "y": 15.0, "width": 10.0, "height": 10.0,
            "mode": "replace", "ellipse": false, "antiAlias": true, "feather": 0.0}]])"},
  };
  // The name goes into each failure's trace, as the checks below are shared by the whole table.
  for (const GestureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new harness for each row: the end of the last stroke, the tool options and the selection
    // persist in the app, and would otherwise leak into the next row. The shift-click row, for
    // example, depends on the stroke made in its own first request.
    Canvas c;
    // An empty std::function tests false; calling it would throw.
    if (row.setup) row.setup(c);
    c.app.ui_state.tool = row.tool;
    // The replies are dropped because a command that fails is recorded too, as the row with the
    // failing float shows. What counts here is what was sent.
    for (const char* request : row.requests) (void)c.pointer(request);
    // `take` leaves out "layer.pickAt" by default. The status is printed on a mismatch because a
    // refused command leaves its reason there.
    EXPECT_EQ(c.recorder.take(), calls_of(row.expected)) << c.app.ui_state.status;
    // No row may leave a drag open, including those whose last event is a press: the polygon's
    // closing click and the paint bucket finish without a release.
    EXPECT_FALSE(c.app.gestures.drag.has_value());
  }
}

TEST(Gestures, PointerAnswersWithTheStatusTheToolsLeft) {
  Canvas c;
  // "tool" picks the tool by name; an unknown name is no error.
  EXPECT_EQ(c.pointer(R"({"tool": "rectmarquee", "events": []})"), parse(R"({"status": ""})"));
  // The name was given in lower case, and an empty event list is enough to switch tools.
  EXPECT_EQ(c.app.ui_state.tool, Tool::RectMarquee);
  (void)c.pointer(R"({"tool": "no such tool", "events": []})");
  // The unknown name left the tool that was set before it.
  EXPECT_EQ(c.app.ui_state.tool, Tool::RectMarquee);
  // A command that fails still leaves the door, and its failure shows: the classic Gradient over
  // a layer whose pixels are locked.
  c.app.ui_state.tool_options.gradient_classic = true;
  // A reference to the stored state, so that `replace_doc` below changes the document the gesture
  // will meet.
  auto& state = c.app.engine.documents[0];
  // The document is shared, so a copy is changed and swapped in with the same active layer instead
  // of editing the stored one in place.
  auto locked = std::make_shared<corvanthel_doc::Document>(*state.doc);
  // The index is the last layer's. It needs at least one layer, as the unsigned `size() - 1` would
  // wrap on an empty list; the fixture's document has one.
  locked->layers.mut(locked->layers.size() - 1).locks.all = true;
  state.replace_doc(locked, state.active_layer());
  // The drag has |dx| + |dy| = 16, well past the 1.5 at which a gradient is dropped as a click, so
  // the command is really sent and can fail.
  const json::Value r = c.pointer(
      R"({"tool": "gradient", "events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 9, "y": 9, "kind": "up"}]})");
  // `find` gives a pointer that is null for an absent key, so this must stop the test before the
  // next check reads through it.
  ASSERT_TRUE(r.find("status") && r.find("status")->is_string());
  EXPECT_FALSE(r.find("status")->as_string().empty());
  // The text alone could be an ordinary message; this flag marks it as a failure.
  EXPECT_TRUE(c.app.ui_state.status_error);
  // A value of the wrong type is answered like an absent one. `call` is used directly because it
  // gives the reply whole, for comparison with the complete error.
  EXPECT_EQ(c.call("ui.pointer", parse(R"({"events": 3})")),
            app_fixture::error("missing `events`"));
}

TEST(Gestures, PolygonOfTwoPointsIsDiscarded) {
  Canvas c;
  c.app.ui_state.tool = Tool::PolygonLasso;
  (void)c.pointer(
      R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 9, "y": 1, "kind": "down"}]})");
  // Each press adds a point and no release is needed: between clicks the polygon lives in
  // `ui_state`, not in a drag.
  EXPECT_EQ(c.app.ui_state.polygon_points.size(), 2u);
  // Committed directly, without a closing click. Two points enclose no area, so there is nothing
  // to select.
  tools::commit_polygon(c.app);
  // The points are dropped even though no command was sent; left behind, they would become the
  // start of the next polygon.
  EXPECT_TRUE(c.app.ui_state.polygon_points.empty());
  EXPECT_TRUE(c.recorder.take().empty());
}

TEST(Gestures, CropSendsRoundedRectangleOfAtLeastOnePixel) {
  Canvas c;
  // The four numbers are left, top, right and bottom, here with the right edge left of the left
  // one. Rounded they are 10, 4, 2 and 21: the height is 21 - 4 = 17, and the width of 2 - 10 = -8
  // is raised to 1.
  c.app.ui_state.crop_rect = std::array<double, 4>{10.4, 3.6, 2.0, 20.5};
  tools::commit_crop(c.app);
  // The commit uses up the box, which is what makes the second commit below find nothing.
  EXPECT_FALSE(c.app.ui_state.crop_rect.has_value());
  EXPECT_EQ(c.recorder.take(),
            calls_of(R"([["image.crop", {"x": 10.0, "y": 4.0, "width": 1.0, "height": 17.0,
                                         "deleteCroppedPixels": true}]])"));
  // Nothing to crop: nothing sent.
  tools::commit_crop(c.app);
  EXPECT_TRUE(c.recorder.take().empty());
}

TEST(Gestures, MoveToolClickSendsNoMove) {
  Canvas c;
  c.app.ui_state.tool = Tool::Move;
  (void)c.pointer(
      R"({"events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 5, "y": 5, "kind": "up"}]})");
  // The press picks the layer under the point (auto-select is on); nothing moves.
  EXPECT_EQ(
      c.recorder.take({}),
      calls_of(
          R"([["layer.pickAt", {"x": 5.0, "y": 5.0, "target": "layer", "mode": "replace"}]])"));
  // The release ended the gesture in both places that hold it, the general drag and the Move
  // tool's own state.
  EXPECT_FALSE(c.app.gestures.drag.has_value());
  EXPECT_FALSE(c.app.gestures.move.active);
}

TEST(Gestures, AltPressWithBrushSamplesInsteadOfPainting) {
  Canvas c;
  c.app.ui_state.tool = Tool::Brush;
  (void)c.pointer(
      R"({"alt": true, "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 6, "y": 6}]})");
  // The press chose sampling, which is held in a flag of its own in place of a drag, so the
  // movement that follows samples again and adds no point to a stroke.
  EXPECT_TRUE(c.app.gestures.alt_eyedropper);
  EXPECT_FALSE(c.app.gestures.drag.has_value());
  (void)c.pointer(R"({"events": [{"x": 6, "y": 6, "kind": "up"}]})");
  // The releasing request carries no Alt, and sampling still ends: the gesture was fixed by the
  // press, not by the key's state at the release.
  EXPECT_FALSE(c.app.gestures.alt_eyedropper);
  // Each press and drag probed the composite and set the foreground; nothing was painted.
  const auto calls = c.recorder.take();
  // Guards `calls[0]`, and keeps the loop below from passing over an empty list.
  ASSERT_FALSE(calls.empty());
  // The pixel is read before the colour is set from it, so the probe has to come first.
  EXPECT_EQ(calls[0].id, "document.pixel");
  for (const Call& call : calls) {
    EXPECT_TRUE(call.id == "document.pixel" || call.id == "tools.setColors") << call.id;
    if (call.id == "tools.setColors") {
      EXPECT_NE(call.params.find("foreground"), nullptr);
    }
  }
}

}  // namespace
}  // namespace gestures_test

// ---- the Crop tool's box and the end of a Move drag ----

namespace crop_move_test {

using namespace corvanthel_ui;
using gesture_fixture::Canvas;
using gestures_test::calls_of;
namespace json = corvanthel_base::json;
using crop_ui::Box;
using crop_ui::CropHit;
using K = CropHit::Kind;

// A drag from `from` to `to` with the current tool and the modifiers given as JSON.
void drag(Canvas& c, std::array<double, 2> from, std::array<double, 2> to,
          std::string_view mods = "{}") {
  // Gives the members of an event without its braces, so that "kind" can be added after them: (5,
  // 5) becomes "x": 5.000000, "y": 5.000000. The request below is a press, a movement with no
  // kind, which counts as a drag, and a release at the same point. The movement is there so that a
  // tool sees the end point while dragging before it has to finish.
  const auto at = [](std::array<double, 2> p) {
    return "\"x\": " + std::to_string(p[0]) + ", \"y\": " + std::to_string(p[1]);
  };
  (void)c.pointer("{\"modifiers\": " + std::string(mods) + ", \"events\": [{" + at(from) +
                  ", \"kind\": \"down\"}, {" + at(to) + "}, {" + at(to) +
                  ", \"kind\": \"up\"}]}");
}

TEST(CropBox, HitZonesBandsAndTies) {
  // The band around an edge reaches 8 outward, and inward the smaller of 8 and a quarter of the
  // side. Here a quarter is 10, so the 8 holds on both sides.
  const Box wide{0, 0, 40, 40};
  // A quarter of the width is 5, less than 8. This shortened band leaves the middle of a small box
  // free for moving it.
  const Box narrow{0, 0, 20, 40};
  // Both edges lie at 0 and the inner band has no width. At x = 0 the tie goes to the left edge;
  // at x = 1 the point is outside the right edge, within its band, and that edge takes it.
  const Box thin{0, 0, 0, 40};
  struct Case {
    const Box* box;
    std::array<double, 2> p;
    // The two numbers say which edges are held: -1 for left or top, 1 for right or bottom, 0 for
    // neither. A corner has both set: (41, 45) is 1 beyond the right edge and 5 below the bottom,
    // so it gives 1, 1.
    CropHit want;
    std::string_view what;
  };
  // The rows come in pairs around each limit: exactly 8 still belongs to the edge and 8.5 does
  // not, and in the narrow box 5 does and 5.5 does not.
  const Case cases[] = {
      {&wide, {-8, 20}, {K::EdgeZone, -1, 0}, "8 outside the left edge"},
      {&wide, {8, 20}, {K::EdgeZone, -1, 0}, "8 inside the left edge"},
      {&wide, {8.5, 20}, {K::InsideBox, 0, 0}, "past the band"},
      {&wide, {48.5, 20}, {K::OutsideBox, 0, 0}, "beyond the radius"},
      {&narrow, {5, 20}, {K::EdgeZone, -1, 0}, "a quarter of 20 inside"},
      {&narrow, {5.5, 20}, {K::InsideBox, 0, 0}, "past a quarter"},
      {&wide, {0, 0}, {K::EdgeZone, -1, -1}, "the top-left corner"},
      {&wide, {41, 45}, {K::EdgeZone, 1, 1}, "the bottom-right corner from outside"},
      {&thin, {0, 20}, {K::EdgeZone, -1, 0}, "both edges equally near: the left"},
      {&thin, {1, 20}, {K::EdgeZone, 1, 0}, "the nearer right edge"},
      {&wide, {20, -9}, {K::OutsideBox, 0, 0}, "above the band"},
  };
  for (const Case& c : cases) EXPECT_EQ(crop_ui::hit(*c.box, c.p, 8), c.want) << c.what;
}

TEST(CropBox, ResizeKeepsRatiosCentresAndTurnsOver) {
  struct Case {
    // Which edges follow the pointer, with the signs of `CropHit`. With 0 that axis ignores
    // `delta`, though a ratio may still change its size.
    std::int8_t sx, sy;
    std::array<double, 2> delta;
    bool ratio;
    // The opposite edge moves by the same amount the other way: 10 to the right gives -10 to 110,
    // and the middle stays at 50.
    bool centred;
    // Width divided by height; the rows that keep no ratio give 0.
    double rho;
    Box want;
    std::string_view what;
  };
  // 100 × 50, its middle at (50, 25). With ratio 1 the right edge's width of 100 asks for a height
  // of 100, spread about 25 as -25 to 75. With ratio 2 the bottom edge's height of 60 asks for a
  // width of 120, spread about 50 as -10 to 110. At the corner the width of 110 asks for a height
  // of 55, more than the 50 there is, so the width leads.
  const Box start{0, 0, 100, 50};
  const Case cases[] = {
      {1, 0, {20, 0}, false, false, 0, {0, 0, 120, 50}, "the right edge"},
      {1, 0, {0, 0}, true, false, 1, {0, -25, 100, 75}, "ratio 1 by the right edge recentres"},
      {0, 1, {0, 10}, true, false, 2, {-10, 0, 110, 60}, "ratio 2 by the bottom edge"},
      {1, 1, {10, 0}, true, false, 2, {0, 0, 110, 55}, "a corner keeps the larger side"},
      {1, 0, {10, 0}, false, true, 0, {-10, 0, 110, 50}, "centred on the middle"},
      {1, 0, {-130, 0}, false, false, 0, {-30, 0, 0, 50}, "dragged past the left edge"},
      {-1, -1, {10, 10}, false, false, 0, {10, 10, 100, 50}, "the top-left corner"},
  };
  // In the row dragged past the left edge the right one goes from 100 to -30, beyond the left at
  // 0. The result is put in order again as -30 to 0, so a box never comes out with its right edge
  // before its left.
  for (const Case& c : cases) {
    const Box got = crop_ui::resized(start, c.sx, c.sy, c.delta, c.ratio, c.centred, c.rho);
    // Compared side by side within a small tolerance, since a ratio brings in divisions; the index
    // tells which side is off.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.what << " " << i;
  }
}

TEST(CropBox, DrawMoveResizeAndRatiosThroughThePointer) {
  struct Case {
    std::string_view ratio;
    std::string_view mods;
    std::array<double, 2> from, to;
    // Without a value, the drag must leave no box at all.
    std::optional<Box> want;
    std::string_view what;
  };
  // The document is the fixture's; "original" holds boxes to its proportions.
  const Case cases[] = {
      {"2:1", "{}", {10, 10}, {40, 20}, Box{10, 10, 40, 25}, "2:1 covers the pointer"},
      {"2 : 3", "{}", {10, 10}, {30, 10}, Box{10, 10, 30, 40}, "spaced ratio text"},
      {"", R"({"alt": true})", {50, 50}, {60, 70}, Box{40, 30, 60, 70}, "Alt draws from the centre"},
      {"", R"({"shift": true})", {40, 10}, {10, 20}, Box{10, 10, 40, 40}, "Shift draws a square"},
      {"4:", "{}", {10, 10}, {30, 15}, Box{10, 10, 30, 15}, "an unusable ratio is free"},
      {"0:1", "{}", {10, 10}, {30, 15}, Box{10, 10, 30, 15}, "a zero ratio is free"},
      {"", "{}", {10, 10}, {10.5, 30}, std::nullopt, "under a pixel wide: no box"},
  };
  // Unlike the table of gestures, these rows share one canvas, so each has to put back what it
  // depends on.
  Canvas c;
  c.app.ui_state.tool = Tool::Crop;
  for (const Case& k : cases) {
    // A box left by the row before would turn a press near it into a resize, or one inside it into
    // a move, where these rows mean to draw a new box.
    c.app.ui_state.crop_rect.reset();
    c.app.ui_state.tool_options.crop_ratio = std::string(k.ratio);
    drag(c, k.from, k.to, k.mods);
    // In the first row 30 × 10 at 2:1 becomes 30 × 15, and in the second a drag with no height
    // gets 30 from its width of 20. With Shift the larger side, 30, is used for both. The Alt row
    // ends at y = 70 in a document 48 high: the box is not cut to the canvas.
    EXPECT_EQ(c.app.ui_state.crop_rect, k.want) << k.what;
    EXPECT_FALSE(crop_ui::crop_drag(c.app)) << k.what;
    // Drawing a box changes UI state and sends nothing; the command leaves with `commit_crop`.
    EXPECT_TRUE(c.recorder.take().empty()) << k.what;
  }
  const auto* doc = c.app.engine.active_doc();
  ASSERT_TRUE(doc);
  // Read from the document so that the expected height follows its proportions.
  const double w = doc->doc->size.width;
  const double h = doc->doc->size.height;
  // The last row left no box, so this press draws one. Half the width, 32, with the pointer just 1
  // down gives 32 × 48 / 64 = 24, half the height.
  c.app.ui_state.tool_options.crop_ratio = "original";
  drag(c, {0, 0}, {w / 2, 1});
  ASSERT_TRUE(c.app.ui_state.crop_rect);
  // The fourth number is the bottom edge; the top is at 0, so it equals the height.
  EXPECT_NEAR((*c.app.ui_state.crop_rect)[3], h / 2, 1e-9);
  // Back to a free ratio; otherwise the resize below would change the height too.
  c.app.ui_state.tool_options.crop_ratio.clear();
  // A box moved from inside, then resized by its right edge.
  c.app.ui_state.crop_rect = Box{20, 20, 60, 60};
  // The side is 40, so the inner band is 8 wide and (40, 40) is well inside. The box moves by (5,
  // -10) and keeps its size.
  drag(c, {40, 40}, {45, 30});
  EXPECT_EQ(c.app.ui_state.crop_rect, (Box{25, 10, 65, 50}));
  // The press is on the right edge, halfway down and so clear of both corners: just that edge
  // follows, from 65 to 75.
  drag(c, {65, 30}, {75, 30});
  EXPECT_EQ(c.app.ui_state.crop_rect, (Box{25, 10, 75, 50}));
  // A click outside the box leaves it; a resize to under a pixel restores it.
  drag(c, {5, 5}, {5, 5});
  EXPECT_EQ(c.app.ui_state.crop_rect, (Box{25, 10, 75, 50}));
  // The right edge would end at 25.5, half a pixel from the left one at 25, so the box from before
  // the drag comes back.
  drag(c, {75, 30}, {25.5, 30});
  EXPECT_EQ(c.app.ui_state.crop_rect, (Box{25, 10, 75, 50}));
  // Another tool's events clear the gesture and leave the box to the canvas.
  crop_ui::crop_drag(c.app) = crop_ui::NewBox{};
  // The gesture was set by hand above, as if the tool had changed in the middle of drawing a box.
  c.app.ui_state.tool = Tool::Brush;
  // False tells the caller that the event was not taken, so it is left for the current tool.
  EXPECT_FALSE(crop_ui::pointer(c.app, {canvas::Phase::Pressed, 1.0f, 1, 1}, {}));
  EXPECT_FALSE(crop_ui::crop_drag(c.app));
}

TEST(MoveDrag, EndsInOneLayerMoveOfTheRoundedOffset) {
  Canvas c;
  c.app.ui_state.tool = Tool::Move;
  // With auto-select on the press would send "layer.pickAt" first, and `take({})` keeps that call.
  c.app.ui_state.tool_options.move_auto_select = false;
  drag(c, {20, 20}, {32.4, 12.6});
  // 32.4 - 20 = 12.4 rounds to 12 and 12.6 - 20 = -7.4 to -7. The whole drag ends in a single
  // command, not one for each movement.
  EXPECT_EQ(c.recorder.take({}),
            calls_of(R"([["layer.translate", {"dx": 12.0, "dy": -7.0}]])"));
  // Back where it started: nothing moves.
  drag(c, {20, 20}, {20.2, 19.8});
  // Offsets of 0.2 and -0.2 round to zero, and a zero move is not sent.
  EXPECT_TRUE(c.recorder.take({}).empty());
}

// The CPU display texture of the active document as the next frame leaves it.
std::vector<corvanthel_uikit::Color32> shown_texels(Canvas& c) {
  // Filled from inside the frame, where the context needed to ask for the texture exists.
  std::optional<std::pair<corvanthel_uikit::TextureId, float>> tex;
  // The logic and the UI run before the texture is asked for, so a preview started or ended since
  // the last frame is already taken into account.
  c.backend.frame([&](corvanthel_uikit::Context& ctx) {
    c.app.logic(ctx);
    c.app.ui(ctx);
    tex = canvas::document_texture(c.app, ctx, 0);
  });
  // The ASSERT macros return without a value and cannot be used in a function that returns one, so
  // the failure is added by hand. The empty result then fails the caller's comparison too.
  if (!tex) {
    ADD_FAILURE() << "no display texture";
    return {};
  }
  // Returned as a copy, so a later frame may change the texture without touching it.
  return c.backend.textures().at(tex->first)->pixels;
}

// The fixture's white 64 × 48 canvas under a layer holding a red 12 × 10 block at (10, 8) with
// a blue 4 × 4 square at (14, 12), the layer moved by (dx, dy): worked out pixel by pixel.
std::vector<corvanthel_uikit::Color32> blocks_moved(int dx, int dy) {
  // Filled row by row from the top, the order of the texture's pixels, so the two vectors can be
  // compared directly.
  std::vector<corvanthel_uikit::Color32> out;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Back to where the pixel lay before the move: with dx = 12, x = 26 gives u = 14, the first
      // column of blue.
      const int u = x - dx, v = y - dy;
      // Blue is tested before red because its square lies within the red block. The bytes are the
      // fill colours of `add_blocks` times 255, rounded: 0.8 gives 204, 0.1 gives 26 and 0.9 gives
      // 230.
      if (u >= 14 && u < 18 && v >= 12 && v < 16)
        out.push_back(corvanthel_uikit::Color32::from_rgb(26, 51, 230));
      else if (u >= 10 && u < 22 && v >= 8 && v < 18)
        out.push_back(corvanthel_uikit::Color32::from_rgb(204, 26, 26));
      else
        out.push_back(corvanthel_uikit::Color32::from_rgb(255, 255, 255));
    }
  }
  return out;
}

// Adds the layer of `blocks_moved` above the fixture's background and selects it.
void add_blocks(Canvas& c) {
  // Each fill selects its rectangle first, and the selection bounds what "edit.fill" colours. A
  // failed check leaves the lambda alone.
  const auto fill = [&](int x, int y, int w, int h, double r, double g, double b) {
    ASSERT_TRUE(
        c.app.run("select.rect", json::Object{{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
    ASSERT_TRUE(c.app.run("edit.fill", json::Object{{"color", json::Array{r, g, b}}}));
  };
  // Made first, so that the fills go to this layer and the Background stays white.
  ASSERT_TRUE(c.app.run("layer.new.layer", json::Object{}));
  // Red before blue, since the second fill replaces the pixels under it.
  fill(10, 8, 12, 10, 0.8, 0.1, 0.1);
  fill(14, 12, 4, 4, 0.1, 0.2, 0.9);
  // Otherwise the blue square would stay selected when the tests start their drags.
  ASSERT_TRUE(c.app.run("select.deselect", json::Object{}));
}

// A Move drag shows the selected layer moved on the canvas while the document stays as it was,
// draws again only where the layer was and is, and lands on the release with the pixels it
// showed, without drawing the moved document a second time.
TEST(MoveDrag, ShowsTheLayerMovingAndLandsWhereItShowed) {
  Canvas c;
  add_blocks(c);
  c.app.ui_state.tool = Tool::Move;
  c.app.ui_state.tool_options.move_auto_select = false;
  // Also draws the texture once in full, so that the partial redraw checked later has something to
  // build on.
  ASSERT_EQ(shown_texels(c), blocks_moved(0, 0));
  // Drops the commands that built the layer.
  c.recorder.calls.clear();
  const auto& state = *c.app.engine.active_doc();
  // Keeps a hold on the document, so the later comparison asks whether it is still the same
  // object, not just an equal one.
  const auto before = state.doc;
  const std::uint64_t revision = state.revision;
  const std::size_t steps = state.history.past().size();

  (void)c.pointer(R"({"events": [{"x": 20, "y": 20, "kind": "down"}, {"x": 32.4, "y": 27.4}]})");
  // (12.4, 7.4) rounds to (12, 7): the preview uses the rounding of the final command, without
  // which the layer would jump on release.
  EXPECT_EQ(shown_texels(c), blocks_moved(12, 7));
  ASSERT_TRUE(move_ui::move_preview(c.app));
  EXPECT_EQ(move_ui::move_preview(c.app)->offsets.back(), (std::array<std::int32_t, 2>{12, 7}));
  EXPECT_EQ(c.app.engine.active_doc()->doc, before) << "the drag changes no document";
  EXPECT_EQ(c.app.engine.active_doc()->revision, revision);

  // The next offset redraws only where the layer was and is now.
  (void)c.pointer(R"({"events": [{"x": 25.2, "y": 19.6}]})");
  // The offset is (5.2, -0.4), rounded to (5, 0).
  EXPECT_EQ(shown_texels(c), blocks_moved(5, 0));
  EXPECT_EQ(c.app.cpu_canvas.counters().last_refresh, "rect");
  // The block was at 22 to 34 by 15 to 25 and is now at 15 to 27 by 8 to 18. One rectangle around
  // both is 19 × 17 = 323 pixels, under the limit of 768, while a full redraw would be 3072.
  EXPECT_LT(c.app.cpu_canvas.counters().last_refresh_px, 64u * 48u / 4);
  // Back at the press the stored document shows.
  (void)c.pointer(R"({"events": [{"x": 20.3, "y": 20}]})");
  EXPECT_EQ(shown_texels(c), blocks_moved(0, 0));
  (void)c.pointer(R"({"events": [{"x": 25.2, "y": 19.6}]})");
  // Moved away again so that the release below happens with a preview on show.
  EXPECT_EQ(shown_texels(c), blocks_moved(5, 0));
  EXPECT_TRUE(c.recorder.take().empty()) << "nothing is sent before the release";

  // Counted after the preview was drawn and before the release, so a redraw caused by the command
  // would show as a difference.
  const std::uint64_t refreshes = c.app.cpu_canvas.counters().refreshes;
  (void)c.pointer(R"({"events": [{"x": 25.2, "y": 19.6, "kind": "up"}]})");
  EXPECT_EQ(c.recorder.take(), calls_of(R"([["layer.translate", {"dx": 5.0, "dy": 0.0}]])"));
  EXPECT_FALSE(move_ui::move_preview(c.app));
  const auto& after = *c.app.engine.active_doc();
  // However many movements the drag had, it adds one step to the history.
  EXPECT_EQ(after.history.past().size(), steps + 1);
  // This check must come before the counter's: it runs the frame in which a redraw would happen.
  EXPECT_EQ(shown_texels(c), blocks_moved(5, 0)) << "the command's pixels are the preview's";
  EXPECT_EQ(c.app.cpu_canvas.counters().refreshes, refreshes)
      << "the moved layer is not drawn again";
  // The cached picture now carries the new document's revision, so it counts as current and later
  // frames have no reason to draw it again.
  EXPECT_EQ(c.app.cpu_canvas.entry(after.doc->id.value, 0)->revision, after.revision);

  // One undo puts the layer back, and the canvas shows it there.
  ASSERT_TRUE(c.app.run("edit.undo", json::Object{}));
  EXPECT_EQ(shown_texels(c), blocks_moved(0, 0));
}

// A layer locked in place shows no preview and its release reports the refusal; a drag ended by
// another tool leaves no preview behind.
TEST(MoveDrag, ALockedLayerShowsNoMove) {
  Canvas c;
  add_blocks(c);
  // The lock is set after the blocks are filled in and applies to the selected layer, the one the
  // drag will try to move.
  ASSERT_TRUE(c.app.run("layer.lockLayers", json::Object{{"position", true}}));
  c.app.ui_state.tool = Tool::Move;
  c.app.ui_state.tool_options.move_auto_select = false;
  (void)c.pointer(R"({"events": [{"x": 20, "y": 20, "kind": "down"}, {"x": 30, "y": 20}]})");
  EXPECT_EQ(shown_texels(c), blocks_moved(0, 0));
  ASSERT_TRUE(move_ui::move_preview(c.app));
  // The drag does have a preview entry, but without a snapshot there are no moved pixels to draw,
  // so the canvas shows the stored document.
  EXPECT_FALSE(move_ui::move_preview(c.app)->snapshot);
  (void)c.pointer(R"({"events": [{"x": 30, "y": 20, "kind": "up"}]})");
  EXPECT_TRUE(c.app.ui_state.status_error);
  EXPECT_NE(c.app.ui_state.status.find("position-locked"), std::string::npos)
      << c.app.ui_state.status;
  EXPECT_FALSE(move_ui::move_preview(c.app));

  (void)c.pointer(R"({"events": [{"x": 20, "y": 20, "kind": "down"}, {"x": 25, "y": 20}]})");
  (void)shown_texels(c);
  // Ends the drag without a release event, so the preview is not cleared by the usual path. The
  // frame drawn next has to notice that the drag is gone and drop it.
  c.app.gestures.drag.reset();
  (void)shown_texels(c);
  EXPECT_FALSE(move_ui::move_preview(c.app));
}

// The Move tool's transform controls are not drawn while a drag moves the layer (a box left
// where the layer was would frame nothing), and come back around the layer where it landed.
TEST(MoveDrag, TheControlsHideDuringTheDragAndFrameTheMovedLayer) {
  Canvas c;
  add_blocks(c);
  c.app.ui_state.tool = Tool::Move;
  c.app.ui_state.tool_options.move_auto_select = false;
  c.app.ui_state.tool_options.move_show_transform = true;
  // Document (0, 0) at screen (100, 50), one point a pixel.
  const canvas::ViewXform xf{corvanthel_uikit::Rect::from_min_max({0, 0}, {200, 100}), 1.0f,
                             corvanthel_uikit::Vec2{0, 0}, false};
  using R = corvanthel_uikit::Rect;
  // The block covers 10 to 22 by 8 to 18 in the document; adding (100, 50) gives the rectangle on
  // screen.
  EXPECT_EQ(canvas::transform_controls_rect(c.app, xf), R::from_min_max({110, 58}, {122, 68}));
  (void)c.pointer(R"({"events": [{"x": 15, "y": 12, "kind": "down"}, {"x": 25, "y": 17}]})");
  ASSERT_TRUE(c.app.gestures.drag);
  // The view is the same as before, so the missing rectangle is due to the drag alone.
  EXPECT_FALSE(canvas::transform_controls_rect(c.app, xf));
  (void)c.pointer(R"({"events": [{"x": 25, "y": 17, "kind": "up"}]})");
  // The block moved by (10, 5), and its frame with it.
  EXPECT_EQ(canvas::transform_controls_rect(c.app, xf), R::from_min_max({120, 63}, {132, 73}));
}

}  // namespace crop_move_test

// ---- snapping of canvas drags ----

namespace snapping_test {

using namespace corvanthel_ui;
using gesture_fixture::Canvas;
using canvas::Mods;
using canvas::Phase;
using canvas::ToolEvent;
using P = std::array<double, 2>;
namespace json = corvanthel_base::json;

// The fixture's 64 × 48 document at zoom 1 (snaps reach 8 pixels) with View > Snap on, and a
// duplicate of the Background selected above it.
struct Snapping : Canvas {
  // The base constructor has switched snapping off and drawn a frame by now; this turns both kinds
  // on again. The duplicate covers the canvas exactly, so a layer dragged a few pixels has its
  // bounds to snap back to.
  Snapping() {
    app.ui_state.snap = true;
    app.ui_state.view_options.show.smart_guides = true;
    app.ui_state.views.at(0).zoom = 1.0f;
    // EXPECT and not ASSERT, as the ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(app.engine.execute("layer.duplicate", json::Object{}));
  }
  // Passes a point through the snapping filter and gives it back adjusted, without running the
  // tool, so no box, layer or guide changes. The filter keeps the drag's snap in the app: a press
  // has to come before its movements, and a release has to close it before the next press.
  P event(Phase phase, P p, Mods m = {}) {
    const ToolEvent e = snap_ui::filter_event(app, ToolEvent{phase, 1.0f, p[0], p[1]}, m);
    return {e.x, e.y};
  }
};

TEST(Snapping, FilterEventByToolAndDragKind) {
  Snapping s;
  ASSERT_TRUE(s.app.engine.execute("view.newGuide",
                                   json::Object{{"orientation", "vertical"}, {"position", 10.5}}));
  struct Case {
    std::string_view what;
    Tool tool;
    P press, drag;
    // Given to the movement and the release, not to the press. That is why the row with Control
    // still expects its press to snap.
    Mods mods;
    P want_press, want_drag;
    std::optional<snap_ui::SnapDrag> kind;  // during the drag
  };
  using K = snap_ui::SnapDrag;
  // The nearest target within reach wins: x = 3 is 3 from the canvas edge and 7.5 from the guide,
  // so it goes to 0, and y = 30 goes to the centre at 24. The layer moved by (5, 3) is pulled back
  // by the same amount, so the point returns to the press. The dragged guide goes from 31 to the
  // canvas centre at 32; being vertical, it leaves y at 33.
  const Case cases[] = {
      {"a marquee point snaps to the canvas edge and centre", Tool::RectMarquee, {3, 30},
       {61, 45}, {}, {0, 24}, {64, 48}, K::Point},
      {"a marquee point snaps to a guide", Tool::RectMarquee, {12, 13}, {12, 13}, {}, {10.5, 13},
       {10.5, 13}, K::Point},
      {"Control suspends the drag", Tool::RectMarquee, {3, 30}, {61, 45}, {.ctrl = true}, {0, 24},
       {61, 45}, K::Point},
      {"Control with Command does not", Tool::RectMarquee, {3, 30}, {61, 45},
       {.ctrl = true, .command = true}, {0, 24}, {64, 48}, K::Point},
      {"the pen lands on whole pixels", Tool::Pen, {12, 13}, {12, 13}, {}, {11, 13}, {11, 13},
       K::Point},
      {"a brush does not snap", Tool::Brush, {3, 30}, {61, 45}, {}, {3, 30}, {61, 45},
       std::nullopt},
      {"a Move drag snaps the layer's bounds back onto the canvas", Tool::Move, {30, 20},
       {35, 23}, {}, {30, 20}, {30, 20}, K::Layers},
      {"a Move press on a guide drags it, never onto guides", Tool::Move, {10.5, 30}, {31, 33}, {},
       {10.5, 30}, {32, 33}, K::Guide},
  };
  for (const Case& c : cases) {
    s.app.ui_state.tool = c.tool;
    EXPECT_EQ(s.event(Phase::Pressed, c.press), c.want_press) << c.what;
    EXPECT_EQ(s.event(Phase::Dragged, c.drag, c.mods), c.want_drag) << c.what;
    // Asked between the movement and the release, the time in which the snap exists. The brush
    // starts none, hence the empty optional.
    EXPECT_EQ(snap_ui::active_snap(s.app) ? std::optional(snap_ui::active_snap(s.app)->kind)
                                          : std::nullopt,
              c.kind)
        << c.what;
    (void)s.event(Phase::Released, c.drag, c.mods);
    // The rows share one app, so a snap left open here would reach the next row.
    EXPECT_FALSE(snap_ui::active_snap(s.app)) << c.what;
  }
}

// Starts a transform of the selected layer with the harness's UI context and tells whether it
// began. The cast is explicit so that the result can be returned as a plain bool.
bool tt_begin(Snapping& s) {
  return static_cast<bool>(transform_tool::begin(s.app, s.backend.ctx()));
}

TEST(Snapping, BoxesLayersAndTheSmartGuideFallback) {
  Snapping s;
  // The transform's box snaps as a whole; its handles as points; distort mode never snaps.
  ASSERT_TRUE(tt_begin(s));
  (void)s.event(Phase::Pressed, {30, 20});
  EXPECT_EQ(snap_ui::active_snap(s.app)->kind, snap_ui::SnapDrag::Box);
  // The selected duplicate fills the canvas, so its box is the canvas rectangle.
  EXPECT_EQ(snap_ui::active_snap(s.app)->rect, (std::array<double, 4>{0, 0, 64, 48}));
  // The box moved by (4, 6) is within 8 of where it began, and its edges pull it back onto the
  // canvas.
  EXPECT_EQ(s.event(Phase::Dragged, {34, 26}), (P{30, 20}));
  (void)s.event(Phase::Released, {34, 26});
  // This press is near the bottom-right handle, so the point itself snaps, to the corner one pixel
  // away.
  EXPECT_EQ(s.event(Phase::Pressed, {63, 47}), (P{64, 48}));
  (void)s.event(Phase::Released, {63, 47});
  s.app.ui_state.transform->mode = TransformMode::Distort;
  EXPECT_EQ(s.event(Phase::Pressed, {63, 47}), (P{63, 47}));
  // Not even a snap without hits is started, so this press needs no release.
  EXPECT_FALSE(snap_ui::active_snap(s.app));
  // The transform and its preview are both ended, so that the presses below belong to the Move
  // tool.
  s.app.ui_state.transform.reset();
  transform_tool::transform_preview(s.app).reset();

  // With View > Snap off a Move drag still aligns to the other layer and the canvas centre
  // through the smart guides, which are drawn from the hits; without them nothing snaps.
  s.app.ui_state.snap = false;
  s.app.ui_state.tool = Tool::Move;
  (void)s.event(Phase::Pressed, {30, 20});
  // The result is the same as with View > Snap on, but here it comes from the smart guides alone,
  // which the constructor switched on.
  EXPECT_EQ(s.event(Phase::Dragged, {34, 23}), (P{30, 20}));
  // Without a hit the loop below would check nothing and pass.
  ASSERT_FALSE(snap_ui::active_snap(s.app)->hits.empty());
  for (const auto& hit : snap_ui::active_snap(s.app)->hits)
    EXPECT_TRUE(hit.kind == corvanthel_engine::snap::SnapKind::LayerEdge ||
                hit.kind == corvanthel_engine::snap::SnapKind::LayerCenter ||
                hit.kind == corvanthel_engine::snap::SnapKind::CanvasCenter);
  // Control hides them for the movement.
  (void)s.event(Phase::Dragged, {34, 23}, {.ctrl = true});
  // The snap itself stays active under Control and just its hits are emptied, so the drag can snap
  // again once the key is up.
  EXPECT_TRUE(snap_ui::active_snap(s.app)->hits.empty());
  (void)s.event(Phase::Released, {34, 23});
  s.app.ui_state.view_options.show.smart_guides = false;
  (void)s.event(Phase::Pressed, {30, 20});
  // With both settings off the point comes back as it was given.
  EXPECT_EQ(s.event(Phase::Dragged, {34, 23}), (P{34, 23}));
  (void)s.event(Phase::Released, {34, 23});

  // A crop box moved from inside snaps as a box; a press outside it snaps as a point.
  s.app.ui_state.snap = true;
  s.app.ui_state.tool = Tool::Crop;
  // The side is 20, so the inner band is 5 and the press at (20, 20) counts as inside, which makes
  // it a move of the box.
  s.app.ui_state.crop_rect = std::array<double, 4>{10, 10, 30, 30};
  (void)s.event(Phase::Pressed, {20, 20});
  EXPECT_EQ(snap_ui::active_snap(s.app)->kind, snap_ui::SnapDrag::Layers);
  // Moved by (−7, 0) its left edge reaches 3 and goes on to the canvas edge at 0; its middle at
  // 20 goes to the canvas centre at 24.
  EXPECT_EQ(s.event(Phase::Dragged, {13, 20}), (P{10, 24}));
  (void)s.event(Phase::Released, {13, 20});
  // The canvas corner is 2 away on each axis, nearer than the box's edges at 10.
  EXPECT_EQ(s.event(Phase::Pressed, {2, 2}), (P{0, 0}));
  EXPECT_EQ(snap_ui::active_snap(s.app)->kind, snap_ui::SnapDrag::Point);
}

}  // namespace snapping_test

