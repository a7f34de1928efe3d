// The rasteriser's row sweep as it was before rows were split into groups of edges apart in x:
// every band spans all active edges of the row. Its cells add in f32 as the rasteriser's do, or
// in f64 for a sweep exact up to double rounding. Tests compare the grouped sweep against it.
#include "raster_reference.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace corvanthel_vector::raster::reference {

namespace {

// Coverage closer than this to 0 or 1 is taken as exactly 0 or 1: half a 16-bit step.
constexpr float kResidue = 0x1.0p-17f;

// A key whose integer order is the IEEE total order of doubles.
std::int64_t total_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::int64_t(0x7fffffffffffffff) : bits;
}
bool total_less(double a, double b) { return total_key(a) < total_key(b); }

// Order of band edges: by x_mid (total order), ties by edge index, which is the
// order of a stable sort over edges taken in `edges` order.
bool band_less(const BandEdge& a, const BandEdge& b) {
  const std::int64_t ka = total_key(a.x_mid), kb = total_key(b.x_mid);
  return ka < kb || (ka == kb && a.edge < b.edge);
}

// Sorts nearly sorted band edges: insertion sort, falling back to a full sort
// when the input turns out to be far from sorted. Returns false when the input
// was already in order.
bool sort_band_edges(std::vector<BandEdge>& v) {
  const std::size_t n = v.size();
  std::size_t moves = 0;
  const std::size_t budget = 8 * n + 64;
  for (std::size_t i = 1; i < n; ++i) {
    if (!band_less(v[i], v[i - 1])) continue;
    BandEdge x = v[i];
    std::size_t j = i;
    while (j > 0 && band_less(x, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
      if (++moves > budget) {
        v[j] = x;
        std::sort(v.begin(), v.end(), band_less);
        return true;
      }
    }
    v[j] = x;
  }
  return moves > 0;
}

bool inside(FillRule rule, std::int32_t w) { return rule == FillRule::NonZero ? w != 0 : (w & 1) != 0; }


}  // namespace

namespace {
// Adds an amount to a cell: in f32 like the rasteriser, or in f64 for the exact sweep.
void add(bool exact, double& cell, double amount) {
  cell = exact ? cell + amount : double(float(cell) + float(amount));
}
}  // namespace

void Reference::render_into(const Rect& rect, float* out) const {
  const std::int64_t width = rect.width(), height = rect.height();
  if (width == 0 || height == 0) return;
  const auto w = static_cast<std::size_t>(width);
  RowState st;
  st.winding.assign(std::max<std::size_t>(components.size(), 1), 0);
  cells.assign(w + 1, 0.0);

  const double y0 = rect.y0;
  std::size_t m = static_cast<std::size_t>(
      std::partition_point(edges.begin(), edges.end(), [&](const Edge& e) { return e.y_top < y0; }) -
      edges.begin());
  for (std::size_t i = 0; i < m; ++i)
    if (edges[i].y_bottom > y0) st.active.push_back(static_cast<std::uint32_t>(i));

  const float empty_value = inverted ? 1.0f : 0.0f;
  for (std::int64_t row = 0; row < height; ++row) {
    const double e_top = static_cast<double>(rect.y0 + row);
    const double f_bottom = e_top + 1;
    float* dst = out + static_cast<std::size_t>(row) * w;

    std::erase_if(st.active, [&](std::uint32_t i) { return edges[i].y_bottom <= e_top; });
    while (m < edges.size() && edges[m].y_top < f_bottom) {
      if (edges[m].y_bottom > e_top) st.active.push_back(static_cast<std::uint32_t>(m));
      ++m;
    }
    if (st.active.empty()) {
      std::fill(dst, dst + w, empty_value);
      continue;
    }
    std::fill(cells.begin(), cells.end(), 0.0);
    st.work = 0;
    st.work_budget = std::max(kRowWorkBudget, 64 * st.active.size());

    st.breaks.clear();
    st.breaks.push_back(e_top);
    st.breaks.push_back(f_bottom);
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      if (e.y_top > e_top && e.y_top < f_bottom) st.breaks.push_back(e.y_top);
      if (e.y_bottom > e_top && e.y_bottom < f_bottom) st.breaks.push_back(e.y_bottom);
    }
    if (st.breaks.size() > 2) {
      std::sort(st.breaks.begin(), st.breaks.end(), total_less);
      st.breaks.erase(std::unique(st.breaks.begin(), st.breaks.end()), st.breaks.end());
    }
    for (std::size_t k = 0; k + 1 < st.breaks.size(); ++k)
      band(rect.x0, st, 0, st.breaks[k], st.breaks[k + 1]);

    double sum = 0.0;
    for (std::size_t i = 0; i < w; ++i) {
      add(exact, sum, cells[i]);
      // Rounding residue of the running sum (a few ulps next to an edge) is snapped away, so
      // uncovered pixels read exactly 0 and covered ones exactly 1.
      const auto v = static_cast<float>(sum);
      dst[i] = v > kResidue ? (v < 1.0f - kResidue ? v : 1.0f) : 0.0f;
    }
  }
}

void Reference::band(std::int32_t x0, RowState& st, std::uint32_t depth, double ya, double yb) const {
  double t = yb - ya;
  if (t <= 1e-12) return;
  constexpr std::uint32_t kLimit = 24;
  for (;;) {
    const double mid = (ya + yb) / 2;
    // Sized once, then filled by index: this loop runs for every band of every row.
    st.band_edges.resize(st.active.size());
    std::size_t count = 0;
    BandEdge* out = st.band_edges.data();
    for (std::uint32_t i : st.active) {
      const Edge& e = edges[i];
      if (e.y_top <= mid && mid <= e.y_bottom) {
        const double xt = e.x_top + (ya - e.y_top) * e.dxdy;
        const double xb = e.x_top + (yb - e.y_top) * e.dxdy;
        out[count++] = {xt, xb, (xt + xb) / 2, i};
      }
    }
    st.band_edges.resize(count);
    if (st.band_edges.empty()) {
      if (inverted) add(exact, cells[0], t);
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

    st.work += st.band_edges.size();
    if (depth >= kLimit || st.band_edges.size() == 1 || st.work > st.work_budget) break;
    double d0 = 0, d1 = 0;
    if (!find_crossing(st, d0, d1)) break;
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

bool Reference::find_crossing(RowState& st, double& d0, double& d1) const {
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

  int count = 0;  // components inside before the block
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
        const std::int32_t w = st.winding[c];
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
      const std::int32_t w = st.winding[e.component];
      count += int(inside_of(e.component, w + e.dir)) - int(inside_of(e.component, w));
      st.winding[e.component] = w + e.dir;
    }
    applied = j + 1;
    i = j + 1;
  }
  for (std::size_t k = 0; k < applied; ++k) st.winding[edges[be[k].edge].component] = 0;
  return found;
}

void Reference::accumulate(std::int32_t x0, RowState& st, double t) const {
  double* acc = cells.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(cells.size() - 1);
  bool state = inverted;
  if (inverted) add(exact, acc[0], t);
  int count = 0;  // inside components, for the union test
  const std::size_t ncomp = components.size();

  for (const BandEdge& be : st.band_edges) {
    const Edge& e = edges[be.edge];
    const std::uint32_t k = e.component;
    const FillRule rule = components[k].fill_rule;
    const bool before = inside(rule, st.winding[k]);
    st.winding[k] += e.dir;
    const bool after = inside(rule, st.winding[k]);
    bool combined;
    if (all_union) {
      count += int(after) - int(before);
      combined = count > 0;
    } else {
      combined = inside(components[0].fill_rule, st.winding[0]);
      for (std::size_t j = 1; j < ncomp; ++j) {
        const bool in = inside(components[j].fill_rule, st.winding[j]);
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
    }
    const bool now = combined != inverted;
    if (now == state) continue;
    const double s = now ? 1.0 : -1.0;
    state = now;

    const double a = be.x_top - big_x, b = be.x_bottom - big_x;
    double lo = std::min(a, b), hi = std::max(a, b);
    if (!(lo <= hi)) continue;  // NaN positions (overflowed slopes) add nothing
    const double j = hi - lo;
    if (lo < 0) {
      if (j <= 1e-12) {
        // A vertical edge that starts left of the rectangle lies there whole:
        // its full area goes to the first cell once (also when it reaches a
        // hair past the left side).
        add(exact, acc[0], s * t);
        continue;
      }
      add(exact, acc[0], s * (t * (std::min(hi, 0.0) - lo) / j));
      lo = 0;
      if (hi <= 0) continue;
    }
    if (lo >= w) continue;
    if (j <= 1e-12) {
      const auto i = static_cast<std::size_t>(std::floor(lo));
      const double f = lo - static_cast<double>(i);
      add(exact, acc[i], s * t * (1 - f));
      add(exact, acc[i + 1], s * t * f);
      continue;
    }
    const double hi2 = std::min(hi, w);
    double x = lo;
    while (x < hi2) {
      const double pf = std::floor(x);
      const double q = std::min(pf + 1, hi2);
      const double h = s * t * (q - x) / j;
      const double r = (x + q) / 2 - pf;
      const auto p = static_cast<std::size_t>(pf);
      add(exact, acc[p], h * (1 - r));
      add(exact, acc[p + 1], h * r);
      if (q <= x) break;
      x = q;
    }
  }
  // Every component's count returns to zero over a full band; reset only the
  // touched ones.
  for (const BandEdge& be : st.band_edges) st.winding[edges[be.edge].component] = 0;
}


std::vector<float> render(const Rasterizer& r, const Rect& rect, bool exact) {
  std::vector<float> out(static_cast<std::size_t>(rect.area()), 0.0f);
  std::vector<double> cells;
  if (!out.empty()) Reference{r.edges, r.components, r.inverted, r.all_union, exact, cells}.render_into(rect, out.data());
  return out;
}

}  // namespace corvanthel_vector::raster::reference
