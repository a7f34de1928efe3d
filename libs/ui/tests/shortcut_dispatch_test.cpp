// Shortcut bindings: the stages that build them, the first source of a shortcut keeping it, the
// order keys try them, the focus filters and the dispatch of presses with its status messages.
#include "menus/shortcut_dispatch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app_fixture.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace shortcut_dispatch_test {
namespace {

using namespace corvanthel_ui;
using shortcut_dispatch::Binding;
using shortcut_dispatch::Focus;
namespace uik = corvanthel_uikit;
using uik::Key;

std::vector<std::string> bound_to(const std::vector<Binding>& list, std::string_view text) {
  const auto s = shortcuts::parse(text);
  std::vector<std::string> out;
  for (const Binding& b : list)
    if (b.shortcut == *s) out.push_back(b.id);
  return out;
}

std::vector<std::string> shortcuts_of(const std::vector<Binding>& list, std::string_view id) {
  std::vector<std::string> out;
  for (const Binding& b : list)
    if (b.id == id) out.push_back(std::to_string(int(b.shortcut.key)));
  return out;
}

TEST(ShortcutBindings, StagesOverridesAndOrder) {
  app_fixture::Harness h;
  auto& overrides = h.app.engine.prefs.shortcuts;
  std::vector<Binding> list = shortcut_dispatch::bindings(h.app);
  using V = std::vector<std::string>;
  EXPECT_EQ(bound_to(list, "Cmd+S"), V{"file.save"});
  EXPECT_EQ(bound_to(list, "F7"), V{"window.toggle.layers"});  // the extra row before the table
  EXPECT_EQ(bound_to(list, "Cmd+N"), V{"file.new"});
  EXPECT_EQ(bound_to(list, "Shift+Backspace"), V{"edit.fill"});
  EXPECT_EQ(bound_to(list, "F12"), V{"file.revert"});
  // No two bindings share a shortcut; most modifiers come first.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const auto count = [](const Binding& b) {
      return int(b.shortcut.alt) + int(b.shortcut.shift) + int(b.shortcut.command);
    };
    EXPECT_GE(count(list[i - 1]), count(list[i])) << list[i].id;
    for (std::size_t j = 0; j < i; ++j) ASSERT_NE(list[j].shortcut, list[i].shortcut);
  }

  // An empty override removes an engine command's binding, and the menu table's row of the
  // same id does not bind its default either.
  overrides["file.new"] = "";
  // An override of an id no table has binds too; one on a taken shortcut is skipped.
  overrides["zz.custom"] = "Cmd+Alt+Shift+9";
  overrides["aa.taken"] = "Cmd+S";
  overrides["bb.unparsable"] = "Cmd+Nothing";
  // Any override entry for the fill stops its extra binding.
  overrides["edit.fill"] = "Shift+F5";
  list = shortcut_dispatch::bindings(h.app);
  EXPECT_TRUE(shortcuts_of(list, "file.new").empty());
  EXPECT_EQ(bound_to(list, "Cmd+N"), V{});
  EXPECT_EQ(bound_to(list, "Cmd+Alt+Shift+9"), V{"zz.custom"});
  EXPECT_EQ(bound_to(list, "Cmd+S"), V{"file.save"});
  EXPECT_TRUE(shortcuts_of(list, "bb.unparsable").empty());
  EXPECT_EQ(bound_to(list, "Shift+Backspace"), V{});
  // Three modifiers: tried before every shortcut with fewer, though it was bound last.
  const auto at = [&](std::string_view id) {
    return std::find_if(list.begin(), list.end(), [&](const Binding& b) { return b.id == id; });
  };
  EXPECT_LT(at("zz.custom"), at("file.saveAs"));
}

TEST(ShortcutBindings, HostileOverridesStillBuild) {
  app_fixture::Harness h;
  auto& overrides = h.app.engine.prefs.shortcuts;
  for (int i = 0; i < 100000; ++i)
    overrides["x." + std::to_string(i)] = i % 3 == 0   ? "Cmd+" + std::to_string(i % 10)
                                          : i % 3 == 1 ? "garbage+text"
                                                       : "";
  const auto list = shortcut_dispatch::bindings(h.app);
  EXPECT_EQ(bound_to(list, "Cmd+S"), std::vector<std::string>{"file.save"});
}

// Runs one frame with the presses and dispatches them with `focus`.
struct Presses {
  app_fixture::Harness h;
  std::vector<std::string> run;
  Presses() {
    h.app.command_hook = [this](std::string_view id, const corvanthel_base::json::Value&) {
      run.emplace_back(id);
    };
  }
  bool press(std::vector<std::pair<Key, uik::Modifiers>> keys, Focus focus = Focus::Free,
             bool type_editing = false) {
    for (const auto& [k, m] : keys) h.backend.push(uik::event::KeyEvent{k, true, false, m});
    bool out = false;
    h.backend.frame([&](uik::Context& ctx) {
      out = shortcut_dispatch::dispatch_pressed(h.app, ctx, focus, type_editing);
    });
    return out;
  }
};

const uik::Modifiers kCmd{.ctrl = true, .command = true};

TEST(ShortcutDispatch, FocusFilters) {
  Presses p;
  p.h.add_document("a");
  auto& overrides = p.h.app.engine.prefs.shortcuts;
  overrides["view.rulers"] = "Cmd+Enter";
  overrides["view.snap"] = "Enter";
  const bool rulers = p.h.app.ui_state.rulers, snap = p.h.app.ui_state.snap;
  // A widget with the keyboard keeps Enter; Cmd+Enter still dispatches.
  EXPECT_FALSE(p.press({{Key::Enter, {}}}, Focus::Widget));
  EXPECT_EQ(p.h.app.ui_state.snap, snap);
  EXPECT_TRUE(p.press({{Key::Enter, kCmd}}, Focus::Widget));
  EXPECT_EQ(p.h.app.ui_state.rulers, !rulers);

  struct Case {
    Key key;
    uik::Modifiers mods;
    bool dispatched;
  };
  // A focused text field keeps Ctrl+Z, Ctrl+C and plain letters; Ctrl+S, Ctrl+Alt+Z and F12 go.
  const Case text[] = {{Key::Z, kCmd, false},
                       {Key::C, kCmd, false},
                       {Key::Q, {}, false},
                       {Key::S, kCmd, true},
                       {Key::Z, {.alt = true, .ctrl = true, .command = true}, true},
                       {Key::F12, {}, true}};
  for (const Case& c : text)
    EXPECT_EQ(p.press({{c.key, c.mods}}, Focus::Text), c.dispatched) << int(c.key);
  // While the type tool edits text the clipboard keys are its own.
  EXPECT_FALSE(p.press({{Key::A, kCmd}}, Focus::Free, true));
  EXPECT_TRUE(p.press({{Key::A, kCmd}}, Focus::Free, false));
}

TEST(ShortcutDispatch, DisabledShortcutsExplainThemselves) {
  Presses p;
  EXPECT_TRUE(p.press({{Key::S, kCmd}}));
  EXPECT_EQ(p.h.app.ui_state.status, "Save is not available: no document open");
  EXPECT_TRUE(p.h.app.ui_state.status_error);
  EXPECT_TRUE(p.run.empty());
  p.h.app.ui_state.tool = Tool::Move;
  EXPECT_EQ(shortcut_dispatch::disabled_reason(p.h.app, "tools.increaseBrushHardness"),
            "the current tool has no brush tip");
  p.h.add_document("a");
  EXPECT_EQ(shortcut_dispatch::disabled_reason(p.h.app, "view.thirtyTwoBitPreviewOptions"),
            "32-bit Preview Options apply to 32-bit documents");
}

TEST(ShortcutDispatch, TwoPressesRunUnlessTheFirstOpensADialog) {
  Presses p;
  const bool rulers = p.h.app.ui_state.rulers;
  p.h.app.engine.prefs.shortcuts["view.rulers"] = "Cmd+Alt+1";
  EXPECT_TRUE(p.press({{Key::Num1, {.alt = true, .ctrl = true, .command = true}},
                       {Key::Num1, {.alt = true, .ctrl = true, .command = true}}}));
  EXPECT_EQ(p.h.app.ui_state.rulers, rulers);  // toggled twice
  // "file.new" opens its dialog: the second press stays for the dialog.
  EXPECT_TRUE(p.press({{Key::N, kCmd}, {Key::Num1, {.alt = true, .ctrl = true, .command = true}}}));
  EXPECT_EQ(p.h.app.ui_state.dialogs.size(), 1u);
  EXPECT_EQ(p.h.app.ui_state.rulers, rulers);
}

// The presses of later frames use the bindings kept from an earlier one. Each door of the engine
// that changes the overrides must reach them, and nothing is built again while nothing changes.
TEST(ShortcutDispatch, KeptBindingsFollowTheOverrides) {
  namespace json = corvanthel_base::json;
  Presses p;
  uik::Context& ctx = p.h.backend.ctx();
  const auto run = [&](std::string_view id, json::Object params) {
    const auto done = p.h.app.engine.execute(id, json::Value(std::move(params)));
    ASSERT_TRUE(done) << id << ": " << corvanthel_engine::to_string(done.error());
  };
  const uik::Modifiers cmd_alt{.alt = true, .ctrl = true, .command = true};
  struct Door {
    const char* what;
    std::function<void()> apply;
    std::optional<Key> rulers_key;  // the Cmd+Alt key that toggles the rulers afterwards
  };
  const Door doors[] = {
      {"one preference set",
       [&] { ASSERT_TRUE(p.h.app.engine.set_pref("shortcuts.view.rulers", "Cmd+Alt+1")); },
       Key::Num1},
      // The same number of overrides, another text.
      {"the shortcuts command sets",
       [&] {
         run("edit.keyboardShortcuts",
             {{"set", json::Object{{"view.rulers", "Cmd+Alt+2"}}}, {"allowUnknown", true}});
       },
       Key::Num2},
      {"the shortcuts command resets one",
       [&] {
         run("edit.keyboardShortcuts", {{"reset", json::Array{"view.rulers"}}});
       },
       std::nullopt},
      {"the preferences command sets the whole map",
       [&] {
         run("prefs.set",
             {{"path", "shortcuts"}, {"value", json::Object{{"view.rulers", "Cmd+Alt+3"}}}});
       },
       Key::Num3},
      {"the preferences reset", [&] { run("prefs.reset", {}); }, std::nullopt},
      {"a preferences file loads",
       [&] {
         ASSERT_TRUE(p.h.app.engine.load_prefs_json(
             R"({"version": 1, "shortcuts": {"view.rulers": "Cmd+Alt+4"}})"));
       },
       Key::Num4},
      {"the shortcuts command resets all",
       [&] {
         run("edit.keyboardShortcuts", {{"reset", true}});
       },
       std::nullopt},
  };
  auto last = shortcut_dispatch::kept_bindings(p.h.app, ctx);
  for (const Door& d : doors) {
    d.apply();
    const auto now = shortcut_dispatch::kept_bindings(p.h.app, ctx);
    EXPECT_TRUE(*now == shortcut_dispatch::bindings(p.h.app)) << d.what;
    EXPECT_TRUE(*now != *last) << d.what << ": the door changed no binding";
    EXPECT_EQ(shortcut_dispatch::kept_bindings(p.h.app, ctx), now) << d.what << ": built again";
    last = now;
    // A press of a later frame uses them.
    for (const Key k : {Key::Num1, Key::Num2, Key::Num3, Key::Num4}) {
      const bool rulers = p.h.app.ui_state.rulers;
      const bool bound = d.rulers_key == k;
      EXPECT_EQ(p.press({{k, cmd_alt}}), bound) << d.what << " " << int(k);
      EXPECT_EQ(p.h.app.ui_state.rulers, bound ? !rulers : rulers) << d.what << " " << int(k);
    }
  }
}

}  // namespace
}  // namespace shortcut_dispatch_test
