// The Custom Shape Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/preset_browser.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Fills the options bar of a shape-group tool and supplies its ToolSpec row. The bar is the shape
// bar that the ellipse shape tool shows as well, followed by a picker for the shape itself.
void custom_shape_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
  panels::separator(ui);
  preset_panels::shape_picker(c, ui);
}

}  // namespace

const ToolSpec& custom_shape_tool() {
  // Designated initialisers must follow the order in which ToolSpec declares its fields, so a new
  // entry goes at its declared place, not at the end.
  static constexpr ToolSpec kRow{.name = "CustomShape",
                                 .label = "Custom Shape Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Custom,
                                 .release = shape_release,
                                 .options_bar = custom_shape_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
