// The sub-row drawing of rows past their crossing budget.
#include <algorithm>
#include <cmath>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

// The area drawn is the one described beside kSampledSubRows, within the same bound of the exact
// area. What this adds only saves work: a piece whose role stays from one sub-row to the next
// adds its trapezoids as one (the area of a straight edge over a band is the sum of its areas
// over the band's parts, up to rounding), and edges beside the rendered columns stay out of the
// order. An edge right of them could only change the role of a piece that crosses it inside a
// sub-row, an error of the kind the bound already holds.
namespace {

constexpr double kSubRowHeight = 1.0 / kSampledSubRows;
constexpr auto kSubRows = static_cast<std::uint32_t>(kSampledSubRows);

// The sub-row drawing of one row [e_top, e_top + 1]: its edges in edge index order, the winding
// steps and the entries and exits by sub-row, the pieces of the current sub-row in x order, and
// the steps: loading the edges, sorting what happens at each sub-row, then each sub-row's
// exits, entries, order and roles, and last the pieces' order handed on to the next row.
struct SubRowSweep {
  SubRowSweep(const Sweep& sweep, const Rect& rect, RowState& st, double e_top)
      : sweep(sweep), rect(rect), st(st), e_top(e_top), inverted(sweep.d.inverted),
        all_union(sweep.d.all_union), acc(st.acc.data()), big_x(static_cast<double>(rect.x0)),
        w(static_cast<double>(st.acc.size() - 1)), x_left(rect.x0), x_right(rect.x1),
        f_bottom(e_top + 1), single(sweep.d.components.size() == 1),
        rule(sweep.d.components.empty() ? FillRule::NonZero : sweep.d.components[0].fill_rule) {}

  const Sweep& sweep;
  const Rect& rect;
  RowState& st;
  const double e_top;
  const bool inverted, all_union;
  float* const acc;
  const double big_x;
  const double w;
  const double x_left, x_right;
  const double f_bottom;
  const bool single;
  const FillRule rule;
  std::vector<std::uint32_t>& ids = st.scratch;
  std::vector<Edge>& row_edges = st.row_edges;
  std::uint32_t places = 0;
  std::vector<RowState::SampledStep>& steps = st.sampled_steps;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& entering = st.entering;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& leaving = st.leaving;
  // The pieces in x order: by x in the middle of the sub-row, ties by place (edge index order).
  // Their x is never a NaN (see add_entering), so the plain order of doubles serves.
  std::vector<RowState::SampledKey>& o = st.sampled;
  std::vector<std::int32_t>& wind = st.sampled_wind;
  std::vector<std::pair<std::size_t, std::size_t>>& changed = st.changed;
  std::int32_t base = 0;  // the winding left of every piece (one component)
  double left_area = 0;   // what the first cell takes from the shape left of every piece
  std::size_t next_step = 0, next_enter = 0, next_leave = 0;

  void run();
  void load_edges();
  void collect_steps();
  bool drop_leaving(std::uint32_t k, double ya);
  void add_entering(std::uint32_t k, double at);
  void draw_components(double ya, double yb);
  void update_roles(bool whole, std::int32_t base_before, std::size_t old_size, double ya);
  void sub_row(std::uint32_t k);
  void hand_on();

  static double x_at(const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dxdy; }
  static bool less(const RowState::SampledKey& a, const RowState::SampledKey& b) {
    return a.x < b.x || (a.x == b.x && a.place < b.place);
  }
  double middle(std::uint32_t k) const { return e_top + k * kSubRowHeight + kSubRowHeight / 2; }

  // The first sub-row whose middle lies at or below y, kSubRows when none does (a NaN included).
  std::uint32_t first_at_or_below(double y) const {
    const double guess = std::ceil((y - e_top) * kSampledSubRows - 0.5);
    std::uint32_t k =
        !(guess > 0) ? 0 : guess >= kSubRows ? kSubRows : static_cast<std::uint32_t>(guess);
    while (k > 0 && y <= middle(k - 1)) --k;
    while (k < kSubRows && !(y <= middle(k))) ++k;
    return k;
  }

  // Adds the piece of the role a place held from where it began down to y.
  inline void finish(std::uint32_t place, double y) {
    const std::int8_t sign = st.role[place];
    if (sign == 0) return;
    const Edge& e = row_edges[place];
    const double from = st.role_from[place];
    add_area(acc, w, sign, y - from, x_at(e, from) - big_x, x_at(e, y) - big_x);
  }

  // Moves the pieces to their x in the middle of sub-row k and puts them back in order by
  // insertion, listing in `changed` the ranges of positions whose winding changed, each with the
  // piece right of it (whose left side changed). False, the pieces being in some order, once the
  // moves pass a budget that nearly sorted pieces stay within.
  inline bool repair(double at) {
    const std::size_t n = o.size();
    std::size_t moves = 0;
    const std::size_t budget = 8 * n + 64;
    RowState::SampledKey* const keys = o.data();
    if (n > 0) keys[0].x = keys[0].x_first + at * keys[0].x_step;
    for (std::size_t j = 1; j < n; ++j) {
      // Most pieces stay where they are: only their x is read and written.
      const double x = keys[j].x_first + at * keys[j].x_step;
      if (!(x < keys[j - 1].x || (x == keys[j - 1].x && keys[j].place < keys[j - 1].place))) {
        keys[j].x = x;
        continue;
      }
      RowState::SampledKey key = keys[j];
      key.x = x;
      std::size_t i = j;
      do {
        keys[i] = keys[i - 1];
        --i;
      } while (i > 0 && less(key, keys[i - 1]));
      keys[i] = key;
      moves += j - i;
      std::size_t lo = i;
      while (!changed.empty() && changed.back().second + 1 >= lo) {
        lo = std::min(lo, changed.back().first);
        changed.pop_back();
      }
      changed.push_back({lo, j});
      if (moves > budget) {
        for (std::size_t q = j + 1; q < n; ++q) keys[q].x = keys[q].x_first + at * keys[q].x_step;
        return false;
      }
    }
    return true;
  }

  inline bool state_of(std::int32_t wnd) const { return inside(rule, base + wnd) != inverted; }

  // Gives the piece at position j the role the states left and right of it make.
  inline void set_role(std::size_t j, double ya) {
    const bool left = state_of(j > 0 ? wind[j - 1] : 0), right = state_of(wind[j]);
    const auto sign = static_cast<std::int8_t>(left == right ? 0 : (right ? 1 : -1));
    const std::uint32_t pl = o[j].place;
    if (sign == st.role[pl]) return;
    finish(pl, ya);
    st.role[pl] = sign;
    st.role_from[pl] = ya;
  }
};

// The row's edges in edge index order, so that ties of x fall the same way whatever order the
// row loop kept them in (chunked and serial renders give the same bits).
inline void SubRowSweep::load_edges() {
  ids.assign(st.active.begin(), st.active.end());
  std::sort(ids.begin(), ids.end());
  row_edges.clear();
  for (std::uint32_t i : ids) row_edges.push_back(sweep.d.edges[i]);
  places = static_cast<std::uint32_t>(row_edges.size());
  st.role.assign(places, 0);
  st.role_from.assign(places, e_top);
  st.gone.assign(places, 0);
}

// An edge is drawn in the sub-rows whose middle it spans, as a trapezoid over each. One that
// lies left of the rendered columns over all of them adds only its winding, from its first
// sub-row to its last: in any x order the cells get the area right of all such edges, which is
// the first cell's. One right of them adds nothing to any cell.
inline void SubRowSweep::collect_steps() {
  steps.clear();
  for (std::uint32_t c : st.ext_list) sweep.add_left(st, c, st.ext_base[c]);
  for (std::size_t k = st.ext_row_begin; k < st.ext_row_end; ++k) {
    const auto& ev = st.ext_events[k];
    steps.push_back({first_at_or_below(ev.y), ev.component, ev.delta});
  }
  entering.clear();
  leaving.clear();
  for (std::uint32_t place = 0; place < places; ++place) {
    const Edge& e = row_edges[place];
    const std::uint32_t first = first_at_or_below(e.y_top), last = first_at_or_below(e.y_bottom);
    if (first >= last) continue;
    const double xa = x_at(e, e_top + first * kSubRowHeight);
    const double xb = x_at(e, e_top + last * kSubRowHeight);
    if (std::max(xa, xb) <= x_left) {
      steps.push_back({first, e.component, e.dir});
      if (last < kSubRows) steps.push_back({last, e.component, -e.dir});
      continue;
    }
    if (std::min(xa, xb) >= x_right) continue;
    entering.push_back({first, place});
    if (last < kSubRows) leaving.push_back({last, place});
  }
  auto by_sub_row = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(steps.begin(), steps.end(),
                   [](const RowState::SampledStep& a, const RowState::SampledStep& b) {
                     return a.sub_row < b.sub_row;
                   });
  std::stable_sort(entering.begin(), entering.end(), by_sub_row);
  std::stable_sort(leaving.begin(), leaving.end(), by_sub_row);
}

// Takes out the pieces that leave at sub-row k, finishing their roles at its top; whether any
// left (every role is then found again).
inline bool SubRowSweep::drop_leaving(std::uint32_t k, double ya) {
  if (!(next_leave < leaving.size() && leaving[next_leave].first == k)) return false;
  for (; next_leave < leaving.size() && leaving[next_leave].first == k; ++next_leave)
    st.gone[leaving[next_leave].second] = 1;
  std::size_t kept = 0;
  for (const auto& key : o) {
    if (st.gone[key.place])
      finish(key.place, ya);
    else
      o[kept++] = key;
  }
  o.resize(kept);
  wind.resize(kept);
  return true;
}

// Appends the pieces that enter at sub-row k.
inline void SubRowSweep::add_entering(std::uint32_t k, double at) {
  for (; next_enter < entering.size() && entering[next_enter].first == k; ++next_enter) {
    // A position that overflowed is taken as the infinity it went past (a NaN as the right
    // end), fixed over the row: the order never meets a NaN.
    const std::uint32_t pl = entering[next_enter].second;
    const Edge& e = row_edges[pl];
    double first = x_at(e, middle(0)), step = e.dxdy * kSubRowHeight;
    if (!std::isfinite(first) || !std::isfinite(step)) {
      const double x = x_at(e, middle(k));
      first = std::isnan(x) ? INFINITY : x;
      step = 0;
    }
    o.push_back({first + at * step, first, step, pl, e.dir});
    wind.push_back(0);
  }
}

// Several components: the band accumulation's walk over the sub-row [ya, yb], from the winding
// left of the pieces.
inline void SubRowSweep::draw_components(double ya, double yb) {
  st.use_left = true;
  st.add_base = false;
  if ((all_union ? st.left_inside > 0 : sweep.combined(st.left)) != inverted)
    left_area += kSubRowHeight;
  st.band_edges.clear();
  for (const auto& key : o) {
    const Edge& e = row_edges[key.place];
    st.band_edges.push_back({x_at(e, ya), x_at(e, yb), 0, ids[key.place], e.dir});
  }
  sweep.accumulate(rect.x0, st, kSubRowHeight);
}

// One component: the windings and roles of the pieces at the sub-row from ya, all of them when
// `whole` (or when the winding left of them changed parity under the even-odd rule), else only
// those that can have changed.
inline void SubRowSweep::update_roles(bool whole, std::int32_t base_before, std::size_t old_size,
                                      double ya) {
  base = st.left.empty() ? 0 : st.left[0];
  if (state_of(0)) left_area += kSubRowHeight;
  if (whole || (rule == FillRule::EvenOdd && ((base - base_before) & 1) != 0)) {
    // Every winding from the left, and each piece with the sign it bounds the shape with. A
    // piece whose role stays as it was in the sub-row above adds nothing yet: its trapezoids
    // over consecutive sub-rows are added as one when the role ends.
    std::int32_t sum = 0;
    for (std::size_t j = 0; j < o.size(); ++j) {
      sum += o[j].dir;
      wind[j] = sum;
      set_role(j, ya);
    }
    return;
  }
  // Otherwise only the pieces that moved, or entered, or whose sides the winding left of all
  // of them moved in or out of the shape, can have a new role.
  if (o.size() > old_size) {
    std::size_t lo = old_size;
    while (!changed.empty() && changed.back().second + 1 >= lo) {
      lo = std::min(lo, changed.back().first);
      changed.pop_back();
    }
    changed.push_back({lo, o.size() - 1});
  }
  for (const auto& [lo, hi] : changed) {
    std::int32_t sum = lo > 0 ? wind[lo - 1] : 0;
    for (std::size_t j = lo; j <= hi; ++j) wind[j] = sum += o[j].dir;
  }
  if (base != base_before) {
    // Under the non-zero rule a side moves in or out of the shape only where its winding
    // meets zero before or after the change.
    const std::int32_t a = -base_before, b = -base;
    set_role(0, ya);
    for (std::size_t j = 0; j < o.size(); ++j)
      if (wind[j] == a || wind[j] == b) {
        set_role(j, ya);
        if (j + 1 < o.size()) set_role(j + 1, ya);
      }
  }
  for (const auto& [lo, hi] : changed)
    for (std::size_t j = lo; j <= hi; ++j) set_role(j, ya);
}

// Sub-row k: the winding steps left of the pieces, the pieces that leave and enter, their order
// in its middle, then their roles.
inline void SubRowSweep::sub_row(std::uint32_t k) {
  const double ya = e_top + k * kSubRowHeight, yb = ya + kSubRowHeight;
  const auto at = static_cast<double>(k);
  const std::int32_t base_before = base;
  for (; next_step < steps.size() && steps[next_step].sub_row == k; ++next_step)
    sweep.add_left(st, steps[next_step].component, steps[next_step].delta);
  bool whole = k == 0;  // every role to be found again
  if (drop_leaving(k, ya)) whole = true;
  const std::size_t old_size = o.size();
  add_entering(k, at);
  // The work limit counts a sub-row as one step per kSampledEdgesPerStep of its pieces: the
  // sub-rows of a row take as many steps as the crossings of its budget.
  st.take_steps((o.size() + kSampledEdgesPerStep - 1) / kSampledEdgesPerStep);
  changed.clear();
  if (!repair(at)) {
    std::sort(o.begin(), o.end(), less);
    whole = true;
  }
  if (!single) {
    draw_components(ya, yb);
    return;
  }
  update_roles(whole, base_before, old_size, ya);
}

// `active` for the next row: the last sub-row's pieces in their order, then the others.
inline void SubRowSweep::hand_on() {
  st.active.clear();
  for (const auto& key : o) {
    st.active.push_back(ids[key.place]);
    st.role[key.place] = 2;
  }
  for (std::uint32_t place = 0; place < places; ++place)
    if (st.role[place] != 2) st.active.push_back(ids[place]);
}

void SubRowSweep::run() {
  load_edges();
  collect_steps();
  o.clear();
  wind.clear();
  for (std::uint32_t k = 0; k < kSubRows; ++k) sub_row(k);
  for (const auto& key : o) finish(key.place, f_bottom);
  acc[0] += static_cast<float>(left_area);
  hand_on();
  sweep.drop_left(st);
}

}  // namespace

void Sweep::sample_row(const Rect& rect, RowState& st, double e_top) const {
  SubRowSweep row(*this, rect, st, e_top);
  row.run();
}

}  // namespace corvanthel_vector::raster
