// The neutral tests, the curve checks, the white-balance picker and the curve tables of a camera
// raw development, against the settings' JSON form and exact double-precision references.
#include "corvanthel_algo/camera_raw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_algo/camera_raw_json.hpp"
#include "raw_develop/camera_raw_stages.hpp"

namespace camera_raw_test {
namespace {

using namespace corvanthel_algo::camera_raw;
using Points = std::vector<std::array<float, 2>>;

// validate_curve answers nullopt for an accepted curve and a message for a refused one. Comparing
// the whole optional checks the verdict and the exact wording together, so a reworded message also
// fails here.
TEST(CameraRawChecks, PointCurves) {
  const float inf = std::numeric_limits<float>::infinity();
  Points seventeen;
  // The inputs run from 0 to 160 in steps of ten, all in range, so only the count can refuse the
  // seventeen points. Dropping the last one leaves the longest curve that is accepted.
  for (int i = 0; i < 17; ++i) seventeen.push_back({static_cast<float>(i * 10), 0});
  Points sixteen(seventeen.begin(), seventeen.end() - 1);
  // Limits are tried from both sides: a step of exactly 1 passes and 0.5 fails, no points pass and
  // one point fails. -0.0f compares equal to 0 and so is in range. NaN fails every ordered
  // comparison, so a test for "below 0 or above 255" would let it through.
  const struct {
    const char* what;
    Points points;
    std::optional<std::string> error;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"one point", {{0, 0}}, "a nonempty curve needs at least two points"},
      {"two points", {{0, 0}, {255, 255}}, std::nullopt},
      {"sixteen points", sixteen, std::nullopt},
      {"seventeen points", seventeen, "at most 16 curve points"},
      {"negative zero", {{-0.0f, 0}, {1, 255}}, std::nullopt},
      {"negative", {{-1, 0}, {1, 255}}, "curve coordinates must be finite and in 0..=255"},
      {"above 255", {{0, 0}, {10, 255.5f}}, "curve coordinates must be finite and in 0..=255"},
      {"NaN", {{0, std::nanf("")}, {10, 20}}, "curve coordinates must be finite and in 0..=255"},
      {"infinite", {{0, 0}, {inf, 20}}, "curve coordinates must be finite and in 0..=255"},
      {"a step of one level", {{0, 0}, {1, 5}, {2, 9}}, std::nullopt},
      {"a step below one level",
       {{0, 0}, {0.5f, 5}},
       "curve inputs must increase by at least one level"},
      {"falling inputs", {{10, 0}, {5, 5}}, "curve inputs must increase by at least one level"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_curve(c.points), c.error) << c.what;
}

TEST(CameraRawChecks, TheFirstRefusedCurveIsNamed) {
  CameraRaw raw;
  EXPECT_EQ(raw.validate(), std::nullopt);
  // The bad curves are added without clearing the earlier ones, so each new message proves that
  // its curve is looked at before those already set: point_curve first, then green, then blue.
  raw.point_curve_blue = {{0, 0}};
  EXPECT_EQ(raw.validate(), "pointCurveBlue: a nonempty curve needs at least two points");
  raw.point_curve_green = {{0, 0}, {0, 1}};
  EXPECT_EQ(raw.validate(), "pointCurveGreen: curve inputs must increase by at least one level");
  raw.point_curve = {{0, 0}, {300, 1}};
  EXPECT_EQ(raw.validate(), "pointCurve: curve coordinates must be finite and in 0..=255");
}

// Builds settings from JSON text on top of a default CameraRaw, so a test row needs to name only
// the values it is about. The checks are EXPECT because gtest's ASSERT macros work only in
// functions that return void.
CameraRaw read_settings(const char* text) {
  const auto tree = corvanthel_base::json::parse(text);
  EXPECT_TRUE(tree.has_value()) << text;
  CameraRaw raw;
  const auto status = from_json(*tree, corvanthel_base::json::Source::Tree, raw);
  EXPECT_TRUE(status.has_value()) << text;
  return raw;
}

TEST(CameraRawChecks, IdentityAndNeutralTables) {
  // Identity means that nothing would change the picture, not that each field has its default: a
  // grade hue without saturation or a sharpen radius without an amount still counts. The scale is
  // compared closely, as 100.0001 stays distinct from 100 in a float and is no identity.
  const struct {
    const char* json;
    // In each row where curves, hsl or calibration is false, identity is false too. The reverse
    // does not hold: sharpening or geometry ends the identity while the other three stay neutral.
    bool identity, curves, hsl, calibration;
  } cases[] = {
      {"{}", true, true, true, true},
      {R"({"geometryScale": 100.0001})", false, true, true, true},
      {R"({"geometryScale": 100})", true, true, true, true},
      {R"({"gradeShadows": {"hue": 200}})", true, true, true, true},
      {R"({"gradeHighlights": {"lum": -1}})", false, true, true, true},
      {R"({"gradeGlobal": [120, 30]})", false, true, true, true},
      {R"({"sharpenRadius": 3, "sharpenDetail": 100})", true, true, true, true},
      {R"({"sharpenAmount": 1})", false, true, true, true},
      {R"({"pointCurve": [[0, 0], [255, 255]]})", true, true, true, true},
      {R"({"pointCurveGreen": [[0, 0], [128, 129]]})", false, false, true, true},
      {R"({"pointCurve": [[10, 200]]})", true, true, true, true},
      {R"({"curveDarks": 5})", false, false, true, true},
      {R"({"curveSplits": [10, 20, 30], "gradeBlending": 0, "gradeBalance": 80})", true, true, true,
       true},
      {R"({"hslLum": [0, 0, 0, 0, 0, 0, 0, 1]})", false, true, false, true},
      {R"({"calibrationShadowTint": -3})", false, true, true, false},
      {R"({"calibrationBlueSaturation": 3})", false, true, true, false},
      {R"({"seed": 7, "pixelScale": 0.25, "vignetteStyle": "paintOverlay", "grainSize": 90})", true,
       true, true, true},
      {R"({"vignetteAmount": -1})", false, true, true, true},
      {R"({"geometryRotate": 0.5})", false, true, true, true},
      {R"({"opticsVignetting": 2})", false, true, true, true},
      {R"({"dehaze": 1})", false, true, true, true},
  };
  for (const auto& c : cases) {
    const CameraRaw raw = read_settings(c.json);
    EXPECT_EQ(raw.is_identity(), c.identity) << c.json;
    EXPECT_EQ(raw.curves_neutral(), c.curves) << c.json;
    EXPECT_EQ(raw.hsl_neutral(), c.hsl) << c.json;
    EXPECT_EQ(raw.calibration_neutral(), c.calibration) << c.json;
  }
  // Neutral and valid are separate questions. A curve with a single point is ignored by the
  // neutral tests above but still refused here.
  EXPECT_EQ(read_settings(R"({"pointCurve": [[10, 200]]})").validate(),
            "pointCurve: a nonempty curve needs at least two points");
}

TEST(CameraRawChecks, ValidationMessagesInOrder) {
  // The order of the checks matters as well as their result. The curve of seventeen points ends in
  // 300 and -1, yet the count is what gets reported, and with red and blue both bad the red one is
  // named.
  const struct {
    const char* json;
    std::optional<std::string> error;
  } cases[] = {
      {R"({"pointCurve": [[0, 0], [0.5, 10]]})",
       "pointCurve: curve inputs must increase by at least one level"},
      {R"({"pointCurve": [[0, 0], [1, 10]]})", std::nullopt},
      {R"({"pointCurveRed": [[0, 0], [255, 256]]})",
       "pointCurveRed: curve coordinates must be finite and in 0..=255"},
      {R"({"pointCurveBlue": [[0,0],[1,0],[2,0],[3,0],[4,0],[5,0],[6,0],[7,0],[8,0],[9,0],
           [10,0],[11,0],[12,0],[13,0],[14,0],[15,0],[300,-1]]})",
       "pointCurveBlue: at most 16 curve points"},
      {R"({"pointCurveRed": [[5, 0]], "pointCurveBlue": [[9, 9]]})",
       "pointCurveRed: a nonempty curve needs at least two points"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_settings(c.json).validate(), c.error) << c.json;
}

// The white-balance stage's factors in double precision, from the stage's own definition.
std::array<double, 3> balance_factors(double temperature, double tint) {
  // The controls run from -100 to 100, so both values land in -1..1.
  const double t = temperature / 100, n = tint / 100;
  const double m[3] = {1 + 0.35 * t, 1 - 0.25 * n, 1 - 0.35 * t};
  // Dividing by the weighted sum keeps the luminance of a grey unchanged. At temperature 100 and
  // tint 0 the raw factors 1.35, 1 and 0.65 have the sum 1.04914, which gives about 1.287, 0.953
  // and 0.620.
  const double y = 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2];
  return {m[0] / y, m[1] / y, m[2] / y};
}

// The sRGB decoding curve in double precision: linear up to 0.04045, a power above it. An encoded
// 0.5 becomes about 0.214.
double decode_exact(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST(CameraRawChecks, NeutralWhiteBalance) {
  EXPECT_EQ(neutral_white_balance({0.5f, 0.5f, 0.5f}), (std::pair(0.0f, 0.0f)));
  // Saturated samples need more correction than the controls can give, so both answers stop at the
  // ends: blue asks for the warmest setting and yellow for the coolest.
  EXPECT_EQ(neutral_white_balance({0.0f, 0.0f, 1.0f}), (std::pair(100.0f, -100.0f)));
  EXPECT_EQ(neutral_white_balance({1.0f, 1.0f, 0.0f}), (std::pair(-100.0f, 100.0f)));
  const float nan = std::nanf("");
  // With NaN and out-of-range channels no particular answer is expected, only one that is finite.
  const auto hostile = neutral_white_balance({nan, 2.0f, -1.0f});
  EXPECT_TRUE(std::isfinite(hostile.first) && std::isfinite(hostile.second));
  // For samples whose answer lies inside both clamps, the stage fed the unrounded answer makes
  // the sample grey: checked with the stage's factors computed here in double precision.
  const std::array<float, 3> samples[] = {{0.6f, 0.5f, 0.45f},
                                          {0.4f, 0.42f, 0.5f},
                                          {0.34f, 0.35f, 0.33f},
                                          {0.6f, 0.62f, 0.7f},
                                          {0.7f, 0.72f, 0.6f}};
  // For the first sample the linear values are about 0.3185, 0.2140 and 0.1706. Making red equal
  // to blue needs a temperature near -86.4, and matching green to them a tint near -15.3.
  for (const auto& rgb : samples) {
    const auto [t, n] = white_balance_unrounded(rgb);
    // A clamped answer would not turn the sample grey, so the checks below hold only inside the
    // limits.
    ASSERT_LT(std::abs(t), 100.0f);
    ASSERT_LT(std::abs(n), 100.0f);
    const auto k = balance_factors(t, n);
    double out[3];
    // The factors belong to linear light, hence the decoding first. Only ratios are compared
    // afterwards, so the common divisor in balance_factors cancels out.
    for (int c = 0; c < 3; ++c) out[c] = k[c] * decode_exact(rgb[c]);
    EXPECT_NEAR(out[0] / out[1], 1.0, 1e-5) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    EXPECT_NEAR(out[2] / out[1], 1.0, 1e-5) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    // And through the stage itself.
    CameraRaw balance;
    balance.temperature = t;
    balance.tint = n;
    // A single RGBA pixel is enough, since every other setting keeps its default and white balance
    // is the one control at work.
    std::vector<float> px{rgb[0], rgb[1], rgb[2], 1.0f};
    develop(px, 1, 1, balance, true);
    EXPECT_NEAR(px[0], px[1], 2e-6f);
    EXPECT_NEAR(px[2], px[1], 2e-6f);
    const auto rounded = neutral_white_balance(rgb);
    // The public picker gives whole steps, for example -86 for -86.4. That is why the grey test
    // above has to use the unrounded pair.
    EXPECT_EQ(rounded.first, std::round(t));
    EXPECT_EQ(rounded.second, std::round(n));
  }
}

TEST(CameraRawCurves, CurveTables) {
  // The largest distance between a table and the straight ramp from 0 to 1, whose entry k is k /
  // (size - 1).
  const auto ramp_error = [](const std::vector<float>& t) {
    float worst = 0;
    for (std::size_t k = 0; k < t.size(); ++k)
      worst = std::max(worst, std::abs(t[k] - float(k) / float(t.size() - 1)));
    return worst;
  };
  EXPECT_LT(ramp_error(curve_lut(Points{{0, 0}, {255, 255}}, 1024)), 1e-6f);
  // With fewer than two distinct inputs there is no curve to draw, and the table is the exact
  // ramp. The two points at 40 in the last case collapse into one.
  EXPECT_EQ(ramp_error(curve_lut(Points{}, 1024)), 0.0f);
  EXPECT_EQ(ramp_error(curve_lut(Points{{40, 200}}, 256)), 0.0f);
  EXPECT_EQ(ramp_error(curve_lut(Points{{40, 200}, {40, 10}}, 256)), 0.0f);
  // Out of order: the same table as sorted.
  EXPECT_EQ(curve_lut(Points{{255, 255}, {0, 0}, {128, 160}}, 1024),
            curve_lut(Points{{0, 0}, {128, 160}, {255, 255}}, 1024));
  // Repeated inputs: the one listed first is kept.
  EXPECT_EQ(curve_lut(Points{{100, 50}, {100, 200}, {255, 255}, {0, 0}}, 1024),
            curve_lut(Points{{0, 0}, {100, 50}, {255, 255}}, 1024));
  // Clipping ends: 0 below 64, 1 above 192, monotone between; with two points the secants are
  // the tangents, so the middle is the Hermite cubic computed here in double precision.
  const auto t = curve_lut(Points{{64, 0}, {192, 255}}, 1024);
  // On a table of 1024 the input 64 falls at index 256.75 and 192 at 770.26, so entries up to 256
  // must be exactly 0 and those from 771 on exactly 1.
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double v = double(float(k) / 1023.0f);
    if (k > 0) {
      EXPECT_GE(t[k], t[k - 1]) << k;
    }
    if (v <= 64.0 / 255) {
      EXPECT_EQ(t[k], 0.0f) << k;
    }
    if (v >= 192.0 / 255) {
      EXPECT_EQ(t[k], 1.0f) << k;
    }
    if (v > 64.0 / 255 && v < 192.0 / 255) {
      const double x0 = 64.0 / 255, x1 = 192.0 / 255, h = x1 - x0, d = 1.0 / h;
      const double u = (v - x0) / h;
      // As d * h is 1, the cubic terms cancel and the whole expression reduces to u: input 128
      // lies halfway between the points and must give 0.5.
      const double want = (3 * u * u - 2 * u * u * u) + d * h * (u * u * u - 2 * u * u + u) +
                          d * h * (u * u * u - u * u);
      EXPECT_NEAR(t[k], std::clamp(want, 0.0, 1.0), 2e-6) << k;
    }
  }
  // The editor's 256 entries sample the pipeline's curve.
  const Points bent{{0, 20}, {90, 60}, {200, 230}, {255, 240}};
  const auto fine = curve_lut(bent, 1024), coarse = curve_lut(bent, 256);
  // Entry k of the short table lies at k * 1023 / 255 in the long one, mostly between two entries.
  // The comparison therefore goes through apply_lut and allows a wider error.
  for (std::size_t k = 0; k < 256; ++k)
    EXPECT_NEAR(coarse[k], apply_lut(fine, float(k) / 255.0f), 2e-3f) << k;
}

TEST(CameraRawCurves, LookupBeyondTheRange) {
  std::vector<float> table(1024);
  // The table runs from 0.25 to 0.75, so neither clamping the input nor passing it through
  // unchanged could satisfy the cases below.
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = 0.25f + 0.5f * float(k) / 1023.0f;
  // Outside 0..1 the excess is added to the nearest end with slope one: 1.5 gives 0.75 + 0.5 =
  // 1.25 and -0.2 gives 0.05. Input 0.5 falls at index 511.5, where taking the nearest entry would
  // be off by 0.00024, so the tolerance demands interpolation.
  const struct {
    float in, out;
  } cases[] = {
      {1.5f, 0.5f + 0.75f}, {-0.2f, -0.2f + 0.25f}, {0.0f, 0.25f}, {1.0f, 0.75f}, {0.5f, 0.5f}};
  for (const auto& c : cases) EXPECT_NEAR(apply_lut(table, c.in), c.out, 1e-6f) << c.in;
  EXPECT_TRUE(std::isnan(apply_lut(table, std::nanf(""))));
}

TEST(CameraRawCurves, ParametricTable) {
  CameraRaw raw;
  raw.curve_shadows = 100;
  const auto t = parametric_lut(raw);
  ASSERT_EQ(t.size(), 1024u);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1023], 1.0f);
  // 0.125 * 1023 is 127.875, so this is entry 128, where the ramp is about 0.125. The table must
  // lie more than 0.1 above it.
  const std::size_t at = std::size_t(std::lround(0.125 * 1023));
  EXPECT_GT(t[at], float(at) / 1023.0f + 0.1f);
  for (std::size_t k = 1; k < t.size(); ++k) {
    const float x = float(k) / 1023.0f;
    EXPECT_GE(t[k], t[k - 1]) << k;
    // With these factors the limit on the lift is x * (1 - x): zero at both ends, 0.25 in the
    // middle and about 0.109 at entry 128. Together with the check above, that leaves a narrow
    // band there.
    EXPECT_LE(t[k] - x, 0.25f * 4 * x * (1 - x) + 1e-6f) << k;
  }
}

}  // namespace
}  // namespace camera_raw_test
