// Small pieces of the window chrome that the bars delegate to: the title bar's command search
// button. Interface thread.
#pragma once

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::chrome_ui {

// The search button: a 28-point "search" icon, selected while the command palette is open, its
// tooltip naming the shortcut of "edit.search"; a click opens or closes the palette.
void search_button(const DocumentsContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::chrome_ui
