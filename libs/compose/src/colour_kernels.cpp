// The colour kernels of Hue/Saturation, Color Balance, Selective Color, Photo Filter and Color
// Lookup, and the luminosity helpers that Photo Filter and Black & White share.
#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>

#include "adjust_kernels.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "huesat_lanes.hpp"

namespace corvanthel_compose::adjust {

using namespace detail;

namespace detail {

// The weights sum to 1, so a grey returns its own value; set_lum relies on this.
float lum(const std::array<float, 3>& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Scales each channel's distance from L by one factor, which leaves the luminosity unchanged. For
// (1.2, 0.5, 0.5) L is 0.71 and the factor 0.29 / 0.49, giving about (1, 0.586, 0.586), still
// 0.71. The 1e-12 tests avoid a division by zero when the extreme equals L.
std::array<float, 3> clip_color(std::array<float, 3> c) {
  const float L = lum(c);
  const float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  if (n < 0.0f)
    for (float& v : c) v = std::abs(L - n) < 1e-12f ? L : L + (v - L) * L / (L - n);
  if (x > 1.0f)
    for (float& v : c) v = std::abs(x - L) < 1e-12f ? L : L + (v - L) * (1.0f - L) / (x - L);
  return c;
}

// Adding d to all three channels moves the luminosity by d; clip_color then brings stray channels
// back without moving it again.
std::array<float, 3> set_lum(std::array<float, 3> c, float l) {
  const float d = l - lum(c);
  for (float& v : c) v += d;
  return clip_color(c);
}

namespace {

// 2 AVX-512, 1 AVX2, 0 the portable code.
int best_hue_saturation_level() {
  switch (corvanthel_base::simd::level()) {
    case corvanthel_base::simd::Level::Avx512: return 2;
    case corvanthel_base::simd::Level::Avx2: return 1;
    default: return 0;
  }
}

// The function-local static is initialised once, on first use, even when several threads arrive
// together.
std::atomic<int>& hue_saturation_level_cell() {
  static std::atomic<int> level{best_hue_saturation_level()};
  return level;
}

}  // namespace

// Packs each index's hue, saturation and light values beside those of the next index, eight floats
// per entry with the last two left at 0, and records the longest run of entries that change
// nothing.
HueRangeEntries hue_range_entries(const float* hue, const float* saturation, const float* light) {
  // Compares bits, so −0 does not count as zero.
  const auto plus_zero = [](float v) { return std::bit_cast<std::uint32_t>(v) == 0; };
  const auto entry_zero = [&](std::size_t k) {
    return plus_zero(hue[k]) && plus_zero(saturation[k]) && plus_zero(light[k]);
  };
  HueRangeEntries out;
  out.entries.assign(kToneSize * 8, 0.0f);
  std::int32_t run = 0;
  for (std::size_t k = 0; k < kToneSize; ++k) {
    // The last entry has no successor and is paired with itself.
    const std::size_t j = std::min(k + 1, kToneSize - 1);
    float* e = out.entries.data() + 8 * k;
    e[0] = hue[k];
    e[1] = hue[j];
    e[2] = saturation[k];
    e[3] = saturation[j];
    e[4] = light[k];
    e[5] = light[j];
    // An entry counts only when its successor is zero too, since both are stored in it. With
    // indices 100 to 199 zero, the run is 100 to 198.
    run = entry_zero(k) && entry_zero(j) ? run + 1 : 0;
    // The strict comparison keeps the first of several equally long runs.
    if (run > out.zero_hi - out.zero_lo + 1) {
      out.zero_hi = static_cast<std::int32_t>(k);
      out.zero_lo = out.zero_hi - run + 1;
    }
  }
  return out;
}

HueSatLanes hue_sat_lanes(float mk, float ml, float hue, bool is_float,
                          const HueRangeEntries* ranges) {
  HueSatLanes lanes{mk, ml, hue, ranges != nullptr, is_float, ranges};
  // The per-pixel arithmetic of a pixel that no range moves: its saturation factor is mk (times
  // 1 + 0 when ranged), its hue shift hue + 0.
  const float km1 = mk - 1.0f;
  // A factor above 1 becomes 1 − 1/mk, and others become mk − 1, no lower than −1: mk 2 gives 0.5,
  // mk 0.4 gives −0.6. The next line turns these into k = 2 and 0.625, its floor keeping the
  // divisor positive as sat nears 1.
  lanes.sat = 0.0f < km1 ? 1.0f - 1.0f / mk : std::max(km1, -1.0f);
  lanes.k = 1.0f / std::max(1.0f - lanes.sat, 1e-6f);
  lanes.turn = (hue + 0.0f) / 360.0f;
  // Then every hue of [0, 1] moved by it lies within [−0.5, 1.5].
  lanes.turn_near = lanes.turn >= -0.5f && lanes.turn <= 0.5f;
  // A hue's place on the tables is below its own index (its hue times 4095) by less than 11 and
  // above it by less than 2 (the range scale's steps take away at most 0.95 degrees, and the
  // roundings a few units in the last place); a hue index within the run so narrowed places the
  // lane within the zero run, and at least 12 from index 0, where the scale does not wrap.
  if (ranges != nullptr && ranges->zero_lo <= ranges->zero_hi) {
    // A zero run of 100 to 198 narrows to 112 to 197. A run shorter than 14 entries leaves
    // plain_lo above plain_hi, so no index qualifies.
    lanes.plain_lo = ranges->zero_lo + 12;
    lanes.plain_hi = ranges->zero_hi - 1;
  }
  return lanes;
}

// Relaxed order is enough because the level stands alone and publishes no other data.
int hue_saturation_level() { return hue_saturation_level_cell().load(std::memory_order_relaxed); }

// Clamping to the detected best level means a caller can step down to slower code but cannot
// select instructions the processor lacks.
void force_hue_saturation_level(int level) {
  hue_saturation_level_cell().store(std::clamp(level, 0, best_hue_saturation_level()),
                                    std::memory_order_relaxed);
}

}  // namespace detail

std::array<float, 3> hsl_to_rgb(float h, float s, float l) { return hsl_rgb(h, s, l); }

// Sums the ranges into one table each for hue shift in degrees, saturation gain and lightness as a
// fraction, indexed by hue with 4095 standing for 360 degrees. Overlapping ranges add up.
std::array<ToneTable, 3> hue_range_tables(
    const std::array<corvanthel_doc::adjust::HueRange, 6>& ranges) {
  std::array<ToneTable, 3> t{ToneTable(kToneSize, 0.0f), ToneTable(kToneSize, 0.0f),
                             ToneTable(kToneSize, 0.0f)};
  for (const auto& r : ranges) {
    if (r.hue == 0.0f && r.saturation == 0.0f && r.lightness == 0.0f) continue;
    const float s = std::max(r.saturation / 100.0f, -1.0f);
    float X;
    // Positive saturation follows m / (1 − m), so 50 gives a gain of 1 and 100, capped at 0.999,
    // about 999. Negative values stay linear: −50 gives −0.5.
    if (!std::isfinite(r.saturation)) {
      X = 0.0f;
    } else if (s <= 0.0f) {
      X = s;
    } else {
      const float m = std::min(s, 0.999f);
      X = m / (1.0f - m);
    }
    const auto fin = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // Bounds are measured from the first one, so a range may cross 0 degrees, and the max calls
    // keep them in ascending order. Bounds 315, 345, 15, 45 become 0, 30, 60, 90; hue 30 then sits
    // at 75 on the falling ramp and weighs (90 − 75) / 30 = 0.5.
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
      // Outside a range the weight is 0, and a −0 product added to +0 leaves +0, so untouched
      // entries still pass the bitwise zero test in hue_range_entries.
      t[0][k] += r.hue * w;
      t[1][k] += X * w;
      t[2][k] += r.lightness * w / 100.0f;
    }
  }
  return t;
}

std::array<float, 3> hue_saturation_ranged(std::array<float, 3> rgb, bool is_float, bool ranged,
                                           float shift, float sat, float ml, float rl) {
  return hue_saturation_hsl(to_hsl(rgb[0], rgb[1], rgb[2]), is_float, ranged, shift, sat, ml, rl);
}

// Reduces the nine sliders to a black point, a white point and a gamma per channel, then bakes
// each set into a table.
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
    // With luminosity preserved, a positive shadow slider raises the black point of the other two
    // channels instead of acting on its own: shadows[0] = 51 adds 0.2 to channels 1 and 2.
    // Highlights mirror this on the white point.
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t c = 0; c < 3; ++c) {
        if (shadows[j] > 0.0f && c != j) black[c] += shadows[j] / 255.0f;
        if (shadows[j] <= 0.0f && c == j) black[c] += std::abs(shadows[j]) / 255.0f;
        if (highlights[j] > 0.0f && c == j) white[c] += highlights[j] / 255.0f;
        if (highlights[j] <= 0.0f && c != j) white[c] += std::abs(highlights[j]) / 255.0f;
      }
    }
    // Removing the midpoint of the extremes makes equal midtone sliders cancel. Midtones (60, 0,
    // −20) have midpoint 20 and give exponents 0.4, −0.2 and −0.4.
    const float mm = (std::max({midtones[0], midtones[1], midtones[2]}) +
                      std::min({midtones[0], midtones[1], midtones[2]})) /
                     2.0f;
    for (std::size_t c = 0; c < 3; ++c) e[c] = (midtones[c] - mm) / 100.0f;
  }
  std::array<ToneTable, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    // Gamma is rounded to two decimals: exponent 0.4 gives 1.3195, used as 1.32.
    const float gamma = std::round(std::pow(2.0f, e[c]) * 100.0f) / 100.0f;
    const float b = std::min(black[c], 0.99f);
    const float top = 1.0f - std::min(white[c], 0.99f);
    // Black and white points can meet or cross when sliders add up; the floor keeps the divisor
    // positive.
    const float range = std::max(top - b, 0.001f);
    out[c] = table_of(
        [&](float v) { return clamp01_nan(levels_gamma(clamp01_nan((v - b) / range), gamma)); });
  }
  return out;
}

// Weighs nine colour families by how strongly the pixel belongs to them and sums their ink
// changes. Each change is computed from the original ink, so the order of families does not
// matter.
std::array<float, 3> selective_color(std::array<float, 3> c, bool relative,
                                     const std::array<std::array<float, 4>, 9>& adjustments) {
  const float R = c[0], G = c[1], B = c[2];
  const float mx = std::max({R, G, B}), mn = std::min({R, G, B});
  const float md = R + G + B - mx - mn;
  // The order is reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks. For
  // (0.8, 0.6, 0.2) reds weigh 0.2, yellows 0.4, neutrals 0.4 and the rest 0.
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
      // With ink 0.4, a = 0.5 and ak = 0.1, relative mode aims at 0.4 · 1.5 · 1.1 = 0.66 and
      // absolute mode at 1.0. Relative mode leaves zero ink at zero. The target is clamped before
      // weighting, so an excess does not leak into the sum.
      const float target = relative ? ink[i] * (1.0f + a) * (1.0f + ak) : ink[i] + a + ak;
      delta[i] += (clamp01_nan(target) - ink[i]) * w[f];
    }
  }
  for (std::size_t i = 0; i < 3; ++i) c[i] = clamp01_nan(c[i] - delta[i]);
  return c;
}

// Builds a row-major matrix for linear RGB that goes to XYZ, scales each axis and returns. Density
// 0 gives the identity up to rounding.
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
  // The divisors are the sums of Bm's first and third rows, and its middle row sums to 1, so a
  // white filter scales nothing at any density.
  float sc[3] = {(1.0f - d) + d * X / 0.96422f, (1.0f - d) + d * Y, (1.0f - d) + d * Z / 0.82521f};
  // Dividing by the Y scale makes it 1, so Y is kept. The threshold skips a near-black filter at
  // full density, where the division would blow up.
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

// Needs size of at least 2, since N − 2 is unsigned, and a table of 3 · size³ floats with red
// varying fastest.
std::array<float, 3> lut3d_sample(std::span<const float> table, std::uint32_t size,
                                  std::array<float, 3> rgb, bool tetrahedral) {
  const std::size_t N = size;
  std::array<std::size_t, 3> i;
  std::array<float, 3> f;
  for (std::size_t c = 0; c < 3; ++c) {
    const float x = clamp01_nan(rgb[c]) * static_cast<float>(N - 1);
    // The cap leaves an upper neighbour for input 1: with N = 33, x is 32, the cell is 31 and the
    // fraction 1.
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
  // Each branch walks from corner (0, 0, 0) to (1, 1, 1), stepping along the axes from largest
  // fraction to smallest. Fractions (0.7, 0.4, 0.2) give weights 0.3, 0.3, 0.2 and 0.2, which sum
  // to 1. On a tie the corner that differs between branches has weight 0, so either choice gives
  // the same colour.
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

}  // namespace corvanthel_compose::adjust
