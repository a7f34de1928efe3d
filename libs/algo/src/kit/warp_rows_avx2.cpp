// The row loop of `warp_surface` with AVX2 (this unit is compiled with -mavx2 and -mfma): one
// pixel's four samples in the four lanes of a vector of doubles, so every channel's sum is the
// scalar sum, weight times sample added tap by tap in the same order, without fused multiply-adds.
// Only the single-precision sums of the 8-bit paths, whose codes are taken when they lie far from
// the encoding's steps, fuse their products and sums (one rounding where the bounds count two).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvanthel_base/simd_level.hpp"
#include "kit/warp_rows.hpp"

namespace corvanthel_algo::transform::detail {

namespace {

// Catmull-Rom weights of the four taps around the fraction t, those of transform.cpp. A copy of
// its own: an inline function shared with this unit, compiled for AVX2, could be the one the
// linker keeps for the callers on processors without it.
std::array<double, 4> cubic_taps(double t) {
  const double t2 = t * t, t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
          0.5 * t3 - 0.5 * t2};
}

__m256d sample(const float* px) { return _mm256_cvtps_pd(_mm_loadu_ps(px)); }

// The code of working value v, as the surfaces encode 8-bit samples.
std::uint8_t encode8(float v) {
  const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  const auto t = static_cast<std::uint32_t>(c * 255.0f + 0.5f);
  return static_cast<std::uint8_t>(t < 255 ? t : 255);
}

// The codes of a pixel's double sums (premultiplied colour, then alpha), as `warp_row_avx2`
// un-premultiplies them and the surfaces encode them; false when alpha is not positive (the
// codes are then zero).
bool encode_sums(const double* sum, std::uint8_t* out) {
  const double alpha = sum[3] < 0.0 ? 0.0 : (1.0 < sum[3] ? 1.0 : sum[3]);
  if (!(alpha > 0.0)) {
    std::fill_n(out, 4, std::uint8_t{0});
    return false;
  }
  for (std::size_t c = 0; c < 3; ++c) {
    const double colour = alpha == 1.0 ? sum[c] : sum[c] / alpha;
    out[c] = encode8(static_cast<float>(std::min(std::max(colour, 0.0), 1.0)));
  }
  out[3] = encode8(static_cast<float>(alpha));
  return true;
}

// One pixel of `warp_row8_avx2` at source position (u, v), computed as `warp_row_avx2` computes
// it over the premultiplied floats of the window (each sample its byte over 255, the colours
// times alpha in single precision), then encoded. False when its alpha is not positive (the
// pixel is then all zero).
bool exact8(const RowWarp& r, const std::uint32_t* pixels, double u, double v, std::uint8_t* out) {
  const double fi = std::floor(u), fj = std::floor(v);
  const double fx = u - fi, fy = v - fj, gx = 1.0 - fx, gy = 1.0 - fy;
  const double weights[4] = {gx * gy, fx * gy, gx * fy, fx * fy};
  const std::int64_t cx = static_cast<std::int64_t>(fi) - r.wx0;
  const std::int64_t cy = static_cast<std::int64_t>(fj) - r.wy0;
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t t = 0; t < 4; ++t) {
    const std::int64_t x = cx + static_cast<std::int64_t>(t & 1),
                       y = cy + static_cast<std::int64_t>(t >> 1);
    if (x < 0 || y < 0 || x >= r.ww || y >= r.wh || weights[t] == 0.0) continue;
    const std::uint32_t px = pixels[static_cast<std::size_t>(y * r.ww + x)];
    const float alpha = static_cast<float>(px >> 24) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c)
      sum[c] += weights[t] * double((static_cast<float>((px >> (8 * c)) & 255u) / 255.0f) * alpha);
    sum[3] += weights[t] * double(alpha);
  }
  return encode_sums(sum, out);
}

}  // namespace

bool has_avx2() {
  return corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2, true) ==
         corvanthel_base::simd::Level::Avx2;
}

bool warp_row_avx2(const RowWarp& r, std::size_t k0, std::size_t k1, float* out) {
  const auto& m = r.m;
  const std::int64_t ww = r.ww, wh = r.wh;
  const auto stride = static_cast<std::size_t>(ww) * 4;
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5);
  bool written = false;
  // The pixels go in batches through three passes, each of independent steps, so that the
  // long chains of one pixel (divide, floor, address, taps, divide) overlap with the next ones':
  // positions four pixels at a time, then the taps' sums, then the un-premultiplying.
  constexpr std::size_t kBatch = 16;
  alignas(32) double us[kBatch + 3], vs[kBatch + 3];
  // Per pixel: the floors of u and v, and the bilinear weights of its four taps.
  alignas(32) double fis[kBatch + 3], fjs[kBatch + 3];
  alignas(32) double w00s[kBatch + 3], w10s[kBatch + 3], w01s[kBatch + 3], w11s[kBatch + 3];
  alignas(32) double sums[kBatch][4] = {};
  // A bicubic pixel whose sixteen taps all lie inside the window: where its taps start, and its
  // weights across and down.
  struct Inner {
    std::size_t q;
    const float* base;
    std::array<double, 4> wx, wy;
  };
  Inner inner[kBatch];
  for (std::size_t k = k0; k < k1; k += kBatch) {
    const std::size_t n = std::min(kBatch, k1 - k);
    const __m256d ru = _mm256_set1_pd(r.row_u), rv = _mm256_set1_pd(r.row_v);
    const __m256d m2 = _mm256_set1_pd(m[2]), m5 = _mm256_set1_pd(m[5]);
    for (std::size_t q = 0; q < n; q += 4) {
      __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cu + k + q), ru), m2);
      __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cv + k + q), rv), m5);
      if (!r.affine) {
        // The map's w; for an affine map it is exactly 1, and dividing by it changes nothing.
        const __m256d w =
            _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cw + k + q), _mm256_set1_pd(r.row_w)),
                          _mm256_set1_pd(m[8]));
        u = _mm256_div_pd(u, w);
        v = _mm256_div_pd(v, w);
      }
      u = _mm256_sub_pd(u, half);
      v = _mm256_sub_pd(v, half);
      _mm256_store_pd(us + q, u);
      _mm256_store_pd(vs + q, v);
      const __m256d fi = _mm256_floor_pd(u), fj = _mm256_floor_pd(v);
      _mm256_store_pd(fis + q, fi);
      _mm256_store_pd(fjs + q, fj);
      if (!r.cubic) {
        const __m256d fx = _mm256_sub_pd(u, fi), fy = _mm256_sub_pd(v, fj);
        const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
        _mm256_store_pd(w00s + q, _mm256_mul_pd(gx, gy));
        _mm256_store_pd(w10s + q, _mm256_mul_pd(fx, gy));
        _mm256_store_pd(w01s + q, _mm256_mul_pd(gx, fy));
        _mm256_store_pd(w11s + q, _mm256_mul_pd(fx, fy));
      }
    }
    std::uint32_t kept = 0;  // bit q: pixel q of the batch is within reach
    std::size_t inside = 0;
    for (std::size_t q = 0; q < n; ++q) {
      const double u = us[q], v = vs[q];
      if (!(u >= r.lo_u) || !(v >= r.lo_v) || !(u <= r.hi_u) || !(v <= r.hi_v)) continue;
      kept |= 1u << q;
      const double fi = fis[q], fj = fjs[q];
      const std::int64_t cx = static_cast<std::int64_t>(fi) - r.wx0;
      const std::int64_t cy = static_cast<std::int64_t>(fj) - r.wy0;
      __m256d sum = zero;
      // Adds `weight` times the sample at window column x, row y (zero outside the window).
      const auto tap = [&](std::int64_t x, std::int64_t y, double weight) {
        if (x < 0 || y < 0 || x >= ww || y >= wh || weight == 0.0) return;
        const float* px =
            r.window + (static_cast<std::size_t>(y) * stride) + static_cast<std::size_t>(x) * 4;
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(weight), sample(px)));
      };
      if (!r.cubic) {
        const double w00 = w00s[q], w10 = w10s[q], w01 = w01s[q], w11 = w11s[q];
        if (cx >= 0 && cy >= 0 && cx + 1 < ww && cy + 1 < wh) {
          // The samples are not negative: a zero weight adds zero, which changes no sum.
          const float* p =
              r.window + static_cast<std::size_t>(cy) * stride + static_cast<std::size_t>(cx) * 4;
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w00), sample(p)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w10), sample(p + 4)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w01), sample(p + stride)));
          sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(w11), sample(p + stride + 4)));
        } else {
          tap(cx, cy, w00);
          tap(cx + 1, cy, w10);
          tap(cx, cy + 1, w01);
          tap(cx + 1, cy + 1, w11);
        }
      } else {
        const auto wxs = cubic_taps(u - fi), wys = cubic_taps(v - fj);
        if (cx - 1 >= 0 && cy - 1 >= 0 && cx + 2 < ww && cy + 2 < wh) {
          // Every tap inside the window: summed below, two pixels at a time.
          inner[inside++] = {q,
                             r.window + static_cast<std::size_t>(cy - 1) * stride +
                                 static_cast<std::size_t>(cx - 1) * 4,
                             wxs, wys};
          continue;
        } else {
          for (std::int64_t b = 0; b < 4; ++b)
            for (std::int64_t a = 0; a < 4; ++a)
              tap(cx - 1 + a, cy - 1 + b,
                  wxs[static_cast<std::size_t>(a)] * wys[static_cast<std::size_t>(b)]);
        }
      }
      _mm256_store_pd(sums[q], sum);
    }
    // The inner bicubic pixels in pairs: two chains of sixteen dependent additions overlap, each
    // in its own pixel's order.
    const auto weights = [](const Inner& p, std::size_t b) {
      return _mm256_mul_pd(_mm256_loadu_pd(p.wx.data()), _mm256_set1_pd(p.wy[b]));
    };
    const auto taps_row = [&](__m256d sum, __m256d wr, const float* row) {
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x00), sample(row)));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x55), sample(row + 4)));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xAA), sample(row + 8)));
      return _mm256_add_pd(sum, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xFF), sample(row + 12)));
    };
    std::size_t i = 0;
    for (; i + 2 <= inside; i += 2) {
      const Inner &p0 = inner[i], &p1 = inner[i + 1];
      __m256d s0 = zero, s1 = zero;
      for (std::size_t b = 0; b < 4; ++b) {
        s0 = taps_row(s0, weights(p0, b), p0.base + b * stride);
        s1 = taps_row(s1, weights(p1, b), p1.base + b * stride);
      }
      _mm256_store_pd(sums[p0.q], s0);
      _mm256_store_pd(sums[p1.q], s1);
    }
    if (i < inside) {
      __m256d s0 = zero;
      for (std::size_t b = 0; b < 4; ++b)
        s0 = taps_row(s0, weights(inner[i], b), inner[i].base + b * stride);
      _mm256_store_pd(sums[inner[i].q], s0);
    }
    for (std::size_t q = 0; q < n; ++q) {
      const double a = sums[q][3];
      const double alpha = a < 0.0 ? 0.0 : (1.0 < a ? 1.0 : a);
      if (!(kept >> q & 1u) || !(alpha > 0.0)) {
        _mm_storeu_ps(out + 4 * (k + q), _mm_setzero_ps());
        continue;
      }
      // The colour sums cannot be -0 (they start at +0, and adding -0 to +0 gives +0), so the
      // vector minimum and maximum clamp as std::clamp does.
      // Opaque pixels, the most, divide by exactly 1, which changes nothing.
      const __m256d sum = _mm256_load_pd(sums[q]);
      const __m256d colour = _mm256_min_pd(
          _mm256_max_pd(alpha == 1.0 ? sum : _mm256_div_pd(sum, _mm256_set1_pd(alpha)), zero), one);
      const __m128 narrow =
          _mm_blend_ps(_mm256_cvtpd_ps(colour), _mm_set1_ps(static_cast<float>(alpha)), 8);
      _mm_storeu_ps(out + 4 * (k + q), narrow);
      written = true;
    }
  }
  return written;
}

bool warp_row8_avx2(const RowWarp8& w8, std::size_t k0, std::size_t k1, std::uint8_t* out) {
  const RowWarp& r = w8.row;
  const auto& m = r.m;
  const auto ww = static_cast<std::int32_t>(r.ww), wh = static_cast<std::int32_t>(r.wh);
  const auto* base = reinterpret_cast<const int*>(w8.pixels);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d ru = _mm256_set1_pd(r.row_u), rv = _mm256_set1_pd(r.row_v),
                rw = _mm256_set1_pd(r.row_w);
  const __m256d m2 = _mm256_set1_pd(m[2]), m5 = _mm256_set1_pd(m[5]), m8 = _mm256_set1_pd(m[8]);
  const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i bytes = _mm256_set1_epi32(255);
  const __m256i wx0 = _mm256_set1_epi32(static_cast<std::int32_t>(r.wx0)),
                wy0 = _mm256_set1_epi32(static_cast<std::int32_t>(r.wy0));
  const __m256i stride = _mm256_set1_epi32(ww), minus_one = _mm256_set1_epi32(-1),
                ones = _mm256_set1_epi32(1);
  // Window columns and rows as unsigned bounds: a tap column x lies in the window when
  // x ≤ ww − 1, a pair's left column when x ≤ ww − 2 (so -1, as unsigned, lies beyond both).
  const __m256i span_x = _mm256_set1_epi32(ww), span_y = _mm256_set1_epi32(wh);
  const __m256i inner_x = _mm256_set1_epi32(ww - 2), inner_y = _mm256_set1_epi32(wh - 2);
  const bool inner = ww >= 2 && wh >= 2;  // whether any pixel can have four taps inside
  // Unsigned a ≤ b.
  const auto at_most = [](__m256i a, __m256i b) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(a, b), a);
  };
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.0f), halff = _mm256_set1_ps(0.5f);
  // The single precision sums of a pixel whose alpha is at least a half lie within 2e-3 of the
  // exact values on the scale of the codes (sample times 255), the roundings of the encoding
  // included: each weight is off by at most five units of the last place of 1, each product and
  // sum is rounded once, over colour times alpha below 65026, and dividing by an alpha of at
  // least 127.5 on that scale adds as much again. A code is taken from them only when they lie
  // farther than `near` (1/256) from its steps; the tests find no pixel off by more than 1/16384.
  const __m256 near = _mm256_set1_ps(1.0f / 256), far = _mm256_set1_ps(1.0f - 1.0f / 256);
  const __m256 least_alpha = _mm256_set1_ps(127.5f);
  // Eight opaque pixels' colours are sums of four bytes times weights, each weight within 2e-7 of
  // its double (one rounding of each fraction, of 1 − fraction and of the product), each product
  // and sum rounded once: within 3.2e-4 of the double values on the code scale, and within 4.5e-4
  // of their codes' sums with the roundings of the double path's floats and encoding. Their
  // margin is 1/1024.
  const __m256 near_opaque = _mm256_set1_ps(1.0f / 1024),
               far_opaque = _mm256_set1_ps(1.0f - 1.0f / 1024);
  const auto* pairs = reinterpret_cast<const long long*>(base);
  const auto* below = reinterpret_cast<const long long*>(base + ww);
  const __m256i zi = _mm256_setzero_si256();
  bool written = false;
  // The pixels go in chunks through two passes: the positions, weights and tap offsets of the
  // whole chunk, eight pixels at a time, then the taps and codes. Each pass's steps for one group
  // of eight are independent of the next group's, so the long chain of a pixel (divide, floor,
  // offset, loads, sums, encoding) no longer holds back the following pixels.
  constexpr std::size_t kChunk = 256;
  alignas(32) float fxs[kChunk], fys[kChunk];
  alignas(32) std::int32_t ats[kChunk];
  std::uint8_t reaches[kChunk / 8], insides[kChunk / 8];
  for (std::size_t c0 = k0; c0 < k1; c0 += kChunk) {
    const std::size_t cn = std::min(kChunk, k1 - c0);
    for (std::size_t g = 0; g * 8 < cn; ++g) {
      const std::size_t n = std::min<std::size_t>(8, cn - g * 8);
      // Four pixels' positions from column q: the fractions into fxs and fys from o, the
      // floors as integers into ci and cj.
      const auto position = [&](std::size_t q, std::size_t o, __m128i& ci, __m128i& cj) {
        __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cu + q), ru), m2);
        __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cv + q), rv), m5);
        if (!r.affine) {
          const __m256d w = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cw + q), rw), m8);
          u = _mm256_div_pd(u, w);
          v = _mm256_div_pd(v, w);
        }
        u = _mm256_sub_pd(u, half);
        v = _mm256_sub_pd(v, half);
        const __m256d fi = _mm256_floor_pd(u), fj = _mm256_floor_pd(v);
        _mm_store_ps(fxs + o, _mm256_cvtpd_ps(_mm256_sub_pd(u, fi)));
        _mm_store_ps(fys + o, _mm256_cvtpd_ps(_mm256_sub_pd(v, fj)));
        ci = _mm256_cvttpd_epi32(fi);
        cj = _mm256_cvttpd_epi32(fj);
      };
      __m128i ci0, cj0, ci1, cj1;
      position(c0 + g * 8, g * 8, ci0, cj0);
      position(c0 + g * 8 + 4, g * 8 + 4, ci1, cj1);
      const __m256i cx = _mm256_sub_epi32(_mm256_set_m128i(ci1, ci0), wx0);
      const __m256i cy = _mm256_sub_epi32(_mm256_set_m128i(cj1, cj0), wy0);
      // A pixel none of whose taps lies in the window is transparent, as it is beyond the
      // source rectangle's reach (the window lies in the rectangle); positions too far for a
      // 32-bit floor convert to the lowest integer, which lands beyond the window too.
      const __m256i touch = _mm256_and_si256(at_most(_mm256_add_epi32(cx, ones), span_x),
                                             at_most(_mm256_add_epi32(cy, ones), span_y));
      // Lanes whose four taps lie in the window; the others gather nothing.
      const __m256i inside = _mm256_and_si256(
          _mm256_and_si256(at_most(cx, inner_x), at_most(cy, inner_y)),
          _mm256_cmpgt_epi32(_mm256_set1_epi32(inner ? static_cast<int>(n) : 0), index));
      // Offsets outside the window are never read: they are zero, a safe place.
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(ats + g * 8),
          _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(cy, stride), cx), inside));
      reaches[g] = static_cast<std::uint8_t>(
          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(touch))) & ((1u << n) - 1));
      insides[g] = static_cast<std::uint8_t>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
    }
    for (std::size_t g = 0; g * 8 < cn; ++g) {
      const std::size_t k = c0 + g * 8, o = g * 8;
      const std::size_t n = std::min<std::size_t>(8, cn - o);
      const unsigned reach = reaches[g];
      alignas(32) std::uint32_t codes[8] = {};
      if (reach == 0) {
        std::memcpy(out + 4 * k, codes, 4 * n);
        continue;
      }
      const std::int32_t* at = ats + o;
      // When all eight lanes read, plain loads give the gathers' pairs for fewer operations
      // than a masked gather on processors that split gathers into many steps.
      const bool all = insides[g] == 0xFF;
      const auto pair = [](const long long* from, std::int32_t i) {
        long long p = 0;
        std::memcpy(&p, reinterpret_cast<const char*>(from) + std::ptrdiff_t{i} * 4, sizeof p);
        return p;
      };
      // A tap and its right neighbour are one 8-byte load, each pair then split into its left
      // and right pixel. The pairs of pixels 0, 1, 4, 5 and of 2, 3, 6, 7 go into two vectors,
      // so that the split's in-lane shuffles leave the eight pixels in order.
      const __m256i atv = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i inside =
          _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(insides[g]), lanes), lanes);
      const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
      const __m256i at_p = _mm256_permutevar8x32_epi32(atv, order);
      const __m256i in_p = _mm256_permutevar8x32_epi32(inside, order);
      const __m128i at_lo = _mm256_castsi256_si128(at_p), at_hi = _mm256_extracti128_si256(at_p, 1);
      const __m256i in_lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(in_p)),
                    in_hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(in_p, 1));
      const auto split = [&](const long long* from, __m256i& left, __m256i& right) {
        __m256 a, b;
        if (all) {
          a = _mm256_castsi256_ps(_mm256_setr_epi64x(pair(from, at[0]), pair(from, at[1]),
                                                     pair(from, at[4]), pair(from, at[5])));
          b = _mm256_castsi256_ps(_mm256_setr_epi64x(pair(from, at[2]), pair(from, at[3]),
                                                     pair(from, at[6]), pair(from, at[7])));
        } else {
          a = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zi, from, at_lo, in_lo, 4));
          b = _mm256_castsi256_ps(_mm256_mask_i32gather_epi64(zi, from, at_hi, in_hi, 4));
        }
        left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
        right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
      };
      __m256i g00, g10, g01, g11;
      split(pairs, g00, g10);
      split(below, g01, g11);
      const __m256 fx = _mm256_load_ps(fxs + o), fy = _mm256_load_ps(fys + o);
      const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
      const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy),
                   w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
      __m256 steady, lo_f = near, hi_f = far;
      __m256i code;
      const auto channel = [&](__m256 t, int shift) {
        const __m256 f = _mm256_sub_ps(t, _mm256_floor_ps(t));
        steady = _mm256_and_ps(steady, _mm256_and_ps(_mm256_cmp_ps(f, lo_f, _CMP_GE_OQ),
                                                     _mm256_cmp_ps(f, hi_f, _CMP_LE_OQ)));
        const __m256i c = _mm256_min_epi32(_mm256_cvttps_epi32(t), bytes);
        code = _mm256_or_si256(code, _mm256_slli_epi32(c, shift));
      };
      if (all &&
          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
              _mm256_srli_epi32(
                  _mm256_and_si256(_mm256_and_si256(g00, g10), _mm256_and_si256(g01, g11)), 24),
              bytes))) == 0xFF) {
        // Eight pixels whose taps are all opaque, the commonest case: alpha sums to 1 within a
        // few units of the last place, which encodes as 255 and divides each colour by a value
        // that moves it far less than the margin, so the colours are the taps' weighted bytes.
        __m256 t0 = zero, t1 = zero, t2 = zero;
        // Byte c of each pixel moved to the bottom of its lane, the rest zero, in one shuffle.
        const __m256i second =
            _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1,
                             -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
        const __m256i third =
            _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1,
                             -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
        const auto opaque = [&](__m256i g, __m256 w) {
          t0 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(g, bytes)), t0);
          t1 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(g, second)), t1);
          t2 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_shuffle_epi8(g, third)), t2);
        };
        opaque(g00, w00);
        opaque(g10, w10);
        opaque(g01, w01);
        opaque(g11, w11);
        // The weights are not negative and sum to 1 within a few units of the last place, so
        // a colour lies in [0, 255.0001]: no clamp is needed, since a sum above 255 truncates to
        // the code 255 with its fraction near a half, as the clamped 255 does.
        const auto colour = [&](__m256 s) { return _mm256_add_ps(s, halff); };
        steady = _mm256_castsi256_ps(minus_one);
        lo_f = near_opaque, hi_f = far_opaque;
        code = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        channel(colour(t0), 0);
        channel(colour(t1), 8);
        channel(colour(t2), 16);
      } else {
        __m256 s0 = zero, s1 = zero, s2 = zero, sa = zero;
        const auto tap = [&](__m256i g, __m256 w) {
          const __m256i a = _mm256_srli_epi32(g, 24);
          const __m256i c0 = _mm256_and_si256(g, bytes);
          const __m256i c1 = _mm256_and_si256(_mm256_srli_epi32(g, 8), bytes);
          const __m256i c2 = _mm256_and_si256(_mm256_srli_epi32(g, 16), bytes);
          // Each byte and alpha fit 16 bits, with zero upper halves: 16-bit products are exact.
          s0 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_mullo_epi16(c0, a)), s0);
          s1 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_mullo_epi16(c1, a)), s1);
          s2 = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_mullo_epi16(c2, a)), s2);
          sa = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(a), sa);
        };
        tap(g00, w00);
        tap(g10, w10);
        tap(g01, w01);
        tap(g11, w11);
        // Sums on the code scale: alpha is sa (at most 255), each colour its sum over alpha.
        const __m256 alpha = _mm256_min_ps(sa, top);
        const __m256 inv = _mm256_div_ps(one, alpha);
        steady =
            _mm256_and_ps(_mm256_castsi256_ps(inside), _mm256_cmp_ps(sa, least_alpha, _CMP_GE_OQ));
        code = zi;
        const auto colour = [&](__m256 s) {
          return _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(s, inv), zero), top),
                               halff);
        };
        channel(colour(s0), 0);
        channel(colour(s1), 8);
        channel(colour(s2), 16);
        channel(_mm256_add_ps(alpha, halff), 24);
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(codes),
                         _mm256_and_si256(code, _mm256_castps_si256(steady)));
      const auto fast = static_cast<unsigned>(_mm256_movemask_ps(steady));
      written |= fast != 0;
      // The few pixels left take their positions again, from the same operations.
      for (unsigned rest = reach & ~fast; rest != 0; rest &= rest - 1) {
        const auto q = static_cast<std::size_t>(__builtin_ctz(rest));
        double u = (r.cu[k + q] + r.row_u) + m[2], v = (r.cv[k + q] + r.row_v) + m[5];
        if (!r.affine) {
          const double w = (r.cw[k + q] + r.row_w) + m[8];
          u = u / w, v = v / w;
        }
        written |=
            exact8(r, w8.pixels, u - 0.5, v - 0.5, reinterpret_cast<std::uint8_t*>(codes + q));
      }
      std::memcpy(out + 4 * k, codes, 4 * n);
    }
  }
  return written;
}

namespace {

// One bicubic pixel at source position (u, v) as `warp_row_avx2` computes it, encoded.
bool exact_cubic8(const RowWarp& r, double u, double v, std::uint8_t* out) {
  const double fi = std::floor(u), fj = std::floor(v);
  const auto wxs = cubic_taps(u - fi), wys = cubic_taps(v - fj);
  const std::int64_t cx = static_cast<std::int64_t>(fi) - r.wx0 - 1;
  const std::int64_t cy = static_cast<std::int64_t>(fj) - r.wy0 - 1;
  const auto stride = static_cast<std::size_t>(r.ww) * 4;
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::int64_t b = 0; b < 4; ++b)
    for (std::int64_t a = 0; a < 4; ++a) {
      const std::int64_t x = cx + a, y = cy + b;
      const double weight = wxs[static_cast<std::size_t>(a)] * wys[static_cast<std::size_t>(b)];
      if (x < 0 || y < 0 || x >= r.ww || y >= r.wh || weight == 0.0) continue;
      const float* px =
          r.window + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      for (std::size_t c = 0; c < 4; ++c) sum[c] += weight * double(px[c]);
    }
  return encode_sums(sum, out);
}

}  // namespace

bool warp_row_cubic8_avx2(const RowWarp& r, std::size_t k0, std::size_t k1, std::uint8_t* out) {
  const auto& m = r.m;
  const std::int64_t ww = r.ww, wh = r.wh;
  const auto stride = static_cast<std::size_t>(ww) * 4;
  const __m256d half = _mm256_set1_pd(0.5);
  // Lanes 0 to 3 take a tap's weight, lanes 4 to 7 the next one's: two pixels of a row at once.
  const __m256i pairs01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i pairs23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 codes = _mm_set1_ps(255.0f), halff = _mm_set1_ps(0.5f);
  // As in `warp_row8_avx2`: with weights rounded once from double, sixteen products and sums
  // each rounded once over premultiplied samples at most 1, weights whose magnitudes sum to at
  // most 1.5625, and alpha at least a half, the codes' sums lie within 3e-3 of the exact ones.
  const __m128 near = _mm_set1_ps(1.0f / 256), far = _mm_set1_ps(1.0f - 1.0f / 256);
  // The Catmull-Rom weights as cubics in the fraction t, one tap a lane: ((a·t + b)·t + c)·t + d.
  const __m256d ca = _mm256_setr_pd(-0.5, 1.5, -1.5, 0.5),
                cb = _mm256_setr_pd(1.0, -2.5, 2.0, -0.5);
  const __m256d cc = _mm256_setr_pd(-0.5, 0.0, 0.5, 0.0), cd = _mm256_setr_pd(0.0, 1.0, 0.0, 0.0);
  const auto weights = [&](double t) {
    const __m256d tv = _mm256_set1_pd(t);
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(ca, tv), cb);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(w, tv), cc), tv), cd);
  };
  bool written = false;
  for (std::size_t k = k0; k < k1; k += 4) {
    const std::size_t n = std::min<std::size_t>(4, k1 - k);
    __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cu + k), _mm256_set1_pd(r.row_u)),
                              _mm256_set1_pd(m[2]));
    __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(r.cv + k), _mm256_set1_pd(r.row_v)),
                              _mm256_set1_pd(m[5]));
    if (!r.affine) {
      const __m256d w = _mm256_add_pd(
          _mm256_add_pd(_mm256_loadu_pd(r.cw + k), _mm256_set1_pd(r.row_w)), _mm256_set1_pd(m[8]));
      u = _mm256_div_pd(u, w);
      v = _mm256_div_pd(v, w);
    }
    alignas(32) double us[4], vs[4];
    _mm256_store_pd(us, _mm256_sub_pd(u, half));
    _mm256_store_pd(vs, _mm256_sub_pd(v, half));
    // First which pixels are within reach and which of them have all their taps in the window,
    // then the sums of those, then their codes four at a time.
    unsigned reach = 0, inner = 0;
    alignas(32) double fis[4], fjs[4];
    for (std::size_t q = 0; q < n; ++q) {
      const double pu = us[q], pv = vs[q];
      if (!(pu >= r.lo_u) || !(pv >= r.lo_v) || !(pu <= r.hi_u) || !(pv <= r.hi_v)) continue;
      reach |= 1u << q;
      const double fi = std::floor(pu), fj = std::floor(pv);
      const std::int64_t cx = static_cast<std::int64_t>(fi) - r.wx0;
      const std::int64_t cy = static_cast<std::int64_t>(fj) - r.wy0;
      if (cx - 1 < 0 || cy - 1 < 0 || cx + 2 >= ww || cy + 2 >= wh) continue;
      inner |= 1u << q;
      fis[q] = fi, fjs[q] = fj;
    }
    // The four lanes' sums are worked out stage by stage, side by side, so that the long chain
    // of one pixel (weights, taps, sums) overlaps the others' instead of waiting for it: a lane
    // that is not inner works on the window's first pixels, which exist whenever a lane is
    // inner, and its sums go unused.
    alignas(16) float sums[4][4] = {};
    if (inner != 0) {
      __m256 wx01[4], wx23[4];
      alignas(16) float wys[4][4];
      const float* rows[4];
#pragma GCC unroll 4
      for (std::size_t q = 0; q < 4; ++q) {
        const bool in = (inner >> q & 1u) != 0;
        const double fi = in ? fis[q] : 0.0, fj = in ? fjs[q] : 0.0;
        // The four weights across and down, evaluated lane by lane (Horner's scheme, in
        // double), each then rounded once to single precision.
        const __m128 wx = _mm256_cvtpd_ps(weights(in ? us[q] - fi : 0.0));
        _mm_store_ps(wys[q], _mm256_cvtpd_ps(weights(in ? vs[q] - fj : 0.0)));
        wx01[q] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(wx), pairs01);
        wx23[q] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(wx), pairs23);
        rows[q] =
            in ? r.window +
                     static_cast<std::size_t>(static_cast<std::int64_t>(fj) - r.wy0 - 1) * stride +
                     static_cast<std::size_t>(static_cast<std::int64_t>(fi) - r.wx0 - 1) * 4
               : r.window;
      }
#pragma GCC unroll 4
      for (std::size_t q = 0; q < 4; ++q) {
        const float* row = rows[q];
        __m256 s01 = _mm256_setzero_ps(), s23 = _mm256_setzero_ps();
#pragma GCC unroll 4
        for (std::size_t b = 0; b < 4; ++b, row += stride) {
          const __m256 wy = _mm256_broadcast_ss(&wys[q][b]);
          s01 = _mm256_fmadd_ps(_mm256_mul_ps(wx01[q], wy), _mm256_loadu_ps(row), s01);
          s23 = _mm256_fmadd_ps(_mm256_mul_ps(wx23[q], wy), _mm256_loadu_ps(row + 8), s23);
        }
        const __m256 sum = _mm256_add_ps(s01, s23);
        _mm_store_ps(sums[q],
                     _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
      }
    }
    alignas(16) std::uint32_t px[4] = {};
    unsigned steady = 0;
    if (inner != 0) {
      // Channel by channel across the four pixels.
      __m128 c0 = _mm_load_ps(sums[0]), c1 = _mm_load_ps(sums[1]), c2 = _mm_load_ps(sums[2]),
             ca4 = _mm_load_ps(sums[3]);
      _MM_TRANSPOSE4_PS(c0, c1, c2, ca4);
      const __m128 alpha = _mm_min_ps(ca4, one);
      const __m128 inv = _mm_div_ps(one, alpha);
      __m128 keep = _mm_cmpge_ps(alpha, _mm_set1_ps(0.5f));
      __m128i code = _mm_setzero_si128();
      const auto channel = [&](__m128 value, int shift) {
        const __m128 t =
            _mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(value, zero), one), codes), halff);
        const __m128 f = _mm_sub_ps(t, _mm_floor_ps(t));
        keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpge_ps(f, near), _mm_cmple_ps(f, far)));
        code = _mm_or_si128(
            code, _mm_slli_epi32(_mm_min_epi32(_mm_cvttps_epi32(t), _mm_set1_epi32(255)), shift));
      };
      channel(_mm_mul_ps(c0, inv), 0);
      channel(_mm_mul_ps(c1, inv), 8);
      channel(_mm_mul_ps(c2, inv), 16);
      channel(alpha, 24);
      steady = static_cast<unsigned>(_mm_movemask_ps(keep)) & inner;
      const __m128i lanes = _mm_setr_epi32(1, 2, 4, 8);
      const __m128i kept =
          _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(steady)), lanes), lanes);
      _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm_and_si128(code, kept));
      written |= steady != 0;
    }
    for (unsigned rest = reach & ~steady; rest != 0; rest &= rest - 1) {
      const auto q = static_cast<std::size_t>(__builtin_ctz(rest));
      written |= exact_cubic8(r, us[q], vs[q], reinterpret_cast<std::uint8_t*>(px + q));
    }
    std::memcpy(out + 4 * k, px, 4 * n);
  }
  return written;
}

void mesh_reach_avx2(const double* mu, const double* mv, const char* set, std::size_t n,
                     double reach[4]) {
  const __m256d up = _mm256_set1_pd(INFINITY), down = _mm256_set1_pd(-INFINITY);
  __m256d lo_u = up, lo_v = up, hi_u = down, hi_v = down;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::int32_t flags = 0;
    std::memcpy(&flags, set + i, 4);
    if (flags == 0) continue;
    // Unset positions (of any value) are left out as the infinities.
    const __m256d on = _mm256_castsi256_pd(
        _mm256_cmpgt_epi64(_mm256_cvtepi8_epi64(_mm_cvtsi32_si128(flags)), _mm256_setzero_si256()));
    const __m256d u = _mm256_loadu_pd(mu + i), v = _mm256_loadu_pd(mv + i);
    lo_u = _mm256_min_pd(lo_u, _mm256_blendv_pd(up, u, on));
    lo_v = _mm256_min_pd(lo_v, _mm256_blendv_pd(up, v, on));
    hi_u = _mm256_max_pd(hi_u, _mm256_blendv_pd(down, u, on));
    hi_v = _mm256_max_pd(hi_v, _mm256_blendv_pd(down, v, on));
  }
  alignas(32) double l_u[4], l_v[4], h_u[4], h_v[4];
  _mm256_store_pd(l_u, lo_u), _mm256_store_pd(l_v, lo_v);
  _mm256_store_pd(h_u, hi_u), _mm256_store_pd(h_v, hi_v);
  double r[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t q = 0; q < 4; ++q) {
    r[0] = std::min(r[0], l_u[q]), r[1] = std::min(r[1], l_v[q]);
    r[2] = std::max(r[2], h_u[q]), r[3] = std::max(r[3], h_v[q]);
  }
  for (; i < n; ++i)
    if (set[i]) {
      r[0] = std::min(r[0], mu[i]), r[1] = std::min(r[1], mv[i]);
      r[2] = std::max(r[2], mu[i]), r[3] = std::max(r[3], mv[i]);
    }
  std::copy_n(r, 4, reach);
}

void premultiply_avx2(float* pixels, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 px = _mm256_loadu_ps(pixels + 4 * i);
    const __m256 alpha = _mm256_permute_ps(px, 0xFF);
    _mm256_storeu_ps(pixels + 4 * i, _mm256_blend_ps(_mm256_mul_ps(px, alpha), px, 0x88));
  }
  for (; i < n; ++i)
    for (std::size_t c = 0; c < 3; ++c) pixels[4 * i + c] *= pixels[4 * i + 3];
}

namespace {

// A coordinate a hair away from a whole number is that number, as the mesh warp takes it. The
// nearest whole number is had by rounding halves to even rather than away from zero: the two
// differ only at a half, which lies too far from both to be taken.
double snapped(double v) {
  const __m128d x = _mm_set_sd(v);
  const double r = _mm_cvtsd_f64(_mm_round_sd(x, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return std::abs(v - r) < 1e-7 ? r : v;
}

// `snapped` of each lane.
[[gnu::always_inline]] inline __m256d snapped4(__m256d v) {
  const __m256d r = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d off = _mm256_and_pd(_mm256_sub_pd(v, r),
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  return _mm256_blendv_pd(v, r, _mm256_cmp_pd(off, _mm256_set1_pd(1e-7), _CMP_LT_OQ));
}

// `cubic_taps` of each lane's fraction, the four weights of lane q into out[q].
[[gnu::always_inline]] inline void transpose_taps(__m256d t, double (*out)[4]) {
  const __m256d t2 = _mm256_mul_pd(t, t), t3 = _mm256_mul_pd(t2, t);
  const auto k = [](double c) { return _mm256_set1_pd(c); };
  const __m256d w0 =
      _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(k(-0.5), t3), t2), _mm256_mul_pd(k(0.5), t));
  const __m256d w1 =
      _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(k(1.5), t3), _mm256_mul_pd(k(2.5), t2)), k(1.0));
  const __m256d w2 =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k(-1.5), t3), _mm256_mul_pd(k(2.0), t2)),
                    _mm256_mul_pd(k(0.5), t));
  const __m256d w3 = _mm256_sub_pd(_mm256_mul_pd(k(0.5), t3), _mm256_mul_pd(k(0.5), t2));
  // Lanes to rows: a 4 × 4 transpose.
  const __m256d a = _mm256_unpacklo_pd(w0, w1), b = _mm256_unpackhi_pd(w0, w1);
  const __m256d c = _mm256_unpacklo_pd(w2, w3), d = _mm256_unpackhi_pd(w2, w3);
  _mm256_store_pd(out[0], _mm256_permute2f128_pd(a, c, 0x20));
  _mm256_store_pd(out[1], _mm256_permute2f128_pd(b, d, 0x20));
  _mm256_store_pd(out[2], _mm256_permute2f128_pd(a, c, 0x31));
  _mm256_store_pd(out[3], _mm256_permute2f128_pd(b, d, 0x31));
}

// The four Catmull-Rom weights of each lane's fraction, weight k of every lane in w[k], each as
// `cubic_taps` forms it.
[[gnu::always_inline]] inline void cubic_weights4(__m256d t, __m256d w[4]) {
  const __m256d t2 = _mm256_mul_pd(t, t), t3 = _mm256_mul_pd(t2, t);
  const auto k = [](double c) { return _mm256_set1_pd(c); };
  w[0] = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(k(-0.5), t3), t2), _mm256_mul_pd(k(0.5), t));
  w[1] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(k(1.5), t3), _mm256_mul_pd(k(2.5), t2)), k(1.0));
  w[2] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k(-1.5), t3), _mm256_mul_pd(k(2.0), t2)),
                       _mm256_mul_pd(k(0.5), t));
  w[3] = _mm256_sub_pd(_mm256_mul_pd(k(0.5), t3), _mm256_mul_pd(k(0.5), t2));
}

// Sixteen taps of a pixel from its first tap `base` (rows `stride` floats apart) summed in double
// in the plain order, one row of taps after another, the four channels side by side.
[[gnu::always_inline]] inline __m256d cubic_sum(const float* base, std::size_t stride,
                                                const std::array<double, 4>& wx,
                                                const std::array<double, 4>& wy) {
  __m256d s = _mm256_setzero_pd();
  for (std::size_t j = 0; j < 4; ++j) {
    const float* line = base + j * stride;
    const __m256d wr = _mm256_mul_pd(_mm256_loadu_pd(wx.data()), _mm256_set1_pd(wy[j]));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x00), sample(line)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x55), sample(line + 4)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xAA), sample(line + 8)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xFF), sample(line + 12)));
  }
  return s;
}

// Colour over alpha and alpha of a pixel's double sums into `out`, clamped as std::clamp does
// (the quotients are never −0 or NaN), or zero when alpha is at most 1e-6; true in the first case.
[[gnu::always_inline]] inline bool finish_cubic(const double* sum, float* out) {
  const double a = std::clamp(sum[3], 0.0, 1.0);
  if (a <= 1e-6) {
    _mm_storeu_ps(out, _mm_setzero_ps());
    return false;
  }
  const __m256d colour = _mm256_min_pd(
      _mm256_max_pd(_mm256_div_pd(_mm256_loadu_pd(sum), _mm256_set1_pd(a)), _mm256_setzero_pd()),
      _mm256_set1_pd(1.0));
  _mm_storeu_ps(out, _mm_blend_ps(_mm256_cvtpd_ps(colour), _mm_set1_ps(static_cast<float>(a)), 8));
  return true;
}

// `mesh_cubic4_avx2` with `codes8`, four positions side by side: the positions, floors and
// weights of each lane as the scalar operations give them, then the single-precision sums of the
// lanes whose taps all lie in the window, from weights rounded once from double (the lanes'
// weights converted together and turned to one pixel a vector), each pixel's sums those of
// `warp_row_cubic8_avx2`. A lane whose sums lie near a step of the encoding or whose alpha is
// below a half is summed again in double; a lane with a tap outside the window, tap by tap.
bool mesh_cubic4_codes8(const MeshCubic4& p, float* values) {
  const std::int64_t ww = p.ww, wh = p.wh;
  const auto stride = static_cast<std::size_t>(ww) * 4;
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d lo_x = _mm256_set1_pd(static_cast<double>(p.wx0 + 1)),
                hi_x = _mm256_set1_pd(static_cast<double>(p.wx0 + ww - 3)),
                lo_y = _mm256_set1_pd(static_cast<double>(p.wy0 + 1)),
                hi_y = _mm256_set1_pd(static_cast<double>(p.wy0 + wh - 3));
  const __m256i pairs01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i pairs23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m128 one4 = _mm_set1_ps(1.0f), half4 = _mm_set1_ps(0.5f), codes = _mm_set1_ps(255.0f);
  // The error bound of `warp_row_cubic8_avx2` holds for these sums: the codes' sums lie within
  // 3e-3 of the double ones.
  const __m128 near = _mm_set1_ps(1.0f / 256), far = _mm_set1_ps(1.0f - 1.0f / 256);
  // A pixel with a tap outside the window: tap by tap with the window's bounds checked.
  const auto edge_pixel = [&](std::size_t i) {
    const double u = snapped(p.mu[i] - 0.5), v = snapped(p.mv[i] - 0.5);
    const double fu = std::floor(u), fv = std::floor(v);
    const std::int64_t col0 = static_cast<std::int64_t>(fu) - 1 - p.wx0;
    const std::int64_t row0 = static_cast<std::int64_t>(fv) - 1 - p.wy0;
    const std::array<double, 4> wx = cubic_taps(u - fu), wy = cubic_taps(v - fv);
    alignas(32) double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::int64_t j = 0; j < 4; ++j)
      for (std::int64_t k = 0; k < 4; ++k) {
        const std::int64_t col = col0 + k, row = row0 + j;
        const double weight = wx[static_cast<std::size_t>(k)] * wy[static_cast<std::size_t>(j)];
        if (weight == 0.0 || col < 0 || row < 0 || col >= ww || row >= wh) continue;
        const float* t =
            p.window + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col) * 4;
        for (std::size_t c = 0; c < 4; ++c) sum[c] += weight * t[c];
      }
    return finish_cubic(sum, values + 4 * i);
  };
  bool any = false;
  for (std::size_t i = 0; i < p.count; i += 4) {
    const std::size_t n = std::min<std::size_t>(4, p.count - i);
    unsigned set = 0;
    for (std::size_t q = 0; q < n; ++q) set |= (p.set[i + q] != 0 ? 1u : 0u) << q;
    if (set == 0) {
      std::fill_n(values + 4 * i, 4 * n, 0.0f);
      continue;
    }
    // Lanes past the end, and unset ones, are worked out from whatever they hold and then left
    // out.
    alignas(32) double mus[4] = {}, mvs[4] = {};
    __m256d mu, mv;
    if (n == 4) {
      mu = _mm256_loadu_pd(p.mu + i), mv = _mm256_loadu_pd(p.mv + i);
    } else {
      std::copy_n(p.mu + i, n, mus), std::copy_n(p.mv + i, n, mvs);
      mu = _mm256_load_pd(mus), mv = _mm256_load_pd(mvs);
    }
    const __m256d u = snapped4(_mm256_sub_pd(mu, half)), v = snapped4(_mm256_sub_pd(mv, half));
    const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
    // All sixteen taps in the window: col0 = fu − 1 − wx0 ≥ 0 and col0 + 4 ≤ ww, and alike
    // down, compared exactly in double.
    const unsigned in =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(fu, lo_x, _CMP_GE_OQ), _mm256_cmp_pd(fu, hi_x, _CMP_LE_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(fv, lo_y, _CMP_GE_OQ),
                          _mm256_cmp_pd(fv, hi_y, _CMP_LE_OQ))))) &
        set;
    const __m256d tx = _mm256_sub_pd(u, fu), ty = _mm256_sub_pd(v, fv);
    alignas(32) double txs[4], tys[4], fus[4], fvs[4];
    _mm256_store_pd(txs, tx), _mm256_store_pd(tys, ty);
    _mm256_store_pd(fus, fu), _mm256_store_pd(fvs, fv);
    const float* base[4] = {};
    __m128 c0 = _mm_setzero_ps(), c1 = c0, c2 = c0, c3 = c0;
    if (in != 0) {
      // Each weight rounded once from double; the x weights turned to one pixel a vector, the y
      // weights kept a weight a row.
      __m256d w[4];
      cubic_weights4(tx, w);
      __m128 x0 = _mm256_cvtpd_ps(w[0]), x1 = _mm256_cvtpd_ps(w[1]), x2 = _mm256_cvtpd_ps(w[2]),
             x3 = _mm256_cvtpd_ps(w[3]);
      _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
      const __m128 wxs[4] = {x0, x1, x2, x3};
      cubic_weights4(ty, w);
      alignas(16) float wys[4][4];
      for (std::size_t b = 0; b < 4; ++b) _mm_store_ps(wys[b], _mm256_cvtpd_ps(w[b]));
      // The single-precision sums of a pixel whose taps all lie in the window, as
      // `warp_row_cubic8_avx2` forms them: the product of the two weights times the sample, two
      // taps of a row side by side.
      const auto sums8 = [&](std::size_t q) {
        const __m256 wx01 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(wxs[q]), pairs01);
        const __m256 wx23 = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(wxs[q]), pairs23);
        const float* row = base[q];
        __m256 s01 = _mm256_setzero_ps(), s23 = _mm256_setzero_ps();
#pragma GCC unroll 4
        for (std::size_t b = 0; b < 4; ++b, row += stride) {
          const __m256 wy = _mm256_broadcast_ss(&wys[b][q]);
          s01 = _mm256_fmadd_ps(_mm256_mul_ps(wx01, wy), _mm256_loadu_ps(row), s01);
          s23 = _mm256_fmadd_ps(_mm256_mul_ps(wx23, wy), _mm256_loadu_ps(row + 8), s23);
        }
        const __m256 sum = _mm256_add_ps(s01, s23);
        return _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
      };
      __m128 cs[4] = {c0, c0, c0, c0};
      for (std::size_t q = 0; q < 4; ++q) {
        if (!(in >> q & 1)) continue;
        const auto col0 = static_cast<std::int64_t>(fus[q]) - 1 - p.wx0;
        const auto row0 = static_cast<std::int64_t>(fvs[q]) - 1 - p.wy0;
        base[q] =
            p.window + static_cast<std::size_t>(row0) * stride + static_cast<std::size_t>(col0) * 4;
        cs[q] = sums8(q);
      }
      c0 = cs[0], c1 = cs[1], c2 = cs[2], c3 = cs[3];
    }
    unsigned steady = 0;
    if (in != 0) {
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      const __m128 alpha = _mm_min_ps(c3, one4);
      const __m128 inv = _mm_div_ps(one4, alpha);
      __m128 keep = _mm_cmpge_ps(alpha, _mm_set1_ps(0.5f));
      const auto channel = [&](__m128 value) {
        const __m128 c = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), one4);
        const __m128 t = _mm_add_ps(_mm_mul_ps(c, codes), half4);
        const __m128 f = _mm_sub_ps(t, _mm_floor_ps(t));
        keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpge_ps(f, near), _mm_cmple_ps(f, far)));
        return c;
      };
      c0 = channel(_mm_mul_ps(c0, inv));
      c1 = channel(_mm_mul_ps(c1, inv));
      c2 = channel(_mm_mul_ps(c2, inv));
      c3 = channel(alpha);
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      steady = static_cast<unsigned>(_mm_movemask_ps(keep)) & in;
      const __m128 pixels[4] = {c0, c1, c2, c3};
      for (std::size_t q = 0; q < 4; ++q)
        if (steady >> q & 1) _mm_storeu_ps(values + 4 * (i + q), pixels[q]);
      any |= steady != 0;
    }
    for (std::size_t q = 0; q < n; ++q) {
      float* out = values + 4 * (i + q);
      if (steady >> q & 1) continue;
      if (in >> q & 1) {
        // Every tap inside the window, summed in double.
        alignas(32) double sum[4];
        _mm256_store_pd(sum, cubic_sum(base[q], stride, cubic_taps(txs[q]), cubic_taps(tys[q])));
        any |= finish_cubic(sum, out);
      } else if (set >> q & 1) {
        any |= edge_pixel(i + q);
      } else {
        _mm_storeu_ps(out, _mm_setzero_ps());
      }
    }
  }
  return any;
}

}  // namespace

bool mesh_cubic4_avx2(const MeshCubic4& p, float* values) {
  if (p.codes8) return mesh_cubic4_codes8(p, values);
  const std::int64_t ww = p.ww, wh = p.wh;
  const auto stride = static_cast<std::size_t>(ww) * 4;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d lo_x = _mm256_set1_pd(static_cast<double>(p.wx0 + 1)),
                hi_x = _mm256_set1_pd(static_cast<double>(p.wx0 + ww - 3)),
                lo_y = _mm256_set1_pd(static_cast<double>(p.wy0 + 1)),
                hi_y = _mm256_set1_pd(static_cast<double>(p.wy0 + wh - 3));
  bool any = false;
  // The set pixels go in batches: weights and tap origins first, then the sums of pixels whose
  // taps all lie in the window four at a time (four chains of sixteen dependent additions
  // overlap, each in its own pixel's order), the others tap by tap, then the un-premultiplying.
  constexpr std::size_t kBatch = 16;
  struct Pixel {
    std::size_t i;
    const float* base;  // the first tap, when all sixteen lie in the window
    std::array<double, 4> wx, wy;
  };
  Pixel batch[kBatch];
  alignas(32) double sums[kBatch][4];
  const auto row_taps = [&](__m256d s, const Pixel& px, std::size_t j) {
    const float* line = px.base + j * stride;
    const __m256d wr = _mm256_mul_pd(_mm256_loadu_pd(px.wx.data()), _mm256_set1_pd(px.wy[j]));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x00), sample(line)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0x55), sample(line + 4)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xAA), sample(line + 8)));
    return _mm256_add_pd(s, _mm256_mul_pd(_mm256_permute4x64_pd(wr, 0xFF), sample(line + 12)));
  };
  for (std::size_t i0 = 0; i0 < p.count;) {
    std::size_t n = 0, inner = 0;
    Pixel edge[kBatch];
    std::size_t edges = 0;
    std::size_t idx[kBatch];
    for (; i0 < p.count && n < kBatch; ++i0) {
      if (p.set[i0])
        idx[n++] = i0;
      else
        _mm_storeu_ps(values + 4 * i0, _mm_setzero_ps());
    }
    // A pixel with a tap outside the window: tap by tap with the window's bounds checked, into
    // the batch's last free sums.
    const auto edge_pixel = [&](std::size_t i) {
      const double u = snapped(p.mu[i] - 0.5), v = snapped(p.mv[i] - 0.5);
      const double fu = std::floor(u), fv = std::floor(v);
      const std::int64_t col0 = static_cast<std::int64_t>(fu) - 1 - p.wx0;
      const std::int64_t row0 = static_cast<std::int64_t>(fv) - 1 - p.wy0;
      Pixel& px = edge[edges];
      px.i = i;
      px.wx = cubic_taps(u - fu);
      px.wy = cubic_taps(v - fv);
      double* sum = sums[kBatch - 1 - edges];
      std::fill_n(sum, 4, 0.0);
      for (std::int64_t j = 0; j < 4; ++j)
        for (std::int64_t k = 0; k < 4; ++k) {
          const std::int64_t col = col0 + k, row = row0 + j;
          const double weight =
              px.wx[static_cast<std::size_t>(k)] * px.wy[static_cast<std::size_t>(j)];
          if (weight == 0.0 || col < 0 || row < 0 || col >= ww || row >= wh) continue;
          const float* t =
              p.window + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col) * 4;
          for (std::size_t c = 0; c < 4; ++c) sum[c] += weight * t[c];
        }
      ++edges;
    };
    // Positions, floors and weights four pixels at a time, each lane the scalar operations of
    // `snapped`, `std::floor` and `cubic_taps` (a short last group repeats its last pixel).
    for (std::size_t g = 0; g < n; g += 4) {
      const std::size_t at[4] = {idx[g], idx[std::min(g + 1, n - 1)], idx[std::min(g + 2, n - 1)],
                                 idx[std::min(g + 3, n - 1)]};
      const __m256d u = snapped4(
          _mm256_sub_pd(_mm256_setr_pd(p.mu[at[0]], p.mu[at[1]], p.mu[at[2]], p.mu[at[3]]), half));
      const __m256d v = snapped4(
          _mm256_sub_pd(_mm256_setr_pd(p.mv[at[0]], p.mv[at[1]], p.mv[at[2]], p.mv[at[3]]), half));
      const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
      // All sixteen taps in the window: col0 = fu − 1 − wx0 ≥ 0 and col0 + 4 ≤ ww, and alike
      // down, compared exactly in double.
      const int in = _mm256_movemask_pd(_mm256_and_pd(
          _mm256_and_pd(_mm256_cmp_pd(fu, lo_x, _CMP_GE_OQ), _mm256_cmp_pd(fu, hi_x, _CMP_LE_OQ)),
          _mm256_and_pd(_mm256_cmp_pd(fv, lo_y, _CMP_GE_OQ), _mm256_cmp_pd(fv, hi_y, _CMP_LE_OQ))));
      alignas(32) double wxs[4][4], wys[4][4], fus[4], fvs[4];
      transpose_taps(_mm256_sub_pd(u, fu), wxs);
      transpose_taps(_mm256_sub_pd(v, fv), wys);
      _mm256_store_pd(fus, fu);
      _mm256_store_pd(fvs, fv);
      for (std::size_t q = 0; q < 4 && g + q < n; ++q) {
        if (!(in >> q & 1)) {
          edge_pixel(at[q]);
          continue;
        }
        Pixel& px = batch[inner++];
        px.i = at[q];
        _mm256_storeu_pd(px.wx.data(), _mm256_load_pd(wxs[q]));
        _mm256_storeu_pd(px.wy.data(), _mm256_load_pd(wys[q]));
        const auto col0 = static_cast<std::int64_t>(fus[q]) - 1 - p.wx0;
        const auto row0 = static_cast<std::int64_t>(fvs[q]) - 1 - p.wy0;
        px.base =
            p.window + static_cast<std::size_t>(row0) * stride + static_cast<std::size_t>(col0) * 4;
      }
    }
    // Every tap inside the window: each weight times its sample added in the plain order, the
    // four channels side by side. A zero weight adds zero to a sum that is never −0 (the
    // samples are finite and not negative), as skipping it does.
    std::size_t k = 0;
    for (; k + 4 <= inner; k += 4) {
      __m256d s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      for (std::size_t j = 0; j < 4; ++j) {
        s0 = row_taps(s0, batch[k], j);
        s1 = row_taps(s1, batch[k + 1], j);
        s2 = row_taps(s2, batch[k + 2], j);
        s3 = row_taps(s3, batch[k + 3], j);
      }
      _mm256_store_pd(sums[k], s0);
      _mm256_store_pd(sums[k + 1], s1);
      _mm256_store_pd(sums[k + 2], s2);
      _mm256_store_pd(sums[k + 3], s3);
    }
    for (; k + 2 <= inner; k += 2) {
      __m256d s0 = zero, s1 = zero;
      for (std::size_t j = 0; j < 4; ++j) {
        s0 = row_taps(s0, batch[k], j);
        s1 = row_taps(s1, batch[k + 1], j);
      }
      _mm256_store_pd(sums[k], s0);
      _mm256_store_pd(sums[k + 1], s1);
    }
    if (k < inner) {
      __m256d s0 = zero;
      for (std::size_t j = 0; j < 4; ++j) s0 = row_taps(s0, batch[k], j);
      _mm256_store_pd(sums[k], s0);
    }
    const auto finish = [&](std::size_t i, const double* sum) {
      any |= finish_cubic(sum, values + 4 * i);
    };
    for (std::size_t q = 0; q < inner; ++q) finish(batch[q].i, sums[q]);
    for (std::size_t q = 0; q < edges; ++q) finish(edge[q].i, sums[kBatch - 1 - q]);
  }
  return any;
}

namespace {

// Each of four lane bits spread to all the bits of its byte, lane 0 in the lowest byte.
constexpr auto kSpread = [] {
  std::array<std::uint32_t, 16> spread{};
  for (std::uint32_t m = 0; m < 16; ++m)
    for (std::uint32_t q = 0; q < 4; ++q)
      if (m >> q & 1) spread[m] |= 0xFFu << (8 * q);
  return spread;
}();

}  // namespace

void mesh_raster_avx2(const MeshRaster& t, std::int64_t y0, std::int64_t y1, std::int64_t x0,
                      std::int64_t x1, double* mu, double* mv, char* set, std::size_t stride) {
  if (!(x0 < x1)) return;
  const __m256d ax = _mm256_set1_pd(t.ax), sd = _mm256_set1_pd(t.sd), far = _mm256_set1_pd(t.far),
                d = _mm256_set1_pd(t.d), unit = _mm256_set1_pd(1.0), edge = _mm256_set1_pd(-1e-9);
  const __m256d sax = _mm256_set1_pd(t.sax), sbx = _mm256_set1_pd(t.sbx),
                scx = _mm256_set1_pd(t.scx), say = _mm256_set1_pd(t.say),
                sby = _mm256_set1_pd(t.sby), scy = _mm256_set1_pd(t.scy);
  const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
  const double across_b = t.cy - t.ay, across_g = t.by - t.ay;
  const __m256d ab = _mm256_set1_pd(across_b), ag = _mm256_set1_pd(across_g);
  const auto n = static_cast<std::size_t>(x1 - x0);
  // A pixel whose third numerator d − nb − ng lies beyond −1e-6·|d| has α below −1e-9 whatever
  // the rounding, when |β| and |γ| stay below 1e8 over the box (the rounding of α is then below
  // 2e-7): such pixels are outside without dividing too. Otherwise that far edge is −∞.
  const double reach_b = std::abs(across_b) * std::max(std::abs(double(x0) + 0.5 - t.ax),
                                                       std::abs(double(x1) - 0.5 - t.ax)) +
                         std::abs(t.cx - t.ax) * std::max(std::abs(double(y0) + 0.5 - t.ay),
                                                          std::abs(double(y1) - 0.5 - t.ay));
  const double reach_g = std::abs(across_g) * std::max(std::abs(double(x0) + 0.5 - t.ax),
                                                       std::abs(double(x1) - 0.5 - t.ax)) +
                         std::abs(t.bx - t.ax) * std::max(std::abs(double(y0) + 0.5 - t.ay),
                                                          std::abs(double(y1) - 0.5 - t.ay));
  const __m256d far_a =
      _mm256_set1_pd(reach_b + reach_g < 1e8 * std::abs(t.d) ? -1e-6 * std::abs(t.d) : -INFINITY);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - y0) * stride;
    // The terms that depend on the row only, each the product the plain evaluation forms.
    const double py = static_cast<double>(y) + 0.5;
    const __m256d rb = _mm256_set1_pd((t.cx - t.ax) * (py - t.ay)),
                  rg = _mm256_set1_pd((t.bx - t.ax) * (py - t.ay));
    for (std::size_t k = 0; k < n; k += 4) {
      // Whole numbers plus a half, exact in double, as each pixel's own sum gives them.
      const __m256d px = _mm256_add_pd(
          _mm256_set1_pd(static_cast<double>(x0 + static_cast<std::int64_t>(k)) + 0.5), steps);
      const __m256d dx = _mm256_sub_pd(px, ax);
      const __m256d nb = _mm256_sub_pd(_mm256_mul_pd(ab, dx), rb);
      const __m256d ng = _mm256_sub_pd(rg, _mm256_mul_pd(ag, dx));
      // Within the row, and not below the far edge (a NaN numerator is not below it either).
      const __m256d na = _mm256_sub_pd(_mm256_sub_pd(d, nb), ng);
      __m256d keep = _mm256_and_pd(
          _mm256_and_pd(
              _mm256_cmp_pd(steps, _mm256_set1_pd(static_cast<double>(n - k)), _CMP_LT_OQ),
              _mm256_cmp_pd(_mm256_mul_pd(na, sd), far_a, _CMP_NLT_UQ)),
          _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(nb, sd), far, _CMP_NLT_UQ),
                        _mm256_cmp_pd(_mm256_mul_pd(ng, sd), far, _CMP_NLT_UQ)));
      if (_mm256_movemask_pd(keep) == 0) continue;
      const __m256d beta = _mm256_div_pd(nb, d), gamma = _mm256_div_pd(ng, d);
      const __m256d alpha = _mm256_sub_pd(_mm256_sub_pd(unit, beta), gamma);
      keep = _mm256_and_pd(keep,
                           _mm256_and_pd(_mm256_cmp_pd(alpha, edge, _CMP_NLT_UQ),
                                         _mm256_and_pd(_mm256_cmp_pd(beta, edge, _CMP_NLT_UQ),
                                                       _mm256_cmp_pd(gamma, edge, _CMP_NLT_UQ))));
      const int kept = _mm256_movemask_pd(keep);
      if (kept == 0) continue;
      const __m256d u =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(alpha, sax), _mm256_mul_pd(beta, sbx)),
                        _mm256_mul_pd(gamma, scx));
      const __m256d v =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(alpha, say), _mm256_mul_pd(beta, sby)),
                        _mm256_mul_pd(gamma, scy));
      const int finite = _mm256_movemask_pd(
          _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(u, magnitude), largest, _CMP_LE_OQ),
                        _mm256_cmp_pd(_mm256_and_pd(v, magnitude), largest, _CMP_LE_OQ)));
      _mm256_maskstore_pd(mu + row + k, _mm256_castpd_si256(keep), u);
      _mm256_maskstore_pd(mv + row + k, _mm256_castpd_si256(keep), v);
      if (k + 4 <= n) {
        // The four flags at once, the kept lanes' bytes replaced without a branch a lane.
        std::uint32_t flags = 0;
        std::memcpy(&flags, set + row + k, 4);
        const std::uint32_t lanes = kSpread[kept];
        flags = (flags & ~lanes) | (kSpread[kept & finite] & 0x01010101u);
        std::memcpy(set + row + k, &flags, 4);
      } else {
        for (int q = 0; q < 4; ++q)
          if (kept >> q & 1)
            set[row + k + static_cast<std::size_t>(q)] = static_cast<char>(finite >> q & 1);
      }
    }
  }
}

}  // namespace corvanthel_algo::transform::detail
