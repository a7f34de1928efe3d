// The row loop of the band rasteriser: each pixel row drawn exactly, or by sub-rows once past its
// crossing budget, into dense values or runs.
#include <algorithm>
#include <bit>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sweep_parts.hpp"

namespace corvanthel_vector::raster {

namespace {

#if defined(__SSE2__)
// snap of four values at once, the same operations lane by lane.
inline __m128 snap4(__m128 v) {
  const __m128 below = _mm_cmplt_ps(v, _mm_set1_ps(1.0f - kResidue));
  const __m128 high = _mm_or_ps(_mm_and_ps(below, v), _mm_andnot_ps(below, _mm_set1_ps(1.0f)));
  return _mm_and_ps(high, _mm_cmpgt_ps(v, _mm_set1_ps(kResidue)));
}
#endif

// Dense output: one float a pixel, rows of the rectangle one after another.
struct DenseRows {
  static constexpr bool kSkipsCells = false;
  float* out;
  std::size_t w;
  void empty(std::int64_t row, float value) {
    float* dst = out + static_cast<std::size_t>(row) * w;
    // In blocks of a fixed size, which vectorise, then the rest.
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= w; i += kBlock)
      for (std::size_t j = 0; j < kBlock; ++j) dst[i + j] = value;
    for (; i < w; ++i) dst[i] = value;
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
      // The running sums first (a chain of additions), then their snapping and the clearing of
      // the cells, which no longer wait on the chain and vectorise.
#if defined(__SSE2__)
      // Four sums at a time go into a register for snap4, not through memory: a wide load of
      // values just stored one by one waits for the stores to drain.
      for (std::size_t j = 0; j < kBlock; j += 4) {
        const float s0 = sum += acc[i + j];
        const float s1 = sum += acc[i + j + 1];
        const float s2 = sum += acc[i + j + 2];
        const float s3 = sum += acc[i + j + 3];
        _mm_storeu_ps(dst + i + j, snap4(_mm_set_ps(s3, s2, s1, s0)));
      }
#else
      for (std::size_t j = 0; j < kBlock; ++j) {
        sum += acc[i + j];
        dst[i + j] = sum;
      }
      for (std::size_t j = 0; j < kBlock; ++j) dst[i + j] = snap(dst[i + j]);
#endif
      for (std::size_t j = 0; j < kBlock; ++j) acc[i + j] = 0.0f;
    }
    for (; i < w; ++i) {
      sum += acc[i];
      acc[i] = 0.0f;
      dst[i] = snap(sum);
    }
    acc[w] = 0.0f;
  }
  // A row of final values.
  void values(std::int64_t row, const float* v) {
    float* dst = out + static_cast<std::size_t>(row) * w;
    for (std::size_t i = 0; i < w; ++i) dst[i] = snap(v[i]);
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
  // A row of final values.
  void values(std::int64_t, const float* v) {
    row_begin.push_back(runs.size());
    std::size_t start = 0;
    float open = snap(v[0]);
    for (std::size_t i = 1; i < w; ++i) {
      const float value = snap(v[i]);
      if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(open)) continue;
      runs.push_back(
          {x0 + static_cast<std::int32_t>(start), x0 + static_cast<std::int32_t>(i), open});
      start = i;
      open = value;
    }
    runs.push_back(
        {x0 + static_cast<std::int32_t>(start), x0 + static_cast<std::int32_t>(w), open});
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

// Whether the edge reaches through the slice [ya, yb] and into the columns [x_left, x_right)
// there, with its x at both ends of the slice (never a NaN at the top when it does).
inline bool through_slice(const Edge& e, double ya, double yb, double x_left, double x_right,
                          double& xa, double& xb) {
  if (!(e.y_top <= ya && e.y_bottom >= yb)) return false;
  xa = e.x_top + (ya - e.y_top) * e.dxdy;
  xb = e.x_top + (yb - e.y_top) * e.dxdy;
  return std::min(xa, xb) < x_right && std::max(xa, xb) > x_left;  // NaNs too
}

// The pairs of the edges of the row [e_top, e_top + 1] through the whole slice [ya, yb] of it
// that reach the rendered columns and trade places in the slice: those pairs cross inside it,
// each once. Counted by a merge sort of their bottom ends taken in the order of their top ends;
// stops once past `budget`, returning a count past it. Leaves the places of the edges counted
// in `slice_order`, in the order of their top ends.
std::uint64_t slice_crossings(const std::vector<Edge>& edges, RowState& st, double ya, double yb,
                              double x_left, double x_right, std::uint64_t budget) {
  auto& ends = st.slice_ends;
  // Sized for every active edge, then filled by index and cut: this runs for every row.
  ends.resize(st.active.size());
  std::size_t through = 0;
  for (std::size_t k = 0; k < st.active.size(); ++k) {
    double xa, xb;
    if (through_slice(edges[st.active[k]], ya, yb, x_left, x_right, xa, xb))
      ends[through++] = {xa, xb, static_cast<std::uint32_t>(k)};
  }
  ends.resize(through);
  // By top, ties by bottom: the order of the pairs (top, bottom), whatever the places.
  std::sort(ends.begin(), ends.end(), [](const RowState::SliceEnd& a, const RowState::SliceEnd& b) {
    return a.top < b.top || (!(b.top < a.top) && a.bottom < b.bottom);
  });
  st.slice_order.clear();
  for (const auto& e : ends) st.slice_order.push_back(e.place);
  if (ends.size() < 2) return 0;
  auto& v = st.through_bottoms;
  auto& tmp = st.through_scratch;
  v.clear();
  for (const auto& e : ends) v.push_back(e.bottom);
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
    if (count > budget) return count;
  }
  return count;
}

// The count of slice_crossings for the slice [ya, yb] that follows the one counted last, which
// left in `slice_order` the places of its edges in the order of their bottom ends, the tops of
// this slice. The edges through this slice are taken in that order (the few others sorted and
// merged in), sorted by their tops where edges meet exactly there, then by their bottoms
// counting the places they move, which are the pairs that trade places: work in the edges and
// the crossings counted rather than a sort per slice. Only for ends without NaNs (the order the
// count rests on); false when there is one, leaving the count to slice_crossings.
bool next_slice_crossings(const std::vector<Edge>& edges, RowState& st, double ya, double yb,
                          double x_left, double x_right, std::uint64_t budget,
                          std::uint64_t& count) {
  auto& ends = st.slice_ends;
  auto& extra = st.slice_extra;
  auto& held = st.slice_held;
  const std::size_t n = st.active.size();
  held.assign(n, 0);
  ends.clear();
  extra.clear();
  for (const std::uint32_t k : st.slice_order) {
    held[k] = 1;
    double xa, xb;
    if (through_slice(edges[st.active[k]], ya, yb, x_left, x_right, xa, xb))
      ends.push_back({xa, xb, k});
  }
  for (std::size_t k = 0; k < n; ++k) {
    double xa, xb;
    if (!held[k] && through_slice(edges[st.active[k]], ya, yb, x_left, x_right, xa, xb))
      extra.push_back({xa, xb, static_cast<std::uint32_t>(k)});
  }
  for (const auto& e : ends)
    if (std::isnan(e.bottom)) return false;
  for (const auto& e : extra)
    if (std::isnan(e.bottom)) return false;
  auto by_ends = [](const RowState::SliceEnd& a, const RowState::SliceEnd& b) {
    return a.top < b.top || (!(b.top < a.top) && a.bottom < b.bottom);
  };
  sort_nearly_sorted(ends.begin(), ends.end(), by_ends);
  if (!extra.empty()) {
    std::sort(extra.begin(), extra.end(), by_ends);
    const std::size_t had = ends.size();
    ends.insert(ends.end(), extra.begin(), extra.end());
    std::inplace_merge(ends.begin(), ends.begin() + std::ptrdiff_t(had), ends.end(), by_ends);
  }
  // Every pair out of order by the bottoms is one place moved by an insertion sort.
  std::uint64_t moves = 0;
  for (std::size_t i = 1; i < ends.size(); ++i) {
    if (!(ends[i].bottom < ends[i - 1].bottom)) continue;
    const RowState::SliceEnd x = ends[i];
    std::size_t j = i;
    for (; j > 0 && x.bottom < ends[j - 1].bottom; --j) ends[j] = ends[j - 1];
    ends[j] = x;
    moves += i - j;
    if (moves > budget) break;
  }
  count = moves;
  st.slice_order.clear();
  for (const auto& e : ends) st.slice_order.push_back(e.place);
  return true;
}

// Slices of a row whose crossings crossings_past counts past those of the edges through the
// whole row: edges that start or end inside the row (the cuts of dashes across a run that is
// nearly vertical lie nearly flat, each inside a row or two) cross others inside a slice they
// run through.
constexpr int kCountedSlices = 8;

}  // namespace

bool crossings_past(const std::vector<Edge>& edges, RowState& st, double e_top, double x_left,
                    double x_right, std::uint64_t budget, bool sliced) {
  if (!more_pairs_than(st.active.size(), budget)) return false;
  // The pairs crossing in the whole row first, then, as a sharper count where that stays within
  // the budget, those crossing in each slice: a pair of straight edges crosses once at most, so
  // the slices' counts add up to crossings of the row's own.
  if (slice_crossings(edges, st, e_top, e_top + 1, x_left, x_right, budget) > budget) return true;
  if (!sliced) return false;
  // Slice by slice, each from the order the one before left; the whole row's order at its top
  // starts the first.
  std::uint64_t count = 0;
  for (int k = 0; k < kCountedSlices; ++k) {
    const double ya = e_top + double(k) / kCountedSlices,
                 yb = e_top + double(k + 1) / kCountedSlices;
    std::uint64_t more = 0;
    if (!next_slice_crossings(edges, st, ya, yb, x_left, x_right, budget - count, more))
      more = slice_crossings(edges, st, ya, yb, x_left, x_right, budget - count);
    count += more;
    if (count > budget) return true;
  }
  return false;
}

bool swaps_past(const Edge* edges, std::size_t n, double ya, double yb, std::uint64_t limit,
                RowState& st) {
  auto& through = st.pair_through;
  auto& inside = st.pair_inside;
  through.clear();
  inside.clear();
  constexpr double kFar = 1e9;
  double largest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const Edge& e = edges[k];
    const double ta = std::max(e.y_top, ya), tb = std::min(e.y_bottom, yb);
    if (!(tb > ta)) continue;
    const double xa = e.x_top + (ta - e.y_top) * e.dxdy, xb = e.x_top + (tb - e.y_top) * e.dxdy;
    if (!(std::abs(xa) <= kFar && std::abs(xb) <= kFar)) continue;
    largest = std::max({largest, std::abs(xa), std::abs(xb)});
    if (e.y_top <= ya && e.y_bottom >= yb)
      through.push_back({xa, xb, static_cast<std::uint32_t>(k)});
    else
      inside.push_back(static_cast<std::uint32_t>(k));
  }
  // The sweep leaves a pair out of order by up to its tolerance, and a chain of such pairs
  // between two edges as many times that; positions carry rounding in proportion to their size.
  const double margin = 1e-6 + 2e-9 * double(n) + 1e-12 * largest;
  const std::uint64_t t = through.size();
  const std::uint64_t pairs_inside = inside.size() * std::uint64_t(n);
  const bool compare_inside = pairs_inside <= 8 * std::min<std::uint64_t>(limit, UINT64_MAX / 8);
  if (t * (t - std::min<std::uint64_t>(t, 1)) / 2 + (compare_inside ? pairs_inside : 0) <= limit)
    return false;

  // Pairs through the whole slab: i before j at the top (by more than the margin) and after it
  // at the bottom, counted in the order of the tops with a Fenwick tree over the bottoms' ranks.
  std::uint64_t count = 0;
  std::sort(through.begin(), through.end(),
            [](const RowState::SliceEnd& a, const RowState::SliceEnd& b) { return a.top < b.top; });
  auto& bottoms = st.pair_bottoms;
  bottoms.clear();
  for (const auto& e : through) bottoms.push_back(e.bottom);
  std::sort(bottoms.begin(), bottoms.end());
  auto& tree = st.pair_tree;
  tree.assign(through.size() + 1, 0);
  std::size_t added = 0;
  for (std::size_t j = 0; j < through.size(); ++j) {
    for (; added < j && through[added].top + margin < through[j].top; ++added) {
      const auto rank = static_cast<std::size_t>(
          std::lower_bound(bottoms.begin(), bottoms.end(), through[added].bottom) -
          bottoms.begin());
      for (std::size_t i = rank + 1; i < tree.size(); i += i & (~i + 1)) ++tree[i];
    }
    // Of those added, the ones whose bottom lies at most a margin right of j's stay left of it.
    std::size_t at_most = static_cast<std::size_t>(
        std::upper_bound(bottoms.begin(), bottoms.end(), through[j].bottom + margin) -
        bottoms.begin());
    std::uint64_t left_of = 0;
    for (; at_most > 0; at_most -= at_most & (~at_most + 1)) left_of += tree[at_most];
    count += added - left_of;
    if (count > limit) return true;
  }
  if (!compare_inside) return false;
  // Pairs with an edge that starts or ends inside the slab, over the stretch the two share.
  auto x_at = [](const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dxdy; };
  for (std::size_t p = 0; p < inside.size(); ++p) {
    const Edge& a = edges[inside[p]];
    const double a_top = std::max(a.y_top, ya), a_bottom = std::min(a.y_bottom, yb);
    auto trade = [&](const Edge& b) {
      const double ta = std::max(a_top, b.y_top), tb = std::min(a_bottom, b.y_bottom);
      if (!(tb > ta)) return false;
      const double d0 = x_at(a, ta) - x_at(b, ta), d1 = x_at(a, tb) - x_at(b, tb);
      return (d0 < -margin && d1 > margin) || (d0 > margin && d1 < -margin);
    };
    for (const auto& e : through) count += trade(edges[e.place]);
    for (std::size_t q = p + 1; q < inside.size(); ++q) count += trade(edges[inside[q]]);
    if (count > limit) return true;
  }
  return false;
}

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

  // A rasteriser with runs draws rows past their budget run by run where it can (runs_row).
  const bool with_runs = !d.runs.empty() && components.size() == 1 && !inverted;
  // Edges right of the rectangle over the rows rendered cannot change a pixel, and those left of
  // it only set the winding at its left side, by steps at their end points: neither is swept.
  // With runs, those left of it are kept too, for the winding of each run there.
  const double y0 = rect.y0, y1 = rect.y1, x_left = rect.x0, x_right = rect.x1;
  const auto end = static_cast<std::size_t>(
      std::partition_point(edges.begin(), edges.end(), [&](const Edge& e) { return e.y_top < y1; }) - edges.begin());
  std::vector<std::uint32_t> live;
  live.reserve(std::min<std::size_t>(end, 4096));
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
        if (with_runs) st.ext_live.push_back(static_cast<std::uint32_t>(i));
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

  // Room for the edges of a row of an ordinary drawing at once, rather than grown step by step
  // in the first rows (a render of a small area is mostly this set-up).
  {
    const std::size_t room = std::min<std::size_t>(live.size(), 256);
    st.active.reserve(room);
    st.row_active.reserve(room);
    st.items.reserve(room);
    st.events.reserve(16);
    st.group_events.reserve(16);
    st.merged_events.reserve(16);
  }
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
    if (with_runs) {
      std::erase_if(st.ext_active, [&](std::uint32_t i) { return edges[i].y_bottom <= e_top; });
      for (; st.next_ext_live < st.ext_live.size() &&
             edges[st.ext_live[st.next_ext_live]].y_top < f_bottom;
           ++st.next_ext_live)
        if (edges[st.ext_live[st.next_ext_live]].y_bottom > e_top)
          st.ext_active.push_back(st.ext_live[st.next_ext_live]);
    }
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
      // The same positions give the x range of each edge over the row, for the group sweep.
      std::size_t reaching = 0;
      st.items.resize(st.active.size());
      st.items_overflow = false;
      st.items_outside = 0;
      for (std::size_t k = 0; k < st.active.size(); ++k) {
        const std::uint32_t i = st.active[k];
        const Edge& e = edges[i];
        const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
        const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
        reaching += std::size_t(!(std::max(xa, xb) <= x_left) && !(std::min(xa, xb) >= x_right));
        st.items[k] = row_item(i, xa, xb, x_left, x_right, st.items_overflow, st.items_outside);
      }
      st.items_ready = true;
      st.work_budget = std::max(kRowWorkBudget, 64 * reaching);
      st.row_crossings_left =
          d.row_crossing_floor > UINT64_MAX - d.row_crossings_per_edge * reaching
              ? UINT64_MAX
              : d.row_crossing_floor + d.row_crossings_per_edge * reaching;
    }
    st.row_active = st.active;
    const std::uint64_t row_budget = st.row_crossings_left;
    bool apart = false;
    try {
      // Most rows have too few edges for more pairs than their budget: tested here, before the call.
      if (more_pairs_than(st.active.size(), st.row_crossings_left) &&
          crossings_past(edges, st, e_top, x_left, x_right, st.row_crossings_left, with_runs))
        throw RowTooIntricate{};
      exact_row(rect, st, e_top);
    } catch (const RowTooIntricate&) {
      // Back to the row's start, then drawn run by run, or else by sub-rows.
      st.items_ready = false;
      st.active = st.row_active;
      std::fill(st.acc.begin(), st.acc.end(), 0.0f);
      std::fill(st.winding.begin(), st.winding.end(), 0);
      drop_left(st);
      st.row_crossings_left = row_budget;
      apart = with_runs && runs_row(rect, st, e_top);
      if (!apart) sample_row(rect, st, e_top);
    }

    // Rounding residue of the running sum (a few ulps next to an edge) is snapped away, so
    // uncovered pixels read exactly 0 and covered ones exactly 1. `acc` is cleared on the way.
    if (apart) {
      rows.values(row, st.values.data());
    } else if constexpr (Rows::kSkipsCells) {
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

}  // namespace corvanthel_vector::raster
