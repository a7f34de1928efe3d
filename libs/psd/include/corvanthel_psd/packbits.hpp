// PackBits rows: run and literal packets, as PSD channel data stores them.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <cstddef>
#include <span>

namespace corvanthel_psd::packbits {

// Appends exactly `row_length` decoded bytes; input left after the row is ignored.
[[nodiscard]] Result<void> decode_into(std::span<const std::uint8_t> packed, std::size_t row_length, Bytes& out);
// The same into `out`, which has room for `row_length` bytes.
[[nodiscard]] Result<void> decode_row(std::span<const std::uint8_t> packed, std::uint8_t* out, std::size_t row_length);
// Appends the packed row.
void encode(std::span<const std::uint8_t> row, Bytes& out);

}  // namespace corvanthel_psd::packbits
