// Checks of the point curves of a development.
#include "corvanthel_algo/camera_raw.hpp"

#include <cmath>

namespace corvanthel_algo::camera_raw {
namespace {

constexpr std::size_t kMostPoints = 16;

bool level(float v) { return std::isfinite(v) && v >= 0.0f && v <= 255.0f; }

}  // namespace

// No value means the curve is accepted; otherwise the text names the first rule broken. An empty
// curve passes, while a single point is refused.
std::optional<std::string> validate_curve(std::span<const std::array<float, 2>> points) {
  if (points.empty()) return std::nullopt;
  if (points.size() == 1) return std::string("a nonempty curve needs at least two points");
  if (points.size() > kMostPoints)
    return "at most " + std::to_string(kMostPoints) + " curve points";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!level(points[i][0]) || !level(points[i][1]))
      return std::string("curve coordinates must be finite and in 0..=255");
    // Both points have passed the range check by now, so the difference is finite. Inputs 10 then
    // 10.5 are refused and 10 then 11 pass, which also rules out duplicate and falling inputs.
    if (i > 0 && !(points[i][0] - points[i - 1][0] >= 1.0f))
      return std::string("curve inputs must increase by at least one level");
  }
  return std::nullopt;
}

std::optional<std::string> CameraRaw::validate() const {
  const std::pair<const char*, const std::vector<std::array<float, 2>>*> curves[] = {
      {"pointCurve", &point_curve},
      {"pointCurveRed", &point_curve_red},
      {"pointCurveGreen", &point_curve_green},
      {"pointCurveBlue", &point_curve_blue}};
  // Stops at the first curve in error and puts its key in front, as in "pointCurveRed: at most 16
  // curve points".
  for (const auto& [key, points] : curves)
    if (auto error = validate_curve(*points)) return std::string(key) + ": " + *error;
  return std::nullopt;
}

}  // namespace corvanthel_algo::camera_raw
