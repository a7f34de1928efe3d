/*
 * Draws the small pieces that panels have in common, with colours from the theme's tokens except
 * for the checkerboard's fixed greys. The functions that are given a rectangle paint inside it and
 * claim no layout space. The others allocate their own space first and then paint into what they
 * got, so calling them moves the layout on.
 */
#include "corvanthel_ui/painters.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "paint_util.hpp"

namespace corvanthel_ui::widgets {

namespace ui = corvanthel_uikit;
using paint_util::scaled;
using paint_util::small_radius;
using paint_util::tokens_of;
using ui::Color32;

void surface(ui::Ui& u, ui::Rect rect, Color32 fill, bool) {
  u.painter().rect_filled(rect, small_radius(tokens_of(u)), fill);
}

void section_label(ui::Ui& u, std::string_view text) {
  const Tokens t = tokens_of(u);
  // The text is laid out before any space is claimed, because its measured size is the size to
  // allocate.
  auto galley = u.ctx().layout(std::string(i18n::t(text)), {11.5f, ui::FontFamily::named("medium")},
                               t.text_muted);
  auto [rect, r] = u.allocate_exact_size(galley->size(), ui::Sense::hover());
  (void)r;
  u.painter().galley(rect.min, galley, t.text_muted);
}

void hairline(ui::Ui& u) {
  auto [rect, r] = u.allocate_exact_size({u.available_width(), 1.0f}, ui::Sense::hover());
  (void)r;
  u.painter().hline(rect.min.x, rect.max.x, rect.center().y, {1.0f, tokens_of(u).hairline});
}

void vline(ui::Ui& u, float height) {
  auto [rect, r] = u.allocate_exact_size({9.0f, height}, ui::Sense::hover());
  (void)r;
  u.painter().vline(rect.center().x, rect.min.y, rect.max.y, {1.0f, tokens_of(u).hairline});
}

void checker(const ui::Painter& p, ui::Rect rect, float cell) {
  p.rect_filled(rect, {}, Color32::from_rgb(0xfa, 0xfa, 0xfa));
  // Rounding up covers a partly filled last column or row: a width of 20 with cells of 8 gives 3
  // columns, and the last is cut to 4 below.
  const float cols = std::ceil(rect.width() / cell), rows = std::ceil(rect.height() / cell);
  // Written as a negated comparison so that NaN, which 0 / 0 gives, also stops here, before the
  // conversion to int.
  if (!(cols >= 1.0f) || !(rows >= 1.0f)) return;
  const Color32 dark = Color32::from_rgb(0xd6, 0xd6, 0xd6);
  for (int r = 0; r < int(rows); ++r) {
    for (int k = 0; k < int(cols); ++k) {
      // Cells with an even sum keep the light fill painted first, so the top left cell is light.
      if ((r + k) % 2 == 0) continue;
      const float x = rect.min.x + float(k) * cell, y = rect.min.y + float(r) * cell;
      p.rect_filled({{std::max(x, rect.min.x), std::max(y, rect.min.y)},
                     {std::min(x + cell, rect.max.x), std::min(y + cell, rect.max.y)}},
                    {}, dark);
    }
  }
}

void chevron_icon(ui::Ui& u, ui::Rect rect, Color32 fg, bool) {
  const ui::Vec2 c = rect.center();
  // Two strokes meet 1.6 below the centre, which makes a "v" 6.4 wide whatever the size of the
  // rectangle.
  const ui::Stroke stroke{1.3f, scaled(fg, 0.8f)};
  u.painter().line_segment({c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, stroke);
  u.painter().line_segment({c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}, stroke);
}

ui::Response pill_tab(ui::Ui& u, std::string_view label, bool selected) {
  const Tokens t = tokens_of(u);
  auto galley =
      u.ctx().layout(std::string(i18n::t(label)), {12.5f, ui::FontFamily::named("medium")}, t.text);
  // The tab is 20 wider than its text, which leaves 10 on either side once the text is centred.
  auto [rect, r] = u.allocate_exact_size({galley->size().x + 20.0f, 24.0f}, ui::Sense::click_());
  Color32 text = t.text;
  // Selection is tested before hovering, so the selected tab looks the same under the pointer.
  if (selected) {
    surface(u, rect, t.control_hover, false);
    u.painter().rect_stroke(rect.shrink(0.5f), small_radius(t), {1.0f, t.border});
    text = t.text_strong;
  } else if (r.hovered()) {
    u.painter().rect_filled(rect, small_radius(t), scaled(t.control_hover, 0.6f));
  }
  u.painter().galley(rect.center() - galley->size() * 0.5f, galley, text);
  return r;
}

}  // namespace corvanthel_ui::widgets
