// The whole-number box kernels with AVX2 (this unit is compiled with -mavx2 -O3): the base loops,
// the column step sixteen sums a step where the base instruction set takes four.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "filters/box_codes.hpp"

namespace corvanthel_algo::blur::detail {

const BoxCodeKernels& box_code_kernels_avx2() {
  static const BoxCodeKernels kernels{
      [](const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
         std::uint16_t* out) { box_codes::row_sums_any(line, m, c, radius, out); },
      [](const std::uint8_t* line, std::size_t m, std::size_t c, std::size_t radius,
         std::uint32_t* out) { box_codes::row_sums_any(line, m, c, radius, out); },
      [](std::uint8_t* out, std::uint32_t* sum, const std::uint16_t* enter,
         const std::uint16_t* leave, std::size_t len,
         std::uint32_t d) { box_codes::column_codes(out, sum, enter, leave, len, d); },
      [](std::uint8_t* out, std::uint32_t* sum, const std::uint32_t* enter,
         const std::uint32_t* leave, std::size_t len,
         std::uint32_t d) { box_codes::column_codes(out, sum, enter, leave, len, d); },
  };
  return kernels;
}

}  // namespace corvanthel_algo::blur::detail
