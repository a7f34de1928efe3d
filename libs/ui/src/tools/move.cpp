// The Move Tool.
#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace {

canvas_cursor::Choice move_cursor(const canvas_cursor::Inputs& in) {
  return system_cursor(in.other_precise ? corvanthel_uikit::CursorIcon::Crosshair
                                        : corvanthel_uikit::CursorIcon::Move);
}

// A press on a guide grabs it; elsewhere the layer under the pointer is picked when auto-select
// is on (the command key turns it around), then the drag moves it.
Press move_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  const ToolOptions& o = c.ui.ui_state.tool_options;
  if (const auto* state = c.docs.engine.active_doc()) {
    const auto guide = rulers::guide_at(state->doc->guides, c.ui.ui_state.guides,
                                        c.ui.ui_state.lock_guides, float(active_zoom(c)), e.x, e.y);
    if (guide) {
      const bool horizontal = guide->first == rulers::Orientation::Horizontal;
      c.ui.guide_drag = rulers::GuideDrag{rulers::GuideDrag::Kind::Move, guide->second,
                                          horizontal ? e.y : e.x, guide->first};
      return Press::Done;
    }
  }
  if (o.move_auto_select != mods.command) {
    (void)c.door.run("layer.pickAt",
                     corvanthel_base::json::Object{{"x", canvas::number(e.x)},
                                                   {"y", canvas::number(e.y)},
                                                   {"target", o.move_target},
                                                   {"mode", mods.shift ? "add" : "replace"}});
  }
  return Press::Drag;
}

bool move_drag(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods) {
  auto& guide = c.ui.guide_drag;
  if (!guide || guide->kind != rulers::GuideDrag::Kind::Move) return false;
  guide->position = guide->orientation == rulers::Orientation::Vertical ? e.x : e.y;
  return true;
}

// A guide dragged off the document is deleted, else it lands where it was let go.
bool move_release(const EditContext& c, const canvas::ToolEvent& e) {
  if (!c.ui.guide_drag || c.ui.guide_drag->kind != rulers::GuideDrag::Kind::Move) return false;
  rulers::GuideDrag finished = *std::exchange(c.ui.guide_drag, std::nullopt);
  finished.position = finished.orientation == rulers::Orientation::Vertical ? e.x : e.y;
  if (const auto* state = c.docs.engine.active_doc()) {
    if (auto cmd = rulers::finish_drag(finished, state->doc->size.width, state->doc->size.height))
      (void)c.door.run(cmd->id, cmd->params);
  }
  return true;
}

}  // namespace

const ToolSpec& move_tool() {
  static constexpr ToolSpec kRow{.name = "Move",
                                 .label = "Move Tool",
                                 .key = 'V',
                                 .group = "move",
                                 .traits = kMovesLayers,
                                 .preview = Preview::MoveLine,
                                 .cursor = move_cursor,
                                 .press = move_press,
                                 .drag = move_drag,
                                 .release = move_release};
  return kRow;
}

}  // namespace corvanthel_ui::tools
