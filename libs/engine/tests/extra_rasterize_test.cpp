// The Rasterize commands: one layer of a kind, any layer, or every layer in one undo step.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "layer_cmd_fixture.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace extra_rasterize_test {
namespace {

using namespace testing;
using corvanthel_doc::BlockKey;
using corvanthel_doc::KeptBlock;

// Packs four characters into a block key by indexing the view directly, with no length check, so
// it must be given at least four characters.
BlockKey key(std::string_view k) {
  return {std::uint8_t(k[0]), std::uint8_t(k[1]), std::uint8_t(k[2]), std::uint8_t(k[3])};
}

// Dereferences both the active document and its active layer, so it may be called only while both
// exist, as right after a command that creates a layer.
std::uint64_t active_id(const Session& s) { return s.active_doc()->active_layer()->value; }

TEST(Rasterize, AllLayersIsOneExactStep) {
  Session s = session_with(small_document(100, 80));
  const std::uint64_t text = create(s, R"({"text":"Hi","x":10,"y":40})");
  run(s, "layer.newFillLayer.solidColor", R"({"color":"#336699"})");
  const std::uint64_t fill = active_id(s);
  // Counted after the set-up commands, so the comparisons below measure just what the rasterize
  // calls add to the history.
  const std::size_t steps = s.active_doc()->history.past().size();
  // The result counts the layers converted, here the text and the fill; the layer that
  // small_document supplies is already pixels and is not counted.
  EXPECT_EQ(run_undoable(s, "layer.rasterize.allLayers", "{}"), parse(R"({"rasterized":2})"));
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  // The ids were taken before the command and still find their layers, so rasterizing must replace
  // a layer's content and keep its id.
  for (std::uint64_t id : {text, fill})
    EXPECT_NE(layer_of(s, id).content.as_raster(), nullptr) << id;
  // Nothing left to rasterize: no step.
  EXPECT_EQ(run(s, "layer.rasterize.allLayers", "{}"), parse(R"({"rasterized":0})"));
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
}

TEST(Rasterize, AFillBecomesItsColourOverTheCanvas) {
  Session s = session_with(small_document(100, 80));
  run(s, "layer.newFillLayer.solidColor", R"({"color":"#336699"})");
  const std::uint64_t fill = active_id(s);
  EXPECT_EQ(run_undoable(s, "layer.rasterize.fillContent", "{}"),
            parse(fmt::format(R"({{"layer":{}}})", fill)));
  EXPECT_EQ(label(s), "Rasterize Fill Content");
  const Surface* pixels = layer_of(s, fill).content.as_raster();
  ASSERT_NE(pixels, nullptr);
  // A fill has no extent of its own, so its pixels must take the canvas size. The rectangle's
  // right and bottom edges are exclusive, which makes (99, 79) the last pixel inside.
  EXPECT_EQ(pixels->content_bounds(), (Rect{0, 0, 100, 80}));
  const auto rgba = pixels->rgba(99, 79);
  // 0x33 is 51, and 51 / 255 = 0.2; in the same way the green is 0.4 and the blue 0.6.
  EXPECT_NEAR(rgba[0], 0x33 / 255.0, 1e-6);
  EXPECT_NEAR(rgba[1], 0x66 / 255.0, 1e-6);
  EXPECT_NEAR(rgba[2], 0x99 / 255.0, 1e-6);
  EXPECT_EQ(rgba[3], 1.0f);
}

TEST(Rasterize, PixelsInTheDocumentsLayerFormat) {
  // Pairs a document mode with the mode its pixel layers use: Indexed works in Rgb, Bitmap and
  // Duotone in Grayscale, while Lab and Cmyk keep their own. The depth carries over unchanged.
  const struct {
    ColorMode document, layer;
    SampleType depth;
  } cases[] = {{ColorMode::Indexed, ColorMode::Rgb, SampleType::U8},
               {ColorMode::Bitmap, ColorMode::Grayscale, SampleType::U8},
               {ColorMode::Duotone, ColorMode::Grayscale, SampleType::U16},
               {ColorMode::Lab, ColorMode::Lab, SampleType::U16},
               {ColorMode::Cmyk, ColorMode::Cmyk, SampleType::U8}};
  for (const auto& c : cases) {
    Session s;
    Document d("Doc", 20, 10, c.document, c.depth);
    // The fill colour is Rgb black whatever the document's mode. The checks below look at the
    // format and extent of the result, not at the converted colour.
    d.layers.emplace_back("Fill", LayerContent{corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{
                                      corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}}}});
    s.add_document(std::move(d), std::nullopt);
    run(s, "layer.rasterize.fillContent", "{}");
    const Surface* pixels = current(s).layers.back().content.as_raster();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->format(), (PixelFormat{c.layer, c.depth, true})) << int(c.document);
    EXPECT_EQ(pixels->content_bounds(), (Rect{0, 0, 20, 10})) << int(c.document);
  }
}

TEST(Rasterize, ASmartObjectKeepsItsPropertiesAndLosesItsPlacementBlocks) {
  Session s = session_with(small_document(16, 16));
  LayerContent::Smart smart;
  Surface cache(kRgba8);
  // A green square in the cache, smaller than the 16 × 16 canvas, so that the bounds check can
  // tell copied cache pixels from a layer filled to the canvas.
  cache.fill_rect({2, 2, 10, 10}, std::vector<float>{0, 1, 0, 1});
  smart.cache = std::move(cache);
  Layer layer("Smart", LayerContent(std::move(smart)));
  layer.opacity = 0.5f;
  layer.effects.items.push_back({corvanthel_doc::effects::Effect::DropShadow{}});
  // The two blocks that must go are interleaved with two that must stay, so the check below also
  // covers the order of those kept.
  layer.psd_blocks = {KeptBlock{key("SoLd"), nullptr}, KeptBlock{key("luni"), nullptr},
                      KeptBlock{key("PlLd"), nullptr}, KeptBlock{key("lsct"), nullptr}};
  // Read before the layer is moved into the new document, since the id is needed for every later
  // lookup.
  const LayerId id = layer.id;
  {
    // The layer is added to a copy, which then replaces the current document. The id is handed
    // over with it because the next command names no layer and has to find this one.
    auto copy = std::make_shared<Document>(*s.active_doc()->doc);
    copy->layers.push_back(std::move(layer));
    s.active_doc()->replace_doc(std::move(copy), id);
  }
  // A copy and not a reference, because the command replaces the layer it is compared with.
  const Layer before = layer_of(s, id.value);
  run_undoable(s, "layer.rasterize.smartObject", "{}");
  EXPECT_EQ(label(s), "Rasterize Smart Object");
  const Layer& after = layer_of(s, id.value);
  ASSERT_NE(after.content.as_raster(), nullptr);
  // The alpha is still 1: the layer's opacity of 0.5 stays a property and is not multiplied into
  // the pixels.
  EXPECT_EQ(after.content.as_raster()->rgba(5, 5), (corvanthel_raster::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(after.content.as_raster()->content_bounds(), (Rect{2, 2, 10, 10}));
  EXPECT_EQ(after.opacity, 0.5f);
  EXPECT_EQ(after.effects, before.effects);
  EXPECT_EQ(after.name, before.name);
  ASSERT_EQ(after.psd_blocks.size(), 2u);
  EXPECT_EQ(after.psd_blocks[0].key, key("luni"));
  EXPECT_EQ(after.psd_blocks[1].key, key("lsct"));
}

TEST(Rasterize, KindsAndRefusals) {
  Session s = session_with(small_document(100, 80));
  // Taken while the small document's own layer is still the last one; the commands that follow add
  // more.
  const std::uint64_t pixel = s.active_doc()->doc->layers.back().id.value;
  const std::uint64_t text = create(s, R"({"text":"Hi","x":10,"y":40})");
  run(s, "layer.newFillLayer.solidColor", R"({"color":"#336699"})");
  const std::uint64_t fill = active_id(s);
  const struct {
    std::string_view id;
    std::uint64_t layer;
    std::string_view message;
  } refusals[] = {
      {"layer.rasterize.type", fill, "the layer is not a type layer"},
      {"layer.rasterize.fillContent", text, "the layer is not a fill layer"},
      {"layer.rasterize.smartObject", text, "the layer is not a smart layer"},
      {"layer.rasterize.layer", pixel, "the layer has nothing to rasterize"},
      {"layer.rasterize.layer", 4294967295000, "the layer has nothing to rasterize"},
  };
  // Each call names its layer, so the active fill layer plays no part. An id that no layer has
  // gets the same message as a pixel layer.
  for (const auto& r : refusals)
    EXPECT_EQ(run_error(s, r.id, fmt::format(R"({{"layer":{}}})", r.layer)), r.message) << r.id;
  // Must follow the refusals, since it turns the text layer into pixels and two of them rely on it
  // still being text.
  EXPECT_EQ(run_undoable(s, "layer.rasterize.type", fmt::format(R"({{"layer":{}}})", text)),
            parse(fmt::format(R"({{"layer":{}}})", text)));
  EXPECT_EQ(label(s), "Rasterize Type");
  EXPECT_NE(layer_of(s, text).content.as_raster(), nullptr);
}

}  // namespace
}  // namespace extra_rasterize_test
}  // namespace corvanthel_engine
