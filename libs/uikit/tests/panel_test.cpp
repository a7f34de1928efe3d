// Edge panels and the central panel on the null backend: the bands they cut in the order they
// are shown, resizing by the grip, the stored size and collapsing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/panel.hpp"

namespace corvanthel_uikit {
namespace {

// One panel to show. The size is a width for a left or right panel and a height for a top or
// bottom one. The name makes the panel's id and is also the key of the expected and recorded
// rectangles, so it must be unique within an arrangement.
struct PanelCall {
  std::string name;
  PanelSide side;
  float size;
};

// One case of the parameterised test. The order of the panels is the order they are shown in, and
// the result depends on it.
struct Arrangement {
  std::string what;
  std::vector<PanelCall> panels;
  // The rectangle each panel's contents were offered, and the central panel's.
  std::map<std::string, Rect> expected;
  // Checked twice: against the space still free after the last panel and against what the central
  // panel's contents are offered.
  Rect central;
};

Rect r(float x0, float y0, float x1, float y1) { return Rect::from_min_max({x0, y0}, {x1, y1}); }

// The range is practically unbounded so that the requested size is never clamped by it: a panel
// asking for 900 in an 800-point window is cut down only by the space left.
Panel make_panel(const PanelCall& c) {
  return Panel(c.side, Id::from(c.name)).with_default_size(c.size).with_size_range(0.0f, 1e30f);
}

class PanelArrangements : public ::testing::TestWithParam<Arrangement> {};

// Each arrangement runs for a single frame on a fresh backend, so no size stored by an earlier
// frame can replace the default one.
TEST_P(PanelArrangements, EachPanelTakesItsBandFromTheSpaceLeft) {
  const Arrangement& a = GetParam();
  SCOPED_TRACE(a.what);
  NullBackend b({800.0f, 600.0f});
  std::map<std::string, Rect> offered;
  std::map<std::string, Rect> responded;
  Rect central, left_over;
  b.frame([&](Context& ctx) {
    EXPECT_EQ(ctx.available_rect(), ctx.screen_rect());
    for (const PanelCall& c : a.panels) {
      // With no frame there are no margins, so the contents' rectangle and the response's
      // rectangle must both equal the whole band.
      auto shown = make_panel(c).with_frame(Frame::none()).show(ctx, [&](Ui& ui) {
        offered[c.name] = ui.max_rect();
      });
      responded[c.name] = shown.response.rect;
    }
    // Read before the central panel is shown, so that it holds only what the edge panels left.
    left_over = ctx.available_rect();
    CentralPanel().without_frame().show(ctx, [&](Ui& ui) { central = ui.max_rect(); });
  });
  // The loop follows the expected names, so a panel missing from that map would go unchecked.
  // Every arrangement therefore lists all its panels there.
  for (const auto& [name, rect] : a.expected) {
    EXPECT_EQ(offered[name], rect) << name;
    EXPECT_EQ(responded[name], rect) << name;
  }
  EXPECT_EQ(left_over, a.central);
  EXPECT_EQ(central, a.central);
}

// Each band is cut from what the earlier panels left. With top 30, left 200 and bottom 20, the
// left runs from y = 30 to 600, and the bottom starts at x = 200 and y = 600 - 20 = 580. In the
// too-wide case 300 + 900 exceeds 800, so the right panel gets the remaining 500 points and the
// central rectangle has zero width at x = 300.
INSTANTIATE_TEST_SUITE_P(
    Panels, PanelArrangements,
    ::testing::Values(
        Arrangement{"none", {}, {}, r(0, 0, 800, 600)},
        Arrangement{
            "left", {{"l", PanelSide::Left, 200}}, {{"l", r(0, 0, 200, 600)}}, r(200, 0, 800, 600)},
        Arrangement{"right then left",
                    {{"r", PanelSide::Right, 150}, {"l", PanelSide::Left, 100}},
                    {{"r", r(650, 0, 800, 600)}, {"l", r(0, 0, 100, 600)}},
                    r(100, 0, 650, 600)},
        Arrangement{
            "top, left, bottom: the left runs below the top and the bottom beside the left",
            {{"t", PanelSide::Top, 30}, {"l", PanelSide::Left, 200}, {"b", PanelSide::Bottom, 20}},
            {{"t", r(0, 0, 800, 30)}, {"l", r(0, 30, 200, 600)}, {"b", r(200, 580, 800, 600)}},
            r(200, 30, 800, 580)},
        Arrangement{"left then top: the top starts beside the left",
                    {{"l", PanelSide::Left, 200}, {"t", PanelSide::Top, 30}},
                    {{"l", r(0, 0, 200, 600)}, {"t", r(200, 0, 800, 30)}},
                    r(200, 30, 800, 600)},
        Arrangement{"two left panels stack inwards",
                    {{"a", PanelSide::Left, 100}, {"b", PanelSide::Left, 50}},
                    {{"a", r(0, 0, 100, 600)}, {"b", r(100, 0, 150, 600)}},
                    r(150, 0, 800, 600)},
        Arrangement{"a panel wider than the window takes what is left",
                    {{"l", PanelSide::Left, 300}, {"r", PanelSide::Right, 900}},
                    {{"l", r(0, 0, 300, 600)}, {"r", r(300, 0, 800, 600)}},
                    r(300, 0, 300, 600)},
        Arrangement{"status bar under a toolbar",
                    {{"status", PanelSide::Bottom, 24}, {"tools", PanelSide::Top, 40}},
                    {{"status", r(0, 576, 800, 600)}, {"tools", r(0, 0, 800, 40)}},
                    r(0, 40, 800, 576)}),
    [](const ::testing::TestParamInfo<Arrangement>& info) {
      // Test names may not contain spaces or punctuation, so the index names the case and the
      // description goes into the trace.
      return "arrangement" + std::to_string(info.index);
    });

// A resizable left panel (200 wide, 100 to 400) and a resizable bottom panel (100 high).
struct Docked {
  NullBackend b{{800.0f, 600.0f}};
  Rect left, bottom, central;
  bool left_expanded = true;
  // The returned function captures this, so the object must stay in place while it is used. The
  // left panel is shown before the bottom one, so the bottom band starts at the left panel's inner
  // edge and moves with it.
  NullBackend::UiFn fn() {
    return [this](Context& ctx) {
      // The inner value of the result tells whether the panel is expanded, not what its contents
      // returned.
      left_expanded = SidePanel::left(Id::from("dock"))
                          .with_default_size(200.0f)
                          .with_size_range(100.0f, 400.0f)
                          .with_resizable(true)
                          .with_collapsed_size(24.0f)
                          .show(ctx, [&](Ui& ui) { left = ui.max_rect(); })
                          .inner;
      (void)TopBottomPanel::bottom(Id::from("timeline"))
          .with_default_size(100.0f)
          .with_size_range(40.0f, 300.0f)
          .with_resizable(true)
          .with_frame(Frame::none())
          .show(ctx, [&](Ui& ui) { bottom = ui.max_rect(); });
      CentralPanel().without_frame().show(ctx, [&](Ui& ui) { central = ui.max_rect(); });
    };
  }
};

TEST(Panel, TheGripResizesWithinTheRangeAndTheSizeIsStored) {
  Docked d;
  d.b.frame(d.fn());
  EXPECT_EQ(d.central, r(200, 0, 800, 500));

  // Hovering the inner edge shows the resize cursor.
  d.b.move_to({201.0f, 300.0f});
  d.b.frame(d.fn());
  EXPECT_EQ(d.b.last_output().platform_output.cursor_icon, CursorIcon::ResizeHorizontal);

  // The edge is at 200, the default width, and moves with the pointer: 60 points to the right give
  // 260.
  d.b.drag({200.0f, 300.0f}, {260.0f, 300.0f}, d.fn());
  d.b.frame(d.fn());
  EXPECT_EQ(Panel::state(d.b.ctx(), Id::from("dock"))->size, 260.0f);
  EXPECT_EQ(d.central.min.x, 260.0f);

  // Beyond the range the size stops at its end, however far the pointer goes.
  d.b.drag({260.0f, 300.0f}, {790.0f, 300.0f}, d.fn());
  d.b.frame(d.fn());
  EXPECT_EQ(Panel::state(d.b.ctx(), Id::from("dock"))->size, 400.0f);
  // Each drag has to start where the one before left the edge, here at 400, or it would miss the
  // grip.
  d.b.drag({400.0f, 300.0f}, {10.0f, 300.0f}, d.fn());
  d.b.frame(d.fn());
  EXPECT_EQ(Panel::state(d.b.ctx(), Id::from("dock"))->size, 100.0f);

  // The bottom panel's grip is on its top edge and dragging up makes it taller.
  d.b.move_to({500.0f, 501.0f});
  d.b.frame(d.fn());
  EXPECT_EQ(d.b.last_output().platform_output.cursor_icon, CursorIcon::ResizeVertical);
  // Up by 50 from y = 500 makes the panel 150 high, so its top is at 600 - 150 = 450. Its left
  // edge is at x = 100 because the dock was just shrunk to its minimum.
  d.b.drag({500.0f, 500.0f}, {500.0f, 450.0f}, d.fn());
  d.b.frame(d.fn());
  EXPECT_EQ(d.bottom, r(100, 450, 800, 600));
  EXPECT_EQ(d.central, r(100, 0, 800, 450));
}

TEST(Panel, ACollapsedPanelKeepsItsNarrowBandAndComesBackAtItsSize) {
  Docked d;
  // A size stored before the first frame wins over the default of 200. It lies within the 100 to
  // 400 range, so it is used unchanged.
  Panel::set_size(d.b.ctx(), Id::from("dock"), 300.0f);
  d.b.frame(d.fn());
  EXPECT_TRUE(d.left_expanded);
  EXPECT_EQ(d.central.min.x, 300.0f);

  Panel::set_collapsed(d.b.ctx(), Id::from("dock"), true);
  d.b.frame(d.fn());
  EXPECT_FALSE(d.left_expanded);
  // The collapsed width is not held to the size range, whose minimum is 100.
  EXPECT_EQ(d.central.min.x, 24.0f);
  // A collapsed panel has no grip.
  d.b.drag({24.0f, 300.0f}, {200.0f, 300.0f}, d.fn());
  EXPECT_EQ(Panel::state(d.b.ctx(), Id::from("dock"))->size, 300.0f);

  Panel::set_collapsed(d.b.ctx(), Id::from("dock"), false);
  d.b.frame(d.fn());
  EXPECT_TRUE(d.left_expanded);
  EXPECT_EQ(d.left.width(), 300.0f - 16.0f);  // inside the default frame's 8-point margins
  EXPECT_EQ(d.central.min.x, 300.0f);
}

// No collapsed size is given here, unlike in the dock above, so collapsing leaves no band at all.
TEST(Panel, APanelCollapsedToNothingShowsNoContentsAndTakesNoSpace) {
  NullBackend b({800.0f, 600.0f});
  const Id id = Id::from("layers");
  Panel::set_collapsed(b.ctx(), id, true);
  bool shown = false;
  Rect central;
  b.frame([&](Context& ctx) {
    auto res = SidePanel::right(id).show(ctx, [&](Ui&) { shown = true; });
    EXPECT_FALSE(res.inner);
    CentralPanel().without_frame().show(ctx, [&](Ui& ui) { central = ui.max_rect(); });
  });
  EXPECT_FALSE(shown);
  EXPECT_EQ(central, r(0, 0, 800, 600));
  // Expanded again before it was ever shown: the default size.
  Panel::set_collapsed(b.ctx(), id, false);
  b.frame([&](Context& ctx) {
    (void)SidePanel::right(id).show(ctx, [&](Ui&) { shown = true; });
    CentralPanel().without_frame().show(ctx, [&](Ui& ui) { central = ui.max_rect(); });
  });
  EXPECT_TRUE(shown);
  // The default width is 200 points, which leaves x = 0 to 600 beside the right panel.
  EXPECT_EQ(central, r(0, 0, 600, 600));
}

// The extra window is shown in the middle of the main window's frame, after the dock has taken its
// 200 points. It must start with its full 300 × 200.
TEST(Panel, EachWindowHasItsOwnFreeSpace) {
  NullBackend b({800.0f, 600.0f});
  b.set_native_viewports(true);
  Rect inner;
  Rect main_left;
  b.frame([&](Context& ctx) {
    (void)SidePanel::left(Id::from("main dock")).show(ctx, [](Ui&) {});
    ctx.show_viewport_immediate(ViewportId::from("extra"), {"extra", {300, 200}},
                                [&](Ui& ui, ViewportClass) { inner = ui.ctx().available_rect(); });
    // Read after the extra window was shown, so the check also covers that the main window's free
    // space is restored unchanged.
    main_left = ctx.available_rect();
  });
  EXPECT_EQ(inner, r(0, 0, 300, 200));
  EXPECT_EQ(main_left, r(200, 0, 800, 600));
}

}  // namespace
}  // namespace corvanthel_uikit
