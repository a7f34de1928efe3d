#include "corvanthel_compose/adjust.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_compose {

namespace adjust {
namespace {

using corvanthel_color::SampleType;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::adjust::LevelsChannel;
using corvanthel_doc::adjust::ToneSpace;

using corvanthel_base::clamp01;
float clamp01_nan(float v) { return std::isnan(v) ? 0.0f : clamp01(v); }

// Rounds to the nearest integer, halves away from zero.
float nearest(float x) { return std::round(x); }

float srgb_decode(float c) {
  c = std::max(c, 0.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float srgb_encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

template <class F>
ToneTable table_of(F f) {
  ToneTable t(kToneSize);
  for (std::size_t k = 0; k < kToneSize; ++k) t[k] = f(static_cast<float>(k) / 4095.0f);
  return t;
}

// Every pixel with alpha above 0.
template <class F>
void each_pixel(Buffer& buffer, F f) {
  for (Rgba& p : buffer.pixels)
    if (p[3] > 0.0f) f(p);
}

// The 4 x 4 ordered dither offset added to pixel n of the buffer.
float dither_offset(const Rect& rect, std::size_t n) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 1);
  const std::int64_t c = static_cast<std::int64_t>(n % static_cast<std::size_t>(w));
  const std::int64_t r = static_cast<std::int64_t>(n / static_cast<std::size_t>(w));
  const int bx = static_cast<int>((rect.x0 + c) & 3);
  const int by = static_cast<int>((rect.y0 + r) & 3);
  return ((static_cast<float>(kBayer[by][bx]) + 0.5f) / 16.0f - 0.5f) / 255.0f;
}

float legacy_bc(float v, float brightness, float contrast) {
  const float c = std::clamp(contrast, -100.0f, 99.0f);
  const float m = c / 100.0f;
  const float b = brightness / 255.0f;
  if (c >= 0.0f) return clamp01(((v + b) - 0.5f) / (1.0f - m) + 0.5f);
  return clamp01(b + ((v - 0.5f) * (1.0f + m) + 0.5f));
}

// The brightness curve of slope h: linear to 0.5 and then a smooth bend to 1.
float brightness_curve(float g, float h) {
  const float l = 0.5f / h;
  if (g <= l) return h * g;
  const float m = (g - l) / (1.0f - l);
  const float s = std::max(1.0f / (12.0f * (h - 1.0f) + 1.0f), 0.1f);
  const float m2 = m * m, m3 = m2 * m;
  return 0.5f * (2.0f * m3 - 3.0f * m2 + 1.0f) + (3.0f * m2 - 2.0f * m3) +
         h * (1.0f - l) * (m - 2.0f * m2 + m3) + s * (1.0f - l) * (m3 - m2);
}

float brightness_inverse(float g, float h) {
  float lo = 0.0f, hi = 1.0f;
  for (int i = 0; i < 32; ++i) {
    const float t = (lo + hi) / 2.0f;
    if (brightness_curve(t, h) < g)
      lo = t;
    else
      hi = t;
  }
  return (lo + hi) / 2.0f;
}

constexpr float kH100 = 1.8778619f;

constexpr std::array<float, 31> kVibBreaks = {
    0,      0.1537, 0.2639, 0.2788, 0.2946, 0.3092, 0.352,  0.4013, 0.5812, 0.6238, 0.6557,
    0.6938, 0.7268, 0.76,   0.7813, 0.8174, 0.8259, 0.8575, 0.8707, 0.9194, 0.9277, 0.944,
    0.9555, 0.9599, 0.9664, 0.9788, 0.9816, 0.9834, 0.9851, 0.9879, 1};
constexpr std::array<std::array<float, 31>, 5> kVibKeys = {{
    {0,      0,      0.0446, 0.0476, 0,      0,      0.0572, 0.0879, 0.2644, 0.3087, 0.349,
     0.3844, 0.4095, 0.4552, 0.4771, 0.5165, 0.5175, 0.5544, 0.5783, 0.6312, 0.6425, 0.6586,
     0.677,  0.7033, 0.7097, 0.7253, 0.7267, 0.73,   0.7333, 0.7361, 0.7504},
    {0.4032, 0.4565, 0.5223, 0.5238, 0.4948, 0.4978, 0.5286, 0.544,  0.6322, 0.6544, 0.6745,
     0.6922, 0.7047, 0.7276, 0.7385, 0.7582, 0.7588, 0.7772, 0.7891, 0.8156, 0.8213, 0.8293,
     0.8385, 0.8517, 0.8549, 0.8627, 0.8634, 0.865,  0.8667, 0.8681, 0.8752},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1,      1.0527, 1.0284, 1.053,  1.0497, 1.0467, 1.0591, 1.0661, 1.0644, 1.0641, 1.065,
     1.0572, 1.0566, 1.0548, 1.0506, 1.047,  1.0453, 1.0416, 1.0387, 1.0274, 1.0253, 1.0198,
     1.0169, 1.0146, 1.013,  1.0081, 1.0073, 1.0069, 1.0058, 1.0052, 1},
    {1,      1.1051, 1.1126, 1.1312, 1.1472, 1.1385, 1.1552, 1.1775, 1.2064, 1.1945, 1.1942,
     1.1764, 1.1668, 1.1551, 1.1465, 1.1309, 1.1262, 1.1095, 1.1018, 1.0608, 1.0557, 1.0438,
     1.0352, 1.0317, 1.0271, 1.0174, 1.0152, 1.0137, 1.0123, 1.0101, 1},
}};

float vib_key(int key, float s) {
  int a = 0;
  for (int i = 0; i < 30; ++i)
    if (s >= kVibBreaks[i]) a = i;
  const float f = clamp01((s - kVibBreaks[a]) / std::max(kVibBreaks[a + 1] - kVibBreaks[a], 1e-6f));
  const auto& c = kVibKeys[key];
  return c[a] + (c[a + 1] - c[a]) * f;
}

const LevelsChannel kIdentityChannel{};

ToneTable compose_tables(const ToneTable& inner, const ToneTable& outer) {
  ToneTable t(kToneSize);
  for (std::size_t i = 0; i < kToneSize; ++i) t[i] = lerp_table(outer, inner[i]);
  return t;
}

using Stops = std::vector<std::pair<float, std::array<float, 3>>>;

std::array<float, 3> stop_colour(const Stops& stops, float t) {
  const std::size_t n = stops.size();
  if (n == 0) return {t, t, t};
  const auto it = std::lower_bound(stops.begin(), stops.end(), t,
                                   [](const auto& s, float v) { return s.first < v; });
  const std::size_t i = static_cast<std::size_t>(it - stops.begin());
  if (i == 0) return stops.front().second;
  if (i >= n) return stops.back().second;
  const auto& a = stops[i - 1];
  const auto& b = stops[i];
  const float f = b.first > a.first ? (t - a.first) / (b.first - a.first) : 0.0f;
  return {a.second[0] + (b.second[0] - a.second[0]) * f,
          a.second[1] + (b.second[1] - a.second[1]) * f,
          a.second[2] + (b.second[2] - a.second[2]) * f};
}

// Levels or Curves tables applied in the tone space of the record.
void apply_tone(Buffer& buffer, const std::array<ToneTable, 4>& t, ToneSpace space) {
  switch (space) {
    case ToneSpace::Rgb:
      each_pixel(buffer, [&](Rgba& p) {
        for (int c = 0; c < 3; ++c) p[c] = lerp_table(t[std::size_t(c)], p[c]);
      });
      return;
    case ToneSpace::Lab:
      each_pixel(buffer, [&](Rgba& p) {
        const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
        const float n0 = lab[0] / 100.0f, n1 = (lab[1] + 128.0f) / 255.0f,
                    n2 = (lab[2] + 128.0f) / 255.0f;
        const float o0 = lerp_table(t[0], n0), o1 = lerp_table(t[1], n1), o2 = lerp_table(t[2], n2);
        if (o0 == n0 && o1 == n1 && o2 == n2) return;
        const auto p0 = corvanthel_color::convert::lab_to_srgb(100.0f * n0, 255.0f * n1 - 128.0f,
                                                               255.0f * n2 - 128.0f);
        const auto p1 = corvanthel_color::convert::lab_to_srgb(100.0f * o0, 255.0f * o1 - 128.0f,
                                                               255.0f * o2 - 128.0f);
        for (int c = 0; c < 3; ++c) p[c] = clamp01(p[c] + p1[std::size_t(c)] - p0[std::size_t(c)]);
      });
      return;
    case ToneSpace::Cmyk:
      // Ink-space tone tables are not applied yet.
      return;
  }
}

// HSL of straight RGB, hue in turns.
std::array<float, 3> to_hsl(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2.0f;
  if (std::abs(mx - mn) < 1e-7f) return {0.0f, 0.0f, l};
  const float d = mx - mn;
  const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
  float h;
  if (mx == r) {
    h = std::fmod((g - b) / d, 6.0f);
    if (h < 0.0f) h += 6.0f;
  } else if (mx == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  return {h / 6.0f, s, l};
}

// x modulo m into 0..m.
float wrap(float x, float m) {
  float r = std::fmod(x, m);
  if (r < 0.0f) r += m;
  return r;
}

// Where the hue h (turns) falls on the scale of the range tables.
float range_hue(float h) {
  const float deg = h * 360.0f;
  const int k = std::min(static_cast<int>(std::floor(deg / 60.0f)), 5);
  const float f = deg / 60.0f - static_cast<float>(k);
  static constexpr float kSteps[6] = {0, 1, 2, 2, 3, 4};
  const float steps = (k == 0 ? f : (k == 3 ? 2.0f + f : kSteps[std::max(k, 0)]));
  return clamp01(wrap(deg - steps * 60.0f / 255.0f, 360.0f) / 360.0f);
}
}  // namespace

ToneTable identity_table() {
  return table_of([](float v) { return v; });
}

float lerp_table(std::span<const float> table, float v) {
  const std::size_t n = table.size();
  if (n == 0) return v;
  const float x = clamp01_nan(v) * static_cast<float>(n - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(x), n - 1);
  const std::size_t j = std::min(i + 1, n - 1);
  const float f = x - static_cast<float>(i);
  return (1.0f - f) * table[i] + f * table[j];
}

ToneTable curve_lut(std::span<const CurvePoint> points) {
  if (points.size() < 2) return identity_table();
  std::vector<CurvePoint> sorted(points.begin(), points.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  std::vector<double> x, y;
  for (const CurvePoint& p : sorted) {
    if (!x.empty() && std::abs(static_cast<double>(p.input) - x.back()) < 1e-6) continue;
    x.push_back(p.input);
    y.push_back(p.output);
  }
  const std::size_t n = x.size();
  if (n < 2) return identity_table();
  std::vector<double> M(n, 0.0), cp(n, 0.0), dp(n, 0.0);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const double hi = x[i + 1] - x[i], hn = x[i + 2] - x[i + 1];
    const double u = (hi + hn) / 3.0 - cp[i] * hi / 6.0;
    cp[i + 1] = (hn / 6.0) / u;
    dp[i + 1] = ((y[i + 2] - y[i + 1]) / hn - (y[i + 1] - y[i]) / hi - dp[i] * hi / 6.0) / u;
  }
  for (std::size_t i = n - 2; i >= 1; --i) M[i] = dp[i] - cp[i] * M[i + 1];
  ToneTable t(kToneSize);
  for (std::size_t k = 0; k < kToneSize; ++k) {
    const double e = static_cast<double>(k) / 4095.0;
    double v;
    if (e <= x[0]) {
      v = y[0];
    } else if (e >= x[n - 1]) {
      v = y[n - 1];
    } else {
      std::size_t j = n - 2;
      for (std::size_t s = 0; s + 1 < n; ++s)
        if (e <= x[s + 1]) {
          j = s;
          break;
        }
      const double h = x[j + 1] - x[j];
      const double A = (x[j + 1] - e) / h, B = (e - x[j]) / h;
      v = A * y[j] + B * y[j + 1] +
          h * h * (M[j] * (A * A * A - A) + M[j + 1] * (B * B * B - B)) / 6.0;
    }
    t[k] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
  return t;
}

float levels_gamma(float t, float gamma) {
  const float gm = std::isfinite(gamma) ? std::max(gamma, 0.01f) : 1.0f;
  t = clamp01_nan(t);
  if (gm <= 1.0001f) return std::pow(t, 1.0f / gm);
  const float E = std::pow(2.0f, gm);
  const float k = 2.0f * std::pow(E, -gm / (gm - 1.0f));
  const float p = 1.0f / gm;
  if (t >= k || k <= 0.0f) return std::pow(t, p);
  const float c = t / k, c2 = c * c, c3 = c2 * c;
  return E * k * (c - 2.0f * c2 + c3) + std::pow(k, p) * (3.0f * c2 - 2.0f * c3) +
         (std::pow(k, p - 1.0f) / gm) * k * (c3 - c2);
}

float levels_q(const LevelsChannel& ch, bool quantise, float v, float levels) {
  const float range = std::max(ch.in_white - ch.in_black, 1e-6f);
  float t;
  if (quantise && std::isfinite(levels) && levels >= 1.0f) {
    const float L = levels;
    t = clamp01_nan((nearest(v * L) / L - ch.in_black) / range);
    t = std::floor(L * t + 0.5f + 0.001f) / L;
  } else {
    t = clamp01_nan((v - ch.in_black) / range);
  }
  return ch.out_black + levels_gamma(t, ch.gamma) * (ch.out_white - ch.out_black);
}

std::array<ToneTable, 4> tone_luts_q(const Adjustment& adjustment, bool q, float L) {
  if (const auto* lv = std::get_if<Adjustment::Levels>(&adjustment.kind)) {
    const LevelsChannel& M = lv->space == ToneSpace::Lab ? kIdentityChannel : lv->master;
    std::array<ToneTable, 4> out;
    for (std::size_t k = 0; k < 3; ++k)
      out[k] = table_of(
          [&](float v) { return levels_q(M, q, levels_q(lv->per_channel[k], q, v, L), L); });
    const LevelsChannel& K = lv->space == ToneSpace::Cmyk ? lv->black : kIdentityChannel;
    out[3] = table_of([&](float v) { return levels_q(M, q, levels_q(K, q, v, L), L); });
    return out;
  }
  if (const auto* cv = std::get_if<Adjustment::Curves>(&adjustment.kind)) {
    const ToneTable MT = cv->space == ToneSpace::Lab ? identity_table() : curve_lut(cv->master);
    std::array<ToneTable, 4> out;
    for (std::size_t k = 0; k < 3; ++k) out[k] = compose_tables(curve_lut(cv->per_channel[k]), MT);
    out[3] =
        compose_tables(cv->space == ToneSpace::Cmyk ? curve_lut(cv->black) : identity_table(), MT);
    return out;
  }
  const ToneTable id = identity_table();
  return {id, id, id, id};
}

std::array<ToneTable, 4> tone_luts_depth(const Adjustment& adjustment,
                                         std::optional<SampleType> depth) {
  if (depth == SampleType::F32) {
    if (const auto* lv = std::get_if<Adjustment::Levels>(&adjustment.kind);
        lv && lv->space == ToneSpace::Rgb) {
      const auto F = [](const LevelsChannel& c, float v) {
        const float t = (v - c.in_black) / std::max(c.in_white - c.in_black, 1e-6f);
        const float s = t > 0.0f ? 1.0f : (t < 0.0f ? -1.0f : 0.0f);
        return c.out_black + (c.out_white - c.out_black) * s *
                                 std::pow(std::abs(t), 1.0f / std::max(c.gamma, 0.01f));
      };
      std::array<ToneTable, 4> out;
      for (std::size_t k = 0; k < 3; ++k)
        out[k] =
            table_of([&](float v) { return clamp01_nan(F(lv->master, F(lv->per_channel[k], v))); });
      out[3] = identity_table();
      return out;
    }
  }
  if (depth == SampleType::U8) return tone_luts_q(adjustment, true, 255.0f);
  if (depth == SampleType::U16) return tone_luts_q(adjustment, true, 32768.0f);
  return tone_luts_q(adjustment, false, 0.0f);
}

float modern_brightness(float v, float brightness) {
  if (brightness == 0.0f || !std::isfinite(brightness)) return v;
  const float b = std::clamp(brightness, -150.0f, 150.0f);
  const float g = clamp01_nan(v);
  float r;
  if (b > 0.0f && b <= 100.0f) {
    r = brightness_curve(g, std::pow(2.0f, b / 110.0f));
  } else if (b > 100.0f) {
    r = brightness_curve(brightness_curve(g, kH100), std::pow(2.0f, (b - 100.0f) / 110.0f));
  } else if (b >= -100.0f) {
    r = (g <= 0.0f || g >= 1.0f) ? g : brightness_inverse(g, std::pow(2.0f, -b / 110.0f));
  } else {
    r = (g <= 0.0f || g >= 1.0f) ? g
                                 : brightness_inverse(g, std::pow(2.0f, (-100.0f - b) / 110.0f));
    if (r > 0.0f && r < 1.0f) r = brightness_inverse(r, kH100);
  }
  return clamp01(r);
}

ToneTable brightness_contrast_lut(bool legacy, float brightness, float contrast) {
  if (legacy) return table_of([&](float v) { return legacy_bc(v, brightness, contrast); });
  return table_of([&](float v) {
    const float h = clamp01(modern_brightness(v, brightness));
    if (contrast == 0.0f || !std::isfinite(contrast)) return h;
    const float kc = std::clamp(contrast, -50.0f, 100.0f) * 0.0076f;
    const float A = (1.0f - kc) / 2.0f, B = (1.0f + kc) / 2.0f;
    const auto H = [&](float x) {
      const float x2 = x * x, x3 = x2 * x;
      return 0.5f * (3.0f * x2 - 2.0f * x3) + A * (x - 2.0f * x2 + x3) + B * (x3 - x2);
    };
    return h <= 0.5f ? clamp01(H(2.0f * h)) : clamp01(1.0f - H(2.0f * (1.0f - h)));
  });
}

ToneTable vibrance_lut(float vibrance) {
  const float v = std::isfinite(vibrance) ? std::clamp(vibrance, -100.0f, 100.0f) : 0.0f;
  int lower;  // index of the lower key: -100, -50, 0, 50
  if (v <= -50.0f)
    lower = 0;
  else if (v <= 0.0f)
    lower = 1;
  else if (v <= 50.0f)
    lower = 2;
  else
    lower = 3;
  const float t = (v - (-100.0f + 50.0f * static_cast<float>(lower))) / 50.0f;
  return table_of(
      [&](float s) { return (1.0f - t) * vib_key(lower, s) + t * vib_key(lower + 1, s); });
}

Stops by_location(const Stops& stops) {
  Stops out = stops;
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  return out;
}

std::array<float, 3> hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  const auto ch = [&](float t) {
    t = wrap(t, 1.0f);
    if (t < 0.16666667f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 0.6666667f) return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
  };
  return {ch(h + 0.33333334f), ch(h), ch(h - 0.33333334f)};
}

std::array<ToneTable, 3> hue_range_tables(
    const std::array<corvanthel_doc::adjust::HueRange, 6>& ranges) {
  std::array<ToneTable, 3> t{ToneTable(kToneSize, 0.0f), ToneTable(kToneSize, 0.0f),
                             ToneTable(kToneSize, 0.0f)};
  for (const auto& r : ranges) {
    if (r.hue == 0.0f && r.saturation == 0.0f && r.lightness == 0.0f) continue;
    const float s = std::max(r.saturation / 100.0f, -1.0f);
    float X;
    if (!std::isfinite(r.saturation)) {
      X = 0.0f;
    } else if (s <= 0.0f) {
      X = s;
    } else {
      const float m = std::min(s, 0.999f);
      X = m / (1.0f - m);
    }
    const auto fin = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const float b0 = fin(r.bounds[0]);
    const float r1 = wrap(fin(r.bounds[1]) - b0, 360.0f);
    const float r2 = std::max(r1, wrap(fin(r.bounds[2]) - b0, 360.0f));
    const float r3 = std::max(r2, wrap(fin(r.bounds[3]) - b0, 360.0f));
    for (std::size_t k = 0; k < kToneSize; ++k) {
      const float h = static_cast<float>(k) / 4095.0f * 360.0f;
      const float x = std::isfinite(h) ? wrap(h - b0, 360.0f) : 0.0f;
      float w;
      if (x <= r1)
        w = r1 > 0.0f ? x / r1 : 1.0f;
      else if (x <= r2)
        w = 1.0f;
      else if (x > r3)
        w = 0.0f;
      else
        w = r3 > r2 ? (r3 - x) / (r3 - r2) : 1.0f;
      t[0][k] += r.hue * w;
      t[1][k] += X * w;
      t[2][k] += r.lightness * w / 100.0f;
    }
  }
  return t;
}

std::array<float, 3> hue_saturation_ranged(std::array<float, 3> rgb, bool is_float, bool ranged,
                                           float shift, float sat, float ml, float rl) {
  const auto hsl = to_hsl(rgb[0], rgb[1], rgb[2]);
  rgb = hsl_to_rgb(wrap(hsl[0] + shift / 360.0f, 1.0f), hsl[1], hsl[2]);
  {
    const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    if (rl > 0.0f)
      for (float& c : rgb) c += (mx - c) * rl;
    else if (rl < 0.0f)
      for (float& c : rgb) c += (mn - c) * (-rl);
  }
  const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
  const float mid = (mx + mn) / 2.0f;
  float k;
  if (sat > 0.0f) {
    k = 1.0f / std::max(1.0f - sat, 1e-6f);
    if (!is_float) {
      if (mn < mid) k = std::min(k, mid / (mid - mn));
      if (ranged && mx > mid)
        k = std::min(std::max(k, 1.0f), std::max((1.0f - mid) / (mx - mid), 1.0f));
    }
  } else {
    k = 1.0f + sat;
  }
  for (float& c : rgb) {
    c = mid + (c - mid) * k;
    if (ml > 0.0f)
      c = c + (1.0f - c) * ml;
    else if (ml < 0.0f)
      c = c * (1.0f + ml);
    c = clamp01_nan(c);
  }
  return rgb;
}

std::array<ToneTable, 3> color_balance_luts(std::array<float, 3> shadows,
                                            std::array<float, 3> midtones,
                                            std::array<float, 3> highlights,
                                            bool preserve_luminosity) {
  for (auto* a : {&shadows, &midtones, &highlights})
    for (float& v : *a) v = std::isfinite(v) ? std::clamp(v, -100.0f, 100.0f) : 0.0f;
  std::array<float, 3> black{}, white{}, e{};
  if (!preserve_luminosity) {
    for (std::size_t c = 0; c < 3; ++c) {
      black[c] = std::max(-shadows[c], 0.0f) / 255.0f;
      white[c] = std::max(highlights[c], 0.0f) / 255.0f;
      e[c] = midtones[c] / 100.0f + (shadows[c] + highlights[c]) / 200.0f;
    }
  } else {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (shadows[j] > 0.0f && c != j) black[c] += shadows[j] / 255.0f;
        if (shadows[j] <= 0.0f && c == j) black[c] += std::abs(shadows[j]) / 255.0f;
        if (highlights[j] > 0.0f && c == j) white[c] += highlights[j] / 255.0f;
        if (highlights[j] <= 0.0f && c != j) white[c] += std::abs(highlights[j]) / 255.0f;
      }
    }
    const float mm = (std::max({midtones[0], midtones[1], midtones[2]}) +
                      std::min({midtones[0], midtones[1], midtones[2]})) /
                     2.0f;
    for (std::size_t c = 0; c < 3; ++c) e[c] = (midtones[c] - mm) / 100.0f;
  }
  std::array<ToneTable, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    const float gamma = std::round(std::pow(2.0f, e[c]) * 100.0f) / 100.0f;
    const float b = std::min(black[c], 0.99f);
    const float top = 1.0f - std::min(white[c], 0.99f);
    const float range = std::max(top - b, 0.001f);
    out[c] = table_of(
        [&](float v) { return clamp01_nan(levels_gamma(clamp01_nan((v - b) / range), gamma)); });
  }
  return out;
}

namespace {

float lum(const std::array<float, 3>& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

std::array<float, 3> clip_color(std::array<float, 3> c) {
  const float L = lum(c);
  const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  if (n < 0.0f)
    for (float& v : c) v = std::abs(L - n) < 1e-12f ? L : L + (v - L) * L / (L - n);
  if (x > 1.0f)
    for (float& v : c) v = std::abs(x - L) < 1e-12f ? L : L + (v - L) * (1.0f - L) / (x - L);
  return c;
}

std::array<float, 3> set_lum(std::array<float, 3> c, float l) {
  const float d = l - lum(c);
  for (float& v : c) v += d;
  return clip_color(c);
}

}  // namespace

std::array<float, 3> selective_color(std::array<float, 3> c, bool relative,
                                     const std::array<std::array<float, 4>, 9>& adjustments) {
  const float R = c[0], G = c[1], B = c[2];
  const float mx = std::max({R, G, B}), mn = std::min({R, G, B});
  const float md = R + G + B - mx - mn;
  const std::array<float, 9> w = {
      R >= mx ? mx - md : 0.0f,           B <= mn ? md - mn : 0.0f,
      G >= mx ? mx - md : 0.0f,           R <= mn ? md - mn : 0.0f,
      B >= mx ? mx - md : 0.0f,           G <= mn ? md - mn : 0.0f,
      std::max((mn - 0.5f) * 2.0f, 0.0f), clamp01(1.0f - std::abs(mx - 0.5f) - std::abs(mn - 0.5f)),
      std::max((0.5f - mx) * 2.0f, 0.0f)};
  const std::array<float, 3> ink = {1.0f - R, 1.0f - G, 1.0f - B};
  std::array<float, 3> delta{};
  for (std::size_t f = 0; f < 9; ++f) {
    if (!(w[f] > 0.0f)) continue;
    const float ak = adjustments[f][3] / 100.0f;
    for (std::size_t i = 0; i < 3; ++i) {
      const float a = adjustments[f][i] / 100.0f;
      const float target = relative ? ink[i] * (1.0f + a) * (1.0f + ak) : ink[i] + a + ak;
      delta[i] += (clamp01_nan(target) - ink[i]) * w[f];
    }
  }
  for (std::size_t i = 0; i < 3; ++i) c[i] = clamp01_nan(c[i] - delta[i]);
  return c;
}

std::array<float, 9> photo_filter_matrix(std::array<float, 3> color, bool preserve, float density) {
  const float fr = srgb_decode(clamp01_nan(color[0])), fg = srgb_decode(clamp01_nan(color[1])),
              fb = srgb_decode(clamp01_nan(color[2]));
  const float d = std::isfinite(density) ? std::clamp(density, 0.0f, 1.0f) : 0.0f;
  static constexpr float Bm[9] = {0.436074f, 0.385064f, 0.14308f,  0.222504f, 0.716878f,
                                  0.060618f, 0.013932f, 0.097104f, 0.714173f};
  static constexpr float Am[9] = {3.133856f, -1.616867f, -0.490615f, -0.978768f, 1.916142f,
                                  0.033454f, 0.071945f,  -0.228991f, 1.405243f};
  const float X = Bm[0] * fr + Bm[1] * fg + Bm[2] * fb;
  const float Y = Bm[3] * fr + Bm[4] * fg + Bm[5] * fb;
  const float Z = Bm[6] * fr + Bm[7] * fg + Bm[8] * fb;
  float sc[3] = {(1.0f - d) + d * X / 0.96422f, (1.0f - d) + d * Y, (1.0f - d) + d * Z / 0.82521f};
  if (preserve && sc[1] > 1e-6f) {
    const float y = sc[1];
    for (float& v : sc) v /= y;
  }
  std::array<float, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float v = 0.0f;
      for (int k = 0; k < 3; ++k) v += Am[i * 3 + k] * sc[k] * Bm[k * 3 + j];
      m[std::size_t(i * 3 + j)] = v;
    }
  return m;
}

std::array<float, 3> lut3d_sample(std::span<const float> table, std::uint32_t size,
                                  std::array<float, 3> rgb, bool tetrahedral) {
  const std::size_t N = size;
  std::array<std::size_t, 3> i;
  std::array<float, 3> f;
  for (std::size_t c = 0; c < 3; ++c) {
    const float x = clamp01_nan(rgb[c]) * static_cast<float>(N - 1);
    i[c] = std::min(static_cast<std::size_t>(x), N - 2);
    f[c] = x - static_cast<float>(i[c]);
  }
  const auto at = [&](std::size_t x, std::size_t y, std::size_t z) {
    const std::size_t o = (((i[2] + z) * N + (i[1] + y)) * N + (i[0] + x)) * 3;
    return std::array<float, 3>{table[o], table[o + 1], table[o + 2]};
  };
  std::array<float, 3> out{};
  const auto add = [&](float w, const std::array<float, 3>& v) {
    for (std::size_t c = 0; c < 3; ++c) out[c] += w * v[c];
  };
  const float fr = f[0], fg = f[1], fb = f[2];
  if (!tetrahedral) {
    for (std::size_t z = 0; z < 2; ++z)
      for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 2; ++x)
          add((x ? fr : 1.0f - fr) * (y ? fg : 1.0f - fg) * (z ? fb : 1.0f - fb), at(x, y, z));
    return out;
  }
  if (fr > fg && fg > fb) {
    add(1 - fr, at(0, 0, 0));
    add(fr - fg, at(1, 0, 0));
    add(fg - fb, at(1, 1, 0));
    add(fb, at(1, 1, 1));
  } else if (fr > fb && fb >= fg) {
    add(1 - fr, at(0, 0, 0));
    add(fr - fb, at(1, 0, 0));
    add(fb - fg, at(1, 0, 1));
    add(fg, at(1, 1, 1));
  } else if (fb >= fr && fr > fg) {
    add(1 - fb, at(0, 0, 0));
    add(fb - fr, at(0, 0, 1));
    add(fr - fg, at(1, 0, 1));
    add(fg, at(1, 1, 1));
  } else if (fb > fg && fg >= fr) {
    add(1 - fb, at(0, 0, 0));
    add(fb - fg, at(0, 0, 1));
    add(fg - fr, at(0, 1, 1));
    add(fr, at(1, 1, 1));
  } else if (fg >= fb && fb > fr) {
    add(1 - fg, at(0, 0, 0));
    add(fg - fb, at(0, 1, 0));
    add(fb - fr, at(0, 1, 1));
    add(fr, at(1, 1, 1));
  } else {
    add(1 - fg, at(0, 0, 0));
    add(fg - fr, at(0, 1, 0));
    add(fr - fb, at(1, 1, 0));
    add(fb, at(1, 1, 1));
  }
  return out;
}

void apply_depth(const Adjustment& adjustment, Buffer& buffer, std::optional<float> adjust_gamma,
                 std::optional<SampleType> depth) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Adjustment::BrightnessContrast>) {
          if (a.legacy) {
            each_pixel(buffer, [&](Rgba& p) {
              for (int c = 0; c < 3; ++c) p[c] = legacy_bc(p[c], a.brightness, a.contrast);
            });
          } else {
            const ToneTable t = brightness_contrast_lut(false, a.brightness, a.contrast);
            each_pixel(buffer, [&](Rgba& p) {
              for (int c = 0; c < 3; ++c) p[c] = lerp_table(t, p[c]);
            });
          }
        } else if constexpr (std::is_same_v<T, Adjustment::Levels> ||
                             std::is_same_v<T, Adjustment::Curves>) {
          apply_tone(buffer, tone_luts_depth(adjustment, depth), a.space);
        } else if constexpr (std::is_same_v<T, Adjustment::Exposure>) {
          const float gain = std::pow(2.0f, a.exposure);
          const float te = adjust_gamma.value_or(2.2f);
          const float g = std::max(a.gamma, 0.01f);
          each_pixel(buffer, [&](Rgba& p) {
            for (int c = 0; c < 3; ++c) {
              const float lin = std::pow(std::max(p[c], 0.0f), te);
              float x = std::max(a.offset + gain * lin, 0.0f);
              x = std::max(std::pow(x, 1.0f / g), 0.0f);
              p[c] = clamp01_nan(std::pow(x, 1.0f / te));
            }
          });
        } else if constexpr (std::is_same_v<T, Adjustment::Vibrance>) {
          const ToneTable F = vibrance_lut(a.vibrance);
          const float ks = 1.0f + std::clamp(a.saturation / 100.0f, -1.0f, 1.0f);
          each_pixel(buffer, [&](Rgba& p) {
            std::array<float, 3> l;
            for (std::size_t c = 0; c < 3; ++c)
              l[c] =
                  adjust_gamma ? std::pow(std::max(p[c], 0.0f), *adjust_gamma) : srgb_decode(p[c]);
            const float mx = std::max({l[0], l[1], l[2]}), mn = std::min({l[0], l[1], l[2]});
            if (mx > 0.0f) {
              const float w = lerp_table(F, clamp01(1.0f - mn / mx));
              for (float& c : l) c = std::max(mx - (mx - c) * w, 0.0f);
            }
            const float Y = 0.29f * l[0] + 0.71f * l[1];
            for (float& c : l) c = std::max(Y + (c - Y) * ks, 0.0f);
            for (std::size_t c = 0; c < 3; ++c)
              p[c] = clamp01_nan(adjust_gamma ? std::pow(l[c], 1.0f / *adjust_gamma)
                                              : srgb_encode(l[c]));
          });
        } else if constexpr (std::is_same_v<T, Adjustment::HueSaturation>) {
          const float sM = std::max(a.saturation / 100.0f, -1.0f);
          const float mk = !std::isfinite(a.saturation) ? 1.0f
                           : sM <= 0.0f                 ? 1.0f + sM
                                                        : 1.0f / (1.0f - std::min(sM, 0.999f));
          const float lM = a.lightness / 100.0f;
          const float cs = std::min(std::abs(sM), 1.0f);
          bool any_range = false;
          for (const auto& r : a.ranges)
            any_range |= r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
          const bool ranged = !a.colorize && any_range;
          const std::array<ToneTable, 3> rt =
              ranged ? hue_range_tables(a.ranges) : std::array<ToneTable, 3>{};
          const bool is_float = depth == SampleType::F32;
          each_pixel(buffer, [&](Rgba& p) {
            const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
            if (a.colorize) {
              const float light = std::clamp(lM, -1.0f, 1.0f);
              const float l = (mx + mn) / 2.0f;
              const float l2 = light > 0.0f ? l + (1.0f - l) * light : l * (1.0f + light);
              const auto c = hsl_to_rgb(wrap(a.hue, 360.0f) / 360.0f, cs, l2);
              for (std::size_t i = 0; i < 3; ++i) p[i] = clamp01_nan(c[i]);
              return;
            }
            float dh = 0.0f, dl = 0.0f, K = mk;
            if (ranged) {
              const float r = range_hue(to_hsl(p[0], p[1], p[2])[0]);
              const float cw = std::min(4.0f * (mx - mn), 1.0f);
              dh = cw * lerp_table(rt[0], r);
              const float ds = cw * lerp_table(rt[1], r);
              dl = cw * lerp_table(rt[2], r);
              K = mk * (1.0f + std::max(ds, -1.0f));
            }
            const float sat = K - 1.0f > 0.0f ? 1.0f - 1.0f / K : std::max(K - 1.0f, -1.0f);
            const auto c =
                hue_saturation_ranged({p[0], p[1], p[2]}, is_float, ranged, a.hue + dh, sat,
                                      std::clamp(lM, -1.0f, 1.0f), std::clamp(dl, -1.0f, 1.0f));
            p = {c[0], c[1], c[2], p[3]};
          });
        } else if constexpr (std::is_same_v<T, Adjustment::ColorBalance>) {
          const auto t =
              color_balance_luts(a.shadows, a.midtones, a.highlights, a.preserve_luminosity);
          each_pixel(buffer, [&](Rgba& p) {
            for (std::size_t c = 0; c < 3; ++c) p[c] = lerp_table(t[c], p[c]);
          });
        } else if constexpr (std::is_same_v<T, Adjustment::SelectiveColor>) {
          each_pixel(buffer, [&](Rgba& p) {
            const auto c = selective_color({p[0], p[1], p[2]}, a.relative, a.adjustments);
            p = {c[0], c[1], c[2], p[3]};
          });
        } else if constexpr (std::is_same_v<T, Adjustment::PhotoFilter>) {
          const auto m = photo_filter_matrix(a.color, a.preserve_luminosity, a.density);
          const bool keep_lum = a.preserve_luminosity && depth != SampleType::F32;
          each_pixel(buffer, [&](Rgba& p) {
            std::array<float, 3> l;
            for (std::size_t c = 0; c < 3; ++c)
              l[c] =
                  adjust_gamma ? std::pow(std::max(p[c], 0.0f), *adjust_gamma) : srgb_decode(p[c]);
            std::array<float, 3> f;
            for (std::size_t r = 0; r < 3; ++r) {
              const float v =
                  std::max(m[r * 3] * l[0] + m[r * 3 + 1] * l[1] + m[r * 3 + 2] * l[2], 0.0f);
              f[r] = adjust_gamma ? std::pow(v, 1.0f / *adjust_gamma) : srgb_encode(v);
            }
            if (keep_lum) f = set_lum(f, lum({p[0], p[1], p[2]}));
            for (std::size_t c = 0; c < 3; ++c) p[c] = clamp01_nan(f[c]);
          });
        } else if constexpr (std::is_same_v<T, Adjustment::BlackWhite>) {
          each_pixel(buffer, [&](Rgba& p) {
            const float R = p[0], G = p[1], B = p[2];
            const float mx = std::max({R, G, B}), mn = std::min({R, G, B});
            const float md = R + G + B - mx - mn;
            const std::size_t primary = (R >= G && R >= B) ? 0 : (G >= B ? 2 : 4);
            const std::size_t secondary = (B <= R && B <= G) ? 1 : (R > G ? 5 : 3);
            const float gray = clamp01_nan(mn + (md - mn) * a.weights[secondary] / 100.0f +
                                           (mx - md) * a.weights[primary] / 100.0f);
            if (!a.tint) {
              p[0] = p[1] = p[2] = gray;
              return;
            }
            const auto c = set_lum(*a.tint, gray);
            for (std::size_t i = 0; i < 3; ++i) p[i] = clamp01_nan(c[i]);
          });
        } else if constexpr (std::is_same_v<T, Adjustment::ChannelMixer>) {
          each_pixel(buffer, [&](Rgba& p) {
            std::array<float, 3> o;
            for (std::size_t r = 0; r < 3; ++r) {
              const auto& m = a.matrix[r];
              o[r] = clamp01_nan(m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]);
            }
            if (a.monochrome) o[1] = o[2] = o[0];
            p = {o[0], o[1], o[2], p[3]};
          });
        } else if constexpr (std::is_same_v<T, Adjustment::ColorLookup>) {
          if (!a.lut || a.size < 2) return;
          const std::uint64_t n = a.size;
          const std::uint64_t cube =
              n * n * n;  // size < 2^32, so n³ overflows only through the product
          if (cube / n / n != n || cube > std::numeric_limits<std::uint64_t>::max() / 3) return;
          if (a.lut->size() < cube * 3) return;
          for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
            Rgba& p = buffer.pixels[i];
            if (!(p[3] > 0.0f)) continue;
            auto c = lut3d_sample(*a.lut, a.size, {p[0], p[1], p[2]}, a.tetrahedral);
            if (a.dither) {
              const float d = dither_offset(buffer.rect, i);
              for (float& v : c) v = clamp01_nan(v + d);
            }
            p = {c[0], c[1], c[2], p[3]};
          }
        } else if constexpr (std::is_same_v<T, Adjustment::Invert>) {
          each_pixel(buffer, [](Rgba& p) {
            for (int c = 0; c < 3; ++c) p[c] = 1.0f - p[c];
          });
        } else if constexpr (std::is_same_v<T, Adjustment::Posterize>) {
          const float L = static_cast<float>(std::clamp<std::uint32_t>(a.levels, 2, 255));
          each_pixel(buffer, [&](Rgba& p) {
            for (int c = 0; c < 3; ++c) {
              const float q = nearest(clamp01_nan(p[c]) * 255.0f);
              const float k = std::min(std::floor(q * L * 0.00390625f), L - 1.0f);
              p[c] = std::floor(k * 255.0f / (L - 1.0f)) / 255.0f;
            }
          });
        } else if constexpr (std::is_same_v<T, Adjustment::Threshold>) {
          const float T = nearest(a.level * 255.0f);
          each_pixel(buffer, [&](Rgba& p) {
            const float Y = nearest((0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) * 255.0f);
            const float v = Y < T ? 0.0f : 1.0f;
            p[0] = p[1] = p[2] = v;
          });
        } else if constexpr (std::is_same_v<T, Adjustment::GradientMap>) {
          const Stops stops = by_location(a.stops);
          for (std::size_t n = 0; n < buffer.pixels.size(); ++n) {
            Rgba& p = buffer.pixels[n];
            if (!(p[3] > 0.0f)) continue;
            float t = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
            if (a.reverse) t = 1.0f - t;
            const auto col = stop_colour(stops, t);
            const float d = a.dither ? dither_offset(buffer.rect, n) : 0.0f;
            for (std::size_t c = 0; c < 3; ++c) p[c] = a.dither ? clamp01_nan(col[c] + d) : col[c];
          }
        } else {
          // Adjustments kept unread change nothing.
        }
      },
      adjustment.kind);
}

}  // namespace adjust

void apply_adjustment(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer,
                      const Ctx& ctx) {
  using corvanthel_doc::adjust::Adjustment;
  using corvanthel_doc::adjust::ToneSpace;
  if (ctx.mode != ColorMode::Lab) {
    adjust::apply_depth(adjustment, buffer, ctx.adjust_gamma, ctx.depth);
    return;
  }
  const auto& k = adjustment.kind;
  const auto* lv = std::get_if<Adjustment::Levels>(&k);
  const auto* cv = std::get_if<Adjustment::Curves>(&k);
  if ((lv && lv->space == ToneSpace::Lab) || (cv && cv->space == ToneSpace::Lab)) {
    const auto t = adjust::tone_luts_depth(adjustment, ctx.depth);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = 100.0f * adjust::lerp_table(t[0], lab[0] / 100.0f);
      const float a = 255.0f * adjust::lerp_table(t[1], (lab[1] + 128.0f) / 255.0f) - 128.0f;
      const float b = 255.0f * adjust::lerp_table(t[2], (lab[2] + 128.0f) / 255.0f) - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, a, b);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  if (const auto* th = std::get_if<Adjustment::Threshold>(&k)) {
    const float T = std::round(th->level * 255.0f);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = T <= std::round(lab[0] / 100.0f * 255.0f) ? 100.0f : 0.0f;
      const float z = 255.0f * 0.5019608f - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, z, z);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  if (const auto* gm = std::get_if<Adjustment::GradientMap>(&k)) {
    const auto stops = adjust::by_location(gm->stops);
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float v = lab[0] / 100.0f;
      const float t = std::clamp(gm->reverse ? 1.0f - v : v, 0.0f, 1.0f);
      const auto col =
          stops.empty() ? std::array<float, 3>{t, t, t} : adjust::stop_colour(stops, t);
      p = {col[0], col[1], col[2], p[3]};
    }
    return;
  }
  const bool invert = std::holds_alternative<Adjustment::Invert>(k);
  const bool bc = std::holds_alternative<Adjustment::BrightnessContrast>(k);
  if (bc || invert || std::holds_alternative<Adjustment::Posterize>(k)) {
    // The adjustment's response to a grey ramp acts on L (and on a and b unless
    // Brightness/Contrast).
    Buffer ramp = Buffer::transparent(Rect{0, 0, 4096, 1});
    for (std::size_t i = 0; i < ramp.pixels.size(); ++i) {
      const float v = static_cast<float>(i) / 4095.0f;
      ramp.pixels[i] = {v, v, v, 1.0f};
    }
    adjust::apply_depth(adjustment, ramp, ctx.adjust_gamma, ctx.depth);
    adjust::ToneTable tl(adjust::kToneSize);
    for (std::size_t i = 0; i < tl.size(); ++i) tl[i] = ramp.pixels[i][0];
    const adjust::ToneTable tab = bc ? adjust::identity_table() : tl;
    const float s = invert && ctx.depth != SampleType::U8 ? 256.0f : 255.0f;
    for (Rgba& p : buffer.pixels) {
      if (!(p[3] > 0.0f)) continue;
      const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
      const float L = 100.0f * adjust::lerp_table(tl, lab[0] / 100.0f);
      const float a = s * adjust::lerp_table(tab, (lab[1] + 128.0f) / s) - 128.0f;
      const float b = s * adjust::lerp_table(tab, (lab[2] + 128.0f) / s) - 128.0f;
      const auto rgb = corvanthel_color::convert::lab_to_srgb_unclamped(L, a, b);
      p = {rgb[0], rgb[1], rgb[2], p[3]};
    }
    return;
  }
  for (Rgba& p : buffer.pixels)
    for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c], 0.0f, 1.0f);
  adjust::apply_depth(adjustment, buffer, ctx.adjust_gamma, ctx.depth);
}

}  // namespace corvanthel_compose
