// Virtualised scroll areas build only the rows in view.
#include <gtest/gtest.h>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

TEST(ScrollArea, ShowRowsBuildsOnlyTheVisibleRows) {
  NullBackend b;
  std::vector<std::size_t> built;
  std::vector<Rect> row_rects;
  Rect viewport;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, {{0, 0}, {300, 500}}, [&](Ui& ui) {
      built.clear();
      row_rects.clear();
      auto r = ScrollArea(Id::from("rows"))
                   .with_max_height(200)
                   .show_rows(ui, 20, 10000, [&](Ui& ui, std::size_t first, std::size_t last) {
                     for (std::size_t i = first; i < last; ++i) {
                       built.push_back(i);
                       row_rects.push_back(ui.allocate_space({100, 20}));
                     }
                   });
      viewport = r.response.rect;
    });
  };
  b.frame(ui_fn);
  // Rows are 20 high and 3 apart: a 200-point view shows rows 0 to 8.
  EXPECT_EQ(viewport, Rect({0, 0}, {300, 200}));
  ASSERT_EQ(built.size(), 9u);
  EXPECT_EQ(built.front(), 0u);
  EXPECT_EQ(row_rects[1].min.y, 23.0f);
  // Scroll down 1000 points: rows 43 (from 989) to 52 (at 1196).
  b.move_to({50, 100});
  b.scroll({0, -1000});
  b.frame(ui_fn);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.front(), 43u);
  EXPECT_EQ(built.back(), 52u);
  EXPECT_FLOAT_EQ(row_rects.front().min.y, 43 * 23.0f - 1000);
  // Past the end: the offset stops at the last row's bottom at the view's bottom.
  b.scroll({0, -1e7f});
  b.frame(ui_fn);
  EXPECT_EQ(built.back(), 9999u);
  EXPECT_FLOAT_EQ(row_rects.back().max.y, 200.0f);
  // Wheel lines count 50 points each: 10 lines up from the end (offset 229,797) is 229,297,
  // inside row 9969 (from 229,287).
  b.move_to({50, 100});
  b.scroll({0, 10}, ScrollUnit::Line);
  b.frame(ui_fn);
  EXPECT_EQ(built.front(), 9969u);
  EXPECT_FLOAT_EQ(row_rects.front().min.y, -10.0f);
  b.scroll({0, -1e7f});
  b.frame(ui_fn);
  // Wheel input outside the view does nothing.
  b.move_to({50, 400});
  b.scroll({0, 1e7f});
  b.frame(ui_fn);
  EXPECT_EQ(built.back(), 9999u);
}

TEST(ScrollArea, DraggingTheBarScrollsInProportion) {
  NullBackend b;
  std::size_t first_built = 0;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, {{0, 0}, {300, 500}}, [&](Ui& ui) {
      ScrollArea(Id::from("rows"))
          .with_max_height(230)
          .show_rows(ui, 20, 1000,
                     [&](Ui&, std::size_t first, std::size_t) { first_built = first; });
    });
  };
  b.frame(ui_fn);
  b.frame(ui_fn);
  // Content 22,997 high in a 230 view: the handle is 12 (the minimum) and travels 218 points
  // for 22,767 points of offset. Dragging it to the end shows row 989 (from 22,747) first.
  b.drag({296, 5}, {296, 400}, ui_fn);
  EXPECT_EQ(first_built, 989u);
}

TEST(ScrollArea, ShowClipsTallContentAndRemembersItsSize) {
  NullBackend b;
  Rect clip;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, {{0, 0}, {300, 500}}, [&](Ui& ui) {
      ScrollArea(Id::from("free")).with_max_height(100).show(ui, [&](Ui& ui) {
        for (int i = 0; i < 20; ++i) ui.allocate_space({50, 17});
        clip = ui.clip_rect();
      });
    });
  };
  b.frame(ui_fn);
  b.frame(ui_fn);
  EXPECT_EQ(clip, Rect({0, 0}, {288, 100}));
  auto st = b.ctx().data().get_persisted<ScrollState>(Id::from("free"));
  ASSERT_TRUE(st.has_value());
  EXPECT_FLOAT_EQ(st->content_size.y, 20 * 17 + 19 * 3);
}

}  // namespace
}  // namespace corvanthel_uikit
