// The limits of one bundle load.
#pragma once

#include <cstdint>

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

}  // namespace corvanthel_format
