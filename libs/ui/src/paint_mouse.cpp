/*
 * Handles pointer input that does something other than paint. pointer_secondary and quick_pick
 * keep what they decide in the canvas's shared gesture state and return true when they have taken
 * the event. resized touches no state: it works out a brush's size and hardness from the length of
 * a drag.
 */
#include "paint_mouse.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::paint_mouse {

namespace json = corvanthel_base::json;
using canvas::Phase;

bool is_painting_tool(Tool tool) { return tools::spec(tool).has(tools::kPainting); }

bool pointer_secondary(const EditContext& c, bool pressed, bool modified,
                       std::array<float, 2> position) {
  canvas::Gestures& g = c.ui.gestures;
  const Tool tool = c.ui.ui_state.tool;
  // This test comes before the erase preference, so a held modifier wins over it. A resize state
  // of 1 takes the event even after the modifier is let go.
  if (is_painting_tool(tool) && (modified || g.resize.state == 1)) {
    // A release clears the flag, and so does a press during a running drag; the event counts as
    // taken either way.
    g.pending_secondary = pressed && !g.drag;
    return true;
  }
  if (tools::spec(tool).has(tools::kRightClickErases) &&
      c.docs.engine.prefs.tools.right_click_with_painting_tools ==
          corvanthel_engine::prefs::RightClickPaint::Erase) {
    g.pending_erase = pressed;
    return true;
  }
  // This notes where the popup goes but still returns false, so the press is not claimed.
  if (pressed && is_painting_tool(tool)) c.ui.ui_state.brush_popup_at = position;
  return false;
}

bool quick_pick(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods& mods) {
  canvas::Gestures& g = c.ui.gestures;
  switch (event.phase) {
    case Phase::Pressed: {
      // The keys are looked at on the press alone. Later events follow the flag, so letting go of
      // a key halfway does not hand the rest of the drag to the tool.
      if (g.drag || c.docs.engine.active_doc() == nullptr ||
          !(mods.alt && mods.ctrl && mods.mac_cmd))
        return false;
      auto picked = c.door.run("layer.pickAt", json::Object{{"x", canvas::number(event.x)},
                                                            {"y", canvas::number(event.y)},
                                                            {"target", "layer"},
                                                            {"mode", "replace"}});
      if (!picked) {
        c.ui.ui_state.status = picked.error().message;
        c.ui.ui_state.status_error = true;
      }
      // Set after a failed pick too, so that its drag and release are also taken.
      g.quick_pick = true;
      return true;
    }
    case Phase::Dragged: return g.quick_pick;
    // Returns the flag and clears it in one step, ready for the next press.
    case Phase::Released: return std::exchange(g.quick_pick, false);
  }
  return false;
}

bool brush_resize(const EditContext& c, const canvas::ToolEvent& event, const canvas::Mods&, bool) {
  canvas::Gestures& g = c.ui.gestures;
  if (event.phase == Phase::Pressed) g.resize.state = 2;
  // No brush settings exist to start from, so a resize is never running.
  return false;
}

// The size changes by twice the sideways distance, and hardness by the vertical distance times the
// zoom over 200. From size 20 and hardness 0.5, a drag of 15 and 40 at zoom 1 gives 20 + 30 = 50
// and 0.5 + 0.2 = 0.7; at zoom 2 the hardness is 0.9.
std::array<float, 2> resized(float start_size, float start_hardness, double dx, double dy,
                             bool mirrored, double zoom) {
  if (!std::isfinite(dx)) dx = 0.0;
  if (!std::isfinite(dy)) dy = 0.0;
  if (mirrored) dx = -dx;
  // The negated comparison catches NaN as well as zero and negative zooms.
  if (!(zoom > 0.0) || !std::isfinite(zoom)) zoom = 1.0;
  const double size = std::clamp(std::round(double(start_size) + 2.0 * dx), 1.0, 5000.0);
  const double hardness =
      std::round(std::clamp(double(start_hardness) + dy * zoom / 200.0, 0.0, 1.0) * 100.0) / 100.0;
  return {float(size), float(hardness)};
}

}  // namespace corvanthel_ui::paint_mouse
