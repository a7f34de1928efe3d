// Bands of a row: splitting them at crossings, the accumulation of a band without crossings, the
// crossing sweep of a band, and the winding left of a group.
#include <algorithm>
#include <cmath>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

void Sweep::band(std::int32_t x0, RowState& st, std::uint32_t depth, double ya, double yb) const {
  const auto& edges = d.edges;
  const bool inverted = d.inverted;

  double t = yb - ya;
  if (t <= 1e-12) return;
  const double x_left = x0, x_right = x0 + static_cast<double>(st.acc.size() - 1);
  for (;;) {
    const double mid = (ya + yb) / 2;
    // Sized once, then filled by index: this loop runs for every band of every row. The band
    // edges that reach the rendered columns are work, counted on the way.
    st.band_edges.clear();
    std::size_t work = 0;
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      if (e.y_top <= mid && mid <= e.y_bottom) {
        const double xt = e.x_top + (ya - e.y_top) * e.dxdy;
        const double xb = e.x_top + (yb - e.y_top) * e.dxdy;
        st.band_edges.push_back({xt, xb, total_key((xt + xb) / 2), i, e.dir});
        work += std::size_t(!(std::max(xt, xb) <= x_left) && !(std::min(xt, xb) >= x_right));
      }
    }
    if (st.band_edges.empty()) {
      if (inverted && st.add_base) st.acc[0] += static_cast<float>(t);
      return;
    }
    // Keep `active` in the order just found so the next band starts almost
    // sorted. When nothing moved, `active` already lists the band edges in this
    // order.
    if (sort_band_edges(st.band_edges)) {
      st.scratch.clear();
      for (const BandEdge& b : st.band_edges) st.scratch.push_back(b.edge);
      if (st.scratch.size() != st.active.size()) {
        for (std::uint32_t i : st.active) {
          const Edge& e = edges[i];
          if (!(e.y_top <= mid && mid <= e.y_bottom)) st.scratch.push_back(i);
        }
      }
      st.active.swap(st.scratch);
    }

    st.work += work;
    if (st.band_edges.size() == 1) break;
    double d0 = 0, d1 = 0;
    if (!find_crossing(st, d0, d1)) break;
    if (depth >= kSplitDepth || st.work > st.work_budget) {
      // Splitting one crossing at a time costs a pass over the band edges per crossing; past
      // this point the rest of the band's crossings are swept in one pass instead.
      sweep_crossings(x0, st, ya, yb);
      return;
    }
    double f = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
    f = std::clamp(f, 0.0, 1.0);
    double split = ya + t * f;
    if (split <= ya + 1e-9 || split >= yb - 1e-9) split = mid;
    ++depth;
    band(x0, st, depth, ya, split);
    ya = split;
    t = yb - split;
    if (t <= 1e-12) return;
  }
  accumulate(x0, st, t);
}

bool Sweep::find_crossing(RowState& st, double& d0, double& d1) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool all_union = d.all_union;

  const std::size_t n = st.band_edges.size();
  const auto& be = st.band_edges;
  auto out_of_order = [&](std::size_t k) {
    return be[k].x_top - be[k + 1].x_top > 1e-9 || be[k].x_bottom - be[k + 1].x_bottom > 1e-9;
  };
  std::size_t first = n;
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (out_of_order(k)) {
      first = k;
      break;
    }
  if (first == n) return false;
  auto take = [&](std::size_t k) {
    d0 = be[k].x_top - be[k + 1].x_top;
    d1 = be[k].x_bottom - be[k + 1].x_bottom;
    return true;
  };
  if (!all_union) return take(first);

  // Union of components. Cut the band edges into blocks that no crossing leaves: a cut is clean
  // when no edge before it lies right of an edge after it at either end of the band (then, the
  // edges being straight, nowhere in between either). Inside a block the edges may come in any
  // order at some height. When some component stays inside whatever that order is, no edge of
  // the block starts or ends the covered area, so the block adds no area in any order and needs
  // no split. Only crossings in other blocks are split at: the area stays exact, with fewer bands.
  st.suf_top.resize(n);
  st.suf_bottom.resize(n);
  {
    // The running minima stay in registers: read back from the two arrays, which the compiler
    // must assume may overlap, each step would wait on the store before it.
    double top = be[n - 1].x_top, bottom = be[n - 1].x_bottom;
    double* const suf_top = st.suf_top.data();
    double* const suf_bottom = st.suf_bottom.data();
    suf_top[n - 1] = top;
    suf_bottom[n - 1] = bottom;
    for (std::size_t k = n - 1; k-- > 0;) {
      top = std::min(top, be[k].x_top);
      bottom = std::min(bottom, be[k].x_bottom);
      suf_top[k] = top;
      suf_bottom[k] = bottom;
    }
  }
  // Running maxima of the edges before the cut being looked at.
  double pre_top = -INFINITY, pre_bottom = -INFINITY;
  auto extend = [&](std::size_t k) {
    pre_top = std::max(pre_top, be[k].x_top);
    pre_bottom = std::max(pre_bottom, be[k].x_bottom);
  };
  auto clean_cut_after = [&](std::size_t k) {
    return pre_top - st.suf_top[k + 1] <= 1e-9 && pre_bottom - st.suf_bottom[k + 1] <= 1e-9;
  };
  if (st.low.size() < components.size()) {
    st.low.assign(components.size(), 0);
    st.high.assign(components.size(), 0);
  }
  auto inside_of = [&](std::uint32_t c, std::int32_t w) { return inside(components[c].fill_rule, w); };

  // Components inside before the block; the winding left of the group is read from `left`,
  // which is all zeros outside grouped rows.
  int count = st.use_left ? st.left_inside : 0;
  bool found = false;
  std::size_t applied = 0;
  if (components.size() == 1) {
    // The same scan for one component, whose winding and fill rule stay at hand: every block
    // touches it alone.
    const FillRule rule = components[0].fill_rule;
    const std::int32_t l = st.left[0];
    std::int32_t w = st.winding[0];
    for (std::size_t i = 0; i < n && !found;) {
      std::size_t j = i;
      extend(j);
      while (j + 1 < n && !clean_cut_after(j)) extend(++j);
      if (j > i && first <= j) {
        std::int32_t low = 0, high = 0;
        for (std::size_t k = i; k <= j; ++k) (be[k].dir > 0 ? high : low) += be[k].dir;
        const std::int32_t at = l + w;
        const int untouched_inside = count - int(inside(rule, at));
        const bool kept = rule == FillRule::NonZero && (at + low > 0 || at + high < 0);
        if (!(kept || untouched_inside > 0)) {
          for (std::size_t k = std::max(i, first); k < j; ++k)
            if (out_of_order(k)) {
              found = take(k);
              break;
            }
        }
      }
      for (std::size_t k = i; k <= j; ++k) {
        count += int(inside(rule, l + w + be[k].dir)) - int(inside(rule, l + w));
        w += be[k].dir;
      }
      applied = j + 1;
      i = j + 1;
    }
    if (applied > 0) st.winding[0] = 0;
    return found;
  }
  for (std::size_t i = 0; i < n && !found;) {
    std::size_t j = i;
    extend(j);
    while (j + 1 < n && !clean_cut_after(j)) extend(++j);
    if (j > i && first <= j) {
      // The block [i, j] holds a crossing. Is some component inside throughout?
      st.touched.clear();
      for (std::size_t k = i; k <= j; ++k) {
        const Edge& e = edges[be[k].edge];
        if (st.low[e.component] == 0 && st.high[e.component] == 0) st.touched.push_back(e.component);
        (e.dir > 0 ? st.high : st.low)[e.component] += e.dir;
      }
      // Components that stay where they are keep `count` minus the touched ones inside.
      int untouched_inside = count;
      bool kept = false;
      for (std::uint32_t c : st.touched) {
        const std::int32_t w = st.left[c] + st.winding[c];
        untouched_inside -= int(inside_of(c, w));
        if (components[c].fill_rule == FillRule::NonZero && (w + st.low[c] > 0 || w + st.high[c] < 0))
          kept = true;
      }
      for (std::uint32_t c : st.touched) st.low[c] = st.high[c] = 0;
      if (!(kept || untouched_inside > 0)) {
        for (std::size_t k = std::max(i, first); k < j; ++k)
          if (out_of_order(k)) {
            found = take(k);
            break;
          }
        // A block whose crossings are all within the tolerance at adjacent pairs is left as the
        // plain scan leaves it.
      }
    }
    for (std::size_t k = i; k <= j; ++k) {
      const Edge& e = edges[be[k].edge];
      const std::int32_t w = st.winding[e.component], l = st.left[e.component];
      count += int(inside_of(e.component, l + w + e.dir)) - int(inside_of(e.component, l + w));
      st.winding[e.component] = w + e.dir;
    }
    applied = j + 1;
    i = j + 1;
  }
  for (std::size_t k = 0; k < applied; ++k) st.winding[edges[be[k].edge].component] = 0;
  return found;
}

void Sweep::accumulate(std::int32_t x0, RowState& st, double t) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted, all_union = d.all_union;

  float* acc = st.acc.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  auto combine = [&] { return combined(st.winding); };
  bool state = inverted;
  int count = 0;  // inside components, for the union test
  // The group starts where the winding left of it puts it. The union test reads that winding
  // from `left` (all zeros outside grouped rows); the general one needs every count in place.
  const bool loaded = st.use_left && !all_union;
  if (loaded) load_left(st);
  if (st.use_left) {
    count = st.left_inside;
    state = (all_union ? count > 0 : combine()) != inverted;
  }
  if (inverted && st.add_base) acc[0] += static_cast<float>(t);

  // With one component the edges need not be read: the band edges carry their directions.
  const bool single = components.size() == 1;
  for (const BandEdge& be : st.band_edges) {
    const std::uint32_t k = single ? 0 : edges[be.edge].component;
    const FillRule rule = components[k].fill_rule;
    const std::int32_t l = loaded ? 0 : st.left[k];
    const bool before = inside(rule, l + st.winding[k]);
    st.winding[k] += be.dir;
    const bool after = inside(rule, l + st.winding[k]);
    bool combined;
    if (all_union) {
      count += int(after) - int(before);
      combined = count > 0;
    } else {
      combined = combine();
    }
    const bool now = combined != inverted;
    if (now == state) continue;
    const double s = now ? 1.0 : -1.0;
    state = now;

    add_area(acc, w, s, t, be.x_top - big_x, be.x_bottom - big_x);
  }
  // Every component's count returns to zero over a full band; reset only the
  // touched ones.
  if (single) {
    if (!st.band_edges.empty()) st.winding[0] = 0;
  } else {
    for (const BandEdge& be : st.band_edges) st.winding[edges[be.edge].component] = 0;
  }
  if (loaded) clear_left(st);
}

bool Sweep::combined(const std::vector<std::int32_t>& winding) const {
  const auto& components = d.components;
  bool combined = inside(components[0].fill_rule, winding[0]);
  for (std::size_t j = 1; j < components.size(); ++j) {
    const bool in = inside(components[j].fill_rule, winding[j]);
    switch (components[j].op) {
      case PathOp::Combine:
      case PathOp::Join:
        combined = combined || in;
        break;
      case PathOp::Subtract:
        combined = combined && !in;
        break;
      case PathOp::Intersect:
        combined = combined && in;
        break;
      case PathOp::Exclude:
        combined = combined != in;
        break;
    }
  }
  return combined;
}

void Sweep::load_left(RowState& st) const {

  for (std::uint32_t c : st.left_list) st.winding[c] = st.left[c];
}

void Sweep::clear_left(RowState& st) const {

  for (std::uint32_t c : st.left_list) st.winding[c] = 0;
}

void Sweep::drop_left(RowState& st) const {
  for (std::uint32_t c : st.left_list) {
    st.left[c] = 0;
    st.left_mark[c] = 0;
  }
  st.left_list.clear();
  st.left_inside = 0;
  st.use_left = false;
  st.add_base = true;
}

namespace {

// One crossing sweep of the band [ya, yb]: the band edges' slots in their x order at the current
// height, the shape left of every edge, the queue of crossings, and the steps: ordering the slots
// at the top, finding each edge's role there, then trading neighbours at each crossing.
struct CrossingSweep {
  CrossingSweep(const Sweep& sweep, std::int32_t x0, RowState& st, double ya, double yb)
      : sweep(sweep), st(st), edges(sweep.d.edges), components(sweep.d.components),
        inverted(sweep.d.inverted), all_union(sweep.d.all_union), ya(ya), yb(yb), t(yb - ya),
        be(st.band_edges), n(be.size()), acc(st.acc.data()), big_x(static_cast<double>(x0)),
        w(static_cast<double>(st.acc.size() - 1)), loaded(st.use_left && !all_union),
        now_y(ya) {}

  const Sweep& sweep;
  RowState& st;
  const std::vector<Edge>& edges;
  const std::vector<Component>& components;
  const bool inverted, all_union;
  const bool single = components.size() == 1;
  const double ya, yb, t;
  const std::vector<BandEdge>& be;
  const std::size_t n;
  float* const acc;
  const double big_x;
  const double w;
  std::vector<RowState::SweepSlot>& slots = st.slots;
  std::vector<std::uint32_t>& slot_of = st.slot_of;
  // Earliest first, ties by the pair's bands; a bucket queue over the band's heights, as the
  // row sweep's (a heap's sift over thousands of crossings costs more than a bucket's sort).
  RowState::CrossingQueue& queue = st.band_queue;
  // Whether the winding left of the band is loaded into st.winding (for the general test).
  const bool loaded;
  // The combined shape left of every edge, and its count of inside components (union test).
  bool on0 = false;
  int count0 = 0;
  double now_y;  // the height of the last crossing taken

  void run();
  void order_slots();
  void find_roles();
  void cross(const RowState::Crossing& c);
  bool mid_on_of(std::size_t p, std::uint32_t cb, std::int32_t dir_b);

  // Accumulates the piece of a slot's edge from where its current role began down to y.
  inline void emit(const RowState::SweepSlot& slot, double y) {
    if (slot.sign == 0 || !(y > slot.from)) return;
    const Edge& e = edges[be[slot.band].edge];
    const double xa = e.x_top + (slot.from - e.y_top) * e.dxdy;
    const double xb = e.x_top + (y - e.y_top) * e.dxdy;
    add_area(acc, w, slot.sign, y - slot.from, xa - big_x, xb - big_x);
  }

  // Schedules the crossing of the slots at p and p + 1. Crossings of neighbours are taken
  // earliest first. A pair is swapped only when it is out of order at the bottom of the band by
  // more than the tolerance, so every swap removes one inversion of the bottom order and the
  // sweep ends after at most n (n - 1) / 2 swaps.
  inline void push_pair(std::size_t p) {
    if (p + 1 >= n) return;
    const BandEdge &a = be[slots[p].band], &b = be[slots[p + 1].band];
    const double d1 = a.x_bottom - b.x_bottom;
    if (!(d1 > 1e-9)) return;
    const double d0 = a.x_top - b.x_top;
    double f = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
    if (!(f >= 0)) f = 0;
    const double y = std::clamp(ya + t * std::min(f, 1.0), now_y, yb);
    queue.push({y, slots[p].band, slots[p + 1].band});
  }
};

// The order at the top of the band, ties by the bottom, so no two neighbours cross at ya.
inline void CrossingSweep::order_slots() {
  auto& keys = st.slot_keys;
  keys.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    keys[i] = {total_key(be[i].x_top), total_key(be[i].x_bottom), be[i].edge,
               static_cast<std::uint32_t>(i)};
  // Band edges are distinct edges, so the order is total and any sort gives the same one.
  std::sort(keys.begin(), keys.end(), [](const RowState::SlotKey& a, const RowState::SlotKey& b) {
    if (a.top != b.top) return a.top < b.top;
    if (a.bottom != b.bottom) return a.bottom < b.bottom;
    return a.edge < b.edge;
  });
  slots.resize(n);
  slot_of.resize(n);
  for (std::size_t i = 0; i < n; ++i) slots[i] = {keys[i].band, 0, 0, false, 0, ya};
}

// The combined shape left of every edge, then right of each edge in turn, as the plain
// accumulation finds it: each slot's winding, count and role at the top of the band.
inline void CrossingSweep::find_roles() {
  if (loaded) sweep.load_left(st);
  on0 = inverted;
  if (st.use_left) {
    count0 = st.left_inside;
    on0 = (all_union ? count0 > 0 : sweep.combined(st.winding)) != inverted;
  }
  if (inverted && st.add_base) acc[0] += static_cast<float>(t);
  bool on = on0;
  int count = count0;
  for (std::size_t p = 0; p < n; ++p) {
    auto& slot = slots[p];
    const Edge& e = edges[be[slot.band].edge];
    const std::uint32_t k = e.component;
    const FillRule rule = components[k].fill_rule;
    const std::int32_t l = loaded ? 0 : st.left[k];
    const bool before = inside(rule, l + st.winding[k]);
    st.winding[k] += e.dir;
    slot.after = l + st.winding[k];
    bool now;
    if (all_union) {
      count += int(inside(rule, slot.after)) - int(before);
      now = (count > 0) != inverted;
    } else {
      now = sweep.combined(st.winding) != inverted;
    }
    slot.count = count;
    slot.sign = static_cast<std::int8_t>(now == on ? 0 : (now ? 1 : -1));
    slot.on = now;
    on = now;
    slot_of[slot.band] = static_cast<std::uint32_t>(p);
  }
  for (const BandEdge& b : be) st.winding[edges[b.edge].component] = 0;
  if (loaded) sweep.load_left(st);
}

// The general test of the combined shape between the pair at p once the right one (of component
// cb, direction dir_b) has crossed to the left: it needs every component's winding left of the
// pair.
inline bool CrossingSweep::mid_on_of(std::size_t p, std::uint32_t cb, std::int32_t dir_b) {
  st.take_steps(2 * p + 1);
  for (std::size_t q = 0; q < p; ++q) {
    const Edge& e = edges[be[slots[q].band].edge];
    st.winding[e.component] += e.dir;
  }
  st.winding[cb] += dir_b;
  const bool mid_on = sweep.combined(st.winding) != inverted;
  st.winding[cb] -= dir_b;
  for (std::size_t q = 0; q < p; ++q) {
    const Edge& e = edges[be[slots[q].band].edge];
    st.winding[e.component] -= e.dir;
  }
  return mid_on;
}

// Takes crossing c when its pair are still neighbours: swaps them, accumulating the pieces of
// the roles that end there, and schedules the crossings of their new neighbours.
inline void CrossingSweep::cross(const RowState::Crossing& c) {
  const std::size_t p = slot_of[c.left];
  if (p + 1 >= n || slots[p + 1].band != c.right) return;  // no longer neighbours
  st.take_crossing();
  const double y = std::max(c.y, now_y);
  now_y = y;
  RowState::SweepSlot a = slots[p], b = slots[p + 1];
  // The band edges carry their directions; with one component the edges need not be read
  // (only emit reads their geometry, where a role ends).
  const BandEdge& ba = be[a.band];
  const BandEdge& bb = be[b.band];
  const std::uint32_t ca = single ? 0 : edges[ba.edge].component;
  const std::uint32_t cb = single ? 0 : edges[bb.edge].component;
  const std::int32_t dir_a = ba.dir, dir_b = bb.dir;
  const bool same = ca == cb;
  // Windings of both components left of the pair; only the winding between them changes.
  const std::int32_t left_a = a.after - dir_a;
  const std::int32_t left_b = b.after - dir_b - (same ? dir_a : 0);
  const bool on_before = p == 0 ? on0 : slots[p - 1].on;
  const int count_before = p == 0 ? count0 : slots[p - 1].count;
  const std::int32_t b_after = left_b + dir_b;
  const std::int32_t a_after = left_a + (same ? dir_b : 0) + dir_a;
  int mid_count = 0;
  bool mid_on;
  if (all_union) {
    const FillRule rule = components[cb].fill_rule;
    mid_count = count_before + int(inside(rule, b_after)) - int(inside(rule, left_b));
    mid_on = (mid_count > 0) != inverted;
  } else {
    mid_on = mid_on_of(p, cb, dir_b);
  }
  const bool on_after = b.on;  // right of both, unchanged
  const int count_after = b.count;
  const auto sign_b = static_cast<std::int8_t>(mid_on == on_before ? 0 : (mid_on ? 1 : -1));
  const auto sign_a = static_cast<std::int8_t>(on_after == mid_on ? 0 : (on_after ? 1 : -1));
  if (sign_b != b.sign) {
    emit(b, y);
    b.from = y;
    b.sign = sign_b;
  }
  if (sign_a != a.sign) {
    emit(a, y);
    a.from = y;
    a.sign = sign_a;
  }
  b.after = b_after;
  b.count = mid_count;
  b.on = mid_on;
  a.after = a_after;
  a.count = count_after;
  a.on = on_after;
  slots[p] = b;
  slots[p + 1] = a;
  slot_of[b.band] = static_cast<std::uint32_t>(p);
  slot_of[a.band] = static_cast<std::uint32_t>(p + 1);
  if (p > 0) push_pair(p - 1);
  push_pair(p + 1);
}

void CrossingSweep::run() {
  order_slots();
  find_roles();
  queue.reset(ya, yb, std::max<std::size_t>(64, 2 * n));
  for (std::size_t p = 0; p + 1 < n; ++p) push_pair(p);
  while (!queue.empty()) {
    st.take_steps(1);
    cross(queue.pop());
  }
  for (const auto& slot : slots) emit(slot, yb);
  if (loaded) sweep.clear_left(st);
}

}  // namespace

void Sweep::sweep_crossings(std::int32_t x0, RowState& st, double ya, double yb) const {
  CrossingSweep band(*this, x0, st, ya, yb);
  band.run();
}

}  // namespace corvanthel_vector::raster
