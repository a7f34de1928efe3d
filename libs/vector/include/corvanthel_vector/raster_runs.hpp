// The band rasteriser's coverage as runs of equal value (corvanthel_raster::CoverageRuns): for
// callers that write masks or paint through the coverage, a stretch of alike pixels costs them
// one run instead of a float a pixel, and the rasteriser never spells it out either.
#pragma once

#include "corvanthel_raster/coverage_runs.hpp"
#include "corvanthel_vector/raster.hpp"

namespace corvanthel_vector::raster {

// The coverage of `rect` as runs, into `out` (its buffers are reused): expanded, bit for bit the
// values `r.render(rect)` gives. Areas of more than 32 rows and 65,536 pixels are rendered in
// 32-row chunks on the shared pool; the runs never depend on the thread count.
void render_runs(const Rasterizer& r, const Rect& rect, corvanthel_raster::CoverageRuns& out);
// The same, computed on the calling thread.
void render_runs_serial(const Rasterizer& r, const Rect& rect, corvanthel_raster::CoverageRuns& out);

}  // namespace corvanthel_vector::raster
