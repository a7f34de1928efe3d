/*
 * Checks how a start of the application picks its renderer and how it learns that the start before
 * it never finished. Preferences text becomes a backend and a mode, and Plan::choose weighs these
 * against the safe flag, a backend text from the environment and the marker an earlier start left.
 * Sentinel keeps that marker in a file under a lock, and what it hands back as `previous` is what
 * choose takes. The tables compare whole values, while the sentinel test is one sequence on one
 * folder whose steps build on each other.
 */
#include "corvanthel/gpu_startup.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace corvanthel::gpu_startup {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RenderingPrefs, ReadFromThePreferencesText) {
  struct Case {
    std::optional<std::string> text;
    RenderingPrefs expected;
  };
  using B = GpuBackend;
  using M = RenderingMode;
  // Names match by exact case, so "Metal" falls back to Auto while "metal" is taken. A cpu backend
  // pulls the mode to Cpu with it, and useGpu false does so only when no renderingMode is given. A
  // value of the wrong type or an unknown name counts as absent and spoils nothing else.
  const Case cases[] = {
      {std::nullopt, {B::Auto, M::Auto}},
      {"not json", {B::Auto, M::Auto}},
      {R"({"performance":[]})", {B::Auto, M::Auto}},
      {R"({"performance":{"gpuBackend":"metal"}})", {B::Metal, M::Auto}},
      {R"({"performance":{"gpuBackend":"Metal"}})", {B::Auto, M::Auto}},
      {R"({"performance":{"gpuBackend":"cpu"}})", {B::Cpu, M::Cpu}},
      {R"({"performance":{"useGpu":false}})", {B::Auto, M::Cpu}},
      {R"({"performance":{"useGpu":false,"renderingMode":"gpu"}})", {B::Auto, M::Gpu}},
      {R"({"performance":{"useGpu":"no","renderingMode":"fast"}})", {B::Auto, M::Auto}},
      {R"({"performance":{"renderingMode":"cpu"}})", {B::Auto, M::Cpu}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_rendering_prefs(c.text), c.expected) << c.text.value_or("(none)");
  }
}

TEST(Marker, ParsesFieldsAndCutsLongOnes) {
  EXPECT_EQ(Marker::parse("not json"), Marker{});
  EXPECT_EQ(Marker::parse("[1]"), Marker{});
  // The number given for the adapter leaves only that field empty; the fields around it are still
  // read.
  const Marker m =
      Marker::parse(R"({"backend":"auto","adapter":7,"adapterBackend":"gl","version":"1"})");
  EXPECT_EQ(m.backend, "auto");
  EXPECT_EQ(m.adapter, "");
  EXPECT_EQ(m.adapter_backend, "gl");
  EXPECT_EQ(m.version, "1");
  // 300 two-byte characters: 256 characters are kept, 512 bytes.
  std::string long_name;
  // The limit counts characters, not bytes: the 600 bytes built here are cut to 512, which ends on
  // a whole character.
  for (int i = 0; i < 300; ++i) long_name += "é";
  EXPECT_EQ(Marker::parse(R"({"adapter":")" + long_name + R"("})").adapter,
            long_name.substr(0, 512));
  Marker written{"env:gl", "llvmpipe", "gl", "Mesa 22", "1.1.2 (dev build)"};
  // The text is compared byte for byte, with its keys in alphabetical order rather than in the
  // order of the fields.
  EXPECT_EQ(
      written.to_json(),
      R"j({"adapter":"llvmpipe","adapterBackend":"gl","backend":"env:gl","driver":"Mesa 22","version":"1.1.2 (dev build)"})j");
  EXPECT_EQ(Marker::parse(written.to_json()), written);
}

TEST(Plan, PrecedenceOfItsSources) {
  using B = GpuBackend;
  const RenderingPrefs autos{B::Auto, RenderingMode::Auto};
  const RenderingPrefs cpu_mode{B::Auto, RenderingMode::Cpu};
  const RenderingPrefs metal{B::Metal, RenderingMode::Auto};
  const Marker empty{};
  const Marker on_metal{"auto", "Big GPU", "metal", "", ""};
  const Marker on_webgpu{"auto", "", "webgpu", "", ""};
  const Marker from_env{"env:gl", "x", "gl", "", ""};
  struct Case {
    RenderingPrefs prefs;
    bool safe;
    std::optional<std::string> wgpu;
    std::optional<Marker> previous;
    Plan expected;
  };
  // The safe flag beats both the environment and the marker, and a backend from the environment
  // beats the marker. " metal " is trimmed to "metal", and white space alone counts as unset. A
  // marker turns an automatic choice into Cpu, even when its fields are all empty, but the metal
  // preference stands against the one from "env:gl". The last field is true just in the rows where
  // the marker decided.
  const Case cases[] = {
      {cpu_mode, false, std::nullopt, on_metal, {B::Cpu, {}, {}, false}},
      {cpu_mode,
       true,
       std::nullopt,
       std::nullopt,
       {B::Cpu, {}, "--safe-gpu: CPU renderer for this launch", false}},
      {autos,
       true,
       " gl ",
       on_metal,
       {B::Cpu, {}, "--safe-gpu: CPU renderer for this launch", false}},
      {autos, false, " \t", std::nullopt, {B::Auto, {}, {}, false}},
      {autos,
       false,
       " metal ",
       on_metal,
       {B::Auto, "metal", "WGPU_BACKEND=metal overrides the backend", false}},
      {metal, false, std::nullopt, std::nullopt, {B::Metal, {}, {}, false}},
      {RenderingPrefs{B::Vulkan, RenderingMode::Auto},
       false,
       std::nullopt,
       std::nullopt,
       {B::Auto, {}, {}, false}},
      {autos,
       false,
       std::nullopt,
       empty,
       {B::Cpu, {}, "the previous start didn't finish on auto; using cpu", true}},
      {autos,
       false,
       std::nullopt,
       on_metal,
       {B::Cpu, {}, "the previous start didn't finish on metal (Big GPU); using cpu", true}},
      {autos,
       false,
       std::nullopt,
       on_webgpu,
       {B::Cpu, {}, "the previous start didn't finish on auto; using cpu", true}},
      {metal, false, std::nullopt, from_env, {B::Metal, {}, {}, false}},
  };
  for (const auto& c : cases) {
    const Plan plan = Plan::choose(c.prefs, c.safe, c.wgpu, c.previous);
    EXPECT_EQ(plan, c.expected) << plan.reason.value_or("(no reason)");
  }
  // The marker of a plan with an override records "env:" and the name, so the next start can tell
  // it from a backend chosen by the preferences. The adapter's fields stay empty at this point.
  EXPECT_EQ(Plan({B::Auto, "metal", {}, false}).start_marker("v").backend, "env:metal");
  EXPECT_EQ(Plan({B::Cpu, {}, {}, false}).start_marker("v"), (Marker{"cpu", "", "", "", "v"}));
}

TEST(Sentinel, GuardsOneStartAtATime) {
  // The process id keeps simultaneous runs apart, and removing the parent makes the first acquire
  // create both levels of the folder.
  const fs::path dir =
      fs::temp_directory_path() / ("corvanthel-gpu-" + std::to_string(getpid())) / "data";
  fs::remove_all(dir.parent_path());
  const fs::path file = dir / "gpu-starting.json";

  // The first start creates the folder and finds nothing before it.
  auto first = Sentinel::acquire(dir);
  ASSERT_TRUE(first.sentinel);
  EXPECT_FALSE(first.previous);
  const Marker start{"auto", "", "", "", "v"};
  ASSERT_TRUE(first.sentinel->write(start));
  // A second start at the same time cannot lock: it runs unguarded and touches nothing.
  auto second = Sentinel::acquire(dir);
  EXPECT_FALSE(second.sentinel);
  EXPECT_FALSE(second.previous);
  EXPECT_EQ(read_file(file), start.to_json());

  // A start that dies leaves its marker for the next one.
  first.sentinel.reset();
  // Dropping the first sentinel without finish() stands in for the dead start: its lock is gone
  // but its file remains.
  auto third = Sentinel::acquire(dir);
  ASSERT_TRUE(third.sentinel);
  EXPECT_EQ(third.previous, start);
  // A shorter marker replaces the longer one whole.
  const Marker shorter{"cpu", "", "", "", ""};
  // The new text is two bytes shorter ("cpu" for "auto", no "v"), so a write that did not truncate
  // would leave a tail behind and fail the next comparison.
  ASSERT_TRUE(third.sentinel->write(shorter));
  EXPECT_EQ(read_file(file), shorter.to_json());
  // finish() removes the file and ends the sentinel's use: a later write gets an error instead of
  // bringing the marker back.
  third.sentinel->finish();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(third.sentinel->write(start).error(), "marker closed");

  // White space alone is no start in progress; other text is one with empty fields.
  std::ofstream(file) << " \n\t\n";
  EXPECT_FALSE(Sentinel::acquire(dir).previous);
  std::ofstream(file) << "{}";
  // A failed lock would give no `previous` at all, so an empty marker here also shows that the
  // finished third sentinel, still in scope, no longer stands in the way.
  EXPECT_EQ(Sentinel::acquire(dir).previous, Marker{});
  EXPECT_FALSE(Sentinel::acquire(std::nullopt).sentinel);
  fs::remove_all(dir.parent_path());
}

TEST(Plan, CpuPlanPrefersASoftwareAdapter) {
  using corvanthel_gfx::AdapterInfo;
  using corvanthel_gfx::Backend;
  using corvanthel_gfx::DeviceType;
  auto adapter = [](DeviceType type, Backend backend) {
    AdapterInfo info;
    info.device_type = type;
    info.backend = backend;
    return info;
  };
  const std::string notice =
      "CPU image rendering; no software graphics adapter is available, so the window uses hardware "
      "graphics";
  struct Case {
    std::vector<AdapterInfo> adapters;
    std::size_t index;
    bool hardware;
  };
  // A software adapter wins wherever it stands in the list. Without one, discrete beats integrated
  // and virtual beats other; among three discrete ones Vulkan wins, giving index 2. Equal adapters
  // leave the first in place. The notice comes only with a hardware choice.
  const Case cases[] = {
      {{adapter(DeviceType::DiscreteGpu, Backend::Vulkan), adapter(DeviceType::Cpu, Backend::Gl)},
       1,
       false},
      {{adapter(DeviceType::IntegratedGpu, Backend::Gl),
        adapter(DeviceType::DiscreteGpu, Backend::Gl)},
       1,
       true},
      {{adapter(DeviceType::DiscreteGpu, Backend::Gl),
        adapter(DeviceType::DiscreteGpu, Backend::Dx12),
        adapter(DeviceType::DiscreteGpu, Backend::Vulkan)},
       2,
       true},
      {{adapter(DeviceType::Cpu, Backend::Gl), adapter(DeviceType::Cpu, Backend::Gl)}, 0, false},
      {{adapter(DeviceType::Other, Backend::Noop), adapter(DeviceType::VirtualGpu, Backend::Noop)},
       1,
       true},
  };
  for (const auto& c : cases) {
    auto got = select_cpu_adapter(c.adapters);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->index, c.index);
    EXPECT_EQ(got->notice, c.hardware ? std::optional(notice) : std::nullopt);
  }
  EXPECT_EQ(select_cpu_adapter({}).error(), "no graphics adapter found");
}

}  // namespace
}  // namespace corvanthel::gpu_startup
