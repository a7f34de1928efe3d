#include "corvanthel_algo/filter_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/tiling.hpp"
#include "corvanthel_algo/blur.hpp"
#include "corvanthel_algo/blur2.hpp"
#include "corvanthel_algo/denoise.hpp"
#include "corvanthel_algo/distort.hpp"
#include "corvanthel_algo/gallery.hpp"
#include "corvanthel_algo/noise.hpp"
#include "corvanthel_algo/oil.hpp"
#include "corvanthel_algo/other.hpp"
#include "corvanthel_algo/other2.hpp"
#include "corvanthel_algo/pixelate.hpp"
#include "corvanthel_algo/relight.hpp"
#include "corvanthel_algo/render.hpp"
#include "corvanthel_algo/sharpen.hpp"
#include "corvanthel_algo/stylize.hpp"
#include "corvanthel_algo/stylize2.hpp"
#include "corvanthel_algo/video.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "runner/filter_runner_budget.hpp"

namespace corvanthel_algo {
namespace filter_runner_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// A photo-like surface: smooth gradients, an edge and fine texture, alpha varying.
Surface photo_surface(const PixelFormat& format, const Rect& r) {
  Surface s(format);
  const std::size_t c = format.samples_per_pixel();
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        const float fx = float(x) / 40.0f, fy = float(y) / 30.0f;
        float val = 0.5f + 0.35f * std::sin(fx * 2.1f + float(k)) * std::cos(fy * 1.7f - float(k));
        if (x > 70 && y > 40) val = 1.0f - val;
        val += 0.05f * std::sin(float(x * 7 + y * 13 + int(k) * 5));
        if (format.alpha && k + 1 == c)
          val = std::clamp(0.6f + 0.5f * std::sin(fx + fy), 0.0f, 1.0f);
        v.push_back(std::clamp(val, 0.0f, 1.0f));
      }
  s.write_region(r, v);
  return s;
}

// A selection with values 0 to 2 in steps.
Surface mask_surface(const Rect& r) {
  Surface m({ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) v.push_back(float((x / 10 + y / 10) % 5) * 0.5f);
  m.write_region(r, v);
  return m;
}

// Every filter built here, with values that exercise each road on a small image.
std::vector<FilterParams> every_built_filter() {
  auto map = std::make_shared<const Image>(Image{{}, {0, 0, 16, 12}, 3});
  Image m{{}, {0, 0, 16, 12}, 3};
  for (int i = 0; i < 16 * 12 * 3; ++i)
    m.samples.push_back(0.5f + 0.4f * std::sin(float(i) * 0.3f));
  map = std::make_shared<const Image>(m);
  FilterParams::Wave wave{5, 10, 120, 5, 35, WaveType::Triangle, UndefinedAreas::Wrap, 4};
  return {
      {FilterParams::GaussianBlur{1.0f}},
      {FilterParams::GaussianBlur{6.0f}},
      {FilterParams::BoxBlur{3.0f}},
      {FilterParams::BoxBlur{7.0f}},
      {FilterParams::UnsharpMask{150, 1, 3}},
      {FilterParams::SmartSharpen{100, 0.8f, 10}},
      {FilterParams::HighPass{1.2f}},
      {FilterParams::AddNoise{25, Distribution::Gaussian, false, 3}},
      {FilterParams::AddNoise{10, Distribution::Uniform, true, 3}},
      {FilterParams::Median{3}},
      {FilterParams::DustAndScratches{1, 20}},
      {FilterParams::Solarize{}},
      {FilterParams::Invert{}},
      {FilterParams::Twirl{120}},
      {FilterParams::Pinch{-60}},
      {FilterParams::Spherize{80, SpherizeMode::Normal}},
      {wave},
      {FilterParams::Ripple{200, RippleSize::Medium}},
      {FilterParams::PolarCoordinates{PolarMode::RectangularToPolar}},
      {FilterParams::Displace{20, -30, false, UndefinedAreas::Repeat, map}},
      {FilterParams::Shear{{{0, 0.2f}, {0.4f, -0.3f}, {1, 0.1f}}, UndefinedAreas::Wrap}},
      {FilterParams::ZigZag{40, 6, ZigZagStyle::PondRipples}},
      {FilterParams::MotionBlur{-100, 2.5f}},
      {FilterParams::RadialBlur{3, RadialMethod::Spin, 0.4f, 0.6f}},
      {FilterParams::RadialBlur{6, RadialMethod::Zoom, 0.5f, 0.3f}},
      {FilterParams::Minimum{2.5f, Preserve::Squareness}},
      {FilterParams::Maximum{3.5f, Preserve::Roundness}},
      {FilterParams::Offset{13, -9, UndefinedAreas::Wrap}},
      {FilterParams::Offset{-20, 70, UndefinedAreas::Repeat}},
      {FilterParams::Custom{
          {0, 1, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 9, -1, 0, 0, 0, 0, 0, 0, 2}, 3, 12}},
      {FilterParams::SurfaceBlur{1, 40}},
      {FilterParams::SurfaceBlur{3, 2}},
      {FilterParams::ShapeBlur{3.5f, BlurShape::Star}},
      {FilterParams::SmartBlur{2, 30, BlurQuality::Medium, SmartBlurMode::Normal}},
      {FilterParams::SmartBlur{2, 10, BlurQuality::Low, SmartBlurMode::OverlayEdge}},
      {FilterParams::LensBlur{3, 5, 20, 10, DepthSource::Transparency, 200, false, 30, 150, 20,
                              Distribution::Gaussian, false, 9, nullptr}},
      {FilterParams::ReduceNoise{6, 60, 45, 25, true}},
      {FilterParams::HsbHsl{HsbModel::Rgb, HsbModel::Hsl}},
      {FilterParams::HsbHsl{HsbModel::Hsb, HsbModel::Rgb}},
      {FilterParams::DeInterlace{false, true}},
      {FilterParams::DeInterlace{true, false}},
      {FilterParams::NtscColors{}},
      {FilterParams::Facet{}},
      {FilterParams::Crystallize{6, 3}},
      {FilterParams::Pointillize{5, 2, {0.2f, 0.4f, 0.6f, 1}}},
      {FilterParams::Fragment{}},
      {FilterParams::ColorHalftone{4, {108, 162, 90, 45}}},
      {FilterParams::Mezzotint{MezzotintType::MediumStrokes, 4}},
      {FilterParams::LensFlare{150, 0.3f, 0.6f, LensType::Prime35}},
      {FilterParams::Relight{60, 30, 70, 40, 30, 60}},
      {FilterParams::FilterGallery{
          {artistic::GalleryEffect(artistic::GalleryFilter::GlowingEdges)}}},
      {FilterParams::LightingEffects{{{params_ext::LightKind::Spot,
                                       0.3f,
                                       0.2f,
                                       0.6f,
                                       0.5f,
                                       0.6f,
                                       0,
                                       45,
                                       {1, 0.9f, 0.8f},
                                       80,
                                       40,
                                       50,
                                       0.8f},
                                      {params_ext::LightKind::Point,
                                       0.7f,
                                       0.6f,
                                       0.3f,
                                       0,
                                       0,
                                       0,
                                       0,
                                       {0.5f, 0.5f, 1},
                                       60,
                                       0,
                                       0,
                                       0.6f}},
                                     40,
                                     30,
                                     10,
                                     8,
                                     TextureChannel::Luminance,
                                     60,
                                     true}},
      {FilterParams::Fibers{20, 6, 5, {0.9f, 0.8f, 0.1f, 1}, {0.2f, 0.1f, 0.05f, 1}}},
      {FilterParams::FindEdges{}},
      {FilterParams::Desaturate{}},
      {FilterParams::Extrude{ExtrudeType::Blocks, 9, 40, false, false, true, 3}},
      {FilterParams::Extrude{ExtrudeType::Pyramids, 7, 100, true, false, false, 3}},
      {FilterParams::Wind{WindMethod::Wind, false, 3}},
      {FilterParams::Wind{WindMethod::Stagger, true, 5}},
      {FilterParams::Diffuse{DiffuseMode::DarkenOnly, 7}},
      {FilterParams::Diffuse{DiffuseMode::Anisotropic, 2}},
      {FilterParams::Tiles{6, 30, TileFill::Foreground, {1, 0.5f, 0, 1}, {0, 0, 0, 1}, 9}},
      {FilterParams::Emboss{135, 3, 150}},
      {FilterParams::Mosaic{7}},
      {FilterParams::TraceContour{120, true}},
      {FilterParams::OilPaint{1, 3, 0.5f, 6, true, 40, 7}},
      {FilterParams::TiltShift{3, 0.4f, 0.6f, 20, 0.1f, 0.2f}},
      {FilterParams::IrisBlur{
          {{0.5f, 0.4f, 0.3f, 0.2f, 30, 40, 0.4f, 4}, {0.2f, 0.8f, 0.2f, 0.2f, 0, 0, 0.5f, 2}}}},
      {FilterParams::FieldBlur{{{0.1f, 0.1f, 0}, {0.9f, 0.7f, 5}}}},
      {FilterParams::SpinBlur{{{0.4f, 0.5f, 0.4f, 0.3f, 20, 30}}}},
      {FilterParams::PathBlur{{{{{0.1f, 0.2f}, {0.5f, 0.6f}, {0.9f, 0.3f}}, 6, 50}}}},
      {FilterParams::LensBlur{2, 7, 0, 0, DepthSource::LayerMask, 100, true, 0, 0, 10,
                              Distribution::Uniform, true, 4, map}},
  };
}

std::vector<std::uint8_t> bytes_of(const Surface& s, const Rect& r) { return s.to_interleaved(r); }

// How a test runs a filter over a surface: `apply_tiled`, or a runner with a planted fault.
using Runner = std::function<Surface(const Surface& source, const FilterParams& params,
                                     const Rect& target, const Rect& bounds, const Surface* mask,
                                     std::int32_t edge, std::optional<Rect> clip)>;

const Runner kTiled = [](const Surface& source, const FilterParams& params, const Rect& target,
                         const Rect& bounds, const Surface* mask, std::int32_t edge,
                         std::optional<Rect> clip) {
  return apply_tiled(source, params, target, bounds, mask, edge, clip);
};

// The canvas of the invariance checks. It is below 256 pixels, so one tile of edge 2048 covers it.
constexpr Rect kCanvas{0, 0, 80, 72};

// Where runs over parts of the canvas differ from one run of the whole canvas in one tile on one
// thread; empty when they all agree. The parts stand for the tilings: a part that starts inside
// the canvas, cut into 3 × 3 tiles that the last row and column cut short against the canvas's
// edges, on eight threads (tiles whose margins cross each other's seams, a tile origin that is
// not the canvas's, tiles computed at once; 2 × 2 for filters of wide margins); with `selected`,
// the top-left part through a selection and a clip, as one tile on one thread and as 2 × 2 tiles on
// eight. A part costs less than the whole, which is what keeps this affordable over every filter,
// mode and depth under the sanitizers.
std::string tiling_difference(const Surface& source, const FilterParams& params, const Runner& run,
                              bool selected) {
  static tbb::task_arena one(1), eight(8);
  const std::string name = std::string(params.label()) + " " + debug_string(source.format());
  const Surface whole =
      one.execute([&] { return run(source, params, kCanvas, kCanvas, nullptr, 2048, {}); });
  // NTSC Colors finds no colour beyond the signal's range in the photo, and Desaturate has
  // nothing to take from a grey one: they may keep it all.
  const bool may_keep = std::holds_alternative<FilterParams::NtscColors>(params.value) ||
                        (std::holds_alternative<FilterParams::Desaturate>(params.value) &&
                         source.format().mode == ColorMode::Grayscale);
  if (bytes_of(whole, kCanvas) == bytes_of(source, kCanvas) && !may_keep)
    return name + " changed nothing";
  // The strip road of the large box and Gaussian blurs knows no tiles, and its running sums start
  // at the target's edge: it runs the whole canvas again, on eight threads.
  const bool strips =
      estimate_run(params, source.format(), kCanvas, kCanvas, 17, std::nullopt, 8).strips;
  const Rect part = strips ? kCanvas : Rect{30, 28, 80, 72};
  // A filter with a wide margin reads it for every tile: it takes 2 × 2 tiles of the part.
  const Halo halo = params.halo();
  const std::int32_t edge = !halo.whole && halo.margin > 17 ? 25 : 17;
  const Surface tiled =
      eight.execute([&] { return run(source, params, part, kCanvas, nullptr, edge, {}); });
  if (bytes_of(tiled, part) != bytes_of(whole, part)) return name + " differs in tiles of the part";
  if (!selected) return {};
  const Surface mask = mask_surface(kCanvas);
  const Rect clip{5, 3, 75, 69}, corner{0, 0, 40, 36};
  const Surface a =
      one.execute([&] { return run(source, params, corner, kCanvas, &mask, 2048, clip); });
  const Surface b =
      eight.execute([&] { return run(source, params, corner, kCanvas, &mask, 20, clip); });
  if (bytes_of(a, kCanvas) != bytes_of(b, kCanvas))
    return name + " differs in 20-pixel tiles through a selection";
  return {};
}

// Every filter over every mode and depth: the same bytes for every tile edge and thread count,
// with and without a selection and a clip. The selected runs take the formats with alpha, one
// or two of each mode: the blend through the selection is the runner's, the same for every
// filter.
TEST(FilterRunnerTest, SameBytesForEveryTilingAndThreadCount) {
  const PixelFormat formats[] = {
      {ColorMode::Rgb, SampleType::U8, true},         {ColorMode::Rgb, SampleType::U16, false},
      {ColorMode::Rgb, SampleType::F32, true},        {ColorMode::Cmyk, SampleType::U8, false},
      {ColorMode::Cmyk, SampleType::U16, true},       {ColorMode::Cmyk, SampleType::F32, false},
      {ColorMode::Lab, SampleType::U8, false},        {ColorMode::Lab, SampleType::U16, true},
      {ColorMode::Lab, SampleType::F32, false},       {ColorMode::Grayscale, SampleType::U8, true},
      {ColorMode::Grayscale, SampleType::U16, false}, {ColorMode::Grayscale, SampleType::F32, true},
  };
  for (const PixelFormat& format : formats) {
    const Surface source = photo_surface(format, kCanvas);
    for (const FilterParams& params : every_built_filter())
      EXPECT_EQ(tiling_difference(source, params, kTiled, format.alpha), "");
  }
}

// A runner whose tiles get no margin, or are computed in coordinates of their own tile, as a
// kernel with such a fault would compute them.
Runner seam_fault_runner(bool no_margin) {
  return [no_margin](const Surface& source, const FilterParams& params, const Rect& target,
                     const Rect& bounds, const Surface*, std::int32_t edge, std::optional<Rect>) {
    Surface out = source;
    const TileContext ctx{bounds, source.format().mode, source.format().alpha};
    for (const Rect& tile : tiles_of(target, edge)) {
      const Halo halo = params.halo();
      Image input = halo.whole ? Image::read(source, bounds)
                               : Image::read(source, grown(tile, std::int32_t(halo.margin)));
      if (no_margin) {
        out.write_region(tile,
                         kernel(params, Image{input.crop(tile), tile, input.channels}, tile, ctx));
        continue;
      }
      const auto shift = [&](const Rect& r) {
        return Rect{r.x0 - tile.x0, r.y0 - tile.y0, r.x1 - tile.x0, r.y1 - tile.y0};
      };
      input.rect = shift(input.rect);
      out.write_region(tile,
                       kernel(params, input, shift(tile), {shift(bounds), ctx.mode, ctx.alpha}));
    }
    return out;
  };
}

// The checks above catch a seam fault in a filter of each kind: a neighbourhood filter that reads
// no margin, and filters of positions (a seeded pattern, a centre) that read tile coordinates.
// Maximum and Minimum of 8-bit surfaces, tiled and through a clip, against a brute-force
// extreme of the stored codes: a tile's margin past the clip repeats the clip's edge pixels;
// without a clip, pixels off the surface's content read its zero default.
TEST(FilterRunnerTest, MinMaxOf8BitCodesAgainstBruteForce) {
  const Rect canvas{0, 0, 70, 60}, clip{6, 4, 61, 53};
  static tbb::task_arena four(4);
  const struct {
    bool maximum;
    Preserve preserve;
    float radius;
  } cases[] = {{true, Preserve::Squareness, 3},
               {false, Preserve::Squareness, 2.4f},
               {true, Preserve::Roundness, 4},
               {false, Preserve::Roundness, 2.5f}};
  for (const PixelFormat format : {PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                   PixelFormat{ColorMode::Grayscale, SampleType::U8, false}}) {
    const Surface source = photo_surface(format, canvas);
    const std::size_t ch = format.samples_per_pixel();
    const std::vector<std::uint8_t> codes = source.to_interleaved(canvas);
    for (const auto& c : cases)
      for (const std::optional<Rect> cut : {std::optional<Rect>{}, std::optional<Rect>{clip}})
        for (std::int32_t edge : {16, 2048}) {
          const Rect target = cut ? clip : canvas;
          const FilterParams params =
              c.maximum ? FilterParams{FilterParams::Maximum{c.radius, c.preserve}}
                        : FilterParams{FilterParams::Minimum{c.radius, c.preserve}};
          const Surface out = four.execute(
              [&] { return apply_tiled(source, params, target, canvas, nullptr, edge, cut); });
          const Rect from = cut ? clip : canvas;
          const int reach = c.preserve == Preserve::Squareness ? int(std::round(c.radius))
                                                               : int(std::floor(c.radius));
          std::vector<std::uint8_t> want;
          for (int y = target.y0; y < target.y1; ++y)
            for (int x = target.x0; x < target.x1; ++x)
              for (std::size_t k = 0; k < ch; ++k) {
                int e = c.maximum ? 0 : 255;
                for (int dy = -reach; dy <= reach; ++dy) {
                  const double m = double(c.radius);
                  const int w =
                      c.preserve == Preserve::Squareness
                          ? reach
                          : int(std::floor(std::sqrt(std::max(m * m - dy * dy, 0.0)) + 0.0001));
                  for (int dx = -w; dx <= w; ++dx) {
                    const int sx = std::clamp(x + dx, from.x0, from.x1 - 1);
                    const int sy = std::clamp(y + dy, from.y0, from.y1 - 1);
                    const bool off = !cut && (sx != x + dx || sy != y + dy);
                    const int v =
                        off ? 0 : codes[(std::size_t(sy) * 70 + std::size_t(sx)) * ch + k];
                    e = c.maximum ? std::max(e, v) : std::min(e, v);
                  }
                }
                want.push_back(std::uint8_t(e));
              }
          EXPECT_EQ(out.to_interleaved(target), want)
              << debug_string(format) << " max " << c.maximum << " radius " << c.radius << " clip "
              << cut.has_value() << " edge " << edge;
        }
  }
}

// A tile that covers a stored tile whole writes into fresh memory (the blocks of dead tiles,
// whose old bytes are still there), and an 8-bit Maximum or Minimum writes its codes straight
// into it, as does an 8-bit Custom, and a small Gaussian or Box Blur writes it from a buffer kept
// from tile to tile: every byte must be the filter's. Tiles of 64 never cover a stored tile, so
// they are the reference; the Maximum and Minimum are also checked against a brute-force extreme.
TEST(FilterRunnerTest, WholeStoredTilesTakeEveryPixelOfTheFilter) {
  const Rect canvas{0, 0, 300, 262}, clip{3, 2, 297, 260};
  const Surface mask = mask_surface(canvas);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const Surface source = photo_surface(format, canvas);
  const std::vector<std::uint8_t> codes = bytes_of(source, canvas);
  const std::size_t ch = format.samples_per_pixel();
  const FilterParams filters[] = {
      {FilterParams::Maximum{3, Preserve::Squareness}},
      {FilterParams::Minimum{2.4f, Preserve::Squareness}},
      {FilterParams::Maximum{2, Preserve::Roundness}},
      {FilterParams::Median{2}},
      {FilterParams::Custom{
          {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 1, 0}},
      {FilterParams::GaussianBlur{2}},
      {FilterParams::BoxBlur{3}}};
  for (const FilterParams& params : filters) {
    // Dead tiles of the same size first, full of bytes no filter gives here.
    {
      Surface junk(format);
      junk.fill_rect({0, 0, 1024, 512}, std::vector<float>{0.51f, 0.52f, 0.53f, 0.54f});
    }
    for (const Surface* m : {static_cast<const Surface*>(nullptr), &mask})
      for (const std::optional<Rect> cut : {std::optional<Rect>{}, std::optional<Rect>{clip}}) {
        const Surface small = apply_tiled(source, params, canvas, canvas, m, 64, cut);
        const Surface whole = apply_tiled(source, params, canvas, canvas, m, 256, cut);
        EXPECT_EQ(bytes_of(whole, canvas), bytes_of(small, canvas))
            << params.label() << " mask " << (m != nullptr) << " clip " << cut.has_value();
      }
    const auto* high = std::get_if<FilterParams::Maximum>(&params.value);
    const auto* low = std::get_if<FilterParams::Minimum>(&params.value);
    if ((!high && !low) || (high && high->preserve != Preserve::Squareness)) continue;
    const int reach = int(std::round(high ? high->radius : low->radius));
    const Surface out = apply_tiled(source, params, canvas, canvas, nullptr, 256, std::nullopt);
    std::vector<std::uint8_t> want;
    for (int y = canvas.y0; y < canvas.y1; ++y)
      for (int x = canvas.x0; x < canvas.x1; ++x)
        for (std::size_t k = 0; k < ch; ++k) {
          int e = high ? 0 : 255;
          for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
              const int sx = x + dx, sy = y + dy;
              const bool off = sx < 0 || sy < 0 || sx >= canvas.x1 || sy >= canvas.y1;
              const int v = off ? 0 : codes[(std::size_t(sy) * 300 + std::size_t(sx)) * ch + k];
              e = high ? std::max(e, v) : std::min(e, v);
            }
          want.push_back(std::uint8_t(e));
        }
    EXPECT_EQ(bytes_of(out, canvas), want) << params.label();
  }
}

// 8-bit Median and Dust & Scratches go from the stored codes to the result's: the bytes of the
// kernel over the working values of the whole target at once, in tiles that own their stored
// tiles (256) and tiles that share them (100), alone and through a clip (a tile's margin past it
// repeats its edge pixels), in formats of one, four and five channels; radii of the bit-by-bit
// selection and of the histograms.
TEST(FilterRunnerTest, EightBitMediansFromCodesEqualTheKernel) {
  const Rect canvas{0, 0, 300, 262}, clip{3, 2, 297, 260};
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Grayscale, SampleType::U8, false},
                                 {ColorMode::Cmyk, SampleType::U8, true}};
  const FilterParams filters[] = {{FilterParams::Median{1}},
                                  {FilterParams::Median{3}},
                                  {FilterParams::Median{8}},
                                  {FilterParams::DustAndScratches{3, 10}},
                                  {FilterParams::DustAndScratches{9, 30}}};
  for (const PixelFormat& format : formats) {
    const Surface source = photo_surface(format, canvas);
    const TileContext ctx{canvas, format.mode, format.alpha};
    for (const FilterParams& params : filters)
      for (const std::optional<Rect> cut : {std::optional<Rect>{}, std::optional<Rect>{clip}}) {
        const Rect wanted = grown(canvas, std::int32_t(params.halo().margin));
        const Image in = Image::read_clamped(source, wanted, cut.value_or(wanted));
        Surface want = source;
        want.write_region(canvas, kernel(params, in, canvas, ctx));
        for (const std::int32_t edge : {256, 100}) {
          const Surface got = apply_tiled(source, params, canvas, canvas, nullptr, edge, cut);
          EXPECT_EQ(bytes_of(got, canvas), bytes_of(want, canvas))
              << params.label() << " " << debug_string(format) << " edge " << edge << " clip "
              << cut.has_value();
        }
      }
  }
}

// A filter without a margin has its tiles worked in bands of rows: a tall tile (several bands,
// the last one short) gives the bytes of the filter's kernel over the whole target at once, in
// tiles that own their stored tiles (one of 2048) and in tiles that share them (128), alone and
// through a selection and a clip that every tile meets and the first band lies wholly outside
// (its pixels repeat the clip's edge).
TEST(FilterRunnerTest, MarginlessFiltersWorkedInBandsEqualTheWholeTarget) {
  const Rect canvas{0, 0, 90, 200}, clip{3, 100, 85, 190};
  const Surface mask = mask_surface(canvas);
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Cmyk, SampleType::U16, false}};
  for (const PixelFormat& format : formats) {
    const Surface source = photo_surface(format, canvas);
    const TileContext ctx{canvas, format.mode, format.alpha};
    for (const FilterParams& params : every_built_filter()) {
      if (params.halo() != Halo::of(0)) continue;
      for (const bool selected : {false, true}) {
        const Surface* m = selected ? &mask : nullptr;
        const std::optional<Rect> cut = selected ? std::optional<Rect>(clip) : std::nullopt;
        const Image in = Image::read_clamped(source, canvas, cut.value_or(canvas));
        std::vector<float> samples = kernel(params, in, canvas, ctx);
        if (m) mix_selection(samples, canvas, *m, in);
        Surface want = source;
        want.write_region(canvas, samples);
        for (const std::int32_t edge : {2048, 128}) {
          const Surface got = apply_tiled(source, params, canvas, canvas, m, edge, cut);
          EXPECT_EQ(bytes_of(got, canvas), bytes_of(want, canvas))
              << params.label() << " " << debug_string(format) << " edge " << edge << " selected "
              << selected;
        }
      }
    }
  }
}

// Invert and Solarize of 8-bit samples go from the stored codes to the result's through a table
// of codes: against the codes' own rule (255 − v; v ≥ 128 becomes 255 − v), alpha kept, in tiles
// that are stored tiles whole (written over dead tiles full of other bytes) and in tiles that are
// not, through a clip whose edge pixels repeat past it, over a stored tile left absent whose
// pixels are the surface's default.
TEST(FilterRunnerTest, PerSampleFiltersOf8BitCodesFollowTheirRule) {
  const Rect canvas{0, 0, 520, 262}, clip{3, 2, 517, 260};
  // Three, five, four and two samples a pixel: sixteen pixels' bytes are as many vectors.
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Cmyk, SampleType::U8, true},
                                 {ColorMode::Lab, SampleType::U8, true},
                                 {ColorMode::Grayscale, SampleType::U8, true}};
  const struct {
    FilterParams params;
    int (*rule)(int);
  } filters[] = {{{FilterParams::Invert{}}, [](int v) { return 255 - v; }},
                 {{FilterParams::Solarize{}}, [](int v) { return v >= 128 ? 255 - v : v; }}};
  static tbb::task_arena four(4);
  for (const PixelFormat& format : formats) {
    const std::size_t ch = format.samples_per_pixel();
    const std::vector<std::uint8_t> fill{40, 200, 130, 90, 250};
    Surface source =
        Surface::with_default_bytes(format, std::span<const std::uint8_t>(fill.data(), ch));
    source.write_interleaved(canvas, bytes_of(photo_surface(format, canvas), canvas));
    (void)source.take_tiles(corvanthel_geom::tile_rect({1, 0}));
    const std::vector<std::uint8_t> codes = bytes_of(source, canvas);
    for (const auto& f : filters)
      for (const Rect target : {canvas, Rect{10, 5, 510, 250}})
        for (const std::optional<Rect> cut : {std::optional<Rect>{}, std::optional<Rect>{clip}}) {
          {
            Surface junk(format);
            junk.fill_rect({0, 0, 1024, 512}, std::vector<float>(ch, 0.37f));
          }
          const Surface out = four.execute(
              [&] { return apply_tiled(source, f.params, target, canvas, nullptr, 256, cut); });
          std::vector<std::uint8_t> want = codes;
          for (int y = target.y0; y < target.y1; ++y)
            for (int x = target.x0; x < target.x1; ++x) {
              const Rect from = cut.value_or(canvas);
              const int sx = std::clamp(x, from.x0, from.x1 - 1);
              const int sy = std::clamp(y, from.y0, from.y1 - 1);
              for (std::size_t k = 0; k < ch; ++k) {
                const int v = codes[(std::size_t(sy) * 520 + std::size_t(sx)) * ch + k];
                want[(std::size_t(y) * 520 + std::size_t(x)) * ch + k] =
                    std::uint8_t(format.alpha && k + 1 == ch ? v : f.rule(v));
              }
            }
          EXPECT_EQ(bytes_of(out, canvas), want)
              << f.params.label() << " " << debug_string(format) << " target " << target.x0
              << " clip " << cut.has_value();
        }
  }
}

// The strip road writes its result band by band, and stored tiles that a strip covers whole take
// fresh memory (here the blocks of dead tiles full of other bytes): every pixel of the target is
// the blur's, mixed through the selection, and every pixel outside it the source's; the tiles a
// strip covers in part, shared with the source, leave the source as it was. Run with the pool's
// threads, with two (where 8-bit pixels of three samples are read as codes from the tiles) and
// with eight (where a single pass streams taller bands).
// The bytes of `canvas` (c codes a pixel, `bytes`) with each pixel of `target` the code of the
// exact mean of its box of width `width`, the canvas's outermost pixels repeated beyond it, summed
// in whole numbers: the rounded mean of the codes, or with `alpha` the rounded quotient of the
// sums of colour × alpha and of alpha (0 where the mean alpha is at most 1e-7) and the rounded
// mean alpha.
std::vector<std::uint8_t> exact_box_bytes(const std::vector<std::uint8_t>& bytes, const Rect& canvas,
                                          std::size_t c, const Rect& target, std::uint32_t width,
                                          bool alpha) {
  std::vector<std::uint8_t> out = bytes;
  const std::int64_t r = width / 2;
  const std::uint64_t d = std::uint64_t(width) * width;
  const auto at = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, canvas.x0, canvas.x1 - 1) - canvas.x0;
    y = std::clamp<std::int64_t>(y, canvas.y0, canvas.y1 - 1) - canvas.y0;
    return std::size_t(y * canvas.width() + x) * c;
  };
  // The values summed (colour × alpha with `alpha`), then each box's sum as the sum over its
  // rows of the sums along them.
  const auto value = [&](std::int64_t x, std::int64_t y, std::size_t k) {
    const std::uint8_t* p = bytes.data() + at(x, y);
    return alpha && k + 1 < c ? std::uint64_t(p[k]) * p[c - 1] : std::uint64_t(p[k]);
  };
  const std::int64_t tw = target.width();
  std::vector<std::uint64_t> along(std::size_t((target.height() + 2 * r) * tw) * c);
  for (std::int64_t i = 0; i < target.height() + 2 * r; ++i)
    for (std::int64_t x = target.x0; x < target.x1; ++x)
      for (std::size_t k = 0; k < c; ++k)
        for (std::int64_t dx = -r; dx <= r; ++dx)
          along[std::size_t(i * tw + x - target.x0) * c + k] +=
              value(x + dx, target.y0 - r + i, k);
  std::vector<std::uint64_t> sums(c);
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      std::fill(sums.begin(), sums.end(), 0);
      for (std::int64_t i = y - target.y0; i <= y - target.y0 + 2 * r; ++i)
        for (std::size_t k = 0; k < c; ++k)
          sums[k] += along[std::size_t(i * tw + x - target.x0) * c + k];
      const std::uint64_t a = sums[c - 1];
      std::uint8_t* o = out.data() + at(x, y);
      for (std::size_t k = 0; k < c; ++k)
        o[k] = !alpha || k + 1 == c ? std::uint8_t((2 * sums[k] + d) / (2 * d))
               : double(a) / (255.0 * double(d)) > double(1e-7f)
                   ? std::uint8_t((2 * sums[k] + a) / (2 * a))
                   : 0;
    }
  return out;
}

TEST(FilterRunnerTest, StripRoadWritesEveryPixelOfItsTarget) {
  const Rect canvas{0, 0, 600, 560}, target{10, 20, 590, 550};
  const Surface mask = mask_surface(canvas);
  // Four samples with alpha (divided by it), three and one without, three with a missing tile
  // of default pixels other than zero, and four whose alpha is all 1 (not divided): 8-bit
  // results are stored as codes straight from the sums, those of a single pass the codes of the
  // exact means, blended through the selection (so that a pixel selected whole holds the code
  // it holds with none).
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  Surface holed = Surface::with_default_bytes(rgb, std::vector<std::uint8_t>{200, 90, 17});
  holed.write_region(canvas, Image::read(photo_surface(rgb, canvas), canvas).samples);
  holed.remove_tile({1, 1});
  const Surface sources[] = {photo_surface(rgba, canvas), photo_surface(rgb, canvas), holed,
                             photo_surface({ColorMode::Grayscale, SampleType::U8, false}, canvas),
                             photo_surface(rgb, canvas).convert(rgba)};
  tbb::task_arena two(2), eight(8);
  // One pass streamed band by band, and three passes given at once.
  const struct {
    FilterParams params;
    std::size_t variant;
    float value;
  } cases[] = {{{FilterParams::BoxBlur{12}}, 1, 12}, {{FilterParams::GaussianBlur{6}}, 0, 6}};
  for (const Surface& source : sources) {
    const PixelFormat& format = source.format();
    const auto source_bytes = bytes_of(source, canvas);
    const Image image = Image::read(source, canvas);
    for (const auto& c : cases) {
      const std::vector<std::uint32_t> widths = *blur::box_widths(c.variant, c.value);
      const bool exact = widths.size() == 1 && format.sample == SampleType::U8;
      const std::vector<std::uint8_t> exact_bytes =
          exact ? exact_box_bytes(source_bytes, canvas, format.samples_per_pixel(), target,
                                  widths[0], format.alpha)
                : std::vector<std::uint8_t>{};
      for (const Surface* m : {static_cast<const Surface*>(nullptr), &mask}) {
        // Strips as wide as the budget allows (the whole target), and of 64 columns from the
        // target's left edge (a budget of one byte), each blurred on its own.
        for (const std::uint64_t budget : {kBatchBytes, std::uint64_t(1)}) {
          const std::int32_t strip = budget == 1 ? 64 : target.width();
          Surface want = source;
          Surface exact_codes = source;
          if (exact) exact_codes.write_interleaved(canvas, exact_bytes);
          for (std::int32_t x = target.x0; x < target.x1; x += strip) {
            const Rect part{x, target.y0, std::min(x + strip, target.x1), target.y1};
            std::vector<float> blurred = exact ? Image::read(exact_codes, part).samples
                                               : blur::box_passes(image, part, format.alpha, widths);
            if (m) mix_selection(blurred, part, *m, Image::read(source, part));
            want.write_region(part, blurred);
          }
          {
            Surface junk(format);
            junk.fill_rect({0, 0, 1024, 768}, std::vector<float>{0.51f, 0.52f, 0.53f, 0.54f});
          }
          const auto apply = [&] {
            return detail::apply_tiled_budget(
                source, c.params, target, canvas, m, 256, canvas, [] { return false; },
                [](float) {}, budget);
          };
          for (const int threads : {0, 2, 8}) {
            const auto out = threads == 2   ? two.execute(apply)
                             : threads == 8 ? eight.execute(apply)
                                            : apply();
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(bytes_of(*out, canvas), bytes_of(want, canvas))
                << c.params.label() << " " << debug_string(format) << " mask " << (m != nullptr)
                << " budget " << budget << " threads " << (threads == 0 ? "pool" : "") << threads;
          }
        }
      }
      EXPECT_EQ(bytes_of(source, canvas), source_bytes) << c.params.label();
    }
  }
}

// A selection only blends: where it is whole, a pixel holds the bytes the filter gives it with no
// selection, and where it is empty, the unfiltered ones, on every road of the blurs (the tile
// road's small kernels, a single box pass, the three passes of a large Gaussian) and at every
// sample type.
TEST(FilterRunnerTest, ASelectionBlendsTheBytesOfTheUnselectedRun) {
  const Rect canvas{0, 0, 520, 300};
  Surface mask({ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> m;
  for (std::int32_t y = 0; y < canvas.y1; ++y)
    for (std::int32_t x = 0; x < canvas.x1; ++x)
      m.push_back(x < 200 ? 1.0f : x < 300 ? 0.4f : x < 400 ? 0.0f : 1.5f);
  mask.write_region(canvas, m);
  const FilterParams filters[] = {{FilterParams::BoxBlur{2}},       {FilterParams::BoxBlur{12}},
                                  {FilterParams::GaussianBlur{1.5f}}, {FilterParams::GaussianBlur{6}}};
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Grayscale, SampleType::U8, false},
                                 {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::F32, true}};
  for (const PixelFormat& format : formats) {
    const Surface source = photo_surface(format, canvas);
    for (const FilterParams& params : filters) {
      const Surface plain = apply_tiled(source, params, canvas, canvas, nullptr, 256, std::nullopt);
      const Surface selected = apply_tiled(source, params, canvas, canvas, &mask, 256, std::nullopt);
      const std::string what = std::string(params.label()) + " " + debug_string(format);
      for (const Rect& whole : {Rect{0, 0, 200, 300}, Rect{400, 0, 520, 300}})
        EXPECT_EQ(bytes_of(selected, whole), bytes_of(plain, whole)) << what;
      EXPECT_EQ(bytes_of(selected, {300, 0, 400, 300}), bytes_of(source, {300, 0, 400, 300}))
          << what;
    }
  }
}

// The strip road's workspace is kept from one run for the next: a run after a larger one of
// another format, whose rows held values that are not finite, gives the bytes of the separate
// passes over its own pixels, and so do two runs at once (one of them in a workspace of its own).
TEST(FilterRunnerTest, StripRoadRunsAfterOthersGiveTheirOwnBytes) {
  const FilterParams gauss{FilterParams::GaussianBlur{6}};
  const std::vector<std::uint32_t> widths = *blur::box_widths(0, 6);
  const Rect large{0, 0, 700, 520}, small{0, 0, 300, 210};
  Surface before = photo_surface({ColorMode::Rgb, SampleType::F32, true}, large);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -3.0e38f, 5.0f};
  before.write_region({40, 30, 41, 31}, odd);
  const Surface source = photo_surface({ColorMode::Rgb, SampleType::F32, false}, small);
  const auto run = [&](const Surface& s, const Rect& r) {
    return apply_tiled_with(s, gauss, r, r, nullptr, 256, r, corvanthel_base::interrupt::never,
                            corvanthel_base::interrupt::ignore);
  };
  Surface want(source.format());
  want.write_region(small, blur::box_passes(Image::read(source, small), small, false, widths));
  ASSERT_TRUE(run(before, large));
  const auto after = run(source, small);
  ASSERT_TRUE(after);
  EXPECT_EQ(bytes_of(*after, small), bytes_of(want, small));
  std::optional<Surface> a, b;
  std::thread other([&] {
    if (auto out = run(source, small)) a = std::move(*out);
  });
  if (auto out = run(source, small)) b = std::move(*out);
  other.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(bytes_of(*a, small), bytes_of(want, small));
  EXPECT_EQ(bytes_of(*b, small), bytes_of(want, small));
}

TEST(FilterRunnerTest, TilingCheckCatchesSeamFaults) {
  const Surface source = photo_surface({ColorMode::Rgb, SampleType::F32, true}, kCanvas);
  for (const FilterParams& params :
       {FilterParams{FilterParams::Median{2}}, FilterParams{FilterParams::MotionBlur{30, 4}},
        FilterParams{FilterParams::Maximum{1, Preserve::Squareness}}})
    EXPECT_THAT(tiling_difference(source, params, seam_fault_runner(true), false),
                ::testing::HasSubstr("differs in tiles of the part"));
  for (const FilterParams& params :
       {FilterParams{FilterParams::AddNoise{25, Distribution::Gaussian, false, 3}},
        FilterParams{FilterParams::Twirl{120}}})
    EXPECT_THAT(tiling_difference(source, params, seam_fault_runner(false), false),
                ::testing::HasSubstr("differs in tiles of the part"));
}

// The fault this mends: a batch sized by its output alone held fifteen grown tiles of Unsharp
// Mask at radius 1000 at once, some 15 GB.
TEST(FilterRunnerTest, BatchesCountTheGrownInput) {
  const FilterParams um{FilterParams::UnsharpMask{150, 1000, 0}};
  const Rect big{0, 0, 6000, 4000};
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  const RunEstimate e = estimate_run(um, rgb, big, big, 2048, std::nullopt, 15);
  EXPECT_FALSE(e.strips);
  EXPECT_EQ(e.tiles, 6u);
  EXPECT_EQ(e.batch, 1u);
  EXPECT_LT(e.peak_bytes, std::uint64_t(1) << 30);
  // With alpha the grown 8050 × 8050 input alone would take 0.97 GiB: it is read row by row.
  const RunEstimate rgba =
      estimate_run(um, {ColorMode::Rgb, SampleType::U8, true}, big, big, 2048, std::nullopt, 15);
  EXPECT_TRUE(rgba.rows);
  EXPECT_LT(rgba.peak_bytes, std::uint64_t(1) << 30);
  // Small tiles with small margins still batch many at once.
  const RunEstimate small =
      estimate_run({FilterParams::GaussianBlur{2}}, rgb, big, big, 256, std::nullopt, 15);
  EXPECT_GE(small.batch, 15u);
  EXPECT_LT(small.peak_bytes, std::uint64_t(1) << 30);
  // A single box pass streams its rows: a ring of them and one band of pieces, a small part of
  // the strip of near 2000 columns whose rows and pieces three passes hold whole (near 400 MiB).
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const RunEstimate box =
      estimate_run({FilterParams::BoxBlur{100}}, rgba8, big, big, 256, std::nullopt, 15);
  EXPECT_TRUE(box.strips);
  EXPECT_LT(box.bytes_per_tile, std::uint64_t(32) << 20);
  EXPECT_GT(estimate_run({FilterParams::GaussianBlur{50}}, rgba8, big, big, 256, std::nullopt, 15)
                .bytes_per_tile,
            std::uint64_t(256) << 20);
  // Gaussian 4 takes the tile road, 4.5 the strip road.
  EXPECT_FALSE(
      estimate_run({FilterParams::GaussianBlur{4}}, rgb, big, big, 256, std::nullopt, 4).strips);
  EXPECT_TRUE(
      estimate_run({FilterParams::GaussianBlur{4.5f}}, rgb, big, big, 256, std::nullopt, 4).strips);
}

// Tiles are independent and written in list order, so a batch of one tile at a time gives the
// same result. (The strip road's running sums start at its strip's edge, so its strip width is
// not part of this.)
TEST(FilterRunnerTest, BatchingDoesNotChangePixels) {
  const Rect canvas{0, 0, 160, 120};
  const Surface source = photo_surface({ColorMode::Rgb, SampleType::U16, true}, canvas);
  const Surface mask = mask_surface(canvas);
  for (const FilterParams& params :
       {FilterParams{FilterParams::UnsharpMask{150, 4, 0}}, FilterParams{FilterParams::Twirl{90}},
        FilterParams{FilterParams::Median{4}}}) {
    const auto many = detail::apply_tiled_budget(source, params, canvas, canvas, &mask, 64,
                                                 std::nullopt, corvanthel_base::interrupt::never,
                                                 corvanthel_base::interrupt::ignore, kBatchBytes);
    const auto one = detail::apply_tiled_budget(source, params, canvas, canvas, &mask, 64,
                                                std::nullopt, corvanthel_base::interrupt::never,
                                                corvanthel_base::interrupt::ignore, 1);
    ASSERT_TRUE(many && one);
    EXPECT_EQ(*many, *one) << params.label();
  }
}

// A sharpen filter's grown input read row by row gives the bytes of the input held whole, where
// the clip repeats its edge pixels and through the selection.
TEST(FilterRunnerTest, SharpenRowByRowMatchesTheWholeInput) {
  const Rect canvas{0, 0, 150, 90};
  const Rect clip{7, 4, 131, 83};
  const Surface mask = mask_surface(canvas);
  const FilterParams filters[] = {{FilterParams::UnsharpMask{150, 3, 4}},
                                  {FilterParams::SmartSharpen{120, 2.5f, 30}},
                                  {FilterParams::HighPass{4}}};
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},
                                 {ColorMode::Grayscale, SampleType::F32, true},
                                 {ColorMode::Cmyk, SampleType::U16, false}};
  for (const PixelFormat& format : formats) {
    const Surface source = photo_surface(format, canvas);
    for (const FilterParams& params : filters)
      for (const bool clipped : {false, true}) {
        const std::optional<Rect> c = clipped ? std::optional(clip) : std::nullopt;
        const Surface* m = clipped ? &mask : nullptr;
        ASSERT_TRUE(estimate_run(params, format, canvas, canvas, 64, c, 4, 1).rows);
        ASSERT_FALSE(estimate_run(params, format, canvas, canvas, 64, c, 4).rows);
        const auto whole = detail::apply_tiled_budget(
            source, params, canvas, canvas, m, 64, c, corvanthel_base::interrupt::never,
            corvanthel_base::interrupt::ignore, kBatchBytes);
        const auto rows = detail::apply_tiled_budget(source, params, canvas, canvas, m, 64, c,
                                                     corvanthel_base::interrupt::never,
                                                     corvanthel_base::interrupt::ignore, 1);
        ASSERT_TRUE(whole && rows);
        EXPECT_EQ(*whole, *rows) << params.label() << " " << debug_string(format) << " clipped "
                                 << clipped;
        EXPECT_NE(bytes_of(*rows, canvas), bytes_of(source, canvas)) << params.label();
      }
  }
}

TEST(FilterRunnerTest, ProgressCancelSharingAndPruning) {
  const Rect canvas{0, 0, 600, 300};
  const Surface source = photo_surface({ColorMode::Rgb, SampleType::U8, false}, canvas);
  std::mutex lock;
  std::vector<float> seen;
  const auto record = [&](float f) {
    std::lock_guard g(lock);
    seen.push_back(f);
  };
  const FilterParams gauss{FilterParams::GaussianBlur{2}};
  // An empty target shares every tile and reports nothing.
  auto empty = apply_tiled_with(source, gauss, {5, 5, 5, 9}, canvas, nullptr, 256, std::nullopt,
                                corvanthel_base::interrupt::never, record);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tiles(), source.tiles());
  for (const auto& [coord, tile] : source.tiles()) EXPECT_EQ(empty->tiles().at(coord), tile);
  EXPECT_TRUE(seen.empty());
  // One pixel: 0.98, then 1.
  ASSERT_TRUE(apply_tiled_with(source, gauss, {3, 3, 4, 4}, canvas, nullptr, 256, std::nullopt,
                               corvanthel_base::interrupt::never, record));
  EXPECT_EQ(seen, (std::vector<float>{0.98f, 1.0f}));
  // Cancelled at the first query: nothing runs, nothing is reported.
  seen.clear();
  for (const FilterParams& p : {gauss, FilterParams{FilterParams::GaussianBlur{30}}}) {
    EXPECT_FALSE(apply_tiled_with(
        source, p, canvas, canvas, nullptr, 64, std::nullopt, [] { return true; }, record));
    EXPECT_TRUE(seen.empty()) << p.label();
  }
  // Tiles away from the target stay shared with the source, on both roads.
  for (const FilterParams& p : {gauss, FilterParams{FilterParams::BoxBlur{20}}}) {
    const Surface out =
        apply_tiled(source, p, {10, 10, 60, 60}, canvas, nullptr, 256, std::nullopt);
    EXPECT_EQ(out.tiles().at({2, 1}), source.tiles().at({2, 1})) << p.label();
    EXPECT_NE(out.tiles().at({0, 0}), source.tiles().at({0, 0})) << p.label();
  }
  // A tile left equal to the default pixel is pruned.
  Surface zeros({ColorMode::Rgb, SampleType::U8, false});
  zeros.write_region({0, 0, 10, 10}, std::vector<float>(300, 0.0f));
  ASSERT_EQ(zeros.tiles().size(), 1u);
  EXPECT_TRUE(apply_tiled(zeros, gauss, {0, 0, 10, 10}, {0, 0, 10, 10}, nullptr, 256, std::nullopt)
                  .tiles()
                  .empty());
}

// A cancel that a tile sees ends the run even when the queries after it answer no: the tile it
// skipped holds none of the filter's pixels, and a result must never pass it off as filtered.
TEST(FilterRunnerTest, ACancelSeenByOneTileEndsTheRun) {
  const Rect canvas{0, 0, 600, 300};
  const Surface source = photo_surface({ColorMode::Rgb, SampleType::U8, false}, canvas);
  const FilterParams params{FilterParams::Median{2}};
  const Surface full = apply_tiled(source, params, canvas, canvas, nullptr, 256, std::nullopt);
  for (const int at : {2, 3, 5}) {
    std::atomic<int> queries = 0;
    const auto once = [&] { return queries.fetch_add(1) + 1 == at; };
    const auto out = apply_tiled_with(source, params, canvas, canvas, nullptr, 256, std::nullopt,
                                      once, corvanthel_base::interrupt::ignore);
    if (out) {
      EXPECT_EQ(*out, full) << "cancel at query " << at;
    }
  }
}

TEST(FilterRunnerTest, MixSelectionAgainstExactBlend) {
  Surface mask({ColorMode::Grayscale, SampleType::F32, false});
  mask.write_region({0, 0, 4, 1}, std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f});
  const Image unfiltered{{0.2f, 0.4f, 0.6f, 0.8f, 0.1f, 0.3f}, {0, 0, 3, 1}, 2};
  std::vector<float> s = {1.0f, 0.0f, 0.9f, 0.7f, 0.5f, 0.5f, 0.25f, 0.75f};
  const std::vector<float> before = s;
  mix_selection(s, {0, 0, 4, 1}, mask, unfiltered);
  EXPECT_EQ(s[0], 0.2f);
  EXPECT_EQ(s[1], 0.4f);
  EXPECT_FLOAT_EQ(s[2], float(0.6 + 0.5 * (0.9 - 0.6)));
  EXPECT_FLOAT_EQ(s[3], float(0.8 + 0.5 * (0.7 - 0.8)));
  EXPECT_EQ(s[4], 0.5f);
  EXPECT_EQ(s[6], 0.25f);  // 2 counts as 1
  // Outside the unfiltered image the unfiltered value counts as 0.
  std::vector<float> o = {0.8f, 0.6f};
  mix_selection(o, {1, 0, 2, 1}, mask, Image{{}, {10, 10, 11, 11}, 2});
  EXPECT_EQ(o, (std::vector<float>{0.4f, 0.3f}));
}

// The routine each tag dispatches to; filters of other families pass their tiles unchanged.
TEST(FilterRunnerTest, DispatchTable) {
  Image im{{}, {0, 0, 30, 20}, 4};
  for (int i = 0; i < 30 * 20 * 4; ++i) im.samples.push_back(0.5f + 0.4f * std::sin(float(i)));
  const Rect t{5, 5, 25, 15};
  const TileContext ctx{{0, 0, 30, 20}, ColorMode::Rgb, true};
  EXPECT_EQ(kernel({FilterParams::GaussianBlur{1.5f}}, im, t, ctx),
            blur::gaussian(im, t, true, 1.5f));
  EXPECT_EQ(kernel({FilterParams::BoxBlur{2}}, im, t, ctx), blur::boxed(im, t, true, 2));
  EXPECT_EQ(kernel({FilterParams::UnsharpMask{50, 1, 2}}, im, t, ctx),
            sharpen::unsharp(im, t, true, 50, 1, 2));
  EXPECT_EQ(kernel({FilterParams::Median{2}}, im, t, ctx), noise::median(im, t, false, 2, 0));
  EXPECT_EQ(kernel({FilterParams::DustAndScratches{2, 9}}, im, t, ctx),
            noise::median(im, t, true, 2, 9));
  EXPECT_EQ(kernel({FilterParams::Twirl{40}}, im, t, ctx), distort::twirl(im, t, ctx, 40));
  EXPECT_EQ(kernel({FilterParams::MotionBlur{10, 5}}, im, t, ctx),
            blur::motion(im, t, true, 10, 5));
  EXPECT_EQ(kernel({FilterParams::RadialBlur{30, RadialMethod::Zoom, 0.2f, 0.7f}}, im, t, ctx),
            blur::radial(im, t, ctx, RadialMethod::Zoom, 30, 0.2f, 0.7f));
  EXPECT_EQ(kernel({FilterParams::Minimum{2, Preserve::Roundness}}, im, t, ctx),
            other::min_max_preserve(im, t, false, Preserve::Roundness, 2));
  EXPECT_EQ(kernel({FilterParams::Maximum{2, Preserve::Squareness}}, im, t, ctx),
            other::min_max_preserve(im, t, true, Preserve::Squareness, 2));
  EXPECT_EQ(kernel({FilterParams::Offset{3, -4, UndefinedAreas::Transparent}}, im, t, ctx),
            other::offset(im, t, ctx, 3, -4, UndefinedAreas::Transparent));
  const std::vector<float> weights{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
  EXPECT_EQ(kernel({FilterParams::Custom{weights, 2, 5}}, im, t, ctx),
            other2::custom(im, t, true, weights, 2, 5));
  EXPECT_EQ(kernel({FilterParams::SurfaceBlur{3, 10}}, im, t, ctx),
            blur::surface(im, t, true, 3, 10));
  const std::vector<params_ext::IrisPin> iris{{0.5f, 0.5f, 0.3f, 0.3f, 0, 0, 0.5f, 3}};
  EXPECT_EQ(kernel({FilterParams::IrisBlur{iris}}, im, t, ctx), gallery::iris(im, t, ctx, iris));
  const std::vector<params_ext::SpinPin> spin{{0.5f, 0.5f, 0.3f, 0.3f, 0, 30}};
  EXPECT_EQ(kernel({FilterParams::SpinBlur{spin}}, im, t, ctx), gallery::spin(im, t, ctx, spin));
  const FilterParams::OilPaint oil{2, 1, 1, 5, true, 10, 4};
  EXPECT_EQ(kernel({oil}, im, t, ctx), oil::oil_paint(im, t, ColorMode::Rgb, true, oil));
  EXPECT_EQ(kernel({FilterParams::HsbHsl{HsbModel::Hsl, HsbModel::Hsb}}, im, t, ctx),
            other2::hsb_hsl(im, t, ColorMode::Rgb, true, HsbModel::Hsl, HsbModel::Hsb));
  EXPECT_EQ(kernel({FilterParams::DeInterlace{true, true}}, im, t, ctx),
            video::deinterlace(im, t, ctx, true, true));
  EXPECT_EQ(kernel({FilterParams::NtscColors{}}, im, t, ctx), video::ntsc(im, t, ctx));
  EXPECT_EQ(kernel({FilterParams::FindEdges{}}, im, t, ctx), stylize::find_edges(im, t, true));
  EXPECT_EQ(kernel({FilterParams::Desaturate{}}, im, t, ctx),
            stylize::desaturate(im, t, ColorMode::Rgb, true));
  EXPECT_EQ(kernel({FilterParams::Wind{WindMethod::Blast, true, 2}}, im, t, ctx),
            stylize2::wind(im, t, ColorMode::Rgb, true, WindMethod::Blast, true, 2));
  EXPECT_EQ(kernel({FilterParams::Diffuse{DiffuseMode::Normal, 4}}, im, t, ctx),
            stylize2::diffuse(im, t, ColorMode::Rgb, true, DiffuseMode::Normal, 4));
  const FilterParams::Extrude ex{ExtrudeType::Blocks, 6, 50, false, true, false, 2};
  EXPECT_EQ(kernel({ex}, im, t, ctx), stylize2::extrude(im, t, ctx, ex));
  const FilterParams::Tiles tiles{4, 20, TileFill::Inverse, {}, {}, 1};
  EXPECT_EQ(kernel({tiles}, im, t, ctx), stylize2::tiles(im, t, ctx, tiles));
  EXPECT_EQ(kernel({FilterParams::Emboss{40, 2, 90}}, im, t, ctx),
            stylize::emboss(im, t, ColorMode::Rgb, true, 40, 2, 90));
  EXPECT_EQ(kernel({FilterParams::Mosaic{4}}, im, t, ctx), stylize::mosaic(im, t, ctx, 4));
  EXPECT_EQ(kernel({FilterParams::TraceContour{100, false}}, im, t, ctx),
            stylize2::trace_contour(im, t, ctx, 100, false));
  const FilterParams::ReduceNoise rn{5, 50, 40, 30, true};
  EXPECT_EQ(kernel({rn}, im, t, ctx), denoise::reduce_noise(im, t, ColorMode::Rgb, true, rn));
  const FilterParams::LensBlur lens{4,     6,      0,   0, DepthSource::None,     0,
                                    false, 20,     100, 5, Distribution::Uniform, false,
                                    1,     nullptr};
  EXPECT_EQ(kernel({lens}, im, t, ctx),
            blur2::lens_blur(im, t, ColorMode::Rgb, true, lens, nullptr));
  EXPECT_EQ(kernel({FilterParams::ShapeBlur{3, BlurShape::Heart}}, im, t, ctx),
            blur2::shape_blur(im, t, true, BlurShape::Heart, 3));
  EXPECT_EQ(kernel({FilterParams::SmartBlur{3, 9, BlurQuality::High, SmartBlurMode::EdgeOnly}}, im,
                   t, ctx),
            blur2::smart_blur(im, t, ColorMode::Rgb, true, BlurQuality::High,
                              SmartBlurMode::EdgeOnly, 3, 9));
  EXPECT_EQ(kernel({FilterParams::Facet{}}, im, t, ctx),
            pixelate::facet(im, t, ColorMode::Rgb, true));
  EXPECT_EQ(kernel({FilterParams::Fragment{}}, im, t, ctx), pixelate::fragment(im, t, true));
  EXPECT_EQ(kernel({FilterParams::Crystallize{5, 3}}, im, t, ctx),
            pixelate::crystallize(im, t, ctx, 5, 3));
  const std::array<float, 4> bg{0.1f, 0.2f, 0.3f, 0.5f};
  EXPECT_EQ(kernel({FilterParams::Pointillize{4, 7, bg}}, im, t, ctx),
            pixelate::pointillize(im, t, ctx, 4, 7, bg));
  EXPECT_EQ(kernel({FilterParams::ColorHalftone{6, {1, 2, 3, 4}}}, im, t, ctx),
            pixelate::color_halftone(im, t, ctx, 6, {1, 2, 3, 4}));
  EXPECT_EQ(kernel({FilterParams::Mezzotint{MezzotintType::CoarseDots, 8}}, im, t, ctx),
            pixelate::mezzotint(im, t, ctx, MezzotintType::CoarseDots, 8));
  EXPECT_EQ(kernel({FilterParams::LensFlare{120, 0.2f, 0.7f, LensType::MoviePrime}}, im, t, ctx),
            render::lens_flare(im, t, ctx, LensType::MoviePrime, 120, 0.2f, 0.7f));
  const std::array<float, 4> fg{1, 0, 0, 1};
  EXPECT_EQ(kernel({FilterParams::Fibers{30, 2, 9, fg, bg}}, im, t, ctx),
            render::fibers(im, t, ctx, 9, fg, bg, 30, 2));
  const FilterParams::LightingEffects light{{{}}, 10, 20, 0, 8, TextureChannel::Alpha, 50, false};
  EXPECT_EQ(kernel({light}, im, t, ctx), render::lighting(im, t, ctx, light));
  const FilterParams::Relight relit{-30, 50, 60, 30, -20, 10};
  EXPECT_EQ(kernel({relit}, im, t, ctx), relight::relight(im, t, ctx, relit));
  for (const FilterParams& other : {FilterParams{FilterParams::FilterGallery{}}})
    EXPECT_EQ(kernel(other, im, t, ctx), im.crop(t)) << other.label();
}

// The filters whose means come from running sums, each with the reach of its kernel: a sample
// of the result depends on the source samples at most that far away along x and y.
struct RunningSumCase {
  const char* name;
  FilterParams params;
  std::int64_t reach;
  bool mixes_channels = false;  // a sample's channels are worked together
};

std::vector<RunningSumCase> running_sum_filters() {
  const auto gauss = [](float sigma) {
    const std::vector<std::uint32_t> widths = blur::box_widths(0, sigma).value();
    std::int64_t reach = 0;
    for (const std::uint32_t w : widths) reach += std::int64_t(w / 2);
    return reach;
  };
  return {
      {"Gaussian Blur 20", {FilterParams::GaussianBlur{20.0f}}, gauss(20.0f)},
      {"Gaussian Blur 6", {FilterParams::GaussianBlur{6.0f}}, gauss(6.0f)},
      {"Box Blur 10", {FilterParams::BoxBlur{10.0f}}, 10},
      {"Shape Blur 6", {FilterParams::ShapeBlur{6.0f, BlurShape::Circle}}, 6},
      {"Lens Blur 8",
       {FilterParams::LensBlur{8, 6, 30, 0, DepthSource::None, 0, false, 0, 0, 0,
                               Distribution::Uniform, false, 0, nullptr}},
       8},
  };
}

// The filters whose Gaussians are the filter kit's running boxes, each reaching no further than
// its margin.
std::vector<RunningSumCase> kit_running_sum_filters() {
  std::vector<RunningSumCase> out = {
      {"Tilt-Shift", {FilterParams::TiltShift{6, 0.5f, 0.4f, 10, 0.05f, 0.2f}}, 0},
      {"Field Blur", {FilterParams::FieldBlur{{{0.2f, 0.3f, 4}, {0.8f, 0.7f, 8}}}}, 0},
      {"Reduce Noise", {FilterParams::ReduceNoise{6, 60, 45, 25, false}}, 0, true},
      {"Oil Paint", {FilterParams::OilPaint{1, 3, 0.5f, 6, false, 40, 7}}, 0},
  };
  for (RunningSumCase& k : out) k.reach = std::int64_t(k.params.halo().margin);
  return out;
}

// A 32-bit surface of repeatable finite samples in -1..2 (alpha in 0.05..1).
Surface random_float_surface(const PixelFormat& format, const Rect& r, std::uint64_t seed) {
  Surface s(format);
  const std::size_t c = format.samples_per_pixel();
  std::vector<float> v;
  std::uint64_t z = seed;
  for (std::size_t i = 0; i < std::size_t(r.area()) * c; ++i) {
    z += 0x9E3779B97F4A7C15ull;
    std::uint64_t m = z;
    m = (m ^ (m >> 30)) * 0xBF58476D1CE4E5B9ull;
    m = (m ^ (m >> 27)) * 0x94D049BB133111EBull;
    m ^= m >> 31;
    const float u = float(m >> 40) / float(1u << 24);
    const bool is_alpha = format.alpha && i % c == c - 1;
    v.push_back(is_alpha ? 0.05f + 0.95f * u : -1.0f + 3.0f * u);
  }
  s.write_region(r, v);
  return s;
}

// FNV-1a over the bits of every sample.
std::uint64_t sample_bits_hash(const std::vector<float>& v) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const float f : v) {
    const auto b = std::bit_cast<std::uint32_t>(f);
    for (int k = 0; k < 4; ++k) {
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// Finite samples blur to the bits they always had: the hashes below were taken from the running
// sums as they stood before sums learnt to drop a sample that is not finite.
TEST(FilterRunnerTest, RunningSumsOfFiniteSamplesKeepTheirBits) {
  const Rect canvas{0, 0, 200, 100};
  std::vector<RunningSumCase> cases = running_sum_filters();
  for (RunningSumCase& k : kit_running_sum_filters()) cases.push_back(std::move(k));
  const std::array<PixelFormat, 2> formats = {PixelFormat{ColorMode::Rgb, SampleType::F32, false},
                                              PixelFormat{ColorMode::Rgb, SampleType::F32, true}};
  const std::array<std::array<std::uint64_t, 9>, 2> expected = {{
      {6616669729391484656ull, 306749744312456769ull, 10637282201367847906ull,
       7582797580219161117ull, 14139532705858997464ull, 10613094414930171386ull,
       5373231591900661453ull, 4157245194755902987ull, 1572314821254830332ull},
      {3311194234932887338ull, 7537365669026485729ull, 9329812791509524171ull,
       9831674202744816897ull, 9271078905628307994ull, 1444655435823881586ull,
       1853815834611753291ull, 16302773230451917491ull, 3900062438327639870ull},
  }};
  for (std::size_t f = 0; f < formats.size(); ++f) {
    const Surface source = random_float_surface(formats[f], canvas, 17 + f);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Surface out =
          apply_tiled(source, cases[i].params, canvas, canvas, nullptr, 256, std::nullopt);
      EXPECT_EQ(sample_bits_hash(out.read_region(canvas)), expected[f][i])
          << cases[i].name << (formats[f].alpha ? " with alpha" : "");
    }
  }
}

// A sample that is not a number or infinite spoils at most the samples of its channel within the
// kernel's reach, as a direct sum over each window would: a running sum that kept it after it
// left the window spread it over the rest of the row and everything below.
TEST(FilterRunnerTest, NonFiniteSamplesStayWithinTheKernelsReach) {
  const Rect canvas{0, 0, 200, 100};
  struct Bad {
    std::int32_t x, y;
    std::size_t channel;
    float value;
  };
  const std::array<Bad, 3> bad = {{{70, 40, 0, std::numeric_limits<float>::quiet_NaN()},
                                   {120, 55, 1, std::numeric_limits<float>::infinity()},
                                   {100, 60, 2, -std::numeric_limits<float>::infinity()}}};
  for (const bool alpha : {false, true}) {
    const PixelFormat format{ColorMode::Rgb, SampleType::F32, alpha};
    const std::size_t c = format.samples_per_pixel();
    Surface source = random_float_surface(format, canvas, 5);
    for (const Bad& b : bad) {
      std::vector<float> px = source.read_region({b.x, b.y, b.x + 1, b.y + 1});
      px[b.channel] = b.value;
      source.write_region({b.x, b.y, b.x + 1, b.y + 1}, px);
    }
    std::vector<RunningSumCase> filters = running_sum_filters();
    for (RunningSumCase& k : kit_running_sum_filters()) filters.push_back(std::move(k));
    for (const RunningSumCase& k : filters) {
      const Surface out = apply_tiled(source, k.params, canvas, canvas, nullptr, 256, std::nullopt);
      const std::vector<float> v = out.read_region(canvas);
      std::size_t spoilt = 0, far = 0;
      std::array<bool, 3> reached{};
      for (std::int32_t y = canvas.y0; y < canvas.y1; ++y)
        for (std::int32_t x = canvas.x0; x < canvas.x1; ++x)
          for (std::size_t ch = 0; ch < c; ++ch) {
            if (std::isfinite(v[(std::size_t(y) * 200 + std::size_t(x)) * c + ch])) continue;
            ++spoilt;
            bool near = false;
            for (std::size_t i = 0; i < bad.size(); ++i)
              if ((k.mixes_channels || bad[i].channel == ch) && std::abs(x - bad[i].x) <= k.reach &&
                  std::abs(y - bad[i].y) <= k.reach) {
                near = true;
                reached[i] = true;
              }
            far += near ? 0 : 1;
          }
      const std::string what = std::string(k.name) + (alpha ? " with alpha" : "");
      EXPECT_EQ(far, 0u) << what << ": " << far << " of " << spoilt
                         << " spoilt samples lie beyond the reach";
      // Each bad sample does reach its own neighbourhood.
      for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(reached[i]) << what << " " << i;
    }
  }
}

// Box passes of the largest radius over pixels that are not finite, repeated out to the box's
// reach: each output is what summing its windows gives, and the work is that of the image. A sum
// that such a value left was summed again over its whole window at every step (the filter kernel
// fuzz target's input, the first case: σ 1e30 over one NaN grey pixel of alpha 1/255 beside a
// tile of 8 × 4, took 7.2 s under the sanitizers and minutes under load); a window is now summed
// again only once it holds no such value.
TEST(FilterRunnerTest, NonFiniteSamplesUnderTheLargestBoxesCostTheImage) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const auto started = std::chrono::steady_clock::now();
  {
    const Image grey{{kNan, 1.0f / 255.0f}, {0, 0, 1, 1}, 2};
    const Rect tile{-4, 0, 4, 4};
    const std::vector<float> out = kernel({FilterParams::GaussianBlur{1e30f}}, grey, tile,
                                          {{-4, -4, -4, -4}, ColorMode::Grayscale, true});
    ASSERT_EQ(out.size(), std::size_t(tile.area()) * 2);
    for (std::size_t p = 0; p < out.size(); p += 2) {
      EXPECT_TRUE(std::isnan(out[p])) << p / 2;
      EXPECT_NEAR(out[p + 1], 1.0f / 255.0f, 1e-6f) << p / 2;
    }
  }
  // Red NaN, green +inf and blue -inf at one pixel each of an opaque 16 × 16 image, which every
  // window of every pass holds; Box Blur takes one pass over the rows streamed, Gaussian Blur
  // three.
  Image rgba{std::vector<float>(16 * 16 * 4, 0.25f), {0, 0, 16, 16}, 4};
  for (std::size_t p = 0; p < 16 * 16; ++p) rgba.samples[p * 4 + 3] = 1.0f;
  rgba.samples[(4 * 16 + 3) * 4 + 0] = kNan;
  rgba.samples[(2 * 16 + 10) * 4 + 1] = kInf;
  rgba.samples[(12 * 16 + 12) * 4 + 2] = -kInf;
  for (const FilterParams& params : {FilterParams{FilterParams::BoxBlur{1e30f}},
                                     FilterParams{FilterParams::GaussianBlur{1e30f}}}) {
    const Rect tile{0, 0, 128, 16};
    const std::vector<float> out = kernel(params, rgba, tile, {rgba.rect, ColorMode::Rgb, true});
    ASSERT_EQ(out.size(), std::size_t(tile.area()) * 4);
    for (std::size_t p = 0; p < std::size_t(tile.area()); ++p) {
      EXPECT_TRUE(std::isnan(out[p * 4])) << p;
      EXPECT_EQ(out[p * 4 + 1], kInf) << p;
      EXPECT_EQ(out[p * 4 + 2], -kInf) << p;
      EXPECT_NEAR(out[p * 4 + 3], 1.0f, 1e-6f) << p;
    }
  }
  // A generous bound: the image's work takes milliseconds, the windows' took seconds.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 2.0);
}

// Whether the filter's work in a tile grows with its radius or with the image: those kernels ask
// the run's cancel query inside the tile.
bool asks_inside_its_tile(const FilterParams& p) {
  using FP = FilterParams;
  return std::visit(corvanthel_base::overloaded{
                        [](const FP::Median&) { return true; },
                        [](const FP::DustAndScratches&) { return true; },
                        [](const FP::SurfaceBlur&) { return true; },
                        [](const FP::MotionBlur&) { return true; },
                        [](const FP::Crystallize&) { return true; },
                        [](const FP::Pointillize&) { return true; },
                        [](const FP::UnsharpMask&) { return true; },
                        [](const FP::SmartSharpen&) { return true; },
                        [](const FP::HighPass&) { return true; },
                        [](const FP::Minimum& f) { return f.preserve == Preserve::Roundness; },
                        [](const FP::Maximum& f) { return f.preserve == Preserve::Roundness; },
                        [](const FP::ShapeBlur&) { return true; },
                        [](const FP::SmartBlur& f) { return f.mode == SmartBlurMode::Normal; },
                        [](const FP::LensBlur&) { return true; },
                        [](const FP::TiltShift&) { return true; },
                        [](const FP::IrisBlur&) { return true; },
                        [](const FP::FieldBlur&) { return true; },
                        [](const FP::SpinBlur&) { return true; },
                        [](const FP::PathBlur&) { return true; },
                        [](const FP::FilterGallery&) { return true; },
                        [](const FP::Relight& f) { return f.intensity != 0.0f; },
                        [](const auto&) { return false; },
                    },
                    p.value);
}

// A cancel reaches the kernels inside their tiles: a tile as large as the image asks the cancel
// query every few rows, and once the query answers yes the kernel stops at its next ask instead
// of finishing a tile that, with a large radius, takes minutes. The queries are counted: the
// runner itself asks twice before the tile and once after it.
TEST(FilterRunnerTest, KernelsAskTheCancelQueryInsideTheirTile) {
  const Rect canvas{0, 0, 96, 128};
  const auto threads = int(tbb::this_task_arena::max_concurrency());
  for (const SampleType sample : {SampleType::F32, SampleType::U8}) {
    const PixelFormat format{ColorMode::Rgb, sample, false};
    const Surface source = photo_surface(format, canvas);
    for (const FilterParams& p : every_built_filter()) {
      if (!asks_inside_its_tile(p)) continue;
      const std::string what = std::string(p.label()) + (sample == SampleType::U8 ? " 8-bit" : "");
      std::atomic<int> queries = 0;
      const auto count = [&] {
        queries.fetch_add(1);
        return false;
      };
      ASSERT_TRUE(apply_tiled_with(source, p, canvas, canvas, nullptr, 4096, std::nullopt, count,
                                   corvanthel_base::interrupt::ignore))
          << what;
      EXPECT_GE(queries.load(), 3 + canvas.height() / 16) << what;
      // Cancelled at the kernel's first ask: it asks no more, and the run is cancelled.
      std::atomic<int> asked = 0;
      const auto third = [&] { return asked.fetch_add(1) + 1 >= 3; };
      EXPECT_FALSE(apply_tiled_with(source, p, canvas, canvas, nullptr, 4096, std::nullopt, third,
                                    corvanthel_base::interrupt::ignore))
          << what;
      EXPECT_LE(asked.load(), 3 + threads + 1) << what;
    }
  }
}

// A median whose window is too wide to be selected bit by bit slides a histogram along each row,
// a row of a radius-500 window taking milliseconds: its kernel asks the cancel query at every row
// of its tile, at 8 bits (from the stored codes) and at 16 bits (from the codes of the working
// values), so that a cancelled job is idle within a few rows.
TEST(FilterRunnerTest, WideMediansAskTheCancelQueryAtEveryRow) {
  const Rect canvas{0, 0, 48, 40};
  for (const SampleType sample : {SampleType::U8, SampleType::U16}) {
    const Surface source = photo_surface({ColorMode::Rgb, sample, false}, canvas);
    for (const FilterParams& p : {FilterParams{FilterParams::Median{12}},
                                  FilterParams{FilterParams::DustAndScratches{12, 10}}}) {
      SCOPED_TRACE(std::string(p.label()) + (sample == SampleType::U8 ? " 8-bit" : " 16-bit"));
      std::atomic<int> queries = 0;
      const auto count = [&] {
        queries.fetch_add(1);
        return false;
      };
      ASSERT_TRUE(apply_tiled_with(source, p, canvas, canvas, nullptr, 4096, std::nullopt, count,
                                   corvanthel_base::interrupt::ignore));
      EXPECT_GE(queries.load(), 3 + canvas.height());
    }
  }
}

// The functions compiled twice, for the build's own instruction set and with AVX2, give the same
// bytes at both levels: the filters that run them (the oil paint, the sharpening, the motion,
// radial, lens and small Gaussian blurs, the tiles), over 8-bit and float RGBA with alpha.
TEST(TwiceCompiled, BothLevelsGiveTheSameBytes) {
  using corvanthel_base::simd::Level;
  corvanthel_base::simd::LevelSwitch& levels = corvanthel_base::simd::twice_compiled_levels();
  if (levels.best() < Level::Avx2) GTEST_SKIP() << "this processor runs the base version only";
  struct Restore {
    corvanthel_base::simd::LevelSwitch& levels;
    ~Restore() { levels.force(levels.best()); }
  } restore{levels};
  FilterParams::LensBlur lens;
  lens.radius = 9;
  lens.blades = 6;
  FilterParams::OilPaint oil;
  oil.stylization = 4;
  oil.cleanliness = 5;
  oil.scale = 1;
  oil.bristle_detail = 3;
  oil.lighting = true;
  oil.angle = 30;
  oil.shine = 1;
  const FilterParams cases[] = {
      {oil},
      {FilterParams::UnsharpMask{150, 2, 0}},
      {FilterParams::MotionBlur{30, 12}},
      {FilterParams::RadialBlur{20, RadialMethod::Spin, 0.3f, 0.6f}},
      {FilterParams::RadialBlur{35, RadialMethod::Zoom, 0.5f, 0.5f}},
      {lens},
      {FilterParams::GaussianBlur{3}},
      {FilterParams::Tiles{6, 20, TileFill::Inverse, {}, {}, 7}},
  };
  const Rect r{0, 0, 120, 90};
  for (const SampleType sample : {SampleType::U8, SampleType::F32}) {
    const Surface source = photo_surface({ColorMode::Rgb, sample, true}, r);
    for (const FilterParams& params : cases) {
      SCOPED_TRACE(std::to_string(params.value.index()) +
                   (sample == SampleType::U8 ? " u8" : " f32"));
      levels.force(Level::Base);
      const auto base = bytes_of(apply_tiled(source, params, r, r, nullptr, 64, r), r);
      levels.force(Level::Avx2);
      const auto avx2 = bytes_of(apply_tiled(source, params, r, r, nullptr, 64, r), r);
      EXPECT_EQ(base, avx2);
    }
  }
}

}  // namespace
}  // namespace filter_runner_test
}  // namespace corvanthel_algo
