// The camera's colour description as a DNG file records it (one or two calibrations under named
// illuminants, the analog balance and the as-shot white), the reading of those tags, and the
// 3 × 3 matrix helpers it needs. Matrices are row-major 64-bit floats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_raw/tiff.hpp"

namespace corvanthel_raw {

using Matrix3 = std::array<double, 9>;
using Vector3 = std::array<double, 3>;

// One calibration illuminant.
struct Calibration {
  std::optional<Matrix3> forward_matrix;  // balanced camera → XYZ D50
  double temperature = 0.0;               // kelvin
  Matrix3 color_matrix{};                 // XYZ → camera
  Matrix3 camera_calibration{};           // identity when the file has none

  friend bool operator==(const Calibration&, const Calibration&) = default;
};

// The calibration at one temperature: the forward matrix, XYZ → camera and the camera
// calibration, the analog balance folded into the last two.
struct CalibrationAt {
  std::optional<Matrix3> forward_matrix;
  Matrix3 xyz_to_camera{};
  Matrix3 camera_calibration{};
};

struct ColorInfo {
  std::optional<Vector3> analog_balance;
  std::optional<Vector3> as_shot_neutral;
  std::optional<std::array<double, 2>> as_shot_white_xy;
  std::vector<Calibration> calibrations;  // 0 to 2, by ascending temperature

  // The calibrations interpolated at temperature t (kelvin) by inverse temperature; none
  // without any.
  [[nodiscard]] std::optional<CalibrationAt> at(double t) const;
  // The white chromaticity of a camera neutral, iterated between temperature and chromaticity.
  [[nodiscard]] std::array<double, 2> neutral_to_xy(const Vector3& neutral) const;
  // The camera neutral of a white chromaticity, its largest component 1.
  [[nodiscard]] std::optional<Vector3> xy_to_neutral(const std::array<double, 2>& xy) const;
  // The matrix from camera RGB balanced for `neutral` to XYZ D50, mapping (1, 1, 1) to Y = 1.
  [[nodiscard]] std::optional<Matrix3> balanced_to_xyz_d50(const Vector3& neutral) const;

  friend bool operator==(const ColorInfo&, const ColorInfo&) = default;
};

namespace color {

inline constexpr Matrix3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The inverse of `m`, or nothing when its determinant is not finite or below 1e-12 in
// magnitude, or any element of the inverse is not finite.
[[nodiscard]] std::optional<Matrix3> invert(const Matrix3& m);
// The product a × b.
[[nodiscard]] Matrix3 mul(const Matrix3& a, const Matrix3& b);

// The product m × v.
[[nodiscard]] Vector3 times(const Matrix3& m, const Vector3& v);
// The adaptation of XYZ from white `from` to white `to` through the Bradford cone responses;
// the identity when a cone response of `from` is below 1e-9 in magnitude.
[[nodiscard]] Matrix3 bradford(const Vector3& from, const Vector3& to);
// RGB → XYZ of the primaries (x, y of red, green and blue) and white; the identity when the
// primaries are singular.
[[nodiscard]] Matrix3 rgb_to_xyz(const std::array<std::array<double, 2>, 3>& primaries, double wx,
                                 double wy);
// Linear sRGB → XYZ D50 (Bradford-adapted from D65).
[[nodiscard]] Matrix3 srgb_to_xyz_d50();
// XYZ D50 → linear ProPhoto RGB (ROMM primaries, D50 white).
[[nodiscard]] Matrix3 xyz_d50_to_prophoto();
// The correlated colour temperature of chromaticity (x, y) by McCamy's cubic, 5000 K when it is
// not finite, else within 2000 to 50000 K.
[[nodiscard]] double cct(double x, double y);

// The temperature in kelvin of DNG CalibrationIlluminant `code` (an EXIF LightSource) for
// calibration 1 or 2; codes without a light of their own (absent, 0, 5 to 8, above 24) give the
// tag's default, 2856 K for calibration 1 and 6504 K for calibration 2.
[[nodiscard]] double illuminant_temperature(std::optional<std::uint32_t> code, int calibration);

}  // namespace color

namespace dng {

// The tag's values as a matrix when it holds exactly nine finite values.
[[nodiscard]] std::optional<Matrix3> matrix(const Tiff& tiff, std::span<const Entry> entries,
                                            std::uint16_t tag);
// The colour description of IFD0's entries.
[[nodiscard]] ColorInfo color_info(const Tiff& tiff, std::span<const Entry> ifd0);

}  // namespace dng

}  // namespace corvanthel_raw
