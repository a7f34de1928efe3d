// The filter workspace host: the active layer's pixels and their refusals, preview images, the
// document without a layer, the menu's routing, key routing and the description.
#include "corvanthel_ui/distort_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/menus.hpp"

namespace distort_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace du = corvanthel_ui::distort_ui;
namespace lp = corvanthel_ui::layer_pixels;
using app_fixture::Harness;
using corvanthel_raster::Surface;

// Runs the filter workspaces' host in a headless application. The first tests take the layer pixel
// helpers one by one: finding the active layer's surface, shrinking it to a preview and hiding a
// layer in a copied document. The later ones open workspaces through the menu and end them with
// keys, watching the host's optional members and the length of the undo history. Most surfaces
// share this format, 8-bit RGB with alpha, so a pixel is written as four floats.
const corvanthel_color::PixelFormat kRgba8{corvanthel_color::ColorMode::Rgb,
                                           corvanthel_color::SampleType::U8, true};

// Fills a w by h block at the origin with one colour. The values hold four floats for each pixel,
// matching the three colour channels and alpha of the format.
Surface host_surface(std::uint32_t w, std::uint32_t h, std::array<float, 4> pixel) {
  Surface s(kRgba8);
  std::vector<float> values;
  for (std::uint32_t i = 0; i < w * h; ++i) values.insert(values.end(), pixel.begin(), pixel.end());
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, h), values);
  return s;
}

// A document with one layer of `content` on top, made the active layer.
doc::LayerId host_add(Harness& h, doc::LayerContent content) {
  doc::Document d("host", 8, 6, doc::ColorMode::Rgb, doc::SampleType::U8);
  doc::Layer layer("Edited", std::move(content));
  // The id is copied before the layer is moved into the document, since it is needed afterwards
  // for the selection.
  const doc::LayerId id = layer.id;
  d.layers.emplace_back(std::move(layer));
  // Each call adds another document and relies on it becoming the active one: the selection below
  // goes to the active document and must find the new layer there.
  h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  h.app.engine.active_doc()->select_only(id);
  return id;
}

TEST(DistortUi, ActivePixelsTakesPixelLayersAndSmartObjectsAndRefusesTheRest) {
  Harness h;
  // With no document open the answer is an error string, not an empty surface.
  EXPECT_EQ(lp::active_pixels(h.app).error(), "no document");

  // A pixel layer two groups down is found through its path.
  doc::Document d("nested", 8, 6, doc::ColorMode::Rgb, doc::SampleType::U8);
  // The pixels cover the whole 8 by 6 canvas, so the bounds checked below show that this layer was
  // found and not the empty "Bottom" one.
  doc::Layer inner("Inner", doc::LayerContent::raster(host_surface(8, 6, {1, 0, 0, 1})));
  const doc::LayerId inner_id = inner.id;
  doc::Layer group("Group", doc::LayerContent::group({std::move(inner)}));
  d.layers.emplace_back(doc::Layer("Bottom", doc::LayerContent::raster(Surface(kRgba8))));
  d.layers.emplace_back(doc::Layer("Outer", doc::LayerContent::group({std::move(group)})));
  h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  auto& state = *h.app.engine.active_doc();
  state.select_only(inner_id);
  const auto found = lp::active_pixels(h.app);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->layer, inner_id);
  // The flag tells a caller whether the pixels came from a smart object or straight from a pixel
  // layer.
  EXPECT_FALSE(found->smart);
  EXPECT_EQ(found->surface.content_bounds(), corvanthel_geom::Rect::from_size(0, 0, 8, 6));

  // An active layer the snapshot no longer holds.
  auto without = std::make_shared<doc::Document>(*state.doc);
  (void)without->remove(inner_id);
  // Only the snapshot is swapped; the selection still names the removed layer. That is how "no
  // layer" differs from "no active layer" below, where nothing is selected at all.
  state.doc = without;
  EXPECT_EQ(lp::active_pixels(h.app).error(), "no layer");

  state.set_layer_selection(std::nullopt, {});
  EXPECT_EQ(lp::active_pixels(h.app).error(), "no active layer");

  doc::LayerContent::Smart cached;
  // A smart object is read through its cached rendering. The first refused case below is the same
  // kind of layer without that cache.
  cached.cache = host_surface(2, 2, {0, 1, 0, 1});
  host_add(h, doc::LayerContent(std::move(cached)));
  const auto smart = lp::active_pixels(h.app);
  ASSERT_TRUE(smart);
  EXPECT_TRUE(smart->smart);

  struct Case {
    doc::LayerContent content;
    std::string error;
  };
  // The refusal names the kind of the active layer, so the user learns what is in the way. A smart
  // object is an accepted kind and gets its own message when it has no pixels.
  const std::vector<Case> refused = {
      {doc::LayerContent(doc::LayerContent::Smart{}), "the smart object has no pixels"},
      {doc::LayerContent(doc::text::TextLayer{}),
       "needs a pixel layer or smart object (active layer is a Type layer)"},
      {doc::LayerContent::group(),
       "needs a pixel layer or smart object (active layer is a Group layer)"},
      {doc::LayerContent(doc::adjust::Adjustment{doc::adjust::Adjustment::Invert{}}),
       "needs a pixel layer or smart object (active layer is a Adjustment layer)"},
  };
  for (const Case& c : refused) {
    // Every case gets a document of its own, which becomes the active one, so no case sees the
    // layer of the one before.
    host_add(h, c.content);
    EXPECT_EQ(lp::active_pixels(h.app).error(), c.error);
  }
}

TEST(DistortUi, SurfaceImageSamplesEveryStepAndPremultiplies) {
  struct Case {
    std::uint32_t w, h, max_side;
    std::size_t out_w, out_h;
  };
  // The sampling step is the longer side divided by the limit, rounded up, and each output side is
  // rounded up as well. 4000 / 1600 gives step 3, so 4000 by 3 becomes 1334 by 1; 5000 / 1600
  // gives step 4, so 5000 by 1000 becomes 1250 by 250. A limit of 0 leaves the size alone, and an
  // empty rectangle still gives one pixel.
  const Case cases[] = {{1, 1, 1600, 1, 1},
                        {4000, 3, 1600, 1334, 1},
                        {5000, 1000, 1600, 1250, 250},
                        {1600, 1600, 1600, 1600, 1600},
                        {10, 4, 0, 10, 4},
                        {0, 0, 1600, 1, 1}};
  // Only the sizes are checked in this loop, so a surface without content will do.
  const Surface blank(kRgba8);
  for (const Case& c : cases) {
    const auto image =
        lp::surface_image(blank, corvanthel_geom::Rect::from_size(0, 0, c.w, c.h), c.max_side);
    EXPECT_EQ(image.width(), c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(image.height(), c.out_h) << c.w << "x" << c.h;
  }

  // Half-transparent red, opaque and clear pixels; nearest sampling at every second column.
  Surface s(kRgba8);
  // The alpha 128/255 is exact in 8 bits, so the premultiplied red comes out as 128 without
  // rounding doubt. The last pixel is white with alpha 0 and must lose its colour when
  // premultiplied.
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, 4, 1),
                 std::vector<float>{1, 0, 0, 128.0f / 255.0f, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0});
  const auto full = lp::surface_image(s, corvanthel_geom::Rect::from_size(0, 0, 4, 1), 4);
  ASSERT_EQ(full.width(), 4u);
  EXPECT_EQ(full.at(0, 0), uik::Color32::from_rgba_premultiplied(128, 0, 0, 128));
  EXPECT_EQ(full.at(1, 0), uik::Color32::from_rgba_premultiplied(0, 0, 255, 255));
  EXPECT_EQ(full.at(3, 0), uik::Color32::transparent());
  // Four columns at a limit of 2 give step 2, which reads columns 0 and 2. Output column 1 must
  // therefore be the pure green of source column 2; averaging with a neighbour would change it.
  const auto half = lp::surface_image(s, corvanthel_geom::Rect::from_size(0, 0, 4, 1), 2);
  ASSERT_EQ(half.width(), 2u);
  EXPECT_EQ(half.at(1, 0), uik::Color32::from_rgba_premultiplied(0, 255, 0, 255));

  // Without alpha every pixel is opaque.
  Surface rgb(corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                            corvanthel_color::SampleType::U8, false});
  // This format has no alpha, so a pixel takes three floats. In 8 bits they are 0.2 × 255 = 51,
  // 0.4 × 255 = 102 and 0.6 × 255 = 153.
  rgb.write_region(corvanthel_geom::Rect::from_size(0, 0, 1, 1),
                   std::vector<float>{0.2f, 0.4f, 0.6f});
  EXPECT_EQ(lp::surface_image(rgb, corvanthel_geom::Rect::from_size(0, 0, 1, 1), 16).at(0, 0),
            uik::Color32::from_rgba_premultiplied(51, 102, 153, 255));
}

TEST(DistortUi, WithoutLayerHidesOnlyThatLayerOfACopy) {
  doc::Document d("hide", 4, 4, doc::ColorMode::Rgb, doc::SampleType::U8);
  doc::Layer inner("Inner", doc::LayerContent::raster(Surface(kRgba8)));
  const doc::LayerId inner_id = inner.id;
  d.layers.emplace_back(doc::Layer("Group", doc::LayerContent::group({std::move(inner)})));
  // The layer sits inside a group, so hiding it has to reach below the top level.
  const auto hidden = lp::without_layer(d, inner_id);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->layer(inner_id)->visible);
  // The source document stays as it was, because the change is made on a copy.
  EXPECT_TRUE(d.layer(inner_id)->visible);
  // An id that the document does not hold still gives a usable document, with nothing hidden,
  // rather than null.
  const auto unchanged = lp::without_layer(d, doc::LayerId{inner_id.value + 1000});
  EXPECT_TRUE(unchanged->layer(inner_id)->visible);
  // A count of 1 means that nothing else holds on to the returned copy.
  EXPECT_EQ(hidden.use_count(), 1);
}

TEST(DistortUi, MenuOpensControlsOrLeavesTheIdToTheEngine) {
  Harness h;
  uik::Context& ctx = h.backend.ctx();
  // Every member has its key even while closed, with null as the value, so a reader can tell
  // "closed" from "unknown".
  EXPECT_EQ(corvanthel_ui::distort_ui::distort(h.app).describe(),
            json::Value(json::Object{{"gallery", json::Value()},
                                     {"perspective", json::Value()},
                                     {"puppet", json::Value()},
                                     {"zuruvov", json::Value()}}));
  // Nothing open: a "ui" request and parameters of the command are the engine's.
  const json::Value ui_request = json::Object{{"ui", json::Object{{"size", 30}}}};
  // The result has two layers. An empty optional means the host does not take the id and the
  // engine should run it; a filled one holds the host's answer, which can itself be an error.
  EXPECT_FALSE(du::menu(h.app, ctx, "filter.zuruvov", ui_request));
  EXPECT_FALSE(du::menu(h.app, ctx, "filter.zuruvov", json::Object{{"strokes", json::Array{}}}));
  EXPECT_FALSE(du::menu(h.app, ctx, "filter.gaussianBlur", json::Value()));
  // Without a document the opener's refusal is the answer.
  const auto refused = du::menu(h.app, ctx, "filter.zuruvov", json::Object{});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), "no document");

  host_add(h, doc::LayerContent::raster(host_surface(8, 6, {0.5f, 0.5f, 0.5f, 1})));
  // A null value opens the workspace just as the empty object does.
  const auto opened = du::menu(h.app, ctx, "filter.zuruvov", json::Value());
  // The first check says that the host took the id, the second that opening worked.
  ASSERT_TRUE(opened && *opened);
  const json::Value* described = (**opened).find("zuruvov");
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(*described, corvanthel_ui::distort_ui::distort(h.app).zuruvov->describe());
  // The answer holds only the workspace that was opened, while describe() lists all four members.
  EXPECT_EQ((**opened).as_object().size(), 1u);

  // The same request went to the engine before; now that a workspace is open, the host answers it
  // with the new state.
  const auto controlled = du::menu(h.app, ctx, "filter.zuruvov", ui_request);
  ASSERT_TRUE(controlled && *controlled);
  EXPECT_EQ(*(**controlled).find("size"), json::Value(30.0f));
  // While open, the command's own parameters still reach the engine.
  EXPECT_FALSE(du::menu(h.app, ctx, "filter.zuruvov", json::Object{{"strokes", json::Array{}}}));
  // Handing a command to the engine does not close the workspace.
  EXPECT_TRUE(corvanthel_ui::distort_ui::distort(h.app).describe().find("zuruvov")->is_object());
}

TEST(DistortUi, EnterAndEscapeEndTheOpenWorkspaceButNotWithTheCommandKey) {
  Harness h;
  host_add(h, doc::LayerContent::raster(host_surface(8, 6, {0.5f, 0.5f, 0.5f, 1})));
  // Taken before the workspace opens, so the last check covers everything done in between.
  const std::size_t past = h.app.engine.active_doc()->history.past().size();
  // Queues a press and its release, then runs one frame in which the application handles both.
  const auto press = [&](uik::Key key, uik::Modifiers m) {
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, true, false, m});
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, false, false, m});
    h.frame();
  };
  // This goes through the application's own menu entry point instead of du::menu, so the route
  // from the menu to the host is covered too.
  ASSERT_TRUE(
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.zuruvov", json::Object{}));
  ASSERT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  // With the command key held, Enter is not a commit, and the workspace must still be open
  // afterwards.
  press(uik::Key::Enter, uik::Modifiers{.ctrl = true, .command = true});
  EXPECT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  // An unusual size is written straight into the options so that the reopened workspace can be
  // recognised by it.
  corvanthel_ui::distort_ui::distort(h.app).zuruvov->opts.size = 42.0f;
  press(uik::Key::Escape, {});
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  // Esc keeps the options for the next opening.
  ASSERT_TRUE(
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.zuruvov", json::Object{}));
  EXPECT_EQ(corvanthel_ui::distort_ui::distort(h.app).zuruvov->opts.size, 42.0f);
  // Enter with Shift still commits; with no stroke nothing reaches the history.
  press(uik::Key::Enter, uik::Modifiers{.shift = true});
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  EXPECT_EQ(h.app.engine.active_doc()->history.past().size(), past);
}

}  // namespace

namespace {

// The gallery member: "filter.filterGallery" without parameters opens the Filter Gallery, which is
// described under "gallery", answers its "ui" requests, and takes Enter and Esc before Zuruvov.
TEST(DistortUi, TheGalleryMemberIsRoutedFirst) {
  // Two members can be open at once, and a key must then end only one of them. The test opens both
  // and checks after every key which is left and how many steps the history holds.
  Harness h;
  host_add(h, doc::LayerContent::raster(host_surface(8, 6, {0.5f, 0.5f, 0.5f, 1})));
  uik::Context& ctx = h.backend.ctx();
  EXPECT_EQ(*corvanthel_ui::distort_ui::distort(h.app).describe().find("gallery"), json::Value());
  const auto opened = du::menu(h.app, ctx, "filter.filterGallery", json::Object{});
  ASSERT_TRUE(opened && *opened);
  ASSERT_TRUE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  EXPECT_NE(*corvanthel_ui::distort_ui::distort(h.app).describe().find("gallery"), json::Value());
  // The request is answered because the gallery is already open, and it also selects a filter for
  // the commit below.
  const auto answered = du::menu(h.app, ctx, "filter.filterGallery",
                                 json::Object{{"ui", json::Object{{"filter", "cutout"}}}});
  ASSERT_TRUE(answered && *answered);
  h.frame();  // the first frame sets the context up only
  h.frame();
  // Counted after the gallery is open and its filter chosen, so the next step to appear comes from
  // Enter.
  const std::size_t past = h.app.engine.documents.back().history.past().size();

  // With Zuruvov open too, Enter commits the gallery only, and Esc then ends Zuruvov.
  ASSERT_TRUE(
      corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.zuruvov", json::Object{}));
  const auto press = [&](uik::Key key) {
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, true, false, {}});
    h.app.synthetic_events.emplace_back(uik::event::KeyEvent{key, false, false, {}});
    h.frame();
  };
  press(uik::Key::Enter);
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  EXPECT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  // The gallery's commit is one undo step, in contrast to Zuruvov, which adds none without a
  // stroke.
  EXPECT_EQ(h.app.engine.documents.back().history.past().size(), past + 1);
  // Esc drops a reopened gallery without committing it, Zuruvov still open.
  ASSERT_TRUE(du::menu(h.app, ctx, "filter.filterGallery", json::Object{}));
  press(uik::Key::Escape);
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  EXPECT_TRUE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
  // The count has not moved since the commit, so Esc recorded nothing.
  EXPECT_EQ(h.app.engine.documents.back().history.past().size(), past + 1);
  // A "ui" request that cancels the gallery leaves the member empty.
  ASSERT_TRUE(du::menu(h.app, ctx, "filter.filterGallery", json::Object{}));
  const auto cancelled = du::menu(h.app, ctx, "filter.filterGallery",
                                  json::Object{{"ui", json::Object{{"cancel", true}}}});
  // Cancelling is a successful answer, not an error, even though the workspace is gone by the time
  // it returns.
  ASSERT_TRUE(cancelled && *cancelled);
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).gallery);
  // With the gallery closed, the same key now falls through to Zuruvov.
  press(uik::Key::Escape);
  EXPECT_FALSE(corvanthel_ui::distort_ui::distort(h.app).zuruvov);
}

}  // namespace
}  // namespace distort_ui_test
