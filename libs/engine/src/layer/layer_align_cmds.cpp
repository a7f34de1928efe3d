// Aligning the selected layers to an edge or centre line, and distributing them evenly.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_multi_common.hpp"

namespace corvanthel_engine::layer_multi_cmds {

namespace {

std::int32_t saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Rounds to the nearest integer, halves away from zero, saturating at the 64-bit range.
std::int64_t round_away(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

enum class Edge : std::uint8_t { Top, VerticalCenter, Bottom, Left, HorizontalCenter, Right };

std::optional<Edge> parse_edge(std::string_view text) {
  static constexpr std::pair<std::string_view, Edge> kEdges[] = {
      {"topEdges", Edge::Top},   {"verticalCenters", Edge::VerticalCenter},     {"bottomEdges", Edge::Bottom},
      {"leftEdges", Edge::Left}, {"horizontalCenters", Edge::HorizontalCenter}, {"rightEdges", Edge::Right}};
  for (const auto& [key, edge] : kEdges)
    if (key == text) return edge;
  return std::nullopt;
}

bool vertical(Edge e) { return e == Edge::Top || e == Edge::VerticalCenter || e == Edge::Bottom; }

// Twice the edge's coordinate, so that centre lines stay whole numbers.
std::int64_t doubled_key(const Rect& r, Edge e) {
  switch (e) {
    case Edge::Top: return 2 * std::int64_t{r.y0};
    case Edge::VerticalCenter: return std::int64_t{r.y0} + r.y1;
    case Edge::Bottom: return 2 * std::int64_t{r.y1};
    case Edge::Left: return 2 * std::int64_t{r.x0};
    case Edge::HorizontalCenter: return std::int64_t{r.x0} + r.x1;
    case Edge::Right: return 2 * std::int64_t{r.x1};
  }
  return 0;
}

Move along(LayerId id, bool on_y, std::int64_t delta) {
  const std::int32_t d = saturate32(delta);
  return on_y ? Move{id, 0, d} : Move{id, d, 0};
}

// Each move followed by the same move of every layer linked to its layer, then one move per
// layer (the first), none inside a moved group; applies them and counts those that move.
Result<json::Value> apply_moves(Document& doc, const std::vector<Move>& moves) {
  std::unordered_map<std::uint64_t, std::vector<LayerId>> linked;
  for (const auto& e : doc.walk())
    if (e.layer->link_group) linked[*e.layer->link_group].push_back(e.layer->id);
  std::vector<Move> expanded;
  for (const Move& m : moves) {
    expanded.push_back(m);
    const Layer* layer = doc.layer(m.layer);
    if (!layer || !layer->link_group) continue;
    for (LayerId other : linked[*layer->link_group])
      if (other != m.layer) expanded.push_back({other, m.dx, m.dy});
  }
  const auto kept = dedup_moves(doc, expanded);
  if (auto r = move_layers(doc, kept); !r) return std::unexpected(r.error());
  const auto n = std::count_if(kept.begin(), kept.end(), [](const Move& m) { return m.dx != 0 || m.dy != 0; });
  return one("moved", json::Value(static_cast<std::uint64_t>(n)));
}

}  // namespace

Result<json::Value> align(Session& s, const json::Value& p, std::string_view edge_text, const RunCtx& run) {
  const std::string command = "layer.align." + std::string(edge_text);
  const auto edge = parse_edge(edge_text);
  if (!edge) return std::unexpected(EngineError::invalid_params(command, "unknown edge"));
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::string to(params::read_word(p, kAlignTo[0]));
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, "Align", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const auto bounded = bounded_selection(doc, chosen);
    if (bounded.empty()) return std::unexpected(EngineError::failed("the selected layers have no content to align"));
    Rect layers;
    for (const Bounded& b : bounded) layers = layers.union_(b.rect);
    Rect ref;
    if (to == "canvas") {
      ref = canvas_of(doc);
    } else if (to == "layers") {
      ref = layers;
    } else if (to == "selection") {
      if (!doc.selection) return std::unexpected(EngineError::failed("there is no selection to align to"));
      ref = doc.selection->content_bounds();
    } else if (to == "auto") {
      if (chosen.size() == 1)
        ref = doc.selection ? doc.selection->content_bounds() : canvas_of(doc);
      else
        ref = layers;
    } else {
      return std::unexpected(
          EngineError::invalid_params(command, "`to` must be auto|layers|selection|canvas, not `" + to + "`"));
    }
    if (ref.is_empty()) return std::unexpected(EngineError::failed("nothing to align to"));
    const std::int64_t target = doubled_key(ref, *edge);
    std::vector<Move> moves;
    for (const Bounded& b : bounded) {
      const std::int64_t diff = target - doubled_key(b.rect, *edge);
      // Halved toward negative infinity, so a centred layer lands on the same pixel from
      // either side.
      const std::int64_t delta = diff >= 0 ? diff / 2 : -((-diff + 1) / 2);
      moves.push_back(along(b.layer, vertical(*edge), delta));
    }
    return apply_moves(doc, moves);
  });
}

Result<json::Value> distribute(Session& s, std::string_view kind, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, "Distribute", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    auto bounded = bounded_selection(doc, chosen);
    if (bounded.size() < 3)
      return std::unexpected(EngineError::failed("distributing needs three or more layers with content"));
    const std::size_t n = bounded.size();
    std::vector<Move> moves;
    if (kind == "horizontally" || kind == "vertically") {
      const bool on_y = kind == "vertically";
      const auto lo = [&](const Bounded& b) { return std::int64_t{on_y ? b.rect.y0 : b.rect.x0}; };
      const auto hi = [&](const Bounded& b) { return std::int64_t{on_y ? b.rect.y1 : b.rect.x1}; };
      std::stable_sort(bounded.begin(), bounded.end(), [&](const Bounded& a, const Bounded& b) {
        const std::int64_t ka = lo(a) + hi(a), kb = lo(b) + hi(b);
        return ka != kb ? ka < kb : lo(a) < lo(b);
      });
      std::int64_t total = 0;
      for (const Bounded& b : bounded) total += hi(b) - lo(b);
      const double gap = static_cast<double>(hi(bounded.back()) - lo(bounded.front()) - total) / static_cast<double>(n - 1);
      double pos = static_cast<double>(lo(bounded.front()));
      for (const Bounded& b : bounded) {
        moves.push_back(along(b.layer, on_y, round_away(pos) - lo(b)));
        pos = pos + gap + static_cast<double>(hi(b) - lo(b));
      }
    } else {
      const auto edge = parse_edge(kind);
      if (!edge)
        return std::unexpected(EngineError::invalid_params("layer.distribute", "unknown kind `" + std::string(kind) + "`"));
      std::stable_sort(bounded.begin(), bounded.end(), [&](const Bounded& a, const Bounded& b) {
        return doubled_key(a.rect, *edge) < doubled_key(b.rect, *edge);
      });
      const std::int64_t first = doubled_key(bounded.front().rect, *edge);
      const std::int64_t span = doubled_key(bounded.back().rect, *edge) - first;
      for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(doubled_key(bounded[i].rect, *edge));
        const double spot = static_cast<double>(span) * static_cast<double>(i) / static_cast<double>(n - 1);
        moves.push_back(along(bounded[i].layer, vertical(*edge), round_away((spot + static_cast<double>(first) - k) * 0.5)));
      }
    }
    return apply_moves(doc, moves);
  });
}

}  // namespace corvanthel_engine::layer_multi_cmds
