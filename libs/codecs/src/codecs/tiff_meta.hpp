// The metadata of a TIFF page: ICC profile, XMP, resolution, text fields, and the two blocks
// that carry a layered document inside a TIFF file (image resources, layered data).
#pragma once

#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvanthel_codecs::tiff {

// Fills `icc` (replaced; absent when the page has none) and returns the page's metadata.
[[nodiscard]] Metadata metadata(const File& file, const Ifd& ifd, std::optional<Bytes>& icc);

// A byte-string entry as UTF-8 text without trailing NULs; none when absent, mistyped, outside
// the file, invalid or empty.
[[nodiscard]] std::optional<std::string> text_tag(const File& file,
                                                  std::span<const IfdEntry> entries,
                                                  std::uint16_t tag);

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct LayeredBlocks {
  std::optional<ByteRange> image_resources;  // tag 34377
  std::optional<ByteRange> layer_data;       // tag 37724
  friend bool operator==(const LayeredBlocks&, const LayeredBlocks&) = default;
};

// The two layered-document blocks of the file's first directory (the later entry of a tag
// wins); neither when any part of the directory or a matching block lies outside the file.
[[nodiscard]] LayeredBlocks duruzuvaz_tags(std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_codecs::tiff
