// Internal: the bilinear halving of four 8-bit samples with alpha in one pass a destination row.
// Each destination sample is the exact whole-number sum S of its 16 source codes times the
// horizontal weights 1, 3, 3, 1 and the row's vertical eighths, and its code is (S + 32) / 64
// rounded down, the code of the float passes, unless S is a tie (S mod 64 = 32) or the pixel is
// not opaque, which the caller gives the float passes' codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample::detail {

// A halving's destination row in blocks of eight pixels whose first column is a multiple of
// eight. Block pixel i of a block whose first destination column is X reads the source columns
// 2 (X + i) − 1 to 2 (X + i) + 2 by 1, 3, 3, 1, where columns outside the source span [xlo, xhi)
// read its first or last column, which is what the clamped tap sets of the row's ends weigh: the
// sums of every pixel of the row are exact. A run of blocks reads each source row where its tile
// holds it, or from a copy of the row's columns that it reads (across a tile border, or where it
// reaches past the span), made once for every source row.
struct HalvePlan {
  struct Run {
    std::int32_t x = 0;  // the first block's first pixel, from the row's first
    std::uint32_t blocks = 0;
    std::uint32_t piece = 0;  // the tile column it reads, from the span's first, or its copy
    std::uint32_t at = 0;     // the byte of column 2 X in the piece or in the row's copies
    bool copied = false;
    bool ends = false;  // it holds pixels of the row's ends, whose sets are clamped, or none
  };
  // Part of a row's copies: `pixels` columns from `column` of the tile column `piece` (from the
  // span's first), or that many of the column itself where `repeat` is set, at byte `to`.
  struct Segment {
    std::uint32_t to = 0;
    std::uint32_t piece = 0;
    std::uint32_t column = 0;  // within the tile column
    std::uint32_t pixels = 0;
    bool repeat = false;
  };
  std::vector<Run> runs;
  std::vector<Segment> segments;
  std::size_t copy_bytes = 0;  // the bytes of a row's copies
  std::size_t blocks = 0;      // the row's blocks
  std::int32_t pad = 0;        // the first block's pixels before the row's first
  std::size_t width = 0;       // the row's pixels
};

// The plan of a row of halved destination pixels from column `dx0`, whose x tap sets are `xs`
// over the source span [xlo, xhi), when every set is that of 1, 3, 3, 1 clamped to the span;
// nothing otherwise.
[[nodiscard]] std::optional<HalvePlan> halve_plan(std::span<const TapSet> xs, std::int32_t dx0,
                                                  std::int32_t xlo, std::int32_t xhi);

// The copies of one source row, given as the row's part in each tile column of the span
// (`pieces`), into `to` (plan.copy_bytes).
void halve_copies(const HalvePlan& plan, const std::uint8_t* const* pieces, std::uint8_t* to);

// The codes of a destination row into `codes` (the first block's first pixel: 32 × blocks bytes
// are written) from the source rows t < 4 weighted by the eighths k[t] (zero for a set of fewer
// rows), each given by its pieces and its copies. An opaque pixel whose colours tie and whose
// set across is 1, 3, 3, 1 takes the float passes here, by the rows' float weights `wy`; the
// pixels left open (tied colours of the row's ends, bit 3 where not opaque) are listed in
// `flagged` as `sum_codes8_avx2` lists them, in order, and their count returned. `masks` holds a
// word a block; `tied_colours` is set to the count of colours given here. Needs AVX2 with fused
// multiply-add.
std::size_t halve_row8_avx2(const HalvePlan& plan, const std::uint8_t* const* const* pieces,
                            const std::uint8_t* const* copies, const std::uint8_t* k,
                            const float* wy, std::uint8_t* codes, std::uint32_t* masks,
                            std::uint32_t* flagged, std::size_t& tied_colours);

}  // namespace corvanthel_algo::resample::detail
