// The front door of the CPU compositor: renders of a document, or of one layer, into a Buffer.
//
// Every entry point runs on the calling thread and spreads its tiles over the shared data-parallel
// pool; the pixels never depend on the number of threads or on the tile size. A document must not
// change while it renders.
#pragma once

#include <cstdint>
#include <span>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_compose {

// The document's visible image over `rect` (document pixels), rendered in square tiles of side
// `tile` (at least 1; callers pass 256). Pixels outside the content are transparent.
[[nodiscard]] Buffer render_tiled(const corvanthel_doc::Document& document, const Rect& rect, std::int32_t tile);
// The same with a context the caller built for the document.
[[nodiscard]] Buffer render_tiled_with(const corvanthel_doc::Document& document, const Rect& rect,
                                       std::int32_t tile, const Ctx& ctx);
// The whole canvas with 256-pixel tiles.
[[nodiscard]] Buffer flatten(const corvanthel_doc::Document& document);
// One layer alone (content, masks, adjustment, style) on transparency over `rect`, as an RGB
// document of 32-bit samples would render it. An invisible layer gives a transparent buffer.
[[nodiscard]] Buffer render_layer(const corvanthel_doc::Layer& layer, const Rect& rect);
// The whole document reduced so that its longer side is at most `max_side` (never enlarged).
[[nodiscard]] Buffer thumbnail_buffer(const corvanthel_doc::Document& document, std::uint32_t max_side);

// Whole-document renders work in bands of whole 256-row tile rows of about 8 Mi pixels:
// ⌊8,388,608 ÷ width⌋ rows rounded up to a multiple of 256 (256 for wider documents).
[[nodiscard]] std::int64_t band_rows(std::int64_t width);

}  // namespace corvanthel_compose
