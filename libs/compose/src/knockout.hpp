// Knockout frames: the per-thread stack of earlier states of the stack that a knockout layer
// shows instead of the layers beneath it. The tile renderer pushes the bottom frame; isolated
// groups (deep targets) and pass-through groups push theirs only while a frame exists, so
// documents without knockout pay nothing. Every push is popped by its pusher before it returns.
#pragma once

#include <cstddef>
#include <optional>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/masks.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose::knockout {

inline constexpr std::size_t kMaxFrames = 64;

// The layer, or through groups any descendant, has a knockout setting (groups deeper than 63
// levels are not entered).
[[nodiscard]] bool any(std::size_t depth, const corvanthel_doc::Layer& layer);
// Pushes a copy of `buffer` when the stack holds between 1 and 63 frames; true when it pushed.
[[nodiscard]] bool enter(const Buffer& buffer, bool deep);
// Pushes `buffer` whatever the stack holds (the tile renderer's bottom frame); false when full.
[[nodiscard]] bool push(Buffer buffer, bool deep);
// Removes the top frame.
void pop();
// Number of frames on the calling thread's stack.
[[nodiscard]] std::size_t depth();
// The backdrop a knockout of `kind` shows over `rect`: the top frame (shallow) or the nearest
// deep target (deep); none when there is none.
[[nodiscard]] std::optional<Buffer> backdrop(corvanthel_doc::Knockout kind, const Rect& rect);

// Pops on destruction when it was given a push.
class [[nodiscard]] Popper {
 public:
  explicit Popper(bool pushed) : pushed_(pushed) {}
  Popper(const Popper&) = delete;
  Popper& operator=(const Popper&) = delete;
  ~Popper() {
    if (pushed_) pop();
  }

 private:
  bool pushed_;
};

}  // namespace corvanthel_compose::knockout
