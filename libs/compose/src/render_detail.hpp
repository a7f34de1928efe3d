// The tile renderer behind render_tiled_with, for callers that render band after band into one
// reused pixel storage.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_compose::detail {

// Renders `rect` into `pixels` (resized to it; every pixel is written), as render_tiled_with.
void render_tiled_into(const corvanthel_doc::Document& document, const Rect& rect, std::int32_t tile, const Ctx& ctx,
                       std::vector<Rgba>& pixels);

}  // namespace corvanthel_compose::detail
