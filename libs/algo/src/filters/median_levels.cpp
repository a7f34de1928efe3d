// The disc median of 8-bit levels: the bit-by-bit selection with the build's own instructions
// (sixteen samples a vector), the choice of the AVX2 version, and the sliding histograms, of
// levels and of 16-bit codes. This
// unit is compiled on its own, outside the library's batches, so that what the optimiser makes of
// its loops depends on nothing else.
#include "filters/median_levels.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <vector>

namespace corvanthel_algo::noise::detail {

using corvanthel_geom::Rect;

namespace {

struct SseLanes {
  using V = __m128i;
  static constexpr std::size_t N = 16;
  static V load(const std::int8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void store(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V splat(std::int8_t v) { return _mm_set1_epi8(v); }
  static V gt(V a, V b) { return _mm_cmpgt_epi8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V bit_or(V a, V b) { return _mm_or_si128(a, b); }
  static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V min_u(V a, V b) { return _mm_min_epu8(a, b); }
  static V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
};

// The widest half width of a job's windows: their reach to either side.
template <typename Out>
std::int64_t widest(const MedianJobOf<Out>& job) {
  std::int64_t wide = 0;
  for (std::int64_t n = 0; n <= 2 * job.r; ++n) wide = std::max(wide, job.half[n]);
  return wide;
}

// Whether the columns of every window of a job, reaching `wide` to either side, lie in the plane.
template <typename Out>
bool columns_inside(const Rect& pr, const MedianJobOf<Out>& job, std::int64_t wide) {
  return job.x0 - wide >= pr.x0 && job.x0 + std::int64_t(job.width) + wide <= pr.x1;
}

// The first entry of each window row's plane row for output row y, none where the plane does not
// cover it.
template <typename T>
std::vector<const T*> window_rows(const T* entries, const Rect& pr, std::size_t c, std::int64_t y,
                                  std::int64_t r) {
  std::vector<const T*> out(std::size_t(2 * r + 1), nullptr);
  for (std::int64_t n = 0; n <= 2 * r; ++n) {
    const std::int64_t yy = y - r + n;
    if (yy >= pr.y0 && yy < pr.y1 && entries)
      out[std::size_t(n)] = entries + std::size_t(yy - pr.y0) * std::size_t(pr.width()) * c;
  }
  return out;
}

// Channel `ch` of column x of a window row; with `Tested`, 0 outside the plane.
template <bool Tested, typename T>
std::size_t entry_at(const T* row, const Rect& pr, std::size_t c, std::int64_t x, std::size_t ch) {
  if constexpr (Tested)
    return row && x >= pr.x0 && x < pr.x1 ? row[std::size_t(x - pr.x0) * c + ch] : 0;
  else
    return row[std::size_t(x - pr.x0) * c + ch];
}

// One output row of the sliding histograms: the sought bin is the smallest b whose count with
// the bins below reaches the rank. It moves little from one column to the next, so it is followed
// there: `below` counts the window's samples in the bins under it. With `tested`, positions
// outside the plane count as bin 0.
template <bool Tested>
void histogram_row(const LevelPlane& plane, const MedianJob& job, std::int64_t y,
                   std::uint8_t* out) {
  const std::size_t c = plane.channels;
  const Rect& pr = plane.rect;
  const std::int64_t r = job.r;
  const std::vector<const std::uint8_t*> row_of = window_rows(plane.levels, pr, c, y, r);
  const auto bin = [&](const std::uint8_t* row, std::int64_t x, std::size_t ch) {
    return entry_at<Tested>(row, pr, c, x, ch);
  };
  for (std::size_t ch = 0; ch < c; ++ch) {
    std::array<std::uint32_t, 256> fine{};
    std::size_t b = 0, below = 0;
    for (std::size_t i = 0; i < job.width; ++i) {
      const std::int64_t x = job.x0 + std::int64_t(i);
      for (std::int64_t n = 0; n <= 2 * r; ++n) {
        const std::uint8_t* row = row_of[std::size_t(n)];
        const std::int64_t w = job.half[n];
        if (i == 0) {
          for (std::int64_t dx = -w; dx <= w; ++dx) ++fine[bin(row, x + dx, ch)];
        } else {
          const std::size_t gone = bin(row, x - 1 - w, ch), come = bin(row, x + w, ch);
          --fine[gone];
          below -= gone < b;
          ++fine[come];
          below += come < b;
        }
      }
      while (b > 0 && below >= job.rank) below -= fine[--b];
      while (b < 255 && below + fine[b] < job.rank) below += fine[b++];
      out[i * c + ch] = std::uint8_t(b);
    }
  }
}

// The counts of one channel's window of 16-bit codes: every code's, and every coarse bin's (256
// codes). Zero between rows: each row takes its last window's positions out again.
struct CodeHistogram {
  std::vector<std::uint32_t> fine = std::vector<std::uint32_t>(65536);
  std::array<std::uint32_t, 256> coarse{};
};

// One output row of the 16-bit sliding histograms. The sought code is the smallest b whose count
// with the codes below reaches the rank; it is followed from one column to the next, `below`
// counting the window's samples under b and `under` those under b's coarse bin, so that the
// coarse bins the answer passes are skipped whole.
template <bool Tested>
void code_row(const CodePlane& plane, const CodeMedianJob& job, std::int64_t y, CodeHistogram& h,
              std::uint16_t* out) {
  const std::size_t c = plane.channels;
  const Rect& pr = plane.rect;
  const std::int64_t r = job.r;
  const std::size_t rank = job.rank;
  const std::vector<const std::uint16_t*> row_of = window_rows(plane.codes, pr, c, y, r);
  const auto code = [&](const std::uint16_t* row, std::int64_t x, std::size_t ch) {
    return entry_at<Tested>(row, pr, c, x, ch);
  };
  std::uint32_t* fine = h.fine.data();
  std::uint32_t* coarse = h.coarse.data();
  for (std::size_t ch = 0; ch < c; ++ch) {
    std::size_t b = 0, below = 0, under = 0;
    for (std::size_t i = 0; i < job.width; ++i) {
      const std::int64_t x = job.x0 + std::int64_t(i);
      for (std::int64_t n = 0; n <= 2 * r; ++n) {
        const std::uint16_t* row = row_of[std::size_t(n)];
        const std::int64_t w = job.half[n];
        if (i == 0) {
          for (std::int64_t dx = -w; dx <= w; ++dx) {
            const std::size_t k = code(row, x + dx, ch);
            ++fine[k];
            ++coarse[k >> 8];
          }
        } else {
          const std::size_t gone = code(row, x - 1 - w, ch), come = code(row, x + w, ch);
          --fine[gone];
          --coarse[gone >> 8];
          ++fine[come];
          ++coarse[come >> 8];
          below += std::size_t(come < b) - std::size_t(gone < b);
          under += std::size_t((come >> 8) < (b >> 8)) - std::size_t((gone >> 8) < (b >> 8));
        }
      }
      // Down to the coarse bin that holds the answer, or up past those wholly below it; then
      // code by code within it.
      if (under >= rank) {
        std::size_t cb = b >> 8;
        while (under >= rank) under -= coarse[--cb];
        b = cb << 8;
        below = under;
      } else {
        std::size_t cb = b >> 8;
        if (under + coarse[cb] < rank) {
          while (under + coarse[cb] < rank) under += coarse[cb++];
          b = cb << 8;
          below = under;
        }
      }
      while (below >= rank) below -= fine[--b];
      while (below + fine[b] < rank) below += fine[b++];
      out[i * c + ch] = std::uint16_t(b);
    }
    // The last window's positions out again: the histogram is empty for the next channel.
    const std::int64_t x = job.x0 + std::int64_t(job.width) - 1;
    for (std::int64_t n = 0; n <= 2 * r; ++n) {
      const std::uint16_t* row = row_of[std::size_t(n)];
      const std::int64_t w = job.half[n];
      for (std::int64_t dx = -w; dx <= w; ++dx) {
        const std::size_t k = code(row, x + dx, ch);
        --fine[k];
        --coarse[k >> 8];
      }
    }
  }
}

}  // namespace

void median_codes16(const CodePlane& plane, const CodeMedianJob& job) {
  const std::size_t c = plane.channels;
  if (job.width == 0 || job.rows == 0 || c == 0) return;
  const Rect& pr = plane.rect;
  const std::int64_t r = job.r;
  const bool across = plane.codes && columns_inside(pr, job, widest(job));
  // No pool task runs inside the rows, so one thread never holds two jobs' histograms.
  thread_local CodeHistogram histogram;
  const std::size_t samples = job.width * c;
  for (std::size_t j = 0; j < job.rows; ++j) {
    const std::int64_t y = job.y0 + std::int64_t(j);
    if (across && y - r >= pr.y0 && y + r < pr.y1)
      code_row<false>(plane, job, y, histogram, job.out + j * samples);
    else
      code_row<true>(plane, job, y, histogram, job.out + j * samples);
  }
}

corvanthel_base::simd::LevelSwitch& median_simd() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void median_levels(const LevelPlane& plane, const MedianJob& job) {
  const std::size_t c = plane.channels;
  if (job.width == 0 || job.rows == 0 || c == 0) return;
  const Rect& pr = plane.rect;
  const std::int64_t r = job.r;
  const std::int64_t wide = widest(job);
  const bool across = plane.levels && columns_inside(pr, job, wide);
  // Whether every window of the job lies inside the plane.
  const bool inside = across && job.y0 - r >= pr.y0 && job.y0 + std::int64_t(job.rows) + r <= pr.y1;
  if (inside && wide <= r && job.count <= kMostSelected) {
    const std::size_t stride = std::size_t(pr.width()) * c;
    const SelectRows rows{plane.levels + std::size_t(job.y0 - r - pr.y0) * stride +
                              std::size_t(job.x0 - r - pr.x0) * c,
                          stride,
                          c,
                          job.width,
                          job.rows,
                          r,
                          job.half,
                          job.rank,
                          job.out};
    if (median_simd().current() == corvanthel_base::simd::Level::Avx2)
      return select_rows_avx2(rows);
    // No pool task runs inside the selection, so one thread never holds two jobs' rows.
    thread_local std::vector<std::int8_t> flipped;
    flipped.resize((kSelectBlock + 2 * std::size_t(r)) * (job.width + 2 * std::size_t(r)) * c);
    std::ptrdiff_t off[kMostSelected];
    select_rows<SseLanes>(rows, flipped.data(), off);
    if (flipped.capacity() > std::size_t(1) << 22) std::vector<std::int8_t>().swap(flipped);
    return;
  }
  const std::size_t samples = job.width * c;
  for (std::size_t j = 0; j < job.rows; ++j) {
    const std::int64_t y = job.y0 + std::int64_t(j);
    // A row whose windows stay inside the plane reads its levels without a test.
    if (across && y - r >= pr.y0 && y + r < pr.y1)
      histogram_row<false>(plane, job, y, job.out + j * samples);
    else
      histogram_row<true>(plane, job, y, job.out + j * samples);
  }
}

}  // namespace corvanthel_algo::noise::detail
