// Helpers shared by the drivers: buffer sizes checked for overflow before they are reserved, and
// the number of pieces a pixel range is split into for scoped worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/processors.hpp"

#include <fmt/format.h>

#include "corvanthel_io/io.hpp"

namespace corvanthel_io::detail {

// The product of `factors`, or `Unsupported` "image too large" when it overflows.
[[nodiscard]] inline corvanthel_base::Expected<std::size_t, IoError> checked_size(
    std::initializer_list<std::size_t> factors) {
  std::size_t size = 1;
  for (std::size_t f : factors)
    if (__builtin_mul_overflow(size, f, &size))
      return std::unexpected(IoError::unsupported("image too large"));
  return size;
}

// Reserves `size` bytes, or `Unsupported` "not enough memory for a {} MB image".
[[nodiscard]] inline corvanthel_base::Expected<void, IoError> reserve(
    std::vector<std::uint8_t>& buffer, std::size_t size) {
  try {
    buffer.reserve(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        IoError::unsupported(fmt::format("not enough memory for a {} MB image", size / 1'048'576)));
  } catch (const std::length_error&) {
    return std::unexpected(
        IoError::unsupported(fmt::format("not enough memory for a {} MB image", size / 1'048'576)));
  }
  return {};
}

// Up to the number of processors the process may run on, at most 32, and no more than one piece per
// 4096 items.
[[nodiscard]] inline std::size_t piece_count(std::size_t items) {
  const std::size_t cpus = std::size_t{corvanthel_base::usable_processors()};
  return std::max<std::size_t>(1, std::min({cpus, std::size_t{32}, items / 4096}));
}

}  // namespace corvanthel_io::detail
