// The window chrome's small pieces.
#include "corvanthel_ui/chrome_ui.hpp"

#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "menus/shortcut_labels.hpp"

namespace corvanthel_ui::chrome_ui {

// Draws the search button and flips `palette_open` on a click, so a second click closes the
// palette again; the flag passed to the button is the one from before that click.
void search_button(const DocumentsContext& c, corvanthel_uikit::Ui& ui) {
  ui.spacing_mut().item_spacing.x = 6.0f;
  const std::string tip = shortcuts::tip_label(c.docs, "Search commands", "edit.search");
  if (icons::button(ui, "search", c.ui.ui_state.palette_open, tip, 28.0f).clicked())
    c.ui.ui_state.palette_open = !c.ui.ui_state.palette_open;
}

}  // namespace corvanthel_ui::chrome_ui
