/*
 * Classifies input devices from their names and axis labels, and turns their events into pen
 * samples. Reader keeps each added device with its last axis values, because a motion event may
 * carry just some of them; moved merges the new values and rebuilds the whole sample, scaling
 * through pressure, tilt and rotation. A device has to be added before its motion can count as a
 * pen's. As in State::handle, an empty outer optional means nothing to deliver and an empty inner
 * one means no pen sample now.
 */
#include "corvanthel_tablet/xi2.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace corvanthel_tablet::xi2 {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<Axis> labelled(const DeviceInfo& info, std::string_view label) {
  for (const Axis& a : info.axes)
    if (a.label == label) return a;
  return std::nullopt;
}

bool valid_range(const Axis& axis) {
  return std::isfinite(axis.min) && std::isfinite(axis.max) && axis.max > axis.min;
}

// The axis's last value seen; none for an axis the device lacks or has not reported yet.
std::optional<double> value_of(const std::optional<Axis>& axis, const std::map<int, double>& last) {
  if (!axis) return std::nullopt;
  auto it = last.find(axis->number);
  if (it != last.end()) return it->second;
  return std::nullopt;
}

}  // namespace

// The order of the tests decides the kind. Pads and pucks can list the same axes as a pen, so
// their names are tested before pressure, and touch goes before pressure because a touch screen
// may report it too. What matches nothing keeps the kind a new Device starts with.
Device classify(const DeviceInfo& info) {
  Device d;
  const std::string name = lower(info.name);
  const auto word = [&](std::string_view w) { return name.find(w) != std::string::npos; };
  d.pressure = labelled(info, "Abs Pressure");
  if (name.ends_with(" pad") || name == "pad") {
    d.kind = Kind::Pad;
  } else if (word("cursor") || word("puck")) {
    d.kind = Kind::Cursor;
  } else if (info.direct_touch || labelled(info, "Abs MT Position X")) {
    d.kind = Kind::Touch;
  } else if (d.pressure) {
    d.kind = word("eraser") ? Kind::Eraser : Kind::Pen;
    d.tilt_x = labelled(info, "Abs Tilt X");
    d.tilt_y = labelled(info, "Abs Tilt Y");
    // The pen's barrel rotation: the tablet drivers' rotation axis, else the wheel (an art
    // pen's on older drivers).
    d.rotation = labelled(info, "Abs Rotary Z");
    if (!d.rotation) d.rotation = labelled(info, "Abs Wheel");
  }
  // Pressure was looked up before the kind was known; dropping it here leaves the axis to pens and
  // erasers alone.
  if (d.kind != Kind::Pen && d.kind != Kind::Eraser) d.pressure.reset();
  return d;
}

float pressure(const Axis& axis, double value) {
  // An empty or reversed range would make the division below meaningless, so such an axis reads as
  // full pressure.
  if (!std::isfinite(value) || !valid_range(axis)) return 1.0f;
  return static_cast<float>(std::clamp((value - axis.min) / (axis.max - axis.min), 0.0, 1.0));
}

float tilt(const Axis& axis, double value) {
  if (!std::isfinite(value) || !valid_range(axis)) return 0.0f;
  // A range that spans zero is centred on zero even when lopsided: -64..63 keeps 30 as 30.
  // Otherwise the midpoint is upright: for 0..127 it is 63.5, so 127 gives 63.5 degrees.
  const double centre = axis.min < 0 && axis.max > 0 ? 0.0 : (axis.min + axis.max) / 2;
  const double half = std::max(axis.max - centre, centre - axis.min);
  // Units are taken as degrees while the half range is at most 90; wider ranges are scaled, so 500
  // in -1000..1000 gives 45.
  const double degrees = half <= 90.0 ? value - centre : (value - centre) / half * 90.0;
  return static_cast<float>(std::clamp(degrees, -90.0, 90.0));
}

float rotation(const Axis& axis, double value) {
  if (!std::isfinite(value) || !valid_range(axis)) return 0.0f;
  // The whole range is one turn: 450 in -900..900 is 1350/1800 of it, or 270. The top of the range
  // wraps to 0.
  double r = std::fmod((value - axis.min) / (axis.max - axis.min) * 360.0, 360.0);
  if (r < 0) r += 360.0;
  return r >= 360.0 ? 0.0f : static_cast<float>(r);
}

// The values are packed: one for each set bit, lowest bit first, with no gaps for clear bits. The
// array must therefore hold at least as many values as the mask has bits set.
Values unpack(std::span<const unsigned char> mask, const double* values) {
  Values out;
  for (std::size_t i = 0; i < mask.size() * 8; ++i)
    if ((mask[i / 8] >> (i % 8)) & 1) out.emplace_back(static_cast<int>(i), *values++);
  return out;
}

const Device* Reader::device(int id) const {
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : &it->second.device;
}

std::optional<std::optional<Sample>> Reader::moved(const event::Motion& motion) {
  auto it = devices_.find(motion.source);
  const Kind kind = it == devices_.end() ? Kind::Pointer : it->second.device.kind;
  if (kind == Kind::Pad) return std::nullopt;
  // A source not found was given Kind::Pointer, so it returns here and the iterator is
  // dereferenced below just for a known device.
  if (kind != Kind::Pen && kind != Kind::Eraser) {
    near_.reset();
    eraser_ = false;
    return std::optional<Sample>();
  }
  Known& k = it->second;
  for (const auto& [number, value] : motion.values) k.values[number] = value;
  near_ = motion.source;
  eraser_ = kind == Kind::Eraser;
  const Device& d = k.device;
  Sample s;
  // A pen whose pressure has not been reported yet rests on nothing.
  const auto p = value_of(d.pressure, k.values);
  s.pressure = p ? pressure(*d.pressure, *p) : 0.0f;
  if (const auto v = value_of(d.tilt_x, k.values)) s.tilt_x = tilt(*d.tilt_x, *v);
  if (const auto v = value_of(d.tilt_y, k.values)) s.tilt_y = tilt(*d.tilt_y, *v);
  if (const auto v = value_of(d.rotation, k.values)) s.rotation = rotation(*d.rotation, *v);
  s.eraser = eraser_;
  return std::optional<Sample>(s);
}

std::optional<std::optional<Sample>> Reader::handle(const Event& e) {
  if (const auto* m = std::get_if<event::Motion>(&e)) return moved(*m);
  if (const auto* p = std::get_if<event::Proximity>(&e)) {
    const Device* d = device(p->source);
    const Kind kind = d ? d->kind : Kind::Pointer;
    if (kind == Kind::Pad) return std::nullopt;
    // Unlike motion, leaving clears the sample whatever the tool, except a pad.
    if (!p->entering || (kind != Kind::Pen && kind != Kind::Eraser)) {
      near_.reset();
      eraser_ = false;
      return std::optional<Sample>();
    }
    near_ = p->source;
    eraser_ = kind == Kind::Eraser;
    return std::optional<Sample>(Sample{0, 0, 0, 0, eraser_});
  }
  if (const auto* a = std::get_if<event::Added>(&e)) {
    // A device described again keeps nothing of its old description.
    devices_[a->device.id] = Known{classify(a->device), {}};
    return std::nullopt;
  }
  const int id = std::get<event::Removed>(e).id;
  devices_.erase(id);
  // Removing a device that is not the near one leaves the current sample standing.
  if (near_ != id) return std::nullopt;
  near_.reset();
  eraser_ = false;
  return std::optional<Sample>();
}

}  // namespace corvanthel_tablet::xi2
