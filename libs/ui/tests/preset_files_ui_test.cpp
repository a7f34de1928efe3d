/*
 * Checks how preset files are recognised by extension, turned into an import command and reported
 * once the command has answered. A plan holds the command and its parameters; running it and
 * reporting the answer are separate steps, and the tests call them apart. The last test goes
 * through the app's opening calls instead, with a hook that records the commands sent, to show
 * that opening a preset file adds no document.
 */
#include "corvanthel_ui/preset_files_ui.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_fixture.hpp"
#include "corvanthel_paint/tile.hpp"

namespace preset_files_ui_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
using app_fixture::parse;
namespace json = corvanthel_base::json;
using PresetBytes = std::vector<std::uint8_t>;

// A folder of its own per test, removed afterwards.
struct PresetFolder {
  std::filesystem::path dir;
  // The process id and the test name keep the folder apart from those of other test processes.
  // current_test_info() is null outside a running test, so this has to be built inside a test
  // body.
  PresetFolder() {
    dir = std::filesystem::temp_directory_path() /
          ("preset_files_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~PresetFolder() { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const PresetBytes& bytes) {
    const auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
  }
};

TEST(PresetFileKinds, ExtensionRule) {
  struct Row {
    std::string_view path;
    std::string_view ext;
    bool preset;
  };
  // The last dot of the last path component decides, a trailing slash is ignored, and a name whose
  // one dot comes first has no extension. An invalid byte becomes the replacement character
  // U+FFFD.
  const Row rows[] = {
      {"/Users/me/Brushes/Soft Round.ABR", "abr", true},
      {"Sunset.grd", "grd", true},
      {"archive.tar.asl", "asl", true},
      {"dir/Style.ASL/", "asl", true},
      {".asl", "", false},
      {"notes.txt", "txt", false},
      {"", "", false},
      {"/", "", false},
      {"a/..", "", false},
      {"a/.", "", false},
      {"name.", "", false},
      {"noext", "", false},
      {"x.Gr\xc3\x89", "gr\xc3\x89", false},  // only ASCII letters are lowered
      {"bad.\xff", "\xef\xbf\xbd", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(preset_files_ui::ext(row.path), row.ext) << row.path;
    EXPECT_EQ(preset_files_ui::plan(row.path, {}).has_value(), row.preset) << row.path;
  }
}

TEST(PresetFileKinds, CommandGroupAndSource) {
  PresetFolder folder;
  // 250 is above the ASCII range; the four bytes encode as AQID+g==, with padding and a plus sign.
  const PresetBytes bytes{1, 2, 3, 250};
  const std::string soft = folder.write("Soft Round.ABR", bytes);
  const std::string b64 = corvanthel_paint::tile::b64_encode(bytes);
  struct Row {
    std::string path;
    std::string_view command;
    std::string params;
  };
  // The group is the file name without its last extension, in its own letter case. Empty params
  // mark a path for which no plan is expected; the command of that row is not compared.
  const Row rows[] = {
      // An existing absolute file goes by its path; brushes are selected.
      {soft, "brush.presets.importAbr",
       json::write_compact(json::Object{{"path", soft}, {"group", "Soft Round"}, {"select", true}})},
      // A bare name, a relative path and a missing file go by their bytes.
      {"Sunset.grd", "gradient.presets.importGrd",
       R"({"data":")" + b64 + R"(","group":"Sunset"})"},
      {"rel/Basics.asl", "style.presets.importAsl",
       R"({"data":")" + b64 + R"(","group":"Basics"})"},
      {(folder.dir / "gone.asl").string(), "style.presets.importAsl",
       R"({"data":")" + b64 + R"(","group":"gone"})"},
      // A directory is no regular file.
      {folder.dir.string() + "/", "gradient.presets.importGrd", ""},
      {"archive.tar.asl", "style.presets.importAsl",
       R"({"data":")" + b64 + R"(","group":"archive.tar"})"},
  };
  for (const Row& row : rows) {
    const auto import = preset_files_ui::plan(row.path, bytes);
    if (row.params.empty()) {
      EXPECT_FALSE(import) << row.path;
      continue;
    }
    ASSERT_TRUE(import) << row.path;
    EXPECT_EQ(import->command, row.command) << row.path;
    EXPECT_EQ(json::Value(import->params), parse(row.params)) << row.path;
  }
}

TEST(PresetFileKinds, StatusTextsAndPanels) {
  struct Row {
    std::string_view path;
    std::string result;
    std::string status;
    bool styles_open;
    bool brushes_shown;
  };
  // A count that is not a whole number of zero or more reads as 0, as with -2, 2.5 and a bare
  // string answer. The number of notes is the length of the warnings list and just the first is
  // quoted; warnings that are no list add nothing. A pending import opens no panel, while a
  // finished brush import shows the brush panel even at 0.
  const Row rows[] = {
      {"Soft Round.abr", R"({"pending": true})", "Importing brushes from Soft Round\u2026", false,
       false},
      {"Sunset.grd",
       R"({"count": 12, "warnings": ["colour and opacity midpoints other than 50 % are drawn at 50 %"]})",
       "Imported 12 gradients from Sunset (1 notes: colour and opacity midpoints other than 50 % "
       "are drawn at 50 %)",
       false, false},
      {"Basics.asl", R"({"count": 3, "warnings": []})", "Imported 3 styles from Basics", true,
       false},
      {"Soft Round.abr", R"("done")", "Imported 0 brushes from Soft Round", false, true},
      {"Soft Round.abr", R"({"count": -2, "warnings": "none"})",
       "Imported 0 brushes from Soft Round", false, true},
      {"Soft Round.abr", R"({"count": 2.5, "pending": false})",
       "Imported 0 brushes from Soft Round", false, true},
      {"Basics.asl", R"({"count": 2, "warnings": ["a", "b"]})",
       "Imported 2 styles from Basics (2 notes: a)", true, false},
  };
  Harness h;
  for (const Row& row : rows) {
    // These are reset per row, so a panel opened by an earlier row cannot satisfy a check; the
    // error flag starts true because report() has to clear it.
    h.app.ui_state.preset_ui = {};
    h.app.ui_state.panels.brush_settings = false;
    h.app.ui_state.brush_tab = 0;
    h.app.ui_state.status_error = true;
    const auto import = preset_files_ui::plan(row.path, {});
    ASSERT_TRUE(import);
    preset_files_ui::report(h.app, *import, parse(row.result));
    EXPECT_EQ(h.app.ui_state.status, row.status) << row.result;
    EXPECT_FALSE(h.app.ui_state.status_error);
    EXPECT_EQ(h.app.ui_state.preset_ui.styles_open, row.styles_open) << row.result;
    EXPECT_EQ(h.app.ui_state.panels.brush_settings, row.brushes_shown) << row.result;
    EXPECT_EQ(h.app.ui_state.brush_tab, row.brushes_shown ? 1u : 0u) << row.result;
  }
}

// Every opening road sends the import and opens no document; a refusal reaches the caller and
// neither sets the status line nor shows a panel.
TEST(PresetFileKinds, OpeningRoadsImportAndNeverOpenDocuments) {
  PresetFolder folder;
  const std::string asl = folder.write("Basics.asl", {0, 1});
  Harness h;
  std::vector<std::pair<std::string, json::Value>> sent;
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    sent.emplace_back(std::string(id), params);
  };
  EXPECT_EQ(h.app.open_paths({asl}), 0u);
  EXPECT_FALSE(h.app.open_bytes("Sunset.grd", PresetBytes{7}));
  EXPECT_FALSE(h.app.open_automation_bytes("Soft.abr", PresetBytes{7}));
  // With background jobs on, a preset still goes straight to its command and queues no opening.
  h.app.background_jobs = true;
  EXPECT_EQ(h.app.open_paths({asl}), 0u);
  EXPECT_TRUE(corvanthel_ui::jobs_ui::jobs(h.app).openings.empty());
  EXPECT_TRUE(h.app.engine.documents.empty());
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].first, "style.presets.importAsl");
  EXPECT_EQ(sent[0].second, json::Value(json::Object{{"path", asl}, {"group", "Basics"}}));
  EXPECT_EQ(sent[1].first, "gradient.presets.importGrd");
  // Bw== is the base64 form of the single byte 7.
  EXPECT_EQ(sent[1].second, parse(R"({"data": "Bw==", "group": "Sunset"})"));
  EXPECT_EQ(sent[2].first, "brush.presets.importAbr");
  EXPECT_EQ(sent[2].second, parse(R"({"data": "Bw==", "group": "Soft", "select": true})"));
  EXPECT_EQ(sent[3], sent[0]);
  EXPECT_FALSE(h.app.ui_state.preset_ui.styles_open);
  EXPECT_FALSE(h.app.ui_state.panels.brush_settings);
  // The other files are left to the document road.
  sent.clear();
  (void)h.app.open_bytes("notes.txt", PresetBytes{7});
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace preset_files_ui_test
