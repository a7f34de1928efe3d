// Paths in the manifest: written text against fixtures written by hand, round trips, defaults
// and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvanthel_doc/vector_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::vector::ClippingPath;
using corvanthel_doc::vector::FillRule;
using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::Path;
using corvanthel_doc::vector::PathOp;
using corvanthel_doc::vector::Point;
using corvanthel_doc::vector::Subpath;
using corvanthel_doc::vector::VectorMask;

// The layout of this text is itself under test: members stand in the order closed, knots, op,
// whole numbers keep a ".0", 1e300 is spelled 1e+300, and an empty list stays on one line as [].
// Any change here has to be matched in two_subpaths(), which builds the same value in memory.
constexpr std::string_view kTwoSubpaths = R"({
  "subpaths": [
    {
      "closed": true,
      "knots": [
        {
          "anchor": {
            "x": 10.0,
            "y": -2.5
          },
          "in_ctrl": {
            "x": 8.25,
            "y": 0.1
          },
          "out_ctrl": {
            "x": 12.0,
            "y": -5.0
          },
          "smooth": true
        },
        {
          "anchor": {
            "x": 1e+300,
            "y": 0.0
          },
          "in_ctrl": {
            "x": 1e+300,
            "y": 0.0
          },
          "out_ctrl": {
            "x": 1e+300,
            "y": 0.0
          },
          "smooth": false
        }
      ],
      "op": "Combine"
    },
    {
      "closed": false,
      "knots": [],
      "op": "Exclude"
    }
  ],
  "fill_rule": "EvenOdd",
  "inverted": true
})";

// Builds the value that kTwoSubpaths spells out. The mask round trips below use it too, as a path
// in which the fill rule and the inversion both differ from their defaults.
Path two_subpaths() {
  Path p;
  // Members are filled by position: closed, knots, op for a Subpath, and anchor, in_ctrl,
  // out_ctrl, smooth for a Knot. Knot::corner puts the same point in all three places and leaves
  // smooth false, which is why the second knot of the fixture repeats 1e+300, 0.0 three times.
  p.subpaths.push_back(Subpath{true,
                               {Knot{{10.0, -2.5}, {8.25, 0.1}, {12.0, -5.0}, true}, Knot::corner({1e300, 0.0})},
                               PathOp::Combine});
  // An open subpath without knots is a valid value and must survive as an empty list rather than
  // be dropped.
  p.subpaths.push_back(Subpath{false, {}, PathOp::Exclude});
  p.fill_rule = FillRule::EvenOdd;
  p.inverted = true;
  return p;
}

TEST(ManifestPath, FixturesWrittenByHand) {
  expect_fixture(two_subpaths(), kTwoSubpaths);
  // The writer spells out defaults: an empty path still gets fill_rule and inverted, although the
  // reader can do without both.
  expect_fixture(Path{}, R"({
  "subpaths": [],
  "fill_rule": "NonZero",
  "inverted": false
})");
}

TEST(ManifestPath, EveryOperationAndRuleRoundTrips) {
  // The two arrays run in parallel, so ops[i] must be the operation named by op_texts[i]. The
  // bound 5 is repeated in both loops below; a further operation needs an entry in each array and
  // a higher bound in each loop.
  const PathOp ops[] = {PathOp::Combine, PathOp::Subtract, PathOp::Intersect, PathOp::Exclude, PathOp::Join};
  const char* op_texts[] = {"\"Combine\"", "\"Subtract\"", "\"Intersect\"", "\"Exclude\"", "\"Join\""};
  for (int i = 0; i < 5; ++i) expect_fixture(ops[i], op_texts[i]);
  expect_fixture(FillRule::NonZero, "\"NonZero\"");
  expect_fixture(FillRule::EvenOdd, "\"EvenOdd\"");

  // One path carries every operation: subpath i uses ops[i] and has i + 1 knots, so the lists hold
  // 1, 2, 3, 4 and 5 knots, 15 in all.
  Path p;
  for (int i = 0; i < 5; ++i) {
    // Subpaths 0, 2 and 4 are closed, 1 and 3 are open.
    Subpath s{i % 2 == 0, {}, ops[i]};
    // The coordinates are awkward to print on purpose of the exact comparison below. For k = 3, k
    // * 0.1 is 0.30000000000000004, not 0.3, and k / 3.0 has no finite decimal form for k = 1, 2
    // or 4. 5e-324 is the smallest positive double, so a writer that rounds or flushes tiny values
    // would lose it.
    for (int k = 0; k <= i; ++k)
      s.knots.push_back(Knot{{k * 0.1, -k / 3.0}, {1e-7 * k, 12345.678}, {-0.0, 5e-324}, k % 2 == 1});
    p.subpaths.push_back(s);
  }
  // Two rules times two inversion flags give four texts, each read along both paths.
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    for (bool inverted : {false, true}) {
      p.fill_rule = rule;
      p.inverted = inverted;
      // The text is made once per combination so that both readers get identical input, and a
      // difference between them can't come from the writer.
      const std::string text = pretty(p);
      EXPECT_TRUE(read_ok<Path>(text, kTree) == p);
      EXPECT_TRUE(read_ok<Path>(text, kBuffered) == p);
    }
  }
}

// JSON has no spelling for NaN or the infinities, so the writer has to put a finite number in
// their place for the text to stay readable. The infinities go to the ends of the double range;
// NaN, which has no nearest value, becomes 0.
TEST(ManifestPath, NonFiniteCoordinatesWriteTheNearestFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity();
  Path p;
  // The knot holds one of each: NaN in anchor.x, plus infinity in anchor.y and minus infinity in
  // in_ctrl.x.
  p.subpaths.push_back(Subpath{false, {Knot{{std::nan(""), inf}, {-inf, 0}, {0, 0}, false}}, PathOp::Combine});
  const Path back = read_ok<Path>(pretty(p), kTree);
  // ASSERT ends the test here if the list has the wrong size, since the index [0] on the next line
  // would be undefined on an empty vector. The at(0) for the knots checks its own bound and
  // throws.
  ASSERT_EQ(back.subpaths.size(), 1u);
  const Knot& k = back.subpaths[0].knots.at(0);
  EXPECT_EQ(k.anchor.x, 0.0);
  // Exact equality also requires that the largest double is written with enough digits to read
  // back as the same value; rounding it upwards in the text could overflow.
  EXPECT_EQ(k.anchor.y, std::numeric_limits<double>::max());
  // lowest() is the most negative double; min() would be the smallest positive normal one.
  EXPECT_EQ(k.in_ctrl.x, std::numeric_limits<double>::lowest());
}

// Covers what the reader accepts beyond the text the writer produces: absent members, unknown
// keys, repeated keys, object forms of enumerations and array forms of records.
TEST(ManifestPath, DefaultsOtherKeysAndOtherForms) {
  // Only the required keys: the defaults of the rest.
  EXPECT_TRUE(read_ok<Path>(R"({"subpaths": []})", kTree) == Path{});
  // closed and knots are required and op falls back to Combine. The keys come in the opposite
  // order to the written form, which makes no difference.
  EXPECT_TRUE(read_ok<Subpath>(R"({"knots": [], "closed": true})", kTree) == (Subpath{true, {}, PathOp::Combine}));
  const Knot corner = Knot::corner({1, 2});
  // A point reads from an object or from a pair [x, y], with integers or floats, and both forms
  // may be mixed in one knot. The absent smooth becomes false, so the result equals a corner at 1,
  // 2.
  EXPECT_TRUE(read_ok<Knot>(R"({"out_ctrl": [1, 2], "in_ctrl": {"y": 2, "x": 1}, "anchor": {"x": 1.0, "y": 2}})",
                            kTree) == corner);
  // Keys of the engine's own form are not the manifest's: skipped.
  EXPECT_TRUE(read_ok<Path>(R"({"subpaths": [], "fillRule": "EvenOdd", "inverted": false})", kTree) == Path{});
  // A repeated key keeps its last value.
  EXPECT_EQ(read_ok<Path>(R"({"subpaths": [], "inverted": false, "inverted": true})", kTree).inverted, true);
  // One-key object forms of the enumerations; the buffered path also takes an empty object.
  EXPECT_EQ(read_ok<Subpath>(R"({"closed": false, "knots": [], "op": {"Exclude": null}})", kTree).op, PathOp::Exclude);
  // The tree path refuses this same text with "expected unit"; the row for it in RefusalsOfPaths
  // holds both outcomes.
  EXPECT_EQ(read_ok<Path>(R"({"subpaths": [], "fill_rule": {"EvenOdd": {}}})", kBuffered).fill_rule,
            FillRule::EvenOdd);
  // Array forms with trailing defaults left off.
  EXPECT_TRUE(read_ok<Path>(R"([[]])", kTree) == Path{});
  // Array elements go by position: subpaths, fill_rule, inverted. The inner [] is the subpath
  // list, "EvenOdd" the rule, and the absent third element leaves inverted false.
  EXPECT_TRUE(read_ok<Path>(R"([[], "EvenOdd"])", kBuffered) == (Path{{}, FillRule::EvenOdd, false}));
  // The two required members come first, so op is the one element that can be left off. An array
  // of just [true] is refused below.
  EXPECT_TRUE(read_ok<Subpath>(R"([true, []])", kTree) == (Subpath{true, {}, PathOp::Combine}));
  // The outer elements are anchor, in_ctrl and out_ctrl, each a pair. Three are enough because
  // smooth, the fourth, has a default.
  EXPECT_TRUE(read_ok<Knot>(R"([[1, 2], [1, 2], [1, 2]])", kBuffered) == corner);
  // With the fourth element given, smooth is true and the knot is no longer equal to the corner,
  // though its three points still coincide.
  EXPECT_TRUE(read_ok<Knot>(R"([[1, 2], [1, 2], [1, 2], true])", kTree) == (Knot{{1, 2}, {1, 2}, {1, 2}, true}));
}

// Absent and null are different things here: a missing inverted or fill_rule takes its default,
// while an explicit null is a type error.
TEST(ManifestPath, RefusalsOfPaths) {
  // Each row holds the input, the message of the tree path and the message of the buffered path.
  // nullptr means that both give the same message, and "ok" that the buffered path accepts the
  // text. The two differ on arrays that are too long: for four elements the tree path speaks of
  // "fewer elements in array", the buffered one of "3 elements in sequence".
  expect_cases<Path>({
      {R"({})", "missing field `subpaths`", nullptr},
      {R"({"fill_rule": "EvenOdd"})", "missing field `subpaths`", nullptr},
      {R"(null)", "invalid type: null, expected struct Path", nullptr},
      {R"("Path")", "invalid type: string \"Path\", expected struct Path", nullptr},
      {R"(7)", "invalid type: integer `7`, expected struct Path", nullptr},
      {R"([])", "invalid length 0, expected struct Path with 3 elements", nullptr},
      {R"([[], "NonZero", false, 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"subpaths": {}})", "invalid type: map, expected a sequence", nullptr},
      {R"({"subpaths": null})", "invalid type: null, expected a sequence", nullptr},
      {R"({"subpaths": [], "inverted": null})", "invalid type: null, expected a boolean", nullptr},
      {R"({"subpaths": [], "inverted": 1})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"subpaths": [], "fill_rule": "evenodd"})", "unknown variant `evenodd`, expected `NonZero` or `EvenOdd`",
       nullptr},
      {R"({"subpaths": [], "fill_rule": null})", "invalid type: null, expected string or map", nullptr},
      {R"({"subpaths": [], "fill_rule": 1})", "invalid type: integer `1`, expected string or map", nullptr},
      {R"({"subpaths": [], "fill_rule": {}})", "invalid value: map, expected map with a single key", nullptr},
      {R"({"subpaths": [], "fill_rule": {"NonZero": null, "EvenOdd": null}})",
       "invalid value: map, expected map with a single key", nullptr},
      {R"({"subpaths": [], "fill_rule": {"EvenOdd": {}}})", "invalid type: map, expected unit", "ok"},
      {R"({"subpaths": [], "fill_rule": {"EvenOdd": 0}})", "invalid type: integer `0`, expected unit", nullptr},
      // The failing member whose key sorts first is reported.
      {R"({"subpaths": [], "inverted": 2, "fill_rule": "x"})", "unknown variant `x`, expected `NonZero` or `EvenOdd`",
       nullptr},
      {R"({"subpaths": [7]})", "invalid type: integer `7`, expected struct Subpath", nullptr},
  });
}

TEST(ManifestPath, RefusalsOfSubpathsAndKnots) {
  // When several required members are absent, the first in declared order is named: {"op": "Join"}
  // lacks closed and knots and reports closed. A short array reports the position of its first
  // missing required element, next to the full element count: [true] gives length 1 out of 3,
  // although two elements would be enough.
  expect_cases<Subpath>({
      {R"({"knots": []})", "missing field `closed`", nullptr},
      {R"({"closed": true})", "missing field `knots`", nullptr},
      {R"({"op": "Join"})", "missing field `closed`", nullptr},
      {R"({"closed": "yes", "knots": []})", "invalid type: string \"yes\", expected a boolean", nullptr},
      {R"({"closed": true, "knots": [], "op": "combine"})",
       "unknown variant `combine`, expected one of `Combine`, `Subtract`, `Intersect`, `Exclude`, `Join`", nullptr},
      {R"([])", "invalid length 0, expected struct Subpath with 3 elements", nullptr},
      {R"([true])", "invalid length 1, expected struct Subpath with 3 elements", nullptr},
      {R"([true, [], "Join", null])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"(false)", "invalid type: boolean `false`, expected struct Subpath", nullptr},
      // "knots" sorts before "op": the bad knot is reported.
      {R"({"op": "bad", "closed": true, "knots": [{}]})", "missing field `anchor`", nullptr},
  });
  // An unknown key is skipped before the check for missing members, so a misspelled required key
  // shows up as a missing field, as inCtrl does here. The last rows show that an error inside a
  // point passes up unchanged, without mention of the knot or member that held it.
  expect_cases<Knot>({
      {R"({})", "missing field `anchor`", nullptr},
      {R"({"anchor": [0, 0], "out_ctrl": [0, 0]})", "missing field `in_ctrl`", nullptr},
      {R"({"anchor": [0, 0], "in_ctrl": [0, 0]})", "missing field `out_ctrl`", nullptr},
      // The engine's camelCase form is not read.
      {R"({"anchor": [0, 0], "inCtrl": [0, 0], "outCtrl": [0, 0]})", "missing field `in_ctrl`", nullptr},
      {R"([])", "invalid length 0, expected struct Knot with 4 elements", nullptr},
      {R"([[0, 0], [0, 0]])", "invalid length 2, expected struct Knot with 4 elements", nullptr},
      {R"([[0, 0], [0, 0], [0, 0], false, 5])", "invalid length 5, expected fewer elements in array",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"anchor": [0, 0], "in_ctrl": [0, 0], "out_ctrl": [0, 0], "smooth": 0})",
       "invalid type: integer `0`, expected a boolean", nullptr},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Knot", nullptr},
      // Point refusals come from the point reader.
      {R"({"anchor": {"x": 1}, "in_ctrl": [0, 0], "out_ctrl": [0, 0]})", "missing field `y`", nullptr},
      {R"({"anchor": [1], "in_ctrl": [0, 0], "out_ctrl": [0, 0]})",
       "invalid length 1, expected struct Point with 2 elements", nullptr},
      {R"({"anchor": ["1", 2], "in_ctrl": [0, 0], "out_ctrl": [0, 0]})",
       "invalid type: string \"1\", expected f64", nullptr},
      {R"({"anchor": null, "in_ctrl": [0, 0], "out_ctrl": [0, 0]})", "invalid type: null, expected struct Point",
       nullptr},
  });
}

TEST(ManifestVectorMask, FixturesAndRoundTrips) {
  // The float 2.1f must come out as 2.1. Widened to double before printing it would read
  // 2.0999999046325684, so the writer has to choose the shortest digits for a float.
  expect_fixture(VectorMask{Path{}, false, true, 0.5f, 2.1f}, R"({
  "path": {
    "subpaths": [],
    "fill_rule": "NonZero",
    "inverted": false
  },
  "enabled": false,
  "linked": true,
  "density": 0.5,
  "feather": 2.1
})");
  // Flatness is a float as well: 0.2f is written as 0.2, not as 0.20000000298023224.
  expect_fixture(ClippingPath{"Path 1", 0.2f}, R"({
  "name": "Path 1",
  "flatness": 0.2
})");
  // A disabled mask keeps its path and settings; values are stored as read, unchecked.
  for (bool enabled : {false, true})
    for (bool linked : {false, true}) {
      // A negative density and a feather of 1e30 check that neither reader clamps, and the nested
      // path with non-default settings checks that nothing in it is reset when enabled is false.
      const VectorMask m{two_subpaths(), enabled, linked, -3.5f, 1e30f};
      EXPECT_TRUE(read_ok<VectorMask>(pretty(m), kTree) == m);
      EXPECT_TRUE(read_ok<VectorMask>(pretty(m), kBuffered) == m);
    }
  // The nested path fills in its own defaults from subpaths alone, the integers 1 and 0 become
  // floats, and the unknown key invert is skipped.
  EXPECT_EQ(read_ok<VectorMask>(R"({"path": {"subpaths": []}, "enabled": true, "linked": true, "density": 1,
                                   "feather": 0, "invert": true})",
                                kTree),
            (VectorMask{Path{}, true, true, 1.0f, 0.0f}));
  // The array form is name, then flatness.
  EXPECT_EQ(read_ok<ClippingPath>(R"(["No such path", 100])", kTree), (ClippingPath{"No such path", 100.0f}));
  // An empty name is a valid string, distinct from a missing one, which is refused below.
  EXPECT_EQ(read_ok<ClippingPath>(R"({"flatness": 0.1, "name": "", "invert": 1})", kBuffered),
            (ClippingPath{"", 0.1f}));
}

TEST(ManifestVectorMask, Refusals) {
  // [[]] is the array form of a path whose one element is an empty subpath list, the shortest
  // valid path. In [[[]], true, true, 1] the outermost bracket is therefore the mask itself. None
  // of the five members has a default, so four elements are too few, and leaving out any one key
  // is an error.
  expect_cases<VectorMask>({
      {R"({})", "missing field `path`", nullptr},
      {R"({"path": [[]], "enabled": true, "linked": true, "density": 1})", "missing field `feather`", nullptr},
      {R"({"path": [[]], "linked": true, "density": 1, "feather": 0})", "missing field `enabled`", nullptr},
      {R"({"path": [[]], "enabled": true, "density": 1, "feather": 0})", "missing field `linked`", nullptr},
      {R"({"path": [[]], "enabled": true, "linked": true, "feather": 0})", "missing field `density`", nullptr},
      {R"({"path": [[]], "enabled": 1, "linked": true, "density": 1, "feather": 0})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"path": [[]], "enabled": true, "linked": true, "density": null, "feather": 0})",
       "invalid type: null, expected f32", nullptr},
      {R"({"path": [[]], "enabled": true, "linked": true, "density": 1, "feather": "2"})",
       "invalid type: string \"2\", expected f32", nullptr},
      {R"({"path": {}, "enabled": true, "linked": true, "density": 1, "feather": 0})", "missing field `subpaths`",
       nullptr},
      {R"("mask")", "invalid type: string \"mask\", expected struct VectorMask", nullptr},
      {R"([[[]], true, true, 1])", "invalid length 4, expected struct VectorMask with 5 elements", nullptr},
      {R"([[[]], true, true, 1, 0, 0])", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
  });
  // Both members are required, in either form.
  expect_cases<ClippingPath>({
      {R"({"flatness": 1})", "missing field `name`", nullptr},
      {R"({"name": "a"})", "missing field `flatness`", nullptr},
      {R"({"name": 1, "flatness": 1})", "invalid type: integer `1`, expected a string", nullptr},
      {R"({"name": "a", "flatness": true})", "invalid type: boolean `true`, expected f32", nullptr},
      {R"(true)", "invalid type: boolean `true`, expected struct ClippingPath", nullptr},
      {R"(["a"])", "invalid length 1, expected struct ClippingPath with 2 elements", nullptr},
      {R"(["a", 1, 2])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  });
}

}  // namespace
