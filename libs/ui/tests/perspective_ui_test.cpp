// The Perspective Warp session: starting, new planes and their size rule, corner picking,
// linked corners and snapping, automation, and commits equal to the engine command.
#include "corvanthel_ui/perspective_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/menus.hpp"

namespace perspective_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace pe = corvanthel_ui::perspective_ui;
using app_fixture::Harness;
using corvanthel_geom::Point;
using corvanthel_raster::Surface;

// A 64 × 48 layer of stripes, or of nothing at all.
std::size_t pe_document(Harness& h, bool empty = false) {
  // Each call adds a further document to the same application and returns its index, which the
  // commit test uses to compare two documents.
  doc::Document d("perspective", 64, 48, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true});
  std::vector<float> values;
  // Fills four floats per pixel, row by row, as write_region gets them. The first channel
  // alternates every 4 columns and the second rises downwards, so a shift in either direction
  // changes pixels.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      values.insert(values.end(), {(x / 4) % 2 ? 1.0f : 0.0f, y / 48.0f, 0.3f, 1.0f});
  // For the empty case the surface is left unwritten, which is what the "layer is empty" refusal
  // needs.
  if (!empty) s.write_region(corvanthel_geom::Rect{0, 0, 64, 48}, values);
  d.layers.emplace_back(doc::Layer("Layer 1", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  return at;
}

// Goes through the menu entry, which opens or steers a session; running the command with finished
// planes goes through run_command instead.
corvanthel_ui::CommandResult pe_invoke(Harness& h, std::string_view id, json::Value params) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), id, params);
}

void pe_drag(pe::PerspSession& s, Point from, Point to, float zoom = 1.0f) {
  // The drag event stops halfway, so the end position reaches the session with the release. The
  // results below therefore also depend on the release applying its own point.
  pe::pointer(s, pe::PointerKind::Press, from, zoom);
  pe::pointer(s, pe::PointerKind::Drag, {(from.x + to.x) / 2, (from.y + to.y) / 2}, zoom);
  pe::pointer(s, pe::PointerKind::Release, to, zoom);
}

TEST(PerspectiveUi, StartingNeedsPixelsAndNoOpenTransform) {
  Harness h;
  EXPECT_EQ(pe_invoke(h, "edit.perspectiveWarp", json::Object{}).error().message, "no document");
  pe_document(h, true);
  EXPECT_EQ(pe_invoke(h, "edit.perspectiveWarp", json::Object{}).error().message,
            "Could not use Perspective Warp: the layer is empty");
  pe_document(h);
  // A default transform is enough to stand for an open Free Transform, since its presence is what
  // blocks the start. It is removed again so that the next attempt can succeed.
  h.app.ui_state.transform.emplace();
  EXPECT_EQ(pe_invoke(h, "edit.perspectiveWarp", json::Object{}).error().message,
            "finish Free Transform first");
  h.app.ui_state.transform.reset();
  const auto opened = pe_invoke(h, "edit.perspectiveWarp", json::Object{});
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened->find("perspective")->find("mode"), json::Value("layout"));
  EXPECT_EQ(h.app.ui_state.status,
            "Perspective Warp: draw planes along the image's perspective, then switch to Warp");
  const pe::PerspSession& s = *corvanthel_ui::distort_ui::distort(h.app).perspective;
  // The grid has 40 cells each way and so 41 points per row. Index 41 + 1 is the second point of
  // the second row, at (1.6, 1.2) for a 64 by 48 layer.
  ASSERT_EQ(s.grid.size(), 41u * 41u);
  EXPECT_EQ(s.grid.back(), (Point{64, 48}));
  EXPECT_EQ(s.grid[41 + 1], (Point{64.0 / 40.0, 48.0 / 40.0}));
}

TEST(PerspectiveUi, PlanesNeedMoreThanFourPixelsEachWayAndCornersLinkAndSnap) {
  Harness h;
  pe_document(h);
  ASSERT_TRUE(pe_invoke(h, "edit.perspectiveWarp", json::Object{}));
  // The reference points into the open session and is valid until that session ends.
  pe::PerspSession& s = *corvanthel_ui::distort_ui::distort(h.app).perspective;
  struct Case {
    Point from, to;
    std::size_t planes;
  };
  // The counts add up over the cases. A width of exactly 4 is refused, 4.5 is accepted, and the
  // third drag is wide enough but exactly 4 high, so the count stays at 1.
  const Case sizes[] = {{{30, 2}, {34, 12}, 0}, {{30, 2}, {34.5, 12}, 1}, {{40, 2}, {50, 6}, 1}};
  for (const Case& c : sizes) {
    pe_drag(s, c.from, c.to);
    EXPECT_EQ(s.planes.size(), c.planes) << c.to.x;
  }
  s.planes.clear();
  // Two planes sharing an edge: the second's corners snap onto the first's (a press near a
  // corner grabs it, so the second plane is drawn towards the first).
  pe_drag(s, {4, 4}, {30, 40});
  pe_drag(s, {60, 40}, {33, 6});
  ASSERT_EQ(s.planes.size(), 2u);
  // Corners run from the top left clockwise, whichever way the plane was drawn. The second plane's
  // left corners would be at (33,6) and (33,40) and are pulled to (30,4) and (30,40).
  EXPECT_EQ(s.planes[1].src[0], (Point{30, 4}));
  EXPECT_EQ(s.planes[1].src[3], (Point{30, 40}));
  // Dragging the shared corner moves it in both planes; at exactly r it is grabbed.
  pe_drag(s, {30 + 8, 40}, {28 + 8, 44});
  // The press was 8 to the right of the corner and this offset is kept: the pointer moved by
  // (-2,4), so the corner goes from (30,40) to (28,44).
  EXPECT_EQ(s.planes[0].src[2], (Point{28, 44}));
  EXPECT_EQ(s.planes[1].src[3], (Point{28, 44}));
  // In layout mode the warped corner follows the layout corner, so the plane still describes no
  // warp.
  EXPECT_EQ(s.planes[0].dst[2], (Point{28, 44}));
  // A dragged corner snaps to another plane's corner within r but not to its own group.
  pe_drag(s, {4, 4}, {26, 42});
  // The drag ended at (26,42), about 2.8 from the other corner, and took over its exact position.
  EXPECT_EQ(s.planes[0].src[0], (Point{28, 44}));
  // At equal distance the later corner wins: both corner groups 4 away.
  s.planes.clear();
  pe_drag(s, {4, 4}, {20, 20});
  // The gap of 9 between the planes is just beyond the reach of 8 seen above. The press therefore
  // draws a new plane instead of grabbing a corner, and the two stay unlinked.
  pe_drag(s, {29, 4}, {45, 20});
  ASSERT_EQ(s.planes.size(), 2u);
  pe::pointer(s, pe::PointerKind::Press, {24.5, 20}, 1.0f);
  ASSERT_TRUE(s.drag);
  // The pair is plane 1, corner 3, the bottom left of the second plane. It stands alone in its
  // group because the planes share no corner.
  EXPECT_EQ(s.drag->corners, (corvanthel_algo::perspective::CornerGroup{{1, 3}}));
  pe::pointer(s, pe::PointerKind::Release, {24.5, 20}, 1.0f);
  // Warp moves only the warped corner; Layout puts it back on its layout corner.
  ASSERT_TRUE(
      pe_invoke(h, "edit.perspectiveWarp", json::Object{{"ui", json::Object{{"mode", "warp"}}}}));
  const Point before = s.planes[0].src[0];
  pe_drag(s, before, {before.x + 3, before.y + 5});
  // The layout corner has to stay, since the warp is the difference between src and dst.
  EXPECT_EQ(s.planes[0].src[0], before);
  EXPECT_EQ(s.planes[0].dst[0], (Point{before.x + 3, before.y + 5}));
  EXPECT_NE(s.grid[0], (Point{0, 0})) << "the preview follows the warp";
}

TEST(PerspectiveUi, AutomationModesPlanesAndStraightening) {
  Harness h;
  pe_document(h);
  const auto ui = [&](json::Value request) {
    return pe_invoke(h, "edit.perspectiveWarp", json::Object{{"ui", std::move(request)}});
  };
  EXPECT_EQ(pe::control(h.app, json::Object{}).error(), "Perspective Warp is not active");
  ASSERT_TRUE(pe_invoke(h, "edit.perspectiveWarp", json::Object{}));
  EXPECT_EQ(*ui(json::Object{{"mode", "warp"}})->find("mode"), json::Value("warp"));
  // The mode word is matched with its case: "Warp" is not recognised, gives no error and ends in
  // layout.
  EXPECT_EQ(*ui(json::Object{{"mode", "Warp"}})->find("mode"), json::Value("layout"));
  // The mode is applied before the planes are parsed, so a request that fails on its planes has
  // already switched to warp.
  const auto bad = ui(json::Object{{"mode", "warp"}, {"planes", json::Array{json::Value(3)}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("bad planes: ")) << bad.error().message;
  EXPECT_EQ(corvanthel_ui::distort_ui::distort(h.app).perspective->mode, pe::Mode::Warp)
      << "the mode stays changed";
  EXPECT_EQ(ui(json::Object{{"straighten", "diagonal"}}).error().message,
            "straighten: horizontal|vertical|auto");
  const json::Value planes = app_fixture::parse(
      R"([{"src": [[0,0],[30,0],[30,40],[0,40]], "dst": [[0,0],[30,3],[31,40],[0,40]]}])");
  // The short, upper-case "H" is accepted as horizontal. The top edge runs from (0,0) to (30,3)
  // before the call, so equal heights afterwards can come from the straightening alone.
  auto described = ui(json::Object{{"planes", planes}, {"straighten", "H"}});
  ASSERT_TRUE(described);
  const auto& dst = described->find("planes")->as_array()[0].find("dst")->as_array();
  EXPECT_EQ(dst[0].as_array()[1], dst[1].as_array()[1]) << "the top edge is level";
  EXPECT_EQ(*ui(json::Object{{"cancel", true}}), json::Value(json::Object{{"cancelled", true}}));
}

TEST(PerspectiveUi, CommitsRunTheCommandOnlyAfterAWarp) {
  Harness h;
  const std::size_t at = pe_document(h);
  std::vector<json::Value> sent;
  // Collects this command's parameters as they reach the application. Opening a session and
  // steering it through "ui" leave the list empty, so an entry means a real commit.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "edit.perspectiveWarp") sent.push_back(params);
  };
  const auto past = [&] { return h.app.engine.documents[at].history.past().size(); };
  const std::size_t before = past();
  ASSERT_TRUE(pe_invoke(h, "edit.perspectiveWarp", json::Object{}));
  pe::PerspSession& s = *corvanthel_ui::distort_ui::distort(h.app).perspective;
  pe_drag(s, {0, 0}, {32, 48});
  pe_drag(s, {64, 48}, {35, 2});
  // Both planes were drawn in layout mode, so their corners have not moved. The commit closes the
  // session without running a command.
  pe::commit(h.app);
  EXPECT_TRUE(sent.empty()) << "nothing was warped";
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).perspective);

  // Two linked planes, a corner moved and straightened automatically.
  ASSERT_TRUE(pe_invoke(h, "edit.perspectiveWarp", json::Object{}));
  // The first session ended with the commit, so s must not be used any more and the new session
  // needs its own reference.
  pe::PerspSession& t = *corvanthel_ui::distort_ui::distort(h.app).perspective;
  pe_drag(t, {0, 0}, {32, 48});
  pe_drag(t, {64, 48}, {35, 2});
  // Two planes have eight corners; the shared edge joins two pairs, which leaves six groups.
  ASSERT_EQ(corvanthel_algo::perspective::linked_corners(t.planes).size(), 6u)
      << "two corners shared";
  ASSERT_TRUE(
      pe_invoke(h, "edit.perspectiveWarp", json::Object{{"ui", json::Object{{"mode", "warp"}}}}));
  // Moves a corner that belongs to the second plane alone, so the shared edge is not dragged
  // directly.
  pe_drag(t, {64, 0}, {58, 6});
  ASSERT_TRUE(pe_invoke(h, "edit.perspectiveWarp",
                        json::Object{{"ui", json::Object{{"straighten", "auto"}}}}));
  // Enter is pressed and released through the event queue, so this commit takes the keyboard path,
  // unlike the direct call above.
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Enter, true, false, {}});
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Enter, false, false, {}});
  h.frame();
  h.frame();
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).perspective);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("planes")->as_array().size(), 2u);
  // The whole session adds a single history entry, so one undo step takes back the warp.
  EXPECT_EQ(past(), before + 1);
  const auto pixels = [&](std::size_t document) {
    const auto& state = h.app.engine.documents[document];
    return state.doc->layer(*state.active_layer())
        ->content.as_raster()
        ->read_region({0, 0, 64, 48});
  };
  const std::vector<float> workspace = pixels(at);
  // A second document with the same picture gets the recorded parameters through the plain
  // command. The layer id is swapped because the recorded one names the layer of the first
  // document.
  const std::size_t other = pe_document(h);
  json::Value params = sent[0];
  params.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> original = pixels(other);
  ASSERT_TRUE(h.app.run_command("edit.perspectiveWarp", params));
  // Without this check the comparison below would also pass if neither route had changed a pixel.
  EXPECT_NE(pixels(other), original);
  EXPECT_EQ(pixels(other), workspace);
}

}  // namespace
}  // namespace perspective_ui_test
