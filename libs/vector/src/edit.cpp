/*
 * Hit-tests and edits the knots of a path: the queries find what lies at a point or in a rectangle
 * and return indices, and the edits take such indices and change the path in place. Edits check
 * their indices before they write, so one that returns an error leaves the path as it was. A
 * segment is named by the knot it leaves and ends at the next knot, or at knot 0 where a closed
 * subpath wraps. Indices are plain positions, so inserting or deleting shifts those of later knots
 * or subpaths.
 */
#include "corvanthel_vector/edit.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/enum_names.hpp"

namespace corvanthel_vector::edit {

namespace {

constexpr auto kHandleSideNames = corvanthel_base::enum_names<HandleSide>("In", "Out");

using corvanthel_vector::Knot;
using corvanthel_vector::Subpath;

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

Point bezier(const corvanthel_vector::Segment& s, double t) {
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
  return {a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x,
          a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y};
}

VectorError no_subpath(std::uint64_t s) { return {VectorError::NoSubpath{s}}; }
VectorError no_knot(AnchorRef r) { return {VectorError::NoKnot{r.subpath, r.knot}}; }
VectorError no_segment(AnchorRef r) { return {VectorError::NoSegment{r.subpath, r.knot}}; }

// The pointer goes into the knots vector, so it holds only until a knot or subpath is inserted or
// erased.
Knot* find_knot(Path& path, AnchorRef r) {
  if (r.subpath >= path.subpaths.size()) return nullptr;
  auto& knots = path.subpaths[r.subpath].knots;
  return r.knot < knots.size() ? &knots[r.knot] : nullptr;
}

// The index of the knot where the segment leaving knot r ends, or an error.
corvanthel_base::Expected<std::size_t, VectorError> segment_end(const Path& path, AnchorRef r) {
  if (r.subpath >= path.subpaths.size()) return std::unexpected(no_subpath(r.subpath));
  const Subpath& s = path.subpaths[r.subpath];
  const std::size_t n = s.knots.size();
  if (r.knot >= n) return std::unexpected(no_segment(r));
  if (r.knot + 1 < n) return r.knot + 1;
  // Only a closed subpath with at least two knots has a segment leaving its last knot: with three
  // knots, knot 2 leads back to 0. A lone knot has none, even when closed.
  if (s.closed && n >= 2) return 0;
  return std::unexpected(no_segment(r));
}

// A handle this close to its anchor counts as absent; a segment with both of its handles absent is
// treated as straight.
bool near_anchor(Point handle, Point anchor) { return dist(handle, anchor) <= 1e-9; }

// Turns the handle `other` of a smooth knot to point away from `moved`, keeping its length.
void mirror(Point anchor, Point moved, Point& other) {
  // Below 1e-9 a handle has no usable direction, so nothing turns and m is never a tiny divisor.
  // With the anchor at (0, 0), moved at (3, 4) and other at (0, -10), l is 10 and m is 5, so other
  // becomes (-6, -8).
  const double l = dist(other, anchor), m = dist(moved, anchor);
  if (l > 1e-9 && m > 1e-9)
    other = {anchor.x - l * (moved.x - anchor.x) / m, anchor.y - l * (moved.y - anchor.y) / m};
}

void translate(Knot& k, double dx, double dy) {
  for (Point* p : {&k.anchor, &k.in_ctrl, &k.out_ctrl}) {
    p->x += dx;
    p->y += dy;
  }
}

}  // namespace

std::string_view name(HandleSide side) { return kHandleSideNames.name(side); }

// Searches in order of priority: shown handles, then anchors, then curves. A later group is tried
// only when the earlier ones gave nothing, so an anchor within tolerance wins over a curve that is
// nearer.
std::optional<Hit> hit(const Path& path, const std::vector<HandleRef>& shown, double x, double y,
                       double tolerance) {
  const Point p{x, y};
  std::optional<Hit> best;
  double best_d = 0;
  auto offer = [&](double d, Hit h) {
    // Written as a negation so that a NaN distance is rejected too. On equal distances the first
    // candidate offered stays.
    if (!(d <= tolerance)) return;
    if (!best || d < best_d) {
      best = std::move(h);
      best_d = d;
    }
  };
  for (const HandleRef& h : shown) {
    // References that no longer match a knot are skipped, so a list of handles made before an edit
    // cannot index out of range.
    if (h.subpath >= path.subpaths.size() || h.knot >= path.subpaths[h.subpath].knots.size()) continue;
    const Knot& k = path.subpaths[h.subpath].knots[h.knot];
    offer(dist(p, h.side == HandleSide::In ? k.in_ctrl : k.out_ctrl), Hit{Hit::Handle{h.subpath, h.knot, h.side}});
  }
  if (best) return best;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s)
    for (std::size_t k = 0; k < path.subpaths[s].knots.size(); ++k)
      offer(dist(p, path.subpaths[s].knots[k].anchor), Hit{Hit::Anchor{s, k}});
  if (best) return best;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s) {
    const auto segs = path.subpaths[s].segments();
    for (std::size_t i = 0; i < segs.size(); ++i) {
      // A coarse pass samples 65 points of the curve, and a second pass refines around the best of
      // them.
      double bt = 0, bd = dist(p, bezier(segs[i], 0));
      for (int j = 1; j <= 64; ++j) {
        const double t = j / 64.0;
        const double d = dist(p, bezier(segs[i], t));
        if (d < bd) {
          bd = d;
          bt = t;
        }
      }
      // Kept apart from bt, which moves during the loop. Eight steps of 1/512 reach one coarse
      // step (1/64) to either side: a centre of 0.25 is searched from 0.234375 to 0.265625.
      const double centre = bt;
      for (int k = -8; k <= 8; ++k) {
        const double t = std::clamp(centre + k / 512.0, 0.0, 1.0);
        const double d = dist(p, bezier(segs[i], t));
        if (d < bd) {
          bd = d;
          bt = t;
        }
      }
      offer(bd, Hit{Hit::Segment{s, i, bt}});
    }
  }
  return best;
}

std::vector<AnchorRef> anchors_in(const Path& path, double x0, double y0, double x1, double y1) {
  // The corners may come in any order, and anchors exactly on the edge count as inside.
  const double lx = std::min(x0, x1), hx = std::max(x0, x1), ly = std::min(y0, y1), hy = std::max(y0, y1);
  std::vector<AnchorRef> out;
  for (std::size_t s = 0; s < path.subpaths.size(); ++s)
    for (std::size_t k = 0; k < path.subpaths[s].knots.size(); ++k) {
      const Point a = path.subpaths[s].knots[k].anchor;
      if (a.x >= lx && a.x <= hx && a.y >= ly && a.y <= hy) out.push_back({s, k});
    }
  return out;
}

std::vector<AnchorRef> subpath_anchors(const Path& path, std::uint64_t subpath) {
  std::vector<AnchorRef> out;
  if (subpath >= path.subpaths.size()) return out;
  for (std::size_t k = 0; k < path.subpaths[subpath].knots.size(); ++k) out.push_back({subpath, k});
  return out;
}

EditResult move_anchors(Path& path, std::vector<AnchorRef> refs, double dx, double dy) {
  // Without removing duplicates, a knot listed twice would move by twice the distance.
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  // All references are checked before the first knot moves, so a bad one cannot leave the move
  // half done.
  for (const AnchorRef& r : refs)
    if (!find_knot(path, r)) return std::unexpected(no_knot(r));
  for (const AnchorRef& r : refs) translate(*find_knot(path, r), dx, dy);
  return {};
}

EditResult move_handle(Path& path, AnchorRef r, HandleSide side, bool break_, double x, double y) {
  Knot* k = find_knot(path, r);
  if (!k) return std::unexpected(no_knot(r));
  Point& moved = side == HandleSide::In ? k->in_ctrl : k->out_ctrl;
  Point& other = side == HandleSide::In ? k->out_ctrl : k->in_ctrl;
  moved = {x, y};
  // Breaking clears the smooth flag, so later drags of either handle also leave the opposite one
  // alone.
  if (break_) {
    k->smooth = false;
  } else if (k->smooth) {
    mirror(k->anchor, moved, other);
  }
  return {};
}

EditResult bend_segment(Path& path, AnchorRef r, double dx, double dy, double t) {
  const auto end = segment_end(path, r);
  if (!end) return std::unexpected(end.error());
  auto& knots = path.subpaths[r.subpath].knots;
  Knot& a = knots[r.knot];
  Knot& b = knots[*end];
  // A straight segment has no handles to bend, so both end knots move whole, and the segments next
  // to it follow.
  if (near_anchor(a.out_ctrl, a.anchor) && near_anchor(b.in_ctrl, b.anchor)) {
    translate(a, dx, dy);
    translate(b, dx, dy);
    return {};
  }
  // Near the ends the divisor below approaches zero and the handles would jump far, so t stays
  // within 0.05 to 0.95.
  t = std::isfinite(t) ? std::clamp(t, 0.05, 0.95) : 0.5;
  // Scales the handle moves so that the curve point at t moves by exactly (dx, dy). At t = 0.5, w
  // is 8/3 and each handle moves 4/3 of the drag; both have weight 0.375 there, and 2 * 0.375 *
  // 4/3 = 1.
  const double w = 1 / (3 * t * (1 - t) * (t * t + (1 - t) * (1 - t)));
  a.out_ctrl.x += (1 - t) * w * dx;
  a.out_ctrl.y += (1 - t) * w * dy;
  if (a.smooth) mirror(a.anchor, a.out_ctrl, a.in_ctrl);
  b.in_ctrl.x += t * w * dx;
  b.in_ctrl.y += t * w * dy;
  if (b.smooth) mirror(b.anchor, b.in_ctrl, b.out_ctrl);
  return {};
}

EditResult convert_point(Path& path, AnchorRef r, const std::optional<Point>& handle) {
  Knot* k = find_knot(path, r);
  if (!k) return std::unexpected(no_knot(r));
  if (handle) {
    k->out_ctrl = *handle;
    // The in handle is the out handle reflected through the anchor: anchor (10, 10) and handle
    // (14, 12) give (6, 8).
    k->in_ctrl = {2 * k->anchor.x - handle->x, 2 * k->anchor.y - handle->y};
    k->smooth = true;
  } else {
    k->in_ctrl = k->anchor;
    k->out_ctrl = k->anchor;
    k->smooth = false;
  }
  return {};
}

EditResult delete_anchor(Path& path, AnchorRef r) {
  if (r.subpath >= path.subpaths.size()) return std::unexpected(no_subpath(r.subpath));
  Subpath& s = path.subpaths[r.subpath];
  if (r.knot >= s.knots.size()) return std::unexpected(no_knot(r));
  s.knots.erase(s.knots.begin() + static_cast<std::ptrdiff_t>(r.knot));
  // A subpath never stays behind empty; removing it shifts the indices of the subpaths after it. A
  // single remaining knot has nothing to close onto, so it becomes open.
  if (s.knots.empty()) {
    path.subpaths.erase(path.subpaths.begin() + static_cast<std::ptrdiff_t>(r.subpath));
  } else if (s.knots.size() == 1) {
    s.closed = false;
  }
  return {};
}

corvanthel_base::Expected<AnchorRef, VectorError> insert_anchor(Path& path, AnchorRef r, double t) {
  const auto end = segment_end(path, r);
  if (!end) return std::unexpected(end.error());
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.5;
  auto& knots = path.subpaths[r.subpath].knots;
  Knot& start = knots[r.knot];
  Knot& stop = knots[*end];
  const Point p0 = start.anchor, c1 = start.out_ctrl, c2 = stop.in_ctrl, p3 = stop.anchor;
  // De Casteljau's construction: m is the curve point at t, and p0, a, d, m and m, e, c, p3 are
  // the control points of the two halves, so the split keeps the shape.
  const Point a = lerp(p0, c1, t), b = lerp(c1, c2, t), c = lerp(c2, p3, t);
  const Point d = lerp(a, b, t), e = lerp(b, c, t), m = lerp(d, e, t);
  Knot added;
  if (near_anchor(c1, p0) && near_anchor(c2, p3)) {
    added = Knot::corner(m);
  } else {
    start.out_ctrl = a;
    stop.in_ctrl = c;
    added = Knot{m, d, e, true};
  }
  // Must come after the writes to start and stop, because the insertion can invalidate both
  // references. For the closing segment the position is the end of the list, so the new knot
  // becomes the last one.
  knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(r.knot + 1), added);
  return AnchorRef{r.subpath, r.knot + 1};
}

}  // namespace corvanthel_vector::edit
