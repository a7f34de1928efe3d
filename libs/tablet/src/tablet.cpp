/*
 * Turns tablet readings into pen samples. State::handle sorts a reading by event type or, for
 * mouse-family events, by subtype, and remembers from proximity readings whether the eraser end is
 * in use, so that later points can carry it. Its outer optional is empty when an event says
 * nothing about the pen; an empty inner one means there is no pen sample now. normalised limits
 * samples built elsewhere.
 */
#include "corvanthel_tablet/tablet.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvanthel_tablet {

namespace {

constexpr unsigned kTabletPoint = 23;
constexpr unsigned kTabletProximity = 24;

bool mouse_family(unsigned type) { return (type >= 1 && type <= 7) || (type >= 25 && type <= 27); }

float rotation_in_circle(double degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod keeps the sign of its first argument: -30 stays -30 and becomes 330 below, while 720
  // gives 0.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;  // a tiny negative value rounds up to 360
  return static_cast<float>(r);
}

}  // namespace

std::string to_string(const Error& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Error::NotMainThread>)
          return "tablet input must be started on the main thread";
        else if constexpr (std::is_same_v<E, Error::Unsupported>)
          return fmt::format("tablet input unsupported: {}", e.detail);
        else
          return fmt::format("tablet input failed: {}", e.detail);
      },
      error.value);
}

Sample normalised(Sample s) {
  // Finiteness is tested first because clamp would hand a NaN straight back. Unusable pressure
  // counts as full, unusable tilt as upright.
  s.pressure = std::isfinite(s.pressure) ? std::clamp(s.pressure, 0.0f, 1.0f) : 1.0f;
  s.rotation = rotation_in_circle(s.rotation);
  s.tilt_x = std::isfinite(s.tilt_x) ? std::clamp(s.tilt_x, -90.0f, 90.0f) : 0.0f;
  s.tilt_y = std::isfinite(s.tilt_y) ? std::clamp(s.tilt_y, -90.0f, 90.0f) : 0.0f;
  return s;
}

std::optional<std::optional<Sample>> State::handle(const Reading& r) {
  const bool mouse = mouse_family(r.event_type);
  if (r.event_type == kTabletProximity || (mouse && r.subtype == 2)) {
    if (!r.entering) {
      eraser_ = false;
      return std::optional<Sample>();
    }
    if (r.device == Device::Cursor) {
      eraser_ = false;
      return std::optional<Sample>();
    }
    eraser_ = r.device == Device::Eraser;
    return std::optional<Sample>(Sample{0, 0, 0, 0, eraser_});
  }
  if (r.event_type == kTabletPoint || (mouse && r.subtype == 1)) {
    // Scales -1..1 to degrees within ±60: 0.5 gives 30, and -1.5 is cut to -60.
    auto tilt = [](double t) {
      return std::isfinite(t) ? static_cast<float>(std::clamp(t, -1.0, 1.0) * 60.0) : 0.0f;
    };
    Sample s;
    s.pressure = std::isfinite(r.pressure) ? std::clamp(r.pressure, 0.0f, 1.0f) : 1.0f;
    s.tilt_x = tilt(r.tilt_x);
    s.tilt_y = tilt(r.tilt_y);
    s.rotation = rotation_in_circle(r.rotation);
    s.eraser = eraser_;
    return std::optional<Sample>(s);
  }
  // A mouse-family event of another subtype clears the sample but leaves eraser_ as it was.
  if (mouse) return std::optional<Sample>();
  return std::nullopt;
}

}  // namespace corvanthel_tablet
