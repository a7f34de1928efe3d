// Device health: which fault a sequence of reports leaves, the texts faults are shown with, and
// faults reported from other threads.
#include "corvanthel_gpu/health.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "corvanthel_gfx/gfx.hpp"

namespace {

using corvanthel_gfx::DeviceLostReason;
using corvanthel_gfx::ErrorFilter;
using corvanthel_gfx::GpuError;
using corvanthel_gpu::health::DeviceHealth;
using corvanthel_gpu::health::Fault;
using corvanthel_gpu::health::first_line;

// Each case applies its reports to a fresh `DeviceHealth`. The rule they pin down: a loss replaces
// an error, and otherwise the first fault stays.
TEST(DeviceHealth, WhichFaultStays) {
  const struct {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. The reference is const
    // because reporting works through const methods, on state that copies share.
    void (*report)(const DeviceHealth&);
    Fault want;
  } cases[] = {
      {"a validation error, then a loss",
       [](const DeviceHealth& h) {
         h.on_uncaptured_error(GpuError{ErrorFilter::Validation, "bad binding"});
         h.on_device_lost(DeviceLostReason::Unknown, "gone");
       },
       Fault::lost("gone")},
      {"two errors keep the first",
       [](const DeviceHealth& h) {
         h.on_uncaptured_error(GpuError{ErrorFilter::Validation, "first"});
         h.on_uncaptured_error(GpuError{ErrorFilter::Internal, "second"});
       },
       Fault::error("first")},
      {"a loss is not replaced",
       [](const DeviceHealth& h) {
         // An empty message with reason Unknown gets a text of its own, "lost by the driver".
         // Neither the later explicit loss nor the error may overwrite it.
         h.on_device_lost(DeviceLostReason::Unknown, "");
         h.mark(Fault::lost("later"));
         h.on_uncaptured_error(GpuError{ErrorFilter::Validation, "after"});
       },
       Fault::lost("lost by the driver")},
      {"an error mentioning loss in any case is a loss",
       [](const DeviceHealth& h) {
         // The line break shows that just the first line of the message is kept, with its original
         // case, although the search for "lost" ignores case.
         h.on_uncaptured_error(GpuError{ErrorFilter::Internal, "Context LOST\nmore"});
       },
       Fault::lost("Context LOST")},
      {"out of memory",
       [](const DeviceHealth& h) {
         h.on_uncaptured_error(GpuError{ErrorFilter::OutOfMemory, "ignored"});
       },
       Fault::error("Out of Memory")},
      {"destroyed device with an empty message",
       [](const DeviceHealth& h) { h.on_device_lost(DeviceLostReason::Destroyed, ""); },
       Fault::lost("device destroyed")},
  };
  for (const auto& c : cases) {
    const DeviceHealth h;
    EXPECT_FALSE(h.fault().has_value());
    c.report(h);
    EXPECT_TRUE(h.faulted()) << c.what;
    EXPECT_EQ(h.fault(), c.want) << c.what;
  }
}

TEST(DeviceHealth, DisplayTexts) {
  // An empty message drops the colon as well, so no dangling ": " is shown.
  EXPECT_EQ(Fault::lost("").display(), "GPU device lost");
  EXPECT_EQ(Fault::lost("device destroyed").display(), "GPU device lost: device destroyed");
  EXPECT_EQ(Fault::error("Out of Memory").display(), "GPU error: Out of Memory");
}

TEST(DeviceHealth, FaultFromAnotherThreadIsSeenAndSharedByCopies) {
  const DeviceHealth h;
  const DeviceHealth copy = h;
  // The thread reports through its own captured copy, and `join` orders that report before the
  // reads below.
  std::thread([h] { h.on_device_lost(DeviceLostReason::Unknown, "reset by the driver"); }).join();
  ASSERT_TRUE(copy.fault().has_value());
  EXPECT_EQ(copy.fault()->display(), "GPU device lost: reset by the driver");
  // Many threads racing: exactly one fault, and it is a loss since one of them reports loss.
  const DeviceHealth raced;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([raced, i] {
      // If an error arrives first, the loss from thread 5 replaces it. If the loss arrives first,
      // the errors leave it alone. The outcome is therefore the same in every interleaving.
      if (i == 5)
        raced.mark(Fault::lost("five"));
      else
        raced.mark(Fault::error(std::to_string(i)));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(raced.fault(), Fault::lost("five"));
}

TEST(DeviceHealth, WaitAndPollDoNothingAfterAFault) {
  const DeviceHealth h;
  // A plain error, not a loss, is enough to make `wait` return false and `poll` return without
  // using the device.
  h.mark(Fault::error("x"));
  corvanthel_gfx::Device none;  // no device state: touching it would fail
  EXPECT_FALSE(h.wait(none));
  h.poll(none);
}

TEST(FirstLine, TrimsAndCuts) {
  const std::string long_line(250, 'a');
  const std::string exact(200, 'b');
  // 201 two-byte characters: cut by characters, not bytes.
  std::string wide;
  // Each é takes two bytes in UTF-8, so the text is 402 bytes long and the cut after 200
  // characters falls at byte 400, as the expected value has it.
  for (int i = 0; i < 201; ++i) wide += "\u00e9";
  // Appended rather than concatenated: g++ 12 with precompiled standard headers warns falsely of
  // an out-of-bounds copy in `std::string(...) + "..."`.
  const struct {
    std::string in, want;
  } cases[] = {
      {long_line, std::string(200, 'a').append("\u2026")},
      {exact, exact},
      {"\n  \r\n\t\n   spaced out  \r\nnext", "spaced out"},
      {"", ""},
      {" \n \u3000\n", ""},
      {wide, wide.substr(0, 400).append("\u2026")},
      {"first\r\nsecond", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(c.in), c.want) << c.in;
}

}  // namespace
