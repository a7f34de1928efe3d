// Internal: AVX-512 versions of the filtered resize's float passes over four-channel rows, four
// pixels a register where the AVX2 ones hold two. Each lane takes the operations of the AVX2 and
// plain loops in the same order (products and sums rounded on their own, no reordering), so every
// version gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/resize_rows.hpp"

namespace corvanthel_algo::resample::detail {

// Whether the processor runs these versions.
[[nodiscard]] bool float_rows_avx512();

// `decode_premultiply16_avx2`, eight pixels a step.
void decode_premultiply16_avx512(const std::uint8_t* bytes, std::size_t n, float* out);
// `decode_premultiply8_avx2`, sixteen pixels a step.
void decode_premultiply8_avx512(const std::uint8_t* bytes, std::size_t n, float* out);

// `horizontal4_avx2` with each run of equal sets four destination pixels a register; the other
// steps one pixel at a time.
void horizontal4_avx512(const PairedTaps& taps, const float* src, const float* background,
                        float* out);

// A row of 16-bit codes (four samples a pixel, native order) where it lies in its tiles: pixel
// i of the row, at P = `first` + i, in the tile row `segments[P / 256]` at column P % 256. A
// segment is one tile's row of 256 pixels from its column 0; `edges` holds, for each, copies of
// its columns 248 to 255 and of the next one's columns 0 to 7 (zeros after the last).
struct CodeRow {
  const std::uint16_t* const* segments = nullptr;
  const std::uint16_t* edges = nullptr;  // 64 codes a segment
  std::size_t first = 0;                 // below 256
  // The codes from a pixel to the same one in the row the pass asks for as it goes, a row in the
  // same tiles further down (0 for none).
  std::size_t ahead = 0;
};

// `horizontal4_avx512` over the working values of such a row (pixel 0 the sets' first source
// pixel), each code decoded and premultiplied as `decode_premultiply16_avx512` gives it, in
// registers, as the filter reads it; a run reads the row up to six pixels past its last source
// pixel. Each group of four destination pixels in a run asks for the line of its source pixels
// in the row `ahead`.
void horizontal16_avx512(const PairedTaps& taps, const CodeRow& row, const float* background,
                         float* out);

// The share of a plan's destination pixels that lie in runs, in 1/256ths: where it is small the
// AVX2 loop, which pairs the other steps, is the faster one.
[[nodiscard]] std::size_t run_share(const PairedTaps& taps, std::size_t n);

// The `n` pixels from pixel `from` of `rows` summed over `taps` rows and divided by alpha as
// `sum_unpremultiply4_avx2` does, each value then encoded as `encode_u16` does, into `codes`
// (four 16-bit samples a pixel, native order). Whole 64-byte blocks of `codes` are written by
// stores that bypass the cache (a result's rows are not read again soon, and their lines need
// not be read before they are written); a fence must follow before another thread reads them.
void sum_encode16_avx512(std::uint16_t* codes, const float* const* rows, std::size_t from,
                         const float* w, std::size_t taps, std::size_t n);

// The `n` pixels of `rows` summed over `taps` rows and divided by alpha as
// `sum_unpremultiply4_avx2` does, each value then encoded as `encode_u8` does, into `codes`.
void sum_encode8_avx512(std::uint8_t* codes, const float* const* rows, const float* w,
                        std::size_t taps, std::size_t n);

}  // namespace corvanthel_algo::resample::detail
