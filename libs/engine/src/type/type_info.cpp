// The JSON description of a type layer: text, runs and paragraphs with character offsets, frame,
// transform, warp and path, the lines of a fresh layout and the bounds of its rendered pixels.
#include <fmt/format.h>

#include <variant>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/text.hpp"
#include "corvanthel_text/engine.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_cmds {

namespace {

json::Value point(const std::array<float, 2>& p) { return json::Array{p[0], p[1]}; }

// Run lengths count bytes of the text, while the offsets given out count characters, so both ends
// go through chars_before. For the text "éa" with runs of 2 bytes and 1 byte, the ranges come out
// as 0 to 1 and 1 to 2.
template <typename Style>
json::Value run_list(std::string_view text,
                     const std::vector<std::pair<std::size_t, Style>>& runs) {
  json::Array out;
  std::size_t total = 0;
  for (const auto& [len, style] : runs) {
    json::Object o;
    o.insert_or_assign("start", chars_before(text, total));
    o.insert_or_assign("end", chars_before(text, total + len));
    o.insert_or_assign("style", records::to_json(style));
    out.emplace_back(std::move(o));
    // The total must grow after both offsets are taken: the end of this run is the start of the
    // next, which leaves no gaps between the ranges.
    total += len;
  }
  return out;
}

// A box becomes an object under the single key "Box"; a shape of another kind becomes the bare
// string "Point", so a reader has to accept both JSON types.
json::Value shape_json(const text::TextShape& shape) {
  const auto* box = std::get_if<text::TextShape::Box>(&shape.value);
  if (!box) return "Point";
  json::Object inner{{"height", box->height}, {"width", box->width}, {"x", box->x}, {"y", box->y}};
  return json::Object{{"Box", std::move(inner)}};
}

// A layer without a path gives null. Each segment is written as four [x, y] pairs, in the order in
// which they are stored.
json::Value path_json(const std::optional<text::TextPath>& path) {
  if (!path) return nullptr;
  json::Array segments;
  for (const auto& seg : path->segments)
    segments.emplace_back(json::Array{point(seg[0]), point(seg[1]), point(seg[2]), point(seg[3])});
  return json::Object{
      {"closed", path->closed}, {"segments", std::move(segments)}, {"start", path->start}};
}

}  // namespace

// Changes nothing in the document. The lines come from a layout made now, but the bounds come from
// the cached pixels. The two can disagree, since refresh_geometry keeps the old pixels when a font
// of the layer is not available.
Result<json::Value> info(const Session& session, const json::Value& params) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const corvanthel_doc::Layer* layer = d->doc->layer(*id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  const auto* t = std::get_if<text::TextLayer>(&layer->content.kind);
  if (!t)
    return std::unexpected(
        EngineError::failed(fmt::format("layer {} is not a type layer", id->value)));
  // Declared outside the block so that the layout outlives the lock, which is held only while the
  // shared engine is in use and not while the JSON is built.
  corvanthel_text::layout::TextLayout laid;
  {
    auto [lock, engine] = corvanthel_text::shared();
    laid = engine.layouter.layout(engine.fonts, *t, d->doc->resolution_dpi);
  }
  json::Array lines;
  for (const auto& line : laid.lines)
    lines.emplace_back(json::Object{{"ascent", line.ascent},
                                    {"baseline", line.baseline},
                                    {"descent", line.descent},
                                    {"end", chars_before(t->text, line.end)},
                                    {"start", chars_before(t->text, line.start)},
                                    {"x0", line.x0},
                                    {"x1", line.x1}});
  // Stays null for a layer that has no cached pixels; nothing is rendered here to obtain them.
  json::Value bounds = nullptr;
  if (t->cache) {
    const Rect b = t->cache->content_bounds();
    bounds = json::Array{b.x0, b.y0, b.x1, b.y1};
  }
  // The six numbers keep their stored order, the same in which refresh hands them to the renderer.
  const auto& m = t->transform.m;
  return json::Object{
      {"antialias", std::string(text::name(t->antialias))},
      {"bounds", std::move(bounds)},
      {"layer", id->value},
      {"lines", std::move(lines)},
      {"orientation", std::string(text::name(t->orientation))},
      {"paragraphs", run_list(t->text, t->paragraph_runs())},
      {"path", path_json(t->path)},
      {"pxPerPt", laid.scale},
      {"runs", run_list(t->text, t->char_runs())},
      {"shape", shape_json(t->shape)},
      {"text", t->text},
      {"transform", json::Array{m[0], m[1], m[2], m[3], m[4], m[5]}},
      {"warp", records::to_json(t->warp)},
  };
}

}  // namespace corvanthel_engine::type_cmds
