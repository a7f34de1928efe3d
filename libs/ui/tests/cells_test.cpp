/*
 * Checks how a canvas area is split among open documents and what a tab's context menu asks for. A
 * layout name, an area and a document count give a list of cells, or nothing; that list is then
 * dealt out to documents from the active one onwards. The menu is drawn in a small test window and
 * clicked by its text, and the command it returns is compared as an id with compact JSON.
 */
#include "canvas/cells.hpp"

#include <gtest/gtest.h>

#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace cells_test {
namespace {

using namespace corvanthel_ui;
namespace ui = corvanthel_uikit;

// The origin is off zero so a cell that forgets the offset fails, and 600 × 400 splits evenly into
// the halves and thirds compared exactly below.
const ui::Rect kArea = ui::Rect::from_min_size({10, 20}, {600, 400});

TEST(Cells, LayoutsGiveTheirCells) {
  auto r = [](float x0, float y0, float x1, float y1) {
    return ui::Rect::from_min_max({x0, y0}, {x1, y1});
  };
  using V = std::vector<ui::Rect>;
  EXPECT_EQ(view_cmds::cells("fourUp", kArea, 2), (V{r(10, 20, 310, 220), r(310, 20, 610, 220),
                                                     r(10, 220, 310, 420), r(310, 220, 610, 420)}));
  EXPECT_EQ(view_cmds::cells("threeUpStacked", kArea, 5),
            (V{r(10, 20, 310, 420), r(310, 20, 610, 220), r(310, 220, 610, 420)}));
  EXPECT_EQ(view_cmds::cells("twoUpHorizontal", kArea, 7),
            (V{r(10, 20, 610, 220), r(10, 220, 610, 420)}));
  EXPECT_EQ(view_cmds::cells("tileAllVertically", kArea, 3),
            (V{r(10, 20, 210, 420), r(210, 20, 410, 420), r(410, 20, 610, 420)}));
  // "tile": 5 documents in 3 columns and 2 rows; 2 in 2 columns and 1 row.
  auto five = view_cmds::cells("tile", kArea, 5);
  ASSERT_TRUE(five);
  ASSERT_EQ(five->size(), 5u);
  // Cells run row by row: index 4 is row 1, column 1, so it starts at (10 + 200, 20 + 200).
  EXPECT_EQ((*five)[4], r(210, 220, 410, 420));
  EXPECT_EQ(view_cmds::cells("tile", kArea, 2), (V{r(10, 20, 310, 420), r(310, 20, 610, 420)}));
  struct Count {
    const char* layout;
    std::size_t n, cells;
  } counts[] = {{"tileAllHorizontally", 4, 4},
                {"twoUpVertical", 7, 2},
                {"threeUpVertical", 2, 3},
                {"threeUpHorizontal", 9, 3},
                {"sixUp", 2, 6}};
  for (const Count& c : counts) {
    auto got = view_cmds::cells(c.layout, kArea, c.n);
    ASSERT_TRUE(got) << c.layout;
    EXPECT_EQ(got->size(), c.cells) << c.layout;
  }
  // No cells means the caller has no arrangement to apply: "tabs" has none, nor has "fourUp" with
  // fewer than two documents.
  EXPECT_FALSE(view_cmds::cells("tabs", kArea, 5));
  EXPECT_FALSE(view_cmds::cells("fourUp", kArea, 1));
  EXPECT_FALSE(view_cmds::cells("fourUp", kArea, 0));
}

TEST(Cells, TheActiveDocumentTakesTheFirstCell) {
  auto cells4 = *view_cmds::cells("fourUp", kArea, 5);
  using V = std::vector<std::pair<std::size_t, ui::Rect>>;
  // Five documents, "fourUp", document 3 active: cells go to 3, 4, 0, 1; 2 is not shown.
  EXPECT_EQ(canvas::arranged_cells("fourUp", kArea, 5, 3),
            (V{{0, cells4[2]}, {1, cells4[3]}, {3, cells4[0]}, {4, cells4[1]}}));
  // Two documents leave four of the six cells without an entry; no document is repeated to fill
  // them.
  auto cells6 = *view_cmds::cells("sixUp", kArea, 2);
  EXPECT_EQ(canvas::arranged_cells("sixUp", kArea, 2, 1), (V{{0, cells6[1]}, {1, cells6[0]}}));
  EXPECT_FALSE(canvas::arranged_cells("fourUp", kArea, 5, std::nullopt));
  EXPECT_FALSE(canvas::arranged_cells("tabs", kArea, 5, 0));
  EXPECT_FALSE(canvas::arranged_cells("fourUp", kArea, 1, 0));
}

TEST(TabContextMenu, EntriesAndTheirCommands) {
  struct Case {
    std::size_t open, index;
    const char* click;
    std::optional<std::string> id;
    std::string params;
  } cases[] = {{3, 1, "Close", "file.close", R"({"document":1})"},
               {3, 1, "Close Others", "file.closeOthers", R"({"document":1})"},
               {3, 1, "Close All", "file.closeAll", "{}"},
               {1, 0, "Close Others", std::nullopt, ""},  // disabled with one document
               {1, 0, "Close All", "file.closeAll", "{}"}};
  for (const Case& c : cases) {
    widget_fixture::Backend b;
    std::optional<std::pair<std::string, corvanthel_base::json::Value>> got;
    auto frame = widget_fixture::in_region(ui::Rect::from_min_size({}, {400, 300}), [&](ui::Ui& u) {
      if (auto r = canvas::tab_context_menu(u, c.index, c.open)) got = r;
    });
    b.frame(frame);
    std::optional<ui::Vec2> where;
    for (const auto& [text, pos] : widget_fixture::texts(b.last_output())) {
      // The match is exact, so "Close" does not pick "Close Others". The offset moves the click
      // from the text's corner onto its letters.
      if (text == c.click) where = pos + ui::Vec2{5, 5};
    }
    ASSERT_TRUE(where) << c.click;
    b.click(*where, frame);
    // A disabled entry must return nothing, so presence is compared before either value is read.
    ASSERT_EQ(got.has_value(), c.id.has_value()) << c.click;
    if (!got) continue;
    EXPECT_EQ(got->first, *c.id);
    EXPECT_EQ(corvanthel_base::json::write_compact(got->second), c.params);
  }
}

}  // namespace
}  // namespace cells_test
