// Large result and work buffers backed by huge pages where the kernel agrees: on a large image
// the first write to fresh pages costs more than the arithmetic, and huge pages take 512 times
// fewer faults. Only a hint; the values are the same either way.
#pragma once

#include <cstddef>
#include <vector>

#include "corvanthel_base/huge_pages.hpp"

namespace corvanthel_algo {

// n copies of `value`.
template <class T>
std::vector<T> huge_vector(std::size_t n, const T& value = T{}) {
  std::vector<T> v;
  v.reserve(n);
  corvanthel_base::advise_huge_pages(v.data(), n * sizeof(T));
  v.resize(n, value);
  return v;
}

}  // namespace corvanthel_algo
