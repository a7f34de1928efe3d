// Batched forms of the C library's power and cube root for the exact float pipeline. They never
// stand in for the library's result on their own: `pow_bounds` brackets the library's power
// tightly enough that the single-precision result of almost every value is decided without it
// (the caller falls back to the library call for the rest), and `cbrtf_replica` repeats the C
// library's single-precision cube root operation by operation, checked against it on every
// float input it is used for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_cms::simd {

// For i < n: lo[i] <= pow(base[i], g) <= hi[i] for the C library's `pow`, on the assumption that
// the library's result is within one unit in the last place of the exact power (its documented
// bound is about half of that). The bracket reaches about 2^-35 of the power on each side for
// exponents near 2.4 (more for larger exponents), a tiny share of floats left open. Lanes the
// approximation does not cover (base not a positive normal double, |g * ln(base)| above 700,
// g not finite) get lo = -inf and hi = +inf. `lo` and `hi` must not overlap `base`. Chosen by
// `simd::level()`; the bracket holds at every level.
void pow_bounds(const double* base, double g, double* lo, double* hi, std::size_t n);

// Per level, for the dispatcher and for tests.
void pow_bounds_scalar(const double* base, double g, double* lo, double* hi, std::size_t n);
void pow_bounds_sse41(const double* base, double g, double* lo, double* hi, std::size_t n);
void pow_bounds_avx2(const double* base, double g, double* lo, double* hi, std::size_t n);

// The parameters of an ICC parametric curve of kind 3 (y = c * x below d, else (a * x + b)^g),
// with yd the curve's value at d.
struct Kind3 {
  double g, a, b, c, d, yd;
};

// The curve (or its closed-form inverse) of every value in place, narrowed to float as the
// one-value functions do, for curves with b or d not 0, g not near 0 and a not 0 (the caller
// checks). Values whose power the bracket leaves open get exact[i] = -1 (else 0) and must be
// recomputed with the library call by the caller; returns whether any is. Chosen by
// `simd::level()`.
bool kind3_many(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n);
bool kind3_scalar(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n);
bool kind3_sse41(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n);
bool kind3_avx2(const Kind3& k, bool inverse, float* values, std::int32_t* exact, std::size_t n);

// The C library's single-precision cube root of x, operation by operation, for positive normal
// x (other x go to the library). Valid only while `cbrtf_replica_usable()` is true.
[[nodiscard]] float cbrtf_replica(float x);
// Whether this process's C library gives the same results as `cbrtf_replica` on a set of inputs
// where the two would part if the library computed its cube root another way (checked once).
[[nodiscard]] bool cbrtf_replica_usable();

// The Lab companding function of the exact pipeline (the cube root above 216 / 24389, else
// (24389 / 27 * r + 16) / 116) of every value, with the C library's cube root where
// `cbrtf_replica_usable()` allows its replica, the library's own call otherwise and for runs
// holding +inf.
// `out` may be `in`. Chosen by `simd::level()`; every level gives the same floats.
void lab_f_many(const float* in, float* out, std::size_t n);
void lab_f_scalar(const float* in, float* out, std::size_t n);
void lab_f_sse41(const float* in, float* out, std::size_t n);
void lab_f_avx2(const float* in, float* out, std::size_t n);

// The XYZ to Lab stage of the exact pipeline over n pixels of the rows x, y, z in place (X, Y, Z
// in, L, a, b out), with the companding of `lab_f_many`. Returns false, leaving the rows
// unchanged, where the AVX2 level is not in use or the cube root's replica is not usable.
bool xyz_to_lab_many(float* x, float* y, float* z, std::size_t n);
void xyz_to_lab_avx2(float* x, float* y, float* z, std::size_t n);

}  // namespace corvanthel_cms::simd
