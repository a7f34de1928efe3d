#include "widgets/dropdown.hpp"

#include <algorithm>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::widgets {

namespace ui = corvanthel_uikit;

std::optional<std::size_t> dropdown_entries(ui::Ui& u, std::string_view id,
                                            std::span<const DropdownEntry> entries, float width) {
  const auto first = std::find_if(entries.begin(), entries.end(),
                                  [](const DropdownEntry& e) { return e.current; });
  const std::string shown =
      first == entries.end() ? std::string("\u2014") : std::string(i18n::t(first->label));
  std::optional<std::size_t> picked;
  ui::ComboBox(u.id().with(id), shown)
      .with_width(width)
      .with_height(420.0f)
      .show_ui(u, [&](ui::Ui& popup) {
        // An entry (which may be a layer's or a document's name) shows on one row no wider than
        // the window: only that much of it is laid out.
        const ui::FontId font = popup.text_style_font(ui::TextStyle::Button);
        const float room = std::max(width, popup.ctx().screen_rect().width());
        for (std::size_t i = 0; i < entries.size(); ++i) {
          ui::Response r = popup.selectable_label(
              entries[i].current, std::string(ui::row_head(i18n::t(entries[i].label), font, room)));
          if (!entries[i].tooltip.empty())
            r = r.on_hover_text(std::string(i18n::t(entries[i].tooltip)));
          if (r.clicked()) {
            picked = i;
            popup.close_menu();
          }
        }
      });
  return picked;
}

}  // namespace corvanthel_ui::widgets
