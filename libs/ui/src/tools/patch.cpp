// The Patch Tool.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// A press inside the selection drags it; its release runs the tool on the offset.
Press patch_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  // A press that does not start a selection drag is passed on as an ordinary drag, which the row's
  // lasso settings finish as a new selection.
  if (!retouch_ui::patch_drags_selection(c, {e.x, e.y}, mods)) return Press::Drag;
  // A set `patch_press` is what marks a patch drag as under way; patch_drag and patch_release both
  // test it. The old preview point is cleared so that nothing is previewed before the pointer
  // moves.
  c.ui.ui_state.patch_press = std::array<double, 2>{e.x, e.y};
  c.ui.ui_state.patch_at.reset();
  return Press::Done;
}

// The drag's last point, which the canvas previews the patch at.
bool patch_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  // Returns false for a drag that patch_press did not claim, leaving it to the lasso.
  if (!c.ui.ui_state.patch_press) return false;
  c.ui.ui_state.patch_at = std::array<double, 2>{e.x, e.y};
  return true;
}

bool patch_release(const EditContext& c, const canvas::ToolEvent& e) {
  // Takes the press point and clears it in one step, so the drag is over before finish_patch runs.
  // A press at (10, 10) released at (30, 15) hands over both points, an offset of (20, 5).
  const auto press = std::exchange(c.ui.ui_state.patch_press, std::nullopt);
  c.ui.ui_state.patch_at.reset();
  if (!press) return false;
  retouch_ui::finish_patch(c, *press, {e.x, e.y});
  return true;
}

void patch_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  ToolOptions& o = options(c);
  retouch_ui::opt(ui, "Patch:");
  // Each pair is the label shown and the text stored in `patch_mode`.
  retouch_ui::exclusive_boxes(ui, o.patch_mode,
                              {{"Source", "source"}, {"Destination", "destination"}});
  panels::separator(ui);
  retouch_ui::opt(ui, "Lasso around an area, then drag the selection");
}

}  // namespace

const ToolSpec& patch_tool() {
  static constexpr ToolSpec kRow{.name = "Patch",
                                 .label = "Patch Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .traits = kPatchPreview,
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso,
                                 .press = patch_press,
                                 .drag = patch_drag,
                                 .release = patch_release,
                                 .options_bar = patch_bar};
  return kRow;
}

}  // namespace corvanthel_ui::tools
