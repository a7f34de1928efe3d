// The Sketch pattern effects: Graphic Pen, Halftone Pattern and Water Paper.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel_algo/artistic_sketch.hpp"
#include "corvanthel_algo/artistic_texture.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "gallery/artistic_rows.hpp"
#include "gallery/artistic_sketch_paint.hpp"

namespace corvanthel_algo::artistic_fx::sketch::pattern {

namespace {

using artistic::GalleryEffect;
using px8::Field;
using px8::Img;
using px8::Plane;

// Whether the pen's sixteen-lane loops run here (AVX-512 with byte and word lanes).
bool pen_lanes_wide() {
  static const bool wide = corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx512 &&
                           corvanthel_base::simd::has(corvanthel_base::simd::Feature::Avx512bw);
  return wide;
}

// g / 255 in single precision for every byte g.
constexpr std::array<float, 256> kPenGrey = [] {
  std::array<float, 256> t{};
  for (std::size_t g = 0; g < 256; ++g) t[g] = float(g) / 255.0f;
  return t;
}();

// Whether the pen steps between neighbouring greys a and b: |a / 255 − b / 255| > 0.0625 in
// single precision, which holds exactly where they differ by 16 or more.
constexpr bool pen_step(std::uint8_t a, std::uint8_t b) { return (a > b ? a - b : b - a) >= 16; }
static_assert([] {
  for (std::size_t a = 0; a < 256; ++a)
    for (std::size_t b = 0; b < 256; ++b) {
      const float d = kPenGrey[a] - kPenGrey[b];
      if (((d < 0 ? -d : d) > 0.0625f) != pen_step(std::uint8_t(a), std::uint8_t(b))) return false;
    }
  return true;
}());

// The greys ⌈(R + G + B) / 3⌉ of `count` pixels, and the sums of alpha times grey and of alpha
// over them (count at most 2^14, so neither 32-bit sum can overflow), eight pixels at a time;
// with kStore false, the sums alone.
template <bool kStore>
[[gnu::always_inline]] inline void pen_greys_of(const std::uint8_t* px, std::size_t count,
                                                std::uint8_t* grey, std::uint32_t& weighted,
                                                std::uint32_t& weight) {
  using VU = std::uint32_t __attribute__((vector_size(32)));
  using VB = std::uint8_t __attribute__((vector_size(8)));
  VU s{}, a{};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    VU p;
    std::memcpy(&p, px + i * 4, sizeof p);
    // ⌊x / 3⌋ = ⌊43691 x / 2^17⌋ for every x below 2^17.
    const VU g = (((p & 255) + (p >> 8 & 255) + (p >> 16 & 255) + 2) * 43691u) >> 17;
    if constexpr (kStore) {
      const VB bytes = __builtin_convertvector(g, VB);
      std::memcpy(grey + i, &bytes, sizeof bytes);
    }
    s += (p >> 24) * g;
    a += p >> 24;
  }
  std::uint32_t sum = 0, alpha = 0;
  for (std::size_t l = 0; l < 8; ++l) {
    sum += s[l];
    alpha += a[l];
  }
  for (; i < count; ++i) {
    const std::uint32_t g = (std::uint32_t(px[i * 4]) + px[i * 4 + 1] + px[i * 4 + 2] + 2) / 3;
    if constexpr (kStore) grey[i] = std::uint8_t(g);
    sum += px[i * 4 + 3] * g;
    alpha += px[i * 4 + 3];
  }
  weighted = sum;
  weight = alpha;
}

[[gnu::always_inline]] inline void pen_greys_body(const std::uint8_t* px, std::size_t count,
                                                  std::uint8_t* grey, std::uint32_t& weighted,
                                                  std::uint32_t& weight) {
  pen_greys_of<true>(px, count, grey, weighted, weight);
}

void pen_greys(const std::uint8_t* px, std::size_t count, std::uint8_t* grey,
               std::uint32_t& weighted, std::uint32_t& weight) {
  return corvanthel_base::simd::run_at_level<pen_greys_body>(px, count, grey, weighted, weight);
}

[[gnu::always_inline]] inline void pen_grey_sums_body(const std::uint8_t* px, std::size_t count,
                                                      std::uint32_t& weighted,
                                                      std::uint32_t& weight) {
  pen_greys_of<false>(px, count, nullptr, weighted, weight);
}

void pen_grey_sums(const std::uint8_t* px, std::size_t count, std::uint32_t& weighted,
                   std::uint32_t& weight) {
  return corvanthel_base::simd::run_at_level<pen_grey_sums_body>(px, count, weighted, weight);
}

// Each of sixteen 32-bit lanes made the least of itself and the lanes after it, `fill` standing
// for the lanes past the last: four shifted minimums. (By reference: a wide vector passed by
// value would take another calling convention in the units built without AVX-512.)
template <class VI>
[[gnu::always_inline]] inline void lanes_to_last_min(VI& v, const VI& fill) {
  VI s = __builtin_shufflevector(v, fill, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  v = v < s ? v : s;
  s = __builtin_shufflevector(v, fill, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
  v = v < s ? v : s;
  s = __builtin_shufflevector(v, fill, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
  v = v < s ? v : s;
  s = __builtin_shufflevector(v, fill, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                              23);
  v = v < s ? v : s;
}

// For a line of `count` greys (count > 0), each pixel's grey and how far from it the line is
// next cut, at most 255, two bytes a pixel side by side: a cut lies before each pixel whose grey
// steps from the one before it, and at the line's end. Sixteen pixels at a time from the last
// back, the next cut of each the least of the cuts past it in the sixteen and the next one past
// them, so that each sixteen waits on the ones after it only for that one number.
[[gnu::always_inline]] inline void pen_cuts_of(const std::uint8_t* grey, std::size_t count,
                                               std::uint8_t* out) {
  constexpr std::size_t kLanes = 16;
  using VI = std::int32_t __attribute__((vector_size(4 * kLanes)));
  using VB = std::uint8_t __attribute__((vector_size(kLanes)));
  using VS = std::int8_t __attribute__((vector_size(kLanes)));
  constexpr std::int32_t kNone = std::int32_t(1) << 30;
  std::int32_t next = std::int32_t(count);
  const VI lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const VI none = VI{} + kNone;
  std::size_t p = count;
  // The blocks [p − 16, p) whose first pixel has one before it.
  for (; p > kLanes; p -= kLanes) {
    const std::size_t first = p - kLanes;
    VB a, b;
    std::memcpy(&a, grey + first - 1, sizeof a);
    std::memcpy(&b, grey + first, sizeof b);
    const VB d = (a > b ? a : b) - (a > b ? b : a);
    const VI cut = __builtin_convertvector(reinterpret_cast<VS>(d >= 16), VI);
    const VI at = std::int32_t(first) + lanes;
    const VI own = (at & cut) | (none & ~cut);
    // The least of the cuts past each lane in the sixteen, then of those and the next one after.
    VI past =
        __builtin_shufflevector(own, none, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    lanes_to_last_min(past, none);
    const std::int32_t in_block = std::min(own[0], past[0]);
    const VI later = VI{} + next;
    past = past < later ? past : later;
    next = std::min(in_block, next);
    const VI far = past - at;
    const VB span = __builtin_convertvector(far < 255 ? far : VI{} + 255, VB);
    using VP = std::uint8_t __attribute__((vector_size(2 * kLanes)));
    const VP pairs =
        __builtin_shufflevector(b, span, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23, 8,
                                24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(out + 2 * first, &pairs, sizeof pairs);
  }
  for (std::size_t i = p; i-- > 0;) {
    out[2 * i] = grey[i];
    out[2 * i + 1] = std::uint8_t(std::min<std::int32_t>(next - std::int32_t(i), 255));
    if (i > 0 && pen_step(grey[i - 1], grey[i])) next = std::int32_t(i);
  }
}

__attribute__((target("avx512f,avx512bw"))) void pen_cuts_wide(const std::uint8_t* grey,
                                                               std::size_t count,
                                                               std::uint8_t* out) {
  pen_cuts_of(grey, count, out);
}

[[gnu::always_inline]] inline void pen_cuts_narrow_body(const std::uint8_t* grey, std::size_t count,
                                                        std::uint8_t* out) {
  pen_cuts_of(grey, count, out);
}

void pen_cuts_narrow(const std::uint8_t* grey, std::size_t count, std::uint8_t* out) {
  return corvanthel_base::simd::run_at_level<pen_cuts_narrow_body>(grey, count, out);
}

void pen_cuts(const std::uint8_t* grey, std::size_t count, std::uint8_t* out) {
  const bool wide = pen_lanes_wide();
  if (wide)
    pen_cuts_wide(grey, count, out);
  else
    pen_cuts_narrow(grey, count, out);
}

// The state a pen stroke carries from pixel to pixel along a line.
struct Pen {
  bool has_previous = false;
  float previous = 0.0f;
  std::int64_t run = 0;
  std::uint8_t ink = 255;
};

// The draws past a window's last that its last runs may count: more than the longest run a
// stroke can have (below 200).
constexpr std::size_t kPenLookahead = 250;

// The top sixteen bits of the 33-bit sums of mixes a and b, lane by lane, each sum halved exactly
// in 32 bits first. (By reference, as lanes_to_last_min.)
template <typename V>
[[gnu::always_inline]] inline void pen_pair_tops(const V& a, const V& b, V& top) {
  top = ((a >> 1) + (b >> 1) + (a & b & 1)) >> 16;
}

std::uint16_t pen_pair_top(std::uint32_t a, std::uint32_t b) {
  std::uint32_t top = 0;
  pen_pair_tops(a, b, top);
  return std::uint16_t(top);
}

// For the draws whose mixes are given, `size` + 3 + kPenLookahead of them: the pixels cover[p]
// that a stroke starting at draw p spans when nothing cuts it short, min(R + 1, m + 2), R being
// ⌊u³ × 1.3 × strokes⌋ of draw p + 2 (u the draw, mix / 2^32; strokes at most 153, so R is below
// 200) and m the run of draws above 0.1 from draw p + 3 on, which ends at the next draw at most
// 0.1 (or past the last). Eight at a time from the last draw back, each R as the pixel-by-pixel
// walk works it out and each next draw at most 0.1 as the least of the eight's own and the
// next eight's. Beside them, pair[p] for p < size + 2: the top sixteen bits of the sum of the
// mixes of draws p and p + 1, from the mixes the covers read.
[[gnu::always_inline]] inline void pen_cover_by_eights_body(const std::uint32_t* mix,
                                                            std::size_t size, double strokes,
                                                            std::uint8_t* cover,
                                                            std::uint16_t* pair) {
  using VW = std::uint32_t __attribute__((vector_size(32)));
  using VI = std::int32_t __attribute__((vector_size(32)));
  using VD = double __attribute__((vector_size(64)));
  using VB = std::uint8_t __attribute__((vector_size(32)));
  using VB8 = std::uint8_t __attribute__((vector_size(8)));
  // u > 0.1 exactly where the mix exceeds 429496729.
  static_assert(429496729.0 / 4294967296.0 <= 0.1 && 429496730.0 / 4294967296.0 > 0.1);
  constexpr std::uint32_t kLow = 429496729u;
  constexpr std::int32_t kNone = std::int32_t(1) << 30;
  const auto run = [&](std::uint32_t m) {
    const double u = double(m) / 4294967296.0;
    return static_cast<std::int64_t>((u * u * u) * 1.3 * strokes);
  };
  // The next draw at most 0.1 from draw p + 3 on, for the p last worked out.
  std::int32_t next = kNone;
  for (std::size_t i = size + 3 + kPenLookahead; i-- > size + 3;)
    if (mix[i] <= kLow) next = std::int32_t(i);
  std::size_t p = size;
  for (; p % 8 != 0; --p) {
    if (mix[p + 2] <= kLow) next = std::int32_t(p + 2);
    cover[p - 1] =
        std::uint8_t(std::min<std::int64_t>(run(mix[p + 1]) + 1, next - std::int32_t(p)));
    pair[p + 1] = pen_pair_top(mix[p + 1], mix[p + 2]);
  }
  const VI lanes = {0, 1, 2, 3, 4, 5, 6, 7};
  const VI none = VI{} + kNone;
  for (; p > 0; p -= 8) {
    const std::size_t first = p - 8;
    VW r, h;
    std::memcpy(&r, mix + first + 2, sizeof r);
    std::memcpy(&h, mix + first + 3, sizeof h);
    using VH = std::uint16_t __attribute__((vector_size(16)));
    VW top;
    pen_pair_tops(r, h, top);
    const VH tops = __builtin_convertvector(top, VH);
    std::memcpy(pair + first + 2, &tops, sizeof tops);
    const VI low = h <= kLow;
    VI at = ((std::int32_t(first + 3) + lanes) & low) | (none & ~low);
    // The least of each lane and the lanes after it, then of the next eight's first.
    VI later = __builtin_shufflevector(at, none, 1, 2, 3, 4, 5, 6, 7, 8);
    at = at < later ? at : later;
    later = __builtin_shufflevector(at, none, 2, 3, 4, 5, 6, 7, 8, 9);
    at = at < later ? at : later;
    later = __builtin_shufflevector(at, none, 4, 5, 6, 7, 8, 9, 10, 11);
    at = at < later ? at : later;
    later = VI{} + next;
    at = at < later ? at : later;
    next = at[0];
    // The mixes as doubles through the signed conversion, exactly: x − 2^31 fits a signed lane.
    const VI centred = reinterpret_cast<VI>(r ^ 0x80000000u);
    const VD u = (__builtin_convertvector(centred, VD) + 2147483648.0) / 4294967296.0;
    const VI runs = __builtin_convertvector((u * u * u) * 1.3 * strokes, VI);
    const VI ends = at - (std::int32_t(first) + lanes) - 1;
    const VI c = runs + 1 < ends ? runs + 1 : ends;
    const VB bytes = reinterpret_cast<VB>(c);
    const VB8 out = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(cover + first, &out, sizeof out);
  }
}

void pen_cover_by_eights(const std::uint32_t* mix, std::size_t size, double strokes,
                         std::uint8_t* cover, std::uint16_t* pair) {
  return corvanthel_base::simd::run_at_level<pen_cover_by_eights_body>(mix, size, strokes, cover,
                                                                       pair);
}

// The runs R = ⌊u³ × 1.3 × strokes⌋ of the mixes in each of the 64 ranges of 2^26 mixes (their
// top six bits), as pen_cover_by_eights works them out, one word a range: R at the range's first
// mix above the offset in the range of the last mix before R goes one up inside it (2^26 − 1,
// past every offset, where it does not). R never falls as the mix rises, so where no range holds
// two of its steps and R stays below 64 (`exact`; so for every stroke length up to 15, whose
// steps lie more than 2^26 apart) each mix's R is its range's first plus whether its offset is
// past that one.
struct PenRuns {
  static constexpr std::uint32_t kOffsets = (std::uint32_t(1) << 26) - 1;
  std::array<std::uint32_t, 64> ranges{};
  bool exact = true;
};

PenRuns pen_runs(double strokes) {
  const auto run = [&](std::uint32_t m) {
    const double u = double(m) / 4294967296.0;
    return static_cast<std::int64_t>((u * u * u) * 1.3 * strokes);
  };
  PenRuns t;
  for (std::uint32_t b = 0; b < 64; ++b) {
    const std::uint32_t lo = b << 26, hi = lo + PenRuns::kOffsets;
    const std::int64_t r = run(lo);
    std::uint32_t last = PenRuns::kOffsets;
    if (run(hi) > r + 1 || run(hi) >= 64) t.exact = false;
    if (run(hi) > r) {
      // The first mix past lo whose R is above r.
      std::uint32_t a = lo, z = hi;
      while (z - a > 1) {
        const std::uint32_t mid = a + (z - a) / 2;
        (run(mid) > r ? z : a) = mid;
      }
      last = z - 1 - lo;
    }
    t.ranges[b] = std::uint32_t(std::min<std::int64_t>(r, 63)) << 26 | last;
  }
  return t;
}

// pen_cover_by_eights sixteen draws at a time, each R from the table of runs, whose `exact`
// holds.
__attribute__((target("avx512f,avx512bw"))) void pen_cover_by_sixteens(const std::uint32_t* mix,
                                                                       std::size_t size,
                                                                       const PenRuns& runs,
                                                                       std::uint8_t* cover,
                                                                       std::uint16_t* pair) {
  using VW = std::uint32_t __attribute__((vector_size(64)));
  using VI = std::int32_t __attribute__((vector_size(64)));
  using VB = std::uint8_t __attribute__((vector_size(16)));
  constexpr std::uint32_t kLow = 429496729u;
  constexpr std::int32_t kNone = std::int32_t(1) << 30;
  const auto run = [&](std::uint32_t m) {
    const std::uint32_t e = runs.ranges[m >> 26];
    return std::int64_t(e >> 26) + ((m & PenRuns::kOffsets) > (e & PenRuns::kOffsets) ? 1 : 0);
  };
  std::int32_t next = kNone;
  for (std::size_t i = size + 3 + kPenLookahead; i-- > size + 3;)
    if (mix[i] <= kLow) next = std::int32_t(i);
  std::size_t p = size;
  for (; p % 16 != 0; --p) {
    if (mix[p + 2] <= kLow) next = std::int32_t(p + 2);
    cover[p - 1] =
        std::uint8_t(std::min<std::int64_t>(run(mix[p + 1]) + 1, next - std::int32_t(p)));
    pair[p + 1] = pen_pair_top(mix[p + 1], mix[p + 2]);
  }
  // The table in four registers of sixteen ranges each.
  __m512i ranges[4];
  std::memcpy(ranges, runs.ranges.data(), sizeof ranges);
  const VI lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const VI none = VI{} + kNone;
  VI later_blocks = VI{} + next;
  for (; p > 0; p -= 16) {
    const std::size_t first = p - 16;
    VW r, h;
    std::memcpy(&r, mix + first + 2, sizeof r);
    std::memcpy(&h, mix + first + 3, sizeof h);
    using VH = std::uint16_t __attribute__((vector_size(32)));
    VW top;
    pen_pair_tops(r, h, top);
    const VH tops = __builtin_convertvector(top, VH);
    std::memcpy(pair + first + 2, &tops, sizeof tops);
    const VI low = h <= kLow;
    VI at = ((std::int32_t(first + 3) + lanes) & low) | (none & ~low);
    // The least of each lane and the lanes after it, then of the next sixteen's first.
    lanes_to_last_min(at, none);
    at = at < later_blocks ? at : later_blocks;
    later_blocks = __builtin_shufflevector(at, at, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Each R from its range's word, the ranges 32 and up from the table's second half.
    const VW range = r >> 26;
    __m512i index;
    std::memcpy(&index, &range, sizeof index);
    const __m512i below = _mm512_permutex2var_epi32(ranges[0], index, ranges[1]);
    const __m512i above = _mm512_permutex2var_epi32(ranges[2], index, ranges[3]);
    VW lo, hi;
    std::memcpy(&lo, &below, sizeof lo);
    std::memcpy(&hi, &above, sizeof hi);
    const VW e = range >= 32u ? hi : lo;
    const VI rs = reinterpret_cast<VI>(e >> 26) -
                  reinterpret_cast<VI>((r & PenRuns::kOffsets) > (e & PenRuns::kOffsets));
    const VI ends = at - (std::int32_t(first) + lanes) - 1;
    const VI c = rs + 1 < ends ? rs + 1 : ends;
    const VB bytes = __builtin_convertvector(c, VB);
    std::memcpy(cover + first, &bytes, sizeof bytes);
  }
}

// The covers of `size` draws and the tops of the sums of the first size + 2 draws' mixes with
// the next ones', as pen_cover_by_eights makes them.
void pen_cover(const std::uint32_t* mix, std::size_t size, double strokes, const PenRuns& runs,
               std::uint8_t* cover, std::uint16_t* pair) {
  const bool wide = pen_lanes_wide();
  if (wide && runs.exact)
    pen_cover_by_sixteens(mix, size, runs, cover, pair);
  else
    pen_cover_by_eights(mix, size, strokes, cover, pair);
  pair[0] = pen_pair_top(mix[0], mix[1]);
  pair[1] = pen_pair_top(mix[1], mix[2]);
}

// A line of pixels in drawing order: pixel j of the picture's pixels is first + j × step.
struct PenLine {
  std::size_t first, step, length;
};

// Lines are gathered into drawing order and scattered back kPenTile pixels of neighbouring lines
// at a time: the pixels of a tile lie on a few rows of the picture and a few runs of the drawing
// order, whose pages all stay in the address translation cache, where a whole line would cross
// a page at every pixel.
constexpr std::size_t kPenTile = 16;

// The work on the lines comes in batches of neighbouring lines, a few tiles wide. The gather
// into drawing order takes a whole batch's lines in each tile, so that it uses the cache lines of
// each row it reads whole, where kPenTile lines at a time fetched them again for each.
constexpr std::size_t kPenBatch = 4 * kPenTile;

// run(l, j0, j1, cursor) for the pixels j0 ≤ j < j1 of the lines l from l0 up to l1 (at most
// kPenBatch of them), tile by tile; `cursor` is a count kept for the line from tile to tile,
// starting at 0.
template <typename Run>
void pen_tiles(std::span<const PenLine> lines, std::size_t l0, std::size_t l1, const Run& run) {
  std::size_t longest = 0;
  for (std::size_t l = l0; l < l1; ++l) longest = std::max(longest, lines[l].length);
  std::array<std::size_t, kPenBatch> cursor{};
  for (std::size_t j0 = 0; j0 < longest; j0 += kPenTile)
    for (std::size_t l = l0; l < l1; ++l)
      if (j0 < lines[l].length)
        run(l, j0, std::min(j0 + kPenTile, lines[l].length), cursor[l - l0]);
}

// A job that the walk of the strokes waits on, done once: by a task on the pool or,
// where the walk needs it first, by the walk itself. The state holds the number of the use it
// stands for (a slot of draws is used again for later windows) and where its work is, so that a
// task made for an earlier use finds it taken.
class PenJob {
 public:
  // Readies the job for use `use`; nobody may be working on it.
  void reset(std::uint64_t use) { state_.store(use * 4, std::memory_order_release); }
  // Does the work for use `use` unless it was done or taken, or is for another use; an exception
  // marks the job failed and is kept in `failure`. True where this call did the work.
  template <typename F>
  bool run(std::uint64_t use, F&& work, std::exception_ptr& failure, std::mutex& lock) {
    std::uint64_t ready = use * 4;
    if (!state_.compare_exchange_strong(ready, use * 4 + 1, std::memory_order_acquire))
      return false;
    try {
      work();
      state_.store(use * 4 + 2, std::memory_order_release);
      return true;
    } catch (...) {
      {
        std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
      }
      state_.store(use * 4 + 3, std::memory_order_release);
      return false;
    }
  }
  // Waits until the work for use `use` is done, doing it here if nobody has taken it; false if
  // it failed.
  template <typename F>
  bool wait(std::uint64_t use, F&& work) {
    std::uint64_t ready = use * 4;
    if (state_.compare_exchange_strong(ready, use * 4 + 1, std::memory_order_acquire)) {
      work();
      state_.store(use * 4 + 2, std::memory_order_relaxed);
      return true;
    }
    std::uint64_t s = state_.load(std::memory_order_acquire);
    while (s == use * 4 + 1) {
      std::this_thread::yield();
      s = state_.load(std::memory_order_acquire);
    }
    return s == use * 4 + 2;
  }
  // What `wait_a_while` found.
  enum class Outcome { done, failed, held };
  // As `wait`, but gives up where a task has held the work for another `patience` without
  // finishing it (a thread of the pool that the system has set aside for others, say), so that
  // the caller can do the work elsewhere rather than wait on that thread. Spins meanwhile: a
  // yield could hand the caller's core to another program for a whole slice of time.
  template <typename F>
  Outcome wait_a_while(std::uint64_t use, F&& work, std::chrono::nanoseconds patience) {
    std::uint64_t ready = use * 4;
    if (state_.compare_exchange_strong(ready, use * 4 + 1, std::memory_order_acquire)) {
      work();
      state_.store(use * 4 + 2, std::memory_order_relaxed);
      return Outcome::done;
    }
    std::uint64_t s = state_.load(std::memory_order_acquire);
    if (s == use * 4 + 1) {
      const auto until = std::chrono::steady_clock::now() + patience;
      for (unsigned spins = 0; s == use * 4 + 1; ++spins) {
        if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) return Outcome::held;
        _mm_pause();
        s = state_.load(std::memory_order_acquire);
      }
    }
    return s == use * 4 + 2 ? Outcome::done : Outcome::failed;
  }
  // Whether a task is doing the work for use `use`.
  bool held(std::uint64_t use) const {
    return state_.load(std::memory_order_acquire) == use * 4 + 1;
  }
  // Whether the work for use `use` is over, done or failed.
  bool finished(std::uint64_t use) const {
    const std::uint64_t s = state_.load(std::memory_order_acquire);
    return s == use * 4 + 2 || s == use * 4 + 3;
  }

 private:
  std::atomic<std::uint64_t> state_{0};
};

// The draws a stroke's pixels make, held for a window of the stream: from `base` on, the top
// sixteen bits of the sum of each draw's mix and the next one's, and the pixels `cover` that a
// stroke starting there spans when no step of grey or line end cuts it short, min(R + 1, m + 2)
// (R of the draw two on, m the run of draws above 0.1 from the draw three on). A stroke starting
// at pixel i of a line and draw d thus spans min(cover, steps to the next cut) pixels and makes
// two draws more than it spans; its ink is paper where the sum of the mixes of draws d and d + 1
// reaches the threshold of the grey at i, which the sum's top bits decide unless they are the
// threshold's own. The mixes themselves stay in room of the thread that makes the window, in its
// cache, as only the covers and the sums' tops are read again.
struct PenWindow {
  // The mixes a window of `size` draws is made from.
  static constexpr std::size_t mixes(std::size_t size) { return size + 3 + kPenLookahead; }

  std::uint64_t base = 0;
  // Room for size + 2 sums' tops and `size` covers, lent by the walk.
  std::uint16_t* pair = nullptr;
  std::uint8_t* cover = nullptr;

  // Makes the tables for the `size` draws from `from` on, with the table of runs of `strokes`.
  void fill(const texture::Noise& noise, std::uint64_t from, std::size_t size, double strokes,
            const PenRuns& runs) {
    // The mixes in room of this thread's own, kept for its next windows.
    thread_local std::vector<std::uint32_t> mix;
    mix.resize(std::max(mix.size(), mixes(size)));
    base = from;
    texture::Noise at = noise;
    at.skip(from);
    at.mixes(mix.data(), mixes(size));
    pen_cover(mix.data(), size, strokes, runs, cover, pair);
  }
};

// How long the walk waits on a task making the window it has come to before it makes the window
// itself in its own slot: about half the time a window takes to make on a busy pool.
constexpr std::chrono::nanoseconds kPenPatience{30000};

// The thresholds of the ink: for each grey, the smallest sum of two mixes at which it is paper,
// and that sum's top sixteen bits (2^16 where no sum reaches it).
struct PenPaper {
  std::array<std::uint64_t, 256> sum{};
  std::array<std::uint32_t, 256> top{};
};

// Whether the stroke starting at draw `draw` of the stream on a pixel of grey `grey` is paper,
// from the two mixes themselves: for the few strokes whose sum's top bits are its threshold's.
[[gnu::noinline]] bool pen_paper_exactly(const texture::Noise& noise, std::uint64_t draw,
                                         std::uint8_t grey, const PenPaper& paper) {
  texture::Noise at = noise;
  at.skip(draw);
  std::array<std::uint32_t, 2> m{};
  at.mixes(m.data(), 2);
  return std::uint64_t(m[0]) + m[1] >= paper.sum[grey];
}

// The most pixels past a stroke's start that the walk reads ahead: a stroke's cover is below 200
// and its cut at most 255. The tables the walk reads carry this much room past their last byte.
constexpr std::size_t kPenReadAhead = 256;

// Whether the address sanitizer is on (g++ says so by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define CORVANTHEL_PEN_CHECKED_LOADS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANTHEL_PEN_CHECKED_LOADS 1
#endif
#endif

// A stroke's span, the lesser of its `cover` and `cut`, and the next stroke's cover and cut,
// `next_cover` and `next_cut`, from the covers and pixels at the stroke's start: the next
// stroke's pair is loaded after each of the two and the pair after the lesser kept. Each stroke
// of the walk then waits on one load and one move alone, the loads waiting only on the two bytes
// before them and the choice of the pair on a comparison made while they are under way (a choice
// of the span before the loads, the comparison and the move after them, would add a cycle to
// every stroke). The loads after the greater may reach up to kPenReadAhead pixels past the line
// and draws past the window, whose bytes are never used. The moves are made on the carry flag
// alone (one on carry or zero takes a cycle longer to resolve). The bytes the loads may reach are
// named to the compiler, which thus keeps the walk's places in registers across them. Under the
// address sanitizer the same four loads are made in plain code, where it checks them.
[[gnu::always_inline]] inline std::size_t pen_stroke(const std::uint8_t* covers,
                                                     const std::uint8_t* pixels, std::size_t cover,
                                                     std::size_t cut, std::size_t& next_cover,
                                                     std::size_t& next_cut) {
#if defined(__x86_64__) && !defined(CORVANTHEL_PEN_CHECKED_LOADS)
  std::size_t span = 0, cover_b = 0, cut_b = 0;
  asm volatile(
      "movzbl 2(%[c],%[a]), %k[ca]\n\t"
      "movzbl 1(%[p],%[a],2), %k[ka]\n\t"
      "movzbl 2(%[c],%[b]), %k[cb]\n\t"
      "movzbl 1(%[p],%[b],2), %k[kb]\n\t"
      "cmp %[b], %[a]\n\t"
      "mov %[a], %[s]\n\t"
      "cmovae %[b], %[s]\n\t"
      "cmovae %[cb], %[ca]\n\t"
      "cmovae %[kb], %[ka]"
      : [s] "=&r"(span), [ca] "=&r"(next_cover), [ka] "=&r"(next_cut), [cb] "=&r"(cover_b),
        [kb] "=&r"(cut_b)
      : [c] "r"(covers), [p] "r"(pixels), [a] "r"(cover), [b] "r"(cut),
        "m"(*reinterpret_cast<const std::array<std::uint8_t, kPenReadAhead + 2>*>(covers)),
        "m"(*reinterpret_cast<const std::array<std::uint8_t, 2 * kPenReadAhead>*>(pixels))
      : "cc");
  return span;
#else
  const bool covered = cover < cut;
  const std::size_t span = covered ? cover : cut;
  next_cover = covers[span + 2];
  next_cut = pixels[2 * span + 1];
  // The bytes the walk also loads after the greater, read so that the sanitizer checks them.
  const std::size_t other = covered ? cut : cover;
  [[maybe_unused]] volatile std::uint8_t after = covers[other + 2], along = pixels[2 * other + 1];
  return span;
#endif
}

// Walks the strokes of a line of `count` pixels (count > 0) whose first stroke starts at the
// window's draw `at`: each stroke paints its span of `ink` 0 or 255 (writing up to 15 bytes past
// the span, which the next stroke or line paints over). `pixels` holds two bytes a pixel: its grey
// and how far the next cut lies (at most 255), side by side so that the loads of the walk never
// share their place in a page with the ink's stores (which would make each load wait on the
// stores before it); `paper` holds the thresholds of the ink, and `noise` the stream the window's
// draws come from, for the strokes whose sums' tops do not decide. Returns the draws the line
// made.
std::size_t pen_walk(const PenWindow& window, std::size_t at, const std::uint8_t* pixels,
                     std::size_t count, const PenPaper& paper, const texture::Noise& noise,
                     std::uint8_t* ink) {
  // The tables' places move on by the span and two draws a stroke, worked out beside the next
  // stroke's cover and cut, which wait on nothing but their loads and one move. A draw's sum's
  // top is addressed from its cover's place (two bytes a draw where the covers have one), so
  // that no place of its own moves on.
  const std::uint8_t* const first = window.cover + at;
  const std::uint8_t* cover = first;
  const std::uintptr_t pairs = reinterpret_cast<std::uintptr_t>(window.pair) -
                               2 * reinterpret_cast<std::uintptr_t>(window.cover);
  const auto dark = [&](std::uint8_t grey) {
    std::uint16_t top;
    std::memcpy(&top,
                reinterpret_cast<const void*>(pairs + 2 * reinterpret_cast<std::uintptr_t>(cover)),
                sizeof top);
    // Sums whose tops differ compare as their tops do.
    const std::uint32_t limit = paper.top[grey];
    if (top == limit) [[unlikely]]
      return !pen_paper_exactly(noise, window.base + std::uint64_t(cover - window.cover), grey,
                                paper);
    return top < limit;
  };
  const std::uint8_t* const end = pixels + 2 * count;
  // One stroke with the pair (c, k), the next one's left in (next_c, next_k); true at the line's
  // end. Ink of 16 bytes covers every span but the longest runs'.
  const auto stroke = [&](std::size_t c, std::size_t k, std::size_t& next_c, std::size_t& next_k) {
    const std::size_t span = pen_stroke(cover, pixels, c, k, next_c, next_k);
    const std::uint64_t fill = std::uint64_t(dark(pixels[0])) - 1;
    std::memcpy(ink, &fill, 8);
    std::memcpy(ink + 8, &fill, 8);
    for (std::size_t i = 16; i < span; i += 16) {
      std::memcpy(ink + i, &fill, 8);
      std::memcpy(ink + i + 8, &fill, 8);
    }
    ink += span;
    cover += span + 2;
    pixels += 2 * span;
    return pixels == end;
  };
  std::size_t c0 = cover[0], k0 = pixels[1], c1 = 0, k1 = 0;
  while (true) {
    if (stroke(c0, k0, c1, k1)) break;
    if (stroke(c1, k1, c0, k0)) break;
    // The tables' bytes a few hundred strokes on are asked for, once for two strokes: the pool
    // wrote them from other cores, whose caches the processor's own fetching ahead reaches too
    // late. The addresses are worked out as numbers, as they may lie past the tables, where a
    // prefetch does nothing.
    const auto ahead = [](std::uintptr_t at) {
      __builtin_prefetch(reinterpret_cast<const void*>(at));
    };
    ahead(reinterpret_cast<std::uintptr_t>(cover) + 1024);
    ahead(pairs + 2 * reinterpret_cast<std::uintptr_t>(cover) + 2048);
    ahead(reinterpret_cast<std::uintptr_t>(pixels) + 2048);
  }
  return std::size_t(cover - first);
}

// The draws a line of `count` pixels (count > 0) makes from the window's draw `at`, as
// pen_walk counts them, without its ink.
std::size_t pen_count(const PenWindow& window, std::size_t at, const std::uint8_t* pixels,
                      std::size_t count) {
  const std::uint8_t* const first = window.cover + at;
  const std::uint8_t* cover = first;
  const std::uint8_t* const end = pixels + 2 * count;
  const auto stroke = [&](std::size_t c, std::size_t k, std::size_t& next_c, std::size_t& next_k) {
    const std::size_t span = pen_stroke(cover, pixels, c, k, next_c, next_k);
    cover += span + 2;
    pixels += 2 * span;
    return pixels == end;
  };
  std::size_t c0 = cover[0], k0 = pixels[1], c1 = 0, k1 = 0;
  while (!stroke(c0, k0, c1, k1) && !stroke(c1, k1, c0, k0)) {}
  return std::size_t(cover - first);
}

}  // namespace

Plane transpose(const Plane& plane, std::size_t width, std::size_t height) {
  const std::size_t row = std::max<std::size_t>(width, 1);
  const std::size_t rows = std::min(height, plane.size() / row);
  // Rows the plane lacks come out as zeros.
  Plane out = rows == height ? Plane(width * height) : Plane(width * height, 0);
  px8::for_rows(rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) out[x * height + y] = plane[y * width + x];
  });
  return out;
}

Img graphic_pen(const GalleryEffect& effect, const Img& img) {
  static constexpr std::array<double, 51> kBalance = {
      -1000, 34,  51,  61,  71,  80,  87,  95,  101, 108, 113, 119, 124, 129, 134, 139, 143,
      148,   153, 157, 161, 165, 168, 172, 175, 180, 183, 186, 190, 194, 197, 200, 203, 207,
      210,   213, 216, 218, 222, 225, 228, 230, 233, 236, 239, 241, 244, 247, 250, 252, 255};
  const std::size_t strokes = whole(effect, "strokeLength", 1000);
  const std::size_t b = whole(effect, "lightDarkBalance", 100);
  const double t = b <= 50 ? kBalance[b] / 255 : (255 - kBalance[101 - b]) / 255 + 1;
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  if (n == 0 || img.data.size() < n * 4) return img;
  texture::Noise noise(effect);
  const auto threads = std::size_t(std::max<std::ptrdiff_t>(
      1, std::min<std::ptrdiff_t>(tbb::this_task_arena::max_concurrency(),
                                  std::ptrdiff_t(tbb::global_control::active_value(
                                      tbb::global_control::max_allowed_parallelism)))));
  // The pool's threads take a while to wake: woken now, they are at hand by the time the first
  // batches and windows are asked of them.
  for (std::size_t i = 1; i < threads; ++i) tbb::this_task_arena::enqueue([] {});
  // Speckles, in pixel order, before any stroke: decided as paper.
  Plane speckle;
  if (strokes == 1) {
    speckle = noise.below(n, 1.0 / 255);
  }

  // The lines in drawing order. This table and the lines' counts below are made in blocks of at
  // least the size the kit keeps for the next picture, as a few hundred kilobytes made afresh
  // would have their pages faulted in on every call, before any work is handed out.
  const auto kept_size = [](std::size_t count, std::size_t bytes) {
    return std::max(count, (px8::kKeptBlockBytes + bytes - 1) / bytes);
  };
  std::vector<PenLine, px8::Unfilled<PenLine>> lines;
  lines.reserve(kept_size(w + h, sizeof(PenLine)));
  const std::string dir = effect.choice("strokeDirection");
  if (dir == "horizontal") {
    for (std::size_t y = 0; y < h; ++y) lines.push_back({y * w, 1, w});
  } else if (dir == "vertical") {
    for (std::size_t x = 0; x < w; ++x) lines.push_back({x, w, h});
  } else if (dir == "leftDiagonal") {
    for (std::size_t x = 0; x < w; ++x) lines.push_back({x, w + 1, std::min(w - x, h)});
    for (std::size_t y = 1; y < h; ++y) lines.push_back({y * w, w + 1, std::min(w, h - y)});
  } else {
    for (std::size_t x = w; x-- > 0;) lines.push_back({x, w - 1, std::min(x + 1, h)});
    for (std::size_t y = 1; y < h; ++y) lines.push_back({y * w + w - 1, w - 1, std::min(w, h - y)});
  }
  // Along rows the drawing order is the picture's own.
  const bool rows = dir == "horizontal";
  // Per line its first pixel in drawing order (and one more, the count of all), its pixels not
  // decided and, for the early walk, its first draw.
  const std::size_t count_of_lines = lines.size();
  std::vector<std::size_t, px8::Unfilled<std::size_t>> counts(
      kept_size(3 * count_of_lines + 1, sizeof(std::size_t)));
  const std::span<std::size_t> starts(counts.data(), count_of_lines + 1);
  starts[0] = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) starts[l + 1] = starts[l] + lines[l].length;
  const std::size_t batches = (lines.size() + kPenBatch - 1) / kPenBatch;
  const auto batch_lines = [&](std::size_t batch) {
    return std::pair(batch * kPenBatch, std::min(lines.size(), (batch + 1) * kPenBatch));
  };
  const bool tables = strokes <= 153;

  // A batch's pixels in drawing order: greys and speckles; per line, its pixels not decided, in
  // order from the line's start, their greys (the line's own where none is decided) and how
  // many there are; for the walk, each such pixel's grey and how far it lies from the next step
  // of grey or the line's end (at most 255), side by side.
  //
  // With more than one thread the walk may start before the greys of the whole picture are
  // known (only the ink needs their sums), and each batch works its greys out from the picture
  // itself: the pool then makes only the sums, without a plane of greys, whose writing would
  // take the memory's bandwidth from the first batches and windows the walk waits on, and the
  // batches' gathers cost no more from the picture than from such a plane.
  const bool early = tables && threads > 1;
  PenJob greyed;
  Plane plain = early ? Plane() : Plane(n);
  // For the walk by tables, the greys gathered along the lines serve only their batch's
  // preparation: each thread gathers them into room of its own for one batch, which stays in its
  // cache, where a plane of them would be written out to memory and read back.
  const bool gathered = tables && !(rows && !early);
  Plane along = rows || gathered ? Plane() : Plane(n);
  Plane& grey = rows && !early ? plain : along;
  Plane decided = strokes != 1 ? Plane() : rows ? std::move(speckle) : Plane(n);
  Plane kept = decided.empty() ? Plane() : Plane(n);
  const Plane& greys = decided.empty() ? grey : kept;
  const std::span<std::size_t> drawn(starts.data() + count_of_lines + 1, count_of_lines);
  // With room past the last line for the walk's reads ahead.
  Plane pixels = tables ? Plane(2 * (n + kPenReadAhead)) : Plane();
  if (tables) std::fill(pixels.begin() + std::ptrdiff_t(2 * n), pixels.end(), std::uint8_t(0));
  const auto prepare_lines = [&](std::size_t l0, std::size_t l1) {
    // The grey of drawing-order pixel i, for the pixels of these lines.
    thread_local std::vector<std::uint8_t> room;
    std::uint8_t* greys_from = grey.data();
    std::size_t first = 0;
    if (gathered) {
      room.resize(std::max(room.size(), starts[l1] - starts[l0]));
      greys_from = room.data();
      first = starts[l0];
    }
    const auto grey_at = [&](std::size_t i) { return greys_from + (i - first); };
    if (rows && early) {
      constexpr std::size_t kRun = std::size_t(1) << 14;
      for (std::size_t i = starts[l0]; i < starts[l1]; i += kRun) {
        std::uint32_t s = 0, a = 0;
        pen_greys(&img.data[i * 4], std::min(kRun, starts[l1] - i), grey_at(i), s, a);
      }
    }
    if (!rows)
      pen_tiles(lines, l0, l1, [&](std::size_t l, std::size_t j0, std::size_t j1, std::size_t&) {
        const std::size_t step = lines[l].step;
        const std::size_t at = lines[l].first + j0 * step;
        // The next tile's rows are asked for while this one is read: its bytes lie a row apart,
        // a stride the processor does not fetch ahead by itself. Every kPenTile-th line and the
        // last reach each cache line the tile will read.
        const bool ahead = (l - l0) % kPenTile == 0 || l + 1 == l1;
        const std::size_t to = std::min(j1 + kPenTile, lines[l].length);
        std::uint8_t* g = grey_at(starts[l]);
        if (!early) {
          const std::uint8_t* p = plain.data() + at;
          if (ahead)
            for (std::size_t j = j1; j < to; ++j) __builtin_prefetch(p + (j - j0) * step);
          for (std::size_t j = j0; j < j1; ++j, p += step) g[j] = *p;
        } else {
          const std::uint8_t* p = img.data.data() + 4 * at;
          if (ahead)
            for (std::size_t j = j1; j < to; ++j) __builtin_prefetch(p + 4 * (j - j0) * step);
          for (std::size_t j = j0; j < j1; ++j, p += 4 * step)
            g[j] = std::uint8_t((std::uint32_t(p[0]) + p[1] + p[2] + 2) / 3);
        }
        if (decided.empty()) return;
        const std::uint8_t* s = speckle.data() + at;
        std::uint8_t* e = decided.data() + starts[l];
        for (std::size_t j = j0; j < j1; ++j, s += step) e[j] = *s;
      });
    for (std::size_t l = l0; l < l1; ++l) {
      std::size_t count = lines[l].length;
      if (!decided.empty()) {
        count = 0;
        for (std::size_t j = starts[l]; j < starts[l + 1]; ++j)
          if (decided[j] == 0) kept[starts[l] + count++] = *grey_at(j);
      }
      drawn[l] = count;
      if (!tables || count == 0) continue;
      const std::uint8_t* g = decided.empty() ? grey_at(starts[l]) : kept.data() + starts[l];
      pen_cuts(g, count, pixels.data() + 2 * starts[l]);
    }
  };
  const auto prepare = [&](std::size_t batch) {
    const auto [l0, l1] = batch_lines(batch);
    prepare_lines(l0, l1);
  };
  // The ink of each line's pixels not decided, in the same places; each batch's pixels painted
  // from it once walked, paper where decided. The ink holds only 0 and 255, which paint as the
  // foreground and the background colour exactly, over the picture's alpha.
  Plane ink(n);
  const auto word = [](std::uint32_t rgb) {
    const std::array<std::uint8_t, 4> bytes = {std::uint8_t(rgb), std::uint8_t(rgb >> 8),
                                               std::uint8_t(rgb >> 16), 0};
    std::uint32_t out = 0;
    std::memcpy(&out, bytes.data(), 4);
    return out;
  };
  const std::uint32_t dark = word(packed(effect.foreground));
  const std::uint32_t swap = dark ^ word(packed(effect.background));
  const std::uint32_t keep = ~word(0xFFFFFFu);
  Img out = img.data.size() == n * 4 ? Img::unfilled(w, h) : Img::copy(img);
  const auto scatter = [&](std::size_t batch) {
    const std::uint8_t* from = img.data.data();
    std::uint8_t* to_bytes = out.data.data();
    const auto put = [&](std::size_t i, std::uint8_t v) {
      std::uint32_t px;
      std::memcpy(&px, from + i * 4, 4);
      px = (px & keep) | (dark ^ (swap & (std::uint32_t(v) * 0x01010101u)));
      std::memcpy(to_bytes + i * 4, &px, 4);
    };
    const auto [l0, l1] = batch_lines(batch);
    if (rows && decided.empty()) {
      for (std::size_t i = starts[l0]; i < starts[l1]; ++i) put(i, ink[i]);
      return;
    }
    // A whole batch's lines in each tile, so that each row's cache lines are painted whole.
    pen_tiles(lines, l0, l1,
              [&](std::size_t l, std::size_t j0, std::size_t j1, std::size_t& cursor) {
                const std::size_t step = lines[l].step;
                std::size_t i = lines[l].first + j0 * step;
                // The next tile's rows asked for while this one is painted, as in the gather: every
                // kPenTile-th line and the last reach each cache line it will touch.
                if ((l - l0) % kPenTile == 0 || l + 1 == l1) {
                  const std::size_t to = std::min(j1 + kPenTile, lines[l].length);
                  for (std::size_t j = j1, a = i + (j1 - j0) * step; j < to; ++j, a += step) {
                    __builtin_prefetch(from + a * 4);
                    __builtin_prefetch(to_bytes + a * 4, 1);
                  }
                }
                const std::uint8_t* inks = ink.data() + starts[l];
                if (decided.empty()) {
                  for (std::size_t j = j0; j < j1; ++j, i += step) put(i, inks[j]);
                } else {
                  const std::uint8_t* speckles = decided.data() + starts[l];
                  std::size_t c = cursor;
                  for (std::size_t j = j0; j < j1; ++j, i += step)
                    put(i, speckles[j] ? 255 : inks[c++]);
                  cursor = c;
                }
              });
  };

  // The stream in windows of draws; a window also holds the draws of a line starting in it,
  // which makes at most three a pixel. Windows are a few times that reach long (at most 2^17
  // draws, unless a line needs more), so that the draws made twice stay few.
  std::size_t longest = 0;
  for (const PenLine& line : lines) longest = std::max(longest, line.length);
  const std::size_t reach = 3 * longest + 4;
  const std::size_t span = std::max(reach, std::min(16 * reach, std::size_t(1) << 17));

  // The walk runs on this thread, in order; the pool prepares the batches of lines and makes
  // the windows of draws ahead of it, and puts each batch's ink back once walked. Work the
  // walk reaches before the pool does, the walk does itself, so that one thread alone walks
  // and prepares in turn.
  // Slots of draws for four windows a thread: those of the batches counted at the start stay
  // held until their ink is walked, and the walk goes on into the others meanwhile, which with
  // three a thread it ran out of before the pool had walked that ink, making the next windows
  // itself. No more slots than the stream can fill.
  const std::size_t batches_ahead = 2 * threads;
  const std::size_t slots = tables ? std::min(4 * threads + 2, 3 * n / span + 2) : 0;
  std::vector<PenJob> prepared(batches);
  std::vector<PenJob> made(slots);
  // The slots' tables in two blocks, which the kit keeps for the next picture of the same size,
  // where a block for each slot would be mapped and faulted in afresh on every call.
  const std::size_t window_draws = span + reach;
  // One more slot than the jobs', the walk's own: it makes a window there itself where a task
  // holds the window's slot too long. Each slot's sums' tops for the draws of a window and two
  // more, which the covers' pass works out beside them.
  const std::size_t rooms = tables ? slots + 1 : 0;
  std::vector<std::uint16_t, px8::Unfilled<std::uint16_t>> window_pairs(rooms * (window_draws + 2));
  // Each slot's covers with room for the walk's reads ahead past them.
  const std::size_t cover_room = window_draws + kPenReadAhead;
  Plane window_covers(rooms * cover_room);
  std::vector<PenWindow> windows(rooms);
  for (std::size_t s = 0; s < rooms; ++s) {
    windows[s].pair = window_pairs.data() + s * (window_draws + 2);
    windows[s].cover = window_covers.data() + s * cover_room;
    std::fill_n(windows[s].cover + window_draws, kPenReadAhead, std::uint8_t(0));
  }
  std::exception_ptr failure;
  std::mutex failure_lock;
  std::atomic<bool> walked{false};
  tbb::task_group pool;
  const PenRuns runs = tables ? pen_runs(double(strokes)) : PenRuns();
  const auto make = [&](std::uint64_t window) {
    PenWindow& slot = windows[window % slots];
    slot.fill(noise, window * span, window_draws, double(strokes), runs);
  };
  const auto spawn_prepare = [&](std::size_t batch) {
    if (batch < batches)
      pool.run([&, batch] {
        if (!walked.load(std::memory_order_relaxed))
          prepared[batch].run(
              0, [&] { prepare(batch); }, failure, failure_lock);
      });
  };
  // The first batch, which the walk waits for before it can start, is prepared in parts of a
  // tile's lines each, spread over the pool; the walk takes each part's lines as soon as that
  // part is ready.
  constexpr std::size_t kFirstParts = kPenBatch / kPenTile;
  const bool split = tables && threads > 1 && batches > 0;
  std::array<PenJob, kFirstParts> first_parts;
  const auto prepare_part = [&](std::size_t part) {
    const auto [l0, l1] = batch_lines(0);
    prepare_lines(std::min(l1, l0 + part * kPenTile), std::min(l1, l0 + (part + 1) * kPenTile));
  };
  const auto spawn_make = [&](std::uint64_t window) {
    pool.run([&, window] {
      if (!walked.load(std::memory_order_relaxed))
        made[window % slots].run(
            window, [&] { make(window); }, failure, failure_lock);
    });
  };
  // The greys (for the early walk, whose batches work out their own, only their sums), and
  // whole-number sums that are the same in any order: made on the pool. The sums are whole
  // numbers well inside 2^53, so their quotient is the one of sums in doubles.
  //
  // Stroke by stroke. A pixel that starts a stroke draws three numbers: the first two, r1 and
  // r2, give its ink, paper where (r1 + r2) / 2 / (20 / 11) + 0.45 > t − (k + grey / 255), the
  // third its run R; each further pixel draws one, and the stroke ends after R of them, after
  // one whose draw is at most 0.1, or where the grey steps by more than 0.0625 from the pixel
  // drawn before, whichever comes first; a line ends every stroke. So a stroke starting at
  // draw d spans min(cover of d, the pixels to the next cut) pixels and the next one starts two
  // draws after its last pixel's.
  //
  // (r1 + r2) / 2 is the sum of the two mixes over 2^33, exactly, and the test rises with it:
  // each grey is paper from the smallest sum that passes it on.
  double k = 0;
  PenPaper paper;
  const auto grey_up = [&] {
    using Sums = std::pair<std::uint64_t, std::uint64_t>;
    constexpr std::size_t kRun = std::size_t(1) << 14;
    const auto [weighted, weight] = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, (n + kRun - 1) / kRun), Sums{0, 0},
        [&](const tbb::blocked_range<std::size_t>& range, Sums sums) {
          for (std::size_t r = range.begin(); r != range.end(); ++r) {
            std::uint32_t s = 0, a = 0;
            const std::size_t first = r * kRun;
            if (early)
              pen_grey_sums(&img.data[first * 4], std::min(kRun, n - first), s, a);
            else
              pen_greys(&img.data[first * 4], std::min(kRun, n - first), &plain[first], s, a);
            sums.first += s;
            sums.second += a;
          }
          return sums;
        },
        [](Sums a, const Sums& b) {
          return Sums{a.first + b.first, a.second + b.second};
        });
    k = 0.295 - (weight == 0 ? 128.0 : double(weighted) / double(weight)) / 255;
    for (std::size_t g = 0; g < 256; ++g) {
      const double limit = t - (k + double(kPenGrey[g]));
      std::uint64_t lo = 0, hi = std::uint64_t(1) << 33;
      while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (double(mid) / 8589934592.0 / 1.8181818181818181 + 0.44999999999999996 > limit)
          hi = mid;
        else
          lo = mid + 1;
      }
      paper.sum[g] = lo;
      paper.top[g] = std::uint32_t(lo >> 17);
    }
  };
  const auto rethrow = [&] {
    std::lock_guard guard(failure_lock);
    std::rethrow_exception(failure);
  };
  const auto report = [&] {
    std::lock_guard guard(failure_lock);
    if (!failure) failure = std::current_exception();
  };
  // The strokes of line `line` from draw `d` of window `at`, their ink written; the last lines'
  // strokes, and those whose spill past the line would reach `end`, are painted aside.
  const auto walk = [&](std::size_t line, const PenWindow& at, std::uint64_t d, std::size_t end) {
    const std::size_t first = starts[line], count = drawn[line];
    if (first + count + 16 <= end)
      return pen_walk(at, std::size_t(d - at.base), pixels.data() + 2 * first, count, paper, noise,
                      ink.data() + first);
    std::vector<std::uint8_t> aside(count + 16);
    const std::size_t draws = pen_walk(at, std::size_t(d - at.base), pixels.data() + 2 * first,
                                       count, paper, noise, aside.data());
    std::copy_n(aside.data(), count, ink.data() + first);
    return draws;
  };
  const auto spawn_scatter = [&](std::size_t batch) {
    pool.run([&, batch] {
      try {
        scatter(batch);
      } catch (...) {
        report();
      }
    });
  };
  // Until the greys' sums are known, whole batches are walked counting their draws only, each
  // line's first draw noted, so that the walk never waits on the sums; their ink comes later from
  // tasks that walk them once more in the same windows, whose slots are kept from the windows
  // ahead until then. The slots are free again once the ink is walked: the batch is painted
  // after that.
  const std::span<std::size_t> line_draws(drawn.data() + count_of_lines, count_of_lines);
  std::vector<PenJob> inked(early ? batches : 0);
  std::size_t counted = 0, owed = 0;
  const auto ink_batch = [&](std::size_t batch) {
    const auto [l0, l1] = batch_lines(batch);
    for (std::size_t line = l0; line < l1; ++line)
      if (drawn[line] != 0) {
        const std::uint64_t d = line_draws[line];
        walk(line, windows[(d / span) % slots], d, starts[l1]);
      }
  };
  // A counted batch's ink walked here, where no task has taken it; its painting left to the pool.
  const auto ink_own = [&](std::size_t batch) {
    ink_batch(batch);
    spawn_scatter(batch);
  };
  const auto owe = [&] {
    for (; owed < counted; ++owed)
      pool.run([&, batch = owed] {
        if (walked.load(std::memory_order_relaxed) ||
            !inked[batch].run(
                0, [&] { ink_batch(batch); }, failure, failure_lock))
          return;
        try {
          scatter(batch);
        } catch (...) {
          report();
        }
      });
  };
  // Whatever ends the walk, the tasks end before what they use goes.
  struct Finish {
    tbb::task_group& pool;
    std::atomic<bool>& walked;
    ~Finish() {
      walked.store(true, std::memory_order_relaxed);
      pool.wait();
    }
  } finish{pool, walked};
  for (std::size_t part = 0; split && part < kFirstParts; ++part)
    pool.run([&, part] {
      if (!walked.load(std::memory_order_relaxed))
        first_parts[part].run(
            0, [&] { prepare_part(part); }, failure, failure_lock);
    });
  const auto spawn_grey = [&] {
    pool.run([&] {
      if (!walked.load(std::memory_order_relaxed)) greyed.run(0, grey_up, failure, failure_lock);
    });
  };
  if (!early) greyed.wait(0, grey_up);
  // The draws do not depend on the picture: the first windows are made while its greys are. The
  // pool takes its tasks in the order they are made: the first windows and batches the walk
  // comes to go before the greys' sums, which it needs only once a few batches are counted.
  constexpr std::size_t kAheadOfSums = 2;
  for (std::size_t i = 0; tables && i < std::max(batches_ahead, slots); ++i) {
    if (early && i == kAheadOfSums) spawn_grey();
    if (i < slots) {
      made[i].reset(i);
      spawn_make(i);
    }
    if (i < batches_ahead && !(split && i == 0)) spawn_prepare(i);
  }
  if (early && std::max(batches_ahead, slots) <= kAheadOfSums) spawn_grey();

  if (!tables) {
    // Runs too long for the tables' bytes (only stored values past the range): pixel by pixel.
    px8::for_rows(batches, prepare);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      Pen pen;
      for (std::size_t j = starts[l]; j < starts[l] + drawn[l]; ++j) {
        const float v = kPenGrey[greys[j]];
        const double r1 = noise.next();
        if (pen.run == 0 || (pen.has_previous && std::abs(pen.previous - v) > 0.0625f)) {
          const double r2 = noise.next();
          const double q = (r1 + r2) / 2;
          pen.ink = q / 1.8181818181818181 + 0.44999999999999996 > t - (k + double(v)) ? 255 : 0;
          const double r3 = noise.next();
          pen.run = static_cast<std::int64_t>((r3 * r3 * r3) * 1.3 * double(strokes));
        } else {
          pen.run = r1 > 0.1 ? pen.run - 1 : 0;
        }
        ink[j] = pen.ink;
        pen.previous = v;
        pen.has_previous = true;
      }
    }
    px8::for_rows(batches, scatter);
    return out;
  }

  bool known = !early;
  std::uint64_t d = 0, window = 0;
  bool ready = false;
  // Whether the walk made the window it is in in its own slot.
  bool mine = false;
  // The windows whose slots are readied run up to window + slots − 1; tasks are made for them up
  // to `spawned`, no further than the stream is expected to reach (the pixels left at the draws
  // a pixel so far, with an eighth and two windows to spare, once an eighth of the picture is
  // walked), so that no task makes draws past the end while the last batches are still to be
  // painted. A window the walk reaches before any task, it makes itself.
  std::uint64_t spawned = tables ? slots : 0;
  // The windows left behind from `released` on, whose slots are not yet readied for the windows
  // ahead: held while batches are counted and until their ink is done.
  std::uint64_t released = 0;
  const auto release = [&](bool force) {
    if (released == window || !known) return;
    for (std::size_t b = 0; b < counted; ++b)
      if (force ? !inked[b].wait(0, [&] { ink_own(b); }) : !inked[b].finished(0)) {
        if (force) rethrow();
        return;
      }
    // A slot still held by a task for a window the walk made in its own slot is readied once
    // the task lets it go.
    for (; released < window; ++released) {
      PenJob& job = made[released % slots];
      if (job.held(released) && !force) return;
      while (job.held(released)) _mm_pause();
      job.reset(released + slots);
    }
  };
  const auto spawn_ahead = [&](std::size_t walked_pixels) {
    std::uint64_t last = released + slots;
    if (walked_pixels > 0 && walked_pixels >= n / 8) {
      const double left = double(d) / double(walked_pixels) * double(n - walked_pixels);
      last = std::min(last, std::uint64_t((double(d) + 1.125 * left) / double(span)) + 2);
    }
    // Windows the walk has reached are its own to make.
    for (spawned = std::max(spawned, window + 1); spawned < last; ++spawned) spawn_make(spawned);
  };
  for (std::size_t batch = 0; batch < batches; ++batch) {
    // The first batch's parts are waited for one by one, as the walk comes to their lines.
    const bool parts = split && batch == 0;
    if (!parts && !prepared[batch].wait(0, [&] { prepare(batch); })) rethrow();
    spawn_prepare(batch + batches_ahead);
    // No more batches counted than the pool has threads, nor than leave the held slots room for
    // a batch's draws (at most three a pixel).
    if (!known && (greyed.finished(0) || counted == threads ||
                   (window + 1) * span + 3 * kPenBatch * longest >= slots * span)) {
      if (!greyed.wait(0, grey_up)) rethrow();
      known = true;
      owe();
    }
    const auto [l0, l1] = batch_lines(batch);
    for (std::size_t line = l0; line < l1; ++line) {
      if (const std::size_t part = (line - l0) / kPenTile; parts && (line - l0) % kPenTile == 0)
        if (!first_parts[part].wait(0, [&] { prepare_part(part); })) rethrow();
      const std::size_t count = drawn[line];
      if (!known) line_draws[line] = d;
      if (count == 0) continue;
      // Windows left behind make room for the ones ahead.
      if (d >= (window + 1) * span) {
        for (; d >= (window + 1) * span; ++window) ready = false;
        release(window >= released + slots);
        spawn_ahead(starts[line]);
      }
      if (!ready) {
        // While batches are counted, their ink is walked later in their windows' slots, which
        // the walk therefore waits for.
        PenJob& job = made[window % slots];
        const auto made_here = [&] { make(window); };
        const auto outcome = known ? job.wait_a_while(window, made_here, kPenPatience)
                             : job.wait(window, made_here) ? PenJob::Outcome::done
                                                           : PenJob::Outcome::failed;
        if (outcome == PenJob::Outcome::failed) rethrow();
        mine = outcome == PenJob::Outcome::held;
        if (mine) windows[slots].fill(noise, window * span, window_draws, double(strokes), runs);
        ready = true;
      }
      const PenWindow& at = windows[mine ? slots : window % slots];
      if (known)
        d += walk(line, at, d, n);
      else
        d += pen_count(at, std::size_t(d - at.base), pixels.data() + 2 * starts[line], count);
    }
    if (!known) {
      counted = batch + 1;
      continue;
    }
    spawn_scatter(batch);
  }
  // The counted batches' ink, done here where no task has taken it (a stream too short for the
  // sums to come in while it was walked owes it still).
  if (!known && !greyed.wait(0, grey_up)) rethrow();
  owe();
  for (std::size_t b = 0; b < counted; ++b)
    if (!inked[b].wait(0, [&] { ink_own(b); })) rethrow();
  walked.store(true, std::memory_order_relaxed);
  pool.wait();
  if (failure) std::rethrow_exception(failure);
  return out;
}

Img halftone(const GalleryEffect& effect, const Img& img) {
  const std::size_t s = whole(effect, "size", 1000);
  const double contrast = effect.get("contrast") / 100.0;
  const double c = std::isnan(contrast) ? 0.0 : std::clamp(contrast, 0.0, 0.5);
  const double p = std::numbers::pi / double(2 * s + 1);
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  const double cx = double(w / 2), cy = double(h / 2);
  const std::string type = effect.choice("patternType");
  Field grey(n);
  px8::for_indices(n, [&](std::size_t i) {
    const std::uint8_t* px = &img.data[i * 4];
    grey[i] = float(std::floor((px[0] + px[1] + px[2]) * 0.3333333333333333 + 0.5));
  });
  grey = px8::box_pass_f32(grey, w, h, s);
  const double ds = double(s);
  px8::for_rows(h, [&](std::size_t y) {
    const double e = std::cos(p * (double(y) - ds));
    for (std::size_t x = 0; x < w; ++x) {
      double screen = 0;
      if (type == "line")
        screen = -e;
      else if (type == "circle")
        screen = std::cos(p * std::hypot(double(x) - cx, double(y) - cy));
      else
        screen = -std::cos(p * (double(x) - ds)) * e;
      float& value = grey[y * w + x];
      value = static_cast<float>((screen * 0.3 + 1) * double(value));
    }
  });
  grey = px8::box_pass_f32(grey, w, h, s);
  const double f = type == "line" ? 0.25 : (type == "circle" ? 0.2475 : 0.24);
  Plane tone(n);
  px8::for_indices(n, [&](std::size_t i) { tone[i] = store(std::floor(f * double(grey[i]))); });
  // Each bin a sum of whole numbers below 2^53, the same in any order: counted on the pool.
  using Bins = std::array<std::uint64_t, 256>;
  const Bins counts = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, n, 65536), Bins{},
      [&](const tbb::blocked_range<std::size_t>& range, Bins b) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
          b[tone[i]] += img.data[i * 4 + 3];
        return b;
      },
      [](Bins a, const Bins& b) {
        for (std::size_t v = 0; v < 256; ++v) a[v] += b[v];
        return a;
      });
  std::array<double, 256> bins{};
  for (std::size_t v = 0; v < 256; ++v) bins[v] = double(counts[v]);
  double total = 0;
  for (const double v : bins) total += v;
  const double limit = c * total;
  int lo = 0, hi = 255;
  double sum = 0;
  for (int i = 0; i < 256; ++i)
    if ((sum += bins[std::size_t(i)]) > limit) {
      lo = i;
      break;
    }
  sum = 0;
  for (int i = 255; i >= 0; --i)
    if ((sum += bins[std::size_t(i)]) > limit) {
      hi = i;
      break;
    }
  std::array<std::uint8_t, 256> map{};
  for (int v = 0; v < 256; ++v)
    map[std::size_t(v)] =
        hi > lo ? std::uint8_t(std::round(double(std::clamp(v - lo, 0, hi - lo)) * 255 / (hi - lo)))
                : (v > lo ? 255 : 0);
  px8::for_indices(tone.size(), [&](std::size_t i) { tone[i] = map[tone[i]]; });
  return paint(tone, effect, img);
}

Img water_paper(const GalleryEffect& effect, const Img& img) {
  const std::size_t length = std::max<std::size_t>(whole(effect, "fiberLength", 1000), 1);
  const double rank_a = double(std::max<std::size_t>(1, length / 5));
  const double rank_b = double(std::max<std::size_t>(1, 2 * length / 3));
  const double brightness = effect.get("brightness"), contrast = effect.get("contrast");
  const double d = brightness > 5 ? (100 - brightness) / 100 : 0.95;
  double k = 0.5 / (1 - 0.9995);
  if (contrast != 100) {
    const double q = (std::isnan(contrast) ? 4.0 : std::max(contrast, 4.0)) / 100;
    k = q > 0.5 ? 0.5 / (1 - q) : 2 * q;
  }
  // Offset and slope as 32-bit whole numbers; the curve is worked out in 64 bits, so a gain
  // near the top of the contrast range cannot overflow, and stored values outside the ranges
  // saturate instead of wrapping.
  const auto int32 = [](double x) {
    return std::isnan(x) ? std::int64_t(0)
                         : std::int64_t(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
  };
  const std::int64_t offset = int32(256 * (0.5 - d * k)), slope = int32(256 * k);
  std::array<std::uint8_t, 256> lut{};
  for (std::int64_t i = 0; i < 256; ++i) {
    const std::int64_t v = (256 * offset + slope * i) >> 8;
    lut[std::size_t(i)] = std::uint8_t(std::clamp<std::int64_t>(v, 0, 255));
  }
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  Plane value(n);
  px8::for_indices(n, [&](std::size_t i) {
    value[i] = std::max({img.data[i * 4], img.data[i * 4 + 1], img.data[i * 4 + 2]});
  });
  // Every draw is made here, before any work on the pool.
  const Plane noise = texture::Noise(double(effect.seed_or_default() >> 2)).bytes(n);
  Plane columns(n), rows(n);
  px8::for_rows(h, [&](std::size_t y) {
    const bool inner_row = y >= 2 && y + 3 <= h;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t j = y * w + x;
      const auto fibre = [&](bool gap) {
        const double b = gap ? 255.0 : double(noise[j]);
        return std::uint8_t((b * b + (255 - b) * value[j]) / 255);
      };
      columns[j] = fibre(inner_row && x + 2 < w && (x & 2) != 0);
      rows[j] = fibre(inner_row && (y & 2) != 0 && x >= 2 && x + 2 < w);
    }
  });
  const std::size_t box = length / 2;
  Img soaked = px8::box_mean_rgb(px8::box_mean_rgb(img, box, box), box, box);
  Plane vertical = pattern::transpose(columns, w, h);
  vertical = px8::rank_rect(vertical, h, w, length, 1, rank_a);
  vertical = pattern::transpose(px8::rank_rect(vertical, h, w, length, 3, rank_b), h, w);
  const Plane horizontal =
      px8::rank_rect(px8::rank_rect(rows, w, h, length, 1, rank_a), w, h, length, 3, rank_b);
  px8::to_hsv(soaked);
  px8::for_indices(std::min({vertical.size(), horizontal.size(), n}), [&](std::size_t i) {
    soaked.data[i * 4 + 2] = std::uint8_t((vertical[i] + horizontal[i]) / 2);
  });
  px8::from_hsv(soaked);
  px8::par_px(soaked, [&](std::size_t, std::uint8_t* px) {
    const double m = std::max({px[0], px[1], px[2]});
    const double u = lut[std::size_t(m)];
    for (std::size_t c = 0; c < 3; ++c)
      px[c] = m != 0 && u != 0 ? std::uint8_t(std::min(255.0, std::trunc(px[c] * u / m))) : 0;
  });
  return soaked;
}

}  // namespace corvanthel_algo::artistic_fx::sketch::pattern
