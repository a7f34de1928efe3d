// Many new tiles at once for a writer that sets every byte of each, possibly from several
// threads. A fresh page costs far more to fault in than to fill, so the tiles take the resident
// blocks of dead tiles of their size first and share one region for the rest; each tile's
// memory still goes back on its own when the tile dies.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_raster {

// `count` tiles of `size` bytes each, of unspecified content. Throws std::bad_alloc (as
// corvanthel_base::OutOfMemory) when the memory cannot be had.
[[nodiscard]] std::vector<std::shared_ptr<Tile>> fresh_tiles(std::size_t count, std::size_t size);

}  // namespace corvanthel_raster
