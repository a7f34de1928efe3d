// Conversion of a layer into an embedded smart object.
#include "layer/smart_cmds.hpp"

#include <memory>
#include <utility>

#include "corvanthel_compose/flatten.hpp"
#include "image/canvas_geom.hpp"
#include "layer/layer_cmds.hpp"
#include "corvanthel_format/native.hpp"

namespace corvanthel_engine::smart_cmds {

namespace {

using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

bool holds_smart(const Layer& layer) {
  if (std::holds_alternative<LayerContent::Smart>(layer.content.kind)) return true;
  if (const auto* children = layer.children())
    for (const Layer& child : *children)
      if (holds_smart(child)) return true;
  return false;
}

}  // namespace

Result<Layer> layer_to_smart(const Document& document, const Layer& layer) {
  const bool background = commands::is_background(document, layer.id);

  // The copy inside the contents: shown as it is, whatever the layer's own place in the stack.
  Layer copy = layer;
  copy.visible = true;
  copy.opacity = 1.0f;
  copy.locks = {};
  copy.clipped = false;
  if (!(copy.is_group() && copy.blend == BlendMode::PassThrough)) copy.blend = BlendMode::Normal;
  if (background) copy.name = "Layer 0";

  Document contents(layer.name + ".zorvik", document.size.width, document.size.height,
                    document.mode, document.depth);
  contents.resolution_dpi = document.resolution_dpi;
  contents.icc_profile = document.icc_profile;
  contents.global_light = document.global_light;
  // Linked sources that name a block kept from a PSD file still resolve inside the contents.
  if (holds_smart(layer)) contents.metadata.psd_global_blocks = document.metadata.psd_global_blocks;
  contents.layers.push_back(std::move(copy));

  corvanthel_raster::Surface cache = corvanthel_compose::flatten_to_surface(
      contents, commands::layer_pixel_format(document), std::nullopt);
  cache.prune();
  if (cache.content_bounds().is_empty())
    return std::unexpected(
        EngineError::failed("the layer is empty, so there is nothing to convert"));

  corvanthel_format::store::ZorvikWriter writer;
  auto encoded = corvanthel_format::save_to_bytes(writer, contents);
  if (!encoded) {
    return std::unexpected(EngineError::failed("can't encode smart object contents: " +
                                               corvanthel_format::to_string(encoded.error())));
  }

  LayerContent::Smart smart;
  smart.source.kind = corvanthel_doc::SmartSource::Embedded{
      contents.name, std::make_shared<const std::vector<std::uint8_t>>(std::move(encoded->first))};
  smart.cache = std::move(cache);

  Layer out(background ? "Layer 0" : layer.name, LayerContent{std::move(smart)});
  out.visible = layer.visible;
  out.opacity = layer.opacity;
  out.clipped = layer.clipped;
  out.label = layer.label;
  if (!background) out.locks = layer.locks;
  out.blend = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
  return out;
}

void shift_smart(LayerContent::Smart& smart, std::int32_t dx, std::int32_t dy) {
  smart.transform.m[4] += dx;
  smart.transform.m[5] += dy;
  if (smart.cache) smart.cache = layer_multi_cmds::shift_surface(*smart.cache, dx, dy);
  if (smart.filter_mask) smart.filter_mask->surface = layer_multi_cmds::shift_surface(smart.filter_mask->surface, dx, dy);
}

}  // namespace corvanthel_engine::smart_cmds
