// Every seed of the path fuzz target through its own harness (linked into these tests): fill,
// dashed stroke, anchor edits and tracing of each seed's path, each result checked in range by
// the harness itself, which aborts otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace corvanthel_vector {
namespace {

TEST(PathFuzzSeeds, RunThroughTheHarness) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANTHEL_PATH_SEEDS)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 19u);
}

}  // namespace
}  // namespace corvanthel_vector
