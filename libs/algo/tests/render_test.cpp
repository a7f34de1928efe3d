// The Render filters against their light and noise worked out in double precision, and their
// edge cases.
#include "corvanthel_algo/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {
namespace render_test {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_geom::Rect;

// An image whose channel k at (x, y) is value(x, y, k).
template <typename F>
Image render_image(const Rect& r, std::size_t channels, F value) {
  // Samples are appended row by row with the channels of a pixel side by side, the order that the
  // tests' running offsets rely on. Channel k of pixel (x, y) sits at ((y - y0) × width + x - x0)
  // × channels + k.
  Image im{{}, r, channels};
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      for (std::size_t k = 0; k < channels; ++k) im.samples.push_back(value(x, y, k));
  return im;
}

// A smooth pattern between 0.05 and 0.95, so it stays clear of black and white, where an error
// could hide in a clamp. The phase of 1.7 per channel keeps the channels apart, so a swapped
// channel shows.
float render_tone(std::int32_t x, std::int32_t y, std::size_t k) {
  return 0.5f + 0.45f * std::sin(float(x * 3 + y * 7) * 0.11f + float(k) * 1.7f);
}

// Expected figures of one lens. The lengths are in thousandths of the canvas diagonal, so a flare
// scales with its canvas; rays is a strength, and a ring of 0 means that the lens has none.
struct FlareLens {
  double core, halo, rays, ring, ring_width;
  bool streak;
  std::vector<std::array<double, 6>> ghosts;  // t, radius, R, G, B, strength
};

// The four lenses, written out from their tables.
const FlareLens& flare_lens(LensType type) {
  // The table is indexed by the numeric value of LensType, so its rows must stay in the order of
  // the enum, starting with Zoom.
  static const FlareLens kLenses[] = {
      {14,
       90,
       0.5,
       0,
       0,
       false,
       {{0.35, 10, 0.6, 0.8, 1.0, 0.18},
        {0.6, 26, 0.5, 1.0, 0.6, 0.1},
        {0.85, 6, 1.0, 0.7, 0.4, 0.25},
        {1.25, 40, 0.7, 0.5, 1.0, 0.08},
        {1.5, 16, 1.0, 0.6, 0.5, 0.15},
        {1.9, 70, 0.5, 0.7, 1.0, 0.06}}},
      {12, 70, 0.3, 90, 6, false, {{0.7, 18, 0.6, 1.0, 0.7, 0.12}, {1.4, 30, 1.0, 0.7, 0.5, 0.09}}},
      {22, 130, 0.8, 0, 0, false, {{0.5, 14, 1.0, 0.8, 0.5, 0.12}, {1.6, 50, 0.6, 0.7, 1.0, 0.07}}},
      {10,
       60,
       0.2,
       0,
       0,
       true,
       {{0.4, 8, 0.5, 0.7, 1.0, 0.2},
        {1.0, 20, 0.4, 0.6, 1.0, 0.12},
        {1.6, 12, 0.5, 0.8, 1.0, 0.16}}},
  };
  return kLenses[std::size_t(type)];
}

// The flare light at the centre of pixel (x, y), in double precision; `near_edge` is set when the
// pixel lies within a hair of a ghost's hard edge, where single precision may fall either side.
std::array<double, 3> flare_light(const FlareLens& lens, const Rect& b, double fx, double fy,
                                  std::int32_t x, std::int32_t y, bool& near_edge) {
  // The unit u is a thousandth of the diagonal. On a 160 × 90 canvas the diagonal is about 183.6
  // and u about 0.184; the lower bound of 1 keeps u above zero, as it is divided by below.
  const double w = b.width(), h = b.height(), u = std::max(std::hypot(w, h), 1.0) / 1000;
  // The flare centre is a fraction of the canvas and may lie outside it: with bounds from -20 to
  // 140, a fraction of -0.4 puts it at x = -84.
  const double ox = b.x0 + fx * w, oy = b.y0 + fy * h, cx = b.x0 + w / 2, cy = b.y0 + h / 2;
  const double px = x + 0.5, py = y + 0.5, d = std::hypot(px - ox, py - oy);
  const double th = std::atan2(py - oy, px - ox);
  // A tight Gaussian core plus a wider exponential halo; at the flare itself they add up to 1.35.
  const double core =
      std::exp(-std::pow(d / (u * lens.core), 2)) + 0.35 * std::exp(-d / (u * lens.halo));
  // Both waves are mapped to 0..1, and the high powers below narrow them into 12 and 7 thin rays.
  // The whole-number frequencies matter: the angle jumps from pi to -pi on the left, and a
  // fractional one would leave a seam there.
  const double a = 0.5 + 0.5 * std::sin(12 * th), bb = 0.5 + 0.5 * std::sin(7 * th + 1.3);
  const double rays = 0.6 * lens.rays * std::exp(-d / (1.6 * u * lens.halo)) *
                      (std::pow(a, 8) + 0.6 * std::pow(bb, 12));
  // The rays add equally to the three channels, while the core loses a little green and more blue,
  // which tints it warm.
  std::array<double, 3> f{rays + core, rays + 0.95 * core, rays + 0.85 * core};
  if (lens.streak) {
    // The streak fades over 2.5 u vertically but 450 u horizontally, so it is a thin horizontal
    // line through the flare, strongest in blue.
    const double s =
        std::exp(-std::abs(py - oy) / (2.5 * u)) * std::exp(-std::abs(px - ox) / (450 * u));
    f = {f[0] + 0.5 * s, f[1] + 0.7 * s, f[2] + s};
  }
  // The condition also keeps lenses without a ring from dividing by their zero ring width.
  if (lens.ring > 0) {
    // Each channel has its own ring radius, 1.04, 1.00 and 0.96 times the nominal one. For a ring
    // of 90 that is 93.6 u for red, 90 u for green and 86.4 u for blue, which gives a coloured
    // fringe.
    const double rr = u * lens.ring, rw = u * lens.ring_width;
    for (std::size_t k = 0; k < 3; ++k)
      f[k] += 0.18 * std::exp(-std::pow((d - (1.04 - 0.04 * double(k)) * rr) / rw, 2));
  }
  near_edge = false;
  for (const auto& g : lens.ghosts) {
    // A ghost lies on the line from the flare through the canvas centre: t = 0 is the flare, 0.5
    // the centre and 1 the mirrored point beyond it. The distance e is measured in the ghost's own
    // radii.
    const double e =
        std::hypot(px - (ox + 2 * g[0] * (cx - ox)), py - (oy + 2 * g[0] * (cy - oy))) / (u * g[1]);
    // The flag gathers over all ghosts, since a pixel near the edge of one of them is enough to
    // make the comparison unreliable.
    near_edge = near_edge || std::abs(e - 0.85) < 1e-4 || std::abs(e - 1.2) < 1e-4;
    // A ghost is a hollow band from 0.85 to 1.2 radii that brightens outward, from a factor of
    // 0.94 at the inner edge to 1.08 at the outer.
    if (e >= 0.85 && e < 1.2)
      for (std::size_t k = 0; k < 3; ++k) f[k] += g[2 + k] * g[5] * (0.4 * e + 0.6);
  }
  // The sum is not clamped and can exceed 1; the caller applies the brightness first and clamps
  // afterwards.
  return f;
}

// Every lens, the centre inside and off the canvas, brightness within and past its range, on RGB
// with alpha, Grayscale and CMYK without conversion space: the flare screened over the pixel.
TEST(RenderTest, LensFlareScreensTheFlareLight) {
  // The origin is not zero, so a filter that took tile offsets for canvas coordinates would give a
  // different flare.
  const Rect bounds{-20, 10, 140, 100};
  const Rect tile{-20, 10, 140, 100};
  struct Case {
    LensType lens;
    float brightness, cx, cy;
    ColorMode mode;
    bool alpha;
  };
  const Case cases[] = {
      {LensType::Zoom, 100, 0.3f, 0.4f, ColorMode::Rgb, true},
      {LensType::Prime35, 250, 0.6f, 0.2f, ColorMode::Rgb, false},
      {LensType::Prime105, 500, -0.4f, 1.3f, ColorMode::Grayscale, false},
      {LensType::MoviePrime, 1, 0.5f, 0.5f, ColorMode::Cmyk, true},
  };
  for (const Case& cs : cases) {
    const std::size_t c = corvanthel_color::channels(cs.mode) + (cs.alpha ? 1 : 0);
    const Image im = render_image(tile, c, render_tone);
    const TileContext ctx{bounds, cs.mode, cs.alpha};
    const auto got = render::lens_flare(im, tile, ctx, cs.lens, cs.brightness, cs.cx, cs.cy);
    ASSERT_EQ(got.size(), im.samples.size());
    const PixelFormat format{cs.mode, SampleType::F32, cs.alpha};
    // Brightness is a percentage held to 10..300: the cases 250, 500 and 1 become 2.5, 3 and 0.1.
    const double beta = std::clamp(double(cs.brightness), 10.0, 300.0) / 100;
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += c) {
        bool near_edge = false;
        const auto f = flare_light(flare_lens(cs.lens), bounds, cs.cx, cs.cy, x, y, near_edge);
        // Skipping a pixel still advances the sample offset, because that step is in the loop
        // header.
        if (near_edge) continue;
        const auto p =
            corvanthel_raster::to_rgba(format, std::span<const float>(&im.samples[at], c));
        corvanthel_raster::Rgba want{};
        // Screening multiplies what is left to white: light 0.5 over a value of 0.4 gives 1 - 0.5
        // × 0.6 = 0.7. The light is clamped first, since a factor below zero would darken the
        // pixel again.
        for (std::size_t k = 0; k < 3; ++k)
          want[k] = float(1 - (1 - std::clamp(beta * f[k], 0.0, 1.0)) * (1 - double(p[k])));
        want[3] = p[3];
        // The blend is done in RGB and converted back, so Grayscale and CMYK are compared in their
        // own channels.
        const auto values = corvanthel_raster::from_rgba(format, want);
        for (std::size_t k = 0; k < c; ++k)
          ASSERT_NEAR(got[at + k], values[k], 1e-4)
              << "lens " << int(cs.lens) << " at " << x << ", " << y << " channel " << k;
        // Alpha is compared exactly, as the filter must pass it through and not recompute it.
        if (cs.alpha) {
          ASSERT_EQ(got[at + c - 1], im.samples[at + c - 1]);
        }
      }
  }
}

// The ghosts' worked numbers: nothing at a ghost's centre, 1.076 × its strength at 1.19 radii; a
// flare at the canvas centre stacks its ghosts there; white stays white at full brightness.
TEST(RenderTest, LensFlareEdgeCases) {
  // A canvas 3000 wide and 4000 high: a diagonal of 5000, so u = 5. The zoom's last ghost
  // (t 1.9, radius 70 × 5 = 350) of a flare at the top-left corner lies at 3.8 × the way to the
  // centre: (5700, 7600). Far from the flare its other light has faded to nothing.
  const Rect canvas{0, 0, 3000, 4000};
  const TileContext ctx{canvas, ColorMode::Rgb, false};
  // The pixel's centre is about 0.7 from the ghost's centre, or 0.002 radii, deep inside the
  // hollow of the band.
  const Rect at_centre{5699, 7599, 5700, 7600};
  const Rect at_rim{6116, 7599, 6117, 7600};  // centre (6116.5, 7599.5): 1.19 radii
  const Image black =
      render_image({5000, 7000, 6200, 7700}, 3, [](int, int, std::size_t) { return 0.0f; });
  // A brightness of 100 leaves the light unscaled, and the flare at fraction (0, 0) is the
  // top-left corner that the figures above assume.
  const auto centre = render::lens_flare(black, at_centre, ctx, LensType::Zoom, 100, 0, 0);
  const auto rim = render::lens_flare(black, at_rim, ctx, LensType::Zoom, 100, 0, 0);
  const std::array<double, 3> colour{0.5, 0.7, 1.0};
  for (std::size_t k = 0; k < 3; ++k) {
    // Some 9500 pixels from the flare the halo is down to about 0.35 × exp(-21) and the rays to
    // below 1e-6, so the limit of 1e-5 leaves room for them but not for a ghost.
    EXPECT_LT(centre[k], 1e-5f) << k;
    const double e = std::hypot(416.5, 0.5) / 350;
    // Over black, screening returns the light itself. With e = 1.19 the factor is 1.076, so the
    // blue channel comes to 0.06 × 1.076 = 0.0646.
    EXPECT_NEAR(rim[k], colour[k] * 0.06 * (0.4 * e + 0.6), 1e-5) << k;
  }
  const Image white = render_image(canvas, 3, [](int, int, std::size_t) { return 1.0f; });
  const Rect corner{0, 0, 40, 30};
  // With a base of 1 the term 1 - p is 0, so the light drops out and the result must equal the
  // source exactly.
  EXPECT_EQ(render::lens_flare(white, corner, ctx, LensType::Prime35, 300, 0.1f, 0.1f),
            white.crop(corner));
  // At the canvas centre every ghost lies on the flare, whose core outshines them.
  const Rect middle{1490, 1990, 1510, 2010};
  // Even in the corners of this tile the core and halo give about 1.3, and blue at 0.85 of that
  // times a brightness of 3 is far above 1. Light clamped to 1 screens to exactly 1.
  EXPECT_EQ(render::lens_flare(black, middle, ctx, LensType::Zoom, 300, 0.5f, 0.5f),
            std::vector<float>(20 * 20 * 3, 1.0f));
}

// Fibers' noise in double precision: four octaves of smoothed lattice values and the streak.
double fibre_level(double variance, double strength, std::uint32_t seed, std::int64_t x,
                   std::int64_t y) {
  // Hashes a lattice point to a repeatable value. The casts to unsigned wrap negative coordinates
  // in a defined way, and the multiplications wrap modulo 2^32 as well; signed arithmetic would
  // overflow.
  const auto lattice = [](std::uint32_t q, std::int64_t i, std::int64_t j) {
    std::uint32_t h = (std::uint32_t(i) * 0x8DA6B343u) ^ q ^ (std::uint32_t(j) * 0xD8163841u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    // The mixed bits form a 24-bit number, so the quotient lies in 0 up to but not including 1 and
    // fits a float without rounding.
    return double((h >> 8) ^ (h >> 24)) / 16777216.0;
  };
  const auto noise = [&](std::uint32_t q, double px, double py) {
    // Floor, not truncation: -0.3 belongs to cell -1 with a fraction of 0.7. Truncating would
    // mirror the noise around zero.
    const double i = std::floor(px), j = std::floor(py);
    // The curve maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring cells meet
    // without a crease.
    const auto sm = [](double f) { return f * f * (3 - 2 * f); };
    const double sx = sm(px - i), sy = sm(py - j);
    const auto ii = std::int64_t(i), jj = std::int64_t(j);
    const double top = lattice(q, ii, jj) * (1 - sx) + lattice(q, ii + 1, jj) * sx;
    const double bottom = lattice(q, ii, jj + 1) * (1 - sx) + lattice(q, ii + 1, jj + 1) * sx;
    return top * (1 - sy) + bottom * sy;
  };
  // A NaN passes through std::clamp unchanged, so the caller has to put in the defaults before
  // calling this.
  const double v = std::clamp(variance, 1.0, 64.0), s = std::clamp(strength, 1.0, 64.0);
  // The vertical frequency is lower than the horizontal one, which draws the noise out into
  // fibres. With variance 16 and strength 4, fx is 0.23 and fy is 0.23 / 8 = 0.02875, so they are
  // 8 times as long as wide.
  const double fx = v / 64 * 0.6 + 0.08, fy = (v / 32 + 0.5) * fx / (1.5 * s + 2);
  const std::uint32_t q0 = seed * 0x9E3779B9u;
  double n = 0;
  // Each octave doubles the frequency and weighs 0.55 of the one before. The weights 1 + 0.55 +
  // 0.3025 + 0.166375 add up to 2.018875, the divisor used below; another number of octaves would
  // need another divisor.
  for (std::uint32_t k = 0; k < 4; ++k)
    n += std::pow(0.55, k) *
         noise(q0 + k * 0xD1B78B09u, (1 << k) * fx * double(x), (1 << k) * fy * double(y));
  // The streak has its own seed and is nearly independent from pixel to pixel across, yet changes
  // four times more slowly down than the first octave.
  const double m = noise((seed ^ 0x5BD1u) * 0x9E3779B9u, 0.9 * double(x), 0.25 * fy * double(y));
  // The noise is centred on 0.5 and its contrast raised, by a factor of 2 for variance 16. The
  // streak shifts it by at most 0.125 either way, and the clamp catches what overshoots.
  return std::clamp((n / 2.018875 - 0.5) * (v / 40 + 1.6) + 0.5 + 0.25 * (m - 0.5), 0.0, 1.0);
}

// Fibers against its noise for several settings, across negative coordinates, in RGB with alpha
// and in Grayscale: the colours mixed by the level, alpha 1; the pixels' own values unread.
TEST(RenderTest, FibersMixesItsColoursByTheNoise) {
  const Rect tile{-37, -21, 43, 50};
  // The alphas of 0.3 and 0.5 must not show in the result, which is asserted to be opaque.
  const std::array<float, 4> fg{0.9f, 0.2f, 0.1f, 0.3f}, bg{0.1f, 0.3f, 1.0f, 0.5f};
  struct Case {
    float variance, strength;
    std::uint32_t seed;
    ColorMode mode;
    bool alpha;
  };
  // The third case goes past both ends of the range: variance 0.5 is raised to 1 and strength 80
  // is lowered to 64.
  const Case cases[] = {
      {16, 4, 0, ColorMode::Rgb, true},
      {64, 1, 7, ColorMode::Rgb, false},
      {0.5f, 80, 123456, ColorMode::Grayscale, true},
      {NAN, NAN, 3, ColorMode::Rgb, false},  // the defaults 16 and 4
  };
  for (const Case& cs : cases) {
    const std::size_t c = corvanthel_color::channels(cs.mode) + (cs.alpha ? 1 : 0);
    const TileContext ctx{tile, cs.mode, cs.alpha};
    const Image im = render_image(tile, c, render_tone);
    const auto got = render::fibers(im, tile, ctx, cs.seed, fg, bg, cs.variance, cs.strength);
    // Same size but all zeros: equal output from both images shows that the source pixels have no
    // influence.
    const Image other = render_image(tile, c, [](int, int, std::size_t) { return 0.0f; });
    EXPECT_EQ(got, render::fibers(other, tile, ctx, cs.seed, fg, bg, cs.variance, cs.strength));
    EXPECT_NE(got, render::fibers(im, tile, ctx, cs.seed + 1, fg, bg, cs.variance, cs.strength));
    const double v = std::isnan(cs.variance) ? 16 : cs.variance;
    const double s = std::isnan(cs.strength) ? 4 : cs.strength;
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += c) {
        const double t = fibre_level(v, s, cs.seed, x, y);
        std::array<double, 3> rgb{};
        // Level 0 is the foreground and 1 the background; halfway, red is 0.9 + 0.5 × (0.1 - 0.9)
        // = 0.5.
        for (std::size_t k = 0; k < 3; ++k) rgb[k] = fg[k] + t * (bg[k] - fg[k]);
        if (cs.mode == ColorMode::Grayscale) {
          ASSERT_NEAR(got[at], 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2], 1e-4)
              << x << ", " << y;
        } else {
          for (std::size_t k = 0; k < 3; ++k)
            ASSERT_NEAR(got[at + k], rgb[k], 1e-4) << x << ", " << y;
        }
        if (cs.alpha) {
          ASSERT_EQ(got[at + c - 1], 1.0f);
        }
      }
  }
}

// Lighting Effects in double precision for an RGB image whose relief is its red channel (white
// high), heights clamped to the canvas.
std::array<double, 3> lit(const Image& im, const Rect& canvas,
                          const FilterParams::LightingEffects& p, std::int32_t x, std::int32_t y) {
  using params_ext::LightKind;
  const double rad = M_PI / 180;
  // Lengths that have no direction of their own scale with the shorter side s, which is 70 for a
  // canvas of 100 × 70.
  const double w = canvas.width(), h = canvas.height(), s = std::max(std::min(w, h), 1.0);
  const double bump = s * std::clamp(double(p.height), 0.0, 100.0) / 100 * 0.06;
  // Gloss and metallic run from -100 to 100 and are mapped to 0..1, so a setting of 0 means a half
  // and not none.
  const double g = (std::clamp(double(p.gloss), -100.0, 100.0) + 100) / 200;
  const double m = (std::clamp(double(p.metallic), -100.0, 100.0) + 100) / 200;
  // An exposure of 50 doubles the light and -50 halves it; 20 gives about 1.32.
  const double exposure = std::pow(2.0, std::clamp(double(p.exposure), -100.0, 100.0) / 50);
  const double ambient = std::clamp(double(p.ambience), -100.0, 100.0) / 100 * 0.5;
  // The lower bound on the length avoids a division by zero; a zero vector stays zero.
  const auto unit = [](std::array<double, 3> v) {
    const double n = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-9);
    return std::array<double, 3>{v[0] / n, v[1] / n, v[2] / n};
  };
  const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // Neighbours beyond the border repeat the border pixel, so the slope there spans one pixel but
  // is still halved.
  const auto height = [&](std::int64_t hx, std::int64_t hy) {
    hx = std::clamp<std::int64_t>(hx, canvas.x0, canvas.x1 - 1);
    hy = std::clamp<std::int64_t>(hy, canvas.y0, canvas.y1 - 1);
    return double(im.at(hx, hy, 0));
  };
  std::array<double, 3> n{0, 0, 1};
  if (bump > 0 && p.texture != TextureChannel::None) {
    // The minus sign tilts the normal away from rising ground: if the relief climbs to the right,
    // the surface faces left.
    const double dx = -bump * (height(x + 1, y) - height(x - 1, y)) / 2;
    const double dy = -bump * (height(x, y + 1) - height(x, y - 1)) / 2;
    n = unit({dx, dy, 1});
  }
  const double px = x + 0.5, py = y + 0.5;
  std::array<double, 3> diffuse{ambient, ambient, ambient}, specular{};
  for (const params_ext::Light& l : p.lights) {
    // Positions across the canvas are fractions of its width and height, while the light's height
    // above it is a fraction of the shorter side.
    const std::array<double, 3> at{canvas.x0 + w * l.x, canvas.y0 + h * l.y, s * l.z};
    std::array<double, 3> v{};
    double f = 1;
    if (l.kind == LightKind::Spot) {
      v = unit({at[0] - px, at[1] - py, at[2]});
      const auto axis =
          unit({canvas.x0 + w * l.target_x - at[0], canvas.y0 + h * l.target_y - at[1], -at[2]});
      const double cone = std::clamp(double(l.cone), 1.0, 89.0) * rad;
      const double co = std::cos(cone);
      // The hotspot is the part of the cone angle at full light. The added 1e-4 keeps the divisor
      // below positive when the hotspot is 100 and both cosines coincide.
      const double ci =
          std::max(std::cos(cone * std::clamp(double(l.hotspot), 0.0, 100.0) / 100), co + 1e-4);
      // The vector v points from the pixel to the light and the axis the other way, hence the
      // minus sign. The result is 0 outside the cone and 1 within the hotspot, smoothed in
      // between.
      const double t = std::clamp((-dot(v, axis) - co) / (ci - co), 0.0, 1.0);
      f = t * t * (3 - 2 * t);
    } else if (l.kind == LightKind::Point) {
      // The falloff uses the distance in the plane alone and ignores the light's height. With a
      // radius of 0.5 on a shorter side of 70 the reach is 35 pixels, and at 17.5 the light is
      // down to a quarter.
      const double r2 = (at[0] - px) * (at[0] - px) + (at[1] - py) * (at[1] - py);
      f = std::pow(std::clamp(1 - std::sqrt(r2) / std::max(s * l.radius, 1.0), 0.0, 1.0), 2);
      v = unit({at[0] - px, at[1] - py, at[2]});
    } else {
      const double a = l.angle * rad, e = std::clamp(double(l.elevation), 0.0, 90.0) * rad;
      // Since y grows downwards, the negated sine makes positive angles turn counterclockwise on
      // screen. The distance factor keeps its starting value of 1.
      v = unit({std::cos(a) * std::cos(e), -std::sin(a) * std::cos(e), std::sin(e)});
    }
    if (f <= 0) continue;
    // An intensity of 50 counts as 1 and -100 as -2, so a negative light takes diffuse light away.
    const double k = f * std::clamp(double(l.intensity), -100.0, 100.0) / 50;
    const double d = std::max(dot(n, v), 0.0) * k;
    // The viewer is straight above, direction (0, 0, 1), so the half vector is the light's
    // direction with 1 added to z.
    const auto half = unit({v[0], v[1], v[2] + 1});
    // A darkening light gets no highlight, as its negative strength is cut to 0. Gloss drives both
    // strength and sharpness: the exponent runs from 2 at g = 0, where the strength is 0 anyway,
    // to 256 at g = 1.
    const double sp = std::max(k, 0.0) * g * 0.7 *
                      std::pow(std::max(dot(n, half), 0.0), std::pow(2.0, 7 * g + 1));
    for (std::size_t i = 0; i < 3; ++i) {
      diffuse[i] += l.color[i] * d;
      // Metallic decides whose colour the highlight takes: at 1 the pixel's, at 0 the light's.
      specular[i] += (m * im.at(x, y, i) + (1 - m) * l.color[i]) * sp;
    }
  }
  std::array<double, 3> out{};
  // Negative results are cut to 0, but there is no upper limit, so bright lights can give values
  // above 1.
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = std::max((im.at(x, y, i) * diffuse[i] + specular[i]) * exposure, 0.0);
  return out;
}

// Spot, point and infinite lights, alone and together, bright and darkening, with relief and
// without, against the lighting in double precision; alpha is kept.
TEST(RenderTest, LightingEffectsAgainstExactLight) {
  using params_ext::Light;
  using params_ext::LightKind;
  const Rect canvas{-10, -6, 90, 64};
  const Rect tile{-10, -6, 90, 64};
  // The colours stay within 0.2 to 0.8, and red also serves as the relief. The constant alpha
  // makes a change to it easy to spot.
  const Image im = render_image(tile, 4, [](int x, int y, std::size_t k) {
    return k == 3 ? 0.75f
                  : std::clamp(0.5f + 0.3f * std::sin(float(x) * 0.3f + float(k)) *
                                          std::cos(float(y) * 0.2f),
                               0.0f, 1.0f);
  });
  // The angle, elevation and radius are filled in although the expected light of a spot does not
  // read them, so a filter that used them would fail.
  const Light spot{LightKind::Spot, 0.25f, 0.2f, 0.6f, 0.5f, 0.55f, 135, 45,
                   {1, 0.9f, 0.8f}, 75,    45,   50,   0.8f};
  const Light hard{LightKind::Spot, 0.7f, 0.3f, 0.4f, 0.6f, 0.8f, 0, 0,
                   {0.5f, 1, 1},    100,  20,   95,   0};
  const Light point{LightKind::Point, 0.6f, 0.7f, 0.3f, 0,   0, 0, 0,
                    {1, 0.5f, 0.2f},  60,   0,    0,    0.5f};
  const Light sun{LightKind::Infinite, 0, 0, 0, 0, 0, 30, 60, {0.9f, 0.9f, 1}, -100, 0, 0, 0};
  struct Case {
    std::vector<Light> lights;
    float gloss, metallic, exposure, ambience;
    TextureChannel texture;
    float height;
  };
  // The relief is either absent or taken from red, because the double-precision version reads its
  // heights from channel 0. The first case has a height of 50 with no texture and must still come
  // out flat.
  const Case cases[] = {
      {{spot}, 0, 0, 0, 8, TextureChannel::None, 50},
      {{hard, point}, 60, 100, 20, -20, TextureChannel::Red, 50},
      {{sun}, 100, -100, -40, 30, TextureChannel::Red, 100},
      {{spot, point, Light{sun.kind, 0, 0, 0, 0, 0, -120, 20, {1, 1, 1}, 80, 0, 0, 0}},
       -30,
       40,
       0,
       8,
       TextureChannel::Red,
       20},
  };
  for (const Case& cs : cases) {
    const FilterParams::LightingEffects p{cs.lights,   cs.gloss,   cs.metallic, cs.exposure,
                                          cs.ambience, cs.texture, cs.height,   true};
    const auto got = render::lighting(im, tile, {canvas, ColorMode::Rgb, true}, p);
    ASSERT_EQ(got.size(), im.samples.size());
    std::size_t at = 0;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y)
      for (std::int32_t x = tile.x0; x < tile.x1; ++x, at += 4) {
        const auto want = lit(im, canvas, p, x, y);
        // Values can exceed 1, so the tolerance grows with them: 2e-4 up to 1, 6e-4 at 3.
        for (std::size_t k = 0; k < 3; ++k)
          ASSERT_NEAR(got[at + k], want[k], 2e-4 * std::max(1.0, want[k]))
              << "case " << (&cs - cases) << " at " << x << ", " << y << " channel " << k;
        ASSERT_EQ(got[at + 3], 0.75f);
      }
  }
}

// No lights leave the ambient level times the exposure (8 → × 0.04); without relief a pixel's
// light does not depend on its neighbours; a darkening light adds no highlight.
TEST(RenderTest, LightingEffectsEdgeCases) {
  using params_ext::Light;
  using params_ext::LightKind;
  const Rect r{0, 0, 30, 20};
  const TileContext ctx{r, ColorMode::Rgb, false};
  const Image im = render_image(r, 3, render_tone);
  // Relief is switched on here, but with no light to fall on it, it must not change the result: a
  // sample of 0.5 becomes 0.02.
  FilterParams::LightingEffects none{{}, 0, 0, 0, 8, TextureChannel::Luminance, 50, true};
  const auto dim = render::lighting(im, r, ctx, none);
  for (std::size_t i = 0; i < dim.size(); ++i) ASSERT_FLOAT_EQ(dim[i], im.samples[i] * 0.04f) << i;
  const Light spot{LightKind::Spot, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0, 0, {1, 1, 1}, 90, 40, 30, 0};
  // Relief is off in two separate ways: no texture despite a height of 80, and a texture with a
  // height of 0.
  for (const auto& [texture, height] :
       {std::pair{TextureChannel::None, 80.0f}, std::pair{TextureChannel::Luminance, 0.0f}}) {
    const FilterParams::LightingEffects flat{{spot}, 50, 0, 0, 8, texture, height, true};
    // Shares just the pixel (12, 9) with the first image and fills the rest with steps of a
    // quarter, so a filter that looked at a neighbour would give another value there.
    const Image noisy = render_image(r, 3, [&](int x, int y, std::size_t k) {
      return x == 12 && y == 9 ? im.at(x, y, k) : float((x * 7 + y * 3 + int(k)) % 5) / 4.0f;
    });
    const Rect one{12, 9, 13, 10};
    EXPECT_EQ(render::lighting(im, one, ctx, flat), render::lighting(noisy, one, ctx, flat));
  }
  // An elevation of 90 points the light straight down, whatever its angle. The gloss of 100 below
  // would give a strong highlight if the intensity were positive.
  const Light dark{LightKind::Infinite, 0, 0, 0, 0, 0, 90, 90, {1, 1, 1}, -100, 0, 0, 0};
  const FilterParams::LightingEffects darkening{{dark}, 100, 0, 0, 8, TextureChannel::None,
                                                0,      true};
  const auto got = render::lighting(im, r, ctx, darkening);
  // Straight down: N·V = 1, so the diffuse is 0.04 − 2 and the colour clamps at 0.
  for (const float v : got) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace render_test
}  // namespace corvanthel_algo
