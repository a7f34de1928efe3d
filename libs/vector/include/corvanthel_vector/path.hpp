// Vector paths and the records built on them: subpaths of cubic knots, path operations, fill
// rules, stroke enumerations, live-shape parameters, vector masks and saved paths.
// Plain values; every operation here only reads its inputs and is safe from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_vector {

using corvanthel_base::same_bytes;
using corvanthel_base::SharedBytes;
using corvanthel_geom::Affine;
using corvanthel_geom::Point;

// How a subpath combines with the subpaths before it. Join continues the previous component
// (same winding count) instead of starting a new shape.
enum class PathOp : std::uint8_t { Combine, Subtract, Intersect, Exclude, Join };
// The names of the values, in their order.
inline constexpr auto kPathOpNames =
    corvanthel_base::enum_names<PathOp>("Combine", "Subtract", "Intersect", "Exclude", "Join");
// How the winding count decides inside: NonZero (count != 0) or EvenOdd (count odd).
enum class FillRule : std::uint8_t { NonZero, EvenOdd };
// The names of the values, in their order.
inline constexpr auto kFillRuleNames = corvanthel_base::enum_names<FillRule>("NonZero", "EvenOdd");
enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
// The names of the values, in their order.
inline constexpr auto kStrokeAlignNames =
    corvanthel_base::enum_names<StrokeAlign>("Inside", "Center", "Outside");
enum class LineCap : std::uint8_t { Butt, Round, Square };
// The names of the values, in their order.
inline constexpr auto kLineCapNames =
    corvanthel_base::enum_names<LineCap>("Butt", "Round", "Square");
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
// The names of the values, in their order.
inline constexpr auto kLineJoinNames =
    corvanthel_base::enum_names<LineJoin>("Miter", "Round", "Bevel");

// Variant names, as written to the manifest and shown in diagnostics.
[[nodiscard]] std::string_view name(PathOp v);
[[nodiscard]] std::string_view name(FillRule v);
[[nodiscard]] std::string_view name(StrokeAlign v);
[[nodiscard]] std::string_view name(LineCap v);
[[nodiscard]] std::string_view name(LineJoin v);
// The variant with that exact name, or nothing.
[[nodiscard]] std::optional<PathOp> parse_path_op(std::string_view text);
[[nodiscard]] std::optional<FillRule> parse_fill_rule(std::string_view text);
[[nodiscard]] std::optional<StrokeAlign> parse_stroke_align(std::string_view text);
[[nodiscard]] std::optional<LineCap> parse_line_cap(std::string_view text);
[[nodiscard]] std::optional<LineJoin> parse_line_join(std::string_view text);

// One anchor of a subpath with the handles of the segments arriving at and leaving it. A knot
// whose handles equal its anchor is a corner.
struct Knot {
  Point anchor;
  Point in_ctrl;
  Point out_ctrl;
  bool smooth = false;

  // A corner knot at p (both handles on the anchor).
  [[nodiscard]] static Knot corner(Point p) { return {p, p, p, false}; }
  friend bool operator==(const Knot&, const Knot&) = default;
};

// One segment: start anchor, first handle, second handle, end anchor.
using Segment = std::array<Point, 4>;

struct Subpath {
  bool closed = false;
  std::vector<Knot> knots;
  PathOp op = PathOp::Combine;

  // The cubic segments in path order: knot i to knot i+1, plus the closing segment from the
  // last knot back to the first when closed. Fewer than two knots give none.
  [[nodiscard]] std::vector<Segment> segments() const;
  friend bool operator==(const Subpath&, const Subpath&) = default;
};

struct Path {
  std::vector<Subpath> subpaths;
  FillRule fill_rule = FillRule::NonZero;
  bool inverted = false;

  // The box {min x, min y, max x, max y} of every anchor and handle; absent without knots.
  // NaN coordinates are ignored unless every coordinate of that axis is NaN.
  [[nodiscard]] std::optional<std::array<double, 4>> control_bounds() const;
  // The same path with every anchor and handle mapped by `m`.
  [[nodiscard]] Path transform(const Affine& m) const;
  friend bool operator==(const Path&, const Path&) = default;
};

// The parametric shape a shape layer was drawn as. Rectangles are {x, y, width, height}.
struct LiveShape {
  struct Rect {
    std::array<double, 4> rect{};
    std::array<double, 4> radii{};  // top-left, top-right, bottom-right, bottom-left
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  struct Ellipse {
    std::array<double, 4> rect{};
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Polygon {
    std::array<double, 4> rect{};
    std::uint32_t sides = 0;
    double star_ratio = 0.0;
    friend bool operator==(const Polygon&, const Polygon&) = default;
  };
  struct Line {
    std::array<double, 2> from{};
    std::array<double, 2> to{};
    double weight = 0.0;
    friend bool operator==(const Line&, const Line&) = default;
  };
  std::variant<Rect, Ellipse, Polygon, Line> kind;
  friend bool operator==(const LiveShape&, const LiveShape&) = default;
};

// A layer's vector mask: the layer shows inside `path`.
struct VectorMask {
  Path path;
  bool enabled = true;
  bool linked = true;
  float density = 1.0f;  // 1 hides fully
  float feather = 0.0f;  // pixels; applied by the callers of the mask coverage
  friend bool operator==(const VectorMask&, const VectorMask&) = default;
};

// A saved path of the document's path list. `psd_raw` is carried unchanged for writing back.
struct NamedPath {
  std::string name;
  Path path;
  SharedBytes psd_raw;
  friend bool operator==(const NamedPath& a, const NamedPath& b) {
    return a.name == b.name && a.path == b.path && same_bytes(a.psd_raw, b.psd_raw);
  }
};

// The document's choice of clipping path.
struct ClippingPath {
  std::string name;
  float flatness = 0.0f;
  friend bool operator==(const ClippingPath&, const ClippingPath&) = default;
};

// Debug forms, for diagnostics only, fields in declaration order:
// "Knot { anchor: Point { x: 1.0, y: 2.0 }, in_ctrl: ..., out_ctrl: ..., smooth: false }".
[[nodiscard]] std::string debug_string(const Knot& k);
[[nodiscard]] std::string debug_string(const Subpath& s);
[[nodiscard]] std::string debug_string(const Path& p);

}  // namespace corvanthel_vector
