// The menu navigation record: stepping, submenus, the keys and the reconciliation with the open
// pop-ups, on the null backend.
#include "corvanthel_ui/menu_nav.hpp"

#include <gtest/gtest.h>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace menu_nav_test {
namespace {

using corvanthel_ui::menu_nav::Nav;
using corvanthel_ui::menu_nav::Row;
namespace uik = corvanthel_uikit;

Row leaf(const char* id, bool enabled = true) {
  return Row{std::string(id), uik::Id::from(id), enabled};
}
Row sub(const char* name) { return Row{std::nullopt, uik::Id::from(name), true}; }

Nav with_rows(std::vector<Row> rows) {
  Nav nav;
  nav.open_top = 0;
  nav.top_ids = {uik::Id::from("a"), uik::Id::from("b"), uik::Id::from("c")};
  nav.begin_level(0, uik::Id::from("level0"));
  nav.rows[0] = std::move(rows);
  return nav;
}

TEST(MenuNav, StepsOverDisabledRowsAndWraps) {
  Nav nav = with_rows({leaf("x", false), leaf("a"), leaf("y", false), leaf("b"), leaf("z", false)});
  const auto at = [&] { return nav.focus.at(0); };
  nav.step(0, true);
  EXPECT_EQ(at(), 1u);  // the first Down takes the first enabled row
  nav.step(0, true);
  EXPECT_EQ(at(), 3u);
  nav.step(0, true);
  EXPECT_EQ(at(), 1u);  // wraps to the top
  nav.step(0, false);
  EXPECT_EQ(at(), 3u);  // and to the bottom
  EXPECT_TRUE(nav.keyboard_moved);
  Nav up = with_rows({leaf("a"), leaf("b"), leaf("c", false)});
  up.step(0, false);
  EXPECT_EQ(up.focus.at(0), 1u);  // the first Up takes the last enabled row
  Nav none = with_rows({leaf("a", false)});
  none.step(0, true);
  EXPECT_TRUE(none.focus.empty());
  none.step(3, true);  // a level that was not drawn
  EXPECT_TRUE(none.focus.empty());
}

// A frame's levels keep the rows the last frame recorded until they record them again, and the
// levels it did not draw are dropped at its end.
TEST(MenuNav, LevelsKeepTheirRowsAndThoseNotDrawnAreDroppedAtTheFramesEnd) {
  Nav nav = with_rows({leaf("a")});
  nav.begin_level(2, uik::Id::from("level2"));
  ASSERT_EQ(nav.rows.size(), 3u);
  EXPECT_EQ(nav.rows[0].size(), 1u);
  EXPECT_EQ(nav.level_ids[1], uik::Id::from("level2"));  // filled with the given id
  nav.end_levels();
  EXPECT_EQ(nav.rows.size(), 3u);
  // The next frame draws two levels: the third stays while it draws them and goes at its end.
  nav.begin_levels();
  nav.begin_level(0, uik::Id::from("level0"));
  nav.begin_level(1, uik::Id::from("level1"));
  EXPECT_EQ(nav.rows.size(), 3u);
  nav.end_levels();
  EXPECT_EQ(nav.rows.size(), 2u);
  EXPECT_EQ(nav.rows[0], std::vector<Row>{leaf("a")});
  EXPECT_EQ(nav.level_ids.size(), 2u);
  EXPECT_EQ(nav.level_ids[1], uik::Id::from("level1"));
  // A frame that draws none drops them all.
  nav.begin_levels();
  nav.end_levels();
  EXPECT_TRUE(nav.rows.empty());
}

// One frame on the null backend with `keys` pressed, running `fn`.
void frame(uik::NullBackend& b, std::vector<uik::Key> keys,
           const std::function<void(uik::Context&)>& fn) {
  for (uik::Key k : keys) b.push(uik::event::KeyEvent{k, true, false, {}});
  b.frame(fn);
}

TEST(MenuNav, KeysMoveChooseOpenAndClose) {
  uik::NullBackend b;
  Nav nav = with_rows({leaf("a"), sub("more"), leaf("off", false)});
  std::optional<std::string> chosen;
  const auto top = nav.top_ids;
  frame(b, {uik::Key::ArrowDown, uik::Key::ArrowDown}, [&](uik::Context& ctx) {
    ctx.memory().open_popup(top[0]);
    nav.keys(ctx, top, chosen);  // one key a frame: the first Down
  });
  EXPECT_EQ(nav.focus.at(0), 0u);
  // Right on a leaf row opens the next top menu.
  frame(b, {uik::Key::ArrowRight}, [&](uik::Context& ctx) { nav.keys(ctx, top, chosen); });
  b.frame([&](uik::Context& ctx) { EXPECT_TRUE(ctx.memory().is_popup_open(top[1])); });
  nav.open_top = 0;
  // Left at the top level opens the previous one, wrapping.
  frame(b, {uik::Key::ArrowLeft}, [&](uik::Context& ctx) { nav.keys(ctx, top, chosen); });
  b.frame([&](uik::Context& ctx) { EXPECT_TRUE(ctx.memory().is_popup_open(top[2])); });
  // Enter on a submenu row opens it in the level's container and asks for its first row.
  nav.focus = {1};
  frame(b, {uik::Key::Enter}, [&](uik::Context& ctx) {
    nav.keys(ctx, top, chosen);
    EXPECT_EQ(uik::open_submenu(ctx, uik::Id::from("level0")),
              uik::submenu_id(uik::Id::from("more")));
  });
  EXPECT_EQ(nav.pending_focus, 1u);
  EXPECT_EQ(nav.active_level, 1u);
  EXPECT_FALSE(chosen);
  // Enter on a leaf chooses it and closes the menus.
  nav.active_level = 0;
  nav.focus = {0};
  frame(b, {uik::Key::Enter, uik::Key::Space}, [&](uik::Context& ctx) {
    ctx.memory().open_popup(top[0]);
    nav.keys(ctx, top, chosen);
    EXPECT_FALSE(ctx.memory().any_popup_open());
    // Space was not looked at: Enter came first.
    EXPECT_TRUE(ctx.input().key_pressed(uik::Key::Space));
  });
  EXPECT_EQ(chosen, "a");
  // A disabled highlighted row: the key is taken and nothing happens.
  chosen.reset();
  nav.focus = {2};
  frame(b, {uik::Key::Enter}, [&](uik::Context& ctx) {
    nav.keys(ctx, top, chosen);
    EXPECT_FALSE(ctx.input().key_pressed(uik::Key::Enter));
  });
  EXPECT_FALSE(chosen);
}

TEST(MenuNav, LoadStartsAfreshWhenAnotherMenuOpensAndOpenLastsTwoFrames) {
  uik::NullBackend b;
  Nav nav = with_rows({leaf("a")});
  nav.focus = {0};
  b.frame([&](uik::Context& ctx) {
    ctx.memory().open_popup(nav.top_ids[0]);
    nav.store(ctx);
  });
  b.frame([&](uik::Context& ctx) {
    EXPECT_EQ(Nav::load(ctx), nav);  // the same menu still open: unchanged
    EXPECT_TRUE(corvanthel_ui::menu_nav::is_open(ctx));
    ctx.memory().open_popup(nav.top_ids[1]);
    const Nav other = Nav::load(ctx);
    EXPECT_EQ(other.open_top, 1u);
    EXPECT_TRUE(other.focus.empty() && other.rows.empty());
    ctx.memory().close_popup();
    const Nav closed = Nav::load(ctx);
    EXPECT_EQ(closed.open_top, std::nullopt);
    EXPECT_EQ(closed.top_ids, nav.top_ids);
    closed.store(ctx);
  });
  b.frame([&](uik::Context& ctx) { EXPECT_FALSE(corvanthel_ui::menu_nav::is_open(ctx)); });
}

TEST(MenuNav, OnlyAMovingPointerTakesTheHighlight) {
  uik::NullBackend b;
  Nav nav = with_rows({leaf("a"), leaf("b"), leaf("c")});
  nav.focus = {0};
  nav.active_level = 0;
  uik::Response over_b;
  over_b.hovered_ = true;
  over_b.rect = uik::Rect::from_min_size({0, 20}, {100, 20});
  const auto row_frame = [&](std::optional<uik::Vec2> move_to) {
    if (move_to) b.move_to(*move_to);
    b.frame([&](uik::Context& ctx) {
      uik::Ui ui(ctx, uik::LayerId::background(), uik::Id::from("root"), ctx.screen_rect(),
                 ctx.screen_rect());
      nav.after_row(ui, 0, 1, nav.focus.at(0) == 1u, over_b);
    });
  };
  row_frame(uik::Vec2{10, 25});
  row_frame(uik::Vec2{12, 26});  // moving over row 1
  EXPECT_EQ(nav.focus.at(0), 1u);
  nav.step(0, true);  // the keyboard moves on while the pointer rests on row 1
  EXPECT_EQ(nav.focus.at(0), 2u);
  row_frame(std::nullopt);
  EXPECT_EQ(nav.focus.at(0), 2u);
  row_frame(uik::Vec2{14, 27});
  EXPECT_EQ(nav.focus.at(0), 1u);
}

}  // namespace
}  // namespace menu_nav_test
