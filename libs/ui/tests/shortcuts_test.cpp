// Shortcut texts: every accepted key spelling, parsing, the display form, the shortcut in force
// for an id, the match against key events and the removal of matched presses.
#include "widgets/shortcuts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "menus/shortcut_labels.hpp"

namespace shortcuts_test {
namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;
using shortcuts::Shortcut;
using ui::Key;

// Four passes over key_named: the listed spellings, letters, digits and function keys, then near
// misses that must give no key. A new key or alias belongs in the table, unless one of the counted
// loops already builds its name.
TEST(Shortcuts, AcceptsEverySpellingOfEveryKey) {
  struct Spelling {
    Key key;
    std::vector<const char*> names;
  };
  // Several names may lead to one key, so keypad spellings fold into the main key: "NumpadEnter"
  // gives Enter. Shifted symbols such as "!" and "{" are keys of their own here; only key_matches
  // ties them back to the key they sit on. "+" is not listed for Plus because parse uses it as the
  // separator.
  const Spelling table[] = {
      {Key::ArrowDown, {"Down", "ArrowDown", "\u23F7"}},
      {Key::ArrowLeft, {"Left", "ArrowLeft", "\u23F4"}},
      {Key::ArrowRight, {"Right", "ArrowRight", "\u23F5"}},
      {Key::ArrowUp, {"Up", "ArrowUp", "\u23F6"}},
      {Key::Escape, {"Escape", "Esc"}},
      {Key::Tab, {"Tab"}},
      {Key::Backspace, {"Backspace"}},
      {Key::Enter, {"Enter", "Return", "NumpadEnter"}},
      {Key::Space, {"Space", " "}},
      {Key::Insert, {"Insert", "Help"}},
      {Key::Delete, {"Delete"}},
      {Key::Home, {"Home"}},
      {Key::End, {"End"}},
      {Key::PageUp, {"PageUp"}},
      {Key::PageDown, {"PageDown"}},
      {Key::Copy, {"Copy"}},
      {Key::Cut, {"Cut"}},
      {Key::Paste, {"Paste"}},
      {Key::Colon, {"Colon", ":"}},
      {Key::Comma, {"Comma", ",", "NumpadComma"}},
      {Key::Backslash, {"Backslash", "\\"}},
      {Key::Slash, {"Slash", "/", "NumpadDivide"}},
      {Key::Pipe, {"Pipe", "|"}},
      {Key::Questionmark, {"Questionmark", "?"}},
      {Key::Exclamationmark, {"Exclamationmark", "!"}},
      {Key::OpenBracket, {"OpenBracket", "BracketLeft", "["}},
      {Key::CloseBracket, {"CloseBracket", "BracketRight", "]"}},
      {Key::OpenCurlyBracket, {"OpenCurlyBracket", "{"}},
      {Key::CloseCurlyBracket, {"CloseCurlyBracket", "}"}},
      {Key::Backtick, {"Backtick", "Backquote", "Grave", "`"}},
      {Key::Minus, {"Minus", "-", "\u2212", "NumpadSubtract"}},
      {Key::Period, {"Period", ".", "NumpadDecimal"}},
      {Key::Plus, {"Plus", "NumpadAdd"}},
      {Key::Equals, {"Equals", "Equal", "=", "NumpadEqual"}},
      {Key::Semicolon, {"Semicolon", ";"}},
      {Key::Quote, {"Quote", "'"}},
      {Key::BrowserBack, {"BrowserBack"}},
      {Key::IntlBackslash, {"IntlBackslash"}},
      {Key::ShiftLeft, {"ShiftLeft"}},
      {Key::ShiftRight, {"ShiftRight"}},
      {Key::ControlLeft, {"ControlLeft"}},
      {Key::ControlRight, {"ControlRight"}},
      {Key::AltLeft, {"AltLeft"}},
      {Key::AltRight, {"AltRight"}},
      {Key::SuperLeft, {"SuperLeft", "MetaLeft", "OSLeft"}},
      {Key::SuperRight, {"SuperRight", "MetaRight", "OSRight"}},
  };
  for (const Spelling& s : table)
    for (const char* name : s.names) EXPECT_EQ(shortcuts::key_named(name), s.key) << name;
  for (int i = 0; i < 26; ++i) {
    // Counts on the enumerators A to Z being consecutive: for i = 2 the names "C", "c" and "KeyC"
    // must all give Key::A + 2. Putting another key between the letters breaks this and the loop
    // at the end of the parsing test.
    const Key want = Key(int(Key::A) + i);
    for (const std::string& name : {std::string(1, char('A' + i)), std::string(1, char('a' + i)),
                                    "Key" + std::string(1, char('A' + i))})
      EXPECT_EQ(shortcuts::key_named(name), want) << name;
  }
  for (int i = 0; i < 10; ++i) {
    // Num0 to Num9 must be consecutive as well. "7", "Digit7" and "Numpad7" all give Num7, so a
    // shortcut text cannot ask for the keypad digit alone.
    const Key want = Key(int(Key::Num0) + i);
    for (const char* prefix : {"", "Digit", "Numpad"})
      EXPECT_EQ(shortcuts::key_named(prefix + std::to_string(i)), want);
  }
  // The count starts at 1, hence the - 1: "F12" is F1 + 11. 35 is the last accepted number, and
  // "F36" below checks the step past it.
  for (int i = 1; i <= 35; ++i)
    EXPECT_EQ(shortcuts::key_named("F" + std::to_string(i)), Key(int(Key::F1) + i - 1)) << i;
  // Names are compared exactly.
  for (const char* name : {"down", "ESC", "Keya", "F01", "F36", "Numpad10", "enter", "Up "})
    EXPECT_EQ(shortcuts::key_named(name), std::nullopt) << name;
}

// parse cuts the text at each "+". The exact words Cmd, Ctrl, Alt and Shift set flags, and
// repeating one changes nothing. Any other piece replaces the key found so far, even when it names
// none: "Nope+A" ends on A, while "A+Nope" ends with no key and so no shortcut. "Cmd+" leaves one
// empty piece after the modifier and "Cmd++" leaves two, and both end on Plus.
TEST(Shortcuts, ParsesPiecesModifiersAndTheLastKey) {
  using shortcuts::Shortcut;
  struct Case {
    const char* text;
    // nullopt means the text as a whole gives no shortcut, even if some of its modifiers were
    // read.
    std::optional<Shortcut> want;
  } cases[] = {
      {"Space", Shortcut{.key = Key::Space}},
      {"Cmd+Space", Shortcut{.command = true, .key = Key::Space}},
      {"Cmd+Alt+Space", Shortcut{.alt = true, .command = true, .key = Key::Space}},
      {"Shift+Alt+Shift+k", Shortcut{.alt = true, .shift = true, .key = Key::K}},
      {"Ctrl+KeyQ", Shortcut{.ctrl = true, .key = Key::Q}},
      {"Numpad7", Shortcut{.key = Key::Num7}},
      {"Digit0", Shortcut{.key = Key::Num0}},
      {"F12", Shortcut{.key = Key::F12}},
      {"Esc", Shortcut{.key = Key::Escape}},
      {"Cmd+[", Shortcut{.command = true, .key = Key::OpenBracket}},
      {"Cmd+\u2212", Shortcut{.command = true, .key = Key::Minus}},
      {" ", Shortcut{.key = Key::Space}},
      // Empty pieces name the Plus key.
      {"+", Shortcut{.key = Key::Plus}},
      {"Cmd++", Shortcut{.command = true, .key = Key::Plus}},
      {"Cmd+", Shortcut{.command = true, .key = Key::Plus}},
      // The last non-modifier piece decides.
      {"Nope+A", Shortcut{.key = Key::A}},
      {"A+Nope", std::nullopt},
      {"cmd+A", Shortcut{.key = Key::A}},  // "cmd" is no modifier: an unknown piece, forgotten
      {"Cmd", std::nullopt},
      {"F0", std::nullopt},
      {"F13", Shortcut{.key = Key::F13}},
      {"F35", Shortcut{.key = Key::F35}},
      {"F36", std::nullopt},
      {" Space", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcuts::parse(c.text), c.want) << c.text;
  for (char l = 'A'; l <= 'Z'; ++l) {
    EXPECT_EQ(shortcuts::parse(std::string(1, l))->key, Key(int(Key::A) + (l - 'A')));
  }
}

TEST(Shortcuts, ParsesInAnyOrderAndForgetsUnknownPieces) {
  const auto want = shortcuts::parse("Cmd+Alt+Shift+K");
  // Without this stop a parse that failed for every order would still pass below, since two empty
  // optionals compare equal.
  ASSERT_TRUE(want);
  EXPECT_EQ(shortcuts::parse("Shift+Alt+Cmd+K"), want);
  EXPECT_EQ(shortcuts::parse("K+Shift+Cmd+Alt"), want);
  EXPECT_EQ(shortcuts::parse("Cmd+Foo+K"), shortcuts::parse("Cmd+K"));
  EXPECT_EQ(shortcuts::parse("Cmd+K+Foo"), std::nullopt);
  // Pieces are not trimmed: this splits into "Cmd " and " K", neither of which is a known name,
  // and the unknown last piece leaves no key.
  EXPECT_EQ(shortcuts::parse("Cmd + K"), std::nullopt);
  EXPECT_EQ(shortcuts::parse(""), (Shortcut{.key = Key::Plus}));
  EXPECT_EQ(shortcuts::parse("Cmd+="), (Shortcut{.command = true, .key = Key::Equals}));
  // Cmd sets command alone. mac_command is a separate demand that key_matches checks on its own,
  // so setting it here would stop an ordinary Ctrl press from matching.
  EXPECT_FALSE(shortcuts::parse("Cmd+K")->mac_command);
}

// pretty writes Cmd as Ctrl, so a text with both shows the word once: "Cmd+Ctrl+K" becomes
// "Ctrl+K". The key keeps the spelling of the text, so ";" is not turned into "Semicolon".
TEST(Shortcuts, ShowsModifiersAsWords) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Cmd+Shift+S", "Ctrl+Shift+S"},
      {"Cmd+Alt+;", "Ctrl+Alt+;"},
      {"Shift+F5", "Shift+F5"},
      {"F7", "F7"},
      {"Cmd+Enter", "Ctrl+Enter"},
      {"Ctrl+Alt+Delete", "Ctrl+Alt+Delete"},
      {"Cmd+Ctrl+K", "Ctrl+K"},
      {"Cmd++", "Ctrl"},
      {"Space", "Space"},
      {"Cmd+Alt+Shift+Backspace", "Ctrl+Alt+Shift+Backspace"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcuts::pretty(c.text), c.shown) << c.text;
}

// The rows fix how strict each part of a match is. Alt must agree exactly, and so must Shift for a
// letter: "Cmd+S" refuses a press with Shift, which leaves "Cmd+Shift+S" free for another command.
// Symbols are looser, because the Shift that types them may be reported along with the symbol's
// own key.
TEST(Shortcuts, MatchesKeysModifiersAndShiftedSymbols) {
  using M = ui::Modifiers;
  const M none{};
  const M cmd{.ctrl = true, .command = true};  // the toolkit reports Ctrl as both flags
  const M cmd_shift{.ctrl = true, .shift = true, .command = true};
  const M shift{.shift = true};
  struct Case {
    const char* shortcut;
    Key key;
    M mods;
    bool matches;
  };
  // "Cmd+K" accepts command with or without the ctrl flag, but "Ctrl+K" needs ctrl itself. "?"
  // matches whether or not Shift is held, while "Shift+?" insists on it. A shortcut written with
  // the unshifted key matches the shifted symbol only if it asks for Shift: "Shift+1" takes
  // Exclamationmark, "1" does not. "=" also takes Plus, with or without Shift, and Backspace and
  // Delete stand for each other.
  const Case cases[] = {
      {"Cmd+Shift+S", Key::S, cmd_shift, true},
      {"Cmd+Shift+S", Key::S, cmd, false},
      {"Cmd+S", Key::S, cmd_shift, false},
      {"Cmd+Shift+S", Key::A, cmd_shift, false},
      {"Cmd+Shift+S", Key::S, {.alt = true, .ctrl = true, .shift = true, .command = true}, false},
      {"Cmd+K", Key::K, cmd, true},
      {"Cmd+K", Key::K, {.command = true}, true},
      {"Ctrl+K", Key::K, {.command = true}, false},
      {"K", Key::K, cmd, false},
      {"K", Key::K, none, true},
      {"Cmd+=", Key::Plus, cmd, true},
      {"Cmd+=", Key::Plus, cmd_shift, true},
      {"Cmd+Shift+/", Key::Questionmark, cmd_shift, true},
      {"?", Key::Questionmark, shift, true},
      {"?", Key::Questionmark, none, true},
      {"Shift+?", Key::Questionmark, none, false},
      {"Shift+1", Key::Exclamationmark, shift, true},
      {"1", Key::Exclamationmark, shift, false},
      {"Shift+;", Key::Colon, shift, true},
      {"Shift+[", Key::OpenCurlyBracket, shift, true},
      {"Shift+\\", Key::Pipe, shift, true},
      {"Backspace", Key::Delete, none, true},
      {"Delete", Key::Backspace, none, true},
      {"Alt+F9", Key::F9, {.alt = true}, true},
      {"Alt+F9", Key::F9, none, false},
  };
  // The parse result is dereferenced directly, so each shortcut text in the table has to name a
  // key.
  for (const Case& c : cases)
    EXPECT_EQ(shortcuts::key_matches(*shortcuts::parse(c.shortcut), c.key, c.mods), c.matches)
        << c.shortcut << " against key " << int(c.key);
  // parse leaves mac_command false, so it is set by hand. The press carries ctrl and command, as
  // Ctrl reports them, and that must not satisfy it.
  Shortcut mac = *shortcuts::parse("K");
  mac.mac_command = true;
  EXPECT_FALSE(shortcuts::key_matches(mac, Key::K, cmd));
}

// Every id of the tables answers the shortcut of its first row that has one, walking the extra
// items, the engine's commands, the menu table and the temporary tools in that order.
TEST(Shortcuts, EveryIdAnswersItsFirstRowWithAShortcut) {
  // Spells out the lookup independently of default_shortcut, so the two can be compared. A row
  // that has the id but no shortcut does not end the search: a later row or table may still supply
  // one. Changing the order of the loops changes the answer for an id that has different shortcuts
  // in two tables.
  const auto walk = [](std::string_view id) -> std::optional<std::string> {
    for (const menus::MenuRow& row : menus::EXTRA_ITEMS)
      if (row.id == id && row.shortcut) return std::string(*row.shortcut);
    for (const auto& spec : corvanthel_engine::command_specs())
      if (spec.id == id && spec.shortcut) return std::string(*spec.shortcut);
    for (const menus::MenuRow& row : menus::MENU_TABLE)
      if (row.id == id && row.shortcut) return std::string(*row.shortcut);
    // These entries always carry a shortcut, so the id alone decides.
    for (const shortcuts::TemporaryTool& t : shortcuts::TEMPORARY_TOOLS)
      if (t.id == id) return std::string(t.shortcut);
    return std::nullopt;
  };
  // An id found in several tables is collected several times. That only repeats the check, since
  // walk starts from the first table whichever one the id came from.
  std::vector<std::string_view> ids;
  for (const menus::MenuRow& row : menus::EXTRA_ITEMS) ids.push_back(row.id);
  for (const auto& spec : corvanthel_engine::command_specs()) ids.push_back(spec.id);
  for (const menus::MenuRow& row : menus::MENU_TABLE) ids.push_back(row.id);
  for (const shortcuts::TemporaryTool& t : shortcuts::TEMPORARY_TOOLS) ids.push_back(t.id);
  std::size_t with_shortcut = 0;
  for (std::string_view id : ids) {
    const auto expected = walk(id);
    EXPECT_EQ(shortcuts::default_shortcut(id), expected) << id;
    with_shortcut += expected.has_value();
  }
  // Keeps the comparison from passing on empty tables, or on lookups that all find nothing.
  // Repeated ids count each time, and at least 81 entries must have a shortcut.
  EXPECT_GT(with_shortcut, 80u);
}

TEST(Shortcuts, DefaultsOverridesAndTooltips) {
  // default_shortcut returns the text as the tables spell it, with Cmd; only shortcut_label and
  // tip_label below turn it into the display form.
  EXPECT_EQ(shortcuts::default_shortcut("tools.temporary.zoomOut"), "Cmd+Alt+Space");
  EXPECT_EQ(shortcuts::default_shortcut("window.toggle.history"), std::nullopt);
  EXPECT_EQ(shortcuts::default_shortcut("window.toggle.layers"), "F7");
  EXPECT_EQ(shortcuts::default_shortcut("file.revert"), "F12");
  EXPECT_EQ(shortcuts::default_shortcut("no.such.id"), std::nullopt);

  app_fixture::Harness h;
  // A reference into the live preferences: each write below is seen by the very next label call,
  // with no reload in between.
  auto& overrides = h.app.engine.prefs.shortcuts;
  EXPECT_EQ(shortcuts::shortcut_label(h.app, "file.save"), "Ctrl+S");
  overrides["file.save"] = "";
  EXPECT_EQ(shortcuts::shortcut_label(h.app, "file.save"), std::nullopt);
  // An override is enough by itself; the id needs no row in any table.
  overrides["no.table.has.this"] = "Cmd+Alt+9";
  EXPECT_EQ(shortcuts::shortcut_label(h.app, "no.table.has.this"), "Ctrl+Alt+9");

  // The tooltip puts two spaces before the bracketed shortcut, and the override that follows
  // replaces the default inside the brackets.
  EXPECT_EQ(shortcuts::tip_label(h.app, "Search commands", "edit.search"),
            "Search commands  (Ctrl+K)");
  overrides["edit.search"] = "Cmd+Shift+P";
  EXPECT_EQ(shortcuts::tip_label(h.app, "Search commands", "edit.search"),
            "Search commands  (Ctrl+Shift+P)");
  overrides["edit.search"] = "";
  EXPECT_EQ(shortcuts::tip_label(h.app, "Search commands", "edit.search"), "Search commands");
}

TEST(Shortcuts, ConsumeRemovesEveryMatchingPressAndKeepsTheRest) {
  ui::NullBackend backend;
  const ui::Modifiers cmd{.ctrl = true, .command = true};
  const auto press = [&](Key k, ui::Modifiers m, bool down = true) {
    backend.push(ui::event::KeyEvent{k, down, false, m});
  };
  // Queued in order: S down, A down, S down, S up. One consume must take both S presses, leaving A
  // down and S up.
  press(Key::S, cmd);
  press(Key::A, {});
  press(Key::S, cmd);
  press(Key::S, cmd, false);
  std::vector<std::string> left;
  // Both start at the value the checks below reject, so a frame that never ran its callback cannot
  // pass.
  bool consumed = false, again = true;
  backend.frame([&](ui::Context& ctx) {
    consumed = shortcuts::consume(ctx, *shortcuts::parse("Cmd+S"));
    // Asked again within the same frame, this finds nothing only if the first call removed both
    // presses and not just the first.
    again = shortcuts::consume(ctx, *shortcuts::parse("Cmd+S"));
    for (const ui::Event& e : ctx.input().events)
      if (const auto* k = std::get_if<ui::event::KeyEvent>(&e))
        left.push_back(std::to_string(int(k->key)) + (k->pressed ? " down" : " up"));
  });
  EXPECT_TRUE(consumed);
  EXPECT_FALSE(again);
  // The survivors keep their order. The release stays although its key and modifiers match, so
  // code reading the events later can see an S release without its press.
  EXPECT_EQ(left, (std::vector<std::string>{std::to_string(int(Key::A)) + " down",
                                            std::to_string(int(Key::S)) + " up"}));
}

}  // namespace
}  // namespace shortcuts_test
