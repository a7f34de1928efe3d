// A decoder of lossless JPEG (ITU T.81 process 14: frame SOF3, Huffman-coded differences of a
// spatial predictor), the compression of raw sensor data: interleaved scans of one to four
// components, all seven predictors, restart intervals of whole rows and the point transform.
// Every other JPEG process is refused with its own message; truncated data reads on as zero bits
// for at most 64 invented bytes. Each call owns its tables, so calls may run on any threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_raw/error.hpp"

namespace corvanthel_raw::ljpeg {

// One decoding table, from one table of a DHT segment.
struct Huffman {
  // By the next 13 bits of the stream: (code length << 8) | symbol for the code of at most 13
  // bits that is their prefix, 0 when none is.
  std::array<std::uint16_t, 8192> lookup{};
  // By the same index: (difference << 8) | bits for a code whose extra bits lie within those 13
  // bits too, `bits` counting both; 0 when the 13 bits do not resolve the difference.
  std::array<std::int32_t, 8192> fast{};
  std::vector<std::uint8_t> values;  // the symbols in the order of the segment
  // Per code length 1 to 16 (index 0 unused): the first and last code of that length (last
  // -1 when none) and the index in `values` of its first symbol.
  std::array<std::int32_t, 17> mincode{}, maxcode{}, valptr{};

  // The canonical table of the 16 code counts and their symbols.
  [[nodiscard]] static corvanthel_base::Expected<Huffman, RawError> build(
      std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> symbols);
};

struct JpegHeader {
  std::vector<Huffman> tables;         // per scan component, in scan order
  std::span<const std::uint8_t> data;  // the entropy-coded bytes after the SOS segment
  std::uint32_t width = 0, height = 0;
  std::uint32_t components = 0;        // 1 to 4
  std::uint32_t precision = 0;         // 2 to 16
  std::uint32_t restart_interval = 0;  // in pixels, 0 without restarts
  std::uint32_t predictor = 0;         // 1 to 7
  std::uint32_t point_transform = 0;   // below precision
};

// A bit reader over the entropy-coded data.
struct Bits {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
  std::uint64_t buffer = 0;   // pending bits, the next one the most significant
  std::uint32_t count = 0;    // valid bits in buffer
  std::uint64_t phantom = 0;  // zero bytes fed after the real ones ran out
  bool stopped = false;       // a marker or the end was met: only zero bytes from here on

  // Tops up the buffer: eight bytes at a time where no FF is near, else byte by byte with
  // byte stuffing, stopping at a marker or the end.
  void refill();
  // The next Huffman-coded difference of `table`.
  [[nodiscard]] corvanthel_base::Expected<std::int32_t, RawError> diff(const Huffman& table);
};

struct JpegImage {
  std::uint32_t width = 0, height = 0, components = 0, precision = 0;
  // height rows of width × components samples, interleaved by pixel in frame order.
  std::vector<std::uint16_t> samples;
};

// The header of the lossless JPEG stream `bytes`; its data borrows from them.
[[nodiscard]] corvanthel_base::Expected<JpegHeader, RawError> parse(
    std::span<const std::uint8_t> bytes);
// The frame's width × height × components as its SOF3 segment gives them, read by the walk of
// `parse` without building tables; nothing when the walk meets no SOF3 or fails before one.
[[nodiscard]] std::optional<std::uint64_t> frame_samples(std::span<const std::uint8_t> bytes);
// The most samples a frame over `data_bytes` bytes of entropy-coded data may hold: `decode`
// refuses a larger frame as truncated before it allocates anything of the frame's size. Every
// sample takes at least half a bit of the data, and one more sample is allowed.
[[nodiscard]] constexpr std::uint64_t most_samples(std::uint64_t data_bytes) {
  return 16 * data_bytes + 1;
}
// The samples of the stream, refused with `Limits` when width × height × components exceeds
// `max_samples`.
[[nodiscard]] corvanthel_base::Expected<JpegImage, RawError> decode(
    std::span<const std::uint8_t> bytes, std::uint64_t max_samples);

}  // namespace corvanthel_raw::ljpeg
