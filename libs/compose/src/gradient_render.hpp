// Gradient evaluation into caller-owned pixels, so the compositor fills its own tile buffer
// without an intermediate allocation and copy.
#pragma once

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/fill.hpp"

namespace corvanthel_compose::gradient_fill {

// Writes the pixels `render` returns into `out` (one per pixel of `rect`, row-major); leaves
// `out` untouched when the fill is not a gradient. Returns whether it wrote.
bool render_into(const corvanthel_doc::Fill& fill, const Rect& rect, const Rect& frame, Rgba* out);

}  // namespace corvanthel_compose::gradient_fill
