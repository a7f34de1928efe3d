/*
 * Checks which data folder and which resources folder are picked for a given environment and
 * folder layout, and that replacing a file leaves the new content and nothing else behind. Each
 * test builds its own tree under the temporary folder, where bin plays the program's folder, and
 * passes in a made-up set of variables instead of the process's own. Many checks rely on what
 * earlier lines of the same test put on disk, so their order matters.
 */
#include "corvanthel/app_dirs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

namespace corvanthel::app_dirs {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path root;
  Scratch() {
    static int counter = 0;
    // Process id and counter together keep the trees apart: process 700 gets
    // corvanthel-dirs-700-0, then corvanthel-dirs-700-1.
    root = fs::temp_directory_path() /
           ("corvanthel-dirs-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a killed run may have left a tree of this name, and its
    // files would upset the checks below.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
  }
  ~Scratch() {
    std::error_code ec;
    // With an error code a failed removal doesn't throw; an exception leaving a destructor would
    // end the whole test program.
    fs::remove_all(root, ec);
  }
  // The parent folder has to exist already, since a stream that can't open its file reports
  // nothing here.
  void touch(const fs::path& p) const { std::ofstream(root / p) << ""; }
  Inputs inputs(std::map<std::string, std::string> env) const {
    Inputs in;
    // The map is captured by value because the function outlives this call. A name not in the map
    // gives nullopt, but one mapped to an empty text gives that text, and the tests need both.
    in.env = [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    in.exe_dir = root / "bin";
    in.pid = 4242;
    return in;
  }
};

TEST(DataDir, OverridePlatformAndPortable) {
  Scratch s;
  const fs::path platform = s.root / "home/.local/share/corvanthel";
  const std::string home = (s.root / "home").string();
  // The override is taken as it is, also when it does not exist; an empty one is ignored.
  auto over = resolve(s.inputs({{"CORVANTHEL_CONFIG_DIR", "/no/such/folder"}, {"HOME", home}}));
  EXPECT_EQ(over.path, fs::path("/no/such/folder"));
  EXPECT_EQ(over.mode, Mode::Override);
  auto empty = resolve(s.inputs({{"CORVANTHEL_CONFIG_DIR", ""}, {"HOME", home}}));
  EXPECT_EQ(empty.path, platform);
  EXPECT_EQ(empty.mode, Mode::Platform);
  EXPECT_FALSE(resolve(s.inputs({})).path);

  // A folder named like the marker does not count; the second marker does.
  fs::create_directories(s.root / "bin/portable.txt");
  EXPECT_EQ(resolve(s.inputs({{"HOME", home}})).mode, Mode::Platform);
  s.touch("bin/Ondrel.portable");
  // Nothing in the test creates bin/OndrelData, so this call has to; is_empty below would throw if
  // the folder were missing.
  auto portable = resolve(s.inputs({{"HOME", home}}));
  EXPECT_EQ(portable.path, s.root / "bin/OndrelData");
  EXPECT_EQ(portable.mode, Mode::Portable);
  EXPECT_FALSE(portable.warning);
  EXPECT_TRUE(fs::is_empty(s.root / "bin/OndrelData"));  // the probe is gone
}

// The per-user folder follows the XDG base directories: XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share; the override still comes first.
TEST(DataDir, PlatformFolderFollowsXdgDataHome) {
  Scratch s;
  const std::string home = (s.root / "home").string(), data = (s.root / "data").string();
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> path;
    // Stays Platform even in the row that expects no path, so the mode alone doesn't tell whether
    // a folder was found.
    Mode mode;
  };
  const Case cases[] = {
      {{{"HOME", home}, {"XDG_DATA_HOME", data}}, s.root / "data/corvanthel", Mode::Platform},
      {{{"HOME", home}}, s.root / "home/.local/share/corvanthel", Mode::Platform},
      {{{"HOME", home}, {"XDG_DATA_HOME", ""}},
       s.root / "home/.local/share/corvanthel",
       Mode::Platform},
      // A relative XDG_DATA_HOME is invalid and passed over.
      {{{"HOME", home}, {"XDG_DATA_HOME", "rel/data"}},
       s.root / "home/.local/share/corvanthel",
       Mode::Platform},
      {{{"XDG_DATA_HOME", data}}, s.root / "data/corvanthel", Mode::Platform},
      {{{"XDG_DATA_HOME", "rel/data"}}, std::nullopt, Mode::Platform},
      {{{"HOME", home}, {"XDG_DATA_HOME", data}, {"CORVANTHEL_CONFIG_DIR", "/cfg"}},
       fs::path("/cfg"),
       Mode::Override},
  };
  for (const Case& c : cases) {
    const DataDir dir = resolve(s.inputs(c.env));
    EXPECT_EQ(dir.path, c.path) << testing::PrintToString(c.env);
    EXPECT_EQ(dir.mode, c.mode) << testing::PrintToString(c.env);
  }
}

TEST(DataDir, UnusablePortableFolderFallsBackWithAWarning) {
  Scratch s;
  s.touch("bin/portable.txt");
  s.touch("bin/OndrelData");  // a file where the folder should be
  const std::string home = (s.root / "home").string();
  auto dir = resolve(s.inputs({{"HOME", home}}));
  EXPECT_EQ(dir.mode, Mode::Platform);
  EXPECT_EQ(dir.path, s.root / "home/.local/share/corvanthel");
  ASSERT_TRUE(dir.warning);
  // Only the two ends of the warning are compared; the reason between the inner parentheses is
  // left open.
  EXPECT_TRUE(dir.warning->starts_with("portable mode (" + (s.root / "bin/portable.txt").string() +
                                       " found) but " + (s.root / "bin/OndrelData").string() +
                                       " isn't writable ("))
      << *dir.warning;
  EXPECT_TRUE(dir.warning->ends_with("); settings are kept in " + dir.path->string() + " instead"))
      << *dir.warning;
  // Without HOME the platform folder is gone as well, and the warning has to say so instead of
  // naming a path.
  auto nowhere = resolve(s.inputs({}));
  EXPECT_FALSE(nowhere.path);
  ASSERT_TRUE(nowhere.warning);
  EXPECT_TRUE(
      nowhere.warning->ends_with("settings are kept in nowhere (no user folder found) instead"));
}

TEST(ResourcesDir, OverrideThenCandidatesInOrder) {
  Scratch s;
  fs::create_directories(s.root / "res");
  fs::create_symlink(s.root / "res", s.root / "link");
  // The override is returned as given, link and all.
  EXPECT_EQ(resources_dir(s.inputs({{"CORVANTHEL_RESOURCES", (s.root / "link").string()}})),
            s.root / "link");
  // An override that is not a folder is passed over.
  s.touch("file");
  fs::create_directories(s.root / "bin/resources");
  // Unlike the override, a candidate comes back with its links resolved, so the expected path is
  // made canonical too.
  EXPECT_EQ(resources_dir(s.inputs({{"CORVANTHEL_RESOURCES", (s.root / "file").string()}})),
            fs::canonical(s.root / "bin/resources"));
  // bin/resources is still there, so this also shows that Resources/resources beside bin comes
  // before it.
  fs::create_directories(s.root / "Resources/resources");
  EXPECT_EQ(resources_dir(s.inputs({})), fs::canonical(s.root / "Resources/resources"));
}

TEST(ResourcesDir, InstalledBesideTheExecutablesFolder) {
  // `cmake --install` puts the program in <prefix>/bin and its resources in
  // <prefix>/share/corvanthel/resources.
  Scratch s;
  fs::create_directories(s.root / "share/corvanthel/resources");
  EXPECT_EQ(resources_dir(s.inputs({})), fs::canonical(s.root / "share/corvanthel/resources"));
}

TEST(WriteAtomic, ReplacesAndReportsFailures) {
  Scratch s;
  const fs::path target = s.root / "prefs.json";
  const std::string a = "first", b = "second";
  // A true result means failure, as the last check of this test shows, so EXPECT_FALSE here
  // expects the write to succeed.
  EXPECT_FALSE(
      write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size())));
  EXPECT_FALSE(
      write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "second");
  // A temporary file left beside the target by either write would make this 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.root), fs::directory_iterator()),
            2);                                                 // bin, prefs.json
  EXPECT_TRUE(write_atomic(target / "below-a-file.json", {}));  // its folder is a file
}

}  // namespace
}  // namespace corvanthel::app_dirs
