// The live stroke of a Brush drag: shown from the first press without touching the document,
// committed at the release with its seed as the stroke the command paints, drawn once.
#include <gtest/gtest.h>

#include <vector>

#include "canvas/live_paint.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace live_paint_test {
namespace {

using namespace corvanthel_ui;
using gesture_fixture::Canvas;
namespace json = corvanthel_base::json;

// The pixels of the active layer of `doc` over the whole canvas.
std::vector<float> layer_pixels(const Canvas& c, const corvanthel_doc::Document& doc) {
  const auto* state = c.app.engine.active_doc();
  const corvanthel_doc::Layer* layer = doc.layer(*state->active_layer());
  return layer->content.as_raster()->read_region(
      corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height));
}

void brush_of_size_six(Canvas& c) {
  ASSERT_TRUE(c.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"size", 6}}}}));
}

TEST(LivePaint, DragShowsTheStrokeAndReleaseCommitsIt) {
  Canvas c;
  brush_of_size_six(c);
  c.app.ui_state.tool = Tool::Brush;
  const auto before = c.app.engine.active_doc()->doc;
  const auto steps = c.app.engine.active_doc()->history.entries();
  (void)c.pointer(R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 14},
                      {"x": 30, "y": 20}]})");
  ASSERT_TRUE(c.app.gestures.live);
  const canvas::LivePaint& live = *c.app.gestures.live;
  // Shown, not committed.
  EXPECT_EQ(c.app.engine.active_doc()->doc, before);
  const std::vector<float> shown = layer_pixels(c, *live.stroke.document());
  EXPECT_NE(shown, layer_pixels(c, *before));
  EXPECT_EQ(live.fed, 3u);
  c.frame();
  const std::uint64_t doc_id = before->id.value;
  const canvas::CanvasCache* cache = c.app.cpu_canvas.entry(doc_id, 0);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->live_token, live.token);
  const std::uint64_t seed = live.stroke.seed();

  (void)c.pointer(R"({"events": [{"x": 30, "y": 20, "kind": "up"}]})");
  EXPECT_FALSE(c.app.gestures.live);
  const auto committed = c.app.engine.active_doc()->doc;
  EXPECT_EQ(layer_pixels(c, *committed), shown);
  EXPECT_EQ(c.app.engine.active_doc()->history.entries().size(), steps.size() + 1);

  // The stroke command with the same points and seed paints the same pixels.
  Canvas other;
  brush_of_size_six(other);
  ASSERT_TRUE(other.app.run("paint.stroke",
                            json::Object{{"points", json::Array{json::Array{10.0, 10.0, 1.0},
                                                                json::Array{20.0, 14.0, 1.0},
                                                                json::Array{30.0, 20.0, 1.0}}},
                                         {"erase", false},
                                         {"zoom", 1.0},
                                         {"target", "pixels"},
                                         {"seed", seed}}));
  EXPECT_EQ(layer_pixels(other, *other.app.engine.active_doc()->doc), shown);

  // The canvas already shows the committed document: the next frame renders nothing.
  const std::uint64_t refreshes = c.app.cpu_canvas.counters().refreshes;
  c.frame();
  EXPECT_EQ(c.app.cpu_canvas.counters().refreshes, refreshes);
  EXPECT_EQ(c.app.cpu_canvas.entry(doc_id, 0)->revision, c.app.engine.active_doc()->revision);

  // One undo takes the whole stroke away.
  ASSERT_TRUE(c.app.run("edit.undo", json::Object{}));
  EXPECT_EQ(layer_pixels(c, *c.app.engine.active_doc()->doc), layer_pixels(c, *before));
}

TEST(LivePaint, ToolsWithoutLivePreviewAndANewPress) {
  Canvas c;
  // The Mixer Brush draws no live stroke.
  c.app.ui_state.tool = Tool::MixerBrush;
  (void)c.pointer(R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 14}]})");
  EXPECT_FALSE(c.app.gestures.live);
  (void)c.pointer(R"({"events": [{"x": 20, "y": 14, "kind": "up"}]})");
  // The Pencil's live stroke is the Pencil's; a press that starts no stroke drops it.
  c.app.ui_state.tool = Tool::Pencil;
  (void)c.pointer(R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 14}]})");
  ASSERT_TRUE(c.app.gestures.live);
  (void)c.pointer(R"({"events": [{"x": 20, "y": 14, "kind": "up"}]})");
  EXPECT_FALSE(c.app.gestures.live);
  const std::vector<gesture_fixture::Call> calls = c.recorder.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().id, "paint.pencil");
  EXPECT_TRUE(calls.back().params.find("seed"));
}

}  // namespace
}  // namespace live_paint_test
