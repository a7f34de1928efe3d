// Arbitrary canvas rotation through dispatch: the new canvas size, whole turns that change
// nothing, the Background's corners in the background colour, the selection always bilinear,
// guides dropped, paths turned, locked layers in groups, parameter errors and undo.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace mode_rotate_test {
namespace {

using namespace testing;
using corvanthel_color::Color;

const Document& mode_rotate_doc(const Session& s) { return *s.active_doc()->doc; }

Session rotate_session_with(Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// A w × h document: a white Background and an unlocked opaque blue layer over the whole canvas.
Document two_layers(std::uint32_t w, std::uint32_t h) {
  Document d = Document::with_background("Doc", w, h, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  d.layers.push_back(pixel_layer("Blue", Rect::from_size(0, 0, w, h), {0, 0, 1, 1}));
  return d;
}

TEST(RotateCanvas, SizesAndWholeTurns) {
  const struct {
    std::uint32_t w, h;
    const char* params;
    const char* result;
  } cases[] = {
      {100, 100, R"({"angle": 45})", R"({"height":142,"width":142})"},
      {40, 30, R"({"angle": 90})", R"({"height":40,"width":30})"},
      {40, 30, R"({"angle": 90, "direction": "ccw"})", R"({"height":40,"width":30})"},
      {40, 30, R"({"angle": 180})", R"({"height":30,"width":40})"},
  };
  for (const auto& c : cases) {
    Session s = rotate_session_with(two_layers(c.w, c.h));
    const Document before = mode_rotate_doc(s);
    EXPECT_EQ(json::write_compact(run(s, "image.rotation.arbitrary", c.params)), c.result)
        << c.params;
    EXPECT_EQ(s.active_doc()->history.current_label(), "Rotate Canvas");
    const Document after = mode_rotate_doc(s);
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(mode_rotate_doc(s) == before);
    ASSERT_TRUE(s.redo());
    EXPECT_TRUE(mode_rotate_doc(s) == after);
  }
  for (const char* params : {R"({"angle": 0})", R"({"angle": 360})", R"({"angle": -720})",
                             R"({"angle": "45"})", "null"}) {
    Session s = rotate_session_with(two_layers(40, 30));
    EXPECT_EQ(json::write_compact(run(s, "image.rotation.arbitrary", params)),
              R"({"height":30,"width":40})")
        << params;
    EXPECT_TRUE(s.active_doc()->history.past().empty()) << params;
  }
}

TEST(RotateCanvas, QuarterTurnMovesPixels) {
  // A red pixel at (1, 0) of a 4 × 3 layer: a clockwise quarter turn takes it to (2, 1).
  Document d("Doc", 4, 3, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer("Dot", {1, 0, 2, 1}, {1, 0, 0, 1}));
  Session s = rotate_session_with(std::move(d));
  run(s, "image.rotation.arbitrary", R"({"angle": 90, "interpolation": "nearest"})");
  const Surface& px = *mode_rotate_doc(s).layers[0].content.as_raster();
  EXPECT_EQ(px.content_bounds(), (Rect{2, 1, 3, 2}));
  EXPECT_EQ(px.rgba(2, 1), (corvanthel_raster::Rgba{1, 0, 0, 1}));
}

TEST(RotateCanvas, CornersShowTheBackgroundColourOnlyOnTheBackground) {
  Session s = rotate_session_with(two_layers(40, 40));
  run(s, "tools.setColors", R"({"background": "#ff0000"})");
  run(s, "image.rotation.arbitrary", R"({"angle": 45})");
  const Document& d = mode_rotate_doc(s);
  ASSERT_EQ(d.size.width, 57u);
  const Surface& bg = *d.layers[0].content.as_raster();
  const Surface& blue = *d.layers[1].content.as_raster();
  for (const auto& [x, y] :
       {std::pair{0, 0}, std::pair{56, 0}, std::pair{0, 56}, std::pair{56, 56}}) {
    EXPECT_EQ(bg.rgba(x, y), (corvanthel_raster::Rgba{1, 0, 0, 1})) << x << "," << y;
    EXPECT_EQ(blue.rgba(x, y)[3], 0.0f) << x << "," << y;
  }
  EXPECT_EQ(bg.rgba(28, 28), (corvanthel_raster::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(blue.rgba(28, 28), (corvanthel_raster::Rgba{0, 0, 1, 1}));
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);

  // The lowest layer unlocked: no Background, every corner transparent.
  Document plain = two_layers(40, 40);
  plain.layers.mut(0).locks = {};
  Session t = rotate_session_with(std::move(plain));
  run(t, "tools.setColors", R"({"background": "#ff0000"})");
  run(t, "image.rotation.arbitrary", R"({"angle": 45})");
  EXPECT_EQ(mode_rotate_doc(t).layers[0].content.as_raster()->rgba(0, 0)[3], 0.0f);
}

TEST(RotateCanvas, DirectionsAgree) {
  // Clockwise −30°, counter-clockwise 30° and 330° give the same canvas and pixels (within the
  // rounding of the sine of 330° against that of −30°).
  std::vector<Document> results;
  for (const char* params :
       {R"({"angle": -30})", R"({"angle": 30, "direction": "ccw"})", R"({"angle": 330})"}) {
    Document d = small_document(24, 16);
    Session s = rotate_session_with(std::move(d));
    run(s, "image.rotation.arbitrary", params);
    results.push_back(mode_rotate_doc(s));
  }
  for (const Document& d : results) {
    EXPECT_EQ(d.size, results[0].size);
    const Surface& a = *d.layers[1].content.as_raster();
    const Surface& b = *results[0].layers[1].content.as_raster();
    ASSERT_EQ(a.content_bounds(), b.content_bounds());
    const auto va = a.read_region(a.content_bounds()), vb = b.read_region(a.content_bounds());
    for (std::size_t i = 0; i < va.size(); ++i) ASSERT_NEAR(va[i], vb[i], 1.0f / 255) << i;
  }
}

TEST(RotateCanvas, SelectionGuidesAndPaths) {
  Document d = two_layers(40, 40);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  const float one[] = {1.0f};
  sel.fill_rect({10, 10, 30, 30}, one);
  d.selection = sel;
  d.guides.horizontal = {5.0f};
  d.guides.vertical = {7.0f};
  corvanthel_doc::vector::Path path;
  path.subpaths.push_back({});
  path.subpaths[0].knots.push_back(corvanthel_doc::vector::Knot::corner({0, 0}));
  d.paths.push_back({"P", path, {}});
  Session s = rotate_session_with(std::move(d));
  run(s, "image.rotation.arbitrary", R"({"angle": 30, "interpolation": "nearest"})");
  const Document& r = mode_rotate_doc(s);
  ASSERT_TRUE(r.selection.has_value());
  // Nearest sampling would keep only 0 and 1: the turned edges hold values between.
  const auto values = r.selection->read_region(r.selection->content_bounds());
  EXPECT_TRUE(
      std::any_of(values.begin(), values.end(), [](float v) { return v > 0.05f && v < 0.95f; }));
  EXPECT_TRUE(r.guides.horizontal.empty() && r.guides.vertical.empty());
  EXPECT_NE(r.paths[0].path.subpaths[0].knots[0].anchor, (corvanthel_geom::Point{0, 0}));

  // A selection that turns into nothing is dropped.
  Document empty = two_layers(10, 10);
  empty.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  Session e = rotate_session_with(std::move(empty));
  run(e, "image.rotation.arbitrary", R"({"angle": 10})");
  EXPECT_FALSE(mode_rotate_doc(e).selection.has_value());
}

// A quarter turn of a 40 × 30 canvas maps (x, y) to (30 − y, x): every mask turns once, linked or
// not, their links come back as they were, and a smart object's perspective placement turns with
// the canvas, so that rendering it again draws it where its pixels went.
TEST(RotateCanvas, MasksAndPlacementsTurnOnce) {
  namespace vec = corvanthel_doc::vector;
  const auto path_at = [](double x, double y) {
    vec::Path path;
    path.subpaths.push_back({});
    path.subpaths[0].knots.push_back(vec::Knot::corner({x, y}));
    return path;
  };
  Document d("Doc", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer masked = pixel_layer("Masked", {0, 0, 4, 4}, {1, 0, 0, 1});
  masked.mask = corvanthel_doc::LayerMask::reveal_all();
  masked.mask->linked = false;
  masked.mask->surface.fill_rect({1, 0, 2, 1}, std::vector<float>{0.0f});
  masked.vector_mask = vec::VectorMask{path_at(1, 0)};
  Layer inner = pixel_layer("Inner", {0, 0, 2, 2}, {0, 1, 0, 1});
  inner.vector_mask = vec::VectorMask{path_at(2, 0)};
  inner.vector_mask->linked = false;
  LayerContent::Smart smart;
  smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0.001, 0, 1};
  d.layers.push_back(std::move(masked));
  d.layers.push_back(
      Layer("Group", LayerContent::group({std::move(inner), Layer("Smart", LayerContent{smart})})));
  Session s = rotate_session_with(std::move(d));
  run(s, "image.rotation.arbitrary", R"({"angle": 90, "interpolation": "nearest"})");
  const Document& r = mode_rotate_doc(s);
  const Layer& m = r.layers[0];
  EXPECT_EQ(m.mask->surface.content_bounds(), (Rect{29, 1, 30, 2}));
  EXPECT_FALSE(m.mask->linked);
  // cos 90° is not exactly 0 in doubles: the paths land within rounding of the exact points.
  const auto near = [](const corvanthel_geom::Point& p, double x, double y) {
    return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9;
  };
  EXPECT_TRUE(near(m.vector_mask->path.subpaths[0].knots[0].anchor, 30, 1));
  EXPECT_TRUE(m.vector_mask->linked);
  const Layer& i = (*r.layers[1].children())[0];
  EXPECT_EQ(i.content.as_raster()->content_bounds(), (Rect{28, 0, 30, 2}));
  EXPECT_TRUE(near(i.vector_mask->path.subpaths[0].knots[0].anchor, 30, 2));
  EXPECT_FALSE(i.vector_mask->linked);
  // The turn [0 −1 30; 1 0 0; 0 0 1] applied after the placement.
  const auto& turned = std::get<LayerContent::Smart>((*r.layers[1].children())[1].content.kind);
  ASSERT_TRUE(turned.perspective);
  const std::array<double, 9> want{0.03, -1, 30, 1, 0, 0, 0.001, 0, 1};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR((*turned.perspective)[k], want[k], 1e-12) << k;
}

TEST(RotateCanvas, Errors) {
  Document d = two_layers(20, 20);
  Layer inner = pixel_layer("Pinned", {0, 0, 4, 4}, {1, 0, 0, 1});
  inner.locks.position = true;
  d.layers.push_back(Layer("Group", LayerContent::group({std::move(inner)})));
  Session s = rotate_session_with(std::move(d));
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"angle": 3601})",
       "invalid parameters for `image.rotation.arbitrary`: angle out of range"},
      {R"({"angle": -1e300})",
       "invalid parameters for `image.rotation.arbitrary`: angle out of range"},
      {R"({"angle": 10, "direction": "left"})",
       "invalid parameters for `image.rotation.arbitrary`: direction `left` (cw|ccw)"},
      {R"({"angle": 10})", R"(layer "Pinned" is locked)"},
  };
  const Document before = mode_rotate_doc(s);
  for (const auto& c : cases) {
    EXPECT_EQ(run_error(s, "image.rotation.arbitrary", c.params), c.error) << c.params;
    EXPECT_TRUE(mode_rotate_doc(s) == before);
  }
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // A locked top-level layer turns all the same and keeps its locks.
  Document top = two_layers(20, 20);
  top.layers.mut(1).locks.all = true;
  Session t = rotate_session_with(std::move(top));
  run(t, "image.rotation.arbitrary", R"({"angle": 10, "interpolation": "lanczos"})");
  EXPECT_TRUE(mode_rotate_doc(t).layers[1].locks.all);
}

}  // namespace
}  // namespace mode_rotate_test
}  // namespace corvanthel_engine
