/*
 * Checks custom-painted widgets by running them in a headless UI backend and comparing the shapes
 * or layout they leave behind with exact expected values. Colour and cell checks collect filled
 * rectangles from the last frame's output, in paint order. Layout checks instead read the space a
 * widget took up, or the stored position of a pop-up's area. Each check builds its own backend, so
 * no UI state passes between cases.
 */
#include "widgets/painters.hpp"

#include <gtest/gtest.h>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace corvanthel_ui::widgets {
namespace painters_test {
namespace {

namespace ui = corvanthel_uikit;

// The filled rectangles of one frame that paints with `paint`, with their colours (a
// checkerboard's as it paints them).
template <class F>
std::vector<std::pair<ui::Rect, ui::Color32>> rects_of(F paint, ui::Vec2 pointer = {-50, -50}) {
  ui::NullBackend b;
  // The theme must be applied before drawing, since expected fills are taken from the tokens of
  // this same theme.
  theme::apply(b.ctx(), ThemeKind::Ondrel);
  // The default pointer (-50, -50) lies outside the root, which starts at (10, 10), so nothing is
  // hovered unless a caller passes a position.
  b.move_to(pointer);
  const auto draw = [&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"),
                ui::Rect::from_min_size({10.0f, 10.0f}, {300.0f, 300.0f}), ctx.screen_rect());
    paint(root);
  };
  b.frame(draw);
  // Output is read after the second frame only, so shapes of the first frame are not counted
  // twice.
  b.frame(draw);
  std::vector<std::pair<ui::Rect, ui::Color32>> out;
  for (const auto& c : b.last_output().shapes)
    if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v);
        r && !r->fill.is_transparent())
      out.emplace_back(r->rect, r->fill);
    else if (const auto* board = std::get_if<ui::shape::CheckerShape>(&c.shape.v))
      board->rects([&](ui::Rect cell, ui::Color32 fill) { out.emplace_back(cell, fill); });
  return out;
}

TEST(Painters, Checker) {
  const ui::Color32 light = ui::Color32::from_rgb(0xfa, 0xfa, 0xfa);
  const ui::Color32 dark = ui::Color32::from_rgb(0xd6, 0xd6, 0xd6);
  const ui::Rect r = ui::Rect::from_min_size({0.0f, 0.0f}, {25.0f, 10.0f});
  auto cells = rects_of([&](ui::Ui& u) { checker(u.painter(), r, 10.0f); });
  // One light rectangle covers the whole area and only dark cells are added over it. With 25 × 10
  // and cells of 10, the dark one is column 1, x 10 to 20.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], std::make_pair(r, light));
  EXPECT_EQ(cells[1], std::make_pair(ui::Rect{{10.0f, 0.0f}, {20.0f, 10.0f}}, dark));
  const ui::Rect tall = ui::Rect::from_min_size({0.0f, 0.0f}, {25.0f, 20.0f});
  cells = rects_of([&](ui::Ui& u) { checker(u.painter(), tall, 10.0f); });
  // The base plus three dark cells: column 1 in the first row, columns 0 and 2 in the second.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[3].first, (ui::Rect{{20.0f, 10.0f}, {25.0f, 20.0f}}));  // the cut last column
  // A cell larger than the area leaves only the first, light cell, so just the base is painted.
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
  // An idle unselected tab yields no fills because transparent ones are dropped. Hovering one
  // gives a premultiplied colour with alpha 153, which is 0.6 × 255. A selected tab keeps the same
  // fill with or without the pointer.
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
  ui::Rect after_h, after_v;
  b.frame([&](ui::Context& ctx) {
    ui::Ui root(ctx, ui::LayerId::background(), ui::Id::from("root"),
                ui::Rect::from_min_size({0.0f, 0.0f}, {300.0f, 300.0f}), ctx.screen_rect());
    // Without item spacing the heights add up exactly: 1 for the hairline, then 1 + 30 = 31 after
    // the vertical line.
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

// A swatch button at `button_x` whose pop-up holds contents `content_width` wide.
struct Swatch {
  Swatch(float x, float width) : button_x(x), content_width(width) {}
  widget_fixture::Backend b;
  float button_x;
  float content_width;
  bool shown = false;
  ui::Response button;

  // The returned function captures this object by pointer, so the Swatch must outlive it and stay
  // in place. Each run refreshes button and shown.
  ui::NullBackend::UiFn draw() {
    return widget_fixture::in_region(
        ui::Rect::from_min_size({button_x, 100.0f}, {30.0f, 30.0f}), [this](ui::Ui& u) {
          button = u.allocate_exact_size({30.0f, 20.0f}, ui::Sense::click_()).second;
          shown = swatch_popup(u, button, [&](ui::Ui& inner) {
            (void)inner.allocate_exact_size({content_width, 50.0f}, ui::Sense::hover());
          });
        });
  }
  // The lookup key derives from the button's id, so a frame must have been drawn first. If no area
  // is stored, a default state comes back.
  [[nodiscard]] ui::AreaState area() {
    return b.ctx()
        .data()
        .get_persisted<ui::AreaState>(button.id.with("swatch_popup").with("area"))
        .value_or(ui::AreaState{});
  }
};

TEST(Painters, SwatchPopupKeepsInsideTheWindow) {
  struct Case {
    float button_x;
    float content_width;
  };
  // 800-point window: a button 10 points from the right edge, one at the left, and a pop-up
  // wider than the window.
  for (const Case c : {Case{760.0f, 200.0f}, Case{40.0f, 200.0f}, Case{400.0f, 900.0f}}) {
    Swatch s(c.button_x, c.content_width);
    // This frame gives the button its rectangle, which the click below needs for its target.
    s.b.frame(s.draw());
    s.b.click(s.button.rect.center(), s.draw());
    ASSERT_TRUE(s.shown);
    s.b.frame(s.draw());
    const ui::AreaState first = s.area();
    const float w = first.size.x;
    ASSERT_GT(w, 0.0f);
    // The left edge follows the button unless the pop-up would come within 32 points of the
    // window's right edge, and never goes below 0. With w at 200, a button at 760 gives min(760,
    // 568) = 568; with w at 900 the limit is -132, so 0.
    const float expected = std::max(std::min(c.button_x, 800.0f - w - 32.0f), 0.0f);
    EXPECT_EQ(first.pos.x, expected) << c.button_x;
    EXPECT_EQ(first.pos.y, s.button.rect.max.y);
    // The place holds while the pop-up is open, even when the button moves.
    s.button_x -= 20.0f;
    // The button at 40 is the telling case: a position worked out again from the moved button
    // would be 20, not 40.
    s.b.frame(s.draw());
    EXPECT_EQ(s.area().pos.x, expected);
    // A second click on the button closes it.
    s.b.click(s.button.rect.center(), s.draw());
    EXPECT_FALSE(s.shown);
  }
}

TEST(Painters, DockedPanel) {
  const std::vector<std::string> titles{"Layers", "Channels"};
  for (const bool collapsed : {false, true}) {
    widget_fixture::Backend b;
    const Tokens t = Tokens::get(b.ctx());
    std::size_t current = 1;
    std::optional<std::size_t> drawn_tab;
    float body_width = 0.0f;
    ui::Rect used;
    b.frame(widget_fixture::in_region(
        ui::Rect::from_min_size({10.0f, 10.0f}, {260.0f, 400.0f}), [&](ui::Ui& u) {
          // Zero spacing means that the 2 points expected below the panel come from the panel
          // itself.
          u.spacing_mut().item_spacing = {0.0f, 0.0f};
          (void)pro_panel(u, ui::Id::from("panel"), titles, current, collapsed,
                          [&](ui::Ui& body, std::size_t tab) {
                            drawn_tab = tab;
                            body_width = body.max_rect().width();
                            (void)body.allocate_exact_size({10.0f, 40.0f}, ui::Sense::hover());
                          });
          // This one-point probe is placed right after the panel, so its top edge shows where the
          // panel's space ends.
          used = u.allocate_exact_size({1.0f, 1.0f}, ui::Sense::hover()).first;
        }));
    // Keeps the first rectangle filled with the header colour; later ones with the same fill are
    // ignored.
    std::optional<ui::Rounding> header;
    for (const auto& c : b.last_output().shapes)
      if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v);
          r && r->fill == t.header_bg && !header)
        header = r->rounding;
    ASSERT_TRUE(header) << collapsed;
    if (collapsed) {
      EXPECT_EQ(*header, ui::Rounding::same(3.0f));
      EXPECT_FALSE(drawn_tab);
      // Collapsed, only the header's 26 points and the gap of 2 count, so the probe starts at 38.
      EXPECT_EQ(used.min.y, 10.0f + 26.0f + 2.0f);
    } else {
      EXPECT_EQ(*header, (ui::Rounding{3.0f, 3.0f, 0.0f, 0.0f}));
      EXPECT_EQ(drawn_tab, 1u);
      EXPECT_EQ(body_width, 260.0f - 16.0f);
      // Expanded, the 40-point body has 8 points above and below it, so the probe starts at 94.
      // The same inset at both sides leaves a body width of 244.
      EXPECT_EQ(used.min.y, 10.0f + 26.0f + 8.0f + 40.0f + 8.0f + 2.0f);
    }
  }
}

}  // namespace
}  // namespace painters_test
}  // namespace corvanthel_ui::widgets
