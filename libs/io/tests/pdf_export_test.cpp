// Layered PDF export: which layers are drawn natively and which as images, the blend modes PDF
// has, and the written files as qpdf checks them, as MuPDF, poppler and this program's own
// reader open them.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_io/psd_export.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "pdf/attach.hpp"
#include "pdf/duruzuvaz.hpp"
#include "pdf/export.hpp"
#include "pdf_files.hpp"
#include "psd_import.hpp"

namespace pdf_export_test {
namespace {

using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using Bytes = std::vector<std::uint8_t>;

constexpr corvanthel_color::PixelFormat kRgba{corvanthel_color::ColorMode::Rgb,
                                              corvanthel_color::SampleType::U8, true};

corvanthel_color::Color rgb(float r, float g, float b, float a = 1) {
  return {corvanthel_color::ColorMode::Rgb, {r, g, b, 0}, a};
}

Layer raster(std::string name, corvanthel_geom::Rect rect, std::array<std::uint8_t, 4> px) {
  Bytes bytes;
  for (std::int64_t i = 0; i < std::int64_t{rect.width()} * rect.height(); ++i)
    bytes.insert(bytes.end(), px.begin(), px.end());
  return Layer(std::move(name), LayerContent::raster(corvanthel_raster::Surface::from_interleaved(
                                    kRgba, rect, bytes)));
}

corvanthel_vector::Path rect_path(double x0, double y0, double x1, double y1) {
  corvanthel_vector::Subpath s;
  s.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
    s.knots.push_back(corvanthel_vector::Knot::corner({x, y}));
  corvanthel_vector::Path p;
  p.subpaths.push_back(s);
  return p;
}

Layer shape(std::string name, corvanthel_vector::Path path, corvanthel_color::Color fill,
            std::optional<corvanthel_vector::ShapeStroke> stroke = std::nullopt) {
  corvanthel_vector::ShapeLayer s;
  s.path = std::move(path);
  s.fill = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{fill}};
  s.stroke = std::move(stroke);
  // The compositor draws a shape from its rendering, as the shape tools leave it.
  s.cache = corvanthel_vector::render_shape(s, kRgba, corvanthel_geom::Rect{0, 0, 200, 150});
  return Layer(std::move(name), LayerContent(std::move(s)));
}

Layer group(std::string name, std::vector<Layer> children, BlendMode blend, float opacity = 1) {
  Layer g(std::move(name), LayerContent::group(corvanthel_doc::LayerList(std::move(children))));
  g.blend = blend;
  g.opacity = opacity;
  return g;
}

Document doc_of(std::vector<Layer> layers, std::uint32_t w = 200, std::uint32_t h = 150,
                float ppi = 72) {
  Document d("sheet", w, h, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  d.resolution_dpi = ppi;
  for (auto& l : layers) d.layers.push_back(std::move(l));
  return d;
}

std::string run_text(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(PdfExport, BlendModesPdfHas) {
  using corvanthel_io::pdf::exporter::pdf_blend;
  const std::pair<BlendMode, std::optional<cairo_operator_t>> table[] = {
      {BlendMode::PassThrough, std::nullopt},
      {BlendMode::Normal, std::nullopt},
      {BlendMode::Dissolve, std::nullopt},
      {BlendMode::Darken, CAIRO_OPERATOR_DARKEN},
      {BlendMode::Multiply, CAIRO_OPERATOR_MULTIPLY},
      {BlendMode::ColorBurn, CAIRO_OPERATOR_COLOR_BURN},
      {BlendMode::LinearBurn, std::nullopt},
      {BlendMode::DarkerColor, std::nullopt},
      {BlendMode::Lighten, CAIRO_OPERATOR_LIGHTEN},
      {BlendMode::Screen, CAIRO_OPERATOR_SCREEN},
      {BlendMode::ColorDodge, CAIRO_OPERATOR_COLOR_DODGE},
      {BlendMode::LinearDodge, std::nullopt},
      {BlendMode::LighterColor, std::nullopt},
      {BlendMode::Overlay, CAIRO_OPERATOR_OVERLAY},
      {BlendMode::SoftLight, CAIRO_OPERATOR_SOFT_LIGHT},
      {BlendMode::HardLight, CAIRO_OPERATOR_HARD_LIGHT},
      {BlendMode::VividLight, std::nullopt},
      {BlendMode::LinearLight, std::nullopt},
      {BlendMode::PinLight, std::nullopt},
      {BlendMode::HardMix, std::nullopt},
      {BlendMode::Difference, CAIRO_OPERATOR_DIFFERENCE},
      {BlendMode::Exclusion, CAIRO_OPERATOR_EXCLUSION},
      {BlendMode::Subtract, std::nullopt},
      {BlendMode::Divide, std::nullopt},
      {BlendMode::Hue, CAIRO_OPERATOR_HSL_HUE},
      {BlendMode::Saturation, CAIRO_OPERATOR_HSL_SATURATION},
      {BlendMode::Color, CAIRO_OPERATOR_HSL_COLOR},
      {BlendMode::Luminosity, CAIRO_OPERATOR_HSL_LUMINOSITY},
  };
  ASSERT_EQ(std::size(table), corvanthel_color::blend::kBlendModeCount);
  for (const auto& [mode, op] : table) EXPECT_EQ(pdf_blend(mode), op) << static_cast<int>(mode);
}

TEST(PdfExport, WhatIsDrawnNativelyAndWhatNeedsABackdrop) {
  using corvanthel_io::pdf::exporter::drawn_natively;
  using corvanthel_io::pdf::exporter::needs_backdrop;
  const auto base = [] { return shape("s", rect_path(0, 0, 10, 10), rgb(1, 0, 0)); };
  struct Case {
    const char* name;
    Layer layer;
    bool native;
    bool backdrop;
  };
  std::vector<Case> cases;
  cases.push_back({"a solid shape", base(), true, false});
  {
    Layer l = base();
    l.mask = corvanthel_doc::LayerMask{corvanthel_raster::Surface(kRgba)};
    l.mask->enabled = false;
    cases.push_back({"a disabled pixel mask", l, false, false});
  }
  {
    Layer l = base();
    l.vector_mask = corvanthel_vector::VectorMask{rect_path(0, 0, 5, 5)};
    cases.push_back({"a vector mask", l, true, false});
    l.vector_mask->density = 0.5f;
    cases.push_back({"a vector mask at density 0.5", l, false, false});
    l.vector_mask->density = 1;
    l.vector_mask->path.inverted = true;
    cases.push_back({"an inverted vector mask", l, false, false});
    l.vector_mask->path.inverted = false;
    l.vector_mask->path.subpaths[0].op = corvanthel_vector::PathOp::Subtract;
    cases.push_back({"a vector mask with a Subtract subpath", l, false, false});
  }
  for (auto align :
       {corvanthel_vector::StrokeAlign::Inside, corvanthel_vector::StrokeAlign::Center}) {
    corvanthel_vector::ShapeStroke st;
    st.paint = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0, 0, 0)}};
    st.align = align;
    cases.push_back(
        {align == corvanthel_vector::StrokeAlign::Center ? "a centred stroke" : "an inside stroke",
         shape("s", rect_path(0, 0, 10, 10), rgb(1, 0, 0), st),
         align == corvanthel_vector::StrokeAlign::Center, false});
  }
  {
    Layer l = base();
    l.blend = BlendMode::LinearBurn;
    cases.push_back({"Linear Burn", l, true, true});
    l.visible = false;
    l.blend = BlendMode::Dissolve;
    cases.push_back({"a group holding a hidden Dissolve layer",
                     group("g", {l}, BlendMode::PassThrough), true, false});
    l.visible = true;
    cases.push_back({"a group holding a visible Dissolve layer",
                     group("g", {l}, BlendMode::PassThrough), true, true});
  }
  cases.push_back({"a pattern fill",
                   Layer("p", LayerContent(corvanthel_vector::Fill{
                                  corvanthel_vector::Fill::Pattern{"dots", 1, "id"}})),
                   false, false});
  cases.push_back({"an adjustment",
                   Layer("a", LayerContent(corvanthel_doc::adjust::Adjustment{
                                  corvanthel_doc::adjust::Adjustment::Invert{}})),
                   false, true});
  for (const auto& c : cases) {
    EXPECT_EQ(drawn_natively(c.layer), c.native) << c.name;
    EXPECT_EQ(needs_backdrop(c.layer), c.backdrop) << c.name;
  }
}

// A document with shapes, a stroke, raster layers, a Multiply group, a group at half opacity, a
// vector-masked shape, a layer drawn as an image (Linear Burn at the bottom) and a hidden layer.
Document every_kind() {
  corvanthel_vector::ShapeStroke stroke;
  stroke.paint = corvanthel_vector::Fill{corvanthel_vector::Fill::Solid{rgb(0, 0, 0.5)}};
  stroke.width = 4;
  stroke.dashes = {2, 1};
  Layer masked = shape("Masked", rect_path(120, 10, 190, 60), rgb(0.9, 0.6, 0.1));
  corvanthel_vector::Path circle = rect_path(130, 20, 180, 50);
  masked.vector_mask = corvanthel_vector::VectorMask{circle};
  Layer hidden = raster("Hidden", {0, 0, 200, 150}, {0, 0, 0, 255});
  hidden.visible = false;
  Layer burn = raster("Burn", {0, 100, 60, 150}, {200, 100, 50, 255});
  burn.blend = BlendMode::LinearBurn;
  return doc_of({
      burn,
      raster("Photo", {10, 10, 60, 50}, {20, 120, 220, 255}),
      shape("Red", rect_path(70, 10, 110, 40), rgb(0.9, 0.1, 0.1), stroke),
      group("Multiply",
            {shape("A", rect_path(70, 60, 120, 100), rgb(1, 1, 0)),
             shape("B", rect_path(90, 80, 140, 120), rgb(0, 1, 1))},
            BlendMode::Multiply),
      group("Half", {raster("Dots", {150, 80, 190, 140}, {0, 150, 0, 255})}, BlendMode::Normal,
            0.5f),
      masked,
      hidden,
  });
}

TEST(PdfExport, AnExportIsCleanAndDrawsLikeTheDocument) {
  const Document doc = every_kind();
  auto result = corvanthel_io::export_(doc, "sheet.pdf", corvanthel_io::ExportOptions{});
  ASSERT_TRUE(result.has_value()) << corvanthel_io::to_string(result.error());
  // Linear Burn at the bottom needs the page beneath it: it and what lies under it are one
  // image, not counted; nothing else falls back, and the editing data is kept.
  EXPECT_TRUE(result->notices.empty()) << result->notices.front();
  EXPECT_TRUE(corvanthel_io::pdf::has_editing_data(result->bytes, 0));
  corvanthel_io::ExportOptions plain;
  plain.omit_pdf_editing = true;
  auto without = corvanthel_io::export_(doc, "sheet.pdf", plain);
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(without->notices.empty());
  const Bytes& pdf = without->bytes;
  psd_test::TempDir dir;
  psd_test::write_file(dir / "out.pdf", pdf);
  if (psd_test::have_program("qpdf")) {
    const std::string check = run_text(fmt::format("qpdf --check {} 2>&1", dir / "out.pdf"));
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    // The writer ends with a classic cross-reference table, which an appended update needs.
    const std::string xref = run_text(fmt::format("qpdf --show-xref {} 2>&1", dir / "out.pdf"));
    EXPECT_NE(xref.find("uncompressed"), std::string::npos) << xref;
  }
  if (psd_test::have_program("pdfimages")) {
    // The two raster layers and the backdrop image, the only images the page has.
    const std::string list = run_text(fmt::format("pdfimages -list {} 2>&1", dir / "out.pdf"));
    std::size_t images = 0;
    for (std::size_t at = 0; (at = list.find("\n   1 ", at)) != std::string::npos; ++at) ++images;
    EXPECT_EQ(images, 3u) << list;
  }
  if (!psd_test::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  const auto ours = pdf_test::over_white(corvanthel_compose::flatten(doc).to_rgba8(), 200, 150);
  const auto peer = pdf_test::peer_render("mutool", pdf, 72);
  ASSERT_EQ(peer.width, ours.width);
  ASSERT_EQ(peer.height, ours.height);
  const auto d = pdf_test::difference(ours, peer, 40);
  EXPECT_LT(d.share_off, 0.02) << d.mean;
  EXPECT_LT(d.mean, 2.0);
}

TEST(PdfExport, ShapesGroupsAndBlendModesComeBackAsLayers) {
  const Document doc = doc_of({
      shape("Shape", rect_path(10, 10, 60, 50), rgb(0.9, 0.1, 0.1)),
      group("Group",
            {shape("Shape", rect_path(70, 60, 120, 100), rgb(1, 1, 0)),
             shape("Shape", rect_path(90, 80, 140, 120), rgb(0, 1, 1))},
            BlendMode::Multiply),
  });
  auto saved = corvanthel_io::pdf::export_layered(doc, false);
  ASSERT_TRUE(saved.has_value());
  corvanthel_io::pdf::PdfOpenOptions options;
  options.as_pixels = false;
  options.resolution = 72;
  auto reopened = corvanthel_io::pdf::open_page_with("sheet.pdf", saved->bytes, options);
  ASSERT_TRUE(reopened.has_value()) << corvanthel_io::to_string(reopened.error());
  const auto& layers = reopened->document.layers;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "Shape");
  EXPECT_EQ(layers[1].name, "Group");
  EXPECT_EQ(layers[1].blend, BlendMode::Multiply);
  ASSERT_NE(layers[1].content.as_group(), nullptr);
  EXPECT_EQ(layers[1].content.as_group()->children.size(), 2u);
  // The same pixels, edges aside.
  const auto a = pdf_test::over_white(corvanthel_compose::flatten(doc).to_rgba8(), 200, 150);
  const auto b =
      pdf_test::over_white(corvanthel_compose::flatten(reopened->document).to_rgba8(), 200, 150);
  EXPECT_LT(pdf_test::difference(a, b, 8).share_off, 0.001);
}

TEST(PdfExport, PagesAndNotices) {
  Document gray("gray", 30, 20, corvanthel_color::ColorMode::Grayscale,
                corvanthel_color::SampleType::U8);
  auto one = corvanthel_io::pdf::export_layered(gray, false);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->notices, (std::vector<std::string>{"PDF: a Grayscale document is saved as one "
                                                    "image (its layers are in the editing data)"}));
  // Three sizes, three pages; the two adjacent notices of the grey pages collapse.
  std::vector<Document> docs = {doc_of({}, 100, 50, 72), gray, gray};
  docs.push_back(doc_of({}, 0, 0, 300));
  auto many = corvanthel_io::pdf::export_pages(docs, "Boards");
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->notices, one->notices);
  auto pages = corvanthel_io::pdf::Pages::open(many->bytes);
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->count(), 4u);
  const std::pair<float, float> sizes[] = {{100, 50}, {30, 20}, {30, 20}, {0.24f, 0.24f}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto got = pages->size_pt(i, corvanthel_io::pdf::CropTo::MediaBox);
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->first, sizes[i].first, 0.01) << i;
    EXPECT_NEAR(got->second, sizes[i].second, 0.01) << i;
  }
  EXPECT_EQ(corvanthel_io::to_string(corvanthel_io::pdf::export_pages({}, "x").error()),
            "unsupported: PDF: no pages to write");
}

// The editing-data notice each colour mode gives when the editing data is asked for, and the PSB
// choice at the side limit, both read from the document alone.
TEST(PdfExport, EditingDataNoticesFollowTheModeAndTheSize) {
  using corvanthel_color::ColorMode;
  const auto refused = [](std::string_view mode) {
    return fmt::format(
        "unsupported: PDF: {} documents can't keep Duruzuvaz editing data; saved without "
        "Duruzuvaz editing data",
        mode);
  };
  // The modes that keep it say nothing of it and carry it.
  const struct {
    ColorMode mode;
    std::optional<std::string> refusal;
  } cases[] = {
      {ColorMode::Bitmap, refused("Bitmap")},
      {ColorMode::Grayscale, std::nullopt},
      {ColorMode::Indexed, refused("Indexed")},
      {ColorMode::Rgb, std::nullopt},
      {ColorMode::Cmyk, std::nullopt},
      {ColorMode::Lab, std::nullopt},
      {ColorMode::Multichannel, refused("Multichannel")},
      {ColorMode::Duotone, refused("Duotone")},
  };
  for (const auto& c : cases) {
    const Document doc("modes", 12, 8, c.mode, corvanthel_color::SampleType::U8);
    auto saved = corvanthel_io::pdf::export_layered(doc, true);
    ASSERT_TRUE(saved.has_value()) << corvanthel_color::name(c.mode);
    EXPECT_EQ(corvanthel_io::pdf::has_editing_data(saved->bytes, 0), !c.refusal)
        << corvanthel_color::name(c.mode);
    if (c.refusal) {
      ASSERT_FALSE(saved->notices.empty());
      EXPECT_EQ(saved->notices.back(), *c.refusal) << corvanthel_color::name(c.mode);
    } else {
      for (const auto& n : saved->notices)
        EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << corvanthel_color::name(c.mode) << n;
      // It reopens from the editing data in its own mode.
      auto reopened = corvanthel_io::import_with("modes.pdf", saved->bytes, {});
      ASSERT_TRUE(reopened.has_value()) << corvanthel_color::name(c.mode);
      for (const auto& n : reopened->notices)
        EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << corvanthel_color::name(c.mode) << n;
      EXPECT_EQ(reopened->document.mode, c.mode);
      EXPECT_EQ(reopened->document.size, doc.size);
    }
    // Without the editing data asked for, no mode says anything of it.
    auto plain = corvanthel_io::pdf::export_layered(doc, false);
    ASSERT_TRUE(plain.has_value());
    for (const auto& n : plain->notices) EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << n;
  }
  // An RGB document's profile goes with the composite's colour space and comes back.
  if (std::filesystem::exists("/usr/share/color/icc/colord/sRGB.icc")) {
    Document profiled("profiled", 12, 8, ColorMode::Rgb, corvanthel_color::SampleType::U8);
    profiled.layers.push_back(raster("Dot", {2, 2, 6, 6}, {200, 40, 40, 255}));
    profiled.icc_profile =
        corvanthel_base::share_bytes(psd_test::read_file("/usr/share/color/icc/colord/sRGB.icc"));
    auto saved = corvanthel_io::pdf::export_layered(profiled, true);
    ASSERT_TRUE(saved.has_value());
    const std::string text(saved->bytes.begin(), saved->bytes.end());
    EXPECT_NE(text.find("/ColorSpace [/ICCBased "), std::string::npos);
    auto reopened = corvanthel_io::import_with("profiled.pdf", saved->bytes, {});
    ASSERT_TRUE(reopened.has_value());
    ASSERT_TRUE(reopened->document.icc_profile);
    EXPECT_EQ(*reopened->document.icc_profile, *profiled.icc_profile);
  }
  const struct {
    std::uint32_t width, height;
    bool psb;
  } sizes[] = {{30000, 30000, false}, {30001, 1, true}, {1, 30001, true}, {200, 150, false}};
  for (const auto& s : sizes) {
    const Document doc("sizes", s.width, s.height, ColorMode::Rgb,
                       corvanthel_color::SampleType::U8);
    const auto plan = corvanthel_io::pdf::exporter::editing_data_plan(doc);
    EXPECT_EQ(plan.psb, s.psb) << s.width << " x " << s.height;
    EXPECT_FALSE(plan.refusal.has_value());
  }
  // A page wider than a PSD file can be keeps its editing data as PSB layer data.
  Document wide("wide", 30001, 2, ColorMode::Rgb, corvanthel_color::SampleType::U8);
  wide.layers.push_back(raster("Strip", {29990, 0, 30001, 2}, {10, 20, 30, 255}));
  auto saved = corvanthel_io::pdf::export_layered(wide, true);
  ASSERT_TRUE(saved.has_value()) << corvanthel_io::to_string(saved.error());
  for (const auto& n : saved->notices) EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << n;
  auto reopened = corvanthel_io::import_with("wide.pdf", saved->bytes, {});
  ASSERT_TRUE(reopened.has_value());
  for (const auto& n : reopened->notices) EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << n;
  EXPECT_EQ(reopened->document.size, wide.size);
  ASSERT_EQ(reopened->document.layers.size(), 1u);
  EXPECT_EQ(reopened->document.layers[0].name, "Strip");
}

}  // namespace

namespace {

Layer text_layer(std::string text, double x, double y) {
  corvanthel_doc::text::TextLayer t;
  t.text = text;
  corvanthel_doc::text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = 20;
  style.color = rgb(0.1f, 0.1f, 0.6f);
  t.runs.push_back({text.size(), style});
  t.sync_summary();
  t.transform = corvanthel_geom::Affine::translate(x, y);
  t.shape = corvanthel_doc::text::TextShape{corvanthel_doc::text::TextShape::Point{}};
  return Layer(std::move(text), LayerContent(std::move(t)));
}

}  // namespace

TEST(PdfExport, TextLayersAreLiveText) {
  const Document doc = doc_of(
      {text_layer("Hello layered PDF", 20, 60), text_layer("Second layer", 20, 110)}, 300, 150);
  auto saved = corvanthel_io::pdf::export_layered(doc, false);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->notices.empty()) << saved->notices.front();
  // Exports one after another write the same file: the fonts of one export (which the writer
  // may keep cached past it) serve the next.
  for (int again = 0; again < 2; ++again) {
    auto next = corvanthel_io::pdf::export_layered(doc, false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->bytes.size(), saved->bytes.size()) << again;
  }
  psd_test::TempDir dir;
  psd_test::write_file(dir / "text.pdf", saved->bytes);
  if (psd_test::have_program("qpdf")) {
    const std::string check = run_text(fmt::format("qpdf --check {} 2>&1", dir / "text.pdf"));
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  }
  if (psd_test::have_program("pdftotext")) {
    const std::string text = run_text(fmt::format("pdftotext {} - 2>&1", dir / "text.pdf"));
    EXPECT_NE(text.find("Hello layered PDF"), std::string::npos) << text;
    EXPECT_NE(text.find("Second layer"), std::string::npos) << text;
  }
  if (psd_test::have_program("pdffonts")) {
    const std::string fonts = run_text(fmt::format("pdffonts {} 2>&1", dir / "text.pdf"));
    EXPECT_NE(fonts.find("+Inter"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
  }
  // Rebuilt from the file, the two texts come back as text layers.
  corvanthel_io::pdf::PdfOpenOptions options;
  options.as_pixels = false;
  options.resolution = 72;
  auto reopened = corvanthel_io::pdf::open_page_with("text.pdf", saved->bytes, options);
  ASSERT_TRUE(reopened.has_value());
  std::vector<std::string> texts;
  for (const Layer& l : reopened->document.layers)
    if (const auto* t = std::get_if<corvanthel_doc::text::TextLayer>(&l.content.kind))
      texts.push_back(t->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Hello layered PDF", "Second layer"}));
}

namespace {

cairo_status_t append_pdf_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws "Hello" in `face` at the pen's next place.
void draw_hello_at(cairo_t* cr, cairo_font_face_t* face, double y) {
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, 20);
  cairo_move_to(cr, 10, y);
  cairo_show_text(cr, "Hello");
}

}  // namespace

// The store keeps the faces used last across exports and lets the oldest go past its capacity,
// while an export that holds a face it let go still draws and embeds it.
TEST(PdfExport, FacesLetGoByTheStoreServeTheExportsHoldingThem) {
  std::optional<corvanthel_text::fonts::FaceSource> regular, bold;
  {
    auto [lock, engine] = corvanthel_text::shared();
    regular = engine.fonts.closest_face("Inter", 400, false);
    bold = engine.fonts.closest_face("Inter", 600, false);
  }
  ASSERT_TRUE(regular && bold);
  ASSERT_NE(regular->id, bold->id);
  using corvanthel_io::pdf::exporter::FontStore;
  using corvanthel_io::pdf::exporter::FontUse;
  FontStore store(1);
  Bytes bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append_pdf_bytes, &bytes, 200, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* first_bold = nullptr;
  {
    FontUse use(store);
    cairo_font_face_t* face = use.face(regular->id, regular->bytes, regular->index);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(use.face(regular->id, regular->bytes, regular->index), face);
    draw_hello_at(cr, face, 30);
    {
      // A second export takes the other face; the store lets the first go.
      FontUse other(store);
      first_bold = other.face(bold->id, bold->bytes, bold->index);
      ASSERT_NE(first_bold, nullptr);
      EXPECT_EQ(store.size(), 1u);
    }
    draw_hello_at(cr, face, 60);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("+Inter-Regular"), std::string::npos);
  // The face the store kept is the one the next use finds.
  FontUse again(store);
  EXPECT_EQ(again.face(bold->id, bold->bytes, bold->index), first_bold);
}

namespace {

void renumber_layers(corvanthel_doc::LayerList& list, std::uint64_t& next) {
  for (Layer& l : list.mut_all()) {
    l.id = corvanthel_doc::LayerId{next++};
    if (auto* g = l.content.as_group()) renumber_layers(g->children, next);
  }
}

// The manifest form of a document, its own id, its name and its layers' ids aside.
std::string manifest_json(corvanthel_doc::Document d) {
  d.id = {};
  d.name = "doc";
  std::uint64_t next = 1;
  renumber_layers(d.layers, next);
  corvanthel_format::store::TileHashes hashes;
  corvanthel_format::store::Collect sink(hashes);
  std::string out;
  corvanthel_base::json::Writer w(out);
  corvanthel_format::manifest::write_record(w, d, sink);
  return out;
}

// The number after `key` in the file's text (the last occurrence), such as an object number.
std::uint64_t number_after(const Bytes& bytes, std::string_view key) {
  const std::string text(bytes.begin(), bytes.end());
  const auto at = text.rfind(key);
  if (at == std::string::npos) return 0;
  return std::stoull(text.substr(at + key.size(), 20));
}

// The offset of the content of stream object `n` (the last version of it).
std::size_t stream_start(const Bytes& bytes, std::uint64_t n) {
  const std::string text(bytes.begin(), bytes.end());
  const auto obj = text.rfind(fmt::format("\n{} 0 obj\n", n));
  if (obj == std::string::npos) return 0;
  return text.find("stream\n", obj) + 7;
}

}  // namespace

// The editing data follows the plain export unchanged: other readers check and draw the page as
// before, the private dictionary carries the keys and the date, and the file reopens through the
// front door with the layers that the document's own PSD conversion gives.
TEST(PdfExport, EditingDataFollowsThePlainFileAndReopensWithTheLayers) {
  const Document doc = every_kind();
  auto plain = corvanthel_io::pdf::export_layered(doc, false);
  ASSERT_TRUE(plain.has_value());
  std::vector<std::string> notices;
  auto kept = corvanthel_io::pdf::duruzuvaz::attach_dated(plain->bytes, doc, notices,
                                                          "D:20240131093005Z");
  ASSERT_TRUE(kept.has_value()) << corvanthel_io::to_string(kept.error());
  EXPECT_TRUE(notices.empty()) << notices.front();
  ASSERT_GT(kept->size(), plain->bytes.size());
  EXPECT_TRUE(std::equal(plain->bytes.begin(), plain->bytes.end(), kept->begin()));

  auto reopened = corvanthel_io::import_with("sheet.pdf", *kept, {});
  ASSERT_TRUE(reopened.has_value()) << corvanthel_io::to_string(reopened.error());
  for (const auto& n : reopened->notices) EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << n;
  corvanthel_io::psd_export::PsdExportOptions options;
  options.matte_white = true;
  options.keep_special_modes = true;
  const auto expected = corvanthel_io::psd_import::psd_to_document(
      corvanthel_io::psd_export::document_to_psd_nested(doc, options, 0).file);
  EXPECT_EQ(manifest_json(reopened->document), manifest_json(expected.document));
  ASSERT_EQ(reopened->document.layers.size(), doc.layers.size());
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    EXPECT_EQ(reopened->document.layers[i].name, doc.layers[i].name);
    EXPECT_EQ(reopened->document.layers[i].blend, doc.layers[i].blend);
    EXPECT_NEAR(reopened->document.layers[i].opacity, doc.layers[i].opacity, 1.0 / 255);
  }

  psd_test::TempDir dir;
  psd_test::write_file(dir / "kept.pdf", *kept);
  if (psd_test::have_program("qpdf")) {
    const std::string check = run_text(fmt::format("qpdf --check {} 2>&1", dir / "kept.pdf"));
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    const auto priv = number_after(*kept, "/Private ");
    const std::string xref = run_text(fmt::format("qpdf --show-xref {} 2>&1", dir / "kept.pdf"));
    EXPECT_NE(xref.find(fmt::format("{}/0: uncompressed", priv)), std::string::npos) << xref;
  }
  if (psd_test::have_program("/usr/bin/python3") &&
      run_text("/usr/bin/python3 -c 'import pikepdf' 2>&1").empty()) {
    const std::string read = run_text(fmt::format(
        "/usr/bin/python3 -c \"import pikepdf, sys\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "page = pdf.pages[0].obj\n"
        "info = page.PieceInfo.TavelDuruzuvaz\n"
        "print(str(page.LastModified), str(info.LastModified))\n"
        "print(' '.join(sorted(info.Private.keys())))\n"
        "print(info.Private.SaveTransparency, info.Private.StandardImageFileLength > 0)\" {} 2>&1",
        dir / "kept.pdf"));
    EXPECT_EQ(read,
              "D:20240131093005Z D:20240131093005Z\n"
              "/CompositeImage /EmbedFonts /ExportCrispy /ImageResources /RoundTrip "
              "/SaveTransparency /StandardImageFileData /StandardImageFileLength "
              "/UseTextOutlines\n"
              "True True\n");
  }
  {
    // The private dictionary's keys in the file in their order.
    const std::string text(kept->begin(), kept->end());
    const auto priv = text.find(fmt::format("\n{} 0 obj\n", number_after(*kept, "/Private ")));
    ASSERT_NE(priv, std::string::npos);
    std::size_t at = priv;
    for (const char* key : {"/CompositeImage ", "/EmbedFonts true", "/ExportCrispy true",
                            "/ImageResources ", "/RoundTrip true", "/SaveTransparency true",
                            "/StandardImageFileData ", "/StandardImageFileLength ",
                            "/UseTextOutlines false >>"}) {
      const auto next = text.find(key, at);
      ASSERT_NE(next, std::string::npos) << key;
      at = next;
    }
  }
  if (psd_test::have_program("mutool")) {
    const auto before = pdf_test::peer_render("mutool", plain->bytes, 72);
    const auto after = pdf_test::peer_render("mutool", *kept, 72);
    ASSERT_GT(before.width, 0);
    EXPECT_EQ(before.data, after.data);
  }
}

// The largest distance between the knots of two paths of the same form, or infinity when their
// forms differ.
double path_distance(const corvanthel_vector::Path& a, const corvanthel_vector::Path& b) {
  if (a.subpaths.size() != b.subpaths.size() || a.inverted != b.inverted) return INFINITY;
  double d = 0;
  for (std::size_t i = 0; i < a.subpaths.size(); ++i) {
    const auto &sa = a.subpaths[i], &sb = b.subpaths[i];
    if (sa.knots.size() != sb.knots.size() || sa.closed != sb.closed || sa.op != sb.op)
      return INFINITY;
    for (std::size_t k = 0; k < sa.knots.size(); ++k) {
      const auto &ka = sa.knots[k], &kb = sb.knots[k];
      for (auto [p, q] : {std::pair{ka.anchor, kb.anchor}, {ka.in_ctrl, kb.in_ctrl},
                          {ka.out_ctrl, kb.out_ctrl}})
        d = std::max({d, std::abs(p.x - q.x), std::abs(p.y - q.y)});
    }
  }
  return d;
}

// A page rebuilt as layers (a shape clipped by a rectangle, so a shape with a vector mask of its
// own, a gradient fill in a rectangle, and an unclipped filled and stroked shape and a stroke,
// which have no vector mask), saved as a layered PDF with its editing data or as PSD and
// reopened, comes back with the same layers: each shape with its outline, its stroke and its
// mask or none, the gradient fill layer as a gradient fill layer, and the same composite.
TEST(PdfExport, EditingDataKeepsTheVectorMasksAndFillsOfARebuiltPage) {
  const Bytes page = pdf_test::cairo_pdf(256, 128, 1, [](cairo_t* cr, int) {
    cairo_save(cr);
    cairo_rectangle(cr, 48, 32, 64, 32);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 16, 16, 160, 80);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(184, 0, 248, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 184, 16, 64, 96);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 16, 104, 64, 16);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 100, 104, 64, 16);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  });
  corvanthel_io::pdf::PdfOpenOptions as_layers;
  as_layers.as_pixels = false;
  as_layers.resolution = 72;
  auto rebuilt = corvanthel_io::pdf::open_page_with("page.pdf", page, as_layers);
  ASSERT_TRUE(rebuilt.has_value()) << corvanthel_io::to_string(rebuilt.error());
  const Document& doc = rebuilt->document;
  ASSERT_EQ(doc.layers.size(), 4u);
  const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&doc.layers[0].content.kind);
  ASSERT_NE(shape, nullptr);
  ASSERT_TRUE(doc.layers[0].vector_mask.has_value());
  ASSERT_GT(path_distance(shape->path, doc.layers[0].vector_mask->path), 1.0);
  ASSERT_NE(std::get_if<corvanthel_doc::Fill>(&doc.layers[1].content.kind), nullptr);
  ASSERT_TRUE(doc.layers[1].vector_mask.has_value());
  for (const std::size_t i : {std::size_t{2}, std::size_t{3}}) {
    const auto* plain = std::get_if<corvanthel_vector::ShapeLayer>(&doc.layers[i].content.kind);
    ASSERT_NE(plain, nullptr) << i;
    ASSERT_TRUE(plain->stroke.has_value()) << i;
    ASSERT_FALSE(doc.layers[i].vector_mask.has_value()) << i;
  }

  for (const char* format : {"sheet.pdf", "sheet.psd"}) {
    SCOPED_TRACE(format);
    auto saved = corvanthel_io::export_(doc, format, {});
    ASSERT_TRUE(saved.has_value()) << corvanthel_io::to_string(saved.error());
    auto reopened = corvanthel_io::import_with(format, saved->bytes, {});
    ASSERT_TRUE(reopened.has_value()) << corvanthel_io::to_string(reopened.error());
    for (const auto& n : reopened->notices) EXPECT_EQ(n.find("Duruzuvaz"), std::string::npos) << n;
    const Document& back = reopened->document;
    ASSERT_EQ(back.layers.size(), doc.layers.size());
    // The file keeps coordinates as fixed-point fractions of the page: 2^-24 of its side.
    constexpr double kSlack = 256.0 / (1 << 24);
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
      const Layer &was = doc.layers[i], &got = back.layers[i];
      EXPECT_EQ(got.name, was.name) << i;
      EXPECT_EQ(got.content.kind.index(), was.content.kind.index()) << got.name;
      ASSERT_EQ(got.vector_mask.has_value(), was.vector_mask.has_value()) << i;
      if (was.vector_mask) {
        EXPECT_LE(path_distance(got.vector_mask->path, was.vector_mask->path), kSlack) << i;
        EXPECT_EQ(got.vector_mask->enabled, was.vector_mask->enabled) << i;
        EXPECT_EQ(got.vector_mask->linked, was.vector_mask->linked) << i;
        EXPECT_EQ(got.vector_mask->density, was.vector_mask->density) << i;
      }
      const auto* s = std::get_if<corvanthel_vector::ShapeLayer>(&got.content.kind);
      const auto* w = std::get_if<corvanthel_vector::ShapeLayer>(&was.content.kind);
      if (s && w) {
        EXPECT_LE(path_distance(s->path, w->path), kSlack) << i;
        EXPECT_EQ(s->fill, w->fill) << i;
        EXPECT_EQ(s->stroke, w->stroke) << i;
      }
    }
    if (const auto* f = std::get_if<corvanthel_doc::Fill>(&back.layers[1].content.kind)) {
      // The file keeps the offset in percent, formed and read in single precision.
      auto got = std::get_if<corvanthel_vector::Fill::Gradient>(&f->kind);
      auto was = std::get<corvanthel_vector::Fill::Gradient>(
          std::get<corvanthel_doc::Fill>(doc.layers[1].content.kind).kind);
      ASSERT_NE(got, nullptr);
      EXPECT_NEAR(got->offset.first, was.offset.first, 1e-6);
      EXPECT_NEAR(got->offset.second, was.offset.second, 1e-6);
      was.offset = got->offset;
      EXPECT_TRUE(*got == was) << corvanthel_vector::debug_string(*f);
    }
    // The composite: 64 x 32 red pixels of the clipped shape, and the gradient's rectangle.
    const auto before = corvanthel_compose::flatten(doc).to_rgba8();
    const auto after = corvanthel_compose::flatten(back).to_rgba8();
    ASSERT_EQ(after.size(), before.size());
    std::size_t red = 0, differ = 0;
    for (std::size_t i = 0; i < before.size(); i += 4) {
      red += after[i] == 255 && after[i + 1] == 0 && after[i + 2] == 0 && after[i + 3] == 255;
      for (std::size_t c = 0; c < 4; ++c) differ += std::abs(int{after[i + c]} - before[i + c]) > 1;
    }
    EXPECT_EQ(red, 64u * 32u);
    EXPECT_EQ(differ, 0u);
  }
}

// The composite and its soft mask are interleaved from the merged planes in pieces that cut
// pixels apart, and compressed band by band while the conversion renders them: what zlib
// inflates is the merged image of the document's PSD conversion, pixel by pixel, for 8-bit
// samples and big-endian 16-bit ones, over one band and two, for CMYK inks, and for an image
// rendered twice (alpha just below one everywhere, which the conversion renders again without the
// white matte and keeps without transparency), and for a document without layers, whose file says
// through its channel names alone that its extra plane is the transparency.
TEST(PdfExport, TheCompositeIsTheMergedImageAcrossItsPieces) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  const struct {
    ColorMode mode;
    SampleType depth;
    std::uint32_t width, height;  // RGB: two bands over 4 MB, compressed in pieces
    float opacity;                // of the layer, whose pixels are opaque below 1
    bool layered = true;
  } cases[] = {{ColorMode::Rgb, SampleType::U8, 1300, 1100, 1},
               {ColorMode::Rgb, SampleType::U16, 1400, 520, 1},
               {ColorMode::Cmyk, SampleType::U8, 700, 300, 1},
               {ColorMode::Rgb, SampleType::U8, 700, 300, 0.9981f},
               {ColorMode::Rgb, SampleType::U8, 700, 300, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}, opacity {}{}", c.width, c.height, c.opacity,
                             c.layered ? "" : ", no layers"));
    Document doc("big", c.width, c.height, c.mode, c.depth);
    // Samples that differ from pixel to pixel and channel to channel, and alpha below one.
    const corvanthel_geom::Rect rect{0, 0, std::int32_t(c.width), std::int32_t(c.height)};
    const bool opaque = c.opacity < 1;
    Bytes bytes;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        for (std::uint8_t v :
             {std::uint8_t(x * 7 + y), std::uint8_t(x + y * 3), std::uint8_t(x ^ y),
              std::uint8_t(x % 3 == 0 && !opaque ? 128 : 255)})
          bytes.push_back(v);
    Layer noise("Noise", LayerContent::raster(
                             corvanthel_raster::Surface::from_interleaved(kRgba, rect, bytes)));
    noise.opacity = c.opacity;
    if (c.layered) doc.layers.push_back(std::move(noise));
    if (opaque) {
      // A veil at half opacity over the layer: colours between the sample levels, which the
      // white matte of the first render moves.
      Bytes veil(bytes.size());
      for (std::size_t i = 0; i < veil.size(); ++i)
        veil[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 13 / 7);
      Layer top("Veil", LayerContent::raster(
                            corvanthel_raster::Surface::from_interleaved(kRgba, rect, veil)));
      top.opacity = 0.5f;
      doc.layers.push_back(std::move(top));
    }
    // The update goes after any one-page file: a small one keeps the test short.
    auto plain = corvanthel_io::pdf::export_layered(doc_of({}, 10, 10), false);
    ASSERT_TRUE(plain.has_value());
    std::vector<std::string> notices;
    const auto kept = corvanthel_io::pdf::duruzuvaz::attach_dated(plain->bytes, doc, notices,
                                                                  "D:20240131093005Z");
    ASSERT_TRUE(kept.has_value()) << corvanthel_io::to_string(kept.error());

    corvanthel_io::psd_export::PsdExportOptions options;
    options.compression = 0;
    options.matte_white = true;
    options.keep_special_modes = true;
    const auto file = corvanthel_io::psd_export::document_to_psd_nested(doc, options, 0).file;
    const std::span<const std::uint8_t> planes = file.image_data.data.span();
    const bool cmyk = c.mode == ColorMode::Cmyk;
    const std::size_t colours = cmyk ? 4 : 3;
    const std::size_t sample = c.depth == SampleType::U8 ? 1 : 2;
    const std::size_t pixels = std::size_t{c.width} * c.height, plane = pixels * sample;
    const std::size_t channels = colours + (opaque ? 0 : 1);
    ASSERT_EQ(file.header.channels, channels);
    ASSERT_EQ(planes.size(), channels * plane);
    Bytes composite(colours * plane), mask(planes.begin() + colours * plane, planes.end());
    for (std::size_t i = 0; i < pixels; ++i)
      for (std::size_t ch = 0; ch < colours; ++ch)
        for (std::size_t b = 0; b < sample; ++b)
          composite[(i * colours + ch) * sample + b] =
              planes[ch * plane + i * sample + b] ^ (cmyk ? 0xff : 0);

    // The stream of the number after `key` (its last version), inflated.
    const std::string_view text(reinterpret_cast<const char*>(kept->data()), kept->size());
    const auto inflated = [&](std::string_view key, std::size_t size) {
      const auto at = text.rfind(key) + key.size();
      const std::string n(text.substr(at, text.find(' ', at) - at));
      const auto obj = text.rfind(fmt::format("\n{} 0 obj\n", n));
      const std::size_t length =
          std::stoull(std::string(text.substr(text.find("/Length ", obj) + 8, 20)));
      const std::size_t start = text.find("stream\n", obj) + 7;
      Bytes out(size + 1);
      uLongf got = out.size();
      EXPECT_EQ(uncompress(out.data(), &got, kept->data() + start, length), Z_OK);
      out.resize(got);
      return out;
    };
    EXPECT_TRUE(inflated("/CompositeImage ", composite.size()) == composite);
    if (opaque)
      EXPECT_EQ(text.find("/SMask "), std::string_view::npos);
    else
      EXPECT_TRUE(inflated("/SMask ", mask.size()) == mask);
  }
}

// Damaged editing data never stops the page from opening: it opens from its content with the
// reason, whichever part is broken.
TEST(PdfExport, DamagedEditingDataOpensThePage) {
  const Document doc = doc_of({shape("Red", rect_path(10, 10, 60, 40), rgb(0.9, 0.1, 0.1)),
                               raster("Photo", {80, 20, 120, 60}, {20, 120, 220, 255})},
                              160, 90);
  auto saved = corvanthel_io::pdf::export_layered(doc, true);
  ASSERT_TRUE(saved.has_value());
  const Bytes& good = saved->bytes;
  const auto layer_obj = number_after(good, "/StandardImageFileData ");
  const auto composite_obj = number_after(good, "/CompositeImage ");
  const std::size_t layer_at = stream_start(good, layer_obj);
  ASSERT_GT(layer_at, 7u);
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;  // empty: any reason
  } cases[] = {
      {"layer data compressed bytes flipped",
       [&] {
         Bytes b = good;
         for (std::size_t i = layer_at + 10; i < layer_at + 40; ++i) b[i] ^= 0x5a;
         return b;
       }(),
       ""},
      {"stored length off by one",
       [&] {
         std::string t(good.begin(), good.end());
         const auto at = t.rfind("/StandardImageFileLength ") + 25;
         const auto end = t.find(' ', at);
         t.replace(at, end - at, std::to_string(std::stoull(t.substr(at, end - at)) + 1));
         return Bytes(t.begin(), t.end());
       }(),
       "the layer data is damaged"},
      {"composite without a width",
       [&] {
         std::string t(good.begin(), good.end());
         const auto obj = t.rfind(fmt::format("\n{} 0 obj\n", composite_obj));
         const auto at = t.find("/Width", obj);
         t.replace(at, 6, "/Wxdth");
         return Bytes(t.begin(), t.end());
       }(),
       "the composite has no width"},
      {"file cut inside the layer data",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layer_at + 20)), ""},
  };
  for (const auto& c : cases) {
    auto opened = corvanthel_io::import_with("damaged.pdf", c.bytes, {});
    ASSERT_TRUE(opened.has_value()) << c.name;
    const auto& notices = opened->notices;
    const auto it = std::find_if(notices.begin(), notices.end(), [](const std::string& n) {
      return n.starts_with("PDF: the Duruzuvaz editing data can't be used (");
    });
    if (std::string_view(c.reason).empty()) {
      // A file cut short may lose the new page version with the update: then it opens from the
      // page with no word of the editing data.
      if (it == notices.end() && corvanthel_io::pdf::has_editing_data(c.bytes, 0))
        ADD_FAILURE() << c.name << ": no notice";
    } else {
      ASSERT_NE(it, notices.end()) << c.name;
      EXPECT_EQ(*it, fmt::format("PDF: the Duruzuvaz editing data can't be used ({}); opened "
                                 "the page instead",
                                 c.reason))
          << c.name;
    }
    // The page at the front door's 300 ppi.
    EXPECT_EQ(opened->document.size.width, 666u) << c.name;
    EXPECT_EQ(opened->document.size.height, 375u) << c.name;
    EXPECT_FALSE(opened->document.layers.empty()) << c.name;
  }
}

}  // namespace pdf_export_test
