// Region outputs written around the caches (non-temporal stores), for outputs far larger than
// the caches: such stores skip reading each output line from memory before overwriting it, and
// leave the caches to the input.
//
// A line written partly around the caches and partly through them costs far more than either,
// and so does a line written by ordinary stores that must first be read from memory. A region is
// converted one row segment at a time (a tile's part of one output row), and a segment seldom
// starts or ends on a 64-byte line, so the partial line at the end of a segment is kept aside
// until the next segment of the same row completes it and it is streamed whole. Only the lines at
// the two ends of a region row, and those of segments that do not continue one another, are
// written through the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixel_codec.hpp"
#include "simd/kernels.hpp"

namespace corvanthel_raster::detail {

// Stored samples of one type re-coded into another (or copied when the types are equal): through
// the caches as `transcode_samples`, or around them with the streaming kernels of the current
// level. Both give the same bytes.
class SampleRecoder {
 public:
  SampleRecoder(SampleType from, SampleType to) : from_(from), to_(to) {
#if defined(__SSE2__)  // for the fence that ends streaming
    if constexpr (kLittleEndianHost) streaming_ = simd::streaming_runs();
#endif
  }

  // Whether the machine has streaming kernels; without them `streamed` converts nothing.
  [[nodiscard]] bool can_stream() const { return streaming_ != nullptr; }
  [[nodiscard]] std::size_t in_size() const { return corvanthel_color::bytes(from_); }
  [[nodiscard]] std::size_t out_size() const { return corvanthel_color::bytes(to_); }

  void plain(const std::uint8_t* p, std::size_t n, std::uint8_t* out) const {
    transcode_samples(from_, p, n, to_, out);
  }

  // Converts whole blocks from the front of the `n` samples, whose output starts on a 64-byte
  // line and is a whole number of lines, and returns how many; the rest are whole lines.
  std::size_t streamed(const std::uint8_t* p, std::size_t n, std::uint8_t* out) const {
    using enum SampleType;
    const simd::Runs* r = streaming_;
    if (r == nullptr) return 0;
    if (from_ == to_) return r->copy(p, n * in_size(), out) / in_size();
    if (from_ == U16 && to_ == U8) return r->u16_to_u8(p, n, out);
    if (from_ == U8 && to_ == U16) return r->u8_to_u16(p, n, out);
    if (from_ == F32) {
      const auto* v = reinterpret_cast<const float*>(p);
      return to_ == U8 ? r->f32_to_u8(v, n, out) : r->f32_to_u16(v, n, out);
    }
    auto* f = reinterpret_cast<float*>(out);
    return from_ == U8 ? r->u8_to_f32(p, n, f) : r->u16_to_f32(p, n, f);
  }

 private:
  SampleType from_, to_;
  const simd::Runs* streaming_ = nullptr;
};

// Writes the row segments of one region's output around the caches, stitching the partial lines
// between consecutive segments of a row. Rows are told apart by their index modulo 256 (a tile's
// height), so the segments of up to 256 rows may be interleaved. Everything is written, and
// ordered before the thread's later stores, when the writer ends.
class StreamingWriter {
 public:
  explicit StreamingWriter(const SampleRecoder& recoder) : recoder_(recoder), carries_(256) {}
  StreamingWriter(const StreamingWriter&) = delete;
  StreamingWriter& operator=(const StreamingWriter&) = delete;
  ~StreamingWriter() {
    for (Carry& c : carries_) flush(c);
    fence();
  }

  // Converts the `n` samples at `p` into `out`, a segment of output row `row`.
  void write(std::int64_t row, const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
    Carry& c = carries_[std::size_t(row) & 255];
    if (c.line != nullptr && c.line + c.filled != out) flush(c);
    const std::size_t in = recoder_.in_size(), os = recoder_.out_size();
    const auto at = reinterpret_cast<std::uintptr_t>(out);
    if (!recoder_.can_stream() || at % os != 0) {
      flush(c);
      return recoder_.plain(p, n, out);
    }
    // Up to the first line boundary: completes the carried line, or is the start of a row.
    const std::size_t head = std::min(n, (kLine - at % kLine) % kLine / os);
    if (head != 0) {
      if (c.line != nullptr) {
        recoder_.plain(p, head, c.bytes + c.filled);
        c.filled += head * os;
        if (c.filled == kLine) {
          stream_line(c.line, c.bytes);
          c.line = nullptr;
        }
      } else {
        recoder_.plain(p, head, out);
      }
    }
    const std::size_t lines_end = head + (n - head) * os / kLine * kLine / os;
    std::size_t i = head;
    if (lines_end > head) i += recoder_.streamed(p + head * in, lines_end - head, out + head * os);
    if (i < lines_end) recoder_.plain(p + i * in, lines_end - i, out + i * os);
    // The partial line at the end waits for the next segment of the row.
    if (lines_end < n) {
      c.line = out + lines_end * os;
      c.filled = (n - lines_end) * os;
      recoder_.plain(p + lines_end * in, n - lines_end, c.bytes);
    }
  }

 private:
  static constexpr std::size_t kLine = 64;

  // The start of a line (`line` .. `line + filled`) converted but not yet written.
  struct Carry {
    alignas(kLine) std::uint8_t bytes[kLine];
    std::uint8_t* line = nullptr;
    std::size_t filled = 0;
  };

  static void flush(Carry& c) {
    if (c.line != nullptr) std::memcpy(c.line, c.bytes, c.filled);
    c.line = nullptr;
  }

  static void stream_line(std::uint8_t* line, const std::uint8_t* bytes) {
#if defined(__SSE2__)
    for (std::size_t k = 0; k < kLine; k += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(line + k),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + k)));
#else
    std::memcpy(line, bytes, kLine);
#endif
  }

  static void fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
  }

  const SampleRecoder& recoder_;
  std::vector<Carry> carries_;
};

}  // namespace corvanthel_raster::detail
