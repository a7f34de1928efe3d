// Colour tables, duotone inks and stack modes in the manifest: written text against fixtures
// written by hand, required and absent keys, array forms, unchecked counts and indices, and
// refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_doc/mode_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::ColorTable;
using corvanthel_doc::StackMode;
using corvanthel_doc::adjust::CurvePoint;
using corvanthel_doc::mode::Duotone;
using corvanthel_doc::mode::DuotoneInk;

// An absent transparent index is written as null rather than left out, and an empty colour list as
// [] on one line.
TEST(ManifestColorTable, Fixtures) {
  expect_fixture(ColorTable{{{0, 0, 0}, {255, 128, 7}}, std::uint8_t{1}}, R"({
  "colors": [
    [
      0,
      0,
      0
    ],
    [
      255,
      128,
      7
    ]
  ],
  "transparent": 1
})");
  expect_fixture(ColorTable{}, R"({
  "colors": [],
  "transparent": null
})");
}

// Five spellings of the same table. As an object, transparent may be missing or null, and an
// unknown key such as extra is skipped. As an array the values go by position, colors and then
// transparent, and the second may be left off.
TEST(ManifestColorTable, AcceptedForms) {
  const ColorTable two{{{1, 2, 3}, {4, 5, 6}}, std::nullopt};
  for (const char* text :
       {R"({"colors":[[1,2,3],[4,5,6]]})", R"({"colors":[[1,2,3],[4,5,6]],"transparent":null})",
        R"([[[1,2,3],[4,5,6]]])", R"([[[1,2,3],[4,5,6]],null])",
        R"({"extra":true,"colors":[[1,2,3],[4,5,6]]})"}) {
    EXPECT_EQ(read_ok<ColorTable>(text, kTree), two) << text;
    EXPECT_EQ(read_ok<ColorTable>(text, kBuffered), two) << text;
  }
  // Neither the count of entries nor the transparent index is checked.
  ColorTable big;
  // 300 entries are more than a u8 index can reach (0 to 255), and all of them are kept.
  big.colors.assign(300, {9, 8, 7});
  big.transparent = 200;
  EXPECT_EQ(read_ok<ColorTable>(pretty(big), kTree), big);
  // Index 200 in a table of one colour comes back unchanged, so a loaded ColorTable gives no
  // promise that transparent points into colors.
  const ColorTable past_end{{{0, 0, 0}}, std::uint8_t{200}};
  EXPECT_EQ(read_ok<ColorTable>(pretty(past_end), kBuffered), past_end);
}

TEST(ManifestColorTable, Refusals) {
  // A row holds the text, the message on the tree path and the message on the buffered path, with
  // nullptr where both agree. [] is refused because colors is required, yet its message counts
  // both fields. A whole number outside 0 to 255 is an invalid value, while one with a fraction is
  // an invalid type.
  expect_cases<ColorTable>({
      {"{}", "missing field `colors`", nullptr},
      {R"({"transparent":3})", "missing field `colors`", nullptr},
      {"[]", "invalid length 0, expected struct ColorTable with 2 elements", nullptr},
      {R"([[],null,1])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"("table")", "invalid type: string \"table\", expected struct ColorTable", nullptr},
      {R"({"colors":{}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"colors":[[1,2]]})", "invalid length 2, expected an array of length 3", nullptr},
      {R"({"colors":[[1,2,3,4]]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"colors":["abc"]})", "invalid type: string \"abc\", expected an array of length 3",
       nullptr},
      {R"({"colors":[[1,256,3]]})", "invalid value: integer `256`, expected u8", nullptr},
      {R"({"colors":[[1,-1,3]]})", "invalid value: integer `-1`, expected u8", nullptr},
      {R"({"colors":[[1,2.5,3]]})", "invalid type: floating point `2.5`, expected u8", nullptr},
      {R"({"colors":[],"transparent":256})", "invalid value: integer `256`, expected u8", nullptr},
      {R"({"colors":[],"transparent":1.5})", "invalid type: floating point `1.5`, expected u8",
       nullptr},
  });
}

Duotone two_inks() {
  Duotone d;
  // This ink has curve points and the next has none, so one fixture covers a filled and an empty
  // list.
  d.inks.push_back(DuotoneInk{"Black", {0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
  // 0.8f must come out as 0.8. Widened to double before printing it would read 0.800000011920929.
  d.inks.push_back(DuotoneInk{"Pantone 123", {1.0f, 0.8f, 0.1f}, {}});
  // The bytes are written as an array of numbers; the refusals below show that a string is not
  // accepted in their place.
  d.psd_raw = std::vector<std::uint8_t>{0, 255, 16};
  return d;
}

TEST(ManifestDuotone, Fixtures) {
  expect_fixture(two_inks(), R"({
  "inks": [
    {
      "name": "Black",
      "color": [
        0.0,
        0.0,
        0.0
      ],
      "curve": [
        {
          "input": 0.0,
          "output": 0.0
        },
        {
          "input": 1.0,
          "output": 1.0
        }
      ]
    },
    {
      "name": "Pantone 123",
      "color": [
        1.0,
        0.8,
        0.1
      ],
      "curve": []
    }
  ],
  "psd_raw": [
    0,
    255,
    16
  ]
})");
  expect_fixture(Duotone{}, R"({
  "inks": [],
  "psd_raw": null
})");
}

TEST(ManifestDuotone, AcceptedForms) {
  // 0.5, 0.25 and 1 are exact in binary, so the exact comparison below holds however the text
  // spells them.
  const Duotone one{{DuotoneInk{"K", {0.5f, 0.25f, 1.0f}, {{0.5f, 0.25f}}}}, std::nullopt};
  // The first text gives a point's keys in reverse order, which must not swap the values. The
  // second is arrays all the way down, with a curve point as [input, output] and psd_raw left off
  // the end.
  for (
      const char* text :
      {R"({"inks":[{"name":"K","color":[0.5,0.25,1],"curve":[{"output":0.25,"input":0.5}]}]})",
       R"([[["K",[0.5,0.25,1],[[0.5,0.25]]]]])",
       R"({"inks":[{"curve":[[0.5,0.25]],"color":[0.5,0.25,1],"name":"K","x":0}],"psd_raw":null})"}) {
    EXPECT_EQ(read_ok<Duotone>(text, kTree), one) << text;
    EXPECT_EQ(read_ok<Duotone>(text, kBuffered), one) << text;
  }
  // An empty duotone shows white; an ink without curve points takes the coverage as amount.
  EXPECT_EQ(read_ok<Duotone>(R"({"inks":[]})", kTree).render(0.3f),
            (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  const Duotone plain =
      read_ok<Duotone>(R"({"inks":[{"name":"K","color":[0,0,0],"curve":[]}]})", kTree);
  // The ink is black, and render(0.25) gives back 0.25 rather than 0.75, so the argument is a tone
  // with 0 as dark. A coverage of 0.75 takes white from 1 down to 0.25.
  EXPECT_FLOAT_EQ(plain.render(0.25f)[0], 0.25f);
}

TEST(ManifestDuotone, Refusals) {
  // psd_raw may be absent but inks may not. An ink needs all three of its keys, so one without
  // points still has to say "curve":[]. An empty ink reports name, the first key it lacks. Colour
  // components may be integers, but null and numeric strings are refused.
  expect_cases<Duotone>({
      {"{}", "missing field `inks`", nullptr},
      {"[]", "invalid length 0, expected struct Duotone with 2 elements", nullptr},
      {R"([[],null,0])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct Duotone", nullptr},
      {R"({"inks":null})", "invalid type: null, expected a sequence", nullptr},
      {R"({"inks":[],"psd_raw":"AAEC"})", "invalid type: string \"AAEC\", expected a sequence",
       nullptr},
      {R"({"inks":[],"psd_raw":[1,300]})", "invalid value: integer `300`, expected u8", nullptr},
      {R"({"inks":[1]})", "invalid type: integer `1`, expected struct DuotoneInk", nullptr},
      {R"({"inks":[{}]})", "missing field `name`", nullptr},
      {R"({"inks":[{"name":"K","curve":[]}]})", "missing field `color`", nullptr},
      {R"({"inks":[{"name":"K","color":[0,0,0]}]})", "missing field `curve`", nullptr},
      {R"({"inks":[["K",[0,0,0]]]})",
       "invalid length 2, expected struct DuotoneInk with 3 elements", nullptr},
      {R"({"inks":[["K",[0,0,0],[],1]]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"inks":[{"name":1,"color":[0,0,0],"curve":[]}]})",
       "invalid type: integer `1`, expected a string", nullptr},
      {R"({"inks":[{"name":"K","color":[0,null,0],"curve":[]}]})",
       "invalid type: null, expected f32", nullptr},
      {R"({"inks":[{"name":"K","color":[0,"1",0],"curve":[]}]})",
       "invalid type: string \"1\", expected f32", nullptr},
      {R"({"inks":[{"name":"K","color":[0,0],"curve":[]}]})",
       "invalid length 2, expected an array of length 3", nullptr},
      {R"({"inks":[{"name":"K","color":[0,0,0],"curve":{}}]})",
       "invalid type: map, expected a sequence", nullptr},
      {R"({"inks":[{"name":"K","color":[0,0,0],"curve":[{"input":0}]}]})", "missing field `output`",
       nullptr},
      {R"({"inks":[{"name":"K","color":[0,0,0],"curve":[[0]]}]})",
       "invalid length 1, expected struct CurvePoint with 2 elements", nullptr},
      {R"({"inks":[{"name":"K","color":[0,0,0],"curve":[[0,1,2]]}]})",
       "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"inks":[{"name":"K","color":[0,0,0],"curve":[5]}]})",
       "invalid type: integer `5`, expected struct CurvePoint", nullptr},
  });
}

TEST(ManifestStackMode, NamesAndForms) {
  // The order has to be that of the StackMode enumerators, since the loop casts the index to the
  // enum. If a mode is added or moved, this list and the refusal message below change with it.
  const char* names[] = {
      "Entropy", "Kurtosis", "Maximum",           "Mean",      "Median",  "Minimum",
      "Range",   "Skewness", "StandardDeviation", "Summation", "Variance"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto mode = static_cast<StackMode>(i);
    EXPECT_EQ(pretty(mode), "\"" + std::string(names[i]) + "\"");
    EXPECT_EQ(read_ok<StackMode>(pretty(mode), kTree), mode);
  }
  // The map form has the variant name as its key and an empty value, null or {}.
  EXPECT_EQ(read_ok<StackMode>(R"({"Range":null})", kTree), StackMode::Range);
  EXPECT_EQ(read_ok<StackMode>(R"({"Range":{}})", kBuffered), StackMode::Range);
  EXPECT_EQ(read_ok<std::optional<StackMode>>("null", kBuffered), std::nullopt);
  // Names are matched with their case, so mean is not Mean. A position such as 3 does not stand
  // for a name, and a map must have exactly one key.
  expect_cases<StackMode>({
      {R"("mean")",
       "unknown variant `mean`, expected one of `Entropy`, `Kurtosis`, `Maximum`, `Mean`, "
       "`Median`, `Minimum`, "
       "`Range`, `Skewness`, `StandardDeviation`, `Summation`, `Variance`",
       nullptr},
      {"3", "invalid type: integer `3`, expected string or map", nullptr},
      {R"({"Mean":3})", "invalid type: integer `3`, expected unit", nullptr},
      {R"({"Mean":null,"Median":null})", "invalid value: map, expected map with a single key",
       nullptr},
  });
}

}  // namespace
