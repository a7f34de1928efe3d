// Canvas flips and quarter turns: where pixels, masks, channels, the selection, vector paths,
// guides and slices land, checked against positions worked out by hand for a 5 × 3 canvas.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"
#include "image/canvas_geom.hpp"

namespace corvanthel_engine {
namespace canvas_geom_test {
namespace {

using namespace testing;
using corvanthel_geom::Affine;
using corvanthel_geom::Point;
using Pos = std::array<std::int32_t, 2>;

const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// One row per canvas command, worked out for the 5 × 3 document of marked_document(). Pixels are
// cells and points lie on cell edges, so the two map differently: a horizontal flip sends pixel x
// to 5 − 1 − x (4 goes to 0), but path, guide or slice edge x to 5 − x (1 goes to 4).
struct TurnCase {
  const char* id;
  // 0 to 4 in the order of the table. The later tests pass the same numbers to QuarterTurn and
  // commands::turn, where 3 is the clockwise turn.
  std::uint8_t kind;
  const char* label;
  std::uint32_t width, height;  // canvas afterwards
  Pos p00, p41, outside;        // where (0, 0), (4, 1) and (−2, 1) land
  Point path;                   // where the path point (1, 1) lands
  // Named for the axis after the turn, so a quarter turn swaps the sources. Counter-clockwise, the
  // vertical guide at 2 becomes the horizontal one at 5 − 2 = 3, and the horizontal guide at 1
  // becomes the vertical one at 1.
  std::vector<float> horizontal, vertical;  // guides that were horizontal 1, vertical 2
  Rect slice;                   // where the slice (0, 0, 2, 1) lands
};

// Clockwise, pixel (x, y) lands at (3 − 1 − y, x), so (4, 1) goes to (1, 4). Counter-clockwise it
// lands at (y, 5 − 1 − x), so (4, 1) goes to (1, 0). A new row must use the cell rule for the
// pixels and the edge rule for the path, guides and slice.
const TurnCase kTurns[] = {
    {"image.imageRotation.flipCanvasHorizontal", 0, "Flip Canvas Horizontal", 5, 3, {4, 0}, {0, 1}, {6, 1}, {4, 1},
     {1}, {3}, {3, 0, 5, 1}},
    {"image.imageRotation.flipCanvasVertical", 1, "Flip Canvas Vertical", 5, 3, {0, 2}, {4, 1}, {-2, 1}, {1, 2},
     {2}, {2}, {0, 2, 2, 3}},
    {"image.imageRotation.180", 2, "Rotate Canvas", 5, 3, {4, 2}, {0, 1}, {6, 1}, {4, 2}, {2}, {3}, {3, 2, 5, 3}},
    {"image.imageRotation.90cw", 3, "Rotate Canvas", 3, 5, {2, 0}, {1, 4}, {1, -2}, {2, 1}, {2}, {2}, {2, 0, 3, 2}},
    {"image.imageRotation.90ccw", 4, "Rotate Canvas", 3, 5, {0, 4}, {1, 0}, {1, 6}, {1, 4}, {3}, {1}, {0, 3, 1, 5}},
};

// The set pixels of a surface (those that differ from its default), as positions.
std::vector<Pos> marked(const Surface& s) {
  std::vector<Pos> out;
  // The scan follows the surface's own bounds, not the canvas, so marks off the canvas such as
  // (−2, 1) are found too.
  const Rect b = s.content_bounds();
  const std::vector<float> def = s.default_pixel();
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x) {
      // Sized from the default pixel, so the same code reads one-channel masks and four-channel
      // layers.
      std::vector<float> v(def.size());
      s.read_pixel(x, y, v);
      if (v != def) out.push_back({x, y});
    }
  // The scan runs row by row, but arrays compare by x first. Of (1, 0) and (0, 4) the scan meets
  // (1, 0) first, while the sorted order puts (0, 4) first. Without this the result could not be
  // compared with sorted().
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Pos> sorted(std::vector<Pos> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The marks are 1.0 on the surface's default, and marked() sees them because that default differs
// from 1.0.
Surface gray_with(std::initializer_list<Pos> at) {
  Surface s(kGray8);
  for (const Pos& p : at) s.fill_rect(Rect::from_size(p[0], p[1], 1, 1), std::vector<float>{1.0f});
  return s;
}

// A 5 × 3 document whose every kind of geometry carries the marks of the table.
Document marked_document() {
  // The tests read layers by index: "px" has to stay at 0 and the group at 1.
  Document d("Doc", 5, 3, ColorMode::Rgb, SampleType::U8);
  Layer px = pixel_layer("px", {}, {});
  // (−2, 1) lies left of the canvas, so the turn has to carry pixels that are out of view as well.
  for (const Pos& p : {Pos{0, 0}, Pos{4, 1}, Pos{-2, 1}})
    px.content.as_raster()->fill_rect(Rect::from_size(p[0], p[1], 1, 1), std::vector<float>{1, 0, 0, 1});
  px.mask = corvanthel_doc::LayerMask::reveal_all();
  // Replaces the whole revealing surface, default included, so that the single white pixel at (0,
  // 0) stands out.
  px.mask->surface = gray_with({{0, 0}});
  // One knot is enough, since the tests compare its anchor. The same subpath goes into the vector
  // mask and the named path, so both must land on the row's path point.
  corvanthel_doc::vector::Subpath sub;
  sub.knots.push_back(corvanthel_doc::vector::Knot::corner({1, 1}));
  px.vector_mask = corvanthel_doc::vector::VectorMask{};
  px.vector_mask->path.subpaths.push_back(sub);
  // Sits inside the group, so its move shows that the turn reaches nested layers.
  Layer inner = pixel_layer("inner", Rect::from_size(4, 1, 1, 1), {0, 1, 0, 1});
  d.layers.push_back(std::move(px));
  std::vector<Layer> kids;
  kids.push_back(std::move(inner));
  d.layers.emplace_back("group", LayerContent::group(std::move(kids)));
  d.selection = gray_with({{0, 0}, {4, 1}});
  d.channels.push_back(corvanthel_doc::AlphaChannel{"Alpha 1", gray_with({{4, 1}}), std::nullopt, {}, 0.5f, {}});
  d.guides.horizontal = {1};
  d.guides.vertical = {2};
  corvanthel_doc::slices::Slice slice;
  slice.id = 1;
  // The order is left, top, right, bottom: two pixels wide and one high.
  slice.rect = {0, 0, 2, 1};
  d.slices.list.push_back(slice);
  corvanthel_doc::vector::NamedPath path;
  path.name = "Path 1";
  path.path.subpaths.push_back(sub);
  d.paths.push_back(path);
  return d;
}

TEST(CanvasTurnTest, EveryGeometryFollowsTheCanvas) {
  for (const TurnCase& c : kTurns) {
    // Adds the command id to a failure message, which would otherwise not tell which row failed.
    SCOPED_TRACE(c.id);
    Session s;
    s.add_document(marked_document(), std::nullopt);
    // A copy, taken from the session after the document was added, so the comparison after undo
    // starts from what the session held.
    const Document before = *s.active_doc()->doc;
    EXPECT_TRUE(run(s, c.id).is_null());
    const Document& d = *s.active_doc()->doc;
    EXPECT_EQ(s.active_doc()->history.current_label(), c.label);
    EXPECT_EQ(d.size.width, c.width);
    EXPECT_EQ(d.size.height, c.height);
    const Layer& px = d.layers[0];
    // Both sides are sorted because a turn changes which mark comes first.
    EXPECT_EQ(marked(*px.content.as_raster()), sorted({c.p00, c.p41, c.outside}));
    EXPECT_EQ(marked(px.mask->surface), std::vector<Pos>{c.p00});
    EXPECT_EQ(marked(*d.layers[1].children()->front().content.as_raster()), std::vector<Pos>{c.p41});
    EXPECT_EQ(marked(*d.selection), sorted({c.p00, c.p41}));
    EXPECT_EQ(marked(d.channels[0].surface), std::vector<Pos>{c.p41});
    EXPECT_EQ(px.vector_mask->path.subpaths[0].knots[0].anchor, c.path);
    EXPECT_EQ(d.paths[0].path.subpaths[0].knots[0].anchor, c.path);
    EXPECT_EQ(d.guides.horizontal, c.horizontal);
    EXPECT_EQ(d.guides.vertical, c.vertical);
    EXPECT_EQ(d.slices.list[0].rect, c.slice);
    // Undo gives back the document as it was.
    ASSERT_TRUE(s.undo());
    // Reads the document from the session again instead of using d, which was bound before the
    // undo.
    EXPECT_EQ(*s.active_doc()->doc, before);
  }
}

TEST(CanvasTurnTest, TwoFlipsRestoreEverything) {
  for (const char* id : {"image.imageRotation.flipCanvasHorizontal", "image.imageRotation.flipCanvasVertical",
                         "image.imageRotation.180"}) {
    Session s;
    s.add_document(marked_document(), std::nullopt);
    const Document before = *s.active_doc()->doc;
    run(s, id);
    run(s, id);
    Document after = *s.active_doc()->doc;
    // The id is taken out of the comparison; everything else that Document compares must match
    // after the second run.
    after.id = before.id;
    EXPECT_EQ(after, before) << id;
  }
  // Four clockwise turns, and a clockwise turn undone by a counter-clockwise one.
  Session s;
  s.add_document(marked_document(), std::nullopt);
  const Document before = *s.active_doc()->doc;
  // The canvas size alternates between 3 × 5 and 5 × 3, so each turn must use the current size.
  // Pixel (0, 0) goes to (2, 0), (4, 2), (0, 4) and back to (0, 0).
  for (int i = 0; i < 4; ++i) run(s, "image.imageRotation.90cw");
  EXPECT_EQ(marked(*s.active_doc()->doc->layers[0].content.as_raster()),
            marked(*before.layers[0].content.as_raster()));
  // Starts from the result of the four turns, which must equal the start for the comparisons below
  // to hold. The path point (1, 1) goes to (2, 1) and back; the horizontal guide at 1 becomes
  // vertical 2, then horizontal 1 again.
  run(s, "image.imageRotation.90cw");
  run(s, "image.imageRotation.90ccw");
  EXPECT_EQ(s.active_doc()->doc->paths, before.paths);
  EXPECT_EQ(s.active_doc()->doc->guides, before.guides);
}

TEST(CanvasTurnTest, NoDocument) {
  Session s;
  EXPECT_EQ(run_error(s, "image.imageRotation.90cw"),
            "command `image.imageRotation.90cw` is not available right now: no document open");
  // Calls the function directly, without the availability check that words the message above, so
  // turn itself has to report the absent document.
  EXPECT_EQ(commands::turn(s, RunCtx{}, "Rotate Canvas", 3).error(), EngineError::no_document());
}

TEST(RemapSurfaceTest, QuarterTurnsOfSmallImages) {
  // A 4 × 2 image turned clockwise: (0, 0) to (1, 0) and (3, 1) to (0, 3).
  const Surface s = gray_with({{0, 0}, {3, 1}});
  // The braces hold the canvas width and height before the turn, then the kind. With height 2, (3,
  // 1) lands at (2 − 1 − 1, 3) = (0, 3).
  const Surface cw = pixels::remap_surface(s, {4, 2, 3});
  EXPECT_EQ(marked(cw), sorted({{1, 0}, {0, 3}}));
  // A 3 × 2 canvas turned clockwise holds the old (0, 0) at (1, 0).
  const Surface small = pixels::remap_surface(gray_with({{0, 0}}), QuarterTurn{3, 2, 3});
  EXPECT_EQ(marked(small), sorted({{1, 0}}));
  // An empty surface stays empty with its format and default.
  const Surface empty = Surface::with_default(kGray8, std::vector<float>{1.0f});
  const Surface turned = pixels::remap_surface(empty, {7, 5, 4});
  // Equality covers the default of 1.0 too, so a turn that returned a fresh surface with another
  // default would fail.
  EXPECT_EQ(turned, empty);
  // Bytes move unchanged: a 16-bit value survives the turn exactly.
  Surface deep({ColorMode::Grayscale, SampleType::U16, false});
  // 12345 is 0x3039, whose two bytes differ, so swapped or rounded bytes would show.
  deep.fill_rect(Rect::from_size(300, 2, 1, 1), std::vector<float>{12345.0f / 65535.0f});
  // A horizontal flip on a canvas 400 wide: x = 300 lands at 400 − 1 − 300 = 99, which is where
  // the next line reads.
  const Surface moved = pixels::remap_surface(deep, {400, 10, 0});
  EXPECT_EQ(moved.to_interleaved(Rect::from_size(99, 2, 1, 1)), deep.to_interleaved(Rect::from_size(300, 2, 1, 1)));
}

TEST(CanvasGeometryTest, MapRectAndGradientAngles) {
  const Affine cw = canvas_geom::turn_affine({10, 20, 3});
  // Clockwise on a 10 × 20 canvas sends point (x, y) to (20 − y, x), so the full canvas rectangle
  // becomes 20 wide and 10 high.
  EXPECT_EQ(canvas_geom::map_rect(cw, Rect{0, 0, 10, 20}), (Rect{0, 0, 20, 10}));
  EXPECT_EQ(canvas_geom::map_rect(cw, Rect{}), Rect{});
  const Affine flip = canvas_geom::turn_affine({10, 20, 0});
  // Angles are in degrees and grow counter-clockwise. A horizontal flip gives 180 − angle (45 to
  // 135), a clockwise turn gives angle − 90. The result is not wrapped: 0 becomes −90, not 270.
  const struct {
    Affine affine;
    float angle, expected;
  } cases[] = {
      {flip, 90.0f, 90.0f}, {flip, 0.0f, 180.0f}, {flip, 45.0f, 135.0f}, {cw, 0.0f, -90.0f}, {cw, 90.0f, 0.0f},
  };
  for (const auto& c : cases) {
    float angle = c.angle;
    // Passed along because the call takes an offset; the check below looks at the angle.
    std::pair<float, float> offset{2.0f, 3.0f};
    canvas_geom::map_gradient_angle(c.affine, angle, offset);
    EXPECT_FLOAT_EQ(angle, c.expected) << c.angle;
  }
  // A 30° rotation removes the guides.
  Document d("Doc", 10, 10, ColorMode::Rgb, SampleType::U8);
  d.guides.horizontal = {3};
  d.guides.vertical = {4};
  // The angle is π/6 in radians. A guide has a single coordinate on one axis, so a slanted one
  // cannot be stored.
  canvas_geom::transform_doc_marks(d, Affine::rotate(0.5235987755982988));
  EXPECT_TRUE(d.guides.horizontal.empty() && d.guides.vertical.empty());
}

TEST(CanvasGeometryTest, RefreshRendersShapesAndLaysTextOut) {
  // A shape layer's rendering covers the canvas after a refresh; a type layer is laid out again,
  // unless its font is missing: then it keeps its pixels and only its PSD type data is rebuilt.
  Document d("Doc", 6, 4, ColorMode::Rgb, SampleType::U8);
  corvanthel_doc::vector::ShapeLayer shape;
  corvanthel_doc::vector::Subpath sub;
  sub.closed = true;
  // The square reaches far past the 6 × 4 canvas on every side, so the bounds expected below show
  // that the rendering is cut to the canvas.
  for (Point p : {Point{-10, -10}, Point{100, -10}, Point{100, 100}, Point{-10, 100}})
    sub.knots.push_back(corvanthel_doc::vector::Knot::corner(p));
  shape.path.subpaths.push_back(sub);
  shape.fill = corvanthel_doc::Fill{corvanthel_doc::Fill::Solid{{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  d.layers.emplace_back("shape", LayerContent{std::move(shape)});
  corvanthel_doc::text::TextLayer text;
  text.text = "x";
  // The run and the paragraph each have length 1, to match the one character of the text.
  text.runs = {{1, {}}};
  text.runs[0].style.font_family = "Inter";
  text.paragraphs = {{1, {}}};
  text.cache = gray_with({{1, 1}});
  corvanthel_doc::text::TextLayer missing = text;
  missing.runs[0].style.font_family = "No Such Family Anywhere";
  // The layer gets a copy, so the local text keeps the old cache for the comparison after the
  // refresh.
  d.layers.emplace_back("text", LayerContent{text});
  d.layers.emplace_back("missing", LayerContent{missing});
  canvas_geom::refresh::rec(d, d.layers, false);
  const auto& cache = std::get<corvanthel_doc::vector::ShapeLayer>(d.layers[0].content.kind).cache;
  // Stops the test here if there is no rendering, because the next line dereferences it.
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->content_bounds(), (Rect{0, 0, 6, 4}));
  const auto& laid = std::get<corvanthel_doc::text::TextLayer>(d.layers[1].content.kind);
  EXPECT_NE(laid.cache, text.cache);
  EXPECT_TRUE(laid.psd_raw);
  const auto& kept = std::get<corvanthel_doc::text::TextLayer>(d.layers[2].content.kind);
  EXPECT_EQ(kept.cache, missing.cache);
  EXPECT_TRUE(kept.psd_raw);
}

}  // namespace
}  // namespace canvas_geom_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace canvas_geom_test {
namespace {

using namespace testing;

TEST(DesaturateTest, SelectionAndMaskTargets) {
  // Selected pixels turn gray (red at saturation −100 keeps its lightness: 0.5); the rest stay.
  Session s;
  Document d = small_document();
  s.add_document(std::move(d), std::nullopt);
  // Covers x 4 to 7 and y 4 to 11, so (5, 5) is inside and (10, 10) outside.
  run(s, "select.rect", R"({"x":4,"y":4,"width":4,"height":8})");
  EXPECT_TRUE(run(s, "image.adjustments.desaturate").is_null());
  const Layer& l = s.active_doc()->doc->layers[1];
  const auto gray = l.content.as_raster()->rgba(5, 5);
  EXPECT_NEAR(gray[0], gray[1], 1.0f / 255.0f);
  EXPECT_NEAR(gray[1], gray[2], 1.0f / 255.0f);
  // The lightness of pure red is (1 + 0) / 2 = 0.5, which falls between the 8-bit levels 127 and
  // 128; the tolerance of one and a half levels accepts either.
  EXPECT_NEAR(gray[0], 0.5f, 1.5f / 255.0f);
  EXPECT_EQ(l.content.as_raster()->rgba(10, 10), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Desaturate");

  // With the mask targeted the mask changes, not the pixels.
  run(s, "select.deselect");
  run(s, "layer.layerMask.revealAll");
  const Surface before = s.active_doc()->doc->layers[1].mask->surface;
  run(s, "image.adjustments.desaturate", R"({"target":"mask"})");
  EXPECT_EQ(s.active_doc()->doc->layers[1].content.as_raster()->rgba(10, 10), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(s.active_doc()->doc->layers[1].mask->surface, before);  // gray stays gray

  // Not a pixel layer: the command is unavailable.
  run(s, "layer.new.group");
  EXPECT_EQ(run_error(s, "image.adjustments.desaturate"),
            "command `image.adjustments.desaturate` is not available right now: active layer is a Group layer, not a "
            "pixel layer");
}

}  // namespace
}  // namespace canvas_geom_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace canvas_geom_test {
namespace {

using namespace testing;

TEST(TranslateLayerTest, GroupsMasksFramesAndText) {
  Document d("Doc", 10, 10, ColorMode::Rgb, SampleType::U8);
  Layer a = pixel_layer("a", Rect::from_size(1, 1, 1, 1), {1, 0, 0, 1});
  a.mask = corvanthel_doc::LayerMask::reveal_all();
  a.mask->surface = gray_with({{2, 2}});
  Layer b = pixel_layer("b", Rect::from_size(300, 4, 1, 1), {0, 1, 0, 1});
  // Hidden by default, so the one white pixel set below differs from the default and gives the
  // mask bounds to check.
  b.mask = corvanthel_doc::LayerMask::hide_all();
  b.mask->linked = false;
  b.mask->surface.fill_rect(Rect::from_size(0, 0, 1, 1), std::vector<float>{1.0f});
  std::vector<Layer> kids;
  kids.push_back(std::move(a));
  kids.push_back(std::move(b));
  Layer group("g", LayerContent::group(std::move(kids)));
  group.content.as_group()->artboard = corvanthel_doc::comps::Artboard{{0, 0, 10, 10}, {}, ""};
  // Moving the group moves its children, their linked masks and the artboard frame by (5, −3). The
  // pixel at (1, 1) lands at (6, −2), above the canvas, and must not be dropped.
  commands::translate_layer(d, group, 5, -3);
  const auto& children = *group.children();
  EXPECT_EQ(marked(*children[0].content.as_raster()), std::vector<Pos>({{6, -2}}));
  EXPECT_EQ(marked(children[0].mask->surface), std::vector<Pos>({{7, -1}}));
  EXPECT_EQ(marked(*children[1].content.as_raster()), std::vector<Pos>({{305, 1}}));
  EXPECT_EQ(children[1].mask->surface.content_bounds(), (Rect{0, 0, 1, 1}));  // unlinked: stays
  EXPECT_EQ(group.content.as_group()->artboard->rect, (Rect{5, -3, 15, 7}));

  // A frame at the 32-bit limit stays there.
  Layer edge("edge", LayerContent::group());
  // The right edge is the largest 32-bit value, so adding 5 would overflow; the sum has to stop at
  // the limit instead.
  edge.content.as_group()->artboard = corvanthel_doc::comps::Artboard{{0, 0, 2147483647, 10}, {}, ""};
  commands::translate_layer(d, edge, 5, 0);
  EXPECT_EQ(edge.content.as_group()->artboard->rect.x1, 2147483647);

  // A text layer moves its transform and, with no layout engine here, its rendered pixels.
  corvanthel_doc::text::TextLayer text;
  text.cache = gray_with({{1, 1}});
  Layer t("t", LayerContent{text});
  commands::translate_layer(d, t, 2, 3);
  const auto& moved = std::get<corvanthel_doc::text::TextLayer>(t.content.kind);
  // Elements 4 and 5 of the matrix hold the translation, which starts at zero and so equals the
  // move itself.
  EXPECT_EQ(moved.transform.m[4], 2.0);
  EXPECT_EQ(moved.transform.m[5], 3.0);
  // The cached pixels must move by the same amount as the transform, (1, 1) to (3, 4), or the
  // picture and the text position would disagree.
  EXPECT_EQ(marked(*moved.cache), std::vector<Pos>({{3, 4}}));
}

}  // namespace
}  // namespace canvas_geom_test
}  // namespace corvanthel_engine
