#include "corvanthel/creator.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace corvanthel::creator {
namespace {

namespace fs = std::filesystem;

TEST(StockLibraries, OnlyFilesThatExistInTableOrder) {
  const fs::path res = fs::temp_directory_path() / ("corvanthel-res-" + std::to_string(getpid()));
  fs::remove_all(res);
  fs::create_directories(res / "brushes");
  fs::create_directories(res / "patterns/extra_patterns.pat");  // a folder, not a library
  EXPECT_TRUE(stock_libraries(res).empty());
  EXPECT_TRUE(stock_libraries(std::nullopt).empty());
  std::ofstream(res / "brushes/Markers.abr") << "x";
  EXPECT_EQ(stock_libraries(res),
            (std::vector<Library>{
                {"Markers", (res / "brushes/Markers.abr").string(), LibraryKind::Brushes}}));
  fs::create_directories(res / "gradients");
  std::ofstream(res / "gradients/uigradients.grd") << "x";
  std::ofstream(res / "patterns/patterns.pat") << "x";
  const auto found = stock_libraries(res);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "uiGradients");
  EXPECT_EQ(found[1].name, "Markers");
  EXPECT_EQ(found[2].kind, LibraryKind::Patterns);
  fs::remove_all(res);
}

TEST(GpuTexts, FallbackAndNotice) {
  const std::optional<std::string> none;
  EXPECT_EQ(gpu_fallback(std::string("reason"), std::string("notice")), "reason. notice");
  EXPECT_EQ(gpu_fallback(none, std::string("notice")), "notice");
  EXPECT_EQ(gpu_fallback(std::string("reason"), none), "reason");
  EXPECT_EQ(gpu_fallback(none, none), none);
  // A relaunch shows its failure text, also an empty one.
  EXPECT_EQ(cpu_fallback_notice(std::string(""), false, none, true), "");
  EXPECT_EQ(cpu_fallback_notice(none, true, std::string("why"), false), "why");
  EXPECT_EQ(cpu_fallback_notice(none, true, std::string("why"), true), none);
  EXPECT_EQ(cpu_fallback_notice(none, false, std::string("why"), false), none);
}

}  // namespace
}  // namespace corvanthel::creator
