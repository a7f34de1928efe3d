// The Rasterize commands: one layer (of any kind, or of one kind only) or every layer of the
// document turned into pixels, all steps of one command making one undo step.
#include <fmt/format.h>

#include <variant>

#include "core/memory_budget.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

namespace {

using corvanthel_doc::LayerContent;

// The word for what a layer's content is made of, when it is made of something to rasterize.
std::optional<std::string_view> kind_keyword(const Layer& layer) {
  const auto& k = layer.content.kind;
  if (std::holds_alternative<corvanthel_doc::Fill>(k)) return "fill";
  if (std::holds_alternative<corvanthel_doc::text::TextLayer>(k)) return "type";
  if (std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(k)) return "shape";
  if (std::holds_alternative<LayerContent::Smart>(k)) return "smart";
  return std::nullopt;
}

// The merge key of one command's steps: the word, "#" and the revision the command starts at.
std::string coalesce_key(const Session& session, std::string_view word) {
  const DocState* d = session.active_doc();
  return fmt::format("{}#{}", word, d ? d->revision : 0);
}

// The PSD blocks that describe a fill or smart-object content, which a pixel layer must not keep.
bool content_block(const corvanthel_doc::KeptBlock& block) {
  static constexpr std::string_view kKeys[] = {"GdFl", "PtFl", "SoCo", "SoLE", "PlLd", "SoLd"};
  for (std::string_view key : kKeys)
    if (std::equal(key.begin(), key.end(), block.key.begin(), block.key.end())) return true;
  return false;
}

// The bare content of a fill layer or smart object rendered over the canvas, in the layer pixel
// format of the document.
Result<corvanthel_raster::Surface> render_in_place(const Document& doc, const Layer& layer) {
  Layer copy = layer;
  copy.mask.reset();
  copy.vector_mask.reset();
  copy.effects.items.clear();
  copy.opacity = 1.0f;
  copy.fill_opacity = 1.0f;
  copy.blend = corvanthel_color::blend::BlendMode::Normal;
  copy.clipped = false;
  copy.visible = true;
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const corvanthel_color::PixelFormat format = commands::layer_pixel_format(doc);
  const std::size_t per_pixel = format.samples_per_pixel();
  CORVANTHEL_TRY(
      memory::fits(canvas, 16.0 + 4.0 * static_cast<double>(per_pixel), "rasterizing", "over"));
  const corvanthel_compose::Buffer rendered = corvanthel_compose::render_layer(copy, canvas);
  corvanthel_raster::Surface out(format);
  if (canvas.is_empty()) return out;
  std::vector<float> values(memory::pixel_count(canvas) * per_pixel);
  for (std::size_t i = 0; i < rendered.pixels.size(); ++i)
    (void)corvanthel_raster::from_rgba_into(
        format, rendered.pixels[i], std::span<float>(values).subspan(i * per_pixel, per_pixel));
  out.write_region(canvas, values);
  out.prune();
  return out;
}

}  // namespace

Result<bool> rasterize_one(Session& session, const RunCtx& run, LayerId id,
                           std::optional<std::string_view> filter, const std::string& key) {
  const DocState* d = session.active_doc();
  if (!d) return false;
  const Layer* layer = d->doc->layer(id);
  if (!layer) return false;
  const auto keyword = kind_keyword(*layer);
  if (!keyword || (filter && *filter != *keyword)) return false;
  if (*keyword == "type" || *keyword == "shape") {
    const std::string_view command =
        *keyword == "type" ? "type.rasterize" : "layer.rasterize.shape";
    auto done = session.execute(command, json::Object{{"coalesce", key}, {"layer", id.value}});
    if (!done) return std::unexpected(std::move(done.error()));
    return true;
  }
  RunCtx inner = run;
  inner.coalesce = key;
  const std::string_view label =
      *keyword == "fill" ? "Rasterize Fill Content" : "Rasterize Smart Object";
  auto done = session.edit(inner, label,
                           [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                             const auto path = doc.path_of(id);
                             if (!path) return std::unexpected(EngineError::no_such_layer(id));
                             auto pixels = render_in_place(doc, *doc.layer_at(*path));
                             if (!pixels) return std::unexpected(std::move(pixels.error()));
                             Layer& target = *doc.layer_at_mut(*path);
                             target.content = LayerContent::raster(std::move(*pixels));
                             target.fill_cache.reset();
                             std::erase_if(target.psd_blocks, content_block);
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return true;
}

Result<json::Value> rasterize(Session& session, const json::Value& params, const RunCtx& run,
                              std::optional<std::string_view> filter) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string key = coalesce_key(session, "rasterize");
  auto done = rasterize_one(session, run, *id, filter, key);
  if (!done) return std::unexpected(std::move(done.error()));
  if (!*done)
    return std::unexpected(
        EngineError::failed(filter ? fmt::format("the layer is not a {} layer", *filter)
                                   : "the layer has nothing to rasterize"));
  return json::Object{{"layer", id->value}};
}

Result<json::Value> rasterize_all(Session& session, const json::Value&, const RunCtx& run) {
  const std::string key = coalesce_key(session, "rasterizeAll");
  std::vector<LayerId> ids;
  if (const DocState* d = session.active_doc())
    for (const auto& e : d->doc->walk()) ids.push_back(e.layer->id);
  std::uint64_t n = 0;
  for (const LayerId id : ids) {
    auto done = rasterize_one(session, run, id, std::nullopt, key);
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) ++n;
  }
  return json::Object{{"rasterized", n}};
}

}  // namespace corvanthel_engine::extra_cmds
