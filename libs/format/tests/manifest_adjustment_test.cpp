// Adjustment records in the manifest: written text against fixtures, read back along both
// paths, and the outcome of inputs with missing keys, unknown keys, wrong types and unknown kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "corvanthel_doc/adjust_json.hpp"
#include "manifest_test_support.hpp"

namespace corvanthel_doc::adjust {
namespace {

using namespace manifest_test;
using A = Adjustment;

// Fixtures: the manifest text of each kind, written by hand in the manifest layout.
constexpr std::string_view kBrightnessContrast = R"({
  "BrightnessContrast": {
    "brightness": 10.0,
    "contrast": -0.5,
    "legacy": true
  }
})";
// The third channel differs from the other two in gamma and out_black, so a reader that mixed up
// the channel order would not match. The "black" record comes after "space", in the same order as
// the initializer in fixtures().
constexpr std::string_view kLevels = R"({
  "Levels": {
    "master": {
      "in_black": 0.1,
      "in_white": 0.9,
      "gamma": 1.2,
      "out_black": 0.0,
      "out_white": 1.0
    },
    "per_channel": [
      {
        "in_black": 0.0,
        "in_white": 1.0,
        "gamma": 1.0,
        "out_black": 0.0,
        "out_white": 1.0
      },
      {
        "in_black": 0.0,
        "in_white": 1.0,
        "gamma": 1.0,
        "out_black": 0.0,
        "out_white": 1.0
      },
      {
        "in_black": 0.0,
        "in_white": 1.0,
        "gamma": 0.5,
        "out_black": 0.25,
        "out_white": 1.0
      }
    ],
    "space": "Cmyk",
    "black": {
      "in_black": 0.0,
      "in_white": 0.75,
      "gamma": 1.0,
      "out_black": 0.0,
      "out_white": 1.0
    }
  }
})";
// The curves of the first and third channels are empty but still take their places as [], because
// per_channel has a fixed length of three. Dropping them would move the point (0.5, 0.25) to
// another channel.
constexpr std::string_view kCurves = R"({
  "Curves": {
    "master": [
      {
        "input": 0.0,
        "output": 0.0
      },
      {
        "input": 1.0,
        "output": 1.0
      }
    ],
    "per_channel": [
      [],
      [
        {
          "input": 0.5,
          "output": 0.25
        }
      ],
      []
    ],
    "space": "Lab",
    "black": []
  }
})";
constexpr std::string_view kVibrance = R"({
  "Vibrance": {
    "vibrance": 25.0,
    "saturation": -100.0
  }
})";
// The bounds of range i are -45, -15, 15, 45 shifted by 60 * i, so range 2 has 75, 105, 135, 165.
// Range 2 is also the one with a changed hue and saturation; the other five stay at their defaults
// and pin what default_hue_ranges() returns.
constexpr std::string_view kHueSaturation = R"({
  "HueSaturation": {
    "hue": 180.0,
    "saturation": 0.0,
    "lightness": -0.5,
    "colorize": false,
    "ranges": [
      {
        "hue": 0.0,
        "saturation": 0.0,
        "lightness": 0.0,
        "bounds": [
          -45.0,
          -15.0,
          15.0,
          45.0
        ]
      },
      {
        "hue": 0.0,
        "saturation": 0.0,
        "lightness": 0.0,
        "bounds": [
          15.0,
          45.0,
          75.0,
          105.0
        ]
      },
      {
        "hue": -30.0,
        "saturation": 12.5,
        "lightness": 0.0,
        "bounds": [
          75.0,
          105.0,
          135.0,
          165.0
        ]
      },
      {
        "hue": 0.0,
        "saturation": 0.0,
        "lightness": 0.0,
        "bounds": [
          135.0,
          165.0,
          195.0,
          225.0
        ]
      },
      {
        "hue": 0.0,
        "saturation": 0.0,
        "lightness": 0.0,
        "bounds": [
          195.0,
          225.0,
          255.0,
          285.0
        ]
      },
      {
        "hue": 0.0,
        "saturation": 0.0,
        "lightness": 0.0,
        "bounds": [
          255.0,
          285.0,
          315.0,
          345.0
        ]
      }
    ]
  }
})";
// Shadows, midtones and highlights hold different triples, so swapping two of them in the writer
// or the reader shows up as a mismatch.
constexpr std::string_view kColorBalance = R"({
  "ColorBalance": {
    "shadows": [
      1.0,
      2.0,
      3.0
    ],
    "midtones": [
      -10.0,
      0.0,
      10.0
    ],
    "highlights": [
      0.0,
      0.0,
      -100.0
    ],
    "preserve_luminosity": true
  }
})";
// A tint that is not set is written as null, and the key stays in the text. The "cmyk" rows of the
// channel mixer behave differently: their key is left out when there is no value.
constexpr std::string_view kBlackWhite = R"({
  "BlackWhite": {
    "weights": [
      40.0,
      60.0,
      40.0,
      60.0,
      20.0,
      80.0
    ],
    "tint": null
  }
})";
// The same weights as above with a tint set, which turns the null into an array of three numbers.
constexpr std::string_view kBlackWhiteTint = R"({
  "BlackWhite": {
    "weights": [
      40.0,
      60.0,
      40.0,
      60.0,
      20.0,
      80.0
    ],
    "tint": [
      0.75,
      0.5,
      0.25
    ]
  }
})";
// Floats are written with the shortest digits that read back to the same float. The float nearest
// 0.925 is about 0.925000012, and going through a double without care would print those extra
// digits.
constexpr std::string_view kPhotoFilter = R"({
  "PhotoFilter": {
    "color": [
      0.925,
      0.541,
      0.0
    ],
    "density": 0.25,
    "preserve_luminosity": true
  }
})";
// Without CMYK rows the record ends at "monochrome" and has no "cmyk" key. The last row uses a
// different value in its fourth place (-0.1), so a matrix read by columns instead of rows would
// fail.
constexpr std::string_view kChannelMixer = R"({
  "ChannelMixer": {
    "matrix": [
      [
        1.0,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        1.0,
        0.0,
        0.0
      ],
      [
        0.25,
        0.25,
        0.5,
        -0.1
      ]
    ],
    "monochrome": false
  }
})";
// With CMYK rows present, "cmyk" follows "monochrome" as four rows of five numbers, while "matrix"
// keeps its three rows of four. The two shapes are independent and both are written.
constexpr std::string_view kChannelMixerCmyk = R"({
  "ChannelMixer": {
    "matrix": [
      [
        1.0,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        1.0,
        0.0,
        0.0
      ],
      [
        0.0,
        0.0,
        1.0,
        0.0
      ]
    ],
    "monochrome": true,
    "cmyk": [
      [
        1.0,
        0.0,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        1.0,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        0.0,
        1.0,
        0.0,
        0.0
      ],
      [
        0.0,
        0.0,
        0.0,
        1.0,
        0.5
      ]
    ]
  }
})";
// The quotes in the name must come out escaped. The raw string literal shows the backslashes
// exactly as they stand in the manifest.
constexpr std::string_view kColorLookup = R"({
  "ColorLookup": {
    "name": "Warm \"look\"",
    "lut": [
      0.0,
      0.5,
      1.0
    ],
    "size": 1,
    "tetrahedral": true,
    "dither": false
  }
})";
// A missing table is written as null, and the size of 33 is still written beside it. The size is a
// stored field and is not worked out from the table.
constexpr std::string_view kColorLookupNoTable = R"({
  "ColorLookup": {
    "name": "Film.cube",
    "lut": null,
    "size": 33,
    "tetrahedral": false,
    "dither": true
  }
})";
// A kind without fields is written as a bare string, not as an object with one key.
constexpr std::string_view kInvert = R"("Invert")";
// The level count is an integer and is written without a decimal point, unlike the float in the
// threshold record, where a whole number would get ".0".
constexpr std::string_view kPosterize = R"({
  "Posterize": {
    "levels": 4
  }
})";
constexpr std::string_view kThreshold = R"({
  "Threshold": {
    "level": 0.5
  }
})";
// A stop is a two-element array of a position and a nested colour array, not an object with keys.
// The list of ink stops is empty here, so its key is left out; an empty black curve, in contrast,
// is written as [].
constexpr std::string_view kGradientMap = R"({
  "GradientMap": {
    "stops": [
      [
        0.0,
        [
          0.0,
          0.0,
          0.0
        ]
      ],
      [
        1.0,
        [
          1.0,
          0.5,
          0.25
        ]
      ]
    ],
    "reverse": false,
    "dither": true
  }
})";
// An empty "stops" list is still written as [], while "ink_stops" appears only when it has
// entries. Ink colours have four numbers, the plain stops three.
constexpr std::string_view kGradientMapInks = R"({
  "GradientMap": {
    "stops": [],
    "reverse": true,
    "dither": false,
    "ink_stops": [
      [
        0.0,
        [
          0.0,
          0.0,
          0.0,
          1.0
        ]
      ],
      [
        0.5,
        [
          0.5,
          0.25,
          0.0,
          0.0
        ]
      ]
    ]
  }
})";
// Row i holds i, 0, -i, 0, so a lost or swapped row changes the text. Row 0 gives -0.0 in its
// third place, and the sign has to survive writing.
constexpr std::string_view kSelectiveColor = R"({
  "SelectiveColor": {
    "relative": true,
    "adjustments": [
      [
        0.0,
        0.0,
        -0.0,
        0.0
      ],
      [
        1.0,
        0.0,
        -1.0,
        0.0
      ],
      [
        2.0,
        0.0,
        -2.0,
        0.0
      ],
      [
        3.0,
        0.0,
        -3.0,
        0.0
      ],
      [
        4.0,
        0.0,
        -4.0,
        0.0
      ],
      [
        5.0,
        0.0,
        -5.0,
        0.0
      ],
      [
        6.0,
        0.0,
        -6.0,
        0.0
      ],
      [
        7.0,
        0.0,
        -7.0,
        0.0
      ],
      [
        8.0,
        0.0,
        -8.0,
        0.0
      ]
    ]
  }
})";
// The raw bytes are written as an array of plain integers, not as a string. 255 is the largest
// value a u8 can hold.
constexpr std::string_view kUnsupported = R"({
  "Unsupported": {
    "psd_key": "blwh",
    "raw": [
      1,
      2,
      255
    ]
  }
})";


// Exponent form as the writer must give it: a plus sign for positive exponents, no padding zeros
// in the exponent, and the sign of negative zero kept. The float nearest 1e13 is 9999999827968,
// yet the shortest text that reads back to it is 1e+13.
constexpr std::string_view kExposure = R"({
  "Exposure": {
    "exposure": 1e+13,
    "offset": -0.0,
    "gamma": 1.5e-7
  }
})";

// This value is still written in plain decimal form, while the smaller 1.5e-7 in the exposure
// fixture takes an exponent. Together they pin the two sides of the switch between the forms.
constexpr std::string_view kThresholdSmall = R"({
  "Threshold": {
    "level": 0.000001
  }
})";

// The default channel, equal to 0, 1, 1, 0, 1 in the order in_black, in_white, gamma, out_black,
// out_white. SubRecords checks that equality by reading the values from text.
constexpr LevelsChannel kIdentity{};

// Starts from the library defaults and changes one range, index 2, whose bounds are 75 to 165. The
// text in kHueSaturation therefore has to follow if the defaults change.
std::array<HueRange, 6> hue_ranges_with_greens_moved() {
  auto r = default_hue_ranges();
  r[2].hue = -30.0f;
  r[2].saturation = 12.5f;
  return r;
}

// Builds the nine rows of kSelectiveColor. The minus is applied after the conversion to float, so
// i = 0 gives -0.0f; negating the integer first would give plain zero and the fixture text would
// not match.
std::array<std::array<float, 4>, 9> selective_rows() {
  std::array<std::array<float, 4>, 9> rows{};
  for (int i = 0; i < 9; ++i) rows[i] = {float(i), 0.0f, -float(i), 0.0f};
  return rows;
}

// Pairs a value with the text it must be written as. The text is a view of one of the constants
// above, which live for the whole program, so the struct owns no text.
struct Fixture {
  const char* name;
  Adjustment value;
  std::string_view text;
};

// Values are built by position, so the order here must match the order in which each kind declares
// its members; a reordered member of the same type would still compile. Five kinds have two
// entries: four to cover an optional part both present and absent, and the threshold to cover
// small numbers. A new kind needs an entry here or FixturesCoverEveryKind fails.
std::vector<Fixture> fixtures() {
  return {
      {"BrightnessContrast", A{A::BrightnessContrast{10.0f, -0.5f, true}}, kBrightnessContrast},
      {"Levels",
       A{A::Levels{{0.1f, 0.9f, 1.2f, 0.0f, 1.0f},
                   {kIdentity, kIdentity, LevelsChannel{0.0f, 1.0f, 0.5f, 0.25f, 1.0f}},
                   ToneSpace::Cmyk,
                   {0.0f, 0.75f, 1.0f, 0.0f, 1.0f}}},
       kLevels},
      {"Curves",
       A{A::Curves{{{0.0f, 0.0f}, {1.0f, 1.0f}}, {{{}, {{0.5f, 0.25f}}, {}}}, ToneSpace::Lab, {}}},
       kCurves},
      {"Exposure", A{A::Exposure{1e13f, -0.0f, 1.5e-7f}}, kExposure},
      {"Vibrance", A{A::Vibrance{25.0f, -100.0f}}, kVibrance},
      {"HueSaturation", A{A::HueSaturation{180.0f, 0.0f, -0.5f, false, hue_ranges_with_greens_moved()}},
       kHueSaturation},
      {"ColorBalance",
       A{A::ColorBalance{{1.0f, 2.0f, 3.0f}, {-10.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -100.0f}, true}},
       kColorBalance},
      {"BlackWhite", A{A::BlackWhite{{40.0f, 60.0f, 40.0f, 60.0f, 20.0f, 80.0f}, std::nullopt}}, kBlackWhite},
      {"BlackWhite tinted",
       A{A::BlackWhite{{40.0f, 60.0f, 40.0f, 60.0f, 20.0f, 80.0f}, Rgb{0.75f, 0.5f, 0.25f}}},
       kBlackWhiteTint},
      {"PhotoFilter", A{A::PhotoFilter{{0.925f, 0.541f, 0.0f}, 0.25f, true}}, kPhotoFilter},
      {"ChannelMixer",
       A{A::ChannelMixer{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.25f, 0.5f, -0.1f}}}, false, std::nullopt}},
       kChannelMixer},
      {"ChannelMixer with CMYK rows",
       A{A::ChannelMixer{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                         true,
                         std::array<std::array<float, 5>, 4>{
                             {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0.5f}}}}},
       kChannelMixerCmyk},
      {"ColorLookup",
       A{A::ColorLookup{"Warm \"look\"", std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.5f, 1.0f}),
                        1, true, false}},
       kColorLookup},
      {"ColorLookup without table", A{A::ColorLookup{"Film.cube", nullptr, 33, false, true}}, kColorLookupNoTable},
      {"Invert", A{A::Invert{}}, kInvert},
      {"Posterize", A{A::Posterize{4}}, kPosterize},
      {"Threshold", A{A::Threshold{0.5f}}, kThreshold},
      {"Threshold small", A{A::Threshold{0.000001f}}, kThresholdSmall},
      {"GradientMap", A{A::GradientMap{{{0.0f, {0, 0, 0}}, {1.0f, {1.0f, 0.5f, 0.25f}}}, false, true, {}}},
       kGradientMap},
      {"GradientMap with inks",
       A{A::GradientMap{{}, true, false, {{0.0f, {0, 0, 0, 1}}, {0.5f, {0.5f, 0.25f, 0, 0}}}}},
       kGradientMapInks},
      {"SelectiveColor", A{A::SelectiveColor{true, selective_rows()}}, kSelectiveColor},
      {"Unsupported", A{A::Unsupported{"blwh", {1, 2, 255}}}, kUnsupported},
  };
}

// One loop serves the whole list, so the trace name is what tells a reader which entry failed.
// Comparing values cannot see the sign of a zero, since -0.0f == 0.0f; the comparison of the
// written text is what catches a lost sign.
TEST(ManifestAdjustment, EveryKindIsWrittenAsItsFixtureAndReadsBack) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    // The selective colour row 0 holds a negative zero, written "-0.0".
    expect_fixture(f.value, f.text);
  }
}

// The flags are sized from the variant itself, so adding an alternative adds a flag that stays
// false until fixtures() contains that kind. The failure prints the variant index, not the name.
TEST(ManifestAdjustment, FixturesCoverEveryKind) {
  std::vector<bool> seen(std::variant_size_v<decltype(Adjustment::kind)>, false);
  for (const Fixture& f : fixtures()) seen[f.value.kind.index()] = true;
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "kind " << i;
}

// Both ways of reading must give the same value for the same text, whatever the key order.
TEST(ManifestAdjustment, KeysInAnyOrderAndUnknownKeysReadTheSame) {
  const A expected{A::BrightnessContrast{10.0f, -0.5f, true}};
  for (auto source : {kTree, kBuffered}) {
    // The unknown key "x" holds an object with an array inside, so the reader has to skip a whole
    // nested value and then carry on with "contrast". The brightness is given as the integer 10
    // and must be accepted for a float.
    EXPECT_EQ(read_ok<A>(R"({"BrightnessContrast": {"legacy": true, "x": {"y": [1, null]}, "contrast": -0.5,
                          "brightness": 10}})",
                         source),
              expected);
    // A key given twice keeps its last value.
    EXPECT_EQ(read_ok<A>(R"({"BrightnessContrast": {"brightness": 1, "contrast": -0.5, "legacy": true,
                          "brightness": 10}})",
                         source),
              expected);
  }
}

// Covers the keys that may be absent, and for several kinds also what is written afterwards: some
// defaults come back as an explicit null or [], others leave their key out.
TEST(ManifestAdjustment, MissingKeysTakeTheirDefaults) {
  for (auto source : {kTree, kBuffered}) {
    SCOPED_TRACE(source == kTree ? "tree" : "buffered");
    // The channel records inside are given as arrays of five numbers, which both paths accept,
    // although the fields of the kind itself must be an object on the tree path. In the last one,
    // [0, 1, 2, 0, 1], the 2 is the gamma.
    const auto levels = read_ok<A>(R"({"Levels": {"master": [0, 1, 1, 0, 1],
        "per_channel": [[0, 1, 1, 0, 1], [0, 1, 1, 0, 1], [0, 1, 2, 0, 1]]}})",
                                   source);
    // With "space" and "black" absent, the result has ToneSpace::Rgb and a default black channel.
    EXPECT_EQ(levels, (A{A::Levels{kIdentity, {kIdentity, kIdentity, {0, 1, 2, 0, 1}}, ToneSpace::Rgb, kIdentity}}));

    // The three empty channel curves must be given because per_channel is required; "space" and
    // "black" may be left out.
    const auto curves = read_ok<A>(R"({"Curves": {"master": [], "per_channel": [[], [], []]}})", source);
    EXPECT_EQ(curves, (A{A::Curves{{}, {}, ToneSpace::Rgb, {}}}));
    // An empty black curve is written back as "black": [].
    EXPECT_NE(pretty(curves).find("\"black\": []"), std::string::npos);

    // The key "ranges" is absent as a whole. It is then filled with six ranges that have bounds of
    // their own, not with zeros.
    const auto hs = read_ok<A>(R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": true}})",
                               source);
    // Stops the test if another kind was read, because the std::get on the next line would throw.
    ASSERT_TRUE(std::holds_alternative<A::HueSaturation>(hs.kind));
    const auto& ranges = std::get<A::HueSaturation>(hs.kind).ranges;
    // The expected bounds are spelled out instead of taken from default_hue_ranges(), so the test
    // also notices a change to that function.
    const float bounds[6][4] = {{-45, -15, 15, 45},    {15, 45, 75, 105},    {75, 105, 135, 165},
                                {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(ranges[i].hue, 0.0f);
      EXPECT_EQ(ranges[i].saturation, 0.0f);
      EXPECT_EQ(ranges[i].lightness, 0.0f);
      for (int j = 0; j < 4; ++j) EXPECT_EQ(ranges[i].bounds[j], bounds[i][j]) << i << " " << j;
    }

    // An absent tint and a null tint read as the same value, and writing produces the null form.
    // Text without the key is therefore not reproduced word for word.
    const auto bw = read_ok<A>(R"({"BlackWhite": {"weights": [40, 60, 40, 60, 20, 80]}})", source);
    EXPECT_EQ(bw, (A{A::BlackWhite{{40, 60, 40, 60, 20, 80}, std::nullopt}}));
    EXPECT_NE(pretty(bw).find("\"tint\": null"), std::string::npos);

    // Absent rows stay absent: the value is empty after reading and the key does not turn up in
    // the written text.
    const auto mixer = read_ok<A>(R"({"ChannelMixer": {"matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]],
        "monochrome": false}})",
                                  source);
    EXPECT_FALSE(std::get<A::ChannelMixer>(mixer.kind).cmyk.has_value());
    EXPECT_EQ(pretty(mixer).find("cmyk"), std::string::npos);

    // The two flags at the end default to false. A null table is a real value here, since "lut" is
    // given and only "tetrahedral" and "dither" are missing.
    const auto lookup = read_ok<A>(R"({"ColorLookup": {"name": "n", "lut": null, "size": 2}})", source);
    EXPECT_EQ(lookup, (A{A::ColorLookup{"n", nullptr, 2, false, false}}));

    // "dither" defaults to false and "ink_stops" to an empty list, which the writer then leaves
    // out.
    const auto map = read_ok<A>(R"({"GradientMap": {"stops": [[0, [0, 0, 0]]], "reverse": false}})", source);
    EXPECT_EQ(map, (A{A::GradientMap{{{0.0f, {0, 0, 0}}}, false, false, {}}}));
    EXPECT_EQ(pretty(map).find("ink_stops"), std::string::npos);
  }
}

TEST(ManifestAdjustment, InvertForms) {
  // A row holds the input, the outcome on the tree path, and the outcome on the buffered path,
  // where nullptr means the same as the tree path. "ok" stands for an accepted input. The empty
  // object is where the paths part: the buffered path takes {} for a kind without fields, the tree
  // path refuses it, and both refuse an empty array.
  expect_cases<A>({
      {R"("Invert")", "ok", nullptr},
      {R"({"Invert": null})", "ok", nullptr},
      {R"({"Invert": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Invert": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({"Invert": []})", "invalid type: sequence, expected unit", nullptr},
  });
}

// The messages are compared as full text, so rewording one in the reader means changing it here
// too.
TEST(ManifestAdjustment, RefusedInputs) {
  // Number limits are tested just past the edge: 4294967296 is 2^32, one more than a u32 holds. A
  // 4.0 is refused for an integer field even though its value is whole. Arrays of fixed length
  // that are too short give the same message on both paths, but for ones that are too long the
  // wording differs, so those rows fill in the third column. When several required keys are
  // missing, the declared order decides which is named: with only "space" given, "master" is
  // reported, not "per_channel".
  expect_cases<A>({
      // Shapes of the enumeration.
      {R"("Levels")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Levels": 3})", "invalid type: integer `3`, expected struct variant", nullptr},
      {R"({"Levels": null})", "invalid type: null, expected struct variant", nullptr},
      {R"("levels")",
       "unknown variant `levels`, expected one of `BrightnessContrast`, `Levels`, `Curves`, `Exposure`, "
       "`Vibrance`, `HueSaturation`, `ColorBalance`, `BlackWhite`, `PhotoFilter`, `ChannelMixer`, "
       "`ColorLookup`, `Invert`, `Posterize`, `Threshold`, `GradientMap`, `SelectiveColor`, `Unsupported`",
       nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Invert": null, "Posterize": {"levels": 2}})", "invalid value: map, expected map with a single key",
       nullptr},
      {"5", "invalid type: integer `5`, expected string or map", nullptr},
      {"null", "invalid type: null, expected string or map", nullptr},
      // Missing keys: the first required one in declared order.
      {R"({"Levels": {"master": [0, 1, 1, 0, 1]}})", "missing field `per_channel`", nullptr},
      {R"({"Levels": {"space": "Rgb"}})", "missing field `master`", nullptr},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0}})", "missing field `colorize`", nullptr},
      {R"({"ColorLookup": {"name": "n", "lut": null}})", "missing field `size`", nullptr},
      {R"({"Unsupported": {"raw": []}})", "missing field `psd_key`", nullptr},
      // Wrong types of values.
      {R"({"ColorLookup": {"name": "n", "lut": null, "size": 4.0}})",
       "invalid type: floating point `4.0`, expected u32", nullptr},
      {R"({"ColorLookup": {"name": "n", "lut": null, "size": -1}})", "invalid value: integer `-1`, expected u32",
       nullptr},
      {R"({"Posterize": {"levels": 4294967296}})", "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"Unsupported": {"psd_key": "blwh", "raw": [1, 300]}})", "invalid value: integer `300`, expected u8",
       nullptr},
      {R"({"Unsupported": {"psd_key": 7, "raw": []}})", "invalid type: integer `7`, expected a string", nullptr},
      {R"({"BrightnessContrast": {"brightness": null, "contrast": 0, "legacy": false}})",
       "invalid type: null, expected f32", nullptr},
      {R"({"BrightnessContrast": {"brightness": 0, "contrast": 0, "legacy": 1}})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      // Of two bad keys, the one that sorts first is reported.
      {R"({"BrightnessContrast": {"legacy": 1, "brightness": "x", "contrast": 0}})",
       "invalid type: string \"x\", expected f32", nullptr},
      {R"({"Levels": {"master": [0, 1, 1, 0, 1], "per_channel": [[0, 1, 1, 0, 1], [0, 1, 1, 0, 1]]}})",
       "invalid length 2, expected an array of length 3", nullptr},
      {R"({"Levels": {"master": [0, 1, 1, 0, 1], "per_channel": [[0,1,1,0,1], [0,1,1,0,1], [0,1,1,0,1], [0,1,1,0,1]]}})",
       "invalid length 4, expected fewer elements in array", "invalid length 4, expected 3 elements in sequence"},
      {R"({"Levels": {"master": [0, 1, 1, 0, 1], "per_channel": 1}})",
       "invalid type: integer `1`, expected an array of length 3", nullptr},
      {R"({"Levels": {"master": [0, 1, 1, 0, 1], "per_channel": [[0,1,1,0,1], [0,1,1,0,1], [0,1,1,0,1]],
          "space": "rgb"}})",
       "unknown variant `rgb`, expected one of `Rgb`, `Cmyk`, `Lab`", nullptr},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": true,
          "ranges": [[0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]]]}})",
       "invalid length 5, expected an array of length 6", nullptr},
      {R"({"HueSaturation": {"hue": 0, "saturation": 0, "lightness": 0, "colorize": true,
          "ranges": [[0,0,0,[-45,-15,15]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]], [0,0,0,[0,0,0,0]]]}})",
       "invalid length 3, expected an array of length 4", nullptr},
      {R"({"GradientMap": {"stops": [[0.5]], "reverse": false}})", "invalid length 1, expected a tuple of size 2",
       nullptr},
      {R"({"BlackWhite": {"weights": [1, 2, 3, 4, 5, 6], "tint": "none"}})",
       "invalid type: string \"none\", expected an array of length 3", nullptr},
  });
}

// The fields of a kind may be given as an array by position, but only on the buffered path; the
// tree path insists on an object.
TEST(ManifestAdjustment, ArrayFormOfTheFields) {
  // A short array is accepted if the missing tail consists of fields with defaults. ["n", null, 2]
  // is enough for a colour lookup, while ["n", null] stops before the required size, and the
  // message then gives the full count of 5, not the minimum of 3. The tint is stricter as an array
  // element than as a key: the key may be absent, but the array needs an explicit null.
  expect_cases<A>({
      {R"({"Posterize": [4]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Posterize": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected struct variant Adjustment::Posterize with 1 element"},
      {R"({"Posterize": [4, 5]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected 1 element in sequence"},
      // The optional tint must be present in the array form.
      {R"({"BlackWhite": [[40, 60, 40, 60, 20, 80]]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Adjustment::BlackWhite with 2 elements"},
      {R"({"BlackWhite": [[40, 60, 40, 60, 20, 80], null]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"ColorLookup": ["n", null]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected struct variant Adjustment::ColorLookup with 5 elements"},
      {R"({"ColorLookup": ["n", null, 2]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Threshold": [0.5, 1]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected 1 element in sequence"},
  });
  // Keys with defaults take them when the array ends early.
  EXPECT_EQ(read_ok<A>(R"({"Levels": [[0, 1, 1, 0, 1], [[0, 1, 1, 0, 1], [0, 1, 1, 0, 1], [0, 1, 1, 0, 1]]]})",
                       kBuffered),
            (A{A::Levels{kIdentity, {kIdentity, kIdentity, kIdentity}, ToneSpace::Rgb, kIdentity}}));
  // Four of five elements are given, so the last flag takes its default of false. The expected
  // table is a separate allocation from the one read, so the equality has to compare the numbers
  // in the tables and not the pointers.
  EXPECT_EQ(read_ok<A>(R"({"ColorLookup": ["n", [1, 2, 3], 1, true]})", kBuffered),
            (A{A::ColorLookup{"n", std::make_shared<const std::vector<float>>(std::vector<float>{1, 2, 3}), 1, true,
                              false}}));
  // The two elements fill "stops" and "reverse"; "dither" and "ink_stops" fall back to false and
  // an empty list.
  EXPECT_EQ(read_ok<A>(R"({"GradientMap": [[], true]})", kBuffered), (A{A::GradientMap{{}, true, false, {}}}));
}

// The records nested in the adjustments, read on their own. Unlike the kinds themselves, they
// accept the array form on both paths, and their elements have no defaults, so a short array is
// refused.
TEST(ManifestAdjustment, SubRecords) {
  expect_cases<LevelsChannel>({
      {"[0, 1, 1.5, 0, 1]", "ok", nullptr},
      {"[0, 1, 1.5]", "invalid length 3, expected struct LevelsChannel with 5 elements", nullptr},
      {"[0, 1, 1.5, 0, 1, 9]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"in_black": 0, "in_white": 1, "out_black": 0, "out_white": 1})", "missing field `gamma`", nullptr},
      {R"({"in_black": 0, "out_black": 0, "out_white": 1})", "missing field `in_white`", nullptr},
      {R"({"in_black": 0, "in_white": "1", "gamma": 1, "out_black": 0, "out_white": 1})",
       "invalid type: string \"1\", expected f32", nullptr},
      {"true", "invalid type: boolean `true`, expected struct LevelsChannel", nullptr},
  });
  // Uses a gamma of 1.5 among zeros and ones to show which position of the array goes to which
  // member.
  EXPECT_EQ(read_ok<LevelsChannel>("[0, 1, 1.5, 0, 1]", kTree), (LevelsChannel{0, 1, 1.5f, 0, 1}));
  EXPECT_EQ(read_ok<LevelsChannel>(R"({"in_black": 0, "in_white": 1, "gamma": 1, "out_black": 0, "out_white": 1})",
                                   kTree),
            kIdentity);
  // An unknown key such as "smooth" is skipped here too, and a single number does not pass for a
  // point.
  expect_cases<CurvePoint>({
      {R"({"input": 0.25, "output": 0.75, "smooth": true})", "ok", nullptr},
      {R"({"input": 0.25})", "missing field `output`", nullptr},
      {"[1]", "invalid length 1, expected struct CurvePoint with 2 elements", nullptr},
      {"1", "invalid type: integer `1`, expected struct CurvePoint", nullptr},
  });
  expect_cases<HueRange>({
      {R"({"hue": 1, "saturation": 2, "lightness": 3, "bounds": [4, 5, 6, 7]})", "ok", nullptr},
      {R"([1, 2, 3])", "invalid length 3, expected struct HueRange with 4 elements", nullptr},
      {R"({"hue": 1, "saturation": 2, "lightness": 3, "bounds": null})",
       "invalid type: null, expected an array of length 4", nullptr},
  });
  // An enumeration without fields may be a string or an object with one key and a null. The
  // spelling must match exactly, so "rgb" is refused, and an empty object in place of null passes
  // on the buffered path alone.
  expect_cases<ToneSpace>({
      {R"("Lab")", "ok", nullptr},
      {R"({"Cmyk": null})", "ok", nullptr},
      {R"({"Cmyk": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Cmyk": 1})", "invalid type: integer `1`, expected unit", nullptr},
      {R"("rgb")", "unknown variant `rgb`, expected one of `Rgb`, `Cmyk`, `Lab`", nullptr},
      {R"({"Rgb": null, "Lab": null})", "invalid value: map, expected map with a single key", nullptr},
      {"[]", "invalid type: sequence, expected string or map", nullptr},
  });
  // A curve keeps its points in the order stored, unsorted and out of range.
  const std::vector<CurvePoint> curve{{1, 2}, {0.5f, 0.5f}, {0, -1}};
  // The inputs run 1, 0.5, 0 and the outputs reach 2 and -1, so a reader or writer that sorted or
  // clamped the points would fail.
  EXPECT_EQ(read_ok<std::vector<CurvePoint>>(pretty(curve), kTree), curve);
  EXPECT_EQ(pretty(std::vector<CurvePoint>{}), "[]");
}

// An adjustment layer's content record is tagged by "kind"; its "adjustment" reaches the reader
// as buffered content, with that path's leniencies.
std::string content_outcome(std::string_view text) {
  // The tags a content record may carry. read_internal checks "kind" against this list, and the
  // cases below use "adjustment".
  static constexpr std::string_view kContentKinds[] = {"raster", "group", "adjustment", "fill",
                                                       "text",   "shape", "smart"};
  // The parse result is taken without a test, so callers have to pass well-formed JSON; this
  // helper reports reading errors, not syntax errors.
  const json::Value v = json::parse(text).value();
  // Takes the tag out of the record and hands on the remaining keys as data. A failure here ends
  // the helper with its message before any field is read.
  auto tagged = json::read_internal(v, kBuffered, "ContentM", kContentKinds);
  if (!tagged) return tagged.error().message;
  // Something to read into; if reading fails, the message is returned and this value is not used.
  Adjustment adjustment{A::Invert{}};
  json::RecordReader r(tagged->data, kBuffered, "struct variant ContentM::Adjustment", 1);
  r.required("adjustment", adjustment);
  // Errors from required(), such as a missing key, come out here: nothing is checked between the
  // two calls, so leaving finish() out would hide them.
  auto s = r.finish();
  return s ? pretty(adjustment) : s.error().message;
}

// The first input puts "adjustment" before "kind", so the tag must be found wherever it stands.
// Its {"Invert": {}} and the later {"Posterize": [4]} are forms the tree path refuses, which shows
// that the inner value is read by the buffered rules. Once read, both are written in the normal
// form.
TEST(ManifestAdjustment, ReadFromAnAdjustmentLayersContent) {
  EXPECT_EQ(content_outcome(R"({"adjustment": {"Invert": {}}, "kind": "adjustment"})"), "\"Invert\"");
  EXPECT_EQ(content_outcome(R"({"kind": "adjustment", "adjustment": {"Posterize": [4]}})"), R"({
  "Posterize": {
    "levels": 4
  }
})");
  EXPECT_EQ(content_outcome(R"({"kind": "adjustment"})"), "missing field `adjustment`");
  // An error inside the adjustment reaches the caller with the same text as when the adjustment is
  // read alone.
  EXPECT_EQ(content_outcome(R"({"kind": "adjustment", "adjustment": {"Posterize": []}})"),
            "invalid length 0, expected struct variant Adjustment::Posterize with 1 element");
  EXPECT_EQ(content_outcome(R"({"kind": "adjustment", "adjustment": "Curves"})"),
            "invalid type: unit variant, expected struct variant");
}

// Compares the addresses of the tables, not their contents, since a deep copy would also be equal
// by value. Copying an adjustment should cost no second table.
TEST(ManifestAdjustment, CopiesShareTheLookupTable) {
  const A a = read_ok<A>(R"({"ColorLookup": {"name": "n", "lut": [1, 2, 3], "size": 1}})", kBuffered);
  const A b = a;
  EXPECT_EQ(std::get<A::ColorLookup>(a.kind).lut.get(), std::get<A::ColorLookup>(b.kind).lut.get());
}

// JSON has no way to write NaN or infinity, so NaN becomes 0.0 and the infinities become the
// largest and lowest finite floats. The text stays readable, but the round trip does not restore
// the original values.
TEST(ManifestAdjustment, NonFiniteNumbersAreWrittenAsFiniteOnes) {
  const float inf = std::numeric_limits<float>::infinity();
  const A a{A::Exposure{std::nanf(""), inf, -inf}};
  const std::string text = pretty(a);
  EXPECT_EQ(text, R"({
  "Exposure": {
    "exposure": 0.0,
    "offset": 3.4028235e+38,
    "gamma": -3.4028235e+38
  }
})");
  // The long decimals must read back to exactly the float limits, with no overflow to infinity on
  // the way.
  EXPECT_EQ(read_ok<A>(text, kTree), (A{A::Exposure{0.0f, std::numeric_limits<float>::max(),
                                                    std::numeric_limits<float>::lowest()}}));
}

}  // namespace
}  // namespace corvanthel_doc::adjust
