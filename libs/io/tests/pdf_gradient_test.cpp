// Gradient and shape paints of the layered PDF export: the sample positions, the PDF stop lists
// and geometries of each style, and exported gradient fill and shape layers as MuPDF draws them
// against this program's own composite.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_vector/compiled_shape.hpp"
#include "corvanthel_vector/shapes.hpp"
#include "pdf/gradient.hpp"
#include "pdf_files.hpp"

namespace pdf_gradient_test {
namespace {

namespace pg = corvanthel_io::pdf::gradient;
using corvanthel_color::Color;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_vector::Fill;
using corvanthel_vector::GradientStyle;

// The shape's cache is rendered in this format, 8 bits per channel in RGB.
constexpr corvanthel_color::PixelFormat kGradientRgba{corvanthel_color::ColorMode::Rgb,
                                                      corvanthel_color::SampleType::U8, true};

// Builds an opaque RGB colour. The component array has four slots, and the one RGB does not use
// stays 0.
Color colour(float r, float g, float b) { return {corvanthel_color::ColorMode::Rgb, {r, g, b, 0}, 1}; }

// Leaves midpoints, opacity stops, angle and scale at their defaults, so each test sets only the
// fields it is about.
Fill::Gradient two_stops(GradientStyle style, Color a, Color b) {
  Fill::Gradient g;
  g.stops = {{0.0f, a}, {1.0f, b}};
  g.style = style;
  return g;
}

// Each case lists the offsets where the gradient has to be sampled: both ends, the colour stops,
// the midpoint between neighbouring stops and the opacity stops, in ascending order without
// repeats.
TEST(PdfGradient, SamplePositions) {
  const struct {
    const char* name;
    Fill::Gradient gradient;
    std::vector<double> positions;
  } cases[] = {
      {"two stops, default midpoint",
       two_stops(GradientStyle::Linear, colour(0, 0, 0), colour(1, 1, 1)),
       {0, 0.5, 1}},
      {"midpoint clamped, an opacity stop",
       [] {
         auto g = two_stops(GradientStyle::Linear, colour(0, 0, 0), colour(1, 1, 1));
         // A midpoint of 0.02 is raised to 0.05, which is the second expected position. The
         // opacity stop adds 0.3.
         g.midpoints = {0.02f};
         g.opacity_stops = {{0.3f, 0.5f}};
         return g;
       }(),
       {0, 0.05, 0.3, 1}},
      {"two colour stops at one location",
       [] {
         Fill::Gradient g;
         // Coinciding stops give one position and no midpoint between them, while 0 and 1 are
         // still sampled although no stop lies there.
         g.stops = {{0.4f, colour(1, 0, 0)}, {0.4f, colour(0, 0, 1)}};
         return g;
       }(),
       {0, 0.4, 1}},
      {"unsorted stops, a NaN opacity stop dropped",
       [] {
         Fill::Gradient g;
         // The midpoint is a fraction of the gap between the sorted stops: 0.2 + 0.25 * (1.0 -
         // 0.2) = 0.4. The opacity stop at 1.5 adds nothing beyond 1.
         g.stops = {{1.0f, colour(1, 0, 0)}, {0.2f, colour(0, 0, 1)}};
         g.midpoints = {0.25f};
         g.opacity_stops = {{std::nanf(""), 1.0f}, {1.5f, 1.0f}};
         return g;
       }(),
       {0, 0.2, 0.4, 1}},
  };
  for (const auto& c : cases) {
    const auto got = pg::positions(c.gradient);
    // Must stop the test on a mismatch, because the loop below indexes the expected list by the
    // size of the result.
    ASSERT_EQ(got.size(), c.positions.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.positions[i], 1e-6) << c.name << " " << i;
  }
}

TEST(PdfGradient, StopListsAndGeometries) {
  const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1}, mixed{0.5f, 0.2f, 0.5f, 0.5f};
  // The middle stop shows what each style does to offsets. Reflected puts offset t at 0.5 - t/2
  // and 0.5 + t/2, so 0.5 appears at 0.25 and 0.75 and the first colour lands in the centre.
  const std::vector<pg::SampledStop> stops = {{0, red}, {0.5, mixed}, {1, blue}};
  // The same three colours as PDF stops: channels become rounded bytes (0.5 * 255 = 127.5 gives
  // 128, 0.2 * 255 = 51), while opacity stays a fraction.
  const pg::PdfStop r{0, {255, 0, 0}, 1}, m{0, {128, 51, 128}, 0.5}, b{0, {0, 0, 255}, 1};
  // Takes the stop by value, so r, m and b can be reused at other offsets.
  const auto at = [](pg::PdfStop s, double offset) {
    s.offset = offset;
    return s;
  };
  const pg::LinearGeometry line{{10, 20}, {110, 20}};
  const pg::RadialGeometry round{{50, 40}, 30, 90};

  // Linear, and reversed: the same line, the stops mirrored.
  EXPECT_EQ(pg::paint(GradientStyle::Linear, false, line, stops),
            pg::PdfPaint(pg::Linear{{10, 20}, {110, 20}, {at(r, 0), at(m, 0.5), at(b, 1)}}));
  // Offset t becomes 1 - t and the order flips with it, which keeps the offsets ascending.
  EXPECT_EQ(pg::paint(GradientStyle::Linear, true, line, stops),
            pg::PdfPaint(pg::Linear{{10, 20}, {110, 20}, {at(b, 0), at(m, 0.5), at(r, 1)}}));
  // Reflected: mirrored about the middle of the line.
  EXPECT_EQ(pg::paint(GradientStyle::Reflected, false, line, stops),
            pg::PdfPaint(pg::Linear{
                {10, 20}, {110, 20}, {at(b, 0), at(m, 0.25), at(r, 0.5), at(m, 0.75), at(b, 1)}}));
  EXPECT_EQ(pg::paint(GradientStyle::Radial, false, round, stops),
            pg::PdfPaint(pg::Radial{{50, 40}, 30, {at(r, 0), at(m, 0.5), at(b, 1)}}));
  // Angle at 90°: a sweep rotated by −90° about the centre, whatever the radius.
  auto flat = round;
  // Changes a copy, so `round` keeps its radius of 30 for the checks further down.
  flat.radius = 0;
  EXPECT_EQ(pg::paint(GradientStyle::Angle, false, flat, stops),
            pg::PdfPaint(pg::Sweep{{50, 40}, 0, 360, -90, {at(r, 0), at(m, 0.5), at(b, 1)}}));
  // No PDF form: a radial gradient of no radius, Diamond, geometry of the other kind.
  EXPECT_FALSE(pg::paint(GradientStyle::Radial, false, flat, stops));
  // The radius is usable here, so the refusal comes from the style alone.
  EXPECT_FALSE(pg::paint(GradientStyle::Diamond, false, round, stops));
  EXPECT_FALSE(pg::paint(GradientStyle::Linear, false, round, stops));
  EXPECT_FALSE(pg::paint(GradientStyle::Radial, false, line, stops));
  // Stop values clamped; a NaN offset is 0, a NaN opacity 1.
  const auto odd = pg::paint(GradientStyle::Linear, false, line,
                             {{std::nan(""), {2, -1, 0.5f, std::nanf("")}}, {1.5, {0, 0, 0, -3}}});
  ASSERT_TRUE(odd);
  // 2 clamps to 255, -1 to 0 and 0.5 rounds to 128. The offset 1.5 becomes 1 and the opacity -3
  // becomes 0.
  EXPECT_EQ(std::get<pg::Linear>(*odd).stops,
            (std::vector<pg::PdfStop>{{0, {255, 0, 128}, 1}, {1, {0, 0, 0}, 0}}));
}

TEST(PdfGradient, FillLayerAndShapeGeometry) {
  const corvanthel_geom::Rect frame{0, 0, 200, 100};
  // A horizontal linear gradient over the frame runs from its left edge to its right.
  const Fill linear{two_stops(GradientStyle::Linear, colour(0, 0, 0), colour(1, 1, 1))};
  const auto got = pg::fill_paint(linear, frame);
  ASSERT_TRUE(got);
  const auto& l = std::get<pg::Linear>(*got);
  EXPECT_NEAR(l.start[0], 0, 0.6);
  EXPECT_NEAR(l.end[0], 200, 0.6);
  EXPECT_NEAR(l.start[1], l.end[1], 1e-6);
  // A scale that makes t constant, and Diamond: none.
  auto huge = std::get<Fill::Gradient>(linear.kind);
  huge.scale = 1e30f;
  EXPECT_FALSE(pg::fill_paint(Fill{huge}, frame));
  // Starts again from `linear`, so the huge scale is not what causes this refusal.
  auto none = std::get<Fill::Gradient>(linear.kind);
  none.style = GradientStyle::Diamond;
  EXPECT_FALSE(pg::fill_paint(Fill{none}, frame));
  // Shapes: a solid paint with its opacity; a pattern none.
  Color half = colour(0.2f, 0.4f, 0.6f);
  half.alpha = 0.5f;
  const auto solid = pg::pdf_paint(Fill{Fill::Solid{half}}, {0, 0, 10, 10});
  ASSERT_TRUE(solid);
  EXPECT_EQ(std::get<pg::Solid>(solid->paint).rgb, (std::array<std::uint8_t, 3>{51, 102, 153}));
  // Opacity goes through a byte as well: 0.5 * 255 rounds to 128, so the result is 128/255 and not
  // exactly 0.5.
  EXPECT_NEAR(solid->opacity, 128 / 255.0, 1e-9);
  EXPECT_FALSE(pg::pdf_paint(Fill{Fill::Pattern{"dots", 1, "id"}}, {0, 0, 10, 10}));
  // A linear shape gradient spans its bounds.
  const auto shaped = pg::pdf_paint(linear, {20, 10, 120, 60});
  ASSERT_TRUE(shaped);
  const auto& sl = std::get<pg::Linear>(shaped->paint);
  EXPECT_NEAR(sl.start[0], 20, 1.0);
  // The rectangle holds left, top, right and bottom: the line ends at x = 120, not at 20 + 120.
  EXPECT_NEAR(sl.end[0], 120, 1.0);
}

// Gradient fill layers of each style with a PDF form, and shapes with a gradient fill and
// stroke, export as native shadings (no image) that MuPDF draws as the document composites.
TEST(PdfGradient, ExportedGradientsDrawLikeTheDocument) {
  // The comparison needs mutool. The pdfimages and qpdf checks below are optional and run only
  // where those programs exist.
  if (!psd_test::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  const struct {
    GradientStyle style;
    float angle;
  } styles[] = {{GradientStyle::Linear, 30},
                {GradientStyle::Radial, 0},
                {GradientStyle::Angle, 60},
                {GradientStyle::Reflected, -20}};
  for (const auto& s : styles) {
    Document doc("gradients", 120, 80, corvanthel_color::ColorMode::Rgb,
                 corvanthel_color::SampleType::U8);
    // At 72 dpi one pixel is one point, so the peer's rendering at 72 ppi also comes out at 120 ×
    // 80. A size mismatch makes `difference` return its worst values.
    doc.resolution_dpi = 72;
    auto g = two_stops(s.style, colour(0.9f, 0.2f, 0.1f), colour(0.1f, 0.3f, 0.9f));
    // Added after the stop at 1.0, so the list is deliberately out of order. Three stops leave two
    // gaps, hence two midpoints.
    g.stops.push_back({0.6f, colour(1, 0.9f, 0.2f)});
    g.midpoints = {0.3f, 0.5f};
    g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.6f}};
    g.angle = s.angle;
    doc.layers.push_back(Layer("Gradient Fill", LayerContent(Fill{g})));
    corvanthel_vector::ShapeLayer shape;
    shape.path = corvanthel_vector::shapes::rect(20, 15, 70, 45);
    auto sg = two_stops(s.style, colour(0, 0.6f, 0.2f), colour(1, 1, 1));
    sg.angle = s.angle;
    shape.fill = Fill{sg};
    corvanthel_vector::ShapeStroke stroke;
    stroke.paint = Fill{two_stops(GradientStyle::Linear, colour(0, 0, 0), colour(0.8f, 0, 0.8f))};
    stroke.width = 4;
    shape.stroke = stroke;
    // Rendered from the shape as it stands, so path, fill and stroke must be set first, and the
    // shape is moved into the layer only afterwards.
    shape.cache = corvanthel_vector::render_shape(shape, kGradientRgba, {0, 0, 120, 80});
    doc.layers.push_back(Layer("Shape", LayerContent(std::move(shape))));

    auto saved = corvanthel_io::pdf::export_layered(doc, false);
    ASSERT_TRUE(saved.has_value());
    const std::string name(corvanthel_vector::name(s.style));
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(saved->notices.empty()) << name << ": " << saved->notices.front();
    psd_test::TempDir dir;
    psd_test::write_file(dir / "g.pdf", saved->bytes);
    if (psd_test::have_program("pdfimages")) {
      const std::string list =
          psd_test::run(fmt::format("pdfimages -list {} 2>&1", dir / "g.pdf"));
      // pdfimages prints one row per image, starting with the page number. No row for page 1 means
      // the gradients were not rasterised.
      EXPECT_EQ(list.find("\n   1 "), std::string::npos) << name << list;
    }
    if (psd_test::have_program("qpdf")) {
      const std::string check = psd_test::run(fmt::format("qpdf --check {} 2>&1", dir / "g.pdf"));
      EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos)
          << name << check;
    }
    // The layers leave partly transparent pixels, so the composite is put on white to match the
    // peer's background.
    const auto ours =
        pdf_test::over_white(corvanthel_compose::flatten(doc).to_rgba8(), 120, 80);
    const auto peer = pdf_test::peer_render("mutool", saved->bytes, 72);
    const auto d = pdf_test::difference(ours, peer, 12);
    std::printf("%-10s share %.4f mean %.3f\n", name.c_str(), d.share_off, d.mean);
    // A pixel counts as off when a channel differs by more than 12. Of 9600 pixels, fewer than 288
    // may be off, which leaves room for edge differences.
    EXPECT_LT(d.share_off, 0.03) << name << " mean " << d.mean;
    // Catches a slight shift over the whole page, which the per-pixel tolerance would let through.
    EXPECT_LT(d.mean, 3.0) << name;
  }
}

}  // namespace
}  // namespace pdf_gradient_test
