// The Filter Gallery runner: the tile's working values to bytes and back in every colour mode,
// alpha passed through bit for bit, the target cut from the whole tile, and the dispatch row.
#include "corvanthel_algo/artistic_fx.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "corvanthel_algo/filter_runner.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace artistic_run_test {
namespace {

using namespace corvanthel_algo;
using artistic::GalleryEffect;
using artistic::GalleryFilter;
using corvanthel_color::ColorMode;
using corvanthel_geom::Rect;

// Accented Edges without smoothing and at the middle brightness passes its image on unchanged,
// so a stack of it shows the conversions alone.
const std::vector<GalleryEffect> kPassing = [] {
  GalleryEffect e(GalleryFilter::AccentedEdges);
  e.set("smoothness", 1);
  e.set("edgeBrightness", 25);
  return std::vector<GalleryEffect>{e};
}();

Image random_tile(const Rect& r, std::size_t channels, unsigned seed, float lo = -0.3f,
                  float hi = 1.3f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  Image im{{}, r, channels};
  im.samples.resize(std::size_t(r.width() * r.height()) * channels);
  for (float& v : im.samples) v = d(gen);
  return im;
}

// The byte the runner gives a working value: clamped, scaled, rounded half away from zero.
float quantised(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }

// One pixel of RGB, and a row of nine RGBA pixels, which converts as one run of values (32 at a
// time where the CPU has the vector form).
TEST(GalleryRunner, WorkingValuesBecomeBytes) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value, byte;
  } cases[] = {{1.5f, 255}, {-0.2f, 0}, {0.5f, 128}, {0.0f, 0},          {-0.0f, 0}, {1.0f, 255},
               {0.2f, 51},  {inf, 255}, {-inf, 0},   {std::nanf(""), 0}, {1e-3f, 0}, {0.998f, 254}};
  for (const auto& c : cases) {
    const Image im{{c.value, c.value, c.value}, {0, 0, 1, 1}, 3};
    const auto out = artistic_fx::run(kPassing, im, im.rect, ColorMode::Rgb, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0] * 255.0f, c.byte) << c.value;
    Image row{std::vector<float>(36, c.value), {0, 0, 9, 1}, 4};
    for (std::size_t i = 3; i < 36; i += 4) row.samples[i] = 1.0f;
    const auto run = artistic_fx::run(kPassing, row, row.rect, ColorMode::Rgb, true);
    ASSERT_EQ(run.size(), 36u);
    for (std::size_t i = 0; i < 36; ++i)
      EXPECT_EQ(run[i] * 255.0f, i % 4 == 3 ? 255.0f : c.byte) << c.value << " at " << i;
  }
}

TEST(GalleryRunner, EmptyStackAndEmptyTilesReturnTheSamples) {
  const Image im = random_tile({3, 4, 20, 17}, 4, 1);
  const Rect target{5, 6, 15, 12};
  EXPECT_EQ(artistic_fx::run({}, im, target, ColorMode::Rgb, true), im.crop(target));
  const Image empty{{}, {0, 0, 0, 5}, 4};
  EXPECT_EQ(artistic_fx::run(kPassing, empty, empty.rect, ColorMode::Rgb, true),
            empty.crop(empty.rect));
}

// In every mode a passing stack gives the working values of the quantised RGB, the alpha of the
// tile itself and only the target's pixels.
TEST(GalleryRunner, EveryModeConvertsBackAndKeepsAlpha) {
  const struct {
    ColorMode mode;
    std::size_t colours;
  } modes[] = {{ColorMode::Rgb, 3},     {ColorMode::Grayscale, 1}, {ColorMode::Bitmap, 1},
               {ColorMode::Duotone, 1}, {ColorMode::Indexed, 3},   {ColorMode::Multichannel, 3},
               {ColorMode::Lab, 3},     {ColorMode::Cmyk, 4}};
  const Rect tile_rect{-4, 2, 13, 11}, target{-1, 4, 9, 10};
  for (const auto& m : modes) {
    for (const bool alpha : {false, true}) {
      const std::size_t c = m.colours + (alpha ? 1 : 0);
      const Image im = random_tile(tile_rect, c, 7, m.mode == ColorMode::Lab ? 0.0f : -0.3f,
                                   m.mode == ColorMode::Lab ? 1.0f : 1.3f);
      const corvanthel_color::PixelFormat f{m.mode, corvanthel_color::SampleType::F32, alpha};
      const auto out = artistic_fx::run(kPassing, im, target, m.mode, alpha);
      ASSERT_EQ(out.size(), std::size_t(target.width() * target.height()) * c);
      for (std::int64_t y = target.y0; y < target.y1; ++y) {
        for (std::int64_t x = target.x0; x < target.x1; ++x) {
          const float* px = im.samples.data() + im.index(x, y);
          const auto rgba = corvanthel_raster::to_rgba(f, std::span<const float>(px, c));
          const float a = alpha ? px[c - 1] : 1.0f;
          const auto want = corvanthel_raster::from_rgba(
              f, {quantised(rgba[0]), quantised(rgba[1]), quantised(rgba[2]), a});
          const std::size_t k = std::size_t((y - target.y0) * target.width() + (x - target.x0)) * c;
          for (std::size_t j = 0; j < c; ++j)
            ASSERT_EQ(out[k + j], want[j]) << int(m.mode) << " " << x << "," << y << " " << j;
          if (alpha) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k + c - 1]),
                      std::bit_cast<std::uint32_t>(px[c - 1]));
          }
        }
      }
    }
  }
}

TEST(GalleryRunner, GrayscaleTakesTheLumaOfTheBytes) {
  // A grey tile: every byte the same in R, G and B, so the luma is the byte itself.
  const Image im{{0.1f, 0.7f, 0.5f, 0.25f}, {0, 0, 4, 1}, 1};
  const auto out = artistic_fx::run(kPassing, im, im.rect, ColorMode::Grayscale, false);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(out[i], (0.299f + 0.587f + 0.114f) * quantised(im.samples[i]));
}

TEST(GalleryRunner, DispatchRowCallsTheRunner) {
  const Image im = random_tile({0, 0, 30, 20}, 4, 3, 0.0f, 1.0f);
  const Rect t{5, 5, 25, 15};
  const TileContext ctx{{0, 0, 30, 20}, ColorMode::Rgb, true};
  const std::vector<GalleryEffect> stack = {GalleryEffect(GalleryFilter::Texturizer),
                                            GalleryEffect(GalleryFilter::Grain)};
  EXPECT_EQ(kernel({FilterParams::FilterGallery{stack}}, im, t, ctx),
            artistic_fx::run(stack, im, t, ColorMode::Rgb, true));
  EXPECT_EQ(kernel({FilterParams::FilterGallery{}}, im, t, ctx), im.crop(t));
}

}  // namespace
}  // namespace artistic_run_test
