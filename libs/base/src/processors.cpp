#include "corvanthel_base/processors.hpp"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace corvanthel_base {

unsigned usable_processors() {
#if defined(__linux__)
  // The mask grows until it holds every processor the kernel knows of (machines with more than
  // CPU_SETSIZE processors make the first call fail with EINVAL).
  for (int count = 1024; count <= (1 << 18); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(count));
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(count));
    CPU_ZERO_S(size, set);
    const int got = ::sched_getaffinity(0, size, set);
    const int usable = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) {
      if (usable > 0) return static_cast<unsigned>(usable);
      break;
    }
    if (errno != EINVAL) break;
  }
#endif
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace corvanthel_base
