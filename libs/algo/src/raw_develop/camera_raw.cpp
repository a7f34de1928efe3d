// The neutral tests of a development, the checks of its point curves and the white-balance
// picker.
#include "corvanthel_algo/camera_raw.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "raw_develop/camera_raw_stages.hpp"

namespace corvanthel_algo::camera_raw {
namespace {

constexpr std::size_t kMostPoints = 16;

// NaN and the infinities fail here, so the spacing test in validate_curve works on finite values.
bool level(float v) { return std::isfinite(v) && v >= 0.0f && v <= 255.0f; }

bool diagonal(const std::vector<std::array<float, 2>>& points) {
  if (points.size() < 2) return true;
  for (const auto& p : points)
    if (!(std::abs(p[0] - p[1]) < 0.001f)) return false;
  return true;
}

// −0 passes as zero, while NaN differs from 0 and so makes a setting count as active.
bool all_zero(std::initializer_list<float> values) {
  for (float v : values)
    if (v != 0.0f) return false;
  return true;
}

float linear_of(float v) { return decode_srgb(clamp_unit(v)); }

}  // namespace

// Returns nothing for a curve that can be used, otherwise a message on the first problem met. An
// empty list is valid and a single point is not, although diagonal treats both as neutral.
std::optional<std::string> validate_curve(std::span<const std::array<float, 2>> points) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) return std::string("a nonempty curve needs at least two points");
  if (points.size() > kMostPoints)
    return "at most " + std::to_string(kMostPoints) + " curve points";
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Must come before the spacing test, which subtracts these inputs.
    if (!level(points[i][0]) || !level(points[i][1]))
      return std::string("curve coordinates must be finite and in 0..=255");
    // Only inputs have to rise: 10 then 10.5 is refused, 10 then 11 passes. Outputs may fall or
    // repeat.
    if (i > 0 && !(points[i][0] - points[i - 1][0] >= 1.0f))
      return std::string("curve inputs must increase by at least one level");
  }
  return std::nullopt;
}

bool CameraRaw::curves_neutral() const {
  return all_zero({curve_highlights, curve_lights, curve_darks, curve_shadows}) &&
         diagonal(point_curve) && diagonal(point_curve_red) && diagonal(point_curve_green) &&
         diagonal(point_curve_blue);
}

bool CameraRaw::hsl_neutral() const {
  for (const auto* band : {&hsl_hue, &hsl_sat, &hsl_lum})
    for (float v : *band)
      if (v != 0.0f) return false;
  return true;
}

bool CameraRaw::calibration_neutral() const {
  return all_zero({calibration_shadow_tint, calibration_red_hue, calibration_red_saturation,
                   calibration_green_hue, calibration_green_saturation, calibration_blue_hue,
                   calibration_blue_saturation});
}

// develop returns at once when this holds, before its final clamp, so the pixels stay exactly as
// given. Settings that only shape an effect, such as a wheel's hue or the sharpening radius, are
// left out because they do nothing at amount 0. The scale is neutral at 100, not at 0.
bool CameraRaw::is_identity() const {
  return all_zero({temperature, tint, exposure, contrast, highlights, shadows, whites, blacks,
                   texture, clarity, dehaze, vibrance, saturation}) &&
         curves_neutral() && hsl_neutral() &&
         all_zero({grade_shadows.sat, grade_shadows.lum, grade_midtones.sat, grade_midtones.lum,
                   grade_highlights.sat, grade_highlights.lum, grade_global.sat,
                   grade_global.lum}) &&
         all_zero({sharpen_amount, noise_luminance, noise_color, grain_amount, vignette_amount}) &&
         calibration_neutral() &&
         all_zero({optics_distortion, optics_vignetting, geometry_vertical, geometry_horizontal,
                   geometry_rotate}) &&
         geometry_scale == 100.0f;
}

// Inverts the gains of white_balance_exposure: it solves r(1 + 0.35t) = b(1 − 0.35t) for t, then
// g(1 − 0.25n) = r(1 + 0.35t) for n. Linear (0.4, 0.4, 0.5) gives t ≈ 0.317 and n ≈ −0.444, which
// bring all three channels to about 0.444. Changing a factor in one function requires the same
// change in the other.
std::pair<float, float> white_balance_unrounded(std::array<float, 3> rgb) {
  // NaN fails `>`, so it becomes the floor as well.
  const auto floor = [](float v) { return v > 0.000001f ? v : 0.000001f; };
  // The floor keeps both divisions below away from zero. A black pixel has three equal floors and
  // so gives 0 and 0.
  const float r = floor(linear_of(rgb[0])), g = floor(linear_of(rgb[1])),
              b = floor(linear_of(rgb[2]));
  const float t = std::clamp((b - r) / ((r + b) * 0.35f), -1.0f, 1.0f);
  // Uses t after its clamp, so where t hits its limit green is still matched to red, and blue
  // alone stays off balance.
  const float n = std::clamp((1.0f - r * (1.0f + 0.35f * t) / g) * 4.0f, -1.0f, 1.0f);
  return {t * 100.0f, n * 100.0f};
}

std::pair<float, float> neutral_white_balance(std::array<float, 3> rgb) {
  const auto [t, n] = white_balance_unrounded(rgb);
  return {std::round(t), std::round(n)};
}

// Checks the four point curves only and reports the first that fails, with its key in front of the
// message.
std::optional<std::string> CameraRaw::validate() const {
  const std::pair<const char*, const std::vector<std::array<float, 2>>*> curves[] = {
      {"pointCurve", &point_curve},
      {"pointCurveRed", &point_curve_red},
      {"pointCurveGreen", &point_curve_green},
      {"pointCurveBlue", &point_curve_blue}};
  for (const auto& [key, points] : curves)
    if (auto error = validate_curve(*points)) return std::string(key) + ": " + *error;
  return std::nullopt;
}

}  // namespace corvanthel_algo::camera_raw
