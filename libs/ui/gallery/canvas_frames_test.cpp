// The document canvas drawn by the application object through SDL2 and the GPU layer (llvmpipe
// under Xvfb) in the Ondrel and Pearl themes, compared with the stored PNGs in golden/ within
// 2/255 (golden_frames.hpp): a document with rulers, guides and the grid, and five documents in
// the cells of the four-up arrangement. These are the view settings that only menu commands
// reach, so the frames are drawn in-process.
#include <gtest/gtest.h>

#include <functional>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit_sdl/window.hpp"
#include "golden_frames.hpp"

namespace corvanthel_ui {
namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;
using corvanthel_color::Color;
using corvanthel_doc::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::SampleType;

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kFrames = 6;

std::shared_ptr<sdl::Window> canvas_window() {
  static auto window = [] {
    auto w = sdl::Window::open({.title = "canvas frames",
                                .width = kWidth,
                                .height = kHeight,
                                .hidden = true,
                                .resizable = false});
    return w ? *w : nullptr;
  }();
  return window;
}

// A document of `w` × `h` with a background colour and a darker band, so that its edges and
// its place under the rulers show.
Document test_document(std::string name, std::uint32_t w, std::uint32_t h, float r, float g,
                       float b) {
  Document doc = Document::with_background(std::move(name), w, h, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {r, g, b, 0}, 1});
  const float band[] = {r * 0.5f, g * 0.5f, b * 0.5f, 1.0f};
  doc.layers.mut(0).content.as_raster()->fill_rect({0, int(h / 3), int(w), int(h / 2)}, band);
  return doc;
}

// The frame the application draws after `setup` has prepared it.
ui::ColorImage draw(ThemeKind kind, const std::function<void(CorvanthelApp&)>& setup) {
  ui::Context ctx;
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  // The interface takes its theme from the preference.
  session.prefs.interface.theme = corvanthel_engine::prefs::kThemeNames.parse(key(kind)).value();
  CorvanthelApp app(std::move(session), Services{});
  app.ui_state.theme = kind;
  app.attach(ctx);
  // These frames show the canvas's own drawing: the chrome bands are off, the dock's rail stays.
  auto& panels = app.ui_state.panels;
  panels.toolbar = false;
  panels.options_bar = false;
  panels.layers = panels.history = panels.properties = panels.color = panels.navigator =
      panels.character = false;
  setup(app);
  app.sync_views();
  return golden::draw_frames(canvas_window(), "canvas frames", ctx, kFrames, [&](ui::Context& c) {
    app.logic(c);
    app.ui(c);
  });
}

class CanvasFrames : public ::testing::TestWithParam<ThemeKind> {};

TEST_P(CanvasFrames, RulersGuidesAndGrid) {
  const ui::ColorImage frame = draw(GetParam(), [](CorvanthelApp& app) {
    Document doc = test_document("Rulers", 300, 200, 0.85f, 0.75f, 0.55f);
    doc.guides.horizontal = {50.0f, 150.0f};
    doc.guides.vertical = {100.0f, 220.5f};
    (void)app.engine.add_document(std::move(doc), std::nullopt);
    app.ui_state.rulers = true;
    app.ui_state.guides = true;
    app.ui_state.grid = true;
  });
  golden::expect_matches(frame, "canvas_rulers_" + std::string(key(GetParam())));
}

TEST_P(CanvasFrames, FiveDocumentsInFourCells) {
  const ui::ColorImage frame = draw(GetParam(), [](CorvanthelApp& app) {
    const struct {
      const char* name;
      std::uint32_t w, h;
      float r, g, b;
    } docs[] = {{"One", 300, 200, 0.9f, 0.3f, 0.3f},
                {"Two", 200, 300, 0.3f, 0.8f, 0.4f},
                {"Three", 400, 100, 0.3f, 0.4f, 0.9f},
                {"Four", 120, 120, 0.9f, 0.8f, 0.2f},
                {"Five", 640, 480, 0.6f, 0.3f, 0.8f}};
    for (const auto& d : docs)
      (void)app.engine.add_document(test_document(d.name, d.w, d.h, d.r, d.g, d.b),
                                    std::nullopt);
    // The fourth document is active: the cells show it, the fifth, the first and the second.
    app.engine.active = 3;
    app.ui_state.view_options.arrangement = "fourUp";
  });
  golden::expect_matches(frame, "canvas_cells_" + std::string(key(GetParam())));
}

// Marching ants around a selection with a notch and a hole, at 100 % and at 25 % (traced on
// 4-pixel cells), in a frame whose input time is fixed, so the dashes stand still.
TEST(CanvasFrames, MarchingAnts) {
  for (const float zoom : {1.0f, 0.25f}) {
    const ui::ColorImage frame = draw(ThemeKind::Ondrel, [zoom](CorvanthelApp& app) {
      Document doc = test_document("Ants", 320, 240, 0.85f, 0.75f, 0.55f);
      corvanthel_raster::Surface mask(
          {corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::F32, false});
      const float in[1] = {1.0f}, out[1] = {0.0f};
      mask.fill_rect({40, 30, 280, 210}, in);
      mask.fill_rect({200, 30, 280, 90}, out);
      mask.fill_rect({90, 100, 150, 160}, out);
      doc.selection = std::move(mask);
      (void)app.engine.add_document(std::move(doc), std::nullopt);
      app.sync_views();
      app.ui_state.views[0] = View{zoom, {160.0f, 120.0f}, {320, 240}, false};
    });
    golden::expect_matches(frame, zoom == 1.0f ? "canvas_ants_100" : "canvas_ants_25");
  }
}

// Channel views over the document: green alone in grey, and an alpha channel shown as its red
// overlay at half opacity over the composite.
TEST(CanvasFrames, ChannelViews) {
  for (const bool alpha : {false, true}) {
    const ui::ColorImage frame = draw(ThemeKind::Ondrel, [alpha](CorvanthelApp& app) {
      Document doc = test_document("Channels", 300, 200, 0.9f, 0.5f, 0.2f);
      corvanthel_raster::Surface a(
          {corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::F32, false});
      const float one[1] = {1.0f};
      a.fill_rect({60, 40, 180, 160}, one);
      corvanthel_doc::AlphaChannel channel{
          "Alpha 1", std::move(a), std::nullopt,
          Color{},   0.5f,         corvanthel_doc::ColorIndicates::SelectedAreas};
      channel.color = Color{ColorMode::Rgb, {1, 0, 0, 0}, 1};
      doc.channels.push_back(std::move(channel));
      (void)app.engine.add_document(std::move(doc), std::nullopt);
      auto& view = app.engine.documents[0].channel_view;
      if (alpha) {
        view.visible_alphas = {true};
      } else {
        view.hidden_colors = {true, false, true};
      }
    });
    golden::expect_matches(frame, alpha ? "canvas_channel_alpha" : "canvas_channel_green");
  }
}

// The previews of drags in progress over a 320 × 240 document at 100 %: a rectangular and an
// elliptical marquee with the size readout, a lasso, a gradient line, and the crop shield with
// its frame, thirds and handles.
TEST(CanvasFrames, DragPreviews) {
  struct Case {
    const char* golden;
    Tool tool;
    std::vector<std::array<double, 3>> points;
    std::optional<std::array<double, 4>> crop;
  };
  const Case cases[] = {
      {"canvas_drag_marquee", Tool::RectMarquee, {{40, 30, 1}, {200.4, 150.6, 1}}, std::nullopt},
      {"canvas_drag_ellipse", Tool::EllipseMarquee, {{60, 40, 1}, {260, 200, 1}}, std::nullopt},
      {"canvas_drag_lasso",
       Tool::Lasso,
       {{50, 50, 1}, {120, 40, 1}, {200, 90, 1}, {180, 190, 1}, {70, 170, 1}},
       std::nullopt},
      {"canvas_drag_gradient", Tool::Gradient, {{40, 200, 1}, {280, 60, 1}}, std::nullopt},
      {"canvas_crop", Tool::Crop, {}, std::array<double, 4>{60, 40, 250, 190}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const ui::ColorImage frame = draw(ThemeKind::Ondrel, [&c](CorvanthelApp& app) {
      (void)app.engine.add_document(test_document("Drag", 320, 240, 0.85f, 0.75f, 0.55f),
                                    std::nullopt);
      app.sync_views();
      app.ui_state.views[0] = View{1.0f, {160.0f, 120.0f}, {320, 240}, false};
      app.ui_state.tool = c.tool;
      app.ui_state.crop_rect = c.crop;
      if (!c.points.empty()) {
        canvas::Drag drag;
        drag.tool = c.tool;
        drag.start = {c.points[0][0], c.points[0][1]};
        drag.points = c.points;
        app.gestures.drag = drag;
      }
    });
    golden::expect_matches(frame, c.golden);
  }
}

INSTANTIATE_TEST_SUITE_P(TwoThemes, CanvasFrames,
                         ::testing::Values(ThemeKind::Ondrel, ThemeKind::Pearl),
                         [](const auto& info) { return std::string(key(info.param)); });

}  // namespace
}  // namespace corvanthel_ui
