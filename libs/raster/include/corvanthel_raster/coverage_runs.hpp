// Coverage of a rectangle as runs of equal value, row by row: what a rasteriser hands to code that
// writes a mask or paints through one, so that a long stretch of alike pixels (empty, fully
// covered, or under one partial value) is one entry instead of one float a pixel.
#pragma once

#include <bit>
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
  // The runs of `values` (rect.width() × rect.height() floats, row-major) over `rect`.
  void assign(const corvanthel_geom::Rect& area, std::span<const float> values) {
    rect = area;
    runs.clear();
    row_begin.clear();
    const auto w = static_cast<std::size_t>(area.width());
    for (std::int64_t r = 0; r < area.height(); ++r) {
      row_begin.push_back(runs.size());
      const float* row = values.data() + static_cast<std::size_t>(r) * w;
      for (std::size_t i = 0; i < w;) {
        std::size_t j = i + 1;
        while (j < w && std::bit_cast<std::uint32_t>(row[j]) == std::bit_cast<std::uint32_t>(row[i])) ++j;
        runs.push_back({area.x0 + static_cast<std::int32_t>(i), area.x0 + static_cast<std::int32_t>(j), row[i]});
        i = j;
      }
    }
    row_begin.push_back(runs.size());
  }
  // Every value v becomes f(v); neighbours of a row that come out equal (bit for bit) join.
  template <class F>
  void map_values(F f) {
    std::size_t out = 0;
    for (std::size_t r = 0; r + 1 < row_begin.size(); ++r) {
      const std::size_t from = row_begin[r], to = row_begin[r + 1];
      row_begin[r] = out;
      for (std::size_t k = from; k < to; ++k) {
        CoverageRun run = runs[k];
        run.value = f(run.value);
        if (out > row_begin[r] &&
            std::bit_cast<std::uint32_t>(runs[out - 1].value) == std::bit_cast<std::uint32_t>(run.value))
          runs[out - 1].x1 = run.x1;
        else
          runs[out++] = run;
      }
    }
    if (!row_begin.empty()) row_begin.back() = out;
    runs.resize(out);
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
