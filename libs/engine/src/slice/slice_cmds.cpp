// Layer-based slices: layer bounds and the after-command follow step.
#include "slice/slice_cmds.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine::slice_cmds {

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::slices::SliceOrigin;
using corvanthel_geom::Rect;

constexpr Rect kEmpty{0, 0, 0, 0};

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Moves each side outwards by its own amount (negative amounts move it in); edges saturate.
Rect grow(const Rect& r, std::int64_t left, std::int64_t top, std::int64_t right,
          std::int64_t bottom) {
  return {clamp_i32(std::int64_t{r.x0} - left), clamp_i32(std::int64_t{r.y0} - top),
          clamp_i32(std::int64_t{r.x1} + right), clamp_i32(std::int64_t{r.y1} + bottom)};
}

Rect content_bounds(const Layer& layer) {
  if (const auto* group = layer.content.as_group()) {
    if (group->artboard) return group->artboard->rect.is_empty() ? kEmpty : group->artboard->rect;
    Rect out = kEmpty;
    for (const Layer& child : group->children)
      if (child.visible) out = out.union_(layer_bounds(child));
    return out;
  }
  // Raster pixels, or the rendered cache of text, shape and smart objects; nothing for
  // adjustment and fill layers.
  const auto* pixels = layer.content.pixels();
  if (!pixels) return kEmpty;
  const Rect b = pixels->content_bounds();
  return b.is_empty() ? kEmpty : b;
}

}  // namespace

Rect layer_bounds(const Layer& layer) {
  const Rect b = content_bounds(layer);
  if (b.is_empty() || !corvanthel_compose::has_enabled_effect(layer)) return b;
  const std::int64_t m = corvanthel_compose::effects::margin(layer.effects);
  return grow(b, m, m, m, m);
}

std::optional<corvanthel_doc::slices::Slices> follow_layers(
    const corvanthel_doc::Document& document) {
  const auto& list = document.slices.list;
  if (std::none_of(list.begin(), list.end(),
                   [](const auto& s) { return s.origin == SliceOrigin::layer; }))
    return std::nullopt;
  corvanthel_doc::slices::Slices out = document.slices;
  out.list.clear();
  bool changed = false;
  for (const auto& slice : list) {
    if (slice.origin != SliceOrigin::layer) {
      out.list.push_back(slice);
      continue;
    }
    const Layer* layer = slice.layer ? document.layer(*slice.layer) : nullptr;
    if (!layer) {
      changed = true;
      continue;
    }
    Rect b = layer_bounds(*layer);
    if (!b.is_empty()) {
      const auto& [top, left, bottom, right] = slice.outsets;
      b = grow(b, left, top, right, bottom);
    }
    out.list.push_back(slice);
    if (b != slice.rect) {
      out.list.back().rect = b;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace corvanthel_engine::slice_cmds
