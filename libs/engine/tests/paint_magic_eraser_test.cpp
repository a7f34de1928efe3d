// "paint.magicEraser": the seed and its readers, the background layer becoming "Layer 0" in the
// same step, a transparency lock painting the background colour, the composite as the sample,
// and the refusals, which leave the document and its history as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanthel_engine/session.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace paint_magic_eraser_test {
namespace {

using namespace testing;

// An 8 × 8 document: a white background under "Top", opaque red over (0, 0)-(4, 8) and
// transparent to the right; "Top" is active unless `on_background`.
Session eraser_session(bool lock_top = false, bool on_background = false) {
  Document doc =
      Document::with_background("Doc", 8, 8, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer top = pixel_layer("Top", {0, 0, 4, 8}, {1, 0, 0, 1});
  top.locks.transparency = lock_top;
  doc.layers.push_back(std::move(top));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  if (on_background) {
    EXPECT_TRUE(s.select_layer(s.active_doc()->doc->layers.front().id));
  }
  return s;
}

std::vector<std::uint8_t> eraser_pixel(const Session& s, std::size_t layer, std::int32_t x,
                                       std::int32_t y) {
  const Surface& surface = *s.active_doc()->doc->layers[layer].content.as_raster();
  return surface.to_interleaved(Rect{x, y, x + 1, y + 1});
}

TEST(MagicEraser, ErasesTheRegionInOneStep) {
  Session s = eraser_session();
  const auto steps = s.active_doc()->history.entries().size();
  EXPECT_EQ(run(s, "paint.magicEraser", R"({"x": 1, "y": 1, "antiAlias": false})"),
            parse(R"({"erased": true, "damage": [0, 0, 4, 8]})"));
  EXPECT_EQ(s.active_doc()->history.entries().size(), steps + 1);
  EXPECT_EQ(s.active_doc()->history.entries().back(), "Magic Eraser");
  EXPECT_EQ(eraser_pixel(s, 1, 2, 2), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(s.active_doc()->dirty_rect, (Rect{0, 0, 4, 8}));
  // "opacity" 0 acts as 1 %: the alpha falls by one step in a hundred.
  Session weak = eraser_session();
  run(weak, "paint.magicEraser", R"({"x": 1, "y": 1, "opacity": 0, "antiAlias": false})");
  EXPECT_EQ(eraser_pixel(weak, 1, 2, 2), (std::vector<std::uint8_t>{255, 0, 0, 252}));
}

TEST(MagicEraser, SeedsOutsideAndReaders) {
  struct Row {
    const char* params;
    bool erased;
  };
  const Row rows[] = {
      {R"({"x": -0.5, "y": 1})", false},       // rounds to -1
      {R"({"x": 999999999, "y": 1})", false},  // accepted, then outside the canvas
      {R"({"x": 1, "y": 8})", false},          // on the bottom edge: outside
      {R"({"x": 1, "y": 1, "tolerance": null})", true},
      {R"({"x": 1, "y": 1, "tolerance": 300})", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = eraser_session();
    const auto steps = s.active_doc()->history.entries().size();
    const json::Value r = run(s, "paint.magicEraser", row.params);
    EXPECT_EQ(*r.find("erased"), json::Value(row.erased));
    EXPECT_EQ(s.active_doc()->history.entries().size(), steps + (row.erased ? 1 : 0));
  }
  // Tolerance 255 reaches every pixel: the transparent right half goes too (it is all zero
  // already) and the red half is erased.
  Session all = eraser_session();
  run(all, "paint.magicEraser", R"({"x": 6, "y": 1, "tolerance": 300, "antiAlias": false})");
  EXPECT_EQ(eraser_pixel(all, 1, 1, 1)[3], 0);
}

TEST(MagicEraser, BackgroundLayerLockAndComposite) {
  // On the background: it becomes "Layer 0", unlocked, and the region turns transparent, all in
  // one step that one undo takes back.
  Session bg = eraser_session(false, true);
  const auto before = bg.active_doc()->doc;
  run(bg, "paint.magicEraser", R"({"x": 6, "y": 6, "antiAlias": false})");
  const auto& layer = bg.active_doc()->doc->layers.front();
  EXPECT_EQ(layer.name, "Layer 0");
  EXPECT_FALSE(layer.locks.transparency);
  EXPECT_FALSE(layer.locks.position);
  EXPECT_EQ(eraser_pixel(bg, 0, 6, 6), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  ASSERT_TRUE(bg.undo());
  EXPECT_EQ(bg.active_doc()->doc, before);
  // A layer whose transparency is locked takes the background colour, its alpha kept.
  Session locked = eraser_session(true);
  locked.tool.background = {0, 0, 1, 1};
  run(locked, "paint.magicEraser", R"({"x": 1, "y": 1, "antiAlias": false})");
  EXPECT_EQ(eraser_pixel(locked, 1, 1, 1), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // Sampling the composite: clicked on the white right half, the region is that half of the
  // image, and only "Top"'s pixels there (transparent already) are touched; its red stays.
  Session composite = eraser_session();
  run(composite, "paint.magicEraser",
      R"({"x": 6, "y": 1, "sampleAllLayers": true, "antiAlias": false})");
  EXPECT_EQ(eraser_pixel(composite, 1, 1, 1), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(eraser_pixel(composite, 0, 6, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(MagicEraser, RefusalsChangeNothing) {
  struct Row {
    const char* params;
    const char* message;
  };
  const Row rows[] = {
      {R"({"y": 1})", "invalid parameters for `paint.magicEraser`: missing or invalid `x`"},
      {R"({"x": 1e9, "y": 1})",
       "invalid parameters for `paint.magicEraser`: missing or invalid `x`"},
      {R"({"x": 1, "y": "2"})",
       "invalid parameters for `paint.magicEraser`: missing or invalid `y`"},
      {R"({"x": 1, "y": 1, "tolerance": "10"})",
       "invalid parameters for `paint.magicEraser`: `tolerance` must be a number"},
      {R"({"x": 1, "y": 1, "opacity": true})",
       "invalid parameters for `paint.magicEraser`: `opacity` must be a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = eraser_session();
    const auto doc = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, "paint.magicEraser", row.params), row.message);
    EXPECT_EQ(s.active_doc()->doc, doc);
  }
  // Locked pixels.
  Document doc = small_document(8, 8);
  Layer top = pixel_layer("Painted", {0, 0, 8, 8}, {1, 0, 0, 1});
  top.locks.pixels = true;
  doc.layers.push_back(std::move(top));
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  EXPECT_EQ(run_error(s, "paint.magicEraser", R"({"x": 1, "y": 1})"),
            "Could not complete your request because the layer \"Painted\" is locked");
}

}  // namespace
}  // namespace paint_magic_eraser_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace paint_magic_eraser_test {
namespace {

using namespace testing;

TEST(BackgroundEraser, BackgroundLayerAndTheTransparencyLock) {
  // On the white background, a stroke sampling white erases it: the layer becomes "Layer 0",
  // unlocked, in the one "Background Eraser" step.
  Session s = eraser_session(false, true);
  const auto steps = s.active_doc()->history.entries().size();
  const json::Value r = run(s, "paint.backgroundEraser",
                            R"({"points": [[6, 4], [7, 4]], "size": 3, "hardness": 1})");
  EXPECT_EQ(r.find("erased")->as_bool(), true);
  const DocState& d = *s.active_doc();
  EXPECT_EQ(d.history.entries().size(), steps + 1);
  EXPECT_EQ(d.history.entries().back(), "Background Eraser");
  const auto& bg = d.doc->layers.front();
  EXPECT_EQ(bg.name, "Layer 0");
  EXPECT_FALSE(bg.locks.transparency);
  EXPECT_FALSE(bg.locks.position);
  EXPECT_EQ(eraser_pixel(s, 0, 6, 4)[3], 0);
  EXPECT_EQ(eraser_pixel(s, 0, 0, 0), (std::vector<std::uint8_t>{255, 255, 255, 255}));
  // Undo brings back the background, pixels and name.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->layers.front().name, "Background");
  EXPECT_EQ(eraser_pixel(s, 0, 6, 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));

  // A normal layer whose transparency is locked is refused, with nothing recorded.
  Session locked = eraser_session(true);
  const auto before = locked.active_doc()->doc;
  EXPECT_EQ(run_error(locked, "paint.backgroundEraser", R"({"points": [[1, 1]]})"),
            "Could not use the Background Eraser because the transparency of layer \"Top\" is "
            "locked");
  EXPECT_EQ(locked.active_doc()->doc, before);
}

// Where a layer has no pixels nothing can be erased: a stroke across half the range erases a
// small document as its part over the layer's pixels does, also past the canvas edge, and one
// across the whole range answers.
TEST(BackgroundEraser, FarStrokesEraseAsTheirPartOverThePixels) {
  const auto session = [] {
    Document doc =
        Document::with_background("Doc", 200, 200, ColorMode::Rgb, SampleType::U8,
                                  corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    // A red square, and red past the left edge of the canvas too.
    Surface layer(kRgba8);
    layer.fill_rect({4, 4, 12, 12}, std::vector<float>{1, 0, 0, 1});
    layer.fill_rect({-40, 4, -20, 12}, std::vector<float>{1, 0, 0, 1});
    doc.layers.push_back(Layer("Layer 1", LayerContent::raster(std::move(layer))));
    Session s;
    s.add_document(std::move(doc), std::nullopt);
    return s;
  };
  const Rect seen{-300, 0, 500, 200};
  const auto pixels = [&](const Session& s) {
    return s.active_doc()->doc->layers[1].content.as_raster()->read_region(seen);
  };
  // Power-of-two lengths, so that both strokes place their dabs on the same even columns.
  const std::string far = R"("points": [[-524288, 8.5], [524288, 8.5]], "size": 5)";
  const std::string near = R"("points": [[-64, 8.5], [448, 8.5]], "size": 5)";
  for (const char* options : {R"("tolerance": 50)", R"("limits": "discontiguous")"}) {
    SCOPED_TRACE(options);
    Session whole = session(), part = session();
    const auto before = pixels(whole);
    run(whole, "paint.backgroundEraser", "{" + far + ", " + options + "}");
    run(part, "paint.backgroundEraser", "{" + near + ", " + options + "}");
    EXPECT_NE(pixels(part), before);
    EXPECT_EQ(pixels(whole), pixels(part));
  }
  // Diagonally across the whole range, through the red square.
  Session s = session();
  run(s, "paint.backgroundEraser",
      R"({"points": [[-1000000, -1000000], [1000000, 1000000]], "size": 6})");
  const Surface& layer = *s.active_doc()->doc->layers[1].content.as_raster();
  EXPECT_EQ(layer.rgba(8, 8)[3], 0.0f);
  EXPECT_EQ(layer.rgba(11, 4), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(BackgroundEraser, Refusals) {
  struct Row {
    const char* params;
    const char* message;
  };
  const Row rows[] = {
      {R"({"points": [[1, 1]], "sampling": "always"})",
       "invalid parameters for `paint.backgroundEraser`: `sampling` must be one of "
       "continuous|once|backgroundSwatch"},
      {R"({"points": [[1, 1]], "limits": 2})",
       "invalid parameters for `paint.backgroundEraser`: `limits` must be one of "
       "discontiguous|contiguous|findEdges"},
      {R"({"points": [[1, 1]], "tolerance": "high"})",
       "invalid parameters for `paint.backgroundEraser`: `tolerance` must be a number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s = eraser_session();
    const auto before = s.active_doc()->doc;
    EXPECT_EQ(run_error(s, "paint.backgroundEraser", row.params), row.message);
    EXPECT_EQ(s.active_doc()->doc, before);
  }
}

}  // namespace
}  // namespace paint_magic_eraser_test
}  // namespace corvanthel_engine
