// The transform session: which selection it carries, its start on a layer or the selection
// outline, its in-session steps, the one command of its commit, and the handle gestures.
#include "corvanthel_ui/transform_tool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>

#include "app_fixture.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_ui/menus.hpp"

namespace {

using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

Surface gray_surface() {
  return Surface(corvanthel_color::PixelFormat{corvanthel_doc::ColorMode::Grayscale,
                                               corvanthel_doc::SampleType::U8, false});
}

TEST(TransformSelection, KeptOnlyWhereTheLayerHasPixelsASelectionCanCut) {
  struct Case {
    std::string_view kind;
    std::function<LayerContent()> content;
    bool kept;
  };
  const auto text = [](bool rendered) {
    corvanthel_doc::text::TextLayer t;
    if (rendered) t.cache = gray_surface();
    return LayerContent(std::move(t));
  };
  const auto shape = [](bool rendered) {
    corvanthel_vector::ShapeLayer s;
    if (rendered) s.cache = gray_surface();
    return LayerContent(std::move(s));
  };
  const auto smart = [](bool rendered) {
    LayerContent::Smart s;
    if (rendered) s.cache = gray_surface();
    return LayerContent(std::move(s));
  };
  const Case cases[] = {
      {"pixel layer", [] { return LayerContent::raster(gray_surface()); }, true},
      {"group", [] { return LayerContent::group(); }, false},
      {"adjustment",
       [] {
         return LayerContent(
             corvanthel_doc::adjust::Adjustment{corvanthel_doc::adjust::Adjustment::Invert{}});
       },
       false},
      {"fill", [] { return LayerContent(corvanthel_vector::Fill{}); }, false},
      {"rendered text", [&] { return text(true); }, true},
      {"unrendered text", [&] { return text(false); }, false},
      {"rendered shape", [&] { return shape(true); }, true},
      {"unrendered shape", [&] { return shape(false); }, false},
      {"rendered smart object", [&] { return smart(true); }, true},
      {"unrendered smart object", [&] { return smart(false); }, false},
  };
  for (const Case& c : cases) {
    const Layer layer(std::string(c.kind), c.content());
    const auto carried = corvanthel_ui::transform_tool::carried_selection(gray_surface(), layer);
    EXPECT_EQ(carried.has_value(), c.kept) << c.kind;
    // Without a selection in the document there is none to carry, whatever the layer.
    EXPECT_FALSE(corvanthel_ui::transform_tool::carried_selection(std::nullopt, layer)) << c.kind;
  }
}

}  // namespace

// ---- the session on an application over a real engine, with the commands it sends recorded ----

namespace transform_session_test {

namespace json = corvanthel_base::json;
namespace tt = corvanthel_ui::transform_tool;
using app_fixture::Harness;
using corvanthel_ui::MadeLayer;
using corvanthel_ui::Point2;
using corvanthel_ui::TransformMode;
using corvanthel_ui::TransformSession;
using corvanthel_ui::canvas::Mods;
using corvanthel_ui::canvas::Phase;
using corvanthel_ui::canvas::ToolEvent;
using Quad = std::array<Point2, 4>;

struct Sent {
  std::string id;
  json::Value params;
};

// A 100 × 50 document whose Background and a duplicate of it fill the canvas; every command that
// reaches the door is recorded.
struct Session {
  Harness h;
  std::vector<Sent> sent;
  Session() {
    h.add_document("a", 100, 50);
    EXPECT_TRUE(h.app.engine.execute("layer.duplicate", json::Object{}));
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      sent.push_back({std::string(id), p});
    };
  }
  corvanthel_base::Expected<json::Value, corvanthel_ui::UiError> menu(std::string_view id,
                                                                      json::Value p = {}) {
    return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), id, p);
  }
  TransformSession& t() { return *h.app.ui_state.transform; }
  const corvanthel_engine::DocState& doc() { return *h.app.engine.active_doc(); }
  std::size_t history() { return doc().history.past().size(); }
  void press(double x, double y, Mods m = {}) {
    (void)tt::pointer(h.app, ToolEvent{Phase::Pressed, 1.0f, x, y}, m);
  }
  void drag_to(double x, double y, Mods m = {}) {
    (void)tt::pointer(h.app, ToolEvent{Phase::Dragged, 1.0f, x, y}, m);
    (void)tt::pointer(h.app, ToolEvent{Phase::Released, 1.0f, x, y}, m);
  }
  // A drag from `from` to `to`, then the commit: the one command it sent.
  Sent commit_after(Point2 from, Point2 to) {
    press(from[0], from[1]);
    drag_to(to[0], to[1]);
    sent.clear();
    tt::commit(h.app);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Sent{} : sent.front();
  }
};

void expect_quad(const Quad& got, const Quad& want, std::string_view what) {
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << what << " corner " << i;
    EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << what << " corner " << i;
  }
}

TEST(TransformSessionStart, EachMenuIdAnswersWithTheSessionInItsMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"edit.freeTransform", "free"},         {"edit.transform.scale", "free"},
      {"edit.transform.rotate", "free"},      {"edit.transform.skew", "skew"},
      {"edit.transform.distort", "distort"},  {"edit.transform.perspective", "perspective"},
  };
  for (const auto& [id, mode] : cases) {
    Session s;
    const std::size_t steps = s.history();
    const auto r = s.menu(id);
    ASSERT_TRUE(r) << id;
    const std::uint64_t layer = s.doc().active_layer()->value;
    const json::Value want = app_fixture::parse(
        R"({"transform": {"interpolation": "bicubic", "layer": )" + std::to_string(layer) +
        R"(, "made": null, "mode": ")" + mode +
        R"(", "pivot": [50.0, 25.0], "quad": [[0.0, 0.0], [100.0, 0.0], [100.0, 50.0],
           [0.0, 50.0]], "rect": [0.0, 0.0, 100.0, 50.0], "selection": false, "session": )" +
        std::to_string(s.t().session) + R"(, "target": null, "warp": null}})");
    EXPECT_EQ(*r, want) << id;
    EXPECT_TRUE(s.h.app.transform_preview) << id;
    EXPECT_EQ(s.history(), steps) << id;
    // A second id on the open session changes only its mode.
    const auto again = s.menu("edit.transform.skew");
    ASSERT_TRUE(again);
    EXPECT_EQ(s.t().mode, TransformMode::Skew) << id;
  }
}

TEST(TransformSessionStart, FailuresNameTheirCause) {
  {
    Harness h;
    EXPECT_EQ(tt::begin(h.app, h.backend.ctx()).error(), "no document");
    EXPECT_EQ(tt::begin_selection(h.app, h.backend.ctx()).error(), "no document");
  }
  {
    // A new layer holds no pixels; the document has no selection.
    Session s;
    ASSERT_TRUE(s.h.app.engine.execute("layer.new.layer", json::Object{}));
    EXPECT_EQ(tt::begin(s.h.app, s.h.backend.ctx()).error(),
              "Could not transform: the layer is empty");
    EXPECT_EQ(tt::begin_selection(s.h.app, s.h.backend.ctx()).error(), "no selection");
    EXPECT_FALSE(s.h.app.ui_state.transform);
    const std::uint64_t serial = s.h.app.ui_state.next_id;
    // Free Transform a Copy of the empty layer takes its copy away again, with no redo left.
    const std::size_t steps = s.history();
    const std::size_t layers = s.doc().doc->layers.size();
    EXPECT_EQ(tt::begin_copy(s.h.app, s.h.backend.ctx()).error(),
              "Could not transform: the layer is empty");
    EXPECT_EQ(s.history(), steps);
    EXPECT_TRUE(s.doc().history.future().empty());
    EXPECT_EQ(s.doc().doc->layers.size(), layers);
    EXPECT_EQ(s.h.app.ui_state.next_id, serial);
  }
  {
    // An adjustment without a mask has nothing to move.
    Harness h;
    auto doc = corvanthel_doc::Document::with_background(
        "a", 40, 30, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
    (void)doc.insert_above(std::nullopt,
                           Layer("Invert", LayerContent(corvanthel_doc::adjust::Adjustment{
                                               corvanthel_doc::adjust::Adjustment::Invert{}})));
    (void)h.app.engine.add_document(std::move(doc), std::nullopt);
    h.app.sync_views();
    EXPECT_EQ(tt::begin(h.app, h.backend.ctx()).error(),
              "Adjustment layers have nothing to transform");
  }
}

TEST(TransformSessionSteps, SettleUndoRedoAndEnablement) {
  // `settle` as a table: (current before, settled, undo length after, redo emptied).
  tt::Steps st;
  tt::Step a{std::nullopt, {0, 0, 1, 1}, {}, {0, 0}};
  tt::Step b = a;
  b.pivot = {1, 1};
  st.settle(a);
  EXPECT_TRUE(st.undo.empty());
  st.settle(a);
  EXPECT_TRUE(st.undo.empty());
  st.redo.push_back(a);
  st.settle(b);
  EXPECT_EQ(st.undo.size(), 1u);
  EXPECT_TRUE(st.redo.empty());
  tt::Step warped = b;
  warped.warp = json::Object{{"style", "arc"}};
  st.settle(warped);
  EXPECT_EQ(st.undo.size(), 2u);

  Session s;
  ASSERT_TRUE(s.menu("edit.freeTransform"));
  const std::size_t steps = s.history();
  struct Enabled {
    bool undo, redo;
  };
  const auto enabled = [&] {
    return Enabled{*tt::is_enabled(s.h.app, "edit.undo"), *tt::is_enabled(s.h.app, "edit.redo")};
  };
  EXPECT_FALSE(enabled().undo);
  EXPECT_FALSE(enabled().redo);
  EXPECT_EQ(tt::is_enabled(s.h.app, "edit.toggleLastState"), false);
  EXPECT_EQ(tt::is_enabled(s.h.app, "layer.duplicate"), std::nullopt);
  // Nothing to undo: null, and the document's history stays.
  const auto nothing = s.h.app.run_command("edit.undo", json::Object{});
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->is_null());
  EXPECT_EQ(s.h.app.run_command("edit.toggleLastState", json::Object{}).error().message,
            "Commit or cancel the transform first");
  // An unsettled edit (as an options-bar field leaves it) is undone by one undo.
  s.t().quad[1][0] = 120;
  EXPECT_TRUE(enabled().undo);
  const auto back = s.h.app.run_command("edit.undo", json::Object{});
  ASSERT_TRUE(back);
  EXPECT_EQ(s.t().quad[1][0], 100);
  EXPECT_EQ(*back, (json::Value(json::Object{
                       {"transform", corvanthel_ui::json_forms::to_json(s.t())}})));
  EXPECT_TRUE(enabled().redo);
  ASSERT_TRUE(s.h.app.run_command("edit.redo", json::Object{}));
  EXPECT_EQ(s.t().quad[1][0], 120);
  EXPECT_FALSE(enabled().redo);
  // A drag settles once released: frames settle it, and one undo takes the whole gesture back.
  s.press(30, 15);
  s.drag_to(40, 25);
  s.h.frame();
  ASSERT_TRUE(s.h.app.run_command("edit.undo", json::Object{}));
  EXPECT_EQ(s.t().quad[0], (Point2{0, 0}));
  EXPECT_EQ(s.t().quad[1][0], 120);
  EXPECT_EQ(s.history(), steps);
  EXPECT_TRUE(s.doc().history.future().empty());
}

TEST(TransformSessionCommit, SendsOneCommandWhenTheGeometryChanged) {
  {
    // Unchanged: the session closes without a command.
    Session s;
    ASSERT_TRUE(s.menu("edit.freeTransform"));
    s.press(20, 10);
    s.drag_to(20, 10);
    s.sent.clear();
    corvanthel_ui::transform_tool::commit(s.h.app);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_FALSE(s.h.app.ui_state.transform);
    EXPECT_FALSE(s.h.app.transform_preview);
  }
  {
    Session s;
    ASSERT_TRUE(s.menu("edit.freeTransform"));
    const std::uint64_t layer = s.t().layer;
    const std::size_t steps = s.history();
    const Sent moved = s.commit_after({20, 10}, {30, 15});
    EXPECT_EQ(moved.id, "edit.transform");
    EXPECT_EQ(moved.params,
              app_fixture::parse(R"({"interpolation": "bicubic", "layer": )" +
                                 std::to_string(layer) + R"(, "quad": [[10.0, 5.0], [110.0, 5.0],
                                 [110.0, 55.0], [10.0, 55.0]], "rect": [0.0, 0.0, 100.0, 50.0]})"));
    EXPECT_EQ(s.history(), steps + 1);
  }
  {
    // The selection outline: its rectangle and quad, no layer.
    Session s;
    ASSERT_TRUE(s.h.app.engine.execute(
        "select.rect", json::Object{{"x", 10}, {"y", 10}, {"width", 60}, {"height", 30}}));
    const auto r = s.menu("select.transformSelection");
    ASSERT_TRUE(r);
    EXPECT_TRUE(s.t().selection);
    EXPECT_EQ(s.t().interpolation, "bilinear");
    EXPECT_EQ(s.h.app.transform_preview->opacity, 1.0f);
    const Sent moved = s.commit_after({25, 30}, {27, 30});
    EXPECT_EQ(moved.id, "select.transformSelection");
    EXPECT_EQ(moved.params,
              app_fixture::parse(R"({"interpolation": "bilinear", "quad": [[12.0, 10.0],
                [72.0, 10.0], [72.0, 40.0], [12.0, 40.0]], "rect": [10.0, 10.0, 70.0, 40.0]})"));
    EXPECT_EQ(s.doc().doc->selection->content_bounds(), (corvanthel_geom::Rect{12, 10, 72, 40}));
  }
  {
    // A copy transformed: the duplicate and the transform are one history step; a copy
    // cancelled leaves nothing.
    Session s;
    const std::size_t steps = s.history();
    const std::size_t layers = s.doc().doc->layers.size();
    ASSERT_TRUE(s.menu("edit.freeTransformCopy"));
    EXPECT_EQ(s.t().made, MadeLayer::Copy);
    EXPECT_EQ(s.doc().doc->layers.size(), layers + 1);
    tt::cancel(s.h.app);
    EXPECT_EQ(s.doc().doc->layers.size(), layers);
    EXPECT_EQ(s.history(), steps);
    ASSERT_TRUE(s.menu("edit.freeTransformCopy"));
    s.press(20, 10);
    s.drag_to(25, 10);
    tt::commit(s.h.app);
    EXPECT_EQ(s.doc().doc->layers.size(), layers + 1);
    EXPECT_EQ(s.history(), steps + 1);
  }
  {
    // A placed file whose transform the engine refuses takes its layer away; one that commits
    // is one step labelled "Place Embedded".
    Session s;
    const std::size_t layers = s.doc().doc->layers.size();
    const std::size_t steps = s.history();
    for (const bool refused : {true, false}) {
      ASSERT_TRUE(s.h.app.engine.execute("layer.duplicate", json::Object{}));
      ASSERT_TRUE(tt::begin(s.h.app, s.h.backend.ctx()));
      s.t().made = MadeLayer::Place;
      s.t().quad = refused ? Quad{} : Quad{Point2{1, 0}, {101, 0}, {101, 50}, {1, 50}};
      tt::commit(s.h.app);
      EXPECT_EQ(s.h.app.ui_state.status_error, refused);
      EXPECT_EQ(s.doc().doc->layers.size(), layers + (refused ? 0 : 1));
      EXPECT_EQ(s.history(), steps + (refused ? 0 : 1));
      if (!refused) {
        EXPECT_EQ(s.doc().history.current_label(), "Place Embedded");
      }
    }
  }
}

TEST(TransformHandles, HitTestTakesTheNearestWithinTheTolerance) {
  TransformSession s = TransformSession::begin(1, 1, {0, 0, 100, 50});
  using K = tt::Handle::Kind;
  const std::tuple<Point2, double, tt::Handle> cases[] = {
      {{3, 4}, 12, {K::Corner, 0}},     // 5 from corner 0
      {{5, 0}, 5, {K::Inside, 0}},      // exactly at the tolerance: no hit; on the edge: inside
      {{25, 0}, 26, {K::Corner, 0}},    // as near corner 0 as the top midpoint (25)
      {{50, 3}, 12, {K::Edge, 0}},      // the top midpoint
      {{100, 20}, 12, {K::Edge, 1}},    // the right one
      {{50, 24}, 12, {K::Pivot, 0}},    // the reference point
      {{30, 30}, 12, {K::Inside, 0}},
      {{-30, 30}, 12, {K::Outside, 0}},
  };
  for (const auto& [p, r, want] : cases) {
    EXPECT_EQ(tt::hit(s, p, r), want) << p[0] << ", " << p[1];
  }
}

// Presses and drags on the 100 × 50 box (pivot 50, 25) by place, modifiers, mode and the legacy
// preference, against the quad and pivot worked out by hand.
TEST(TransformHandles, GesturesByHandleModifiersAndMode) {
  struct Case {
    const char* what;
    Point2 press, to;
    Mods mods;
    TransformMode mode;
    bool legacy;
    Quad quad;
    Point2 pivot;
  };
  const Mods none{};
  const Mods shift{.shift = true};
  const Mods alt{.alt = true};
  const Mods command{.command = true};
  const Mods all{.alt = true, .shift = true, .command = true};
  const auto F = TransformMode::Free;
  const Case cases[] = {
      {"corner scales proportionally", {100, 50}, {120, 55}, none, F, false,
       {{{0, 0}, {120, 0}, {120, 60}, {0, 60}}}, {50, 25}},
      {"Shift frees the corner's proportions", {100, 50}, {120, 55}, shift, F, false,
       {{{0, 0}, {120, 0}, {120, 55}, {0, 55}}}, {50, 25}},
      {"legacy: free without Shift", {100, 50}, {120, 55}, none, F, true,
       {{{0, 0}, {120, 0}, {120, 55}, {0, 55}}}, {50, 25}},
      {"legacy: proportional with Shift", {100, 50}, {120, 55}, shift, F, true,
       {{{0, 0}, {120, 0}, {120, 60}, {0, 60}}}, {50, 25}},
      {"Command moves the corner alone", {100, 50}, {120, 55}, command, F, false,
       {{{0, 0}, {100, 0}, {120, 55}, {0, 50}}}, {50, 25}},
      {"Alt scales about the pivot", {100, 50}, {110, 55}, alt, F, false,
       {{{-10, -5}, {110, -5}, {110, 55}, {-10, 55}}}, {50, 25}},
      {"past the opposite side mirrors", {100, 25}, {-20, 25}, none, F, false,
       {{{0, 0}, {-20, 0}, {-20, 50}, {0, 50}}}, {50, 25}},
      {"edge scales one axis", {100, 25}, {130, 40}, none, F, false,
       {{{0, 0}, {130, 0}, {130, 50}, {0, 50}}}, {50, 25}},
      {"Command on an edge skews", {100, 25}, {130, 40}, command, F, false,
       {{{0, 0}, {130, 15}, {130, 65}, {0, 50}}}, {50, 25}},
      {"Skew mode skews without Command", {50, 0}, {60, 5}, none, TransformMode::Skew, false,
       {{{10, 5}, {110, 5}, {100, 50}, {0, 50}}}, {50, 25}},
      {"Shift keeps a skew along its edge; Alt slides the opposite edge", {50, 0}, {60, 5},
       Mods{.alt = true, .shift = true, .command = true}, F, false,
       {{{10, 0}, {110, 0}, {90, 50}, {-10, 50}}}, {50, 25}},
      {"Command Alt Shift on a corner: perspective", {100, 50}, {110, 53}, all, F, false,
       {{{0, 0}, {100, 0}, {110, 50}, {-10, 50}}}, {50, 25}},
      {"Perspective mode: vertical when dy dominates", {100, 50}, {103, 60}, none,
       TransformMode::Perspective, false, {{{0, 0}, {100, -10}, {100, 60}, {0, 50}}}, {50, 25}},
      {"Perspective mode: horizontal at |dx| = |dy|", {0, 0}, {5, 5}, none,
       TransformMode::Perspective, false, {{{5, 0}, {95, 0}, {100, 50}, {0, 50}}}, {50, 25}},
      {"Distort mode moves a corner alone", {0, 0}, {-5, 3}, none, TransformMode::Distort, false,
       {{{-5, 3}, {100, 0}, {100, 50}, {0, 50}}}, {50, 25}},
      {"Distort mode: an edge does nothing", {100, 25}, {130, 40}, none,
       TransformMode::Distort, false, {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, {50, 25}},
      {"Distort mode: outside does nothing", {150, 25}, {50, 125}, none,
       TransformMode::Distort, false, {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, {50, 25}},
      {"inside moves box and pivot", {20, 10}, {30, 15}, none, F, false,
       {{{10, 5}, {110, 5}, {110, 55}, {10, 55}}}, {60, 30}},
      {"Shift moves along 45 degrees toward 40", {20, 10}, {20 + 10 * 0.766044443118978,
       10 + 10 * 0.6427876096865393}, shift, F, false, {}, {}},
      {"the pivot follows the pointer", {52, 26}, {70, 40}, none, F, false,
       {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, {70, 40}},
      {"Alt outside the handles moves the pivot there", {20, 10}, {25, 12}, alt, F, false,
       {{{0, 0}, {100, 0}, {100, 50}, {0, 50}}}, {25, 12}},
      {"outside rotates about the pivot", {150, 25}, {50, 125}, none, F, false,
       {{{75, -25}, {75, 75}, {25, 75}, {25, -25}}}, {50, 25}},
  };
  for (const Case& c : cases) {
    Session s;
    s.h.app.engine.prefs.general.use_legacy_free_transform = c.legacy;
    ASSERT_TRUE(s.menu("edit.freeTransform"));
    s.t().mode = c.mode;
    s.press(c.press[0], c.press[1], c.mods);
    s.drag_to(c.to[0], c.to[1], c.mods);
    if (std::string_view(c.what).starts_with("Shift moves")) {
      // Along 45 degrees by the pointer's projection on that direction.
      const double along = 10 * std::cos(std::numbers::pi / 4 - 0.6981317007977318);
      const double d = along * std::sqrt(0.5);
      expect_quad(s.t().quad, {{{d, d}, {100 + d, d}, {100 + d, 50 + d}, {d, 50 + d}}}, c.what);
      continue;
    }
    expect_quad(s.t().quad, c.quad, c.what);
    EXPECT_NEAR(s.t().pivot[0], c.pivot[0], 1e-9) << c.what;
    EXPECT_NEAR(s.t().pivot[1], c.pivot[1], 1e-9) << c.what;
  }
}

TEST(TransformHandles, ConstrainedRotationEndsOnFifteenDegreesAndMovesKeepTheirDirection) {
  Session s;
  ASSERT_TRUE(s.menu("edit.freeTransform"));
  // A top edge turned 10 degrees first; Shift then lands it on a multiple of 15.
  s.press(150, 25);
  s.drag_to(50 + 100 * std::cos(0.17453292519943295), 25 + 100 * std::sin(0.17453292519943295));
  s.h.frame();
  const Mods shift{.shift = true};
  s.press(150, 60, shift);
  s.drag_to(120, 110, shift);
  const Quad& q = s.t().quad;
  const double top = std::atan2(q[1][1] - q[0][1], q[1][0] - q[0][0]);
  const double steps = top / (std::numbers::pi / 12);
  EXPECT_NEAR(steps, std::round(steps), 1e-9);

  // Hysteresis: once along 45 degrees a move stays there until 30.5 degrees away.
  Session m;
  ASSERT_TRUE(m.menu("edit.freeTransform"));
  m.press(20, 10, shift);
  const auto toward = [&](double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    (void)tt::pointer(m.h.app, ToolEvent{Phase::Dragged, 1, 20 + 20 * std::cos(a),
                                         10 + 20 * std::sin(a)}, shift);
    return std::atan2(m.t().quad[0][1], m.t().quad[0][0]) * 180 / std::numbers::pi;
  };
  EXPECT_NEAR(toward(40), 45, 1e-9);
  EXPECT_NEAR(toward(16), 45, 1e-9);   // 29 degrees away: stays
  EXPECT_NEAR(toward(14), 0, 1e-9);    // 31 degrees away: the nearest eighth again
}

// The Move Tool's controls: the layer's box on screen, and the presses that open a transform.
TEST(TransformControls, BoxAndThePressesThatOpenATransform) {
  namespace canvas = corvanthel_ui::canvas;
  Session s;
  auto& ui = s.h.app.ui_state;
  ui.tool = corvanthel_ui::Tool::Move;
  const canvas::ViewXform xf{corvanthel_uikit::Rect::from_min_max({0, 0}, {200, 100}), 1.0f,
                             corvanthel_uikit::Vec2{50, 25}, false};
  EXPECT_FALSE(canvas::transform_controls_rect(s.h.app, xf));  // the option is off
  ui.tool_options.move_show_transform = true;
  const auto box = canvas::transform_controls_rect(s.h.app, xf);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, corvanthel_uikit::Rect::from_min_max({50, 25}, {150, 75}));
  const std::pair<corvanthel_uikit::Vec2, bool> presses[] = {
      {{52, 27}, true},    // by a corner
      {{100, 33}, true},   // by the top edge's middle
      {{100, 50}, false},  // inside, away from the handles
      {{70, 15}, true},    // 10 points above the box
      {{70, 22}, false},   // 3 points above it
      {{70, 5}, false},    // 20 points above it
  };
  for (const auto& [at, opens] : presses) {
    canvas::begin_transform_controls_at(s.h.app, s.h.backend.ctx(), xf, at);
    EXPECT_EQ(ui.transform.has_value(), opens) << at.x << ", " << at.y;
    tt::cancel(s.h.app);
  }
  // The Background shows no controls.
  ASSERT_TRUE(s.h.app.engine.execute("layer.delete", json::Object{}));
  EXPECT_FALSE(canvas::transform_controls_rect(s.h.app, xf));
}

// The preview image: a pixel layer's own pixels with its linked masks, else the rendering of the
// target's top-level branch; premultiplied 8-bit pixels checked against the colours put in.
struct PreviewDoc {
  corvanthel_doc::Document doc{"p", 4, 4, corvanthel_doc::ColorMode::Rgb,
                               corvanthel_doc::SampleType::U8};
  static Surface filled(corvanthel_geom::Rect r, std::array<float, 4> rgba) {
    Surface s(corvanthel_color::PixelFormat{corvanthel_doc::ColorMode::Rgb,
                                            corvanthel_doc::SampleType::U8, true});
    s.fill_rect(r, rgba);
    return s;
  }
  static Layer solid(std::array<float, 3> rgb) {
    corvanthel_vector::Fill fill;
    fill.kind = corvanthel_vector::Fill::Solid{
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0}, 1}};
    return Layer("fill", LayerContent(std::move(fill)));
  }
  corvanthel_uikit::Color32 at(corvanthel_doc::LayerId id, std::size_t x, std::size_t y,
                               const Surface* pixels = nullptr) const {
    auto p = tt::preview_image(doc, id, pixels, {0, 0, 4, 4}, 64);
    EXPECT_TRUE(p);
    if (!p) return {};
    return p->image.pixels[y * p->image.width() + x];
  }
};

TEST(TransformPreviewImage, SourceAndMaskByTargetKind) {
  using corvanthel_uikit::Color32;
  const Color32 red{255, 0, 0, 255};
  const Color32 blue{0, 0, 255, 255};
  const Color32 none{0, 0, 0, 0};
  {
    // A white bottom layer; a group holding a blue fill under a red pixel in its corner.
    PreviewDoc d;
    d.doc.layers.push_back(Layer("white", LayerContent::raster(PreviewDoc::filled(
                                              {0, 0, 4, 4}, {1, 1, 1, 1}))));
    corvanthel_doc::LayerList children;
    children.push_back(PreviewDoc::solid({0, 0, 1}));
    children.push_back(
        Layer("red", LayerContent::raster(PreviewDoc::filled({0, 0, 1, 1}, {1, 0, 0, 1}))));
    d.doc.layers.push_back(Layer("group", LayerContent::group(std::move(children))));
    d.doc.layers.push_back(PreviewDoc::solid({0, 0, 1}));
    const auto& group = d.doc.layers.begin()[1];
    const auto nested = group.content.as_group()->children.begin()->id;
    const auto top = d.doc.layers.begin()[2].id;
    // The fill inside the group previews the group's other layers, not the white one.
    EXPECT_EQ(d.at(nested, 0, 0), red);
    EXPECT_EQ(d.at(nested, 2, 2), blue);
    // The top-level fill previews alone: its blue over nothing else.
    EXPECT_EQ(d.at(top, 0, 0), blue);
    // An id the document does not hold: the whole visible document, nothing hidden.
    d.doc.layers.mut(2).visible = false;
    EXPECT_EQ(d.at(corvanthel_doc::LayerId{999999}, 0, 0), red);
    d.doc.layers.mut(1).visible = false;
    EXPECT_EQ(d.at(corvanthel_doc::LayerId{999999}, 2, 2), (Color32{255, 255, 255, 255}));
  }
  {
    // A red pixel layer whose enabled pixel mask hides everything: used only while linked.
    PreviewDoc d;
    Layer layer("red", LayerContent::raster(PreviewDoc::filled({0, 0, 4, 4}, {1, 0, 0, 1})));
    layer.mask = corvanthel_doc::LayerMask::hide_all();
    d.doc.layers.push_back(layer);
    const auto id = d.doc.layers.begin()->id;
    EXPECT_EQ(d.at(id, 1, 1), none);
    d.doc.layers.mut(0).mask->linked = false;
    EXPECT_EQ(d.at(id, 1, 1), red);
    // Pixels the caller gives stand for the layer's own, under the same masks.
    const Surface given = PreviewDoc::filled({0, 0, 4, 4}, {0, 0, 1, 1});
    EXPECT_EQ(d.at(id, 1, 1, &given), blue);
  }
}

}  // namespace transform_session_test
