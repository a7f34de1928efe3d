// Whole-document moves and crops and the commands on them: Canvas Size (anchors, extension
// colours, the Background's border), Crop, Trim (checked against ImageMagick's -trim on the
// flattened image), the bit-depth commands (8 to 16 bits stores v × 257) and Duplicate; each edit
// undone and redone to the exact document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "corvanthel_test/peak_memory.hpp"
#include "corvanthel_test/sanitizer.hpp"
#include "fixture.hpp"
#include "image/image_cmds.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace image_geom_cmds_test {
namespace {

using namespace testing;

const Document& image_geom_doc(const Session& s) { return *s.active_doc()->doc; }
std::string geom_last_label(const Session& s) { return s.active_doc()->history.current_label(); }
const Surface& pixels(const Document& d, std::size_t i) { return *d.layers[i].content.as_raster(); }

Document transparent(std::uint32_t w, std::uint32_t h) { return Document("Doc", w, h, ColorMode::Rgb, SampleType::U8); }

json::Value geom_run_undoable(Session& s, std::string_view id, std::string_view params = "null") {
  const auto before = s.active_doc()->doc;
  json::Value result = run(s, id, params);
  const Document after = image_geom_doc(s);
  EXPECT_TRUE(s.undo()) << id;
  EXPECT_EQ(image_geom_doc(s), *before) << id << " undone";
  EXPECT_TRUE(s.redo()) << id;
  EXPECT_EQ(image_geom_doc(s), after) << id << " redone";
  return result;
}

// ---- the visitors' moves and crops ----

TEST(TranslateDocTest, EverySurfaceAndMarkMovesAndZeroTouchesNothing) {
  Document d = small_document(40, 30);
  Layer& l = d.layers.mut(1);
  l.mask = corvanthel_doc::LayerMask::reveal_all();
  l.mask->surface.fill_rect({0, 0, 4, 4}, std::vector<float>{0.0f});
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({1, 2, 3, 4}, std::vector<float>{1.0f});
  d.selection = sel;
  d.channels.push_back(corvanthel_doc::AlphaChannel{"Alpha 1", sel, std::nullopt, {}, 0.5f, {}});
  d.quick_mask = corvanthel_doc::AlphaChannel{"Quick Mask", sel, std::nullopt, {}, 0.5f, {}};
  d.guides.horizontal = {10};
  d.guides.vertical = {5};

  Document same = d;
  image_cmds::translate_doc(same, 0, 0);
  EXPECT_EQ(pixels(same, 1).tiles().begin()->second, pixels(d, 1).tiles().begin()->second);

  image_cmds::translate_doc(d, 7, -3);
  EXPECT_EQ(pixels(d, 1).content_bounds(), (Rect{11, 1, 19, 9}));
  EXPECT_EQ(d.layers[1].mask->surface.content_bounds(), (Rect{7, -3, 11, 1}));
  EXPECT_EQ(d.selection->content_bounds(), (Rect{8, -1, 10, 1}));
  EXPECT_EQ(d.channels[0].surface.content_bounds(), (Rect{8, -1, 10, 1}));
  EXPECT_EQ(d.quick_mask->surface.content_bounds(), (Rect{8, -1, 10, 1}));
  EXPECT_EQ(d.guides.horizontal, std::vector<float>{7});
  EXPECT_EQ(d.guides.vertical, std::vector<float>{12});
  EXPECT_EQ(d.size.width, 40u);  // the canvas keeps its size; the Background's column moved out
  EXPECT_EQ(pixels(d, 0).content_bounds(), (Rect{7, -3, 47, 27}));
}

TEST(CropDocTest, CutPixelsGoButMasksKeepTheirs) {
  Document d = small_document(40, 30);
  Layer& l = d.layers.mut(1);
  l.mask = corvanthel_doc::LayerMask::hide_all();
  l.mask->surface.fill_rect({0, 0, 40, 30}, std::vector<float>{1.0f});
  Document kept = d;
  image_cmds::crop_doc(d, {6, 6, 16, 16}, true);
  EXPECT_EQ(d.size.width, 10u);
  EXPECT_EQ(pixels(d, 1).content_bounds(), (Rect{0, 0, 6, 6}));
  EXPECT_EQ(d.layers[1].mask->surface.content_bounds(), (Rect{-6, -6, 34, 24}));
  // Without deleting, growing the canvas again shows the pixels once more.
  image_cmds::crop_doc(kept, {6, 6, 16, 16}, false);
  EXPECT_EQ(pixels(kept, 1).content_bounds(), (Rect{-2, -2, 6, 6}));
  // A rectangle beyond the canvas gives exactly its size.
  Document wide = small_document(40, 30);
  image_cmds::crop_doc(wide, {-20, -5, 60, 30}, true);
  EXPECT_EQ(wide.size.width, 80u);
  EXPECT_EQ(wide.size.height, 35u);
  EXPECT_EQ(pixels(wide, 1).content_bounds(), (Rect{24, 9, 32, 17}));
}

// ---- Canvas Size ----

TEST(CanvasSizeTest, AnchorsAndExtensionColours) {
  const struct {
    const char* anchor;
    double fx, fy;
  } anchors[] = {{"topLeft", 0, 0},     {"top", 0.5, 0},      {"topRight", 1, 0},  {"left", 0, 0.5},
                 {"center", 0.5, 0.5},  {"right", 1, 0.5},    {"bottomLeft", 0, 1}, {"bottom", 0.5, 1},
                 {"bottomRight", 1, 1}, {"bottomright", 0.5, 1}, {"Left", 0, 0.5},   {"middle", 0.5, 0.5}};
  for (const auto& a : anchors) {
    EXPECT_EQ(image_cmds::anchor_fractions(a.anchor), std::make_pair(a.fx, a.fy)) << a.anchor;
  }
  const Rgba fg{0.1f, 0.2f, 0.3f, 1}, bg{0.4f, 0.5f, 0.6f, 0.7f};
  const struct {
    const char* text;
    Rgba color;
  } colors[] = {{"transparent", {0, 0, 0, 0}},
                {"white", {1, 1, 1, 1}},
                {"black", {0, 0, 0, 1}},
                {"foreground", fg},
                {"background", bg},
                {"Black", bg},
                {"#ff8000", {1, 128 / 255.0f, 0, 1}},
                {"#zz8000", {0, 128 / 255.0f, 0, 1}},
                {"#", {0, 0, 0, 1}},
                {"##ff0000", {1, 0, 0, 1}},
                {"#ff", {1, 0, 0, 1}}};
  for (const auto& c : colors) EXPECT_EQ(image_cmds::extension_color(c.text, fg, bg), c.color) << c.text;
}

TEST(CanvasSizeTest, SizesOffsetsAndTheBackgroundBorder) {
  const struct {
    const char* params;
    std::uint32_t w, h;
    std::int32_t dx, dy;
  } cases[] = {
      {R"({"width":101})", 101, 100, 1, 0},  // round(0.5) = 1: the content moves one pixel right
      {R"({"width":120,"height":90,"anchor":"bottomRight"})", 120, 90, 20, -10},
      {R"({"width":-50,"relative":true})", 50, 100, -25, 0},
      {R"({"width":-500,"relative":true})", 1, 100, -50, 0},  // 0.5 × −99 = −49.5 → −50
      {R"({"width":-50,"relative":"true"})", 1, 100, -50, 0},  // a string is not true: absolute
      {R"({"width":1e12,"height":0.2})", 300000, 1, 149950, -50},
      {R"({})", 100, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(small_document(100, 100), std::nullopt);
    const json::Value result = geom_run_undoable(s, "image.canvasSize", c.params);
    EXPECT_EQ(result, parse(fmt::format(R"({{"height":{},"offset":[{},{}],"width":{}}})", c.h, c.dx, c.dy, c.w)));
    EXPECT_EQ(geom_last_label(s), "Canvas Size");
    EXPECT_EQ(pixels(image_geom_doc(s), 1).content_bounds(),
              (Rect{4, 4, 12, 12}).translate(c.dx, c.dy));
  }
}

TEST(CanvasSizeTest, OnlyTheBackgroundGetsTheColour) {
  Session s;
  s.add_document(small_document(10, 10), std::nullopt);
  run(s, "image.canvasSize", R"({"width":20,"height":10,"anchor":"left","extensionColor":"#ff0000"})");
  EXPECT_EQ(pixels(image_geom_doc(s), 0).rgba(15, 5), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(pixels(image_geom_doc(s), 0).rgba(5, 5), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(pixels(image_geom_doc(s), 1).rgba(15, 5)[3], 0.0f);
  // Shrinking keeps the cut-off pixels; growing back shows them, but the Background's border
  // takes the colour again.
  run(s, "image.canvasSize", R"({"width":5,"height":10,"anchor":"left"})");
  run(s, "tools.setColors", R"({"background":"#0000ff"})");
  run(s, "image.canvasSize", R"({"width":20,"height":10,"anchor":"left"})");
  EXPECT_EQ(pixels(image_geom_doc(s), 1).content_bounds(), (Rect{4, 4, 12, 12}));
  EXPECT_EQ(pixels(image_geom_doc(s), 0).rgba(7, 5), (Rgba{0, 0, 1, 1}));

  // Transparent, or no Background: nothing is painted.
  for (const char* params : {R"({"width":30,"extensionColor":"transparent"})", R"({"width":30})"}) {
    Session t;
    Document d = small_document(10, 10);
    if (std::string_view(params).find("transparent") == std::string_view::npos)
      d.layers.mut(0).locks.transparency = false;
    t.add_document(std::move(d), std::nullopt);
    run(t, "image.canvasSize", params);
    EXPECT_EQ(pixels(image_geom_doc(t), 0).content_bounds(), (Rect{10, 0, 20, 10})) << params;
  }
}

TEST(CanvasSizeTest, TheLargestCanvasAddsNoTilesForItsEmptyArea) {
  Session s;
  s.add_document(small_document(100, 100), std::nullopt);
  const std::size_t layer_tiles = pixels(image_geom_doc(s), 1).tiles().size();
  run(s, "image.canvasSize", R"({"width":300000,"height":300000,"extensionColor":"transparent"})");
  EXPECT_EQ(image_geom_doc(s).size.width, 300000u);
  EXPECT_EQ(pixels(image_geom_doc(s), 1).tiles().size(), layer_tiles);
  EXPECT_LE(pixels(image_geom_doc(s), 0).tiles().size(), 4u);
  // Painted, the border shares one tile among all its whole tiles.
  run(s, "image.canvasSize", R"({"width":300000,"height":2000,"extensionColor":"white"})");
  std::set<const void*> distinct;
  for (const auto& [coord, tile] : pixels(image_geom_doc(s), 0).tiles())
    distinct.insert(tile.get());
  EXPECT_LE(distinct.size(), 24u);
  EXPECT_GT(pixels(image_geom_doc(s), 0).tiles().size(), 9000u);
}

// ---- Crop ----

TEST(CropTest, RectanglesFromParametersOrTheSelection) {
  const struct {
    const char* params;
    bool selection;
    const char* result;  // or the error
    std::uint32_t w, h;
  } cases[] = {
      {R"({"x":10,"y":10})", false, "nothing to crop: pass x/y/width/height or make a selection", 0, 0},
      {R"({"x":-20,"y":0,"width":80,"height":30})", false, R"({"height":30,"width":80,"x":-20,"y":0})", 80, 30},
      {R"({"x":2.5,"y":0,"width":10,"height":10})", false, R"({"height":10,"width":10,"x":3,"y":0})", 10, 10},
      {R"({"x":0,"y":0,"width":0,"height":10})", true, R"({"height":15,"width":10,"x":30,"y":15})", 10, 15},
      {R"({"x":3000000000,"y":0,"width":1,"height":1})", false,
       "invalid parameters for `image.crop`: `x` = 3000000000 is outside the 32-bit coordinate range", 0, 0},
      {R"({"x":-2147483648,"y":2147483000,"width":2147483647,"height":2147483647})", false,
       R"({"height":647,"width":300000,"x":-2147483648,"y":2147483000})", 300000, 647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    Document d = small_document(40, 30);
    if (c.selection) {
      Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      sel.fill_rect({30, 15, 60, 40}, std::vector<float>{1.0f});
      d.selection = sel;
    }
    s.add_document(std::move(d), std::nullopt);
    if (c.w == 0) {
      EXPECT_EQ(run_error(s, "image.crop", c.params), c.result);
      EXPECT_TRUE(s.active_doc()->history.past().empty());
      continue;
    }
    EXPECT_EQ(geom_run_undoable(s, "image.crop", c.params), parse(c.result));
    EXPECT_EQ(geom_last_label(s), "Crop");
    EXPECT_EQ(image_geom_doc(s).size.width, c.w);
    EXPECT_EQ(image_geom_doc(s).size.height, c.h);
    EXPECT_FALSE(image_geom_doc(s).selection.has_value());
  }
  // x −20 widens the canvas: the content moves right by 20.
  Session s;
  s.add_document(small_document(40, 30), std::nullopt);
  run(s, "image.crop", R"({"x":-20,"y":0,"width":80,"height":30})");
  EXPECT_EQ(pixels(image_geom_doc(s), 1).content_bounds(), (Rect{24, 4, 32, 12}));
  // Kept pixels come back when the canvas grows.
  Session t;
  t.add_document(small_document(40, 30), std::nullopt);
  run(t, "image.crop", R"({"x":8,"y":8,"width":10,"height":10,"deleteCroppedPixels":false})");
  EXPECT_EQ(pixels(image_geom_doc(t), 1).content_bounds(), (Rect{-4, -4, 4, 4}));
}

// Cropping a document of 8 large layers by an offset of other than whole tiles and undoing it,
// again and again: each round's tiles are written afresh into the blocks the last round's tiles
// left as they went and into new memory for the rest. Past the first round the process keeps
// nothing more, and a round needs no more than the first did beyond what that one kept. Crops run
// side by side counted the same kept blocks as their own, ran out and took the tiles still lacking
// from the heap, which kept that memory after the undo: 40 to 200 MB more after 8 rounds, and
// rounds that peaked up to 240 MB higher than the first left room for.
TEST(CropTest, CroppedAndUndoneAgainAndAgainKeepsNoMore) {
  if (corvanthel_test::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's quarantine holds freed memory";
  constexpr int kLayers = 8;
  const Rect content{13, 7, 13 + 4096, 7 + 4096};
  Document d = transparent(4120, 4120);
  for (int i = 0; i < kLayers; ++i)
    d.layers.push_back(pixel_layer("L", content, {float(i) / kLayers, 0.5f, 1.0f - float(i) / kLayers, 0.75f}));
  Session s;
  s.add_document(std::move(d), std::nullopt);
  const auto crop_and_undo = [&] {
    run(s, "image.crop", R"({"x":13,"y":7,"width":4096,"height":4096})");
    ASSERT_TRUE(s.undo());
    s.active_doc()->history.drop_future();
  };
  using corvanthel_test::status_bytes;
  corvanthel_raster::release_free_memory();
  const std::optional<double> before = status_bytes("VmRSS:");
  const std::optional<double> first_peak = corvanthel_test::peak_growth(crop_and_undo);
  const std::optional<double> first = status_bytes("VmRSS:");
  const std::optional<double> peak = corvanthel_test::peak_growth([&] {
    for (int round = 0; round < 8; ++round) crop_and_undo();
  });
  const std::optional<double> last = status_bytes("VmRSS:");
  if (!before || !first_peak || !first || !peak || !last) GTEST_SKIP() << "the peak resident memory cannot be read here";
  // The first round writes every tile of the cropped copy (16 x 16 a layer, 537 MB) afresh.
  EXPECT_GT(*first_peak, 0.9 * double(kLayers) * 256 * double(corvanthel_raster::kTilePixels) * 4);
  EXPECT_LT(*peak, *first_peak - (*first - *before) + 16e6);
  EXPECT_LT(*last - *first, 16e6);
}

// ---- Trim ----

TEST(TrimTest, OnePixelAndTheOptions) {
  Session s;
  Document d = transparent(20, 20);
  d.layers.push_back(pixel_layer("Dot", {5, 7, 6, 8}, {0, 0, 0, 1}));
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(geom_run_undoable(s, "image.trim"), parse(R"({"height":1,"width":1,"x":5,"y":7})"));
  EXPECT_EQ(geom_last_label(s), "Trim");
  EXPECT_EQ(image_geom_doc(s).size.width, 1u);
  s.undo();
  EXPECT_EQ(run(s, "image.trim", R"({"left":false,"top":false})"), parse(R"({"height":8,"width":6,"x":0,"y":0})"));
  s.undo();
  EXPECT_EQ(run(s, "image.trim", R"({"left":"no","right":false})"), parse(R"({"height":1,"width":15,"x":5,"y":7})"));
  s.undo();
  // The corner is transparent, so "topLeft" trims the same; an opaque single colour has nothing.
  EXPECT_EQ(run(s, "image.trim", R"({"basedOn":"topLeft"})"), parse(R"({"height":1,"width":1,"x":5,"y":7})"));
  Session t;
  t.add_document(small_document(10, 10), std::nullopt);
  t.active_doc()->select_only(image_geom_doc(t).layers[0].id);
  run(t, "layer.delete",
      R"({"layer":)" + std::to_string(image_geom_doc(t).layers[1].id.value) + "}");
  EXPECT_EQ(run_error(t, "image.trim", R"({"basedOn":"topLeft"})"), "nothing to trim to");
  EXPECT_EQ(run_error(t, "image.trim", R"({"basedOn":"bottomRight"})"), "nothing to trim to");
  Session empty;
  empty.add_document(transparent(8, 8), std::nullopt);
  EXPECT_EQ(run_error(empty, "image.trim"), "nothing to trim to");
}

// Content placed across the 256-pixel tile grid of a 700 × 600 canvas: near each edge, only in
// the top or the bottom rows, in the middle rows alone, on the grid lines. Trim keeps the union of
// the opaque rectangles, on transparency and against a white background's corner colour.
TEST(TrimTest, ContentAnywhereOnALargeCanvasGivesItsBounds) {
  const std::vector<std::vector<Rect>> cases = {
      {{300, 300, 301, 301}},
      {{0, 0, 1, 1}, {699, 599, 700, 600}},
      {{10, 20, 690, 30}},
      {{100, 590, 101, 591}, {600, 520, 601, 521}},
      {{300, 10, 301, 11}, {300, 590, 301, 591}, {3, 400, 4, 401}, {695, 300, 696, 301}},
      {{400, 5, 401, 6}, {400, 595, 401, 596}, {260, 300, 261, 301}, {520, 280, 521, 281}},
      {{255, 100, 257, 550}},
      {{300, 200, 301, 201}, {300, 530, 301, 531}, {511, 300, 512, 301}, {256, 400, 257, 401}},
      {{300, 255, 301, 256}, {200, 256, 201, 257}, {310, 511, 311, 512}, {420, 512, 421, 513}},
  };
  for (const auto& dots : cases) {
    Rect want = dots.front();
    for (const Rect& r : dots) want = want.union_(r);
    const json::Value expected = json::Value(json::Object{{"height", json::Value(want.height())},
                                                          {"width", json::Value(want.width())},
                                                          {"x", json::Value(want.x0)},
                                                          {"y", json::Value(want.y0)}});
    const std::string name = fmt::format("{},{}-{},{}", want.x0, want.y0, want.x1, want.y1);
    Document clear = transparent(700, 600);
    Document white = Document::with_background(
        "Doc", 700, 600, ColorMode::Rgb, SampleType::U8,
        corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    for (const Rect& r : dots) {
      clear.layers.push_back(pixel_layer("Dot", r, {0.2f, 0.4f, 0.6f, 1}));
      white.layers.push_back(pixel_layer("Dot", r, {0, 0, 0, 1}));
    }
    Session s;
    s.add_document(std::move(clear), std::nullopt);
    EXPECT_EQ(run(s, "image.trim"), expected) << name;
    Session t;
    t.add_document(std::move(white), std::nullopt);
    const bool corner_clear = !std::any_of(dots.begin(), dots.end(), [](const Rect& r) {
      return r.contains(Rect{699, 599, 700, 600});
    });
    if (corner_clear) {
      EXPECT_EQ(run(t, "image.trim", R"({"basedOn":"bottomRight"})"), expected) << name;
    }
  }
}

// Trim's bounds at every phase of the tile grid, set by a translucent pixel at the top left and a
// layer of another offset at the bottom right, while a masked layer and a hidden one hold pixels
// well beyond them and beyond the canvas: each layer's pixels end as those cropping and then
// moving them give, tile for tile, and its mask as moving it gives.
TEST(TrimTest, EveryPhaseOfTheGridCropsAndMovesEveryLayerExactly) {
  namespace resample = corvanthel_algo::resample;
  struct Phase {
    std::int32_t x, y;
  };
  for (const Phase p : {Phase{0, 0}, Phase{1, 255}, Phase{44, 200}, Phase{255, 1}, Phase{128, 0}}) {
    const Rect want{256 + p.x, 256 + p.y, 256 + p.x + 560 + p.y, 256 + p.y + 400 + p.x};
    Document d = transparent(1100, 950);
    {
      const Rect r{-40, -30, 1150, 970};
      std::vector<float> px;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x)
          for (int c : {x & 255, y & 255, (x * 7 + y * 3) & 255, 1 + ((x ^ y) % 254)}) px.push_back(float(c) / 255.0f);
      Surface pattern(kRgba8);
      pattern.write_region(r, px);
      Layer masked("Masked", LayerContent::raster(pattern));
      masked.mask = corvanthel_doc::LayerMask::hide_all();
      masked.mask->surface.fill_rect({want.x0 + 5, want.y0 + 5, want.x1 - 10, want.y1 - 7}, std::vector<float>{1.0f});
      d.layers.push_back(std::move(masked));
      Layer hidden("Hidden", LayerContent::raster(std::move(pattern)));
      hidden.visible = false;
      d.layers.push_back(std::move(hidden));
    }
    d.layers.push_back(pixel_layer("Dot", {want.x0, want.y0, want.x0 + 1, want.y0 + 1}, {1, 1, 1, 1 / 255.0f}));
    d.layers.push_back(pixel_layer("Corner", {want.x0 + 300, want.y0 + 100, want.x1, want.y1}, {0.2f, 0.4f, 0.6f, 0.5f}));
    const Document before = d;
    Session s;
    s.add_document(std::move(d), std::nullopt);
    const std::string name = fmt::format("phase {},{}", p.x, p.y);
    ASSERT_EQ(geom_run_undoable(s, "image.trim"),
              parse(fmt::format(R"({{"height":{},"width":{},"x":{},"y":{}}})", want.height(), want.width(), want.x0, want.y0)))
        << name;
    const Document& after = image_geom_doc(s);
    ASSERT_EQ(after.layers.size(), before.layers.size());
    for (std::size_t i = 0; i < before.layers.size(); ++i) {
      EXPECT_TRUE(pixels(after, i) ==
                  resample::translate_surface(resample::crop_surface(pixels(before, i), want), -want.x0, -want.y0))
          << name << " " << before.layers[i].name;
      if (before.layers[i].mask) {
        EXPECT_TRUE(after.layers[i].mask->surface == resample::translate_surface(before.layers[i].mask->surface, -want.x0, -want.y0))
            << name;
      }
    }
  }
}

// The bounds of every pixel of positive alpha in the whole composite, or none.
std::optional<Rect> composite_content(const Document& d) {
  const auto buffer = corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, d.size.width, d.size.height), 256);
  std::optional<Rect> out;
  for (std::int32_t y = 0; y < std::int32_t(d.size.height); ++y)
    for (std::int32_t x = 0; x < std::int32_t(d.size.width); ++x)
      if (buffer.pixels[std::size_t(y) * d.size.width + std::size_t(x)][3] > 0.0f) {
        const Rect px{x, y, x + 1, y + 1};
        out = out ? out->union_(px) : px;
      }
  return out;
}

// On transparency, Trim renders only where the layers may draw and, once it knows the columns,
// only the pieces nearest each edge: its bounds are those of the whole composite when a style
// draws beyond the layer's pixels, a hidden or masked layer holds pixels beyond the content, an
// adjustment is present, and when the outermost pixels lie on either side of every piece's edge.
TEST(TrimTest, OnTransparencyTheBoundsAreThoseOfTheWholeComposite) {
  namespace fx = corvanthel_doc::effects;
  const auto dot = [](std::int32_t x, std::int32_t y) { return pixel_layer("Dot", {x, y, x + 1, y + 1}, {0.1f, 0.2f, 0.3f, 1 / 255.0f}); };
  const auto glowing = [] {
    Layer l = pixel_layer("Glowing", {300, 300, 340, 330}, {1, 0, 0, 1});
    fx::Effect::OuterGlow glow{};
    glow.common.enabled = true;
    glow.common.opacity = 1.0f;
    glow.size = 18.0f;
    l.effects.items.push_back(fx::Effect{glow});
    return l;
  };
  const auto everywhere = [](std::string name) { return pixel_layer(std::move(name), {-10, -10, 710, 610}, {0.5f, 0.5f, 0.5f, 0.5f}); };
  struct Case {
    std::string name;
    std::vector<Layer> layers;
  };
  std::vector<Case> cases;
  cases.push_back({"a style beyond the pixels", {glowing()}});
  {
    Layer hidden = everywhere("Hidden");
    hidden.visible = false;
    cases.push_back({"a hidden layer everywhere", {std::move(hidden), dot(400, 280)}});
  }
  {
    Layer masked = everywhere("Masked");
    masked.mask = corvanthel_doc::LayerMask::hide_all();
    masked.mask->surface.fill_rect({123, 77, 456, 389}, std::vector<float>{1.0f});
    cases.push_back({"a masked layer everywhere", {std::move(masked)}});
  }
  cases.push_back({"an adjustment",
                   {dot(31, 95), Layer("Invert", LayerContent{corvanthel_doc::adjust::Adjustment{
                                                      corvanthel_doc::adjust::Adjustment::Invert{}}})}});
  // Pixels of zero alpha but some colour (a ghost) are where a layer draws, though not content:
  // the pieces start at the ghost's edges. The other pixels sit on both sides of the pieces'
  // edges in the strips and in the bottom bands, each with a second one farther in, with a row
  // across the top that makes the columns known before the bottom bands, or without.
  const auto ghost = [](const Rect& r) { return pixel_layer("Ghost", r, {1, 0, 0, 0}); };
  for (const auto& [x, y] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {31, 599}, {32, 568}, {95, 567}, {96, 536}, {223, 504}, {224, 503}, {255, 480}, {0, 479}, {60, 416}, {130, 415}}) {
    cases.push_back({fmt::format("across, bottom at {}", y),
                     {ghost({x, 0, 700 - x, 600}), pixel_layer("Row", {x, 10, 700 - x, 11}, {0, 0, 0, 1}), dot(350, y), dot(340, y - 40)}});
    cases.push_back({fmt::format("left at {}, bottom at {}", x, y),
                     {ghost({0, 0, 700, 600}), dot(350, 10), dot(x, 300), dot(x + 40, 320), dot(699 - x, 200), dot(659 - x, 220), dot(300, y)}});
  }
  for (Case& c : cases) {
    Document d = transparent(700, 600);
    for (Layer& l : c.layers) d.layers.push_back(std::move(l));
    EXPECT_EQ(image_cmds::trim_bounds(d, "transparent"), composite_content(d)) << c.name;
  }
}

TEST(TrimTest, CornerColoursCompareAlphaAndPremultipliedColour) {
  // Transparent pixels of different colours are alike; an alpha step of more than 1/510 is not.
  Document d = transparent(10, 10);
  d.layers.push_back(pixel_layer("Ghost", {0, 0, 10, 10}, {1, 0, 0, 0}));
  Layer faint = pixel_layer("Faint", {3, 4, 5, 6}, {0, 0, 0, 2 / 255.0f});
  d.layers.push_back(std::move(faint));
  EXPECT_EQ(image_cmds::trim_bounds(d, "topLeft"), (Rect{3, 4, 5, 6}));
  EXPECT_EQ(image_cmds::trim_bounds(d, "bottomRight"), (Rect{3, 4, 5, 6}));
}

// Writes `d`'s composite as an 8-bit PAM file that ImageMagick reads.
void write_pam(const Document& d, const std::filesystem::path& path) {
  const auto buffer = corvanthel_compose::render_tiled(d, Rect::from_size(0, 0, d.size.width, d.size.height), 256);
  const std::vector<std::uint8_t> bytes = buffer.to_rgba8();
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << d.size.width << "\nHEIGHT " << d.size.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ImageMagick's -trim geometry of the file: width, height, x and y of the kept part.
std::optional<Rect> magick_trim(const std::filesystem::path& path) {
  const std::string command = "/usr/bin/convert '" + path.string() + "' -trim -format '%w %h %X %Y' info: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char text[128] = {};
  const std::size_t n = fread(text, 1, sizeof text - 1, pipe);
  if (pclose(pipe) != 0 || n == 0) return std::nullopt;
  int w = 0, h = 0, x = 0, y = 0;
  if (std::sscanf(text, "%d %d %d %d", &w, &h, &x, &y) != 4) return std::nullopt;
  return Rect{x, y, x + w, y + h};
}

TEST(TrimTest, AgreesWithImageMagickOnTheFlattenedImage) {
  if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const TempDir dir("trim_test");
  struct Case {
    const char* name;
    std::vector<std::pair<Rect, Rgba>> blocks;  // on a transparent 64 × 48 canvas
    const char* based_on;
  };
  const Case cases[] = {
      {"dot", {{{5, 7, 6, 8}, {0, 0, 0, 1}}}, "transparent"},
      {"two", {{{3, 30, 9, 41}, {1, 0, 0, 1}}, {{40, 2, 63, 5}, {0, 0, 1, 0.5f}}}, "transparent"},
      {"edges", {{{0, 10, 64, 11}, {0, 1, 0, 1}}}, "transparent"},
      {"framed", {{{0, 0, 64, 48}, {1, 1, 1, 1}}, {{12, 9, 30, 20}, {0.2f, 0.4f, 0.6f, 1}}}, "topLeft"},
      {"corner", {{{0, 0, 64, 48}, {0, 0, 1, 1}}, {{50, 40, 64, 48}, {1, 0, 0, 1}}, {{0, 0, 64, 48}, {0, 0, 0, 0}}},
       "topLeft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = transparent(64, 48);
    for (const auto& [r, color] : c.blocks)
      d.layers.push_back(pixel_layer("L", r, std::vector<float>(color.begin(), color.end())));
    const auto path = dir.path() / (std::string(c.name) + ".pam");
    write_pam(d, path);
    const auto magick = magick_trim(path);
    ASSERT_TRUE(magick.has_value());
    EXPECT_EQ(image_cmds::trim_bounds(d, c.based_on), magick);
  }
}

// ---- bit depth ----

TEST(BitDepthTest, EightToSixteenStoresTimes257AndEverySurfaceFollows) {
  Session s;
  Document d = transparent(4, 4);
  Surface px(kRgba8);
  std::vector<std::uint8_t> raw(4 * 4 * 4);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 17 % 256);
  px.write_interleaved({0, 0, 4, 4}, raw);
  Layer l("L", LayerContent::raster(std::move(px)));
  l.mask = corvanthel_doc::LayerMask::reveal_all();
  l.mask->surface.fill_rect({0, 0, 2, 2}, std::vector<float>{0.2f});
  d.layers.push_back(std::move(l));
  const corvanthel_doc::Fill fill{corvanthel_doc::Fill::Solid{corvanthel_color::Color{}}};
  Layer fill_layer("Fill", LayerContent{fill});
  fill_layer.fill_cache = corvanthel_doc::FillCache{fill, Surface(kRgba8)};
  d.layers.push_back(std::move(fill_layer));
  Surface gray(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  gray.fill_rect({0, 0, 3, 3}, std::vector<float>{0.5f});
  d.channels.push_back(corvanthel_doc::AlphaChannel{"Alpha 1", gray, std::nullopt, {}, 0.5f, {}});
  d.channels.push_back(corvanthel_doc::AlphaChannel{"Alpha 2", gray, std::nullopt, {}, 0.5f, {}});
  d.quick_mask = corvanthel_doc::AlphaChannel{"Quick Mask", gray, std::nullopt, {}, 0.5f, {}};
  d.selection = gray;
  s.add_document(std::move(d), std::nullopt);

  EXPECT_EQ(geom_run_undoable(s, "image.mode.bits16"), json::Value{});
  EXPECT_EQ(geom_last_label(s), "Bit Depth");
  const Document& after = image_geom_doc(s);
  EXPECT_EQ(after.depth, SampleType::U16);
  const std::vector<std::uint8_t> wide = pixels(after, 0).to_interleaved({0, 0, 4, 4});
  ASSERT_EQ(wide.size(), raw.size() * 2);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::uint16_t v;
    std::memcpy(&v, wide.data() + 2 * i, 2);
    EXPECT_EQ(v, raw[i] * 257u) << i;
  }
  EXPECT_EQ(after.layers[0].mask->surface.format(), (PixelFormat{ColorMode::Grayscale, SampleType::U16, false}));
  EXPECT_EQ(after.layers[1].fill_cache->surface.format().sample, SampleType::U16);
  for (const auto& c : after.channels) EXPECT_EQ(c.surface.format(), (PixelFormat{ColorMode::Grayscale, SampleType::U16, false}));
  EXPECT_EQ(after.quick_mask->surface.format().sample, SampleType::U16);
  EXPECT_EQ(after.selection->format().sample, SampleType::U8);  // the selection keeps its format

  // The same depth again: null and nothing recorded.
  const auto steps = s.active_doc()->history.past().size();
  const auto snapshot = s.active_doc()->doc;
  EXPECT_EQ(run(s, "image.mode.bits16"), json::Value{});
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  EXPECT_EQ(s.active_doc()->doc, snapshot);
  // Down to 8 bits and to 32 bits.
  run(s, "image.mode.bits8");
  EXPECT_EQ(pixels(image_geom_doc(s), 0).to_interleaved({0, 0, 4, 4}), raw);
  run(s, "image.mode.bits32");
  EXPECT_FLOAT_EQ(pixels(image_geom_doc(s), 0).rgba(1, 0)[0], raw[4] / 255.0f);
}

// ---- Duplicate ----

std::set<std::uint64_t> layer_ids(const Document& d) {
  std::set<std::uint64_t> out;
  for (const auto& e : d.walk()) out.insert(e.layer->id.value);
  return out;
}

TEST(DuplicateTest, NamesFreshIdsAndFlattening) {
  Session s;
  Document d = small_document(20, 20);
  d.name = "Scan";
  d.layers.push_back(Layer("Group", LayerContent::group(corvanthel_doc::LayerList({pixel_layer("In", {0, 0, 2, 2}, {1, 1, 1, 1})}))));
  s.add_document(std::move(d), std::nullopt);
  const Document source = image_geom_doc(s);
  EXPECT_EQ(run(s, "image.duplicate"), parse(R"({"document":1,"name":"Scan copy"})"));
  EXPECT_EQ(*s.active, 1u);
  EXPECT_EQ(image_geom_doc(s).name, "Scan copy");
  EXPECT_NE(image_geom_doc(s).id, source.id);
  EXPECT_EQ(image_geom_doc(s).walk().size(), source.walk().size());
  for (std::uint64_t id : layer_ids(image_geom_doc(s)))
    EXPECT_FALSE(layer_ids(source).contains(id)) << id;
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  EXPECT_TRUE(s.documents[0].history.past().empty());
  // Pixel tiles stay shared.
  EXPECT_EQ(pixels(image_geom_doc(s), 1).tiles().begin()->second,
            pixels(source, 1).tiles().begin()->second);

  s.active = 0;
  EXPECT_EQ(run(s, "image.duplicate", R"({"name":5})"), parse(R"({"document":2,"name":"Scan copy"})"));
  s.active = 0;
  EXPECT_EQ(run(s, "image.duplicate", R"({"name":"Flat","mergedOnly":true})"), parse(R"({"document":3,"name":"Flat"})"));
  ASSERT_EQ(image_geom_doc(s).layers.size(), 1u);
  EXPECT_EQ(image_geom_doc(s).layers[0].name, "Background");
  EXPECT_EQ(image_geom_doc(s).layers[0].locks, corvanthel_doc::Locks{});
  EXPECT_EQ(pixels(image_geom_doc(s), 0).rgba(5, 5), (Rgba{1, 0, 0, 1}));
}

TEST(DuplicateTest, FlattenedFormatFollowsTheMode) {
  const struct {
    ColorMode mode, layer;
  } cases[] = {{ColorMode::Indexed, ColorMode::Rgb}, {ColorMode::Duotone, ColorMode::Grayscale},
               {ColorMode::Bitmap, ColorMode::Grayscale}};
  for (const auto& c : cases) {
    Session s;
    s.add_document(Document("D", 8, 8, c.mode, SampleType::U8), std::nullopt);
    run(s, "image.duplicate", R"({"mergedOnly":true})");
    EXPECT_EQ(pixels(image_geom_doc(s), 0).format(), (PixelFormat{c.layer, SampleType::U8, true}));
  }
}

TEST(ImageTableTest, TwelveRecordsInOrder) {
  const auto specs = image_cmds::specs();
  std::vector<std::string_view> ids;
  for (const auto& spec : specs) {
    ids.push_back(spec.id);
    EXPECT_TRUE(spec.mutating);
    EXPECT_FALSE(spec.shortcut);
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"image.imageSize", "image.canvasSize", "image.crop", "image.trim",
                                                "image.mode.rgb", "image.mode.grayscale", "image.mode.cmyk",
                                                "image.mode.lab", "image.mode.bits8", "image.mode.bits16",
                                                "image.mode.bits32", "image.duplicate"}));
  EXPECT_EQ(specs[9].label, "16 Bits/Channel");
  EXPECT_EQ(specs[11].label, "Duplicate…");
  Session s;
  for (const auto& spec : specs) EXPECT_EQ(spec.enabled(s), "no document open");
}

}  // namespace
}  // namespace image_geom_cmds_test
}  // namespace corvanthel_engine
