// Memory that tiles and the heap keep for later use, given back to the system on request.
#pragma once

namespace corvanthel_raster {

// Gives the memory that no tile holds back to the system: the blocks kept for the next tiles and
// the free pages the heap keeps for later allocations. For the moments when much has just died,
// such as documents closing; it takes time in proportion to the memory given back.
void release_free_memory();

}  // namespace corvanthel_raster
