// The brush preset group commands over small lists: each case checks the list (names, groups and
// built-in flags), the revision and the answer or the refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/presets.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_preset_groups_test {
namespace {

using namespace testing;
using corvanthel_paint::brush::BrushPreset;

// A list written "name/group*" per preset, "*" marking a built-in one; "name" alone is ungrouped.
std::vector<BrushPreset> list_of(std::vector<std::string> items) {
  std::vector<BrushPreset> out;
  // Copied on purpose: the marker is cut off the item below.
  for (std::string item : items) {
    BrushPreset p;
    // The star goes before the split at the slash, or "Soft/Basic*" would give a group called
    // "Basic*".
    p.builtin = item.ends_with('*');
    if (p.builtin) item.pop_back();
    const auto slash = item.find('/');
    // Without a slash `find` gives npos and `substr` takes the whole item, so "Pen" becomes a name
    // with an empty group.
    p.name = item.substr(0, slash);
    if (slash != std::string::npos) p.group = item.substr(slash + 1);
    out.push_back(std::move(p));
  }
  return out;
}

// The inverse of `list_of`, in list order, so one comparison of strings covers order, names,
// groups and flags.
std::vector<std::string> written(const Session& s) {
  std::vector<std::string> out;
  for (const BrushPreset& p : edit_menu_cmds::presets_of(s).brushes)
    out.push_back(p.name + (p.group.empty() ? "" : "/" + p.group) + (p.builtin ? "*" : ""));
  return out;
}

// Replaces the session's presets whole, so no library brush is left to disturb the expected lists.
Session holding(std::vector<std::string> items) {
  Session s;
  edit_menu_cmds::Presets p;
  p.brushes = list_of(std::move(items));
  edit_menu_cmds::set_presets(s, std::move(p));
  return s;
}

// Holds a group of built-in presets, a single ungrouped one and a group that mixes both kinds, so
// that flag changes and the empty group can be seen. The expected lists and indexes below depend
// on this order.
const std::vector<std::string> kStart = {"Soft/Basic*", "Hard/Basic*", "Pen", "Ink/Wet",
                                         "Wash/Wet*"};

struct Case {
  const char* id;
  const char* params;
  const char* answer;  // the compact answer, or the message of the refusal
  std::vector<std::string> after;
  // 0 marks a rename to the very same name, which leaves the revision alone. A move that ends
  // where it began still counts as 1.
  int revision_step = 1;
};

// Names are found in any letter case, and new names are trimmed. Renaming a preset, renaming its
// group or moving it to another group clears its built-in flag; a move within the group, or of the
// group as a whole, keeps it.
TEST(BrushPresetGroupsTest, Commands) {
  // An index counts places with the moved item already taken out, and one past the end is clamped:
  // "Soft" sent to the empty group at 9 lands at 1, after "Pen". `before` without `group` takes
  // the group of the preset it names, so "Ink" before "Soft" joins "Basic". In moveGroup the
  // ungrouped presets count as a group: "Basic" at 1 comes after "Pen" and before "Wet".
  const std::vector<Case> cases = {
      // rename
      {"brush.presets.rename",
       R"({"name": "soft", "newName": "  Feather "})",
       R"({"name":"Feather"})",
       {"Feather/Basic", "Hard/Basic*", "Pen", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.rename",
       R"({"name": "Soft", "newName": "SOFT"})",
       R"({"name":"SOFT"})",
       {"SOFT/Basic", "Hard/Basic*", "Pen", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.rename", R"({"name": "Soft", "newName": "Soft"})", R"({"name":"Soft"})",
       kStart, 0},
      // move: to the end of its own group by default, also when that is where it is
      {"brush.presets.move",
       R"({"name": "Soft"})",
       R"({"group":"Basic","index":1,"name":"Soft"})",
       {"Hard/Basic*", "Soft/Basic*", "Pen", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.move", R"({"name": "Wash"})", R"({"group":"Wet","index":1,"name":"Wash"})",
       kStart},
      {"brush.presets.move",
       R"({"name": "Wash", "before": "ink"})",
       R"({"group":"Wet","index":0,"name":"Wash"})",
       {"Soft/Basic*", "Hard/Basic*", "Pen", "Wash/Wet*", "Ink/Wet"}},
      {"brush.presets.move",
       R"({"name": "Pen", "group": "Basic", "index": 1})",
       R"({"group":"Basic","index":1,"name":"Pen"})",
       {"Soft/Basic*", "Pen/Basic", "Hard/Basic*", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.move",
       R"({"name": "Soft", "group": "", "index": 9})",
       R"({"group":"","index":1,"name":"Soft"})",
       {"Hard/Basic*", "Pen", "Soft", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.move",
       R"({"name": "Hard", "group": " Dry ", "index": null})",
       R"({"group":"Dry","index":0,"name":"Hard"})",
       {"Soft/Basic*", "Pen", "Ink/Wet", "Wash/Wet*", "Hard/Dry"}},
      {"brush.presets.move",
       R"({"name": "Ink", "before": "Soft"})",
       R"({"group":"Basic","index":0,"name":"Ink"})",
       {"Ink/Basic", "Soft/Basic*", "Hard/Basic*", "Pen", "Wash/Wet*"}},
      // moveGroup
      {"brush.presets.moveGroup",
       R"({"group": "Wet", "before": "Basic"})",
       R"({"group":"Wet","index":0})",
       {"Ink/Wet", "Wash/Wet*", "Soft/Basic*", "Hard/Basic*", "Pen"}},
      {"brush.presets.moveGroup",
       R"({"group": "Basic", "index": 1})",
       R"({"group":"Basic","index":1})",
       {"Pen", "Soft/Basic*", "Hard/Basic*", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.moveGroup",
       R"({"group": "", "index": 2})",
       R"({"group":"","index":2})",
       {"Soft/Basic*", "Hard/Basic*", "Ink/Wet", "Wash/Wet*", "Pen"}},
      {"brush.presets.moveGroup",
       R"({"group": "Basic"})",
       R"({"group":"Basic","index":2})",
       {"Pen", "Ink/Wet", "Wash/Wet*", "Soft/Basic*", "Hard/Basic*"}},
      // renameGroup: the empty group is the ungrouped presets
      {"brush.presets.renameGroup",
       R"({"group": "", "newName": "Loose"})",
       R"({"group":"Loose"})",
       {"Soft/Basic*", "Hard/Basic*", "Pen/Loose", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.renameGroup", R"({"group": "Wet", "newName": "Wet"})", R"({"group":"Wet"})",
       kStart, 0},
      {"brush.presets.renameGroup",
       R"({"group": "Wet", "newName": "Fluid"})",
       R"({"group":"Fluid"})",
       {"Soft/Basic*", "Hard/Basic*", "Pen", "Ink/Fluid", "Wash/Fluid"}},
      // deleteGroup deletes the group's presets
      {"brush.presets.deleteGroup",
       R"({"group": "Basic"})",
       R"({"count":3,"deleted":2})",
       {"Pen", "Ink/Wet", "Wash/Wet*"}},
      {"brush.presets.deleteGroup",
       R"({"group": ""})",
       R"({"count":4,"deleted":1})",
       {"Soft/Basic*", "Hard/Basic*", "Ink/Wet", "Wash/Wet*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    // A new session for each case, so no row depends on the ones before it.
    Session s = holding(kStart);
    // Read after the list is set, so that the check measures the command alone.
    const std::uint64_t revision = s.tool.presets_revision;
    EXPECT_EQ(json::write_compact(run(s, c.id, c.params)), c.answer);
    EXPECT_EQ(written(s), c.after);
    EXPECT_EQ(s.tool.presets_revision, revision + std::uint64_t(c.revision_step));
  }
}

// A refused command must leave both the list and the revision as they were.
TEST(BrushPresetGroupsTest, Refusals) {
  // One character over the limit of 255.
  const std::string long_name(256, 'a');
  // Group names are trimmed, yet this one is refused as too long rather than read as the empty
  // group: the length is taken before trimming.
  const std::string spaces(300, ' ');
  // Some rows fix finer points: 2.0 is refused because an index must be an integer in type as well
  // as value, a bad `index` is refused even when `before` is given, and "soft" as `before` is
  // recognised as the moved "Soft" itself.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"brush.presets.rename", R"({"newName": "x"})"},
      {"brush.presets.rename", R"({"name": "Nope", "newName": "x"})"},
      {"brush.presets.rename", R"({"name": "Soft", "newName": " "})"},
      {"brush.presets.rename", R"({"name": "Soft", "newName": "hard"})"},
      {"brush.presets.rename", R"({"name": "Soft", "newName": ")" + long_name + "\"}"},
      {"brush.presets.move", R"({"name": "Soft", "before": "soft"})"},
      {"brush.presets.move", R"({"name": "Soft", "index": 2.0})"},
      {"brush.presets.move", R"({"name": "Soft", "index": -1})"},
      {"brush.presets.move", R"({"name": "Soft", "before": "Pen", "index": "x"})"},
      {"brush.presets.move", R"({"name": "Soft", "group": "Wet", "before": "Pen"})"},
      {"brush.presets.move", R"({"name": "Soft", "group": 3})"},
      {"brush.presets.move", R"({"name": "Soft", "group": ")" + spaces + "\"}"},
      {"brush.presets.moveGroup", R"({})"},
      {"brush.presets.moveGroup", R"({"group": "Dry"})"},
      {"brush.presets.moveGroup", R"({"group": "Wet", "before": "Wet"})"},
      {"brush.presets.moveGroup", R"({"group": "Wet", "before": "Dry"})"},
      {"brush.presets.moveGroup", R"({"group": "Wet", "index": 1.5})"},
      {"brush.presets.renameGroup", R"({"group": null, "newName": "x"})"},
      {"brush.presets.renameGroup", R"({"group": "Wet", "newName": "  "})"},
      {"brush.presets.renameGroup", R"({"group": "Wet", "newName": "Basic"})"},
      {"brush.presets.deleteGroup", R"({"group": "Dry"})"},
  };
  // Matched to the cases by position, so a case added or moved above needs the same done here.
  const std::vector<std::string> messages = {
      "missing `name`",
      "no brush preset named `Nope`",
      "missing `newName`",
      "a brush preset named `hard` already exists",
      "`newName` is longer than 255 characters",
      "`before` names the preset being moved",
      "`index` must be a non-negative integer",
      "`index` must be a non-negative integer",
      "`index` must be a non-negative integer",
      "`before` is not in group `Wet`",
      "`group` must be a group name (string, at most 255 characters)",
      "`group` must be a group name (string, at most 255 characters)",
      "missing `group`",
      "no brush preset group named `Dry`",
      "`before` names the group being moved",
      "no brush preset group named `Dry`",
      "`index` must be a non-negative integer",
      "missing `group`",
      "missing `newName`",
      "a group named `Basic` already exists",
      "no brush preset group named `Dry`",
  };
  // The loop indexes `messages` by the position of the case, so unequal lengths must stop the test
  // first.
  ASSERT_EQ(cases.size(), messages.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [id, params] = cases[i];
    SCOPED_TRACE(id + " " + params);
    Session s = holding(kStart);
    const std::uint64_t revision = s.tool.presets_revision;
    EXPECT_EQ(run_error(s, id, params), "invalid parameters for `" + id + "`: " + messages[i]);
    EXPECT_EQ(written(s), kStart);
    EXPECT_EQ(s.tool.presets_revision, revision);
  }
}

// Each command works on the list the previous one left, so the order matters: the rename must come
// first for "Liner" to be found, and "Basic" must become "Round" before it can be deleted by that
// name.
TEST(BrushPresetGroupsTest, ScriptedSeriesLeavesTheExpectedList) {
  Session s = holding(kStart);
  run(s, "brush.presets.rename", R"({"name": "Pen", "newName": "Liner"})");
  run(s, "brush.presets.move", R"({"name": "Liner", "group": "Wet", "before": "Wash"})");
  // The list is now Ink, Liner, Wash, Soft, Hard, with the last two still in "Basic".
  run(s, "brush.presets.moveGroup", R"({"group": "Wet", "index": 0})");
  // Clears the built-in flag of Soft and Hard, which is why Hard is listed below as not built in.
  run(s, "brush.presets.renameGroup", R"({"group": "Basic", "newName": "Round"})");
  // "Sketch" does not exist yet; the move creates it at the end. It also takes Hard out of
  // "Round", so the deletion that follows removes Soft alone.
  run(s, "brush.presets.move", R"({"name": "Hard", "group": "Sketch"})");
  run(s, "brush.presets.deleteGroup", R"({"group": "Round"})");
  EXPECT_EQ(
      json::write_compact(run(s, "brush.presets.list")),
      R"({"presets":[{"builtin":false,"hardness":1.0,"name":"Ink","size":20.0,"tip":"round"},{"builtin":false,"hardness":1.0,"name":"Liner","size":20.0,"tip":"round"},{"builtin":true,"hardness":1.0,"name":"Wash","size":20.0,"tip":"round"},{"builtin":false,"hardness":1.0,"name":"Hard","size":20.0,"tip":"round"}]})");
  // The answer of `brush.presets.list` carries no groups, so they are checked here.
  EXPECT_EQ(written(s),
            (std::vector<std::string>{"Ink/Wet", "Liner/Wet", "Wash/Wet*", "Hard/Sketch"}));
  // One step for each of the six editing commands; listing adds none. The value is absolute, so it
  // also relies on `holding` leaving the revision at 0.
  EXPECT_EQ(s.tool.presets_revision, 6u);
}

}  // namespace
}  // namespace paint_preset_groups_test
}  // namespace corvanthel_engine
