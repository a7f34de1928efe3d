#include "corvanthel_psd/file.hpp"
#include "peers.hpp"
#include "test_util.hpp"

#include <filesystem>

using namespace corvanthel_psd;
using namespace psd_test;

// Every PSD or PSB file of the public corpora either reads and writes back unchanged or is refused
// with an error.
TEST(Corpora, PsdFilesReadBackOrAreRefused) {
#ifndef CORVANTHEL_CORPORA_DIR
  GTEST_SKIP() << "the build names no corpora folder";
#else
  const std::filesystem::path root = CORVANTHEL_CORPORA_DIR;
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpora folder at " << root;
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() ||
        (ext != ".psd" && ext != ".psb" && ext != ".PSD" && ext != ".PSB"))
      continue;
    ++seen;
    const Bytes bytes = read_file(entry.path());
    auto f = PsdFile::from_bytes(bytes);
    if (!f) continue;  // refused cleanly
    auto back = f->to_bytes();
    ASSERT_TRUE(back) << entry.path() << ": " << err(back);
    EXPECT_EQ(*back, bytes) << entry.path();
  }
  if (seen == 0) GTEST_SKIP() << "the corpora hold no PSD or PSB file";
#endif
}
