// The rows of RLE-compressed planes, each decoded on its own and in any order, so that a reader
// can decode a few rows at a time straight where they go instead of into whole planes first.
#pragma once

#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/packbits.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace corvanthel_psd {

class RleRows {
 public:
  // The rows of `data` laid out as `layout`: fails when the row table, the declared size or a
  // row's length does not fit the data, as `decode_planes` does before decoding a row. The rows
  // view `data`, which must outlive them.
  [[nodiscard]] static Result<RleRows> open(std::span<const std::uint8_t> data,
                                            const PlaneLayout& layout);

  // How many rows (planes × height) and bytes per decoded row.
  [[nodiscard]] std::uint64_t rows() const { return offsets_.size() - 1; }
  [[nodiscard]] std::size_t row_bytes() const { return row_bytes_; }
  // Row `row` as a job of `packbits::decode_rows`, into `out` with `room` (at least row_bytes())
  // bytes that may be written; its packets may be read on to the end of the data.
  [[nodiscard]] packbits::RowJob job(std::uint64_t row, std::uint8_t* out, std::size_t room) const {
    const auto at = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(row)]);
    const auto end = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(row) + 1]);
    return {data_.subspan(at, end - at), data_.size() - at, out, room};
  }
  // Decodes row `row` into out[0, row_bytes()), the bytes of `room` past the row left
  // unspecified. Fails where `decode_planes` fails on that row; the row's bytes are then
  // unspecified.
  [[nodiscard]] Result<void> decode(std::uint64_t row, std::uint8_t* out, std::size_t room) const {
    return packbits::decode_row(job(row, out, room).packed, out, row_bytes_, room);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::vector<std::uint64_t> offsets_;  // each row's first packed byte, then the end of the last
  std::size_t row_bytes_ = 0;
};

}  // namespace corvanthel_psd
