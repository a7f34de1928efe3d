// The Rectangle Tool.
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Extends the bar drawn by shape_bar with a corner radius. The field edits the corner_radius
// option in place, within 0 to 10000 px, and its result is ignored because nothing else has to
// react to a change.
void rectangle_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
  panels::separator(ui);
  panels::opt_label(ui, "Radius:");
  (void)widgets::value_field(ui, options(c).corner_radius, {0.0f, 10000.0f}, "px", 62.0f);
}

}  // namespace

// Names ShapeKind::Rectangle as data and leaves the release to the function shape_release, so the
// one function defined here for this tool is its options bar.
const ToolSpec& rectangle_tool() {
  static constexpr ToolSpec kRow{.name = "Rectangle",
                                 .label = "Rectangle Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Rectangle,
                                 .snaps = Snaps::GridPoints,
                                 .release = shape_release,
                                 .options_bar = rectangle_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
