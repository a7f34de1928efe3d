// Camera raw settings as JSON, and the settings a command takes from its parameters.
#include <gtest/gtest.h>

#include <limits>

#include "distort/lens_cmds.hpp"
#include "records_test_util.hpp"

namespace records_camera_raw_test {
namespace {

using namespace records_test;
using corvanthel_algo::camera_raw::CameraRaw;
using corvanthel_algo::camera_raw::Wheel;

// One row of the error table: the label goes into the failure output, and the text is handed to
// the reader, whose result must equal the message exactly.
struct CameraRawErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

// The written keys in byte order, each with its default as written.
constexpr const char* kDefaultJson = R"({
  "blacks": 0.0, "calibrationBlueHue": 0.0, "calibrationBlueSaturation": 0.0, "calibrationGreenHue": 0.0,
  "calibrationGreenSaturation": 0.0, "calibrationRedHue": 0.0, "calibrationRedSaturation": 0.0,
  "calibrationShadowTint": 0.0, "clarity": 0.0, "contrast": 0.0, "curveDarks": 0.0, "curveHighlights": 0.0,
  "curveLights": 0.0, "curveShadows": 0.0, "curveSplits": [25.0, 50.0, 75.0], "dehaze": 0.0, "exposure": 0.0,
  "geometryHorizontal": 0.0, "geometryRotate": 0.0, "geometryScale": 100.0, "geometryVertical": 0.0,
  "gradeBalance": 0.0, "gradeBlending": 50.0,
  "gradeGlobal": {"hue": 0.0, "lum": 0.0, "sat": 0.0}, "gradeHighlights": {"hue": 0.0, "lum": 0.0, "sat": 0.0},
  "gradeMidtones": {"hue": 0.0, "lum": 0.0, "sat": 0.0}, "gradeShadows": {"hue": 0.0, "lum": 0.0, "sat": 0.0},
  "grainAmount": 0.0, "grainRoughness": 50.0, "grainSize": 25.0, "highlights": 0.0,
  "hslHue": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], "hslLum": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0],
  "hslSat": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0],
  "noiseColor": 0.0, "noiseColorDetail": 50.0, "noiseLuminance": 0.0, "noiseLuminanceDetail": 50.0,
  "opticsDistortion": 0.0, "opticsVignetting": 0.0, "pixelScale": 1.0, "pointCurve": [], "pointCurveBlue": [],
  "pointCurveGreen": [], "pointCurveRed": [], "saturation": 0.0, "seed": 0, "shadows": 0.0, "sharpenAmount": 0.0,
  "sharpenDetail": 25.0, "sharpenMasking": 0.0, "sharpenRadius": 1.0, "temperature": 0.0, "texture": 0.0,
  "tint": 0.0, "vibrance": 0.0, "vignetteAmount": 0.0, "vignetteFeather": 50.0, "vignetteHighlights": 0.0,
  "vignetteMidpoint": 50.0, "vignetteRoundness": 0.0, "vignetteStyle": "highlightPriority", "whites": 0.0})";

// A field that is absent keeps its default, so the empty object and the empty array both read as a
// default record. This is unlike a colour, where a missing alpha is an error.
TEST(RecordsCameraRaw, DefaultsAndForms) {
  const CameraRaw defaults;
  EXPECT_EQ(records::to_json(defaults), J(kDefaultJson));
  // The count is stated apart from the default text. Adding a setting means changing the default
  // text, this number, and the ordered key list with its own count in the RoundTrip test.
  EXPECT_EQ(records::to_json(defaults).as_object().size(), 63u);
  EXPECT_EQ(*records::read<CameraRaw>(J("{}")), defaults);
  EXPECT_EQ(*records::read<CameraRaw>(J("[]")), defaults);
  // Reading the written defaults gives the default record.
  EXPECT_EQ(*records::read<CameraRaw>(J(kDefaultJson)), defaults);

  CameraRaw exposure;
  exposure.exposure = 1;
  // JSON 1 and 1.0 give the same float, so whole numbers may be written without a fraction.
  EXPECT_EQ(*records::read<CameraRaw>(J(R"({"exposure": 1})")), exposure);
  EXPECT_EQ(*records::read<CameraRaw>(J(R"({"exposure": 1.0})")), exposure);
  // Key matching is case sensitive. "Exposure" is just another unknown key, so its 3 is ignored
  // together with "layer", and exposure stays 1.
  EXPECT_EQ(*records::read<CameraRaw>(J(R"({"exposure": 1, "Exposure": 3, "layer": 7})")),
            exposure);

  CameraRaw temperature;
  temperature.temperature = 10;
  // An array may stop early. Its single element fills the first declared field, temperature, and
  // the other 62 keep their defaults.
  EXPECT_EQ(*records::read<CameraRaw>(J("[10]")), temperature);

  // Curve points are read as bare pairs and not rescaled: 128 and 150 are stored as given.
  auto curve = records::read<CameraRaw>(J(R"({"pointCurve": [[0, 0], [128, 150], [255, 255]]})"));
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->point_curve,
            (std::vector<std::array<float, 2>>{{0, 0}, {128, 150}, {255, 255}}));
  EXPECT_TRUE(records::read<CameraRaw>(J(R"({"pointCurve": []})"))->point_curve.empty());

  // The array form of a wheel runs hue, sat, lum, so [200, 40] sets hue 200 and sat 40 and leaves
  // lum at 0. The written object sorts its keys as hue, lum, sat, so the written order must not be
  // taken for the positional one.
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"gradeShadows": [200, 40]})"))->grade_shadows,
            (Wheel{200, 40, 0}));
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"gradeMidtones": {"hue": 30}})"))->grade_midtones,
            (Wheel{30, 0, 0}));
  EXPECT_EQ(*records::read<Wheel>(J(R"({"sat": 5, "other": "x"})")), (Wheel{0, 5, 0}));
  EXPECT_EQ(*records::read<Wheel>(J("[]")), Wheel{});
  // 4294967295 is the largest 32-bit unsigned value. It has to stay an integer all the way: a
  // float would round it to 4294967296.
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"seed": 4294967295})"))->seed, 4294967295u);
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"vignetteStyle": "colorPriority"})"))->vignette_style,
            "colorPriority");
  // The style is kept as free text. Reading does not compare it with known names, so code that
  // uses the setting can meet a string such as "sepia".
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"vignetteStyle": "sepia"})"))->vignette_style, "sepia");
  // No range checks while reading.
  EXPECT_EQ(
      records::read<CameraRaw>(J(R"({"sharpenAmount": 500, "noiseColor": -5})"))->sharpen_amount,
      500.0f);
  EXPECT_EQ(records::read<CameraRaw>(J(R"({"noiseColor": -5})"))->noise_color, -5.0f);
}

// The changed fields cover the different kinds of value: plain numbers, a fixed array, a list of
// points, a wheel, a string and an integer. The same record is then rebuilt from the array form,
// which checks the positions as well as the names.
TEST(RecordsCameraRaw, RoundTrip) {
  CameraRaw raw;
  raw.temperature = -12.5f;
  raw.exposure = 0.1f;
  raw.curve_splits = {10, 40, 90};
  raw.point_curve_red = {{0, 10}, {255, 240}};
  raw.hsl_lum = {1, 2, 3, 4, 5, 6, 7, 8};
  // Wheel values are given as hue, sat, lum; the negative -15 is therefore the lum.
  raw.grade_highlights = {210, 30, -15};
  raw.vignette_style = "paintOverlay";
  raw.seed = 99;
  raw.pixel_scale = 0.25f;
  raw.geometry_rotate = -7;
  EXPECT_EQ(round_trip(raw), raw);
  // The array form of all 63 fields in declared order reads the same record.
  const json::Value object = records::to_json(raw);
  // In the array form position is the only link between a value and its field. Exposure sits at
  // index 2, seed at 48 and geometryScale at 62. This is the declared order, not the byte order of
  // the written keys, so moving a field in the record changes what existing arrays mean and must
  // be matched here.
  const char* order[] = {"temperature",
                         "tint",
                         "exposure",
                         "contrast",
                         "highlights",
                         "shadows",
                         "whites",
                         "blacks",
                         "texture",
                         "clarity",
                         "dehaze",
                         "vibrance",
                         "saturation",
                         "curveHighlights",
                         "curveLights",
                         "curveDarks",
                         "curveShadows",
                         "curveSplits",
                         "pointCurve",
                         "pointCurveRed",
                         "pointCurveGreen",
                         "pointCurveBlue",
                         "hslHue",
                         "hslSat",
                         "hslLum",
                         "gradeShadows",
                         "gradeMidtones",
                         "gradeHighlights",
                         "gradeGlobal",
                         "gradeBlending",
                         "gradeBalance",
                         "sharpenAmount",
                         "sharpenRadius",
                         "sharpenDetail",
                         "sharpenMasking",
                         "noiseLuminance",
                         "noiseLuminanceDetail",
                         "noiseColor",
                         "noiseColorDetail",
                         "grainAmount",
                         "grainSize",
                         "grainRoughness",
                         "vignetteAmount",
                         "vignetteMidpoint",
                         "vignetteRoundness",
                         "vignetteFeather",
                         "vignetteHighlights",
                         "vignetteStyle",
                         "seed",
                         "pixelScale",
                         "calibrationShadowTint",
                         "calibrationRedHue",
                         "calibrationRedSaturation",
                         "calibrationGreenHue",
                         "calibrationGreenSaturation",
                         "calibrationBlueHue",
                         "calibrationBlueSaturation",
                         "opticsDistortion",
                         "opticsVignetting",
                         "geometryVertical",
                         "geometryHorizontal",
                         "geometryRotate",
                         "geometryScale"};
  // A name missing from the list, or one too many, stops the test here before the array is built
  // from it.
  ASSERT_EQ(std::size(order), 63u);
  json::Array array;
  // The values are taken from the written object by name and laid out by position. The result of
  // find is dereferenced at once, so each name in the list must be a key that is really written.
  for (const char* key : order) array.push_back(*object.find(key));
  EXPECT_EQ(*records::read<CameraRaw>(json::Value(array)), raw);
  // With 63 elements the record is full. A 64th is refused, whereas unknown keys in the object
  // form are ignored.
  array.push_back(json::Value(1));
  EXPECT_EQ(records::read<CameraRaw>(json::Value(array)).error().message,
            "invalid length 64, expected fewer elements in array");

  // An infinite setting is written as null, and null is refused as a number when read, so such a
  // record can be written but not read back.
  CameraRaw infinite;
  infinite.contrast = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(records::to_json(infinite).find("contrast")->is_null());
}

TEST(RecordsCameraRaw, ErrorTexts) {
  // Messages describe the bad value without naming its field: seven bands give "invalid length 7"
  // with no mention of hslHue. Fixed arrays such as curveSplits need their exact length, while a
  // wheel may be shorter but not longer. A missing key means the default, but an explicit null is
  // an error. For seed, the fraction 1.5 is a wrong type, while -1 and 4294967296 are integers
  // outside the u32 range and so wrong values.
  const CameraRawErrorCase cases[] = {
      {"number as text", error_of<CameraRaw>, R"({"exposure": "1"})",
       "invalid type: string \"1\", expected f32"},
      {"null number", error_of<CameraRaw>, R"({"exposure": null})",
       "invalid type: null, expected f32"},
      {"splits short", error_of<CameraRaw>, R"({"curveSplits": [10, 20]})",
       "invalid length 2, expected an array of length 3"},
      {"bands short", error_of<CameraRaw>, R"({"hslHue": [0, 0, 0, 0, 0, 0, 0]})",
       "invalid length 7, expected an array of length 8"},
      {"bands long", error_of<CameraRaw>, R"({"hslHue": [0, 0, 0, 0, 0, 0, 0, 0, 0]})",
       "invalid length 9, expected fewer elements in array"},
      {"point of three", error_of<CameraRaw>, R"({"pointCurve": [[0, 0, 0]]})",
       "invalid length 3, expected fewer elements in array"},
      {"wheel long", error_of<CameraRaw>, R"({"gradeShadows": [1, 2, 3, 4]})",
       "invalid length 4, expected fewer elements in array"},
      {"wheel text", error_of<CameraRaw>, R"({"gradeShadows": "warm"})",
       "invalid type: string \"warm\", expected struct Wheel"},
      {"seed fraction", error_of<CameraRaw>, R"({"seed": 1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"seed negative", error_of<CameraRaw>, R"({"seed": -1})",
       "invalid value: integer `-1`, expected u32"},
      {"seed large", error_of<CameraRaw>, R"({"seed": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"style number", error_of<CameraRaw>, R"({"vignetteStyle": 1})",
       "invalid type: integer `1`, expected a string"},
      {"first of array", error_of<CameraRaw>, R"(["warm"])",
       "invalid type: string \"warm\", expected f32"},
      {"null", error_of<CameraRaw>, "null", "invalid type: null, expected struct CameraRaw"},
      {"text", error_of<CameraRaw>, R"("neutral")",
       "invalid type: string \"neutral\", expected struct CameraRaw"},
      // The failure under the smallest key is the one reported.
      {"smallest key", error_of<CameraRaw>, R"({"tint": "a", "blacks": "b"})",
       "invalid type: string \"b\", expected f32"},
  };
  // The string returned by the reader is on the left, so this compares characters and not
  // pointers.
  for (const CameraRawErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

// Limits are applied when a command takes its parameters, not when the record is read: reading
// alone keeps noiseColor at -5, while raw_params turns it into 0.
TEST(RawParams, ClampsNoiseAndNamesTheCommand) {
  namespace lens = corvanthel_engine::lens_cmds;
  // The command's own "layer" key sits in the same object as the settings and is ignored as
  // unknown. Noise values are held to 0 to 100, so 150 and 101 become 100, -5 becomes 0 and 20 is
  // untouched. The sharpening amount 500 and the exposure 12 pass through as they are.
  auto params = lens::raw_params("filter.cameraRaw",
                                 J(R"({"layer": 7, "noiseLuminance": 150, "noiseColor": -5,
      "noiseLuminanceDetail": 101, "noiseColorDetail": 20, "sharpenAmount": 500, "exposure": 12})"));
  ASSERT_TRUE(params);
  EXPECT_EQ(params->noise_luminance, 100.0f);
  EXPECT_EQ(params->noise_color, 0.0f);
  EXPECT_EQ(params->noise_luminance_detail, 100.0f);
  EXPECT_EQ(params->noise_color_detail, 20.0f);
  EXPECT_EQ(params->sharpen_amount, 500.0f);
  EXPECT_EQ(params->exposure, 12.0f);
  CameraRaw white_balance;
  white_balance.temperature = 1;
  white_balance.tint = 2;
  // Parameters may also be an array; the two elements fill temperature and tint, the first two
  // declared fields.
  EXPECT_EQ(*lens::raw_params("filter.cameraRaw", J("[1, 2]")), white_balance);

  using corvanthel_engine::EngineError;
  // The expected text is the record reader's own message with "bad params: " in front, so a change
  // to the reader's wording shows up here as well.
  const struct {
    const char* params;
    const char* message;
  } refused[] = {
      {"null", "bad params: invalid type: null, expected struct CameraRaw"},
      {R"({"layer": 7, "exposure": "1"})", "bad params: invalid type: string \"1\", expected f32"},
  };
  for (const auto& c : refused) {
    auto r = lens::raw_params("filter.cameraRaw", J(c.params));
    ASSERT_FALSE(r) << c.params;
    // The kind of error is asserted first because std::get throws when the variant holds another
    // alternative.
    ASSERT_TRUE(r.error().is<EngineError::InvalidParams>());
    EXPECT_EQ(std::get<EngineError::InvalidParams>(r.error().value).message, c.message);
    // The id repeats the command name passed as the first argument, so the error tells which
    // command refused its parameters.
    EXPECT_EQ(std::get<EngineError::InvalidParams>(r.error().value).id, "filter.cameraRaw");
  }
}

}  // namespace
}  // namespace records_camera_raw_test
