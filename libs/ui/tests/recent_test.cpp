/*
 * Checks how recently opened files are listed, dated and pictured, and how help addresses are
 * opened. A pushed path goes into the engine's preferences with its opening time, and the list on
 * display follows them. If the path belongs to the active document, a thumbnail is also saved
 * under a hash of the path, where the texture lookup finds it again. An address goes to the
 * launcher in the services first and then to the toolkit, and a failure that comes later arrives
 * through the system events of a frame.
 */
#include "corvanthel_ui/recent.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_fixture.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/i18n.hpp"

namespace recent_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace fs = std::filesystem;

TEST(AgeText, EveryRowAtItsEdges) {
  struct Row {
    std::uint64_t d;
    std::string_view text;
  };
  constexpr std::uint64_t kThen = 1'700'000'000'000;
  // Ages are in milliseconds and are cut down, not rounded: 119,999 is almost two minutes and
  // still reads as one. A month counts as 30 days, or 2,592,000,000. There are no weeks or years,
  // so 360 days read as "12 months ago".
  const Row rows[] = {
      {0, "Just now"},
      {59'999, "Just now"},
      {60'000, "1 minute ago"},
      {119'999, "1 minute ago"},
      {120'000, "2 minutes ago"},
      {3'599'999, "59 minutes ago"},
      {3'600'000, "1 hour ago"},
      {7'199'999, "1 hour ago"},
      {7'200'000, "2 hours ago"},
      {86'399'999, "23 hours ago"},
      {86'400'000, "1 day ago"},
      {172'799'999, "1 day ago"},
      {172'800'000, "2 days ago"},
      {2'591'999'999, "29 days ago"},
      {2'592'000'000, "1 month ago"},
      {5'183'999'999, "1 month ago"},
      {5'184'000'000, "2 months ago"},
      {31'104'000'000, "12 months ago"},
  };
  const i18n::Lang en = i18n::Lang::at(0);
  for (const Row& row : rows)
    EXPECT_EQ(recent::age_text(en, kThen, kThen + row.d), row.text) << row.d;
  // An opening time of 0 means that none is known, and the text stays empty instead of counting
  // from 1970.
  EXPECT_EQ(recent::age_text(en, 0, kThen), "");
  // The times are unsigned, so a plain subtraction would wrap to a huge age here. A moment in the
  // future reads as "Just now".
  EXPECT_EQ(recent::age_text(en, kThen, kThen - 5'000'000), "Just now");  // a clock set back
}

// The ages speak the language they are given (the home screen gives the system's), not the
// interface's current one.
TEST(AgeText, InTheLanguageGivenNotTheInterfaces) {
  // Each line holds a tab, the English text, another tab and the translation. The texts keep their
  // {n}, so the number is put in after the lookup.
  static constexpr std::string_view kAges =
      "\tJust now\tGerade eben\n"
      "\t{n} minutes ago\tvor {n} Minuten\n"
      "\t1 day ago\tvor 1 Tag\n";
  const i18n::LangInfo de{"de", "Deutsch", kAges, i18n::plural_one_other, {}};
  struct Row {
    std::uint64_t d;
    std::string_view text;
  };
  // 300,000 / 60,000 gives the 5 minutes, and 90,000,000 is 25 hours, which is past one day.
  const Row rows[] = {{1'000, "Gerade eben"},
                      {300'000, "vor 5 Minuten"},
                      {90'000'000, "vor 1 Tag"},
                      {3'600'000, "1 hour ago"}};  // no entry: the English text
  constexpr std::uint64_t kThen = 1'700'000'000'000;
  // The interface is set to English, so an age looked up in the current language instead of the
  // given one would fail the first three rows.
  i18n::CURRENT = 0;
  for (const Row& row : rows)
    EXPECT_EQ(recent::age_text(i18n::Lang(de), kThen, kThen + row.d), row.text) << row.d;
}

TEST(RecentThumbs, NamesAreTheFnv1aHashOfThePath) {
  // Published FNV-1a 64-bit values.
  EXPECT_EQ(recent::thumb_name(""), "cbf29ce484222325.png");
  EXPECT_EQ(recent::thumb_name("a"), "af63dc4c8601ec8c.png");
  EXPECT_EQ(recent::thumb_name("foobar"), "85944171f73967e8.png");
  // The path is hashed as it is written, so two paths that differ only in case have thumbnails of
  // their own.
  EXPECT_NE(recent::thumb_name("/p/A.png"), recent::thumb_name("/p/a.png"));
}

// A folder path of its own for each process and test, so that parallel runs do not meet. The
// folder itself is not created here, only removed before and after use.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("recent_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  // The error code keeps a missing folder from throwing: the loop then has nothing to visit and
  // the set is empty.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

corvanthel_codecs::Image decode_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto image = corvanthel_codecs::decode(bytes);
  EXPECT_TRUE(image);
  // Brought to four 8-bit channels, so the tests can read pixels without caring how the file
  // stores them.
  return image->convert(corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U8);
}

TEST(RecentFiles, PushMovesToTheFrontAndKeepsTheLimit) {
  struct Row {
    std::uint32_t count;
    std::size_t pushes;
    std::size_t kept;
  };
  // The limit is the preference, but at most 100: with 500 allowed, 150 pushes still keep 100. A
  // limit of 0 keeps nothing.
  for (const Row row : {Row{20, 30, 20}, Row{500, 150, 100}, Row{3, 2, 2}, Row{0, 5, 0}}) {
    Harness h;
    h.app.engine.prefs.file_handling.recent_file_count = row.count;
    for (std::size_t i = 0; i < row.pushes; ++i) h.app.push_recent("/f/" + std::to_string(i));
    const auto& list = h.app.engine.prefs.file_handling.recent_files;
    ASSERT_EQ(list.size(), row.kept) << row.count;
    EXPECT_EQ(h.app.ui_state.recent, list);
    // The opening times are kept apart from the list and have to shrink with it, or they would
    // grow with each new path.
    EXPECT_EQ(h.app.engine.prefs.recent_opened.size(), row.kept);
    // Newest first: after 30 pushes with a limit of 20, the list runs from "/f/29" down to
    // "/f/10".
    for (std::size_t i = 0; i < row.kept; ++i)
      EXPECT_EQ(list[i], "/f/" + std::to_string(row.pushes - 1 - i));
  }
  Harness h;
  // The second "/b" moves the entry to the front instead of adding it twice.
  for (const char* p : {"/a", "/b", "/c", "/b"}) h.app.push_recent(p);
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{"/b", "/c", "/a"}));
  const auto before = h.app.engine.prefs_revision;
  h.app.push_recent("/a");
  // The revision rises even though "/a" was already in the list, since its place and its opening
  // time changed.
  EXPECT_EQ(h.app.engine.prefs_revision, before + 2);
  // The bound lies in 2020 when read as milliseconds. A time stored in seconds would be about a
  // thousand times too small and fail.
  EXPECT_GT(h.app.engine.prefs.recent_opened.at("/a"), 1'600'000'000'000u);
  // The displayed list follows the preferences and their limit.
  h.app.engine.prefs.file_handling.recent_file_count = 2;
  // Changing the preference alone does not touch the displayed list. This call applies the new
  // limit and cuts "/c".
  h.app.sync_recent();
  EXPECT_EQ(h.app.ui_state.recent, (std::vector<std::string>{"/a", "/b"}));
  h.app.clear_recent();
  EXPECT_TRUE(h.app.ui_state.recent.empty());
  EXPECT_TRUE(h.app.engine.prefs.file_handling.recent_files.empty());
  EXPECT_TRUE(h.app.engine.prefs.recent_opened.empty());
}

TEST(RecentFiles, ThumbnailsOfTheActiveDocumentAndPruning) {
  // Declared before the harness and so destroyed after it: the folder is removed only once the
  // application is gone.
  TempDir dir;
  corvanthel_ui::Services services;
  services.thumbnail_folder = (dir.path / "recent-thumbs").string();
  Harness h(services);
  const fs::path folder = *services.thumbnail_folder;
  // A 720 × 240 document whose top layer is half-transparent orange over a transparent one.
  {
    auto doc = corvanthel_doc::Document::with_background(
        "t", 720, 240, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
        corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0, 0, 0, 0}, 0});
    corvanthel_raster::Surface s(corvanthel_color::PixelFormat{
        corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8, true});
    s.fill_rect({0, 0, 720, 240}, std::vector<float>{0.8f, 0.4f, 0.2f, 0.5f});
    // Drops the background that came with the document, so the half-transparent layer is the only
    // one and nothing beneath it adds to the alpha.
    doc.layers.clear();
    doc.layers.push_back(
        corvanthel_doc::Layer("top", corvanthel_doc::LayerContent::raster(std::move(s))));
    // The path given here ties the document to its file, and it is what the pushed paths are
    // compared with.
    h.app.engine.add_document(std::move(doc), std::string("/docs/t.png"));
  }
  fs::create_directories(folder);
  // Pruning deletes a PNG that belongs to no listed file but leaves files of other types alone, so
  // only "notes.txt" should survive.
  std::ofstream(folder / "stale.png") << "x";
  std::ofstream(folder / "notes.txt") << "x";
  h.app.push_recent("/docs/other.png");  // not the active document's file: no thumbnail
  h.app.push_recent("/docs/t.png");
  EXPECT_EQ(files_in(folder),
            (std::set<std::string>{recent::thumb_name("/docs/t.png"), "notes.txt"}));
  const auto image = decode_file(folder / recent::thumb_name("/docs/t.png"));
  // 720 × 240 is halved to 360 × 120, so the proportions are kept.
  ASSERT_EQ(image.width, 360u);
  ASSERT_EQ(image.height, 120u);
  const auto rgba = image.to_rgba8();
  // Straight colour: 0.8, 0.4, 0.2 at alpha 0.5.
  EXPECT_NEAR(rgba[0], 204, 2);
  // 0.4 × 255 = 102. Colours multiplied by their alpha would come out as 102, 51 and 26 for the
  // three channels and fail.
  EXPECT_NEAR(rgba[1], 102, 2);
  EXPECT_NEAR(rgba[2], 51, 2);
  EXPECT_NEAR(rgba[3], 128, 1);
  // A texture is loaded once and again only when the file changes.
  auto& ctx = h.backend.ctx();
  const auto first = recent::texture(ctx, folder.string(), "/docs/t.png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), (std::array<std::size_t, 2>{360, 120}));
  // The same id means that the loaded texture was reused and the file was not turned into a new
  // one.
  EXPECT_EQ(recent::texture(ctx, folder.string(), "/docs/t.png")->id(), first->id());
  EXPECT_FALSE(recent::texture(ctx, folder.string(), "/docs/other.png"));
  // Only the file's time changes, not its content. Five seconds are more than the steps in which
  // file systems store times, so the change is sure to be seen.
  fs::last_write_time(
      folder / recent::thumb_name("/docs/t.png"),
      fs::last_write_time(folder / recent::thumb_name("/docs/t.png")) + std::chrono::seconds(5));
  EXPECT_NE(recent::texture(ctx, folder.string(), "/docs/t.png")->id(), first->id());
  // A limit of 0 deletes every thumbnail on the next push.
  h.app.engine.prefs.file_handling.recent_file_count = 0;
  h.app.push_recent("/docs/t.png");
  // Even the thumbnail of the active document's own file goes, as no path is on the list any more.
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"notes.txt"}));
}

// A Help address goes to the system's launcher; the toolkit's own way is asked when there is no
// launcher or it fails, and a launcher that fails (one not installed among them) is told.
TEST(HelpLinks, ALauncherThatCannotOpenIsToldAndTheToolkitAsked) {
  using Opened = corvanthel_base::Expected<void, UiError>;
  // Whether a launcher is provided and whether it succeeds, then what is expected: the toolkit
  // being asked and an error being told. Having no launcher is not an error, only one that fails
  // is.
  struct Case {
    const char* what;
    bool service;
    bool succeeds;
    bool toolkit_asked;
    bool told;
  };
  const Case cases[] = {{"no launcher", false, false, true, false},
                        {"a launcher that opens it", true, true, false, false},
                        {"a launcher that is not installed", true, false, true, true}};
  const std::string url = "https://example.org/help";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    corvanthel_ui::Services services;
    std::vector<std::string> asked;
    if (c.service)
      services.open_address = [&, c](std::string_view address) -> Opened {
        // Recorded before the outcome is decided, so a failing launcher counts as asked too.
        asked.emplace_back(address);
        if (c.succeeds) return {};
        return std::unexpected(
            UiError{UiErrorCode::Platform, "`xdg-open` is not installed (package xdg-utils)"});
      };
    Harness h(services);
    auto& ctx = h.backend.ctx();
    // Cleared first, so that an address found afterwards can only come from the call below.
    ctx.output_mut().open_url.reset();
    (void)links::open(h.app.services, h.app.ui_state, ctx, url);
    // The launcher is asked once, with the address unchanged, and is not tried again after a
    // failure.
    EXPECT_EQ(asked, c.service ? std::vector<std::string>{url} : std::vector<std::string>{});
    EXPECT_EQ(ctx.output_mut().open_url.has_value(), c.toolkit_asked);
    EXPECT_EQ(h.app.ui_state.status_error, c.told);
    if (c.told) {
      ASSERT_FALSE(h.app.ui_state.notices.empty());
      const Notice& n = h.app.ui_state.notices.back();
      EXPECT_TRUE(n.error);
      // The reason may stand in the title or in the first line of the notice, so both are
      // searched.
      const std::string all = n.title + (n.lines.empty() ? "" : n.lines[0]);
      EXPECT_NE(all.find("package xdg-utils"), std::string::npos) << all;
    } else {
      EXPECT_EQ(h.app.ui_state.status, "Opened " + url);
    }
  }
}

// The launcher runs off the interface thread: one that fails after it started is told when the
// system's events bring its failure to the frame.
TEST(HelpLinks, ALauncherThatFailsLaterIsTold) {
  // Shared, because the services are handed to the harness while the test still has to add an
  // event later.
  auto events = std::make_shared<std::vector<SystemEvent>>();
  corvanthel_ui::Services services;
  services.open_address = [](std::string_view) -> corvanthel_base::Expected<void, UiError> {
    return {};
  };
  // Each call hands over the waiting events and leaves the list empty, so a failure is delivered
  // to one frame only.
  services.system_events = [events] { return std::exchange(*events, {}); };
  Harness h(services);
  const std::string url = "https://example.org/help";
  (void)links::open(h.app.services, h.app.ui_state, h.backend.ctx(), url);
  h.frame();
  // The launcher reported success at once, so for now the address counts as opened.
  EXPECT_EQ(h.app.ui_state.status, "Opened " + url);
  EXPECT_FALSE(h.app.ui_state.status_error);
  events->push_back(
      system_event::LaunchFailed{url, "Launcher xdg-open failed with exit status: 3"});
  h.frame();
  ASSERT_FALSE(h.app.ui_state.notices.empty());
  EXPECT_TRUE(h.app.ui_state.notices.back().error);
  // The late failure replaces the earlier "Opened" text, and it names the address, since the user
  // may have done other things in between.
  EXPECT_EQ(h.app.ui_state.status,
            "Couldn't open " + url + ": Launcher xdg-open failed with exit status: 3");
  EXPECT_TRUE(h.app.ui_state.status_error);
}

TEST(HelpLinks, UnknownIdsHaveNoAddress) {
  // An id without a page, the empty one included, gives no result at all, so a caller can tell it
  // from a real address.
  for (const char* id : {"help.about", "help.websites", ""}) EXPECT_FALSE(links::url_for(id)) << id;
}

}  // namespace
}  // namespace recent_test
