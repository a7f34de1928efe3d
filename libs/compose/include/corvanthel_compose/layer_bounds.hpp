// Per-layer facts asked before or while drawing: where a layer can have pixels, its combined mask
// coverage over a rectangle, its fingerprint for cache keys, and the separate fill and stroke of
// a shape layer. Safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/siphash.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Layer;
}

namespace corvanthel_compose {

using corvanthel_doc::Layer;

// The rectangle (0, 0, 0, 0) stands for no area.
inline constexpr Rect kEmptyRect{0, 0, 0, 0};

// The area where the layer's own content lies; `canvas` stands for fill layers and for layers
// whose surface is not transparent where it holds no tiles.
[[nodiscard]] Rect layer_bounds(const Layer& layer, const Rect& canvas);
// Where the layer may draw inside `canvas` (style included); none when it may draw anywhere.
[[nodiscard]] std::optional<Rect> composite_bounds(const Layer& layer, const Rect& canvas);
// Whether the layer is transparent wherever it holds no tiles (a stroked shape whose inverted path
// is filled is not: its fill, drawn apart from the stroke, lies everywhere outside the path).
[[nodiscard]] bool transparent_outside(const Layer& layer);
// True when the layer certainly draws nothing inside `rect`; answered without reading pixels.
[[nodiscard]] bool empty_in(const Layer& layer, const Rect& rect);
// The product of the layer's active masks over `rect`; none without masks (full coverage).
[[nodiscard]] std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect, const Ctx& ctx);

// Feeds everything that determines the layer's look into `hasher`.
void layer_identity(const Layer& layer, SipHasher13& hasher);
// A fingerprint of a surface's format, default pixel and tile identities (not its pixels).
[[nodiscard]] std::uint64_t surface_fp(const corvanthel_raster::Surface& surface);

// A shape layer with a stroke: its fill and stroke rendered apart over `rect`, and its mask
// values; none for any other layer.
struct ShapeParts {
  Buffer fill;
  Buffer stroke;
  std::optional<std::vector<float>> mask;
};
[[nodiscard]] std::optional<ShapeParts> split_parts(const Layer& layer, const Rect& rect, const Ctx& ctx);

// Whether the layer's style is switched on with at least one enabled effect.
[[nodiscard]] bool has_enabled_effect(const Layer& layer);

}  // namespace corvanthel_compose
