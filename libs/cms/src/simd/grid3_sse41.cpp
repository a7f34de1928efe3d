// `grid3_rows` four pixels at a time (this unit is compiled with -msse4.1 and called only on
// machines that have it).
#include "simd/grid3.hpp"
#include "simd/grid3_impl.hpp"

namespace corvanthel_cms::simd {

void grid3_rows_sse41(const Grid3& g, float* const* rows, std::size_t m) {
  grid3_detail::grid3_rows<4>(g, rows, m);
}

}  // namespace corvanthel_cms::simd
