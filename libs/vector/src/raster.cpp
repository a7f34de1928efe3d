#include "corvanthel_vector/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "corvanthel_base/pool_for.hpp"
#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {

namespace {

constexpr std::int64_t kChunkRows = 32;
constexpr std::int64_t kSerialPixels = 65536;

std::size_t checked_area(std::int64_t w, std::int64_t h) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), &n) ||
      n > std::vector<float>().max_size())
    throw std::length_error("coverage buffer too large");
  return static_cast<std::size_t>(n);
}

bool edge_less(const Edge& a, const Edge& b) { return total_less(a.y_top, b.y_top); }

// Merges the sorted neighbours [a, b) and [b, c) in place, the left one first on ties: the part
// of the left run that goes after the right run's first edge is copied aside, then merged back
// with the right run from the front. The output never overtakes the right run's next edge, and
// once the copy is used up the rest of the right run is already in place.
void merge_neighbours(Edge* a, Edge* b, Edge* c, std::vector<Edge>& aside) {
  a = std::upper_bound(a, b, *b, edge_less);
  if (a == b) return;
  aside.assign(a, b);
  const Edge* l = aside.data();
  const Edge* const l_end = l + aside.size();
  Edge* r = b;
  Edge* out = a;
  while (l != l_end) {
    if (r != c && edge_less(*r, *l))
      *out++ = *r++;
    else
      *out++ = *l++;
  }
}

// Sorts edges[from, end) by edge_less keeping the order of equal heights, as std::stable_sort
// would. The edges of a flattened outline come in long runs down and up its sides: each run
// that rises is strictly descending, so reversing it keeps the order of equal heights, and the
// runs are then merged pairwise (each merge takes the left run first on ties) until one is left.
// Every step keeps edges of equal heights in the order they were appended, so the sort that
// works in place can take over from any point when memory runs out.
void sort_by_top(std::vector<Edge>& edges, std::size_t from) {
  if (edges.size() < from + 2) return;
  Edge* first = edges.data() + from;
  const std::size_t n = edges.size() - from;
  try {
    std::vector<std::size_t> cuts;
    cuts.reserve(16);
    cuts.push_back(0);
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      if (j < n && edge_less(first[j], first[j - 1])) {
        while (j < n && edge_less(first[j], first[j - 1])) ++j;
        std::reverse(first + i, first + j);
      } else {
        while (j < n && !edge_less(first[j], first[j - 1])) ++j;
      }
      cuts.push_back(j);
      i = j;
    }
    if (cuts.size() == 2) return;
    std::vector<Edge> aside;
    aside.reserve(n);
    while (cuts.size() > 2) {
      // The merged runs' ends go back into `cuts` over entries already read.
      std::size_t kept = 1, k = 0;
      for (; k + 2 < cuts.size(); k += 2) {
        merge_neighbours(first + cuts[k], first + cuts[k + 1], first + cuts[k + 2], aside);
        cuts[kept++] = cuts[k + 2];
      }
      if (k + 1 < cuts.size()) cuts[kept++] = cuts[k + 1];
      cuts.resize(kept);
    }
  } catch (const std::bad_alloc&) {
    std::stable_sort(edges.begin() + static_cast<std::ptrdiff_t>(from), edges.end(), edge_less);
  }
}

// Edges of one component that lie on top of one another and run the same way become one edge
// whose direction counts them all: the winding is the same at every point, so the coverage is
// too, and a path that retraces one outline many times costs the sweep one edge, not a stack
// of them that every event inside the stack has to walk through. `edges` from `from` on are
// sorted by y_top; the edges kept stay in their order.
// With `runs` (one per edge, kept alongside), whether two of the merged edges had different runs.
bool merge_coincident(std::vector<Edge>& edges, std::size_t from,
                      std::vector<std::uint32_t>* runs = nullptr) {
  bool mixed = false;
  auto key = [&](std::uint32_t i) {
    const Edge& e = edges[i];
    return std::array<std::int64_t, 5>{total_key(e.x_top), total_key(e.y_bottom), total_key(e.dxdy),
                                       std::int64_t(e.component), std::int64_t(e.dir)};
  };
  // Two edges are the same edge when every field of the key has the same bits: compared field by
  // field, the first difference decides without building both keys.
  const auto same_edge = [](const Edge& a, const Edge& b) {
    return total_key(a.x_top) == total_key(b.x_top) &&
           total_key(a.y_bottom) == total_key(b.y_bottom) &&
           total_key(a.dxdy) == total_key(b.dxdy) && a.component == b.component && a.dir == b.dir;
  };
  std::vector<std::uint32_t> run;
  std::vector<std::uint8_t> dropped;
  std::size_t first_dropped = edges.size();  // the edges before it all stay where they are
  for (std::size_t i = from; i < edges.size();) {
    std::size_t j = i + 1;
    while (j < edges.size() && total_key(edges[j].y_top) == total_key(edges[i].y_top)) ++j;
    if (j - i == 2) {
      // Two edges from one height (a corner opening downwards, mostly): merged when they are
      // the same edge, the first in edge order staying, as the sort below would leave them.
      if (same_edge(edges[i], edges[i + 1])) {
        if (dropped.empty()) dropped.assign(edges.size(), 0);
        first_dropped = std::min(first_dropped, i + 1);
        edges[i].dir *= 2;
        dropped[i + 1] = 1;
        if (runs && (*runs)[i + 1] != (*runs)[i]) mixed = true;
      }
    } else if (j - i > 2) {
      run.clear();
      for (std::size_t k = i; k < j; ++k) run.push_back(static_cast<std::uint32_t>(k));
      std::sort(run.begin(), run.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto ka = key(a), kb = key(b);
        return ka < kb || (ka == kb && a < b);
      });
      for (std::size_t k = 0; k < run.size();) {
        const auto first = key(run[k]);
        std::size_t m = k + 1;
        while (m < run.size() && key(run[m]) == first) ++m;
        if (m - k > 1) {
          if (dropped.empty()) dropped.assign(edges.size(), 0);
          // run[k] is the first of them in edge order: it stays, counting the others.
          edges[run[k]].dir *= static_cast<std::int32_t>(m - k);
          for (std::size_t q = k + 1; q < m; ++q) {
            dropped[run[q]] = 1;
            first_dropped = std::min<std::size_t>(first_dropped, run[q]);
            if (runs && (*runs)[run[q]] != (*runs)[run[k]]) mixed = true;
          }
        }
        k = m;
      }
    }
    i = j;
  }
  if (dropped.empty()) return mixed;
  std::size_t out = first_dropped;
  for (std::size_t k = first_dropped; k < edges.size(); ++k)
    if (!dropped[k]) {
      if (runs) (*runs)[out] = (*runs)[k];
      edges[out++] = edges[k];
    }
  edges.resize(out);
  if (runs) runs->resize(out);
  return mixed;
}

}  // namespace

Rasterizer::Rasterizer() : data_(std::make_unique<RasterData>()) {}
Rasterizer::Rasterizer(bool inverted) : Rasterizer() { data_->inverted = inverted; }
Rasterizer::Rasterizer(const Rasterizer& other) : data_(std::make_unique<RasterData>(*other.data_)) {}
Rasterizer::Rasterizer(Rasterizer&& other) noexcept : data_(std::move(other.data_)) {
  other.data_ = std::make_unique<RasterData>();
}
Rasterizer& Rasterizer::operator=(const Rasterizer& other) {
  if (this != &other) *data_ = *other.data_;
  return *this;
}
Rasterizer& Rasterizer::operator=(Rasterizer&& other) noexcept {
  std::swap(data_, other.data_);
  return *this;
}
Rasterizer::~Rasterizer() = default;

const std::optional<Bounds>& Rasterizer::bounds() const { return data_->bounds; }
bool Rasterizer::inverted() const { return data_->inverted; }
bool Rasterizer::all_union() const { return data_->all_union; }
std::size_t Rasterizer::edge_count() const { return data_->edges.size(); }
void Rasterizer::reserve_edges(std::size_t count) { data_->edges.reserve(data_->edges.size() + count); }

namespace {

// Appends the edges of one closed polyline of component c.
void append_line(RasterData& d, const std::vector<Point>& line, std::uint32_t c) {
  auto& bounds = d.bounds;
  {
    const std::size_t n = line.size();
    if (n < 2) return;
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
      d.edges.push_back({top.x, top.y, bottom.y, dxdy, down ? 1 : -1, c});
    }
  }
}

}  // namespace

void Rasterizer::append_component(const std::vector<std::vector<Point>>& polylines, PathOp op,
                                  FillRule fill_rule) {
  RasterData& d = *data_;
  const auto c = static_cast<std::uint32_t>(d.components.size());
  d.components.push_back({fill_rule, op});
  if (op != PathOp::Combine && c > 0) d.all_union = false;
  // Edges added without runs make the runs of the others meaningless.
  d.runs.clear();
  for (const auto& line : polylines) append_line(d, line, c);
}

void Rasterizer::add_runs(const std::vector<std::vector<Point>>& polylines,
                          const std::vector<std::uint32_t>& runs) {
  RasterData& d = *data_;
  if (!d.edges.empty() || !d.components.empty() || d.inverted || runs.size() != polylines.size()) {
    add_component(polylines, PathOp::Combine, FillRule::NonZero);
    return;
  }
  d.components.push_back({FillRule::NonZero, PathOp::Combine});
  // Each edge carries its run as its component through add_component's stable sort (the order
  // does not look at components), then the runs move to their own list, beside the edges.
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    const std::size_t from = d.edges.size();
    append_line(d, polylines[i], 0);
    for (std::size_t k = from; k < d.edges.size(); ++k) d.edges[k].component = runs[i];
  }
  std::stable_sort(d.edges.begin(), d.edges.end(), edge_less);
  std::vector<std::uint32_t> sorted_runs;
  sorted_runs.reserve(d.edges.size());
  for (Edge& e : d.edges) {
    sorted_runs.push_back(e.component);
    e.component = 0;
  }
  const bool mixed = merge_coincident(d.edges, 0, &sorted_runs);
  const bool several = std::any_of(sorted_runs.begin(), sorted_runs.end(),
                                   [&](std::uint32_t r) { return r != sorted_runs.front(); });
  if (!mixed && several) d.runs = std::move(sorted_runs);
}

void Rasterizer::sort_edges() {
  sort_by_top(data_->edges, 0);
  (void)merge_coincident(data_->edges, 0);
}

void Rasterizer::add_component(const std::vector<std::vector<Point>>& polylines, PathOp op,
                               FillRule fill_rule) {
  auto& edges = data_->edges;
  const std::size_t old = edges.size();
  append_component(polylines, op, fill_rule);
  sort_by_top(edges, old);
  (void)merge_coincident(edges, old);
  std::inplace_merge(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(old), edges.end(), edge_less);
}

std::vector<float> Rasterizer::render(const Rect& rect) const {
  std::vector<float> out(checked_area(rect.width(), rect.height()), 0.0f);
  render(rect, out);
  return out;
}

void Rasterizer::render(const Rect& rect, std::span<float> out) const {
  const std::int64_t w = rect.width(), h = rect.height();
  const std::size_t n = checked_area(w, h);
  if (n == 0) return;
  if (out.size() < n) throw std::invalid_argument("rasteriser output smaller than the rectangle");
  if (h <= kChunkRows || w * h <= kSerialPixels) {
    render_into(rect, out.data());
    return;
  }
  const std::int64_t chunks = (h + kChunkRows - 1) / kChunkRows;
  corvanthel_base::pool_for_runs(
      0, static_cast<std::size_t>(chunks), 1, [&](std::size_t first, std::size_t last) {
        for (auto i = static_cast<std::int64_t>(first); i != static_cast<std::int64_t>(last); ++i) {
          const std::int64_t top = rect.y0 + i * kChunkRows;
          const std::int64_t bottom = std::min<std::int64_t>(top + kChunkRows, rect.y1);
          const Rect chunk{rect.x0, static_cast<std::int32_t>(top), rect.x1,
                           static_cast<std::int32_t>(bottom)};
          render_into(chunk, out.data() + static_cast<std::size_t>(i * kChunkRows * w));
        }
      });
}

std::vector<float> Rasterizer::render_serial(const Rect& rect) const {
  std::vector<float> out(checked_area(rect.width(), rect.height()), 0.0f);
  if (!out.empty()) render_into(rect, out.data());
  return out;
}

void Rasterizer::scale_coverage(float factor) { data_->scale *= std::clamp(factor, 0.0f, 1.0f); }
float Rasterizer::coverage_scale() const { return data_->scale; }
void Rasterizer::limit_work(std::uint64_t floor, std::uint64_t per_pixel) {
  data_->work_floor = std::max<std::uint64_t>(floor, 1);
  data_->work_per_pixel = per_pixel;
}

void Rasterizer::render_into(const Rect& rect, float* out) const {
  Sweep{*data_}.render_into(rect, out);
  if (data_->scale != 1.0f) {
    const std::size_t n = checked_area(rect.width(), rect.height());
    for (std::size_t i = 0; i < n; ++i) out[i] *= data_->scale;
  }
}

}  // namespace corvanthel_vector::raster
