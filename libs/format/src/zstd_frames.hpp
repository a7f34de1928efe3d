// Internal: bounded decoding of zstd frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanthel_format::store::detail {

// Decodes the zstd frames of `data` into `out`, stopping once `limit` bytes have come out, with
// min(reserve, limit, 64 MiB) bytes reserved first. The decoder's message on failure.
std::optional<std::string> decode_frames(std::span<const std::uint8_t> data, std::uint64_t limit,
                                         std::size_t reserve, std::vector<std::uint8_t>& out);

}  // namespace corvanthel_format::store::detail
