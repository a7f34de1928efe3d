// The frame's keys: the clipboard events turned back into presses, and the order in which menus,
// dialogs, sessions, bindings, tool letters and digits take them.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "menus/shortcut_keys.hpp"
#include "widgets/shortcuts.hpp"

namespace shortcut_keys_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
using uik::Key;

const uik::Modifiers kCtrl{.ctrl = true, .command = true};
const uik::Modifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};

uik::Event key(Key k, bool down, uik::Modifiers m) {
  return uik::event::KeyEvent{k, down, false, m};
}

// The key events of `input` as "V+ctrl+shift down" texts.
std::vector<std::string> keys_of(const std::vector<uik::Event>& events) {
  std::vector<std::string> out;
  for (const uik::Event& e : events) {
    if (const auto* k = std::get_if<uik::event::KeyEvent>(&e)) {
      std::string s = std::to_string(int(k->key));
      if (k->modifiers.command) s += "+cmd";
      if (k->modifiers.shift) s += "+shift";
      out.push_back(s + (k->pressed ? " down" : " up"));
    } else {
      out.emplace_back("other");
    }
  }
  return out;
}

std::string v(const char* rest) { return std::to_string(int(Key::V)) + rest; }

TEST(ClipboardKeys, PasteCopyAndSwallowedPresses) {
  uik::NullBackend b;
  uik::Context& ctx = b.ctx();
  // Ctrl+Shift+V: the window's Paste becomes V with the held modifiers; its release stays alone.
  uik::RawInput in;
  in.events = {key(Key::ShiftLeft, true, kCtrlShift), uik::event::Paste{"text"},
               key(Key::V, false, kCtrlShift)};
  shortcuts::clipboard_keys(ctx, false, in);
  EXPECT_EQ(keys_of(in.events),
            (std::vector<std::string>{std::to_string(int(Key::ShiftLeft)) + "+cmd+shift down",
                                      v("+cmd+shift down"), v("+cmd+shift up")}));
  // Ctrl+V the window swallowed (an image on the clipboard): the release brings its press.
  in.events = {key(Key::V, false, kCtrl)};
  shortcuts::clipboard_keys(ctx, false, in);
  EXPECT_EQ(keys_of(in.events), (std::vector<std::string>{v("+cmd down"), v("+cmd up")}));
  // Copy with no modifier seen yet carries the command key alone.
  b.frame([](uik::Context&) {});
  in.events = {uik::event::Copy{}, uik::event::Cut{}};
  shortcuts::clipboard_keys(ctx, false, in);
  EXPECT_EQ(keys_of(in.events),
            (std::vector<std::string>{std::to_string(int(Key::C)) + "+cmd down",
                                      std::to_string(int(Key::X)) + "+cmd down"}));
  // A text field keeps the clipboard events.
  in.events = {uik::event::Paste{"t"}, key(Key::V, false, kCtrl)};
  shortcuts::clipboard_keys(ctx, true, in);
  EXPECT_EQ(keys_of(in.events), (std::vector<std::string>{"other", v("+cmd up")}));
}

// The application driven by frames whose input the window would give.
struct Keys {
  app_fixture::Harness h;
  void frame(std::vector<uik::Event> events) {
    for (auto& e : events) h.backend.push(std::move(e));
    h.frame();
  }
};

TEST(KeyHandling, ClipboardPressesReachTheBindingsOnce) {
  Keys k;
  auto& overrides = k.h.app.engine.prefs.shortcuts;
  overrides["view.rulers"] = "Cmd+Shift+V";
  overrides["view.snap"] = "Cmd+V";
  const bool rulers = k.h.app.ui_state.rulers, snap = k.h.app.ui_state.snap;
  // The window reports the modifier keys, then Paste in place of the press of V.
  k.frame({key(Key::ControlLeft, true, kCtrl), key(Key::ShiftLeft, true, kCtrlShift),
           uik::event::Paste{"x"}, key(Key::V, false, kCtrlShift)});
  EXPECT_EQ(k.h.app.ui_state.rulers, !rulers);
  EXPECT_EQ(k.h.app.ui_state.snap, snap);
  k.frame({key(Key::ShiftLeft, false, kCtrl), key(Key::V, false, kCtrl)});  // swallowed press
  EXPECT_EQ(k.h.app.ui_state.snap, !snap);
}

TEST(KeyHandling, OpenMenusAndDialogsTakeTheKeys) {
  Keys k;
  k.h.add_document("a");
  auto& overrides = k.h.app.engine.prefs.shortcuts;
  overrides["view.rulers"] = "Cmd+Alt+1";
  const bool rulers = k.h.app.ui_state.rulers;
  // With a dialog open only the zoom keys work.
  k.h.app.ui_state.open_dialog(DialogKind::About, {});
  k.h.app.ui_state.views[0].zoom = 1.0f;
  k.frame({key(Key::Num1, true, {.alt = true, .ctrl = true, .command = true}),
           key(Key::Equals, true, kCtrl)});
  EXPECT_EQ(k.h.app.ui_state.rulers, rulers);
  EXPECT_EQ(k.h.app.ui_state.views[0].zoom, 2.0f);
  k.h.app.ui_state.dialogs.clear();
}

// An open transform and a pen drag take Enter and Escape before the bindings, which see those
// keys only once nothing is open; a freehand lasso outline takes what the bindings leave.
struct Sessions : Keys {
  bool snap = false;
  Sessions() {
    h.add_document("a");
    EXPECT_TRUE(h.app.engine.execute("layer.duplicate", corvanthel_base::json::Object{}));
    h.app.engine.prefs.shortcuts["view.snap"] = "Enter";
    h.app.engine.prefs.shortcuts["view.rulers"] = "Escape";
    snap = h.app.ui_state.snap;
  }
  const corvanthel_engine::DocState& doc() { return *h.app.engine.active_doc(); }
  // A transform of the whole layer moved 8 pixels right.
  void open_transform(double dx) {
    TransformSession t =
        TransformSession::begin(1, doc().active_layer()->value, {0.0, 0.0, 64.0, 48.0});
    for (Point2& p : t.quad) p[0] += dx;
    h.app.ui_state.transform = t;
  }
  void drag(Tool tool) {
    canvas::Drag d;
    d.tool = tool;
    d.points = {{4, 4, 1}, {30, 4, 1}, {30, 30, 1}, {4, 30, 1}};
    h.app.gestures.drag = d;
  }
  bool snap_toggled() { return h.app.ui_state.snap != snap; }
};

TEST(KeyHandling, EnterAppliesAnOpenTransformAndEscapeDropsIt) {
  Sessions s;
  const std::size_t steps = s.doc().history.past().size();
  s.open_transform(8.0);
  s.frame({key(Key::Escape, true, {})});
  EXPECT_FALSE(s.h.app.ui_state.transform);
  EXPECT_EQ(s.doc().history.past().size(), steps);
  s.open_transform(8.0);
  s.frame({key(Key::Enter, true, {})});
  EXPECT_FALSE(s.h.app.ui_state.transform);
  EXPECT_EQ(s.doc().history.past().size(), steps + 1);
  EXPECT_EQ(s.doc().history.current_label(), "Free Transform");
  EXPECT_FALSE(s.snap_toggled());
  // A transform the engine refuses closes with the reason in the status line.
  s.open_transform(0.0);
  s.h.app.ui_state.transform->quad = {};
  s.frame({key(Key::Enter, true, {})});
  EXPECT_FALSE(s.h.app.ui_state.transform);
  EXPECT_TRUE(s.h.app.ui_state.status_error);
  EXPECT_EQ(s.doc().history.past().size(), steps + 1);
  EXPECT_FALSE(s.snap_toggled());
  s.frame({key(Key::Enter, true, {})});
  EXPECT_TRUE(s.snap_toggled());
}

TEST(KeyHandling, PenAndLassoGesturesTakeEnterAndEscape) {
  struct Case {
    const char* what;
    Tool tool;
    Key key;
    uik::Modifiers mods;
    bool selects;  // the outline became the selection
    bool bound;    // Enter and Escape are bound
  };
  const Case cases[] = {
      {"pen, Enter", Tool::Pen, Key::Enter, {}, false, true},
      {"pen, Escape", Tool::Pen, Key::Escape, {}, false, true},
      {"freeform pen, Enter", Tool::FreeformPen, Key::Enter, {}, false, true},
      {"lasso, Enter", Tool::Lasso, Key::Enter, {}, true, false},
      {"lasso, Shift+Enter", Tool::Lasso, Key::Enter, {.shift = true}, true, false},
      {"lasso, Escape", Tool::Lasso, Key::Escape, {}, false, false},
      {"lasso, Ctrl+Escape", Tool::Lasso, Key::Escape, kCtrl, false, false},
  };
  for (const Case& c : cases) {
    Sessions s;
    if (!c.bound) s.h.app.engine.prefs.shortcuts.clear();
    const bool rulers = s.h.app.ui_state.rulers;
    s.h.app.ui_state.tool = c.tool;
    s.drag(c.tool);
    s.frame({key(c.key, true, c.mods)});
    EXPECT_FALSE(s.h.app.gestures.drag) << c.what;
    EXPECT_EQ(s.doc().doc->selection.has_value(), c.selects) << c.what;
    EXPECT_FALSE(s.snap_toggled()) << c.what;
    EXPECT_EQ(s.h.app.ui_state.rulers, rulers) << c.what;
  }
  // Ctrl+Enter with a pen drag is left to the bindings; the drag goes on.
  Sessions s;
  s.h.app.engine.prefs.shortcuts["view.snap"] = "Cmd+Enter";
  s.h.app.ui_state.tool = Tool::Pen;
  s.drag(Tool::Pen);
  s.frame({key(Key::Enter, true, kCtrl)});
  EXPECT_TRUE(s.h.app.gestures.drag);
  EXPECT_TRUE(s.snap_toggled());
}

TEST(KeyHandling, ToolLettersCycleTheirGroup) {
  Keys k;
  struct Case {
    bool shift_pref;
    Tool before;
    Key key;
    uik::Modifiers mods;
    Tool after;
  };
  const Case cases[] = {
      {false, Tool::Lasso, Key::L, {}, Tool::PolygonLasso},
      {false, Tool::PolygonLasso, Key::L, {}, Tool::MagneticLasso},
      {false, Tool::MagneticLasso, Key::L, {}, Tool::Lasso},
      {false, Tool::Brush, Key::L, {}, Tool::Lasso},
      {true, Tool::Lasso, Key::L, {}, Tool::Lasso},
      {true, Tool::Lasso, Key::L, {.shift = true}, Tool::PolygonLasso},
      {true, Tool::Brush, Key::L, {}, Tool::Lasso},
      {false, Tool::Brush, Key::L, kCtrl, Tool::Brush},
  };
  for (const Case& c : cases) {
    k.h.app.engine.prefs.tools.use_shift_key_for_tool_switch = c.shift_pref;
    k.h.app.ui_state.tool = c.before;
    k.frame({key(c.key, true, c.mods)});
    EXPECT_EQ(k.h.app.ui_state.tool, c.after) << name(c.before) << " " << c.shift_pref;
  }
}

}  // namespace
}  // namespace shortcut_keys_test
