// The row table at the front of RLE planes: the checks made before any row is decoded, and the
// packed length of each row.
#pragma once

#include "corvanthel_psd/compression.hpp"

#include <cstdint>
#include <span>

namespace corvanthel_psd::rle {

// Bytes of one row length in the table.
[[nodiscard]] constexpr std::size_t entry_bytes(bool psb) { return psb ? 4 : 2; }

// The table's size for `rows` rows, once `data` is known to hold it and to be long enough for
// `total` decoded bytes (a packet decodes to at most 128 bytes from two).
[[nodiscard]] inline Result<std::uint64_t> table_bytes(std::span<const std::uint8_t> data,
                                                       std::uint64_t rows, bool psb,
                                                       std::uint64_t total) {
  std::uint64_t table = 0;
  if (__builtin_mul_overflow(rows, entry_bytes(psb), &table))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (data.size() < table) return std::unexpected(PsdError::eof(0, table - data.size()));
  const std::uint64_t body = data.size() - table;
  if (body < total / 64 + (total % 64 != 0))
    return std::unexpected(PsdError::decompression("RLE data too short for declared size"));
  return table;
}

// The packed length of row `row` in the table at the front of `data`.
[[nodiscard]] inline std::uint64_t row_length(std::span<const std::uint8_t> data, std::uint64_t row,
                                              bool psb) {
  const std::size_t entry = entry_bytes(psb);
  const std::uint8_t* p = data.data() + row * entry;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < entry; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace corvanthel_psd::rle
