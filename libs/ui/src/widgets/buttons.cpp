/*
 * Lays out and paints push buttons, a dialog's row of them, and checkboxes. A button is made in
 * two steps: button_layout turns the label into a galley and a size, then draw_button takes up
 * that size and paints it, so dialog_buttons can add up the width of its row before it draws. The
 * order within the row follows the Os value that set_os keeps in the context's temporary data.
 * Clicks go back to the caller as responses or as the role clicked.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::widgets {

namespace ui = corvanthel_uikit;
using paint_util::scaled;

namespace {

const ui::Id kOsId = ui::Id::from("corvanthel_ui::widgets::Os");

// The place of a role in a dialog's row, counted from the left. The role's number is the index, so
// it must be 0 to 3: role 0 comes last (slot 3) on a Mac and first elsewhere, while the others
// keep their order.
int slot(ButtonRole role, Os os) {
  const int mac[] = {3, 0, 1, 2};
  const int other[] = {0, 1, 2, 3};
  const auto i = static_cast<std::size_t>(role);
  return os == Os::MacOs ? mac[i] : other[i];
}

}  // namespace

Os os(const ui::Context& ctx) {
  return const_cast<ui::Context&>(ctx).data().get_temp<Os>(kOsId).value_or(Os::Other);
}
void set_os(ui::Context& ctx, Os value) { ctx.data().insert_temp(kOsId, value); }

ButtonLayout button_layout(const Ui& u, std::string_view label, Color32 text, float min_width) {
  auto galley = u.ctx().layout(std::string(i18n::t(label)),
                               ui::FontId{13.0f, ui::FontFamily::named("medium")}, text);
  // 14 of padding on either side of the text, but no narrower than min_width: with a min_width of
  // 80, a text 40 wide gives 80 (68 would be too narrow) and one 60 wide gives 88.
  const ui::Vec2 size{std::max(galley->size().x + 28.0f, min_width), 28.0f};
  return {std::move(galley), size};
}

namespace {

// A button of a label laid out already, in `text`.
Response draw_button(Ui& u, const ButtonLayout& layout, Color32 fill, Color32 text, bool primary) {
  auto [r, resp] = u.allocate_exact_size(layout.size, ui::Sense::click_());
  const Tokens tokens = paint_util::tokens_of(u);
  const auto rounding = ui::Rounding::same(std::min(std::round(r.height() * 0.5f), 255.0f));
  const bool pressed = resp.is_pointer_button_down_on();
  const bool hovered = resp.hovered();
  const ui::Painter& p = u.painter();
  if (primary) {
    p.rect_filled(r, rounding, pressed ? scaled(fill, 0.8f) : hovered ? scaled(fill, 0.9f) : fill);
  } else {
    if (hovered || pressed) p.rect_filled(r, rounding, tokens.control_hover);
    // Shrunk by half the stroke's width, so that a line centred on the edge stays inside the
    // button.
    p.rect_stroke(r.shrink(0.75f), rounding, {1.5f, hovered ? tokens.text_strong : tokens.text});
  }
  const ui::Vec2 size = layout.galley->size();
  p.galley(r.center() - size * 0.5f, layout.galley, text);
  return resp;
}

}  // namespace

Response button_impl(Ui& u, std::string_view label, Color32 fill, Color32 text, bool primary,
                     float min_width) {
  return draw_button(u, button_layout(u, label, text, min_width), fill, text, primary);
}

Response secondary_button(Ui& u, std::string_view label, float min_width) {
  const Tokens t = paint_util::tokens_of(u);
  return button_impl(u, label, t.field_bg, t.text_strong, false, min_width);
}

std::optional<ButtonRole> dialog_buttons(Ui& u, std::span<const DialogButton> buttons) {
  const Os platform = os(u.ctx());
  const Tokens t = paint_util::tokens_of(u);
  const float gap = u.spacing().item_spacing.x;
  // Each label laid out once, in the colour it is drawn in: the row's size and the buttons
  // come from the same layouts.
  const auto text_of = [&](const DialogButton& b) {
    return b.role == ButtonRole::Primary ? t.primary_text : t.text_strong;
  };
  std::vector<ButtonLayout> layouts;
  layouts.reserve(buttons.size());
  float width = 0.0f, height = 0.0f;
  for (const DialogButton& b : buttons) {
    layouts.push_back(button_layout(u, b.label, text_of(b), b.min_width));
    width += layouts.back().size.x;
    height = std::max(height, layouts.back().size.y);
  }
  // There is one gap fewer than buttons. The test for an empty row matters because size() - 1 is
  // unsigned and would wrap to a huge width.
  if (!buttons.empty()) width += gap * float(buttons.size() - 1);
  const ui::Rect row = u.allocate_space({width, height});
  std::optional<ButtonRole> clicked;
  Ui inner(u.ctx(), u.layer_id(), u.id().with("dialog_buttons"), row, u.clip_rect());
  inner.set_enabled(u.is_enabled());
  inner.spacing_mut().item_spacing.x = gap;
  inner.region().cursor.min.x = row.min.x;  // laid out left to right from the row's start
  // One pass per slot, so the buttons come out in slot order whatever order the caller gave; two
  // of the same role stay in the caller's order within their pass.
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const DialogButton& b = buttons[i];
      if (slot(b.role, platform) != pass) continue;
      const float w = layouts[i].size.x;
      const ui::Rect cell = ui::Rect::from_min_size(
          {inner.region().cursor.min.x, row.center().y - 14.0f}, {w, 28.0f});
      // The id comes from the button's index in the caller's list, not from its place on screen,
      // so it does not depend on the platform's order.
      Ui cell_ui(u.ctx(), u.layer_id(), inner.id().with(std::uint64_t(i)), cell, u.clip_rect());
      cell_ui.set_enabled(u.is_enabled() && b.enabled);
      const bool primary = b.role == ButtonRole::Primary;
      const Response r = draw_button(cell_ui, layouts[i], primary ? t.primary_bg : t.field_bg,
                                     text_of(b), primary);
      inner.region().cursor.min.x = cell.max.x + gap;
      if (r.clicked() && !clicked) clicked = b.role;
    }
  }
  return clicked;
}

Response checkbox(Ui& u, bool& value, std::string_view label) {
  const std::string text(i18n::t(label));
  const Tokens t = paint_util::tokens_of(u);
  auto row = u.horizontal([&](Ui& h) {
    h.spacing_mut().item_spacing.x = 6.0f;
    auto [r, box] = h.allocate_exact_size({14.0f, 14.0f}, ui::Sense::click_());
    const ui::Painter& p = h.painter();
    const auto rounding = ui::Rounding::same(2.0f);
    if (value) {
      p.rect_filled(r, rounding, t.accent);
      const ui::Stroke mark{1.8f, Color32::white()};
      // The tick's corners in a box from 0 to 14: (3, 7.5), down to (6, 10.5), up to (11, 3.5).
      const ui::Vec2 a{r.min.x + 3.0f, r.center().y + 0.5f};
      const ui::Vec2 b{r.center().x - 1.0f, r.max.y - 3.5f};
      const ui::Vec2 c{r.max.x - 3.0f, r.min.y + 3.5f};
      p.line_segment(a, b, mark);
      p.line_segment(b, c, mark);
    } else {
      p.rect_filled(r, rounding, t.field_bg);
      p.rect_stroke(r.shrink(0.75f), rounding, {1.5f, box.hovered() ? t.text : t.text_muted});
    }
    const Response text_resp =
        h.add(ui::Label(text).text_color(t.text).with_sense(ui::Sense::click_()));
    return box.union_(text_resp);
  });
  Response resp = row.inner;
  // The row is painted by now with the old value; the flipped one shows when the checkbox is next
  // drawn.
  if (resp.clicked()) {
    value = !value;
    resp.mark_changed();
  }
  return resp;
}

Response toggle(Ui& u, bool& value, std::string_view label) { return checkbox(u, value, label); }

}  // namespace corvanthel_ui::widgets
