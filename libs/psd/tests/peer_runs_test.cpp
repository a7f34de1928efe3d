// Remembered peer runs (peers.hpp, run_in): a shell command stands in for the peer, counting its
// starts in a file outside the scratch folders.
#include "peers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace {

// Sets the environment variable `name` to `value` (unsets it when empty) for the life of the
// object.
class EnvSetting {
 public:
  EnvSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) saved_ = was;
    if (value.empty())
      ::unsetenv(name_.c_str());
    else
      ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~EnvSetting() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// CORVANTHEL_PEER_CACHE set to `folder` (none when empty).
struct PeerCacheSetting : EnvSetting {
  explicit PeerCacheSetting(const std::string& folder)
      : EnvSetting("CORVANTHEL_PEER_CACHE", folder) {}
};

// The stand-in peer: counts its start, writes a result from its input and a file naming its
// folder, removes a file and prints its folder.
std::string stand_in(const psd_test::TempDir& dir, const std::string& starts) {
  const std::string d = dir.path.string();
  return "echo start >> '" + starts + "'; cat '" + d + "/in.txt' '" + d + "/in.txt' > '" + d +
         "/out.txt'; mkdir -p '" + d + "/home'; echo '" + d + "' > '" + d +
         "/home/where.txt'; rm -f '" + d + "/gone.txt'; echo ran in '" + d + "'";
}

// A scratch folder holding the stand-in's input and the file it removes.
void prepare(const psd_test::TempDir& dir, const std::string& input) {
  psd_test::write_text(dir / "in.txt", input);
  psd_test::write_text(dir / "gone.txt", "old");
}

int starts_in(const std::string& file) {
  const auto bytes = psd_test::read_file(file);
  return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
}

std::string text_of(const std::string& file) {
  const auto bytes = psd_test::read_file(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(PeerRuns, WithoutTheSettingEveryRunStartsThePeer) {
  psd_test::TempDir counts;
  const PeerCacheSetting setting("");
  for (int i = 0; i < 2; ++i) {
    psd_test::TempDir dir;
    prepare(dir, "abc");
    EXPECT_EQ(psd_test::run_in(dir, stand_in(dir, counts / "starts")),
              "ran in " + dir.path.string() + "\n");
    EXPECT_EQ(text_of(dir / "out.txt"), "abcabc");
  }
  EXPECT_EQ(starts_in(counts / "starts"), 2);
}

TEST(PeerRuns, TheSameFilesInAnotherFolderTakeTheRememberedResults) {
  psd_test::TempDir counts, cache;
  const PeerCacheSetting setting(cache.path.string());
  {
    psd_test::TempDir first;
    prepare(first, "abc");
    EXPECT_EQ(psd_test::run_in(first, stand_in(first, counts / "starts")),
              "ran in " + first.path.string() + "\n");
    EXPECT_EQ(starts_in(counts / "starts"), 1);
  }
  psd_test::TempDir second;
  prepare(second, "abc");
  // Given back without a start: the output, the new and changed files with this folder's path
  // in them, and the removed file removed.
  EXPECT_EQ(psd_test::run_in(second, stand_in(second, counts / "starts")),
            "ran in " + second.path.string() + "\n");
  EXPECT_EQ(starts_in(counts / "starts"), 1);
  EXPECT_EQ(text_of(second / "out.txt"), "abcabc");
  EXPECT_EQ(text_of(second / "home/where.txt"), second.path.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(second / "gone.txt"));
  EXPECT_EQ(text_of(second / "in.txt"), "abc");
}

TEST(PeerRuns, OtherFilesOrAnotherCommandStartThePeerAgain) {
  psd_test::TempDir counts, cache;
  const PeerCacheSetting setting(cache.path.string());
  struct Case {
    std::string input;
    std::string extra;       // appended to the command
    std::string extra_file;  // a further file in the folder, when not empty
    int starts;              // after the run
  };
  const Case cases[] = {
      {"abc", "", "", 1},        // the first run
      {"abc", "", "", 1},        // the same again: remembered
      {"abd", "", "", 2},        // one byte of the input differs
      {"abc", "; true", "", 3},  // the command differs
      {"abc", "", "more", 4},    // the folder holds one more file
      {"ab", "", "cmore", 5},    // the same bytes split differently between the files
  };
  for (const Case& c : cases) {
    psd_test::TempDir dir;
    prepare(dir, c.input);
    if (!c.extra_file.empty()) psd_test::write_text(dir / "extra.txt", c.extra_file);
    psd_test::run_in(dir, stand_in(dir, counts / "starts") + c.extra);
    EXPECT_EQ(starts_in(counts / "starts"), c.starts)
        << c.input << " " << c.extra << " " << c.extra_file;
    EXPECT_EQ(text_of(dir / "out.txt"), c.input + c.input);
  }
}

// Krita's runs (krita_command) with a stand-in on the path: it notes whether its home held the
// resources when it started, builds them when not, and fails when asked to. Only a run that ended
// well leaves its resources for the next; every run leaves its home without them, and the
// arguments and the exit status pass through unchanged.
TEST(PeerRuns, KritaRunsStartFromTheResourcesOfTheFirstGoodRun) {
  psd_test::TempDir bin, seeds;
  const std::string log = bin / "starts";
  psd_test::write_text(
      bin / "krita",
      "#!/bin/sh\n"
      "res=\"$XDG_DATA_HOME/krita\"\n"
      "if [ -f \"$res/resourcecache.sqlite\" ]; then state=seeded; else\n"
      "  state=fresh; mkdir -p \"$res\"; echo built > \"$res/resourcecache.sqlite\"\n"
      "fi\n"
      "echo \"$state $*\" >> '" +
          log +
          "'\n"
          "[ \"$3\" = fail ] && exit 3\n"
          "exit 0\n");
  std::filesystem::permissions(bin / "krita", std::filesystem::perms::owner_all);
  const std::string seed = seeds / "krita-resources";
  const EnvSetting path("PATH", bin.path.string() + ":" + std::getenv("PATH"));
  const EnvSetting display("DISPLAY", ":99");  // no virtual display in between
  const EnvSetting seeding("CORVANTHEL_KRITA_SEED", seed);
  struct Case {
    std::string arg;     // the second argument; "fail" makes the stand-in fail
    std::string status;  // the exit status the command ends with
    std::string state;   // whether the home held the resources at the start
    bool seeded_after;   // whether the seed exists after the run
  };
  const Case cases[] = {
      {"fail", "3", "fresh", false},  // a failed run leaves no seed
      {"a b", "0", "fresh", true},    // the first good run leaves its resources
      {"c", "0", "seeded", true},     // and the next starts from them
      {"fail", "3", "seeded", true},  // a later failure keeps the seed
  };
  int runs = 0;
  for (const Case& c : cases) {
    psd_test::TempDir dir;
    const std::string out = psd_test::run(psd_test::krita_command(dir.path / "home") +
                                          " --export '" + c.arg + "' 2> /dev/null; echo $?");
    ++runs;
    EXPECT_EQ(out, c.status + "\n") << c.arg;
    const std::string starts = text_of(log);
    const std::size_t before =
        starts.size() < 2 ? std::string::npos : starts.rfind('\n', starts.size() - 2);
    const std::string last = before == std::string::npos ? starts : starts.substr(before + 1);
    EXPECT_EQ(last, c.state + " --nosplash --export " + c.arg + "\n") << c.arg;
    EXPECT_EQ(std::filesystem::exists(seed + "/resourcecache.sqlite"), c.seeded_after) << c.arg;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "home/data/krita")) << c.arg;
  }
  EXPECT_EQ(starts_in(log), runs);
}

// GIMP's runs (gimp_command) with a stand-in on the path that notes what its settings folder holds
// when it starts, lists its plug-ins there when it finds no list and writes settings of its own:
// the list of the first good run, and nothing else of that home, is copied into the homes that
// follow before the peer starts.
TEST(PeerRuns, GimpRunsStartFromThePluginListOfTheFirstGoodRun) {
  psd_test::TempDir bin, seeds;
  const std::string log = bin / "starts";
  psd_test::write_text(bin / "gimp",
                       "#!/bin/sh\n"
                       "rc=\"$HOME/.config/GIMP/2.10/pluginrc\"\n"
                       "held=$(ls \"${rc%/*}\" 2> /dev/null | tr '\\n' ' ')\n"
                       "[ -f \"$rc\" ] || { mkdir -p \"${rc%/*}\"; echo listed > \"$rc\"; }\n"
                       "echo own > \"$HOME/.config/GIMP/2.10/sessionrc\"\n"
                       "echo \"[$held] $*\" >> '" +
                           log +
                           "'\n"
                           "[ \"$1\" = fail ] && exit 2\n"
                           "exit 0\n");
  std::filesystem::permissions(bin / "gimp", std::filesystem::perms::owner_all);
  const std::string seed = seeds / "gimp-pluginrc";
  const EnvSetting path("PATH", bin.path.string() + ":" + std::getenv("PATH"));
  const EnvSetting seeding("CORVANTHEL_GIMP_SEED", seed);
  struct Case {
    std::string arg;     // "fail" makes the stand-in fail
    std::string status;  // the exit status the command ends with
    std::string held;    // what the settings folder held at the start
  };
  const Case cases[] = {
      {"fail", "2", ""},         // a failed run leaves no seed
      {"-i x", "0", ""},         // the first good run leaves its list
      {"-i", "0", "pluginrc "},  // and the next starts from it alone
      {"fail", "2", "pluginrc "},
  };
  for (const Case& c : cases) {
    psd_test::TempDir dir;
    const std::string out =
        psd_test::run(psd_test::gimp_command(dir.path) + " '" + c.arg + "' < /dev/null; echo $?");
    EXPECT_EQ(out, c.status + "\n") << c.arg;
    const std::string starts = text_of(log);
    const std::size_t before =
        starts.size() < 2 ? std::string::npos : starts.rfind('\n', starts.size() - 2);
    EXPECT_EQ(before == std::string::npos ? starts : starts.substr(before + 1),
              "[" + c.held + "] " + c.arg + "\n");
    EXPECT_EQ(text_of(dir / ".config/GIMP/2.10/pluginrc"), "listed\n") << c.arg;
  }
  EXPECT_EQ(text_of(seed), "listed\n");
  EXPECT_EQ(starts_in(log), 4);
}

}  // namespace
