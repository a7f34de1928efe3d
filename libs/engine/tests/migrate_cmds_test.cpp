// Preset migration through the dispatch: groups appended by exact name, a second run adding
// nothing, the preferences form, sections of the wrong shape skipped, and the three refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "automate/migrate_cmds.hpp"
#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace {

using namespace testing;

std::string migrate(Session& s, const std::string& path) {
  auto r = s.execute("edit.presets.migratePresets", json::Object{{"path", path}});
  return r ? json::write_compact(*r) : error_text(r);
}

struct MigrateTest : ::testing::Test {
  TempDir dir{"migrate"};
  std::string file(std::string_view name, std::string_view text) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

constexpr std::string_view kSections = R"({
  "gradients": [{"name": "Basics", "items": [{"a": 1}]}, {"name": "basics", "items": []}, {"name": "Basics", "items": []}],
  "styles": {"name": "not a list"},
  "shapes": [{"name": "Arrows", "items": [{"k": 2}]}],
  "pattern_groups": [{"name": "Rocks", "items": ["p1", "p2"]}],
  "tool_presets": [{"name": "Big Brush", "tool": "brush"}],
  "custom_shapes": [{"name": "ignored"}]
})";

TEST_F(MigrateTest, AppendsByExactNameAndASecondRunAddsNothing) {
  Session s;
  const std::string path = file("presets.json", kSections);
  EXPECT_EQ(
      migrate(s, path),
      R"({"added":{"gradients":2,"patternGroups":1,"shapes":1,"styles":0,"toolPresets":1},"migrated":5})");
  const auto& lib = migrate_cmds::library_of(s);
  ASSERT_EQ(lib.gradients.size(), 2u);
  EXPECT_EQ(lib.gradients[0].items, parse(R"([{"a": 1}])"));  // the first "Basics" of the file
  EXPECT_EQ(lib.gradients[1].name, "basics");
  const auto revision = s.prefs_revision;
  EXPECT_EQ(
      migrate(s, path),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  EXPECT_EQ(s.prefs_revision, revision);
  EXPECT_EQ(migrate_cmds::library_of(s).revision, 1u);
}

TEST_F(MigrateTest, PreferencesFormEqualsPresetsForm) {
  Session a, b;
  const std::string presets = file("p.json", kSections);
  const std::string prefs =
      file("prefs.json", R"({"general": {}, "presets": )" + std::string(kSections) + "}");
  EXPECT_EQ(migrate(a, presets), migrate(b, prefs));
  EXPECT_EQ(migrate_cmds::library_of(a).shapes, migrate_cmds::library_of(b).shapes);
}

TEST_F(MigrateTest, WrongShapesAddNothingAndRefusalsNameTheFile) {
  Session s;
  EXPECT_EQ(
      migrate(s, file("list.json", "[1, 2]")),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  EXPECT_EQ(
      migrate(
          s,
          file(
              "bad.json",
              R"({"pattern_groups": [{"name": "P", "items": [3]}], "tool_presets": [{"tool": 1}]})")),
      R"({"added":{"gradients":0,"patternGroups":0,"shapes":0,"styles":0,"toolPresets":0},"migrated":0})");
  const std::string empty = file("empty.json", "");
  EXPECT_TRUE(migrate(s, empty).starts_with("`" + empty + "` is not JSON: ")) << migrate(s, empty);
  EXPECT_TRUE(migrate(s, dir / "none.json").starts_with("read `" + dir / "none.json" + "`: "))
      << migrate(s, dir / "none.json");
  EXPECT_EQ(run_error(s, "edit.presets.migratePresets", R"({"path": 3})"),
            "invalid parameters for `edit.presets.migratePresets`: need `path` to a presets or "
            "preferences file");
}

}  // namespace
}  // namespace corvanthel_engine
