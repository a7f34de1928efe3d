// Image Size and the document visitors: target sizes and resolutions worked out by hand, every
// kind of pixel surface resized (positions checked on a 40 × 20 canvas scaled to 80 × 10), masks
// and channels always resampled bilinearly, vector geometry and effect sizes scaled by the
// factors, undo and redo, and the command record.
#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "image/image_cmds.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine {
namespace image_cmds_test {
namespace {

using namespace testing;
using corvanthel_doc::LayerMask;
using corvanthel_geom::Affine;
using corvanthel_geom::Point;
namespace fx = corvanthel_doc::effects;
namespace vec = corvanthel_doc::vector;

const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

vec::Path rect_path(double x0, double y0, double x1, double y1) {
  vec::Subpath sub;
  sub.closed = true;
  for (Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    sub.knots.push_back(vec::Knot::corner(p));
  vec::Path path;
  path.subpaths.push_back(sub);
  return path;
}

// A gray surface (default `background`) holding `value` over `r`.
Surface gray(const Rect& r, float value, float background = 0.0f) {
  Surface s = Surface::with_default(kGray8, std::vector<float>{background});
  s.fill_rect(r, std::vector<float>{value});
  return s;
}

// A gray surface black left of x = 10 and white from there on, over the whole 40 × 20 canvas.
Surface step_edge() {
  Surface s = gray(Rect{0, 0, 10, 20}, 0.0f, 1.0f);
  s.fill_rect(Rect{10, 0, 40, 20}, std::vector<float>{1.0f});
  return s;
}

Document empty_document(std::uint32_t w, std::uint32_t h) {
  return Document("Doc", w, h, ColorMode::Rgb, SampleType::U8);
}

struct SizeCase {
  const char* params;
  std::uint32_t width, height;
};

TEST(ImageSizeTest, TargetSizesFromTheParameters) {
  // On a 1000 × 600 document.
  const SizeCase cases[] = {
      {R"({"width":500})", 500, 300},
      {R"({"height":300})", 500, 300},
      {R"({"width":333})", 333, 200},  // 199.8 rounds up
      {R"({"width":500,"height":500})", 500, 500},
      {R"({"width":500.0,"height":250.0})", 500, 250},
      {R"({"width":0.4})", 1, 1},
      {R"({"width":-20,"height":0})", 1, 1},
      {R"({"width":1e9})", 300000, 300000},
      {R"({"width":2.5,"height":3.5})", 3, 4},  // halves away from zero
      {R"({"width":"500"})", 1000, 600},        // another JSON type counts as absent
      {R"({"width":null,"height":[300]})", 1000, 600},
      {R"({})", 1000, 600},
      {"null", 1000, 600},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(empty_document(1000, 600), std::nullopt);
    const json::Value result = run(s, "image.imageSize", c.params);
    EXPECT_EQ(result, (json::Value(json::Object{{"width", c.width}, {"height", c.height}})));
    EXPECT_EQ(s.active_doc()->doc->size.width, c.width);
    EXPECT_EQ(s.active_doc()->doc->size.height, c.height);
    EXPECT_EQ(s.active_doc()->history.current_label(), "Image Size");
  }
}

// A layer that fills the canvas fills the new canvas exactly, whatever the new height: the
// scale 411 / 300 applied to 300 rows reads 411.00000000000006 in doubles, and its ceiling
// once gave the layer a 412th row, which Canvas Size then showed.
TEST(ImageSizeTest, AFullLayerEndsOnTheNewCanvasEdge) {
  const auto filled = [](std::uint32_t w, std::uint32_t h) {
    Session s;
    Document d("Doc", w, h, ColorMode::Grayscale, SampleType::U8);
    d.layers.emplace_back("full", LayerContent::raster(gray(Rect::from_size(0, 0, w, h), 1.0f)));
    s.add_document(std::move(d), std::nullopt);
    return s;
  };
  const auto layer_bounds = [](const Session& s) {
    return s.active_doc()->doc->layers[0].content.as_raster()->content_bounds();
  };
  Session s = filled(400, 300);
  run(s, "image.imageSize", R"({"width":548,"height":411})");
  EXPECT_EQ(layer_bounds(s), (Rect{0, 0, 548, 411}));
  run(s, "image.canvasSize", R"({"width":560,"height":420,"anchor":"topLeft"})");
  EXPECT_EQ(layer_bounds(s), (Rect{0, 0, 548, 411}));

  // Every height up to twice the source's, on narrow documents of a few heights.
  std::vector<std::string> wrong;
  for (const std::uint32_t from : {300u, 7u}) {
    for (std::uint32_t to = 1; to <= 2 * from + 1; ++to) {
      Session each = filled(3, from);
      run(each, "image.imageSize", fmt::format(R"({{"width":3,"height":{}}})", to));
      const Rect got = layer_bounds(each);
      if (got != Rect::from_size(0, 0, 3, to))
        wrong.push_back(fmt::format("{} to {}: rows {}..{}", from, to, got.y0, got.y1));
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST(ImageSizeTest, ResolutionAndMethodNone) {
  const struct {
    const char* params;
    float resolution;
  } cases[] = {
      {R"({"resolution":300})", 300.0f},
      {R"({"resolution":150.5})", 150.5f},
      {R"({"resolution":0})", 1.0f},
      {R"({"resolution":-4})", 1.0f},
      {R"({"resolution":20000})", 10000.0f},
      {R"({"resolution":"300"})", 72.0f},  // a string leaves it
  };
  for (const auto& c : cases) {
    Session s;
    s.add_document(empty_document(10, 10), std::nullopt);
    run(s, "image.imageSize", c.params);
    EXPECT_FLOAT_EQ(s.active_doc()->doc->resolution_dpi, c.resolution) << c.params;
  }
  // "none" keeps the pixels and the size, still sets the resolution, records the step and
  // answers the requested size.
  Session s;
  s.add_document(small_document(40, 20), std::nullopt);
  const Document before = *s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(run(s, "image.imageSize", R"({"width":80,"resample":"none","resolution":300})"),
            parse(R"({"height":40,"width":80})"));
  const Document& after = *s.active_doc()->doc;
  EXPECT_EQ(after.size.width, 40u);
  EXPECT_EQ(after.size.height, 20u);
  EXPECT_FLOAT_EQ(after.resolution_dpi, 300.0f);
  EXPECT_EQ(after.layers, before.layers);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Image Size");
}

TEST(ImageSizeTest, IdentityScaleResamplesNothingButRecordsTheStep) {
  Session s;
  s.add_document(small_document(40, 20), std::nullopt);
  const Document before = *s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  run(s, "image.imageSize", R"({"width":40,"height":20,"resample":"lanczos"})");
  const Document& after = *s.active_doc()->doc;
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  // The tiles are the very same objects: nothing was copied or resampled.
  const Surface& a = *after.layers[1].content.as_raster();
  const Surface& b = *before.layers[1].content.as_raster();
  ASSERT_EQ(a.tiles().size(), b.tiles().size());
  EXPECT_TRUE(std::equal(a.tiles().begin(), a.tiles().end(), b.tiles().begin(),
                         [](const auto& x, const auto& y) { return x.second == y.second; }));
}

// A 40 × 20 document holding every kind of surface and geometry, each with a mark whose place
// after the scale to 80 × 10 is worked out in the test.
Document every_kind() {
  Document d = empty_document(40, 20);
  // Raster with a mask, and a block partly left of the canvas.
  Layer px = pixel_layer("px", Rect{4, 4, 12, 8}, {1, 0, 0, 1});
  px.content.as_raster()->fill_rect(Rect{-6, 0, -2, 4}, std::vector<float>{0, 0, 1, 1});
  px.mask = LayerMask::reveal_all();
  px.mask->surface = step_edge();
  px.vector_mask = vec::VectorMask{};
  px.vector_mask->path = rect_path(10, 5, 20, 15);
  d.layers.push_back(std::move(px));
  // A group with a child.
  std::vector<Layer> kids;
  kids.push_back(pixel_layer("child", Rect{20, 10, 24, 12}, {0, 1, 0, 1}));
  d.layers.emplace_back("group", LayerContent::group(std::move(kids)));
  // A fill layer with its cache.
  const corvanthel_doc::Fill fill{corvanthel_doc::Fill::Solid{corvanthel_color::Color{}}};
  Layer fill_layer("fill", LayerContent{fill});
  Surface fill_pixels(kRgba8);
  fill_pixels.fill_rect(Rect{0, 0, 8, 4}, std::vector<float>{0, 0, 0, 1});
  fill_layer.fill_cache = corvanthel_doc::FillCache{fill, fill_pixels};
  d.layers.push_back(std::move(fill_layer));
  // Text with its rendering.
  corvanthel_doc::text::TextLayer text;
  text.text = "Hi";
  text.transform = Affine{{1, 0, 0, 1, 6, 8}};
  Surface glyphs(kRgba8);
  glyphs.fill_rect(Rect{6, 6, 10, 8}, std::vector<float>{0, 0, 0, 1});
  text.cache = glyphs;
  d.layers.emplace_back("text", LayerContent{text});
  // A shape, rendered again after the change.
  vec::ShapeLayer shape;
  shape.path = rect_path(30, 2, 36, 6);
  shape.fill = corvanthel_doc::Fill{
      corvanthel_doc::Fill::Solid{corvanthel_color::Color{ColorMode::Rgb, {1, 1, 0, 0}, 1}}};
  d.layers.emplace_back("shape", LayerContent{shape});
  // A smart object with its rendering and filter mask.
  LayerContent::Smart smart{};
  smart.source.kind = corvanthel_doc::SmartSource::Linked{"/nowhere/a.png"};
  smart.transform = Affine{{1, 0, 0, 1, 2, 2}};
  Surface rendered(kRgba8);
  rendered.fill_rect(Rect{2, 2, 6, 4}, std::vector<float>{1, 1, 1, 1});
  smart.cache = rendered;
  smart.filter_mask = LayerMask::reveal_all();
  smart.filter_mask->surface = step_edge();
  d.layers.emplace_back("smart", LayerContent{smart});
  // Document channels, quick mask and selection.
  d.channels.push_back(
      corvanthel_doc::AlphaChannel{"Alpha 1", step_edge(), std::nullopt, {}, 0.5f, {}});
  d.quick_mask =
      corvanthel_doc::AlphaChannel{"Quick Mask", step_edge(), std::nullopt, {}, 0.5f, {}};
  d.selection = step_edge();
  // Marks.
  d.guides.horizontal = {10};
  d.guides.vertical = {10};
  corvanthel_doc::slices::Slice slice;
  slice.id = 1;
  slice.rect = {4, 4, 12, 8};
  d.slices.list.push_back(slice);
  d.paths.push_back(vec::NamedPath{});
  d.paths.back().name = "Path 1";
  d.paths.back().path = rect_path(1, 1, 3, 3);
  return d;
}

TEST(ImageSizeTest, EverySurfaceAndEveryGeometryIsScaled) {
  // 40 × 20 to 80 × 10: twice as wide, half as high. With nearest neighbour, output column x
  // reads source column floor((x + 0.5) / 2) and output row y reads source row 2y + 1.
  Session s;
  s.add_document(every_kind(), std::nullopt);
  const Document before = *s.active_doc()->doc;
  EXPECT_EQ(run(s, "image.imageSize", R"({"width":80,"height":10,"resample":"nearest"})"),
            parse(R"({"height":10,"width":80})"));
  const Document& d = *s.active_doc()->doc;
  EXPECT_EQ(d.size.width, 80u);
  EXPECT_EQ(d.size.height, 10u);
  EXPECT_FLOAT_EQ(d.resolution_dpi, 72.0f);

  const Layer& px = d.layers[0];
  const Surface& pixels = *px.content.as_raster();
  // Source rows 4..7 are output rows 2 and 3; the block beyond the canvas is kept and scaled.
  EXPECT_EQ(pixels.content_bounds(), (Rect{-12, 0, 24, 4}));
  EXPECT_EQ(pixels.rgba(8, 2), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(pixels.rgba(-12, 0), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(pixels.rgba(-3, 1)[3], 0.0f);
  EXPECT_EQ(d.layers[1].children()->front().content.as_raster()->content_bounds(),
            (Rect{40, 5, 48, 6}));
  EXPECT_EQ(d.layers[2].fill_cache->surface.content_bounds(), (Rect{0, 0, 16, 2}));
  const auto& text = std::get<corvanthel_doc::text::TextLayer>(d.layers[3].content.kind);
  EXPECT_EQ(text.transform, (Affine{{2, 0, 0, 0.5, 12, 4}}));
  // The text is laid out again through its scaled transform, not its old rendering stretched.
  corvanthel_doc::text::TextLayer fresh = text;
  type_cmds::refresh_geometry(d, fresh);
  ASSERT_TRUE(text.cache && fresh.cache);
  EXPECT_EQ(text.cache->content_bounds(), fresh.cache->content_bounds());
  EXPECT_NE(text.cache->content_bounds(), (Rect{12, 3, 20, 4}));
  // The shape is drawn again from its scaled path: (60, 1)-(72, 3).
  const auto& shape = std::get<vec::ShapeLayer>(d.layers[4].content.kind);
  EXPECT_EQ(shape.path, rect_path(60, 1, 72, 3));
  ASSERT_TRUE(shape.cache);
  EXPECT_EQ(shape.cache->content_bounds(), (Rect{60, 1, 72, 3}));
  const auto& smart = std::get<LayerContent::Smart>(d.layers[5].content.kind);
  EXPECT_EQ(smart.cache->content_bounds(), (Rect{4, 1, 12, 2}));
  EXPECT_EQ(smart.transform, (Affine{{2, 0, 0, 0.5, 4, 1}}));

  // Every mask and channel has its black-to-white step moved from x = 10 to x = 20, resampled
  // bilinearly although nearest was asked for: 19 mixes 3/4 black with 1/4 white; 20 lies past
  // the scaled bounds of the black content and reads the white default.
  const std::pair<const char*, const Surface*> masks[] = {
      {"layer mask", &px.mask->surface},
      {"filter mask", &smart.filter_mask->surface},
      {"alpha channel", &d.channels[0].surface},
      {"quick mask", &d.quick_mask->surface},
      {"selection", &*d.selection},
  };
  for (const auto& [what, m] : masks) {
    SCOPED_TRACE(what);
    for (std::int32_t y : {0, 5, 9}) {
      EXPECT_FLOAT_EQ(value_at(*m, 18, y), 0.0f);
      EXPECT_NEAR(value_at(*m, 19, y), 0.25f, 0.5f / 255);
      EXPECT_FLOAT_EQ(value_at(*m, 20, y), 1.0f);
      EXPECT_FLOAT_EQ(value_at(*m, 21, y), 1.0f);
      EXPECT_FLOAT_EQ(value_at(*m, 79, y), 1.0f);
    }
    EXPECT_FLOAT_EQ(value_at(*m, 0, 10), 1.0f);  // below the canvas: the default
  }

  // Vector data and marks.
  EXPECT_EQ(px.vector_mask->path, rect_path(20, 2.5, 40, 7.5));
  EXPECT_EQ(d.paths[0].path, rect_path(2, 0.5, 6, 1.5));
  EXPECT_EQ(d.guides.horizontal, std::vector<float>{5});
  EXPECT_EQ(d.guides.vertical, std::vector<float>{20});
  EXPECT_EQ(d.slices.list[0].rect, (Rect{8, 2, 24, 4}));

  // Undo brings back the document as it was, redo the resized one.
  const Document resized = d;
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(*s.active_doc()->doc, before);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(*s.active_doc()->doc, resized);
}

TEST(ImageSizeTest, MethodNames) {
  // A black-to-white step on an opaque gray layer of 40 × 20 doubled in width: nearest keeps
  // the step hard (column 19 black), the others mix it. Method names are compared exactly; a
  // value that is not a text means bicubic, and so do the two named bicubic variants.
  const auto column19 = [](const char* resample) {
    Session s;
    Document d("Doc", 40, 20, ColorMode::Grayscale, SampleType::U8);
    Surface layer({ColorMode::Grayscale, SampleType::U8, true});
    layer.fill_rect(Rect{0, 0, 10, 20}, std::vector<float>{0, 1});
    layer.fill_rect(Rect{10, 0, 40, 20}, std::vector<float>{1, 1});
    d.layers.emplace_back("gray", LayerContent::raster(layer));
    s.add_document(std::move(d), std::nullopt);
    run(s, "image.imageSize",
        std::string(R"({"width":80,"height":20,"resample":)") + resample + "}");
    return value_at(*s.active_doc()->doc->layers[0].content.as_raster(), 19, 10);
  };
  const float bicubic = column19(R"("bicubic")");
  EXPECT_FLOAT_EQ(column19(R"("nearest")"), 0.0f);
  EXPECT_FLOAT_EQ(column19(R"("nearestNeighbor")"), 0.0f);
  EXPECT_NEAR(column19(R"("bilinear")"), 0.25f, 0.5f / 255);
  // Catmull-Rom at a quarter past pixel 9: weights −0.0703, 0.8672, 0.2266, −0.0234 on 8..11.
  EXPECT_NEAR(bicubic, 0.2031f, 0.5f / 255);
  EXPECT_NE(column19(R"("lanczos")"), bicubic);
  EXPECT_NE(column19(R"("preserveDetails")"), column19(R"("lanczos")"));
  for (const char* other : {R"("bicubicSmoother")", R"("bicubicSharper")", "7", "null"})
    EXPECT_FLOAT_EQ(column19(other), bicubic) << other;
  Session s;
  s.add_document(empty_document(10, 10), std::nullopt);
  EXPECT_EQ(run(s, "image.imageSize", R"({"width":20})"), parse(R"({"height":20,"width":20})"));
}

// A resampling word that names no method is refused, with the document as it was, by Image Size
// and by the commands that hand their word to it, also when the size would not change. Fit Image
// reports it as Image Size's; Save for Web, which reads the word itself, as its own.
TEST(ImageSizeTest, UnknownMethodNamesAreRefused) {
  const char* const commands[][3] = {
      {"image.imageSize", R"({{"width":20,"resample":"{}"}})", "image.imageSize"},
      {"image.imageSize", R"({{"resample":"{}"}})", "image.imageSize"},
      {"file.automate.fitImage", R"({{"width":5,"height":5,"resample":"{}"}})", "image.imageSize"},
      {"file.automate.fitImage", R"({{"width":40,"height":40,"resample":"{}"}})",
       "image.imageSize"},
      {"file.export.saveForWebLegacy", R"({{"width":20,"resample":"{}"}})",
       "file.export.saveForWebLegacy"},
      {"file.export.saveForWebLegacy", R"({{"resample":"{}"}})", "file.export.saveForWebLegacy"},
  };
  for (const char* name : {"cubic", "Bicubic", "Nearest", "bilinear ", "", "nearest-neighbor"}) {
    for (const auto& [id, params, named] : commands) {
      SCOPED_TRACE(fmt::format("{} {}", id, fmt::format(fmt::runtime(params), name)));
      Session s;
      s.add_document(small_document(10, 10), std::nullopt);
      const auto before = s.active_doc()->doc;
      const std::size_t steps = s.active_doc()->history.past().size();
      const auto refused = s.execute(id, parse(fmt::format(fmt::runtime(params), name)));
      EXPECT_EQ(error_text(refused),
                fmt::format("invalid parameters for `{}`: unknown resample `{}` "
                            "(bicubic|bilinear|nearest|lanczos|preserveDetails|none)",
                            named, name));
      EXPECT_EQ(s.active_doc()->doc, before);
      EXPECT_EQ(s.active_doc()->history.past().size(), steps);
    }
  }
  // Every listed word is taken by each of them.
  for (const char* name : {"bicubic", "bilinear", "nearest", "nearestNeighbor", "lanczos",
                           "preserveDetails", "bicubicSmoother", "bicubicSharper"}) {
    for (const auto& [id, params, named] : commands) {
      SCOPED_TRACE(fmt::format("{} {}", id, fmt::format(fmt::runtime(params), name)));
      Session s;
      s.add_document(small_document(10, 10), std::nullopt);
      const auto done = s.execute(id, parse(fmt::format(fmt::runtime(params), name)));
      EXPECT_TRUE(done) << error_text(done);
    }
  }
}

TEST(ImageSizeTest, EffectSizesFollowTheMeanScale) {
  // 40 × 20 to 80 × 30: sx = 2, sy = 1.5, the effects scale by 1.75.
  Document d = empty_document(40, 20);
  Layer top = pixel_layer("top", Rect{0, 0, 4, 4}, {1, 1, 1, 1});
  fx::Effect::DropShadow shadow{};
  shadow.distance = 10;
  shadow.size = 4;
  shadow.spread = 30;
  shadow.angle = 120;
  fx::Effect::BevelEmboss bevel{};
  bevel.size = 5;
  bevel.soften = 2;
  bevel.depth = 100;
  fx::Effect::Stroke stroke{};
  stroke.size = 3;
  stroke.paint.kind = fx::FxPaint::Pattern{"p", "id", 1.0f};
  fx::Effect::PatternOverlay overlay{};
  overlay.scale = 0.5f;
  overlay.angle = 30;
  fx::Effect::InnerGlow glow{};
  glow.size = 6;
  glow.range = 50;
  fx::Effect::Satin satin{};
  satin.distance = 8;
  satin.size = 2;
  fx::Effect::ColorOverlay color{};
  color.common.opacity = 0.5f;
  top.effects.items = {{shadow}, {bevel}, {stroke}, {overlay}, {glow}, {satin}, {color}};
  top.effects.psd_raw =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  std::vector<Layer> kids;
  kids.push_back(top);
  d.layers.emplace_back("group", LayerContent::group(std::move(kids)));
  Session s;
  s.add_document(std::move(d), std::nullopt);
  run(s, "image.imageSize", R"({"width":80,"height":30})");
  const Layer& l = s.active_doc()->doc->layers[0].children()->front();
  const auto& items = l.effects.items;
  ASSERT_EQ(items.size(), 7u);
  const auto& sh = std::get<fx::Effect::DropShadow>(items[0].kind);
  EXPECT_FLOAT_EQ(sh.distance, 17.5f);
  EXPECT_FLOAT_EQ(sh.size, 7.0f);
  EXPECT_FLOAT_EQ(sh.spread, 30.0f);
  EXPECT_FLOAT_EQ(sh.angle, 120.0f);
  const auto& bv = std::get<fx::Effect::BevelEmboss>(items[1].kind);
  EXPECT_FLOAT_EQ(bv.size, 8.75f);
  EXPECT_FLOAT_EQ(bv.soften, 3.5f);
  EXPECT_FLOAT_EQ(bv.depth, 100.0f);
  const auto& st = std::get<fx::Effect::Stroke>(items[2].kind);
  EXPECT_FLOAT_EQ(st.size, 5.25f);
  EXPECT_FLOAT_EQ(std::get<fx::FxPaint::Pattern>(st.paint.kind).scale, 1.75f);
  const auto& po = std::get<fx::Effect::PatternOverlay>(items[3].kind);
  EXPECT_FLOAT_EQ(po.scale, 0.875f);
  EXPECT_FLOAT_EQ(po.angle, 30.0f);
  const auto& gl = std::get<fx::Effect::InnerGlow>(items[4].kind);
  EXPECT_FLOAT_EQ(gl.size, 10.5f);
  EXPECT_FLOAT_EQ(gl.range, 50.0f);
  const auto& sa = std::get<fx::Effect::Satin>(items[5].kind);
  EXPECT_FLOAT_EQ(sa.distance, 14.0f);
  EXPECT_FLOAT_EQ(sa.size, 3.5f);
  EXPECT_EQ(items[6], (fx::Effect{color}));
  EXPECT_FALSE(l.effects.psd_raw);

  // Factor 1 keeps the kept block and every setting.
  Layer same = top;
  image_cmds::scale_effects(same, 1.0f);
  EXPECT_EQ(same.effects, top.effects);
  EXPECT_TRUE(same.effects.psd_raw);
}

TEST(ImageSizeTest, VisitorOrderAndMaskFlag) {
  Document d = every_kind();
  // Pre-order, siblings bottom to top, a group before its children.
  std::vector<std::string> names;
  image_cmds::for_each_layer(d.layers, [&](Layer& l) { names.push_back(l.name); });
  EXPECT_EQ(names,
            (std::vector<std::string>{"px", "group", "child", "fill", "text", "shape", "smart"}));
  // Surfaces: the layer mask, the pixels, the child, the fill cache, the text rendering and the
  // smart object's rendering and filter mask; the shape has no rendering yet.
  std::size_t all = 0, masks = 0, without = 0;
  image_cmds::for_each_surface(d.layers, true, [&](Surface&, bool is_mask) {
    ++all;
    masks += is_mask ? 1 : 0;
  });
  image_cmds::for_each_surface(d.layers, false, [&](Surface&, bool is_mask) {
    ++without;
    EXPECT_FALSE(is_mask);
  });
  EXPECT_EQ(all, 7u);
  EXPECT_EQ(masks, 2u);
  EXPECT_EQ(without, 5u);
}

TEST(ImageSizeTest, PixelsBeyondTheMachinesMemoryAreRefused) {
  // 1000 × 1000 opaque pixels to 300000 × 300000: 360 GB of 8-bit RGBA, more than any test
  // machine holds. The document and its history stay as they were.
  Session s;
  s.add_document(
      Document::with_background("Doc", 1000, 1000, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
      std::nullopt);
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  const std::string error = run_error(s, "image.imageSize", R"({"width":1e9})");
  EXPECT_TRUE(error.starts_with(
      "Could not resize the image to 300000 × 300000 pixels because its pixels would need "
      "360.0 GB and this computer has "))
      << error;
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
}

TEST(ImageSizeTest, RecordAndNoDocument) {
  const CommandSpec* spec = commands::find("image.imageSize");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Image Size…");
  ASSERT_EQ(spec->menu.size(), 1u);
  EXPECT_EQ(spec->menu[0], "Image");
  EXPECT_EQ(
      spec->params,
      R"({"width":px,"height":px,"resolution":ppi,"resample":"bicubic|bilinear|nearest|lanczos|preserveDetails|none"="bicubic"})");
  EXPECT_FALSE(spec->shortcut);
  EXPECT_TRUE(spec->mutating);
  Session s;
  EXPECT_EQ(run_error(s, "image.imageSize", R"({"width":10})"),
            "command `image.imageSize` is not available right now: no document open");
  EXPECT_EQ(image_cmds::image_size(s, parse(R"({"width":10})"), RunCtx{}).error(),
            EngineError::no_document());
}

}  // namespace
}  // namespace image_cmds_test
}  // namespace corvanthel_engine
