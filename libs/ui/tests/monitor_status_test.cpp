// The display profiles in the interface: the display under the window, when the displays are
// read again (with injected readings and window states), the notices for unusable profiles and
// the System Info and Color Settings texts.
#include "corvanthel_ui/monitor_status.hpp"

#include <gtest/gtest.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"

namespace monitor_status_test {
namespace {

using namespace corvanthel_ui;
namespace uik = corvanthel_uikit;
namespace cms = corvanthel_cms;
using corvanthel_engine::DisplayReading;
using corvanthel_engine::display_color::Display;
using Sender = corvanthel_base::Sender<DisplayReading>;

Display display(std::uint32_t id, std::string name, std::array<double, 4> frame,
                corvanthel_base::SharedBytes profile = {}) {
  return Display{id, frame, std::move(name), std::move(profile), std::nullopt};
}

corvanthel_base::SharedBytes garbage_profile() {
  return std::make_shared<const std::vector<std::uint8_t>>(200, std::uint8_t{7});
}

// The window as the backend reports it in one frame.
struct Window {
  double time = 0.0;
  bool focus = true;
  std::optional<uik::Rect> outer = uik::Rect{{100.0f, 100.0f}, {900.0f, 700.0f}};
  float native_ppp = 1.0f;
  float ppp = 1.0f;
  std::optional<uik::Vec2> monitor = uik::Vec2{1920.0f, 1080.0f};
};

// An application whose display reader hands out channels that the test answers.
struct Shell {
  CorvanthelApp app{corvanthel_engine::Session{}, Services{}};
  uik::Context ctx;
  std::vector<Sender> readers;
  std::vector<double> repaint_after;

  explicit Shell(bool with_reader = true) {
    if (with_reader)
      app.services.display_reader = [this]() {
        auto [tx, rx] = corvanthel_base::channel<DisplayReading>();
        readers.push_back(std::move(tx));
        return std::optional(std::move(rx));
      };
  }
  // One frame of `poll` with the window in state `w`.
  void poll(const Window& w) { run(w, [this](uik::Context& c) { monitor_status::poll(app, c); }); }
  void run(const Window& w, const std::function<void(uik::Context&)>& fn) {
    uik::RawInput in;
    in.time = w.time;
    in.pixels_per_point = w.ppp;
    in.outer_rect = w.outer;
    in.native_pixels_per_point = w.native_ppp;
    in.monitor_size = w.monitor;
    in.keyboard_focus = w.focus;
    const auto out = ctx.run(std::move(in), fn);
    repaint_after.push_back(out.repaint_after.value_or(-1.0));
  }
  void answer(DisplayReading reading) { (void)readers.back().send(std::move(reading)); }
  std::vector<std::string> notice_lines() const {
    std::vector<std::string> out;
    for (const Notice& n : app.ui_state.notices) {
      EXPECT_EQ(n.title, "Display profile not used");
      EXPECT_TRUE(n.error);
      for (const std::string& l : n.lines) out.push_back(l);
    }
    return out;
  }
};

const std::vector<Display> kTwo = {display(1, "Left", {0, 0, 1920, 1080}),
                                   display(2, "Right", {1920, 0, 1920, 1080})};

TEST(MonitorStatus, RereadsOnRegainedFocusAtMostEvery30Seconds) {
  Shell s;
  monitor_status::apply(s.app, kTwo);
  // The first focus after start-up does not count.
  s.poll({.time = 1.0});
  s.poll({.time = 2.0, .focus = false});
  EXPECT_TRUE(s.readers.empty());
  s.poll({.time = 3.0});  // focus regained: a read starts
  ASSERT_EQ(s.readers.size(), 1u);
  EXPECT_EQ(s.app.monitor.last_read, std::optional<double>(3.0));
  EXPECT_NEAR(s.repaint_after.back(), 0.25, 1e-9);
  // While it runs, a further trigger waits for its answer.
  s.poll({.time = 4.0, .focus = false});
  s.poll({.time = 5.0});
  EXPECT_EQ(s.readers.size(), 1u);
  EXPECT_TRUE(s.app.monitor.reread_wanted);
  s.answer(kTwo);
  // The answer arrives; the wanted re-read must wait until 30 s after the start of the last.
  s.poll({.time = 6.0});
  EXPECT_FALSE(s.app.monitor.reader);
  EXPECT_EQ(s.readers.size(), 1u);
  s.poll({.time = 7.0});
  EXPECT_NEAR(s.repaint_after.back(), 26.0, 1e-9);
  s.poll({.time = 32.9});
  EXPECT_EQ(s.readers.size(), 1u);
  s.poll({.time = 33.0});
  EXPECT_EQ(s.readers.size(), 2u);
  EXPECT_FALSE(s.app.monitor.reread_wanted);
  s.answer(kTwo);
  s.poll({.time = 34.0});
  // Asked for at once (the Color Settings dialog), the spacing does not apply.
  s.app.monitor.reread_now = true;
  s.poll({.time = 35.0});
  EXPECT_EQ(s.readers.size(), 3u);
  EXPECT_FALSE(s.app.monitor.reread_now);
}

TEST(MonitorStatus, DisplayUnderTheWindowAndMismatches) {
  Shell s;
  monitor_status::apply(s.app, kTwo);
  s.poll({.time = 1.0});
  EXPECT_EQ(s.app.engine.color.displays.current, std::optional<std::uint32_t>(1));
  // Dragged onto the right display: the option follows in the same frame.
  s.poll({.time = 2.0, .outer = uik::Rect{{2000.0f, 100.0f}, {2800.0f, 700.0f}}});
  EXPECT_EQ(s.app.engine.color.displays.current, std::optional<std::uint32_t>(2));
  // Points scale to screen coordinates by the toolkit's over the native pixels per point.
  Window w{.time = 3.0,
           .outer = uik::Rect{{1000.0f, 50.0f}, {1400.0f, 350.0f}},
           .monitor = uik::Vec2{960.0f, 540.0f}};
  w.ppp = 2.0f;
  s.poll(w);
  EXPECT_EQ(s.app.engine.color.displays.current, std::optional<std::uint32_t>(2));
  s.poll({.time = 4.0, .outer = std::nullopt});
  EXPECT_EQ(s.app.engine.color.displays.current, std::nullopt);
  EXPECT_TRUE(s.readers.empty());

  struct Row {
    const char* what;
    Window window;
    bool changed;
  };
  const Row rows[] = {
      {"same size", {}, false},
      {"2 points wider", {.monitor = uik::Vec2{1922.0f, 1080.0f}}, false},
      {"2.5 points taller", {.monitor = uik::Vec2{1920.0f, 1082.5f}}, true},
      {"no display under the window",
       {.outer = uik::Rect{{5000.0f, 0.0f}, {5100.0f, 100.0f}}},
       true},
      {"no monitor size", {.monitor = std::nullopt}, false},
      {"no frame", {.outer = std::nullopt}, false},
      {"no native scale", {.native_ppp = 0.0f}, false},
  };
  for (const Row& row : rows) {
    bool changed = false;
    s.run(row.window, [&](uik::Context& c) {
      changed = monitor_status::displays_changed(s.app.engine.color.displays, c);
    });
    EXPECT_EQ(changed, row.changed) << row.what;
  }
  // A mismatch asks for a re-read; nothing is recorded before a usable reading.
  s.poll({.time = 40.0, .monitor = uik::Vec2{2560.0f, 1440.0f}});
  EXPECT_EQ(s.readers.size(), 1u);
  Shell fresh;
  bool changed = true;
  fresh.run({}, [&](uik::Context& c) {
    changed = monitor_status::displays_changed(fresh.app.engine.color.displays, c);
  });
  EXPECT_FALSE(changed);
}

TEST(MonitorStatus, ReaderThatStopsAndPlatformWithoutReader) {
  Shell s;
  s.app.monitor.reread_now = true;
  s.poll({.time = 1.0});
  ASSERT_EQ(s.readers.size(), 1u);
  s.readers.clear();  // the worker ends without answering
  s.poll({.time = 2.0});
  EXPECT_FALSE(s.app.monitor.reader);
  EXPECT_EQ(s.app.engine.color.displays.detection.name(), "failed");
  EXPECT_EQ(s.notice_lines(),
            (std::vector<std::string>{
                "the display profile reader stopped without an answer",
                "The canvas is shown as sRGB. Choose a monitor profile in Edit › Color Settings."}));
  // Without a reader the triggers are cleared and nothing starts.
  Shell none(false);
  none.app.monitor.reread_now = true;
  none.app.monitor.reread_wanted = true;
  none.poll({.time = 1.0});
  EXPECT_FALSE(none.app.monitor.reread_now);
  EXPECT_FALSE(none.app.monitor.reread_wanted);
  EXPECT_FALSE(none.app.monitor.last_read);
}

TEST(MonitorStatus, NoticesOncePerDisplayAndReason) {
  Shell s;
  const auto p3 = cms::builtin::profile(cms::builtin::Builtin::DisplayP3).to_bytes();
  const auto gray = cms::builtin::profile(cms::builtin::Builtin::SGray).to_bytes();
  const std::vector<Display> first = {display(1, "Studio", {0, 0, 1920, 1080}, p3),
                                      display(2, "Projector", {1920, 0, 1920, 1080}, gray),
                                      display(3, "Laptop", {0, 1080, 1440, 900})};
  monitor_status::apply(s.app, first);
  const std::string srgb_line =
      "The canvas on Projector is shown as sRGB. Choose a monitor profile in Edit › Color "
      "Settings.";
  EXPECT_EQ(s.notice_lines(),
            (std::vector<std::string>{
                "`" + cms::builtin::profile(cms::builtin::Builtin::SGray).description +
                    "` is a Gray profile, not RGB",
                srgb_line}));
  // The same reading again adds nothing; another reason for the same display is new.
  monitor_status::apply(s.app, first);
  EXPECT_EQ(s.app.ui_state.notices.size(), 1u);
  std::vector<Display> second = first;
  second[1].profile = garbage_profile();
  monitor_status::apply(s.app, second);
  ASSERT_EQ(s.app.ui_state.notices.size(), 2u);
  EXPECT_TRUE(s.app.ui_state.notices[1].lines[0].starts_with(
      "the display profile can't be read: "));
  EXPECT_EQ(s.app.ui_state.notices[1].lines[1], srgb_line);
  // With a monitor profile chosen in the settings, no display's own profile is asked for.
  s.app.engine.color.settings.monitor_profile = "srgb";
  second[0].profile = garbage_profile();
  monitor_status::apply(s.app, second);
  EXPECT_EQ(s.app.ui_state.notices.size(), 2u);
}

TEST(MonitorStatus, FailedRereadKeepsTheDisplaysAndTheLinesSaySo) {
  Shell s;
  s.app.engine.color.settings.monitor_profile = "auto";
  monitor_status::apply(s.app, kTwo);
  s.poll({.time = 1.0, .outer = uik::Rect{{2000.0f, 100.0f}, {2800.0f, 700.0f}}});
  const std::string srgb = cms::builtin::profile(cms::builtin::Builtin::Srgb).description;
  const std::string left = srgb + " (fallback: Left has no ICC profile)";
  const std::string plain = srgb + " (fallback: Right has no ICC profile)";
  EXPECT_EQ(monitor_status::summary_lines(s.app),
            (std::vector<std::string>{"Monitor profile on Left: " + left,
                                      "Monitor profile on Right (main window): " + plain}));
  EXPECT_EQ(monitor_status::note(s.app), "Monitor profile in use on Right: " + plain);
  monitor_status::apply(s.app, DisplayReading(std::string("timed out")));
  EXPECT_EQ(s.app.engine.color.displays.list.size(), 2u);
  EXPECT_TRUE(s.app.ui_state.notices.empty());
  EXPECT_EQ(monitor_status::summary_lines(s.app),
            (std::vector<std::string>{
                "Monitor profile on Left: " + left,
                "Monitor profile on Right (main window): " + plain,
                "Display profiles: previous reading kept; the last re-read failed: timed out"}));
  EXPECT_EQ(monitor_status::note(s.app),
            "Monitor profile in use on Right: " + plain +
                " (previous reading kept; the last re-read failed: timed out)");
  // Without displays: one line for the current option.
  Shell empty;
  EXPECT_EQ(monitor_status::summary_lines(empty.app),
            (std::vector<std::string>{"Monitor profile: " + srgb +
                                      " (fallback: this platform doesn't report display profiles)"}));
}

TEST(MonitorStatus, SecondaryWindowsAskTheMainWindow) {
  Shell s;
  monitor_status::apply(s.app, kTwo);
  s.poll({.time = 1.0, .focus = false});
  EXPECT_EQ(s.app.monitor.window_focus, monitor_status::WindowFocus::Unfocused);
  // A focused secondary window counts as the application's focus in the next poll.
  s.run({.time = 2.0}, [&](uik::Context& c) { monitor_status::check_window(s.app, c); });
  EXPECT_TRUE(s.app.monitor.focus_seen);
  s.poll({.time = 3.0, .focus = false});
  EXPECT_FALSE(s.app.monitor.focus_seen);
  EXPECT_EQ(s.readers.size(), 1u);
  // An unfocused one on a display that no longer matches asks for a re-read.
  s.answer(kTwo);
  s.poll({.time = 4.0, .focus = false});
  s.run({.time = 5.0, .focus = false, .monitor = uik::Vec2{1000.0f, 1000.0f}},
        [&](uik::Context& c) { monitor_status::check_window(s.app, c); });
  EXPECT_TRUE(s.app.monitor.reread_wanted);
}

}  // namespace
}  // namespace monitor_status_test
