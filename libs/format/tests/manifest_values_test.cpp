// Plain value records, colours and fills in the manifest: written text against fixtures written
// by hand, round trips, reading defaults and refused inputs with their messages along both
// reading paths.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "corvanthel_geom/geom_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::ColorIndicates;
using corvanthel_doc::Fill;
using corvanthel_doc::GradientStyle;
using corvanthel_doc::Guides;
using corvanthel_doc::LabelColor;
using corvanthel_doc::Locks;
using corvanthel_geom::Affine;
using corvanthel_geom::Rect;

// The record reads from an object or from an array. In the array form position replaces the key,
// so the order mode, sample, alpha is part of the format and moving a member would change what old
// arrays mean.
TEST(ManifestValues, PixelFormatForms) {
  expect_fixture(PixelFormat{ColorMode::Lab, SampleType::F32, false},
                 "{\n  \"mode\": \"Lab\",\n  \"sample\": \"F32\",\n  \"alpha\": false\n}");
  const PixelFormat rgb16{ColorMode::Rgb, SampleType::U16, true};
  EXPECT_EQ(read_ok<PixelFormat>(R"({"mode": "Rgb", "sample": "U16", "alpha": true})", kTree),
            rgb16);
  EXPECT_EQ(read_ok<PixelFormat>(R"(["Rgb", "U16", true])", kTree), rgb16);
  // Keys may come in another order than they are written, and the unknown key `depth` is dropped
  // instead of refused.
  EXPECT_EQ(read_ok<PixelFormat>(R"({"sample": "F32", "mode": "Lab", "alpha": false, "depth": 8})",
                                 kTree),
            (PixelFormat{ColorMode::Lab, SampleType::F32, false}));
  // A row holds the input, the message, and a second message where the content-record path
  // (kBuffered) words the refusal differently; nullptr goes with rows that have one message. The
  // integer 1 is not turned into true, and an array of two elements is refused because `alpha` has
  // no default.
  expect_cases<PixelFormat>({
      {R"({"mode": "Rgb", "sample": "U16"})", "missing field `alpha`", nullptr},
      {R"({"mode": "Rgb", "sample": "U16", "alpha": 1})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"mode": "Rgb", "sample": "U32", "alpha": true})",
       "unknown variant `U32`, expected one of `U8`, `U16`, `F32`", nullptr},
      {R"(["Rgb", "U8"])", "invalid length 2, expected struct PixelFormat with 3 elements",
       nullptr},
      {R"(5)", "invalid type: integer `5`, expected struct PixelFormat", nullptr},
  });
}

// A variant without data has two spellings, the bare name and a map whose one key is the name and
// whose value is null.
TEST(ManifestValues, ColorModeForms) {
  EXPECT_EQ(read_ok<ColorMode>(R"("Rgb")", kTree), ColorMode::Rgb);
  EXPECT_EQ(read_ok<ColorMode>(R"({"Rgb": null})", kTree), ColorMode::Rgb);
  // The empty map fails on its key count, before a name can be looked up. With `{"Rgb": 1}` the
  // name is known and the value is refused, since it has to be null. Names match by exact case,
  // and the message lists the variants, so adding or reordering one changes the expected text
  // here.
  expect_cases<ColorMode>({
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Rgb": 1})", "invalid type: integer `1`, expected unit variant", nullptr},
      {R"(7)", "invalid type: integer `7`, expected string or map", nullptr},
      {R"("rgb")",
       "unknown variant `rgb`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, "
       "`Multichannel`, `Duotone`",
       nullptr},
  });
}

TEST(ManifestValues, LocksLabelsAndIndications) {
  expect_fixture(Locks{}, R"({
  "transparency": false,
  "pixels": false,
  "position": false,
  "artboard": false,
  "all": false
})");
  // Neighbouring members hold opposite values, so swapping two neighbours in the writer or the
  // reader would show up.
  expect_fixture(Locks{true, false, true, false, true}, R"({
  "transparency": true,
  "pixels": false,
  "position": true,
  "artboard": false,
  "all": true
})");
  // With several members absent the first in written order is named, here `transparency`. A key in
  // another case counts as unknown, so `Transparency` leaves that member missing. In the row with
  // two wrong members, `all` sorts before `pixels`, so the 2 is reported although the 1 stands
  // earlier in the text.
  expect_cases<Locks>({
      {R"({})", "missing field `transparency`", nullptr},
      {R"({"transparency": true, "pixels": true, "position": true, "artboard": true, "all": null})",
       "invalid type: null, expected a boolean", nullptr},
      // Two wrong members: the one whose key sorts first is reported.
      {R"({"pixels": 1, "all": 2, "transparency": true, "position": true, "artboard": true})",
       "invalid type: integer `2`, expected a boolean", nullptr},
      {R"({"Transparency": true, "pixels": true, "position": true, "artboard": true, "all": true})",
       "missing field `transparency`", nullptr},
      {R"([true, true, true, true, true, true])",
       "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
  });
  // A repeated key keeps its last value.
  EXPECT_TRUE(read_ok<Locks>(
                  R"({"transparency": false, "pixels": false, "position": false, "artboard": false,
                                 "all": false, "all": true})",
                  kTree)
                  .all);

  EXPECT_EQ(pretty(LabelColor::Violet), "\"Violet\"");
  EXPECT_EQ(read_ok<LabelColor>(R"({"Gray": null})", kTree), LabelColor::Gray);
  // The spelling `Grey` is no alias of `Gray`; a name outside the list is refused, not mapped to
  // `None`.
  expect_cases<LabelColor>({
      {R"("Grey")",
       "unknown variant `Grey`, expected one of `None`, `Red`, `Orange`, `Yellow`, `Green`, "
       "`Blue`, `Violet`, "
       "`Gray`",
       nullptr},
      {R"({"Red": 1})", "invalid type: integer `1`, expected unit variant", nullptr},
  });

  // The text starts with a small letter while the enumerator starts with a capital. Matching is
  // exact, so the enumerator's own spelling is refused on reading. With two variants the message
  // joins them with "or" and drops "one of".
  EXPECT_EQ(pretty(ColorIndicates::SelectedAreas), "\"selectedAreas\"");
  EXPECT_EQ(read_ok<ColorIndicates>(R"("selectedAreas")", kTree), ColorIndicates::SelectedAreas);
  EXPECT_EQ(read_ok<ColorIndicates>(R"("maskedAreas")", kTree), ColorIndicates::MaskedAreas);
  expect_cases<ColorIndicates>({
      {R"("MaskedAreas")",
       "unknown variant `MaskedAreas`, expected `maskedAreas` or `selectedAreas`", nullptr},
  });
}

TEST(ManifestValues, GuidesSizesRectsAndMatrices) {
  Guides guides;
  guides.horizontal = {100.0f, 0.1f};
  // 0.1f comes out as 0.1, the short text for a float. Widened to double first, the same value
  // would need many more digits. Whole numbers keep a trailing `.0`.
  expect_fixture(guides,
                 "{\n  \"horizontal\": [\n    100.0,\n    0.1\n  ],\n  \"vertical\": []\n}");
  // A whole number without a point is accepted where a float is wanted; the reverse does not hold
  // for the integer fields of Rect below.
  EXPECT_EQ(read_ok<Guides>(R"({"horizontal": [100], "vertical": []})", kTree).horizontal[0],
            100.0f);
  // Both lists must be present, even when empty: a missing one is refused, not read as empty. A
  // lone number is not taken as a list of one.
  expect_cases<Guides>({
      {R"({"horizontal": []})", "missing field `vertical`", nullptr},
      {R"({"horizontal": 1, "vertical": []})", "invalid type: integer `1`, expected a sequence",
       nullptr},
      {R"({"horizontal": ["a"], "vertical": []})", "invalid type: string \"a\", expected f32",
       nullptr},
  });
  // 4294967296 is 2^32, one above the largest u32. Integers outside the range give "invalid
  // value", while a wrong kind of number gives "invalid type".
  expect_cases<corvanthel_geom::Size>({
      {R"({"width": -1, "height": 1})", "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"width": 4294967296, "height": 1})", "invalid value: integer `4294967296`, expected u32",
       nullptr},
  });
  // 3.0 is refused although it is whole, because the way a number is written decides its type.
  // 2147483648 is 2^31, one above the largest i32. Too few elements give the same message on both
  // paths, too many give a different one on each.
  expect_cases<Rect>({
      {R"([0, 0, 10])", "invalid length 3, expected struct Rect with 4 elements", nullptr},
      {R"([0, 0, 10, 10, 5])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"x0": 0.5, "y0": 0, "x1": 1, "y1": 1})",
       "invalid type: floating point `0.5`, expected i32", nullptr},
      {R"({"x0": 3.0, "y0": 0, "x1": 1, "y1": 1})",
       "invalid type: floating point `3.0`, expected i32", nullptr},
      {R"({"x0": 2147483648, "y0": 0, "x1": 1, "y1": 1})",
       "invalid value: integer `2147483648`, expected i32", nullptr},
  });
  // The array order is x0, y0, x1, y1. Coordinates are signed, so -20 is valid here while -1 is
  // refused for a Size.
  EXPECT_EQ(read_ok<Rect>("[0, 0, 10, 10]", kTree), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(read_ok<Rect>(R"({"x0": -20, "y0": 0, "x1": 1, "y1": 1})", kTree).x0, -20);
  // A default Affine is the identity, 1, 0, 0, 1, 0, 0, written under the single key `m` and not
  // as a bare list.
  expect_fixture(
      Affine{}, "{\n  \"m\": [\n    1.0,\n    0.0,\n    0.0,\n    1.0,\n    0.0,\n    0.0\n  ]\n}");
  // Two lengths are checked: the inner one must be 6 numbers, and the outer one, in the array
  // form, must be 1 because the record has the single member `m`. The last row has a correct inner
  // array and fails on the extra 5 beside it.
  expect_cases<Affine>({
      {R"({"m": [1, 0, 0, 1, 0]})", "invalid length 5, expected an array of length 6", nullptr},
      {R"({"m": [1, 0, 0, 1, 0, 0, 0]})", "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence"},
      {R"([[1, 0, 0, 1, 0, 0], 5])", "invalid length 2, expected fewer elements in array",
       "invalid length 2, expected 1 element in sequence"},
  });
  // The outer brackets stand for the record and the inner ones for `m`, so both pairs are needed.
  EXPECT_EQ(read_ok<Affine>("[[1, 0, 0, 1, 0, 0]]", kBuffered), Affine{});
}

TEST(ManifestValues, NumbersAndStrings) {
  // Floats at their own width, in fixed or exponent notation by the power of the first digit.
  struct Row {
    // This is a double on purpose of width: a float stored here would be widened and printed with
    // double digits, so the float checks stand outside the loop.
    double value;
    const char* text;
  };
  // The rows sit on both sides of the limits for double. A first digit at power 15 is still fixed
  // and at 16 takes an exponent; power -5 is fixed and -6 is not. Positive exponents carry a plus
  // sign, and negative zero keeps its minus.
  for (const Row& row : {Row{1e16, "1e+16"}, Row{1e15, "1000000000000000.0"},
                         Row{0.00001, "0.00001"}, Row{0.000001, "1e-6"}, Row{100.0, "100.0"},
                         Row{-0.0, "-0.0"}, Row{0.00125, "0.00125"}, Row{0.00000025, "2.5e-7"}}) {
    EXPECT_EQ(pretty(row.value), row.text);
  }
  // The limits for float differ from those for double. 1e13f already takes an exponent while the
  // double 1e15 does not, and 0.000001f stays fixed while the same double becomes 1e-6. Dropping
  // the `f` suffix would therefore change the expected text.
  EXPECT_EQ(pretty(1e13f), "1e+13");
  EXPECT_EQ(pretty(0.000001f), "0.000001");
  EXPECT_EQ(pretty(0.1f), "0.1");
  EXPECT_EQ(pretty(std::string("a\tb\"c\x01/")), "\"a\\tb\\\"c\\u0001/\"");
  EXPECT_EQ(read_ok<double>("3", kTree), 3.0);
}

// All four slots of `c` are given because the text lists four numbers whatever the mode is, and a
// shorter list is refused on reading.
Color red() { return Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}; }

// A fill is written as a map with one key, the variant name, and the payload as its value. The
// colour of a Solid stands directly under that key, with no member name between.
TEST(ManifestFills, WrittenForms) {
  expect_fixture(Fill{Fill::Solid{red()}}, R"({
  "Solid": {
    "mode": "Rgb",
    "c": [
      1.0,
      0.0,
      0.0,
      0.0
    ],
    "alpha": 1.0
  }
})");
  Fill::Gradient g;
  // The stops run from 1.0 down to 0.0, one component is -0.5 and one alpha is 2.0. The expected
  // text has them unchanged, so a writer that sorted or clamped would fail here.
  g.stops = {{1.0f, red()}, {0.0f, Color{ColorMode::Grayscale, {-0.5f, 0.0f, 0.0f, 0.0f}, 2.0f}}};
  g.angle = 90.0f;
  g.style = GradientStyle::Diamond;
  // Pairs are written as arrays of two, so this becomes `[0.0, 1.0]` inside the list; `offset`
  // takes the same form.
  g.opacity_stops = {{0.0f, 1.0f}};
  g.midpoints = {0.25f};
  g.offset = {0.5f, -0.5f};
  g.align = true;
  expect_fixture(Fill{g}, R"({
  "Gradient": {
    "stops": [
      [
        1.0,
        {
          "mode": "Rgb",
          "c": [
            1.0,
            0.0,
            0.0,
            0.0
          ],
          "alpha": 1.0
        }
      ],
      [
        0.0,
        {
          "mode": "Grayscale",
          "c": [
            -0.5,
            0.0,
            0.0,
            0.0
          ],
          "alpha": 2.0
        }
      ]
    ],
    "angle": 90.0,
    "scale": 1.0,
    "style": "Diamond",
    "reverse": false,
    "opacity_stops": [
      [
        0.0,
        1.0
      ]
    ],
    "midpoints": [
      0.25
    ],
    "offset": [
      0.5,
      -0.5
    ],
    "dither": false,
    "align": true
  }
})");
  // `scale`, `angle` and `link` are not set here, so the fixture shows their values in a fresh
  // Pattern. `link` is false there, unlike the value a reader gives when the key is absent.
  Fill::Pattern p;
  p.name = "Dots";
  p.id = "abc";
  p.phase = {3.0f, 4.0f};
  expect_fixture(Fill{p}, R"({
  "Pattern": {
    "name": "Dots",
    "scale": 1.0,
    "id": "abc",
    "angle": 0.0,
    "link": false,
    "phase": [
      3.0,
      4.0
    ]
  }
})");
}

TEST(ManifestFills, ReadingDefaults) {
  // Five of the ten members are given; the other five have to come from the reading defaults.
  const Fill g =
      read_ok<Fill>(R"({"Gradient": {"stops": [], "angle": 90, "scale": 1, "style": "Linear",
                                                "reverse": false}})",
                    kTree);
  const auto& gradient = std::get<Fill::Gradient>(g.kind);
  // An absent `align` reads as true, an absent `dither` as false. Because of this the writer has
  // to put `align` in the text even when it is false, or the value would flip on reading.
  EXPECT_TRUE(gradient.align);
  EXPECT_FALSE(gradient.dither);
  EXPECT_EQ(gradient.angle, 90.0f);
  EXPECT_TRUE(gradient.opacity_stops.empty() && gradient.midpoints.empty() &&
              gradient.stops.empty());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(gradient.offset, (std::pair{0.0f, 0.0f}));

  const Fill p = read_ok<Fill>(R"({"Pattern": {"name": "Dots", "scale": 2}})", kTree);
  const auto& pattern = std::get<Fill::Pattern>(p.kind);
  // An absent `link` reads as true, although a Pattern built in code starts with false. Replacing
  // the reading default by the member's initial value would change how such text is read.
  EXPECT_TRUE(pattern.link);
  EXPECT_EQ(pattern.id, "");
  EXPECT_EQ(pattern.angle, 0.0f);
  EXPECT_EQ(pattern.scale, 2.0f);

  // The array form of a payload reads only inside a content record.
  const Fill buffered = read_ok<Fill>(R"({"Pattern": ["Dots", 2, "id"]})", kBuffered);
  // The three elements fill name, scale and id in written order. The remaining three members take
  // the same defaults as in the object form, so `link` is true again.
  EXPECT_EQ(std::get<Fill::Pattern>(buffered.kind).id, "id");
  EXPECT_TRUE(std::get<Fill::Pattern>(buffered.kind).link);
}

TEST(ManifestFills, Refusals) {
  // A bare variant name is refused because these variants carry data, and the message tells a
  // Solid (newtype) from a Gradient (struct). For payload arrays the tree path refuses the shape
  // itself, while the content-record path reads on until a member without default is absent:
  // `["Dots"]` ends before `scale`, and the four-element gradient ends before `reverse`. A colour
  // given as an array must hold its alpha as well.
  expect_cases<Fill>({
      {R"(5)", "invalid type: integer `5`, expected string or map", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Solid": null, "Pattern": null})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"("Solid")", "invalid type: unit variant, expected newtype variant", nullptr},
      {R"("Gradient")", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Linear": {}})",
       "unknown variant `Linear`, expected one of `Solid`, `Gradient`, `Pattern`", nullptr},
      {R"({"Gradient": {"angle": 1}})", "missing field `stops`", nullptr},
      {R"({"Pattern": {}})", "missing field `name`", nullptr},
      {R"({"Pattern": ["Dots"]})", "invalid type: sequence, expected struct variant",
       "invalid length 1, expected struct variant Fill::Pattern with 6 elements"},
      {R"({"Gradient": [[], 0, 1, "Linear"]})", "invalid type: sequence, expected struct variant",
       "invalid length 4, expected struct variant Fill::Gradient with 10 elements"},
      {R"({"Solid": {"mode": "Rgb", "c": [1], "alpha": 1}})",
       "invalid length 1, expected an array of length 4", nullptr},
      {R"({"Solid": ["Rgb", [1, 0, 0, 0]]})",
       "invalid length 2, expected struct Color with 3 elements", nullptr},
      {R"({"Solid": 1})", "invalid type: integer `1`, expected struct Color", nullptr},
      {R"({"Gradient": {"stops": [[0]], "angle": 1, "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid length 1, expected a tuple of size 2", nullptr},
      {R"({"Gradient": {"stops": [5], "angle": 1, "scale": 1, "style": "Linear", "reverse": false}})",
       "invalid type: integer `5`, expected a tuple of size 2", nullptr},
  });
}

}  // namespace
