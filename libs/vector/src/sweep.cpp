#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {

namespace {

// Coverage closer than this to 0 or 1 is taken as exactly 0 or 1: half a 16-bit step.
constexpr float kResidue = 0x1.0p-17f;

bool inside(FillRule rule, std::int32_t w) { return rule == FillRule::NonZero ? w != 0 : (w & 1) != 0; }

// Adds the signed area s of one edge piece over a band of height t, its x going from a (top) to b
// (bottom), both relative to the rectangle's left side, into the w + 1 cells of `acc`.
inline void add_area(float* acc, double w, double s, double t, double a, double b) {
  double lo = std::min(a, b), hi = std::max(a, b);
  if (!(lo <= hi)) return;  // NaN positions (overflowed slopes) add nothing
  const double j = hi - lo;
  if (lo < 0) {
    if (j <= 1e-12) {
      // A vertical edge that starts left of the rectangle lies there whole:
      // its full area goes to the first cell once (also when it reaches a
      // hair past the left side).
      acc[0] += static_cast<float>(s * t);
      return;
    }
    acc[0] += static_cast<float>(s * (t * (std::min(hi, 0.0) - lo) / j));
    lo = 0;
    if (hi <= 0) return;
  }
  if (lo >= w) return;
  if (j <= 1e-12) {
    const auto i = static_cast<std::size_t>(std::floor(lo));
    const double f = lo - static_cast<double>(i);
    acc[i] += static_cast<float>(s * t * (1 - f));
    acc[i + 1] += static_cast<float>(s * t * f);
    return;
  }
  const double hi2 = std::min(hi, w);
  double x = lo;
  while (x < hi2) {
    const double pf = std::floor(x);
    const double q = std::min(pf + 1, hi2);
    const double h = s * t * (q - x) / j;
    const double r = (x + q) / 2 - pf;
    const auto p = static_cast<std::size_t>(pf);
    acc[p] += static_cast<float>(h * (1 - r));
    acc[p + 1] += static_cast<float>(h * r);
    if (q <= x) break;
    x = q;
  }
}

// Sorts the heights cutting a row [e_top, e_top + 1] into bands and drops repeats. Every height
// past the first two lies strictly inside the row, whose ends are integers: none is a zero or a
// NaN, so the plain order of doubles is their total order and comparisons stay inline.
void sort_breaks(std::vector<double>& breaks) {
  if (breaks.size() <= 2) return;
  std::sort(breaks.begin(), breaks.end(), std::less<double>());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
}

// Sorts winding steps by height and component and keeps only their net changes: an edge that
// ends where the next one starts changes nothing.
bool event_less(const RowState::WindingEvent& a, const RowState::WindingEvent& b) {
  const std::int64_t ka = total_key(a.y), kb = total_key(b.y);
  return ka < kb || (ka == kb && a.component < b.component);
}

// Keeps only the net changes of winding steps sorted by event_less.
void net_sorted_events(std::vector<RowState::WindingEvent>& events) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < events.size();) {
    RowState::WindingEvent sum = events[k++];
    while (k < events.size() && events[k].y == sum.y && events[k].component == sum.component)
      sum.delta += events[k++].delta;
    if (sum.delta != 0) events[out++] = sum;
  }
  events.resize(out);
}

void net_events(std::vector<RowState::WindingEvent>& events) {
  std::sort(events.begin(), events.end(), event_less);
  net_sorted_events(events);
}

// Adds the steps of `more` to `events` (sorted, net changes only), keeping them so: `more` is
// sorted first when it is not, then merged in one pass.
void merge_events(std::vector<RowState::WindingEvent>& events, std::vector<RowState::WindingEvent>& more,
                  std::vector<RowState::WindingEvent>& scratch) {
  if (more.empty()) return;
  if (!std::is_sorted(more.begin(), more.end(), event_less)) std::sort(more.begin(), more.end(), event_less);
  scratch.resize(events.size() + more.size());
  std::merge(events.begin(), events.end(), more.begin(), more.end(), scratch.begin(), event_less);
  events.swap(scratch);
  net_sorted_events(events);
}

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

// Coverage closer than kResidue to 0 or 1 is exactly 0 or 1.
inline float snap(float v) { return v > kResidue ? (v < 1.0f - kResidue ? v : 1.0f) : 0.0f; }

// Dense output: one float a pixel, rows of the rectangle one after another.
struct DenseRows {
  static constexpr bool kSkipsCells = false;
  float* out;
  std::size_t w;
  void empty(std::int64_t row, float value) {
    float* dst = out + static_cast<std::size_t>(row) * w;
    std::fill(dst, dst + w, value);
  }
  void row(std::int64_t row, float* acc) {
    float* dst = out + static_cast<std::size_t>(row) * w;
    float sum = 0.0f;
    std::size_t i = 0;
    // Most cells of a row are untouched: a block of them repeats the value before it. The
    // fixed-size inner loops vectorise.
    constexpr std::size_t kBlock = 16;
    for (; i + kBlock <= w; i += kBlock) {
      std::uint32_t bits = 0;
      for (std::size_t j = 0; j < kBlock; ++j) bits |= std::bit_cast<std::uint32_t>(acc[i + j]);
      if (bits == 0) {
        const float v = snap(sum);
        for (std::size_t j = 0; j < kBlock; ++j) dst[i + j] = v;
        continue;
      }
      for (std::size_t j = 0; j < kBlock; ++j) {
        sum += acc[i + j];
        acc[i + j] = 0.0f;
        dst[i + j] = snap(sum);
      }
    }
    for (; i < w; ++i) {
      sum += acc[i];
      acc[i] = 0.0f;
      dst[i] = snap(sum);
    }
    acc[w] = 0.0f;
  }
};

// Run output: the same values, each row as runs of equal value. Untouched cells add nothing to
// the running sum, so a block of them extends the current run; the value sequence, and with it
// every value, is the dense output's.
struct RunRows {
  static constexpr bool kSkipsCells = true;
  std::vector<corvanthel_raster::CoverageRun>& runs;
  std::vector<std::size_t>& row_begin;
  std::int32_t x0;
  std::size_t w;
  void empty(std::int64_t, float value) {
    row_begin.push_back(runs.size());
    runs.push_back({x0, x0 + static_cast<std::int32_t>(w), value});
  }
  // Only the cells of `cells` can be non-zero; they are cleared on the way.
  void row(std::int64_t, float* acc, const std::vector<std::pair<std::size_t, std::size_t>>& cells) {
    row_begin.push_back(runs.size());
    float sum = 0.0f;
    // The run being extended: from `start` on, of value `open` (bits); the row starts at 0.0f.
    std::size_t start = 0;
    std::uint32_t open = 0;
    for (const auto& [from, to] : cells)
      for (std::size_t i = from; i < to; ++i) {
        sum += acc[i];
        acc[i] = 0.0f;
        const auto v = std::bit_cast<std::uint32_t>(snap(sum));
        if (v == open) continue;
        if (i > start)
          runs.push_back({x0 + static_cast<std::int32_t>(start), x0 + static_cast<std::int32_t>(i),
                          std::bit_cast<float>(open)});
        start = i;
        open = v;
      }
    runs.push_back({x0 + static_cast<std::int32_t>(start), x0 + static_cast<std::int32_t>(w), std::bit_cast<float>(open)});
    acc[w] = 0.0f;
  }
};

// The cells of the current row that its edges can have written: each edge writes only cells
// between its x positions at the top and the bottom of its part of the row (every position the
// sweep computes lies between them, the arithmetic being monotone in y), and the first cell takes
// everything left of the rectangle. Two cells of margin on each side absorb the rounding of the
// positions relative to the rectangle; an edge whose positions overflowed may write anywhere.
void touched_cells(const Rect& rect, RowState& st, const std::vector<Edge>& edges, double e_top) {
  const double f_bottom = e_top + 1, x0 = rect.x0;
  const auto w = static_cast<std::size_t>(rect.width());
  auto& cells = st.cells;
  cells.clear();
  cells.push_back({0, std::min<std::size_t>(2, w)});
  for (std::uint32_t i : st.active) {
    const Edge& e = edges[i];
    const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
    const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
    const double lo = std::min(xa, xb) - x0 - 2, hi = std::max(xa, xb) - x0 + 3;
    if (!(lo <= hi)) {
      cells.assign(1, {0, w});
      return;
    }
    if (hi <= 0 || lo >= double(w)) continue;
    cells.push_back({lo <= 0 ? 0 : static_cast<std::size_t>(lo), hi >= double(w) ? w : static_cast<std::size_t>(hi)});
  }
  std::sort(cells.begin(), cells.end());
  std::size_t out = 0;
  for (std::size_t k = 1; k < cells.size(); ++k) {
    if (cells[k].first <= cells[out].second)
      cells[out].second = std::max(cells[out].second, cells[k].second);
    else
      cells[++out] = cells[k];
  }
  cells.resize(out + 1);
}

// Whether more than `budget` pairs of the edges through the whole row [e_top, e_top + 1] that
// reach the rendered columns trade places in it: those pairs cross inside the row, each once.
// Counted by a merge sort of their bottom ends taken in the order of their top ends; stops once
// past the budget.
bool crossings_past(const std::vector<Edge>& edges, RowState& st, double e_top, double x_left, double x_right,
                    std::uint64_t budget) {
  const double f_bottom = e_top + 1;
  auto& ends = st.through;
  ends.clear();
  for (std::uint32_t i : st.active) {
    const Edge& e = edges[i];
    if (!(e.y_top <= e_top && e.y_bottom >= f_bottom)) continue;
    const double xa = e.x_top + (e_top - e.y_top) * e.dxdy, xb = e.x_top + (f_bottom - e.y_top) * e.dxdy;
    if (!(std::min(xa, xb) < x_right && std::max(xa, xb) > x_left)) continue;  // NaNs too
    ends.push_back({xa, xb});
  }
  if (ends.size() * (ends.size() - std::min<std::size_t>(ends.size(), 1)) / 2 <= budget) return false;
  std::sort(ends.begin(), ends.end());
  auto& v = st.through_bottoms;
  auto& tmp = st.through_scratch;
  v.clear();
  for (const auto& [a, b] : ends) v.push_back(b);
  tmp.resize(v.size());
  std::uint64_t count = 0;
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      std::size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        if (v[b] < v[a]) {
          count += mid - a;
          tmp[out++] = v[b++];
        } else {
          tmp[out++] = v[a++];
        }
      }
      while (a < mid) tmp[out++] = v[a++];
      while (b < hi) tmp[out++] = v[b++];
    }
    v.swap(tmp);
    if (count > budget) return true;
  }
  return count > budget;
}

}  // namespace

void Sweep::render_into(const Rect& rect, float* out) const {
  DenseRows rows{out, static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0))};
  sweep_rows(rect, rows);
}

void Sweep::render_runs_into(const Rect& rect, std::vector<corvanthel_raster::CoverageRun>& runs,
                             std::vector<std::size_t>& row_begin) const {
  RunRows rows{runs, row_begin, rect.x0, static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0))};
  sweep_rows(rect, rows);
}

template <class Rows>
void Sweep::sweep_rows(const Rect& rect, Rows& rows) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted;

  const std::int64_t width = rect.width(), height = rect.height();
  if (width == 0 || height == 0) return;
  const auto w = static_cast<std::size_t>(width);
  RowState st;
  st.winding.assign(std::max<std::size_t>(components.size(), 1), 0);
  st.acc.assign(w + 1, 0.0f);
  st.left.assign(st.winding.size(), 0);
  st.left_mark.assign(st.winding.size(), 0);
  if (d.work_floor > 0) {
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    st.sweep_steps_left = std::max(d.work_floor, pixels > UINT64_MAX / std::max<std::uint64_t>(d.work_per_pixel, 1)
                                                     ? UINT64_MAX
                                                     : pixels * d.work_per_pixel);
  }

  // Edges right of the rectangle over the rows rendered cannot change a pixel, and those left of
  // it only set the winding at its left side, by steps at their end points: neither is swept.
  const double y0 = rect.y0, y1 = rect.y1, x_left = rect.x0, x_right = rect.x1;
  const auto end = static_cast<std::size_t>(
      std::partition_point(edges.begin(), edges.end(), [&](const Edge& e) { return e.y_top < y1; }) - edges.begin());
  std::vector<std::uint32_t> live;
  st.ext_base.assign(st.winding.size(), 0);
  st.ext_mark.assign(st.winding.size(), 0);
  auto& ext = st.ext_events;
  for (std::size_t i = 0; i < end; ++i) {
    const Edge& e = edges[i];
    if (!(e.y_bottom > y0)) continue;
    const double ya = std::max(e.y_top, y0), yb = std::min(e.y_bottom, y1);
    const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    if (lo <= hi) {
      if (lo >= x_right) continue;
      if (hi <= x_left) {
        if (e.y_top <= y0)
          st.ext_base[e.component] += e.dir;
        else
          ext.push_back({e.y_top, e.component, e.dir});
        if (e.y_bottom < y1) ext.push_back({e.y_bottom, e.component, -e.dir});
        continue;
      }
    }
    live.push_back(static_cast<std::uint32_t>(i));
  }
  net_events(ext);
  for (std::uint32_t c = 0; c < st.ext_base.size(); ++c)
    if (st.ext_base[c] != 0) {
      st.ext_list.push_back(c);
      st.ext_mark[c] = 1;
    }
  std::size_t next_ext = 0;

  std::size_t m = 0;
  while (m < live.size() && edges[live[m]].y_top < y0) st.active.push_back(live[m++]);

  const float empty_value = inverted ? 1.0f : 0.0f;
  for (std::int64_t row = 0; row < height; ++row) {
    const double e_top = static_cast<double>(rect.y0 + row);
    const double f_bottom = e_top + 1;

    std::erase_if(st.active, [&](std::uint32_t i) { return edges[i].y_bottom <= e_top; });
    const std::size_t kept = st.active.size();
    while (m < live.size() && edges[live[m]].y_top < f_bottom) {
      if (edges[live[m]].y_bottom > e_top) st.active.push_back(live[m]);
      ++m;
    }
    st.fresh = st.active.size() - kept;
    // The winding left of the rectangle at the top of the row, and its steps inside the row.
    while (next_ext < ext.size() && ext[next_ext].y <= e_top) {
      const auto& ev = ext[next_ext++];
      // A component whose winding returns to zero and leaves it again within these steps is
      // listed once: the winding left of the rectangle adds each listed entry.
      if (!st.ext_mark[ev.component]) {
        st.ext_mark[ev.component] = 1;
        st.ext_list.push_back(ev.component);
      }
      st.ext_base[ev.component] += ev.delta;
    }
    std::erase_if(st.ext_list, [&](std::uint32_t c) {
      if (st.ext_base[c] != 0) return false;
      st.ext_mark[c] = 0;
      return true;
    });
    st.ext_row_begin = next_ext;
    st.ext_row_end = next_ext;
    while (st.ext_row_end < ext.size() && ext[st.ext_row_end].y < f_bottom) ++st.ext_row_end;
    const bool outside_winding = !st.ext_list.empty() || st.ext_row_end > st.ext_row_begin;
    if (st.active.empty() && !outside_winding) {
      rows.empty(row, empty_value);
      continue;
    }
    // `acc` is all zeros here: the running sum below clears each cell it reads.
    st.work = 0;
    {
      // Edges left of the rectangle over the whole row only count their winding and edges right
      // of it nothing: neither are work, so that a row costs the same whichever rows are
      // rendered with it.
      std::size_t reaching = 0;
      for (std::uint32_t i : st.active) {
        const Edge& e = edges[i];
        const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
        const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
        reaching += std::size_t(!(std::max(xa, xb) <= x_left) && !(std::min(xa, xb) >= x_right));
      }
      st.work_budget = std::max(kRowWorkBudget, 64 * reaching);
      st.row_crossings_left = d.row_crossing_floor > UINT64_MAX - kRowCrossingsPerEdge * reaching
                                  ? UINT64_MAX
                                  : d.row_crossing_floor + kRowCrossingsPerEdge * reaching;
    }
    st.row_active = st.active;
    try {
      if (crossings_past(edges, st, e_top, x_left, x_right, st.row_crossings_left)) throw RowTooIntricate{};
      exact_row(rect, st, e_top);
    } catch (const RowTooIntricate&) {
      // Back to the row's start, then drawn by sub-rows.
      st.active = st.row_active;
      std::fill(st.acc.begin(), st.acc.end(), 0.0f);
      std::fill(st.winding.begin(), st.winding.end(), 0);
      drop_left(st);
      sample_row(rect, st, e_top);
    }

    // Rounding residue of the running sum (a few ulps next to an edge) is snapped away, so
    // uncovered pixels read exactly 0 and covered ones exactly 1. `acc` is cleared on the way.
    if constexpr (Rows::kSkipsCells) {
      touched_cells(rect, st, edges, e_top);
      rows.row(row, st.acc.data(), st.cells);
    } else {
      rows.row(row, st.acc.data());
    }
  }
}

void Sweep::exact_row(const Rect& rect, RowState& st, double e_top) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const double f_bottom = e_top + 1;
  // Rows whose edges fall into groups apart in x are swept group by group; others whole.
  if (!render_groups(rect, st, e_top)) {
    std::size_t steps = 0;
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      steps += std::size_t(e.y_top > e_top) + std::size_t(e.y_bottom < f_bottom);
    }
    if (components.size() == 1 && (steps + 1) * st.active.size() > d.row_sweep_work) {
      static const std::vector<RowState::WindingEvent> kNoEvents;
      sweep_row(rect.x0, st, e_top, f_bottom, kNoEvents);
    } else {
      st.breaks.clear();
      st.breaks.push_back(e_top);
      st.breaks.push_back(f_bottom);
      for (std::uint32_t i : st.active) {
        const Edge& e = edges[i];
        if (e.y_top > e_top && e.y_top < f_bottom) st.breaks.push_back(e.y_top);
        if (e.y_bottom > e_top && e.y_bottom < f_bottom) st.breaks.push_back(e.y_bottom);
      }
      sort_breaks(st.breaks);
      for (std::size_t k = 0; k + 1 < st.breaks.size(); ++k)
        band(rect.x0, st, 0, st.breaks[k], st.breaks[k + 1]);
    }
  }
}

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

void Sweep::band(std::int32_t x0, RowState& st, std::uint32_t depth, double ya, double yb) const {
  const auto& edges = d.edges;
  const bool inverted = d.inverted;

  double t = yb - ya;
  if (t <= 1e-12) return;
  for (;;) {
    const double mid = (ya + yb) / 2;
    // Sized once, then filled by index: this loop runs for every band of every row.
    st.band_edges.clear();
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      if (e.y_top <= mid && mid <= e.y_bottom) {
        const double xt = e.x_top + (ya - e.y_top) * e.dxdy;
        const double xb = e.x_top + (yb - e.y_top) * e.dxdy;
        st.band_edges.push_back({xt, xb, (xt + xb) / 2, i});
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

    const double x_left = x0, x_right = x0 + static_cast<double>(st.acc.size() - 1);
    for (const BandEdge& b : st.band_edges)
      st.work += std::size_t(!(std::max(b.x_top, b.x_bottom) <= x_left) &&
                             !(std::min(b.x_top, b.x_bottom) >= x_right));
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
  st.suf_top[n - 1] = be[n - 1].x_top;
  st.suf_bottom[n - 1] = be[n - 1].x_bottom;
  for (std::size_t k = n - 1; k-- > 0;) {
    st.suf_top[k] = std::min(st.suf_top[k + 1], be[k].x_top);
    st.suf_bottom[k] = std::min(st.suf_bottom[k + 1], be[k].x_bottom);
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

  for (const BandEdge& be : st.band_edges) {
    const Edge& e = edges[be.edge];
    const std::uint32_t k = e.component;
    const FillRule rule = components[k].fill_rule;
    const std::int32_t l = loaded ? 0 : st.left[k];
    const bool before = inside(rule, l + st.winding[k]);
    st.winding[k] += e.dir;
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
  for (const BandEdge& be : st.band_edges) st.winding[edges[be.edge].component] = 0;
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

void Sweep::add_left(RowState& st, std::uint32_t c, std::int32_t delta) const {
  if (!st.left_mark[c]) {
    st.left_mark[c] = 1;
    st.left_list.push_back(c);
  }
  const FillRule rule = d.components[c].fill_rule;
  const bool before = inside(rule, st.left[c]);
  st.left[c] += delta;
  st.left_inside += int(inside(rule, st.left[c])) - int(before);
}

std::size_t Sweep::sweep_row(std::int32_t x0, RowState& st, double ya, double yb,
                             const std::vector<RowState::WindingEvent>& events) const {
  const auto& edges = d.edges;
  const FillRule rule = d.components.empty() ? FillRule::NonZero : d.components[0].fill_rule;
  const bool inverted = d.inverted;
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  if (inverted && st.add_base) acc[0] += static_cast<float>(yb - ya);

  auto& slots = st.row_slots;
  slots.clear();
  // Copies of the slots' edges side by side: the sweep reads them at every step, in the order
  // the edges lie in the row rather than scattered over the whole edge list.
  auto& row_edges = st.row_edges;
  row_edges.clear();
  for (std::uint32_t i : st.active) {
    const Edge& e = edges[i];
    if (e.y_bottom > ya && e.y_top < yb) {
      slots.push_back({i, 0, false, false, 0, ya});
      row_edges.push_back(e);
    }
  }
  double y = ya;
  const OrderLess less{row_edges.data(), slots.data(), &y};
  // The x order twice: as links between neighbours, which the sweep follows at every step, and
  // as blocks of slots, which only find an entering edge's place.
  constexpr std::uint32_t kNone = UINT32_MAX;
  auto& order = st.order;
  order.reset(slots.size());
  auto& prev_of = st.row_prev;
  auto& next_of = st.row_next;
  prev_of.assign(slots.size(), kNone);
  next_of.assign(slots.size(), kNone);
  std::uint32_t head = kNone;
  // Whether slot s goes just after `near` (at its left: after near's left neighbour); `pred`
  // is then the slot it follows, kNone for the first place.
  auto fits = [&](std::uint32_t near, std::uint32_t s, std::uint32_t& pred) {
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
  };
  // Puts slot s in its place: next to the edge that entered before it, or to a neighbour of
  // the one that left last, when that is its place (edges that enter one after another mostly
  // enter side by side: pieces along a line, the edges at a vertex), else by search.
  std::uint32_t last = kNone, gap = kNone;
  auto place = [&](std::uint32_t s) {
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
  };
  auto& starts = st.row_starts;
  auto& ends = st.row_ends;
  starts.clear();
  ends.clear();
  auto& initial = st.initial;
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
  // The winding steps these edges make inside the row, for the groups right of them: both
  // lists merged by height, equal heights summed (one component, so one step per height).
  {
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

  auto x_at = [&](const Edge& e, double at) { return e.x_top + (at - e.y_top) * e.dxdy; };
  // Accumulates the piece of a slot's edge from where its current role began down to y.
  auto emit = [&](RowState::RowSlot& s) {
    if (s.sign != 0 && y > s.from) {
      const Edge& e = row_edges[static_cast<std::size_t>(&s - slots.data())];
      add_area(acc, w, s.sign, y - s.from, x_at(e, s.from) - big_x, x_at(e, y) - big_x);
    }
    s.from = y;
  };
  // The winding just left of the first edge, and whether the shape is there.
  auto base = [&] { return st.use_left ? st.left[0] : 0; };
  auto& dirty = st.dirty;
  dirty.clear();
  auto mark = [&](std::uint32_t s) {
    if (!slots[s].dirty) {
      slots[s].dirty = true;
      dirty.push_back(s);
    }
  };
  // Recomputes the state of the edges from `it` rightwards, as far as it changes: past an edge
  // whose state stayed as it was, nothing changes. An edge whose role changes accumulates the
  // piece of its old role first.
  auto walk = [&](std::uint32_t at) {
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
      const std::int32_t after = wl + row_edges[at].dir;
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
  };

  // Crossings of neighbours, earliest first. A pair is scheduled only when it is out of order by
  // more than the tolerance where the first of the two leaves the row, so a pair trades places
  // at most once.
  auto& queue = st.row_queue;
  queue.reset(ya);
  auto push_pair = [&](std::uint32_t left) {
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
  };
  // Brings the marked edges up to date and schedules the crossings of their new neighbours. A
  // run of marked neighbours is walked from its first edge, whose left neighbour is up to date.
  auto settle = [&] {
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
  };

  // Steps at or above the top of the row hold from its start.
  std::size_t applied = 0;
  for (; applied < events.size() && events[applied].y <= ya; ++applied)
    add_left(st, events[applied].component, events[applied].delta);
  {
    std::uint32_t before = kNone;
    for (const std::uint32_t s : initial) {
      prev_of[s] = before;
      (before == kNone ? head : next_of[before]) = s;
      before = s;
    }
  }
  for (std::uint32_t s = head; s != kNone; s = next_of[s]) mark(s);
  if (head != kNone) {
    walk(head);
    for (std::uint32_t s = head; s != kNone; s = next_of[s]) {
      slots[s].dirty = false;
      push_pair(s);
    }
  }
  dirty.clear();

  std::size_t si = 0, ei = 0;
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
      st.take_crossing();
      y = std::max(c.y, y);
      order.swap(c.left, c.right);
      {
        const std::uint32_t p = prev_of[c.left], n = next_of[c.right];
        (p == kNone ? head : next_of[p]) = c.right;
        prev_of[c.right] = p;
        next_of[c.right] = c.left;
        prev_of[c.left] = c.right;
        next_of[c.left] = n;
        if (n != kNone) prev_of[n] = c.left;
      }
      mark(c.right);
      mark(c.left);
      settle();
      continue;
    }
    if (!(next < yb)) break;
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
      add_left(st, events[applied].component, events[applied].delta);
      if (head != kNone) mark(head);
    }
    settle();
  }
  y = yb;
  for (std::uint32_t s = head; s != kNone; s = next_of[s]) emit(slots[s]);
  return applied;
}

void Sweep::load_left(RowState& st) const {

  for (std::uint32_t c : st.left_list) st.winding[c] = st.left[c];
}

void Sweep::clear_left(RowState& st) const {

  for (std::uint32_t c : st.left_list) st.winding[c] = 0;
}

bool Sweep::render_groups(const Rect& rect, RowState& st, double e_top) const {
  const std::int32_t x0 = rect.x0;
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted, all_union = d.all_union;

  const double f_bottom = e_top + 1;
  auto& items = st.items;
  const bool outside_winding = !st.ext_list.empty() || st.ext_row_end > st.ext_row_begin;
  if (st.active.size() < 2 && !outside_winding) return false;
  items.clear();
  const double left_side = rect.x0, right_side = rect.x1;
  bool overflow = false;
  std::size_t outside = 0;
  for (std::uint32_t i : st.active) {
    const Edge& e = edges[i];
    // The same arithmetic as the band positions, which are monotone in y, so every band
    // position of the edge in this row lies within [lo, hi].
    const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
    const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    if (!(lo <= hi)) {
      // Overflowed positions: the edge may be anywhere in the row.
      overflow = true;
      lo = -INFINITY;
      hi = INFINITY;
    } else if (hi <= left_side || lo >= right_side) {
      ++outside;
    }
    items.push_back({lo, hi, i});
  }
  // `active` holds the edges of the previous row in their x order there, so nearly sorted, then
  // the edges that start in this row: sort the two parts apart and merge them.
  auto less = [](const RowState::RowItem& a, const RowState::RowItem& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.edge < b.edge);
  };
  {
    const std::size_t n = items.size() - std::min(st.fresh, items.size());
    sort_nearly_sorted(items.begin(), items.begin() + std::ptrdiff_t(n), less);
    if (n < items.size()) {
      std::sort(items.begin() + std::ptrdiff_t(n), items.end(), less);
      st.merged.resize(items.size());
      std::merge(items.begin(), items.begin() + std::ptrdiff_t(n), items.begin() + std::ptrdiff_t(n), items.end(),
                 st.merged.begin(), less);
      items.swap(st.merged);
    }
  }
  if (outside == 0 && !outside_winding) {
    if (overflow) return false;  // leave the row to the plain sweep
    // Groups: maximal runs whose x ranges overlap or touch. Edges of different groups keep their
    // left-to-right order in every band of the row, so no crossing joins two groups.
    double reach = items[0].hi;
    std::size_t k = 1;
    while (k < items.size() && !(items[k].lo > reach)) reach = std::max(reach, items[k++].hi);
    if (k == items.size()) return false;
  }

  auto add_left = [&](std::uint32_t c, std::int32_t delta) { Sweep::add_left(st, c, delta); };
  // Adds group_events to events, keeping them sorted and only their net changes: an edge that
  // ends where the next one starts changes nothing.
  auto add_events = [&] { merge_events(st.events, st.group_events, st.merged_events); };
  // Passes an edge of a swept (or skipped) group to the winding left of the groups after it.
  auto pass_left = [&](const Edge& e) {
    if (e.y_top <= e_top)
      add_left(e.component, e.dir);
    else
      st.group_events.push_back({e.y_top, e.component, e.dir});
    if (e.y_bottom < f_bottom) st.group_events.push_back({e.y_bottom, e.component, -e.dir});
  };
  st.events.clear();
  bool first = true;
  const std::vector<RowState::RowItem>* list = &items;
  if (outside > 0 || outside_winding) {
    // Edges left of the rectangle over the whole row only set the winding there, whatever their
    // order and crossings; edges right of it cannot change any pixel. The rest is swept from
    // the winding left of it, which starts from that of the edges left of the rendered area.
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
      return ((all_union ? st.left_inside > 0 : combined(st.left)) != inverted) ? 1.0 : 0.0;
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
    list = &st.kept;
    first = false;
  }
  const auto& groups = *list;
  const std::size_t n = groups.size();
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    double reach = groups[start].hi;
    while (end < n && !(groups[end].lo > reach)) reach = std::max(reach, groups[end++].hi);

    if (!first && end - start == 1 && st.events.empty()) {
      // The common case: one edge through the whole row, the winding left of it constant. Its
      // only band is the row.
      const std::uint32_t i = groups[start].edge;
      const Edge& e = edges[i];
      if (e.y_top <= e_top && e.y_bottom >= f_bottom) {
        st.active.clear();
        st.active.push_back(i);
        st.use_left = true;
        st.add_base = false;
        band(x0, st, 0, e_top, f_bottom);
        add_left(e.component, e.dir);
        start = end;
        continue;
      }
    }
    // Drop components no longer wound left of this group.
    std::erase_if(st.left_list, [&](std::uint32_t c) {
      if (st.left[c] != 0) return false;
      st.left_mark[c] = 0;
      return true;
    });
    st.active.clear();
    // The heights inside the row at which the group's edges or the winding left of it change.
    std::size_t steps = st.events.size();
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[groups[k].edge];
      st.active.push_back(groups[k].edge);
      steps += std::size_t(e.y_top > e_top) + std::size_t(e.y_bottom < f_bottom);
    }
    st.use_left = !first;
    st.add_base = first;
    std::size_t applied = 0;
    const bool whole = components.size() == 1 && (steps + 1) * (end - start) > d.row_sweep_work;
    if (whole) {
      applied = sweep_row(x0, st, e_top, f_bottom, st.events);
    } else {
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
        band(x0, st, 0, a, st.breaks[k + 1]);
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
    } else {
      st.group_events.clear();
      for (std::size_t k = start; k < end; ++k) pass_left(edges[groups[k].edge]);
    }
    add_events();
    first = false;
    start = end;
  }
  st.active.clear();
  for (const auto& it : items) st.active.push_back(it.edge);
  drop_left(st);
  return true;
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

void Sweep::sweep_crossings(std::int32_t x0, RowState& st, double ya, double yb) const {
  const auto& edges = d.edges;
  const auto& components = d.components;
  const bool inverted = d.inverted, all_union = d.all_union;

  const double t = yb - ya;
  const auto& be = st.band_edges;
  const std::size_t n = be.size();
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  auto& slots = st.slots;
  auto& slot_of = st.slot_of;
  slots.resize(n);
  slot_of.resize(n);

  // The order at the top of the band, ties by the bottom, so no two neighbours cross at ya.
  for (std::size_t i = 0; i < n; ++i) slots[i] = {static_cast<std::uint32_t>(i), 0, 0, false, 0, ya};
  std::sort(slots.begin(), slots.end(), [&](const RowState::SweepSlot& a, const RowState::SweepSlot& b) {
    const BandEdge &p = be[a.band], &q = be[b.band];
    const std::int64_t pt = total_key(p.x_top), qt = total_key(q.x_top);
    if (pt != qt) return pt < qt;
    const std::int64_t pb = total_key(p.x_bottom), qb = total_key(q.x_bottom);
    if (pb != qb) return pb < qb;
    return p.edge < q.edge;
  });

  // The combined shape left of every edge, then right of each edge in turn, as the plain
  // accumulation finds it.
  const bool loaded = st.use_left && !all_union;
  if (loaded) load_left(st);
  bool on0 = inverted;
  int count0 = 0;
  if (st.use_left) {
    count0 = st.left_inside;
    on0 = (all_union ? count0 > 0 : combined(st.winding)) != inverted;
  }
  if (inverted && st.add_base) acc[0] += static_cast<float>(t);
  {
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
        now = combined(st.winding) != inverted;
      }
      slot.count = count;
      slot.sign = static_cast<std::int8_t>(now == on ? 0 : (now ? 1 : -1));
      slot.on = now;
      on = now;
      slot_of[slot.band] = static_cast<std::uint32_t>(p);
    }
    for (const BandEdge& b : be) st.winding[edges[b.edge].component] = 0;
    if (loaded) load_left(st);
  }

  // Accumulates the piece of a slot's edge from where its current role began down to y.
  auto emit = [&](const RowState::SweepSlot& slot, double y) {
    if (slot.sign == 0 || !(y > slot.from)) return;
    const Edge& e = edges[be[slot.band].edge];
    const double xa = e.x_top + (slot.from - e.y_top) * e.dxdy;
    const double xb = e.x_top + (y - e.y_top) * e.dxdy;
    add_area(acc, w, slot.sign, y - slot.from, xa - big_x, xb - big_x);
  };

  // Crossings of neighbours, earliest first. A pair is swapped only when it is out of order at
  // the bottom of the band by more than the tolerance, so every swap removes one inversion of
  // the bottom order and the sweep ends after at most n (n - 1) / 2 swaps.
  auto& heap = st.heap;
  heap.clear();
  auto later = [](const RowState::Crossing& a, const RowState::Crossing& b) {
    const std::int64_t ka = total_key(a.y), kb = total_key(b.y);
    if (ka != kb) return ka > kb;
    return a.left != b.left ? a.left > b.left : a.right > b.right;
  };
  double now_y = ya;
  auto push_pair = [&](std::size_t p) {
    if (p + 1 >= n) return;
    const BandEdge &a = be[slots[p].band], &b = be[slots[p + 1].band];
    const double d1 = a.x_bottom - b.x_bottom;
    if (!(d1 > 1e-9)) return;
    const double d0 = a.x_top - b.x_top;
    double f = std::abs(d0 - d1) > 1e-15 ? d0 / (d0 - d1) : 0.5;
    if (!(f >= 0)) f = 0;
    const double y = std::clamp(ya + t * std::min(f, 1.0), now_y, yb);
    heap.push_back({y, slots[p].band, slots[p + 1].band});
    std::push_heap(heap.begin(), heap.end(), later);
  };
  for (std::size_t p = 0; p + 1 < n; ++p) push_pair(p);

  while (!heap.empty()) {
    st.take_steps(1);
    std::pop_heap(heap.begin(), heap.end(), later);
    const RowState::Crossing c = heap.back();
    heap.pop_back();
    const std::size_t p = slot_of[c.left];
    if (p + 1 >= n || slots[p + 1].band != c.right) continue;  // no longer neighbours
    st.take_crossing();
    const double y = std::max(c.y, now_y);
    now_y = y;
    RowState::SweepSlot a = slots[p], b = slots[p + 1];
    const Edge& ea = edges[be[a.band].edge];
    const Edge& eb = edges[be[b.band].edge];
    const std::uint32_t ca = ea.component, cb = eb.component;
    const bool same = ca == cb;
    // Windings of both components left of the pair; only the winding between them changes.
    const std::int32_t left_a = a.after - ea.dir;
    const std::int32_t left_b = b.after - eb.dir - (same ? ea.dir : 0);
    const bool on_before = p == 0 ? on0 : slots[p - 1].on;
    const int count_before = p == 0 ? count0 : slots[p - 1].count;
    const std::int32_t b_after = left_b + eb.dir;
    const std::int32_t a_after = left_a + (same ? eb.dir : 0) + ea.dir;
    int mid_count = 0;
    bool mid_on;
    if (all_union) {
      const FillRule rule = components[cb].fill_rule;
      mid_count = count_before + int(inside(rule, b_after)) - int(inside(rule, left_b));
      mid_on = (mid_count > 0) != inverted;
    } else {
      // The general test needs every component's winding left of the pair.
      st.take_steps(2 * p + 1);
      for (std::size_t q = 0; q < p; ++q) {
        const Edge& e = edges[be[slots[q].band].edge];
        st.winding[e.component] += e.dir;
      }
      st.winding[cb] += eb.dir;
      mid_on = combined(st.winding) != inverted;
      st.winding[cb] -= eb.dir;
      for (std::size_t q = 0; q < p; ++q) {
        const Edge& e = edges[be[slots[q].band].edge];
        st.winding[e.component] -= e.dir;
      }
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
  for (const auto& slot : slots) emit(slot, yb);
  if (loaded) clear_left(st);
}

}  // namespace corvanthel_vector::raster
