// The sub-row drawing of rows past their crossing budget.
#include <algorithm>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

void Sweep::sample_row(const Rect& rect, RowState& st, double e_top) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted, all_union = d.all_union;
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(rect.x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  constexpr double h = 1.0 / kSampledSubRows;
  // The winding left of the rectangle: that of the edges left of the rendered area, stepped at
  // each sub-row's middle.
  for (std::uint32_t c : st.ext_list) add_left(st, c, st.ext_base[c]);
  std::size_t next_event = st.ext_row_begin;
  std::size_t previous = 0;  // the edges of the last sub-row, first in `order`
  st.done.clear();
  // Copies of the row's edges side by side, read at every sub-row; `order` lists them by place
  // in `row_edges`, and `active` is rebuilt from it at the end.
  auto& row_edges = st.row_edges;
  auto& order = st.initial;
  row_edges.clear();
  order.clear();
  for (std::uint32_t i : st.active) {
    order.push_back(static_cast<std::uint32_t>(row_edges.size()));
    row_edges.push_back(edges[i]);
  }
  const std::vector<std::uint32_t>& ids = st.row_active;  // the edge at each place
  // By x in the middle of the sub-row, ties by edge index, as band_less orders band edges.
  auto less = [&](const RowState::SampledPiece& a, const RowState::SampledPiece& b) {
    return a.key < b.key || (a.key == b.key && ids[a.place] < ids[b.place]);
  };
  auto x_at = [](const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dxdy; };
  // One component (the common case): its winding alone decides.
  const bool single = components.size() == 1;
  for (int k = 0; k < kSampledSubRows; ++k) {
    const double ya = e_top + k * h, yb = ya + h, mid = ya + h / 2;
    for (; next_event < st.ext_row_end && st.ext_events[next_event].y <= mid; ++next_event)
      add_left(st, st.ext_events[next_event].component, st.ext_events[next_event].delta);
    // `order` starts with the edges of the last sub-row in their order there, `previous` of
    // them: their pieces are nearly sorted, and the few edges entering are sorted apart and
    // merged in.
    auto& pieces = st.pieces;
    auto& fresh = st.fresh_pieces;
    pieces.clear();
    fresh.clear();
    st.scratch.clear();
    for (std::size_t j = 0; j < order.size(); ++j) {
      const std::uint32_t i = order[j];
      const Edge& e = row_edges[i];
      if (!(e.y_top <= mid && mid < e.y_bottom)) {
        // An edge above this middle is done with; it is kept for the row's cells.
        (mid < e.y_bottom ? st.scratch : st.done).push_back(i);
        continue;
      }
      (j < previous ? pieces : fresh).push_back({total_key((x_at(e, ya) + x_at(e, yb)) / 2), i, e.dir});
    }
    // The work limit counts a sub-row as one step per kSampledEdgesPerStep of its edges: the
    // sub-rows of a row take as many steps as the crossings of its budget.
    st.take_steps((pieces.size() + fresh.size() + kSampledEdgesPerStep - 1) / kSampledEdgesPerStep);
    sort_nearly_sorted(pieces.begin(), pieces.end(), less);
    if (!fresh.empty()) {
      std::sort(fresh.begin(), fresh.end(), less);
      const std::size_t n = pieces.size();
      pieces.insert(pieces.end(), fresh.begin(), fresh.end());
      std::inplace_merge(pieces.begin(), pieces.begin() + std::ptrdiff_t(n), pieces.end(), less);
    }
    order.clear();
    for (const auto& p : pieces) order.push_back(p.place);
    previous = order.size();
    order.insert(order.end(), st.scratch.begin(), st.scratch.end());
    // The left side, then each piece where the shape starts or ends at it, as the band
    // accumulation does.
    if (single) {
      const FillRule rule = components[0].fill_rule;
      std::int32_t wind = st.left[0];
      bool state = inside(rule, wind) != inverted;
      if (state) acc[0] += static_cast<float>(h);
      for (const auto& p : pieces) {
        wind += p.dir;
        const bool now = inside(rule, wind) != inverted;
        if (now == state) continue;
        state = now;
        const Edge& e = row_edges[p.place];
        add_area(acc, w, now ? 1.0 : -1.0, h, x_at(e, ya) - big_x, x_at(e, yb) - big_x);
      }
      continue;
    }
    // Several components: the band accumulation's walk, from the winding left of the rectangle.
    st.use_left = true;
    st.add_base = false;
    if ((all_union ? st.left_inside > 0 : combined(st.left)) != inverted) acc[0] += static_cast<float>(h);
    st.band_edges.clear();
    for (const auto& p : pieces) {
      const Edge& e = row_edges[p.place];
      st.band_edges.push_back({x_at(e, ya), x_at(e, yb), 0, ids[p.place]});
    }
    accumulate(rect.x0, st, h);
  }
  order.insert(order.end(), st.done.begin(), st.done.end());
  st.active.clear();
  for (std::uint32_t i : order) st.active.push_back(ids[i]);
  drop_left(st);
}

}  // namespace corvanthel_vector::raster
