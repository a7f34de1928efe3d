// Variables and data sets in the manifest: written text against fixtures written by hand,
// round trips, defaults and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "corvanthel_doc/variables_json.hpp"
#include "manifest_test_support.hpp"

// A data value has no default value to read into.
template <>
corvanthel_doc::variables::DataValue manifest_test::blank<corvanthel_doc::variables::DataValue>() {
  // The specialisation stands outside the unnamed namespace, since it has to be in a scope that
  // encloses `manifest_test`, and above the tests, since it must be declared before its first use.
  return {{}, corvanthel_doc::variables::Value{corvanthel_doc::variables::Value::visibility{}}};
}

namespace {

using namespace manifest_test;
using corvanthel_doc::LayerId;
using corvanthel_doc::variables::DataSet;
using corvanthel_doc::variables::DataValue;
using corvanthel_doc::variables::PixelAlign;
using corvanthel_doc::variables::PixelMethod;
using corvanthel_doc::variables::Value;
using corvanthel_doc::variables::VariableDef;
using corvanthel_doc::variables::Variables;
using corvanthel_doc::variables::VarKind;

constexpr std::string_view kVariables = R"({
  "defs": [
    {
      "name": "shown",
      "layer": 0,
      "kind": {
        "type": "visibility"
      }
    },
    {
      "name": "title",
      "layer": 18446744073709551615,
      "kind": {
        "type": "textReplacement"
      }
    },
    {
      "name": "photo",
      "layer": 12,
      "kind": {
        "type": "pixelReplacement",
        "method": "asIs",
        "align": "bottomRight",
        "clip": true
      }
    }
  ],
  "data_sets": [
    {
      "name": "Set 1",
      "values": [
        {
          "variable": "shown",
          "kind": "visibility",
          "value": false
        },
        {
          "variable": "title",
          "kind": "text",
          "value": ""
        },
        {
          "variable": "photo",
          "kind": "pixels",
          "value": "images/caf\u00e9 \"1\".png"
        }
      ]
    },
    {
      "name": "Set 1",
      "values": []
    }
  ],
  "active": 1
})";

// The same content as kVariables, built by hand. The two have to change together, because the test
// compares them in both directions.
Variables variables() {
  Variables v;
  v.defs = {
      {"shown", LayerId{0}, VarKind{VarKind::visibility{}}},
      {"title", LayerId{std::numeric_limits<std::uint64_t>::max()}, VarKind{VarKind::textReplacement{}}},
      {"photo", LayerId{12}, VarKind{VarKind::pixelReplacement{PixelMethod::asIs, PixelAlign::bottomRight, true}}},
  };
  DataSet one{"Set 1",
              {
                  {"shown", Value{Value::visibility{false}}},
                  {"title", Value{Value::text{""}}},
                  {"photo", Value{Value::pixels{"images/caf\u00e9 \"1\".png"}}},
              }};
  // Names of data sets need not be unique: both entries are kept, in order, the second with no
  // values.
  v.data_sets = {one, DataSet{"Set 1", {}}};
  v.active = 1;
  return v;
}

TEST(ManifestVariables, WritesTheFixtureAndReadsItBack) {
  // The writer escapes no character beyond what JSON needs, so the fixture's \u00e9 is compared
  // after reading; the written text holds the character itself.
  const Variables v = variables();
  EXPECT_TRUE(read_ok<Variables>(kVariables, kTree) == v);
  EXPECT_TRUE(read_ok<Variables>(kVariables, kBuffered) == v);
  // kVariables is a view of constant text, so the edit needs a copy. The doubled backslash makes
  // `find` look for the six characters of the escape, and 6 is the count replaced by the
  // character. Just the first match is replaced, so a second escape in the fixture would need its
  // own step; with no match at all, `replace` would throw.
  std::string expected(kVariables);
  expected.replace(expected.find("\\u00e9"), 6, "\u00e9");
  EXPECT_EQ(pretty(v), expected);
  // Empty members are still written: lists as `[]` and an unset `active` as null, so the three
  // keys are present in the text.
  expect_fixture(Variables{}, "{\n  \"defs\": [],\n  \"data_sets\": [],\n  \"active\": null\n}");
}

TEST(ManifestVariables, DefaultsAndLenientForms) {
  // Default settings of a pixel replacement are fit, center and no clipping, as the written text
  // at the end of this test shows.
  const VarKind fit_center{VarKind::pixelReplacement{}};
  for (auto source : {kTree, kBuffered}) {
    // All three members have defaults, so an empty object and an empty array both give a default
    // Variables.
    EXPECT_TRUE(read_ok<Variables>("{}", source) == Variables{});
    EXPECT_TRUE(read_ok<Variables>("[]", source) == Variables{});
    // null means unset for `active`. The two lists do not share this: a null there is refused.
    EXPECT_TRUE(read_ok<Variables>(R"({"active": null, "other": 1})", source) == Variables{});
    // The reader does not compare `active` with the number of data sets. 99 is kept here although
    // the list is empty, so a caller that indexes with it has to check the range itself.
    EXPECT_EQ(read_ok<Variables>(R"({"active": 99})", source).active, 99u);
    EXPECT_TRUE(read_ok<VarKind>(R"({"type": "pixelReplacement"})", source) == fit_center);
    EXPECT_TRUE(read_ok<VarKind>(R"(["pixelReplacement"])", source) == fit_center);
    // In the array form the tag comes first and the fields follow as method, align, clip. Fields
    // left off the end take their defaults, as in the one-element array before this.
    EXPECT_TRUE(read_ok<VarKind>(R"(["pixelReplacement", "fill", "topLeft", true])", source) ==
                (VarKind{VarKind::pixelReplacement{PixelMethod::fill, PixelAlign::topLeft, true}}));
    // The tag may come after the fields it governs, so a reader cannot interpret `method` when it
    // meets it and has to find `type` first. The enum inside also accepts its map spelling with
    // null.
    EXPECT_TRUE(read_ok<VarKind>(R"({"method": {"fill": null}, "type": "pixelReplacement", "x": 0})", source) ==
                (VarKind{VarKind::pixelReplacement{PixelMethod::fill, PixelAlign::center, false}}));
    // Keys beside the tag of a kind without fields are dropped.
    const VarKind shown = read_ok<VarKind>(R"({"type": "visibility", "method": "fill", "clip": 3})", source);
    // `clip` is 3 in that input, which a pixelReplacement would refuse; for visibility the value
    // is never checked. The dropped keys do not return on writing.
    EXPECT_TRUE(shown == VarKind{VarKind::visibility{}});
    EXPECT_EQ(pretty(shown), "{\n  \"type\": \"visibility\"\n}");
    // The forms may be mixed: the definition is an array while its kind is an object.
    EXPECT_TRUE(read_ok<VariableDef>(R"(["t", 5, {"type": "textReplacement"}])", source) ==
                (VariableDef{"t", LayerId{5}, VarKind{VarKind::textReplacement{}}}));
    // `values` may be left off and reads as empty. `name` may not, so one element is the shortest
    // array that reads.
    EXPECT_TRUE(read_ok<DataSet>(R"(["only"])", source) == (DataSet{"only", {}}));
    EXPECT_TRUE(read_ok<DataSet>(R"({"name": "only", "extra": {}})", source) == (DataSet{"only", {}}));
    // `value` can be read just in the light of `kind`, yet the keys may come in any order, and
    // `kind` may use the map spelling.
    EXPECT_TRUE(read_ok<DataValue>(R"({"kind": {"text": null}, "value": "a", "variable": "v", "x": 1})", source) ==
                (DataValue{"v", Value{Value::text{"a"}}}));
  }
  // Defaults are written out in full, so the text does not depend on what a reader fills in.
  EXPECT_EQ(pretty(fit_center),
            "{\n  \"type\": \"pixelReplacement\",\n  \"method\": \"fit\",\n  \"align\": \"center\",\n  \"clip\": false\n}");
}

TEST(ManifestVariables, RefusesMalformedVariables) {
  // A default covers an absent key, not a null one, so `defs` as null is refused although `{}`
  // reads. For `active`, -1 is an integer out of range ("invalid value"), while 1.5 and "1" are of
  // the wrong type; a number in quotes is not converted.
  expect_cases<Variables>({
      {"3", "invalid type: integer `3`, expected struct Variables", nullptr},
      {R"({"defs": null})", "invalid type: null, expected a sequence", nullptr},
      {R"({"data_sets": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"active": -1})", "invalid value: integer `-1`, expected usize", nullptr},
      {R"({"active": 1.5})", "invalid type: floating point `1.5`, expected usize", nullptr},
      {R"({"active": "1"})", "invalid type: string \"1\", expected usize", nullptr},
      {R"([[], [], null, 4])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
  });
  // Nothing has a default here, and missing members are reported in the order name, layer, kind,
  // which is why `{}` names `name`. A two-element array lacks the kind and is refused by its
  // length.
  expect_cases<VariableDef>({
      {"true", "invalid type: boolean `true`, expected struct VariableDef", nullptr},
      {R"({"layer": 1, "kind": {"type": "visibility"}})", "missing field `name`", nullptr},
      {R"({"name": "a", "kind": {"type": "visibility"}})", "missing field `layer`", nullptr},
      {R"({"name": "a", "layer": 1})", "missing field `kind`", nullptr},
      {R"({})", "missing field `name`", nullptr},
      {R"({"name": 1, "layer": 1, "kind": {"type": "visibility"}})", "invalid type: integer `1`, expected a string",
       nullptr},
      {R"({"name": "a", "layer": -1, "kind": {"type": "visibility"}})", "invalid value: integer `-1`, expected u64",
       nullptr},
      {R"({"name": "a", "layer": 1.5, "kind": {"type": "visibility"}})",
       "invalid type: floating point `1.5`, expected u64", nullptr},
      {R"(["a", 1])", "invalid length 2, expected struct VariableDef with 3 elements", nullptr},
      {R"(["a", 1, ["visibility"], 4])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
  });
  // The tag is a member of the object, so a bare name is refused here, unlike for the plain enums.
  // Array lengths are counted after the tag: `["textReplacement", "fit"]` reports 1 where 0 are
  // expected, and five elements for pixelReplacement report 4 against 3. A wrong value beside a
  // variant name reads "expected unit" here, not "expected unit variant".
  expect_cases<VarKind>({
      {"\"visibility\"", "invalid type: string \"visibility\", expected internally tagged enum VarKind", nullptr},
      {"{}", "missing field `type`", nullptr},
      {"[]", "missing field `type`", nullptr},
      {R"({"type": true})", "invalid type: boolean `true`, expected variant identifier", nullptr},
      {R"({"type": "Visibility"})",
       "unknown variant `Visibility`, expected one of `visibility`, `textReplacement`, `pixelReplacement`", nullptr},
      {R"({"type": "pixelReplacement", "method": "Fit"})",
       "unknown variant `Fit`, expected one of `fit`, `fill`, `asIs`, `conform`", nullptr},
      {R"({"type": "pixelReplacement", "align": "Center"})",
       "unknown variant `Center`, expected one of `topLeft`, `topCenter`, `topRight`, `centerLeft`, `center`, "
       "`centerRight`, `bottomLeft`, `bottomCenter`, `bottomRight`",
       nullptr},
      {R"({"type": "pixelReplacement", "method": {}})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"type": "pixelReplacement", "method": {"fill": 1}})", "invalid type: integer `1`, expected unit", nullptr},
      {R"({"type": "pixelReplacement", "align": 4})", "invalid type: integer `4`, expected string or map", nullptr},
      {R"({"type": "pixelReplacement", "clip": "yes"})", "invalid type: string \"yes\", expected a boolean", nullptr},
      {R"(["textReplacement", "fit"])", "invalid length 1, expected 0 elements in sequence", nullptr},
      {R"(["pixelReplacement", "fit", "center", false, 1])", "invalid length 4, expected 3 elements in sequence",
       nullptr},
  });
}

TEST(ManifestVariables, RefusesMalformedDataSets) {
  // `name` is required and `values` is not, but a null `values` is still refused. The empty array
  // fails for want of a name, while three elements exceed the two members.
  expect_cases<DataSet>({
      {"null", "invalid type: null, expected struct DataSet", nullptr},
      {"{}", "missing field `name`", nullptr},
      {R"({"name": null})", "invalid type: null, expected a string", nullptr},
      {R"({"name": "a", "values": null})", "invalid type: null, expected a sequence", nullptr},
      {"[]", "invalid length 0, expected struct DataSet with 2 elements", nullptr},
      {R"(["a", [], 1])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
  // This record has no array form on either path. Members are checked in the order variable, kind,
  // value: `{"kind": "nope"}` reports the missing `variable` and not the unknown kind. The kind
  // then fixes the type of `value`, with no conversion, so the string "true" is refused for
  // visibility and the number 5 for text. For pixels null is refused as well, since a path must be
  // a string.
  expect_cases<DataValue>({
      {R"(["v", "text", "a"])", "invalid type: sequence, expected struct DataValue", nullptr},
      {R"({"kind": "nope"})", "missing field `variable`", nullptr},
      {R"({"variable": 3, "kind": "text", "value": "a"})", "invalid type: integer `3`, expected a string", nullptr},
      {R"({"variable": "v", "value": "a"})", "missing field `kind`", nullptr},
      {R"({"variable": "v", "kind": "text"})", "missing field `value`", nullptr},
      {R"({"variable": "v", "kind": "Text", "value": "a"})",
       "unknown variant `Text`, expected one of `visibility`, `text`, `pixels`", nullptr},
      {R"({"variable": "v", "kind": {}, "value": "a"})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"variable": "v", "kind": {"text": 0}, "value": "a"})", "invalid type: integer `0`, expected unit",
       nullptr},
      {R"({"variable": "v", "kind": 1, "value": "a"})", "invalid type: integer `1`, expected string or map",
       nullptr},
      {R"({"variable": "v", "kind": "visibility", "value": "true"})",
       "invalid type: string \"true\", expected a boolean", nullptr},
      {R"({"variable": "v", "kind": "text", "value": 5})", "invalid type: integer `5`, expected a string", nullptr},
      {R"({"variable": "v", "kind": "pixels", "value": null})", "invalid type: null, expected a string", nullptr},
  });
}

}  // namespace
