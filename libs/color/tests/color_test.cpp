/*
 * Checks the conversions of Color to RGB and RGBA8 for each mode, the difference between clamped
 * and unclamped Lab, and the exact debug text.
 */
#include "corvanthel_color/color.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "corvanthel_color/convert.hpp"

namespace corvanthel_color {
namespace {

using Rgb = std::array<float, 3>;

TEST(Color, ToRgbByMode) {
  struct Case {
    Color color;
    Rgb rgb;
  };
  // The 9s sit in components that the mode must ignore, so reading one would show up in the
  // result. Comparison is exact; the Cmyk and Lab rows therefore repeat the same convert call with
  // the same arithmetic.
  const Case cases[] = {
      {{ColorMode::Grayscale, {0.3f, 9, 9, 9}, 1}, {0.3f, 0.3f, 0.3f}},
      {{ColorMode::Bitmap, {0.3f, 9, 9, 9}, 1}, {0.3f, 0.3f, 0.3f}},
      {{ColorMode::Duotone, {0.3f, 9, 9, 9}, 1}, {0.3f, 0.3f, 0.3f}},
      {{ColorMode::Rgb, {1.2f, -0.1f, 0.5f, 9}, 1}, {1.2f, -0.1f, 0.5f}},
      {{ColorMode::Indexed, {0.1f, 0.2f, 0.3f, 9}, 1}, {0.1f, 0.2f, 0.3f}},
      {{ColorMode::Multichannel, {0.1f, 0.2f, 0.3f, 9}, 1}, {0.1f, 0.2f, 0.3f}},
      {{ColorMode::Cmyk, {0.5f, 0, 0, 0.5f}, 1}, convert::cmyk_to_rgb(0.5f, 0, 0, 0.5f)},
      {{ColorMode::Lab, {1, 128.0f / 255.0f, 128.0f / 255.0f, 9}, 1},
       convert::lab_to_srgb(100, 128.0f / 255.0f * 255.0f - 128.0f,
                            128.0f / 255.0f * 255.0f - 128.0f)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.color.to_rgb(), c.rgb) << debug_string(c.color);
}

TEST(Color, LabClampedAndUnclamped) {
  // L = 50, a = 80, b = 0.
  const Color lab{ColorMode::Lab, {0.5f, 208.0f / 255.0f, 128.0f / 255.0f, 0}, 1};
  EXPECT_EQ(lab.to_rgb()[1], 0.0f);
  // This colour lies outside sRGB: its linear green is about -0.0076, which the linear part of the
  // encoding multiplies by 12.92 to about -0.098.
  EXPECT_LT(lab.to_rgb_unclamped()[1], -0.09f);
  const Color rgb{ColorMode::Rgb, {1.2f, -0.1f, 0.5f, 0}, 1};
  EXPECT_EQ(rgb.to_rgb_unclamped(), rgb.to_rgb());
}

TEST(Color, ToRgba8RoundsAndClamps) {
  // 0.5 * 255 is 127.5 and rounds up to 128, while 1.2 and -0.1 stop at 255 and 0.
  EXPECT_EQ((Color{ColorMode::Rgb, {1.2f, -0.1f, 0.5f, 0}, 1}.to_rgba8()),
            (std::array<std::uint8_t, 4>{255, 0, 128, 255}));
  // NaN encodes as 0, and alpha is rounded like a colour channel.
  EXPECT_EQ((Color{ColorMode::Grayscale, {NAN, 0, 0, 0}, 0.5f}.to_rgba8()),
            (std::array<std::uint8_t, 4>{0, 0, 0, 128}));
}

TEST(Color, DebugForm) {
  EXPECT_EQ(debug_string(Color{ColorMode::Rgb, {1, 0.5f, 0, 0}, 1}),
            "Color { mode: Rgb, c: [1.0, 0.5, 0.0, 0.0], alpha: 1.0 }");
}

}  // namespace
}  // namespace corvanthel_color
