// The classic filter commands: their records and readers, the rectangles of a run, the run on
// every target inline and as a job, and the last filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/jobs.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/filter.hpp"
#include "filter/filters.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace filter_cmds_test {
namespace {

using namespace testing;
using corvanthel_algo::FilterParams;
using corvanthel_doc::Document;
using FP = FilterParams;

// One grey component and no alpha, so reading the 64 × 48 canvas gives 3072 floats, one a pixel.
// Selections, layer masks, alpha channels and the depth source below are built in this format.
const PixelFormat kFilterGray8{ColorMode::Grayscale, SampleType::U8, false};

// Every pixel of `r` of `s`, all components, row by row.
std::vector<float> filter_pixels(const Surface& s, const Rect& r) {
  std::vector<float> out;
  s.read_region_into(r, out);
  return out;
}

// A deterministic pattern over the whole canvas of a w × h document, so blurs change pixels.
Surface filter_pattern(std::int32_t w, std::int32_t h, const PixelFormat& format) {
  // The values lie row by row with the components of a pixel side by side, so component c of pixel
  // (x, y) is at (y * w + x) * n + c, the layout `write_region` is handed below. n counts alpha as
  // the last component.
  Surface s(format);
  const std::size_t n = format.samples_per_pixel();
  std::vector<float> values(std::size_t(w) * std::size_t(h) * n);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < n; ++c) {
        // The remainder is 0 to 16, so v / 16 spans 0 to 1 with both ends reached. For x = 1, y =
        // 1, c = 2 the sum is 7 + 13 + 10 = 30, the remainder 13 and the value 0.8125. Neighbours
        // differ sharply, which gives even a small blur something to change. Alpha is set to 1, so
        // the layer is opaque and colour differences come from the filter alone.
        const auto v = std::uint32_t(x * 7 + y * 13 + std::int32_t(c) * 5) % 17;
        values[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * n + c] =
            c + 1 == n && format.alpha ? 1.0f : float(v) / 16.0f;
      }
  s.write_region({0, 0, w, h}, values);
  return s;
}

// A 64 × 48 RGB document whose top layer ("Layer 1", active) holds the pattern.
Document filter_document() {
  Document doc = small_document(64, 48);
  // Index 1 is the top layer of the small document, and `filter_top` reads that same index. A test
  // that adds layers has to push them after it, or `filter_top` would look at another layer.
  doc.layers.mut(1).content = LayerContent::raster(filter_pattern(64, 48, kRgba8));
  return doc;
}

// Takes the document by value: a test that still needs its own copy passes an lvalue, the others
// move theirs in. Layer ids must be read before such a move.
Session filter_session(Document doc) {
  Session s;
  s.add_document(std::move(doc), std::nullopt);
  return s;
}

// The reference points into the document the session holds at the moment of the call, so the tests
// call this again after a run instead of keeping the result. The layer must hold pixels, since the
// raster pointer is dereferenced unchecked.
const Surface& filter_top(const Session& s) {
  return *s.active_doc()->doc->layers[1].content.as_raster();
}

const Rect kFilterCanvas{0, 0, 64, 48};

// ---- the records ----

TEST(FilterRecordsTest, ClassicTableWholeWithPresets) {
  struct Row {
    const char* id;
    const char* label;
    std::vector<std::string_view> menu;
  };
  const std::vector<std::string_view> blur = {"Filter", "Blur"}, sharpen = {"Filter", "Sharpen"},
                                      noise = {"Filter", "Noise"}, pixelate = {"Filter", "Pixelate"},
                                      stylize = {"Filter", "Stylize"},
                                      distort = {"Filter", "Distort"}, other = {"Filter", "Other"};
  // The order matters: row i is compared with `specs()[i]`, and the last row is treated apart.
  // Labels end in "…" where the filter has parameters of its own to set; the presets, Find Edges,
  // Solarize and Last Filter have none.
  const Row rows[] = {
      {"filter.blur.gaussianBlur", "Gaussian Blur…", blur},
      {"filter.blur.blur", "Blur", blur},
      {"filter.blur.blurMore", "Blur More", blur},
      {"filter.sharpen.sharpen", "Sharpen", sharpen},
      {"filter.sharpen.sharpenMore", "Sharpen More", sharpen},
      {"filter.sharpen.sharpenEdges", "Sharpen Edges", sharpen},
      {"filter.noise.despeckle", "Despeckle", noise},
      {"filter.blur.boxBlur", "Box Blur…", blur},
      {"filter.blur.motionBlur", "Motion Blur…", blur},
      {"filter.blur.radialBlur", "Radial Blur…", blur},
      {"filter.blur.surfaceBlur", "Surface Blur…", blur},
      {"filter.sharpen.unsharpMask", "Unsharp Mask…", sharpen},
      {"filter.sharpen.smartSharpen", "Smart Sharpen…", sharpen},
      {"filter.noise.addNoise", "Add Noise…", noise},
      {"filter.noise.median", "Median…", noise},
      {"filter.noise.dustAndScratches", "Dust & Scratches…", noise},
      {"filter.pixelate.mosaic", "Mosaic…", pixelate},
      {"filter.stylize.emboss", "Emboss…", stylize},
      {"filter.stylize.findEdges", "Find Edges", stylize},
      {"filter.stylize.solarize", "Solarize", stylize},
      {"filter.distort.twirl", "Twirl…", distort},
      {"filter.distort.pinch", "Pinch…", distort},
      {"filter.distort.spherize", "Spherize…", distort},
      {"filter.distort.wave", "Wave…", distort},
      {"filter.distort.ripple", "Ripple…", distort},
      {"filter.distort.polarCoordinates", "Polar Coordinates…", distort},
      {"filter.other.highPass", "High Pass…", other},
      {"filter.other.minimum", "Minimum…", other},
      {"filter.other.maximum", "Maximum…", other},
      {"filter.other.offset", "Offset…", other},
      {"filter.lastFilter", "Last Filter", {"Filter"}},
  };
  const auto specs = filters::specs();
  // An assertion rather than an expectation, because the loop indexes `rows` by the position in
  // `specs` and would read past its end if the table had grown.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label);
    EXPECT_TRUE(std::ranges::equal(specs[i].menu, rows[i].menu));
    EXPECT_TRUE(specs[i].mutating);
    EXPECT_NE(specs[i].run, nullptr);
    const bool last = i + 1 == specs.size();
    EXPECT_EQ(specs[i].shortcut, last ? std::optional<std::string_view>("Cmd+Alt+F") : std::nullopt);
    // Compares function pointers: the filters share one enabled rule, while the last entry needs a
    // different one, as it depends on the journal as well and not just on the active layer.
    EXPECT_EQ(specs[i].enabled == &filters::has_filterable_layer, !last);
    // Registered in the command table with the same record.
    const CommandSpec* found = commands::find(rows[i].id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->label, rows[i].label);
  }
  struct Preset {
    const char* id;
    const char* label;
    FilterParams value;
  };
  // A preset is a menu entry that runs an ordinary filter with fixed values: Blur More is a
  // Gaussian Blur of radius 1.4, and Despeckle a Surface Blur of radius 2 and threshold 12.
  const Preset presets[] = {
      {"filter.blur.blur", "Blur", {FP::GaussianBlur{0.6f}}},
      {"filter.blur.blurMore", "Blur More", {FP::GaussianBlur{1.4f}}},
      {"filter.sharpen.sharpen", "Sharpen", {FP::UnsharpMask{60, 0.5f, 0}}},
      {"filter.sharpen.sharpenMore", "Sharpen More", {FP::UnsharpMask{150, 0.6f, 0}}},
      {"filter.sharpen.sharpenEdges", "Sharpen Edges", {FP::UnsharpMask{100, 0.8f, 6}}},
      {"filter.noise.despeckle", "Despeckle", {FP::SurfaceBlur{2, 12}}},
  };
  for (const Preset& p : presets) {
    SCOPED_TRACE(p.id);
    const auto found = filters::preset(p.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, p.label);
    EXPECT_EQ(found->value, p.value);
    // Their own parameters are ignored.
    EXPECT_EQ(filters::params_for(p.id, parse(R"({"amount": 500, "radius": 9})")), p.value);
  }
  // A command that reads its own parameters has no preset. The history label depends on this,
  // since a run takes the preset's label when there is one and the filter's own label otherwise.
  EXPECT_FALSE(filters::preset("filter.blur.gaussianBlur"));
}

// ---- the readers ----

TEST(FilterReadersTest, EveryFieldWithItsDefaultClampAndEdgeCases) {
  using corvanthel_algo::RadialMethod;
  using corvanthel_algo::RippleSize;
  using corvanthel_algo::UndefinedAreas;
  struct Case {
    const char* id;
    const char* params;
    FilterParams expected;
  };
  // A missing field, or one of the wrong JSON type such as "3" for a radius, takes the default,
  // and parameters that are no object read like {}. Names match by exact case, so "Zoom" falls
  // back to Spin. Numbers are clamped to the field's range, but pairs are not put in order: a wave
  // keeps wavelengths of 500 to 100. Whole-number fields round halves away from zero, so 2.5 gives
  // 3 and -3.5 gives -4. Seeds saturate as signed 32-bit values before turning unsigned: -1
  // becomes 4294967295 and 1e20 becomes 2147483647.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", "{}", {FP::GaussianBlur{1}}},
      {"filter.blur.gaussianBlur", R"({"radius": 5000})", {FP::GaussianBlur{1000}}},
      {"filter.blur.gaussianBlur", R"({"radius": 0})", {FP::GaussianBlur{0.1f}}},
      {"filter.blur.gaussianBlur", R"({"radius": "3"})", {FP::GaussianBlur{1}}},
      {"filter.blur.gaussianBlur", R"({"radius": 1e300})", {FP::GaussianBlur{1000}}},
      {"filter.blur.gaussianBlur", "[1, 2]", {FP::GaussianBlur{1}}},
      {"filter.blur.gaussianBlur", "7", {FP::GaussianBlur{1}}},
      {"filter.blur.boxBlur", R"({"radius": 0})", {FP::BoxBlur{1}}},
      {"filter.blur.boxBlur", R"({"radius": 3000})", {FP::BoxBlur{2000}}},
      {"filter.blur.motionBlur", "{}", {FP::MotionBlur{0, 10}}},
      {"filter.blur.motionBlur", R"({"angle": 720, "distance": 0})", {FP::MotionBlur{720, 1}}},
      {"filter.blur.radialBlur", "{}", {FP::RadialBlur{10, RadialMethod::Spin, 0.5f, 0.5f}}},
      {"filter.blur.radialBlur", R"({"centerX": 2, "centerY": -1, "method": "zoom", "amount": 0})",
       {FP::RadialBlur{1, RadialMethod::Zoom, 2, -1}}},
      {"filter.blur.radialBlur", R"({"method": "Zoom"})",
       {FP::RadialBlur{10, RadialMethod::Spin, 0.5f, 0.5f}}},
      {"filter.blur.surfaceBlur", "{}", {FP::SurfaceBlur{5, 15}}},
      {"filter.blur.surfaceBlur", R"({"radius": 101, "threshold": 1})", {FP::SurfaceBlur{100, 2}}},
      {"filter.sharpen.unsharpMask", "{}", {FP::UnsharpMask{50, 1, 0}}},
      {"filter.sharpen.unsharpMask", R"({"amount": 600, "radius": 0.01, "threshold": 300})",
       {FP::UnsharpMask{500, 0.1f, 255}}},
      {"filter.sharpen.smartSharpen", "{}", {FP::SmartSharpen{100, 1, 10}}},
      {"filter.sharpen.smartSharpen", R"({"amount": 0, "radius": 65, "reduceNoise": -4})",
       {FP::SmartSharpen{1, 64, 0}}},
      {"filter.noise.addNoise", "{}",
       {FP::AddNoise{12.5f, corvanthel_algo::Distribution::Uniform, false, 0}}},
      {"filter.noise.addNoise", R"({"seed": -1, "distribution": "gaussian", "monochromatic": true})",
       {FP::AddNoise{12.5f, corvanthel_algo::Distribution::Gaussian, true, 4294967295u}}},
      {"filter.noise.addNoise", R"({"seed": 2.5, "monochromatic": 1, "amount": 500})",
       {FP::AddNoise{400, corvanthel_algo::Distribution::Uniform, false, 3}}},
      {"filter.noise.addNoise", R"({"seed": 1e20})",
       {FP::AddNoise{12.5f, corvanthel_algo::Distribution::Uniform, false, 2147483647u}}},
      {"filter.noise.median", R"({"radius": 4})", {FP::Median{4}}},
      {"filter.noise.median", R"({"radius": 900})", {FP::Median{500}}},
      {"filter.noise.dustAndScratches", "{}", {FP::DustAndScratches{1, 0}}},
      {"filter.noise.dustAndScratches", R"({"radius": 0, "threshold": 256})",
       {FP::DustAndScratches{1, 255}}},
      {"filter.pixelate.mosaic", "{}", {FP::Mosaic{10}}},
      {"filter.pixelate.mosaic", R"({"cellSize": 1})", {FP::Mosaic{2}}},
      {"filter.stylize.emboss", "{}", {FP::Emboss{135, 3, 100}}},
      {"filter.stylize.emboss", R"({"angle": -500, "height": 0, "amount": 501})",
       {FP::Emboss{-500, 1, 500}}},
      {"filter.stylize.findEdges", R"({"x": 1})", {FP::FindEdges{}}},
      {"filter.stylize.solarize", "{}", {FP::Solarize{}}},
      {"filter.distort.twirl", "{}", {FP::Twirl{50}}},
      {"filter.distort.twirl", R"({"angle": -1000})", {FP::Twirl{-999}}},
      {"filter.distort.pinch", R"({"amount": 101})", {FP::Pinch{100}}},
      {"filter.distort.spherize", "{}", {FP::Spherize{100, corvanthel_algo::SpherizeMode::Normal}}},
      {"filter.distort.spherize", R"({"amount": -101, "mode": "verticalOnly"})",
       {FP::Spherize{-100, corvanthel_algo::SpherizeMode::VerticalOnly}}},
      {"filter.distort.wave", "{}",
       {FP::Wave{5, 10, 120, 5, 35, corvanthel_algo::WaveType::Sine, UndefinedAreas::Wrap, 0}}},
      {"filter.distort.wave",
       R"({"undefinedAreas": "transparent", "wavelengthMin": 500, "wavelengthMax": 100, "type": "square", "generators": 2.5})",
       {FP::Wave{3, 500, 100, 5, 35, corvanthel_algo::WaveType::Square,
                 UndefinedAreas::Transparent, 0}}},
      {"filter.distort.wave", R"({"generators": 5000, "amplitudeMin": 999, "seed": -2})",
       {FP::Wave{999, 10, 120, 998, 35, corvanthel_algo::WaveType::Sine, UndefinedAreas::Wrap,
                 4294967294u}}},
      {"filter.distort.ripple", "{}", {FP::Ripple{100, RippleSize::Medium}}},
      {"filter.distort.ripple", R"({"size": "huge"})", {FP::Ripple{100, RippleSize::Medium}}},
      {"filter.distort.ripple", R"({"size": 0})", {FP::Ripple{100, RippleSize::Medium}}},
      {"filter.distort.ripple", R"({"size": "small", "amount": -1000})",
       {FP::Ripple{-999, RippleSize::Small}}},
      {"filter.distort.ripple", R"({"size": "large"})", {FP::Ripple{100, RippleSize::Large}}},
      {"filter.distort.polarCoordinates", "{}",
       {FP::PolarCoordinates{corvanthel_algo::PolarMode::RectangularToPolar}}},
      {"filter.distort.polarCoordinates", R"({"mode": "polarToRectangular"})",
       {FP::PolarCoordinates{corvanthel_algo::PolarMode::PolarToRectangular}}},
      {"filter.other.highPass", "{}", {FP::HighPass{10}}},
      {"filter.other.highPass", R"({"radius": 0})", {FP::HighPass{0.1f}}},
      {"filter.other.minimum", "{}", {FP::Minimum{1, corvanthel_algo::Preserve::Squareness}}},
      {"filter.other.minimum", R"({"radius": 0.1, "preserve": "roundness"})",
       {FP::Minimum{0.2f, corvanthel_algo::Preserve::Roundness}}},
      {"filter.other.maximum", R"({"radius": 600, "preserve": "Roundness"})",
       {FP::Maximum{500, corvanthel_algo::Preserve::Squareness}}},
      {"filter.other.offset", "{}", {FP::Offset{0, 0, UndefinedAreas::Wrap}}},
      {"filter.other.offset", R"({"horizontal": 1e12, "vertical": -3.5, "undefinedAreas": "repeat"})",
       {FP::Offset{2147483647, -4, UndefinedAreas::Repeat}}},
      {"filter.other.offset", R"({"horizontal": -1e12, "vertical": 2.5, "undefinedAreas": "transparent"})",
       {FP::Offset{-2147483647 - 1, 3, UndefinedAreas::Transparent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    const auto value = filters::params_for(c.id, parse(c.params));
    ASSERT_TRUE(value);
    // The comparison is exact, floats included, so the expected limits are written as float
    // literals such as 0.1f. The JSON text is there to make a mismatch readable.
    EXPECT_EQ(*value, c.expected) << json::write_compact(records::to_json(*value)) << " != "
                                  << json::write_compact(records::to_json(c.expected));
  }
  // Ids no reader knows are no filter ids.
  for (const char* id : {"filter.lastFilter", "filter.nope", "image.adjustments.invert", ""})
    EXPECT_FALSE(filters::params_for(id, json::Value{})) << id;
}

// ---- the rectangles of a run ----

// The rectangles computed here from their definitions, over random content, selections and
// content reaching outside the canvas.
TEST(FilterPlanTest, RectanglesFollowTheirDefinitions) {
  // The fixed seed makes a failing round repeatable with the same standard library. The standard
  // leaves the algorithm of `uniform_int_distribution` open, so another library may draw other
  // rectangles from the same seed.
  std::mt19937 rng(127);
  const auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Both bounds of `coord` are included, so a width or height of 0 can be drawn and empty
  // rectangles are part of the test. Corners start as far out as -300, which puts content partly
  // or wholly outside the canvas.
  const auto rect = [&]() {
    const int x = coord(-300, 900), y = coord(-300, 900);
    return Rect{x, y, x + coord(0, 700), y + coord(0, 700)};
  };
  const FilterParams values[] = {{FP::BoxBlur{9}}, {FP::BoxBlur{199}}, {FP::BoxBlur{1999}},
                                 {FP::Offset{3, 4, {}}}, {FP::Solarize{}}, {FP::GaussianBlur{2.5f}}};
  for (int round = 0; round < 400; ++round) {
    const FilterParams& value = values[std::size_t(round) % std::size(values)];
    const Rect canvas{0, 0, coord(0, 800), coord(0, 800)};
    const Rect content = rect();
    // The round number picks the value, the frame and the selection together. With six values, an
    // index keeps the same pairing in each of its rounds: index 3, the Offset, gets a random frame
    // and no selection, and index 0 gets a random frame with a selection. Adding a value to the
    // list changes these pairings.
    const Rect frame = round % 3 == 0 ? rect() : canvas;
    const std::optional<Rect> selection = round % 2 == 0 ? std::optional(rect()) : std::nullopt;
    const auto plan = filters::work_plan(value, content, frame, selection, canvas);
    const auto halo = value.halo();
    // Widened to 64 bits so the sums below are done signed; the halo's margin is unsigned, and
    // mixing it with negative coordinates would wrap.
    const std::int64_t m = halo.margin;
    // The reach.
    Rect reach{0, 0, 0, 0};
    if (halo.whole) {
      // A filter that needs the whole frame can move any pixel anywhere in it, so its reach is the
      // frame even when the layer has no content.
      reach = frame;
    } else if (!content.is_empty()) {
      // Elsewhere a pixel can change only within the margin of some content. Empty content is left
      // out on purpose: an empty rectangle at (5, 5) grown by 10 would become 20 × 20 and claim
      // work where there is nothing to filter.
      reach = Rect{std::int32_t(content.x0 - m), std::int32_t(content.y0 - m),
                   std::int32_t(content.x1 + m), std::int32_t(content.y1 + m)};
    }
    if (selection) {
      reach = Rect{std::max(reach.x0, selection->x0), std::max(reach.y0, selection->y0),
                   std::min(reach.x1, selection->x1), std::min(reach.y1, selection->y1)};
      // Rectangles that do not meet give a crossed result, with x1 below x0 for instance. It is
      // brought to the one empty form, four zeros, because the comparison below is by coordinates
      // and not by emptiness.
      if (reach.is_empty()) reach = Rect{0, 0, 0, 0};
    }
    // The extent: the smallest rectangle holding the canvas and the content.
    Rect extent = canvas;
    // An empty canvas has to be skipped rather than joined. Joining {0, 0, 0, 500} with content
    // {100, 100, 200, 200} would give {0, 0, 200, 500}, although the canvas holds no pixel.
    if (canvas.is_empty()) {
      extent = content;
    } else if (!content.is_empty()) {
      extent = Rect{std::min(canvas.x0, content.x0), std::min(canvas.y0, content.y0),
                    std::max(canvas.x1, content.x1), std::max(canvas.y1, content.y1)};
    }
    // Work is the reach cut to the extent. With a margin of 10, canvas {0, 0, 100, 100} and
    // content {50, 50, 100, 100}, the reach is {40, 40, 110, 110}, the extent is the canvas and
    // the work is {40, 40, 100, 100}.
    Rect work{std::max(reach.x0, extent.x0), std::max(reach.y0, extent.y0),
              std::min(reach.x1, extent.x1), std::min(reach.y1, extent.y1)};
    if (work.is_empty()) work = Rect{0, 0, 0, 0};
    std::int32_t edge = 256;
    // Twice the margin, rounded up to a multiple of 64 and held between 256 and 2048. A margin of
    // 200 gives (400 + 63) / 64 = 7, so 448. A margin of 10 gives 64, raised to 256, and 2000
    // gives 4032, lowered to 2048. Filters that need the whole frame keep the plain 256.
    if (!halo.whole) edge = std::int32_t(std::clamp<std::int64_t>(64 * ((2 * m + 63) / 64), 256, 2048));
    SCOPED_TRACE(round);
    EXPECT_EQ(plan.reach, reach);
    EXPECT_EQ(plan.extent, extent);
    EXPECT_EQ(plan.work, work);
    EXPECT_EQ(plan.tile_edge, edge);
  }
  // Margins of 10, 200 and 2000 pixels read tiles of 256, 448 and 2048.
  const Rect canvas{0, 0, 100, 100};
  EXPECT_EQ(FilterParams{FP::BoxBlur{9}}.halo().margin, 10u);
  EXPECT_EQ(filters::work_plan({FP::BoxBlur{9}}, canvas, canvas, {}, canvas).tile_edge, 256);
  EXPECT_EQ(filters::work_plan({FP::BoxBlur{199}}, canvas, canvas, {}, canvas).tile_edge, 448);
  EXPECT_EQ(filters::work_plan({FP::BoxBlur{1999}}, canvas, canvas, {}, canvas).tile_edge, 2048);
}

// ---- the run ----

// The pixels of the top layer after `id` with `params` runs inline, and after it runs as a job.
TEST(FilterRunTest, InlineAndBackgroundRunsGiveIdenticalDocumentsAndOneStep) {
  for (const char* id : {"filter.blur.gaussianBlur", "filter.distort.twirl", "filter.other.offset",
                         "filter.noise.addNoise", "filter.sharpen.sharpenEdges"}) {
    SCOPED_TRACE(id);
    // One object serves the whole list, as a reader takes the fields it knows and ignores the
    // rest: the blur uses the radius, the twirl the angle, the offset the horizontal shift and the
    // noise the amount. Sharpen Edges, a preset, uses none. With no seed given the noise uses seed
    // 0, so its two runs can match pixel for pixel.
    const json::Value params = parse(R"({"radius": 3, "angle": 90, "horizontal": 5, "amount": 40})");
    // Both sessions start from copies of one document, so the layer has the same id in each. The
    // results compared below contain that id.
    const Document base = filter_document();
    Session inline_run = filter_session(base);
    Session job_run = filter_session(base);
    // The last argument chooses the way of running: false finishes inside the call and returns
    // `Done` with the result, true returns a `Job` to wait for.
    const auto a = inline_run.dispatch(id, params, false);
    ASSERT_TRUE(a) << error_text(a);
    ASSERT_TRUE(std::holds_alternative<Done>(*a));
    const auto b = job_run.dispatch(id, params, true);
    ASSERT_TRUE(b) << error_text(b);
    ASSERT_TRUE(std::holds_alternative<Job>(*b));
    const auto waited = job_run.wait_job(std::get<Job>(*b).id);
    ASSERT_TRUE(waited) << error_text(waited);
    // `wait_job` hands back the same result value the inline run returned. The new pixels are in
    // the document by then, as the next comparison reads them without polling.
    EXPECT_EQ(json::write_compact(*waited), json::write_compact(std::get<Done>(*a).value));
    EXPECT_EQ(filter_pixels(filter_top(inline_run), kFilterCanvas), filter_pixels(filter_top(job_run), kFilterCanvas));
    // Guards against two runs that agree because neither did anything.
    EXPECT_NE(filter_pixels(filter_top(inline_run), kFilterCanvas),
              filter_pixels(filter_pattern(64, 48, kRgba8), kFilterCanvas));
    for (Session* s : {&inline_run, &job_run}) {
      EXPECT_EQ(s->active_doc()->history.past().size(), 1u);
      EXPECT_EQ(s->active_doc()->history.current_label(),
                std::string(filters::preset(id) ? filters::preset(id)->label
                                                : filters::params_for(id, params)->label()));
    }
  }
}

TEST(FilterRunTest, CancelledOrFailingRunsLeaveDocumentAndHistory) {
  Session s = filter_session(filter_document());
  const auto before = s.active_doc()->doc;
  const auto started = s.dispatch("filter.blur.gaussianBlur", parse(R"({"radius": 40})"), true);
  ASSERT_TRUE(started && std::holds_alternative<Job>(*started));
  EXPECT_TRUE(s.cancel_job(std::get<Job>(*started).id));
  // Waiting on a cancelled job yields an error and no result. The jobs are polled once more after
  // it, so the checks on the document and the history also cover what polling might apply.
  EXPECT_FALSE(s.wait_job(std::get<Job>(*started).id));
  (void)s.poll_jobs();
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // A layer that is gone, and one that holds no pixels.
  EXPECT_EQ(run_error(s, "filter.blur.gaussianBlur", R"({"layer": 999})"),
            to_string(EngineError::no_such_layer(LayerId{999})));
  Layer group("Group", LayerContent::group());
  Document with_group = filter_document();
  with_group.layers.push_back(std::move(group));
  // The id is read here because the document is moved into the session on the next line.
  const LayerId group_id = with_group.layers[2].id;
  Session g = filter_session(std::move(with_group));
  // The active layer is made a pixel layer so that the enabled rule passes. The error must then
  // come from the layer named in the parameters, which is the group.
  g.active_doc()->select_only(g.active_doc()->doc->layers[1].id);
  EXPECT_EQ(run_error(g, "filter.blur.gaussianBlur",
                      R"({"layer": )" + std::to_string(group_id.value) + "}"),
            to_string(EngineError::failed("not a pixel layer")));
  for (Session* x : {&s, &g}) EXPECT_TRUE(x->active_doc()->history.past().empty());
  // Calls the run directly, with an id that is in no command table, so the message comes from the
  // run's own check of the id and not from dispatch.
  EXPECT_EQ(error_text(filters::run_filter(s, "filter.nope", json::Value{}, RunCtx{})),
            to_string(EngineError::failed("unknown filter filter.nope")));
}

// The thread of job `id`, pending or running.
std::optional<JobThread> job_thread(Session& s, JobId id) {
  // A job may still be waiting or already be running, so both places are searched. The handle is
  // returned by value, which lets a caller ask `is_finished()` after the session has dropped the
  // job. It has to be fetched before the job is cancelled or waited for.
  if (s.jobs().pending && s.jobs().pending->id == id) return s.jobs().pending->thread;
  for (const Running& r : s.jobs().running)
    if (r.id == id) return r.thread;
  return std::nullopt;
}

// A session whose document holds, over a white background, a layer of `w` × `h` RGB noise of
// `sample` depth (a linear congruential sequence from `seed`), that layer active.
Session noise_session(std::int32_t w, std::int32_t h, SampleType sample, std::uint32_t seed) {
  Surface noise(PixelFormat{ColorMode::Rgb, sample, false});
  std::vector<float> values(std::size_t(w) * std::size_t(h) * 3);
  std::uint32_t z = seed;
  for (float& v : values) {
    // Unsigned arithmetic wraps at 32 bits, which is the modulus of the sequence. The upper 16
    // bits are used because the low bits of such a sequence repeat after short periods. From seed
    // 7 the first z is 1025555898, its upper half 15648, and the value about 0.239.
    z = z * 1664525u + 1013904223u;
    v = float(z >> 16) / 65535.0f;
  }
  noise.write_region({0, 0, w, h}, values);
  Document doc =
      Document::with_background("Noise", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, sample,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(Layer("Layer 1", LayerContent::raster(noise)));
  const LayerId layer = doc.layers[1].id;
  Session s = filter_session(std::move(doc));
  // The filter commands take the active layer when none is named, so the noise layer is selected
  // explicitly rather than relying on which layer a new document starts with.
  s.active_doc()->select_only(layer);
  return s;
}

// A Median of a large radius makes the whole of a noisy 16-bit layer one tile, whose work takes
// minutes. Cancelled while that tile is being worked, the job's thread ends within a few of its
// rows instead of computing on unseen after the job has reported "cancelled", and the layer
// stays as it was.
TEST(FilterRunTest, ACancelledJobsThreadStopsInsideItsTile) {
  Session s = noise_session(200, 150, SampleType::U16, 7);
  const auto before = s.active_doc()->doc;
  const auto started = s.dispatch("filter.noise.median", parse(R"({"radius": 500})"), true);
  ASSERT_TRUE(started && std::holds_alternative<Job>(*started)) << error_text(started);
  const JobId id = std::get<Job>(*started).id;
  // Fetched before the cancel, while the session still lists the job; afterwards the handle is the
  // way left to watch the thread.
  const std::optional<JobThread> thread = job_thread(s, id);
  ASSERT_TRUE(thread);
  // Time for the job to reach its tile (the test holds whether it has or not).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(s.cancel_job(id));
  // The error can arrive while the thread is still at work, so it does not prove that the thread
  // stopped. The loop below watches the thread itself.
  EXPECT_EQ(error_text(s.wait_job(id)), "cancelled");
  // The tile left whole takes minutes; a stop inside it, a few of its pixels. The bound only
  // keeps a thread that never stops from holding the test for as long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!thread->is_finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(thread->is_finished());
  (void)s.poll_jobs();
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

// The seconds a cancelled job may take to be idle: the half second promised, four times as long
// in the slower code of the sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kIdleWithin = 2.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kIdleWithin = 2.0;
#else
// The check of `__has_feature` is nested instead of joined with && because a preprocessor without
// it cannot parse the call, even behind a false condition.
constexpr double kIdleWithin = 0.5;
#endif
#else
constexpr double kIdleWithin = 0.5;
#endif

// A cancelled job is idle soon after the cancel, whatever its filter's radius: its kernels ask the
// cancel between rows, not between bands of rows that each take a large share of a second. The
// layer is a 2400 x 1600 noise whose radius-500 medians take minutes, so the job is still in its
// tiles when it is cancelled; a row takes a few milliseconds.
TEST(FilterRunTest, ACancelledMedianOfALargeLayerIsIdleWithinHalfASecond) {
  struct Case {
    const char* id;
    SampleType sample;
  };
  for (const Case& c : {Case{"filter.noise.median", SampleType::U16},
                        Case{"filter.noise.dustAndScratches", SampleType::U8}}) {
    SCOPED_TRACE(c.id);
    Session s = noise_session(2400, 1600, c.sample, 11);
    const auto before = s.active_doc()->doc;
    // Both commands get the same parameters; the median has no threshold and ignores it. A radius
    // of 500 is the upper limit of its reader, so a larger number would not make the job longer.
    const auto started = s.dispatch(c.id, parse(R"({"radius": 500, "threshold": 0})"), true);
    ASSERT_TRUE(started && std::holds_alternative<Job>(*started)) << error_text(started);
    const JobId id = std::get<Job>(*started).id;
    const std::optional<JobThread> thread = job_thread(s, id);
    ASSERT_TRUE(thread);
    // Time for the job to read its tiles and start on their rows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A job that had already ended would show an idle time near zero and prove nothing about the
    // cancel, so the test stops here in that case.
    ASSERT_FALSE(thread->is_finished());
    // Taken before the cancel, so the time spent in `cancel_job` counts too. The clock is read
    // again as soon as the thread has ended and before `wait_job`, whose own time stays out.
    // Looking once a millisecond adds little against a bound of half a second.
    const auto cancelled = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.cancel_job(id));
    // This limit merely ends the loop if the thread does not stop. The promise itself is checked
    // against `kIdleWithin`.
    const auto limit = cancelled + std::chrono::seconds(60);
    while (!thread->is_finished() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto idle = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled);
    EXPECT_TRUE(thread->is_finished());
    EXPECT_LT(idle.count(), kIdleWithin);
    EXPECT_EQ(error_text(s.wait_job(id)), "cancelled");
    (void)s.poll_jobs();
    EXPECT_EQ(s.active_doc()->doc, before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
}

// Runs that carry the same "coalesce" key join the newest step, so two drags count as one. The
// third run has no key and starts a second step although its filter and radius equal those of the
// run before.
TEST(FilterRunTest, CoalescedRunsMergeIntoOneStep) {
  Session s = filter_session(filter_document());
  run(s, "filter.blur.gaussianBlur", R"({"radius": 1, "coalesce": "drag"})");
  run(s, "filter.blur.gaussianBlur", R"({"radius": 2, "coalesce": "drag"})");
  EXPECT_EQ(s.active_doc()->history.past().size(), 1u);
  run(s, "filter.blur.gaussianBlur", R"({"radius": 2})");
  EXPECT_EQ(s.active_doc()->history.past().size(), 2u);
}

TEST(FilterRunTest, GaussianBlurThroughTheCommandEqualsTheTiledRunner) {
  Session s = filter_session(filter_document());
  const json::Value result = run(s, "filter.blur.gaussianBlur", R"({"radius": 4.5})");
  const LayerId layer = s.active_doc()->doc->layers[1].id;
  EXPECT_EQ(json::write_compact(result), R"({"filter":{"filter":"gaussianBlur","radius":4.5},"layer":)" +
                                             std::to_string(layer.value) + "}");
  // The arguments after the filter are the work, the frame, the selection, the tile edge and the
  // extent. An edge of 512 need not match the command's own: the canvas is 64 × 48 and already
  // fits in a tile of 256, the smallest edge a plan gives.
  const Surface expected = corvanthel_algo::apply_tiled(filter_pattern(64, 48, kRgba8),
                                                        {FP::GaussianBlur{4.5f}}, kFilterCanvas, kFilterCanvas,
                                                        nullptr, 512, kFilterCanvas);
  EXPECT_EQ(filter_pixels(filter_top(s), kFilterCanvas), filter_pixels(expected, kFilterCanvas));
  // "layer" values that are no whole number of 0 or more name the active layer.
  for (const char* p : {R"({"layer": 3.0})", R"({"layer": -1})"}) {
    // 3.0 is written as a real number and so does not count as a layer id, even though its value
    // is whole. The result names the layer that was really filtered, which is how the fallback
    // shows.
    const json::Value r = run(s, "filter.stylize.solarize", p);
    EXPECT_EQ(r.find("layer")->as_uint(), layer.value) << p;
  }
}

TEST(FilterRunTest, FeatheredAndEmptySelections) {
  // A selection that fades from 0 to 1 across the canvas.
  Surface selection(kFilterGray8);
  std::vector<float> ramp(64 * 48);
  // Column x gets x / 63 in each row: 0 at the left edge, about a third at x = 21 and 1 at x = 63.
  // The partial values make the test cover blending of filtered and old pixels, not just a hard
  // cut.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 64) / 63.0f;
  selection.write_region(kFilterCanvas, ramp);
  selection.prune();
  Document doc = filter_document();
  doc.selection = selection;
  Session s = filter_session(std::move(doc));
  run(s, "filter.blur.gaussianBlur", R"({"radius": 3})");
  // With a selection the frame is the selection's content bounds instead of the canvas. The
  // expected run still gets the whole canvas as work, so the comparison also covers the pixels the
  // selection leaves out.
  const Rect frame = selection.content_bounds();
  const Surface expected = corvanthel_algo::apply_tiled(filter_pattern(64, 48, kRgba8),
                                                        {FP::GaussianBlur{3}}, kFilterCanvas, frame,
                                                        &selection, 256, kFilterCanvas);
  EXPECT_EQ(filter_pixels(filter_top(s), kFilterCanvas), filter_pixels(expected, kFilterCanvas));
  // A selection with no selected pixel changes nothing and succeeds.
  Document none = filter_document();
  // A selection that is present but has no content differs from having no selection: without one
  // the whole layer is filtered, with this one nothing is.
  none.selection = Surface(kFilterGray8);
  Session e = filter_session(std::move(none));
  run(e, "filter.blur.gaussianBlur", R"({"radius": 3})");
  EXPECT_EQ(filter_pixels(filter_top(e), kFilterCanvas), filter_pixels(filter_pattern(64, 48, kRgba8), kFilterCanvas));
}

TEST(FilterRunTest, AlphaChannelLayerMaskQuickMaskAndColourChannels) {
  const FilterParams blur{FP::BoxBlur{2}};
  // The expected pixels for whichever surface is the target: the tiled runner on that surface
  // alone, without a selection. The cases below compare the target with this and the layer with
  // `layer_before`, so a run that hit the wrong surface fails on both.
  const auto filtered = [&](const Surface& source) {
    return filter_pixels(corvanthel_algo::apply_tiled(source, blur, kFilterCanvas, kFilterCanvas, nullptr, 256,
                                                  kFilterCanvas),
                     kFilterCanvas);
  };
  const Surface gray = filter_pattern(64, 48, kFilterGray8);
  const std::vector<float> layer_before = filter_pixels(filter_pattern(64, 48, kRgba8), kFilterCanvas);
  {
    Document doc = filter_document();
    doc.channels.push_back(corvanthel_doc::AlphaChannel{"Alpha 1", gray, std::nullopt, {}, 0.5f, {}});
    Session s = filter_session(std::move(doc));
    // The number is an index into the document's channels, and it takes precedence over the active
    // layer, whose pixels must stay as they were.
    run(s, "filter.blur.boxBlur", R"({"radius": 2, "target": {"channel": 0}})");
    EXPECT_EQ(filter_pixels(s.active_doc()->doc->channels[0].surface, kFilterCanvas), filtered(gray));
    EXPECT_EQ(filter_pixels(filter_top(s), kFilterCanvas), layer_before);
  }
  {
    Session s = filter_session(filter_document());
    // A missing mask is reported as the command being unavailable, with the reason, and not as a
    // failed run. The second session has the mask and succeeds with the same target.
    EXPECT_EQ(run_error(s, "filter.blur.boxBlur", R"({"target": "mask"})"),
              to_string(EngineError::unavailable("filter.blur.boxBlur",
                                                 "the active layer has no layer mask")));
    Document doc = filter_document();
    doc.layers.mut(1).mask = corvanthel_doc::LayerMask{gray};
    Session m = filter_session(std::move(doc));
    run(m, "filter.blur.boxBlur", R"({"radius": 2, "target": "mask"})");
    EXPECT_EQ(filter_pixels(m.active_doc()->doc->layers[1].mask->surface, kFilterCanvas), filtered(gray));
    EXPECT_EQ(filter_pixels(filter_top(m), kFilterCanvas), layer_before);
    EXPECT_EQ(m.active_doc()->history.current_label(), "Box Blur");
  }
  {
    Document doc = filter_document();
    doc.quick_mask = corvanthel_doc::AlphaChannel{"Quick Mask", gray, std::nullopt, {}, 0.5f, {}};
    // A group is active: the quick mask still takes the filter.
    doc.layers.push_back(Layer("Group", LayerContent::group()));
    Session s = filter_session(std::move(doc));
    // No reason means enabled. The active group would block the command by itself, so this shows
    // that the enabled rule looks at the quick mask first; the run below then needs no "target".
    EXPECT_FALSE(s.disabled_reason_with("filter.blur.boxBlur", json::Value{}));
    run(s, "filter.blur.boxBlur", R"({"radius": 2})");
    EXPECT_EQ(filter_pixels(s.active_doc()->doc->quick_mask->surface, kFilterCanvas), filtered(gray));
    EXPECT_EQ(filter_pixels(filter_top(s), kFilterCanvas), layer_before);
  }
  {
    // Only the targeted colour channel changes.
    Session s = filter_session(filter_document());
    // Component 1 is the second of the four in a pixel, green in RGB.
    s.active_doc()->channel_view.target = channel_cmds::ViewTarget{channel_cmds::ViewTarget::Kind::Color, 1};
    run(s, "filter.blur.boxBlur", R"({"radius": 2})");
    const auto after = filter_pixels(filter_top(s), kFilterCanvas);
    const auto all = filtered(filter_pattern(64, 48, kRgba8));
    // Values come four to a pixel, so i % 4 == 1 picks green. Red, blue and alpha must equal the
    // old layer exactly. An assertion stops at the first difference instead of printing up to
    // 12288 of them.
    for (std::size_t i = 0; i < after.size(); ++i)
      ASSERT_EQ(after[i], i % 4 == 1 ? all[i] : layer_before[i]) << i;
  }
}

TEST(FilterRunTest, LensBlurTakesItsDepthFromTheLayerMask) {
  Document doc = filter_document();
  const Surface depth = filter_pattern(64, 48, kFilterGray8);
  doc.layers.mut(1).mask = corvanthel_doc::LayerMask{depth};
  Session s = filter_session(std::move(doc));
  run(s, "filter.blur.lensBlur", R"({"radius": 6, "depthMap": "layerMask", "focalDistance": 100})");
  auto value = filters::params_for("filter.blur.lensBlur",
                                   parse(R"({"radius": 6, "depthMap": "layerMask", "focalDistance": 100})"));
  // The reader sees JSON alone and cannot supply the depth pixels, so they are put in here from
  // the same surface the layer has as its mask. The expected run then uses the plan's work, tile
  // edge and extent.
  std::get<FP::LensBlur>(value->value).depth_image = std::make_shared<const corvanthel_algo::Image>(
      corvanthel_algo::Image::read_clamped(depth, kFilterCanvas, kFilterCanvas));
  const auto plan = filters::work_plan(*value, kFilterCanvas, kFilterCanvas, std::nullopt, kFilterCanvas);
  const Surface expected = corvanthel_algo::apply_tiled(filter_pattern(64, 48, kRgba8), *value, plan.work,
                                                        kFilterCanvas, nullptr, plan.tile_edge, plan.extent);
  EXPECT_EQ(filter_pixels(filter_top(s), kFilterCanvas), filter_pixels(expected, kFilterCanvas));
}

TEST(FilterRunTest, EnabledRule) {
  Session empty;
  EXPECT_EQ(filters::has_filterable_layer(empty), "no document open");
  Document doc = filter_document();
  doc.layers.push_back(Layer("Group", LayerContent::group()));
  Session s = filter_session(std::move(doc));
  // The pushed group is the top layer and the active one when the document opens, so the rule
  // refuses and names the layer's kind. Selecting the pixel layer clears the reason without any
  // other change.
  EXPECT_EQ(filters::has_filterable_layer(s),
            "filters need a pixel layer (active layer is a Group layer)");
  s.active_doc()->select_only(s.active_doc()->doc->layers[1].id);
  EXPECT_FALSE(filters::has_filterable_layer(s));
}

TEST(FilterRunTest, LastFilterRepeatsTheNewestFilterOfTheJournal) {
  Session s = filter_session(filter_document());
  EXPECT_EQ(s.disabled_reason_with("filter.lastFilter", json::Value{}), "no filter applied yet");
  EXPECT_EQ(run_error(s, "filter.lastFilter"),
            to_string(EngineError::unavailable("filter.lastFilter", "no filter applied yet")));
  run(s, "filter.noise.median", R"({"radius": 4})");
  run(s, "select.all");
  // Selecting everything came after the Median and is in the way of a plain look at the newest
  // entry; the search has to pass over commands that are no filters.
  const auto last = filters::last_filter(s.journal);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->first, "filter.noise.median");
  const json::Value result = run(s, "filter.lastFilter");
  // The radius was given as 4 and comes back as 4.0 because the value passed through the filter's
  // float field. The result and the history label are those of the repeated filter, not of the
  // repeating command.
  EXPECT_EQ(json::write_compact(*result.find("filter")), R"({"filter":"median","radius":4.0})");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Median");
  // Twice in a row still finds the Median, not "filter.lastFilter" itself.
  run(s, "filter.lastFilter");
  EXPECT_EQ(s.active_doc()->history.current_label(), "Median");
  EXPECT_EQ(filters::last_filter(s.journal)->first, "filter.noise.median");
}

}  // namespace
}  // namespace filter_cmds_test
}  // namespace corvanthel_engine
