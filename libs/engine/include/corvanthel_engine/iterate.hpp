// Iteration routines that walk a list on behalf of command families elsewhere: the surfaces
// that stand for layers' pixels (auto-blending) and the slices that follow a slice (Save for
// Web).
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Document;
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

}  // namespace corvanthel_engine::iterate
