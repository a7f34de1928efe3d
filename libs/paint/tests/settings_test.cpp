// Brush settings equality and what survives picking a preset over the current brush.
#include <gtest/gtest.h>

#include <limits>

#include "corvanthel_paint/brush.hpp"

namespace corvanthel_paint::brush {
namespace {

TEST(BrushSettingsTest, Equality) {
  const BrushSettings a;
  BrushSettings b;
  // Two default-built records are equal; the later checks each start from a default record and
  // change one thing.
  EXPECT_EQ(a, b);
  b.seed = 1;
  EXPECT_NE(a, b) << "the seed takes part";
  BrushSettings nan;
  // NaN compares unequal to everything, itself included, so a single such float makes the whole
  // record differ. Code that uses equality to detect a changed brush would see a change on every
  // comparison.
  nan.flow = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(nan, nan) << "a NaN field makes a record unequal even to itself";
  BrushSettings tip1;
  tip1.tip = GrayTile{2, 1, {0, 65535}};
  BrushSettings tip2 = tip1;
  EXPECT_EQ(tip1, tip2);
  // The copy differs from its source by one step in one 16-bit sample. This also needs the edit to
  // leave tip1 alone: if both records saw the write, they would still be equal and the check would
  // fail.
  std::get<GrayTile>(tip2.tip).samples.edit()[1] = 65534;
  EXPECT_NE(tip1, tip2) << "tips compare sample by sample";
  BrushSettings pattern;
  // The texture switch is left at its default here, so the pattern counts in the comparison by
  // itself.
  pattern.texture.pattern = Procedural{PatternStyle::Paper, 128, 2};
  EXPECT_NE(pattern, a);
}

// A current brush with something in every lockable place, and a picked one that differs there.
struct PickFixture {
  BrushSettings current;
  BrushSettings picked;
  PickFixture() {
    current.size = 7;
    current.smoothing.amount = 0.6f;
    current.shape_dynamics.enabled = true;
    current.scattering.count = 3;
    // Texture is enabled on both brushes because the protection test needs that as its starting
    // point; it switches the picked one off later.
    current.texture.enabled = true;
    current.texture.pattern = Procedural{PatternStyle::Dots, 64, 9};
    current.texture.scale = 3;
    current.texture.depth = 0.2f;
    current.dual_brush.enabled = true;
    current.dual_brush.tip = GrayTile{1, 1, {5}};
    current.color_dynamics.hue_jitter = 0.5f;
    current.transfer.enabled = true;
    current.pose.pressure = 0.3f;
    current.noise = true;
    current.wet_edges = true;
    current.build_up = true;
    current.build_up_rate = 99;
    picked.size = 50;
    // Differs from the current 0.6, so the result shows which brush the smoothing came from.
    picked.smoothing.amount = 0.1f;
    picked.texture.enabled = true;
    picked.texture.pattern = Procedural{PatternStyle::Canvas, 32, 4};
    picked.texture.scale = 0.5f;
    picked.texture.depth = 0.9f;
    picked.texture.mode = MaskMode::Subtract;
  }
};

TEST(BrushSettingsTest, PickedOverWithoutLocks) {
  PickFixture f;
  const BrushSettings out = BrushSettings::picked_over(f.picked, f.current);
  // Fields the preset leaves at their defaults win too: the size becomes 50 rather than 7, and
  // noise, wet edges and build-up do not carry over from the current brush.
  BrushSettings expected = f.picked;
  expected.smoothing = f.current.smoothing;  // always the current smoothing
  EXPECT_EQ(out, expected);
}

TEST(BrushSettingsTest, PickedOverEachLock) {
  using Apply = void (*)(SectionLocks&, BrushSettings & expected, const BrushSettings& current);
  // Each entry sets one lock on the current brush and makes the matching change to the expected
  // record. The lambdas capture nothing, which lets them convert to the plain function pointer
  // type, and the name only labels a failure.
  const std::pair<const char*, Apply> cases[] = {
      {"shapeDynamics",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.shape_dynamics = true;
         e.shape_dynamics = c.shape_dynamics;
       }},
      {"scattering",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.scattering = true;
         e.scattering = c.scattering;
       }},
      {"texture",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.texture = true;
         e.texture = c.texture;
       }},
      {"dualBrush",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.dual_brush = true;
         e.dual_brush = c.dual_brush;
       }},
      {"colorDynamics",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.color_dynamics = true;
         e.color_dynamics = c.color_dynamics;
       }},
      {"transfer",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.transfer = true;
         e.transfer = c.transfer;
       }},
      {"pose",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.pose = true;
         e.pose = c.pose;
       }},
      {"noise",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.noise = true;
         e.noise = c.noise;
       }},
      {"wetEdges",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         l.wet_edges = true;
         e.wet_edges = c.wet_edges;
       }},
      {"buildUp",
       [](SectionLocks& l, BrushSettings& e, const BrushSettings& c) {
         // One lock covers two fields: the rate of 99 has to travel with the switch.
         l.build_up = true;
         e.build_up = c.build_up;
         e.build_up_rate = c.build_up_rate;
       }},
      {"smoothing",
       [](SectionLocks& l, BrushSettings&, const BrushSettings&) { l.smoothing = true; }},
  };
  for (const auto& [name, apply] : cases) {
    // A new fixture for each entry keeps locks from adding up across cases.
    PickFixture f;
    BrushSettings expected = f.picked;
    apply(f.current.locks, expected, f.current);
    // Smoothing comes from the current brush with or without its lock, which is why the smoothing
    // entry changes nothing in the expected record itself.
    expected.smoothing = f.current.smoothing;
    // The locks stay with the current brush. This copy must follow apply, which is what sets the
    // lock.
    expected.locks = f.current.locks;
    EXPECT_EQ(BrushSettings::picked_over(f.picked, f.current), expected) << name;
  }
}

TEST(BrushSettingsTest, ProtectedTexture) {
  PickFixture f;
  // No lock is set, so whatever is kept of the texture below is due to protection alone.
  f.current.protect_texture = true;
  // Both enabled: the current pattern and scale, the picked mode and depth, protection on.
  BrushSettings out = BrushSettings::picked_over(f.picked, f.current);
  EXPECT_EQ(out.texture.pattern, f.current.texture.pattern);
  EXPECT_EQ(out.texture.scale, 3.0f);
  EXPECT_EQ(out.texture.mode, MaskMode::Subtract);
  EXPECT_EQ(out.texture.depth, 0.9f);
  EXPECT_TRUE(out.protect_texture);

  // The picked texture disabled: it stays, and protection is the preset's own.
  f.picked.texture.enabled = false;
  out = BrushSettings::picked_over(f.picked, f.current);
  // With the picked texture off, nothing is merged: even the pattern and scale are the preset's.
  EXPECT_EQ(out.texture, f.picked.texture);
  EXPECT_FALSE(out.protect_texture);
  // This lock keeps the protection flag itself, although the picked texture is still disabled.
  f.current.locks.protect_texture = true;
  EXPECT_TRUE(BrushSettings::picked_over(f.picked, f.current).protect_texture);

  // The texture lock keeps the whole current section even without protection.
  PickFixture g;
  g.current.locks.texture = true;
  // Here depth 0.2 and the mode are the current brush's as well, whereas protection takes those
  // two from the preset.
  EXPECT_EQ(BrushSettings::picked_over(g.picked, g.current).texture, g.current.texture);
}

}  // namespace
}  // namespace corvanthel_paint::brush
