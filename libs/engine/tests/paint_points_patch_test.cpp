// The point-list readers of the painting commands and the structural difference of brush JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixture.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/brush_patch.hpp"

namespace corvanthel_engine {
namespace paint_points_patch_test {
namespace {

using brush_cmds::StrokePoint;
using testing::parse;

// Parameters follow the order of an array entry (x, y, pressure, the two tilts, rotation, time,
// wheel), so a case can be copied from its JSON. The defaults, 1 for pressure and wheel and 0
// elsewhere, are what the readers give for values an entry leaves out.
StrokePoint pt(double x, double y, float pressure = 1, float tilt_x = 0, float tilt_y = 0,
               float rotation = 0, double time = 0, float wheel = 1) {
  // Positional: time stands third here though it is the seventh parameter.
  return {x, y, time, pressure, tilt_x, tilt_y, rotation, wheel};
}

// An array needs numeric x and y; a null later value keeps its default and a ninth is ignored. An
// object is stricter about what it names: an absent field takes its default, but a present one
// that is not a number rejects the entry, even `"pressure": null`.
TEST(PaintPointsTest, FullEntryReader) {
  struct Case {
    const char* entry;
    std::optional<StrokePoint> want;
  };
  // The reader sets no coordinate limit, so a y of 2^64 - 1 is accepted here; `parse_points`
  // applies the range.
  const Case cases[] = {
      {"[10, 20]", pt(10, 20)},
      {"[10, 20, null, 0.5]", pt(10, 20, 1, 0.5f)},
      {"[1, 2, 0.5, 0.25, -0.25, 90, 16, 0.75, 99]", pt(1, 2, 0.5f, 0.25f, -0.25f, 90, 16, 0.75f)},
      {"[-3, 18446744073709551615]", pt(-3, 18446744073709551615.0)},
      {"[10]", std::nullopt},
      {R"([5, "a"])", std::nullopt},
      {R"("x")", std::nullopt},
      {"7", std::nullopt},
      {"null", std::nullopt},
      {R"({"x": 3})", pt(3, 0)},
      {R"({"x": 3, "label": "a"})", pt(3, 0)},
      {R"({"x": 3, "y": "2"})", std::nullopt},
      {R"({"time": 5, "wheel": 0.5, "tiltY": 2})", pt(0, 0, 1, 0, 2, 0, 5, 0.5f)},
      {R"({"pressure": null})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(brush_cmds::read_point(parse(c.entry)), c.want) << c.entry;
}

// Retouch entries are arrays only, and nothing after pressure is kept: the 30 in the first entry
// would be tilt for the full reader. A pressure that is not a number falls back to 1.
TEST(PaintPointsTest, RetouchEntryReader) {
  EXPECT_EQ(brush_cmds::read_retouch_point(parse("[1, 2, 0.5, 30, 4, 5, 6, 7]")), pt(1, 2, 0.5f));
  EXPECT_EQ(brush_cmds::read_retouch_point(parse(R"([1, 2, "p"])")), pt(1, 2));
  EXPECT_EQ(brush_cmds::read_retouch_point(parse(R"({"x": 1, "y": 2})")), std::nullopt);
  EXPECT_EQ(brush_cmds::read_retouch_point(parse("[1]")), std::nullopt);
}

TEST(PaintPointsTest, ListErrorsAndLimits) {
  struct Case {
    const char* params;
    const char* error;  // null: accepted
    std::size_t count = 0;
  };
  // Unreadable entries are dropped before the emptiness check, so four bad ones count as an empty
  // list. The limit is inclusive (1000000 passes, 1000000.5 does not), and one point beyond it
  // refuses the whole list.
  const Case cases[] = {
      {"null", "missing `points`"},
      {R"({"points": {"x": 1}})", "missing `points`"},
      {R"({"points": []})", "`points` is empty"},
      {R"({"points": [[10], [5, "a"], "x", 7]})", "`points` is empty"},
      {R"({"points": [[1], "s", [2, 3]]})", nullptr, 1},
      {R"({"points": [[1000000, -1000000]]})", nullptr, 1},
      {R"({"points": [[1000000.5, 0]]})", "point coordinates must be finite and within ±1000000"},
      {R"({"points": [[0, 0], [0, -1e300]]})",
       "point coordinates must be finite and within ±1000000"},
      {R"({"points": [{"x": 1e300}]})", "point coordinates must be finite and within ±1000000"},
  };
  for (const Case& c : cases) {
    auto r = brush_cmds::parse_points(parse(c.params), "paint.stroke");
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << c.params << ": " << testing::error_text(r);
      EXPECT_EQ(r->size(), c.count) << c.params;
      // An accepted list holds no error, so the checks below must not run for it.
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.params;
    EXPECT_EQ(r.error(), EngineError::invalid_params("paint.stroke", c.error)) << c.params;
  }
}

TEST(PaintPointsTest, ManyPointsAreReadInOrder) {
  json::Array list;
  // The last i, 99999, gives [999, 99], the point checked at the end.
  for (int i = 0; i < 100000; ++i) list.push_back(json::Array{i % 1000, i / 1000});
  auto r = brush_cmds::parse_points(json::Object{{"points", json::Value(std::move(list))}}, "c");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 100000u);
  EXPECT_EQ(r->back(), pt(999, 99));
}

// Objects are compared key by key, and the result holds just the changed or added keys, nested as
// in `after`. Anything else, arrays included, is replaced whole. A removed key gives no
// difference, an added null does, and 1 against 1.0 counts as a change.
TEST(BrushPatchTest, Diff) {
  struct Case {
    const char* before;
    const char* after;
    const char* want;  // null: no difference
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":1,"d":2}})", R"({"a":1,"b":{"c":1,"d":3},"e":[1]})",
       R"({"b":{"d":3},"e":[1]})"},
      {R"({"a":1,"b":2})", R"({"a":1})", nullptr},
      {"5", R"({"a":1})", R"({"a":1})"},
      {R"({"a":1})", "5", "5"},
      {"[1,2]", "[1,2,3]", "[1,2,3]"},
      {"[1,2]", "[1,2]", nullptr},
      {"1", "1.0", "1.0"},
      {R"({"z":{"y":{}}})", R"({"z":{"y":{},"x":null}})", R"({"z":{"x":null}})"},
      {R"({"b":2,"a":1})", R"({"a":0,"b":2})", R"({"a":0})"},
  };
  for (const Case& c : cases) {
    const auto d = brush_patch::diff(parse(c.before), parse(c.after));
    if (!c.want) {
      EXPECT_FALSE(d.has_value()) << c.before << " → " << c.after;
    } else {
      // Stops the test here, since the next line dereferences the optional.
      ASSERT_TRUE(d.has_value()) << c.before << " → " << c.after;
      EXPECT_EQ(*d, parse(c.want)) << c.before << " → " << c.after;
    }
  }
}

}  // namespace
}  // namespace paint_points_patch_test
}  // namespace corvanthel_engine
