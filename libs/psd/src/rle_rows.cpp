/*
 * Builds an index of where each packed row starts by adding up the row lengths stored in the table
 * at the front of the data. No row is decoded here.
 */
#include "corvanthel_psd/rle_rows.hpp"

#include "corvanthel_base/try.hpp"
#include "corvanthel_psd/packbits.hpp"
#include "rle_table.hpp"

#include <new>

namespace corvanthel_psd {

Result<RleRows> RleRows::open(std::span<const std::uint8_t> data, const PlaneLayout& layout) {
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t total, layout.total_bytes());
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t row_len, layout.row_bytes());
  const std::uint64_t rows = layout.planes * layout.height;
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t table, rle::table_bytes(data, rows, layout.psb, total));
  RleRows out;
  out.data_ = data;
  out.row_bytes_ = static_cast<std::size_t>(row_len);
  try {
    out.offsets_.resize(static_cast<std::size_t>(rows) + 1);
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit(kNoMemoryForDecoded));
  }
  std::uint64_t at = table;
  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::uint64_t n = rle::row_length(data, row, layout.psb);
    // `at` never exceeds data.size(), because table_bytes has checked the table and each length is
    // checked before it is added, so the subtraction cannot wrap.
    if (n > data.size() - at) return std::unexpected(PsdError::eof(at, n - (data.size() - at)));
    out.offsets_[static_cast<std::size_t>(row)] = at;
    at += n;
  }
  // The extra entry closes the last row: with a 6-byte table and lengths 10, 20 and 5 the offsets
  // are 6, 16, 36 and 41.
  out.offsets_.back() = at;
  return out;
}

}  // namespace corvanthel_psd
