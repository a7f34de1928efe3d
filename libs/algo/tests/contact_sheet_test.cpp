// The classic filters on one photo-like image, laid out as contact sheets (the blurs, noise,
// sharpening and distortions on one, the other blurs, stylize, video and other filters on the
// second, the pixelate and render filters on the third), the 34 species of the Tree generator on
// a fourth, the six Flame arrangements on a fifth and the sixteen Picture Frame styles on a sixth,
// compared with the stored PNGs in golden/
// within one level of 255. CORVANTHEL_UPDATE_GOLDEN=1 rewrites them; look at the rewritten sheets
// before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_algo/tone.hpp"
#include "corvanthel_base/read_all.hpp"
#include "corvanthel_codecs/codecs.hpp"

namespace corvanthel_algo {
namespace contact_sheet_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The landscape is drawn in fixed pixel positions for a cell of this size, so changing the size
// changes the picture too. The gap and the column count are shared by all sheets, and a change to
// either makes every stored PNG differ.
constexpr std::int32_t kCellW = 120, kCellH = 90, kGap = 4, kColumns = 6;

// A small landscape: sky gradient, a sun, two hills with texture, a dark tree line and a
// striped field, so that blurs, sharpening, noise and distortions all show.
Surface landscape() {
  Surface s({ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v;
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) {
      // The parts are painted from back to front, and each later test overwrites the colour of the
      // earlier ones: sky, sun, hills, field and last the tree.
      float r = 0.35f + 0.4f * float(y) / kCellH, g = 0.55f + 0.3f * float(y) / kCellH, b = 0.95f;
      const float sx = float(x) - 88, sy = float(y) - 22;
      // The squared radius of 120 gives a disc about 11 pixels in radius around (88, 22).
      if (sx * sx + sy * sy < 120) r = 1.0f, g = 0.9f, b = 0.4f;
      // The skyline is a sine wave on a parabola with its top near x = 40. As y grows downwards,
      // the hill falls away to the right: the line is at about 58 for x = 40 and about 89 for x =
      // 119.
      const float hill = 55 + 10 * std::sin(float(x) * 0.07f) + 0.004f * float((x - 40) * (x - 40));
      if (float(y) > hill) {
        // Sines of quickly changing arguments stand in for random texture, so the picture is the
        // same on each run without a seed.
        r = 0.2f + 0.1f * std::sin(float(x * 3 + y * 5));
        g = 0.5f + 0.15f * std::sin(float(x * x + y) * 0.05f);
        b = 0.15f;
      }
      if (y > 72) {
        // Diagonal bands six pixels wide, alternating because the integer division groups x + y by
        // sixes.
        const bool stripe = ((x + y) / 6) % 2 == 0;
        r = stripe ? 0.85f : 0.6f, g = stripe ? 0.7f : 0.45f, b = 0.2f;
      }
      // The dark shape is a parabola with its tip up: a row takes the pixels with (x - 20) squared
      // below 2 * (y - 35). That is three pixels at y = 36 and thirteen at y = 59.
      if (x > 10 && x < 30 && y > 35 && y < 60 && (x - 20) * (x - 20) * 2 < (y - 35) * 4)
        r = 0.05f, g = 0.25f, b = 0.08f;
      v.insert(v.end(), {r, g, b, 1.0f});
    }
  // The samples were added row by row, four floats to a pixel, so their order and number must
  // match the rectangle. The surface keeps 8 bits per channel, and the filters start from those
  // rounded values.
  s.write_region({0, 0, kCellW, kCellH}, v);
  return s;
}

// The position in the list fixes the cell: entry i is drawn in cell i + 1, after the source. A
// filter put in the middle moves all later cells, while one added at the end leaves them in place.
// The parameters are given by position, so they depend on the field order of each struct.
std::vector<FilterParams> sheet_filters(const Surface& source) {
  Image map = Image::read(source, {0, 0, kCellW, kCellH});
  // The source also serves as the map for Displace. It is held by a shared pointer to const, so
  // copies of the parameters refer to one image that none of them can alter.
  auto shared = std::make_shared<const Image>(std::move(map));
  return {
      {FilterParams::GaussianBlur{2}},
      {FilterParams::GaussianBlur{6}},
      {FilterParams::BoxBlur{3}},
      {FilterParams::BoxBlur{8}},
      {FilterParams::UnsharpMask{250, 2, 0}},
      {FilterParams::SmartSharpen{300, 1.5f, 30}},
      {FilterParams::HighPass{3}},
      {FilterParams::AddNoise{30, Distribution::Uniform, false, 1}},
      {FilterParams::AddNoise{30, Distribution::Gaussian, true, 2}},
      {FilterParams::Median{3}},
      {FilterParams::DustAndScratches{3, 30}},
      {FilterParams::Solarize{}},
      {FilterParams::Invert{}},
      {FilterParams::Twirl{200}},
      {FilterParams::Pinch{80}},
      {FilterParams::Spherize{100, SpherizeMode::Normal}},
      {FilterParams::Wave{4, 20, 60, 2, 6, WaveType::Sine, UndefinedAreas::Repeat, 7}},
      {FilterParams::Ripple{300, RippleSize::Large}},
      {FilterParams::PolarCoordinates{PolarMode::RectangularToPolar}},
      {FilterParams::Displace{6, 6, true, UndefinedAreas::Repeat, shared}},
      {FilterParams::Shear{{{0, -0.3f}, {0.5f, 0.2f}, {1, -0.1f}}, UndefinedAreas::Wrap}},
      {FilterParams::ZigZag{60, 6, ZigZagStyle::PondRipples}},
  };
}

std::vector<FilterParams> second_sheet_filters() {
  // Depth growing downwards, the focal plane near the bottom.
  auto depth = std::make_shared<Image>(Image{{}, {0, 0, kCellW, kCellH}, 1});
  // The single depth channel is filled with push_back, so the loops must go row by row. Values run
  // from 0 in the top row to 89/90 in the bottom one.
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) depth->samples.push_back(float(y) / kCellH);
  FilterParams::LensBlur lens{8,     6,    20,  0, DepthSource::LayerMask, 230,
                              false, 40,   200, 5, Distribution::Uniform,  true,
                              3,     depth};
  // With the source these make 34 cells, which fill five rows and four cells of a sixth. The
  // Custom weights, read in rows of five, have 5 in the centre and -1 on its four direct
  // neighbours. They add up to 1, the usual sharpening kernel.
  return {
      {FilterParams::MotionBlur{30, 15}},
      {FilterParams::RadialBlur{10, RadialMethod::Spin, 0.7f, 0.3f}},
      {FilterParams::RadialBlur{30, RadialMethod::Zoom, 0.7f, 0.3f}},
      {FilterParams::SurfaceBlur{6, 25}},
      {FilterParams::ShapeBlur{5, BlurShape::Star}},
      {FilterParams::SmartBlur{4, 30, BlurQuality::High, SmartBlurMode::Normal}},
      {FilterParams::SmartBlur{3, 20, BlurQuality::Medium, SmartBlurMode::EdgeOnly}},
      {lens},
      {FilterParams::TiltShift{8, 0.5f, 0.6f, 10, 0.08f, 0.2f}},
      {FilterParams::IrisBlur{{{0.7f, 0.3f, 0.25f, 0.2f, 0, 30, 0.4f, 10}}}},
      {FilterParams::FieldBlur{{{0.1f, 0.1f, 0}, {0.9f, 0.9f, 12}}}},
      {FilterParams::SpinBlur{{{0.7f, 0.3f, 0.3f, 0.3f, 0, 40}}}},
      {FilterParams::PathBlur{{{{{0.1f, 0.8f}, {0.5f, 0.5f}, {0.9f, 0.7f}}, 14, 30}}}},
      {FilterParams::ReduceNoise{10, 20, 100, 40, true}},
      {FilterParams::OilPaint{4, 3, 1, 6, true, -60, 5}},
      {FilterParams::Emboss{135, 2, 150}},
      {FilterParams::FindEdges{}},
      {FilterParams::Mosaic{8}},
      {FilterParams::TraceContour{128, true}},
      {FilterParams::Desaturate{}},
      {FilterParams::Wind{WindMethod::Blast, false, 4}},
      {FilterParams::Wind{WindMethod::Stagger, true, 4}},
      {FilterParams::Diffuse{DiffuseMode::Anisotropic, 5}},
      {FilterParams::Tiles{6, 15, TileFill::Background, {}, {1, 1, 1, 1}, 2}},
      {FilterParams::Extrude{ExtrudeType::Blocks, 12, 60, false, false, false, 6}},
      {FilterParams::Extrude{ExtrudeType::Pyramids, 15, 80, true, false, false, 6}},
      {FilterParams::Maximum{3, Preserve::Roundness}},
      {FilterParams::Minimum{2, Preserve::Squareness}},
      {FilterParams::Offset{40, 20, UndefinedAreas::Wrap}},
      {FilterParams::Custom{
          {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0}, 1, 0}},
      {FilterParams::HsbHsl{HsbModel::Rgb, HsbModel::Hsl}},
      {FilterParams::DeInterlace{false, false}},
      {FilterParams::NtscColors{}},
  };
}

std::vector<FilterParams> pixelate_render_filters() {
  using params_ext::Light;
  using params_ext::LightKind;
  // The two lights are built beforehand because LightingEffects takes them together as one list,
  // so the cell shows a spot and an infinite light acting at once.
  const Light spot{LightKind::Spot,   0.2f, 0.15f, 0.5f, 0.55f, 0.6f, 0, 45,
                   {1, 0.95f, 0.85f}, 80,   40,    40,   0.8f};
  const Light sun{LightKind::Infinite, 0, 0, 0, 0, 0, 120, 35, {0.6f, 0.7f, 1}, 50, 0, 0, 0};
  // Twelve entries and the source make 13 cells, so the third row holds a single cell and the rest
  // of it stays white.
  return {
      {FilterParams::Crystallize{8, 1}},
      {FilterParams::Pointillize{6, 2, {1, 1, 1, 1}}},
      {FilterParams::Facet{}},
      {FilterParams::Fragment{}},
      {FilterParams::ColorHalftone{4, {108, 162, 90, 45}}},
      {FilterParams::Mezzotint{MezzotintType::MediumDots, 3}},
      {FilterParams::Mezzotint{MezzotintType::LongStrokes, 3}},
      {FilterParams::LensFlare{100, 0.7f, 0.25f, LensType::Zoom}},
      {FilterParams::LensFlare{140, 0.3f, 0.3f, LensType::MoviePrime}},
      {FilterParams::Fibers{16, 4, 5, {0.9f, 0.85f, 0.7f, 1}, {0.35f, 0.25f, 0.1f, 1}}},
      {FilterParams::LightingEffects{
          {spot, sun}, 30, 0, 10, 8, TextureChannel::Luminance, 50, true}},
      {FilterParams::Relight{135, 35, 60, 50, 40, 25}},
  };
}

// Cells of 8-bit RGBA laid out on a white sheet, row by row.
std::vector<std::uint8_t> lay_out(const std::vector<Surface>& cells, std::int32_t cell_w,
                                  std::int32_t cell_h, std::uint32_t& width,
                                  std::uint32_t& height) {
  const Rect cell{0, 0, cell_w, cell_h};
  // Rounds up so that a partly filled row still gets its space: 13 cells give (13 + 5) / 6 = 3
  // rows.
  const std::int32_t rows = (std::int32_t(cells.size()) + kColumns - 1) / kColumns;
  // Each cell brings the gap before it, and the last kGap closes the right and bottom edges. For
  // the landscape cells the width is 6 * 124 + 4 = 748. Both sizes go back to the caller, who
  // needs them for the comparison.
  width = std::uint32_t(kColumns * (cell_w + kGap) + kGap);
  height = std::uint32_t(rows * (cell_h + kGap) + kGap);
  // Filling with 255 makes the gaps and unused cells opaque white, alpha included. The copy below
  // touches only the cells.
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4, 255);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::vector<std::array<std::uint8_t, 4>> rgba(std::size_t(cell_w * cell_h));
    cells[i].read_rgba8_into(cell, rgba);
    // The operators work from left to right, so the column number is taken before it is
    // multiplied. Cell 7 of the landscape size is in column 1 and row 1 and starts at (128, 98).
    const std::size_t ox = std::size_t(kGap + std::int32_t(i) % kColumns * (cell_w + kGap));
    const std::size_t oy = std::size_t(kGap + std::int32_t(i) / kColumns * (cell_h + kGap));
    for (std::size_t y = 0; y < std::size_t(cell_h); ++y)
      for (std::size_t x = 0; x < std::size_t(cell_w); ++x)
        for (std::size_t c = 0; c < 4; ++c)
          px[((oy + y) * width + ox + x) * 4 + c] = rgba[y * std::size_t(cell_w) + x][c];
  }
  return px;
}

// The sheet of `filters` as 8-bit RGBA: the source first, then every filter, row by row.
std::vector<std::uint8_t> draw_sheet(const Surface& source,
                                     const std::vector<FilterParams>& filters, std::uint32_t& width,
                                     std::uint32_t& height) {
  const Rect cell{0, 0, kCellW, kCellH};
  std::vector<Surface> cells{source};
  // Each filter runs on the untouched source and not on the previous result, so a change in one
  // filter shows in its own cell only.
  for (const FilterParams& p : filters)
    cells.push_back(apply_tiled(source, p, cell, cell, nullptr, 64, cell));
  return lay_out(cells, kCellW, kCellH, width, height);
}

// `sheet` against the stored PNG at `path`, within `tolerance` levels; CORVANTHEL_UPDATE_GOLDEN
// rewrites it first.
void compare_with_golden(const std::vector<std::uint8_t>& sheet, std::uint32_t w, std::uint32_t h,
                         const std::filesystem::path& path, int tolerance = 1) {
  // Only the presence of the variable is tested, so setting it to 0 rewrites the files as well.
  // The comparison still runs afterwards on the file just written, which also checks that the PNG
  // survives encoding and decoding.
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    auto raw = corvanthel_codecs::Image::from_raw(w, h, corvanthel_codecs::ChannelLayout::Rgba,
                                                  corvanthel_codecs::SampleType::U8, sheet);
    // ASSERT leaves only this helper when it fails. The calling test goes on, though here nothing
    // follows the call.
    ASSERT_TRUE(raw.has_value());
    auto png = corvanthel_codecs::encode(*raw, corvanthel_codecs::Format::Png, {});
    ASSERT_TRUE(png.has_value());
    // The stream is a temporary and is destroyed at the end of this statement. That flushes and
    // closes the file before it is opened again for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  // The paths are relative, so the tests must run in the directory that contains golden/.
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes = corvanthel_base::read_all(in);
  auto stored = corvanthel_codecs::decode(bytes);
  ASSERT_TRUE(stored.has_value()) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  // Size and layout must agree before the loop, because it uses the index of the new sheet to read
  // the stored samples.
  ASSERT_EQ(stored->width, w);
  ASSERT_EQ(stored->height, h);
  ASSERT_EQ(stored->layout, corvanthel_codecs::ChannelLayout::Rgba);
  // One number covers the whole sheet, so a failure tells how large the worst difference in any
  // channel is but not which cell it is in. Gaps and alpha are compared too.
  int worst = 0;
  for (std::size_t i = 0; i < sheet.size(); ++i)
    worst = std::max(worst, std::abs(int(sheet[i]) - int(stored->data[i])));
  EXPECT_LE(worst, tolerance) << path;
}

// The sheet of `filters` against the stored PNG at `path`.
void check_sheet(const std::vector<FilterParams>& filters, const Surface& source,
                 const std::filesystem::path& path) {
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = draw_sheet(source, filters, w, h);
  // Uses the default tolerance of one level. The gallery sheets go round this helper because they
  // ask for zero.
  compare_with_golden(sheet, w, h, path);
}

TEST(ContactSheetTest, MatchesTheStoredSheet) {
  const Surface source = landscape();
  // The same surface is passed twice: once to build the displacement map and once as the picture
  // to filter.
  check_sheet(sheet_filters(source), source, "golden/filters_contact_sheet.png");
}

// Filter Gallery effects, each at its defaults and at the low and the high end of every range,
// compared byte for byte: the gallery works in bytes throughout.
void check_gallery_sheet(std::initializer_list<artistic::GalleryFilter> effects,
                         const std::filesystem::path& path) {
  using artistic::GalleryEffect;
  const Surface source = landscape();
  std::vector<FilterParams> filters;
  for (const artistic::GalleryFilter f : effects) {
    // Three cells for each effect, in the order low, default, high. As the source takes cell 0,
    // effect j occupies cells 3j + 1 to 3j + 3, so the effects do not line up with the rows of
    // six.
    for (const int end : {-1, 0, 1}) {
      // A fresh effect for each cell starts from the defaults. Only parameters of the Range kind
      // are then moved, all of them together, and other kinds keep their default even in the low
      // and high cells.
      GalleryEffect e(f);
      for (const artistic::GalleryParam& p : artistic::params(f))
        if (const auto* r = std::get_if<artistic::GalleryParam::Range>(&p.kind); r && end != 0)
          e.set(p.key, end < 0 ? r->min : r->max);
      // The gallery takes a list of effects. Here it holds just one, so no cell shows a
      // combination.
      filters.push_back({FilterParams::FilterGallery{{e}}});
    }
  }
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = draw_sheet(source, filters, w, h);
  // The tolerance of 0 replaces the usual one level, so a single changed byte fails the test.
  compare_with_golden(sheet, w, h, path, 0);
}

// The Distort, Stylize and Texture effects.
TEST(ContactSheetTest, GallerySheetMatchesItsStoredSheet) {
  using artistic::GalleryFilter;
  // Ten effects give 31 cells with the source, which is six rows with one cell in the last. The
  // order of this list is the order on the sheet.
  check_gallery_sheet({GalleryFilter::DiffuseGlow, GalleryFilter::Glass, GalleryFilter::OceanRipple,
                       GalleryFilter::GlowingEdges, GalleryFilter::Craquelure, GalleryFilter::Grain,
                       GalleryFilter::MosaicTiles, GalleryFilter::Patchwork,
                       GalleryFilter::StainedGlass, GalleryFilter::Texturizer},
                      "golden/gallery_contact_sheet.png");
}

// The fifteen Artistic effects.
TEST(ContactSheetTest, ArtisticSheetMatchesItsStoredSheet) {
  using artistic::GalleryFilter;
  // Fifteen effects and the source make 46 cells in eight rows.
  check_gallery_sheet(
      {GalleryFilter::ColoredPencil, GalleryFilter::Cutout, GalleryFilter::DryBrush,
       GalleryFilter::FilmGrain, GalleryFilter::Fresco, GalleryFilter::NeonGlow,
       GalleryFilter::PaintDaubs, GalleryFilter::PaletteKnife, GalleryFilter::PlasticWrap,
       GalleryFilter::PosterEdges, GalleryFilter::RoughPastels, GalleryFilter::SmudgeStick,
       GalleryFilter::Sponge, GalleryFilter::Underpainting, GalleryFilter::Watercolor},
      "golden/gallery_artistic_contact_sheet.png");
}

// The eight Brush Strokes and the fourteen Sketch effects.
TEST(ContactSheetTest, StrokesAndSketchSheetMatchesItsStoredSheet) {
  using artistic::GalleryFilter;
  // Twenty-two effects make 67 cells, one more than eleven full rows, so WaterPaper at its high
  // end stands alone in the twelfth.
  check_gallery_sheet(
      {GalleryFilter::AccentedEdges,  GalleryFilter::AngledStrokes, GalleryFilter::Crosshatch,
       GalleryFilter::DarkStrokes,    GalleryFilter::InkOutlines,   GalleryFilter::Spatter,
       GalleryFilter::SprayedStrokes, GalleryFilter::SumiE,         GalleryFilter::BasRelief,
       GalleryFilter::ChalkCharcoal,  GalleryFilter::Charcoal,      GalleryFilter::Chrome,
       GalleryFilter::ConteCrayon,    GalleryFilter::GraphicPen,    GalleryFilter::HalftonePattern,
       GalleryFilter::NotePaper,      GalleryFilter::Photocopy,     GalleryFilter::Plaster,
       GalleryFilter::Reticulation,   GalleryFilter::Stamp,         GalleryFilter::TornEdges,
       GalleryFilter::WaterPaper},
      "golden/gallery_strokes_sketch_contact_sheet.png");
}

TEST(ContactSheetTest, SecondSheetMatchesItsStoredSheet) {
  const Surface source = landscape();
  // These filters need no source to be built, since their depth map is computed and not taken from
  // the picture.
  check_sheet(second_sheet_filters(), source, "golden/filters2_contact_sheet.png");
}

TEST(ContactSheetTest, PixelateAndRenderSheetMatchesItsStoredSheet) {
  const Surface source = landscape();
  check_sheet(pixelate_render_filters(), source, "golden/filters3_contact_sheet.png");
}

// Every species at its defaults but for the seed, composited onto white.
TEST(ContactSheetTest, TreeSheetMatchesItsStoredSheet) {
  // The cells are taller than the landscape's, which is why lay_out takes the cell size as
  // arguments.
  constexpr std::int32_t kTreeW = 120, kTreeH = 150;
  const Rect cell{0, 0, kTreeW, kTreeH};
  std::vector<Surface> cells;
  // Types count from 1 and there is no source cell, so type t is drawn in cell t - 1. The 34 trees
  // fill six rows, and the sheet is 6 * 154 + 4 = 928 pixels high.
  for (std::uint32_t type = 1; type <= 34; ++type) {
    Surface s({ColorMode::Rgb, SampleType::U8, true});
    // Ones in all four channels give opaque white, so the composited tree has a solid background.
    s.write_region(cell, std::vector<float>(std::size_t(kTreeW * kTreeH) * 4, 1.0f));
    render2::TreeOptions o;
    o.base_tree_type = type;
    // The fixed seed makes the drawing repeatable. Another value would change the cells and need a
    // new stored sheet.
    o.seed = 7;
    (void)render2::composite(s, render2::tree(o, cell), cell, nullptr);
    cells.push_back(std::move(s));
  }
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = lay_out(cells, kTreeW, kTreeH, w, h);
  compare_with_golden(sheet, w, h, "golden/trees_contact_sheet.png");
}

// The six flame types along one path each, on black.
TEST(ContactSheetTest, FlameSheetMatchesItsStoredSheet) {
  constexpr std::int32_t kFlameW = 120, kFlameH = 150;
  const Rect cell{0, 0, kFlameW, kFlameH};
  // A shallow arch near the bottom of the cell: y grows downwards, so the middle point at 120 is
  // higher than the ends at 135. Most of the cell above it stays free.
  const std::vector<std::vector<std::array<float, 2>>> paths{{{15, 135}, {60, 120}, {105, 135}}};
  std::vector<Surface> cells;
  // The loop counts through the enum's values 0 to 5 by a cast, so the cells follow the numeric
  // order of FlameType.
  for (std::uint8_t type = 0; type < 6; ++type) {
    Surface s({ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> black(std::size_t(kFlameW * kFlameH) * 4, 0.0f);
    // The zero fill also cleared alpha. Setting every fourth float, starting at index 3, turns
    // transparent black into opaque black.
    for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 1.0f;
    s.write_region(cell, black);
    render2::FlameOptions o;
    o.flame_type = render2::FlameType(type);
    // Length, width, interval and seed are the same for all six types, so the cells differ only by
    // the flame type.
    o.length = 90;
    o.width = 24;
    o.interval = 30;
    o.seed = 3;
    (void)render2::composite(s, render2::flame(o, paths), cell, nullptr);
    cells.push_back(std::move(s));
  }
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = lay_out(cells, kFlameW, kFlameH, w, h);
  compare_with_golden(sheet, w, h, "golden/flames_contact_sheet.png");
}

// The sixteen frame styles, each on a light grey card.
TEST(ContactSheetTest, FrameSheetMatchesItsStoredSheet) {
  constexpr std::int32_t kFrameW = 120, kFrameH = 90;
  const Rect cell{0, 0, kFrameW, kFrameH};
  std::vector<Surface> cells;
  // Styles count from 1, so style n is in cell n - 1. Sixteen cells take three rows, the last with
  // four.
  for (std::uint32_t style = 1; style <= 16; ++style) {
    Surface s({ColorMode::Rgb, SampleType::U8, true});
    s.write_region(cell, std::vector<float>(std::size_t(kFrameW * kFrameH) * 4, 0.92f));
    render2::FrameOptions o;
    o.frame = style;
    // Colours, line count and seed are fixed here, so the sheet does not depend on their defaults.
    // Options that are not set do keep their defaults, and a changed default can show up as a
    // difference.
    o.vine_color = {0.3f, 0.45f, 0.2f, 1};
    o.flower_color = {0.85f, 0.25f, 0.4f, 1};
    o.leaf_color = {0.25f, 0.6f, 0.2f, 1};
    o.lines = 2;
    o.seed = 4;
    (void)render2::composite(s, render2::picture_frame(o, cell), cell, nullptr);
    cells.push_back(std::move(s));
  }
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = lay_out(cells, kFrameW, kFrameH, w, h);
  compare_with_golden(sheet, w, h, "golden/frames_contact_sheet.png");
}

// The camera raw development with one control at a time at each end of its range, then
// Shadows/Highlights and HDR Toning at their defaults, on the landscape (source first).
TEST(ContactSheetTest, DevelopSheetMatchesItsStoredSheet) {
  using camera_raw::CameraRaw;
  using Set = void (*)(CameraRaw&, float);
  const Rect cell{0, 0, kCellW, kCellH};
  // The picture is read back from the 8-bit surface, so development starts from rounded samples
  // and the first cell shows exactly what the others were made from.
  const std::vector<float> source = landscape().read_region(cell);
  // Each row pairs a setter with the two values to draw. The lambdas capture nothing, which is
  // what lets them convert to the plain function pointer type Set.
  const struct {
    Set set;
    float low, high;
  } controls[] = {
      {[](CameraRaw& c, float v) { c.temperature = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.tint = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.exposure = v; }, -5, 5},
      {[](CameraRaw& c, float v) { c.contrast = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.highlights = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.shadows = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.whites = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.blacks = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.texture = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.clarity = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.dehaze = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.vibrance = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.saturation = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.curve_highlights = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.curve_lights = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.curve_darks = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.curve_shadows = v; }, -100, 100},
      {[](CameraRaw& c, float v) {
         // The middle point moves from (128, 28) to (128, 228), so the curve stays within 0..255
         // at both ends and keeps its three rising inputs.
         c.point_curve = {{0, 0}, {128, 128 + v}, {255, 255}};
       },
       -100, 100},
      {[](CameraRaw& c, float v) { c.hsl_hue[3] = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.hsl_sat[5] = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.hsl_lum[3] = v; }, -100, 100},
      {[](CameraRaw& c, float v) {
         // The first two values stay at 220 and 100 in both cells and v is the third, so neither
         // cell shows an ungraded picture. The highlights below work in the same way with 40 and
         // 100.
         c.grade_shadows = {220, 100, v};
       },
       -100, 100},
      {[](CameraRaw& c, float v) {
         c.grade_highlights = {40, 100, v};
       },
       -100, 100},
      {[](CameraRaw& c, float v) { c.sharpen_amount = v; }, 0, 150},
      {[](CameraRaw& c, float v) { c.noise_luminance = v; }, 0, 100},
      {[](CameraRaw& c, float v) { c.noise_color = v; }, 0, 100},
      {[](CameraRaw& c, float v) { c.grain_amount = v; }, 0, 100},
      {[](CameraRaw& c, float v) { c.vignette_amount = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_shadow_tint = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_red_hue = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_red_saturation = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_green_hue = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_green_saturation = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_blue_hue = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.calibration_blue_saturation = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.optics_distortion = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.optics_vignetting = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.geometry_vertical = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.geometry_horizontal = v; }, -100, 100},
      {[](CameraRaw& c, float v) { c.geometry_rotate = v; }, -10, 10},
      {[](CameraRaw& c, float v) { c.geometry_scale = v; }, 50, 150},
  };
  // Every result passes through a new 8-bit surface, just as the source did, so all cells are
  // rounded alike before they are laid out.
  const auto cell_of = [&](const std::vector<float>& px) {
    Surface s({ColorMode::Rgb, SampleType::U8, true});
    s.write_region(cell, px);
    return s;
  };
  std::vector<Surface> cells{cell_of(source)};
  for (const auto& c : controls)
    for (const float v : {c.low, c.high}) {
      // Settings start from the defaults for each cell, so exactly one control is active and the
      // cells do not build on each other.
      CameraRaw settings;
      c.set(settings, v);
      // A skipped cell leaves no hole, since the next result takes its place. The layout therefore
      // depends on is_identity: if its answer changed for one control, all later cells would move.
      if (settings.is_identity()) continue;  // the low end of an amount: the source again
      // develop works in place, so each run gets its own copy and the source stays intact for the
      // next one.
      auto px = source;
      camera_raw::develop(px, kCellW, kCellH, settings, false);
      cells.push_back(cell_of(px));
    }
  // Both tone functions also overwrite their input, hence two separate copies.
  auto shadows = source, hdr = source;
  tone::shadows_highlights(shadows, kCellW, kCellH, tone::ShadowsHighlightsParams{});
  tone::hdr_toning(hdr, kCellW, kCellH, tone::HdrToningParams{});
  // These two come after the controls, so a control added to the table moves them along.
  cells.push_back(cell_of(shadows));
  cells.push_back(cell_of(hdr));
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> sheet = lay_out(cells, kCellW, kCellH, w, h);
  compare_with_golden(sheet, w, h, "golden/develop_contact_sheet.png");
}

}  // namespace
}  // namespace contact_sheet_test
}  // namespace corvanthel_algo
