// The Line Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Describes the Line Tool as a shape tool of kind Line: its bar is the common shape bar followed
// by a weight field, and shape_release handles the end of the gesture.
void line_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
  panels::separator(ui);
  // The field writes straight into the tool options and is limited to 1 to 1000 px.
  panels::opt_label(ui, "Weight:");
  (void)widgets::value_field(ui, options(c).line_weight, {1.0f, 1000.0f}, "px", 58.0f);
}

}  // namespace

// No press or drag callback is set here; the row names only the release.
const ToolSpec& line_tool() {
  static constexpr ToolSpec kRow{.name = "Line",
                                 .label = "Line Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Line,
                                 .snaps = Snaps::GridPoints,
                                 .release = shape_release,
                                 .options_bar = line_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
