// Iteration routines that walk a list on behalf of command families elsewhere: the surfaces
// that stand for layers' pixels (auto-blending), the slices that follow a slice (Save for Web)
// and the warping of placed images onto a panorama inside a background job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine {
class JobCtx;
}

namespace corvanthel_engine::iterate {

// For each id in order, a copy (tiles shared) of the surface standing for the layer's pixels:
// a pixel layer's own, or the cached rendering of a text, shape or smart-object layer. Groups,
// adjustments, fills and layers without a rendering are passed over; a missing id fails the
// whole gathering with `NoSuchLayer`.
[[nodiscard]] Result<std::vector<corvanthel_raster::Surface>> layer_pixel_surfaces(
    const corvanthel_doc::Document& doc, const std::vector<LayerId>& ids);

// The rectangles of the stored slices that come after `reference` in the document's slice list
// (every stored slice when the reference has no stored id), scaled by (sx, sy), rounded half
// away from zero and clipped to the output canvas width × height; a rectangle that ends up
// empty becomes (0, 0, 0, 0). Automatic slices are passed over.
[[nodiscard]] std::vector<corvanthel_geom::Rect> slices_after(const corvanthel_doc::Document& doc,
                                                              const std::vector<corvanthel_doc::slices::ResolvedSlice>& resolved,
                                                              const corvanthel_doc::slices::ResolvedSlice& reference,
                                                              double sx, double sy, std::uint32_t width,
                                                              std::uint32_t height);

// A source image of a panorama: its pixels and its size.
struct PlacedSource {
  corvanthel_raster::Surface pixels;
  corvanthel_geom::Size size;
};

// Warps one source (its whole rectangle) through placement `entry` onto the panorama; none
// when the image falls outside. The caller binds the placements, the panorama origin and the
// resampler's interpolation.
using WarpPlaced = std::function<std::optional<std::pair<corvanthel_raster::Surface, corvanthel_geom::Rect>>(
    const corvanthel_raster::Surface& source, const corvanthel_geom::Rect& source_rect, std::size_t entry)>;

// For each entry i (source index `sources_of[i]`): stops with `Cancelled` when the job is
// cancelled, raises the job's progress to 0.35 + 0.25 × i / max(n, 1) (1 when above 1), warps
// the source and keeps the result unless the image fell outside. A source index past the list
// is passed over like an image outside the panorama.
[[nodiscard]] Result<std::vector<std::pair<corvanthel_raster::Surface, corvanthel_geom::Rect>>> warp_placed_images(
    const JobCtx& job, const std::vector<PlacedSource>& sources, const std::vector<std::size_t>& sources_of,
    const WarpPlaced& warp);

}  // namespace corvanthel_engine::iterate
