// Pen input as the X server's input extension (version 2) reports it, read without the server:
// the devices as the server lists them, the events they send, and the pen reader that turns them
// into samples. The connection to the server (src/x11.cpp) only copies its replies and events
// into these records, so that everything here can be checked from recorded events.
//
// Threads: a reader belongs to one thread (the main thread, for the monitor).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_tablet/tablet.hpp"

namespace corvanthel_tablet::xi2 {

// One valuator of a device: its number in the device's events, its label (the name of the
// server's atom, such as "Abs Pressure") and its range.
struct Axis {
  int number = 0;
  std::string label;
  double min = 0;
  double max = 0;
  friend bool operator==(const Axis&, const Axis&) = default;
};

// A physical device as the server lists it.
struct DeviceInfo {
  int id = 0;
  std::string name;
  // The device reports direct touches (a touch screen).
  bool direct_touch = false;
  std::vector<Axis> axes;
};

// What a device is to the pen reader. A pointer (mouse, touchpad, the server's test device)
// moving means that no pen is in use; so do a puck and a finger on a touch screen; a pad's
// buttons and rings say nothing about the pen.
enum class Kind : std::uint8_t { Pointer, Pen, Eraser, Cursor, Touch, Pad };

// A device as the reader uses it: its kind and the axes it reads, each absent when the device
// has none.
struct Device {
  Kind kind = Kind::Pointer;
  std::optional<Axis> pressure;
  std::optional<Axis> tilt_x;
  std::optional<Axis> tilt_y;
  std::optional<Axis> rotation;
};

// The kind of a device, from its name and its valuators' labels, and the axes it reads: a
// device with a pressure valuator ("Abs Pressure") is a pen, its eraser end when the name says
// "eraser", a puck when it says "cursor" or "puck"; a device that reports direct touches or has
// multi-touch positions is a touch screen; a name ending in "pad" is a tablet's pad. A pen's
// tilt is "Abs Tilt X" and "Abs Tilt Y", its rotation "Abs Rotary Z", else "Abs Wheel".
[[nodiscard]] Device classify(const DeviceInfo& info);

// The normalised value of an axis reading: pressure 0..1 across the range; tilt in degrees from
// the range's centre (0 when the range spans 0), taken as degrees when the range lies within a
// quarter turn of its centre, else with the range's ends at ±90; rotation 0..360 across the
// range, reduced into [0, 360). A value that is not finite gives pressure 1, tilt 0, rotation 0;
// an empty range gives pressure 1 and tilt and rotation 0.
[[nodiscard]] float pressure(const Axis& axis, double value);
[[nodiscard]] float tilt(const Axis& axis, double value);
[[nodiscard]] float rotation(const Axis& axis, double value);

// The valuator values an event carries, by valuator number; the others did not change.
using Values = std::vector<std::pair<int, double>>;

// An event's values as the server packs them: a bit mask of the valuators present (bit n of
// byte n / 8 for valuator n) and their values in valuator order, one for each set bit.
[[nodiscard]] Values unpack(std::span<const unsigned char> mask, const double* values);

namespace event {
// A device event (motion, button) or raw event whose physical device is `source`.
struct Motion {
  int source = 0;
  Values values;
};
// The pen (or another tablet tool) came near the tablet or left it.
struct Proximity {
  int source = 0;
  bool entering = false;
};
// A device was plugged in or enabled; also a device whose description changed.
struct Added {
  DeviceInfo device;
};
// A device was unplugged or disabled.
struct Removed {
  int id = 0;
};
}  // namespace event
using Event = std::variant<event::Motion, event::Proximity, event::Added, event::Removed>;

// Follows the devices, their last axis values and which tablet tool is near, and gives what to
// deliver for each event: nothing, none (no pen sample now) or a sample.
//   - A pen or eraser moving gives a sample of its values (the ones this event did not carry
//     keep their last value; a device without tilt or rotation gives 0), with the eraser flag
//     of its end; when another tool was near, this one is near from now on.
//   - A pen or eraser coming near gives a sample with pressure 0 and its eraser flag; a puck
//     coming near, any tool leaving and the device that is near being unplugged give none.
//   - A pointer, a puck or a finger moving gives none; a pad gives nothing.
class Reader {
 public:
  [[nodiscard]] std::optional<std::optional<Sample>> handle(const Event& event);
  // The device with this id as the reader knows it; none when it is not known.
  [[nodiscard]] const Device* device(int id) const;

 private:
  std::optional<std::optional<Sample>> moved(const event::Motion& motion);
  struct Known {
    Device device;
    std::map<int, double> values;
  };
  std::map<int, Known> devices_;
  std::optional<int> near_;
  bool eraser_ = false;
};

}  // namespace corvanthel_tablet::xi2
