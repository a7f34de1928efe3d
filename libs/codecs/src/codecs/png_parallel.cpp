/*
 * Builds the zlib stream of a PNG's image data on several threads. The rows are split into bands;
 * each worker repeatedly takes the next band number, filters its rows, deflates them as a raw
 * stream and keeps the result in its own list. After all workers have joined, the bands are put in
 * order, joined between one zlib header and one checksum, and returned. If any band fails the
 * whole result is empty, so that the caller can use another route.
 */
#include "corvanthel_codecs/codecs/png.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// At -O3 GCC 12 reports a vector's zero fill of a size it cannot bound as an overflow.
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace corvanthel_codecs::png {

namespace {

// The checksum and length describe the filtered bytes before compression, since adler_combine
// needs both to join the bands.
struct BandResult {
  std::size_t index = 0;
  Bytes compressed;
  std::uint32_t adler = 1;
  std::size_t length = 0;
};

// Predicts a byte from whichever neighbour is nearest to a + b - c. Ties go to a, then b, then c,
// and this order must match the decoder's. For a = 50, b = 60, c = 52 the estimate is 58, the
// distances are 8, 2 and 6, and b is chosen.
inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Distance from zero when the byte is read as signed: 255 counts as 1 and 128 as 128.
inline std::uint32_t score_byte(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The filtered byte of x with the left, upper and upper-left neighbours a, b, c.
template <int F>
inline std::uint8_t filter_byte(int x, int a, int b, int c) {
  // Differences wrap modulo 256, which the decoder undoes by adding: 5 - 10 is stored as 251. The
  // average is formed in int, so 200 and 100 give 150 without losing the carry.
  if constexpr (F == 0) return static_cast<std::uint8_t>(x);
  if constexpr (F == 1) return static_cast<std::uint8_t>(x - a);
  if constexpr (F == 2) return static_cast<std::uint8_t>(x - b);
  if constexpr (F == 3) return static_cast<std::uint8_t>(x - ((a + b) >> 1));
  return static_cast<std::uint8_t>(x - paeth(a, b, c));
}

// The row filtered with filter F into out.
template <int F>
void apply_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                  std::uint8_t* out) {
  // The first pixel has no left neighbour, so a and c are zero for its bytes. Keeping it in a
  // separate loop leaves the main loop free of that test.
  for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = filter_byte<F>(row[i], 0, prev[i], 0);
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = filter_byte<F>(row[i], row[i - bpp], prev[i], prev[i - bpp]);
}

// Appends the filter byte and the row filtered with the filter of the lowest score (the sum of
// the filtered bytes taken as signed magnitudes; the lowest filter number on a tie). The scores
// are summed first, in loops without branches that the compiler vectorises, and only the
// chosen filter is written.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
  std::uint32_t score[5] = {0, 0, 0, 0, 0};
  const auto add = [&](int x, int a, int b, int c) {
    score[0] += score_byte(filter_byte<0>(x, a, b, c));
    score[1] += score_byte(filter_byte<1>(x, a, b, c));
    score[2] += score_byte(filter_byte<2>(x, a, b, c));
    score[3] += score_byte(filter_byte<3>(x, a, b, c));
    score[4] += score_byte(filter_byte<4>(x, a, b, c));
  };
  for (std::size_t i = 0; i < bpp && i < n; ++i) add(row[i], 0, prev[i], 0);
  for (std::size_t i = bpp; i < n; ++i) add(row[i], row[i - bpp], prev[i], prev[i - bpp]);
  int best = 0;
  for (int f = 1; f < 5; ++f)
    if (score[f] < score[best]) best = f;
  out[0] = static_cast<std::uint8_t>(best);
  // The switch turns the chosen number into a template argument, so the per-byte loop need not
  // test the filter.
  switch (best) {
    case 0: apply_filter<0>(row, prev, n, bpp, out + 1); break;
    case 1: apply_filter<1>(row, prev, n, bpp, out + 1); break;
    case 2: apply_filter<2>(row, prev, n, bpp, out + 1); break;
    case 3: apply_filter<3>(row, prev, n, bpp, out + 1); break;
    default: apply_filter<4>(row, prev, n, bpp, out + 1); break;
  }
}

// Filters and compresses rows first up to but not including end. Exactly one band, the final one,
// must be passed last = true. Returns nothing when the band is too large for zlib's 32-bit
// counters or deflate does not finish in one call.
std::optional<BandResult> compress_band(std::span<const std::uint8_t> pixels,
                                        std::size_t row_length, std::size_t bpp,
                                        std::uint32_t first, std::uint32_t end, bool last,
                                        int zlevel, std::size_t index) {
  const std::size_t rows = end - first;
  Bytes filtered(rows * (row_length + 1));
  const Bytes zeros(row_length, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t y = first + r;
    const std::uint8_t* row = pixels.data() + y * row_length;
    // Only row 0 of the image has a zero row above it. A later band's first row uses the last row
    // of the band before, read from the shared unfiltered pixels, so no band waits for another.
    const std::uint8_t* prev = y == 0 ? zeros.data() : row - row_length;
    filter_row(row, prev, row_length, bpp, filtered.data() + r * (row_length + 1));
  }
  BandResult result;
  result.index = index;
  result.length = filtered.size();
  // zlib's adler32 takes at most 4 GiB a call.
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0L, Z_NULL, 0));
  for (std::size_t at = 0; at < filtered.size();) {
    const std::size_t n = std::min<std::size_t>(filtered.size() - at, 1u << 30);
    adler = static_cast<std::uint32_t>(adler32(adler, filtered.data() + at, static_cast<uInt>(n)));
    at += n;
  }
  result.adler = adler;

  const std::size_t L = filtered.size();
  // Room for data that does not compress, plus a margin: 8000 filtered bytes get 8000 + 1000 +
  // 1024 = 10024.
  const std::size_t cap = L + L / 8 + 1024;
  if (L > 0xFFFFFFFFu || cap > 0xFFFFFFFFu) return std::nullopt;
  result.compressed.resize(cap);
  z_stream z{};
  // Negative window bits select raw deflate without header or checksum, so the bands can be joined
  // under a single pair. Each band starts with an empty window and never refers to data in
  // another.
  if (deflateInit2(&z, zlevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(L);
  z.next_out = result.compressed.data();
  z.avail_out = static_cast<uInt>(cap);
  // A sync flush ends the band on a byte boundary without marking the final block, so the next
  // band can follow directly. Z_FINISH sets that mark and may therefore be used for the last band
  // only.
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = cap - z.avail_out;
  const bool consumed = z.avail_in == 0;
  deflateEnd(&z);
  // A completely filled output buffer may mean that deflate still holds data, so an inner band
  // counts as done only if space was left over.
  const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && consumed && produced < cap);
  if (!ok) return std::nullopt;
  result.compressed.resize(produced);
  return result;
}

// Computes the Adler-32 of two joined pieces from their checksums and the second length. M is
// added before subtracting to keep the sums from going negative. For "a" (98, 98) and "b" (99, 99)
// with len2 = 1, s1 = 196 and s2 = 98 + 99 - 1 + 98 = 294, the same as for "ab".
std::uint32_t adler_combine(std::uint32_t a1, std::uint32_t a2, std::size_t len2) {
  constexpr std::uint64_t M = 65521;
  const std::uint64_t rem = len2 % M;
  const std::uint64_t s1 = ((a1 & 0xFFFF) + (a2 & 0xFFFF) + M - 1) % M;
  const std::uint64_t s2 = ((a1 >> 16) + (a2 >> 16) + M - rem + ((a1 & 0xFFFF) * rem % M)) % M;
  return static_cast<std::uint32_t>((s2 << 16) | s1);
}

}  // namespace

std::optional<Bytes> parallel_idat(std::span<const std::uint8_t> pixels, std::size_t row_length,
                                   std::size_t bytes_per_pixel, std::uint32_t height,
                                   std::uint32_t threads, std::uint8_t level) {
  if (height == 0 || row_length == 0 || pixels.size() < row_length * height) return std::nullopt;
  threads = std::clamp<std::uint32_t>(threads, 1, 32);
  // Both tables are indexed by the clamped level and must stay in step. Level 0 is compressed here
  // at 6.
  static constexpr int kBandLevel[4] = {6, 1, 6, 9};
  static constexpr std::uint8_t kHeader[4][2] = {
      {0x78, 0x9C}, {0x78, 0x01}, {0x78, 0x9C}, {0x78, 0xDA}};
  const std::uint8_t lv = std::min<std::uint8_t>(level, 3);
  const int zlevel = kBandLevel[lv];

  // Aims at about four bands per thread, so that a quick worker can take more of them. With 1000
  // rows and 8 threads, per = 32, R = 32 and B = 32, the last band having 8 rows. With 5 rows, R =
  // 1 and only 5 workers start.
  const std::uint64_t per = 4ull * threads;
  const std::uint32_t R =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (height + per - 1) / per));
  const std::uint32_t B = (height + R - 1) / R;
  const std::uint32_t W = std::min(B, threads);

  std::atomic<std::uint32_t> next{0};
  // One list per worker, all created before the threads start, so workers need no lock and their
  // references stay valid.
  std::vector<std::vector<BandResult>> lists(W);
  {
    // The inner scope ends with the jthread destructors, which join every worker; only then may
    // the lists be read.
    std::vector<std::jthread> workers;
    workers.reserve(W);
    for (std::uint32_t w = 0; w < W; ++w) {
      workers.emplace_back([&, w] {
        std::vector<BandResult>& mine = lists[w];
        try {
          for (;;) {
            // Relaxed order is enough, because the counter only has to hand out each number once;
            // the joins make the results visible.
            const std::uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= B) break;
            const std::uint32_t first = i * R;
            const std::uint32_t end = std::min(height, first + R);
            auto band = compress_band(pixels, row_length, bytes_per_pixel, first, end,
                                      end == height, zlevel, i);
            // Clearing the list also discards bands this worker had finished, so the total falls
            // short of B and the failure is noticed after the join.
            if (!band) {
              mine.clear();
              return;
            }
            mine.push_back(std::move(*band));
          }
        } catch (...) {
          // A worker that fails contributes nothing; the caller then writes the data serially.
          mine.clear();
        }
      });
    }
  }
  std::vector<BandResult> results;
  for (auto& l : lists)
    for (auto& r : l) results.push_back(std::move(r));
  if (results.size() != B) return std::nullopt;
  // Band indices are distinct, so any sort is stable here.
  std::sort(results.begin(), results.end(),
            [](const BandResult& a, const BandResult& b) { return a.index < b.index; });
  // Two header bytes and four checksum bytes surround the bands.
  std::size_t total = 6;
  for (const auto& r : results) total += r.compressed.size();
  Bytes stream;
  stream.reserve(total);
  stream.push_back(kHeader[lv][0]);
  stream.push_back(kHeader[lv][1]);
  // 1 is the Adler-32 of no data, so the first combination gives the first band's own checksum.
  std::uint32_t adler = 1;
  for (const auto& r : results) {
    stream.insert(stream.end(), r.compressed.begin(), r.compressed.end());
    adler = adler_combine(adler, r.adler, r.length);
  }
  // The checksum covers the filtered bytes of all bands and is stored with its high byte first.
  for (int s = 24; s >= 0; s -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> s));
  return stream;
}

}  // namespace corvanthel_codecs::png
