#include "widgets/tab_strip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/fonts.hpp"
#include "widget_fixture.hpp"

namespace corvanthel_ui::tab_strip {
namespace tab_strip_test {
namespace {

namespace ui = corvanthel_uikit;
using widget_fixture::Backend;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TabStrip, Fit) {
  struct Case {
    const char* what;
    std::vector<float> widths;
    std::size_t active;
    float available;
    std::vector<Placed> visible;
    std::vector<std::size_t> hidden;
  };
  const Case cases[] = {
      {"no tabs", {}, 0, 100.0f, {}, {}},
      {"exactly the available width",
       {50.0f, 30.0f, 20.0f},
       0,
       100.0f,
       {{0, 50.0f}, {1, 30.0f}, {2, 20.0f}},
       {}},
      // Floors 40 + 40 + 30 fit, so all stay; the wide tab is cut to the common cap 60.
      {"squeezed", {100.0f, 60.0f, 30.0f}, 0, 150.0f, {{0, 60.0f}, {1, 60.0f}, {2, 30.0f}}, {}},
      // Floors do not fit: budget 120 − 18 = 102 keeps the active tab, then tab 0, skips tab 1
      // and still takes the narrower tab 3 after it; cap (102 − 20) / 2 = 41.
      {"hidden tabs",
       {100.0f, 100.0f, 100.0f, 20.0f},
       2,
       120.0f,
       {{0, 41.0f}, {2, 41.0f}, {3, 20.0f}},
       {1}},
      {"active alone, cut to the budget", {200.0f, 80.0f}, 0, 50.0f, {{0, 32.0f}}, {1}},
      {"active alone, no room at all", {200.0f, 80.0f}, 1, 10.0f, {{1, 0.0f}}, {0}},
      {"active beyond the last tab", {100.0f, 100.0f}, 9, 50.0f, {{1, 32.0f}}, {0}},
      // Non-finite widths and available width count as 0.
      {"non-finite", {kNan, kInf, 30.0f}, 0, kNan, {{0, 0.0f}, {1, 0.0f}}, {2}},
  };
  for (const Case& c : cases) {
    const Fit f = fit(c.widths, c.active, c.available, 40.0f);
    ASSERT_EQ(f.visible.size(), c.visible.size()) << c.what;
    for (std::size_t i = 0; i < f.visible.size(); ++i) {
      EXPECT_EQ(f.visible[i].first, c.visible[i].first) << c.what;
      EXPECT_NEAR(f.visible[i].second, c.visible[i].second, 1e-3f) << c.what;
    }
    EXPECT_EQ(f.hidden, c.hidden) << c.what;
    const float sum = std::accumulate(f.visible.begin(), f.visible.end(), 0.0f,
                                      [](float s, const Placed& p) { return s + p.second; });
    if (!c.visible.empty() && std::isfinite(c.available)) {
      EXPECT_LE(sum, c.available) << c.what;
    }
  }
}

TEST(TabStrip, Squeeze) {
  const std::vector<float> widths{100.0f, 60.0f, 30.0f};
  // In the order asked for; an index beyond the widths counts as width 0.
  const std::vector<std::size_t> order{2, 0, 7};
  const auto placed = squeeze(widths, order, 80.0f, 40.0f);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0], (Placed{2, 30.0f}));
  EXPECT_EQ(placed[1].first, 0u);
  EXPECT_NEAR(placed[1].second, 50.0f, 1e-3f);
  EXPECT_EQ(placed[2], (Placed{7, 0.0f}));
  // Minimums win over the budget: no tab goes below its floor.
  const auto tight = squeeze(widths, std::vector<std::size_t>{0, 1}, 10.0f, 40.0f);
  EXPECT_EQ(tight[0].second, 40.0f);
  EXPECT_EQ(tight[1].second, 40.0f);
  EXPECT_TRUE(squeeze(widths, {}, 10.0f, 40.0f).empty());
}

TEST(TabStrip, Elided) {
  Backend b;
  b.frame(widget_fixture::in_region(b.ctx().screen_rect(), [&](ui::Ui& u) {
    const ui::FontId font{11.5f, ui::FontFamily::proportional()};
    const std::string title = "A very long panel title indeed";
    const auto full = elided(u, title, font, {}, 1000.0f);
    EXPECT_EQ(full->text, title);
    const auto cut = elided(u, title, font, {}, 60.0f);
    EXPECT_LE(cut->size().x, 60.0f);
    EXPECT_TRUE(cut->text.ends_with("\u2026"));
    EXPECT_TRUE(title.starts_with(cut->text.substr(0, cut->text.size() - 3)));
    EXPECT_GT(cut->text.size(), 4u);
    // Cuts fall between characters, never inside one.
    const auto cjk = elided(u, "\u6587\u5b57\u6587\u5b57\u6587\u5b57\u6587\u5b57", font, {}, 30.0f);
    EXPECT_EQ(cjk->text.size() % 3, 0u);
    EXPECT_EQ(elided(u, title, font, {}, 0.0f)->text, "\u2026");
  }));
}

// A name far longer than its row is cut within what the row shows: the letters past that are
// never laid out (none of their glyphs is rasterised), and the cut is the longest run of the
// name's letter that fits with the ellipsis, as laying out each run says.
TEST(TabStrip, ElidesAMillionCharacterNameByWhatItsRowShows) {
  Backend b;
  std::string tail;
  for (char32_t c = 0x100; c < 0x180; ++c) corvanthel_base::append_utf8(tail, c);
  const std::string name = std::string(1'000'000, 'n') + tail;
  std::string zero_width;
  for (int i = 0; i < 1'000'000; ++i) zero_width += "\u200b";
  b.frame(widget_fixture::in_region(b.ctx().screen_rect(), [&](ui::Ui& u) {
    const ui::FontId font{12.0f, ui::FontFamily::proportional()};
    const float limit = 120.0f;
    std::string expected = "\u2026";
    for (std::string run = "n"; u.ctx().layout(run + "\u2026", font, {})->size().x <= limit;
         run += 'n')
      expected = run + "\u2026";
    const std::size_t glyphs = u.ctx().fonts()->glyph_count();
    const auto cut = elided(u, name, font, {}, limit);
    EXPECT_LT(u.ctx().fonts()->glyph_count(), glyphs + 8);
    EXPECT_EQ(cut->text, expected);
    // Marks that take no room: the row ends its head with the ellipsis.
    const auto marks = elided(u, zero_width, font, {}, limit);
    EXPECT_LE(marks->text.size(), 3 * (64 + 32 * 10) + 3);
    EXPECT_TRUE(marks->text.ends_with("\u2026"));
  }));
}

// A strip of three tabs drawn into a header at (20, 20); the limit decides how many fit.
struct Strip {
  Backend b;
  std::vector<std::string> titles{"Layers", "Channels", "Paths"};
  std::size_t active = 0;
  bool collapsed = false;
  float limit = 600.0f;
  StripResult last;
  ui::Rect rect = ui::Rect::from_min_size({20.0f, 20.0f}, {580.0f, 26.0f});

  ui::NullBackend::UiFn draw() {
    return widget_fixture::in_region(b.ctx().screen_rect(), [this](ui::Ui& u) {
      last = pro_tabs(u, ui::Id::from("strip"), rect, titles, active, collapsed, limit);
    });
  }
  std::size_t accent_fills() const {
    const ui::Color32 accent = Tokens::get(const_cast<Backend&>(b).ctx()).accent;
    std::size_t n = 0;
    for (const auto& c : b.last_output().shapes)
      if (const auto* r = std::get_if<ui::shape::RectShape>(&c.shape.v); r && r->fill == accent)
        ++n;
    return n;
  }
};

TEST(TabStrip, ClickingATabMakesItActive) {
  for (const bool collapsed : {false, true}) {
    Strip s;
    s.collapsed = collapsed;
    s.b.frame(s.draw());
    ASSERT_EQ(s.last.tabs.size(), 3u);
    EXPECT_FALSE(s.last.overflow);
    // Tabs sit side by side from the strip's left edge.
    EXPECT_EQ(s.last.tabs[0].second.min.x, 20.0f);
    EXPECT_EQ(s.last.tabs[1].second.min.x, s.last.tabs[0].second.max.x);
    EXPECT_EQ(s.accent_fills(), collapsed ? 0u : 1u);
    s.b.click(s.last.tabs[2].second.center(), s.draw());
    EXPECT_EQ(s.active, 2u) << collapsed;
  }
}

TEST(TabStrip, TheFocusedTabIsActivatedByEnterOrSpace) {
  for (const ui::Key key : {ui::Key::Enter, ui::Key::Space}) {
    Strip s;
    s.b.frame(s.draw());
    const ui::Id tab = ui::Id::from("strip").with("tab").with(std::size_t{1});
    s.b.ctx().memory().request_focus(tab);
    s.b.frame(s.draw());
    EXPECT_EQ(s.active, 0u);
    s.b.key(key);
    s.b.frame(s.draw());
    EXPECT_EQ(s.active, 1u);
  }
}

TEST(TabStrip, HiddenTabsAreReachedThroughTheOverflowMenu) {
  Strip s;
  s.limit = 20.0f + 100.0f;  // room for about one tab and the overflow button
  s.b.frame(s.draw());
  ASSERT_TRUE(s.last.overflow);
  ASSERT_FALSE(s.last.tabs.empty());
  EXPECT_EQ(s.last.tabs[0].first, 0u);
  EXPECT_EQ(s.last.overflow->min.x, s.last.tabs.back().second.max.x);
  EXPECT_EQ(s.last.overflow->width(), 18.0f);
  s.b.click(s.last.overflow->center(), s.draw());
  // The menu lists the hidden tabs; choosing "Paths" makes it active and visible.
  ui::Vec2 paths{-1.0f, -1.0f};
  for (const auto& [text, pos] : widget_fixture::texts(s.b.last_output()))
    if (text == "Paths") paths = pos + ui::Vec2{4.0f, 4.0f};
  ASSERT_GE(paths.x, 0.0f);
  s.b.click(paths, s.draw());
  EXPECT_EQ(s.active, 2u);
  s.b.frame(s.draw());
  ASSERT_FALSE(s.last.tabs.empty());
  EXPECT_TRUE(std::ranges::any_of(s.last.tabs, [](const auto& t) { return t.first == 2; }));
}

TEST(TabStrip, NoTitlesDrawNothing) {
  Strip s;
  s.titles.clear();
  s.b.frame(s.draw());
  EXPECT_TRUE(s.last.tabs.empty());
  EXPECT_FALSE(s.last.overflow);
}

// A strip is drawn again from its kept output, with the result of the build it was kept from,
// while nothing it shows changed: after each change made without input the strip draws and
// answers as the same strip with the pointer resting on its empty end, which builds it every
// frame.
TEST(TabStrip, AKeptStripFollowsEveryChangeMadeWithoutInput) {
  Strip kept, built;
  using Change = std::function<void(Strip&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Strip&) {}},
      {"another active tab", [](Strip& s) { s.active = 2; }},
      {"collapsed", [](Strip& s) { s.collapsed = true; }},
      {"expanded", [](Strip& s) { s.collapsed = false; }},
      {"a title renamed", [](Strip& s) { s.titles[1] = "Channels and Masks"; }},
      {"a tab added", [](Strip& s) { s.titles.push_back("History"); }},
      {"a limit with an overflow", [](Strip& s) { s.limit = 20.0f + 130.0f; }},
      {"the strip moved down",
       [](Strip& s) {
         s.rect = s.rect.translate({0.0f, 30.0f});
       }},
      {"the full limit", [](Strip& s) { s.limit = 600.0f; }},
      {"the theme", [](Strip& s) { theme::apply(s.b.ctx(), ThemeKind::Pearl); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      built.b.move_to({built.rect.max.x - 4.0f, built.rect.center().y});
      kept.b.frame(kept.draw());
      built.b.frame(built.draw());
      EXPECT_TRUE(
          widget_fixture::same_primitives(kept.b.last_primitives(), built.b.last_primitives()))
          << "frame " << i;
      EXPECT_EQ(kept.last.tabs, built.last.tabs) << "frame " << i;
      EXPECT_EQ(kept.last.overflow, built.last.overflow) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace tab_strip_test
}  // namespace corvanthel_ui::tab_strip
