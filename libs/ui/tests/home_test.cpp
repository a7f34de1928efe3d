// The home screen on the null backend: when it shows, how many cards fit a row, and what its
// buttons and cards do when clicked.
#include "shell/home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app_fixture.hpp"
#include "corvanthel_ui/dock_column.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace home_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace uik = corvanthel_uikit;

TEST(HomeScreen, WhenItShows) {
  Harness h;
  EXPECT_TRUE(canvas::home_shown(h.app));  // nothing open, shown by default
  h.app.engine.prefs.general.auto_show_home_screen = false;
  EXPECT_FALSE(canvas::home_shown(h.app));
  h.app.ui_state.home_requested = 0;
  EXPECT_TRUE(canvas::home_shown(h.app));  // asked for with no document open
  h.add_document("a");
  EXPECT_FALSE(canvas::home_shown(h.app));  // the count differs from the one asked with
  h.app.ui_state.home_requested = 1;
  EXPECT_TRUE(canvas::home_shown(h.app));
  // Never while a background opening is pending.
  corvanthel_ui::jobs_ui::jobs(h.app).openings.push_back(
      OpenTab{std::nullopt, "b.png", std::nullopt, 3});
  EXPECT_FALSE(canvas::home_shown(h.app));
  corvanthel_ui::jobs_ui::jobs(h.app).openings.clear();
  h.app.engine.prefs.general.auto_show_home_screen = true;
  h.app.ui_state.home_requested.reset();
  EXPECT_FALSE(canvas::home_shown(h.app));  // a document is open
}

// The title in the language the preference names: the English text wherever the language's
// catalog does not translate it, and never the wording of another language.
TEST(HomeScreen, TitleInEnglishUnlessTheLanguageTranslatesIt) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"en", "Welcome to Ondrel"}, {"de", "Welcome to Ondrel"},  {"fr", "Welcome to Ondrel"},
      {"ja", "Welcome to Ondrel"}, {"ko", "Welcome to Ondrel"},  {"zh-hk", "Welcome to Ondrel"},
      {"ar", "Welcome to Ondrel"}, {"zh-cn", "欢迎使用 Ondrel"},
  };
  for (const auto& [language, title] : cases) {
    corvanthel_engine::Session session;
    session.prefs.interface.language = std::string(language);
    Harness h({1280.0f, 800.0f}, std::move(session),
              app_fixture::test_services(std::make_shared<app_fixture::Written>()));
    h.frame();
    h.frame();
    // The title is the one text that ends with the program's name after other words (the title
    // bar shows the name alone).
    std::vector<std::string> titles;
    for (const auto& [text, pos] : widget_fixture::texts(h.backend.last_output()))
      if (text.ends_with(" Ondrel")) titles.push_back(text);
    EXPECT_EQ(titles, std::vector<std::string>{std::string(title)}) << language;
  }
  i18n::CURRENT = 0;
}

TEST(HomeScreen, CardsPerRow) {
  struct Row {
    float width;
    std::size_t columns;
  };
  const Row rows[] = {{0.0f, 1},   {100.0f, 1}, {180.0f, 1}, {383.9f, 1},
                      {384.0f, 2}, {588.0f, 3}, {1000.0f, 5}};
  for (const Row& row : rows) EXPECT_EQ(canvas::home_columns(row.width), row.columns) << row.width;
}

struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("home_test_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { std::filesystem::create_directories(dir); }
  ~Folder() { std::filesystem::remove_all(dir); }
};

TEST(HomeScreen, ButtonsAndCardsAct) {
  Folder folder;
  const std::string one = (folder.dir / "one.png").string();
  const std::string two = (folder.dir / "two.png").string();
  for (const std::string& p : {one, two}) std::ofstream(p) << "x";
  Services s;
  std::vector<std::string> imported;
  s.importer = [&](std::string_view name, std::span<const std::uint8_t>)
      -> corvanthel_base::Expected<ImportedDocument, corvanthel_ui::UiError> {
    imported.emplace_back(name);
    return ImportedDocument{
        corvanthel_doc::Document::with_background(
            std::string(name), 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
            corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1}),
        {}};
  };
  int panels = 0;
  s.open_panel = [&panels] {
    ++panels;
    return std::optional<std::vector<std::string>>();
  };
  Harness h(std::move(s));
  app_fixture::without_chrome(
      h.app);  // the home screen's own geometry, in the window under the title bar
  h.app.push_recent(two);
  h.app.push_recent(one);  // newest first: one, two
  const auto ui_fn = [&h](uik::Context& c) {
    h.app.logic(c);
    h.app.ui(c);
  };
  h.frame();
  h.frame();
  // New and Open in the sidebar: below the title bar and the logo, 28 points high, 12 apart.
  const float bar = panels::kTitleBarHeight;
  const float buttons_top = bar + 32.0f + 32.0f + 102.0f;
  h.backend.click({110.0f, buttons_top + 14.0f}, ui_fn);
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  EXPECT_EQ(h.app.ui_state.dialogs[0].kind, DialogKind::NewDocument);
  h.app.ui_state.dialogs.clear();
  h.backend.click({110.0f, buttons_top + 28.0f + 12.0f + 14.0f}, ui_fn);
  EXPECT_EQ(panels, 1);
  // The first card: below the title, 40 points, the header row and 20 points.
  uik::Context& ctx = h.backend.ctx();
  const float title =
      ctx.layout(std::string(i18n::t("Welcome to Ondrel")),
                 {26.0f, uik::FontFamily::proportional()}, uik::Color32::white(), 468.0f)
          ->size()
          .y;
  const float header = ctx.style().spacing.interact_size.y;
  const float cards_top = bar + 32.0f + 48.0f + title + 40.0f + header + 20.0f;
  const float second_card_x = 220.0f + 56.0f + 180.0f + 24.0f + 90.0f;
  h.backend.click({second_card_x, cards_top + 90.0f}, ui_fn);
  ASSERT_EQ(imported, (std::vector<std::string>{"two.png"}));
  EXPECT_EQ(h.app.engine.documents.size(), 1u);
  EXPECT_FALSE(canvas::home_shown(h.app));  // a document is open now
  // Asked for again, "Clear history" empties the list; the hint shows instead of the cards.
  h.app.ui_state.home_requested = 1;
  h.frame();
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{two, one}));
  h.backend.click({800.0f - panels::kRailWidth - 56.0f - 8.0f,
                   bar + 32.0f + 48.0f + title + 40.0f + header * 0.5f},
                  ui_fn);
  EXPECT_TRUE(h.app.ui_state.recent.empty());
  EXPECT_TRUE(h.app.engine.prefs.file_handling.recent_files.empty());
}

// The home screen is drawn again from its kept output while nothing it shows changed, here under
// the open Filter menu with the pointer on it: after each change made without input (a recent
// file added, its age, its thumbnail written, the theme) the screen draws as the same window does
// when a key nobody answers (F35) comes with every frame, which builds every kept region.
TEST(HomeScreen, KeptScreenFollowsEveryChangeMadeWithoutInput) {
  Folder folder;
  const std::string path = (folder.dir / "one.png").string();
  struct Window {
    Harness h;
    // Tall enough that the card's age shows.
    explicit Window(const std::string& thumbnails)
        : h({1280.0f, 800.0f}, app_fixture::english_session(), [&] {
            Services s;
            s.thumbnail_folder = thumbnails;
            return s;
          }()) {}
    void frame(bool every_region_built) {
      if (every_region_built) h.backend.push(uik::event::KeyEvent{uik::Key::F35, true, false, {}});
      h.frame();
    }
  };
  const std::string thumbnails = (folder.dir / "thumbs").string();
  std::filesystem::create_directories(thumbnails);
  Window kept(thumbnails), built(thumbnails);
  // The Filter menu opened with a click on its title, and the pointer on one of its rows, over
  // the home screen.
  for (Window* w : {&kept, &built}) {
    for (int i = 0; i < 3; ++i) w->frame(false);
    std::optional<uik::Vec2> filter;
    for (const auto& [text, at] : widget_fixture::texts(w->h.backend.last_output()))
      if (text == "Filter") filter = at;
    ASSERT_TRUE(filter);
    const auto ui_fn = [w](uik::Context& c) {
      w->h.app.logic(c);
      w->h.app.ui(c);
    };
    w->h.backend.click(*filter + uik::Vec2{4.0f, 4.0f}, ui_fn);
    w->h.backend.move_to(*filter + uik::Vec2{30.0f, 90.0f});
    w->frame(false);
  }
  using Change = std::function<void(Window&)>;
  const auto now_ms = [] {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](Window&) {}},
      {"a recent file", [&](Window& w) { w.h.app.push_recent(path); }},
      {"opened two hours ago",
       [&](Window& w) { w.h.app.engine.prefs.recent_opened[path] = now_ms() - 7'200'000; }},
      {"its thumbnail written",
       [&](Window&) {
         const auto doc = corvanthel_doc::Document::with_background(
             "one", 8, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
             corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 0, 0, 0}, 1});
         const auto png = recent::thumbnail_png(doc);
         ASSERT_TRUE(png);
         std::ofstream(std::filesystem::path(thumbnails) / recent::thumb_name(path),
                       std::ios::binary)
             .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
       }},
      {"the theme", [](Window& w) { w.h.app.set_theme(w.h.backend.ctx(), ThemeKind::Pearl); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(kept);
    if (std::string_view(what) != "its thumbnail written") change(built);
    // The frame of the change, and one after it.
    for (int i = 0; i < 2; ++i) {
      kept.frame(false);
      built.frame(true);
      EXPECT_TRUE(widget_fixture::same_last_frame(kept.h.backend, built.h.backend))
          << "frame " << i;
    }
  }
  // The menu stayed open over the screen throughout.
  EXPECT_TRUE(kept.h.backend.ctx().memory().any_popup_open());
  EXPECT_TRUE(canvas::home_shown(kept.h.app));
}

}  // namespace

// The logos are decoded once per process at each size they are drawn at: two contexts drawing
// the home screen at one scale draw the same pixels, and at another scale the logo is the same
// PNG while the small one is rasterised at the size of that scale.
TEST(HomeScreen, ContextsShareTheLogosDecodedAtEachScale) {
  Harness h;
  // The images the home screen drew at `scale`, in drawing order.
  const auto drawn_at = [&](float scale, bool loaders) {
    uik::NullBackend b({800.0f, 600.0f}, scale);
    if (loaders) uik::install_image_loaders(b.ctx());
    b.frame([&](uik::Context& ctx) {
      const uik::Ui central(ctx, uik::LayerId::background(), uik::Id::from("central"),
                            ctx.screen_rect(), ctx.screen_rect());
      canvas::home_overlay({h.app, h.app, h.app, {}, {}, {}}, central);
    });
    std::vector<std::shared_ptr<const uik::ColorImage>> out;
    for (const auto& c : b.last_output().shapes)
      if (const auto* m = std::get_if<uik::shape::MeshShape>(&c.shape.v))
        if (const auto it = b.textures().find(m->mesh->texture_id);
            m->mesh->texture_id != uik::kFontTexture && it != b.textures().end())
          out.push_back(it->second);
    return out;
  };
  const auto first = drawn_at(1.0f, true);
  const auto twice = drawn_at(2.0f, true);
  const auto again = drawn_at(1.0f, true);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(again, first);
  EXPECT_EQ(twice[0], first[0]);
  EXPECT_NE(twice[1], first[1]);
  EXPECT_EQ(first[1]->size, (std::array<std::size_t, 2>{46, 13}));
  EXPECT_EQ(twice[1]->size, (std::array<std::size_t, 2>{92, 26}));
  // A context without the image loaders draws no logo.
  EXPECT_TRUE(drawn_at(1.0f, false).empty());
}

}  // namespace home_test
