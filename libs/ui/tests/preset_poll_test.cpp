// The preset store's frame step: the store that opens on its worker joins the session, the
// status line shows the opening's first problem with how many others there were and later only
// the first write problem, and the stock libraries then see the session's preset groups.
#include "dock/preset_poll.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/lib.hpp"

namespace preset_poll_test {
namespace {
// Its own names: the batched test build puts this file beside others.
namespace preset_poll_test {

using namespace corvanthel_ui;
namespace fs = std::filesystem;
namespace json = corvanthel_base::json;

struct Folder {
  fs::path dir = fs::temp_directory_path() /
                 ("preset_poll_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::create_directories(dir / "Presets"); }
  ~Folder() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / "Presets" / name, std::ios::binary) << text;
  }
};

std::string group_file(std::string_view group, std::string_view presets, int version) {
  return std::string(R"({"format":"corvanthel-brush-group","version":)") +
         std::to_string(version) + R"(,"group":")" + std::string(group) + R"(","presets":[)" +
         std::string(presets) + "]}";
}

// Polls frame by frame until the store has arrived (or a few seconds have gone by).
void poll_until_opened(CorvanthelApp& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app.preset_opening && std::chrono::steady_clock::now() < deadline) {
    poll_preset_store(app);
    std::this_thread::yield();
  }
  ASSERT_FALSE(app.preset_opening);
}

std::vector<std::string> brush_names(CorvanthelApp& app) {
  std::vector<std::string> out;
  auto listed = app.engine.execute("brush.presets.list", json::Object{});
  EXPECT_TRUE(listed);
  if (!listed) return out;
  for (const json::Value& p : listed->find("presets")->as_array())
    if (!p.find("builtin")->as_bool()) out.push_back(p.find("name")->as_string());
  return out;
}

TEST(PresetPoll, OpeningTextsThenLaterWriteProblems) {
  Folder folder;
  folder.write("mine.zvbrushes", group_file("Mine", R"({"name":"Soft","brush":{}})", 1));
  folder.write("newer.zvbrushes", group_file("Newer", "", 2));
  folder.write("actions.json", R"({"version":2,"actions":[]})");

  CorvanthelApp app{corvanthel_engine::Session{}, Services{}};
  app.ui_state.status = "ready";
  app.preset_opening.emplace(folder.dir / "Presets");
  EXPECT_FALSE(app.presets);  // the stock libraries wait while the store opens
  poll_until_opened(app);
  EXPECT_EQ(app.ui_state.status,
            "brush presets: newer.zvbrushes skipped: unsupported version 2 (+1 more brush "
            "preset warnings)");
  EXPECT_EQ(brush_names(app), std::vector<std::string>{"Soft"});
  ASSERT_TRUE(app.presets);
  EXPECT_TRUE(app.presets->has_group(stock::Kind::Brushes, "Mine"));
  EXPECT_FALSE(app.presets->has_group(stock::Kind::Brushes, "mine"));
  EXPECT_FALSE(app.presets->has_group(stock::Kind::Brushes, "Newer"));

  // A quiet frame leaves the status line alone.
  app.ui_state.status = "ready";
  poll_preset_store(app);
  EXPECT_EQ(app.ui_state.status, "ready");

  // The folder turns into a file: every write of the next save fails, and only the first of
  // its problems is shown, without a count.
  fs::remove_all(folder.dir / "Presets");
  std::ofstream(folder.dir / "Presets") << "in the way";
  ASSERT_TRUE(app.engine.execute("brush.presets.save", json::Object{{"name", "Hard"}}));
  ASSERT_TRUE(app.engine.preset_store);
  poll_preset_store(app);
  EXPECT_TRUE(app.ui_state.status.starts_with("Couldn't save brush presets")) << app.ui_state.status;
  EXPECT_EQ(app.ui_state.status.find("more brush preset warnings"), std::string::npos);
  app.ui_state.status = "ready";
  poll_preset_store(app);
  EXPECT_EQ(app.ui_state.status, "ready");
}

TEST(PresetPoll, OneOpeningTextAndNone) {
  for (const bool broken : {true, false}) {
    Folder folder;
    if (broken) folder.write("actions.json", "[");
    CorvanthelApp app{corvanthel_engine::Session{}, Services{}};
    app.ui_state.status = "ready";
    app.preset_opening.emplace(folder.dir / "Presets");
    poll_until_opened(app);
    if (broken) {
      EXPECT_TRUE(app.ui_state.status.starts_with("actions: actions.json skipped: "))
          << app.ui_state.status;
      EXPECT_EQ(app.ui_state.status.find("(+"), std::string::npos);
    } else {
      EXPECT_EQ(app.ui_state.status, "ready");
    }
  }
}

corvanthel_doc::Pattern pattern(const std::string& name) {
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, false};
  const std::vector<std::uint8_t> bytes(2 * 2 * 3, 90);
  return corvanthel_doc::Pattern(
      name, corvanthel_raster::Surface::from_interleaved(format, {0, 0, 2, 2}, bytes), 2, 2);
}

// Without a store to wait for, the session's groups answer the stock libraries: each kind asks
// its own list, and an attached pattern library becomes a group of the session.
TEST(PresetPoll, StockLibrariesSeeTheSessionsGroups) {
  CorvanthelApp app{corvanthel_engine::Session{}, Services{}};
  ASSERT_TRUE(app.engine.execute("brush.presets.save", json::Object{{"name", "Soft"}}));
  poll_preset_store(app);
  ASSERT_TRUE(app.presets);
  const corvanthel_engine::presets::PresetState& state = *app.engine.preset_state;
  ASSERT_FALSE(state.gradients.empty());
  ASSERT_FALSE(state.shapes.empty());
  const std::string gradients = state.gradients.front().name;
  const std::string shapes = state.shapes.front().name;

  struct Case {
    stock::Kind kind;
    std::string name;
    bool has;
  };
  const Case cases[] = {
      {stock::Kind::Brushes, "Soft", false},      {stock::Kind::Brushes, gradients, false},
      {stock::Kind::Gradients, gradients, true},
      {stock::Kind::Gradients, shapes, false},    {stock::Kind::Shapes, shapes, true},
      {stock::Kind::Shapes, "Mine", false},       {stock::Kind::Patterns, "Geometric", true},
      {stock::Kind::Patterns, "Stock Set", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app.presets->has_group(c.kind, c.name), c.has)
        << static_cast<int>(c.kind) << " " << c.name;

  app.presets->attach_group("Stock Set", {pattern("Dots"), pattern("Lines")});
  EXPECT_TRUE(app.presets->has_group(stock::Kind::Patterns, "Stock Set"));
  auto listed = app.engine.execute("pattern.presets.list", json::Object{});
  ASSERT_TRUE(listed);
  const std::string text = json::write_compact(*listed);
  EXPECT_NE(text.find("Stock Set"), std::string::npos) << text;
  EXPECT_NE(text.find("Dots"), std::string::npos) << text;
}

}  // namespace preset_poll_test
}  // namespace
}  // namespace preset_poll_test
