// The pen reader on recorded input-extension events: devices as X servers list them (the
// tablet drivers' names and valuator labels), the values their events carry and the proximity
// sequences of both pen ends.
#include "corvanthel_tablet/xi2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvanthel_tablet::xi2 {
namespace {

// The valuators of a pen as the tablet drivers list them: x, y, pressure, tilt x and y, and the
// wheel of an art pen (its rotation), with ranges like theirs.
std::vector<Axis> pen_axes() {
  return {{0, "Abs X", 0, 44704},     {1, "Abs Y", 0, 27940},     {2, "Abs Pressure", 0, 2047},
          {3, "Abs Tilt X", -64, 63}, {4, "Abs Tilt Y", -64, 63}, {5, "Abs Wheel", -900, 900}};
}

DeviceInfo pen(int id, std::string name) { return {id, std::move(name), false, pen_axes()}; }

const std::optional<std::optional<Sample>> kNone{std::optional<Sample>()};
const std::optional<std::optional<Sample>> kNothing{};
std::optional<std::optional<Sample>> gives(Sample s) { return std::optional<Sample>(s); }

TEST(Xi2Classify, KindsFromNamesAndLabels) {
  const std::vector<Axis> mouse = {{0, "Rel X", -1, -1}, {1, "Rel Y", -1, -1}};
  const std::vector<Axis> no_tilt = {
      {0, "Abs X", 0, 32767}, {1, "Abs Y", 0, 32767}, {2, "Abs Pressure", 0, 8191}};
  struct Case {
    DeviceInfo info;
    Kind kind;
    bool pressure, tilt, rotation;
  };
  const Case cases[] = {
      {pen(10, "Wacom Intuos Pro M Pen stylus"), Kind::Pen, true, true, true},
      {pen(11, "Wacom Intuos Pro M Pen eraser"), Kind::Eraser, true, true, true},
      {pen(12, "Wacom Intuos Pro M Pen Eraser (0x80c4a5b6)"), Kind::Eraser, true, true, true},
      // A puck carries the same valuators as the pen, pressure among them.
      {pen(13, "Wacom Intuos Pro M Pen cursor"), Kind::Cursor, false, false, false},
      {pen(14, "Wacom Intuos Pro M Pad pad"), Kind::Pad, false, false, false},
      {{15, "HUION Huion Tablet Pen", false, no_tilt}, Kind::Pen, true, false, false},
      {{21,
        "Wacom Intuos Pro M Pen Pen (0x8a2c5d1e)",
        false,
        {{0, "Abs X", 0, 44704},
         {1, "Abs Y", 0, 27940},
         {2, "Abs Pressure", 0, 65536},
         {3, "Abs Tilt X", -64, 64},
         {4, "Abs Tilt Y", -64, 64},
         {5, "Abs Rotary Z", 0, 360}}},
       Kind::Pen,
       true,
       true,
       true},
      // A touch screen whose single-touch axes include pressure is a finger, not a pen.
      {{16, "ELAN Touchscreen", true, no_tilt}, Kind::Touch, false, false, false},
      {{17,
        "Wacom Intuos Pro M Finger touch",
        false,
        {{0, "Abs MT Position X", 0, 4096}, {1, "Abs MT Position Y", 0, 4096}}},
       Kind::Touch,
       false,
       false,
       false},
      {{18, "Logitech USB Optical Mouse", false, mouse}, Kind::Pointer, false, false, false},
      {{19, "Virtual core XTEST pointer", false, mouse}, Kind::Pointer, false, false, false},
      // A mouse called eraser by its maker has no pressure.
      {{20, "Eraser Gaming Mouse", false, mouse}, Kind::Pointer, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.name);
    const Device d = classify(c.info);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.pressure.has_value(), c.pressure);
    EXPECT_EQ(d.tilt_x.has_value(), c.tilt);
    EXPECT_EQ(d.tilt_y.has_value(), c.tilt);
    EXPECT_EQ(d.rotation.has_value(), c.rotation);
  }
  const Device d = classify(pen(10, "stylus"));
  EXPECT_EQ(d.pressure->number, 2);
  EXPECT_EQ(d.tilt_y->number, 4);
  EXPECT_EQ(d.rotation->number, 5);
  // The rotation axis goes before a wheel.
  DeviceInfo both = pen(10, "stylus");
  both.axes.push_back({6, "Abs Rotary Z", 0, 360});
  EXPECT_EQ(classify(both).rotation->number, 6);
}

TEST(Xi2Normalise, AxesToTheirUnits) {
  const double nan = std::nan("");
  const Axis pressure_axis{2, "Abs Pressure", 0, 2047};
  const Axis empty{2, "Abs Pressure", 100, 100};
  struct Case {
    float got, expected;
  };
  const Case cases[] = {
      {pressure(pressure_axis, 0), 0.0f},
      {pressure(pressure_axis, 2047), 1.0f},
      {pressure(pressure_axis, 511.75), 0.25f},
      {pressure({2, "", 1000, 3000}, 1500), 0.25f},
      {pressure(pressure_axis, -12), 0.0f},
      {pressure(pressure_axis, 4000), 1.0f},
      {pressure(pressure_axis, nan), 1.0f},
      {pressure(empty, 100), 1.0f},
      // Ranges within a quarter turn of their centre are degrees.
      {tilt({3, "", -64, 63}, 30), 30.0f},
      {tilt({3, "", -64, 63}, -64), -64.0f},
      {tilt({3, "", 0, 127}, 127), 63.5f},
      {tilt({3, "", 0, 127}, 0), -63.5f},
      // Wider ranges end at ±90.
      {tilt({3, "", -1000, 1000}, 500), 45.0f},
      {tilt({3, "", -1000, 1000}, 3000), 90.0f},
      {tilt({3, "", -64, 63}, nan), 0.0f},
      {tilt(empty, 100), 0.0f},
      {rotation({5, "", -900, 900}, -900), 0.0f},
      {rotation({5, "", -900, 900}, 450), 270.0f},
      {rotation({5, "", 0, 1000}, 250), 90.0f},
      {rotation({5, "", 0, 1000}, 1000), 0.0f},
      {rotation({5, "", 0, 1000}, -250), 270.0f},
      {rotation({5, "", 0, 1000}, nan), 0.0f},
      {rotation(empty, 100), 0.0f},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FLOAT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(Xi2Unpack, ValuesByTheirValuatorNumbers) {
  // Valuators 2, 3 and 9 present: bits 2 and 3 of byte 0, bit 1 of byte 1.
  const unsigned char mask[] = {0x0C, 0x02, 0x00, 0x00};
  const double values[] = {1024, -20, 7};
  EXPECT_EQ(unpack(mask, values), (Values{{2, 1024}, {3, -20}, {9, 7}}));
  const unsigned char none[] = {0, 0};
  EXPECT_TRUE(unpack(none, values).empty());
  EXPECT_TRUE(unpack({}, values).empty());
}

// A session with a pen, its eraser end, a mouse, a puck and a pad, event by event.
TEST(Xi2Reader, ProximityAndTheEraserEnd) {
  Reader r;
  const std::vector<Axis> mouse = {{0, "Rel X", -1, -1}, {1, "Rel Y", -1, -1}};
  EXPECT_EQ(r.handle(event::Added{pen(10, "Wacom Pen stylus")}), kNothing);
  EXPECT_EQ(r.handle(event::Added{pen(11, "Wacom Pen eraser")}), kNothing);
  EXPECT_EQ(r.handle(event::Added{pen(13, "Wacom Pen cursor")}), kNothing);
  EXPECT_EQ(r.handle(event::Added{pen(14, "Wacom Pad pad")}), kNothing);
  EXPECT_EQ(r.handle(event::Added{{5, "USB Mouse", false, mouse}}), kNothing);
  struct Step {
    Event event;
    std::optional<std::optional<Sample>> expected;
  };
  const Step steps[] = {
      {event::Proximity{10, true}, gives({0, 0, 0, 0, false})},
      {event::Motion{10, {{0, 100}, {2, 1023.5}, {3, 20}, {4, -10}, {5, 0}}},
       gives({0.5f, 20, -10, 180, false})},
      // Values the event does not carry keep their last ones.
      {event::Motion{10, {{2, 2047}}}, gives({1, 20, -10, 180, false})},
      {event::Motion{10, {{0, 120}}}, gives({1, 20, -10, 180, false})},
      {event::Proximity{10, false}, kNone},
      {event::Proximity{11, true}, gives({0, 0, 0, 0, true})},
      {event::Motion{11, {{2, 511.75}}}, gives({0.25f, 0, 0, 0, true})},
      {event::Motion{11, {{2, 0}}}, gives({0, 0, 0, 0, true})},
      // A mouse moving: no pen sample now.
      {event::Motion{5, {{0, 3}, {1, -2}}}, kNone},
      // The pen end moving again is near without a proximity event (some drivers send none).
      {event::Motion{10, {{2, 0}}}, gives({0, 20, -10, 180, false})},
      // A pad's ring says nothing about the pen.
      {event::Motion{14, {{3, 40}}}, kNothing},
      {event::Proximity{13, true}, kNone},
      {event::Motion{13, {{2, 500}}}, kNone},
      {event::Proximity{11, true}, gives({0, 0, 0, 0, true})},
      // A device the reader was never told about moves like a mouse.
      {event::Motion{99, {{2, 500}}}, kNone},
      // Unplugging the tool that is near clears the feed; another tool's unplugging does not.
      {event::Motion{11, {{2, 2047}}}, gives({1, 0, 0, 0, true})},
      {event::Removed{10}, kNothing},
      {event::Removed{11}, kNone},
      {event::Motion{11, {{2, 2047}}}, kNone},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(r.handle(steps[i].event), steps[i].expected) << "step " << i;
}

TEST(Xi2Reader, DevicesWithoutTiltAndPluggedLater) {
  Reader r;
  const std::vector<Axis> no_tilt = {{0, "Abs X", 0, 32767},
                                     {1, "Abs Y", 0, 32767},
                                     {2, "Abs Pressure", 0, 8191},
                                     {3, "Abs Distance", 0, 63}};
  // Before the hierarchy event names it, the device is not a pen.
  EXPECT_EQ(r.handle(event::Motion{20, {{2, 4095.5}}}), kNone);
  EXPECT_EQ(r.handle(event::Added{{20, "HUION Tablet Pen", false, no_tilt}}), kNothing);
  // Its distance valuator is no tilt.
  EXPECT_EQ(r.handle(event::Motion{20, {{2, 4095.5}, {3, 40}}}), gives({0.5f, 0, 0, 0, false}));
  // A pen that has not reported its pressure yet presses with nothing.
  EXPECT_EQ(r.handle(event::Added{pen(21, "Wacom Pen stylus")}), kNothing);
  EXPECT_EQ(r.handle(event::Motion{21, {{3, -30}}}), gives({0, -30, 0, 0, false}));
  // Described again (its driver changed it), a device starts from no values.
  EXPECT_EQ(r.handle(event::Added{pen(21, "Wacom Pen stylus")}), kNothing);
  EXPECT_EQ(r.handle(event::Motion{21, {{2, 2047}}}), gives({1, 0, 0, 0, false}));
}

}  // namespace
}  // namespace corvanthel_tablet::xi2
