// Channel planes decoded into a buffer the caller keeps from one decode to the next: a reader of
// many layers allocates, zeroes and first touches its plane memory once instead of once a layer.
// Each function checks and fails exactly as its counterpart that returns a fresh buffer.
#pragma once

#include "corvanthel_psd/compression.hpp"
#include "corvanthel_psd/layer.hpp"

#include <cstdint>
#include <span>

namespace corvanthel_psd {

// As `decode_planes`, into the front of `buffer`, which grows when it is shorter than the decoded
// size and never shrinks; its bytes past the decoded ones are left alone. The decoded bytes,
// viewed in `buffer`.
[[nodiscard]] Result<std::span<const std::uint8_t>> decode_planes_into(
    Compression method, std::span<const std::uint8_t> data, const PlaneLayout& layout,
    Bytes& buffer);
// As `zip_decompress`, into the front of `buffer`, grown as the stream fills it.
[[nodiscard]] Result<std::span<const std::uint8_t>> zip_decompress_into(
    std::span<const std::uint8_t> data, std::uint64_t expected, Bytes& buffer);
// As `ChannelData::decode`, into the front of `buffer`.
[[nodiscard]] Result<std::span<const std::uint8_t>> decode_channel_data_into(
    const ChannelData& channel, std::uint64_t width, std::uint64_t height, std::uint16_t depth,
    bool psb, Bytes& buffer);
// As `LayerRecord::decode_channel`, into the front of `buffer`.
[[nodiscard]] Result<std::span<const std::uint8_t>> decode_channel_into(const LayerRecord& record,
                                                                        std::int16_t id,
                                                                        std::uint16_t depth,
                                                                        bool psb, Bytes& buffer);

}  // namespace corvanthel_psd
