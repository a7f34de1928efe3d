// The display record: readings kept or retained, the monitor-profile status of each display and
// the profile the canvas then converts into.
#include "corvanthel_engine/displays.hpp"

#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"

namespace corvanthel_engine {
namespace {

namespace cms = corvanthel_cms;
using display_color::Display;
using display_color::MonitorDetection;

corvanthel_base::SharedBytes icc(cms::builtin::Builtin b) {
  return cms::builtin::profile(b).to_bytes();
}

Display display(std::uint32_t id, std::string name, corvanthel_base::SharedBytes profile = {}) {
  return Display{id, {0.0, 0.0, 1920.0, 1080.0}, std::move(name), std::move(profile), std::nullopt};
}

TEST(DisplayStateTest, ReadingsReplaceFailOrAreRetained) {
  DisplayState s;
  EXPECT_EQ(s.detection.name(), "pending");
  // An error before any displays: failed, and no error given back.
  EXPECT_TRUE(s.set_displays(std::string("no X display to read")));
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
  ASSERT_EQ(s.list.size(), 2u);
  EXPECT_EQ(s.find(2)->name, "B");
  EXPECT_EQ(s.find(3), nullptr);
  ASSERT_TRUE(s.set_displays(std::vector<Display>{display(3, "C")}));
  EXPECT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.detection.name(), "found");
}

TEST(DisplayStateTest, StatusOfEachDisplay) {
  const auto garbage = std::make_shared<const std::vector<std::uint8_t>>(200, std::uint8_t{7});
  DisplayState s;
  ASSERT_TRUE(s.set_displays(std::vector<Display>{
      display(1, "Studio", icc(cms::builtin::Builtin::DisplayP3)), display(2, "Plain"),
      display(3, "Broken", garbage), display(4, "Gray", icc(cms::builtin::Builtin::SGray))}));
  s.current = 1;
  const ColorSettings automatic;
  struct Row {
    std::optional<std::uint32_t> display;
    std::string_view source;
    std::string_view profile;
    bool has_reason;
  };
  const Row rows[] = {
      {std::nullopt, "auto", "display", false},  // the current display
      {1, "auto", "display", false},
      {2, "assumed", "srgb", true},
      {3, "fallback", "srgb", true},
      {4, "fallback", "srgb", true},
      {9, "fallback", "srgb", false},  // not a recorded display
  };
  for (const Row& row : rows) {
    const auto status = s.resolved_monitor(automatic, row.display);
    EXPECT_EQ(status.requested, "auto");
    EXPECT_EQ(status.source, row.source) << row.display.value_or(0);
    EXPECT_EQ(status.profile, row.profile) << row.display.value_or(0);
    EXPECT_EQ(status.reason.has_value(), row.has_reason) << row.display.value_or(0);
    EXPECT_EQ(status.detection.name(), "found");
  }
  const auto studio = s.resolved_monitor(automatic, 1);
  EXPECT_EQ(studio.display, std::optional<std::string>("Studio"));
  EXPECT_EQ(studio.profile_name,
            std::optional(cms::builtin::profile(cms::builtin::Builtin::DisplayP3).description));
  EXPECT_EQ(studio.fingerprint.size(), 16u);
  EXPECT_EQ(s.resolved_monitor(automatic, 4).reason,
            std::optional<std::string>(
                "the display's colour profile cannot be used: it is not an RGB profile"));
  EXPECT_TRUE(s.resolved_monitor(automatic, 3)
                  .reason->starts_with("the display's colour profile cannot be read: "));
  // A setting other than "auto" wins on every display; an unusable one falls back.
  ColorSettings chosen;
  chosen.monitor_profile = "display-p3";
  EXPECT_EQ(s.resolved_monitor(chosen, 2).source, "setting");
  EXPECT_EQ(s.resolved_monitor(chosen, 2).profile, "display-p3");
  chosen.monitor_profile = "no-such-profile";
  const auto bad = s.resolved_monitor(chosen, 2);
  EXPECT_EQ(bad.source, "fallback");
  EXPECT_TRUE(bad.reason->starts_with("the monitor profile `no-such-profile` cannot be used: "));
  // Every display in order, with JSON forms.
  const auto all = s.display_statuses(automatic);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].display.name, "Broken");
  EXPECT_EQ(all[2].status.source, "fallback");
  const auto v = all[0].to_value();
  EXPECT_EQ(*v.find("name"), corvanthel_base::json::Value("Studio"));
  EXPECT_EQ(*v.find("id"), corvanthel_base::json::Value(std::uint64_t{1}));
  EXPECT_EQ(*v.find("status"), studio.to_value());
  // A failed first reading is the reason when there is no display.
  DisplayState failed;
  ASSERT_TRUE(failed.set_displays(std::string("no X display to read")));
  EXPECT_EQ(failed.resolved_monitor(automatic, std::nullopt).reason,
            std::optional<std::string>("no X display to read"));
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
  EXPECT_EQ(canvas_color::monitor_profile(state, 1)->content_hash(), srgb);  // no record
  s.current = 1;
  EXPECT_EQ(canvas_color::monitor_profile(state, std::nullopt, &s)->content_hash(), p3);
  const auto doc = corvanthel_doc::Document::with_background(
      "d", 4, 4, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8,
      corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1});
  auto on_p3 = canvas_color::canvas_display_for(state, doc, 1, &s);
  auto on_plain = canvas_color::canvas_display_for(state, doc, 2, &s);
  ASSERT_TRUE(on_p3 && on_plain);
  EXPECT_TRUE((*on_p3)->transform);
  EXPECT_FALSE((*on_plain)->transform);
  EXPECT_NE((*on_p3)->signature, (*on_plain)->signature);
}

}  // namespace
}  // namespace corvanthel_engine
