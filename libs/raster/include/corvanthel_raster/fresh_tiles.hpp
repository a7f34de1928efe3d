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
// As above, and sets `zeroed[i]` when tile i is known to hold only zero bytes: its memory comes
// straight from the system and was never written, so a writer may leave its zero bytes unwritten
// (and pages it does not touch are never faulted in). The other tiles' content is unspecified.
// A `sparse` writer, which writes only a small part of each tile and leaves the zero bytes of the
// rest, has memory in small pages only: a huge page would be cleared and held whole on the first
// write into it.
[[nodiscard]] std::vector<std::shared_ptr<Tile>> fresh_tiles(std::size_t count, std::size_t size,
                                                             std::vector<bool>& zeroed,
                                                             bool sparse = false);

}  // namespace corvanthel_raster
