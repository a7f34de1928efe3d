// What a command may allocate: the machine's memory, large allocations estimated and refused
// against it before anything is allocated, and the error of an allocation that failed anyway.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_engine/error.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::memory {

// Bytes of memory the machine can give a process, its memory and swap together, or none where
// the system does not tell; a `ScopedLimit` alive on this thread stands in for it.
std::optional<double> machine_memory();

// While alive, `machine_memory` on the constructing thread answers `bytes` (none: the system's
// answer again); the previous answer comes back when it ends. For tests.
class ScopedLimit {
 public:
  explicit ScopedLimit(std::optional<double> bytes);
  ~ScopedLimit();
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  bool had_;
  std::optional<double> previous_;
};

// A byte count for people: "{} bytes" below 1000, otherwise divided by 1000 up to four times
// with two decimals and "KB", "MB", "GB" or "TB" (the form of the file reader's message).
std::string readable_size(double bytes);

// "not enough memory: " + `what` + " needs " + the size + " and this computer has " + its
// memory, when `bytes` is more than `machine_memory`; none when it fits or the machine does not
// tell.
std::optional<EngineError> refuse_beyond(double bytes, std::string_view what);

// The error of command `id` whose allocation failed: "not enough memory: `{id}` could not get
// {size} more; the document is unchanged" when the size is known (our own allocations throw
// `corvanthel_base::OutOfMemory`), else "not enough memory: `{id}` ran out of memory; the
// document is unchanged".
EngineError out_of_memory(std::string_view id, std::optional<std::size_t> bytes);

// The size a `std::bad_alloc` carries, when it is a `corvanthel_base::OutOfMemory`.
std::optional<std::size_t> bytes_of(const std::bad_alloc& failure);

// Pixels of a rectangle; 0 when it is empty.
std::size_t pixel_count(const corvanthel_geom::Rect& r);

// Refuses a working set of `bytes_per_pixel` bytes for every pixel of `r` that the machine cannot
// hold; the refusal says "{what} {preposition} {width} × {height} pixels" ("reading the channels
// of 6000 × 4000 pixels", "changing the selection over 6000 × 4000 pixels").
[[nodiscard]] Result<void> fits(const corvanthel_geom::Rect& r, double bytes_per_pixel,
                                std::string_view what, std::string_view preposition);

// Bytes that the tile map of a surface stores per tile coordinate besides the tile's pixels (a
// map node with its key and shared pointer), for estimates.
inline constexpr double kTileEntryBytes = 64.0;

// Bytes of a surface of `format` filled uniformly over `rect`: one tile map entry per tile
// coordinate, plus the few distinct tiles the fill shares among them (Surface::fill_rect).
double uniform_fill_bytes(const corvanthel_raster::PixelFormat& format,
                          const corvanthel_geom::Rect& rect);

}  // namespace corvanthel_engine::memory
