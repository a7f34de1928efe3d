// Color Halftone against the dot geometry worked out in double precision, its edge cases, and
// Mezzotint's patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "corvanthel_algo/pixelate.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {
namespace pixelate_screen_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;

// An image whose channel k at (x, y) is value(x, y, k).
template <typename F>
Image screen_image(const Rect& r, std::size_t channels, F value) {
  Image im{{}, r, channels};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < channels; ++k) im.samples.push_back(value(x, y, k));
  return im;
}

// Smooth tones: a tap that lands one pixel off in double precision changes a mean by little.
float smooth_tone(std::int32_t x, std::int32_t y, std::size_t k) {
  return std::clamp(0.5f + 0.48f * std::sin(float(x) * 0.05f + float(k)) *
                               std::cos(float(y) * 0.04f - 0.7f * float(k)),
                    0.0f, 1.0f);
}

// The coverage of one pixel by one channel's screen, in double precision: the dots of every cell
// within two of the pixel's, each sized by the mean of its five taps (floored, clamped into the
// part of the bounds the image covers).
double reference_coverage(const Image& im, const Rect& bounds, std::size_t k, double degrees,
                          double max_radius, bool cmyk, std::int32_t x, std::int32_t y) {
  const double r = std::max(max_radius, 1.0), m = r * std::sqrt(2.0), reach = r + 0.5;
  const double s = std::sin(degrees * M_PI / 180.0), c = std::cos(degrees * M_PI / 180.0);
  const double u = x + 0.5 - bounds.x0, v = y + 0.5 - bounds.y0;
  const double rx = c * u + s * v, ry = c * v - s * u;
  const Rect clamp = im.rect.intersect(bounds);
  double w = 0.0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      const double xc = (std::floor(rx / m) + j + 0.5) * m, yc = (std::floor(ry / m) + i + 0.5) * m;
      const double d = std::hypot(xc - rx, yc - ry);
      if (d >= reach) continue;
      const double px = xc * c - yc * s + bounds.x0, py = xc * s + yc * c + bounds.y0;
      double sum = 0.0;
      for (const auto& [tx, ty] : {std::array<int, 2>{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
        const auto sx = std::clamp(std::int64_t(std::floor(px + tx * m / 4)),
                                   std::int64_t(clamp.x0), std::int64_t(clamp.x1) - 1);
        const auto sy = std::clamp(std::int64_t(std::floor(py + ty * m / 4)),
                                   std::int64_t(clamp.y0), std::int64_t(clamp.y1) - 1);
        sum += im.at(sx, sy, k);
      }
      const double ink = cmyk ? sum / 5 : 1.0 - sum / 5;
      // Above a quarter of π the dot grows from the inscribed circle to half a pixel past the
      // cell's corners.
      const double t = (ink - M_PI / 4) / (1 - M_PI / 4);
      const double radius = ink <= M_PI / 4 ? m * std::sqrt(ink / M_PI)
                                            : m * (0.5 + (std::sqrt(0.5) - 0.5) * t) + 0.5 * t;
      w = std::max(w, std::min(std::clamp(radius - d + 0.5, 0.0, 1.0), M_PI * radius * radius));
    }
  return w;
}

// Every pixel of tiles inside, across and beside the bounds, for several radii and angle sets, in
// RGB with and without alpha and in CMYK, against the double-precision screen; alpha is kept.
TEST(ScreenTest, ColorHalftoneAgainstTheDotGeometry) {
  const Rect image_rect{-30, -20, 70, 64};
  const Rect bounds{-25, -18, 66, 60};
  const Rect tiles[] = {{-5, 0, 40, 37}, {50, 44, 70, 64}, {-30, -20, -20, -10}};
  struct Case {
    ColorMode mode;
    bool alpha;
    float max_radius;
    std::array<float, 4> angles;
  };
  const Case cases[] = {
      {ColorMode::Rgb, false, 4, {108, 162, 90, 45}},
      {ColorMode::Rgb, true, 7.5f, {-30, 0, 200, 45}},
      {ColorMode::Cmyk, false, 3, {15, 75, 0, 44}},
      {ColorMode::Grayscale, true, 0.25f, {33, 0, 0, 0}},
  };
  for (const Case& cs : cases) {
    const std::size_t colours = corvanthel_color::channels(cs.mode);
    const std::size_t c = colours + (cs.alpha ? 1 : 0);
    const Image im = screen_image(image_rect, c, smooth_tone);
    const TileContext ctx{bounds, cs.mode, cs.alpha};
    for (const Rect& tile : tiles) {
      const std::vector<float> got =
          pixelate::color_halftone(im, tile, ctx, cs.max_radius, cs.angles);
      ASSERT_EQ(got.size(), std::size_t(tile.area()) * c);
      std::size_t at = 0;
      for (std::int32_t y = tile.y0; y < tile.y1; ++y)
        for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += c) {
          for (std::size_t k = 0; k < colours; ++k) {
            const double w =
                reference_coverage(im, bounds, k, cs.angles[std::min<std::size_t>(k, 3)],
                                   cs.max_radius, cs.mode == ColorMode::Cmyk, x, y);
            const double want = cs.mode == ColorMode::Cmyk ? w : 1.0 - w;
            ASSERT_NEAR(got[at + k], want, 2e-3)
                << "mode " << int(cs.mode) << " pixel " << x << ", " << y << " channel " << k;
          }
          if (cs.alpha) {
            ASSERT_EQ(got[at + c - 1], im.at(x, y, c - 1));
          }
        }
    }
  }
}

// Paper and full ink, the inks written directly in CMYK, the smallest radius and Lab through its
// RGB screens.
TEST(ScreenTest, ColorHalftoneEdgeCases) {
  const Rect r{-9, -7, 41, 33};
  const TileContext rgb{r, ColorMode::Rgb, true};
  const std::array<float, 4> kDefault{108, 162, 90, 45};
  const Image white = screen_image(r, 4, [](int, int, std::size_t) { return 1.0f; });
  EXPECT_EQ(pixelate::color_halftone(white, r, rgb, 8, kDefault), white.crop(r));
  // Full ink covers every pixel, those at the cells' corners too.
  const Image black =
      screen_image(r, 4, [](int, int, std::size_t k) { return k == 3 ? 1.0f : 0.0f; });
  for (const float angle : {108.0f, 45.0f, 0.0f, -17.0f})
    for (const float radius : {8.0f, 4.5f, 1.0f})
      EXPECT_EQ(pixelate::color_halftone(black, r, rgb, radius, {angle, angle, angle, angle}),
                black.crop(r))
          << "angle " << angle << " radius " << radius;
  // CMYK inks of 1 − the RGB tones screen to 1 − the RGB result.
  const Image tones = screen_image(r, 3, smooth_tone);
  const Image inks = screen_image(
      r, 4, [](int x, int y, std::size_t k) { return k < 3 ? 1.0f - smooth_tone(x, y, k) : 0.0f; });
  const auto on_rgb = pixelate::color_halftone(tones, r, {r, ColorMode::Rgb, false}, 5, kDefault);
  const auto on_cmyk = pixelate::color_halftone(inks, r, {r, ColorMode::Cmyk, false}, 5, kDefault);
  for (std::size_t p = 0; p < std::size_t(r.area()); ++p) {
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_NEAR(on_cmyk[p * 4 + k], 1.0f - on_rgb[p * 3 + k], 1e-4) << p << " " << k;
    ASSERT_EQ(on_cmyk[p * 4 + 3], 0.0f) << "no black ink, no black dots";
  }
  // A radius below 1, or one that is not a number, screens as radius 1.
  const TileContext grey{r, ColorMode::Grayscale, false};
  const Image one = screen_image(r, 1, smooth_tone);
  const auto at_one = pixelate::color_halftone(one, r, grey, 1, kDefault);
  EXPECT_EQ(pixelate::color_halftone(one, r, grey, 0.2f, kDefault), at_one);
  EXPECT_EQ(pixelate::color_halftone(one, r, grey, NAN, kDefault), at_one);
  // Lab is screened as the pixels' R, G and B: the result is the RGB screen of the same colours.
  const PixelFormat lab_format{ColorMode::Lab, SampleType::F32, false};
  Image lab{{}, r, 3};
  for (std::size_t p = 0; p < tones.samples.size(); p += 3)
    for (const float v : corvanthel_raster::from_rgba(
             lab_format, {tones.samples[p], tones.samples[p + 1], tones.samples[p + 2], 1}))
      lab.samples.push_back(v);
  const TileContext lab_ctx{r, ColorMode::Lab, false};
  const Image back = screen_image(r, 3, [&](int x, int y, std::size_t k) {
    const float* px = lab.samples.data() + lab.index(x, y);
    return corvanthel_raster::to_rgba(lab_format, std::span<const float>(px, 3))[k];
  });
  const auto want = pixelate::color_halftone(back, r, {r, ColorMode::Rgb, false}, 5, kDefault);
  const auto got = pixelate::color_halftone(lab, r, lab_ctx, 5, kDefault);
  for (std::size_t p = 0; p < std::size_t(r.area()); ++p) {
    const auto expect = corvanthel_raster::from_rgba(
        lab_format, {want[p * 3], want[p * 3 + 1], want[p * 3 + 2], 1});
    for (std::size_t k = 0; k < 3; ++k) ASSERT_FLOAT_EQ(got[p * 3 + k], expect[k]) << p;
  }
}

// Blocks of dots are aligned to multiples of their size on both sides of the origin; dashes run
// exactly their length along rows (lines) and along the falling diagonal (strokes).
TEST(ScreenTest, MezzotintPatternShapes) {
  const auto t = [](MezzotintType kind, std::int64_t x, std::int64_t y) {
    return pixelate::mezzo_threshold(kind, x, y, 1, 77);
  };
  struct Blocks {
    MezzotintType kind;
    std::int64_t size;
  };
  for (const Blocks& b :
       {Blocks{MezzotintType::MediumDots, 2}, Blocks{MezzotintType::CoarseDots, 3}})
    for (std::int64_t y = -12; y < 12; ++y)
      for (std::int64_t x = -12; x < 12; ++x) {
        const std::int64_t x0 = x - ((x % b.size) + b.size) % b.size;
        const std::int64_t y0 = y - ((y % b.size) + b.size) % b.size;
        ASSERT_EQ(t(b.kind, x, y), t(b.kind, x0, y0)) << int(b.kind) << " at " << x << ", " << y;
        if (x == x0 && x > -12) {
          ASSERT_NE(t(b.kind, x, y), t(b.kind, x - 1, y)) << x << ", " << y;
        }
      }
  // Lengths of the runs of equal thresholds met walking (x, y) → (x + dx, y + dy); the first and
  // last runs are cut by the walk.
  const auto runs = [&](MezzotintType kind, std::int64_t x, std::int64_t y, std::int64_t dx,
                        std::int64_t dy) {
    std::vector<std::int64_t> out{1};
    for (int n = 1; n < 200; ++n, x += dx, y += dy) {
      if (t(kind, x + dx, y + dy) == t(kind, x, y))
        ++out.back();
      else
        out.push_back(1);
    }
    return std::vector<std::int64_t>(out.begin() + 1, out.end() - 1);
  };
  struct Dashes {
    MezzotintType kind;
    std::int64_t dx, dy;
    std::vector<std::int64_t> lengths;  // the run lengths a dash may take along the walk
  };
  const Dashes dashes[] = {
      {MezzotintType::ShortLines, 1, 0, {6}},    {MezzotintType::MediumLines, 1, 0, {14}},
      {MezzotintType::LongLines, 1, 0, {32}},    {MezzotintType::ShortStrokes, 1, 1, {2, 3}},
      {MezzotintType::MediumStrokes, 1, 1, {5}}, {MezzotintType::LongStrokes, 1, 1, {10}},
  };
  for (const Dashes& d : dashes)
    for (const std::int64_t start : {-61, -3, 40}) {
      const auto lengths = runs(d.kind, start, start / 2, d.dx, d.dy);
      ASSERT_GE(lengths.size(), 3u) << int(d.kind);
      for (const std::int64_t n : lengths)
        ASSERT_NE(std::find(d.lengths.begin(), d.lengths.end(), n), d.lengths.end())
            << int(d.kind) << " run of " << n << " from " << start;
    }
  // Across rows the dashes start at different places: rows do not all break at one column.
  std::size_t breaks_at_zero = 0;
  for (std::int64_t y = 0; y < 40; ++y)
    breaks_at_zero += t(MezzotintType::LongLines, 0, y) != t(MezzotintType::LongLines, -1, y);
  EXPECT_LT(breaks_at_zero, 10u);
}

// Mid grey becomes about half ones in every channel, each channel its own pattern; the levels 0
// and 1 stay; a seed repeats its pattern and another seed changes it; alpha is kept; Lab screens
// R, G and B, so white and black stay as they are.
TEST(ScreenTest, MezzotintThresholds) {
  const Rect r{-40, -30, 60, 70};
  const TileContext rgb{r, ColorMode::Rgb, true};
  const Image grey = screen_image(
      r, 4, [](int x, int y, std::size_t k) { return k == 3 ? float((x + y) & 7) / 7.0f : 0.5f; });
  for (std::uint8_t kind = 0; kind < 10; ++kind) {
    const auto got = pixelate::mezzotint(grey, r, rgb, MezzotintType(kind), 5);
    EXPECT_EQ(got, pixelate::mezzotint(grey, r, rgb, MezzotintType(kind), 5));
    EXPECT_NE(got, pixelate::mezzotint(grey, r, rgb, MezzotintType(kind), 6)) << int(kind);
    std::array<std::size_t, 3> ones{};
    std::size_t same = 0;
    for (std::size_t p = 0; p < got.size(); p += 4) {
      for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(got[p + k] == 0.0f || got[p + k] == 1.0f);
        ones[k] += got[p + k] == 1.0f;
      }
      same += got[p] == got[p + 1];
      ASSERT_EQ(got[p + 3], grey.samples[p + 3]);
    }
    const std::size_t n = got.size() / 4;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_GT(ones[k], n * 2 / 5) << int(kind) << " channel " << k;
      EXPECT_LT(ones[k], n * 3 / 5) << int(kind) << " channel " << k;
    }
    EXPECT_LT(same, n * 3 / 5) << int(kind) << ": the channels share a pattern";
  }
  for (const float level : {0.0f, 1.0f}) {
    const Image flat = screen_image(r, 4, [&](int, int, std::size_t) { return level; });
    EXPECT_EQ(pixelate::mezzotint(flat, r, rgb, MezzotintType::GrainyDots, 3), flat.crop(r));
    const PixelFormat lab_format{ColorMode::Lab, SampleType::F32, false};
    const auto lab = corvanthel_raster::from_rgba(lab_format, {level, level, level, 1});
    const Image lab_flat = screen_image(r, 3, [&](int, int, std::size_t k) { return lab[k]; });
    const auto got =
        pixelate::mezzotint(lab_flat, r, {r, ColorMode::Lab, false}, MezzotintType::LongStrokes, 3);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], lab_flat.samples[i], 1e-4) << "Lab level " << level;
  }
}

}  // namespace
}  // namespace pixelate_screen_test
}  // namespace corvanthel_algo
