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
};

// One pixel the scalar way (the reference every kernel matches); for lanes a kernel leaves.
using RgbShaper8Scalar = void (*)(const RgbShaper8& k, const std::uint8_t* s, std::size_t ss,
                                  std::uint8_t* d, std::size_t ds, std::size_t extra, std::size_t pixels);

// Converts whole groups of lanes (4 or 8 pixels) and returns how many pixels were converted;
// groups holding a NaN after the matrix go through `scalar`.
std::size_t rgb_shaper8_sse41(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                              std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                              std::size_t pixels);
std::size_t rgb_shaper8_avx2(const RgbShaper8& k, RgbShaper8Scalar scalar, const std::uint8_t* s,
                             std::size_t ss, std::uint8_t* d, std::size_t ds, std::size_t extra,
                             std::size_t pixels);

}  // namespace corvanthel_cms::simd
