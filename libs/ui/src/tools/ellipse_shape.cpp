// The Ellipse Tool.
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Shows the shared shape bar and supplies the ToolSpec row of a shape tool, which names its shape
// kind and ends in the shared shape_release handler.
void ellipse_shape_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
}

}  // namespace

const ToolSpec& ellipse_shape_tool() {
  // Snapping is set to Snaps::GridPoints here, whereas the custom shape row leaves that field at
  // its default.
  static constexpr ToolSpec kRow{.name = "EllipseShape",
                                 .label = "Ellipse Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Ellipse,
                                 .snaps = Snaps::GridPoints,
                                 .release = shape_release,
                                 .options_bar = ellipse_shape_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
