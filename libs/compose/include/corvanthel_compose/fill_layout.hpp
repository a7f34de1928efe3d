// Fill layers: the frame in which a fill is laid out, and the rendering of a fill over a
// rectangle: solid colours, gradients and patterns.
#pragma once

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_doc {
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_vector {
struct Fill;
}  // namespace corvanthel_vector
namespace corvanthel_compose::pattern {
class PreparedPatterns;
}

namespace corvanthel_compose {

// The frame of the layer's fill: `canvas`, narrowed to the content of a mask that hides
// everything unpainted and to the vector mask's path (a gradient laid out on the canvas keeps it).
[[nodiscard]] Rect fill_frame(const corvanthel_doc::Layer& layer, const Rect& canvas);
// The fill over `rect` laid out in `frame`.
[[nodiscard]] Buffer render_fill(const corvanthel_vector::Fill& fill, const Rect& rect,
                                 const Rect& frame, const pattern::PreparedPatterns& patterns);

}  // namespace corvanthel_compose
