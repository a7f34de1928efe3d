// Four 8-bit planes joined into pixels of four samples with AVX2, for the layers' tiles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvanthel_io::psd_import::detail {

// Whether the processor runs `stream_joined_avx2`.
[[nodiscard]] bool join_has_avx2();

// Pixels [0, n) of the four planes (n a multiple of four), sample c of each from planes[c],
// joined, each pixel's 32 bits exclusive-or `flips` (sample c in byte c), and streamed to `to`,
// which is 16-byte aligned, without reading it into the cache; a fence must follow before another
// thread reads them. Whether a byte written was not zero.
bool stream_joined_avx2(std::uint8_t* to, const std::array<const std::uint8_t*, 4>& planes,
                        std::size_t n, std::uint32_t flips);

}  // namespace corvanthel_io::psd_import::detail
