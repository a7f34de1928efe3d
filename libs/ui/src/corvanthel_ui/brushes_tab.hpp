// The Brushes tab of the Brush Settings window: the brush presets by group, searched, folded,
// picked, dragged between groups, renamed, deleted, saved and imported. Interface thread.
#pragma once

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {
class CorvanthelApp;
}

namespace corvanthel_ui::brushes_tab {

// Draws the tab into `ui` and sends what the user did as commands.
void show(CorvanthelApp& app, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::brushes_tab
