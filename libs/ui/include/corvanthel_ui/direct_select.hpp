// The paths the pen and selection tools edit: the reference to one of them as the path commands
// name it, and the editable paths of the active document in the order the pointer hits them.
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui::direct_select {

// The path a tool edits: the document's work path, or a layer's path (a shape layer's own path,
// otherwise its vector mask).
struct PathRef {
  struct Work {
    friend bool operator==(const Work&, const Work&) = default;
  };
  struct Layer {
    corvanthel_doc::LayerId id;
    friend bool operator==(const Layer&, const Layer&) = default;
  };
  std::variant<Work, Layer> kind;

  [[nodiscard]] static PathRef work() { return {Work{}}; }
  [[nodiscard]] static PathRef layer(corvanthel_doc::LayerId id) { return {Layer{id}}; }
  [[nodiscard]] const Layer* as_layer() const { return std::get_if<Layer>(&kind); }
  // {"name": "work"} or {"name": "layer", "layer": id}.
  [[nodiscard]] corvanthel_base::json::Object to_json() const;
  friend bool operator==(const PathRef&, const PathRef&) = default;
};

// The path `ref` names in `doc`, or null when it is gone (a layer without a shape or a vector
// mask, a document without a work path).
[[nodiscard]] const corvanthel_doc::vector::Path* path_of(const corvanthel_doc::Document& doc,
                                                          const PathRef& ref);

// The editable paths of the active document, at most two, earlier ones winning ties: the
// targeted vector mask of a layer that is not a shape, or the active shape layer's path; then
// the work path.
[[nodiscard]] std::vector<std::pair<PathRef, corvanthel_doc::vector::Path>> candidates(
    const DocumentsView& view);

}  // namespace corvanthel_ui::direct_select

namespace corvanthel_uikit {
class Context;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {
struct Mods;
struct ToolEvent;
struct ViewXform;
}  // namespace corvanthel_ui::canvas

namespace corvanthel_ui::direct_select {

using corvanthel_geom::Point;

// A knot or a segment: (subpath index, knot index); a segment is named by its first knot.
using Index = std::pair<std::uint64_t, std::uint64_t>;

// A handle: (subpath, knot, side), side 0 the in control point and 1 the out control point.
struct HandleRef {
  std::uint64_t subpath = 0;
  std::uint64_t knot = 0;
  std::uint8_t side = 0;
  friend bool operator==(const HandleRef&, const HandleRef&) = default;
};

enum class DragWhat : std::uint8_t { MoveAnchors, MoveHandle, BendSegment, ConvertPoint };

// A marquee of anchors.
struct Marquee {
  Point start;
  Point end;
  bool additive = false;
};

// A drag that edits one path.
struct Edit {
  PathRef path;
  corvanthel_doc::vector::Path before;
  std::optional<corvanthel_doc::vector::Path> preview;
  DragWhat what = DragWhat::MoveAnchors;
  std::vector<Index> anchors;  // MoveAnchors
  std::uint64_t subpath = 0;   // MoveHandle, BendSegment, ConvertPoint
  std::uint64_t knot = 0;      // the knot, or the segment's first knot
  bool out = false;            // MoveHandle: the out control point
  bool independent = false;    // MoveHandle
  Point origin;                // MoveHandle: the handle at the press
  double t = 0.0;              // BendSegment
  Point press;
  Point current;
};

// The selection of the Direct Selection tool, held by the application.
struct DirectSelection {
  std::optional<Index> segment;
  std::optional<PathRef> path;
  std::optional<std::variant<Marquee, Edit>> drag;
  std::vector<Index> anchors;
};

// The handles drawn and hit: those of the selected anchors, then those of the clicked segment,
// without those out of range or on their anchor.
[[nodiscard]] std::vector<HandleRef> shown_handles(
    const DirectSelection& selection, const std::vector<corvanthel_doc::vector::Subpath>& subpaths);

// A press, drag movement or release of the pen and selection tools; true when consumed.
bool pointer(const EditContext& c, const canvas::ToolEvent& e, const canvas::Mods& mods);

// The candidate paths with their anchors and shown handles, and the marquee.
void draw_overlay(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf,
                  corvanthel_uikit::Color32 color);

// The Direct Selection tool's anchors and drag: the tool's row of the interface's gesture rows.
[[nodiscard]] DirectSelection& direct_selection(AppInterface& ui);
[[nodiscard]] const DirectSelection& direct_selection(const AppInterface& ui);

}  // namespace corvanthel_ui::direct_select
