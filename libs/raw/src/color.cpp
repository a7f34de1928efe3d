/*
 * Turns the colour tags of a DNG's IFD0 into calibrations, blends those for a given white point,
 * and derives one matrix from white-balanced camera values to XYZ at D50. color_info leaves two
 * calibrations in ascending temperature order, which ColorInfo::at relies on when it mixes them;
 * the conversions between neutral and chromaticity and the final matrix go through at. Matrices
 * are row-major and act on column vectors, so the rightmost factor of a product applies first. A
 * singular matrix comes back from invert as an absent value, and its callers choose their own
 * fallback.
 */
#include "corvanthel_raw/color.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_raw {

namespace color {

// Divides the adjugate by the determinant. A, B and C are the cofactors of the first row, so they
// give the determinant and also form the first column of the adjugate.
std::optional<Matrix3> invert(const Matrix3& m) {
  const auto& [a, b, c, d, e, f, g, h, i] = m;
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  // The limit is absolute, not relative to the size of the entries: a diagonal of 1e-5 has
  // determinant 1e-15 and counts as singular. A NaN would pass the comparison, hence the finite
  // test.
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

Vector3 times(const Matrix3& m, const Vector3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

namespace {

constexpr Matrix3 kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                               0.0367, 0.0389, -0.0685, 1.0296};

Matrix3 diag(const Vector3& v) { return {v[0], 0, 0, 0, v[1], 0, 0, 0, v[2]}; }

// XYZ of chromaticity (x, y) at Y = 1, y at least 1e-6.
Vector3 white_of(double x, double y) {
  const double yy = std::max(y, 1e-6);
  return {x / yy, 1.0, (1.0 - x - y) / yy};
}

}  // namespace

// Scales in the Bradford cone space by to/from per channel, so that `from` maps exactly onto `to`.
// A cone response of `from` near zero would make the ratio blow up, and identity is returned
// instead.
Matrix3 bradford(const Vector3& from, const Vector3& to) {
  const Vector3 rf = color::times(kBradford, from), rt = color::times(kBradford, to);
  const std::optional<Matrix3> inv = invert(kBradford);
  if (!inv || std::abs(rf[0]) < 1e-9 || std::abs(rf[1]) < 1e-9 || std::abs(rf[2]) < 1e-9)
    return kIdentity;
  return mul(*inv, mul(diag({rt[0] / rf[0], rt[1] / rf[1], rt[2] / rf[2]}), kBradford));
}

// The columns of p are the primaries at Y = 1. Solving p · s = white gives the amount of each
// primary that makes RGB (1, 1, 1) land on the white point with Y = 1.
Matrix3 rgb_to_xyz(const std::array<std::array<double, 2>, 3>& primaries, double wx, double wy) {
  Matrix3 p{};
  for (std::size_t c = 0; c < 3; ++c) {
    const Vector3 col = white_of(primaries[c][0], primaries[c][1]);
    for (std::size_t r = 0; r < 3; ++r) p[r * 3 + c] = col[r];
  }
  const std::optional<Matrix3> inv = invert(p);
  if (!inv) return kIdentity;
  return mul(p, diag(color::times(*inv, white_of(wx, wy))));
}

Matrix3 srgb_to_xyz_d50() {
  const Vector3 d65 = {0.3127 / 0.329, 1.0, 0.3583 / 0.329};
  const Vector3 d50 = {0.3457 / 0.3585, 1.0, 0.2958 / 0.3585};
  // The RGB matrix yields XYZ relative to D65, so the adaptation to D50 has to stand on the left.
  return mul(bradford(d65, d50),
             rgb_to_xyz({{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}, 0.3127, 0.329));
}

Matrix3 xyz_d50_to_prophoto() {
  // The white point is already D50, so no adaptation is needed. The blue primary's y of 0.0001
  // lies above the floor in white_of and is used unchanged.
  return invert(
             rgb_to_xyz({{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}}}, 0.3457, 0.3585))
      .value_or(kIdentity);
}

// McCamy's cubic approximation. For D65 (0.3127, 0.329), n is about 0.135 and the result about
// 6505 K. At y = 0.1858 the division is not finite, and 5000 K stands in.
double cct(double x, double y) {
  const double n = (x - 0.3320) / (0.1858 - y);
  const double t = 449 * n * n * n + 3525 * n * n + 6823.3 * n + 5520.33;
  if (!std::isfinite(t)) return 5000.0;
  return std::clamp(t, 2000.0, 50000.0);
}

// An absent, out-of-range or zero-marked code falls back by calibration number: 2856 K for the
// first, 6504 K for any other.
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

std::optional<CalibrationAt> ColorInfo::at(double t) const {
  if (calibrations.empty()) return std::nullopt;
  const Calibration& c1 = calibrations.front();
  const Calibration& c2 = calibrations.back();
  // w is the share of c1, the calibration of lower temperature. With a single calibration c1 and
  // c2 are the same object, so the blend returns it unchanged.
  double w = 1.0;
  if (calibrations.size() == 2) {
    const double t1 = c1.temperature, t2 = c2.temperature;
    // Temperatures at most 1 K apart count as equal, which keeps the divisor below away from zero.
    if (t <= t1 || std::abs(t2 - t1) <= 1.0)
      w = 1.0;
    else if (t >= t2)
      w = 0.0;
    else
      w = std::clamp((1.0 / t - 1.0 / t2) / (1.0 / t1 - 1.0 / t2), 0.0, 1.0);
  }
  const auto blend = [w](const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = w * a[i] + (1.0 - w) * b[i];
    return out;
  };
  CalibrationAt out;
  const Matrix3 cm = blend(c1.color_matrix, c2.color_matrix);
  const Matrix3 cc = blend(c1.camera_calibration, c2.camera_calibration);
  // With two calibrations a forward matrix results only when both have one; otherwise
  // balanced_to_xyz_d50 takes its route through the inverse of xyz_to_camera.
  if (calibrations.size() == 1)
    out.forward_matrix = c1.forward_matrix;
  else if (c1.forward_matrix && c2.forward_matrix)
    out.forward_matrix = blend(*c1.forward_matrix, *c2.forward_matrix);
  const Vector3 ab = analog_balance.value_or(Vector3{1, 1, 1});
  const Matrix3 d = {ab[0], 0, 0, 0, ab[1], 0, 0, 0, ab[2]};
  out.camera_calibration = color::mul(d, cc);
  // The full chain from XYZ to camera values is analog balance × camera calibration × colour
  // matrix.
  out.xyz_to_camera = color::mul(out.camera_calibration, cm);
  return out;
}

// A fixed-point search: the matrix depends on the temperature of the white point being sought. It
// starts at D50, takes at most 30 steps and ends once x and y together move by less than 1e-7. A
// step that fails returns the last usable estimate, which is D50 itself on the first step.
std::array<double, 2> ColorInfo::neutral_to_xy(const Vector3& neutral) const {
  std::array<double, 2> xy = {0.3457, 0.3585};
  for (int i = 0; i < 30; ++i) {
    const std::optional<CalibrationAt> c = at(color::cct(xy[0], xy[1]));
    if (!c) return xy;
    // Checked on every step, because a blend of two invertible matrices can itself be singular.
    const std::optional<Matrix3> inv = color::invert(c->xyz_to_camera);
    if (!inv) return xy;
    const Vector3 XYZ = color::times(*inv, neutral);
    const double s = XYZ[0] + XYZ[1] + XYZ[2];
    if (!(s > 1e-9) || !std::isfinite(s)) return xy;
    const std::array<double, 2> next = {XYZ[0] / s, XYZ[1] / s};
    if (!(next[0] >= 0 && next[0] < 1 && next[1] >= 0 && next[1] < 1)) return xy;
    if (std::abs(next[0] - xy[0]) + std::abs(next[1] - xy[1]) < 1e-7 || i == 29) return next;
    xy = next;
  }
  return xy;
}

std::optional<Vector3> ColorInfo::xy_to_neutral(const std::array<double, 2>& xy) const {
  const std::optional<CalibrationAt> c = at(color::cct(xy[0], xy[1]));
  if (!c) return std::nullopt;
  const double y = std::max(xy[1], 1e-6);
  const Vector3 v = color::times(c->xyz_to_camera, {xy[0] / y, 1.0, (1.0 - xy[0] - xy[1]) / y});
  // Scales the largest component to 1. Only that one must be positive; a smaller one may be zero
  // or negative, and balanced_to_xyz_d50 refuses such a neutral.
  const double m = std::max({v[0], v[1], v[2]});
  if (!(m > 1e-9) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
    return std::nullopt;
  return Vector3{v[0] / m, v[1] / m, v[2] / m};
}

std::optional<Matrix3> ColorInfo::balanced_to_xyz_d50(const Vector3& neutral) const {
  if (!(neutral[0] > 0 && neutral[1] > 0 && neutral[2] > 0)) return std::nullopt;
  const double top = std::max({neutral[0], neutral[1], neutral[2]});
  const Vector3 n = {neutral[0] / top, neutral[1] / top, neutral[2] / top};
  const std::array<double, 2> xy = neutral_to_xy(neutral);
  const std::optional<CalibrationAt> c = at(color::cct(xy[0], xy[1]));
  if (!c) return std::nullopt;
  // Undoes the white balance: balanced (1, 1, 1) becomes the camera's neutral again, which the
  // rest of the chain expects.
  const Matrix3 dn = {n[0], 0, 0, 0, n[1], 0, 0, 0, n[2]};
  Matrix3 m{};
  if (c->forward_matrix) {
    const std::optional<Matrix3> r = color::invert(c->camera_calibration);
    if (!r) return std::nullopt;
    // The neutral as the reference camera sees it, with analog balance and individual calibration
    // removed. Dividing by it in dr turns white into equal channels, the input a forward matrix
    // maps to D50.
    const Vector3 ref = color::times(*r, neutral);
    if (!(ref[0] > 0 && ref[1] > 0 && ref[2] > 0)) return std::nullopt;
    const Matrix3 dr = {1 / ref[0], 0, 0, 0, 1 / ref[1], 0, 0, 0, 1 / ref[2]};
    m = color::mul(color::mul(color::mul(*c->forward_matrix, dr), *r), dn);
  } else {
    const std::optional<Matrix3> inv = color::invert(c->xyz_to_camera);
    if (!inv) return std::nullopt;
    const double y = std::max(xy[1], 1e-6);
    // Without a forward matrix the inverse gives XYZ under the scene's white, which is then
    // adapted to D50.
    const Matrix3 b =
        color::bradford({xy[0] / y, 1.0, (1.0 - xy[0] - xy[1]) / y}, {0.9642, 1.0, 0.8249});
    m = color::mul(color::mul(b, *inv), dn);
  }
  // The sum of the Y row is the luminance of balanced (1, 1, 1). Dividing by it gives white Y = 1
  // and cancels the scale of the neutral.
  const double s = m[3] + m[4] + m[5];
  if (!(s > 1e-9) || !std::isfinite(s)) return std::nullopt;
  for (double& v : m) v /= s;
  return m;
}

namespace dng {

namespace {

std::optional<std::uint32_t> first_uint(const Tiff& tiff, std::span<const Entry> entries,
                                        std::uint16_t tag) {
  // The first entry with the tag decides, even when its value cannot be read; a later duplicate is
  // not tried.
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

// Only the colour matrix is required. An unusable forward matrix is left absent, and an unusable
// camera calibration becomes identity.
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
  // tag_floats yields only finite values, so the sign is all that remains to be tested.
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
    // at treats the front as the lower temperature. Equal temperatures keep their tag order.
    std::stable_sort(info.calibrations.begin(), info.calibrations.end(),
                     [](const Calibration& a, const Calibration& b) {
                       return std::isless(a.temperature, b.temperature);
                     });
    // A forward matrix on one side only cannot be blended, so it is dropped from both.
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
