// Blend modes, blend-if ranges, knockout and colours in the manifest: written text against
// fixtures, read back along both paths, and refused inputs with their messages.
#include <gtest/gtest.h>

#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::BlendIf;
using corvanthel_doc::BlendPair;
using corvanthel_doc::BlendRange;
using corvanthel_doc::Knockout;

// Fixtures written by hand in the manifest layout.
constexpr std::string_view kLayerBlend = R"({
  "blend": "Multiply",
  "blend_if": {
    "ranges": [
      [
        {
          "black": [
            0,
            0
          ],
          "white": [
            255,
            255
          ]
        },
        {
          "black": [
            0,
            0
          ],
          "white": [
            255,
            255
          ]
        }
      ],
      [
        {
          "black": [
            0,
            0
          ],
          "white": [
            255,
            255
          ]
        },
        {
          "black": [
            0,
            0
          ],
          "white": [
            255,
            255
          ]
        }
      ],
      [
        {
          "black": [
            0,
            0
          ],
          "white": [
            255,
            255
          ]
        },
        {
          "black": [
            10,
            20
          ],
          "white": [
            200,
            240
          ]
        }
      ]
    ]
  },
  "knockout": "Deep"
})";
// With the default ranges and no knockout, the blend name is the sole member left. The comparison
// is exact text, so the two-space indent and the missing final newline count too.
constexpr std::string_view kLayerPlain = R"({
  "blend": "PassThrough"
})";
constexpr std::string_view kColor = R"({
  "mode": "Lab",
  "c": [
    0.5,
    0.1,
    -0.0,
    1.0
  ],
  "alpha": 0.75
})";
// A colour inside a one-key object, where the key names the variant and the colour's own members
// sit one level deeper.
constexpr std::string_view kColorVariant = R"({
  "Color": {
    "mode": "Cmyk",
    "c": [
      0.0,
      0.25,
      1.0,
      0.5
    ],
    "alpha": 1.0
  }
})";

// The members a layer record writes for its blend settings, in its order.
std::string layer_blend_text(BlendMode mode, const BlendIf& blend_if, Knockout knockout) {
  // The writer appends to this string, so it is declared first and outlives the writer.
  std::string out;
  json::Writer w(out);
  // The field helpers below put out a member name with its value and no braces, so the object has
  // to be opened here and closed after the last one.
  w.begin_object();
  // The order of these three calls is the order of the members in kLayerBlend. Swapping two of
  // them gives equivalent JSON but a different text, and the comparison fails.
  corvanthel_color::blend::write_blend_field(w, mode);
  // May write nothing at all: with default ranges the member is left out, name included.
  corvanthel_doc::write_blend_if_field(w, blend_if);
  corvanthel_doc::write_knockout_field(w, knockout);
  w.end_object();
  return out;
}

// The position of a name is the numeric value of its mode: PassThrough is 0, Multiply is 4 and
// Luminosity is 27. A new mode has to go in at its enum position, both here and in kModeList.
constexpr const char* kAllModes[] = {
    "PassThrough", "Normal",      "Dissolve",   "Darken",     "Multiply", "ColorBurn",  "LinearBurn",
    "DarkerColor", "Lighten",     "Screen",     "ColorDodge", "LinearDodge", "LighterColor", "Overlay",
    "SoftLight",   "HardLight",   "VividLight", "LinearLight", "PinLight", "HardMix",    "Difference",
    "Exclusion",   "Subtract",    "Divide",     "Hue",        "Saturation", "Color",      "Luminosity"};

// The tail of the message for an unknown mode, with the 28 names of kAllModes in the same order.
// It is a std::string so that it can be joined to the start of a message with +.
const std::string kModeList =
    "one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, `ColorBurn`, `LinearBurn`, "
    "`DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, `Overlay`, `SoftLight`, "
    "`HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, `Exclusion`, `Subtract`, "
    "`Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`";

// The loop runs over the name table and not over the enum, so a mode is covered once its name
// stands in kAllModes.
TEST(ManifestBlend, EveryModeIsItsNameAndReadsBack) {
  for (std::size_t i = 0; i < std::size(kAllModes); ++i) {
    // Relies on the enum values running from 0 without gaps, in table order.
    const auto mode = static_cast<BlendMode>(i);
    // The name in JSON quotes serves both as the expected output and as the input: i = 4 gives
    // "Multiply" with the quotes included.
    const std::string text = std::string("\"") + kAllModes[i] + "\"";
    EXPECT_EQ(pretty(mode), text);
    // The same text goes through both reading paths, which have to agree on the mode.
    EXPECT_EQ(read_ok<BlendMode>(text, kTree), mode);
    EXPECT_EQ(read_ok<BlendMode>(text, kBuffered), mode);
    // A mode is also accepted as a one-key map with a null value, such as {"Multiply": null}. This
    // is an input form alone; the writer gives the bare string, as checked above.
    EXPECT_EQ(read_ok<BlendMode>(std::string("{") + text + ": null}", kTree), mode);
  }
}

// Names match exactly, with case, and other JSON types are refused with a message of their own. A
// row holds the input, the expected result, and a second result where the two reading paths answer
// differently.
TEST(ManifestBlend, RefusedModes) {
  // Both messages are built as named strings because the rows below hold c_str() pointers into
  // them, which must stay valid until expect_cases returns.
  const std::string normal = "unknown variant `normal`, expected " + kModeList;
  // A label with spaces and brackets is not an alias: the accepted spelling is LinearDodge.
  const std::string label = "unknown variant `Linear Dodge (Add)`, expected " + kModeList;
  // The second row needs the raw string delimiter x because its text contains )" after Add, which
  // would end a plain raw string early. In the map form the key count is checked, so zero keys and
  // two keys get the same message, and the value must be null: 0 is refused on both paths, while
  // an empty map passes on one of them.
  expect_cases<BlendMode>({
      {R"("normal")", normal.c_str(), nullptr},
      {R"x("Linear Dodge (Add)")x", label.c_str(), nullptr},
      {"1", "invalid type: integer `1`, expected string or map", nullptr},
      {R"({"Multiply": null})", "ok", nullptr},
      {R"({"Multiply": {}})", "invalid type: map, expected unit", "ok"},
      {R"({"Multiply": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Multiply": null, "Screen": null})", "invalid value: map, expected map with a single key", nullptr},
  });
}

// Checks the writer helpers together as a layer uses them, then reads the three members back one
// by one from the parsed fixture.
TEST(ManifestBlend, LayerBlendMembersAgainstFixtures) {
  BlendIf blend_if;
  // A default range has black 0, 0 and white 255, 255, as the untouched entries in kLayerBlend
  // show.
  blend_if.ranges.assign(3, BlendPair{});
  // Three default entries: nothing is written, and no knockout for None.
  EXPECT_EQ(layer_blend_text(BlendMode::PassThrough, blend_if, Knockout::None), kLayerPlain);
  // An empty list gives the same text as three default entries, so the number of default entries
  // cannot be recovered from the manifest.
  EXPECT_EQ(layer_blend_text(BlendMode::PassThrough, BlendIf{}, Knockout::None), kLayerPlain);
  // Changing the underlying range of entry 2 writes all three entries.
  blend_if.ranges[2][1] = BlendRange{{10, 20}, {200, 240}};
  // Entries are known by their place in the array. Writing just the changed one would move it from
  // index 2 to index 0, so the two defaults before it have to be written as well.
  EXPECT_EQ(layer_blend_text(BlendMode::Multiply, blend_if, Knockout::Deep), kLayerBlend);

  for (auto source : {kTree, kBuffered}) {
    // The results of find below refer to this tree and are dereferenced directly, so it is kept in
    // a local for the whole pass and has to come from the fixture that holds all three members;
    // kLayerPlain has neither blend_if nor knockout.
    const auto tree = json::parse(kLayerBlend).value();
    // Compares the whole list, so the two default entries must come back as well as the changed
    // one.
    EXPECT_EQ(json::read<BlendIf>(*tree.find("blend_if"), source).value(), blend_if);
    EXPECT_EQ(json::read<Knockout>(*tree.find("knockout"), source).value(), Knockout::Deep);
    EXPECT_EQ(json::read<BlendMode>(*tree.find("blend"), source).value(), BlendMode::Multiply);
  }
}

// A struct can be given as an object or as an array of its fields in order. That is why [] lacks
// its one field while [[]] is a valid value with empty ranges.
TEST(ManifestBlend, BlendIfInputs) {
  // Once the object is present, ranges is required, though it may be empty and unknown members are
  // skipped. An entry of ranges is an array of exactly two BlendRange values: one is refused as
  // too short, three as too long. For arrays that are too long the wording depends on the reading
  // path, hence the second message in those rows.
  expect_cases<BlendIf>({
      {R"({})", "missing field `ranges`", nullptr},
      {R"({"ranges": []})", "ok", nullptr},
      {R"({"ranges": [], "other": {"x": 1}})", "ok", nullptr},
      {"null", "invalid type: null, expected struct BlendIf", nullptr},
      {"[]", "invalid length 0, expected struct BlendIf with 1 element", nullptr},
      {"[[]]", "ok", nullptr},
      {"[[], 1]", "invalid length 2, expected fewer elements in array", "invalid length 2, expected 1 element in sequence"},
      {R"({"ranges": 1})", "invalid type: integer `1`, expected a sequence", nullptr},
      {R"({"ranges": [1]})", "invalid type: integer `1`, expected an array of length 2", nullptr},
      {R"({"ranges": [[{"black": [0, 0], "white": [255, 255]}]]})", "invalid length 1, expected an array of length 2",
       nullptr},
      {R"({"ranges": [[[[0, 0], [255, 255]], [[0, 0], [255, 255]], [[0, 0], [255, 255]]]]})",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
  });
  // The four numbers must be integers from 0 to 255. 256 and -1 are integers out of range and fail
  // as an invalid value, while 255.0 fails as an invalid type even though it is whole. In the
  // array form the black pair comes first, then the white pair, and both are required.
  expect_cases<BlendRange>({
      {R"([[10, 20], [200, 240]])", "ok", nullptr},
      {R"([[10, 20]])", "invalid length 1, expected struct BlendRange with 2 elements", nullptr},
      {R"({})", "missing field `black`", nullptr},
      {R"({"black": [0, 0]})", "missing field `white`", nullptr},
      {R"({"black": [0, 256], "white": [255, 255]})", "invalid value: integer `256`, expected u8", nullptr},
      {R"({"black": [0, -1], "white": [255, 255]})", "invalid value: integer `-1`, expected u8", nullptr},
      {R"({"black": [0, 0], "white": [255.0, 255]})", "invalid type: floating point `255.0`, expected u8", nullptr},
      {R"({"black": [0, 0], "white": [null, 255]})", "invalid type: null, expected u8", nullptr},
      {R"({"black": [0], "white": [255, 255]})", "invalid length 1, expected an array of length 2", nullptr},
      {R"({"black": 0, "white": [255, 255]})", "invalid type: integer `0`, expected an array of length 2", nullptr},
      {R"("range")", "invalid type: string \"range\", expected struct BlendRange", nullptr},
  });
  // A black pair above the white one, or a low end above the high end, is kept as it is.
  const BlendRange odd{{200, 10}, {5, 0}};
  // The bounds of u8 are the limit on the numbers; their order is not checked, so 200, 10 with 5,
  // 0 survives writing and reading unchanged.
  EXPECT_EQ(read_ok<BlendRange>(pretty(odd), kTree), odd);
  // The brackets around the expected value are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside them would split the macro's arguments.
  EXPECT_EQ(read_ok<BlendRange>(R"([[10, 20], [200, 240]])", kTree), (BlendRange{{10, 20}, {200, 240}}));
}

// Knockout follows the same rules as the blend mode: a string, or a one-key map with a null value,
// with case that must match.
TEST(ManifestBlend, KnockoutInputs) {
  // None is spelled as a string; a JSON null is not taken for it. The empty map as the value of
  // Deep is again a case where the two paths differ.
  expect_cases<Knockout>({
      {R"("None")", "ok", nullptr},
      {R"("Shallow")", "ok", nullptr},
      {R"({"Deep": {}})", "invalid type: map, expected unit", "ok"},
      {R"("deep")", "unknown variant `deep`, expected one of `None`, `Shallow`, `Deep`", nullptr},
      {"null", "invalid type: null, expected string or map", nullptr},
  });
  // An explicit "None" is accepted on reading although write_knockout_field leaves the member out
  // for that value.
  EXPECT_EQ(read_ok<Knockout>(R"("None")", kTree), Knockout::None);
  // Written on its own, the value is just the quoted name; leaving None out is done by the field
  // writer.
  EXPECT_EQ(pretty(Knockout::Shallow), "\"Shallow\"");
}

TEST(ManifestColor, WrittenAsFixtureAndReadBack) {
  // The fields are the mode, four components and alpha, which is also their order in the array
  // form below.
  const Color lab{ColorMode::Lab, {0.5f, 0.1f, -0.0f, 1.0f}, 0.75f};
  expect_fixture(lab, kColor);
  std::string out;
  json::Writer w(out);
  // No begin_object comes before this call, so the function opens and closes the outer object
  // itself. The key is the name passed in.
  corvanthel_color::write_color_variant(w, "Color", Color{ColorMode::Cmyk, {0.0f, 0.25f, 1.0f, 0.5f}, 1.0f});
  EXPECT_EQ(out, kColorVariant);
  // The array form and any key order read the same.
  EXPECT_EQ(read_ok<Color>(R"(["Lab", [0.5, 0.1, -0.0, 1], 0.75])", kTree), lab);
  // Alpha comes before mode, an unknown member with an array value is skipped, and the mode is
  // given in its one-key map form.
  EXPECT_EQ(read_ok<Color>(R"({"alpha": 0.75, "x": [], "c": [0.5, 0.1, -0.0, 1], "mode": {"Lab": null}})", kBuffered),
            lab);
}

// Members have no defaults when a colour is read: mode, c and alpha are all required, in the
// object form as in the array form.
TEST(ManifestColor, RefusedInputs) {
  // With several members missing, the first in field order is named, so {} reports mode. The
  // component array holds four numbers whatever the mode is, so three are refused even for Rgb.
  // Neither the string "0" nor null is converted to a number.
  expect_cases<Color>({
      {R"({"c": [0, 0, 0, 0], "alpha": 1})", "missing field `mode`", nullptr},
      {R"({"mode": "Rgb", "alpha": 1})", "missing field `c`", nullptr},
      {R"({"mode": "Rgb", "c": [0, 0, 0, 0]})", "missing field `alpha`", nullptr},
      {R"({})", "missing field `mode`", nullptr},
      {R"(["Rgb", [0, 0, 0, 0]])", "invalid length 2, expected struct Color with 3 elements", nullptr},
      {R"(["Rgb", [0, 0, 0, 0], 1, 2])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {"7", "invalid type: integer `7`, expected struct Color", nullptr},
      {R"({"mode": "rgb", "c": [0, 0, 0, 0], "alpha": 1})",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, `Lab`, "
       "`Multichannel`, `Duotone`",
       nullptr},
      {R"({"mode": "Rgb", "c": [0, 0, 0], "alpha": 1})", "invalid length 3, expected an array of length 4", nullptr},
      {R"({"mode": "Rgb", "c": [0, 0, 0, "0"], "alpha": 1})", "invalid type: string \"0\", expected f32", nullptr},
      {R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": null})", "invalid type: null, expected f32", nullptr},
  });
}

}  // namespace
