// PackBits rows: run and literal packets, as PSD channel data stores them.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <cstddef>
#include <span>

namespace corvanthel_psd::packbits {

// Appends exactly `row_length` decoded bytes; input left after the row is ignored.
[[nodiscard]] Result<void> decode_into(std::span<const std::uint8_t> packed, std::size_t row_length,
                                       Bytes& out);
// The same into `out`. `room` (at least `row_length`) is how many bytes may be written from `out`:
// bytes past the row may be scribbled on, for the rows that follow to overwrite.
[[nodiscard]] Result<void> decode_row(std::span<const std::uint8_t> packed, std::uint8_t* out,
                                      std::size_t row_length, std::size_t room);
// A row to decode beside others: its packets, how many bytes may be read from their start (at
// least their size; the bytes after them belong to what follows them), and `room` bytes from `out`
// that may be written (at least the row's length), which no other row of the batch reads or
// writes.
struct RowJob {
  std::span<const std::uint8_t> packed;
  std::size_t readable = 0;
  std::uint8_t* out = nullptr;
  std::size_t room = 0;
};
// How many rows `decode_rows` decodes side by side: more jobs are taken that many at a time.
inline constexpr std::size_t kRowsSideBySide = 4;
// Each job's row of `row_length` bytes decoded as `decode_row` decodes it, with its result in
// results[i] (as many as the jobs). The rows are decoded side by side: one row waits on each of
// its packets' headers before it can read the next, and rows beside each other do not.
void decode_rows(std::span<const RowJob> jobs, std::size_t row_length,
                 std::span<Result<void>> results);
// Appends the packed row.
void encode(std::span<const std::uint8_t> row, Bytes& out);
// Packs the row into `out`, which has room for max_packed(row size) bytes; the bytes written.
std::size_t encode_row(std::span<const std::uint8_t> row, std::uint8_t* out);
// The most bytes a row of n bytes packs to.
[[nodiscard]] constexpr std::size_t max_packed(std::size_t n) { return n + n / 128 + 2; }

}  // namespace corvanthel_psd::packbits
