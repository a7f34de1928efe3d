// The adjustment form written back: each kind's parameter object read, written and read again on
// that base gives the same adjustment, up to the form's rounding.
#include <gtest/gtest.h>

#include <string>

#include "adjust/adjust_params.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace adjust_to_params_test {

using namespace testing;
using corvanthel_doc::adjust::Adjustment;

// Reads parameters and returns a plain Adjustment, so the tests can compare values without
// unwrapping a result each time. A failed read is recorded with the kind, the parameters and the
// error text, and the test goes on.
Adjustment read(std::string_view kind, const json::Value& params, const Adjustment* base,
                ColorMode mode = ColorMode::Rgb) {
  auto a = adjust_params::from_params(kind, params, base, mode);
  EXPECT_TRUE(a.has_value()) << kind << " " << json::write_compact(params) << ": "
                             << (a ? "" : to_string(a.error()));
  // Invert is only a filler after a failed read: the EXPECT above has already failed the test, and
  // returning something avoids dereferencing an empty result.
  return a ? *a : Adjustment{Adjustment::Invert{}};
}

TEST(AdjustToParams, EachKindsDefaultsReadBack) {
  ASSERT_EQ(ADJUSTMENT_COMMANDS.size(), 16u);
  for (const AdjustmentCommand& c : ADJUSTMENT_COMMANDS) {
    SCOPED_TRACE(c.key);
    // A null value stands for no parameters at all and must read as the kind's defaults, not as an
    // error.
    const Adjustment defaults = read(c.key, json::Value(), nullptr);
    const json::Value written = adjust_params::to_params(defaults);
    ASSERT_TRUE(written.is_object());
    // The base already holds the defaults, so a difference here means that a written key carries a
    // wrong value and overrode it.
    EXPECT_EQ(read(c.key, written, &defaults), defaults) << json::write_compact(written);
    // With no base the written object describes the same adjustment.
    if (c.key != "colorLookup") {
      // Color Lookup is left out of the read without a base; its written object is checked only on
      // top of the adjustment it came from.
      EXPECT_EQ(read(c.key, written, nullptr), defaults);
    }
  }
}

TEST(AdjustToParams, EditedValuesReadBackAfterRounding) {
  const struct {
    const char* kind;
    const char* params;
    // Passed to both reads, so a Lab or CMYK case is read back under the mode it was first read
    // in.
    ColorMode mode;
  } cases[] = {
      {"brightnessContrast", R"({"brightness":-37,"contrast":-80,"legacy":true})", ColorMode::Rgb},
      {"levels", R"({"inBlack":12.345,"gamma":1.2345,"inWhite":200,"red":{"outBlack":10},"blue":{"gamma":0.5}})", ColorMode::Rgb},
      {"levels", R"({"cyan":{"inBlack":30},"black":{"outWhite":200}})", ColorMode::Rgb},
      {"levels", R"({"inBlack":20,"a":{"gamma":2}})", ColorMode::Lab},
      {"curves", R"({"points":[[0,10],[128.123,140],[255,250]],"green":[[0,0],[64,90],[255,255]]})", ColorMode::Rgb},
      {"curves", R"({"points":[[0,0],[100,120],[255,255]]})", ColorMode::Lab},
      {"curves", R"({"black":[[0,0],[90,60],[255,255]]})", ColorMode::Cmyk},
      {"exposure", R"({"exposure":1.5,"offset":-0.1,"gamma":0.8})", ColorMode::Rgb},
      {"vibrance", R"({"vibrance":33,"saturation":-12})", ColorMode::Rgb},
      {"hueSaturation", R"({"hue":20,"saturation":-30,"reds":{"hue":5,"range":[350,10,20,40]},"blues":{"lightness":-20}})", ColorMode::Rgb},
      {"hueSaturation", R"({"colorize":true,"hue":200,"saturation":60})", ColorMode::Rgb},
      {"colorBalance", R"({"shadows":[10,-20,30],"highlights":[1,2,3],"preserveLuminosity":false})", ColorMode::Rgb},
      {"blackWhite", R"({"reds":-50,"blues":250,"tint":true,"tintColor":"#336699"})", ColorMode::Rgb},
      {"photoFilter", R"({"filter":"sepia","density":33.33,"preserveLuminosity":false})", ColorMode::Rgb},
      {"photoFilter", R"({"color":[0.2,0.4,0.6],"density":50})", ColorMode::Rgb},
      {"channelMixer", R"({"red":[120.04,-10,0,5],"green":[0,90,10,0],"blue":[0,0,100,-5]})", ColorMode::Rgb},
      {"channelMixer", R"({"monochrome":true,"gray":[30,50,20,0]})", ColorMode::Rgb},
      {"invert", "{}", ColorMode::Rgb},
      {"posterize", R"({"levels":3.5})", ColorMode::Rgb},
      {"threshold", R"({"level":77})", ColorMode::Rgb},
      {"gradientMap", R"({"stops":[[0,"#102030"],[0.4,"#ff8000"],[1,"#ffffff"]],"reverse":true})", ColorMode::Rgb},
      {"selectiveColor", R"({"method":"absolute","reds":[10,-20,30,-40],"neutrals":[1,2,3,4]})", ColorMode::Rgb},
      {"colorLookup", R"({"lut":"warm","interpolation":"tetrahedral","dither":true})", ColorMode::Rgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.params);
    const Adjustment first = read(c.kind, parse(c.params), nullptr, c.mode);
    const json::Value written = adjust_params::to_params(first);
    // The first reading is the base, so whatever the written object leaves out is taken from it.
    const Adjustment again = read(c.kind, written, &first, c.mode);
    // Written again, the form is stable: reading rounds once and only once.
    EXPECT_EQ(json::write_compact(adjust_params::to_params(again)), json::write_compact(written));
    // For these kinds the first reading can hold more digits than the form. A density of 33.33 is
    // written as 33.3, so the second reading holds about 0.333 where the first held 0.3333.
    if (std::string_view(c.kind) == "levels" || std::string_view(c.kind) == "curves" ||
        std::string_view(c.kind) == "photoFilter" || std::string_view(c.kind) == "channelMixer")
      continue;  // rounded to the form's decimals; the stable form above is the check
    EXPECT_EQ(again, first);
  }
}

TEST(AdjustToParams, WrittenForms) {
  const auto written = [](const char* kind, const char* params, ColorMode mode = ColorMode::Rgb) {
    return json::write_compact(adjust_params::to_params(read(kind, parse(params), nullptr, mode)));
  };
  // Keys come out in alphabetical order, and whole numbers in float fields keep their ".0", so the
  // full string can be compared.
  EXPECT_EQ(written("blackWhite", "{}"),
            R"({"blues":20.0,"cyans":60.0,"greens":40.0,"magentas":80.0,"reds":40.0,"tint":false,"tintColor":"#e1d3b3","yellows":60.0})");
  // A level of 0 is raised to 1, the lowest threshold that reading lets through here.
  EXPECT_EQ(written("threshold", R"({"level":0})"), R"({"level":1.0})");
  // Levels of posterize are a whole number: 3.5 rounds to 4 and is written without a decimal
  // point.
  EXPECT_EQ(written("posterize", R"({"levels":3.5})"), R"({"levels":4})");
  // The preset's name is not written, only its colour: sepia is 172, 122, 51, which is ac, 7a, 33
  // in hex. The density is rounded to one decimal as a float, and 33.3 shows its float error when
  // printed as a double.
  EXPECT_EQ(written("photoFilter", R"({"filter":"sepia","density":33.33})"),
            R"({"color":"#ac7a33","density":33.29999923706055,"preserveLuminosity":true})");
  // The input white of 100 lies below the input black of 200, so reading lifts it to 202, two
  // steps above the black.
  const std::string levels = written("levels", R"({"inBlack":200,"inWhite":100})");
  // The composite's values sit in the same object as the channel objects, sorted among them, so
  // the test looks for fragments instead of spelling out the whole text.
  EXPECT_NE(levels.find(R"(,"gamma":1.0,"green":)"), std::string::npos);
  EXPECT_NE(levels.find(R"(},"inBlack":200.0,"inWhite":202.0,"outBlack":0.0,"outWhite":255.0,"red":{)"),
            std::string::npos);
  // The record holds input black, input white, gamma, output black and output white, all but gamma
  // as fractions of 255. Gamma 1.23456 is rounded to three decimals, 1.235, and printed from its
  // float value.
  EXPECT_EQ(json::write_compact(adjust_params::levels_obj({200.0f / 255, 202.0f / 255, 1.23456f, 0, 1})),
            R"({"gamma":1.2350000143051147,"inBlack":200.0,"inWhite":202.0,"outBlack":0.0,"outWhite":255.0})");
  // An empty curve is written as the two end points of the straight line, so the form has at least
  // the two points that reading asks for.
  EXPECT_EQ(json::write_compact(adjust_params::curve_arr({})), "[[0.0,0.0],[255.0,255.0]]");
  // Both coordinates are scaled by 255: the middle point (0.5, 0.25) becomes 127.5 and 63.75,
  // which shows that two decimals survive the rounding.
  EXPECT_EQ(json::write_compact(adjust_params::curve_arr(
                std::vector<corvanthel_doc::adjust::CurvePoint>{{0, 0.1f}, {0.5f, 0.25f}, {1, 1}})),
            "[[0.0,25.5],[127.5,63.75],[255.0,255.0]]");
  // Monochrome mixes write "gray" as the first row; Lab Levels write the lightness at the top.
  EXPECT_NE(written("channelMixer", R"({"monochrome":true})").find(R"("gray":[40.0,40.0,20.0,0.0])"),
            std::string::npos);
  EXPECT_NE(written("levels", R"({"inBlack":20})", ColorMode::Lab).find(R"("inBlack":20.0)"),
            std::string::npos);
  EXPECT_EQ(json::write_compact(adjust_params::to_params(Adjustment{Adjustment::Invert{}})), "{}");
  // An unsupported adjustment has no editable values, so it writes the same empty object as
  // Invert; the object alone does not tell the two kinds apart.
  EXPECT_EQ(json::write_compact(adjust_params::to_params(Adjustment{Adjustment::Unsupported{"x", {}}})),
            "{}");
}

}  // namespace adjust_to_params_test
}  // namespace corvanthel_engine
