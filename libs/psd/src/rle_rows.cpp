#include "corvanthel_psd/rle_rows.hpp"

#include "corvanthel_base/try.hpp"
#include "corvanthel_psd/packbits.hpp"

#include <new>

namespace corvanthel_psd {

Result<RleRows> RleRows::open(std::span<const std::uint8_t> data, const PlaneLayout& layout) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t total, layout.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row_len, layout.row_bytes());
  const std::uint64_t rows = layout.planes * layout.height;
  const std::size_t entry = layout.psb ? 4 : 2;
  std::uint64_t table = 0;
  if (__builtin_mul_overflow(rows, entry, &table))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (data.size() < table) return std::unexpected(PsdError::eof(0, table - data.size()));
  // Every packet decodes to at most 128 bytes from at least two, so the rows need this much.
  const std::uint64_t body = data.size() - table;
  if (body < total / 64 + (total % 64 != 0))
    return std::unexpected(PsdError::decompression("RLE data too short for declared size"));
  RleRows out;
  out.data_ = data;
  out.row_bytes_ = static_cast<std::size_t>(row_len);
  try {
    out.offsets_.resize(static_cast<std::size_t>(rows) + 1);
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit("not enough memory for the decoded channel data"));
  }
  std::uint64_t at = table;
  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::uint8_t* c = data.data() + row * entry;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < entry; ++i) n = n << 8 | c[i];
    if (n > data.size() - at) return std::unexpected(PsdError::eof(at, n - (data.size() - at)));
    out.offsets_[static_cast<std::size_t>(row)] = at;
    at += n;
  }
  out.offsets_.back() = at;
  return out;
}

Result<void> RleRows::decode(std::uint64_t row, std::uint8_t* out, std::size_t room) const {
  const auto at = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(row)]);
  const auto end = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(row) + 1]);
  return packbits::decode_row(data_.subspan(at, end - at), out, row_bytes_, room);
}

}  // namespace corvanthel_psd
