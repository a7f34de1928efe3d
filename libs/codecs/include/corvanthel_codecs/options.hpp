// The options every image writer reads.
#pragma once

#include <cstdint>

namespace corvanthel_codecs {

struct EncodeOptions {
  bool jpeg_subsampling = true;
  bool png_interlace = false;
  bool webp_lossless = true;
  bool bigtiff = false;
  bool embed_icc = true;
  bool keep_metadata = true;
  // 0 none, 1 fastest, 2 default, 3 best.
  std::uint8_t png_compression = 2;
  // 0 none, 1 LZW, 2 Deflate, 3 PackBits.
  std::uint8_t tiff_compression = 2;
  std::uint8_t exr_compression = 3;
  std::uint8_t jpeg_quality = 90;
  std::uint8_t webp_quality = 90;

  friend bool operator==(const EncodeOptions&, const EncodeOptions&) = default;
};

}  // namespace corvanthel_codecs
