// The dialogs as the application draws them, through SDL2 and the GPU layer (llvmpipe under
// Xvfb), in the Ondrel and Pearl themes, compared with the stored PNGs in golden/ within 2/255
// (golden_frames.hpp): a command form from its declared parameters, an Error dialog, the quit
// prompt over two changed documents, the rasterize prompt and the About dialog.
#include <gtest/gtest.h>

#include <functional>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit_sdl/window.hpp"
#include "golden_frames.hpp"

namespace corvanthel_ui {
namespace {

namespace ui = corvanthel_uikit;
namespace sdl = corvanthel_uikit_sdl;
namespace json = corvanthel_base::json;

constexpr int kDialogWidth = 640;
constexpr int kDialogHeight = 440;
// Six frames carry input times from 0 to 5/60 s, and only the sixth is compared, so a dialog has
// five frames to settle its layout first.
constexpr int kDialogFrames = 6;

// The window is opened by the first call and then shared by every test of this file in the
// process. A failed open is kept as null and not tried again; draw_frames then returns an empty
// image, which expect_matches reports as "no frame was drawn".
std::shared_ptr<sdl::Window> dialog_window() {
  static auto window = [] {
    auto w = sdl::Window::open({.title = "dialog frames",
                                .width = kDialogWidth,
                                .height = kDialogHeight,
                                .hidden = true,
                                .resizable = false});
    return w ? *w : nullptr;
  }();
  return window;
}

// A 300 × 200 document named `name`, grey, changed since it was saved when `changed`.
std::size_t add_grey(CorvanthelApp& app, std::string name, bool changed) {
  const std::size_t at = app.engine.add_document(
      corvanthel_doc::Document::with_background(
          std::move(name), 300, 200, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
          corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.6f, 0.6f, 0.6f, 0}, 1}),
      std::nullopt);
  // Raising the revision directly marks the change without running an edit, so the picture keeps
  // its uniform grey.
  if (changed) app.engine.documents[at].revision += 1;
  return at;
}

// Each call builds its own context, session and app, so nothing but the window carries over from
// one test to the next. The order matters: `setup` runs once, after attach and before the first
// frame, so whatever it opens is present in all the frames.
ui::ColorImage draw_dialog(ThemeKind kind, const std::function<void(CorvanthelApp&)>& setup) {
  ui::Context ctx;
  corvanthel_engine::Session session;
  // The language is set explicitly because the drawn text is part of the compared pixels.
  session.prefs.interface.language = "en";
  // The interface takes its theme from the preference.
  session.prefs.interface.theme = corvanthel_engine::prefs::kThemeNames.parse(key(kind)).value();
  // The session is moved into the app here, so its preferences have to be complete before this
  // line. The theme is also set in ui_state below, so that both places agree from the first frame.
  CorvanthelApp app(std::move(session), Services{});
  app.ui_state.theme = kind;
  app.attach(ctx);
  setup(app);
  // `setup` may add documents straight to the engine, so the views are brought in line with them
  // once before drawing.
  app.sync_views();
  return golden::draw_frames(dialog_window(), "dialog frames", ctx, kDialogFrames,
                             [&](ui::Context& c) {
                               app.logic(c);
                               app.ui(c);
                             });
}

// The parameter is the theme. Five tests in two themes make ten cases, each with a PNG of its own.
class DialogFrames : public ::testing::TestWithParam<ThemeKind> {};

TEST_P(DialogFrames, ACommandForm) {
  const ui::ColorImage frame = draw_dialog(GetParam(), [](CorvanthelApp& app) {
    (void)add_grey(app, "Form", false);
    (void)dialogs::open_command_dialog(app.ui_state, "select.modify.border", "Border…");
  });
  golden::expect_matches(frame, "dialog_form_" + std::string(key(GetParam())));
}

TEST_P(DialogFrames, AnErrorDialog) {
  // No document is added here, so the dialog is drawn over an app without one, as in the About
  // test.
  const ui::ColorImage frame = draw_dialog(GetParam(), [](CorvanthelApp& app) {
    (void)app.ui_state.open_dialog(
        DialogKind::Error,
        json::Object{{"message", "Couldn't open photo.tif: the file ends inside its first strip"}});
  });
  golden::expect_matches(frame, "dialog_error_" + std::string(key(GetParam())));
}

TEST_P(DialogFrames, TheQuitPrompt) {
  const ui::ColorImage frame = draw_dialog(GetParam(), [](CorvanthelApp& app) {
    (void)add_grey(app, "Poster.psd", true);
    (void)add_grey(app, "Sketch", true);
    // A failed ASSERT returns from this lambda only. The test is then already marked as failed,
    // but draw_dialog still goes on to draw and compare the frame.
    ASSERT_TRUE(discard_ui::intercept(app, "file.exit", json::Value()));
  });
  golden::expect_matches(frame, "dialog_quit_" + std::string(key(GetParam())));
}

TEST_P(DialogFrames, TheRasterizePrompt) {
  const ui::ColorImage frame = draw_dialog(GetParam(), [](CorvanthelApp& app) {
    (void)add_grey(app, "Type", false);
    (void)rasterize_prompt::open(app.ui_state, {rasterize_prompt::Kind::Type, 2}, Tool::Brush,
                                 {10.0, 20.0, 1.0});
  });
  golden::expect_matches(frame, "dialog_rasterize_" + std::string(key(GetParam())));
}

TEST_P(DialogFrames, TheAboutDialog) {
  const ui::ColorImage frame = draw_dialog(GetParam(), [](CorvanthelApp& app) {
    (void)app.ui_state.open_dialog(DialogKind::About, json::Object{});
  });
  golden::expect_matches(frame, "dialog_about_" + std::string(key(GetParam())));
}

// The theme's key ends both the test name and the PNG name, so it must be unique and hold only
// characters GoogleTest accepts in a name. Changing a key means renaming the stored files too.
INSTANTIATE_TEST_SUITE_P(TwoThemes, DialogFrames,
                         ::testing::Values(ThemeKind::Ondrel, ThemeKind::Pearl),
                         [](const auto& info) { return std::string(key(info.param)); });

}  // namespace
}  // namespace corvanthel_ui
