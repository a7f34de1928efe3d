// Preset migration through the dispatch: groups appended by exact name (gradients, styles and
// pattern groups into the preset state through their records' readers), a second run adding
// nothing, the preferences form, sections of the wrong shape skipped, and the three refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "automate/migrate_cmds.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace migrate_cmds_test {
namespace {

using namespace testing;

// Gives the reply or the error text as one string, so a refusal shows up as a plain mismatch in
// the caller's comparison.
std::string migrate(Session& s, const std::string& path) {
  auto r = s.execute("edit.presets.migratePresets", json::Object{{"path", path}});
  return r ? json::write_compact(*r) : error_text(r);
}

// Every test gets a directory of its own, so equal file names in different tests cannot collide.
struct MigrateTest : ::testing::Test {
  TempDir dir{"migrate"};
  std::string file(std::string_view name, std::string_view text) {
    const std::string path = dir / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// "Basics" is a built-in group of both kinds already; "Mine" comes twice in the file.
constexpr std::string_view kSections = R"({
  "gradients": [{"name": "Mine", "items": [{"name": "Sky", "stops": [[0, {"rgb": [0, 0.5, 1]}],
                                                                   [1, "background"]],
                                           "opacity": [[0, 1], [1, 0.25]]},
                                          ["Dusk", [[0, {"foreground": null}], [1, "foreground"]]]]},
                {"name": "mine", "items": []}, {"name": "Mine", "items": []},
                {"name": "Basics", "items": []}],
  "styles": [{"name": "Basics", "items": []}, ["Borders", [{"name": "Thin", "effects": [],
                                                            "fill_opacity": 0.5}]]],
  "shapes": [{"name": "Arrows", "items": [{"k": 2}]}],
  "pattern_groups": [{"name": "Rocks", "items": ["p1", "p2"]}],
  "tool_presets": [{"name": "Big Brush", "tool": "brush"}],
  "custom_shapes": [{"name": "ignored"}]
})";

TEST_F(MigrateTest, AppendsByExactNameAndASecondRunAddsNothing) {
  Session s;
  const std::string path = file("presets.json", kSections);
  // The 6 is 2 + 1 + 1 + 1 + 1. Of the four gradient groups, the second "Mine" and "Basics" are
  // already present by then; `custom_shapes` has no count.
  EXPECT_EQ(
      migrate(s, path),
      R"({"added":{"gradients":2,"patternGroups":1,"shapes":1,"styles":1,"toolPresets":1},"migrated":6})");
  // The kinds with records are read into the preset state, after the built-in groups.
  const presets::PresetState& state = *s.preset_state;
  // Nine groups were there before, and the two new ones follow in file order at indices 9 and 10.
  ASSERT_EQ(state.gradients.size(), 11u);
  const auto& mine = state.gradients[9];  // the first "Mine" of the file
  EXPECT_EQ(mine.name, "Mine");
  using namespace presets::gradients;
  // Both spellings of an item are read: an object with named fields and a [name, stops] pair. A
  // colour given as "foreground" or as {"foreground": null} becomes the same value, and a missing
  // opacity list stays empty.
  EXPECT_EQ(
      mine.items,
      (std::vector<GradientPreset>{
          {"Sky", {{0.0f, Rgb{0.0f, 0.5f, 1.0f}}, {1.0f, Background{}}}, {{0, 1}, {1, 0.25f}}},
          {"Dusk", {{0.0f, Foreground{}}, {1.0f, Foreground{}}}, {}}}));
  // Names are matched with case, so this one is no duplicate of "Mine".
  EXPECT_EQ(state.gradients[10].name, "mine");
  ASSERT_EQ(state.styles.size(), 4u);
  EXPECT_EQ(state.styles[3].name, "Borders");
  EXPECT_EQ(state.styles[3].items[0].fill_opacity, 0.5f);
  ASSERT_EQ(state.pattern_groups.size(), 3u);  // after "Geometric" and "Textures"
  EXPECT_EQ(state.pattern_groups[2].name, "Rocks");
  EXPECT_EQ(state.pattern_groups[2].items, (std::vector<std::string>{"p1", "p2"}));
  // One run raises the revision once, though it appended to three kinds of group here.
  EXPECT_EQ(state.revision, 1u);
  // Taken after the first run, so the check below shows that a run adding nothing leaves the
  // revision alone.
  const auto revision = s.prefs_revision;
  EXPECT_EQ(
      migrate(s, path),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  EXPECT_EQ(s.prefs_revision, revision);
  EXPECT_EQ(migrate_cmds::library_of(s).revision, 1u);
  EXPECT_EQ(s.preset_state->revision, 1u);
}

// Two sessions are needed: in a shared one the second run would find every name present and report
// zeros.
TEST_F(MigrateTest, PreferencesFormEqualsPresetsForm) {
  Session a, b;
  const std::string presets = file("p.json", kSections);
  const std::string prefs =
      file("prefs.json", R"({"general": {}, "presets": )" + std::string(kSections) + "}");
  EXPECT_EQ(migrate(a, presets), migrate(b, prefs));
  EXPECT_EQ(migrate_cmds::library_of(a).shapes, migrate_cmds::library_of(b).shapes);
  EXPECT_EQ(*a.preset_state, *b.preset_state);
}

TEST_F(MigrateTest, WrongShapesAddNothingAndRefusalsNameTheFile) {
  Session s;
  // A top-level array is valid JSON, so the command succeeds with zero counts instead of refusing.
  EXPECT_EQ(
      migrate(s, file("list.json", "[1, 2]")),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  // Here the sections are arrays but their entries are malformed, such as a number for a pattern
  // name or null for a stop position. One bad item keeps its whole group out.
  EXPECT_EQ(
      migrate(
          s,
          file("bad.json",
               R"({"pattern_groups": [{"name": "P", "items": [3]}], "tool_presets": [{"tool": 1}],
                  "gradients": [{"name": "G", "items": [{"name": "x", "stops": [[null, "foreground"]]}]}],
                  "styles": [{"name": "S", "items": [{"name": "y"}]}]})")),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  const std::string empty = file("empty.json", "");
  // An empty file is refused as invalid JSON, not taken as a file without presets. Only the start
  // of the message is compared, leaving the detail after the colon free.
  EXPECT_TRUE(migrate(s, empty).starts_with("`" + empty + "` is not JSON: ")) << migrate(s, empty);
  EXPECT_TRUE(migrate(s, dir / "none.json").starts_with("read `" + dir / "none.json" + "`: "))
      << migrate(s, dir / "none.json");
  EXPECT_EQ(run_error(s, "edit.presets.migratePresets", R"({"path": 3})"),
            "invalid parameters for `edit.presets.migratePresets`: need `path` to a presets or "
            "preferences file");
}

}  // namespace
}  // namespace migrate_cmds_test
}  // namespace corvanthel_engine
