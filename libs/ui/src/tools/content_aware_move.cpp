// The Content-Aware Move Tool.
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// A press inside the selection drags it; its release runs the tool on the offset.
Press content_aware_move_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!retouch_ui::patch_drags_selection(c, {e.x, e.y}, mods)) return Press::Drag;
  c.ui.ui_state.patch_press = std::array<double, 2>{e.x, e.y};
  return Press::Done;
}

bool content_aware_move_release(const EditContext& c, const canvas::ToolEvent& e) {
  const auto press = std::exchange(c.ui.ui_state.patch_press, std::nullopt);
  if (!press) return false;
  retouch_ui::finish_content_aware_move(c, *press, {e.x, e.y});
  return true;
}

}  // namespace

const ToolSpec& content_aware_move_tool() {
  static constexpr ToolSpec kRow{.name = "ContentAwareMove",
                                 .label = "Content-Aware Move Tool",
                                 .key = 'J',
                                 .group = "heal",
                                 .finish = Finish::Lasso,
                                 .preview = Preview::Lasso,
                                 .press = content_aware_move_press,
                                 .release = content_aware_move_release};
  return kRow;
}

}  // namespace corvanthel_ui::tools
