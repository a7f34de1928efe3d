// The written JSON form of every adjustment kind.
#include <gtest/gtest.h>

#include <memory>

#include "records_test_util.hpp"

namespace records_adjustment_test {
namespace {

using namespace records_test;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::adjust::HueRange;
using corvanthel_doc::adjust::LevelsChannel;
using corvanthel_doc::adjust::ToneSpace;

// Maps 0..1 onto itself with gamma 1. It is shared by the five channels of the levels text.
constexpr const char* kIdentity =
    R"({"in_black": 0.0, "in_white": 1.0, "gamma": 1.0, "out_black": 0.0, "out_white": 1.0})";

// The expected text for default levels: master, three color channels and black, each at identity,
// in RGB space.
std::string identity_levels() {
  // Appended in place: g++ 12 misreads chains of `std::string&& + const char*` as out of bounds.
  std::string text = R"({"Levels": {"master": )";
  for (const char* part : {kIdentity, R"(, "per_channel": [)", kIdentity, ", ", kIdentity, ", ", kIdentity,
                           R"(], "space": "Rgb", "black": )", kIdentity, "}}"})
    text += part;
  return text;
}

// A kind is written as an object with one key, its name, holding its settings. Invert has no
// settings and is written as a bare string.
TEST(RecordsAdjustment, EveryKindIsWrittenInItsForm) {
  Adjustment::HueSaturation hs;
  hs.hue = 10;
  hs.colorize = true;
  // The first bound differs in each range, running from -45 for the first to -40 for the sixth, so
  // ranges written in the wrong order or repeated would show.
  for (int i = 0; i < 6; ++i) hs.ranges[i] = HueRange{0, 0, 0, {-45.0f + i, -15, 15, 45}};
  Adjustment::ChannelMixer mixer;
  mixer.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.5f}}};
  // Copied before the ink matrix is set, so the two cases differ in that matrix alone. When it is
  // unset its key is left out, unlike an empty `tint` or `lut`, which is written as null.
  Adjustment::ChannelMixer cmyk_mixer = mixer;
  // The braces set all twenty cells to zero. The next line changes the last cell of the last row,
  // so swapped rows and columns would show in the output.
  cmyk_mixer.cmyk = std::array<std::array<float, 5>, 4>{};
  (*cmyk_mixer.cmyk)[3][4] = 0.25f;
  Adjustment::ColorLookup lookup{"Warm", nullptr, 2, true, false};
  Adjustment::ColorLookup lookup_table = lookup;
  // The table is shared and constant, and its numbers are written out as a plain list. It holds
  // three numbers beside a size of 2, and both are written as they stand.
  lookup_table.lut = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, 1, 0});
  Adjustment::GradientMap map{{{0.0f, {0, 0, 0}}, {1.0f, {1, 0.5f, 0}}}, true, false, {}};
  Adjustment::GradientMap map_inks = map;
  // An empty list of ink stops leaves the key out, as the plain map's expected text shows. One
  // stop is enough to bring it in.
  map_inks.ink_stops = {{0.5f, {0.1f, 0.2f, 0.3f, 0.4f}}};
  Adjustment::SelectiveColor selective;
  selective.relative = true;
  // Index 8 is the last of the nine rows, so the expected text must list all nine, the untouched
  // ones as zeros.
  selective.adjustments[8] = {0, 0, 0, -0.5f};
  Adjustment::Curves curves;
  // Only the master curve gets points. The three channel curves and black stay empty and are
  // written as empty lists, not left out.
  curves.master = {{0, 0}, {1, 1}};
  curves.space = ToneSpace::Lab;

  struct Case {
    Adjustment adjustment;
    std::string expected;
  };
  // Floats are written at double precision without rounding to a short decimal: 0.4f appears as
  // 0.4000000059604645, while 0.5 and 0.25 are exact in binary and stay short.
  const Case cases[] = {
      {{Adjustment::BrightnessContrast{10, -20, true}},
       R"({"BrightnessContrast": {"brightness": 10.0, "contrast": -20.0, "legacy": true}})"},
      {{Adjustment::Levels{}}, identity_levels()},
      {{curves}, R"({"Curves": {"master": [{"input": 0.0, "output": 0.0}, {"input": 1.0, "output": 1.0}],
          "per_channel": [[], [], []], "space": "Lab", "black": []}})"},
      {{Adjustment::Exposure{0.5f, 0, 1}}, R"({"Exposure": {"exposure": 0.5, "gamma": 1.0, "offset": 0.0}})"},
      {{Adjustment::Vibrance{25, -5}}, R"({"Vibrance": {"vibrance": 25.0, "saturation": -5.0}})"},
      {{hs}, R"({"HueSaturation": {"hue": 10.0, "saturation": 0.0, "lightness": 0.0, "colorize": true, "ranges": [
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-45.0, -15.0, 15.0, 45.0]},
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-44.0, -15.0, 15.0, 45.0]},
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-43.0, -15.0, 15.0, 45.0]},
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-42.0, -15.0, 15.0, 45.0]},
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-41.0, -15.0, 15.0, 45.0]},
          {"hue": 0.0, "saturation": 0.0, "lightness": 0.0, "bounds": [-40.0, -15.0, 15.0, 45.0]}]}})"},
      {{Adjustment::ColorBalance{{1, 2, 3}, {0, 0, 0}, {-1, -2, -3}, false}},
       R"({"ColorBalance": {"shadows": [1.0, 2.0, 3.0], "midtones": [0.0, 0.0, 0.0],
          "highlights": [-1.0, -2.0, -3.0], "preserve_luminosity": false}})"},
      {{Adjustment::BlackWhite{{0.4f, 0.6f, 0.4f, 0.6f, 0.2f, 0.8f}, std::nullopt}},
       R"({"BlackWhite": {"weights": [0.4000000059604645, 0.6000000238418579, 0.4000000059604645,
          0.6000000238418579, 0.20000000298023224, 0.800000011920929], "tint": null}})"},
      {{Adjustment::BlackWhite{{}, std::array<float, 3>{1, 0.5f, 0}}},
       R"({"BlackWhite": {"weights": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0], "tint": [1.0, 0.5, 0.0]}})"},
      {{Adjustment::PhotoFilter{{1, 0.5f, 0}, 0.25f, true}},
       R"({"PhotoFilter": {"color": [1.0, 0.5, 0.0], "density": 0.25, "preserve_luminosity": true}})"},
      {{mixer}, R"({"ChannelMixer": {"matrix": [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.5]],
          "monochrome": false}})"},
      {{cmyk_mixer}, R"({"ChannelMixer": {"matrix": [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.5]],
          "monochrome": false, "cmyk": [[0.0, 0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0, 0.0],
          [0.0, 0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0, 0.25]]}})"},
      {{lookup}, R"({"ColorLookup": {"name": "Warm", "lut": null, "size": 2, "tetrahedral": true, "dither": false}})"},
      {{lookup_table},
       R"({"ColorLookup": {"name": "Warm", "lut": [0.5, 1.0, 0.0], "size": 2, "tetrahedral": true, "dither": false}})"},
      {{Adjustment::Invert{}}, R"("Invert")"},
      {{Adjustment::Posterize{4}}, R"({"Posterize": {"levels": 4}})"},
      {{Adjustment::Threshold{0.5f}}, R"({"Threshold": {"level": 0.5}})"},
      {{map}, R"({"GradientMap": {"stops": [[0.0, [0.0, 0.0, 0.0]], [1.0, [1.0, 0.5, 0.0]]], "reverse": true,
          "dither": false}})"},
      {{map_inks}, R"({"GradientMap": {"stops": [[0.0, [0.0, 0.0, 0.0]], [1.0, [1.0, 0.5, 0.0]]], "reverse": true,
          "dither": false, "ink_stops": [[0.5, [0.10000000149011612, 0.20000000298023224, 0.30000001192092896,
          0.4000000059604645]]]}})"},
      {{selective}, R"({"SelectiveColor": {"relative": true, "adjustments": [[0.0, 0.0, 0.0, 0.0],
          [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0],
          [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 0.0, -0.5]]}})"},
      {{Adjustment::Unsupported{"blwh", {0, 127, 255}}}, R"({"Unsupported": {"psd_key": "blwh", "raw": [0, 127, 255]}})"},
  };
  for (const Case& c : cases) {
    const json::Value written = records::to_json(c.adjustment);
    // The expected text is parsed before comparing, so its spaces and line breaks do not matter.
    // On a mismatch the written form is printed.
    EXPECT_EQ(written, J(c.expected)) << json::write_compact(written);
  }
}

// JSON has no literal for NaN, so the level is written as null and the record stays readable JSON.
// The stored value is lost in that form.
TEST(RecordsAdjustment, NumbersAreWrittenAsStoredAndNonFiniteAsNull) {
  const json::Value v = records::to_json(Adjustment{Adjustment::Threshold{std::numeric_limits<float>::quiet_NaN()}});
  EXPECT_EQ(v, J(R"({"Threshold": {"level": null}})"));
  // Integers stay integers: the level count is not a float.
  EXPECT_EQ(json::write_compact(records::to_json(Adjustment{Adjustment::Posterize{4}})), R"({"Posterize":{"levels":4}})");
  // Comparing the text itself also pins the order of the keys and the ".0" that marks a whole
  // float. The initializer gives exposure, offset, gamma, so 0 and 1 change places in the written
  // form, where gamma comes before offset.
  EXPECT_EQ(json::write_compact(records::to_json(Adjustment{Adjustment::Exposure{1.5f, 0, 1}})),
            R"({"Exposure":{"exposure":1.5,"gamma":1.0,"offset":0.0}})");
}

}  // namespace
}  // namespace records_adjustment_test
