/*
 * Keeps the display profiles in step with the monitors and reports what the canvas uses. The poll
 * collects a finished background read, tracks the display under the window, and starts another
 * read when focus returns or the display no longer matches. The window check runs the same tests
 * but just leaves requests in the shared monitor state for the poll to act on. A reading that
 * arrives goes into the engine's display state, and a profile that could not be used is announced
 * by a notice. The text functions describe that same state.
 */
#include "corvanthel_ui/monitor_status.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::monitor_status {

namespace uik = corvanthel_uikit;
using corvanthel_engine::DisplayReading;
using corvanthel_engine::DisplayState;
using corvanthel_engine::display_color::MonitorDetection;

namespace {

constexpr std::string_view kStoppedReader = "the display profile reader stopped without an answer";

// The toolkit's points over the window system's: the factor from frame points to screen
// coordinates; none when the backend does not tell.
std::optional<double> screen_scale(const uik::Context& ctx) {
  const auto native = ctx.input().raw.native_pixels_per_point;
  // Written as a negated comparison so that NaN is refused along with 0 and negatives.
  if (!native || !(*native > 0.0f)) return std::nullopt;
  return static_cast<double>(ctx.pixels_per_point()) / static_cast<double>(*native);
}

// The separate keyboard focus value, when there is one, takes precedence over the window's focused
// flag.
bool has_focus(const uik::Context& ctx) {
  const auto& raw = ctx.input().raw;
  return raw.keyboard_focus.value_or(raw.focused);
}

// A retained reading counts as well: its list is older but can still be compared with the window.
bool usable(const MonitorDetection& d) {
  return std::holds_alternative<MonitorDetection::Found>(d.state) ||
         std::holds_alternative<MonitorDetection::Retained>(d.state);
}

std::string retained_text(const std::string& reason) {
  return "previous reading kept; the last re-read failed: " + reason;
}

}  // namespace

// Gives left, top, width and height in screen coordinates. An outer rect from (100, 50) to (900,
// 650) at factor 1.5 becomes {150, 75, 1200, 900}. There is no frame if the rect or scale is
// unknown or a value is not finite.
std::optional<std::array<double, 4>> window_frame(const uik::Context& ctx) {
  const auto& outer = ctx.input().raw.outer_rect;
  const auto s = screen_scale(ctx);
  if (!outer || !s) return std::nullopt;
  const std::array<double, 4> frame{
      static_cast<double>(outer->min.x) * *s, static_cast<double>(outer->min.y) * *s,
      (static_cast<double>(outer->max.x) - static_cast<double>(outer->min.x)) * *s,
      (static_cast<double>(outer->max.y) - static_cast<double>(outer->min.y)) * *s};
  for (double v : frame)
    if (!std::isfinite(v)) return std::nullopt;
  return frame;
}

// Answers true on evidence of a change and false when it cannot tell, so missing window data does
// not cause reads.
bool displays_changed(const DisplayState& displays, const uik::Context& ctx) {
  if (displays.list.empty() || !usable(displays.detection)) return false;
  const auto frame = window_frame(ctx);
  if (!frame) return false;
  const auto id = corvanthel_engine::display_color::display_at(displays.list, *frame);
  const auto* display = id ? displays.find(*id) : nullptr;
  // The window lies on no display in the list, so the list no longer describes the screens.
  if (display == nullptr) return true;
  const auto& monitor = ctx.input().raw.monitor_size;
  const auto s = screen_scale(ctx);
  if (!monitor || !s) return false;
  // The tolerance of 2 absorbs rounding in the scale: a width of 2561 against 2560 matches, 2563
  // does not.
  return std::abs(static_cast<double>(monitor->x) * *s - display->frame[2]) > 2.0 ||
         std::abs(static_cast<double>(monitor->y) * *s - display->frame[3]) > 2.0;
}

// The steps depend on their order: an arrived reading is applied first, so the display lookup and
// the comparison use the new list. Requests stay set through the early returns for a running read
// and for the waiting time, and are carried out by a later poll.
void poll(const DisplayContext& c, uik::Context& ctx) {
  State& m = c.canvas.monitor;
  // 1. A reading that arrived.
  if (m.reader) {
    // An error other than Disconnected means the read is still running, so the poll looks again in
    // a quarter of a second. In the other two cases the reader is cleared before the result is
    // applied, which lets a new read start in this same call.
    auto got = m.reader->try_recv();
    if (got) {
      m.reader.reset();
      apply(c, std::move(*got));
      ctx.request_repaint();
    } else if (got.error() == corvanthel_base::RecvError::Disconnected) {
      // A reader that ended without a result is passed on as a failed reading, so it takes the
      // same path as other failures.
      m.reader.reset();
      apply(c, DisplayReading(std::string(kStoppedReader)));
      ctx.request_repaint();
    } else {
      ctx.request_repaint_after(0.25);
    }
  }
  // 2. The display under the main window.
  std::optional<std::uint32_t> under;
  if (const auto frame = window_frame(ctx))
    under = corvanthel_engine::display_color::display_at(c.docs.engine.color.displays.list, *frame);
  // Repaints just on a change; an unknown window frame counts as no display.
  if (under != c.docs.engine.color.displays.current) {
    c.docs.engine.color.displays.current = under;
    ctx.request_repaint();
  }
  // 3. Focus: regaining it asks for a re-read (the first focus after start-up does not).
  bool focus = has_focus(ctx);
  if (!focus) {
    // Focus noted by check_window since the last unfocused poll stands in for this context's own.
    // It is used up here, so the next unfocused poll without a new note counts as loss of focus.
    focus = m.focus_seen;
    m.focus_seen = false;
  }
  bool regained = false;
  if (focus) {
    regained = m.window_focus == WindowFocus::Unfocused;
    m.window_focus = WindowFocus::Focused;
    if (regained) m.reread_wanted = true;
  } else {
    m.window_focus = WindowFocus::Unfocused;
  }
  // 4. A display that no longer matches.
  if (!regained) {
    // After regained focus the request is already set and this comparison is skipped. Otherwise
    // the poll ends here unless a display changed or a request is pending.
    if (displays_changed(c.docs.engine.color.displays, ctx))
      m.reread_wanted = true;
    else if (!m.reread_wanted && !m.reread_now)
      return;
  }
  // 5. The running read answers first.
  if (m.reader) return;
  // 6. At most one read every 30 seconds unless asked for at once.
  const double now = ctx.input().time;
  if (!m.reread_now && m.last_read) {
    // A read at 100 s with a spacing of 30 s leaves a wait of 18 s at 112 s. The repaint is
    // scheduled for that moment, since an idle window might not poll by itself.
    const double wait = *m.last_read + kRereadSpacing - now;
    if (wait > 0.0) {
      ctx.request_repaint_after(wait);
      return;
    }
  }
  // 7. Start the read.
  m.reread_wanted = false;
  // Both requests are cleared even when no reader service exists, in which case the request is
  // dropped and last_read stays as it was.
  m.reread_now = false;
  if (c.services.display_reader) {
    m.last_read = now;
    m.reader = c.services.display_reader();
  }
  // 8. Keep polling while it runs.
  if (m.reader) ctx.request_repaint_after(0.25);
}

// Records focus and display changes for the next poll, without starting a read itself.
void check_window(const DisplayContext& c, uik::Context& ctx) {
  State& m = c.canvas.monitor;
  if (has_focus(ctx)) {
    m.focus_seen = true;
    // The test of reread_wanted limits this to one repaint per request instead of one on every
    // frame while the displays differ.
    if (displays_changed(c.docs.engine.color.displays, ctx) && !m.reread_wanted) {
      m.reread_wanted = true;
      ctx.request_repaint();
    } else if (m.window_focus == WindowFocus::Unfocused) {
      // The state still says unfocused, so a repaint is asked for to let poll see that focus came
      // back.
      ctx.request_repaint();
    }
    return;
  }
  if (displays_changed(c.docs.engine.color.displays, ctx) && !m.reread_wanted) {
    m.reread_wanted = true;
    ctx.request_repaint();
  }
}

// A refused reading is logged and the function goes on: the findings below come from whatever
// state the displays then have.
void apply(const DisplayContext& c, DisplayReading reading) {
  if (auto set = c.docs.engine.color.displays.set_displays(std::move(reading)); !set)
    std::fprintf(stderr,
                 "warning: re-reading the display profiles failed: %s; keeping the previous ones\n",
                 to_string(set.error()).c_str());
  struct Finding {
    std::string name;
    std::uint32_t id = 0;
    std::string reason;
  };
  // Findings are gathered before any notice is posted, so both branches share the duplicate check
  // below.
  std::vector<Finding> findings;
  const auto& settings = c.docs.engine.color.settings;
  if (!c.docs.engine.color.displays.list.empty()) {
    for (const auto& [display, status] : c.docs.engine.color.displays.display_statuses(settings))
      // A display that reports no profile at all is shown as sRGB without a notice.
      if (status.requested == "auto" && status.source == "fallback" && display.profile)
        findings.push_back({display.name, display.id, status.reason.value_or("")});
  } else {
    // With no display list there is one status for the whole canvas, and it is reported just when
    // detection failed. It gets id 0 and an empty name, which leaves the "on" part out of the
    // notice.
    const auto status = c.docs.engine.color.displays.resolved_monitor(settings, std::nullopt);
    if (status.source == "fallback" && status.reason &&
        std::holds_alternative<MonitorDetection::Failed>(
            c.docs.engine.color.displays.detection.state))
      findings.push_back({"", 0, *status.reason});
  }
  for (Finding& f : findings) {
    // A notice is posted once for each pair of display and reason. Repeated reads with the same
    // result stay quiet, while a new reason on the same display is reported.
    std::pair<std::uint32_t, std::string> key{f.id, f.reason};
    if (std::find(c.canvas.monitor.reported.begin(), c.canvas.monitor.reported.end(), key) !=
        c.canvas.monitor.reported.end())
      continue;
    c.canvas.monitor.reported.push_back(std::move(key));
    const std::string on = f.name.empty() ? std::string() : " on " + f.name;
    (void)notices::post(c.ui, "Display profile not used",
                        {f.reason, "The canvas" + on +
                                       " is shown as sRGB. Choose a monitor profile in Edit › "
                                       "Color Settings."},
                        true);
  }
}

// Gives one line per display, with the one under the main window marked, and a last line if an
// older reading was kept. Without a display list there is just a single general line.
std::vector<std::string> summary_lines(const CanvasView& view) {
  const DisplayState& d = view.docs.engine.color.displays;
  const auto& settings = view.docs.engine.color.settings;
  std::vector<std::string> lines;
  if (d.list.empty()) {
    lines.push_back("Monitor profile: " + d.resolved_monitor(settings, std::nullopt).summary());
    return lines;
  }
  for (const auto& [display, status] : d.display_statuses(settings))
    lines.push_back("Monitor profile on " + display.name +
                    (d.current == display.id ? " (main window)" : "") + ": " + status.summary());
  if (const auto* r = std::get_if<MonitorDetection::Retained>(&d.detection.state))
    lines.push_back("Display profiles: " + retained_text(r->reason));
  return lines;
}

// Passes no display id, so resolved_monitor chooses the status; the display's name is added when
// that status has one.
std::string note(const CanvasView& view) {
  const auto status =
      view.docs.engine.color.displays.resolved_monitor(view.docs.engine.color.settings, std::nullopt);
  std::string out = "Monitor profile in use";
  if (status.display) out += " on " + *status.display;
  out += ": " + status.summary();
  if (const auto* r =
          std::get_if<MonitorDetection::Retained>(&view.docs.engine.color.displays.detection.state))
    out += " (" + retained_text(r->reason) + ")";
  return out;
}

}  // namespace corvanthel_ui::monitor_status
