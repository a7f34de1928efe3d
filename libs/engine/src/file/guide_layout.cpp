// "view.newGuideLayout", "view.newGuidesFromShape" and "view.clearCanvasGuides": ruler guides of
// the active document added or removed in one undoable step each.
#include "file/guide_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

constexpr std::string_view kLayoutId = "view.newGuideLayout";
constexpr std::uint64_t kMaxBands = 1000;

// Adds `position`, rounded to 32 bits, unless a guide of the list lies closer than 0.01.
void add_guide(std::vector<float>& list, double position) {
  const auto p = static_cast<float>(position);
  for (const float existing : list)
    if (std::fabs(existing - p) < 0.01f) return;
  list.push_back(p);
}

std::optional<double> number(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return number_of(*v);
}

// "columns" or "rows": a non-negative JSON integer, else 0; more than 1000 is refused.
Result<std::uint32_t> band_count(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (v == nullptr || v->kind() != json::Kind::UInt) return 0u;
  const std::uint64_t n = v->as_uint();
  if (n > kMaxBands) {
    return std::unexpected(EngineError::invalid_params(
        std::string(kLayoutId), fmt::format("{} must be {} or fewer (got {})", key, kMaxBands, n)));
  }
  return static_cast<std::uint32_t>(n);
}

struct Layout {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::optional<double> width;
  std::optional<double> height;
  double gutter = 0;
  double row_gutter = 0;
  double top = 0, left = 0, bottom = 0, right = 0;
  bool center = false;
  bool clear_existing = false;
};

Result<Layout> read_layout(const json::Value& params) {
  const auto& [columns_d, width_d, gutter_d, rows_d, height_d, row_gutter_d, margin_d, center_d,
               clear_d] = decls::kNewGuideLayout;
  Layout out;
  auto columns = band_count(params, columns_d.key);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto rows = band_count(params, rows_d.key);
  if (!rows) return std::unexpected(std::move(rows.error()));
  out.columns = *columns;
  out.rows = *rows;
  if (const json::Value* margin = params::value_of(params, margin_d)) {
    if (const auto all = number(margin)) {
      out.top = out.left = out.bottom = out.right = *all;
    } else if (margin->is_array() && margin->as_array().size() == 4) {
      const json::Array& sides = margin->as_array();
      out.top = number(&sides[0]).value_or(0.0);
      out.left = number(&sides[1]).value_or(0.0);
      out.bottom = number(&sides[2]).value_or(0.0);
      out.right = number(&sides[3]).value_or(0.0);
    }
  }
  if (const auto w = finite_param(params, width_d.key); w && *w > 0) out.width = w;
  if (const auto h = finite_param(params, height_d.key); h && *h > 0) out.height = h;
  out.gutter = finite_param(params, gutter_d.key).value_or(gutter_d.fallback);
  out.row_gutter = finite_param(params, row_gutter_d.key).value_or(out.gutter);
  out.center = params::read_flag(params, center_d);
  out.clear_existing = params::read_flag(params, clear_d);
  return out;
}

}  // namespace

void layout_lines(std::uint32_t count, bool has_size, bool center, std::vector<float>& list,
                  double start, double end, double size, double gutter) {
  if (count == 0) return;
  const double span = end - start;
  const double avail = std::isnan(span) ? 0.0 : std::max(span, 0.0);
  const double gutters = gutter * static_cast<double>(count - 1);
  double width = 0;
  double origin = start;
  if (has_size) {
    width = size;
    if (center) origin = start + (avail - (size * static_cast<double>(count) + gutters)) * 0.5;
  } else {
    width = std::max((avail - gutters) / static_cast<double>(count), 0.0);
  }
  const double step = width + gutter;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double x = origin + step * static_cast<double>(i);
    add_guide(list, x);
    add_guide(list, x + width);
  }
}

Result<json::Value> new_guide_layout(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  auto layout = read_layout(params);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const auto w = static_cast<double>(state->doc->size.width);
  const auto h = static_cast<double>(state->doc->size.height);

  std::vector<float> vertical;
  std::vector<float> horizontal;
  if (layout->top != 0 || layout->left != 0 || layout->bottom != 0 || layout->right != 0) {
    add_guide(vertical, layout->left);
    add_guide(vertical, w - layout->right);
    add_guide(horizontal, layout->top);
    add_guide(horizontal, h - layout->bottom);
  }
  layout_lines(layout->columns, layout->width.has_value(), layout->center, vertical, layout->left,
               w - layout->right, layout->width.value_or(0.0), layout->gutter);
  layout_lines(layout->rows, layout->height.has_value(), layout->center, horizontal, layout->top,
               h - layout->bottom, layout->height.value_or(0.0), layout->row_gutter);
  if (vertical.empty() && horizontal.empty()) {
    return std::unexpected(EngineError::invalid_params(std::string(kLayoutId),
                                                       R"(give "columns", "rows" or a "margin")"));
  }

  const bool clear = layout->clear_existing;
  auto done = session.edit(run, "New Guide Layout",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             if (clear) doc.guides = {};
                             for (const float x : vertical) add_guide(doc.guides.vertical, x);
                             for (const float y : horizontal) add_guide(doc.guides.horizontal, y);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(
      json::Object{{"vertical", json::Value(static_cast<std::uint64_t>(vertical.size()))},
                   {"horizontal", json::Value(static_cast<std::uint64_t>(horizontal.size()))}});
}

Result<json::Value> guides_from_shape(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  if (!state->doc->path_of(*id)) return std::unexpected(EngineError::no_such_layer(*id));
  const corvanthel_doc::Layer* layer = state->doc->layer(*id);
  const auto* shape = std::get_if<corvanthel_doc::vector::ShapeLayer>(&layer->content.kind);
  if (shape == nullptr)
    return std::unexpected(EngineError::failed("the layer is not a shape layer"));
  const auto bounds = shape->path.control_bounds();
  if (!bounds) return std::unexpected(EngineError::failed("the shape has no path"));
  const auto [x0, y0, x1, y1] = *bounds;

  auto done = session.edit(run, "New Guides From Shape",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             add_guide(doc.guides.vertical, x0);
                             add_guide(doc.guides.vertical, (x0 + x1) * 0.5);
                             add_guide(doc.guides.vertical, x1);
                             add_guide(doc.guides.horizontal, y0);
                             add_guide(doc.guides.horizontal, (y0 + y1) * 0.5);
                             add_guide(doc.guides.horizontal, y1);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(
      json::Object{{"bounds", json::Value(json::Array{finite_or_null(x0), finite_or_null(y0),
                                                      finite_or_null(x1), finite_or_null(y1)})}});
}

Result<json::Value> clear_canvas_guides(Session& session, const json::Value&, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  std::vector<corvanthel_geom::Rect> boards;
  for (const auto& entry : state->doc->artboards())
    if (entry.artboard != nullptr) boards.push_back(entry.artboard->rect);

  // A guide strictly inside an artboard's span on its axis belongs to that artboard.
  const auto on_board = [&](float position, bool vertical) {
    const auto p = static_cast<double>(position);
    return std::any_of(boards.begin(), boards.end(), [&](const corvanthel_geom::Rect& r) {
      return vertical ? static_cast<double>(r.x0) < p && p < static_cast<double>(r.x1)
                      : static_cast<double>(r.y0) < p && p < static_cast<double>(r.y1);
    });
  };
  const auto keep = [&](const std::vector<float>& list, bool vertical) {
    std::vector<float> kept;
    for (const float p : list)
      if (on_board(p, vertical)) kept.push_back(p);
    return kept;
  };
  const corvanthel_doc::Guides& guides = state->doc->guides;
  std::vector<float> vertical = keep(guides.vertical, true);
  std::vector<float> horizontal = keep(guides.horizontal, false);
  const std::size_t cleared =
      guides.vertical.size() - vertical.size() + guides.horizontal.size() - horizontal.size();
  if (cleared == 0) return json::Value(json::Object{{"cleared", json::Value(std::uint64_t{0})}});

  auto done = session.edit(run, "Clear Canvas Guides",
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             doc.guides.vertical = std::move(vertical);
                             doc.guides.horizontal = std::move(horizontal);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"cleared", json::Value(static_cast<std::uint64_t>(cleared))}});
}

}  // namespace corvanthel_engine::file_cmds
