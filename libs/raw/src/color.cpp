#include "corvanthel_raw/color.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_raw {

namespace color {

std::optional<Matrix3> invert(const Matrix3& m) {
  const auto& [a, b, c, d, e, f, g, h, i] = m;
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const Matrix3 adj = {A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d),
                       C, -(a * h - b * g), a * e - b * d};
  Matrix3 out{};
  for (std::size_t k = 0; k < 9; ++k) {
    out[k] = adj[k] / det;
    if (!std::isfinite(out[k])) return std::nullopt;
  }
  return out;
}

Matrix3 mul(const Matrix3& a, const Matrix3& b) {
  Matrix3 out{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  return out;
}

double illuminant_temperature(std::optional<std::uint32_t> code, int calibration) {
  // By code 0 to 24; 0 marks the codes that take the tag's default.
  constexpr std::array<double, 25> kTemperatures = {
      0,    5500, 4200, 2850, 5500, 0,    0,    0,    0,    5500, 6500, 7500, 6430,
      5000, 4150, 3525, 2925, 2856, 4874, 6774, 5503, 6504, 7504, 5003, 3200};
  const double fallback = calibration == 1 ? 2856.0 : 6504.0;
  if (!code || *code >= kTemperatures.size() || kTemperatures[*code] == 0) return fallback;
  return kTemperatures[*code];
}

}  // namespace color

namespace dng {

namespace {

std::optional<std::uint32_t> first_uint(const Tiff& tiff, std::span<const Entry> entries,
                                        std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return tiff.uint(e, 0);
  return std::nullopt;
}

// A matrix of the tag that `color::invert` can invert.
std::optional<Matrix3> invertible(const Tiff& tiff, std::span<const Entry> entries,
                                  std::uint16_t tag) {
  const std::optional<Matrix3> m = matrix(tiff, entries, tag);
  if (!m || !color::invert(*m)) return std::nullopt;
  return m;
}

std::optional<Calibration> calibration(const Tiff& tiff, std::span<const Entry> ifd0, int n) {
  const std::uint16_t color_matrix = n == 1 ? 50721 : 50722, camera = n == 1 ? 50723 : 50724,
                      illuminant = n == 1 ? 50778 : 50779, forward = n == 1 ? 50964 : 50965;
  const std::optional<Matrix3> cm = invertible(tiff, ifd0, color_matrix);
  if (!cm) return std::nullopt;
  return Calibration{invertible(tiff, ifd0, forward),
                     color::illuminant_temperature(first_uint(tiff, ifd0, illuminant), n), *cm,
                     invertible(tiff, ifd0, camera).value_or(color::kIdentity)};
}

// Exactly three finite, strictly positive values.
std::optional<Vector3> positive_triple(const Tiff& tiff, std::span<const Entry> entries,
                                       std::uint16_t tag) {
  const std::vector<double> v = tiff.tag_floats(entries, tag);
  if (v.size() != 3 || !std::all_of(v.begin(), v.end(), [](double x) { return x > 0.0; }))
    return std::nullopt;
  return Vector3{v[0], v[1], v[2]};
}

}  // namespace

std::optional<Matrix3> matrix(const Tiff& tiff, std::span<const Entry> entries, std::uint16_t tag) {
  const std::vector<double> v = tiff.tag_floats(entries, tag);
  if (v.size() != 9) return std::nullopt;
  Matrix3 m{};
  std::copy(v.begin(), v.end(), m.begin());
  return m;
}

ColorInfo color_info(const Tiff& tiff, std::span<const Entry> ifd0) {
  ColorInfo info;
  for (const int n : {1, 2})
    if (auto c = calibration(tiff, ifd0, n)) info.calibrations.push_back(std::move(*c));
  if (info.calibrations.size() == 2) {
    std::stable_sort(info.calibrations.begin(), info.calibrations.end(),
                     [](const Calibration& a, const Calibration& b) {
                       return std::isless(a.temperature, b.temperature);
                     });
    if (info.calibrations[0].forward_matrix.has_value() !=
        info.calibrations[1].forward_matrix.has_value())
      for (Calibration& c : info.calibrations) c.forward_matrix.reset();
  }
  const std::vector<double> xy = tiff.tag_floats(ifd0, 50729);
  if (xy.size() == 2 && xy[0] > 0 && xy[0] < 1 && xy[1] > 0 && xy[1] < 1)
    info.as_shot_white_xy = std::array<double, 2>{xy[0], xy[1]};
  info.analog_balance = positive_triple(tiff, ifd0, 50727);
  info.as_shot_neutral = positive_triple(tiff, ifd0, 50728);
  return info;
}

}  // namespace dng

}  // namespace corvanthel_raw
