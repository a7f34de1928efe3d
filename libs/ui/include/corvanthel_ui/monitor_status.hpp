// The display profiles in the interface: which display the main window is on (followed every
// frame), when the displays are read again (on regaining the keyboard focus, when the window's
// display no longer matches the recorded ones, or when asked; otherwise at most every 30
// seconds), the notice for a display whose own profile cannot be used, and the monitor lines of
// System Info and the Color Settings dialog.
//
// The reading runs on a worker of the platform services; `poll` looks at its channel without
// waiting. Everything else runs on the interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/channel.hpp"
#include "corvanthel_engine/displays.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {
struct DisplayContext;
}  // namespace corvanthel_ui

namespace corvanthel_ui::monitor_status {

// Whether the main window held the keyboard focus when it last looked; `Initial` before it has.
enum class WindowFocus : std::uint8_t { Unfocused, Focused, Initial };

// A re-read waits this long after the start of the previous one, unless asked for at once.
inline constexpr double kRereadSpacing = 30.0;

struct State {
  // The toolkit's input time, in seconds, at which the last read started.
  std::optional<double> last_read;
  // The running read's channel: it delivers exactly one reading.
  std::optional<corvanthel_base::Receiver<corvanthel_engine::DisplayReading>> reader;
  // (display id, reason) pairs already reported in a notice; each is reported once per run.
  std::vector<std::pair<std::uint32_t, std::string>> reported;
  bool reread_wanted = false;
  // Re-read without waiting for the spacing (the Color Settings dialog sets it when it opens).
  bool reread_now = false;
  // A secondary window had the keyboard focus since the main window last looked.
  bool focus_seen = false;
  WindowFocus window_focus = WindowFocus::Initial;
};

// The current window's outer frame in screen coordinates (x, y, width, height), from its frame
// in points scaled by the toolkit's over the native pixels per point; none when the backend
// does not tell or a value is not finite.
[[nodiscard]] std::optional<std::array<double, 4>> window_frame(const corvanthel_uikit::Context& ctx);
// Whether the recorded displays no longer describe the window's display: none of them is under
// the window, or the one under it differs from the window system's monitor size by more than
// 2 points in width or height. False while nothing usable is recorded.
[[nodiscard]] bool displays_changed(const corvanthel_engine::DisplayState& displays,
                                    const corvanthel_uikit::Context& ctx);
// The per-frame step: takes an arrived reading, follows the display under the main window,
// and starts a re-read when one is due.
void poll(const DisplayContext& c, corvanthel_uikit::Context& ctx);
// Called for each canvas drawn in a window other than the main one's active canvas: its focus
// and its display can ask the main window for a re-read.
void check_window(const DisplayContext& c, corvanthel_uikit::Context& ctx);
// Hands one reading to the display record and posts one "Display profile not used" notice per
// unusable display and reason.
void apply(const DisplayContext& c, corvanthel_engine::DisplayReading reading);
// The monitor lines of System Info.
[[nodiscard]] std::vector<std::string> summary_lines(const CanvasView& view);
// The monitor note of the Color Settings dialog.
[[nodiscard]] std::string note(const CanvasView& view);

}  // namespace corvanthel_ui::monitor_status
