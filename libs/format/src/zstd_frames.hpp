// Internal: bounded decoding of zstd frames.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/error.hpp"

namespace corvanthel_format::store::detail {

// The bytes that the zstd frames of `data` decode to, when they are at most `max`. Decoding stops
// one byte past `max` ("{name} exceeds max_blob_bytes"); a decoder error is "{name}: zstd: {}".
// The output is allocated once at its exact size, so a frame that expands past `max` costs no
// output memory and one within it costs its own size.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> decode_blob(
    std::span<const std::uint8_t> data, std::uint64_t max, std::string_view name);

}  // namespace corvanthel_format::store::detail
