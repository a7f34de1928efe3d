// The measuring tools' state and the notes in the manifest: written text against fixtures
// written by hand, round trips, defaults and refused inputs with their messages along both
// reading paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "corvanthel_doc/analysis_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::analysis::CountGroup;
using corvanthel_doc::analysis::Measurement;
using corvanthel_doc::analysis::MeasurementScale;
using corvanthel_doc::analysis::Note;
using corvanthel_doc::analysis::Ruler;

// The active group is 3 although the list has one group, and the label size is 0: the manifest
// carries such values unchanged. Points and ruler ends are arrays of two numbers, and a ruler
// without a protractor has an explicit null.
constexpr std::string_view kMeasurement = R"({
  "scale": {
    "pixel_length": 100.0,
    "logical_length": 2.54,
    "units": "cm"
  },
  "count_groups": [
    {
      "name": "Cells",
      "color": {
        "mode": "Rgb",
        "c": [
          0.0,
          0.5,
          1.0,
          0.0
        ],
        "alpha": 1.0
      },
      "marker_size": 50,
      "label_size": 0,
      "visible": false,
      "points": [
        [
          10.0,
          20.0
        ],
        [
          30.5,
          -40.25
        ]
      ]
    }
  ],
  "active_count_group": 3,
  "ruler": {
    "start": [
      1.5,
      2.0
    ],
    "end": [
      100.0,
      0.1
    ],
    "protractor": null
  }
})";

// Builds the value that kMeasurement spells out. Most numbers differ from the defaults, so a field
// that the writer or reader dropped would show up.
Measurement measurement() {
  Measurement m;
  m.scale = {100.0, 2.54, "cm"};
  CountGroup g;
  g.name = "Cells";
  g.color = Color{ColorMode::Rgb, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f};
  g.marker_size = 50;
  g.label_size = 0;
  g.visible = false;
  g.points = {{10.0, 20.0}, {30.5, -40.25}};
  m.count_groups = {g};
  // Deliberately past the end of the one-element list, to match the fixture.
  m.active_count_group = 3;
  m.ruler = Ruler{{1.5, 2.0}, {100.0, 0.1}, std::nullopt};
  return m;
}

// What a default Measurement is written as: nothing is left out, an empty list becomes [] and the
// missing ruler null.
constexpr std::string_view kDefaultMeasurement = R"({
  "scale": {
    "pixel_length": 1.0,
    "logical_length": 1.0,
    "units": "pixels"
  },
  "count_groups": [],
  "active_count_group": 0,
  "ruler": null
})";

// Covers the full fixture, the default one, and then a ruler with a protractor, which neither of
// the two has.
TEST(ManifestMeasurement, WritesTheFixturesAndReadsThemBack) {
  expect_fixture(measurement(), kMeasurement);
  expect_fixture(Measurement{}, kDefaultMeasurement);
  Measurement with_protractor;
  // 1e300 is far beyond the range of a float, so the value survives only if it stays a double from
  // reading through to writing.
  with_protractor.ruler = Ruler{{0.0, 0.0}, {-3.0, 4.0}, std::pair{1e300, 0.125}};
  const std::string text = pretty(with_protractor);
  // Looks for the piece of text with its exact indentation: the pair sits inside the ruler object,
  // so its numbers are six spaces in.
  EXPECT_NE(text.find("\"protractor\": [\n      1e+300,\n      0.125\n    ]"), std::string::npos) << text;
  EXPECT_TRUE(read_ok<Measurement>(text, kTree) == with_protractor);
  EXPECT_TRUE(read_ok<Measurement>(text, kBuffered) == with_protractor);
}

// The expected group is set field by field instead of being taken from CountGroup{}, so the test
// states the reader's defaults outright.
TEST(ManifestMeasurement, AbsentKeysTakeTheManifestDefaults) {
  CountGroup group;
  group.name = "Count Group 1";
  group.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  group.marker_size = 1;
  group.label_size = 8;
  group.visible = true;
  for (auto source : {kTree, kBuffered}) {
    EXPECT_TRUE(read_ok<Measurement>("{}", source) == Measurement{});
    // An empty array counts as a record with every element missing. It works on both paths,
    // because no field of a Measurement is required.
    EXPECT_TRUE(read_ok<Measurement>("[]", source) == Measurement{});
    EXPECT_TRUE(read_ok<MeasurementScale>("{}", source) == MeasurementScale{});
    // One key given, the other two from the defaults, which shows that defaults apply field by
    // field and not to the record as a whole.
    EXPECT_TRUE(read_ok<MeasurementScale>(R"({"units": "mm"})", source) == (MeasurementScale{1.0, 1.0, "mm"}));
    EXPECT_EQ(read_ok<MeasurementScale>(R"({"pixel_length": 100})", source).pixel_length, 100.0);
    EXPECT_TRUE(read_ok<CountGroup>("{}", source) == group);
    EXPECT_TRUE(read_ok<CountGroup>("[]", source) == group);
    EXPECT_TRUE(read_ok<CountGroup>(R"({"points": []})", source) == group);
    // An unknown key is skipped, and a name equal to the default gives the same group as leaving
    // it out.
    EXPECT_TRUE(read_ok<CountGroup>(R"({"extra": [1, 2], "name": "Count Group 1"})", source) == group);
    CountGroup two = group;
    two.points = {{10.0, 20.0}, {30.5, 40.0}};
    EXPECT_TRUE(read_ok<CountGroup>(R"({"points": [[10, 20], [30.5, 40]]})", source) == two);
    // The sizes of the count commands are not the reader's business.
    EXPECT_EQ(read_ok<CountGroup>(R"({"marker_size": 50, "label_size": 0})", source).marker_size, 50u);
    // An active group beyond the list is kept as it is.
    Measurement m = read_ok<Measurement>(R"({"count_groups": [{}], "active_count_group": 3})", source);
    // The index is not cut down to fit the list, so it can lie outside count_groups; with one
    // group here it stays 3 and is written back as 3.
    EXPECT_EQ(m.active_count_group, 3u);
    EXPECT_EQ(m.count_groups, std::vector<CountGroup>{group});
    EXPECT_NE(pretty(m).find("\"active_count_group\": 3,"), std::string::npos);
    // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value. Passing it through a
    // double or a signed integer would change it.
    EXPECT_EQ(read_ok<Measurement>(R"({"active_count_group": 18446744073709551615})", source).active_count_group,
              std::numeric_limits<std::uint64_t>::max());
    // A ruler without protractor, from either form.
    const Ruler line{{1.0, 2.0}, {3.0, 4.0}, std::nullopt};
    EXPECT_EQ(read_ok<Measurement>(R"({"ruler": {"start": [1, 2], "end": [3, 4]}})", source).ruler, line);
    // The array form may stop after the two end points, since the protractor has a default.
    // Stopping after one point is refused, as the next test shows.
    EXPECT_EQ(read_ok<Measurement>(R"({"ruler": [[1, 2], [3, 4]]})", source).ruler, line);
    EXPECT_EQ(read_ok<Measurement>(R"({"ruler": null, "x": 1})", source).ruler, std::nullopt);
  }
}

// In the rows below, null is refused for the measurement, its scale and its texts, although
// leaving out the scale or the units is fine: an absent key takes the default, a null one does
// not. The ruler may be null, but once given it needs both "start" and "end". A one-element ruler
// array is told that 3 elements are expected, the full count, even though two would do.
TEST(ManifestMeasurement, RefusesMalformedRecords) {
  expect_cases<Measurement>({
      {"null", "invalid type: null, expected struct Measurement", nullptr},
      {R"({"scale": null})", "invalid type: null, expected struct MeasurementScale", nullptr},
      {R"({"scale": {"pixel_length": "100"}})", "invalid type: string \"100\", expected f64", nullptr},
      {R"({"scale": {"units": null}})", "invalid type: null, expected a string", nullptr},
      {R"({"scale": [1, 1, "mm", 4]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"count_groups": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"count_groups": [5]})", "invalid type: integer `5`, expected struct CountGroup", nullptr},
      {R"({"count_groups": [{"marker_size": -1}]})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"count_groups": [{"label_size": 4294967296}]})", "invalid value: integer `4294967296`, expected u32",
       nullptr},
      {R"({"count_groups": [{"visible": 1}]})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"count_groups": [{"points": {}}]})", "invalid type: map, expected a sequence", nullptr},
      {R"({"count_groups": [{"points": [[1, 2, 3]]}]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"count_groups": [{"points": [[1]]}]})", "invalid length 1, expected an array of length 2", nullptr},
      {R"({"count_groups": [{"color": {"mode": "Rgb"}}]})", "missing field `c`", nullptr},
      {R"({"active_count_group": -1})", "invalid value: integer `-1`, expected usize", nullptr},
      {R"({"active_count_group": 1.5})", "invalid type: floating point `1.5`, expected usize", nullptr},
      {R"({"ruler": {}})", "missing field `start`", nullptr},
      {R"({"ruler": {"start": [0, 0]}})", "missing field `end`", nullptr},
      {R"({"ruler": {"start": null, "end": [0, 0]}})", "invalid type: null, expected an array of length 2",
       nullptr},
      {R"({"ruler": {"start": [0, 0], "end": [0, 0], "protractor": [1]}})",
       "invalid length 1, expected an array of length 2", nullptr},
      {R"({"ruler": [[0, 0]]})", "invalid length 1, expected struct Ruler with 3 elements", nullptr},
      {R"({"ruler": 7})", "invalid type: integer `7`, expected struct Ruler", nullptr},
      {R"([{}, [], 0, null, 1])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
  });
}

// Inside the raw string the \n in "text" is a backslash and a letter, as JSON writes it, while the
// note built in the test holds a real line break.
constexpr std::string_view kNote = R"({
  "author": "Ana",
  "color": {
    "mode": "Rgb",
    "c": [
      1.0,
      1.0,
      0.51,
      0.0
    ],
    "alpha": 1.0
  },
  "text": "Fix \"this\"\nthen that",
  "position": [
    10.0,
    -20.5
  ],
  "popup": [
    30.0,
    0.5,
    270.0,
    140.0
  ],
  "open": true,
  "modified": "D:20261217031500Z"
})";

// Escaping is part of the check: quotes and a line break in the text must be escaped on writing
// and restored on reading.
TEST(ManifestNotes, WritesTheFixtureAndReadsItBack) {
  Note note;
  note.author = "Ana";
  note.color = Color{ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f};
  note.text = "Fix \"this\"\nthen that";
  note.position = {10.0, -20.5};
  note.popup = {30.0, 0.5, 270.0, 140.0};
  note.open = true;
  note.modified = "D:20261217031500Z";
  expect_fixture(note, kNote);
  // The list keeps equal notes, in order; an empty list is an empty array.
  const std::vector<Note> twice = {note, note};
  // The two notes are the same, so a reader or writer that dropped duplicates would return a
  // shorter list.
  EXPECT_EQ(read_ok<std::vector<Note>>(pretty(twice), kTree), twice);
  EXPECT_EQ(pretty(std::vector<Note>{}), "[]");
  EXPECT_TRUE(read_ok<std::vector<Note>>("[]", kTree).empty());
}

// Reads an empty object and compares it as written text, so the defaults are stated in full here.
// The same note then serves as the base for the cases with a few keys set.
TEST(ManifestNotes, AbsentKeysTakeTheManifestDefaults) {
  constexpr std::string_view kDefault = R"({
  "author": "",
  "color": {
    "mode": "Rgb",
    "c": [
      1.0,
      1.0,
      0.51,
      0.0
    ],
    "alpha": 1.0
  },
  "text": "",
  "position": [
    0.0,
    0.0
  ],
  "popup": [
    0.0,
    0.0,
    0.0,
    0.0
  ],
  "open": false,
  "modified": ""
})";
  for (auto source : {kTree, kBuffered}) {
    const Note from_object = read_ok<Note>("{}", source);
    // This check comes first because the comparisons after it rely on from_object holding the
    // right defaults.
    EXPECT_EQ(pretty(from_object), kDefault);
    EXPECT_TRUE(read_ok<Note>("[]", source) == from_object);
    EXPECT_TRUE(read_ok<Note>(R"({"id": 4})", source) == from_object);
    Note author = from_object;
    author.author = "Bo";
    // One element fills the first field, the author, and the remaining six take their defaults.
    EXPECT_TRUE(read_ok<Note>(R"(["Bo"])", source) == author);
    Note placed = from_object;
    placed.position = {10.0, 20.0};
    // The modification time is kept as plain text, so "yesterday" is accepted and nothing checks
    // it for a date form.
    placed.modified = "yesterday";
    EXPECT_TRUE(read_ok<Note>(R"({"position": [10, 20], "modified": "yesterday"})", source) == placed);
  }
}

// A note has no required key, so refusals come from values of the wrong type and arrays of the
// wrong length. In ["", null] the null falls on the second position, the colour, and is not
// treated as absent. The last row gives 8 elements for the 7 fields, where the two paths word
// their message differently.
TEST(ManifestNotes, RefusesMalformedNotes) {
  expect_cases<Note>({
      {"3", "invalid type: integer `3`, expected struct Note", nullptr},
      {R"({"author": null})", "invalid type: null, expected a string", nullptr},
      {R"({"open": 1})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"position": [1, 2, 3]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"position": ["1", 2]})", "invalid type: string \"1\", expected f64", nullptr},
      {R"({"popup": [1, 2]})", "invalid length 2, expected an array of length 4", nullptr},
      {R"({"color": "Rgb"})", "invalid type: string \"Rgb\", expected struct Color", nullptr},
      {R"(["", null])", "invalid type: null, expected struct Color", nullptr},
      {R"(["", {"mode": "Rgb", "c": [1, 1, 1, 1], "alpha": 1}, "", [0, 0], [0, 0, 0, 0], false, "", 8])",
       "invalid length 8, expected fewer elements in array", "invalid length 8, expected 7 elements in sequence"},
  });
  // The {} in the second row is a valid note made of defaults, so the error comes from the null
  // after it. One bad entry refuses the whole list.
  expect_cases<std::vector<Note>>({
      {"{}", "invalid type: map, expected a sequence", nullptr},
      {"[{}, null]", "invalid type: null, expected struct Note", nullptr},
  });
}

}  // namespace
