// What the path and shape tools' rows share: the pointer handlers that
// hand presses, drags and releases to the pen, Direct Selection and shape modules.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/direct_select.hpp"
#include "corvanthel_ui/pen_tool.hpp"
#include "corvanthel_ui/vector_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

// Pen-style handlers offer each event to direct_select::pointer first and call the pen module only
// when it returns false. Shape releases work differently: they take the pending drag out of the
// shared gesture state and route it by the tool recorded in that drag.
corvanthel_geom::Point at(const canvas::ToolEvent& e) { return {e.x, e.y}; }

}  // namespace

Press pen_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!direct_select::pointer(c, e, mods)) corvanthel_ui::pen_tool::down(c, mods, at(e));
  return Press::Done;
}

Press anchor_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!direct_select::pointer(c, e, mods))
    corvanthel_ui::pen_tool::anchor_down(c, c.ui.ui_state.tool == Tool::AddAnchorPoint, at(e));
  return Press::Done;
}

bool pen_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!direct_select::pointer(c, e, mods)) corvanthel_ui::pen_tool::moved(c, mods, at(e));
  return true;
}

// No modifiers reach this handler, so Direct Selection gets an empty set, and the pen gets no
// position.
bool pen_release(const EditContext& c, const canvas::ToolEvent& e) {
  if (!direct_select::pointer(c, e, canvas::Mods{})) corvanthel_ui::pen_tool::up(c);
  return true;
}

bool shape_release(const EditContext& c, const canvas::ToolEvent& e) {
  auto& g = c.ui.gestures;
  if (!g.drag || g.drag->kind != canvas::kToolGesture) return false;
  canvas::Drag drag = std::move(*g.drag);
  // Cleared before finishing, so the finish calls run with no drag pending in the gesture state.
  g.drag.reset();
  if (drag.reposition) drag.shift_to({e.x, e.y});
  // The drag's own tool decides, not the current one, which may have changed since the press.
  if (drag.tool == Tool::PathSelection)
    vector_ui::path_selection_finish(c, drag.start, {e.x, e.y});
  else
    vector_ui::finish_shape(c, drag.tool, drag.start, {e.x, e.y}, drag.current);
  return true;
}

}  // namespace corvanthel_ui::tools
