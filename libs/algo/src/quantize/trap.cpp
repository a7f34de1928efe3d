// Trapping as a separable maximum filter of each ink over a square, applied to inked pixels only,
// streamed through the image in bands of rows so that no plane of the image's size is made.
#include "corvanthel_algo/trap.hpp"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <tbb/task_arena.h>

#include "corvanthel_base/out_of_memory.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "quantize/trap_rows.hpp"

namespace corvanthel_algo::trap {

namespace {

constexpr float kPaper = 0.0001f;
// Output rows a band makes before the next band's rows are read: 16 for each worker of the pool,
// so that the workers meet at the end of a band rarely. The result does not depend on it.
std::size_t band_rows() {
  return 16 * static_cast<std::size_t>(std::clamp(tbb::this_task_arena::max_concurrency(), 2, 16));
}
// Values (a quarter as many pixels) of one column strip of the vertical pass.
constexpr std::size_t kStripValues = 256;

template <typename F>
void each_index(std::size_t count, F&& f) {
  corvanthel_base::pool_for_runs(0, count, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) f(i);
  });
}

// The larger of two values, the first kept on a tie.
float larger(float a, float b) { return a < b ? b : a; }

// dst[i] = larger(x[i], y[i]) for i < n.
void larger_of(float* dst, const float* x, const float* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = larger(x[i], y[i]);
}

// An ink as it takes part in a maximum that also holds 0: NaN, negative values and −0 all give
// +0, which the 0 in every maximum already stands for, so that the maximum of the rest is the
// same in whatever order it is taken.
float ink_term(float v) { return v > 0.0f ? v : 0.0f; }

// Windows of lines that double in length, in place: `count` lines of `stride` values one after
// the other become, line i, the maximum of lines i .. i + span − 1, for the largest power of two
// span below w (w ≥ 2), valid for i + span ≤ count. The window of w lines from line i is then
// the maximum of lines i and i + w − span, which overlap: each value costs one comparison per
// doubling whatever w is.
std::size_t double_windows(float* lines, std::size_t stride, std::size_t count, std::size_t w) {
  std::size_t span = 1, valid = count;
  for (; span * 2 < w; span *= 2) {
    valid -= span;
    larger_of(lines, lines, lines + span * stride, valid * stride);
  }
  return span;
}

// Raises the four inks at p to the larger of a and b unless all four are paper. An ink that is
// NaN stays NaN, and of two equal values the ink's own is kept.
#if defined(__SSE2__)
// `raise_inks` with the maximum of the window already taken: `d`.
void raise_inks_to(float* p, __m128 d) {
  const __m128 inks = _mm_loadu_ps(p);
  if (_mm_movemask_ps(_mm_cmpgt_ps(inks, _mm_set1_ps(kPaper))) == 0) return;
  // maxps gives its second operand unless the first is larger: the ink when it is NaN or equal.
  _mm_storeu_ps(p, _mm_max_ps(d, inks));
}
#endif

void raise_inks(float* p, const float* a, const float* b) {
#if defined(__SSE2__)
  raise_inks_to(p, _mm_max_ps(_mm_loadu_ps(a), _mm_loadu_ps(b)));
#else
  if (!(p[0] > kPaper || p[1] > kPaper || p[2] > kPaper || p[3] > kPaper)) return;
  for (std::size_t k = 0; k < 4; ++k) p[k] = std::max(p[k], larger(a[k], b[k]));
#endif
}

#if defined(__SSE2__)
// Windows up to this many values across are taken value by value, in one pass, rather than
// through doubling windows (which cost a pass each and a copy of the column strip).
constexpr std::size_t kDirectWindow = 7;

// out[v] = the larger of in[v + 4k] for k < w, for v < n (a multiple of 4): the window of w
// pixels from each pixel, one ink a lane. The values are never NaN or −0, so the order does not
// matter.
void direct_windows(float* out, const float* in, std::size_t n, std::size_t w) {
  for (std::size_t v = 0; v < n; v += 4) {
    __m128 m = _mm_loadu_ps(in + v);
    for (std::size_t k = 1; k < w; ++k) m = _mm_max_ps(m, _mm_loadu_ps(in + v + 4 * k));
    _mm_storeu_ps(out + v, m);
  }
}
#else
constexpr std::size_t kDirectWindow = 0;
#endif

// The bytes a trap of this size needs beside the image: the horizontal maxima of the rows a band
// reads, each worker's padded row and each strip's column of lines.
long double work_bytes(std::size_t width, std::size_t ring_rows, std::size_t band, std::size_t rh,
                       std::size_t rv) {
  const auto line = static_cast<long double>(width) * 4.0L * sizeof(float);
  const auto workers = static_cast<long double>(tbb::this_task_arena::max_concurrency());
  const auto padded = (static_cast<long double>(width) + 2.0L * rh) * 4.0L * sizeof(float);
  const auto column = (static_cast<long double>(band) + 2.0L * rv) * kStripValues * sizeof(float);
  return static_cast<long double>(ring_rows) * line + workers * (padded + column);
}

// Throws OutOfMemory (a std::bad_alloc, which the command's edge reports as "not enough memory")
// when more bytes are asked for than the machine has: asking the allocator for them first would
// under some allocators end the process rather than fail.
void check_memory(long double bytes) {
  static const long double physical = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0
               ? static_cast<long double>(pages) * static_cast<long double>(page)
               : static_cast<long double>(std::numeric_limits<std::int64_t>::max());
  }();
  if (!(bytes <= physical))
    throw corvanthel_base::OutOfMemory(
        bytes < static_cast<long double>(std::numeric_limits<std::size_t>::max())
            ? static_cast<std::size_t>(bytes)
            : std::numeric_limits<std::size_t>::max());
}

}  // namespace

void trap(std::span<float> pixels, std::size_t width, std::size_t height, std::size_t channels,
          std::size_t r) {
  if (r == 0 || width == 0 || height == 0 || channels < 4) return;
  if (pixels.size() / channels / width < height) return;
  // A window reaching past both ends of a row or column covers the same pixels as one that just
  // reaches them: the work stays bounded by the image whatever width is asked for.
  const std::size_t rh = std::min(r, width - 1), rv = std::min(r, height - 1);
  const std::size_t line = width * 4, wh = 2 * rh + 1, wv = 2 * rv + 1;
  // The horizontal maxima of rows y are kept in slot y mod ring_rows: as many as one band reads.
  const std::size_t band = band_rows(), ring_rows = std::min(height, band + 2 * rv);
  check_memory(work_bytes(width, ring_rows, band, rh, rv));
  std::vector<float> ring(ring_rows * line);
  const auto slot = [&](std::size_t y) { return ring.data() + (y % ring_rows) * line; };

  // The maximum of 0 and of each ink of row y over the row's windows, into its slot: the row
  // padded with rh zeros on both sides, which no maximum of inks and 0 can fall below.
  const auto horizontal = [&](std::size_t y) {
#if defined(__SSE2__)
    if (channels == 4 && wh > 1 && wh <= kDirectWindow && detail::trap_has_avx2()) {
      detail::row_windows_avx2(slot(y), pixels.data() + y * line, width, rh);
      return;
    }
#endif
    thread_local std::vector<float> padded;
    padded.resize((width + 2 * rh) * 4);
    std::fill_n(padded.data(), rh * 4, 0.0f);
    std::fill_n(padded.data() + (rh + width) * 4, rh * 4, 0.0f);
    const float* row = pixels.data() + y * width * channels;
    float* inks = padded.data() + rh * 4;
    if (channels == 4) {
#if defined(__SSE2__)
      // maxps gives its second operand, 0, unless the first is larger: `ink_term` exactly.
      for (std::size_t v = 0; v < line; v += 4)
        _mm_storeu_ps(inks + v, _mm_max_ps(_mm_loadu_ps(row + v), _mm_setzero_ps()));
#else
      for (std::size_t v = 0; v < line; ++v) inks[v] = ink_term(row[v]);
#endif
    } else {
      for (std::size_t x = 0; x < width; ++x)
        for (std::size_t k = 0; k < 4; ++k) inks[x * 4 + k] = ink_term(row[x * channels + k]);
    }
    float* out = slot(y);
    if (wh == 1) {
      std::copy_n(padded.data(), line, out);
      return;
    }
#if defined(__SSE2__)
    if (wh <= kDirectWindow) {
      if (detail::trap_has_avx2())
        detail::direct_windows_avx2(out, padded.data(), line, wh);
      else
        direct_windows(out, padded.data(), line, wh);
      return;
    }
#endif
    const std::size_t span = double_windows(padded.data(), 4, width + 2 * rh, wh);
    larger_of(out, padded.data(), padded.data() + (wh - span) * 4, line);
  };

  // Bands of output rows in order: a band first makes the horizontal maxima of the rows it reads
  // that no band before it read, from rows no band has written yet (each band writes only its
  // own rows, and reads up to rv rows past them); then each strip of columns takes the window
  // maxima of those lines and raises the inks of the band's inked pixels to them (each row
  // alone, whole, for windows taken straight from the lines).
  std::size_t made = 0;  // rows whose horizontal maxima are made
  for (std::size_t y0 = 0; y0 < height; y0 += band) {
    const std::size_t y1 = std::min(height, y0 + band);
    const std::size_t last = std::min(height - 1, y1 - 1 + rv);
    if (last + 1 > made) {
      each_index(last + 1 - made, [&](std::size_t i) { horizontal(made + i); });
      made = last + 1;
    }
#if defined(__SSE2__)
    if (wv <= kDirectWindow) {
      // Each row's window of rows read where the ring holds them, whole rows a task so that
      // each walks its row and lines from end to end; rows outside the image, as zeros, cannot
      // raise a maximum of inks and 0.
      each_index(y1 - y0, [&](std::size_t i) {
        const std::size_t y = y0 + i;
        const std::size_t lo = y >= rv ? y - rv : 0, hi = std::min(height - 1, y + rv);
        const float* lines[kDirectWindow];
        const std::size_t count = hi - lo + 1;
        for (std::size_t j = 0; j < count; ++j) lines[j] = slot(lo + j);
        float* row = pixels.data() + y * width * channels;
        std::size_t v = 0;
        if (channels == 4 && detail::trap_has_avx2()) {
          v = line / 8 * 8;
          detail::raise_rows_avx2(row, lines, count, v, kPaper);
        }
        for (; v < line; v += 4) {
          __m128 m = _mm_loadu_ps(lines[0] + v);
          for (std::size_t j = 1; j < count; ++j) m = _mm_max_ps(m, _mm_loadu_ps(lines[j] + v));
          raise_inks_to(row + (v / 4) * channels, m);
        }
      });
      continue;
    }
#endif
    const std::size_t strips = (line + kStripValues - 1) / kStripValues;
    each_index(strips, [&](std::size_t strip) {
      const std::size_t c0 = strip * kStripValues, n = std::min(kStripValues, line - c0);
      // Lines of the rows y0 − rv .. y1 − 1 + rv, rows outside the image as zeros.
      const std::size_t count = (y1 - y0) + 2 * rv;
      thread_local std::vector<float> column;
      column.resize(count * kStripValues);
      for (std::size_t j = 0; j < count; ++j) {
        float* to = column.data() + j * kStripValues;
        if (y0 + j < rv || y0 + j - rv >= height)
          std::fill_n(to, kStripValues, 0.0f);
        else
          std::copy_n(slot(y0 + j - rv) + c0, n, to);
      }
      const auto raise = [&](std::size_t i, const float* a, const float* b) {
        float* row = pixels.data() + (y0 + i) * width * channels + (c0 / 4) * channels;
        for (std::size_t v = 0; v < n; v += 4) raise_inks(row + (v / 4) * channels, a + v, b + v);
      };
      if (wv == 1) {
        raise(0, column.data(), column.data());
        return;
      }
      const std::size_t span = double_windows(column.data(), kStripValues, count, wv);
      for (std::size_t i = 0; i < y1 - y0; ++i)
        raise(i, column.data() + i * kStripValues, column.data() + (i + wv - span) * kStripValues);
    });
  }
}

}  // namespace corvanthel_algo::trap
