// The path and shape tools' options bar, the live shape of a shape-tool drag with its preview
// and its creation, and the sampling of vector paths into screen polylines that every path
// overlay draws with. Interface thread only; documents change only through "shape.create" and
// the custom shape placement.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_uikit {
class Context;
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::canvas {
struct ViewXform;
}

namespace corvanthel_ui::vector_ui {

using Point = corvanthel_geom::Point;
using Vec2 = corvanthel_uikit::Vec2;

// Document points to screen points: x and y each scaled and offset (a negative x scale mirrors
// the view).
struct Mapping {
  double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
  [[nodiscard]] Vec2 operator()(Point p) const {
    return {float(p.x * sx + ox), float(p.y * sy + oy)};
  }
  // The canvas view's document-to-screen mapping.
  [[nodiscard]] static Mapping of(const canvas::ViewXform& xf);
  friend bool operator==(const Mapping&, const Mapping&) = default;
};

// One subpath sampled for drawing.
struct Polyline {
  std::vector<Vec2> points;
  bool closed = false;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};

// True for the tools whose row makes a shape.
[[nodiscard]] bool is_shape_tool(Tool tool);

// Pieces of the path and shape tools' options bars: a translated hint with each {name} replaced
// by the display form of its key; how the pen tools' bar begins (Path or Shape, the path
// operation); how the shape tools' bar begins (the mode, fill, stroke); the Path Selection hint.
void keyed_hint_of(corvanthel_uikit::Ui& ui, std::string_view text,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> keys);
void pen_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
void shape_bar(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);
void path_selection_hint(const ToolMenuContext& c, corvanthel_uikit::Ui& ui);

// The live shape of a drag from `start` to `end` (the parameters of "shape.create" without fill
// and stroke), or nothing when the drag is under a pixel.
[[nodiscard]] std::optional<corvanthel_base::json::Value> shape_geometry(
    const ToolOptions& options, Tool tool, canvas::Mods mods, std::array<double, 2> start,
    std::array<double, 2> end);
// Creates the shape of a finished drag: "shape.create", or the custom shape placed in its box.
void finish_shape(const EditContext& c, Tool tool, std::array<double, 2> start,
                  std::array<double, 2> end, canvas::Mods mods);
// Draws the shape the drag would create now.
void draw_shape_preview(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                        const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf,
                        Tool tool, std::array<double, 2> start, std::array<double, 2> current,
                        canvas::Mods mods);

// The path outlines of the current tool each frame: the Direct Selection overlay for the anchor
// tools (and the Pen with the command key held, and during any Direct Selection drag), else the
// work path and the active shape's outline for the path and shape tools, the targeted vector
// mask for every tool, and the pen's own overlay last; with the shape preview of a shape drag.
void draw_overlay(const DocumentsView& view, corvanthel_uikit::Context& ctx,
                  const corvanthel_uikit::Painter& painter, const canvas::ViewXform& xf);
// A finished Path Selection drag: moves the targeted vector mask, the active shape or the work
// path by end - start (nothing under half a pixel in |dx| + |dy|).
void path_selection_finish(const EditContext& c, std::array<double, 2> start,
                           std::array<double, 2> end);

// A row of the Paths panel.
enum class PathKind : std::uint8_t { Saved, Work, Layer };
struct PathEntry {
  std::string name;
  corvanthel_doc::vector::Path path;
  PathKind kind = PathKind::Saved;
  // The key that names it in commands: the saved name, "work" or "layer".
  [[nodiscard]] std::string key() const;
};

// The saved paths in their order, "Work Path", then the layer's " Shape Path" or " Vector Mask".
[[nodiscard]] std::vector<PathEntry> path_rows(const corvanthel_doc::Document& doc,
                                               std::optional<corvanthel_doc::LayerId> layer);
// The key of the path the path commands act on: the selected row's, else "work", else "layer".
[[nodiscard]] std::optional<std::string> active_path_name(const DocumentsView& view);
// "path.toSelection" of the active path (ending the pen's open subpath first), or the error.
[[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, std::string>
path_to_selection(const EditContext& c, const corvanthel_base::json::Value& params);
// The Paths panel: its rows, their context menu and the button row; runs at most one command.
void paths_panel(const EditContext& c, corvanthel_uikit::Ui& ui);
// The command a panel row or button chose: (id, parameters).
using PanelCommand = std::optional<std::pair<std::string, corvanthel_base::json::Value>>;
// The "Path N" a new saved path takes, and the "{name} copy N" of a duplicate.
[[nodiscard]] std::string next_path_name(const corvanthel_doc::Document& doc);
[[nodiscard]] std::string copy_name(const corvanthel_doc::Document& doc, const std::string& name);

// The shape sections of Properties for shape layer `layer`: "Pathfinder", "Appearance" and the
// live "Shape"; sends at most one "shape.edit" per frame.
void shape_properties(const EditContext& c, corvanthel_uikit::Ui& ui,
                      corvanthel_doc::LayerId layer);
// A paint swatch with its colour pop-up: "#rrggbb" when a colour was picked this frame, "none"
// for "No Color", else nothing.
[[nodiscard]] std::optional<std::string> swatch(corvanthel_uikit::Ui& ui,
                                                const corvanthel_doc::Fill* paint,
                                                std::string_view tooltip);

// One polyline per subpath: 17 points per cubic segment (the shared end point repeated), a lone
// knot as its anchor, an empty subpath as an empty polyline.
[[nodiscard]] std::vector<Polyline> path_lines(
    const std::vector<corvanthel_doc::vector::Subpath>& subpaths, const Mapping& map);
// Each polyline of `path_lines` as an unfilled 1-point outline in `color`.
void draw_outline(const corvanthel_uikit::Painter& painter,
                  const std::vector<corvanthel_doc::vector::Subpath>& subpaths, const Mapping& map,
                  corvanthel_uikit::Color32 color);

// "#rrggbb" of a colour: each of red, green and blue clamped to 0..1, times 255, rounded half
// away from zero.
[[nodiscard]] std::string hex(const std::array<float, 4>& rgba);
// The fill and stroke of a new shape from the options and the interface's colours: the
// foreground fill (null when off) and {"width", "color"} of the background (null at width 0).
[[nodiscard]] corvanthel_base::json::Value new_fill(const DocumentsView& view);
[[nodiscard]] corvanthel_base::json::Value new_stroke(const DocumentsView& view);

}  // namespace corvanthel_ui::vector_ui
