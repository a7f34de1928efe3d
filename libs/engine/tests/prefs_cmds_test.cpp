// The preference commands through the session's dispatch: get, set, reset, the section
// commands, and the keyboard shortcut, menu and tool bar editors.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace prefs_cmds_test {
namespace {

using testing::parse;
using testing::run;
using testing::run_error;

// A dotted path picks one value, a section name alone gives its object, and no usable path gives
// the whole view.
TEST(PrefsCommandsTest, Get) {
  Session s;
  const json::Value whole = run(s, "prefs.get");
  EXPECT_EQ(whole, s.prefs_view());
  // A path that is not a string is treated as absent, not as an error.
  EXPECT_EQ(run(s, "prefs.get", R"({"path": 5})"), whole);
  EXPECT_EQ(run(s, "prefs.get", R"({"path": "performance.historyStates"})"), json::Value(50));
  EXPECT_EQ(run(s, "prefs.get", R"({"path": "performance"})"), *whole.find("performance"));
  // The colour settings are held in `s.color`, apart from `s.prefs`, yet can be read through the
  // same view.
  EXPECT_EQ(run(s, "prefs.get", R"({"path": "colorSettings.workingRgb"})"), json::Value("srgb"));
  EXPECT_EQ(run_error(s, "prefs.get", R"({"path": "nothing.here"})"),
            "invalid parameters for `prefs.get`: unknown preference `nothing.here`");
}

// One session is used throughout, so later expectations build on the 20 history states set first.
// Each refusal must leave both `s.prefs` and the colour settings as they were.
TEST(PrefsCommandsTest, SetAppliesAtOnceOrNotAtAll) {
  Session s;
  s.add_document(testing::small_document(), std::nullopt);
  // The answer maps each path to the value now in force.
  EXPECT_EQ(run(s, "prefs.set", R"({"path": "performance.historyStates", "value": 20})"),
            parse(R"({"performance.historyStates": 20})"));
  // The open document takes over the new limit at once, without being reopened.
  EXPECT_EQ(s.documents[0].history.max_states(), 20u);
  EXPECT_EQ(s.prefs_revision, 1u);

  // The single pair and the "values" object can be combined in one command.
  EXPECT_EQ(run(s, "prefs.set", R"({"path": "general.beepWhenDone", "value": true, "values": {"export.jpegQuality": 90}})"),
            parse(R"({"export.jpegQuality": 90, "general.beepWhenDone": true})"));

  const prefs::Preferences before = s.prefs;
  const std::uint64_t revision = s.prefs_revision;
  // The 30 is valid by itself but comes in the same command as a 99 that is out of range, so it
  // has to be taken back, also from the history of the open document.
  EXPECT_EQ(run_error(s, "prefs.set", R"({"values": {"performance.historyStates": 30, "performance.cacheLevels": 99}})"),
            "invalid parameters for `prefs.set`: `performance.cacheLevels` must be within 1..8 (got 99)");
  EXPECT_EQ(s.prefs, before);
  EXPECT_EQ(s.prefs_revision, revision + 1) << "the restored record is counted as a change";
  EXPECT_EQ(s.documents[0].history.max_states(), 20u);

  // Colour settings are a separate record from the preferences, so they need their own way back
  // when a later member fails.
  EXPECT_EQ(run_error(s, "prefs.set", R"({"values": {"colorSettings.bpc": false, "general.nope": 1}})"),
            "invalid parameters for `prefs.set`: unknown preference `general.nope`");
  EXPECT_TRUE(s.color.settings.bpc) << "colour settings set earlier in the same command are restored";
  // The name is a known working space but of the wrong colour mode; this is found by the check of
  // the settings as a whole.
  EXPECT_EQ(run_error(s, "prefs.set", R"({"path": "colorSettings.workingCmyk", "value": "srgb"})"),
            "invalid parameters for `prefs.set`: working space `srgb` is Rgb, not Cmyk");
  EXPECT_EQ(s.color.settings, ColorSettings{}) << "settings that fail the check are taken back";

  // An absent value is an error, while an explicit null, as used for the shortcut below, is a
  // value with a meaning.
  EXPECT_EQ(run_error(s, "prefs.set", R"({"path": "performance.historyStates"})"),
            "invalid parameters for `prefs.set`: missing `value`");
  EXPECT_EQ(run_error(s, "prefs.set", "{}"),
            "invalid parameters for `prefs.set`: give `path` and `value`, or `values: {path: value, \u2026}`");
  // Names are matched with regard to case: `midnight` is in the list, `Midnight` is not.
  EXPECT_EQ(run_error(s, "prefs.set", R"({"path": "interface.theme", "value": "Midnight"})"),
            "invalid parameters for `prefs.set`: `interface.theme` must be one of "
            "ondrel|midnight|anthracite|slate|pearl|aubergine|ocean (got `Midnight`)");

  // The shortcut is stored and answered in its normal spelling, not as typed.
  EXPECT_EQ(run(s, "prefs.set", R"({"path": "shortcuts.edit.undo", "value": "cmd+u"})"),
            parse(R"({"shortcuts.edit.undo": "Cmd+U"})"));
  // Null takes the override out of the map altogether.
  EXPECT_EQ(run(s, "prefs.set", R"({"path": "shortcuts.edit.undo", "value": null})"),
            parse(R"({"shortcuts.edit.undo": null})"));
  EXPECT_FALSE(s.prefs.shortcuts.contains("edit.undo"));
}

TEST(PrefsCommandsTest, Reset) {
  Session s;
  // Writes the fields directly, past the commands, to give each part below the same altered state
  // to start from. The revision does not move by this.
  const auto changed = [&] {
    s.prefs.performance.history_states = 7;
    s.prefs.performance.cache_levels = 2;
    s.prefs.general.beep_when_done = true;
    s.color.settings.working_rgb = "p3";
  };
  changed();
  const json::Value section = run(s, "prefs.reset", R"({"section": "performance"})");
  // The answer is the section as it stands after the reset.
  EXPECT_EQ(section, *s.prefs.to_json().find("performance"));
  EXPECT_EQ(s.prefs.performance, prefs::Performance{});
  EXPECT_TRUE(s.prefs.general.beep_when_done);

  changed();
  // With both members given, the path decides: one field goes back to 50, while its neighbour in
  // the section and the "general" section named beside it stay altered.
  EXPECT_EQ(run(s, "prefs.reset", R"({"path": "performance.historyStates", "section": "general"})"), json::Value(50));
  EXPECT_EQ(s.prefs.performance.cache_levels, 2u);
  EXPECT_TRUE(s.prefs.general.beep_when_done);

  changed();
  run(s, "prefs.reset", R"({"path": ""})");
  EXPECT_EQ(s.prefs, prefs::Preferences{});
  EXPECT_EQ(s.color.settings.working_rgb, "p3");

  changed();
  run(s, "prefs.reset", R"({"path": "colorSettings.workingRgb"})");
  // A path into the colour settings is routed to `s.color` and leaves the preferences alone.
  EXPECT_EQ(s.color.settings.working_rgb, "srgb");
  EXPECT_TRUE(s.prefs.general.beep_when_done);

  changed();
  const std::uint64_t revision = s.prefs_revision;
  // A null path resets both records, preferences and colour settings, and answers with the whole
  // view.
  const json::Value everything = run(s, "prefs.reset", R"({"path": null})");
  EXPECT_EQ(everything, s.prefs_view());
  EXPECT_EQ(s.prefs, prefs::Preferences{});
  EXPECT_EQ(s.color.settings, ColorSettings{});
  EXPECT_GT(s.prefs_revision, revision);

  EXPECT_EQ(run_error(s, "prefs.reset", R"({"path": "colorSettings.noSuchKey"})"),
            "invalid parameters for `prefs.reset`: unknown preference `colorSettings.noSuchKey`");
  // Shortcuts can be set by path through `prefs.set`, but this command does not know them as
  // preferences.
  EXPECT_EQ(run_error(s, "prefs.reset", R"({"path": "shortcuts.edit.undo"})"),
            "invalid parameters for `prefs.reset`: unknown preference `shortcuts.edit.undo`");
}

TEST(PrefsCommandsTest, SectionCommands) {
  Session s;
  // Pairs of section key and dialog title; several titles could not be derived from the key by
  // changing its case.
  const std::pair<std::string_view, std::string_view> titles[] = {
      {"general", "General"},
      {"historyLog", "History Log"},
      {"transparencyAndGamut", "Transparency & Gamut"},
      {"guidesGridAndSlices", "Guides, Grid & Slices"},
      {"plugIns", "Plug-ins"},
      {"rawDefaults", "Camera Raw Defaults"},
  };
  // Taken once before the loop, so it would also show a section command that altered a preference.
  const json::Value form = s.prefs.to_json();
  for (const auto& [key, title] : titles) {
    const json::Value answer =
        run(s, "edit.preferences." + std::string(key), R"({"__section": "general", "x": 1})");
    EXPECT_EQ(answer, json::Value(json::Object{{"section", json::Value(key)},
                                               {"title", json::Value(title)},
                                               {"value", *form.find(key)}}))
        << key;
  }
}

TEST(PrefsCommandsTest, Menus) {
  Session s;
  const std::uint64_t revision = s.prefs_revision;
  // The colours are checked before anything is hidden, so "a" is not hidden either. A refusal here
  // does not count as a change, unlike one in `prefs.set` that had to restore the record.
  EXPECT_EQ(run_error(s, "edit.menus", R"({"color": {"edit.undo": "pink"}, "hide": ["a"]})"),
            "invalid parameters for `edit.menus`: unknown colour `pink` (none|red|orange|yellow|green|blue|violet|gray)");
  EXPECT_EQ(s.prefs_revision, revision);
  EXPECT_EQ(s.prefs.menus, prefs::MenuCustomization{});

  // Empties the list of items hidden by default, so the lists below can be compared in full.
  s.prefs.menus.hidden.clear();
  // The repeated "a" is entered once and the number is skipped without an error.
  run(s, "edit.menus", R"({"hide": ["a", "a", 3, "b"], "color": {"edit.undo": "red", "file.open": "blue"}})");
  EXPECT_EQ(s.prefs.menus.hidden, (std::vector<std::string>{"a", "b"}));
  // Showing comes after hiding: "c" is in both lists and ends up visible. Null and "none" both
  // take a colour out of the map.
  const json::Value answer = run(s, "edit.menus", R"({"hide": ["c"], "show": ["a", "c"], "color": {"edit.undo": null, "file.open": "none"}})");
  EXPECT_EQ(s.prefs.menus.hidden, std::vector<std::string>{"b"});
  EXPECT_TRUE(s.prefs.menus.colors.empty());
  EXPECT_EQ(answer, *s.prefs.to_json().find("menus"));

  // The reset comes first whatever the order of the members, so the result is the default list
  // with "b" at its end.
  run(s, "edit.menus", R"({"reset": true, "hide": ["b"]})");
  std::vector<std::string> expected = prefs::MenuCustomization{}.hidden;
  expected.push_back("b");
  EXPECT_EQ(s.prefs.menus.hidden, expected);
  // Three commands succeeded since the start. Neither the refused one nor the direct `clear()` is
  // counted.
  EXPECT_EQ(s.prefs_revision, revision + 3);
}

TEST(PrefsCommandsTest, Toolbar) {
  Session s;
  const json::Value unchanged = run(s, "edit.toolbar", "{}");
  EXPECT_EQ(unchanged, *s.prefs.to_json().find("toolbar"));
  // A call without members changes nothing in the tool bar but is still counted as a change.
  EXPECT_EQ(s.prefs_revision, 1u);
  // Entries that are not strings are left out, and the rest keep their order.
  run(s, "edit.toolbar", R"({"hidden": [], "order": ["Move", 1, "Brush"]})");
  EXPECT_TRUE(s.prefs.toolbar.hidden.empty());
  EXPECT_EQ(s.prefs.toolbar.order, (std::vector<std::string>{"Move", "Brush"}));
  run(s, "edit.toolbar", R"({"reset": true})");
  EXPECT_EQ(s.prefs.toolbar, prefs::ToolbarCustomization{});
}

TEST(KeyboardShortcutsTest, SetListAndConflicts) {
  Session s;
  // Without a filter or "list" the answer shows only changed entries, and at the start there are
  // none.
  const json::Value idle = run(s, "edit.keyboardShortcuts");
  EXPECT_EQ(idle, parse(R"({"commands": [], "conflicts": [], "overrides": {}})"));

  // "edit.redo" takes the shortcut of "edit.undo", which loses its own.
  json::Value answer = run(s, "edit.keyboardShortcuts", R"({"set": {"edit.redo": "cmd+z"}})");
  EXPECT_EQ(*answer.find("overrides"), parse(R"({"edit.redo": "Cmd+Z", "edit.undo": ""})"));
  // The entry for "edit.undo" has to stay in the map: were it simply absent, the lookup would
  // return the default passed as second argument and the conflict would be back.
  EXPECT_EQ(s.prefs.shortcut("edit.undo", "Cmd+Z"), std::nullopt);
  EXPECT_EQ(answer.find("commands")->as_array().size(), 2u) << "the changed entries are listed";
  EXPECT_EQ(*answer.find("conflicts"), parse("[]"));

  // Without conflict removal both keep the shortcut and the conflict is reported.
  answer = run(s, "edit.keyboardShortcuts", R"({"reset": true, "set": {"edit.redo": "Cmd+Z"}, "removeConflicts": false})");
  EXPECT_EQ(*answer.find("conflicts"), parse(R"([{"commands": ["edit.undo", "edit.redo"], "shortcut": "Cmd+Z"}])"));

  // The filter ignores case. The row is searched by id because other rows may match the same word.
  answer = run(s, "edit.keyboardShortcuts", R"({"reset": true, "set": {"tools.temporary.hand": "H"}, "filter": "HAND"})");
  const json::Array& rows = answer.find("commands")->as_array();
  const auto hand = std::find_if(rows.begin(), rows.end(),
                                 [](const json::Value& row) { return *row.find("id") == json::Value("tools.temporary.hand"); });
  ASSERT_NE(hand, rows.end());
  EXPECT_EQ(*hand->find("shortcut"), json::Value("H"));
  // This entry is marked as a key to hold down.
  EXPECT_EQ(*hand->find("hold"), json::Value(true));

  answer = run(s, "edit.keyboardShortcuts", R"({"list": true})");
  // The full list has three rows beyond those of `command_specs()`.
  EXPECT_EQ(answer.find("commands")->as_array().size(), command_specs().size() + 3);
  answer = run(s, "edit.keyboardShortcuts", R"({"filter": "ZOOM"})");
  for (const json::Value& row : answer.find("commands")->as_array()) {
    // Id and label are tested together because the filter may match in either.
    std::string text = row.find("id")->as_string() + " " + row.find("label")->as_string();
    // The cast matters: `std::tolower` is undefined for negative values, which bytes outside ASCII
    // have where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find("zoom"), std::string::npos) << text;
  }
}

// Shows what a failed call leaves behind: a reset in the same call is kept, the assignments are
// dropped together.
TEST(KeyboardShortcutsTest, Failures) {
  Session s;
  // Set directly, so that there is an override for the reset to take away.
  s.prefs.shortcuts = {{"edit.undo", "Cmd+J"}};
  EXPECT_EQ(run_error(s, "edit.keyboardShortcuts", R"({"reset": true, "set": {"edit.noSuchCommand": "Cmd+J"}})"),
            "invalid parameters for `edit.keyboardShortcuts`: unknown command `edit.noSuchCommand`");
  EXPECT_TRUE(s.prefs.shortcuts.empty()) << "the reset stays";
  EXPECT_EQ(run_error(s, "edit.keyboardShortcuts", R"({"set": {"edit.redo": "A+B"}})"),
            "invalid parameters for `edit.keyboardShortcuts`: `A+B` is not a valid shortcut");
  // "edit.redo" is valid and comes first, but the number after it fails the call, so neither is
  // stored.
  EXPECT_EQ(run_error(s, "edit.keyboardShortcuts", R"({"set": {"edit.redo": "Cmd+Y", "edit.undo": 5}})"),
            "invalid parameters for `edit.keyboardShortcuts`: shortcut for `edit.undo` must be a string");
  EXPECT_TRUE(s.prefs.shortcuts.empty()) << "members before the failing one are dropped";
  // With "allowUnknown" an id that no command has is accepted and stored like any other.
  run(s, "edit.keyboardShortcuts", R"({"set": {"edit.noSuchCommand": "Cmd+J"}, "allowUnknown": true})");
  EXPECT_EQ(s.prefs.shortcuts.at("edit.noSuchCommand"), "Cmd+J");
  run(s, "edit.keyboardShortcuts", R"({"set": {"edit.undo": ""}})");
  EXPECT_EQ(s.prefs.shortcuts.at("edit.undo"), "");
  // Given a list, the reset touches just the ids named in it; the number is skipped and the other
  // override stays.
  run(s, "edit.keyboardShortcuts", R"({"reset": ["edit.undo", 3]})");
  EXPECT_FALSE(s.prefs.shortcuts.contains("edit.undo"));
  EXPECT_TRUE(s.prefs.shortcuts.contains("edit.noSuchCommand"));
}

}  // namespace
}  // namespace prefs_cmds_test
}  // namespace corvanthel_engine
