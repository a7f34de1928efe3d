// The tile renderer behind render_tiled_with, for callers that render band after band into one
// reused pixel storage.
#pragma once

#include <cstdint>
#include <functional>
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
// Renders `rect` in the units render_tiled_into uses, handing each finished unit to `each` on
// the thread that rendered it instead of placing it into one storage.
void render_units(const corvanthel_doc::Document& document, const Rect& rect, const Ctx& ctx,
                  const std::function<void(const Buffer&)>& each);

}  // namespace corvanthel_compose::detail
