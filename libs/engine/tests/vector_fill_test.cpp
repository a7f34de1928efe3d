// Filling and stroking paths into pixel layers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "corvanthel_vector/vector.hpp"
#include "fixture.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_fill_test {
namespace {

using testing::parse;

class PathFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Document doc = testing::small_document(200, 200);
    doc.layers.push_back(testing::pixel_layer("Empty", {}, {}));
    session.add_document(std::move(doc), std::nullopt);
    layer = this->doc().layers[2].id;
    ASSERT_TRUE(session.select_layer(layer));
    run.id = "path.fill";
  }
  const Document& doc() { return *session.active_doc()->doc; }
  void set_work_path(vec::Path path) {
    Document d = doc();
    d.work_path = std::move(path);
    session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  }
  std::array<float, 4> pixel(int x, int y) {
    std::array<float, 4> px{};
    doc().layer(layer)->content.as_raster()->read_pixel(x, y, px);
    return px;
  }
  double alpha_sum() {
    const auto values = doc().layer(layer)->content.as_raster()->read_region({0, 0, 200, 200});
    double sum = 0;
    for (std::size_t i = 3; i < values.size(); i += 4) sum += values[i];
    return sum;
  }
  Result<json::Value> fill(std::string_view params) {
    return path_fill(session, parse(params), run);
  }

  Session session;
  LayerId layer;
  RunCtx run;
};

TEST_F(PathFillTest, PaintsTheCoverage) {
  EXPECT_EQ(testing::error_text(fill("{}")), "no work path");
  set_work_path(corvanthel_vector::shapes::ellipse(40, 40, 120, 120));
  const auto r = fill(R"({"color": "#0000ff"})");
  ASSERT_TRUE(r) << testing::error_text(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(session.active_doc()->history.current_label(), "Fill Path");
  EXPECT_NEAR(alpha_sum(), std::numbers::pi * 3600, std::numbers::pi * 3600 * 0.001);
  EXPECT_EQ(pixel(100, 100), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixel(5, 5), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(session.undo());

  // An edge through the middle of a pixel column covers it half; without anti-aliasing fully.
  set_work_path(corvanthel_vector::shapes::rect(4.5, 0, 10, 200));
  struct Case {
    const char* params;
    float edge, inside;
  };
  for (const Case& c :
       {Case{R"({"color": [1, 0, 0]})", 128.0f / 255, 1}, Case{R"({"antiAlias": false})", 1, 1},
        Case{R"({"opacity": 50, "mode": "nonsense"})", 64.0f / 255, 128.0f / 255},
        Case{R"({"color": [1, 0, 0, 0.5], "opacity": "x"})", 64.0f / 255, 128.0f / 255}}) {
    ASSERT_TRUE(fill(c.params)) << c.params;
    EXPECT_NEAR(pixel(4, 50)[3], c.edge, 1.0 / 255) << c.params;
    EXPECT_NEAR(pixel(8, 50)[3], c.inside, 1.0 / 255) << c.params;
    EXPECT_EQ(pixel(3, 50)[3], 0.0f) << c.params;
    EXPECT_EQ(pixel(15, 50)[3], 0.0f) << c.params;
    EXPECT_TRUE(session.undo());
  }
  // Feathering softens the edge beyond the path.
  ASSERT_TRUE(fill(R"({"feather": 4})"));
  EXPECT_GT(pixel(2, 50)[3], 0.0f);
  EXPECT_LT(pixel(8, 50)[3], 1.0f);
}

TEST_F(PathFillTest, PaintsOverEarlierPaintByItsCoverage) {
  // An opaque red square, then a blue ellipse at half opacity over part of it and over empty
  // pixels: over the square each pixel mixes red and blue by half the ellipse's coverage there,
  // elsewhere it is blue of alpha half the coverage.
  set_work_path(corvanthel_vector::shapes::rect(20, 20, 120, 120));
  ASSERT_TRUE(fill(R"({"color": "#ff0000"})"));
  const vec::Path ellipse = corvanthel_vector::shapes::ellipse(50.3, 60.7, 110, 90.2);
  set_work_path(ellipse);
  ASSERT_TRUE(fill(R"({"color": "#0000ff", "opacity": 50})"));
  const auto coverage = corvanthel_vector::fill_rasterizer(ellipse, 0.01).render({0, 0, 200, 200});
  int wrong = 0, mixed = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const float a = 0.5f * coverage[std::size_t(y) * 200 + std::size_t(x)];
      const bool red = x >= 20 && x < 140 && y >= 20 && y < 140;
      const std::array<float, 4> want =
          red ? std::array<float, 4>{1 - a, 0, a, 1} : std::array<float, 4>{0, 0, a > 0 ? 1.0f : 0.0f, a};
      const auto got = pixel(x, y);
      bool off = false;
      for (int k = 0; k < 4; ++k) off = off || std::abs(got[k] - want[k]) > 1.5f / 255;
      wrong += off;
      mixed += red && a > 0 && a < 0.5f;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(mixed, 100);  // the ellipse's edge crosses the square
}

// Fills whose edge crosses many tiles of an empty layer, one after another with undos between:
// the new tiles' memory is at first fresh, then that of the tiles the earlier fills made (alive
// again on the redo list's end). Every pixel outside the path stays empty and every pixel's alpha
// is its coverage, whatever memory its tile took.
TEST(PathFillMemoryTest, TilesTakenAgainHoldOnlyTheirOwnFill) {
  constexpr int kSide = 1536;
  Session session;
  Document doc = testing::small_document(kSide, kSide);
  doc.layers.push_back(testing::pixel_layer("Empty", {}, {}));
  session.add_document(std::move(doc), std::nullopt);
  const LayerId layer = session.active_doc()->doc->layers[2].id;
  ASSERT_TRUE(session.select_layer(layer));
  RunCtx run;
  run.id = "path.fill";
  for (const double r : {700.0, 610.0, 655.5, 700.0}) {
    const vec::Path path = corvanthel_vector::shapes::ellipse(768 - r, 768 - r * 0.9, 2 * r, 1.8 * r);
    {
      Document d = *session.active_doc()->doc;
      d.work_path = path;
      session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
    }
    ASSERT_TRUE(path_fill(session, parse(R"({"color": "#00ff00"})"), run));
    const auto values = session.active_doc()->doc->layer(layer)->content.as_raster()->read_region(
        {0, 0, kSide, kSide});
    const auto coverage = corvanthel_vector::fill_rasterizer(path, 0.01).render({0, 0, kSide, kSide});
    int wrong = 0;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      const float a = values[i * 4 + 3];
      wrong += std::abs(a - coverage[i]) > 1.0f / 255 ||
               (a > 0 && (values[i * 4] != 0 || values[i * 4 + 1] != 1 || values[i * 4 + 2] != 0));
    }
    EXPECT_EQ(wrong, 0) << "radius " << r;
    ASSERT_TRUE(session.undo());
  }
}

// Filling across several tiles of layers of every pixel size, over an opaque white default
// pixel and no tiles: a row through the fill is white, then a half-covered column, then the
// half-opacity black, then white again, whatever the format.
TEST(PathFillFormatsTest, RowsAcrossTilesInEveryPixelSize) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  const struct {
    ColorMode mode;
    SampleType sample;
    bool alpha;
    std::vector<float> white;
  } cases[] = {
      {ColorMode::Grayscale, SampleType::U8, false, {1}},     // 1 byte a pixel
      {ColorMode::Grayscale, SampleType::U8, true, {1, 1}},   // 2
      {ColorMode::Rgb, SampleType::U8, false, {1, 1, 1}},     // 3
      {ColorMode::Rgb, SampleType::U8, true, {1, 1, 1, 1}},   // 4
      {ColorMode::Rgb, SampleType::U16, false, {1, 1, 1}},    // 6
      {ColorMode::Rgb, SampleType::U16, true, {1, 1, 1, 1}},  // 8
      {ColorMode::Rgb, SampleType::F32, true, {1, 1, 1, 1}},  // 16
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.white.size() * std::size_t(c.sample == SampleType::U8    ? 1
                                               : c.sample == SampleType::U16 ? 2
                                                                             : 4));
    Document doc = testing::small_document(700, 320);
    const corvanthel_color::PixelFormat format{c.mode, c.sample, c.alpha};
    doc.layers.push_back(Layer(
        "White", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface::with_default(format, c.white))));
    doc.work_path = corvanthel_vector::shapes::rect(10.5, 0, 589.5, 300);
    Session session;
    session.add_document(std::move(doc), std::nullopt);
    const LayerId id = session.active_doc()->doc->layers[2].id;
    ASSERT_TRUE(session.select_layer(id));
    RunCtx run;
    run.id = "path.fill";
    ASSERT_TRUE(path_fill(session, parse(R"({"color": "#000000", "opacity": 50})"), run));
    const auto& surface = *session.active_doc()->doc->layer(id)->content.as_raster();
    std::vector<float> px(format.samples_per_pixel());
    int wrong = 0;
    for (const int y : {0, 150, 299, 300}) {
      for (int x = 0; x < 700; ++x) {
        const float want = y == 300 || x < 10 || x >= 600 ? 1.0f : x == 10 ? 0.75f : 0.5f;
        surface.read_pixel(x, y, px);
        for (std::size_t k = 0; k < px.size(); ++k)
          wrong += std::abs(px[k] - (c.alpha && k + 1 == px.size() ? 1.0f : want)) > 1.0f / 255;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PathFillTest, LocksTargetsAndFaults) {
  set_work_path(corvanthel_vector::shapes::rect(0, 0, 20, 20));
  // A transparency lock keeps the transparent pixels transparent; the red square takes the blue.
  Document d = doc();
  d.layers.mut(1).locks.transparency = true;
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  const LayerId red = doc().layers[1].id;
  ASSERT_TRUE(fill(R"({"color": "#0000ff", "layer": )" + std::to_string(red.value) + "}"));
  std::array<float, 4> px{};
  doc().layer(red)->content.as_raster()->read_pixel(6, 6, px);
  EXPECT_EQ(px, (std::array<float, 4>{0, 0, 1, 1}));
  doc().layer(red)->content.as_raster()->read_pixel(1, 1, px);
  EXPECT_EQ(px[3], 0.0f);

  // A path wholly off the canvas paints nothing but is still one step.
  set_work_path(corvanthel_vector::shapes::rect(-50, -50, 10, 10));
  const std::size_t steps = session.active_doc()->history.past().size();
  ASSERT_TRUE(fill(R"({"layer": 999999})"));
  EXPECT_EQ(session.active_doc()->history.past().size(), steps + 1);

  set_work_path(corvanthel_vector::shapes::rect(0, 0, 20, 20));
  RunCtx create;
  create.id = "shape.create";
  ASSERT_TRUE(shape_create(session, parse(R"({"rect": [0, 0, 4, 4]})"), create));
  const auto before = session.active_doc()->doc;
  EXPECT_EQ(testing::error_text(fill("{}")), "Fill Path needs a pixel layer");
  EXPECT_EQ(testing::error_text(fill(R"({"layer": 999999})")), "no such layer LayerId(999999)");
  EXPECT_EQ(testing::error_text(fill(R"({"name": "Outline"})")), R"(no path named "Outline")");
  EXPECT_EQ(session.active_doc()->doc, before);
}

// ---- Stroke Path ----

class PathStrokeTest : public PathFillTest {
 protected:
  Result<json::Value> stroke(std::string_view params) {
    RunCtx r;
    r.id = "path.stroke";
    return path_stroke(session, parse(params), r);
  }
  // The rectangle of the pixels that the layer shows painted.
  corvanthel_geom::Rect painted() {
    const auto values = doc().layer(layer)->content.as_raster()->read_region({0, 0, 200, 200});
    corvanthel_geom::Rect box{200, 200, 0, 0};
    for (std::int32_t y = 0; y < 200; ++y)
      for (std::int32_t x = 0; x < 200; ++x)
        if (values[4 * std::size_t(y * 200 + x) + 3] > 0)
          box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                 std::max(box.y1, y + 1)};
    return box;
  }
};

// A closed path paints its closing side, an open one does not; the answer's rectangle holds
// every painted pixel.
TEST_F(PathStrokeTest, ClosedPathsPaintTheirClosingSide) {
  const std::array<std::pair<int, int>, 4> middles = {{{100, 40}, {160, 80}, {100, 120}, {40, 80}}};
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    vec::Path path = corvanthel_vector::shapes::rect(40, 40, 120, 80);
    path.subpaths[0].closed = closed;
    set_work_path(path);
    const auto r = stroke(R"({"tool": "pencil", "size": 4, "color": "#00ff00"})");
    ASSERT_TRUE(r) << testing::error_text(r);
    EXPECT_EQ(session.active_doc()->history.current_label(), "Stroke Path");
    int sides = 0;
    for (const auto& [x, y] : middles) sides += pixel(x, y)[3] == 1.0f ? 1 : 0;
    EXPECT_EQ(sides, closed ? 4 : 3);
    EXPECT_EQ(pixel(100, 40), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(pixel(100, 80)[3], 0.0f);  // the inside stays clear
    const auto& d = r->find("damage")->as_array();
    ASSERT_EQ(d.size(), 4u);
    const corvanthel_geom::Rect box = painted();
    EXPECT_LE(commands::number_of(d[0]), box.x0);
    EXPECT_LE(commands::number_of(d[1]), box.y0);
    EXPECT_GE(commands::number_of(d[0]) + commands::number_of(d[2]), box.x1);
    EXPECT_GE(commands::number_of(d[1]) + commands::number_of(d[3]), box.y1);
    EXPECT_LE(commands::number_of(d[2]), box.x1 - box.x0 + 4);
    ASSERT_TRUE(session.undo());
  }
}

// The pencil is hard whatever hardness is given; the brush takes the hardness as given.
TEST_F(PathStrokeTest, ThePencilIsHardAndTheBrushTakesTheHardness) {
  vec::Path line = corvanthel_vector::shapes::rect(20, 100, 160, 0);
  line.subpaths[0].closed = false;
  set_work_path(line);
  ASSERT_TRUE(stroke(R"({"tool": "pencil", "size": 12, "hardness": 0.2})"));
  EXPECT_EQ(pixel(100, 104)[3], 1.0f);
  ASSERT_TRUE(session.undo());
  ASSERT_TRUE(stroke(R"({"tool": "brush", "size": 12, "hardness": 0.2})"));
  EXPECT_GT(pixel(100, 104)[3], 0.0f);
  EXPECT_LT(pixel(100, 104)[3], 0.9f);
}

// Erasing where the transparency is locked paints the background colour; elsewhere it erases.
TEST_F(PathStrokeTest, TheEraserPaintsTheBackgroundUnderATransparencyLock) {
  vec::Path line = corvanthel_vector::shapes::rect(0, 8, 40, 0);
  line.subpaths[0].closed = false;
  set_work_path(line);
  session.tool.background = {0.0f, 0.0f, 1.0f, 1.0f};
  const LayerId red = doc().layers[1].id;
  const std::string on_red = R"({"tool": "eraser", "size": 2, "layer": )" + std::to_string(red.value) + "}";
  const auto red_pixel = [&](int x, int y) {
    std::array<float, 4> px{};
    doc().layer(red)->content.as_raster()->read_pixel(x, y, px);
    return px;
  };
  ASSERT_TRUE(stroke(on_red));
  EXPECT_EQ(red_pixel(8, 8)[3], 0.0f);
  ASSERT_TRUE(session.undo());
  Document d = doc();
  d.layers.mut(1).locks.transparency = true;
  session.active_doc()->doc = std::make_shared<const Document>(std::move(d));
  ASSERT_TRUE(stroke(on_red));
  EXPECT_EQ(red_pixel(8, 8), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(red_pixel(20, 8)[3], 0.0f);  // outside the square nothing appears
}

TEST_F(PathStrokeTest, RefusalsLeaveTheDocumentAsItWas) {
  EXPECT_EQ(testing::error_text(stroke("{}")), "no work path");
  set_work_path(vec::Path{});
  const auto empty = stroke("{}");
  ASSERT_TRUE(empty) << testing::error_text(empty);
  EXPECT_EQ(json::write_compact(*empty), R"({"damage":[0,0,0,0]})");
  EXPECT_EQ(session.active_doc()->history.current_label(), "Stroke Path");

  set_work_path(corvanthel_vector::shapes::rect(10, 10, 30, 30));
  EXPECT_TRUE(stroke(R"({"size": 0.1})"));
  const auto before = session.active_doc()->doc;
  const std::string p = "invalid parameters for `path.stroke`: ";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"tool": "Brush"})", p + "unknown tool `Brush` (brush|pencil|eraser)"},
      {R"({"size": 6000})", p + "brush size must be finite and at most 5000 px"},
      {R"({"layer": 999999})", "no such layer LayerId(999999)"},
      {R"({"name": "Outline"})", R"(no path named "Outline")"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_EQ(testing::error_text(stroke(params)), message) << params;
  RunCtx create;
  create.id = "shape.create";
  ASSERT_TRUE(shape_create(session, parse(R"({"rect": [0, 0, 4, 4]})"), create));
  const auto with_shape = session.active_doc()->doc;
  EXPECT_EQ(testing::error_text(stroke("{}")), "Stroke Path needs a pixel layer");
  EXPECT_EQ(session.active_doc()->doc, with_shape);
  EXPECT_NE(before, with_shape);
}

}  // namespace
}  // namespace vector_fill_test
}  // namespace corvanthel_engine::vector_cmds
