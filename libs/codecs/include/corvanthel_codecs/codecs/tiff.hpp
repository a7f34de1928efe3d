// TIFF pages: the patched byte view the page decoder hands to the platform TIFF decoder, the
// page decoder itself (any page of the page list, the default page when none is named), and the
// writer of single-page TIFF and BigTIFF files.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::tiff {

// Replaces the file bytes from `offset` on, as seen through a view; never extends the file.
struct Patch {
  std::uint64_t offset = 0;
  Bytes bytes;
  friend bool operator==(const Patch&, const Patch&) = default;
};

// A read-only cursor over file bytes with patches overlaid; the only state it changes is pos.
class Patched {
 public:
  Patched(std::span<const std::uint8_t> data, std::span<const Patch> patches)
      : data_(data), patches_(patches) {}

  // Up to buffer.size() bytes from pos; 0 at or past the end of the file.
  [[nodiscard]] std::size_t read(std::span<std::uint8_t> buffer);
  // Fills the whole buffer or fails ("unexpected end of file"), keeping the advance made.
  [[nodiscard]] bool read_exact(std::span<std::uint8_t> buffer);
  void seek(std::uint64_t pos) { pos_ = pos; }
  [[nodiscard]] std::uint64_t pos() const { return pos_; }
  [[nodiscard]] std::uint64_t length() const { return data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::span<const Patch> patches_;
  std::uint64_t pos_ = 0;
};

// Decodes one page (an index into the page list; none: the default page) within the limits,
// not yet turned upright.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode_page(
    std::span<const std::uint8_t> bytes, std::optional<std::size_t> page, const Limits& limits);

// Writes the image, converted to the target pair, as a little-endian file with one directory in
// strips: classic TIFF, or BigTIFF when asked, when the estimated size reaches 4095 MiB, or when
// 32-bit offsets turn out too small. Carries the ICC profile, XMP, resolution, the known text
// fields and the two layered-document blocks.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout,
                                                                  const EncodeOptions& options);

}  // namespace corvanthel_codecs::tiff
