#include "corvanthel_ui/painters.hpp"

#include <gtest/gtest.h>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::widgets {
namespace {

namespace ui = corvanthel_uikit;

// The filled rectangles of one frame that paints with `paint`, with their colours.
template <class F>
std::vector<std::pair<ui::Rect, ui::Color32>> rects_of(F paint, ui::Vec2 pointer = {-50, -50}) {
  ui::NullBackend b;
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  b.move_to(pointer);
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"),
                ui::Rect::from_min_size({10.0f, 10.0f}, {300.0f, 300.0f}), ctx.screen_rect());
    paint(root);
  };
  b.frame(draw);
  b.frame(draw);
  std::vector<std::pair<ui::Rect, ui::Color32>> out;
  for (const auto& c : b.last_output().shapes)
    if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v);
        r && !r->fill.is_transparent())
      out.emplace_back(r->rect, r->fill);
  return out;
}

TEST(Painters, Checker) {
  const ui::Color32 light = ui::Color32::from_rgb(0xfa, 0xfa, 0xfa);
  const ui::Color32 dark = ui::Color32::from_rgb(0xd6, 0xd6, 0xd6);
  const ui::Rect r = ui::Rect::from_min_size({0.0f, 0.0f}, {25.0f, 10.0f});
  auto cells = rects_of([&](ui::Ui& u) { checker(u.painter(), r, 10.0f); });
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], std::make_pair(r, light));
  EXPECT_EQ(cells[1], std::make_pair(ui::Rect{{10.0f, 0.0f}, {20.0f, 10.0f}}, dark));
  const ui::Rect tall = ui::Rect::from_min_size({0.0f, 0.0f}, {25.0f, 20.0f});
  cells = rects_of([&](ui::Ui& u) { checker(u.painter(), tall, 10.0f); });
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[3].first, (ui::Rect{{20.0f, 10.0f}, {25.0f, 20.0f}}));  // the cut last column
  EXPECT_EQ(rects_of([&](ui::Ui& u) { checker(u.painter(), r, 40.0f); }).size(), 1u);
}

TEST(Painters, PillTabHoverAndSelection) {
  const Tokens t = Tokens::for_kind(ThemeKind::Ondrel);
  const ui::Vec2 over{20.0f, 20.0f};
  struct Case {
    bool selected;
    ui::Vec2 pointer;
    std::vector<ui::Color32> fills;
  };
  const ui::Color32 soft = ui::Color32::from_rgb(0x2e, 0x2e, 0x2e);  // 0x4d × 0.6, rounded
  const Case cases[] = {
      {false, {-50, -50}, {}},
      {false, over, {ui::Color32::from_rgba_premultiplied(soft.r, soft.g, soft.b, 153)}},
      {true, {-50, -50}, {t.control_hover}},
      {true, over, {t.control_hover}},
  };
  for (const Case& c : cases) {
    std::vector<ui::Color32> fills;
    for (const auto& [rect, fill] :
         rects_of([&](ui::Ui& u) { (void)pill_tab(u, "Layers", c.selected); }, c.pointer))
      fills.push_back(fill);
    EXPECT_EQ(fills, c.fills) << c.selected;
  }
}

TEST(Painters, RuleSizes) {
  ui::NullBackend b;
  ui::Rect before, after_h, after_v;
  b.frame([&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"),
                ui::Rect::from_min_size({0.0f, 0.0f}, {300.0f, 300.0f}), ctx.screen_rect());
    root.spacing_mut().item_spacing = {0.0f, 0.0f};
    hairline(root);
    after_h = root.min_rect();
    vline(root, 30.0f);
    after_v = root.min_rect();
  });
  EXPECT_EQ(after_h.height(), 1.0f);
  EXPECT_EQ(after_v.height(), 31.0f);
  EXPECT_EQ(after_h.width(), 300.0f);
}

}  // namespace
}  // namespace corvanthel_ui::widgets
