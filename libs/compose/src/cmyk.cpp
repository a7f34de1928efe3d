#include "corvanthel_compose/cmyk.hpp"

#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/layer.hpp"

namespace corvanthel_compose::cmyk {
namespace {
thread_local std::uint8_t t_projection = 0;
}

std::uint8_t projection() { return t_projection; }
Projection::Projection(std::uint8_t p) : before_(t_projection) { t_projection = p; }
Projection::~Projection() { t_projection = before_; }

Buffer render_rgba(std::span<const corvanthel_doc::Layer> layers, const Rect& rect, const Ctx& ctx) {
  Buffer out = Buffer::transparent(rect);
  composite_stack(layers, out, ctx);
  return out;
}

}  // namespace corvanthel_compose::cmyk
