#include "simd/fmath.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "simd/fmath_impl.hpp"
#include "simd/level.hpp"

namespace corvanthel_cms::simd {

namespace fmath_detail {

const PowTables& pow_tables() {
  static const PowTables tables = [] {
    PowTables t{};
    for (int j = 0; j < 64; ++j) {
      t.c[j] = static_cast<double>(1.0L / (1.0L + (j + 0.5L) / 64.0L));
      t.minus_ln_c[j] = static_cast<double>(-std::log(static_cast<long double>(t.c[j])));
      t.exp2[j] = static_cast<double>(std::exp2(static_cast<long double>(j) / 64.0L));
    }
    return t;
  }();
  return tables;
}

}  // namespace fmath_detail

void pow_bounds_scalar(const double* base, double g, double* lo, double* hi, std::size_t n) {
  fmath_detail::pow_bounds_many<1>(base, g, lo, hi, n);
}

void pow_bounds(const double* base, double g, double* lo, double* hi, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    case Level::Avx512:
    case Level::Avx2: pow_bounds_avx2(base, g, lo, hi, n); return;
    case Level::Sse41: pow_bounds_sse41(base, g, lo, hi, n); return;
    case Level::Base: break;
  }
#endif
  pow_bounds_scalar(base, g, lo, hi, n);
}

bool kind3_scalar(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n) {
  return fmath_detail::kind3_many<1>(k, inverse, values, exact, n);
}

bool kind3_many(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    case Level::Avx512:
    case Level::Avx2: return kind3_avx2(k, inverse, values, exact, n);
    case Level::Sse41: return kind3_sse41(k, inverse, values, exact, n);
    case Level::Base: break;
  }
#endif
  return kind3_scalar(k, inverse, values, exact, n);
}

void lab_f_scalar(const float* in, float* out, std::size_t n) { fmath_detail::lab_f_many<1>(in, out, n); }

void lab_f_many(const float* in, float* out, std::size_t n) {
  bool infinite = false;
  std::size_t first = 0;
#if defined(__SSE2__)
  // Four values per comparison (NaN compares false, as below).
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  __m128 above = _mm_setzero_ps();
  for (; first + 4 <= n; first += 4)
    above = _mm_or_ps(above, _mm_cmpgt_ps(_mm_loadu_ps(in + first), largest));
  infinite = _mm_movemask_ps(above) != 0;
#endif
  for (; first < n; ++first) infinite |= in[first] > std::numeric_limits<float>::max();
  if (infinite || !cbrtf_replica_usable()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = fmath_detail::lab_f_library(in[i]);
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  switch (level()) {
    case Level::Avx512:
    case Level::Avx2: lab_f_avx2(in, out, n); return;
    case Level::Sse41: lab_f_sse41(in, out, n); return;
    case Level::Base: break;
  }
#endif
  lab_f_scalar(in, out, n);
}

bool xyz_to_lab_many(float* x, float* y, float* z, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (level() == Level::Avx2 && cbrtf_replica_usable()) {
    xyz_to_lab_avx2(x, y, z, n);
    return true;
  }
#endif
  (void)x, (void)y, (void)z, (void)n;
  return false;
}

float cbrtf_replica(float x) {
  // x = xm * 2^xe with xm in [0.5, 1); a first guess u from a quadratic in xm, one rational
  // step in double, the factor 2^((xe mod 3) / 3) with the remainder's sign as C gives it, and
  // the scaling by 2^(xe / 3) (exact for every normal x).
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const int xe = static_cast<int>((bits >> 23) & 0xff) - 126;
  const std::uint32_t mbits = (bits & 0x007fffffu) | 0x3f000000u;
  float xm;
  std::memcpy(&xm, &mbits, 4);
  const float u = static_cast<float>(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * xm) * xm);
  const float t2 = u * u * u;
  const float ym = static_cast<float>(u * (t2 + 2.0 * xm) / (2.0 * t2 + xm) *
                                      fmath_detail::kCbrtFactor[2 + xe % 3]);
  const std::uint32_t sbits = static_cast<std::uint32_t>(127 + xe / 3) << 23;
  float scale;
  std::memcpy(&scale, &sbits, 4);
  return ym * scale;
}

bool cbrtf_replica_usable() {
  static const bool usable = [] {
    // Every mantissa step of 1/2048 in three neighbouring binades (one per remainder of the
    // exponent by 3), and binade starts over the whole range: a C library computing its cube
    // root any other way parts from the replica on many of these.
    for (std::uint32_t e = 120; e < 123; ++e) {
      for (std::uint32_t f = 0; f < (1u << 23); f += 1u << 12) {
        const std::uint32_t bits = (e << 23) | f | (f >> 11);
        float x;
        std::memcpy(&x, &bits, 4);
        if (cbrtf_replica(x) != std::cbrt(x)) return false;
      }
    }
    for (std::uint32_t e = 1; e < 255; ++e) {
      const std::uint32_t bits = (e << 23) | 0x2aaaabu;
      float x;
      std::memcpy(&x, &bits, 4);
      if (cbrtf_replica(x) != std::cbrt(x)) return false;
    }
    return true;
  }();
  return usable;
}

}  // namespace corvanthel_cms::simd
