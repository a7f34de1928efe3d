// Extra OS windows (viewports) on the null backend: their own shapes, input and close requests,
// and the stand-in window where the backend opens none.
#include <gtest/gtest.h>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_uikit {
namespace {

const ViewportId kDoc = ViewportId::from("doc window");

bool shows_text(const std::vector<ClippedShape>& shapes, const std::string& text) {
  std::function<bool(const Shape&)> has = [&](const Shape& s) {
    if (auto* t = std::get_if<shape::TextShape>(&s.v)) return t->galley && t->galley->text == text;
    if (auto* l = std::get_if<std::vector<Shape>>(&s.v)) return std::ranges::any_of(*l, has);
    return false;
  };
  return std::ranges::any_of(shapes, [&](const ClippedShape& c) { return has(c.shape); });
}

// A main window with a button at its top left, and (while `show`) an extra window with another
// button at the same place.
struct Scene {
  NullBackend b;
  bool show = true;
  int main_clicks = 0, doc_clicks = 0;
  bool close_seen = false;
  std::optional<ViewportClass> cls;
  Rect doc_button;
  NullBackend::UiFn fn() {
    return [this](Context& ctx) {
      CentralPanel().show(ctx, [&](Ui& ui) { main_clicks += ui.button("main button").clicked(); });
      if (!show) return;
      ctx.show_viewport_immediate(kDoc, {"Picture — window 1", {300, 200}},
                                  [&](Ui& ui, ViewportClass c) {
                                    cls = c;
                                    EXPECT_EQ(ui.ctx().viewport_id(), kDoc);
                                    close_seen |= ui.ctx().viewport_close_requested();
                                    Response r = ui.button("doc button");
                                    doc_button = r.rect;
                                    doc_clicks += r.clicked();
                                  });
      EXPECT_EQ(ctx.viewport_id(), ViewportId::root());
    };
  }
};

TEST(Viewport, ExtraWindowGetsItsOwnShapesInputAndCloseRequest) {
  Scene s;
  s.b.set_native_viewports(true);
  const FullOutput& out = s.b.frame(s.fn());
  EXPECT_EQ(s.cls, ViewportClass::Immediate);
  ASSERT_EQ(out.viewports.size(), 1u);
  EXPECT_EQ(out.viewports[0].id, kDoc);
  EXPECT_EQ(out.viewports[0].builder.title, "Picture — window 1");
  EXPECT_TRUE(shows_text(out.viewports[0].shapes, "doc button"));
  EXPECT_FALSE(shows_text(out.viewports[0].shapes, "main button"));
  EXPECT_TRUE(shows_text(out.shapes, "main button"));
  EXPECT_FALSE(shows_text(out.shapes, "doc button"));
  // The extra window fills its own area from its own origin.
  EXPECT_LT(s.doc_button.max.x, 300.0f);
  EXPECT_EQ(s.b.open_viewports(), std::vector<ViewportId>{kDoc});

  // A click in the extra window's coordinates reaches its button only, though the main button
  // lies at the same place.
  Vec2 p = s.doc_button.center();
  s.b.push_to(kDoc, event::PointerMoved{p});
  s.b.frame(s.fn());
  s.b.push_to(kDoc, event::PointerButtonEvent{p, PointerButton::Primary, true, {}});
  s.b.frame(s.fn());
  s.b.push_to(kDoc, event::PointerButtonEvent{p, PointerButton::Primary, false, {}});
  s.b.frame(s.fn());
  EXPECT_EQ(s.doc_clicks, 1);
  EXPECT_EQ(s.main_clicks, 0);
  // And a click in the main window reaches the main button only.
  s.b.click(p, s.fn());
  EXPECT_EQ(s.main_clicks, 1);
  EXPECT_EQ(s.doc_clicks, 1);

  // The window system asks to close it: the contents see it in that frame; a frame that no
  // longer shows the window closes it.
  s.b.request_close(kDoc);
  s.b.frame(s.fn());
  EXPECT_TRUE(s.close_seen);
  s.show = false;
  EXPECT_TRUE(s.b.frame(s.fn()).viewports.empty());
  EXPECT_TRUE(s.b.open_viewports().empty());
  // Shown again, it starts afresh: no close request.
  s.show = true;
  s.close_seen = false;
  s.b.frame(s.fn());
  s.b.frame(s.fn());
  EXPECT_FALSE(s.close_seen);
}

TEST(Viewport, WithoutExtraWindowsTheContentsShowInAWindowInsideTheMainOne) {
  Scene s;
  const FullOutput& out = s.b.frame(s.fn());
  EXPECT_EQ(s.cls, ViewportClass::Embedded);
  EXPECT_TRUE(out.viewports.empty());
  EXPECT_TRUE(shows_text(out.shapes, "doc button"));
  EXPECT_TRUE(shows_text(out.shapes, "Picture — window 1"));
  // Its button works in the main window's coordinates.
  s.b.frame(s.fn());
  s.b.click(s.doc_button.center(), s.fn());
  EXPECT_EQ(s.doc_clicks, 1);
}

TEST(Viewport, PaintersPaintIntoTheWindowTheyWereMadeFor) {
  // A painter of the main window used before and after an extra window's contents, and one kept
  // from a frame two frames back, whose layer the frame between left empty (so its list went):
  // their shapes are the main window's of this frame, and the extra window has only its own.
  NullBackend b;
  b.set_native_viewports(true);
  const LayerId top{Order::Foreground, Id::from("kept")};
  std::optional<Painter> kept;
  int frame = 0;
  auto filled = [](const Painter& p, float x) { p.rect_filled({{x, 0}, {x + 1, 1}}, {}, {}); };
  auto fn = [&](Context& ctx) {
    ++frame;
    Painter main = ctx.layer_painter(LayerId::background());
    filled(main, 1);
    ctx.show_viewport_immediate(kDoc, {"doc", {300, 200}},
                                [&](Ui& ui, ViewportClass) { filled(ui.painter(), 2); });
    filled(main, 3);
    if (frame == 1) {
      kept = ctx.layer_painter(top);
      filled(*kept, 5);
    }
    if (frame == 3) filled(*kept, 4);
  };
  auto lefts = [](const std::vector<ClippedShape>& shapes) {
    std::vector<float> x;
    for (const ClippedShape& c : shapes) {
      if (auto* r = std::get_if<shape::RectShape>(&c.shape.v); r && r->rect.height() == 1)
        x.push_back(r->rect.min.x);
    }
    return x;
  };
  EXPECT_EQ(lefts(b.frame(fn).shapes), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(lefts(b.frame(fn).shapes), (std::vector<float>{1, 3}));
  const FullOutput& out = b.frame(fn);
  EXPECT_EQ(lefts(out.shapes), (std::vector<float>{1, 3, 4}));
  ASSERT_EQ(out.viewports.size(), 1u);
  EXPECT_EQ(lefts(out.viewports[0].shapes), (std::vector<float>{2}));
}

}  // namespace
}  // namespace corvanthel_uikit
