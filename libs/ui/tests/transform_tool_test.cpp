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
#include "canvas_window/transform_controls.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/menus.hpp"

namespace transform_tool_test {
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
}  // namespace transform_tool_test

// ---- the session on an application over a real engine, with the commands it sends recorded ----

namespace transform_session_test {

namespace json = corvanthel_base::json;
namespace tt = corvanthel_ui::transform_tool;
using app_fixture::Harness;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;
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
    EXPECT_TRUE(tt::transform_preview(s.h.app)) << id;
    EXPECT_EQ(s.history(), steps) << id;
    // A second id on the open session changes only its mode.
    const auto again = s.menu("edit.transform.skew");
    ASSERT_TRUE(again);
    EXPECT_EQ(s.t().mode, TransformMode::Skew) << id;
  }
}

// The other ids that open a session: a copy, the selection outline and the two warps, each
// answering with the whole session; the document's history keeps its length (the copy is the
// one step of its own until the commit folds it in).
TEST(TransformSessionStart, CopySelectionAndWarpIdsAnswerWithTheirSession) {
  struct Case {
    const char* id;
    const char* what;
    std::function<void(Session&)> setup;
    // The session's JSON without "layer", "session" and "warp", which the test fills in.
    const char* want;
    const char* warp_style;  // null: no warp
    std::size_t more_steps;
  };
  const auto select = [](Session& s) {
    ASSERT_TRUE(s.h.app.engine.execute(
        "select.rect", json::Object{{"x", 10}, {"y", 10}, {"width", 60}, {"height", 30}}));
  };
  const Case cases[] = {
      {"edit.freeTransformCopy",
       "a copy of the layer",
       {},
       R"({"interpolation": "bicubic", "made": "copy", "mode": "free", "pivot": [50.0, 25.0],
           "quad": [[0.0, 0.0], [100.0, 0.0], [100.0, 50.0], [0.0, 50.0]],
           "rect": [0.0, 0.0, 100.0, 50.0], "selection": false, "target": null})",
       nullptr,
       1},
      {"select.transformSelection", "the selection outline", select,
       R"({"interpolation": "bilinear", "made": null, "mode": "free", "pivot": [40.0, 25.0],
           "quad": [[10.0, 10.0], [70.0, 10.0], [70.0, 40.0], [10.0, 40.0]],
           "rect": [10.0, 10.0, 70.0, 40.0], "selection": true, "target": null})",
       nullptr, 0},
      {"edit.transform.warp",
       "warp mode",
       {},
       R"({"interpolation": "bicubic", "made": null, "mode": "free", "pivot": [50.0, 25.0],
           "quad": [[0.0, 0.0], [100.0, 0.0], [100.0, 50.0], [0.0, 50.0]],
           "rect": [0.0, 0.0, 100.0, 50.0], "selection": false, "target": null})",
       "custom",
       0},
      {"layer.smartObjects.warp",
       "warp mode from the Smart Objects menu",
       {},
       R"({"interpolation": "bicubic", "made": null, "mode": "free", "pivot": [50.0, 25.0],
           "quad": [[0.0, 0.0], [100.0, 0.0], [100.0, 50.0], [0.0, 50.0]],
           "rect": [0.0, 0.0, 100.0, 50.0], "selection": false, "target": null})",
       "custom",
       0},
  };
  for (const Case& c : cases) {
    Session s;
    if (c.setup) c.setup(s);
    const std::size_t steps = s.history();
    const auto r = s.menu(c.id);
    ASSERT_TRUE(r) << c.what;
    const json::Value* got = r->find("transform");
    ASSERT_TRUE(got != nullptr && got->is_object()) << c.what;
    json::Object want = app_fixture::parse(c.want).as_object();
    want.insert_or_assign("layer", s.doc().active_layer()->value);
    want.insert_or_assign("session", s.t().session);
    const json::Value* warp = got->find("warp");
    ASSERT_TRUE(warp != nullptr) << c.what;
    if (c.warp_style == nullptr) {
      EXPECT_TRUE(warp->is_null()) << c.what;
    } else {
      ASSERT_TRUE(warp->is_object()) << c.what;
      EXPECT_EQ(*warp->find("style"), json::Value(c.warp_style)) << c.what;
    }
    want.insert_or_assign("warp", *warp);
    EXPECT_EQ(*got, json::Value(want)) << c.what;
    EXPECT_TRUE(tt::transform_preview(s.h.app)) << c.what;
    EXPECT_EQ(s.history(), steps + c.more_steps) << c.what;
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
    EXPECT_FALSE(tt::transform_preview(s.h.app));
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
    EXPECT_EQ(tt::transform_preview(s.h.app)->opacity, 1.0f);
    const Sent moved = s.commit_after({25, 30}, {27, 30});
    EXPECT_EQ(moved.id, "select.transformSelection");
    EXPECT_EQ(moved.params,
              app_fixture::parse(R"({"interpolation": "bilinear", "quad": [[12.0, 10.0],
                [72.0, 10.0], [72.0, 40.0], [12.0, 40.0]], "rect": [10.0, 10.0, 70.0, 40.0]})"));
    EXPECT_EQ(s.doc().doc->selection->content_bounds(), (corvanthel_geom::Rect{12, 10, 72, 40}));
    // A selection transform the engine refuses says why in the status bar.
    ASSERT_TRUE(s.menu("select.transformSelection"));
    s.t().quad = Quad{};
    s.h.app.ui_state.status_error = false;
    tt::commit(s.h.app);
    EXPECT_TRUE(s.h.app.ui_state.status_error);
    EXPECT_FALSE(s.h.app.ui_state.status.empty());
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

// A corner dragged on the canvas with the mouse moves the box while the button is held, not
// only at the release: the options bar's W and H, read from the box, follow it. The tool in
// hand is the Brush, which starts no drag of its own.
TEST(TransformHandles, TheBoxAndItsSizeFieldsFollowTheDragBeforeTheRelease) {
  Session s;
  s.h.app.ui_state.tool = corvanthel_ui::Tool::Brush;
  ASSERT_TRUE(s.menu("edit.freeTransform"));
  s.h.frame();
  s.h.frame();
  const auto xf = corvanthel_ui::canvas::ViewXform::active(s.h.app);
  ASSERT_TRUE(xf);
  const auto at = [&](float x, float y) { return xf->to_screen({x, y}); };
  s.h.backend.move_to(at(100, 50));
  s.h.frame();
  s.h.backend.press();
  s.h.frame();
  for (const float x : {90.0f, 70.0f, 50.0f}) {
    s.h.backend.move_to(at(x, x / 2));
    s.h.frame();
  }
  const tt::BoxFields held = tt::box_fields(s.t());
  EXPECT_NEAR(held.w, 50, 0.5);
  EXPECT_NEAR(held.h, 50, 0.5);
  s.h.backend.release();
  s.h.frame();
  const tt::BoxFields released = tt::box_fields(s.t());
  EXPECT_NEAR(released.w, 50, 0.5);
  EXPECT_NEAR(released.h, 50, 0.5);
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

// ---- channel and mask sessions ----

TEST(TransformLoneTarget, ChannelQuickMaskAndMaskSessionsCarryTheirTarget) {
  struct Case {
    std::string_view what;
    std::function<void(Session&)> setup;
    const char* target;
  };
  const Case cases[] = {
      {"alpha channel",
       [](Session& s) {
         ASSERT_TRUE(s.h.app.engine.execute("channel.new", json::Object{}));
         ASSERT_TRUE(s.h.app.engine.execute("channel.target", json::Object{{"channel", 0}}));
       },
       R"({"channel": 0})"},
      {"quick mask",
       [](Session& s) {
         ASSERT_TRUE(s.h.app.engine.execute("select.editInQuickMaskMode", json::Object{}));
       },
       R"("quickMask")"},
      {"unlinked layer mask",
       [](Session& s) {
         ASSERT_TRUE(s.h.app.engine.execute("layer.layerMask.revealAll", json::Object{}));
         ASSERT_TRUE(
             s.h.app.engine.execute("layer.layerMask.linked", json::Object{{"linked", false}}));
         s.h.app.ui_state.mask_target = true;
       },
       R"("mask")"},
  };
  for (const Case& c : cases) {
    Session s;
    c.setup(s);
    const json::Value target = app_fixture::parse(c.target);
    const std::size_t steps = s.history();
    ASSERT_TRUE(s.menu("edit.freeTransform")) << c.what;
    EXPECT_EQ(s.t().target, target) << c.what;
    // Not a layer: the preview shows at 0.6 over the backdrop with the surface cut out.
    EXPECT_FLOAT_EQ(tt::transform_preview(s.h.app)->opacity, 0.6f) << c.what;
    EXPECT_EQ(s.t().rect, (std::array<double, 4>{0, 0, 100, 50})) << c.what;
    // Warp mode is for layers only: entering it leaves the box.
    ASSERT_TRUE(s.menu("edit.transform.warp")) << c.what;
    EXPECT_FALSE(s.t().warp) << c.what;
    const std::uint64_t layer = s.t().layer;
    s.h.app.ui_state.views.at(0).zoom = 1.0f;
    const Sent moved = s.commit_after({30, 20}, {40, 20});
    EXPECT_EQ(moved.id, "edit.transform") << c.what;
    EXPECT_EQ(moved.params, app_fixture::parse(R"({"interpolation": "bicubic", "layer": )" +
                                               std::to_string(layer) +
                                               R"(, "quad": [[10.0, 0.0], [110.0, 0.0],
                                 [110.0, 50.0], [10.0, 50.0]], "rect": [0.0, 0.0, 100.0, 50.0],
                                 "target": )" + c.target + "}"))
        << c.what;
    EXPECT_EQ(s.history(), steps + 1) << c.what;
    EXPECT_FALSE(s.h.app.ui_state.status_error) << c.what;
  }
}

// ---- warp mode ----

namespace warp = corvanthel_geom::warp;

warp::Warp warp_of(const TransformSession& t) {
  auto w = tt::session_warp(t);
  EXPECT_TRUE(w);
  return w.value_or(warp::Warp{});
}

TEST(TransformWarp, EnteringWarpBendsTheBoxIntoAOnePatchMesh) {
  Session s;
  const std::size_t steps = s.history();
  const auto r = s.menu("edit.transform.warp");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->as_object().find("transform")->as_object().find("warp")->is_object());
  const warp::Warp w = warp_of(s.t());
  EXPECT_EQ(w.style, warp::WarpStyle::Custom);
  EXPECT_EQ(w.bounds, (warp::Bounds{0, 0, 100, 50}));
  EXPECT_EQ(w.mesh, warp::BezierMesh::identity(0, 0, 100, 50, 1, 1));
  EXPECT_TRUE(w.is_identity());
  // The warp is the first state of the session: nothing to undo, the document untouched.
  EXPECT_EQ(tt::is_enabled(s.h.app, "edit.undo"), false);
  EXPECT_EQ(s.history(), steps);
  // An identity warp commits nothing.
  s.sent.clear();
  tt::commit(s.h.app);
  EXPECT_TRUE(s.sent.empty());

  // A box moved first: the mesh takes the moved box, its corners on the quad, and leaving warp
  // mode shows the box as it was.
  ASSERT_TRUE(s.menu("edit.freeTransform"));
  s.h.app.ui_state.views.at(0).zoom = 1.0f;
  s.press(30, 20);
  s.drag_to(40, 25);
  tt::enter_warp(s.h.app);
  const warp::Warp moved = warp_of(s.t());
  ASSERT_TRUE(moved.mesh);
  const auto& pts = moved.mesh->points;
  ASSERT_EQ(pts.size(), 16u);
  EXPECT_EQ(pts[0], (corvanthel_geom::Point{10, 5}));
  EXPECT_EQ(pts[3], (corvanthel_geom::Point{110, 5}));
  EXPECT_EQ(pts[15], (corvanthel_geom::Point{110, 55}));
  EXPECT_EQ(pts[12], (corvanthel_geom::Point{10, 55}));
  EXPECT_EQ(moved.bounds, (warp::Bounds{0, 0, 100, 50}));
  tt::leave_warp(s.h.app);
  EXPECT_FALSE(s.t().warp);
  EXPECT_EQ(s.t().quad[0], (Point2{10, 5}));
}

TEST(TransformWarp, AnUntouchedSmartObjectShowsItsOwnWarp) {
  Harness h;
  auto doc = corvanthel_doc::Document::with_background(
      "a", 100, 50, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  LayerContent::Smart smart;
  Surface cache(corvanthel_color::PixelFormat{corvanthel_doc::ColorMode::Rgb,
                                              corvanthel_doc::SampleType::U8, true});
  const float red[] = {1, 0, 0, 1};
  cache.fill_rect({20, 10, 80, 40}, red);
  smart.cache = std::move(cache);
  warp::Warp stored;
  stored.style = warp::WarpStyle::Arc;
  stored.bend = 40;
  stored.bounds = {20, 10, 80, 40};
  smart.warp = stored;
  (void)doc.insert_above(std::nullopt, Layer("smart", LayerContent(smart)));
  (void)h.app.engine.add_document(std::move(doc), std::nullopt);
  h.app.sync_views();
  ASSERT_TRUE(tt::begin_warp(h.app, h.backend.ctx()));
  EXPECT_EQ(warp_of(*h.app.ui_state.transform), stored);
  EXPECT_EQ(h.app.ui_state.transform->rect, (std::array<double, 4>{20, 10, 80, 40}));
  // A box moved first becomes a mesh instead.
  tt::cancel(h.app);
  ASSERT_TRUE(tt::begin(h.app, h.backend.ctx()));
  for (Point2& q : h.app.ui_state.transform->quad) q[0] += 5;
  tt::enter_warp(h.app);
  EXPECT_EQ(warp_of(*h.app.ui_state.transform).style, warp::WarpStyle::Custom);
  EXPECT_EQ(warp_of(*h.app.ui_state.transform).mesh->points[0], (corvanthel_geom::Point{25, 10}));
}

TEST(TransformWarp, HitTestTakesAnchorsAndEdgeHandlesOnly) {
  const std::optional<warp::BezierMesh> mesh = warp::BezierMesh::identity(0, 0, 90, 90, 1, 1);
  // Points of the 4 × 4 grid lie 30 apart; (30, 30) is a patch interior point.
  const std::tuple<Point2, double, std::optional<std::size_t>> cases[] = {
      {{1, 1}, 5, 0},           {{29, 2}, 5, 1},          {{89, 89}, 5, 15},
      {{30, 30}, 5, std::nullopt},  // interior control points are never hit
      {{0, 40}, 5, std::nullopt},   // beyond the tolerance of (0, 30)
      {{15, 0}, 15.5, 0},           // equal distance to points 0 and 1: the lower index
      {{30, 32}, 5, std::nullopt},
  };
  for (const auto& [p, tol, want] : cases)
    EXPECT_EQ(tt::warp_hit(p, tol, mesh), want) << p[0] << "," << p[1];
  EXPECT_EQ(tt::warp_hit({0, 0}, 5, std::nullopt), std::nullopt);
}

TEST(TransformWarp, QuickSplitKindFollowsTheLinesNearThePoint) {
  const warp::Bounds b{0, 0, 300, 300};
  const warp::BezierMesh one = warp::BezierMesh::identity(0, 0, 300, 300, 1, 1);
  warp::BezierMesh two = one;
  ASSERT_TRUE(two.split_u(0.5));  // a vertical line at x = 150
  using K = tt::SplitKind;
  const std::tuple<const warp::BezierMesh*, Point2, K, std::string_view> cases[] = {
      {&one, {100, 150}, K::Horizontal, "on the one-patch third guide"},
      {&one, {150, 100}, K::Vertical, "on the horizontal third guide"},
      {&one, {100, 100}, K::Cross, "on a crossing of guides"},
      {&one, {150, 150}, K::Cross, "away from lines"},
      {&two, {152, 150}, K::Horizontal, "on the existing vertical line"},
      {&two, {60, 150}, K::Cross, "away from the line"},
  };
  for (const auto& [mesh, p, want, what] : cases)
    EXPECT_EQ(tt::quick_split_kind(*mesh, b, p), want) << what;
}

TEST(TransformWarp, MeshDragsMoveAnchorsWithTheirHandlesAndConvertPresets) {
  Session s;
  ASSERT_TRUE(s.menu("edit.transform.warp"));
  s.h.app.ui_state.views.at(0).zoom = 1.0f;
  const std::size_t steps = s.history();
  const warp::BezierMesh start = *warp_of(s.t()).mesh;
  // Dragging the top-left anchor moves it and its two tangent handles (1 and 4).
  s.press(0, 0);
  s.drag_to(4, 6);
  tt::track_steps(s.h.app, s.h.backend.ctx());
  const std::vector<corvanthel_geom::Point> moved = warp_of(s.t()).mesh->points;
  for (std::size_t i = 0; i < 16; ++i) {
    const bool follows = i == 0 || i == 1 || i == 4;
    EXPECT_EQ(moved[i].x, start.points[i].x + (follows ? 4 : 0)) << i;
    EXPECT_EQ(moved[i].y, start.points[i].y + (follows ? 6 : 0)) << i;
  }
  // A tangent handle moves alone.
  const warp::BezierMesh before = *warp_of(s.t()).mesh;
  s.press(200.0 / 3, 0);
  s.drag_to(200.0 / 3, -10);
  const std::vector<corvanthel_geom::Point> handle = warp_of(s.t()).mesh->points;
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(handle[i].y, before.points[i].y - (i == 2 ? 10 : 0)) << i;
  // Each gesture is one in-session step; undo steps back inside the session only.
  tt::track_steps(s.h.app, s.h.backend.ctx());
  EXPECT_EQ(tt::transform_preview(s.h.app)->steps.undo.size(), 2u);
  ASSERT_TRUE(s.h.app.run_command("edit.undo", json::Object{}));
  EXPECT_EQ(*warp_of(s.t()).mesh, before);
  ASSERT_TRUE(s.h.app.run_command("edit.undo", json::Object{}));
  EXPECT_EQ(*warp_of(s.t()).mesh, start);
  EXPECT_EQ(s.history(), steps);
  // A drag commits as one warp of the layer.
  s.press(100, 50);
  s.drag_to(90, 45);
  const std::uint64_t layer = s.t().layer;
  const json::Value warp_json = *s.t().warp;
  s.sent.clear();
  tt::commit(s.h.app);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].id, "edit.transform.warp");
  EXPECT_EQ(s.sent[0].params,
            (json::Value(json::Object{{"interpolation", "bicubic"},
                                      {"layer", layer},
                                      {"rect", app_fixture::parse("[0.0, 0.0, 100.0, 50.0]")},
                                      {"warp", warp_json}})));
  EXPECT_EQ(s.history(), steps + 1);

  // Presets: the first grab of a mesh point turns each into its one-patch mesh, custom, with
  // no bend or distortion; a press on no mesh point leaves the preset.
  for (const warp::WarpStyle style : warp::kWarpStyles) {
    if (style == warp::WarpStyle::None || style == warp::WarpStyle::Custom) continue;
    Session p;
    ASSERT_TRUE(p.menu("edit.transform.warp"));
    warp::Warp preset;
    preset.style = style;
    preset.bend = 50;
    preset.h_distort = 10;
    preset.bounds = {0, 0, 100, 50};
    tt::set_session_warp(p.t(), preset);
    const warp::BezierMesh mesh = preset.to_mesh(1, 1);
    p.press(-500, -500);
    EXPECT_EQ(warp_of(p.t()), preset) << warp::id(style);
    p.press(mesh.points[0].x, mesh.points[0].y);
    const warp::Warp grabbed = warp_of(p.t());
    EXPECT_EQ(grabbed.style, warp::WarpStyle::Custom) << warp::id(style);
    EXPECT_EQ(grabbed.mesh, mesh) << warp::id(style);
    EXPECT_EQ(grabbed.bend, 0) << warp::id(style);
    EXPECT_EQ(grabbed.h_distort, 0) << warp::id(style);
    EXPECT_EQ(grabbed.bounds, preset.bounds) << warp::id(style);
  }
}

TEST(TransformWarp, SplitsAndGridsComeFromTheEngine) {
  Session s;
  ASSERT_TRUE(s.menu("edit.transform.warp"));
  const std::size_t steps = s.history();
  // A crosswise split of the identity mesh divides it at its thirds first.
  ASSERT_TRUE(s.menu("edit.transform.splitWarpCrosswise"));
  const std::vector<double> knots = {0, 1.0 / 3, 0.5, 2.0 / 3, 1};
  const warp::Warp split = warp_of(s.t());
  ASSERT_EQ(split.mesh->us.size(), knots.size());
  for (std::size_t i = 0; i < knots.size(); ++i) {
    EXPECT_NEAR(split.mesh->us[i], knots[i], 1e-12) << i;
    EXPECT_NEAR(split.mesh->vs[i], knots[i], 1e-12) << i;
  }
  EXPECT_EQ(s.history(), steps);
  EXPECT_TRUE(*tt::is_enabled(s.h.app, "edit.transform.removeWarpSplit"));
  // The grid sizes, from the single patch to the largest, make real splits at i / n.
  for (const std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 33u, 64u}) {
    ASSERT_TRUE(s.menu("edit.transform.warpGrid", json::Object{{"size", n}})) << n;
    const warp::Warp g = warp_of(s.t());
    ASSERT_EQ(g.mesh->us.size(), n + 1) << n;
    ASSERT_EQ(g.mesh->vs.size(), n + 1) << n;
    EXPECT_EQ(g.mesh->us, warp::BezierMesh::even_splits(n)) << n;
  }
  // Failures keep the warp: the engine's own text, and a result without a warp.
  const json::Value kept = *s.t().warp;
  const auto refused = tt::edit_session_warp(s.h.app, "edit.transform.warpGrid",
                                             json::Object{{"size", 0}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("edit.transform.warpGrid"), std::string::npos);
  EXPECT_EQ(tt::edit_session_warp(s.h.app, "document.pixel", json::Object{{"x", 1}, {"y", 1}})
                .error(),
            "warp command returned no mesh");
  EXPECT_EQ(*s.t().warp, kept);
  EXPECT_EQ(s.history(), steps);
  // No warp session: "not warping".
  tt::leave_warp(s.h.app);
  EXPECT_EQ(tt::split(s.h.app, "edit.transform.splitWarpCrosswise", std::nullopt).error(),
            "not warping");
  EXPECT_FALSE(*tt::is_enabled(s.h.app, "edit.transform.splitWarpCrosswise"));
}

TEST(TransformWarp, AltClicksAndArmedSplitsPlaceSplitsWhereReleased) {
  Session s;
  ASSERT_TRUE(s.menu("edit.transform.warp"));
  // Alt near the one-patch third guide at x = 33.3: a horizontal split through the point, after
  // the thirds division.
  s.press(34, 20, Mods{.alt = true});
  EXPECT_TRUE(tt::transform_preview(s.h.app)->split_pressed);
  EXPECT_EQ(tt::transform_preview(s.h.app)->gesture, (Point2{34, 20}));
  s.drag_to(34, 25, Mods{.alt = true});
  EXPECT_FALSE(tt::transform_preview(s.h.app)->split_pressed);
  EXPECT_FALSE(tt::transform_preview(s.h.app)->gesture);
  const warp::Warp w = warp_of(s.t());
  ASSERT_EQ(w.mesh->us.size(), 4u);  // 0, 1/3, 2/3, 1
  ASSERT_EQ(w.mesh->vs.size(), 5u);  // the thirds and the middle
  EXPECT_NEAR(w.mesh->vs[2], 0.5, 1e-6);
  // An armed vertical split stays armed and places a line at each release.
  tt::transform_preview(s.h.app)->armed_split = tt::SplitKind::Vertical;
  s.press(90, 10);
  s.drag_to(90, 10);
  s.press(10, 10);
  s.drag_to(10, 10);
  EXPECT_EQ(tt::transform_preview(s.h.app)->armed_split, tt::SplitKind::Vertical);
  const warp::Warp v = warp_of(s.t());
  EXPECT_EQ(v.mesh->us.size(), 6u);
  EXPECT_EQ(v.mesh->vs.size(), 5u);
}

TEST(TransformCursor, ShapesByHandleModeAndWarpState) {
  using corvanthel_uikit::CursorIcon;
  Session s;
  EXPECT_EQ(tt::cursor(s.h.app, {0, 0}, false), std::nullopt);
  ASSERT_TRUE(s.menu("edit.freeTransform"));
  s.h.app.ui_state.views.at(0).zoom = 1.0f;
  struct Case {
    Point2 p;
    TransformMode mode;
    CursorIcon want;
  };
  const Case cases[] = {
      {{0, 0}, TransformMode::Free, CursorIcon::ResizeNwSe},
      {{100, 0}, TransformMode::Free, CursorIcon::ResizeNeSw},
      {{100, 50}, TransformMode::Distort, CursorIcon::ResizeNwSe},
      {{50, 0}, TransformMode::Free, CursorIcon::ResizeVertical},
      {{100, 25}, TransformMode::Skew, CursorIcon::ResizeHorizontal},
      {{50, 0}, TransformMode::Distort, CursorIcon::Default},
      {{50, 25}, TransformMode::Free, CursorIcon::Crosshair},
      {{30, 20}, TransformMode::Free, CursorIcon::Move},
      {{-40, -40}, TransformMode::Free, CursorIcon::Alias},
      {{-40, -40}, TransformMode::Distort, CursorIcon::Default},
  };
  for (const Case& c : cases) {
    s.t().mode = c.mode;
    EXPECT_EQ(tt::cursor(s.h.app, c.p, false), c.want) << c.p[0] << "," << c.p[1];
  }
  s.t().mode = TransformMode::Free;
  tt::enter_warp(s.h.app);
  EXPECT_EQ(tt::cursor(s.h.app, {0, 0}, false), CursorIcon::Crosshair);
  EXPECT_EQ(tt::cursor(s.h.app, {30, 30}, false), CursorIcon::Default);
  // Alt near a vertical third guide previews a horizontal split, near a horizontal one a
  // vertical split.
  EXPECT_EQ(tt::cursor(s.h.app, {34, 25}, true), CursorIcon::ResizeVertical);
  EXPECT_EQ(tt::cursor(s.h.app, {50, 17}, true), CursorIcon::ResizeHorizontal);
  tt::transform_preview(s.h.app)->armed_split = tt::SplitKind::Horizontal;
  EXPECT_EQ(tt::cursor(s.h.app, {30, 30}, false), CursorIcon::ResizeVertical);
}

// ---- the options bar's edits ----

TEST(TransformBar, TypedSizeAngleAndPositionReshapeTheBoxAboutItsReferencePoint) {
  const auto fresh = [] { return TransformSession::begin(1, 1, {0, 0, 100, 50}); };
  {
    TransformSession s = fresh();
    const tt::BoxFields f = tt::box_fields(s);
    EXPECT_EQ(f.w, 100);
    EXPECT_EQ(f.h, 100);
    EXPECT_EQ(f.angle, 0);
    EXPECT_EQ(f.x, 50);
    EXPECT_EQ(f.y, 25);
  }
  struct Case {
    std::string_view what;
    std::function<void(TransformSession&)> edit;
    Quad want;
  };
  const Case cases[] = {
      {"W 50 locked halves both sides",
       [](TransformSession& s) { tt::set_size(s, true, 50.0, std::nullopt); },
       {Point2{25, 12.5}, {75, 12.5}, {75, 37.5}, {25, 37.5}}},
      {"W 50 unlocked shortens the top and bottom edges",
       [](TransformSession& s) { tt::set_size(s, false, 50.0, std::nullopt); },
       {Point2{25, 0}, {75, 0}, {75, 50}, {25, 50}}},
      {"H 200 locked doubles both",
       [](TransformSession& s) { tt::set_size(s, true, std::nullopt, 200.0); },
       {Point2{-50, -25}, {150, -25}, {150, 75}, {-50, 75}}},
      {"an angle of 90 turns clockwise on screen",
       [](TransformSession& s) { tt::set_angle(s, 90); },
       {Point2{75, -25}, {75, 75}, {25, 75}, {25, -25}}},
      {"a rotated box scales along its own edges",
       [](TransformSession& s) {
         tt::set_angle(s, 90);
         tt::set_size(s, true, 50.0, std::nullopt);
       },
       {Point2{62.5, 0}, {62.5, 50}, {37.5, 50}, {37.5, 0}}},
      {"X and Y move the box with the point",
       [](TransformSession& s) { tt::set_position(s, {60, 20}); },
       {Point2{10, -5}, {110, -5}, {110, 45}, {10, 45}}},
  };
  for (const Case& c : cases) {
    TransformSession s = fresh();
    c.edit(s);
    expect_quad(s.quad, c.want, c.what);
    if (c.what != "X and Y move the box with the point") {
      EXPECT_EQ(s.pivot, (Point2{50, 25})) << c.what;
    }
  }
  // A perspective box keeps the reference point's place in its own frame.
  TransformSession p = fresh();
  p.quad = {Point2{0, 0}, {100, 10}, {90, 40}, {10, 50}};
  const Quad before = p.quad;
  tt::set_size(p, true, 50.0, std::nullopt);
  EXPECT_EQ(p.pivot, (Point2{50, 25}));
  // A projective map keeps lines: each new corner lies on the way from the point to its old
  // corner, strictly between them.
  for (std::size_t i = 0; i < 4; ++i) {
    const double ax = before[i][0] - 50, ay = before[i][1] - 25;
    const double bx = p.quad[i][0] - 50, by = p.quad[i][1] - 25;
    EXPECT_NEAR(ax * by - ay * bx, 0, 1e-9) << i;
    const double t = (ax * bx + ay * by) / (ax * ax + ay * ay);
    EXPECT_GT(t, 0.2) << i;
    EXPECT_LT(t, 0.8) << i;
  }
  // A folded quad admits no homography: the size stays.
  TransformSession folded = fresh();
  folded.quad = {Point2{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  tt::set_size(folded, true, 50.0, std::nullopt);
  EXPECT_EQ(folded.quad, (Quad{}));
}

TEST(TransformBar, StylesGridsAndSplitButtons) {
  TransformSession s = TransformSession::begin(1, 1, {0, 0, 100, 50});
  warp::Warp custom;
  custom.style = warp::WarpStyle::Custom;
  custom.bounds = {0, 0, 100, 50};
  custom.mesh = warp::BezierMesh::identity(0, 0, 100, 50, 1, 1);
  custom.mesh->points[5] = {40, 20};
  tt::set_session_warp(s, custom);
  tt::choose_style(s, warp::WarpStyle::Arc);
  EXPECT_EQ(warp_of(s).style, warp::WarpStyle::Arc);
  EXPECT_EQ(warp_of(s).bend, 50);
  EXPECT_FALSE(warp_of(s).mesh);
  warp::Warp arc = warp_of(s);
  arc.bend = 30;
  arc.h_distort = 20;
  tt::set_session_warp(s, arc);
  tt::choose_style(s, warp::WarpStyle::Wave);
  EXPECT_EQ(warp_of(s).style, warp::WarpStyle::Wave);
  EXPECT_EQ(warp_of(s).bend, 30);
  EXPECT_EQ(warp_of(s).h_distort, 0);
  const warp::Warp wave = warp_of(s);
  tt::choose_style(s, warp::WarpStyle::Custom);
  EXPECT_EQ(warp_of(s).style, warp::WarpStyle::Custom);
  EXPECT_EQ(warp_of(s).mesh, wave.to_mesh(1, 1));
  EXPECT_EQ(warp_of(s).bend, 0);
  tt::choose_style(s, warp::WarpStyle::None);
  EXPECT_EQ(warp_of(s).style, warp::WarpStyle::Custom);
  EXPECT_EQ(warp_of(s).mesh, warp::BezierMesh::identity(0, 0, 100, 50, 1, 1));

  const auto grid = [](std::vector<double> us, std::vector<double> vs) {
    warp::Warp w;
    w.style = warp::WarpStyle::Custom;
    w.bounds = {0, 0, 10, 10};
    w.mesh = warp::BezierMesh{std::move(us), std::move(vs), {}};
    return tt::grid_value(w);
  };
  EXPECT_EQ(grid({0, 1}, {0, 1}), "default");
  EXPECT_EQ(grid({0, 0.5, 1}, {0, 0.5, 1}), "custom");
  EXPECT_EQ(grid(warp::BezierMesh::even_splits(4), warp::BezierMesh::even_splits(4)), "4");
  EXPECT_EQ(grid(warp::BezierMesh::even_splits(3), warp::BezierMesh::even_splits(4)), "custom");
  EXPECT_EQ(grid(warp::BezierMesh::even_splits(6), warp::BezierMesh::even_splits(6)), "custom");
  EXPECT_EQ(grid({0, 0.3, 1}, {0, 0.5, 1}), "custom");
  warp::Warp bare;
  bare.style = warp::WarpStyle::Custom;
  EXPECT_EQ(tt::grid_value(bare), "default");

  tt::TransformPreview preview;
  preview.gesture = Point2{1, 1};
  tt::arm_split(preview, tt::SplitKind::Vertical);
  EXPECT_EQ(preview.armed_split, tt::SplitKind::Vertical);
  EXPECT_FALSE(preview.gesture);
  tt::arm_split(preview, tt::SplitKind::Cross);
  EXPECT_EQ(preview.armed_split, tt::SplitKind::Cross);
  tt::arm_split(preview, tt::SplitKind::Cross);
  EXPECT_FALSE(preview.armed_split);
}

}  // namespace transform_session_test
