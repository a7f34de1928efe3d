// The byte-order transcoder: converts runs of tagged blocks (with their layer records) and image
// resource sections between the big-endian PSD form and the little-endian form of little-endian
// TIFF files, field by field, with one walk for both directions. Blocks it cannot convert are
// dropped and described in a note; bytes of no known layout are copied unchanged.
#pragma once

#include "corvanthel_psd/io.hpp"

#include <string>
#include <vector>

namespace corvanthel_psd::tiff {

struct Transcoded {
  Bytes bytes;
  std::vector<std::string> notes;  // one per dropped block or metadata item
};

// A run of tagged blocks; `psb` gives the blocks that take 8-byte lengths.
[[nodiscard]] Result<Transcoded> transcode_blocks(std::span<const std::uint8_t> bytes, bool psb,
                                                  bool from_le, bool to_le);
// An image resource section; no resource is ever dropped.
[[nodiscard]] Result<Transcoded> transcode_resources(std::span<const std::uint8_t> bytes,
                                                     bool from_le, bool to_le);

}  // namespace corvanthel_psd::tiff
