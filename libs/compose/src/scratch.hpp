// Per-thread reuse of pixel storage for the buffers a tile render makes and drops layer after
// layer, so that each layer does not allocate and zero a fresh tile of pixels.
#pragma once

#include <vector>

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_compose::detail {

// Pixel storage of at least `count` entries with unspecified contents (taken from the thread's
// free list when it has one).
std::vector<Rgba> take_pixels(std::size_t count);
// Hands storage back to the thread's free list.
void give_pixels(std::vector<Rgba>&& pixels);

// A buffer over `rect` whose pixels are unspecified, returned to the free list when it dies.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(const Rect& rect) {
    buffer.rect = rect;
    buffer.pixels = take_pixels(static_cast<std::size_t>(rect.area()));
  }
  explicit ScratchBuffer(Buffer&& b) : buffer(std::move(b)) {}
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  ~ScratchBuffer() { give_pixels(std::move(buffer.pixels)); }
  Buffer buffer;
};

}  // namespace corvanthel_compose::detail
