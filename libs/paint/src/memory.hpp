// The estimate that a large buffer of the paint library is checked against before it is made.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <limits>

#include "corvanthel_base/out_of_memory.hpp"

namespace corvanthel_paint::detail {

// Throws OutOfMemory (a std::bad_alloc, which the command edge reports as "not enough memory")
// when `count` elements of `size` bytes cannot be held: more bytes than the machine has, or
// more than can be counted. Asking the allocator first would, for such sizes, have it end the
// process under some allocators instead of failing.
inline void check_allocation(long double count, std::size_t size) {
  const long double bytes = count * static_cast<long double>(size);
  static const long double physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0
               ? static_cast<long double>(pages) * page
               : static_cast<long double>(std::numeric_limits<std::int64_t>::max());
  }();
  if (!(bytes <= physical))
    throw corvanthel_base::OutOfMemory(
        bytes < static_cast<long double>(std::numeric_limits<std::size_t>::max())
            ? static_cast<std::size_t>(bytes)
            : std::numeric_limits<std::size_t>::max());
}

}  // namespace corvanthel_paint::detail
