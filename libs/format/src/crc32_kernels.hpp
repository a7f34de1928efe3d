// Internal: the kernels behind zip::crc32, so that the tests can run each one against zlib.
#pragma once

#include <cstdint>
#include <span>

namespace corvanthel_format::zip::detail {

// Which CRC-32 kernel to use: 0 zlib's table code, 1 carry-less multiplication folding 64 bytes
// per step (PCLMULQDQ), 2 the same folding 256 bytes per step (VPCLMULQDQ on AVX-512).
inline constexpr int kCrcZlib = 0;
inline constexpr int kCrcFold128 = 1;
inline constexpr int kCrcFold512 = 2;

// The best kernel this processor runs.
[[nodiscard]] int best_crc_kernel();

// CRC-32/ISO-HDLC of `bytes` continuing from `crc` (0 to start) with the kernel `kernel`, which
// must not exceed `best_crc_kernel()`. Every kernel gives zlib's crc32 value.
[[nodiscard]] std::uint32_t crc32_with(int kernel, std::uint32_t crc,
                                       std::span<const std::uint8_t> bytes);

}  // namespace corvanthel_format::zip::detail
