// Vector kernels of the colour transforms, each in its own unit compiled for its instruction set
// and called only when `simd::level()` allows it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_cms::simd {

// The tables of an 8-bit RGB matrix/TRC transform: per input a curve table of 256 entries, a
// 3 x 3 matrix (row-major) with offsets, per output a table of 4096 entries over the fourth root
// of the clamped value.
struct RgbShaper8 {
  const float* in[3];
  const float* matrix;
  const float* offsets;
  const float* out[3];
  const float* steps[3];  // per output: entry k and entry k + 1 minus entry k, side by side
  // Per output, when the transform has them for all three (else null): the code of the lowest
  // float of each range of bits >> 15 of [0, 1], and per code the bits where it starts minus 1
  // (see `transform::OutputCodes8`); the code of clamp01(v) is
  // first[bits >> 15] + (bits > below[first[bits >> 15] + 1]).
  const std::uint8_t* first[3];
  const std::int32_t* below[3];
  // With the code ranges, the same codes for the four-lane kernels, which keep one pixel per
  // vector (see `transform::RgbLanes8`): per input 256 groups of four products, the offsets,
  // per output the floor (bits and range in lanes 0 to 2) and the range entries from it.
  const float* products[3] = {};
  const float* offsets4 = nullptr;
  const std::int32_t* floor_bits = nullptr;
  const std::int32_t* floor_range = nullptr;
  const std::uint32_t* ranges[3] = {};
};

// One pixel the scalar way (the reference every kernel matches); for lanes a kernel leaves.
using RgbShaper8Scalar = void (*)(const RgbShaper8& k, const std::uint8_t* s, std::size_t ss,
                                  std::uint8_t* d, std::size_t ds, std::size_t extra, std::size_t pixels);

// Converts whole groups of 4 pixels (8 for AVX2 without the lane tables) and returns how many
// pixels were converted; groups holding a NaN after the matrix go through `scalar`. With the
// lane tables (`products` set) every kernel uses them; the SSE2 kernel converts only with them
// (and none without them).
std::size_t rgb_shaper8_sse2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels);
std::size_t rgb_shaper8_sse41(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                              std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                              std::size_t pixels);
std::size_t rgb_shaper8_avx2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels);

}  // namespace corvanthel_cms::simd
