// A page rendered into the tiles of a document's layer band by band, so that the document is
// the only full-size copy of the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_io/pdf.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_io::pdf {

// The RGBA bytes of one band at most: a page no larger than this renders in one band, drawn as
// `render_pixels` draws it.
inline constexpr std::size_t kRenderBandBytes = std::size_t{64} << 20;
// A larger page renders in at least this many bands, so that the band beside the document
// costs no more than an eighth of it.
inline constexpr std::size_t kFewestBands = 8;

// The rows of one band of a width × height page: the whole page when it holds no more than
// kRenderBandBytes, else whole rows of tiles of at most kRenderBandBytes and an eighth of the
// page (one row of tiles at the least).
[[nodiscard]] std::uint32_t band_rows_of(std::uint32_t width, std::uint32_t height);

// The page of `request` rendered in bands of `band_rows` rows (rounded down to whole rows of
// tiles, at least one, when fewer than the page's) into one surface of straight 8-bit RGBA: tile
// for tile the surface of one write of the bands' pixels, pruned (`Pages::render_bands`).
[[nodiscard]] corvanthel_raster::Surface render_surface(const Pages& pages, std::size_t page,
                                                        const RenderRequest& request,
                                                        std::uint32_t band_rows);

}  // namespace corvanthel_io::pdf
