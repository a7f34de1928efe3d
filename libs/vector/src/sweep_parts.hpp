// Pieces shared by the files of the row sweep: the inside test, the area of an edge piece, and
// the sorting of band heights and winding steps.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {

// Whether `n` edges have more pairs than `budget`: a row with fewer could not have more crossings,
// and needs no count.
inline bool more_pairs_than(std::size_t n, std::uint64_t budget) {
  return n * (n - std::min<std::size_t>(n, 1)) / 2 > budget;
}

// Whether more than `budget` pairs of the edges in `st.active` through the whole row
// [e_top, e_top + 1] that reach the columns [x_left, x_right) trade places in it; with `sliced`,
// also counting the pairs that cross inside slices of the row (which takes a sort per slice, so
// only for rasterisers whose rows past their budget are common: finely dashed strokes).
bool crossings_past(const std::vector<Edge>& edges, RowState& st, double e_top, double x_left,
                    double x_right, std::uint64_t budget, bool sliced);

// Whether a sweep of `edges[0, n)` over the slab [ya, yb] that keeps them in their x order
// within a tolerance of 1e-9 (the row sweep) must swap more than `limit` pairs of neighbours.
// Counts the pairs whose order at the top of the stretch of the slab they share and at its
// bottom differ by more than a margin (a millionth of a pixel, widened for many edges and for
// large positions, so that neither the tolerance nor rounding can hide a trade of places), each
// of which the sweep swaps once at least. Edges with positions past a billion pixels or not
// finite are left out, and so are the pairs with an edge that starts or ends inside the slab
// once comparing them all would take more than eight comparisons per swap of `limit`: false
// means only that the pairs counted stay within `limit`.
bool swaps_past(const Edge* edges, std::size_t n, double ya, double yb, std::uint64_t limit,
                RowState& st);

// The x range over the row of active edge i, whose positions at the top and bottom of its part
// of the row are xa and xb (the same arithmetic as the band positions, which are monotone in y,
// so every band position of the edge in the row lies within the range). An edge whose positions
// overflowed may be anywhere in the row (`overflow`); `outside` counts the edges wholly left or
// right of the columns [left_side, right_side).
[[gnu::always_inline]] inline RowState::RowItem row_item(std::uint32_t i, double xa, double xb,
                                                         double left_side, double right_side,
                                                         bool& overflow, std::size_t& outside) {
  double lo = std::min(xa, xb), hi = std::max(xa, xb);
  if (!(lo <= hi)) {
    overflow = true;
    lo = -INFINITY;
    hi = INFINITY;
  } else if (hi <= left_side || lo >= right_side) {
    ++outside;
  }
  return {lo, hi, i};
}

// Coverage closer than this to 0 or 1 is taken as exactly 0 or 1: half a 16-bit step.
inline constexpr float kResidue = 0x1.0p-17f;

// Coverage closer than kResidue to 0 or 1 is exactly 0 or 1 (NaN is 0). Without a branch: the
// running sums of a row cross kResidue at every edge, where a branch would be mispredicted.
inline float snap(float v) {
  const float high = v < 1.0f - kResidue ? v : 1.0f;
  const std::uint32_t keep = std::uint32_t{0} - std::uint32_t{v > kResidue};
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(high) & keep);
}

// Whether winding w is inside under the fill rule.
inline bool inside(FillRule rule, std::int32_t w) {
  return rule == FillRule::NonZero ? w != 0 : (w & 1) != 0;
}

// Adds the signed area s of one edge piece over a band of height t, its x going from a (top) to b
// (bottom), both relative to the rectangle's left side, into the w + 1 cells of `acc`.
[[gnu::always_inline]] inline void add_area(float* acc, double w, double s, double t, double a,
                                            double b) {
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
  // lo lies in [0, w) here (a -0 too), where truncation is the floor: the cell index is the
  // integer part, without the sign and range handling of std::floor.
  const auto first = static_cast<std::size_t>(lo);
  if (j <= 1e-12) {
    const double f = lo - static_cast<double>(first);
    acc[first] += static_cast<float>(s * t * (1 - f));
    acc[first + 1] += static_cast<float>(s * t * f);
    return;
  }
  // The piece crosses cells first, first + 1, ... up to hi2: past the first, each step starts
  // at the cell's integer left side, so every step's position is known without the one before
  // (no chain of floor and min from cell to cell).
  const double hi2 = std::min(hi, w);
  const double st = s * t;
  for (std::size_t p = first;; ++p) {
    const double pf = static_cast<double>(p);
    const double x = p == first ? lo : pf;
    if (!(x < hi2)) break;
    const double q = std::min(pf + 1, hi2);
    const double h = st * (q - x) / j;
    const double r = (x + q) / 2 - pf;
    acc[p] += static_cast<float>(h * (1 - r));
    acc[p + 1] += static_cast<float>(h * r);
  }
}

inline void Sweep::add_left(RowState& st, std::uint32_t c, std::int32_t delta) const {
  if (!st.left_mark[c]) {
    st.left_mark[c] = 1;
    st.left_list.push_back(c);
  }
  const FillRule rule = d.components[c].fill_rule;
  const bool before = inside(rule, st.left[c]);
  st.left[c] += delta;
  st.left_inside += int(inside(rule, st.left[c])) - int(before);
}

// Sorts the heights cutting a row [e_top, e_top + 1] into bands and drops repeats. Every height
// past the first two lies strictly inside the row, whose ends are integers: none is a zero or a
// NaN, so the plain order of doubles is their total order and comparisons stay inline.
inline void sort_breaks(std::vector<double>& breaks) {
  if (breaks.size() <= 2) return;
  // Equal heights here are equal bits, so every sort gives the same values; a row's few heights
  // go into place one by one, each carried down the whole sorted part by minima and maxima:
  // more steps than stopping at its place, but none of the branches that guess the place (the
  // heights of a group's edges come in no order).
  if (breaks.size() <= 16) {
    double* const b = breaks.data();
    for (std::size_t i = 1; i < breaks.size(); ++i) {
      double x = b[i];
      for (std::size_t j = i; j > 0; --j) {
        const double before = b[j - 1];
        b[j] = std::max(before, x);
        x = std::min(before, x);
      }
      b[0] = x;
    }
  } else {
    std::sort(breaks.begin(), breaks.end(), std::less<double>());
  }
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
}

// Sorts winding steps by height and component and keeps only their net changes: an edge that
// ends where the next one starts changes nothing.
// A function object rather than a function, so that the sorts and merges taking it inline it
// instead of calling through a pointer.
inline constexpr auto event_less = [](const RowState::WindingEvent& a,
                                      const RowState::WindingEvent& b) {
  const std::int64_t ka = total_key(a.y), kb = total_key(b.y);
  return ka < kb || (ka == kb && a.component < b.component);
};

// Keeps only the net changes of winding steps sorted by event_less.
inline void net_sorted_events(std::vector<RowState::WindingEvent>& events) {
  std::size_t out = 0;
  for (std::size_t k = 0; k < events.size();) {
    RowState::WindingEvent sum = events[k++];
    while (k < events.size() && events[k].y == sum.y && events[k].component == sum.component)
      sum.delta += events[k++].delta;
    if (sum.delta != 0) events[out++] = sum;
  }
  events.resize(out);
}

inline void net_events(std::vector<RowState::WindingEvent>& events) {
  std::sort(events.begin(), events.end(), event_less);
  net_sorted_events(events);
}

// Adds the steps of `more` to `events` (sorted, net changes only), keeping them so: `more` is
// sorted first when it is not, then merged in one pass.
inline void merge_events(std::vector<RowState::WindingEvent>& events,
                         std::vector<RowState::WindingEvent>& more,
                         std::vector<RowState::WindingEvent>& scratch) {
  if (more.empty()) return;
  if (!std::is_sorted(more.begin(), more.end(), event_less))
    std::sort(more.begin(), more.end(), event_less);
  if (events.empty()) {
    // Merging into nothing: the steps themselves, netted.
    events.swap(more);
    more.clear();
    net_sorted_events(events);
    return;
  }
  scratch.resize(events.size() + more.size());
  std::merge(events.begin(), events.end(), more.begin(), more.end(), scratch.begin(), event_less);
  events.swap(scratch);
  net_sorted_events(events);
}

}  // namespace corvanthel_vector::raster
