// The merged image section, kept compressed exactly as stored; reading only checks that the data
// can hold what the header promises.
#pragma once

#include "corvanthel_psd/channel_bytes.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/header.hpp"

#include <optional>

namespace corvanthel_psd {

struct ImageData {
  Compression compression;  // with the code as read
  ChannelBytes data;        // every byte after the code to the end of the file
  // Why the data cannot hold what the header promises, for data kept all the same: the merged
  // image of a file whose layers carry its pixels is only a preview of them.
  std::optional<PsdError> damage;

  // Copies the bytes or, with `borrow`, views them in the reader's bytes, which must then
  // outlive the result. Data that cannot hold what the header promises fails the read, or with
  // `keep_damaged` is kept with its `damage`.
  [[nodiscard]] static Result<ImageData> read(Reader& r, const Header& header, bool borrow = false,
                                              bool keep_damaged = false);
  [[nodiscard]] static Result<ImageData> encode(Compression compression,
                                                std::span<const std::uint8_t> planes,
                                                const Header& header);
  friend bool operator==(const ImageData&, const ImageData&) = default;
};

// Bytes per row times channels times height of the header; LimitExceeded on overflow.
[[nodiscard]] Result<std::uint64_t> expected_image_bytes(const Header& header);

}  // namespace corvanthel_psd
