// Outlines of rounded rectangles and circles, with their normals, from tables built once per
// chord count.
#include "path_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

namespace corvanthel_uikit::tessellate_path {

namespace {
// The number of chords per quarter turn that keep an arc of radius `r` within `tolerance`.
int quarter_segments(float r, float tolerance) {
  // Most corners of a frame share one radius: remember the last answer.
  thread_local float last_r = -1.0f, last_tol = -1.0f;
  thread_local int last_n = 1;
  if (r != last_r || tolerance != last_tol) {
    float step = 2.0f * std::acos(std::clamp(1.0f - tolerance / r, -1.0f, 1.0f));
    last_n = std::clamp(int(std::ceil(0.5f * std::numbers::pi_v<float> / std::max(step, 1e-3f))), 1,
                        kMaxQuarterSegments);
    last_r = r, last_tol = tolerance;
  }
  return last_n;
}

// Turns `v`, given for the first quarter (from +x towards +y), by `q` quarter turns clockwise
// on screen: swapping and negating components is exact.
Vec2 quarter_turn(Vec2 v, int q) {
  return q == 0 ? v : q == 1 ? Vec2{-v.y, v.x} : q == 2 ? Vec2{-v.x, -v.y} : Vec2{v.y, -v.x};
}

// A corner of a rounded outline for a given chord count, in each of the four quarters: the unit
// arc's points (cosines and sines of equal steps) and the mitred normals there, as the general
// code finds them for a corner between two straight edges of positive length. Chord count 0 is
// the sharp corner. Built once per chord count.
struct CornerTable {
  std::array<std::vector<Vec2>, 4> points, normals;
  // The normals of a whole outline whose four corners take this table, in outline order.
  std::vector<Vec2> outline_normals;
};
// Each corner's quarter, counted clockwise from +x, in outline order (from the top-left).
constexpr std::size_t kQuarters[4] = {2, 3, 0, 1};
// Fills the table of `n` chords; out of line, so that the lookup below stays a few instructions.
[[gnu::noinline]] void build_corner_table(CornerTable& t, int n) {
  std::vector<Vec2> arc;
  if (n == 0) {
    arc.push_back({0, 0});
  } else {
    for (int i = 0; i <= n; ++i) {
      float a = 0.5f * std::numbers::pi_v<float> * float(i) / float(n);
      arc.push_back({std::cos(a), std::sin(a)});
    }
  }
  // The first quarter's arc lies between the right edge (coming down) and the bottom edge
  // (going left).
  std::vector<Vec2> line;
  line.push_back(arc.front() + Vec2{0, -1});
  line.insert(line.end(), arc.begin(), arc.end());
  line.push_back(arc.back() + Vec2{-1, 0});
  std::vector<Vec2> nrm(line.size());
  normals(line.data(), line.size(), false, nrm.data());
  for (int q = 0; q < 4; ++q) {
    for (std::size_t i = 0; i < arc.size(); ++i) {
      t.points[std::size_t(q)].push_back(quarter_turn(arc[i], q));
      t.normals[std::size_t(q)].push_back(quarter_turn(nrm[i + 1], q));
    }
  }
  for (std::size_t q : kQuarters) {
    t.outline_normals.insert(t.outline_normals.end(), t.normals[q].begin(), t.normals[q].end());
  }
}
const CornerTable& corner_table(int n) {
  thread_local std::vector<CornerTable> tables(kMaxQuarterSegments + 1);
  CornerTable& t = tables[std::size_t(n)];
  if (t.points[0].empty()) [[unlikely]]
    build_corner_table(t, n);
  return t;
}

// The corner radii of `rect`, limited to half its smaller side: nw, ne, se, sw.
[[gnu::always_inline]] inline std::array<float, 4> corner_radii(const Rect& rect, Rounding rd) {
  float lim = std::max(std::min(rect.width(), rect.height()) * 0.5f, 0.0f);
  auto cl = [lim](float r) { return std::clamp(r, 0.0f, lim); };
  return {cl(rd.nw), cl(rd.ne), cl(rd.se), cl(rd.sw)};
}

// The outline of a rounded rectangle, clockwise from the top-left corner's arc, into `pts`
// (room for kMaxOutline); with `nrm`, also the normals from the corner tables, and `normals_at`
// where they are: in `nrm`, or in the one table of the four corners when they share it, which
// is nearly always (no copy then). Returns the number of points.
std::size_t rounded_outline(Vec2* pts, Vec2* nrm, const Vec2*& normals_at, const Rect& rect,
                            const std::array<float, 4>& radii, float tolerance) {
  const Vec2 centres[4] = {{rect.min.x + radii[0], rect.min.y + radii[0]},
                           {rect.max.x - radii[1], rect.min.y + radii[1]},
                           {rect.max.x - radii[2], rect.max.y - radii[2]},
                           {rect.min.x + radii[3], rect.max.y - radii[3]}};
  // Most rectangles have one radius for all four corners: one table lookup then.
  const auto table_of = [tolerance](float r) {
    return &corner_table(r > 0.0f ? quarter_segments(r, tolerance) : 0);
  };
  const CornerTable* tables[4];
  if (radii[0] == radii[1] && radii[0] == radii[2] && radii[0] == radii[3]) {
    tables[0] = tables[1] = tables[2] = tables[3] = table_of(radii[0]);
  } else {
    for (std::size_t k = 0; k < 4; ++k) tables[k] = table_of(radii[k]);
  }
  const bool shared = tables[0] == tables[1] && tables[0] == tables[2] && tables[0] == tables[3];
  if (nrm && shared) {
    normals_at = tables[0]->outline_normals.data();
    nrm = nullptr;
  } else {
    normals_at = nrm;
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const float r = radii[k];
    const Vec2 c = centres[k];
    const CornerTable& t = *tables[k];
    // The table's pointer and size in locals: the stores through `pts` could otherwise alias
    // the vector's own fields and reload them on every point.
    const Vec2* p = t.points[kQuarters[k]].data();
    const std::size_t np = t.points[kQuarters[k]].size();
    if (r > 0.0f) {
      for (std::size_t i = 0; i < np; ++i) pts[n + i] = c + p[i] * r;
    } else {
      pts[n] = c;
    }
    if (nrm) std::memcpy(nrm + n, t.normals[kQuarters[k]].data(), np * sizeof(Vec2));
    n += np;
  }
  return n;
}
}  // namespace

void rounded_rect_points(std::vector<Vec2>& out, const Rect& rect, Rounding rd, float tolerance) {
  out.resize(kMaxOutline);
  const Vec2* unused = nullptr;
  out.resize(rounded_outline(out.data(), nullptr, unused, rect, corner_radii(rect, rd), tolerance));
}

std::size_t rounded_rect_outline(Vec2* pts, Vec2* nrm, const Vec2*& normals_at, const Rect& rect,
                                 Rounding rd, float tolerance) {
  auto r = corner_radii(rect, rd);
  auto [nw, ne, se, sw] = r;
  bool straight_sides = rect.min.x + nw < rect.max.x - ne && rect.min.x + sw < rect.max.x - se &&
                        rect.min.y + nw < rect.max.y - sw && rect.min.y + ne < rect.max.y - se;
  if (straight_sides) return rounded_outline(pts, nrm, normals_at, rect, r, tolerance);
  std::size_t n = rounded_outline(pts, nullptr, normals_at, rect, r, tolerance);
  normals_at = nrm;
  // A side used up by its corners (a pill's ends) leaves the same point, give or take rounding,
  // at the end of one arc and the start of the next: one of them goes, or the edge between them
  // would have no direction (or a wrong one) and spike the feather and the stroke there.
  constexpr float kSame = 1e-6f;  // squared distance: a thousandth of a point
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (m == 0 || (pts[i] - pts[m - 1]).length_sq() > kSame) pts[m++] = pts[i];
  }
  while (m > 1 && (pts[m - 1] - pts[0]).length_sq() <= kSame) --m;
  normals(pts, m, true, nrm);
  return m;
}

const CircleTable& circle_table(int n) {
  thread_local std::vector<CircleTable> tables(kMaxCircleSegments + 1);
  CircleTable& t = tables[std::size_t(n)];
  if (t.points.empty()) {
    for (int i = 0; i < n; ++i) {
      float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
      t.points.push_back({std::cos(a), std::sin(a)});
    }
    t.normals.resize(t.points.size());
    normals(t.points.data(), t.points.size(), true, t.normals.data());
  }
  return t;
}

}  // namespace corvanthel_uikit::tessellate_path
