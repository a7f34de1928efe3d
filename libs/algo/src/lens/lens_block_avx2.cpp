// The remap's inner loops with AVX2 (this unit is compiled with -mavx2): the lens map four
// pixels at a time, through the arithmetic `LensMap::sample` shares (so the samples are its own,
// bit for bit); the bicubic values of plain RGB pixels, the taps' weights and addresses worked
// out eight pixels at a time and each channel's sixteen taps summed in the order of the scalar
// loop; and the decoding of 8-bit RGB regions into planes.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lens/lens_block.hpp"
#include "lens/lens_kernel.hpp"

namespace corvanthel_algo::lens::detail {

namespace {

typedef double D4 __attribute__((vector_size(32)));

// Lanes of four doubles.
struct FourLanes {
  using V = D4;
  using M = decltype(D4{} > D4{});
  static V splat(double v) { return V{v, v, v, v}; }
  static M yes() { return M{-1, -1, -1, -1}; }
  static V pick(M m, V a, V b) {
    return reinterpret_cast<V>(_mm256_blendv_pd(reinterpret_cast<__m256d>(b), reinterpret_cast<__m256d>(a),
                                                reinterpret_cast<__m256d>(m)));
  }
  static M both(M a, M b) { return a & b; }
  static V root(V v) { return reinterpret_cast<V>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v))); }
  static V pow2(V v) {
    V r;
    for (int i = 0; i < 4; ++i) r[i] = std::exp2(v[i]);
    return r;
  }
};

__m256d as_pd(D4 v) { return reinterpret_cast<__m256d>(v); }

}  // namespace

bool lens_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

namespace {

// The block's samples and box; `kPlain` where the terms have no rotation, perspective or
// tangential part (the common photo), so that the loop carries no tests of them; `kNoRadial`
// where k1 and k2 are also zero (a measured profile without manual distortion); `kFlatTca` where
// the chromatic aberration only scales red and blue.
template <Known K>
void map_block_lanes(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                     BlockSamples& out) {
  // A copy of its own, which the stores below cannot alias: its terms' vectors are made once,
  // outside the loop.
  const LensTerms t = terms;
  const auto w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
  out.resize(w * h);
  double* to[BlockSamples::kCoords];
  for (std::size_t c = 0; c < BlockSamples::kCoords; ++c) to[c] = out.at(static_cast<BlockSamples::Coord>(c));
  const double inf = std::numeric_limits<double>::infinity();
  __m256d lox = _mm256_set1_pd(inf), loy = lox, hix = _mm256_set1_pd(-inf), hiy = hix;
  const __m256d up = _mm256_set1_pd(inf), down = _mm256_set1_pd(-inf);
  bool any = false;
  // Without the base point its arrays are left as they are: the stores are much of the work.
  const std::size_t first_coord = without_base ? BlockSamples::kRedX : BlockSamples::kBaseX;
  for (std::size_t j = 0; j < h; ++j) {
    const D4 y = FourLanes::splat(double(std::int64_t{r.y0} + std::int64_t(j)) + 0.5);
    for (std::size_t i = 0; i < w; i += 4) {
      const double x0 = double(std::int64_t{r.x0} + std::int64_t(i));
      const D4 x = {x0 + 0.5, (x0 + 1.0) + 0.5, (x0 + 2.0) + 0.5, (x0 + 3.0) + 0.5};
      const auto s = sample_lanes<FourLanes, K>(t, x, y);
      const std::size_t n = w - i < 4 ? w - i : 4, at = j * w + i;
      const D4 lanes[BlockSamples::kCoords] = {s.base_x,  s.base_y, s.red_x,  s.red_y, s.green_x,
                                               s.green_y, s.blue_x, s.blue_y, s.gain};
      // Lanes past the block's edge count as without a sample.
      auto ok = s.ok;
      for (std::size_t k = n; k < 4; ++k) ok[k] = 0;
      if (n == 4) {
#pragma GCC unroll 9
        for (std::size_t c = first_coord; c < BlockSamples::kCoords; ++c) _mm256_storeu_pd(to[c] + at, as_pd(lanes[c]));
      } else {
        for (std::size_t c = first_coord; c < BlockSamples::kCoords; ++c)
          for (std::size_t k = 0; k < n; ++k) to[c][at + k] = lanes[c][k];
      }
      const __m256d m = reinterpret_cast<__m256d>(ok);
      const int bits = _mm256_movemask_pd(m);
      if (n == 4) {
        // The four flags as four bytes at once.
        const std::uint32_t flags = (bits & 1) | (bits & 2) << 7 | (bits & 4) << 14 | (bits & 8) << 21;
        std::memcpy(out.has.data() + at, &flags, 4);
      } else {
        for (std::size_t k = 0; k < n; ++k) out.has[at + k] = (bits >> k) & 1;
      }
      if (bits == 0) continue;
      any = true;
      // The box of the points in use; NaN never enters it (the minimum of NaN and v is v).
      const bool all = bits == 0xF;
      for (std::size_t c = first_coord; c < BlockSamples::kGain; c += 2) {
        __m256d px = as_pd(lanes[c]), py = as_pd(lanes[c + 1]);
        if (!all) {
          px = _mm256_blendv_pd(up, px, m);
          py = _mm256_blendv_pd(up, py, m);
          lox = _mm256_min_pd(px, lox);
          loy = _mm256_min_pd(py, loy);
          px = _mm256_blendv_pd(down, as_pd(lanes[c]), m);
          py = _mm256_blendv_pd(down, as_pd(lanes[c + 1]), m);
        } else {
          lox = _mm256_min_pd(px, lox);
          loy = _mm256_min_pd(py, loy);
        }
        hix = _mm256_max_pd(px, hix);
        hiy = _mm256_max_pd(py, hiy);
      }
    }
  }
  out.any = any;
  if (!any) return;
  alignas(32) double v[4][4];
  _mm256_store_pd(v[0], lox);
  _mm256_store_pd(v[1], loy);
  _mm256_store_pd(v[2], hix);
  _mm256_store_pd(v[3], hiy);
  const auto lo = [](const double* a) {
    double m = a[0];
    for (int k = 1; k < 4; ++k) m = a[k] < m ? a[k] : m;
    return m;
  };
  const auto hi = [](const double* a) {
    double m = a[0];
    for (int k = 1; k < 4; ++k) m = a[k] > m ? a[k] : m;
    return m;
  };
  out.lx = lo(v[0]);
  out.ly = lo(v[1]);
  out.hx = hi(v[2]);
  out.hy = hi(v[3]);
}

}  // namespace

namespace {

// The block of a measured profile without manual terms, through a loop made for its distortion
// model (or none), its chromatic aberration and whether it has vignetting.
template <int kTca, int kModel = -1, int kVignetting = -1>
void measured_block(const LensTerms& t, const corvanthel_geom::Rect& r, bool without_base,
                    BlockSamples& out, bool flat_tca) {
  if constexpr (kTca < 0) {
    // The mode first: 1 with a flat aberration counts as 3 here.
    switch (t.tca_mode == 1 && flat_tca ? 3 : t.tca_mode) {
      case 0: return measured_block<0>(t, r, without_base, out, flat_tca);
      case 1: return measured_block<1>(t, r, without_base, out, flat_tca);
      default: return measured_block<3>(t, r, without_base, out, flat_tca);
    }
  } else if constexpr (kModel < 0) {
    switch (t.model ? static_cast<int>(*t.model) : 3) {
      case 0: return measured_block<kTca, 0, -1>(t, r, without_base, out, flat_tca);
      case 1: return measured_block<kTca, 1, -1>(t, r, without_base, out, flat_tca);
      case 2: return measured_block<kTca, 2, -1>(t, r, without_base, out, flat_tca);
      default: return measured_block<kTca, 3, -1>(t, r, without_base, out, flat_tca);
    }
  } else if constexpr (kVignetting < 0) {
    if (t.use_vignetting)
      measured_block<kTca, kModel, 1>(t, r, without_base, out, flat_tca);
    else
      measured_block<kTca, kModel, 0>(t, r, without_base, out, flat_tca);
  } else {
    map_block_lanes<Known{.plain = true,
                          .no_radial = true,
                          .flat_tca = kTca == 3,
                          .tca = kTca == 3 ? 1 : kTca,
                          .model = kModel,
                          .vignetting = kVignetting,
                          .no_manual_gain = true}>(t, r, without_base, out);
  }
}

}  // namespace

void map_block_avx2(const LensTerms& terms, const corvanthel_geom::Rect& r, bool without_base,
                    BlockSamples& out) {
  if (terms.rotated || terms.perspective || terms.tangential) {
    map_block_lanes<Known{}>(terms, r, without_base, out);
    return;
  }
  const bool no_radial = terms.k1 == 0.0 && terms.k2 == 0.0;
  const auto& c = terms.tca;
  const bool flat_tca =
      terms.tca_mode == 1 && c[0] == 0.0 && c[1] == 0.0 && c[3] == 0.0 && c[4] == 0.0;
  const bool no_manual_gain = terms.amount == 0.0 && !terms.generic_vignetting;
  // A measured profile alone, as most photos are corrected: every test of the terms goes.
  if (no_radial && no_manual_gain && terms.tca_mode != 2) {
    measured_block<-1>(terms, r, without_base, out, flat_tca);
    return;
  }
  if (no_radial && flat_tca)
    map_block_lanes<Known{.plain = true, .no_radial = true, .flat_tca = true}>(terms, r,
                                                                               without_base, out);
  else if (no_radial)
    map_block_lanes<Known{.plain = true, .no_radial = true}>(terms, r, without_base, out);
  else if (flat_tca)
    map_block_lanes<Known{.plain = true, .flat_tca = true}>(terms, r, without_base, out);
  else
    map_block_lanes<Known{.plain = true}>(terms, r, without_base, out);
}

void decode_u8_rgb_avx2(const std::uint8_t* px, std::size_t n, float* r, float* g, float* b) {
  // Bytes 3k + c of each 128-bit half gathered as channel c's four codes, one 32-bit word each.
  const __m256i gather = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0,
                                          3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256i words = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256 scale = _mm256_set1_ps(255.0f);
  std::size_t i = 0;
  // Each step reads 28 bytes for its 24: it stops while the last pixel is still ahead.
  for (; i + 10 <= n; i += 8, px += 24) {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + 12),
                                              reinterpret_cast<const __m128i*>(px));
    // R0-7, G0-7, B0-7 as 64-bit words.
    const __m256i planar = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, gather), words);
    const __m128i rg = _mm256_castsi256_si128(planar), bx = _mm256_extracti128_si256(planar, 1);
    const auto decode = [&](__m128i codes) {
      return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes)), scale);
    };
    _mm256_storeu_ps(r + i, decode(rg));
    _mm256_storeu_ps(g + i, decode(_mm_srli_si128(rg, 8)));
    _mm256_storeu_ps(b + i, decode(bx));
  }
  for (; i < n; ++i, px += 3) {
    r[i] = float(px[0]) / 255.0f;
    g[i] = float(px[1]) / 255.0f;
    b[i] = float(px[2]) / 255.0f;
  }
}

bool decodes_as_u8_rgb_avx2(const float* table) {
  // Every code in each channel and position of a step.
  std::uint8_t bytes[256 * 3];
  for (std::size_t i = 0; i < 256 * 3; ++i)
    bytes[i] = static_cast<std::uint8_t>((i / 3 + (i % 3) * 85) & 255);
  float planes[3][256];
  decode_u8_rgb_avx2(bytes, 256, planes[0], planes[1], planes[2]);
  for (std::size_t p = 0; p < 256; ++p)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::memcmp(&planes[c][p], &table[bytes[p * 3 + c]], sizeof(float)) != 0) return false;
  return true;
}

void rgb_inside_avx2(const RgbInside& job) {
  const BlockSamples& s = *job.samples;
  const std::size_t n = s.count, bw = job.block_width, width = job.width, stride = job.stride;
  const double* const xs[3] = {s.at(BlockSamples::kRedX), s.at(BlockSamples::kGreenX), s.at(BlockSamples::kBlueX)};
  const double* const ys[3] = {s.at(BlockSamples::kRedY), s.at(BlockSamples::kGreenY), s.at(BlockSamples::kBlueY)};
  const double* const gains = s.at(BlockSamples::kGain);
  const std::uint8_t* const has = s.has.data();
  const float* const planes = job.planes;
  const bool clamp01 = job.clamp01;
  const __m256d ox = _mm256_set1_pd(job.x0 + 0.5), oy = _mm256_set1_pd(job.y0 + 0.5);
  // The sixteen taps lie inside when 1 ≤ position < size − 2 on both axes.
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 x_end = _mm256_set1_ps(float(width) - 2.0f), y_end = _mm256_set1_ps(float(job.height) - 2.0f);
  const __m256i row = _mm256_set1_epi32(static_cast<std::int32_t>(width));
  const __m256i corner = _mm256_set1_epi32(static_cast<std::int32_t>(width) + 1);
  // The Catmull-Rom weights at offsets −1, 0, 1 and 2 of the fraction t, with s = 1 − t:
  // −0.5·t·s², 1 + t²·(1.5t − 2.5), 1 + s²·(1.5s − 2.5), −0.5·t²·s.
  const __m256 half = _mm256_set1_ps(-0.5f), a = _mm256_set1_ps(1.5f), b = _mm256_set1_ps(-2.5f);
  const auto weights = [&](__m256 t, float* w, std::size_t apart) {
    const __m256 s = _mm256_sub_ps(one, t), t2 = _mm256_mul_ps(t, t), s2 = _mm256_mul_ps(s, s);
    _mm256_store_ps(w, _mm256_mul_ps(half, _mm256_mul_ps(t, s2)));
    _mm256_store_ps(w + apart,
                    _mm256_add_ps(one, _mm256_mul_ps(t2, _mm256_add_ps(_mm256_mul_ps(a, t), b))));
    _mm256_store_ps(w + 2 * apart,
                    _mm256_add_ps(one, _mm256_mul_ps(s2, _mm256_add_ps(_mm256_mul_ps(a, s), b))));
    _mm256_store_ps(w + 3 * apart, _mm256_mul_ps(half, _mm256_mul_ps(t2, s)));
  };
  // A row is done in pieces of up to `kPiece` pixels, in two passes: first every pixel's tap
  // offsets and weights of the three channels, eight pixels at a time, then their sums. The
  // passes keep the chain from a point to its taps' addresses out of the sums' way, so that the
  // loads and sums of neighbouring pixels overlap.
  constexpr std::size_t kPiece = 64, kGroups = kPiece / 8;
  alignas(32) std::int32_t offsets[3][kPiece];
  alignas(32) float wxs[3][4][kPiece], wys[3][4][kPiece];
  int insides[kGroups];
  alignas(32) float values[3][8];
  const std::size_t rows = bw == 0 ? 0 : n / bw;
  for (std::size_t line = 0; line < rows; ++line)
    for (std::size_t piece = 0; piece < bw; piece += kPiece) {
      const std::size_t piece_end = bw - piece < kPiece ? bw : piece + kPiece;
      // Eight pixels of the row at a time, one in each lane (reading past the row's end is
      // harmless: the arrays have spare values, and lanes past it are never written).
      for (std::size_t column = piece, g = 0; column < piece_end; column += 8, ++g) {
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 8 ? piece_end - column : 8;
        int inside = count == 8 ? 0xff : (1 << count) - 1;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const __m128 fx0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(xs[c] + first), ox));
          const __m128 fx1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(xs[c] + first + 4), ox));
          const __m128 fy0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(ys[c] + first), oy));
          const __m128 fy1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(ys[c] + first + 4), oy));
          const __m256 fx = _mm256_set_m128(fx1, fx0), fy = _mm256_set_m128(fy1, fy0);
          const __m256 in = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(fx, one, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(fx, x_end, _CMP_LT_OQ)),
                                          _mm256_and_ps(_mm256_cmp_ps(fy, one, _CMP_GE_OQ),
                                                        _mm256_cmp_ps(fy, y_end, _CMP_LT_OQ)));
          inside &= _mm256_movemask_ps(in);
          // Positive where inside, so truncation is the floor; lanes outside read the region's
          // first taps and go unused.
          const __m256i ix = _mm256_cvttps_epi32(_mm256_and_ps(fx, in)),
                        iy = _mm256_cvttps_epi32(_mm256_and_ps(fy, in));
          const __m256 tx = _mm256_sub_ps(fx, _mm256_cvtepi32_ps(ix)),
                       ty = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(iy));
          const __m256i o =
              _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(iy, row), ix), corner);
          _mm256_store_si256(reinterpret_cast<__m256i*>(offsets[c] + at),
                             _mm256_and_si256(o, _mm256_castps_si256(in)));
          weights(tx, wxs[c][0] + at, kPiece);
          weights(ty, wys[c][0] + at, kPiece);
        }
        insides[g] = inside;
      }
      for (std::size_t column = piece, g = 0; column < piece_end; column += 8, ++g) {
        const int inside = insides[g];
        if (inside == 0) continue;
        const std::size_t first = line * bw + column, at = column - piece;
        const std::size_t count = piece_end - column < 8 ? piece_end - column : 8;
        const __m256 gain = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(gains + first + 4)),
                                            _mm256_cvtpd_ps(_mm256_loadu_pd(gains + first)));
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
          const float* const plane = planes + std::size_t(c) * job.plane;
          const std::int32_t* const off = offsets[c] + at;
          // Per tap row j: the four taps of pixels k and k + 4 in one vector, transposed so
          // that vector i holds tap i of all eight; the columns summed down the rows as the
          // scalar loop sums them.
          __m256 col[4];
#pragma GCC unroll 4
          for (std::size_t j = 0; j < 4; ++j) {
            __m256 r[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
              r[k] = _mm256_insertf128_ps(
                  _mm256_castps128_ps256(_mm_loadu_ps(plane + off[k] + j * width)),
                  _mm_loadu_ps(plane + off[k + 4] + j * width), 1);
            const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
            const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
            const __m256 taps[4] = {
                _mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
                _mm256_shuffle_ps(t2, t3, 0x44), _mm256_shuffle_ps(t2, t3, 0xEE)};
            const __m256 wy = _mm256_load_ps(wys[c][j] + at);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
              const __m256 term = _mm256_mul_ps(taps[i], wy);
              col[i] = j == 0 ? term : _mm256_add_ps(col[i], term);
            }
          }
          // (c0·w0 + c1·w1) + (c2·w2 + c3·w3).
          const float* const wx = wxs[c][0] + at;
          const __m256 v =
              _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(col[0], _mm256_load_ps(wx)),
                                          _mm256_mul_ps(col[1], _mm256_load_ps(wx + kPiece))),
                            _mm256_add_ps(_mm256_mul_ps(col[2], _mm256_load_ps(wx + 2 * kPiece)),
                                          _mm256_mul_ps(col[3], _mm256_load_ps(wx + 3 * kPiece))));
          __m256 out = _mm256_mul_ps(gain, v);
          if (clamp01) out = _mm256_min_ps(_mm256_max_ps(out, zero), one);
          _mm256_store_ps(values[c], out);
        }
        float* const to = job.out + line * job.row + column * stride;
        // All eight inside means eight pixels of the row, so their eight flags may be read at once.
        std::uint64_t all_have = 0;
        if (inside == 0xff) std::memcpy(&all_have, has + first, 8);
        if (all_have == 0x0101010101010101ull && stride == 3) {
          // Eight whole pixels: the three channels interleaved into 24 values by lane moves.
          const __m256 r = _mm256_load_ps(values[0]), g = _mm256_load_ps(values[1]),
                       b = _mm256_load_ps(values[2]);
          const auto lanes = [](__m256 v, int i0, int i1, int i2, int i3, int i4, int i5, int i6,
                                int i7) {
            return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(i0, i1, i2, i3, i4, i5, i6, i7));
          };
          // Lanes 3k + c of each output vector come from channel c; the others are blended over.
          const __m256 o0 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 0, 0, 0, 1, 1, 1, 2, 2),
                                                            lanes(g, 0, 0, 0, 0, 1, 1, 1, 2), 0x92),
                                            lanes(b, 0, 0, 0, 0, 0, 1, 1, 1), 0x24);
          const __m256 o1 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 3, 3, 3, 3, 4, 4, 4, 5),
                                                            lanes(g, 3, 3, 3, 3, 3, 4, 4, 4), 0x24),
                                            lanes(b, 2, 2, 2, 3, 3, 3, 4, 4), 0x49);
          const __m256 o2 = _mm256_blend_ps(_mm256_blend_ps(lanes(r, 5, 5, 6, 6, 6, 7, 7, 7),
                                                            lanes(g, 5, 5, 5, 6, 6, 6, 7, 7), 0x49),
                                            lanes(b, 5, 5, 5, 5, 6, 6, 6, 7), 0x92);
          _mm256_storeu_ps(to, o0);
          _mm256_storeu_ps(to + 8, o1);
          _mm256_storeu_ps(to + 16, o2);
          std::memcpy(job.done + first, &all_have, 8);
          continue;
        }
        for (std::size_t p = 0; p < count; ++p) {
          if (!((inside >> p) & 1) || !has[first + p]) continue;
          float* o = to + p * stride;
          o[0] = values[0][p];
          o[1] = values[1][p];
          o[2] = values[2][p];
          job.done[first + p] = 1;
        }
      }
    }
}

}  // namespace corvanthel_algo::lens::detail
