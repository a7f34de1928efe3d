#include "corvanthel_ui/transform_tool.hpp"

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_ui::transform_tool {

std::optional<corvanthel_raster::Surface> carried_selection(
    std::optional<corvanthel_raster::Surface> selection, const corvanthel_doc::Layer& target) {
  // Groups, adjustments and fills have no pixels of their own, and a text, shape or smart object
  // has none until it is rendered: the session then moves the whole layer.
  if (target.content.pixels() == nullptr) return std::nullopt;
  return selection;
}

}  // namespace corvanthel_ui::transform_tool
