/*
 * Renders a rasteriser's coverage as runs of equal value with an index of where each row starts.
 * Small areas are swept in one pass; larger ones are cut into chunks of rows, swept in parallel
 * into separate parts and joined in row order. Both ways end in finish, which closes the index and
 * applies the coverage scale.
 */
#include "corvanthel_vector/raster_runs.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corvanthel_base/pool_for.hpp"
#include "raster_sweep.hpp"

namespace corvanthel_vector::raster {

namespace {

using corvanthel_raster::CoverageRun;
using corvanthel_raster::CoverageRuns;

// The same chunking as Rasterizer::render.
constexpr std::int64_t kRunsChunkRows = 32;
// At a width of 1000, 65 rows (65000 pixels) stay serial, while 66 rows are split into three
// chunks of 32, 32 and 2.
constexpr std::int64_t kRunsSerialPixels = 65536;

void finish(const RasterData& d, CoverageRuns& out) {
  // The closing entry lets row i be read as the runs from row_begin[i] up to row_begin[i + 1], the
  // last row included. It must be added once, after all rows.
  out.row_begin.push_back(out.runs.size());
  // Every value times the coverage scale, as render multiplies pixel by pixel.
  if (d.scale != 1.0f) out.map_values([s = d.scale](float v) { return v * s; });
}

}  // namespace

void render_runs_serial(const Rasterizer& r, const Rect& rect, CoverageRuns& out) {
  out.rect = rect;
  out.runs.clear();
  out.row_begin.clear();
  if (rect.is_empty()) {
    // An empty rectangle still gets height + 1 entries, so a width of 0 with 3 rows gives four
    // zeros. finish is skipped, since the closing entry is already counted.
    out.row_begin.assign(static_cast<std::size_t>(std::max<std::int64_t>(rect.height(), 0)) + 1, 0);
    return;
  }
  const RasterData& d = RasterAccess::data(r);
  Sweep{d}.render_runs_into(rect, out.runs, out.row_begin);
  finish(d, out);
}

void render_runs(const Rasterizer& r, const Rect& rect, CoverageRuns& out) {
  const std::int64_t w = rect.width(), h = rect.height();
  if (rect.is_empty() || h <= kRunsChunkRows || w * h <= kRunsSerialPixels) {
    render_runs_serial(r, rect, out);
    return;
  }
  const RasterData& d = RasterAccess::data(r);
  const auto chunks = static_cast<std::size_t>((h + kRunsChunkRows - 1) / kRunsChunkRows);
  struct Part {
    std::vector<CoverageRun> runs;
    std::vector<std::size_t> row_begin;
  };
  // Sized up front so that each task writes only its own part and needs no lock.
  std::vector<Part> parts(chunks);
  corvanthel_base::pool_for(std::size_t(0), chunks, [&](std::size_t i) {
    const std::int64_t top = rect.y0 + std::int64_t(i) * kRunsChunkRows;
    const std::int64_t bottom = std::min<std::int64_t>(top + kRunsChunkRows, rect.y1);
    const Rect chunk{rect.x0, static_cast<std::int32_t>(top), rect.x1, static_cast<std::int32_t>(bottom)};
    Sweep{d}.render_runs_into(chunk, parts[i].runs, parts[i].row_begin);
  });
  out.rect = rect;
  out.runs.clear();
  out.row_begin.clear();
  for (const Part& p : parts) {
    const std::size_t base = out.runs.size();
    // A part counts its runs from 0, so its indices shift by the runs already joined: after 10
    // runs, {0, 4} becomes {10, 14}. The base must be taken before this part's runs are appended.
    for (std::size_t b : p.row_begin) out.row_begin.push_back(base + b);
    out.runs.insert(out.runs.end(), p.runs.begin(), p.runs.end());
  }
  finish(d, out);
}

}  // namespace corvanthel_vector::raster
