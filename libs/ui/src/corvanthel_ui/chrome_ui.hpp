// Small pieces of the window chrome that the bars delegate to: the title bar's command search
// button and the crop ratio text. Interface thread.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::chrome_ui {

// The search button: a 28-point "search" icon, selected while the command palette is open, its
// tooltip naming the shortcut of "edit.search"; a click opens or closes the palette.
void search_button(const DocumentsContext& c, corvanthel_uikit::Ui& ui);

// The crop tool's ratio text as (width part, height part): "original" gives the document's
// `width` and `height`; otherwise the two decimal numbers either side of the first ":", each
// trimmed of white space, as read (zero, negative and infinite included); none for any other
// text.
[[nodiscard]] std::optional<std::pair<double, double>> crop_ratio(std::string_view text,
                                                                  double width, double height);

}  // namespace corvanthel_ui::chrome_ui
