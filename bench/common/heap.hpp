// Handing freed memory back: glibc keeps the blocks of many small allocations (tiles among them)
// after they are freed, so that an input a benchmark let go would still count in the process's
// resident size and in the peak of the next benchmark that builds its own.
#pragma once

#include <malloc.h>

namespace corvanthel_bench {

inline void trim_heap() { ::malloc_trim(0); }

}  // namespace corvanthel_bench
