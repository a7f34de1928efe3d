// The luminance stages of a camera raw development (tone and local contrast) and its colour
// stage: vibrance and saturation, the tone curves with their tables, the colour mixer and colour
// grading.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/float_order.hpp"
#include "corvanthel_base/saturating.hpp"
#include "raw_develop/camera_raw_stages.hpp"

namespace corvanthel_algo::camera_raw {

namespace {

// parametric_lut divides its index by the literal 1023, so this size and that divisor have to
// change together.
constexpr std::size_t kLutSize = 1024;

// Hue in degrees 0..360 of (r, g, b), 0 for a grey.
float hue_degrees(float r, float g, float b, float mx, float d) {
  // Written as a negation so that a NaN difference also ends here as grey; it guards the divisions
  // by d below.
  if (!(d > 0.000000001f)) return 0.0f;
  float h;
  // The tests are exact, so mx has to be a copy of one of the three channels. For (0, 1, 0.5)
  // green leads and h = 0.5 / 1 + 2 = 2.5, which is 150 degrees.
  if (mx == r) {
    h = std::fmod((g - b) / d, 6.0f);
    // fmod keeps the sign of its input: (1, 0, 0.5) gives -0.5, moved to 5.5, or 330 degrees.
    if (h < 0.0f) h += 6.0f;
  } else if (mx == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  return 60.0f * h;
}

// A curve table when the point curve bends away from the diagonal, else nothing.
std::vector<float> point_lut(const std::vector<std::array<float, 2>>& points) {
  if (points.size() < 2) return {};
  // Points are in 0..255 units here, and so is the tolerance. The negated test makes a NaN
  // coordinate count as a bend.
  for (const auto& p : points)
    if (!(std::abs(p[0] - p[1]) < 0.001f)) return curve_lut(points, kLutSize);
  return {};
}

// An empty table stands for the identity, so v passes through exactly, even outside 0..1.
float lookup(const std::vector<float>& table, float v) {
  return table.empty() ? v : apply_lut(table, v);
}

// One hue range of the colour mixer: its centre and the distances in degrees below and above it at
// which its weight reaches 0.
struct Band {
  float centre, lower, upper;
};
// Each upper reach equals the next band's lower reach and the gap between their centres, so the
// weights at any hue add up to 1. Hue 45 takes 0.5 from the band at 30 and 0.5 from the band at
// 60. The order is that of the hsl_* arrays.
constexpr Band kBands[8] = {{0, 60, 30},   {30, 30, 30},  {60, 30, 60},  {120, 60, 60},
                            {180, 60, 60}, {240, 60, 30}, {270, 30, 30}, {300, 30, 60}};

}  // namespace

// Works on a luminance plane clamped to 0..1, adjusts it stage by stage as L, then carries the
// change back to the three colour channels. The stages are not interchangeable, since most of them
// read the L left by the one before. px holds four floats per pixel and the fourth is left alone.
void tone_local_contrast(std::span<float> px, std::size_t width, std::size_t height,
                         const CameraRaw& s) {
  const std::size_t n = width * height;
  std::vector<float> yc(n);
  each_index(n, [&](std::size_t i) {
    const float y = luma709(px[i * 4], px[i * 4 + 1], px[i * 4 + 2]);
    // The comparison turns a NaN or negative luminance into 0 before the filters spread it to
    // neighbours.
    yc[i] = std::min(y > 0.0f ? y : 0.0f, 1.0f);
  });
  const std::size_t maxdim = std::max(width, height);
  const float md = static_cast<float>(maxdim);
  // Radii follow the longer side, so a look holds across image sizes: 0.015 of 4000 pixels is
  // about 60, while 100 pixels would give 1.5 and are raised to the minimum of 2.
  const auto radius = [&](float f, std::size_t least) {
    return std::max(corvanthel_base::saturating_cast<std::size_t>(f * md), least);
  };
  std::vector<float> tonal, clarity, texture;
  // A plane left empty marks its stage as off, which is what the pixel loop tests.
  if (s.highlights != 0.0f || s.shadows != 0.0f)
    tonal = guided_fast(yc, yc, width, height, radius(0.015f, 2), 0.02f);
  if (s.clarity != 0.0f) clarity = guided_fast(yc, yc, width, height, radius(0.02f, 3), 0.005f);
  if (s.texture != 0.0f)
    texture = gauss(yc, width, height, std::max(0.002f * md, 1.5f * stage_scale(s)));
  const float kc = s.contrast / 100.0f * 0.6f;
  constexpr float kTwoPi = 6.2831855f;
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* p) {
    const std::size_t i = y * width + x;
    const float lum = luma709(p[0], p[1], p[2]);
    const float Y = lum > 0.0f ? lum : 0.0f;
    const float Yc = yc[i];
    float L = Yc;
    if (!tonal.empty()) {
      // The masks read the smoothed base rather than the pixel, so fine detail within one region
      // gets nearly the same gain.
      const float b = clamp_unit(tonal[i]);
      // The highlight ramp starts at a base of 0.45 and is complete at 0.95; the shadow ramp below
      // runs from 0.05 to 0.5 and is used inverted.
      const float wh = smooth01(clamp_unit(2.0f * (b - 0.45f)));
      const float ws = smooth01(clamp_unit((b - 0.05f) / 0.45f));
      const float e =
          (s.highlights / 100.0f * 1.2f) * wh + (s.shadows / 100.0f * 1.4f) * (1.0f - ws);
      // The sliders act in stops: highlights at -100 under a full mask give 2^-1.2, about 0.44
      // times the luminance.
      L = Yc * std::exp2(e);
    }
    if (!clarity.empty()) {
      const float m = clamp_unit(L);
      // The parabola is 1 at mid grey and 0 at black and white, so clarity fades towards both
      // ends; at m = 0.9 it is 0.36.
      L += (1.0f - (2.0f * m - 1.0f) * (2.0f * m - 1.0f)) * (s.clarity / 100.0f * 0.8f) *
           (Yc - clarity[i]);
    }
    // Limiting the detail to 0.1 either way keeps hard edges from growing halos; at texture 100
    // the change is at most 0.09.
    if (!texture.empty()) L += (s.texture / 100.0f * 0.9f) * clamp_to(Yc - texture[i], -0.1f, 0.1f);
    if (s.whites != 0.0f)
      L += (s.whites / 100.0f * 0.25f) * smooth01(clamp_unit((L - 0.4f) / 0.6f));
    if (s.blacks != 0.0f)
      L += (s.blacks / 100.0f * 0.15f) * (1.0f - smooth01(clamp_unit(L / 0.45f)));
    // The slope of this S-curve is 1 - kc * cos(2πL). With contrast within ±100, kc stays within
    // ±0.6 and the slope at or above 0.4, so tones keep their order.
    if (kc != 0.0f) L -= std::sin(clamp_unit(L) * kTwoPi) * kc / kTwoPi;
    L = L > 0.0f ? L : 0.0f;
    // Y - Yc is the part of the luminance above 1, added back so that it survives: Y = 1.5 with L
    // = 0.9 gives 1.4.
    const float yn = (Y - Yc) + L;
    // One common factor keeps the channel ratios. Close to black that factor would explode, so the
    // difference is added instead.
    if (Y > 0.00001f) {
      const float k = yn / Y;
      for (int c = 0; c < 3; ++c) p[c] *= k;
    } else {
      for (int c = 0; c < 3; ++c) p[c] += yn - Y;
    }
  });
}

// Samples a cubic Hermite curve through the points, given in 0..255, at n even steps of 0..1.
// Tangents are limited per segment so that the curve does not overshoot between its points.
std::vector<float> curve_lut(std::span<const std::array<float, 2>> points, std::size_t n) {
  // Two entries at least, or last_k would be 0 and divide by zero.
  n = std::max<std::size_t>(n, 2);
  std::vector<std::array<float, 2>> pts;
  pts.reserve(points.size());
  for (const auto& p : points) pts.push_back({p[0] / 255.0f, p[1] / 255.0f});
  // Sorting by key keeps the order well defined even for NaN inputs. Stability matters for
  // duplicates: the loop below keeps the first one given.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) {
    return total_order_key(a[0]) < total_order_key(b[0]);
  });
  std::vector<float> xs, ys;
  for (const auto& p : pts) {
    if (!xs.empty() && std::abs(p[0] - xs.back()) <= 0.000001f) continue;
    xs.push_back(p[0]);
    ys.push_back(p[1]);
  }
  std::vector<float> out(n);
  const float last_k = static_cast<float>(n - 1);
  // Fewer than two distinct inputs define no segment, so the table becomes the identity ramp.
  if (xs.size() < 2) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(k) / last_k;
    return out;
  }
  const std::size_t count = xs.size();
  std::vector<float> d(count - 1), m(count);
  for (std::size_t j = 0; j + 1 < count; ++j)
    d[j] = (ys[j + 1] - ys[j]) / std::max(xs[j + 1] - xs[j], 0.000001f);
  m[0] = d[0];
  m[count - 1] = d[count - 2];
  // A change of direction or a flat neighbour gets a level tangent, which keeps a peak at its
  // point.
  for (std::size_t j = 1; j + 1 < count; ++j)
    m[j] = d[j - 1] * d[j] <= 0.0f ? 0.0f : (d[j - 1] + d[j]) / 2.0f;
  for (std::size_t j = 0; j + 1 < count; ++j) {
    if (d[j] == 0.0f) {
      m[j] = m[j + 1] = 0.0f;
      continue;
    }
    const float a = m[j] / d[j], b = m[j + 1] / d[j];
    const float len2 = a * a + b * b;
    // Tangents outside a circle of radius 3, in units of the segment's slope, are pulled back onto
    // it. With a = 4.5 and b = 1, tau is about 0.65 and they become about 2.93 and 0.65.
    if (len2 > 9.0f) {
      const float tau = 3.0f / std::sqrt(len2);
      m[j] = tau * a * d[j];
      m[j + 1] = tau * b * d[j];
    }
  }
  std::size_t l = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const float v = static_cast<float>(k) / last_k;
    // Before the first point and after the last the curve stays level: with a first point at 51,
    // every entry up to 0.2 takes that point's output.
    if (v <= xs[0]) {
      out[k] = ys[0];
      continue;
    }
    if (v >= xs[count - 1]) {
      out[k] = ys[count - 1];
      continue;
    }
    // Inputs rise with k, so the segment only moves forward; a NaN input ends the search.
    while (l + 2 < count && !(v <= xs[l + 1])) ++l;
    const float h = xs[l + 1] - xs[l];
    const float t = (v - xs[l]) / h;
    const float t2 = t * t, t3 = t2 * t;
    const float value = ys[l] * (2.0f * t3 - 3.0f * t2 + 1.0f) + m[l] * h * (t3 - 2.0f * t2 + t) +
                        ys[l + 1] * (3.0f * t2 - 2.0f * t3) + m[l + 1] * h * (t3 - t2);
    out[k] = clamp_unit(value);
  }
  return out;
}

float apply_lut(std::span<const float> table, float v) {
  const std::size_t n = table.size();
  if (n < 2) return v;
  if (v >= 0.0f && v <= 1.0f) {
    const float f = v * static_cast<float>(n - 1);
    // v = 1 lands on the last entry; the cap makes it the end of the last segment, index 1022 with
    // fraction 1 in a table of 1024, so i + 1 stays in range.
    const std::size_t i = std::min(static_cast<std::size_t>(f), n - 2);
    return table[i] + (f - static_cast<float>(i)) * (table[i + 1] - table[i]);
  }
  // Outside 0..1 the curve goes on with slope 1 from its end value, so over-range light is kept:
  // 1.2 with a last entry of 0.9 gives 1.1. NaN fails every test and leaves as NaN.
  if (v < 0.0f) return v + table[0];
  return (v - 1.0f) + table[n - 1];
}

std::vector<float> parametric_lut(const CameraRaw& s) {
  float split[3];
  for (int i = 0; i < 3; ++i) split[i] = clamp_to(s.curve_splits[i], 5.0f, 95.0f) / 100.0f;
  // Centre, width and height of four bumps between the splits. The splits are not sorted, so the
  // 0.1 floor keeps w positive when they meet or cross. Splits of 25, 50 and 75 put the shadow
  // bump at 0.125 with width 0.3.
  const struct {
    float c, w, a;
  } regions[4] = {
      {split[0] / 2.0f, std::max(split[0], 0.1f) * 1.2f, s.curve_shadows / 100.0f * 0.25f},
      {(split[0] + split[1]) / 2.0f, std::max(split[1] - split[0], 0.1f) * 1.2f,
       s.curve_darks / 100.0f * 0.25f},
      {(split[1] + split[2]) / 2.0f, std::max(split[2] - split[1], 0.1f) * 1.2f,
       s.curve_lights / 100.0f * 0.25f},
      {(split[2] + 1.0f) / 2.0f, std::max(1.0f - split[2], 0.1f) * 1.2f,
       s.curve_highlights / 100.0f * 0.25f},
  };
  std::vector<float> table(kLutSize);
  for (std::size_t i = 0; i < kLutSize; ++i) {
    const float x = static_cast<float>(i) / 1023.0f;
    float y = x;
    for (const auto& r : regions) {
      const float z = (x - r.c) / r.w;
      // The factor 4x(1 - x) is 0 at both ends, which pins black and white.
      y += x * (1.0f - x) * 4.0f * r.a * std::exp(-2.0f * z * z);
    }
    table[i] = clamp_unit(y);
  }
  // Opposed sliders can make the sum dip; the running maximum keeps the table from ever falling.
  for (std::size_t i = 1; i < kLutSize; ++i) table[i] = std::max(table[i], table[i - 1]);
  return table;
}

void colour(std::span<float> px, std::size_t width, const CameraRaw& s) {
  const bool parametric = s.curve_highlights != 0.0f || s.curve_lights != 0.0f ||
                          s.curve_darks != 0.0f || s.curve_shadows != 0.0f;
  const std::vector<float> para = parametric ? parametric_lut(s) : std::vector<float>{};
  const std::vector<float> master = point_lut(s.point_curve), red = point_lut(s.point_curve_red),
                           green = point_lut(s.point_curve_green),
                           blue = point_lut(s.point_curve_blue);
  const bool saturate = s.vibrance != 0.0f || s.saturation != 0.0f;
  const bool mixer = !s.hsl_neutral();
  // This order has to match the weights array in the pixel loop.
  const Wheel* wheels[4] = {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights,
                            &s.grade_global};
  bool grade = false;
  float offsets[4][3];
  for (int k = 0; k < 4; ++k) {
    grade = grade || wheels[k]->sat != 0.0f || wheels[k]->lum != 0.0f;
    float h = std::fmod(wheels[k]->hue, 360.0f);
    if (h < 0.0f) h += 360.0f;
    float p[3];
    hue_rgb(h, 1.0f, p);
    const float y = luma709(p[0], p[1], p[2]);
    // Taking out the luminance of the pure hue leaves an offset that tints without brightening or
    // darkening.
    for (int c = 0; c < 3; ++c) offsets[k][c] = (p[c] - y) * wheels[k]->sat / 100.0f * 0.3f;
  }
  // bw lies in 0.15..0.5 and bal in -0.25..0.25, so both divisors of the grading ramps stay at 0.4
  // or more.
  const float bw = clamp_to(s.grade_blending, 0.0f, 100.0f) / 100.0f * 0.35f + 0.15f;
  const float bal = clamp_to(s.grade_balance, -100.0f, 100.0f) / 100.0f * 0.25f;
  each_pixel_row(px, width, [&](std::size_t, std::size_t, float* p) {
    float &r = p[0], &g = p[1], &b = p[2];
    if (saturate) {
      const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
      const float hue = hue_degrees(r, g, b, mx, d);
      const float y = luma709(r, g, b);
      const float muted = mx > 0.000001f ? 1.0f - d / mx : 1.0f;
      // Peaks at hue 25 and ends at 0 and 50. There vibrance is halved: at 100, with a saturation
      // of 0.4, f is 1.3 instead of 1.6.
      const float skin = clamp_unit(1.0f - std::abs(hue - 25.0f) / 25.0f);
      const float f = std::max(
          1.0f + s.saturation / 100.0f + (s.vibrance / 100.0f) * muted * (1.0f - 0.5f * skin),
          0.0f);
      for (float* c : {&r, &g, &b}) *c = y + (*c - y) * f;
    }
    if (!para.empty())
      for (float* c : {&r, &g, &b}) *c = apply_lut(para, *c);
    if (!master.empty())
      for (float* c : {&r, &g, &b}) *c = apply_lut(master, *c);
    r = lookup(red, r);
    g = lookup(green, g);
    b = lookup(blue, b);
    if (mixer) {
      const float cr = r > 0.0f ? r : 0.0f, cg = g > 0.0f ? g : 0.0f, cb = b > 0.0f ? b : 0.0f;
      const float mx = std::max({cr, cg, cb}), mn = std::min({cr, cg, cb}), d = mx - mn;
      const float sat = mx > 0.000000001f ? d / mx : 0.0f;
      if (sat > 0.0001f) {
        const float hue = hue_degrees(cr, cg, cb, mx, d);
        float sh = 0.0f, ss = 0.0f, sl = 0.0f;
        for (std::size_t k = 0; k < 8; ++k) {
          // Signed distance to the centre in -180..180; 540 keeps the dividend positive. Hue 350
          // against centre 0 gives 890, then 170, then -10.
          const float delta = std::fmod(hue - kBands[k].centre + 540.0f, 360.0f) - 180.0f;
          const float half = delta >= 0.0f ? kBands[k].upper : kBands[k].lower;
          const float w = std::max(0.0f, 1.0f - std::abs(delta) / half);
          sh += w * s.hsl_hue[k];
          ss += w * s.hsl_sat[k];
          sl += w * s.hsl_lum[k];
        }
        float h2 = std::fmod(hue + sh / 100.0f * 30.0f, 360.0f);
        if (h2 < 0.0f) h2 += 360.0f;
        const float s2 = clamp_unit(sat * (1.0f + ss / 100.0f));
        const float chroma = mx * s2;
        float rgb[3];
        hue_rgb(h2, chroma, rgb);
        for (float& c : rgb) c += mx - chroma;
        // The recoloured pixel is scaled back to its earlier luminance, so hue and saturation
        // shifts alone do not change brightness.
        const float before = luma709(r, g, b), after = luma709(rgb[0], rgb[1], rgb[2]);
        if (after > 0.000001f)
          for (float& c : rgb) c *= before / after;
        // The gain in stops is weighted by the original saturation, so it fades out towards grey.
        const float lk = std::exp2(sat * sl / 100.0f);
        r = rgb[0] * lk;
        g = rgb[1] * lk;
        b = rgb[2] * lk;
      }
    }
    if (grade) {
      // Measured once before any wheel acts, so all weights refer to the same luminance.
      const float y = clamp_unit(luma709(r, g, b));
      const float ws = 1.0f - smooth01(clamp_unit(y / (0.5f + bal + bw)));
      const float pivot = 0.5f + bal - bw;
      const float wh = smooth01(clamp_unit((y - pivot) / (1.0f - pivot)));
      const float wm = std::max(1.0f - ws - wh, 0.0f);
      const float weights[4] = {ws, wm, wh, 1.0f};
      // The order counts: a wheel's gain also scales the offsets added by the wheels before it.
      for (int k = 0; k < 4; ++k) {
        r += offsets[k][0] * weights[k];
        g += offsets[k][1] * weights[k];
        b += offsets[k][2] * weights[k];
        if (wheels[k]->lum != 0.0f) {
          const float f = std::exp2(wheels[k]->lum * weights[k] / 100.0f * 0.6f);
          r *= f;
          g *= f;
          b *= f;
        }
      }
    }
  });
}

}  // namespace corvanthel_algo::camera_raw
