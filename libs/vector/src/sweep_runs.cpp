// Rows past their crossing budget drawn straight run by straight run (Rasterizer::add_runs).
//
// The pieces of a finely dashed stroke that cross one another by the thousand in a row are those
// of different straight runs overlapping, at corners and where a path comes back over itself:
// the butt-capped pieces of one straight run lie side by side and never cross. Each run alone is
// then swept exactly at the cost of its own edges, and the runs combine pixel by pixel as
// coverages that do not depend on one another, 1 - (1 - c1)(1 - c2)..., computed as
// c <- c + c_run - c c_run, so a pixel that one run reaches alone keeps that run's value bit for
// bit. A run whose own pieces cross (pieces along curves, which share one run, or round caps) is
// drawn by sub-rows alone, within 1/255 of its exact sweep.
#include <algorithm>
#include <cmath>

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

namespace {

constexpr std::uint32_t kLeftOfArea = std::uint32_t(1) << 31;  // by_run: an edge left of the area

}  // namespace

bool Sweep::runs_row(const Rect& rect, RowState& st, double e_top) const {
  const auto& edges = d.edges;
  const double f_bottom = e_top + 1, x_left = rect.x0, x_right = rect.x1;
  const auto w = static_cast<std::size_t>(rect.width());
  auto& by_run = st.by_run;
  by_run.clear();
  for (const std::uint32_t i : st.row_active) by_run.push_back({d.runs[i], i});
  for (const std::uint32_t i : st.ext_active) by_run.push_back({d.runs[i], i | kLeftOfArea});
  // By run; within a run the edges keep the order of the row's active list, then those left of
  // the area.
  std::stable_sort(by_run.begin(), by_run.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t run_count = 0;
  for (std::size_t k = 0; k < by_run.size(); ++k)
    run_count += k == 0 || by_run[k].first != by_run[k - 1].first;
  // Each run costs a pass over the row's cells: past the cost of the sub-rows, those draw it.
  if (run_count < 2 || run_count * (w + 1) > std::uint64_t(kSampledSubRows) *
                                                 std::max<std::size_t>(st.row_active.size(), 1))
    return false;

  // The winding left of the area as the row loop keeps it, restored at the end.
  const std::int32_t base_kept = st.ext_base[0];
  const std::vector<std::uint32_t> list_kept = st.ext_list;
  const std::uint8_t mark_kept = st.ext_mark[0];
  const std::size_t begin_kept = st.ext_row_begin, end_kept = st.ext_row_end;
  const std::size_t fresh_kept = st.fresh;
  st.ext_events.swap(st.run_events);

  auto& combined = st.combined;
  combined.assign(w, 0.0);
  for (std::size_t k = 0; k < by_run.size();) {
    std::size_t end = k + 1;
    while (end < by_run.size() && by_run[end].first == by_run[k].first) ++end;
    // This run alone: its edges in the row, and the winding of its edges left of the area.
    st.active.clear();
    st.ext_events.clear();
    std::int32_t base = 0;
    std::size_t reaching = 0;
    for (std::size_t q = k; q < end; ++q) {
      const std::uint32_t i = by_run[q].second & ~kLeftOfArea;
      const Edge& e = edges[i];
      if (!(by_run[q].second & kLeftOfArea)) {
        st.active.push_back(i);
        const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
        const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
        reaching += std::size_t(!(std::max(xa, xb) <= x_left) && !(std::min(xa, xb) >= x_right));
        continue;
      }
      if (e.y_top <= e_top)
        base += e.dir;
      else
        st.ext_events.push_back({e.y_top, 0, e.dir});
      if (e.y_bottom < f_bottom) st.ext_events.push_back({e.y_bottom, 0, -e.dir});
    }
    k = end;
    net_events(st.ext_events);
    st.ext_base[0] = base;
    st.ext_list.clear();
    st.ext_mark[0] = base != 0;
    if (base != 0) st.ext_list.push_back(0);
    st.ext_row_begin = 0;
    st.ext_row_end = st.ext_events.size();
    st.fresh = st.active.size();
    st.work = 0;
    st.work_budget = std::max(kRowWorkBudget, 64 * reaching);
    const std::vector<std::uint32_t> run_edges = st.active;
    // The row as a whole is past its budget already, and this drawing stands in for its sub-rows:
    // a run is swept exactly only while its pieces cross nowhere (the butt-capped or square
    // pieces of a straight run), and else drawn by sub-rows, within 1/255 of its exact sweep.
    st.row_crossings_left = 0;
    try {
      // Without a budget the attempt stops at its first crossing: no count before it.
      exact_row(rect, st, e_top);
    } catch (const RowTooIntricate&) {
      st.active = run_edges;
      std::fill(st.acc.begin(), st.acc.end(), 0.0f);
      std::fill(st.winding.begin(), st.winding.end(), 0);
      drop_left(st);
      sample_row(rect, st, e_top);
    }
    // The run's values, as a row of its own would read them, into the combination; the cells
    // are cleared on the way.
    float sum = 0.0f;
    for (std::size_t x = 0; x < w; ++x) {
      sum += st.acc[x];
      st.acc[x] = 0.0f;
      const float v = snap(sum);
      if (v != 0.0f) combined[x] += double(v) - combined[x] * double(v);
    }
    st.acc[w] = 0.0f;
    std::fill(st.winding.begin(), st.winding.end(), 0);
    drop_left(st);
  }

  st.ext_events.swap(st.run_events);
  st.ext_base[0] = base_kept;
  st.ext_list = list_kept;
  st.ext_mark[0] = mark_kept;
  st.ext_row_begin = begin_kept;
  st.ext_row_end = end_kept;
  st.fresh = fresh_kept;
  st.active = st.row_active;
  st.values.resize(w);
  for (std::size_t x = 0; x < w; ++x) st.values[x] = static_cast<float>(combined[x]);
  return true;
}

}  // namespace corvanthel_vector::raster
