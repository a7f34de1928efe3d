// Picking a preset over the current brush: what of the current brush survives the pick.
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_paint::brush {

BrushSettings BrushSettings::with_protected_texture(BrushSettings picked,
                                                    const BrushSettings& current) {
  if (current.protect_texture && current.texture.enabled && picked.texture.enabled) {
    picked.texture.pattern = current.texture.pattern;
    picked.texture.scale = current.texture.scale;
    picked.protect_texture = true;
  }
  return picked;
}

BrushSettings BrushSettings::picked_over(BrushSettings picked, const BrushSettings& current) {
  BrushSettings out = with_protected_texture(std::move(picked), current);
  // The smoothing is a habit of the hand, not of the brush: it never changes with a preset.
  out.smoothing = current.smoothing;
  const SectionLocks& l = current.locks;
  if (l.shape_dynamics) out.shape_dynamics = current.shape_dynamics;
  if (l.scattering) out.scattering = current.scattering;
  if (l.texture) out.texture = current.texture;
  if (l.dual_brush) out.dual_brush = current.dual_brush;
  if (l.color_dynamics) out.color_dynamics = current.color_dynamics;
  if (l.transfer) out.transfer = current.transfer;
  if (l.pose) out.pose = current.pose;
  if (l.noise) out.noise = current.noise;
  if (l.wet_edges) out.wet_edges = current.wet_edges;
  if (l.build_up) {
    out.build_up = current.build_up;
    out.build_up_rate = current.build_up_rate;
  }
  if (l.protect_texture) out.protect_texture = current.protect_texture;
  out.locks = current.locks;
  return out;
}

}  // namespace corvanthel_paint::brush
