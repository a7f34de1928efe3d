/*
 * Captures the state of each layer in a document for a layer comp, and finds the layers a comp
 * refers to that a document does not have. Both walk the whole document, and a state is tied to
 * its layer by id alone, so a comp can be checked against a document whose layers have changed
 * since.
 */
#include "corvanthel_doc/comps.hpp"

#include <unordered_set>

#include "corvanthel_doc/document.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::comps {

namespace {

// The bounds of what a layer shows: its pixels (raster content or a cached rendering) or its
// artboard's rectangle; none for adjustments, fills, plain groups and unrendered content.
std::optional<corvanthel_geom::Rect> content_bounds(const Layer& layer) {
  // A group is settled here and never reaches the pixel test: its artboard gives the rectangle,
  // and without an artboard there is none.
  if (const LayerContent::Group* group = layer.content.as_group()) {
    if (group->artboard) return group->artboard->rect;
    return std::nullopt;
  }
  if (const Surface* pixels = layer.content.pixels()) return pixels->content_bounds();
  return std::nullopt;
}

}  // namespace

std::vector<CompLayerState> capture_states(const Document& document) {
  std::vector<CompLayerState> states;
  for (const WalkEntry& entry : document.walk()) {
    const Layer& layer = *entry.layer;
    CompLayerState state;
    state.layer = layer.id;
    state.visible = layer.visible;
    // Visibility, position and appearance are recorded whatever a comp will use; the apply flags
    // belong to the comp, not to its states.
    state.appearance = CompAppearance{layer.blend, layer.opacity, layer.fill_opacity, layer.effects};
    // An empty rectangle has no useful corner, so no position is stored for it. Bounds from (10,
    // 20) to (110, 70) give (10, 20); with x0 equal to x1 there is none.
    if (const auto bounds = content_bounds(layer); bounds && bounds->x0 < bounds->x1 && bounds->y0 < bounds->y1)
      state.position = std::pair(bounds->x0, bounds->y0);
    states.push_back(std::move(state));
  }
  return states;
}

// Gathers the ids present once, so that each state costs a hash lookup and not another walk. The
// result follows the order of the states, and an id held by two states is listed twice.
std::vector<LayerId> LayerComp::missing_layers(const Document& document) const {
  std::unordered_set<LayerId> present;
  for (const WalkEntry& entry : document.walk()) present.insert(entry.layer->id);
  std::vector<LayerId> missing;
  for (const CompLayerState& state : states)
    if (!present.contains(state.layer)) missing.push_back(state.layer);
  return missing;
}

std::string debug_string(const CompAppearance& v) {
  return detail::Rec("CompAppearance")
      .f("blend", v.blend)
      .f("opacity", v.opacity)
      .f("fill_opacity", v.fill_opacity)
      .f("effects", v.effects)
      .done();
}

std::string debug_string(const CompLayerState& v) {
  return detail::Rec("CompLayerState")
      .f("layer", v.layer)
      .f("visible", v.visible)
      .f("position", v.position)
      .f("appearance", v.appearance)
      .done();
}

std::string debug_string(const LayerComp& v) {
  return detail::Rec("LayerComp")
      .f("id", v.id)
      .f("name", v.name)
      .f("comment", v.comment)
      .f("apply_visibility", v.apply_visibility)
      .f("apply_position", v.apply_position)
      .f("apply_appearance", v.apply_appearance)
      .f("states", v.states)
      .done();
}

}  // namespace corvanthel_doc::comps
