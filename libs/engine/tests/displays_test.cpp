// The display record: readings kept or retained, the monitor-profile status of each display and
// the profile the canvas then converts into.
#include "corvanthel_engine/displays.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"

namespace corvanthel_engine {
namespace displays_test {
namespace {

namespace cms = corvanthel_cms;
using display_color::Display;
using display_color::MonitorDetection;

corvanthel_base::SharedBytes icc(cms::builtin::Builtin b) {
  return cms::builtin::profile(b).to_bytes();
}

// Every display made here has the same bounds, so the tests below can tell them apart only by id,
// name and profile. Without the last argument the display carries no ICC bytes, which is the case
// reported as "has no ICC profile".
Display display(std::uint32_t id, std::string name, corvanthel_base::SharedBytes profile = {}) {
  return Display{id, {0.0, 0.0, 1920.0, 1080.0}, std::move(name), std::move(profile), std::nullopt};
}

TEST(DisplayStateTest, ReadingsReplaceFailOrAreRetained) {
  DisplayState s;
  EXPECT_EQ(s.detection.name(), "unsupported") << "nothing read yet";
  // An error before any displays: failed, and no error given back.
  EXPECT_TRUE(s.set_displays(std::string("no X display to read")));
  // With no earlier displays to fall back on, the failure is stored in the detection and the call
  // itself succeeds. The same text after a good reading comes back as an error instead, as the
  // steps below show.
  EXPECT_EQ(s.detection, MonitorDetection{MonitorDetection::Failed{"no X display to read"}});
  // An empty list is an error too.
  EXPECT_TRUE(s.set_displays(std::vector<Display>{}));
  EXPECT_EQ(s.detection,
            MonitorDetection{MonitorDetection::Failed{"the platform reported no displays"}});
  ASSERT_TRUE(s.set_displays(std::vector<Display>{display(1, "A"), display(2, "B")}));
  EXPECT_EQ(s.detection.name(), "found");
  // Errors after a good reading keep the displays and are given back.
  EXPECT_EQ(s.set_displays(std::string("timed out")),
            std::unexpected(EngineError::failed("timed out")));
  EXPECT_EQ(s.detection, MonitorDetection{MonitorDetection::Retained{"timed out"}});
  EXPECT_EQ(s.set_displays(std::vector<Display>{}),
            std::unexpected(EngineError::failed("the platform reported no displays")));
  // Two failed readings in a row, one an error and one an empty list, have left both displays in
  // place.
  ASSERT_EQ(s.list.size(), 2u);
  EXPECT_EQ(s.find(2)->name, "B");
  EXPECT_EQ(s.find(3), nullptr);
  // A good reading replaces the list whole and does not merge by id: displays 1 and 2 are gone and
  // only 3 is left. It also ends the retained state.
  ASSERT_TRUE(s.set_displays(std::vector<Display>{display(3, "C")}));
  EXPECT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.detection.name(), "found");
}

TEST(DisplayStateTest, StatusOfEachDisplay) {
  // These 200 bytes are present but are no ICC profile, so display 3 takes the path of an
  // unreadable profile and not that of a missing one.
  const auto garbage = std::make_shared<const std::vector<std::uint8_t>>(200, std::uint8_t{7});
  const std::string p3 = cms::builtin::profile(cms::builtin::Builtin::DisplayP3).description;
  const std::string srgb = cms::builtin::profile(cms::builtin::Builtin::Srgb).description;
  const std::string gray = cms::builtin::profile(cms::builtin::Builtin::SGray).description;
  DisplayState s;
  Display studio = display(1, "Studio", icc(cms::builtin::Builtin::DisplayP3));
  studio.profile_name = "Studio Calibrated";
  ASSERT_TRUE(s.set_displays(std::vector<Display>{
      studio, display(2, "Plain"), display(3, "Broken", garbage),
      display(4, "Gray", icc(cms::builtin::Builtin::SGray))}));
  // The current display answers when the caller names none, as in the first row of the table.
  s.current = 1;
  const ColorSettings automatic;
  ColorSettings empty;
  empty.monitor_profile = "";
  ColorSettings p3_set;
  p3_set.monitor_profile = "display-p3";
  ColorSettings cmyk_set;
  cmyk_set.monitor_profile = "coated-cmyk";
  ColorSettings missing;
  missing.monitor_profile = "no-such-profile";
  struct Row {
    const ColorSettings* settings;
    std::optional<std::uint32_t> display;
    std::string_view source, requested, shown_on;
    std::string profile;
    std::optional<std::string> profile_name, reason;
  };
  // Each row gives the setting and window display, then the expected source, request, display
  // name, profile, profile name and reason. A fallback always comes with a reason and the sRGB
  // profile. The profile name is filled in only where the display's own profile is used: the
  // manual P3 row has none, although it ends in the same profile as the automatic ones.
  const Row rows[] = {
      {&automatic, std::nullopt, "auto", "auto", "Studio", p3, "Studio Calibrated", std::nullopt},
      {&empty, 1, "auto", "auto", "Studio", p3, "Studio Calibrated", std::nullopt},
      {&automatic, 2, "fallback", "auto", "Plain", srgb, std::nullopt, "Plain has no ICC profile"},
      {&automatic, 4, "fallback", "auto", "Gray", srgb, std::nullopt,
       "`" + gray + "` is a Gray profile, not RGB"},
      // An unknown window display is shown on the first display.
      {&automatic, 9, "auto", "auto", "Studio", p3, "Studio Calibrated", std::nullopt},
      {&p3_set, 2, "manual", "display-p3", "Plain", p3, std::nullopt, std::nullopt},
      {&cmyk_set, 2, "fallback", "coated-cmyk", "Plain", srgb, std::nullopt,
       "`" + cms::builtin::profile(cms::builtin::Builtin::CoatedCmyk).description +
           "` is a Cmyk profile, not RGB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.requested) + " on " + std::to_string(row.display.value_or(0)));
    const auto status = s.resolved_monitor(*row.settings, row.display);
    EXPECT_EQ(status.requested, row.requested);
    EXPECT_EQ(status.source, row.source);
    EXPECT_EQ(status.display, std::optional<std::string>(row.shown_on));
    EXPECT_EQ(status.profile, row.profile);
    EXPECT_EQ(status.profile_name, row.profile_name);
    EXPECT_EQ(status.reason, row.reason);
    EXPECT_EQ(status.detection.name(), "found");
    EXPECT_EQ(status.fingerprint.size(), 16u);
  }
  // Display 3 is kept out of the table because its reason ends with the profile reader's own
  // words; only the fixed beginning is compared.
  const auto broken = s.resolved_monitor(automatic, 3);
  ASSERT_TRUE(broken.reason);
  EXPECT_TRUE(broken.reason->starts_with("the display profile can't be read: ")) << *broken.reason;
  const auto bad = s.resolved_monitor(missing, 2);
  EXPECT_EQ(bad.source, "fallback");
  ASSERT_TRUE(bad.reason);
  EXPECT_NE(bad.reason->find("no-such-profile"), std::string::npos) << *bad.reason;
  const auto shown = s.resolved_monitor(automatic, 1);
  // The fingerprint is the content hash of the profile in use, written as 16 hex digits with
  // leading zeros. That is why the table can demand a length of 16 for every row, fallbacks
  // included.
  EXPECT_EQ(shown.fingerprint,
            fmt::format("{:016x}", cms::builtin::profile(cms::builtin::Builtin::DisplayP3).content_hash()));
  // Every display in order, with JSON forms.
  const auto all = s.display_statuses(automatic);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].display.name, "Broken");
  EXPECT_EQ(all[2].status.source, "fallback");
  const auto v = all[0].to_value();
  EXPECT_EQ(*v.find("name"), corvanthel_base::json::Value("Studio"));
  EXPECT_EQ(*v.find("id"), corvanthel_base::json::Value(std::uint64_t{1}));
  // The list of all displays and a single lookup must agree, so the status of display 1 is
  // compared with the one resolved for it alone.
  EXPECT_EQ(*v.find("status"), shown.to_value());
}

TEST(DisplayStateTest, ReasonsWithoutDisplaysFollowTheDetection) {
  const ColorSettings automatic;
  DisplayState unsupported;
  DisplayState pending;
  pending.detection.state = MonitorDetection::Pending{};
  DisplayState failed;
  ASSERT_TRUE(failed.set_displays(std::string("no X display to read")));
  // Each state has an empty display list and differs only in its detection. The status must still
  // offer a profile, so the source is "fallback" in all three, and the reason is the one thing
  // that tells the user which case it is. For a failed reading the platform's own text is passed
  // on unchanged.
  const struct {
    const DisplayState* state;
    const char* reason;
  } rows[] = {{&unsupported, "this platform doesn't report display profiles"},
              {&pending, "the display profile hasn't been read yet"},
              {&failed, "no X display to read"}};
  for (const auto& row : rows) {
    const auto status = row.state->resolved_monitor(automatic, std::nullopt);
    EXPECT_EQ(status.source, "fallback");
    EXPECT_EQ(status.reason, std::optional<std::string>(row.reason));
    EXPECT_EQ(status.display, std::nullopt);
    EXPECT_EQ(status.profile_name, std::nullopt);
    EXPECT_EQ(status.to_value().find("reason")->as_string(), row.reason);
  }
  const auto v = failed.resolved_monitor(automatic, std::nullopt).to_value();
  EXPECT_EQ(*v.find("detection"),
            corvanthel_base::json::Value(corvanthel_base::json::Object{
                {"state", corvanthel_base::json::Value("failed")},
                {"reason", corvanthel_base::json::Value("no X display to read")}}));
  // An absent display is written as a JSON null under its key; the key is not left out.
  EXPECT_EQ(*v.find("display"), corvanthel_base::json::Value{});
}

TEST(DisplayStateTest, MonitorCacheKeysAndLimit) {
  const ColorSettings automatic;
  DisplayState s;
  ASSERT_TRUE(s.set_displays(
      std::vector<Display>{display(1, "Studio", icc(cms::builtin::Builtin::DisplayP3))}));
  const ProfilePtr first = s.monitor_profile(automatic, 1);
  EXPECT_EQ(s.monitor_profile(automatic, 1), first) << "answered from the cache";
  // New ICC bytes of equal content are another buffer: they miss, and parse afresh.
  const auto bytes = icc(cms::builtin::Builtin::DisplayP3);
  // The bytes are copied into a new vector, so only the buffer's address differs. The cache goes
  // by the buffer and not by its content: the pointers below differ while the content hashes
  // agree.
  ASSERT_TRUE(s.set_displays(std::vector<Display>{
      display(1, "Studio", std::make_shared<const std::vector<std::uint8_t>>(*bytes))}));
  const ProfilePtr again = s.monitor_profile(automatic, 1);
  EXPECT_NE(again, first);
  EXPECT_EQ(again->content_hash(), first->content_hash());
  // A change of detection misses too: the status tells the new one.
  EXPECT_EQ(s.resolved_monitor(automatic, 1).detection.name(), "found");
  // This failure leaves the display and its ICC buffer as they were and changes only the
  // detection. If the detection were not part of what the cache compares, the next status would
  // still say "found".
  EXPECT_FALSE(s.set_displays(std::string("timed out")));
  EXPECT_EQ(s.resolved_monitor(automatic, 1).detection.name(), "retained");

  // Without displays every answer is a fresh copy of sRGB, so a hit shows as the same pointer.
  DisplayState none;
  const ProfilePtr kept = none.monitor_profile(automatic, 0);
  // Ids 1 to 16 join id 0, which makes 17 entries. None of these ids exists, yet each gets an
  // entry of its own.
  for (std::uint32_t id = 1; id < 17; ++id) (void)none.monitor_profile(automatic, id);
  EXPECT_EQ(none.cached_monitors(), 17u);
  EXPECT_EQ(none.monitor_profile(automatic, 0), kept) << "17 entries are kept";
  (void)none.monitor_profile(automatic, 17);
  // The limit is applied when a new entry comes in: id 17 finds 17 entries, the cache is emptied,
  // and only the new one remains. Asking for id 0 before that was a hit and removed nothing.
  EXPECT_EQ(none.cached_monitors(), 1u) << "emptied whole when it reached 17";
  EXPECT_NE(none.monitor_profile(automatic, 0), kept);
  // A change of setting misses (both fall back, each to its own copy); copies of the record
  // share the cache.
  const ProfilePtr now = none.monitor_profile(automatic, 0);
  ColorSettings unknown;
  unknown.monitor_profile = "no-such-profile";
  EXPECT_NE(none.monitor_profile(unknown, 0), now);
  // The cache holds three entries here: id 17, and id 0 under two settings. The copy is taken
  // before id 5 adds a fourth through the original, so equal counts are possible only if both use
  // one cache.
  const DisplayState copy = none;
  (void)none.monitor_profile(automatic, 5);
  EXPECT_EQ(copy.cached_monitors(), none.cached_monitors());
}

TEST(DisplayStateTest, CanvasConvertsIntoTheDisplaysProfile) {
  DisplayState s;
  ASSERT_TRUE(s.set_displays(std::vector<Display>{
      display(1, "Studio", icc(cms::builtin::Builtin::DisplayP3)), display(2, "Plain")}));
  const ColorState state;
  const auto p3 = cms::builtin::profile(cms::builtin::Builtin::DisplayP3).content_hash();
  const auto srgb = cms::builtin::profile(cms::builtin::Builtin::Srgb).content_hash();
  EXPECT_EQ(canvas_color::monitor_profile(state, 1, &s)->content_hash(), p3);
  EXPECT_EQ(canvas_color::monitor_profile(state, 2, &s)->content_hash(), srgb);
  EXPECT_EQ(canvas_color::monitor_profile(state, 1)->content_hash(), srgb);  // no displays
  s.current = 1;
  // With no window display given, the canvas follows the current one, here display 1 with its P3
  // profile.
  EXPECT_EQ(canvas_color::monitor_profile(state, std::nullopt, &s)->content_hash(), p3);
  const auto doc = corvanthel_doc::Document::with_background(
      "d", 4, 4, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1});
  auto on_p3 = canvas_color::canvas_display_for(state, doc, 1, &s);
  auto on_plain = canvas_color::canvas_display_for(state, doc, 2, &s);
  ASSERT_TRUE(on_p3 && on_plain);
  // The P3 display needs a conversion, while the display without a profile falls back to sRGB and
  // gets no transform for this document. The signatures must differ as well, so that a canvas
  // prepared for one display can be told from one prepared for the other.
  EXPECT_TRUE((*on_p3)->transform);
  EXPECT_FALSE((*on_plain)->transform);
  EXPECT_NE((*on_p3)->signature, (*on_plain)->signature);
}

}  // namespace
}  // namespace displays_test
}  // namespace corvanthel_engine
