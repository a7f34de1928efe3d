// The in-window menu bar on the null backend across frames: opening by click, the keys in open
// menus and submenus, Alt turning a merge into a stamp, shortcuts held back while a menu is open,
// scroll strips on a short screen, a submenu staying open under the highlight the pointer gives
// its row, and open levels drawn again from their kept rows, also under a moving pointer and a
// resting one.
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "widget_fixture.hpp"

namespace menu_bar_test {
namespace {

using namespace corvanthel_ui;
using menu_nav::Nav;
namespace uik = corvanthel_uikit;
using uik::Key;

// Where the titles are: the bar starts 10 points in, each title 6 points padded.
constexpr uik::Vec2 kFile{22.0f, 16.0f};
constexpr uik::Vec2 kLayer{140.0f, 16.0f};
constexpr uik::Vec2 kView{270.0f, 16.0f};
constexpr uik::Vec2 kFilter{232.0f, 16.0f};
// The Blur row of the open Filter menu.
constexpr uik::Vec2 kBlur{245.0f, 246.0f};

struct Bar {
  app_fixture::Harness h;
  std::vector<std::string> run;
  Bar() {
    h.frame();  // the first frame only sets the toolkit up
    h.app.command_hook = [this](std::string_view id, const corvanthel_base::json::Value&) {
      run.emplace_back(id);
    };
  }
  void frame() { h.frame(); }
  void key(Key k, uik::Modifiers m = {}) {
    h.backend.push(uik::event::KeyEvent{k, true, false, m});
    h.backend.push(uik::event::KeyEvent{k, false, false, m});
    frame();
  }
  void click(uik::Vec2 p) {
    h.backend.move_to(p);
    frame();
    h.backend.press();
    frame();
    h.backend.release();
    frame();
    frame();
  }
  // Opens Filter and moves onto its Blur row, as a user slides onto it, then rests there.
  void open_blur() {
    click(kFilter);
    h.backend.move_to({kBlur.x - 1.0f, kBlur.y});
    frame();
    h.backend.move_to(kBlur);
    for (int i = 0; i < 4; ++i) frame();
  }
  Nav nav() { return Nav::load(h.backend.ctx()); }
  bool open() { return h.backend.ctx().memory().any_popup_open(); }
  // The highlighted row of `level`, if any.
  std::optional<menu_nav::Row> highlighted(std::size_t level) {
    const Nav n = nav();
    const menu_nav::Row* r = n.highlighted(level);
    return r ? std::optional<menu_nav::Row>(*r) : std::nullopt;
  }
  // Down until the highlighted row of level 0 is `id` (at most 60 presses).
  bool down_to(std::string_view id) {
    for (int i = 0; i < 60; ++i) {
      key(Key::ArrowDown);
      const auto row = highlighted(0);
      if (row && row->id == id) return true;
    }
    return false;
  }
};

TEST(MenuBar, KeysMoveWrapOpenSubmenusAndClose) {
  Bar b;
  b.h.app.engine.prefs.menus.hidden.clear();  // File > Automate > Batch shows
  b.click(kFile);
  ASSERT_TRUE(b.open());
  EXPECT_EQ(b.nav().open_top, 0u);
  b.key(Key::ArrowDown);
  EXPECT_EQ(b.highlighted(0)->id, "file.new");
  b.key(Key::ArrowUp);
  EXPECT_EQ(b.highlighted(0)->id, "file.exit");  // wrapped to the last enabled row
  b.key(Key::ArrowDown);
  EXPECT_EQ(b.highlighted(0)->id, "file.new");  // and back to the first
  // The fourth submenu row of File is Automate, whose first row is enabled.
  const Nav n = b.nav();
  std::size_t subs = 0, automate = 0;
  for (std::size_t i = 0; i < n.rows.at(0).size(); ++i)
    if (!n.rows[0][i].id && ++subs == 4) automate = i;
  ASSERT_EQ(subs >= 4, true);
  while (b.nav().focus.at(0) != automate) b.key(Key::ArrowDown);
  b.key(Key::ArrowRight);
  b.frame();
  const auto first = b.highlighted(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "file.automate.batch");
  EXPECT_EQ(b.nav().active_level, 1u);
  // Left closes the submenu and gives the keys back to the parent's row.
  b.key(Key::ArrowLeft);
  EXPECT_EQ(b.nav().active_level, 0u);
  EXPECT_EQ(b.nav().focus.size(), 1u);
  // Right on a leaf row opens the next top menu; Escape with a submenu open closes every menu.
  for (int i = 0; i < 20 && !b.highlighted(0)->id; ++i) b.key(Key::ArrowUp);
  ASSERT_TRUE(b.highlighted(0)->id);
  b.key(Key::ArrowRight);
  EXPECT_EQ(b.nav().open_top, 1u);
  b.key(Key::ArrowDown);
  b.key(Key::Escape);
  b.frame();
  EXPECT_FALSE(b.open());
  EXPECT_EQ(b.nav().open_top, std::nullopt);
}

TEST(MenuBar, AltTurnsMergeLayersIntoAStamp) {
  Bar b;
  b.h.add_document("a");
  // A second layer: merging a lone Background layer is refused.
  auto& state = b.h.app.engine.documents[0];
  auto doc = std::make_shared<corvanthel_doc::Document>(*state.doc);
  corvanthel_raster::Surface pixels(corvanthel_color::PixelFormat{
      corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8, true});
  doc->layers.push_back(
      corvanthel_doc::Layer("top", corvanthel_doc::LayerContent::raster(std::move(pixels))));
  const auto top = doc->layers.back().id;
  state.replace_doc(doc, top);
  b.click(kLayer);
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(b.down_to("layer.mergeLayers"));
  const uik::Modifiers alt{.alt = true};
  b.h.backend.set_modifiers(alt);
  b.key(Key::Enter, alt);
  b.h.backend.set_modifiers({});
  EXPECT_FALSE(b.open());
  EXPECT_EQ(b.run, std::vector<std::string>{"layer.stampDown"});
}

TEST(MenuBar, NoShortcutFiresWhileAMenuIsOpenNorInTheFrameAfter) {
  Bar b;
  const uik::Modifiers cmd{.ctrl = true, .command = true};
  const bool rulers = b.h.app.ui_state.rulers;
  b.click(kView);
  ASSERT_TRUE(b.open());
  b.key(Key::R, cmd);
  EXPECT_EQ(b.h.app.ui_state.rulers, rulers);
  b.key(Key::Escape);
  EXPECT_FALSE(b.open());
  b.key(Key::R, cmd);  // the frame after the key that closed the menus
  EXPECT_EQ(b.h.app.ui_state.rulers, rulers);
  b.key(Key::R, cmd);
  EXPECT_EQ(b.h.app.ui_state.rulers, !rulers);
}

// The menu's scroll arrows: filled triangles 12 points wide and 4.5 high.
std::size_t arrows(const uik::FullOutput& out) {
  std::size_t n = 0;
  for (const auto& s : out.shapes) {
    const auto* p = std::get_if<uik::shape::PathShape>(&s.shape.v);
    if (p == nullptr || p->points.size() != 3 || !p->closed) continue;
    const float w = std::abs(p->points[1].x - p->points[0].x);
    const float h = std::abs(p->points[2].y - p->points[0].y);
    if (std::abs(w - 12.0f) < 0.01f && std::abs(h - 4.5f) < 0.01f) ++n;
  }
  return n;
}

TEST(MenuBar, ScrollStripsComeOneFrameAfterALevelOutgrowsTheScreen) {
  auto written = std::make_shared<app_fixture::Written>();
  uik::NullBackend backend({800.0f, 300.0f});
  CorvanthelApp app(app_fixture::english_session(), app_fixture::test_services(written));
  app.attach(backend.ctx());
  const auto frame = [&] {
    return backend.frame([&](uik::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  };
  frame();
  frame();
  backend.move_to(kView);
  frame();
  backend.press();
  frame();
  backend.release();
  // The strips by name, "+" when they can scroll, as assistive technologies are told of them.
  const auto strips = [](const uik::FullOutput& out) {
    std::vector<std::string> named;
    for (const uik::AccessNode& n : out.platform_output.access_nodes)
      if (n.label.starts_with("Scroll menu")) named.push_back(n.label + (n.enabled ? " +" : ""));
    return named;
  };
  const uik::FullOutput& opened = frame();  // the menu's first frame: its height is unknown
  EXPECT_EQ(arrows(opened), 0u);
  EXPECT_EQ(strips(opened), std::vector<std::string>{});
  const uik::FullOutput& next = frame();
  EXPECT_EQ(arrows(next), 2u);
  // At the top the up strip cannot scroll.
  EXPECT_EQ(strips(next), (std::vector<std::string>{"Scroll menu up", "Scroll menu down +"}));
}

// The rows keep their laid-out texts and the levels their widths with the menu list, which a
// theme change leaves as it is: an open menu whose theme changed draws as one opened in that
// theme, in the light and the dark themes and with a row under the pointer.
TEST(MenuBar, AKeptMenuDrawsAsAFreshOneAfterTheThemeChanges) {
  const auto shown = [](ThemeKind first, ThemeKind then) {
    Bar b;
    b.h.app.set_theme(b.h.backend.ctx(), first);
    b.click(kView);
    b.h.backend.move_to({kView.x + 20.0f, kView.y + 60.0f});
    b.frame();
    b.h.app.set_theme(b.h.backend.ctx(), then);
    b.frame();
    b.frame();
    EXPECT_TRUE(b.open());
    return b.h.backend.render();
  };
  for (const auto& [from, to] : {std::pair{ThemeKind::Ondrel, ThemeKind::Pearl},
                                 std::pair{ThemeKind::Pearl, ThemeKind::Ondrel}}) {
    const uik::ColorImage changed = shown(from, to), fresh = shown(to, to);
    ASSERT_EQ(changed.size, fresh.size);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < fresh.pixels.size(); ++i)
      differ += changed.pixels[i] != fresh.pixels[i];
    EXPECT_EQ(differ, 0u) << int(from) << " to " << int(to);
  }
}

// A submenu opened by the pointer stays open once its row takes the highlight that the pointer
// gives it: the row keeps its id, which names the open submenu.
TEST(MenuBar, ASubmenuOpenedByThePointerStaysOpenUnderItsHighlight) {
  Bar b;
  b.open_blur();
  ASSERT_TRUE(b.highlighted(0));
  EXPECT_FALSE(b.highlighted(0)->id);  // the Blur row, a submenu row
  const auto shown = [&] {
    for (const auto& [text, at] : widget_fixture::texts(b.h.backend.last_output()))
      if (text == "Gaussian Blur\u2026") return true;
    return false;
  };
  EXPECT_TRUE(shown());
  for (int i = 0; i < 3; ++i) b.frame();
  EXPECT_TRUE(shown());
}

// The rows of an open level are drawn again from their kept output while nothing they show
// changed: after each change made without input (the entries' enabled states, a hidden entry,
// the theme) the open Filter > Blur draws as the same window does when a key nobody answers
// (F35) comes with every frame, which builds every kept region.
TEST(MenuBar, KeptLevelRowsFollowEveryChangeMadeWithoutInput) {
  using Change = std::function<void(Bar&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Bar&) {}},
      {"a document, which enables the entries", [](Bar& b) { b.h.add_document("a"); }},
      {"an entry hidden",
       [](Bar& b) { b.h.app.engine.prefs.menus.hidden.push_back("filter.blur.average"); }},
      {"the theme", [](Bar& b) { b.h.app.set_theme(b.h.backend.ctx(), ThemeKind::Pearl); }},
  };
  Bar kept, built;
  kept.open_blur();
  built.open_blur();
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      kept.frame();
      built.h.backend.push(uik::event::KeyEvent{Key::F35, true, false, {}});
      built.frame();
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
    }
  }
  // The Blur level was open throughout, and the keys made no difference to it.
  EXPECT_EQ(kept.nav().rows.size(), 2u);
  EXPECT_EQ(built.nav().rows, kept.nav().rows);
}

// A level's rows away from the pointer and from the row with the open submenu are drawn again
// from their kept output in runs; the rows the pointer is on are built. As the pointer goes down
// the open Filter menu in steps of half a row (gaps between rows included), opening the submenus
// it passes, the window draws as the same window does when a key nobody answers (F35) comes with
// every frame, which builds every kept region.
TEST(MenuBar, KeptRunsOfRowsFollowAPointerMovingOverTheLevel) {
  Bar kept, built;
  kept.open_blur();
  built.open_blur();
  for (float y = kBlur.y - 66.0f; y <= kBlur.y + 110.0f; y += 11.0f) {
    SCOPED_TRACE(y);
    kept.h.backend.move_to({kBlur.x, y});
    built.h.backend.move_to({kBlur.x, y});
    // The frame of the move, and two resting after it.
    for (int i = 0; i < 3; ++i) {
      kept.frame();
      built.h.backend.push(uik::event::KeyEvent{Key::F35, true, false, {}});
      built.frame();
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
    }
    EXPECT_EQ(built.nav().rows, kept.nav().rows);
  }
  EXPECT_TRUE(kept.open());
}

// The open levels and the titles drawn again from their kept output under a resting pointer
// answer as built ones: keys move the highlight and open and close submenus, a moving pointer
// takes the highlight and opens the submenu it moves onto, and a click on a row runs its entry.
// In the frame of each step and in two frames resting after it, the window draws and records its
// rows as the same window does when a key nobody answers (F35) comes with every frame, which
// builds every kept region.
TEST(MenuBar, KeptLevelsUnderARestingPointerAnswerAsBuiltOnes) {
  using Act = std::function<void(Bar&)>;
  const auto key = [](Key k) {
    return [k](Bar& b) {
      b.h.backend.push(uik::event::KeyEvent{k, true, false, {}});
      b.h.backend.push(uik::event::KeyEvent{k, false, false, {}});
    };
  };
  // The row of the open Blur submenu whose text is `text`, a few points into it.
  const auto row_of = [](Bar& b, std::string_view text) {
    for (const auto& [shown, at] : widget_fixture::texts(b.h.backend.last_output()))
      if (shown == text) return at + uik::Vec2{4.0f, 4.0f};
    ADD_FAILURE() << "no row " << text;
    return uik::Vec2{};
  };
  const std::vector<std::pair<const char*, Act>> steps = {
      {"resting on Blur", [](Bar&) {}},
      {"Down", key(Key::ArrowDown)},
      {"Right opens the highlighted submenu", key(Key::ArrowRight)},
      {"Down in it", key(Key::ArrowDown)},
      {"Left closes it", key(Key::ArrowLeft)},
      {"the pointer moving on Blur",
       [](Bar& b) {
         b.h.backend.move_to(kBlur + uik::Vec2{6, 1});
       }},
      {"onto Blur More", [&](Bar& b) { b.h.backend.move_to(row_of(b, "Blur More")); }},
      {"a press on it", [](Bar& b) { b.h.backend.press(); }},
      {"its release runs it", [](Bar& b) { b.h.backend.release(); }},
  };
  Bar kept, built;
  kept.h.add_document("a");
  built.h.add_document("a");
  kept.open_blur();
  built.open_blur();
  for (const auto& [what, act] : steps) {
    SCOPED_TRACE(what);
    act(kept);
    act(built);
    for (int i = 0; i < 3; ++i) {
      kept.frame();
      built.h.backend.push(uik::event::KeyEvent{Key::F35, true, false, {}});
      built.frame();
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
      EXPECT_EQ(built.nav().rows, kept.nav().rows) << "frame " << i;
    }
  }
  EXPECT_EQ(kept.run, built.run);
  EXPECT_EQ(kept.run, std::vector<std::string>{"filter.blur.blurMore"});
  EXPECT_FALSE(kept.open());
}

}  // namespace
}  // namespace menu_bar_test
