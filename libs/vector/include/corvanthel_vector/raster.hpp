// The band scanline rasteriser: closed polylines grouped into components (each with a fill rule
// and a path operation) become exact-area anti-aliased coverage, one f32 in 0..1 per pixel.
// Path operations and inversion are evaluated inside the scan, without polygon clipping.
//
// Build a rasteriser (constructor, then add_component any number of times), then render it any
// number of times from any number of threads: rendering only reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::raster {

using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_vector::FillRule;
using corvanthel_vector::PathOp;

// Box of every accepted segment end point.
struct Bounds {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct RasterData;

// The work limit shapes are drawn with (Rasterizer::limit_work), in steps per 32-row chunk: far
// beyond what any drawing takes, it stops only outlines piled up thousands deep.
inline constexpr std::uint64_t kShapeWorkFloor = std::uint64_t(1) << 22;
inline constexpr std::uint64_t kShapeWorkPerPixel = 1024;

class Rasterizer {
 public:
  Rasterizer();
  // `inverted`: the result is the complement of the combined shape.
  explicit Rasterizer(bool inverted);
  Rasterizer(const Rasterizer& other);
  Rasterizer(Rasterizer&& other) noexcept;
  Rasterizer& operator=(const Rasterizer& other);
  Rasterizer& operator=(Rasterizer&& other) noexcept;
  ~Rasterizer();

  // Appends one component: every polyline (at least two points) is read as a closed polygon.
  // Segments with a non-finite coordinate are skipped entirely.
  void add_component(const std::vector<std::vector<Point>>& polylines, PathOp op, FillRule fill_rule);
  // The same as add_component without restoring the edge order; call sort_edges() before
  // rendering. Lets a builder add many components with one sort.
  void append_component(const std::vector<std::vector<Point>>& polylines, PathOp op, FillRule fill_rule);
  void sort_edges();
  // Appends one component (union, non-zero) to an empty rasteriser that is not inverted, each
  // polyline on the straight run `runs[i]` of a dashed stroke (0: on none, such as the pieces
  // along curves). A row too intricate to sweep exactly whose pieces lie on two runs or more is
  // then drawn run by run, each run's coverage c exact (or by sub-rows where its own pieces
  // cross), and the runs combine as coverages that do not depend on one another:
  // 1 - (1 - c1)(1 - c2)... A pixel that one run reaches alone keeps that run's coverage. Rows
  // within their crossing budget are drawn as by add_component. On any other rasteriser, or
  // when coincident edges of different runs merge, this is add_component.
  void add_runs(const std::vector<std::vector<Point>>& polylines,
                const std::vector<std::uint32_t>& runs);
  // Room for `count` more edges.
  void reserve_edges(std::size_t count);

  // Box of every accepted segment end point; absent while no segment was accepted.
  [[nodiscard]] const std::optional<Bounds>& bounds() const;
  [[nodiscard]] bool inverted() const;
  // True while every component after the first combines by Combine.
  [[nodiscard]] bool all_union() const;
  // Non-horizontal segments accepted so far.
  [[nodiscard]] std::size_t edge_count() const;
  // Multiplies every coverage value rendered from now on by `factor` (in 0..1): the stroke of a
  // dash pattern too fine to draw dash by dash is its solid stroke scaled by what the dashes cover.
  void scale_coverage(float factor);
  [[nodiscard]] float coverage_scale() const;
  // Bounds the work of every later render: the crossing sweeps of one pass over a rectangle (a
  // chunk of 32 rows in `render`) may take at most max(floor, per_pixel × its pixels) steps, a
  // step being a crossing of two edges or an edge visited while the winding beside a change is
  // brought up to date. Past that the render stops with std::length_error. Without a call there
  // is no limit; a limit of thousands of steps a pixel only stops outlines piled up thousands
  // deep, such as a path that retraces the same dashed curve over and over.
  void limit_work(std::uint64_t floor, std::uint64_t per_pixel);

  // Coverage of `rect`, rows top to bottom. Areas of more than 32 rows and 65,536 pixels are
  // rendered in 32-row chunks on the shared pool; the values never depend on the thread count.
  [[nodiscard]] std::vector<float> render(const Rect& rect) const;
  // The same values written into `out`, which holds at least width × height floats (a caller
  // rendering band after band reuses one buffer).
  void render(const Rect& rect, std::span<float> out) const;
  // The same values, computed on the calling thread (for callers that are already parallel).
  [[nodiscard]] std::vector<float> render_serial(const Rect& rect) const;
  // Renders the rows of `rect` into `out`, which holds at least width × height floats.
  void render_into(const Rect& rect, float* out) const;

 private:
  friend struct RasterAccess;
  std::unique_ptr<RasterData> data_;
};

}  // namespace corvanthel_vector::raster
