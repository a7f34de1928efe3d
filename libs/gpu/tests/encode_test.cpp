// Whole composites on the GPU (llvmpipe) against the CPU compositor's `render_tiled` of the same
// documents, and the encoder's chunk order, counters, pruning, submissions and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <functional>
#include <thread>

#include "compositor_fixture.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_raster/surface.hpp"
#include "fx_fixtures.hpp"

namespace {

using namespace gpu_test;
using namespace corvanthel_compose::testing;
using corvanthel_doc::BlendMode;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_vector::Fill;

// Noise colours over `area` in `format`, alpha from `alpha_lo` to 1; every other pixel absent.
Surface noisy(const PixelFormat& format, const Rect& area, std::uint32_t salt,
              float alpha_lo = 1.0f) {
  // The surface starts empty and receives one write covering `area`, so pixels outside keep what a
  // new Surface gives them. With the default `alpha_lo` of 1, each alpha is 1 + 0 * v, exactly
  // opaque; tests that need a hiding raster depend on that.
  Surface s(format);
  const std::size_t n = format.samples_per_pixel();
  std::vector<float> values;
  values.reserve(area.area() * n);
  for (std::int32_t y = area.y0; y < area.y1; ++y)
    for (std::int32_t x = area.x0; x < area.x1; ++x)
      for (std::size_t c = 0; c < n; ++c) {
        // Seven seeds are set aside per salt: salt 1 takes 7 upwards and salt 2 takes 14 upwards.
        // With at most five samples per pixel here (CMYK and alpha), two layers of different salt
        // never share a seed.
        float v = noise(x, y, salt * 7 + std::uint32_t(c));
        // Alpha is the last sample of a pixel. The noise is squeezed into the range from
        // `alpha_lo` to 1: with 0.3, a noise value of 0.5 becomes 0.65. This comes before the
        // rounding below, so the value stored for a float layer is a multiple of 1/1024, and 0.3
        // itself would be stored as 307/1024.
        if (format.alpha && c + 1 == n) v = alpha_lo + (1.0f - alpha_lo) * v;
        // Float layers reach the GPU as half floats: values they hold exactly.
        if (format.sample == SampleType::F32) v = std::round(v * 1024.0f) / 1024.0f;
        // Values are appended sample by sample, then pixel by pixel, then row by row, which is the
        // order `write_region` is given them in.
        values.push_back(v);
      }
  s.write_region(area, values);
  return s;
}

Document doc(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb,
             SampleType depth = SampleType::U8) {
  return Document("gpu", w, h, mode, depth);
}

Layer layer(const Document& d, std::string name, const Rect& area, std::uint32_t salt,
            float alpha_lo = 1.0f) {
  // The pixels take the document's own mode and depth with an alpha channel added, so the same
  // helper serves each mode and depth under test.
  return raster(std::move(name), noisy({d.mode, d.depth, true}, area, salt, alpha_lo));
}

Layer adjustment(std::string name, Adjustment a) {
  return Layer(std::move(name), LayerContent{std::move(a)});
}

Layer with(Layer l, const std::function<void(Layer&)>& change) {
  // `l` is the caller's layer taken by value, so a freshly built layer can be changed and pushed
  // within one expression. `change` runs before `with` returns, which is why callers may capture
  // loop variables by reference.
  change(l);
  return l;
}

// Integer documents may differ by one 8-bit step, about 0.0039, and this holds for 16-bit
// documents too. Float documents have to agree to 0.0001.
float tolerance(const Document& d) { return d.depth == SampleType::F32 ? 1e-4f : 1.0f / 255.0f; }

TEST_F(CompositorTest, EveryBlendModeAtThreeOpacitiesMatchesTheCpu) {
  for (std::uint8_t mode = 0; mode < corvanthel_color::blend::kBlendModeCount; ++mode) {
    if (mode == 0) continue;  // pass-through is a group setting
    // The two ends are covered as well as a middle value: at 0 the source has to leave the
    // backdrop as it was, and at 1 the blend result is not weakened by opacity.
    for (float opacity : {0.0f, 0.45f, 1.0f}) {
      Document d = doc(61, 37);
      d.layers.push_back(layer(d, "Backdrop", Rect{0, 0, 61, 37}, 1, 0.3f));
      // The source stops short of the 61 × 37 canvas: 5 columns free on the left, 3 on the right,
      // 3 rows above and 2 below. Both layers also have varying alpha, so one document covers
      // backdrop alone, source over backdrop and partial coverage on both sides.
      d.layers.push_back(with(layer(d, "Source", Rect{5, 3, 58, 35}, 2, 0.2f), [&](Layer& l) {
        l.blend = static_cast<BlendMode>(mode);
        l.opacity = opacity;
      }));
      EXPECT_EQ(differing(d, tolerance(d), "mode " + std::to_string(mode) + " opacity " +
                                               std::to_string(opacity)),
                0u);
    }
  }
}

// One of each adjustment kind the GPU runs.
const std::vector<Adjustment>& every_adjustment() {
  // The list is built once, on first use, and handed out by reference. The stack table indexes it
  // while building a document and derives each layer's opacity and mask from the index, so adding
  // or moving an entry changes those as well.
  static const std::vector<Adjustment> all = [] {
    Adjustment::Curves curves;
    curves.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
    curves.per_channel[1] = {{0.0f, 0.0f}, {0.5f, 0.4f}, {1.0f, 1.0f}};
    Adjustment::Levels levels;
    levels.master = {0.1f, 0.9f, 1.3f, 0.05f, 0.95f};
    Adjustment::HueSaturation hue{30.0f, 25.0f, -10.0f};
    hue.ranges[0].saturation = 40.0f;
    Adjustment::ChannelMixer mixer;
    mixer.matrix = {{{0.5f, 0.3f, 0.2f, 0.05f}, {0.1f, 0.8f, 0.1f, 0.0f}, {0.0f, 0.4f, 0.7f, -0.1f}}};
    Adjustment::GradientMap map;
    map.stops = {{0.0f, {0.1f, 0.0f, 0.4f}}, {0.6f, {1.0f, 0.5f, 0.0f}}, {1.0f, {1.0f, 1.0f, 0.8f}}};
    Adjustment::SelectiveColor selective;
    selective.adjustments[0] = {-30, 20, 10, 0};
    selective.adjustments[7] = {10, -10, 5, 20};
    // A lookup cube with 3 points per axis: 27 entries of three floats, with x running fastest.
    // The entry at x = 1, y = 2, z = 0 is {1, 0, 0.25}. The axes are swapped between the outputs
    // and the third output is not linear, so a mixed-up axis order or a wrong interpolation shows
    // in the result.
    std::vector<float> cube;
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) cube.insert(cube.end(), {y / 2.0f, z / 2.0f, (x * x) / 4.0f});
    return std::vector<Adjustment>{
        Adjustment{levels},
        Adjustment{curves},
        Adjustment{Adjustment::BrightnessContrast{20.0f, 30.0f, false}},
        Adjustment{Adjustment::Exposure{0.7f, 0.02f, 1.3f}},
        Adjustment{Adjustment::Vibrance{40.0f, 10.0f}},
        Adjustment{hue},
        Adjustment{Adjustment::ColorBalance{{10, 0, -10}, {0, 20, 0}, {-5, 0, 15}, true}},
        Adjustment{Adjustment::BlackWhite{{40, 60, 40, 60, 20, 80}, std::array<float, 3>{0.9f, 0.7f, 0.4f}}},
        Adjustment{Adjustment::PhotoFilter{{1.0f, 0.6f, 0.1f}, 0.5f, true}},
        Adjustment{mixer},
        Adjustment{Adjustment::ColorLookup{"c", std::make_shared<const std::vector<float>>(cube), 3, true, false}},
        Adjustment{Adjustment::Invert{}},
        Adjustment{Adjustment::Posterize{5}},
        Adjustment{Adjustment::Threshold{0.5f}},
        Adjustment{map},
        Adjustment{selective},
    };
  }();
  return all;
}

// One named document of the shared table. `build` makes a fresh document at each call, so tests
// don't share documents, and `what` goes into the failure messages.
struct StackCase {
  const char* what;
  std::function<Document()> build;
};

// The table that several tests below run through. The builders capture `all` and `rgb8` by value,
// which they must: they are called after this function has returned. A new case added here is also
// put through the fusing, sink and partial composite tests.
std::vector<StackCase> stacks() {
  const Rect all{0, 0, 300, 200};
  auto rgb8 = [] { return doc(300, 200); };
  return {
      {"masks",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // The mask's own pixels end at 200 × 150 while the layer runs on to 280 × 190, so part of
         // the layer is drawn where the mask has no pixels of its own. Density then weakens the
         // mask's effect on top of that.
         d.layers.push_back(with(layer(d, "Masked", Rect{20, 10, 280, 190}, 2, 0.5f), [](Layer& l) {
           l.mask = mask_of(Rect{0, 0, 200, 150}, [](auto x, auto y) { return noise(x, y, 9); });
           l.mask->density = 0.8f;
         }));
         return d;
       }},
      {"clipping",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         d.layers.push_back(layer(d, "Base", Rect{40, 30, 260, 170}, 2, 0.2f));
         // Two clipped layers follow one base. Both reach past it (this one starts at x = 0, the
         // base at x = 40), so pixels that aren't held to the base's shape would show up against
         // the CPU. The base's varying alpha tests the soft case too.
         d.layers.push_back(with(layer(d, "Clipped", Rect{0, 0, 200, 120}, 3), [](Layer& l) {
           l.clipped = true;
           l.blend = BlendMode::Multiply;
           l.opacity = 0.6f;
         }));
         d.layers.push_back(with(layer(d, "Clipped too", Rect{100, 50, 300, 200}, 4, 0.4f),
                                 [](Layer& l) {
                                   l.clipped = true;
                                   l.blend = BlendMode::Screen;
                                 }));
         return d;
       }},
      {"isolated group",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // With a blend mode of its own, the group is composited apart: "B" overlays "A" inside
         // the group, and the result then goes onto "Under" with the group's blend, opacity and
         // mask. The mask's pixels cover the left half of the canvas only.
         d.layers.push_back(with(group("Group", {layer(d, "A", Rect{10, 10, 200, 150}, 2, 0.3f),
                                                 with(layer(d, "B", Rect{80, 40, 290, 190}, 3),
                                                      [](Layer& l) { l.blend = BlendMode::Overlay; })}),
                                 [](Layer& l) {
                                   l.opacity = 0.7f;
                                   l.blend = BlendMode::HardLight;
                                   l.mask = mask_of(Rect{0, 0, 150, 200}, [](auto, auto) { return 0.9f; });
                                 }));
         return d;
       }},
      {"pass-through group",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // In a pass-through group the children work on what lies under the group: Difference is
         // taken against "Under", and the half-strength Invert changes "Under" as well as "A". The
         // group's opacity of 0.6 then has to fade the joint effect of both children.
         d.layers.push_back(with(
             group("Pass", {with(layer(d, "A", Rect{10, 10, 200, 150}, 2, 0.3f),
                                 [](Layer& l) { l.blend = BlendMode::Difference; }),
                            with(adjustment("Invert", Adjustment{Adjustment::Invert{}}),
                                 [](Layer& l) { l.opacity = 0.5f; })}),
             [](Layer& l) {
               l.blend = BlendMode::PassThrough;
               l.opacity = 0.6f;
             }));
         return d;
       }},
      {"adjustments",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1, 0.5f));
         Adjustment::Curves curves;
         curves.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
         d.layers.push_back(adjustment("Curves", Adjustment{curves}));
         d.layers.push_back(with(adjustment("Hue", Adjustment{Adjustment::HueSaturation{30, 25, -10}}),
                                 [](Layer& l) {
                                   // Seven mask levels repeat across x: x = 3 gives 0.5 and x = 6
                                   // gives 1. The mask starts at x = 50, so the adjustment also
                                   // meets pixels outside it.
                                   l.mask = mask_of(Rect{50, 0, 250, 200},
                                                    [](auto x, auto) { return float(x % 7) / 6.0f; });
                                 }));
         d.layers.push_back(with(adjustment("Posterize", Adjustment{Adjustment::Posterize{5}}),
                                 [](Layer& l) {
                                   // An adjustment with a blend mode other than Normal: the
                                   // posterized colour has to be blended with the colour it was
                                   // made from, not just mixed in by opacity.
                                   l.blend = BlendMode::Luminosity;
                                   l.opacity = 0.7f;
                                 }));
         return d;
       }},
      {"adjustments clipped to a layer",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // Transparent pixels inside the layer's own texture as well as around it.
         d.layers.push_back(layer(d, "Photo", Rect{30, 20, 270, 180}, 2, 0.3f));
         Adjustment::Levels levels;
         levels.master = {0.1f, 0.9f, 1.3f, 0.05f, 0.95f};
         d.layers.push_back(with(adjustment("Levels", Adjustment{levels}), [](Layer& l) {
           l.clipped = true;
           l.opacity = 0.8f;
           // The mask starts at x = 60, the layer at x = 30, and the mask ends at y = 140 while
           // the layer goes on to 180. That leaves strips of the layer outside the mask's pixels
           // on two sides.
           l.mask = mask_of(Rect{60, 0, 300, 140}, [](auto x, auto y) { return noise(x, y, 5); });
         }));
         return d;
       }},
      {"fills, fill opacity and channel restrictions",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // The colour stops and the opacity stops are separate lists, so the fill's alpha runs
         // from 1 down to 0.4 along the same slanted line as its colours.
         Fill::Gradient g;
         g.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0.3f, 1)}};
         g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.4f}};
         g.angle = 35.0f;
         d.layers.push_back(with(Layer("Gradient", LayerContent{Fill{g}}),
                                 [](Layer& l) { l.opacity = 0.8f; }));
         d.layers.push_back(with(Layer("Solid", LayerContent{Fill{Fill::Solid{rgb(0.2f, 0.7f, 0.1f)}}}),
                                 [](Layer& l) {
                                   l.mask = mask_of(Rect{0, 100, 300, 200}, [](auto, auto y) {
                                     return float(y % 11) / 10.0f;
                                   });
                                   l.blend = BlendMode::Multiply;
                                 }));
         d.layers.push_back(with(layer(d, "Restricted", Rect{30, 20, 270, 180}, 5, 0.6f), [](Layer& l) {
           // One bit of the three is set, so the layer must leave one channel as it finds it and
           // change the other two. Fill opacity is set together with it because both alter how the
           // same blend is applied.
           l.excluded_channels = 0b010;
           l.fill_opacity = 0.5f;
         }));
         // This opaque layer lies on top and spans the canvas. If it were drawn in spite of being
         // hidden, nothing of the rest of the stack would remain.
         d.layers.push_back(with(layer(d, "Hidden", all, 6), [](Layer& l) { l.visible = false; }));
         return d;
       }},
      {"every adjustment",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1, 0.5f));
         // Each adjustment works on the result of the ones before it. Opacity climbs from 0.35 to
         // 0.80 over the 16 entries, so no single one replaces the picture completely. Each third
         // entry has a mask whose left edge moves right with the index, ending at x = 225 for
         // entry 15.
         for (std::size_t i = 0; i < every_adjustment().size(); ++i)
           d.layers.push_back(with(adjustment("Adjust", every_adjustment()[i]), [&](Layer& l) {
             l.opacity = 0.35f + 0.03f * float(i);
             if (i % 3 == 0)
               l.mask = mask_of(Rect{std::int32_t(i) * 15, 0, 300, 200},
                                [](auto x, auto y) { return noise(x, y, 8); });
           }));
         return d;
       }},
      {"artboards",
       [=] {
         Document d = rgb8();
         using Bg = corvanthel_doc::comps::ArtboardBackground;
         // The layer inside each board covers the whole canvas, so the board's rectangle has to
         // cut it off. The two boards don't touch (one ends at x = 140, the other starts at x =
         // 160) and there is no layer below them, which leaves canvas that belongs to neither.
         auto board = [&](Rect r, Bg bg, std::uint32_t salt) {
           Layer g = group("Board", {layer(d, "A", all, salt, 0.3f)});
           g.content.as_group()->artboard = corvanthel_doc::comps::Artboard{r, bg, ""};
           return g;
         };
         d.layers.push_back(board(Rect{10, 20, 140, 180}, Bg{Bg::White{}}, 1));
         d.layers.push_back(board(Rect{160, 5, 290, 120}, Bg{Bg::Transparent{}}, 2));
         return d;
       }},
      {"text gamma",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         corvanthel_doc::text::TextLayer type;
         // The text layer's pixels are given directly as its cache. Alpha runs from 0 to 1, so the
         // coverage values where gamma makes a difference are all present, and Multiply at 0.8
         // opacity combines that with a real blend.
         type.cache = noisy(kRgba8, Rect{20, 30, 280, 170}, 3, 0.0f);
         d.layers.push_back(with(Layer("Type", LayerContent{std::move(type)}), [](Layer& l) {
           l.blend = BlendMode::Multiply;
           l.opacity = 0.8f;
         }));
         return d;
       }},
      {"stroked shape with a clipped layer, fill and stroke apart",
       [=] {
         namespace vec = corvanthel_doc::vector;
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // The path supplies the geometry and the cache the drawn pixels. The path spans x from
         // 40.5 to 260 and y from 30 to 170; with half the 6-pixel stroke width added on each
         // side, that still lies within the cache's rectangle of 35 to 265 by 25 to 175.
         vec::ShapeLayer shape{};
         vec::Subpath sp;
         sp.closed = true;
         for (auto [x, y] : {std::pair{40.5, 30.0}, {260.0, 60.5}, {200.0, 170.0}, {60.0, 150.5}})
           sp.knots.push_back(vec::Knot::corner({x, y}));
         shape.path.subpaths.push_back(sp);
         shape.fill = Fill{Fill::Solid{rgb(0.9f, 0.5f, 0.1f)}};
         vec::ShapeStroke stroke;
         stroke.width = 6.0f;
         stroke.paint = Fill{Fill::Solid{rgb(0.1f, 0.1f, 0.7f)}};
         // The stroke has an opacity of its own, apart from the layer's 0.9, so fill and stroke
         // can't be treated as one colour with one strength.
         stroke.opacity = 0.8f;
         shape.stroke = stroke;
         shape.cache = noisy(kRgba8, Rect{35, 25, 265, 175}, 5, 0.0f);
         d.layers.push_back(with(Layer("Shape", LayerContent{std::move(shape)}), [](Layer& l) {
           l.blend = BlendMode::Multiply;
           l.opacity = 0.9f;
           l.mask = mask_of(Rect{0, 0, 300, 100}, [](auto x, auto) { return float(x % 5) / 4.0f; });
         }));
         d.layers.push_back(
             with(layer(d, "Clipped", Rect{100, 0, 300, 200}, 6, 0.5f), [](Layer& l) {
               l.clipped = true;
               l.blend = BlendMode::Screen;
             }));
         return d;
       }},
      {"pattern fill",
       [=] {
         Document d = rgb8();
         d.layers.push_back(layer(d, "Under", all, 1));
         // The pattern goes into the document before the fill is made, because the fill refers to
         // it by the id read from `d.patterns.back()`.
         d.patterns.emplace_back("Dots", noisy(kRgba8, Rect{0, 0, 13, 9}, 7, 0.2f), 13, 9);
         Fill::Pattern pattern{"Dots", 1.5f, d.patterns.back().id, 20.0f, false, {3.0f, -2.0f}};
         d.layers.push_back(with(Layer("Pattern", LayerContent{Fill{pattern}}), [](Layer& l) {
           l.opacity = 0.9f;
           l.blend = BlendMode::Overlay;
         }));
         return d;
       }},
  };
}

TEST_F(CompositorTest, LayerStacksMatchTheCpuAcrossChunks) {
  // 256-pixel chunks and draw tiles: the 300 × 200 documents span two chunks.
  compositor.set_texture_limit(256);
  // One compositor runs through the whole table, so whatever it keeps from one document must not
  // show up in the next.
  for (const auto& c : stacks()) {
    const Document d = c.build();
    EXPECT_EQ(differing(d, tolerance(d), c.what), 0u) << c.what;
  }
}

TEST_F(CompositorTest, BlendsThatDrawTheirContentPassGiveTheSameBits) {
  // A content pass that only the blend after it reads is left out and the blend reads the layer
  // itself: over the stack table (masks, clipping, groups, fills, gradients, adjustments), the
  // composite is the one drawn with every content pass, bit for bit.
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(c.has_value());
  // A second compositor on the same device, with fusing turned off, gives the reference. Both
  // results are compared as 32-bit floats, so a difference far below one 8-bit step would still be
  // seen.
  Compositor unfused = std::move(*c);
  unfused.fuse_passes = false;
  std::uint64_t fused = 0;
  for (const auto& s : stacks()) {
    const Document d = s.build();
    const auto got = composite(d);
    const auto want = composite(unfused, d, Rect::from_size(0, 0, d.size.width, d.size.height));
    // Both results must be present before the counters are read through the pointers; a failed
    // composite ends the test here.
    ASSERT_TRUE(got.stats && want.stats) << s.what;
    EXPECT_EQ(want.stats->fused, 0u);
    fused += got.stats->fused;
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << s.what;
    // The bytes are compared, not the float values: 0 and -0 count as different, and two equal NaN
    // patterns as the same. The size check above keeps the comparison inside both buffers.
    EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Rgba)),
              0)
        << s.what;
  }
  // Without this, a compositor that never fused anything would pass, since both sides would then
  // draw the same passes.
  EXPECT_GT(fused, 0u);
}

TEST_F(CompositorTest, TheLastPassWritesTheSinkAsTheCallbackWouldEncodeIt) {
  // Over the stack table, at 256-pixel draw tiles, into float textures of 110 × 70 pixels that
  // lie across the draw tiles' edges: each texel is the callback's accumulator value encoded
  // (premultiplied, alpha clamped, colour clamped unless kept above one), bit for bit, and the
  // callback sees none of the tiles the last pass wrote.
  compositor.set_texture_limit(256);
  for (const auto& s : stacks()) {
    const Document d = s.build();
    const Rect canvas = Rect::from_size(0, 0, d.size.width, d.size.height);
    // The expected values come from a composite without a sink. They are the accumulator's own
    // colours, not premultiplied, and the loop further down encodes them by hand.
    const auto want = composite(d, canvas);
    ASSERT_TRUE(want.stats) << s.what;
    for (const bool keep : {false, true}) {
      std::vector<std::pair<Rect, gfx::Texture>> pieces;
      // Nine textures cover the canvas: widths 110, 110 and 80, heights 70, 70 and 60. The last
      // column runs from x = 220 to 300 and so crosses the draw tile edge at 256, which means two
      // draw tiles each write a part of the same texture.
      for (std::int32_t y = 0; y < canvas.y1; y += 70)
        for (std::int32_t x = 0; x < canvas.x1; x += 110) {
          const Rect r = Rect{x, y, x + 110, y + 70}.intersect(canvas);
          pieces.emplace_back(
              r,
              device.create_texture(
                  {.label = "zv_test_sink",
                   .size = {std::uint32_t(r.width()), std::uint32_t(r.height()), 1},
                   .format = gfx::TextureFormat::Rgba32Float,
                   .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc}));
        }
      corvanthel_gpu::TileSink sink;
      sink.format = gfx::TextureFormat::Rgba32Float;
      sink.keep_above_one = keep;
      // Asked for one draw tile, the sink may answer with several textures: nine for the tile that
      // starts at x = 0, three for the one that starts at 256. Each comes with its place on the
      // canvas. `pieces` is captured by reference and has to outlive the encoding.
      sink.targets = [&](const Rect& tile) {
        std::vector<corvanthel_gpu::SinkTarget> out;
        for (const auto& [r, t] : pieces)
          if (r.intersects(tile)) out.push_back({t.create_view(), r});
        return out;
      };
      std::size_t called = 0;
      const corvanthel_gpu::TileCallback count =
          [&](gfx::CommandEncoder&, const corvanthel_gpu::Tex&, const Rect&) { ++called; };
      auto encoder = device.create_command_encoder("zv_test");
      const auto got =
          compositor.encode_inner(device, queue, encoder, d, canvas, count, true, &sink);
      ASSERT_TRUE(got.has_value()) << s.what;
      // The passes have only been recorded so far. They must be submitted before `read_texture`
      // below can find their result.
      queue.submit({encoder.finish()});
      // A plan ending in a copy (an artboard's write-back) leaves every tile to the callback.
      const auto planned = corvanthel_gpu::plan::plan(d, &compositor.opaque_tiles);
      ASSERT_TRUE(planned.has_value()) << s.what;
      const auto last = planned->passes.back().kernel;
      using corvanthel_gpu::plan::Kernel;
      // This depends on the order of the Kernel enum: anything before FxInit other than Clear
      // counts as a pass that can draw into the sink. A kernel added to the enum has to go on the
      // right side of FxInit for this test to keep its meaning.
      const bool drawn = last != Kernel::Clear && last < Kernel::FxInit;
      // It is all or nothing for a document. With two draw tiles, a drawn last pass gives `direct`
      // 2 and no callbacks; any other gives `direct` 0 and two callbacks.
      EXPECT_EQ(got->direct, drawn ? got->draw_tiles : 0u) << s.what;
      EXPECT_EQ(called, got->draw_tiles - got->direct) << s.what;
      // The callback here just counts, so with no direct tiles nothing has written the textures
      // and there is nothing to compare.
      if (!drawn) continue;
      std::size_t bad = 0;
      for (const auto& [r, t] : pieces) {
        const auto bytes =
            read_texture(t, 0, {}, {std::uint32_t(r.width()), std::uint32_t(r.height()), 1});
        for (std::int32_t y = r.y0; y < r.y1; ++y)
          for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const Rgba& a = want.pixels[std::size_t(y) * d.size.width + std::size_t(x)];
            // The same steps in the same order as the sink's encoding, as the bits must match:
            // clamp alpha, clamp the colour, then multiply. A colour of (1.5, 0.5, -0.1) with
            // alpha 0.5 gives (0.75, 0.25, 0) when kept above one and (0.5, 0.25, 0) otherwise.
            const float alpha = std::clamp(a[3], 0.0f, 1.0f);
            Rgba e;
            for (std::size_t c = 0; c < 3; ++c) {
              const float v = std::max(a[c], 0.0f);
              e[c] = (keep ? v : std::min(v, 1.0f)) * alpha;
            }
            e[3] = alpha;
            Rgba g;
            // Rows are packed without padding at 16 bytes a pixel, four 32-bit floats. Canvas
            // pixel (230, 75) in the 80-wide piece that starts at (220, 70) lies at (5 * 80 + 10)
            // * 16 = byte 6560.
            std::memcpy(
                g.data(),
                bytes.data() +
                    (std::size_t(y - r.y0) * std::size_t(r.width()) + std::size_t(x - r.x0)) * 16,
                16);
            // `bad` goes up for each wrong pixel, but just the first three are printed, so a
            // wholly wrong tile doesn't flood the log. The increment sits behind the comparison
            // and doesn't run for matching pixels.
            if (std::memcmp(g.data(), e.data(), 16) != 0 && bad++ < 3)
              ADD_FAILURE() << s.what << ": (" << x << ", " << y << ") " << g[0] << " " << g[1]
                            << " " << g[2] << " " << g[3] << " against " << e[0] << " " << e[1]
                            << " " << e[2] << " " << e[3];
          }
      }
      EXPECT_EQ(bad, 0u) << s.what << (keep ? " kept above one" : "");
    }
  }
  // Turned off, the sink is left alone and the callback takes every tile.
  const Document d = stacks().front().build();
  const Rect canvas = Rect::from_size(0, 0, d.size.width, d.size.height);
  compositor.direct_tiles = false;
  const gfx::Texture whole = device.create_texture(
      {.label = "zv_test_sink",
       .size = {d.size.width, d.size.height, 1},
       .format = gfx::TextureFormat::Rgba32Float,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  corvanthel_gpu::TileSink sink;
  sink.format = gfx::TextureFormat::Rgba32Float;
  sink.targets = [&](const Rect&) {
    return std::vector<corvanthel_gpu::SinkTarget>{{whole.create_view(), canvas}};
  };
  std::size_t called = 0;
  const corvanthel_gpu::TileCallback count = [&](gfx::CommandEncoder&, const corvanthel_gpu::Tex&,
                                                 const Rect&) { ++called; };
  auto encoder = device.create_command_encoder("zv_test");
  // This encoder is never submitted. The counters and the callback are settled while recording,
  // and no pixels are read.
  const auto off = compositor.encode_inner(device, queue, encoder, d, canvas, count, true, &sink);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->direct, 0u);
  EXPECT_EQ(called, off->draw_tiles);
}

TEST_F(CompositorTest, ACompositeOfPartsWritesTheSinkOnlyThere) {
  // Over the stack table, at 256-pixel draw tiles (two across the 300-pixel canvas) into one
  // float texture that starts as a marker colour: a composite of some parts of the canvas writes
  // exactly their texels as a composite of the whole does and leaves the marker elsewhere; the
  // composite of the rest then completes it, bit for bit. Draw tiles that no part meets are left
  // out.
  compositor.set_texture_limit(256);
  // Each component is a sum of powers of two, so it goes from double to float without rounding,
  // and untouched texels can be compared with the marker bit for bit.
  const gfx::Color marker{0.25, 0.5, 0.125, 1.0};
  // `parts` and `rest` together tile the canvas without overlap: 12000 + 19200 + 5000 texels here
  // and 19800 + 4000 below make 60000, which is 300 × 200. If either list is changed, the other
  // has to follow, or the last comparison meets texels that no composite drew.
  const std::vector<Rect> parts{{0, 0, 300, 40}, {0, 40, 120, 200}, {200, 150, 300, 200}};
  const std::vector<Rect> rest{{120, 40, 300, 150}, {120, 150, 200, 200}};
  for (const auto& s : stacks()) {
    const Document d = s.build();
    const Rect canvas = Rect::from_size(0, 0, d.size.width, d.size.height);
    const auto want = composite(d, canvas);
    ASSERT_TRUE(want.stats) << s.what;
    const gfx::Texture sink_texture = device.create_texture(
        {.label = "zv_test_sink",
         .size = {d.size.width, d.size.height, 1},
         .format = gfx::TextureFormat::Rgba32Float,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
    {
      auto encoder = device.create_command_encoder("zv_test");
      // The pass has no draws; its clear alone fills the texture with the marker. It is submitted
      // on its own, ahead of the composites, so they find the marker in place and have to load it
      // rather than clear it.
      auto rp = encoder.begin_render_pass(
          {"zv_test_marker",
           {{sink_texture.create_view(), gfx::LoadOp::Clear, gfx::StoreOp::Store, marker}}});
      rp.end();
      queue.submit({encoder.finish()});
    }
    corvanthel_gpu::TileSink sink;
    sink.format = gfx::TextureFormat::Rgba32Float;
    // Each draw tile is offered the whole texture, not just its share, so keeping within the tile
    // and the requested parts is left to the compositor.
    sink.targets = [&](const Rect&) {
      return std::vector<corvanthel_gpu::SinkTarget>{{sink_texture.create_view(), canvas}};
    };
    const corvanthel_gpu::TileCallback none = [](gfx::CommandEncoder&, const corvanthel_gpu::Tex&,
                                                 const Rect&) {};
    // Each call records and submits its own encoder, so the texture can be read as soon as this
    // returns. The result is returned unchecked; callers assert on it before they use its
    // counters.
    const auto draw = [&](std::span<const Rect> only) {
      auto encoder = device.create_command_encoder("zv_test");
      const auto got =
          compositor.encode_inner(device, queue, encoder, d, canvas, none, true, &sink, only);
      queue.submit({encoder.finish()});
      return got;
    };
    const auto planned = corvanthel_gpu::plan::plan(d, &compositor.opaque_tiles);
    ASSERT_TRUE(planned.has_value()) << s.what;
    const auto last = planned->passes.back().kernel;
    using corvanthel_gpu::plan::Kernel;
    // A plan whose last pass can't write the sink would leave the marker everywhere, as the
    // callback does nothing here. Such stacks are skipped.
    if (last == Kernel::Clear || last >= Kernel::FxInit) continue;
    // The texels that differ from the composite of the whole, those inside `drawn` counted
    // against it and the others against the marker.
    const auto wrong = [&](std::span<const Rect> drawn) {
      const auto bytes = read_texture(sink_texture, 0, {}, {d.size.width, d.size.height, 1});
      std::size_t bad = 0;
      for (std::int32_t y = 0; y < canvas.y1; ++y)
        for (std::int32_t x = 0; x < canvas.x1; ++x) {
          // A pixel counts as drawn when its 1 × 1 rectangle lies inside one of the parts. As
          // right and bottom edges are exclusive, x = 119 belongs to the part that ends at 120 and
          // x = 120 does not.
          const bool in = std::ranges::any_of(drawn, [&](const Rect& r) {
            return r.contains(Rect{x, y, x + 1, y + 1});
          });
          Rgba e{float(marker.r), float(marker.g), float(marker.b), float(marker.a)};
          if (in) {
            const Rgba& a = want.pixels[std::size_t(y) * d.size.width + std::size_t(x)];
            const float alpha = std::clamp(a[3], 0.0f, 1.0f);
            // `keep_above_one` isn't set on this sink, so the colours are expected to be clamped
            // to one before the multiplication by alpha.
            for (std::size_t c = 0; c < 3; ++c) e[c] = std::clamp(a[c], 0.0f, 1.0f) * alpha;
            e[3] = alpha;
          }
          Rgba g;
          std::memcpy(g.data(), bytes.data() + (std::size_t(y) * d.size.width + x) * 16, 16);
          if (std::memcmp(g.data(), e.data(), 16) != 0 && bad++ < 3)
            ADD_FAILURE() << s.what << ": (" << x << ", " << y << ") " << g[0] << " " << g[1] << " "
                          << g[2] << " " << g[3] << " against " << e[0] << " " << e[1] << " "
                          << e[2] << " " << e[3] << (in ? "" : " (the marker)");
        }
      return bad;
    };
    const auto first = draw(parts);
    ASSERT_TRUE(first.has_value()) << s.what;
    // Both draw tiles take part because the first part spans the full width and so crosses the
    // tile edge at x = 256.
    EXPECT_EQ(first->draw_tiles, 2u) << s.what;
    EXPECT_EQ(wrong(parts), 0u) << s.what;
    std::vector<Rect> both = parts;
    both.insert(both.end(), rest.begin(), rest.end());
    ASSERT_TRUE(draw(rest).has_value()) << s.what;
    // This also checks that the second composite left the first one's texels alone: they must
    // still match after `rest` has been drawn into the same texture.
    EXPECT_EQ(wrong(both), 0u) << s.what;
    // A part inside the first draw tile draws that tile alone.
    const Rect one[] = {{10, 10, 50, 50}};
    const auto alone = draw(one);
    ASSERT_TRUE(alone.has_value()) << s.what;
    EXPECT_EQ(alone->draw_tiles, 1u) << s.what;
  }
}

TEST_F(CompositorTest, WhatAnOpaqueRasterHidesIsLeftOut) {
  // With a half-transparent layer under an opaque raster, the plan that leaves the layer out and
  // draws the raster as its content gives the bits of the plan of every layer without it (a blend
  // over a backdrop that takes no share can still round differently in the last bit), and the
  // CPU's composite: at 8 and 16 bits, with adjustments clipped to the raster and layers over it.
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(c.has_value());
  Compositor every = std::move(*c);
  // The reference compositor draws each layer it is given, and it is given a document without the
  // hidden layer. Both sides should therefore show the same picture by different routes.
  every.hide_under_opaque = false;
  const struct {
    const char* what;
    SampleType depth;
    std::vector<Layer> (*above)(const Document&);
  } cases[] = {
      {"alone", SampleType::U8, [](const Document&) { return std::vector<Layer>{}; }},
      {"16 bits", SampleType::U16, [](const Document&) { return std::vector<Layer>{}; }},
      {"Levels and a channel mix clipped, a layer over it", SampleType::U8,
       [](const Document& d) {
         Adjustment::Levels l;
         l.master.in_black = 0.1f;
         l.master.gamma = 1.3f;
         Adjustment::ChannelMixer m;
         // The second and third rows pass their channels through unchanged, so the mix alters the
         // first channel alone. The negative weight and the constant can push that channel outside
         // 0 to 1.
         m.matrix = {{{0.6f, 0.5f, -0.2f, 0.05f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
         Layer a = adjustment("Levels", Adjustment{l}), b = adjustment("Mixer", Adjustment{m});
         a.clipped = b.clipped = true;
         b.opacity = 0.6f;
         b.mask = mask_of(Rect{40, 0, 300, 150}, [](auto x, auto y) { return noise(x, y, 3); });
         return std::vector<Layer>{std::move(a), std::move(b),
                                   layer(d, "Over", Rect{50, 40, 250, 160}, 4, 0.2f)};
       }},
      {"inverted, 16 bits", SampleType::U16,
       [](const Document&) {
         Layer a = adjustment("Invert", Adjustment{Adjustment::Invert{}});
         a.clipped = true;
         a.opacity = 0.7f;
         return std::vector<Layer>{std::move(a)};
       }},
  };
  for (const auto& k : cases) {
    Document d = doc(300, 200, ColorMode::Rgb, k.depth);
    d.layers.push_back(layer(d, "Under", Rect{0, 0, 300, 200}, 1, 0.4f));
    // This raster hides what is under it because it covers the whole canvas, has the default alpha
    // of 1 and is drawn at full opacity with no mask. Losing one of these would make the
    // half-transparent layer visible, and the pass count below would no longer hold.
    d.layers.push_back(layer(d, "Photo", Rect{0, 0, 300, 200}, 2));
    for (Layer& l : k.above(d)) d.layers.push_back(std::move(l));
    const auto got = composite(d);
    // The first layer is removed from a copy, as `d` itself is still needed whole for the
    // comparison with the CPU.
    Document without = d;
    without.layers.erase(without.layers.begin());
    const auto want = composite(every, without, Rect::from_size(0, 0, d.size.width, d.size.height));
    ASSERT_TRUE(got.stats && want.stats) << k.what;
    // `d` has one layer more than `without` and must still need fewer passes. That shows the
    // hidden layer was really left out, which equal pixels alone wouldn't prove.
    EXPECT_LT(got.stats->passes, want.stats->passes) << k.what;
    EXPECT_EQ(differing(d, tolerance(d), k.what), 0u);
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << k.what;
    EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Rgba)),
              0)
        << k.what;
  }
}

TEST_F(CompositorTest, AnAdjustmentClippedToALayerIsDrawnWithItsLayerInOnePass) {
  // The adjustment preview's stack: the layer's content pass and the adjust pass are both left
  // out, the adjustment mix reading the layer and adjusting it itself, bit for bit as before; with
  // a mask on the layer itself only the adjust pass is.
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(c.has_value());
  Compositor unfused = std::move(*c);
  unfused.fuse_passes = false;
  const auto stack = [](bool masked_layer) {
    Document d = doc(300, 200);
    d.layers.push_back(layer(d, "Under", Rect{0, 0, 300, 200}, 1));
    d.layers.push_back(with(layer(d, "Photo", Rect{30, 20, 270, 180}, 2, 0.3f), [&](Layer& l) {
      if (masked_layer)
        l.mask = mask_of(Rect{0, 0, 200, 200}, [](auto x, auto) { return float(x % 9) / 8.0f; });
    }));
    Adjustment::Curves curves;
    curves.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
    d.layers.push_back(with(adjustment("Curves", Adjustment{curves}), [](Layer& l) {
      l.clipped = true;
      l.mask = mask_of(Rect{60, 0, 300, 140}, [](auto x, auto y) { return noise(x, y, 5); });
    }));
    return d;
  };
  for (const bool masked_layer : {false, true}) {
    const Document d = stack(masked_layer);
    const auto got = composite(d);
    const auto want = composite(unfused, d, Rect::from_size(0, 0, d.size.width, d.size.height));
    ASSERT_TRUE(got.stats && want.stats) << masked_layer;
    // The opaque layer under is its content pass alone (no clear, no blend); then the clipped
    // adjustment's passes.
    EXPECT_EQ(got.stats->fused, masked_layer ? 1u : 2u);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Rgba)),
              0)
        << masked_layer;
  }
}

TEST_F(CompositorTest, ALevelsMixOverAnEightBitLayerGivesItsUnfusedBitsInAndOutOfTheLayer) {
  // The fused mix looks the layer's bytes up where its texture covers all the mix draws; where
  // the layer's pixels stop well short (its texture too), the pixels beyond take its default
  // colour (here opaque), as the passes drawn one by one give them.
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(c.has_value());
  Compositor unfused = std::move(*c);
  unfused.fuse_passes = false;
  const struct {
    const char* what;
    Rect pixels;
  } cases[] = {{"covering", Rect{0, 0, 600, 300}}, {"inside", Rect{300, 20, 480, 180}}};
  for (const auto& k : cases) {
    Document d = doc(600, 300);
    d.layers.push_back(layer(d, "Under", Rect{0, 0, 600, 300}, 1));
    const PixelFormat format{d.mode, d.depth, true};
    // Pixels never written take this colour, which is opaque, unlike the absent pixels of `noisy`.
    // In the "inside" case most of the canvas shows it, so the clipped adjustment must reach those
    // pixels too.
    Surface photo = Surface::with_default(format, std::array{0.8f, 0.25f, 0.5f, 1.0f});
    photo.write_region(k.pixels, noisy(format, k.pixels, 2, 0.3f).read_region(k.pixels));
    d.layers.push_back(raster("Photo", std::move(photo)));
    Adjustment::Levels levels;
    levels.master.in_black = 0.1f;
    levels.master.gamma = 1.3f;
    // The first channel gets an output limit of its own, so its curve differs from the other two
    // and a lookup that used one curve for all channels would fail.
    levels.per_channel[0].out_white = 0.9f;
    d.layers.push_back(with(adjustment("Levels", Adjustment{levels}), [](Layer& l) {
      l.clipped = true;
      l.opacity = 0.8f;
    }));
    const auto got = composite(d);
    const auto want = composite(unfused, d, Rect::from_size(0, 0, d.size.width, d.size.height));
    ASSERT_TRUE(got.stats && want.stats) << k.what;
    // The count is 2 for both cases: the layer's content pass and the adjust pass are left out
    // whether or not the layer's texture covers the drawn area. Falling back to separate passes
    // would give equal pixels but fail here.
    EXPECT_EQ(got.stats->fused, 2u) << k.what;
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << k.what;
    EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Rgba)),
              0)
        << k.what;
  }
}

TEST_F(CompositorTest, EveryModeAndDepthMatchesTheCpu) {
  const struct {
    ColorMode mode;
    SampleType depth;
    bool one_layer;
  } cases[] = {
      {ColorMode::Rgb, SampleType::U16, false},       {ColorMode::Rgb, SampleType::F32, false},
      {ColorMode::Grayscale, SampleType::U8, false},  {ColorMode::Grayscale, SampleType::U16, false},
      {ColorMode::Grayscale, SampleType::F32, false}, {ColorMode::Lab, SampleType::U8, false},
      {ColorMode::Lab, SampleType::U16, false},       {ColorMode::Lab, SampleType::F32, false},
      {ColorMode::Duotone, SampleType::U8, false},    {ColorMode::Duotone, SampleType::U16, false},
      {ColorMode::Cmyk, SampleType::U8, true},        {ColorMode::Cmyk, SampleType::U16, true},
  };
  for (const auto& c : cases) {
    Document d = doc(83, 45, c.mode, c.depth);
    const std::string what = std::string(corvanthel_color::name(c.mode)) + " " +
                             std::string(corvanthel_color::name(c.depth));
    // The CMYK cases are limited to a single layer, so no blending with a backdrop is tested for
    // them; opacity and mask still are. The other modes get a layer below and a Screen layer
    // above.
    if (!c.one_layer) d.layers.push_back(layer(d, "Under", Rect{0, 0, 83, 45}, 1, 0.4f));
    d.layers.push_back(with(layer(d, "Over", Rect{7, 3, 70, 41}, 2, 0.3f), [&](Layer& l) {
      if (!c.one_layer) l.blend = BlendMode::Normal;
      l.opacity = 0.75f;
      l.mask = mask_of(Rect{0, 0, 50, 45}, [](auto x, auto y) { return noise(x, y, 4); });
    }));
    if (!c.one_layer) d.layers.push_back(with(layer(d, "Screen", Rect{30, 10, 83, 45}, 3, 0.5f),
                                             [](Layer& l) { l.blend = BlendMode::Screen; }));
    EXPECT_EQ(differing(d, tolerance(d), what), 0u) << what;
  }
}

TEST_F(CompositorTest, AViewOutsideTheDocumentRecordsNothing) {
  Document d = doc(100, 80);
  d.layers.push_back(layer(d, "A", Rect{0, 0, 100, 80}, 1));
  const auto r = composite(d, Rect{200, 0, 300, 50});
  ASSERT_TRUE(r.stats.has_value());
  // All counters must be zero except `passes` and `slots`, which are copied from the result. The
  // plan is still made for a view that misses the document, but nothing is drawn from it.
  Stats want;
  want.passes = r.stats->passes;
  want.slots = r.stats->slots;
  EXPECT_GT(want.passes, 0u);
  EXPECT_EQ(*r.stats, want);
  // An empty view isn't counted as a composite. This matters because the count decides the chunk
  // order: counting it would flip the order of the next real one.
  EXPECT_EQ(compositor.composite_count, 0u);
  EXPECT_EQ(compositor.chunk_count, 0u);
  EXPECT_TRUE(r.tiles.empty());
}

TEST_F(CompositorTest, ChunksAlternateTheirOrderAndTheFocusComesLast) {
  Document d = doc(600, 300);
  d.layers.push_back(layer(d, "A", Rect{0, 0, 600, 300}, 1));
  // The first composite stays within one chunk and uses up the odd turn, so the next one is even
  // and runs in reverse.
  const auto one = composite(d, Rect{0, 0, 100, 100});
  ASSERT_TRUE(one.stats.has_value());
  EXPECT_EQ(one.stats->chunks, 1u);
  EXPECT_EQ(one.tiles, (std::vector<Rect>{Rect{0, 0, 100, 100}}));

  compositor.set_texture_limit(256);
  // 600 pixels split into 256, 256 and 88, and 300 into 256 and 44, which gives six chunks, listed
  // row by row.
  const std::vector<Rect> forward = {Rect{0, 0, 256, 256},   Rect{256, 0, 512, 256},
                                     Rect{512, 0, 600, 256}, Rect{0, 256, 256, 300},
                                     Rect{256, 256, 512, 300}, Rect{512, 256, 600, 300}};
  std::vector<Rect> backward(forward.rbegin(), forward.rend());
  const auto second = composite(d);  // the second composite: even, reversed
  EXPECT_EQ(second.tiles, backward);
  EXPECT_EQ(second.stats->draw_tiles, 6u);
  const auto third = composite(d);
  EXPECT_EQ(third.tiles, forward);

  // The focus lies inside the chunk from x = 256 to 512 of the first row. That chunk moves to the
  // end of the list in both directions, and the others keep their order, which is what the erase
  // and push below build.
  compositor.focus = Rect{300, 10, 310, 20};
  const auto fourth = composite(d);
  std::vector<Rect> want = backward;
  std::erase(want, Rect{256, 0, 512, 256});
  want.push_back(Rect{256, 0, 512, 256});
  EXPECT_EQ(fourth.tiles, want);
  const auto fifth = composite(d);
  want = forward;
  std::erase(want, Rect{256, 0, 512, 256});
  want.push_back(Rect{256, 0, 512, 256});
  EXPECT_EQ(fifth.tiles, want);
  EXPECT_EQ(compositor.composite_count, 5u);
  // The total is 30: one chunk for the first composite, six for each of the four others, and one
  // more for each of the five composites.
  EXPECT_EQ(compositor.chunk_count, 5u + 1u + 4u * 6u);
  EXPECT_EQ(differing(d, 1.0f / 255.0f, "focused"), 0u);
}

TEST_F(CompositorTest, DeletedLayersLoseTheirTexturesAndHiddenOnesKeepThem) {
  Document d = doc(120, 90);
  d.layers.push_back(layer(d, "Kept", Rect{0, 0, 120, 90}, 1));
  // Both with a layer style, so they also have effect maps.
  const auto styled = [](Layer l) {
    l.effects.items.push_back(drop_shadow(shadow(rgb(0, 0, 0), 120, 3, 0, 2)));
    return l;
  };
  d.layers.push_back(styled(layer(d, "Hidden", Rect{10, 10, 110, 80}, 2, 0.5f)));
  d.layers.push_back(styled(layer(d, "Deleted", Rect{10, 10, 110, 80}, 3, 0.5f)));
  // The ids are taken now because the deletion below removes the layer they would be read from.
  const auto hidden = d.layers[1].id, deleted = d.layers[2].id;
  ASSERT_TRUE(composite(d).stats.has_value());
  auto has = [&](corvanthel_doc::LayerId id) {
    return std::ranges::any_of(compositor.resident, [&](const auto& e) { return e.first.layer == id; });
  };
  auto has_maps = [&](corvanthel_doc::LayerId id) {
    return compositor.fx_cache.contains({id, std::nullopt});
  };
  EXPECT_TRUE(has(hidden));
  EXPECT_TRUE(has(deleted));
  EXPECT_TRUE(has_maps(hidden));
  EXPECT_TRUE(has_maps(deleted));
  // One layer is hidden and the other removed before a single further composite, which is the step
  // that lets go of the deleted layer's data. Hiding must not count as deleting, so that showing
  // the layer again finds its textures and maps still there.
  d.layers.mut(1).visible = false;
  d.layers.erase(d.layers.begin() + 2);
  ASSERT_TRUE(composite(d).stats.has_value());
  EXPECT_TRUE(has(hidden));
  EXPECT_FALSE(has(deleted));
  EXPECT_TRUE(has_maps(hidden));
  EXPECT_FALSE(has_maps(deleted));
}

TEST_F(CompositorTest, LargeUploadsAreSubmittedInTheMiddleOnlyWhenAllowed) {
  // 2048 × 1024 of float layer content is 16 MiB of half-float texels, the smallest threshold.
  Document d = doc(2048, 1024, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(raster("Big", solid(Rect{0, 0, 2048, 1024}, {0.25f, 0.5f, 0.75f, 1.0f})));
  d.layers.push_back(raster("Big too", solid(Rect{0, 0, 2048, 1024}, {0.5f, 0.25f, 0.75f, 0.5f})));
  compositor.set_texture_limit(1024);
  compositor.resident_budget = compositor.fx_budget = 0;
  const auto whole = composite(d, Rect{0, 0, 2048, 1024}, false);
  ASSERT_TRUE(whole.stats.has_value());
  EXPECT_EQ(whole.stats->submits, 0u);
  compositor.set_texture_limit(1024);
  const auto split = composite(d, Rect{0, 0, 2048, 1024}, true);
  ASSERT_TRUE(split.stats.has_value());
  EXPECT_GE(split.stats->submits, 1u);
  EXPECT_EQ(split.pixels, whole.pixels);
  // Pixel (1500, 700), green channel: 0.25 at alpha 0.5 over an opaque 0.5 gives 0.125 + 0.25 =
  // 0.375. All of these are exact in binary, so the test can ask for equality.
  EXPECT_EQ(split.pixels[std::size_t(700) * 2048 + 1500][1], 0.375f);
}

TEST_F(CompositorTest, AFaultFromAnotherThreadEndsTheNextComposite) {
  Document d = doc(50, 40);
  d.layers.push_back(layer(d, "A", Rect{0, 0, 50, 40}, 1));
  const auto health = corvanthel_gpu::health::DeviceHealth::watch(device);
  // The health object is attached before the first composite, which must succeed, so the error
  // below can be put down to the injected loss.
  compositor.set_health(health);
  ASSERT_TRUE(composite(d).stats.has_value());
  // The thread is joined before the next composite starts, so the loss has been raised by then and
  // the outcome doesn't depend on timing.
  std::thread([&] { device.lose_for_testing(gfx::DeviceLostReason::Unknown, "injected"); }).join();
  const auto lost = composite(d);
  ASSERT_FALSE(lost.stats.has_value());
  EXPECT_EQ(lost.stats.error(), (GpuError{GpuErrorCode::Device, "GPU device lost: injected"}));
  // The count stays at 1, from the composite that succeeded: one that ends in a fault isn't
  // counted.
  EXPECT_EQ(compositor.composite_count, 1u);
}

}  // namespace

namespace {

TEST_F(CompositorTest, TheCompositeUnderAHeldLayerIsKeptWhileNothingUnderItChanges) {
  // A Levels layer over three layers, one more over it: each step changes the document, and the
  // composite holding what lies under the Levels layer gives the bits of a compositor that holds
  // nothing, drawing every tile from the kept composite exactly when nothing under it changed.
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(c.has_value());
  Compositor plain = std::move(*c);
  Document d = doc(300, 200);
  d.layers.push_back(layer(d, "Back", Rect{0, 0, 300, 200}, 1));
  d.layers.push_back(with(layer(d, "Mid", Rect{20, 10, 280, 190}, 2, 0.3f),
                          [](Layer& l) { l.blend = BlendMode::Multiply; }));
  d.layers.push_back(with(layer(d, "Top", Rect{40, 30, 260, 170}, 3, 0.5f), [](Layer& l) {
    l.opacity = 0.7f;
    l.mask = mask_of(Rect{0, 0, 200, 200}, [](auto x, auto y) { return noise(x, y, 9); });
  }));
  const auto levels = [](float black, float gamma) {
    Adjustment::Levels l;
    l.master.in_black = black;
    l.master.gamma = gamma;
    return Adjustment{l};
  };
  d.layers.push_back(adjustment("Levels", levels(0.1f, 1.2f)));
  d.layers.push_back(layer(d, "Over", Rect{100, 50, 200, 150}, 4, 0.2f));
  // Index 3 is the Levels layer. Layers 0 to 2 lie under it and layer 4 over it, and the steps
  // below address layers by these indices.
  compositor.keep_under = d.layers[3].id;
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // The steps build on each other: each changes the document the previous one left, and `kept`
  // says whether the composite held from the step before can still be used. Reordering them can
  // change the right answer, since a step after a change below starts from a newly made composite.
  const struct {
    const char* what;
    std::function<void(Document&)> change;
    bool kept;
  } steps[] = {
      {"first", [](Document&) {}, false},
      {"again", [](Document&) {}, true},
      {"the held layer's parameters",
       [&](Document& x) { x.layers.mut(3).content = LayerContent{levels(0.3f, 0.8f)}; }, true},
      {"the held layer's opacity", [](Document& x) { x.layers.mut(3).opacity = 0.5f; }, true},
      {"a layer over it", [](Document& x) { x.layers.mut(4).opacity = 0.4f; }, true},
      {"pixels under it",
       [&](Document& x) {
         // The fill lies inside the "Mid" layer and changes pixels but none of the layer's
         // settings, so the compositor has to notice edited content as well as edited properties.
         x.layers.mut(1).content.as_raster()->fill_rect(Rect{30, 20, 60, 40}, red);
       },
       false},
      {"unchanged after them", [](Document&) {}, true},
      {"the opacity of a layer under it", [](Document& x) { x.layers.mut(2).opacity = 0.4f; },
       false},
      {"a mask under it",
       [](Document& x) {
         // The new mask replaces the old one whole, with other values and a wider area. The
         // layer's pixels and opacity stay as they were.
         x.layers.mut(2).mask =
             mask_of(Rect{0, 0, 300, 200}, [](auto px, auto) { return float(px % 7) / 6.0f; });
       },
       false},
      {"a layer under it hidden", [](Document& x) { x.layers.mut(1).visible = false; }, false},
      {"the parameters again",
       [&](Document& x) { x.layers.mut(3).content = LayerContent{levels(0.0f, 1.5f)}; }, true},
  };
  const Rect whole = Rect::from_size(0, 0, 300, 200);
  for (const auto& step : steps) {
    step.change(d);
    const auto got = composite(d, whole);
    const auto want = composite(plain, d, whole);
    ASSERT_TRUE(got.stats && want.stats) << step.what;
    // All or nothing again: a usable held composite serves each draw tile, and a stale one serves
    // none. The pixels alone couldn't tell these apart, as redrawing everything would give the
    // same bits.
    EXPECT_EQ(got.stats->held, step.kept ? got.stats->draw_tiles : 0u) << step.what;
    EXPECT_EQ(want.stats->held, 0u) << step.what;
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << step.what;
    EXPECT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(Rgba)),
              0)
        << step.what;
  }
  // Without a held layer nothing is kept.
  compositor.keep_under.reset();
  const auto after = composite(d, whole);
  ASSERT_TRUE(after.stats);
  EXPECT_EQ(after.stats->held, 0u);
  EXPECT_TRUE(compositor.held.empty());
}

}  // namespace
