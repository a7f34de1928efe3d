/*
 * Checks how parse() turns marked-up text into typed lines with their heights and table widths,
 * and how inline_() splits one line into styled spans. Both are called directly, without drawing a
 * frame.
 */
#include "dialogs/notices_ui.hpp"

#include <gtest/gtest.h>

namespace corvanthel_ui::notices_ui {
namespace notices_ui_test {
namespace {

std::vector<std::size_t> kinds(const Doc& d) {
  std::vector<std::size_t> k;
  for (const Line& l : d.lines) k.push_back(l.index());
  return k;
}
// Names for the variant indices that kinds() returns. Their order must follow the alternatives of
// Line, since only the numbers are compared.
enum : std::size_t { H, P, B, R, C, RULE, BLANK };

TEST(Notices, Lines) {
  const Doc d = parse(
      "\n# Title\n##### five\n#word\n\n\n- item\n* star\n---\n<!-- note -->\n```\n\tx  \n\n```\n"
      "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n| c |\n");
  // The leading blank, the comment, the fences and the table's dashes leave no line, and two
  // blanks merge into one. Inside the fence a blank line stays, as empty code.
  EXPECT_EQ(kinds(d), (std::vector<std::size_t>{H, P, P, BLANK, B, B, RULE, C, C, R, R, BLANK, R}));
  EXPECT_EQ(std::get<line::Heading>(d.lines[0]).level, 1);
  EXPECT_EQ(std::get<line::Para>(d.lines[1]).spans.at(0).text, "##### five");
  EXPECT_EQ(std::get<line::Code>(d.lines[7]).text, "    x");
  EXPECT_EQ(std::get<line::Code>(d.lines[8]).text, "");
  const auto& header = std::get<line::Row>(d.lines[9]);
  const auto& body = std::get<line::Row>(d.lines[10]);
  const auto& second = std::get<line::Row>(d.lines[12]);
  EXPECT_TRUE(header.header);
  EXPECT_FALSE(body.header);
  EXPECT_EQ(body.table, 0u);
  EXPECT_TRUE(second.header);
  EXPECT_EQ(second.table, 1u);
  ASSERT_EQ(d.widths.size(), 2u);
  // A cell of one character: a fixed 20 points plus 6.6. The dashes row does not widen the column.
  EXPECT_FLOAT_EQ(d.widths[0][0], 26.6f);
  float total = 0.0f;
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    EXPECT_EQ(d.tops[i], total);
    total += height_of(d.lines[i]);
  }
  EXPECT_EQ(d.height, total);
}

TEST(Notices, CellWidthIsCapped) {
  const Doc d = parse("| " + std::string(60, 'x') + " | `abc` |\n");
  // Sixty characters at 6.6 would need 20 + 396 = 416 points, so the cap of 380 applies. The
  // backticks add no width.
  EXPECT_EQ(d.widths.at(0), (std::vector<float>{380.0f, 20.0f + 3 * 7.2f}));
}

TEST(Notices, Inline) {
  using S = Span;
  // A span holds text, address, code flag and bold flag. A link to a plain file name keeps its
  // label but loses the address, and markers without a partner stay as text.
  const std::pair<std::string_view, Spans> cases[] = {
      {"see [site](https://example.org) now",
       {S{"see ", {}, false, false}, S{"site", "https://example.org", false, false},
        S{" now", {}, false, false}}},
      {"[local](file.txt)", {S{"local", {}, false, false}}},
      {"[`code`](http://x.y)", {S{"code", "http://x.y", true, false}}},
      {"a **bold** `mono`",
       {S{"a ", {}, false, false}, S{"bold", {}, false, true}, S{" ", {}, false, false},
        S{"mono", {}, true, false}}},
      {"****", {S{"", {}, false, true}}},
      {"**open and ` lone", {S{"**open and ` lone", {}, false, false}}},
      {"[no close", {S{"[no close", {}, false, false}}},
  };
  for (const auto& [text, spans] : cases) EXPECT_EQ(inline_(text), spans) << text;
}

}  // namespace
}  // namespace notices_ui_test
}  // namespace corvanthel_ui::notices_ui
