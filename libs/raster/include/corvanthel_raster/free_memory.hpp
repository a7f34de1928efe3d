// Memory that tiles and the heap keep for later use, given back to the system on request.
#pragma once

namespace corvanthel_raster {

// Gives the memory that no tile holds back to the system: the blocks kept for the next tiles and
// the free pages the heap keeps for later allocations. For the moments when much has just died,
// such as documents closing; it takes time in proportion to the memory given back.
void release_free_memory();

// While alive, the tiles that die on the constructing thread go back to the tile memory together
// when it ends, taking its lock once for all of them; the blocks it keeps for the next tiles are
// then chosen among all of them, first those whose memory regions live on, so that the regions
// that die whole go back with one call each. For letting go of many surfaces at once, such as a
// document's. Batches do not nest: an inner batch gathers nothing of its own.
class TileReleaseBatch {
 public:
  TileReleaseBatch();
  ~TileReleaseBatch();
  TileReleaseBatch(const TileReleaseBatch&) = delete;
  TileReleaseBatch& operator=(const TileReleaseBatch&) = delete;

 private:
  bool active_ = false;
};

}  // namespace corvanthel_raster
