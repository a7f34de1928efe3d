#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "corvanthel_uikit/null_backend.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

// Item spacing (8, 3); the region spans (10, 20)-(210, 220).
constexpr Rect kRegion{{10, 20}, {210, 220}};

struct LayoutCase {
  const char* name;
  Layout layout;
  float max_width;  // of the region
  std::vector<Vec2> sizes;
  std::vector<Rect> expected;
};

TEST(Layout, PlacesItemsInEachDirection) {
  const std::vector<LayoutCase> cases = {
      {"top-down",
       Layout::top_down(Align::Min),
       200,
       {{50, 10}, {30, 20}},
       {{{10, 20}, {60, 30}}, {{10, 33}, {40, 53}}}},
      {"top-down centred",
       Layout::top_down(Align::Center),
       200,
       {{50, 10}},
       {{{85, 20}, {135, 30}}}},
      {"top-down justified",
       Layout::top_down(Align::Min).with_cross_justify(true),
       200,
       {{50, 10}},
       {{{10, 20}, {210, 30}}}},
      {"bottom-up",
       Layout::bottom_up(Align::Min),
       200,
       {{50, 10}, {30, 20}},
       {{{10, 210}, {60, 220}}, {{10, 187}, {40, 207}}}},
      {"left-to-right",
       Layout::left_to_right(Align::Min),
       200,
       {{50, 10}, {30, 20}},
       {{{10, 20}, {60, 30}}, {{68, 20}, {98, 40}}}},
      {"right-to-left",
       Layout::right_to_left(Align::Min),
       200,
       {{50, 10}, {30, 20}},
       {{{160, 20}, {210, 30}}, {{122, 20}, {152, 40}}}},
      // Rows of 10..110: two items of 40 fit (10-50, 58-98); the third starts a row at
      // 30 + 3 = 33.
      {"left-to-right wrapping",
       Layout::left_to_right(Align::Min).with_main_wrap(true),
       100,
       {{40, 10}, {40, 10}, {40, 10}, {40, 10}},
       {{{10, 20}, {50, 30}}, {{58, 20}, {98, 30}}, {{10, 33}, {50, 43}}, {{58, 33}, {98, 43}}}},
      {"right-to-left wrapping",
       Layout::right_to_left(Align::Min).with_main_wrap(true),
       100,
       {{40, 10}, {40, 10}, {40, 10}},
       {{{70, 20}, {110, 30}}, {{22, 20}, {62, 30}}, {{70, 33}, {110, 43}}}},
      // A row taller than the next item: the item is centred in the row's height.
      {"left-to-right centred",
       Layout::left_to_right(Align::Center),
       200,
       {{30, 20}, {30, 10}},
       {{{10, 20}, {40, 40}}, {{48, 25}, {78, 35}}}},
      // An item wider than the row is never pushed to an empty row.
      {"wrapping oversize",
       Layout::left_to_right(Align::Min).with_main_wrap(true),
       100,
       {{150, 10}, {20, 10}},
       {{{10, 20}, {160, 30}}, {{10, 33}, {30, 43}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    NullBackend backend;
    std::vector<Rect> got;
    backend.frame([&](Context& ctx) {
      root(ctx, kRegion, [&](Ui& outer) {
        Rect r = Rect::from_min_size(kRegion.min, {c.max_width, kRegion.height()});
        Ui ui = outer.child_ui(r, c.layout);
        for (Vec2 s : c.sizes) got.push_back(ui.allocate_space(s));
      });
    });
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << "item " << i;
  }
}

TEST(Layout, NestedRegionsAllocateWhatTheirChildrenUsed) {
  NullBackend backend;
  Rect inner_min, after_vertical, after_row;
  backend.frame([&](Context& ctx) {
    root(ctx, kRegion, [&](Ui& ui) {
      auto row = ui.horizontal([&](Ui& h) {
        auto col = h.vertical([&](Ui& v) {
          v.allocate_space({20, 10});
          v.allocate_space({25, 10});
        });
        inner_min = col.response.rect;
        after_vertical = h.allocate_space({10, 10});
      });
      EXPECT_EQ(row.response.rect, Rect({10, 20}, {53, 43}));
      after_row = ui.allocate_space({5, 5});
    });
  });
  // The column: 20 wide, then 25 wide 3 below. It makes the row 23 high (more than the 18 a
  // row starts with), and the next item is centred in that height.
  EXPECT_EQ(inner_min, Rect({10, 20}, {35, 43}));
  EXPECT_EQ(after_vertical, Rect({43, 26.5f}, {53, 36.5f}));
  // The row's height is the column's (23): the next item goes 3 below it.
  EXPECT_EQ(after_row, Rect({10, 46}, {15, 51}));
}

// Regions that change their style write into copies that later regions reuse once no region
// holds them: a region's style must stay its own while regions nested in it or after it change
// theirs, and a style someone keeps must not be written again.
TEST(Layout, ChangedStylesStayWithTheirRegions) {
  NullBackend backend;
  const Vec2 standard = backend.ctx().style().spacing.item_spacing;
  std::shared_ptr<Style> kept;
  for (int frame = 0; frame < 2; ++frame) {
    backend.frame([&](Context& ctx) {
      root(ctx, kRegion, [&](Ui& ui) {
        ui.style_mut().spacing.item_spacing = {1, 1};
        for (int i = 0; i < 6; ++i) {
          ui.scope([&](Ui& outer) {
            outer.style_mut().spacing.item_spacing = {float(10 + i), 0};
            outer.scope([&](Ui& inner) {
              EXPECT_EQ(inner.spacing().item_spacing, Vec2(float(10 + i), 0)) << "inherited";
              inner.style_mut().spacing.item_spacing.y = 5;
              EXPECT_EQ(inner.spacing().item_spacing, Vec2(float(10 + i), 5));
            });
            outer.scope([&](Ui& sibling) {
              sibling.style_mut().spacing.item_spacing.x = 99;
              if (frame == 0 && i == 2) kept = sibling.style_ptr();
            });
            EXPECT_EQ(outer.spacing().item_spacing, Vec2(float(10 + i), 0)) << "scope " << i;
          });
          EXPECT_EQ(ui.spacing().item_spacing, Vec2(1, 1)) << "after scope " << i;
        }
      });
      EXPECT_EQ(ctx.style().spacing.item_spacing, standard);
    });
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->spacing.item_spacing, Vec2(99, 0));
}

TEST(Layout, MinAndMaxWidthShapeTheRegion) {
  NullBackend backend;
  backend.frame([&](Context& ctx) {
    root(ctx, kRegion, [&](Ui& ui) {
      Ui child = ui.child_ui(kRegion, Layout::top_down(Align::Min));
      child.set_min_width(120);
      EXPECT_EQ(child.min_rect(), Rect({10, 20}, {130, 20}));
      child.set_max_width(50);
      EXPECT_FLOAT_EQ(child.available_width(), 50);
      Ui rtl = ui.child_ui(kRegion, Layout::right_to_left(Align::Min));
      rtl.set_min_width(30);
      EXPECT_EQ(rtl.min_rect(), Rect({180, 20}, {210, 20}));
      ui.add_space(7);
      EXPECT_EQ(ui.allocate_space({1, 1}).min, Vec2(10, 27));
    });
  });
}

}  // namespace
}  // namespace corvanthel_uikit
