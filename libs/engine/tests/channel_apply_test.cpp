// Apply Image and Calculations: the blending record, and the commands through dispatch with
// undo and redo.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "fixture.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {
namespace channel_apply_test {
namespace {

using namespace testing;
using channel_cmds::Blending;
using corvanthel_color::blend::BlendMode;

// A refused text is recorded as a non-fatal failure with the text as its message, and a default
// Blending comes back, so a table loop goes on to its other rows.
Blending parsed(std::string_view params) {
  auto b = Blending::parse(parse(params));
  EXPECT_TRUE(b.has_value()) << params;
  return b ? *b : Blending{};
}

// An absent or non-string blending gives Multiply, and names match whatever their case or
// separators. Scale is held to 1..2 and offset is divided by 255, then held to -1..1: scale 5
// becomes 2, scale 0 becomes 1, offset 255 becomes 1 and -300 becomes -1. A scale or offset that
// is not a number falls back to 1 or 0.
TEST(BlendingTest, ParsesNamesScaleAndOffset) {
  const struct {
    const char* params;
    Blending want;
  } ok[] = {
      {"{}", {BlendMode::Multiply, 1.0f, 0.0f}},
      {R"({"blending":7})", {BlendMode::Multiply, 1.0f, 0.0f}},
      {R"j({"blending":"Linear Dodge (Add)"})j", {BlendMode::LinearDodge, 1.0f, 0.0f}},
      {R"({"blending":"linear_dodge_add"})", {BlendMode::LinearDodge, 1.0f, 0.0f}},
      {R"({"blending":"softLight"})", {BlendMode::SoftLight, 1.0f, 0.0f}},
      {R"({"blending":"ADD","scale":5,"offset":255})", {Blending::Add{}, 2.0f, 1.0f}},
      {R"({"blending":"subtract","scale":0,"offset":-300})", {Blending::Subtract{}, 1.0f, -1.0f}},
      {R"({"blending":"Subtract","scale":"2","offset":[1]})", {Blending::Subtract{}, 1.0f, 0.0f}},
      {R"({"blending":"normal","scale":1.5,"offset":51})",
       {BlendMode::Normal, 1.5f, static_cast<float>(51.0 / 255.0)}},
  };
  // The comparison is exact, so the wanted offset for 51 is divided in double and then narrowed to
  // float; a division done another way could differ in the last bit.
  for (const auto& c : ok) EXPECT_EQ(parsed(c.params), c.want) << c.params;
  // The message quotes the name in lower case, so `linearDodge` is reported as `lineardodge`, but
  // spaces are kept.
  const struct {
    const char* params;
    const char* error;
  } refused[] = {
      {R"({"blending":"linearDodge"})", "unsupported blending `lineardodge`"},
      {R"({"blending":"hue"})", "unsupported blending `hue`"},
      {R"({"blending":"Dissolve"})", "unsupported blending `dissolve`"},
      {R"({"blending":"Pass Through"})", "unsupported blending `pass through`"},
      {R"({"blending":"Darker Color"})", "unsupported blending `darker color`"},
      {R"({"blending":""})", "unsupported blending ``"},
  };
  for (const auto& r : refused) {
    const auto b = Blending::parse(parse(r.params));
    // The assertion has to stop the test here, because error() may only be read when no value is
    // held.
    ASSERT_FALSE(b.has_value()) << r.params;
    EXPECT_EQ(b.error(), EngineError::failed(r.error));
  }
}

// Values worked out by hand from each mode's definition, base a and blend b.
TEST(BlendingTest, FormulaOfEveryKind) {
  // Add is (a + b) / scale + offset and Subtract is (a - b) / scale + offset, both held to 0..1:
  // (0.2 + 0.4) / 2 + 1 = 1.3 gives 1, and (0.5 - 0.25) / 2 + 0.5 = 0.625. The rows with b at 0 or
  // 1 pin down the divisions by zero: Color Burn by 0 keeps a base of 1 and sends 0.5 to 0, Color
  // Dodge by 1 keeps a base of 0, and Divide by 0 gives 1 for 0.3 but 0 for 0.
  const struct {
    Blending blending;
    float a, b, want;
  } cases[] = {
      {{Blending::Add{}, 2.0f, 1.0f}, 0.2f, 0.4f, 1.0f},
      {{Blending::Add{}, 2.0f, 0.0f}, 0.5f, 0.25f, 0.375f},
      {{Blending::Subtract{}, 1.0f, -1.0f}, 0.9f, 0.1f, 0.0f},
      {{Blending::Subtract{}, 2.0f, 0.5f}, 0.5f, 0.25f, 0.625f},
      {{BlendMode::Normal}, 0.1f, 0.7f, 0.7f},
      {{BlendMode::Darken}, 0.3f, 0.6f, 0.3f},
      {{BlendMode::Multiply}, 0.5f, 0.5f, 0.25f},
      {{BlendMode::ColorBurn}, 0.75f, 0.5f, 0.5f},
      {{BlendMode::ColorBurn}, 1.0f, 0.0f, 1.0f},
      {{BlendMode::ColorBurn}, 0.5f, 0.0f, 0.0f},
      {{BlendMode::LinearBurn}, 0.3f, 0.4f, 0.0f},
      {{BlendMode::Lighten}, 0.3f, 0.6f, 0.6f},
      {{BlendMode::Screen}, 0.5f, 0.5f, 0.75f},
      {{BlendMode::ColorDodge}, 0.25f, 0.5f, 0.5f},
      {{BlendMode::ColorDodge}, 0.0f, 1.0f, 0.0f},
      {{BlendMode::LinearDodge}, 0.75f, 0.5f, 1.0f},
      {{BlendMode::Overlay}, 0.25f, 0.5f, 0.25f},
      {{BlendMode::Overlay}, 0.75f, 0.5f, 0.75f},
      {{BlendMode::SoftLight}, 0.5f, 0.25f, 0.375f},
      {{BlendMode::SoftLight}, 0.25f, 0.75f, 0.375f},
      {{BlendMode::HardLight}, 0.5f, 0.25f, 0.25f},
      {{BlendMode::HardLight}, 0.5f, 0.75f, 0.75f},
      {{BlendMode::VividLight}, 0.5f, 0.25f, 0.0f},
      {{BlendMode::VividLight}, 0.25f, 0.75f, 0.5f},
      {{BlendMode::VividLight}, 0.5f, 1.0f, 1.0f},
      {{BlendMode::LinearLight}, 0.5f, 0.75f, 1.0f},
      {{BlendMode::LinearLight}, 0.5f, 0.125f, 0.0f},
      {{BlendMode::PinLight}, 0.5f, 0.2f, 0.4f},
      {{BlendMode::PinLight}, 0.25f, 0.75f, 0.5f},
      {{BlendMode::HardMix}, 0.6f, 0.6f, 1.0f},
      {{BlendMode::HardMix}, 0.2f, 0.2f, 0.0f},
      {{BlendMode::HardMix}, 0.0f, 0.9f, 0.0f},
      {{BlendMode::Difference}, 0.25f, 0.75f, 0.5f},
      {{BlendMode::Exclusion}, 0.5f, 0.5f, 0.5f},
      {{BlendMode::Subtract}, 0.2f, 0.5f, 0.0f},
      {{BlendMode::Subtract}, 0.75f, 0.5f, 0.25f},
      {{BlendMode::Divide}, 0.25f, 0.5f, 0.5f},
      {{BlendMode::Divide}, 0.3f, 0.0f, 1.0f},
      {{BlendMode::Divide}, 0.0f, 0.0f, 0.0f},
  };
  // The index tells only which alternative the kind holds, not which mode, so a and b are printed
  // as well to find the failing row.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(c.blending.apply(c.a, c.b), c.want)
        << c.blending.kind.index() << " a=" << c.a << " b=" << c.b;
}

// Each test gets a fresh session holding one 32×32 document with a background at layer index 0 and
// a layer with a red square at index 1.
class ApplyImageTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(small_document(), std::nullopt); }
  // Looks the active document up on each call, so after a command opens or activates another
  // document, this and doc() speak of that one.
  DocState& state() { return *s.active_doc(); }
  // Edits put a new Document in place of the old one, so call this again after a command instead
  // of keeping the reference.
  const Document& doc() { return *state().doc; }
  // The top layer's pixel, "Layer 1".
  std::vector<float> top(std::int32_t x, std::int32_t y) {
    // Four samples are needed for the layer's three colours and alpha.
    std::vector<float> px(4);
    doc().layers[1].content.as_raster()->read_pixel(x, y, px);
    return px;
  }
  // The held document is reachable only as const, so the fill goes into a copy that then replaces
  // it, with the active layer unchanged. It sets up pixels directly, without going through a
  // command.
  void set_top(const Rect& r, std::vector<float> rgba) {
    auto next = std::make_shared<Document>(doc());
    next->layers.mut(1).content.as_raster()->fill_rect(r, rgba);
    state().replace_doc(next, state().active_layer());
  }
};

TEST_F(ApplyImageTest, OntoTheLayerWithUndoAndRedo) {
  // (0, 0) is transparent in the top layer over the white background; (5, 5) is opaque red.
  set_top({0, 0, 1, 1}, {0, 0, 0, 0.5f});
  // Read back from the layer, so that undo is compared with what was really stored and not with
  // the 0.5 asked for, which 8-bit samples cannot hold exactly.
  const auto stored = top(0, 0);
  run(s, "image.applyImage", R"({"blending":"normal","opacity":50})");
  EXPECT_EQ(state().history.current_label(), "Apply Image");
  // Half transparent black under half strength normal white: alpha 0.5 + 0.5 × 0.5.
  auto px = top(0, 0);
  EXPECT_NEAR(px[3], 0.75f, 1.0f / 255);
  // Colour (U × V + S × E) / A with U = 0.25, V = 0, S = 0.5 and E = B + R × (B − B) = the
  // composite's (0, 0), which was half black over white: 128 / 255.
  EXPECT_NEAR(px[0], 0.5f * (128.0f / 255) / 0.75f, 1.5f / 255);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(top(0, 0), stored);
  ASSERT_TRUE(s.redo());
  EXPECT_NEAR(top(0, 0)[3], 0.75f, 1.0f / 255);

  // A fully transparent pixel takes the source and alpha 1, unless transparency is preserved.
  set_top({1, 0, 2, 1}, {0, 0, 0, 0});
  // The preserving run must come first: the plain run after it fills this pixel, and a filled
  // pixel could no longer show that transparency was kept.
  run(s, "image.applyImage", R"({"blending":"normal","preserveTransparency":true})");
  EXPECT_EQ(top(1, 0), (std::vector<float>{0, 0, 0, 0}));
  run(s, "image.applyImage", R"({"blending":"normal"})");
  EXPECT_EQ(top(1, 0), (std::vector<float>{1, 1, 1, 1}));
  // Opacity below 0 counts as 0: nothing changes, yet the edit is one step.
  const auto before = doc().layers[1].content.as_raster()->read_region({0, 0, 32, 32});
  run(s, "image.applyImage", R"({"blending":"normal","opacity":-5})");
  EXPECT_EQ(doc().layers[1].content.as_raster()->read_region({0, 0, 32, 32}), before);
}

TEST_F(ApplyImageTest, OneSourcePlaneFeedsEveryColourAndTheSelectionLimits) {
  // The red plane of the composite is 1 everywhere (white and red), so normal makes the layer
  // white where it is opaque; outside the selection nothing changes.
  run(s, "select.rect", R"({"x":0,"y":0,"width":6,"height":32})");
  // With one plane as the source, its value 1 goes into red, green and blue alike, so opaque red
  // turns white at x = 5, while x = 7 lies outside the six selected columns and stays red.
  run(s, "image.applyImage", R"({"blending":"normal","sourceChannel":"red"})");
  EXPECT_EQ(top(5, 5), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(top(7, 5), (std::vector<float>{1, 0, 0, 1}));
  // A mask of the green plane (0 over the red square) holds the blend back there.
  run(s, "select.deselect");
  // Paints the whole square red again, since the step before turned its left part white and the
  // green plane would be 1 there instead of 0.
  set_top({4, 4, 12, 12}, {1, 0, 0, 1});
  run(s, "image.applyImage",
      R"({"blending":"multiply","source":{"channel":"green"},"mask":{"channel":"green"}})");
  // Without the mask, multiplying by the green plane's 0 would turn this pixel black, so red
  // surviving proves that the mask took the strength to 0.
  EXPECT_EQ(top(5, 5), (std::vector<float>{1, 0, 0, 1}));
}

// Over several tiles and bands: a selection crossing a band edge inside one tile column changes
// exactly the selected pixels, by (1 − S) × V + S × V × B with B the composite (the layer itself
// here), and leaves every tile it does not reach shared with the document before.
TEST(ApplyImageTilesTest, SelectedPixelsChangeAndOtherTilesStayShared) {
  // With tiles of 256 this makes three columns and three rows, the last ones only partly covered
  // by the canvas.
  constexpr std::int32_t w = 600, h = 530;
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4, 255);
  // A fixed seed with wrapping 32-bit arithmetic gives the same noise on each run. Only colour
  // bytes are overwritten, so alpha stays 255 and the expected value needs no alpha term.
  std::uint32_t x = 3;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (i % 4 != 3) bytes[i] = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  Document doc("tiles", w, h, ColorMode::Rgb, SampleType::U8);
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(
                                            Surface::from_interleaved(format, {0, 0, w, h}, bytes)));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  // Written as corners, whereas the command below takes a width and height: 300 + 50 = 350 and 200
  // + 100 = 300. Rows 200 to 299 cross the tile border at 256.
  const Rect sel{300, 200, 350, 300};  // tile column 1, tile rows 0 and 1
  run(s, "select.rect", R"({"x":300,"y":200,"width":50,"height":100})");
  // Holding the old document keeps its tiles alive, so that comparing tile pointers later is
  // meaningful.
  const std::shared_ptr<const Document> before = s.active_doc()->doc;
  run(s, "image.applyImage", R"({"blending":"multiply","opacity":40})");
  const Surface& out = *s.active_doc()->doc->layers[0].content.as_raster();
  const std::vector<std::uint8_t> got = out.to_interleaved({0, 0, w, h});
  // Mismatches are counted and checked once, because a check for each of the 954,000 colour
  // samples could flood the output.
  std::size_t wrong = 0;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t px = 0; px < w; ++px)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t(y) * w + std::size_t(px)) * 4 + c;
        const double v = bytes[i] / 255.0;
        const bool in = px >= sel.x0 && px < sel.x1 && y >= sel.y0 && y < sel.y1;
        // The only layer is opaque, so the composite equals the layer and multiply gives v × v. At
        // strength 0.4, v = 0.5 becomes 0.6 × 0.5 + 0.4 × 0.25 = 0.4.
        const double want = in ? 0.6 * v + 0.4 * v * v : v;
        wrong += std::abs(got[i] / 255.0 - want) > 1.0 / 255;
      }
  EXPECT_EQ(wrong, 0u);
  const auto& old_tiles = before->layers[0].content.as_raster()->tiles();
  std::size_t shared = 0;
  for (const auto& [coord, tile] : out.tiles()) {
    const bool reached = coord.tx == 1 && (coord.ty == 0 || coord.ty == 1);
    // This compares the tile pointers, not the pixels: an untouched tile must be the very same
    // object, and a touched one must be new so that the old document keeps its content.
    EXPECT_EQ(tile == old_tiles.at(coord), !reached) << coord.tx << ", " << coord.ty;
    shared += tile == old_tiles.at(coord);
  }
  // Two tiles are reached, so seven of the nine stay shared.
  EXPECT_EQ(shared, out.tiles().size() - 2);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->layers[0].content.as_raster()->to_interleaved({0, 0, w, h}), bytes);
}

// Every mode Apply Image takes blends the layer with itself as its formula says: at full
// opacity over an opaque layer, each colour becomes the mode's value of (V, V).
TEST(ApplyImageModesTest, EveryChannelModeBlendsByItsFormula) {
  constexpr std::int32_t w = 8;
  // Float samples avoid 8-bit rounding, which is what allows the tolerance of 1e-6 below.
  const PixelFormat format{ColorMode::Rgb, SampleType::F32, true};
  std::vector<float> px;
  const float values[] = {0.0f, 0.1f, 0.25f, 0.45f, 0.5f, 0.62f, 0.9f, 1.0f};
  // Each colour takes the values from a different starting point, so that mixed-up channels show:
  // pixel 0 is 0.0, 0.45, 0.62.
  for (std::int32_t x = 0; x < w; ++x)
    px.insert(px.end(), {values[x], values[(x + 3) % w], values[(x + 5) % w], 1.0f});
  std::size_t modes = 0;
  for (BlendMode mode : corvanthel_color::blend::kBlendModes) {
    const std::string params = fmt::format(R"({{"blending":"{}"}})", corvanthel_color::blend::label(mode));
    const auto blending = Blending::parse(parse(params));
    // Modes that Blending refuses, such as hue, have no per-channel formula here and are passed
    // over without being counted.
    if (!blending) continue;
    ++modes;
    Surface layer(format);
    layer.write_region({0, 0, w, 1}, px);
    Document doc("modes", w, 1, ColorMode::Rgb, SampleType::F32);
    doc.layers.emplace_back("Layer", corvanthel_doc::LayerContent::raster(std::move(layer)));
    Session s;
    s.add_document(std::move(doc), std::nullopt);
    run(s, "image.applyImage", params);
    const std::vector<float> got =
        s.active_doc()->doc->layers[0].content.as_raster()->read_region({0, 0, w, 1});
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (i % 4 == 3) continue;
      const float v = px[i];
      // The layer is also the merged image, so base and blend are both v. The result is built as b
      // + (f - b), the form the blend has at full alpha, instead of taking f directly, so that
      // float rounding runs alike.
      EXPECT_NEAR(got[i], v + (blending->apply(v, v) - v), 1e-6f)
          << corvanthel_color::blend::label(mode) << " at " << i;
    }
  }
  // Guards the loop against passing because too many labels were refused and skipped.
  EXPECT_GT(modes, 15u);
}

// Apply Image over a document of partial edge tiles, byte for byte against the blend worked out
// pixel by pixel over the whole canvas from the merged image rendered in one piece: translucent,
// transparent and absent layer pixels, values 0 and 1, a soft selection whose edges fall beside
// tile borders with an unselected tile between selected ones, a selection selected by default,
// sources of one colour, inverted or of a layer, a mask, and modes with ties at one half. The
// tiles the blend has no strength in stay shared with the document before.
class ApplyImageOracleTest : public ::testing::Test {
 protected:
  // Neither side is a multiple of 256, so the last tile column is 88 pixels wide and the last row
  // 18 high.
  static constexpr std::int32_t kW = 600, kH = 530;
  // None leaves the strength to opacity and mask alone, Soft stores random strengths around one
  // empty tile, and ByDefault counts as selected wherever no tile is stored.
  enum class Sel { None, Soft, ByDefault };

  // Returns n straight RGBA pixels that depend only on the seed and the alpha flag.
  static std::vector<float> noise(std::size_t n, std::uint32_t seed, bool alpha) {
    std::vector<float> out(n * 4);
    std::uint32_t x = seed;
    const auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 24; };
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        // The tests run in this order so that the ranges do not overlap: 0 to 15 gives 0, 240 to
        // 255 gives 1, 16 to 31 gives 128 / 255, and the rest is v / 255.
        const std::uint32_t v = next();
        // A value in eight is at full scale or nothing, one in sixteen at one half.
        out[i * 4 + c] = v < 16 ? 0.0f : v > 239 ? 1.0f : v < 32 ? 128.0f / 255 : v / 255.0f;
      }
      // Drawn even when alpha is off, so the colours for a given seed are the same either way.
      // With alpha on, values below 48 are transparent and those above 200 opaque.
      const std::uint32_t a = next();
      out[i * 4 + 3] = !alpha ? 1.0f : a < 48 ? 0.0f : a > 200 ? 1.0f : a / 255.0f;
    }
    return out;
  }

  // Builds two layers: an opaque background and a top layer with mixed alpha.
  static Document document(ColorMode mode, Sel selection) {
    Document doc("oracle", kW, kH, mode, SampleType::U8);
    const PixelFormat format{mode, SampleType::U8, true};
    // Pixels are given as straight RGBA and stored in the document's layout.
    const auto layer = [&](const Rect& r, std::uint32_t seed, bool alpha) {
      const std::vector<float> rgba = noise(std::size_t(r.width()) * std::size_t(r.height()), seed, alpha);
      std::vector<float> native;
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const auto v = corvanthel_raster::from_rgba(
            format, {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
        native.insert(native.end(), v.begin(), v.end());
      }
      return std::pair{r, native};
    };
    // The three blocks written to the top layer leave x from 300 and y below 256 uncovered. Tile
    // (1, 0) is therefore stored with transparent pixels on its right side, while tile (2, 0) is
    // not stored at all, and both cases must blend correctly.
    Surface background(format), top(format);
    const auto [all, bg] = layer({0, 0, kW, kH}, 7, false);
    background.write_region(all, bg);
    // Tile (2, 0) of the top layer stays absent.
    for (const auto& [r, px] : {layer({0, 0, 300, 300}, 11, true), layer({0, 300, 600, 530}, 13, true),
                                layer({300, 256, 600, 300}, 17, true)})
      top.write_region(r, px);
    doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(background)));
    doc.layers.emplace_back("Top", corvanthel_doc::LayerContent::raster(std::move(top)));
    // This opacity affects the merged image but not the layer's own samples, so a blend that
    // confused the two would give different bytes.
    doc.layers.mut(1).opacity = 0.7f;
    if (selection == Sel::None) return doc;
    if (selection == Sel::ByDefault) {
      // Selected wherever no tile is stored; tile (1, 1) holds a soft gradient.
      Surface m = Surface::with_default({ColorMode::Grayscale, SampleType::U8, false}, std::vector<float>{1.0f});
      std::vector<float> ramp(256 * 256);
      // The strength depends on the column alone, from 0 at x = 256 to 1 at x = 511.
      for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 256) / 255.0f;
      m.write_region({256, 256, 512, 512}, ramp);
      doc.selection = std::move(m);
      return doc;
    }
    // Columns 255 to 512: one column of tile column 0, all of column 1 and one of column 2,
    // random strengths with 0 and 1 among them, and nothing over tile (1, 1).
    std::vector<float> m(std::size_t(kW) * kH, 0.0f);
    std::uint32_t x = 5;
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t c = 255; c <= 512; ++c) {
        // Leaving this tile at 0 gives an unselected tile with selected pixels all round it, which
        // the blend must leave shared.
        if (y >= 256 && y < 512 && c >= 256 && c < 512) continue;
        const std::uint32_t v = (x = x * 1664525u + 1013904223u) >> 24;
        m[std::size_t(y) * kW + std::size_t(c)] = v < 32 ? 0.0f : v > 223 ? 1.0f : v / 255.0f;
      }
    doc.selection = corvanthel_algo::selection::mask_to_surface(m, {0, 0, kW, kH});
    return doc;
  }

  // NaN is caught first because std::clamp would hand it back: its comparisons with NaN are all
  // false.
  static float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

  // The source planes over the canvas: the merged image's colours in the document's layout, one
  // of them, or a layer's; inverted on request.
  static std::vector<std::vector<float>> planes(const Document& doc, const json::Value& d) {
    const PixelFormat native{doc.mode, SampleType::U8, true};
    const std::size_t colors = native.samples_per_pixel() - 1;
    const std::size_t n = std::size_t(kW) * kH;
    std::vector<std::vector<float>> out(colors, std::vector<float>(n));
    if (const json::Value* l = d.find("layer")) {
      // A layer source is read as stored, so neither its alpha nor its layer opacity enters the
      // planes.
      const auto px = doc.layer(LayerId{l->as_uint()})->content.as_raster()->read_region({0, 0, kW, kH});
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < colors; ++c) out[c][i] = px[i * (colors + 1) + c];
    } else {
      const auto merged = corvanthel_compose::render_tiled(doc, {0, 0, kW, kH}, 256);
      for (std::size_t i = 0; i < n; ++i) {
        // The merged image comes as RGBA and has to be turned into the document's own layout,
        // since blending happens on grey or Lab samples in those modes.
        const auto v = corvanthel_raster::from_rgba(native, merged.pixels[i]);
        for (std::size_t c = 0; c < colors; ++c) out[c][i] = v[c];
      }
    }
    if (const json::Value* c = d.find("channel"); c && c->is_string()) {
      // Anything other than red or green means the third plane, so a named channel needs a
      // document with three colours.
      const std::size_t k = c->as_string() == "red" ? 0 : c->as_string() == "green" ? 1 : 2;
      // The list holds its own copy of the chosen plane before out is replaced.
      out = {out[k]};
    }
    // Inversion comes after the choice of channel, so it touches only the planes that are
    // returned.
    if (const json::Value* inv = d.find("invert"); inv && inv->as_bool())
      for (auto& p : out)
        for (float& v : p) v = 1.0f - v;
    return out;
  }

  // The layer after the blend, over the canvas.
  static std::vector<float> blended(const Document& doc, const json::Value& params,
                                    std::vector<float>& strength) {
    // Dereferenced without a check, so params must hold a blending that parses.
    const Blending blending = *Blending::parse(params);
    const json::Value* o = params.find("opacity");  // whole numbers here
    const float opacity = static_cast<float>((o ? static_cast<double>(o->as_uint()) : 100.0) / 100.0);
    // The presence of the key is enough here, whatever its value, so a case must leave it out to
    // turn it off.
    const bool preserve = params.find("preserveTransparency") != nullptr;
    const json::Value none = json::Object{};
    const auto source = planes(doc, params.find("source") ? *params.find("source") : none);
    const json::Value* mask_d = params.find("mask");
    // Only the first plane counts as the mask, which is the named channel when the mask names one.
    const std::vector<float> mask = mask_d ? planes(doc, *mask_d)[0] : std::vector<float>{};
    const std::size_t n = std::size_t(kW) * kH;
    const std::vector<float> selected =
        doc.selection ? corvanthel_algo::selection::mask_from_surface(doc.selection, {0, 0, kW, kH})
                      : std::vector<float>{};
    std::vector<float> px = doc.layers[1].content.as_raster()->read_region({0, 0, kW, kH});
    const std::size_t colors = px.size() / n - 1;
    strength.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      float s = opacity;
      if (mask_d) s *= mask[i];
      if (doc.selection) s *= selected[i];
      // Stored before any pixel is skipped and without the pixel's alpha, since the tile check
      // asks where opacity, mask and selection leave some strength.
      strength[i] = s;
      float* p = px.data() + i * (colors + 1);
      const float r = clamp01(p[colors]);
      // Skipped pixels keep their exact samples. Without preserving, s above 0 also makes sure
      // that a is above 0 for the division below.
      if (preserve ? !(r * s > 0.0f) : !(s > 0.0f)) continue;
      // The share of the old pixel that remains. For r = 0.5 and s = 0.5 it is 0.25, which gives a
      // = 0.75.
      const float u = r * (1.0f - s);
      const float a = s + u;
      for (std::size_t k = 0; k < colors; ++k) {
        const float v = p[k];
        const float b = source[k < source.size() ? k : 0][i];
        // Where the layer is transparent the source goes in unblended, and where it is opaque the
        // blend counts in full. With multiply, v = b = 0.5, r = 1 and s = 0.5, e is 0.25 and the
        // pixel becomes (0.5 × 0.5 + 0.5 × 0.25) / 1 = 0.375.
        const float e = b + r * (blending.apply(v, b) - b);
        p[k] = preserve ? v + r * s * (e - v) : (u * v + s * e) / a;
      }
      p[colors] = preserve ? r : a;
    }
    return px;
  }
};

TEST_F(ApplyImageOracleTest, EveryPixelAsTheBlendOfTheMergedImageSays) {
  const struct {
    ColorMode mode;
    Sel selection;
    const char* params;
  } cases[] = {
      {ColorMode::Rgb, Sel::Soft, R"({"blending":"multiply","opacity":50})"},
      {ColorMode::Rgb, Sel::Soft, R"({"blending":"overlay","preserveTransparency":true})"},
      {ColorMode::Rgb, Sel::ByDefault, R"({"blending":"hardMix","opacity":73})"},
      {ColorMode::Rgb, Sel::None,
       R"({"blending":"add","scale":1.5,"offset":20,"source":{"channel":"green","invert":true}})"},
      {ColorMode::Rgb, Sel::Soft, R"({"blending":"subtract","opacity":90,"mask":{"channel":"red"}})"},
      {ColorMode::Rgb, Sel::Soft, R"({"blending":"normal","opacity":37,"source":{"layer":LAYER}})"},
      {ColorMode::Grayscale, Sel::Soft, R"({"blending":"softLight","opacity":64})"},
      {ColorMode::Lab, Sel::ByDefault, R"({"blending":"divide","source":{"invert":true}})"},
  };
  for (const auto& c : cases) {
    Session s;
    s.add_document(document(c.mode, c.selection), std::nullopt);
    const std::shared_ptr<const Document> before = s.active_doc()->doc;
    std::string text = c.params;
    // The layer's id is known only once the document exists, and the text is not valid JSON until
    // the placeholder is replaced, so this must happen before parsing.
    if (const auto at = text.find("LAYER"); at != std::string::npos)
      text.replace(at, 5, std::to_string(before->layers[0].id.value));
    const json::Value params = parse(text);
    std::vector<float> strength;
    // Worked out from the snapshot taken before the command, because the source must be the merged
    // image as it was before the blend.
    const std::vector<float> want_values = blended(*before, params, strength);
    run(s, "image.applyImage", text);
    const Surface& old = *before->layers[1].content.as_raster();
    Surface want(old.format());
    // Writing the expected floats into a surface of the layer's format rounds them to 8 bits, so
    // the two results can be compared byte for byte.
    want.write_region({0, 0, kW, kH}, want_values);
    const Surface& got = *s.active_doc()->doc->layers[1].content.as_raster();
    EXPECT_EQ(got.to_interleaved({0, 0, kW, kH}), want.to_interleaved({0, 0, kW, kH})) << text;
    for (std::int32_t ty = 0; ty * 256 < kH; ++ty)
      for (std::int32_t tx = 0; tx * 256 < kW; ++tx) {
        bool reached = false;
        // Edge tiles are scanned only as far as the canvas goes; beyond it the strength has no
        // entry.
        for (std::int32_t y = ty * 256; y < std::min(kH, ty * 256 + 256); ++y)
          for (std::int32_t x = tx * 256; x < std::min(kW, tx * 256 + 256); ++x)
            reached = reached || strength[std::size_t(y) * kW + std::size_t(x)] > 0.0f;
        // Gives the tile's address, or null when none is stored, so two absent tiles count as the
        // same.
        const auto find = [&](const Surface& surface) -> const void* {
          const auto it = surface.tiles().find({tx, ty});
          return it == surface.tiles().end() ? nullptr : it->second.get();
        };
        if (!reached) {
          EXPECT_EQ(find(got), find(old)) << text << " tile " << tx << ", " << ty;
        } else if (find(old)) {
          // Checked only where a tile existed before. For tile (2, 0) of the top layer there is
          // nothing to compare with, and the byte comparison above covers its content.
          EXPECT_NE(find(got), find(old)) << text << " tile " << tx << ", " << ty;
        }
      }
  }
}

TEST_F(ApplyImageTest, OntoTheTargetedAlphaChannel) {
  run(s, "channel.new");
  // The rest depends on the new channel being the target; otherwise the command would change the
  // layer.
  ASSERT_EQ(state().channel_view.target.kind, channel_cmds::ViewTarget::Kind::Alpha);
  const auto layer_before = doc().layers[1].content.as_raster()->read_region({0, 0, 32, 32});
  run(s, "image.applyImage", R"({"blending":"normal"})");
  EXPECT_EQ(state().history.current_label(), "Apply Image");
  // The mean of the composite's colour planes: white 1, red 1/3.
  EXPECT_NEAR(value_at(doc().channels[0].surface, 0, 0), 1.0f, 0.5f / 255);
  EXPECT_NEAR(value_at(doc().channels[0].surface, 5, 5), 1.0f / 3, 0.5f / 255);
  EXPECT_EQ(doc().layers[1].content.as_raster()->read_region({0, 0, 32, 32}), layer_before);
  ASSERT_TRUE(s.undo());
  // Undo takes back the blend alone: the channel is still there with its initial 0.
  EXPECT_EQ(value_at(doc().channels[0].surface, 0, 0), 0.0f);
}

TEST_F(ApplyImageTest, RefusalsChangeNothing) {
  // Counted on the first document. Adding the second makes that one active, so the first is
  // activated again before the refusals and state() means the same document at the end.
  const auto past = state().history.past().size();
  s.add_document(small_document(16, 16), std::nullopt);
  run(s, "document.activate", R"({"document":0})");
  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {R"({"blending":"hue"})",
       "invalid parameters for `image.applyImage`: unsupported blending `hue`"},
      {R"({"source":{"document":1}})",
       "invalid parameters for `image.applyImage`: source document \"Doc\" is 16×16; it must "
       "match the target size"},
      {R"({"sourceChannel":"nothing"})",
       "invalid parameters for `image.applyImage`: unknown `channel`"},
      {R"({"maskChannel":"quickMask"})", "not in Quick Mask mode"},
  };
  for (const auto& e : errors) EXPECT_EQ(run_error(s, "image.applyImage", e.params), e.error);
  EXPECT_EQ(state().history.past().size(), past);
}

// Checks the refusals without a document and with a group as the active layer, then the two
// targets that lift the second one while the group is still there.
TEST_F(ApplyImageTest, EnabledRule) {
  Session empty;
  EXPECT_EQ(run_error(empty, "image.applyImage", "{}"),
            "command `image.applyImage` is not available right now: no document open");
  run(s, "layer.new.group");
  EXPECT_EQ(
      run_error(s, "image.applyImage", "{}"),
      "command `image.applyImage` is not available right now: Apply Image needs a pixel layer "
      "(active layer is a Group layer)");
  // An alpha channel target or quick mask mode enables it whatever the layer.
  run(s, "channel.new");
  EXPECT_TRUE(s.is_enabled("image.applyImage"));
  // Drops the alpha channel target first, so that only quick mask mode can be what enables the
  // command next.
  run(s, "channel.target.composite");
  run(s, "select.editInQuickMaskMode");
  EXPECT_TRUE(s.is_enabled("image.applyImage"));
}

TEST_F(ApplyImageTest, CalculationsIntoAChannelADocumentAndTheSelection) {
  // Source 2 green, source 1 red, difference: 1 over the red square, 0 over white.
  EXPECT_EQ(
      json::write_compact(run(
          s, "image.calculations",
          R"({"source1":{"channel":"red"},"source2":{"channel":"green"},"blending":"difference"})")),
      R"({"channel":0})");
  // No result was named, so the outcome went into a new alpha channel, and the reply carries its
  // index.
  EXPECT_EQ(state().history.current_label(), "Calculations");
  ASSERT_EQ(doc().channels.size(), 1u);
  EXPECT_EQ(doc().channels[0].name, "Alpha 1");
  EXPECT_EQ(value_at(doc().channels[0].surface, 5, 5), 1.0f);
  EXPECT_EQ(value_at(doc().channels[0].surface, 0, 0), 0.0f);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(doc().channels.empty());
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(doc().channels.size(), 1u);

  EXPECT_EQ(
      json::write_compact(run(
          s, "image.calculations",
          R"({"source1":{"channel":"red"},"source2":{"channel":"green"},"blending":"difference","result":"selection"})")),
      R"({"selected":true})");
  EXPECT_EQ(value_at(*doc().selection, 5, 5), 1.0f);
  EXPECT_EQ(value_at(*doc().selection, 0, 0), 0.0f);
  // An all-black result leaves no selection.
  EXPECT_EQ(
      json::write_compact(run(
          s, "image.calculations",
          R"({"source1":{"channel":"blue"},"source2":{"channel":"blue"},"blending":"difference","result":"selection"})")),
      R"({"selected":false})");
  EXPECT_FALSE(doc().selection.has_value());
  // Dropping the selection was an undoable step too, so the selection from the step before comes
  // back.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(doc().selection.has_value());

  // Taken while the first document is active, to show afterwards that a result in a new document
  // adds no step to the source's history.
  const auto past = state().history.past().size();
  EXPECT_EQ(
      json::write_compact(run(
          s, "image.calculations",
          R"({"source1":{"channel":"red"},"source2":{"channel":"green"},"blending":"difference","result":"newDocument","name":"Diff"})")),
      R"({"document":1})");
  EXPECT_EQ(s.active, 1u);
  // The new document is active now, so doc() refers to it and no longer to the source.
  EXPECT_EQ(doc().name, "Diff");
  EXPECT_EQ(doc().mode, corvanthel_color::ColorMode::Grayscale);
  // Two samples, for grey and alpha; the difference of 1 over the red square is stored as opaque
  // white.
  std::vector<float> gray(2);
  doc().layers[0].content.as_raster()->read_pixel(5, 5, gray);
  EXPECT_EQ(gray, (std::vector<float>{1, 1}));
  EXPECT_EQ(s.documents[0].history.past().size(), past);

  EXPECT_EQ(run_error(s, "image.calculations", R"({"result":"layer"})"),
            "invalid parameters for `image.calculations`: unknown result `layer` "
            "(newChannel|newDocument|selection)");
  // The 16×16 document becomes the active one and so sets the target size, which makes the 32×32
  // first document the one that does not match.
  s.add_document(small_document(16, 16), std::nullopt);
  EXPECT_EQ(run_error(s, "image.calculations", R"({"source1":{"document":0}})"),
            "invalid parameters for `image.calculations`: source document \"Doc\" is 32×32; it "
            "must match the target size");
}

}  // namespace
}  // namespace channel_apply_test
}  // namespace corvanthel_engine
