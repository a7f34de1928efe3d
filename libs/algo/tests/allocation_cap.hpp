// A ceiling on single allocations while a cap is held: the global allocation functions of the
// test program are replaced so that a larger request throws std::bad_alloc, as it would on a
// machine without that much memory, without the test allocating it.
#pragma once

#include <cstddef>

namespace algo_test {

class AllocationCap {
 public:
  explicit AllocationCap(std::size_t largest);
  ~AllocationCap();
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;
};

}  // namespace algo_test
