// Pointer events on the document canvas reaching the tools: the one entry `tool_event` through
// which real and synthetic presses, drags and releases pass, the canvas drag they build, and the
// completion of a finished gesture into the engine command its tool stands for (selections,
// moved and floated selections, strokes, gradients, the polygonal lasso, the crop). Interface
// thread only; every command passes the application's command door.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/move_mods.hpp"
#include "corvanthel_ui/opacity_keys.hpp"
#include "corvanthel_ui/stylus.hpp"
#include "corvanthel_ui/tool.hpp"

namespace corvanthel_uikit {
struct Modifiers;
}

namespace corvanthel_ui {

struct AppDocuments;
struct ToolOptions;

namespace stroke_trail {
struct Trail;
}

namespace canvas {

// The modifier keys beside a pointer event: Alt, Control, Shift, the physical Command key (the
// Super key on Linux) and the logical command key (Control on Linux).
struct Mods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  // The toolkit's set, which knows no physical Command key.
  [[nodiscard]] static Mods from(const corvanthel_uikit::Modifiers& m);
  friend bool operator==(const Mods&, const Mods&) = default;
};

enum class Phase : std::uint32_t { Pressed = 0, Dragged = 1, Released = 2 };

// A pointer event in document pixels (not rounded); pressure 0..1, 1 for a mouse.
struct ToolEvent {
  Phase phase = Phase::Pressed;
  float pressure = 1.0f;
  double x = 0.0;
  double y = 0.0;
};

// The straight-line lock of a Shift-held stroke: 0 anchored (no direction yet), 1 locked to
// `dir`, 2 none.
struct LineLock {
  std::uint8_t state = 2;
  std::array<double, 2> dir = {1.0, 0.0};
  std::array<double, 2> anchor = {0.0, 0.0};
  friend bool operator==(const LineLock&, const LineLock&) = default;
};

// What a drag does: move the selection outline, move the selected pixels (floating), or the
// tool's own gesture.
inline constexpr std::uint8_t kMoveOutline = 0, kMovePixels = 1, kToolGesture = 2;

// The canvas drag in progress.
struct Drag {
  std::optional<LineLock> line;
  std::vector<std::array<double, 3>> points;  // x, y, pressure
  std::array<double, 2> start = {0.0, 0.0};
  Mods press;
  bool erase = false;
  Mods current;
  bool alt_released = false;
  bool shift_released = false;
  bool reposition = false;
  std::uint8_t kind = kToolGesture;
  Tool tool = starting_tool();

  // The last point, or the start without points.
  [[nodiscard]] std::array<double, 2> end() const;
  // Moves the whole drag so that its last point (or the start) lands on `p`; a drag without
  // points then gets `p` with pressure 1. A non-finite move changes nothing.
  void shift_to(std::array<double, 2> p);
  friend bool operator==(const Drag&, const Drag&) = default;
};

// The end of the last stroke and the document it was made in, for the Shift-click line.
struct StrokeEnd {
  std::uint64_t doc = 0;
  std::array<double, 2> at = {0.0, 0.0};
  friend bool operator==(const StrokeEnd&, const StrokeEnd&) = default;
};

// The brush resize drag: state 2 inactive, 0 started with Alt + Control, 1 with the secondary
// button.
struct BrushResize {
  std::uint8_t state = 2;
  std::array<double, 2> start = {0.0, 0.0};
  float size = 0.0f;
  float hardness = 0.0f;
  std::uint64_t key = 0;
};

// The gesture state the application keeps between pointer events.
struct LivePaint;

struct Gestures {
  std::optional<Drag> drag;
  // The live stroke of the drag in progress, shown on the canvas; none without one.
  std::shared_ptr<LivePaint> live;
  // Where the drag in progress has painted, for the brushes that paint only at the release;
  // none before its first frame and between drags.
  std::shared_ptr<stroke_trail::Trail> trail;
  bool alt_eyedropper = false;
  bool pending_erase = false;
  bool pending_secondary = false;
  // The secondary button's press in progress on the canvas erases or resizes the brush: its
  // drag and click go to the tools.
  bool secondary_paints = false;
  bool quick_pick = false;
  std::optional<StrokeEnd> last_stroke;
  move_mods::MoveState move;
  BrushResize resize;
  StylusFeed feed;
  Stylus stylus{feed};
  std::optional<opacity_keys::Digit> digit;
  // The pen's eraser end as last seen, and the tool it replaced.
  bool pen_eraser = false;
  std::optional<Tool> before_eraser;
};

// Tool groups.
// Shift-click draws a straight segment from the last stroke's end.
[[nodiscard]] bool is_stroke_tool(Tool tool);
// Painted while dragging.
[[nodiscard]] bool is_live_stroke_tool(Tool tool);
// An Alt-press samples the colour instead of painting.
[[nodiscard]] bool is_alt_eyedropper_tool(Tool tool);
// A press inside a selection may move it.
[[nodiscard]] bool is_selection_move_tool(Tool tool);
// The tools whose drag follows the pointer whole while the reposition key is held.
[[nodiscard]] bool is_reposition_tool(Tool tool);

// The event's modifiers with the interface's held-Shift, held-Alt and held-Command overrides.
[[nodiscard]] Mods effective_mods(const AppInterface& ui, Mods m);
// The modifiers `tool` sees: `effective_mods`, and for the tools that honour the Modifier Keys
// panel the keys latched there (a latched Cmd as the command key, which Ctrl is here).
[[nodiscard]] Mods tool_mods(const AppInterface& ui, Tool tool, Mods m);

// The single entry of pointer events on the canvas.
void tool_event(const GestureContext& c, ToolEvent event, Mods mods);
// A pointer move: extends the drag in progress (repositioning, Shift constraint, points closer
// than 0.25 dropped, one stylus sample per point).
void tool_move(const EditContext& c, Mods mods, double x, double y, float pressure);

// 0 moves the selection outline, 1 the selected pixels, 2 the tool's own gesture.
[[nodiscard]] std::uint8_t selection_drag_kind(const DocumentsView& view, Tool tool, double x,
                                               double y, Mods mods);
// "replace", "add", "subtract" or "intersect" from the modifiers, else the operation index.
[[nodiscard]] std::string selection_mode(std::uint8_t operation, Mods mods);
// "pixels", "mask", "quickMask" or {"channel": index}.
[[nodiscard]] corvanthel_base::json::Value paint_target(const DocumentsView& view);
// The composite's colour at a document point; none off the image, where it is transparent, or
// when the probe fails.
[[nodiscard]] std::optional<std::array<float, 3>> composite_color(CommandDoor& door, double x,
                                                                  double y);
// Sets the foreground colour (the background with Alt) from the composite.
void sample_eyedropper(CommandDoor& door, Mods mods, double x, double y);

// ---- completion ----

// Turns a finished drag into its command.
void finish_gesture(const GestureContext& c, Drag drag);
// The two corners of the marquee from the drag and the current point, by the marquee style and
// the from-centre and square rules.
[[nodiscard]] std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& options,
                                                                   const Drag& drag,
                                                                   std::array<double, 2> p);
// A lasso outline as "select.lasso" in the selection mode of its press; fewer than three points
// deselect.
void finish_lasso(const EditContext& c, const Drag& drag);
// A click of the polygonal lasso: the first fixes the mode; a click near the first of three or
// more points closes the polygon.
void polygon_click(const EditContext& c, Mods mods, double x, double y);
// Sends the polygon as a lasso selection (more than two points) and clears it.
void commit_polygon(const EditContext& c);
// Sends the crop rectangle and clears it.
void commit_crop(const EditContext& c);

// Nearest integer, halves away from zero.
[[nodiscard]] double nearest(double v);
// A number for a command: null when not finite.
[[nodiscard]] corvanthel_base::json::Value number(double v);

}  // namespace canvas
}  // namespace corvanthel_ui
