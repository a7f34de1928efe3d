// Tool presets through the dispatcher: the comparison form of tool names, the built-in five
// listed whole, saving with the current brush and colour, selecting, renaming, deleting and the
// reset, with the counters each one moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/presets/tools.hpp"
#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine {
namespace presets_tool_cmds_test {
namespace {

using namespace testing;
namespace tools = presets::tools;

std::string tool_json(const json::Value& v) { return json::write_compact(v); }

// Names come in list order. New presets are appended, so after the five built-in ones the first
// new name is at index 5.
std::vector<std::string> tool_names(const Session& s) {
  std::vector<std::string> out;
  for (const auto& p : s.preset_state->tool_presets) out.push_back(p.name);
  return out;
}

// Case is folded for ASCII letters alone, so "Ärger" keeps its capital. Blanks, hyphens and
// underscores are dropped, a tab is not, and "tool" goes wherever it occurs, which leaves nothing
// of "tooltool".
TEST(ToolPresets, NormTable) {
  const std::pair<const char*, const char*> rows[] = {
      {"Brush Tool", "brush"},
      {"clone_stamp", "clonestamp"},
      {"Clone Stamp Tool", "clonestamp"},
      {"tooltool", ""},
      {"Spot-Healing", "spothealing"},
      {"BRUSH\tTOOL", "brush\t"},
      {"Ärger", "Ärger"},
      {"", ""},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(tools::norm(in), want) << in;
}

TEST(ToolPresets, FreshListWholeAndFiltered) {
  Session s;
  EXPECT_EQ(
      tool_json(run(s, "tool.presets.list", "{}")),
      R"({"presets":[{"name":"Soft Round 100 px","tool":"brush"},{"name":"Hard Round 12 px","tool":"brush"},{"name":"Soft Eraser 60 px","tool":"eraser"},{"name":"Radial Gradient","tool":"gradient"},{"name":"Clone Soft 40 px","tool":"cloneStamp"}]})");
  EXPECT_EQ(
      tool_json(run(s, "tool.presets.list", R"({"tool": "Brush Tool"})")),
      R"({"presets":[{"name":"Soft Round 100 px","tool":"brush"},{"name":"Hard Round 12 px","tool":"brush"}]})");
  // The filter and the stored name are both brought to the comparison form: "clone_stamp" and
  // "cloneStamp" meet as "clonestamp".
  EXPECT_EQ(tool_json(run(s, "tool.presets.list", R"({"tool": "clone_stamp"})")),
            R"({"presets":[{"name":"Clone Soft 40 px","tool":"cloneStamp"}]})");
  // A filter of blanks counts as no filter, so all five are listed.
  EXPECT_EQ(run(s, "tool.presets.list", R"({"tool": "   "})")
                .as_object()
                .find("presets")
                ->as_array()
                .size(),
            5u);
  // The built-in options, single-precision values as written.
  EXPECT_EQ(tool_json(s.preset_state->tool_presets[4].options),
            R"({"brush":{"hardness":0.20000000298023224,"size":40.0}})");
  EXPECT_EQ(tool_json(s.preset_state->tool_presets[3].options),
            R"({"toolOptions":{"gradient_style":"radial"}})");
}

TEST(ToolPresets, NewTable) {
  struct Row {
    const char* name;
    std::string params;
    std::string result;  // empty: the error below
    std::string error;
  };
  // The tool name is trimmed but keeps its spelling, and it also becomes the preset's name when
  // none is given.
  const Row rows[] = {
      {"a painting tool takes the brush", R"({"tool": " Brush "})",
       R"({"name":"Brush","tool":"Brush"})", ""},
      {"another tool: empty options", R"({"tool": "move"})", R"({"name":"move","tool":"move"})",
       ""},
      {"a name", R"({"tool": "move", "name": " Mover "})", R"({"name":"Mover","tool":"move"})", ""},
      {"no tool", R"({"name": "x"})", "",
       "invalid parameters for `tool.presets.new`: missing `tool`"},
      {"options no object", R"({"tool": "move", "options": 3})", "",
       "invalid parameters for `tool.presets.new`: `options` must be an object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh session for every row keeps names and counters of one row out of the next.
    Session s;
    // Two counters are watched, the preset state's own and that of the preferences. A saved preset
    // raises both by one; a refused command raises neither.
    const auto before = std::pair{s.preset_state->revision, s.prefs_revision};
    auto r = s.execute("tool.presets.new", parse(row.params));
    if (row.error.empty()) {
      ASSERT_TRUE(r) << error_text(r);
      EXPECT_EQ(tool_json(*r), row.result);
      EXPECT_EQ(std::pair(s.preset_state->revision, s.prefs_revision),
                std::pair(before.first + 1, before.second + 1));
    } else {
      EXPECT_EQ(error_text(r), row.error);
      EXPECT_EQ(std::pair(s.preset_state->revision, s.prefs_revision), before);
    }
  }
  // From here on one session collects the presets, which land at indices 5 to 9 behind the
  // built-in ones.
  Session s;
  run(s, "tool.presets.new", R"({"tool": "Brush"})");
  // The number 1 is not the boolean true, so no colour is saved; the check of list[6] depends on
  // this.
  run(s, "tool.presets.new", R"({"tool": "Brush", "includeColor": 1})");
  // Options given by the caller are kept as they are and not replaced by the current brush. The
  // colour is added to them.
  run(s, "tool.presets.new",
      R"({"tool": "Brush", "options": {"brush": {"size": 5}}, "includeColor": true})");
  // A brush of null is still a brush that was given, so the current one does not take its place.
  run(s, "tool.presets.new", R"({"tool": "brush", "options": {"brush": null}})");
  run(s, "tool.presets.new", R"({"tool": "move"})");
  const auto& list = s.preset_state->tool_presets;
  // The checks below index up to list[9], so a shorter list must end the test here.
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(tool_names(s)[5], "Brush");
  EXPECT_EQ(tool_names(s)[6], "Brush 2");
  EXPECT_EQ(tool_names(s)[7], "Brush 3");
  // The current brush can be read afterwards, since saving presets does not change it.
  EXPECT_EQ(*list[5].options.find("brush"),
            corvanthel_paint::brush::brush_to_json(brush_cmds::current_brush(s)));
  EXPECT_FALSE(list[6].options.as_object().contains("foreground"));
  EXPECT_EQ(tool_json(list[7].options), R"({"brush":{"size":5},"foreground":[0.0,0.0,0.0,1.0]})");
  EXPECT_EQ(tool_json(list[8].options), R"({"brush":null})");
  EXPECT_EQ(tool_json(list[9].options), "{}");
}

TEST(ToolPresets, Select) {
  Session s;
  // The command returns the options to the caller and also sets the session's brush from them,
  // which the next two checks confirm.
  EXPECT_EQ(
      tool_json(run(s, "tool.presets.select", R"({"preset": "Hard Round 12 px"})")),
      R"({"name":"Hard Round 12 px","options":{"brush":{"hardness":1.0,"size":12.0}},"tool":"brush"})");
  EXPECT_EQ(brush_cmds::current_brush(s).size, 12.0f);
  EXPECT_EQ(brush_cmds::current_brush(s).hardness, 1.0f);
  // Options the interface applies change neither the brush nor the colour.
  const auto brush = brush_cmds::current_brush(s);
  // Brush and colour are copied before the command, so the comparison is with the old values and
  // not with the live state.
  const auto fg = s.tool.foreground;
  run(s, "tool.presets.select", R"({"preset": "Radial Gradient"})");
  EXPECT_EQ(brush_cmds::current_brush(s), brush);
  EXPECT_EQ(s.tool.foreground, fg);
  // A three-element foreground is opaque; two elements change nothing; no options at all.
  s.preset_state->tool_presets.push_back({"Red", "brush", parse(R"({"foreground": [1, 0, 0]})")});
  // These entries are written straight into the list, which allows shapes that tool.presets.new
  // would not produce, such as a preset without options.
  s.preset_state->tool_presets.push_back({"Short", "brush", parse(R"({"foreground": [0, 1]})")});
  s.preset_state->tool_presets.push_back({"Bare", "brush", json::Value{}});
  run(s, "tool.presets.select", R"({"preset": "Red"})");
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 0, 0, 1}));
  run(s, "tool.presets.select", R"({"preset": "Short"})");
  // The colour is still the red of the preset before: a foreground of two elements is ignored as a
  // whole, not filled up.
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(tool_json(run(s, "tool.presets.select", R"({"preset": "Bare"})")),
            R"({"name":"Bare","options":null,"tool":"brush"})");
  const auto counters = std::pair{s.preset_state->revision, s.prefs_revision};
  // Preset names are matched with their case, unlike tool names, so the lower-case spelling finds
  // nothing.
  EXPECT_EQ(
      run_error(s, "tool.presets.select", R"({"preset": "soft round 100 px"})"),
      R"(invalid parameters for `tool.presets.select`: no tool preset "soft round 100 px" (see tool.presets.list))");
  EXPECT_EQ(run_error(s, "tool.presets.select", "{}"),
            "invalid parameters for `tool.presets.select`: missing `preset`");
  // Neither failed selection moved a counter.
  EXPECT_EQ(std::pair(s.preset_state->revision, s.prefs_revision), counters);
}

TEST(ToolPresets, EditAndReset) {
  struct Row {
    const char* name;
    std::string params;
    std::string result;  // empty: the error
    std::string error;
    std::size_t left;  // presets afterwards
    bool counted;      // whether the counters rose
  };
  // In a list to delete, an entry that is no string, such as 7, is skipped. Names are handled in
  // turn: "Radial Gradient" is already gone when "Z" fails, which leaves four presets with the
  // counters unmoved. Deleting nothing still counts as an edit, and so does renaming a preset to
  // its own name. The action must be in lower case.
  const Row rows[] = {
      {"delete two of a list with a number",
       R"({"action": "delete", "preset": ["Soft Round 100 px", "Radial Gradient", 7]})",
       R"({"deleted":2})", "", 3, true},
      {"delete one then fail", R"({"action": "delete", "preset": ["Radial Gradient", "Z"]})", "",
       R"(invalid parameters for `tool.presets.edit`: no preset "Z")", 4, false},
      {"delete none", R"({"action": "delete", "preset": []})", R"({"deleted":0})", "", 5, true},
      {"rename to itself",
       R"({"action": "rename", "preset": "Radial Gradient", "name": "Radial Gradient"})",
       R"({"name":"Radial Gradient"})", "", 5, true},
      {"rename onto another",
       R"({"action": "rename", "preset": "Radial Gradient", "name": "Hard Round 12 px"})", "",
       R"(invalid parameters for `tool.presets.edit`: a preset named "Hard Round 12 px" already exists)",
       5, false},
      {"a group narrows to nothing",
       R"({"action": "rename", "preset": "Radial Gradient", "name": "R", "group": "G"})", "",
       R"(invalid parameters for `tool.presets.edit`: no preset "Radial Gradient")", 5, false},
      {"capital action", R"({"action": "Rename", "preset": "x", "name": "y"})", "",
       "invalid parameters for `tool.presets.edit`: tool presets support rename and delete", 5,
       false},
      {"no action", "{}", "", "invalid parameters for `tool.presets.edit`: missing `action`", 5,
       false},
      {"rename without a name", R"({"action": "rename", "preset": "Radial Gradient"})", "",
       "invalid parameters for `tool.presets.edit`: missing `name`", 5, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows expect the five built-in presets at the start, so each needs its own session.
    Session s;
    const auto before = std::pair{s.preset_state->revision, s.prefs_revision};
    auto r = s.execute("tool.presets.edit", parse(row.params));
    if (row.error.empty()) {
      ASSERT_TRUE(r) << error_text(r);
      EXPECT_EQ(tool_json(*r), row.result);
    } else {
      EXPECT_EQ(error_text(r), row.error);
    }
    // The length is checked after failures too, which is what shows how far a refused delete got.
    EXPECT_EQ(s.preset_state->tool_presets.size(), row.left);
    const auto raised = std::pair(before.first + 1, before.second + 1);
    // Both counters move together: each is up by one, or both are as before.
    EXPECT_EQ(std::pair(s.preset_state->revision, s.prefs_revision), row.counted ? raised : before);
  }
  Session s;
  run(s, "tool.presets.edit",
      R"({"action": "delete", "preset": ["Soft Round 100 px", "Hard Round 12 px", "Soft Eraser 60 px", "Radial Gradient", "Clone Soft 40 px"]})");
  // The list may become empty, and the reset then brings back the full built-in five.
  EXPECT_TRUE(s.preset_state->tool_presets.empty());
  EXPECT_EQ(tool_json(run(s, "tool.presets.reset", "{}")), R"({"presets":5})");
  // The result of the reset is compared as a whole with the starting state, options included, not
  // just by its count.
  EXPECT_EQ(s.preset_state->tool_presets, presets::PresetState::initial().tool_presets);
}

}  // namespace
}  // namespace presets_tool_cmds_test
}  // namespace corvanthel_engine
