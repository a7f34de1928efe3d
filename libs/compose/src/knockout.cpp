/*
 * Saves buffers on a stack local to each thread, so no lock is needed and a frame pushed on one
 * thread cannot be seen from another. push can start a stack, enter only extends one that already
 * exists, and backdrop reads frames through cut without changing the stack.
 */
#include "knockout.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "corvanthel_doc/layer.hpp"

namespace corvanthel_compose::knockout {
namespace {

struct Frame {
  Buffer buffer;
  bool deep = false;
};

thread_local std::vector<Frame> t_frames;

// A copy of the frame's pixels over `rect`, transparent where the frame does not reach.
Buffer cut(const Buffer& frame, const Rect& rect) {
  if (frame.rect == rect) return frame;
  Buffer out = Buffer::transparent(rect);
  const Rect overlap = frame.rect.intersect(rect);
  if (overlap.is_empty()) return out;
  const std::size_t w = static_cast<std::size_t>(overlap.width());
  for (std::int32_t y = overlap.y0; y < overlap.y1; ++y) {
    // Coordinates are widened to 64 bits before the subtraction so rects far apart cannot overflow
    // it. With frame.rect.x0 = 10 and overlap.x0 = 14, each row is read from its fifth pixel.
    const Rgba* src = frame.pixels.data() + std::size_t(std::int64_t(y) - frame.rect.y0) * frame.width() +
                      std::size_t(std::int64_t(overlap.x0) - frame.rect.x0);
    Rgba* dst = out.pixels.data() + std::size_t(std::int64_t(y) - rect.y0) * out.width() +
                std::size_t(std::int64_t(overlap.x0) - rect.x0);
    std::copy(src, src + w, dst);
  }
  return out;
}

}  // namespace

bool any(std::size_t depth, const corvanthel_doc::Layer& layer) {
  if (layer.knockout != corvanthel_doc::Knockout::None) return true;
  const auto* children = layer.children();
  // A layer at depth 63 still has its own setting tested above, but its children are not visited,
  // which bounds the recursion.
  if (!children || depth + 1 > 63) return false;
  return std::any_of(children->begin(), children->end(), [&](const auto& c) { return any(depth + 1, c); });
}

bool enter(const Buffer& buffer, bool deep) {
  // The result must reach the matching Popper: popping after a refused push would remove a frame
  // that belongs to an outer caller.
  if (t_frames.empty() || t_frames.size() >= kMaxFrames) return false;
  t_frames.push_back({buffer, deep});
  return true;
}

bool push(Buffer buffer, bool deep) {
  if (t_frames.size() >= kMaxFrames) return false;
  t_frames.push_back({std::move(buffer), deep});
  return true;
}

void pop() {
  if (!t_frames.empty()) t_frames.pop_back();
}

std::size_t depth() { return t_frames.size(); }

std::optional<Buffer> backdrop(corvanthel_doc::Knockout kind, const Rect& rect) {
  if (t_frames.empty() || kind == corvanthel_doc::Knockout::None) return std::nullopt;
  if (kind == corvanthel_doc::Knockout::Shallow) return cut(t_frames.back().buffer, rect);
  // Searched from the top, so with deep, shallow, deep, shallow pushed in that order the third
  // frame is used.
  for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
    if (it->deep) return cut(it->buffer, rect);
  return std::nullopt;
}

}  // namespace corvanthel_compose::knockout
