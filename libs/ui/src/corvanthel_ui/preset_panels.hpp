// The preset pickers the tools' options bars hold: the custom shape picker and the placing of the
// chosen custom shape into a dragged box. Interface thread only.
#pragma once

#include <array>
#include <string>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Ui;
}

namespace corvanthel_ui::preset_panels {

// What the pickers have chosen.
struct Picks {
  std::string custom_shape;  // empty: none chosen yet
};

// The name of the custom shape a drag places: the chosen one, else "Heart".
[[nodiscard]] std::string chosen_shape(const DocumentsView& view);
// The custom shape picker of the Custom Shape tool's options bar.
void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
// Places the chosen custom shape into `rect` ({x, y, width, height}), keeping its aspect when
// asked, with the fill and stroke of a new shape; an error goes to the status line.
void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         corvanthel_base::json::Value fill, corvanthel_base::json::Value stroke);

}  // namespace corvanthel_ui::preset_panels
