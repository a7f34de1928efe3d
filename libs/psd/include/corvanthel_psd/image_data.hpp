// The merged image section, kept compressed exactly as stored; reading only checks that the data
// can hold what the header promises.
#pragma once

#include "corvanthel_psd/channel_bytes.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/header.hpp"

namespace corvanthel_psd {

struct ImageData {
  Compression compression;  // with the code as read
  ChannelBytes data;        // every byte after the code to the end of the file

  // Copies the bytes or, with `borrow`, views them in the reader's bytes, which must then
  // outlive the result.
  [[nodiscard]] static Result<ImageData> read(Reader& r, const Header& header,
                                              bool borrow = false);
  [[nodiscard]] static Result<ImageData> encode(Compression compression,
                                                std::span<const std::uint8_t> planes,
                                                const Header& header);
  friend bool operator==(const ImageData&, const ImageData&) = default;
};

// Bytes per row times channels times height of the header; LimitExceeded on overflow.
[[nodiscard]] Result<std::uint64_t> expected_image_bytes(const Header& header);

}  // namespace corvanthel_psd
