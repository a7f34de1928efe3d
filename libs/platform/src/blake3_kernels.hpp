// Internal: the BLAKE3 compression function and the many-input kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_platform::blake3::kernels {

inline constexpr std::uint32_t kIv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                         0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

inline constexpr std::uint8_t kChunkStart = 1;
inline constexpr std::uint8_t kChunkEnd = 2;
inline constexpr std::uint8_t kParent = 4;
inline constexpr std::uint8_t kRoot = 8;

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;

// Message word order of each of the seven rounds: row r + 1 is row r permuted.
inline constexpr std::uint8_t kSchedule[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8},
    {3, 4, 10, 12, 13, 2, 7, 14, 6, 5, 9, 0, 11, 15, 8, 1},
    {10, 7, 12, 9, 14, 3, 13, 15, 4, 0, 11, 2, 5, 8, 1, 6},
    {12, 13, 9, 11, 15, 10, 14, 8, 7, 2, 5, 3, 0, 1, 6, 4},
    {9, 14, 11, 5, 8, 12, 15, 1, 13, 3, 0, 10, 2, 6, 4, 7},
    {11, 15, 5, 0, 1, 9, 8, 6, 14, 10, 2, 12, 3, 4, 7, 13},
};

// Compresses one block into the chaining value `cv` (8 words), in place.
void compress_in_place(std::uint32_t cv[8], const std::uint8_t block[64], std::uint8_t block_len,
                       std::uint64_t counter, std::uint8_t flags);

// Hashes `n` inputs of `blocks` whole blocks each: input i starts from the key, uses the counter
// `counter + i` (or `counter` when `increment` is false), the flags `flags` on every block plus
// `flags_start` on the first and `flags_end` on the last, and writes its 32-byte chaining value
// to out + 32 i. Inputs must be fully read before out is written (out may overlap them only at
// or before the first input of a group).
using HashMany = void (*)(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                          std::uint64_t counter, bool increment, std::uint8_t flags,
                          std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);

void hash_many_portable(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                        std::uint64_t counter, bool increment, std::uint8_t flags,
                        std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
void hash_many_sse41(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                     std::uint64_t counter, bool increment, std::uint8_t flags,
                     std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
void hash_many_avx512(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                      std::uint64_t counter, bool increment, std::uint8_t flags,
                      std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
void hash_many_avx2(const std::uint8_t* const* inputs, std::size_t n, std::size_t blocks,
                    std::uint64_t counter, bool increment, std::uint8_t flags,
                    std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);

}  // namespace corvanthel_platform::blake3::kernels
