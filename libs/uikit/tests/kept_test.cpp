// Kept regions: over a script of frames, a window whose panel is a kept region renders, hit-tests
// and answers input exactly as the same window built every frame, and the panel is built only in
// the frames where something could change it (and the one after a frame whose build was not
// kept).
#include "corvanthel_uikit/kept.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit {
namespace {

// What the panel reads, and what it and the window behind it did.
struct Watched {
  int key = 0;
  bool checked = false;
  std::string text = "Layer 1";
  bool shown = true;
  bool animate = false;
  bool asks_popup = false;  // the panel shows whether a pop-up is open
  bool covered = false;     // a window over the panel's button
  bool tip = false;         // the button shows a tooltip while hovered
  KeptPointer pointer = KeptPointer::Away;
  Rect place = Rect::from_min_size({20, 20}, {200, 160});
  int builds = 0, clicks = 0, background_clicks = 0;
};

struct PanelKey {
  int key;
  bool checked;
  std::string text;
  bool animate;
  bool asks_popup;
  bool tip;
  bool operator==(const PanelKey&) const = default;
};

void contents(Ui& ui, Watched& p) {
  ++p.builds;
  ui.label("Layers");
  const Response button = ui.button("New Layer");
  if (button.clicked()) ++p.clicks;
  if (p.tip) (void)button.on_hover_text("Adds a layer");
  (void)ui.checkbox(p.checked, "Lock");
  (void)ui.text_edit_singleline(p.text);
  if (p.asks_popup) ui.label(ui.ctx().any_popup_open() ? "A menu is open" : "No menu");
  if (p.animate) {
    Context ctx = ui.ctx();
    ctx.request_repaint();
  }
}

// The window: a clickable background over all of it (placed first, as a canvas would be), and
// the panel over part of it, kept or built every frame.
NullBackend::UiFn window(Watched& p, bool kept) {
  return [&p, kept](Context& ctx) {
    Ui root(ctx, LayerId::background(), Id::from("root"), ctx.screen_rect(), ctx.screen_rect());
    if (root.interact(ctx.screen_rect(), Id::from("canvas"), Sense::click_()).clicked())
      ++p.background_clicks;
    if (p.covered) {
      // Painted and registered after the panel is placed, as a floating window would be.
      const LayerId over{Order::Foreground, Id::from("cover")};
      const Rect r = Rect::from_min_size({30, 30}, {120, 30});
      ctx.register_layer_rect(over, r);
      ctx.layer_painter(over).rect_filled(r, {}, Color32::from_rgb(200, 40, 40));
    }
    if (!p.shown) return;
    Ui ui = root.child_ui_with_id(p.place, Layout::top_down(Align::Min), Id::from("panel"));
    if (kept) {
      (void)kept_scope(
          ui, Id::from("kept-panel"),
          PanelKey{p.key, p.checked, p.text, p.animate, p.asks_popup, p.tip},
          [&](Ui& in) { contents(in, p); }, p.pointer);
    } else {
      // The same child region, built every frame.
      Ui in =
          ui.child_ui_with_id(ui.available_rect_before_wrap(), ui.layout(), Id::from("kept-panel"));
      contents(in, p);
      (void)ui.allocate_child(in);
    }
  };
}

struct Step {
  const char* what;
  std::function<void(NullBackend&, Watched&)> act;
  bool built;  // whether the kept panel is built in this step's frame
};

void run_script(const std::vector<Step>& steps, Watched& kept_panel, Watched& plain_panel);

TEST(KeptRegion, PaintsAndAnswersAsTheRegionBuiltEveryFrame) {
  const Vec2 button{60, 42}, field{60, 92}, away{280, 210};
  const auto move = [](Vec2 at) { return [at](NullBackend& b, Watched&) { b.move_to(at); }; };
  const auto nothing = [](NullBackend&, Watched&) {};
  const auto open_popup = [](const char* id) {
    return [id](NullBackend& b, Watched&) { b.ctx().memory().open_popup(Id::from(id)); };
  };
  const auto close_popup = [](NullBackend& b, Watched&) { b.ctx().memory().close_popup(); };
  const std::vector<Step> steps = {
      {"the first frame", nothing, true},
      {"nothing changed", nothing, false},
      {"nothing changed again", nothing, false},
      {"the key changes", [](NullBackend&, Watched& p) { ++p.key; }, true},
      {"after the key change", nothing, false},
      {"a key press", [](NullBackend& b, Watched&) { b.key(Key::A); }, true},
      {"after the key press", nothing, true},
      {"quiet after the key press", nothing, false},
      {"the pointer over the button", move(button), true},
      {"the pointer resting there", nothing, true},
      {"a press", [](NullBackend& b, Watched&) { b.press(); }, true},
      {"the release: a click", [](NullBackend& b, Watched&) { b.release(); }, true},
      {"the pointer away from the focused button", move(away), true},
      {"the button still focused", nothing, true},
      {"a click on the background", [](NullBackend& b, Watched&) { b.press(); }, true},
      {"its release", [](NullBackend& b, Watched&) { b.release(); }, true},
      {"after the click", nothing, true},
      {"quiet after the click", nothing, false},
      {"the pointer moving away from the panel", move(away + Vec2{5, 3}), false},
      {"the panel moves",
       [](NullBackend&, Watched& p) {
         p.place = p.place.translate({4, 0});
       },
       true},
      {"after the move", nothing, false},
      {"the style changes",
       [](NullBackend& b, Watched&) { b.ctx().style_mut().spacing.item_spacing.y = 6.0f; }, true},
      {"after the style change", nothing, false},
      {"the panel hidden", [](NullBackend&, Watched& p) { p.shown = false; }, false},
      {"the panel shown again", [](NullBackend&, Watched& p) { p.shown = true; }, true},
      {"after it shows", nothing, false},
      // A panel that asks nothing about pop-ups draws the same whichever is open; one that asks
      // is built again when another one opens or closes.
      {"a pop-up open", open_popup("x"), false},
      {"the pop-up closed", close_popup, false},
      {"the panel asks about pop-ups", [](NullBackend&, Watched& p) { p.asks_popup = true; }, true},
      {"after it asks", nothing, false},
      {"a pop-up open while it asks", open_popup("x"), true},
      {"the pop-up still open", nothing, false},
      {"another pop-up in its place", open_popup("y"), true},
      {"that one still open", nothing, false},
      {"the pop-up closed while it asks", close_popup, true},
      {"after the pop-up", nothing, false},
      {"the panel no longer asks", [](NullBackend&, Watched& p) { p.asks_popup = false; }, true},
      {"a pop-up open once more", open_popup("x"), false},
      {"and closed", close_popup, false},
      {"a repaint asked by the panel", [](NullBackend&, Watched& p) { p.animate = true; }, true},
      {"still asking", nothing, true},
      {"no longer asking", [](NullBackend&, Watched& p) { p.animate = false; }, true},
      {"after the repaints", nothing, false},
      {"the pointer over the field", move(field), true},
      {"a press on it", [](NullBackend& b, Watched&) { b.press(); }, true},
      {"the release: focused", [](NullBackend& b, Watched&) { b.release(); }, true},
      {"the pointer away from the focused field", move(away), true},
      {"still focused", nothing, true},
      {"typed text", [](NullBackend& b, Watched&) { b.text("X"); }, true},
      {"Escape lets the focus go", [](NullBackend& b, Watched&) { b.key(Key::Escape); }, true},
      {"after the edit", nothing, true},
      {"quiet at last", nothing, false},
      {"a press away and a drag",
       [](NullBackend& b, Watched&) {
         b.press();
         b.move_to({300, 225});
       },
       true},
      {"the drag over the panel", move(button), true},
      {"the drag ends there", [](NullBackend& b, Watched&) { b.release(); }, true},
      {"the pointer away after the drag", move(away), true},
      {"after the drag", nothing, false},
      // Under a window that covers the pointer, the panel's widgets answer nothing: it stays
      // kept until the window goes, and then shows the pointer's hover.
      {"a window over the button", [](NullBackend&, Watched& p) { p.covered = true; }, false},
      {"the pointer over the button under it", move(button), false},
      {"a press under the window", [](NullBackend& b, Watched&) { b.press(); }, false},
      {"its release", [](NullBackend& b, Watched&) { b.release(); }, false},
      {"the window closed", [](NullBackend&, Watched& p) { p.covered = false; }, false},
      {"the button under the pointer, uncovered", nothing, true},
      {"the pointer away from the uncovered button", move(away), true},
      {"after the window", nothing, false},
  };
  Watched kept_panel, plain_panel;
  run_script(steps, kept_panel, plain_panel);
  // The script clicked the button once and the background twice (the drag ends over the panel,
  // still on the background), and typed into the field where it was clicked.
  EXPECT_EQ(kept_panel.clicks, 1);
  EXPECT_EQ(kept_panel.background_clicks, 2);
  EXPECT_NE(kept_panel.text.find('X'), std::string::npos);
}

// Runs `steps` on a window with the kept panel and on one that builds it every frame: both
// render, describe, show the pointer and answer alike, and the kept one is built when the step
// says.
void run_script(const std::vector<Step>& steps, Watched& kept_panel, Watched& plain_panel) {
  NullBackend kept({320, 240}), plain({320, 240});
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(kept, kept_panel);
    s.act(plain, plain_panel);
    const int builds = kept_panel.builds;
    const FullOutput& a = kept.frame(window(kept_panel, true));
    const FullOutput& b = plain.frame(window(plain_panel, false));
    EXPECT_EQ(kept_panel.builds != builds, s.built);
    EXPECT_TRUE(kept.render() == plain.render());
    EXPECT_EQ(a.platform_output.access_nodes, b.platform_output.access_nodes);
    EXPECT_EQ(a.platform_output.cursor_icon, b.platform_output.cursor_icon);
    EXPECT_EQ(kept.ctx().memory().focused(), plain.ctx().memory().focused());
    EXPECT_EQ(kept_panel.clicks, plain_panel.clicks);
    EXPECT_EQ(kept_panel.background_clicks, plain_panel.background_clicks);
    EXPECT_EQ(kept_panel.text, plain_panel.text);
  }
}

// Kept under a resting pointer, the panel is drawn again while the pointer rests where it rested
// when it was built, its button's hover and the pointing hand with it; the pointer moving, a
// press, other modifiers or a tooltip on its way build it, and it shows no hover once the
// pointer has left it.
TEST(KeptRegion, UnderARestingPointerPaintsAndAnswersAsTheRegionBuiltEveryFrame) {
  const Vec2 button{60, 42}, label{60, 26}, away{280, 210};
  const auto move = [](Vec2 at) { return [at](NullBackend& b, Watched&) { b.move_to(at); }; };
  const auto nothing = [](NullBackend&, Watched&) {};
  const auto modifiers = [](Modifiers m) {
    return [m](NullBackend& b, Watched&) { b.set_modifiers(m); };
  };
  const std::vector<Step> steps = {
      {"the first frame, the pointer away", move(away), true},
      {"the pointer onto the button", move(button), true},
      {"resting on it", nothing, true},
      {"still resting", nothing, false},
      {"resting on", nothing, false},
      {"the key changes under it", [](NullBackend&, Watched& p) { ++p.key; }, true},
      {"after the key change", nothing, false},
      {"Shift held", modifiers({.shift = true}), true},
      {"resting with Shift", nothing, false},
      {"Shift let go", modifiers({}), true},
      {"the pointer onto the label", move(label), true},
      {"resting on the label", nothing, true},
      {"still on the label", nothing, false},
      {"back onto the button", move(button), true},
      {"resting on it again", nothing, true},
      {"a tooltip on its way", [](NullBackend&, Watched& p) { p.tip = true; }, true},
      {"the tooltip still waits", nothing, true},
      {"no tooltip", [](NullBackend&, Watched& p) { p.tip = false; }, true},
      {"resting without it", nothing, false},
      {"the pointer leaves the panel", move(away), true},
      {"resting away", nothing, false},
      {"back onto the button once more", move(button), true},
      {"resting before the click", nothing, true},
      {"a press", [](NullBackend& b, Watched&) { b.press(); }, true},
      {"the release: a click", [](NullBackend& b, Watched&) { b.release(); }, true},
  };
  Watched kept_panel, plain_panel;
  kept_panel.pointer = KeptPointer::Resting;
  run_script(steps, kept_panel, plain_panel);
  EXPECT_EQ(kept_panel.clicks, 1);
}

// Kept, a region's shapes are one shape in its layer's list that stands for them all: the list
// of the frame that built it, drawn again by reference until the region is built again. Spelled
// out, they are what the region built in that frame paints.
TEST(KeptRegion, ItsShapesAreOneSharedListUntilItIsBuiltAgain) {
  Watched p;
  NullBackend b({320, 240});
  b.set_shared_shape_lists(true);
  const auto lists = [](const FullOutput& out) {
    std::vector<const std::vector<ClippedShape>*> found;
    for (const ClippedShape& c : out.shapes)
      if (const auto* k = std::get_if<shape::KeptShapes>(&c.shape.v))
        found.push_back(k->list.get());
    return found;
  };
  const auto spelled = [](const FullOutput& out) {
    std::vector<ClippedShape> flat;
    spell_out(out.shapes, flat);
    return flat;
  };
  (void)b.frame(window(p, false));  // the fonts and texts settle
  // Built every frame, and then kept, in the same context (its texts keep their galleys from one
  // frame to the next).
  const FullOutput plain = b.frame(window(p, false));
  EXPECT_TRUE(lists(plain).empty());
  const FullOutput built = b.frame(window(p, true));
  ASSERT_EQ(lists(built).size(), 1u);
  const FullOutput again = b.frame(window(p, true));
  EXPECT_EQ(p.builds, 3);
  EXPECT_EQ(lists(again), lists(built));
  EXPECT_TRUE(paint_the_same(again.shapes, built.shapes));
  EXPECT_TRUE(paint_the_same(spelled(again), plain.shapes));
  EXPECT_EQ(spelled(again).size(), plain.shapes.size());
  // Built again under another key: another list, which paints otherwise.
  ++p.key;
  p.checked = true;
  const FullOutput changed = b.frame(window(p, true));
  ASSERT_EQ(lists(changed).size(), 1u);
  EXPECT_NE(lists(changed), lists(built));
  EXPECT_FALSE(paint_the_same(changed.shapes, built.shapes));
  // The default null backend spells the lists out.
  NullBackend flat({320, 240});
  Watched q;
  (void)flat.frame(window(q, true));
  const FullOutput& replayed = flat.frame(window(q, true));
  EXPECT_EQ(q.builds, 1);
  EXPECT_TRUE(lists(replayed).empty());
  EXPECT_FALSE(replayed.shapes.empty());
}

// A region that paints on another layer, opens a window or moves the focus is built every frame.
TEST(KeptRegion, ARegionThatDoesMoreThanPaintItsLayerIsNotKept) {
  const std::vector<std::pair<const char*, std::function<void(Ui&)>>> rows = {
      {"paints on the foreground",
       [](Ui& ui) {
         Context ctx = ui.ctx();
         ctx.layer_painter({Order::Foreground, Id::from("over")})
             .rect_filled(Rect::from_min_size({0, 0}, {5, 5}), {}, Color32::white());
       }},
      {"asks for the focus",
       [](Ui& ui) {
         Context ctx = ui.ctx();
         ctx.memory().request_focus(Id::from("f"));
       }},
      {"sets the cursor",
       [](Ui& ui) {
         Context ctx = ui.ctx();
         ctx.set_cursor_icon(CursorIcon::PointingHand);
       }},
      {"opens and closes a pop-up",
       [](Ui& ui) {
         Context ctx = ui.ctx();
         ctx.memory().toggle_popup(Id::from("p"));
       }},
      {"copies text",
       [](Ui& ui) {
         Context ctx = ui.ctx();
         ctx.copy_text("x");
       }},
  };
  for (const auto& [what, extra] : rows) {
    SCOPED_TRACE(what);
    NullBackend b({400, 300});
    int builds = 0;
    const auto frame = [&](Context& ctx) {
      Ui root(ctx, LayerId::background(), Id::from("root"), ctx.screen_rect(), ctx.screen_rect());
      (void)kept_scope(root, Id::from("k"), 0, [&](Ui& ui) {
        ++builds;
        ui.label("Text");
        extra(ui);
      });
    };
    for (int i = 0; i < 3; ++i) (void)b.frame(frame);
    EXPECT_EQ(builds, 3);
  }
}

}  // namespace
}  // namespace corvanthel_uikit
