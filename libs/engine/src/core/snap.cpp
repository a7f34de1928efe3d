// Snapping targets built from a document and the snaps of points and rectangles.
#include "corvanthel_engine/snap.hpp"

#include <algorithm>
#include <cmath>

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

// The indices of the candidates of `list` whose position may lie in [lo, hi], in list order:
// through `order` when it indexes the whole list, else every index.
std::vector<std::uint32_t> within(const std::vector<Candidate>& list, const std::vector<std::uint32_t>& order,
                                  double lo, double hi) {
  std::vector<std::uint32_t> out;
  if (order.size() != list.size()) {
    out.resize(list.size());
    for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  // A little slack on both sides: the callers' own distance tests decide.
  const double slack = 1e-6 * std::max({1.0, std::abs(lo), std::abs(hi)});
  auto it = std::lower_bound(order.begin(), order.end(), lo - slack,
                             [&](std::uint32_t i, double v) { return list[i].pos < v; });
  for (; it != order.end() && !(list[*it].pos > hi + slack); ++it) out.push_back(*it);
  std::sort(out.begin(), out.end());
  return out;
}

// The indices, in list order, of the candidates that can be the nearest to `v` within `tol`:
// through `order`, only those within a tie of the smallest distance (walking outwards from `v`),
// so that the work does not grow with the number of lines; without an order, every index.
std::vector<std::uint32_t> nearest_few(const std::vector<Candidate>& list,
                                       const std::vector<std::uint32_t>& order, double v, double tol) {
  if (order.size() != list.size() || !std::isfinite(v)) return within(list, order, v - tol, v + tol);
  std::vector<std::uint32_t> out;
  const auto split = std::lower_bound(order.begin(), order.end(), v,
                                      [&](std::uint32_t i, double x) { return list[i].pos < x; });
  auto right = split;
  auto left = split;
  std::optional<double> nearest;
  // The reach grows to the smallest distance found, plus the tie margin and a little slack.
  const auto reach = [&] { return nearest ? std::min(tol, *nearest + 2 * kTie) : tol; };
  while (true) {
    const double dr = right != order.end() ? list[*right].pos - v : INFINITY;
    const double dl = left != order.begin() ? v - list[*std::prev(left)].pos : INFINITY;
    const double d = std::min(dl, dr);
    if (!(d <= reach())) break;
    if (!nearest) nearest = d;
    if (dr <= dl) out.push_back(*right++);
    else out.push_back(*--left);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The nearest of `list` to `v` within `tol`, then the grid line.
std::optional<Candidate> pick(const std::vector<Candidate>& list, const std::vector<std::uint32_t>& order,
                              std::optional<double> grid, double along_from, double along_to, double v,
                              double tol) {
  std::optional<Candidate> best;
  double best_d = 0.0;
  for (const std::uint32_t i : nearest_few(list, order, v, tol)) {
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
    for (const auto& e : doc.walk()) {
      const Layer& l = *e.layer;
      if (!l.visible || l.is_group() || (is_adjustment(l) && !l.mask)) continue;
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
  for (auto [list, order] : {std::pair{&xs, &x_order}, std::pair{&ys, &y_order}}) {
    order->clear();
    // A position that is not a number has no place in the order: such a list is searched whole.
    if (std::any_of(list->begin(), list->end(), [](const Candidate& c) { return std::isnan(c.pos); })) continue;
    order->resize(list->size());
    for (std::uint32_t i = 0; i < order->size(); ++i) (*order)[i] = i;
    std::stable_sort(order->begin(), order->end(),
                     [&](std::uint32_t a, std::uint32_t b) { return (*list)[a].pos < (*list)[b].pos; });
  }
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
  return vertical ? pick(xs, x_order, grid, canvas[1], canvas[3], value, tolerance)
                  : pick(ys, y_order, grid, canvas[0], canvas[2], value, tolerance);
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
    const auto& order = vertical ? x_order : y_order;
    for (double ref : refs) {
      const double at = ref + shift;
      std::optional<Candidate> match;
      for (const std::uint32_t i : within(list, order, at - 1e-6, at + 1e-6))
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
