// Live shapes and strokes in the manifest: written text against fixtures written by
// hand, round trips, the tag in any place and as a position, and refused inputs with their
// messages along the buffered path that reads layer content (and the tree path where it
// differs).
#include <gtest/gtest.h>

#include "corvanthel_color/color.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/shape_json.hpp"
#include "manifest_test_support.hpp"

namespace manifest_test {
// A live shape has no default variant; an ellipse stands in.
template <>
inline corvanthel_doc::vector::LiveShape blank<corvanthel_doc::vector::LiveShape>() {
  // An explicit specialisation must be declared before the first use that would instantiate the
  // template for LiveShape, so this one has to stay ahead of the tests.
  return {corvanthel_doc::vector::LiveShape::Ellipse{}};
}
}  // namespace manifest_test

namespace {

using namespace manifest_test;
using corvanthel_doc::vector::LineCap;
using corvanthel_doc::vector::LineJoin;
using corvanthel_doc::vector::LiveShape;
using corvanthel_doc::vector::ShapeStroke;
using corvanthel_doc::vector::StrokeAlign;

TEST(ManifestLiveShape, FixturesOfEveryVariant) {
  // The tag sits beside the fields in one object instead of wrapping them. Whole doubles keep
  // their .0, so 10.0 does not shrink to 10, and 1e-7 is written with an exponent.
  expect_fixture(LiveShape{LiveShape::Rect{{10.0, 20.5, 300.0, 200.0}, {0.0, 4.0, 8.25, 1e-7}}},
                 R"({
  "kind": "rect",
  "rect": [
    10.0,
    20.5,
    300.0,
    200.0
  ],
  "radii": [
    0.0,
    4.0,
    8.25,
    1e-7
  ]
})");
  expect_fixture(LiveShape{LiveShape::Ellipse{{0.0, 0.0, 100.0, 50.0}}}, R"({
  "kind": "ellipse",
  "rect": [
    0.0,
    0.0,
    100.0,
    50.0
  ]
})");
  // sides is an integer and is written as 5 without a fraction, unlike the floats around it. The
  // refusals below show that 5.0 would not read back.
  expect_fixture(LiveShape{LiveShape::Polygon{{-5.0, 0.0, 64.0, 64.0}, 5, 0.5}}, R"({
  "kind": "polygon",
  "rect": [
    -5.0,
    0.0,
    64.0,
    64.0
  ],
  "sides": 5,
  "star_ratio": 0.5
})");
  // A line has no rect. It is two points, each written as a pair in an array, and a weight.
  expect_fixture(LiveShape{LiveShape::Line{{0.0, 0.0}, {100.0, 0.1}, 4.0}}, R"({
  "kind": "line",
  "from": [
    0.0,
    0.0
  ],
  "to": [
    100.0,
    0.1
  ],
  "weight": 4.0
})");
}

TEST(ManifestLiveShape, AcceptedForms) {
  struct Row {
    const char* text;
    LiveShape want;
  };
  const Row rows[] = {
      // Integers read as 64-bit floats; the tag may follow the fields.
      {R"({"rect":[0,0,100,50],"kind":"ellipse"})",
       LiveShape{LiveShape::Ellipse{{0.0, 0.0, 100.0, 50.0}}}},
      // The tag as the variant's position.
      {R"({"kind":2,"rect":[0,0,10,10],"sides":5,"star_ratio":0.5})",
       LiveShape{LiveShape::Polygon{{0.0, 0.0, 10.0, 10.0}, 5, 0.5}}},
      // The array form: tag, then the fields in order.
      {R"(["line",[0,0],[100,0],4])", LiveShape{LiveShape::Line{{0.0, 0.0}, {100.0, 0.0}, 4.0}}},
      {R"([0,[1,2,3,4],[0,0,0,0]])", LiveShape{LiveShape::Rect{{1.0, 2.0, 3.0, 4.0}, {}}}},
      // Keys of other variants are skipped; sides 0 stays 0.
      {R"({"kind":"ellipse","rect":[1,1,2,2],"sides":6,"radii":"x"})",
       LiveShape{LiveShape::Ellipse{{1.0, 1.0, 2.0, 2.0}}}},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":0,"star_ratio":-3})",
       LiveShape{LiveShape::Polygon{{0.0, 0.0, 1.0, 1.0}, 0, -3.0}}},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":4294967295,"star_ratio":1})",
       LiveShape{LiveShape::Polygon{{0.0, 0.0, 1.0, 1.0}, 4294967295u, 1.0}}},
  };
  // The rows are read along the buffered path alone, because the tree path does not take an
  // integer as the tag, as the refusal of "kind":4 shows.
  for (const Row& row : rows)
    EXPECT_TRUE(read_ok<LiveShape>(row.text, kBuffered) == row.want) << row.text;
  // Written back, the tag comes first and the other variant's key is gone.
  EXPECT_EQ(
      json::write_compact(json::parse(pretty(read_ok<LiveShape>(rows[4].text, kBuffered))).value()),
      R"({"kind":"ellipse","rect":[1.0,1.0,2.0,2.0]})");
}

TEST(ManifestLiveShape, Refusals) {
  // In the array form the lengths count the fields after the tag: ["rect",[0,0,1,1]] has two
  // elements but is reported as length 1 of 2, and an array of five starting with "line" as length
  // 4. An object with several keys missing reports the first in field order, so a polygon without
  // rect and sides names rect. For "kind":4 the tree path objects to the type, while the buffered
  // path takes integers and objects to the range. For sides, 5.0 is the wrong type although it is
  // whole, while -1 and 4294967296 are integers outside u32.
  expect_cases<LiveShape>({
      {R"({"rect":[0,0,1,1]})", "missing field `kind`", nullptr},
      {R"([])", "missing field `kind`", nullptr},
      {R"({"kind":"star"})",
       "unknown variant `star`, expected one of `rect`, `ellipse`, `polygon`, `line`", nullptr},
      {R"({"kind":"Rect","rect":[0,0,1,1],"radii":[0,0,0,0]})",
       "unknown variant `Rect`, expected one of `rect`, `ellipse`, `polygon`, `line`", nullptr},
      {R"({"kind":4})", "invalid type: integer `4`, expected variant identifier",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier", nullptr},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier",
       nullptr},
      {R"({"kind":null})", "invalid type: null, expected variant identifier", nullptr},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier", nullptr},
      {R"("rect")", "invalid type: string \"rect\", expected internally tagged enum LiveShape",
       nullptr},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum LiveShape", nullptr},
      {R"({"kind":"rect","rect":[0,0,1,1]})", "missing field `radii`", nullptr},
      {R"({"kind":"polygon","star_ratio":0.5})", "missing field `rect`", nullptr},
      {R"({"kind":"line","from":[0,0],"to":[1,1]})", "missing field `weight`", nullptr},
      {R"(["rect",[0,0,1,1]])",
       "invalid length 1, expected struct variant LiveShape::Rect with 2 elements", nullptr},
      {R"(["ellipse"])",
       "invalid length 0, expected struct variant LiveShape::Ellipse with 1 element", nullptr},
      {R"(["polygon",[0,0,1,1],5])",
       "invalid length 2, expected struct variant LiveShape::Polygon with 3 elements", nullptr},
      {R"(["line"])", "invalid length 0, expected struct variant LiveShape::Line with 3 elements",
       nullptr},
      {R"(["ellipse",[0,0,1,1],7])", "invalid length 2, expected fewer elements in array",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["line",[0,0],[1,1],2,3])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"kind":"ellipse","rect":[0,0,1]})", "invalid length 3, expected an array of length 4",
       nullptr},
      {R"({"kind":"ellipse","rect":[0,0,1,1,1]})",
       "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind":"ellipse","rect":{"x":0}})", "invalid type: map, expected an array of length 4",
       nullptr},
      {R"({"kind":"ellipse","rect":[0,0,"1",1]})", "invalid type: string \"1\", expected f64",
       nullptr},
      {R"({"kind":"line","from":{"x":0,"y":0},"to":[1,1],"weight":1})",
       "invalid type: map, expected an array of length 2", nullptr},
      {R"({"kind":"line","from":[0],"to":[1,1],"weight":1})",
       "invalid length 1, expected an array of length 2", nullptr},
      {R"({"kind":"line","from":[0,0],"to":[1,1],"weight":null})",
       "invalid type: null, expected f64", nullptr},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":5.0,"star_ratio":0})",
       "invalid type: floating point `5.0`, expected u32", nullptr},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":-1,"star_ratio":0})",
       "invalid value: integer `-1`, expected u32", nullptr},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":4294967296,"star_ratio":0})",
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"({"kind":"polygon","rect":[0,0,1,1],"sides":"5","star_ratio":0})",
       "invalid type: string \"5\", expected u32", nullptr},
  });
}

// The stroke enums are written with capitalised names, unlike the lower-case kind of a live shape.
// Besides the plain string they accept a map with the name as its single key and null or {} as the
// value.
TEST(ManifestStrokeEnums, NamesAndForms) {
  EXPECT_EQ(pretty(StrokeAlign::Inside), R"("Inside")");
  EXPECT_EQ(pretty(LineCap::Square), R"("Square")");
  EXPECT_EQ(pretty(LineJoin::Bevel), R"("Bevel")");
  EXPECT_EQ(read_ok<StrokeAlign>(R"({"Outside":null})", kBuffered), StrokeAlign::Outside);
  EXPECT_EQ(read_ok<LineCap>(R"({"Round":{}})", kBuffered), LineCap::Round);
  EXPECT_EQ(read_ok<LineJoin>(R"("Round")", kBuffered), LineJoin::Round);
  // Neither a position nor null stands for an alignment. {} fails for having no key and the
  // two-key map for having one too many, both with the same message.
  expect_cases<StrokeAlign>({
      {R"("center")", "unknown variant `center`, expected one of `Inside`, `Center`, `Outside`",
       nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Inside":null,"Center":null})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"Inside":1})", "invalid type: integer `1`, expected unit", nullptr},
      {R"(1)", "invalid type: integer `1`, expected string or map", nullptr},
      {R"(null)", "invalid type: null, expected string or map", nullptr},
  });
  expect_cases<LineCap>(
      {{R"("butt")", "unknown variant `butt`, expected one of `Butt`, `Round`, `Square`",
        nullptr}});
  // An empty string is looked up like any other name, so it is refused with nothing between the
  // backticks and does not fall back to Miter.
  expect_cases<LineJoin>(
      {{R"("")", "unknown variant ``, expected one of `Miter`, `Round`, `Bevel`", nullptr}});
}

// What an empty stroke record gives, spelt out field by field.
ShapeStroke stroke_defaults() {
  // All nine fields that the manifest writes are set here, so the expected values do not lean on
  // the struct's own initialisers. If a default changes, the tests that compare against this
  // function fail.
  ShapeStroke s;
  s.width = 3.0f;
  // The colour array has four components even for Rgb, with the last one 0 here. Alpha is a
  // separate member and is not the fourth component.
  s.paint.kind = corvanthel_doc::Fill::Solid{
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}};
  s.opacity = 1.0f;
  s.align = StrokeAlign::Center;
  s.cap = LineCap::Butt;
  s.join = LineJoin::Miter;
  s.miter_limit = 100.0f;
  s.dashes = {};
  s.dash_offset = 0.0f;
  return s;
}

TEST(ManifestShapeStroke, Fixture) {
  // The values all differ from stroke_defaults(), so a key that the writer or reader dropped would
  // show up as a default.
  ShapeStroke s;
  s.width = 2.5f;
  // A paint is written with its variant name as the key around the content, {"Solid":{...}}, and
  // not with a kind tag inside as a live shape is.
  s.paint.kind = corvanthel_doc::Fill::Solid{
      corvanthel_color::Color{corvanthel_color::ColorMode::Cmyk, {0.1f, 0.0f, 1.0f, 0.5f}, 0.75f}};
  s.opacity = 0.5f;
  s.align = StrokeAlign::Outside;
  s.cap = LineCap::Round;
  s.join = LineJoin::Bevel;
  s.miter_limit = 4.0f;
  // 0.1f has to be written as 0.1, the short form of the single-precision value and not the digits
  // of its double.
  s.dashes = {2.0f, 1.0f, 0.1f};
  s.dash_offset = -0.5f;
  expect_fixture(s, R"({
  "width": 2.5,
  "paint": {
    "Solid": {
      "mode": "Cmyk",
      "c": [
        0.1,
        0.0,
        1.0,
        0.5
      ],
      "alpha": 0.75
    }
  },
  "opacity": 0.5,
  "align": "Outside",
  "cap": "Round",
  "join": "Bevel",
  "miter_limit": 4.0,
  "dashes": [
    2.0,
    1.0,
    0.1
  ],
  "dash_offset": -0.5
})");
  // The stroke of an empty record is written with every key, dashes as an empty array.
  expect_fixture(stroke_defaults(), R"({
  "width": 3.0,
  "paint": {
    "Solid": {
      "mode": "Rgb",
      "c": [
        0.0,
        0.0,
        0.0,
        0.0
      ],
      "alpha": 1.0
    }
  },
  "opacity": 1.0,
  "align": "Center",
  "cap": "Butt",
  "join": "Miter",
  "miter_limit": 100.0,
  "dashes": [],
  "dash_offset": 0.0
})");
}

TEST(ManifestShapeStroke, DefaultsAndArrayForm) {
  // No key of a stroke is required, so an empty object and an empty array both give the full
  // default stroke.
  EXPECT_EQ(read_ok<ShapeStroke>("{}", kBuffered), stroke_defaults());
  EXPECT_EQ(read_ok<ShapeStroke>("[]", kBuffered), stroke_defaults());
  // An array may stop early: [5] sets the width, which is the first position, and the other eight
  // fields keep their defaults.
  ShapeStroke five = stroke_defaults();
  five.width = 5.0f;
  EXPECT_EQ(read_ok<ShapeStroke>("[5]", kBuffered), five);
  // Integers read as floats; a key the record does not have is skipped and not written back.
  ShapeStroke dashed = stroke_defaults();
  // 3 is also the default width, so this line changes nothing in the expected value. It marks that
  // the integer 3 in the text reads as 3.0f.
  dashed.width = 3.0f;
  dashed.dashes = {2.0f, 1.0f};
  dashed.align = StrokeAlign::Outside;
  const ShapeStroke read = read_ok<ShapeStroke>(
      R"({"enabled":false,"width":3,"dashes":[2,1],"align":{"Outside":null}})", kBuffered);
  EXPECT_EQ(read, dashed);
  // An unknown key is not carried along in the record, so reading and writing a manifest loses it.
  EXPECT_EQ(pretty(read).find("enabled"), std::string::npos);
  // A width of 0 stays in the record.
  EXPECT_EQ(read_ok<ShapeStroke>(R"({"width":0})", kBuffered).width, 0.0f);
  // The array form with all nine positions filled. Apart from the paint, the values differ from
  // their defaults, so a position that was ignored would show.
  ShapeStroke all = stroke_defaults();
  all.width = 1.0f;
  all.opacity = 0.25f;
  all.align = StrokeAlign::Inside;
  all.cap = LineCap::Square;
  all.join = LineJoin::Round;
  all.miter_limit = 2.0f;
  all.dashes = {4.0f};
  all.dash_offset = 1.0f;
  EXPECT_EQ(
      read_ok<ShapeStroke>(
          R"([1,{"Solid":{"mode":"Rgb","c":[0,0,0,0],"alpha":1}},0.25,"Inside","Square","Round",2,[4],1])",
          kBuffered),
      all);
}

TEST(ManifestShapeStroke, Refusals) {
  // A key may be left out but may not be null: {} gives width 3, while "width":null is refused.
  // Likewise "join":{} is an error and not the default Miter. A plain "Solid" fails because that
  // variant carries a colour, so it has to be the key of a map. Arrays may be shorter than nine
  // elements but not longer, and the tenth one is refused.
  expect_cases<ShapeStroke>({
      {R"([1,{"Solid":{"mode":"Rgb","c":[0,0,0,0],"alpha":1}},1,"Center","Butt","Miter",4,[],0,9])",
       "invalid length 10, expected fewer elements in array",
       "invalid length 10, expected 9 elements in sequence"},
      {R"("stroke")", "invalid type: string \"stroke\", expected struct ShapeStroke", nullptr},
      {"null", "invalid type: null, expected struct ShapeStroke", nullptr},
      {R"({"width":"3"})", "invalid type: string \"3\", expected f32", nullptr},
      {R"({"width":null})", "invalid type: null, expected f32", nullptr},
      {R"({"opacity":true})", "invalid type: boolean `true`, expected f32", nullptr},
      {R"({"dashes":2})", "invalid type: integer `2`, expected a sequence", nullptr},
      {R"({"dashes":[1,"2"]})", "invalid type: string \"2\", expected f32", nullptr},
      {R"({"align":"center"})",
       "unknown variant `center`, expected one of `Inside`, `Center`, `Outside`", nullptr},
      {R"({"cap":"round"})", "unknown variant `round`, expected one of `Butt`, `Round`, `Square`",
       nullptr},
      {R"({"join":{}})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"join":{"Miter":0}})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({"cap":1})", "invalid type: integer `1`, expected string or map", nullptr},
      {R"({"miter_limit":[4]})", "invalid type: sequence, expected f32", nullptr},
      {R"({"paint":"Solid"})", "invalid type: unit variant, expected newtype variant", nullptr},
  });
}

}  // namespace
