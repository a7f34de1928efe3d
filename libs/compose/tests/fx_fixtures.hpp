// Layer-style records built in code for the effect tests.
#pragma once

#include "corvanthel_doc/effects.hpp"
#include "fixtures.hpp"

namespace corvanthel_compose::testing {

namespace fx = corvanthel_doc::effects;
using corvanthel_color::Color;
using corvanthel_color::blend::BlendMode;
using fx::Effect;

inline Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }
inline fx::FxCommon common(float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  return {true, blend, opacity};
}

// The values go in by position, so their order must match the fields of fx::Shadow; two swapped
// floats would still compile. The global light is off and noise is 0, so a test that needs either
// sets it on the returned record before wrapping that in an Effect.
inline fx::Shadow shadow(Color c, float angle, float distance, float spread, float size) {
  return {common(), c, angle, false, distance, spread, size, fx::Contour{}, true, 0.0f, false};
}
inline Effect drop_shadow(fx::Shadow s) { return Effect{Effect::DropShadow{s}}; }
inline Effect inner_shadow(fx::Shadow s) { return Effect{Effect::InnerShadow{s}}; }

// The source starts as Edge; a test of a glow from the centre changes it on the returned record.
inline fx::Glow glow(Color c, fx::GlowTechnique t, float spread, float size) {
  return {common(), fx::FxPaint{c},      t, spread, size, fx::Contour{}, true, 1.0f, 0.0f,
          0.0f,     fx::GlowSource::Edge};
}
inline Effect outer_glow(fx::Glow g) { return Effect{Effect::OuterGlow{g}}; }
inline Effect inner_glow(fx::Glow g) { return Effect{Effect::InnerGlow{g}}; }

inline Effect stroke(Color c, float size, fx::StrokePosition pos, float opacity = 1.0f) {
  return Effect{Effect::Stroke{fx::StrokeFx{common(opacity), size, pos, fx::FxPaint{c}}}};
}
inline Effect color_overlay(Color c, float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  return Effect{Effect::ColorOverlay{common(opacity, blend), c}};
}
inline fx::Satin satin(Color c, float angle, float distance, float size, bool invert) {
  return {common(), c, angle, distance, size, fx::Contour{}, true, invert};
}

// The empty braces initialise every field first, so one that is not assigned below, such as the
// texture, still has a defined value. With the global light off, the lit side follows the angle
// set here: 90 degrees lights the top edge of a raised shape, and clearing up on the result swaps
// the sides.
inline fx::Bevel bevel(fx::BevelStyle style, fx::BevelTechnique technique, float size) {
  fx::Bevel b{};
  b.enabled = true;
  b.style = style;
  b.technique = technique;
  b.depth = 1.0f;
  b.up = true;
  b.size = size;
  b.soften = 0.0f;
  b.angle = 90.0f;
  b.altitude = 30.0f;
  b.use_global_light = false;
  b.highlight = common(0.75f, BlendMode::Screen);
  b.highlight_color = rgb(1, 1, 1);
  b.shadow = common(0.75f, BlendMode::Multiply);
  b.shadow_color = rgb(0, 0, 0);
  return b;
}
inline Effect bevel_effect(fx::Bevel b) { return Effect{Effect::BevelEmboss{b}}; }

}  // namespace corvanthel_compose::testing
