// Memory for many tiles written at once. A fresh page costs far more to fault in than to fill on
// some machines, so a writer that is about to create many whole tiles reserves one region for
// all of them; TileData::for_overwrite on the same thread then takes its blocks from that region.
// A block whose tile dies is kept resident for the next tile of its size, anywhere, which then
// costs no page fault at all; past a bound its pages go back to the system at once, and the
// region goes when its last block does. The region is asked for huge pages (those its blocks
// fill whole: the system clears a huge page whole when it is first written): the pool keeps only
// a small part of what a large document holds, so opening one after closing another faults most
// of its tiles in fresh, and gives them back when it closes; with huge pages that costs one fault
// and one page to free per 2 MiB instead of 512 of each (measured on the layered PSD import: the
// repeated import took about half the time, and letting the document go a tenth).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_raster::detail {

// While alive, lends up to `count` blocks of `size` bytes to TileData::for_overwrite calls of
// that size on the constructing thread. Nothing is reserved when the blocks would be too few to
// pay for a region of their own or the system has no such regions; blocks left unlent when it
// ends are released. Batches do not nest: an inner batch lends nothing. With `small_pages` the
// region asks for no huge pages, for a writer that fills only a small part of each tile: a huge
// page is cleared and held whole on its first write, however little of it the tiles use.
class TileBatch {
 public:
  TileBatch(std::size_t count, std::size_t size, bool small_pages = false);
  ~TileBatch();
  TileBatch(const TileBatch&) = delete;
  TileBatch& operator=(const TileBatch&) = delete;

 private:
  void* region_ = nullptr;
  bool active_ = false;
};

// A block of `size` bytes of unspecified content from the thread's current batch, or null.
std::uint8_t* take_batched_block(std::size_t size);
// Whether the last block `take_batched_block` gave on this thread was never written: a block of
// a new region, not a kept one. False after a call that gave null.
bool last_block_zeroed();

// At most this many bytes of dead tiles' blocks are kept resident (less on a machine whose
// physical memory is under eight times as much): enough for a writer that replaces a whole
// 4096 x 4096 layer of float samples, a small part of what documents hold.
inline constexpr std::size_t kKeptBytesBound = std::size_t(256) << 20;

// Releases `p` when it is a batched block and returns true; false for any other pointer. The
// block is kept resident for the next block of its size while the kept blocks, all of one size,
// stay within `kKeptBytesBound` and an eighth of physical memory; otherwise its pages go back to
// the system.
bool release_batched_block(std::uint8_t* p);

// What a TileReleaseBatch does when it begins (false when it gathers nothing of its own) and when
// it ends.
bool begin_release_batch();
void end_release_batch();

// Gives every kept block's pages back to the system.
void release_kept_blocks();
// The bytes of the blocks kept for the next tiles.
std::size_t kept_bytes();

}  // namespace corvanthel_raster::detail
