#include "corvanthel_compose/cmyk.hpp"

#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/layer.hpp"

namespace corvanthel_compose::cmyk {

Buffer render_rgba(std::span<const corvanthel_doc::Layer> layers, const Rect& rect, const Ctx& ctx) {
  // Ink-space compositing is not built yet: the layers composite in RGB, their CMYK pixels read
  // through the CMYK space the tile renderer installed on this thread.
  Buffer out = Buffer::transparent(rect);
  composite_stack(layers, out, ctx);
  return out;
}

}  // namespace corvanthel_compose::cmyk
