#include "corvanthel_psd/packbits.hpp"

#include "corvanthel_base/simd_level.hpp"
#include "packbits_lanes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanthel_psd::packbits {

// The processor's check lives here, compiled for the build's own instruction set, and not in the
// AVX2 unit, whatever that compiles to.
bool detail::packbits_has_avx2() {
  return corvanthel_base::simd::level() >= corvanthel_base::simd::Level::Avx2;
}

namespace {

// Packets hold at most 128 bytes. With room on both sides, a copy of fixed size (16 bytes for the
// many short packets, 128 for the others) is cheaper than one of the packet's own size; the bytes
// past the packet are overwritten by the packets that follow.
constexpr std::size_t kShort = 16;
constexpr std::size_t kPacket = 128;

// The fixed size to copy for a packet of n bytes with `room` bytes writable, or n.
inline std::size_t copy_size(std::size_t n, std::size_t room) {
  if (n <= kShort && room >= kShort) return kShort;
  return room >= kPacket ? kPacket : n;
}

// What stops a row's decoding.
enum class Fault {
  kNone,
  kEndedEarly,
  kRunTruncated,
  kRunOverflows,
  kLiteralTruncated,
  kLiteralOverflows
};

// One packet of a row, taken with every check: `in` and `at` move past it. What stops the row,
// if anything.
[[gnu::always_inline]] inline Fault step(const std::uint8_t*& in, const std::uint8_t* end,
                                         std::uint8_t* out, std::size_t& at, std::size_t row_length,
                                         std::size_t room) {
  if (in == end) return Fault::kEndedEarly;
  const std::uint8_t h = *in++;
  if (h == 128) return Fault::kNone;
  if (h > 128) {
    const std::size_t n = 257u - h;
    if (in == end) return Fault::kRunTruncated;
    if (n > row_length - at) return Fault::kRunOverflows;
    switch (copy_size(n, room - at)) {
      case kShort: std::memset(out + at, *in, kShort); break;
      case kPacket: std::memset(out + at, *in, kPacket); break;
      default: std::memset(out + at, *in, n);
    }
    ++in;
    at += n;
    return Fault::kNone;
  }
  const std::size_t n = std::size_t{h} + 1;
  if (n > static_cast<std::size_t>(end - in)) return Fault::kLiteralTruncated;
  if (n > row_length - at) return Fault::kLiteralOverflows;
  switch (copy_size(n, std::min(room - at, static_cast<std::size_t>(end - in)))) {
    case kShort: std::memcpy(out + at, in, kShort); break;
    case kPacket: std::memcpy(out + at, in, kPacket); break;
    default: std::memcpy(out + at, in, n);
  }
  in += n;
  at += n;
  return Fault::kNone;
}

PsdError error_of(Fault f) {
  switch (f) {
    case Fault::kEndedEarly: return PsdError::decompression("PackBits row ended early");
    case Fault::kRunTruncated: return PsdError::decompression("PackBits run truncated");
    case Fault::kRunOverflows: return PsdError::decompression("PackBits run overflows row");
    case Fault::kLiteralTruncated: return PsdError::decompression("PackBits literal truncated");
    case Fault::kLiteralOverflows:
    case Fault::kNone: break;
  }
  return PsdError::decompression("PackBits literal overflows row");
}

}  // namespace

Result<void> decode_row(std::span<const std::uint8_t> packed, std::uint8_t* out,
                        std::size_t row_length, std::size_t room) {
  const std::uint8_t* in = packed.data();
  const std::uint8_t* const end = in + packed.size();
  std::size_t at = 0;
  while (at < row_length)
    if (const Fault f = step(in, end, out, at, row_length, room); f != Fault::kNone)
      return std::unexpected(error_of(f));
  return {};
}

void decode_rows(std::span<const RowJob> jobs, std::size_t row_length,
                 std::span<Result<void>> results) {
  if (!detail::packbits_has_avx2()) {
    for (std::size_t i = 0; i < jobs.size(); ++i)
      results[i] = decode_row(jobs[i].packed, jobs[i].out, row_length, jobs[i].room);
    return;
  }
  for (std::size_t first = 0; first < jobs.size(); first += detail::kLanes) {
    const std::size_t count = std::min(detail::kLanes, jobs.size() - first);
    std::array<detail::Lane, detail::kLanes> lanes;
    std::array<std::size_t, detail::kLanes> job_of{};
    std::size_t live = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const RowJob& j = jobs[first + k];
      results[first + k] = Result<void>{};
      if (row_length == 0) continue;
      const std::uint8_t* const data = j.packed.data();
      lanes[live] = {data,
                     data + j.packed.size(),
                     j.readable >= detail::kReach ? data + (j.readable - detail::kReach) : nullptr,
                     j.out,
                     0,
                     j.room};
      job_of[live++] = first + k;
    }
    while (live > 0) {
      const unsigned stopped = detail::fast_steps_avx2(lanes.data(), live, row_length);
      // The rows the steps above stopped at take their next packet with every check; a row that
      // is done or fails leaves the batch.
      std::array<bool, detail::kLanes> gone{};
      for (std::size_t k = 0; k < live; ++k) {
        detail::Lane& l = lanes[k];
        if (((stopped >> k) & 1u) != 0 && l.at < row_length)
          if (const Fault f = step(l.in, l.end, l.out, l.at, row_length, l.room);
              f != Fault::kNone) {
            results[job_of[k]] = std::unexpected(error_of(f));
            gone[k] = true;
          }
        gone[k] = gone[k] || l.at >= row_length;
      }
      std::size_t kept = 0;
      for (std::size_t k = 0; k < live; ++k)
        if (!gone[k]) {
          lanes[kept] = lanes[k];
          job_of[kept++] = job_of[k];
        }
      live = kept;
    }
  }
}

Result<void> decode_into(std::span<const std::uint8_t> packed, std::size_t row_length, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + row_length);
  auto r = decode_row(packed, out.data() + start, row_length, row_length);
  if (!r) out.resize(start);
  return r;
}

namespace {

// The length of the run of p[0] that starts at p, at most `most` bytes (at least 1).
inline std::size_t run_length(const std::uint8_t* p, std::size_t most) {
  std::size_t k = 1;
#if defined(__SSE2__)
  // Sixteen bytes a step against the run's byte; the first that differs ends the run.
  const __m128i v = _mm_set1_epi8(static_cast<char>(p[0]));
  for (; k + 16 <= most; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v))) & 0xFFFFu;
    if (differ != 0) return k + static_cast<std::size_t>(std::countr_zero(differ));
  }
#endif
  while (k < most && p[k] == p[0]) ++k;
  return k;
}

// The first j in [i, limit) where bytes j, j + 1 and j + 2 of the n-byte row are equal, or limit.
inline std::size_t first_triple(const std::uint8_t* p, std::size_t i, std::size_t limit,
                                std::size_t n) {
  // Only positions j with j + 2 < n can start one.
  const std::size_t end = std::min(limit, n >= 2 ? n - 2 : 0);
#if defined(__SSE2__)
  // Sixteen starting positions a step: the loads reach byte j + 17, inside the row.
  for (; i + 16 <= end; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
    if (same != 0) return i + static_cast<std::size_t>(std::countr_zero(same));
  }
#endif
  for (; i < end; ++i)
    if (p[i] == p[i + 1] && p[i] == p[i + 2]) return i;
  return limit;
}

}  // namespace

// A run packet for two or more equal bytes (at most 128); otherwise a literal packet that ends
// before the first three equal bytes, after 128 bytes or at the row's end.
std::size_t encode_row(std::span<const std::uint8_t> row, std::uint8_t* const out) {
  const std::uint8_t* p = row.data();
  const std::size_t n = row.size();
  std::uint8_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    if (i + 1 < n && p[i] == p[i + 1]) {
      const std::size_t count = run_length(p + i, std::min(n - i, kPacket));
      *o++ = static_cast<std::uint8_t>(257 - count);
      *o++ = p[i];
      i += count;
      continue;
    }
    const std::size_t begin = i;
    i = first_triple(p, begin + 1, std::min(n, begin + kPacket), n);
    const std::size_t len = i - begin;
    *o++ = static_cast<std::uint8_t>(len - 1);
    std::memcpy(o, p + begin, len);
    o += len;
  }
  return static_cast<std::size_t>(o - out);
}

void encode(std::span<const std::uint8_t> row, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + max_packed(row.size()));
  out.resize(start + encode_row(row, out.data() + start));
}

}  // namespace corvanthel_psd::packbits
