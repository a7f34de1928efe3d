// What several tools' rows share: cursors, digit-key handlers, the retouch press and the fill
// parameters.
#include <algorithm>
#include <cmath>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/analysis_tools.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::tools {

namespace json = corvanthel_base::json;
using canvas_cursor::Choice;
using canvas_cursor::Drawn;
using corvanthel_uikit::CursorIcon;

// Both overloads return the live options of the UI state, not a copy, so a write through the
// reference is seen by the tools and their bars at once.
ToolOptions& options(const ToolMenuContext& c) { return c.ui.ui_state.tool_options; }
ToolOptions& options(const EditContext& c) { return c.ui.ui_state.tool_options; }

Choice system_cursor(CursorIcon icon, bool badge) {
  Choice c;
  c.icon = icon;
  c.badge = badge;
  return c;
}

// The system icon is set to None, leaving the drawn image as the one pointer, and the badge is
// always on for drawn cursors.
Choice drawn_cursor(Drawn what, float size, corvanthel_uikit::Vec2 hot) {
  Choice c;
  c.icon = CursorIcon::None;
  c.drawn = what;
  c.size = size;
  c.hot = hot;
  c.badge = true;
  return c;
}

Choice marked_icon_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(Drawn::MarkedIcon, 22.0f);
}
Choice tip_icon_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(Drawn::Icon, 22.0f, kIconTip);
}
Choice spout_icon_cursor(const canvas_cursor::Inputs&) {
  return drawn_cursor(Drawn::Icon, 22.0f, {0.3f, 0.25f});
}
// The precise-cursor setting for other tools replaces the text beam with a crosshair.
Choice text_cursor(const canvas_cursor::Inputs& in) {
  return system_cursor(in.other_precise ? CursorIcon::Crosshair : CursorIcon::Text);
}

namespace {
// One key is sent per call, nested under "brush", so opacity and flow are changed separately.
void set_brush(const EditContext& c, const char* key, double v) {
  (void)c.door.run("tools.setBrush", json::Object{{"brush", json::Object{{key, v}}}});
}
}  // namespace

// Shift turns the digit key from opacity to flow. Flow is held at 0.01 or more, so a fraction of 0
// gives 1% flow, while opacity may go down to 0.
bool brush_opacity_or_flow(const EditContext& c, bool shift, double fraction) {
  if (shift) {
    set_brush(c, "flow", std::max(fraction, 0.01));
  } else {
    set_brush(c, "opacity", fraction);
  }
  return true;
}

// With Shift held nothing is changed, yet the key still counts as handled.
bool brush_opacity(const EditContext& c, bool shift, double fraction) {
  if (!shift) set_brush(c, "opacity", fraction);
  return true;
}

// A fraction of 0.5 is stored as 50; with Shift held the value stays as it was.
bool fill_opacity(const EditContext& c, bool shift, double fraction) {
  // The option is in percent, as the fill commands and the options bar's field read it.
  if (!shift) c.ui.ui_state.tool_options.fill_opacity = float(fraction * 100.0);
  return true;
}

// Claims the digit key and changes nothing, for tools that have no opacity to set.
bool keeps_opacity(const EditContext&, bool, double) { return true; }

// Alt sets the source at the pointer and ends the press with Done, so no stroke begins from that
// click.
Press alt_sets_source(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  if (!mods.alt) return Press::Drag;
  retouch_ui::set_source(c, e.x, e.y);
  return Press::Done;
}

// The press goes on to start the canvas drag, which brings the drag's moves here; the release
// ends it.
Press analysis_press(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  (void)analysis_ui::pointer(c, e, mods);
  return Press::Drag;
}

// Unlike the press, the move and the release pass on the result of analysis_ui::pointer.
bool analysis_move(const EditContext& c, const canvas::ToolEvent& e, canvas::Mods mods) {
  return analysis_ui::pointer(c, e, mods);
}

// The canvas drag is cleared before the analysis code sees the release. A release carries no
// modifiers, so an empty set is passed.
bool analysis_release(const EditContext& c, const canvas::ToolEvent& e) {
  c.ui.gestures.drag.reset();
  return analysis_ui::pointer(c, e, canvas::Mods{});
}

void analysis_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui, BarBrush&) {
  (void)analysis_ui::options_bar(c, ui, c.ui.ui_state.tool);
}

// The active index is checked against the views before use. With no active document, or an index
// that has no view, the zoom is 1.0.
double active_zoom(const DocumentsView& view) {
  const auto& active = view.docs.engine.active;
  const auto& views = view.ui.ui_state.views;
  if (!active || *active >= views.size()) return 1.0;
  return views[*active].zoom;
}

// Positions are floored to whole pixels: 12.7 becomes 12 and -0.5 becomes -1, where a plain cast
// would give 0 and hit the wrong pixel.
json::Object bucket_params(const ToolOptions& o, const canvas::ToolEvent& e) {
  return json::Object{{"x", canvas::number(std::floor(e.x))},
                      {"y", canvas::number(std::floor(e.y))},
                      {"tolerance", double(o.tolerance)},
                      {"contiguous", o.contiguous},
                      {"antiAlias", o.anti_alias}};
}

}  // namespace corvanthel_ui::tools
