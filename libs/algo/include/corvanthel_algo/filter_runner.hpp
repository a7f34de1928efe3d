// The tiled filter runner: applies one classic filter to a rectangle of a surface by tiles read
// with the filter's margin (or by strips of box passes for large box and Gaussian blurs), in
// parallel on the shared pool, blends through the selection and returns a new surface. The
// source is never modified. `kernel` is the dispatch of one tile; `estimate_run` the memory a
// run will hold, so that a caller can refuse before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo {

// The filtered samples of `tile` (its width × height × the input's channels, row by row) from an
// input covering the tile and its margin (or the whole source area). The kernels whose work
// grows with their radius or the image ask `stop` inside the tile, every few rows; once it has
// answered yes the samples are unspecified.
[[nodiscard]] std::vector<float> kernel(const FilterParams& params, const Image& input,
                                        const corvanthel_geom::Rect& tile, const TileContext& ctx,
                                        const TileStop& stop = TileStop::never());

// Blends filtered tile samples in place with the unfiltered ones by the mask's first channel,
// clamped to 0..1; outside the unfiltered image the unfiltered value counts as 0.
void mix_selection(std::span<float> samples, const corvanthel_geom::Rect& tile,
                   const corvanthel_raster::Surface& mask, const Image& unfiltered);

// What a run holds at once. Tile road: a batch of tiles, each counted with its grown input
// (unless the filter reads the whole source area once, or a sharpen filter whose grown input
// would take over a quarter of the budget reads it row by row), its pass buffer and its outputs;
// strip road: the row buffer and the pieces of one strip (for a single box pass, which streams,
// its ring of rows and one band of pieces). Both add the whole-area input and the result's
// written tiles.
struct RunEstimate {
  bool strips = false;               // the strip road of separable box passes
  bool rows = false;                 // a sharpen filter's wide grown input read row by row
  std::uint64_t tiles = 0;           // tiles (tile road) or strips (strip road)
  std::uint64_t batch = 0;           // tiles computed together (tile road)
  std::uint64_t bytes_per_tile = 0;  // working floats of one tile or one strip
  std::uint64_t peak_bytes = 0;      // the most the run holds at once
};
// The batch budget: a batch's working floats stay near 256 MiB.
inline constexpr std::uint64_t kBatchBytes = 268435456;
[[nodiscard]] RunEstimate estimate_run(const FilterParams& params,
                                       const corvanthel_color::PixelFormat& format,
                                       const corvanthel_geom::Rect& target,
                                       const corvanthel_geom::Rect& bounds, std::int32_t tile_edge,
                                       std::optional<corvanthel_geom::Rect> clip,
                                       std::size_t threads, std::uint64_t budget = kBatchBytes);

// The source with `target` filtered; tiles of `tile_edge` pixels (at least 1), read clamped
// against `clip` when given; `mask` is the selection. `cancel` and `progress` may be called from
// several pool threads at once, and `cancel` must keep answering yes once it has.
[[nodiscard]] std::expected<corvanthel_raster::Surface, Cancelled> apply_tiled_with(
    const corvanthel_raster::Surface& source, const FilterParams& params,
    const corvanthel_geom::Rect& target, const corvanthel_geom::Rect& bounds,
    const corvanthel_raster::Surface* mask, std::int32_t tile_edge,
    std::optional<corvanthel_geom::Rect> clip, const std::function<bool()>& cancel,
    const std::function<void(float)>& progress);
// As `apply_tiled_with`, never cancelled and without progress.
[[nodiscard]] corvanthel_raster::Surface apply_tiled(const corvanthel_raster::Surface& source,
                                                     const FilterParams& params,
                                                     const corvanthel_geom::Rect& target,
                                                     const corvanthel_geom::Rect& bounds,
                                                     const corvanthel_raster::Surface* mask,
                                                     std::int32_t tile_edge,
                                                     std::optional<corvanthel_geom::Rect> clip);

}  // namespace corvanthel_algo
