// The limits of one bundle load and the previews of a save.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvanthel_format {

// Every caller passes the defaults.
struct LoadOptions {
  // Largest "manifest.json" accepted, uncompressed (256 MiB).
  std::uint64_t max_manifest_bytes = 268'435'456;
  // Largest blob accepted, both as stored and decompressed (1 GiB).
  std::uint64_t max_blob_bytes = 1'073'741'824;
  // Budget for the decompressed bytes of all blobs and tiles of one load together (16 GiB).
  std::uint64_t max_total_bytes = 17'179'869'184;
  // Keep the layer ids written in the manifest (false: fresh ids for every layer).
  bool keep_ids = true;

  friend bool operator==(const LoadOptions&, const LoadOptions&) = default;
};

// An 8-bit RGBA image: interleaved pixels, four bytes each, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The preview images a save writes beside the document.
struct SaveOptions {
  // "thumb.png" (the export passes a 256-pixel rendering).
  std::optional<RgbaImage> thumbnail;
  // "composite/preview.png" (the export passes a 1024-pixel rendering).
  std::optional<RgbaImage> composite;

  friend bool operator==(const SaveOptions&, const SaveOptions&) = default;
};

}  // namespace corvanthel_format
