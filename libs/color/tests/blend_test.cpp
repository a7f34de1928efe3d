#include "corvanthel_color/blend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_color::blend {
namespace {

using enum BlendMode;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float lum(const Rgb& c) { return (0.3f * c[0] + 0.59f * c[1]) + 0.11f * c[2]; }

std::string text(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

void expect_rgb_near(const Rgb& got, const Rgb& want, float tol, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << ": got " << text(got) << ", want " << text(want);
}

TEST(BlendMode, NumberingNamesAndLabels) {
  struct Case {
    int number;
    BlendMode mode;
    std::string_view name;
    std::string_view label;
  };
  const Case cases[] = {
      {0, PassThrough, "PassThrough", "Pass Through"},
      {1, Normal, "Normal", "Normal"},
      {2, Dissolve, "Dissolve", "Dissolve"},
      {3, Darken, "Darken", "Darken"},
      {4, Multiply, "Multiply", "Multiply"},
      {5, ColorBurn, "ColorBurn", "Color Burn"},
      {6, LinearBurn, "LinearBurn", "Linear Burn"},
      {7, DarkerColor, "DarkerColor", "Darker Color"},
      {8, Lighten, "Lighten", "Lighten"},
      {9, Screen, "Screen", "Screen"},
      {10, ColorDodge, "ColorDodge", "Color Dodge"},
      {11, LinearDodge, "LinearDodge", "Linear Dodge (Add)"},
      {12, LighterColor, "LighterColor", "Lighter Color"},
      {13, Overlay, "Overlay", "Overlay"},
      {14, SoftLight, "SoftLight", "Soft Light"},
      {15, HardLight, "HardLight", "Hard Light"},
      {16, VividLight, "VividLight", "Vivid Light"},
      {17, LinearLight, "LinearLight", "Linear Light"},
      {18, PinLight, "PinLight", "Pin Light"},
      {19, HardMix, "HardMix", "Hard Mix"},
      {20, Difference, "Difference", "Difference"},
      {21, Exclusion, "Exclusion", "Exclusion"},
      {22, Subtract, "Subtract", "Subtract"},
      {23, Divide, "Divide", "Divide"},
      {24, Hue, "Hue", "Hue"},
      {25, Saturation, "Saturation", "Saturation"},
      {26, Color, "Color", "Color"},
      {27, Luminosity, "Luminosity", "Luminosity"},
  };
  ASSERT_EQ(std::size(cases), kBlendModeCount);
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.mode), c.number) << c.name;
    EXPECT_EQ(kBlendModes[c.number], c.mode) << c.name;
    EXPECT_EQ(blend_mode_from_number(c.number), c.mode) << c.name;
    EXPECT_EQ(name(c.mode), c.name);
    EXPECT_EQ(debug_string(c.mode), c.name);
    EXPECT_EQ(label(c.mode), c.label) << c.name;
    EXPECT_EQ(parse_blend_mode(c.name), c.mode) << c.name;
  }
  EXPECT_EQ(blend_mode_from_number(28), std::nullopt);
  // Records use the variant name exactly; labels and other spellings are not names.
  for (std::string_view t : {"", "colorBurn", "Color Burn", "Linear Dodge (Add)", "Normal "})
    EXPECT_EQ(parse_blend_mode(t), std::nullopt) << t;
  // A number outside the enumeration is a caller's bug, not a colour.
  EXPECT_THROW((void)blend_rgb(static_cast<BlendMode>(28), {0, 0, 0}, {1, 1, 1}), corvanthel_base::Panic);
}

TEST(Blend, ChannelFormulas) {
  struct Case {
    BlendMode mode;
    float b, s, expected;
  };
  const Case cases[] = {
      // Modes that leave the source unchanged, and the whole-colour modes per channel.
      {PassThrough, 0.2f, 0.7f, 0.7f},
      {Normal, 0.2f, 0.7f, 0.7f},
      {Dissolve, 0.2f, 0.7f, 0.7f},
      {DarkerColor, 0.2f, 0.7f, 0.7f},
      {Luminosity, 0.9f, -0.5f, -0.5f},
      // Darken and Lighten ignore an operand that is not a number.
      {Darken, 0.3f, 0.6f, 0.3f},
      {Darken, kNaN, 0.6f, 0.6f},
      {Lighten, 0.3f, 0.6f, 0.6f},
      {Lighten, 0.3f, kNaN, 0.3f},
      // Multiply, Screen, Difference and Exclusion do not clamp.
      {Multiply, 0.5f, 0.5f, 0.25f},
      {Multiply, 2.0f, 3.0f, 6.0f},
      {Screen, 0.5f, 0.5f, 0.75f},
      {Screen, 2.0f, 0.5f, 1.5f},
      {Difference, 0.2f, 0.7f, 0.5f},
      {Difference, -0.5f, 0.5f, 1.0f},
      {Exclusion, 0.5f, 0.5f, 0.5f},
      {Exclusion, 2.0f, 1.0f, -1.0f},
      // ColorBurn: a white backdrop wins over a black source.
      {ColorBurn, 1.0f, 0.0f, 1.0f},
      {ColorBurn, 0.5f, 0.0f, 0.0f},
      {ColorBurn, 0.75f, 0.5f, 0.5f},
      {ColorBurn, 0.25f, 0.5f, 0.0f},
      {LinearBurn, 0.7f, 0.6f, 0.3f},
      {LinearBurn, 0.2f, 0.3f, 0.0f},
      // ColorDodge: a black backdrop wins over a white source.
      {ColorDodge, 0.0f, 1.0f, 0.0f},
      {ColorDodge, 0.5f, 1.0f, 1.0f},
      {ColorDodge, 0.25f, 0.5f, 0.5f},
      {ColorDodge, 0.75f, 0.5f, 1.0f},
      {LinearDodge, 0.25f, 0.5f, 0.75f},
      {LinearDodge, 0.8f, 0.7f, 1.0f},
      {Overlay, 0.25f, 0.5f, 0.25f},
      {Overlay, 0.75f, 0.5f, 0.75f},
      {Overlay, 0.75f, 1.0f, 1.0f},
      {HardLight, 0.5f, 0.25f, 0.25f},
      {HardLight, 0.5f, 0.75f, 0.75f},
      {HardLight, 0.25f, 1.0f, 1.0f},
      // SoftLight is the square-root form, also for dark backdrops.
      {SoftLight, 0.09f, 1.0f, 0.3f},
      {SoftLight, 0.5f, 0.25f, 0.375f},
      {SoftLight, 0.25f, 0.75f, 0.375f},
      {SoftLight, -0.25f, 0.75f, -0.125f},  // the root of a negative backdrop counts as 0
      // VividLight: s = 0 gives 0 and s = 1 gives 1 whatever the backdrop.
      {VividLight, 1.0f, 0.0f, 0.0f},
      {VividLight, 0.0f, 1.0f, 1.0f},
      {VividLight, 0.5f, 0.5f, 0.5f},  // the burn branch
      {VividLight, 1.0f, 0.25f, 1.0f},
      {VividLight, 0.75f, 0.25f, 0.5f},
      {VividLight, 0.25f, 0.75f, 0.5f},
      {VividLight, 0.0f, 0.75f, 0.0f},
      {VividLight, 0.75f, 0.75f, 1.0f},
      {LinearLight, 0.5f, 0.25f, 0.0f},
      {LinearLight, 0.25f, 0.5f, 0.25f},
      {LinearLight, 0.9f, 0.9f, 1.0f},
      {LinearLight, 0.1f, 0.1f, 0.0f},
      {PinLight, 0.8f, 0.25f, 0.5f},
      {PinLight, 0.2f, 0.25f, 0.2f},
      {PinLight, 0.2f, 0.75f, 0.5f},
      {PinLight, 0.8f, 0.75f, 0.8f},
      // HardMix: v = 0.5 rounds up; its own tolerances at the ends.
      {HardMix, 0.5f, 0.5f, 1.0f},
      {HardMix, 0.4f, 0.5f, 0.0f},
      {HardMix, 0.99995f, 0.0f, 1.0f},
      {HardMix, 0.9998f, 0.0f, 0.0f},
      {HardMix, 0.00005f, 1.0f, 0.0f},
      {HardMix, 0.0002f, 1.0f, 1.0f},
      {HardMix, 0.3f, 0.75f, 1.0f},
      {HardMix, 0.2f, 0.75f, 0.0f},
      {Subtract, 0.7f, 0.2f, 0.5f},
      {Subtract, 0.2f, 0.5f, 0.0f},
      // Divide: a black source gives white over anything positive, black over black.
      {Divide, 0.3f, 0.0f, 1.0f},
      {Divide, 1e-6f, 0.0f, 1.0f},
      {Divide, 0.0f, 0.0f, 0.0f},
      {Divide, -0.2f, 0.0f, 0.0f},
      {Divide, 0.3f, 0.6f, 0.5f},
      {Divide, 0.8f, 0.4f, 1.0f},
  };
  for (const Case& c : cases) {
    const float got = blend_channel(c.mode, c.b, c.s);
    EXPECT_NEAR(got, c.expected, 1e-6f) << name(c.mode) << " b=" << c.b << " s=" << c.s;
    // The same formula applies to every channel of blend_rgb.
    if (c.mode < Hue && c.mode != DarkerColor && c.mode != LighterColor) {
      const Rgb out = blend_rgb(c.mode, {c.b, 0.5f, c.b}, {c.s, 0.5f, c.s});
      EXPECT_EQ(out[0], got) << name(c.mode);
      EXPECT_EQ(out[1], blend_channel(c.mode, 0.5f, 0.5f)) << name(c.mode);
      EXPECT_EQ(out[2], got) << name(c.mode);
    }
  }
}

// The clamping modes stay in range and the per-channel results of blend_rgb match
// blend_channel, over a grid that includes values outside 0 to 1.
TEST(Blend, RangesOverAGrid) {
  std::vector<float> values;
  for (int i = -4; i <= 24; ++i) values.push_back(static_cast<float>(i) / 20.0f);
  for (float b : values) {
    for (float s : values) {
      EXPECT_GE(blend_channel(Subtract, b, s), 0.0f);
      EXPECT_GE(blend_channel(LinearBurn, b, s), 0.0f);
      EXPECT_LE(blend_channel(LinearDodge, b, s), 1.0f);
      const float ll = blend_channel(LinearLight, b, s);
      EXPECT_TRUE(ll >= 0.0f && ll <= 1.0f) << b << " " << s;
      const float hm = blend_channel(HardMix, b, s);
      EXPECT_TRUE(hm == 0.0f || hm == 1.0f) << b << " " << s;
      for (BlendMode m : {ColorBurn, ColorDodge, VividLight, Divide}) {
        const float v = blend_channel(m, b, s);
        EXPECT_TRUE(std::isfinite(v) && v <= 1.0f) << name(m) << " " << b << " " << s;
      }
      for (BlendMode m : kBlendModes) {
        const Rgb out = blend_rgb(m, {b, s, 0.5f}, {s, b, 0.25f});
        if (m >= Hue || m == DarkerColor || m == LighterColor) continue;
        EXPECT_EQ(out[0], blend_channel(m, b, s)) << name(m);
        EXPECT_EQ(out[1], blend_channel(m, s, b)) << name(m);
        EXPECT_EQ(out[2], blend_channel(m, 0.5f, 0.25f)) << name(m);
      }
    }
  }
}

TEST(Blend, SetLum) {
  struct Case {
    Rgb colour;
    float l;
    Rgb expected;
  };
  const Case cases[] = {
      // An achromatic colour is not clipped.
      {{0.2f, 0.2f, 0.2f}, 1.5f, {1.5f, 1.5f, 1.5f}},
      {{0.5f, 0.5f, 0.5f}, -0.2f, {-0.2f, -0.2f, -0.2f}},
      // Above 1: scaled about the luminosity so that the largest channel is 1.
      {{1.0f, 0.0f, 0.0f}, 0.9f, {1.0f, 0.857143f, 0.857143f}},
      // Below 0: scaled about the luminosity so that the smallest channel is 0.
      {{0.0f, 0.0f, 1.0f}, 0.05f, {0.0f, 0.0f, 0.454545f}},
      // Within range: a plain shift.
      {{0.2f, 0.3f, 0.4f}, 0.5f, {0.419f, 0.519f, 0.619f}},
  };
  for (const Case& c : cases) {
    const Rgb got = set_lum(c.colour, c.l);
    expect_rgb_near(got, c.expected, 1e-5f, text(c.colour) + " to " + std::to_string(c.l));
    EXPECT_NEAR(lum(got), c.l, 1e-5f) << text(c.colour);
  }
}

TEST(Blend, WholeColourModes) {
  struct Case {
    BlendMode mode;
    Rgb b, s, expected;
  };
  const Case cases[] = {
      // Equal luminosities (0.3 · 0.59 = 0.59 · 0.3) keep the backdrop in both modes.
      {DarkerColor, {0.59f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f}, {0.59f, 0.0f, 0.0f}},
      {LighterColor, {0.59f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f}, {0.59f, 0.0f, 0.0f}},
      {DarkerColor, {0.9f, 0.9f, 0.9f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
      {DarkerColor, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 0.9f}, {0.0f, 0.0f, 1.0f}},
      {LighterColor, {0.9f, 0.9f, 0.9f}, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 0.9f}},
      {LighterColor, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0.9f}},
      // Hue: the source's hue with the backdrop's saturation and luminosity (clipped above).
      {Hue, {0.8f, 0.4f, 0.2f}, {0.0f, 0.0f, 1.0f}, {0.435955f, 0.435955f, 1.0f}},
      // Saturation: the backdrop's hue with the source's saturation (clipped below).
      {Saturation, {0.2f, 0.4f, 0.6f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.446914f, 0.893827f}},
      // Color: the source's hue and saturation at the backdrop's luminosity.
      {Color, {0.5f, 0.5f, 0.5f}, {0.6f, 0.4f, 0.4f}, {0.64f, 0.44f, 0.44f}},
      // Luminosity: the backdrop's colour at the source's luminosity.
      {Luminosity, {1.0f, 0.0f, 0.0f}, {0.9f, 0.9f, 0.9f}, {1.0f, 0.857143f, 0.857143f}},
      // Achromatic sources and backdrops never divide by zero: a grey at lum(B).
      {Hue, {0.8f, 0.4f, 0.2f}, {0.3f, 0.3f, 0.3f}, {0.498f, 0.498f, 0.498f}},
      {Saturation, {0.8f, 0.4f, 0.2f}, {0.3f, 0.3f, 0.3f}, {0.498f, 0.498f, 0.498f}},
      {Saturation, {0.4f, 0.4f, 0.4f}, {1.0f, 0.0f, 0.0f}, {0.4f, 0.4f, 0.4f}},
      {Hue, {0.4f, 0.4f, 0.4f}, {1.0f, 0.0f, 0.0f}, {0.4f, 0.4f, 0.4f}},
      {Color, {0.8f, 0.4f, 0.2f}, {0.0f, 0.0f, 0.0f}, {0.498f, 0.498f, 0.498f}},
  };
  for (const Case& c : cases) {
    const Rgb got = blend_rgb(c.mode, c.b, c.s);
    expect_rgb_near(got, c.expected, 1e-5f, std::string(name(c.mode)) + " " + text(c.b) + " " + text(c.s));
  }
}

// Over in-range colours the results of the hue-based modes stay in range and keep the
// luminosity they take (the backdrop's, or the source's for Luminosity). The clipping is done
// in 32-bit floats about a luminosity that may itself be a rounding step above 1, so a channel
// can end a few rounding steps past the range.
TEST(Blend, WholeColourModesKeepLuminosity) {
  const float steps[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  std::vector<Rgb> colours;
  for (float r : steps)
    for (float g : steps)
      for (float b : steps) colours.push_back({r, g, b});
  for (const Rgb& b : colours) {
    for (const Rgb& s : colours) {
      for (BlendMode m : {Hue, Saturation, Color, Luminosity}) {
        const Rgb got = blend_rgb(m, b, s);
        const float want = m == Luminosity ? lum(s) : lum(b);
        const std::string what = std::string(name(m)) + " " + text(b) + " " + text(s);
        EXPECT_NEAR(lum(got), want, 2e-6f) << what;
        for (float v : got) EXPECT_TRUE(v >= -1e-5f && v <= 1.0f + 1e-5f) << what;
      }
      const Rgb darker = blend_rgb(DarkerColor, b, s);
      const Rgb lighter = blend_rgb(LighterColor, b, s);
      EXPECT_TRUE(darker == b || darker == s);
      EXPECT_TRUE(lighter == b || lighter == s);
      EXPECT_LE(lum(darker), lum(lighter));
    }
  }
}

}  // namespace
}  // namespace corvanthel_color::blend
