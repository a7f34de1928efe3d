// Snapping targets: the guide, grid, canvas, layer and selection lines that points and
// rectangles snap to while the user drags on the canvas. Built once per drag, then asked on
// every pointer move. Document pixel coordinates as doubles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine {

namespace transform_cmds {
// The rectangle a transform of the layer starts from: for a group the union of its children's;
// else the content bounds of its pixels (raster, or the cached rendering of a text, shape or
// smart-object layer), or of its layer mask when it has no pixels; cut to the selection's
// bounds when the document has a selection. Empty for a layer not in the tree.
[[nodiscard]] corvanthel_geom::Rect transform_bounds(const corvanthel_doc::Document& doc, corvanthel_doc::LayerId id);
}  // namespace transform_cmds

namespace snap {

// The kinds of snap lines, in priority-free numbering.
enum class SnapKind : std::uint8_t {
  Guide,
  Grid,
  CanvasEdge,
  CanvasCenter,
  LayerEdge,
  LayerCenter,
  SelectionEdge,
};

// "Guide", "Grid", ...
[[nodiscard]] std::string_view name(SnapKind v);

// A line that can be snapped to: its coordinate and its extent along the other axis.
struct Candidate {
  double pos = 0.0;
  double from = 0.0;
  double to = 0.0;
  SnapKind kind = SnapKind::Guide;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// A line the canvas draws after a snap.
struct GuideLine {
  double pos = 0.0;
  double from = 0.0;
  double to = 0.0;
  SnapKind kind = SnapKind::Guide;
  bool vertical = false;
  friend bool operator==(const GuideLine&, const GuideLine&) = default;
};

struct SnapOptions {
  double grid_spacing = 0.0;
  bool guides = false;
  bool grid = false;
  bool layers = false;
  bool canvas = false;
  bool selection = false;
  friend bool operator==(const SnapOptions&, const SnapOptions&) = default;
};

struct SnapPoint {
  std::array<double, 2> point{};
  std::vector<GuideLine> lines;  // the x line first
  std::uint32_t snapped = 0;     // axes that snapped
  friend bool operator==(const SnapPoint&, const SnapPoint&) = default;
};

struct SnapRect {
  double dx = 0.0;
  double dy = 0.0;
  std::vector<GuideLine> lines;
  friend bool operator==(const SnapRect&, const SnapRect&) = default;
};

// The positions of one list of lines in ascending order, with a table of buckets of equal width
// over their range: `first[b]` is the first position whose bucket is b or later, so that a
// search starts next to its answer whatever the number of lines.
struct SortedLines {
  std::vector<double> pos;
  std::vector<std::uint32_t> first;
  double lo = 0.0;
  double per_unit = 0.0;  // buckets per unit of position
  // Fills the table for `pos`, which must be in ascending order and hold no NaN.
  void index();
  // The first index whose position is not below `v` (`std::lower_bound` over `pos`).
  [[nodiscard]] std::size_t lower_bound(double v) const;
  friend bool operator==(const SortedLines&, const SortedLines&) = default;
};

struct SnapTargets {
  std::optional<double> grid;
  std::vector<Candidate> xs;  // vertical lines
  std::vector<Candidate> ys;  // horizontal lines
  std::array<double, 4> canvas{};
  // The indices of `xs` and `ys` in order of position, made by `prepare` so that a question looks
  // only at the lines within its reach; a list changed afterwards is searched whole until
  // `prepare` runs again. The answers are the same either way.
  std::vector<std::uint32_t> x_order;
  std::vector<std::uint32_t> y_order;
  // The positions in that order, side by side, which a question's search walks instead of the
  // candidates themselves.
  SortedLines x_sorted;
  SortedLines y_sorted;

  // Orders both lists' indices by position (`from_document` does it before it returns).
  void prepare();

  // Canvas edges and centre, guides, the grid, the bounds of visible layers not in `excluded`,
  // and the selection's bounds, as the options ask.
  [[nodiscard]] static SnapTargets from_document(const corvanthel_doc::Document& doc, const SnapOptions& options,
                                                 const std::vector<corvanthel_doc::LayerId>& excluded);
  // The two edges and the centre line of (x0, y0, x1, y1) on each axis.
  void add_rect(const std::array<double, 4>& rect, SnapKind edge, SnapKind centre);
  // The candidate (or grid line) nearest to `value` within `tolerance`: guides win ties, else the
  // first of equal candidates; the grid wins only when strictly nearer.
  [[nodiscard]] std::optional<Candidate> nearest(bool vertical, double value, double tolerance) const;
  [[nodiscard]] SnapPoint snap_point(std::array<double, 2> point, double tolerance) const;
  [[nodiscard]] SnapRect snap_rect(const std::array<double, 4>& rect, double tolerance) const;
};

// The rectangle a layer contributes, or none (not in the tree, a group, an adjustment layer
// without a mask, or empty bounds).
[[nodiscard]] std::optional<std::array<double, 4>> layer_rect(const corvanthel_doc::Document& doc,
                                                              corvanthel_doc::LayerId id);

}  // namespace snap

}  // namespace corvanthel_engine
