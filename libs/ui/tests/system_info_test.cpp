// System Info: the lines end with the monitor profile lines, the JSON carries the monitor
// profile in use and every display with its status, and "help.systemInfo" opens the About
// dialog with System Info shown and answers with the JSON.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_engine/displays.hpp"
#include "shell/gpu_status.hpp"

namespace system_info_test {
namespace {

using app_fixture::Harness;
using app_fixture::json::Array;
using app_fixture::json::Object;
using app_fixture::json::Value;
using corvanthel_engine::display_color::Display;

// One application is read before and after its displays are set, so the fallback wording and the
// detection state are seen to change with the display list alone.
TEST(SystemInfo, MonitorLinesAndJson) {
  Harness h;
  h.app.engine.color.settings.monitor_profile = "auto";
  // Nothing read yet: one monitor line and no displays.
  auto lines = corvanthel_ui::gpu_status::system_info(h.app);
  ASSERT_FALSE(lines.empty());
  const std::string srgb = corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::Srgb).description;
  EXPECT_EQ(lines.back(), "Monitor profile: " + srgb +
                              " (fallback: this platform doesn't report display profiles)");
  Value info = corvanthel_ui::gpu_status::system_info_json(h.app);
  EXPECT_EQ(*info.find("displays"), Value(Array{}));
  const Value* monitor = info.find("monitor");
  // A fatal check: find gives a pointer, and the lines below dereference it.
  ASSERT_TRUE(monitor && monitor->is_object());
  EXPECT_EQ(*monitor->find("requested"), Value("auto"));
  EXPECT_EQ(*monitor->find("source"), Value("fallback"));
  EXPECT_EQ(*monitor->find("detection")->find("state"), Value("unsupported"));

  // Two displays, the window on the second.
  ASSERT_TRUE(h.app.engine.color.displays.set_displays(
      std::vector<Display>{Display{1, {0, 0, 1920, 1080}, "Left", {}, std::nullopt},
                           Display{2, {1920, 0, 2560, 1440}, "Right", {}, std::nullopt}}));
  // The current display is named by its id, not its position: 2 is Right, which sits at index 1 of
  // the list.
  h.app.engine.color.displays.current = 2;
  lines = corvanthel_ui::gpu_status::system_info(h.app);
  // Stops here on a short list, because size() - 2 is unsigned and would wrap around below two
  // lines.
  ASSERT_GE(lines.size(), 4u);
  // There is one line per display in list order, and the one holding the window is marked.
  EXPECT_EQ(lines[lines.size() - 2], "Monitor profile on Left: " + srgb + " (fallback: Left has no ICC profile)");
  EXPECT_EQ(lines.back(),
            "Monitor profile on Right (main window): " + srgb + " (fallback: Right has no ICC profile)");
  info = corvanthel_ui::gpu_status::system_info_json(h.app);
  const Value* displays = info.find("displays");
  ASSERT_TRUE(displays && displays->is_array());
  ASSERT_EQ(displays->as_array().size(), 2u);
  EXPECT_EQ(*displays->as_array()[1].find("name"), Value("Right"));
  EXPECT_EQ(*info.find("monitor")->find("display"), Value("Right"));
  EXPECT_EQ(*info.find("monitor")->find("detection")->find("state"), Value("found"));
  // The JSON must repeat the text lines exactly and in the same order, so the expected array is
  // built from the lines just checked.
  Array want;
  for (const auto& l : lines) want.emplace_back(l);
  EXPECT_EQ(*info.find("lines"), Value(want));
}

// The command goes in as a ui.menu.invoke call, and its reply wraps the answer in ok and result.
TEST(SystemInfo, HelpSystemInfoOpensTheAboutDialog) {
  Harness h;
  const Value reply = h.call("ui.menu.invoke", Object{{"command", "help.systemInfo"}});
  ASSERT_EQ(*reply.find("ok"), Value(true)) << app_fixture::json::write_compact(reply);
  const Value& result = *reply.find("result");
  // Exactly one dialog must be open before index 0 is read.
  ASSERT_EQ(h.app.ui_state.dialogs.size(), 1u);
  const corvanthel_ui::Dialog& dialog = h.app.ui_state.dialogs[0];
  EXPECT_EQ(*result.find("dialog"), Value(dialog.id));
  EXPECT_EQ(dialog.kind, corvanthel_ui::DialogKind::About);
  EXPECT_EQ(dialog.fields, (Object{{"systemInfo", true}}));
  // Computed afresh after the call; the two agree as long as opening the dialog leaves the
  // reported state alone.
  EXPECT_EQ(*result.find("info"), corvanthel_ui::gpu_status::system_info_json(h.app));
}

}  // namespace
}  // namespace system_info_test
