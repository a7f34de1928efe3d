// Menus attached to buttons, foreground areas and the long-press timing of responses, driven by
// synthetic input on the null backend.
#include "corvanthel_uikit/button_menu.hpp"

#include <gtest/gtest.h>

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
