// The rows of a ZIP-compressed plane, decoded a few at a time in order, so that a reader can fill
// what the plane goes into band by band instead of holding the whole plane first.
#pragma once

#include "corvanthel_psd/compression.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace corvanthel_psd {

class ZipRows {
 public:
  // The rows of the zlib stream `data` laid out as `layout`, with prediction undone when
  // `predicted`: fails where `decode_planes` fails on the sizes. The rows view `data`, which
  // must outlive them.
  [[nodiscard]] static Result<ZipRows> open(std::span<const std::uint8_t> data,
                                            const PlaneLayout& layout, bool predicted);
  ZipRows(ZipRows&&) noexcept;
  ZipRows& operator=(ZipRows&&) noexcept;
  ~ZipRows();

  [[nodiscard]] std::size_t row_bytes() const { return row_bytes_; }
  // The next out.size() / row_bytes() rows into `out`, which holds whole rows. Fails as
  // `decode_planes` fails where the stream is corrupt or ends before these rows; the rows'
  // bytes are then unspecified, and so are those of every later call.
  [[nodiscard]] Result<void> next(std::span<std::uint8_t> out);

 private:
  struct Stream;
  ZipRows() = default;
  std::unique_ptr<Stream> stream_;
  std::span<const std::uint8_t> data_;
  PlaneLayout layout_;
  std::size_t row_bytes_ = 0;
  std::uint64_t total_ = 0;
  bool predicted_ = false;
};

}  // namespace corvanthel_psd
