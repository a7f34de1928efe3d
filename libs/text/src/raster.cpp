#include "corvanthel_text/raster.hpp"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "corvanthel_base/simd_level.hpp"
#include "raster_lanes.hpp"

namespace corvanthel_text::raster {

#define CORVANTHEL_RASTER_WIDE \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx512vpopcntdq,popcnt,bmi2")))

namespace {
std::atomic<bool> wide_allowed{true};
}  // namespace

bool wide_lanes() {
  // The level in use has the AVX-512 instructions that the sixteen-lane paths use.
  static const bool wide = [] {
    using corvanthel_base::simd::Feature;
    using corvanthel_base::simd::has;
    return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512 &&
           has(Feature::Avx512vl) && has(Feature::Avx512dq) && has(Feature::Avx512bw) &&
           has(Feature::Avx512vpopcntdq) && has(Feature::Bmi2);
  }();
  return wide && wide_allowed.load(std::memory_order_relaxed);
}

void allow_wide_lanes(bool allowed) { wide_allowed.store(allowed, std::memory_order_relaxed); }

namespace {

// The three additions of a piece over one or two columns, from its first cell on.
inline void add_three(float* c, float v0, float v1, float v2) {
  c[0] += v0;
  c[1] += v1;
  c[2] += v2;
}

}  // namespace

// Two cells past the last row take the contributions of edges on or right of its right border;
// a third takes the zero that a queued one-column piece adds to the column after its two.
Coverage::Coverage(std::uint32_t width, std::uint32_t height)
    : cells_(std::size_t{width} * height + 3, 0.0f),
      width_(width),
      height_(height),
      wf_(static_cast<float>(width)),
      hf_(static_cast<float>(height)),
      stride_(static_cast<std::int32_t>(width)),
      queued_(width < (1u << 24) && height < (1u << 24) &&
              std::uint64_t{width} * height < (std::uint64_t{1} << 30)),
      wide_(queued_ && wide_lanes()) {}

namespace {

// floor and ceil of a value that is not negative (nor NaN) and below 2^63, through one integer
// conversion rather than the general rounding sequence. Their only difference from std::floor
// and std::ceil is +0 where those keep -0, which no coverage sum can tell apart.
inline std::int64_t floor_index(float v) { return static_cast<std::int64_t>(v); }
inline std::int64_t ceil_index(float v) {
  const std::int64_t t = static_cast<std::int64_t>(v);
  return static_cast<float>(t) < v ? t + 1 : t;
}

// The most lines a curve is flattened into.
constexpr std::uint32_t kMaxPieces = 100;

// i / n for every piece count n and every i from 0 to n + 1, each the quotient a division gives:
// the points of a curve read their t instead of dividing. Row n starts at row_start(n).
constexpr std::size_t row_start(std::uint32_t n) { return std::size_t{n - 1} * (n + 4) / 2; }

struct Steps {
  double t[row_start(kMaxPieces + 1)];
  Steps() {
    for (std::uint32_t n = 1; n <= kMaxPieces; ++n)
      for (std::uint32_t i = 0; i <= n + 1; ++i)
        t[row_start(n) + i] = static_cast<double>(i) / static_cast<double>(n);
  }
};

const double* steps(std::uint32_t n) {
  static const Steps table;
  return table.t + row_start(n);
}

}  // namespace

void Coverage::line(Pt from, Pt to) {
  if (wide_) {
    if (lines_ == kLines) cut_lines();
    const auto x0 = static_cast<float>(from.x);
    const auto y0 = static_cast<float>(from.y);
    const auto x1 = static_cast<float>(to.x);
    const auto y1 = static_cast<float>(to.y);
    // As below: a segment with an end that is not a finite float takes line_now, after
    // everything queued before it.
    if ((x0 - x0) + (y0 - y0) + (x1 - x1) + (y1 - y1) != 0.0f) return flush_and_line_now(from, to);
    from_x_[lines_] = x0;
    from_y_[lines_] = y0;
    to_x_[lines_] = x1;
    to_y_[lines_] = y1;
    ++lines_;
    return;
  }
  if (!queued_) return line_now(from, to);
  // Room for the first two pieces is made before anything else, so that no value of this
  // segment is live across a call on the common path.
  if (count_ + 2 > kQueue) add_pieces();
  if (from.y == to.y) return;
  // The ends taken apart by value: which is the top is a branch that a contour's runs of pieces
  // in one direction predict, and the coordinates stay in registers.
  float dir, xt, yt, xb, yb;
  if (from.y < to.y) {
    dir = 1.0f;
    xt = static_cast<float>(from.x);
    yt = static_cast<float>(from.y);
    xb = static_cast<float>(to.x);
    yb = static_cast<float>(to.y);
  } else {
    dir = -1.0f;
    xt = static_cast<float>(to.x);
    yt = static_cast<float>(to.y);
    xb = static_cast<float>(from.x);
    yb = static_cast<float>(from.y);
  }
  const float h = hf_;
  if (yb <= 0.0f || yt >= h) return;
  // v − v is 0 for every finite v and NaN otherwise; a coordinate whose 32-bit value is finite
  // was finite in 64 bits too.
  if ((xt - xt) + (yt - yt) + (xb - xb) + (yb - yb) != 0.0f) {
    // A coordinate that is not finite, or beyond the range of 32-bit floats: line_now drops the
    // first kind, and the pieces of the second may turn NaN, where the packed minimum and
    // maximum of flush differ from std::min and std::clamp. The pieces queued before are added
    // first, so that the cells take every addition in order.
    return flush_and_line_now(from, to);
  }
  const float ystart = std::max(yt, 0.0f);
  const float yend = std::min(yb, h);
  if (ystart >= yend) return;
  // With every coordinate finite, x stays free of NaN: dxdy is finite or infinite, and an
  // infinite x only ever grows by steps of its own sign.
  std::int32_t r = static_cast<std::int32_t>(floor_index(ystart));
  const std::int32_t rend = static_cast<std::int32_t>(ceil_index(yend));
  float ycur = ystart;
  const float dxdy = (xb - xt) / (yb - yt);
  float x = yt < 0.0f ? xt - yt * dxdy : xt;
  {
    // Most segments of a glyph span one or two rows: both pieces are written whether or not the
    // segment reaches the second row, which a segment of one row then leaves unclaimed.
    const std::uint32_t k = count_;
    const float y1 = std::min(static_cast<float>(r + 1), yend);
    const float dy0 = y1 - ycur;
    const float x1 = x + dxdy * dy0;
    x_[k] = x;
    xnext_[k] = x1;
    d_[k] = dir * dy0;
    start_[k] = r * stride_;
    const float y2 = std::min(static_cast<float>(r + 2), yend);
    const float dy1 = y2 - y1;
    const float x2 = x1 + dxdy * dy1;
    x_[k + 1] = x1;
    xnext_[k + 1] = x2;
    d_[k + 1] = dir * dy1;
    start_[k + 1] = (r + 1) * stride_;
    if (rend - r <= 2) {
      count_ = k + static_cast<std::uint32_t>(rend - r);
      return;
    }
    count_ = k + 2;
    queue_rows(r + 2, rend, x2, y2, yend, dxdy, dir);
  }
}

void LineSink::polyline(const double* xs, const double* ys, std::uint32_t n) {
  for (std::uint32_t i = 1; i <= n; ++i) line({xs[i - 1], ys[i - 1]}, {xs[i], ys[i]});
}

void Coverage::polyline(const double* xs, const double* ys, std::uint32_t n) {
  if (wide_) return queue_polyline(xs, ys, n);
  for (std::uint32_t i = 1; i <= n; ++i) Coverage::line({xs[i - 1], ys[i - 1]}, {xs[i], ys[i]});
}

void Coverage::flush_and_line_now(Pt from, Pt to) {
  flush();
  line_now(from, to);
}

// The pieces of rows r to rend − 1 of a segment that spans more than two, x and y at row r's top.
void Coverage::queue_rows(std::int32_t r, std::int32_t rend, float x, float ycur, float yend,
                          float dxdy, float dir) {
  while (r < rend) {
    if (count_ == kQueue) add_pieces();
    const std::int32_t last =
        std::min<std::int32_t>(rend, r + static_cast<std::int32_t>(kQueue - count_));
    std::uint32_t k = count_;
    for (; r < last; ++r, ++k) {
      const float ynext = std::min(static_cast<float>(r + 1), yend);
      const float dy = ynext - ycur;
      const float xnext = x + dxdy * dy;
      x_[k] = x;
      xnext_[k] = xnext;
      d_[k] = dir * dy;
      start_[k] = r * stride_;
      x = xnext;
      ycur = ynext;
    }
    count_ = k;
  }
}

void Coverage::flush() {
  if (lines_ != 0) cut_lines();
  add_pieces();
}

// g++ 12 takes the deliberately undefined sources of its own AVX-512 intrinsics for values that
// may be used uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The queued segments sixteen at a time, each lane computing what line computes for one
// segment with the same operations in the same order (std::max(a, b) and std::min(a, b) are the
// packed maximum and minimum of b and a). The pieces are queued segment by segment in the order
// the segments came: the first two rows of each segment, and right after them the further rows
// of a segment that spans more than two.
CORVANTHEL_RASTER_WIDE void Coverage::cut_lines() {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 h = _mm512_set1_ps(hf_);
  const __m512i ione = _mm512_set1_epi32(1);
  const __m512i stride = _mm512_set1_epi32(stride_);
  // Lane i's first piece goes to entry 2i of the pair of registers, its second to 2i + 1.
  const __m512i first_half =
      _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second_half =
      _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  for (std::uint32_t k = 0; k < lines_; k += 16) {
    const std::uint32_t left = lines_ - k;
    const auto live =
        left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
    const __m512 fx = _mm512_maskz_loadu_ps(live, from_x_ + k);
    const __m512 fy = _mm512_maskz_loadu_ps(live, from_y_ + k);
    const __m512 tx = _mm512_maskz_loadu_ps(live, to_x_ + k);
    const __m512 ty = _mm512_maskz_loadu_ps(live, to_y_ + k);
    const __mmask16 down = _mm512_cmp_ps_mask(fy, ty, _CMP_LT_OQ);
    const __m512 dir = _mm512_mask_blend_ps(down, _mm512_set1_ps(-1.0f), one);
    const __m512 xt = _mm512_mask_blend_ps(down, tx, fx);
    const __m512 yt = _mm512_mask_blend_ps(down, ty, fy);
    const __m512 xb = _mm512_mask_blend_ps(down, fx, tx);
    const __m512 yb = _mm512_mask_blend_ps(down, fy, ty);
    __mmask16 valid = live & _mm512_cmp_ps_mask(fy, ty, _CMP_NEQ_OQ) &
                      _mm512_cmp_ps_mask(yb, zero, _CMP_GT_OQ) &
                      _mm512_cmp_ps_mask(yt, h, _CMP_LT_OQ);
    const __m512 ystart = _mm512_max_ps(zero, yt);
    const __m512 yend = _mm512_min_ps(h, yb);
    valid &= _mm512_cmp_ps_mask(ystart, yend, _CMP_LT_OQ);
    const __m512i r = _mm512_cvttps_epi32(ystart);
    const __m512i tend = _mm512_cvttps_epi32(yend);
    const __m512i rend = _mm512_mask_add_epi32(
        tend, _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(tend), yend, _CMP_LT_OQ), tend, ione);
    const __m512 dxdy = _mm512_div_ps(_mm512_sub_ps(xb, xt), _mm512_sub_ps(yb, yt));
    const __m512 x = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(yt, zero, _CMP_LT_OQ), xt,
                                          _mm512_sub_ps(xt, _mm512_mul_ps(yt, dxdy)));
    const __m512i r1 = _mm512_add_epi32(r, ione);
    const __m512i r2 = _mm512_add_epi32(r1, ione);
    const __m512 y1 = _mm512_min_ps(yend, _mm512_cvtepi32_ps(r1));
    const __m512 dy0 = _mm512_sub_ps(y1, ystart);
    const __m512 x1 = _mm512_add_ps(x, _mm512_mul_ps(dxdy, dy0));
    const __m512 y2 = _mm512_min_ps(yend, _mm512_cvtepi32_ps(r2));
    const __m512 dy1 = _mm512_sub_ps(y2, y1);
    const __m512 x2 = _mm512_add_ps(x1, _mm512_mul_ps(dxdy, dy1));
    const __m512i start0 = _mm512_mullo_epi32(r, stride);
    const __m512i start1 = _mm512_add_epi32(start0, stride);
    const __m512i rows = _mm512_sub_epi32(rend, r);
    const __mmask16 second = valid & _mm512_cmpgt_epi32_mask(rows, ione);
    __mmask16 longer = valid & _mm512_cmpgt_epi32_mask(rows, _mm512_set1_epi32(2));
    const __m512 d0 = _mm512_mul_ps(dir, dy0);
    const __m512 d1 = _mm512_mul_ps(dir, dy1);
    const __m512 xs[2] = {_mm512_permutex2var_ps(x, first_half, x1),
                          _mm512_permutex2var_ps(x, second_half, x1)};
    const __m512 xns[2] = {_mm512_permutex2var_ps(x1, first_half, x2),
                           _mm512_permutex2var_ps(x1, second_half, x2)};
    const __m512 ds[2] = {_mm512_permutex2var_ps(d0, first_half, d1),
                          _mm512_permutex2var_ps(d0, second_half, d1)};
    const __m512i starts[2] = {_mm512_permutex2var_epi32(start0, first_half, start1),
                               _mm512_permutex2var_epi32(start0, second_half, start1)};
    const std::uint32_t pieces = _pdep_u32(valid, 0x55555555u) | _pdep_u32(second, 0xaaaaaaaau);
    // Lanes below `lane` have their pieces queued.
    std::uint32_t lane = 0;
    while (true) {
      const std::uint32_t upto =
          longer == 0 ? 16 : static_cast<std::uint32_t>(__builtin_ctz(longer)) + 1;
      const std::uint64_t span =
          ((std::uint64_t{1} << (2 * upto)) - 1) & ~((std::uint64_t{1} << (2 * lane)) - 1);
      const auto take = static_cast<std::uint32_t>(pieces & span);
      if (count_ + 32 > kQueue) add_pieces();
      const auto low = static_cast<__mmask16>(take);
      const auto high = static_cast<__mmask16>(take >> 16);
      // The count is read once: the stores below may alias it as far as the compiler knows.
      const std::uint32_t base = count_;
      const std::uint32_t at = base + static_cast<std::uint32_t>(__builtin_popcount(low));
      count_ = at + static_cast<std::uint32_t>(__builtin_popcount(high));
      _mm512_storeu_ps(x_ + base, _mm512_maskz_compress_ps(low, xs[0]));
      _mm512_storeu_ps(x_ + at, _mm512_maskz_compress_ps(high, xs[1]));
      _mm512_storeu_ps(xnext_ + base, _mm512_maskz_compress_ps(low, xns[0]));
      _mm512_storeu_ps(xnext_ + at, _mm512_maskz_compress_ps(high, xns[1]));
      _mm512_storeu_ps(d_ + base, _mm512_maskz_compress_ps(low, ds[0]));
      _mm512_storeu_ps(d_ + at, _mm512_maskz_compress_ps(high, ds[1]));
      _mm512_storeu_si512(start_ + base, _mm512_maskz_compress_epi32(low, starts[0]));
      _mm512_storeu_si512(start_ + at, _mm512_maskz_compress_epi32(high, starts[1]));
      if (longer == 0) break;
      // The further rows of the segment in lane upto − 1.
      alignas(64) std::int32_t ri[16], ei[16];
      alignas(64) float xf[16], yf[16], ef[16], sf[16], df[16];
      _mm512_store_si512(ri, r2);
      _mm512_store_si512(ei, rend);
      _mm512_store_ps(xf, x2);
      _mm512_store_ps(yf, y2);
      _mm512_store_ps(ef, yend);
      _mm512_store_ps(sf, dxdy);
      _mm512_store_ps(df, dir);
      const std::uint32_t j = upto - 1;
      queue_rows(ri[j], ei[j], xf[j], yf[j], ef[j], sf[j], df[j]);
      longer &= static_cast<__mmask16>(longer - 1);
      lane = upto;
    }
  }
  lines_ = 0;
}

// The segments of a polyline queued as line queues them, its points converted to 32-bit floats
// eight at a time, each once. A point that is not a finite float sends the segments from the
// current run on through line, which takes such a segment after everything queued before it.
CORVANTHEL_RASTER_WIDE void Coverage::queue_polyline(const double* xs, const double* ys,
                                                     std::uint32_t n) {
  alignas(64) float px[kLines + 16];
  alignas(64) float py[kLines + 16];
  std::uint32_t i = 0;
  while (i < n) {
    if (lines_ == kLines) cut_lines();
    // Segments i to i + m − 1, points i to i + m.
    const std::uint32_t m = std::min(n - i, kLines - lines_);
    __mmask8 bad = 0;
    for (std::uint32_t j = 0; j <= m; j += 8) {
      const std::uint32_t left = m + 1 - j;
      const auto live = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
      const __m256 x = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(live, xs + i + j));
      const __m256 y = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(live, ys + i + j));
      _mm256_store_ps(px + j, x);
      _mm256_store_ps(py + j, y);
      const __m256 finite = _mm256_add_ps(_mm256_sub_ps(x, x), _mm256_sub_ps(y, y));
      bad |= live & _mm256_cmp_ps_mask(finite, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    }
    if (bad != 0) {
      for (; i < n; ++i) Coverage::line({xs[i], ys[i]}, {xs[i + 1], ys[i + 1]});
      return;
    }
    for (std::uint32_t j = 0; j < m; j += 16) {
      const std::uint32_t left = m - j;
      const auto live = static_cast<__mmask16>(left >= 16 ? 0xffff : (1u << left) - 1);
      _mm512_mask_storeu_ps(from_x_ + lines_ + j, live, _mm512_maskz_loadu_ps(live, px + j));
      _mm512_mask_storeu_ps(from_y_ + lines_ + j, live, _mm512_maskz_loadu_ps(live, py + j));
      _mm512_mask_storeu_ps(to_x_ + lines_ + j, live, _mm512_maskz_loadu_ps(live, px + j + 1));
      _mm512_mask_storeu_ps(to_y_ + lines_ + j, live, _mm512_maskz_loadu_ps(live, py + j + 1));
    }
    lines_ += m;
    i += m;
  }
}

// add_pieces sixteen pieces at a time, each lane with the operations of a lane there.
CORVANTHEL_RASTER_WIDE void Coverage::add_pieces_by_sixteens() {
  const __m512 w = _mm512_set1_ps(wf_);
  const __m512 zero = _mm512_setzero_ps();
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512i ione = _mm512_set1_epi32(1);
  const __m512i two = _mm512_set1_epi32(2);
  float* const cells = cells_.data();
  for (std::uint32_t k = 0; k < count_; k += 16) {
    const std::uint32_t n = std::min<std::uint32_t>(16, count_ - k);
    const auto live = static_cast<__mmask16>(n == 16 ? 0xffff : (1u << n) - 1);
    const __m512 x = _mm512_maskz_loadu_ps(live, x_ + k);
    const __m512 xn = _mm512_maskz_loadu_ps(live, xnext_ + k);
    const __m512 d = _mm512_maskz_loadu_ps(live, d_ + k);
    const __m512 xa = _mm512_min_ps(w, _mm512_max_ps(zero, _mm512_min_ps(xn, x)));
    const __m512 xb = _mm512_min_ps(w, _mm512_max_ps(zero, _mm512_max_ps(xn, x)));
    const __m512i i0 = _mm512_cvttps_epi32(xa);
    const __m512i t1 = _mm512_cvttps_epi32(xb);
    const __m512i i1 = _mm512_mask_add_epi32(
        t1, _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(t1), xb, _CMP_LT_OQ), t1, ione);
    const __m512 fa = _mm512_cvtepi32_ps(i0);
    const __m512i span = _mm512_sub_epi32(i1, i0);
    const __mmask16 one_column = _mm512_cmplt_epi32_mask(span, two);
    const unsigned wide = live & _mm512_cmpgt_epi32_mask(span, two);
    const __m512 m = _mm512_sub_ps(_mm512_mul_ps(half, _mm512_add_ps(xa, xb)), fa);
    const __m512 dm = _mm512_mul_ps(d, m);
    const __m512 left = _mm512_sub_ps(d, dm);
    const __m512 s = _mm512_div_ps(one, _mm512_sub_ps(xb, xa));
    const __m512 g0 = _mm512_sub_ps(one, _mm512_sub_ps(xa, fa));
    const __m512 a0 = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(half, s), g0), g0);
    const __m512 f1 = _mm512_add_ps(_mm512_sub_ps(xb, _mm512_cvtepi32_ps(i1)), one);
    const __m512 am = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(half, s), f1), f1);
    const __m512 mid = _mm512_mul_ps(d, _mm512_sub_ps(_mm512_sub_ps(one, a0), am));
    alignas(64) float v0[16], v1[16], v2[16];
    alignas(64) std::int32_t first[16];
    _mm512_store_ps(v0, _mm512_mask_blend_ps(one_column, _mm512_mul_ps(d, a0), left));
    _mm512_store_ps(v1, _mm512_mask_blend_ps(one_column, mid, dm));
    _mm512_store_ps(v2,
                    _mm512_maskz_mov_ps(static_cast<__mmask16>(~one_column), _mm512_mul_ps(d, am)));
    _mm512_store_si512(first, _mm512_add_epi32(_mm512_maskz_loadu_epi32(live, start_ + k), i0));
    if (wide == 0 && n == 16) {
      for (std::uint32_t j = 0; j < 16; ++j) {
        add_three(cells + first[j], v0[j], v1[j], v2[j]);
      }
      continue;
    }
    // A piece over more than two columns adds d·a0, d·(a1 − a0), d·s to each column up to the
    // one before its last, d·(1 − a2 − am) to that one and d·am to its last, as add_wide does.
    alignas(64) float second[16], each[16], last[16];
    alignas(64) std::int32_t columns[16];
    if (wide != 0) {
      const __m512 a1 =
          _mm512_mul_ps(s, _mm512_sub_ps(_mm512_set1_ps(1.5f), _mm512_sub_ps(xa, fa)));
      const __m512 a2 = _mm512_add_ps(
          a1, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(span, _mm512_set1_epi32(3))), s));
      _mm512_store_ps(second, _mm512_mul_ps(d, _mm512_sub_ps(a1, a0)));
      _mm512_store_ps(each, _mm512_mul_ps(d, s));
      _mm512_store_ps(last, _mm512_mul_ps(d, _mm512_sub_ps(_mm512_sub_ps(one, a2), am)));
      _mm512_store_si512(columns, span);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      float* c = cells + first[j];
      if ((wide >> j & 1) == 0) {
        add_three(c, v0[j], v1[j], v2[j]);
      } else {
        const std::int32_t span_j = columns[j];
        c[0] += v0[j];
        c[1] += second[j];
        for (std::int32_t t = 2; t < span_j - 1; ++t) c[t] += each[j];
        c[span_j - 1] += last[j];
        c[span_j] += v2[j];
      }
    }
  }
  count_ = 0;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void Coverage::add_pieces() {
  // The queued pieces four at a time: each lane computes what line_now computes for one row
  // piece, with the same operations in the same order (NaN cannot occur, so the packed min and
  // max agree with std::min, std::max and std::clamp). A piece over one column adds its two
  // values and a zero to the third cell, one over two columns its three values, so both take
  // the same three additions; wider pieces take add_wide. The additions are made piece by
  // piece in the queue's order, the order in which line_now would have made them.
  if (wide_) return add_pieces_by_sixteens();
  const __m128 w = _mm_set1_ps(wf_);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i two = _mm_set1_epi32(2);
  float* const cells = cells_.data();
  // The lanes after the last piece of the last group hold zeros, computed and left unused.
  for (std::uint32_t j = count_; j % 4 != 0; ++j) {
    x_[j] = xnext_[j] = d_[j] = 0.0f;
    start_[j] = 0;
  }
  for (std::uint32_t k = 0; k < count_; k += 4) {
    const __m128 x = _mm_load_ps(x_ + k);
    const __m128 xn = _mm_load_ps(xnext_ + k);
    const __m128 d = _mm_load_ps(d_ + k);
    const __m128 xa = _mm_min_ps(w, _mm_max_ps(zero, _mm_min_ps(xn, x)));
    const __m128 xb = _mm_min_ps(w, _mm_max_ps(zero, _mm_max_ps(xn, x)));
    const __m128i i0 = _mm_cvttps_epi32(xa);
    const __m128i t1 = _mm_cvttps_epi32(xb);
    const __m128i i1 = _mm_sub_epi32(t1, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t1), xb)));
    const __m128 fa = _mm_cvtepi32_ps(i0);
    const __m128i span = _mm_sub_epi32(i1, i0);
    const __m128 one_column = _mm_castsi128_ps(_mm_cmplt_epi32(span, two));
    const int wide = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(span, two)));
    // One column: d − d·m and d·m.
    const __m128 m = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(xa, xb)), fa);
    const __m128 dm = _mm_mul_ps(d, m);
    const __m128 left = _mm_sub_ps(d, dm);
    // Two columns: d·a0, d·(1 − a0 − am) and d·am.
    const __m128 s = _mm_div_ps(one, _mm_sub_ps(xb, xa));
    const __m128 g0 = _mm_sub_ps(one, _mm_sub_ps(xa, fa));
    const __m128 a0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), g0), g0);
    const __m128 f1 = _mm_add_ps(_mm_sub_ps(xb, _mm_cvtepi32_ps(i1)), one);
    const __m128 am = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), f1), f1);
    const __m128 mid = _mm_mul_ps(d, _mm_sub_ps(_mm_sub_ps(one, a0), am));
    alignas(16) float v0[4], v1[4], v2[4];
    alignas(16) std::int32_t first[4];
    _mm_store_ps(
        v0, _mm_or_ps(_mm_and_ps(one_column, left), _mm_andnot_ps(one_column, _mm_mul_ps(d, a0))));
    _mm_store_ps(v1, _mm_or_ps(_mm_and_ps(one_column, dm), _mm_andnot_ps(one_column, mid)));
    _mm_store_ps(v2, _mm_andnot_ps(one_column, _mm_mul_ps(d, am)));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(first),
        _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(start_ + k)), i0));
    const std::uint32_t n = std::min<std::uint32_t>(4, count_ - k);
    if (wide == 0 && n == 4) {
      for (std::uint32_t j = 0; j < 4; ++j) {
        add_three(cells + first[j], v0[j], v1[j], v2[j]);
      }
      continue;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      if ((wide >> j & 1) == 0) {
        add_three(cells + first[j], v0[j], v1[j], v2[j]);
      } else {
        add_wide(cells + start_[k + j], x_[k + j], xnext_[k + j], d_[k + j]);
      }
    }
  }
  count_ = 0;
}

// A row piece over more than two columns, as line_now adds it.
void Coverage::add_wide(float* row, float x, float xnext, float d) const {
  const float w = static_cast<float>(width_);
  const float xa = std::clamp(std::min(x, xnext), 0.0f, w);
  const float xbr = std::clamp(std::max(x, xnext), 0.0f, w);
  const std::int64_t i0 = floor_index(xa);
  const std::int64_t i1 = ceil_index(xbr);
  const float fa = static_cast<float>(i0);
  const float s = 1.0f / (xbr - xa);
  const float f0 = xa - fa;
  const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
  const float f1 = xbr - static_cast<float>(i1) + 1.0f;
  const float am = 0.5f * s * f1 * f1;
  row[i0] += d * a0;
  const float a1 = s * (1.5f - f0);
  row[i0 + 1] += d * (a1 - a0);
  const float ds = d * s;
  for (std::int64_t k = i0 + 2; k < i1 - 1; ++k) row[k] += ds;
  const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
  row[i1 - 1] += d * (1.0f - a2 - am);
  row[i1] += d * am;
}

void Coverage::line_now(Pt from, Pt to) {
  if (from.y == to.y) return;
  if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
      !std::isfinite(to.y))
    return;
  const float dir = from.y < to.y ? 1.0f : -1.0f;
  const Pt& top = from.y < to.y ? from : to;
  const Pt& bottom = from.y < to.y ? to : from;
  const float yt = static_cast<float>(top.y);
  const float xt = static_cast<float>(top.x);
  const float yb = static_cast<float>(bottom.y);
  const float xb = static_cast<float>(bottom.x);
  const float h = static_cast<float>(height_);
  const float w = static_cast<float>(width_);
  if (yb <= 0.0f || yt >= h) return;
  const float ystart = std::max(yt, 0.0f);
  const float yend = std::min(yb, h);
  if (ystart >= yend) return;
  std::int64_t r = floor_index(ystart);
  float* cells = cells_.data() + static_cast<std::size_t>(r) * width_;
  float ycur = ystart;
  if (xt == xb && height_ <= (std::size_t{1} << 24)) {
    // A vertical edge (a stem) touches the same two cells of every row; every row between its
    // first and last is whole (its height 1 exactly while row numbers are exact floats), so those
    // rows all receive the same two values. The sums are those of the general loop below.
    const float xa = std::clamp(xt, 0.0f, w);
    const std::int64_t i0 = floor_index(xa);
    const float m = 0.5f * (xa + xa) - static_cast<float>(i0);
    auto add = [&](float d) {
      cells[i0] += d - d * m;
      cells[i0 + 1] += d * m;
    };
    const float ynext = std::min(static_cast<float>(r + 1), yend);
    add(dir * (ynext - ycur));
    if (!(ynext < yend)) return;
    ++r;
    cells += width_;
    const float whole0 = dir - dir * m;
    const float whole1 = dir * m;
    for (; static_cast<float>(r + 1) < yend; ++r, cells += width_) {
      cells[i0] += whole0;
      cells[i0 + 1] += whole1;
    }
    add(dir * (yend - static_cast<float>(r)));
    return;
  }
  const float dxdy = (xb - xt) / (yb - yt);
  float x = yt < 0.0f ? xt - yt * dxdy : xt;
  while (true) {
    const float ynext = std::min(static_cast<float>(r + 1), yend);
    const float dy = ynext - ycur;
    const float xnext = x + dxdy * dy;
    const float d = dir * dy;
    const float xa = std::clamp(std::min(x, xnext), 0.0f, w);
    const float xbr = std::clamp(std::max(x, xnext), 0.0f, w);
    const std::int64_t i0 = floor_index(xa);
    const std::int64_t i1 = ceil_index(xbr);
    const float fa = static_cast<float>(i0);
    if (i1 <= i0 + 1) {
      const float m = 0.5f * (xa + xbr) - fa;
      cells[i0] += d - d * m;
      cells[i0 + 1] += d * m;
    } else {
      const float s = 1.0f / (xbr - xa);
      const float f0 = xa - fa;
      const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
      const float f1 = xbr - static_cast<float>(i1) + 1.0f;
      const float am = 0.5f * s * f1 * f1;
      cells[i0] += d * a0;
      if (i1 == i0 + 2) {
        cells[i0 + 1] += d * (1.0f - a0 - am);
      } else {
        const float a1 = s * (1.5f - f0);
        cells[i0 + 1] += d * (a1 - a0);
        const float ds = d * s;
        for (std::int64_t k = i0 + 2; k < i1 - 1; ++k) cells[k] += ds;
        const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
        cells[i1 - 1] += d * (1.0f - a2 - am);
      }
      cells[i1] += d * am;
    }
    x = xnext;
    ycur = ynext;
    ++r;
    cells += width_;
    if (!(ynext < yend)) break;
  }
}

namespace {

// min(|s|, 1) in each lane, as std::min(std::abs(s), 1.0f) gives it (a NaN stays).
inline __m128 coverage_of(__m128 s) {
  const __m128 magnitude = _mm_and_ps(s, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  return _mm_min_ps(_mm_set1_ps(1.0f), magnitude);
}

// The running sum of the cells in place, each cell replaced by min(|sum|, 1) once it is read.
// Cells that are all zero leave the sum as it is (adding ±0 to it changes no coverage), so eight
// of them (then four, near the end) take the current coverage in whole stores instead of a chain
// of dependent additions.
void running_coverage(float* c, std::size_t n) {
  float sum = 0.0f;
  std::size_t i = 0;
  const __m128 zero = _mm_setzero_ps();
  for (; i + 8 <= n; i += 8) {
    const __m128 v0 = _mm_loadu_ps(c + i);
    const __m128 v1 = _mm_loadu_ps(c + i + 4);
    if (_mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(v0, zero), _mm_cmpneq_ps(v1, zero))) == 0) {
      const __m128 cov = _mm_set1_ps(std::min(std::abs(sum), 1.0f));
      _mm_storeu_ps(c + i, cov);
      _mm_storeu_ps(c + i + 4, cov);
      continue;
    }
    // The eight running sums in a chain of scalar additions, their coverage four at a time.
    const float s0 = sum + c[i];
    const float s1 = s0 + c[i + 1];
    const float s2 = s1 + c[i + 2];
    const float s3 = s2 + c[i + 3];
    const float s4 = s3 + c[i + 4];
    const float s5 = s4 + c[i + 5];
    const float s6 = s5 + c[i + 6];
    const float s7 = s6 + c[i + 7];
    sum = s7;
    _mm_storeu_ps(c + i, coverage_of(_mm_setr_ps(s0, s1, s2, s3)));
    _mm_storeu_ps(c + i + 4, coverage_of(_mm_setr_ps(s4, s5, s6, s7)));
  }
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(c + i);
    if (_mm_movemask_ps(_mm_cmpneq_ps(v, zero)) == 0) {
      _mm_storeu_ps(c + i, _mm_set1_ps(std::min(std::abs(sum), 1.0f)));
      continue;
    }
    for (std::size_t k = i; k < i + 4; ++k) {
      sum += c[k];
      c[k] = std::min(std::abs(sum), 1.0f);
    }
  }
  for (; i < n; ++i) {
    sum += c[i];
    c[i] = std::min(std::abs(sum), 1.0f);
  }
}

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// running_coverage with the chain of additions over the non-zero cells alone: a glyph's cells are
// mostly zeros, and adding one changes no sum. Blocks of cells are taken in three passes: the
// non-zero cells of each run of sixteen are packed into a list (and which of the sixteen they
// were kept as a mask); the running sums of that list are taken one by one, in the cells' order,
// so every sum is the same float as cell by cell; and each cell then takes the sum after the last
// non-zero cell at or before it (the sum before the run for the zeros ahead of its first), picked
// out of the list by the count of mask bits up to its lane.
CORVANTHEL_RASTER_WIDE void running_coverage_by_sixteens(float* c, std::size_t n) {
  constexpr std::size_t kBlock = 1024;
  alignas(64) float values[kBlock + 16];
  // sums[0] is the sum before the block, sums[k + 1] the sum after its k-th non-zero cell; the
  // loads of a run read up to 32 entries from its first.
  alignas(64) float sums[kBlock + 32];
  std::uint16_t masks[kBlock / 16];
  const __m512 zero = _mm512_setzero_ps();
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512i magnitude = _mm512_set1_epi32(0x7fffffff);
  const __m512i up_to_lane = _mm512_setr_epi32(0x1, 0x3, 0x7, 0xf, 0x1f, 0x3f, 0x7f, 0xff, 0x1ff,
                                               0x3ff, 0x7ff, 0xfff, 0x1fff, 0x3fff, 0x7fff, 0xffff);
  float sum = 0.0f;
  for (std::size_t first = 0; first < n; first += kBlock) {
    const std::size_t size = std::min(kBlock, n - first);
    const std::size_t runs = (size + 15) / 16;
    float* const block = c + first;
    // The lanes of a last, short run past the buffer's end read as zeros and are not stored.
    const auto live = [&](std::size_t run) {
      const std::size_t left = size - run * 16;
      return left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
    };
    std::size_t count = 0;
    for (std::size_t run = 0; run < runs; ++run) {
      const __m512 v = _mm512_maskz_loadu_ps(live(run), block + run * 16);
      const __mmask16 m = _mm512_cmpneq_ps_mask(v, zero);
      masks[run] = m;
      _mm512_storeu_ps(values + count, _mm512_maskz_compress_ps(m, v));
      count += static_cast<std::size_t>(__builtin_popcount(m));
    }
    sums[0] = sum;
    for (std::size_t k = 0; k < count; ++k) {
      sum = sum + values[k];
      sums[k + 1] = sum;
    }
    std::size_t at = 0;
    for (std::size_t run = 0; run < runs; ++run) {
      const unsigned m = masks[run];
      const __m512i rank =
          _mm512_popcnt_epi32(_mm512_and_si512(_mm512_set1_epi32(static_cast<int>(m)), up_to_lane));
      const __m512 s =
          _mm512_permutex2var_ps(_mm512_loadu_ps(sums + at), rank, _mm512_loadu_ps(sums + at + 16));
      // min(|s|, 1) as coverage_of takes it.
      const __mmask16 stored = live(run);
      const __m512 cov = _mm512_maskz_min_ps(
          stored, one, _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(s), magnitude)));
      _mm512_mask_storeu_ps(block + run * 16, stored, cov);
      at += static_cast<std::size_t>(__builtin_popcount(m));
    }
  }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

std::vector<float> Coverage::finish() && {
  // In place: the cells' buffer becomes the result instead of a second one allocated and zeroed.
  flush();
  const std::size_t n = width_ * height_;
  if (wide_lanes())
    running_coverage_by_sixteens(cells_.data(), n);
  else
    running_coverage(cells_.data(), n);
  cells_.resize(n);
  return std::move(cells_);
}

void Bounds::add(Pt p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (!any) {
    min = max = p;
    any = true;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y)};
}

void Bounds::line(Pt from, Pt to) {
  add(from);
  add(to);
}

Pt Pen::map(float xf, float yf) const {
  const double x = xf;
  const double y = yf;
  return {t_[0] * x + t_[2] * y + t_[4], t_[1] * x + t_[3] * y + t_[5]};
}

std::uint32_t Pen::pieces(Pt d) const {
  // The root estimated in 32-bit floats first, within 1e-6 of the exact formula's: a count more
  // than 1e-5 from a whole number is that formula's count, and a root below 0.99 gives one
  // piece. Only counts near a whole number, or lengths outside the range of floats, take the
  // formula in doubles.
  const double h2 = d.x * d.x + d.y * d.y;
  if (h2 < 1e30) {
    const float u = std::sqrt(root_scale_ * std::sqrt(static_cast<float>(h2)));
    if (u < 0.99f) return 1;
    if (u < 99.0f) {
      const auto t = static_cast<float>(static_cast<std::int32_t>(u));
      const float up = t < u ? t + 1.0f : t;
      if (up - u > 1e-5f * up && u - (up - 1.0f) > 1e-5f * up)
        return static_cast<std::uint32_t>(up);
    }
  }
  return exact_pieces(d);
}

std::uint32_t Pen::exact_pieces(Pt d) const {
  // sqrt(x² + y²) is within a few ulps of hypot; its count is the same unless the root lands
  // within that error of a whole number, where the exact formula decides. Lengths whose squares
  // overflow or leave the normal range take the exact formula too.
  const double h2 = d.x * d.x + d.y * d.y;
  if (h2 >= 1e-300 && h2 <= 1e300) {
    const double u = std::sqrt(0.75 * std::sqrt(h2) / tolerance_);
    const double up = std::ceil(u);
    if (up - u > 1e-9 * up && u - (up - 1.0) > 1e-9 * up && up < double{kMaxPieces}) {
      return up < 1.0 ? 1u : static_cast<std::uint32_t>(up);
    }
  }
  const double v = std::ceil(std::sqrt(0.75 * std::hypot(d.x, d.y) / tolerance_));
  std::uint32_t n = 0;
  if (v > 0.0) n = v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  return n == 0 ? 1 : std::min(n, kMaxPieces);
}

void Pen::move_to(float x, float y) {
  if (current_ != start_) sink_.line(current_, start_);
  start_ = current_ = map(x, y);
}

void Pen::line_to(float x, float y) {
  const Pt p = map(x, y);
  sink_.line(current_, p);
  current_ = p;
}

void Pen::close() {
  if (current_ != start_) {
    sink_.line(current_, start_);
    current_ = start_;
  }
}

namespace {

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The points of quad_to and cubic_to at t = i / n for i from 1 to n, eight at a time, each lane
// with the operations of a lane there.
CORVANTHEL_RASTER_WIDE void quad_points_by_eights(Pt p0, Pt p1, Pt p2, const double* ts,
                                                  std::uint32_t n, double* xs, double* ys) {
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
  const __m512d x0 = _mm512_set1_pd(p0.x), x1 = _mm512_set1_pd(p1.x), x2 = _mm512_set1_pd(p2.x);
  const __m512d y0 = _mm512_set1_pd(p0.y), y1 = _mm512_set1_pd(p1.y), y2 = _mm512_set1_pd(p2.y);
  for (std::uint32_t i = 1; i <= n; i += 8) {
    const std::uint32_t left = n + 1 - i;
    const auto live = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
    const __m512d t = _mm512_maskz_loadu_pd(live, ts + i);
    const __m512d u = _mm512_sub_pd(one, t);
    const __m512d w0 = _mm512_mul_pd(u, u);
    const __m512d w1 = _mm512_mul_pd(_mm512_mul_pd(two, t), u);
    const __m512d w2 = _mm512_mul_pd(t, t);
    _mm512_mask_storeu_pd(xs + i, live,
                          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(w0, x0), _mm512_mul_pd(w1, x1)),
                                        _mm512_mul_pd(w2, x2)));
    _mm512_mask_storeu_pd(ys + i, live,
                          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(w0, y0), _mm512_mul_pd(w1, y1)),
                                        _mm512_mul_pd(w2, y2)));
  }
}

CORVANTHEL_RASTER_WIDE void cubic_points_by_eights(Pt p0, Pt p1, Pt p2, Pt p3, const double* ts,
                                                   std::uint32_t n, double* xs, double* ys) {
  const __m512d one = _mm512_set1_pd(1.0), three = _mm512_set1_pd(3.0);
  const __m512d x0 = _mm512_set1_pd(p0.x), x1 = _mm512_set1_pd(p1.x), x2 = _mm512_set1_pd(p2.x),
                x3 = _mm512_set1_pd(p3.x);
  const __m512d y0 = _mm512_set1_pd(p0.y), y1 = _mm512_set1_pd(p1.y), y2 = _mm512_set1_pd(p2.y),
                y3 = _mm512_set1_pd(p3.y);
  for (std::uint32_t i = 1; i <= n; i += 8) {
    const std::uint32_t left = n + 1 - i;
    const auto live = static_cast<__mmask8>(left >= 8 ? 0xff : (1u << left) - 1);
    const __m512d t = _mm512_maskz_loadu_pd(live, ts + i);
    const __m512d u = _mm512_sub_pd(one, t);
    const __m512d t3 = _mm512_mul_pd(three, t);
    const __m512d w0 = _mm512_mul_pd(_mm512_mul_pd(u, u), u);
    const __m512d w1 = _mm512_mul_pd(_mm512_mul_pd(t3, u), u);
    const __m512d w2 = _mm512_mul_pd(_mm512_mul_pd(t3, t), u);
    const __m512d w3 = _mm512_mul_pd(_mm512_mul_pd(t, t), t);
    _mm512_mask_storeu_pd(
        xs + i, live,
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(w0, x0), _mm512_mul_pd(w1, x1)),
                                    _mm512_mul_pd(w2, x2)),
                      _mm512_mul_pd(w3, x3)));
    _mm512_mask_storeu_pd(
        ys + i, live,
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(w0, y0), _mm512_mul_pd(w1, y1)),
                                    _mm512_mul_pd(w2, y2)),
                      _mm512_mul_pd(w3, y3)));
  }
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

// The points of a flattened curve are evaluated two at a time, t = i / n and t = (i + 1) / n in
// the two lanes of one register. Each lane performs exactly the operations of the scalar formula,
// in the same order, so every point is the same double as when computed alone. The pair loop
// may compute one point past n, which the arrays have room for and nothing reads.
void Pen::quad_to(float cx, float cy, float x, float y) {
  const Pt p0 = current_;
  const Pt p1 = map(cx, cy);
  const Pt p2 = map(x, y);
  const std::uint32_t n = pieces({p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y});
  // The points at i / n, all evaluated before any is drawn. Each piece starts where the last one
  // ended. Q(t) = u²·P0 + 2tu·P1 + t²·P2 with u = 1 − t.
  alignas(16) double xs[kMaxPieces + 2], ys[kMaxPieces + 2];
  xs[0] = p0.x;
  ys[0] = p0.y;
  const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
  const __m128d x0 = _mm_set1_pd(p0.x), x1 = _mm_set1_pd(p1.x), x2 = _mm_set1_pd(p2.x);
  const __m128d y0 = _mm_set1_pd(p0.y), y1 = _mm_set1_pd(p1.y), y2 = _mm_set1_pd(p2.y);
  const double* const ts = steps(n);
  if (wide_lanes()) {
    quad_points_by_eights(p0, p1, p2, ts, n, xs, ys);
    sink_.polyline(xs, ys, n);
    current_ = {xs[n], ys[n]};
    return;
  }
  for (std::uint32_t i = 1; i <= n; i += 2) {
    const __m128d t = _mm_loadu_pd(ts + i);
    const __m128d u = _mm_sub_pd(one, t);
    const __m128d w0 = _mm_mul_pd(u, u);
    const __m128d w1 = _mm_mul_pd(_mm_mul_pd(two, t), u);
    const __m128d w2 = _mm_mul_pd(t, t);
    _mm_storeu_pd(
        xs + i, _mm_add_pd(_mm_add_pd(_mm_mul_pd(w0, x0), _mm_mul_pd(w1, x1)), _mm_mul_pd(w2, x2)));
    _mm_storeu_pd(
        ys + i, _mm_add_pd(_mm_add_pd(_mm_mul_pd(w0, y0), _mm_mul_pd(w1, y1)), _mm_mul_pd(w2, y2)));
  }
  sink_.polyline(xs, ys, n);
  current_ = {xs[n], ys[n]};
}

void Pen::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const Pt p0 = current_;
  const Pt p1 = map(c1x, c1y);
  const Pt p2 = map(c2x, c2y);
  const Pt p3 = map(x, y);
  const std::uint32_t n = std::max(pieces({p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y}),
                                   pieces({p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y}));
  // As quad_to: the points first, then the pieces. Q(t) = u³·P0 + 3tu²·P1 + 3t²u·P2 + t³·P3.
  alignas(16) double xs[kMaxPieces + 2], ys[kMaxPieces + 2];
  xs[0] = p0.x;
  ys[0] = p0.y;
  const __m128d one = _mm_set1_pd(1.0), three = _mm_set1_pd(3.0);
  const __m128d x0 = _mm_set1_pd(p0.x), x1 = _mm_set1_pd(p1.x), x2 = _mm_set1_pd(p2.x),
                x3 = _mm_set1_pd(p3.x);
  const __m128d y0 = _mm_set1_pd(p0.y), y1 = _mm_set1_pd(p1.y), y2 = _mm_set1_pd(p2.y),
                y3 = _mm_set1_pd(p3.y);
  const double* const ts = steps(n);
  if (wide_lanes()) {
    cubic_points_by_eights(p0, p1, p2, p3, ts, n, xs, ys);
    sink_.polyline(xs, ys, n);
    current_ = {xs[n], ys[n]};
    return;
  }
  for (std::uint32_t i = 1; i <= n; i += 2) {
    const __m128d t = _mm_loadu_pd(ts + i);
    const __m128d u = _mm_sub_pd(one, t);
    const __m128d t3 = _mm_mul_pd(three, t);
    const __m128d w0 = _mm_mul_pd(_mm_mul_pd(u, u), u);
    const __m128d w1 = _mm_mul_pd(_mm_mul_pd(t3, u), u);
    const __m128d w2 = _mm_mul_pd(_mm_mul_pd(t3, t), u);
    const __m128d w3 = _mm_mul_pd(_mm_mul_pd(t, t), t);
    _mm_storeu_pd(xs + i, _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(w0, x0), _mm_mul_pd(w1, x1)),
                                                _mm_mul_pd(w2, x2)),
                                     _mm_mul_pd(w3, x3)));
    _mm_storeu_pd(ys + i, _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(w0, y0), _mm_mul_pd(w1, y1)),
                                                _mm_mul_pd(w2, y2)),
                                     _mm_mul_pd(w3, y3)));
  }
  sink_.polyline(xs, ys, n);
  current_ = {xs[n], ys[n]};
}

}  // namespace corvanthel_text::raster
