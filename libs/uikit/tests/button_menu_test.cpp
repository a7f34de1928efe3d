// Menus attached to buttons, foreground areas and the long-press timing of responses, driven by
// synthetic input on the null backend.
#include "corvanthel_uikit/button_menu.hpp"

#include <gtest/gtest.h>

#include <string>

#include "corvanthel_uikit/null_backend.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

constexpr Rect kMenuRegion{{10, 20}, {410, 420}};

struct MenuProbe {
  Rect button, entry;
  bool shown = false;
  int chosen = 0;
};

NullBackend::UiFn menu_frame(MenuProbe& p) {
  return testing::in_root(kMenuRegion, [&p](Ui& ui) {
    const Response r = ui.button("Options");
    p.button = r.rect;
    p.shown = false;
    button_menu(ui, r, [&](Ui& menu) {
      p.shown = true;
      const Response e = menu.button("Entry");
      p.entry = e.rect;
      if (e.clicked()) {
        ++p.chosen;
        menu.close_menu();
      }
    });
  });
}

TEST(ButtonMenu, OpensOnAClickAndClosesOnEachWayOut) {
  NullBackend b;
  MenuProbe p;
  const auto fn = menu_frame(p);
  b.frame(fn);
  EXPECT_FALSE(p.shown);
  // Each way of closing, after a click that opened it.
  enum class Close { SecondClick, Outside, Escape, Choose };
  for (const Close way : {Close::SecondClick, Close::Outside, Close::Escape, Close::Choose}) {
    b.click(p.button.center(), fn);
    b.frame(fn);
    ASSERT_TRUE(p.shown) << int(way);
    switch (way) {
      case Close::SecondClick: b.click(p.button.center(), fn); break;
      case Close::Outside: b.click({700, 500}, fn); break;
      case Close::Escape:
        b.key(Key::Escape);
        b.frame(fn);
        break;
      case Close::Choose: b.click(p.entry.center(), fn); break;
    }
    b.frame(fn);
    b.frame(fn);
    EXPECT_FALSE(p.shown) << int(way);
  }
  EXPECT_EQ(p.chosen, 1);
}

TEST(ForegroundArea, StaysOpenAndTakesThePointerOverTheBackground) {
  NullBackend b;
  bool under_clicked = false, over_clicked = false;
  Rect over;
  const auto fn = [&](Context& ctx) {
    testing::root(ctx, kMenuRegion, [&](Ui& ui) {
      const auto [rect, r] = ui.allocate_exact_size({300, 300}, Sense::click_());
      under_clicked |= r.clicked();
    });
    const auto area = foreground_area(ctx, Id::from("fly"), {40, 40}, [&](Ui& ui) {
      const Response r = ui.button("Over");
      over = r.rect;
      over_clicked |= r.clicked();
    });
    EXPECT_TRUE(area.response.rect.contains({45, 45}));
  };
  b.frame(fn);
  b.frame(fn);
  b.click(over.center(), fn);
  EXPECT_TRUE(over_clicked);
  EXPECT_FALSE(under_clicked);
  // A click elsewhere does not close it.
  b.click({300, 300}, fn);
  EXPECT_TRUE(under_clicked);
  over_clicked = false;
  b.click(over.center(), fn);
  EXPECT_TRUE(over_clicked);
}

TEST(ForegroundArea, TheOneBroughtToTheTopLastIsDrawnAboveAndTakesTheClick) {
  // Two overlapping pop-ups: `early` is shown from the first frame, `late` opens later but is
  // placed before it in each frame. Both ways round, so that in one case the later pop-up's id
  // sorts before the earlier one's.
  struct Case {
    const char* early;
    const char* late;
  };
  const Case cases[] = {{"north", "south"}, {"south", "north"}};
  ASSERT_NE(Id::from("north") < Id::from("south"), Id::from("south") < Id::from("north"));
  const Color32 early_fill = Color32::from_rgb(200, 0, 0), late_fill = Color32::from_rgb(0, 0, 200);
  for (const Case& c : cases) {
    NullBackend b;
    bool late_open = false, raise_early = false;
    int early_clicks = 0, late_clicks = 0;
    Rect early_rect, late_rect;
    const auto fn = [&](Context& ctx) {
      const auto show = [&](const char* name, Vec2 pos, Color32 fill, int& clicks, Rect& at) {
        foreground_area(ctx, Id::from(name), pos, [&](Ui& ui) {
          const auto [rect, r] = ui.allocate_exact_size({100, 100}, Sense::click_());
          ui.painter().rect_filled(rect, {}, fill);
          clicks += r.clicked() ? 1 : 0;
          at = rect;
        });
      };
      if (late_open) show(c.late, {70, 70}, late_fill, late_clicks, late_rect);
      show(c.early, {20, 20}, early_fill, early_clicks, early_rect);
      if (raise_early) ctx.move_to_top(LayerId{Order::Foreground, Id::from(c.early)});
    };
    // Which pop-up is drawn over the overlap, and which one a click there reaches.
    const auto on_top = [&]() -> std::string {
      b.frame(fn);
      const Vec2 p = early_rect.intersect(late_rect).center();
      const Color32 drawn = b.render().at(std::size_t(p.x), std::size_t(p.y));
      const int early0 = early_clicks, late0 = late_clicks;
      b.click(p, fn);
      const std::string clicked = early_clicks > early0 ? "early"
                                  : late_clicks > late0 ? "late"
                                                        : "none";
      const std::string seen = drawn == early_fill ? "early" : drawn == late_fill ? "late" : "?";
      return seen + " " + clicked;
    };
    b.frame(fn);
    b.frame(fn);
    late_open = true;
    b.frame(fn);
    EXPECT_EQ(on_top(), "late late") << c.late;
    // Brought to the top again, the earlier one is above.
    raise_early = true;
    EXPECT_EQ(on_top(), "early early") << c.late;
    // Closed for a frame and opened again, the later one is above once more.
    raise_early = false;
    late_open = false;
    b.frame(fn);
    late_open = true;
    b.frame(fn);
    EXPECT_EQ(on_top(), "late late") << c.late;
  }
}

TEST(Response, LongTouchIsReportedOnceAfterAStillHoldAndTheStartIsKnown) {
  struct Case {
    int steps;     // quarter seconds (and a frame each) held after the press
    bool moved;    // the pointer left the press point meanwhile
    int expected;  // frames that report a long touch
  };
  const Case cases[] = {{1, false, 0}, {2, false, 1}, {8, false, 1}, {3, true, 0}};
  for (const Case& c : cases) {
    NullBackend b;
    int touches = 0;
    std::optional<double> started;
    const auto fn = testing::in_root(kMenuRegion, [&](Ui& ui) {
      const auto [rect, r] = ui.allocate_exact_size({100, 100}, Sense::click_());
      touches += r.long_touched() ? 1 : 0;
      if (r.press_started()) started = r.press_started();
    });
    b.move_to({50, 60});
    b.frame(fn);
    b.press();
    b.frame(fn);
    ASSERT_TRUE(started.has_value());
    const double pressed_at = *started;
    if (c.moved) {
      b.move_to({90, 100});
      b.frame(fn);
    }
    // Time jumps in steps longer than a frame, which must not skip the crossing.
    for (int i = 0; i < c.steps; ++i) {
      b.advance_time(0.25);
      b.frame(fn);
    }
    b.release();
    b.frame(fn);
    EXPECT_EQ(touches, c.expected) << c.steps << " " << c.moved;
    EXPECT_EQ(*started, pressed_at);
  }
}

}  // namespace
}  // namespace corvanthel_uikit
