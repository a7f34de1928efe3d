// Small pieces from which panels and dialogs are assembled: field surfaces, section labels,
// separators, the transparency checkerboard, the drop-down chevron and pill-shaped tabs.
// Interface thread only.
#pragma once

#include <string_view>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Painter;
class Ui;
class Response;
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

}  // namespace corvanthel_ui::widgets
