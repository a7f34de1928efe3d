// Camera raw development: the whole setting of one development with its colour-grading wheels,
// the tests that tell which groups of settings change nothing, the white-balance picker, the
// smoothing primitives the stages are built on, the tone-curve tables and the development itself.
// Every field has a default; the default record is the identity development. Plain values and
// pure functions, safe from any thread; the pixel work runs on the shared data-parallel pool and
// gives the same values whatever the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

  // True when developing with these settings leaves every pixel as it is, so that callers skip
  // the work: basic, curves, mixer, grading amounts, detail and effect amounts, calibration,
  // optics and geometry all neutral. Fields that only shape a group whose amount is 0 (radii,
  // detail, masking, grain size, vignette shape and style, seed, pixel scale, grading blending
  // and balance, curve splits) do not count.
  [[nodiscard]] bool is_identity() const;
  // The four parametric amounts are 0 and each point curve has fewer than two points or keeps
  // every point within 0.001 level of the diagonal.
  [[nodiscard]] bool curves_neutral() const;
  // All 24 colour mixer values are 0.
  [[nodiscard]] bool hsl_neutral() const;
  // The shadow tint and the six primary hue and saturation values are 0.
  [[nodiscard]] bool calibration_neutral() const;

  // The first point curve (pointCurve, then red, green, blue) that `validate_curve` refuses, as
  // its key, ": " and the reason; nothing when all are usable.
  [[nodiscard]] std::optional<std::string> validate() const;
};

// Why a point curve of [input, output] levels cannot be used: one point, more than 16, a
// coordinate outside 0..255 or not finite, or an input not at least one level above the one
// before; nothing for a usable curve (an empty one included).
[[nodiscard]] std::optional<std::string> validate_curve(
    std::span<const std::array<float, 2>> points);

// The (temperature, tint) that make the sampled sRGB colour neutral, each rounded to a whole
// number (halves away from zero) and within −100..100: the white-balance picker's computation.
[[nodiscard]] std::pair<float, float> neutral_white_balance(std::array<float, 3> rgb);

// Smoothing of single planes of width × height floats, row-major. Each returns a new plane; the
// pass-through cases (radius 0, an empty size, a sigma below 0.3) return a copy of the input.
// Edges repeat the border value, so every window holds 2 × radius + 1 samples per axis.
[[nodiscard]] std::vector<float> box_mean(std::span<const float> values, std::size_t width,
                                          std::size_t height, std::size_t radius);
// The same written to `out` (at least width × height values, or as many as `values` holds in the
// pass-through cases), which may be `values` itself: a caller that smooths plane after plane
// keeps one.
void box_mean(std::span<const float> values, std::size_t width, std::size_t height,
              std::size_t radius, std::span<float> out);
// Three box means whose radii approximate a Gaussian of standard deviation `sigma`.
[[nodiscard]] std::vector<float> gauss(std::span<const float> values, std::size_t width,
                                       std::size_t height, float sigma);
// The guided filter of `input` steered by `guide` (which may be the same plane), box windows of
// `radius`, regularisation `eps` added to the variance.
[[nodiscard]] std::vector<float> guided(std::span<const float> guide, std::span<const float> input,
                                        std::size_t width, std::size_t height, std::size_t radius,
                                        float eps);
// The same on planes subsampled by radius / 8 (1..8), its coefficients upsampled bilinearly;
// exactly `guided` below radius 16.
[[nodiscard]] std::vector<float> guided_fast(std::span<const float> guide,
                                             std::span<const float> input, std::size_t width,
                                             std::size_t height, std::size_t radius, float eps);

// The monotone cubic curve through [input, output] levels (any order; of points with one input
// the first listed counts) sampled at n ≥ 2 inputs k / (n − 1) on the 0..1 scale; the identity
// ramp with fewer than two distinct inputs.
[[nodiscard]] std::vector<float> curve_lut(std::span<const std::array<float, 2>> points,
                                           std::size_t n);
// The table's value at v with linear interpolation; beyond 0..1 the value keeps its distance
// to the nearer end of the curve.
[[nodiscard]] float apply_lut(std::span<const float> table, float v);

// Develops width × height RGBA float pixels (encoded values, above 1 allowed) in place with
// `settings`, stage by stage; `float_output` keeps values outside 0..1 for a float surface, and
// otherwise the colour channels end clamped to 0..1. An empty list or identity settings leave
// the pixels untouched.
void develop(std::span<float> pixels, std::size_t width, std::size_t height,
             const CameraRaw& settings, bool float_output);

}  // namespace corvanthel_algo::camera_raw
