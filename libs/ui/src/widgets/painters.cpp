/*
 * Draws the small parts of panels and dialogs straight through the frame's painter, with colours
 * and radii looked up from the theme tokens on each call. The simple parts reserve a rectangle and
 * paint into it; the interactive ones also return what the pointer did, and the caller acts on it.
 * Only the swatch pop-up keeps state of its own between frames, as temporary values under ids
 * derived from its button. The panel container combines the tab strip, a menu button and a framed
 * body supplied by the caller.
 */
#include "widgets/painters.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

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
  p.checker(rect, cell, Color32::from_rgb(0xfa, 0xfa, 0xfa), Color32::from_rgb(0xd6, 0xd6, 0xd6));
}

void chevron_icon(ui::Ui& u, ui::Rect rect, Color32 fg, bool) {
  const ui::Vec2 c = rect.center();
  const ui::Stroke stroke{1.3f, scaled(fg, 0.8f)};
  u.painter().line_segment({c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, stroke);
  u.painter().line_segment({c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}, stroke);
}

ui::Response pill_tab(ui::Ui& u, std::string_view label, bool selected) {
  const Tokens t = tokens_of(u);
  // The text is laid out before the rectangle is reserved because its width sets the tab's: a
  // 40-point label gives a 60-point tab, 10 points free on either side. The final colour is chosen
  // only once hovering is known.
  auto galley =
      u.ctx().layout(std::string(i18n::t(label)), {12.5f, ui::FontFamily::named("medium")}, t.text);
  auto [rect, r] = u.allocate_exact_size({galley->size().x + 20.0f, 24.0f}, ui::Sense::click_());
  Color32 text = t.text;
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

bool swatch_popup(ui::Ui& u, const ui::Response& button,
                  const std::function<void(ui::Ui&)>& add_contents) {
  ui::Context ctx = u.ctx();
  const ui::Id popup = button.id.with("swatch_popup");
  const ui::Id remembered = popup.with("left");
  const ui::Id shown_at = popup.with("shown_at");
  if (button.clicked()) ctx.memory().toggle_popup(popup);
  if (!ctx.memory().is_popup_open(popup)) {
    // Both values last for one opening only; dropping them makes the next opening work out its
    // place afresh.
    ctx.data().remove<float>(remembered);
    ctx.data().remove<float>(shown_at);
    return false;
  }
  const ui::Rect area = ctx.screen_rect();
  // The size is the one stored by an earlier showing. Without it the pop-up starts at the button's
  // lower left corner and is placed properly once a width is known.
  const ui::Vec2 measured =
      ctx.data().get_persisted<ui::AreaState>(popup.with("area")).value_or(ui::AreaState{}).size;
  ui::Vec2 pos = button.rect.left_bottom();
  std::optional<float> left = ctx.data().get_temp<float>(remembered);
  if (!left && measured.x > 0.0f) {
    // In a window from 0 to 1000, a 200-point pop-up under a button at 900 goes to min(900, 768) =
    // 768. The outer max lets the left edge win when the window is too narrow.
    left = std::max(std::min(button.rect.min.x, area.max.x - measured.x - 32.0f), area.min.x);
    // Shown close to the right edge, the pop-up is measured squeezed; its place is kept once
    // it has been measured with room for its whole width.
    const float last_x = ctx.data().get_temp<float>(shown_at).value_or(button.rect.min.x);
    // The width must fit in the room there was at the previous position: last shown at 768, 200
    // fits in 232 and the place is kept; last shown at 900, it does not fit in 100 and is worked
    // out again next frame.
    if (measured.x <= area.max.x - last_x + 0.5f) ctx.data().insert_temp(remembered, *left);
  }
  if (left) {
    pos = {*left, button.rect.max.y};
    // Above the button when it does not fit below but does above.
    if (pos.y + measured.y > area.max.y && button.rect.min.y - measured.y >= area.min.y)
      pos.y = button.rect.min.y - measured.y;
  }
  // Stored after the test above has read it, so that the test sees the previous frame's position
  // and not this one.
  ctx.data().insert_temp(shown_at, pos.x);
  // A click on the button itself is the button's to handle: it toggles the pop-up.
  const ui::PointerState& pointer = ctx.input().pointer;
  const bool on_button =
      pointer.press_origin && button.interact_rect.contains(*pointer.press_origin);
  // Contents keep their own width rather than stretching to the window's edge.
  ui::show_popup_at(ctx, popup, pos, [&](ui::Ui& inner) {
    (void)inner.with_layout(ui::Layout::top_down(ui::Align::Min), add_contents);
  });
  // If the press on the button closed the pop-up, the click that follows would toggle it open
  // again. Reopening it here leaves the closing to that toggle, while Escape still closes it.
  if (!ctx.memory().is_popup_open(popup) && on_button && !ctx.input().key_pressed(ui::Key::Escape))
    ctx.memory().open_popup(popup);
  return true;
}

PanelResponse pro_panel(ui::Ui& u, ui::Id panel, std::span<const std::string> titles,
                        std::size_t& current, bool collapsed,
                        const std::function<void(ui::Ui&, std::size_t)>& body) {
  const Tokens t = tokens_of(u);
  PanelResponse out;
  const float w = u.available_width();
  auto [header, hover] = u.allocate_exact_size({w, 26.0f}, ui::Sense::hover());
  (void)hover;
  out.strip = u.interact(header, panel.with("strip"), ui::Sense::click_and_drag());
  u.painter().rect_filled(
      header, collapsed ? ui::Rounding::same(3.0f) : ui::Rounding{3.0f, 3.0f, 0.0f, 0.0f},
      t.header_bg);
  // The tabs may reach to 24 points from the right edge, exactly where the menu button begins: its
  // centre is 14 points in and it is 20 wide. The two numbers must change together.
  out.tabs = tab_strip::pro_tabs(u, panel.with("tabs"), header, titles, current, collapsed,
                                 header.max.x - 24.0f);
  const ui::Rect menu =
      ui::Rect::from_center_size({header.max.x - 14.0f, header.center().y}, {20.0f, 18.0f});
  out.menu = u.interact(menu, panel.with("menu"), ui::Sense::click_());
  const ui::Stroke lines{1.0f, out.menu.hovered() ? t.text_strong : t.text_muted};
  const float cx = menu.center().x, cy = menu.center().y;
  for (const float dy : {-3.5f, 0.0f, 3.5f})
    u.painter().hline(cx - 5.0f, cx + 5.0f, cy + dy, lines);
  if (!collapsed) {
    ui::Frame frame;
    frame.inner_margin = ui::Margin::same(8.0f);
    frame.fill = t.surface_bg;
    frame.rounding = {0.0f, 0.0f, 3.0f, 3.0f};
    frame.show(u, [&](ui::Ui& inner) {
      // The width left after the frame's 8-point margins on both sides, so the body ends flush
      // with the header. The index passed on is the one that stands after the tab strip has run.
      inner.set_width(w - 16.0f);
      body(inner, current);
    });
  }
  u.add_space(2.0f);
  return out;
}

}  // namespace corvanthel_ui::widgets
