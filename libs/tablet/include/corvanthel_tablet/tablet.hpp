// Tablet input: pen pressure, tilt, rotation and the eraser end, read from the window system's
// pointer events and delivered as normalised samples to a sink. On X11 the monitor reads the
// input extension's events on a connection of its own (xi2.hpp decodes them); a window system
// without a pen event source reports itself unsupported, and the program then runs without
// tablet input.
//
// Threads: the monitor is installed, fed and removed on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_tablet {

// One pen sample: pressure 0..1, tilt in degrees -90..90, rotation in degrees [0, 360).
struct Sample {
  float pressure = 0;
  float tilt_x = 0;
  float tilt_y = 0;
  float rotation = 0;
  bool eraser = false;
  friend bool operator==(const Sample&, const Sample&) = default;
};

struct Error {
  struct NotMainThread {
    friend bool operator==(const NotMainThread&, const NotMainThread&) = default;
  };
  struct Unsupported {
    std::string detail;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct Failed {
    std::string detail;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<NotMainThread, Unsupported, Failed> value;
  friend bool operator==(const Error&, const Error&) = default;
};
[[nodiscard]] std::string to_string(const Error& error);

// The pointing device reported by a proximity event.
enum class Device : std::uint8_t { Unknown, Pen, Cursor, Eraser };

// What one pointer event says. Event types follow the window system's numbering: the mouse
// family is 1 to 7 and 25 to 27, a tablet point 23 and a tablet proximity 24; a mouse-family
// event of subtype 1 carries a point and of subtype 2 a proximity.
struct Reading {
  unsigned event_type = 0;
  unsigned subtype = 0;
  double tilt_x = 0;  // -1..1
  double tilt_y = 0;
  float pressure = 0;
  float rotation = 0;  // degrees
  Device device = Device::Unknown;
  bool entering = false;
};

// Limits a sample to its ranges: pressure 0..1 (not finite: 1), tilt -90..90 (not finite: 0),
// rotation into [0, 360) (not finite: 0).
[[nodiscard]] Sample normalised(Sample sample);

// Which end of the pen is near the tablet.
class State {
 public:
  // What to deliver for an event: nothing (not a pointer event), none (no pen sample now) or a
  // sample.
  [[nodiscard]] std::optional<std::optional<Sample>> handle(const Reading& reading);

 private:
  bool eraser_ = false;
};

using Sink = std::function<void(std::optional<Sample>)>;

// The window whose pen events the monitor reads: an X11 window (also one of XWayland) by its
// display's name and its id, or another window system by its name ("wayland", say), which gives
// no pen events.
struct X11Window {
  std::string display;
  std::uint64_t id = 0;
};
using Target = std::variant<X11Window, std::string>;

// The installed event monitor; dropping the handle removes it.
class Monitor {
 public:
  // Installs the monitor for `sink` on the main thread, reading the pen events of `target`.
  // Each event then goes through the reader and, normalised, to the sink. Unsupported on a
  // display without version 2 of the X input extension and on a window system other than X11.
  [[nodiscard]] static corvanthel_base::Expected<Monitor, Error> install(Sink sink,
                                                                         const Target& target);
  Monitor(Monitor&&) noexcept;
  Monitor& operator=(Monitor&&) noexcept;
  ~Monitor();
  // Reads the events that arrived since the last call and delivers what they say to the sink.
  // The interface's event loop calls it on the main thread after every wake-up.
  void pump();

  struct Impl;

 private:
  explicit Monitor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanthel_tablet
