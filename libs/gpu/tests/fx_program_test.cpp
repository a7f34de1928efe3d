// Effect-map programs: their stages, field requests, reaches, keys and scratch slots for the
// effects worked out by hand, and the effect check that refuses what the GPU cannot build.
#include "corvanthel_gpu/fx_program.hpp"

#include <gtest/gtest.h>

#include "corvanthel_compose/fx_blur.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace corvanthel_compose::testing;
using corvanthel_gpu::fx::FieldKind;
using corvanthel_gpu::fx::FieldRequest;
using corvanthel_gpu::fx::MapInput;
using corvanthel_gpu::fx::MapProgram;
using corvanthel_gpu::plan::Kernel;
using corvanthel_gpu::plan::Vec4;
using fx::BevelStyle;
using fx::BevelTechnique;
using fx::GlowSource;
using fx::GlowTechnique;
using fx::StrokePosition;
using corvanthel_geom::Rect;
using Slots = std::vector<std::optional<std::uint32_t>>;

MapProgram program(const Effect& e, bool local = false) {
  return corvanthel_gpu::fx::program_with(e, local, {}, 120.0f, 30.0f, {0.0, 0.0});
}

std::vector<Kernel> kernels(const MapProgram& p) {
  std::vector<Kernel> out;
  for (const auto& s : p.stages) out.push_back(s.kernel);
  return out;
}

Effect with_spread(Effect e, float spread) {
  std::get<Effect::DropShadow>(e.kind).spread = spread;
  return e;
}

Effect local_shadow(float angle, float distance, float spread, float size, bool inner = false) {
  auto s = shadow(rgb(0, 0, 0), angle, distance, spread, size);
  s.use_global_light = false;
  return inner ? inner_shadow(s) : drop_shadow(s);
}

TEST(FxProgram, ShadowsShiftSpreadAndBlurTheCoverage) {
  const auto still = program(local_shadow(120, 0, 0, 0));
  ASSERT_EQ(kernels(still), std::vector<Kernel>{Kernel::MFinish});
  EXPECT_EQ(still.stages[0].a, MapInput::shape());
  EXPECT_EQ(still.stages[0].out, 0u);
  EXPECT_EQ(still.stages[0].p0, (Vec4{0, 0, 0, 0}));
  EXPECT_EQ(still.outputs, 1u);
  EXPECT_TRUE(still.fields.empty());

  const auto inner = program(local_shadow(120, 0, 0, 0, true));
  ASSERT_EQ(kernels(inner), (std::vector<Kernel>{Kernel::MShift, Kernel::MFinish}));
  EXPECT_EQ(inner.stages[0].p0, (Vec4{0, 0, 1, 1}));
  EXPECT_EQ(inner.stages[1].c, MapInput::shape());  // times the shape

  const auto down = program(local_shadow(90, 10, 0, 0));
  EXPECT_EQ(down.stages[0].p0, (Vec4{0, 10, 0, 0}));
  EXPECT_EQ(down.stages[0].reach, 10);
  EXPECT_EQ(program(local_shadow(45, 10, 0, 0)).stages[0].p0, (Vec4{-7, 7, 0, 0}));

  // Spread and blur: the spread is measured on the field of the shifted coverage, then a
  // separable tent; that field depends on the coverage as far again as the shift.
  const auto spread = program(local_shadow(90, 10, 0.25f, 8));
  EXPECT_EQ(kernels(spread), (std::vector<Kernel>{Kernel::MShift, Kernel::MDilate, Kernel::MBlur,
                                                  Kernel::MBlur, Kernel::MFinish}));
  EXPECT_EQ(spread.fields, (std::vector<FieldRequest>{{FieldKind::Outside, 4, 0, 10}}));
  EXPECT_EQ(spread.stages[1].a, MapInput::stage(0));
  EXPECT_EQ(spread.stages[1].b, MapInput::field(FieldKind::Outside, 0, 10));
  EXPECT_EQ(spread.stages[1].p0, (Vec4{2, 0, 0, 0}));
  const auto tent = corvanthel_compose::effects::tent_kernel(6.0f);
  EXPECT_EQ(spread.stages[2].p0, (Vec4{0, float(tent.radius), 0, 0}));
  EXPECT_EQ(spread.stages[3].p0, (Vec4{1, float(tent.radius), 0, 0}));
  EXPECT_EQ(*spread.stages[3].row, tent.weights);
  EXPECT_EQ(spread.stage_reach({{{FieldKind::Outside, 0, 10}, 4}}),
            (std::vector<std::int32_t>{10, 17, 17 + tent.radius, 17 + 2 * tent.radius,
                                       17 + 2 * tent.radius}));
  // An inner shadow's choke: the inverted coverage's field, measured after the same shift.
  const auto choke = program(local_shadow(180, 3, 0.5f, 4, true));
  EXPECT_EQ(kernels(choke), (std::vector<Kernel>{Kernel::MShift, Kernel::MDilate, Kernel::MBlur,
                                                 Kernel::MBlur, Kernel::MFinish}));
  EXPECT_EQ(choke.fields, (std::vector<FieldRequest>{{FieldKind::InverseOutside, 4, 3, 0}}));
  EXPECT_EQ(choke.stages[1].b, MapInput::field(FieldKind::InverseOutside, 3, 0));
  // A spread that does not move uses the plain field.
  EXPECT_EQ(program(local_shadow(0, 0, 0.5f, 4)).fields,
            (std::vector<FieldRequest>{{FieldKind::Outside, 4}}));

  // A full spread leaves nothing to blur.
  EXPECT_EQ(kernels(program(with_spread(local_shadow(0, 0, 1.0f, 5), 1.0f))),
            (std::vector<Kernel>{Kernel::MDilate, Kernel::MFinish}));
}

TEST(FxProgram, GlowsStrokesAndBevels) {
  auto g = glow(rgb(1, 1, 0), GlowTechnique::Precise, 0.2f, 10);
  g.source = GlowSource::Center;
  const auto precise = program(inner_glow(g));
  ASSERT_EQ(kernels(precise), (std::vector<Kernel>{Kernel::MGlow, Kernel::MFinish}));
  EXPECT_EQ(precise.fields, (std::vector<FieldRequest>{{FieldKind::Inside, 13}}));
  EXPECT_EQ(precise.stages[0].p0, (Vec4{2, 9, 1, 0.5f}));
  g.technique = GlowTechnique::Softer;
  const auto softer = program(inner_glow(g));
  EXPECT_EQ(kernels(softer)[0], Kernel::MShift);
  EXPECT_EQ(softer.stages[0].p0, (Vec4{0, 0, 0, 1}));
  EXPECT_EQ(softer.stages.back().p0[1], 1.0f);  // inverted in the final stage

  const auto centre = program(stroke(rgb(0, 0, 1), 3, StrokePosition::Center));
  EXPECT_EQ(centre.outputs, 2u);
  EXPECT_EQ(centre.fields, (std::vector<FieldRequest>{{FieldKind::Outside, 4}, {FieldKind::Inside, 4}}));
  EXPECT_EQ(centre.stages[0].out, 0u);
  EXPECT_EQ(centre.stages[1].out, 1u);
  EXPECT_EQ(corvanthel_gpu::fx::scratch_slots(centre), (Slots{std::nullopt, std::nullopt}));
  EXPECT_EQ(program(stroke(rgb(0, 0, 1), 3, StrokePosition::Outside), true).fields[0].kind,
            FieldKind::LocalOutside);
  const auto none = program(stroke(rgb(0, 0, 1), 0, StrokePosition::Outside));
  EXPECT_TRUE(none.stages.empty());
  EXPECT_EQ(none.outputs, 2u);

  const auto overlay = program(color_overlay(rgb(1, 0, 0)));
  EXPECT_TRUE(overlay.stages.empty());
  EXPECT_EQ(overlay.key, 0u);
  EXPECT_EQ(overlay.outputs, 0u);

  auto b = bevel(BevelStyle::Emboss, BevelTechnique::ChiselHard, 5);
  const auto emboss = program(bevel_effect(b));
  ASSERT_EQ(emboss.stages[0].kernel, Kernel::MBevelH);
  EXPECT_EQ(emboss.stages[0].p0, (Vec4{1, 3.5f, 4.501f, 0}));
  EXPECT_EQ(emboss.fields[0], (FieldRequest{FieldKind::InsideHard, 8}));
  EXPECT_EQ(emboss.stages.back().out, 1u);
  EXPECT_EQ(emboss.stages.back().p1[1], 2.0f);
  b = bevel(BevelStyle::InnerBevel, BevelTechnique::Smooth, 0.3f);
  b.soften = 0.0f;
  // Built as size 1, whose tent has radius 0: the coverage is the height itself.
  const auto tiny = program(bevel_effect(b));
  EXPECT_EQ(kernels(tiny), (std::vector<Kernel>{Kernel::MBevelShade, Kernel::MBevelShade}));
  EXPECT_EQ(tiny.stages[0].a, MapInput::shape());
}

TEST(FxProgram, SatinSharesThreeScratchSlots) {
  fx::Satin s = satin(rgb(0, 0, 0), 30, 10, 10, false);
  const auto p = program(Effect{Effect::Satin{s}});
  EXPECT_EQ(kernels(p), (std::vector<Kernel>{Kernel::MShift, Kernel::MBlur, Kernel::MBlur,
                                             Kernel::MShift, Kernel::MBlur, Kernel::MBlur,
                                             Kernel::MFinish}));
  EXPECT_EQ(corvanthel_gpu::fx::scratch_slots(p), (Slots{0u, 1u, 0u, 1u, 2u, 1u, std::nullopt}));
}

TEST(FxProgram, KeysFollowEverythingAProgramDependsOn) {
  const auto a = program(local_shadow(90, 10, 0.25f, 8));
  EXPECT_EQ(a.key, program(local_shadow(90, 10, 0.25f, 8)).key);
  EXPECT_EQ(a.key & 1u, 1u);
  EXPECT_NE(a.key, program(local_shadow(90, 11, 0.25f, 8)).key);
  EXPECT_NE(a.key, program(local_shadow(90, 10, 0.25f, 9)).key);
  auto coloured = local_shadow(90, 10, 0.25f, 8);
  std::get<Effect::DropShadow>(coloured.kind).color = rgb(1, 0, 0);
  EXPECT_EQ(a.key, program(coloured).key);  // the colour is painted, not mapped
}

// The effect check on a compositor whose device renders single-channel floats.
corvanthel_gpu::Compositor checked(std::uint32_t device_limit = 8192) {
  corvanthel_gpu::Compositor c;
  c.maps_ok = true;
  c.device_limit = device_limit;
  c.set_texture_limit(device_limit);
  return c;
}

std::string reason(const corvanthel_gpu::Compositor& c, const Document& d) {
  const auto r = c.supports(d);
  return r ? r->reason : "";
}

Document with_layer_effect(Effect e, std::uint32_t side = 40) {
  Document d = document(side, side);
  const auto far = std::int32_t(side) - 5;
  Layer l = raster("L", Rect{5, 5, far, far}, {1, 0, 0, 1});
  l.effects.items.push_back(std::move(e));
  d.layers.push_back(std::move(l));
  return d;
}

TEST(FxProgram, TheEffectCheckRefusesNoiseWideBlursAndFarReach) {
  const auto c = checked();
  const std::string accepted;
  EXPECT_EQ(reason(c, with_layer_effect(local_shadow(0, 0, 0, 2047))), accepted);
  EXPECT_EQ(reason(c, with_layer_effect(local_shadow(0, 0, 0, 2048))),
            "effect blur on `L` too wide for the GPU path");
  auto noisy = local_shadow(0, 0, 0, 5);
  std::get<Effect::DropShadow>(noisy.kind).noise = 0.01f;
  EXPECT_EQ(reason(c, with_layer_effect(noisy)), "effect noise on `L` uses the CPU path");
  std::get<Effect::DropShadow>(noisy.kind).common.enabled = false;
  EXPECT_EQ(reason(c, with_layer_effect(noisy)), accepted);

  // Built per cell: the device must hold a cell and twice the apron.
  const auto small = checked(300);
  EXPECT_EQ(reason(small, with_layer_effect(local_shadow(0, 0, 0, 30), 400)),
            "effects of `L` reach too far to build per page");
  EXPECT_EQ(reason(small, with_layer_effect(color_overlay(rgb(0, 1, 0)), 400)), accepted);
  const Document overlaid = with_layer_effect(color_overlay(rgb(0, 1, 0)));
  EXPECT_EQ(corvanthel_gpu::Compositor::fx_apron(overlaid, overlaid.layers[0]), 2);

  auto lacking = checked();
  lacking.maps_ok = false;
  EXPECT_EQ(reason(lacking, with_layer_effect(local_shadow(0, 0, 0, 5))),
            "layer effects need float effect-map render targets, which this GPU lacks");
}

}  // namespace
