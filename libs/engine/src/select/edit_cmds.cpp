#include "select/edit_cmds.hpp"

#include "core/pixels.hpp"

namespace corvanthel_engine::edit_cmds {

Result<void> clear_area(corvanthel_doc::Document& doc, LayerId id, const corvanthel_geom::Rect& rect,
                        const std::optional<corvanthel_raster::Surface>& mask, const Rgba& background) {
  corvanthel_doc::Layer* layer = doc.layer_mut(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  corvanthel_raster::Surface* surface = layer->content.as_raster();
  if (!surface) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  const bool background_layer = !doc.layers.empty() && &doc.layers.front() == layer && layer->locks.transparency &&
                                layer->locks.position && !layer->clipped;
  if (background_layer)
    pixels::fill_surface(*surface, rect, background, mask, true);
  else
    pixels::clear_surface(*surface, rect, mask);
  surface->prune();
  return {};
}

}  // namespace corvanthel_engine::edit_cmds
