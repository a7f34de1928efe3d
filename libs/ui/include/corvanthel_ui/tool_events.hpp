// The records of pointer events on the document canvas: the modifier keys beside an event, the
// event in document pixels, the canvas drag it builds and the gesture state kept between events,
// and what the endings of the tools' gestures share (the marquee's corners, the selection mode,
// the paint target, the composite's colour, the numbers a command is sent). Interface thread
// only; every command passes the application's command door.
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

// The keys latched in the Modifier Keys panel, which the tools that honour it treat as held (a
// latched Cmd as the command key, which Ctrl is here): a row of the interface's rows.
struct LatchedKeys {
  bool shift = false;
  bool command = false;
  bool alt = false;
};
[[nodiscard]] LatchedKeys& latched_keys(AppInterface& ui);
[[nodiscard]] const LatchedKeys& latched_keys(const AppInterface& ui);

// The event's modifiers with the interface's held-Shift, held-Alt and held-Command overrides.
[[nodiscard]] Mods effective_mods(const AppInterface& ui, Mods m);
// "replace", "add", "subtract" or "intersect" from the modifiers, else the operation index.
[[nodiscard]] std::string selection_mode(std::uint8_t operation, Mods mods);
// "pixels", "mask", "quickMask" or {"channel": index}.
[[nodiscard]] corvanthel_base::json::Value paint_target(const DocumentsView& view);
// The composite's colour at a document point; none off the image, where it is transparent, or
// when the probe fails.
[[nodiscard]] std::optional<std::array<float, 3>> composite_color(CommandDoor& door, double x,
                                                                  double y);

// The two corners of the marquee from the drag and the current point, by the marquee style and
// the from-centre and square rules.
[[nodiscard]] std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& options,
                                                                   const Drag& drag,
                                                                   std::array<double, 2> p);
// Nearest integer, halves away from zero.
[[nodiscard]] double nearest(double v);
// A number for a command: null when not finite.
[[nodiscard]] corvanthel_base::json::Value number(double v);

}  // namespace canvas
}  // namespace corvanthel_ui
