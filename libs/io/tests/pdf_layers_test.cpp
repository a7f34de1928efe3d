// Pages rebuilt as layers: the layer tree a page drawn by cairo comes back as (names, kinds,
// blend modes, opacity, vector masks), the path conversions the builder relies on, and the
// composite of the rebuilt layers against MuPDF's own rendering of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/pdf.hpp"
#include "pdf/layers.hpp"
#include "pdf_files.hpp"

namespace pdf_layers_test {
namespace {

using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Layer;
using corvanthel_io::pdf::layers::Element;
using corvanthel_io::pdf::layers::Op;
using Bytes = std::vector<std::uint8_t>;

// The checks run in order and the first match wins. Content that is neither a group, a raster, a
// shape nor text prints as "other", and this is why gradient fill layers appear as "Gradient Fill
// other" in the tables further down.
std::string layer_kind(const Layer& l) {
  if (l.content.as_group() != nullptr) return "group";
  if (l.content.as_raster() != nullptr) return "pixels";
  if (std::holds_alternative<corvanthel_vector::ShapeLayer>(l.content.kind)) return "shape";
  if (std::holds_alternative<corvanthel_doc::text::TextLayer>(l.content.kind)) return "text";
  return "other";
}

// One line per layer, top-level layers bottom first, children indented under their group:
// "name kind blend opacity[ mask]".
void describe(const corvanthel_doc::LayerList& layers, int depth, std::vector<std::string>& out) {
  for (const Layer& l : layers) {
    // Three decimals keep an opacity of 0.998 apart from 1.000, which the group dissolving test
    // depends on. The blend name comes from the library, so renaming a mode there changes every
    // table that lists it.
    out.push_back(fmt::format("{}{} {} {} {:.3f}{}", std::string(depth * 2, ' '), l.name,
                              layer_kind(l), corvanthel_color::blend::name(l.blend), l.opacity,
                              l.vector_mask ? " mask" : ""));
    // A group's line is pushed before its children, and each depth adds two spaces, so "  Shape
    // shape Normal 1.000" is a child of the nearest less indented line above it.
    if (const auto* g = l.content.as_group()) describe(g->children, depth + 1, out);
  }
}

// One opened page together with what the tests compare: the table is derived from
// `document.layers` by describe(), and the notices are the messages the import returned beside the
// document.
struct Rebuilt {
  corvanthel_doc::Document document;
  std::vector<std::string> table;
  std::vector<std::string> notices;
};

// The first page of `pdf` opened as layers at 72 ppi (one pixel a point).
Rebuilt rebuild(const Bytes& pdf, float ppi = 72) {
  // With `as_pixels` off the page is opened as layers. The resolution sets the scale of all
  // coordinates: at the default 72 a cairo position of 10 stays at pixel 10, while at 144 it lands
  // at 20.
  corvanthel_io::pdf::PdfOpenOptions options;
  options.as_pixels = false;
  options.resolution = ppi;
  auto result = corvanthel_io::pdf::open_page_with("page.pdf", pdf, options);
  // EXPECT is used because an ASSERT needs a function returning void. A failed open is therefore
  // reported here and execution goes on to the fallback below.
  EXPECT_TRUE(result.has_value()) << (result ? "" : corvanthel_io::to_string(result.error()));
  if (!result)
    return {corvanthel_doc::Document("", 1, 1, corvanthel_color::ColorMode::Rgb,
                                     corvanthel_color::SampleType::U8),
            {},
            {}};
  // The document is moved out first and described afterwards from its new home, so the table is
  // built from the very layers the caller receives.
  Rebuilt out{std::move(result->document), {}, std::move(result->notices)};
  describe(out.document.layers, 0, out.table);
  return out;
}

// Runs `draw` on a one-page PDF surface of w × h points and returns the file's bytes. The page
// index cairo_pdf hands to its callback is dropped because there is a single page.
Bytes drawn(const std::function<void(cairo_t*)>& draw, double w = 200, double h = 200) {
  return pdf_test::cairo_pdf(w, h, 1, [&](cairo_t* cr, int) { draw(cr); });
}

// Draws with whatever operator, clip and fill rule the context holds at the time, so callers set
// those first. The colour stays set as the source afterwards, while cairo_fill consumes the path
// and leaves none for the next call.
void rect_fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b,
               double a = 1) {
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// std::get throws when the layer is not a shape, which gtest reports as a failed test. The
// reference points into the layer, so the Rebuilt that owns it must outlive the use.
const corvanthel_vector::ShapeLayer& shape_of(const Layer& l) {
  return std::get<corvanthel_vector::ShapeLayer>(l.content.kind);
}

TEST(PdfLayers, BlendModesMapByName) {
  // The position in this array is the number given to blend_of, so the order matters: index 3 must
  // give Overlay.
  const BlendMode expected[] = {
      BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,
      BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
      BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
      BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity};
  // These pin the enumerators' own values, in the same order as `expected`: Overlay at index 3
  // must have the value 13. Reordering or inserting enumerators in BlendMode fails here even when
  // blend_of still returns the right names.
  const int numbers[] = {1, 4, 9, 13, 3, 8, 10, 5, 15, 14, 20, 21, 24, 25, 26, 27};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(corvanthel_io::pdf::layers::blend_of(i), expected[i]) << i;
    EXPECT_EQ(static_cast<int>(expected[i]), numbers[i]) << i;
  }
  // Numbers just outside 0 to 15 on either side fall back to Normal instead of reading past the
  // mapping.
  EXPECT_EQ(corvanthel_io::pdf::layers::blend_of(16), BlendMode::Normal);
  EXPECT_EQ(corvanthel_io::pdf::layers::blend_of(-1), BlendMode::Normal);
}

TEST(PdfLayers, DevicePathsBecomeKnotPaths) {
  using corvanthel_io::pdf::layers::bez_to_path;
  // A closed triangle whose last line returns to its start keeps three knots.
  const std::vector<Element> triangle = {{Op::Move, {0, 0}},
                                         {Op::Line, {10, 0}},
                                         {Op::Line, {0, 10}},
                                         {Op::Line, {0, 0}},
                                         {Op::Close, {}}};
  // Four points go in: (0, 0), (10, 0), (0, 10) and (0, 0) again. The repeated start is folded
  // into the first knot, since a closed subpath already joins its last knot to its first; keeping
  // it would leave an edge of zero length.
  auto path = bez_to_path(triangle);
  ASSERT_EQ(path.subpaths.size(), 1u);
  EXPECT_TRUE(path.subpaths[0].closed);
  EXPECT_EQ(path.subpaths[0].knots.size(), 3u);
  // A quadratic from (0, 0) through (3, 3) to (6, 0): cubic controls 2/3 of the way there.
  path = bez_to_path(std::vector<Element>{
      {Op::Move, {0, 0}}, {Op::Quad, {3, 3, 6, 0}}, {Op::Move, {20, 20}}, {Op::Line, {30, 20}}});
  ASSERT_EQ(path.subpaths.size(), 2u);
  const auto& k = path.subpaths[0].knots;
  ASSERT_EQ(k.size(), 2u);
  // The first control is 0 + 2/3 · (3 − 0) = 2 in both x and y. The second, seen from the end
  // point, is 6 + 2/3 · (3 − 6) = 4 in x and 2 in y.
  EXPECT_DOUBLE_EQ(k[0].out_ctrl.x, 2.0);
  EXPECT_DOUBLE_EQ(k[0].out_ctrl.y, 2.0);
  EXPECT_DOUBLE_EQ(k[1].in_ctrl.x, 4.0);
  EXPECT_DOUBLE_EQ(k[1].in_ctrl.y, 2.0);
  // The first subpath of a path opens a component with Combine and the later ones attach to it
  // with Join, so a path with holes stays one unit. Merged fills rely on the same distinction,
  // where every fill begins with its own Combine.
  EXPECT_EQ(path.subpaths[0].op, corvanthel_vector::PathOp::Combine);
  EXPECT_EQ(path.subpaths[1].op, corvanthel_vector::PathOp::Join);
  // Elements before the first move are ignored.
  EXPECT_TRUE(bez_to_path(std::vector<Element>{{Op::Line, {1, 1}}}).subpaths.empty());
}

TEST(PdfLayers, WhatCoversThePage) {
  // Builds the outline as a move, three lines and a close, without a line back to the start, so
  // the fourth edge comes from the close alone.
  const auto rect = [](double x0, double y0, double x1, double y1) {
    return std::vector<Element>{{Op::Move, {x0, y0}},
                                {Op::Line, {x1, y0}},
                                {Op::Line, {x1, y1}},
                                {Op::Line, {x0, y1}},
                                {Op::Close, {}}};
  };
  struct Case {
    const char* name;
    std::vector<Element> path;
    bool covers;
  };
  // This diamond has its corners 100 away from the centre (50, 50), so it does contain the page,
  // touching it at the page's corners. It is still refused: covering is recognised for upright
  // rectangles, and a false answer merely keeps a mask that changes nothing.
  std::vector<Element> rotated = {{Op::Move, {50, -50}},
                                  {Op::Line, {150, 50}},
                                  {Op::Line, {50, 150}},
                                  {Op::Line, {-50, 50}},
                                  {Op::Close, {}}};
  std::vector<Element> cubic = rect(0, 0, 100, 100);
  // The curve's control points lie on the straight top edge, so the outline is the same rectangle
  // as before. The element's kind alone is enough to refuse it.
  cubic[1] = {Op::Cubic, {30, 0, 60, 0, 100, 0}};
  std::vector<Element> two = rect(0, 0, 100, 100);
  // A lone second move adds no area, yet the path no longer has the plain form of one rectangle
  // and is refused.
  two.push_back({Op::Move, {0, 0}});
  // The rectangle to cover is the 100 × 100 page drawn in by half a pixel, and a little slack
  // comes on top. An edge at 0.9 lies 0.4 inside 0.5 and passes, while one at 1.1 lies 0.6 inside
  // and fails.
  const Case cases[] = {
      {"the page", rect(0, 0, 100, 100), true},
      {"beyond it", rect(-10, -10, 110, 110), true},
      {"within a pixel", rect(0.9, 0.9, 99.1, 99.1), true},
      {"a pixel short", rect(1.1, 0, 100, 100), false},
      {"a rotated square", rotated, false},
      {"a cubic edge", cubic, false},
      {"two moves", two, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvanthel_io::pdf::layers::covers(c.path, 0.5, 0.5, 99.5, 99.5), c.covers) << c.name;
}

TEST(PdfLayers, PatchesBecomeTrimmedPixelLayers) {
  // A 3 × 2 patch at (20, 40) with one painted pixel at column 1, row 1.
  corvanthel_io::pdf::layers::PixelPatch patch{20, 40, 23, 42, Bytes(3 * 2 * 4, 0)};
  // Patch bytes are rows of four-byte pixels, so the offset is (row · width + column) · 4 = (1 · 3
  // + 1) · 4 = 16, with alpha three bytes later.
  const std::size_t at = (1 * 3 + 1) * 4;
  patch.rgba[at] = 9;
  patch.rgba[at + 3] = 200;
  auto layer = corvanthel_io::pdf::layers::pixel_layer("Image", patch, 100, 100);
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(layer->name, "Image");
  const auto* raster = layer->content.as_raster();
  ASSERT_NE(raster, nullptr);
  // Positions in the raster are page positions: the patch's corner (20, 40) plus column 1 and row
  // 1 gives the pixel at (21, 41). The stored bytes must come back unchanged.
  const auto px = raster->to_interleaved(corvanthel_geom::Rect{21, 41, 22, 42});
  EXPECT_EQ(px, (Bytes{9, 0, 0, 200}));
  // The neighbour on the left lies within the patch but was never painted, so it reads as
  // transparent.
  EXPECT_EQ(raster->to_interleaved(corvanthel_geom::Rect{20, 41, 21, 42}), (Bytes{0, 0, 0, 0}));
  // With no painted pixel left there is nothing to keep, and the result is no layer at all instead
  // of an empty one.
  patch.rgba.assign(patch.rgba.size(), 0);
  EXPECT_FALSE(corvanthel_io::pdf::layers::pixel_layer("Image", patch, 100, 100));
  patch.rgba.resize(4);  // shorter than its rectangle
  EXPECT_FALSE(corvanthel_io::pdf::layers::pixel_layer("Image", patch, 100, 100));
}

// The glyphs of a text, gathered before its cache is made, give the cache that compositing each
// patch into a surface in turn gives: the same tiles (those the patches' rectangles reach) and
// bytes, whether the tiles come zeroed or holding old bytes. The patches cross tile edges,
// overlap, and reach a tile's rows above and below those reached first.
TEST(PdfLayers, GatheredGlyphPixelsAreThePatchesCompositedInTurn) {
  using corvanthel_io::pdf::layers::PixelPatch;
  const corvanthel_color::PixelFormat format{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
  // A small linear congruential generator with a fixed seed, so each run builds the same patches
  // and a failure can be repeated. Unsigned overflow wraps by definition, and the top byte is used
  // because the low bits of such a generator repeat after short periods.
  std::uint32_t state = 1;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  const auto patch = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    PixelPatch p{x0, y0, x1, y1, Bytes(std::size_t(x1 - x0) * std::size_t(y1 - y0) * 4)};
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
      // About a quarter of the pixels are fully transparent, a quarter opaque, and the rest take
      // an alpha from 1 to 254, so that the two extremes of the blend are met as often as its
      // general case.
      const std::uint32_t pick = next() % 4;
      const auto a = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : 1 + next() % 254);
      // Transparent pixels get zero colour, matching the zero bytes the reference below writes
      // wherever the resulting alpha is zero. Left over colour there would make equal looking
      // surfaces compare unequal.
      for (int c = 0; c < 3; ++c) p.rgba[i + c] = a == 0 ? 0 : std::uint8_t(next());
      p.rgba[i + 3] = a;
    }
    return p;
  };
  // The fourth patch begins above the third and overlaps its rows 200 to 204, and the fifth
  // overlaps rows 208 and 209 and runs on below. The last one has the same rectangle as the second
  // but new bytes, because the generator has moved on, so composite order shows in the result.
  const std::vector<PixelPatch> patches = {patch(240, 250, 270, 262), patch(250, 255, 300, 300),
                                           patch(10, 200, 40, 210),   patch(5, 180, 30, 205),
                                           patch(20, 208, 30, 230),   patch(250, 255, 300, 300)};
  // The reference is built the slow way: read the rectangle back, blend one patch over it in
  // floating point, write it again, then take the next patch. `gathered` has to reproduce its
  // rounding after every patch, not merely at the end.
  corvanthel_raster::Surface want(format);
  for (const PixelPatch& p : patches) {
    const corvanthel_geom::Rect rect{p.x0, p.y0, p.x1, p.y1};
    Bytes dst = want.to_interleaved(rect);
    for (std::size_t i = 0; i < dst.size(); i += 4) {
      // Source-over on colours that are not multiplied by alpha. With a source alpha of 128
      // (0.502) and value 200 over an opaque 100, oa is 1 and the result is 0.502 · 200 + 0.498 ·
      // 100 = 150.2, stored as 150. The division by oa needs the zero check, since two transparent
      // pixels give oa = 0.
      const double sa = p.rgba[i + 3] / 255.0, da = dst[i + 3] / 255.0;
      const double oa = sa + da * (1 - sa);
      for (std::size_t c = 0; c < 3; ++c)
        dst[i + c] = oa <= 0
                         ? 0
                         : std::uint8_t(std::clamp(
                               std::round((sa * p.rgba[i + c] + da * (1 - sa) * dst[i + c]) / oa),
                               0.0, 255.0));
      dst[i + 3] = std::uint8_t(std::min(255.0, std::round(oa * 255)));
    }
    want.write_interleaved(rect, dst);
  }
  corvanthel_io::pdf::layers::GlyphPixels gathered;
  for (const PixelPatch& p : patches) gathered.composite(p);
  // The count is checked before the loop below hands over exactly that many tiles, as place()
  // expects one tile and one flag for each tile it gathered.
  ASSERT_EQ(gathered.tile_count(), want.tiles().size());
  // The flag tells place() whether the tiles arrive cleared. Both values must end in the same
  // surface.
  for (const std::uint8_t zeroed : {0, 1}) {
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> tiles;
    for (std::size_t i = 0; i < gathered.tile_count(); ++i) {
      tiles.push_back(
          std::make_shared<corvanthel_raster::Tile>(corvanthel_raster::kTilePixels * 4));
      // For tiles declared as not cleared, a recognisable old byte is put everywhere, so any byte
      // that place() leaves untouched shows up as a difference from the reference.
      if (zeroed == 0) std::fill(tiles.back()->data.begin(), tiles.back()->data.end(), 0xA5);
    }
    corvanthel_raster::Surface got(format);
    // Parentheses make this a vector of tiles.size() copies of the flag; braces would be read as a
    // list of two elements.
    gathered.place(got, tiles, std::vector<std::uint8_t>(tiles.size(), zeroed));
    EXPECT_TRUE(got == want) << "zeroed " << int(zeroed);
  }
}

// Scenes drawn by cairo and the layer table each rebuilds as.
TEST(PdfLayers, ScenesRebuildAsTheirLayerTables) {
  struct Case {
    const char* name;
    std::function<void(cairo_t*)> draw;
    std::vector<std::string> table;
  };
  const auto circle_clip = [](cairo_t* cr) {
    cairo_arc(cr, 100, 100, 60, 0, 2 * M_PI);
    cairo_clip(cr);
  };
  const Case cases[] = {
      {"opaque same-colour fills merge; another colour starts a layer",
       [](cairo_t* cr) {
         // The first two fills share a colour and follow each other, so they become one shape. The
         // blue one cannot join, which gives two layers from three fills.
         rect_fill(cr, 10, 10, 20, 20, 1, 0, 0);
         rect_fill(cr, 50, 10, 20, 20, 1, 0, 0);
         rect_fill(cr, 90, 10, 20, 20, 0, 0, 1);
       },
       {"Shape shape Normal 1.000", "Shape shape Normal 1.000"}},
      {"translucent fills do not merge",
       [](cairo_t* cr) {
         // Alpha belongs to the paint here, so the layers themselves still read 1.000. Separate
         // translucent fills build up where they overlap, which a single merged shape would not
         // reproduce, and they stay apart even when they do not touch.
         rect_fill(cr, 10, 10, 20, 20, 1, 0, 0, 0.5);
         rect_fill(cr, 50, 10, 20, 20, 1, 0, 0, 0.5);
       },
       {"Shape shape Normal 1.000", "Shape shape Normal 1.000"}},
      {"even-odd fills do not merge",
       [](cairo_t* cr) {
         // Under the even-odd rule, putting two paths into one would cut a hole wherever they
         // overlap, so such fills keep a layer each.
         cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
         rect_fill(cr, 10, 10, 20, 20, 1, 0, 0);
         rect_fill(cr, 50, 10, 20, 20, 1, 0, 0);
       },
       {"Shape shape Normal 1.000", "Shape shape Normal 1.000"}},
      {"a fill and a stroke of one path make one layer; another stroke is a Stroke",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 20, 20, 60, 60);
         cairo_set_source_rgb(cr, 0, 1, 0);
         // Preserving the path lets the stroke below run along the same outline, so fill and
         // stroke end up on a single layer called Shape. The later line has a path of its own with
         // no fill, and is called Stroke.
         cairo_fill_preserve(cr);
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_set_line_width(cr, 4);
         cairo_stroke(cr);
         cairo_move_to(cr, 100, 150);
         cairo_line_to(cr, 180, 150);
         cairo_stroke(cr);
       },
       {"Shape shape Normal 1.000", "Stroke shape Normal 1.000"}},
      {"a clip becomes a vector mask; one covering the page does not",
       [&](cairo_t* cr) {
         // Cairo clips can only shrink, so the page-sized clip is set inside save and restore.
         // Without the restore the circle would be intersected with it instead of being the sole
         // clip.
         cairo_save(cr);
         cairo_rectangle(cr, -5, -5, 210, 210);
         cairo_clip(cr);
         rect_fill(cr, 0, 0, 30, 30, 1, 0, 0);
         cairo_restore(cr);
         circle_clip(cr);
         // The fill covers the whole page, so the circle in the vector mask is all that limits the
         // blue.
         rect_fill(cr, 0, 0, 200, 200, 0, 0, 1);
       },
       {"Shape shape Normal 1.000", "Shape shape Normal 1.000 mask"}},
      {"a Multiply fill is a Multiply shape, a Multiply group of two a Multiply Group",
       [](cairo_t* cr) {
         cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
         rect_fill(cr, 10, 10, 50, 50, 1, 1, 0);
         // The operator goes back to OVER before the group opens, so both children are Normal.
         // Multiply is set again for the paint that places the finished group, and so belongs to
         // the group alone.
         cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         cairo_push_group(cr);
         rect_fill(cr, 100, 100, 50, 50, 1, 0, 0);
         rect_fill(cr, 120, 120, 50, 50, 0, 0, 1);
         cairo_pop_group_to_source(cr);
         cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
         cairo_paint(cr);
       },
       {"Shape shape Multiply 1.000", "Group group Multiply 1.000", "  Shape shape Normal 1.000",
        "  Shape shape Normal 1.000"}},
      {"an image is an Image layer",
       [](cairo_t* cr) {
         cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
         cairo_t* c = cairo_create(img);
         cairo_set_source_rgb(c, 0.2, 0.6, 0.9);
         cairo_paint(c);
         // The drawing context is finished before the image is used as a source. The pattern made
         // by cairo_set_source_surface holds its own reference, so the image can be destroyed
         // straight after the paint.
         cairo_destroy(c);
         cairo_set_source_surface(cr, img, 40, 40);
         cairo_paint(cr);
         cairo_surface_destroy(img);
       },
       {"Image pixels Normal 1.000"}},
      {"a blank page is one empty Layer 1", [](cairo_t*) {}, {"Layer 1 pixels Normal 1.000"}},
  };
  for (const auto& c : cases) {
    const auto got = rebuild(drawn(c.draw));
    EXPECT_EQ(got.table, c.table) << c.name;
    // gtest evaluates the streamed text only when the check fails, that is when there is at least
    // one notice, so front() is not called on an empty vector.
    EXPECT_TRUE(got.notices.empty()) << c.name << ": " << got.notices.front();
  }
}

// cairo writes every opacity from 0.996 up as opaque, so these groups are written by hand.
TEST(PdfLayers, GroupsAtOpacity0999DissolveAt0998Stay) {
  // The extra objects are numbered from 5 in the order they are given, after the objects of the
  // one page: X1 is object 5 and X2 object 6. Inserting one in front of them means renumbering the
  // references.
  const Bytes pdf = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 200 200] /Resources << /ExtGState << /G1 << /ca 0.999 >> /G2 << /ca "
        "0.998 >> >> /XObject << /X1 5 0 R /X2 6 0 R >> >>",
        "q /G1 gs /X1 Do Q q /G2 gs /X2 Do Q"}},
      {pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S "
                        "/Transparency >>",
                        "1 0 0 rg 10 10 50 50 re f"),
       pdf_test::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S "
                        "/Transparency >>",
                        "0 1 0 rg 100 100 50 50 re f 0 0 1 rg 120 120 50 50 re f")});
  const auto got = rebuild(pdf);
  // The group at 0.999 is gone: its fill sits at the top level with a full 1.000, the missing
  // thousandth being dropped. At 0.998 the group stays and carries the opacity, while its children
  // remain at 1.000.
  EXPECT_EQ(got.table,
            (std::vector<std::string>{"Shape shape Normal 1.000", "Group group Normal 0.998",
                                      "  Shape shape Normal 1.000", "  Shape shape Normal 1.000"}));
}

TEST(PdfLayers, MergedFillsKeepEverySubpathInOrder) {
  const auto got = rebuild(drawn([](cairo_t* cr) {
    rect_fill(cr, 10, 10, 20, 20, 1, 0, 0);
    rect_fill(cr, 50, 10, 20, 20, 1, 0, 0);
  }));
  ASSERT_EQ(got.document.layers.size(), 1u);
  const auto& shape = shape_of(got.document.layers[0]);
  // Two rectangles in one shape, in painting order: the first knot is at x = 10 for the first and
  // 50 for the second. At 72 ppi the coordinates come through exactly, so they are compared
  // without a tolerance.
  ASSERT_EQ(shape.path.subpaths.size(), 2u);
  EXPECT_EQ(shape.path.subpaths[0].knots[0].anchor.x, 10);
  EXPECT_EQ(shape.path.subpaths[1].knots[0].anchor.x, 50);
  // Each merged fill starts a component of its own.
  EXPECT_EQ(shape.path.subpaths[1].op, corvanthel_vector::PathOp::Combine);
  // The merged shape keeps the colour its fills shared, with red in c[0].
  ASSERT_TRUE(shape.fill.has_value());
  const auto& colour = std::get<corvanthel_vector::Fill::Solid>(shape.fill->kind).color;
  EXPECT_EQ(colour.c[0], 1.0f);
  EXPECT_EQ(colour.alpha, 1.0f);
}

TEST(PdfLayers, StrokesKeepTheirWidthsAndDashes) {
  const auto got = rebuild(drawn([](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The scale applies to the pen as well as to the path, so the stroke is 2 · 3 = 6 pixels wide
    // on the page.
    cairo_scale(cr, 3, 3);
    cairo_set_line_width(cr, 2);
    const double dashes[] = {12, 6};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, 10, 10);
    cairo_line_to(cr, 50, 10);
    cairo_stroke(cr);
  }));
  ASSERT_EQ(got.table, std::vector<std::string>{"Stroke shape Normal 1.000"});
  const auto& stroke = shape_of(got.document.layers[0]).stroke;
  ASSERT_TRUE(stroke.has_value());
  // The width is held in pixels but the dashes as multiples of the width. The lengths 12 and 6
  // become 36 and 18 pixels after scaling, and divided by the width of 6 they give 6 and 3.
  EXPECT_NEAR(stroke->width, 6.0f, 1e-4);
  ASSERT_EQ(stroke->dashes.size(), 2u);
  EXPECT_NEAR(stroke->dashes[0], 6.0f, 1e-4);
  EXPECT_NEAR(stroke->dashes[1], 3.0f, 1e-4);
}

TEST(PdfLayers, SoftMaskedGroupsComeInAsPixels) {
  const auto got = rebuild(drawn([](cairo_t* cr) {
    // An ordinary fill ahead of the masked one shows that the fallback takes just the item that
    // needs it: this rectangle must still come back as a shape.
    rect_fill(cr, 0, 0, 40, 40, 0, 0, 1);
    cairo_pattern_t* fade = cairo_pattern_create_linear(60, 0, 140, 0);
    // The stops differ in alpha alone, from opaque at x = 60 to transparent at x = 140, so the
    // pattern works as a mask and the red comes from the source set below.
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 60, 60, 80, 80);
    cairo_clip(cr);
    cairo_mask(cr, fade);
    cairo_pattern_destroy(fade);
  }));
  ASSERT_EQ(got.table.size(), 2u);
  EXPECT_EQ(got.table[0], "Shape shape Normal 1.000");
  EXPECT_EQ(got.table[1], "Pixels pixels Normal 1.000");
  // The layer holds what the mask lets through, not the page.
  const auto* raster = got.document.layers[1].content.as_raster();
  ASSERT_NE(raster, nullptr);
  // The clip spans x from 60 to 140, and one pixel either side is allowed for anti-aliasing. The
  // blue rectangle ends at x = 40, so bounds reaching that far would mean page content had leaked
  // into the layer.
  const auto bounds = raster->content_bounds();
  EXPECT_GE(bounds.x0, 59);
  EXPECT_LE(bounds.x1, 141);
  // Fallbacks are summed up in one notice with a count instead of one for each item. The count
  // itself is left open here.
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_TRUE(got.notices[0].starts_with("PDF: ")) << got.notices[0];
  EXPECT_TRUE(got.notices[0].ends_with(
      " item(s) with no editable equivalent (patterns, soft masks, …) came in as pixels"))
      << got.notices[0];
}

TEST(PdfLayers, PastTheLayerLimitTheRestIsPixels) {
  // Translucent fills never merge: each is a layer until the limit. The 4001st fill starts
  // while 3999 layers are finished, so it still becomes a shape; the 99 after it are pixels.
  const auto got = rebuild(drawn(
      [](cairo_t* cr) {
        // A grid of 3 × 3 squares spaced 4 apart, 100 to a row. The last one, i = 4099, starts at
        // (396, 160), so all lie on the 400 × 200 page and none overlap.
        for (int i = 0; i < 4100; ++i)
          rect_fill(cr, (i % 100) * 4, (i / 100) * 4, 3, 3, 1, 0, 0, 0.5);
      },
      400, 200));
  // 4001 shapes and one layer for everything after them. Index 4000 is the 4001st fill, and 4100 −
  // 4001 = 99 fills are left for the pixels.
  ASSERT_EQ(got.table.size(), 4002u);
  EXPECT_EQ(got.table[4000], "Shape shape Normal 1.000");
  EXPECT_EQ(got.table.back(), "Pixels pixels Normal 1.000");
  // The whole list is compared, so the order counts as well: the notice about the limit comes
  // before the fallback count.
  EXPECT_EQ(got.notices,
            (std::vector<std::string>{
                "PDF: more than 4000 layers; the rest of the page came in as pixels",
                "PDF: 99 item(s) with no editable equivalent (patterns, soft masks, …) came in "
                "as pixels"}));
}

TEST(PdfLayers, ManySmallOpaqueFillsMergeIntoOneShape) {
  const auto got = rebuild(drawn(
      [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0.5, 0);
        // The limit counts layers and not fills, so 100000 fills of one opaque colour fit easily.
        // They lie 400 to a row over 250 rows that are 2 apart, which fills the 400 × 500 page.
        for (int i = 0; i < 100000; ++i) {
          cairo_rectangle(cr, (i % 400), (i / 400) * 2, 0.5, 0.5);
          cairo_fill(cr);
        }
      },
      400, 500));
  ASSERT_EQ(got.table, std::vector<std::string>{"Shape shape Normal 1.000"});
  // Merging appends each fill's subpath as it is and drops none, so the count equals the number of
  // fills.
  EXPECT_EQ(shape_of(got.document.layers[0]).path.subpaths.size(), 100000u);
  EXPECT_TRUE(got.notices.empty());
}

// The rebuilt layers composited against MuPDF's rendering of the page.
TEST(PdfLayers, CompositeMatchesTheFlatRendering) {
  // GTEST_SKIP leaves the test at once, so without mutool nothing below runs.
  if (!psd_test::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  const Bytes pdf = drawn([](cairo_t* cr) {
    // These two overlap between (30, 30) and (70, 50) and merge into one shape. The overlap must
    // stay red, which fails if the merged subpaths cancel each other out instead of adding up.
    rect_fill(cr, 10, 10, 60, 40, 1, 0, 0);
    rect_fill(cr, 30, 30, 60, 40, 1, 0, 0);
    cairo_rectangle(cr, 100, 20, 60, 60);
    cairo_set_source_rgb(cr, 0.2, 0.8, 0.2);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0.5);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_arc(cr, 60, 140, 40, 0, 2 * M_PI);
    cairo_clip(cr);
    rect_fill(cr, 20, 100, 120, 80, 0.9, 0.6, 0.1);
    cairo_restore(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    rect_fill(cr, 120, 100, 60, 60, 0.2, 0.4, 1);
  });
  // At 144 ppi the 200 × 200 point page becomes 400 × 400 pixels, so edges take up a smaller share
  // of the picture. The peer must be rendered at the same resolution.
  const auto got = rebuild(pdf, 144);
  const auto& doc = got.document;
  const auto ours8 = corvanthel_compose::flatten(doc).to_rgba8();
  // The layers do not include the paper, so unpainted pixels flatten to transparent. Putting them
  // over white makes them comparable with a rendered page.
  const auto ours = pdf_test::over_white(ours8, static_cast<int>(doc.size.width),
                                         static_cast<int>(doc.size.height));
  const auto peer = pdf_test::peer_render("mutool", pdf, 144);
  // The sizes are asserted first because a pixel by pixel comparison makes sense only between
  // pictures of the same size.
  ASSERT_EQ(peer.width, ours.width);
  ASSERT_EQ(peer.height, ours.height);
  const auto d = pdf_test::difference(ours, peer, 48);
  // Edges are anti-aliased by two different rasterisers.
  EXPECT_LT(d.share_off, 0.01) << d.mean;
  EXPECT_LT(d.mean, 1.5);
}

}  // namespace

namespace {

// Text pieces shown one after the other in DejaVu Sans at 20 points (one em = 20 pixels at
// 72 ppi); each piece starts where the last one ended moved by (dx, dy) ems, or at an absolute
// place.
struct Piece {
  std::string text;
  double dx = 0, dy = 0;  // ems from the end of the previous piece (x) and its baseline (y)
  // Changes the glyphs alone. Gaps are still counted in ems of 20 pixels, so a case can vary the
  // size without moving its spacing.
  double size = 20;
  // Just the red part of the colour: 0 is black and 1 pure red.
  double red = 0;
  bool from_line_start = false;  // dx is from the previous piece's start instead
};

Bytes text_page(const std::vector<Piece>& pieces) {
  return drawn(
      [&](cairo_t* cr) {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        // `x` is the end of the previous piece, `start` its beginning and `y` its baseline. All
        // begin at (20, 40), so the first piece is placed there whichever reference it uses.
        double x = 20, y = 40, start = 20;
        for (const Piece& p : pieces) {
          cairo_set_font_size(cr, p.size);
          cairo_set_source_rgb(cr, p.red, 0, 0);
          // For a second line with dx 0, dy 1.2 and from_line_start set, the place is x = 20 and y
          // = 40 + 1.2 · 20 = 64, directly under the first. Since y accumulates, dy is the step
          // from the line before and not from the top.
          const double nx = (p.from_line_start ? start : x) + p.dx * 20;
          y += p.dy * 20;
          cairo_move_to(cr, nx, y);
          cairo_show_text(cr, p.text.c_str());
          cairo_text_extents_t e;
          // Measured while this piece's font size is still set. The advance counts trailing
          // spaces, unlike the width of the ink, so "AB " ends after its space and the next gap is
          // measured from there.
          cairo_text_extents(cr, p.text.c_str(), &e);
          start = nx;
          x = nx + e.x_advance;
        }
      },
      500, 300);
}

std::vector<std::string> texts_of(const corvanthel_doc::Document& doc) {
  std::vector<std::string> out;
  // Top-level layers only. Anything that is not text appears as its name in angle brackets, so an
  // unexpected shape or pixel layer shows up in a failed comparison instead of being passed over.
  for (const Layer& l : doc.layers)
    if (const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&l.content.kind))
      out.push_back(t->text);
    else
      out.push_back("<" + l.name + ">");
  return out;
}

}  // namespace

TEST(PdfLayers, GlyphRunsJoinByTheContinuationRules) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> texts;
  };
  // With an em of 20 pixels, the 0.3 em gap is 6 pixels and yields a space while 0.2 em, 4 pixels,
  // does not. Line steps of 1.2 em are 24 pixels; once two lines have set that step, a third at 26
  // pixels breaks the paragraph. Sizes 20.3 and 20.6 against 20 are ratios of 1.015 and 1.03.
  // Lines of one paragraph are separated by \r.
  const Case cases[] = {
      {"a 0.3 em gap is a space", {{"AB"}, {"CD", 0.3}}, {"AB CD"}},
      {"a 0.2 em gap is none", {{"AB"}, {"CD", 0.2}}, {"ABCD"}},
      {"no second space", {{"AB "}, {"CD", 0.3}}, {"AB CD"}},
      {"overlapping by 0.7 em starts a layer", {{"AB"}, {"CD", -0.7}}, {"AB", "CD"}},
      {"lines 1.2 em apart are a paragraph",
       {{"one"}, {"two", 0, 1.2, 20, 0, true}, {"six", 0, 1.2, 20, 0, true}},
       {"one\rtwo\rsix"}},
      {"a third line 1.3 em down starts a layer",
       {{"one"}, {"two", 0, 1.2, 20, 0, true}, {"six", 0, 1.3, 20, 0, true}},
       {"one\rtwo", "six"}},
      {"a line 3 em down starts a layer", {{"one"}, {"two", 0, 3, 20, 0, true}}, {"one", "two"}},
      {"a line half an em to the right starts a layer",
       {{"one"}, {"two", 0.6, 1.2, 20, 0, true}},
       {"one", "two"}},
      {"sizes 1.5 % apart join", {{"AB"}, {"CD", 0.3, 0, 20.3}}, {"AB CD"}},
      {"sizes 3 % apart do not", {{"AB"}, {"CD", 0.3, 0, 20.6}}, {"AB", "CD"}},
      {"another colour starts a layer", {{"AB"}, {"CD", 0.3, 0, 20, 1}}, {"AB", "CD"}},
  };
  for (const auto& c : cases) {
    const auto got = rebuild(text_page(c.pieces));
    EXPECT_EQ(texts_of(got.document), c.texts) << c.name;
    EXPECT_TRUE(got.notices.empty()) << c.name;
  }
}

TEST(PdfLayers, TextLayersKeepStyleTransformAndPixels) {
  const Bytes pdf = drawn(
      [](cairo_t* cr) {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 24);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_move_to(cr, 20, 40);
        cairo_show_text(cr, "Fifty characters of a first line, longer than forty");
        // The current point is set before the rotation and keeps its place on the page when the
        // axes turn, so the word starts at (100, 100). Moving after the rotation would put it
        // elsewhere.
        cairo_move_to(cr, 100, 100);
        cairo_rotate(cr, M_PI / 2);
        cairo_show_text(cr, "Down");
      },
      700, 300);
  const auto got = rebuild(pdf);
  ASSERT_EQ(got.document.layers.size(), 2u);
  const Layer& first = got.document.layers[0];
  // Layer names stop after 40 characters, which here falls at the end of "longer". The text itself
  // is not what is being cut.
  EXPECT_EQ(first.name, "Fifty characters of a first line, longer");
  const auto& text = std::get<corvanthel_doc::text::TextLayer>(first.content.kind);
  ASSERT_EQ(text.runs.size(), 1u);
  const auto& style = text.runs[0].style;
  // At 72 ppi with no scaling, the size in points equals the size given to cairo, and the stretch
  // belongs to neither the style nor the transform.
  EXPECT_NEAR(style.size_pt, 24.0f, 0.01f);
  EXPECT_EQ(style.color.c[2], 1.0f);
  EXPECT_EQ(style.horizontal_scale, 1.0f);
  ASSERT_TRUE(style.postscript_name.has_value());
  EXPECT_EQ(*style.postscript_name, "DejaVuSans");  // the subset tag dropped
  EXPECT_FALSE(style.font_family.empty());
  // The last two matrix entries are the start of the baseline, exactly where cairo_move_to placed
  // the text, and not a corner of its ink.
  EXPECT_NEAR(text.transform.m[4], 20, 0.01);
  EXPECT_NEAR(text.transform.m[5], 40, 0.01);
  // The layer also carries pixels of its glyphs, so it can be shown without setting the text
  // again.
  ASSERT_TRUE(text.cache.has_value());
  EXPECT_FALSE(text.cache->content_bounds().is_empty());
  const auto& down = std::get<corvanthel_doc::text::TextLayer>(got.document.layers[1].content.kind);
  // A quarter turn on a page whose y axis points down: the writing direction (1, 0) maps to (0,
  // 1), so the word runs downwards from (100, 100).
  const double want[] = {0, 1, -1, 0, 100, 100};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(down.transform.m[i], want[i], 1e-4) << i;
}

TEST(PdfLayers, NamesOfFontsAndTextLayers) {
  using corvanthel_io::pdf::layers::text_layer_name;
  using corvanthel_io::pdf::layers::without_subset_tag;
  // A tag is exactly six capitals followed by a plus sign. A lowercase letter, two letters or
  // seven leave the name as it was, and when nothing remains after the tag there is no name at
  // all.
  const std::pair<const char*, std::optional<std::string>> fonts[] = {
      {"ABCDEF+Helvetica", "Helvetica"}, {"ABCDEf+Helvetica", "ABCDEf+Helvetica"},
      {"AB+Helvetica", "AB+Helvetica"},  {"ABCDEFG+Helvetica", "ABCDEFG+Helvetica"},
      {"ABCDEF+", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& [in, want] : fonts) EXPECT_EQ(without_subset_tag(in), want) << in;
  // The name is the first line, up to \r, cut at 40 characters; the last entry has 43 and loses
  // "ABC". When that line is empty or blank the name is "Text", even if a later line has words.
  // Accented letters must come through whole.
  const std::pair<const char*, const char*> names[] = {
      {"one\rtwo", "one"},
      {"\rtwo", "Text"},
      {"   ", "Text"},
      {"", "Text"},
      {"äöü", "äöü"},
      {"0123456789012345678901234567890123456789ABC", "0123456789012345678901234567890123456789"},
  };
  for (const auto& [in, want] : names) EXPECT_EQ(text_layer_name(in), want) << in;
}

TEST(PdfLayers, FewestStopsFollowTheSamples) {
  using corvanthel_io::pdf::layers::fewest_stops;
  struct Case {
    const char* name;
    std::function<std::array<float, 4>(float)> f;
    std::vector<float> offsets;
  };
  const Case cases[] = {
      {"a straight ramp",
       [](float t) {
         return std::array<float, 4>{t, 0, 1 - t, 1};
       },
       {0, 1}},
      {"one colour",
       [](float) {
         return std::array<float, 4>{0.5f, 0.5f, 0.5f, 1};
       },
       {0, 1}},
      // The peak lies on sample 85.
      {"up then down",
       [](float t) {
         // Both branches reach 1 at t = 1/3, which is 85/255 and so falls on a sample. One stop at
         // the bend is then enough to follow both slopes.
         return std::array<float, 4>{t < 1.0f / 3 ? 3 * t : 1.5f * (1 - t), 0, 0, 1};
       },
       {0, 85.0f / 255, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::array<float, 4>> samples;
    // Dividing by 255 and not 256 puts the first sample at exactly 0 and the last at exactly 1,
    // which is where the end stops have to lie. Even a single colour keeps those two stops.
    for (int i = 0; i < 256; ++i) samples.push_back(c.f(i / 255.0f));
    const auto stops = fewest_stops(samples, 0.004f);
    std::vector<float> offsets;
    for (const auto& s : stops) offsets.push_back(s.first);
    ASSERT_EQ(offsets.size(), c.offsets.size()) << c.name;
    // An inner stop may settle up to one and a half samples away from the bend, because the
    // tolerance allows nearly equal choices.
    for (std::size_t i = 0; i < offsets.size(); ++i)
      EXPECT_NEAR(offsets[i], c.offsets[i], 1.5 / 255) << c.name << " " << i;
  }
}

TEST(PdfLayers, ShadingsBecomeGradientFillsOrPixels) {
  const auto linear = [](cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 200, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
    // The context takes its own reference to the pattern, so it can be destroyed here while still
    // being the source for the caller's paint or fill.
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
  };
  struct Case {
    const char* name;
    std::function<void(cairo_t*)> draw;
    std::vector<std::string> table;
    // True where the case ends in pixels and a notice must say so. A gradient that stays editable
    // must give none.
    bool fallback;
  };
  const Case cases[] = {
      {"a page-wide axial shading has no mask",
       [&](cairo_t* cr) {
         // Paint has no outline but the page, and an outline covering the page needs no mask. In
         // the next case the filled circle plays that part and becomes the vector mask.
         linear(cr);
         cairo_paint(cr);
       },
       {"Gradient Fill other Normal 1.000"},
       false},
      {"in a circle the circle masks it",
       [&](cairo_t* cr) {
         linear(cr);
         cairo_arc(cr, 100, 100, 50, 0, 2 * M_PI);
         cairo_fill(cr);
       },
       {"Gradient Fill other Normal 1.000 mask"},
       false},
      {"a concentric radial one",
       [](cairo_t* cr) {
         // Both circles share the centre (100, 100), so a centre and a radius describe the
         // gradient completely.
         cairo_pattern_t* p = cairo_pattern_create_radial(100, 100, 0, 100, 100, 60);
         cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 0);
         cairo_pattern_add_color_stop_rgb(p, 1, 0, 0.5, 0);
         cairo_set_source(cr, p);
         cairo_pattern_destroy(p);
         cairo_arc(cr, 100, 100, 60, 0, 2 * M_PI);
         cairo_fill(cr);
       },
       {"Gradient Fill other Normal 1.000 mask"},
       false},
      {"a radial one with two centres is pixels",
       [](cairo_t* cr) {
         // Here the inner circle is centred 20 to the left of the outer one. That slanted cone has
         // no counterpart among the gradient fills used above, so it is drawn as pixels and
         // counted.
         cairo_pattern_t* p = cairo_pattern_create_radial(80, 100, 5, 100, 100, 60);
         cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 0);
         cairo_pattern_add_color_stop_rgb(p, 1, 0, 0.5, 0);
         cairo_set_source(cr, p);
         cairo_pattern_destroy(p);
         cairo_arc(cr, 100, 100, 60, 0, 2 * M_PI);
         cairo_fill(cr);
       },
       {"Pixels pixels Normal 1.000"},
       true},
  };
  for (const auto& c : cases) {
    const auto got = rebuild(drawn(c.draw));
    EXPECT_EQ(got.table, c.table) << c.name;
    EXPECT_EQ(got.notices.size(), c.fallback ? 1u : 0u) << c.name;
  }
  // The stops of the first case, unquantised, and its direction.
  const auto got = rebuild(drawn([&](cairo_t* cr) {
    linear(cr);
    cairo_paint(cr);
  }));
  ASSERT_EQ(got.document.layers.size(), 1u);
  // A gradient layer holds a Fill directly instead of a ShapeLayer, so shape_of would throw for
  // it.
  const auto& fill = std::get<corvanthel_vector::Fill>(got.document.layers[0].content.kind);
  const auto& g = std::get<corvanthel_vector::Fill::Gradient>(fill.kind);
  ASSERT_EQ(g.stops.size(), 2u);
  // Red at the first stop and blue at the second, in the order they were given; with the angle of
  // 0 checked below, this means red on the left. Two stops are enough because the colour changes
  // evenly.
  EXPECT_NEAR(g.stops[0].second.c[0], 1.0f, 1e-3);
  EXPECT_NEAR(g.stops[1].second.c[2], 1.0f, 1e-3);
  EXPECT_EQ(g.style, corvanthel_vector::GradientStyle::Linear);
  EXPECT_NEAR(g.angle, 0.0f, 1e-3);
}

// A sheet of every kind the builder keeps: two merged fills, a filled and stroked path, a
// three-line paragraph, a radial gradient in a circle, a clipped image, a Multiply group and a
// soft-masked group.
Bytes sample_sheet() {
  return drawn(
      [](cairo_t* cr) {
        // Drawn in the order the layer table lists them, bottom first. The two reds overlap and
        // merge; the green rectangle after them differs in colour and starts the next layer.
        rect_fill(cr, 10, 10, 40, 30, 0.9, 0.1, 0.1);
        rect_fill(cr, 30, 25, 40, 30, 0.9, 0.1, 0.1);
        cairo_rectangle(cr, 90, 10, 50, 40);
        cairo_set_source_rgb(cr, 0.2, 0.7, 0.3);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0.4);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        cairo_set_source_rgb(cr, 0, 0, 0);
        const char* lines[] = {"Line one", "Line two", "Line three"};
        for (int i = 0; i < 3; ++i) {
          // The step of 14.4 is 1.2 times the font size of 12, within what joins as a paragraph,
          // and the shared x keeps the lines aligned.
          cairo_move_to(cr, 160, 20 + i * 14.4);
          cairo_show_text(cr, lines[i]);
        }
        cairo_pattern_t* radial = cairo_pattern_create_radial(60, 110, 0, 60, 110, 35);
        cairo_pattern_add_color_stop_rgb(radial, 0, 1, 0.9, 0.2);
        cairo_pattern_add_color_stop_rgb(radial, 1, 0.1, 0.3, 0.8);
        cairo_set_source(cr, radial);
        cairo_pattern_destroy(radial);
        cairo_arc(cr, 60, 110, 35, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_arc(cr, 150, 110, 30, 0, 2 * M_PI);
        cairo_clip(cr);
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
        cairo_t* c = cairo_create(img);
        cairo_set_source_rgb(c, 0.9, 0.5, 0.1);
        cairo_paint(c);
        cairo_rectangle(c, 0, 0, 8, 8);
        cairo_set_source_rgb(c, 0.1, 0.1, 0.9);
        cairo_fill(c);
        cairo_destroy(c);
        // Under this scale the 16 × 16 image covers 64 × 64 pixels. Source offsets are in scaled
        // units, so 120 / 4 and 80 / 4 place it at (120, 80), where it covers the whole circle.
        cairo_scale(cr, 4, 4);
        cairo_set_source_surface(cr, img, 120 / 4.0, 80 / 4.0);
        // The filter belongs to the source pattern, so it is set after the source has been chosen.
        // Nearest keeps a hard edge between the two colours instead of a blur that two renderers
        // would compute differently.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_surface_destroy(img);
        // Ends both the circular clip and the scale, which would otherwise also apply to the group
        // and the fade that follow.
        cairo_restore(cr);
        cairo_push_group(cr);
        rect_fill(cr, 20, 155, 40, 30, 0.8, 0.2, 0.2);
        rect_fill(cr, 40, 165, 40, 30, 0.2, 0.2, 0.8);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
        cairo_paint(cr);
        // Back to OVER, so that the soft-masked part comes out Normal and not as another Multiply
        // layer.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_pattern_t* fade = cairo_pattern_create_linear(110, 0, 190, 0);
        cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
        cairo_save(cr);
        cairo_rectangle(cr, 110, 150, 80, 40);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0.5, 0, 0.5);
        cairo_mask(cr, fade);
        cairo_pattern_destroy(fade);
        cairo_restore(cr);
      },
      260, 200);
}

TEST(PdfLayers, TheSampleSheetRebuildsAsItsLayerTable) {
  const Bytes pdf = sample_sheet();
  const auto got = rebuild(pdf);
  // The paragraph is named after its first line. The clipped image has no mask entry, unlike the
  // gradient in its circle: for pixels the clip is already in the layer's own transparency.
  EXPECT_EQ(got.table, (std::vector<std::string>{
                           "Shape shape Normal 1.000",
                           "Shape shape Normal 1.000",
                           "Line one text Normal 1.000",
                           "Gradient Fill other Normal 1.000 mask",
                           "Image pixels Normal 1.000",
                           "Group group Multiply 1.000",
                           "  Shape shape Normal 1.000",
                           "  Shape shape Normal 1.000",
                           "Pixels pixels Normal 1.000",
                       }));
  // The checks below index layers 0 to 2, so a shorter list has to stop the test here.
  ASSERT_GE(got.document.layers.size(), 3u);
  EXPECT_EQ(std::get<corvanthel_doc::text::TextLayer>(got.document.layers[2].content.kind).text,
            "Line one\rLine two\rLine three");
  EXPECT_TRUE(shape_of(got.document.layers[1]).stroke.has_value());
  EXPECT_EQ(shape_of(got.document.layers[0]).path.subpaths.size(), 2u);
  // The soft mask's group: its push and pop and the one fill under it.
  EXPECT_EQ(got.notices, (std::vector<std::string>{"PDF: 3 item(s) with no editable equivalent "
                                                   "(patterns, soft masks, …) came in as pixels"}));
  // The table, text and notices have been checked by now, so without mutool only the comparison of
  // pixels is skipped.
  if (!psd_test::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  // The composite of the layers against MuPDF's rendering of the page.
  const auto sharp = rebuild(pdf, 144);
  const auto& doc = sharp.document;
  const auto ours = pdf_test::over_white(corvanthel_compose::flatten(doc).to_rgba8(),
                                         static_cast<int>(doc.size.width),
                                         static_cast<int>(doc.size.height));
  const auto peer = pdf_test::peer_render("mutool", pdf, 144);
  ASSERT_EQ(peer.width, ours.width);
  ASSERT_EQ(peer.height, ours.height);
  const auto d = pdf_test::difference(ours, peer, 48);
  EXPECT_LT(d.share_off, 0.01) << d.mean;
  EXPECT_LT(d.mean, 1.5);
}

// One text object of 5000 lines, each too far below the last to join it: the limit holds inside
// the object.
TEST(PdfLayers, TheLayerLimitHoldsWithinOneTextObject) {
  // Every Tm in the loop replaces the text matrix outright, so the doubling set here reaches none
  // of the shown text, which is drawn at size 1.
  std::string content = "BT /F1 1 Tf 2 0 0 2 0 0 Tm ";
  // The shows lie on a grid of 20 columns 10 apart and 250 rows 3 apart. The last row is at y =
  // 249 · 3 = 747, inside the page height of 800, so all 5000 are on the page.
  for (int i = 0; i < 5000; ++i)
    content += fmt::format("1 0 0 1 {} {} Tm (x) Tj ", i % 20 * 10, i / 20 * 3);
  content += "ET";
  const Bytes pdf = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 200 800] /Resources << /Font << /F1 5 0 R >> >>", content}},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto got = rebuild(pdf);
  // The bound matches the test with translucent fills: one more than the 4000 finished layers may
  // still be under way, and one pixel layer takes the rest.
  EXPECT_LE(got.document.layers.size(), 4002u);
  ASSERT_FALSE(got.notices.empty());
  EXPECT_EQ(got.notices[0], "PDF: more than 4000 layers; the rest of the page came in as pixels");
}

// An embedded font program that is not a font: the page still opens, its text a text layer in
// whatever the reader draws it with.
TEST(PdfLayers, AFontThatCannotBeReadStillGivesText) {
  // The font file, object 7, is plain words that no font reader can parse. The dictionary and its
  // descriptor are well formed, so the name is still available from them.
  const Bytes pdf = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>",
        "BT /F1 20 Tf 10 50 Td (Broken) Tj ET"}},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Broken /FirstChar 32 /LastChar 126 "
       "/FontDescriptor 6 0 R >>",
       "<< /Type /FontDescriptor /FontName /ABCDEF+Broken /Flags 32 /FontBBox [0 0 1000 1000] "
       "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
       pdf_test::stream("", "this is not a font program")});
  const auto got = rebuild(pdf);
  // A single text layer with the right characters shows that the text did not fall back to pixels.
  // Its name comes from the dictionary with the subset tag removed.
  ASSERT_EQ(got.document.layers.size(), 1u);
  const auto* text =
      std::get_if<corvanthel_doc::text::TextLayer>(&got.document.layers[0].content.kind);
  ASSERT_NE(text, nullptr) << got.table.front();
  EXPECT_EQ(text->text, "Broken");
  ASSERT_FALSE(text->runs.empty());
  EXPECT_EQ(text->runs[0].style.postscript_name, std::optional<std::string>("Broken"));
}

// A font dictionary's identity is SipHash-1-3 (128-bit, zero keys) over its tight print, the
// same through a reference as for the object; one too large to print has none.
TEST(PdfLayers, FontDictionaryIdentityHashesTheTightPrint) {
  using corvanthel_io::pdf::layers::font_dictionary_identity;
  using corvanthel_io::pdf::layers::kMaxFontDictionaryPrint;
  // The padding string alone is as long as the limit, so the dictionary around it is sure to
  // exceed it whatever else it holds.
  const std::string padding(kMaxFontDictionaryPrint, 'x');
  const Bytes pdf = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 10 10]", ""}},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Padding (" + padding + ") >>"});
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  ASSERT_NE(ctx, nullptr);
  // The stream reads straight from the vector's memory without copying, so `pdf` has to stay alive
  // and unchanged until the stream is dropped.
  fz_stream* in = fz_open_memory(ctx, pdf.data(), pdf.size());
  pdf_document* doc = pdf_open_document_with_stream(ctx, in);
  // Three views: the font dictionary itself, a reference that leads to the same object 5, and the
  // oversized dictionary in object 6.
  pdf_obj* font = pdf_load_object(ctx, doc, 5);
  pdf_obj* ref = pdf_new_indirect(ctx, doc, 5, 0);
  pdf_obj* big = pdf_load_object(ctx, doc, 6);

  // The same keys in the same order as in the file, with every space that the syntax does not need
  // removed. The identity depends on this exact text, so another key order would hash differently.
  const std::string tight = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
  corvanthel_base::SipHasher h(0, 0, 1, 3, corvanthel_base::SipHasher::Output::Bits128);
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(tight.data()), tight.size()));
  // The hash is read out twice from one hasher, for the object and for the reference, so finishing
  // must leave its state as it was.
  EXPECT_EQ(font_dictionary_identity(ctx, font), h.finish128());
  EXPECT_EQ(font_dictionary_identity(ctx, ref), h.finish128());
  EXPECT_EQ(font_dictionary_identity(ctx, big), std::nullopt);

  // Objects go before the document, the document before its stream, and the context last, since
  // each drop call still uses it.
  pdf_drop_obj(ctx, big);
  pdf_drop_obj(ctx, ref);
  pdf_drop_obj(ctx, font);
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, in);
  fz_drop_context(ctx);
}

// A font dictionary too large to print: the page still opens, its text keeps the dictionary's
// name (not the substitute MuPDF draws it with), and nothing is counted as a fallback.
TEST(PdfLayers, AFontDictionaryTooLargeToPrintKeepsItsFacts) {
  const std::string padding(corvanthel_io::pdf::layers::kMaxFontDictionaryPrint, 'x');
  const Bytes pdf = pdf_test::pages_pdf(
      {{"/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>",
        "BT /F1 20 Tf 10 50 Td (Wide) Tj ET"}},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Unheard-Of /Padding (" + padding +
       ") >>"});
  // The page uses the oversized dictionary as its real font. Having no identity for it must cost
  // neither the text layer nor its name, and must not add a notice.
  const auto got = rebuild(pdf);
  EXPECT_TRUE(got.notices.empty());
  ASSERT_EQ(got.document.layers.size(), 1u) << got.table.back();
  const auto* text =
      std::get_if<corvanthel_doc::text::TextLayer>(&got.document.layers[0].content.kind);
  ASSERT_NE(text, nullptr) << got.table.front();
  EXPECT_EQ(text->text, "Wide");
  ASSERT_FALSE(text->runs.empty());
  EXPECT_EQ(text->runs[0].style.postscript_name, std::optional<std::string>("Unheard-Of"));
}

}  // namespace pdf_layers_test
