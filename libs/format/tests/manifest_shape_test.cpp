// Live shapes and stroke enumerations in the manifest: written text against fixtures written by
// hand, round trips, the tag in any place and as a position, and refused inputs with their
// messages along the buffered path that reads layer content (and the tree path where it
// differs).
#include <gtest/gtest.h>

#include "corvanthel_doc/shape_json.hpp"
#include "manifest_test_support.hpp"

namespace manifest_test {
// A live shape has no default variant; an ellipse stands in.
template <>
inline corvanthel_doc::vector::LiveShape blank<corvanthel_doc::vector::LiveShape>() {
  return {corvanthel_doc::vector::LiveShape::Ellipse{}};
}
}  // namespace manifest_test

namespace {

using namespace manifest_test;
using corvanthel_doc::vector::LineCap;
using corvanthel_doc::vector::LineJoin;
using corvanthel_doc::vector::LiveShape;
using corvanthel_doc::vector::StrokeAlign;

TEST(ManifestLiveShape, FixturesOfEveryVariant) {
  expect_fixture(LiveShape{LiveShape::Rect{{10.0, 20.5, 300.0, 200.0}, {0.0, 4.0, 8.25, 1e-7}}}, R"({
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
      {R"({"rect":[0,0,100,50],"kind":"ellipse"})", LiveShape{LiveShape::Ellipse{{0.0, 0.0, 100.0, 50.0}}}},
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
  for (const Row& row : rows) EXPECT_TRUE(read_ok<LiveShape>(row.text, kBuffered) == row.want) << row.text;
  // Written back, the tag comes first and the other variant's key is gone.
  EXPECT_EQ(json::write_compact(json::parse(pretty(read_ok<LiveShape>(rows[4].text, kBuffered))).value()),
            R"({"kind":"ellipse","rect":[1.0,1.0,2.0,2.0]})");
}

TEST(ManifestLiveShape, Refusals) {
  expect_cases<LiveShape>({
      {R"({"rect":[0,0,1,1]})", "missing field `kind`", nullptr},
      {R"([])", "missing field `kind`", nullptr},
      {R"({"kind":"star"})", "unknown variant `star`, expected one of `rect`, `ellipse`, `polygon`, `line`", nullptr},
      {R"({"kind":"Rect","rect":[0,0,1,1],"radii":[0,0,0,0]})",
       "unknown variant `Rect`, expected one of `rect`, `ellipse`, `polygon`, `line`", nullptr},
      {R"({"kind":4})", "invalid type: integer `4`, expected variant identifier",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier", nullptr},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier", nullptr},
      {R"({"kind":null})", "invalid type: null, expected variant identifier", nullptr},
      {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier", nullptr},
      {R"("rect")", "invalid type: string \"rect\", expected internally tagged enum LiveShape", nullptr},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum LiveShape", nullptr},
      {R"({"kind":"rect","rect":[0,0,1,1]})", "missing field `radii`", nullptr},
      {R"({"kind":"polygon","star_ratio":0.5})", "missing field `rect`", nullptr},
      {R"({"kind":"line","from":[0,0],"to":[1,1]})", "missing field `weight`", nullptr},
      {R"(["rect",[0,0,1,1]])", "invalid length 1, expected struct variant LiveShape::Rect with 2 elements", nullptr},
      {R"(["ellipse"])", "invalid length 0, expected struct variant LiveShape::Ellipse with 1 element", nullptr},
      {R"(["polygon",[0,0,1,1],5])", "invalid length 2, expected struct variant LiveShape::Polygon with 3 elements",
       nullptr},
      {R"(["line"])", "invalid length 0, expected struct variant LiveShape::Line with 3 elements", nullptr},
      {R"(["ellipse",[0,0,1,1],7])", "invalid length 2, expected fewer elements in array",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["line",[0,0],[1,1],2,3])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"kind":"ellipse","rect":[0,0,1]})", "invalid length 3, expected an array of length 4", nullptr},
      {R"({"kind":"ellipse","rect":[0,0,1,1,1]})", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind":"ellipse","rect":{"x":0}})", "invalid type: map, expected an array of length 4", nullptr},
      {R"({"kind":"ellipse","rect":[0,0,"1",1]})", "invalid type: string \"1\", expected f64", nullptr},
      {R"({"kind":"line","from":{"x":0,"y":0},"to":[1,1],"weight":1})",
       "invalid type: map, expected an array of length 2", nullptr},
      {R"({"kind":"line","from":[0],"to":[1,1],"weight":1})", "invalid length 1, expected an array of length 2",
       nullptr},
      {R"({"kind":"line","from":[0,0],"to":[1,1],"weight":null})", "invalid type: null, expected f64", nullptr},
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

TEST(ManifestStrokeEnums, NamesAndForms) {
  EXPECT_EQ(pretty(StrokeAlign::Inside), R"("Inside")");
  EXPECT_EQ(pretty(LineCap::Square), R"("Square")");
  EXPECT_EQ(pretty(LineJoin::Bevel), R"("Bevel")");
  EXPECT_EQ(read_ok<StrokeAlign>(R"({"Outside":null})", kBuffered), StrokeAlign::Outside);
  EXPECT_EQ(read_ok<LineCap>(R"({"Round":{}})", kBuffered), LineCap::Round);
  EXPECT_EQ(read_ok<LineJoin>(R"("Round")", kBuffered), LineJoin::Round);
  expect_cases<StrokeAlign>({
      {R"("center")", "unknown variant `center`, expected one of `Inside`, `Center`, `Outside`", nullptr},
      {R"({})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Inside":null,"Center":null})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Inside":1})", "invalid type: integer `1`, expected unit", nullptr},
      {R"(1)", "invalid type: integer `1`, expected string or map", nullptr},
      {R"(null)", "invalid type: null, expected string or map", nullptr},
  });
  expect_cases<LineCap>({{R"("butt")", "unknown variant `butt`, expected one of `Butt`, `Round`, `Square`", nullptr}});
  expect_cases<LineJoin>({{R"("")", "unknown variant ``, expected one of `Miter`, `Round`, `Bevel`", nullptr}});
}

}  // namespace
