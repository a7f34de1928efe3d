// The layered data of TIFF files: tag 37724 (a signature text, then tagged blocks holding the
// layers) and tag 34377 (image resources), in either byte order. Little-endian data goes through
// the byte-order transcoder, so the PSD readers and writers serve both orders unchanged.
#pragma once

#include "corvanthel_psd/file.hpp"

#include <string>
#include <utility>
#include <vector>

namespace corvanthel_psd {

struct ImageSourceData {
  std::vector<TaggedBlock> global_blocks;  // all but the layer and "LMsk" blocks, in file order
  Bytes layer_section_tail;                // bytes after the last block
  std::optional<LayerInfo> layer_info;
  std::optional<Bytes> global_mask_info;  // "LMsk" payload, uninterpreted
  Key layer_key = key_of("Layr");         // "Layr", "Lr16" or "Lr32"
  bool psb = false;                       // PSB lengths (the "V0002" signature)
  bool little_endian = false;             // how from_bytes found the data

  [[nodiscard]] static Result<std::pair<ImageSourceData, std::vector<std::string>>> from_bytes(
      std::span<const std::uint8_t> bytes);
  // The bytes of tag 37724 and the notes of blocks the conversion dropped.
  [[nodiscard]] Result<std::pair<Bytes, std::vector<std::string>>> to_bytes(
      bool little_endian) const;
  [[nodiscard]] static ImageSourceData from_psd(const PsdFile& file);
  [[nodiscard]] PsdFile into_psd(Header header, std::vector<ImageResource> resources,
                                 ImageData image_data) &&;
  friend bool operator==(const ImageSourceData&, const ImageSourceData&) = default;
};

namespace tiff {

// The image resources of tag 34377 and the transcoder's notes.
[[nodiscard]] Result<std::pair<std::vector<ImageResource>, std::vector<std::string>>>
resources_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace tiff
}  // namespace corvanthel_psd
