// Internal: passes of the exact distance transform of a mask: the column pass in two forms that
// give the same bits where both apply, and the end of a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvanthel_compose::effects::distance_passes {

// The tallest mask whose column pass `columns_by_scan` takes: below it every squared row distance
// and every meeting point of two parabolas of the envelope is exact in single precision, so the
// envelope's answer is the nearest seed of the column, of two at the same distance the one above.
inline constexpr std::uint32_t kExactHeight = 4096;

// Squared distances along each column to the nearest pixel of that column whose mask byte is not
// 0 into `dist` (kFar where the column has none) and the row of that pixel into `nearest`, both
// row-major: the lower envelope of the column's parabolas, for any height.
void columns_by_envelope(std::span<const std::uint8_t> mask, std::uint32_t width,
                         std::uint32_t height, float* dist, std::uint32_t* nearest);

// The same result by scanning each column down and up for its nearest seed, whole rows at a time,
// for a height of at most kExactHeight. A column without seeds gets the rows the envelope gives it:
// 0 in its first row and height − 1 below.
void columns_by_scan(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                     float* dist, std::uint32_t* nearest);

// The end of row `y` of a map `width` pixels wide: `dist` gets the roots of the row's squared
// distances `squared`, `nearest` the index of each pixel's nearest seed from the minimising column
// `arg` of the row and the minimising row `rows[arg]` of that column.
void finish_row(const float* squared, const std::uint32_t* rows, const std::uint32_t* arg,
                std::size_t width, float* dist, std::uint32_t* nearest);

}  // namespace corvanthel_compose::effects::distance_passes
