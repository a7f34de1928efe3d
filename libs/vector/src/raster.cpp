#include "corvanthel_vector/raster.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace corvanthel_vector::raster {

namespace {

constexpr std::int64_t kChunkRows = 32;
constexpr std::int64_t kSerialPixels = 65536;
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

std::size_t checked_area(std::int64_t w, std::int64_t h) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), &n) ||
      n > std::vector<float>().max_size())
    throw std::length_error("coverage buffer too large");
  return static_cast<std::size_t>(n);
}

}  // namespace

void Rasterizer::append_component(const std::vector<std::vector<Point>>& polylines, PathOp op,
                                  FillRule fill_rule) {
  const auto c = static_cast<std::uint32_t>(components.size());
  components.push_back({fill_rule, op});
  if (op != PathOp::Combine && c > 0) all_union = false;
  for (const auto& line : polylines) {
    const std::size_t n = line.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point p = line[i];
      const Point q = line[i + 1 == n ? 0 : i + 1];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      if (!bounds) {
        bounds = Bounds{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
      } else {
        bounds->min_x = std::min({bounds->min_x, p.x, q.x});
        bounds->min_y = std::min({bounds->min_y, p.y, q.y});
        bounds->max_x = std::max({bounds->max_x, p.x, q.x});
        bounds->max_y = std::max({bounds->max_y, p.y, q.y});
      }
      if (p.y == q.y) continue;
      const bool down = p.y < q.y;
      const Point top = down ? p : q, bottom = down ? q : p;
      const double dxdy = (bottom.x - top.x) / (bottom.y - top.y);
      // Coordinates near the limits of double can overflow the slope; such an
      // edge cannot be placed and is dropped like a non-finite one.
      if (!std::isfinite(dxdy)) continue;
      edges.push_back({top.x, top.y, bottom.y, dxdy, down ? 1 : -1, c});
    }
  }
}

void Rasterizer::sort_edges() {
  std::stable_sort(edges.begin(), edges.end(),
                   [](const Edge& a, const Edge& b) { return total_less(a.y_top, b.y_top); });
}

void Rasterizer::add_component(const std::vector<std::vector<Point>>& polylines, PathOp op,
                               FillRule fill_rule) {
  const std::size_t old = edges.size();
  append_component(polylines, op, fill_rule);
  auto less = [](const Edge& a, const Edge& b) { return total_less(a.y_top, b.y_top); };
  const auto mid = edges.begin() + static_cast<std::ptrdiff_t>(old);
  std::stable_sort(mid, edges.end(), less);
  std::inplace_merge(edges.begin(), mid, edges.end(), less);
}

std::vector<float> Rasterizer::render(const Rect& rect) const {
  const std::int64_t w = rect.width(), h = rect.height();
  std::vector<float> out(checked_area(w, h), 0.0f);
  if (out.empty()) return out;
  if (h <= kChunkRows || w * h <= kSerialPixels) {
    render_into(rect, out.data());
    return out;
  }
  const std::int64_t chunks = (h + kChunkRows - 1) / kChunkRows;
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, chunks, 1), [&](const tbb::blocked_range<
                                                                        std::int64_t>& r) {
    for (std::int64_t i = r.begin(); i != r.end(); ++i) {
      const std::int64_t top = rect.y0 + i * kChunkRows;
      const std::int64_t bottom = std::min<std::int64_t>(top + kChunkRows, rect.y1);
      const Rect chunk{rect.x0, static_cast<std::int32_t>(top), rect.x1, static_cast<std::int32_t>(bottom)};
      render_into(chunk, out.data() + static_cast<std::size_t>(i * kChunkRows * w));
    }
  });
  return out;
}

std::vector<float> Rasterizer::render_serial(const Rect& rect) const {
  std::vector<float> out(checked_area(rect.width(), rect.height()), 0.0f);
  if (!out.empty()) render_into(rect, out.data());
  return out;
}

void Rasterizer::render_into(const Rect& rect, float* out) const {
  const std::int64_t width = rect.width(), height = rect.height();
  if (width == 0 || height == 0) return;
  const auto w = static_cast<std::size_t>(width);
  RowState st;
  st.winding.assign(std::max<std::size_t>(components.size(), 1), 0);
  st.acc.assign(w + 1, 0.0f);
  st.left.assign(st.winding.size(), 0);
  st.left_mark.assign(st.winding.size(), 0);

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
    const std::size_t kept = st.active.size();
    while (m < edges.size() && edges[m].y_top < f_bottom) {
      if (edges[m].y_bottom > e_top) st.active.push_back(static_cast<std::uint32_t>(m));
      ++m;
    }
    st.fresh = st.active.size() - kept;
    if (st.active.empty()) {
      std::fill(dst, dst + w, empty_value);
      continue;
    }
    // `acc` is all zeros here: the running sum below clears each cell it reads.
    st.work = 0;
    st.work_budget = std::max(kRowWorkBudget, 64 * st.active.size());

    // Rows whose edges fall into groups apart in x are swept group by group; others whole.
    if (!render_groups(rect.x0, st, e_top)) {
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
    }

    // Rounding residue of the running sum (a few ulps next to an edge) is snapped away, so
    // uncovered pixels read exactly 0 and covered ones exactly 1.
    auto snap = [](float v) { return v > kResidue ? (v < 1.0f - kResidue ? v : 1.0f) : 0.0f; };
    float sum = 0.0f;
    float* acc = st.acc.data();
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
}

void Rasterizer::band(std::int32_t x0, RowState& st, std::uint32_t depth, double ya, double yb) const {
  double t = yb - ya;
  if (t <= 1e-12) return;
  constexpr std::uint32_t kLimit = 24;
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

bool Rasterizer::find_crossing(RowState& st, double& d0, double& d1) const {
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

void Rasterizer::accumulate(std::int32_t x0, RowState& st, double t) const {
  float* acc = st.acc.data();
  const double big_x = static_cast<double>(x0);
  const double w = static_cast<double>(st.acc.size() - 1);
  const std::size_t ncomp = components.size();
  auto combine = [&] {
    bool combined = inside(components[0].fill_rule, st.winding[0]);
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
    return combined;
  };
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

    const double a = be.x_top - big_x, b = be.x_bottom - big_x;
    double lo = std::min(a, b), hi = std::max(a, b);
    if (!(lo <= hi)) continue;  // NaN positions (overflowed slopes) add nothing
    const double j = hi - lo;
    if (lo < 0) {
      if (j <= 1e-12) {
        // A vertical edge that starts left of the rectangle lies there whole:
        // its full area goes to the first cell once (also when it reaches a
        // hair past the left side).
        acc[0] += static_cast<float>(s * t);
        continue;
      }
      acc[0] += static_cast<float>(s * (t * (std::min(hi, 0.0) - lo) / j));
      lo = 0;
      if (hi <= 0) continue;
    }
    if (lo >= w) continue;
    if (j <= 1e-12) {
      const auto i = static_cast<std::size_t>(std::floor(lo));
      const double f = lo - static_cast<double>(i);
      acc[i] += static_cast<float>(s * t * (1 - f));
      acc[i + 1] += static_cast<float>(s * t * f);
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
      acc[p] += static_cast<float>(h * (1 - r));
      acc[p + 1] += static_cast<float>(h * r);
      if (q <= x) break;
      x = q;
    }
  }
  // Every component's count returns to zero over a full band; reset only the
  // touched ones.
  for (const BandEdge& be : st.band_edges) st.winding[edges[be.edge].component] = 0;
  if (loaded) clear_left(st);
}

void Rasterizer::load_left(RowState& st) const {
  for (std::uint32_t c : st.left_list) st.winding[c] = st.left[c];
}

void Rasterizer::clear_left(RowState& st) const {
  for (std::uint32_t c : st.left_list) st.winding[c] = 0;
}

bool Rasterizer::render_groups(std::int32_t x0, RowState& st, double e_top) const {
  const double f_bottom = e_top + 1;
  auto& items = st.items;
  if (st.active.size() < 2) return false;
  items.clear();
  for (std::uint32_t i : st.active) {
    const Edge& e = edges[i];
    // The same arithmetic as the band positions, which are monotone in y, so every band
    // position of the edge in this row lies within [lo, hi].
    const double ya = std::max(e.y_top, e_top), yb = std::min(e.y_bottom, f_bottom);
    const double xa = e.x_top + (ya - e.y_top) * e.dxdy, xb = e.x_top + (yb - e.y_top) * e.dxdy;
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    if (!(lo <= hi)) return false;  // overflowed positions: leave the row to the plain sweep
    items.push_back({lo, hi, i});
  }
  // `active` holds the edges of the previous row in their x order there, so nearly sorted, then
  // the edges that start in this row: sort the two parts apart and merge them.
  auto less = [](const RowState::RowItem& a, const RowState::RowItem& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.edge < b.edge);
  };
  {
    const std::size_t n = items.size() - std::min(st.fresh, items.size()), budget = 8 * n + 64;
    std::size_t moves = 0;
    for (std::size_t i = 1; i < n && moves <= budget; ++i) {
      if (!less(items[i], items[i - 1])) continue;
      const RowState::RowItem x = items[i];
      std::size_t j = i;
      while (j > 0 && less(x, items[j - 1])) {
        items[j] = items[j - 1];
        --j;
        ++moves;
      }
      items[j] = x;
    }
    if (moves > budget) std::sort(items.begin(), items.begin() + std::ptrdiff_t(n), less);
    if (n < items.size()) {
      std::sort(items.begin() + std::ptrdiff_t(n), items.end(), less);
      st.merged.resize(items.size());
      std::merge(items.begin(), items.begin() + std::ptrdiff_t(n), items.begin() + std::ptrdiff_t(n), items.end(),
                 st.merged.begin(), less);
      items.swap(st.merged);
    }
  }
  // Groups: maximal runs whose x ranges overlap or touch. Edges of different groups keep their
  // left-to-right order in every band of the row, so no crossing joins two groups.
  const std::size_t n = items.size();
  {
    double reach = items[0].hi;
    std::size_t k = 1;
    while (k < n && !(items[k].lo > reach)) reach = std::max(reach, items[k++].hi);
    if (k == n) return false;
  }

  auto add_left = [&](std::uint32_t c, std::int32_t d) {
    if (!st.left_mark[c]) {
      st.left_mark[c] = 1;
      st.left_list.push_back(c);
    }
    const FillRule rule = components[c].fill_rule;
    const bool before = inside(rule, st.left[c]);
    st.left[c] += d;
    st.left_inside += int(inside(rule, st.left[c])) - int(before);
  };
  auto event_less = [](const RowState::WindingEvent& a, const RowState::WindingEvent& b) {
    const std::int64_t ka = total_key(a.y), kb = total_key(b.y);
    return ka < kb || (ka == kb && a.component < b.component);
  };
  st.events.clear();
  bool first = true;
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    double reach = items[start].hi;
    while (end < n && !(items[end].lo > reach)) reach = std::max(reach, items[end++].hi);

    if (!first && end - start == 1 && st.events.empty()) {
      // The common case: one edge through the whole row, the winding left of it constant. Its
      // only band is the row.
      const std::uint32_t i = items[start].edge;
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
    st.breaks.clear();
    st.breaks.push_back(e_top);
    st.breaks.push_back(f_bottom);
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[items[k].edge];
      st.active.push_back(items[k].edge);
      if (e.y_top > e_top) st.breaks.push_back(e.y_top);
      if (e.y_bottom < f_bottom) st.breaks.push_back(e.y_bottom);
    }
    for (const auto& ev : st.events) st.breaks.push_back(ev.y);
    if (st.breaks.size() > 2) {
      std::sort(st.breaks.begin(), st.breaks.end(), total_less);
      st.breaks.erase(std::unique(st.breaks.begin(), st.breaks.end()), st.breaks.end());
    }
    st.use_left = !first;
    st.add_base = first;
    std::size_t applied = 0;
    for (std::size_t k = 0; k + 1 < st.breaks.size(); ++k) {
      const double a = st.breaks[k];
      while (applied < st.events.size() && st.events[applied].y <= a) {
        add_left(st.events[applied].component, st.events[applied].delta);
        ++applied;
      }
      band(x0, st, 0, a, st.breaks[k + 1]);
    }
    // Back to the winding at the top of the row, then pass this group's edges to the left side.
    for (std::size_t k = 0; k < applied; ++k) add_left(st.events[k].component, -st.events[k].delta);
    st.group_events.clear();
    for (std::size_t k = start; k < end; ++k) {
      const Edge& e = edges[items[k].edge];
      if (e.y_top <= e_top)
        add_left(e.component, e.dir);
      else
        st.group_events.push_back({e.y_top, e.component, e.dir});
      if (e.y_bottom < f_bottom) st.group_events.push_back({e.y_bottom, e.component, -e.dir});
    }
    if (!st.group_events.empty()) {
      // An edge that ends where the next one starts changes nothing: keep only net changes.
      st.events.insert(st.events.end(), st.group_events.begin(), st.group_events.end());
      std::sort(st.events.begin(), st.events.end(), event_less);
      std::size_t out = 0;
      for (std::size_t k = 0; k < st.events.size();) {
        RowState::WindingEvent sum = st.events[k++];
        while (k < st.events.size() && st.events[k].y == sum.y && st.events[k].component == sum.component)
          sum.delta += st.events[k++].delta;
        if (sum.delta != 0) st.events[out++] = sum;
      }
      st.events.resize(out);
    }
    first = false;
    start = end;
  }
  st.active.clear();
  for (const auto& it : items) st.active.push_back(it.edge);
  for (std::uint32_t c : st.left_list) {
    st.left[c] = 0;
    st.left_mark[c] = 0;
  }
  st.left_list.clear();
  st.left_inside = 0;
  st.use_left = false;
  st.add_base = true;
  return true;
}

}  // namespace corvanthel_vector::raster
