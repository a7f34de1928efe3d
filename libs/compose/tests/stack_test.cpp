#include "corvanthel_compose/stack.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "fixtures.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_color::blend::BlendMode;

void expect_rgba(const Rgba& got, const Rgba& want, const std::string& what, float tol = 2e-6f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

Buffer render(const Document& doc) { return flatten(doc); }

TEST(StackTest, EmptyDocumentIsTransparent) {
  const Document doc = document(5, 3);
  const Buffer b = render(doc);
  EXPECT_EQ(b.rect, (Rect{0, 0, 5, 3}));
  ASSERT_EQ(b.pixels.size(), 15u);
  for (const Rgba& p : b.pixels) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(render_tiled(doc, {2, 2, 2, 9}, 256).pixels.size(), 0u);
}

TEST(StackTest, HiddenAndInvisibleLayersLeaveTheBackdrop) {
  struct Case {
    const char* name;
    bool visible;
    float opacity, fill;
  };
  const Case cases[] = {{"hidden", false, 1, 1}, {"zero opacity", true, 0, 1}, {"zero fill", true, 1, 0}};
  for (const Case& c : cases) {
    Document doc = document(4, 4);
    doc.layers.push_back(raster("bg", {0, 0, 4, 4}, {0.2f, 0.4f, 0.6f, 1}));
    Layer top = raster("top", {0, 0, 4, 4}, {1, 0, 0, 1});
    top.visible = c.visible;
    top.opacity = c.opacity;
    top.fill_opacity = c.fill;
    top.blend = BlendMode::Screen;
    doc.layers.push_back(top);
    for (const Rgba& p : render(doc).pixels) expect_rgba(p, {0.2f, 0.4f, 0.6f, 1}, c.name, 0);
  }
}

TEST(StackTest, PassThroughAgainstIsolatedGroups) {
  struct Case {
    const char* name;
    BlendMode group_mode;
    float opacity, fill;
    Rgba expected;
  };
  // Backdrop grey 0.5; inside the group one Multiply layer (0.5, 0.2, 0.8).
  const Case cases[] = {
      // The child multiplies straight onto the backdrop.
      {"pass-through", BlendMode::PassThrough, 1, 1, {0.25f, 0.1f, 0.4f, 1}},
      // Halfway between the backdrop and the pass-through result.
      {"pass-through at 50%", BlendMode::PassThrough, 0.5f, 1, {0.375f, 0.3f, 0.45f, 1}},
      // Isolated: Multiply onto transparency keeps the child's colour, then Normal over the backdrop.
      {"isolated", BlendMode::Normal, 1, 1, {0.5f, 0.2f, 0.8f, 1}},
      // Fill opacity below 1 isolates a pass-through group, which then blends as Normal at 50%.
      {"pass-through, fill 50%", BlendMode::PassThrough, 1, 0.5f, {0.5f, 0.35f, 0.65f, 1}},
      // An isolated Screen group: screen(0.5, (0.5, 0.2, 0.8)) = (0.75, 0.6, 0.9).
      {"isolated screen", BlendMode::Screen, 1, 1, {0.75f, 0.6f, 0.9f, 1}},
  };
  for (const Case& c : cases) {
    Document doc = document(3, 2);
    doc.layers.push_back(raster("bg", {0, 0, 3, 2}, {0.5f, 0.5f, 0.5f, 1}));
    Layer child = raster("child", {0, 0, 3, 2}, {0.5f, 0.2f, 0.8f, 1});
    child.blend = BlendMode::Multiply;
    Layer g = group("g", {child});
    g.blend = c.group_mode;
    g.opacity = c.opacity;
    g.fill_opacity = c.fill;
    doc.layers.push_back(g);
    for (const Rgba& p : render(doc).pixels) expect_rgba(p, c.expected, c.name);
  }
}

TEST(StackTest, ClippingGroups) {
  const Rgba grey{0.5f, 0.5f, 0.5f, 1}, blue{0, 0, 1, 1};
  struct Case {
    const char* name;
    bool base_visible;
    float base_alpha;
    bool clipped_at_bottom;
    Rgba left, right;  // expected at x = 0 and x = 3
  };
  const Case cases[] = {
      {"clipped to the base's coverage", true, 1, false, blue, grey},
      // Atop keeps the base's alpha 0.5: blue at 0.5 over grey.
      {"half-transparent base", true, 0.5f, false, {0.25f, 0.25f, 0.75f, 1}, grey},
      {"invisible base hides its clipped layers", false, 1, false, grey, grey},
      // A clipped layer with no unclipped layer below it draws alone.
      {"clipped layer at the bottom", true, 1, true, blue, blue},
  };
  for (const Case& c : cases) {
    Document doc = document(4, 2);
    Layer clipped = raster("clipped", {0, 0, 4, 2}, blue);
    clipped.clipped = true;
    if (c.clipped_at_bottom) {
      doc.layers.push_back(clipped);
    } else {
      doc.layers.push_back(raster("bg", {0, 0, 4, 2}, grey));
      Layer base = raster("base", {0, 0, 2, 2}, {1, 0, 0, c.base_alpha});
      base.visible = c.base_visible;
      doc.layers.push_back(base);
      doc.layers.push_back(clipped);
    }
    const Buffer b = render(doc);
    expect_rgba(at(b, 0, 0), c.left, std::string(c.name) + " left");
    expect_rgba(at(b, 3, 1), c.right, std::string(c.name) + " right");
  }
}

TEST(StackTest, ClippedLayersWithFillOpacityAndSeparateBlending) {
  // Base red at fill 0.5 with a clipped blue layer. With blend-clipped set, the base and its
  // clipped layer form one group at fill 0.5 whose clipped part covers the base's content fully:
  // T = blue with alpha 0.5, drawn over white.
  const Rgba white{1, 1, 1, 1};
  for (bool blend_clipped : {true, false}) {
    Document doc = document(2, 1);
    doc.layers.push_back(raster("bg", {0, 0, 2, 1}, white));
    Layer base = raster("base", {0, 0, 1, 1}, {1, 0, 0, 1});
    base.fill_opacity = 0.5f;
    base.blend_clipped = blend_clipped;
    doc.layers.push_back(base);
    Layer clipped = raster("clipped", {0, 0, 2, 1}, {0, 0, 1, 1});
    clipped.clipped = true;
    doc.layers.push_back(clipped);
    const Buffer b = render(doc);
    // Blend-clipped: the base at fill 0.5 goes into a separate buffer, the clipped layer onto it
    // at the base's coverage 1. Separate: the base draws pink onto white, the clipped layer onto
    // that at coverage 1 × opacity 1. Either way the opaque blue covers the base's pixel.
    expect_rgba(at(b, 0, 0), {0, 0, 1, 1}, blend_clipped ? "blend clipped" : "separate");
    expect_rgba(at(b, 1, 0), white, "outside the base");
  }
}

TEST(StackTest, BlendIfRangesWithSplitSliders) {
  struct Case {
    const char* name;
    float layer_grey, backdrop_grey;
    std::size_t slot;
    int side;  // 0 this layer, 1 underlying
    std::array<std::uint8_t, 2> black, white;
    float expected;  // resulting grey
  };
  const auto g = [](float v) { return v / 255.0f; };
  const Case cases[] = {
      {"hard black point drops darker", g(49), 0, 0, 0, {50, 50}, {255, 255}, 0},
      {"hard black point keeps lighter", g(51), 0, 0, 0, {50, 50}, {255, 255}, g(51)},
      // Split (50, 100): grey 75 keeps half of the layer over black.
      {"split black point", g(75), 0, 0, 0, {50, 100}, {255, 255}, g(75) * 0.5f},
      // Underlying white pair (200, 255): backdrop 227.5 lets half of a white layer through.
      {"underlying split white", 1.0f, g(227.5f), 0, 1, {0, 0}, {200, 255}, g(227.5f) + 0.5f * (1 - g(227.5f))},
      {"underlying at 255 hides", 0.0f, 1.0f, 0, 1, {0, 0}, {200, 255}, 1.0f},
      {"underlying below 200 shows", 0.0f, g(150), 0, 1, {0, 0}, {200, 255}, 0.0f},
      // Slot 1 is red: a layer of grey 100 with this-layer red range (0, 0, 80, 80) is hidden.
      {"red slot white point", g(100), g(10), 1, 0, {0, 0}, {80, 80}, g(10)},
  };
  for (const Case& c : cases) {
    Document doc = document(1, 1);
    doc.layers.push_back(raster("bg", {0, 0, 1, 1}, {c.backdrop_grey, c.backdrop_grey, c.backdrop_grey, 1}));
    Layer top = raster("top", {0, 0, 1, 1}, {c.layer_grey, c.layer_grey, c.layer_grey, 1});
    corvanthel_doc::BlendPair pair{};
    pair[c.side].black = c.black;
    pair[c.side].white = c.white;
    top.blend_if.set(c.slot, pair);
    doc.layers.push_back(top);
    const Rgba p = render(doc).pixels.at(0);
    EXPECT_NEAR(p[0], c.expected, 2e-5f) << c.name;
    EXPECT_NEAR(p[3], 1.0f, 1e-6f) << c.name;
  }
}

TEST(StackTest, BlendIfIsIgnoredOutsideGreyAndRgbAndWithoutCoverage) {
  // Lab documents ignore Blend If.
  Document doc = document(2, 1, ColorMode::Lab);
  doc.layers.push_back(raster("bg", {0, 0, 2, 1}, {0.5f, 0.5f, 0.5f, 1}));
  Layer top = raster("top", {0, 0, 1, 1}, {0.1f, 0.1f, 0.1f, 1});
  corvanthel_doc::BlendPair pair{};
  pair[0].black = {200, 200};
  top.blend_if.set(0, pair);
  doc.layers.push_back(top);
  expect_rgba(render(doc).pixels.at(0), {0.1f, 0.1f, 0.1f, 1}, "lab", 1e-4f);
  // RGB: a pixel where the layer has no coverage over a transparent backdrop stays transparent.
  Document rgb = document(2, 1);
  rgb.layers.push_back(top);
  EXPECT_EQ(render(rgb).pixels.at(1), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(render(rgb).pixels.at(0), (Rgba{0, 0, 0, 0}));  // grey 25.5 is below the black point
}

TEST(StackTest, ChannelRestriction) {
  struct Case {
    const char* name;
    ColorMode mode;
    std::uint32_t excluded;
    Rgba expected;
  };
  const Case cases[] = {
      {"rgb green excluded", ColorMode::Rgb, 0b010, {0.9f, 0.4f, 0.7f, 1}},
      {"rgb red and blue excluded", ColorMode::Rgb, 0b101, {0.2f, 0.8f, 0.6f, 1}},
      {"grey channel excluded", ColorMode::Grayscale, 0b001, {0.2f, 0.4f, 0.6f, 1}},
      {"grey second bit ignored", ColorMode::Grayscale, 0b010, {0.9f, 0.8f, 0.7f, 1}},
  };
  for (const Case& c : cases) {
    Document doc = document(1, 1, c.mode);
    doc.layers.push_back(raster("bg", {0, 0, 1, 1}, {0.2f, 0.4f, 0.6f, 1}));
    Layer top = raster("top", {0, 0, 1, 1}, {0.9f, 0.8f, 0.7f, 1});
    top.excluded_channels = c.excluded;
    doc.layers.push_back(top);
    expect_rgba(render(doc).pixels.at(0), c.expected, c.name, 0);
  }
  // The alpha is the composited one: a half-transparent layer over transparency.
  Document doc = document(1, 1);
  Layer top = raster("top", {0, 0, 1, 1}, {0.9f, 0.8f, 0.7f, 0.5f});
  top.excluded_channels = 0b001;
  doc.layers.push_back(top);
  expect_rgba(render(doc).pixels.at(0), {0, 0.8f, 0.7f, 0.5f}, "alpha kept", 0);
}

TEST(StackTest, ShallowAndDeepKnockout) {
  const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
  struct Case {
    const char* name;
    corvanthel_doc::Knockout kind;
    bool pass_through;  // the knockout layer sits in a pass-through group, else an isolated one
    bool locked_background;
    Rgba expected;
  };
  using K = corvanthel_doc::Knockout;
  const Case cases[] = {
      // The group holds a green layer and, above it, the knockout layer over pixel 0.
      // In a pass-through group a shallow knockout reaches the backdrop as the group began (blue).
      {"shallow, pass-through", K::Shallow, true, true, blue},
      // A deep one reaches the document's background frame (the locked red layer).
      {"deep, pass-through", K::Deep, true, true, red},
      {"deep, no locked background", K::Deep, true, false, {0, 0, 0, 0}},
      // Inside an isolated group both reach the group's transparent start; the group is then
      // drawn over the backdrop below it, which shows through the hole.
      {"shallow, isolated", K::Shallow, false, true, blue},
      {"deep, isolated", K::Deep, false, true, blue},
      {"none", K::None, true, true, green},
  };
  for (const Case& c : cases) {
    Document doc = document(2, 1);
    Layer bg = raster("bg", {0, 0, 2, 1}, red);
    bg.locks.transparency = c.locked_background;
    bg.locks.position = c.locked_background;
    doc.layers.push_back(bg);
    doc.layers.push_back(raster("blue", {0, 0, 2, 1}, blue));
    // Fill opacity 0: the knockout layer shows nothing of itself, only the hole.
    Layer ko = raster("ko", {0, 0, 1, 1}, {0, 1, 0, 1});
    ko.fill_opacity = 0.0f;
    ko.knockout = c.kind;
    Layer g = group("g", {raster("green", {0, 0, 2, 1}, green), ko});
    g.blend = c.pass_through ? BlendMode::PassThrough : BlendMode::Normal;
    doc.layers.push_back(g);
    const Buffer b = render(doc);
    expect_rgba(at(b, 0, 0), c.expected, c.name);
    expect_rgba(at(b, 1, 0), green, std::string(c.name) + " outside");
  }
}

TEST(StackTest, MaskDensityAndVectorMask) {
  Document doc = document(8, 4);
  Layer top = raster("top", {0, 0, 8, 4}, {1, 0, 0, 1});
  top.mask = mask_of({0, 0, 8, 4}, [](std::int32_t x, std::int32_t) { return x < 4 ? 0.0f : 1.0f; });
  top.mask->density = 0.5f;
  corvanthel_doc::vector::VectorMask vm;
  corvanthel_doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{2.0, 1.0}, {6.0, 1.0}, {6.0, 3.0}, {2.0, 3.0}})
    sp.knots.push_back(corvanthel_doc::vector::Knot::corner({x, y}));
  vm.path.subpaths.push_back(sp);
  top.vector_mask = vm;
  doc.layers.push_back(top);
  const Buffer b = render(doc);
  // Outside the vector rectangle nothing; inside, the mask with density 0.5 (black becomes 0.5).
  EXPECT_EQ(at(b, 0, 0)[3], 0.0f);
  EXPECT_EQ(at(b, 7, 3)[3], 0.0f);
  EXPECT_NEAR(at(b, 3, 1)[3], 0.5f, 1e-6f);
  EXPECT_NEAR(at(b, 4, 2)[3], 1.0f, 1e-6f);
  // A disabled vector mask and a disabled layer mask reveal everything.
  doc.layers.mut(0).vector_mask->enabled = false;
  doc.layers.mut(0).mask->enabled = false;
  for (const Rgba& p : render(doc).pixels) EXPECT_EQ(p[3], 1.0f);
}

TEST(StackTest, MasksThatHideTheStyleStillMaskTheLayer) {
  // With the mask set to hide the style, the layer is drawn unmasked and the mask applied to the
  // result; the pixels of the layer itself come out masked as without a style.
  const auto build = [](bool styled) {
    Document doc = document(6, 2);
    doc.layers.push_back(raster("bg", {0, 0, 6, 2}, {0.2f, 0.3f, 0.4f, 1}));
    Layer top = raster("top", {0, 0, 6, 2}, {0.9f, 0.1f, 0.5f, 0.8f});
    top.mask = mask_of({0, 0, 6, 2}, [](std::int32_t x, std::int32_t) { return x / 5.0f; });
    top.mask_hides_effects = styled;
    if (styled) {
      corvanthel_doc::effects::Effect::ColorOverlay overlay{};
      overlay.common.enabled = true;
      top.effects.items.push_back(corvanthel_doc::effects::Effect{overlay});
    }
    doc.layers.push_back(top);
    return doc;
  };
  const Buffer plain = render(build(false)), styled = render(build(true));
  for (std::size_t i = 0; i < plain.pixels.size(); ++i) expect_rgba(styled.pixels[i], plain.pixels[i], "pixel", 1e-6f);
}

// Three box passes of radius r with edge values repeating, summed directly for every pixel.
std::vector<float> naive_blur(std::vector<float> v, std::size_t w, std::size_t h, int r) {
  const auto pass = [&](bool rows) {
    std::vector<float> out(v.size());
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        double s = 0;
        for (int k = -r; k <= r; ++k) {
          const auto clampi = [](long i, long n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
          const std::size_t xx = rows ? std::size_t(clampi(long(x) + k, long(w))) : x;
          const std::size_t yy = rows ? y : std::size_t(clampi(long(y) + k, long(h)));
          s += v[yy * w + xx];
        }
        out[y * w + x] = float(s / (2 * r + 1));
      }
    v = out;
  };
  for (int i = 0; i < 3; ++i) pass(true);
  for (int i = 0; i < 3; ++i) pass(false);
  return v;
}

TEST(StackTest, FeatheredMaskIsBlurredOverTheWholeCanvas) {
  struct Case {
    float feather;
    int radius;  // ⌊√(4f² + 1)⌋ ÷ 2
  };
  for (const Case c : {Case{0.5f, 0}, Case{1.0f, 1}, Case{2.0f, 2}}) {
    Document doc = document(16, 6);
    Layer top = raster("top", {0, 0, 16, 6}, {1, 0, 0, 1});
    const auto value = [](std::int32_t x, std::int32_t y) { return (x >= 7 && y >= 2) ? 1.0f : 0.0f; };
    top.mask = mask_of({0, 0, 16, 6}, value);
    top.mask->feather = c.feather;
    doc.layers.push_back(top);
    std::vector<float> plane(16 * 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 16; ++x) plane[std::size_t(y) * 16 + std::size_t(x)] = value(x, y);
    const std::vector<float> want = c.radius ? naive_blur(plane, 16, 6, c.radius) : plane;
    // Tiles of 4 pixels read the one canvas-wide mask.
    const Buffer b = render_tiled(doc, {0, 0, 16, 6}, 4);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(b.pixels[i][3], want[i], 1e-5f) << "feather " << c.feather << " pixel " << i;
  }
}

TEST(StackTest, AdjustmentLayersQuantiseByDepth) {
  struct Case {
    SampleType depth;
    float expected;
  };
  // 0.3 × 255 = 76.5 → 77; 0.3 × 32768 = 9830.4 → 9830.
  for (const Case c : {Case{SampleType::U8, 77.0f / 255.0f}, Case{SampleType::U16, 9830.0f / 32768.0f},
                       Case{SampleType::F32, 0.3f}}) {
    Document doc = document(2, 1, ColorMode::Rgb, c.depth);
    doc.layers.push_back(raster("bg", {0, 0, 2, 1}, {0.3f, 0.3f, 0.3f, 0.3f}));
    // An adjustment the compositor keeps unread changes no colour, so only the quantisation shows.
    doc.layers.push_back(Layer("adj", LayerContent{corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Unsupported{}}}));
    const Buffer b = render(doc);
    for (const Rgba& p : b.pixels)
      for (float v : p) EXPECT_FLOAT_EQ(v, c.expected);
  }
}

// A 256 × 256 layer of `depth` whose red samples run through every code (every 8-bit code each
// row, every 16-bit code once), green in another order and blue backwards. The lowest 64 rows
// have alpha of every kind (0, partial, full); the rest are opaque.
Layer every_code_layer(SampleType depth) {
  const bool u8 = depth == SampleType::U8;
  const std::uint32_t top = u8 ? 255u : 65535u;
  Surface s(PixelFormat{ColorMode::Rgb, depth, true});
  const auto value = [&](std::uint32_t code) {
    return u8 ? corvanthel_base::decode_u8(std::uint8_t(code))
              : corvanthel_base::decode_u16(std::uint16_t(code));
  };
  for (std::int32_t y = 0; y < 256; ++y)
    for (std::int32_t x = 0; x < 256; ++x) {
      const std::uint32_t i = std::uint32_t(y) * 256u + std::uint32_t(x);
      const std::uint32_t a = y < 192 ? top : (i * 97u) % (top + 1);
      const float px[4] = {value(i & top), value((i * 40503u + 11u) & top), value(top - (i & top)),
                           value(a)};
      s.write_pixel(x, y, px);
    }
  return raster("codes", std::move(s));
}

TEST(StackTest, AdjustmentLayersGiveTheFloatResultOnEveryStoredSample) {
  using corvanthel_doc::adjust::Adjustment;
  Adjustment::Levels levels;
  levels.master = {0.1f, 0.85f, 1.4f, 0.05f, 0.95f};
  levels.per_channel[1] = {0.0f, 0.7f, 0.8f, 0.0f, 1.0f};
  Adjustment::Curves curves;
  curves.master = {{0, 0}, {0.25f, 0.18f}, {0.6f, 0.7f}, {1, 0.95f}};
  curves.per_channel[2] = {{0, 0.1f}, {1, 0.8f}};
  const Adjustment kinds[] = {Adjustment{levels},
                              Adjustment{curves},
                              Adjustment{Adjustment::Invert{}},
                              Adjustment{Adjustment::Posterize{5}},
                              Adjustment{Adjustment::BrightnessContrast{30, 40, false}},
                              Adjustment{Adjustment::BrightnessContrast{-20, 50, true}},
                              Adjustment{Adjustment::Exposure{0.7f, 0.02f, 1.3f}}};
  const struct {
    BlendMode blend;
    float opacity;
  } blends[] = {{BlendMode::Normal, 1.0f},
                {BlendMode::Normal, 0.6f},
                {BlendMode::Multiply, 0.8f},
                {BlendMode::SoftLight, 1.0f},
                {BlendMode::Difference, 0.45f}};
  // A white mask, which changes no value and makes the adjustment take the float path.
  const corvanthel_doc::LayerMask white =
      mask_of({0, 0, 256, 256}, [](std::int32_t, std::int32_t) { return 1.0f; });
  for (SampleType depth : {SampleType::U8, SampleType::U16}) {
    // Every case reads the same codes: each document holds a copy (copy-on-write tiles).
    const Layer codes = every_code_layer(depth);
    for (const Adjustment& kind : kinds)
      for (const auto& b : blends) {
        const std::string what = std::string(corvanthel_doc::adjust::kind_name(kind)) + " over " +
                                 (depth == SampleType::U8 ? "8" : "16") + " bits, mode " +
                                 std::to_string(int(b.blend)) + ", opacity " +
                                 std::to_string(b.opacity);
        Document doc = document(256, 256, ColorMode::Rgb, depth);
        doc.layers.push_back(codes);
        Layer adj("adjust", LayerContent{kind});
        adj.blend = b.blend;
        adj.opacity = b.opacity;
        doc.layers.push_back(adj);
        // The same layer behind the white mask.
        Document masked = document(256, 256, ColorMode::Rgb, depth);
        masked.layers.push_back(doc.layers.front());
        adj.mask = white;
        masked.layers.push_back(adj);
        const Buffer want = render_tiled(masked, {0, 0, 256, 256}, 256);
        for (std::int32_t tile : {256, 16}) {
          const Buffer got = render_tiled(doc, {0, 0, 256, 256}, tile);
          ASSERT_EQ(got.pixels.size(), want.pixels.size());
          std::size_t differ = 0;
          for (std::size_t i = 0; i < got.pixels.size(); ++i)
            differ += std::memcmp(&got.pixels[i], &want.pixels[i], sizeof(Rgba)) != 0;
          EXPECT_EQ(differ, 0u) << what << ", tile " << tile;
        }
      }
  }
}

TEST(StackTest, InvertOverEightBitSamplesGivesTheComplementCodes) {
  Document doc = document(256, 256, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(every_code_layer(SampleType::U8));
  doc.layers.push_back(Layer("invert", LayerContent{corvanthel_doc::adjust::Adjustment{
                                           corvanthel_doc::adjust::Adjustment::Invert{}}}));
  const Buffer b = flatten(doc);
  for (std::int32_t y = 0; y < 192; ++y)
    for (std::int32_t x = 0; x < 256; ++x) {
      const std::uint32_t i = std::uint32_t(y) * 256u + std::uint32_t(x);
      const Rgba& p = at(b, x, y);
      ASSERT_EQ(p[0], float(255 - (i & 255)) / 255.0f) << x << ", " << y;
      ASSERT_EQ(p[2], float(i & 255) / 255.0f) << x << ", " << y;
      ASSERT_EQ(p[3], 1.0f);
    }
}

TEST(StackTest, ArtboardDrawsOnlyInsideItsRectangle) {
  Document doc = document(4, 1);
  Layer child = raster("child", {0, 0, 4, 1}, {0, 1, 0, 0.5f});
  Layer board = group("board", {child});
  board.content.as_group()->artboard = corvanthel_doc::comps::Artboard{
      {1, 0, 3, 1}, corvanthel_doc::comps::ArtboardBackground{corvanthel_doc::comps::ArtboardBackground::Black{}}, ""};
  doc.layers.push_back(board);
  const Buffer b = render(doc);
  EXPECT_EQ(b.pixels[0], (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(b.pixels[3], (Rgba{0, 0, 0, 0}));
  // Black background, then green at 0.5 over it.
  expect_rgba(b.pixels[1], {0, 0.5f, 0, 1}, "inside");
}

TEST(StackTest, SolidFillLayersAndOcclusion) {
  Document doc = document(2, 2);
  Layer fill("fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{{ColorMode::Rgb, {0.1f, 0.2f, 0.3f, 0}, 1.0f}}}});
  EXPECT_TRUE(occludes_below(fill, ColorMode::Rgb));
  fill.opacity = 0.99f;
  EXPECT_FALSE(occludes_below(fill, ColorMode::Rgb));
  fill.opacity = 1.0f;
  doc.layers.push_back(fill);
  for (const Rgba& p : render(doc).pixels) expect_rgba(p, {0.1f, 0.2f, 0.3f, 1}, "fill");
  EXPECT_FALSE(occludes_below(raster("px", {0, 0, 2, 2}, {1, 1, 1, 1}), ColorMode::Rgb));
}

// A render starts at the topmost layer that hides everything below it, from its own pixels
// when nothing is clipped to it: for stacks under and around an opaque fill, and under fills
// that let something through (by opacity, an opacity stop, the blend mode, a mask or clipping),
// the render equals the whole stack composited on transparency bit for bit.
TEST(StackTest, ARenderUnderAnOpaqueFillIsTheWholeStacksComposite) {
  using corvanthel_doc::Fill;
  const auto rgb = [](float r, float g, float b) {
    return corvanthel_color::Color{ColorMode::Rgb, {r, g, b, 0}, 1.0f};
  };
  const auto gradient = [&](std::vector<std::pair<float, float>> opacity) {
    Fill::Gradient g;
    g.stops = {{0, rgb(0.9f, 0.1f, 0.2f)}, {1, rgb(0.1f, 0.7f, 0.95f)}};
    g.opacity_stops = std::move(opacity);
    return Layer("gradient", LayerContent{Fill{g}});
  };
  const Layer solid("solid", LayerContent{Fill{Fill::Solid{rgb(0.25f, 0.5f, 0.75f)}}});
  Surface speckle(kRgbaF32);
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 7; ++x) {
      const float c[] = {noise(x, y, 1), noise(x, y, 2), noise(x, y, 3),
                         0.2f + 0.8f * noise(x, y, 4)};
      speckle.write_pixel(x, y, c);
    }
  const auto below = [&] {
    std::vector<Layer> out;
    out.push_back(raster("speckle", speckle));
    out.push_back(Layer("invert", LayerContent{corvanthel_doc::adjust::Adjustment{
                                      corvanthel_doc::adjust::Adjustment::Invert{}}}));
    Layer multiply = raster("multiply", {1, 1, 6, 4}, {0.3f, 0.9f, 0.6f, 0.7f});
    multiply.blend = BlendMode::Multiply;
    out.push_back(std::move(multiply));
    return out;
  };
  const Layer above = raster("above", {2, 0, 5, 5}, {0.1f, 0.2f, 0.9f, 0.5f});
  Layer clipped = raster("clipped", {0, 2, 7, 3}, {1.0f, 1.0f, 0.0f, 0.6f});
  clipped.clipped = true;

  struct Case {
    const char* what;
    std::vector<Layer> top;  // over the layers below
    bool on_below = true;
  };
  std::vector<Case> cases;
  cases.push_back({"an opaque fill at the bottom", {gradient({}), above}, false});
  cases.push_back({"an opaque fill alone", {solid}, false});
  cases.push_back({"an opaque gradient", {gradient({})}});
  cases.push_back({"an opaque solid fill", {solid}});
  cases.push_back({"opaque opacity stops", {gradient({{0, 1.0f}, {1, 1.0f}})}});
  cases.push_back({"an opaque fill with a layer above", {solid, above}});
  cases.push_back({"an opaque fill with a clipped layer", {gradient({}), clipped}});
  cases.push_back({"two opaque fills", {solid, gradient({}), above}});
  cases.push_back({"an opaque fill knocking out", {solid, above}});
  cases.back().top[0].knockout = corvanthel_doc::Knockout::Shallow;
  cases.push_back({"a fill at 60 %", {solid}});
  cases.back().top[0].opacity = 0.6f;
  cases.push_back({"a fill opacity of 60 %", {solid}});
  cases.back().top[0].fill_opacity = 0.6f;
  cases.push_back({"a translucent opacity stop", {gradient({{0, 1.0f}, {1, 0.4f}})}});
  cases.push_back({"a multiplying fill", {gradient({})}});
  cases.back().top[0].blend = BlendMode::Multiply;
  cases.push_back({"a masked fill", {solid}});
  cases.back().top[0].mask =
      mask_of({0, 0, 7, 5}, [](std::int32_t x, std::int32_t) { return x < 3 ? 1.0f : 0.25f; });
  cases.push_back({"a clipped fill", {above, solid}});
  cases.back().top[1].clipped = true;
  cases.push_back({"a hidden fill", {solid}});
  cases.back().top[0].visible = false;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = document(7, 5);
    if (c.on_below)
      for (Layer& l : below()) doc.layers.push_back(std::move(l));
    for (const Layer& l : c.top) doc.layers.push_back(l);
    const Rect rect{0, 0, 7, 5};
    const pattern::PreparedPatterns patterns(doc.patterns,
                                             pattern::PreparedPatterns::kRenderBudget);
    Buffer whole = Buffer::transparent(rect);
    composite_stack(doc.layers, whole, Ctx::for_doc(doc, patterns));
    const Buffer rendered = render_tiled(doc, rect, 256);
    ASSERT_EQ(rendered.pixels.size(), whole.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.pixels.size(); ++i)
      differing += std::memcmp(&rendered.pixels[i], &whole.pixels[i], sizeof(Rgba)) != 0;
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace corvanthel_compose
