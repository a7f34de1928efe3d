/*
 * Runs the preferences runtime headless, frame by frame, and checks what it does to the interface,
 * the preferences file, recovery copies and the history log. A test fills a PrefsPlatform, builds
 * a harness over its callbacks, changes preferences or documents directly, and steps frames; the
 * effects are then read from the app state or from the platform's records. Write retries are timed
 * by the backend's clock, while autosave passes follow the app's millisecond clock, so each test
 * advances the one it needs. Pure helpers such as the zoom factor, the merge and the dialog widths
 * are checked by tables without frames.
 */
#include "corvanthel_ui/prefs_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_fixture.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/theme.hpp"

namespace prefs_ui_test {
namespace {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace prefs_ui = corvanthel_ui::prefs_ui;
namespace uik = corvanthel_uikit;
using app_fixture::Harness;
using corvanthel_ui::Services;
using corvanthel_ui::UiError;
using corvanthel_ui::UiErrorCode;

// The name is the part that differs between recovered documents, so tests can match a reopened
// document to its entry by name.
corvanthel_doc::Document recovered_document(std::string name) {
  return corvanthel_doc::Document::with_background(
      std::move(name), 8, 6, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {1, 1, 1, 0}, 1});
}

// The platform services the runtime uses, recording what they are asked: a preferences file in
// memory that can refuse writes, a recovery store and a log file.
struct PrefsPlatform {
  // Empty means no file exists yet. A test may preset it before or after the harness is built, and
  // an accepted write replaces it whole.
  std::optional<std::string> file;
  // While set, every write fails with this text as the error message and leaves the file as it
  // was.
  std::optional<std::string> refusal;
  // Counts refused writes too, unlike writes below, so retries can be seen even when nothing
  // reaches the file.
  int write_attempts = 0;
  // The full text of each accepted write, oldest first.
  std::vector<std::string> writes;
  // One recovery entry is offered per name, in this order.
  std::vector<std::string> recovered_names;
  // How often the recovery store was listed, which shows whether the runtime looked there at all.
  int listings = 0;
  // Document id and recovery key, in the order the runtime claimed them.
  std::vector<std::pair<std::uint64_t, std::string>> adopted;
  // While set, autosaves fail with this message and are not recorded.
  std::optional<std::string> autosave_refusal;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> autosaves;  // document id, revision
  std::vector<std::uint64_t> discards;
  // Path and text of each append; one call makes one element, so batching is visible.
  std::vector<std::pair<std::string, std::string>> appended;

  // The callbacks capture this object by address. It must stay in place and outlive the harness
  // that gets them, which is why tests declare the platform before the harness.
  Services services() {
    // Starts from the fixture's services so that those not replaced below keep the fixture's
    // behaviour.
    Services s = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    s.prefs_read = [this] { return file; };
    s.prefs_write = [this](std::string_view text) -> corvanthel_base::Expected<void, UiError> {
      // Counted before the refusal is checked, so a failed write still shows up as an attempt.
      ++write_attempts;
      if (refusal) return std::unexpected(UiError{UiErrorCode::File, *refusal});
      file = std::string(text);
      writes.emplace_back(text);
      return {};
    };
    s.recovered = [this] {
      ++listings;
      std::vector<corvanthel_ui::Recovered> out;
      // Keys follow the position: entry 0 is "key-0" and also carries a file path, while later
      // entries have none, like documents that were not saved to a file.
      for (std::size_t i = 0; i < recovered_names.size(); ++i)
        out.push_back({recovered_document(recovered_names[i]), "key-" + std::to_string(i),
                       i == 0 ? std::optional<std::string>("/tmp/a.png") : std::nullopt});
      return out;
    };
    s.adopt_recovery = [this](corvanthel_doc::DocId id, std::string_view key) {
      adopted.emplace_back(id.value, std::string(key));
    };
    s.autosave_doc =
        [this](std::shared_ptr<const corvanthel_doc::Document> doc, std::uint64_t revision,
               std::optional<std::string>) -> corvanthel_base::Expected<void, UiError> {
      if (autosave_refusal) return std::unexpected(UiError{UiErrorCode::File, *autosave_refusal});
      autosaves.emplace_back(doc->id.value, revision);
      return {};
    };
    s.discard_recovery = [this](corvanthel_doc::DocId id) { discards.push_back(id.value); };
    s.append_text = [this](std::string_view path,
                           std::string_view text) -> corvanthel_base::Expected<void, UiError> {
      appended.emplace_back(std::string(path), std::string(text));
      return {};
    };
    return s;
  }
};

// The edit is applied before the harness exists, so the values count as the session's starting
// preferences and not as a change to be saved. It must hold a callable, since it is called
// unconditionally.
corvanthel_engine::Session prefs_session(const std::function<void(prefs::Preferences&)>& edit) {
  corvanthel_engine::Session s = app_fixture::english_session();
  edit(s.prefs);
  return s;
}

// Builds a harness of 800 by 600 points over the platform; the scale test relies on that width.
// Loading happens during construction, so anything the runtime should find at launch must be in
// the platform beforehand.
std::unique_ptr<Harness> prefs_harness(PrefsPlatform& platform,
                                       const std::function<void(prefs::Preferences&)>& edit = {}) {
  // An empty std::function throws when called, so a missing edit is replaced by one that does
  // nothing.
  return std::make_unique<Harness>(uik::Vec2{800.0f, 600.0f},
                                   prefs_session(edit ? edit : [](prefs::Preferences&) {}),
                                   platform.services());
}

// A preference changed the way the interface changes one in place.
void change_a_pref(Harness& h) {
  // Raises the autosave interval by one minute, a value that is easy to find again in the written
  // file.
  ++h.app.engine.prefs.file_handling.autosave_minutes;
  // The revision has to move with the value: it is the sign that the preferences differ from what
  // was last saved.
  ++h.app.engine.prefs_revision;
}

TEST(PrefsRuntimeScale, ZoomFactorByPreferenceScreenAndMonitor) {
  using S = prefs::UiScale;
  // Stands for a scale or size the platform could not measure; it must not leak into the resulting
  // factor.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    S scale;
    std::optional<float> native;
    // Measured in points at the zoom in force, so it shrinks when the zoom grows.
    std::optional<uik::Vec2> monitor;
    // The factor already in force, needed to turn the monitor's size back into its unzoomed size.
    float zoom;
    float expected;
  };
  // The automatic rows double the scale when the shorter side reaches 2160, in either orientation;
  // 2100 is not enough. With zoom 2 in force a monitor reports 1920 × 1080, which times 2 is 3840
  // × 2160 again, so the answer stays 2. Without that multiplication the factor would flip between
  // 2 and 1. A NaN side or a missing monitor gives 1, and a negative native scale counts as 1.
  const Case cases[] = {
      {S::P100, 2.0f, std::nullopt, 1.0f, 0.5f},  // one physical pixel per point
      {S::P150, 1.0f, std::nullopt, 1.0f, 1.5f},
      {S::P75, 1.0f, std::nullopt, 1.0f, 0.75f},
      {S::P300, 1.5f, std::nullopt, 1.0f, 2.0f},
      {S::Auto, 1.0f, uik::Vec2{3840.0f, 2160.0f}, 1.0f, 2.0f},
      {S::Auto, 1.0f, uik::Vec2{2160.0f, 3840.0f}, 1.0f, 2.0f},  // portrait
      {S::Auto, 1.0f, uik::Vec2{3840.0f, 2100.0f}, 1.0f, 1.0f},
      {S::Auto, 1.0f, uik::Vec2{1920.0f, 1080.0f}, 1.0f, 1.0f},
      {S::Auto, 1.0f, uik::Vec2{1920.0f, 1080.0f}, 2.0f, 2.0f},  // 3840 × 2160 at zoom 2
      {S::Auto, 2.0f, uik::Vec2{1920.0f, 1080.0f}, 1.0f, 1.0f},  // native 2 already
      {S::Auto, 1.25f, std::nullopt, 1.0f, 1.0f},
      {S::Auto, nan, uik::Vec2{3840.0f, 2160.0f}, 1.0f, 2.0f},  // unknown scale counts as 1
      {S::P200, -1.0f, std::nullopt, 1.0f, 2.0f},
      {S::Auto, 1.0f, uik::Vec2{nan, 2160.0f}, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << prefs::kUiScaleNames.name(c.scale) << " native "
                                    << c.native.value_or(0.0f) << " zoom " << c.zoom);
    EXPECT_FLOAT_EQ(prefs_ui::zoom_for(c.scale, c.native, c.monitor, c.zoom), c.expected);
  }
}

// Zooming by 2 doubles the pixels per point and halves everything measured in points: the window
// goes from 800 × 600 to 400 × 300, and pointer positions shrink alike so that clicks still land
// on what is under them.
TEST(PrefsRuntimeScale, ZoomedInputHasLargerPixelsAndSmallerWindowPoints) {
  uik::RawInput in;
  in.pixels_per_point = 2.0f;
  in.screen_rect = uik::Rect{{0.0f, 0.0f}, {800.0f, 600.0f}};
  in.events.push_back(uik::event::PointerMoved{{100.0f, 50.0f}});
  uik::event::PointerButtonEvent press;
  press.pos = {40.0f, 30.0f};
  in.events.push_back(press);
  // zoom_input edits its argument in place, so the neutral factor is tried on a copy and the
  // original stays fresh for the factor of 2.
  uik::RawInput unchanged = in;
  prefs_ui::zoom_input(unchanged, 1.0f);
  EXPECT_EQ(unchanged.screen_rect->max.x, 800.0f);
  prefs_ui::zoom_input(in, 2.0f);
  EXPECT_EQ(in.pixels_per_point, 4.0f);
  EXPECT_EQ(in.screen_rect->max.x, 400.0f);
  EXPECT_EQ(in.screen_rect->max.y, 300.0f);
  EXPECT_EQ(std::get<uik::event::PointerMoved>(in.events[0]).pos.x, 50.0f);
  // Positions inside button events are scaled as well as those of plain moves: 30 / 2 = 15.
  EXPECT_EQ(std::get<uik::event::PointerButtonEvent>(in.events[1]).pos.y, 15.0f);

  // The factor of the preference reaches the frame's scale: 300 % on a screen of scale 1.
  PrefsPlatform platform;
  auto h = prefs_harness(
      platform, [](prefs::Preferences& p) { p.interface.ui_scale = prefs::UiScale::P300; });
  h->frame();
  h->frame();
  EXPECT_FLOAT_EQ(corvanthel_ui::prefs_ui::runtime(h->app).zoom, 3.0f);
  EXPECT_FLOAT_EQ(h->backend.ctx().pixels_per_point(), 3.0f);
  // The 800 points of the harness window become about 266.7, hence the tolerance for rounding.
  EXPECT_NEAR(h->backend.ctx().screen_rect().width(), 800.0f / 3.0f, 1e-3f);
}

// Small is the neutral size with factor 1; the other sizes are relative to it.
TEST(PrefsRuntimeScale, FontFactors) {
  using F = prefs::UiFontSize;
  const std::pair<F, float> cases[] = {{F::Tiny, 0.85f},
                                       {F::Small, 1.0f},
                                       {F::Medium, 1.15f},
                                       {F::Large, 1.3f},
                                       {F::ExtraLarge, 1.5f}};
  for (const auto& [size, factor] : cases) EXPECT_FLOAT_EQ(prefs_ui::font_factor(size), factor);
}

// The link works in both directions, so the runtime has to tell which side moved since the last
// frame; otherwise one side would overwrite the other's change.
TEST(PrefsRuntimeTheme, PreferenceAndInterfaceThemeFollowEachOther) {
  PrefsPlatform platform;
  auto h = prefs_harness(platform,
                         [](prefs::Preferences& p) { p.interface.theme = prefs::Theme::Ocean; });
  h->frame();
  EXPECT_EQ(h->app.ui_state.theme, corvanthel_ui::ThemeKind::Ocean);
  EXPECT_EQ(corvanthel_ui::Tokens::get(h->backend.ctx()).kind, corvanthel_ui::ThemeKind::Ocean);
  // Adopting the starting preference is not a change, so no file is written for it.
  EXPECT_TRUE(platform.writes.empty());

  // Switched without the preference, as "Next Theme" does: the preference and the file follow
  // in the next frame's tick.
  h->app.set_theme(h->backend.ctx(), corvanthel_ui::ThemeKind::Pearl);
  h->frame();
  EXPECT_EQ(h->app.engine.prefs.interface.theme, prefs::Theme::Pearl);
  ASSERT_EQ(platform.writes.size(), 1u);
  EXPECT_EQ(*app_fixture::parse(platform.writes[0]).find("interface")->find("theme"),
            json::Value("pearl"));

  // The preference changed: the interface follows it, and nothing is written back over it.
  ASSERT_TRUE(h->app.engine.execute(
      "prefs.set", json::Object{{"path", "interface.theme"}, {"value", "midnight"}}));
  h->frame();
  EXPECT_EQ(h->app.ui_state.theme, corvanthel_ui::ThemeKind::Midnight);
  EXPECT_EQ(h->app.engine.prefs.interface.theme, prefs::Theme::Midnight);
}

// Tooltips need both switches. With either one off the delay becomes infinite, so a hover can't
// last long enough to show one.
TEST(PrefsRuntimeTooltips, DelayOnlyWhenBothPreferencesShowThem) {
  const std::pair<bool, bool> cases[] = {
      {true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& [interface, tools] : cases) {
    PrefsPlatform platform;
    auto h = prefs_harness(platform, [&](prefs::Preferences& p) {
      p.interface.show_tooltips = interface;
      p.tools.show_tooltips = tools;
    });
    h->frame();
    const double delay = h->backend.ctx().style().interaction.tooltip_delay;
    if (interface && tools)
      EXPECT_DOUBLE_EQ(delay, 0.35);
    else
      EXPECT_TRUE(std::isinf(delay)) << interface << tools;
  }
}

TEST(PrefsRuntimeCanvasStyle, CheckerAndGamutColoursByPreference) {
  using C = prefs::CheckerColors;
  // The expected colours are given as 0 to 255 per channel, while the style holds 0 to 1.
  struct Row {
    C colors;
    std::array<int, 3> light, dark;
  };
  const Row rows[] = {
      {C::Light, {255, 255, 255}, {204, 204, 204}},
      {C::Medium, {153, 153, 153}, {102, 102, 102}},
      {C::Dark, {102, 102, 102}, {51, 51, 51}},
      {C::Red, {255, 255, 255}, {255, 204, 204}},
      {C::Orange, {255, 255, 255}, {255, 229, 204}},
      {C::Green, {255, 255, 255}, {204, 255, 204}},
      {C::Blue, {255, 255, 255}, {204, 229, 255}},
      {C::Purple, {255, 255, 255}, {229, 204, 255}},
      {C::Custom, {0x12, 0x34, 0x56}, {0xab, 0xcd, 0xef}},
  };
  // Converts each expected channel before comparing, for example 102 / 255 = 0.4, and names the
  // failing channel by its index.
  const auto expect_rgb = [](const std::array<float, 3>& got, std::array<int, 3> want) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], float(want[i]) / 255.0f) << i;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(prefs::kCheckerColorsNames.name(row.colors));
    prefs::Preferences p;
    p.transparency_and_gamut.grid_colors = row.colors;
    p.transparency_and_gamut.custom_light = "#123456";
    // Written without a number sign and with spaces around it, to show that both are accepted. The
    // custom texts are set for every row but must matter for the Custom one alone.
    p.transparency_and_gamut.custom_dark = " abcdef ";
    const prefs_ui::CanvasStyle style = prefs_ui::canvas_style(p);
    expect_rgb(style.light, row.light);
    expect_rgb(style.dark, row.dark);
  }
  // Unreadable custom colours and gamut colour fall back; sizes and the opacity.
  prefs::Preferences p;
  auto& t = p.transparency_and_gamut;
  t.grid_colors = C::Custom;
  // One digit short, so the light colour falls back to white; the dark text has six characters
  // that are not hexadecimal and falls back to 204 grey.
  t.custom_light = "#12345";
  t.custom_dark = "zzzzzz";
  // Colour names are not understood, so the gamut colour falls back to mid grey, 128 per channel.
  t.gamut_warning_color = "red";
  // A percentage in the preferences, a fraction in the style: 40 becomes 0.4.
  t.gamut_warning_opacity = 40;
  prefs_ui::CanvasStyle style = prefs_ui::canvas_style(p);
  expect_rgb(style.light, {255, 255, 255});
  expect_rgb(style.dark, {204, 204, 204});
  expect_rgb(style.gamut, {128, 128, 128});
  EXPECT_FLOAT_EQ(style.gamut_opacity, 0.4f);
  t.gamut_warning_color = "#ff8000";
  expect_rgb(prefs_ui::canvas_style(p).gamut, {255, 128, 0});
  // The cell edge in points, the one the CPU canvas draws too.
  const std::pair<prefs::CheckerSize, float> sizes[] = {{prefs::CheckerSize::None, 0.0f},
                                                        {prefs::CheckerSize::Small, 8.0f},
                                                        {prefs::CheckerSize::Medium, 16.0f},
                                                        {prefs::CheckerSize::Large, 32.0f}};
  for (const auto& [size, edge] : sizes) {
    t.grid_size = size;
    EXPECT_FLOAT_EQ(prefs_ui::canvas_style(p).checker_size, edge);
  }
}

// The waits double from 2 s and stop growing at 30 s. The status line reports the first failure
// and a notice appears with the third, so a brief problem stays unobtrusive and a lasting one is
// explained.
TEST(PrefsRuntimeWrite, FailingWritesAreRetriedWithGrowingDelaysAndANoticeOnTheThird) {
  PrefsPlatform platform;
  // Holds a member the preferences don't know. It must not cause a write by itself, and it must
  // still be there after the save at the end.
  platform.file = R"({"elsewhere": 1})";
  auto h = prefs_harness(platform);
  h->frame();
  EXPECT_EQ(platform.write_attempts, 0);  // nothing changed, nothing written
  platform.refusal = "disk full";
  change_a_pref(*h);
  h->frame();
  ASSERT_EQ(platform.write_attempts, 1);
  EXPECT_EQ(h->app.ui_state.status, "Couldn't save preferences: disk full. Retrying…");
  EXPECT_TRUE(h->app.ui_state.status_error);
  EXPECT_TRUE(h->app.ui_state.notices.empty());
  // Cleared so that the check after the loop can tell whether a later failure posts the message
  // again.
  h->app.ui_state.status.clear();

  // Each wait: nothing a little before it ends, one attempt after it.
  int attempts = 1;
  // Failures 2 to 7 follow. The notice is due after 2 + 4 = 6 s, when the third attempt fails, and
  // the later failures must not add another.
  for (const double wait : {2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
    SCOPED_TRACE(wait);
    h->backend.advance_time(wait - 0.1);
    h->frame();
    EXPECT_EQ(platform.write_attempts, attempts);
    h->backend.advance_time(0.1);
    h->frame();
    // The macro evaluates its arguments once, so the expected count goes up by exactly one per
    // wait.
    EXPECT_EQ(platform.write_attempts, ++attempts);
    const auto& notices = h->app.ui_state.notices;
    if (attempts < 3) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);  // posted on the third failure only
      EXPECT_EQ(notices[0].title, "Preferences can't be saved");
      EXPECT_EQ(notices[0].lines,
                (std::vector<std::string>{"disk full",
                                          "Ondrel keeps retrying; until a save succeeds, "
                                          "preference changes are lost when it closes."}));
    }
  }
  EXPECT_EQ(h->app.ui_state.status, "");  // the retry message came once

  // A change made meanwhile is tried no later than 2 s after the last failure.
  platform.refusal.reset();
  // The pending retry is 30 s away at this point; a fresh change pulls it in to 2 s after the last
  // failure, here 1.8 + 0.2.
  change_a_pref(*h);
  h->backend.advance_time(1.8);
  h->frame();
  EXPECT_EQ(platform.write_attempts, attempts);
  h->backend.advance_time(0.2);
  h->frame();
  EXPECT_EQ(platform.write_attempts, attempts + 1);
  EXPECT_EQ(h->app.ui_state.status, "Preferences saved");
  EXPECT_FALSE(h->app.ui_state.status_error);
  // Success also withdraws the notice, which would otherwise go on claiming that saving fails.
  EXPECT_TRUE(h->app.ui_state.notices.empty());
  // Merged into the file: the member another program wrote survives.
  ASSERT_EQ(platform.writes.size(), 1u);
  const json::Value written = app_fixture::parse(platform.writes[0]);
  EXPECT_EQ(*written.find("elsewhere"), json::Value(1));
  // The default of 10 minutes was raised twice in this test, once before the failures and once
  // after.
  EXPECT_EQ(*written.find("fileHandling")->find("autosaveMinutes"), json::Value(12));
  // With the save done there is nothing pending, so another frame makes no attempt.
  h->frame();
  EXPECT_EQ(platform.write_attempts, attempts + 1);
}

// A three-way merge: the difference between the old and the new value of this run is applied to
// the target, which is what the file holds now. Members this run left alone keep the target's
// state, even if that means they are gone.
TEST(PrefsRuntimeWrite, MergeKeepsWhatOthersChangedAndDropsWhatThisRunRemoved) {
  struct Case {
    const char* name;
    const char* old_value;
    const char* new_value;
    const char* target;
    const char* expected;
  };
  // Objects are merged member by member at every depth. In the nested row p goes from 1 to 2 here
  // while another program set q to 9 and added o, and the result keeps all three. Where either
  // side is not an object there is nothing to merge into, so the new value replaces the target's.
  // A member removed here goes even if its value in the file has changed since.
  const Case cases[] = {
      {"nothing changed here", R"({"a":1})", R"({"a":1})", R"({"a":5,"z":2})", R"({"a":5,"z":2})"},
      {"a changed member", R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":7})",
       R"({"a":2,"b":7})"},
      {"an added member", R"({"a":1})", R"({"a":1,"n":[1]})", R"({"a":1,"x":0})",
       R"({"a":1,"n":[1],"x":0})"},
      {"a removed member", R"({"a":1,"r":2})", R"({"a":1})", R"({"a":1,"r":3,"x":0})",
       R"({"a":1,"x":0})"},
      {"removed elsewhere, unchanged here", R"({"a":1,"k":2})", R"({"a":2,"k":2})", R"({"a":1})",
       R"({"a":2})"},
      {"removed elsewhere, changed here", R"({"k":2})", R"({"k":3})", R"({})", R"({"k":3})"},
      {"nested", R"({"s":{"p":1,"q":1}})", R"({"s":{"p":2,"q":1}})", R"({"s":{"p":1,"q":9,"o":0}})",
       R"({"s":{"o":0,"p":2,"q":9}})"},
      {"not objects", R"({"s":[1]})", R"({"s":[2]})", R"({"s":{"x":1}})", R"({"s":[2]})"},
      {"target not an object below", R"({"s":{"p":1}})", R"({"s":{"p":2}})", R"({"s":3})",
       R"({"s":{"p":2}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value target = app_fixture::parse(c.target);
    prefs_ui::merge_changes(app_fixture::parse(c.old_value), app_fixture::parse(c.new_value),
                            target);
    EXPECT_EQ(target, app_fixture::parse(c.expected));
  }
}

// Both instances start without a file, so the second one's memory still holds the old value of the
// first one's preference. Writing its whole state would undo that change; merging into the file as
// it is at the moment of writing keeps it.
TEST(PrefsRuntimeWrite, TwoInstancesShareOneFile) {
  PrefsPlatform platform;
  auto first = prefs_harness(platform);
  auto second = prefs_harness(platform);
  first->frame();
  second->frame();
  // Each changes a different preference; the second writes last and keeps the first's change.
  first->app.engine.prefs.general.beep_when_done = true;
  ++first->app.engine.prefs_revision;
  first->frame();
  second->app.engine.prefs.interface.show_tooltips = false;
  ++second->app.engine.prefs_revision;
  second->frame();
  ASSERT_EQ(platform.writes.size(), 2u);
  const json::Value file = app_fixture::parse(*platform.file);
  EXPECT_EQ(*file.find("general")->find("beepWhenDone"), json::Value(true));
  EXPECT_EQ(*file.find("interface")->find("showTooltips"), json::Value(false));
}

// When the current text can't be used as a base for merging, the full preferences are written.
// Valid JSON that isn't an object and an object followed by stray text count as unusable too.
TEST(PrefsRuntimeWrite, AnUnreadableFileIsReplacedWhole) {
  for (const char* text : {"{not json", "[1, 2]", "{} x"}) {
    PrefsPlatform platform;
    auto h = prefs_harness(platform);
    // Set after the harness is built, so launch doesn't see this text and it is met first by the
    // save.
    platform.file = text;
    change_a_pref(*h);
    h->frame();
    ASSERT_EQ(platform.writes.size(), 1u) << text;
    EXPECT_EQ(app_fixture::parse(platform.writes[0]), h->app.engine.prefs_value()) << text;
  }
}

// A pass hands over documents that are unsaved and have changed since their last copy. Time is in
// milliseconds: the first frame at 5000 sets the deadline to 65000, so 64999 is too early and
// 65000 is due.
TEST(PrefsRuntimeAutosave, ScheduleOfUnsavedDocuments) {
  PrefsPlatform platform;
  auto h =
      prefs_harness(platform, [](prefs::Preferences& p) { p.file_handling.autosave_minutes = 0; });
  double now = 5000.0;
  h->app.clock_ms = [&] { return now; };
  h->add_document("a");
  h->add_document("b");
  auto& docs = h->app.engine.documents;
  const std::uint64_t a = docs[0].doc->id.value, b = docs[1].doc->id.value;
  // Moving the revision away from the saved one is what makes a document unsaved; its content
  // needn't change.
  docs[0].revision = 5;  // unsaved; b is saved
  h->frame();            // the first pass is one interval away: 0 minutes count as 1
  now += 59999.0;
  h->frame();
  EXPECT_TRUE(platform.autosaves.empty());
  now += 1.0;
  h->frame();
  EXPECT_EQ(platform.autosaves, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{a, 5}}));
  // Unchanged since its copy: not handed over again; changed: handed over at the next pass.
  now += 60000.0;
  h->frame();
  EXPECT_EQ(platform.autosaves.size(), 1u);
  docs[0].revision = 6;
  docs[1].revision = 9;
  now += 60000.0;
  h->frame();
  EXPECT_EQ(platform.autosaves,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{a, 5}, {a, 6}, {b, 9}}));

  // A failed autosave is told and tried at the next pass.
  platform.autosave_refusal = "crash recovery is busy";
  // The refused copy must not count as made, or revision 7 would be taken for unchanged at the
  // next pass and skipped.
  docs[0].revision = 7;
  now += 60000.0;
  h->frame();
  EXPECT_EQ(h->app.ui_state.status, "Autosave failed: crash recovery is busy");
  platform.autosave_refusal.reset();
  now += 60000.0;
  h->frame();
  EXPECT_EQ(platform.autosaves.back(), (std::pair<std::uint64_t, std::uint64_t>{a, 7}));

  // Saved and closed documents lose their recovery entries in the next frame.
  EXPECT_TRUE(platform.discards.empty());
  // Equal revisions mean saved, so the recovery copy of a is no longer needed. No time passes
  // here: discarding doesn't wait for an autosave pass.
  docs[0].saved_revision = docs[0].revision;
  h->frame();
  EXPECT_EQ(platform.discards, std::vector<std::uint64_t>{a});
  // Closing is seen by the document missing from the list. It was still unsaved at revision 9, and
  // its entry goes all the same.
  docs.erase(docs.begin() + 1);
  h->frame();
  EXPECT_EQ(platform.discards, (std::vector<std::uint64_t>{a, b}));
  // Each entry is discarded once; later frames must not repeat it.
  h->frame();
  EXPECT_EQ(platform.discards.size(), 2u);
}

// The schedule reads the interval and the switch from the preferences in each frame, so the
// changes here take effect without a new preferences revision.
TEST(PrefsRuntimeAutosave, AShortenedIntervalIsPulledInAndOffStopsThePasses) {
  PrefsPlatform platform;
  auto h = prefs_harness(platform);  // 10 minutes
  double now = 0.0;
  h->app.clock_ms = [&] { return now; };
  h->add_document("a");
  h->app.engine.documents[0].revision = 3;
  h->frame();
  h->app.engine.prefs.file_handling.autosave_minutes = 1;
  now += 1000.0;
  h->frame();  // the deadline 10 minutes away moves to 1 minute from now
  // The first deadline was 600000; the shortened interval seen at 1000 moves it to 61000, which is
  // reached here.
  now += 60000.0;
  h->frame();
  EXPECT_EQ(platform.autosaves.size(), 1u);
  h->app.engine.prefs.file_handling.autosave = false;
  h->app.engine.documents[0].revision = 4;
  // Ten intervals pass with an unsaved change waiting, yet nothing is handed over while autosave
  // is off.
  now += 600000.0;
  h->frame();
  EXPECT_EQ(platform.autosaves.size(), 1u);
}

// Detailed lines hold the label, two spaces, the command id and its parameters as JSON; concise
// lines hold the label alone; the sessions form keeps just the commands that create or open a
// document.
TEST(PrefsRuntimeHistoryLog, ThreeFormsOfTheLog) {
  struct Case {
    prefs::LogDetail detail;
    prefs::LogDestination destination;
    const char* expected;
  };
  // Parameters are printed with sorted keys, so height comes before width although the journal
  // entry was parsed the other way round. A command without a known label is shown by its id, and
  // missing parameters print as null. The Both destination still writes the file, while Metadata
  // leaves it untouched.
  const Case cases[] = {
      {prefs::LogDetail::Detailed, prefs::LogDestination::TextFile,
       "New  file.new {\"height\":4,\"width\":8}\nImage Size  image.imageSize {\"width\":3}\n"
       "layer.unknownThing  layer.unknownThing null\nOpen As  file.openAs {}\n"},
      {prefs::LogDetail::Concise, prefs::LogDestination::Both,
       "New\nImage Size\nlayer.unknownThing\nOpen As\n"},
      {prefs::LogDetail::SessionsOnly, prefs::LogDestination::TextFile, "New\nOpen As\n"},
      {prefs::LogDetail::Concise, prefs::LogDestination::Metadata, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(prefs::kLogDetailNames.name(c.detail));
    PrefsPlatform platform;
    auto h = prefs_harness(platform, [&](prefs::Preferences& p) {
      p.history_log.enabled = true;
      p.history_log.destination = c.destination;
      p.history_log.detail = c.detail;
      p.history_log.file_path = "/logs/history.txt";
    });
    h->frame();
    auto& journal = h->app.engine.journal;
    journal.emplace_back("file.new", app_fixture::parse(R"({"width":8,"height":4})"));
    journal.emplace_back("image.imageSize", app_fixture::parse(R"({"width":3})"));
    journal.emplace_back("layer.unknownThing", json::Value());
    journal.emplace_back("file.openAs", json::Object{});
    h->frame();
    h->frame();  // nothing new: nothing appended
    if (c.expected == nullptr) {
      EXPECT_TRUE(platform.appended.empty());
      continue;
    }
    // Four journal entries from one frame arrive as a single append, in journal order.
    ASSERT_EQ(platform.appended.size(), 1u);
    EXPECT_EQ(platform.appended[0].first, "/logs/history.txt");
    EXPECT_EQ(platform.appended[0].second, c.expected);
  }
}

// Recovery runs while the harness is built, before any frame. The last entry becomes the active
// document, and with recovery off the store is not even listed.
TEST(PrefsRuntimeLoad, RecoveredDocumentsReopenUnsavedOnlyWhenAskedFor) {
  struct Case {
    std::vector<std::string> names;
    bool recover;
    const char* status;
  };
  const Case cases[] = {
      {{"one"}, true, "Recovered 1 document"},
      {{"one", "two", "three"}, true, "Recovered 3 documents"},
      {{}, true, ""},
      {{"one"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    PrefsPlatform platform;
    platform.recovered_names = c.names;
    auto h = prefs_harness(
        platform, [&](prefs::Preferences& p) { p.file_handling.recover_on_launch = c.recover; });
    // The store is read once per launch; reading it again could offer documents that are already
    // open.
    EXPECT_EQ(platform.listings, c.recover ? 1 : 0);
    EXPECT_EQ(h->app.ui_state.status, c.status);
    const auto& docs = h->app.engine.documents;
    ASSERT_EQ(docs.size(), c.recover ? c.names.size() : 0u);
    ASSERT_EQ(platform.adopted.size(), docs.size());
    // Each reopened document claims its entry under its own id, which ties the existing copy to
    // the open document. The saved revision of 0 keeps it unsaved even when it has a path.
    for (std::size_t i = 0; i < docs.size(); ++i) {
      EXPECT_EQ(docs[i].doc->name, c.names[i]);
      EXPECT_EQ(docs[i].saved_revision, 0u);
      EXPECT_TRUE(docs[i].dirty());
      EXPECT_EQ(platform.adopted[i], (std::pair<std::uint64_t, std::string>{
                                         docs[i].doc->id.value, "key-" + std::to_string(i)}));
    }
    if (!docs.empty()) {
      EXPECT_EQ(docs[0].path, std::optional<std::string>("/tmp/a.png"));
      EXPECT_EQ(h->app.engine.active_doc()->doc->name, c.names.back());
    }
    // Their recovery copies are current: no autosave until they change.
    double now = 0.0;
    h->app.clock_ms = [&] { return now; };
    h->frame();
    // The default interval is 10 minutes, so this frame reaches the deadline set by the one before
    // it.
    now += 10 * 60000.0;
    h->frame();
    EXPECT_TRUE(platform.autosaves.empty());
  }
}

// A file that names a single preference is enough, and the defaults around it are not written back
// at launch. Text that can't be parsed leads to a reset and a status message that says so.
TEST(PrefsRuntimeLoad, TheFileIsLoadedAndAReportShown) {
  PrefsPlatform platform;
  platform.file = R"({"version":1,"interface":{"theme":"pearl"}})";
  auto h = prefs_harness(platform);
  EXPECT_EQ(h->app.engine.prefs.interface.theme, prefs::Theme::Pearl);
  h->frame();
  EXPECT_EQ(h->app.ui_state.theme, corvanthel_ui::ThemeKind::Pearl);
  EXPECT_TRUE(platform.writes.empty());

  PrefsPlatform broken;
  broken.file = "{not json";
  auto reset = prefs_harness(broken);
  EXPECT_TRUE(reset->app.ui_state.status.starts_with("Preferences were reset: "))
      << reset->app.ui_state.status;
}

// The names of the gradient groups in a preferences form.
std::vector<std::string> gradient_groups(const json::Value& form) {
  std::vector<std::string> names;
  const json::Value* presets = form.find("presets");
  const json::Value* groups = presets != nullptr ? presets->find("gradients") : nullptr;
  if (groups == nullptr || !groups->is_array()) return names;
  for (const json::Value& group : groups->as_array())
    if (const json::Value* name = group.find("name"); name != nullptr && name->is_string())
      names.push_back(name->as_string());
  return names;
}

bool has_group(const json::Value& form, std::string_view name) {
  return std::ranges::count(gradient_groups(form), name) > 0;
}

// The record of what was written holds the built-in preset lists every session shares; a
// session's own edit reaches its file and its next start, and no other session.
TEST(PrefsRuntimeLoad, TheRecordFollowsPresetEditsOfItsOwnSessionOnly) {
  PrefsPlatform platform, elsewhere;
  auto first = prefs_harness(platform);
  auto other = prefs_harness(elsewhere);
  first->frame();
  other->frame();
  // The expectation reports a missing record and the code goes on, because a fatal assertion can't
  // be used in a lambda that returns a value; the null fallback avoids reading an empty optional.
  const auto record = [](const Harness& h) {
    EXPECT_TRUE(corvanthel_ui::prefs_ui::runtime(h.app).written.has_value());
    return corvanthel_ui::prefs_ui::runtime(h.app).written
               ? corvanthel_ui::prefs_ui::runtime(h.app).written->whole()
               : json::Value();
  };
  // Taken from the session that won't be edited and kept by value, as the reference for every
  // later comparison.
  const json::Value fresh = record(*other);
  ASSERT_FALSE(gradient_groups(fresh).empty());
  EXPECT_EQ(record(*first), fresh);
  EXPECT_EQ(fresh, other->app.engine.prefs_value());

  ASSERT_TRUE(first->app.run("gradient.presets.edit",
                             json::Object{{"action", "newGroup"}, {"name", "Mine"}}));
  first->frame();
  ASSERT_EQ(platform.writes.size(), 1u);
  const json::Value file = app_fixture::parse(platform.writes[0]);
  EXPECT_TRUE(has_group(file, "Mine"));
  // The preset lists are compared as a whole, so an edit that saved the new group but lost a
  // built-in one would be noticed.
  EXPECT_EQ(*file.find("presets"), *first->app.engine.prefs_value().find("presets"));
  EXPECT_EQ(record(*first), first->app.engine.prefs_value());

  // Another session, open already or started after the edit, keeps the built-in lists.
  auto later = prefs_harness(elsewhere);
  for (Harness* h : {other.get(), later.get()}) {
    h->frame();
    EXPECT_FALSE(has_group(record(*h), "Mine"));
    EXPECT_FALSE(has_group(h->app.engine.prefs_value(), "Mine"));
    EXPECT_EQ(record(*h), fresh);
  }
  EXPECT_TRUE(elsewhere.writes.empty());

  // The next start reads the edit, and as its record matches the file it writes nothing.
  auto restarted = prefs_harness(platform);
  // If the record didn't include the edited presets, this frame would see a difference and save a
  // second time.
  restarted->frame();
  EXPECT_TRUE(has_group(restarted->app.engine.prefs_value(), "Mine"));
  EXPECT_EQ(record(*restarted), restarted->app.engine.prefs_value());
  EXPECT_EQ(platform.writes.size(), 1u);
}

// Dialogs of this module are marked by the "__prefsui" field, which holds their kind. Recognition,
// width and the host's window size all go by that field.
TEST(PrefsDialogEntries, OpenedEntriesAreRecognisedAndSized) {
  Harness h;
  const std::uint64_t first = prefs_ui::open_kind(
      h.app, "prefs", "Preferences", app_fixture::parse(R"({"section":"general","__label":"P"})"));
  // A number in place of an object adds no fields, so the dialog is left with its kind and its
  // title as the label.
  const std::uint64_t second =
      prefs_ui::open_kind(h.app, "presetsIO", "Export Presets", json::Value(3));
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 2u);
  EXPECT_NE(first, second);
  const corvanthel_ui::Dialog& opened = h.app.ui_state.dialogs[0];
  EXPECT_EQ(opened.id, first);
  // The fields are copied over the module's own values.
  EXPECT_EQ(json::Value(opened.fields),
            app_fixture::parse(R"({"__prefsui":"prefs","__label":"P","section":"general"})"));
  EXPECT_EQ(json::Value(h.app.ui_state.dialogs[1].fields),
            app_fixture::parse(R"({"__prefsui":"presetsIO","__label":"Export Presets"})"));
  // A closed dialog's id is not given again.
  h.app.ui_state.dialogs.erase(h.app.ui_state.dialogs.begin());
  // One dialog is left in the list at this point, so an id derived from the list's length could
  // repeat an earlier one.
  const std::uint64_t third =
      prefs_ui::open_kind(h.app, "mismatch", "Embedded Profile Mismatch", {});
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);

  struct Case {
    const char* values;
    bool owned;
    std::optional<float> width;
  };
  // Being recognised takes just the marker, of whatever type; a width also needs it to be text. So
  // the value 7 is recognised but has no width, while an unknown kind gets the common 460.
  const Case cases[] = {
      {R"({"__prefsui":"prefs"})", true, 780.0f},
      {R"({"__prefsui":"shortcuts"})", true, 720.0f},
      {R"({"__prefsui":"presets"})", true, 460.0f},
      {R"({"__prefsui":"presetsIO"})", true, 460.0f},
      {R"({"__prefsui":"mismatch"})", true, 460.0f},
      {R"({"__prefsui":"anything"})", true, 460.0f},
      {R"({"__prefsui":7})", true, std::nullopt},
      {R"({"__prefs":"prefs"})", false, std::nullopt},
      {R"({})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const json::Object values = app_fixture::parse(c.values).as_object();
    EXPECT_EQ(prefs_ui::owns(values), c.owned);
    EXPECT_EQ(prefs_ui::width(values), c.width);
    // The dialog host sizes its window by it, or by its own default.
    const corvanthel_ui::dialogs::Widths host = corvanthel_ui::dialogs::widths(
        corvanthel_ui::Dialog{1, values, corvanthel_ui::DialogKind::Command});
    if (c.width)
      EXPECT_EQ(host, (corvanthel_ui::dialogs::Widths{*c.width, *c.width}));
    else
      EXPECT_EQ(host, corvanthel_ui::dialogs::Widths{});
  }
}

}  // namespace
}  // namespace prefs_ui_test
