// Adjustment layers as the layer stack applies them. The seventeen adjustment kernels are not
// built yet: `apply_adjustment` leaves the buffer as it is, so an adjustment layer composites as
// an identity adjustment (its mask, opacity, blend mode, clipped layers and the quantisation that
// follows it all take effect).
#pragma once

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc::adjust {
struct Adjustment;
}

namespace corvanthel_compose {

// Applies `adjustment` to every pixel of `buffer` in place. Today: no change.
void apply_adjustment(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer, const Ctx& ctx);

}  // namespace corvanthel_compose
