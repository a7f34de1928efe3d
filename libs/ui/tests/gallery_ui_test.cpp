// The Filter Gallery workspace: zoom steps, title, stack edits and the "ui" keys, the remembered
// stack, display reduction, the background render's rules (no worker for a pan, one more for
// the latest parameters, none left waiting after closing), the commit against the command sent
// directly, and the thumbnails' signature, hash and cache file.
#include "corvanthel_ui/gallery_ui.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app_fixture.hpp"
#include "widget_fixture.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_paint/tile.hpp"
#include "corvanthel_ui/gallery_thumbs.hpp"
#include "corvanthel_ui/menus.hpp"

namespace gallery_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace gui = corvanthel_ui::gallery_ui;
namespace thumbs = corvanthel_ui::gallery_thumbs;
namespace art = corvanthel_algo::artistic;
using app_fixture::Harness;
using corvanthel_raster::Surface;

// Surfaces made with this format store 8 bits per channel, while the tests hand over four floats
// per pixel. Expected values therefore have to fall on whole steps of 1/255 if they are to come
// back exactly.
const corvanthel_color::PixelFormat kGaRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};

// Adds a one-layer document and returns its index in `engine.documents`. The layer holds a
// gradient rather than a flat colour, red growing with x and green with y, and two calls with the
// same size give identical pixels, which the commit test relies on.
std::size_t ga_document(Harness& h, std::uint32_t w = 16, std::uint32_t hgt = 12) {
  doc::Document d("gallery", w, hgt, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kGaRgba8);
  std::vector<float> values;
  // Rows outside, columns inside: `write_region` gets the pixels row by row. With w = 16 red runs
  // from 0 to 15/16, so it never reaches 1.
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      values.insert(values.end(), {float(x) / float(w), float(y) / float(hgt), 0.4f, 1.0f});
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, hgt), values);
  d.layers.emplace_back(doc::Layer("Paint", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  return at;
}

// Sends the request under the "ui" key of the same command that opens the gallery when given no
// parameters. The result is handed back unchecked, so callers can test failures as well as
// successes.
corvanthel_ui::CommandResult ga_ui(Harness& h, json::Value request) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.filterGallery",
                                      json::Object{{"ui", std::move(request)}});
}

// Returns a reference into the app's own dialog. It ends with the dialog, so after a "commit" or
// "cancel" it must not be used again; call this once more to get the next one.
gui::GalleryDialog& ga_open(Harness& h) {
  const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.filterGallery",
                                                   json::Object{});
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
  // stand in a function that returns a reference.
  EXPECT_TRUE(opened) << opened.error().message;
  return *corvanthel_ui::distort_ui::distort(h.app).gallery;
}

// Waits until no full-size render runs; false when one is still running after a long while.
bool ga_settled() {
  // 2000 sleeps of 5 ms give a limit of at least ten seconds.
  for (int i = 0; i < 2000 && gui::renders_running() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The count is read afresh, so a render that ends during the last sleep still counts as settled.
  return gui::renders_running() == 0;
}

std::vector<std::string> ga_filters(const gui::GalleryDialog& d) {
  std::vector<std::string> out;
  for (const auto& e : d.effects) out.emplace_back(art::key(e.filter));
  return out;
}

TEST(GalleryUi, ZoomStepsAndTitle) {
  // Each row is a zoom, then the step above and the step below it; 0 means Fit. A zoom between
  // steps goes to its neighbours: 0.3 gives 0.5 and 0.25. 0.1255 is taken as the step 0.125, since
  // it goes down to Fit and not to 0.125. Beyond the top step, 8 comes back to 4 both ways.
  const std::pair<float, std::pair<float, float>> steps[] = {
      {0.0f, {0.125f, 0.0f}}, {0.125f, {0.25f, 0.0f}}, {1.0f, {2.0f, 0.5f}},
      {0.3f, {0.5f, 0.25f}},  {4.0f, {4.0f, 2.0f}},    {8.0f, {4.0f, 4.0f}},
      {0.1255f, {0.25f, 0.0f}}};
  for (const auto& [z, want] : steps) {
    EXPECT_FLOAT_EQ(gui::zoom_in(z), want.first) << z;
    EXPECT_FLOAT_EQ(gui::zoom_out(z), want.second) << z;
  }
  gui::GalleryDialog d{Surface(kGaRgba8)};
  d.layer_name = "Paint";
  d.effects = {gui::EffectLayer::of(art::GalleryFilter::DryBrush)};
  // Halves go to the even number: 12.5 is shown as 12% and 37.5 as 38%.
  const std::pair<float, std::string_view> titles[] = {
      {0.0f, "Dry Brush (Paint, Fit)"}, {0.125f, "Dry Brush (Paint, 12%)"},
      {1.0f, "Dry Brush (Paint, 100%)"}, {0.375f, "Dry Brush (Paint, 38%)"}};
  for (const auto& [z, text] : titles) {
    d.zoom = z;
    EXPECT_EQ(gui::title(d), text);
  }
  // The stack has one effect, so index 3 selects nothing. The title then leaves out the effect's
  // name and keeps the rest, leading space included.
  d.selected = 3;
  d.zoom = 0;
  EXPECT_EQ(gui::title(d), " (Paint, Fit)");
}

// The parameter controls are labelled in words, never with the parameters' keys.
TEST(GalleryUi, ParameterControlsShowWordsNotKeys) {
  Harness h;
  ga_document(h);
  (void)ga_open(h);
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "posterEdges"}}));
  h.frame();
  h.frame();
  std::vector<std::string> shown;
  for (const auto& [t, pos] : widget_fixture::texts(h.backend.last_output())) shown.push_back(t);
  // Compares whole texts: a label counts only if it was drawn exactly as given here.
  const auto has = [&](std::string_view text) {
    return std::ranges::find(shown, text) != shown.end();
  };
  EXPECT_TRUE(has("Edge Thickness")) << "the Poster Edges sliders";
  EXPECT_TRUE(has("Posterization"));
  EXPECT_FALSE(has("edgeThickness"));
  EXPECT_FALSE(has("posterization"));
}

TEST(GalleryUi, StackEditsAndAutomationKeys) {
  Harness h;
  ga_document(h);
  gui::GalleryDialog& d = ga_open(h);
  // Nothing has been run in this harness yet, so there is no stack to restore and the dialog opens
  // with its default layer and that filter's default parameters.
  ASSERT_EQ(ga_filters(d), std::vector<std::string>{"coloredPencil"});
  EXPECT_TRUE(d.effects[0].visible);
  EXPECT_EQ(d.effects[0].params,
            json::Value(json::Object{{"paperBrightness", 25.0}, {"pencilWidth", 4.0},
                                     {"strokePressure", 8.0}}));
  EXPECT_EQ(d.expanded, (std::array<bool, 6>{true, false, false, false, false, false}));

  // "delete" keeps the last layer; "add" copies the selected one in after it.
  ASSERT_TRUE(ga_ui(h, json::Object{{"delete", true}}));
  EXPECT_EQ(d.effects.size(), 1u);
  // "add" applies before "filter", whatever the order in the request. The copy becomes the
  // selected layer and takes the new filter, so coloredPencil stays first and dryBrush comes
  // second. The other order would leave two dryBrush layers.
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "dryBrush"}, {"add", true}}));
  // The filter can be named by its key, by its full command name as here, or by its title as in
  // the next request.
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "filter.gallery.sumiE"}}));
  ASSERT_TRUE(ga_ui(h, json::Object{{"add", true}, {"filter", "Glowing Edges"}}));
  EXPECT_EQ(ga_filters(d), (std::vector<std::string>{"coloredPencil", "sumiE", "glowingEdges"}));
  EXPECT_EQ(d.selected, 2u);
  // "select" applies before "add", so layer 1 is the one copied. The copy lands at index 2 and is
  // selected.
  ASSERT_TRUE(ga_ui(h, json::Object{{"select", 1}, {"add", true}}));
  EXPECT_EQ(ga_filters(d),
            (std::vector<std::string>{"coloredPencil", "sumiE", "sumiE", "glowingEdges"}));
  EXPECT_EQ(d.selected, 2u);
  // Here too the selection comes first: layer 0 goes, and index 0 now means the layer that
  // followed it.
  ASSERT_TRUE(ga_ui(h, json::Object{{"select", 0}, {"delete", true}}));
  EXPECT_EQ(ga_filters(d), (std::vector<std::string>{"sumiE", "sumiE", "glowingEdges"}));
  EXPECT_EQ(d.selected, 0u);

  struct Case {
    json::Value request;
    std::vector<std::string> filters;
    std::size_t selected;
  };
  // The cases build on each other, so their order matters. Selecting 99 stops at the last layer,
  // 2. Moving 2 to 0 takes the selection along. A move to 5 or to -1 is ignored, not clamped:
  // clamping 5 would have put glowingEdges last, and clamping -1 would have brought a sumiE to the
  // front.
  const Case cases[] = {
      {json::Object{{"select", 99}}, {"sumiE", "sumiE", "glowingEdges"}, 2},
      {json::Object{{"move", json::Object{{"from", 2}, {"to", 0}}}}, {"glowingEdges", "sumiE", "sumiE"}, 0},
      {json::Object{{"move", json::Object{{"from", 0}, {"to", 5}}}}, {"glowingEdges", "sumiE", "sumiE"}, 0},
      {json::Object{{"move", json::Object{{"from", 1}, {"to", -1}}}}, {"glowingEdges", "sumiE", "sumiE"}, 0},
      {json::Object{{"select", -1}}, {"glowingEdges", "sumiE", "sumiE"}, 0},
      {json::Object{{"filter", "glowingEdges"}}, {"glowingEdges", "sumiE", "sumiE"}, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ga_ui(h, c.request)) << json::write_compact(c.request);
    EXPECT_EQ(ga_filters(d), c.filters) << json::write_compact(c.request);
    EXPECT_EQ(d.selected, c.selected) << json::write_compact(c.request);
  }
  // "toggle" flips one layer; a new effect keeps the visibility; "params" overwrite.
  ASSERT_TRUE(ga_ui(h, json::Object{{"toggle", 7}}));
  EXPECT_TRUE(d.effects[0].visible);
  ASSERT_TRUE(ga_ui(h, json::Object{{"toggle", 0}}));
  EXPECT_FALSE(d.effects[0].visible);
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "dryBrush"},
                                    {"params", json::Object{{"brushSize", 9}, {"extra", "x"}}}}));
  EXPECT_FALSE(d.effects[0].visible);
  EXPECT_EQ(*d.effects[0].params.find("brushSize"), json::Value(9));
  EXPECT_EQ(*d.effects[0].params.find("extra"), json::Value("x"));
  // A failing request is not rolled back. "select" has already taken effect, and layer 1 stays
  // selected for the `describe` check further down.
  const auto bad = ga_ui(h, json::Object{{"select", 1}, {"filter", "nope"}, {"zoom", 2}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown gallery filter `nope`");
  EXPECT_EQ(d.selected, 1u) << "the keys before the failing one apply";
  EXPECT_EQ(d.zoom, 0.0f) << "and none after it";

  // Numbers are held between 0.01 and 32. A requested 0 becomes 0.01, although 0 inside the dialog
  // means Fit; over the keys Fit is asked for with the text "fit". The lower limit is written as a
  // float because 0.01f widened to double differs from 0.01.
  const std::pair<json::Value, json::Value> zooms[] = {{json::Value(100), json::Value(32.0)},
                                                       {json::Value(0), json::Value(0.01f)},
                                                       {json::Value("fit"), json::Value("fit")},
                                                       {json::Value(0.5), json::Value(0.5)}};
  for (const auto& [given, shown] : zooms) {
    const auto described = ga_ui(h, json::Object{{"zoom", given}});
    ASSERT_TRUE(described);
    EXPECT_EQ(*described->find("zoom"), shown) << json::write_compact(given);
  }
  EXPECT_EQ(*corvanthel_ui::distort_ui::distort(h.app).describe().find("gallery")->find("selected"),
            json::Value(1));

  // Every layer hidden: the commit closes and runs nothing.
  for (std::size_t i = 1; i < d.effects.size(); ++i)
    ASSERT_TRUE(ga_ui(h, json::Object{{"toggle", i}}));
  // The outer "committed" tells that the request was carried out, the inner one that no effect was
  // run.
  EXPECT_EQ(ga_ui(h, json::Object{{"commit", true}}).value(),
            json::Value(json::Object{{"committed", true},
                                     {"result", json::Object{{"committed", false}}}}));
  // From here on `d` refers to a dialog that is gone.
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  EXPECT_EQ(ga_ui(h, json::Object{{"select", 0}}).error().message, "the Filter Gallery is not open");
}

TEST(GalleryUi, CommitEqualsTheCommandAndTheStackComesBack) {
  Harness h;
  const std::size_t at = ga_document(h);
  // The length of the undo history before any edit; both the cancel and the commit are measured
  // against it.
  const std::size_t past = h.app.engine.documents[at].history.past().size();
  ga_open(h);
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "cutout"}}));
  EXPECT_EQ(ga_ui(h, json::Object{{"cancel", true}}).value(),
            json::Value(json::Object{{"cancelled", true}}));
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past);

  gui::GalleryDialog& d = ga_open(h);
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "cutout"}, {"add", true}}));
  // Replaces the cutout layer that the previous request added, since that one is still selected.
  ASSERT_TRUE(ga_ui(h, json::Object{{"filter", "grain"}, {"params", json::Object{{"intensity", 60}}}}));
  // Taken before the commit, which closes the dialog and ends `d`.
  json::Value direct = d.params();
  ASSERT_TRUE(ga_ui(h, json::Object{{"commit", true}}));
  // The whole stack makes a single history step, not one per layer.
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);
  const std::size_t other = ga_document(h);
  // The parameters carry the id of the first document's layer. It has to be swapped for the new
  // document's layer, or the direct command would name the wrong one.
  direct.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  // Looks the document up on each call, so it returns the pixels as they are at that moment. The
  // region is the default size of `ga_document`.
  const auto pixels = [&](std::size_t n) {
    const auto& state = h.app.engine.documents[n];
    return state.doc->layer(*state.active_layer())->content.as_raster()->read_region({0, 0, 16, 12});
  };
  const std::vector<float> original = pixels(other);
  ASSERT_TRUE(h.app.run_command("filter.filterGallery", direct));
  // Without this check the comparison below would also pass if neither route had changed a pixel.
  EXPECT_NE(pixels(other), original);
  EXPECT_EQ(pixels(other), pixels(at));

  // The next opening restores the stack last run, skipping elements that name no effect.
  h.app.engine.journal.emplace_back(
      "filter.filterGallery",
      json::Object{{"effects", json::Array{json::Object{{"filter", "nope"}},
                                           json::Object{{"filter", "filter.gallery.dryBrush"},
                                                        {"params", json::Object{{"brushSize", 3}}},
                                                        {"visible", false}},
                                           json::Object{{"filter", "basRelief"}, {"visible", 1}}}}});
  // The journal entry added by hand is now the latest. Of its three elements "nope" is dropped and
  // the other two keep their order. A "visible" of 1, though not a boolean, counts as visible.
  const gui::GalleryDialog& again = ga_open(h);
  EXPECT_EQ(ga_filters(again), (std::vector<std::string>{"dryBrush", "basRelief"}));
  EXPECT_FALSE(again.effects[0].visible);
  EXPECT_EQ(*again.effects[0].params.find("brushSize"), json::Value(3));
  EXPECT_TRUE(again.effects[1].visible);
  // The last restored layer is selected, and the open group is now the fourth instead of the
  // first, as it follows the selected effect.
  EXPECT_EQ(again.selected, 1u);
  EXPECT_EQ(again.expanded, (std::array<bool, 6>{false, false, false, true, false, false}));
}

TEST(GalleryUi, ShrinkAndRenderSizes) {
  Surface s(kGaRgba8);
  std::vector<float> values;
  // The rows are five pixels wide, so the alternation runs on across them: pixel 5, the first of
  // row two, is red while pixel 0 is black. Each 2 × 2 block thus holds two of each.
  for (int i = 0; i < 15; ++i) values.insert(values.end(), {i % 2 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f});
  s.write_region({0, 0, 5, 3}, values);
  // Sizes round up, 5 / 2 to 3 and 3 / 2 to 2. Blocks at the edge average only the pixels they
  // have, and the mean 127.5 is cut to 127.
  const uik::ColorImage two = gui::shrink(s, {0, 0, 5, 3}, 2);
  EXPECT_EQ(two.size, (std::array<std::size_t, 2>{3, 2}));
  // Pixels 0, 1, 5, 6 of the red stripes: red 0, 255, 0, 255 → 127.
  EXPECT_EQ(two.pixels[0], uik::Color32::from_rgba_premultiplied(127, 0, 0, 255));
  // The last column holds pixels 4 and 9: red 0 and 255.
  EXPECT_EQ(two.pixels[2], uik::Color32::from_rgba_premultiplied(127, 0, 0, 255));
  // A factor of 0 acts as 1.
  EXPECT_EQ(gui::shrink(s, {0, 0, 5, 3}, 0).size, (std::array<std::size_t, 2>{5, 3}));
  // The rectangle is given by its edges, so this one is empty. It still yields one pixel, never an
  // image of size zero.
  EXPECT_EQ(gui::shrink(s, {2, 2, 2, 2}, 1).size, (std::array<std::size_t, 2>{1, 1}));
  // Half-transparent pixels are premultiplied.
  Surface half(kGaRgba8);
  // 128/255 is a whole 8-bit step, so storing it loses nothing. White at that alpha premultiplies
  // to 128 in each channel.
  half.write_region({0, 0, 1, 1}, std::vector<float>{1, 1, 1, 128.0f / 255.0f});
  EXPECT_EQ(gui::shrink(half, {0, 0, 1, 1}, 1).pixels[0],
            uik::Color32::from_rgba_premultiplied(128, 128, 128, 128));

  // A surface without content renders over a 1 × 1 target.
  const json::Value params =
      json::Object{{"effects", json::Array{json::Object{{"filter", "grain"}}}}};
  const Surface blank = gui::render(Surface(kGaRgba8), params);
  EXPECT_TRUE(blank.content_bounds().width() <= 1);
  const Surface done = gui::render(s, params);
  EXPECT_NE(done.read_region({0, 0, 5, 3}), s.read_region({0, 0, 5, 3}));
}

TEST(GalleryUi, TheBackgroundRenderStartsOnlyWhenNeeded) {
  Harness h;
  ga_document(h);
  gui::GalleryDialog& d = ga_open(h);
  // A renderer held back until the test lets it go, noting what it was asked to render.
  std::promise<void> gate;
  // A shared future can be copied into the renderer and waited on by more than one render. Once
  // the promise is set it stays open, so the second render passes straight through.
  std::shared_future<void> open_gate = gate.get_future().share();
  auto seen = std::make_shared<std::vector<json::Value>>();
  auto lock = std::make_shared<std::mutex>();
  // Captures by value: the render runs on another thread, and the shared pointers keep the list
  // and its mutex alive as long as the renderer exists.
  d.renderer = [open_gate, seen, lock](const Surface& source, const json::Value& params) {
    open_gate.wait();
    std::lock_guard guard(*lock);
    seen->push_back(params);
    return gui::render(source, params);
  };
  const uik::Vec2 area{400, 300};
  // The counter belongs to the whole process, not to this dialog, so the checks compare with its
  // value at the start.
  const std::uint64_t started = gui::renders_started();
  uik::Context ctx = h.backend.ctx();
  gui::update_preview(d, ctx, area);
  EXPECT_EQ(gui::renders_started(), started + 1);
  EXPECT_FALSE(d.preview_key) << "the preview waits for the render";
  // Slider changes while the render is pending start nothing more.
  for (int brightness : {10, 20, 30}) {
    // The render that is held back was started with the default brightness of 25. By the end of
    // the loop the dialog is at 30.
    d.effects[0].params.as_object().insert_or_assign("paperBrightness", brightness);
    gui::update_preview(d, ctx, area);
  }
  EXPECT_EQ(gui::renders_started(), started + 1);
  gate.set_value();
  // Settling only means that the thread has ended. Its result is picked up by the next
  // `update_preview`, which is why each wait is followed by a call.
  ASSERT_TRUE(ga_settled());
  // The finished render is for older parameters: exactly one more, for the latest.
  gui::update_preview(d, ctx, area);
  EXPECT_EQ(gui::renders_started(), started + 2);
  ASSERT_TRUE(ga_settled());
  // Takes the second result. It matches the current parameters, so the preview gets its key and no
  // further render starts.
  gui::update_preview(d, ctx, area);
  ASSERT_TRUE(d.preview_key);
  EXPECT_EQ(gui::renders_started(), started + 2);
  {
    std::lock_guard guard(*lock);
    // Two renders for four parameter states: 25 and 30 were rendered, 10 and 20 were skipped.
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ(seen->back(), d.params());
  }
  // Panning with the stack unchanged takes the kept full-size render.
  d.zoom = 32.0f;
  gui::update_preview(d, ctx, area);
  const auto key = d.preview_key;
  // The key depends on the part in view, so moving the centre must change it even though the
  // render underneath is reused.
  d.centre = {d.centre.x + 3, d.centre.y + 2};
  gui::update_preview(d, ctx, area);
  EXPECT_NE(d.preview_key, key);
  EXPECT_EQ(gui::renders_started(), started + 2);
}

TEST(GalleryUi, ClosingWithARenderPendingLeavesNoThreadWaiting) {
  Harness h;
  ga_document(h);
  gui::GalleryDialog& d = ga_open(h);
  std::promise<void> gate;
  std::shared_future<void> open_gate = gate.get_future().share();
  d.renderer = [open_gate](const Surface& source, const json::Value& params) {
    open_gate.wait();
    return gui::render(source, params);
  };
  uik::Context ctx = h.backend.ctx();
  gui::update_preview(d, ctx, {400, 300});
  ASSERT_TRUE(d.pending);
  EXPECT_EQ(gui::renders_running(), 1u);
  // The gate is still shut here, so this returns only because closing does not wait for the
  // render. If it joined the thread, the test would hang, as the gate opens further down.
  ASSERT_TRUE(ga_ui(h, json::Object{{"cancel", true}}));
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  gate.set_value();
  // The thread's send finds nobody listening and the thread ends.
  EXPECT_TRUE(ga_settled());
}

// ---- thumbnails ----

TEST(GalleryThumbs, SignatureAndCatalogueHash) {
  // The size is 80 × 56 times the scale, with the scale held between 0.5 and 4: 0.25 gives 40 × 28
  // and 9 gives 320 × 224. NaN counts as 1.
  const std::pair<float, std::pair<std::uint32_t, std::uint32_t>> sizes[] = {
      {0.25f, {40, 28}}, {1.0f, {80, 56}}, {2.0f, {160, 112}}, {9.0f, {320, 224}},
      {std::nanf(""), {80, 56}}};
  for (const auto& [ppp, size] : sizes) EXPECT_EQ(thumbs::thumb_size(ppp), size) << ppp;
  // FNV-1a over the keys, each ended by a zero byte, computed here from the published
  // parameters.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < art::kGalleryFilterCount; ++i) {
    std::string key(art::key(static_cast<art::GalleryFilter>(i)));
    // The zero byte marks where a key ends, so moving a letter from one key to the next changes
    // the hash.
    key.push_back('\0');
    // `unsigned char` keeps bytes above 127 from being sign-extended, and the unsigned product
    // wraps modulo 2^64 as the hash requires.
    for (unsigned char ch : key) hash = (hash ^ ch) * 0x100000001b3ull;
  }
  EXPECT_EQ(thumbs::catalogue_hash(), hash);
  const std::string sig = thumbs::signature(80, 56);
  // Padded with zeros to 16 digits, so the length stays the same for any hash. Since the hash
  // covers the keys in order, adding, renaming or reordering filters gives a new signature, and
  // older cache files no longer match.
  EXPECT_EQ(sig, "80x56-r2-1.1.2-" + fmt::format("{:016x}", hash));
  EXPECT_EQ(sig.size(), std::string("80x56-r2-1.1.2-").size() + 16);
}

// Fills all four channels with `shade`, alpha included. A shade of 5 is therefore nearly
// transparent, and premultiplied its colour is 5 · 5 / 255, which rounds to 0.
std::string ga_png_b64(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
  corvanthel_codecs::Bytes rgba(std::size_t{w} * h * 4, shade);
  auto image = corvanthel_codecs::Image::from_raw(w, h, corvanthel_codecs::ChannelLayout::Rgba,
                                                 corvanthel_codecs::SampleType::U8, rgba);
  auto png = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  return corvanthel_paint::tile::b64_encode(*png);
}

TEST(GalleryThumbs, TheCacheFileLoadsWholeOrNotAtAll) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("gallery-thumbs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "filter-gallery-thumbnails.json").string();
  const std::string sig = thumbs::signature(8, 6);
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next `take` reads it.
  const auto write = [&](const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  // `odd_width` applies to entry 3 alone; passing 8 makes all entries fit the signature's 8 × 6.
  const auto file = [&](std::size_t entries, std::uint32_t odd_width, const std::string& s) {
    json::Object list;
    for (std::size_t i = 0; i < entries; ++i)
      list.insert_or_assign(std::string(art::key(static_cast<art::GalleryFilter>(i))),
                            ga_png_b64(i == 3 ? odd_width : 8, 6, static_cast<std::uint8_t>(i)));
    return json::write_compact(json::Object{{"signature", s}, {"thumbnails", std::move(list)}});
  };
  write(file(47, 8, sig));
  thumbs::ThumbSet loaded = thumbs::take(std::nullopt, sig, path);
  EXPECT_TRUE(loaded.saved);
  EXPECT_FALSE(loaded.sample) << "nothing was rendered";
  ASSERT_TRUE(loaded.images[5]);
  EXPECT_EQ(loaded.images[5]->pixels[0], uik::Color32::from_rgba_premultiplied(0, 0, 0, 5));
  // A set loaded whole has nothing left to render.
  EXPECT_EQ(thumbs::render_some(loaded, 8, 6, {}, 6), 0u);

  // Each text but the last spoils one thing in a file that would otherwise load. Image 0 is
  // checked below because it is good in the first four: one bad entry must discard the good ones
  // too.
  const std::pair<std::string, std::string> broken[] = {
      {"46 entries", file(46, 8, sig)},
      {"one of the wrong size", file(47, 9, sig)},
      {"another signature", file(47, 8, thumbs::signature(8, 7))},
      {"trailing text", file(47, 8, sig) + " x"},
      {"no object", "[]"}};
  for (const auto& [what, text] : broken) {
    write(text);
    const thumbs::ThumbSet set = thumbs::take(std::nullopt, sig, path);
    EXPECT_FALSE(set.saved) << what;
    EXPECT_FALSE(set.images[0]) << what;
  }
  // The set in hand is kept while its signature fits.
  thumbs::ThumbSet kept = thumbs::take(std::move(loaded), sig, std::nullopt);
  // No path was given, so the image can only come from the set that was moved in.
  EXPECT_TRUE(kept.images[0]);

  // Without a data directory every run renders and nothing is written.
  std::filesystem::remove(path);
  thumbs::ThumbSet fresh = thumbs::take(std::nullopt, sig, std::nullopt);
  const std::size_t wanted[] = {40};
  // The limit of 6 counts the wanted picture. Number 40 goes first, then the lowest ones still
  // lacking, 0 to 4, which leaves 5 for the next call.
  EXPECT_EQ(thumbs::render_some(fresh, 8, 6, wanted, 6), 6u);
  for (std::size_t i : {40, 0, 1, 2, 3, 4}) EXPECT_TRUE(fresh.images[i]) << i;
  EXPECT_FALSE(fresh.images[5]);
  // Six at a time until a call renders nothing, which tells that the set is complete.
  while (thumbs::render_some(fresh, 8, 6, {}, 6) > 0) {
  }
  thumbs::store(fresh, std::nullopt);
  // The file was removed above, so finding one here would mean that `store` had written it.
  EXPECT_FALSE(std::filesystem::exists(path));
  // With one, the full set is written once and read back as it was.
  thumbs::store(fresh, path);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(fresh.saved);
  const thumbs::ThumbSet back = thumbs::take(std::nullopt, sig, path);
  // ASSERT, because the loop below dereferences the pictures of both sets.
  ASSERT_TRUE(back.saved);
  for (std::size_t i = 0; i < thumbs::kThumbs; ++i) {
    // Straight alpha in the file: opaque pictures come back exactly.
    if (fresh.images[i]->pixels[0].a == 255) {
      // Turning premultiplied colour into straight alpha and back can round differently where a
      // picture is translucent, so equality is asked only where the first pixel is opaque.
      EXPECT_EQ(*back.images[i], *fresh.images[i]) << i;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gallery_ui_test
