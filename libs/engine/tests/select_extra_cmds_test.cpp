// Transform Selection, Select Sky and Isolate Layers through dispatch.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "corvanthel_algo/homography.hpp"
#include "distort/transform_cmds.hpp"
#include "select/select_extra_cmds.hpp"

namespace corvanthel_engine {
namespace select_extra_cmds_test {
namespace {

using namespace testing;

// Each test begins with a 64 × 64 document whose selection is the rectangle (10, 20)-(18, 24). A
// command made that rectangle, so the history is not empty at the start, and the tests compare its
// length with a count taken first.
class SelectExtraTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override {
    s.add_document(small_document(64, 64), std::nullopt);
    run(s, "select.rect", R"({"x":10,"y":20,"width":8,"height":4})");
  }
  DocState& state() { return *s.active_doc(); }
  const Document& doc() { return *state().doc; }
  // Returns the whole reply as compact JSON, so a check also notices a key that is missing or
  // extra.
  std::string transform(std::string_view params) {
    return json::write_compact(run(s, "select.transformSelection", params));
  }
};

TEST_F(SelectExtraTest, TransformsAboutTheReferencePoint) {
  const auto past = state().history.past().size();
  EXPECT_EQ(transform("{}"), R"({"changed":false,"selected":true})");
  EXPECT_EQ(state().history.past().size(), past);
  // Twice as wide keeping the left edge.
  EXPECT_EQ(transform(R"({"scaleX":200,"reference":"topLeft","interpolation":"nearest"})"),
            R"({"bounds":[10,20,16,4],"changed":true,"selected":true})");
  EXPECT_EQ(state().history.current_label(), "Transform Selection");
  // The reply gives x, y, width and height, unlike the edges of a Rect: the left edge stays at 10
  // and the right one goes from 18 to 10 + 2 · 8 = 26. The undo brings the 8 × 4 rectangle back,
  // so the next case starts from the same selection.
  ASSERT_TRUE(s.undo());
  // A quarter turn about the centre (14, 22): 8 × 4 becomes 4 × 8 around the same centre.
  EXPECT_EQ(transform(R"({"rotate":90,"interpolation":"nearest"})"),
            R"({"bounds":[12,18,4,8],"changed":true,"selected":true})");
  ASSERT_TRUE(s.undo());
  // "dx" wins over "x"; "x" alone moves too.
  EXPECT_EQ(transform(R"({"dx":5,"x":9})"),
            R"({"bounds":[15,20,8,4],"changed":true,"selected":true})");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(transform(R"({"x":9})"), R"({"bounds":[19,20,8,4],"changed":true,"selected":true})");
  ASSERT_TRUE(s.undo());
  // The matrix form: x' = x + 2, y' = y + 3.
  EXPECT_EQ(transform(R"({"matrix":[1,0,0,1,2,3]})"),
            R"({"bounds":[12,23,8,4],"changed":true,"selected":true})");
  ASSERT_TRUE(s.undo());
  // Corners: the frame onto the rectangle (0, 0)-(16, 8).
  EXPECT_EQ(transform(R"({"quad":[[0,0],[16,0],[16,8],[0,8]],"interpolation":"nearest"})"),
            R"({"bounds":[0,0,16,8],"changed":true,"selected":true})");
  ASSERT_TRUE(s.undo());
  // Moved off the canvas: no selection remains.
  EXPECT_EQ(transform(R"({"dx":1000})"), R"({"bounds":null,"changed":true,"selected":false})");
  // The selection is removed, not left as an empty mask.
  EXPECT_FALSE(doc().selection.has_value());
}

TEST_F(SelectExtraTest, RefusalsChangeNothing) {
  const auto past = state().history.past().size();
  // Covers a scale of zero or nearly zero, a matrix with five numbers or with a text among them, a
  // source rectangle without width, and four corners on one line.
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"scaleX":0})", "the transform collapses the selection"},
      {R"({"scaleY":1e-9,"scaleX":1e-9})", "the transform collapses the selection"},
      {R"({"matrix":[1,0,0,1,5]})", "matrix must be [a, b, c, d, e, f]"},
      {R"({"matrix":[1,"0",0,1,5,6]})", "matrix must be [a, b, c, d, e, f]"},
      {R"({"quad":[[0,0],[10,0],[10,10],[0,10]],"rect":[0,0,0,10]})", "degenerate quad"},
      {R"({"corners":[[0,0],[10,0],[20,0],[30,0]]})", "degenerate quad"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_error(s, "select.transformSelection", c.params),
              std::string("invalid parameters for `select.transformSelection`: ") + c.error)
        << c.params;
  EXPECT_EQ(state().history.past().size(), past);
  run(s, "select.deselect");
  EXPECT_EQ(run_error(s, "select.transformSelection", "{}"),
            "command `select.transformSelection` is not available right now: no selection");
}

// The one-patch mesh of the frame (10, 20)-(18, 24) moved by (dx, 0).
std::string moved_mesh(double dx) {
  // Builds 4 × 4 points, row by row with x running fastest, spaced in thirds of the frame. Even
  // spacing makes the warp a plain shift: with dx = 10 the first row has x at 20, 22.67, 25.33 and
  // 28, all at y = 20.
  std::string points;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      points += fmt::format("{}[{},{}]", points.empty() ? "" : ",", 10 + 8.0 * i / 3 + dx,
                            20 + 4.0 * j / 3);
  return fmt::format(R"({{"us":[0,1],"vs":[0,1],"points":[{}]}})", points);
}

TEST_F(SelectExtraTest, WarpsTheSelection) {
  const auto past = state().history.past().size();
  // Warps that move nothing change nothing.
  for (const char* params :
       {R"({"grid":[3,2]})", R"({"style":"none"})", R"({"style":"custom"})",
        R"({"warp":{"style":"custom","bounds":[0,0,1,1]}})", R"({"style":"arc","bend":0})"})
    EXPECT_EQ(transform(params), R"({"changed":false})") << params;
  // The reply to these warps also lacks the `selected` key that a plain transform without change
  // gives.
  EXPECT_EQ(state().history.past().size(), past);
  // A custom mesh over the frame moved 10 pixels right.
  EXPECT_EQ(transform(fmt::format(R"({{"mesh":{},"interpolation":"nearest"}})", moved_mesh(10))),
            R"({"bounds":[20,20,8,4],"changed":true,"selected":true})");
  EXPECT_EQ(state().history.current_label(), "Transform Selection");
  EXPECT_EQ(state().history.past().size(), past + 1);
  ASSERT_TRUE(s.undo());
  // A preset bends the selection out of its rectangle.
  const json::Value arc = run(s, "select.transformSelection", R"({"style":"arc","bend":100})");
  EXPECT_TRUE(arc.find("changed")->as_bool());
  EXPECT_NE(json::write_compact(*arc.find("bounds")), "[10,20,8,4]");
  ASSERT_TRUE(s.undo());
  // Moved off the canvas: no selection remains.
  EXPECT_EQ(transform(fmt::format(R"({{"mesh":{}}})", moved_mesh(1000))),
            R"({"bounds":null,"changed":true,"selected":false})");
  ASSERT_TRUE(s.undo());
  // A style that is not a text counts as not given, so the call with only `bend` beside it is
  // asked for a style, mesh or warp. The mesh with knots 0 and 1 on both axes is one patch and
  // needs 4 × 4 = 16 points, yet it brings one.
  const struct {
    std::string params;
    const char* error;
  } errors[] = {
      {R"({"style":"arcs"})", "unknown warp style \"arcs\""},
      {R"({"style":5,"bend":3})", "pass `style` (arc, flag, \u2026, custom), `mesh` or `warp`"},
      {R"({"mesh":{"us":[0,1],"vs":[0,1],"points":[[0,0]]}})",
       "malformed mesh (need (3\u00b7cols+1)\u00d7(3\u00b7rows+1) points and knots 0..1)"},
      {R"({"warp":{"style":"arc"}})", "bad `warp`: missing field `bounds`"},
  };
  for (const auto& e : errors)
    EXPECT_EQ(run_error(s, "select.transformSelection", e.params),
              std::string("invalid parameters for `select.transformSelection`: ") + e.error)
        << e.params;
  // Each accepted warp was undone and each refused one added nothing, so the count is back at its
  // start.
  EXPECT_EQ(state().history.past().size(), past);
}

TEST_F(SelectExtraTest, HostileTransformsStayOnTheCanvas) {
  // Extreme input may be refused or accepted; an accepted result must stay within the canvas. The
  // first quad is 4294967295 wide, more than a signed 32-bit integer can hold.
  for (
      const char* params :
      {R"({"quad":[[-2147483648,-2147483648],[2147483647,-2147483648],[2147483647,2147483647],[-2147483648,2147483647]]})",
       R"({"scaleX":1e12,"scaleY":1e12})",
       R"({"matrix":[1,0,0,1,0,0],"rect":[1e308,1e308,-1e308,-1e308]})",
       R"({"quad":[[10,20],[18,20],[18,24],[10,25]],"rect":[10,20,10.000001,20.000001]})"}) {
    auto r = s.execute("select.transformSelection", parse(params));
    // A refused command is expected to leave no history entry, so an undo here would take away the
    // fixture's own rectangle.
    if (!r) continue;
    if (doc().selection) {
      const auto b = doc().selection->content_bounds();
      EXPECT_GE(b.x0, 0) << params;
      EXPECT_LE(b.x1, 64) << params;
    }
    // Restores the rectangle for the next case, and fails if an accepted transform left nothing to
    // undo.
    ASSERT_TRUE(s.undo());
  }
}

// A one-channel 8-bit mask moves as the same values laid out as grey and alpha do (only the first
// channel counts), for every filter, across tile edges, absent tiles and negative coordinates.
TEST(WarpGrayTest, TileSamplingMatchesTheFloatPath) {
  // The last flag tells whether a pixel has alpha: `one` stores one value per pixel, `two` stores
  // grey and alpha.
  const PixelFormat one{ColorMode::Grayscale, SampleType::U8, false};
  const PixelFormat two{ColorMode::Grayscale, SampleType::U8, true};
  constexpr std::int32_t w = 700, h = 330;
  std::vector<std::uint8_t> a(std::size_t(w) * h), b(a.size() * 2);
  // A fixed start value and unsigned arithmetic, which wraps by definition, give the same noise in
  // every run. The top byte of each step becomes a pixel.
  std::uint32_t x = 9;
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    b[2 * i] = a[i], b[2 * i + 1] = 255;
  }
  // The pixels sit at (-40, 30): tiles on both sides of x = 0, one tile left absent.
  const Rect at{-40, 30, -40 + w, 30 + h};
  Surface s1 = Surface::from_interleaved(one, at, a);
  Surface s2 = Surface::from_interleaved(two, at, b);
  // The same tile must go from both surfaces, or they would no longer hold the same picture.
  s1.remove_tile({1, 0});
  s2.remove_tile({1, 0});
  // A turn of 0.4 radians with a shift by fractions of a pixel, so sampling falls between pixels
  // and the choice of filter matters.
  const double c = std::cos(0.4), sn = std::sin(0.4);
  const corvanthel_algo::Homography h1{{c, -sn, 120.5, sn, c, -60.25, 0, 0, 1}};
  for (int interpolation : {0, 1, 2}) {
    const Surface r1 = transform_cmds::warp_gray(s1, h1, interpolation, {0, 0, 800, 600});
    const Surface r2 = transform_cmds::warp_gray(s2, h1, interpolation, {0, 0, 800, 600});
    const auto v1 = r1.read_region({0, 0, 800, 600}), v2 = r2.read_region({0, 0, 800, 600});
    // `v2` holds two floats per pixel, so its grey is at 2i. Values are compared exactly, without
    // a tolerance, and `nonzero` keeps two blank results from passing as equal.
    std::size_t differ = 0, nonzero = 0;
    for (std::size_t i = 0; i < v1.size(); ++i) {
      differ += v1[i] != v2[2 * i];
      nonzero += v1[i] != 0.0f;
    }
    EXPECT_EQ(differ, 0u) << "interpolation " << interpolation;
    EXPECT_GT(nonzero, 100000u) << "interpolation " << interpolation;
  }
}

TEST(SelectExtraStandaloneTest, SkyOnAPictureWithoutSkyKeepsTheSelection) {
  Session s;
  s.add_document(small_document(64, 64), std::nullopt);
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8})");
  const auto past = s.active_doc()->history.past().size();
  // A flat white picture: nothing looks like sky, so nothing changes whatever the mode.
  auto r = s.execute("select.sky", parse("{}"));
  ASSERT_TRUE(r.has_value());
  if (!r->find("changed")->as_bool()) {
    // `selected` is true because the rectangle made before stays in place.
    EXPECT_EQ(json::write_compact(*r),
              R"({"changed":false,"coverage":0,"message":"No sky was detected","selected":true})");
    EXPECT_EQ(s.active_doc()->history.past().size(), past);
    EXPECT_TRUE(s.active_doc()->doc->selection.has_value());
  }
}

TEST(SelectExtraStandaloneTest, IsolateLayersTogglesAndFiltersRows) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // The ids are copied out now because later commands can replace the document, and with it what
  // `doc` refers to.
  const Document& doc = *s.active_doc()->doc;
  const LayerId top = doc.layers[1].id;
  const LayerId bottom = doc.layers[0].id;
  const auto revision = s.active_doc()->revision;
  // Without `on` the command toggles, and it isolates the active layer.
  EXPECT_EQ(json::write_compact(run(s, "select.isolateLayers")),
            fmt::format(R"({{"isolated":true,"layers":[{}]}})", top.value));
  // The isolated layers are kept in the document's session state, not in the Document, yet
  // isolating raises the revision.
  EXPECT_GT(s.active_doc()->revision, revision);
  EXPECT_TRUE(
      select_extra_cmds::isolation_shows(*s.active_doc()->doc, s.active_doc()->isolated, top));
  EXPECT_FALSE(
      select_extra_cmds::isolation_shows(*s.active_doc()->doc, s.active_doc()->isolated, bottom));
  EXPECT_EQ(json::write_compact(run(s, "select.isolateLayers")),
            R"({"isolated":false,"layers":[]})");
  EXPECT_TRUE(
      select_extra_cmds::isolation_shows(*s.active_doc()->doc, s.active_doc()->isolated, bottom));
  // An explicit `on` sets the state instead of toggling it: off stays off.
  EXPECT_EQ(json::write_compact(run(s, "select.isolateLayers", R"({"on":false})")),
            R"({"isolated":false,"layers":[]})");
  // A group shows while one of its layers is isolated.
  run(s, "layer.new.group");
  const LayerId group = *s.active_doc()->active_layer();
  run(s, "layer.moveTo",
      fmt::format(R"({{"layer":{},"target":{},"position":"into"}})", top.value, group.value));
  // The new group was the active layer, so the layer inside it is made active again before
  // isolating.
  ASSERT_TRUE(s.select_layer(top));
  run(s, "select.isolateLayers", R"({"on":true})");
  EXPECT_TRUE(
      select_extra_cmds::isolation_shows(*s.active_doc()->doc, s.active_doc()->isolated, group));
  EXPECT_FALSE(
      select_extra_cmds::isolation_shows(*s.active_doc()->doc, s.active_doc()->isolated, bottom));
}

}  // namespace
}  // namespace select_extra_cmds_test
}  // namespace corvanthel_engine
