/*
 * Looks up font families in either letter case, with unknown ones returned unchanged, and repeats
 * the lookups for equal answers.
 */
#include "widgets/font_names.hpp"

#include <gtest/gtest.h>

namespace corvanthel_ui::font_names {
namespace font_names_test {
namespace {

TEST(FontNames, TableThenFamily) {
  // Spaces count: "Sim Sun" doesn't match "simsun" and comes back as given.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"simsun", "宋体"},
      {"SimSun", "宋体"},
      {"PINGFANG hk", "苹方-港"},
      {"Microsoft JhengHei", "微软正黑"},
      {"Hiragino Sans GB", "冬青黑体简体中文"},
      {"Inter", "Inter"},
      {"Sim Sun", "Sim Sun"},
  };
  for (int pass = 0; pass < 2; ++pass)  // the second pass reads the cache
    for (const auto& [family, shown] : cases) EXPECT_EQ(display_name(family), shown) << family;
}

}  // namespace
}  // namespace font_names_test
}  // namespace corvanthel_ui::font_names
