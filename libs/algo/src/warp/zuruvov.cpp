/*
 * Keeps a grid of displacements and mask values over a rectangle, edits it with brush strokes and
 * resamples images through it. An offset points from an output position to the place its colour is
 * read from, so tools that move the picture one way store offsets the other way. `from_strokes`
 * replays strokes through `apply_stroke`, which handles whole-field tools and the lasso itself and
 * breaks the rest into dabs by way of `stroke_segment`. The segments of a stroke share `last` and
 * `travelled`, so they must run in order after `apply_stroke` has reset both. `apply_zuruvov`
 * renders the full surface with cubic filtering, while `ProxyImage` renders a reduced copy
 * bilinearly.
 */
#include "corvanthel_algo/zuruvov.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::zuruvov {

namespace {

using corvanthel_base::saturating_cast;
using corvanthel_raster::Surface;

// Stands for "nothing changed" in the rectangles that the editing methods return.
constexpr Rect kNoRect{0, 0, 0, 0};

// The most source pixels a piece of `apply_zuruvov` reads into memory at once.
constexpr std::uint64_t kHeldWindow = std::uint64_t{1} << 20;

// A node count along one axis: ⌈extent / scale⌉ + 2.
std::uint64_t zv_axis_nodes(std::int64_t extent, double scale) {
  // The two extra nodes carry the grid past the far edge, so pixels there still have nodes on both
  // sides. An extent of 100 at scale 8 gives 13 + 2 = 15 nodes, and an extent of 0 gives 2.
  return static_cast<std::uint64_t>(std::ceil(static_cast<double>(extent) / scale)) + 2;
}

// Keeps the node spacing within 1..64 pixels, so later divisions by it cannot meet zero. Infinity
// becomes 64.
double zv_clamp_scale(double scale) {
  if (!(scale >= 1.0)) return 1.0;  // NaN too
  return std::min(scale, 64.0);
}

// The integer rectangle of double edges, each saturated to 32 bits.
Rect zv_rect(double x0, double y0, double x1, double y1) {
  return {saturating_cast<std::int32_t>(x0), saturating_cast<std::int32_t>(y0),
          saturating_cast<std::int32_t>(x1), saturating_cast<std::int32_t>(y1)};
}

// Gives callers one fixed value for an empty result, whatever edges the intersection left behind.
Rect zv_nonempty_or_zero(const Rect& r) { return r.is_empty() ? kNoRect : r; }

// The Catmull-Rom (Keys, a = −0.5) weights of the samples at −1, 0, 1, 2 for the fraction t.
std::array<double, 4> zv_cubic_weights(double t) {
  // The weights add up to 1. At t = 0 they are 0, 1, 0, 0, so a whole position returns its sample
  // unchanged; at t = 0.5 they are −0.0625, 0.5625, 0.5625, −0.0625. The negative outer weights
  // can push a sum outside the range of its samples, which is why `apply_zuruvov` clamps its
  // results.
  const double t2 = t * t;
  const double t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
          0.5 * t3 - 0.5 * t2};
}

// A point of a recorded stroke: its pressure is the third value, else 1.
StrokePoint zv_point(const std::vector<double>& p) {
  // Reads the first two values unchecked, so callers must drop shorter points first, as
  // `apply_stroke` does.
  return {p[0], p[1], p.size() >= 3 ? p[2] : 1.0};
}

bool zv_is_drag(ZuruvovTool tool) { return tool_kind(tool) == ToolKind::Drag; }

// Ascending doubles with NaN after every number.
bool zv_total_less(double a, double b) {
  // `std::sort` needs a strict weak order, which plain `<` does not give once a NaN is among the
  // values.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

// The stroke code here asks just whether a tool is Drag: such a tool needs motion, so it makes no
// dab at a stroke's first point. LassoMask is listed as Drag too, but `apply_stroke` fills its
// outline before any dab is considered.
ToolKind tool_kind(ZuruvovTool tool) {
  switch (tool) {
    case ZuruvovTool::ForwardWarp:
    case ZuruvovTool::PushLeft:
      return ToolKind::Drag;
    case ZuruvovTool::Reconstruct:
    case ZuruvovTool::Smooth:
      return ToolKind::Node;
    case ZuruvovTool::TwirlCw:
    case ZuruvovTool::TwirlCcw:
    case ZuruvovTool::Pucker:
    case ZuruvovTool::Bloat:
      return ToolKind::Source;
    case ZuruvovTool::Freeze:
    case ZuruvovTool::Thaw:
      return ToolKind::Mask;
    case ZuruvovTool::LassoMask:
      return ToolKind::Drag;
    case ZuruvovTool::ReconstructAll:
    case ZuruvovTool::FreezeAll:
    case ZuruvovTool::ThawAll:
    case ZuruvovTool::InvertFreeze:
      return ToolKind::WholeField;
  }
  return ToolKind::Source;
}

// Returns a message for the first problem found, or nothing when the stroke is valid. It covers
// size and points; rate, density and pressure are clamped in `dab` instead.
std::optional<std::string> ZuruvovStroke::validate() const {
  // The finiteness test is needed for NaN, which would pass both range comparisons.
  if (!std::isfinite(size) || size < 1.0 || size > 15000.0)
    return "brush size " + corvanthel_base::float_text(size) + " out of range 1..15000";
  for (const std::vector<double>& p : points) {
    bool ok = p.size() == 2 || p.size() == 3;
    for (double v : p) ok = ok && std::isfinite(v);
    if (!ok) return std::string("stroke points are [x, y] or [x, y, pressure]");
  }
  return std::nullopt;
}

// Tells how many nodes a field would have without allocating it. It clamps the scale as the
// constructor does, so the results agree: 100 by 50 pixels at scale 8 gives 15 * 9 = 135.
std::uint64_t ZuruvovField::node_count(const Rect& rect, double scale) {
  const double s = zv_clamp_scale(scale);
  return zv_axis_nodes(rect.width(), s) * zv_axis_nodes(rect.height(), s);
}

// Node (i, j) sits at the pixel centre x0 + 0.5 + i * scale, y0 + 0.5 + j * scale, and is stored
// at j * cols + i in both arrays. All zeros means no displacement and nothing frozen.
ZuruvovField::ZuruvovField(const Rect& r, double s) : rect(r), scale(zv_clamp_scale(s)) {
  cols = zv_axis_nodes(rect.width(), scale);
  rows = zv_axis_nodes(rect.height(), scale);
  offsets.assign(cols * rows, Offset{0.0f, 0.0f});
  frozen.assign(cols * rows, 0.0f);
}

// Samples the offsets at a position given in node units, not pixels. The grid must have at least
// one node along each axis.
std::pair<double, double> bilinear(std::span<const Offset> offsets, std::uint64_t cols,
                                   std::uint64_t rows, double x, double y) {
  const double nc = static_cast<double>(cols);
  const double nr = static_cast<double>(rows);
  // Written as a negated conjunction so that NaN also returns zero. Less than one node beyond the
  // grid the edge value still holds; farther out there is no displacement.
  if (!(x > -1.0 && x < nc && y > -1.0 && y < nr)) return {0.0, 0.0};
  x = std::clamp(x, 0.0, nc - 1.0);
  y = std::clamp(y, 0.0, nr - 1.0);
  // Stopping at the last but one node keeps the right and lower neighbours inside the grid. With 5
  // columns, x = 4 gives i = 3 and fx = 1, which is exactly the last node. A single column uses
  // itself as both neighbours.
  const std::uint64_t i = std::min(static_cast<std::uint64_t>(x), cols >= 2 ? cols - 2 : 0);
  const std::uint64_t j = std::min(static_cast<std::uint64_t>(y), rows >= 2 ? rows - 2 : 0);
  const std::uint64_t i1 = std::min(i + 1, cols - 1);
  const std::uint64_t j1 = std::min(j + 1, rows - 1);
  const double fx = x - static_cast<double>(i);
  const double fy = y - static_cast<double>(j);
  const Offset& a = offsets[j * cols + i];
  const Offset& b = offsets[j * cols + i1];
  const Offset& c = offsets[j1 * cols + i];
  const Offset& d = offsets[j1 * cols + i1];
  std::pair<double, double> out;
  out.first = (a[0] * (1 - fx) + b[0] * fx) * (1 - fy) + (c[0] * (1 - fx) + d[0] * fx) * fy;
  out.second = (a[1] * (1 - fx) + b[1] * fx) * (1 - fy) + (c[1] * (1 - fx) + d[1] * fx) * fy;
  return out;
}

// Makes one brush impression centred on (cx, cy). ForwardWarp and PushLeft use the motion (dx,
// dy); the other tools ignore it. The result is the brush's bounding area clipped to the field, so
// it may include pixels that did not change.
Rect ZuruvovField::dab(const ZuruvovStroke& stroke, double cx, double cy, double dx, double dy,
                       double pen) {
  if (stroke.tool == ZuruvovTool::LassoMask) return kNoRect;
  // The stroke's settings are percentages, scaled here to 0..1, and `pen` is expected to be within
  // 0..1 already. A zero or NaN strength ends the dab before it touches the field.
  const double s = pen * std::clamp(stroke.pressure / 100.0, 0.0, 1.0);
  const double rho = std::clamp(stroke.rate / 100.0, 0.0, 1.0);
  const double delta = std::clamp(stroke.density / 100.0, 0.0, 1.0);
  const double r = std::max(stroke.size * 0.5, 0.5);
  if (!(s > 0.0)) return kNoRect;
  const double x0 = rect.x0;
  const double y0 = rect.y0;
  // Solves the node centre formula for the index at the brush's edges and rounds outwards; the
  // distance test in the loop drops the surplus. With cx = 100, r = 20, x0 = 0 and scale 8, the
  // bounds are floor(9.94) = 9 and ceil(14.94) = 15.
  const double i0 = std::max(std::floor((cx - r - x0 - 0.5) / scale), 0.0);
  const double i1 = std::min(std::max(std::ceil((cx + r - x0 - 0.5) / scale), -1.0),
                             static_cast<double>(cols) - 1.0);
  const double j0 = std::max(std::floor((cy - r - y0 - 0.5) / scale), 0.0);
  const double j1 = std::min(std::max(std::ceil((cy + r - y0 - 0.5) / scale), -1.0),
                             static_cast<double>(rows) - 1.0);
  // Catches a brush that lies wholly beside the field, as well as NaN bounds, before the casts to
  // unsigned.
  if (!(i0 <= i1) || !(j0 <= j1)) return kNoRect;
  const auto ni0 = static_cast<std::uint64_t>(i0);
  const auto ni1 = static_cast<std::uint64_t>(i1);
  const auto nj0 = static_cast<std::uint64_t>(j0);
  const auto nj1 = static_cast<std::uint64_t>(j1);
  const double inv_r2 = 1.0 / (r * r);
  // The new state of the node block, computed from the field as it was before the dab and
  // written back at the end, so that no node sees another's update of the same dab.
  const std::uint64_t bw = ni1 - ni0 + 1;
  std::vector<Offset> new_offsets((nj1 - nj0 + 1) * bw);
  std::vector<float> new_mask(new_offsets.size());
  // The block starts as a copy because nodes the loop skips, and whichever array the tool leaves
  // alone, are written back too.
  for (std::uint64_t j = nj0; j <= nj1; ++j) {
    std::copy_n(offsets.begin() + static_cast<std::ptrdiff_t>(j * cols + ni0), bw,
                new_offsets.begin() + static_cast<std::ptrdiff_t>((j - nj0) * bw));
    std::copy_n(frozen.begin() + static_cast<std::ptrdiff_t>(j * cols + ni0), bw,
                new_mask.begin() + static_cast<std::ptrdiff_t>((j - nj0) * bw));
  }
  for (std::uint64_t j = nj0; j <= nj1; ++j) {
    const double py = y0 + 0.5 + static_cast<double>(j) * scale;
    for (std::uint64_t i = ni0; i <= ni1; ++i) {
      const double px = x0 + 0.5 + static_cast<double>(i) * scale;
      const double ex = px - cx;
      const double ey = py - cy;
      // Squared distance from the centre as a share of the squared radius, which avoids a square
      // root. Nodes on the rim or beyond are left alone.
      const double t2 = (ex * ex + ey * ey) * inv_r2;
      if (!(t2 < 1.0)) continue;
      // Density blends a flat disc with a soft falloff. At density 0 every node inside the radius
      // gets `s`; at density 100 a node half a radius out has t2 = 0.25 and gets 0.5625 * s.
      const double f = s * ((1.0 - delta) + delta * (1.0 - t2) * (1.0 - t2));
      const std::size_t k = j * cols + i;
      const std::size_t b = (j - nj0) * bw + (i - ni0);
      const float mask = frozen[k];
      // The mask tools must come before the mask weighting below: a fully frozen node has weight 0
      // there and could never be thawed.
      if (stroke.tool == ZuruvovTool::Freeze) {
        new_mask[b] = static_cast<float>(std::min(mask + f, 1.0));
        continue;
      }
      if (stroke.tool == ZuruvovTool::Thaw) {
        new_mask[b] = static_cast<float>(std::max(mask - f, 0.0));
        continue;
      }
      // The mask holds nodes back in proportion: 0 lets the full strength through, 0.5 half of it,
      // and 1 leaves the offset untouched.
      const double w = f * (1.0 - mask);
      if (!(w > 0.0)) continue;
      const Offset o = offsets[k];
      double nx = 0.0;
      double ny = 0.0;
      if (stroke.tool == ZuruvovTool::Reconstruct) {
        // Shrinks the offset towards zero without reaching it in one dab. At full weight a rate of
        // 0 keeps 0.9 of it, a rate of 50 keeps 0.7 and a rate of 100 keeps 0.5.
        const double g = 1.0 - w * (0.1 + 0.4 * rho);
        nx = o[0] * g;
        ny = o[1] * g;
      } else if (stroke.tool == ZuruvovTool::Smooth) {
        // The target is the mean of the eight surrounding nodes, read from the field as it was
        // before the dab.
        double mx = 0.0;
        double my = 0.0;
        for (int sj = -1; sj <= 1; ++sj)
          for (int si = -1; si <= 1; ++si) {
            if (si == 0 && sj == 0) continue;
            // `i` and `j` are unsigned, so subtracting 1 at index 0 would wrap; the sign is
            // therefore tested first. At the border an edge node stands in for the missing
            // neighbour.
            const std::uint64_t ii = si < 0 ? (i == 0 ? 0 : i - 1) : std::min(i + si, cols - 1);
            const std::uint64_t jj = sj < 0 ? (j == 0 ? 0 : j - 1) : std::min(j + sj, rows - 1);
            mx += 0.125 * offsets[jj * cols + ii][0];
            my += 0.125 * offsets[jj * cols + ii][1];
          }
        const double g = w * (0.1 + 0.4 * rho);
        nx = o[0] + (mx - o[0]) * g;
        ny = o[1] + (my - o[1]) * g;
      } else {
        // (sx, sy) is the point this node should now read from, found by undoing the motion the
        // tool gives the picture.
        double sx = 0.0;
        double sy = 0.0;
        switch (stroke.tool) {
          // Reading from behind the motion drags the picture along: with dx = 10 and w = 1 the
          // node reads 10 pixels to its left, so the content moves right.
          case ZuruvovTool::ForwardWarp:
            sx = px - w * dx;
            sy = py - w * dy;
            break;
          // The motion is turned by a right angle. A stroke going up the rows, with dy = −10,
          // reads 10 pixels to the right and so pushes the content left.
          case ZuruvovTool::PushLeft:
            sx = px + w * -dy;
            sy = py + w * dx;
            break;
          case ZuruvovTool::TwirlCw:
          case ZuruvovTool::TwirlCcw: {
            // One dab turns by at most 0.12 radians. The reading point turns against the visible
            // rotation, with rows growing downwards.
            const double theta = (stroke.tool == ZuruvovTool::TwirlCw ? 0.12 : -0.12) * rho * w;
            const double c = std::cos(theta);
            const double sn = std::sin(theta);
            sx = cx + (ex * c + ey * sn);
            sy = cy + (-ex * sn + ey * c);
            break;
          }
          // Reading from farther out draws the picture in towards the centre, by up to 6 percent
          // per dab.
          case ZuruvovTool::Pucker:
            sx = cx + ex * (1.0 + 0.06 * rho * w);
            sy = cy + ey * (1.0 + 0.06 * rho * w);
            break;
          // Within a stroke from `apply_stroke` it is Bloat that lands here; reading nearer the
          // centre enlarges the picture.
          default:
            sx = cx + ex * (1.0 - 0.06 * rho * w);
            sy = cy + ey * (1.0 - 0.06 * rho * w);
            break;
        }
        // Chains the new step with the displacement already present at the point it reads from, so
        // earlier strokes are carried along. If the step is −10 and the field there holds −5, the
        // node ends at −15. The step is divided by `scale` because `bilinear` takes node units.
        const auto [ox, oy] = bilinear(offsets, cols, rows, static_cast<double>(i) + (sx - px) / scale,
                                       static_cast<double>(j) + (sy - py) / scale);
        nx = (sx - px) + ox;
        ny = (sy - py) + oy;
      }
      new_offsets[b] = Offset{static_cast<float>(nx), static_cast<float>(ny)};
    }
  }
  for (std::uint64_t j = nj0; j <= nj1; ++j) {
    std::copy_n(new_offsets.begin() + static_cast<std::ptrdiff_t>((j - nj0) * bw), bw,
                offsets.begin() + static_cast<std::ptrdiff_t>(j * cols + ni0));
    std::copy_n(new_mask.begin() + static_cast<std::ptrdiff_t>((j - nj0) * bw), bw,
                frozen.begin() + static_cast<std::ptrdiff_t>(j * cols + ni0));
  }
  const double m = std::ceil(r) + 2.0;
  const Rect touched = zv_rect(std::floor(cx) - m, std::floor(cy) - m, std::ceil(cx) + m, std::ceil(cy) + m);
  return zv_nonempty_or_zero(touched.intersect(rect));
}

// Places dabs at even distances from `a` to `b`, whatever the spacing of the recorded points.
// Consecutive calls must follow the stroke, since the distance left over from one segment delays
// the first dab of the next.
Rect ZuruvovField::stroke_segment(const ZuruvovStroke& stroke, const StrokePoint& a,
                                  const StrokePoint& b) {
  const double pe = std::clamp(b.pressure, 0.0, 1.0);
  const double h = std::hypot(b.x - a.x, b.y - a.y);
  const bool drag = zv_is_drag(stroke.tool);
  // A repeated point still adds a dab for tools that work in place, while drag tools have no
  // motion to apply. Returning here also avoids dividing by a zero length below.
  if (h == 0.0) return drag ? kNoRect : dab(stroke, b.x, b.y, 0.0, 0.0, pe);
  const double r = std::max(stroke.size * 0.5, 0.5);
  // Dabs are 5 percent of the radius apart but at least half a pixel: a size of 100 gives 2.5
  // pixels.
  const double spacing = std::max(r * 0.05, 0.5);
  const double ps = std::clamp(a.pressure, 0.0, 1.0);
  // Distance from `a` to the next dab. With a spacing of 2.5 and 1 already travelled, a segment 10
  // long has dabs at 1.5, 4, 6.5 and 9.
  double d = spacing - travelled;
  const double ux = (b.x - a.x) / h;
  const double uy = (b.y - a.y) / h;
  Rect out = kNoRect;
  while (d <= h) {
    const double qx = a.x + ux * d;
    const double qy = a.y + uy * d;
    // Pressure runs linearly between the clamped end values, so it stays within 0..1 without
    // another clamp.
    const double p = ps + (pe - ps) * d / h;
    // A drag dab is centred where the brush was and pushes towards where it is now; the other
    // tools act at the new position.
    const Rect changed = drag ? dab(stroke, last.x, last.y, qx - last.x, qy - last.y, p)
                              : dab(stroke, qx, qy, qx - last.x, qy - last.y, p);
    out = out.union_(changed);
    last = Point{qx, qy};
    d += spacing;
  }
  // `d` is one spacing past the last dab, so this is the distance walked since it. In the example
  // above, 10 + 2.5 − 11.5 = 1. A segment too short for a dab simply adds its length.
  travelled = h + spacing - d;
  return out;
}

// Applies one stroke and returns the pixel area to refresh. Whole-field tools ignore the points
// and report the entire rectangle.
Rect ZuruvovField::apply_stroke(const ZuruvovStroke& stroke) {
  switch (stroke.tool) {
    case ZuruvovTool::FreezeAll:
      std::fill(frozen.begin(), frozen.end(), 1.0f);
      return rect;
    case ZuruvovTool::ThawAll:
      std::fill(frozen.begin(), frozen.end(), 0.0f);
      return rect;
    case ZuruvovTool::InvertFreeze:
      for (float& m : frozen) m = 1.0f - m;
      return rect;
    case ZuruvovTool::ReconstructAll: {
      // The amount is a percentage here, and a missing one means a full reset.
      const double a = std::clamp(stroke.amount ? *stroke.amount / 100.0 : 1.0, 0.0, 1.0);
      const std::size_t n = std::min(offsets.size(), frozen.size());
      for (std::size_t k = 0; k < n; ++k) {
        // Frozen nodes resist the reset. At amount 100 a mask of 1 keeps the whole offset, 0.5
        // keeps half and 0 clears it.
        const double g = 1.0 - (1.0 - frozen[k]) * a;
        offsets[k] = {static_cast<float>(offsets[k][0] * g), static_cast<float>(offsets[k][1] * g)};
      }
      return rect;
    }
    case ZuruvovTool::LassoMask: {
      std::vector<Point> poly;
      // Unusable points are dropped, and the points around them are joined directly.
      for (const std::vector<double>& p : stroke.points)
        if (p.size() >= 2 && std::isfinite(p[0]) && std::isfinite(p[1])) poly.push_back({p[0], p[1]});
      if (poly.size() < 3 || cols == 0 || rows == 0) return kNoRect;
      // Here the amount acts as a switch, not a percentage: 0.5 or less thaws the inside, while a
      // larger or missing value freezes it. Earlier mask values inside the outline are
      // overwritten.
      const float v = stroke.amount && *stroke.amount <= 0.5 ? 0.0f : 1.0f;
      double min_x = poly[0].x, max_x = poly[0].x, min_y = poly[0].y, max_y = poly[0].y;
      for (const Point& p : poly) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
      }
      const double x0 = rect.x0;
      const double y0 = rect.y0;
      const double last_row = static_cast<double>(rows) - 1.0;
      // Keeps the rows whose centres lie within the outline's height and inside the grid. An
      // outline that passes between two row centres selects none.
      const double jr0 = std::max(std::ceil((min_y - y0 - 0.5) / scale), 0.0);
      const double jr1 = std::min(std::floor((max_y - y0 - 0.5) / scale), last_row);
      if (!(jr0 <= jr1)) return kNoRect;
      const auto row_y = [&](std::uint64_t j) { return y0 + 0.5 + static_cast<double>(j) * scale; };
      // Each edge meets the rows whose centre line y satisfies lo <= y < hi. The rows are swept
      // in order with the edges that meet them, so the work follows the crossings and the memory
      // the edges, not rows times edges.
      const auto first_row = static_cast<std::uint64_t>(jr0);
      const auto end_row = static_cast<std::uint64_t>(jr1) + 1;
      struct Span {
        std::uint64_t start;
        std::size_t edge;
      };
      std::vector<Span> spans;
      for (std::size_t e = 0; e < poly.size(); ++e) {
        // Edge `e` runs from the previous point to point `e`; edge 0 joins the last point to the
        // first and closes the outline.
        const Point& pa = poly[e == 0 ? poly.size() - 1 : e - 1];
        const Point& pb = poly[e];
        // A horizontal edge can never satisfy lo <= y < hi, and its zero height would be a divisor
        // in the crossing formula.
        if (pa.y == pb.y) continue;
        const double lo = std::min(pa.y, pb.y);
        // Starts one row early so that rounding cannot make an edge miss its first row; the exact
        // test in the sweep discards it until it is due. The clamp lets edges that begin above the
        // grid enter at the first swept row.
        const double guess = std::clamp(std::ceil((lo - y0 - 0.5) / scale) - 1.0, jr0, jr1);
        spans.push_back({static_cast<std::uint64_t>(guess), e});
      }
      // Ordering by first row lets the single index `next` feed the active list during the sweep.
      std::stable_sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.start < r.start; });
      std::vector<std::size_t> active;
      std::vector<double> xs;
      std::size_t next = 0;
      for (std::uint64_t j = first_row; j < end_row; ++j) {
        while (next < spans.size() && spans[next].start <= j) active.push_back(spans[next++].edge);
        // With no active edges the sweep ends if none are waiting; otherwise it moves on to the
        // row where the next one starts.
        if (active.empty()) {
          if (next == spans.size()) break;
          continue;
        }
        const double yr = row_y(j);
        xs.clear();
        std::size_t kept = 0;
        // Compacts the active list in place, so an edge that has ended is not looked at again.
        for (std::size_t q = 0; q < active.size(); ++q) {
          const std::size_t e = active[q];
          const Point& pa = poly[e == 0 ? poly.size() - 1 : e - 1];
          const Point& pb = poly[e];
          if (yr >= std::max(pa.y, pb.y)) continue;  // the edge ends above this row: dropped
          active[kept++] = e;
          // The half-open comparison counts a corner once where the outline passes through the row
          // and not once at a tip, so each row gets an even number of crossings.
          if ((pb.y > yr) != (pa.y > yr)) xs.push_back(pb.x + (pa.x - pb.x) * (yr - pb.y) / (pa.y - pb.y));
        }
        active.resize(kept);
        // Very large coordinates can overflow into NaN in the crossing formula, hence the
        // NaN-aware comparison.
        std::sort(xs.begin(), xs.end(), zv_total_less);
        // Taking crossings in pairs gives the even-odd rule: an area the outline encloses twice
        // stays unselected.
        for (std::size_t q = 0; q + 1 < xs.size(); q += 2) {
          // Selects node centres from the left crossing up to, but not including, the right one,
          // so adjoining spans share no node. Crossings at 10.5 and 26.5 with x0 = 0 and scale 8
          // give nodes 2 and 3, centred on 16.5 and 24.5.
          const double a = std::max(std::ceil((xs[q] - x0 - 0.5) / scale), 0.0);
          const double b = std::min(std::ceil((xs[q + 1] - x0 - 0.5) / scale) - 1.0, static_cast<double>(cols) - 1.0);
          if (!(a <= b)) continue;
          for (auto i = static_cast<std::uint64_t>(a); i <= static_cast<std::uint64_t>(b); ++i)
            frozen[j * cols + i] = v;
        }
      }
      const Rect bounds{std::max(rect.x0, saturating_cast<std::int32_t>(std::floor(min_x))),
                        std::max(rect.y0, saturating_cast<std::int32_t>(std::floor(min_y))),
                        std::min(rect.x1, saturating_cast<std::int32_t>(std::ceil(max_x))),
                        std::min(rect.y1, saturating_cast<std::int32_t>(std::ceil(max_y)))};
      return zv_nonempty_or_zero(bounds);
    }
    // The brush tools leave the switch and continue with the dab code below.
    default:
      break;
  }
  std::vector<StrokePoint> pts;
  for (const std::vector<double>& p : stroke.points)
    if (p.size() >= 2) pts.push_back(zv_point(p));
  if (pts.empty()) return kNoRect;
  // Each stroke starts afresh; a position or distance kept from the previous stroke would join the
  // two.
  last = Point{pts[0].x, pts[0].y};
  travelled = 0.0;
  Rect out = kNoRect;
  // Tools that work in place mark the first point here, because the segments put their first dab
  // one spacing farther on. A drag stroke with a single point therefore changes nothing.
  if (!zv_is_drag(stroke.tool))
    out = dab(stroke, pts[0].x, pts[0].y, 0.0, 0.0, std::clamp(pts[0].pressure, 0.0, 1.0));
  for (std::size_t k = 1; k < pts.size(); ++k) out = out.union_(stroke_segment(stroke, pts[k - 1], pts[k]));
  return out;
}

// Strokes are applied in the order given, and the order matters: each one acts on the
// displacements and mask left by those before it.
ZuruvovField ZuruvovField::from_strokes(const Rect& rect, std::span<const ZuruvovStroke> strokes,
                                        double scale) {
  ZuruvovField field(rect, scale);
  for (const ZuruvovStroke& s : strokes) field.apply_stroke(s);
  return field;
}

namespace {

// Nodes a task of the whole-field scans takes at once.
constexpr std::size_t kScanGrain = std::size_t{1} << 16;

}  // namespace

// Longest node offset in pixels, or 0 for an empty field. Non-finite lengths are passed over so
// that one bad node cannot swallow the result.
float ZuruvovField::max_displacement() const {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, offsets.size(), kScanGrain), 0.0f,
      [&](const tbb::blocked_range<std::size_t>& range, float best) {
        // The scan goes on from `best` as passed in, since a reduction task may hand one body
        // several ranges in turn.
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          const Offset& o = offsets[k];
          const float len = std::sqrt(o[0] * o[0] + o[1] * o[1]);
          if (std::isfinite(len) && len > best) best = len;
        }
        return best;
      },
      [](float a, float b) { return std::max(a, b); });
}

// An empty field counts as zero, and so does negative zero; a NaN offset does not. Once a task has
// found movement, `zero &&` spares it the scan of its later ranges.
bool ZuruvovField::is_zero() const {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, offsets.size(), kScanGrain), true,
      [&](const tbb::blocked_range<std::size_t>& range, bool zero) {
        return zero && std::all_of(offsets.begin() + static_cast<std::ptrdiff_t>(range.begin()),
                                   offsets.begin() + static_cast<std::ptrdiff_t>(range.end()),
                                   [](const Offset& o) { return o[0] == 0.0f && o[1] == 0.0f; });
      },
      [](bool a, bool b) { return a && b; });
}

// Returns a copy of the source in which the displaced pieces are rendered anew. All reading is
// from `source`, so no piece sees another's output and they can be rendered in any order.
Surface apply_zuruvov(const Surface& source, const ZuruvovField& field) {
  Surface result = source;
  const Rect& fr = field.rect;
  if (fr.is_empty() || field.is_zero()) return result;
  // The 3 extra pixels make room for the cubic filter, which reads from one pixel before a
  // position to two after it. The cap keeps the cast to an integer in range.
  const double margin_d = std::ceil(static_cast<double>(field.max_displacement())) + 3.0;
  const auto margin = static_cast<std::int64_t>(std::min(margin_d, 4.0e9));
  const std::int64_t cols = static_cast<std::int64_t>(field.cols);
  const std::int64_t rows = static_cast<std::int64_t>(field.rows);
  const double scale = field.scale;
  const double x0 = fr.x0;
  const double y0 = fr.y0;
  // The pieces whose node block holds a displacement, each block scanned on its own task.
  std::vector<Rect> pieces;
  // Cutting the field's rectangle along tile borders puts each piece in exactly one tile, which
  // the encoding at the end relies on.
  for (const auto t : fr.tiles()) {
    const Rect piece = Rect::of_tile(t).intersect(fr);
    if (!piece.is_empty()) pieces.push_back(piece);
  }
  std::vector<std::uint8_t> moving(pieces.size(), 0);
  corvanthel_base::pool_for(std::size_t{0}, pieces.size(), [&](std::size_t p) {
    const Rect& piece = pieces[p];
    // Widening by two nodes on each side takes in the four-node reach of the cubic filter. Pixels
    // 64 to 128 at scale 8 with x0 = 0 give nodes 5 to 18.
    const auto node_range = [](double lo, double hi, std::int64_t n) {
      const double a = std::clamp(std::floor(lo) - 2.0, 0.0, static_cast<double>(n - 1));
      const double b = std::clamp(std::ceil(hi) + 2.0, 0.0, static_cast<double>(n - 1));
      return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(a), static_cast<std::int64_t>(b)};
    };
    const auto [nj0, nj1] = node_range((piece.y0 - y0 - 0.5) / scale, (piece.y1 - y0 - 0.5) / scale, rows);
    const auto [ni0, ni1] = node_range((piece.x0 - x0 - 0.5) / scale, (piece.x1 - x0 - 0.5) / scale, cols);
    bool moves = false;
    for (std::int64_t j = nj0; j <= nj1 && !moves; ++j)
      for (std::int64_t i = ni0; i <= ni1 && !moves; ++i) {
        const Offset& o = field.offsets[static_cast<std::size_t>(j * cols + i)];
        moves = o[0] != 0.0f || o[1] != 0.0f;
      }
    moving[p] = moves ? 1 : 0;
  });
  // Closes the gaps in place and keeps the pieces in order.
  std::size_t kept = 0;
  for (std::size_t p = 0; p < pieces.size(); ++p)
    if (moving[p] != 0) pieces[kept++] = pieces[p];
  pieces.resize(kept);
  const std::size_t spp = source.format().samples_per_pixel();
  const bool alpha = source.format().alpha;
  const std::size_t channels = std::min<std::size_t>(spp, 8);
  // Each thread keeps its buffers for every piece it renders, so the pieces make no fresh pages.
  struct Scratch {
    std::vector<double> disp;
    std::vector<float> src;
    std::vector<float> buffer;
    std::vector<std::array<double, 4>> col_weights;
    std::vector<std::array<std::int64_t, 4>> col_nodes;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  // Each moved piece is encoded into its own copy of its tile on the thread that renders it.
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> out(pieces.size());
  corvanthel_base::pool_for_runs(0, pieces.size(), 1, [&](std::size_t first, std::size_t last) {
    Scratch& sc = scratch.local();
    for (std::size_t p = first; p != last; ++p) {
      const Rect& piece = pieces[p];
      const auto pw = static_cast<std::size_t>(piece.width());
      const auto ph = static_cast<std::size_t>(piece.height());
      std::vector<double>& disp = sc.disp;
      // Buffers may hold values from an earlier piece; each entry is overwritten below before it
      // is used.
      disp.resize(pw * ph * 2);
      // The node columns and weights of each pixel column are those of every row of the piece.
      sc.col_weights.resize(pw);
      sc.col_nodes.resize(pw);
      for (std::size_t xx = 0; xx < pw; ++xx) {
        const double x = piece.x0 + static_cast<double>(xx);
        // Pixel centres and node centres both carry a half-pixel shift, which cancels out. A pixel
        // 20 to the right of x0 at scale 8 lies at 2.5 and uses nodes 1 to 4.
        const double gx = (x - x0) / scale;
        const double fi = std::floor(gx);
        sc.col_weights[xx] = zv_cubic_weights(gx - fi);
        const auto i = static_cast<std::int64_t>(fi);
        for (int a = 0; a < 4; ++a)
          sc.col_nodes[xx][a] = std::clamp<std::int64_t>(i - 1 + a, 0, cols - 1);
      }
      bool any = false;
      double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
      double max_x = -min_x, max_y = -min_x;
      for (std::size_t yy = 0; yy < ph; ++yy) {
        const double y = piece.y0 + static_cast<double>(yy);
        const double gy = (y - y0) / scale;
        const double fj = std::floor(gy);
        const auto wy = zv_cubic_weights(gy - fj);
        const auto j = static_cast<std::int64_t>(fj);
        std::array<const Offset*, 4> node_rows;
        for (int b = 0; b < 4; ++b)
          node_rows[b] = &field.offsets[static_cast<std::size_t>(
              std::clamp<std::int64_t>(j - 1 + b, 0, rows - 1) * cols)];
        for (std::size_t xx = 0; xx < pw; ++xx) {
          const double x = piece.x0 + static_cast<double>(xx);
          const auto& wx = sc.col_weights[xx];
          const auto& ni = sc.col_nodes[xx];
          double dx = 0.0;
          double dy = 0.0;
          for (int b = 0; b < 4; ++b) {
            const Offset* node_row = node_rows[b];
            for (int a = 0; a < 4; ++a) {
              const Offset& o = node_row[ni[a]];
              const double wgt = wx[a] * wy[b];
              dx += o[0] * wgt;
              dy += o[1] * wgt;
            }
          }
          const std::size_t k = (yy * pw + xx) * 2;
          disp[k] = dx;
          disp[k + 1] = dy;
          any = any || dx != 0.0 || dy != 0.0;
          // Collects the box of all source positions, which later limits how much of the source
          // has to be read.
          min_x = std::min(min_x, x + dx);
          max_x = std::max(max_x, x + dx);
          min_y = std::min(min_y, y + dy);
          max_y = std::max(max_y, y + dy);
        }
      }
      // Neighbouring nodes can move while the piece itself does not. Its slot in `out` then stays
      // empty and the copied tile remains as it is.
      if (!any) continue;
      const auto edge = [](double v, double add) {
        return static_cast<double>(saturating_cast<std::int64_t>(v)) + add;
      };
      // The window is the overlap of three areas: the piece widened by the largest displacement,
      // the box of source positions with 3 pixels for the filter, and the field. Pixels outside
      // the field are thus not read; taps past the window repeat its edge.
      const double wx0 = std::max({static_cast<double>(piece.x0 - margin), edge(min_x, -3.0), x0});
      const double wy0 = std::max({static_cast<double>(piece.y0 - margin), edge(min_y, -3.0), y0});
      const double wx1 = std::min(
          {static_cast<double>(piece.x1 + margin), edge(max_x, 3.0), static_cast<double>(fr.x1)});
      const double wy1 = std::min(
          {static_cast<double>(piece.y1 + margin), edge(max_y, 3.0), static_cast<double>(fr.y1)});
      if (!(wx0 < wx1 && wy0 < wy1)) continue;
      const Rect window = zv_rect(wx0, wy0, wx1, wy1);
      const std::size_t ww = static_cast<std::size_t>(window.width());
      const std::int64_t wwi = window.width();
      const std::int64_t whi = window.height();
      // A window too large to hold (a field that scatters one piece's sources across the canvas)
      // is read tap by tap instead, with the same clamping to its edges.
      const bool held = window.area() <= kHeldWindow;
      std::vector<float>& src = sc.src;
      if (held) {
        // Colours are multiplied by alpha before filtering, so that the colour of transparent
        // pixels does not bleed into their neighbours. `render` divides it out again.
        source.read_region_into(window, src);
        if (alpha)
          for (std::size_t q = 0; q < src.size(); q += spp)
            for (std::size_t c = 0; c + 1 < spp; ++c) src[q + c] *= src[q + spp - 1];
      }
      std::vector<float> one(spp);
      std::vector<float>& buffer = sc.buffer;
      // When `render` writes fewer channels than a pixel has, the rest must be cleared of the
      // previous piece's values. Otherwise every sample is written and clearing would be wasted
      // work.
      if (channels < spp)
        buffer.assign(pw * ph * spp, 0.0f);
      else
        buffer.resize(pw * ph * spp);
      // A position a hair past a whole number is taken as whole: 12.00000005 becomes 12. The
      // weights are then 0, 1, 0, 0, so the pixel is copied without filtering.
      const auto snap = [](double v) {
        const double whole = std::trunc(v);
        return std::abs(v - whole) <= 1e-7 ? whole : v;
      };
      // Renders the piece with `C` channels summed (0: `channels`, known only at run time) from
      // taps found by `tap`.
      const auto render = [&]<std::size_t C>(std::integral_constant<std::size_t, C>,
                                             const auto& tap) {
        // A channel count fixed at compile time lets the summing loop be unrolled for the
        // four-sample case.
        const std::size_t nc = C == 0 ? channels : C;
        for (std::size_t yy = 0; yy < ph; ++yy) {
          for (std::size_t xx = 0; xx < pw; ++xx) {
            const std::size_t k = (yy * pw + xx) * 2;
            const double sx = snap(piece.x0 + static_cast<double>(xx) + disp[k]);
            const double sy = snap(piece.y0 + static_cast<double>(yy) + disp[k + 1]);
            const double ti = std::trunc(sx);
            const double tj = std::trunc(sy);
            const auto wxs = zv_cubic_weights(sx - ti);
            const auto wys = zv_cubic_weights(sy - tj);
            const std::int64_t ci = saturating_cast<std::int64_t>(ti) - window.x0;
            const std::int64_t cj = saturating_cast<std::int64_t>(tj) - window.y0;
            std::array<double, 8> sum{};
            for (int b = 0; b < 4; ++b) {
              const std::int64_t rj = std::clamp<std::int64_t>(cj - 1 + b, 0, whi - 1);
              for (int a = 0; a < 4; ++a) {
                const double wgt = wxs[a] * wys[b];
                // Skipping zero weights reduces a whole position to a single tap, which matters
                // most when each tap is a separate pixel read.
                if (wgt == 0.0) continue;
                const std::int64_t ri = std::clamp<std::int64_t>(ci - 1 + a, 0, wwi - 1);
                const float* px = tap(ri, rj);
                // The pointer from `tap` has to be used at once, because the variant that reads
                // single pixels reuses one buffer for each call.
                for (std::size_t c = 0; c < nc; ++c) sum[c] += px[c] * wgt;
              }
            }
            float* dst = &buffer[(yy * pw + xx) * spp];
            if (alpha) {
              // The cubic filter can overshoot, so alpha is clamped before it divides the colours.
              // Zero alpha gives zero colour instead of a division by zero.
              const double a = std::clamp(sum[spp - 1], 0.0, 1.0);
              for (std::size_t c = 0; c + 1 < spp && c < nc; ++c)
                dst[c] = a <= 0.0 ? 0.0f : static_cast<float>(std::clamp(sum[c] / a, 0.0, 1.0));
              dst[spp - 1] = static_cast<float>(a);
            } else {
              for (std::size_t c = 0; c < nc; ++c)
                dst[c] = static_cast<float>(std::clamp(sum[c], 0.0, 1.0));
            }
          }
        }
      };
      if (held) {
        const auto held_tap = [&](std::int64_t ri, std::int64_t rj) -> const float* {
          return &src[(static_cast<std::size_t>(rj) * ww + static_cast<std::size_t>(ri)) * spp];
        };
        if (spp == 4)
          render(std::integral_constant<std::size_t, 4>{}, held_tap);
        else
          render(std::integral_constant<std::size_t, 0>{}, held_tap);
      } else {
        // Each tap is multiplied by its alpha exactly as in the held window, so both ways yield
        // the same kind of sums.
        render(std::integral_constant<std::size_t, 0>{},
               [&](std::int64_t ri, std::int64_t rj) -> const float* {
                 source.read_pixel(static_cast<std::int32_t>(window.x0 + ri),
                                   static_cast<std::int32_t>(window.y0 + rj), one);
                 if (alpha)
                   for (std::size_t c = 0; c + 1 < spp; ++c) one[c] *= one[spp - 1];
                 return one.data();
               });
      }
      // The piece lies in one tile: a surface holding only the source's tile there copies it (or
      // starts from the default) and encodes the piece into the copy.
      const corvanthel_geom::TileCoord coord =
          corvanthel_geom::TileCoord::of_pixel(piece.x0, piece.y0);
      Surface one_tile = Surface::with_default_bytes(source.format(), source.default_bytes());
      if (const auto found = source.tiles().find(coord); found != source.tiles().end())
        one_tile.set_tile(coord, found->second);
      one_tile.write_region(piece, buffer);
      out[p] = one_tile.tiles().begin()->second;
    }
  });
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>>
      moved;
  // The tiles are gathered after the parallel part, so `result` is changed by one thread alone.
  // Empty slots belong to pieces that were skipped.
  for (std::size_t p = 0; p < pieces.size(); ++p)
    if (out[p])
      moved.emplace_back(corvanthel_geom::TileCoord::of_pixel(pieces[p].x0, pieces[p].y0),
                         std::move(out[p]));
  result.set_tiles(std::move(moved));
  if (alpha) result.prune();
  return result;
}

// Shrinks the source by a whole factor until its longer side fits `max_size`, averaging square
// blocks. For 4000 by 3000 pixels and a limit of 1024 the factor is ceil(3.9) = 4, giving 1000 by
// 750. A source that already fits keeps its size, as the factor is at least 1.
ProxyImage::ProxyImage(const Surface& source, const Rect& r, std::uint64_t max_size) : rect(r) {
  const std::uint64_t w = static_cast<std::uint64_t>(r.width());
  const std::uint64_t h = static_cast<std::uint64_t>(r.height());
  const std::uint64_t n = std::max(w, h);
  const double s = std::ceil(std::max(static_cast<double>(std::max<std::uint64_t>(n, 1)) /
                                          static_cast<double>(std::max<std::uint64_t>(max_size, 1)),
                                      1.0));
  scale = s;
  const auto si = static_cast<std::uint64_t>(s);
  // Rounding up gives leftover pixels a column or row of their own: a width of 4001 at factor 4
  // becomes 1001. Neither side falls below 1.
  width = std::max<std::uint64_t>((w + si - 1) / si, 1);
  height = std::max<std::uint64_t>((h + si - 1) / si, 1);
  pixels.assign(width * height, {0.0f, 0.0f, 0.0f, 0.0f});
  const bool has_alpha = source.format().alpha;
  // Each task fills just its own row of `pixels`, so the rows need no locking.
  corvanthel_base::pool_for(std::uint64_t{0}, height, [&](std::uint64_t row) {
    const std::int64_t sy0 = r.y0 + static_cast<std::int64_t>(row * si);
    const std::int64_t sy1 = std::min<std::int64_t>(r.y1, r.y0 + static_cast<std::int64_t>((row + 1) * si));
    const std::int64_t sx1 = r.x0 + static_cast<std::int64_t>(width * si);
    const Rect strip{r.x0, saturating_cast<std::int32_t>(static_cast<double>(sy0)),
                     saturating_cast<std::int32_t>(static_cast<double>(sx1)),
                     saturating_cast<std::int32_t>(static_cast<double>(sy1))};
    if (strip.is_empty()) return;
    const auto sw = static_cast<std::size_t>(strip.width());
    const auto sh = static_cast<std::size_t>(strip.height());
    std::vector<corvanthel_raster::Rgba> rgba(sw * sh);
    source.read_rgba_with(strip, rgba, corvanthel_raster::to_rgba);
    for (std::uint64_t c = 0; c < width; ++c) {
      // Colours are weighted by alpha and not divided by it afterwards, so the stored pixels are
      // premultiplied. `render` interpolates them in that form and writes premultiplied bytes.
      std::array<double, 4> acc{};
      std::size_t count = 0;
      for (std::size_t yy = 0; yy < sh; ++yy)
        for (std::uint64_t xx = c * si; xx < (c + 1) * si && xx < sw; ++xx) {
          const auto& px = rgba[yy * sw + xx];
          const double a = has_alpha ? px[3] : 1.0;
          acc[0] += px[0] * a;
          acc[1] += px[1] * a;
          acc[2] += px[2] * a;
          acc[3] += a;
          ++count;
        }
      if (count == 0) continue;
      auto& dst = pixels[row * width + c];
      for (int q = 0; q < 4; ++q) dst[q] = static_cast<float>(acc[q] / static_cast<double>(count));
    }
  });
}

// Converts a changed canvas area into half-open proxy bounds for `render`. Starts round down,
// while ends round up and gain one pixel for the bilinear reach. At scale 4 with the origin at 0,
// canvas 10 to 21 becomes proxy 2 to 7.
std::array<std::uint64_t, 4> ProxyImage::proxy_rect(const Rect& canvas) const {
  const auto at = [&](double v, double origin, bool up) {
    const double t = std::max((v - origin) / scale, 0.0);
    return saturating_cast<std::uint64_t>(up ? std::ceil(t) : std::floor(t));
  };
  const double ox = rect.x0;
  const double oy = rect.y0;
  return {at(canvas.x0, ox, false), at(canvas.y0, oy, false),
          std::min(at(canvas.x1, ox, true) + 1, width), std::min(at(canvas.y1, oy, true) + 1, height)};
}

// Redraws just the pixels inside `bounds`. `out` is addressed as the full proxy image, row * width
// + column, so it must be sized for that even when the bounds are small; pixels outside them keep
// their content.
void ProxyImage::render(const ZuruvovField& field, const std::array<std::uint64_t, 4>& bounds,
                        std::span<std::array<std::uint8_t, 4>> out) const {
  const std::uint64_t bx0 = std::min(bounds[0], width);
  const std::uint64_t by0 = std::min(bounds[1], height);
  const std::uint64_t bx1 = std::min(bounds[2], width);
  const std::uint64_t by1 = std::min(bounds[3], height);
  if (bx0 >= bx1 || by0 >= by1) return;
  const double s = scale;
  const double rx0 = rect.x0;
  const double ry0 = rect.y0;
  const double fx0 = field.rect.x0;
  const double fy0 = field.rect.y0;
  const auto iw = static_cast<std::int64_t>(width);
  const auto ih = static_cast<std::int64_t>(height);
  const auto one_row = [&](std::uint64_t r) {
    for (std::uint64_t c = bx0; c < bx1; ++c) {
      // Works in canvas pixels, the unit of the displacements: the centre of a proxy pixel is
      // mapped to the canvas, moved, and mapped back. At scale 4 with the origin at 0, column 10
      // lies at 42; an offset of −8 leads to 34, which is proxy column 8.
      const double X = rx0 + (static_cast<double>(c) + 0.5) * s;
      const double Y = ry0 + (static_cast<double>(r) + 0.5) * s;
      const auto [dx, dy] = bilinear(field.offsets, field.cols, field.rows, (X - fx0 - 0.5) / field.scale,
                                     (Y - fy0 - 0.5) / field.scale);
      const double sx = (X + dx - rx0) / s - 0.5;
      const double sy = (Y + dy - ry0) / s - 0.5;
      const double fi = std::floor(sx);
      const double fj = std::floor(sy);
      const auto fx = static_cast<float>(sx - fi);
      const auto fy = static_cast<float>(sy - fj);
      const std::int64_t i = saturating_cast<std::int64_t>(fi);
      const std::int64_t j = saturating_cast<std::int64_t>(fj);
      const auto at = [&](std::int64_t ii, std::int64_t jj) -> const std::array<float, 4>& {
        // Positions outside the image repeat its nearest edge pixel.
        ii = std::clamp<std::int64_t>(ii, 0, iw - 1);
        jj = std::clamp<std::int64_t>(jj, 0, ih - 1);
        return pixels[static_cast<std::size_t>(jj * iw + ii)];
      };
      const auto& p00 = at(i, j);
      // The saturating cast can return the largest integer, and adding 1 to that would overflow.
      const auto& p10 = at(i == INT64_MAX ? i : i + 1, j);
      const auto& p01 = at(i, j == INT64_MAX ? j : j + 1);
      const auto& p11 = at(i == INT64_MAX ? i : i + 1, j == INT64_MAX ? j : j + 1);
      auto& dst = out[r * width + c];
      for (int q = 0; q < 4; ++q) {
        const float v = (p00[q] * (1 - fx) + p10[q] * fx) * (1 - fy) + (p01[q] * (1 - fx) + p11[q] * fx) * fy;
        const float cl = std::clamp(v, 0.0f, 1.0f);
        // Rounds to the nearest byte value: 0.5 becomes 127.5 + 0.5 = 128.
        dst[q] = static_cast<std::uint8_t>(std::min(std::floor(cl * 255.0f + 0.5f), 255.0f));
      }
    }
  };
  // Rows do not depend on one another, so the result is the same either way; areas of up to 150000
  // pixels are drawn on the calling thread.
  if ((bx1 - bx0) * (by1 - by0) > 150000)
    corvanthel_base::pool_for(by0, by1, one_row);
  else
    for (std::uint64_t r = by0; r < by1; ++r) one_row(r);
}

}  // namespace corvanthel_algo::zuruvov
