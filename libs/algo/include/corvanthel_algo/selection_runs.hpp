// The combination of a new selection mask given as coverage runs (rows of runs of equal value)
// with the current selection: for callers whose masks come from a rasteriser that hands out
// runs, so that no float a pixel need exist.
#pragma once

#include <functional>
#include <optional>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_raster/coverage_runs.hpp"

namespace corvanthel_algo::selection {

// Writes the new mask over `band` into `out` as runs. `band` is a band of rows of the mask's
// rectangle within the area, at most a tile row high, of the full width of that part. May be
// called for several bands at once, from several threads.
using RunSource = std::function<void(const Rect& band, corvanthel_raster::CoverageRuns& out)>;

// `combine_bands` with the new mask produced as runs, a tile row at a time, the tile rows in
// parallel: the same pixels, a run of alike values written at once, every fully selected tile
// one shared tile.
std::optional<Surface> combine_runs(const std::optional<Surface>& existing, const RunSource& source,
                                    const Rect& rect, const Rect& area, CombineMode mode);

}  // namespace corvanthel_algo::selection
