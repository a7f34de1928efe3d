// The pen tools on the canvas: the Pen, Freeform Pen and Curvature Pen draw paths and shape
// layers anchor by anchor, and the Add and Delete Anchor Point tools edit them. A gesture edits
// a private copy of one path; its release sends one "path.pen" with the whole path, or one
// "shape.create" for a new shape layer. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_doc/vector.hpp"
#include "corvanthel_ui/direct_select.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/types.hpp"
#include "corvanthel_vector/edit.hpp"

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::pen_tool {

using corvanthel_geom::Point;
using direct_select::PathRef;
namespace vec = corvanthel_doc::vector;

// The open subpath the next click continues.
struct Active {
  PathRef path;
  std::uint64_t subpath = 0;
  bool at_start = false;  // new anchors go before the first knot
  friend bool operator==(const Active&, const Active&) = default;
};

// Where a new subpath goes when none is active.
struct PenTarget {
  PathRef path;
  std::optional<vec::Path> current;  // a copy of that path; absent: an empty path
  bool new_shape = false;            // the edit creates a new shape layer
};

// What a drag of the gesture does.
enum class PenDragKind : std::uint8_t {
  PullHandles,
  CloseHandles,
  PullOutHandle,
  MoveAnchor,
  Freeform,
  Delete
};

// The gesture between a press and its release.
struct PenDrag {
  PathRef target;
  std::optional<Active> next_active;
  vec::Path before;
  vec::Path edited;
  std::vector<Point> points;  // the freeform trail
  std::optional<vec::Path> preview;
  corvanthel_vector::edit::AnchorRef anchor;
  std::optional<std::string> action;
  Point press;
  PenDragKind kind = PenDragKind::PullHandles;
  bool at_start = false;
  bool new_shape = false;
  bool dragged = false;
  bool resmooth = false;
};

// The pen state of the application.
struct Pen {
  std::optional<Active> active;
  std::optional<PenDrag> drag;
};

// The decision a press takes from what lies under the pointer.
enum class PenIntent : std::uint8_t {
  NewSubpath,
  AddAnchor,
  CloseSubpath,
  ContinueSubpath,
  InsertAnchor,
  DeleteAnchor,
  PickAnchor
};

struct IntentHit {
  PenIntent intent = PenIntent::NewSubpath;
  std::optional<corvanthel_vector::edit::Hit> hit;
};

// Where a new subpath goes: a shape layer's path, the targeted vector mask or the work path.
[[nodiscard]] PenTarget new_target(const DocumentsView& view);
// The open subpath the pen continues with a copy of its path; nothing when it is gone.
[[nodiscard]] std::optional<std::pair<Active, vec::Path>> active(const DocumentsView& view);
// The decision a press at `p` would take.
[[nodiscard]] IntentHit intent(const DocumentsView& view, Point p);

// The press of the Pen, Freeform Pen and Curvature Pen.
void down(const EditContext& c, canvas::Mods mods, Point p);
// The press of Add Anchor Point (`add`) and Delete Anchor Point.
void anchor_down(const EditContext& c, bool add, Point p);
// A drag movement.
void moved(const EditContext& c, canvas::Mods mods, Point p);
// The release: sends the gesture's command, or only moves the active subpath.
void up(const EditContext& c);
// Drops the open subpath and any gesture without sending anything.
void cancel(AppInterface& ui);

// `to` on the nearest 45-degree ray from `from` at the same distance.
[[nodiscard]] Point constrain(Point from, Point to);
// The Curvature Pen's smoothing of knot `knot` of subpath `subpath` and its neighbours.
void resmooth(std::vector<vec::Subpath>& subpaths, std::uint64_t subpath, std::uint64_t knot);

// The path being drawn with its current knot, the rubber band and the hint glyph.
void draw_overlay(const DocumentsView& view, const corvanthel_uikit::Painter& painter,
                  const canvas::ViewXform& xf, corvanthel_uikit::Color32 color);

// The pen's open subpath and gesture: the tool's row of the interface's gesture rows.
[[nodiscard]] Pen& pen(AppInterface& ui);
[[nodiscard]] const Pen& pen(const AppInterface& ui);

}  // namespace corvanthel_ui::pen_tool
