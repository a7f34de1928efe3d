// The channel-view image the canvas lays over a document while the Channels panel shows more or
// less than the plain composite: chosen colour channels in grey or colour, alpha and spot
// channels and the quick mask as coloured overlays, a layer mask in grey or as a red overlay.
// Built on the CPU at a reduced step, kept per document in a toolkit texture and updated over
// the damage of a single edit. Interface thread; rows are filled on the shared pool.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_engine::channel_cmds {
struct ChannelView;
}
namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace channel_view {

// Premultiplied working pixels: red, green, blue, alpha.
using Px = std::array<float, 4>;

// The image of `view` over `rect` at one pixel per `step` × `step` block (the block's top-left
// pixel), as premultiplied 8-bit RGBA of ceil(width / step) × ceil(height / step) pixels; none
// when the view is plain, the rectangle empty or nothing is shown.
[[nodiscard]] std::optional<corvanthel_uikit::ColorImage> render(
    const corvanthel_doc::Document& doc, const corvanthel_engine::channel_cmds::ChannelView& view,
    const corvanthel_geom::Rect& rect, std::uint32_t step);
// The composite over white at the grid points.
[[nodiscard]] std::vector<Px> composite(const corvanthel_doc::Document& doc,
                                        const corvanthel_geom::Rect& rect, std::uint32_t step);
// The first channel of `surface` at the grid points.
[[nodiscard]] std::vector<float> sample(const corvanthel_raster::Surface& surface,
                                        const corvanthel_geom::Rect& rect, std::uint32_t step);
// The reduction step for a document of `width` × `height` under a texture limit.
[[nodiscard]] std::uint32_t step_for(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t texture_limit);

// A document's channel-view texture.
struct Cache {
  corvanthel_uikit::TextureHandle texture;
  std::uint64_t revision = 0;
  std::uint64_t key = 0;
  std::uint32_t step = 1;
  bool in_use = false;
};

// The texture to draw over open document `index`, brought up to date; none while its view is
// plain.
[[nodiscard]] std::optional<corvanthel_uikit::TextureId> ensure(const CanvasContext& c,
                                                                corvanthel_uikit::Context& ctx,
                                                                std::size_t index);

}  // namespace channel_view
}  // namespace corvanthel_ui
