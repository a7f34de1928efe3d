// `pow_bounds` and `kind3_many` two doubles at a time, `lab_f_many` four floats at a time (this
// unit is compiled with -msse4.1 and called only on machines that have it).
#include "simd/fmath.hpp"
#include "simd/fmath_impl.hpp"

namespace corvanthel_cms::simd {

void pow_bounds_sse41(const double* base, double g, double* lo, double* hi, std::size_t n) {
  fmath_detail::pow_bounds_many<2>(base, g, lo, hi, n);
}

void lab_f_sse41(const float* in, float* out, std::size_t n) { fmath_detail::lab_f_many<4>(in, out, n); }

bool kind3_sse41(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n) {
  return fmath_detail::kind3_many<2>(k, inverse, values, exact, n);
}

}  // namespace corvanthel_cms::simd
