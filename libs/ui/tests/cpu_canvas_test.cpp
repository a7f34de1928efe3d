#include "corvanthel_ui/cpu_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas/display_bytes.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace cpu_canvas_test {
namespace {

using namespace corvanthel_ui::canvas;
namespace ui = corvanthel_uikit;
using corvanthel_color::Color;
using corvanthel_doc::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::SampleType;
using corvanthel_engine::DocState;
using DocRect = corvanthel_geom::Rect;

Document grey_document(std::uint32_t w, std::uint32_t h) {
  return Document::with_background("Canvas", w, h, ColorMode::Rgb, SampleType::U8,
                                   Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
}

TEST(CpuCanvas, WithoutPreviewsTheStoredSnapshotIsShownWithKeyZero) {
  const DocState state(grey_document(8, 8), std::nullopt);
  for (int call = 0; call < 2; ++call) {
    const auto [shown, key] = display_doc(state);
    EXPECT_EQ(shown.get(), state.doc.get());
    EXPECT_EQ(key, 0u);
  }
}

// The greys of the duotone fixture's four columns, in 255ths.
constexpr float kColumnGreys[] = {0.0f, 64.0f, 128.0f, 255.0f};

// A duotone document of four grey columns, 8 pixels wide each, printed with black and a warm
// brown (0.62, 0.38, 0.18), both at their linear curves.
Document duotone_columns() {
  Document d = Document::with_background("Duotone", 32, 4, ColorMode::Grayscale, SampleType::U8,
                                         Color{ColorMode::Grayscale, {0, 0, 0, 0}, 1});
  for (std::int32_t i = 0; i < 4; ++i) {
    const float px[] = {kColumnGreys[i] / 255.0f, 1.0f};
    d.layers.mut(0).content.as_raster()->fill_rect(DocRect{8 * i, 0, 8 * i + 8, 4}, px);
  }
  d.mode = ColorMode::Duotone;
  const std::vector<corvanthel_doc::adjust::CurvePoint> linear{{0, 0}, {1, 1}};
  d.duotone = corvanthel_doc::mode::Duotone{
      {{"Black", {0, 0, 0}, linear}, {"Warm Brown", {0.62f, 0.38f, 0.18f}, linear}}, {}};
  return d;
}

TEST(CpuCanvas, ADuotoneDocumentIsShownInItsInksNotItsGreyChannel) {
  DocState state(duotone_columns(), std::nullopt);
  const auto [shown, key] = display_doc(state);
  EXPECT_NE(shown.get(), state.doc.get());
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(shown->layers.size(), state.doc->layers.size() + 1);

  ui::NullBackend b;
  CpuCanvas canvas;
  std::optional<std::pair<ui::TextureId, float>> tex;
  b.frame(
      [&](ui::Context& ctx) { tex = canvas.ensure_texture(ctx, state, std::nullopt, nullptr, 0); });
  ASSERT_TRUE(tex);
  const ui::ColorImage& img = *b.textures().at(tex->first);
  // Paper white darkened by each ink at the coverage 1 - grey: black leaves the grey, the brown
  // keeps 1 - coverage × (1 - its channel) of each channel.
  for (std::int32_t i = 0; i < 4; ++i) {
    const ui::Color32 raw = img.at(std::size_t(8 * i + 3), 2);
    const float cover = 1.0f - kColumnGreys[i] / 255.0f;
    const float ink[] = {0.62f, 0.38f, 0.18f};
    const std::uint8_t got[] = {raw.r, raw.g, raw.b};
    for (std::size_t c = 0; c < 3; ++c) {
      const float want = (1.0f - cover) * (1.0f - cover * (1.0f - ink[c])) * 255.0f;
      EXPECT_NEAR(float(got[c]), want, 1.0f) << "column " << i << " channel " << c;
    }
    EXPECT_EQ(raw.a, 255);
  }
}

TEST(CpuCanvas, TheTextureStaysWithin4096Texels) {
  struct Case {
    std::uint32_t w, h;
    Reduction want;
  } cases[] = {{10000, 3000, {3, 3333, 1000}}, {4096, 10, {1, 4096, 10}},
               {4097, 10, {2, 2048, 5}},       {1, 1, {1, 1, 1}},
               {100000, 3, {25, 4000, 1}},     {0, 0, {1, 1, 1}}};
  for (const Case& c : cases) EXPECT_EQ(reduction(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST(CpuCanvas, DamageFollowsOneEngineStepOfTheSameSource) {
  const DocRect r{4, 5, 20, 30};
  struct Case {
    std::uint64_t prev_rev, prev_key, rev, key, canvas_key;
    std::optional<DocRect> engine, want;
  } cases[] = {
      {7, 0, 8, 0, 0, r, r},
      {7, 0, 8, 0, 0, DocRect{}, DocRect{}},        // nothing changed on the canvas
      {7, 0, 8, 0, 0, std::nullopt, std::nullopt},  // anything may have changed
      {7, 0, 9, 0, 0, r, std::nullopt},             // two steps at once
      {7, 0, 7, 0, 0, r, std::nullopt},
      {7, 5, 8, 0, 5, r, r},                      // the same display conversion
      {7, 5, 8, 0, 6, r, std::nullopt},           // another display conversion
      {7, 0, 8, 1ull << 41, 0, r, std::nullopt},  // another source
  };
  for (const Case& c : cases) {
    EXPECT_EQ(damage_since(c.prev_rev, c.prev_key, c.rev, c.key, c.canvas_key, c.engine), c.want)
        << c.prev_rev << " " << c.rev << " " << c.key;
  }
}

namespace fx = corvanthel_doc::effects;

// A group-free layer whose style is one stroke of `size`: its effects reach
// `corvanthel_compose::effects::margin`, ceil(size) + 2.
corvanthel_doc::Layer stroked(float size, bool on = true) {
  corvanthel_doc::Layer l("L", corvanthel_doc::LayerContent::group());
  const Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  l.effects.items = {fx::Effect{
      fx::Effect::Stroke{fx::StrokeFx{{on, corvanthel_color::blend::BlendMode::Normal, 1.0f},
                                      size,
                                      fx::StrokePosition::Outside,
                                      fx::FxPaint{black}}}}};
  return l;
}

TEST(CpuCanvas, EffectReachSumsGroupsOfVisibleLayers) {
  EXPECT_EQ(effect_reach(grey_document(10, 10).layers), 0);
  EXPECT_EQ(effect_reach(corvanthel_doc::LayerList{}), 0);
  // A group with a 10-point stroke (reach 12) holding a layer with a 3-point one (5): 17,
  // more than a lone 14-point stroke (16).
  corvanthel_doc::Layer group = stroked(10);
  group.children()->push_back(stroked(3));
  corvanthel_doc::LayerList list;
  list.push_back(stroked(14));
  list.push_back(group);
  EXPECT_EQ(effect_reach(list), 17);
  // Hidden layers and switched-off effects reach nothing.
  list.mut(1).visible = false;
  EXPECT_EQ(effect_reach(list), 16);
  list.mut(0).effects.enabled = false;
  EXPECT_EQ(effect_reach(list), 0);
  corvanthel_doc::LayerList off;
  off.push_back(stroked(14, false));
  EXPECT_EQ(effect_reach(off), 0);
}

// The texture's pixels as the null backend holds them after the frame.
const ui::ColorImage& texture_of(ui::NullBackend& b, ui::TextureId id) {
  return *b.textures().at(id);
}

// One frame of the canvas showing `state` on its own display: the texture and its scale.
std::optional<std::pair<ui::TextureId, float>> shown_frame(ui::NullBackend& b, CpuCanvas& canvas,
                                                           const DocState& state) {
  std::optional<std::pair<ui::TextureId, float>> tex;
  b.frame([&](ui::Context& ctx) {
    tex = canvas.ensure_texture(ctx, state, std::nullopt, nullptr, 0);
  });
  return tex;
}

TEST(CpuCanvas, UnchangedFramesDrawNothingAndAnEditRedrawsItsRectangle) {
  ui::NullBackend b;
  DocState state(grey_document(64, 32), std::nullopt);
  CpuCanvas canvas;
  std::optional<std::pair<ui::TextureId, float>> tex;
  const auto frame = [&] { tex = shown_frame(b, canvas, state); };
  frame();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->second, 1.0f);
  EXPECT_EQ(canvas.counters().last_refresh, "full");
  EXPECT_EQ(canvas.counters().last_refresh_px, 64u * 32u);
  EXPECT_EQ(texture_of(b, tex->first).size, (std::array<std::size_t, 2>{64, 32}));
  EXPECT_EQ(texture_of(b, tex->first).at(10, 10), ui::Color32::from_rgb(128, 128, 128));
  // A second unchanged frame renders nothing and sends no texture update.
  frame();
  EXPECT_EQ(canvas.counters().refreshes, 1u);
  EXPECT_TRUE(b.last_output().textures_delta.set.empty());

  // An edit of one rectangle, reported by the engine: only that rectangle is rendered.
  Document next = *state.doc;
  const float red[] = {1, 0, 0, 1};
  next.layers.mut(0).content.as_raster()->fill_rect(DocRect{8, 4, 12, 6}, red);
  state.doc = std::make_shared<const Document>(std::move(next));
  state.revision += 1;
  state.dirty_rect = DocRect{8, 4, 12, 6};
  frame();
  EXPECT_EQ(canvas.counters().last_refresh, "rect");
  EXPECT_EQ(canvas.counters().last_refresh_px, 8u);
  EXPECT_EQ(canvas.counters().refreshes, 2u);
  EXPECT_EQ(texture_of(b, tex->first).at(9, 5), ui::Color32::from_rgb(255, 0, 0));
  EXPECT_EQ(texture_of(b, tex->first).at(12, 5), ui::Color32::from_rgb(128, 128, 128));

  // A change the engine cannot bound (an undo) redraws everything.
  state.revision += 1;
  state.dirty_rect.reset();
  frame();
  EXPECT_EQ(canvas.counters().last_refresh, "full");
  // Another display is another texture.
  std::optional<std::pair<ui::TextureId, float>> other;
  b.frame([&](ui::Context& ctx) { other = canvas.ensure_texture(ctx, state, 7u, nullptr, 0); });
  ASSERT_TRUE(other);
  EXPECT_NE(other->first, tex->first);
  EXPECT_TRUE(canvas.entry(state.doc->id.value, 7));
}

TEST(CpuCanvas, ARedrawnRegionOfManyTilesShowsWhatTheWholeRenderShows) {
  // A painted layer of every alpha with a stroke style under a Levels layer; an edit across
  // several tiles, reported by a rectangle that runs past the canvas: the texture afterwards
  // holds the bytes of the whole document rendered afresh, everywhere.
  ui::NullBackend b;
  Document doc = grey_document(700, 300);
  const corvanthel_color::PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < 300; ++y)
    for (std::uint32_t x = 0; x < 700; ++x)
      for (const std::uint32_t v : {x, y, x ^ y, (x * 7 + y * 3) % 256})
        bytes.push_back(std::uint8_t(v));
  corvanthel_doc::Layer paint("Paint",
                              corvanthel_doc::LayerContent::raster(
                                  corvanthel_raster::Surface::from_interleaved(
                                      rgba8, DocRect{0, 0, 700, 300}, bytes)));
  paint.effects = stroked(3).effects;
  (void)doc.insert_above(std::nullopt, std::move(paint));
  corvanthel_doc::adjust::Adjustment::Levels levels;
  levels.master = {0.1f, 0.9f, 1.4f, 0.05f, 0.95f};
  (void)doc.insert_above(std::nullopt,
                         corvanthel_doc::Layer("Levels", corvanthel_doc::LayerContent(
                                                             corvanthel_doc::adjust::Adjustment{
                                                                 levels})));
  DocState state(std::move(doc), std::nullopt);
  CpuCanvas canvas;
  std::optional<std::pair<ui::TextureId, float>> tex;
  const auto frame = [&] { tex = shown_frame(b, canvas, state); };
  frame();
  Document next = *state.doc;
  const float fill[] = {0.9f, 0.2f, 0.6f, 0.7f};
  next.layers.mut(1).content.as_raster()->fill_rect(DocRect{50, 10, 690, 290}, fill);
  state.doc = std::make_shared<const Document>(std::move(next));
  state.revision += 1;
  state.dirty_rect = DocRect{40, 0, 800, 295};
  frame();
  ASSERT_TRUE(tex);
  EXPECT_EQ(canvas.counters().last_refresh, "rect");
  const ui::ColorImage want =
      display_image(nullptr, corvanthel_compose::render_reduced_in_bands(*state.doc, 700, 300));
  const ui::ColorImage& shown = texture_of(b, tex->first);
  ASSERT_EQ(shown.size, want.size);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < want.pixels.size(); ++i) differ += shown.pixels[i] != want.pixels[i];
  EXPECT_EQ(differ, 0u);
}

TEST(CpuCanvas, ALargeDocumentIsReducedAndItsTextureMatchesTheReducedRender) {
  ui::NullBackend b;
  DocState state(grey_document(10000, 3000), std::nullopt);
  CpuCanvas canvas;
  std::optional<std::pair<ui::TextureId, float>> tex;
  b.frame(
      [&](ui::Context& ctx) { tex = canvas.ensure_texture(ctx, state, std::nullopt, nullptr, 0); });
  ASSERT_TRUE(tex);
  EXPECT_FLOAT_EQ(tex->second, 1.0f / 3.0f);
  EXPECT_EQ(texture_of(b, tex->first).size, (std::array<std::size_t, 2>{3333, 1000}));
  EXPECT_EQ(canvas.counters().last_refresh_px, 30'000'000u);
}


// The display bytes are the 8-bit codes min(255, trunc(clamp(v, 0, 1) * 255 + 0.5)) (NaN 0), the
// colours premultiplied as (c * a + 127) / 255, for every pixel including an odd tail.
TEST(CpuCanvas, DisplayBytesAreTheRoundedCodesPremultiplied) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {0.0f,  -0.0f,          -0.25f, 1.0f,          1.5f,
                                      inf,   -inf,           nan,    0.5f / 255.0f, 0.4999f / 255.0f,
                                      0.5f,  127.5f / 255.0f, 0.2f,   254.5f / 255.0f, 0.999f};
  std::vector<corvanthel_compose::Rgba> pixels;
  for (std::size_t i = 0; i < samples.size(); ++i)
    for (std::size_t j = 0; j < samples.size(); ++j)
      pixels.push_back({samples[i], samples[j], samples[(i + j) % samples.size()], samples[j]});
  const auto code = [](float v) -> std::uint32_t {
    if (std::isnan(v)) return 0;
    const double c = std::clamp(double(v), 0.0, 1.0);
    return std::min<std::uint32_t>(255, std::uint32_t(float(float(c) * 255.0f) + 0.5f));
  };
  // 15 x 15 pixels in a buffer 25 wide: whole groups of four and a tail of one.
  const corvanthel_compose::Buffer buffer{pixels, DocRect{3, 2, 28, 11}};
  const ui::ColorImage img = display_image(nullptr, buffer);
  ASSERT_EQ(img.pixels.size(), pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t a = code(pixels[i][3]);
    const auto m = [a](std::uint32_t c) { return std::uint8_t((c * a + 127) / 255); };
    const ui::Color32 want{m(code(pixels[i][0])), m(code(pixels[i][1])), m(code(pixels[i][2])),
                           std::uint8_t(a)};
    EXPECT_EQ(img.pixels[i], want) << "pixel " << i;
  }
}

}  // namespace

namespace {

// An RGB document of four 8-pixel columns of the greys in `greys` (255ths), 32 × 8.
Document columns(const float (&greys)[4]) {
  Document d = grey_document(32, 8);
  for (std::int32_t i = 0; i < 4; ++i) {
    const float v = greys[i] / 255.0f;
    const float px[] = {v, v, v, 1.0f};
    d.layers.mut(0).content.as_raster()->fill_rect(DocRect{8 * i, 0, 8 * i + 8, 8}, px);
  }
  return d;
}

// A preview that may be reduced is drawn from a proxy at 1 / reduce of the document's size, so
// that a drag frame zoomed out composites only what the screen shows; the stored document is
// drawn at full size again once the preview is gone, and a preview whose layers a proxy cannot
// reproduce (a layer style) is drawn at full size.
TEST(CpuCanvas, AReducedPreviewIsDrawnFromAProxyAtItsSize) {
  ui::NullBackend b;
  constexpr float kPreview[] = {255.0f, 0.0f, 128.0f, 64.0f};
  DocState state(columns(kColumnGreys), std::nullopt);
  auto preview = std::make_shared<const Document>([&] {
    Document d = columns(kPreview);
    d.id = state.doc->id;
    return d;
  }());
  CpuCanvas canvas;
  const auto draw = [&](const ShownInstead* instead) {
    std::optional<std::pair<ui::TextureId, float>> tex;
    b.frame([&](ui::Context& ctx) {
      tex = canvas.ensure_texture(ctx, state, std::nullopt, nullptr, 0, nullptr, instead);
    });
    EXPECT_TRUE(tex);
    return tex ? texture_of(b, tex->first) : ui::ColorImage{};
  };
  const ShownInstead reduced{preview, 1ull << 58, {}, 4};
  const ui::ColorImage small = draw(&reduced);
  ASSERT_EQ(small.size, (std::array<std::size_t, 2>{8, 2}));
  for (std::size_t x = 0; x < 8; ++x)
    EXPECT_EQ(small.pixels[x].r, std::uint8_t(kPreview[x / 2])) << x;
  EXPECT_EQ(small.pixels[8 + 5], small.pixels[5]);
  // The next drag frames write their whole image again, into the storage an earlier frame let go.
  constexpr float kNext[] = {10.0f, 200.0f, 30.0f, 90.0f};
  for (std::uint64_t frame = 1; frame <= 3; ++frame) {
    const float(&greys)[4] = frame % 2 ? kNext : kPreview;
    auto next = std::make_shared<Document>(columns(greys));
    next->id = state.doc->id;
    const ShownInstead moved{next, (1ull << 58) + 1 + frame, {}, 4};
    const ui::ColorImage again = draw(&moved);
    ASSERT_EQ(again.size, (std::array<std::size_t, 2>{8, 2}));
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_EQ(again.pixels[i].r, std::uint8_t(greys[(i % 8) / 2])) << frame << " " << i;
  }
  const ui::ColorImage stored = draw(nullptr);
  ASSERT_EQ(stored.size, (std::array<std::size_t, 2>{32, 8}));
  for (std::size_t x = 0; x < 32; ++x)
    EXPECT_EQ(stored.pixels[x].r, std::uint8_t(kColumnGreys[x / 8])) << x;
  auto styled = std::make_shared<Document>(*preview);
  styled->layers.mut(0).effects = stroked(2.0f).effects;
  const ShownInstead unfaithful{styled, (1ull << 58) + 1, {}, 4};
  EXPECT_EQ(draw(&unfaithful).size, (std::array<std::size_t, 2>{32, 8}));
}

}  // namespace

namespace {

// Without a display conversion every straight pixel becomes the premultiplied bytes of its 8-bit
// codes: each channel's code c and the alpha code a give (c a + 127) / 255, rounded down, for
// every pair of codes, and values outside 0..1 or NaN take the codes of the nearest end or 0.
TEST(CpuCanvas, DisplayBytesArePremultipliedEightBitCodes) {
  corvanthel_compose::Buffer buffer = corvanthel_compose::Buffer::transparent(DocRect{0, 0, 257, 257});
  for (std::size_t a = 0; a < 256; ++a)
    for (std::size_t c = 0; c < 256; ++c)
      buffer.pixels[a * 256 + c] = {float(c) / 255.0f, float(255 - c) / 255.0f, 0.5f,
                                    float(a) / 255.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 4> odd[] = {{nan, 2.0f, -1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, nan},
                                      {-0.0f, 1.0f, 0.25f, 7.0f}};
  for (std::size_t i = 0; i < std::size(odd); ++i) buffer.pixels[256 * 256 + i] = odd[i];
  buffer.pixels.back() = odd[0];  // an odd count: the last pixel goes alone
  // Each kernel level the machine runs (blocks of 64 rows of 257: eight, two and one at a time).
  auto& levels = corvanthel_ui::canvas::detail::display_levels();
  for (const auto level :
       {corvanthel_base::simd::Level::Base, corvanthel_base::simd::Level::Avx2}) {
    if (level > levels.best()) continue;
    SCOPED_TRACE(int(level));
    levels.force(level);
    const ui::ColorImage img = display_image(nullptr, buffer);
    const auto pre = [](std::uint32_t c, std::uint32_t a) {
      return std::uint8_t((c * a + 127) / 255);
    };
    for (std::uint32_t a = 0; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c) {
        const ui::Color32 want{pre(c, a), pre(255 - c, a), pre(128, a), std::uint8_t(a)};
        ASSERT_EQ(img.pixels[a * 256 + c], want) << c << " " << a;
      }
    EXPECT_EQ(img.pixels[256 * 256], (ui::Color32{0, 255, 0, 255}));
    EXPECT_EQ(img.pixels[256 * 256 + 1], (ui::Color32{0, 0, 0, 0}));
    EXPECT_EQ(img.pixels[256 * 256 + 2], (ui::Color32{0, 255, 64, 255}));
    EXPECT_EQ(img.pixels.back(), (ui::Color32{0, 255, 0, 255}));
  }
  levels.force(levels.best());
}

}  // namespace
}  // namespace cpu_canvas_test
