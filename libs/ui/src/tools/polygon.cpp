// The Polygon Tool.
#include <algorithm>
#include <cstdint>

#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Adds a side count to the options shared by shape tools. The value makes a round trip through a
// float for the field and is stored back into the tool options only when edited.
void polygon_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  vector_ui::shape_bar(c, ui);
  ToolOptions& o = options(c);
  panels::separator(ui);
  panels::opt_label(ui, "Sides:");
  float sides = float(o.polygon_sides);
  // Clamping again before the unsigned cast keeps the stored count within 3 to 100 whatever the
  // field returns: 120 becomes 100 and -5 becomes 3.
  if (widgets::value_field(ui, sides, {3.0f, 100.0f}, "", 48.0f).changed())
    o.polygon_sides = std::uint32_t(std::clamp(canvas::nearest(double(sides)), 3.0, 100.0));
}

}  // namespace

// The sides field is the only part defined here; drawing the shape is left to the shared
// shape_release hook with the Polygon kind.
const ToolSpec& polygon_tool() {
  static constexpr ToolSpec kRow{.name = "Polygon",
                                 .label = "Polygon Tool",
                                 .key = 'U',
                                 .group = "shape",
                                 .traits = kReposition | kShowsPaths,
                                 .shape = ShapeKind::Polygon,
                                 .snaps = Snaps::GridPoints,
                                 .release = shape_release,
                                 .options_bar = polygon_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
