// Rows whose edges fall into groups apart in x, swept one group at a time.
#include <algorithm>
#include <array>
#include <cmath>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

namespace {

// One group-by-group sweep of the row [e_top, e_top + 1]: the x ranges of its edges, the groups
// they make, the winding left of the current group, and the steps: collecting and sorting the
// ranges, the winding of the edges left of the rectangle, then each group, either one edge
// through the whole row or swept band by band or whole.
struct GroupSweep {
  GroupSweep(const Sweep& sweep, const Rect& rect, RowState& st, double e_top)
      : sweep(sweep), st(st), x0(rect.x0), edges(sweep.d.edges), e_top(e_top),
        f_bottom(e_top + 1), left_side(rect.x0), right_side(rect.x1),
        outside_winding(!st.ext_list.empty() || st.ext_row_end > st.ext_row_begin) {}

  const Sweep& sweep;
  RowState& st;
  const std::int32_t x0;
  const std::vector<Edge>& edges;
  const double e_top, f_bottom;
  const double left_side, right_side;
  const bool outside_winding;
  std::vector<RowState::RowItem>& items = st.items;
  bool overflow = false;
  std::size_t outside = 0;  // edges wholly left or right of the rectangle
  bool first = true;        // no group swept yet

  bool run();
  void collect_items();
  bool one_group() const;
  void sweep_outside();
  bool through_edge(const RowState::RowItem& item);
  bool one_edge_per_height(const std::vector<RowState::RowItem>& groups, std::size_t start,
                           std::size_t end);
  void sweep_group(const std::vector<RowState::RowItem>& groups, std::size_t start, std::size_t end);

  inline void add_left(std::uint32_t c, std::int32_t delta) { sweep.add_left(st, c, delta); }
  // Adds group_events to events, keeping them sorted and only their net changes: an edge that
  // ends where the next one starts changes nothing.
  inline void add_events() {
    // Most groups have no steps inside the row: no call for them.
    if (!st.group_events.empty()) merge_events(st.events, st.group_events, st.merged_events);
  }
  // Passes an edge of a swept (or skipped) group to the winding left of the groups after it.
  inline void pass_left(const Edge& e) {
    if (e.y_top <= e_top)
      add_left(e.component, e.dir);
    else
      st.group_events.push_back({e.y_top, e.component, e.dir});
    if (e.y_bottom < f_bottom) st.group_events.push_back({e.y_bottom, e.component, -e.dir});
  }
};

// The x range of each active edge over the row, sorted by its left end.
inline void GroupSweep::collect_items() {
  if (st.items_ready) {
    // The row loop worked them out with the row's reaching edges.
    st.items_ready = false;
    overflow = st.items_overflow;
    outside = st.items_outside;
  } else {
    items.resize(st.active.size());
    for (std::size_t k = 0; k < st.active.size(); ++k) {
      const std::uint32_t i = st.active[k];
      const Edge& e = edges[i];
      const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
      const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
      items[k] = row_item(i, xa, xb, left_side, right_side, overflow, outside);
    }
  }
  // `active` holds the edges of the previous row in their x order there, so nearly sorted, then
  // the edges that start in this row: a few of those go into place one by one, more are sorted
  // apart and merged in. The order is total, so every way gives the same one.
  auto less = [](const RowState::RowItem& a, const RowState::RowItem& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.edge < b.edge);
  };
  const std::size_t n = items.size() - std::min(st.fresh, items.size());
  if (items.size() - n <= 4) {
    sort_nearly_sorted(items.begin(), items.end(), less);
    return;
  }
  sort_nearly_sorted(items.begin(), items.begin() + std::ptrdiff_t(n), less);
  if (n < items.size()) {
    std::sort(items.begin() + std::ptrdiff_t(n), items.end(), less);
    st.merged.resize(items.size());
    std::merge(items.begin(), items.begin() + std::ptrdiff_t(n), items.begin() + std::ptrdiff_t(n), items.end(),
               st.merged.begin(), less);
    items.swap(st.merged);
  }
}

// Whether the items make one group: a maximal run whose x ranges overlap or touch. Edges of
// different groups keep their left-to-right order in every band of the row, so no crossing
// joins two groups.
inline bool GroupSweep::one_group() const {
  double reach = items[0].hi;
  std::size_t k = 1;
  while (k < items.size() && !(items[k].lo > reach)) reach = std::max(reach, items[k++].hi);
  return k == items.size();
}

// Edges left of the rectangle over the whole row only set the winding there, whatever their
// order and crossings; edges right of it cannot change any pixel. The rest (into st.kept) is
// swept from the winding left of it, which starts from that of the edges left of the rendered
// area.
inline void GroupSweep::sweep_outside() {
  const bool inverted = sweep.d.inverted, all_union = sweep.d.all_union;
  st.kept.clear();
  st.group_events.clear();
  for (std::uint32_t c : st.ext_list) add_left(c, st.ext_base[c]);
  st.group_events.insert(st.group_events.end(), st.ext_events.begin() + std::ptrdiff_t(st.ext_row_begin),
                         st.ext_events.begin() + std::ptrdiff_t(st.ext_row_end));
  for (const auto& it : items) {
    if (it.hi <= left_side)
      pass_left(edges[it.edge]);
    else if (!(it.lo >= right_side))
      st.kept.push_back(it);
  }
  add_events();
  // The first cell takes the coverage just right of those edges, over the row's height.
  auto state_left = [&] {
    return ((all_union ? st.left_inside > 0 : sweep.combined(st.left)) != inverted) ? 1.0 : 0.0;
  };
  double y = e_top, area = 0;
  for (const auto& ev : st.events) {
    area += (ev.y - y) * state_left();
    add_left(ev.component, ev.delta);
    y = ev.y;
  }
  area += (f_bottom - y) * state_left();
  for (const auto& ev : st.events) add_left(ev.component, -ev.delta);
  st.acc[0] += static_cast<float>(area);
  first = false;
}

// The common case of a group of one edge after the first group with the winding left of it
// constant: when the edge runs through the whole row, its only band is the row. Whether it did.
inline bool GroupSweep::through_edge(const RowState::RowItem& item) {
  const std::uint32_t i = item.edge;
  const Edge& e = edges[i];
  if (!(e.y_top <= e_top && e.y_bottom >= f_bottom)) return false;
  if (!sweep.d.inverted) {
    // The band holds this edge alone: what Sweep::band and Sweep::accumulate would add for it,
    // value for value, without collecting and sorting a band of one.
    const double xt = e.x_top + (e_top - e.y_top) * e.dxdy;
    const double xb = e.x_top + (f_bottom - e.y_top) * e.dxdy;
    st.work += std::size_t(!(std::max(xt, xb) <= left_side) && !(std::min(xt, xb) >= right_side));
    bool state = false, now = false;
    if (sweep.d.all_union) {
      const FillRule rule = sweep.d.components[e.component].fill_rule;
      const std::int32_t l = st.left[e.component];
      state = st.left_inside > 0;
      now = st.left_inside + int(inside(rule, l + e.dir)) - int(inside(rule, l)) > 0;
    } else {
      sweep.load_left(st);
      state = sweep.combined(st.winding);
      st.winding[e.component] += e.dir;
      now = sweep.combined(st.winding);
      st.winding[e.component] -= e.dir;
      sweep.clear_left(st);
    }
    if (now != state) {
      const double big_x = static_cast<double>(x0);
      add_area(st.acc.data(), static_cast<double>(st.acc.size() - 1), now ? 1.0 : -1.0,
               f_bottom - e_top, xt - big_x, xb - big_x);
    }
    add_left(e.component, e.dir);
    return true;
  }
  st.active.clear();
  st.active.push_back(i);
  st.use_left = true;
  st.add_base = false;
  sweep.band(x0, st, 0, e_top, f_bottom);
  add_left(e.component, e.dir);
  return true;
}

// A group whose edges take turns down the row (a chain along a curve, each piece below the last)
// with the winding left of it constant: every band of the row holds at most one of its edges,
// whose whole piece in the row is then one band. Accumulates those pieces top to bottom as the
// band by band sweep does, value for value, without collecting, sorting and scanning each band,
// and passes the edges to the winding left of the groups after it; false, having drawn nothing,
// for a group that is not of that kind. Not for an inverted
// rasteriser.
inline bool GroupSweep::one_edge_per_height(const std::vector<RowState::RowItem>& groups,
                                            std::size_t start, std::size_t end) {
  constexpr std::size_t kMost = 32;
  const std::size_t n = end - start;
  if (n > kMost || !st.events.empty() || sweep.d.inverted) return false;
  struct Piece {
    double ya, yb;
    const Edge* e;
  };
  std::array<Piece, kMost> pieces;
  for (std::size_t k = 0; k < n; ++k) {
    const Edge& e = edges[groups[start + k].edge];
    Piece p{std::max(e.y_top, e_top), std::min(e.y_bottom, f_bottom), &e};
    // By height (insertion: a chain comes nearly in order).
    std::size_t j = k;
    while (j > 0 && pieces[j - 1].ya > p.ya) {
      pieces[j] = pieces[j - 1];
      --j;
    }
    pieces[j] = p;
  }
  // The bands are cut at e_top, f_bottom and the pieces' ends. Each piece must be a band of its
  // own (the next starts at or below its end), and the middle of every band must lie strictly
  // inside it, so that the band sweep finds exactly the one piece there (or none between them).
  const auto splits_cleanly = [](double a, double b) {
    if (!(b - a > 1e-12)) return true;  // a band the sweep skips
    const double mid = (a + b) / 2;
    return a < mid && mid < b;
  };
  double at = e_top;
  for (std::size_t k = 0; k < n; ++k) {
    const Piece& p = pieces[k];
    if (!(p.ya >= at) || !(p.yb >= p.ya) || !splits_cleanly(at, p.ya) ||
        !splits_cleanly(p.ya, p.yb))
      return false;
    at = p.yb;
  }
  if (!splits_cleanly(at, f_bottom)) return false;

  // The accumulation of a band holding one edge, as Sweep::accumulate does it: the union test
  // counts the components inside, the general one combines every count, the winding left of the
  // group loaded (the first group has none).
  const bool all_union = sweep.d.all_union, loaded = st.use_left && !all_union;
  if (loaded) sweep.load_left(st);
  const int count0 = st.use_left ? st.left_inside : 0;
  const bool state = st.use_left && (all_union ? count0 > 0 : sweep.combined(st.winding));
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  // The shape beside a piece depends only on its edge's component and direction, the winding
  // left of the group being the same for every piece: the pieces of a chain mostly share both,
  // and the combination of every component's count is worked out once for them.
  std::uint32_t known_component = UINT32_MAX;
  std::int32_t known_dir = 0;
  bool known_now = false;
  for (std::size_t k = 0; k < n; ++k) {
    const Piece& p = pieces[k];
    const double ya = p.ya, yb = p.yb, t = yb - ya;
    if (t <= 1e-12) continue;
    const Edge& e = *p.e;
    const double xt = e.x_top + (ya - e.y_top) * e.dxdy;
    const double xb = e.x_top + (yb - e.y_top) * e.dxdy;
    st.work += std::size_t(!(std::max(xt, xb) <= left_side) && !(std::min(xt, xb) >= right_side));
    bool now;
    if (all_union) {
      const FillRule rule = sweep.d.components[e.component].fill_rule;
      const std::int32_t l = st.left[e.component];
      now = count0 + int(inside(rule, l + e.dir)) - int(inside(rule, l)) > 0;
    } else if (e.component == known_component && e.dir == known_dir) {
      now = known_now;
    } else {
      st.winding[e.component] += e.dir;
      now = sweep.combined(st.winding);
      st.winding[e.component] -= e.dir;
      known_component = e.component;
      known_dir = e.dir;
      known_now = now;
    }
    if (now == state) continue;
    add_area(acc, w, now ? 1.0 : -1.0, t, xt - big_x, xb - big_x);
  }
  if (loaded) sweep.clear_left(st);
  // The group's edges pass to the winding left of the groups after it (pass_left), without the
  // pairs of steps that cancel where one piece of a chain ends and the next starts.
  st.group_events.clear();
  const auto joined = [&](std::size_t k) {
    const Edge &a = *pieces[k].e, &b = *pieces[k + 1].e;
    return a.y_bottom == b.y_top && a.component == b.component && a.dir == b.dir;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const Edge& e = *pieces[k].e;
    if (e.y_top <= e_top)
      add_left(e.component, e.dir);
    else if (!(k > 0 && joined(k - 1)))
      st.group_events.push_back({e.y_top, e.component, e.dir});
    if (e.y_bottom < f_bottom && !(k + 1 < n && joined(k)))
      st.group_events.push_back({e.y_bottom, e.component, -e.dir});
  }
  return true;
}

// Sweeps the group groups[start, end): in one sweep of the whole row when its edges and the
// winding steps left of it would make many bands, else band by band; then passes its edges to
// the winding left of the groups after it.
inline void GroupSweep::sweep_group(const std::vector<RowState::RowItem>& groups, std::size_t start,
                                    std::size_t end) {
  // Drop components no longer wound left of this group.
  std::erase_if(st.left_list, [&](std::uint32_t c) {
    if (st.left[c] != 0) return false;
    st.left_mark[c] = 0;
    return true;
  });
  // The whole-row and the band sweeps take the group's edges from `active`.
  const auto load_active = [&] {
    st.active.clear();
    for (std::size_t k = start; k < end; ++k) st.active.push_back(groups[k].edge);
  };
  // The heights inside the row at which the group's edges or the winding left of it change:
  // counted only when their largest count (two per edge) could make the whole-row sweep pay.
  const std::size_t group_size = end - start;
  bool whole = false;
  if (sweep.d.components.size() == 1 &&
      (st.events.size() + 2 * group_size + 1) * group_size > sweep.d.row_sweep_work) {
    std::size_t steps = st.events.size();
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[groups[k].edge];
      steps += std::size_t(e.y_top > e_top) + std::size_t(e.y_bottom < f_bottom);
    }
    whole = (steps + 1) * group_size > sweep.d.row_sweep_work;
  }
  st.use_left = !first;
  st.add_base = first;
  std::size_t applied = 0;
  bool passed = false;
  if (whole) {
    load_active();
    applied = sweep.sweep_row(x0, st, e_top, f_bottom, st.events);
  } else if (one_edge_per_height(groups, start, end)) {
    passed = true;  // the winding left of the group had no steps inside the row
  } else {
    load_active();
    st.breaks.clear();
    st.breaks.push_back(e_top);
    st.breaks.push_back(f_bottom);
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[groups[k].edge];
      if (e.y_top > e_top) st.breaks.push_back(e.y_top);
      if (e.y_bottom < f_bottom) st.breaks.push_back(e.y_bottom);
    }
    for (const auto& ev : st.events) st.breaks.push_back(ev.y);
    sort_breaks(st.breaks);
    for (std::size_t k = 0; k + 1 < st.breaks.size(); ++k) {
      const double a = st.breaks[k];
      while (applied < st.events.size() && st.events[applied].y <= a) {
        add_left(st.events[applied].component, st.events[applied].delta);
        ++applied;
      }
      sweep.band(x0, st, 0, a, st.breaks[k + 1]);
    }
  }
  // Back to the winding at the top of the row, then pass this group's edges to the left side.
  for (std::size_t k = 0; k < applied; ++k) add_left(st.events[k].component, -st.events[k].delta);
  if (whole) {
    // The sweep left the steps of the group's edges inside the row in group_events, sorted.
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[groups[k].edge];
      if (e.y_top <= e_top) add_left(e.component, e.dir);
    }
  } else if (!passed) {
    st.group_events.clear();
    for (std::size_t k = start; k < end; ++k) pass_left(edges[groups[k].edge]);
  }
  add_events();
  first = false;
}

bool GroupSweep::run() {
  if (st.active.size() < 2 && !outside_winding) return false;
  collect_items();
  if (outside == 0 && !outside_winding) {
    if (overflow) return false;  // leave the row to the plain sweep
    if (one_group()) return false;
  }
  st.events.clear();
  const std::vector<RowState::RowItem>* list = &items;
  if (outside > 0 || outside_winding) {
    sweep_outside();
    list = &st.kept;
  }
  const auto& groups = *list;
  const std::size_t n = groups.size();
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    double reach = groups[start].hi;
    while (end < n && !(groups[end].lo > reach)) reach = std::max(reach, groups[end++].hi);
    if (!(!first && end - start == 1 && st.events.empty() && through_edge(groups[start])))
      sweep_group(groups, start, end);
    start = end;
  }
  st.active.clear();
  for (const auto& it : items) st.active.push_back(it.edge);
  sweep.drop_left(st);
  return true;
}

}  // namespace

bool Sweep::render_groups(const Rect& rect, RowState& st, double e_top) const {
  GroupSweep groups(*this, rect, st, e_top);
  return groups.run();
}

}  // namespace corvanthel_vector::raster
