// The Vudura Zazi session: the pin JSON, starting and its refusals, pins added, picked, dragged
// and removed, automation, and commits that equal the engine command sent directly.
#include "corvanthel_ui/puppet_ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/menus.hpp"

namespace puppet_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace pu = corvanthel_ui::puppet_ui;
using app_fixture::Harness;
using corvanthel_raster::Surface;
using pu::PuppetPin;

// Four channels for each pixel, alpha last, which is the layout in which pu_document lists its
// values.
const corvanthel_color::PixelFormat kPuRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};

// A 64 × 48 document whose layer is opaque stripes inside (16, 12)..(48, 36) with `alpha`.
std::size_t pu_document(Harness& h, float alpha = 1.0f) {
  doc::Document d("puppet", 64, 48, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kPuRgba8);
  std::vector<float> values;
  // Red alternates between 1.0 and 0.1 every three columns and green grows with y, so a shift in
  // either direction changes pixels. The 24 rows of 32 pixels give 3072 values, row by row, as the
  // rectangle below needs them.
  for (int y = 12; y < 36; ++y)
    for (int x = 16; x < 48; ++x)
      values.insert(values.end(), {(x / 3) % 2 ? 1.0f : 0.1f, y / 48.0f, 0.5f, alpha});
  // A transparent layer holds no pixel at all.
  if (alpha > 0.0f) s.write_region(corvanthel_geom::Rect{16, 12, 48, 36}, values);
  d.layers.emplace_back(doc::Layer("Layer 1", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  // The document was put straight into the engine, so the application's views have to be brought
  // in step before a command or a frame uses it.
  h.app.sync_views();
  return at;
}

// Goes through the menus as a user's choice would, so a request can open or steer the session
// instead of reaching the engine's command directly.
corvanthel_ui::CommandResult pu_invoke(Harness& h, std::string_view id, json::Value params) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), id, params);
}

// A session must be open, as the optional is read unchecked. The reference is good only until a
// commit, a cancel or Esc closes the session.
pu::PuppetSession& pu_session(Harness& h) {
  return *corvanthel_ui::distort_ui::distort(h.app).puppet;
}

std::vector<float> pu_pixels(const Harness& h, std::size_t document) {
  const auto& state = h.app.engine.documents[document];
  // Reads the full 64 × 48 area and not just the layer's bounds, so pixels that the warp pushed
  // beyond the original rectangle are compared too. The document needs an active raster layer.
  return state.doc->layer(*state.active_layer())->content.as_raster()->read_region({0, 0, 64, 48});
}

TEST(PuppetUi, PinsAreWrittenWithOnlyTheKeysThatSaySomething) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PuppetPin pin;
    std::string_view json;
  };
  // Both points are written in each case. A depth of 0 and a missing rotation are left out, while
  // a rotation that is not a number stays visible as null, since JSON has no NaN.
  const Case cases[] = {
      {{{1, 2}, {3, 4}, std::nullopt, 0}, R"({"dst":[3.0,4.0],"src":[1.0,2.0]})"},
      {{{1, 2}, {3, 4}, std::nullopt, -2}, R"({"depth":-2,"dst":[3.0,4.0],"src":[1.0,2.0]})"},
      {{{1, 2}, {3, 4}, 90.0, 0}, R"({"dst":[3.0,4.0],"rotate":90.0,"src":[1.0,2.0]})"},
      {{{1, 2}, {3, 4}, nan, 5}, R"({"depth":5,"dst":[3.0,4.0],"rotate":null,"src":[1.0,2.0]})"},
  };
  for (const Case& c : cases) {
    // Written as a list because that is the form in which the command takes its pins.
    const json::Value written = corvanthel_engine::records::to_json(std::vector<PuppetPin>{c.pin});
    ASSERT_TRUE(written.is_array());
    // The expected text is parsed first, so the comparison is between values and does not depend
    // on how numbers or spaces are printed.
    EXPECT_EQ(written.as_array()[0], app_fixture::parse(c.json)) << c.json;
  }
  EXPECT_EQ(corvanthel_engine::records::to_json(std::vector<PuppetPin>{}),
            json::Value(json::Array{}));
  // What is written reads back.
  PuppetPin back;
  // Read back with the second case, which has a depth but no rotation. The NaN case could not be
  // checked this way, because NaN is not equal to itself.
  ASSERT_TRUE(corvanthel_engine::records::from_json(
      corvanthel_engine::records::to_json(cases[1].pin), json::Source::Tree, back));
  EXPECT_EQ(back, cases[1].pin);
}

TEST(PuppetUi, StartingRefusesWhatHasNoMesh) {
  Harness h;
  EXPECT_EQ(pu_invoke(h, "edit.puppetWarp", json::Object{}).error().message, "no document");
  pu_document(h, 0.0f);
  EXPECT_EQ(pu_invoke(h, "edit.puppetWarp", json::Object{}).error().message,
            "Could not use Vudura Zazi: the layer is empty");
  // An alpha of 0.02 is stored as 5 of 255: the layer has pixels and therefore bounds, but none
  // that counts as opaque. That is a different refusal from the empty layer's.
  pu_document(h, 0.02f);
  EXPECT_EQ(pu_invoke(h, "edit.puppetWarp", json::Object{}).error().message,
            "Could not use Vudura Zazi: no opaque pixels");
  // A refused start must leave no session behind, or later requests would be taken as steering
  // one.
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).puppet);
  pu_document(h);
  // Stands for a Free Transform in progress. Once it is reset, the same request on the same
  // document succeeds, so it was the only obstacle.
  h.app.ui_state.transform.emplace();
  EXPECT_EQ(pu_invoke(h, "edit.puppetWarp", json::Object{}).error().message,
            "finish Free Transform first");
  h.app.ui_state.transform.reset();
  const auto opened = pu_invoke(h, "edit.puppetWarp", json::Object{});
  ASSERT_TRUE(opened);
  const json::Value* described = opened->find("puppet");
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(*described->find("pins"), json::Value(json::Array{}));
  EXPECT_GT(described->find("triangles")->as_uint(), 0u);
  EXPECT_EQ(*described->find("mode"), json::Value("normal"));
  // The session keeps the command it was opened with as well as the bounds of the painted pixels,
  // which are smaller than the 64 × 48 document.
  EXPECT_EQ(pu_session(h).command, "edit.puppetWarp");
  EXPECT_EQ(pu_session(h).bounds, (corvanthel_geom::Rect{16, 12, 48, 36}));
}

TEST(PuppetUi, PressesAddPickAndRemovePins) {
  Harness h;
  pu_document(h);
  ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp", json::Object{}));
  // Pointer calls take a point in document pixels, then whether it is the alternate press, then
  // the zoom. The reference stays good throughout, since nothing in this test closes the session.
  pu::PuppetSession& s = pu_session(h);
  // Outside the mesh nothing is added.
  pu::pointer(s, pu::PointerKind::Press, {2, 2}, false, 1.0f);
  EXPECT_TRUE(s.pins.empty());
  // A press that hits nothing must not start a drag either, or the release that follows would move
  // a pin that is not there.
  EXPECT_FALSE(s.drag);
  pu::pointer(s, pu::PointerKind::Release, {2, 2}, false, 1.0f);
  // Inside: a pin at the pointer, selected and dragged.
  pu::pointer(s, pu::PointerKind::Press, {20, 20}, false, 1.0f);
  ASSERT_EQ(s.pins.size(), 1u);
  EXPECT_EQ(s.selected, std::optional<std::size_t>(0));
  EXPECT_EQ(s.drag, std::optional<std::size_t>(0));
  // The mesh is not bent yet, so the source of the pin is the pressed point itself. The tolerance
  // only allows for floating point error.
  EXPECT_NEAR(s.pins[0].src.x, 20.0, 1e-9);
  EXPECT_NEAR(s.pins[0].src.y, 20.0, 1e-9);
  pu::pointer(s, pu::PointerKind::Release, {20, 20}, false, 1.0f);
  EXPECT_FALSE(s.drag);
  pu::pointer(s, pu::PointerKind::Press, {30, 20}, false, 1.0f);
  pu::pointer(s, pu::PointerKind::Release, {30, 20}, false, 1.0f);
  ASSERT_EQ(s.pins.size(), 2u);
  // Both within 8 screen pixels at zoom 1: the nearer; at equal distance the first.
  pu::pointer(s, pu::PointerKind::Press, {27, 20}, false, 1.0f);
  // The press at 27 is 7 away from the pin at 20 and 3 away from the one at 30. Both are in reach,
  // so the second pin is taken and no third is added.
  EXPECT_EQ(s.drag, std::optional<std::size_t>(1));
  pu::pointer(s, pu::PointerKind::Release, {27, 20}, false, 1.0f);
  EXPECT_EQ(s.pins[1].dst, (corvanthel_geom::Point{27, 20})) << "a release moves the pin there";
  // Undoes the move, so that the next press at 25 is exactly 5 away from both pins and tests the
  // tie.
  s.pins[1].dst = {30, 20};
  pu::pointer(s, pu::PointerKind::Press, {25, 20}, false, 1.0f);
  EXPECT_EQ(s.drag, std::optional<std::size_t>(0));
  // Released at the first pin's own place, which leaves it at 20 for the distances below.
  pu::pointer(s, pu::PointerKind::Release, {20, 20}, false, 1.0f);
  // At zoom 4 the radius is 2 document pixels: a press 3 away adds a third pin.
  pu::pointer(s, pu::PointerKind::Press, {23, 20}, false, 4.0f);
  pu::pointer(s, pu::PointerKind::Release, {23, 20}, false, 4.0f);
  // At zoom 1 the same press would have picked the first pin, 3 pixels away. At zoom 4 the reach
  // is 8 / 4 = 2, so it counts as a free spot.
  EXPECT_EQ(s.pins.size(), 3u);
  // The alternate press removes the pin under it and nothing elsewhere.
  pu::pointer(s, pu::PointerKind::Press, {40, 30}, true, 1.0f);
  EXPECT_EQ(s.pins.size(), 3u);
  pu::pointer(s, pu::PointerKind::Press, {23, 20}, true, 1.0f);
  // The first pin is only 3 away and also in reach at zoom 1, but the pin directly under the press
  // is the one that goes.
  EXPECT_EQ(s.pins.size(), 2u);
  // The selection is an index into the pins, so it is cleared on removal: index 2 would now point
  // past the end of the list.
  EXPECT_FALSE(s.selected);
}

TEST(PuppetUi, AutomationSetsTheMeshAndSolver) {
  Harness h;
  pu_document(h);
  const auto ui = [&](json::Value request) {
    return pu_invoke(h, "edit.puppetWarp", json::Object{{"ui", std::move(request)}});
  };
  // Closed: a "ui" request is the engine's, which does not know it.
  EXPECT_FALSE(corvanthel_ui::distort_ui::menu(h.app, h.backend.ctx(), "edit.puppetWarp",
                                               json::Object{{"ui", json::Object{}}}));
  // Called directly without a session, the control function answers with an error rather than
  // opening one.
  EXPECT_EQ(pu::control(h.app, json::Object{}).error(), "Vudura Zazi is not active");
  ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp", json::Object{}));
  // Taken as a number now, because the requests below build the mesh again.
  const std::uint64_t triangles = pu_session(h).mesh.triangles.size();
  // Clamped to -200..200 (a shrink that far leaves no mesh) and the mesh built again.
  auto described = ui(json::Object{{"expansion", -500}, {"mode", "RIGID"}});
  ASSERT_TRUE(described);
  EXPECT_EQ(*described->find("expansion"), json::Value(-200.0));
  // Mode words are accepted in any case, as "RIGID" shows here, and reported in lower case.
  EXPECT_EQ(*described->find("mode"), json::Value("rigid"));
  // The layer is only 32 × 24, so nothing is left of it. The session survives an empty mesh, and
  // the next request builds a full one from the layer again.
  EXPECT_EQ(described->find("triangles")->as_uint(), 0u);
  described = ui(json::Object{{"expansion", 6}});
  EXPECT_GT(described->find("triangles")->as_uint(), triangles);
  EXPECT_EQ(ui(json::Object{{"mode", "bent"}}).error().message, "mode: rigid|normal|distort");
  const auto bad = ui(json::Object{{"density", "most"}, {"showMesh", false}});
  EXPECT_EQ(bad.error().message, "density: fewer|normal|more");
  described = ui(json::Object{{"density", "more"}, {"showMesh", false}});
  EXPECT_EQ(*described->find("density"), json::Value("more"));
  EXPECT_FALSE(pu_session(h).show_mesh);
  // Cancelling answers with a mark of its own instead of the session's description, since there is
  // no session left to describe.
  EXPECT_EQ(*ui(json::Object{{"cancel", true}}), json::Value(json::Object{{"cancelled", true}}));
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).puppet);
}

// An expansion automation set outside the options bar's field (−50..100) but within what it
// accepts (−200..200) stays while the bar is drawn, and the mesh is not built again.
TEST(PuppetUi, TheOptionsBarKeepsAnExpansionAutomationSet) {
  // 150 and 200 lie above the field's range, −120 below it, and 40 within it for comparison. A bar
  // that wrote its clamped number back would turn 150 into 100.
  for (const double expansion : {150.0, -120.0, 200.0, 40.0}) {
    SCOPED_TRACE(expansion);
    Harness h;
    pu_document(h);
    ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp", json::Object{}));
    ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp",
                          json::Object{{"ui", json::Object{{"expansion", expansion}}}}));
    const pu::PuppetSession& s = pu_session(h);
    // Copies, not references: the comparison after the frames would otherwise look at the same
    // mesh twice and could not fail.
    const auto vertices = s.mesh.vertices;
    const auto triangles = s.mesh.triangles;
    // Several frames, so that a value written back in one frame and acted on in the next would
    // show as well.
    for (int i = 0; i < 3; ++i) h.frame();
    ASSERT_TRUE(corvanthel_ui::distort_ui::distort(h.app).puppet);
    EXPECT_EQ(pu_session(h).expansion, expansion);
    EXPECT_TRUE(pu_session(h).mesh.vertices == vertices);
    EXPECT_TRUE(pu_session(h).mesh.triangles == triangles);
  }
}

TEST(PuppetUi, CommitsRunTheCommandOnlyWhenPinsMoveAnything) {
  Harness h;
  const std::size_t at = pu_document(h);
  std::vector<json::Value> sent;
  // Only the warp command is kept. Opening the session must not appear here, although it is asked
  // for under the same id.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "edit.puppetWarp") sent.push_back(params);
  };
  const auto past = [&] { return h.app.engine.documents[at].history.past().size(); };
  const std::size_t before = past();
  // Opens a session with one pin whose source and destination agree, so only the rotation can move
  // anything. An ASSERT that fails in here leaves the lambda only and not the test.
  const auto one_pin = [&](std::optional<double> rotate) {
    ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp", json::Object{}));
    pu::PuppetSession& s = pu_session(h);
    pu::pointer(s, pu::PointerKind::Press, {20, 20}, false, 1.0f);
    pu::pointer(s, pu::PointerKind::Release, {20, 20}, false, 1.0f);
    s.pins[0].rotate = rotate;
  };
  // 720 degrees are two full turns and the same as no rotation, so the commit closes the session
  // without sending a command.
  one_pin(720.0);
  corvanthel_ui::puppet_ui::commit(h.app);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).puppet);
  // Esc leaves no trace either.
  one_pin(90.0);
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, true, false, {}});
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, false, false, {}});
  h.frame();
  h.frame();
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).puppet);
  EXPECT_TRUE(sent.empty());
  // Neither the empty commit nor the cancelled session may have added an undo step.
  EXPECT_EQ(past(), before);

  // Two pins, one dragged: one step, equal to the command sent directly.
  ASSERT_TRUE(pu_invoke(h, "edit.puppetWarp", json::Object{}));
  // The sessions opened by one_pin are gone, so the reference has to be taken anew.
  pu::PuppetSession& s = pu_session(h);
  pu::pointer(s, pu::PointerKind::Press, {20, 14}, false, 1.0f);
  pu::pointer(s, pu::PointerKind::Release, {20, 14}, false, 1.0f);
  pu::pointer(s, pu::PointerKind::Press, {44, 34}, false, 1.0f);
  pu::pointer(s, pu::PointerKind::Drag, {46, 38}, false, 1.0f);
  pu::pointer(s, pu::PointerKind::Drag, {50, 42}, false, 1.0f);
  // The release sets the final place, so the second pin goes from (44, 34) to (52, 44). The first
  // pin stays put and holds its part of the mesh.
  pu::pointer(s, pu::PointerKind::Release, {52, 44}, false, 1.0f);
  ASSERT_TRUE(
      pu_invoke(h, "edit.puppetWarp", json::Object{{"ui", json::Object{{"commit", true}}}}));
  ASSERT_EQ(sent.size(), 1u);
  // The pin that did not move is sent as well: it anchors the mesh, and the result would differ
  // without it.
  EXPECT_EQ(sent[0].find("pins")->as_array().size(), 2u);
  // The drag passed through several positions, yet the history gains a single step, made by the
  // commit.
  EXPECT_EQ(past(), before + 1);
  const std::vector<float> workspace = pu_pixels(h, at);

  // A second document with the same pixels, on which the recorded parameters run without a
  // session.
  const std::size_t other = pu_document(h);
  json::Value params = sent[0];
  // The recorded parameters name the layer of the first document, so the id is replaced by that of
  // the layer here.
  params.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> original = pu_pixels(h, other);
  ASSERT_TRUE(h.app.run_command("edit.puppetWarp", params));
  // Checked first, because two documents that the warp left untouched would also be equal to each
  // other.
  EXPECT_NE(pu_pixels(h, other), original);
  EXPECT_EQ(pu_pixels(h, other), workspace);
}

}  // namespace
}  // namespace puppet_ui_test
