// The stroke trail of the brushes that paint at the release: its grid over the document, the
// coverage a drag leaves in it (values worked out by hand from the distance of each cell's
// centre to the segment), its image, and its life on the canvas from a drag's first frame to the
// next press or the first frame without a drag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "canvas/stroke_trail.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "gesture_recorder.hpp"

namespace stroke_trail_test {
namespace {

using namespace corvanthel_ui;
using stroke_trail::CellRect;
using stroke_trail::Trail;
namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using TrailPoints = std::vector<std::array<double, 3>>;

std::uint8_t trail_cell(const Trail& t, std::uint32_t x, std::uint32_t y) {
  return t.coverage[std::size_t(y) * t.grid_width + x];
}

TEST(StrokeTrail, GridHasAtMost1024CellsAlongTheLongerSide) {
  struct Case {
    std::uint32_t w, h;
    float cell;
    std::uint32_t gw, gh;
  };
  for (const Case& c :
       {Case{20000, 5000, 20, 1000, 250}, Case{64, 48, 1, 64, 48}, Case{1024, 1024, 1, 1024, 1024},
        Case{1025, 3, 2, 513, 2}, Case{0, 0, 1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const Trail t = Trail::over(c.w, c.h);
    EXPECT_EQ(t.cell, c.cell);
    EXPECT_EQ(t.grid_width, c.gw);
    EXPECT_EQ(t.grid_height, c.gh);
    EXPECT_EQ(t.coverage, std::vector<std::uint8_t>(std::size_t(c.gw) * c.gh, 0));
    EXPECT_FALSE(t.dirty);
  }
}

TEST(StrokeTrail, CoverageFallsOffOverHalfACellPastTheTip) {
  struct Cell {
    std::uint32_t x, y;
    std::uint8_t byte;
  };
  struct Case {
    const char* name;
    std::uint32_t doc_w;
    TrailPoints points;
    float size;
    std::vector<Cell> cells;
  };
  const Case cases[] = {
      // Radius 2, so full coverage to 2 cells and none from 3: √2 away is still full, 2 away
      // half (127.5, to the nearest 128), 2√2 away none.
      {"one point",
       64,
       {{10.5, 10.5, 1}},
       4,
       {{10, 10, 255}, {11, 11, 255}, {12, 10, 128}, {8, 10, 128}, {12, 12, 0}, {13, 10, 0}}},
      // Radius 1 along y = 5.5: the cells beside the segment and beyond its ends are half in.
      {"segment",
       64,
       {{5.5, 5.5, 1}, {15.5, 5.5, 1}},
       2,
       {{10, 5, 255}, {10, 6, 128}, {10, 4, 128}, {16, 5, 128}, {4, 5, 128}, {17, 5, 0}}},
      // A document of 2048 pixels has cells of 2: the same point in cells as the first case.
      {"cells of two pixels", 2048, {{21, 21, 1}}, 8, {{10, 10, 255}, {12, 10, 128}, {13, 10, 0}}},
      // A tip below 1 pixel counts as 1: radius 0.5, full to 1 cell from the centre line.
      {"tiny tip", 64, {{3.5, 3.5, 1}}, 0.1f, {{3, 3, 255}, {4, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trail t = Trail::over(c.doc_w, 40);
    t.feed(c.points, c.size);
    for (const Cell& cell : c.cells)
      EXPECT_EQ(int(trail_cell(t, cell.x, cell.y)), int(cell.byte)) << cell.x << ", " << cell.y;
  }
}

TEST(StrokeTrail, FeedsOnlyNewPointsAndKeepsTheHigherCoverage) {
  Trail t = Trail::over(64, 48);
  TrailPoints points{{10.5, 10.5, 1}};
  t.feed(points, 4);
  EXPECT_EQ(t.fed, 1u);
  // Cells from floor(10.5 − 2 − 1) to ceil(10.5 + 2 + 1).
  EXPECT_EQ(t.dirty, (CellRect{7, 7, 14, 14}));
  t.dirty.reset();
  t.feed(points, 40);
  EXPECT_FALSE(t.dirty) << "every point was drawn already";
  EXPECT_EQ(trail_cell(t, 13, 10), 0);

  // The second point draws the segment from the first; where the first dab was stronger it
  // stays.
  points.push_back({30.5, 10.5, 1});
  t.feed(points, 2);
  EXPECT_EQ(t.fed, 2u);
  EXPECT_EQ(t.dirty, (CellRect{8, 8, 33, 13}));
  EXPECT_EQ(trail_cell(t, 12, 10), 255);
  EXPECT_EQ(trail_cell(t, 12, 11), 128);
  EXPECT_EQ(trail_cell(t, 11, 11), 255) << "the first dab's full coverage is kept";
}

TEST(StrokeTrail, PointsThatAreNotFiniteOrFarAwayAreSkippedOrClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Trail t = Trail::over(64, 48);
  // The point after a NaN starts its segment there, so it is skipped too.
  t.feed(TrailPoints{{5.5, 5.5, 1}, {nan, 5, 1}, {20.5, 5.5, 1}}, 2);
  EXPECT_EQ(t.fed, 3u);
  EXPECT_EQ(trail_cell(t, 5, 5), 255);
  EXPECT_EQ(trail_cell(t, 20, 5), 0);
  EXPECT_EQ(trail_cell(t, 12, 5), 0);
  EXPECT_EQ(t.dirty, (CellRect{3, 3, 8, 8})) << "only the first point reached the grid";
  // A segment out to a far point runs to the grid's edge; one between two points so far apart
  // that its squared length is not finite draws nothing.
  Trail far = Trail::over(64, 48);
  far.feed(TrailPoints{{5.5, 5.5, 1}, {1e100, 5.5, 1}}, 2);
  EXPECT_EQ(trail_cell(far, 63, 5), 255);
  EXPECT_EQ(trail_cell(far, 63, 6), 128);
  EXPECT_EQ(far.dirty, (CellRect{3, 3, 64, 8}));
  far.feed(TrailPoints{{5.5, 5.5, 1}, {1e100, 5.5, 1}, {1e300, 30, 1}, {-1e300, 30, 1}}, 2);
  EXPECT_EQ(trail_cell(far, 30, 30), 0);
}

TEST(StrokeTrail, ImageWeighsTheColourByCoverage) {
  Trail t = Trail::over(4, 1);
  t.coverage = {255, 128, 0, 1};
  const auto grey = uik::Color32::from_rgba_premultiplied(60, 60, 60, 60);
  const uik::ColorImage img = t.image({0, 0, 6, 1}, grey);
  ASSERT_EQ(img.size, (std::array<std::size_t, 2>{6, 1}));
  // a = coverage × 60 ÷ 255 (whole): 60 and 30; each channel 60 × a ÷ 255 to the nearest.
  EXPECT_EQ(img.at(0, 0), uik::Color32::from_rgba_premultiplied(14, 14, 14, 60));
  EXPECT_EQ(img.at(1, 0), uik::Color32::from_rgba_premultiplied(7, 7, 7, 30));
  EXPECT_EQ(img.at(2, 0), uik::Color32::transparent());
  EXPECT_EQ(img.at(3, 0), uik::Color32::transparent()) << "1 × 60 ÷ 255 is 0";
  EXPECT_EQ(img.at(4, 0), uik::Color32::transparent()) << "outside the grid";
  const uik::ColorImage white = t.image({0, 0, 2, 1}, uik::Color32::white());
  EXPECT_EQ(white.at(0, 0), uik::Color32::white());
  EXPECT_EQ(white.at(1, 0), uik::Color32::from_rgba_premultiplied(128, 128, 128, 128));
}

// The meshes drawn with `texture`, nested groups included.
void meshes_with(const std::vector<uik::Shape>& shapes, uik::TextureId texture,
                 std::vector<const uik::Mesh*>& out) {
  for (const uik::Shape& s : shapes) {
    if (const auto* m = std::get_if<uik::shape::MeshShape>(&s.v)) {
      if (m->mesh && m->mesh->texture_id == texture) out.push_back(m->mesh.get());
    } else if (const auto* group = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      meshes_with(*group, texture, out);
    }
  }
}

std::vector<const uik::Mesh*> trail_meshes(const gesture_fixture::Canvas& c) {
  std::vector<uik::Shape> shapes;
  for (const auto& clipped : c.backend.last_output().shapes) shapes.push_back(clipped.shape);
  std::vector<const uik::Mesh*> out;
  if (c.app.gestures.trail) meshes_with(shapes, c.app.gestures.trail->texture.id(), out);
  return out;
}

// The texture deltas of the last frame for `texture`: whole images (no position) or patches.
std::vector<uik::ImageDelta> deltas_of(const gesture_fixture::Canvas& c, uik::TextureId texture) {
  std::vector<uik::ImageDelta> out;
  for (const auto& [id, delta] : c.backend.last_output().textures_delta.set)
    if (id == texture) out.push_back(delta);
  return out;
}

TEST(StrokeTrail, DragOfATrailToolShowsItUntilTheNextPress) {
  struct Case {
    Tool tool;
    bool flip;
    std::uint8_t shade;
  };
  for (const Case& k : {Case{Tool::MixerBrush, false, 60}, Case{Tool::Smudge, true, 60},
                        Case{Tool::QuickSelection, false, 40}}) {
    SCOPED_TRACE(int(k.tool));
    gesture_fixture::Canvas c;
    ASSERT_TRUE(c.app.run("tools.setBrush", json::Object{{"brush", json::Object{{"size", 4}}}}));
    c.app.ui_state.tool = k.tool;
    c.app.ui_state.view_options.flip_horizontal = k.flip;
    // The frame that takes the events draws the drag's first trail.
    (void)c.pointer(
        R"({"events": [{"x": 10.5, "y": 10.5, "kind": "down"}, {"x": 20.5, "y": 10.5}]})");
    ASSERT_TRUE(c.app.gestures.trail);
    const Trail& t = *c.app.gestures.trail;
    EXPECT_EQ(t.grid_width, 64u);
    EXPECT_EQ(t.fed, c.app.gestures.drag->points.size());
    EXPECT_EQ(trail_cell(t, 15, 10), 255);
    EXPECT_EQ(trail_cell(t, 15, 14), 0);
    // The whole grid as one texture, drawn once over the document with the view's mirroring.
    const auto whole = deltas_of(c, t.texture.id());
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FALSE(whole[0].pos);
    const std::uint8_t a = std::uint8_t(k.shade);
    EXPECT_EQ(whole[0].image->at(15, 10), uik::Color32::from_rgba_unmultiplied(a, a, a, a));
    const auto meshes = trail_meshes(c);
    ASSERT_EQ(meshes.size(), 1u);
    float u_min = 2, u_max = -1;
    for (const uik::Vertex& v : meshes[0]->vertices) {
      u_min = std::min(u_min, v.uv.x);
      u_max = std::max(u_max, v.uv.x);
    }
    EXPECT_EQ(u_min, 0.0f);
    EXPECT_EQ(u_max, 1.0f);
    const uik::Vertex& first = meshes[0]->vertices.front();
    const uik::Vertex& beside = meshes[0]->vertices[1];
    EXPECT_EQ(first.uv.x > beside.uv.x, k.flip) << "mirrored with the view";

    // Further points upload only the cells they reached.
    (void)c.pointer(R"({"events": [{"x": 30.5, "y": 10.5}]})");
    const auto patch = deltas_of(c, t.texture.id());
    ASSERT_EQ(patch.size(), 1u);
    ASSERT_TRUE(patch[0].pos);
    EXPECT_LT(patch[0].image->width(), 64u);
    EXPECT_EQ(trail_cell(t, 28, 10), 255);

    // A new press drops it (the release and the press come in one frame, which has a drag);
    // a frame without a drag drops it too.
    (void)c.pointer(R"({"events": [{"x": 30.5, "y": 10.5, "kind": "up"},
                                   {"x": 40, "y": 30, "kind": "down"}]})");
    ASSERT_TRUE(c.app.gestures.trail);
    EXPECT_EQ(trail_cell(*c.app.gestures.trail, 15, 10), 0) << "a fresh trail for the new drag";
    EXPECT_EQ(trail_cell(*c.app.gestures.trail, 40, 30), 255);
    (void)c.pointer(R"({"events": [{"x": 40, "y": 30, "kind": "up"}]})");
    EXPECT_FALSE(c.app.gestures.trail);
  }
}

TEST(StrokeTrail, BrushesThatPaintLiveLeaveNoTrail) {
  gesture_fixture::Canvas c;
  c.app.ui_state.tool = Tool::Brush;
  (void)c.pointer(R"({"events": [{"x": 10, "y": 10, "kind": "down"}, {"x": 20, "y": 10}]})");
  c.frame();
  EXPECT_FALSE(c.app.gestures.trail);
}

}  // namespace
}  // namespace stroke_trail_test
