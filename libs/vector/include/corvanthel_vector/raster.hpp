// The band scanline rasteriser: closed polylines grouped into components (each with a fill rule
// and a path operation) become exact-area anti-aliased coverage, one f32 in 0..1 per pixel.
// Path operations and inversion are evaluated inside the scan, without polygon clipping.
//
// Build a rasteriser (constructor, then add_component any number of times), then render it any
// number of times from any number of threads: rendering only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_doc/vector.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_vector::raster {

using corvanthel_doc::vector::FillRule;
using corvanthel_doc::vector::PathOp;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;

// One non-horizontal segment, stored top end first.
struct Edge {
  double x_top = 0;      // x of the upper end point
  double y_top = 0;      // the smaller y
  double y_bottom = 0;   // always greater than y_top
  double dxdy = 0;       // x change per unit of y
  std::int32_t dir = 1;  // +1 when the segment runs downward in polyline order, -1 upward
  std::uint32_t component = 0;
  friend bool operator==(const Edge&, const Edge&) = default;
};

struct Component {
  FillRule fill_rule = FillRule::NonZero;
  PathOp op = PathOp::Combine;
  friend bool operator==(const Component&, const Component&) = default;
};

// An edge as it crosses one horizontal band [ya, yb].
struct BandEdge {
  double x_top = 0;     // x at ya
  double x_bottom = 0;  // x at yb
  double x_mid = 0;     // mean of the two
  std::uint32_t edge = 0;
};

// Scratch of one rendering pass; never shared between threads.
struct RowState {
  std::vector<std::uint32_t> active;   // edges crossing the current row
  std::vector<double> breaks;          // y values cutting the row into bands
  std::vector<BandEdge> band_edges;    // edges of the band being processed
  std::vector<std::int32_t> winding;   // one winding count per component
  std::vector<float> acc;              // width + 1 accumulation cells of the current row
  std::vector<std::uint32_t> scratch;  // reordering of `active` after a band is sorted
  // Band edges visited in the current row, and the amount past which a row stops splitting
  // bands at crossings (so a row of thousands of mutually crossing edges cannot hang).
  std::size_t work = 0;
  // Scratch of the crossing search: suffix minima of the band edges' ends, per-component sums
  // of downward and upward steps, and the components a block touches.
  std::vector<double> suf_top, suf_bottom;
  std::vector<std::int32_t> low, high;
  std::vector<std::uint32_t> touched;
  std::size_t work_budget = 0;

  // A row whose edges fall into groups that are apart in x over the whole row is swept one group
  // at a time, each cut only at its own end points: a group's bands start from the winding left
  // of it. `items` holds each active edge's x range over the row, sorted by its left end.
  struct RowItem {
    double lo = 0, hi = 0;
    std::uint32_t edge = 0;
  };
  // A change of the winding left of the current group at height y (an end point of an edge of a
  // group before it inside the row); `events` keeps the net changes, sorted, without zeros.
  struct WindingEvent {
    double y = 0;
    std::uint32_t component = 0;
    std::int32_t delta = 0;
  };
  std::vector<RowItem> items, merged;
  std::size_t fresh = 0;  // edges appended to `active` for the current row
  std::vector<WindingEvent> events, group_events;
  std::vector<std::int32_t> left;        // winding left of the group, per component
  std::vector<std::uint32_t> left_list;  // the components with a non-zero `left` entry
  std::vector<std::uint8_t> left_mark;   // membership of `left_list`
  int left_inside = 0;                   // components inside by their `left` entry
  bool use_left = false;                 // the bands start from `left`, not from zero
  bool add_base = true;                  // the bands add the inverted background
};

// A row stops splitting bands at edge crossings once it has visited this many band edges, or 64
// per active edge when that is more; the remaining crossings are accumulated in mid-band order.
inline constexpr std::size_t kRowWorkBudget = std::size_t(1) << 18;

// Box of every accepted segment end point.
struct Bounds {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Rasterizer {
  std::optional<Bounds> bounds;  // absent while no segment was accepted
  std::vector<Edge> edges;       // sorted by y_top (stable, IEEE total order)
  std::vector<Component> components;
  bool inverted = false;  // the result is the complement of the combined shape
  bool all_union = true;  // every component after the first combines by Combine

  Rasterizer() = default;
  explicit Rasterizer(bool inverted_) : inverted(inverted_) {}

  // Appends one component: every polyline (at least two points) is read as a closed polygon.
  // Segments with a non-finite coordinate are skipped entirely.
  void add_component(const std::vector<std::vector<Point>>& polylines, PathOp op, FillRule fill_rule);
  // The same as add_component without restoring the edge order; call sort_edges() before
  // rendering. Lets a builder add many components with one sort.
  void append_component(const std::vector<std::vector<Point>>& polylines, PathOp op, FillRule fill_rule);
  void sort_edges();

  // Coverage of `rect`, rows top to bottom. Areas of more than 32 rows and 65,536 pixels are
  // rendered in 32-row chunks on the shared pool; the values never depend on the thread count.
  std::vector<float> render(const Rect& rect) const;
  // The same values, computed on the calling thread (for callers that are already parallel).
  std::vector<float> render_serial(const Rect& rect) const;
  // Renders the rows of `rect` into `out`, which holds at least width × height floats.
  void render_into(const Rect& rect, float* out) const;
  // Accumulates the band [ya, yb] of the current row into state.acc; x0 is the left edge of
  // the rectangle and depth the subdivision depth (0 for the bands of a row).
  void band(std::int32_t x0, RowState& state, std::uint32_t depth, double ya, double yb) const;

 private:
  void accumulate(std::int32_t x0, RowState& state, double t) const;
  // The first pair of band edges that cross inside the band in a way that matters, with their
  // differences at the top (d0) and bottom (d1) of the band.
  bool find_crossing(RowState& state, double& d0, double& d1) const;
  // Sweeps the row [e_top, e_top + 1] group by group; false, having drawn nothing, when the row
  // is one group or an edge position overflowed (the whole-row sweep then draws it).
  bool render_groups(std::int32_t x0, RowState& state, double e_top) const;
  // Loads the winding left of the group into state.winding (for the general operation test).
  void load_left(RowState& state) const;
  void clear_left(RowState& state) const;
};

}  // namespace corvanthel_vector::raster
