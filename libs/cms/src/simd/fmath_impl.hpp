// The bodies of `pow_bounds`, `lab_f_many`, `xyz_to_lab_many` and `kind3_many`, written once over
// W lanes with the compiler's vector types and compiled once per instruction level.
//
// The power is exp(g * ln(base)):
//  - base = 2^k * m with m in [1, 2); with j the top six bits of m's fraction and c_j the double
//    nearest 1 / (1 + (j + 1/2) / 64), r = m * c_j - 1 is within 2^-53 of m * c_j - 1 exactly
//    (the subtraction is exact) and |r| < 2^-7; ln(m) = ln(1 + r) - ln(c_j) with ln(1 + r) summed
//    to r^5 (the rest is below 2^-44) and -ln(c_j) from a table of doubles: within 2^-44;
//  - y = g * (k * ln2 + ln(m)) then lies within
//    err_y = 2^-49 * (|y| + |g| * (|k| + 1)) + |g| * 2^-44 <= 2^-49 * (700 + |g| * 1024) + |g| * 2^-44
//    of the exact g * ln(base) (|y| <= 700 on covered lanes, |k| <= 1023), a margin of two or
//    more over the sum of the roundings of each step;
//  - exp(y) = 2^(N / 64) * exp(r) with N = round(64 * y / ln2), r = y - N * ln2 / 64 in two parts
//    (N * hi is exact for |N| < 2^17) and |r| < 0.0055; exp(r) by its Taylor sum to r^4 (the
//    rest is below 2^-44), 2^(N / 64) as a table entry 2^(j / 64) (a double) times an exact
//    2^k: within 2^-44 + 2^-49 relative.
// Where the unit is compiled with fused multiply-adds, the approximation's multiply-adds use them
// (one rounding instead of two: every bound above still holds).
// So the computed power is within exp(err_y) * (1 + 2^-43) of the exact one, the C library's
// within one unit (2^-52 relative), and lo and hi widen the computed power by
// 4 * err_y + 2^-42 on each side (one factor per call), well past both and the roundings of the
// widening itself. Values whose float the bracket leaves open are rare (about 2^-10 of them for
// g = 2.4) and go to the library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "simd/fmath.hpp"

namespace corvanthel_cms::simd::fmath_detail {

template <int W>
struct Lanes {
  typedef double D __attribute__((vector_size(8 * W)));
  typedef long long I __attribute__((vector_size(8 * W)));
  typedef float F __attribute__((vector_size(4 * W)));
  typedef int I32 __attribute__((vector_size(4 * W)));
};

// The tables of `pow_bounds_lanes` (filled once, in fmath.cpp).
struct PowTables {
  double c[64];       // the double nearest 1 / (1 + (j + 1/2) / 64)
  double minus_ln_c[64];  // -ln(c[j])
  double exp2[64];    // 2^(j / 64)
};
const PowTables& pow_tables();

// The relative widening of the bracket for exponent g: 4 * err_y + 2^-42 (see above).
inline double pow_widening(double g) {
  const double ag = g < 0.0 ? -g : g;
  return 4.0 * (0x1p-49 * (700.0 + ag * 1024.0) + ag * 0x1p-44) + 0x1p-42;
}

// Table entries of W lanes by plain loads (faster here than the AVX2 gather).
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::D gather(const double* table, const typename Lanes<W>::I& index) {

  typename Lanes<W>::D r;
  for (int k = 0; k < W; ++k) r[k] = table[index[k]];
  return r;
}

// a * b + c, fused where the unit has fused multiply-adds; for the approximation only, never for
// the arithmetic whose roundings must match the one-value code.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::D mul_add(const typename Lanes<W>::D& a,
                                                           const typename Lanes<W>::D& b,
                                                           const typename Lanes<W>::D& c) {
#if defined(__FMA__)
  if constexpr (W == 4) {
    return __builtin_bit_cast(typename Lanes<W>::D,
                              _mm256_fmadd_pd(__builtin_bit_cast(__m256d, a), __builtin_bit_cast(__m256d, b),
                                              __builtin_bit_cast(__m256d, c)));
  }
#endif
  return a * b + c;
}

// Floats widened to doubles and back (rounded to nearest) over W lanes; the 256-bit forms by
// their instructions, which the generic conversion does not always find.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::D widen(const typename Lanes<W>::F& f) {
#if defined(__AVX__)
  if constexpr (W == 4)
    return __builtin_bit_cast(typename Lanes<W>::D, _mm256_cvtps_pd(__builtin_bit_cast(__m128, f)));
#endif
  return __builtin_convertvector(f, typename Lanes<W>::D);
}

template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::F narrow(const typename Lanes<W>::D& d) {
#if defined(__AVX__)
  if constexpr (W == 4)
    return __builtin_bit_cast(typename Lanes<W>::F,
                              _mm256_cvtpd_ps(__builtin_bit_cast(__m256d, d)));
#endif
  return __builtin_convertvector(d, typename Lanes<W>::F);
}

// Whether every lane of a comparison's result is true.
template <int W>
[[gnu::always_inline]] inline bool all_lanes(const typename Lanes<W>::I& mask) {
#if defined(__AVX__)
  if constexpr (W == 4) return _mm256_movemask_pd(__builtin_bit_cast(__m256d, mask)) == 15;
#endif
#if defined(__SSE2__)
  if constexpr (W == 2) return _mm_movemask_pd(__builtin_bit_cast(__m128d, mask)) == 3;
#endif
  bool all = true;
  for (int i = 0; i < W; ++i) all = all && mask[i] != 0;
  return all;
}

// The per-exponent constants of `pow_bounds_lanes`, computed once per call of the batched
// functions: g, g * ln2 (rounded; its error is within the bound on y above) and the factors
// 1 -+ the widening.
struct PowParams {
  double g, ln2_g, below, above;
  explicit PowParams(double exponent)
      : g(exponent),
        ln2_g(0x1.62e42fefa39efp-1 * exponent),
        below(1.0 - pow_widening(exponent)),
        above(1.0 + pow_widening(exponent)) {}
};

template <int W>
[[gnu::always_inline]] inline void pow_bounds_lanes(const PowTables& tables,
                                                    const typename Lanes<W>::D& b,
                                                    const PowParams& pp, typename Lanes<W>::D& lo,
                                                    typename Lanes<W>::D& hi) {
  using D = typename Lanes<W>::D;
  using I = typename Lanes<W>::I;
  typedef unsigned long long U __attribute__((vector_size(8 * W)));
  const D zero{};
  const I bits = __builtin_bit_cast(I, b);
  const I e = __builtin_bit_cast(I, __builtin_bit_cast(U, bits) >> 52) & 0x7ff;
  const D m = __builtin_bit_cast(D, (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
  const I j = __builtin_bit_cast(I, __builtin_bit_cast(U, bits) >> 46) & 63;
  const D kd = __builtin_bit_cast(D, e | 0x4330000000000000LL) - (0x1p52 + 1023.0);  // exact

  // Both polynomials are split (Estrin's scheme) so that each waits on fewer multiply-adds in
  // a row; their rounding errors stay far below the bounds above either way.
  const D one = zero + 1.0;
  const D r = mul_add<W>(m, gather<W>(tables.c, j), -one);
  const D r2 = r * r;
  const D odd = mul_add<W>(r, zero + 1.0 / 3.0, zero - 0.5);    // -1/2 + r/3
  const D even = mul_add<W>(r, zero + 1.0 / 5.0, zero - 0.25);  // -1/4 + r/5
  const D tail = mul_add<W>(r2, even, odd);
  const D lnm = mul_add<W>(r2, tail, r + gather<W>(tables.minus_ln_c, j));
  const D y = mul_add<W>(lnm, zero + pp.g, kd * pp.ln2_g);

  constexpr double kScale = 0x1.71547652b82fep6;  // 64 / ln2
  constexpr double kHi = 0x1.62e42feep-7;         // ln2 / 64, low 21 bits zero
  constexpr double kLo = 0x1.a39ef35793c76p-39;
  constexpr double kShift = 0x1.8p52;
  const D t = mul_add<W>(y, zero + kScale, zero + kShift);
  const D nd = t - kShift;
  // y - nd * hi is exact (nd * hi is), fused or not.
  const D rr = mul_add<W>(nd, zero - kLo, mul_add<W>(nd, zero - kHi, y));
  const D rr2 = rr * rr;
  const D q3 = mul_add<W>(rr2, zero + 1.0 / 24.0, mul_add<W>(rr, zero + 1.0 / 6.0, zero + 0.5));
  const D q = mul_add<W>(rr2, q3, one + rr);
  const I n = __builtin_bit_cast(I, t) - __builtin_bit_cast(I, zero + kShift);
  // 2^k for k = floor(n / 64): a logical shift of n + 64 * 2048 (positive for |y| <= 700).
  const I k = __builtin_bit_cast(I, __builtin_bit_cast(U, n + 131072) >> 6) - 2048;
  const D scale = __builtin_bit_cast(D, (k + 1023) << 52);
  // The table entry times 2^k is exact (a normal double for |y| <= 700).
  const D power = gather<W>(tables.exp2, n & 63) * scale * q;

  // Lanes covered: base a positive normal double (NaN fails both tests), |y| at most 700.
  const I ok = (b >= 0x1p-1022) & (b <= 0x1.fffffffffffffp1023) & (y <= 700.0) & (y >= -700.0);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  lo = ok ? power * pp.below : zero - kInf;
  hi = ok ? power * pp.above : zero + kInf;
}

template <int W>
void pow_bounds_many(const double* base, double g, double* lo, double* hi, std::size_t n) {
  using D = typename Lanes<W>::D;
  const PowTables& tables = pow_tables();
  const PowParams pp(g);
  std::size_t i = 0;
  for (; i + W <= n; i += W) {
    D b, l, h;
    std::memcpy(&b, base + i, sizeof b);
    pow_bounds_lanes<W>(tables, b, pp, l, h);
    std::memcpy(lo + i, &l, sizeof l);
    std::memcpy(hi + i, &h, sizeof h);
  }
  if (i < n) {
    D b{}, l, h;
    std::memcpy(&b, base + i, (n - i) * sizeof(double));
    pow_bounds_lanes<W>(tables, b, pp, l, h);
    std::memcpy(lo + i, &l, (n - i) * sizeof(double));
    std::memcpy(hi + i, &h, (n - i) * sizeof(double));
  }
}

// The Lab companding function's threshold and straight-segment slope.
constexpr float kLabEpsilon = 0.008856452f;  // 216 / 24389
constexpr float kLabKappa = 903.2963f;       // 24389 / 27

// The companding function with the C library's cube root, for values the lanes leave (+inf) and
// for C libraries whose cube root has no replica.
[[gnu::always_inline]] inline float lab_f_library(float r) {
  return r > kLabEpsilon ? std::cbrt(r) : (kLabKappa * r + 16.0f) / 116.0f;
}

// The cube root's factors 2^(r / 3) for the remainder r = -2..2 of the exponent by 3, at r + 2.
constexpr double kCbrt2 = 1.2599210498948731648;
constexpr double kSqrCbrt2 = 1.5874010519681994748;
constexpr double kCbrtFactor[5] = {1.0 / kSqrCbrt2, 1.0 / kCbrt2, 1.0, kCbrt2, kSqrCbrt2};

// `lab_f` of the exact pipeline over W lanes: values above the threshold through the cube root
// as `cbrtf_replica` computes it (one lane per value, the same operations in the same order),
// the others through the straight segment. Lanes holding +inf are left for the caller.
template <int W>
[[gnu::always_inline]] inline void lab_f_lanes(const float* in, float* out) {
  using F = typename Lanes<W>::F;
  using I32 = typename Lanes<W>::I32;
  using D = typename Lanes<W>::D;
  F r;
  std::memcpy(&r, in, sizeof r);
  const I32 bits = __builtin_bit_cast(I32, r);
  const I32 xe = ((bits >> 23) & 0xff) - 126;
  const F xm = __builtin_bit_cast(F, (bits & 0x007fffff) | 0x3f000000);
  const D xmd = __builtin_convertvector(xm, D);
  const F u = __builtin_convertvector(
      0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * xmd) * xmd, F);
  const F t2 = u * u * u;
  const D ud = __builtin_convertvector(u, D);
  const D t2d = __builtin_convertvector(t2, D);
  // C's xe / 3 (towards zero) and xe % 3: the floor from a multiply for xe + 129 in 0..384,
  // then one up for negative xe with a remainder.
  const I32 floor_q = (((xe + 129) * 43691) >> 17) - 43;
  const I32 floor_rem = xe - floor_q * 3;
  const I32 up = (xe < 0) & (floor_rem != 0);  // -1 in lanes to move up
  const I32 q = floor_q - up;
  const I32 rem = xe - q * 3;
  D factor;
#if defined(__AVX2__)
  if constexpr (W == 8) {
    // Four lanes per 256-bit select: the remainder widened to 64 bits picks the factor.
    __m256d halves[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&rem) + h);
      const __m256i r = _mm256_cvtepi32_epi64(part);
      __m256d f = _mm256_set1_pd(kCbrtFactor[0]);
      for (int k = 1; k < 5; ++k) {
        const __m256i hit = _mm256_cmpeq_epi64(r, _mm256_set1_epi64x(k - 2));
        f = _mm256_blendv_pd(f, _mm256_set1_pd(kCbrtFactor[k]), _mm256_castsi256_pd(hit));
      }
      halves[h] = f;
    }
    std::memcpy(&factor, halves, sizeof factor);
  } else
#endif
  {
    // By plain loads: selects on vectors wider than the machine's are not vectorised.
    for (int k = 0; k < W; ++k) factor[k] = kCbrtFactor[rem[k] + 2];
  }
  const F ym = __builtin_convertvector(ud * (t2d + 2.0 * xmd) / (2.0 * t2d + xmd) * factor, F);
  const F root = ym * __builtin_bit_cast(F, (q + 127) << 23);
  const I32 above = r > kLabEpsilon;
  bool all_above = true;  // the straight segment's division only where a lane needs it
#if defined(__AVX__)
  if constexpr (W == 8) {
    all_above = _mm256_movemask_ps(__builtin_bit_cast(__m256, above)) == 0xff;
  } else
#endif
  {
    for (int k = 0; k < W; ++k) all_above = all_above && above[k] != 0;
  }
  F res = root;
  if (!all_above) {
    const F line = (kLabKappa * r + 16.0f) / 116.0f;
    res = above ? root : line;
  }
  std::memcpy(out, &res, sizeof res);
}

template <int W>
void lab_f_many(const float* in, float* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + W <= n; i += W) lab_f_lanes<W>(in + i, out + i);
  if (i < n) {
    float a[W] = {}, b[W];
    std::memcpy(a, in + i, (n - i) * sizeof(float));
    lab_f_lanes<W>(a, b);
    std::memcpy(out + i, b, (n - i) * sizeof(float));
  }
}

// The XYZ to Lab conversion of the exact pipeline over W pixels of three rows in place: each
// value clamped below at 0 (NaN to 0), X and Z divided by the white, the companding function,
// then L = 116 fy - 16, a = 500 (fx - fy), b = 200 (fy - fz), all in float as the one-pixel code
// computes them. Groups holding +inf take the library's cube root for the companding.
template <int W>
[[gnu::always_inline]] inline void xyz_to_lab_lanes(float* x, float* y, float* z) {
  using F = typename Lanes<W>::F;
  using I32 = typename Lanes<W>::I32;
  constexpr float kWx = 0.9642f, kWz = 0.8249f;
  const F zero{};
  F vx, vy, vz;
  std::memcpy(&vx, x, sizeof vx);
  std::memcpy(&vy, y, sizeof vy);
  std::memcpy(&vz, z, sizeof vz);
  alignas(32) float r[3][W];
  const F rx = (vx > zero ? vx : zero) / kWx;
  const F ry = vy > zero ? vy : zero;
  const F rz = (vz > zero ? vz : zero) / kWz;
  std::memcpy(r[0], &rx, sizeof rx);
  std::memcpy(r[1], &ry, sizeof ry);
  std::memcpy(r[2], &rz, sizeof rz);
  const I32 infinite = (rx > std::numeric_limits<float>::max()) | (ry > std::numeric_limits<float>::max()) |
                       (rz > std::numeric_limits<float>::max());
  bool any_infinite = false;
  for (int k = 0; k < W; ++k) any_infinite = any_infinite || infinite[k] != 0;
  alignas(32) float f[3][W];
  if (any_infinite) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < W; ++k) f[c][k] = lab_f_library(r[c][k]);
    }
  } else {
    for (int c = 0; c < 3; ++c) lab_f_lanes<W>(r[c], f[c]);
  }
  F fx, fy, fz;
  std::memcpy(&fx, f[0], sizeof fx);
  std::memcpy(&fy, f[1], sizeof fy);
  std::memcpy(&fz, f[2], sizeof fz);
  const F l = 116.0f * fy - 16.0f;
  const F a = 500.0f * (fx - fy);
  const F b = 200.0f * (fy - fz);
  std::memcpy(x, &l, sizeof l);
  std::memcpy(y, &a, sizeof a);
  std::memcpy(z, &b, sizeof b);
}

template <int W>
void xyz_to_lab_many(float* x, float* y, float* z, std::size_t n) {
  std::size_t i = 0;
  for (; i + W <= n; i += W) xyz_to_lab_lanes<W>(x + i, y + i, z + i);
  if (i < n) {
    float a[W] = {}, b[W] = {}, c[W] = {};
    std::memcpy(a, x + i, (n - i) * sizeof(float));
    std::memcpy(b, y + i, (n - i) * sizeof(float));
    std::memcpy(c, z + i, (n - i) * sizeof(float));
    xyz_to_lab_lanes<W>(a, b, c);
    std::memcpy(x + i, a, (n - i) * sizeof(float));
    std::memcpy(y + i, b, (n - i) * sizeof(float));
    std::memcpy(z + i, c, (n - i) * sizeof(float));
  }
}

// The constants of `kind3_lanes` for one curve and direction, in lanes (built once per call of
// `kind3_many`).
template <int W>
struct Kind3Lanes {
  using D = typename Lanes<W>::D;
  PowParams pp;
  D a, b, c, d, yd;
  D ia;        // 1 / a, for the inverse with `reciprocal`
  D at_start;  // (0 - b) / a: the inverse where the power is 0
  bool c_zero, reciprocal;
  Kind3Lanes(const Kind3& k, bool inverse)
      : pp(inverse ? 1.0 / k.g : k.g),
        a(D{} + k.a),
        b(D{} + k.b),
        c(D{} + k.c),
        d(D{} + k.d),
        yd(D{} + k.yd),
        ia(D{} + 1.0 / k.a),
        at_start(D{} + (0.0 - k.b) / k.a),
        c_zero(k.c == 0.0),
        reciprocal((k.a < 0.0 ? -k.a : k.a) >= 0x1p-1000 && (k.a < 0.0 ? -k.a : k.a) <= 0x1p1000) {}
};

// An ICC parametric curve of kind 3 over W lanes, forwards or inversely, where the curve has no
// mirrored branch (b or d not 0), as `curve::para` and its closed-form inverse compute it: the
// straight segment and the constant ends in the lanes' doubles, the power bracketed. Lanes whose
// bracket leaves the float open get `exact` set (-1) for the caller's library call and are
// or-ed into `any_open`.
//
// The inverse maps the power's bracket [lo, hi] through (P - b) / a, which is monotonic in P
// after rounding. With `reciprocal` (|a| between 2^-1000 and 2^1000) the quotients are products
// by ia = 1 / a rounded instead: fl(fl(lo - b) * ia) lies within 2^-51.9 relative of the exact
// quotient, fl(fl(lo - b) / a) within 2^-53, so moving the smaller end down and the larger up by
// 2^-49 of themselves (one more rounding of 2^-53) still brackets the divided result; quotients
// too small for relative bounds (below 2^-1000) narrow to a float zero of their own sign either
// way.
template <int W>
[[gnu::always_inline]] inline void kind3_lanes(const PowTables& tables, const Kind3Lanes<W>& k,
                                               bool inverse, float* values, std::int32_t* exact,
                                               typename Lanes<W>::I32& any_open) {
  using D = typename Lanes<W>::D;
  using I = typename Lanes<W>::I;
  using F = typename Lanes<W>::F;
  using I32 = typename Lanes<W>::I32;
  F in;
  std::memcpy(&in, values, sizeof in);
  const D x = widen<W>(in);
  const D zero{};
  I power, powered_side;
  D base, other;
  if (!inverse) {
    // x < d ? c * x : (a * x + b > 0 ? (a * x + b)^g : 0)
    powered_side = ~(x < k.d);
    base = k.a * x + k.b;
    power = powered_side & (base > 0.0);
    other = powered_side ? zero : k.c * x;
  } else {
    // y >= yd ? ((y > 0 ? y^(1/g) : 0) - b) / a : (c == 0 ? 0 : y / c)
    powered_side = x >= k.yd;
    base = x;
    power = powered_side & (x > 0.0);
    other = k.at_start;
    // The division only where a lane takes the straight segment.
    if (!all_lanes<W>(powered_side)) {
      const D line = k.c_zero ? zero : x / k.c;
      other = powered_side ? other : line;
    }
  }
  D lo, hi;
  pow_bounds_lanes<W>(tables, base, k.pp, lo, hi);
  if (inverse) {
    if (k.reciprocal) {
      using U = typename Lanes<W>::I;
      const D tl = (lo - k.b) * k.ia;
      const D th = (hi - k.b) * k.ia;
      const D small = tl < th ? tl : th;
      const D large = tl < th ? th : tl;
      constexpr long long kMagnitude = 0x7fffffffffffffffLL;
      const D small_abs = __builtin_bit_cast(D, __builtin_bit_cast(U, small) & kMagnitude);
      const D large_abs = __builtin_bit_cast(D, __builtin_bit_cast(U, large) & kMagnitude);
      lo = small - small_abs * 0x1p-49;
      hi = large + large_abs * 0x1p-49;
    } else {
      lo = (lo - k.b) / k.a;
      hi = (hi - k.b) / k.a;
    }
  }
  // Lanes without the power take their value as both ends, so that they come out decided.
  const F l = narrow<W>(power ? lo : other);
  const F h = narrow<W>(power ? hi : other);
  const I32 open = __builtin_bit_cast(I32, l) != __builtin_bit_cast(I32, h);
  const F out = l;
  std::memcpy(values, &out, sizeof out);
  std::memcpy(exact, &open, sizeof open);
  any_open |= open;
}

template <int W>
bool kind3_many(const Kind3& kind3, bool inverse, float* values, std::int32_t* exact,
                std::size_t n) {
  const PowTables& tables = pow_tables();
  const Kind3Lanes<W> k(kind3, inverse);
  typename Lanes<W>::I32 any_open{};
  std::size_t i = 0;
  for (; i + W <= n; i += W) kind3_lanes<W>(tables, k, inverse, values + i, exact + i, any_open);
  if (i < n) {
    float v[W] = {};
    std::int32_t e[W];
    // The padding lanes may come out open too; only the real values' flags count.
    typename Lanes<W>::I32 tail_open{};
    std::memcpy(v, values + i, (n - i) * sizeof(float));
    kind3_lanes<W>(tables, k, inverse, v, e, tail_open);
    std::memcpy(values + i, v, (n - i) * sizeof(float));
    std::memcpy(exact + i, e, (n - i) * sizeof(std::int32_t));
    for (std::size_t j = 0; j < n - i; ++j) any_open[0] |= e[j];
  }
  bool any = false;
  for (int j = 0; j < W; ++j) any = any || any_open[j] != 0;
  return any;
}

}  // namespace corvanthel_cms::simd::fmath_detail
