// The Content-Aware Move Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// A press inside the selection drags it; its release runs the tool on the offset.
Press content_aware_move_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  // A press that does not qualify as a selection drag returns Press::Drag and leaves patch_press
  // alone, so the release handler below declines it.
  if (!retouch_ui::patch_drags_selection(c, {e.x, e.y}, mods)) return Press::Drag;
  c.ui.ui_state.patch_press = std::array<double, 2>{e.x, e.y};
  return Press::Done;
}

// Pairs with the press handler: the offset runs from the stored press to this release point.
bool content_aware_move_release(const EditContext& c, const canvas::ToolEvent& e) {
  // The exchange empties patch_press as it reads it, so one press can finish at most one move and
  // a later release finds nothing.
  const auto press = std::exchange(c.ui.ui_state.patch_press, std::nullopt);
  // Without a stored press the release is not claimed, and false reports that to the caller.
  if (!press) return false;
  retouch_ui::finish_content_aware_move(c, *press, {e.x, e.y});
  return true;
}

void content_aware_move_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  // A reference, so the mode, structure, colour and sampling widgets below edit the stored options
  // directly.
  ToolOptions& o = options(c);
  retouch_ui::opt(ui, "Mode:");
  retouch_ui::choice(ui, "cam-mode", o.cam_mode, {{"move", "Move"}, {"extend", "Extend"}}, 90.0f);
  retouch_ui::opt(ui, "Structure:");
  retouch_ui::field(ui, o.cam_structure, 1.0f, 7.0f, "", 40.0f);
  retouch_ui::opt(ui, "Color:");
  retouch_ui::field(ui, o.cam_color, 0.0f, 10.0f, "", 40.0f);
  retouch_ui::sample_all(ui, o);
  panels::separator(ui);
  retouch_ui::opt(ui, "Lasso around an area, then drag the selection");
}

}  // namespace

// The row serves two gestures: Finish::Lasso covers a drag that draws an area, while the press and
// release handlers cover dragging an existing selection.
const ToolSpec& content_aware_move_tool() {
  static constexpr ToolSpec kRow{.name = "ContentAwareMove",
                                 .label = "Content-Aware Move Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso,
                                 .press = content_aware_move_press,
                                 .release = content_aware_move_release,
                                 .options_bar = content_aware_move_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
