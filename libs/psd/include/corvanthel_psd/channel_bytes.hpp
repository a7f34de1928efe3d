// Compressed bytes that a file's model owns or views in the bytes it was read from.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

namespace corvanthel_psd {

// The compressed bytes of one channel or of the merged image: owned, or borrowed from the file
// bytes a reader was given (see `PsdFile::from_bytes_borrowing`), which then outlive them. Reads
// as a span either way.
class ChannelBytes {
 public:
  ChannelBytes() = default;
  // Implicit: channel data is built from plain byte vectors everywhere.
  ChannelBytes(Bytes owned) : owned_(std::move(owned)) {}
  [[nodiscard]] static ChannelBytes borrowed(std::span<const std::uint8_t> bytes) {
    ChannelBytes b;
    b.borrowed_ = bytes;
    b.is_borrowed_ = true;
    return b;
  }

  [[nodiscard]] std::span<const std::uint8_t> span() const {
    return is_borrowed_ ? borrowed_ : std::span<const std::uint8_t>(owned_);
  }
  operator std::span<const std::uint8_t>() const { return span(); }
  [[nodiscard]] const std::uint8_t* data() const { return span().data(); }
  [[nodiscard]] std::size_t size() const { return span().size(); }
  [[nodiscard]] bool empty() const { return span().empty(); }
  [[nodiscard]] auto begin() const { return span().begin(); }
  [[nodiscard]] auto end() const { return span().end(); }

  friend bool operator==(const ChannelBytes& a, const ChannelBytes& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  Bytes owned_;
  std::span<const std::uint8_t> borrowed_;
  bool is_borrowed_ = false;
};

}  // namespace corvanthel_psd
