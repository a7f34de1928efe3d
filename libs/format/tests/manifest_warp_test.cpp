// Warps of smart objects and the path and warp of text layers in the manifest: written text
// against fixtures written by hand, defaults, array forms, and refused inputs with their
// messages along the buffered path that reads layer content (and the tree path where it
// differs).
#include <gtest/gtest.h>

#include <optional>

#include "corvanthel_doc/text_path_json.hpp"
#include "corvanthel_geom/warp_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::text::TextPath;
using corvanthel_doc::text::TextWarp;
using corvanthel_geom::Point;
using corvanthel_geom::warp::BezierMesh;
using corvanthel_geom::warp::Bounds;
using corvanthel_geom::warp::Warp;
using corvanthel_geom::warp::WarpStyle;

// Two warps cover both states of the mesh: null when there is none, and a nested object when there
// is one.
TEST(ManifestWarp, Fixtures) {
  // The members are given by position: style, bend, the two distortions, vertical, bounds, mesh.
  // Bounds are written as a plain array of four numbers rather than as an object with keys, and an
  // absent mesh keeps its key with null.
  expect_fixture(Warp{WarpStyle::ArcLower, 50.0, -12.5, 0.1, true, Bounds{0.0, 0.0, 640.0, 480.0},
                      std::nullopt},
                 R"({
  "style": "arcLower",
  "bend": 50.0,
  "hDistort": -12.5,
  "vDistort": 0.1,
  "vertical": true,
  "bounds": [
    0.0,
    0.0,
    640.0,
    480.0
  ],
  "mesh": null
})");
  // Two us and three vs come with just two points, and the writer puts them out as they stand
  // without comparing the counts. 1e+20 checks that a large whole number takes the exponent form,
  // unlike 640.0 above.
  const BezierMesh mesh{{0.0, 1.0}, {0.0, 0.25, 1.0}, {{1.5, -2.0}, {3.0, 1e+20}}};
  expect_fixture(Warp{WarpStyle::Custom, 0.0, 0.0, 0.0, false, Bounds{-1.0, 2.0, 3.0, 4.0}, mesh},
                 R"({
  "style": "custom",
  "bend": 0.0,
  "hDistort": 0.0,
  "vDistort": 0.0,
  "vertical": false,
  "bounds": [
    -1.0,
    2.0,
    3.0,
    4.0
  ],
  "mesh": {
    "us": [
      0.0,
      1.0
    ],
    "vs": [
      0.0,
      0.25,
      1.0
    ],
    "points": [
      [
        1.5,
        -2.0
      ],
      [
        3.0,
        1e+20
      ]
    ]
  }
})");
}

TEST(ManifestWarp, StyleNames) {
  // The position of each name must equal the numeric value of its WarpStyle enumerator, since the
  // loop casts the index to the style. A style inserted in the middle of the enumeration needs its
  // name at the same place here, or every later pair is off by one.
  const char* ids[] = {"none",  "custom",     "arc",        "arcLower", "arcUpper", "arch",
                       "bulge", "shellLower", "shellUpper", "flag",     "wave",     "fish",
                       "rise",  "fisheye",    "inflate",    "squeeze",  "twist"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    const auto style = static_cast<WarpStyle>(i);
    // The writer is checked against the literal name first. The read back alone would not notice a
    // name that is misspelled in the same way on both sides.
    EXPECT_EQ(pretty(style), "\"" + std::string(ids[i]) + "\"");
    EXPECT_EQ(read_ok<WarpStyle>(pretty(style), kBuffered), style);
  }
  // The object form with the style as its single key reads like the bare string, with null or an
  // empty object as the value.
  EXPECT_EQ(read_ok<WarpStyle>(R"({"arc":null})", kBuffered), WarpStyle::Arc);
  EXPECT_EQ(read_ok<WarpStyle>(R"({"arc":{}})", kBuffered), WarpStyle::Arc);
}

TEST(ManifestWarp, DefaultsAndArrayForms) {
  // style and bounds are the two required members; the numbers default to 0, vertical to false and
  // mesh to none.
  const Warp plain{WarpStyle::None, 0.0, 0.0, 0.0, false, Bounds{}, std::nullopt};
  EXPECT_EQ(read_ok<Warp>(R"({"style":"none","bounds":[0,0,0,0]})", kBuffered), plain);
  // Integers read as floats; keys the record does not have are skipped.
  const Warp bent{WarpStyle::Flag, 50.0, 0.0, 0.0, false, Bounds{0, 0, 10, 20}, std::nullopt};
  // grid is not a member and is skipped, and an explicit null mesh means the same as no mesh key.
  EXPECT_EQ(
      read_ok<Warp>(R"({"grid":[3,3],"bounds":[0,0,10,20],"bend":50,"style":"flag","mesh":null})",
                    kBuffered),
      bent);
  // bounds is required and stands sixth, so an array must spell out all the elements before it,
  // even those that have defaults as keys. Just the mesh at the end may be left off.
  EXPECT_EQ(read_ok<Warp>(R"(["flag",50,0,0,false,[0,0,10,20]])", kBuffered), bent);
  EXPECT_EQ(read_ok<Warp>(R"(["flag",50,0,0,false,[0,0,10,20],null])", kBuffered), bent);
  // The array form is us, vs, points, and each point is itself a pair.
  EXPECT_EQ(read_ok<BezierMesh>(R"([[0,1],[0,1],[[1,2]]])", kBuffered),
            (BezierMesh{{0, 1}, {0, 1}, {{1, 2}}}));
  // A mesh that does not match its splits loads; a box without area leaves points in place.
  const Warp odd = read_ok<Warp>(
      R"({"style":"custom","bounds":[5,0,5,10],"mesh":{"us":[0],"vs":[],"points":[[1,1]]}})",
      kBuffered);
  // Stops the test if the mesh was lost, because the mapping below is meant to run with the odd
  // mesh present.
  ASSERT_TRUE(odd.mesh);
  // The box runs from 5 to 5 in one direction, so it has no extent there to scale a position by.
  // map() then returns its input: 7, 3 stays 7, 3, and the single point of the mesh has no effect.
  EXPECT_EQ(odd.map(Point{7.0, 3.0}), (Point{7.0, 3.0}));
  // At the top level null reads as an empty optional, whereas a plain Warp must be an object or an
  // array.
  EXPECT_EQ(read_ok<std::optional<Warp>>("null", kBuffered), std::nullopt);
}

TEST(ManifestWarp, Refusals) {
  // ["arc"] and ["arc",1,2] both report length 5. The elements at positions 1 to 4 have defaults
  // and are passed over, and bounds at position 5 is the first required one missing. Style names
  // are case sensitive, so "Arc" is unknown. Bounds must have exactly four numbers: three are too
  // few on both paths with one message, five are too many with a message for each path.
  expect_cases<Warp>({
      {"{}", "missing field `style`", nullptr},
      {R"({"bounds":[0,0,1,1]})", "missing field `style`", nullptr},
      {R"({"style":"arc"})", "missing field `bounds`", nullptr},
      {"[]", "invalid length 0, expected struct Warp with 7 elements", nullptr},
      {R"(["arc"])", "invalid length 5, expected struct Warp with 7 elements", nullptr},
      {R"(["arc",1,2])", "invalid length 5, expected struct Warp with 7 elements", nullptr},
      {R"(["arc",0,0,0,false,[0,0,1,1],null,1])",
       "invalid length 8, expected fewer elements in array",
       "invalid length 8, expected 7 elements in sequence"},
      {R"("arc")", "invalid type: string \"arc\", expected struct Warp", nullptr},
      {R"({"style":"Arc","bounds":[0,0,1,1]})",
       "unknown variant `Arc`, expected one of `none`, `custom`, `arc`, `arcLower`, `arcUpper`, "
       "`arch`, `bulge`, "
       "`shellLower`, `shellUpper`, `flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, "
       "`squeeze`, `twist`",
       nullptr},
      {R"({"style":2,"bounds":[0,0,1,1]})", "invalid type: integer `2`, expected string or map",
       nullptr},
      {R"({"style":{},"bounds":[0,0,1,1]})", "invalid value: map, expected map with a single key",
       nullptr},
      {R"({"style":{"arc":null,"flag":null},"bounds":[0,0,1,1]})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"style":{"arc":1},"bounds":[0,0,1,1]})", "invalid type: integer `1`, expected unit",
       nullptr},
      {R"({"style":"arc","bend":"50","bounds":[0,0,1,1]})",
       "invalid type: string \"50\", expected f64", nullptr},
      {R"({"style":"arc","hDistort":null,"bounds":[0,0,1,1]})", "invalid type: null, expected f64",
       nullptr},
      {R"({"style":"arc","vertical":0,"bounds":[0,0,1,1]})",
       "invalid type: integer `0`, expected a boolean", nullptr},
      {R"({"style":"arc","bounds":[0,0,1]})", "invalid length 3, expected an array of length 4",
       nullptr},
      {R"({"style":"arc","bounds":[0,0,1,1,1]})",
       "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"style":"arc","bounds":{}})", "invalid type: map, expected an array of length 4",
       nullptr},
      {R"({"style":"arc","bounds":[0,null,1,1]})", "invalid type: null, expected f64", nullptr},
      {R"({"style":"custom","bounds":[0,0,1,1],"mesh":{}})", "missing field `us`", nullptr},
      {R"({"style":"custom","bounds":[0,0,1,1],"mesh":5})",
       "invalid type: integer `5`, expected struct BezierMesh", nullptr},
  });
  // All three lists are required, and an empty list counts as present. Points are read from pairs
  // here, so the object form with x and y, which the knots of manifest paths accept, is refused.
  expect_cases<BezierMesh>({
      {R"({"us":[0,1],"vs":[0,1]})", "missing field `points`", nullptr},
      {R"({"us":[0,1],"points":[]})", "missing field `vs`", nullptr},
      {R"([[0,1],[0,1]])", "invalid length 2, expected struct BezierMesh with 3 elements", nullptr},
      {R"([[],[],[],[]])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"us":0,"vs":[],"points":[]})", "invalid type: integer `0`, expected a sequence",
       nullptr},
      {R"({"us":[],"vs":[],"points":[{"x":1,"y":2}]})",
       "invalid type: map, expected an array of length 2", nullptr},
      {R"({"us":[],"vs":[],"points":[[1]]})", "invalid length 1, expected an array of length 2",
       nullptr},
      {R"({"us":[],"vs":[],"points":[[1,2,3]]})",
       "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
}

TEST(ManifestTextPath, FixtureAndForms) {
  TextPath path;
  // A segment is exactly four points of two floats each. The values include 0.1f, which has to be
  // written as 0.1 and not with the digits of its double value.
  path.segments.push_back({{{0.0f, 0.0f}, {10.0f, -5.5f}, {20.0f, 0.1f}, {30.0f, 0.0f}}});
  path.closed = true;
  path.start = 1.25f;
  expect_fixture(path, R"({
  "segments": [
    [
      [
        0.0,
        0.0
      ],
      [
        10.0,
        -5.5
      ],
      [
        20.0,
        0.1
      ],
      [
        30.0,
        0.0
      ]
    ]
  ],
  "closed": true,
  "start": 1.25
})");
  // The text equals a default TextPath: no segments, open, start 0. The keys still have to be
  // there, since the reader gives none of the three a default.
  EXPECT_EQ(read_ok<TextPath>(R"({"start":0,"closed":false,"segments":[],"extra":1})", kBuffered),
            TextPath{});
  // Reading the brackets from the outside in: the path, its list of segments, the one segment, its
  // first point. The values after the list are closed and start.
  EXPECT_EQ(read_ok<TextPath>(R"([[[[0,0],[10,-5.5],[20,0.1],[30,0]]],true,1.25])", kBuffered),
            path);
  // The later rows go down one level at a time, from the list to a segment, a point and a number.
  // Each level reports its own length or type: a segment of three points fails against 4, while
  // the point [3] fails against 2. A null start is refused as a wrong type, not taken as 0.
  expect_cases<TextPath>({
      {R"({"closed":true,"start":0})", "missing field `segments`", nullptr},
      {R"({"segments":[],"start":0})", "missing field `closed`", nullptr},
      {R"({"segments":[],"closed":true})", "missing field `start`", nullptr},
      {R"([[],true])", "invalid length 2, expected struct TextPath with 3 elements", nullptr},
      {R"([[],true,0,1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {"7", "invalid type: integer `7`, expected struct TextPath", nullptr},
      {R"({"segments":{},"closed":true,"start":0})", "invalid type: map, expected a sequence",
       nullptr},
      {R"({"segments":[[[0,0],[1,1],[2,2]]],"closed":true,"start":0})",
       "invalid length 3, expected an array of length 4", nullptr},
      {R"({"segments":[[[0,0],[1,1],[2,2],[3,3],[4,4]]],"closed":true,"start":0})",
       "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"segments":[[[0,0],[1,1],[2,2],[3]]],"closed":true,"start":0})",
       "invalid length 1, expected an array of length 2", nullptr},
      {R"({"segments":[[[0,0],[1,1],[2,2],"p"]],"closed":true,"start":0})",
       "invalid type: string \"p\", expected an array of length 2", nullptr},
      {R"({"segments":[[[0,0],[1,1],[2,2],[3,null]]],"closed":true,"start":0})",
       "invalid type: null, expected f32", nullptr},
      {R"({"segments":[],"closed":1,"start":0})", "invalid type: integer `1`, expected a boolean",
       nullptr},
      {R"({"segments":[],"closed":true,"start":null})", "invalid type: null, expected f32",
       nullptr},
  });
}

TEST(ManifestTextWarp, FixtureAndForms) {
  // The style is a plain string here and not a WarpStyle, so it is stored as "warpArc", a name
  // that the style table above does not have.
  const TextWarp arc{"warpArc", 50.0f, -10.0f, 0.1f, false};
  expect_fixture(arc, R"({
  "style": "warpArc",
  "value": 50.0,
  "horizontal_distortion": -10.0,
  "vertical_distortion": 0.1,
  "horizontal": false
})");
  // Any string is kept, also a preset id or the no-warp keyword; integers read as floats.
  for (const char* style : {"arc", "warpNone", ""}) {
    // The style is pasted between quotes without escaping, which works for these three values
    // because none contains a quote or a backslash.
    const std::string text =
        std::string(R"({"style":")") + style +
        R"(","value":50,"horizontal_distortion":0,"vertical_distortion":0,"horizontal":true,"x":1})";
    const TextWarp read = read_ok<TextWarp>(text, kBuffered);
    // The text is added to the failure message, so a failing run shows which of the three styles
    // it was.
    EXPECT_EQ(read, (TextWarp{style, 50.0f, 0.0f, 0.0f, true})) << text;
  }
  // The positions follow the written order of the keys: style, value, horizontal_distortion,
  // vertical_distortion, horizontal.
  EXPECT_EQ(read_ok<TextWarp>(R"(["warpArc",50,-10,0.1,false])", kBuffered), arc);
  // No member has a default. {"horizontal":true} lacks four members and names style, the first in
  // order, and an array of three elements reports length 3 because the very next one is required.
  // Though any string passes as a style, a number does not.
  expect_cases<TextWarp>({
      {R"({"style":"warpArc","value":1,"horizontal_distortion":0,"vertical_distortion":0})",
       "missing field `horizontal`", nullptr},
      {R"({"horizontal":true})", "missing field `style`", nullptr},
      {R"({"style":"warpArc","horizontal_distortion":0,"vertical_distortion":0,"horizontal":true})",
       "missing field `value`", nullptr},
      {R"(["warpArc",1,0])", "invalid length 3, expected struct TextWarp with 5 elements", nullptr},
      {R"(["warpArc",1,0,0,true,0])", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {R"("warpArc")", "invalid type: string \"warpArc\", expected struct TextWarp", nullptr},
      {R"({"style":1,"value":1,"horizontal_distortion":0,"vertical_distortion":0,"horizontal":true})",
       "invalid type: integer `1`, expected a string", nullptr},
      {R"({"style":"warpArc","value":"1","horizontal_distortion":0,"vertical_distortion":0,"horizontal":true})",
       "invalid type: string \"1\", expected f32", nullptr},
      {R"({"style":"warpArc","value":1,"horizontal_distortion":0,"vertical_distortion":0,"horizontal":null})",
       "invalid type: null, expected a boolean", nullptr},
  });
}

}  // namespace
