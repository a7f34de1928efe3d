// Coverage of a rectangle as runs of equal value, row by row: what a rasteriser hands to code that
// writes a mask or paints through one, so that a long stretch of alike pixels (empty, fully
// covered, or under one partial value) is one entry instead of one float a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {

// Columns [x0, x1) of one row, all of coverage `value`.
struct CoverageRun {
  std::int32_t x0 = 0, x1 = 0;
  float value = 0.0f;
  friend bool operator==(const CoverageRun&, const CoverageRun&) = default;
};

// The rows of `rect`, top to bottom: row y is runs[row_begin[y - rect.y0], row_begin[y - rect.y0
// + 1]), whose runs cover [rect.x0, rect.x1) from left to right without gaps. Neighbouring runs
// of one row hold different values.
struct CoverageRuns {
  corvanthel_geom::Rect rect;
  std::vector<CoverageRun> runs;
  std::vector<std::size_t> row_begin;  // rect.height() + 1 entries once filled

  // The runs of row y, which lies in rect.
  [[nodiscard]] std::span<const CoverageRun> row(std::int32_t y) const {
    const auto r = static_cast<std::size_t>(y - rect.y0);
    return std::span(runs).subspan(row_begin[r], row_begin[r + 1] - row_begin[r]);
  }
  // The first run of `row` that ends after column x (row.size() when none does).
  [[nodiscard]] static std::size_t first_after(std::span<const CoverageRun> row, std::int32_t x) {
    std::size_t lo = 0, hi = row.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (row[mid].x1 <= x)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

}  // namespace corvanthel_raster
