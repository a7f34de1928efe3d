// The one-dimensional tables of the tone adjustments: the curve through a Curves channel's
// points, the Levels mapping and its quantisation, the four tone tables of a Levels or Curves
// adjustment, the Brightness/Contrast and Vibrance tables, and the order of gradient stops.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "adjust_kernels.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_doc/adjust.hpp"

namespace corvanthel_compose::adjust {

using corvanthel_color::SampleType;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::adjust::LevelsChannel;
using corvanthel_doc::adjust::ToneSpace;
using namespace detail;

namespace detail {

// The sign of the contrast decides the order. From 0 up, brightness shifts the value first and
// contrast stretches the sum; below 0, contrast flattens the value and brightness is added at full
// size.
float legacy_bc(float v, float brightness, float contrast) {
  // The cap at 99 keeps the divisor 1 - m at about 0.01 or more; at 100 it would be 0.
  const float c = std::clamp(contrast, -100.0f, 99.0f);
  const float m = c / 100.0f;
  const float b = brightness / 255.0f;
  if (c >= 0.0f) return clamp01(((v + b) - 0.5f) / (1.0f - m) + 0.5f);
  return clamp01(b + ((v - 0.5f) * (1.0f + m) + 0.5f));
}

}  // namespace detail

namespace {

// The brightness curve of slope h: linear to 0.5 and then a smooth bend to 1.
float brightness_curve(float g, float h) {
  const float l = 0.5f / h;
  if (g <= l) return h * g;
  const float m = (g - l) / (1.0f - l);
  // The slope at white is 1 for h = 1 and falls as h grows, held at 0.1 from h = 1.75 on.
  const float s = std::max(1.0f / (12.0f * (h - 1.0f) + 1.0f), 0.1f);
  const float m2 = m * m, m3 = m2 * m;
  // Cubic Hermite from (l, 0.5) to (1, 1) with end slopes h and s. Starting at slope h, it joins
  // the straight part without a kink.
  return 0.5f * (2.0f * m3 - 3.0f * m2 + 1.0f) + (3.0f * m2 - 2.0f * m3) +
         h * (1.0f - l) * (m - 2.0f * m2 + m3) + s * (1.0f - l) * (m3 - m2);
}

// Bisection, which relies on brightness_curve rising with g for the slopes used here. It closes in
// on an end without landing on it: g = 0 gives about 2^-33, so modern_brightness handles 0 and 1
// itself.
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

// The slope 2^(100/110) that brightness 100 reaches, so the ranges beyond ±100 continue where the
// nearer ones end.
constexpr float kH100 = 1.8778619f;

// Saturation knots shared by the rows of kVibKeys. They must ascend from 0 to 1, because vib_key
// takes the last knot not above its value.
constexpr std::array<float, 31> kVibBreaks = {
    0,      0.1537, 0.2639, 0.2788, 0.2946, 0.3092, 0.352,  0.4013, 0.5812, 0.6238, 0.6557,
    0.6938, 0.7268, 0.76,   0.7813, 0.8174, 0.8259, 0.8575, 0.8707, 0.9194, 0.9277, 0.944,
    0.9555, 0.9599, 0.9664, 0.9788, 0.9816, 0.9834, 0.9851, 0.9879, 1};
// One row for each of vibrance -100, -50, 0, 50 and 100; the middle row of ones makes vibrance 0
// neutral.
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

// Linear between knots. For key 4 and s = 2/3, segment 10 starts at 0.6557, f is about 0.288, and
// the result is 1.1942 - 0.0178 * 0.288 = 1.1891.
float vib_key(int key, float s) {
  int a = 0;
  // Stopping at 29 keeps a + 1 inside the rows; s = 1 then reads the last knot through f = 1.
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

}  // namespace

ToneTable identity_table() {
  return table_of([](float v) { return v; });
}

float lerp_table(std::span<const float> table, float v) { return lerp_tone(table, v); }

// Natural cubic spline through the points, flat beyond the outermost ones. Fewer than two distinct
// inputs give the identity.
ToneTable curve_lut(std::span<const CurvePoint> points) {
  if (points.size() < 2) return identity_table();
  std::vector<CurvePoint> sorted(points.begin(), points.end());
  // Stable, so among points of equal input the first one given is the one kept below.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  std::vector<double> x, y;
  for (const CurvePoint& p : sorted) {
    // Dropping inputs this close to the last kept one also keeps the interval widths, which are
    // divisors below, away from 0.
    if (!x.empty() && std::abs(static_cast<double>(p.input) - x.back()) < 1e-6) continue;
    x.push_back(p.input);
    y.push_back(p.output);
  }
  const std::size_t n = x.size();
  if (n < 2) return identity_table();
  std::vector<double> M(n, 0.0), cp(n, 0.0), dp(n, 0.0);
  // Forward elimination of the tridiagonal system for the second derivatives M at the inner
  // points. For (0, 0), (0.5, 0.75), (1, 1), u is 1/3 and the slope change is 0.5 - 1.5 = -1, so
  // dp[1] = -3.
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const double hi = x[i + 1] - x[i], hn = x[i + 2] - x[i + 1];
    const double u = (hi + hn) / 3.0 - cp[i] * hi / 6.0;
    cp[i + 1] = (hn / 6.0) / u;
    dp[i + 1] = ((y[i + 2] - y[i + 1]) / hn - (y[i + 1] - y[i]) / hi - dp[i] * hi / 6.0) / u;
  }
  // Back substitution. M[0] and M[n - 1] stay 0, the natural end condition. With two points the
  // loop does not run, and the curve is a straight line.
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
      // The cubic term vanishes where A or B is 1, so the curve passes through the points. Between
      // them it can overshoot, hence the clamp below.
      v = A * y[j] + B * y[j + 1] +
          h * h * (M[j] * (A * A * A - A) + M[j + 1] * (B * B * B - B)) / 6.0;
    }
    t[k] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
  return t;
}

// The power 1 / gamma, except that above gamma 1 a cubic replaces it below k, since the power is
// infinitely steep at 0. The cubic leaves 0 with slope E and meets the power at k in value and
// slope. Gamma 2 gives E = 4 and k = 0.125.
float levels_gamma(float t, float gamma) {
  const float gm = std::isfinite(gamma) ? std::max(gamma, 0.01f) : 1.0f;
  t = clamp01_nan(t);
  if (gm <= 1.0001f) return std::pow(t, 1.0f / gm);
  const float E = std::pow(2.0f, gm);
  const float k = 2.0f * std::pow(E, -gm / (gm - 1.0f));
  const float p = 1.0f / gm;
  // For gamma just above 1, k underflows to 0 (near 2^-1001 at 1.001); the power is then returned
  // before t / k can divide by it.
  if (t >= k || k <= 0.0f) return std::pow(t, p);
  const float c = t / k, c2 = c * c, c3 = c2 * c;
  return E * k * (c - 2.0f * c2 + c3) + std::pow(k, p) * (3.0f * c2 - 2.0f * c3) +
         (std::pow(k, p - 1.0f) / gm) * k * (c3 - c2);
}

// Quantising snaps both the input and the normalised value to steps of 1 / levels, but not the
// result, which can leave 0..1 when the output limits do.
float levels_q(const LevelsChannel& ch, bool quantise, float v, float levels) {
  const float range = std::max(ch.in_white - ch.in_black, 1e-6f);
  float t;
  if (quantise && std::isfinite(levels) && levels >= 1.0f) {
    const float L = levels;
    t = clamp01_nan((nearest(v * L) / L - ch.in_black) / range);
    // The extra 0.001 lifts values that rounding left just under a half step: 99.4995 goes to 100,
    // not 99.
    t = std::floor(L * t + 0.5f + 0.001f) / L;
  } else {
    t = clamp01_nan((v - ch.in_black) / range);
  }
  return ch.out_black + levels_gamma(t, ch.gamma) * (ch.out_white - ch.out_black);
}

namespace {

// levels_q of one channel. Quantised at 8 bits it depends on its value only through the step
// nearest(v * 255), so the 4096 entries of a table take at most 256 values: each step's value is
// computed once, by levels_q itself, and reused.
class StepLevels {
 public:
  StepLevels(const LevelsChannel& channel, bool q, float L) : channel_(channel), q_(q), L_(L) {
    if (q && L == 255.0f) steps_.resize(256);
  }
  float operator()(float v) {
    if (!steps_.empty()) {
      const float n = nearest(v * L_);
      // The master receives channel results that can lie outside 0..1 or be NaN. Those fail this
      // test and are computed directly, never used as an index.
      if (n >= 0.0f && n <= 255.0f) {
        std::optional<float>& kept = steps_[static_cast<std::size_t>(n)];
        if (!kept) kept = levels_q(channel_, q_, v, L_);
        return *kept;
      }
    }
    return levels_q(channel_, q_, v, L_);
  }

 private:
  // Held by reference, so the channel must outlive this object.
  const LevelsChannel& channel_;
  bool q_;
  float L_;
  std::vector<std::optional<float>> steps_;
};

// Whether two channels hold the same bits, and so give the same table.
bool same_channel(const LevelsChannel& a, const LevelsChannel& b) {
  // Comparing bits lets a NaN setting match itself and keeps 0.0 apart from -0.0, which costs at
  // most a table computed twice.
  const auto bits = [](const LevelsChannel& c) {
    return std::array{
        std::bit_cast<std::uint32_t>(c.in_black), std::bit_cast<std::uint32_t>(c.in_white),
        std::bit_cast<std::uint32_t>(c.gamma), std::bit_cast<std::uint32_t>(c.out_black),
        std::bit_cast<std::uint32_t>(c.out_white)};
  };
  return bits(a) == bits(b);
}

// The table of the master over `channel`. Quantised at 8 bits, `channel` depends on its value
// only through the step nearest(v * 255), and so does the master over it: each step's entry is
// computed once and given to every entry of the step.
ToneTable levels_table(StepLevels& master, const LevelsChannel& channel, bool q, float L) {
  StepLevels inner(channel, q, L);
  if (!(q && L == 255.0f)) return table_of([&](float v) { return master(inner(v)); });
  std::array<std::optional<float>, 256> steps;
  return table_of([&](float v) {
    const float n = nearest(v * L);
    if (!(n >= 0.0f && n <= 255.0f)) return master(inner(v));
    std::optional<float>& kept = steps[static_cast<std::size_t>(n)];
    if (!kept) kept = master(inner(v));
    return *kept;
  });
}

}  // namespace

// Tables 0 to 2 belong to the colour channels and table 3 to black, each with its channel applied
// before the master. Lab leaves the master out, and other kinds of adjustment get four identities.
std::array<ToneTable, 4> tone_luts_q(const Adjustment& adjustment, bool q, float L) {
  if (const auto* lv = std::get_if<Adjustment::Levels>(&adjustment.kind)) {
    const LevelsChannel& M = lv->space == ToneSpace::Lab ? kIdentityChannel : lv->master;
    StepLevels master(M, q, L);
    const LevelsChannel& K = lv->space == ToneSpace::Cmyk ? lv->black : kIdentityChannel;
    const std::array<const LevelsChannel*, 4> channels{&lv->per_channel[0], &lv->per_channel[1],
                                                       &lv->per_channel[2], &K};
    std::array<ToneTable, 4> out;
    for (std::size_t k = 0; k < 4; ++k) {
      // A channel like one before it (all of them, when only the master is set) takes its table.
      std::size_t like = 0;
      while (like < k && !same_channel(*channels[like], *channels[k])) ++like;
      out[k] = like < k ? out[like] : levels_table(master, *channels[k], q, L);
    }
    return out;
  }
  if (const auto* cv = std::get_if<Adjustment::Curves>(&adjustment.kind)) {
    const ToneTable MT = cv->space == ToneSpace::Lab ? identity_table() : curve_lut(cv->master);
    std::array<ToneTable, 4> out;
    // Curves ignore q and L, so their tables are the same at every depth.
    for (std::size_t k = 0; k < 3; ++k) out[k] = compose_tables(curve_lut(cv->per_channel[k]), MT);
    out[3] =
        compose_tables(cv->space == ToneSpace::Cmyk ? curve_lut(cv->black) : identity_table(), MT);
    return out;
  }
  const ToneTable id = identity_table();
  return {id, id, id, id};
}

// Only RGB Levels at F32 take the plain power without the toe of levels_gamma, clamped once after
// the master. Other F32 records share the unquantised path with an absent depth.
std::array<ToneTable, 4> tone_luts_depth(const Adjustment& adjustment,
                                         std::optional<SampleType> depth) {
  if (depth == SampleType::F32) {
    if (const auto* lv = std::get_if<Adjustment::Levels>(&adjustment.kind);
        lv && lv->space == ToneSpace::Rgb) {
      const auto F = [](const LevelsChannel& c, float v) {
        const float t = (v - c.in_black) / std::max(c.in_white - c.in_black, 1e-6f);
        // A negative base under a fractional power gives NaN, so the magnitude is raised and the
        // sign put back: t = -0.25 at gamma 2 gives -0.5.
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

// Positive settings apply brightness_curve, twice above 100; negative ones invert it. Brightness
// 100 takes 0.26626 to 0.5, and -100 takes 0.5 back.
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
    // Above 100 the kH100 curve runs first, so here it is undone last.
    if (r > 0.0f && r < 1.0f) r = brightness_inverse(r, kH100);
  }
  return clamp01(r);
}

ToneTable brightness_contrast_lut(bool legacy, float brightness, float contrast) {
  if (legacy) return table_of([&](float v) { return legacy_bc(v, brightness, contrast); });
  return table_of([&](float v) {
    const float h = clamp01(modern_brightness(v, brightness));
    if (contrast == 0.0f || !std::isfinite(contrast)) return h;
    // At contrast 100, kc is 0.76: the curve's slope is 1 - kc = 0.24 at black and white and 1 +
    // kc = 1.76 at mid-grey.
    const float kc = std::clamp(contrast, -50.0f, 100.0f) * 0.0076f;
    const float A = (1.0f - kc) / 2.0f, B = (1.0f + kc) / 2.0f;
    const auto H = [&](float x) {
      const float x2 = x * x, x3 = x2 * x;
      return 0.5f * (3.0f * x2 - 2.0f * x3) + A * (x - 2.0f * x2 + x3) + B * (x3 - x2);
    };
    // The upper half is the lower one turned about (0.5, 0.5), so 0.25 gives 0.155 and 0.75 gives
    // 0.845.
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
  // The weight of the upper key, from 0 to 1. Vibrance 75 gives lower = 3 and t = 0.5; 100 gives t
  // = 1, so lower + 1 never passes the last row.
  const float t = (v - (-100.0f + 50.0f * static_cast<float>(lower))) / 50.0f;
  return table_of(
      [&](float s) { return (1.0f - t) * vib_key(lower, s) + t * vib_key(lower + 1, s); });
}

Stops by_location(const Stops& stops) {
  Stops out = stops;
  // strong_order ranks NaN locations too, where a plain < would break the ordering the sort
  // requires. Stops at the same location keep their given order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  return out;
}

}  // namespace corvanthel_compose::adjust
