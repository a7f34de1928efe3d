// Snapping targets built from a document and the snaps of points and rectangles.
#include "corvanthel_engine/snap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using snap::Candidate;
using snap::SnapKind;

constexpr double kTie = 1e-9;

bool is_adjustment(const Layer& layer) {
  return std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind);
}

// The order of one list's candidates by position: their indices and their positions in that
// order, side by side.
struct Ordered {
  const std::vector<std::uint32_t>& order;
  const snap::SortedLines& sorted;
};

// Whether `by` orders the whole of `list` (a list changed after `prepare` is searched whole).
bool orders(const std::vector<Candidate>& list, const Ordered& by) {
  return by.order.size() == list.size() && by.sorted.pos.size() == list.size();
}

// A list of candidate indices, held in place while short: a snap that finds lines near the
// pointer on every drag event would otherwise allocate on each of them.
class Indices {
 public:
  Indices() = default;
  // Only the indices held are copied: the rest of the place is never written.
  Indices(Indices&& other) noexcept : heap_(std::move(other.heap_)), n_(other.n_) {
    if (heap_.empty()) std::copy_n(other.in_place_.begin(), n_, in_place_.begin());
  }
  Indices(const Indices&) = delete;
  Indices& operator=(const Indices&) = delete;
  Indices& operator=(Indices&&) = delete;
  ~Indices() = default;

  void push_back(std::uint32_t i) {
    if (heap_.empty() && n_ < kInPlace) {
      in_place_[n_++] = i;
      return;
    }
    if (heap_.empty()) heap_.assign(in_place_.begin(), in_place_.begin() + std::ptrdiff_t(n_));
    heap_.push_back(i);
    ++n_;
  }
  std::uint32_t* begin() { return heap_.empty() ? in_place_.data() : heap_.data(); }
  std::uint32_t* end() { return begin() + n_; }

 private:
  static constexpr std::size_t kInPlace = 32;
  std::array<std::uint32_t, kInPlace> in_place_;
  std::vector<std::uint32_t> heap_;
  std::size_t n_ = 0;
};

// The indices of the candidates of `list` whose position may lie in [lo, hi], in list order:
// through the order when it indexes the whole list, else every index.
Indices within(const std::vector<Candidate>& list, const Ordered& by, double lo, double hi) {
  Indices out;
  if (!orders(list, by)) {
    for (std::uint32_t i = 0; i < list.size(); ++i) out.push_back(i);
    return out;
  }
  // A little slack on both sides: the callers' own distance tests decide.
  const double slack = 1e-6 * std::max({1.0, std::abs(lo), std::abs(hi)});
  const std::vector<double>& sorted = by.sorted.pos;
  for (std::size_t k = by.sorted.lower_bound(lo - slack);
       k < sorted.size() && !(sorted[k] > hi + slack); ++k)
    out.push_back(by.order[k]);
  std::sort(out.begin(), out.end());
  return out;
}

// The indices, in list order, of the candidates that can be the nearest to `v` within `tol`:
// through `order`, only those within a tie of the smallest distance (walking outwards from `v`),
// so that the work does not grow with the number of lines; without an order, every index.
Indices nearest_few(const std::vector<Candidate>& list, const Ordered& by, double v, double tol) {
  if (!orders(list, by) || !std::isfinite(v)) return within(list, by, v - tol, v + tol);
  Indices out;
  const std::vector<double>& sorted = by.sorted.pos;
  const std::size_t split = by.sorted.lower_bound(v);
  std::size_t right = split;
  std::size_t left = split;
  std::optional<double> nearest;
  // The reach grows to the smallest distance found, plus the tie margin and a little slack.
  const auto reach = [&] { return nearest ? std::min(tol, *nearest + 2 * kTie) : tol; };
  while (true) {
    const double dr = right != sorted.size() ? sorted[right] - v : INFINITY;
    const double dl = left != 0 ? v - sorted[left - 1] : INFINITY;
    const double d = std::min(dl, dr);
    if (!(d <= reach())) break;
    if (!nearest) nearest = d;
    if (dr <= dl)
      out.push_back(by.order[right++]);
    else
      out.push_back(by.order[--left]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The nearest of `list` to `v` within `tol`, then the grid line.
std::optional<Candidate> pick(const std::vector<Candidate>& list, const Ordered& by,
                              std::optional<double> grid, double along_from, double along_to,
                              double v, double tol) {
  std::optional<Candidate> best;
  double best_d = 0.0;
  for (const std::uint32_t i : nearest_few(list, by, v, tol)) {
    const Candidate& c = list[i];
    const double d = std::abs(c.pos - v);
    if (d > tol) continue;
    if (!best || d < best_d - kTie ||
        (std::abs(d - best_d) <= kTie && best->kind != SnapKind::Guide && c.kind == SnapKind::Guide)) {
      best = c;
      best_d = d;
    }
  }
  if (grid && *grid > 0.0) {
    const double g = *grid * std::round(v / *grid);
    const double d = std::abs(g - v);
    if (d <= tol && (!best || d < best_d - kTie)) best = Candidate{g, along_from, along_to, SnapKind::Grid};
  }
  return best;
}

}  // namespace

namespace snap {

std::string_view name(SnapKind v) {
  static constexpr std::string_view kNames[] = {"Guide",     "Grid",        "CanvasEdge",   "CanvasCenter",
                                                "LayerEdge", "LayerCenter", "SelectionEdge"};
  return kNames[static_cast<std::size_t>(v)];
}

SnapTargets SnapTargets::from_document(const Document& doc, const SnapOptions& options,
                                       const std::vector<LayerId>& excluded) {
  SnapTargets t;
  const double w = doc.size.width, h = doc.size.height;
  t.canvas = {0.0, 0.0, w, h};
  if (options.canvas) t.add_rect(t.canvas, SnapKind::CanvasEdge, SnapKind::CanvasCenter);
  if (options.guides) {
    for (float x : doc.guides.vertical) t.xs.push_back({x, 0.0, h, SnapKind::Guide});
    for (float y : doc.guides.horizontal) t.ys.push_back({y, 0.0, w, SnapKind::Guide});
  }
  if (options.grid && options.grid_spacing > 0.0) t.grid = options.grid_spacing;
  if (options.layers) {
    // A layer shows only while every group around it does: in walk order a hidden layer's
    // subtree is the run of deeper entries that follows it.
    std::optional<std::size_t> hidden_depth;
    for (const auto& e : doc.walk()) {
      if (hidden_depth && e.depth > *hidden_depth) continue;
      hidden_depth.reset();
      const Layer& l = *e.layer;
      if (!l.visible) {
        hidden_depth = e.depth;
        continue;
      }
      if (l.is_group() || (is_adjustment(l) && !l.mask)) continue;
      if (std::find(excluded.begin(), excluded.end(), l.id) != excluded.end()) continue;
      const Rect r = transform_cmds::transform_bounds(doc, l.id);
      if (!r.is_empty()) t.add_rect({double(r.x0), double(r.y0), double(r.x1), double(r.y1)}, SnapKind::LayerEdge,
                                    SnapKind::LayerCenter);
    }
  }
  if (options.selection && doc.selection) {
    const Rect r = doc.selection->content_bounds();
    if (!r.is_empty()) {
      t.xs.push_back({double(r.x0), double(r.y0), double(r.y1), SnapKind::SelectionEdge});
      t.xs.push_back({double(r.x1), double(r.y0), double(r.y1), SnapKind::SelectionEdge});
      t.ys.push_back({double(r.y0), double(r.x0), double(r.x1), SnapKind::SelectionEdge});
      t.ys.push_back({double(r.y1), double(r.x0), double(r.x1), SnapKind::SelectionEdge});
    }
  }
  t.prepare();
  return t;
}

void SnapTargets::prepare() {
  for (auto [list, order, sorted] :
       {std::tuple{&xs, &x_order, &x_sorted}, std::tuple{&ys, &y_order, &y_sorted}}) {
    order->clear();
    *sorted = {};
    // A position that is not a number has no place in the order: such a list is searched whole.
    if (std::any_of(list->begin(), list->end(), [](const Candidate& c) { return std::isnan(c.pos); })) continue;
    order->resize(list->size());
    for (std::uint32_t i = 0; i < order->size(); ++i) (*order)[i] = i;
    std::stable_sort(order->begin(), order->end(),
                     [&](std::uint32_t a, std::uint32_t b) { return (*list)[a].pos < (*list)[b].pos; });
    sorted->pos.reserve(order->size());
    for (const std::uint32_t i : *order) sorted->pos.push_back((*list)[i].pos);
    sorted->index();
  }
}

void SortedLines::index() {
  first.clear();
  lo = pos.empty() ? 0.0 : pos.front();
  const double span = pos.empty() ? 0.0 : pos.back() - lo;
  // One bucket per line on average; a span that is not finite and positive makes one bucket.
  per_unit = span > 0.0 && std::isfinite(span) ? double(pos.size()) / span : 0.0;
  if (!std::isfinite(per_unit)) per_unit = 0.0;
  const std::size_t buckets = std::max<std::size_t>(pos.size(), 1);
  first.assign(buckets + 1, std::uint32_t(pos.size()));
  // The bucket of a position only grows with it, so the first index of each bucket is where the
  // bucket numbers of the ascending positions first reach it.
  std::size_t b = 0;
  for (std::size_t k = 0; k < pos.size(); ++k) {
    const std::size_t at =
        per_unit > 0.0 ? std::min(std::size_t((pos[k] - lo) * per_unit), buckets - 1) : 0;
    while (b <= at) first[b++] = std::uint32_t(k);
  }
}

std::size_t SortedLines::lower_bound(double v) const {
  if (first.empty() || per_unit == 0.0)
    return std::size_t(std::lower_bound(pos.begin(), pos.end(), v) - pos.begin());
  // Every position lies at or after `lo`; a NaN finds the first, as a search would.
  if (!(v > lo)) return 0;
  if (v > pos.back()) return pos.size();
  // The answer lies in the bucket of `v`: positions of earlier buckets are below it, those of
  // later ones above it.
  const std::size_t b = std::min(std::size_t((v - lo) * per_unit), first.size() - 2);
  const auto from = pos.begin() + first[b], to = pos.begin() + first[b + 1];
  return std::size_t(std::lower_bound(from, to, v) - pos.begin());
}

void SnapTargets::add_rect(const std::array<double, 4>& r, SnapKind edge, SnapKind centre) {
  const auto [x0, y0, x1, y1] = r;
  xs.push_back({x0, y0, y1, edge});
  xs.push_back({x1, y0, y1, edge});
  xs.push_back({(x0 + x1) * 0.5, y0, y1, centre});
  ys.push_back({y0, x0, x1, edge});
  ys.push_back({y1, x0, x1, edge});
  ys.push_back({(y0 + y1) * 0.5, x0, x1, centre});
}

std::optional<Candidate> SnapTargets::nearest(bool vertical, double value, double tolerance) const {
  // A vertical line's extent runs along y, a horizontal line's along x.
  return vertical ? pick(xs, {x_order, x_sorted}, grid, canvas[1], canvas[3], value, tolerance)
                  : pick(ys, {y_order, y_sorted}, grid, canvas[0], canvas[2], value, tolerance);
}

SnapPoint SnapTargets::snap_point(std::array<double, 2> p, double tolerance) const {
  SnapPoint out;
  if (auto hit = nearest(true, p[0], tolerance)) {
    p[0] = hit->pos;
    out.lines.push_back({hit->pos, std::min(hit->from, p[1]), std::max(hit->to, p[1]), hit->kind, true});
    ++out.snapped;
  }
  if (auto hit = nearest(false, p[1], tolerance)) {
    p[1] = hit->pos;
    out.lines.push_back({hit->pos, std::min(hit->from, p[0]), std::max(hit->to, p[0]), hit->kind, false});
    ++out.snapped;
  }
  out.point = p;
  return out;
}

SnapRect SnapTargets::snap_rect(const std::array<double, 4>& r, double tolerance) const {
  SnapRect out;
  for (const bool vertical : {true, false}) {
    const double start = vertical ? r[0] : r[1], end = vertical ? r[2] : r[3];
    const double other0 = vertical ? r[1] : r[0], other1 = vertical ? r[3] : r[2];
    const double refs[3] = {start, (start + end) * 0.5, end};
    std::optional<double> offset;
    for (double ref : refs)
      if (auto hit = nearest(vertical, ref, tolerance)) {
        const double corr = hit->pos - ref;
        if (!offset || std::abs(corr) < std::abs(*offset)) offset = corr;
      }
    const double shift = offset.value_or(0.0);
    (vertical ? out.dx : out.dy) = shift;
    const auto& list = vertical ? xs : ys;
    const Ordered by{vertical ? x_order : y_order, vertical ? x_sorted : y_sorted};
    for (double ref : refs) {
      const double at = ref + shift;
      std::optional<Candidate> match;
      for (const std::uint32_t i : within(list, by, at - 1e-6, at + 1e-6))
        if (const Candidate& c = list[i];
            std::abs(c.pos - at) <= 1e-6 && (!match || (match->kind != SnapKind::Guide && c.kind == SnapKind::Guide)))
          match = c;
      if (!match && grid && *grid > 0.0) {
        const double g = *grid * std::round(at / *grid);
        if (std::abs(g - at) <= 1e-6)
          match = Candidate{g, vertical ? canvas[1] : canvas[0], vertical ? canvas[3] : canvas[2], SnapKind::Grid};
      }
      if (match)
        out.lines.push_back({match->pos, std::min(match->from, other0),
                             std::max(match->to, other1), match->kind, vertical});
    }
  }
  return out;
}

std::optional<std::array<double, 4>> layer_rect(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  if (!l || l->is_group() || (is_adjustment(*l) && !l->mask)) return std::nullopt;
  const Rect r = transform_cmds::transform_bounds(doc, id);
  if (r.is_empty()) return std::nullopt;
  return std::array<double, 4>{double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

}  // namespace snap

}  // namespace corvanthel_engine
