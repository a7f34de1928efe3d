// Remembered peer runs (peers.hpp, run_in): a shell command stands in for the peer, counting its
// starts in a file outside the scratch folders.
#include "peers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets CORVANTHEL_PEER_CACHE to `folder` (none when empty) for the life of the object.
class PeerCacheSetting {
 public:
  explicit PeerCacheSetting(const std::string& folder) {
    if (const char* was = std::getenv("CORVANTHEL_PEER_CACHE")) saved_ = was;
    if (folder.empty())
      ::unsetenv("CORVANTHEL_PEER_CACHE");
    else
      ::setenv("CORVANTHEL_PEER_CACHE", folder.c_str(), 1);
  }
  ~PeerCacheSetting() {
    if (saved_)
      ::setenv("CORVANTHEL_PEER_CACHE", saved_->c_str(), 1);
    else
      ::unsetenv("CORVANTHEL_PEER_CACHE");
  }
  PeerCacheSetting(const PeerCacheSetting&) = delete;
  PeerCacheSetting& operator=(const PeerCacheSetting&) = delete;

 private:
  std::optional<std::string> saved_;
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

}  // namespace
