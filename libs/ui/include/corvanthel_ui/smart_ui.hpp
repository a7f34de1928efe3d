// What the Layers panel shows of smart objects: the "Smart Filters" header and one row per
// smart filter under a smart object's row, with their visibility eyes; the reopened dialog of a
// smart filter with its stored parameters and the confirmation that stores them back; and the
// badge on a smart object's thumbnail. Interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Layer;
struct SmartFilter;
}  // namespace corvanthel_doc
namespace corvanthel_uikit {
class Ui;
}
namespace corvanthel_ui {
struct DockContext;
}

namespace corvanthel_ui::smart_ui {

// The height of a header or filter row.
inline constexpr float kFilterRowHeight = 22.0f;

// The (command id, parameters) pairs the Layers panel runs after drawing.
using Commands = std::vector<std::pair<std::string, corvanthel_base::json::Value>>;

// How many rows `filter_rows` draws for `layer`: none unless it is a smart object with filters,
// else the header and one per filter.
[[nodiscard]] std::size_t filter_row_count(const corvanthel_doc::Layer& layer);

// The text of a filter row.
[[nodiscard]] std::string filter_label(const corvanthel_doc::SmartFilter& filter);

// The rows under a smart object's row, the newest filter first; `depth` is the layer's nesting.
void filter_rows(const DockContext& c, corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer,
                 std::size_t depth, Commands& commands);

// Opens the dialog of filter `index` of the smart object on layer `layer` with its stored
// parameters; nothing when the index is out of range or the filter's command has no dialog.
void open_editor(const DockContext& c, corvanthel_doc::LayerId layer,
                 const corvanthel_doc::Layer& smart_object, std::size_t index);

// The command a confirmed dialog runs: "layer.smartFilter.setParams" for a reopened smart
// filter's dialog, else the dialog's own command unchanged.
[[nodiscard]] std::pair<std::string, corvanthel_base::json::Value> confirm_command(
    const corvanthel_base::json::Object& form, std::string_view id,
    corvanthel_base::json::Value params);

// The badge on the thumbnail of a smart object layer (nothing for other layers).
void thumb_badge(corvanthel_uikit::Ui& ui, const corvanthel_doc::Layer& layer,
                 corvanthel_uikit::Rect thumbnail);

}  // namespace corvanthel_ui::smart_ui
