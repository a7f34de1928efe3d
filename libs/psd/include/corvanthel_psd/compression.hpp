// Channel compression: runs of planes that share one shape, stored raw, as PackBits rows behind a
// row-length table, or as a zlib stream with or without prediction. Every decoded size is checked
// for overflow and against MAX_DECODED_BYTES before anything of that size is allocated.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace corvanthel_psd {

// 8 GiB: the most decoded plane data any operation of this library produces.
inline constexpr std::uint64_t MAX_DECODED_BYTES = 8589934592ull;

// The refusal texts of decoded data: past MAX_DECODED_BYTES, and memory the system refused.
inline constexpr std::string_view kDecodedTooLarge =
    "decoded channel data exceeds MAX_DECODED_BYTES";
inline constexpr std::string_view kNoMemoryForDecoded =
    "not enough memory for the decoded channel data";

// A compression method by its 16-bit code; OtherCode keeps a code it cannot decode.
struct Compression {
  enum Kind : std::uint8_t { Uncompressed, Rle, Zip, ZipPredicted, OtherCode };
  Kind kind = Uncompressed;
  std::uint16_t code = 0;  // the code as stored (0 to 3 for the named methods)

  constexpr Compression() = default;
  constexpr Compression(Kind k) : kind(k), code(k) {}
  [[nodiscard]] static constexpr Compression from_code(std::uint16_t c) {
    Compression m;
    m.kind = c <= 3 ? static_cast<Kind>(c) : OtherCode;
    m.code = c;
    return m;
  }
  friend bool operator==(const Compression&, const Compression&) = default;
};

struct PlaneLayout {
  std::uint64_t planes = 1;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint16_t depth = 8;
  bool psb = false;  // 4-byte PackBits row counts

  // Bytes of one row, rows of all planes, and the total; LimitExceeded on overflow or past
  // MAX_DECODED_BYTES.
  [[nodiscard]] Result<std::uint64_t> row_bytes() const;
  [[nodiscard]] Result<std::uint64_t> total_bytes() const;
};

[[nodiscard]] Result<Bytes> decode_planes(Compression method, std::span<const std::uint8_t> data,
                                          const PlaneLayout& layout);
[[nodiscard]] Result<Bytes> encode_planes(Compression method, std::span<const std::uint8_t> planes,
                                          const PlaneLayout& layout);

// Row r of `rows`: row_len bytes that stay readable until the next call, either `scratch` (row_len
// bytes the source may fill) or bytes of the source's own.
using RowSource =
    std::function<std::span<const std::uint8_t>(std::uint64_t r, std::span<std::uint8_t> scratch)>;
// RLE data of `rows` rows of `row_len` bytes, as encode_planes writes it (the row-length table,
// then the packed rows), with each row taken from `row` in order, so that no plane of the whole
// rows need exist.
[[nodiscard]] Result<Bytes> encode_rle_rows(std::uint64_t rows, std::uint64_t row_len, bool psb,
                                            const RowSource& row);
// The same appended to `out`, which keeps its capacity from call to call; on failure `out` holds
// its old bytes and an unspecified tail.
[[nodiscard]] Result<void> encode_rle_rows_into(std::uint64_t rows, std::uint64_t row_len, bool psb,
                                                const RowSource& row, Bytes& out);
// The most bytes `encode_rle_rows` writes for `rows` rows of `row_len` bytes (UINT64_MAX on
// overflow).
[[nodiscard]] std::uint64_t rle_rows_bound(std::uint64_t rows, std::uint64_t row_len, bool psb);

// Exactly `expected` bytes of the zlib stream; output past them is never produced.
[[nodiscard]] Result<Bytes> zip_decompress(std::span<const std::uint8_t> data,
                                           std::uint64_t expected);
// One zlib stream at level 6, 15-bit window, memory level 8.
[[nodiscard]] Bytes zip_compress(std::span<const std::uint8_t> bytes);

// Row-wise prediction in place over whole rows of the layout.
[[nodiscard]] Result<void> predict(std::span<std::uint8_t> bytes, const PlaneLayout& layout);
[[nodiscard]] Result<void> unpredict(std::span<std::uint8_t> bytes, const PlaneLayout& layout);

}  // namespace corvanthel_psd
