// Small pieces from which panels and dialogs are assembled: field surfaces, section labels,
// separators, the transparency checkerboard, the drop-down chevron, pill-shaped tabs, the
// swatch pop-up and the container of docked panels. Interface thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_uikit/response.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_uikit {
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::widgets {

namespace ui_types = corvanthel_uikit;

// Fills the rectangle at the theme's small corner radius; `raised` does not change the look.
void surface(corvanthel_uikit::Ui& ui, ui_types::Rect rect, ui_types::Color32 fill, bool raised);
void section_label(corvanthel_uikit::Ui& ui, std::string_view text);
// A full-width horizontal rule one point high.
void hairline(corvanthel_uikit::Ui& ui);
// A vertical rule in a 9-point-wide slot.
void vline(corvanthel_uikit::Ui& ui, float height);
// Light and dark cells of `cell` points from the top-left light cell, cut at the rectangle.
void checker(const corvanthel_uikit::Painter& painter, ui_types::Rect rect, float cell);
// A small down-pointing chevron in 80 % of `fg`, centred in `rect`.
void chevron_icon(corvanthel_uikit::Ui& ui, ui_types::Rect rect, ui_types::Color32 fg, bool open);
corvanthel_uikit::Response pill_tab(corvanthel_uikit::Ui& ui, std::string_view label,
                                    bool selected);

// The pop-up of a swatch button, opened and closed by clicks on the button: below the button,
// moved left to keep 32 points inside the window's right edge (never past its left edge), or
// above when it does not fit below; it keeps its place while open. True while it is shown.
bool swatch_popup(corvanthel_uikit::Ui& ui, const corvanthel_uikit::Response& button,
                  const std::function<void(corvanthel_uikit::Ui&)>& add_contents);

// What the header of a docked panel did this frame; the dock decides what it means.
struct PanelResponse {
  corvanthel_uikit::Response strip;  // click and drag over the whole header
  tab_strip::StripResult tabs;
  corvanthel_uikit::Response menu;
};

// A docked panel: a 26-point header with the tabs and a menu button, and unless collapsed the
// body frame in which `body` draws the current tab's content at the panel width − 16.
PanelResponse pro_panel(corvanthel_uikit::Ui& ui, corvanthel_uikit::Id panel,
                        std::span<const std::string> titles, std::size_t& current, bool collapsed,
                        const std::function<void(corvanthel_uikit::Ui&, std::size_t)>& body);

}  // namespace corvanthel_ui::widgets
