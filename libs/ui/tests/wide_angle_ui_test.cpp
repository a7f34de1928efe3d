// The Adaptive Wide Angle workspace: the proxy's reduction, its image, orientations, deleting
// the nearest constraint, the automation requests and a commit equal to the engine command.
#include "corvanthel_ui/wide_angle_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_ui/menus.hpp"

namespace wide_angle_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace wa = corvanthel_ui::wide_angle_ui;
using app_fixture::Harness;
using corvanthel_geom::Point;
using corvanthel_raster::Surface;
using wa::Orientation;

// Pixels have four channels with alpha last, so the float lists written to these surfaces hold
// four values per pixel.
const corvanthel_color::PixelFormat kWaRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};

// Adds a document with a single raster layer and returns its index in `engine.documents`. The
// pattern is the same for each call with the same size, which lets the commit test compare two
// documents pixel by pixel.
std::size_t wa_document(Harness& h, std::uint32_t w = 40, std::uint32_t hgt = 30) {
  doc::Document d("wide", w, hgt, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kWaRgba8);
  std::vector<float> values;
  // Values are appended row by row. Red changes every 5 columns and green every 5 rows: the pixel
  // at (7, 2) has x / 5 = 1 and y / 5 = 0, so it gets red 1.0 and green 0.2. The edges give the
  // filter something to move.
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      values.insert(values.end(),
                    {(x / 5) % 2 ? 1.0f : 0.0f, (y / 5) % 2 ? 1.0f : 0.2f, 0.5f, 1.0f});
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, hgt), values);
  d.layers.emplace_back(doc::Layer("Lens", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  return at;
}

// Sends a workspace request through the menu command. It uses the same id as the filter itself;
// the `ui` member is what sets the request apart from plain filter parameters.
corvanthel_ui::CommandResult wa_ui(Harness& h, json::Value request) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.adaptiveWideAngle",
                                      json::Object{{"ui", std::move(request)}});
}

TEST(WideAngleUi, PiecesReduceWholeAndPremultiply) {
  // The factors fit the longer side divided by 800 and rounded up: 800 gives 1, 801 gives 2, and
  // 2401 / 800 is just over 3, which gives 4. Sizes of zero or less still give 1, so the factor
  // can be used as a divisor.
  EXPECT_EQ(wa::reduction(800, 600), 1u);
  EXPECT_EQ(wa::reduction(801, 600), 2u);
  EXPECT_EQ(wa::reduction(600, 2401), 4u);
  EXPECT_EQ(wa::reduction(-5, 0), 1u);

  Surface s(kWaRgba8);
  // Three pixels: red at alpha 128/255, opaque green, and white at alpha 0.
  s.write_region({0, 0, 3, 1},
                 std::vector<float>{1, 0, 0, 128.0f / 255.0f, 0, 1, 0, 1, 1, 1, 1, 0});
  const uik::ColorImage image = wa::tex_image(s, 3, 1);
  // Premultiplying scales red by the alpha, 255 × 128/255 = 128. The white pixel ends as all
  // zeros, so none of its colour can show through.
  EXPECT_EQ(image.pixels[0], uik::Color32::from_rgba_premultiplied(128, 0, 0, 128));
  EXPECT_EQ(image.pixels[1], uik::Color32::from_rgba_premultiplied(0, 255, 0, 255));
  EXPECT_EQ(image.pixels[2], uik::Color32::transparent());

  // Names are matched by exact case, and text that doesn't match falls back to Free: "Vertical" is
  // not "vertical".
  const std::pair<std::string_view, Orientation> names[] = {{"vertical", Orientation::Vertical},
                                                            {"horizontal", Orientation::Horizontal},
                                                            {"Vertical", Orientation::Free},
                                                            {"free", Orientation::Free}};
  for (const auto& [text, o] : names) EXPECT_EQ(wa::parse_orientation(text), o) << text;
  // With the flag false, a line stays Free whatever its slope. With it true the longer extent
  // decides, without regard to sign: (3, -10) is Vertical because 10 > 3, and the tie at (10, 10)
  // goes to Horizontal.
  EXPECT_EQ(wa::drawn_orientation({0, 0}, {10, 3}, false), Orientation::Free);
  EXPECT_EQ(wa::drawn_orientation({0, 0}, {10, 10}, true), Orientation::Horizontal);
  EXPECT_EQ(wa::drawn_orientation({0, 0}, {3, -10}, true), Orientation::Vertical);
}

TEST(WideAngleUi, AutomationSetsAddsRemovesAndCommits) {
  Harness h;
  const std::size_t at = wa_document(h);
  std::vector<json::Value> sent;
  // Records the parameters of each run of the filter command that reaches the hook. The count is
  // checked after the commit, which shows that the `ui` requests before it don't pass through
  // here.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "filter.adaptiveWideAngle") sent.push_back(params);
  };
  // A "ui" request opens the workspace first.
  auto described =
      wa_ui(h, json::Object{{"set", json::Object{{"scale", 500}, {"model", "perspective"}}}});
  ASSERT_TRUE(described) << described.error().message;
  // The 40 × 30 layer is below the reduction limit, so the proxy has the layer's own size.
  EXPECT_EQ(*described->find("proxy"), json::Value(json::Array{json::Value(40), json::Value(30)}));
  EXPECT_EQ(*described->find("params")->find("scale"), json::Value(500.0)) << "stored unclamped";
  // A value of the wrong type refuses the request and leaves the settings as they were: the scale
  // is still 500 afterwards.
  const auto bad = wa_ui(h, json::Object{{"set", json::Object{{"scale", "big"}}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("bad Adaptive Wide Angle settings: "))
      << bad.error().message;
  EXPECT_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.scale, 500.0);
  ASSERT_TRUE(wa_ui(h, json::Object{{"set", json::Object{{"scale", 100}}}}));

  // A request with only `a` is refused, and no half-built constraint is left in the list.
  const auto missing = wa_ui(
      h, json::Object{{"add", json::Object{{"a", json::Array{json::Value(10), json::Value(20)}}}}});
  EXPECT_EQ(missing.error().message, "`add` needs a and b points");
  EXPECT_TRUE(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.constraints.empty());
  const auto line = [](double ax, double ay, double bx, double by, std::string_view o) {
    return json::Object{{"add", json::Object{{"a", json::Array{json::Value(ax), json::Value(ay)}},
                                             {"b", json::Array{json::Value(bx), json::Value(by)}},
                                             {"orientation", o}}}};
  };
  // The capitalised name isn't an error: it parses to Free, and the line is added all the same.
  ASSERT_TRUE(wa_ui(h, line(3, 5, 35, 7, "Vertical")));
  ASSERT_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.constraints.size(), 1u);
  EXPECT_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.constraints[0].orientation,
            Orientation::Free);
  // With one constraint in the list, only index 0 exists. A negative, a fractional and a
  // past-the-end index each succeed without removing anything.
  for (const json::Value& ignored : {json::Value(-1), json::Value(1.5), json::Value(1)}) {
    ASSERT_TRUE(wa_ui(h, json::Object{{"remove", ignored}}));
  }
  EXPECT_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.constraints.size(), 1u);
  // A false `cancel` keeps the workspace open and still returns the description, which has a
  // `residual` here with one constraint set.
  described = wa_ui(h, json::Object{{"cancel", false}});
  ASSERT_TRUE(described);
  EXPECT_NE(described->find("residual"), nullptr);

  // A right click 9.9 points from a line removes it, at 10 nothing; equals take the earlier.
  wa::WideAngleDialog& d = *corvanthel_ui::wide_angle_ui::dialog(h.app);
  // The real list is set aside while made-up lines are tested, and put back before the next
  // request, whose `remove` of 0 needs it.
  const auto kept = d.settings.constraints;
  d.settings.constraints = {{{0, 0}, {24, 0}, Orientation::Free},
                            {{0, 0}, {24, 0}, Orientation::Free},
                            {{0, 10}, {24, 10}, Orientation::Free}};
  // Mapping image points to the same screen coordinates makes the distances below readable
  // straight from the numbers.
  const auto identity = [](Point p) {
    return uik::Vec2{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  // The first two lines are identical and both 9.9 away, so index 0 shows that a tie keeps the
  // earlier one.
  EXPECT_EQ(wa::nearest_constraint(d, {12.0f, -9.9f}, identity), std::optional<std::size_t>(0));
  EXPECT_EQ(wa::nearest_constraint(d, {12.0f, -10.0f}, identity), std::nullopt);
  // At y = 3 the distances are 3 and 7, so the line at y = 0 wins; at y = 7 they swap and index 2
  // wins.
  EXPECT_EQ(wa::nearest_constraint(d, {12.0f, 3.0f}, identity), std::optional<std::size_t>(0));
  EXPECT_EQ(wa::nearest_constraint(d, {12.0f, 7.0f}, identity), std::optional<std::size_t>(2));
  d.settings.constraints = kept;
  // The commit below goes without lines: the solve of each line costs most of a second.
  ASSERT_TRUE(wa_ui(h, json::Object{{"remove", 0}, {"set", json::Object{{"scale", 120}}}}));
  EXPECT_TRUE(corvanthel_ui::wide_angle_ui::dialog(h.app)->settings.constraints.empty());

  // Taken before the commit, so the check below can show that the commit adds exactly one undo
  // step.
  const std::size_t past = h.app.engine.documents[at].history.past().size();
  ASSERT_TRUE(wa_ui(h, json::Object{{"commit", true}}));
  EXPECT_FALSE(corvanthel_ui::wide_angle_ui::dialog(h.app));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);
  // Looks up the document by index on each call, so it can be used again after the second document
  // is added. It returns the active layer's 40 × 30 × 4 floats.
  const auto pixels = [&](std::size_t document) {
    const auto& state = h.app.engine.documents[document];
    return state.doc->layer(*state.active_layer())
        ->content.as_raster()
        ->read_region({0, 0, 40, 30});
  };
  // A fresh document with the same pattern, on which the recorded parameters are run as a plain
  // command.
  const std::size_t other = wa_document(h);
  // A copy is edited, since the layer has to be the second document's own; the other parameters
  // stay exactly as the commit sent them.
  json::Value params = sent[0];
  params.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> original = pixels(other);
  ASSERT_TRUE(h.app.run_command("filter.adaptiveWideAngle", params));
  // Without this check, a command that changed nothing in either document would pass the equality
  // below.
  EXPECT_NE(pixels(other), original);
  EXPECT_EQ(pixels(other), pixels(at));
  // Commit with nothing open.
  EXPECT_EQ(wa::commit(h.app).error(), "Adaptive Wide Angle isn't open");
}

TEST(WideAngleUi, TheProxyIsReducedByAWholeFactor) {
  Harness h;
  // A width of 801 is the smallest that needs a factor of 2. Half of it is 400.5, which becomes
  // 401, while 600 halves evenly to 300.
  doc::Document d("big", 801, 600, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kWaRgba8);
  s.fill_rect({0, 0, 801, 600}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  d.layers.emplace_back(doc::Layer("Big", doc::LayerContent::raster(std::move(s))));
  h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(),
                                                   "filter.adaptiveWideAngle", json::Object{});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened->find("proxy"), json::Value(json::Array{json::Value(401), json::Value(300)}));
  // The scale is 1 over the factor, not the ratio of the rounded widths, 401 / 801.
  EXPECT_DOUBLE_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->proxy_scale, 0.5);
  // The title is the layer's name; the document is called "big" in lower case.
  EXPECT_EQ(corvanthel_ui::wide_angle_ui::dialog(h.app)->title, "Big");
  // The window draws, and Esc closes it without a trace.
  h.frame();
  h.frame();
  // The key goes down and up in the same frame, and the dialog must be gone once that frame ends.
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, true, false, {}});
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, false, false, {}});
  h.frame();
  EXPECT_FALSE(corvanthel_ui::wide_angle_ui::dialog(h.app));
}

}  // namespace

namespace {

// Under the auto model a 2:1 layer is full spherical, and its reduced copy keeps the model the
// full-size command will use, whole factors and rounding notwithstanding.
TEST(WideAngleUi, TheAutoModelOfTheProxyIsTheLayers) {
  namespace wide = corvanthel_algo::wideangle;
  // A layer size and the model expected both for the full layer and for its proxy.
  struct Row {
    std::uint32_t w, h;
    wide::WideModel want;
  };
  // Rounding shifts the ratio: 3010 × 1500 is about 2.007 and its proxy 753 × 375 is 2.008, yet
  // both must count as 2:1. The last row is 2.02, and about 2.021 when reduced, which must be
  // Perspective in both sizes.
  const Row rows[] = {
      {80, 40, wide::WideModel::FullSpherical},
      {1602, 800, wide::WideModel::FullSpherical},  // reduced by 3 to 534 × 267
      {3010, 1500, wide::WideModel::FullSpherical},  // by 4 to 753 × 375
      {3030, 1500, wide::WideModel::Perspective},  // 2.02: by 4 to 758 × 375
  };
  Harness h;
  for (const Row& row : rows) {
    doc::Document d("wide", row.w, row.h, doc::ColorMode::Rgb, doc::SampleType::U8);
    Surface s(kWaRgba8);
    s.fill_rect({0, 0, std::int32_t(row.w), std::int32_t(row.h)},
                std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    d.layers.emplace_back(doc::Layer("Wide", doc::LayerContent::raster(std::move(s))));
    h.app.engine.add_document(std::move(d), std::nullopt);
    h.app.sync_views();
    // The harness is shared by the rows, so the dialog left by the previous row is dropped first
    // and the command opens a new one for the document just added.
    corvanthel_ui::wide_angle_ui::dialog(h.app).reset();
    const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(),
                                                     "filter.adaptiveWideAngle", json::Object{});
    ASSERT_TRUE(opened) << opened.error().message;
    const wa::WideAngleDialog& dialog = *corvanthel_ui::wide_angle_ui::dialog(h.app);
    // The rows only mean something under Auto; a fixed model would be returned whatever the size.
    ASSERT_EQ(dialog.settings.model, wide::WideModel::Auto);
    // The full-size side: the stored settings with the layer's bounds.
    EXPECT_EQ(wide::Camera::for_settings(dialog.settings, dialog.bounds).model, row.want)
        << row.w << " x " << row.h;
    const corvanthel_geom::Rect proxy = corvanthel_geom::Rect::from_size(
        0, 0, std::uint32_t(dialog.proxy_width), std::uint32_t(dialog.proxy_height));
    // The proxy side uses `proxy_params()` with the reduced rectangle, whose own ratio may differ
    // slightly from the layer's.
    EXPECT_EQ(wide::Camera::for_settings(dialog.proxy_params(), proxy).model, row.want)
        << row.w << " x " << row.h << " reduced to " << dialog.proxy_width << " x "
        << dialog.proxy_height;
  }
}

}  // namespace
}  // namespace wide_angle_ui_test
