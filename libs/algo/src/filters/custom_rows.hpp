// The row loops of Custom over 8-bit codes: working values of code rows, and one output row of
// codes from the working rows its taps read. other2.cpp holds the base code and
// custom_rows_avx2.cpp the same loops with AVX2; every level gives the same codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::other2::detail {

inline constexpr std::size_t kMaxTaps = 25;

// How a tap's product is formed: a weight of 1 or -1 gives the sample or its negation exactly,
// so the sum adds or subtracts the sample with the same result.
enum class TapKind : std::uint8_t { Other, One, MinusOne };

// One output row: `n` samples, sample k the sum of weight[t] × src[t][k] over the taps in order
// (the first product alone, as -0 plus it is it; each product and sum rounded on its own),
// divided by `scale` unless it is 1, `add` added unless it is 0 (a sum of -0 then becomes +0,
// the same code), and encoded as an 8-bit code. With `keep`, the last sample of every pixel of
// `channels` takes its code from `keep` instead.
struct CodeRow {
  const float* const* src = nullptr;
  const float* weight = nullptr;
  const TapKind* kind = nullptr;
  std::size_t taps = 0;  // 1 to kMaxTaps
  std::size_t n = 0;
  std::size_t channels = 1;
  float scale = 1.0f;
  float add = 0.0f;
  const std::uint8_t* keep = nullptr;
};

// One output row of a kernel of small whole weights, no divisor and a whole offset: `n` codes,
// code k = clamp(offset + the sum of weight[t] × src[t][k] over the taps, 0, 255), in 16-bit
// sums. With `keep`, as above.
struct WholeRow {
  const std::uint8_t* const* src = nullptr;
  const std::int16_t* weight = nullptr;
  std::size_t taps = 0;  // 1 to kMaxTaps
  std::size_t n = 0;
  std::size_t channels = 1;
  std::int16_t offset = 0;
  const std::uint8_t* keep = nullptr;
};

// The level Custom's code rows run at: the best this processor has (AVX2 with FMA), which tests
// lower to run every level.
corvanthel_base::simd::LevelSwitch& custom_levels();

// The working values of `n` codes (each code / 255, correctly rounded).
void decode_codes_avx2(const std::uint8_t* codes, std::size_t n, float* out);

// The row with AVX2.
void custom_codes_row_avx2(const CodeRow& row, std::uint8_t* out);

// The whole-weight row with AVX2.
void custom_whole_row_avx2(const WholeRow& row, std::uint8_t* out);

// Samples `from` to the end of the row one at a time: the base code, compiled for the build's
// own instruction set (no inline function is shared with the AVX2 unit).
void custom_codes_tail(const CodeRow& row, std::size_t from, std::uint8_t* out);
void custom_whole_tail(const WholeRow& row, std::size_t from, std::uint8_t* out);

}  // namespace corvanthel_algo::other2::detail
