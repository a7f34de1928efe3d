// Flattening by tables over stored samples against the float path, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "fx_fixtures.hpp"
#include "huesat_lanes.hpp"
#include "sample_tables.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::adjust::Adjustment;

constexpr std::int32_t kW = 1000, kH = 560;

PixelFormat rgba(SampleType depth) { return PixelFormat{ColorMode::Rgb, depth, true}; }

// A tile of `depth` whose red samples run through every code (every 8-bit code on each row,
// every 16-bit code once), green in another order and blue backwards, under the alpha code
// `alpha(i)` of pixel i.
std::vector<std::uint8_t> every_code_tile(
    SampleType depth, const std::function<std::uint32_t(std::uint32_t)>& alpha) {
  const bool u8 = depth == SampleType::U8;
  const std::uint32_t top = u8 ? 255u : 65535u;
  const std::size_t bytes = u8 ? 1 : 2;
  std::vector<std::uint8_t> out(65536 * 4 * bytes);
  for (std::uint32_t i = 0; i < 65536; ++i) {
    const std::uint32_t s[4] = {i & top, (i * 40503u + 11u) & top, top - (i & top), alpha(i)};
    for (std::size_t c = 0; c < 4; ++c)
      for (std::size_t b = 0; b < bytes; ++b)
        out[(i * 4 + c) * bytes + b] = std::uint8_t(s[c] >> (8 * b));
  }
  return out;
}

// The base layer of the documents below, 1000 × 560 (tiles 4 × 3, the right column 232 pixels
// wide and the bottom row 48 high):
// - tile (0, 0) holds every code, opaque, and stands again, shared, at (1, 0) and at the partly
//   covered (2, 2);
// - (2, 0) and (3, 0) hold opaque noise but for a band of alpha 0;
// - (0, 1) holds every code under every alpha at 8 bits (alpha i div 256 for pixel i), and every
//   code under alpha 0 at 16 bits;
// - (0, 2) holds opaque noise on its covered part but for one pixel of partial alpha;
// - the other tiles are absent and read as the default pixel, opaque red or transparent.
Layer build_base_layer(SampleType depth, bool opaque_default) {
  const PixelFormat f = rgba(depth);
  const bool u8 = depth == SampleType::U8;
  const Rgba red{0.8f, 0.1f, 0.2f, 1.0f};
  Surface s =
      opaque_default ? Surface::with_default(f, std::span<const float>(red.data(), 4)) : Surface(f);
  s.write_interleaved({0, 0, 256, 256},
                      every_code_tile(depth, [u8](std::uint32_t) { return u8 ? 255u : 65535u; }));
  s.write_interleaved({0, 256, 256, 512},
                      every_code_tile(depth, [u8](std::uint32_t i) { return u8 ? i >> 8 : 0u; }));
  const auto noise_in = [&](const Rect& r, std::uint32_t salt) {
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const float v[4] = {noise(x, y, salt), noise(x, y, salt + 1), noise(x, y, salt + 2),
                            x >= 540 && x < 600 ? 0.0f : 1.0f};
        s.write_pixel(x, y, v);
      }
  };
  noise_in({512, 0, kW, 256}, 1);
  noise_in({0, 512, 256, kH}, 5);
  const float partial[4] = {0.3f, 0.6f, 0.9f, 0.5f};
  s.write_pixel(200, 530, partial);
  const auto shared = s.tiles().at({0, 0});
  s.set_tile({1, 0}, shared);
  s.set_tile({2, 2}, shared);
  return raster("base", std::move(s));
}

// The base layer of `depth` and default, built once for the process: each case takes a copy,
// whose tiles are shared copy-on-write, so what a case changes stays in its own copy.
Layer base_layer(SampleType depth, bool opaque_default) {
  static std::optional<Layer> built[2][2];
  std::optional<Layer>& layer = built[depth == SampleType::U8 ? 0 : 1][opaque_default ? 1 : 0];
  if (!layer) layer = build_base_layer(depth, opaque_default);
  return *layer;
}

Layer adjustment(const Adjustment& kind, BlendMode blend = BlendMode::Normal,
                 float opacity = 1.0f) {
  Layer l("adjust", LayerContent{kind});
  l.blend = blend;
  l.opacity = opacity;
  return l;
}

Document doc_of(SampleType depth, std::vector<Layer> layers) {
  Document d = document(kW, kH, ColorMode::Rgb, depth);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  return d;
}

// The same document behind a white mask with pixels on its lowest visible layer where that has
// no enabled mask: the same pixels, which no table path takes.
Document masked_white(Document doc) {
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!doc.layers[i].visible) continue;
    Layer& l = doc.layers.mut(i);
    if (!l.mask || !l.mask->enabled) {
      l.mask = corvanthel_doc::LayerMask{Surface(kGray8)};
      const float white[1] = {1.0f};
      l.mask->surface.fill_rect({-1024, -1024, 2048, 2048}, white);
    }
    break;
  }
  return doc;
}

// The float path's render of the whole canvas, stored in `format` as flattening stores it; for a
// document that tables could serve, the render of `masked_white`.
Surface float_path(const Document& doc, const PixelFormat& format, bool tables_could_serve = true) {
  const Buffer b = flatten(tables_could_serve ? masked_white(doc) : doc);
  Surface s(format);
  std::vector<float> values;
  detail::write_flattened(b.pixels, b.rect, format, std::nullopt, s, values);
  s.prune();
  return s;
}

std::optional<Surface> by_tables(const Document& doc, const PixelFormat& format) {
  const pattern::PreparedPatterns patterns(doc.patterns, pattern::PreparedPatterns::kRenderBudget);
  return detail::flatten_by_tables(doc, format, Ctx::for_doc(doc, patterns));
}

// How many pixels of the canvas differ, plus whether the tile structure differs.
void expect_same(const Surface& got, const Surface& want, const std::string& what) {
  const Rect canvas{0, 0, kW, kH};
  const auto a = got.to_interleaved(canvas), b = want.to_interleaved(canvas);
  ASSERT_EQ(a.size(), b.size()) << what;
  const std::size_t bpp = want.format().bytes_per_pixel();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.size(); i += bpp) differ += std::memcmp(&a[i], &b[i], bpp) != 0;
  EXPECT_EQ(differ, 0u) << what;
  EXPECT_TRUE(got == want) << what << ": tiles differ";
}

Adjustment levels() {
  Adjustment::Levels l;
  l.master = {0.1f, 0.85f, 1.4f, 0.05f, 0.95f};
  l.per_channel[1] = {0.0f, 0.7f, 0.8f, 0.0f, 1.0f};
  return Adjustment{l};
}

Adjustment curves() {
  Adjustment::Curves c;
  c.master = {{0, 0}, {0.25f, 0.18f}, {0.6f, 0.7f}, {1, 0.95f}};
  c.per_channel[2] = {{0, 0.1f}, {1, 0.8f}};
  return Adjustment{c};
}

const std::vector<Adjustment>& table_kinds() {
  static const std::vector<Adjustment> kinds = {
      levels(),
      curves(),
      Adjustment{Adjustment::Invert{}},
      Adjustment{Adjustment::Posterize{5}},
      Adjustment{Adjustment::BrightnessContrast{30, 40, false}},
      Adjustment{Adjustment::BrightnessContrast{-20, 50, true}},
      Adjustment{Adjustment::Exposure{0.7f, 0.02f, 1.3f}}};
  return kinds;
}

std::string depth_name(SampleType depth) { return depth == SampleType::U8 ? "8 bits" : "16 bits"; }

TEST(SampleTablesTest, EveryTableKindGivesTheFloatPathBytesOnEveryStoredValue) {
  const struct {
    BlendMode blend;
    float opacity;
  } blends[] = {{BlendMode::Normal, 1.0f}, {BlendMode::Normal, 0.6f}, {BlendMode::Multiply, 0.8f}};
  for (SampleType depth : {SampleType::U8, SampleType::U16})
    for (const Adjustment& kind : table_kinds())
      for (const auto& b : blends) {
        const std::string what = std::string(corvanthel_doc::adjust::kind_name(kind)) + " over " +
                                 depth_name(depth) + ", mode " + std::to_string(int(b.blend)) +
                                 ", opacity " + std::to_string(b.opacity);
        const Document doc =
            doc_of(depth, {base_layer(depth, false), adjustment(kind, b.blend, b.opacity)});
        const auto got = by_tables(doc, rgba(depth));
        ASSERT_TRUE(got) << what;
        expect_same(*got, float_path(doc, rgba(depth)), what);
      }
}

TEST(SampleTablesTest, StacksAndUniformTilesMapLikeTheFloatPath) {
  const Adjustment invert{Adjustment::Invert{}};
  const Adjustment posterize{Adjustment::Posterize{4}};
  struct Case {
    const char* what;
    std::function<Document(SampleType)> doc;
  };
  const Case cases[] = {
      {"an opaque default under Curves",
       [](SampleType d) {
         return doc_of(d, {base_layer(d, true), adjustment(curves())});
       }},
      {"Levels, Posterize and Invert in turn, one hidden",
       [&](SampleType d) {
         Layer hidden = adjustment(levels());
         hidden.visible = false;
         return doc_of(d, {base_layer(d, true), adjustment(levels()), hidden,
                           adjustment(posterize, BlendMode::Screen),
                           adjustment(invert, BlendMode::Normal, 0.3f)});
       }},
      {"a base at half opacity with a disabled mask, under a layer revealing all",
       [&](SampleType d) {
         Layer base = base_layer(d, false);
         base.opacity = 0.5f;
         base.mask = mask_of({0, 0, 10, 10}, [](std::int32_t, std::int32_t) { return 0.0f; });
         base.mask->enabled = false;
         Layer adj = adjustment(curves());
         adj.mask = corvanthel_doc::LayerMask::reveal_all();
         return doc_of(d, {base, adj});
       }},
      {"a layer hiding all, at density one half",
       [&](SampleType d) {
         Layer adj = adjustment(invert);
         adj.mask = corvanthel_doc::LayerMask::hide_all();
         adj.mask->density = 0.5f;
         return doc_of(d, {base_layer(d, true), adj});
       }},
      {"a hidden layer and a hidden clipped layer below the base",
       [&](SampleType d) {
         Layer hidden = raster("hidden", Rect{0, 0, 50, 50}, {1, 1, 1, 1});
         hidden.visible = false;
         Layer clipped = adjustment(invert);
         clipped.clipped = true;
         clipped.visible = false;
         return doc_of(d, {hidden, base_layer(d, false), clipped, adjustment(levels())});
       }},
      {"the base alone", [](SampleType d) { return doc_of(d, {base_layer(d, true)}); }},
  };
  for (SampleType depth : {SampleType::U8, SampleType::U16})
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + depth_name(depth);
      const Document doc = c.doc(depth);
      const auto got = by_tables(doc, rgba(depth));
      ASSERT_TRUE(got) << what;
      expect_same(*got, float_path(doc, rgba(depth)), what);
    }
}

TEST(SampleTablesTest, SharedAndUniformTilesStayShared) {
  for (SampleType depth : {SampleType::U8, SampleType::U16}) {
    const Document doc = doc_of(depth, {base_layer(depth, true), adjustment(curves())});
    const auto got = by_tables(doc, rgba(depth));
    ASSERT_TRUE(got);
    // A source tile standing at two whole places is mapped once.
    EXPECT_EQ(got->tiles().at({0, 0}).get(), got->tiles().at({1, 0}).get()) << depth_name(depth);
    // A surface without tiles: every whole tile is the one mapped default.
    const PixelFormat f = rgba(depth);
    const Rgba grey{0.4f, 0.5f, 0.6f, 1.0f};
    const Document plain = doc_of(
        depth, {raster("base", Surface::with_default(f, std::span<const float>(grey.data(), 4))),
                adjustment(curves())});
    const auto mapped = by_tables(plain, f);
    ASSERT_TRUE(mapped);
    expect_same(*mapped, float_path(plain, f), depth_name(depth) + " without tiles");
    EXPECT_EQ(mapped->tiles().at({0, 0}).get(), mapped->tiles().at({1, 1}).get())
        << depth_name(depth);
    EXPECT_NE(mapped->tiles().at({0, 0}).get(), mapped->tiles().at({3, 1}).get())
        << depth_name(depth);
  }
}

TEST(SampleTablesTest, OutputWithoutAlphaMapsTheSamples) {
  for (SampleType depth : {SampleType::U8, SampleType::U16}) {
    const PixelFormat rgb{ColorMode::Rgb, depth, false};
    Surface s = base_layer(depth, true).content.as_raster()->convert(rgb);
    const Document doc = doc_of(depth, {raster("base", std::move(s)), adjustment(curves())});
    const auto got = by_tables(doc, rgb);
    ASSERT_TRUE(got) << depth_name(depth);
    expect_same(*got, float_path(doc, rgb), depth_name(depth));
  }
}

TEST(SampleTablesTest, StacksTheTablesCannotHoldTakeTheFloatPath) {
  const Adjustment invert{Adjustment::Invert{}};
  struct Case {
    const char* what;
    std::function<Document(SampleType)> doc;
    std::optional<PixelFormat> format = std::nullopt;  // none: the document's RGBA
  };
  const auto with = [](Layer l, std::function<void(Layer&)> f) {
    f(l);
    return l;
  };
  const Case cases[] = {
      {"a mask with pixels",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), with(adjustment(invert), [](Layer& l) {
                             l.mask = mask_of({0, 0, 300, 300}, [](std::int32_t x, std::int32_t) {
                               return x % 2 ? 1.0f : 0.5f;
                             });
                           })});
       }},
      {"a feathered mask",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), with(adjustment(invert), [](Layer& l) {
                             l.mask = corvanthel_doc::LayerMask::reveal_all();
                             l.mask->feather = 2.0f;
                           })});
       }},
      {"a mask on the base",
       [&](SampleType d) {
         return doc_of(d, {with(base_layer(d, false),
                                [](Layer& l) {
                                  l.mask = mask_of({0, 0, 40, 40},
                                                   [](std::int32_t, std::int32_t) { return 0.3f; });
                                }),
                           adjustment(invert)});
       }},
      {"a clipped adjustment",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false),
                           with(adjustment(invert), [](Layer& l) { l.clipped = true; })});
       }},
      {"Threshold",
       [](SampleType d) {
         return doc_of(d,
                       {base_layer(d, false), adjustment(Adjustment{Adjustment::Threshold{0.5f}})});
       }},
      {"Hue/Saturation",
       [](SampleType d) {
         Adjustment::HueSaturation h;
         h.hue = 25;
         return doc_of(d, {base_layer(d, false), adjustment(Adjustment{h})});
       }},
      {"Curves in Lab space",
       [](SampleType d) {
         Adjustment c = curves();
         std::get<Adjustment::Curves>(c.kind).space = corvanthel_doc::adjust::ToneSpace::Lab;
         return doc_of(d, {base_layer(d, false), adjustment(c)});
       }},
      {"a Color-mode adjustment",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), adjustment(invert, BlendMode::Color)});
       }},
      {"a Multiply base",
       [&](SampleType d) {
         return doc_of(d,
                       {with(base_layer(d, false), [](Layer& l) { l.blend = BlendMode::Multiply; }),
                        adjustment(invert)});
       }},
      {"a styled base",
       [&](SampleType d) {
         return doc_of(d, {with(base_layer(d, false),
                                [](Layer& l) {
                                  l.effects.items = {drop_shadow(shadow(rgb(0, 0, 1), 0, 3, 0, 4))};
                                }),
                           adjustment(invert)});
       }},
      {"a channel restriction",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false),
                           with(adjustment(invert), [](Layer& l) { l.excluded_channels = 2; })});
       }},
      {"a knockout",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), with(adjustment(invert), [](Layer& l) {
                             l.knockout = corvanthel_doc::Knockout::Shallow;
                           })});
       }},
      {"two raster layers",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), raster("top", Rect{0, 0, 20, 20}, {0, 1, 0, 1}),
                           adjustment(invert)});
       }},
      {"a group",
       [&](SampleType d) {
         return doc_of(d, {group("g", {base_layer(d, false)}), adjustment(invert)});
       }},
      {"a base of 32-bit samples",
       [&](SampleType d) {
         return doc_of(d,
                       {raster("base", base_layer(d, false).content.as_raster()->convert(kRgbaF32)),
                        adjustment(invert)});
       }},
      {"output in grey",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), adjustment(invert)});
       },
       PixelFormat{ColorMode::Grayscale, SampleType::U8, true}},
      {"output of 32 bits",
       [&](SampleType d) {
         return doc_of(d, {base_layer(d, false), adjustment(invert)});
       },
       kRgbaF32},
  };
  for (SampleType depth : {SampleType::U8, SampleType::U16})
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + depth_name(depth);
      const Document doc = c.doc(depth);
      const PixelFormat format = c.format.value_or(rgba(depth));
      EXPECT_FALSE(by_tables(doc, format)) << what;
      expect_same(flatten_to_surface(doc, format, std::nullopt), float_path(doc, format, false),
                  what);
    }
  // Documents that are not RGB of 8 or 16 bits.
  Document lab = doc_of(SampleType::U8, {base_layer(SampleType::U8, false), adjustment(invert)});
  lab.mode = ColorMode::Lab;
  EXPECT_FALSE(by_tables(lab, rgba(SampleType::U8)));
  const Document f32 =
      doc_of(SampleType::F32,
             {raster("base", Rect{0, 0, 50, 50}, {0.2f, 0.4f, 0.6f, 1}), adjustment(invert)});
  EXPECT_FALSE(by_tables(f32, kRgbaF32));
}

TEST(SampleTablesTest, FlattenToSurfaceTakesTheTablesAndKeepsTheFloatBytes) {
  for (SampleType depth : {SampleType::U8, SampleType::U16}) {
    const Document doc = doc_of(depth, {base_layer(depth, true), adjustment(levels())});
    expect_same(flatten_to_surface(doc, rgba(depth), std::nullopt), float_path(doc, rgba(depth)),
                depth_name(depth));
    // Over a background the float path serves, as before.
    const std::array<float, 3> white{1, 1, 1};
    const Buffer b = flatten(doc);
    Surface want(rgba(depth));
    std::vector<float> values;
    detail::write_flattened(b.pixels, b.rect, rgba(depth), white, want, values);
    want.prune();
    expect_same(flatten_to_surface(doc, rgba(depth), white), want,
                depth_name(depth) + " over white");
  }
}

TEST(SampleTablesTest, RendersIntoFloatTakeTheTablesAndGiveTheFloatPixels) {
  // The float path's pixels do not depend on the rectangle rendered: its render of the largest
  // rectangle, which holds the others, is the reference for each of them.
  const Rect rects[] = {{0, 0, kW, kH}, {30, 0, 1000, 560}, {-20, -10, 1100, 600}};
  const Rect& all = rects[2];
  for (SampleType depth : {SampleType::U8, SampleType::U16})
    for (const Adjustment& kind : table_kinds())
      for (const int base : {0, 1, 2}) {
        // A transparent default, an opaque one, and samples without alpha.
        const std::string what = std::string(corvanthel_doc::adjust::kind_name(kind)) + " over " +
                                 depth_name(depth) + ", base " + std::to_string(base);
        Layer layer = base_layer(depth, base == 1);
        if (base == 2)
          layer =
              raster("base",
                     layer.content.as_raster()->convert(PixelFormat{ColorMode::Rgb, depth, false}));
        const Document doc = doc_of(depth, {layer, adjustment(kind, BlendMode::Screen, 0.7f)});
        const pattern::PreparedPatterns patterns(doc.patterns,
                                                 pattern::PreparedPatterns::kRenderBudget);
        const Ctx ctx = Ctx::for_doc(doc, patterns);
        const Buffer want = render_tiled(masked_white(doc), all, 256);
        ASSERT_EQ(want.rect, all);
        for (const Rect& r : rects) {
          ASSERT_TRUE(detail::render_tables(doc, r, ctx)) << what;
          const Buffer got = render_tiled(doc, r, 256);
          ASSERT_EQ(got.rect, r);
          std::size_t differ = 0;
          for (std::int32_t y = r.y0; y < r.y1; ++y)
            differ += static_cast<std::size_t>(
                std::memcmp(&got.pixels[std::size_t(y - r.y0) * got.width()],
                            &want.pixels[std::size_t(y - all.y0) * want.width() +
                                         std::size_t(r.x0 - all.x0)],
                            got.width() * sizeof(Rgba)) != 0);
          EXPECT_EQ(differ, 0u) << what << ", rows differing in rect " << r.x0 << "," << r.y0;
        }
      }
}

TEST(SampleTablesTest, SmallRendersAndOtherContextsKeepTheFloatPath) {
  for (SampleType depth : {SampleType::U8, SampleType::U16}) {
    const Document doc = doc_of(depth, {base_layer(depth, true), adjustment(curves())});
    const pattern::PreparedPatterns patterns(doc.patterns,
                                             pattern::PreparedPatterns::kRenderBudget);
    const Ctx ctx = Ctx::for_doc(doc, patterns);
    // Fewer pixels than four times those the tables are made from (65,536 at 8 bits, 131,072 at
    // 16) do not pay for them.
    const std::int32_t rows = depth == SampleType::U8 ? 1024 : 2048;
    EXPECT_FALSE(detail::render_tables(doc, {0, 0, 256, rows - 1}, ctx)) << depth_name(depth);
    EXPECT_TRUE(detail::render_tables(doc, {0, 0, 256, rows}, ctx)) << depth_name(depth);
    // A context not the document's own: another depth, or a transfer gamma.
    const Ctx other(std::nullopt, patterns, ctx.canvas, {120.0f, 30.0f}, SampleType::F32,
                    ColorMode::Rgb);
    EXPECT_FALSE(detail::render_tables(doc, {0, 0, kW, kH}, other)) << depth_name(depth);
    const Ctx gamma(1.732f, patterns, ctx.canvas, {120.0f, 30.0f}, depth, ColorMode::Rgb);
    EXPECT_FALSE(detail::render_tables(doc, {0, 0, kW, kH}, gamma)) << depth_name(depth);
  }
}

// A raster layer under one Hue/Saturation layer, flattened at 8 bits over its stored codes (the
// vector forms on opaque runs, the float steps elsewhere), against the float path behind a white
// mask with the pixel-by-pixel kernel, byte for byte and tile for tile. The base holds every code
// under every alpha, shared and absent tiles, partial tiles and, here, a block of every grey code
// and of every code along the six borders between the hue sextants. The settings take the master
// shifts to their limits, Colorize, and each range alone; the opacities of both layers and each
// vector form the processor runs are varied on the first.
TEST(SampleTablesTest, HueSaturationOnStoredCodesGivesTheFloatPathBytes) {
  struct LevelGuard {
    ~LevelGuard() { adjust::detail::force_hue_saturation_level(2); }
  } guard;
  adjust::detail::force_hue_saturation_level(2);
  const int widest = adjust::detail::hue_saturation_level();
  const auto hue_sat = [](float hue, float sat, float light, bool colorize = false) {
    Adjustment::HueSaturation h;
    h.hue = hue;
    h.saturation = sat;
    h.lightness = light;
    h.colorize = colorize;
    return h;
  };
  std::vector<std::pair<std::string, Adjustment::HueSaturation>> settings;
  Adjustment::HueSaturation ranged = hue_sat(25, 30, -10);
  ranged.ranges[0] = {15, 20, 0, {315, 345, 15, 45}};
  settings.emplace_back("ranged", ranged);
  settings.emplace_back("saturation 100, lightness 100", hue_sat(-120, 100, 100));
  settings.emplace_back("saturation -100, lightness -100", hue_sat(180, -100, -100));
  settings.emplace_back("colorize", hue_sat(200, 50, 5, true));
  for (std::size_t r = 0; r < 6; ++r) {
    Adjustment::HueSaturation one = hue_sat(-15, 20, 10);
    const float at = 60.0f * float(r);
    one.ranges[r] = {40, -60, 35, {at - 45, at - 15, at + 15, at + 45}};
    settings.emplace_back("range " + std::to_string(r), one);
  }
  // Greys, then (255, k, 0), (k, 255, 0), (0, 255, k), (0, k, 255), (k, 0, 255), (255, 0, k).
  std::vector<std::uint8_t> borders(256 * 7 * 4);
  for (std::uint32_t k = 0; k < 256; ++k) {
    const std::uint8_t c = std::uint8_t(k), f = 255;
    const std::uint8_t rows[7][3] = {{c, c, c}, {f, c, 0}, {c, f, 0}, {0, f, c},
                                     {0, c, f}, {c, 0, f}, {f, 0, c}};
    for (std::size_t y = 0; y < 7; ++y) {
      std::uint8_t* p = &borders[(y * 256 + k) * 4];
      for (std::size_t i = 0; i < 3; ++i) p[i] = rows[y][i];
      p[3] = 255;
    }
  }
  struct Case {
    std::size_t setting;
    float base_opacity, opacity;
    int level;
    bool opaque_default;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < settings.size(); ++i) cases.push_back({i, 1.0f, 1.0f, widest, true});
  for (int level = 0; level < widest; ++level) cases.push_back({0, 1.0f, 1.0f, level, false});
  cases.push_back({0, 0.7f, 1.0f, widest, false});
  cases.push_back({0, 1.0f, 0.6f, widest, true});
  for (const Case& c : cases) {
    Layer base = base_layer(SampleType::U8, c.opaque_default);
    base.content.as_raster()->write_interleaved({256, 256, 512, 263}, borders);
    base.opacity = c.base_opacity;
    const Document doc = doc_of(
        SampleType::U8,
        {base, adjustment(Adjustment{settings[c.setting].second}, BlendMode::Normal, c.opacity)});
    const std::string what = settings[c.setting].first + " level " + std::to_string(c.level) +
                             " opacities " + std::to_string(c.base_opacity) + ", " +
                             std::to_string(c.opacity);
    adjust::detail::force_hue_saturation_level(0);
    const Surface want = float_path(doc, rgba(SampleType::U8));
    adjust::detail::force_hue_saturation_level(c.level);
    const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
    const auto got =
        detail::flatten_hue_saturation(doc, rgba(SampleType::U8), Ctx::for_doc(doc, patterns));
    ASSERT_TRUE(got) << what;
    expect_same(*got, want, what);
  }
}

// Stacks whose float render depends on more than the stored codes and the kernel are left to the
// float path: the flattening over codes takes none of them.
TEST(SampleTablesTest, HueSaturationOnStoredCodesTakesOnlyItsStack) {
  Adjustment::HueSaturation h;
  h.hue = 25;
  h.saturation = 30;
  const auto doc_with = [&](const std::function<void(Document&)>& change) {
    Document d =
        doc_of(SampleType::U8, {base_layer(SampleType::U8, false), adjustment(Adjustment{h})});
    change(d);
    return d;
  };
  const std::pair<const char*, Document> refused[] = {
      {"masked base", masked_white(doc_with([](Document&) {}))},
      {"Screen layer", doc_with([](Document& d) { d.layers.mut(1).blend = BlendMode::Screen; })},
      {"clipped layer", doc_with([](Document& d) { d.layers.mut(1).clipped = true; })},
      {"hidden layer", doc_with([](Document& d) { d.layers.mut(1).visible = false; })},
      {"opacity 0", doc_with([](Document& d) { d.layers.mut(1).opacity = 0.0f; })},
      {"third layer", doc_with([&](Document& d) { d.layers.push_back(adjustment(levels())); })},
      {"Levels", doc_with([](Document& d) { d.layers.mut(1) = adjustment(levels()); })},
      {"16 bits",
       doc_of(SampleType::U16, {base_layer(SampleType::U16, false), adjustment(Adjustment{h})})},
  };
  for (const auto& [name, doc] : refused) {
    const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
    EXPECT_FALSE(detail::flatten_hue_saturation(doc, rgba(doc.depth), Ctx::for_doc(doc, patterns)))
        << name;
  }
  const Document taken = doc_with([](Document&) {});
  const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
  EXPECT_TRUE(
      detail::flatten_hue_saturation(taken, rgba(SampleType::U8), Ctx::for_doc(taken, patterns)));
  EXPECT_FALSE(detail::flatten_hue_saturation(
      taken, PixelFormat{ColorMode::Rgb, SampleType::U8, false}, Ctx::for_doc(taken, patterns)));
}

}  // namespace
}  // namespace corvanthel_compose
