// The effects and warps of a camera raw development: the post-crop vignette, the seeded film
// grain, and the lens optics and geometry resamplings through a lens map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_base/saturating.hpp"
#include "raw_develop/camera_raw_stages.hpp"

namespace corvanthel_algo::camera_raw {

namespace {

// The multipliers are odd, so multiplying by them modulo 2^64 maps distinct words to distinct
// words. Changing a constant here changes the grain that existing seeds produce.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t kMix2 = 0x94D049BB133111EBull;
constexpr std::uint64_t kOctave = 0x9C5CD5DB538455CFull;

float grain_hash(std::uint64_t z) {
  z ^= z >> 30;
  z *= kMix1;
  z ^= z >> 27;
  z *= kMix2;
  // Keeps the top 24 bits, which a float holds exactly, so the result lies in 0..1 and never
  // reaches 1.
  return static_cast<float>(z >> 40) / 16777216.0f;
}

// The lattice points are numbered as two's-complement words, so that the point after the last
// one a coordinate saturates to wraps around as the hash's own arithmetic does.
float lattice(std::uint64_t i, std::uint64_t j, std::uint64_t s) {
  return grain_hash((i * kGolden) ^ s ^ (j * kPrime2));
}

// Blends the hashes of the four lattice points around (u, v), with eased weights so that cell
// borders do not show. The same position and seed give the same value, whichever thread asks.
float value_noise(float u, float v, std::uint64_t s) {
  // The floor of a huge coordinate may not fit the integer, and a plain cast would then be
  // undefined.
  const auto i = corvanthel_base::saturating_cast<std::int64_t>(std::floor(u));
  const auto j = corvanthel_base::saturating_cast<std::int64_t>(std::floor(v));
  const float su = smooth01(u - static_cast<float>(i)), sv = smooth01(v - static_cast<float>(j));
  const auto ui = static_cast<std::uint64_t>(i), uj = static_cast<std::uint64_t>(j);
  const float top = lattice(ui, uj, s) + su * (lattice(ui + 1, uj, s) - lattice(ui, uj, s));
  const float bottom =
      lattice(ui, uj + 1, s) + su * (lattice(ui + 1, uj + 1, s) - lattice(ui, uj + 1, s));
  return top + sv * (bottom - top);
}

// Common start for both warps: each caller sets only its own fields, and the edge is set to
// transparency.
lens::LensCorrection bare_correction() {
  lens::LensCorrection c;
  c.edge = lens::Transparency{};
  return c;
}

}  // namespace

// Measures each pixel's distance from the centre in units of the radii, turns it into a strength t
// between an inner and an outer limit, and applies t in one of three styles.
void vignette(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s) {
  const float A = s.vignette_amount / 100.0f;
  const float R = clamp_to(s.vignette_roundness, -100.0f, 100.0f) / 100.0f;
  const float H = clamp_to(s.vignette_highlights, 0.0f, 100.0f) / 100.0f;
  const float M = clamp_to(s.vignette_midpoint, 0.0f, 100.0f) / 100.0f;
  const float F = clamp_to(s.vignette_feather, 0.0f, 100.0f) / 100.0f;
  const float cx = static_cast<float>(width) / 2.0f, cy = static_cast<float>(height) / 2.0f;
  const float mn = std::min(cx, cy), mx = std::max(cx, cy);
  float rx = cx, ry = cy;
  // Positive roundness shortens the longer radius towards the shorter one. A 600 × 400 image at 50
  // gets 200 + 100 × 0.5 = 250 across and 200 down, and at 100 the shape is a circle.
  if (R >= 0.0f) {
    const float longer = mn + (mx - mn) * (1.0f - R);
    (cx >= cy ? rx : ry) = longer;
  }
  // Negative roundness raises the exponent from 2, an ellipse, up to 8, which is close to a
  // rectangle.
  const float p = 2.0f + 6.0f * std::max(-R, 0.0f);
  const float m0 = 1.0f - 0.8f * M;
  const float inner = m0 * (1.0f - F / 2.0f);
  // outer − inner works out as 0.7F + 0.02, so the division below is never by zero, even without
  // feather. Midpoint and feather at 50 give limits of 0.45 and 0.82.
  const float outer = m0 + (F / 2.0f) * (1.4f - m0) + 0.02f;
  const std::string_view style = s.vignette_style;
  const bool paint = style == "paintOverlay", colour_priority = style == "colorPriority";
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* c) {
    const float dx = std::abs((static_cast<float>(x) + 0.5f - cx) / rx);
    const float dy = std::abs((static_cast<float>(y) + 0.5f - cy) / ry);
    const float d = std::pow(std::pow(dx, p) + std::pow(dy, p), 1.0f / p);
    const float t = smooth01(clamp_unit((d - inner) / (outer - inner)));
    // Pixels inside the inner limit keep their exact values, and a NaN strength leaves here as
    // well.
    if (!(t > 0.0f)) return;
    const float Y = clamp_unit(luma709(c[0], c[1], c[2]));
    // Mixes in plain black or white whatever the pixel's brightness, so the highlight setting has
    // no effect in this style.
    if (paint) {
      const float tp = t * std::abs(A), target = A < 0.0f ? 0.0f : 1.0f;
      for (int k = 0; k < 3; ++k) c[k] += tp * (target - c[k]);
      return;
    }
    // The amount acts in stops: at full strength −100 multiplies by 0.25 and 100 by 4.
    float m = std::exp2(2.0f * A * t);
    // Only when darkening: above a luminance of 0.6 the factor is drawn back towards 1, and with
    // highlights at 100 a white pixel is not darkened at all.
    if (A < 0.0f && H > 0.0f) m += (1.0f - m) * smooth01(clamp_unit((Y - 0.6f) / 0.4f)) * H;
    if (colour_priority) {
      // Adding one offset to all channels keeps their differences, where the multiplication below
      // would scale them too.
      for (int k = 0; k < 3; ++k) c[k] += Y * m - Y;
    } else {
      for (int k = 0; k < 3; ++k) c[k] *= m;
    }
  });
}

// Adds the same noise to the three channels, so grain changes brightness without adding colour
// speckles.
void grain(std::span<float> px, std::size_t width, const CameraRaw& s) {
  const float g0 = s.grain_amount / 100.0f * 0.12f;
  const float size = s.grain_size / 25.0f + 1.0f;
  const float rough = s.grain_roughness / 100.0f;
  // A noise cell spans size × stage_scale pixels, so the grain grows with the scale instead of
  // staying fixed to the pixel grid.
  const float inv = 1.0f / stage_scale(s);
  // Unsigned arithmetic wraps by definition, so any seed works. The second seed gives the fine
  // layer a pattern of its own.
  const std::uint64_t s1 = static_cast<std::uint64_t>(s.seed) * kPrime3, s2 = s1 + kOctave;
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* c) {
    const float u = static_cast<float>(x) * inv / size, v = static_cast<float>(y) * inv / size;
    const float coarse = value_noise(u, v, s1), fine = value_noise(2.3f * u, 2.3f * v, s2);
    const float n = (1.0f - rough) * coarse + rough * fine;
    // Recentres the noise around 0, so grain brightens about as much as it darkens, by up to g0
    // either way for a roughness within 0..100.
    const float g = g0 * (n - 0.5f) * 2.0f;
    const float Y = clamp_unit(luma709(c[0], c[1], c[2]));
    // Strongest in the midtones: the weight is 1 at a luminance of 0.5 and falls to 0.4 at black
    // and white.
    const float add = (2.4f * Y * (1.0f - Y) + 0.4f) * g;
    for (int k = 0; k < 3; ++k) c[k] += add;
  });
}

// For each output pixel, asks the lens map where it comes from and mixes the four source pixels
// around that point.
void warp(std::span<float> px, std::size_t width, std::size_t height,
          const lens::LensCorrection& correction) {
  const auto clamp_i32 = [](std::size_t v) {
    return static_cast<std::int32_t>(std::min<std::size_t>(v, 0x7fffffff));
  };
  const lens::LensMap map(correction, {0, 0, clamp_i32(width), clamp_i32(height)});
  // px is overwritten while other pixels still need their sources, so sampling reads this copy.
  // Its colours are multiplied by alpha to keep hidden colours of transparent pixels out of the
  // mix.
  std::vector<float> pre(px.begin(), px.end());
  for (std::size_t i = 0; i + 3 < pre.size(); i += 4)
    for (int k = 0; k < 3; ++k) pre[i + k] *= pre[i + 3];
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* out) {
    // The map works with pixel centres, and the 0.5 is taken off again below. An unmoved pixel
    // therefore has fx = fy = 0 and reads itself alone.
    const auto sample = map.sample(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
    // Cleared before the tests, so each early return leaves a fully transparent pixel.
    std::fill_n(out, 4, 0.0f);
    if (!sample || !std::isfinite(sample->base.x) || !std::isfinite(sample->base.y)) return;
    const double u = sample->base.x - 0.5, v = sample->base.y - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    // Beyond these every tap lies outside the image (and the casts below stay in range).
    if (!(fu >= -1.0 && fu < double(w) && fv >= -1.0 && fv < double(h))) return;
    const auto x0 = static_cast<std::int64_t>(fu), y0 = static_cast<std::int64_t>(fv);
    const double fx = u - fu, fy = v - fv;
    double acc[4] = {0, 0, 0, 0};
    const struct {
      std::int64_t dx, dy;
      double weight;
    } taps[4] = {
        {0, 0, (1 - fx) * (1 - fy)}, {1, 0, fx * (1 - fy)}, {0, 1, (1 - fx) * fy}, {1, 1, fx * fy}};
    for (const auto& t : taps) {
      const std::int64_t tx = x0 + t.dx, ty = y0 + t.dy;
      // A skipped tap still takes its share of the weight, so alpha fades at the border: half a
      // pixel outside an opaque image gives alpha 0.5.
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      const float* p =
          pre.data() + (static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx)) * 4;
      for (int k = 0; k < 4; ++k) acc[k] += t.weight * static_cast<double>(p[k]);
    }
    const double alpha = acc[3];
    // Nearly transparent results stay cleared, as dividing by such an alpha would blow up the
    // colour.
    if (!(alpha > 0.000001)) return;
    // Undoes the alpha multiplication. The gain applies to colour only, so it cannot alter the
    // coverage.
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(acc[k] / alpha * sample->gain);
    out[3] = static_cast<float>(alpha);
  });
}

void optics(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s) {
  lens::LensCorrection c = bare_correction();
  c.distortion = s.optics_distortion;
  c.vignette_amount = s.optics_vignetting;
  warp(px, width, height, c);
}

// A separate warp from optics, because detail, vignette and grain run between the two. With both
// active the image is resampled twice.
void geometry(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s) {
  lens::LensCorrection c = bare_correction();
  c.vertical = s.geometry_vertical;
  c.horizontal = s.geometry_horizontal;
  c.angle = s.geometry_rotate;
  c.scale = s.geometry_scale;
  warp(px, width, height, c);
}

}  // namespace corvanthel_algo::camera_raw
