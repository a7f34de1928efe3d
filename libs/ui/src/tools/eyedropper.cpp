// The Eyedropper Tool.
#include "corvanthel_ui/contexts.hpp"
#include "tools/endings.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Samples the composite under the pointer during the whole gesture and supplies the cursor and
// ToolSpec row for it. Press and drag both go through sample_eyedropper in endings.cpp, so the
// colour follows the pointer and the release has nothing left to commit.
canvas_cursor::Choice eyedropper_cursor(const canvas_cursor::Inputs& in) {
  // The precise setting is tested first, so the crosshair replaces the drawn icon.
  if (in.other_precise) return system_cursor(corvanthel_uikit::CursorIcon::Crosshair);
  return drawn_cursor(canvas_cursor::Drawn::Icon, 20.0f, kIconTip);
}

// Every press and move samples the composite; the release does nothing.
Press eyedropper_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  tools::sample_eyedropper(c.door, mods, e.x, e.y);
  // Done is returned even when nothing could be sampled, as sample_eyedropper reports no result.
  return Press::Done;
}

bool eyedropper_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  // The modifiers of each move choose the target, so pressing Alt midway switches from foreground
  // to background.
  tools::sample_eyedropper(c.door, mods, e.x, e.y);
  return true;
}

bool eyedropper_release(const EditContext&, const canvas::ToolEvent&) { return true; }

}  // namespace

const ToolSpec& eyedropper_tool() {
  static constexpr ToolSpec kRow{.name = "Eyedropper",
                                 .label = "Eyedropper Tool",
                                 .key = 'I',
                                 .group = "measure",
                                 .traits = kKeptBar,
                                 .cursor = eyedropper_cursor,
                                 .press = eyedropper_press,
                                 .drag = eyedropper_drag,
                                 .release = eyedropper_release,
                                 .options_bar = eyedropper_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
