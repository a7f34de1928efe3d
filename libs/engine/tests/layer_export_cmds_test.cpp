// One layer as a document, Quick Export as PNG and Export As, and Reveal in Finder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace layer_export_cmds_test {
namespace {

using namespace testing;
namespace lm = layer_menu_cmds;
namespace fx = corvanthel_doc::effects;

// Layers are appended in the order given, so the last element of `layers` becomes `layers.back()`,
// the top layer that the tests below ask for.
Document canvas_with(std::vector<Layer> layers, std::uint32_t w = 40, std::uint32_t h = 30) {
  Document d("Doc", w, h, ColorMode::Rgb, SampleType::U8);
  for (Layer& l : layers) d.layers.push_back(std::move(l));
  return d;
}

// The export tests name no layer in their parameters. They rely on the last element of `layers`
// being the active one once the document is added.
Session open_with(std::vector<Layer> layers, std::uint32_t w = 40, std::uint32_t h = 30) {
  Session s;
  s.add_document(canvas_with(std::move(layers), w, h), std::nullopt);
  return s;
}

// Needs a document whose bottom layer holds pixels: `at(0)` throws on an empty list, but the
// raster pointer is dereferenced unchecked. The reference points into `d`, so `d` has to outlive
// it.
const Surface& only_pixels(const Document& d) { return *d.layers.at(0).content.as_raster(); }

// ---- the layer as a document ----

TEST(LayerDocumentTest, RendersTheLayerAloneAndCrops) {
  // Rectangles are given as x0, y0, x1, y1 with the far edges excluded, so {5, 6, 15, 10} is 10
  // wide and 4 high, the size expected below.
  Layer half = pixel_layer("half", {5, 6, 15, 10}, {1, 0, 0, 1});
  // Of the four properties changed here, the opacity alone should show in the result, as alpha
  // 0.5. Being hidden, clipped or set to Multiply must not hide the layer or mix it with what lies
  // beneath.
  half.opacity = 0.5f;
  half.visible = false;
  half.clipped = true;
  half.blend = corvanthel_color::blend::BlendMode::Multiply;
  // The opaque green layer covers the whole canvas. If it took part in the rendering, alpha would
  // be 1 instead of 0.5.
  const Document doc = canvas_with({pixel_layer("under", {0, 0, 40, 30}, {0, 1, 0, 1}), half});
  auto out = lm::layer_document(doc, doc.layers.back().id);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->name, "half");
  EXPECT_EQ(out->size, (corvanthel_geom::Size{10, 4}));
  ASSERT_EQ(out->layers.size(), 1u);
  EXPECT_EQ(out->layers[0].name, "half");
  const auto px = only_pixels(*out).rgba(0, 0);
  EXPECT_EQ(px[0], 1.0f);
  // An 8-bit channel cannot hold 0.5 exactly (127.5 of 255), so one step of difference is allowed.
  EXPECT_NEAR(px[3], 0.5f, 1.0 / 255);
  // The content starts at 0, 0: the pixels were moved from 5, 6 to the origin of the new document.
  EXPECT_EQ(only_pixels(*out).content_bounds(), (Rect{0, 0, 10, 4}));
}

TEST(LayerDocumentTest, CropsToTheCanvasAndHoldsTheShadow) {
  // The layer spans 30 to 60 by 20 to 50 on a 40 × 30 canvas, so 10 × 10 pixels of it lie inside.
  const Document outside = canvas_with({pixel_layer("L", {30, 20, 60, 50}, {1, 0, 0, 1})});
  auto cropped = lm::layer_document(outside, outside.layers.back().id);
  ASSERT_TRUE(cropped.has_value());
  EXPECT_EQ(cropped->size, (corvanthel_geom::Size{10, 10}));

  Layer shadowed = pixel_layer("S", {10, 10, 14, 14}, {1, 0, 0, 1});
  fx::Effect::DropShadow shadow{};
  shadow.common = {true, corvanthel_color::blend::BlendMode::Normal, 1.0f};
  shadow.color = corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  shadow.distance = 5;
  shadow.angle = 90;
  shadow.use_global_light = false;
  shadowed.effects.items.push_back(fx::Effect{shadow});
  const Document doc = canvas_with({shadowed});
  auto with_shadow = lm::layer_document(doc, doc.layers.back().id);
  ASSERT_TRUE(with_shadow.has_value());
  // The layer's own pixels cover 4 × 4 = 16. A larger area means the crop took the shadow in as
  // well.
  EXPECT_GT(with_shadow->size.width * with_shadow->size.height, 16u);
}

TEST(LayerDocumentTest, EmptyLayersAreRefused) {
  // An adjustment layer has no pixels of its own, so rendered alone it leaves nothing to crop to,
  // just like the pixel layer without content.
  Layer adjustment("adj", LayerContent(corvanthel_doc::adjust::Adjustment{
                              corvanthel_doc::adjust::Adjustment::Invert{}}));
  const Document doc = canvas_with({pixel_layer("empty", {}, {}), adjustment});
  for (const Layer& l : doc.layers)
    EXPECT_EQ(error_text(lm::layer_document(doc, l.id)), "the layer is empty") << l.name;
  // An id that is not in the document gets its own message, distinct from the one for an empty
  // layer.
  EXPECT_EQ(error_text(lm::layer_document(doc, LayerId{999999})), "no such layer LayerId(999999)");
}

// ---- export ----

TEST(LayerExportTest, QuickExportWritesAPngThatDecodesToTheLayer) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir("layer_export");
  Layer l = pixel_layer("L", {2, 3, 7, 5}, {1, 0.5f, 0, 1});
  // Columns 2 and 3 become quarter-opaque blue, and columns 4 to 6 stay opaque orange. Swapped
  // channels, shifted columns or a lost alpha would all change the decoded bytes.
  l.content.as_raster()->fill_rect({2, 3, 4, 5}, std::vector<float>{0, 0, 1, 0.25f});
  Session s = open_with({l});
  // The upper-case extension must pass the rule that Quick Export writes .png files, so the check
  // has to disregard case.
  const std::string path = dir / "Layer.PNG";
  // Keeps the shared document itself. The comparison after the export is therefore one of
  // identity: even an equal copy put in its place would fail.
  const auto before = s.active_doc()->doc;
  // Doubled braces are fmt's escape for literal ones. The path is inserted without JSON escaping,
  // so it must not contain quotes or backslashes.
  const json::Value result =
      run(s, "layer.quickExportAsPng", fmt::format(R"({{"path":"{}"}})", path));
  EXPECT_EQ(*result.find("path"), json::Value(path));
  EXPECT_EQ(*result.find("width"), json::Value(5u));
  EXPECT_EQ(*result.find("height"), json::Value(2u));
  EXPECT_EQ(*result.find("bytes"),
            json::Value(static_cast<std::uint64_t>(std::filesystem::file_size(path))));
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  // ImageMagick's reading of the file against the layer rendered alone, byte for byte.
  magick(path + " -depth 8 rgba:" + (dir / "decoded.rgba"));
  std::ifstream in(dir / "decoded.rgba", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as the
  // declaration of a function.
  const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
  auto doc = lm::layer_document(*before, before->layers.back().id);
  ASSERT_TRUE(doc.has_value());
  std::vector<std::array<std::uint8_t, 4>> expected(10);
  only_pixels(*doc).read_rgba8_into({0, 0, 5, 2}, expected);
  // The raw file holds four bytes per pixel and no header: 5 × 2 × 4 = 40. The assertion stops the
  // test before the loop could index past a shorter buffer.
  ASSERT_EQ(decoded.size(), 40u);
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c)
      EXPECT_EQ(decoded[i * 4 + c], expected[i][c]) << i << "/" << c;
}

// Layers whose pixels, effects or children reach different parts of the 40 × 30 canvas: the
// PNG that Quick Export writes decodes in ImageMagick to the layer rendered alone over the whole
// canvas, cut to the rectangle the layer covers there.
TEST(LayerExportTest, QuickExportEqualsTheLayerRenderedOverTheWholeCanvas) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick is not installed";
  fx::Effect::DropShadow shadow{};
  shadow.common = {true, corvanthel_color::blend::BlendMode::Normal, 0.5f};
  shadow.color = corvanthel_color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  // With distance 5 and angle 90 the shadow falls straight down. It stretches the layer's
  // rectangle from y1 = 14 to 19, as the table of crops expects.
  shadow.distance = 5;
  shadow.angle = 90;
  shadow.use_global_light = false;
  Layer shadowed = pixel_layer("shadowed", {10, 10, 14, 14}, {1, 0, 0, 1});
  shadowed.effects.items.push_back(fx::Effect{shadow});
  // The group covers the union of its children, 1 to 33 by 2 to 28, and its own opacity of 0.5 has
  // to reach the exported alpha.
  Layer group("group", LayerContent::group());
  group.children()->push_back(pixel_layer("a", {1, 2, 6, 8}, {0.2f, 0.4f, 0.6f, 0.8f}));
  group.children()->push_back(pixel_layer("b", {20, 25, 33, 28}, {1, 1, 0, 1}));
  group.opacity = 0.5f;
  Layer masked = pixel_layer("masked", {0, 0, 40, 30}, {0, 1, 0, 1});
  // The mask hides everything except 12 to 18 by 5 to 9, so the crop follows the mask and not the
  // layer's full-canvas pixels.
  masked.mask = corvanthel_doc::LayerMask::hide_all();
  masked.mask->surface.fill_rect({12, 5, 18, 9}, std::vector<float>{0.6f});
  const struct {
    Layer layer;
    Rect crop;
  } cases[] = {
      {pixel_layer("outside", {30, 20, 60, 50}, {1, 0, 0, 0.7f}), {30, 20, 40, 30}},
      {shadowed, {10, 10, 14, 19}},
      {group, {1, 2, 33, 28}},
      {masked, {12, 5, 18, 9}},
  };
  TempDir dir("layer_export");
  for (const auto& c : cases) {
    // The opaque white layer sits beneath the exported one but is left out of `alone` below, so a
    // backdrop leaking into the PNG shows up as a difference.
    Session s = open_with({pixel_layer("under", {0, 0, 40, 30}, {1, 1, 1, 1}), c.layer});
    const std::string path = dir / (c.layer.name + ".png");
    run(s, "layer.quickExportAsPng", fmt::format(R"({{"path":"{}"}})", path));
    magick(path + " -depth 8 rgba:" + (dir / "decoded.rgba"));
    std::ifstream in(dir / "decoded.rgba", std::ios::binary);
    const std::vector<std::uint8_t> decoded((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    const Document alone = canvas_with({c.layer});
    const auto whole = corvanthel_compose::render_tiled(alone, {0, 0, 40, 30}, 256).to_rgba8();
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.crop.area()) * 4) << c.layer.name;
    // `at` steps through the decoded crop four bytes at a time while x and y walk the canvas.
    // `differing` counts mismatches within one case and limits the report to the first four.
    std::size_t at = 0, differing = 0;
    for (std::int32_t y = c.crop.y0; y < c.crop.y1; ++y)
      for (std::int32_t x = c.crop.x0; x < c.crop.x1; ++x, at += 4) {
        // `whole` is stored row by row, 40 pixels wide, so pixel x, y begins at byte (y × 40 + x)
        // × 4.
        const std::uint8_t* want = &whole[static_cast<std::size_t>(y * 40 + x) * 4];
        // Colours count where something shows; alpha everywhere.
        const std::size_t from = want[3] == 0 ? 3 : 0;
        for (std::size_t ch = from; ch < 4; ++ch)
          if (decoded[at + ch] != want[ch] && differing++ < 4)
            ADD_FAILURE() << c.layer.name << " at " << x << ", " << y << " channel " << ch << ": "
                          << int(decoded[at + ch]) << " against " << int(want[ch]);
      }
  }
}

TEST(LayerExportTest, PathRules) {
  TempDir dir("layer_export");
  Session s = open_with({pixel_layer("L", {0, 0, 4, 4}, {1, 0, 0, 1})});
  EXPECT_EQ(
      run_error(s, "layer.quickExportAsPng", fmt::format(R"({{"path":"{}"}})", dir / "a.jpg")),
      "invalid parameters for `layer.quickExportAsPng`: Quick Export as PNG writes .png files");
  // No path, an empty one and one that is not text all count as missing.
  for (std::string_view params : {"{}", R"({"path":""})", R"({"path":7})"})
    EXPECT_EQ(run_error(s, "layer.exportAs", params),
              "invalid parameters for `layer.exportAs`: missing `path` (UIs ask for one)")
        << params;
  // An unwritable place: the writer's refusal, and no file.
  { std::ofstream(dir / "file") << "x"; }
  // `file` is a regular file, so no path can exist beneath it and the writer has to fail.
  const std::string nowhere = dir / "file/a.png";
  EXPECT_NE(run_error(s, "layer.exportAs", fmt::format(R"({{"path":"{}"}})", nowhere)),
            "(no error)");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  // The one entry is `file` itself: neither the refused a.jpg nor a partly written output stayed
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(LayerExportTest, ScaleResizesACopy) {
  TempDir dir("layer_export");
  // Scale is a percentage. 50 gives 101 × 0.5 = 50.5, rounded to 51. Scale 0 still leaves one
  // pixel each way, 5000 stops at ten times the size, and a scale sent as text counts as 100.
  const struct {
    std::string_view scale;
    std::uint64_t width, height;
  } cases[] = {{"50", 51, 20},
               {"100.0005", 101, 40},
               {"0", 1, 1},
               {"5000", 1010, 400},
               {R"("50")", 101, 40}};
  for (const auto& c : cases) {
    // The canvas is larger than the layer, so sizes based on the canvas would not match the table.
    Session s = open_with({pixel_layer("L", {0, 0, 101, 40}, {1, 0, 0, 1})}, 200, 100);
    const auto before = s.active_doc()->doc;
    const json::Value result =
        run(s, "layer.exportAs",
            fmt::format(R"({{"path":"{}","scale":{}}})", dir / "out.png", c.scale));
    EXPECT_EQ(*result.find("width"), json::Value(c.width)) << c.scale;
    EXPECT_EQ(*result.find("height"), json::Value(c.height)) << c.scale;
    EXPECT_EQ(s.active_doc()->doc, before);
    // The resized copy must not stay open as a second document.
    EXPECT_EQ(s.documents.size(), 1u);
  }
}

// ---- Reveal in Finder ----

TEST(RevealInFinderTest, DryRunAnswersTheCommandLine) {
  Layer linked("S", LayerContent(LayerContent::Smart{}));
  // A default `Smart` counts as embedded, as the second session shows, so its source is switched
  // to a linked file here.
  std::get<LayerContent::Smart>(linked.content.kind).source.kind =
      corvanthel_doc::SmartSource::Linked{"/photos/cat.tif"};
  Session s = open_with({linked});
  EXPECT_EQ(run(s, "layer.smartObjects.revealInFinder", R"({"dryRun":true})"),
            parse(R"({"args":["-R","/photos/cat.tif"],"program":"open"})"));
  Session embedded = open_with({Layer("E", LayerContent(LayerContent::Smart{}))});
  EXPECT_EQ(run_error(embedded, "layer.smartObjects.revealInFinder", R"({"dryRun":true})"),
            "command `layer.smartObjects.revealInFinder` is not available right now: the active "
            "layer is not a "
            "linked smart object");
  // Calling the function directly passes by the availability rule of the dispatch and reaches the
  // function's own refusals, which differ for embedded objects and for plain pixels.
  EXPECT_EQ(error_text(lm::reveal_in_finder(embedded, parse(R"({"dryRun":true})"), RunCtx{})),
            "embedded smart objects have no file to reveal");
  Session pixels = open_with({pixel_layer("P", {}, {})});
  EXPECT_EQ(error_text(lm::reveal_in_finder(pixels, parse(R"({"dryRun":true})"), RunCtx{})),
            "the active layer is not a smart object");
}

}  // namespace
}  // namespace layer_export_cmds_test
}  // namespace corvanthel_engine
