// The camera raw development: which stage runs for which settings, the stages' exact values
// against double-precision references of their formulas, the order of the stages, hostile
// settings and thread-count invariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/camera_raw_json.hpp"
#include "raw_develop/camera_raw_stages.hpp"
#include "thread_counts.hpp"

namespace camera_raw_develop_test {
namespace {

using namespace corvanthel_algo::camera_raw;
using corvanthel_algo::test_support::on_one_and_eight;

// A small photo: a colour gradient with a bright disc, a dark corner and some texture.
std::vector<float> photo(std::size_t w, std::size_t h) {
  // Pixels lie row by row as four interleaved floats, red, green, blue and alpha, so pixel (x, y)
  // starts at (y * w + x) * 4. The tests index developed output the same way.
  std::vector<float> px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = px.data() + (y * w + x) * 4;
      const float fx = float(x) / float(w), fy = float(y) / float(h);
      const float dx = fx - 0.6f, dy = fy - 0.4f;
      // The distance is in fractions of the width and height, so the disc of radius 0.2 is an
      // ellipse in pixels: on a 40 × 30 photo its half-axes are 8 and 6 pixels.
      const float disc = dx * dx + dy * dy < 0.04f ? 0.35f : 0.0f;
      const float tex = 0.04f * std::sin(float(x) * 1.7f) * std::cos(float(y) * 1.3f);
      p[0] = 0.15f + 0.6f * fx + disc + tex;
      p[1] = 0.1f + 0.5f * fy + disc * 0.8f + tex;
      p[2] = 0.5f - 0.3f * fx + disc * 0.5f - tex;
      // Half-transparent pixels in one corner let a comparison notice a stage that changes alpha
      // or scales it along with the colours.
      p[3] = x < 3 && y < 3 ? 0.5f : 1.0f;
    }
  return px;
}

// Stored sRGB value to linear light, in double so that its own rounding stays far below the
// tolerances. Example: 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.2140.
double decode_ref(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Inverse of decode_ref. The power branch has no upper limit, so linear light above 1 encodes to a
// value above 1, which the float surface cases rely on.
double encode_ref(double v) {
  return v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v;
}

// Takes the pixels by value because develop works in place: callers can reuse one input for
// several settings and compare the result with it.
std::vector<float> developed(std::vector<float> px, std::size_t w, std::size_t h,
                             const CameraRaw& s, bool float_output = false) {
  develop(px, w, h, s, float_output);
  return px;
}

TEST(CameraRawDevelop, EachStageRunsExactlyWhenItsRowSays) {
  using Set = std::function<void(CameraRaw&)>;
  // The order must match the runs array below, since a stage's number is used as its index there.
  enum Stage { Wb, Haze, Tone, Colour, Calib, Optics, Detail, Vig, Grain, Geo };
  // Each row changes one setting, or one list or group of settings, from its default and names the
  // one stage that must then run. The geometryScale row is barely off 100, so a plan that compared
  // with a tolerance would fail it.
  const struct {
    const char* what;
    Set set;
    Stage stage;
  } cases[] = {
      {"temperature", [](CameraRaw& s) { s.temperature = 20; }, Wb},
      {"tint", [](CameraRaw& s) { s.tint = -20; }, Wb},
      {"exposure", [](CameraRaw& s) { s.exposure = 0.5f; }, Wb},
      {"dehaze", [](CameraRaw& s) { s.dehaze = 40; }, Haze},
      {"contrast", [](CameraRaw& s) { s.contrast = 30; }, Tone},
      {"highlights", [](CameraRaw& s) { s.highlights = -50; }, Tone},
      {"shadows", [](CameraRaw& s) { s.shadows = 50; }, Tone},
      {"whites", [](CameraRaw& s) { s.whites = 40; }, Tone},
      {"blacks", [](CameraRaw& s) { s.blacks = 40; }, Tone},
      {"texture", [](CameraRaw& s) { s.texture = 60; }, Tone},
      {"clarity", [](CameraRaw& s) { s.clarity = 60; }, Tone},
      {"vibrance", [](CameraRaw& s) { s.vibrance = 50; }, Colour},
      {"saturation", [](CameraRaw& s) { s.saturation = -50; }, Colour},
      {"curveLights", [](CameraRaw& s) { s.curve_lights = 50; }, Colour},
      {"pointCurveRed",
       [](CameraRaw& s) {
         s.point_curve_red = {{0, 0}, {128, 170}, {255, 255}};
       },
       Colour},
      {"hslSat", [](CameraRaw& s) { s.hsl_sat[3] = 60; }, Colour},
      {"gradeMidtones",
       [](CameraRaw& s) {
         s.grade_midtones = {200, 40, 0};
       },
       Colour},
      {"calibrationShadowTint", [](CameraRaw& s) { s.calibration_shadow_tint = 50; }, Calib},
      {"calibrationRedHue", [](CameraRaw& s) { s.calibration_red_hue = 50; }, Calib},
      {"opticsDistortion", [](CameraRaw& s) { s.optics_distortion = 40; }, Optics},
      {"opticsVignetting", [](CameraRaw& s) { s.optics_vignetting = 40; }, Optics},
      {"noiseLuminance", [](CameraRaw& s) { s.noise_luminance = 60; }, Detail},
      {"noiseColor", [](CameraRaw& s) { s.noise_color = 60; }, Detail},
      {"sharpenAmount", [](CameraRaw& s) { s.sharpen_amount = 80; }, Detail},
      {"vignetteAmount", [](CameraRaw& s) { s.vignette_amount = -60; }, Vig},
      {"grainAmount", [](CameraRaw& s) { s.grain_amount = 50; }, Grain},
      {"geometryScale", [](CameraRaw& s) { s.geometry_scale = 100.0001f; }, Geo},
      {"geometryRotate", [](CameraRaw& s) { s.geometry_rotate = 3; }, Geo},
  };
  const std::size_t w = 40, h = 30;
  const auto in = photo(w, h);
  for (const auto& c : cases) {
    CameraRaw s;
    c.set(s);
    const StagePlan p = plan_of(s);
    const bool runs[] = {p.white_balance, p.dehaze, p.tone,     p.colour, p.calibration,
                         p.optics,        p.detail, p.vignette, p.grain,  p.geometry};
    // Checks all ten flags, so a setting that also switches on a second stage fails as surely as
    // one that switches on none.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(runs[k], k == c.stage) << c.what << " stage " << k;
    // The plan alone does not show that the stage has an effect, so the pixels must change too.
    // Float output keeps the final clamp from being the cause of the difference.
    EXPECT_NE(developed(in, w, h, s, true), in) << c.what;
  }
}

TEST(CameraRawDevelop, NeutralSettingsAndEmptyListsLeaveEveryBit) {
  auto in = photo(16, 8);
  // A value above 1, a negative one and a NaN: a stray clamp would change the first two, and the
  // NaN calls for a comparison by bits.
  in[0] = 1.7f;
  in[5] = -0.25f;
  in[9] = std::nanf("");
  // Compares bytes because NaN is unequal to itself under ==, which would make identical vectors
  // differ, and because == cannot tell −0 from +0. The factor 4 is the size of a float.
  const auto same_bits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
  };
  CameraRaw shaped;  // only fields that shape a group whose amount is 0
  shaped.sharpen_radius = 3;
  shaped.grain_size = 80;
  shaped.vignette_style = "paintOverlay";
  shaped.grade_shadows.hue = 200;
  shaped.pixel_scale = 0.2f;
  for (const CameraRaw& s : {CameraRaw{}, shaped}) {
    EXPECT_TRUE(same_bits(developed(in, 16, 8, s, false), in));
    EXPECT_TRUE(same_bits(developed(in, 16, 8, s, true), in));
  }
  // An active setting on a photo of no pixels: the stage is due to run but has nothing to read,
  // and the vector must stay empty.
  CameraRaw exposure;
  exposure.exposure = 1;
  std::vector<float> empty;
  develop(empty, 0, 0, exposure, false);
  EXPECT_TRUE(empty.empty());
  // A negative amount is not the identity but runs no stage: only the final clamp acts.
  CameraRaw negative;
  negative.sharpen_amount = -5;
  EXPECT_FALSE(negative.is_identity());
  EXPECT_TRUE(same_bits(developed(in, 16, 8, negative, true), in));
  const auto clamped = developed(in, 16, 8, negative, false);
  EXPECT_EQ(clamped[0], 1.0f);
  EXPECT_EQ(clamped[5], 0.0f);
}

TEST(CameraRawDevelop, WhiteBalanceAndExposureExactly) {
  // Two different greys, to show that the white balance gains do not depend on the brightness of
  // the pixel.
  std::vector<float> grey{0.5f, 0.5f, 0.5f, 1.0f, 0.2f, 0.2f, 0.2f, 1.0f};
  CameraRaw exposure;
  exposure.exposure = 1;
  const auto up = developed(grey, 2, 1, exposure);
  // One stop doubles linear light, not the stored value: 0.5 decodes to 0.2140, doubles to 0.4281
  // and encodes to about 0.686.
  EXPECT_NEAR(up[0], encode_ref(2 * decode_ref(0.5)), 2e-6);
  EXPECT_NEAR(up[0], 0.686, 5e-4);
  CameraRaw warm;
  warm.temperature = 100;
  const auto out = developed(grey, 2, 1, warm);
  // Luma of the raw gains 1.35, 1 and 0.65. Dividing each gain by it keeps the luma of a grey:
  // 1.35 / 1.04914 = 1.2868, 1 / 1.04914 = 0.9532 and 0.65 / 1.04914 = 0.6196.
  const double m = 0.2126 * 1.35 + 0.7152 + 0.0722 * 0.65;
  EXPECT_NEAR(m, 1.04914, 1e-5);
  const double want[3] = {1.2868, 0.9532, 0.6196};
  for (int px = 0; px < 2; ++px) {
    double luma = 0;
    const double in_lin = decode_ref(grey[std::size_t(px) * 4]);
    for (int c = 0; c < 3; ++c) {
      const double lin = decode_ref(out[std::size_t(px * 4 + c)]);
      EXPECT_NEAR(lin / in_lin, want[c], 1e-4) << c;
      luma += (c == 0 ? 0.2126 : c == 1 ? 0.7152 : 0.0722) * lin;
    }
    // The weighted sum of the three tinted channels must return to the grey's own linear value, so
    // warming shifts colour without brightening.
    EXPECT_NEAR(luma, in_lin, 1e-6);
  }
}

TEST(CameraRawDevelop, LumaAboveOneKeepsItsExcessOnFloatSurfaces) {
  const std::vector<float> bright{1.5f, 1.5f, 1.5f, 1.0f};
  // Each setting acts on a grey of 1.5. Contrast and blacks must leave it there, whites lift it by
  // 0.25, and a stop of exposure takes it to about 2.02 through linear light.
  const struct {
    const char* what;
    std::function<void(CameraRaw&)> set;
    float want_float, want_clamped;
  } cases[] = {
      {"contrast", [](CameraRaw& s) { s.contrast = 50; }, 1.5f, 1.0f},
      {"blacks", [](CameraRaw& s) { s.blacks = -100; }, 1.5f, 1.0f},
      {"whites", [](CameraRaw& s) { s.whites = 100; }, 1.75f, 1.0f},
      {"exposure", [](CameraRaw& s) { s.exposure = 1; }, float(encode_ref(2 * decode_ref(1.5))),
       1.0f},
  };
  for (const auto& c : cases) {
    CameraRaw s;
    c.set(s);
    EXPECT_NEAR(developed(bright, 1, 1, s, true)[0], c.want_float, 1e-5f) << c.what;
    // Exact equality is right here, as the clamp yields 1 itself, whereas the float result above
    // carries rounding.
    EXPECT_EQ(developed(bright, 1, 1, s, false)[0], c.want_clamped) << c.what;
  }
}

TEST(CameraRawDevelop, GrainIsAddedAfterSharpening) {
  const std::size_t w = 48, h = 32;
  const auto in = photo(w, h);
  CameraRaw s;
  s.sharpen_amount = 150;
  s.sharpen_detail = 100;
  s.grain_amount = 100;
  s.grain_size = 0;
  // Both orders are built by calling the stages directly, each on its own copy, as the stages work
  // in place.
  auto sharpen_then_grain = in, grain_then_sharpen = in;
  detail(sharpen_then_grain, w, h, s);
  grain(sharpen_then_grain, w, s);
  grain(grain_then_sharpen, w, s);
  detail(grain_then_sharpen, w, h, s);
  const auto got = developed(in, w, h, s, true);
  EXPECT_EQ(got, sharpen_then_grain);
  // Without this check the equality above would prove nothing about order, since it would also
  // hold if the two stages commuted.
  EXPECT_NE(got, grain_then_sharpen);
}

TEST(CameraRawDevelop, StageEdgeCases) {
  // Dehaze: a grey image of at least 0.2 is its own atmospheric light, so removing haze leaves
  // it; on black a full added haze moves a quarter of the way toward 0.2.
  CameraRaw haze;
  haze.dehaze = 100;
  std::vector<float> grey(20 * 10 * 4, 0.6f), black(20 * 10 * 4, 0.0f);
  for (std::size_t i = 3; i < grey.size(); i += 4) grey[i] = black[i] = 1.0f;
  // The loop also visits alpha, which is 1; mapping that value to 0.6 leaves only the colours to
  // be tested.
  for (float v : developed(grey, 20, 10, haze, true))
    ASSERT_NEAR(v == 1.0f ? 0.6f : v, 0.6f, 1e-6f);
  haze.dehaze = -100;
  const auto hazy = developed(black, 20, 10, haze, true);
  for (std::size_t i = 0; i < hazy.size(); i += 4) ASSERT_NEAR(hazy[i], 0.05f, 1e-6f);
  // Vignette of −100: the centre untouched, the corners two stops down.
  CameraRaw vig;
  vig.vignette_amount = -100;
  std::vector<float> flat(64 * 64 * 4, 0.5f);
  const auto dark = developed(flat, 64, 64, vig, true);
  // In a 64 × 64 image the pixel (32, 32) touches the exact centre. The corner's two stops apply
  // to the stored value: 0.5 / 4 = 0.125.
  EXPECT_EQ(dark[(32 * 64 + 32) * 4], 0.5f);
  EXPECT_NEAR(dark[0], 0.125f, 1e-6f);
  vig.vignette_style = "paintOverlay";
  EXPECT_NEAR(developed(flat, 64, 64, vig, true)[0], 0.0f, 1e-6f);
  // Calibration shadow tint alone: black gets +k, −k, +k and white stays.
  CameraRaw tint;
  tint.calibration_shadow_tint = 100;
  // Float output is needed, since the clamp would raise the expected green of −0.15 to 0.
  const auto tinted = developed({0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 2, 1, tint, true);
  EXPECT_NEAR(tinted[0], 0.15f, 1e-7f);
  EXPECT_NEAR(tinted[1], -0.15f, 1e-7f);
  EXPECT_NEAR(tinted[2], 0.15f, 1e-7f);
  EXPECT_EQ(tinted[4], 1.0f);
  // Saturation −100 turns a colour into its luma grey.
  CameraRaw grey_out;
  grey_out.saturation = -100;
  const auto g = developed({0.8f, 0.3f, 0.1f, 1.0f}, 1, 1, grey_out, true);
  // The luma weights apply to the stored values without decoding: 0.1701 + 0.2146 + 0.0072 ≈
  // 0.3919.
  const float y = 0.2126f * 0.8f + 0.7152f * 0.3f + 0.0722f * 0.1f;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[std::size_t(c)], y, 1e-6f);
  // The mixer's red band at 100 turns pure red to hue 30 at the same luma.
  CameraRaw mixer;
  mixer.hsl_hue[0] = 100;
  const auto orange = developed({1.0f, 0.0f, 0.0f, 1.0f}, 1, 1, mixer, true);
  // Hue 30 with no blue means green is half of red. Keeping the luma 0.2126 then gives red =
  // 0.2126 / (0.2126 + 0.7152 / 2) ≈ 0.373 and green ≈ 0.186.
  EXPECT_NEAR(orange[1] / orange[0], 0.5f, 1e-5f);
  EXPECT_EQ(orange[2], 0.0f);
  EXPECT_NEAR(0.2126f * orange[0] + 0.7152f * orange[1], 0.2126f, 1e-6f);
}

TEST(CameraRawDevelop, WarpThroughAnIdentityMapKeepsPixelsTimesTheGain) {
  const std::size_t w = 30, h = 20;
  const auto in = photo(w, h);
  CameraRaw s;
  // Vignetting correction without distortion runs the optics stage with nothing to move, so any
  // resampling must land exactly on the source pixels.
  s.optics_vignetting = 60;
  const auto out = developed(in, w, h, s, true);
  const double radius = std::hypot(double(w), double(h)) / 2;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Offsets run from the image centre to the pixel centre, hence the 0.5, in units of the half
      // diagonal. The 15 and 10 are half of w and h and must change with them.
      const double dx = (double(x) + 0.5 - 15) / radius, dy = (double(y) + 0.5 - 10) / radius;
      const double t = std::clamp((std::hypot(dx, dy) - 0.45) / (0.55 + 1e-9), 0.0, 1.0);
      // The gain is 1 up to 0.45 of the half diagonal, then rises smoothly to 2^0.9 ≈ 1.87 at the
      // corner. Halfway, at t = 0.5, the exponent is 0.45 and the gain about 1.37.
      const double gain = std::exp2(0.6 * 1.5 * t * t * (3 - 2 * t));
      const std::size_t i = (y * w + x) * 4;
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], in[i + c] * gain, 1e-5) << x << " " << y;
      ASSERT_NEAR(out[i + 3], in[i + 3], 1e-6);
    }
}

// Every number of the settings set to `v` through their JSON form.
CameraRaw all_numbers(double v) {
  namespace json = corvanthel_base::json;
  // Walking the JSON tree of the default settings reaches each number it holds without naming the
  // fields, so a setting added to that form is covered without a change here.
  json::Value tree = to_json(CameraRaw{});
  const std::function<void(json::Value&)> fill = [&](json::Value& node) {
    if (node.is_number()) {
      node = json::Value(v);
    } else if (node.is_array()) {
      for (auto& e : node.as_array()) fill(e);
    } else if (node.is_object()) {
      for (auto& [key, e] : node.as_object()) fill(e);
    }
  };
  fill(tree);
  auto& object = tree.as_object();
  // Set after the fill, so that the seed is a plain integer whatever v is.
  object["seed"] = json::Value(std::uint64_t(12345));
  object["vignetteStyle"] = json::Value("colorPriority");
  // The fill can only replace numbers that are already there, so the curve gets two points of its
  // own, (v, 0) and (255, v).
  object["pointCurve"] =
      json::Value(json::Array{json::Value(json::Array{json::Value(v), json::Value(0.0)}),
                              json::Value(json::Array{json::Value(255.0), json::Value(v)})});
  CameraRaw out;
  EXPECT_TRUE(from_json(tree, json::Source::Tree, out).has_value()) << v;
  return out;
}

TEST(CameraRawDevelop, HostileSettingsGiveFiniteClampedPixels) {
  const std::size_t w = 64, h = 48;
  const auto in = photo(w, h);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<CameraRaw> hostile;
  // The order matters: the entry at index 4, from v = 0.0, is picked out by its position in the
  // loop below.
  for (const double v : {1e30, -1e30, 1e6, -1e6, 0.0}) hostile.push_back(all_numbers(v));
  for (const float v : {nan, INFINITY, -INFINITY}) {
    // NaN and the infinities are written straight into the fields, on top of settings that are all
    // 1, so that the stages are active when they meet them.
    CameraRaw s = all_numbers(1);
    s.pixel_scale = v;
    s.sharpen_detail = v;
    s.noise_color = v;
    s.grain_size = v;
    s.geometry_rotate = v;
    s.curve_splits = {v, v, v};
    s.point_curve = {{v, 0}, {255, v}};
    hostile.push_back(s);
  }
  CameraRaw crossed;  // a detail below −10 crosses the sharpening clamp's bounds
  crossed.sharpen_amount = 100;
  crossed.sharpen_detail = -50;
  hostile.push_back(crossed);
  // A grain size of −25 makes the grain's cells 0 wide: every coordinate but the first is
  // infinite and saturates to the last lattice point.
  CameraRaw flat_grain;
  flat_grain.grain_amount = 50;
  flat_grain.grain_size = -25;
  hostile.push_back(flat_grain);
  for (std::size_t k = 0; k < hostile.size(); ++k) {
    CameraRaw s = hostile[k];
    if (k == 4) s.pixel_scale = 0;
    // Written as a range test that must be true, so NaN fails it as well as the infinities: every
    // comparison with NaN is false.
    for (float v : developed(in, w, h, s, false)) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << k;
  }
  // Sharpening whose limit would fall below 0 takes the limit 0 and so sharpens nothing.
  auto sharpened = in;
  detail(sharpened, w, h, crossed);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(sharpened[i], in[i], 1e-5f) << i;
}

TEST(CameraRawDevelop, SameBytesForOneAndEightThreads) {
  const std::size_t w = 300, h = 220;
  const auto in = photo(w, h);
  CameraRaw s;
  // Settings from white balance to geometry are active together, so work split between threads in
  // any of these stages is exercised in a single run.
  s.temperature = 15;
  s.exposure = 0.3f;
  s.dehaze = 30;
  s.contrast = 20;
  s.highlights = -40;
  s.shadows = 40;
  s.clarity = 30;
  s.texture = 20;
  s.vibrance = 30;
  s.point_curve = {{0, 0}, {128, 150}, {255, 255}};
  s.hsl_hue[2] = 30;
  s.grade_shadows = {220, 30, 10};
  s.calibration_green_hue = 20;
  s.optics_distortion = 20;
  s.noise_luminance = 40;
  s.noise_color = 40;
  s.sharpen_amount = 60;
  s.sharpen_masking = 30;
  s.vignette_amount = -30;
  s.grain_amount = 30;
  s.geometry_rotate = 2;
  const auto [one, eight] = on_one_and_eight([&] { return developed(in, w, h, s); });
  // Compared without a tolerance: a sum whose grouping depended on the number of threads could
  // round differently and would fail here.
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace camera_raw_develop_test
