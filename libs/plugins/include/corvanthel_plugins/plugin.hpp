// Loaded plug-in modules and their sandboxed calls under fuel, time, memory and call-depth
// budgets.
//
// A plug-in is a WebAssembly module with no imports that exports `memory`, `zv_abi_version`,
// `zv_manifest`, `zv_alloc` and `zv_filter`. `Plugin::load` checks it once; every use then makes
// a fresh instance (`Plugin::instantiate`), looks up the functions it needs (`Live::func_*`) and
// calls them with a fuel grant (`Plugin::call`), which is handed out in slices so that the stop
// flag and the deadline of the shared `CallBudget` are looked at regularly.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/error.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_plugins/manifest.hpp"

namespace corvanthel_platform::wasm {
class Module;
class Store;
struct CallResult;
}  // namespace corvanthel_platform::wasm

namespace corvanthel_plugins {

// The budgets of one plug-in.
struct Limits {
  std::uint64_t max_module_bytes = 33'554'432;
  std::uint64_t max_memory_bytes = 536'870'912;
  std::uint64_t band_bytes = 4'194'304;
  std::uint64_t base_fuel = 50'000'000;
  std::uint64_t fuel_per_sample = 4'000;
  std::uint64_t max_call_depth = 1'024;
  std::uint64_t time_limit_ms = 60'000;

  friend bool operator==(const Limits&, const Limits&) = default;
};

// The guard shared by every instance of one load or one run: a stop flag, set at most once, and
// a deadline on the monotonic clock.
struct CallBudget {
  explicit CallBudget(std::uint64_t time_limit_ms)
      : deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms)) {}
  CallBudget(const CallBudget&) = delete;
  CallBudget& operator=(const CallBudget&) = delete;

  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point deadline;
  // A flag raised from outside (the cancel of the job the run belongs to), looked at where the
  // stop flag is; none when nothing cancels the run.
  const std::atomic<bool>* cancel = nullptr;

  // Whether the run was cancelled from outside; a cancel raises the stop flag too.
  [[nodiscard]] bool cancelled() {
    if (cancel == nullptr || !cancel->load(std::memory_order_relaxed)) return false;
    stop.store(true, std::memory_order_relaxed);
    return true;
  }
};

// Typed handles of the exports a plug-in calls.
struct FilterFunc {  // (eight i32) -> i32
  std::uint32_t index = 0;
};
struct AllocFunc {  // i32 -> i32
  std::uint32_t index = 0;
};
struct VersionFunc {  // () -> i32
  std::uint32_t index = 0;
};
struct ManifestFunc {  // () -> i64
  std::uint32_t index = 0;
};

class Plugin;

// One instance of a plug-in's module, used by one thread and dropped after its calls.
class Live {
 public:
  Live(Live&&) noexcept;
  Live& operator=(Live&&) noexcept;
  ~Live();

  [[nodiscard]] corvanthel_base::Expected<FilterFunc, Error> func_filter(std::string_view name) const;
  [[nodiscard]] corvanthel_base::Expected<AllocFunc, Error> func_alloc(std::string_view name) const;
  [[nodiscard]] corvanthel_base::Expected<VersionFunc, Error> func_version(std::string_view name) const;
  [[nodiscard]] corvanthel_base::Expected<ManifestFunc, Error> func_manifest(std::string_view name) const;

  // The instance's linear memory as it is now.
  std::span<std::uint8_t> memory() const;

 private:
  friend class Plugin;
  Live(std::shared_ptr<const corvanthel_platform::wasm::Module> module,
       std::unique_ptr<corvanthel_platform::wasm::Store> store);
  corvanthel_base::Expected<std::uint32_t, Error> typed_export(std::string_view name, std::span<const std::uint8_t> params,
                                                               std::span<const std::uint8_t> results) const;

  std::shared_ptr<const corvanthel_platform::wasm::Module> module_;
  std::unique_ptr<corvanthel_platform::wasm::Store> store_;
};

// A loaded plug-in: immutable, shared by reference count.
class Plugin {
 public:
  [[nodiscard]] static corvanthel_base::Expected<std::shared_ptr<Plugin>, Error> load(
      std::span<const std::uint8_t> bytes, const Limits& limits);

  [[nodiscard]] corvanthel_base::Expected<Live, Error> instantiate(CallBudget& budget) const;

  [[nodiscard]] corvanthel_base::Expected<std::int32_t, Error> call(Live& live, FilterFunc f,
                                                                    const std::array<std::int32_t, 8>& args,
                                                                    std::uint64_t fuel, CallBudget& budget) const;
  [[nodiscard]] corvanthel_base::Expected<std::int32_t, Error> call(Live& live, AllocFunc f, std::int32_t size,
                                                                    std::uint64_t fuel, CallBudget& budget) const;
  [[nodiscard]] corvanthel_base::Expected<std::int32_t, Error> call(Live& live, VersionFunc f, std::uint64_t fuel,
                                                                    CallBudget& budget) const;
  [[nodiscard]] corvanthel_base::Expected<std::int64_t, Error> call(Live& live, ManifestFunc f, std::uint64_t fuel,
                                                                    CallBudget& budget) const;

  // The rectangle a run over `surface` may change, given the document rectangle `canvas` and an
  // optional mask; the all-zero rectangle when nothing may change.
  [[nodiscard]] corvanthel_geom::Rect output_area(const corvanthel_raster::Surface& surface,
                                                  const corvanthel_geom::Rect& canvas,
                                                  const corvanthel_raster::Surface* mask) const;
  // Filters `surface` band by band on the shared pool, each band in a fresh instance, blended
  // under `mask` (its first sample weighs each pixel); returns the filtered copy, or the error of
  // the first failed band. `surface` is never changed. Raising `cancel` stops the run within a
  // fuel slice of every band, which then fails with `cancelled_run`.
  [[nodiscard]] corvanthel_base::Expected<corvanthel_raster::Surface, Error> apply(
      const corvanthel_raster::Surface& surface, const corvanthel_geom::Rect& canvas,
      const corvanthel_raster::Surface* mask, const corvanthel_base::json::Value& params,
      const std::atomic<bool>* cancel = nullptr) const;

  // How many tiles wide the bands of a run are for pixels of `samples` values: the whole tiles of
  // 32-bit floats that fit in the band budget (at most half the memory limit), 1 to 1,024.
  [[nodiscard]] static std::uint64_t band_tiles(std::size_t samples, const Limits& limits);

  const Manifest& manifest() const { return manifest_; }
  const Limits& limits() const { return limits_; }
  std::uint64_t module_size() const { return module_size_; }
  // The file the plug-in was read from; set by the registry's file loader.
  std::optional<std::string> source;

 private:
  Plugin() = default;
  struct Run;
  // One band in a fresh instance: the band's surface of whole tiles, blended. `fresh` holds one
  // tile of unspecified bytes for each tile the band covers whole, in the band's tile order; the
  // band's surface takes them.
  corvanthel_base::Expected<corvanthel_raster::Surface, Error> filter_buffer(
      const Run& run, const corvanthel_geom::Rect& band,
      std::span<std::shared_ptr<corvanthel_raster::Tile>> fresh) const;
  corvanthel_base::Expected<std::vector<std::uint64_t>, Error> call_raw(Live& live, std::uint32_t func,
                                                                        std::span<const std::uint64_t> args,
                                                                        std::uint64_t fuel, CallBudget& budget) const;

  Manifest manifest_;
  std::shared_ptr<const corvanthel_platform::wasm::Module> module_;
  Limits limits_;
  std::uint64_t module_size_ = 0;
};

// An interpreter result that is not a return, as the plug-in error it is.
[[nodiscard]] Error wasm_err(const corvanthel_platform::wasm::CallResult& result);

// The error of an instantiation or call that finds its budget's `stop` set: the consequence of
// another band's failure, never its cause.
[[nodiscard]] Error stopped_by_another_band();
// The error of an instantiation or call that finds its run cancelled: "plug-in failed: the run
// was cancelled".
[[nodiscard]] Error cancelled_run();

// The bytes of linear memory all plug-in instances of the process may hold at once: the
// machine's memory less a reserve for the rest of the program.
std::uint64_t plugin_memory_capacity();

namespace detail {
// The capacity of the process-wide plug-in memory budget (in bytes), and the bytes it holds now;
// the tests set a small capacity to see a run fail cleanly when memory runs short.
void set_memory_capacity(std::uint64_t bytes);
std::uint64_t memory_in_use();
// Test hook: when set on a thread, `Plugin::call` appends every fuel slice it grants there.
inline thread_local std::vector<std::uint64_t>* fuel_slices = nullptr;
}  // namespace detail

}  // namespace corvanthel_plugins
