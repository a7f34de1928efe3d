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

struct ColorInfo {
  std::optional<Vector3> analog_balance;
  std::optional<Vector3> as_shot_neutral;
  std::optional<std::array<double, 2>> as_shot_white_xy;
  std::vector<Calibration> calibrations;  // 0 to 2, by ascending temperature

  friend bool operator==(const ColorInfo&, const ColorInfo&) = default;
};

namespace color {

inline constexpr Matrix3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The inverse of `m`, or nothing when its determinant is not finite or below 1e-12 in
// magnitude, or any element of the inverse is not finite.
[[nodiscard]] std::optional<Matrix3> invert(const Matrix3& m);
// The product a × b.
[[nodiscard]] Matrix3 mul(const Matrix3& a, const Matrix3& b);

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
