// The Camera Raw workspace: raw names, proxy sizes and means, changed parameters, white balance
// from the picture, the automation keys and their failures, the curve editor's rules, the
// histogram smoothing, and commits equal to the engine command sent directly.
#include "corvanthel_ui/camera_raw_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/records/camera_raw.hpp"
#include "corvanthel_ui/menus.hpp"

namespace camera_raw_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
namespace crui = corvanthel_ui::camera_raw_ui;
using app_fixture::Harness;
using corvanthel_raster::Surface;

const corvanthel_color::PixelFormat kCrRgba8{corvanthel_color::ColorMode::Rgb,
                                             corvanthel_color::SampleType::U8, true};
const corvanthel_color::PixelFormat kCrRgbaF32{corvanthel_color::ColorMode::Rgb,
                                               corvanthel_color::SampleType::F32, true};

// A document of one layer "Photo": a warm left half and a grey right half, opaque.
std::size_t cr_document(Harness& h, std::uint32_t w = 24, std::uint32_t hgt = 16) {
  // The document is "photo" and its layer "Photo": the capital tells which of the two a dialog
  // title was taken from.
  doc::Document d("photo", w, hgt, doc::ColorMode::Rgb, doc::SampleType::U8);
  Surface s(kCrRgba8);
  std::vector<float> values;
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // With 24 columns, 0 to 11 are warm and 12 to 23 grey, so a horizontal position picks a
      // colour whatever the height.
      if (x < w / 2)
        values.insert(values.end(), {0.8f, 0.5f, 0.3f, 1.0f});
      else
        values.insert(values.end(), {0.5f, 0.5f, 0.5f, 1.0f});
    }
  s.write_region(corvanthel_geom::Rect::from_size(0, 0, w, hgt), values);
  d.layers.emplace_back(doc::Layer("Photo", doc::LayerContent::raster(std::move(s))));
  const std::size_t at = h.app.engine.add_document(std::move(d), std::nullopt);
  h.app.sync_views();
  return at;
}

// Sends the request under the "ui" key, the automation way into the workspace. It also opens the
// dialog when none is open: the commit test below starts with "set" and gets one.
corvanthel_ui::CommandResult cr_ui(Harness& h, json::Value request) {
  return corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.cameraRaw",
                                      json::Object{{"ui", std::move(request)}});
}

// Needs an active layer with raster content, which cr_document gives; the result holds w * hgt * 4
// floats.
std::vector<float> cr_pixels(Harness& h, std::size_t document, std::uint32_t w,
                             std::uint32_t hgt) {
  const auto& state = h.app.engine.documents[document];
  return state.doc->layer(*state.active_layer())->content.as_raster()->read_region({0, 0, int(w), int(hgt)});
}

// Every text the last frame drew.
std::vector<std::string> cr_texts(Harness& h) {
  std::vector<std::string> found;
  // A shape may itself be a list of shapes, so the walk calls itself, which is why it is a
  // std::function and not a plain lambda. Looking at the top level alone would miss grouped texts.
  std::function<void(const uik::Shape&)> walk = [&](const uik::Shape& s) {
    if (const auto* list = std::get_if<std::vector<uik::Shape>>(&s.v)) {
      for (const auto& c : *list) walk(c);
    } else if (const auto* t = std::get_if<uik::shape::TextShape>(&s.v)) {
      found.push_back(t->galley->text);
    }
  };
  for (const auto& c : h.backend.last_output().shapes) walk(c.shape);
  return found;
}

bool cr_drawn(Harness& h, std::string_view text) {
  const auto texts = cr_texts(h);
  return std::ranges::find(texts, text) != texts.end();
}

// Case is ignored and the whole extension has to match, so "a.dngx" fails. A name without a dot
// has no extension, however raw it looks, while ".arw" counts as one with nothing before it.
TEST(CameraRawUi, RawNamesGoByTheLastExtension) {
  const std::pair<std::string_view, bool> cases[] = {
      {"IMG_0001.CR3", true}, {"a.RaF", true},   {"x.dng", true},       {"d.nrw", true},
      {"e.Rw2", true},        {"a.tiff", false}, {"dng", false},        {"a.", false},
      {"a.raw", false},       {"photo.dng.jpg", false}, {"a.dngx", false}, {".arw", true}};
  for (const auto& [name, raw] : cases) EXPECT_EQ(crui::is_raw_name(name), raw) << name;
}

TEST(CameraRawUi, ProxySidesAndMeans) {
  // Windows whose preview areas are 1200 × 900 and 300 × 200 points.
  const uik::Vec2 wide{1200.0f + 362.0f, 900.0f + 110.0f};
  const uik::Vec2 small{300.0f + 362.0f, 200.0f + 110.0f};
  struct Case {
    uik::Vec2 window;
    float ppp;
    std::uint64_t w, h, side;
  };
  // The side is the source's longer side times the fit and the pixels a point. In the first case
  // the fit is the smaller of 1200 / 6000 = 0.2 and 900 / 4000 = 0.225, so 6000 * 0.2 * 2 = 2400.
  // The 60000 wide source gives 60000 * 0.005 * 0.5 = 150, raised to 256; the fifth case gives
  // 4800, cut to 4096. The source bound outranks the lower one: 100 stays 100.
  const Case cases[] = {{wide, 2.0f, 6000, 4000, 2400},  // fit 0.2 of the width
                        {wide, 1.0f, 100, 80, 100},       // never above the source
                        {small, 1.0f, 6000, 4000, 300},   // fit 0.05
                        {small, 0.5f, 60000, 100, 256},   // at least 256
                        {wide, 4.0f, 6000, 4000, 4096},   // at most 4096
                        {wide, 1.0f, 0, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(crui::preview_side(c.window, c.ppp, c.w, c.h), c.side) << c.w << "x" << c.h;

  // A 4 × 4 source at side 2: each proxy pixel the mean of one 2 × 2 block.
  Surface s(kCrRgbaF32);
  std::vector<float> values;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) values.insert(values.end(), {float(x) / 4, float(y) / 4, 0.5f, 1});
  s.write_region({0, 0, 4, 4}, values);
  const crui::Proxy p = crui::build_proxy(s, {0, 0, 4, 4}, 2);
  ASSERT_EQ(p.width, 2u);
  ASSERT_EQ(p.height, 2u);
  EXPECT_FLOAT_EQ(p.pixels[0][0], 0.125f);
  EXPECT_FLOAT_EQ(p.pixels[1][0], 0.625f);
  EXPECT_FLOAT_EQ(p.pixels[3][1], 0.625f);
  EXPECT_FLOAT_EQ(p.pixels[3][3], 1.0f);
  // Red at alpha 0.5 beside a transparent pixel: pure red at alpha 0.25.
  Surface pair(kCrRgbaF32);
  // Colours are averaged weighted by alpha: red is 1 * 0.5 / 0.5 = 1, and the green of the
  // transparent pixel has no weight. Alpha is the plain mean, (0.5 + 0) / 2.
  pair.write_region({0, 0, 2, 1}, std::vector<float>{1, 0, 0, 0.5f, 0, 1, 0, 0});
  const crui::Proxy q = crui::build_proxy(pair, {0, 0, 2, 1}, 1);
  ASSERT_EQ(q.width, 1u);
  EXPECT_EQ(q.pixels[0], (std::array<float, 4>{1, 0, 0, 0.25f}));
  // A 5 × 3 rectangle at side 2: f = 2.5, 2 × 2 pixels (no enlargement below the side).
  const crui::Proxy r = crui::build_proxy(s, {0, 0, 5, 3}, 2);
  // Sizes round up: 5 / 2.5 is 2, and 3 / 2.5 = 1.2 becomes 2. The rectangle reaches one column
  // past the 4 × 4 pixels written, which has to be accepted.
  EXPECT_EQ(std::pair(r.width, r.height), std::pair(std::uint64_t{2}, std::uint64_t{2}));
  // The rectangle is given by its edges: 3 - 1 = 2 columns, and a side of 256 doesn't enlarge
  // them.
  EXPECT_EQ(crui::build_proxy(s, {1, 1, 3, 4}, 256).width, 2u);
}

TEST(CameraRawUi, ImagesHistogramsAndBands) {
  const std::vector<std::array<float, 4>> px = {
      {1, 0, 0, 128.0f / 255.0f}, {0, 1.5f, 0, 1}, {1, 1, 1, 0}, {0.5f, -1, 2, 1}};
  // Pixel 0 is full red at alpha code 128, so its premultiplied red is 128 too. Values outside 0
  // to 1 are held at the ends, and alpha 0 clears the white of pixel 2.
  const uik::ColorImage image = crui::CameraRawDialog::image(px, 4, 1);
  EXPECT_EQ(image.pixels[0], uik::Color32::from_rgba_premultiplied(128, 0, 0, 128));
  EXPECT_EQ(image.pixels[1], uik::Color32::from_rgba_premultiplied(0, 255, 0, 255));
  EXPECT_EQ(image.pixels[2], uik::Color32::transparent());
  EXPECT_EQ(image.pixels[3], uik::Color32::from_rgba_premultiplied(128, 0, 255, 255));

  // One bin spreads over five as 1, 2, 3, 2, 1 ninths; the ends lose the terms outside.
  std::array<float, 256> bins{};
  // A 9 makes the ninths whole numbers. At bin 0 part of the spread falls outside and isn't made
  // up for: the divisor stays nine, so the bins keep 3 + 2 + 1 of the 9.
  bins[100] = 9.0f;
  bins[0] = 9.0f;
  const auto smooth = crui::smooth_bins(bins);
  const std::pair<std::size_t, float> expected[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {97, 0},
                                                    {98, 1}, {99, 2}, {100, 3}, {101, 2},
                                                    {102, 1}, {103, 0}};
  for (const auto& [i, v] : expected) EXPECT_FLOAT_EQ(smooth[i], v) << i;

  // Full channels are 220, not 255, and hues go round the circle: -60 is 300, and 720 is 0. At 30
  // green is halfway up, 110.
  const std::pair<float, uik::Color32> hues[] = {
      {0, uik::Color32::from_rgb(220, 0, 0)},     {30, uik::Color32::from_rgb(220, 110, 0)},
      {120, uik::Color32::from_rgb(0, 220, 0)},   {270, uik::Color32::from_rgb(110, 0, 220)},
      {-60, uik::Color32::from_rgb(220, 0, 220)}, {720, uik::Color32::from_rgb(220, 0, 0)}};
  for (const auto& [h, c] : hues) EXPECT_EQ(crui::band_hue(h), c) << h;
}

TEST(CameraRawUi, ImageBytesAreRoundedCodesPremultipliedForEveryPixel) {
  // Codes min(255, trunc(clamp(v, 0, 1) * 255 + 0.5)), NaN 0; colours premultiplied to the
  // nearest code of c * a / 255; over seven pixels (a group of four and a tail of three).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::array<float, 4>> px = {
      {nan, 0.2f, -0.0f, 0.5f},  {inf, -inf, 0.999f, 1.0f},     {0.3f, 0.6f, 0.9f, nan},
      {0.1f, 0.5f, 1.2f, 0.01f}, {0.7f, 0.25f, 0.5f, 0.75f},    {1, 1, 1, 2.0f},
      {0.4f, 0.8f, 0.05f, -1}};
  const auto code = [](float v) -> long {
    if (std::isnan(v)) return 0;
    return std::min(255L, long(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  };
  const uik::ColorImage image = crui::CameraRawDialog::image(px, 7, 1);
  ASSERT_EQ(image.pixels.size(), px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const long a = code(px[i][3]);
    // The colour's code is premultiplied, not its float value: 0.2 is code 51, alpha 0.5 is code
    // 128, and 51 * 128 / 255 = 25.6 gives 26. Alpha itself goes in unchanged.
    const auto m = [a](long c) { return std::uint8_t(std::lround(double(c * a) / 255.0)); };
    EXPECT_EQ(image.pixels[i], uik::Color32::from_rgba_premultiplied(
                                   m(code(px[i][0])), m(code(px[i][1])), m(code(px[i][2])),
                                   std::uint8_t(a)))
        << "pixel " << i;
  }
}

TEST(CameraRawUi, ThePreviewIsTheImageOfTheClampedDevelopmentAndItsCounts) {
  // The "after" texture shows the proxy developed and clamped to 0..1 as an 8-bit layer's
  // development is, and the histogram counts its colour codes weighted by alpha. Settings that
  // push values past both ends, over a proxy of odd values (out of range, NaN, half alpha).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The remainders spread the odd values over the 30 pixels: the third channel is 1.4 at multiples
  // of 5 and NaN at 9, 18 and 27; alpha is 0.5 at multiples of 4 and 0 at 11 and 22.
  std::vector<std::array<float, 4>> proxy;
  for (std::size_t i = 0; i < 6 * 5; ++i) {
    const float v = float(i % 7) / 6.0f;
    proxy.push_back({v, 1.0f - v, i % 5 == 0 ? 1.4f : (i % 9 == 0 ? nan : 0.3f),
                     i % 4 == 0 ? 0.5f : (i % 11 == 0 ? 0.0f : 1.0f)});
  }
  crui::CameraRaw bright;
  bright.exposure = 2.5f;
  bright.contrast = 40.0f;
  crui::CameraRaw dark;
  dark.exposure = -1.0f;
  dark.blacks = -100.0f;
  dark.saturation = 80.0f;
  crui::CameraRaw vignette;
  vignette.vignette_amount = -60.0f;
  vignette.temperature = 50.0f;
  const auto code = [](float v) -> std::size_t {
    if (std::isnan(v)) return 0;
    return std::min<std::size_t>(255, std::size_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  };
  Harness h;
  uik::Context ctx = h.backend.ctx();
  for (const crui::CameraRaw& settings : {bright, dark, vignette}) {
    crui::CameraRawDialog d;
    d.proxy = proxy;
    d.proxy_width = d.source_width = 6;
    d.proxy_height = d.source_height = 5;
    d.settings = settings;
    (void)ctx.tex_manager().take_delta();
    // The texture uploads waiting before this were taken and dropped, so the delta read below
    // holds what render() sets.
    d.render(ctx);
    std::vector<float> developed;
    for (const auto& p : proxy) developed.insert(developed.end(), p.begin(), p.end());
    // The expected picture is developed separately, in place, on a flat copy, so `proxy` stays as
    // the dialog got it.
    corvanthel_algo::camera_raw::develop(developed, 6, 5, settings, false);
    std::vector<std::array<float, 4>> clamped(proxy.size());
    std::array<std::array<float, 256>, 3> counts{};
    // The values are copied unclamped; image() and code() do the clamping. Pixels of alpha 0 are
    // left out of the counts, and the others add their alpha, not 1.
    for (std::size_t i = 0; i < proxy.size(); ++i) {
      std::copy_n(developed.begin() + std::ptrdiff_t(4 * i), 4, clamped[i].begin());
      const float a = std::clamp(clamped[i][3], 0.0f, 1.0f);
      if (a > 0.0f)
        for (std::size_t c = 0; c < 3; ++c) counts[c][code(clamped[i][c])] += a;
    }
    const uik::TexturesDelta delta = ctx.tex_manager().take_delta();
    const auto shown = std::ranges::find_if(
        delta.set, [&](const auto& e) { return e.first == d.after_texture.id(); });
    ASSERT_NE(shown, delta.set.end());
    EXPECT_EQ(*shown->second.image, crui::CameraRawDialog::image(clamped, 6, 5));
    EXPECT_EQ(d.histogram, counts);
  }
}

TEST(CameraRawUi, TheCurveEditorAddsDragsAndRemoves) {
  using Points = std::vector<std::array<float, 2>>;
  bool changed = false;
  Points points = {{0, 0}, {255, 255}};
  const float ppl = 1.0f;  // one point a level
  // 5 points from the end point selects it; 8 away adds a point, sorted in.
  EXPECT_EQ(crui::curve_press(points, {5, 0}, ppl, changed), std::optional<std::size_t>(0));
  EXPECT_FALSE(changed);
  // The answer is the new point's index after sorting, ready to be dragged: 128 comes between 0
  // and 255, so it is 1.
  EXPECT_EQ(crui::curve_press(points, {128, 100}, ppl, changed), std::optional<std::size_t>(1));
  EXPECT_TRUE(changed);
  EXPECT_EQ(points, (Points{{0, 0}, {128, 100}, {255, 255}}));
  EXPECT_EQ(crui::curve_press(points, {60, 52}, ppl, changed), std::optional<std::size_t>(1));
  EXPECT_EQ(points.size(), 4u);
  // Dragging an inner point past a neighbour stops one level before it.
  changed = false;
  crui::curve_drag(points, 1, {200, 10}, changed);
  EXPECT_TRUE(changed);
  // The neighbour is at 128, so the input stops at 127, while the output follows the pointer to
  // 10. Inputs stay strictly rising this way, and a drag can't reorder the points.
  EXPECT_EQ(points[1], (std::array<float, 2>{127, 10}));
  crui::curve_drag(points, 1, {-5, 10}, changed);
  EXPECT_EQ(points[1][0], 1.0f);
  // The first point moves right at most to the second's input less one.
  crui::curve_drag(points, 0, {90, 30}, changed);
  // The second point is at 1 by now, so the first has no room: 1 - 1 = 0. Its output still moves
  // to 30.
  EXPECT_EQ(points[0], (std::array<float, 2>{0, 30}));
  crui::curve_drag(points, 9, {90, 30}, changed);  // an index past the list moves nothing
  // End points stay; an inner point goes.
  changed = false;
  crui::curve_remove(points, {255, 255}, ppl, changed);
  crui::curve_remove(points, {0, 30}, ppl, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(points.size(), 4u);
  crui::curve_remove(points, {128, 100}, ppl, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(points, (Points{{0, 30}, {1, 10}, {255, 255}}));
  // On a 130-point editor a level is about half a point: 12 levels away is under 8 points.
  Points half = {{0, 0}, {255, 255}};
  // The reach is measured in points on screen: 12 * 130 / 255 is about 6.1, so the end point is
  // selected, where at one point a level a new one would be added.
  EXPECT_EQ(crui::curve_press(half, {12, 0}, 130.0f / 255.0f, changed),
            std::optional<std::size_t>(0));
}

TEST(CameraRawUi, AutomationKeysAndTheirFailures) {
  Harness h;
  cr_document(h);
  const auto opened = corvanthel_ui::menus::invoke(h.app, h.backend.ctx(), "filter.cameraRaw",
                                                   json::Object{});
  ASSERT_TRUE(opened) << opened.error().message;
  // The proxy isn't enlarged: the source of 24 × 16 is below the least side of 256, so it is used
  // at its own size.
  EXPECT_EQ(*opened->find("proxy"), json::Value(json::Array{json::Value(24), json::Value(16)}));
  EXPECT_EQ(*opened->find("openSection"), json::Value("Basic"));
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->title_name, "Photo");
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->histogram_channel, 4u);
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->mixer_tab, 1u);
  // The histogram holds the proxy's weight: 24 × 16 per channel.
  float weight = 0.0f;
  for (float v : corvanthel_ui::camera_raw_ui::dialog(h.app)->histogram[1]) weight += v;
  EXPECT_FLOAT_EQ(weight, 384.0f);
  EXPECT_FLOAT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->histogram[1][128], 384.0f)
      << "green is 0.5 everywhere";

  struct Failure {
    json::Value request;
    std::string_view message;  // a prefix
  };
  const Failure failures[] = {
      {json::Object{{"set", json::Object{{"temperature", "warm"}}}}, "bad Camera Raw settings: "},
      {json::Object{{"set", json::Object{{"seed", -1}}}}, "bad Camera Raw settings: "},
      {json::Object{{"set", json::Object{{"gradeShadows", "x"}}}}, "bad Camera Raw settings: "},
      {json::Object{{"whiteBalanceAt", json::Array{json::Value(0.5)}}},
       "whiteBalanceAt is [u, v] in 0..=1"},
      {json::Object{{"whiteBalanceAt", json::Array{json::Value("a"), json::Value(0)}}},
       "whiteBalanceAt is [u, v] in 0..=1"},
      {json::Object{{"whiteBalanceAt", json::Array{json::Value(0), json::Value(0), json::Value(0)}}},
       "whiteBalanceAt is [u, v] in 0..=1"}};
  // The requests go to one open dialog in turn, so the check after the loop covers all of them: a
  // setting changed by a failed request would show there.
  for (const Failure& f : failures) {
    const auto answer = cr_ui(h, f.request);
    ASSERT_FALSE(answer) << json::write_compact(f.request);
    EXPECT_TRUE(answer.error().message.starts_with(f.message)) << answer.error().message;
  }
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->settings, crui::CameraRaw{})
      << "failures change nothing";
  const auto wrong_wheel = cr_ui(h, json::Object{{"set", json::Object{{"gradeShadows", 5}}}});
  ASSERT_FALSE(wrong_wheel);
  EXPECT_NE(wrong_wheel.error().message.find("struct Wheel"), std::string::npos)
      << wrong_wheel.error().message;

  // "set" merges: named keys change, others keep their current values.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"exposure", 1.5}, {"nothing", 1}}}}));
  // An array fills the wheel in order and what it leaves out is 0: [30, 40] becomes {30, 40, 0}.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"gradeShadows", json::Array{json::Value(30), json::Value(40)}}}}}));
  // A "set" that isn't an object succeeds and changes nothing, as the two checks below show.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", 5}}));
  EXPECT_FLOAT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->settings.exposure, 1.5f);
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->settings.grade_shadows,
            (crui::Wheel{30, 40, 0}));
  // The merge stops at the top level: a wheel given as an object replaces the old one whole, so 40
  // goes back to 0 instead of staying.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"gradeShadows", json::Object{{"hue", 10}}}}}}));
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->settings.grade_shadows,
            (crui::Wheel{10, 0, 0}));

  // "pixelScale" is never a changed parameter, even when set.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"pixelScale", 0.5}}}}));
  // Parameters equal to their defaults are left out, and a changed wheel is written with all three
  // of its values.
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->command_params(),
            json::Value(json::Object{
                {"exposure", 1.5},
                {"gradeShadows", json::Object{{"hue", 10.0}, {"lum", 0.0}, {"sat", 0.0}}}}));

  auto described = cr_ui(h, json::Object{{"openSection", 3}, {"before", true}});
  ASSERT_TRUE(described);
  // A section that isn't a string closes the open one, so the answer is null.
  EXPECT_EQ(*described->find("openSection"), json::Value());
  EXPECT_EQ(*described->find("before"), json::Value(true));
  EXPECT_EQ(*described->find("params")->find("pixelScale"), json::Value(0.5));
  described = cr_ui(h, json::Object{{"openSection", "Curve"}});
  EXPECT_EQ(*described->find("openSection"), json::Value("Curve"));

  // White balance over the grey half is neutral; over the warm half it cools.
  crui::CameraRawDialog& d = *corvanthel_ui::camera_raw_ui::dialog(h.app);
  // Clears the exposure and the wheel set above, or the count of changed parameters below would
  // include them.
  d.settings = {};
  // A point outside the picture is held at its edge: [2, -1] reads the top right corner, which is
  // grey.
  ASSERT_TRUE(cr_ui(h, json::Object{{"whiteBalanceAt", json::Array{json::Value(2), json::Value(-1)}}}));
  EXPECT_EQ(d.settings.temperature, 0.0f);
  EXPECT_EQ(d.settings.tint, 0.0f);
  ASSERT_TRUE(cr_ui(h, json::Object{{"whiteBalanceAt", json::Array{json::Value(0.1), json::Value(0.5)}}}));
  const auto warm = corvanthel_algo::camera_raw::neutral_white_balance({0.8f, 0.5f, 0.3f});
  EXPECT_EQ(std::pair(d.settings.temperature, d.settings.tint), warm);
  EXPECT_LT(warm.first, 0.0f);
  const json::Value params = d.command_params();
  // Temperature alone or with tint: a tint of 0 is its default and isn't sent.
  EXPECT_EQ(params.as_object().size(), warm.second == 0.0f ? 1u : 2u);
  EXPECT_NE(params.find("temperature"), nullptr);
  // The whole proxy: the mean of both halves.
  ASSERT_TRUE(cr_ui(h, json::Object{{"autoWhiteBalance", true}}));
  double sum[3] = {0, 0, 0};
  for (const auto& p : d.proxy)
    for (int c = 0; c < 3; ++c) sum[c] += p[c];
  const double n = double(d.proxy.size());
  EXPECT_EQ(std::pair(d.settings.temperature, d.settings.tint),
            corvanthel_algo::camera_raw::neutral_white_balance(
                {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)}));
  // Transparent pixels change nothing.
  for (auto& p : d.proxy) p[3] = 0.0f;
  // With every alpha at 0 no pixel has weight, so there is no mean to neutralise, and the settings
  // have to stay at their defaults.
  d.settings = {};
  d.neutralise(std::nullopt);
  EXPECT_EQ(d.settings, crui::CameraRaw{});
  // Nothing differs from the defaults, so the commit answers "unchanged" and still closes the
  // dialog. From here on `d` refers to a dialog that is gone, and a second commit is an error.
  EXPECT_EQ(crui::commit(h.app).value(), json::Value(json::Object{{"unchanged", true}}));
  EXPECT_FALSE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  EXPECT_EQ(crui::commit(h.app).error(), "Camera Raw isn't open");
}

TEST(CameraRawUi, CommitEqualsTheCommandAndCancelLeavesTheHistory) {
  Harness h;
  const std::size_t at = cr_document(h);
  std::vector<json::Value> sent;
  h.app.command_hook = [&](std::string_view id, const json::Value& params) {
    if (id == "filter.cameraRaw") sent.push_back(params);
  };
  const std::size_t past = h.app.engine.documents[at].history.past().size();
  // Cancel and Esc leave the history as it was.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"exposure", 1}}}}));
  EXPECT_EQ(cr_ui(h, json::Object{{"cancel", true}}).value(),
            json::Value(json::Object{{"cancelled", true}}));
  EXPECT_FALSE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"exposure", 1}}}}));
  h.frame();
  h.frame();
  EXPECT_TRUE(cr_drawn(h, "OK"));
  EXPECT_TRUE(cr_drawn(h, "Camera Raw Filter (Photo)"));
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, true, false, {}});
  h.app.synthetic_events.emplace_back(uik::event::KeyEvent{uik::Key::Escape, false, false, {}});
  h.frame();
  EXPECT_FALSE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  EXPECT_EQ(h.app.engine.documents.size(), 1u) << "filter mode closes no document";
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past);
  EXPECT_TRUE(sent.empty());

  // Exposure +1 and a white-balance click, committed as one undo step.
  ASSERT_TRUE(cr_ui(h, json::Object{{"set", json::Object{{"exposure", 1}}},
                                    {"whiteBalanceAt", json::Array{json::Value(0.1), json::Value(0.5)}}}));
  // Read before the commit, since the dialog is gone after it.
  const json::Value wanted = corvanthel_ui::camera_raw_ui::dialog(h.app)->command_params();
  ASSERT_TRUE(cr_ui(h, json::Object{{"commit", true}}));
  EXPECT_FALSE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(h.app.engine.documents[at].history.past().size(), past + 1);
  json::Value direct = wanted;
  EXPECT_EQ(*sent[0].find("exposure"), json::Value(1.0));
  EXPECT_NE(sent[0].find("temperature"), nullptr);
  EXPECT_EQ(sent[0].find("pixelScale"), nullptr);
  const std::size_t other = cr_document(h);
  // The layer is named explicitly, because the parameters were made for the first document and
  // this one has a layer of its own.
  direct.as_object().insert_or_assign(
      "layer", json::Value(h.app.engine.documents[other].active_layer()->value));
  const std::vector<float> original = cr_pixels(h, other, 24, 16);
  ASSERT_TRUE(h.app.run_command("filter.cameraRaw", direct));
  // Shows that the command changes the picture at all; without it, two untouched copies would pass
  // the comparison that follows.
  EXPECT_NE(cr_pixels(h, other, 24, 16), original);
  EXPECT_EQ(cr_pixels(h, other, 24, 16), cr_pixels(h, at, 24, 16));
}

TEST(CameraRawUi, RawOpenReadsOpenAndItsCancelClosesTheDocument) {
  Harness h;
  cr_document(h);
  const std::size_t raw = cr_document(h);
  const doc::DocId id = h.app.engine.documents[raw].doc->id;
  h.frame();  // the first frame draws nothing
  h.app.request_raw_open("IMG_0001.CR3");
  // The request names the document that is active, the one added last.
  EXPECT_EQ(h.app.raw_open_request, std::optional(id));
  h.frame();
  EXPECT_FALSE(h.app.raw_open_request) << "the request lasts one frame";
  ASSERT_TRUE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  ASSERT_TRUE(corvanthel_ui::camera_raw_ui::dialog(h.app)->raw_open);
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->raw_open->document, id);
  // A raw document goes by its own name, "photo", not by its layer's as in filter mode.
  EXPECT_EQ(corvanthel_ui::camera_raw_ui::dialog(h.app)->title_name, "photo");
  h.frame();
  EXPECT_TRUE(cr_drawn(h, "Open"));
  EXPECT_FALSE(cr_drawn(h, "OK"));
  EXPECT_TRUE(cr_drawn(h, "Camera Raw (photo)"));
  ASSERT_TRUE(cr_ui(h, json::Object{{"cancel", true}}));
  EXPECT_FALSE(corvanthel_ui::camera_raw_ui::dialog(h.app));
  // The cancel closes the raw document alone; the other one was open before and stays.
  ASSERT_EQ(h.app.engine.documents.size(), 1u);
  EXPECT_NE(h.app.engine.documents[0].doc->id, id);
  // A name that is not raw asks for nothing.
  h.app.request_raw_open("photo.dng.jpg");
  EXPECT_FALSE(h.app.raw_open_request);
}

}  // namespace
}  // namespace camera_raw_ui_test
