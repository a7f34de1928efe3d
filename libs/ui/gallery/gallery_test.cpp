// The house widgets in each of the seven themes, with Latin, Chinese and Arabic labels, drawn
// through SDL2 and the GPU layer (llvmpipe under Xvfb) and compared with the stored PNGs in
// golden/ (golden_frames.hpp).
#include <gtest/gtest.h>

#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit_sdl/window.hpp"
#include "golden_frames.hpp"
#include "widgets/cjk_fonts.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui {
namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;

constexpr int kWidth = 420;
constexpr int kHeight = 400;
// Frames drawn before the one kept: the CJK fallback adds one font a frame.
constexpr int kFrames = 5;

// Opened once and reused for all the themes. A window that could not be opened stays null, and
// each test then fails on its empty frame instead of crashing.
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

// Runs once a frame as the content of the window frame in `draw`. The values the widgets edit are
// locals set afresh each time, so every frame starts from the same state and nothing a widget
// writes can reach the next one. Any change to a label, value or order here alters the picture in
// all seven themes and needs new PNGs.
void gallery(ui::Ui& u) {
  widgets::section_label(u, "Layer 图层 طبقة");
  const std::vector<std::string> titles{"Layers", "图层", "القنوات"};
  std::size_t tab = 0;
  (void)widgets::pro_panel(
      u, ui::Id::from("panel"), titles, tab, false, [](ui::Ui& body, std::size_t) {
        // One box starts on and the other off, so the picture covers both states.
        bool visible = true, locked = false;
        (void)widgets::checkbox(body, visible, "Visible 可见 مرئي");
        (void)widgets::toggle(body, locked, "Lock 锁定 قفل");
        float opacity = 75.0f;
        (void)widgets::slider_row(body, "Opacity 不透明度", opacity, {0.0f, 100.0f}, "%");
        // The mode matches the first member of a pair, so 1 picks the Multiply entry, whose label
        // mixes Latin and Chinese.
        int mode = 1;
        const std::pair<int, std::string_view> modes[] = {
            {0, "Normal"}, {1, "Multiply 正片叠底"}, {2, "Screen شاشة"}};
        (void)widgets::dropdown(body, "blend", mode, modes, 180.0f);
        (void)body.horizontal([](ui::Ui& row) {
          // The flag is true for "tools-move" and false for the four icons after it, so one row
          // shows the button both ways.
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

// Prepares a bare context by hand, with no application object: fonts, CJK fallback, image loaders
// and theme all have to be in place before the first frame. The context is new for each theme, so
// the fallback fonts are added again each time, and kFrames has to leave room for that.
ui::ColorImage draw(ThemeKind kind) {
  ui::Context ctx;
  theme::set_fonts(ctx, 1.0f);
  cjk_fonts::install_with(ctx, cjk_fonts::Sources::system());
  ui::install_image_loaders(ctx);
  theme::apply(ctx, kind);
  return golden::draw_frames(gallery_window(), "ui gallery", ctx, kFrames, [](ui::Context& c) {
    // The root covers the whole screen rectangle on the background layer. The frame takes its look
    // from the context's style, which theme::apply has set by then.
    ui::Ui root(c, ui::LayerId::background(), ui::Id::from("gallery"), c.screen_rect(),
                c.screen_rect());
    ui::Frame f = ui::Frame::window(c.style());
    f.show(root, gallery);
  });
}

// The parameter is the theme, and its key picks the PNG to compare with.
class Gallery : public ::testing::TestWithParam<ThemeKind> {};

TEST_P(Gallery, MatchesTheStoredFrame) {
  golden::expect_matches(draw(GetParam()), "gallery_" + std::string(key(GetParam())));
}

// A theme added to this list needs a stored PNG under its key before its case can pass.
INSTANTIATE_TEST_SUITE_P(SevenThemes, Gallery,
                         ::testing::Values(ThemeKind::Ondrel, ThemeKind::Midnight,
                                           ThemeKind::Anthracite, ThemeKind::Slate,
                                           ThemeKind::Pearl, ThemeKind::Aubergine,
                                           ThemeKind::Ocean),
                         [](const auto& info) { return std::string(key(info.param)); });

}  // namespace
}  // namespace corvanthel_ui
