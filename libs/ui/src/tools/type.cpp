// The Horizontal Type Tool, and the pointer handlers both type tools share.
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

// A press that places the caret or grabs a handle still lets the canvas follow the drag, whose
// moves then reach the edit rather than a new-text gesture.
Press type_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!type_tool::pointer_down(c, mods.shift, e.x, e.y)) return Press::Drag;
  const auto& edit = c.ui.ui_state.text_edit;
  return edit && (edit->selecting || edit->box_drag) ? Press::Drag : Press::Done;
}

bool type_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  if (!c.ui.ui_state.text_edit) return false;
  type_tool::pointer_move(c, e.x, e.y);
  return true;
}

// Every release ends a selection drag or a handle drag of the open edit; without an edit the
// new-text gesture's first and last positions make the layer.
bool type_release(const EditContext& c, const canvas::ToolEvent& e) {
  canvas::Gestures& g = c.ui.gestures;
  std::optional<canvas::Drag> drag = std::exchange(g.drag, std::nullopt);
  if (c.ui.ui_state.text_edit) {
    type_tool::pointer_up(c, {e.x, e.y}, {e.x, e.y});
    return true;
  }
  if (drag) type_tool::pointer_up(c, drag->start, {e.x, e.y});
  return true;
}

bool type_double_click(const EditContext& c) {
  if (!c.ui.ui_state.text_edit) return false;
  type_tool::select_word(DocumentsContext{c.docs, c.ui});
  return true;
}

void type_overlay(const DocumentsContext& c, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf) {
  type_tool::draw_overlay(c, ctx, painter, xf);
}

const ToolSpec& type_tool() {
  static constexpr ToolSpec kRow{.name = "Type",
                                 .label = "Horizontal Type Tool",
                                 .key = 'T',
                                 .group = "type",
                                 .preview = Preview::TypeBox,
                                 .text = TextKind::Horizontal,
                                 .snaps = Snaps::Points,
                                 .cursor = text_cursor,
                                 .press = type_press,
                                 .drag = type_drag,
                                 .release = type_release,
                                 .double_click = type_double_click,
                                 .overlay = type_overlay,
                                 .options_bar = type_options};
  return kRow;
}

}  // namespace corvanthel_ui::tools
