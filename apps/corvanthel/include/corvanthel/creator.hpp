// What the application creator hands the application besides its services: the stock resource
// libraries found in the resources folder, and the texts that explain a departure from GPU
// rendering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel/gpu_startup.hpp"

namespace corvanthel::creator {

// The kinds of stock library, as the application numbers them.
enum class LibraryKind : std::uint8_t {
  Brushes = 0,
  Gradients = 1,
  Shapes = 2,
  Patterns = 3,
  MorePatterns = 4
};

struct Library {
  std::string name;
  std::string path;  // the joined path as text
  LibraryKind kind = LibraryKind::Brushes;
  friend bool operator==(const Library&, const Library&) = default;
};

struct LibraryRow {
  LibraryKind kind;
  std::string_view name;
  std::string_view path;  // below the resources folder
};

// The seven stock libraries, in the order they are offered.
[[nodiscard]] const std::vector<LibraryRow>& bundled_libraries();

// The stock libraries whose files exist as regular files in `resources`, in table order; none
// without a resources folder.
[[nodiscard]] std::vector<Library> stock_libraries(
    const std::optional<std::filesystem::path>& resources);

// Why the canvas is not on the GPU: the plan's reason and the adapter notice, joined as
// "{reason}. {notice}" when both exist.
[[nodiscard]] std::optional<std::string> gpu_fallback(const std::optional<std::string>& reason,
                                                      const std::optional<std::string>& notice);

// The notice drawn over the window for a CPU canvas: the failure text of a safe-mode relaunch,
// else the fallback while the canvas is on the CPU and CPU rendering was not asked for.
[[nodiscard]] std::optional<std::string> cpu_fallback_notice(
    const std::optional<std::string>& startup_failure, bool canvas_on_cpu,
    const std::optional<std::string>& fallback, bool cpu_mode);

// What decides the GPU status the creator records in the application.
struct GpuInputs {
  gpu_startup::GpuBackend preferred = gpu_startup::GpuBackend::Auto;  // "performance.gpuBackend"
  gpu_startup::Plan plan{};
  std::optional<std::string> adapter_notice{};  // of a CPU plan's adapter choice
  bool has_device = false;                      // the window has a GPU device
  bool software_device = false;                 // its adapter is a CPU device
  gpu_startup::RenderingMode mode = gpu_startup::RenderingMode::Auto;  // read before the window
  bool cpu_canvas_env = false;                   // CORVANTHEL_CPU_CANVAS is set
  bool prefs_ask_gpu = true;                     // the session's preferences ask for GPU rendering
  std::optional<std::string> startup_failure{};  // CORVANTHEL_GPU_STARTUP_FAILURE
};

struct GpuStatus {
  std::string preference;  // the preferred backend's name
  std::string selected;    // the plan's backend's name, or "env" for a WGPU_BACKEND override
  std::optional<std::string> fallback;
  bool adopt_gpu = false;                 // the canvas goes to the GPU (else it stays on the CPU)
  std::optional<std::string> cpu_notice;  // drawn over the window while the canvas is on the CPU
  friend bool operator==(const GpuStatus&, const GpuStatus&) = default;
};

[[nodiscard]] GpuStatus gpu_status(const GpuInputs& inputs);

// Whether preferences (the engine's JSON value) ask for GPU rendering: rendering mode gpu or
// auto, or without a rendering mode "useGpu" not false and "gpuBackend" other than cpu.
[[nodiscard]] bool prefs_ask_gpu(const std::string& prefs_json);

}  // namespace corvanthel::creator
