/*
 * Checks which file names count as modules, how folder and single-file loads report problems, and
 * how plug-ins are installed, replaced and removed by id. Each folder test writes its files into a
 * directory of its own and loads them from there. load_folder also installs what it loads, while
 * the replacement test passes the result of load_file to install. The registry is shared by the
 * whole process, so the fixture takes "basic" out again after each test.
 */
#include "corvanthel_plugins/registry.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace plugins = corvanthel_plugins;
namespace registry = corvanthel_plugins::registry;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> registry_module_bytes(const std::string& stem) {
  std::ifstream in(fs::path(CORVANTHEL_PLUGIN_MODULES) / (stem + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the temporary directory, removed at the end of the test.
class RegistryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side apart; the removal
    // that follows clears what an interrupted run may have left under the same name.
    dir_ = fs::temp_directory_path() /
           fmt::format("corvanthel-registry-{}-{}", getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Runs even for tests that installed nothing, where remove just returns false.
    registry::remove("basic");
  }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream closes when the function returns, so the bytes are written out before a test
    // loads the file.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir_;
};

TEST(RegistryNames, ModuleExtension) {
  for (const char* yes : {"x.wasm", "X.WASM", "a.b.Wasm"}) EXPECT_TRUE(registry::has_module_extension(yes)) << yes;
  // The extension must come last and needs a name in front of it, so ".wasm" alone is refused.
  for (const char* no : {".wasm", "x.wasm.bak", "wasm", "x.was", "x.wasmx"})
    EXPECT_FALSE(registry::has_module_extension(no)) << no;
}

TEST_F(RegistryFolder, LoadsModuleFilesInByteOrderAndReportsFailures) {
  EXPECT_TRUE(registry::load_folder(dir_)->loaded.empty());
  const std::vector<std::uint8_t> junk = {'n', 'o', 'p', 'e'};
  write("b.wasm", junk);
  // Written after b.wasm but expected before it, since an uppercase letter has the lower byte
  // value.
  write("A.wasm", junk);
  write("c.txt", junk);
  write("good.wasm", registry_module_bytes("plugin_good"));
  // A directory whose name passes the extension check is reported as a failure, while c.txt shows
  // up in neither list.
  fs::create_directory(dir_ / "x.wasm");
  auto report = registry::load_folder(dir_);
  ASSERT_TRUE(report.has_value());
  // Loaded plug-ins are listed by manifest id, not by file name.
  EXPECT_EQ(report->loaded, std::vector<std::string>{"basic"});
  const std::string header = "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)";
  const std::vector<std::pair<std::string, std::string>> failed = {
      {(dir_ / "A.wasm").string(), header},
      {(dir_ / "b.wasm").string(), header},
      {(dir_ / "x.wasm").string(), (dir_ / "x.wasm").string() + " is not a file"},
  };
  EXPECT_EQ(report->failed, failed);
  auto installed = registry::get("basic");
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->source, (dir_ / "good.wasm").string());
  EXPECT_EQ(registry::get("Basic"), nullptr);

  // A folder that can't be read fails the whole call instead of adding an entry to the report.
  auto missing = registry::load_folder(dir_ / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(plugins::to_string(missing.error()).starts_with((dir_ / "absent").string() + ": "));
}

TEST_F(RegistryFolder, AtMostAThousandFilesAreTaken) {
  // Each one-byte file fails to load, so the failures count the files taken. Zero-padded names
  // make byte order match numeric order; ending at f0999 shows that the cut keeps the first names
  // in that order, and the other 200 go unreported.
  for (int i = 0; i < 1200; ++i) write(fmt::format("f{:04}.wasm", i), {'x'});
  auto report = registry::load_folder(dir_);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->failed.size(), 1000u);
  EXPECT_EQ(report->failed.back().first, (dir_ / "f0999.wasm").string());
}

TEST_F(RegistryFolder, FileLimitsAndMissingFiles) {
  write("big.wasm", std::vector<std::uint8_t>(2000, 0));
  plugins::Limits small;
  // One byte under the file's size. The zeros have no valid header either, so the message shows
  // that the limit is applied first.
  small.max_module_bytes = 1999;
  EXPECT_EQ(plugins::to_string(registry::load_file(dir_ / "big.wasm", small).error()),
            fmt::format("not a valid plug-in module: {} is 2000 bytes (limit 1999)", (dir_ / "big.wasm").string()));
  EXPECT_EQ(plugins::to_string(registry::load_file(dir_ / "none.wasm", {}).error()),
            (dir_ / "none.wasm").string() + ": No such file or directory");
}

TEST_F(RegistryFolder, ReplacingKeepsEarlierReferencesWorking) {
  write("p.wasm", registry_module_bytes("plugin_good"));
  auto first = registry::load_file(dir_ / "p.wasm", {});
  ASSERT_TRUE(first.has_value());
  registry::install(*first);
  auto old = registry::get("basic");
  ASSERT_EQ(old, *first);
  // A run of the old plug-in on another thread while a new one is installed under its id.
  std::thread run([&] {
    plugins::CallBudget budget(60'000);
    auto live = old->instantiate(budget);
    // A failed ASSERT here returns from the lambda only; the test still counts as failed.
    ASSERT_TRUE(live.has_value());
    auto burn = live->func_filter("burn");
    ASSERT_TRUE(burn.has_value());
    EXPECT_TRUE(old->call(*live, *burn, {200'000, 0, 0, 0, 0, 0, 0, 0}, 10'000'000, budget).has_value());
  });
  auto second = registry::load_file(dir_ / "p.wasm", {});
  ASSERT_TRUE(second.has_value());
  registry::install(*second);
  // The lambda captures `old` by reference, so the thread has to finish before the test's locals
  // go away.
  run.join();
  EXPECT_EQ(registry::get("basic"), *second);
  // Installing under an id already in use must replace the entry, not add a second one.
  std::size_t basics = 0;
  for (const auto& p : registry::list()) basics += p->manifest().id == "basic";
  EXPECT_EQ(basics, 1u);
  EXPECT_TRUE(registry::remove("basic"));
  EXPECT_FALSE(registry::remove("basic"));
  EXPECT_EQ(registry::get("basic"), nullptr);
}

}  // namespace
