// The Zuruvov workspace: options and their JSON, strokes, undo and redo, the lasso, keys,
// automation, the window's view, mesh and pointer queue, and commits that equal the engine
// command sent directly.
#include "corvanthel_ui/zuruvov_ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/menus.hpp"

namespace zuruvov_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace zu = corvanthel_ui::zuruvov_ui;
namespace zur = corvanthel_algo::zuruvov;
using app_fixture::Harness;
using corvanthel_raster::Surface;
using zu::ZuruvovTool;

// Storage is 8 bits a channel, while the helpers below write and read floats, four to a pixel, so
// a value read back may differ slightly from the one written.
const corvanthel_color::PixelFormat kZuRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};

// Stripes and a ramp, so that any displacement changes pixels.
doc::Document zu_document(std::uint32_t w, std::uint32_t h) {
  doc::Document d("zuruvov", w, h, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kZuRgba8);
  std::vector<float> values;
  // Row by row, four floats a pixel, the order the full-size region is written in. In a 48 high
  // document the pixel at x = 5, y = 24 gets 0.0 (5 / 4 is odd), 24 / 48 = 0.5, 0.8 (24 / 4 is
  // even) and 1.0. Red varies along x and green and blue along y, so a shift in either direction
  // shows.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      values.insert(values.end(), {(x / 4) % 2 == 0 ? 1.0f : 0.0f, static_cast<float>(y) / h,
                                   (y / 4) % 2 == 0 ? 0.8f : 0.2f, 1.0f});
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, h), values);
  // The surface is moved into the layer, so its pixels have to be written before this line.
  d.layers.emplace_back(doc::Layer("Layer 1", doc::LayerContent::raster(std::move(s))));
  return d;
}

std::size_t zu_open_document(Harness& h, std::uint32_t w = 64, std::uint32_t hgt = 48) {
  const std::size_t at = h.app.engine.add_document(zu_document(w, hgt), std::nullopt);
  // The engine alone was told of the document; the views are brought in line before a dialog is
  // opened on it.
  h.app.sync_views();
  return at;
}

void zu_open(Harness& h) {
  // Empty parameters open the workspace; an object with a "ui" entry steers one that is open
  // already, as the automation test does.
  const auto opened =
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.zuruvov", json::Object{});
  // A fatal assertion here leaves only this helper. The calling test runs on, so a failed opening
  // can show up again in `zu_dialog`.
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
}

zu::ZuruvovDialog& zu_dialog(Harness& h) {
  // Valid only while the workspace is open. A commit or cancel ends the dialog, so a reference
  // kept from before must not be used after it; fetch it again.
  return *corvanthel_ui::distort_ui::distort(h.app).zuruvov;
}

zu::PointerEvent zu_event(zu::PointerEvent::Kind kind, double x, double y) {
  return {kind, 1.0f, x, y};
}

// A drag of the current tool through document points, as the window hands them over.
void zu_drag(Harness& h, std::initializer_list<std::array<double, 2>> points,
             uik::Modifiers m = {}) {
  using K = zu::PointerEvent::Kind;
  const auto* first = points.begin();
  // At least one point is required, since the first is read unconditionally. A single point gives
  // a press and a release with no move between them.
  zu::pointer(h.app, zu_event(K::Press, (*first)[0], (*first)[1]), m);
  for (const auto* p = first + 1; p != points.end(); ++p)
    zu::pointer(h.app, zu_event(K::Move, (*p)[0], (*p)[1]), m);
  const auto& last = *(points.end() - 1);
  // The release repeats the last point instead of adding a new one: three lasso points stay three
  // until the polygon is closed.
  zu::pointer(h.app, zu_event(K::Release, last[0], last[1]), m);
}

std::vector<float> zu_layer_values(const Harness& h, std::size_t document) {
  const auto& state = h.app.engine.documents[document];
  // Needs an active layer with raster content; both lookups are dereferenced unchecked.
  const doc::Layer* layer = state.doc->layer(*state.active_layer());
  const auto& size = state.doc->size;
  return layer->content.as_raster()->read_region(
      corvanthel_geom::Rect::from_size(0, 0, size.width, size.height));
}

TEST(ZuruvovUi, OptionsDefaultFromTheDocumentAndReadClampedJson) {
  struct Size {
    std::uint32_t w, h;
    float size;
    double cell;
  };
  // The brush starts at a tenth of the width in these cases, held between 10 and 1500: 2000 gives
  // 200, 40 would give 4 and is raised to 10, 20000 would give 2000 and is cut to 1500. The cell
  // grows from 2 to 4 somewhere between 2000 × 1500 and 3000 × 1500.
  const Size sizes[] = {{2000, 1500, 200.0f, 2.0},
                        {3000, 1500, 300.0f, 4.0},
                        {40, 30, 10.0f, 2.0},
                        {20000, 10000, 1500.0f, 4.0}};
  for (const Size& s : sizes) {
    EXPECT_EQ(zu::ZuruvovOpts::defaults(s.w, s.h).size, s.size) << s.w;
    EXPECT_EQ(zu::ZuruvovDialog::cell_for(s.w, s.h), s.cell) << s.w;
  }

  struct Case {
    std::string_view json;
    float size, density;
    std::uint8_t mesh;
    ZuruvovTool tool;
    std::string_view error;  // its start
  };
  // A key that is absent, of the wrong type or not a known mesh name leaves its default (size 100,
  // density 50, mesh 1, Forward Warp) and is no error; numbers out of range are clamped. Only a
  // tool that can't be read reports one, and the other keys are still applied: "spin" with size 30
  // gives an error and a size of 30.
  const Case cases[] = {
      {R"({"size": 0})", 1.0f, 50.0f, 1, ZuruvovTool::ForwardWarp, ""},
      {R"({"size": 99999, "density": 250})", 15000.0f, 100.0f, 1, ZuruvovTool::ForwardWarp, ""},
      {R"({"density": -3, "meshSize": "huge"})", 100.0f, 0.0f, 1, ZuruvovTool::ForwardWarp, ""},
      {R"({"meshSize": "small", "size": "12"})", 100.0f, 50.0f, 0, ZuruvovTool::ForwardWarp, ""},
      {R"({"meshSize": "large", "tool": "pushLeft"})", 100.0f, 50.0f, 2, ZuruvovTool::PushLeft, ""},
      {R"({"tool": {"thaw": null}})", 100.0f, 50.0f, 1, ZuruvovTool::Thaw, ""},
      {R"({"tool": "PushLeft"})", 100.0f, 50.0f, 1, ZuruvovTool::ForwardWarp, "bad tool: "},
      {R"({"tool": "spin", "size": 30})", 30.0f, 50.0f, 1, ZuruvovTool::ForwardWarp, "bad tool: "},
      {R"([1, 2])", 100.0f, 50.0f, 1, ZuruvovTool::ForwardWarp, ""},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so that a key missing from the JSON shows its default and not
    // the value of the case before.
    zu::ZuruvovOpts o;
    const auto error = o.apply(app_fixture::parse(c.json));
    EXPECT_EQ(o.size, c.size) << c.json;
    EXPECT_EQ(o.density, c.density) << c.json;
    EXPECT_EQ(o.mesh_size, c.mesh) << c.json;
    EXPECT_EQ(o.tool, c.tool) << c.json;
    if (c.error.empty()) {
      // The message is streamed only when the check fails, which is when `error` holds something
      // to dereference.
      EXPECT_FALSE(error) << c.json << ": " << *error;
    } else {
      ASSERT_TRUE(error) << c.json;
      EXPECT_TRUE(error->starts_with(c.error)) << *error;
      EXPECT_GT(error->size(), c.error.size()) << "the reader's message follows";
    }
  }

  // What is written reads back as the same options, the reconstruct amount aside.
  zu::ZuruvovOpts o;
  o.tool = ZuruvovTool::TwirlCcw;
  o.size = 321.5f;
  o.mesh_size = 2;
  o.show_mesh = true;
  o.show_mask = false;
  o.show_backdrop = true;
  o.backdrop_opacity = 12.0f;
  o.reconstruct_amount = 40.0f;
  const json::Value written = o.to_json();
  EXPECT_EQ(*written.find("tool"), json::Value("twirlCcw"));
  EXPECT_EQ(*written.find("meshSize"), json::Value("large"));
  EXPECT_EQ(written.find("reconstructAmount"), nullptr);
  // The exact count makes this test fail when an option is added to the JSON, as a reminder to
  // cover it here.
  EXPECT_EQ(written.as_object().size(), 10u);
  zu::ZuruvovOpts back;
  // `apply` gives an error or nothing, so false means success.
  ASSERT_FALSE(back.apply(written));
  // The amount is not in the JSON, so it is copied by hand; without this the comparison of whole
  // options would fail.
  back.reconstruct_amount = o.reconstruct_amount;
  EXPECT_EQ(back, o);
}

TEST(ZuruvovUi, UndoKeepsAHundredStrokesToRedoAndNewStrokesEndRedo) {
  Harness h;
  zu_open_document(h, 40, 30);
  zu_open(h);
  zu::ZuruvovDialog& d = zu_dialog(h);
  // 101 strokes with the amounts 0 to 100, one more than redo keeps. The amount serves as a label
  // that tells the strokes apart.
  for (int i = 0; i <= 100; ++i) d.global(ZuruvovTool::ReconstructAll, double(i));
  for (int i = 0; i <= 100; ++i) d.undo();
  // Undo appends to the back: 100 goes in first, then 99 down to 0. The 101st entry pushes 100 out
  // at the front, leaving 99 at the front and 0 at the back.
  ASSERT_EQ(d.redo_list.size(), 100u);
  // The first stroke undone (the last drawn) is the one dropped.
  EXPECT_EQ(d.redo_list.front().amount, std::optional<double>(99.0));
  EXPECT_EQ(d.redo_list.back().amount, std::optional<double>(0.0));
  EXPECT_TRUE(d.strokes.empty());
  // Redo takes from the back, so strokes return in the order they were drawn, beginning with
  // amount 0.
  d.redo();
  EXPECT_EQ(d.strokes.size(), 1u);
  EXPECT_EQ(d.strokes.front().amount, std::optional<double>(0.0));

  // Undo while dragging undoes the stroke being drawn; a new stroke ends redo.
  d.restore_all();
  d.opts.tool = ZuruvovTool::Bloat;
  d.opts.size = 16.0f;
  using K = zu::PointerEvent::Kind;
  // No release follows, so the stroke is still `current` when undo is called.
  zu::pointer(h.app, zu_event(K::Press, 20, 15), {});
  zu::pointer(h.app, zu_event(K::Move, 22, 15), {});
  EXPECT_GT(d.field.max_displacement(), 0.0f);
  // The unfinished stroke goes to the redo list like a finished one, and the field must lose what
  // it had painted already.
  d.undo();
  EXPECT_FALSE(d.current);
  EXPECT_TRUE(d.strokes.empty());
  EXPECT_EQ(d.redo_list.size(), 1u);
  EXPECT_EQ(d.field.max_displacement(), 0.0f);
  zu_drag(h, {{10, 10}, {12, 10}});
  EXPECT_TRUE(d.redo_list.empty());
  EXPECT_EQ(d.strokes.size(), 1u);
  // The live field equals the strokes replayed.
  EXPECT_EQ(d.field, zur::ZuruvovField::from_strokes(d.bounds, d.strokes, d.cell));
}

TEST(ZuruvovUi, TheLassoClosesItsPolygonAndAltThaws) {
  Harness h;
  zu_open_document(h, 40, 30);
  zu_open(h);
  zu::ZuruvovDialog& d = zu_dialog(h);
  d.opts.tool = ZuruvovTool::LassoMask;
  // A press and a release at one spot, then a line of two points: neither encloses an area, so no
  // stroke may be recorded.
  zu_drag(h, {{5, 5}});
  zu_drag(h, {{5, 5}, {20, 5}});
  EXPECT_TRUE(d.strokes.empty()) << "one or two points change nothing";
  zu_drag(h, {{5, 5}, {20, 5}, {20, 20}});
  ASSERT_EQ(d.strokes.size(), 1u);
  const auto& closed = d.strokes.back();
  EXPECT_EQ(closed.tool, ZuruvovTool::LassoMask);
  // Three points drawn and the first one repeated at the end to close the polygon. Lasso points
  // hold x and y only, while brush points carry a third number.
  ASSERT_EQ(closed.points.size(), 4u);
  EXPECT_EQ(closed.points.back(), (std::vector<double>{5, 5}));
  // The amount tells the two lasso strokes apart: 1 freezes the area, 0 thaws it.
  EXPECT_EQ(closed.amount, std::optional<double>(1.0));
  EXPECT_GT(*std::max_element(d.field.frozen.begin(), d.field.frozen.end()), 0.0f);
  // Already closed within half a pixel: no point added; Alt at the start thaws.
  zu_drag(h, {{5, 5}, {20, 5}, {20, 20}, {5.4, 5.2}}, uik::Modifiers{.alt = true});
  ASSERT_EQ(d.strokes.size(), 2u);
  // (5.4, 5.2) lies √(0.16 + 0.04) ≈ 0.45 from (5, 5), under half a pixel, so the count stays at
  // the four points drawn.
  EXPECT_EQ(d.strokes.back().points.size(), 4u);
  EXPECT_EQ(d.strokes.back().amount, std::optional<double>(0.0));
}

TEST(ZuruvovUi, KeysPickToolsResizeTheBrushAndStepTheStrokes) {
  Harness h;
  zu_open_document(h, 40, 30);
  zu_open(h);
  zu::ZuruvovDialog& d = zu_dialog(h);
  const auto press = [&](uik::Key key, uik::Modifiers m = {}) {
    // Key down and key up are queued together and handled in a single frame.
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, true, false, m});
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, false, false, m});
    h.frame();
  };
  // One step from here would pass the limits, so the sizes have to stop at 15000 and 1, the same
  // range the JSON is clamped to.
  d.opts.size = 14000.0f;
  press(uik::Key::CloseBracket);
  EXPECT_EQ(d.opts.size, 15000.0f);
  d.opts.size = 1.05f;
  press(uik::Key::OpenBracket);
  EXPECT_EQ(d.opts.size, 1.0f);
  // Neighbouring entries name different tools and the dialog starts on Forward Warp, so each key
  // press must really change the tool. W comes last to leave Forward Warp selected for the check
  // after the loop, which Bloat would reveal.
  const std::pair<uik::Key, ZuruvovTool> letters[] = {
      {uik::Key::R, ZuruvovTool::Reconstruct}, {uik::Key::E, ZuruvovTool::Smooth},
      {uik::Key::C, ZuruvovTool::TwirlCw},     {uik::Key::S, ZuruvovTool::Pucker},
      {uik::Key::B, ZuruvovTool::Bloat},       {uik::Key::O, ZuruvovTool::PushLeft},
      {uik::Key::F, ZuruvovTool::Freeze},      {uik::Key::D, ZuruvovTool::Thaw},
      {uik::Key::L, ZuruvovTool::LassoMask},   {uik::Key::W, ZuruvovTool::ForwardWarp}};
  for (const auto& [key, tool] : letters) {
    press(key);
    EXPECT_EQ(d.opts.tool, tool);
  }
  // Ctrl with a letter is no tool key.
  press(uik::Key::B, uik::Modifiers{.ctrl = true});
  EXPECT_EQ(d.opts.tool, ZuruvovTool::ForwardWarp);

  // The shortcuts are sent with both flags set, unlike the Ctrl + B above, which sets `ctrl`
  // alone.
  const uik::Modifiers command{.ctrl = true, .command = true};
  press(uik::Key::I, command);
  ASSERT_EQ(d.strokes.size(), 1u);
  EXPECT_EQ(d.strokes.back().tool, ZuruvovTool::InvertFreeze);
  press(uik::Key::D, command);
  // With the command modifier D records a stroke that thaws everything; alone it only picks the
  // Thaw tool.
  EXPECT_EQ(d.strokes.back().tool, ZuruvovTool::ThawAll);
  press(uik::Key::Z, command);
  // Two strokes were recorded, undo leaves one, and Shift with the same key brings the second
  // back.
  EXPECT_EQ(d.strokes.size(), 1u);
  press(uik::Key::Z, uik::Modifiers{.ctrl = true, .shift = true, .command = true});
  EXPECT_EQ(d.strokes.size(), 2u);
  // Read first, so that the check holds whatever the default is.
  const bool mask = d.opts.show_mask;
  press(uik::Key::H, command);
  EXPECT_EQ(d.opts.show_mask, !mask);
  // The tool keys reached no canvas tool meanwhile.
  EXPECT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
}

TEST(ZuruvovUi, AutomationStepsTheWorkspaceAndCommitsOnce) {
  Harness h;
  const std::size_t at = zu_open_document(h);
  EXPECT_EQ(zu::control(h.app, json::Object{{"size", 3}}).error(), "Zuruvov is not open");
  std::vector<std::pair<std::string, json::Value>> sent;
  // The hook only takes notes: the command still runs, as the new history entry after the commit
  // shows.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    sent.emplace_back(std::string(id), params);
  };
  const auto ui = [&](json::Value request) {
    return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.zuruvov",
                                        json::Object{{"ui", std::move(request)}});
  };
  // A commit with no stroke runs nothing.
  zu_open(h);
  ASSERT_TRUE(ui(json::Object{{"commit", true}}));
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  EXPECT_TRUE(sent.empty());

  zu_open(h);
  const auto bad = ui(json::Object{{"tool", "spin"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("bad tool: "));
  // `maskAll` is 1 and not true, so it asks for nothing: the stroke count stays 0.
  auto described = ui(json::Object{{"tool", "bloat"}, {"size", 20}, {"maskAll", 1}});
  ASSERT_TRUE(described);
  EXPECT_EQ(*described->find("tool"), json::Value("bloat"));
  EXPECT_EQ(*described->find("strokes"), json::Value(0));
  zu_drag(h, {{30, 20}, {34, 22}});
  zu_drag(h, {{10, 10}, {10, 14}});
  // Two drags were made; one stroke is left and the other waits for redo.
  described = ui(json::Object{{"undo", true}});
  EXPECT_EQ(*described->find("strokes"), json::Value(1));
  EXPECT_EQ(*described->find("redo"), json::Value(1));
  // Redo has to run before reconstruct, because a new stroke ends redo. It brings the count from 1
  // to 2, and the reconstruct stroke with amount 0 makes it 3.
  described = ui(json::Object{{"redo", true}, {"reconstruct", 0}});
  EXPECT_EQ(*described->find("strokes"), json::Value(3));
  EXPECT_EQ(zu_dialog(h).strokes.back().amount, std::optional<double>(0.0));
  // Takes the reconstruct stroke away again, so the two Bloat strokes remain and the displacement
  // below is above zero.
  described = ui(json::Object{{"undo", true}});
  EXPECT_EQ(*described->find("proxy"), json::Value(json::Array{json::Value(64), json::Value(48)}));
  EXPECT_GT(described->find("maxDisplacement")->as_float(), 0.0);

  const std::size_t past = h.app.engine.documents[at].history.past().size();
  const auto committed = ui(json::Object{{"commit", true}});
  ASSERT_TRUE(committed);
  EXPECT_EQ(*committed, json::Value(json::Object{{"committed", true}}));
  // Two commits were made so far, but the first had no stroke and sent nothing.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "filter.zuruvov");
  // The whole session is one undo step for the document, however many strokes it holds.
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);
  // The options come back at the next opening.
  zu_open(h);
  EXPECT_EQ(zu_dialog(h).opts.tool, ZuruvovTool::Bloat);
  EXPECT_EQ(zu_dialog(h).opts.size, 20.0f);
  const auto cancelled = ui(json::Object{{"cancel", true}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, json::Value(json::Object{{"cancelled", true}}));
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);

  // The same parameters sent to the engine directly give the same pixels.
  const std::size_t other = zu_open_document(h);
  json::Value params = sent[0].second;
  // The recorded parameters name the layer of the first document, so the id is replaced; the
  // strokes and the rest stay as they were sent.
  params.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> before = zu_layer_values(h, other);
  ASSERT_TRUE(h.app.run_command("filter.zuruvov", params));
  const std::vector<float> direct = zu_layer_values(h, other);
  // Guards the comparison below, which would also hold if neither command had changed a pixel.
  EXPECT_NE(direct, before);
  EXPECT_EQ(zu_layer_values(h, at), direct);
}

TEST(ZuruvovUi, TooltipsMaskOverlayWindowSizeAndTitle) {
  // Twirl Counterclockwise has no key of its own, so its tooltip ends without a letter in
  // brackets.
  EXPECT_EQ(zu::tooltip(ZuruvovTool::TwirlCcw), "Twirl Counterclockwise");
  EXPECT_EQ(zu::tooltip(ZuruvovTool::ForwardWarp), "Forward Warp (W)");
  EXPECT_EQ(zu::tooltip(ZuruvovTool::Thaw), "Thaw Mask (D)");
  EXPECT_EQ(zu::tooltip(ZuruvovTool::LassoMask),
            "Freeze Lasso: drag to freeze an area, Alt-drag to thaw it (L)");

  // The window leaves 64 and 48 points of the screen free: 800 × 568 gives 736 × 520. The result
  // is at most 1280 × 860 and at least 480 × 360, yet never larger than the screen: 500 × 380
  // would give 436 × 332 and is raised, while 400 × 300 is used whole.
  EXPECT_EQ(zu::window_size({800.0f, 568.0f}), (uik::Vec2{736.0f, 520.0f}));
  EXPECT_EQ(zu::window_size({3000.0f, 2000.0f}), (uik::Vec2{1280.0f, 860.0f}));
  EXPECT_EQ(zu::window_size({500.0f, 380.0f}), (uik::Vec2{480.0f, 360.0f}));
  EXPECT_EQ(zu::window_size({400.0f, 300.0f}), (uik::Vec2{400.0f, 300.0f}));

  Harness h;
  zu_open_document(h, 40, 30);
  zu_open(h);
  zu::ZuruvovDialog& d = zu_dialog(h);
  // No frame has been drawn yet, so the view is not fitted and still has its initial zoom of 1.
  EXPECT_EQ(zu::title(d), "Zuruvov (Layer 1, 100%)");
  d.view.zoom = 0.37f;
  EXPECT_EQ(zu::title(d), "Zuruvov (Layer 1, 37%)");

  d.field.frozen.assign(d.field.frozen.size(), 0.0f);
  d.field.frozen[0] = 1.0f;
  d.field.frozen[1] = 0.5f;
  d.field.frozen[2] = 0.005f;
  const uik::ColorImage mask = d.mask_image();
  EXPECT_EQ(mask.width(), d.field.cols);
  EXPECT_EQ(mask.height(), d.field.rows);
  // Colours are premultiplied, so all four channels scale with the mask: 0.5 halves (126, 22, 22,
  // 140) to (63, 11, 11, 70).
  EXPECT_EQ(mask.pixels[0], uik::Color32::from_rgba_premultiplied(126, 22, 22, 140));
  EXPECT_EQ(mask.pixels[1], uik::Color32::from_rgba_premultiplied(63, 11, 11, 70));
  // 0.005 of an alpha of 140 is 0.7; such a trace has to vanish rather than round up to a faint
  // pixel.
  EXPECT_EQ(mask.pixels[2], uik::Color32::transparent());
}

TEST(ZuruvovUi, ViewFitsWheelsAboutThePointerAndMapsBothWays) {
  zu::PreviewView v;
  // 40 points are kept free in both directions, and the tighter one decides: 400 / 1000 = 0.4
  // against 300 / 500 = 0.6.
  v.fit({440.0f, 340.0f}, 1000.0, 500.0);
  EXPECT_FLOAT_EQ(v.zoom, 0.4f);
  EXPECT_EQ(v.centre, (std::array<double, 2>{500.0, 250.0}));
  v.fit({440.0f, 340.0f}, 10.0, 10.0);
  EXPECT_EQ(v.zoom, 4.0f) << "at most 4";
  v.fit({440.0f, 340.0f}, 1e6, 1e6);
  // 400 / 1e6 would be 0.0004; the zoom stops at 0.01.
  EXPECT_EQ(v.zoom, 0.01f);

  const uik::Vec2 mid{300.0f, 200.0f};
  v.zoom = 2.0f;
  // The centre is the document point shown at `mid`. The pointer is (80, -50) away from it, which
  // at zoom 2 is (40, -25) in the document, so it points at (140, 25).
  v.centre = {100.0, 50.0};
  const uik::Vec2 pointer{380.0f, 150.0f};
  const auto under = v.to_doc(mid, pointer);
  EXPECT_EQ(v.to_screen(mid, under[0], under[1]), pointer);
  // The wheel takes the pointer relative to the middle of the preview and multiplies the zoom by
  // exp(delta / 200): 2 × exp(0.5) ≈ 3.30. The centre has to move along, or the point under the
  // pointer would slide away.
  v.wheel(pointer - mid, 100.0f);
  EXPECT_NEAR(v.zoom, 2.0 * std::exp(0.5), 1e-5);
  const auto still = v.to_doc(mid, pointer);
  EXPECT_NEAR(still[0], under[0], 1e-4);
  EXPECT_NEAR(still[1], under[1], 1e-4);
  for (int i = 0; i < 40; ++i) v.wheel(pointer - mid, 400.0f);
  // The wheel may go up to 32, well past the 4 that fitting stops at; the lower limit of 0.01 is
  // shared.
  EXPECT_EQ(v.zoom, 32.0f);
  for (int i = 0; i < 80; ++i) v.wheel(pointer - mid, -400.0f);
  EXPECT_EQ(v.zoom, 0.01f);
}

TEST(ZuruvovUi, MeshFollowsTheSourceGridThroughTheField) {
  zur::ZuruvovField field(corvanthel_geom::Rect::from_size(0, 0, 1000, 500), 4.0);
  const zu::MeshLines large = zu::mesh_lines(field, 1000.0, 500.0, 2);
  // The spacing divides the 1000 wide document into 64, 40 or 24 parts for the mesh sizes 0, 1 and
  // 2. Lines are sampled every quarter of the spacing: about 10.4 for a spacing of 41.7.
  EXPECT_DOUBLE_EQ(large.spacing, 1000.0 / 24.0);
  EXPECT_DOUBLE_EQ(large.step, 1000.0 / 24.0 / 4.0);
  EXPECT_DOUBLE_EQ(zu::mesh_lines(field, 1000.0, 500.0, 0).spacing, 1000.0 / 64.0);
  EXPECT_DOUBLE_EQ(zu::mesh_lines(field, 1000.0, 500.0, 1).spacing, 1000.0 / 40.0);

  // Each segment of a straight line lies on a multiple of the spacing, shifted against the
  // field's offset: the output at p shows the source at p + d.
  // The lines by their multiple of the spacing, with the length drawn of each: (vertical,
  // horizontal).
  using Lengths = std::map<long, double>;
  const auto lines_at = [](const zu::MeshLines& m, double shift_x, double shift_y) {
    std::pair<Lengths, Lengths> out;
    for (const auto& [a, b] : m.segments) {
      const bool v = std::abs(a.x - b.x) < 1e-9;
      const bool hz = std::abs(a.y - b.y) < 1e-9;
      // Exactly one must hold: a slanted segment has neither, a segment of no length has both.
      EXPECT_TRUE(v != hz) << a.x << "," << a.y << " " << b.x << "," << b.y;
      // Adding the offset turns the output position back into the source position, which must be a
      // whole multiple of the spacing. With an offset of 5 the first line is drawn at 41.67 - 5 =
      // 36.67 and still gives k = 1.
      const double k = (v ? a.x + shift_x : a.y + shift_y) / m.spacing;
      EXPECT_NEAR(k, std::round(k), 1e-6);
      (v ? out.first : out.second)[std::lround(k)] += v ? std::abs(b.y - a.y) : std::abs(b.x - a.x);
    }
    return out;
  };
  // With no displacement a regular grid: x = S .. 24 S down the whole height, y = S .. 12 S
  // across the whole width (the document's own edges at 0 are its outline).
  for (const double shift : {0.0, 5.0}) {
    // The second pass gives the whole field one offset, (5, -5), so lines move but stay straight,
    // as `lines_at` requires.
    if (shift != 0.0)
      for (auto& o : field.offsets) o = {static_cast<float>(shift), static_cast<float>(-shift)};
    const auto [vertical, horizontal] =
        lines_at(zu::mesh_lines(field, 1000.0, 500.0, 2), shift, -shift);
    ASSERT_FALSE(vertical.empty());
    ASSERT_FALSE(horizontal.empty());
    for (const auto& [k, length] : vertical) {
      EXPECT_GE(k, 1) << shift;
      EXPECT_LE(k, 24) << shift;
      // Lines on or beyond the border are left out: unshifted, k = 24 falls on x = 1000. For the
      // others the summed pieces must cover the full height, so a gap in a line fails here.
      if (k * large.spacing - shift > 0.0 && k * large.spacing - shift < 1000.0) {
        EXPECT_GE(length, 500.0 - 1e-6) << k << " " << shift;
      }
    }
    if (shift == 0.0) {
      // 1000 / 41.67 = 24 and 500 / 41.67 = 12. Counted only without a shift, since a shift can
      // move lines across the border.
      EXPECT_EQ(vertical.size(), 24u);
      EXPECT_EQ(horizontal.size(), 12u);
    }
  }
}

// Pointer input through the window: presses, drags and rests become the workspace's events.
struct ZuWindow {
  Harness h;
  double clock = 0.0;

  ZuWindow() {
    // The clock is read through `this`, so a ZuWindow has to stay where it was built and not be
    // copied or moved. Time passes only when a test advances it.
    h.app.clock_ms = [this] { return clock; };
    zu_open_document(h);
    zu_open(h);
    // The first frame sets the context up; the second draws.
    h.frame();
    h.frame();
  }
  zu::ZuruvovDialog& d() { return zu_dialog(h); }
  // Worked out from the present view at each call: after a pan or zoom the same document point
  // gives another screen position. A spot that must stay put has to be stored first.
  uik::Vec2 at(double x, double y) { return d().view.to_screen(d().preview_rect.center(), x, y); }
  void step(std::vector<uik::Event> events, double advance = 0.0) {
    // The time moves on before the frame runs, so that frame already sees the new clock.
    clock += advance;
    for (auto& e : events) h.backend.push(std::move(e));
    h.frame();
  }
  void press(uik::Vec2 p, uik::PointerButton b = uik::PointerButton::Primary) {
    h.backend.move_to(p);
    h.backend.press(b);
    h.frame();
  }
  // 16 ms, about one frame at 60 Hz, unless a test asks for another pause.
  void move(uik::Vec2 p, double advance = 16.0) {
    clock += advance;
    h.backend.move_to(p);
    h.frame();
  }
  void release(uik::Vec2 p, uik::PointerButton b = uik::PointerButton::Primary) {
    h.backend.move_to(p);
    h.backend.release(b);
    h.frame();
  }
};

TEST(ZuruvovUi, TheWindowFitsTheLayerAndTurnsDragsIntoStrokes) {
  ZuWindow w;
  // The first frame fitted a 64 × 48 layer at the most zoom of 4.
  EXPECT_EQ(w.d().view.zoom, 4.0f);
  EXPECT_EQ(zu::title(w.d()), "Zuruvov (Layer 1, 400%)");

  // Forward Warp: one press, moves only when the pointer moves, one release.
  w.press(w.at(20, 20));
  ASSERT_TRUE(w.d().current);
  w.move(w.at(24, 20));
  w.move(w.at(24, 20), 100.0);
  w.move(w.at(28, 22));
  // The press and two real moves. Resting for 100 ms at (24, 20) adds nothing to a Forward Warp
  // stroke.
  EXPECT_EQ(w.d().current->stroke.points.size(), 3u);
  w.release(w.at(28, 22));
  EXPECT_FALSE(w.d().current);
  ASSERT_EQ(w.d().strokes.size(), 1u);
  EXPECT_EQ(w.d().strokes[0].points.back(), (std::vector<double>{28, 22, 1}));

  // Bloat held still keeps adding samples every 33 ms of the interface's clock.
  w.d().opts.tool = ZuruvovTool::Bloat;
  w.press(w.at(40, 30));
  w.move(w.at(40, 30), 10.0);
  // 10 ms after the press is too soon. At 40 ms the second sample is due, and the wait of 34 ms
  // after that brings the third.
  EXPECT_EQ(w.d().current->stroke.points.size(), 1u);
  w.move(w.at(40, 30), 30.0);
  EXPECT_EQ(w.d().current->stroke.points.size(), 2u);
  w.move(w.at(40, 30), 34.0);
  EXPECT_EQ(w.d().current->stroke.points.size(), 3u);
  // A release outside the preview still ends the stroke.
  w.move(w.at(-100, 30));
  // The press began in the preview, so the drag still belongs to it when the pointer is far to the
  // left of the picture.
  w.release(w.at(-100, 30));
  EXPECT_FALSE(w.d().current);
  EXPECT_EQ(w.d().strokes.size(), 2u);

  // A middle-button drag pans without events.
  const auto centre = w.d().view.centre;
  w.press(w.at(30, 30), uik::PointerButton::Middle);
  w.move(w.at(30, 30) + uik::Vec2{40.0f, 0.0f});
  w.release(w.at(30, 30) + uik::Vec2{40.0f, 0.0f}, uik::PointerButton::Middle);
  EXPECT_EQ(w.d().strokes.size(), 2u);
  EXPECT_FALSE(w.d().current);
  // At zoom 4 a drag of 40 points to the right moves the centre 10 document pixels to the left.
  EXPECT_NEAR(w.d().view.centre[0], centre[0] - 40.0 / 4.0, 1e-6);

  // The lasso records the hover point; its drag makes a polygon stroke.
  w.d().opts.tool = ZuruvovTool::LassoMask;
  w.move(w.at(12, 12));
  // No button is down here: moving over the preview is enough to record the point.
  ASSERT_TRUE(w.d().hover);
  EXPECT_NEAR((*w.d().hover)[0], 12.0, 1e-3);
  w.press(w.at(10, 10));
  w.move(w.at(30, 10));
  w.move(w.at(30, 30));
  w.release(w.at(30, 30));
  // Third after the warp and the bloat; the pan added none.
  ASSERT_EQ(w.d().strokes.size(), 3u);
  EXPECT_EQ(w.d().strokes.back().tool, ZuruvovTool::LassoMask);
}

TEST(ZuruvovUi, SpaceDragPansAndTheWheelZoomsAboutThePointer) {
  ZuWindow w;
  const auto centre = w.d().view.centre;
  // Space goes down here and up only after the drag, so it is held through the frames in which the
  // primary button would otherwise paint.
  w.step({uik::event::KeyEvent{uik::Key::Space, true, false, {}}});
  w.press(w.at(30, 30));
  w.move(w.at(30, 30) + uik::Vec2{0.0f, 20.0f});
  w.release(w.at(30, 30) + uik::Vec2{0.0f, 20.0f});
  w.step({uik::event::KeyEvent{uik::Key::Space, false, false, {}}});
  EXPECT_TRUE(w.d().strokes.empty());
  EXPECT_NEAR(w.d().view.centre[1], centre[1] - 20.0 / 4.0, 1e-6);

  // Stored before zooming, because `at(16, 12)` would follow the new view and the check would
  // prove nothing.
  const uik::Vec2 p = w.at(16, 12);
  w.move(p);
  w.step({uik::event::Scroll{{0.0f, -200.0f}, {}, uik::ScrollUnit::Point}});
  // -200 points of scroll give a factor of exp(-200 / 200), so the zoom falls from 4 to about
  // 1.47.
  EXPECT_NEAR(w.d().view.zoom, 4.0 * std::exp(-1.0), 1e-4);
  const auto under = w.d().view.to_doc(w.d().preview_rect.center(), p);
  EXPECT_NEAR(under[0], 16.0, 1e-3);
  EXPECT_NEAR(under[1], 12.0, 1e-3);
}

}  // namespace
}  // namespace zuruvov_ui_test
