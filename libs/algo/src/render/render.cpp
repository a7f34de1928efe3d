/*
 * Renders lens flare, fibres and lighting effects tile by tile as interleaved float samples. Each
 * effect takes positions from canvas coordinates and scales from the canvas bounds or its own
 * parameters, not from the tile, so neighbouring tiles agree. An empty tile or an image whose
 * channel count does not fit the run's format comes back as a plain crop. Colour is worked out in
 * RGB and converted back to the run's mode; flare and lighting keep the source alpha, while fibres
 * write opaque pixels. Lighting also reads neighbouring pixels through the height function to tilt
 * its surface.
 */
#include "corvanthel_algo/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "core/render_shared.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::render {

namespace {

using corvanthel_geom::Rect;

using render_shared::clamp_or;

// One ghost ring of a lens: its place t along the axis from the flare through the canvas centre
// (0 at the flare, 0.5 at the centre), its radius in thousandths of the diagonal, its colour and
// strength.
struct Ghost {
  float t, radius;
  std::array<float, 3> colour;
  float strength;
};

// A lens model: core and halo widths, ray strength, ring radius and width (thousandths of the
// canvas diagonal; no ring at radius 0), whether it draws a streak, and its ghosts.
struct Lens {
  float core, halo, rays, ring, ring_width;
  bool streak;
  std::span<const Ghost> ghosts;
};

constexpr Ghost kZoomGhosts[] = {
    {0.35f, 10, {0.6f, 0.8f, 1.0f}, 0.18f}, {0.6f, 26, {0.5f, 1.0f, 0.6f}, 0.1f},
    {0.85f, 6, {1.0f, 0.7f, 0.4f}, 0.25f},  {1.25f, 40, {0.7f, 0.5f, 1.0f}, 0.08f},
    {1.5f, 16, {1.0f, 0.6f, 0.5f}, 0.15f},  {1.9f, 70, {0.5f, 0.7f, 1.0f}, 0.06f},
};
constexpr Ghost kPrime35Ghosts[] = {{0.7f, 18, {0.6f, 1.0f, 0.7f}, 0.12f},
                                    {1.4f, 30, {1.0f, 0.7f, 0.5f}, 0.09f}};
constexpr Ghost kPrime105Ghosts[] = {{0.5f, 14, {1.0f, 0.8f, 0.5f}, 0.12f},
                                     {1.6f, 50, {0.6f, 0.7f, 1.0f}, 0.07f}};
constexpr Ghost kMovieGhosts[] = {{0.4f, 8, {0.5f, 0.7f, 1.0f}, 0.2f},
                                  {1.0f, 20, {0.4f, 0.6f, 1.0f}, 0.12f},
                                  {1.6f, 12, {0.5f, 0.8f, 1.0f}, 0.16f}};

// The lens models in the order of `LensType`; a type from outside the list draws as the zoom.
const Lens& lens_model(LensType type) {
  // Static storage keeps the returned reference valid after the call.
  static constexpr Lens kLenses[] = {
      {14, 90, 0.5f, 0, 0, false, kZoomGhosts},
      {12, 70, 0.3f, 90, 6, false, kPrime35Ghosts},
      {22, 130, 0.8f, 0, 0, false, kPrime105Ghosts},
      {10, 60, 0.2f, 0, 0, true, kMovieGhosts},
  };
  const auto i = std::size_t(type);
  return kLenses[i < std::size(kLenses) ? i : 0];
}

// The lattice value of Fibers' noise at (i, j) under the 32-bit seed q, in [0, 1).
float lattice(std::uint32_t q, std::int64_t i, std::int64_t j) {
  // Unsigned arithmetic wraps, so negative coordinates and overflowing products are well defined.
  std::uint32_t h = (std::uint32_t(i) * 0x8da6b343u) ^ q ^ (std::uint32_t(j) * 0xd8163841u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  // The shift leaves 24 bits, which a float holds exactly, so the largest result is 1 - 2^-24 and
  // never rounds up to 1.
  return float((h >> 8) ^ (h >> 24)) * 0x1p-24f;
}

// Smoothed value noise at (x, y): the four lattice values around it mixed along x, then y.
float value_noise(std::uint32_t q, float x, float y) {
  // floor, unlike a cast, rounds negative coordinates down too, so cells keep their size across
  // zero and the fractions stay in 0..1.
  const float fx = std::floor(x), fy = std::floor(y);
  const auto i = corvanthel_base::saturating_cast<std::int64_t>(fx);
  const auto j = corvanthel_base::saturating_cast<std::int64_t>(fy);
  // The weight has zero slope at both ends, which hides the creases of plain linear mixing at the
  // lattice lines; 0.25 becomes 0.15625.
  const auto smooth = [](float f) { return f * f * (3.0f - 2.0f * f); };
  const float sx = smooth(x - fx), sy = smooth(y - fy);
  const float top = lattice(q, i, j) + (lattice(q, i + 1, j) - lattice(q, i, j)) * sx;
  const float bottom =
      lattice(q, i, j + 1) + (lattice(q, i + 1, j + 1) - lattice(q, i, j + 1)) * sx;
  return top + (bottom - top) * sy;
}

// sin 12θ and sin(7θ + 1.3) of the direction (dx, dy) at distance d, from powers of the unit
// complex number e^{iθ} (θ 0 at the centre itself).
std::pair<float, float> ray_sines(float dx, float dy, float d) {
  float re = d > 0.0f ? dx / d : 1.0f, im = d > 0.0f ? dy / d : 0.0f;
  // Covers quotients spoilt by infinite or NaN offsets, which would otherwise run through every
  // power below.
  if (!std::isfinite(re) || !std::isfinite(im)) re = 1.0f, im = 0.0f;
  const auto mul = [](float ar, float ai, float br, float bi) {
    return std::pair{ar * br - ai * bi, ar * bi + ai * br};
  };
  // Multiplying unit complex numbers adds their angles, so 7 = 4 + 3 and 12 = 8 + 4 are reached in
  // six products without an arctangent or sine per pixel.
  const auto [r2, i2] = mul(re, im, re, im);
  const auto [r3, i3] = mul(r2, i2, re, im);
  const auto [r4, i4] = mul(r2, i2, r2, i2);
  const auto [r7, i7] = mul(r4, i4, r3, i3);
  const auto [r8, i8] = mul(r4, i4, r4, i4);
  const auto [r12, i12] = mul(r8, i8, r4, i4);
  (void)r12;
  // sin(7θ + 1.3) = sin 7θ cos 1.3 + cos 7θ sin 1.3.
  return {i12, i7 * 0.26749883f + r7 * 0.96355819f};
}

// Whether an image carries the channels of the run's pixel format, which the conversions need.
bool converts(const Image& image, const TileContext& ctx) {
  return image.channels != 0 &&
         image.channels == corvanthel_color::channels(ctx.mode) + (ctx.alpha ? 1u : 0u);
}

// A 3-vector of Lighting Effects.
using Vec3 = std::array<float, 3>;

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v divided by max(|v|, 1e-9).
Vec3 normalised(const Vec3& v) {
  const float n = std::max(std::sqrt(dot3(v, v)), 1e-9f);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// The larger of v and 0; 0 for a value that is not a number.
float positive(float v) { return v > 0.0f ? v : 0.0f; }

// One light of Lighting Effects made ready for the pixels: its position, the axis of a spot and
// its cone's cosines, the fixed direction of an infinite light, its colour and strength factor.
struct ReadyLight {
  params_ext::LightKind kind;
  Vec3 at, axis, direction;
  float outer, inner, reach;
  std::array<float, 3> colour;
  float strength;
};

// Turns a light's relative settings into pixel units: x and y are fractions of the canvas sides,
// while height and reach are fractions of the short side. Work that is the same for every pixel is
// done here once.
ReadyLight ready(const params_ext::Light& l, const Rect& b, float short_side) {
  using params_ext::LightKind;
  constexpr float kRad = 0.017453292f;
  const auto w = float(b.width()), h = float(b.height());
  ReadyLight r{};
  r.kind = l.kind;
  r.at = {float(b.x0) + w * l.x, float(b.y0) + h * l.y, short_side * l.z};
  // The target lies in the image plane, at height 0.
  const Vec3 target{float(b.x0) + w * l.target_x, float(b.y0) + h * l.target_y, 0.0f};
  r.axis = normalised({target[0] - r.at[0], target[1] - r.at[1], target[2] - r.at[2]});
  const float cone = clamp_or(l.cone, 1.0f, 89.0f, 45.0f) * kRad;
  r.outer = std::cos(cone);
  // A smaller angle has the larger cosine, so inner lies above outer: a 60 degree cone with
  // hotspot 50 gives 0.866 and 0.5. At hotspot 100 the two would meet, and the added 1e-4 keeps
  // the spot's division by their difference away from zero.
  r.inner =
      std::max(std::cos(cone * clamp_or(l.hotspot, 0.0f, 100.0f, 50.0f) / 100.0f), r.outer + 1e-4f);
  // At least one pixel, since the point light's falloff divides by it.
  r.reach = std::max(short_side * l.radius, 1.0f);
  const float a = l.angle * kRad, e = clamp_or(l.elevation, 0.0f, 90.0f, 45.0f) * kRad;
  // Points from the surface towards the light. The sine is negated because y grows downwards:
  // angle 90 at elevation 0 comes from the top edge.
  r.direction = normalised({std::cos(a) * std::cos(e), -std::sin(a) * std::cos(e), std::sin(e)});
  r.colour = l.color;
  // An intensity of 50 means a strength of 1. Negative values down to -2 take light away.
  r.strength = clamp_or(l.intensity, -100.0f, 100.0f, 75.0f) / 50.0f;
  return r;
}

}  // namespace

// Height of one pixel for the relief. Clamping the position repeats the edge pixels, so the
// lighting can ask for neighbours one step beyond the canvas.
float bump_height(const Image& image, const corvanthel_geom::Rect& clamp, TextureChannel texture,
                  bool white_is_high, corvanthel_color::ColorMode mode, bool alpha, std::int64_t x,
                  std::int64_t y) {
  if (!clamp.is_empty()) {
    x = std::clamp<std::int64_t>(x, clamp.x0, std::int64_t(clamp.x1) - 1);
    y = std::clamp<std::int64_t>(y, clamp.y0, std::int64_t(clamp.y1) - 1);
  }
  // Starts at zero, so a channel the image does not have reads as 0.
  std::array<float, 8> px{};
  const std::size_t n = std::min<std::size_t>(image.channels, 8);
  for (std::size_t k = 0; k < n; ++k) px[k] = image.at(x, y, k);
  const std::size_t used = corvanthel_color::channels(mode) + (alpha ? 1 : 0);
  float v = 0.0f;
  switch (texture) {
    case TextureChannel::Red:
    case TextureChannel::Green:
    case TextureChannel::Blue: {
      const std::size_t ch = std::size_t(texture) - 1;
      if (mode == corvanthel_color::ColorMode::Rgb) {
        v = px[ch];
      } else {
        v = corvanthel_raster::to_rgba(
            {mode, corvanthel_color::SampleType::F32, alpha},
            std::span<const float>(px.data(), std::min<std::size_t>(used, 8)))[ch];
      }
      break;
    }
    // Alpha is taken as the last channel; without one the pixel counts as opaque, height 1 before
    // any inversion.
    case TextureChannel::Alpha: v = alpha && n > 0 ? px[n - 1] : 1.0f; break;
    case TextureChannel::Luminance:
      v = fxutil::luma(mode, alpha,
                       std::span<const float>(px.data(), std::min<std::size_t>(used, 8)));
      break;
    // A constant height: neighbouring samples do not differ, so the surface stays level.
    default: return white_is_high ? 0.0f : 1.0f;
  }
  return white_is_high ? v : 1.0f - v;
}

// Sums the light of core, halo, rays, streak, ring and ghosts per colour channel into f, then
// screens it over the cropped source pixel.
std::vector<float> lens_flare(const Image& image, const Rect& tile, const TileContext& ctx,
                              LensType lens, float brightness, float center_x, float center_y) {
  std::vector<float> out = image.crop(tile);
  if (tile.is_empty() || !converts(image, ctx)) return out;
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  const Lens& model = lens_model(lens);
  const float beta = clamp_or(brightness, 10.0f, 300.0f, 100.0f) / 100.0f;
  const Rect& b = ctx.bounds;
  const auto w = float(b.width()), h = float(b.height());
  // One thousandth of the canvas diagonal, the unit of the lens tables: a 3000 by 4000 canvas
  // gives u = 5, so a core of 14 is 70 pixels wide. The floor keeps the divisions by u finite.
  const float u = std::max(std::hypot(w, h), 1.0f) / 1000.0f;
  // The centre may lie off the canvas; one that is not a number is the canvas centre.
  const float ox = float(b.x0) + (std::isnan(center_x) ? 0.5f : center_x) * w;
  const float oy = float(b.y0) + (std::isnan(center_y) ? 0.5f : center_y) * h;
  const float cx = float(b.x0) + w / 2.0f, cy = float(b.y0) + h / 2.0f;
  float* px = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, px += c) {
      // Distances are measured from pixel centres.
      const float pxf = float(x) + 0.5f, pyf = float(y) + 0.5f;
      const float dx = pxf - ox, dy = pyf - oy;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float core_d = d / (u * model.core);
      // A Gaussian makes the compact core, and a slower exponential at 0.35 makes the wide glow
      // around it.
      const float core = std::exp(-core_d * core_d) + 0.35f * std::exp(-d / (u * model.halo));
      // sin 12θ and sin(7θ + 1.3) from powers of the unit direction e^{iθ}.
      const auto [sin12, sin7] = ray_sines(dx, dy, d);
      const float a = 0.5f + 0.5f * sin12;
      const float bb = 0.5f + 0.5f * sin7;
      // High powers narrow the sine waves into thin rays: the eighth power of 0.9 is still 0.43
      // but that of 0.5 only 0.004. The twelve main rays use power 8, the seven fainter ones power
      // 12.
      const float a2 = a * a, a4 = a2 * a2, b2 = bb * bb, b4 = b2 * b2;
      const float rays = 0.6f * model.rays * std::exp(-d / (1.6f * u * model.halo)) *
                         (a4 * a4 + 0.6f * b4 * b4 * b4);
      std::array<float, 3> f{rays + core, rays + 0.95f * core, rays + 0.85f * core};
      if (model.streak) {
        // Falls off over 2.5 units vertically but 450 horizontally, which draws a long level line,
        // strongest in blue.
        const float s = std::exp(-std::abs(pyf - oy) / (2.5f * u)) *
                        std::exp(-std::abs(pxf - ox) / (450.0f * u));
        f[0] += 0.5f * s;
        f[1] += 0.7f * s;
        f[2] += s;
      }
      // Also keeps the models without a ring, whose ring width is 0, from dividing by it.
      if (model.ring > 0.0f) {
        const float rr = u * model.ring, rw = u * model.ring_width;
        const auto band = [&](float at) {
          const float e = (d - at) / rw;
          return 0.18f * std::exp(-e * e);
        };
        // Red peaks 4 percent outside the ring and blue 4 percent inside, which gives it a
        // coloured fringe.
        f[0] += band(1.04f * rr);
        f[1] += band(rr);
        f[2] += band(0.96f * rr);
      }
      for (const Ghost& g : model.ghosts) {
        // For a flare at 100 and a centre at 500, t = 0.35 lands at 380, and t = 1 at 900, the
        // mirror image of the flare.
        const float gx = ox + 2.0f * g.t * (cx - ox), gy = oy + 2.0f * g.t * (cy - oy);
        const float ring = u * g.radius;
        const float g2 = (pxf - gx) * (pxf - gx) + (pyf - gy) * (pyf - gy);
        // Outside the ring's band by a margin: no need for the root.
        if (g2 > 1.5f * ring * ring || g2 < 0.7f * ring * ring) continue;
        const float e = std::sqrt(g2) / ring;
        // The squared limits 0.7 and 1.5 above lie just outside 0.85² = 0.7225 and 1.2² = 1.44, so
        // the early skip drops no pixel that this exact test would keep.
        if (!(e >= 0.85f && e < 1.2f)) continue;
        // The factor rises from 0.94 at the inner edge to 1.08 at the outer one, so a ghost is
        // brightest at its rim.
        for (std::size_t k = 0; k < 3; ++k) f[k] += g.colour[k] * g.strength * (0.4f * e + 0.6f);
      }
      // Screening light of 0.5 over a sample of 0.6 gives 1 - 0.5 * 0.4 = 0.8.
      if (ctx.mode == corvanthel_color::ColorMode::Rgb) {
        // RGB samples are their own straight colour: screened in place.
        for (std::size_t k = 0; k < 3; ++k)
          px[k] = 1.0f - (1.0f - std::clamp(beta * f[k], 0.0f, 1.0f)) * (1.0f - px[k]);
        // px still moves on, because its step is part of the loop header.
        continue;
      }
      auto p = corvanthel_raster::to_rgba(format, std::span<const float>(px, c));
      for (std::size_t k = 0; k < 3; ++k)
        p[k] = 1.0f - (1.0f - std::clamp(beta * f[k], 0.0f, 1.0f)) * (1.0f - p[k]);
      // Read before the converted pixel is copied over it, then put back unchanged. In a format
      // without alpha this is a colour sample and goes unused.
      const float alpha = px[c - 1];
      std::array<float, 8> back{};
      corvanthel_raster::from_rgba_into(format, p, back);
      std::copy_n(back.begin(), c, px);
      if (ctx.alpha) px[c - 1] = alpha;
    }
  return out;
}

// Builds each pixel from noise alone and mixes foreground into background by it; the source image
// matters only for its channel count. The same seed and coordinates give the same pixel in
// whichever tile they fall.
std::vector<float> fibers(const Image& image, const Rect& tile, const TileContext& ctx,
                          std::uint32_t seed, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background, float variance, float strength) {
  if (tile.is_empty() || !converts(image, ctx)) return image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  const float v = clamp_or(variance, 1.0f, 64.0f, 16.0f);
  const float s = clamp_or(strength, 1.0f, 64.0f, 4.0f);
  const float fx = v / 64.0f * 0.6f + 0.08f;
  // A lower frequency down the image than across stretches the noise into vertical fibres, longer
  // with more strength. Variance 16 and strength 4 give fx = 0.23 and fy = 0.02875, a stretch of
  // 8.
  const float fy = (v / 32.0f + 0.5f) * fx / (1.5f * s + 2.0f);
  const float contrast = v / 40.0f + 1.6f;
  const std::uint32_t q0 = seed * 0x9e3779b9u;
  // A seed of its own keeps the streak layer from repeating the first octave's lattice.
  const std::uint32_t streak_seed = (seed ^ 0x5bd1u) * 0x9e3779b9u;
  std::vector<float> out;
  out.reserve(std::size_t(tile.area()) * c);
  std::array<float, 8> px{};
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      const auto xf = float(x), yf = float(y);
      // Four octaves, each of twice the frequency and 0.55 times the weight of the one before.
      constexpr std::array<float, 4> kWeights{1.0f, 0.55f, 0.3025f, 0.166375f};
      float n = 0.0f;
      for (std::uint32_t k = 0; k < 4; ++k) {
        const auto scale = float(1u << k);
        // Each octave has its own seed, or all four would share the lattice value at the origin
        // and line up there.
        n += kWeights[k] * value_noise(q0 + k * 0xd1b78b09u, scale * fx * xf, scale * fy * yf);
      }
      // At 0.9 cells per pixel across, nearly every column gets a fresh value, while changes down
      // a column are four times slower than in the first octave.
      const float m = value_noise(streak_seed, 0.9f * xf, 0.25f * fy * yf);
      // 2.018875 is the sum of the octave weights, so n returns to 0..1 before the contrast
      // spreads it about 0.5. With variance 16 the contrast is 2, and 0.7 becomes 0.9 before the
      // streaks shift it by up to 0.125.
      const float t =
          std::clamp((n / 2.018875f - 0.5f) * contrast + 0.5f + 0.25f * (m - 0.5f), 0.0f, 1.0f);
      corvanthel_raster::Rgba rgba{};
      for (std::size_t k = 0; k < 3; ++k)
        rgba[k] = foreground[k] + t * (background[k] - foreground[k]);
      rgba[3] = 1.0f;
      corvanthel_raster::from_rgba_into(format, rgba, px);
      // The scratch array has eight slots, of which only the image's c channels are stored.
      out.insert(out.end(), px.begin(), px.begin() + std::ptrdiff_t(c));
    }
  return out;
}

// Shades each pixel as a point on a surface at height 0, tilted by the chosen texture. Diffuse
// light starts from the ambience and multiplies the pixel's colour; highlights are summed apart
// and added before exposure. Heights are read from the source image and results go to the crop, so
// pixels already lit do not alter their neighbours' relief.
std::vector<float> lighting(const Image& image, const Rect& tile, const TileContext& ctx,
                            const FilterParams::LightingEffects& params) {
  std::vector<float> out = image.crop(tile);
  if (tile.is_empty() || !converts(image, ctx)) return out;
  const std::size_t c = image.channels;
  const corvanthel_color::PixelFormat format{ctx.mode, corvanthel_color::SampleType::F32,
                                             ctx.alpha};
  const Rect& b = ctx.bounds;
  const float short_side = std::max(float(std::min(b.width(), b.height())), 1.0f);
  // The relief is at most 6 percent of the short side: 1000 pixels at height 50 give 30.
  const float bump = short_side * clamp_or(params.height, 0.0f, 100.0f, 50.0f) / 100.0f * 0.06f;
  const bool relief = bump > 0.0f && params.texture != TextureChannel::None;
  const float g = (clamp_or(params.gloss, -100.0f, 100.0f, 0.0f) + 100.0f) / 200.0f;
  // Gloss runs the exponent from 2 to 256; a higher one gives smaller, sharper highlights.
  const float shine = std::exp2(7.0f * g + 1.0f);
  const float metal = (clamp_or(params.metallic, -100.0f, 100.0f, 0.0f) + 100.0f) / 200.0f;
  // The range of ±100 spans two stops either way, a factor from 0.25 to 4.
  const float exposure = std::exp2(clamp_or(params.exposure, -100.0f, 100.0f, 0.0f) / 50.0f);
  const float ambient = clamp_or(params.ambience, -100.0f, 100.0f, 8.0f) / 100.0f * 0.5f;
  std::vector<ReadyLight> lights;
  lights.reserve(params.lights.size());
  for (const params_ext::Light& l : params.lights) lights.push_back(ready(l, b, short_side));
  // Clamps to the canvas and not to the tile, so the slope at a tile's border uses the real pixels
  // next to it.
  const auto height = [&](std::int64_t x, std::int64_t y) {
    return bump_height(image, b, params.texture, params.white_is_high, ctx.mode, ctx.alpha, x, y);
  };
  float* px = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, px += c) {
      const Vec3 p_at{float(x) + 0.5f, float(y) + 0.5f, 0.0f};
      Vec3 n{0.0f, 0.0f, 1.0f};
      if (relief) {
        // Central differences, negated because a normal leans away from rising ground: with a bump
        // of 30 and heights 0.5 and 0.6 on the left and right, dx is -1.5.
        const float dx = -bump * (height(x + 1, y) - height(x - 1, y)) / 2.0f;
        const float dy = -bump * (height(x, y + 1) - height(x, y - 1)) / 2.0f;
        const float len = std::max(std::sqrt(dx * dx + dy * dy + 1.0f), 1e-9f);
        n = {dx / len, dy / len, 1.0f / len};
      }
      auto p = corvanthel_raster::to_rgba(format, std::span<const float>(px, c));
      std::array<float, 3> diffuse{ambient, ambient, ambient}, specular{};
      for (const ReadyLight& l : lights) {
        Vec3 v{};
        float f = 1.0f;
        const float lx = l.at[0] - p_at[0], ly = l.at[1] - p_at[1];
        switch (l.kind) {
          case params_ext::LightKind::Spot: {
            v = normalised({lx, ly, l.at[2]});
            // v points to the light and the axis away from it, hence the minus. The ramp is 0 at
            // the cone's edge and 1 inside the hotspot; with cosines 0.5 and 0.866, a direction at
            // 0.683 gives one half.
            const float s =
                std::clamp((-dot3(v, l.axis) - l.outer) / (l.inner - l.outer), 0.0f, 1.0f);
            f = s * s * (3.0f - 2.0f * s);
            break;
          }
          case params_ext::LightKind::Point: {
            const float r2 = lx * lx + ly * ly;
            // The falloff uses the distance within the image plane and ignores the light's height;
            // squared, it leaves a quarter at half the reach.
            const float fall = std::clamp(1.0f - std::sqrt(r2) / l.reach, 0.0f, 1.0f);
            f = fall * fall;
            const float len = std::max(std::sqrt(l.at[2] * l.at[2] + r2), 1e-9f);
            v = {lx / len, ly / len, l.at[2] / len};
            break;
          }
          default: v = l.direction; break;
        }
        // Skips pixels out of the light's range and also a NaN falloff.
        if (!(f > 0.0f)) continue;
        const float k = f * l.strength;
        // A surface turned away gets nothing, but k keeps its sign, so a negative light darkens
        // here.
        const float d = positive(dot3(n, v)) * k;
        // Halfway between the light and a viewer straight above the image, the direction a normal
        // needs for the brightest highlight.
        const Vec3 half = normalised({v[0], v[1], v[2] + 1.0f});
        // A negative light adds no highlight, since positive(k) is then 0.
        const float s = positive(k) * g * 0.7f * std::pow(positive(dot3(n, half)), shine);
        for (std::size_t i = 0; i < 3; ++i) {
          diffuse[i] += l.colour[i] * d;
          // Full metallic tints the highlight with the pixel's own colour, none with the light's.
          // p must keep its source colour until all lights are summed.
          specular[i] += (metal * p[i] + (1.0f - metal) * l.colour[i]) * s;
        }
      }
      // Negative lights or ambience can push the sum below zero, which ends as black; no upper
      // limit is applied here.
      for (std::size_t i = 0; i < 3; ++i)
        p[i] = positive((p[i] * diffuse[i] + specular[i]) * exposure);
      const float alpha = px[c - 1];
      std::array<float, 8> back{};
      corvanthel_raster::from_rgba_into(format, p, back);
      std::copy_n(back.begin(), c, px);
      if (ctx.alpha) px[c - 1] = alpha;
    }
  return out;
}

}  // namespace corvanthel_algo::render
