// The development helpers on sensor records built in the test: canonical neutrals, normalised
// samples through linearisation, black patterns and deltas, grey-world means computed by hand
// with its row step, and gain-map rows with their areas, planes and pitches.
#include "corvanthel_raw/develop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

using corvanthel_raw::GainMap;
using corvanthel_raw::Sensor;
using corvanthel_raw::Vector3;
namespace develop = corvanthel_raw::develop;

// A linear (three samples a pixel) sensor of w × h with samples given by value(x, y, s), white
// 1000 and black 0.
Sensor linear(
    std::uint32_t w, std::uint32_t h,
    const std::function<std::uint16_t(std::uint32_t, std::uint32_t, std::uint32_t)>& value) {
  Sensor s;
  s.width = w, s.height = h, s.samples_per_pixel = 3;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < 3; ++k) s.samples.push_back(value(x, y, k));
  s.active_area = s.crop = {0, 0, w, h};
  s.white = {1000, 1000, 1000};
  s.black = corvanthel_raw::BlackLevels::uniform(0);
  return s;
}

TEST(Develop, NormalizeGivesCanonicalNeutrals) {
  const struct {
    Vector3 in;
    std::optional<Vector3> out;
  } cases[] = {{{0.5, 1.0, 0.25}, Vector3{0.5, 1.0, 0.25}},
               {{2, 4, 1}, Vector3{0.5, 1, 0.25}},
               {{1, 0, 1}, std::nullopt},
               {{1, 0.00005, 1}, std::nullopt},
               {{1, NAN, 1}, std::nullopt},
               {{-1, -1, -1}, std::nullopt},
               {{1, INFINITY, 1}, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(develop::normalize(c.in), c.out) << c.in[0] << " " << c.in[1];
}

TEST(Develop, NormalizedValuesThroughTableBlackAndDeltas) {
  Sensor s;
  s.width = 4, s.height = 3, s.samples_per_pixel = 1;
  s.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 9999};
  s.active_area = {1, 1, 3, 2};
  s.white = {1064, 1064, 1064};
  s.black = {{60, 61, 62, 63}, {1, 2, 3}, {0.5f}, 2, 2};
  // (2, 2): linear x' = 1, y' = 1 → pattern entry 3 (63) + delta_h[1] 2 + delta_v[1] (none) 0.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 2, 2, 0), (110.0 - 65) / (1064 - 65));
  // (0, 0) lies left of and above the active area: x' = y' = 0 → 60 + 1 + 0.5.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 0, 0, 0), (10.0 - 61.5) / (1064 - 61.5));
  // A table maps 9999 beyond its end to its last entry.
  s.linearization = std::vector<std::uint16_t>{0, 5, 600};
  // (3, 2): x' = 2, y' = 1 → entry 2 (62) + delta_h[2] 3.
  EXPECT_DOUBLE_EQ(develop::normalized_value(s, 3, 2, 0), (600.0 - 65) / (1064 - 65));
  // A range under 1 gives 0.
  s.white = {60, 60, 60};
  EXPECT_EQ(develop::normalized_value(s, 2, 2, 0), 0.0);
}

TEST(Develop, GreyWorldMeansAndItsRowStep) {
  // An RGGB mosaic whose red, green and blue sites hold 400, 200 and 100 of 1000.
  Sensor cfa;
  cfa.width = 6, cfa.height = 4, cfa.samples_per_pixel = 1;
  cfa.cfa = corvanthel_raw::Cfa::bayer("RGGB");
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::uint8_t c = cfa.cfa->phase(x, y)[0];
      cfa.samples.push_back(c == 0 ? 400 : c == 1 ? 200 : 100);
    }
  cfa.active_area = cfa.crop = {0, 0, 6, 4};
  cfa.white = {1000, 1000, 1000};
  const Vector3 n = develop::grey_world(cfa);
  EXPECT_DOUBLE_EQ(n[0], 1.0);
  EXPECT_DOUBLE_EQ(n[1], 0.5);
  EXPECT_DOUBLE_EQ(n[2], 0.25);
  // Clipped or black everywhere, or one colour never inside the bounds: (1, 1, 1).
  EXPECT_EQ(develop::grey_world(linear(3, 3, [](auto, auto, auto) { return std::uint16_t{1000}; })),
            (Vector3{1, 1, 1}));
  EXPECT_EQ(develop::grey_world(linear(3, 3, [](auto, auto, auto) { return std::uint16_t{0}; })),
            (Vector3{1, 1, 1}));
  EXPECT_EQ(develop::grey_world(linear(3, 3,
                                       [](auto, auto, std::uint32_t k) {
                                         return static_cast<std::uint16_t>(k == 2 ? 950 : 500);
                                       })),
            (Vector3{1, 1, 1}));
  // Odd rows brighten red: 1023 rows sample all of them, 1024 rows every second one only.
  for (const std::uint32_t h : {1023u, 1024u}) {
    const Sensor s = linear(1, h, [](auto, std::uint32_t y, std::uint32_t k) {
      return static_cast<std::uint16_t>(k == 0 && y % 2 ? 800 : 400);
    });
    const double odd = double((h - 1) / 2 + (h % 2 == 0 ? 1 : 0));
    const double red = h == 1024 ? 0.4 : (0.4 * (h - odd) + 0.8 * odd) / h;
    EXPECT_NEAR(develop::grey_world(s)[1], 0.4 / red, 1e-12) << h;
  }
}

TEST(Develop, GainRowsOfAreasPlanesAndPitches) {
  Sensor s = linear(10, 10, [](auto, auto, auto) { return std::uint16_t{0}; });
  s.active_area = {2, 2, 8, 8};
  GainMap g;
  g.top = 0, g.left = 2, g.bottom = 8, g.right = 6, g.plane = 1, g.planes = 1, g.row_pitch = 2,
  g.col_pitch = 1;
  g.points_v = 1, g.points_h = 2, g.spacing_v = 1, g.spacing_h = 1, g.map_planes = 1;
  g.gains = {2.0f, 4.0f};
  s.gain_maps = {g};
  EXPECT_FALSE(develop::gain_row(s, 1, 0, 10, 1).has_value());  // above the active area
  EXPECT_FALSE(develop::gain_row(s, 2, 0, 10, 0).has_value());  // a plane no map covers
  EXPECT_FALSE(develop::gain_row(s, 3, 0, 10, 1).has_value());  // row pitch 2: active row 1
  const auto row = develop::gain_row(s, 4, 0, 10, 1);           // active row 2
  ASSERT_TRUE(row.has_value());
  for (std::uint32_t x = 0; x < 10; ++x) {
    const std::int32_t c = std::int32_t(x) - 2;
    const float want = c >= 2 && c < 6 ? 2.0f + 2.0f * float((c + 0.5) / 8) : 1.0f;
    EXPECT_FLOAT_EQ((*row)[x], want) << x;
  }
  // Two maps multiply.
  s.gain_maps.push_back(g);
  EXPECT_FLOAT_EQ((*develop::gain_row(s, 4, 4, 1, 1))[0],
                  std::pow(2.0f + 2.0f * float(2.5 / 8), 2.0f));
}

}  // namespace

// A Bayer sensor of w × h in layout `pattern`, each sample the scene's colour value(x, y, c)
// at its filter colour; white 1000, black 0.
Sensor mosaic(
    std::uint32_t w, std::uint32_t h, std::string_view pattern,
    const std::function<std::uint16_t(std::uint32_t, std::uint32_t, std::uint32_t)>& value) {
  Sensor s;
  s.width = w, s.height = h, s.samples_per_pixel = 1;
  s.cfa = corvanthel_raw::Cfa::bayer(pattern);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      s.samples.push_back(value(x, y, develop::cfa_colour(*s.cfa, x, y)));
  s.active_area = s.crop = {0, 0, w, h};
  s.white = {1000, 1000, 1000};
  s.black = corvanthel_raw::BlackLevels::uniform(0);
  return s;
}

// 65535 × v^(1/1.8), the curve the output encodes, rounded.
double curve(double v) { return std::round(65535.0 * std::pow(std::clamp(v, 0.0, 1.0), 1 / 1.8)); }

develop::DevelopSettings custom(double r, double g, double b) {
  develop::DevelopSettings settings;
  settings.white_balance = {develop::WhiteBalance::Mode::Custom, {r, g, b}};
  return settings;
}

TEST(DevelopSensor, OutputCurveValues) {
  const develop::GammaLut lut;
  const struct {
    float v;
    std::uint16_t code;
  } cases[] = {{0.18f, 25278}, {0.5f, 44590}, {1.0f, 65535}, {7.0f, 65535},
               {0.0f, 0},      {-1.0f, 0},    {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(lut.encode(c.v), c.code) << c.v;
  // Everywhere else within a code of the curve itself.
  for (int i = 1; i <= 1000; ++i) {
    const double v = i / 1000.0;
    EXPECT_NEAR(lut.encode(float(v)), curve(v), 1.0) << v;
  }
}

// The batch encoder gives `encode`'s code for every float: the table's cases and their
// neighbours, NaN, the infinities, denormals, and every 65,537th bit pattern, in runs whose
// lengths leave every remainder of the batch's width.
TEST(DevelopSensor, BatchEncodingEqualsEncodingEachValue) {
  const develop::GammaLut lut;
  std::vector<float> values = {0.18f, 0.5f, 1.0f,     7.0f,      0.0f,   -0.0f,     -1.0f,
                               NAN,   -NAN, INFINITY, -INFINITY, 1e-45f, 1.17e-38f, 0x1.fffffep-1f};
  for (const float v : std::vector(values))
    values.insert(values.end(), {std::nextafter(v, 2.0f), std::nextafter(v, -2.0f)});
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65537) {
    const auto pattern = static_cast<std::uint32_t>(bits);
    float v;
    std::memcpy(&v, &pattern, sizeof v);
    values.push_back(v);
  }
  for (const std::size_t run : {values.size(), std::size_t{7}, std::size_t{9}, std::size_t{1}}) {
    for (std::size_t first = 0; first < values.size(); first += run) {
      const std::size_t n = std::min(run, values.size() - first);
      std::vector<std::uint16_t> codes(n);
      lut.encode_all(std::span<const float>(values.data() + first, n), codes.data());
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(codes[i], lut.encode(values[first + i])) << values[first + i] << " run " << run;
    }
  }
}

TEST(DevelopSensor, RefusesCropsOutsideTheDataAndOtherSampleCounts) {
  const auto grey = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 500; };
  const struct {
    std::function<void(Sensor&)> spoil;
    corvanthel_raw::RawError error;
  } cases[] = {
      {[](Sensor& s) { s.crop.width = 0; },
       corvanthel_raw::RawError::malformed("crop lies outside the sensor data")},
      {[](Sensor& s) {
         s.crop = {1, 0, 8, 6};
       },
       corvanthel_raw::RawError::malformed("crop lies outside the sensor data")},
      {[](Sensor& s) {
         s.crop = {0, 1, 8, 6};
       },
       corvanthel_raw::RawError::malformed("crop lies outside the sensor data")},
      {[](Sensor& s) { s.samples.pop_back(); },
       corvanthel_raw::RawError::malformed("crop lies outside the sensor data")},
      {[](Sensor& s) { s.samples_per_pixel = 2, s.samples.resize(96); },
       corvanthel_raw::RawError::unsupported("2 samples per pixel")},
      {[](Sensor& s) { s.cfa.reset(); },
       corvanthel_raw::RawError::malformed("crop lies outside the sensor data")},
  };
  for (const auto& c : cases) {
    Sensor s = mosaic(8, 6, "RGGB", grey);
    c.spoil(s);
    const auto d = develop::develop_sensor(s, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), c.error);
  }
  EXPECT_EQ(corvanthel_raw::to_string(corvanthel_raw::RawError::unsupported("2 samples per pixel")),
            "unsupported camera raw: 2 samples per pixel");
  // The size budget counts 22 bytes a pixel of the crop.
  develop::DevelopSettings tight;
  tight.limits = {48, 48 * 22 - 1, 8, 6};
  const auto d = develop::develop_sensor(mosaic(8, 6, "RGGB", grey), tight);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), corvanthel_raw::RawError::limits("1056 bytes exceed 1055"));
  tight.limits.max_bytes = 48 * 22;
  EXPECT_TRUE(develop::develop_sensor(mosaic(8, 6, "RGGB", grey), tight));
}

// A grey scene with no calibration keeps its grey through the sRGB fallback into ProPhoto in
// every demosaicing method, for mosaics and linear data alike.
TEST(DevelopSensor, GreyScenesEncodeAlongTheCurve) {
  const auto grey = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 180; };
  for (const auto method :
       {corvanthel_raw::DemosaicMethod::Bilinear, corvanthel_raw::DemosaicMethod::Mhc,
        corvanthel_raw::DemosaicMethod::Ahd}) {
    develop::DevelopSettings settings = custom(1, 1, 1);
    settings.demosaic = method;
    for (const Sensor& s : {mosaic(12, 10, "GBRG", grey), linear(12, 10, grey)}) {
      const auto d = develop::develop_sensor(s, settings);
      ASSERT_TRUE(d) << d.error();
      EXPECT_EQ(d->width, 12u);
      EXPECT_EQ(d->height, 10u);
      ASSERT_EQ(d->pixels.size(), 12u * 10 * 3);
      for (const std::uint16_t v : d->pixels) ASSERT_NEAR(v, curve(0.18), 2.0);
      EXPECT_TRUE(d->notices.empty());
    }
  }
}

TEST(DevelopSensor, WhiteBalanceSources) {
  // A scene of red 0.2, green 0.4, blue 0.1 seen by a linear sensor.
  const auto scene = [](std::uint32_t, std::uint32_t, std::uint32_t c) {
    return std::uint16_t(c == 0 ? 200 : c == 1 ? 400 : 100);
  };
  Sensor s = linear(8, 8, scene);
  s.notices = {"from the file"};
  const auto as_shot = develop::develop_sensor(s, {});
  ASSERT_TRUE(as_shot);
  EXPECT_EQ(as_shot->notices,
            (std::vector<std::string>{
                "from the file",
                "no as-shot white balance in the file; estimated automatically (grey world)"}));
  develop::DevelopSettings automatic;
  automatic.white_balance.mode = develop::WhiteBalance::Mode::Auto;
  const auto estimated = develop::develop_sensor(s, automatic);
  ASSERT_TRUE(estimated);
  EXPECT_EQ(estimated->notices, std::vector<std::string>{"from the file"});
  EXPECT_EQ(estimated->pixels, as_shot->pixels);
  // Grey world balances the scene to its green: grey 0.4 everywhere.
  for (const std::uint16_t v : estimated->pixels) ASSERT_NEAR(v, curve(0.4), 2.0);

  // Custom gains apply as given, and only their ratios count.
  const auto gains = develop::develop_sensor(s, custom(2, 1, 1.5));
  const auto doubled = develop::develop_sensor(s, custom(4, 2, 3));
  ASSERT_TRUE(gains && doubled);
  EXPECT_EQ(gains->pixels, doubled->pixels);
  // The gains go to red 0.4, green 0.4 and blue 0.15: the sRGB fallback maps that colour into
  // ProPhoto, which the grey world image cannot equal.
  EXPECT_NE(gains->pixels, estimated->pixels);
  EXPECT_EQ(gains->notices, std::vector<std::string>{"from the file"});
  for (const auto& bad : {custom(0, 1, 1), custom(1, -1, 1), custom(1, NAN, 1)}) {
    const auto d = develop::develop_sensor(s, bad);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(),
              corvanthel_raw::RawError::malformed("white-balance multipliers must be positive"));
  }

  // Recorded multipliers are the as-shot white balance: gains (2, 1, 4) make the scene grey.
  s.as_shot_multipliers = std::array<double, 3>{2, 1, 4};
  const auto multiplied = develop::develop_sensor(s, {});
  ASSERT_TRUE(multiplied);
  EXPECT_EQ(multiplied->notices, std::vector<std::string>{"from the file"});
  for (const std::uint16_t v : multiplied->pixels) ASSERT_NEAR(v, curve(0.4), 2.0);
  // A recorded neutral comes before them.
  s.color.as_shot_neutral = Vector3{1, 1, 1};
  const auto neutral = develop::develop_sensor(s, {});
  ASSERT_TRUE(neutral);
  EXPECT_EQ(neutral->pixels, develop::develop_sensor(s, custom(1, 1, 1))->pixels);
}

TEST(DevelopSensor, ExposureAndCalibrationNotices) {
  const auto grey = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 1; };
  Sensor s = linear(4, 4, grey);
  // A value of 1/1000 at +10 EV is 1.024, which clips; at +9 EV it is 0.512.
  const auto at = [&](double ev) {
    develop::DevelopSettings settings = custom(1, 1, 1);
    settings.exposure = ev;
    return develop::develop_sensor(s, settings)->pixels;
  };
  EXPECT_EQ(at(20), at(10));
  EXPECT_EQ(at(-20), at(-10));
  EXPECT_NE(at(9), at(10));
  for (const std::uint16_t v : at(9)) ASSERT_NEAR(v, curve(0.512), 4.0);
  s.baseline_exposure = -1;
  for (const std::uint16_t v : at(10)) ASSERT_NEAR(v, curve(0.512), 4.0);

  EXPECT_TRUE(develop::develop_sensor(s, custom(1, 1, 1))->notices.empty());
  s.kind = corvanthel_raw::RawKind::Nef;
  EXPECT_EQ(develop::develop_sensor(s, custom(1, 1, 1))->notices,
            std::vector<std::string>{
                "no colour calibration for this camera; camera colours are treated as sRGB "
                "primaries"});
}

TEST(DevelopSensor, OrientationTable) {
  // A 3 × 2 image whose pixel (x, y) holds x + 10 y in each channel.
  std::vector<std::uint16_t> pixels;
  for (std::uint16_t y = 0; y < 2; ++y)
    for (std::uint16_t x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) pixels.push_back(std::uint16_t(x + 10 * y));
  const struct {
    std::uint16_t orientation;
    std::uint32_t width, height;
    std::vector<std::uint16_t> values;  // one a pixel, row-major
  } cases[] = {{0, 3, 2, {0, 1, 2, 10, 11, 12}}, {1, 3, 2, {0, 1, 2, 10, 11, 12}},
               {2, 3, 2, {2, 1, 0, 12, 11, 10}}, {3, 3, 2, {12, 11, 10, 2, 1, 0}},
               {4, 3, 2, {10, 11, 12, 0, 1, 2}}, {5, 2, 3, {0, 10, 1, 11, 2, 12}},
               {6, 2, 3, {10, 0, 11, 1, 12, 2}}, {7, 2, 3, {12, 2, 11, 1, 10, 0}},
               {8, 2, 3, {2, 12, 1, 11, 0, 10}}, {9, 3, 2, {0, 1, 2, 10, 11, 12}}};
  for (const auto& c : cases) {
    const auto o = develop::orient(pixels, 3, 2, c.orientation);
    EXPECT_EQ(o.width, c.width) << c.orientation;
    EXPECT_EQ(o.height, c.height) << c.orientation;
    std::vector<std::uint16_t> expected;
    for (const std::uint16_t v : c.values) expected.insert(expected.end(), 3, v);
    EXPECT_EQ(o.pixels, expected) << c.orientation;
  }
  // Development turns the crop upright only when asked.
  Sensor s = linear(40, 30, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 300; });
  s.orientation = 6;
  const auto upright = develop::develop_sensor(s, {});
  EXPECT_EQ(std::pair(upright->width, upright->height), std::pair(30u, 40u));
  develop::DevelopSettings keep;
  keep.orient = false;
  const auto kept = develop::develop_sensor(s, keep);
  EXPECT_EQ(std::pair(kept->width, kept->height), std::pair(40u, 30u));
}

// A crop that starts on an odd column of an RGGB sensor is the mosaic GRBG from its first
// pixel: both develop to the same image.
TEST(DevelopSensor, OddColumnCropTakesTheShiftedPhase) {
  const auto scene = [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return std::uint16_t(100 + 37 * c + 13 * ((x * 7 + y * 3) % 11));
  };
  Sensor whole = mosaic(17, 12, "RGGB", scene);
  whole.crop = {1, 2, 14, 8};
  whole.active_area = {0, 0, 17, 12};
  Sensor shifted = mosaic(14, 8, "GRBG", [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return scene(x + 1, y + 2, c);
  });
  for (const auto method :
       {corvanthel_raw::DemosaicMethod::Bilinear, corvanthel_raw::DemosaicMethod::Mhc,
        corvanthel_raw::DemosaicMethod::Ahd}) {
    develop::DevelopSettings settings = custom(1.5, 1, 2);
    settings.demosaic = method;
    const auto a = develop::develop_sensor(whole, settings);
    const auto b = develop::develop_sensor(shifted, settings);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels) << corvanthel_raw::name(method);
  }
}

// Black levels repeating within 2 × 2 are worked out once per row and column parity; the same
// sensor through an identity linearisation table takes the sample-by-sample path. The two agree
// to a code, with the black pattern counted from the active area's origin and clipped values
// (below black, above white) in the scene.
TEST(DevelopSensor, PerRowLevelsAgreeWithTheSampleBySamplePath) {
  Sensor fast = mosaic(23, 14, "GBRG", [](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    return std::uint16_t((x * 131 + y * 57 + c * 400) % 4096);
  });
  fast.white = {4000, 4000, 4000};
  fast.black = {{500, 510, 490, 505}, {}, {}, 2, 2};
  fast.active_area = {1, 1, 22, 13};
  fast.crop = {4, 2, 17, 11};
  Sensor slow = fast;
  std::vector<std::uint16_t> identity(4096);
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint16_t>(i);
  slow.linearization = identity;
  for (const auto method :
       {corvanthel_raw::DemosaicMethod::Bilinear, corvanthel_raw::DemosaicMethod::Ahd}) {
    develop::DevelopSettings settings = custom(1.5, 1, 2);
    settings.demosaic = method;
    const auto a = develop::develop_sensor(fast, settings);
    const auto b = develop::develop_sensor(slow, settings);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->pixels.size(), b->pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < a->pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(a->pixels[i]) - int(b->pixels[i])));
    EXPECT_LE(worst, 1) << corvanthel_raw::name(method);
  }
}

// A gain map over the left half of a mosaic halves it there: the developed left half equals the
// same sensor with half the signal, the right half is untouched.
TEST(DevelopSensor, GainMapsScaleTheirArea) {
  const auto flat = [](std::uint16_t v) {
    return [v](std::uint32_t, std::uint32_t, std::uint32_t) { return v; };
  };
  Sensor mapped = mosaic(16, 8, "RGGB", flat(600));
  GainMap m;
  m.gains = {0.5f, 0.5f};
  m.top = 0, m.left = 0, m.bottom = 8, m.right = 8;
  m.plane = 0, m.planes = 1, m.row_pitch = 1, m.col_pitch = 1;
  m.points_v = 1, m.points_h = 2, m.spacing_v = 1, m.spacing_h = 1, m.map_planes = 1;
  mapped.gain_maps = {m};
  develop::DevelopSettings settings = custom(1, 1, 1);
  settings.demosaic = corvanthel_raw::DemosaicMethod::Bilinear;
  const auto d = develop::develop_sensor(mapped, settings);
  ASSERT_TRUE(d);
  // Columns 0..5 and 10..15 see no sample of the other side through the bilinear kernel.
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      if (x >= 6 && x < 10) continue;
      const double expected = curve(x < 8 ? 0.3 : 0.6);
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_NEAR(d->pixels[(std::size_t{y} * 16 + x) * 3 + k], expected, 2.0) << x << " " << y;
    }
}
