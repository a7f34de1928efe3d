// The body of `pow_bounds`, written once over W lanes of doubles with the compiler's vector
// types and compiled once per instruction level (W = 1, 2 and 4).
//
// The power is exp(g * ln(base)):
//  - base = 2^k * m with m in [sqrt(1/2), sqrt(2)); m - 1 is exact, s = (m - 1) / (m + 1) is
//    within 2^-52 of its exact value relative, and ln(m) = 2 * atanh(s) is summed to the s^19
//    term (|s| <= 0.1716, the first term left out is below 2^-55 of the sum);
//  - y = g * (k * ln2 + ln(m)) then lies within 2^-50 * (|y| + |g| * (|k| + 1)) of the exact
//    g * ln(base), with a margin of four for the roundings of each step;
//  - exp(y) = 2^n * exp(r) with n = round(y / ln2), r = y - n * ln2 in two parts (n * ln2_hi is
//    exact for |n| < 2^21) and |r| <= 0.35, exp(r) by its Taylor sum to r^13 (the rest is below
//    2^-57) within 2^-49 relative for the roundings; the scaling by 2^n is exact.
// So the computed power is within exp(err_y) * (1 + 2^-49) of the exact one, the C library's
// within one unit (2^-52 relative), and lo and hi widen the computed power by
// 4 * err_y + 2^-46 on each side, well past both and the roundings of the widening itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace corvanthel_cms::simd::fmath_detail {

template <int W>
struct Lanes {
  typedef double D __attribute__((vector_size(8 * W)));
  typedef long long I __attribute__((vector_size(8 * W)));
  typedef float F __attribute__((vector_size(4 * W)));
  typedef int I32 __attribute__((vector_size(4 * W)));
};

template <int W>
[[gnu::always_inline]] inline void pow_bounds_lanes(const typename Lanes<W>::D& b, double g, typename Lanes<W>::D& lo,
                             typename Lanes<W>::D& hi) {
  using D = typename Lanes<W>::D;
  using I = typename Lanes<W>::I;
  const D zero{};
  const I izero{};
  const I bits = __builtin_bit_cast(I, b);
  const I e = (bits >> 52) & 0x7ff;
  const I mbits = (bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL;
  D m = __builtin_bit_cast(D, mbits);
  const I big = m > 1.4142135623730951;  // above sqrt(2): halve m, one more in k
  m = big ? m * 0.5 : m;
  const I ebits = e | 0x4330000000000000LL;
  const D kd = (__builtin_bit_cast(D, ebits) - 0x1p52) - 1023.0 + (big ? zero + 1.0 : zero);

  const D s = (m - 1.0) / (m + 1.0);
  const D s2 = s * s;
  D p = zero + 1.0 / 19.0;
  p = p * s2 + 1.0 / 17.0;
  p = p * s2 + 1.0 / 15.0;
  p = p * s2 + 1.0 / 13.0;
  p = p * s2 + 1.0 / 11.0;
  p = p * s2 + 1.0 / 9.0;
  p = p * s2 + 1.0 / 7.0;
  p = p * s2 + 1.0 / 5.0;
  p = p * s2 + 1.0 / 3.0;
  p = p * s2 + 1.0;
  const D lnm = (s + s) * p;
  constexpr double kLn2 = 0x1.62e42fefa39efp-1;
  const D y = (kd * kLn2 + lnm) * g;

  const I abs_mask = izero + 0x7fffffffffffffffLL;
  const I ybits = __builtin_bit_cast(I, y) & abs_mask;
  const D ay = __builtin_bit_cast(D, ybits);
  const I kbits = __builtin_bit_cast(I, kd) & abs_mask;
  const D ak = __builtin_bit_cast(D, kbits);
  const double ag = g < 0.0 ? -g : g;
  const D err_y = (ay + ag * (ak + 1.0)) * 0x1p-50;

  constexpr double kInvLn2 = 0x1.71547652b82fep0;
  constexpr double kLn2Hi = 0x1.62e42feep-1;  // 6.93147180369123816490e-01, low 21 bits zero
  constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
  constexpr double kShift = 0x1.8p52;
  const D t = y * kInvLn2 + kShift;
  const D nd = t - kShift;
  const D r = (y - nd * kLn2Hi) - nd * kLn2Lo;
  D q = zero + 1.0 / 6227020800.0;  // 1 / 13!
  q = q * r + 1.0 / 479001600.0;
  q = q * r + 1.0 / 39916800.0;
  q = q * r + 1.0 / 3628800.0;
  q = q * r + 1.0 / 362880.0;
  q = q * r + 1.0 / 40320.0;
  q = q * r + 1.0 / 5040.0;
  q = q * r + 1.0 / 720.0;
  q = q * r + 1.0 / 120.0;
  q = q * r + 1.0 / 24.0;
  q = q * r + 1.0 / 6.0;
  q = q * r + 0.5;
  q = q * r + 1.0;
  q = q * r + 1.0;
  const D shift = zero + kShift;
  const I n = __builtin_bit_cast(I, t) - __builtin_bit_cast(I, shift);
  const I scale_bits = (n + 1023) << 52;
  const D power = q * __builtin_bit_cast(D, scale_bits);
  const D widen = power * (err_y * 4.0 + 0x1p-46);

  // Lanes covered: base a positive normal double (b > 0 also excludes NaN), |y| at most 700.
  const I ok = (b > 0.0) & (e >= 1) & (e <= 2046) & (ay <= 700.0);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  lo = ok ? power - widen : zero - kInf;
  hi = ok ? power + widen : zero + kInf;
}

template <int W>
void pow_bounds_many(const double* base, double g, double* lo, double* hi, std::size_t n) {
  using D = typename Lanes<W>::D;
  std::size_t i = 0;
  for (; i + W <= n; i += W) {
    D b, l, h;
    std::memcpy(&b, base + i, sizeof b);
    pow_bounds_lanes<W>(b, g, l, h);
    std::memcpy(lo + i, &l, sizeof l);
    std::memcpy(hi + i, &h, sizeof h);
  }
  if (i < n) {
    D b{}, l, h;
    std::memcpy(&b, base + i, (n - i) * sizeof(double));
    pow_bounds_lanes<W>(b, g, l, h);
    std::memcpy(lo + i, &l, (n - i) * sizeof(double));
    std::memcpy(hi + i, &h, (n - i) * sizeof(double));
  }
}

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
  const D remd = __builtin_convertvector(rem, D);
  constexpr double kCbrt2 = 1.2599210498948731648;
  constexpr double kSqrCbrt2 = 1.5874010519681994748;
  const D zero{};
  D factor = zero + 1.0;
  factor = remd == -2.0 ? zero + 1.0 / kSqrCbrt2 : factor;
  factor = remd == -1.0 ? zero + 1.0 / kCbrt2 : factor;
  factor = remd == 1.0 ? zero + kCbrt2 : factor;
  factor = remd == 2.0 ? zero + kSqrCbrt2 : factor;
  const F ym = __builtin_convertvector(ud * (t2d + 2.0 * xmd) / (2.0 * t2d + xmd) * factor, F);
  const F root = ym * __builtin_bit_cast(F, (q + 127) << 23);
  constexpr float kEpsilon = 0.008856452f;  // 216 / 24389
  constexpr float kKappa = 903.2963f;       // 24389 / 27
  const F line = (kKappa * r + 16.0f) / 116.0f;
  const F res = r > kEpsilon ? root : line;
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

}  // namespace corvanthel_cms::simd::fmath_detail
