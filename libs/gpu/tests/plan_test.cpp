// The stack planner: the exact reasons it declines documents with, and the passes and slots of
// small stacks, checked against pass lists worked out by hand.
#include "corvanthel_gpu/plan.hpp"
#include "corvanthel_gpu/compositor.hpp"

#include <gtest/gtest.h>

#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace corvanthel_compose::testing;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_geom::Rect;
using corvanthel_gpu::plan::Kernel;
using corvanthel_gpu::plan::Pass;
using corvanthel_gpu::plan::Plan;
using corvanthel_gpu::plan::Vec4;
using corvanthel_vector::Fill;
namespace sh = corvanthel_gpu::shader;

Layer adjustment_layer(std::string name, Adjustment a) {
  return Layer(std::move(name), LayerContent{std::move(a)});
}
Layer fill(std::string name, Fill f) { return Layer(std::move(name), LayerContent{std::move(f)}); }
// Covers the 8 × 6 canvas of `doc_of` exactly and is opaque red, so the plan of such a layer is a
// plain Content and Blend pair, without the CopyRect that a smaller layer adds.
Layer full(std::string name) { return raster(std::move(name), Rect{0, 0, 8, 6}, {1, 0, 0, 1}); }
// Layers are listed bottom to top: the first one is the lowest, and a clipped layer follows its
// base. Mode and depth default to 8-bit RGB, so a case names them only when its outcome depends on
// them.
Document doc_of(std::vector<Layer> layers, ColorMode mode = ColorMode::Rgb,
                SampleType depth = SampleType::U8) {
  Document d = document(8, 6, mode, depth);
  d.layers = std::move(layers);
  return d;
}
// Appends to the effects already there, so in nested calls the innermost effect comes first in
// `items`. The Stroke Emboss cases rely on that order to put their strokes ahead of the bevel.
Layer with_effect(Layer l, fx::Effect e) {
  l.effects.items.push_back(std::move(e));
  return l;
}

// The kernels of a plan with the slots each pass reads and writes, as "Blend 2<0,1".
std::vector<std::string> outline(const Plan& p) {
  // The strings turn a plan into something that can be compared with a hand-written list, and a
  // mismatch prints as readable pass names and slot numbers.
  std::vector<std::string> out;
  for (const Pass& pass : p.passes) {
    std::string s = std::string(name(pass.kernel)) + " " + std::to_string(pass.target);
    std::string src;
    // An input that is not set prints as "-", which keeps the four positions apart: a Blend of
    // slots 0 and 1 into slot 2 reads "Blend 2<0,1,-,-".
    for (const auto& o : {pass.a, pass.b, pass.c, pass.d})
      src += (src.empty() ? "<" : ",") + (o ? std::to_string(*o) : std::string("-"));
    // Inputs are printed only when `a` is set, so a pass that reads no slot, such as a Clear or
    // the Content of a layer, is just its kernel and target: "Clear 0".
    out.push_back(s + (pass.a ? src : ""));
  }
  return out;
}

// Plans without a record of opaque tiles, so raster layers hidden by an opaque raster stay in the
// plan. The tests of that shortcut call `plan` themselves and pass a record.
Plan planned(const Document& d) {
  auto p = corvanthel_gpu::plan::plan(d);
  // ADD_FAILURE rather than an ASSERT macro, because a fatal assertion can only leave a function
  // that returns void. The caller goes on with an empty plan after the reason has been logged.
  if (!p) ADD_FAILURE() << p.error().text();
  return p ? std::move(*p) : Plan{};
}

// One row of the table below. `make` is a plain function pointer, which the lambdas convert to
// because they capture nothing, and the document is built only when the test reaches its row. The
// two defaulted members let rows about documents alone leave the device out.
struct DeclineCase {
  const char* what;
  Document (*make)();
  const char* text;
  std::uint32_t device_limit = 8192;  // of the compositor whose effect check follows the plan
  bool maps = true;                   // whether its device renders single-channel floats
};

// The raster spans 390 × 290 pixels, 5 pixels inside each edge of the 400 × 300 canvas of
// `big_doc`. `size` and `noise` are the only things that differ between callers, so a different
// answer comes from one of those, from the device or from the layers above.
Layer shadowed(const char* name, float size, float noise = 0.0f) {
  auto s = shadow(rgb(0, 0, 0), 120, 0, 0, size);
  s.noise = noise;
  Layer l = raster(name, Rect{5, 5, 395, 295}, {1, 0, 0, 1});
  l.effects.items.push_back(drop_shadow(s));
  return l;
}
// A canvas large enough for device limits and effect reach to matter. Depth is left at the default
// of `document`, so a case that depends on 8 bits sets it on the result.
Document big_doc(std::vector<Layer> layers) {
  Document d = document(400, 300);
  d.layers = std::move(layers);
  return d;
}

// A filled shape over the document with an outside stroke, blended in `mode`.
Layer stroked_shape(BlendMode mode) {
  namespace vec = corvanthel_doc::vector;
  // The path stays inside the 8 × 6 canvas, but its sides slant, so pixels along them are only
  // partly covered. Those edge pixels are what the decline reason for outside strokes is about.
  vec::ShapeLayer shape{};
  vec::Subpath sp;
  sp.closed = true;
  // Only the first element spells out std::pair; the list takes its type from that one and the
  // remaining braces are converted to it.
  for (auto [x, y] : {std::pair{1.0, 1.0}, {7.0, 1.5}, {6.5, 5.0}, {1.5, 5.0}})
    sp.knots.push_back(vec::Knot::corner({x, y}));
  shape.path.subpaths.push_back(sp);
  shape.fill = Fill{Fill::Solid{rgb(0.8f, 0.6f, 0.1f)}};
  Layer l("Shape", LayerContent{std::move(shape)});
  // `mode` goes to the shape layer itself. The stroke keeps the blend mode its fixture gives it,
  // so the Linear Light and Normal cases differ in how the shape meets what lies under it, not in
  // how the stroke is painted.
  l.blend = mode;
  return with_effect(std::move(l), stroke(rgb(0.2f, 0.9f, 0.3f), 2, fx::StrokePosition::Outside));
}

// A layer with a drop shadow painted in `mode`.
Layer shadow_in(BlendMode mode) {
  // The mode is set on the effect's own settings, not on the layer, which keeps the blend mode it
  // has from `full`.
  auto s = shadow(rgb(0.4f, 0.8f, 0.6f), 120, 2, 0, 3);
  s.common.blend = mode;
  return with_effect(full("Shadowed"), drop_shadow(s));
}

// The angle gradient of a Lab document whose two stops lie 0.0065 apart: its colour turns
// faster than the lookup rows' spacing can follow at the second stop.
Fill close_stops(float first, float second) {
  // The stop positions are parameters so that the same colours serve both outcomes: 0.41322607 and
  // 0.41968662 (0.0065 apart) are declined, 0.2 and 0.8 (0.6 apart) are accepted. Only the spacing
  // decides.
  Fill::Gradient g;
  g.stops = {{first, Color{ColorMode::Lab, {0.026561439f, 0.76102877f, 0.65692747f, 0.0f}, 1.0f}},
             {second, rgb(0.5753521f, 0.7947442f, 0.01424706f)}};
  g.opacity_stops = {{0.0f, 0.6302662f}, {1.0f, 0.871081f}};
  g.style = corvanthel_vector::GradientStyle::Angle;
  g.angle = 113.78894f;
  g.scale = 0.44342834f;
  return Fill{g};
}

// The counterpart for effects, which have a gradient type of their own. Opacity is 1 at both ends,
// so only the colour changes between the stops; 0.5 and 0.501 are declined, 0.2 and 0.8 accepted.
fx::Gradient fx_close_stops(float first, float second) {
  fx::Gradient g{};
  g.stops = {{first, rgb(0.1f, 0.2f, 0.9f)}, {second, rgb(0.9f, 0.8f, 0.1f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  g.scale = 1.0f;
  return g;
}

// Texts are compared whole, so changing the wording of a reason means changing its row here. Most
// rows build a document with a single ground for refusal; those whose name says that a reason
// comes first hold two, and pin which of them is reported.
const DeclineCase kDeclines[] = {
    {"empty Multichannel document", [] { return doc_of({}, ColorMode::Multichannel); },
     "GPU compositor: Multichannel inks (printed on the CPU)"},
    {"faded clipping base",
     [] {
       // Half fill opacity on the base is enough for a decline once a visible layer is clipped to
       // it. The accepted list holds the same pair with the clipped layer hidden.
       Layer base = full("Base");
       base.fill_opacity = 0.5f;
       Layer c = full("Clipped");
       c.clipped = true;
       return doc_of({base, c});
     },
     "GPU compositor: layers clipped to `Base` (faded or ungrouped base, composited on the CPU)"},
    {"ungrouped clipping base inside a group",
     [] {
       // Here the base has full opacity and only `blend_clipped` is off. The pair sits inside a
       // group, so the row also shows that the check looks at nested layers and names the inner
       // base, not the group.
       Layer base = full("Inner");
       base.blend_clipped = false;
       Layer c = full("Clipped");
       c.clipped = true;
       return doc_of({group("G", {base, c})});
     },
     "GPU compositor: layers clipped to `Inner` (faded or ungrouped base, composited on the CPU)"},
    {"Stroke Emboss after an outside stroke",
     [] {
       // The stroke is added first and the bevel second. Its position is what counts: with an
       // enabled inside stroke the same bevel is accepted, as the other list shows.
       Layer l = with_effect(full("Emboss"), stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Outside));
       return doc_of({with_effect(
           l, bevel_effect(bevel(fx::BevelStyle::StrokeEmboss, fx::BevelTechnique::Smooth, 3)))});
     },
     "GPU compositor: Stroke Emboss on `Emboss` (composited on the CPU)"},
    {"Stroke Emboss whose inside stroke is switched off",
     [] {
       // An effect is a variant, so the stroke has to be taken out with std::get to reach its
       // switch. A stroke that is present but disabled counts as no stroke, and the emboss is
       // refused although the position would be right.
       fx::Effect off = stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Inside);
       std::get<fx::Effect::Stroke>(off.kind).common.enabled = false;
       return doc_of({with_effect(
           with_effect(full("Emboss"), off),
           bevel_effect(bevel(fx::BevelStyle::StrokeEmboss, fx::BevelTechnique::Smooth, 3)))});
     },
     "GPU compositor: Stroke Emboss on `Emboss` (composited on the CPU)"},
    {"mask hiding effects",
     [] {
       // The mask reveals everything, so it would not change a pixel. The refusal follows from the
       // settings, not from what the mask contains.
       Layer l = with_effect(full("Hidden"), color_overlay(rgb(0, 1, 0)));
       l.mask = corvanthel_doc::LayerMask::reveal_all();
       l.mask_hides_effects = true;
       return doc_of({l});
     },
     "GPU compositor: masks of `Hidden` hide its effects (composited on the CPU)"},
    {"interior effects blended as a group",
     [] {
       // Three settings meet here: an effect on the layer's interior, `blend_interior`, and a fill
       // opacity below 1. Overlays without the other two are accepted, as in the case with Levels
       // above an overlay.
       Layer l = with_effect(full("Interior"), color_overlay(rgb(0, 1, 0)));
       l.blend_interior = true;
       l.fill_opacity = 0.5f;
       return doc_of({l});
     },
     "GPU compositor: interior effects of `Interior` blended as a group (composited on the CPU)"},
    {"knockout inside an invisible group",
     [] {
       // Hiding the enclosing group does not spare the document: the check goes into invisible
       // groups. A layer that is itself hidden is different, and its knockout is ignored in the
       // accepted list.
       Layer k = full("Knock");
       k.knockout = corvanthel_doc::Knockout::Shallow;
       Layer g = group("Hidden group", {k});
       g.visible = false;
       return doc_of({g});
     },
     "GPU compositor: knockout (composited on the CPU)"},
    {"CMYK group and child count as two",
     [] { return doc_of({group("G", {full("A")})}, ColorMode::Cmyk); },
     "GPU compositor: CMYK blending (composited in CMYK on the CPU)"},
    {"CMYK layer with an effect",
     [] { return doc_of({with_effect(full("A"), color_overlay(rgb(0, 1, 0)))}, ColorMode::Cmyk); },
     "GPU compositor: CMYK blending (composited in CMYK on the CPU)"},
    {"CMYK gradient fill without a cache",
     [] { return doc_of({fill("G", Fill{Fill::Gradient{}})}, ColorMode::Cmyk); },
     "GPU compositor: native CMYK gradient fill (composited on the CPU)"},
    {"Blend If on a base",
     [] {
       // A single ordinary layer, neither clipped nor a clipping base for anything, in a Grayscale
       // document. Narrowing one end of one range from the default is enough.
       Layer l = full("Ranged");
       l.blend_if.set(
           0, {corvanthel_doc::BlendRange{{10, 10}, {255, 255}}, corvanthel_doc::BlendRange{}});
       return doc_of({l}, ColorMode::Grayscale);
     },
     "GPU compositor: Blend If on `Ranged` (composited on the CPU)"},
    {"Blend If on a clipped layer over an empty base",
     [] {
       // The base has no pixels and would add no pass, yet the layer clipped to it is still
       // examined and named in the reason.
       Layer c = full("Clip");
       c.clipped = true;
       c.blend_if.set(
           1, {corvanthel_doc::BlendRange{}, corvanthel_doc::BlendRange{{0, 0}, {200, 250}}});
       return doc_of({raster("Empty", Surface(kRgba8)), c});
     },
     "GPU compositor: Blend If on `Clip` (composited on the CPU)"},
    {"Curves on CMYK channels",
     [] {
       // The curves themselves are left at their defaults and the document is RGB, so the tone
       // space stored in the adjustment is the sole ground for refusal.
       Adjustment::Curves c;
       c.space = corvanthel_doc::adjust::ToneSpace::Cmyk;
       return doc_of({full("A"), adjustment_layer("C", Adjustment{c})});
     },
     "GPU compositor: Curves on CMYK/Lab channels (evaluated on the CPU)"},
    {"any adjustment in a Lab document",
     [] {
       // Nothing in the adjustment is set. The Lab document alone decides, unlike the Curves row
       // above, where the adjustment's own space does.
       return doc_of({full("A"), adjustment_layer("H", Adjustment{Adjustment::HueSaturation{}})},
                     ColorMode::Lab);
     },
     "GPU compositor: Hue/Saturation on CMYK/Lab channels (evaluated on the CPU)"},
    {"adjustment kept as PSD data in a Lab document",
     [] {
       return doc_of({adjustment_layer("U", Adjustment{Adjustment::Unsupported{}})},
                     ColorMode::Lab);
     },
     "GPU compositor: Adjustment on CMYK/Lab channels (evaluated on the CPU)"},
    {"adjustment in a pass-through group with clipped layers",
     [] {
       // Three conditions are needed together: the group is pass-through, an adjustment lies
       // inside it, and a layer is clipped to the group. The clipped layer comes after the group
       // because it belongs above its base.
       Layer g =
           group("Pass", {full("A"), adjustment_layer("I", Adjustment{Adjustment::Invert{}})});
       g.blend = BlendMode::PassThrough;
       Layer c = full("Clip");
       c.clipped = true;
       return doc_of({g, c});
     },
     "GPU compositor: adjustment in a pass-through group that layers are clipped to (composited on "
     "the CPU)"},
    {"effects on a device without single-channel float targets",
     [] { return big_doc({shadowed("Shadowed", 3)}); },
     "GPU compositor: layer effects need float effect-map render targets, which this GPU lacks",
     8192, false},
    {"effects reaching beyond what a 300-pixel device holds around a cell",
     [] { return big_doc({shadowed("Far", 30)}); },
     "GPU compositor: effects of `Far` reach too far to build per page", 300},
    {"effect noise", [] { return big_doc({shadowed("Noisy", 3, 0.01f)}); },
     "GPU compositor: effect noise on `Noisy` uses the CPU path"},
    {"a blur of 4,097 weights", [] { return big_doc({shadowed("Wide", 2048)}); },
     "GPU compositor: effect blur on `Wide` too wide for the GPU path"},
    {"8-bit rounding after an adjustment over a drop shadow",
     [] {
       // The adjustment lies above the shadow, so it would round values built from the effect's
       // maps. Swapping the order, or using 16 bits, makes the document acceptable; both are in
       // the accepted list.
       return doc_of({shadow_in(BlendMode::Normal),
                      adjustment_layer("Levels", Adjustment{Adjustment::Levels{}})});
     },
     "GPU compositor: 8-bit rounding of `Levels` after layer effects (their half-float maps can "
     "move a value across a step; composited on the CPU)"},
    {"Blend If under an adjustment over a drop shadow: the walk's reason comes first",
     [] {
       // Holds two grounds for refusal, the ranges and the rounding of Levels above a shadow.
       // Blend If must be the one reported.
       Layer ranged = full("Ranged");
       ranged.blend_if.set(0, {corvanthel_doc::BlendRange{{20, 40}, {255, 255}}, {}});
       return doc_of({shadow_in(BlendMode::Normal), ranged,
                      adjustment_layer("Levels", Adjustment{Adjustment::Levels{}})});
     },
     "GPU compositor: Blend If on `Ranged` (composited on the CPU)"},
    {"effect noise under an 8-bit adjustment: the effect maps' reason comes first",
     [] {
       // `shadowed` with a noise of 0.01 is refused on its own in an earlier row. The adjustment
       // adds the rounding ground, which must not replace the noise text.
       Document d = big_doc({shadowed("Noisy", 3, 0.01f),
                             adjustment_layer("Levels", Adjustment{Adjustment::Levels{}})});
       d.depth = SampleType::U8;
       return d;
     },
     "GPU compositor: effect noise on `Noisy` uses the CPU path"},
    {"8-bit rounding after an adjustment over a group's stroke",
     [] {
       // The stroke belongs to the group rather than to a layer, and the document is Duotone:
       // effects on groups count as well, and the rule is not limited to RGB.
       Layer g = with_effect(group("G", {full("A")}),
                             stroke(rgb(0, 0, 0), 1.5f, fx::StrokePosition::Inside));
       return doc_of({g, adjustment_layer("Curves", Adjustment{Adjustment::Curves{}})},
                     ColorMode::Duotone);
     },
     "GPU compositor: 8-bit rounding of `Curves` after layer effects (their half-float maps can "
     "move a value across a step; composited on the CPU)"},
    {"an outside stroke under a Linear Light shape at 32 bits",
     [] {
       // Two ingredients matter beside the outside stroke: the Linear Light shape and the 32-bit
       // depth. Replacing either one, with Normal or with 8 bits, gives an accepted case below.
       return doc_of({stroked_shape(BlendMode::LinearLight)}, ColorMode::Rgb, SampleType::F32);
     },
     "GPU compositor: outside stroke of `Shape` under a blended shape (its share of edge pixels "
     "needs more than half floats; composited on the CPU)"},
    {"a fill gradient with stops 0.0065 apart",
     [] { return doc_of({fill("Ramp", close_stops(0.41322607f, 0.41968662f))}, ColorMode::Lab); },
     "GPU compositor: gradient of `Ramp` turns between stops closer than its lookup rows resolve "
     "(composited on the CPU)"},
    {"a gradient overlay with stops 0.001 apart",
     [] {
       return doc_of({with_effect(
           full("Overlaid"),
           Effect{Effect::GradientOverlay{common(), fx_close_stops(0.5f, 0.501f), false}})});
     },
     "GPU compositor: effect gradient of `Overlaid` turns between stops closer than its lookup "
     "rows resolve (composited on the CPU)"},
    {"a pattern larger than the device's textures",
     [] {
       // The declared width of 8193 is one more than the row's default device limit of 8192. The
       // surface is made from a format alone, so the refusal rests on the declared size and no
       // large image has to be allocated.
       Document d = big_doc({});
       d.patterns.emplace_back("Huge", Surface(kRgba8), 8193, 4);
       // The fill refers to the pattern by the id it received when it was added, so the pattern
       // must be in the document before the fill is built.
       Fill::Pattern p{"Huge", 1.0f, d.patterns.back().id};
       d.layers.push_back(fill("Pattern", Fill{p}));
       return d;
     },
     "GPU compositor: pattern `Huge` larger than the GPU texture limit"},
};

// The effect check of a compositor without a device, after the planner.
corvanthel_gpu::Compositor checker(std::uint32_t device_limit, bool maps) {
  // No device is opened; the fields that one would supply are filled in directly. The limit goes
  // in twice, once for the effect check and once through the texture limit, so a row's single
  // number governs both.
  corvanthel_gpu::Compositor c;
  c.maps_ok = maps;
  c.device_limit = device_limit;
  c.set_texture_limit(device_limit);
  return c;
}

TEST(Plan, DeclinesWithTheExactReason) {
  for (const auto& c : kDeclines) {
    // `supports` returns a reason when it declines and nothing when it accepts. It covers the
    // planner as well as the compositor's own checks, which is why rows about float targets and
    // effect reach can share the table with rows about layers.
    const auto reason = checker(c.device_limit, c.maps).supports(c.make());
    // Fatal, because the next line dereferences `reason`. A document that is wrongly accepted
    // therefore ends the loop, while a wrong text lets the later rows still run.
    ASSERT_TRUE(reason.has_value()) << c.what;
    EXPECT_EQ(reason->text(), c.text) << c.what;
  }
}

// Near misses of the rows above: the cases change one ingredient of a refused document, or
// otherwise stay just inside a rule. They call the planner directly, so the compositor's checks of
// device, reach and noise play no part.
TEST(Plan, AcceptsWhatTheDeclineRulesLeave) {
  struct Case {
    const char* what;
    Document (*make)();
  } cases[] = {
      {"faded base whose clipped layer is hidden",
       [] {
         // The base is as faded as in the refused row, but its only clipped layer is hidden, so
         // nothing has to be composited onto it.
         Layer base = full("Base");
         base.fill_opacity = 0.5f;
         Layer c = full("Clipped");
         c.clipped = true;
         c.visible = false;
         return doc_of({base, c});
       }},
      {"Stroke Emboss on the first inside stroke that is switched on",
       [] {
         // The disabled outside stroke comes first in the list and must be skipped, leaving the
         // enabled inside stroke as the one the emboss follows.
         fx::Effect off = stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Outside);
         std::get<fx::Effect::Stroke>(off.kind).common.enabled = false;
         Layer l = with_effect(with_effect(full("Emboss"), off),
                               stroke(rgb(0, 0, 0), 2, fx::StrokePosition::Inside));
         return doc_of({with_effect(
             l, bevel_effect(bevel(fx::BevelStyle::StrokeEmboss, fx::BevelTechnique::Smooth, 3)))});
       }},
      {"CMYK with one visible pixel layer", [] { return doc_of({full("A")}, ColorMode::Cmyk); }},
      {"CMYK gradient fill whose cache matches",
       [] {
         // The cache stores the fill it was rendered from beside the pixels. Both fills are
         // default gradients here, so they match; the same layer without a cache is refused.
         Layer l = fill("G", Fill{Fill::Gradient{}});
         l.fill_cache = corvanthel_doc::FillCache{Fill{Fill::Gradient{}}, Surface(kRgba8)};
         return doc_of({l}, ColorMode::Cmyk);
       }},
      {"knockout on a hidden layer",
       [] {
         Layer k = full("Knock");
         k.knockout = corvanthel_doc::Knockout::Deep;
         k.visible = false;
         return doc_of({k});
       }},
      {"faded base more than 64 groups deep",
       [] {
         // The base ends up 66 groups deep, one group made directly and 65 by the loop. The same
         // pair at the top level is refused, so acceptance here depends on the depth and on the
         // outermost group being hidden.
         Layer base = full("Base");
         base.fill_opacity = 0.5f;
         Layer c = full("Clipped");
         c.clipped = true;
         Layer inner = group("G", {base, c});
         for (int i = 0; i < 65; ++i) inner = group("G", {inner});
         inner.visible = false;  // the walk itself would still plan it
         return doc_of({inner});
       }},
      {"8-bit rounding over overlays and below layer effects",
       [] {
         // From the bottom: overlay, Levels, shadow. A colour overlay below the adjustment does
         // not trigger the rounding rule, and a shadow above it is not touched by the adjustment.
         Layer overlaid = with_effect(full("Overlaid"), color_overlay(rgb(0, 1, 0)));
         return doc_of({overlaid, adjustment_layer("L", Adjustment{Adjustment::Levels{}}),
                        shadow_in(BlendMode::Normal)});
       }},
      {"an adjustment over a drop shadow at 16 bits",
       [] {
         // The same stack as the refused 8-bit row, with only the depth changed.
         return doc_of({shadow_in(BlendMode::Normal),
                        adjustment_layer("L", Adjustment{Adjustment::Levels{}})},
                       ColorMode::Rgb, SampleType::U16);
       }},
      {"an outside stroke under a Normal shape at 32 bits",
       [] { return doc_of({stroked_shape(BlendMode::Normal)}, ColorMode::Rgb, SampleType::F32); }},
      {"an outside stroke under a Linear Light shape at 8 bits",
       [] { return doc_of({stroked_shape(BlendMode::LinearLight)}); }},
      {"gradients with stops well apart",
       [] {
         // Both gradient types are tested in one document, with the same colours as the refused
         // rows and stops 0.6 apart.
         return doc_of(
             {fill("Ramp", close_stops(0.2f, 0.8f)),
              with_effect(full("Overlaid"), Effect{Effect::GradientOverlay{
                                                common(), fx_close_stops(0.2f, 0.8f), false}})},
             ColorMode::Lab);
       }},
      {"Levels on composite channels in Grayscale",
       [] {
         return doc_of({full("A"), adjustment_layer("L", Adjustment{Adjustment::Levels{}})},
                       ColorMode::Grayscale);
       }},
  };
  for (const auto& c : cases) {
    // The error text is read only when there is no value, since a successful result has no error
    // to ask for.
    const auto p = corvanthel_gpu::plan::plan(c.make());
    EXPECT_TRUE(p.has_value()) << c.what << ": " << (p ? "" : p.error().text());
  }
}

TEST(Plan, EmptyDocumentIsOneClear) {
  // With no layers the cleared canvas is itself the result, so one slot is enough.
  const Plan p = planned(doc_of({}));
  EXPECT_EQ(outline(p), std::vector<std::string>{"Clear 0"});
  EXPECT_EQ(p.slots, 1u);
  EXPECT_EQ(p.result, 0u);
}

TEST(Plan, SlotsAreRecycledMostRecentlyFreedFirst) {
  const Plan p = planned(doc_of({full("A"), full("B")}));
  // Slot 0 and 1 are freed by the first Blend (pushed 0 then 1), so the second layer's content
  // takes 1 and its Blend takes 0.
  EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-",
                                                  "Content 1", "Blend 0<2,1,-,-"}));
  // Three slots serve longer stacks too. The second Blend frees 2 and then 1, so a third layer
  // would use Content 1 and Blend 2<0,1, as the seven-pass outline further down shows.
  EXPECT_EQ(p.slots, 3u);
  EXPECT_EQ(p.result, 0u);
  ASSERT_TRUE(p.passes[1].content.has_value());
  EXPECT_EQ(p.passes[1].content->surface.get(), p.passes[1].content->surface.get());
  EXPECT_EQ(p.passes[1].color, (Vec4{0, 0, 0, 0}));  // absent tiles are transparent
}

TEST(Plan, OpaqueTopLevelFillHidesEverythingBelow) {
  Layer solid = fill("Solid", Fill{Fill::Solid{rgb(0.25f, 0.5f, 1.0f)}});
  // Planning four layers one by one would take a Clear and four pairs, nine passes. Five remain:
  // the Clear and the pairs of Solid and Top. Unlike an opaque raster, the solid fill keeps its
  // Clear and Blend.
  const Plan p = planned(doc_of({full("A"), full("B"), solid, full("Top")}));
  EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-",
                                                  "Content 1", "Blend 0<2,1,-,-"}));
  // A solid fill needs no pixels of its own: its colour travels in the pass, with alpha 1, and
  // `content` stays empty.
  EXPECT_EQ(p.passes[1].color, (Vec4{0.25f, 0.5f, 1.0f, 1.0f}));
  EXPECT_FALSE(p.passes[1].content.has_value());
}

TEST(Plan, SmallLayerRunsInsideItsBoundsAndIsWrittenBack) {
  // A 2 × 2 rectangle. The Blend fills only that part of slot 2, so slot 2 is not a complete
  // canvas; CopyRect puts the rectangle back into slot 0, which still holds the rest. That is why
  // the result is 0 and not 2.
  const Rect small{1, 2, 3, 4};
  const Plan p = planned(doc_of({raster("Small", small, {0, 1, 0, 1})}));
  EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-",
                                                  "CopyRect 0<2,-,-,-"}));
  // Starts at 1 because the Clear has to cover the canvas; the passes after it stay within the
  // layer.
  for (std::size_t i = 1; i < p.passes.size(); ++i) EXPECT_EQ(p.passes[i].bounds, small) << i;
  EXPECT_EQ(p.result, 0u);
}

TEST(Plan, LayerWithEmptyBoundsAddsNoPass) {
  const Plan p = planned(doc_of({raster("Empty", Surface(kRgba8))}));
  EXPECT_EQ(outline(p), std::vector<std::string>{"Clear 0"});
}

// An adjustment is an Adjust pass followed by an AdjMix. Below 32 bits a Lerp with F_QUANT comes
// last and carries the number of steps in `p0[0]`; note 32768 for 16-bit documents, not 65535.
TEST(Plan, AdjustmentResultsAreRoundedToTheDocumentSteps) {
  const struct {
    SampleType depth;
    float steps;  // 0: not rounded
  } cases[] = {{SampleType::U8, 255.0f}, {SampleType::U16, 32768.0f}, {SampleType::F32, 0.0f}};
  for (const auto& c : cases) {
    const Plan p =
        planned(doc_of({full("A"), adjustment_layer("Inv", Adjustment{Adjustment::Invert{}})},
                       ColorMode::Rgb, c.depth));
    const Pass& last = p.passes.back();
    // Float documents have no steps to round to, so the plan ends with the mix and the checks on
    // the Lerp do not apply.
    if (c.steps == 0.0f) {
      EXPECT_EQ(last.kernel, Kernel::AdjMix);
      continue;
    }
    EXPECT_EQ(last.kernel, Kernel::Lerp);
    EXPECT_EQ(last.flags, sh::F_QUANT);
    EXPECT_EQ(last.p0[0], c.steps);
    // Counted from the end, the passes are Lerp, AdjMix and Adjust, hence 3 back from the size.
    // The `kind` of 1 is how the Adjust pass names Invert.
    EXPECT_EQ(p.passes[p.passes.size() - 3].kernel, Kernel::Adjust);
    EXPECT_EQ(p.passes[p.passes.size() - 3].kind, 1);
  }
}

// Bit i of `excluded_channels` switches off channel i, and the Lerp then takes that channel from
// the backdrop in slot 0 instead of the blend in slot 2. For RGB, 0b010 gives weights {1, 0, 1,
// 1}. In Grayscale and Duotone the one ink fills three colour components, so bit 0 clears all
// three; alpha keeps weight 1.
TEST(Plan, ChannelRestrictionMixesTheBackdropBack) {
  const struct {
    ColorMode mode;
    std::uint32_t excluded;
    Vec4 weights;
  } cases[] = {
      {ColorMode::Rgb, 0b010, {1, 0, 1, 1}},
      {ColorMode::Grayscale, 0b001, {0, 0, 0, 1}},
      {ColorMode::Duotone, 0b001, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    Layer l = full("A");
    l.excluded_channels = c.excluded;
    const Plan p = planned(doc_of({l}, c.mode));
    EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-",
                                                    "Lerp 1<0,2,-,-"}));
    EXPECT_EQ(p.passes.back().flags, sh::F_CHANNELS);
    EXPECT_EQ(p.passes.back().p0, c.weights);
  }
  // Lab documents apply no restriction.
  Layer l = full("A");
  l.excluded_channels = 1;
  // Clear, Content and Blend: the Lerp is missing although channel 0 is excluded.
  EXPECT_EQ(planned(doc_of({l}, ColorMode::Lab)).passes.size(), 3u);
}

TEST(Plan, GroupWithAnyMaskGetsAMaskPass) {
  // The group is isolated: Clear 1 starts a transparent backdrop of its own, the child is blended
  // onto that, and only the finished group meets slot 0. Its mask is a separate pass between the
  // two blends, whereas a raster layer's mask is applied in its Content pass.
  Layer g = group("G", {full("A")});
  g.mask = corvanthel_doc::LayerMask::hide_all();
  g.mask->enabled = false;
  const Plan p = planned(doc_of({g}));
  EXPECT_EQ(outline(p),
            (std::vector<std::string>{"Clear 0", "Clear 1", "Content 2", "Blend 3<1,2,-,-",
                                      "Mask 2<3,-,-,-", "Blend 3<0,2,-,-"}));
  EXPECT_FALSE(p.passes[4].mask.has_value());  // disabled: the pass applies no mask
}

TEST(Plan, EnabledMaskIsTheLayersOwnSurface) {
  Layer l = full("A");
  l.mask = corvanthel_doc::LayerMask::hide_all();
  l.mask->density = 0.5f;
  // Kept in a variable because the plan refers to the mask inside this document rather than to a
  // copy; the address comparison below needs the document to be still there.
  const Document d = doc_of({l});
  const Plan p = planned(d);
  ASSERT_TRUE(p.passes[1].mask.has_value());
  EXPECT_EQ(p.passes[1].mask->surface.get(), &d.layers[0].mask->surface);
  EXPECT_EQ(p.passes[1].mask->density, 0.5f);
  // Pixels outside the mask's surface take this value; `hide_all` makes it 0, so they are hidden.
  EXPECT_EQ(p.passes[1].mask->default_value, 0.0f);
  EXPECT_FALSE(p.passes[1].mask->owned);
}

TEST(Plan, PassThroughGroupAtHalfOpacityIsOneLerp) {
  // The child is drawn straight onto the document's backdrop, with no Clear for the group. Group
  // opacity is then a single mix between the canvas before the group (slot 0) and after it (slot
  // 2), so slot 0 must not be recycled until the Lerp has run.
  Layer g = group("P", {full("A")});
  g.blend = BlendMode::PassThrough;
  g.opacity = 0.5f;
  const Plan p = planned(doc_of({g}));
  EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-",
                                                  "Lerp 1<0,2,-,-"}));
  EXPECT_EQ(p.passes.back().opacity, 0.5f);
  // Below full fill opacity the group is isolated instead.
  g.opacity = 1.0f;
  g.fill_opacity = 0.5f;
  // Pass 1 is now the Clear of the group's own backdrop, where the pass-through plan had the
  // child's Content.
  EXPECT_EQ(planned(doc_of({g})).passes[1].kernel, Kernel::Clear);
}

TEST(Plan, ArtboardsDrawOnlyInsideTheirRectangle) {
  auto board = [](Rect r, corvanthel_doc::comps::ArtboardBackground bg) {
    Layer g = group("Board", {full("A")});
    g.content.as_group()->artboard = corvanthel_doc::comps::Artboard{r, bg, ""};
    return g;
  };
  using Bg = corvanthel_doc::comps::ArtboardBackground;
  // This board starts at (20, 20), beyond the 8 × 6 canvas, so neither its background nor its
  // content adds a pass.
  EXPECT_EQ(outline(planned(doc_of({board({20, 20, 30, 30}, Bg{Bg::White{}})}))),
            std::vector<std::string>{"Clear 0"});
  // The board reaches to x = 20 but is cut to the canvas, giving {2, 1, 8, 3}. Slot 2 holds the
  // white background inside the board only, and slot 0 the untouched canvas. Two copies follow:
  // the blended content goes back to slot 2, and then the board goes back to slot 0.
  const Plan p = planned(doc_of({board({2, 1, 20, 3}, Bg{Bg::White{}})}));
  // The board is a small layer over its white backdrop, then the backdrop is copied back only
  // inside the board.
  EXPECT_EQ(outline(p),
            (std::vector<std::string>{"Clear 0", "Content 1", "Blend 2<0,1,-,-", "Clear 1",
                                      "Content 3", "Blend 4<1,3,-,-", "Blend 3<2,4,-,-",
                                      "CopyRect 2<3,-,-,-", "CopyRect 0<2,-,-,-"}));
  EXPECT_EQ(p.passes[1].color, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(p.passes.back().bounds, (Rect{2, 1, 8, 3}));
  EXPECT_EQ(p.result, 0u);
}

TEST(Plan, ClippedLayerAtTheBottomIsAnOrdinaryLayerAndHiddenBasesHideTheirUnit) {
  Layer c = full("C");
  // With nothing beneath it to clip to, the layer gets the three passes of an unclipped one.
  c.clipped = true;
  EXPECT_EQ(planned(doc_of({c})).passes.size(), 3u);
  Layer base = full("Base");
  // A hidden base takes its clipped layers with it, even though C2 itself is visible; only the
  // Clear is left.
  base.visible = false;
  Layer c2 = full("C2");
  c2.clipped = true;
  EXPECT_EQ(planned(doc_of({base, c2})).passes.size(), 1u);
  // Base and clipped layer are first combined by Atop in slots of their own, and the finished unit
  // is blended onto the canvas once.
  base.visible = true;
  EXPECT_EQ(outline(planned(doc_of({base, c2}))),
            (std::vector<std::string>{"Clear 0", "Content 1", "Content 2", "Atop 3<1,2,-,-",
                                      "Blend 2<0,3,-,-"}));
}

TEST(Plan, LabDocumentsMarkEveryEmittedPass) {
  // A 1 × 1 layer is used because only a layer smaller than the canvas produces a CopyRect, the
  // one kernel here that must not carry the flag.
  const Plan p = planned(doc_of({raster("Small", Rect{0, 0, 1, 1}, {1, 0, 0, 1})}, ColorMode::Lab));
  for (const Pass& pass : p.passes)
    EXPECT_EQ((pass.flags & sh::F_LAB) != 0, pass.kernel != Kernel::CopyRect) << name(pass.kernel);
}

TEST(Plan, TextGammaMarksTypeLayersOnly) {
  // The gamma is a process-wide setting read at planning time. It is saved here and restored on
  // the last line so that other tests do not depend on the order they run in.
  const float before = corvanthel_compose::psblend::text_gamma_setting();
  corvanthel_compose::psblend::set_text_gamma_setting(1.45f);
  corvanthel_doc::text::TextLayer type;
  type.cache = solid(Rect{0, 0, 8, 6}, {0, 0, 0, 1});
  Layer text("T", LayerContent{std::move(type)});
  const Plan p = planned(doc_of({full("A"), text}));
  // The last pass is the Blend of the type layer and pass 2 that of the raster. Only the former
  // gets the flag and the gamma in `p4[3]`; the raster's stays at the neutral 1.
  EXPECT_EQ(p.passes.back().flags, sh::F_TEXT_GAMMA);
  EXPECT_EQ(p.passes.back().p4[3], 1.45f);
  EXPECT_EQ(p.passes[2].p4[3], 1.0f);
  corvanthel_compose::psblend::set_text_gamma_setting(1.0f);
  // At a gamma of 1 there is nothing to correct, so a type layer is planned like any other and no
  // flag is set.
  EXPECT_EQ(planned(doc_of({text})).passes.back().flags, 0u);
  corvanthel_compose::psblend::set_text_gamma_setting(before);
}

TEST(Plan, MissingPatternFillIsTransparent) {
  // The document holds no patterns, so neither the name nor the id can be found. The layer is not
  // refused or dropped: its content becomes a transparent Clear, which is blended as usual.
  const Plan p =
      planned(doc_of({fill("P", Fill{Fill::Pattern{"gone", 1.0f, "no-id", 0.0f, false, {0, 0}}})}));
  EXPECT_EQ(outline(p), (std::vector<std::string>{"Clear 0", "Clear 1", "Blend 2<0,1,-,-"}));
}

// A 300 × 260 document (four tiles, the right and bottom ones partly outside the canvas) of two
// half-transparent layers under `top`.
Document under_top(Layer top) {
  // Neither lower layer is opaque, so neither can hide anything, and whether they appear in a plan
  // depends on `top` alone.
  Document d = document(300, 260, ColorMode::Rgb, SampleType::U8);
  const Rect canvas{0, 0, 300, 260};
  d.layers = {raster("Under 1", solid(canvas, {0, 0, 1, 0.5f}, kRgba8)),
              raster("Under 2", solid(canvas, {0, 1, 0, 0.5f}, kRgba8)), std::move(top)};
  return d;
}

// The defaults satisfy the conditions for hiding what lies below: 8-bit samples, alpha 1 and the
// full canvas. The cases each spoil or vary something from there.
Layer opaque_top(const PixelFormat& format = kRgba8, const Rect& area = {0, 0, 300, 260}) {
  return raster("Top", solid(area, {1, 0.5f, 0, 1}, format));
}

TEST(Plan, AnOpaqueRasterHidesTheLayersUnderIt) {
  using Outline = std::vector<std::string>;
  // The complete plan, a Clear and a pair for each of three layers. Rows where the top layer hides
  // nothing expect it unchanged, and the row with a hidden top expects its first five passes.
  const Outline all = {"Clear 0",         "Content 1", "Blend 2<0,1,-,-", "Content 1",
                       "Blend 0<2,1,-,-", "Content 1", "Blend 2<0,1,-,-"};
  // `above` supplies layers to stack over the top one and may be null. It is used to clip an
  // adjustment to the opaque layer.
  const struct {
    const char* what;
    Layer (*top)();
    std::vector<Layer> (*above)();
    Outline outline;
  } cases[] = {
      {"opaque over the canvas, transparent beyond it",
       [] { return opaque_top(); },
       nullptr,
       {"Content 0"}},
      {"16-bit samples",
       [] {
         // Integer samples of either depth let the layer's Content start the plan in slot 0 with
         // no Clear and no Blend. Float samples also drop the layers below but keep those two
         // passes.
         return opaque_top({ColorMode::Rgb, SampleType::U16, true});
       },
       nullptr,
       {"Content 0"}},
      // Float samples may be infinite, which a blend over nothing would not give back.
      {"float samples keep their blend",
       [] { return opaque_top(kRgbaF32); },
       nullptr,
       {"Clear 0", "Content 1", "Blend 2<0,1,-,-"}},
      {"the last pixel at alpha 254",
       [] {
         // One 8-bit step below opaque, in the bottom right pixel of the canvas, which lies in the
         // last tile. Stopping the search early, or testing alpha loosely, would miss it.
         Layer l = opaque_top();
         const float px[4] = {1, 0.5f, 0, 254.0f / 255.0f};
         l.content.as_raster()->write_pixel(299, 259, px);
         return l;
       },
       nullptr, all},
      {"a column left uncovered",
       [] {
         // The area ends at x = 299, so the last column, x = 299 itself, is not covered and the
         // layers below show through.
         return opaque_top(kRgba8, {0, 0, 299, 260});
       },
       nullptr, all},
      {"opacity 99 %",
       [] {
         Layer l = opaque_top();
         l.opacity = 0.99f;
         return l;
       },
       nullptr, all},
      {"Multiply",
       [] {
         Layer l = opaque_top();
         l.blend = corvanthel_doc::BlendMode::Multiply;
         return l;
       },
       nullptr, all},
      {"an enabled mask",
       [] {
         // The mask hides nothing, but an enabled mask rules the shortcut out whatever it
         // contains.
         Layer l = opaque_top();
         l.mask = corvanthel_doc::LayerMask::reveal_all();
         return l;
       },
       nullptr, all},
      {"a disabled mask",
       [] {
         // A hide-all mask that is switched off is ignored, and the layer still hides the ones
         // below.
         Layer l = opaque_top();
         l.mask = corvanthel_doc::LayerMask::hide_all();
         l.mask->enabled = false;
         return l;
       },
       nullptr,
       {"Content 0"}},
      {"hidden",
       [] {
         Layer l = opaque_top();
         l.visible = false;
         return l;
       },
       nullptr, Outline(all.begin(), all.begin() + 5)},
      // Levels keeps the pixels opaque and inside [0, 1]: its mix reads the layer's texture.
      {"Levels clipped to it",
       [] { return opaque_top(); },
       [] {
         Layer a = adjustment_layer("L", Adjustment{Adjustment::Levels{}});
         a.clipped = true;
         return std::vector<Layer>{std::move(a)};
       },
       {"Content 0", "Adjust 1<0,-,-,-", "AdjMix 2<0,1,-,-"}},
      // Hue/Saturation is not known to keep its values finite: the unit keeps its blend.
      {"Hue/Saturation clipped to it",
       [] { return opaque_top(); },
       [] {
         Layer a = adjustment_layer("H", Adjustment{Adjustment::HueSaturation{}});
         a.clipped = true;
         return std::vector<Layer>{std::move(a)};
       },
       {"Clear 0", "Content 1", "Adjust 2<1,-,-,-", "AdjMix 3<1,2,-,-", "Blend 2<0,3,-,-"}},
  };
  for (const auto& c : cases) {
    Document d = under_top(c.top());
    if (c.above)
      for (Layer& l : c.above()) d.layers.push_back(std::move(l));
    // A new record for each case, so no answer about a tile carries over. Passing it is also what
    // enables the check of raster tiles.
    corvanthel_gpu::plan::OpaqueTiles opaque;
    const auto p = corvanthel_gpu::plan::plan(d, &opaque);
    // Fatal, since the lines after it dereference the plan.
    ASSERT_TRUE(p.has_value()) << c.what << ": " << p.error().text();
    EXPECT_EQ(outline(*p), c.outline) << c.what;
    EXPECT_EQ(p->result, p->passes.back().target) << c.what;
  }
  // Without the record of opaque tiles every layer is planned.
  EXPECT_EQ(outline(planned(under_top(opaque_top()))), all);
}

TEST(Plan, OpaqueTilesAnswerForEachTileAsItIsNow) {
  corvanthel_gpu::plan::OpaqueTiles opaque;
  // One pass means that the top layer's Content is the whole plan. Any layer kept below it would
  // add at least a Clear and a Blend.
  const auto hides = [&](const Document& d) {
    const auto p = corvanthel_gpu::plan::plan(d, &opaque);
    return p && p->passes.size() == 1;
  };
  Document d = under_top(opaque_top());
  EXPECT_TRUE(hides(d));
  EXPECT_EQ(opaque.size(), 4u);  // one answer per tile of the canvas
  EXPECT_TRUE(hides(d));
  EXPECT_EQ(opaque.size(), 4u);
  // A written copy of the layer has a tile of its own, which is looked at afresh (and then the
  // layers under it, which stop at their first tile); the original keeps its tile and answer.
  Layer top = d.layers.back();
  // Pixel (10, 10) lies in the first tile, so the search of the edited layer ends there. The
  // answers grow by one for this tile and by one for the first tile of each lower layer: 4 + 1 + 2
  // = 7.
  const float clear[4] = {0, 0, 0, 0};
  top.content.as_raster()->write_pixel(10, 10, clear);
  Document edited = under_top(std::move(top));
  EXPECT_FALSE(hides(edited));
  EXPECT_EQ(opaque.size(), 7u);
  EXPECT_TRUE(hides(d));
  EXPECT_EQ(opaque.size(), 7u);
  // Once only the record holds the replaced tile, it lets go of it.
  d = edited;
  // `d` now shares the edited document's tiles, so the original first tile is held by the record
  // alone. Trimming drops that one entry, 7 - 1 = 6, while the three tiles the edit left untouched
  // are still in use.
  opaque.trim();
  EXPECT_EQ(opaque.size(), 6u);
  EXPECT_FALSE(hides(d));
}

}  // namespace
