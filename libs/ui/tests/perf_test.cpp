/*
 * Checks the graphics adapter report, the refresh and drawing timings, the memory size lookup and
 * the millisecond clock. A GpuInfo is filled from an adapter description and read back as text
 * lines and as JSON, while a Perf is fed refreshes, spans and frame times and inspected in
 * between. Checks within these tests build on the state left by earlier calls, so their order
 * matters. The memory cases pass in both sources as functions, which keeps them independent of the
 * machine.
 */
#include "corvanthel_ui/perf.hpp"

#include <gtest/gtest.h>

#include <map>

namespace perf_test {
namespace {

namespace json = corvanthel_base::json;
using namespace corvanthel_ui;

TEST(GpuInfo, AdapterFieldsAndLines) {
  GpuInfo info;
  EXPECT_EQ(info.lines(),
            (std::vector<std::string>{"Graphics adapter: unknown",
                                      "Backend: unknown (unknown type)", "Driver: unknown",
                                      "GPU backend preference: auto", "Selected at launch: auto",
                                      "Image compositor: CPU", "Window renderer: Unknown"}));

  AdapterDescription d;
  d.name = "llvmpipe";
  d.backend = AdapterDescription::Backend::Gl;
  d.device_type = AdapterDescription::DeviceType::Cpu;
  d.driver_info = "Mesa 22.3";
  info.set_adapter(d);
  EXPECT_EQ(info.driver, "Mesa 22.3");  // no leading space without a driver name
  info.canvas = "GPU";                  // only the exact "gpu" counts
  info.fallback = "no hardware adapter";
  info.lost = "device lost once";
  const auto lines = info.lines();
  // Seven fixed lines plus one each for the fallback and the lost device, which are left out while
  // unset.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "Backend: gl (cpu)");
  EXPECT_EQ(lines[5], "Image compositor: CPU");
  EXPECT_EQ(lines[6], "Window renderer: Software adapter");
  EXPECT_EQ(lines[7], "Fallback: no hardware adapter");
  EXPECT_EQ(lines[8], "This session: device lost once");

  d.driver = "llvmpipe";
  // With the info cleared, the driver is the bare name, without a trailing space.
  d.driver_info.clear();
  d.device_type = AdapterDescription::DeviceType::DiscreteGpu;
  info.set_adapter(d);
  info.canvas = "gpu";
  info.fallback.reset();
  EXPECT_EQ(info.driver, "llvmpipe");
  EXPECT_EQ(info.lines()[5], "Image compositor: GPU");
  EXPECT_EQ(info.lines()[6], "Window renderer: Graphics adapter");
  // Unset preferences stay empty strings here, although the text lines show them as "auto".
  EXPECT_EQ(info.to_json(),
            *json::parse(R"({"adapter":"llvmpipe","backend":"gl","canvas":"gpu",)"
                         R"("deviceType":"discreteGpu","driver":"llvmpipe","fallback":null,)"
                         R"("lost":"device lost once","preference":"","selected":""})"));
}

TEST(Perf, RecordAndSpans) {
  Perf p;
  p.gpu_fallback = "budget";
  p.gpu_uploads = 7;
  // A "gpu" kind clears the fallback reason and keeps the upload count; another kind does the
  // reverse.
  p.record("gpu-rect", 100, 1.5, 0.5);
  EXPECT_FALSE(p.gpu_fallback);
  EXPECT_EQ(p.gpu_uploads, 7u);
  p.gpu_fallback = "budget";
  p.record("rect", 100, 1.5, 0.5);
  EXPECT_EQ(p.gpu_fallback, "budget");
  EXPECT_EQ(p.gpu_uploads, 0u);
  p.record("gp", 1, 0, 0);  // shorter than three characters: not a GPU refresh
  EXPECT_EQ(p.gpu_fallback, "budget");

  p.span("outline", 1.234);
  EXPECT_EQ(p.spans.at("outline"), 1.23);
  // A second span of the same name replaces the first and is not added to it.
  p.span("outline", 2.0);
  EXPECT_EQ(p.spans.at("outline"), 2.0);
  const json::Value t = p.timings();
  EXPECT_EQ(*t.find("lastRefresh"), json::Value("gp"));
  EXPECT_EQ(*t.find("gpu"), json::Value(false));
  EXPECT_EQ(*t.find("spans"), *json::parse(R"({"outline":2.0})"));
}

TEST(Perf, DrawingTimeMeanAndPeak) {
  Perf p;
  p.record_ui(10.0, true);
  EXPECT_EQ(p.ui_ms, 10.0);
  EXPECT_EQ(p.ui_max_ms, 10.0);
  p.record_ui(20.0, false);
  // The mean moves a tenth of the way to the new value: 10 + (20 - 10) / 10 = 11.
  EXPECT_DOUBLE_EQ(p.ui_ms, 11.0);
  EXPECT_EQ(p.ui_max_ms, 20.0);
  // The peak survives exactly 60 smaller frames.
  for (int i = 0; i < 60; ++i) p.record_ui(1.0, false);
  EXPECT_EQ(p.ui_max_ms, 20.0);
  p.record_ui(1.0, false);  // more than 60 frames since the peak was set
  EXPECT_EQ(p.ui_max_ms, 1.0);
}

TEST(PhysicalMemory, EnvironmentThenSystem) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> system;
    std::optional<std::uint64_t> want;
  };
  // The variable counts MiB, so 16384 times 1048576 gives 17179869184, while the system text is in
  // bytes. A number that is too large does not fall back to the system.
  const std::vector<Case> cases = {
      {" 16384 ", "1", 17'179'869'184ull},
      {"+1", std::nullopt, 1'048'576ull},
      {"16GB", "8589934592\n", 8'589'934'592ull},      // letters: the system is asked
      {"99999999999999", "8589934592", std::nullopt},  // 2^44 MiB or more: no value
      {std::nullopt, "  4096 ", 4096ull},
      {std::nullopt, "lots", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"-5", "77", 77ull},
  };
  for (const auto& c : cases) {
    MemorySources sources{
        [&](std::string_view name) {
          EXPECT_EQ(name, "CORVANTHEL_RAM_MB");
          return c.env;
        },
        [&] { return c.system; },
    };
    EXPECT_EQ(physical_memory_from(sources), c.want) << c.env.value_or("-");
  }
  EXPECT_TRUE(physical_memory().has_value());  // /proc/meminfo on this machine
}

TEST(Clock, NowMsGrowsFromTheFirstCall) {
  // Nothing is assumed about the time between the calls, so equal readings pass.
  const double a = now_ms();
  const double b = now_ms();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
}

}  // namespace
}  // namespace perf_test
