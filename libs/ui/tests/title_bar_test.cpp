// The title bar: the composed window title, sent once per change; the title fitted between the
// menus and the search button; the double-click that maximises only once the window has been
// focused a while.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_uikit/output.hpp"
#include "widget_fixture.hpp"

namespace title_bar_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;

std::vector<uik::ViewportCommand> commands_of(const uik::FullOutput& out,
                                              uik::ViewportCommand::Kind kind) {
  std::vector<uik::ViewportCommand> found;
  for (const auto& c : out.viewport_commands)
    if (c.kind == kind) found.push_back(c);
  return found;
}

struct Strip {
  app_fixture::Harness h;
  const uik::FullOutput& frame() {
    return h.backend.frame([this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    });
  }
};

TEST(TitleBar, TitleComposedAndSentOncePerChange) {
  Strip s;
  EXPECT_EQ(panels::window_title(s.h.app), "Ondrel");
  s.frame();
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i)
    for (const auto& c : commands_of(s.frame(), uik::ViewportCommand::Kind::Title))
      sent.push_back(c.text);
  EXPECT_EQ(sent, std::vector<std::string>{"Ondrel"});
  s.h.add_document("a.png");
  EXPECT_EQ(panels::window_title(s.h.app), "Ondrel - a.png");
  s.h.app.engine.documents[0].revision += 1;  // an unsaved change
  EXPECT_EQ(panels::window_title(s.h.app), "Ondrel - a.png  \u2022");
  sent.clear();
  for (int i = 0; i < 3; ++i)
    for (const auto& c : commands_of(s.frame(), uik::ViewportCommand::Kind::Title))
      sent.push_back(c.text);
  EXPECT_EQ(sent, std::vector<std::string>{"Ondrel - a.png  \u2022"});
}

TEST(TitleBar, TitleFitsWholeElidedOrNotAtAll) {
  Strip s;
  s.frame();
  s.frame();  // the fonts set up in the first frame are in use from the second
  const uik::Context& ctx = s.h.backend.ctx();
  const uik::FontId font{13.0f, uik::FontFamily::named("medium")};
  const std::string title = "Ondrel - a rather long document name.png";
  const float whole = ctx.layout(title, font, uik::Color32::white())->size().x;
  EXPECT_EQ(panels::fitted_title(ctx, title, font, 100.0f, 100.0f + whole + 32.0f), title);
  EXPECT_EQ(panels::fitted_title(ctx, title, font, 100.0f, 180.0f), "");
  const std::string cut = panels::fitted_title(ctx, title, font, 100.0f, 181.0f);
  ASSERT_FALSE(cut.empty());
  EXPECT_TRUE(cut.ends_with("\u2026"));
  EXPECT_LE(ctx.layout(cut, font, uik::Color32::white())->size().x, 49.0f);
}

TEST(TitleBar, DoubleClickMaximisesOnlyAfterTheWindowWasFocusedAWhile) {
  Strip s;
  s.frame();
  const auto double_click = [&] {
    std::size_t maximised = 0;
    s.h.backend.move_to({500.0f, 16.0f});
    maximised += commands_of(s.frame(), uik::ViewportCommand::Kind::Maximized).size();
    for (int i = 0; i < 2; ++i) {
      s.h.backend.press();
      maximised += commands_of(s.frame(), uik::ViewportCommand::Kind::Maximized).size();
      s.h.backend.release();
      maximised += commands_of(s.frame(), uik::ViewportCommand::Kind::Maximized).size();
    }
    return maximised;
  };
  EXPECT_EQ(double_click(), 0u);  // within half a second of gaining the focus
  s.h.backend.advance_time(1.0);
  EXPECT_EQ(double_click(), 1u);
}

}  // namespace

namespace {

// The strip is drawn again from its kept output while nothing it shows changed: after each
// change made without input (a document, its unsaved change, the command search, the recent
// files, the theme, a hidden title) the window draws as the same window whose pointer rests on
// the strip's title, which builds the strip every frame.
TEST(TitleBar, AKeptStripFollowsEveryChangeMadeWithoutInput) {
  Strip kept, built;
  const uik::Vec2 title{640.0f, 16.0f};
  using Change = std::function<void(Strip&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Strip&) {}},
      {"a document", [](Strip& s) { s.h.add_document("a.png"); }},
      {"an unsaved change", [](Strip& s) { s.h.app.engine.documents[0].revision += 1; }},
      {"the command search open", [](Strip& s) { s.h.app.ui_state.palette_open = true; }},
      {"a recent file", [](Strip& s) { s.h.app.ui_state.recent = {"/tmp/b.png"}; }},
      {"the theme", [](Strip& s) { s.h.app.set_theme(s.h.backend.ctx(), ThemeKind::Pearl); }},
      {"the title hidden", [](Strip& s) { s.h.app.title_hidden = true; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      built.h.backend.move_to(title);
      kept.frame();
      built.frame();
      EXPECT_TRUE(widget_fixture::same_primitives(kept.h.backend.last_primitives(),
                                                  built.h.backend.last_primitives()))
          << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace title_bar_test
