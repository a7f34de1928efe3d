// The 8-bit kernels of the transforms and the tables they read: the output code ranges and the
// per-byte lanes of the matrix/TRC kernel.
#include "corvanthel_cms/transform.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"
#include "transform/core.hpp"
#include "transform/pixel.hpp"

namespace corvanthel_cms::transform {

namespace {

#if defined(__SSE2__)
// `encode4` to 255, packed into four bytes.
inline std::uint32_t encode4_u8(__m128 v) {
  const __m128i t = encode4(v, 255.0f);
  const __m128i w = _mm_packs_epi32(t, t);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
#endif

const Core::Shaper& shaper_of(const Baked& b) { return std::get<Core::Shaper>(b.core.value); }
const clut::Clut& clut_of(const Baked& b) { return std::get<Core::Clut>(b.core.value).clut; }

// 8-bit kernels, one per kind of core; `choose_kernel8` picks one when the transform is built.

// Matrix/TRC to matrix/TRC, one pixel at a time: three curve tables, a 3 x 3 matrix and three
// output tables. The vector kernels match it byte for byte and hand it the lanes they leave.
void rgb_shaper8_scalar(const simd::RgbShaper8& k, const std::uint8_t* s, std::size_t ss,
                        std::uint8_t* d, std::size_t ds, std::size_t extra, std::size_t pixels) {
  const float* m = k.matrix;
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    const float r = k.in[0][s[0]], g = k.in[1][s[1]], b = k.in[2][s[2]];
    for (std::size_t row = 0; row < 3; ++row) {
      float acc = k.offsets[row];
      acc = acc + r * m[row * 3];
      acc = acc + g * m[row * 3 + 1];
      acc = acc + b * m[row * 3 + 2];
      d[row] = detail::encode_u8(output_lookup(k.out[row], acc));
    }
    copy_extra_samples(s, d, 3, 3, extra);
  }
}

// The code of clamp01(value) (value not NaN) from an output's code ranges: the code of the
// lowest float of the value's range, plus one where the value reaches the next code.
inline std::uint8_t range_code8(const std::uint8_t* first, const std::int32_t* below, float value) {
  const float v = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  const auto bits = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v));
  const std::uint8_t lo = first[static_cast<std::uint32_t>(bits) >> OutputCodes8::kShift];
  return static_cast<std::uint8_t>(lo + (bits > below[lo + 1] ? 1 : 0));
}

// `rgb_shaper8_scalar` with the output codes taken from the code ranges (all three present):
// the same matrix arithmetic in the same order, and the same bytes, without the square roots
// and the interpolation of the table reads. A pixel with a NaN after the matrix goes the table
// way.
void rgb_shaper8_ranges(const simd::RgbShaper8& k, const std::uint8_t* s, std::size_t ss,
                        std::uint8_t* d, std::size_t ds, std::size_t extra, std::size_t pixels) {
  const float* m = k.matrix;
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    const float r = k.in[0][s[0]], g = k.in[1][s[1]], b = k.in[2][s[2]];
    float acc[3];
    for (std::size_t row = 0; row < 3; ++row) {
      float a = k.offsets[row];
      a = a + r * m[row * 3];
      a = a + g * m[row * 3 + 1];
      a = a + b * m[row * 3 + 2];
      acc[row] = a;
    }
    if (std::isnan(acc[0]) || std::isnan(acc[1]) || std::isnan(acc[2])) {
      rgb_shaper8_scalar(k, s, ss, d, ds, extra, 1);
      continue;
    }
    for (std::size_t row = 0; row < 3; ++row)
      d[row] = range_code8(k.first[row], k.below[row], acc[row]);
    copy_extra_samples(s, d, 3, 3, extra);
  }
}

void kernel8_rgb_shaper(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                        std::size_t ds, std::size_t extra, std::size_t pixels) {
  const Baked& baked = TransformAccess::baked(t);
  const Core::Shaper& sh = shaper_of(baked);
  const auto& ot = *baked.output_tables;
  simd::RgbShaper8 k{
      {sh.tables8[0].data(), sh.tables8[1].data(), sh.tables8[2].data()},
      sh.matrix->coefficients.data(),
      sh.matrix->offsets.data(),
      {ot[0].data(), ot[1].data(), ot[2].data()},
      {baked.output_steps[0].data(), baked.output_steps[1].data(), baked.output_steps[2].data()},
      {},
      {}};
  if (const auto& codes = output_codes8_of(baked); codes.size() == 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      k.first[c] = codes[c].first.data();
      k.below[c] = codes[c].below.data();
    }
    if (const RgbLanes8* lanes = rgb_lanes8_of(baked)) {
      for (std::size_t c = 0; c < 3; ++c) {
        k.products[c] = lanes->products[c][0].data();
        k.ranges[c] = lanes->ranges[c].data();
      }
      k.offsets4 = lanes->offsets.data();
      k.floor_bits = lanes->floor_bits.data();
      k.floor_range = lanes->floor_range.data();
    }
  }
  std::size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  switch (simd::level()) {
    case simd::Level::Avx512:
    case simd::Level::Avx2: done = simd::rgb_shaper8_avx2(k, rgb_shaper8_scalar, s, ss, d, ds, extra, pixels); break;
    case simd::Level::Sse41: done = simd::rgb_shaper8_sse41(k, rgb_shaper8_scalar, s, ss, d, ds, extra, pixels); break;
    case simd::Level::Base: done = simd::rgb_shaper8_sse2(k, rgb_shaper8_scalar, s, ss, d, ds, extra, pixels); break;
  }
#endif
  if (k.first[0] != nullptr) {
    rgb_shaper8_ranges(k, s + done * ss, ss, d + done * ds, ds, extra, pixels - done);
  } else {
    rgb_shaper8_scalar(k, s + done * ss, ss, d + done * ds, ds, extra, pixels - done);
  }
}

// Any other Shaper core: byte tables (or b / 255), the matrix, the output tables.
void kernel8_shaper(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                    std::size_t ds, std::size_t extra, std::size_t pixels) {
  const Baked& baked = TransformAccess::baked(t);
  const Core::Shaper& sh = shaper_of(baked);
  const std::size_t nin = t.in_channels(), nout = t.out_channels();
  const bool tables = !sh.tables8.empty();
  std::array<float, 16> in{}, mid{}, res{};
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    for (std::size_t i = 0; i < nin; ++i) {
      in[i] = tables ? sh.tables8[i][s[i]] : static_cast<float>(s[i]) / 255.0f;
    }
    apply_matrix(sh.matrix, in, mid, nin);
    finish(baked, nout, mid, res);
    for (std::size_t c = 0; c < nout; ++c) d[c] = detail::encode_u8(res[c]);
    copy_extra_samples(s, d, nin, nout, extra);
  }
}

#if defined(__SSE2__)
// One pixel of a three-input grid with four outputs: the tetrahedral interpolation from the
// cell's base node and its second and third corners, on all four outputs in one vector.
// The weights come in every lane of `w1`, `w2` and `w3`.
inline void grid3_four_pixel(const float* data, std::size_t base, std::size_t k1, std::size_t k2,
                             std::size_t k3, __m128 w1, __m128 w2, __m128 w3, std::uint8_t* d) {
  const __m128 v0 = _mm_loadu_ps(data + base);
  const __m128 v1 = _mm_loadu_ps(data + k1);
  const __m128 v2 = _mm_loadu_ps(data + k2);
  const __m128 v3 = _mm_loadu_ps(data + k3);
  __m128 r = _mm_add_ps(v0, _mm_mul_ps(w1, _mm_sub_ps(v1, v0)));
  r = _mm_add_ps(r, _mm_mul_ps(w2, _mm_sub_ps(v2, v1)));
  r = _mm_add_ps(r, _mm_mul_ps(w3, _mm_sub_ps(v3, v2)));
  const std::uint32_t b = encode4_u8(r);
  std::memcpy(d, &b, 4);
}

// The node offsets and fractions of one input of four pixels, one pixel per lane.
inline void grid_index4(const GridIndex* index, const std::uint8_t* s, std::size_t ss, __m128i& offset,
                        __m128& fraction) {
  static_assert(sizeof(GridIndex) == 8 && offsetof(GridIndex, fraction) == 4);
  const auto one = [index](std::uint8_t b) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(index + b));
  };
  const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi64(one(s[0]), one(s[ss])));
  const __m128 cd = _mm_castsi128_ps(_mm_unpacklo_epi64(one(s[2 * ss]), one(s[3 * ss])));
  offset = _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)));
  fraction = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
}

// Lane `j` of `v` in every lane.
template <int j>
inline __m128 broadcast(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(j, j, j, j));
}

template <int j>
inline std::size_t lane_index(__m128i v) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(j, j, j, j))));
}

// Three-input grid with four outputs and no output tables (RGB to CMYK): the tetrahedral kernel
// on all four outputs in one vector. The tetrahedron of `detail::tetrahedron` is found without
// branches, since random colours make its comparisons unpredictable and a mispredicted branch
// costs more than the rest of the pixel: the corners come from a table indexed by the three
// comparisons, and the weights are the three fractions in decreasing order (each tetrahedron's
// weights are), taken with min and max, which return one of their operands exactly; so the bytes
// are those of the comparisons' way.
void kernel8_grid3_four(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                        std::size_t ds, std::size_t extra, std::size_t pixels) {
  const Baked& baked = TransformAccess::baked(t);
  const clut::Clut& g = clut_of(baked);
  const auto& i0 = baked.grid_index8[0];
  const auto& i1 = baked.grid_index8[1];
  const auto& i2 = baked.grid_index8[2];
  const std::size_t sx = g.strides()[0], sy = g.strides()[1], sz = g.strides()[2];
  // By (fx >= fy) * 4 + (fy >= fz) * 2 + (fx >= fz): the offsets of the second and third corners
  // (entries 1 and 4 hold orders that cannot occur).
  const std::size_t second[8] = {sz, sy, sy, sy, sz, sx, sx, sx};
  const std::size_t third[8] = {sy + sz, sx + sy, sy + sz, sx + sy, sx + sz, sx + sz, sx + sy, sx + sy};
  const std::size_t last = sx + sy + sz;
  const float* data = g.data().data();
  std::size_t p = 0;
  // Four pixels at a time, the positions, corners and weights in lanes: the same comparisons,
  // the same sums (32-bit, wrapping) and the same min and max (equal operands are the same
  // float: fractions are never -0 or NaN), so the same bytes.
  for (; p + 4 <= pixels; p += 4, s += 4 * ss, d += 4 * ds) {
    __m128i ox, oy, oz;
    __m128 fx, fy, fz;
    grid_index4(i0.data(), s, ss, ox, fx);
    grid_index4(i1.data(), s + 1, ss, oy, fy);
    grid_index4(i2.data(), s + 2, ss, oz, fz);
    const __m128i base = _mm_add_epi32(_mm_add_epi32(ox, oy), oz);
    const __m128i c = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fx, fy)), _mm_set1_epi32(4)),
                     _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fy, fz)), _mm_set1_epi32(2))),
        _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fx, fz)), _mm_set1_epi32(1)));
    const __m128 hi = _mm_max_ps(fx, fy), lo = _mm_min_ps(fx, fy);
    const __m128 w1 = _mm_max_ps(hi, fz), w3 = _mm_min_ps(lo, fz);
    const __m128 w2 = _mm_max_ps(lo, _mm_min_ps(hi, fz));
    const auto pixel = [&]<int j>(std::integral_constant<int, j>) {
      const std::size_t b = lane_index<j>(base), k = lane_index<j>(c);
      grid3_four_pixel(data, b, b + second[k], b + third[k], b + last, broadcast<j>(w1),
                       broadcast<j>(w2), broadcast<j>(w3), d + j * ds);
      copy_extra_samples(s + j * ss, d + j * ds, 3, 4, extra);
    };
    pixel(std::integral_constant<int, 0>{});
    pixel(std::integral_constant<int, 1>{});
    pixel(std::integral_constant<int, 2>{});
    pixel(std::integral_constant<int, 3>{});
  }
  for (; p < pixels; ++p, s += ss, d += ds) {
    const GridIndex x = i0[s[0]], y = i1[s[1]], z = i2[s[2]];
    const std::size_t base = static_cast<std::uint32_t>(x.offset + y.offset + z.offset);
    const float fx = x.fraction, fy = y.fraction, fz = z.fraction;
    const unsigned c = (fx >= fy ? 4u : 0u) | (fy >= fz ? 2u : 0u) | (fx >= fz ? 1u : 0u);
    const float hi = std::max(fx, fy), lo = std::min(fx, fy);
    const float w1 = std::max(hi, fz), w3 = std::min(lo, fz);
    const float w2 = std::max(lo, std::min(hi, fz));
    grid3_four_pixel(data, base, base + second[c], base + third[c], base + last, _mm_set1_ps(w1),
                     _mm_set1_ps(w2), _mm_set1_ps(w3), d);
    copy_extra_samples(s, d, 3, 4, extra);
  }
}
#endif

// Three-input grid: one tetrahedron from the byte-indexed node offsets.
void kernel8_grid3(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                   std::size_t ds, std::size_t extra, std::size_t pixels) {
  const Baked& baked = TransformAccess::baked(t);
  const clut::Clut& g = clut_of(baked);
  const std::size_t nout = t.out_channels();
  const auto& i0 = baked.grid_index8[0];
  const auto& i1 = baked.grid_index8[1];
  const auto& i2 = baked.grid_index8[2];
  const std::size_t sx = g.strides()[0], sy = g.strides()[1], sz = g.strides()[2];
  std::array<float, 15> a{};
  std::array<float, 16> mid{}, res{};
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    const GridIndex x = i0[s[0]], y = i1[s[1]], z = i2[s[2]];
    const std::uint32_t base = x.offset + y.offset + z.offset;
    g.tetra(base, sx, sy, sz, x.fraction, y.fraction, z.fraction, a);
    for (std::size_t c = 0; c < nout; ++c) mid[c] = a[c];
    finish(baked, nout, mid, res);
    for (std::size_t c = 0; c < nout; ++c) d[c] = detail::encode_u8(res[c]);
    copy_extra_samples(s, d, 3, nout, extra);
  }
}

// Four-input grid: a tetrahedron over inputs 2 to 4, and a second one along input 1 when its
// fraction is not 0.
void kernel8_grid4(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                   std::size_t ds, std::size_t extra, std::size_t pixels) {
  const Baked& baked = TransformAccess::baked(t);
  const clut::Clut& g = clut_of(baked);
  const std::size_t nout = t.out_channels();
  const auto& index = baked.grid_index8;
  const std::size_t sw = g.strides()[0], sx = g.strides()[1], sy = g.strides()[2], sz = g.strides()[3];
  std::array<float, 15> a{}, b{};
  std::array<float, 16> mid{}, res{};
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    const GridIndex w = index[0][s[0]], x = index[1][s[1]];
    const GridIndex y = index[2][s[2]], z = index[3][s[3]];
    const std::uint32_t base = w.offset + x.offset + y.offset + z.offset;
    g.tetra(base, sx, sy, sz, x.fraction, y.fraction, z.fraction, a);
    if (w.fraction > 0.0f) {
      g.tetra(base + sw, sx, sy, sz, x.fraction, y.fraction, z.fraction, b);
      for (std::size_t c = 0; c < nout; ++c) mid[c] = a[c] + w.fraction * (b[c] - a[c]);
    } else {
      for (std::size_t c = 0; c < nout; ++c) mid[c] = a[c];
    }
    finish(baked, nout, mid, res);
    for (std::size_t c = 0; c < nout; ++c) d[c] = detail::encode_u8(res[c]);
    copy_extra_samples(s, d, 4, nout, extra);
  }
}

// Every other core (a grid of 1 or 2 inputs, or none): b / 255 through `eval_fast`. A pixel
// whose colour bytes are those of the pixel before it takes that pixel's codes without a second
// evaluation (the same input gives the same codes): runs of one colour, such as flat areas and
// the unused parts of tiles, cost one pixel each. The input is kept apart, so that a run in place
// compares against the source bytes.
void kernel8_eval(const Transform& t, const std::uint8_t* s, std::size_t ss, std::uint8_t* d,
                  std::size_t ds, std::size_t extra, std::size_t pixels) {
  const std::size_t nin = t.in_channels(), nout = t.out_channels();
  std::array<float, 16> in{}, res{};
  std::array<std::uint8_t, 16> last_in{}, codes{};
  for (std::size_t p = 0; p < pixels; ++p, s += ss, d += ds) {
    if (p == 0 || std::memcmp(last_in.data(), s, nin) != 0) {
      std::memcpy(last_in.data(), s, nin);
      for (std::size_t i = 0; i < nin; ++i) in[i] = static_cast<float>(s[i]) / 255.0f;
      t.eval_fast(in, res);
      for (std::size_t c = 0; c < nout; ++c) codes[c] = detail::encode_u8(res[c]);
    }
    std::memcpy(d, codes.data(), nout);
    copy_extra_samples(s, d, nin, nout, extra);
  }
}

}  // namespace

std::uint8_t output_code8(const float* table, float value) {
  return detail::encode_u8(output_lookup(table, value));
}

std::optional<OutputCodes8> output_codes8(const std::vector<float>& table) {
  using Codes = OutputCodes8;
  static constexpr std::uint32_t kOne = Codes::kOneBits;
  if (table.size() != 4096) return std::nullopt;
  const float* t = table.data();
  const auto code = [t](std::uint32_t bits) { return output_code8(t, std::bit_cast<float>(bits)); };
  const auto entry = [](std::uint32_t bits) {
    std::size_t k;
    output_position(std::bit_cast<float>(bits), k);
    return k;
  };
  // The lowest bits in [0, 1] where `reaches` holds (it must hold from some point on), or one past
  // 1.0f where it never does: widening steps from `guess` bracket it, then bisection.
  const auto lowest = [](const auto& reaches, std::uint32_t guess) {
    if (!reaches(kOne)) return kOne + 1;
    guess = std::min(guess, kOne);
    std::uint32_t lo, hi;  // the answer lies in [lo, hi]
    if (reaches(guess)) {
      hi = guess;
      lo = 0;
      for (std::uint32_t step = 1; step <= hi; step *= 2) {
        if (!reaches(hi - step)) {
          lo = hi - step + 1;
          break;
        }
        hi -= step;
      }
    } else {
      lo = guess + 1;
      hi = kOne;
      for (std::uint32_t step = 1; lo < kOne; step *= 2) {
        const std::uint32_t c = step < kOne - lo ? lo + step : kOne;
        if (reaches(c)) {
          hi = c;
          break;
        }
        lo = c + 1;
      }
    }
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (reaches(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  // The entry grows with the value, and between two entries the code follows the sign of their
  // (finite) step, the fraction u - k being exact; so the code never decreases if no step is
  // negative and it does not drop where the entry changes.
  for (std::size_t k = 0; k + 1 < table.size(); ++k) {
    if (!std::isfinite(t[k]) || !std::isfinite(t[k + 1]) || !(t[k + 1] - t[k] >= 0.0f))
      return std::nullopt;
  }
  for (std::size_t k = 1; k < 4095; ++k) {
    const double guess = std::pow(static_cast<double>(k) / 4095.0, 4.0);
    const std::uint32_t start = lowest([&](std::uint32_t b) { return entry(b) >= k; },
                                       std::bit_cast<std::uint32_t>(static_cast<float>(guess)));
    if (start > 0 && start <= kOne && code(start - 1) > code(start)) return std::nullopt;
  }
  // As the code never decreases, the code of x is the number of codes b >= 1 whose lowest float
  // is at or below x.
  Codes c;
  c.below[0] = -1;
  std::uint32_t from = 0;
  for (unsigned b = 1; b < 257; ++b) {
    const std::uint32_t at =
        b < 256 ? lowest([&](std::uint32_t x) { return code(x) >= b; }, from) : kOne + 1;
    c.below[b] =
        at > kOne ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(at) - 1;
    if (at <= kOne) from = at;
  }
  // Counted upwards from the code of the previous (lower) float asked about.
  unsigned counted = 0;
  const auto code_of = [&c, &counted](std::uint32_t x) {
    while (counted < 255 && c.below[counted + 1] < static_cast<std::int32_t>(x)) ++counted;
    return counted;
  };
  const std::uint32_t ranges = (kOne >> Codes::kShift) + 1;
  c.first.assign(ranges + 3, 0);
  for (std::uint32_t i = 0; i < ranges; ++i) {
    const std::uint32_t first = i << Codes::kShift;
    const std::uint32_t last = std::min(first + ((1u << Codes::kShift) - 1), kOne);
    const unsigned lo = code_of(first);
    c.first[i] = static_cast<std::uint8_t>(lo);
    if (code_of(last) > lo + 1) return std::nullopt;  // two steps in the range
  }
  return c;
}

const std::vector<OutputCodes8>& output_codes8_of(const Baked& baked) {
  return baked.output_codes8.get_or_init([&baked] {
    std::vector<OutputCodes8> codes;
    if (!baked.output_tables || baked.output_tables->size() != 3) return codes;
    for (const std::vector<float>& table : *baked.output_tables) {
      auto built = output_codes8(table);
      if (!built) return std::vector<OutputCodes8>{};
      codes.push_back(std::move(*built));
    }
    return codes;
  });
}

RgbLanes8 rgb_lanes8(const std::array<const float*, 3>& curves, const float* m,
                     const float* offsets, const std::vector<OutputCodes8>& codes) {
  RgbLanes8 lanes;
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t b = 0; b < 256; ++b) {
      for (std::size_t row = 0; row < 3; ++row) lanes.products[c][b][row] = curves[c][b] * m[row * 3 + c];
    }
    lanes.offsets[c] = offsets[c];
  }
  constexpr std::int64_t kOne = OutputCodes8::kOneBits;
  constexpr std::int64_t kLow = (std::int64_t{1} << OutputCodes8::kShift) - 1;
  for (std::size_t c = 0; c < 3; ++c) {
    const OutputCodes8& oc = codes[c];
    // Every float up to `last` has the code of 0, and so has the lowest float of its range.
    const std::int64_t last = std::min<std::int64_t>(oc.below[oc.first[0] + 1u], kOne);
    const std::int64_t floor_range = last >> OutputCodes8::kShift;
    lanes.floor_range[c] = static_cast<std::int32_t>(floor_range);
    lanes.floor_bits[c] = static_cast<std::int32_t>(floor_range << OutputCodes8::kShift);
    std::vector<std::uint32_t>& ranges = lanes.ranges[c];
    ranges.reserve(static_cast<std::size_t>((kOne >> OutputCodes8::kShift) - floor_range + 1));
    for (std::int64_t r = floor_range; r <= (kOne >> OutputCodes8::kShift); ++r) {
      const unsigned lo = oc.first[static_cast<std::size_t>(r)];
      // The last value with code `lo` lies at or after the range's lowest float, whose code it is.
      const std::int64_t step = std::min<std::int64_t>(oc.below[lo + 1] - (r << OutputCodes8::kShift), kLow);
      ranges.push_back((static_cast<std::uint32_t>(lo) << 16) | static_cast<std::uint32_t>(step));
    }
  }
  return lanes;
}

const RgbLanes8* rgb_lanes8_of(const Baked& baked) {
  const std::optional<RgbLanes8>& lanes = baked.rgb_lanes8.get_or_init([&baked]() -> std::optional<RgbLanes8> {
    const auto* sh = std::get_if<Core::Shaper>(&baked.core.value);
    if (!sh || sh->tables8.size() != 3 || !sh->matrix || sh->matrix->rows != 3 || sh->matrix->cols != 3)
      return std::nullopt;
    const std::vector<OutputCodes8>& codes = output_codes8_of(baked);
    if (codes.size() != 3) return std::nullopt;
    return rgb_lanes8({sh->tables8[0].data(), sh->tables8[1].data(), sh->tables8[2].data()},
                      sh->matrix->coefficients.data(), sh->matrix->offsets.data(), codes);
  });
  return lanes ? &*lanes : nullptr;
}

Kernel8 choose_kernel8(const Baked& baked, std::size_t nin, std::size_t nout) {
  if (const auto* sh = std::get_if<Core::Shaper>(&baked.core.value)) {
    if (!sh->tables8.empty() && nin == 3 && nout == 3 && sh->matrix && sh->matrix->rows == 3 &&
        sh->matrix->cols == 3 && baked.output_tables) {
      return kernel8_rgb_shaper;
    }
    return kernel8_shaper;
  }
  if (std::holds_alternative<Core::Clut>(baked.core.value)) {
    if (nin == 3) {
#if defined(__SSE2__)
      if (nout == 4 && !baked.output_tables) return kernel8_grid3_four;
#endif
      return kernel8_grid3;
    }
    if (nin == 4) return kernel8_grid4;
  }
  return kernel8_eval;
}

}  // namespace corvanthel_cms::transform
