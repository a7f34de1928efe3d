// Canvas gestures driven through automation's "ui.pointer", checked by the commands that reach
// the command door: the ids, keys and values each gesture sends.
#include <gtest/gtest.h>

#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace {

using namespace corvanthel_ui;
using app_fixture::parse;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

std::vector<Call> calls_of(std::string_view text) {
  std::vector<Call> out;
  const json::Value list = parse(text);
  for (const auto& c : list.as_array())
    out.push_back({c.as_array()[0].as_string(), c.as_array()[1]});
  return out;
}

// Makes a selection of the rectangle (x, y, w, h) in the active document.
void select_rect(Canvas& c, int x, int y, int w, int h) {
  ASSERT_TRUE(
      c.app.run("select.rect", json::Object{{"x", x}, {"y", y}, {"width", w}, {"height", h}}));
  c.recorder.calls.clear();
}

struct Row {
  const char* name;
  Tool tool;
  std::vector<const char*> requests;  // "ui.pointer" params, in order
  const char* expected;               // [[id, params], ...]
  std::function<void(Canvas&)> setup = {};
};

// A stroke shown while dragging is sent with the seed its live preview drew with: the seed the
// engine derives from the points of the press (64-bit FNV-1a of their compact text, then one
// SplitMix64 step), worked out for each row apart from the program.
TEST(Gestures, CommandsSentTable) {
  const Row rows[] = {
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    if (row.setup) row.setup(c);
    c.app.ui_state.tool = row.tool;
    for (const char* request : row.requests) (void)c.pointer(request);
    EXPECT_EQ(c.recorder.take(), calls_of(row.expected)) << c.app.ui_state.status;
    EXPECT_FALSE(c.app.gestures.drag.has_value());
  }
}

TEST(Gestures, PointerAnswersWithTheStatusTheToolsLeft) {
  Canvas c;
  // "tool" picks the tool by name; an unknown name is no error.
  EXPECT_EQ(c.pointer(R"({"tool": "rectmarquee", "events": []})"), parse(R"({"status": ""})"));
  EXPECT_EQ(c.app.ui_state.tool, Tool::RectMarquee);
  (void)c.pointer(R"({"tool": "no such tool", "events": []})");
  EXPECT_EQ(c.app.ui_state.tool, Tool::RectMarquee);
  // A command that fails still leaves the door, and its failure shows: the classic Gradient over
  // a layer whose pixels are locked.
  c.app.ui_state.tool_options.gradient_classic = true;
  auto& state = c.app.engine.documents[0];
  auto locked = std::make_shared<corvanthel_doc::Document>(*state.doc);
  locked->layers.mut(locked->layers.size() - 1).locks.all = true;
  state.replace_doc(locked, state.active_layer());
  const json::Value r = c.pointer(
      R"({"tool": "gradient", "events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 9, "y": 9, "kind": "up"}]})");
  ASSERT_TRUE(r.find("status") && r.find("status")->is_string());
  EXPECT_FALSE(r.find("status")->as_string().empty());
  EXPECT_TRUE(c.app.ui_state.status_error);
  EXPECT_EQ(c.call("ui.pointer", parse(R"({"events": 3})")),
            app_fixture::error("missing `events`"));
}

TEST(Gestures, PolygonOfTwoPointsIsDiscarded) {
  Canvas c;
  c.app.ui_state.tool = Tool::PolygonLasso;
  (void)c.pointer(
      R"({"events": [{"x": 1, "y": 1, "kind": "down"}, {"x": 9, "y": 1, "kind": "down"}]})");
  EXPECT_EQ(c.app.ui_state.polygon_points.size(), 2u);
  canvas::commit_polygon(c.app);
  EXPECT_TRUE(c.app.ui_state.polygon_points.empty());
  EXPECT_TRUE(c.recorder.take().empty());
}

TEST(Gestures, CropSendsRoundedRectangleOfAtLeastOnePixel) {
  Canvas c;
  c.app.ui_state.crop_rect = std::array<double, 4>{10.4, 3.6, 2.0, 20.5};
  canvas::commit_crop(c.app);
  EXPECT_FALSE(c.app.ui_state.crop_rect.has_value());
  EXPECT_EQ(c.recorder.take(),
            calls_of(R"([["image.crop", {"x": 10.0, "y": 4.0, "width": 1.0, "height": 17.0,
                                         "deleteCroppedPixels": true}]])"));
  // Nothing to crop: nothing sent.
  canvas::commit_crop(c.app);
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
  EXPECT_FALSE(c.app.gestures.drag.has_value());
  EXPECT_FALSE(c.app.gestures.move.active);
}

TEST(Gestures, AltPressWithBrushSamplesInsteadOfPainting) {
  Canvas c;
  c.app.ui_state.tool = Tool::Brush;
  (void)c.pointer(
      R"({"alt": true, "events": [{"x": 5, "y": 5, "kind": "down"}, {"x": 6, "y": 6}]})");
  EXPECT_TRUE(c.app.gestures.alt_eyedropper);
  EXPECT_FALSE(c.app.gestures.drag.has_value());
  (void)c.pointer(R"({"events": [{"x": 6, "y": 6, "kind": "up"}]})");
  EXPECT_FALSE(c.app.gestures.alt_eyedropper);
  // Each press and drag probed the composite and set the foreground; nothing was painted.
  const auto calls = c.recorder.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].id, "document.pixel");
  for (const Call& call : calls) {
    EXPECT_TRUE(call.id == "document.pixel" || call.id == "tools.setColors") << call.id;
    if (call.id == "tools.setColors") {
      EXPECT_NE(call.params.find("foreground"), nullptr);
    }
  }
}

}  // namespace
