/*
 * Draws the notices dialog's body on a test backend and checks the choice of tab, scrolling,
 * clickable spans and the documents it carries. The fields object holds the selected tab between
 * frames: body_of() reads "__tab" from it and writes the index in use back. The tests draw a
 * frame, find positions in its texts, and send clicks or scrolling through the same draw function.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "corvanthel_base/json.hpp"
#include "dialogs/notices_ui.hpp"
#include "widget_fixture.hpp"

namespace corvanthel_ui::notices_ui {
namespace notices_view_test {
namespace {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
using widget_fixture::Backend;
using widget_fixture::texts;

const ui::Rect kRegion = ui::Rect::from_min_size({10.0f, 10.0f}, {780.0f, 700.0f});

std::vector<std::string> drawn(const ui::FullOutput& out) {
  std::vector<std::string> all;
  for (const auto& [text, pos] : texts(out)) all.push_back(text);
  return all;
}

bool has(const std::vector<std::string>& all, std::string_view text) {
  return std::ranges::find(all, text) != all.end();
}

// There is no "__tab" at first, which is the case without a tab in the next test.
TEST(NoticesView, Fields) { EXPECT_EQ(fields(), (json::Object{{"notices", true}})); }

TEST(NoticesView, TheTabFieldSelectsTheDocument) {
  const std::pair<Doc, Doc> documents{parse("first document"), parse("second document")};
  struct Case {
    std::optional<json::Value> tab;
    bool second;
  };
  // Only an integer selects a tab: 1.0 and "1" fall back to the first document. Integers out of
  // range are clamped, so -1 gives tab 0 and 7 gives tab 1.
  const Case cases[] = {
      {std::nullopt, false},
      {json::Value(0), false},
      {json::Value(-1), false},
      {json::Value(1.0), false},
      {json::Value("1"), false},
      {json::Value(1), true},
      {json::Value(std::uint64_t{7}), true},
  };
  for (const Case& c : cases) {
    // A new backend for each case, so no widget state carries over from the one before.
    Backend b;
    json::Object f = fields();
    if (c.tab) f["__tab"] = *c.tab;
    b.frame(widget_fixture::in_region(kRegion, [&](ui::Ui& u) { (void)body_of(u, f, documents); }));
    const auto all = drawn(b.last_output());
    EXPECT_EQ(has(all, "second document"), c.second);
    EXPECT_EQ(has(all, "first document"), !c.second);
    ASSERT_TRUE(f.find("__tab"));
    // The field is normalised as well as read: after the case with 7 it holds 1, and after the
    // case without a tab it holds 0.
    EXPECT_EQ(*f.find("__tab"), json::Value(c.second ? 1 : 0));
  }
}

TEST(NoticesView, ClickingTheSecondTabSwitchesDocuments) {
  const std::pair<Doc, Doc> documents{parse("first document"), parse("second document")};
  Backend b;
  json::Object f = fields();
  const auto draw =
      widget_fixture::in_region(kRegion, [&](ui::Ui& u) { (void)body_of(u, f, documents); });
  b.frame(draw);
  // A negative start marks the tab as not found, so the assertion below stops the test before it
  // clicks at a wrong place.
  ui::Vec2 tab{-1.0f, -1.0f};
  for (const auto& [text, pos] : texts(b.last_output()))
    if (text == "Open-source libraries") tab = pos + ui::Vec2{4.0f, 4.0f};
  ASSERT_GE(tab.x, 0.0f);
  b.click(tab, draw);
  // One more frame, so that the output read below is drawn entirely after the switch.
  b.frame(draw);
  EXPECT_EQ(*f.find("__tab"), json::Value(1));
  EXPECT_TRUE(has(drawn(b.last_output()), "second document"));
}

// Only the lines in view are laid out: 10,000 lines, a view at most 520 points high.
TEST(NoticesView, DrawsOnlyTheVisibleLines) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::pair<Doc, Doc> documents{parse(text), parse("")};
  Backend b;
  json::Object f = fields();
  const auto draw =
      widget_fixture::in_region(kRegion, [&](ui::Ui& u) { (void)body_of(u, f, documents); });
  b.frame(draw);
  // Reads the line numbers back from the drawn texts, in drawing order, so front() is the topmost
  // line.
  auto lines = [&] {
    std::vector<int> n;
    for (const std::string& s : drawn(b.last_output()))
      if (s.starts_with("line ")) n.push_back(std::stoi(s.substr(5)));
    return n;
  };
  auto shown = lines();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  // In whole numbers 520 / 18 is 28, and the 4 allow for lines cut at the edges: at most 32 of the
  // 10,000 may be drawn.
  EXPECT_LE(shown.size(), 520u / 18u + 4u);
  // Scrolled down by 100 lines of 18 points, the view starts near line 100.
  b.move_to({300.0f, 300.0f});
  b.scroll({0.0f, -1800.0f});
  b.frame(draw);
  b.frame(draw);
  shown = lines();
  ASSERT_FALSE(shown.empty());
  // 1800 / 18 = 100 lines were scrolled past. Up to three lines earlier are accepted, as a few may
  // be laid out above the view's edge.
  EXPECT_GE(shown.front(), 97);
  EXPECT_LE(shown.front(), 100);
  EXPECT_LE(shown.size(), 520u / 18u + 4u);
}

TEST(NoticesView, Spans) {
  Backend b;
  const Tokens t = Tokens::get(b.ctx());
  // Gives six spans: "see ", "the site", " and ", "code", " or " and "x". The indices into runs
  // below rely on this order.
  const Spans list = inline_("see [the site](https://example.org) and `code` or [x](ftp://a)");
  std::optional<std::string> clicked;
  ui::Rect link_rect;
  const auto draw = widget_fixture::in_region(kRegion, [&](ui::Ui& u) {
    // spans() returns an address only in a frame with a click on a link. The result is kept in
    // clicked, because later frames of the same click return nothing.
    auto got = spans(u, u.painter(), ui::Id::from("salt"), list, {20.0f, 40.0f}, 12.5f, t.text);
    if (got) clicked = got;
  });
  b.frame(draw);
  // Texts follow each other; the code span is set off by its background and 6 points.
  std::vector<std::pair<std::string, ui::Vec2>> runs = texts(b.last_output());
  ASSERT_EQ(runs.size(), list.size());
  EXPECT_EQ(runs[0].second.x, 20.0f);
  std::optional<ui::Rect> code_bg;
  for (const auto& c : b.last_output().shapes)
    if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v); r && r->fill == t.field_bg)
      code_bg = r->rect;
  ASSERT_TRUE(code_bg);
  // The background reaches 3 points beyond the code text on either side. Its right edge less 3 is
  // the text's end, and the next run starts 6 points after that.
  EXPECT_EQ(code_bg->min.x, runs[3].second.x - 3.0f);
  EXPECT_EQ(runs[4].second.x, code_bg->max.x - 3.0f + 6.0f);
  // The link's text is the second run; a click on it gives its address. The ftp link is text.
  link_rect = ui::Rect::from_min_size(runs[1].second, {10.0f, 8.0f});
  b.click(link_rect.center(), draw);
  EXPECT_EQ(clicked, "https://example.org");
  // Without the reset the first link's address would still be there and hide what the second click
  // gave.
  clicked.reset();
  b.click(runs[5].second + ui::Vec2{2.0f, 4.0f}, draw);
  EXPECT_FALSE(clicked);
}

TEST(NoticesView, TheCarriedDocumentsNameTheirWorksAndLibraries) {
  const auto& [works, libraries] = docs();
  // Collects the first span of the first cell of each body row. Header rows are skipped, and an
  // empty cell counts as an empty name, so that cells[0][0] is never read from it.
  const auto first_cells = [](const Doc& d) {
    std::vector<std::string> names;
    for (const Line& l : d.lines)
      if (const auto* row = std::get_if<line::Row>(&l); row && !row->header && !row->cells.empty())
        names.push_back(row->cells[0].empty() ? "" : row->cells[0][0].text);
    return names;
  };
  for (const char* name : {"Inter", "JetBrains Mono", "Noto Sans CJK", "Lucide"})
    EXPECT_TRUE(has(first_cells(works), name)) << name;
  for (const char* name : {"FreeType", "HarfBuzz", "SDL2", "libpng", "zlib"})
    EXPECT_TRUE(has(first_cells(libraries), name)) << name;
  // The names alone could come from a short table; the line count also requires the long text that
  // goes with it.
  EXPECT_GT(libraries.lines.size(), 1000u);
}

}  // namespace
}  // namespace notices_view_test
}  // namespace corvanthel_ui::notices_ui
