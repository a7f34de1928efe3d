// Replacing many ranges of a text layer at once gives what replacing them one by one from the
// last gives: the same text, character runs and paragraph runs.
#include <gtest/gtest.h>

#include "type/type_cmds.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace type_runs_test {
namespace {

using namespace testing;

text::TextLayer three_runs() {
  text::TextLayer t;
  t.text = "aaBBccé\nDDee";
  text::CharStyle a, b, c;
  a.size_pt = 10;
  b.size_pt = 20;
  c.size_pt = 30;
  t.runs = {{2, a}, {2, b}, {5, c}, {5, a}};
  text::ParagraphStyle p, q;
  q.first_line_indent_pt = 5;
  t.paragraphs = {{9, p}, {5, q}};
  t.sync_summary();
  return t;
}

TEST(ReplaceRanges, SameAsOneByOneFromTheLast) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  const Ranges cases[] = {
      {{0, 2}},  {{2, 4}, {4, 6}}, {{0, 1}, {3, 5}, {13, 14}}, {{1, 9}}, {{6, 8}, {9, 10}},
      {{0, 14}}, {{8, 9}},         {{2, 2}, {5, 6}},
  };
  for (const std::string_view replacement : {"", "X", "two\r\nlines", "éé"}) {
    for (const Ranges& ranges : cases) {
      text::TextLayer batch = three_runs(), single = three_runs();
      type_cmds::replace_ranges(batch, ranges, replacement);
      for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        type_cmds::replace_text(single, it->first, it->second, replacement);
      EXPECT_EQ(batch.text, single.text) << replacement;
      EXPECT_EQ(batch.char_runs(), single.char_runs()) << batch.text;
      EXPECT_EQ(batch.paragraph_runs(), single.paragraph_runs()) << batch.text;
      EXPECT_EQ(batch, single) << batch.text;
    }
  }
}

}  // namespace
}  // namespace type_runs_test
}  // namespace corvanthel_engine
