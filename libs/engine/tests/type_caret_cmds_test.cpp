// Caret and hit-test queries of type layers, in document pixels through the layer's transform.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace type_caret_cmds_test {
namespace {

using namespace testing;

using Segment = std::array<std::array<double, 2>, 2>;

// Asks for the caret at a character boundary and unpacks its two end points. The first subscript
// of the result picks the end, the second the coordinate, 0 for x and 1 for y. The doubled braces
// are literal JSON braces to fmt.
Segment segment(Session& s, std::uint64_t layer, std::uint64_t index) {
  const json::Value r =
      run(s, "type.caret", fmt::format(R"({{"layer":{},"index":{}}})", layer, index));
  const json::Array& seg = get(r, "segment").as_array();
  Segment out{};
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < 2; ++k) out[i][k] = seg[i].as_array()[k].as_float();
  return out;
}

std::string query_error(Session& s, std::string_view id, std::string_view params) {
  return run_error(s, id, params);
}

// Each test gets its own session with one line of type. "Hello world" has 11 characters and so 12
// caret positions, 0 to 11, which is why the loops include 11. The session must be declared before
// the id, because members initialize in declaration order and create() uses the session.
class CaretTest : public ::testing::Test {
 protected:
  Session s = session_with(small_document(400, 300));
  std::uint64_t id = create(s, R"({"text":"Hello world","x":20,"y":80,"size":24})");
};

TEST_F(CaretTest, SegmentsFollowTheLayersTransform) {
  std::vector<Segment> upright;
  for (std::uint64_t i = 0; i <= 11; ++i) upright.push_back(segment(s, id, i));
  // Carets move right along the line and stand upright.
  for (std::size_t i = 1; i < upright.size(); ++i) {
    EXPECT_GT(upright[i][0][0], upright[i - 1][0][0]) << i;
    EXPECT_EQ(upright[i][0][0], upright[i][1][0]) << i;
  }
  // A quarter turn about the origin and a move: each text-space end point p (the upright point
  // less the old translation) goes to (−p.y + 200, p.x + 50).
  run(s, "type.edit", R"({"transform":[0,1,-1,0,200,50]})");
  for (std::uint64_t i = 0; i <= 11; ++i) {
    const Segment turned = segment(s, id, i);
    for (std::size_t e = 0; e < 2; ++e) {
      // Taking off the layer's position (20, 80) gives text-space coordinates. The matrix
      // [a,b,c,d,tx,ty] maps p to (a*p.x + c*p.y + tx, b*p.x + d*p.y + ty). For example, a point
      // 10 right of the origin and 5 above it, (10, -5), lands on (205, 60).
      const double px = upright[i][e][0] - 20, py = upright[i][e][1] - 80;
      EXPECT_NEAR(turned[e][0], -py + 200, 1e-3) << i;
      EXPECT_NEAR(turned[e][1], px + 50, 1e-3) << i;
    }
  }
  // The point between two carets' ends hits that character boundary, on the turned type too.
  for (std::uint64_t i = 0; i <= 11; ++i) {
    const Segment seg = segment(s, id, i);
    // The query names no layer, so the layer id in the answer shows that the point alone found it.
    // The midpoint stays clear of the caret's two ends, where the line stops.
    const json::Value hit = run(s, "type.hitTest",
                                fmt::format(R"({{"x":{},"y":{}}})", (seg[0][0] + seg[1][0]) / 2,
                                            (seg[0][1] + seg[1][1]) / 2));
    EXPECT_EQ(hit, parse(fmt::format(R"({{"index":{},"inside":true,"layer":{},"line":0}})", i, id)))
        << i;
  }
}

TEST_F(CaretTest, VerticalTypeAnswersAcrossItsColumns) {
  run(s, "type.orientation.vertical", "{}");
  std::vector<Segment> carets;
  for (std::uint64_t i = 0; i <= 11; ++i) carets.push_back(segment(s, id, i));
  for (std::uint64_t i = 0; i <= 11; ++i) {
    // A vertical caret lies across the column, and the carets go down it.
    EXPECT_EQ(carets[i][0][1], carets[i][1][1]) << i;
    EXPECT_NE(carets[i][0][0], carets[i][1][0]) << i;
    if (i > 0) {
      EXPECT_GT(carets[i][0][1], carets[i - 1][0][1]) << i;
    }
    // Both ends share one y here, so only x needs averaging to reach the middle of the column.
    const json::Value hit = run(s, "type.hitTest",
                                fmt::format(R"({{"x":{},"y":{}}})", (carets[i][0][0] + carets[i][1][0]) / 2,
                                            carets[i][0][1]));
    EXPECT_EQ(get(hit, "index").as_uint(), i);
  }
  // The text still forms a single column, so the end of the line is the end of the text.
  EXPECT_EQ(run(s, "type.navigate", R"({"index":2,"move":"lineEnd"})"), parse(R"({"index":11})"));
}

TEST_F(CaretTest, HitTestWithAndWithoutALayer) {
  // With a layer named, a point far outside still gets an answer: the nearest boundary, here the
  // end of the text, with inside set to false. Without a layer the same point is an error, since
  // there is nothing to measure against.
  const json::Value far =
      run(s, "type.hitTest", fmt::format(R"({{"layer":{},"x":390,"y":290}})", id));
  EXPECT_EQ(get(far, "inside"), json::Value(false));
  EXPECT_EQ(get(far, "index").as_uint(), 11u);
  EXPECT_EQ(query_error(s, "type.hitTest", R"({"x":390,"y":290})"),
            "invalid parameters for `type.hitTest`: no type layer under the point");
  // Two layers over each other: the upper one wins until it is hidden.
  const Segment seg = segment(s, id, 3);
  // Same text, position and size as the first layer, so the caret measured there lies on both
  // layers and only stacking and visibility decide the hit.
  const std::uint64_t upper = create(s, R"({"text":"Hello world","x":20,"y":80,"size":24})");
  const std::string at =
      fmt::format(R"({{"x":{},"y":{}}})", seg[0][0], (seg[0][1] + seg[1][1]) / 2);
  EXPECT_EQ(get(run(s, "type.hitTest", at), "layer").as_uint(), upper);
  run(s, "layer.setProps", fmt::format(R"({{"layer":{},"visible":false}})", upper));
  EXPECT_EQ(get(run(s, "type.hitTest", at), "layer").as_uint(), id);
}

TEST_F(CaretTest, NavigateByWordsLinesAndEdges) {
  // The space is character 5 and "world" starts at 6. A move to the next word stops at the end of
  // a word (0 to 5, 7 to 11), a move to the previous one at its start (11 to 6). With a single
  // line, the next line leads to the end of the text and the previous line to its start.
  const struct {
    std::uint64_t index;
    std::string_view move;
    std::uint64_t to;
  } cases[] = {{4, "start", 0},     {4, "end", 11},      {0, "wordNext", 5},
               {7, "wordNext", 11}, {11, "wordPrev", 6}, {3, "lineStart", 0},
               {3, "lineEnd", 11},  {3, "lineNext", 11}, {3, "linePrev", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(
        run(s, "type.navigate", fmt::format(R"({{"index":{},"move":"{}"}})", c.index, c.move)),
        parse(fmt::format(R"({{"index":{}}})", c.to)))
        << c.move << " " << c.index;
  // Across lines the caret keeps its column, its own or the one of a document x.
  run(s, "type.edit", R"({"text":"ab\ncd"})");
  // In "ab\ncd" the newline is character 2 and the second line starts at 3. Index 1 sits between a
  // and b, so one line down it becomes 4, between c and d. A null x must act like an absent one.
  const Segment b = segment(s, id, 1);
  for (const std::string& x :
       {std::string(), fmt::format(R"(,"x":{})", b[0][0]), std::string(R"(,"x":null)")})
    EXPECT_EQ(run(s, "type.navigate", fmt::format(R"({{"index":1,"move":"lineNext"{}}})", x)),
              parse(R"({"index":4})"))
        << x;
  // Parameters are checked in turn: index 9 with the unknown move "up" reports the index, and the
  // move is named only once the index is valid. The newline counts as a character, which makes the
  // length 5.
  const struct {
    std::string_view params, message;
  } refusals[] = {
      {R"({"move":"end"})", "missing `index`"},
      {R"({"index":-1,"move":"end"})", "`index` must be a character index"},
      {R"({"index":0})", "missing `move`"},
      {R"({"index":0,"move":"end","x":"12"})", "`x` must be a finite number"},
      {R"({"index":9,"move":"up"})", "index 9 is past the end of the text (5 characters)"},
      {R"({"index":0,"move":"up"})",
       R"(move "up" must be wordPrev, wordNext, linePrev, lineNext, lineStart, lineEnd, start or end)"},
      {R"({"index":0,"move":"end","layer":"a"})", "`layer` must be a layer id"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(query_error(s, "type.navigate", r.params),
              fmt::format("invalid parameters for `type.navigate`: {}", r.message))
        << r.params;
}

TEST_F(CaretTest, EmptyTextOtherLayersAndBadPoints) {
  const std::uint64_t empty = create(s, R"({"text":"","x":10,"y":200})");
  EXPECT_EQ(get(run(s, "type.caret", fmt::format(R"({{"layer":{},"index":0}})", empty)), "line")
                .as_uint(),
            0u);
  for (std::string_view move : {"wordNext", "lineNext", "end", "lineEnd"})
    EXPECT_EQ(run(s, "type.navigate",
                  fmt::format(R"({{"layer":{},"index":0,"move":"{}"}})", empty, move)),
              parse(R"({"index":0})"));
  EXPECT_EQ(
      query_error(s, "type.caret", fmt::format(R"({{"layer":{},"index":1}})", empty)),
      "invalid parameters for `type.caret`: index 1 is past the end of the text (0 characters)");
  const std::uint64_t pixel = s.active_doc()->doc->layers.front().id.value;
  EXPECT_EQ(query_error(s, "type.caret", fmt::format(R"({{"layer":{},"index":0}})", pixel)),
            fmt::format(
                "invalid parameters for `type.caret`: layer {} is a Pixel layer, not a type layer",
                pixel));
  // The id does not fit in 32 bits, so the message matches only if the whole value survives
  // parsing.
  EXPECT_EQ(query_error(s, "type.caret", R"({"layer":4294967295000,"index":0})"),
            to_string(EngineError::no_such_layer(LayerId{4294967295000})));
  EXPECT_EQ(query_error(s, "type.hitTest", R"({"x":1})"),
            "invalid parameters for `type.hitTest`: missing `y`");
  EXPECT_EQ(query_error(s, "type.hitTest", R"({"x":null,"y":1})"),
            "invalid parameters for `type.hitTest`: `x` must be a finite number");
  // Under a transform that collapses the plane the hit test takes the document point itself as
  // a text-space point.
  run(s, "type.edit", fmt::format(R"({{"layer":{},"transform":[0,0,0,0,5,5]}})", id));
  // The matrix part is all zeros, so its determinant is 0 and it has no inverse to bring the point
  // into text space. The layer is named because the empty one was created after it. Only the layer
  // is compared; the index is left open.
  EXPECT_EQ(get(run(s, "type.hitTest", fmt::format(R"({{"layer":{},"x":0,"y":0}})", id)), "layer")
                .as_uint(),
            id);
}

}  // namespace
}  // namespace type_caret_cmds_test
}  // namespace corvanthel_engine
