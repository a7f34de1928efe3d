#include "corvanthel_codecs/codecs/png.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace corvanthel_codecs::png {

namespace {

struct BandResult {
  std::size_t index = 0;
  Bytes compressed;
  std::uint32_t adler = 1;
  std::size_t length = 0;
};

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

inline std::uint32_t score_byte(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Appends the filter byte and the row filtered with the filter of the lowest score.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out, std::uint8_t* scratch) {
  std::uint8_t* cand = scratch;  // 4 rows: sub, up, average, Paeth
  std::uint32_t score[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    const auto f1 = static_cast<std::uint8_t>(x - a);
    const auto f2 = static_cast<std::uint8_t>(x - b);
    const auto f3 = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    const auto f4 = static_cast<std::uint8_t>(x - paeth(a, b, c));
    cand[i] = f1;
    cand[n + i] = f2;
    cand[2 * n + i] = f3;
    cand[3 * n + i] = f4;
    score[0] += score_byte(static_cast<std::uint8_t>(x));
    score[1] += score_byte(f1);
    score[2] += score_byte(f2);
    score[3] += score_byte(f3);
    score[4] += score_byte(f4);
  }
  int best = 0;
  for (int f = 1; f < 5; ++f)
    if (score[f] < score[best]) best = f;
  out[0] = static_cast<std::uint8_t>(best);
  if (best == 0)
    std::copy(row, row + n, out + 1);
  else
    std::copy(cand + (best - 1) * n, cand + best * n, out + 1);
}

std::optional<BandResult> compress_band(std::span<const std::uint8_t> pixels,
                                        std::size_t row_length, std::size_t bpp,
                                        std::uint32_t first, std::uint32_t end, bool last,
                                        int zlevel, std::size_t index) {
  const std::size_t rows = end - first;
  Bytes filtered(rows * (row_length + 1));
  Bytes scratch(4 * row_length);
  const Bytes zeros(row_length, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t y = first + r;
    const std::uint8_t* row = pixels.data() + y * row_length;
    const std::uint8_t* prev = y == 0 ? zeros.data() : row - row_length;
    filter_row(row, prev, row_length, bpp, filtered.data() + r * (row_length + 1), scratch.data());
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
  const std::size_t cap = L + L / 8 + 1024;
  if (L > 0xFFFFFFFFu || cap > 0xFFFFFFFFu) return std::nullopt;
  result.compressed.resize(cap);
  z_stream z{};
  if (deflateInit2(&z, zlevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(L);
  z.next_out = result.compressed.data();
  z.avail_out = static_cast<uInt>(cap);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = cap - z.avail_out;
  const bool consumed = z.avail_in == 0;
  deflateEnd(&z);
  const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && consumed && produced < cap);
  if (!ok) return std::nullopt;
  result.compressed.resize(produced);
  return result;
}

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
  static constexpr int kBandLevel[4] = {6, 1, 6, 9};
  static constexpr std::uint8_t kHeader[4][2] = {
      {0x78, 0x9C}, {0x78, 0x01}, {0x78, 0x9C}, {0x78, 0xDA}};
  const std::uint8_t lv = std::min<std::uint8_t>(level, 3);
  const int zlevel = kBandLevel[lv];

  const std::uint64_t per = 4ull * threads;
  const std::uint32_t R =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (height + per - 1) / per));
  const std::uint32_t B = (height + R - 1) / R;
  const std::uint32_t W = std::min(B, threads);

  std::atomic<std::uint32_t> next{0};
  std::vector<std::vector<BandResult>> lists(W);
  {
    std::vector<std::jthread> workers;
    workers.reserve(W);
    for (std::uint32_t w = 0; w < W; ++w) {
      workers.emplace_back([&, w] {
        std::vector<BandResult>& mine = lists[w];
        try {
          for (;;) {
            const std::uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= B) break;
            const std::uint32_t first = i * R;
            const std::uint32_t end = std::min(height, first + R);
            auto band = compress_band(pixels, row_length, bytes_per_pixel, first, end,
                                      end == height, zlevel, i);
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
  std::size_t total = 6;
  for (const auto& r : results) total += r.compressed.size();
  Bytes stream;
  stream.reserve(total);
  stream.push_back(kHeader[lv][0]);
  stream.push_back(kHeader[lv][1]);
  std::uint32_t adler = 1;
  for (const auto& r : results) {
    stream.insert(stream.end(), r.compressed.begin(), r.compressed.end());
    adler = adler_combine(adler, r.adler, r.length);
  }
  for (int s = 24; s >= 0; s -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> s));
  return stream;
}

}  // namespace corvanthel_codecs::png
