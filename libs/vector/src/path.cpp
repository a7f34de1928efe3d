/*
 * Provides the basic operations on vector paths: enum names and their parsing, the curve segments
 * between knots, a bounding box, affine transforms and debug text. Paths nest as subpaths of
 * knots, and the box, the transform and the debug text walk that nesting down to the points.
 * Nothing here changes its input; results are returned as new values.
 */
#include "corvanthel_vector/path.hpp"

#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_vector {

namespace {

// min / max that ignore a NaN operand (the other side is taken).
double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

}  // namespace

// Each name function and its parser below read the same table, so the two directions cannot drift
// apart.
std::string_view name(PathOp v) { return kPathOpNames.name(v); }
std::string_view name(FillRule v) { return kFillRuleNames.name(v); }
std::string_view name(StrokeAlign v) { return kStrokeAlignNames.name(v); }
std::string_view name(LineCap v) { return kLineCapNames.name(v); }
std::string_view name(LineJoin v) { return kLineJoinNames.name(v); }

std::optional<PathOp> parse_path_op(std::string_view t) { return kPathOpNames.parse(t); }
std::optional<FillRule> parse_fill_rule(std::string_view t) { return kFillRuleNames.parse(t); }
std::optional<StrokeAlign> parse_stroke_align(std::string_view t) {
  return kStrokeAlignNames.parse(t);
}
std::optional<LineCap> parse_line_cap(std::string_view t) { return kLineCapNames.parse(t); }
std::optional<LineJoin> parse_line_join(std::string_view t) { return kLineJoinNames.parse(t); }

std::vector<Segment> Subpath::segments() const {
  std::vector<Segment> out;
  const std::size_t n = knots.size();
  // A lone knot gives no segment even when closed, and the early return also keeps n - 1 below
  // from wrapping round at zero knots.
  if (n <= 1) return out;
  // A closed subpath has one more segment, from the last knot back to the first: three knots give
  // three segments closed and two open.
  const std::size_t count = closed ? n : n - 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The index wraps to 0 only on the closing segment, as an open subpath stops one knot earlier.
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    out.push_back({knots[i].anchor, knots[i].out_ctrl, knots[j].in_ctrl, knots[j].anchor});
  }
  return out;
}

std::optional<std::array<double, 4>> Path::control_bounds() const {
  std::optional<std::array<double, 4>> box;
  for (const Subpath& s : subpaths) {
    for (const Knot& k : s.knots) {
      // Control points count as well as anchors. A Bezier curve stays inside the hull of its
      // control points, so the box encloses the curve but may be larger than it.
      for (const Point& p : {k.anchor, k.in_ctrl, k.out_ctrl}) {
        if (!box) {
          // The first point seeds all four sides, even with a NaN coordinate; the first later
          // number on that axis then replaces it. A side stays NaN only if every coordinate on its
          // axis is NaN, and a path without knots gives no box.
          box = std::array<double, 4>{p.x, p.y, p.x, p.y};
          continue;
        }
        auto& b = *box;
        b[0] = min_ignoring_nan(b[0], p.x);
        b[1] = min_ignoring_nan(b[1], p.y);
        b[2] = max_ignoring_nan(b[2], p.x);
        b[3] = max_ignoring_nan(b[3], p.y);
      }
    }
  }
  return box;
}

Path Path::transform(const Affine& m) const {
  Path out = *this;
  for (Subpath& s : out.subpaths) {
    for (Knot& k : s.knots) {
      // Mapping the control points maps the whole curve, because affine maps preserve Bezier
      // curves. The flags, operations and fill rule come along unchanged with the copy.
      k.anchor = m.apply(k.anchor);
      k.in_ctrl = m.apply(k.in_ctrl);
      k.out_ctrl = m.apply(k.out_ctrl);
    }
  }
  return out;
}

std::string debug_string(const Knot& k) {
  // Doubled braces are fmt's escape for literal ones.
  return fmt::format("Knot {{ anchor: {}, in_ctrl: {}, out_ctrl: {}, smooth: {} }}",
                     corvanthel_geom::debug_string(k.anchor),
                     corvanthel_geom::debug_string(k.in_ctrl),
                     corvanthel_geom::debug_string(k.out_ctrl), k.smooth);
}

std::string debug_string(const Subpath& s) {
  std::string knots;
  for (std::size_t i = 0; i < s.knots.size(); ++i) {
    if (i) knots += ", ";
    knots += debug_string(s.knots[i]);
  }
  return fmt::format("Subpath {{ closed: {}, knots: [{}], op: {} }}", s.closed, knots, name(s.op));
}

std::string debug_string(const Path& p) {
  std::string subs;
  for (std::size_t i = 0; i < p.subpaths.size(); ++i) {
    if (i) subs += ", ";
    subs += debug_string(p.subpaths[i]);
  }
  return fmt::format("Path {{ subpaths: [{}], fill_rule: {}, inverted: {} }}", subs,
                     name(p.fill_rule), p.inverted);
}

}  // namespace corvanthel_vector
