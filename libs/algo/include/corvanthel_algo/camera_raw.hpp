// Camera raw development settings: the whole setting of one development and its colour-grading
// wheels. Every field has a default; the default record is the identity development.
// Plain values, safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel_algo::camera_raw {

// One colour-grading wheel.
struct Wheel {
  float hue = 0.0f;  // degrees
  float sat = 0.0f;  // 0..100
  float lum = 0.0f;  // -100..100
  friend bool operator==(const Wheel&, const Wheel&) = default;
};

// The settings, grouped as the Camera Raw panels show them: basic (white balance, tone,
// presence), tone curve (four parametric regions with their three split points, and point curves
// of [input, output] levels on a 0..255 scale, empty when not applied), colour mixer (eight hue
// bands: red, orange, yellow, green, aqua, blue, purple, magenta), colour grading, detail,
// effects, the image scale of the development, calibration, optics and geometry. Values are kept
// as given; the development limits them.
struct CameraRaw {
  float temperature = 0.0f;
  float tint = 0.0f;
  float exposure = 0.0f;
  float contrast = 0.0f;
  float highlights = 0.0f;
  float shadows = 0.0f;
  float whites = 0.0f;
  float blacks = 0.0f;
  float texture = 0.0f;
  float clarity = 0.0f;
  float dehaze = 0.0f;
  float vibrance = 0.0f;
  float saturation = 0.0f;
  float curve_highlights = 0.0f;
  float curve_lights = 0.0f;
  float curve_darks = 0.0f;
  float curve_shadows = 0.0f;
  std::array<float, 3> curve_splits{25.0f, 50.0f, 75.0f};
  std::vector<std::array<float, 2>> point_curve;
  std::vector<std::array<float, 2>> point_curve_red;
  std::vector<std::array<float, 2>> point_curve_green;
  std::vector<std::array<float, 2>> point_curve_blue;
  std::array<float, 8> hsl_hue{};
  std::array<float, 8> hsl_sat{};
  std::array<float, 8> hsl_lum{};
  Wheel grade_shadows;
  Wheel grade_midtones;
  Wheel grade_highlights;
  Wheel grade_global;
  float grade_blending = 50.0f;
  float grade_balance = 0.0f;
  float sharpen_amount = 0.0f;
  float sharpen_radius = 1.0f;
  float sharpen_detail = 25.0f;
  float sharpen_masking = 0.0f;
  float noise_luminance = 0.0f;
  float noise_luminance_detail = 50.0f;
  float noise_color = 0.0f;
  float noise_color_detail = 50.0f;
  float grain_amount = 0.0f;
  float grain_size = 25.0f;
  float grain_roughness = 50.0f;
  float vignette_amount = 0.0f;
  float vignette_midpoint = 50.0f;
  float vignette_roundness = 0.0f;
  float vignette_feather = 50.0f;
  float vignette_highlights = 0.0f;
  std::string vignette_style = "highlightPriority";
  std::uint32_t seed = 0;
  float pixel_scale = 1.0f;
  float calibration_shadow_tint = 0.0f;
  float calibration_red_hue = 0.0f;
  float calibration_red_saturation = 0.0f;
  float calibration_green_hue = 0.0f;
  float calibration_green_saturation = 0.0f;
  float calibration_blue_hue = 0.0f;
  float calibration_blue_saturation = 0.0f;
  float optics_distortion = 0.0f;
  float optics_vignetting = 0.0f;
  float geometry_vertical = 0.0f;
  float geometry_horizontal = 0.0f;
  float geometry_rotate = 0.0f;
  float geometry_scale = 100.0f;
  friend bool operator==(const CameraRaw&, const CameraRaw&) = default;

  // The first point curve (pointCurve, then red, green, blue) that `validate_curve` refuses, as
  // its key, ": " and the reason; nothing when all are usable.
  [[nodiscard]] std::optional<std::string> validate() const;
};

// Why a point curve of [input, output] levels cannot be used: one point, more than 16, a
// coordinate outside 0..255 or not finite, or an input not at least one level above the one
// before; nothing for a usable curve (an empty one included).
[[nodiscard]] std::optional<std::string> validate_curve(
    std::span<const std::array<float, 2>> points);

}  // namespace corvanthel_algo::camera_raw
