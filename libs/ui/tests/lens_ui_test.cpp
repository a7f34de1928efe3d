// The Lens Correction workspace: slider rounding, dial angles, straightening, the zoom limits,
// the grid step, the pickers over a small database, the automation keys, and a commit with a
// database lens and a straighten line equal to the engine command sent directly.
#include "corvanthel_ui/lens_ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/lens_support.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace lens_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace lui = corvanthel_ui::lens_ui;
namespace lensdb = corvanthel_algo::lensdb;
using app_fixture::Harness;
using corvanthel_raster::Surface;

// Pixel data written in this format is given as four floats per pixel, the last one alpha, so the
// loops below insert four values for each x.
const corvanthel_color::PixelFormat kLuRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};

// Makers Zeta, beta, Beta and Zeta in that order; lenses on mount M calibrated 10–24 mm,
// 24–70 mm and 100–400 mm, and one without calibrations.
lensdb::LensDatabase lu_database() {
  lensdb::LensDatabase db;
  // Zeta comes twice and out of model order, so the pickers have to merge makers and sort models.
  // beta and Beta differ in case alone and count as two makers.
  db.cameras = {{"Zeta", "Z9", "M", 1.0, std::nullopt, {}},
                {"beta", "b2", "M", 1.0, std::nullopt, {}},
                {"Beta", "B1", "M", 1.5, std::nullopt, {}},
                {"Zeta", "A1", "M", 1.0, std::nullopt, {}}};
  // Builds a lens with one distortion entry per focal length, so the list passed in sets its
  // calibrated range: {10, 24} covers 10 to 24 mm, and an empty list leaves it without a range to
  // filter on.
  const auto lens = [](std::string model, std::vector<double> focals) {
    lensdb::Lens l;
    l.maker = "Optic";
    l.model = std::move(model);
    l.mount = "M";
    for (double f : focals) l.distortion.push_back({f, 0, 0.02, 0, 0});
    return l;
  };
  db.lenses = {lens("Wide 10-24mm", {10, 24}), lens("Zoom 24-70mm", {24, 70}),
               lens("Tele 100-400mm", {100, 400}), lens("Plain", {})};
  return db;
}

constexpr std::string_view kLuDatabaseText = R"({"cameras": [["Zeta", "Z9", "M"]],
  "lenses": [{"maker": "Optic", "model": "Zoom 24-70mm", "mount": "M", "cropFactor": 1,
              "distortion": [[24, 0, 0.05, 0, 0], [70, 0, 0.01, 0, 0]]}]})";

std::size_t lu_document(Harness& h, std::uint32_t w = 40, std::uint32_t hgt = 30) {
  doc::Document d("lens", w, hgt, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kLuRgba8);
  std::vector<float> values;
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      values.insert(values.end(),
                    {(x / 4) % 2 ? 1.0f : 0.1f, (y / 4) % 2 ? 0.9f : 0.2f, 0.5f, 1.0f});
  // The values run row by row, as the loops filled them, and must number 4 × w × hgt: 4800 for the
  // default 40 × 30.
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, hgt), values);
  d.layers.emplace_back(doc::Layer("Grid", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  return at;
}

// Sends a request to an open dialog under the "ui" key. With none open, as after a cancel or
// commit, the same call opens one first, which the automation test relies on.
corvanthel_ui::CommandResult lu_ui(Harness& h, json::Value request) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.lensCorrection",
                                      json::Object{{"ui", std::move(request)}});
}

// The rectangle is fixed at 40 × 30, the default size of lu_document, so a document made with
// other dimensions needs another rectangle here. The document must have an active layer, since the
// optional is dereferenced unchecked.
std::vector<float> lu_pixels(Harness& h, std::size_t document) {
  const auto& state = h.app.engine.documents[document];
  return state.doc->layer(*state.active_layer())->content.as_raster()->read_region({0, 0, 40, 30});
}

TEST(LensUi, PiecesRoundAngleZoomAndGrid) {
  // Sliders store the 32-bit float nearest the value at two decimals.
  const std::pair<float, json::Value> roundings[] = {
      {12.345f, json::Value(double(12.35f))}, {-0.005f, json::Value(double(-0.01f))},
      {100.0f, json::Value(100.0)}, {std::nanf(""), json::Value()}};
  // The expected values are floats widened to double, so 12.35f is compared as about 12.3500004
  // and not as 12.35. The negative half goes away from zero, −0.005 to −0.01, and NaN becomes a
  // null value.
  for (const auto& [v, want] : roundings) EXPECT_EQ(lui::rounded(v), want) << v;

  // The dial: right 90, left −90, down 180, up 0.
  const uik::Vec2 c{100, 100};
  // Screen y grows downwards, so the last point, at offset (10, −10) from the centre, lies up and
  // to the right, halfway between 0 and 90.
  const std::pair<uik::Vec2, double> dials[] = {
      {{130, 100}, 90.0}, {{70, 100}, -90.0}, {{100, 140}, 180.0}, {{100, 60}, 0.0},
      {{110, 90}, 45.0}};
  for (const auto& [p, a] : dials) EXPECT_DOUBLE_EQ(lui::dial_angle(c, p), a) << p.x << "," << p.y;

  // Zoom steps keep within 0.05 and 16.
  EXPECT_FLOAT_EQ(lui::zoom_out(0.05f), 0.05f);
  EXPECT_FLOAT_EQ(lui::zoom_in(16.0f), 16.0f);
  // One step multiplies or divides by 1.25: 0.8 × 1.25 is 1.0 and 1.0 / 1.25 is 0.8. From 14 a
  // full step would reach 17.5, so the result stops at 16.
  EXPECT_FLOAT_EQ(lui::zoom_in(0.8f), 1.0f);
  EXPECT_FLOAT_EQ(lui::zoom_out(1.0f), 0.8f);
  EXPECT_FLOAT_EQ(lui::zoom_in(14.0f), 16.0f);

  // Grid lines every max(step, 4) points from the edge, the last at most at the far edge.
  EXPECT_EQ(lui::grid_lines(10, 30, 10), (std::vector<float>{10, 20, 30}));
  // A step of 1 is raised to 4, and the next line after 8 would be 12, past the edge at 10. The
  // zero step below gets the same floor, without which the position would not advance.
  EXPECT_EQ(lui::grid_lines(0, 10, 1), (std::vector<float>{0, 4, 8}));
  EXPECT_EQ(lui::grid_lines(0, 10, 0), (std::vector<float>{0, 4, 8}));

  // Window and proxy sizes.
  EXPECT_EQ(lui::window_size({2000, 1200}), (uik::Vec2{1280, 860}));
  EXPECT_EQ(lui::window_size({400, 300}), (uik::Vec2{400, 300}));
  EXPECT_EQ(lui::proxy_side({1280, 860}, 1.0f, 878, 100), 878u);  // fit 1
  EXPECT_EQ(lui::proxy_side({1280, 860}, 1.0f, 100, 80), 878u) << "the proxy is never enlarged";
  // Scaling 878 by 0.1 or by 4 would give about 88 or 3512; the expected sides are 256 and 2400
  // instead.
  EXPECT_EQ(lui::proxy_side({1280, 860}, 0.1f, 6000, 4000), 256u);
  EXPECT_EQ(lui::proxy_side({1280, 860}, 4.0f, 6000, 4000), 2400u);
}

TEST(LensUi, StraightenLevelsTheLine) {
  // Straightening needs just the parameters and the dirty flag, so an empty surface and no
  // application are enough here.
  lui::LensDialog d{Surface(kLuRgba8)};
  d.params = lui::defaults();
  struct Case {
    double x0, y0, x1, y1, angle;
  };
  // A line rising 5 over 100 is atan2(5, 100), about 2.86° off level, and is turned back by that
  // much. One running 5 across and 100 down is measured from the vertical, which gives the
  // opposite sign. Drawing the first line backwards gives the same angle, and a level line changes
  // nothing.
  const Case cases[] = {{0, 0, 100, 5, -2.86}, {0, 0, 5, 100, 2.86}, {0, 0, -100, -5, -2.86},
                        {0, 0, 2, 0, 0.0}};
  for (const Case& c : cases) {
    // straighten adds to the angle already stored, so without this reset each case would build on
    // the one before.
    d.params.as_object().insert_or_assign("angle", 0.0);
    d.dirty = false;
    lui::straighten(d, c.x0, c.y0, c.x1, c.y1);
    EXPECT_DOUBLE_EQ(d.params.find("angle")->as_float(), c.angle) << c.x1 << "," << c.y1;
    // The dialog is marked dirty only by a line that changes the angle; the level line leaves it
    // clean.
    EXPECT_EQ(d.dirty, c.angle != 0.0);
  }
  // From the current angle, and from a missing one.
  d.params.as_object().insert_or_assign("angle", 10.0);
  // The correction is relative: 10 − 2.86 = 7.14.
  lui::straighten(d, 0, 0, 100, 5);
  EXPECT_DOUBLE_EQ(d.params.find("angle")->as_float(), 7.14);
  // A missing angle counts as 0, so the steep line gives 2.86 by itself.
  d.params.as_object().erase("angle");
  lui::straighten(d, 0, 0, 5, 100);
  EXPECT_DOUBLE_EQ(d.params.find("angle")->as_float(), 2.86);
}

TEST(LensUi, PickersSortReduceAndFilterByFocalLength) {
  const lensdb::LensDatabase db = lu_database();
  // The empty first entry stands for no choice. Plain byte order would put Beta and Zeta before
  // beta, so this order shows that sorting ignores case.
  EXPECT_EQ(lui::maker_list(db), (std::vector<std::string>{"", "beta", "Beta", "Zeta"}));
  EXPECT_EQ(lui::model_list(db, "Zeta"), (std::vector<std::string>{"", "A1", "Z9"}));
  EXPECT_EQ(lui::model_list(db, ""), (std::vector<std::string>{""}));
  struct Case {
    double focal;
    std::vector<std::string> lenses;
  };
  // A focal length of 0 turns the filter off. Otherwise a little slack is allowed at both ends of
  // a range: 23.6 still admits the lens starting at 24, 98 the one starting at 100, and 402 the
  // one ending at 400, while 403 is too far. The lens without calibrations stays in each list,
  // having no range to fail.
  const Case cases[] = {
      {0, {"", "Optic Plain", "Optic Tele 100-400mm", "Optic Wide 10-24mm", "Optic Zoom 24-70mm"}},
      {50, {"", "Optic Plain", "Optic Zoom 24-70mm"}},
      {23.6, {"", "Optic Plain", "Optic Wide 10-24mm", "Optic Zoom 24-70mm"}},
      {18, {"", "Optic Plain", "Optic Wide 10-24mm"}},
      {98, {"", "Optic Plain", "Optic Tele 100-400mm"}},
      {402, {"", "Optic Plain", "Optic Tele 100-400mm"}},
      {403, {"", "Optic Plain"}}};
  for (const Case& c : cases)
    EXPECT_EQ(lui::lens_list(db, "Zeta", "Z9", c.focal), c.lenses) << c.focal;
  // No camera matches: the lenses for no camera.
  EXPECT_EQ(lui::lens_list(db, "Zeta", "", 0).size(), 5u);
}

TEST(LensUi, AutomationCommitsADatabaseLensWithAStraightenLine) {
  // The call takes no engine or harness, so the database it installs is not tied to the harness
  // created next. An empty optional means the text was accepted.
  ASSERT_EQ(corvanthel_engine::lens_cmds::set_lens_database_json(std::span(
                reinterpret_cast<const std::uint8_t*>(kLuDatabaseText.data()), kLuDatabaseText.size())),
            std::nullopt);
  Harness h;
  const std::size_t at = lu_document(h);
  std::vector<json::Value> sent;
  // Records the parameters of each lens command that passes through the hook, so the test can
  // check what a commit sends and not just its effect on the pixels.
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "filter.lensCorrection") sent.push_back(params);
  };
  const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(),
                                                   "filter.lensCorrection", json::Object{});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened->find("tab"), json::Value("custom")) << "no EXIF: the Custom tab";
  EXPECT_EQ(*opened->find("params"), lui::defaults());
  // The document is small enough for the proxy to keep its full 40 × 30 size.
  EXPECT_EQ(*opened->find("proxy"), json::Value(json::Array{json::Value(40), json::Value(30)}));

  // "tab" takes only its two values; a bad straighten line is ignored.
  EXPECT_EQ(*lu_ui(h, json::Object{{"tab", "other"}})->find("tab"), json::Value("custom"));
  EXPECT_EQ(*lu_ui(h, json::Object{{"tab", "auto"}})->find("tab"), json::Value("auto"));
  // A single number is not a pair of points. The request still succeeds, and the angle stays at
  // its default of 0.
  ASSERT_TRUE(lu_ui(h, json::Object{{"straighten", json::Array{json::Value(1)}}}));
  EXPECT_EQ(*corvanthel_ui::lens_ui::dialog(h.app)->params.find("angle"), json::Value(0.0));

  // Cancel leaves the history as it was.
  const std::size_t past = h.app.engine.documents[at].history.past().size();
  EXPECT_EQ(lu_ui(h, json::Object{{"cancel", true}}).value(),
            json::Value(json::Object{{"cancelled", true}}));
  EXPECT_FALSE(corvanthel_ui::lens_ui::dialog(h.app));

  // Points are fractions of the image, not pixels: v = 0.05 on 30 rows is 1.5 pixels down.
  const auto point = [](double u, double v) { return json::Array{json::Value(u), json::Value(v)}; };
  auto described =
      lu_ui(h, json::Object{{"set", json::Object{{"profile", "measured"}, {"lens", "Zoom 24-70mm"}}},
                            {"straighten", json::Array{point(0, 0), point(1, 0.05)}}});
  ASSERT_TRUE(described) << described.error().message;
  // 40 × 1.5 pixels across 40: atan2(1.5, 40) is 2.15°.
  EXPECT_DOUBLE_EQ(described->find("params")->find("angle")->as_float(), -2.15);
  // Only the maker is set, so the commit below must leave the model out rather than send an empty
  // one.
  corvanthel_ui::lens_ui::dialog(h.app)->camera_maker = "Zeta";
  ASSERT_TRUE(lu_ui(h, json::Object{{"commit", true}}));
  EXPECT_FALSE(corvanthel_ui::lens_ui::dialog(h.app));
  // Opening, switching tabs, cancelling and setting values must not have reached the hook, so the
  // single entry is the commit.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find("cameraModel"), nullptr) << "no camera model chosen";
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);

  // The first document is already corrected, so the direct command runs on a new one with the same
  // starting pixels.
  const std::size_t other = lu_document(h);
  json::Value direct = lui::defaults();
  direct.as_object().insert_or_assign("profile", "measured");
  direct.as_object().insert_or_assign("lens", "Zoom 24-70mm");
  direct.as_object().insert_or_assign("angle", -2.15);
  // The layer must be the second document's own, or the direct command would not address the
  // pixels compared below.
  direct.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> original = lu_pixels(h, other);
  ASSERT_TRUE(h.app.run_command("filter.lensCorrection", direct));
  // Without this check, two images that were both left untouched would pass the comparison that
  // follows. The commit had a camera maker set and the direct command has none, so equal pixels
  // also show that a maker alone does not alter the result.
  EXPECT_NE(lu_pixels(h, other), original);
  EXPECT_EQ(lu_pixels(h, other), lu_pixels(h, at));

  // With a camera model chosen, the commit names the camera.
  sent.clear();
  ASSERT_TRUE(lu_ui(h, json::Object{{"set", json::Object{{"profile", "measured"}, {"lens", "Zoom 24-70mm"}}}}));
  corvanthel_ui::lens_ui::dialog(h.app)->camera_maker = "Zeta";
  corvanthel_ui::lens_ui::dialog(h.app)->camera_model = "Z9";
  ASSERT_TRUE(lu_ui(h, json::Object{{"commit", true}}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0].find("cameraModel"), json::Value("Z9"));
  EXPECT_EQ(*sent[0].find("cameraMaker"), json::Value("Zeta"));
  // The commit closed the dialog, so a second one has nothing to act on and returns an error.
  EXPECT_EQ(lui::commit(h.app).error(), "Lens Correction isn't open");
}

// Where the last frame drew `text`, at its middle.
std::optional<uik::Vec2> lu_text_at(Harness& h, std::string_view text) {
  // Stays empty if the text was not drawn. If it was drawn more than once, the last match wins,
  // because each one overwrites the position.
  std::optional<uik::Vec2> at;
  // Shapes can hold lists of shapes, so the walk calls itself; a std::function gives the lambda a
  // name it can capture to do so.
  std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
    if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* t = std::get_if<uik::shape::TextShape>(&s.v);
               t && t->galley->text == text) {
      at = t->pos + t->galley->size() * 0.5f;
    }
  };
  for (const auto& c : h.backend.last_output().shapes) walk(c.shape);
  return at;
}

TEST(LensUi, TheZoomButtonsKeepTheirLimits) {
  Harness h;
  lu_document(h);
  h.frame();
  ASSERT_TRUE(corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.lensCorrection",
                                           json::Object{}));
  // The click runs frames through this callback, so it has to do what an application frame does,
  // logic first and then the interface.
  const auto draw = [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  struct Case {
    float zoom;
    std::string_view button;
    float after;
  };
  // The minus button is labelled with U+2212, not the ASCII hyphen, and lu_text_at matches the
  // whole text exactly.
  const Case cases[] = {{0.05f, "\u2212", 0.05f}, {16.0f, "+", 16.0f}, {1.0f, "+", 1.25f},
                        {1.0f, "\u2212", 0.8f}};
  for (const Case& c : cases) {
    corvanthel_ui::lens_ui::dialog(h.app)->zoom = c.zoom;
    // Redraws with the new zoom before searching, because lu_text_at reads the positions of the
    // last frame.
    h.frame();
    const auto at = lu_text_at(h, c.button);
    ASSERT_TRUE(at) << c.button;
    h.backend.click(*at, draw);
    ASSERT_TRUE(corvanthel_ui::lens_ui::dialog(h.app));
    EXPECT_FLOAT_EQ(corvanthel_ui::lens_ui::dialog(h.app)->zoom, c.after)
        << c.zoom << " " << c.button;
  }
  // The label shows the zoom against the document's width.
  corvanthel_ui::lens_ui::dialog(h.app)->zoom = 2.0f;
  h.frame();
  EXPECT_TRUE(lu_text_at(h, "200%"));
}

TEST(LensUi, ThePreviewImageIsTheWholeProxyConverted) {
  // The preview is read and converted in bands of rows: over three bands (the last one short),
  // its image is the Camera Raw conversion of the whole proxy read at once.
  constexpr std::uint32_t w = 37, hgt = 150;
  Surface s(kLuRgba8);
  std::vector<float> values;
  // Blue equals the row number, which stays below 256, so all 150 rows differ and a band that is
  // misplaced or repeated would change the image. Alpha varies too, so its conversion is covered.
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      values.insert(values.end(), {float((x * 7 + y) % 256) / 255.0f,
                                   float((x * y) % 256) / 255.0f, float(y % 256) / 255.0f,
                                   float((x * 31 + y * 3) % 256) / 255.0f});
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, hgt), values);
  // The reference must be read before the surface is moved into the dialog further down.
  std::vector<corvanthel_raster::Rgba> whole(std::size_t(w) * hgt);
  s.read_rgba_with(corvanthel_geom::Rect::from_size(0, 0, w, hgt), whole,
                   corvanthel_raster::to_rgba);
  const uik::ColorImage want = corvanthel_ui::camera_raw_ui::CameraRawDialog::image(whole, w, hgt);
  lui::LensDialog d(std::move(s));
  // The dialog is built by hand here, so its proxy size and parameters have to be filled in before
  // it renders.
  d.proxy_width = w;
  d.proxy_height = hgt;
  d.params = lui::defaults();
  uik::NullBackend b;
  b.frame([&](uik::Context& ctx) { d.render(ctx); });
  b.frame([](uik::Context&) {});
  ASSERT_TRUE(b.textures().contains(d.before_texture.id()));
  EXPECT_EQ(*b.textures().at(d.before_texture.id()), want);
}

TEST(LensUi, TheWindowDrawsAndEscapeCloses) {
  Harness h;
  lu_document(h);
  h.frame();
  ASSERT_TRUE(corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.lensCorrection",
                                           json::Object{}));
  // Turns the grid on so that the frames below draw it as well.
  corvanthel_ui::lens_ui::dialog(h.app)->show_grid = true;
  h.frame();
  h.frame();
  ASSERT_TRUE(corvanthel_ui::lens_ui::dialog(h.app));
  // Drawing by itself must not mark the dialog dirty.
  EXPECT_FALSE(corvanthel_ui::lens_ui::dialog(h.app)->dirty);
  // The press and the release are queued together and both arrive in the next frame.
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, true, false, {}});
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, false, false, {}});
  h.frame();
  EXPECT_FALSE(corvanthel_ui::lens_ui::dialog(h.app));
}

}  // namespace
}  // namespace lens_ui_test
