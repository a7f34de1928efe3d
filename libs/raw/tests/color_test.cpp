// The DNG colour tags read from files the tests lay out, the illuminant table, and the matrix
// inverse checked by multiplying back.
#include "corvanthel_raw/color.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tiff_writer.hpp"

namespace {

using corvanthel_raw::ColorInfo;
using corvanthel_raw::Matrix3;
using corvanthel_raw::Tiff;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;
namespace color = corvanthel_raw::color;

// The second argument of illuminant_temperature is the calibration's number, 1 or 2. It matters
// just where the code is absent or gives no temperature of its own: 2856 K then stands for
// calibration 1 and 6504 K for calibration 2. Codes such as 21 give the same temperature for both.
TEST(Color, IlluminantTemperatures) {
  const struct {
    std::optional<std::uint32_t> code;
    double first, second;
  } cases[] = {{std::nullopt, 2856, 6504},
               {0, 2856, 6504},
               {1, 5500, 5500},
               {3, 2850, 2850},
               {6, 2856, 6504},
               {8, 2856, 6504},
               {9, 5500, 5500},
               {17, 2856, 2856},
               {21, 6504, 6504},
               {23, 5003, 5003},
               {24, 3200, 3200},
               {25, 2856, 6504},
               {255, 2856, 6504}};
  for (const auto& c : cases) {
    // 999 is not a code in the table, so in a failure message it marks the row without one.
    EXPECT_EQ(color::illuminant_temperature(c.code, 1), c.first) << c.code.value_or(999);
    EXPECT_EQ(color::illuminant_temperature(c.code, 2), c.second) << c.code.value_or(999);
  }
}

TEST(Color, InverseTimesMatrixIsTheIdentity) {
  const Matrix3 m = {0.8, 0.1, -0.2, -0.3, 1.2, 0.05, 0.02, -0.4, 0.9};
  const auto inv = color::invert(m);
  ASSERT_TRUE(inv.has_value());
  const Matrix3 p = color::mul(m, *inv);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(p[i], color::kIdentity[i], 1e-12) << i;
  // The second row is twice the first, so the determinant is 0.
  EXPECT_FALSE(color::invert({1, 2, 3, 2, 4, 6, 0, 0, 1}));           // singular
  EXPECT_FALSE(color::invert({1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5}));  // determinant 1e-15
  // A matrix with an infinite entry must yield no inverse, rather than one holding zeros or NaNs.
  EXPECT_FALSE(color::invert({INFINITY, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// SRATIONAL values of `m` in thousandths.
Field matrix_field(const TiffWriter& w, std::uint16_t tag, const Matrix3& m,
                   std::size_t count = 9) {
  // The values are turned into bytes here, in the byte order of `w`, so `w` must be built with the
  // same flag as the writer in read_colors.
  Field f{tag, 10, static_cast<std::uint32_t>(count), {}};
  for (std::size_t i = 0; i < count; ++i) {
    // Rounding keeps a product just under a whole number from losing a thousandth. A negative
    // entry keeps its two's-complement bits: -0.3 becomes -300, written as 0xFFFFFED4, over 1000.
    const auto v = w.ints(
        {static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(m[i % 9] * 1000))), 1000},
        4);
    f.data.insert(f.data.end(), v.begin(), v.end());
  }
  return f;
}

// Writes the fields as one directory and reads it back by the offset that `ifd` returned, so the
// header's first-directory offset need not be set.
ColorInfo read_colors(const std::vector<Field>& fields) {
  TiffWriter w(false);
  const std::uint32_t at = w.ifd(fields);
  const Tiff t = *Tiff::open(w.bytes);
  return corvanthel_raw::dng::color_info(t, t.ifd_at(at)->entries);
}

TEST(Color, CalibrationsAndWhitesOfTheDngTags) {
  const TiffWriter w(false);
  const Matrix3 a = {0.7, -0.1, 0.0, -0.2, 1.1, 0.1, 0.0, 0.2, 0.6};
  const Matrix3 b = {0.9, -0.3, 0.05, -0.4, 1.3, 0.1, -0.05, 0.25, 0.7};
  const Matrix3 singular = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  // Calibration 1 under D65, calibration 2 under standard light A: sorted by temperature. Only
  // calibration 1 has a forward matrix, so both lose theirs.
  ColorInfo info =
      read_colors({matrix_field(w, 50721, a), matrix_field(w, 50722, b), w.shorts(50778, {21}),
                   w.shorts(50779, {17}), matrix_field(w, 50964, b),
                   matrix_field(w, 50723, singular), w.rationals(50729, {3457, 10000, 3585, 10000}),
                   w.rationals(50727, {1, 1, 2, 1, 1, 1}), w.rationals(50728, {1, 2, 1, 1, 3, 4})});
  ASSERT_EQ(info.calibrations.size(), 2u);
  EXPECT_EQ(info.calibrations[0].temperature, 2856);
  EXPECT_EQ(info.calibrations[1].temperature, 6504);
  // 0.9 is the first entry of `b`, so the matrix moved to the front together with its temperature.
  EXPECT_NEAR(info.calibrations[0].color_matrix[0], 0.9, 1e-12);
  EXPECT_FALSE(info.calibrations[0].forward_matrix || info.calibrations[1].forward_matrix);
  EXPECT_EQ(info.calibrations[1].camera_calibration, color::kIdentity);  // the singular one
  ASSERT_TRUE(info.as_shot_white_xy && info.analog_balance && info.as_shot_neutral);
  // Exact comparison works because 3457 / 10000 rounds to the same double as the literal 0.3457.
  EXPECT_EQ(*info.as_shot_white_xy, (std::array<double, 2>{0.3457, 0.3585}));
  EXPECT_EQ(*info.analog_balance, (corvanthel_raw::Vector3{1, 2, 1}));
  EXPECT_EQ(*info.as_shot_neutral, (corvanthel_raw::Vector3{0.5, 1, 0.75}));
  // Matrices of 8 values, singular ones and a zero or out-of-range white count as absent;
  // calibration 2 may stand alone, with its forward matrix.
  info = read_colors({matrix_field(w, 50721, a, 8), matrix_field(w, 50722, b),
                      matrix_field(w, 50965, a), w.rationals(50729, {1, 1, 1, 2}),
                      w.rationals(50727, {1, 1, 0, 1, 1, 1}), w.rationals(50728, {1, 2, 1, 1})});
  ASSERT_EQ(info.calibrations.size(), 1u);
  // With no illuminant tag, calibration 2 keeps its own default of 6504 K although it is now the
  // first in the list.
  EXPECT_EQ(info.calibrations[0].temperature, 6504);
  EXPECT_TRUE(info.calibrations[0].forward_matrix.has_value());
  // The white is (1, 0.5), the balance has a 0 in the middle, and the neutral has two values where
  // three are needed.
  EXPECT_FALSE(info.as_shot_white_xy || info.analog_balance || info.as_shot_neutral);
  EXPECT_TRUE(read_colors({matrix_field(w, 50721, singular)}).calibrations.empty());
}

}  // namespace

namespace {

using corvanthel_raw::Calibration;
using corvanthel_raw::Vector3;

// With a multiple of the identity, entry 0 alone shows how the two matrices were mixed.
Matrix3 scaled(double s) { return {s, 0, 0, 0, s, 0, 0, 0, s}; }

TEST(Color, CalibrationsInterpolateByInverseTemperature) {
  ColorInfo two;
  two.calibrations = {Calibration{std::nullopt, 2856, scaled(1), color::kIdentity},
                      Calibration{std::nullopt, 6504, scaled(2), color::kIdentity}};
  // The weight of the first calibration is linear in 1/T, not in T. At 4000 K it is 0.4901, giving
  // 0.4901 * 1 + 0.5099 * 2 = 1.5099; weighting by T itself would give 0.6864.
  const double w = (1.0 / 4000 - 1.0 / 6504) / (1.0 / 2856 - 1.0 / 6504);
  EXPECT_NEAR(w, 0.4901, 1e-4);
  EXPECT_NEAR(two.at(4000)->xyz_to_camera[0], w * 1 + (1 - w) * 2, 1e-12);
  // Outside the two temperatures the nearer calibration applies unchanged; nothing is
  // extrapolated.
  EXPECT_EQ(two.at(2000)->xyz_to_camera[0], 1.0);
  EXPECT_EQ(two.at(9000)->xyz_to_camera[0], 2.0);
  // Temperatures half a kelvin apart: the first alone.
  two.calibrations[1].temperature = 2856.5;
  // The weight's divisor nearly vanishes when the temperatures almost meet. The result is 1 even
  // at 9000 K, where the second matrix would otherwise give 2.
  EXPECT_EQ(two.at(9000)->xyz_to_camera[0], 1.0);
  // The analog balance multiplies rows.
  two.analog_balance = Vector3{2, 1, 1};
  EXPECT_EQ(two.at(1000)->xyz_to_camera[0], 2.0);
  // The balance scales the camera calibration's rows as well as those of xyz_to_camera.
  EXPECT_EQ(two.at(1000)->camera_calibration[0], 2.0);
  EXPECT_FALSE(ColorInfo{}.at(5000).has_value());
}

TEST(Color, NeutralsChromaticitiesAndTheBalancedMatrix) {
  ColorInfo info;
  // Identity matrices make camera values equal to XYZ, so equal channels must give x = y = 1/3. A
  // single calibration keeps interpolation out of the results.
  info.calibrations = {Calibration{std::nullopt, 5000, color::kIdentity, color::kIdentity}};
  const auto xy = info.neutral_to_xy({1, 1, 1});
  EXPECT_NEAR(xy[0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(xy[1], 1.0 / 3, 1e-12);
  const auto n = info.xy_to_neutral({0.3457, 0.3585});
  ASSERT_TRUE(n.has_value());
  // The neutral is scaled until its largest channel is exactly 1; here that is the second, since y
  // exceeds both x and 1 - x - y = 0.2958.
  EXPECT_EQ(std::max({(*n)[0], (*n)[1], (*n)[2]}), 1.0);
  EXPECT_FALSE(info.balanced_to_xyz_d50({1, 0, 1}).has_value());
  // The first pass derives the result from the colour matrix, the second from a forward matrix.
  for (const bool forward : {false, true}) {
    if (forward)
      info.calibrations[0].forward_matrix = Matrix3{0.6, 0.3, 0.1, 0.25, 0.7, 0.05, 0.0, 0.1, 0.8};
    const auto m = info.balanced_to_xyz_d50({0.5, 1, 0.7});
    ASSERT_TRUE(m.has_value());
    // Entries 3 to 5 are the Y row. Their sum is the Y of balanced white (1, 1, 1), which must be
    // 1 on both paths.
    EXPECT_NEAR((*m)[3] + (*m)[4] + (*m)[5], 1.0, 1e-12) << forward;
  }
  // McCamy's approximation divides by y - 0.1858, so this y has no quotient and a fixed 5000 K is
  // expected.
  EXPECT_EQ(color::cct(0.3, 0.1858), 5000.0);
  EXPECT_NEAR(color::cct(0.3127, 0.3290), 6504, 10);  // D65
  // McCamy's cubic gives about 128,600 K here and about 1,730 K for the next point, so these two
  // check the upper and lower clamps.
  EXPECT_EQ(color::cct(0.9, 0.05), 50000.0);
  EXPECT_EQ(color::cct(0.2, 0.1), 2000.0);
}

TEST(Color, WorkingSpaceMatricesEqualThePublishedOnes) {
  // Bradford-adapted sRGB → XYZ D50 and XYZ D50 → ProPhoto RGB as commonly tabulated.
  const Matrix3 srgb = {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                        0.0606169, 0.0139322, 0.0971045, 0.7141733};
  const Matrix3 prophoto = {1.3459433, -0.2556075, -0.0511118, -0.5445989, 1.5081673,
                            0.0205351, 0.0,        0.0,        1.2118128};
  const Matrix3 a = color::srgb_to_xyz_d50(), b = color::xyz_d50_to_prophoto();
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(a[i], srgb[i], 2e-4) << i;
    EXPECT_NEAR(b[i], prophoto[i], 2e-3) << i;
  }
  // A black source white has no cone responses to divide by, so the adaptation falls back to the
  // identity.
  EXPECT_EQ(color::bradford({0, 0, 0}, {1, 1, 1}), color::kIdentity);
}

}  // namespace
