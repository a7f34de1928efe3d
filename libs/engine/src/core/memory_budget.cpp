/*
 * Estimates what an allocation would take, compares it with the machine's memory and words the
 * refusal. A check runs from `fits` through `pixel_count` to `refuse_beyond`, which asks
 * `machine_memory` and formats both sizes with `readable_size`. Only the per-thread limit set by
 * `ScopedLimit` is kept between calls, and nothing is reserved, so two checks in a row both see
 * the full amount.
 */
#include "core/memory_budget.hpp"

#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

#include <fmt/format.h>

#include "corvanthel_base/out_of_memory.hpp"

namespace corvanthel_engine::memory {

namespace {

// Thread-local, so a limit set on one thread leaves checks made on a job's thread unaffected.
thread_local bool t_limited = false;
thread_local std::optional<double> t_limit;

}  // namespace

std::optional<double> machine_memory() {
  if (t_limited) return t_limit;
#if defined(__linux__)
  // The totals count blocks of `mem_unit` bytes; multiplying as doubles keeps the product from
  // wrapping.
  struct sysinfo info {};
  if (sysinfo(&info) == 0 && info.totalram > 0)
    return (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) *
           static_cast<double>(info.mem_unit);
#endif
  return std::nullopt;
}

// Saves both values so that limits nest; they must end in reverse order, on the thread that made
// them.
ScopedLimit::ScopedLimit(std::optional<double> bytes) : had_(t_limited), previous_(t_limit) {
  t_limited = bytes.has_value();
  t_limit = bytes;
}

ScopedLimit::~ScopedLimit() {
  t_limited = had_;
  t_limit = previous_;
}

std::string readable_size(double bytes) {
  // Negated so that NaN also lands here and, like negative sizes, prints as "0 bytes".
  if (!(bytes >= 1000.0))
    return fmt::format("{} bytes", bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double q = bytes / 1000.0;
  std::size_t unit = 0;
  // 1500000 starts as 1500 KB and becomes "1.50 MB"; the bound on `unit` leaves larger sizes in
  // TB.
  while (q >= 1000.0 && unit < 3) {
    q /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", q, kUnits[unit]);
}

std::optional<EngineError> refuse_beyond(double bytes, std::string_view what) {
  const auto memory = machine_memory();
  // An exact fit passes, and unknown memory refuses nothing.
  if (!memory || !(bytes > *memory)) return std::nullopt;
  return EngineError::failed(fmt::format("not enough memory: {} needs {} and this computer has {}",
                                         what, readable_size(bytes), readable_size(*memory)));
}

std::size_t pixel_count(const corvanthel_geom::Rect& r) {
  return r.is_empty() ? 0
                      : static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

Result<void> fits(const corvanthel_geom::Rect& r, double bytes_per_pixel, std::string_view what,
                  std::string_view preposition) {
  if (auto refused = refuse_beyond(
          static_cast<double>(pixel_count(r)) * bytes_per_pixel,
          fmt::format("{} {} {} × {} pixels", what, preposition, r.width(), r.height())))
    return std::unexpected(std::move(*refused));
  return {};
}

EngineError out_of_memory(std::string_view id, std::optional<std::size_t> bytes) {
  if (bytes)
    return EngineError::failed(
        fmt::format("not enough memory: `{}` could not get {} more; the document is unchanged", id,
                    readable_size(static_cast<double>(*bytes))));
  return EngineError::failed(
      fmt::format("not enough memory: `{}` ran out of memory; the document is unchanged", id));
}

std::optional<std::size_t> bytes_of(const std::bad_alloc& failure) {
  // The pointer form of the cast gives null for a plain `std::bad_alloc` instead of throwing.
  if (const auto* known = dynamic_cast<const corvanthel_base::OutOfMemory*>(&failure))
    return known->bytes();
  return std::nullopt;
}

double uniform_fill_bytes(const corvanthel_raster::PixelFormat& format,
                          const corvanthel_geom::Rect& rect) {
  const double tile = static_cast<double>(corvanthel_raster::kTilePixels) *
                      static_cast<double>(format.bytes_per_pixel());
  // The inside, one tile for each of the four sides and one for each corner.
  return static_cast<double>(rect.tiles().size()) * kTileEntryBytes + 9.0 * tile;
}

}  // namespace corvanthel_engine::memory
