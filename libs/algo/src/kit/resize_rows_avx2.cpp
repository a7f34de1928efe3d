// The AVX2 versions of the filtered resize's row loops: two destination pixels in one register
// where their tap sets have as many weights (four such registers at once where eight neighbours
// do), two source pixels at a time when premultiplying and dividing by alpha.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

namespace {

// The `kPairs` pair steps from `step`, all of `taps` weights, each in a register of two pixels:
// independent sums, so that the additions of one pair do not wait for those of another.
template <std::size_t kPairs>
void pairs(const PairedTaps::Step* step, std::size_t taps, const float* weights, const float* src,
           __m256 bg, float* out) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const float* pa[kPairs];
  const float* pb[kPairs];
  const float* w[kPairs];
  __m256 acc[kPairs];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < kPairs; ++k) {
    pa[k] = src + step[k].a;
    pb[k] = src + step[k].b;
    w[k] = weights + step[k].weights;
    acc[k] = _mm256_setzero_ps();
  }
  for (std::size_t t = 0; t < taps; ++t)
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kPairs; ++k) {
      // The pair's two weights of tap t, each across its pixel's four lanes.
      const __m256 two = _mm256_castps128_ps256(
          _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w[k] + 2 * t))));
      const __m256 wt = _mm256_permutevar8x32_ps(two, spread);
      const __m256 px = _mm256_loadu2_m128(pb[k] + t * 4, pa[k] + t * 4);
      acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(wt, px));
    }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < kPairs; ++k) {
    const __m256 o =
        _mm256_set_m128(_mm_set1_ps(step[k].outside_b), _mm_set1_ps(step[k].outside_a));
    _mm256_storeu_ps(out + step[k].x * 4, _mm256_add_ps(acc[k], _mm256_mul_ps(o, bg)));
  }
}

// A run of `pixels` destination pixels (an even number) of `kTaps` weights `w` each, pixel k's
// first source pixel two on from pixel k − 1's, the first at `src`: the pair k, k + 1 sums in one
// register, its taps cut from the source pixels loaded two at a time (tap 2j of the pair is the
// low halves of the loads at j and j + 1, tap 2j + 1 their high halves), in the order of the
// plain loop.
template <std::size_t kTaps>
void run_pairs(const float* src, const float* w, std::size_t pixels, __m256 outside_bg,
               float* out) {
  __m256 wt[kTaps];
#pragma GCC unroll 12
  for (std::size_t t = 0; t < kTaps; ++t) wt[t] = _mm256_set1_ps(w[t]);
  for (std::size_t k = 0; k < pixels; k += 2, src += 16, out += 8) {
    __m256 loads[kTaps / 2 + 1];
#pragma GCC unroll 7
    for (std::size_t j = 0; j <= kTaps / 2; ++j) loads[j] = _mm256_loadu_ps(src + j * 8);
    __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 6
    for (std::size_t j = 0; j < kTaps / 2; ++j) {
      const __m256 even = _mm256_permute2f128_ps(loads[j], loads[j + 1], 0x20);
      const __m256 odd = _mm256_permute2f128_ps(loads[j], loads[j + 1], 0x31);
      acc = _mm256_add_ps(acc, _mm256_mul_ps(wt[2 * j], even));
      acc = _mm256_add_ps(acc, _mm256_mul_ps(wt[2 * j + 1], odd));
    }
    _mm256_storeu_ps(out, _mm256_add_ps(acc, outside_bg));
  }
}

void run_step(const PairedTaps::Step& s, const float* weights, const float* src, __m256 bg,
              float* out) {
  const __m256 outside_bg = _mm256_mul_ps(_mm256_set1_ps(s.outside_a), bg);
  const float* w = weights + s.weights;
  const float* from = src + s.a;
  float* to = out + std::size_t{s.x} * 4;
  switch (s.taps) {
    case 2: return run_pairs<2>(from, w, s.run, outside_bg, to);
    case 4: return run_pairs<4>(from, w, s.run, outside_bg, to);
    case 6: return run_pairs<6>(from, w, s.run, outside_bg, to);
    case 8: return run_pairs<8>(from, w, s.run, outside_bg, to);
    case 10: return run_pairs<10>(from, w, s.run, outside_bg, to);
    default: return run_pairs<12>(from, w, s.run, outside_bg, to);
  }
}

// The number of destination pixels from `x` whose sets equal set x but for starts two source
// pixels apart, when they can form a run (even weights, at most the run's limit).
std::size_t run_length(const TapSet* sets, std::size_t n, std::size_t x) {
  const TapSet& first = sets[x];
  const std::size_t taps = first.weights.size();
  if (taps == 0 || taps % 2 != 0 || taps > PairedTaps::kMaxRunTaps) return 1;
  const std::size_t bytes = taps * sizeof(float);
  std::size_t len = 1;
  while (x + len < n) {
    const TapSet& next = sets[x + len];
    if (next.weights.size() != taps ||
        std::int64_t{next.start} - first.start != 2 * static_cast<std::int64_t>(len) ||
        std::memcmp(&next.outside, &first.outside, sizeof(float)) != 0 ||
        std::memcmp(next.weights.data(), first.weights.data(), bytes) != 0)
      break;
    ++len;
  }
  return len;
}

}  // namespace

PairedTaps PairedTaps::of(const TapSet* sets, std::size_t n, std::int32_t xlo) {
  PairedTaps plan;
  const auto first = [&](std::size_t x) {
    return static_cast<std::uint32_t>(sets[x].start - xlo) * 4;
  };
  std::size_t x = 0;
  while (x < n) {
    Step step;
    step.x = static_cast<std::uint32_t>(x);
    step.a = first(x);
    step.taps = static_cast<std::uint32_t>(sets[x].weights.size());
    step.weights = static_cast<std::uint32_t>(plan.weights.size());
    step.outside_a = sets[x].outside;
    // Runs of two pairs or more.
    if (const std::size_t len = run_length(sets, n, x) & ~std::size_t{1}; len >= 4) {
      step.pixels = 2;
      step.run = static_cast<std::uint32_t>(len);
      plan.weights.insert(plan.weights.end(), sets[x].weights.begin(), sets[x].weights.end());
      x += len;
      plan.steps.push_back(step);
      continue;
    }
    if (x + 1 < n && sets[x + 1].weights.size() == sets[x].weights.size()) {
      step.pixels = 2;
      step.b = first(x + 1);
      step.outside_b = sets[x + 1].outside;
      for (std::size_t t = 0; t < step.taps; ++t)
        plan.weights.insert(plan.weights.end(), {sets[x].weights[t], sets[x + 1].weights[t]});
    } else {
      plan.weights.insert(plan.weights.end(), sets[x].weights.begin(), sets[x].weights.end());
    }
    x += step.pixels;
    plan.steps.push_back(step);
  }
  // Every fourth of a run of pairs of one size leads the next four.
  for (std::size_t i = 0; i + 4 <= plan.steps.size();) {
    const Step& s = plan.steps[i];
    bool run = true;
    for (std::size_t k = 0; k < 4; ++k)
      run = run && plan.steps[i + k].pixels == 2 && plan.steps[i + k].run == 0 &&
            plan.steps[i + k].taps == s.taps;
    if (run) {
      plan.steps[i].leads_four = true;
      i += 4;
    } else {
      ++i;
    }
  }
  return plan;
}

void horizontal4_avx2(const PairedTaps& plan, const float* src, const float* background,
                      float* out) {
  const __m128 bg4 = _mm_loadu_ps(background);
  const __m256 bg = _mm256_set_m128(bg4, bg4);
  const PairedTaps::Step* steps = plan.steps.data();
  const float* weights = plan.weights.data();
  for (std::size_t i = 0; i < plan.steps.size();) {
    const PairedTaps::Step& s = steps[i];
    if (s.run != 0) {
      run_step(s, weights, src, bg, out);
      ++i;
    } else if (s.leads_four) {
      pairs<4>(steps + i, s.taps, weights, src, bg, out);
      i += 4;
    } else if (s.pixels == 2) {
      pairs<1>(steps + i, s.taps, weights, src, bg, out);
      ++i;
    } else {
      // One pixel in the order of the plain loop.
      __m128 acc = _mm_setzero_ps();
      for (std::size_t t = 0; t < s.taps; ++t)
        acc = _mm_add_ps(
            acc, _mm_mul_ps(_mm_set1_ps(weights[s.weights + t]), _mm_loadu_ps(src + s.a + t * 4)));
      _mm_storeu_ps(out + s.x * 4, _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(s.outside_a), bg4)));
      ++i;
    }
  }
}

void premultiply4_avx2(float* px, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 v = _mm256_loadu_ps(px + i * 4);
    // Each pixel's alpha in its colour lanes, and one in its alpha lane.
    const __m256 alpha = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 factor = _mm256_blend_ps(alpha, _mm256_set1_ps(1.0f), 0x88);
    _mm256_storeu_ps(px + i * 4, _mm256_mul_ps(v, factor));
  }
  if (i < n) premultiply4_base(px + i * 4, n - i);
}

namespace {

// Two premultiplied pixels divided by their alphas, as `unpremultiply4_base` does.
inline __m256 unpremultiply_two(__m256 v) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  // Two opaque pixels (both alphas exactly one) come back as they are.
  if ((_mm256_movemask_ps(_mm256_cmp_ps(v, one, _CMP_EQ_OQ)) & 0x88) == 0x88) return v;
  // Each pixel's alpha in all four lanes, clamped as std::clamp does (NaN stays NaN).
  __m256 a = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
  a = _mm256_blendv_ps(a, zero, _mm256_cmp_ps(a, zero, _CMP_LT_OQ));
  a = _mm256_blendv_ps(a, one, _mm256_cmp_ps(one, a, _CMP_LT_OQ));
  // The colours divided by alpha; a division by one gives its dividend, so opaque pairs skip it.
  __m256 q = v;
  if (_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) != 0xff)
    q = _mm256_div_ps(v, _mm256_blend_ps(a, one, 0x88));
  q = _mm256_and_ps(q, _mm256_cmp_ps(a, _mm256_set1_ps(1e-7f), _CMP_GT_OQ));
  return _mm256_blend_ps(q, a, 0x88);
}

}  // namespace

void unpremultiply4_avx2(float* px, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2)
    _mm256_storeu_ps(px + i * 4, unpremultiply_two(_mm256_loadu_ps(px + i * 4)));
  if (i < n) unpremultiply4_base(px + i * 4, n - i);
}

void sum_unpremultiply4_avx2(float* out, const float* const* rows, const float* w, std::size_t taps,
                             std::size_t n) {
  // Eight pixels (four registers) at a time, each register's sum independent of the others'.
  constexpr std::size_t kRegs = 4;
  std::size_t i = 0;
  for (; i + 2 * kRegs <= n; i += 2 * kRegs) {
    __m256 acc[kRegs];
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kRegs; ++r) acc[r] = _mm256_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t) {
      const __m256 wt = _mm256_set1_ps(w[t]);
      const float* row = rows[t] + i * 4;
#pragma GCC unroll 4
      for (std::size_t r = 0; r < kRegs; ++r)
        acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(wt, _mm256_loadu_ps(row + r * 8)));
    }
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kRegs; ++r)
      _mm256_storeu_ps(out + i * 4 + r * 8, unpremultiply_two(acc[r]));
  }
  for (; i + 2 <= n; i += 2) {
    __m256 acc = _mm256_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t)
      acc =
          _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(w[t]), _mm256_loadu_ps(rows[t] + i * 4)));
    _mm256_storeu_ps(out + i * 4, unpremultiply_two(acc));
  }
  if (i < n) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t t = 0; t < taps; ++t)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[t]), _mm_loadu_ps(rows[t] + i * 4)));
    _mm_storeu_ps(out + i * 4, acc);
    unpremultiply4_base(out + i * 4, 1);
  }
}

namespace {

// Two pixels of four codes (`c`, eight lanes) as working values, premultiplied: the quotient by
// the largest code `top` is the product with its reciprocal and one fused correction by the
// remainder, which is the correctly rounded quotient for every code (the tests compare all 256
// bytes and every 16-bit code). With `kOpaque` the two pixels' alphas are known to be `top`, whose
// working value is exactly one: the colours times it are the colours, and the product is left out.
template <bool kOpaque>
__attribute__((target("avx2,fma"))) inline void premultiply_two_codes(__m256 c, float top,
                                                                      float* o) {
  const __m256 d = _mm256_set1_ps(top), inv = _mm256_set1_ps(1.0f / top);
  const __m256 q0 = _mm256_mul_ps(c, inv);
  const __m256 q = _mm256_fmadd_ps(_mm256_fnmadd_ps(q0, d, c), inv, q0);
  if constexpr (kOpaque) {
    _mm256_storeu_ps(o, q);
  } else {
    const __m256 alpha = _mm256_permute_ps(q, _MM_SHUFFLE(3, 3, 3, 3));
    _mm256_storeu_ps(o, _mm256_mul_ps(q, _mm256_blend_ps(alpha, _mm256_set1_ps(1.0f), 0x88)));
  }
}

// Two four-byte pixels as working values, premultiplied.
template <bool kOpaque>
__attribute__((target("avx2,fma"))) inline void decode_premultiply_two(const std::uint8_t* p,
                                                                       float* o) {
  premultiply_two_codes<kOpaque>(
      _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))),
      255.0f, o);
}

template <bool kOpaque>
__attribute__((target("avx2,fma"))) inline void decode_premultiply_eight(const std::uint8_t* p,
                                                                         float* o) {
  decode_premultiply_two<kOpaque>(p, o);
  decode_premultiply_two<kOpaque>(p + 8, o + 8);
  decode_premultiply_two<kOpaque>(p + 16, o + 16);
  decode_premultiply_two<kOpaque>(p + 24, o + 24);
}

}  // namespace

__attribute__((target("avx2,fma"))) void decode_premultiply8_avx2(const std::uint8_t* bytes,
                                                                  std::size_t n, float* out) {
  // Eight pixels at a time, without the products where all eight are opaque.
  const __m256i alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4));
    if (_mm256_testc_si256(px, alpha_bytes)) {
      decode_premultiply_eight<true>(bytes + i * 4, out + i * 4);
    } else {
      decode_premultiply_eight<false>(bytes + i * 4, out + i * 4);
    }
  }
  for (; i + 2 <= n; i += 2) decode_premultiply_two<false>(bytes + i * 4, out + i * 4);
  for (; i < n; ++i) {
    float px[4];
    for (std::size_t c = 0; c < 4; ++c) px[c] = static_cast<float>(bytes[i * 4 + c]) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) px[c] *= px[3];
    std::memcpy(out + i * 4, px, sizeof px);
  }
}

namespace {

// Two pixels of four 16-bit samples as working values, premultiplied.
template <bool kOpaque>
__attribute__((target("avx2,fma"))) inline void decode16_premultiply_two(const std::uint8_t* p,
                                                                         float* o) {
  premultiply_two_codes<kOpaque>(
      _mm256_cvtepi32_ps(
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))),
      65535.0f, o);
}

template <bool kOpaque>
__attribute__((target("avx2,fma"))) inline void decode16_premultiply_four(const std::uint8_t* p,
                                                                          float* o) {
  decode16_premultiply_two<kOpaque>(p, o);
  decode16_premultiply_two<kOpaque>(p + 16, o + 8);
}

}  // namespace

__attribute__((target("avx2,fma"))) void decode_premultiply16_avx2(const std::uint8_t* bytes,
                                                                   std::size_t n, float* out) {
  // Four pixels at a time, without the products where all four are opaque.
  const __m256i alpha_bits = _mm256_set1_epi64x(static_cast<long long>(0xffff000000000000ull));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 8));
    if (_mm256_testc_si256(px, alpha_bits)) {
      decode16_premultiply_four<true>(bytes + i * 8, out + i * 4);
    } else {
      decode16_premultiply_four<false>(bytes + i * 8, out + i * 4);
    }
  }
  for (; i < n; ++i) {
    float px[4];
    for (std::size_t c = 0; c < 4; ++c) {
      std::uint16_t code = 0;
      std::memcpy(&code, bytes + i * 8 + c * 2, 2);
      px[c] = static_cast<float>(code) / 65535.0f;
    }
    for (std::size_t c = 0; c < 3; ++c) px[c] *= px[3];
    std::memcpy(out + i * 4, px, sizeof px);
  }
}

void horizontal_codes8_avx2(const EighthTaps& taps, const std::uint8_t* const* pieces,
                            std::size_t further, std::uint16_t* out) {
  // Each 128-bit half holds two pairs of source pixels; the shuffle puts a pair's two samples of
  // each channel side by side, so that one multiply-add of bytes gives the pair's part of four
  // destination samples.
  const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                         1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const std::int16_t* pw = taps.pair_weights.data();
  for (const EighthTaps::Group& g : taps.groups) {
    const std::uint8_t* p = pieces[g.src] + g.from;
    if (further != 0 && g.src < taps.tiled) __builtin_prefetch(p + further, 0, 2);
    const std::int16_t* w = pw + g.weights;
    const auto part = [&](std::uint32_t j) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * j));
      return _mm256_maddubs_epi16(_mm256_shuffle_epi8(px, order), _mm256_set1_epi16(w[j]));
    };
    __m256i acc = part(0);
    for (std::uint32_t j = 1; j < g.pairs; ++j) acc = _mm256_add_epi16(acc, part(j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::size_t{g.x} * 4), acc);
  }
  single_codes8(taps, pieces, out);
}

namespace {

template <std::size_t kTaps>
std::size_t sum_codes8(const std::uint16_t* const* rows, const std::uint8_t* w, std::size_t taps,
                       std::size_t n, std::uint8_t* out, std::uint32_t* flagged) {
  if constexpr (kTaps != 0) taps = kTaps;
  const __m256i opaque = _mm256_set1_epi16(64 * 255), low = _mm256_set1_epi16(63),
                tie = _mm256_set1_epi16(32);
  const __m256i alpha_lanes = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; i += 8) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (std::size_t t = 0; t < taps; ++t) {
      const __m256i k = _mm256_set1_epi16(static_cast<short>(w[t]));
      const std::uint16_t* r = rows[t] + i * 4;
      a = _mm256_add_epi16(a, _mm256_mullo_epi16(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r))));
      b = _mm256_add_epi16(b, _mm256_mullo_epi16(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 16))));
    }
    const __m256i codes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(a, tie), 6),
                            _mm256_srli_epi16(_mm256_add_epi16(b, tie), 6)),
        0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), codes);
    const auto odd = [&](__m256i v) {
      const __m256i tied = _mm256_cmpeq_epi16(_mm256_and_si256(v, low), tie);
      const __m256i clear = _mm256_andnot_si256(_mm256_cmpeq_epi16(v, opaque), alpha_lanes);
      return _mm256_or_si256(tied, clear);
    };
    // One bit a value, four a pixel: bits 0 to 2 its tied colours, bit 3 its alpha unless opaque.
    std::uint32_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_permute4x64_epi64(_mm256_packs_epi16(odd(a), odd(b)), 0xD8)));
    if (n - i < 8) mask &= (1u << (4 * (n - i))) - 1;
    count = list_open(mask, i, flagged, count);
  }
  return count;
}

}  // namespace

std::size_t sum_codes8_avx2(const std::uint16_t* const* rows, const std::uint8_t* w,
                            std::size_t taps, std::size_t n, std::uint8_t* out,
                            std::uint32_t* flagged) {
  return with_tap_count(taps, [&](auto fixed) {
    return sum_codes8<decltype(fixed)::value>(rows, w, taps, n, out, flagged);
  });
}

__attribute__((target("avx2,fma"))) void tie_codes8_avx2(
    const std::uint8_t* const* rows, const float* wy, std::size_t ty, const std::int32_t* from,
    const std::int32_t* x, const float* xw, std::size_t tx, std::size_t n, std::uint8_t* codes) {
  const __m256i low = _mm256_set1_epi32(0xff);
  const __m256 top = _mm256_set1_ps(255.0f), inv = _mm256_set1_ps(1.0f / 255.0f),
               half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(),
               one = _mm256_set1_ps(1.0f);
  for (std::size_t l = 0; l < n; l += 8) {
    // A last batch short of eight repeats its last value.
    alignas(32) std::int32_t at[8], xs[8];
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t i = std::min(l + k, n - 1);
      at[k] = from[i];
      xs[k] = x[i] * static_cast<std::int32_t>(tx);
    }
    const __m256i offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i wbase = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
    __m256 w[8];
    for (std::size_t i = 0; i < tx; ++i)
      w[i] = _mm256_i32gather_ps(xw, _mm256_add_epi32(wbase, _mm256_set1_epi32(static_cast<int>(i))), 4);
    __m256 v = zero;
    for (std::size_t t = 0; t < ty; ++t) {
      const int* row = reinterpret_cast<const int*>(rows[t]);
      __m256 h = zero;
      for (std::size_t i = 0; i < tx; ++i) {
        const __m256i at_i = _mm256_add_epi32(offsets, _mm256_set1_epi32(static_cast<int>(4 * i)));
        const __m256i c = _mm256_and_si256(_mm256_i32gather_epi32(row, at_i, 1), low);
        // The working value of a code, its quotient by 255 correctly rounded as
        // `premultiply_two_codes` takes it.
        const __m256 cf = _mm256_cvtepi32_ps(c);
        const __m256 q0 = _mm256_mul_ps(cf, inv);
        const __m256 f = _mm256_fmadd_ps(_mm256_fnmadd_ps(q0, top, cf), inv, q0);
        h = _mm256_add_ps(h, _mm256_mul_ps(w[i], f));
      }
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(wy[t]), h));
    }
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, zero), one);
    alignas(32) std::int32_t out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, top), half)));
    for (std::size_t k = 0; k < 8 && l + k < n; ++k) codes[l + k] = static_cast<std::uint8_t>(out[k]);
  }
}

namespace {

// The working values of the low eight bytes, as `premultiply_two_codes` takes them.
__attribute__((target("avx2,fma"))) inline __m256 decode8(__m128i bytes) {
  const __m256 top = _mm256_set1_ps(255.0f), inv = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
  const __m256 q0 = _mm256_mul_ps(c, inv);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q0, top, c), inv, q0);
}

}  // namespace

__attribute__((target("avx2,fma"))) void opaque_codes8_avx2(
    const std::uint8_t* const* rows, const float* wy, std::size_t ty, const std::int32_t* from,
    const std::int32_t* x, const float* xw, const std::uint32_t* at, std::size_t n,
    std::uint8_t* out) {
  for (std::size_t l = 0; l < n; ++l) {
    const float* w = xw + static_cast<std::size_t>(x[l]) * 4;
    const __m256 w01 = _mm256_set_m128(_mm_set1_ps(w[1]), _mm_set1_ps(w[0]));
    const __m256 w23 = _mm256_set_m128(_mm_set1_ps(w[3]), _mm_set1_ps(w[2]));
    __m128 v = _mm_setzero_ps();
    for (std::size_t t = 0; t < ty; ++t) {
      const __m128i px =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + from[l]));
      const __m256 p01 = _mm256_mul_ps(w01, decode8(px));
      const __m256 p23 = _mm256_mul_ps(w23, decode8(_mm_unpackhi_epi64(px, px)));
      // The taps in order from +0, as the row pass adds them.
      __m128 h = _mm_add_ps(_mm_setzero_ps(), _mm256_castps256_ps128(p01));
      h = _mm_add_ps(h, _mm256_extractf128_ps(p01, 1));
      h = _mm_add_ps(h, _mm256_castps256_ps128(p23));
      h = _mm_add_ps(h, _mm256_extractf128_ps(p23, 1));
      v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(wy[t]), h));
    }
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i codes = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(codes, codes), codes);
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + at[l], &four, 4);
  }
}

}  // namespace corvanthel_algo::resample::detail
