/*
 * Ends a move by sending its offset through the door as one command, and shows a failure in the
 * status line.
 */
#include "corvanthel_ui/move_ui.hpp"

#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tool_events.hpp"

namespace corvanthel_ui::move_ui {

void finish(const EditContext& c, double dx, double dy) {
  // Without this test a click that moved nothing would still run a command.
  if (dx == 0 && dy == 0) return;
  const auto moved = c.door.run(
      "layer.translate",
      corvanthel_base::json::Object{{"dx", canvas::number(dx)}, {"dy", canvas::number(dy)}});
  if (!moved) {
    c.ui.ui_state.status = moved.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::move_ui
