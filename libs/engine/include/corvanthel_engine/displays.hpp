// The connected displays as the platform last reported them, how that reading went, and the
// display under the main window (the current display option); and the monitor profile the
// canvas uses on each display with its status.
//
// Plain values and pure functions; a `DisplayState` belongs to the interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {

// One reading of the displays: the displays in the system's order, or the error text.
using DisplayReading = std::variant<std::vector<display_color::Display>, std::string>;

// A display with the status of the monitor profile the canvas uses on it.
struct DisplayStatus {
  display_color::Display display;
  display_color::MonitorStatus status;
  // {"frame": [x, y, width, height], "id", "name", "status": the status's JSON form}.
  [[nodiscard]] corvanthel_base::json::Value to_value() const;
};

struct DisplayState {
  std::vector<display_color::Display> list;
  display_color::MonitorDetection detection{display_color::MonitorDetection::Pending{}};
  // The display under the main window; none when the window overlaps no known display.
  std::optional<std::uint32_t> current;

  // Takes one reading. A non-empty list replaces the displays ("found"). An empty list counts
  // as the error "the platform reported no displays". An error without recorded displays makes
  // the detection "failed" with that reason; with recorded displays they are kept, the
  // detection becomes "retained" with the reason, and the error (failed, with the reason) is
  // given back.
  Result<void> set_displays(DisplayReading reading);

  [[nodiscard]] const display_color::Display* find(std::uint32_t id) const;

  // The status of the monitor profile the canvas uses on `display` (the current display when
  // none): the "monitorProfile" setting when it names a usable RGB profile; for "auto" the
  // display's own profile when it is one; sRGB for a display that reports no profile (source
  // "assumed"); otherwise sRGB as the fall-back (source "fallback"), with the reason.
  [[nodiscard]] display_color::MonitorStatus resolved_monitor(
      const ColorSettings& settings, std::optional<std::uint32_t> display) const;
  // Every recorded display in list order with its status.
  [[nodiscard]] std::vector<DisplayStatus> display_statuses(const ColorSettings& settings) const;
  // The profile `resolved_monitor` describes. Never fails.
  [[nodiscard]] ProfilePtr monitor_profile(const ColorSettings& settings,
                                           std::optional<std::uint32_t> display) const;
};

}  // namespace corvanthel_engine
