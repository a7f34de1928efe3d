// Blend If and channel restriction: the advanced blending that fades a layer by the brightness of
// its own pixels and of the pixels beneath, and keeps excluded colour channels of the backdrop.
// Pure functions of their inputs; safe from any number of threads.
#pragma once

#include <array>
#include <optional>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose {

// True in Grayscale, RGB and Duotone documents when a range of the layer is not the full range.
[[nodiscard]] bool blend_if_active(const corvanthel_doc::Layer& layer, ColorMode mode);
// Per colour channel 0 (excluded) or 1; none when nothing is excluded in this mode.
[[nodiscard]] std::optional<std::array<float, 3>> channel_weights(const corvanthel_doc::Layer& layer, ColorMode mode);
// Moves every pixel of `after` (the buffer with the layer composited) towards `before` (the
// buffer before the layer) by the layer's Blend If ranges.
void apply_blend_if(const corvanthel_doc::Layer& layer, const Buffer& before, Buffer& after, const Ctx& ctx);

}  // namespace corvanthel_compose
