// The guarded GPU start: a marker file in the data directory, locked while the window and its
// GPU device come up, tells the next start that this one died in the GPU path; that start then
// renders on the CPU and remembers the choice. A window that fails with a GPU error relaunches
// the program in safe mode.
//
// Threads: start-up runs on the main thread; the sentinel slot is shared behind its mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_gfx/types.hpp"

namespace corvanthel::gpu_startup {

enum class GpuBackend : std::uint8_t { Auto, Vulkan, Dx12, Metal, Gl, Cpu };
enum class RenderingMode : std::uint8_t { Auto, Gpu, Cpu };

[[nodiscard]] std::string_view name(GpuBackend backend);
[[nodiscard]] std::optional<GpuBackend> backend_from_name(std::string_view name);

// The "performance" preferences that decide the start, read from the preferences file's text
// before the engine exists. Anything missing or unreadable gives auto and auto.
struct RenderingPrefs {
  GpuBackend backend = GpuBackend::Auto;
  RenderingMode mode = RenderingMode::Auto;
  friend bool operator==(const RenderingPrefs&, const RenderingPrefs&) = default;
};
[[nodiscard]] RenderingPrefs read_rendering_prefs(std::optional<std::string_view> file_text);

// What the marker file records of a start in progress.
struct Marker {
  std::string backend;
  std::string adapter;
  std::string adapter_backend;
  std::string driver;
  std::string version;
  // Each field from the member of its key when that is a string, cut to 256 characters; text
  // that is not a JSON object gives five empty fields.
  [[nodiscard]] static Marker parse(std::string_view text);
  // The compact JSON object, keys in byte order.
  [[nodiscard]] std::string to_json() const;
  friend bool operator==(const Marker&, const Marker&) = default;
};

// The guard of one start: the locked marker file. Dropping it closes the file and leaves its
// content; `finish` empties and removes it.
class Sentinel {
 public:
  struct Acquired;
  // Creates the data directory, opens and locks "gpu-starting.json" and reads what an earlier
  // start left there. No sentinel when the file cannot be locked (another start holds it).
  [[nodiscard]] static Acquired acquire(const std::optional<std::filesystem::path>& data_dir);

  Sentinel(Sentinel&&) noexcept;
  Sentinel& operator=(Sentinel&&) noexcept;
  ~Sentinel();

  // Replaces the file's content with `marker`; "marker closed" once finished.
  [[nodiscard]] corvanthel_base::Expected<void, std::string> write(const Marker& marker);
  void finish();
  [[nodiscard]] const Marker& marker() const { return marker_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  Sentinel(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  Marker marker_;
};

struct Sentinel::Acquired {
  std::optional<Sentinel> sentinel;
  std::optional<Marker> previous;
};

// The decision for this launch.
struct Plan {
  GpuBackend backend = GpuBackend::Auto;
  std::optional<std::string> env;     // WGPU_BACKEND when it overrides the choice
  std::optional<std::string> reason;  // why the plan departs from the preferences
  bool remember = false;              // store the choice once the window is up
  [[nodiscard]] static Plan choose(const RenderingPrefs& prefs, bool safe_gpu,
                                   const std::optional<std::string>& wgpu_backend,
                                   const std::optional<Marker>& previous);
  // The start marker written before the window opens.
  [[nodiscard]] Marker start_marker(std::string_view version) const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// A sentinel shared by start-up, the window and the application; empty once finished.
struct SentinelSlot {
  std::mutex mutex;
  std::optional<Sentinel> sentinel;
  // Takes the sentinel out and finishes it when present.
  void finish();
};

// The adapter a CPU plan draws the window with, among those that can present to it: a software
// adapter first, then discrete, integrated, virtual and other devices, Vulkan or Metal before
// DX12 before GL; the first of equals. A hardware winner comes with the notice that says so.
struct AdapterChoice {
  std::size_t index = 0;
  std::optional<std::string> notice;
  friend bool operator==(const AdapterChoice&, const AdapterChoice&) = default;
};
[[nodiscard]] corvanthel_base::Expected<AdapterChoice, std::string> select_cpu_adapter(
    const std::vector<corvanthel_gfx::AdapterInfo>& adapters);

// Whether a failed window starts the program again in safe mode.
[[nodiscard]] bool relaunch_due(bool gpu_error, const Plan& plan, bool safe_gpu,
                                bool window_started);

}  // namespace corvanthel::gpu_startup
