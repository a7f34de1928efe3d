// CMYK documents as the tile renderer reaches them. Compositing in ink space is not built yet:
// `render_rgba` composites the layers in RGB (CMYK pixels are read through the thread's CMYK
// conversion space), which is the place where ink-space compositing plugs in.
#pragma once

#include <span>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose::cmyk {

// The top-level `layers` of a CMYK document composited over `rect`, as straight RGBA.
[[nodiscard]] Buffer render_rgba(std::span<const corvanthel_doc::Layer> layers, const Rect& rect, const Ctx& ctx);

}  // namespace corvanthel_compose::cmyk
