// The Slice Tool: a drag draws a new user slice, a click selects the slice under the pointer.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/slice_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// slice_ui::pointer keeps its own drag state, so a press it handles is Done and no canvas drag is
// started. Drag is returned just when it declines the event.
Press slice_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  return slice_ui::pointer(c, e) ? Press::Done : Press::Drag;
}

bool slice_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  return slice_ui::pointer(c, e);
}

// The same call serves press, drag and release; slice_ui::pointer tells them apart by the event's
// phase.
bool slice_release(const EditContext& c, const canvas::ToolEvent& e) {
  return slice_ui::pointer(c, e);
}

void slice_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  (void)slice_ui::options_bar(c, ui, c.ui.ui_state.tool);
}

// kDrawsSlices is what makes the shared handlers draw new slices. The Slice Select row uses the
// same handlers without that trait, and so selects and moves.
const ToolSpec& slice_tool() {
  static constexpr ToolSpec kRow{.name = "Slice",
                                 .label = "Slice Tool",
                                 .key = 'C',
                                 .group = "crop",
                                 .traits = kSlices | kDrawsSlices,
                                 .press = slice_press,
                                 .drag = slice_drag,
                                 .release = slice_release,
                                 .options_bar = slice_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
