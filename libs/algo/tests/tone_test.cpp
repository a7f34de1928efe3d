// Shadows/Highlights, HDR Toning, Lab statistics, Match Color and Replace Color: their edge
// cases, exact values from double-precision references of their formulas, hostile parameters and
// thread-count invariance.
#include "corvanthel_algo/tone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "thread_counts.hpp"

namespace tone_test {
namespace {

using namespace corvanthel_algo::tone;
using corvanthel_algo::test_support::on_one_and_eight;

// Makes `n` RGBA pixels with all three colour channels at `grey`. The vector is first filled with
// `grey` throughout, then every fourth float is overwritten with `alpha`.
std::vector<float> flat_image(std::size_t n, float grey, float alpha = 1.0f) {
  std::vector<float> px(n * 4, grey);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = alpha;
  return px;
}

// Random opaque RGBA pixels, repeatable from `seed`: a second call with the same arguments gives
// the same image, which tests use to recover an input after it was changed in place. Alpha slots
// are set to 1 without drawing from the generator.
std::vector<float> random_image(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> px(n * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 1.0f : u(rng);
  return px;
}

// Compares representations rather than values, so it is stricter than `==`: 0.0 and -0.0 differ
// here, while two NaNs with the same bits are equal. The 4 is the size of a float in bytes.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

// Default parameters with both clips at 0, so that the final black and white stretch does not
// rescale the values a test wants to compare with the tone formula.
ShadowsHighlightsParams no_clip() {
  ShadowsHighlightsParams p;
  p.black_clip = p.white_clip = 0;
  return p;
}

// An amount of 35 gives the exponent 1 / 1.35. A grey of 0.25 is lifted to 0.25^(1/1.35) ≈ 0.358,
// and 0.75 is its mirror image, 1 − 0.358 ≈ 0.642. Mid-grey and black must stay where they are.
TEST(ShadowsHighlights, GreysAgainstTheFormula) {
  // Flat images make each base the pixel's own luma; both tones 50, both amounts 35.
  const struct {
    float grey, want;
  } cases[] = {{0.25f, float(std::pow(0.25, 1 / 1.35))},
               {0.75f, float(1 - std::pow(0.25, 1 / 1.35))},
               {0.5f, 0.5f},
               {0.0f, 0.0f}};
  ShadowsHighlightsParams p = no_clip();
  p.highlight_amount = 35;
  for (const auto& c : cases) {
    auto px = flat_image(12, c.grey);
    shadows_highlights(px, 4, 3, p);
    for (std::size_t i = 0; i < px.size(); i += 4) ASSERT_NEAR(px[i], c.want, 1e-6f) << c.grey;
  }
  // Checks the expected values themselves against rounded constants, so a slip in the expressions
  // of the table cannot pass unnoticed.
  EXPECT_NEAR(cases[0].want, 0.3581f, 1e-3f);
  EXPECT_NEAR(cases[1].want, 0.6419f, 1e-3f);
}

TEST(ShadowsHighlights, EdgeCases) {
  std::vector<float> empty;
  shadows_highlights(empty, 0, 0, ShadowsHighlightsParams{});
  EXPECT_TRUE(empty.empty());
  // Nothing to do but clamp: amounts, colour, midtone and clips 0.
  ShadowsHighlightsParams idle = no_clip();
  idle.shadow_amount = 0;
  idle.color = 0;
  auto over = random_image(20, 1);
  // Two samples outside 0..1 show the clamp at both ends. The rest must come back bit for bit, so
  // the idle settings may not introduce even a rounding error.
  over[0] = 1.4f;
  over[1] = -0.2f;
  auto want = over;
  want[0] = 1.0f;
  want[1] = 0.0f;
  shadows_highlights(over, 5, 4, idle);
  EXPECT_TRUE(same_bits(over, want));
  // Radii 0: each base is the pixel's own luma, whatever its neighbours.
  ShadowsHighlightsParams sharp = no_clip();
  sharp.shadow_radius = sharp.highlight_radius = 0;
  auto mixed = random_image(30, 2);
  shadows_highlights(mixed, 6, 5, sharp);
  const auto original = random_image(30, 2);
  // Runs each pixel again as a 1 × 1 image, where it has no neighbours at all. Exact equality with
  // its result inside the 6 × 5 image proves that nothing leaked in from around it.
  for (std::size_t i = 0; i < 30; ++i) {
    auto alone =
        std::vector<float>(original.begin() + long(i * 4), original.begin() + long(i * 4 + 4));
    shadows_highlights(alone, 1, 1, sharp);
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(alone[std::size_t(c)], mixed[i * 4 + std::size_t(c)]) << i;
  }
  // A tone of 0 behaves as 1 %.
  auto zero = random_image(30, 3), one = zero;
  ShadowsHighlightsParams t0 = no_clip(), t1 = no_clip();
  t0.shadow_tone = 0;
  t1.shadow_tone = 1;
  t0.highlight_tone = 0;
  t1.highlight_tone = 1;
  // Sets both amounts so that the two tones have an effect; with a highlight amount of 0, a
  // difference between the highlight tones might not show.
  t0.highlight_amount = t1.highlight_amount = 50;
  shadows_highlights(zero, 6, 5, t0);
  shadows_highlights(one, 6, 5, t1);
  EXPECT_TRUE(same_bits(zero, one));
}

// The two images differ only in the colour of one fully transparent pixel at (4, 4), white in
// `lit` and 0.2 grey in `dark`. Any difference elsewhere in the results can therefore come only
// from that hidden colour.
TEST(ShadowsHighlights, TransparentPixelsShapeTheBasesButAreNotChanged) {
  const std::size_t w = 9, h = 9;
  auto lit = flat_image(w * h, 0.2f), dark = lit;
  float* centre_lit = lit.data() + (4 * w + 4) * 4;
  float* centre_dark = dark.data() + (4 * w + 4) * 4;
  centre_lit[0] = centre_lit[1] = centre_lit[2] = 1.0f;
  centre_lit[3] = centre_dark[3] = 0.0f;
  const auto before = lit;
  ShadowsHighlightsParams p = no_clip();
  p.shadow_radius = p.highlight_radius = 4;
  shadows_highlights(lit, w, h, p);
  shadows_highlights(dark, w, h, p);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(lit[(4 * w + 4) * 4 + std::size_t(c)], before[(4 * w + 4) * 4 + std::size_t(c)]);
  // The pixel just left of the centre, well within the radius of 4, must differ between the
  // images: the transparent pixel's colour did enter the blurred bases.
  EXPECT_NE(lit[(4 * w + 3) * 4], dark[(4 * w + 3) * 4]);
}

TEST(ShadowsHighlights, ClipStretch) {
  ShadowsHighlightsParams p;  // default clips of 0.01 %: nb = nw = 0 below 10,000 pixels
  p.shadow_amount = 0;
  p.color = 0;
  std::vector<float> px;
  for (int i = 0; i < 5; ++i)
    for (const float v :
         {0.2f + 0.1f * float(i), 0.2f + 0.1f * float(i), 0.2f + 0.1f * float(i), 1.0f})
      px.push_back(v);
  px.insert(px.end(), {0.9f, 0.9f, 0.9f, 0.0f});  // transparent: not counted, not stretched
  shadows_highlights(px, 6, 1, p);
  // The end points are the darkest and lightest opaque greys rounded to steps of 1/1023: 0.2 gives
  // 205/1023 ≈ 0.20039 and 0.6 gives 614/1023 ≈ 0.60020. The grey 0.2 then falls just below `lo`
  // and clamps to 0, while 0.4 maps to about 0.4993.
  const float lo = std::round(0.2f * 1023) / 1023, hi = std::round(0.6f * 1023) / 1023;
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(px[std::size_t(i) * 4],
                std::clamp((0.2f + 0.1f * float(i) - lo) / (hi - lo), 0.0f, 1.0f), 1e-6f)
        << i;
  // Index 20 is the red of the sixth, transparent pixel. Had its 0.9 been counted, `hi` would be
  // near 0.9 and the five greys above would miss their values.
  EXPECT_EQ(px[20], 0.9f);
  // All opaque pixels in one bin: no stretch.
  auto one_bin = flat_image(6, 0.4f);
  shadows_highlights(one_bin, 3, 2, p);
  for (std::size_t i = 0; i < one_bin.size(); i += 4) EXPECT_EQ(one_bin[i], 0.4f);
}

// HDR Toning's neutral settings: strength 0, detail 0, nothing else.
HdrToningParams hdr_neutral() {
  HdrToningParams p;
  p.strength = 0;
  p.detail = 0;
  p.saturation = 0;
  return p;
}

TEST(HdrToning, EdgeCases) {
  std::vector<float> empty;
  hdr_toning(empty, 0, 0, HdrToningParams{});
  auto transparent = random_image(12, 4);
  // With every alpha at 0 there is no opaque pixel to take a mean luminance from; the image must
  // come back bit for bit, hidden colours included.
  for (std::size_t i = 3; i < transparent.size(); i += 4) transparent[i] = 0.0f;
  const auto kept = transparent;
  hdr_toning(transparent, 4, 3, HdrToningParams{});
  EXPECT_TRUE(same_bits(transparent, kept));
  const auto in = random_image(48, 5);
  auto out = in;
  hdr_toning(out, 8, 6, hdr_neutral());
  // The neutral settings are an identity only up to rounding, hence a tolerance here where the
  // transparent case demands equal bits.
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 2e-5f) << i;
  // Curves: one point is ignored and the diagonal changes nothing; order does not matter.
  HdrToningParams with_curve = HdrToningParams{};
  auto base = in;
  hdr_toning(base, 8, 6, with_curve);
  for (const auto& curve : {std::vector<std::array<float, 2>>{{0.3f, 0.9f}},
                            std::vector<std::array<float, 2>>{{0, 0}, {1, 1}}}) {
    with_curve.curve = curve;
    auto got = in;
    hdr_toning(got, 8, 6, with_curve);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(got[i], base[i], 1e-6f) << i;
  }
  HdrToningParams sorted, shuffled;
  sorted.curve = {{0, 0.1f}, {0.4f, 0.6f}, {1, 0.9f}};
  shuffled.curve = {{1, 0.9f}, {0, 0.1f}, {0.4f, 0.6f}};
  auto a = in, b = in;
  hdr_toning(a, 8, 6, sorted);
  hdr_toning(b, 8, 6, shuffled);
  EXPECT_TRUE(same_bits(a, b));
  // Gamma is used within 0.1..4.
  const struct { float given, used; } gammas[] = {{0.05f, 0.1f}, {5.0f, 4.0f}};
  for (const auto& g : gammas) {
    HdrToningParams x, y;
    x.gamma = g.given;
    y.gamma = g.used;
    auto gx = in, gy = in;
    hdr_toning(gx, 8, 6, x);
    hdr_toning(gy, 8, 6, y);
    EXPECT_TRUE(same_bits(gx, gy)) << g.given;
  }
}

TEST(HdrToning, OnePixelAgainstTheFormula) {
  // One pixel: its blurred base is its own log luminance, and the mean is that too.
  const float rgb[3] = {0.7f, 0.4f, 0.2f};
  HdrToningParams p;
  p.exposure = 0.5f;
  p.gamma = 1.3f;
  p.shadow = 40;
  p.highlight = 30;
  p.vibrance = 50;
  p.saturation = -20;
  std::vector<float> px{rgb[0], rgb[1], rgb[2], 1.0f};
  hdr_toning(px, 1, 1, p);
  // Traced through: y = 0.4669, exposure and gamma give q ≈ 0.7268, and the shadow (+0.0041) and
  // highlight (−0.0576) terms bring it to about 0.6733. The colour is scaled by k ≈ 1.4417. There
  // is no term for strength or detail, although `p` leaves both at their defaults.
  const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  double q = std::pow((y + 0.0001) * std::exp2(0.5), 1 / 1.3);
  q = std::clamp(q + 0.5 * 0.4 * std::pow(1 - q, 3) - 0.5 * 0.3 * q * q * q, 0.0, 1.0);
  const double k = q / (y + 0.0001);
  const double c[3] = {rgb[0] * k, rgb[1] * k, rgb[2] * k};
  // Saturation as (max − min) / max. Red is the largest channel and blue the smallest in this
  // input, so reordering `rgb` would need a real maximum and minimum here.
  const double s = (c[0] - c[2]) / c[0];
  // Vibrance acts more on dull colours: here s = 5/7, so f = 0.8 + 0.5 · 2/7 ≈ 0.943. The channels
  // are then moved towards the luma y2 by that factor, taking red from about 1.009 to 0.990.
  const double f = 1 - 0.2 + 0.5 * (1 - s);
  const double y2 = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(px[std::size_t(ch)], std::clamp(y2 + (c[ch] - y2) * f, 0.0, 1.0), 2e-5) << ch;
}

// CIE L*a*b* (D50) of an sRGB colour in double precision, from the definition.
std::array<double, 3> lab_reference(double r, double g, double b) {
  const auto lin = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double R = lin(r), G = lin(g), B = lin(b);
  // x and z are divided by the D50 white point, while y needs no division because its row sums to
  // 1. White therefore gives x, y and z of about 1, so L = 100 and a and b close to 0.
  const double x = (0.436074 * R + 0.385064 * G + 0.14308 * B) / 0.96422;
  const double y = 0.222504 * R + 0.716878 * G + 0.060618 * B;
  const double z = (0.013932 * R + 0.097104 * G + 0.714173 * B) / 0.82521;
  const auto f = [](double t) {
    // The straight part near black avoids the steep cube root. At t = 0 it gives 0.13793, and 116
    // · 0.13793 − 16 makes L = 0.
    return t > 0.008856453 ? std::cbrt(t) : t / 0.12841856 + 0.13793103;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

TEST(LabStats, AgainstADoublePrecisionReference) {
  const auto px = random_image(200, 6);
  // Fewer weights than pixels: the reference sums only the first 150 of the 200, so pixels past
  // the end of the weights must count for nothing. The weights cycle through 0, 1/6, … 1.
  std::vector<float> weights(150);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = float(i % 7) / 6.0f;
  const auto got = lab_stats(px, std::span<const float>(weights));
  ASSERT_TRUE(got);
  double W = 0, s[3] = {}, q[3] = {};
  for (std::size_t i = 0; i < 150; ++i) {
    const double w = double(weights[i]);
    const auto lab = lab_reference(px[i * 4], px[i * 4 + 1], px[i * 4 + 2]);
    W += w;
    for (int c = 0; c < 3; ++c) {
      s[c] += w * lab[c];
      q[c] += w * lab[c] * lab[c];
    }
  }
  const float means[3] = {got->mean_l, got->mean_a, got->mean_b};
  const float devs[3] = {got->std_l, got->std_a, got->std_b};
  for (int c = 0; c < 3; ++c) {
    const double m = s[c] / W;
    EXPECT_NEAR(means[c], m, 1e-3) << c;
    // The deviation is that of the whole weighted population, the mean of squares less the square
    // of the mean, with no sample correction.
    EXPECT_NEAR(devs[c], std::sqrt(q[c] / W - m * m), 1e-3) << c;
  }
  auto clear = px;
  for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0.0f;
  // Without any weight to divide by there are no statistics: this holds for a fully transparent
  // image, for weights of 0 and for an empty span. An empty span thus differs from `nullopt`,
  // which counts the opaque pixels.
  EXPECT_FALSE(lab_stats(clear, std::nullopt));
  const std::vector<float> zeros(200, 0.0f);
  EXPECT_FALSE(lab_stats(px, std::span<const float>(zeros)));
  EXPECT_FALSE(lab_stats(px, std::span<const float>()));
}

TEST(MatchColor, EdgeCases) {
  const auto in = random_image(64, 7);
  const auto stats = *lab_stats(in, std::nullopt);
  auto same = in;
  // Without source statistics and with default parameters the colours should stay put; the
  // tolerance leaves room for rounding.
  match_color(same, stats, std::nullopt, MatchColorParams{});
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(same[i], in[i], 2e-4f) << i;
  // Fade 100 gives the pixels back.
  LabStats other{60, 20, -30, 10, 5, 5};
  MatchColorParams faded;
  faded.fade = 100;
  auto back = in;
  match_color(back, stats, other, faded);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(back[i], in[i], 1e-6f) << i;
  // Neutralise moves the mean chroma to grey.
  MatchColorParams neutral;
  neutral.neutralize = true;
  auto tinted = flat_image(16, 0.5f);
  for (std::size_t i = 0; i < tinted.size(); i += 4) {
    // A small ripple in red, 0.60 to 0.66, gives the tinted image deviations above 0, so this case
    // stays apart from the single-colour one below.
    tinted[i] = 0.6f + 0.01f * float(i % 7);
    tinted[i + 2] = 0.4f;
  }
  const auto tinted_stats = *lab_stats(tinted, std::nullopt);
  match_color(tinted, tinted_stats, std::nullopt, neutral);
  const auto after = *lab_stats(tinted, std::nullopt);
  EXPECT_NEAR(after.mean_a, 0.0f, 0.05f);
  EXPECT_NEAR(after.mean_b, 0.0f, 0.05f);
  // A target of one colour has deviations of 0: it is shifted to the source's means.
  auto flat = flat_image(4, 0.5f);
  const auto flat_stats = *lab_stats(flat, std::nullopt);
  match_color(flat, flat_stats, LabStats{40, 10, -10, 20, 20, 20}, MatchColorParams{});
  const auto moved = *lab_stats(flat, std::nullopt);
  EXPECT_NEAR(moved.mean_l, 40.0f, 0.01f);
  EXPECT_NEAR(moved.mean_a, 10.0f, 0.05f);
  EXPECT_NEAR(moved.mean_b, -10.0f, 0.05f);
  // Transparent pixels are never changed.
  auto clear = flat_image(4, 0.3f, 0.0f);
  const auto clear_before = clear;
  // Borrows the statistics of `flat`, since `lab_stats` gives nothing for an image that is wholly
  // transparent.
  match_color(clear, flat_stats, other, MatchColorParams{});
  EXPECT_TRUE(same_bits(clear, clear_before));
}

TEST(ReplaceColor, WeightsAndHslShifts) {
  const std::array<float, 3> pick{0.4f, 0.5f, 0.6f};
  std::vector<float> px{0.4f,
                        0.5f,
                        0.6f,
                        1.0f,  // the colour itself
                        0.4f + 0.5f / 255,
                        0.5f,
                        0.6f,
                        1.0f,  // half a level away
                        0.4f,
                        0.5f + 1.01f / 255,
                        0.6f,
                        1.0f,  // just over a level away
                        0.4f,
                        0.5f,
                        0.6f,
                        0.0f};  // transparent
  const auto before = px;
  // With a fuzziness of 0 the weight falls linearly from 1 to 0 over one 8-bit level, 1/255. The
  // shifts are 0 too, so this call is about the returned weights, one per pixel.
  const auto weights = replace_color(px, pick, 0, 0, 0, 0);
  ASSERT_EQ(weights.size(), 4u);
  EXPECT_EQ(weights[0], 1.0f);
  EXPECT_NEAR(weights[1], 0.5f, 1e-4f);
  EXPECT_EQ(weights[2], 0.0f);
  EXPECT_EQ(weights[3], 0.0f);
  // A grey: a hue shift alone keeps it grey; saturation 50 makes it half saturated red.
  std::vector<float> grey{0.5f, 0.5f, 0.5f, 1.0f};
  replace_color(grey, {0.5f, 0.5f, 0.5f}, 40, 90, 0, 0);
  EXPECT_EQ(grey, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  // Works on the result of the call before, which still matches the picked grey. Lightness 0.5
  // with saturation 0.5 spreads the channels to 0.5 ± 0.25, and a grey's hue of 0 puts the high
  // one in red.
  replace_color(grey, {0.5f, 0.5f, 0.5f}, 40, 0, 50, 0);
  EXPECT_NEAR(grey[0], 0.75f, 1e-6f);
  EXPECT_NEAR(grey[1], 0.25f, 1e-6f);
  EXPECT_NEAR(grey[2], 0.25f, 1e-6f);
  // A hue shift of 120 degrees turns pure red into pure green; lightness −100 makes black.
  std::vector<float> red{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  replace_color(red, {1, 0, 0}, 0, 120, 0, 0);
  EXPECT_NEAR(red[0], 0.0f, 1e-6f);
  EXPECT_NEAR(red[1], 1.0f, 1e-6f);
  EXPECT_EQ(red[4], 1.0f);  // alpha 0: untouched
  // Picks green because the previous call turned the first pixel green; picking red again at
  // fuzziness 0 would no longer select it.
  replace_color(red, {0, 1, 0}, 0, 0, 0, -100);
  EXPECT_NEAR(red[1], 0.0f, 1e-6f);
}

// Feeds NaN, the infinities and huge values to each adjustment, in parameters, curve points and
// statistics, while the images themselves hold ordinary values.
TEST(ToneAdjustments, HostileParametersGiveFinitePixels) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
  for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
    ShadowsHighlightsParams sh{v, v, v, v, v, v, v, v, v, v};
    HdrToningParams hdr{v, v, v, v, v, v, v, v, v, {{v, v}, {0.5f, v}, {v, 0.2f}}};
    MatchColorParams match{v, v, v, true};
    auto a = random_image(64 * 48, 8), b = a, c = a, d = a;
    shadows_highlights(a, 64, 48, sh);
    hdr_toning(b, 64, 48, hdr);
    // The second set mixes the bad value with ordinary ones: the means of L and b and the
    // deviation of a are `v`, and the deviation of L is 0.
    match_color(c, LabStats{v, v, v, v, v, v}, LabStats{v, 0, v, 0, v, 1}, match);
    replace_color(d, {v, 0.5f, v}, v, v, v, v);
    for (const auto* img : {&a, &b, &c, &d})
      for (float x : *img) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << v;
  }
}

TEST(ToneAdjustments, SameBytesForOneAndEightThreads) {
  const std::size_t w = 256, h = 200;
  const auto in = random_image(w * h, 9);
  ShadowsHighlightsParams sh;
  sh.highlight_amount = 40;
  sh.midtone = 30;
  sh.highlight_radius = 12;
  // The lambda copies `in` on each call because it is run twice and the adjustment works in place;
  // sharing one buffer would start the second run from the first one's output.
  const auto s = on_one_and_eight([&] {
    auto px = in;
    shadows_highlights(px, w, h, sh);
    return px;
  });
  // Exact equality with no tolerance: a sum whose grouping followed the number of threads could
  // round differently and fail here.
  EXPECT_EQ(s.first, s.second);
  const auto hdr = on_one_and_eight([&] {
    auto px = in;
    hdr_toning(px, w, h, HdrToningParams{});
    return px;
  });
  EXPECT_EQ(hdr.first, hdr.second);
  // Computed once, outside both arenas, so the two runs of `match_color` receive identical
  // statistics and only the matching itself is compared.
  const auto stats = *lab_stats(in, std::nullopt);
  const auto match = on_one_and_eight([&] {
    auto px = in;
    match_color(px, stats, LabStats{50, 5, 5, 20, 10, 10}, MatchColorParams{});
    return px;
  });
  EXPECT_EQ(match.first, match.second);
  const auto replace = on_one_and_eight([&] {
    auto px = in;
    replace_color(px, {0.5f, 0.5f, 0.5f}, 80, 30, 20, -10);
    return px;
  });
  EXPECT_EQ(replace.first, replace.second);
}

}  // namespace
}  // namespace tone_test
