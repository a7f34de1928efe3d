// The stock preset libraries: which libraries import, which are skipped because the store has
// their group, pattern libraries decoded by workers and attached when they arrive, and the
// on-demand second pattern library. The pattern files are written by the PAT writer.
#include "corvanthel_ui/stock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/lib.hpp"

namespace stock_test {
namespace {

using namespace corvanthel_ui;
using stock::Kind;
using stock::Library;
namespace json = corvanthel_base::json;

// A preset store that knows some groups and records the pattern groups attached to it.
struct FakeStore : stock::PresetStore {
  std::set<std::pair<Kind, std::string>> groups;
  std::map<std::string, std::vector<std::string>> attached;  // group → pattern names
  bool has_group(Kind kind, std::string_view name) const override {
    return groups.contains({kind, std::string(name)});
  }
  void attach_group(const std::string& name,
                    std::vector<corvanthel_doc::Pattern> patterns) override {
    std::vector<std::string>& names = attached[name];
    names.clear();
    for (const auto& p : patterns) names.push_back(p.name);
  }
};

corvanthel_doc::Pattern pattern(const std::string& name) {
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, false};
  std::vector<std::uint8_t> bytes(2 * 2 * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 20);
  return corvanthel_doc::Pattern(
      name, corvanthel_raster::Surface::from_interleaved(format, {0, 0, 2, 2}, bytes), 2, 2);
}

struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("stock_test_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { std::filesystem::create_directories(dir); }
  ~Folder() { std::filesystem::remove_all(dir); }
  std::string pat(const std::string& file, const std::vector<std::string>& names) {
    std::vector<corvanthel_doc::Pattern> patterns;
    for (const auto& n : names) patterns.push_back(pattern(n));
    const auto bytes = corvanthel_io::pattern_map::write_pat(patterns);
    EXPECT_TRUE(bytes);
    return write(file, *bytes);
  }
  std::string write(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir / file;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
};

// An application whose command door reports each command id it is asked to run.
struct StockShell {
  CorvanthelApp app{corvanthel_engine::Session{}, Services{}};
  std::vector<std::pair<std::string, json::Value>> commands;
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  StockShell() {
    app.services.ui_command_gate = [this](std::string_view id, const json::Value& params) {
      commands.emplace_back(std::string(id), params);
      return std::optional<std::string>();
    };
  }
  void tick() {
    app.synthetic_input = true;
    stock::tick(app);
    app.synthetic_input = false;
  }
  // Ticks until no pattern worker is outstanding.
  void settle() {
    for (int i = 0; i < 2000 && !corvanthel_ui::stock::state(app).incoming.empty(); ++i) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(corvanthel_ui::stock::state(app).incoming.empty());
  }
};

TEST(StockLibraries, StateSplitsDeferredPatterns) {
  const std::vector<Library> all = {{"uiGradients", "/r/g.grd", Kind::Gradients},
                                    {"Subtle Patterns (more)", "/r/x.pat", Kind::MorePatterns},
                                    {"Markers", "/r/m.abr", Kind::Brushes},
                                    {"Subtle Patterns", "/r/p.pat", Kind::Patterns}};
  const stock::State state(all);
  EXPECT_EQ(state.pending, (std::vector<Library>{all[0], all[2], all[3]}));
  EXPECT_EQ(state.deferred, (std::vector<Library>{all[1]}));
  EXPECT_TRUE(state.incoming.empty());
  EXPECT_EQ(stock::import_command(Kind::Brushes), "brush.presets.importAbr");
  EXPECT_EQ(stock::import_command(Kind::Gradients), "gradient.presets.importGrd");
  EXPECT_EQ(stock::import_command(Kind::Shapes), "shape.presets.importCsh");
  // Without libraries nothing happens, with or without a store.
  StockShell s;
  s.tick();
  s.app.presets = s.store;
  s.tick();
  EXPECT_TRUE(s.commands.empty());
  EXPECT_TRUE(s.store->attached.empty());
}

TEST(StockLibraries, ImportsOncePerStoreAndAttachesPatterns) {
  Folder folder;
  const std::string pat = folder.pat("patterns.pat", {"Linen", "Paper"});
  StockShell s;
  corvanthel_ui::stock::state(s.app) =
      stock::State({{"uiGradients", "/r/g.grd", Kind::Gradients},
                    {"Font Awesome", "/r/s.csh", Kind::Shapes},
                    {"Markers", "/r/m.abr", Kind::Brushes},
                    {"Pencil Scribbles", "/r/p.abr", Kind::Brushes},
                    {"Subtle Patterns", pat, Kind::Patterns}});
  // While the store is still opening nothing starts.
  s.tick();
  EXPECT_TRUE(s.commands.empty());
  EXPECT_EQ(corvanthel_ui::stock::state(s.app).pending.size(), 5u);
  // A second launch: the store already has the gradients and one brush library.
  s.store->groups = {{Kind::Gradients, "uiGradients"}, {Kind::Brushes, "Markers"},
                     {Kind::Shapes, "Markers"}};
  s.app.presets = s.store;
  s.tick();
  EXPECT_TRUE(corvanthel_ui::stock::state(s.app).pending.empty());
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[0].first, "shape.presets.importCsh");
  EXPECT_EQ(s.commands[0].second,
            (json::Value(json::Object{{"path", "/r/s.csh"}, {"group", "Font Awesome"}})));
  EXPECT_EQ(s.commands[1].first, "brush.presets.importAbr");
  // The commands fail in this engine: nothing is shown, and nothing is retried.
  EXPECT_TRUE(s.app.ui_state.notices.empty());
  EXPECT_FALSE(s.app.ui_state.status_error);
  s.settle();
  EXPECT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.store->attached,
            (std::map<std::string, std::vector<std::string>>{
                {"Subtle Patterns", {"Linen", "Paper"}}}));
}

TEST(StockLibraries, PatternsOnDemandAndBrokenFiles) {
  Folder folder;
  const std::string more = folder.pat("extra.pat", {"Grain"});
  const std::string broken = folder.write("patterns.pat", {'8', 'B', 'P', 'T', 0, 9});
  StockShell s;
  s.app.presets = s.store;
  corvanthel_ui::stock::state(s.app) =
      stock::State({{"Subtle Patterns", broken, Kind::Patterns},
                    {"Subtle Patterns (more)", more, Kind::MorePatterns},
                    {"Missing", (folder.dir / "gone.pat").string(), Kind::Patterns}});
  s.tick();
  s.settle();
  // A file that fails to decode or to read leaves no group and shows nothing.
  EXPECT_TRUE(s.store->attached.empty());
  EXPECT_TRUE(s.app.ui_state.notices.empty());
  // The Patterns panel shown twice starts the deferred library once.
  stock::patterns_wanted(s.app);
  stock::patterns_wanted(s.app);
  EXPECT_EQ(corvanthel_ui::stock::state(s.app).incoming.size(), 1u);
  EXPECT_TRUE(corvanthel_ui::stock::state(s.app).deferred.empty());
  s.settle();
  EXPECT_EQ(s.store->attached,
            (std::map<std::string, std::vector<std::string>>{{"Subtle Patterns (more)", {"Grain"}}}));
  // The reader's own errors name the path.
  const auto gone = stock::read_pattern_file((folder.dir / "gone.pat").string());
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message.starts_with((folder.dir / "gone.pat").string() + ": "))
      << gone.error();
  EXPECT_EQ(gone.error().code, UiErrorCode::File);
}

}  // namespace
}  // namespace stock_test
