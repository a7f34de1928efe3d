// Pattern presets through the dispatcher: the built-in groups, the repair that keeps the groups
// in step with the library, selecting (and retargeting a pattern fill layer), applying, new
// presets into a group and the group editing, with the counters each one moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/presets/patterns.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "fixture.hpp"
#include "paint/pattern_cmds.hpp"

namespace corvanthel_engine {
namespace presets_pattern_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::Pattern;

// Looks the library up on each call, so a test sees it as the last command left it.
const std::vector<Pattern>& preset_library(const Session& s) {
  return edit_menu_cmds::presets_of(s).patterns;
}

// Each group as "name: a, b, …" with the patterns' names, for whole comparisons.
std::vector<std::string> group_lines(const Session& s) {
  std::vector<std::string> out;
  for (const auto& g : s.preset_state->pattern_groups) {
    std::string line = g.name + ":";
    // Groups hold ids, not patterns, so each id is looked up in the library. One that is not there
    // prints as "?" and the id, which makes a stale entry visible in a comparison.
    for (const std::string& id : g.items) {
      const Pattern* p = nullptr;
      for (const Pattern& q : preset_library(s))
        if (q.id == id) p = &q;
      // The space goes in front of each name, so an empty group prints as "Textures:" with nothing
      // after the colon.
      line += " " + (p ? p->name : "?" + id);
    }
    out.push_back(line);
  }
  return out;
}

// The tests take a snapshot before a command and compare the pair after it, which shows whether
// the command counted as a change to the presets, to the preferences, to both or to neither.
struct Counters {
  std::uint64_t presets;
  std::uint64_t prefs;
  friend bool operator==(const Counters&, const Counters&) = default;
};
Counters counters_of(const Session& s) { return {s.preset_state->revision, s.prefs_revision}; }

TEST(PatternPresets, FreshListWhole) {
  Session s;
  const auto& lib = preset_library(s);
  // The expected text is put together by hand to pin down the key order and the grouping. Ids,
  // names and sizes come from the library, so this test does not fix them.
  std::string want = R"({"current":null,"groups":[{"name":"Geometric","patterns":[)";
  for (std::size_t i = 0; i < 7; ++i) {
    // Library entries 0 to 3 belong to "Geometric" and 4 to 6 to "Textures". Entry 4 closes one
    // list and opens the next, so it takes no comma of its own.
    if (i == 4) {
      want += R"(]},{"name":"Textures","patterns":[)";
    } else if (i > 0) {
      want += ",";
    }
    want += R"({"height":)" + std::to_string(lib[i].height) + R"(,"id":")" + lib[i].id +
            R"(","name":")" + lib[i].name + R"(","width":)" + std::to_string(lib[i].width) + "}";
  }
  want += "]}]}";
  EXPECT_EQ(json::write_compact(run(s, "pattern.presets.list", "{}")), want);
  // The groups follow the library already: listing changes nothing.
  EXPECT_EQ(s.preset_state->pattern_groups, presets::patterns::builtin_groups());
  // Reading the list must not count as an edit, or merely showing it would mark the preferences as
  // changed.
  EXPECT_EQ(counters_of(s), (Counters{0, 0}));
}

TEST(PatternPresets, NewFilesIntoPatternsOrTheNamedGroup) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const Counters start = counters_of(s);
  // The id is kept to check at the end that defining the same pattern again yields the same id.
  const std::string a = run(s, "pattern.presets.new", R"({"name": "A", "rect": [0, 0, 2, 2]})")
                            .as_object()
                            .find("pattern")
                            ->as_string();
  run(s, "pattern.presets.new", R"({"name": "B", "rect": [0, 0, 3, 3]})");
  EXPECT_EQ(group_lines(s).back(), "Patterns: A B");
  // Each new preset raises both counters by exactly one, although it changes the library and a
  // group.
  EXPECT_EQ(counters_of(s), (Counters{start.presets + 2, start.prefs + 2}));
  // The same pixels and name again: the id sits in "Patterns", and the group moves it out.
  run(s, "pattern.presets.new", R"({"name": "A", "rect": [0, 0, 2, 2], "group": " Favourites "})");
  // The group name is trimmed and the missing group is made at the end. Without the move out of
  // "Patterns", A would stand in two groups.
  const std::vector<std::string> want = {"Geometric: Checkerboard Diagonal Lines Dots Grid",
                                         "Textures: Bricks Weave Paper Noise", "Patterns: B",
                                         "Favourites: A"};
  EXPECT_EQ(group_lines(s), want);
  EXPECT_EQ(s.preset_state->pattern_groups.back().items, std::vector<std::string>{a});
  // A failing define raises nothing.
  const Counters before = counters_of(s);
  // The rect is left, top, right, bottom: 5 to 5 has no width. The message names
  // `edit.definePattern`, the command whose check refuses the area.
  EXPECT_EQ(run_error(s, "pattern.presets.new", R"({"rect": [5, 5, 5, 9]})"),
            "invalid parameters for `edit.definePattern`: the area is empty");
  EXPECT_EQ(counters_of(s), before);
}

TEST(PatternPresets, SyncAfterTheLibraryChanges) {
  Session s;
  // All of a group's patterns leave the library: the group stays, empty.
  for (const char* name : {"Bricks", "Weave", "Paper Noise"})
    run(s, "pattern.delete", std::string(R"({"pattern": ")") + name + R"("})");
  // A pattern no group holds joins "Patterns", made at the end.
  Pattern extra("Extra", preset_library(s)[0].surface, 16, 16);
  // set_presets replaces the lists as a whole, so they are copied first and only then extended.
  // This goes round the preset commands, which leaves the groups out of step for the sync to
  // repair.
  edit_menu_cmds::Presets lists = edit_menu_cmds::presets_of(s);
  lists.patterns.push_back(extra);
  edit_menu_cmds::set_presets(s, std::move(lists));
  // Taken after the library was changed, so that the comparison below covers the sync alone.
  const Counters before = counters_of(s);
  presets::patterns::sync(s);
  const std::vector<std::string> want = {"Geometric: Checkerboard Diagonal Lines Dots Grid",
                                         "Textures:", "Patterns: Extra"};
  EXPECT_EQ(group_lines(s), want);
  // The repair moves no counter even though it changed the groups: it follows an edit and is not
  // one itself.
  EXPECT_EQ(counters_of(s), before);
  // An empty library empties every group and removes none.
  edit_menu_cmds::set_presets(s, edit_menu_cmds::Presets{});
  presets::patterns::sync(s);
  EXPECT_EQ(group_lines(s), (std::vector<std::string>{"Geometric:", "Textures:", "Patterns:"}));
  // Selecting without a pattern normally falls back to the first in the library. With an empty
  // library there is nothing to fall back to, and the command fails.
  EXPECT_EQ(
      run_error(s, "pattern.presets.select", "{}"),
      R"(invalid parameters for `pattern.presets.select`: no pattern "" (see pattern.presets.list))");
}

TEST(PatternPresets, SelectTable) {
  struct Row {
    const char* name;
    std::string params;
    bool fill_layer;       // the active layer is a pattern fill layer
    std::string selected;  // name of the pattern selected
    bool retargets;        // the fill layer takes it, in one undo step
  };
  // The second and third rows differ only in the value of "applyToLayer": the text "no" still
  // retargets, the boolean false does not. The last row expects Checkerboard although the fill
  // layer was made with Grid, so making a layer does not select its pattern.
  const Row rows[] = {
      {"a name in capitals", R"({"pattern": "  WEAVE "})", true, "Weave", true},
      {"applyToLayer as a text still applies", R"({"pattern": "Dots", "applyToLayer": "no"})", true,
       "Dots", true},
      {"only false keeps the layer", R"({"pattern": "Dots", "applyToLayer": false})", true, "Dots",
       false},
      {"a pixel layer: no layer, no step", R"({"pattern": "Dots"})", false, "Dots", false},
      {"no pattern: the first library pattern", "{}", true, "Checkerboard", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(small_document(), std::nullopt);
    if (row.fill_layer) run(s, "layer.newFillLayer.pattern", R"({"pattern": "Grid", "scale": 40})");
    // Read after the setup, so for a fill layer this is the label of its creation, and a row that
    // does not retarget must still show it.
    const std::string label = s.active_doc()->history.current_label();
    const Counters before = counters_of(s);
    const json::Value out = run(s, "pattern.presets.select", row.params);
    const Pattern& want = *corvanthel_doc::find(preset_library(s), "", row.selected);
    EXPECT_EQ(*s.preset_state->selected_pattern, want.id);
    EXPECT_EQ(out.as_object().find("pattern")->as_string(), want.id);
    EXPECT_EQ(out.as_object().find("name")->as_string(), row.selected);
    // The result carries "layer" only when a layer was changed, which lets the caller tell the two
    // outcomes apart.
    EXPECT_EQ(out.as_object().contains("layer"), row.retargets);
    // Only the preset counter moves: the selection is not written to the preferences.
    EXPECT_EQ(counters_of(s), (Counters{before.presets + 1, before.prefs}));
    EXPECT_EQ(s.active_doc()->history.current_label(),
              row.retargets ? "Change Pattern Fill" : label);
    if (row.fill_layer) {
      // The new fill layer is the last in the list. std::get throws if the content is of another
      // kind, so a wrong layer fails the test here.
      const auto& fill = std::get<corvanthel_doc::Fill::Pattern>(
          std::get<corvanthel_doc::Fill>(s.active_doc()->doc->layers.back().content.kind).kind);
      // Entry 3 of the library is Grid, the pattern the layer was made with.
      EXPECT_EQ(fill.id, row.retargets ? want.id : preset_library(s)[3].id);
      // The 40 percent given at creation is stored as 0.4 and must survive the change of pattern:
      // only the id is replaced.
      EXPECT_EQ(fill.scale, 0.4f);
      // The id now in the layer must still lead to a pattern, otherwise the fill would have
      // nothing to draw.
      EXPECT_EQ(pattern_cmds::resolve(s, fill.id)->id, fill.id);
    }
  }
  // Without "pattern" the selected pattern is selected again.
  Session s;
  // Works with no document open. Bricks is not the first library pattern, so finding it again
  // below proves that the selection was used and not the fallback.
  run(s, "pattern.presets.select", R"({"pattern": "Bricks"})");
  EXPECT_EQ(json::write_compact(run(s, "pattern.presets.select", "{}")).find("Bricks") !=
                std::string::npos,
            true);
}

// A pattern fill locked whole is refused as any edit of a fully locked layer is: the layer, the
// selected pattern, the counters and the history as they were; with "applyToLayer" false the
// pattern alone is selected.
TEST(PatternPresets, SelectRefusesAPatternFillLockedWhole) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  run(s, "layer.newFillLayer.pattern", R"({"pattern": "Grid"})");
  // A new session has no selection, so one is made here: the optional is dereferenced below, and
  // the refused command needs a value to leave alone.
  run(s, "pattern.presets.select", R"({"pattern": "Grid"})");
  // The document is held as const, so the lock is set on a copy that is then swapped in. This adds
  // no history entry.
  Document doc = *s.active_doc()->doc;
  doc.layers.mut_back().locks.all = true;
  s.active_doc()->doc = std::make_shared<const Document>(std::move(doc));
  // A copy, not a reference, because a command may swap in another document.
  const corvanthel_doc::Layer layer = s.active_doc()->doc->layers.back();
  const std::string selected = *s.preset_state->selected_pattern;
  const Counters before = counters_of(s);
  const auto entries = s.active_doc()->history.entries();
  // The lock has to be checked before the selection is stored. In the other order the command
  // would fail and still leave Dots selected.
  EXPECT_EQ(run_error(s, "pattern.presets.select", R"({"pattern": "Dots"})"),
            "layer \"" + layer.name + "\" is locked");
  EXPECT_EQ(s.active_doc()->doc->layers.back(), layer);
  EXPECT_EQ(*s.preset_state->selected_pattern, selected);
  EXPECT_EQ(counters_of(s), before);
  EXPECT_EQ(s.active_doc()->history.entries(), entries);
  const json::Value out =
      run(s, "pattern.presets.select", R"({"pattern": "Dots", "applyToLayer": false})");
  EXPECT_FALSE(out.as_object().contains("layer"));
  EXPECT_NE(*s.preset_state->selected_pattern, selected);
  EXPECT_EQ(s.active_doc()->doc->layers.back(), layer);
}

TEST(PatternPresets, SelectingADocumentOnlyPatternAndApplying) {
  Session s;
  Document doc = small_document();
  // The pattern is added to the document only, with the pixels of a library pattern but its own
  // name.
  doc.patterns.push_back(Pattern("Own", preset_library(s)[1].surface, 8, 8));
  s.add_document(std::move(doc), std::nullopt);
  run(s, "pattern.presets.select", R"({"pattern": "Own"})");
  // The selected id names no library pattern.
  EXPECT_TRUE(run(s, "pattern.presets.list", "{}").as_object().find("current")->is_null());
  const json::Value applied = run(s, "pattern.presets.apply", R"({"link": false})");
  // Applying does not use the document's own pattern: with a selected id unknown to the library it
  // takes the first library pattern.
  EXPECT_EQ(applied.as_object().find("pattern")->as_string(), preset_library(s)[0].id);
  const auto& fill = std::get<corvanthel_doc::Fill::Pattern>(
      std::get<corvanthel_doc::Fill>(s.active_doc()->doc->layers.back().content.kind).kind);
  EXPECT_FALSE(fill.link);
  EXPECT_EQ(s.active_doc()->history.current_label(), "New Pattern Fill Layer");
  run(s, "pattern.presets.select", R"({"pattern": "Weave"})");
  // Once a library pattern is selected, that one is applied: Weave is entry 5.
  EXPECT_EQ(run(s, "pattern.presets.apply", "{}").as_object().find("pattern")->as_string(),
            preset_library(s)[5].id);
  Session none;
  EXPECT_EQ(run_error(none, "pattern.presets.apply", "{}"),
            "command `pattern.presets.apply` is not available right now: no document open");
}

TEST(PatternPresets, EditTable) {
  // A row with both `result` and `error` empty expects success without comparing the returned
  // value, as for the rename, where only the groups and the library size are checked.
  struct Row {
    const char* name;
    std::string params;
    std::string result;  // empty: the error below
    std::string error;
    std::vector<std::string> groups;  // after the command
    std::size_t library;              // patterns left in the library
  };
  // The groups of a new session, which a refused command has to leave exactly as they are.
  const std::vector<std::string> fresh = {"Geometric: Checkerboard Diagonal Lines Dots Grid",
                                          "Textures: Bricks Weave Paper Noise"};
  // Presets are found by name in any case ("dots", "bricks"), but an action must match exactly:
  // "Move" is unknown. A move or a new group leaves all 7 patterns in the library, whereas
  // deleteGroup takes the 3 of "Textures" with it and leaves 4.
  const Row rows[] = {
      {"deleteGroup removes its patterns",
       R"({"action": "deleteGroup", "group": "Textures"})",
       R"({"deleted":3,"group":"Textures"})",
       "",
       {"Geometric: Checkerboard Diagonal Lines Dots Grid"},
       4},
      {"deleteGroup of no group", R"({"action": "deleteGroup", "group": "Moss"})", "",
       R"(invalid parameters for `pattern.presets.edit`: no group "Moss")", fresh, 7},
      {"deleteGroup without a group", R"({"action": "deleteGroup", "group": " "})", "",
       "invalid parameters for `pattern.presets.edit`: missing `group`", fresh, 7},
      {"rename through the pattern command",
       R"({"action": "rename", "preset": "dots", "name": "Spots"})",
       "",
       "",
       {"Geometric: Checkerboard Diagonal Lines Spots Grid", fresh[1]},
       7},
      {"rename without a name", R"({"action": "rename", "preset": "Dots"})", "",
       "invalid parameters for `pattern.presets.edit`: missing `name`", fresh, 7},
      {"delete of two, the second unknown",
       R"({"action": "delete", "preset": ["Grid", "Moss"]})",
       "",
       R"(invalid parameters for `pattern.delete`: no library pattern "Moss")",
       {"Geometric: Checkerboard Diagonal Lines Dots", fresh[1]},
       6},
      {"delete one",
       R"({"action": "delete", "preset": "Weave"})",
       R"({"deleted":1})",
       "",
       {fresh[0], "Textures: Bricks Paper Noise"},
       6},
      {"move by name to a new group",
       R"({"action": "move", "preset": "bricks", "to": "Mine"})",
       R"({"group":"Mine"})",
       "",
       {fresh[0], "Textures: Weave Paper Noise", "Mine: Bricks"},
       7},
      {"move of no pattern", R"({"action": "move", "preset": "Moss", "to": "Mine"})", "",
       R"(invalid parameters for `pattern.presets.edit`: no pattern "Moss")", fresh, 7},
      {"newGroup",
       R"({"action": "newGroup", "name": "Later"})",
       R"({"group":"Later"})",
       "",
       {fresh[0], fresh[1], "Later:"},
       7},
      {"an action in another case", R"({"action": "Move", "preset": "Dots", "to": "X"})", "",
       "invalid parameters for `pattern.presets.edit`: unknown action Move", fresh, 7},
      {"no action", "{}", "", "invalid parameters for `pattern.presets.edit`: missing `action`",
       fresh, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own session, so no row depends on what an earlier one deleted or renamed.
    Session s;
    const Counters before = counters_of(s);
    // Uses execute directly because the table mixes success and failure, and the result has to be
    // looked at before choosing the checks.
    auto r = s.execute("pattern.presets.edit", parse(row.params));
    if (row.error.empty()) {
      ASSERT_TRUE(r) << error_text(r);
      if (!row.result.empty()) {
        EXPECT_EQ(json::write_compact(*r), row.result);
      }
      // One command counts once, however much it does: deleteGroup removes three patterns and a
      // group and still raises each counter by one.
      EXPECT_EQ(counters_of(s), (Counters{before.presets + 1, before.prefs + 1}));
    } else {
      EXPECT_EQ(error_text(r), row.error);
      EXPECT_EQ(counters_of(s), before);
    }
    // A failed delete of several keeps the deletions before it; the next sync drops the id.
    presets::patterns::sync(s);
    EXPECT_EQ(group_lines(s), row.groups);
    EXPECT_EQ(preset_library(s).size(), row.library);
  }
}

}  // namespace
}  // namespace presets_pattern_cmds_test
}  // namespace corvanthel_engine
