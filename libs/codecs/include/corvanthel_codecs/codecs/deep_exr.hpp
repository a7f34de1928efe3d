// Deep OpenEXR: our own reader of deep scan-line and single-level tiled parts, the compositing
// of their samples into a flat image, and the chunk decompression it needs (NONE, RLE, ZIPS).
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::deep_exr {

struct DeepChannel {
  std::string name;
  std::vector<float> samples;
  SampleType sample_type = SampleType::F32;  // F16 for a half channel, else F32
  friend bool operator==(const DeepChannel&, const DeepChannel&) = default;
};

struct DeepImage {
  std::vector<DeepChannel> channels;
  // width × height + 1 entries: entry p is the number of samples before pixel p.
  std::vector<std::uint64_t> offsets;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const DeepImage&, const DeepImage&) = default;
};

// Unpacks a sample-count table or a block of sample data (method 0 NONE, 1 RLE, 2 ZIPS).
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> decompress(
    int method, std::span<const std::uint8_t> packed, std::size_t expected, std::string_view what);

// The first deep part of an OpenEXR file, within the limits.
[[nodiscard]] corvanthel_base::Expected<DeepImage, CodecError> decode_deep(
    std::span<const std::uint8_t> bytes, const Limits& limits);

// Composites each pixel's samples front to back into an F32 image with a DeepComposited warning.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> flatten(DeepImage deep);

}  // namespace corvanthel_codecs::deep_exr
