// How the application renders and how long it takes: the graphics adapter and rendering path
// (`GpuInfo`), the frame and refresh counters (`Perf`), the millisecond clock of all canvas
// timings and the installed memory. `Perf` and `GpuInfo` belong to the interface thread;
// `now_ms` and `physical_memory` are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui {

// What the GPU interface tells of an adapter.
struct AdapterDescription {
  enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, WebGpu };
  enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
  std::string name;
  Backend backend = Backend::Gl;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
};

struct GpuInfo {
  std::string adapter;
  std::string backend;
  std::string device_type;
  std::string driver;
  std::string preference;
  std::string selected;
  std::optional<std::string> fallback;
  std::string canvas;
  std::optional<std::string> lost;

  // Fills `adapter`, `backend`, `device_type` and `driver` (name and information joined by one
  // space, leaving out empty parts).
  void set_adapter(const AdapterDescription& description);
  // The System Info lines, with defaults for empty fields.
  [[nodiscard]] std::vector<std::string> lines() const;
  [[nodiscard]] corvanthel_base::json::Value to_json() const;
  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

struct Perf {
  GpuInfo gpu_info;
  std::string last_command;
  std::optional<std::string> gpu_fallback;
  std::string_view last_refresh;
  double ui_ms = 0.0;
  double ui_max_ms = 0.0;
  double composite_ms = 0.0;
  double upload_ms = 0.0;
  std::uint64_t last_refresh_px = 0;
  std::uint64_t gpu_uploads = 0;
  std::uint64_t gpu_budget_mb = 0;
  std::uint64_t budget_limit = 0;
  double command_ms = 0.0;
  std::map<std::string_view, double> spans;
  // Frames since the drawing-time peak was last set (the application object's rule).
  std::uint32_t frames_since_peak = 0;

  // Stores `ms` rounded to hundredths under `name`, replacing an earlier value.
  void span(std::string_view name, double ms);
  // One refresh of the canvas: a "gpu…" kind clears the fall-back reason, any other kind
  // zeroes the upload count.
  void record(std::string_view kind, std::uint64_t pixels, double compose_ms, double upload_ms_);
  // The drawing time of one frame: the mean moves by a tenth towards it; the peak takes it
  // when higher or when 60 frames have passed since it was set.
  void record_ui(double ms, bool first);
  // "timings" of the interface snapshot.
  [[nodiscard]] corvanthel_base::json::Value timings() const;
};

// Milliseconds since the process-wide start instant (fixed on the first call), on the
// monotonic clock.
[[nodiscard]] double now_ms();

// Where `physical_memory` reads: an environment variable and the system's memory size text.
struct MemorySources {
  std::function<std::optional<std::string>(std::string_view)> env;
  std::function<std::optional<std::string>()> system;
};
// Installed memory in bytes: `CORVANTHEL_RAM_MB` in MiB when it is an unsigned decimal number
// (below 2^44, else none), otherwise the system's figure; none when neither gives one.
[[nodiscard]] std::optional<std::uint64_t> physical_memory_from(const MemorySources& sources);
// The same from the process environment and /proc/meminfo, computed once.
[[nodiscard]] std::optional<std::uint64_t> physical_memory();

}  // namespace corvanthel_ui
