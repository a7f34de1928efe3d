// The content of a shape layer: its outline path, interior fill, outline stroke, the live shape
// it was drawn as, its last rendering and the kept PSD shape data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanthel_raster/surface.hpp"
#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector {

// An outline stroke in document pixels. A shape without a stroke has none at all.
struct ShapeStroke {
  float width = 1.0f;
  Fill paint;
  float opacity = 1.0f;
  StrokeAlign align = StrokeAlign::Center;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4.0f;
  std::vector<float> dashes;  // dash, gap, ... in stroke widths; empty for a solid stroke
  float dash_offset = 0.0f;   // in stroke widths
  friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;
};

struct ShapeLayer {
  Path path;
  std::optional<Fill> fill;                         // absent: not filled
  std::optional<ShapeStroke> stroke;                // absent: no stroke
  std::optional<LiveShape> live;                    // absent for a free-form path
  std::optional<corvanthel_raster::Surface> cache;  // last rendering, absent until rendered
  SharedBytes psd_raw;                              // carried unchanged for writing back

  friend bool operator==(const ShapeLayer& a, const ShapeLayer& b) {
    return a.path == b.path && a.fill == b.fill && a.stroke == b.stroke && a.live == b.live &&
           a.cache == b.cache && same_bytes(a.psd_raw, b.psd_raw);
  }
};

[[nodiscard]] std::string debug_string(const LiveShape& v);
[[nodiscard]] std::string debug_string(const VectorMask& v);
[[nodiscard]] std::string debug_string(const NamedPath& v);
[[nodiscard]] std::string debug_string(const ClippingPath& v);
[[nodiscard]] std::string debug_string(const ShapeStroke& v);
[[nodiscard]] std::string debug_string(const ShapeLayer& v);

}  // namespace corvanthel_vector
