// The Triangle Tool.
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// The brush argument goes unused; it is there because the function is stored in the row's
// options_bar slot. The bar itself comes from the shared shape code.
void triangle_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
}

}  // namespace

const ToolSpec& triangle_tool() {
  // Static storage keeps the returned reference valid for the whole run, and each call hands out
  // the same row.
  static constexpr ToolSpec kRow{.name = "Triangle",
                                 .label = "Triangle Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Triangle,
                                 .snaps = Snaps::GridPoints,
                                 .release = shape_release,
                                 .options_bar = triangle_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
