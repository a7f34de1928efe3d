// Effect passes of the plan: their order, the effect maps they read and the flags of the paints
// and of the merge.
#include <gtest/gtest.h>

#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/plan.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace corvanthel_compose::testing;
using corvanthel_gpu::plan::Kernel;
using corvanthel_gpu::plan::MapRef;
using corvanthel_gpu::plan::Pass;
using corvanthel_gpu::plan::Plan;
namespace sh = corvanthel_gpu::shader;
using corvanthel_geom::Rect;

const Rect kCanvas{0, 0, 8, 6};

Layer styled(std::vector<fx::Effect> effects, const Rect& area = kCanvas) {
  Layer l = raster("Styled", area, {1, 0, 0, 1});
  l.effects.items = std::move(effects);
  return l;
}

Plan planned(std::vector<Layer> layers) {
  Document d = document(8, 6, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(layers);
  auto p = corvanthel_gpu::plan::plan(d);
  if (!p) ADD_FAILURE() << p.error().text();
  return p ? std::move(*p) : Plan{};
}

std::vector<const Pass*> of_kernel(const Plan& p, Kernel k) {
  std::vector<const Pass*> out;
  for (const Pass& pass : p.passes)
    if (pass.kernel == k) out.push_back(&pass);
  return out;
}

// Every pass reads only slots written before it, never the slot it writes, and the result is a
// slot of the plan.
void expect_well_formed(const Plan& p) {
  std::vector<bool> written(p.slots, false);
  for (std::size_t i = 0; i < p.passes.size(); ++i) {
    const Pass& pass = p.passes[i];
    ASSERT_LT(pass.target, p.slots) << i;
    for (const auto& s : {pass.a, pass.b, pass.c, pass.d}) {
      if (!s) continue;
      ASSERT_LT(*s, p.slots) << i;
      EXPECT_TRUE(written[*s]) << "pass " << i << " reads slot " << *s << " before it is written";
      if (pass.kernel != Kernel::CopyRect) {
        EXPECT_NE(*s, pass.target) << "pass " << i << " writes a slot it reads";
      }
    }
    written[pass.target] = true;
  }
  EXPECT_LT(p.result, p.slots);
}

TEST(FxPlan, OverlayChainWorkedOutByHand) {
  const Plan p = planned({styled({color_overlay(rgb(0, 1, 0), 0.5f)})});
  std::vector<std::string> got;
  for (const Pass& pass : p.passes) {
    std::string s = std::string(name(pass.kernel)) + " " + std::to_string(pass.target);
    if (pass.a) s += "<" + std::to_string(*pass.a);
    if (pass.b) s += "," + std::to_string(*pass.b);
    if (pass.c) s += "," + std::to_string(*pass.c);
    got.push_back(s);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Clear 0", "Content 1", "FxInit 2<1", "FxPaint 3<2,1",
                                           "FxInit 2<3,1", "FxMerge 3<0,2,0", "CopyRect 0<3"}));
  // The overlay's reach is 0, so the region is the layer grown by the apron of 2.
  const Rect region{-2, -2, 10, 8};
  for (std::size_t i = 1; i < p.passes.size(); ++i) EXPECT_EQ(p.passes[i].bounds, region) << i;
  ASSERT_EQ(p.effect_layers.size(), 1u);
  EXPECT_EQ(p.effect_layers[0].region, region);
  EXPECT_EQ(p.effect_layers[0].shape_bounds, kCanvas);
  const Pass& paint = p.passes[3];
  EXPECT_EQ(paint.kind, 1);
  EXPECT_EQ(paint.flags, sh::F_GATE);
  EXPECT_EQ(paint.opacity, 0.5f);
  EXPECT_EQ(paint.color, (corvanthel_gpu::plan::Vec4{0, 1, 0, 1}));
  EXPECT_EQ(p.passes[2].kind, 2);
  EXPECT_EQ(p.passes[4].kind, 3);
  EXPECT_EQ(p.result, 0u);
}

TEST(FxPlan, LaterDropShadowPaintsFirst) {
  const Plan p = planned({styled({drop_shadow(shadow(rgb(0, 0, 0), 90, 2, 0, 3)),
                                  drop_shadow(shadow(rgb(0, 0, 1), 90, 4, 0, 3))})});
  const auto paints = of_kernel(p, Kernel::FxPaint);
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0]->map, (MapRef{0, 1, 0}));
  EXPECT_EQ(paints[1]->map, (MapRef{0, 0, 0}));
  EXPECT_EQ(paints[0]->color, (corvanthel_gpu::plan::Vec4{0, 0, 1, 1}));
  expect_well_formed(p);
}

TEST(FxPlan, KnockoutShadowFollowsFillOpacity) {
  for (float fill_opacity : {1.0f, 0.0f}) {
    fx::Shadow s = shadow(rgb(0, 0, 0), 90, 2, 0, 3);
    s.knocks_out = true;
    Layer l = styled({drop_shadow(s)});
    l.fill_opacity = fill_opacity;
    const Plan p = planned({l});
    const auto paints = of_kernel(p, Kernel::FxPaint);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0]->flags, sh::F_KNOCKOUT);
    EXPECT_EQ(paints[0]->p4[3], 1.0f - fill_opacity);
    EXPECT_EQ(paints[0]->kind, 0);
    EXPECT_EQ(of_kernel(p, Kernel::FxInit)[0]->opacity, fill_opacity);
  }
}

TEST(FxPlan, CenterStrokePaintsBothBands) {
  const Plan p = planned({styled({stroke(rgb(0, 0, 0), 1, fx::StrokePosition::Center)})});
  const auto inside = of_kernel(p, Kernel::FxPaint);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0]->map, (MapRef{0, 0, 1}));
  EXPECT_EQ(inside[0]->p2[3], 1.0f);  // min(0.5 + 0.5, 1)
  EXPECT_EQ(inside[0]->flags, sh::F_GATE);
  const auto strokes = of_kernel(p, Kernel::FxStroke);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0]->kind, 0);
  EXPECT_EQ(strokes[1]->kind, 1);
  EXPECT_EQ(strokes[0]->flags, sh::F_STROKE_OUT | sh::F_FIRST);
  EXPECT_EQ(of_kernel(p, Kernel::FxStrokeEnd).size(), 1u);
  expect_well_formed(p);
  // Size 0 paints nothing.
  const Plan none = planned({styled({stroke(rgb(0, 0, 0), 0, fx::StrokePosition::Center)})});
  EXPECT_TRUE(of_kernel(none, Kernel::FxPaint).empty());
  EXPECT_TRUE(of_kernel(none, Kernel::FxStroke).empty());
}

TEST(FxPlan, EarlierOutsideStrokeTakesCoverageFirst) {
  const Plan p = planned({styled({stroke(rgb(1, 0, 0), 2, fx::StrokePosition::Outside),
                                  stroke(rgb(0, 0, 1), 4, fx::StrokePosition::Outside)})});
  const auto strokes = of_kernel(p, Kernel::FxStroke);
  ASSERT_EQ(strokes.size(), 4u);
  EXPECT_EQ(strokes[0]->map, (MapRef{0, 0, 0}));
  EXPECT_NE(strokes[0]->flags & sh::F_FIRST, 0u);
  EXPECT_EQ(strokes[2]->map, (MapRef{0, 1, 0}));
  EXPECT_EQ(strokes[2]->flags & sh::F_FIRST, 0u);
  // The second colour pass reads the coverage and the colour so far.
  EXPECT_EQ(strokes[2]->c, strokes[1]->target);
  EXPECT_EQ(strokes[2]->d, strokes[0]->target);
  EXPECT_EQ(strokes[3]->c, strokes[1]->target);
  const auto end = of_kernel(p, Kernel::FxStrokeEnd);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0]->b, strokes[2]->target);
  EXPECT_EQ(end[0]->c, strokes[3]->target);
  expect_well_formed(p);
}

TEST(FxPlan, MissingPatternOverlayAddsNoPass) {
  fx::Effect overlay{
      fx::Effect::PatternOverlay{common(), "gone", "no-id", 1.0f, 0.0f, false, {0, 0}}};
  const Plan p = planned({styled({overlay})});
  EXPECT_TRUE(of_kernel(p, Kernel::FxPaint).empty());
  EXPECT_EQ(of_kernel(p, Kernel::FxMerge).size(), 1u);
}

TEST(FxPlan, ClippedLayerWithEffectsStartsFromAnOpaqueBase) {
  Layer c = styled({color_overlay(rgb(0, 1, 0))});
  c.clipped = true;
  const Plan p = planned({raster("Base", kCanvas, {0, 0, 1, 1}), c});
  const auto inits = of_kernel(p, Kernel::FxInit);
  ASSERT_FALSE(inits.empty());
  EXPECT_EQ(inits[0]->kind, 1);
  const auto merges = of_kernel(p, Kernel::FxMerge);
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0]->flags, sh::F_ATOP);
  expect_well_formed(p);
}

TEST(FxPlan, LayerOpaqueOutsideItsTilesRunsOverTheWholeCanvas) {
  const float red[4] = {1, 0, 0, 1};
  Surface opaque = Surface::with_default(kRgbaF32, red);
  const float green[4] = {0, 1, 0, 1};
  opaque.fill_rect(Rect{1, 1, 2, 2}, green);
  Layer l = raster("Opaque", std::move(opaque));
  l.effects.items = {color_overlay(rgb(0, 1, 0))};
  const Plan p = planned({l});
  const auto merges = of_kernel(p, Kernel::FxMerge);
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0]->bounds, kCanvas);
  EXPECT_EQ(p.passes.back().bounds, kCanvas);
  // Its maps cover the canvas grown by the apron: the default pixel is shape wherever it is read.
  EXPECT_EQ(p.effect_layers[0].region,
            (Rect{kCanvas.x0 - 2, kCanvas.y0 - 2, kCanvas.x1 + 2, kCanvas.y1 + 2}));
}

TEST(FxPlan, BevelsPaintHighlightThenShadow) {
  const Plan p = planned(
      {styled({bevel_effect(bevel(fx::BevelStyle::InnerBevel, fx::BevelTechnique::Smooth, 3)),
               bevel_effect(bevel(fx::BevelStyle::OuterBevel, fx::BevelTechnique::Smooth, 3)),
               bevel_effect(bevel(fx::BevelStyle::Emboss, fx::BevelTechnique::Smooth, 3))})});
  const auto paints = of_kernel(p, Kernel::FxPaint);
  ASSERT_EQ(paints.size(), 6u);
  const MapRef want[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {0, 2, 0}, {0, 2, 1}};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(paints[i]->map, want[i]) << i;
  EXPECT_EQ(paints[0]->flags, sh::F_REL);
  EXPECT_EQ(paints[2]->flags, 0u);
  const auto merges = of_kernel(p, Kernel::FxMerge);
  ASSERT_EQ(merges.size(), 2u);
  EXPECT_EQ(merges[1]->flags, sh::F_NO_LAYER);
  EXPECT_EQ(merges[1]->a, merges[1]->b);
  expect_well_formed(p);
}

TEST(FxPlan, TextGammaOneMergesWithoutTheFlag) {
  const float before = corvanthel_compose::psblend::text_gamma_setting();
  corvanthel_compose::psblend::set_text_gamma_setting(1.0f);
  corvanthel_doc::text::TextLayer type;
  type.cache = solid(kCanvas, {0, 0, 0, 1});
  Layer text("T", LayerContent{std::move(type)});
  text.effects.items = {color_overlay(rgb(0, 1, 0))};
  const Plan p = planned({text});
  EXPECT_EQ(of_kernel(p, Kernel::FxMerge)[0]->flags, 0u);
  EXPECT_EQ(of_kernel(p, Kernel::FxMerge)[0]->p4[3], 1.0f);
  corvanthel_compose::psblend::set_text_gamma_setting(before);
}

TEST(FxPlan, EveryEffectKindTogetherIsWellFormed) {
  std::vector<fx::Effect> all = {
      drop_shadow(shadow(rgb(0, 0, 0), 90, 2, 0, 3)),
      inner_shadow(shadow(rgb(0, 0, 0), 90, 2, 0, 3)),
      outer_glow(glow(rgb(1, 1, 0), fx::GlowTechnique::Softer, 0, 4)),
      inner_glow(glow(rgb(1, 1, 0), fx::GlowTechnique::Precise, 0, 4)),
      stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Inside),
      stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Outside),
      color_overlay(rgb(0, 1, 0)),
      fx::Effect{fx::Effect::Satin{satin(rgb(0, 0, 0), 45, 3, 4, false)}},
      bevel_effect(bevel(fx::BevelStyle::PillowEmboss, fx::BevelTechnique::Smooth, 3)),
  };
  Layer clip = styled({color_overlay(rgb(0, 0, 1))}, Rect{1, 1, 3, 3});
  clip.clipped = true;
  const Plan p =
      planned({raster("Under", kCanvas, {1, 1, 1, 1}), styled(all, Rect{1, 1, 4, 4}), clip});
  expect_well_formed(p);
  EXPECT_EQ(p.effect_layers.size(), 2u);
}

}  // namespace
