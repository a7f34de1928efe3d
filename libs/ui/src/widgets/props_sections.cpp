/*
 * Draws the heading of a collapsible section and tells the caller whether to draw its contents.
 * The open state lives in the context's temporary data under the strip's id, so callers hold none
 * of it but must pass the same id in every frame.
 */
#include "corvanthel_ui/props_sections.hpp"

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::props_layout {

namespace uik = corvanthel_uikit;

bool section_strip(uik::Ui& ui, uik::Id id, std::string_view title, float height) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  // A section never clicked has no stored value and counts as open.
  bool open = ctx.data().get_temp<bool>(id).value_or(true);
  const auto [row, r] =
      ui.allocate_exact_size({ui.available_width(), height}, uik::Sense::click_());
  // The click is handled before the chevron is drawn, so icon and return value change in the same
  // frame.
  if (r.clicked()) {
    open = !open;
    ctx.data().insert_temp(id, open);
  }
  const float cy = row.center().y;
  icons::image(ui, open ? "chevron-down" : "chevron-right", t.text,
               uik::Rect::from_center_size({row.min.x + 7.0f, cy}, {11.0f, 11.0f}));
  const auto g = ui.painter().layout_no_wrap(
      i18n::t(title), {12.0f, uik::FontFamily::named("semibold")}, t.text_strong);
  ui.painter().galley({row.min.x + 18.0f, cy - g->size().y * 0.5f}, g, t.text_strong);
  return open;
}

bool section(uik::Ui& ui, std::string_view key, std::string_view title) {
  ui.add_space(4.0f);
  widgets::hairline(ui);
  // The id comes from the key, not the title: a reworded title keeps its state, and two sections
  // with one key open and close together.
  const bool open = section_strip(ui, uik::Id::from("props-section").with(key), title, 24.0f);
  if (open) ui.add_space(2.0f);
  return open;
}

}  // namespace corvanthel_ui::props_layout
