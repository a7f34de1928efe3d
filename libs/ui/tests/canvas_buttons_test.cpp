// The secondary mouse button on the canvas from real pointer input (the toolkit's own press,
// move and release events, not automation): it erases with the Brush when the preference says
// so, live while it drags; an Alt press resizes the brush; any other click with a painting tool
// opens the brush picker and paints nothing.
#include <gtest/gtest.h>

#include <vector>

#include "canvas/live_paint.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "gesture_recorder.hpp"

namespace canvas_buttons_test {
namespace {

using namespace corvanthel_ui;
using gesture_fixture::Call;
namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// A 64 × 48 canvas at zoom 4 with an opaque red layer over the white background, a hard brush
// of size 6, and the Brush.
struct MouseCanvas : app_fixture::Harness {
  gesture_fixture::Recorder recorder{app};
  MouseCanvas() {
    app_fixture::without_chrome(app);
    corvanthel_doc::Document doc = corvanthel_doc::Document::with_background(
        "doc", 64, 48, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
    corvanthel_raster::Surface red(corvanthel_color::PixelFormat{
        corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
    const float opaque_red[] = {1, 0, 0, 1};
    red.fill_rect(corvanthel_geom::Rect::from_size(0, 0, 64, 48), opaque_red);
    doc.layers.emplace_back("Red", corvanthel_doc::LayerContent::raster(std::move(red)));
    app.engine.add_document(std::move(doc), std::nullopt);
    app.sync_views();
    frame();
    EXPECT_EQ(call("ui.set", json::Object{{"zoom", 4.0}}), app_fixture::ok(json::Value()));
    EXPECT_TRUE(app.run("tools.setBrush",
                        json::Object{{"brush", json::Object{{"size", 6}, {"hardness", 1}}}}));
    app.ui_state.tool = Tool::Brush;
    frame();
    recorder.calls.clear();
  }
  // The screen point of document point (x, y).
  uik::Vec2 at(float x, float y) {
    const auto xf = canvas::ViewXform::active(app);
    EXPECT_TRUE(xf);
    return xf ? xf->to_screen({x, y}) : uik::Vec2{};
  }
  // Presses `button` at document point `from`, moves through `path` one frame each.
  void press_and_move(uik::PointerButton button, uik::Vec2 from, const std::vector<uik::Vec2>& path) {
    backend.move_to(at(from.x, from.y));
    frame();
    backend.press(button);
    frame();
    for (const uik::Vec2 p : path) {
      backend.move_to(at(p.x, p.y));
      frame();
    }
  }
  void release(uik::PointerButton button) {
    backend.release(button);
    frame();
  }
  std::vector<float> pixels() const {
    const auto& doc = *app.engine.active_doc()->doc;
    const corvanthel_doc::Layer* layer = doc.layer(*app.engine.active_doc()->active_layer());
    return layer->content.as_raster()->read_region(
        corvanthel_geom::Rect::from_size(0, 0, doc.size.width, doc.size.height));
  }
};

void erase_with_secondary(MouseCanvas& c) {
  c.app.engine.prefs.tools.right_click_with_painting_tools =
      corvanthel_engine::prefs::RightClickPaint::Erase;
}

// Alpha of the layer's pixel (x, y) in `pixels` of the 64-wide canvas.
float alpha_at(const std::vector<float>& pixels, int x, int y) {
  return pixels[(std::size_t(y) * 64 + std::size_t(x)) * 4 + 3];
}

TEST(CanvasButtons, SecondaryDragErasesLiveAndCommitsWhatItShowed) {
  MouseCanvas c;
  erase_with_secondary(c);
  const auto before = c.app.engine.active_doc()->doc;
  const auto steps = c.app.engine.active_doc()->history.entries().size();
  c.press_and_move(uik::PointerButton::Secondary, {10, 20}, {{20, 20}, {30, 20}, {40, 20}});
  // The stroke shows while the button is held and the document is untouched.
  ASSERT_TRUE(c.app.gestures.drag);
  EXPECT_TRUE(c.app.gestures.drag->erase);
  ASSERT_TRUE(c.app.gestures.live);
  EXPECT_EQ(c.app.engine.active_doc()->doc, before);
  const canvas::LivePaint& live = *c.app.gestures.live;
  const std::uint64_t seed = live.stroke.seed();
  const auto& shown_doc = *live.stroke.document();
  const std::vector<float> shown = shown_doc.layer(*c.app.engine.active_doc()->active_layer())
                                       ->content.as_raster()
                                       ->read_region(corvanthel_geom::Rect::from_size(0, 0, 64, 48));
  EXPECT_EQ(alpha_at(shown, 25, 20), 0.0f);
  EXPECT_EQ(alpha_at(shown, 25, 40), 1.0f);

  c.release(uik::PointerButton::Secondary);
  const std::vector<Call> calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "paint.stroke");
  EXPECT_EQ(*calls[0].params.find("erase"), json::Value(true));
  EXPECT_EQ(*calls[0].params.find("seed"), json::Value(seed));
  EXPECT_FALSE(c.app.gestures.drag);
  EXPECT_FALSE(c.app.gestures.live);
  EXPECT_EQ(c.app.engine.active_doc()->history.entries().size(), steps + 1);
  EXPECT_EQ(c.pixels(), shown);

  // The next primary drag paints again, with nothing left pending.
  c.press_and_move(uik::PointerButton::Primary, {10, 30}, {{20, 30}});
  c.release(uik::PointerButton::Primary);
  const std::vector<Call> next = c.recorder.take();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(*next[0].params.find("erase"), json::Value(false));
  EXPECT_FALSE(c.app.gestures.pending_erase);
}

TEST(CanvasButtons, SecondaryClickByPreferenceAndTool) {
  struct Row {
    const char* name;
    Tool tool;
    bool erase_preference;
    bool erased;  // one erasing dab at the click
    bool picker;  // the brush picker opens at the click
  };
  const Row rows[] = {
      {"brush, erase preference: a dab of erasing", Tool::Brush, true, true, false},
      {"brush without it: the picker", Tool::Brush, false, false, true},
      {"pencil, erase preference: the picker all the same", Tool::Pencil, true, false, true},
      {"marquee: neither", Tool::RectMarquee, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MouseCanvas c;
    if (row.erase_preference) erase_with_secondary(c);
    c.app.ui_state.tool = row.tool;
    c.app.ui_state.canvas_tool_menu.reset();
    c.press_and_move(uik::PointerButton::Secondary, {20, 20}, {});
    c.release(uik::PointerButton::Secondary);
    const std::vector<Call> calls = c.recorder.take();
    ASSERT_EQ(calls.size(), row.erased ? 1u : 0u);
    if (row.erased) {
      EXPECT_EQ(calls[0].id, "paint.stroke");
      EXPECT_EQ(*calls[0].params.find("erase"), json::Value(true));
      EXPECT_EQ(alpha_at(c.pixels(), 20, 20), 0.0f);
    }
    ASSERT_EQ(c.app.ui_state.brush_popup_at.has_value(), row.picker);
    if (row.picker) {
      const uik::Vec2 p = c.at(20, 20);
      EXPECT_EQ(*c.app.ui_state.brush_popup_at, (std::array<float, 2>{p.x, p.y}));
    }
    EXPECT_FALSE(c.app.gestures.drag);
    EXPECT_FALSE(c.app.gestures.pending_erase);
  }
}

TEST(CanvasButtons, SecondaryDragWithoutTheErasePreferencePaintsNothing) {
  MouseCanvas c;
  const std::vector<float> before = c.pixels();
  c.press_and_move(uik::PointerButton::Secondary, {10, 20}, {{20, 20}, {30, 20}});
  EXPECT_FALSE(c.app.gestures.drag);
  EXPECT_FALSE(c.app.gestures.live);
  c.release(uik::PointerButton::Secondary);
  EXPECT_TRUE(c.recorder.take().empty());
  EXPECT_EQ(c.pixels(), before);
}

TEST(CanvasButtons, AltSecondaryDragResizesTheBrushAndLeavesNothingPending) {
  MouseCanvas c;
  erase_with_secondary(c);
  const auto journal = c.app.engine.journal.size();
  c.backend.set_modifiers({.alt = true});
  // 5 document pixels to the right: 10 more of diameter.
  c.press_and_move(uik::PointerButton::Secondary, {20, 20}, {{23, 20}, {25, 20}});
  EXPECT_EQ(c.app.gestures.resize.state, 1);
  EXPECT_FALSE(c.app.gestures.drag);
  c.release(uik::PointerButton::Secondary);
  c.backend.set_modifiers({});
  EXPECT_EQ(c.app.gestures.resize.state, 2);
  EXPECT_EQ(c.app.engine.brush->size, 16.0f);
  EXPECT_EQ(c.app.engine.journal.size(), journal + 1);
  for (const Call& call : c.recorder.take()) EXPECT_EQ(call.id, "tools.setBrush");

  // An Alt secondary click in place changes nothing, and the primary drag after it paints.
  c.backend.set_modifiers({.alt = true});
  c.press_and_move(uik::PointerButton::Secondary, {20, 20}, {});
  c.release(uik::PointerButton::Secondary);
  c.backend.set_modifiers({});
  EXPECT_TRUE(c.recorder.take().empty());
  EXPECT_FALSE(c.app.gestures.pending_secondary);
  c.press_and_move(uik::PointerButton::Primary, {10, 30}, {{20, 30}});
  c.release(uik::PointerButton::Primary);
  const std::vector<Call> calls = c.recorder.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "paint.stroke");
  EXPECT_EQ(c.app.engine.brush->size, 16.0f);
}

}  // namespace
}  // namespace canvas_buttons_test
