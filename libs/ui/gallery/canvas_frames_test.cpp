// The document canvas drawn by the application object through SDL2 and the GPU layer (llvmpipe
// under Xvfb) in the Ondrel and Pearl themes, compared with the stored PNGs in golden/ within
// 2/255: a document with rulers, guides and the grid, and five documents in the cells of the
// four-up arrangement. These are the view settings that only menu commands reach, so the frames
// are drawn in-process. CORVANTHEL_UPDATE_GOLDEN=1 rewrites the images; look at every rewritten
// image before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace corvanthel_ui {
namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;
namespace codecs = corvanthel_codecs;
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
  auto window = canvas_window();
  if (!window) return {};
  auto device = sdl::request_device(window, "canvas frames");
  if (!device) return {};
  sdl::WindowPainter painter(window, *device);
  sdl::EventLoop loop;
  ui::Context ctx;
  corvanthel_engine::Session session;
  session.prefs.interface.language = "en";
  CorvanthelApp app(std::move(session), Services{});
  app.ui_state.theme = kind;
  app.attach(ctx);
  setup(app);
  app.sync_views();
  for (int frame = 0; frame < kFrames; ++frame) {
    ui::RawInput input = loop.take_input(*window);
    input.events.clear();
    input.time = frame / 60.0;  // frames must not depend on the clock
    ui::FullOutput out = ctx.run(std::move(input), [&](ui::Context& c) {
      app.logic(c);
      app.ui(c);
    });
    painter.paint(ctx, out, &loop, {0, 0, 0, 1});
  }
  auto img = sdl::read_pixels(*device, painter.last_frame());
  return img ? *img : ui::ColorImage{};
}

std::vector<std::uint8_t> png_of(const ui::ColorImage& img) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(img.pixels.size() * 4);
  for (const ui::Color32 p : img.pixels) rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
  auto raw = codecs::Image::from_raw(
      static_cast<std::uint32_t>(img.width()), static_cast<std::uint32_t>(img.height()),
      codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(rgba));
  if (!raw) return {};
  auto png = codecs::encode(*raw, codecs::Format::Png, {});
  return png ? *png : std::vector<std::uint8_t>{};
}

void expect_matches(const ui::ColorImage& frame, const std::string& name) {
  ASSERT_GT(frame.width(), 0u) << "no frame was drawn";
  const std::filesystem::path path = std::filesystem::path("golden") / (name + ".png");
  if (std::getenv("CORVANTHEL_UPDATE_GOLDEN")) {
    const auto png = png_of(frame);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto golden = codecs::decode(bytes);
  ASSERT_TRUE(golden) << path << " is missing (CORVANTHEL_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(golden->layout, codecs::ChannelLayout::Rgba);
  ASSERT_EQ(golden->width, frame.width());
  ASSERT_EQ(golden->height, frame.height());
  int worst = 0;
  std::size_t off = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const ui::Color32 p = frame.pixels[i];
    const std::uint8_t got[4] = {p.r, p.g, p.b, p.a};
    int pixel = 0;
    for (std::size_t c = 0; c < 4; ++c)
      pixel = std::max(pixel, std::abs(int(got[c]) - int(golden->data[i * 4 + c])));
    worst = std::max(worst, pixel);
    off += pixel > 2;
  }
  EXPECT_EQ(off, 0u) << path << ": worst channel difference " << worst;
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
  expect_matches(frame, "canvas_rulers_" + std::string(key(GetParam())));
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
  expect_matches(frame, "canvas_cells_" + std::string(key(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(TwoThemes, CanvasFrames,
                         ::testing::Values(ThemeKind::Ondrel, ThemeKind::Pearl),
                         [](const auto& info) { return std::string(key(info.param)); });

}  // namespace
}  // namespace corvanthel_ui
