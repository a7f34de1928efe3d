// The house widgets in each of the seven themes, with Latin, Chinese and Arabic labels, drawn
// through SDL2 and the GPU layer (llvmpipe under Xvfb) and compared with the stored PNGs in
// golden/: every channel of every pixel within 2/255. CORVANTHEL_UPDATE_GOLDEN=1 rewrites them;
// look at every rewritten image before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_ui/cjk_fonts.hpp"
#include "corvanthel_ui/dropdown.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/painters.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace corvanthel_ui {
namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;
namespace codecs = corvanthel_codecs;

constexpr int kWidth = 420;
constexpr int kHeight = 400;
// Frames drawn before the one kept: the CJK fallback adds one font a frame.
constexpr int kFrames = 5;

std::shared_ptr<sdl::Window> gallery_window() {
  static auto window = [] {
    auto w = sdl::Window::open({.title = "ui gallery",
                                .width = kWidth,
                                .height = kHeight,
                                .hidden = true,
                                .resizable = false});
    return w ? *w : nullptr;
  }();
  return window;
}

void gallery(ui::Ui& u) {
  widgets::section_label(u, "Layer 图层 طبقة");
  const std::vector<std::string> titles{"Layers", "图层", "القنوات"};
  std::size_t tab = 0;
  (void)widgets::pro_panel(
      u, ui::Id::from("panel"), titles, tab, false, [](ui::Ui& body, std::size_t) {
        bool visible = true, locked = false;
        (void)widgets::checkbox(body, visible, "Visible 可见 مرئي");
        (void)widgets::toggle(body, locked, "Lock 锁定 قفل");
        float opacity = 75.0f;
        (void)widgets::slider_row(body, "Opacity 不透明度", opacity, {0.0f, 100.0f}, "%");
        int mode = 1;
        const std::pair<int, std::string_view> modes[] = {
            {0, "Normal"}, {1, "Multiply 正片叠底"}, {2, "Screen شاشة"}};
        (void)widgets::dropdown(body, "blend", mode, modes, 180.0f);
        (void)body.horizontal([](ui::Ui& row) {
          bool first = true;
          for (const std::string_view icon :
               {"tools-move", "tools-brush", "layers", "eye", "lrs-fx"}) {
            (void)icons::button(row, icon, first, "", 28.0f);
            first = false;
          }
          (void)icons::rail_button(row, "panels-history", true, "", 28.0f);
          widgets::checker(row.painter(),
                           row.allocate_exact_size({48.0f, 24.0f}, ui::Sense::hover()).first, 6.0f);
        });
        (void)body.horizontal([](ui::Ui& row) {
          (void)widgets::pill_tab(row, "Swatches", true);
          (void)widgets::pill_tab(row, "色板", false);
          (void)widgets::pill_tab(row, "عينات", false);
        });
        widgets::hairline(body);
        const widgets::DialogButton buttons[] = {
            {"OK", 80.0f, widgets::ButtonRole::Primary},
            {"Cancel 取消", 80.0f, widgets::ButtonRole::Cancel}};
        (void)widgets::dialog_buttons(body, buttons);
      });
}

ui::ColorImage draw(ThemeKind kind) {
  auto window = gallery_window();
  if (!window) return {};
  auto device = sdl::request_device(window, "ui gallery");
  if (!device) return {};
  sdl::WindowPainter painter(window, *device);
  sdl::EventLoop loop;
  ui::Context ctx;
  theme::set_fonts(ctx, 1.0f);
  cjk_fonts::install_with(ctx, cjk_fonts::Sources::system());
  ui::install_image_loaders(ctx);
  theme::apply(ctx, kind);
  for (int frame = 0; frame < kFrames; ++frame) {
    ui::RawInput input = loop.take_input(*window);
    input.events.clear();
    input.time = frame / 60.0;  // frames must not depend on the clock
    ui::FullOutput out = ctx.run(std::move(input), [&](ui::Context& c) {
      ui::Ui root(c, ui::LayerId::background(), ui::Id::from("gallery"), c.screen_rect(),
                  c.screen_rect());
      ui::Frame f = ui::Frame::window(c.style());
      f.show(root, gallery);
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

class Gallery : public ::testing::TestWithParam<ThemeKind> {};

TEST_P(Gallery, MatchesTheStoredFrame) {
  const ui::ColorImage frame = draw(GetParam());
  ASSERT_GT(frame.width(), 0u) << "no frame was drawn";
  const std::filesystem::path path =
      std::filesystem::path("golden") / ("gallery_" + std::string(key(GetParam())) + ".png");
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

INSTANTIATE_TEST_SUITE_P(SevenThemes, Gallery,
                         ::testing::Values(ThemeKind::Ondrel, ThemeKind::Midnight,
                                           ThemeKind::Anthracite, ThemeKind::Slate,
                                           ThemeKind::Pearl, ThemeKind::Aubergine,
                                           ThemeKind::Ocean),
                         [](const auto& info) { return std::string(key(info.param)); });

}  // namespace
}  // namespace corvanthel_ui
