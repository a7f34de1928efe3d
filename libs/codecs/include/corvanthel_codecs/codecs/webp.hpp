// WebP: the decode path, the writer (lossy and lossless) and our own RIFF chunk walker and remux.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/options.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::webp {

struct Chunk {
  std::array<char, 4> fourcc{};
  std::span<const std::uint8_t> payload;  // a view into the walked bytes, without the pad byte
};

// The chunks of a RIFF WebP file in file order.
[[nodiscard]] corvanthel_base::Expected<std::vector<Chunk>, CodecError> chunks(
    std::span<const std::uint8_t> bytes);

enum class Compression : std::uint8_t { Lossless, Lossy, Unknown };
[[nodiscard]] Compression is_lossless(std::span<const std::uint8_t> bytes);

struct RemuxMetadata {
  std::optional<std::span<const std::uint8_t>> icc;
  std::optional<std::span<const std::uint8_t>> exif;
  std::optional<std::span<const std::uint8_t>> xmp;
};
// Rebuilds a lossy encoder's output as an extended file carrying the metadata chunks.
[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> remux(
    std::span<const std::uint8_t> encoded, std::uint64_t width, std::uint64_t height,
    const RemuxMetadata& metadata);

// Decodes the first frame within the limits, not yet turned upright.
[[nodiscard]] corvanthel_base::Expected<Image, CodecError> decode(
    std::span<const std::uint8_t> bytes, const Limits& limits);

[[nodiscard]] corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image,
                                                                  SampleType target_type,
                                                                  ChannelLayout target_layout,
                                                                  const EncodeOptions& options);

}  // namespace corvanthel_codecs::webp
