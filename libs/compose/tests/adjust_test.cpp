#include "corvanthel_compose/adjust.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "fixtures.hpp"
#include "huesat_lanes.hpp"

namespace corvanthel_compose {
namespace {

using namespace corvanthel_compose::testing;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::adjust::LevelsChannel;
using corvanthel_doc::adjust::ToneSpace;

// The adjustment applied to one opaque pixel.
Rgba adjusted(const Adjustment& a, Rgba px, std::optional<float> gamma = std::nullopt,
              std::optional<SampleType> depth = std::nullopt) {
  Buffer b = Buffer::transparent(Rect{0, 0, 1, 1});
  b.pixels[0] = px;
  adjust::apply_depth(a, b, gamma, depth);
  return b.pixels[0];
}

struct Case {
  std::string name;
  Adjustment adjustment;
  Rgba in;
  std::array<float, 3> want;
  std::optional<float> gamma = std::nullopt;
  std::optional<SampleType> depth = std::nullopt;
  float tol = 1e-4f;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Rgba got = adjusted(c.adjustment, c.in, c.gamma, c.depth);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], c.want[std::size_t(k)], c.tol) << c.name << " channel " << k;
    EXPECT_EQ(got[3], c.in[3]) << c.name << " alpha";
  }
}

Adjustment curves(std::vector<CurvePoint> master) {
  Adjustment::Curves c;
  c.master = std::move(master);
  return Adjustment{c};
}

Adjustment levels(LevelsChannel master) {
  Adjustment::Levels l;
  l.master = master;
  return Adjustment{l};
}

Adjustment gradient_map(std::vector<std::pair<float, std::array<float, 3>>> stops,
                        bool reverse = false) {
  Adjustment::GradientMap g;
  g.stops = std::move(stops);
  g.reverse = reverse;
  return Adjustment{g};
}

TEST(AdjustTest, CurvesThroughNoneOneTwoAndThreePoints) {
  const float k1000 = 1000.0f / 4095.0f;
  run({
      {"no point is the identity", curves({}), {k1000, 0.5f, 0.9f, 1}, {k1000, 0.5f, 0.9f}},
      {"one point is the identity",
       curves({{0.3f, 0.9f}}),
       {k1000, 0.5f, 0.9f, 1},
       {k1000, 0.5f, 0.9f}},
      // Two points: the straight line, flat outside the points.
      {"two points",
       curves({{0.2f, 0.1f}, {0.6f, 0.9f}}),
       {0.1f, 0.4f, 0.8f, 1},
       {0.1f, 0.5f, 0.9f}},
      // Natural spline through (0, 0), (0.5, 0.75), (1, 1): M1 = -3, so at 0.25 the value is
      // 0.375 + 0.25 × 1.125 / 6 = 0.421875; at 0.75 it is 0.875 + 0.046875.
      {"three points",
       curves({{1, 1}, {0, 0}, {0.5f, 0.75f}}),
       {0.25f, 0.5f, 0.75f, 1},
       {0.421875f, 0.75f, 0.921875f}},
      // Inputs 0.5 and 0.5000001 collapse to one point: identity.
      {"near-equal inputs",
       curves({{0.5f, 0.2f}, {0.5000001f, 0.9f}}),
       {0.25f, 0.5f, 0.75f, 1},
       {0.25f, 0.5f, 0.75f}},
      // Above 1 reads like 1 at F32.
      {"float above one",
       curves({{0, 0}, {1, 0.5f}}),
       {1.5f, 2.0f, 1.0f, 1},
       {0.5f, 0.5f, 0.5f},
       1.0f,
       SampleType::F32},
  });
  // A per-channel curve runs first, the master on top of it.
  Adjustment::Curves c;
  c.master = {{0, 0}, {1, 0.5f}};
  c.per_channel[1] = {{0, 1}, {1, 0}};
  run({{"channel then master", Adjustment{c}, {0.2f, 0.2f, 0.6f, 1}, {0.1f, 0.4f, 0.3f}}});
}

TEST(AdjustTest, LevelsWithGammaAndDepth) {
  const float k1000 = 1000.0f / 4095.0f;
  run({
      {"range and output",
       levels({0.2f, 0.8f, 1, 0.2f, 0.6f}),
       {0.5f, 0.1f, 0.9f, 1},
       {0.4f, 0.2f, 0.6f}},
      // Gamma 2 on the toe: at 0.05 the cubic toe gives 0.179480, not sqrt(0.05) = 0.2236.
      {"gamma toe", levels({0, 1, 2, 0, 1}), {0.05f, 0.5f, 1, 1}, {0.179480f, 0.707107f, 1}},
      // The float form at F32: no toe, sqrt(t) at t = (0.5 - 0.2) / 0.6.
      {"float form",
       levels({0.2f, 0.8f, 2, 0, 1}),
       {0.5f, 0.05f, 1.5f, 1},
       {0.707107f, 0, 1},
       1.0f,
       SampleType::F32},
      // 8 bits: 1000/4095 × 255 = 62.27 → 62/255; 16 bits: 8001.95 → 8002/32768.
      {"U8 snaps",
       levels({}),
       {k1000, 0, 1, 1},
       {62.0f / 255.0f, 0, 1},
       std::nullopt,
       SampleType::U8,
       1e-6f},
      {"U16 snaps",
       levels({}),
       {k1000, 0, 1, 1},
       {8002.0f / 32768.0f, 0, 1},
       std::nullopt,
       SampleType::U16,
       1e-6f},
  });
}

TEST(AdjustTest, BrightnessContrastExposureAndVibrance) {
  const auto bc = [](float b, float c, bool legacy) {
    return Adjustment{Adjustment::BrightnessContrast{b, c, legacy}};
  };
  const auto exposure = [](float e) { return Adjustment{Adjustment::Exposure{e, 0, 1}}; };
  run({
      // Legacy, contrast ≥ 0: brightness first: ((v + 0.1) - 0.5) / 0.5 + 0.5.
      {"legacy contrast", bc(25.5f, 50, true), {0.4f, 0.6f, 0.0f, 1}, {0.5f, 0.9f, 0.0f}},
      // Legacy, contrast < 0: contrast first, then + 0.1.
      {"legacy negative contrast",
       bc(25.5f, -50, true),
       {0.2f, 0.5f, 1.0f, 1},
       {0.45f, 0.6f, 0.85f}},
      // Contrast 100 counts as 99: slope 100 around mid-grey.
      {"legacy contrast 100", bc(0, 100, true), {0.49f, 0.502f, 0.5f, 1}, {0, 0.7f, 0.5f}},
      // Modern brightness 50: slope 2^(50/110) up to 0.5, then the bend (0.8 → 0.924370).
      {"modern brightness", bc(50, 0, false), {0.2f, 0.8f, 1, 1}, {0.274070f, 0.924370f, 1}},
      // Modern contrast 100: the S-curve H gives 0.155 at 0.25 and 0.845 at 0.75.
      {"modern contrast", bc(0, 100, false), {0.25f, 0.75f, 0.5f, 1}, {0.155f, 0.845f, 0.5f}},
      {"modern brightness 100 at the knee",
       bc(100, 0, false),
       {0.26626027f, 0, 1, 1},
       {0.5f, 0, 1},
       std::nullopt,
       std::nullopt,
       1e-3f},
      // Exposure +1 in linear light of gamma 2.2: 0.5 × 2^(1/2.2).
      {"exposure", exposure(1), {0.5f, 0, 0.75f, 1}, {0.685175f, 0, 1}},
      {"exposure at F32 clamps",
       exposure(1),
       {0.75f, 0.25f, 0, 1},
       {1, 0.5f, 0},
       1.0f,
       SampleType::F32},
      // Vibrance 100 at saturation 2/3 (segment 10 of the key curves): factor 1.189076.
      {"vibrance",
       Adjustment{Adjustment::Vibrance{100, 0}},
       {0.2f, 0.6f, 0.4f, 1},
       {0.124369f, 0.6f, 0.362185f},
       1.0f},
      {"vibrance 50",
       Adjustment{Adjustment::Vibrance{50, 0}},
       {0.2f, 0.6f, 0.4f, 1},
       {0.174898f, 0.6f, 0.387449f},
       1.0f},
      // Saturation -100: grey of Y = 0.29 R + 0.71 G in linear light.
      {"desaturate",
       Adjustment{Adjustment::Vibrance{0, -100}},
       {0.2f, 0.6f, 0.4f, 1},
       {0.484f, 0.484f, 0.484f},
       1.0f},
  });
}

TEST(AdjustTest, InvertPosterizeThresholdAndGradientMap) {
  const auto post = [](std::uint32_t n) { return Adjustment{Adjustment::Posterize{n}}; };
  run({
      {"invert float", Adjustment{Adjustment::Invert{}}, {1.5f, 0.25f, 0, 1}, {-0.5f, 0.75f, 1}},
      {"posterize 0 gives two levels", post(0), {0.4f, 0.6f, 1, 1}, {0, 1, 1}},
      {"posterize 2", post(2), {0.4f, 0.6f, 0, 1}, {0, 1, 0}},
      // 0.6 → 153; 153 × 4 / 256 → 2 → 170/255.
      {"posterize 4",
       post(4),
       {0.6f, 0.1f, 1, 1},
       {170.0f / 255.0f, 0, 1},
       std::nullopt,
       std::nullopt,
       1e-6f},
      // 300 counts as 255: 153 × 255 / 256 → 152 → floor(152 × 255 / 254) = 152.
      {"posterize 300",
       post(300),
       {0.6f, 0, 1, 1},
       {152.0f / 255.0f, 0, 1},
       std::nullopt,
       std::nullopt,
       1e-6f},
      {"threshold below",
       Adjustment{Adjustment::Threshold{0.5f}},
       {127 / 255.0f, 127 / 255.0f, 127 / 255.0f, 1},
       {0, 0, 0}},
      {"threshold at",
       Adjustment{Adjustment::Threshold{0.5f}},
       {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1},
       {1, 1, 1}},
      {"gradient map without stops", gradient_map({}), {1, 0, 0, 1}, {0.3f, 0.3f, 0.3f}},
      {"gradient map one stop",
       gradient_map({{0.4f, {0.1f, 0.2f, 0.3f}}}),
       {1, 1, 1, 1},
       {0.1f, 0.2f, 0.3f}},
      // Stops out of order are sorted by location; grey 0.25 lies a quarter of the way.
      {"gradient map between stops",
       gradient_map({{1, {1, 0, 0}}, {0, {0, 0, 1}}}),
       {0.25f, 0.25f, 0.25f, 1},
       {0.25f, 0, 0.75f}},
      {"gradient map reversed",
       gradient_map({{1, {1, 0, 0}}, {0, {0, 0, 1}}}, true),
       {0.25f, 0.25f, 0.25f, 1},
       {0.75f, 0, 0.25f}},
  });
}

Adjustment hue_sat(float hue, float sat, float light, bool colorize = false) {
  Adjustment::HueSaturation h;
  h.hue = hue;
  h.saturation = sat;
  h.lightness = light;
  h.colorize = colorize;
  return Adjustment{h};
}

TEST(AdjustTest, HueSaturationMasterRangesAndColorize) {
  Adjustment reds = hue_sat(0, 0, 0);
  std::get<Adjustment::HueSaturation>(reds.kind).ranges[0] = {30, 0, 0, {315, 345, 15, 45}};
  const Rgba orange{1, 0.5f, 0, 1};
  run({
      {"hue 120 turns red green", hue_sat(120, 0, 0), {1, 0, 0, 1}, {0, 1, 0}},
      {"hue 360 changes nothing", hue_sat(360, 0, 0), {0.8f, 0.3f, 0.1f, 1}, {0.8f, 0.3f, 0.1f}},
      {"saturation -100 gives grey",
       hue_sat(0, -100, 0),
       {0.8f, 0.3f, 0.1f, 1},
       {0.45f, 0.45f, 0.45f}},
      // At 8 bits +100 stops where the smallest channel reaches 0: k = 0.45 / 0.15 = 3.
      {"saturation +100 stops at zero",
       hue_sat(0, 100, 0),
       {0.6f, 0.4f, 0.3f, 1},
       {0.9f, 0.3f, 0},
       std::nullopt,
       SampleType::U8},
      // At F32 k is 1000, then clamped.
      {"saturation +100 in float",
       hue_sat(0, 100, 0),
       {0.6f, 0.4f, 0.3f, 1},
       {1, 0, 0},
       1.0f,
       SampleType::F32},
      {"lightness +50", hue_sat(0, 0, 50), {0.6f, 0.4f, 0.2f, 1}, {0.8f, 0.7f, 0.6f}},
      // The reds range (wrapping round 0 degrees) shifts pure red by its full 30 degrees...
      {"range at full weight", reds, {1, 0, 0, 1}, {1, 0.5f, 0}},
      // ...a hue of 30 degrees (range hue 29.88) by 30 × 0.503922, and grey not at all.
      {"range on its falling edge", reds, orange, {1, 0.751961f, 0}},
      {"range leaves grey", reds, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}},
      // Colorize uses |saturation| = 0.5 at the pixel's lightness 0.4.
      {"colorize", hue_sat(0, -50, 0, true), {0.2f, 0.6f, 0.4f, 1}, {0.6f, 0.2f, 0.2f}},
      {"colorize lightness +100", hue_sat(200, 50, 100, true), {0.2f, 0.6f, 0.4f, 1}, {1, 1, 1}},
      {"colorize lightness -100", hue_sat(200, 50, -100, true), {0.2f, 0.6f, 0.4f, 1}, {0, 0, 0}},
  });
  // A range whose bounds coincide covers exactly one hue.
  const auto t =
      adjust::hue_range_tables({corvanthel_doc::adjust::HueRange{10, 0, 0, {90, 90, 90, 90}}});
  EXPECT_EQ(t[0][0], 0.0f);
  EXPECT_EQ(t[0][1000], 0.0f);
  EXPECT_EQ(t[0][1024], 0.0f);
  EXPECT_EQ(t[0][3000], 0.0f);
}

TEST(AdjustTest, ColorBalance) {
  const auto cb = [](std::array<float, 3> s, std::array<float, 3> m, std::array<float, 3> h,
                     bool keep) {
    return Adjustment{Adjustment::ColorBalance{s, m, h, keep}};
  };
  run({
      {"zeros", cb({}, {}, {}, false), {0.2f, 0.5f, 0.7f, 1}, {0.2f, 0.5f, 0.7f}},
      // Midtones cyan-red +100: red gets gamma 2 (0.5 → sqrt 0.5), green and blue stay.
      {"midtone red",
       cb({}, {100, 0, 0}, {}, false),
       {0.5f, 0.5f, 0.7f, 1},
       {0.707107f, 0.5f, 0.7f}},
      {"equal midtones with luminosity kept",
       cb({}, {50, 50, 50}, {}, true),
       {0.2f, 0.5f, 0.7f, 1},
       {0.2f, 0.5f, 0.7f}},
      // Shadows cyan-red -100: red black point 100/255 and gamma 2^-0.5 → 0.71.
      {"shadow red",
       cb({-100, 0, 0}, {}, {}, false),
       {0.7f, 0.3f, 0.1f, 1},
       {0.383580f, 0.3f, 0.1f}},
  });
}

TEST(AdjustTest, SelectiveColorBlackWhiteAndChannelMixer) {
  const auto selective = [](std::size_t family, std::array<float, 4> v, bool relative) {
    Adjustment::SelectiveColor sc;
    sc.relative = relative;
    sc.adjustments[family] = v;
    return Adjustment{sc};
  };
  Adjustment::BlackWhite bw;
  bw.weights = {40, 60, 40, 60, 20, 80};
  Adjustment::BlackWhite tinted = bw;
  tinted.tint = std::array<float, 3>{1, 0.5f, 0};
  Adjustment::BlackWhite all100, all0;
  all100.weights = {100, 100, 100, 100, 100, 100};
  const auto mixer = [](std::array<std::array<float, 4>, 3> m, bool mono) {
    return Adjustment{Adjustment::ChannelMixer{m, mono, std::nullopt}};
  };
  run({
      // Grey 0.5 is all neutrals (weight 1): cyan +10 takes 0.1 off red.
      {"neutrals on grey",
       selective(7, {10, 0, 0, 0}, false),
       {0.5f, 0.5f, 0.5f, 1},
       {0.4f, 0.5f, 0.5f}},
      {"reds leave grey",
       selective(0, {50, 50, 50, 50}, false),
       {0.5f, 0.5f, 0.5f, 1},
       {0.5f, 0.5f, 0.5f}},
      {"reds black absolute", selective(0, {0, 0, 0, 100}, false), {1, 0, 0, 1}, {0, 0, 0}},
      {"reds black relative", selective(0, {0, 0, 0, 100}, true), {1, 0, 0, 1}, {1, 0, 0}},
      // (0.8, 0.2, 0.2): reds weight 0.6. Cyan −50: relative 0.2 → 0.1, absolute 0.2 → 0.
      {"reds cyan relative",
       selective(0, {-50, 0, 0, 0}, true),
       {0.8f, 0.2f, 0.2f, 1},
       {0.86f, 0.2f, 0.2f}},
      {"reds cyan absolute",
       selective(0, {-50, 0, 0, 0}, false),
       {0.8f, 0.2f, 0.2f, 1},
       {0.92f, 0.2f, 0.2f}},
      // Primary greens (40), secondary cyans (60): 0.2 + 0.2 × 0.6 + 0.3 × 0.4.
      {"black and white", Adjustment{bw}, {0.2f, 0.7f, 0.4f, 1}, {0.44f, 0.44f, 0.44f}},
      {"yellow uses reds and yellows", Adjustment{bw}, {1, 1, 0, 1}, {0.6f, 0.6f, 0.6f}},
      {"weights 100 give the maximum",
       Adjustment{all100},
       {0.2f, 0.7f, 0.4f, 1},
       {0.7f, 0.7f, 0.7f}},
      {"weights 0 give the minimum", Adjustment{all0}, {0.2f, 0.7f, 0.4f, 1}, {0.2f, 0.2f, 0.2f}},
      // Tint (1, 0.5, 0) moved to luminosity 0.44, then pulled back in from below 0.
      {"tint", Adjustment{tinted}, {0.2f, 0.7f, 0.4f, 1}, {0.739496f, 0.369748f, 0}},
      {"mixer identity",
       mixer({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false),
       {0.3f, 0.6f, 0.9f, 1},
       {0.3f, 0.6f, 0.9f}},
      {"mixer constant",
       mixer({{{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}}}, false),
       {0.3f, 0.6f, 0.9f, 1},
       {0.8f, 1, 0.9f}},
      {"mixer monochrome",
       mixer({{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, true),
       {0.3f, 0.6f, 0.9f, 1},
       {0.45f, 0.45f, 0.45f}},
  });
}

TEST(AdjustTest, PhotoFilterAndColorLookup) {
  run({{"photo filter density 0",
        Adjustment{Adjustment::PhotoFilter{{1, 0.5f, 0}, 0, false}},
        {0.2f, 0.5f, 0.9f, 1},
        {0.2f, 0.5f, 0.9f},
        std::nullopt,
        std::nullopt,
        1e-4f}});
  // Luminosity kept at 8 bits: lum = 0.3 R + 0.59 G + 0.11 B of the pixel stays.
  const Rgba px{0.4f, 0.5f, 0.6f, 1};
  const Rgba f = adjusted(Adjustment{Adjustment::PhotoFilter{{1, 0.5f, 0}, 0.6f, true}}, px,
                          std::nullopt, SampleType::U8);
  EXPECT_NEAR(0.3f * f[0] + 0.59f * f[1] + 0.11f * f[2], 0.3f * 0.4f + 0.59f * 0.5f + 0.11f * 0.6f,
              1e-5f);
  EXPECT_GT(f[0], f[2]);
  // In float the filter keeps the Y of linear light instead (Y row of the D50 matrix).
  const auto m = adjust::photo_filter_matrix({1, 0.5f, 0}, true, 0.6f);
  const std::array<float, 3> v{0.2f, 0.5f, 0.8f};
  const auto Y = [](std::array<float, 3> c) {
    return 0.222504f * c[0] + 0.716878f * c[1] + 0.060618f * c[2];
  };
  std::array<float, 3> mv{};
  for (std::size_t r = 0; r < 3; ++r)
    mv[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
  EXPECT_NEAR(Y(mv), Y(v), 1e-4f);

  // Size 2: the identity corners map every colour to itself; a table that is 1 only at the white
  // corner gives fr·fg·fb trilinearly and min(fr, fg, fb) tetrahedrally.
  std::vector<float> identity, white_only;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        identity.insert(identity.end(), {float(r), float(g), float(b)});
        const float w = (r & g & b) ? 1.0f : 0.0f;
        white_only.insert(white_only.end(), {w, w, w});
      }
  const auto lookup = [](std::vector<float> t, std::uint32_t size, bool tetra) {
    Adjustment::ColorLookup c;
    c.lut = std::make_shared<const std::vector<float>>(std::move(t));
    c.size = size;
    c.tetrahedral = tetra;
    return Adjustment{c};
  };
  run({
      {"lookup identity trilinear",
       lookup(identity, 2, false),
       {0.3f, 0.6f, 0.9f, 1},
       {0.3f, 0.6f, 0.9f}},
      {"lookup identity tetrahedral",
       lookup(identity, 2, true),
       {0.3f, 0.6f, 0.9f, 1},
       {0.3f, 0.6f, 0.9f}},
      {"lookup corner trilinear",
       lookup(white_only, 2, false),
       {0.5f, 0.8f, 0.2f, 1},
       {0.08f, 0.08f, 0.08f}},
      {"lookup corner tetrahedral",
       lookup(white_only, 2, true),
       {0.5f, 0.8f, 0.2f, 1},
       {0.2f, 0.2f, 0.2f}},
      {"lookup table one short",
       lookup(std::vector<float>(33 * 33 * 33 * 3 - 1, 0.5f), 33, false),
       {0.3f, 0.6f, 0.9f, 1},
       {0.3f, 0.6f, 0.9f}},
      {"lookup size 1",
       lookup({0.5f, 0.5f, 0.5f}, 1, false),
       {0.3f, 0.6f, 0.9f, 1},
       {0.3f, 0.6f, 0.9f}},
  });
}

TEST(AdjustTest, LabDocumentsWorkOnLightnessAndOpponentAxes) {
  const pattern::PreparedPatterns patterns({}, 0);
  using corvanthel_color::convert::srgb_to_lab;
  const Rgba px{0.6f, 0.4f, 0.3f, 1};
  const auto lab = srgb_to_lab(px[0], px[1], px[2]);
  struct Case {
    SampleType depth;
    float shift;  // a' = -a - shift
  };
  for (const Case c :
       {Case{SampleType::U16, 0.0f}, Case{SampleType::F32, 0.0f}, Case{SampleType::U8, 1.0f}}) {
    const Ctx ctx(std::nullopt, patterns, {0, 0, 1, 1}, {120.0f, 30.0f}, c.depth, ColorMode::Lab);
    Buffer b = Buffer::transparent({0, 0, 1, 1});
    b.pixels[0] = px;
    apply_adjustment(Adjustment{Adjustment::Invert{}}, b, ctx);
    const auto out = srgb_to_lab(b.pixels[0][0], b.pixels[0][1], b.pixels[0][2]);
    EXPECT_NEAR(out[0], 100.0f - lab[0], 0.05f) << int(c.depth);
    EXPECT_NEAR(out[1], -lab[1] - c.shift, 0.05f) << int(c.depth);
    EXPECT_NEAR(out[2], -lab[2] - c.shift, 0.05f) << int(c.depth);
  }
  // Threshold gives pure black or white; Hue/Saturation first clamps the colours to 0..1.
  const Ctx ctx(std::nullopt, patterns, {0, 0, 2, 1}, {120.0f, 30.0f}, SampleType::U8,
                ColorMode::Lab);
  Buffer b = Buffer::transparent({0, 0, 2, 1});
  b.pixels = {{0.8f, 0.7f, 0.6f, 1}, {0.1f, 0.1f, 0.2f, 1}};  // L about 74 and 11
  apply_adjustment(Adjustment{Adjustment::Threshold{0.5f}}, b, ctx);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b.pixels[0][k], 1.0f, 1e-4f);
    EXPECT_NEAR(b.pixels[1][k], 0.0f, 1e-4f);
  }
  b.pixels = {{1.5f, -0.2f, 0.5f, 1}, px};
  apply_adjustment(hue_sat(0, 0, 0), b, ctx);
  EXPECT_NEAR(b.pixels[0][0], 1.0f, 1e-5f);
  EXPECT_NEAR(b.pixels[0][1], 0.0f, 1e-5f);
}

TEST(AdjustTest, TransparentPixelsAndUnsupportedKeepTheirColour) {
  const Adjustment kinds[] = {Adjustment{Adjustment::Invert{}}, curves({{0, 1}, {1, 0}}),
                              Adjustment{Adjustment::Unsupported{}},
                              Adjustment{Adjustment::Threshold{0.5f}}};
  for (const Adjustment& a : kinds) {
    const Rgba clear{0.2f, 0.3f, 0.4f, 0};
    EXPECT_EQ(adjusted(a, clear), clear) << corvanthel_doc::adjust::kind_name(a);
  }
  EXPECT_EQ(adjusted(Adjustment{Adjustment::Unsupported{}}, {0.2f, 0.3f, 0.4f, 1}),
            (Rgba{0.2f, 0.3f, 0.4f, 1}));
}

TEST(AdjustTest, GradientMapDitherDependsOnlyOnDocumentPosition) {
  Adjustment::GradientMap g;
  g.dither = true;
  const Rect whole{3, 5, 13, 11};
  Buffer a = Buffer::transparent(whole);
  for (std::int32_t y = whole.y0; y < whole.y1; ++y)
    for (std::int32_t x = whole.x0; x < whole.x1; ++x) {
      const float v = noise(x, y, 7);
      a.pixels[std::size_t(y - whole.y0) * a.width() + std::size_t(x - whole.x0)] = {v, v, v, 1};
    }
  Buffer part = Buffer::transparent(Rect{6, 7, 9, 10});
  for (std::int32_t y = 7; y < 10; ++y)
    for (std::int32_t x = 6; x < 9; ++x)
      part.pixels[std::size_t(y - 7) * 3 + std::size_t(x - 6)] = at(a, x, y);
  adjust::apply_depth(Adjustment{g}, a, std::nullopt, std::nullopt);
  adjust::apply_depth(Adjustment{g}, part, std::nullopt, std::nullopt);
  for (std::int32_t y = 7; y < 10; ++y)
    for (std::int32_t x = 6; x < 9; ++x) EXPECT_EQ(at(part, x, y), at(a, x, y)) << x << "," << y;
  // Bayer entry 0 at (4, 4): offset (0.5 / 16 − 0.5) / 255 on the grey.
  const float v = noise(4, 8, 7);
  EXPECT_NEAR(at(a, 4, 8)[0], std::clamp(v + (0.5f / 16.0f - 0.5f) / 255.0f, 0.0f, 1.0f), 1e-6f);
}

TEST(AdjustTest, AdjustmentLayersClippedAndMasked) {
  const Rgba grey{0.25f, 0.25f, 0.25f, 1};
  const Adjustment invert{Adjustment::Invert{}};
  {
    // Clipped to a base over the left half: inverts the base only.
    Document doc = document(4, 1);
    doc.layers.push_back(raster("bg", {0, 0, 4, 1}, grey));
    doc.layers.push_back(raster("base", {0, 0, 2, 1}, {1, 0, 0, 1}));
    Layer adj("adj", LayerContent{invert});
    adj.clipped = true;
    doc.layers.push_back(adj);
    const Buffer b = flatten(doc);
    EXPECT_EQ(at(b, 0, 0), (Rgba{0, 1, 1, 1}));
    EXPECT_EQ(at(b, 3, 0), grey);
  }
  {
    // Masked: white on the left, black on the right; opacity 0.5 halves the change.
    Document doc = document(4, 1);
    doc.layers.push_back(raster("bg", {0, 0, 4, 1}, grey));
    Layer adj("adj", LayerContent{invert});
    adj.mask =
        mask_of({0, 0, 4, 1}, [](std::int32_t x, std::int32_t) { return x < 2 ? 1.0f : 0.0f; });
    doc.layers.push_back(adj);
    Buffer b = flatten(doc);
    EXPECT_NEAR(at(b, 0, 0)[0], 0.75f, 1e-6f);
    EXPECT_NEAR(at(b, 3, 0)[0], 0.25f, 1e-6f);
    doc.layers.mut_back().opacity = 0.5f;
    b = flatten(doc);
    EXPECT_NEAR(at(b, 1, 0)[0], 0.5f, 1e-6f);
  }
}

// Hue/Saturation's eight- and sixteen-lane kernels (each the processor runs) against the
// pixel-by-pixel one, bit for bit: hostile samples (NaN, infinities, huge, negative, signed zeros,
// greys a hair off), hostile alphas and random colours, under master and per-range settings at 8
// bits and in float.
TEST(AdjustTest, HueSaturationLanesMatchScalarBitForBit) {
  struct LevelGuard {
    ~LevelGuard() { adjust::detail::force_hue_saturation_level(2); }
  } guard;
  adjust::detail::force_hue_saturation_level(2);
  const int widest = adjust::detail::hue_saturation_level();
  if (widest == 0) GTEST_SKIP() << "no AVX2";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float hostile[] = {nan,   inf,  -inf,  -0.0f,  0.0f,        1.0f, -1.0f,
                           1e-8f, 2.0f, 1e30f, -3e38f, 0.49999997f, 0.5f, 1.0000001f};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Buffer in = Buffer::transparent(Rect{0, 0, 64, 72});
  for (std::size_t i = 0; i < in.pixels.size(); ++i) {
    const auto pick = [&] { return rng() % 4 == 0 ? hostile[rng() % std::size(hostile)] : u(rng); };
    in.pixels[i] = {pick(), pick(), pick(),
                    i % 16 == 3 ? hostile[rng() % std::size(hostile)] : 1.0f};
    if (i % 9 == 0) in.pixels[i] = {0.3f, 0.3f + 1e-7f * float(i % 2), 0.3f, 1.0f};
  }
  // Rows of greens, whose hues all lie where the range tables below are zero, then rows of
  // oranges across the soft edge of the first range: whole groups of eight pixels in either.
  for (std::size_t i = 64 * 40; i < 64 * 52; ++i) {
    const float t = u(rng), s = u(rng);
    in.pixels[i] = i < 64 * 48 ? Rgba{0.2f + 0.3f * t, 0.6f + 0.3f * s, 0.1f + 0.1f * t, 1.0f}
                               : Rgba{0.9f, 0.4f + 0.5f * t, 0.1f, 1.0f};
  }
  // Then groups of sixteen pixels of nearly one hue (a thousandth of a degree apart), the groups
  // a twentieth of a degree apart across 45 and 315 degrees, where the first range's tables turn
  // zero: a lane whose own hue lies just inside the zero run can fall outside it on the range
  // scale, and a group of such lanes alone must still be moved.
  for (std::size_t i = 64 * 64; i < in.pixels.size(); ++i) {
    const std::size_t g = (i - 64 * 64) / 16;
    const float deg = (g < 16 ? 44.6f : 314.6f) + 0.05f * float(g % 16) + 0.001f * float(i % 16);
    const float lo = 0.05f * float(i % 3), hi = 1.0f - 0.1f * float(i % 4);
    const float mid = lo + (hi - lo) * (deg < 60.0f ? deg / 60.0f : (360.0f - deg) / 60.0f);
    in.pixels[i] = deg < 60.0f ? Rgba{hi, mid, lo, 1.0f} : Rgba{hi, lo, mid, 1.0f};
  }
  Adjustment ranged = hue_sat(25, 30, -10);
  auto& rs = std::get<Adjustment::HueSaturation>(ranged.kind).ranges;
  rs[0] = {15, 20, 0, {315, 345, 15, 45}};
  rs[3] = {-40, -60, 35, {135, 165, 195, 225}};
  Adjustment ranged_up = hue_sat(-170, 100, 60);
  std::get<Adjustment::HueSaturation>(ranged_up.kind).ranges[4] = {
      90, 100, -100, {195, 225, 255, 285}};
  const std::pair<const char*, Adjustment> settings[] = {
      {"master", hue_sat(120, 45, 20)},        {"desaturate", hue_sat(-30, -100, -100)},
      {"negative hue", hue_sat(-180, -20, 0)}, {"ranged", ranged},
      {"ranged to the limits", ranged_up},     {"infinite saturation", hue_sat(400, inf, 0)},
  };
  for (int level = 1; level <= widest; ++level)
    for (const auto& [name, adjustment] : settings)
      for (const SampleType depth : {SampleType::U8, SampleType::F32}) {
        Buffer scalar = in, lanes = in;
        adjust::detail::force_hue_saturation_level(0);
        adjust::apply_depth(adjustment, scalar, std::nullopt, depth);
        adjust::detail::force_hue_saturation_level(level);
        adjust::apply_depth(adjustment, lanes, std::nullopt, depth);
        for (std::size_t i = 0; i < in.pixels.size(); ++i)
          ASSERT_EQ(std::memcmp(&scalar.pixels[i], &lanes.pixels[i], sizeof(Rgba)), 0)
              << name << (depth == SampleType::U8 ? " u8" : " f32") << " level " << level
              << " pixel " << i << ": " << in.pixels[i][0] << " " << in.pixels[i][1] << " "
              << in.pixels[i][2] << " -> " << scalar.pixels[i][0] << " " << scalar.pixels[i][1]
              << " " << scalar.pixels[i][2] << " against " << lanes.pixels[i][0] << " "
              << lanes.pixels[i][1] << " " << lanes.pixels[i][2];
      }
}

TEST(AdjustTest, UnmaskedNormalLayerMatchesTheSameLayerUnderAWhiteMask) {
  // Without a mask, Normal mixes and quantises in one pass (eight values at a time with AVX2);
  // under a mask that is white everywhere the same layer takes the pixel-by-pixel mix and the
  // quantisation after it. Their results are the same bits, at each stored depth, for full and
  // partial opacity, and for widths whose values do not fill the last group of eight. Alpha is
  // quantised and never mixed: the layer's pixels have partial and zero alphas.
  Adjustment ranged = hue_sat(25, 30, -10);
  std::get<Adjustment::HueSaturation>(ranged.kind).ranges[0] = {15, 20, 0, {315, 345, 15, 45}};
  const std::pair<const char*, Adjustment> kinds[] = {{"hue/saturation", ranged},
                                                      {"colorize", hue_sat(200, 50, 5, true)}};
  for (const auto& [name, adjustment] : kinds)
    for (const SampleType depth : {SampleType::U8, SampleType::U16})
      for (const float opacity : {1.0f, 0.6f})
        for (const std::int32_t w : {13, 40}) {
          Document doc = document(static_cast<std::uint32_t>(w), 9, ColorMode::Rgb, depth);
          Surface s(PixelFormat{ColorMode::Rgb, depth, true});
          for (std::int32_t y = 0; y < 9; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
              const float v[4] = {noise(x, y, 1), noise(x, y, 2), noise(x, y, 3),
                                  x % 7 == 0 ? 0.0f : (x % 3 == 0 ? noise(x, y, 4) : 1.0f)};
              s.write_pixel(x, y, v);
            }
          doc.layers.push_back(raster("photo", std::move(s)));
          Layer adj("adj", LayerContent{adjustment});
          adj.opacity = opacity;
          doc.layers.push_back(adj);
          const Buffer plain = flatten(doc);
          doc.layers.mut_back().mask =
              mask_of({0, 0, w, 9}, [](std::int32_t, std::int32_t) { return 1.0f; });
          const Buffer masked = flatten(doc);
          ASSERT_EQ(plain.pixels.size(), masked.pixels.size());
          for (std::size_t i = 0; i < plain.pixels.size(); ++i)
            ASSERT_EQ(std::memcmp(&plain.pixels[i], &masked.pixels[i], sizeof(Rgba)), 0)
                << name << " depth " << int(depth) << " opacity " << opacity << " width " << w
                << " pixel " << i << ": " << plain.pixels[i][0] << " " << plain.pixels[i][3]
                << " against " << masked.pixels[i][0] << " " << masked.pixels[i][3];
        }
}

TEST(AdjustTest, QuantisedLevelsTablesAreTheChannelMappingsComposed) {
  // Each entry k of a Levels table at 8 and 16 bits is levels_q of the master over levels_q of
  // the channel at k / 4095, bit for bit, also for outputs outside 0..1 and NaN settings.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LevelsChannel channels[] = {{0.1f, 0.9f, 1.4f, 0.05f, 0.95f},
                                    {0.0f, 1.0f, 0.4f, -0.5f, 1.7f},
                                    {0.3f, 0.31f, 3.0f, 1.0f, 0.0f},
                                    {nan, 1.0f, nan, 0.0f, 1.0f}};
  for (const LevelsChannel& m : channels)
    for (const LevelsChannel& ch : channels)
      for (const auto& [depth, L] : {std::pair{SampleType::U8, 255.0f}, {SampleType::U16, 32768.0f}}) {
        Adjustment::Levels lv;
        lv.master = m;
        lv.per_channel = {ch, channels[0], channels[1]};
        const auto t = adjust::tone_luts_depth(Adjustment{lv}, depth);
        for (std::size_t k = 0; k < 4096; ++k) {
          const float v = float(k) / 4095.0f;
          const float want = adjust::levels_q(m, true, adjust::levels_q(ch, true, v, L), L);
          ASSERT_EQ(std::memcmp(&want, &t[0][k], sizeof want), 0)
              << "entry " << k << " at " << L << ": " << t[0][k] << " against " << want;
        }
      }
}

TEST(AdjustTest, EveryQuantisedLevelsTableIsItsOwnChannelsMapping) {
  // Channels set alike share their table, and only they: each of the four tables (the black one
  // of a CMYK record, identity otherwise; the master left out in Lab) is levels_q of the master
  // over levels_q of its own channel, bit for bit, also where channels differ only in the sign of
  // a zero.
  const LevelsChannel a{0.1f, 0.9f, 1.4f, 0.05f, 0.95f}, b{0.0f, 1.0f, 0.4f, -0.5f, 1.7f};
  LevelsChannel negative_zero = b;
  negative_zero.in_black = -0.0f;
  const struct {
    ToneSpace space;
    std::array<LevelsChannel, 3> per_channel;
    LevelsChannel black;
  } cases[] = {
      {ToneSpace::Rgb, {LevelsChannel{}, LevelsChannel{}, LevelsChannel{}}, LevelsChannel{}},
      {ToneSpace::Rgb, {a, b, a}, LevelsChannel{}},
      {ToneSpace::Rgb, {b, negative_zero, b}, b},
      {ToneSpace::Cmyk, {a, LevelsChannel{}, a}, b},
      {ToneSpace::Cmyk, {b, b, b}, b},
      {ToneSpace::Lab, {a, b, LevelsChannel{}}, a},
  };
  const LevelsChannel master{0.2f, 0.8f, 0.7f, 0.0f, 1.0f};
  for (std::size_t c = 0; c < std::size(cases); ++c)
    for (const auto& [depth, L] :
         {std::pair{SampleType::U8, 255.0f}, {SampleType::U16, 32768.0f}}) {
      Adjustment::Levels lv;
      lv.space = cases[c].space;
      lv.master = master;
      lv.per_channel = cases[c].per_channel;
      lv.black = cases[c].black;
      const auto t = adjust::tone_luts_depth(Adjustment{lv}, depth);
      const LevelsChannel m = lv.space == ToneSpace::Lab ? LevelsChannel{} : master;
      const LevelsChannel channels[4] = {lv.per_channel[0], lv.per_channel[1], lv.per_channel[2],
                                         lv.space == ToneSpace::Cmyk ? lv.black : LevelsChannel{}};
      for (std::size_t table = 0; table < 4; ++table)
        for (std::size_t k = 0; k < 4096; ++k) {
          const float v = float(k) / 4095.0f;
          const float want =
              adjust::levels_q(m, true, adjust::levels_q(channels[table], true, v, L), L);
          ASSERT_EQ(std::memcmp(&want, &t[table][k], sizeof want), 0)
              << "case " << c << " table " << table << " entry " << k << " at " << L << ": "
              << t[table][k] << " against " << want;
        }
    }
}

TEST(AdjustTest, ToneTablesApplyAsTheirLerpToEveryCoveredPixelBitForBit) {
  // Levels and Curves read their tables by linear interpolation between 4096 entries, two pixels
  // at a time where the processor allows and the tables are kept from one call to the next: the
  // result is each covered pixel's colour through the lerp of its channel's table (computed
  // here), bit for bit, alpha and uncovered pixels (alpha 0 or NaN) untouched, over an odd count
  // of pixels. Records alike but for one value, applied alternately, never share tables.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Adjustment::Levels lv;
  lv.master = {0.1f, 0.9f, 1.4f, 0.05f, 0.95f};
  lv.per_channel[1] = {0.0f, 0.8f, 0.7f, 0.0f, 1.0f};
  Adjustment::Levels lv2 = lv;
  lv2.per_channel[2].gamma = 0.5f;  // differs in one channel only
  Adjustment::Curves cv;
  cv.master = {{0.0f, 0.0f}, {0.3f, 0.45f}, {1.0f, 1.0f}};
  cv.per_channel[0] = {{0.0f, 0.1f}, {1.0f, 0.8f}};
  const Adjustment records[] = {Adjustment{lv}, Adjustment{lv2}, Adjustment{cv}, Adjustment{lv}};
  const std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, inf, -inf, nan,
                                     0.5f, 0.123f, 0.9999f, 1e-7f, 0.75f};
  std::vector<Rgba> pixels;
  for (std::size_t i = 0; i < 37; ++i) {
    const float alpha = i % 5 == 0 ? 0.0f : (i % 11 == 0 ? nan : (i % 3 == 0 ? 0.4f : 1.0f));
    pixels.push_back({values[i % values.size()], values[(i * 5 + 1) % values.size()],
                      values[(i * 7 + 2) % values.size()], alpha});
  }
  const auto lerp = [](const std::vector<float>& t, float v) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    const float x = c * 4095.0f;
    const std::size_t i = std::min<std::size_t>(std::size_t(x), 4095);
    const std::size_t j = std::min<std::size_t>(i + 1, 4095);
    const float f = x - float(i);
    return (1.0f - f) * t[i] + f * t[j];
  };
  for (const std::optional<SampleType> depth :
       {std::optional(SampleType::U8), std::optional(SampleType::U16), std::optional<SampleType>()})
    for (std::size_t r = 0; r < std::size(records); ++r) {
      const auto tables = adjust::tone_luts_depth(records[r], depth);
      ASSERT_EQ(tables[0].size(), 4096u);
      Buffer b{pixels, Rect{0, 0, 37, 1}};
      adjust::apply_depth(records[r], b, std::nullopt, depth);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        Rgba want = pixels[i];
        if (want[3] > 0.0f)
          for (std::size_t c = 0; c < 3; ++c) want[c] = lerp(tables[c], want[c]);
        ASSERT_EQ(std::memcmp(&want, &b.pixels[i], sizeof(Rgba)), 0)
            << "record " << r << " pixel " << i << ": " << b.pixels[i][0] << " "
            << b.pixels[i][1] << " " << b.pixels[i][2] << " against " << want[0] << " "
            << want[1] << " " << want[2];
      }
    }
}

TEST(AdjustTest, HueSaturationRangeTablesFollowTheRanges) {
  // Two layers alike but for their ranges, applied one after the other on the same thread (as
  // tiles of two documents would be): each keeps its own result, whichever ran before it. The
  // ranges of the second differ only in the sign of a zero limit, which changes no table.
  Adjustment a = hue_sat(10, 0, 0), b = hue_sat(10, 0, 0), c = hue_sat(10, 0, 0);
  std::get<Adjustment::HueSaturation>(a.kind).ranges[0] = {60, 0, 0, {315, 345, 15, 45}};
  std::get<Adjustment::HueSaturation>(b.kind).ranges[0] = {-60, 0, 0, {315, 345, 15, 45}};
  std::get<Adjustment::HueSaturation>(c.kind).ranges[0] = {60, 0, 0, {315, 345, 15, 45}};
  std::get<Adjustment::HueSaturation>(c.kind).ranges[2].bounds[0] = -0.0f;
  Buffer in = Buffer::transparent(Rect{0, 0, 16, 1});
  for (std::size_t i = 0; i < in.pixels.size(); ++i)
    in.pixels[i] = {0.9f, 0.1f + 0.02f * float(i), 0.2f, 1.0f};
  const auto run = [&](const Adjustment& adjustment) {
    Buffer out = in;
    adjust::apply_depth(adjustment, out, std::nullopt, SampleType::U8);
    return out.pixels;
  };
  const auto first_a = run(a), first_b = run(b), then_c = run(c), then_a = run(a), then_b = run(b);
  EXPECT_NE(first_a, first_b);
  EXPECT_EQ(first_a, then_a);
  EXPECT_EQ(first_b, then_b);
  EXPECT_EQ(first_a, then_c);
}

}  // namespace
}  // namespace corvanthel_compose
