// Whole documents flattened into one surface of a chosen pixel format, band by band: CMYK
// documents written to CMYK stay in ink space; every other combination renders RGBA and converts.
// Also the ink band loop shared with exporters and a fill layer rendered as ink amounts.
//
// Runs on the calling thread and spreads tiles over the shared pool; each tile task installs the
// document's CMYK conversion space on its own thread and restores it before returning.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
struct Pattern;
}  // namespace corvanthel_doc
namespace corvanthel_vector {
struct Fill;
}  // namespace corvanthel_vector
namespace corvanthel_color::convert {
struct CmykSpace;
}

namespace corvanthel_compose {

// The document flattened into a new surface of `format` (all-zero default pixel, pruned), over
// the sRGB `background` when one is given (then written opaque). An empty document gives an
// empty surface.
[[nodiscard]] corvanthel_raster::Surface flatten_to_surface(
    const corvanthel_doc::Document& document, const corvanthel_color::PixelFormat& format,
    const std::optional<std::array<float, 3>>& background);

// Ink amounts (C, M, Y, K, alpha) of one band of rows.
using InkBand = std::function<void(const Rect& band, std::vector<std::array<float, 5>>& pixels)>;
// Composites a CMYK document in ink space band by band, top to bottom, and hands each band to
// `callback` on the calling thread.
void render_ink_bands(const corvanthel_doc::Document& document, const Ctx& ctx,
                      const std::shared_ptr<const corvanthel_color::convert::CmykSpace>& space,
                      const InkBand& callback);

// A fill layer's fill over `rect` as ink amounts (C, M, Y, K, alpha); `rect` is also the canvas
// the fill is laid out from.
[[nodiscard]] std::vector<std::array<float, 5>> render_fill_inks(
    const corvanthel_doc::Layer& layer, const corvanthel_vector::Fill& fill, const Rect& rect,
    std::span<const corvanthel_doc::Pattern> patterns);

}  // namespace corvanthel_compose
