// Vector paths as record JSON.
#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace records_path_test {
namespace {

using namespace records_test;
namespace vec = corvanthel_doc::vector;
using corvanthel_geom::Point;

// Each case is read from its text, compared with the expected path, then passed through round_trip
// and compared again, so a default filled in on reading must also survive being written. A record
// may be an object keyed by field name or an array in field order, and the two forms may be nested
// in each other.
TEST(RecordsPath, AcceptedFormsAndDefaults) {
  // The points are anchor, in_ctrl and out_ctrl in that order. The inputs spell this knot both as
  // [[0, 0], [0, 0], [5, 0]] and with a trailing false, so a missing smooth has to read as false.
  const vec::Knot corner{{0, 0}, {0, 0}, {5, 0}, false};
  struct Case {
    const char* text;
    vec::Path expected;
  };
  // Fields left out take Combine, NonZero and false. An enum may be a bare name or an object with
  // that name as its one key and null as its value, as in {"EvenOdd": null}. In the last case the
  // extra "type": "corner" key is ignored, so that knot keeps smooth true.
  const Case cases[] = {
      {R"({"subpaths": []})", {{}, vec::FillRule::NonZero, false}},
      {R"({"subpaths": [{"closed": false, "knots": []}]})", {{{false, {}, vec::PathOp::Combine}}, vec::FillRule::NonZero, false}},
      {R"([[[true, []]]])", {{{true, {}, vec::PathOp::Combine}}, vec::FillRule::NonZero, false}},
      {R"([[], "EvenOdd"])", {{}, vec::FillRule::EvenOdd, false}},
      {R"([[], {"EvenOdd": null}, true])", {{}, vec::FillRule::EvenOdd, true}},
      {R"({"subpaths": [[false, [[[0, 0], [0, 0], [5, 0]]], "Join"]]})",
       {{{false, {corner}, vec::PathOp::Join}}, vec::FillRule::NonZero, false}},
      {R"({"subpaths": [{"closed": true, "op": "Exclude", "knots": [
          {"anchor": {"x": 1, "y": 2}, "in_ctrl": [1, 2], "out_ctrl": [1, 2], "smooth": true, "type": "corner"},
          [[0, 0], [0, 0], [5, 0], false]]}], "fill_rule": "NonZero", "inverted": true})",
       {{{true, {{{1, 2}, {1, 2}, {1, 2}, true}, corner}, vec::PathOp::Exclude}}, vec::FillRule::NonZero, true}},
  };
  for (const Case& c : cases) {
    auto read = records::read<vec::Path>(J(c.text));
    // ASSERT leaves the test on a failed read, because the lines below dereference the result.
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    EXPECT_EQ(*read, c.expected) << c.text;
    EXPECT_EQ(round_trip(*read), c.expected) << c.text;
  }
  // Every operation and fill rule by name.
  for (int i = 0; i < 5; ++i) {
    // The cast relies on the five operations having the values 0 to 4 without gaps. A new
    // operation needs the loop bound raised to be covered.
    const auto op = static_cast<vec::PathOp>(i);
    EXPECT_EQ(*records::read<vec::PathOp>(records::to_json(op)), op);
  }
  // Reading back what was written would also pass if both directions shared a misspelt name, so
  // these two lines pin the literal spelling.
  EXPECT_EQ(records::to_json(vec::PathOp::Join), json::Value("Join"));
  EXPECT_EQ(records::to_json(vec::FillRule::EvenOdd), json::Value("EvenOdd"));
}

// Output is in object form with each field present, even when the input was an array or relied on
// defaults: [true, []] comes back with "op": "Combine" spelled out.
TEST(RecordsPath, WrittenForm) {
  EXPECT_EQ(records::to_json(*records::read<vec::Path>(J(R"({"subpaths": [[true, []]]})"))),
            J(R"({"fill_rule": "NonZero", "inverted": false, "subpaths": [{"closed": true, "knots": [], "op": "Combine"}]})"));
  // A corner knot has both control points on its anchor and smooth false, so the single point 10,
  // 10 appears three times in the expected JSON.
  const vec::Path p{{{true, {vec::Knot::corner({10, 10})}, vec::PathOp::Combine}}, vec::FillRule::NonZero, false};
  EXPECT_EQ(records::to_json(p),
            J(R"({"fill_rule": "NonZero", "inverted": false, "subpaths": [{"closed": true, "knots": [{"anchor":
                {"x": 10.0, "y": 10.0}, "in_ctrl": {"x": 10.0, "y": 10.0}, "out_ctrl": {"x": 10.0, "y": 10.0},
                "smooth": false}], "op": "Combine"}]})"));
}

// The reader is a plain function pointer, which lets one table mix record types: each error_of
// instantiation has the same signature whatever record it reads.
struct PathErrorCase {
  const char* what;
  std::string (*read)(std::string_view);
  const char* text;
  const char* message;
};

// The whole message is compared, so any change of wording fails here. When several fields are
// missing, the first in field order is named: {"op": "Join"} lacks closed and knots and reports
// closed.
TEST(RecordsPath, ErrorTexts) {
  // A short array reports the full field count, optional ones included: two points give "with 4
  // elements" although three are enough to read a knot. A long array gets the "fewer elements"
  // text instead. Variant names are case-sensitive, and an error deep inside a path carries only
  // the innermost message, without its location.
  const PathErrorCase cases[] = {
      {"missing subpaths", error_of<vec::Path>, R"({"fill_rule": "EvenOdd"})",
       "missing field `subpaths`"},
      {"missing closed", error_of<vec::Subpath>, R"({"knots": []})", "missing field `closed`"},
      {"missing knots", error_of<vec::Subpath>, R"({"closed": true})", "missing field `knots`"},
      {"closed and knots missing", error_of<vec::Subpath>, R"({"op": "Join"})",
       "missing field `closed`"},
      {"missing in_ctrl", error_of<vec::Knot>, R"({"anchor": [0, 0], "out_ctrl": [0, 0]})",
       "missing field `in_ctrl`"},
      {"missing all points", error_of<vec::Knot>, R"({"smooth": true})", "missing field `anchor`"},
      {"two-point knot", error_of<vec::Knot>, "[[0, 0], [0, 0]]",
       "invalid length 2, expected struct Knot with 4 elements"},
      {"five-element knot", error_of<vec::Knot>, "[[0, 0], [0, 0], [0, 0], true, 1]",
       "invalid length 5, expected fewer elements in array"},
      {"closed as number", error_of<vec::Subpath>, R"({"closed": 1, "knots": []})",
       "invalid type: integer `1`, expected a boolean"},
      {"inverted as number", error_of<vec::Path>, R"({"subpaths": [], "inverted": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {"smooth as text", error_of<vec::Knot>,
       R"({"anchor": [0, 0], "in_ctrl": [0, 0], "out_ctrl": [0, 0], "smooth": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"lower-case op", error_of<vec::Subpath>, R"({"closed": true, "knots": [], "op": "combine"})",
       "unknown variant `combine`, expected one of `Combine`, `Subtract`, `Intersect`, `Exclude`, "
       "`Join`"},
      {"nonzero", error_of<vec::Path>, R"({"subpaths": [], "fill_rule": "nonzero"})",
       "unknown variant `nonzero`, expected `NonZero` or `EvenOdd`"},
      {"evenodd", error_of<vec::Path>, R"({"subpaths": [], "fill_rule": "evenodd"})",
       "unknown variant `evenodd`, expected `NonZero` or `EvenOdd`"},
      {"deep failure", error_of<vec::Path>,
       R"({"subpaths": [{"closed": true, "knots": [[[0, 0], [0, "x"], [0, 0]]]}]})",
       "invalid type: string \"x\", expected f64"},
      {"point of three", error_of<vec::Knot>, "[[0, 0, 0], [0, 0], [0, 0]]",
       "invalid length 3, expected fewer elements in array"},
      {"path not a record", error_of<vec::Path>, "7",
       "invalid type: integer `7`, expected struct Path"},
      {"empty path array", error_of<vec::Path>, "[]",
       "invalid length 0, expected struct Path with 3 elements"},
  };
  for (const PathErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace records_path_test
