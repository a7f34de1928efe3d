// Zuruvov (liquify): recorded brush strokes, the coarse displacement field they build, its
// rendering through a surface at full resolution and the small preview image of the workspace.
// Strokes and fields are plain values, each owned by one caller at a time; nothing here fails,
// is cancelled or reports progress.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::zuruvov {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;

// The tool a stroke was made with.
enum class ZuruvovTool : std::uint8_t {
  ForwardWarp,
  Reconstruct,
  Smooth,
  TwirlCw,
  TwirlCcw,
  Pucker,
  Bloat,
  PushLeft,
  Freeze,
  Thaw,
  LassoMask,
  ReconstructAll,
  FreezeAll,
  ThawAll,
  InvertFreeze,
};

// How a tool acts: dab by dab along a drag, on nodes in place, by moving content from a source
// point, on the freeze mask, over the polygon of the whole stroke, or on the whole field at once.
enum class ToolKind : std::uint8_t { Drag, Node, Source, Mask, WholeStroke, WholeField };

[[nodiscard]] ToolKind tool_kind(ZuruvovTool tool);

// One stroke: the tool, its brush and the path it followed.
struct ZuruvovStroke {
  ZuruvovTool tool = ZuruvovTool::ForwardWarp;
  double size = 100.0;      // brush size in pixels
  double density = 50.0;    // 0..100
  double pressure = 100.0;  // 0..100
  double rate = 80.0;       // 0..100
  // The path: each point [x, y] or [x, y, pressure] once validated.
  std::vector<std::vector<double>> points;
  // "reconstructAll": a percentage; "lassoMask": 1 freezes the polygon of the points, 0 thaws it.
  std::optional<double> amount;

  friend bool operator==(const ZuruvovStroke&, const ZuruvovStroke&) = default;

  // Nothing when the stroke can be replayed; otherwise the first problem: a size that is not
  // finite or outside 1..15000, or a point that is not two or three finite numbers.
  std::optional<std::string> validate() const;
};

// A displacement (dx, dy) of one node.
using Offset = std::array<float, 2>;

// A point of a stroke with its pen pressure (0..1).
struct StrokePoint {
  double x = 0.0;
  double y = 0.0;
  double pressure = 1.0;
};

// The displacement field: a grid of nodes every `scale` canvas pixels over `rect`, node (0, 0) at
// the centre of its top-left pixel, reaching more than one step past its right and bottom edges.
// The output pixel at p shows the input at p + d(p) (a backward map).
struct ZuruvovField {
  std::vector<Offset> offsets;  // per node, row by row
  std::vector<float> frozen;    // per node: 0 free .. 1 frozen
  Rect rect;
  double scale = 1.0;
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  Point last;              // the previous dab of the stroke in progress
  double travelled = 0.0;  // distance along the stroke since that dab

  friend bool operator==(const ZuruvovField&, const ZuruvovField&) = default;

  // A zero field over `rect`, `scale` clamped to 1..64: ⌈w / scale⌉ + 2 by ⌈h / scale⌉ + 2 nodes.
  ZuruvovField(const Rect& rect, double scale);

  // The number of nodes a field over `rect` at `scale` has (for estimating its memory first).
  [[nodiscard]] static std::uint64_t node_count(const Rect& rect, double scale);

  // One dab of the stroke's tool centred on (cx, cy) with the drag (dx, dy) and pen pressure
  // 0..1. The canvas rectangle that may have changed, or the zero rectangle.
  Rect dab(const ZuruvovStroke& stroke, double cx, double cy, double dx, double dy,
           double pressure);
  // The dabs of one segment of a stroke at the brush spacing; the union of their rectangles.
  Rect stroke_segment(const ZuruvovStroke& stroke, const StrokePoint& from, const StrokePoint& to);
  // A whole recorded stroke, from its first point; the changed rectangle.
  Rect apply_stroke(const ZuruvovStroke& stroke);
  // A zero field with every stroke applied in order.
  [[nodiscard]] static ZuruvovField from_strokes(const Rect& rect,
                                                 std::span<const ZuruvovStroke> strokes,
                                                 double scale);
  // The largest displacement length over the nodes (in floats), 0 for a zero field.
  [[nodiscard]] float max_displacement() const;
  // Whether every node offset is exactly (0, 0).
  [[nodiscard]] bool is_zero() const;
};

// The displacement at node coordinates (x, y), bilinear between nodes: (0, 0) outside
// (−1, cols) × (−1, rows), the edge nodes' values in the band of half a step beyond.
[[nodiscard]] std::pair<double, double> bilinear(std::span<const Offset> offsets,
                                                 std::uint64_t cols, std::uint64_t rows, double x,
                                                 double y);

// The source rendered through the field at full resolution (Catmull-Rom for the field and the
// pixels, colours premultiplied), in the source's format; tiles the field cannot change are
// shared with the source, and nothing outside the field's rectangle is read or changed.
[[nodiscard]] corvanthel_raster::Surface apply_zuruvov(const corvanthel_raster::Surface& source,
                                                       const ZuruvovField& field);

// A small premultiplied copy of a layer that the workspace renders through the field after every
// dab: proxy pixel (c, r) stands for the S × S canvas square at rect's origin + (c, r)·S.
struct ProxyImage {
  std::vector<std::array<float, 4>> pixels;  // premultiplied RGBA, row by row
  Rect rect;
  double scale = 1.0;  // S, a whole number ≥ 1
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  // The proxy of `rect` of `source` with its longer side at most `max_size` pixels.
  ProxyImage(const corvanthel_raster::Surface& source, const Rect& rect, std::uint64_t max_size);

  // Half-open proxy pixel bounds (x0, y0, x1, y1) covering a canvas rectangle, one pixel of
  // margin on the far sides, within the proxy.
  [[nodiscard]] std::array<std::uint64_t, 4> proxy_rect(const Rect& canvas) const;
  // Overwrites the bounds' pixels of `out` (`width` pixels a row, bytes R, G, B, A premultiplied)
  // with the proxy seen through the field, bilinear for both; rows by0 .. by1 − 1 must lie in it.
  void render(const ZuruvovField& field, const std::array<std::uint64_t, 4>& bounds,
              std::span<std::array<std::uint8_t, 4>> out) const;
};

}  // namespace corvanthel_algo::zuruvov
