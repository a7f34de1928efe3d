/*
 * Tests State with hand-made readings, the errors Monitor::install returns before it opens any
 * display, and the limits normalised applies. Results of State::handle are compared as nested
 * optionals, so a test can tell an event that clears the sample from one that delivers nothing.
 */
#include "corvanthel_tablet/tablet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace corvanthel_tablet {
namespace {

// The device is Unknown, so an eraser flag in the resulting sample can come just from what State
// remembered.
Reading point(float pressure, double tx = 0, double ty = 0, float rotation = 0) {
  return {23, 0, tx, ty, pressure, rotation, Device::Unknown, false};
}
Reading proximity(Device device, bool entering) { return {24, 0, 0, 0, 0, 0, device, entering}; }

// "No pen sample now": delivered, and it clears the feed.
const std::optional<std::optional<Sample>> kClear{std::optional<Sample>()};

TEST(TabletState, PointsAreLimitedToTheirRanges) {
  // One State serves all the cases; none of them is a proximity event, so the eraser flag stays
  // false throughout.
  State state;
  const float nan = std::nanf("");
  struct Case {
    Reading reading;
    Sample expected;
  };
  const Case cases[] = {
      {point(1.3f), {1, 0, 0, 0, false}},
      {point(nan), {1, 0, 0, 0, false}},
      {point(0.5f, -1.5, 0.5), {0.5f, -60, 30, 0, false}},
      {point(0.5f, std::nan(""), 2), {0.5f, 0, 60, 0, false}},
      {point(0, 0, 0, -30), {0, 0, 0, 330, false}},
      {point(0, 0, 0, 720), {0, 0, 0, 0, false}},
      {point(0, 0, 0, nan), {0, 0, 0, 0, false}},
      // A mouse-family event of the point subtype carries a point too.
      {Reading{6, 1, 0, 0, 0.25f, 0, Device::Unknown, false}, {0.25f, 0, 0, 0, false}},
  };
  for (const auto& c : cases) {
    auto got = state.handle(c.reading);
    // Both layers must be filled before the double dereference below.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, c.expected);
  }
}

// The steps share one State and depend on their order: entering with the eraser sets the flag,
// points keep it, and leaving resets it.
TEST(TabletState, ProximityFollowsTheEraserEnd) {
  State state;
  auto got = state.handle(proximity(Device::Eraser, true));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, (Sample{0, 0, 0, 0, true}));
  EXPECT_TRUE((*state.handle(point(0.5f)))->eraser);
  EXPECT_TRUE((*state.handle(point(0.7f)))->eraser);
  // Leaving, a puck and a plain mouse move each clear the feed.
  EXPECT_EQ(state.handle(proximity(Device::Eraser, false)), kClear);
  // The same point as before now gives a pen sample, since leaving reset the flag.
  EXPECT_FALSE((*state.handle(point(0.5f)))->eraser);
  EXPECT_EQ(state.handle(proximity(Device::Cursor, true)), kClear);
  EXPECT_EQ(state.handle(Reading{5, 0, 0, 0, 0, 0, Device::Unknown, false}), kClear);
  // Another kind of event delivers nothing.
  EXPECT_EQ(state.handle(Reading{10, 0, 0, 0, 0, 0, Device::Unknown, false}), std::nullopt);
}

TEST(TabletMonitor, RefusedOffTheMainThreadAndUnsupportedOffX11) {
  const auto ignore = [](std::optional<Sample>) {};
  std::optional<Error> worker_error;
  // The thread is joined before worker_error is read, so the two threads do not touch it at once.
  // install checks the thread first, so the display named here is not opened.
  std::thread([&] {
    auto m = Monitor::install(ignore, X11Window{":0", 1});
    if (!m) worker_error = m.error();
  }).join();
  ASSERT_TRUE(worker_error);
  EXPECT_EQ(to_string(*worker_error), "tablet input must be started on the main thread");
  // A target holding a string names a window system without pen events, and install puts that name
  // in its message.
  auto wayland = Monitor::install(ignore, std::string("native Wayland"));
  ASSERT_FALSE(wayland);
  EXPECT_EQ(to_string(wayland.error()),
            "tablet input unsupported: native Wayland windows give this program no pen events");
  EXPECT_EQ(to_string(Error{Error::Failed{"x"}}), "tablet input failed: x");
}

TEST(TabletSample, NormalisedOnDelivery) {
  // Each field passes its limit: pressure -1 rises to 0, the tilts stop at ±90, and a rotation of
  // 360 wraps to 0.
  EXPECT_EQ(normalised(Sample{-1, -100, 100, 360, true}), (Sample{0, -90, 90, 0, true}));
  EXPECT_EQ(normalised(Sample{std::nanf(""), std::nanf(""), 10, -90, false}),
            (Sample{1, 0, 10, 270, false}));
}

}  // namespace
}  // namespace corvanthel_tablet
