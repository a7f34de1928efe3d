/*
 * Checks the list of stock libraries against a small resources folder on disk, then the texts and
 * the status that describe a fallback from GPU to CPU or software graphics. The GPU tests pass
 * plain values and open no device themselves. The joining and notice rules are tested alone first,
 * and the status table then expects the same rules in its combined results.
 */
#include "corvanthel/creator.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace corvanthel::creator {
namespace {

namespace fs = std::filesystem;

TEST(StockLibraries, OnlyFilesThatExistInTableOrder) {
  const fs::path res = fs::temp_directory_path() / ("corvanthel-res-" + std::to_string(getpid()));
  fs::remove_all(res);
  fs::create_directories(res / "brushes");
  fs::create_directories(res / "patterns/extra_patterns.pat");  // a folder, not a library
  // The brushes folder is empty and the .pat entry is a folder, so neither counts.
  EXPECT_TRUE(stock_libraries(res).empty());
  EXPECT_TRUE(stock_libraries(std::nullopt).empty());
  std::ofstream(res / "brushes/Markers.abr") << "x";
  EXPECT_EQ(stock_libraries(res),
            (std::vector<Library>{
                {"Markers", (res / "brushes/Markers.abr").string(), LibraryKind::Brushes}}));
  fs::create_directories(res / "gradients");
  std::ofstream(res / "gradients/uigradients.grd") << "x";
  std::ofstream(res / "patterns/patterns.pat") << "x";
  // Markers.abr was written first and brushes sorts before gradients, yet uiGradients is expected
  // first: the order is neither that of creation nor that of the folder names.
  const auto found = stock_libraries(res);
  // Stops the test before the indexing below if the size is wrong. The folder named
  // extra_patterns.pat is still there and would make it 4 if it counted.
  ASSERT_EQ(found.size(), 3u);
  // The name differs in case from the file uigradients.grd, so it isn't simply the file's stem.
  EXPECT_EQ(found[0].name, "uiGradients");
  EXPECT_EQ(found[1].name, "Markers");
  EXPECT_EQ(found[2].kind, LibraryKind::Patterns);
  fs::remove_all(res);
}

TEST(GpuTexts, FallbackAndNotice) {
  const std::optional<std::string> none;
  EXPECT_EQ(gpu_fallback(std::string("reason"), std::string("notice")), "reason. notice");
  EXPECT_EQ(gpu_fallback(none, std::string("notice")), "notice");
  EXPECT_EQ(gpu_fallback(std::string("reason"), none), "reason");
  EXPECT_EQ(gpu_fallback(none, none), none);
  // A relaunch shows its failure text, also an empty one.
  EXPECT_EQ(cpu_fallback_notice(std::string(""), false, none, true), "");
  // With no failure text, the reason shows only when the second argument is true and the last one
  // false; the next two checks flip one of these each.
  EXPECT_EQ(cpu_fallback_notice(none, true, std::string("why"), false), "why");
  EXPECT_EQ(cpu_fallback_notice(none, true, std::string("why"), true), none);
  EXPECT_EQ(cpu_fallback_notice(none, false, std::string("why"), false), none);
}

TEST(GpuStatusOfTheApplication, BackendsFallbackCanvasAndNotice) {
  using gpu_startup::GpuBackend;
  using gpu_startup::RenderingMode;
  const std::optional<std::string> none;
  const std::string software = "No compatible hardware graphics adapter; using software graphics.";
  struct Case {
    const char* what;
    // Rows name only the inputs they care about and the rest keep their defaults, so a changed
    // default in GpuInputs changes what these rows test.
    GpuInputs in;
    // In the rows below the values are, in order: the preferred backend or "auto", the plan's
    // backend or "env" under an override, the fallback text, whether the canvas uses the GPU, and
    // the notice.
    GpuStatus want;
  };
  // Of these three plans only env_gl fills the second value, the override, and only
  // cpu_after_crash the third, the reason that ends up in the fallback text.
  const gpu_startup::Plan vulkan{GpuBackend::Vulkan, none, none, false};
  const gpu_startup::Plan cpu_after_crash{GpuBackend::Cpu, none, std::string("crashed"), true};
  const gpu_startup::Plan env_gl{GpuBackend::Gl, std::string("gl"), none, false};
  // Fallback and notice can differ: with an empty startup failure the fallback is still "crashed"
  // while the notice is the empty text. Where the plan has a reason and the adapter a notice, both
  // become "crashed. uses hardware".
  const std::vector<Case> cases = {
      {"hardware adapter, GPU preferences: the canvas adopts the GPU",
       {.preferred = GpuBackend::Vulkan, .plan = vulkan, .has_device = true},
       {"vulkan", "vulkan", none, true, none}},
      {"CORVANTHEL_CPU_CANVAS keeps the canvas on the CPU, no notice without a fallback",
       {.plan = vulkan, .has_device = true, .cpu_canvas_env = true},
       {"auto", "vulkan", none, false, none}},
      {"preferences held by the session ask for the CPU",
       {.plan = vulkan, .has_device = true, .prefs_ask_gpu = false},
       {"auto", "vulkan", none, false, none}},
      {"a software adapter explains itself",
       {.plan = vulkan, .has_device = true, .software_device = true},
       {"auto", "vulkan", software, false, software}},
      {"... unless CPU rendering was asked for",
       {.plan = vulkan, .has_device = true, .software_device = true, .mode = RenderingMode::Cpu},
       {"auto", "vulkan", none, false, none}},
      {"a CPU plan's reason and its adapter notice",
       {.plan = cpu_after_crash,
        .adapter_notice = std::string("uses hardware"),
        .has_device = true},
       {"auto", "cpu", std::string("crashed. uses hardware"), false,
        std::string("crashed. uses hardware")}},
      {"a WGPU_BACKEND override is selected as env",
       {.preferred = GpuBackend::Gl, .plan = env_gl, .has_device = true},
       {"gl", "env", none, true, none}},
      {"a relaunch shows its failure text, even an empty one, and whatever the mode",
       {.plan = cpu_after_crash,
        .has_device = true,
        .mode = RenderingMode::Cpu,
        .startup_failure = std::string("")},
       {"auto", "cpu", std::string("crashed"), false, std::string("")}},
      {"no device: the fallback stays the plan's",
       {.plan = cpu_after_crash},
       {"auto", "cpu", std::string("crashed"), false, std::string("crashed")}},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu_status(c.in), c.want) << c.what;
}

TEST(GpuStatusOfTheApplication, PreferencesAskingForTheGpu) {
  // Preferences that say nothing count as asking for the GPU.
  EXPECT_TRUE(prefs_ask_gpu("{}"));
  // A renderingMode decides alone: "gpu" wins over useGpu false, and "auto" in the next check wins
  // over a "cpu" backend.
  EXPECT_TRUE(prefs_ask_gpu(R"({"performance":{"renderingMode":"gpu","useGpu":false}})"));
  EXPECT_TRUE(prefs_ask_gpu(R"({"performance":{"renderingMode":"auto","gpuBackend":"cpu"}})"));
  EXPECT_FALSE(prefs_ask_gpu(R"({"performance":{"renderingMode":"cpu"}})"));
  // Without a renderingMode, either useGpu false or a "cpu" backend is enough to turn the GPU
  // down.
  EXPECT_FALSE(prefs_ask_gpu(R"({"performance":{"useGpu":false}})"));
  EXPECT_FALSE(prefs_ask_gpu(R"({"performance":{"gpuBackend":"cpu"}})"));
  EXPECT_TRUE(prefs_ask_gpu(R"({"performance":{"gpuBackend":"gl","useGpu":true}})"));
}

}  // namespace
}  // namespace corvanthel::creator
