// The brush resize drag on the canvas, driven through automation's "ui.pointer": Alt + Control
// or an Alt secondary press with a painting tool, 2 px of diameter per document pixel to the
// right and one whole unit of hardness per 200 screen points down, one step per drag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace brush_resize_test {
namespace {

using app_fixture::parse;
using corvanthel_ui::Tool;
using gesture_fixture::Call;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// Starts from a brush of size 30 and hardness 0.5 at the given zoom.
void resize_fixture(Canvas& c, double zoom, bool flipped = false) {
  ASSERT_TRUE(c.app.run("tools.setBrush",
                        json::Object{{"brush", json::Object{{"size", 30}, {"hardness", 0.5}}}}));
  ASSERT_EQ(c.call("ui.set", json::Object{{"zoom", zoom}}), app_fixture::ok(json::Value()));
  c.app.ui_state.view_options.flip_horizontal = flipped;
  c.app.ui_state.tool = Tool::Brush;
  c.recorder.calls.clear();
}

float brush_size(const Canvas& c) { return c.app.engine.brush->size; }
float brush_hardness(const Canvas& c) { return c.app.engine.brush->hardness; }

// The "tools.setBrush" calls sent, with their "coalesce" keys.
std::vector<std::string> resize_keys(const std::vector<Call>& calls) {
  std::vector<std::string> keys;
  for (const Call& call : calls) {
    EXPECT_EQ(call.id, "tools.setBrush");
    const json::Value* key = call.params.find("coalesce");
    keys.push_back(key != nullptr && key->is_string() ? key->as_string() : "");
  }
  return keys;
}

struct ResizeRow {
  const char* name;
  double zoom;
  bool flipped;
  const char* request;  // "ui.pointer" params
  float size;
  float hardness;
};

TEST(BrushResize, DragSetsSizeAndHardnessTable) {
  const ResizeRow rows[] = {
      {"10 px right adds 20 to the diameter", 1.0, false,
       R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
           {"x": 25, "y": 20}, {"x": 30, "y": 20, "kind": "up"}]})",
       50.0f, 0.5f},
      {"left shrinks, never below 1", 1.0, false,
       R"({"alt": true, "ctrl": true, "events": [{"x": 40, "y": 20, "kind": "down"},
           {"x": 10, "y": 20}, {"x": -200, "y": 20, "kind": "up"}]})",
       1.0f, 0.5f},
      {"a mirrored view turns the horizontal sense", 1.0, true,
       R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
           {"x": 30, "y": 20, "kind": "up"}]})",
       10.0f, 0.5f},
      // At zoom 2, 50 document pixels are 100 screen points: half a unit of hardness.
      {"100 screen points down add 0.5 to the hardness", 2.0, false,
       R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 10, "kind": "down"},
           {"x": 20, "y": 60, "kind": "up"}]})",
       30.0f, 1.0f},
      {"200 screen points up take the hardness to 0", 1.0, false,
       R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 300, "kind": "down"},
           {"x": 20, "y": 100, "kind": "up"}]})",
       30.0f, 0.0f},
      {"hardness rounds to two decimals", 1.0, false,
       R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
           {"x": 20.6, "y": 35.3, "kind": "up"}]})",
       31.0f, 0.58f},
      {"an Alt secondary press resizes too", 1.0, false,
       R"({"alt": true, "button": "secondary", "events": [{"x": 20, "y": 20, "kind": "down"},
           {"x": 22, "y": 20}, {"x": 24, "y": 20, "kind": "up"}]})",
       38.0f, 0.5f},
  };
  for (const ResizeRow& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas c;
    resize_fixture(c, row.zoom, row.flipped);
    const auto steps = c.app.engine.active_doc()->history.entries().size();
    const auto journal = c.app.engine.journal.size();
    (void)c.pointer(row.request);
    EXPECT_EQ(brush_size(c), row.size);
    EXPECT_NEAR(brush_hardness(c), row.hardness, 1e-6);
    // Nothing painted, no tool drag left, the resize over: one journal entry for the drag.
    EXPECT_FALSE(c.app.gestures.drag.has_value());
    EXPECT_EQ(c.app.gestures.resize.state, 2);
    EXPECT_EQ(c.app.engine.active_doc()->history.entries().size(), steps);
    EXPECT_EQ(c.app.engine.journal.size(), journal + 1);
    const auto keys = resize_keys(c.recorder.take());
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys) EXPECT_EQ(key, keys.front());
    EXPECT_TRUE(keys.front().starts_with("brush-resize:")) << keys.front();
  }
}

TEST(BrushResize, EachDragIsItsOwnRunAndAStillDragSendsNothing) {
  Canvas c;
  resize_fixture(c, 1.0);
  const auto journal = c.app.engine.journal.size();
  // A press and release in place changes nothing and sends nothing.
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
                      {"x": 20, "y": 20, "kind": "up"}]})");
  EXPECT_TRUE(c.recorder.take().empty());
  EXPECT_EQ(brush_size(c), 30.0f);
  // Two drags: two keys, two journal entries.
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
                      {"x": 21, "y": 20}, {"x": 22, "y": 20, "kind": "up"}]})");
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
                      {"x": 23, "y": 20, "kind": "up"}]})");
  const auto keys = resize_keys(c.recorder.take());
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
  EXPECT_EQ(c.app.engine.journal.size(), journal + 2);
  // The second drag starts from the size the first left.
  EXPECT_EQ(brush_size(c), 40.0f);
}

TEST(BrushResize, OnlyPaintingToolsResizeAndOtherPressesPaint) {
  Canvas c;
  resize_fixture(c, 1.0);
  // The Marquee is no painting tool: Alt + Control makes its selection.
  c.app.ui_state.tool = Tool::RectMarquee;
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 10, "y": 10, "kind": "down"},
                      {"x": 20, "y": 20, "kind": "up"}]})");
  auto calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "select.rect");
  EXPECT_EQ(brush_size(c), 30.0f);
  // A plain Brush drag paints; its release is not taken by a finished resize.
  c.app.ui_state.tool = Tool::Brush;
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
                      {"x": 30, "y": 20, "kind": "up"}]})");
  (void)c.recorder.take();
  (void)c.pointer(R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 10},
                      {"x": 20, "y": 10, "kind": "up"}]})");
  calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "paint.stroke");
  EXPECT_EQ(brush_size(c), 50.0f);
}

TEST(BrushResize, FramesDuringTheDragDrawItsFeedback) {
  Canvas c;
  resize_fixture(c, 1.0);
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 20, "y": 20, "kind": "down"},
                      {"x": 30, "y": 25}]})");
  EXPECT_EQ(c.app.gestures.resize.state, 0);
  c.frame();
  // The drag is still running across frames, and the release ends it.
  EXPECT_EQ(c.app.gestures.resize.state, 0);
  (void)c.pointer(R"({"alt": true, "ctrl": true, "events": [{"x": 30, "y": 25, "kind": "up"}]})");
  EXPECT_EQ(c.app.gestures.resize.state, 2);
  EXPECT_EQ(brush_size(c), 50.0f);
  EXPECT_NEAR(brush_hardness(c), 0.53f, 1e-6);
}

}  // namespace
}  // namespace brush_resize_test
