/*
 * Maps points through a set of quads, each given by its corners before (src) and after (dst) the
 * warp. Corners whose src positions nearly meet are treated as one: unify gives them a shared
 * position, and straighten levels or plumbs dst edges without pulling those joints apart.
 * PerspectiveMap::create turns the quads into homographies through the unit square and records
 * which edges two quads share. PerspectiveMap::map picks a plane for a point, carries the point to
 * dst and bends the result towards the neighbours across shared edges.
 */
#include "corvanthel_algo/perspective.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ascii_text.hpp"

namespace corvanthel_algo::perspective {

namespace {

// The tolerance is half a unit per axis, not a radius, and it does not chain: x = 0 meets 0.4 and
// 0.4 meets 0.8, yet 0 and 0.8 do not coincide.
bool pw_coincide(const Point& a, const Point& b) { return std::abs(a.x - b.x) <= 0.5 && std::abs(a.y - b.y) <= 0.5; }

std::optional<Homography> pw_unit_to(const std::array<Point, 4>& q) {
  return Homography::rect_to_quad(0, 0, 1, 1, {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y});
}

double pw_segment_distance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0.0;
  // Clamping t keeps the nearest point on the segment; a segment of zero length leaves t at 0 and
  // gives the distance to a.
  if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool pw_in_unit(const Point& uv) {
  constexpr double kSlack = 1e-9;
  return uv.x >= -kSlack && uv.x <= 1 + kSlack && uv.y >= -kSlack && uv.y <= 1 + kSlack;
}

}  // namespace

std::optional<Straighten> parse_straighten(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::string_view w : {"h", "level", "horizontal"})
    if (equals_ascii_lowered(text, w)) return Straighten::Horizontal;
  for (std::string_view w : {"v", "vertical"})
    if (equals_ascii_lowered(text, w)) return Straighten::Vertical;
  for (std::string_view w : {"auto", "both"})
    if (equals_ascii_lowered(text, w)) return Straighten::Auto;
  return std::nullopt;
}

std::vector<CornerGroup> linked_corners(const std::vector<Plane>& planes) {
  std::vector<CornerGroup> groups;
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (std::size_t k = 0; k < 4; ++k) {
      bool joined = false;
      // A corner is compared with the first member of a group and joins the first group that fits,
      // so the grouping depends on the order of planes and corners.
      for (CornerGroup& g : groups) {
        if (pw_coincide(planes[g.front().first].src[g.front().second], planes[p].src[k])) {
          g.emplace_back(p, k);
          joined = true;
          break;
        }
      }
      if (!joined) groups.push_back({{p, k}});
    }
  return groups;
}

void unify(std::vector<Plane>& planes) {
  for (const CornerGroup& g : linked_corners(planes)) {
    if (g.size() < 2) continue;
    Point s{0, 0}, d{0, 0};
    for (const auto& [p, k] : g) {
      s.x += planes[p].src[k].x;
      s.y += planes[p].src[k].y;
      d.x += planes[p].dst[k].x;
      d.y += planes[p].dst[k].y;
    }
    const double n = static_cast<double>(g.size());
    for (const auto& [p, k] : g) {
      planes[p].src[k] = {s.x / n, s.y / n};
      planes[p].dst[k] = {d.x / n, d.y / n};
    }
  }
}

// Works on one position per corner group, so moving it moves that corner in all planes that share
// it. Edges are handled in order and in place: a later edge starts from what earlier ones left.
void straighten(std::vector<Plane>& planes, Straighten mode) {
  unify(planes);
  const std::vector<CornerGroup> groups = linked_corners(planes);
  std::vector<Point> at(groups.size());
  std::vector<std::array<std::size_t, 4>> group_of(planes.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    at[g] = planes[groups[g].front().first].dst[groups[g].front().second];
    for (const auto& [p, k] : groups[g]) group_of[p][k] = g;
  }
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (std::size_t k = 0; k < 4; ++k) {
      Point& a = at[group_of[p][k]];
      Point& b = at[group_of[p][(k + 1) % 4]];
      const double ax = std::abs(b.x - a.x), ay = std::abs(b.y - a.y);
      // An edge from (0, 0) to (10, 2) is nearer level, so both ends get y = 1. A 45° edge counts
      // as level, and Vertical mode therefore leaves it alone.
      if (mode != Straighten::Vertical && ax >= ay) {
        const double y = (a.y + b.y) / 2;
        a.y = y;
        b.y = y;
      } else if (mode != Straighten::Horizontal && ax < ay) {
        const double x = (a.x + b.x) / 2;
        a.x = x;
        b.x = x;
      }
    }
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const auto& [p, k] : groups[g]) planes[p].dst[k] = at[g];
}

// The comparisons are negated so that a NaN coordinate counts as a change; an empty list changes
// nothing.
bool planes_change_nothing(const std::vector<Plane>& planes) {
  for (const Plane& p : planes)
    for (std::size_t k = 0; k < 4; ++k)
      if (!(std::abs(p.dst[k].x - p.src[k].x) < 1e-9) || !(std::abs(p.dst[k].y - p.src[k].y) < 1e-9)) return false;
  return true;
}

std::optional<PerspectiveMap> PerspectiveMap::create(std::vector<Plane> planes) {
  if (planes.empty()) return std::nullopt;
  unify(planes);
  PerspectiveMap out;
  for (const Plane& p : planes) {
    const auto to_layout = pw_unit_to(p.src);
    const auto to_warped = pw_unit_to(p.dst);
    if (!to_layout || !to_warped) return std::nullopt;
    const auto from_layout = Homography::inverse(*to_layout);
    if (!from_layout) return std::nullopt;
    PlaneMap m;
    m.to_layout = *to_layout;
    m.from_layout = *from_layout;
    m.to_warped = *to_warped;
    m.layout = p.src;
    out.planes_.push_back(m);
  }
  for (std::size_t p = 0; p < planes.size(); ++p)
    for (std::size_t k = 0; k < 4; ++k) {
      const Point& a = planes[p].src[k];
      const Point& b = planes[p].src[(k + 1) % 4];
      for (std::size_t q = 0; q < planes.size() && !out.planes_[p].neighbours[k]; ++q) {
        if (q == p) continue;
        for (std::size_t e = 0; e < 4; ++e) {
          const Point& c = planes[q].src[e];
          const Point& d = planes[q].src[(e + 1) % 4];
          // An edge matches in either direction, since adjoining quads of like winding run along
          // their shared edge in opposite ways. The first matching plane is kept, one neighbour
          // per edge.
          if ((pw_coincide(a, c) && pw_coincide(b, d)) || (pw_coincide(a, d) && pw_coincide(b, c))) {
            out.planes_[p].neighbours[k] = q;
            break;
          }
        }
      }
    }
  return out;
}

Point PerspectiveMap::map(Point p) const {
  std::size_t chosen = planes_.size();
  Point uv{};
  for (std::size_t i = 0; i < planes_.size(); ++i) {
    const Point c = planes_[i].from_layout.map(p);
    if (pw_in_unit(c)) {
      chosen = i;
      uv = c;
      break;
    }
  }
  // Outside the planes, the one with the nearest outline carries the point by extending its
  // homography past the unit square. Ties go to the earlier plane.
  if (chosen == planes_.size()) {
    double best = std::numeric_limits<double>::infinity();
    chosen = 0;
    for (std::size_t i = 0; i < planes_.size(); ++i) {
      const auto& q = planes_[i].layout;
      double d = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < 4; ++k) d = std::min(d, pw_segment_distance(p, q[k], q[(k + 1) % 4]));
      if (d < best) {
        best = d;
        chosen = i;
      }
    }
    uv = planes_[chosen].from_layout.map(p);
  }
  const PlaneMap& pm = planes_[chosen];
  const Point w = pm.to_warped.map(uv);
  if (!std::isfinite(w.x) || !std::isfinite(w.y)) return p;
  double x = w.x, y = w.y;
  const double i = std::clamp(uv.x, 0.0, 1.0), j = std::clamp(uv.y, 0.0, 1.0);
  const double weights[4] = {1 - j, i, j, 1 - i};
  const Point edge_points[4] = {{i, 0}, {1, j}, {i, 1}, {0, j}};
  for (std::size_t k = 0; k < 4; ++k) {
    if (!pm.neighbours[k] || !(weights[k] > 0)) continue;
    const PlaneMap& other = planes_[*pm.neighbours[k]];
    const Point n = pm.to_warped.map(edge_points[k]);
    // The neighbour has its own unit square, so the edge point reaches it by way of the common
    // layout coordinates.
    const Point l = pm.to_layout.map(edge_points[k]);
    const Point m = other.to_warped.map(other.from_layout.map(l));
    // Pulls this edge halfway to the neighbour's version of it, fading towards the opposite edge.
    // With n.x = 100 and m.x = 104 the shift is 2 on the edge and 1 midway across; the neighbour
    // sees the two swapped and shifts by -2, so both arrive at 102.
    x += weights[k] * ((n.x + m.x) / 2 - n.x);
    y += weights[k] * ((n.y + m.y) / 2 - n.y);
  }
  return {x, y};
}

}  // namespace corvanthel_algo::perspective
