// The built-in brush library: every preset is the preset base with the changes of its row.
#include <functional>

#include "corvanthel_paint/presets.hpp"
#include "corvanthel_paint/procedural.hpp"

namespace corvanthel_paint::presets {

namespace {

using brush::BrushSettings;
using brush::Control;
using brush::MaskMode;
using brush::PatternStyle;
using brush::Procedural;

// The settings every built-in preset starts from: the default brush, but spaced at a quarter of
// its size and not sized by pressure.
BrushSettings preset_base() {
  BrushSettings b;
  b.spacing = 0.25f;
  b.pressure_size = false;
  return b;
}

// Turns the texture on and picks its pattern, nothing more: scale, depth and mode keep what the
// base gave them, so a row may set those before or after the call.
void texture(BrushSettings& b, PatternStyle style, std::uint32_t size, std::uint32_t seed) {
  b.texture.enabled = true;
  b.texture.pattern = Procedural{style, size, seed};
}

// One entry of the library. The strings are literals, so the bare pointers stay valid for the
// whole run; `apply` gets settings that already hold the base and writes just what differs.
struct Row {
  const char* group;
  const char* name;
  std::function<void(BrushSettings&)> apply;
};

// Builds the table anew on each call, in the order `builtin` returns it. Names must differ by more
// than letter case, because `find` ignores case and stops at the first match.
std::vector<Row> rows() {
  constexpr const char* kGeneral = "General";
  constexpr const char* kDry = "Dry Media";
  constexpr const char* kWet = "Wet Media";
  constexpr const char* kEffects = "Special Effects";
  return {
      {kGeneral, "Hard Round", [](BrushSettings& b) { b.size = 30; }},
      {kGeneral, "Soft Round",
       [](BrushSettings& b) {
         b.size = 45;
         b.hardness = 0;
       }},
      {kGeneral, "Hard Round Fine",
       [](BrushSettings& b) {
         b.size = 5;
         // A tenth of size 5 is 0.5 px, which is also the shortest step the walk takes; a smaller
         // spacing would change nothing.
         b.spacing = 0.1f;
       }},
      {kGeneral, "Soft Round Large",
       [](BrushSettings& b) {
         b.size = 300;
         b.hardness = 0;
         // Closer than the base's quarter: 300 * 0.15 puts the dabs 45 px apart in place of 75.
         b.spacing = 0.15f;
       }},
      {kGeneral, "Hard Round Pressure Size",
       [](BrushSettings& b) {
         b.size = 30;
         // The switch is needed beside the control. With it off the size control is not read, and
         // since the base clears `pressure_size`, the pen would leave the size alone.
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
       }},
      {kGeneral, "Soft Round Pressure Size",
       [](BrushSettings& b) {
         b.size = 45;
         b.hardness = 0;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
       }},
      {kGeneral, "Hard Round Pressure Opacity",
       [](BrushSettings& b) {
         b.size = 30;
         // The opacity control below is read only while this switch is on.
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
       }},
      {kGeneral, "Soft Round Pressure Opacity",
       [](BrushSettings& b) {
         b.size = 45;
         b.hardness = 0;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
       }},
      {kGeneral, "Hard Round Pressure Opacity and Flow",
       [](BrushSettings& b) {
         b.size = 30;
         b.hardness = 0.9f;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
         b.transfer.flow.control = Control::PenPressure;
         // Keeps the flow from falling to nothing: by the pen alone, pressure 0.5 gives a factor
         // of 0.2 + 0.5 * 0.8 = 0.6, and pressure 0 still gives 0.2.
         b.transfer.flow.minimum = 0.2f;
       }},
      {kGeneral, "Airbrush Soft",
       [](BrushSettings& b) {
         b.size = 80;
         b.hardness = 0;
         b.spacing = 0.1f;
         b.flow = 0.1f;
         b.build_up = true;
         // Extra dabs per second while time passes: 1000 / 25 puts one every 40 ms, also when the
         // pointer rests but keeps sending points.
         b.build_up_rate = 25;
       }},
      {kGeneral, "Airbrush Pressure Flow",
       [](BrushSettings& b) {
         b.size = 120;
         b.hardness = 0;
         b.spacing = 0.1f;
         b.flow = 0.15f;
         b.build_up = true;
         b.build_up_rate = 30;
         b.transfer.enabled = true;
         // The pen scales the flow of 0.15 set above, so that is the most a dab carries, at full
         // pressure.
         b.transfer.flow.control = Control::PenPressure;
       }},
      {kGeneral, "Calligraphy Flat",
       [](BrushSettings& b) {
         b.size = 28;
         b.spacing = 0.05f;
         // In degrees; the dab builder turns it into radians. The row sets no angle control, so
         // the flat tip does not turn with the stroke and lines get thick or thin by their
         // direction.
         b.angle = 45;
         b.roundness = 0.2f;
       }},
      {kDry, "Hard Pencil",
       [](BrushSettings& b) {
         b.size = 3;
         b.spacing = 0.1f;
         b.aliased = true;
       }},
      {kDry, "Soft Pencil",
       [](BrushSettings& b) {
         b.size = 6;
         b.hardness = 0.6f;
         // 6 * 0.08 is 0.48 px, under the floor of 0.5 px even at full pressure, so the dabs stay
         // 0.5 px apart whatever the pen does to the size.
         b.spacing = 0.08f;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
         b.transfer.opacity.minimum = 0.15f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         b.shape_dynamics.size.minimum = 0.4f;
         texture(b, PatternStyle::Paper, 128, 21);
         b.texture.scale = 0.5f;
         b.texture.depth = 0.8f;
       }},
      {kDry, "Chalk",
       [](BrushSettings& b) {
         b.tip = procedural::chalk_tip(64, 7);
         b.size = 40;
         b.spacing = 0.2f;
         b.shape_dynamics.enabled = true;
         // The jitter only shrinks: a dab's size lies between 0.85 * 40 = 34 px and 40 px. The
         // spacing does not follow it and stays at 8 px.
         b.shape_dynamics.size.jitter = 0.15f;
         // A jitter of 1 reaches 180 degrees either way, so a dab may lie at any angle and the
         // repeated tip is harder to notice.
         b.shape_dynamics.angle.jitter = 1;
         texture(b, PatternStyle::Paper, 128, 3);
         b.texture.depth = 0.6f;
       }},
      {kDry, "Charcoal",
       [](BrushSettings& b) {
         b.tip = procedural::charcoal_tip(64, 4);
         b.size = 45;
         b.spacing = 0.12f;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
         b.transfer.opacity.minimum = 0.3f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         b.shape_dynamics.size.minimum = 0.5f;
         b.shape_dynamics.angle.control = Control::Direction;
         texture(b, PatternStyle::Paper, 128, 5);
         b.texture.depth = 0.7f;
         b.texture.mode = MaskMode::Subtract;
       }},
      {kDry, "Pastel",
       [](BrushSettings& b) {
         b.tip = procedural::chalk_tip(64, 31);
         b.size = 50;
         b.spacing = 0.15f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.jitter = 1;
         b.shape_dynamics.roundness.jitter = 0.3f;
         // A floor on the roundness factor. The jitter of 0.3 alone goes no lower than 0.7, so the
         // floor starts to matter only with a jitter above 0.5.
         b.shape_dynamics.roundness.minimum = 0.5f;
         b.scattering.enabled = true;
         // Measured in dab radii: at radius 25 a dab moves at most 0.25 * 25 = 6.25 px.
         b.scattering.scatter.jitter = 0.25f;
         texture(b, PatternStyle::Canvas, 64, 2);
         b.texture.depth = 0.55f;
         b.texture.mode = MaskMode::Subtract;
       }},
      {kDry, "Wax Crayon",
       [](BrushSettings& b) {
         b.size = 22;
         b.hardness = 0.85f;
         b.spacing = 0.08f;
         b.roundness = 0.7f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::Direction;
         texture(b, PatternStyle::Paper, 128, 17);
         b.texture.depth = 0.9f;
         b.texture.depth_jitter.jitter = 0.3f;
         // `depth_jitter` is read only when this is set. By that jitter the depth then differs
         // from dab to dab, between 0.9 * 0.7 = 0.63 and 0.9.
         b.texture.each_tip = true;
         b.texture.mode = MaskMode::HardMix;
       }},
      {kDry, "Dry Bristle",
       [](BrushSettings& b) {
         b.tip = procedural::bristle_tip(64, 5);
         b.size = 50;
         b.spacing = 0.04f;
         b.transfer.enabled = true;
         b.transfer.flow.control = Control::Fade;
         // Counted in steps, not pixels. At 50 * 0.04 = 2 px a step the flow fades over 800 px: at
         // step 200 its factor is 0.1 + 0.5 * 0.9 = 0.55, from step 400 on 0.1. A change of size
         // or spacing also changes the length of the fade.
         b.transfer.flow.fade_steps = 400;
         b.transfer.flow.minimum = 0.1f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::Direction;
       }},
      {kDry, "Rake",
       [](BrushSettings& b) {
         b.tip = procedural::rake_tip(64, 3, 7);
         b.size = 60;
         b.spacing = 0.03f;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
         b.transfer.opacity.minimum = 0.25f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::Direction;
       }},
      {kWet, "Watercolor Wet Edges",
       [](BrushSettings& b) {
         b.size = 60;
         b.hardness = 0.3f;
         b.wet_edges = true;
         texture(b, PatternStyle::Paper, 256, 9);
         b.texture.scale = 1.5f;
         b.texture.depth = 0.35f;
       }},
      {kWet, "Watercolor Wash",
       [](BrushSettings& b) {
         b.size = 140;
         b.hardness = 0;
         b.spacing = 0.12f;
         b.flow = 0.35f;
         b.wet_edges = true;
         b.transfer.enabled = true;
         b.transfer.flow.control = Control::PenPressure;
         // The jitter multiplies the pen's factor: at full pressure the flow lies between 0.35 *
         // 0.8 = 0.28 and 0.35.
         b.transfer.flow.jitter = 0.2f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         // The spacing follows the pen's size: with no pressure the tip is 49 px wide and the
         // steps shrink from 16.8 px to about 5.9.
         b.shape_dynamics.size.minimum = 0.35f;
         texture(b, PatternStyle::Paper, 256, 13);
         b.texture.scale = 2;
         b.texture.depth = 0.25f;
       }},
      {kWet, "Ink Pen",
       [](BrushSettings& b) {
         b.size = 8;
         b.spacing = 0.05f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         b.shape_dynamics.size.minimum = 0.15f;
         b.smoothing.amount = 0.35f;
       }},
      {kWet, "Oil Bristle",
       [](BrushSettings& b) {
         b.tip = procedural::bristle_tip(64, 41);
         b.size = 70;
         b.spacing = 0.03f;
         b.color_dynamics.enabled = true;
         // One colour for the whole stroke, drawn once and kept. Drawn per dab, at steps of about
         // 2 px, the jitters below would blur into each other.
         b.color_dynamics.per_tip = false;
         b.color_dynamics.fg_bg.jitter = 0.15f;
         b.color_dynamics.brightness_jitter = 0.05f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         b.shape_dynamics.size.minimum = 0.6f;
         b.shape_dynamics.angle.control = Control::Direction;
         texture(b, PatternStyle::Canvas, 64, 4);
         b.texture.depth = 0.3f;
       }},
      {kWet, "Gouache Flat",
       [](BrushSettings& b) {
         b.size = 40;
         b.hardness = 0.9f;
         b.spacing = 0.05f;
         b.roundness = 0.35f;
         b.transfer.enabled = true;
         b.transfer.flow.control = Control::Fade;
         // 600 steps of 40 * 0.05 = 2 px: the flow sinks over 1200 px, then holds at 0.35 of its
         // start.
         b.transfer.flow.fade_steps = 600;
         b.transfer.flow.minimum = 0.35f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.control = Control::Direction;
       }},
      {kWet, "Ink Wash Sponge",
       [](BrushSettings& b) {
         b.tip = procedural::sponge_tip(96, 8);
         b.size = 70;
         b.spacing = 0.3f;
         b.flow = 0.6f;
         b.wet_edges = true;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.jitter = 0.2f;
         b.shape_dynamics.angle.jitter = 1;
       }},
      {kEffects, "Spatter",
       [](BrushSettings& b) {
         b.tip = procedural::spatter_tip(64, 11, 14);
         b.size = 60;
         b.spacing = 0.6f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.jitter = 0.6f;
         // The jitter of 0.6 alone stops at a factor of 0.4, so this floor takes hold only if the
         // jitter is raised above 0.8.
         b.shape_dynamics.size.minimum = 0.2f;
         b.shape_dynamics.angle.jitter = 1;
         b.shape_dynamics.flip_x_jitter = true;
         b.shape_dynamics.flip_y_jitter = true;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 1.5f;
         b.scattering.both_axes = true;
         b.scattering.count = 2;
         // Varies the count of 2 by rounding: a factor of 0.6 gives 1.2, so one dab, and 0.8 gives
         // 1.6, so two. With a varying count `DabGenerator` cannot pass over distant steps
         // uncounted and builds each one.
         b.scattering.count_jitter.jitter = 0.5f;
       }},
      {kEffects, "Stipple",
       [](BrushSettings& b) {
         b.tip = procedural::spatter_tip(64, 77, 40);
         b.size = 40;
         b.spacing = 0.5f;
         b.transfer.enabled = true;
         b.transfer.opacity.control = Control::PenPressure;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.jitter = 1;
         b.shape_dynamics.flip_x_jitter = true;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 0.6f;
         b.scattering.both_axes = true;
       }},
      {kEffects, "Confetti",
       [](BrushSettings& b) {
         b.size = 24;
         // More than the size itself: steps of 28.8 px for dabs of 24 px leave gaps along the
         // stroke.
         b.spacing = 1.2f;
         b.roundness = 0.5f;
         b.color_dynamics.enabled = true;
         b.color_dynamics.hue_jitter = 1;
         b.color_dynamics.saturation_jitter = 0.2f;
         // Moves the saturation halfway to full: 0.2 becomes 0.2 + 0.5 * 0.8 = 0.6.
         b.color_dynamics.purity = 0.5f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.jitter = 0.5f;
         b.shape_dynamics.angle.jitter = 1;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 3;
         b.scattering.both_axes = true;
         b.scattering.count = 3;
       }},
      {kEffects, "Foliage",
       [](BrushSettings& b) {
         b.tip = procedural::leaf_tip(64);
         b.size = 50;
         b.spacing = 0.35f;
         b.color_dynamics.enabled = true;
         b.color_dynamics.fg_bg.jitter = 0.6f;
         b.color_dynamics.hue_jitter = 0.04f;
         b.color_dynamics.brightness_jitter = 0.12f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.jitter = 0.5f;
         b.shape_dynamics.size.minimum = 0.3f;
         b.shape_dynamics.angle.jitter = 1;
         b.shape_dynamics.roundness.jitter = 0.4f;
         b.shape_dynamics.roundness.minimum = 0.4f;
         b.shape_dynamics.flip_y_jitter = true;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 1.2f;
         b.scattering.both_axes = true;
         b.scattering.count = 2;
         b.scattering.count_jitter.jitter = 0.5f;
       }},
      {kEffects, "Grass",
       [](BrushSettings& b) {
         b.tip = procedural::grass_tip(96, 6, 11);
         b.size = 70;
         b.color_dynamics.enabled = true;
         b.color_dynamics.fg_bg.jitter = 0.7f;
         b.color_dynamics.hue_jitter = 0.03f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.control = Control::PenPressure;
         b.shape_dynamics.size.jitter = 0.4f;
         // Bounds the pen's factor and the jitter's factor separately, and the two multiply: no
         // pressure gives 0.4, the jitter at most takes that to 0.4 * 0.6 = 0.24, or 16.8 px.
         b.shape_dynamics.size.minimum = 0.4f;
         // At most 0.06 * 180 = 10.8 degrees either way, so the tips lean a little but do not turn
         // over.
         b.shape_dynamics.angle.jitter = 0.06f;
         b.shape_dynamics.flip_x_jitter = true;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 0.3f;
       }},
      {kEffects, "Sparkle",
       [](BrushSettings& b) {
         b.tip = procedural::star_tip(64);
         b.size = 40;
         b.spacing = 1.5f;
         b.transfer.enabled = true;
         b.transfer.opacity.jitter = 0.5f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.size.jitter = 0.8f;
         b.shape_dynamics.size.minimum = 0.15f;
         b.scattering.enabled = true;
         b.scattering.scatter.jitter = 2.5f;
         b.scattering.both_axes = true;
       }},
      {kEffects, "Sponge Texture",
       [](BrushSettings& b) {
         b.tip = procedural::sponge_tip(64, 19);
         b.size = 60;
         b.spacing = 0.45f;
         b.transfer.enabled = true;
         b.transfer.opacity.jitter = 0.3f;
         b.shape_dynamics.enabled = true;
         b.shape_dynamics.angle.jitter = 1;
       }},
      {kEffects, "Canvas Texture",
       [](BrushSettings& b) {
         b.size = 50;
         b.hardness = 0.8f;
         texture(b, PatternStyle::Canvas, 64, 1);
         b.texture.depth = 0.7f;
         b.texture.mode = MaskMode::Subtract;
       }},
      {kEffects, "Halftone Dots",
       [](BrushSettings& b) {
         b.size = 80;
         b.hardness = 0.5f;
         texture(b, PatternStyle::Dots, 64, 1);
         b.texture.mode = MaskMode::HardMix;
       }},
      {kEffects, "Dual Grain",
       [](BrushSettings& b) {
         b.size = 50;
         b.hardness = 0.6f;
         b.noise = true;
         b.dual_brush.enabled = true;
         b.dual_brush.tip = procedural::spatter_tip(48, 23, 20);
         b.dual_brush.size = 30;
         // The second tip keeps its own steps, 30 * 0.3 = 9 px, beside the main tip's 50 * 0.25 =
         // 12.5 px; the two do not fall on the same places.
         b.dual_brush.spacing = 0.3f;
         b.dual_brush.scatter = 1;
         b.dual_brush.count = 2;
         b.dual_brush.both_axes = true;
         b.dual_brush.flip = true;
       }},
  };
}

// Lowers ASCII letters only and without the locale; other bytes, such as those of UTF-8 names,
// must match exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Makes a new list on each call, so callers may change their copy freely.
std::vector<BrushPreset> builtin() {
  std::vector<BrushPreset> out;
  for (const Row& row : rows()) {
    BrushPreset p;
    p.name = row.name;
    p.group = row.group;
    p.builtin = true;
    // The base has to be in place before the row runs, or it would overwrite the row's changes.
    p.brush = preset_base();
    row.apply(p.brush);
    out.push_back(std::move(p));
  }
  return out;
}

// The result points into the caller's list: it ends with that list, so do not search a temporary
// one. Null when no name matches; among equal names the first wins.
const BrushPreset* find(std::span<const BrushPreset> presets, std::string_view name) {
  for (const BrushPreset& p : presets) {
    // Equal lengths also keep the index below within both names.
    if (p.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = fold(p.name[i]) == fold(name[i]);
    if (same) return &p;
  }
  return nullptr;
}

}  // namespace corvanthel_paint::presets
