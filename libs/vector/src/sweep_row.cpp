// The sweep of a whole row over the heights at which its edges enter, leave and cross.
#include <algorithm>
#include <cmath>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

namespace {

// Order of the steps of a row sweep: by height, ties by slot. The heights lie strictly inside
// the row, whose ends are integers: neither zeros nor NaNs, so the plain order of doubles is
// their total order.
inline bool step_less(const RowState::RowStep& a, const RowState::RowStep& b) {
  return a.y < b.y || (a.y == b.y && a.slot < b.slot);
}

// Sorts the steps of the row [ya, ya + 1] by step_less. A sorted list is left as it is; others
// are dealt into as many buckets of equal height as there are steps, then each bucket is sorted
// by step_less. y - ya and its scaling are monotone, so a lower bucket never holds a later
// step: the order is exact, the buckets only shorten the sorts (all steps at one height make
// one bucket and one plain sort).
void sort_steps(std::vector<RowState::RowStep>& steps, double ya, std::vector<RowState::RowStep>& scratch,
                std::vector<std::uint32_t>& counts) {
  const std::size_t n = steps.size();
  if (std::is_sorted(steps.begin(), steps.end(), step_less)) return;
  if (n < 64) {
    std::sort(steps.begin(), steps.end(), step_less);
    return;
  }
  const double scale = static_cast<double>(n);
  auto bucket = [&](double y) {
    const double b = (y - ya) * scale;
    return b <= 0 ? std::size_t(0) : std::min(n - 1, static_cast<std::size_t>(b));
  };
  counts.assign(n + 1, 0);
  for (const auto& s : steps) ++counts[bucket(s.y) + 1];
  for (std::size_t b = 1; b <= n; ++b) counts[b] += counts[b - 1];
  scratch.resize(n);
  for (const auto& s : steps) scratch[counts[bucket(s.y)]++] = s;
  // counts[b] is now the end of bucket b, and the start of bucket b + 1.
  std::size_t from = 0;
  for (std::size_t b = 0; b < n; ++b) {
    const std::size_t to = counts[b];
    if (to - from > 1) std::sort(scratch.begin() + std::ptrdiff_t(from), scratch.begin() + std::ptrdiff_t(to), step_less);
    from = to;
  }
  steps.swap(scratch);
}

// The x order of the row sweep at its current height: by x there, ties by slope (the edge that
// goes left below comes first), then by edge index.
struct OrderLess {
  const Edge* edges;  // the sweep's copies, by slot
  const RowState::RowSlot* slots;
  const double* y;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    const Edge& ea = edges[a];
    const Edge& eb = edges[b];
    const std::int64_t ka = total_key(ea.x_top + (*y - ea.y_top) * ea.dxdy);
    const std::int64_t kb = total_key(eb.x_top + (*y - eb.y_top) * eb.dxdy);
    if (ka != kb) return ka < kb;
    const std::int64_t sa = total_key(ea.dxdy), sb = total_key(eb.dxdy);
    if (sa != sb) return sa < sb;
    return slots[a].edge < slots[b].edge;
  }
};

constexpr std::uint32_t kNone = UINT32_MAX;

inline double x_at(const Edge& e, double at) { return e.x_top + (at - e.y_top) * e.dxdy; }

// One sweep of a row (or group) [ya, yb]: the row's slots and their edges, the x order of the
// slots at the current height `y`, and the steps: loading the slots, sorting where they enter
// and leave, the winding steps for the groups right of them, then the sweep itself, which trades
// neighbours at their crossings and brings the state of the edges right of each change up to
// date.
struct RowSweep {
  RowSweep(const Sweep& sweep, std::int32_t x0, RowState& st, double ya, double yb,
           const std::vector<RowState::WindingEvent>& events)
      : sweep(sweep), st(st), events(events), ya(ya), yb(yb),
        rule(sweep.d.components.empty() ? FillRule::NonZero : sweep.d.components[0].fill_rule),
        inverted(sweep.d.inverted), acc(st.acc.data()), big_x(static_cast<double>(x0)),
        w(static_cast<double>(st.acc.size() - 1)), y(ya) {}

  const Sweep& sweep;
  RowState& st;
  const std::vector<RowState::WindingEvent>& events;
  const double ya, yb;
  const FillRule rule;
  const bool inverted;
  float* const acc;
  const double big_x;
  const double w;
  std::vector<RowState::RowSlot>& slots = st.row_slots;
  // Copies of the slots' edges side by side: the sweep reads them at every step, in the order
  // the edges lie in the row rather than scattered over the whole edge list.
  std::vector<Edge>& row_edges = st.row_edges;
  // The x order twice: as links between neighbours, which the sweep follows at every step, and
  // as blocks of slots, which only find an entering edge's place.
  RowState::OrderBlocks& order = st.order;
  std::vector<std::uint32_t>& prev_of = st.row_prev;
  std::vector<std::uint32_t>& next_of = st.row_next;
  std::vector<RowState::RowStep>& starts = st.row_starts;
  std::vector<RowState::RowStep>& ends = st.row_ends;
  std::vector<std::uint32_t>& initial = st.initial;
  std::vector<std::uint32_t>& dirty = st.dirty;
  RowState::CrossingQueue& queue = st.row_queue;
  double y;
  OrderLess less{nullptr, nullptr, &y};
  std::uint32_t head = kNone;
  // The edge that entered last and a neighbour of the one that left last (see place).
  std::uint32_t last = kNone, gap = kNone;
  std::size_t applied = 0;  // the winding steps applied so far
  std::size_t si = 0, ei = 0;  // the entries and exits taken so far

  std::size_t run();
  void load_slots();
  void sort_entries();
  void collect_group_events();
  void begin();
  void cross(const RowState::Crossing& c);
  void advance(double next);

  // Whether slot s goes just after `near` (at its left: after near's left neighbour); `pred`
  // is then the slot it follows, kNone for the first place.
  inline bool fits(std::uint32_t near, std::uint32_t s, std::uint32_t& pred) {
    if (near == kNone || !order.holds(near)) return false;
    if (less(near, s)) {
      const std::uint32_t n = next_of[near];
      if (n != kNone && !less(s, n)) return false;
      pred = near;
      return true;
    }
    const std::uint32_t p = prev_of[near];
    if (p != kNone && !less(p, s)) return false;
    pred = p;
    return true;
  }

  // Puts slot s in its place: next to the edge that entered before it, or to a neighbour of
  // the one that left last, when that is its place (edges that enter one after another mostly
  // enter side by side: pieces along a line, the edges at a vertex), else by search.
  inline void place(std::uint32_t s) {
    std::uint32_t p = kNone;
    if (!fits(last, s, p) && !fits(gap, s, p))
      p = order.last_below([&](std::uint32_t t) { return less(t, s); });
    order.insert_after(p, s);
    const std::uint32_t n = p == kNone ? head : next_of[p];
    prev_of[s] = p;
    next_of[s] = n;
    (p == kNone ? head : next_of[p]) = s;
    if (n != kNone) prev_of[n] = s;
    last = s;
  }

  // Accumulates the piece of a slot's edge from where its current role began down to y.
  inline void emit(RowState::RowSlot& s) {
    if (s.sign != 0 && y > s.from) {
      const Edge& e = row_edges[static_cast<std::size_t>(&s - slots.data())];
      add_area(acc, w, s.sign, y - s.from, x_at(e, s.from) - big_x, x_at(e, y) - big_x);
    }
    s.from = y;
  }

  // The winding just left of the first edge, and whether the shape is there.
  inline std::int32_t base() const { return st.use_left ? st.left[0] : 0; }

  inline void mark(std::uint32_t s) {
    if (!slots[s].dirty) {
      slots[s].dirty = true;
      dirty.push_back(s);
    }
  }

  // Recomputes the state of the edges from `at` rightwards, as far as it changes: past an edge
  // whose state stayed as it was, nothing changes. An edge whose role changes accumulates the
  // piece of its old role first.
  inline void walk(std::uint32_t at) {
    std::int32_t wl;
    bool onl;
    if (prev_of[at] == kNone) {
      wl = base();
      onl = inside(rule, wl) != inverted;
    } else {
      const auto& p = slots[prev_of[at]];
      wl = p.after;
      onl = p.on;
    }
    for (; at != kNone; at = next_of[at]) {
      st.take_steps(1);
      RowState::RowSlot& s = slots[at];
      const std::int32_t after = wl + s.dir;
      const bool on = inside(rule, after) != inverted;
      const auto sign = static_cast<std::int8_t>(on == onl ? 0 : (on ? 1 : -1));
      const bool changed = s.dirty || after != s.after || on != s.on || sign != s.sign;
      if (sign != s.sign) {
        emit(s);
        s.sign = sign;
      }
      s.after = after;
      s.on = on;
      s.dirty = false;
      if (!changed) break;
      wl = after;
      onl = on;
    }
  }

  // Schedules the crossing of slot `left` and its right neighbour. Crossings of neighbours are
  // taken earliest first. A pair is scheduled only when it is out of order by more than the
  // tolerance where the first of the two leaves the row, so a pair trades places at most once.
  inline void push_pair(std::uint32_t left) {
    const std::uint32_t right = next_of[left];
    if (right == kNone) return;
    const Edge& a = row_edges[left];
    const Edge& b = row_edges[right];
    const double lim = std::min({a.y_bottom, b.y_bottom, yb});
    const double d1 = x_at(a, lim) - x_at(b, lim);
    if (!(d1 > 1e-9)) return;
    const double d0 = x_at(a, y) - x_at(b, y);
    double f = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
    if (!(f >= 0)) f = 0;
    const double at = std::clamp(y + (lim - y) * std::min(f, 1.0), y, lim);
    queue.push({at, left, right});
  }

  // Brings the marked edges up to date and schedules the crossings of their new neighbours. A
  // run of marked neighbours is walked from its first edge, whose left neighbour is up to date.
  inline void settle() {
    for (std::uint32_t s : dirty) {
      if (!slots[s].dirty || !order.holds(s)) continue;
      if (prev_of[s] != kNone && slots[prev_of[s]].dirty) continue;
      walk(s);
    }
    for (std::uint32_t s : dirty) {
      slots[s].dirty = false;
      if (!order.holds(s)) continue;
      if (prev_of[s] != kNone) push_pair(prev_of[s]);
      push_pair(s);
    }
    dirty.clear();
  }
};

// Takes the active edges that reach into the row as its slots, with copies of their edges, and
// readies the x order for them.
inline void RowSweep::load_slots() {
  slots.clear();
  row_edges.clear();
  for (std::uint32_t i : st.active) {
    const Edge& e = sweep.d.edges[i];
    if (e.y_bottom > ya && e.y_top < yb) {
      slots.push_back({i, 0, false, false, 0, static_cast<std::int8_t>(e.dir), ya});
      row_edges.push_back(e);
    }
  }
  less = OrderLess{row_edges.data(), slots.data(), &y};
  order.reset(slots.size());
  prev_of.assign(slots.size(), kNone);
  next_of.assign(slots.size(), kNone);
}

// Sorts the heights where the slots' edges enter and leave the row, and puts the edges in the
// row from its top in their x order.
inline void RowSweep::sort_entries() {
  starts.clear();
  ends.clear();
  initial.clear();
  for (std::uint32_t s = 0; s < slots.size(); ++s) {
    const Edge& e = row_edges[s];
    if (e.y_top > ya)
      starts.push_back({e.y_top, s});
    else
      initial.push_back(s);
    if (e.y_bottom < yb) ends.push_back({e.y_bottom, s});
  }
  // The edges in the row from its top, in order: the keys are distinct, so the order is the
  // one they would take entering one by one.
  if (!std::is_sorted(initial.begin(), initial.end(), less))
    std::sort(initial.begin(), initial.end(), less);
  order.load(initial);
  sort_steps(starts, ya, st.step_scratch, st.step_counts);
  sort_steps(ends, ya, st.step_scratch, st.step_counts);
}

// The winding steps these edges make inside the row, for the groups right of them: both lists
// merged by height, equal heights summed (one component, so one step per height).
inline void RowSweep::collect_group_events() {
  auto& out = st.group_events;
  out.clear();
  std::size_t a = 0, b = 0;
  while (a < starts.size() || b < ends.size()) {
    const bool take_start = b == ends.size() || (a < starts.size() && starts[a].y <= ends[b].y);
    const RowState::RowStep step = take_start ? starts[a++] : ends[b++];
    const std::int32_t dir = row_edges[step.slot].dir;
    const std::int32_t delta = take_start ? dir : -dir;
    if (!out.empty() && out.back().y == step.y)
      out.back().delta += delta;
    else
      out.push_back({step.y, 0, delta});
  }
  std::erase_if(out, [](const RowState::WindingEvent& ev) { return ev.delta == 0; });
}

// The state at the top of the row: the winding steps at or above it, the links of the edges in
// the row from its top, their roles, and the crossings of their neighbours.
inline void RowSweep::begin() {
  for (; applied < events.size() && events[applied].y <= ya; ++applied)
    sweep.add_left(st, events[applied].component, events[applied].delta);
  {
    std::uint32_t before = kNone;
    for (const std::uint32_t s : initial) {
      prev_of[s] = before;
      (before == kNone ? head : next_of[before]) = s;
      before = s;
    }
  }
  dirty.clear();
  for (std::uint32_t s = head; s != kNone; s = next_of[s]) mark(s);
  if (head != kNone) {
    walk(head);
    for (std::uint32_t s = head; s != kNone; s = next_of[s]) {
      slots[s].dirty = false;
      push_pair(s);
    }
  }
  dirty.clear();
}

// Trades the places of the two neighbours of a crossing at its height.
inline void RowSweep::cross(const RowState::Crossing& c) {
  st.take_crossing();
  y = std::max(c.y, y);
  order.swap(c.left, c.right);
  const std::uint32_t p = prev_of[c.left], n = next_of[c.right];
  (p == kNone ? head : next_of[p]) = c.right;
  prev_of[c.right] = p;
  next_of[c.right] = c.left;
  prev_of[c.left] = c.right;
  next_of[c.left] = n;
  if (n != kNone) prev_of[n] = c.left;
  // As marking both and settling does: the walk from the left one of the two goes on through
  // the other, both being marked, and clears them. The pair just traded is not scheduled again:
  // its crossing was scheduled because it was out of order where the first of the two leaves
  // the row, so now it is in order there by the same difference negated.
  slots[c.right].dirty = true;
  slots[c.left].dirty = true;
  walk(c.right);
  if (p != kNone) push_pair(p);
  push_pair(c.left);
}

// Moves the sweep down to height `next`: the edges that leave there, then those that enter,
// then the winding steps left of the group.
inline void RowSweep::advance(double next) {
  y = next;
  for (; ei < ends.size() && ends[ei].y == y; ++ei) {
    const std::uint32_t s = ends[ei].slot;
    emit(slots[s]);
    order.erase(s);
    const std::uint32_t p = prev_of[s], n = next_of[s];
    gap = p != kNone ? p : n;
    (p == kNone ? head : next_of[p]) = n;
    if (n != kNone) {
      prev_of[n] = p;
      mark(n);
    }
  }
  for (; si < starts.size() && starts[si].y == y; ++si) {
    const std::uint32_t s = starts[si].slot;
    place(s);
    slots[s].from = y;
    slots[s].sign = 0;
    mark(s);
  }
  for (; applied < events.size() && events[applied].y == y; ++applied) {
    sweep.add_left(st, events[applied].component, events[applied].delta);
    if (head != kNone) mark(head);
  }
  settle();
}

std::size_t RowSweep::run() {
  if (inverted && st.add_base) acc[0] += static_cast<float>(yb - ya);
  load_slots();
  sort_entries();
  if (swaps_past(row_edges.data(), row_edges.size(), ya, yb, st.row_crossings_left, st)) {
    // Past the budget whatever order the crossings are taken in: the sweep would stop at the
    // crossing past it, having drawn nothing that is kept. It would have walked every slot from
    // the top and taken a pop and a walk for each crossing before that one: those steps are
    // taken here, so that a pass whose work limit they exceed stops as it did.
    st.take_steps(initial.size() + 2 * st.row_crossings_left + 1);
    throw RowTooIntricate{};
  }
  collect_group_events();
  // About two buckets per slot: a row's crossings spread a few to a bucket.
  queue.reset(ya, yb, std::max<std::size_t>(64, 2 * slots.size()));
  begin();
  for (;;) {
    const double next_start = si < starts.size() ? starts[si].y : INFINITY;
    const double next_end = ei < ends.size() ? ends[ei].y : INFINITY;
    const double next_event =
        applied < events.size() && events[applied].y < yb ? events[applied].y : INFINITY;
    const double next = std::min({next_start, next_end, next_event});
    if (!queue.empty() && !(queue.front_y() > next)) {
      st.take_steps(1);
      const RowState::Crossing c = queue.pop();
      if (!order.holds(c.left) || next_of[c.left] != c.right) continue;  // no longer neighbours
      cross(c);
      continue;
    }
    if (!(next < yb)) break;
    advance(next);
  }
  y = yb;
  for (std::uint32_t s = head; s != kNone; s = next_of[s]) emit(slots[s]);
  return applied;
}

}  // namespace

std::size_t Sweep::sweep_row(std::int32_t x0, RowState& st, double ya, double yb,
                             const std::vector<RowState::WindingEvent>& events) const {
  RowSweep row(*this, x0, st, ya, yb, events);
  return row.run();
}

}  // namespace corvanthel_vector::raster
