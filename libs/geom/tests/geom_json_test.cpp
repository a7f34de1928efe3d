/*
 * Checks the JSON forms of rectangles, points, sizes and affine maps: what is accepted, the exact
 * error texts, and the two kinds of output. Input goes through `json::parse` and then `from_json`,
 * so the texts are valid JSON and the expected failures come from the second step. Output is
 * tested as indented text from the writer, which keeps declared field order, and as a compact
 * value tree, whose keys are sorted. Some results are read back to show that both outputs are also
 * valid input.
 */
#include "corvanthel_geom/geom_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvanthel_geom {
namespace {

namespace json = corvanthel_base::json;

// Folds success and failure into one string, so a test can compare the full message. `source`
// selects how the reader words some length errors.
template <typename T>
std::string read_outcome(std::string_view text, json::Source source = json::Source::Tree) {
  T out{};
  auto s = from_json(json::parse(text).value(), source, out);
  return s ? "ok" : s.error().message;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed read it
// still returns `out`, so the caller's comparison may report a second failure.
template <typename T>
T read_ok(std::string_view text) {
  T out{};
  auto s = from_json(json::parse(text).value(), json::Source::Tree, out);
  EXPECT_TRUE(s) << text << ": " << (s ? "" : s.error().message);
  return out;
}

template <typename T>
std::string pretty(const T& value) {
  std::string out;
  json::Writer w(out);
  write_json(w, value);
  return out;
}

TEST(GeomJson, ReadsObjectAndArrayForms) {
  EXPECT_EQ(read_ok<Rect>("[0, 0, 10, 10]"), (Rect{0, 0, 10, 10}));
  // Keys are matched by name, so their order is free, and the unknown key `z` is ignored.
  EXPECT_EQ(read_ok<Rect>("{\"y1\": 4, \"x0\": -20, \"y0\": 2, \"x1\": 3, \"z\": null}"), (Rect{-20, 2, 3, 4}));
  EXPECT_EQ(read_ok<Point>("{\"x\": 1, \"y\": 2.5}"), (Point{1.0, 2.5}));
  EXPECT_EQ(read_ok<Point>("[10, 20.5]"), read_ok<Point>("{\"x\": 10, \"y\": 20.5}"));
  EXPECT_EQ(read_ok<Size>("{\"width\": 4294967295, \"height\": 0}"), (Size{4294967295u, 0}));
  // `Affine` has a single field, so its array form is an outer array of one element that holds the
  // six numbers.
  EXPECT_EQ(read_ok<Affine>("[[1, 0, 0, 1, 0, 0]]"), Affine::identity());
  EXPECT_EQ(read_ok<Affine>("{\"m\": [2, 0, 0, 3, 4.5, -5]}"), (Affine{{2, 0, 0, 3, 4.5, -5}}));
}

TEST(GeomJson, FailureMessages) {
  const json::Source B = json::Source::Buffered;
  // Too few elements names the struct and its size; too many gets a different text.
  EXPECT_EQ(read_outcome<Rect>("[0, 0, 10]"), "invalid length 3, expected struct Rect with 4 elements");
  EXPECT_EQ(read_outcome<Rect>("[0, 0, 10, 10, 5]"), "invalid length 5, expected fewer elements in array");
  // A fraction is the wrong type for an i32, but 2147483648 below, one past the largest i32, is an
  // integer with the wrong value, so the two messages start differently.
  EXPECT_EQ(read_outcome<Rect>("{\"x0\": 0.5, \"y0\": 0, \"x1\": 1, \"y1\": 1}"),
            "invalid type: floating point `0.5`, expected i32");
  EXPECT_EQ(read_outcome<Rect>("{\"x0\": 0, \"y0\": 0, \"x1\": 2147483648, \"y1\": 1}"),
            "invalid value: integer `2147483648`, expected i32");
  // `y0` and `y1` are missing too; the first missing field in declared order is the one reported.
  EXPECT_EQ(read_outcome<Rect>("{\"x1\": 1}"), "missing field `x0`");
  EXPECT_EQ(read_outcome<Rect>("\"r\""), "invalid type: string \"r\", expected struct Rect");
  EXPECT_EQ(read_outcome<Size>("{\"width\": -1, \"height\": 1}"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_outcome<Size>("{\"width\": 4294967296, \"height\": 1}"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_outcome<Size>("[1]"), "invalid length 1, expected struct Size with 2 elements");
  EXPECT_EQ(read_outcome<Point>("[3]"), "invalid length 1, expected struct Point with 2 elements");
  EXPECT_EQ(read_outcome<Point>("[3, 4, 5]"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_outcome<Point>("{\"x\": 3}"), "missing field `y`");
  EXPECT_EQ(read_outcome<Point>("{\"x\": null, \"y\": 1}"), "invalid type: null, expected f64");
  EXPECT_EQ(read_outcome<Point>("null"), "invalid type: null, expected struct Point");
  EXPECT_EQ(read_outcome<Affine>("{\"m\": [1, 0, 0, 1, 0]}"), "invalid length 5, expected an array of length 6");
  // The buffered source words an overlong array as "expected 6 elements in sequence", where the
  // tree source says "expected fewer elements in array".
  EXPECT_EQ(read_outcome<Affine>("{\"m\": [1, 0, 0, 1, 0, 0, 0]}", B),
            "invalid length 7, expected 6 elements in sequence");
  EXPECT_EQ(read_outcome<Affine>("[[1, 0, 0, 1, 0, 0], 5]", B), "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(read_outcome<Affine>("{\"m\": [1, 0, 0, 1, 0, \"0\"]}"), "invalid type: string \"0\", expected f64");
  EXPECT_EQ(read_outcome<Affine>("[]"), "invalid length 0, expected struct Affine with 1 element");
}

TEST(GeomJson, WritesDeclaredOrderInFiles) {
  EXPECT_EQ(pretty(Rect{0, -5, 10, 10}),
            "{\n  \"x0\": 0,\n  \"y0\": -5,\n  \"x1\": 10,\n  \"y1\": 10\n}");
  EXPECT_EQ(pretty(Size{640, 480}), "{\n  \"width\": 640,\n  \"height\": 480\n}");
  // Whole doubles keep a `.0`, and negative zero keeps its sign.
  EXPECT_EQ(pretty(Point{1, -0.0}), "{\n  \"x\": 1.0,\n  \"y\": -0.0\n}");
  EXPECT_EQ(pretty(Affine::identity()),
            "{\n  \"m\": [\n    1.0,\n    0.0,\n    0.0,\n    1.0,\n    0.0,\n    0.0\n  ]\n}");
  // NaN is written as null, which the reader refuses for an f64, so such a point does not read
  // back.
  EXPECT_EQ(pretty(Point{std::numeric_limits<double>::quiet_NaN(), 1e16}),
            "{\n  \"x\": null,\n  \"y\": 1e+16\n}");
}

TEST(GeomJson, ValueTreesListKeysInByteOrder) {
  // `height` comes before `width` here, the reverse of the declared order that the writer keeps.
  EXPECT_EQ(json::write_compact(to_json(Size{640, 480})), "{\"height\":480,\"width\":640}");
  EXPECT_EQ(json::write_compact(to_json(Rect{-1, 2, 3, 4})), "{\"x0\":-1,\"x1\":3,\"y0\":2,\"y1\":4}");
  EXPECT_EQ(json::write_compact(to_json(Point{0.1, 2})), "{\"x\":0.1,\"y\":2.0}");
  const Affine a{{1.5, 0, 0, 2, -3, 4}};
  EXPECT_EQ(json::write_compact(to_json(a)), "{\"m\":[1.5,0.0,0.0,2.0,-3.0,4.0]}");
  // Both forms read back to the same value.
  EXPECT_EQ(read_ok<Affine>(json::write_compact(to_json(a))), a);
  EXPECT_EQ(read_ok<Affine>(pretty(a)), a);
  EXPECT_EQ(read_ok<Rect>(pretty(Rect{-7, 8, 9, 10})), (Rect{-7, 8, 9, 10}));
}

}  // namespace
}  // namespace corvanthel_geom
