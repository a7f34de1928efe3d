/*
 * Checks the number fields' text handling in both directions: parse_num() evaluates typed
 * arithmetic or refuses it, and the two formatters turn values into short text.
 */
#include "widgets/numbers.hpp"

#include <gtest/gtest.h>

namespace corvanthel_ui::widgets {
namespace numbers_test {
namespace {

TEST(Numbers, ParseNum) {
  // Products bind before sums and division runs from the left, so "8/2/2" is 2. Spaces may even
  // split a number. Results that are not finite, such as "10/0" or "1e400", are refused.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {" 1 000 ", 1000.0},     {"\u22125", -5.0},      {"2*3+4/2", 8.0},
      {"-3*2+1", -5.0},        {"2*-3", -6.0},         {"1e-3+1", 1.001},
      {"5+-2", 3.0},           {"5--2", 7.0},          {"5-", std::nullopt},
      {"10/0", std::nullopt},  {"1,5", std::nullopt},  {"12px", std::nullopt},
      {"inf", std::nullopt},   {"nan", std::nullopt},  {"+7", 7.0},
      {"", std::nullopt},      {"2**3", std::nullopt}, {"1\u00a0+\t2", 3.0},
      {"1e400", std::nullopt}, {"8/2/2", 2.0},
  };
  for (const auto& [text, value] : cases) {
    const auto got = parse_num(text);
    ASSERT_EQ(got.has_value(), value.has_value()) << text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *value) << text;
    }
  }
}

TEST(Numbers, Formatting) {
  // Halves round away from zero and a trailing zero is dropped: -2.25 gives "-2.3", 3.04 gives
  // "3".
  const std::pair<double, std::string_view> one[] = {
      {3.04, "3"}, {2.45, "2.5"}, {-0.04, "0"}, {12.0, "12"}, {-2.25, "-2.3"}, {0.05, "0.1"},
  };
  for (const auto& [x, text] : one) EXPECT_EQ(fmt_num(x), text) << x;
  // Two decimals here, and the sign of a value rounded to zero stays, unlike above.
  const std::pair<double, std::string_view> two[] = {
      {1.5, "1.5"}, {2.0, "2"}, {0.125, "0.13"}, {10.0, "10"}, {-0.004, "-0"}, {3.14159, "3.14"},
  };
  for (const auto& [x, text] : two) EXPECT_EQ(fmt_num2(x), text) << x;
}

}  // namespace
}  // namespace numbers_test
}  // namespace corvanthel_ui::widgets
