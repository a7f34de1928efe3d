// A page rendered once and moved into the tiles of a document's layer band by band, each band's
// rows given back to the system as its tiles are made, so that the page is never held twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_io/pdf.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_io::pdf {

// The RGBA bytes of one band at most: a page no larger than this is moved in one band.
inline constexpr std::size_t kRenderBandBytes = std::size_t{64} << 20;
// A larger page is moved in at least this many bands, so that the rows held beside the tiles
// made from them cost no more than an eighth of the page.
inline constexpr std::size_t kFewestBands = 8;

// The rows of one band of a width × height page: the whole page when it holds no more than
// kRenderBandBytes, else whole rows of tiles of at most kRenderBandBytes and an eighth of the
// page (one row of tiles at the least).
[[nodiscard]] std::uint32_t band_rows_of(std::uint32_t width, std::uint32_t height);

// The page of `request` rendered once (`Pages::render_pixels`) and moved into one surface of
// straight 8-bit RGBA in bands of `band_rows` rows (rounded down to whole rows of tiles, at least
// one, when fewer than the page's): tile for tile the surface of one write of the whole render,
// pruned. The rows of each band are given back to the system once its tiles are made.
[[nodiscard]] corvanthel_raster::Surface render_surface(const Pages& pages, std::size_t page,
                                                        const RenderRequest& request,
                                                        std::uint32_t band_rows);

}  // namespace corvanthel_io::pdf
