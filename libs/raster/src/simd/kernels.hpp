// Vector kernels of the sample coding runs, each set in its own unit compiled for its instruction
// set and called only when `simd::level()` allows it. Each kernel converts whole blocks of
// samples from the front of the run and returns how many it converted; the caller finishes the
// rest with the base code. Stored samples are little-endian, as on every machine these serve.
//
// Every lane does what the base code does for one sample: decoding is a true division of the
// code by 255 or 65535; encoding clamps to 0..1 (NaN gives 0), multiplies, adds 0.5 and
// truncates, each step rounded on its own; 16 to 8 bits is (mulhi(c, 65281) + 128) >> 8.
//
// Each level has a second set that writes its output around the caches (non-temporal stores),
// for outputs too large to stay cached: it needs `out` aligned to 64 bytes and `n` samples whose
// output is a whole number of 64-byte lines, and writes every line it touches whole, so no line
// is ever written partly around the caches and partly through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_raster::simd {

struct Runs {
  std::size_t (*u8_to_f32)(const std::uint8_t* p, std::size_t n, float* out);
  std::size_t (*u16_to_f32)(const std::uint8_t* p, std::size_t n, float* out);
  std::size_t (*f32_to_u8)(const float* v, std::size_t n, std::uint8_t* out);
  std::size_t (*f32_to_u16)(const float* v, std::size_t n, std::uint8_t* out);
  std::size_t (*u16_to_u8)(const std::uint8_t* p, std::size_t n, std::uint8_t* out);
  std::size_t (*u8_to_u16)(const std::uint8_t* p, std::size_t n, std::uint8_t* out);
  // `n` bytes unchanged.
  std::size_t (*copy)(const std::uint8_t* p, std::size_t n, std::uint8_t* out);
};

extern const Runs kSse41Runs;
extern const Runs kAvx2Runs;
extern const Runs kSse41StreamingRuns;
extern const Runs kAvx2StreamingRuns;

// The kernels of the current level, or null at the base level (and on machines without them).
const Runs* runs();
// The kernels of the current level that write around the caches, or null as `runs`.
const Runs* streaming_runs();

}  // namespace corvanthel_raster::simd
