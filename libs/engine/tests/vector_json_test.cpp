// The vector commands' parameter readers and their path, colour, fill and stroke JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_engine/param_read.hpp"
#include "vector/vector_cmds.hpp"
#include "vector/vector_params.hpp"

namespace corvanthel_engine::vector_cmds {
namespace vector_json_test {
namespace {

// Bad JSON in a test's own text is recorded as a failure and null is returned, so the test carries
// on. Null is also a valid input in several tables, so the recorded failure is the only sign of a
// typing mistake.
json::Value J(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The fourth channel is unused for RGB and stays 0; alpha is held apart from the channels.
// Comparisons are exact, so keep it 0.
Color rgba(float r, float g, float b, float a = 1.0f) {
  return Color{corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// The vector commands read their points and numbers through the shared readers, by their
// declarations (the line's "from" and "weight" here).
TEST(VectorReadersTest, NumsF64pWithAndRadii) {
  const params::Decl& from = decls::kFrom;
  const params::Decl& weight = decls::kWeight;
  // Numbers after the second are ignored, but a pair that is too short or holds a string is
  // refused whole in the loop below.
  EXPECT_EQ(params::read_pair(J(R"({"from": [1, 2, 3]})"), from), (std::array<double, 2>{1, 2}));
  EXPECT_EQ(params::read_pair(J(R"({"from": [-1.5, 2]})"), from), (std::array<double, 2>{-1.5, 2}));
  for (const char* text :
       {R"({"from": [1, "2"]})", R"({"from": [1]})", R"({"from": 3})", "[1, 2]", "{}"})
    EXPECT_FALSE(params::read_pair(J(text), from)) << text;

  // Only a real JSON number counts: true is not read as 1, and a params value that is not an
  // object gives nothing instead of failing.
  EXPECT_EQ(params::given_number(J(R"({"weight": 3})"), weight), 3.0);
  EXPECT_FALSE(params::given_number(J(R"({"weight": true})"), weight));
  EXPECT_FALSE(params::given_number(J("null"), weight));

  // Adding a key to null starts a new object; adding one that exists replaces its value and leaves
  // the other keys alone.
  EXPECT_EQ(json::write_compact(with(json::Value(), "a", 1)), R"({"a":1})");
  EXPECT_EQ(json::write_compact(with(J(R"({"a": 1, "b": 2})"), "a", "x")), R"({"a":"x","b":2})");

  struct Case {
    const char* params;
    std::optional<std::array<double, 4>> radii;
  };
  // `radii` decides as soon as it is present: with [1, 2, 3] or "x" the result is empty and the
  // valid `radius` of 4 is not used instead. A single number fills the four corners, and a fifth
  // entry is dropped.
  const Case cases[] = {
      {R"({"radii": [1, 2, 3], "radius": 4})", std::nullopt},
      {R"({"radii": "x", "radius": 4})", std::nullopt},
      {R"({"radius": 4})", std::array<double, 4>{4, 4, 4, 4}},
      {R"({"radii": 2.5})", std::array<double, 4>{2.5, 2.5, 2.5, 2.5}},
      {R"({"radii": [1, 2, 3, 4, 5]})", std::array<double, 4>{1, 2, 3, 4}},
      {R"({"radii": [1, 2, "3", 4]})", std::nullopt},
      {R"({"radius": "4"})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(radii(J(c.params)), c.radii) << c.params;
  EXPECT_EQ(to_string(bad("shape.create", "`rect`: [x, y, w, h] is required")),
            "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required");
}

TEST(PathJsonTest, WritesTheDocumentedFormAndReadsItBack) {
  // A knot given as a bare pair is a corner: both control points sit on the anchor. They are
  // written as absolute positions, so the knot at 10, 0 has `in` and `out` of 10, 0 and not 0, 0.
  const auto path =
      parse_path(J(R"({"subpaths": [{"knots": [[0, 0], [10, 0]], "closed": false}]})"));
  ASSERT_TRUE(path) << to_string(path.error());
  const std::string written = json::write_compact(path_json(*path));
  EXPECT_EQ(
      written,
      R"({"fillRule":"nonzero","inverted":false,"subpaths":[{"closed":false,"knots":[)"
      R"({"anchor":[0.0,0.0],"in":[0.0,0.0],"out":[0.0,0.0],"smooth":false},)"
      R"({"anchor":[10.0,0.0],"in":[10.0,0.0],"out":[10.0,0.0],"smooth":false}],"op":"combine"}]})");
  // Equality here compares two results, so a failure to parse the written text would fail the test
  // as well.
  EXPECT_EQ(parse_path(J(written)), path);

  // Every operation, both fill rules, inversion, smooth knots and awkward coordinates survive.
  vec::Path all;
  all.fill_rule = vec::FillRule::EvenOdd;
  all.inverted = true;
  // The casts cover operations 0 to 4, so an operation added after those needs a higher bound
  // here. Even ones are closed and odd ones open, which tests both states. The coordinates catch
  // lost precision: 1/3 has no short decimal form and 5e-324 is the smallest positive double.
  for (int op = 0; op < 5; ++op)
    all.subpaths.push_back(
        {op % 2 == 0,
         {{{0.1, -1e300}, {1.0 / 3, 2}, {5e-324, 7}, true}, vec::Knot::corner({double(op), 1})},
         vec::PathOp(op)});
  EXPECT_EQ(parse_path(J(json::write_compact(path_json(all)))), all);
}

TEST(PathJsonTest, ReadsLeniently) {
  struct Case {
    const char* text;
    vec::Path expected;
  };
  // Expected from a knot whose `out` is "bad": an unreadable control point falls back to the
  // anchor, here 1, 2.
  const vec::Knot a12{{1, 2}, {0, 2}, {1, 2}, false};
  // Here `in` is "bad" but `in_ctrl` is readable, so the reader goes on to the other spelling and
  // takes 3, 4.
  const vec::Knot a12b{{1, 2}, {3, 4}, {1, 2}, true};
  // Values of the wrong type keep their defaults: `closed` "yes" stays true, `op` 3 stays combine
  // and `inverted` "yes" stays false. Names ignore case and have synonyms, such as "Minus" for
  // subtract and both "union" and "add" for combine. Unlike the control points, a `fillRule` of
  // the wrong type hides a good `fill_rule`: 1 beside "evenodd" still gives nonzero.
  const Case cases[] = {
      {R"({"subpaths": []})", {}},
      {R"({"subpaths": [{"knots": []}]})", {{{true, {}, vec::PathOp::Combine}}}},
      {R"({"subpaths": [{"knots": [[5, 7, 9]], "closed": "yes", "op": 3}]})",
       {{{true, {vec::Knot::corner({5, 7})}, vec::PathOp::Combine}}}},
      {R"({"subpaths": [{"knots": [{"anchor": {"x": 1, "y": 2}, "inCtrl": [0, 2], "out": "bad"}],
           "op": "XOR"}]})",
       {{{true, {a12}, vec::PathOp::Exclude}}}},
      {R"({"subpaths": [{"knots": [{"anchor": [1, 2], "in": "bad", "in_ctrl": [3, 4], "smooth": true}],
           "op": "Minus", "closed": false}], "inverted": true})",
       {{{false, {a12b}, vec::PathOp::Subtract}}, vec::FillRule::NonZero, true}},
      {R"({"subpaths": [], "fillRule": "EVEN_ODD"})", {{}, vec::FillRule::EvenOdd, false}},
      {R"({"subpaths": [], "fill_rule": "even-odd"})", {{}, vec::FillRule::EvenOdd, false}},
      {R"({"subpaths": [], "fillRule": "odd"})", {}},
      {R"({"subpaths": [], "fillRule": 1, "fill_rule": "evenodd"})", {}},
      {R"({"subpaths": [{"knots": [], "op": "union"}, {"knots": [], "op": "join"}, {"knots": [], "op": "add"}],
           "inverted": "yes"})",
       {{{true, {}, vec::PathOp::Combine},
         {true, {}, vec::PathOp::Join},
         {true, {}, vec::PathOp::Combine}}}},
  };
  for (const Case& c : cases) {
    const auto path = parse_path(J(c.text));
    ASSERT_TRUE(path) << c.text << ": " << to_string(path.error());
    EXPECT_EQ(*path, c.expected) << c.text;
  }
}

TEST(PathJsonTest, Faults) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Positions count from zero as subpath.knot, so 1.2 is the third knot of the second subpath. An
  // unknown fill rule is passed over, but an unknown operation name is an error and is quoted with
  // its case as given.
  const Case cases[] = {
      {"[]", "path needs `subpaths`"},
      {R"({"subpaths": {}})", "path needs `subpaths`"},
      {R"({"subpaths": [{"knots": []}, []]})", "subpath 1 needs `knots`"},
      {R"({"subpaths": [{"knots": [[0, 0], ["a", 1]]}]})", "knot 0.1: expected [x, y]"},
      {R"({"subpaths": [{"knots": [[1]]}]})", "knot 0.0: expected [x, y]"},
      {R"({"subpaths": [{"knots": []}, {"knots": [[0, 0], [1, 1], {"x": 1}]}]})",
       "knot 1.2: missing anchor"},
      {R"({"subpaths": [{"knots": [7]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [{"anchor": null}]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [], "op": "merge"}]})", "subpath 0: unknown op `merge`"},
      // Knot faults come before the op fault of their subpath, earlier subpaths first.
      {R"({"subpaths": [{"knots": [5], "op": "Merge"}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths": [{"knots": [], "op": "Merge"}, {"knots": [5]}]})",
       "subpath 0: unknown op `Merge`"},
  };
  for (const Case& c : cases) {
    const auto path = parse_path(J(c.text));
    ASSERT_FALSE(path) << c.text;
    EXPECT_EQ(path.error(), EngineError::failed(c.error)) << c.text;
  }
  // A coordinate that is not finite is written as null and then read as a missing anchor, or
  // passed over as a control point.
  vec::Path nan{
      {{true, {{{std::nan(""), 0}, {1, 1}, {std::numeric_limits<double>::infinity(), 0}, false}}}}};
  const std::string written = json::write_compact(path_json(nan));
  // Only the bad coordinate turns into null; the 0 beside it is kept. The reader then refuses the
  // pair as a whole.
  EXPECT_NE(written.find(R"("anchor":[null,0.0])"), std::string::npos) << written;
  EXPECT_EQ(parse_path(J(written)).error(), EngineError::failed("knot 0.0: missing anchor"));
}

TEST(FillJsonTest, Colours) {
  struct Case {
    const char* text;
    std::optional<Color> colour;
  };
  // Leading # signs are optional and may repeat, but exactly six or eight hex digits must follow.
  // In an array a channel that is not a number becomes 0, a missing alpha is 1, entries past the
  // fourth are ignored, and values outside 0 to 1 are kept, as in [2, -1, 0]. Fewer than three
  // entries is no colour.
  const Case cases[] = {
      {R"("##ff0000")", rgba(1, 0, 0)},
      {R"("ff0000")", rgba(1, 0, 0)},
      {R"("#FF000080")", rgba(1, 0, 0, 128.0f / 255)},
      {R"("#f00")", std::nullopt},
      {R"("#ff00zz")", std::nullopt},
      {R"("#ff00000")", std::nullopt},
      {"[1, 0, 0]", rgba(1, 0, 0)},
      {"[1, 0, 0, 0.5, 7]", rgba(1, 0, 0, 0.5f)},
      {R"([1, "x", 0])", rgba(1, 0, 0)},
      {R"(["a", "b", "c"])", rgba(0, 0, 0)},
      {"[2, -1, 0]", rgba(2, -1, 0)},
      {"[1, 0]", std::nullopt},
      {"1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(color(J(c.text)), c.colour) << c.text;

  struct Written {
    Color colour;
    const char* hex;
  };
  // Writing clamps where reading does not: 2 becomes ff and -1 becomes 00. A channel is scaled by
  // 255 and rounded, so 0.5 gives 127.5 and then 80 in hex, and NaN is written as 00. The alpha
  // digits are left out at full opacity, so 1.5 clamps to 1 and shows none, while -0.5 shows 00.
  const Written written[] = {
      {rgba(1, 0, 0, 0.5f), "#ff000080"},
      {rgba(1, 0, 0), "#ff0000"},
      {rgba(2, -1, 0.5f, 1.5f), "#ff0080"},
      {rgba(0, 0, 1, -0.5f), "#0000ff00"},
      {rgba(std::nanf(""), 0.2f, 0.8f), "#0033cc"},
      {Color{corvanthel_color::ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1.0f}, "#808080"},
  };
  for (const Written& w : written) EXPECT_EQ(hex(w.colour), w.hex) << w.hex;
}

TEST(FillJsonTest, FillsReadAndWritten) {
  const Color black = rgba(0, 0, 0), white = rgba(1, 1, 1);
  // What an empty gradient object must read as: black to white at 90 degrees. The fields not set
  // here keep the struct's own defaults.
  Fill::Gradient ramp;
  ramp.stops = {{0.0f, black}, {1.0f, white}};
  ramp.angle = 90;
  ramp.align = true;
  struct Case {
    const char* text;
    std::optional<Fill> fill;
    const char* written;  // compact JSON of the fill read, or null for none
  };
  // A `stops` list that is given but empty stays empty; the black to white ramp stands in only
  // when the key is absent.
  Fill::Gradient empty = ramp;
  empty.stops.clear();
  // The row for this one lists four stops. [0.5] has no colour and ["x", "#ffffff"] has no numeric
  // position, so both are dropped and the stops at 0 and 0.3 remain. Scale is a percentage in JSON
  // and a factor in memory: 50 becomes 0.5.
  Fill::Gradient two = ramp;
  two.stops = {{0.0f, black}, {0.3f, white}};
  two.style = corvanthel_doc::GradientStyle::Diamond;
  two.angle = -45;
  two.scale = 0.5f;
  two.reverse = true;
  Fill::Pattern bubbles;
  bubbles.name = "Bubbles";
  bubbles.scale = 0.5f;
  bubbles.link = true;
  // A gradient wins when a pattern is given too, and `true` gives the default one. Style names are
  // case sensitive, so "Radial" falls back to linear without an error. Stop positions are floats
  // written as doubles, which is why 0.3 appears as 0.30000001192092896.
  const Case cases[] = {
      {"null", std::nullopt, nullptr},
      {R"("#ff0000")", Fill{Fill::Solid{rgba(1, 0, 0)}}, R"("#ff0000")"},
      {R"({"gradient": {}})", Fill{ramp},
       R"({"gradient":{"angle":90.0,"reverse":false,"scale":100.0,"stops":[[0.0,"#000000"],[1.0,"#ffffff"]],"style":"linear"}})"},
      {R"({"gradient": true, "pattern": "x"})", Fill{ramp}, nullptr},
      {R"({"gradient": {"stops": []}})", Fill{empty}, nullptr},
      {R"({"gradient": {"style": "Radial"}})", Fill{ramp}, nullptr},
      {R"({"gradient": {"stops": [[0, "#000000"], [0.5], [0.3, [1, 1, 1]], ["x", "#ffffff"]],
           "style": "diamond", "angle": -45, "scale": 50, "reverse": true}})",
       Fill{two},
       R"({"gradient":{"angle":-45.0,"reverse":true,"scale":50.0,"stops":[[0.0,"#000000"],[0.30000001192092896,"#ffffff"]],"style":"diamond"}})"},
      {R"({"pattern": "Bubbles", "scale": 50})", Fill{bubbles},
       R"({"pattern":"Bubbles","scale":50.0})"},
  };
  for (const Case& c : cases) {
    // The result wraps an optional: null input is a success that holds no fill, while an
    // unreadable fill is an error. That is why the fill itself takes two dereferences below.
    const auto fill = parse_fill(J(c.text));
    ASSERT_TRUE(fill) << c.text << ": " << to_string(fill.error());
    EXPECT_EQ(*fill, c.fill) << c.text;
    if (c.written != nullptr) {
      EXPECT_EQ(json::write_compact(fill_json(**fill)), c.written);
      // The written form has no key for `align` or `link`. The round trip holds because the reader
      // sets both to true, so a change to either default there breaks this line.
      EXPECT_EQ(parse_fill(fill_json(**fill)), fill) << c.written;
    }
  }
  for (const char* text : {R"("#f00")", "[1, 0]", R"({"pattern": 3})", "true", "{}"}) {
    const auto fill = parse_fill(J(text));
    ASSERT_FALSE(fill) << text;
    EXPECT_EQ(fill.error(),
              EngineError::failed("unrecognised fill " + json::write_compact(J(text))));
  }
  // The loop builds its expected message with the same JSON writer, so this one spells the text
  // out in full.
  EXPECT_EQ(parse_fill(J(R"({"pattern": 3})")).error(),
            EngineError::failed(R"(unrecognised fill {"pattern":3})"));
}

TEST(StrokeJsonTest, FieldsMergeIntoTheBase) {
  const Color fg = rgba(0.2f, 0.4f, 0.6f);
  // Stands for a stroke the shape already has. Its width of 10 and its blue paint differ from the
  // defaults, so a row shows whether the reader began from it or from a fresh default.
  vec::ShapeStroke blue = default_stroke(rgba(0, 0, 1));
  blue.width = 10;
  struct Case {
    const char* text;
    std::optional<vec::ShapeStroke> current;
    std::optional<vec::ShapeStroke> expected;
  };
  // Takes the stroke by value, so a row's edit leaves `base` and `blue` as they are for the other
  // rows.
  auto changed = [](vec::ShapeStroke s, auto f) {
    f(s);
    return s;
  };
  const vec::ShapeStroke base = default_stroke(fg);
  // null and false remove the stroke even when there is a current one, true gives the default, and
  // another value that is not an object keeps the current one. An object changes only the keys it
  // names. Limits are applied quietly: width -2 becomes 0, opacity 150 becomes 1 and a miter limit
  // of 0.5 becomes 1.
  const Case cases[] = {
      {"null", blue, std::nullopt},
      {"false", blue, std::nullopt},
      {"true", std::nullopt, base},
      {"3", blue, blue},
      {R"({"width": -2})", std::nullopt, changed(base, [](auto& s) { s.width = 0; })},
      {R"({"opacity": 150})", std::nullopt, changed(base, [](auto& s) { s.opacity = 1; })},
      {R"({"opacity": 50})", blue, changed(blue, [](auto& s) { s.opacity = 0.5f; })},
      {R"({"miterLimit": 0.5})", std::nullopt, changed(base, [](auto& s) { s.miter_limit = 1; })},
      {R"({"dashes": [4, "x", -1], "dashOffset": -3})", std::nullopt,
       changed(base,
               [](auto& s) {
                 // From [4, "x", -1] the string is dropped and the negative length is raised to 0,
                 // so two entries remain. The offset may be negative and is kept.
                 s.dashes = {4, 0};
                 s.dash_offset = -3;
               })},
      {R"({"dashes": null})",
       changed(base,
               [](auto& s) {
                 // The current stroke has dashes and the row passes null, which empties the list
                 // and so gives `base` again.
                 s.dashes = {1, 2};
               }),
       base},
      {R"({"align": "centre", "cap": "round", "join": "bevel"})", blue,
       changed(blue,
               [](auto& s) {
                 // Only cap and join are expected to change. In the next row `cap` is 1 and
                 // `width` is "3"; values of the wrong type are skipped there, not reported.
                 s.cap = vec::LineCap::Round;
                 s.join = vec::LineJoin::Bevel;
               })},
      {R"({"align": "outside", "cap": 1, "width": "3"})", blue,
       changed(blue, [](auto& s) { s.align = vec::StrokeAlign::Outside; })},
      {R"({"fill": "#ff0000"})", blue,
       changed(blue, [](auto& s) { s.paint = Fill{Fill::Solid{rgba(1, 0, 0)}}; })},
      {R"({"color": "#00ff00", "fill": "#ff0000"})", blue,
       changed(blue, [](auto& s) { s.paint = Fill{Fill::Solid{rgba(0, 1, 0)}}; })},
  };
  for (const Case& c : cases) {
    const auto s = parse_stroke(J(c.text), c.current, fg);
    ASSERT_TRUE(s) << c.text << ": " << to_string(s.error());
    EXPECT_EQ(*s, c.expected) << c.text;
  }
  // The table's expectations are built from the default stroke and would move along with it, so
  // the default values are pinned here.
  EXPECT_EQ(base.width, 3.0f);
  EXPECT_EQ(base.miter_limit, 100.0f);
  EXPECT_EQ(base.paint, Fill{Fill::Solid{fg}});

  struct Fault {
    const char* text;
    const char* error;
  };
  // A null colour is refused although the fill reader accepts null, because removing the stroke is
  // done with a null stroke. Names are matched by case, so "Round" is unknown where "round" works.
  // In the last row `dashes` comes first in the text, yet the colour's fault is the one reported.
  const Fault faults[] = {
      {R"({"color": null})", "stroke colour cannot be null"},
      {R"({"fill": null})", "stroke colour cannot be null"},
      {R"({"color": "#f00"})", R"(unrecognised fill "#f00")"},
      {R"({"align": "middle"})", "unknown align `middle`"},
      {R"({"cap": "Round"})", "unknown cap `Round`"},
      {R"({"join": "mitre"})", "unknown join `mitre`"},
      {R"({"dashes": 4})", "`dashes` must be an array (multiples of the width)"},
      // Keys are applied in table order: the first fault wins.
      {R"({"dashes": 4, "cap": "x", "color": null})", "stroke colour cannot be null"},
  };
  for (const Fault& f : faults) {
    const auto s = parse_stroke(J(f.text), blue, fg);
    ASSERT_FALSE(s) << f.text;
    EXPECT_EQ(s.error(), EngineError::failed(f.error));
  }
}

TEST(StrokeJsonTest, Written) {
  vec::ShapeStroke s = default_stroke(rgba(1, 0, 0, 0.5f));
  // Opacity is turned into a percentage in float arithmetic before it is widened: 0.3f times 100
  // rounds to 30.000001907348633. Doing the product in double would change the expected text.
  s.opacity = 0.3f;
  s.align = vec::StrokeAlign::Center;
  s.dashes = {2, 0.5f};
  // JSON has no infinity, so the offset is written as null. It must be finite again before the
  // round trip below.
  s.dash_offset = std::numeric_limits<float>::infinity();
  EXPECT_EQ(
      json::write_compact(stroke_json(s)),
      R"({"align":"center","cap":"butt","dashOffset":null,"dashes":[2.0,0.5],"fill":"#ff000080",)"
      R"("join":"miter","miterLimit":100.0,"opacity":30.000001907348633,"width":3.0})");
  // Read back, the stroke is the same (its colour one that bytes hold exactly).
  s.dash_offset = 1;
  // An alpha of 0.5 is written as 80 in hex and reads back as 128/255, which is not equal to 0.5.
  // 51/255 is exactly the byte 33.
  s.paint = Fill{Fill::Solid{rgba(1, 0, 0, 51.0f / 255)}};
  // There is no current stroke and the foreground is black, so the red paint and the other changed
  // values can come only from the JSON. Opacity must also land on exactly 0.3f after the division
  // by 100.
  EXPECT_EQ(parse_stroke(stroke_json(s), std::nullopt, rgba(0, 0, 0)), s);
}

}  // namespace
}  // namespace vector_json_test
}  // namespace corvanthel_engine::vector_cmds
