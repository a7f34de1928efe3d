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
void Sweep::sample_row(const Rect& rect, RowState& st, double e_top) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted, all_union = d.all_union;
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(rect.x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  const double x_left = rect.x0, x_right = rect.x1;
  const double f_bottom = e_top + 1;
  constexpr double h = 1.0 / kSampledSubRows;
  constexpr auto kRows = static_cast<std::uint32_t>(kSampledSubRows);
  auto middle = [&](std::uint32_t k) { return e_top + k * h + h / 2; };
  // The first sub-row whose middle lies at or below y, kRows when none does (a NaN included).
  auto first_at_or_below = [&](double y) {
    const double guess = std::ceil((y - e_top) * kSampledSubRows - 0.5);
    std::uint32_t k = !(guess > 0) ? 0 : guess >= kRows ? kRows : static_cast<std::uint32_t>(guess);
    while (k > 0 && y <= middle(k - 1)) --k;
    while (k < kRows && !(y <= middle(k))) ++k;
    return k;
  };
  auto x_at = [](const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dxdy; };

  // The row's edges in edge index order, so that ties of x fall the same way whatever order the
  // row loop kept them in (chunked and serial renders give the same bits).
  auto& ids = st.scratch;
  ids.assign(st.active.begin(), st.active.end());
  std::sort(ids.begin(), ids.end());
  auto& row_edges = st.row_edges;
  row_edges.clear();
  for (std::uint32_t i : ids) row_edges.push_back(edges[i]);
  const auto places = static_cast<std::uint32_t>(row_edges.size());
  st.role.assign(places, 0);
  st.role_from.assign(places, e_top);
  st.gone.assign(places, 0);

  // An edge is drawn in the sub-rows whose middle it spans, as a trapezoid over each. One that
  // lies left of the rendered columns over all of them adds only its winding, from its first
  // sub-row to its last: in any x order the cells get the area right of all such edges, which
  // is the first cell's. One right of them adds nothing to any cell.
  auto& steps = st.sampled_steps;
  steps.clear();
  for (std::uint32_t c : st.ext_list) add_left(st, c, st.ext_base[c]);
  for (std::size_t k = st.ext_row_begin; k < st.ext_row_end; ++k) {
    const auto& ev = st.ext_events[k];
    steps.push_back({first_at_or_below(ev.y), ev.component, ev.delta});
  }
  auto& entering = st.entering;
  auto& leaving = st.leaving;
  entering.clear();
  leaving.clear();
  for (std::uint32_t place = 0; place < places; ++place) {
    const Edge& e = row_edges[place];
    const std::uint32_t first = first_at_or_below(e.y_top), last = first_at_or_below(e.y_bottom);
    if (first >= last) continue;
    const double xa = x_at(e, e_top + first * h), xb = x_at(e, e_top + last * h);
    if (std::max(xa, xb) <= x_left) {
      steps.push_back({first, e.component, e.dir});
      if (last < kRows) steps.push_back({last, e.component, -e.dir});
      continue;
    }
    if (std::min(xa, xb) >= x_right) continue;
    entering.push_back({first, place});
    if (last < kRows) leaving.push_back({last, place});
  }
  auto by_sub_row = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(steps.begin(), steps.end(),
                   [](const RowState::SampledStep& a, const RowState::SampledStep& b) {
                     return a.sub_row < b.sub_row;
                   });
  std::stable_sort(entering.begin(), entering.end(), by_sub_row);
  std::stable_sort(leaving.begin(), leaving.end(), by_sub_row);

  // Adds the piece of the role a place held from where it began down to y.
  auto finish = [&](std::uint32_t place, double y) {
    const std::int8_t sign = st.role[place];
    if (sign == 0) return;
    const Edge& e = row_edges[place];
    const double from = st.role_from[place];
    add_area(acc, w, sign, y - from, x_at(e, from) - big_x, x_at(e, y) - big_x);
  };
  // The pieces in x order: by x in the middle of the sub-row, ties by place (edge index order).
  // Their x is never a NaN (see below), so the plain order of doubles serves.
  auto& o = st.sampled;
  auto& wind = st.sampled_wind;
  o.clear();
  wind.clear();
  auto less = [](const RowState::SampledKey& a, const RowState::SampledKey& b) {
    return a.x < b.x || (a.x == b.x && a.place < b.place);
  };
  // Moves the pieces to their x in the middle of sub-row k and puts them back in order by
  // insertion, listing in `changed` the ranges of positions whose winding changed, each with the
  // piece right of it (whose left side changed). False, the pieces being in some order, once the
  // moves pass a budget that nearly sorted pieces stay within.
  auto& changed = st.changed;
  auto repair = [&](double at) {
    const std::size_t n = o.size();
    std::size_t moves = 0;
    const std::size_t budget = 8 * n + 64;
    RowState::SampledKey* const keys = o.data();
    if (n > 0) keys[0].x = keys[0].x_first + at * keys[0].x_step;
    for (std::size_t j = 1; j < n; ++j) {
      RowState::SampledKey key = keys[j];
      key.x = key.x_first + at * key.x_step;
      if (!less(key, keys[j - 1])) {
        keys[j].x = key.x;
        continue;
      }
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
  };
  const bool single = components.size() == 1;
  const FillRule rule = components.empty() ? FillRule::NonZero : components[0].fill_rule;
  std::int32_t base = 0;  // the winding left of every piece (one component)
  auto state_of = [&](std::int32_t wnd) { return inside(rule, base + wnd) != inverted; };
  // Gives the piece at position j the role the states left and right of it make.
  auto set_role = [&](std::size_t j, double ya) {
    const bool left = state_of(j > 0 ? wind[j - 1] : 0), right = state_of(wind[j]);
    const auto sign = static_cast<std::int8_t>(left == right ? 0 : (right ? 1 : -1));
    const std::uint32_t pl = o[j].place;
    if (sign == st.role[pl]) return;
    finish(pl, ya);
    st.role[pl] = sign;
    st.role_from[pl] = ya;
  };

  double left_area = 0;  // what the first cell takes from the shape left of every piece
  std::size_t next_step = 0, next_enter = 0, next_leave = 0;
  for (std::uint32_t k = 0; k < kRows; ++k) {
    const double ya = e_top + k * h, yb = ya + h;
    const auto at = static_cast<double>(k);
    const std::int32_t base_before = base;
    for (; next_step < steps.size() && steps[next_step].sub_row == k; ++next_step)
      add_left(st, steps[next_step].component, steps[next_step].delta);
    bool whole = k == 0;  // every role to be found again
    if (next_leave < leaving.size() && leaving[next_leave].first == k) {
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
      whole = true;
    }
    const std::size_t old_size = o.size();
    for (; next_enter < entering.size() && entering[next_enter].first == k; ++next_enter) {
      // A position that overflowed is taken as the infinity it went past (a NaN as the right
      // end), fixed over the row: the order never meets a NaN.
      const std::uint32_t pl = entering[next_enter].second;
      const Edge& e = row_edges[pl];
      double first = x_at(e, middle(0)), step = e.dxdy * h;
      if (!std::isfinite(first) || !std::isfinite(step)) {
        const double x = x_at(e, middle(k));
        first = std::isnan(x) ? INFINITY : x;
        step = 0;
      }
      o.push_back({first + at * step, first, step, pl, e.dir});
      wind.push_back(0);
    }
    // The work limit counts a sub-row as one step per kSampledEdgesPerStep of its pieces: the
    // sub-rows of a row take as many steps as the crossings of its budget.
    st.take_steps((o.size() + kSampledEdgesPerStep - 1) / kSampledEdgesPerStep);
    changed.clear();
    if (!repair(at)) {
      std::sort(o.begin(), o.end(), less);
      whole = true;
    }
    if (!single) {
      // Several components: the band accumulation's walk, from the winding left of the pieces.
      st.use_left = true;
      st.add_base = false;
      if ((all_union ? st.left_inside > 0 : combined(st.left)) != inverted) left_area += h;
      st.band_edges.clear();
      for (const auto& key : o) {
        const Edge& e = row_edges[key.place];
        st.band_edges.push_back({x_at(e, ya), x_at(e, yb), 0, ids[key.place]});
      }
      accumulate(rect.x0, st, h);
      continue;
    }
    base = st.left.empty() ? 0 : st.left[0];
    if (state_of(0)) left_area += h;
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
      continue;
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
  for (const auto& key : o) finish(key.place, f_bottom);
  acc[0] += static_cast<float>(left_area);

  // `active` for the next row: the last sub-row's pieces in their order, then the others.
  st.active.clear();
  for (const auto& key : o) {
    st.active.push_back(ids[key.place]);
    st.role[key.place] = 2;
  }
  for (std::uint32_t place = 0; place < places; ++place)
    if (st.role[place] != 2) st.active.push_back(ids[place]);
  drop_left(st);
}

}  // namespace corvanthel_vector::raster
