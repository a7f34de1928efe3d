// The retouch tools' and the erasers' commands: the finished-stroke table whole, the clone
// source pairing, the patch offset held inside the canvas, the content-aware move's rounding,
// the object selection rectangle, the eraser table and the Patch drag's live preview.
#include "corvanthel_ui/retouch_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_engine/patch_preview.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/state.hpp"
#include "tools/tool_row.hpp"
#include "widget_fixture.hpp"

namespace retouch_ui_test {
namespace {

using namespace corvanthel_ui;
namespace json = corvanthel_base::json;

struct Rig {
  app_fixture::Harness h;
  std::vector<std::pair<std::string, json::Value>> ran;
  Rig() {
    h.add_document("Retouched", 40, 30);
    h.app.command_hook = [this](std::string_view id, const json::Value& p) {
      ran.emplace_back(std::string(id), p);
    };
  }
  EditContext c() { return EditContext(h.app); }
  // The last command sent with its keys in order.
  std::pair<std::string, std::vector<std::string>> last() const {
    if (ran.empty()) return {};
    std::vector<std::string> keys;
    for (const auto& [k, v] : ran.back().second.as_object()) keys.push_back(k);
    return {ran.back().first, keys};
  }
};

const json::Array kPoints{json::Array{1.0, 2.0, 0.5}, json::Array{6.0, 8.0, 1.0}};

// A stroke of `tool` over kPoints finished through its row; false when the row has no ending of
// its own.
bool finish_stroke(const EditContext& c, Tool tool, canvas::Mods mods = {}) {
  const auto end = tools::spec(tool).drag_end;
  if (end == nullptr) return false;
  end(c, tools::DragEnd{kPoints, {}, {}, mods});
  return true;
}

// A Magic Eraser click: its row's press.
bool magic_eraser_click(const EditContext& c, double x, double y) {
  return tools::spec(Tool::MagicEraser).press(c, canvas::ToolEvent{.x = x, .y = y}, {}) ==
         tools::Press::Done;
}

TEST(RetouchUi, EveryStrokeToolSendsItsCommandWithItsKeysAndTheTarget) {
  Rig r;
  EditContext c = r.c();
  // A source for the cloning tools, so that they send.
  r.h.app.ui_state.clone_source = std::array<double, 2>{3.0, 4.0};
  using Keys = std::vector<std::string>;
  struct Case {
    Tool tool;
    std::string command;
    Keys keys;  // besides "points" and "target"
  };
  const Case cases[] = {
      {Tool::MixerBrush, "paint.mixerBrush", {}},
      {Tool::SpotHealing, "paint.spotHealing", {"sampleAllLayers", "type"}},
      {Tool::Healing, "paint.healingBrush", {"aligned", "sampleLayer", "source"}},
      {Tool::CloneStamp, "paint.cloneStamp", {"aligned", "sampleLayer", "source"}},
      {Tool::HistoryBrush, "paint.historyBrush", {}},
      {Tool::Blur, "paint.blur", {"sampleAllLayers", "strength"}},
      {Tool::Sharpen, "paint.sharpen", {"protectDetail", "sampleAllLayers", "strength"}},
      {Tool::Smudge, "paint.smudge", {"fingerPainting", "sampleAllLayers", "strength"}},
      {Tool::Dodge, "paint.dodge", {"exposure", "protectTones", "range"}},
      {Tool::Burn, "paint.burn", {"exposure", "protectTones", "range"}},
      {Tool::Sponge, "paint.sponge", {"mode", "vibrance"}},
  };
  for (const Case& k : cases) {
    r.ran.clear();
    // Each stroke pairs with the point, not with the offset an earlier aligned one returned.
    r.h.app.ui_state.clone_offset.reset();
    EXPECT_TRUE(finish_stroke(c, k.tool)) << k.command;
    ASSERT_FALSE(r.ran.empty()) << k.command;
    Keys want = k.keys;
    want.push_back("points");
    want.push_back("target");
    std::ranges::sort(want);
    Keys got = r.last().second;
    std::ranges::sort(got);
    EXPECT_EQ(r.last().first, k.command);
    EXPECT_EQ(got, want) << k.command;
    const json::Value& p = r.ran.back().second;
    EXPECT_EQ(*p.find("points"), json::Value(kPoints));
    EXPECT_EQ(*p.find("target"), canvas::paint_target(c)) << k.command;
  }
  // The option values as they are set.
  ToolOptions& o = r.h.app.ui_state.tool_options;
  o.tone_range = "shadows";
  o.exposure = 12.0f;
  o.protect_tones = false;
  (void)finish_stroke(c, Tool::Burn);
  const json::Value& burn = r.ran.back().second;
  EXPECT_EQ(*burn.find("range"), json::Value("shadows"));
  EXPECT_EQ(*burn.find("exposure"), json::Value(12.0));
  EXPECT_EQ(*burn.find("protectTones"), json::Value(false));

  // Quick Selection: [x, y] pairs, the brush size and the mode, no target.
  r.ran.clear();
  EXPECT_TRUE(finish_stroke(c, Tool::QuickSelection, {.alt = true}));
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "select.quick");
  const json::Value& q = r.ran[0].second;
  EXPECT_EQ(*q.find("points"), json::Value(json::Array{json::Array{1.0, 2.0}, json::Array{6.0, 8.0}}));
  EXPECT_EQ(*q.find("mode"), json::Value("subtract"));
  EXPECT_EQ(q.find("target"), nullptr);
  EXPECT_TRUE(q.find("size")->is_number());

  // Other tools are not this module's.
  r.ran.clear();
  for (Tool t : {Tool::Brush, Tool::Eraser, Tool::Pencil, Tool::Patch})
    EXPECT_FALSE(finish_stroke(c, t));
  EXPECT_TRUE(r.ran.empty());
}

TEST(RetouchUi, CloningStrokesPairTheirSourceByTheRules) {
  Rig r;
  EditContext c = r.c();
  UiState& s = r.h.app.ui_state;
  // No source anywhere: nothing is sent and the status asks for one.
  EXPECT_TRUE(finish_stroke(c, Tool::CloneStamp));
  EXPECT_TRUE(r.ran.empty());
  EXPECT_EQ(s.status, "Option-click to define a source point to clone from");
  // A remembered aligned offset goes first, while Aligned is on.
  s.clone_source = std::array<double, 2>{3.0, 4.0};
  s.clone_offset = std::array<double, 2>{-5.0, 2.0};
  (void)finish_stroke(c, Tool::Healing);
  ASSERT_FALSE(r.ran.empty());
  EXPECT_EQ(*r.ran.back().second.find("offset"), json::Value(json::Array{-5.0, 2.0}));
  EXPECT_EQ(r.ran.back().second.find("source"), nullptr);
  // With Aligned off the source point is sent.
  s.tool_options.clone_aligned = false;
  s.clone_offset = std::array<double, 2>{-5.0, 2.0};
  (void)finish_stroke(c, Tool::CloneStamp);
  EXPECT_EQ(*r.ran.back().second.find("source"), json::Value(json::Array{3.0, 4.0}));
  EXPECT_EQ(r.ran.back().second.find("offset"), nullptr);
  // An Alt-click rounds the point, forgets the offset and sets the engine's slot, which then
  // pairs on its own: neither key is sent.
  retouch_ui::set_source(c, 7.5, 2.4);
  EXPECT_EQ(s.clone_source, (std::array<double, 2>{8.0, 2.0}));
  EXPECT_FALSE(s.clone_offset.has_value());
  EXPECT_EQ(r.ran.back().first, "cloneSource.set");
  EXPECT_EQ(*r.ran.back().second.find("source"), json::Value(json::Array{8.0, 2.0}));
  EXPECT_EQ(s.status, "Clone source set at 8, 2");
  (void)finish_stroke(c, Tool::CloneStamp);
  EXPECT_EQ(r.ran.back().first, "paint.cloneStamp");
  EXPECT_EQ(r.ran.back().second.find("source"), nullptr);
  EXPECT_EQ(r.ran.back().second.find("offset"), nullptr);
}

TEST(RetouchUi, PatchOffsetsStayInsideTheCanvasAndMovesRoundTheirOptions) {
  Rig r;
  EditContext c = r.c();
  // No selection: the rounded difference, held within ten million.
  EXPECT_EQ(retouch_ui::patch_offset(c, {0, 0}, {2.5, -2.5}), (std::array<std::int32_t, 2>{3, -3}));
  EXPECT_EQ(retouch_ui::patch_offset(c, {0, 0}, {1e12, 0}),
            (std::array<std::int32_t, 2>{10000000, 0}));
  EXPECT_EQ(retouch_ui::patch_offset(c, {0, 0}, {NAN, 4}), (std::array<std::int32_t, 2>{0, 0}));
  // A selection of x 10..20, y 5..15 on the 40 × 30 canvas moves at most to the edges.
  ASSERT_TRUE(r.h.app.run("select.rect", json::Object{{"x", 10}, {"y", 5}, {"width", 10},
                                                      {"height", 10}}));
  EXPECT_EQ(retouch_ui::patch_offset(c, {12, 8}, {100, -100}),
            (std::array<std::int32_t, 2>{20, -5}));
  EXPECT_EQ(retouch_ui::patch_offset(c, {12, 8}, {-100, 100}),
            (std::array<std::int32_t, 2>{-10, 15}));
  EXPECT_TRUE(retouch_ui::patch_drags_selection(c, {12.5, 8.5}, {}));
  EXPECT_FALSE(retouch_ui::patch_drags_selection(c, {12.5, 8.5}, {.alt = true}));
  EXPECT_FALSE(retouch_ui::patch_drags_selection(c, {30.0, 8.0}, {}));

  r.ran.clear();
  retouch_ui::finish_patch(c, {12, 8}, {12.2, 8.3});  // rounds to nothing
  EXPECT_TRUE(r.ran.empty());
  retouch_ui::finish_patch(c, {12, 8}, {15, 9});
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "paint.patch");
  EXPECT_EQ(json::write_compact(*r.ran[0].second.find("offset")), "[3,1]");
  EXPECT_EQ(*r.ran[0].second.find("mode"), json::Value("source"));
  EXPECT_TRUE(r.ran[0].second.find("target"));

  ToolOptions& o = r.h.app.ui_state.tool_options;
  o.cam_structure = 7.6f;
  o.cam_color = -0.4f;
  r.ran.clear();
  retouch_ui::finish_content_aware_move(c, {12, 8}, {14, 8});
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "paint.contentAwareMove");
  EXPECT_EQ(json::write_compact(*r.ran[0].second.find("structure")), "7");
  EXPECT_EQ(json::write_compact(*r.ran[0].second.find("color")), "0");
  EXPECT_EQ(json::write_compact(*r.ran[0].second.find("offset")), "[2,0]");

  // Object Selection: too thin sends nothing; Alt with Shift subtracts.
  r.ran.clear();
  retouch_ui::finish_object_selection(c, {5, 5}, {6.5, 45}, {});
  EXPECT_TRUE(r.ran.empty());
  retouch_ui::finish_object_selection(c, {20.4, 5}, {2.6, 25}, {.alt = true, .shift = true});
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "select.object");
  EXPECT_EQ(json::write_compact(*r.ran[0].second.find("rect")), "[3.0,5.0,18.0,20.0]");
  EXPECT_EQ(*r.ran[0].second.find("mode"), json::Value("subtract"));
}

// The pixels of the document's first layer over `r`.
std::vector<float> layer_pixels(const corvanthel_doc::Document& doc, corvanthel_geom::Rect r) {
  return doc.layers[0].content.as_raster()->read_region(r);
}

TEST(RetouchUi, APatchDragShowsTheEnginesPreviewOncePerOffsetAndChangesNothing) {
  Rig r;
  CorvanthelApp& app = r.h.app;
  {
    // A texture, so that the grid the preview corrects on shows in its pixels.
    auto doc = std::make_shared<corvanthel_doc::Document>(*app.engine.documents[0].doc);
    auto* px = doc->layers.mut(0).content.as_raster();
    for (std::int32_t y = 0; y < 30; ++y)
      for (std::int32_t x = 0; x < 40; ++x)
        px->write_pixel(x, y,
                        std::array<float, 4>{float((x * 37 + y * 11) % 17) / 16.0f,
                                             float(y) / 29.0f, float(x) / 39.0f, 1.0f});
    app.engine.documents[0].doc = doc;
  }
  ASSERT_TRUE(
      app.run("select.rect", json::Object{{"x", 10}, {"y", 5}, {"width", 10}, {"height", 10}}));
  const auto stored = app.engine.documents[0].doc;
  const std::uint64_t revision = app.engine.documents[0].revision;
  const corvanthel_geom::Rect all = corvanthel_geom::Rect::from_size(0, 0, 40, 30);
  const std::vector<float> before = layer_pixels(*stored, all);
  app.ui_state.views.at(0).zoom = 0.25f;  // a step of 4 document pixels at least
  app.ui_state.tool = Tool::Patch;
  EditContext c = r.c();
  const tools::ToolSpec& row = tools::spec(Tool::Patch);
  using canvas::Phase;
  const auto shown = [&] { return retouch_ui::patch_display_doc(app, app, 0); };

  EXPECT_FALSE(shown().first) << "no drag";
  ASSERT_EQ(row.press(c, {Phase::Pressed, 1.0f, 12.5, 8.5}, {}), tools::Press::Done);
  EXPECT_FALSE(shown().first) << "not moved yet";
  ASSERT_TRUE(row.drag(c, {Phase::Dragged, 1.0f, 12.8, 8.6}, {}));
  EXPECT_FALSE(shown().first) << "an offset of (0, 0)";
  ASSERT_TRUE(row.drag(c, {Phase::Dragged, 1.0f, 18.5, 14.5}, {}));
  const auto [first, key] = shown();
  ASSERT_TRUE(first);
  EXPECT_EQ(key, (std::uint64_t{1} << 38) + 1);
  // The same offset again is the cached preview.
  const auto again = shown();
  EXPECT_EQ(again.first.get(), first.get());
  EXPECT_EQ(again.second, key);
  // It is the engine's preview at offset (6, 6) on the grid the zoom allows, which differs from
  // the finest one here.
  const json::Value params = json::Object{
      {"offset", json::Array{6, 6}}, {"mode", "source"}, {"target", canvas::paint_target(c)}};
  const auto coarse = corvanthel_engine::retouch_cmds::patch::preview(app.engine, params, 16384, 4);
  const auto fine = corvanthel_engine::retouch_cmds::patch::preview(app.engine, params, 16384, 1);
  ASSERT_TRUE(coarse && fine);
  EXPECT_EQ(layer_pixels(*first, all), layer_pixels(coarse->first, all));
  EXPECT_NE(layer_pixels(*first, all), layer_pixels(fine->first, all));
  EXPECT_NE(layer_pixels(*first, all), before);
  ASSERT_TRUE(retouch_ui::patch_preview(app));
  ASSERT_EQ(retouch_ui::patch_preview(app)->previews.size(), 1u);
  EXPECT_EQ(retouch_ui::patch_preview(app)->previews[0].first, (std::uint64_t{6} << 32) | 6u);
  EXPECT_EQ(retouch_ui::patch_preview(app)->previews[0].second, coarse->second);
  // A new offset renders a second preview under the next key; the canvas redraws only what
  // the two previews changed, and all of the first against the stored document.
  ASSERT_TRUE(row.drag(c, {Phase::Dragged, 1.0f, 14.5, 12.5}, {}));
  const auto [second, second_key] = shown();
  EXPECT_EQ(second_key, (std::uint64_t{1} << 38) + 2);
  const auto changed = retouch_ui::patch_preview(app)->previews[1].second;
  const canvas::ShownInstead instead{second, second_key, retouch_ui::patch_changed(app)};
  EXPECT_EQ(canvas::damage_since(revision, key, revision, second_key, 0, std::nullopt, &instead),
            std::optional(coarse->second.union_(changed)));
  EXPECT_EQ(canvas::damage_since(revision, 0, revision, key, 0, std::nullopt, &instead),
            std::optional(coarse->second));
  EXPECT_EQ(canvas::damage_since(revision, 7, revision, key, 0, std::nullopt, &instead),
            std::nullopt)
      << "a key of no preview redraws everything";
  // The other mode starts afresh, under keys never used before.
  app.ui_state.tool_options.patch_mode = "destination";
  const auto [third, third_key] = shown();
  EXPECT_EQ(third_key, (std::uint64_t{1} << 38) + 3);
  const canvas::ShownInstead rebuilt{third, third_key, retouch_ui::patch_changed(app)};
  EXPECT_EQ(canvas::damage_since(revision, key, revision, third_key, 0, std::nullopt, &rebuilt),
            std::nullopt);
  // A mode the engine refuses shows nothing; another tool drops the cache. Nothing open changed.
  app.ui_state.tool_options.patch_mode = "sideways";
  EXPECT_FALSE(shown().first);
  app.ui_state.tool_options.patch_mode = "source";
  app.ui_state.tool = Tool::Brush;
  EXPECT_FALSE(shown().first);
  EXPECT_FALSE(retouch_ui::patch_preview(app));
  EXPECT_EQ(app.engine.documents[0].doc.get(), stored.get());
  EXPECT_EQ(app.engine.documents[0].revision, revision);
  EXPECT_EQ(layer_pixels(*stored, all), before);
  // The release runs the patch and ends the drag and its previews.
  app.ui_state.tool = Tool::Patch;
  EXPECT_TRUE(shown().first);
  r.ran.clear();
  EXPECT_TRUE(row.release(c, {Phase::Released, 1.0f, 18.5, 14.5}));
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "paint.patch");
  EXPECT_FALSE(shown().first);
  EXPECT_FALSE(retouch_ui::patch_preview(app));
}

// From the toolkit's own pointer events: the canvas draws the patch preview while the selection
// is dragged, refreshing only what the previews changed, and the release patches.
TEST(RetouchUi, TheCanvasDrawsThePatchPreviewOfAPointerDrag) {
  app_fixture::Harness h;
  CorvanthelApp& app = h.app;
  app_fixture::without_chrome(app);
  corvanthel_doc::Document doc = corvanthel_doc::Document::with_background(
      "doc", 64, 48, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
  auto* px = doc.layers.mut(0).content.as_raster();
  for (std::int32_t y = 0; y < 48; ++y)
    for (std::int32_t x = 0; x < 64; ++x)
      px->write_pixel(x, y,
                      std::array<float, 4>{float((x * 37 + y * 11) % 17) / 16.0f, 0.5f,
                                           float(x) / 63.0f, 1.0f});
  app.engine.add_document(std::move(doc), std::nullopt);
  app.sync_views();
  h.frame();
  ASSERT_EQ(h.call("ui.set", json::Object{{"zoom", 4.0}}), app_fixture::ok(json::Value()));
  ASSERT_TRUE(
      app.run("select.rect", json::Object{{"x", 10}, {"y", 5}, {"width", 10}, {"height", 10}}));
  app.ui_state.tool = Tool::Patch;
  h.frame();
  const auto at = [&](float x, float y) {
    const auto xf = canvas::ViewXform::active(app);
    EXPECT_TRUE(xf);
    return xf ? xf->to_screen({x, y}) : corvanthel_uikit::Vec2{};
  };
  const std::uint64_t revision = app.engine.active_doc()->revision;
  h.backend.move_to(at(12.5f, 8.5f));
  h.frame();
  h.backend.press(corvanthel_uikit::PointerButton::Primary);
  h.frame();
  EXPECT_FALSE(retouch_ui::patch_preview(app) && retouch_ui::patch_preview(app)->preview)
      << "not moved yet";
  h.backend.move_to(at(30.5f, 20.5f));
  h.frame();
  ASSERT_TRUE(app.ui_state.patch_press) << "pressed";
  ASSERT_TRUE(app.ui_state.patch_at) << "dragged";
  h.frame();  // the frame the move asked for
  ASSERT_TRUE(retouch_ui::patch_preview(app) && retouch_ui::patch_preview(app)->preview);
  ASSERT_EQ(retouch_ui::patch_preview(app)->previews.size(), 1u);
  EXPECT_EQ(retouch_ui::patch_preview(app)->previews[0].first, (std::uint64_t{18} << 32) | 12u);
  EXPECT_EQ(app.cpu_canvas.counters().last_refresh, "rect");
  h.backend.move_to(at(34.5f, 20.5f));
  h.frame();
  h.frame();
  ASSERT_EQ(retouch_ui::patch_preview(app)->previews.size(), 2u);
  EXPECT_EQ(app.cpu_canvas.counters().last_refresh, "rect");
  EXPECT_EQ(app.engine.active_doc()->revision, revision) << "the drag changes nothing";
  h.backend.release(corvanthel_uikit::PointerButton::Primary);
  h.frame();
  h.frame();
  EXPECT_FALSE(retouch_ui::patch_preview(app));
  EXPECT_EQ(app.engine.active_doc()->history.current_label(), "Patch");
}

TEST(EraserUi, TheErasersSendTheirCommandsAndOtherToolsNothing) {
  Rig r;
  EditContext c = r.c();
  ToolOptions& o = r.h.app.ui_state.tool_options;
  o.bg_limits = "findEdges";
  EXPECT_TRUE(finish_stroke(c, Tool::BackgroundEraser));
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].first, "paint.backgroundEraser");
  EXPECT_EQ(json::write_compact(r.ran[0].second),
            R"({"limits":"findEdges","points":[[1.0,2.0,0.5],[6.0,8.0,1.0]],)"
            R"("protectForegroundColor":false,"sampling":"continuous","tolerance":50.0})");
  struct Case {
    double x, y;
    const char* sent;
  };
  for (const Case& k : {Case{10.7, 3.2, "10.0,3.0"}, Case{-0.5, 0.0, "-1.0,0.0"}}) {
    r.ran.clear();
    EXPECT_TRUE(magic_eraser_click(c, k.x, k.y));
    ASSERT_EQ(r.ran.size(), 1u);
    const json::Value& p = r.ran[0].second;
    EXPECT_EQ(r.ran[0].first, "paint.magicEraser");
    EXPECT_EQ(json::write_compact(*p.find("x")) + "," + json::write_compact(*p.find("y")), k.sent);
    EXPECT_EQ(*p.find("tolerance"), json::Value(32.0));
    EXPECT_EQ(*p.find("opacity"), json::Value(100.0));
    EXPECT_EQ(*p.find("antiAlias"), json::Value(true));
    EXPECT_EQ(*p.find("contiguous"), json::Value(true));
    EXPECT_EQ(*p.find("sampleAllLayers"), json::Value(false));
  }
  r.ran.clear();
  // The plain erasers' strokes are the shared brush stroke, and no other tool's click erases.
  for (Tool t : {Tool::Eraser, Tool::Brush}) EXPECT_FALSE(finish_stroke(c, t));
  for (Tool t : {Tool::Eraser, Tool::Brush, Tool::CloneStamp})
    EXPECT_NE(tools::spec(t).press, tools::spec(Tool::MagicEraser).press);
  EXPECT_TRUE(r.ran.empty());
}

}  // namespace

namespace {

TEST(RetouchUi, TheSourceMarkerFollowsTheOffsetOrStaysAtTheSource) {
  Rig r;
  UiState& s = r.h.app.ui_state;
  const DocumentsView view(EditContext(r.h.app));
  using P = retouch_ui::Point;
  EXPECT_FALSE(retouch_ui::marker_point(view, P{5, 5}));
  s.clone_source = P{3, 4};
  EXPECT_EQ(retouch_ui::marker_point(view, P{5, 5}), (P{3, 4}));
  EXPECT_EQ(retouch_ui::marker_point(view, std::nullopt), (P{3, 4}));
  s.clone_offset = P{-2, 1};
  EXPECT_EQ(retouch_ui::marker_point(view, P{5, 5}), (P{3, 6}));
  EXPECT_FALSE(retouch_ui::marker_point(view, std::nullopt)) << "an offset needs a cursor";
}

// Once the engine's active clone slot has a source point, the marker is that slot's sample point
// under the brush: turned and scaled by the slot's transform, whatever offset the bar remembers.
TEST(RetouchUi, TheSourceMarkerFollowsTheActiveSlotsTransform) {
  Rig r;
  UiState& s = r.h.app.ui_state;
  s.tool_options.clone_aligned = false;
  s.clone_offset = retouch_ui::Point{-2, 1};
  using P = retouch_ui::Point;
  ASSERT_TRUE(r.h.app.run("cloneSource.set",
                          app_fixture::parse(R"({"source": [30, 20], "rotation": 90})")));
  const DocumentsView view(EditContext(r.h.app));
  // No stroke and not aligned: the source point itself.
  EXPECT_EQ(retouch_ui::marker_point(view, P{5, 5}), (P{30, 20}));
  // During a stroke begun at (10, 10), 4 pixels right of it samples 4 pixels below the source.
  canvas::Drag d;
  d.start = {10.0, 10.0};
  d.tool = Tool::CloneStamp;
  r.h.app.gestures.drag = d;
  const auto at = retouch_ui::marker_point(view, P{14, 10});
  ASSERT_TRUE(at);
  EXPECT_NEAR((*at)[0], 30.0, 1e-9);
  EXPECT_NEAR((*at)[1], 24.0, 1e-9);
}

TEST(RetouchUi, TheSourceHintLeavesTheBarOnceASourceIsSet) {
  Rig r;
  r.h.app.ui_state.tool = Tool::CloneStamp;
  r.h.frame();
  r.h.frame();
  const auto hint_shown = [&] {
    for (const auto& [t, pos] : widget_fixture::texts(r.h.backend.last_output()))
      if (t.ends_with("-click to set the source")) return true;
    return false;
  };
  EXPECT_TRUE(hint_shown());
  retouch_ui::set_source(EditContext(r.h.app), 4, 4);
  r.h.frame();
  EXPECT_FALSE(hint_shown());
}

}  // namespace
}  // namespace retouch_ui_test
