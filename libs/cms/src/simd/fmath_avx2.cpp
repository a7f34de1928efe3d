// `pow_bounds` and `kind3_many` four doubles at a time, `lab_f_many` and `xyz_to_lab_many` eight
// floats at a time (this unit is compiled with -mavx2 -mfma and called only on machines that have
// them).
#include "simd/fmath.hpp"
#include "simd/fmath_impl.hpp"

namespace corvanthel_cms::simd {

void pow_bounds_avx2(const double* base, double g, double* lo, double* hi, std::size_t n) {
  fmath_detail::pow_bounds_many<4>(base, g, lo, hi, n);
}

void lab_f_avx2(const float* in, float* out, std::size_t n) { fmath_detail::lab_f_many<8>(in, out, n); }

void xyz_to_lab_avx2(float* x, float* y, float* z, std::size_t n) {
  fmath_detail::xyz_to_lab_many<8>(x, y, z, n);
}

bool kind3_avx2(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n) {
  return fmath_detail::kind3_many<4>(k, inverse, values, exact, n);
}

}  // namespace corvanthel_cms::simd
