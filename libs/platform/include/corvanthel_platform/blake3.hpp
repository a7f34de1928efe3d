// BLAKE3 hashing (unkeyed, 32-byte digests): the content hash of the native bundle's objects.
//
// The compression of many chunks or parent nodes at once uses SSE4.1, AVX2 or AVX-512 when the
// processor has them (chosen once at run time) and portable code otherwise; every path gives the
// same digest. All functions keep no state and may run on any thread at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvanthel_platform::blake3 {

using Digest = std::array<std::uint8_t, 32>;

// The digest of `bytes` on the calling thread.
[[nodiscard]] Digest hash(std::span<const std::uint8_t> bytes);

// The digest of `bytes`, with the subtrees of large inputs hashed on the shared data-parallel
// pool. Gives the same digest as `hash`.
[[nodiscard]] Digest hash_parallel(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits, high nibble first.
[[nodiscard]] std::string to_hex(const Digest& digest);

// Which compression kernel `hash` uses on this processor: "avx512", "avx2", "sse4.1" or
// "portable".
[[nodiscard]] const char* kernel_name();

namespace detail {
// Forces the kernel used by later calls: 0 portable, 1 SSE4.1, 2 AVX2, 3 AVX-512 (clamped to
// what the processor supports). Lets the tests compare every kernel against the portable one.
void force_kernel(int level);
}  // namespace detail

}  // namespace corvanthel_platform::blake3
