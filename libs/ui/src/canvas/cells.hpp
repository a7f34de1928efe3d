// Documents side by side: the cell rectangles of a window arrangement, which open document
// takes which cell, and the context menu of a document tab. Called on the interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui {

namespace view_cmds {
// The cells of a tiled arrangement ("tile", "tileAllVertically", "tileAllHorizontally",
// "twoUpVertical", "twoUpHorizontal", "threeUpVertical", "threeUpHorizontal",
// "threeUpStacked", "fourUp", "sixUp") of `area` for `n` documents, in cell order; none for one
// document or fewer and for any other key ("tabs").
[[nodiscard]] std::optional<std::vector<corvanthel_uikit::Rect>> cells(std::string_view layout,
                                                                       corvanthel_uikit::Rect area,
                                                                       std::size_t n);
}  // namespace view_cmds

namespace canvas {

// Which open document (index in tab order) each cell shows, sorted by document index: the
// active document takes the first cell and the documents after it the next ones, wrapping.
// None when documents show one at a time or no document is active.
[[nodiscard]] std::optional<std::vector<std::pair<std::size_t, corvanthel_uikit::Rect>>>
arranged_cells(std::string_view arrangement, corvanthel_uikit::Rect area,
               std::size_t open_documents, std::optional<std::size_t> active);

// The body of a document tab's context menu (Close, Close Others, Close All) for the tab of
// document `index` of `open_documents`; the command id and parameters of the entry clicked this
// frame, after which the menu is closed.
[[nodiscard]] std::optional<std::pair<std::string, corvanthel_base::json::Value>> tab_context_menu(
    corvanthel_uikit::Ui& ui, std::size_t index, std::size_t open_documents);

}  // namespace canvas
}  // namespace corvanthel_ui
