// Flattening of a raster layer under adjustment layers by tables over its stored samples, and the
// pieces of the float path that it shares.
#pragma once

#include <array>
#include <memory>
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
}  // namespace corvanthel_doc

namespace corvanthel_compose::detail {

// A visible adjustment layer without channel restriction or Blend If, of a kind and in a blend
// mode whose float arithmetic changes each colour channel from its own value alone, in an 8- or
// 16-bit document that is not Lab: apart from its masks, what it does to a pixel depends on
// nothing but that pixel, one colour channel at a time.
[[nodiscard]] bool adjusts_by_channel(const corvanthel_doc::Layer& layer, const Ctx& ctx);

// Writes the rendered `pixels` of `rect` into `out` in `format` as flatten_to_surface does:
// over the background when there is one, then converted to the format's mode. `values` is
// scratch storage.
void write_flattened(std::span<const Rgba> pixels, const Rect& rect,
                     const corvanthel_color::PixelFormat& format,
                     const std::optional<std::array<float, 3>>& background,
                     corvanthel_raster::Surface& out, std::vector<float>& values);
// Renders `rect` of the document through the float path and writes it as `write_flattened`.
void flatten_region(const corvanthel_doc::Document& doc, const Rect& rect,
                    const corvanthel_color::PixelFormat& format,
                    const std::optional<std::array<float, 3>>& background, const Ctx& ctx,
                    corvanthel_raster::Surface& out, std::vector<Rgba>& px,
                    std::vector<float>& values);

// The document flattened into `format` (no background) by tables, when that gives the bytes of
// the float path: an RGB document of 8 or 16 bits whose visible stack is one raster layer of
// `format` in Normal mode with masks at most uniform, under adjustment layers that adjust by
// channel (masks at most uniform too), with no clipping and no knockout, on a canvas large enough
// to pay for the tables. The tables are made by running every stored value through the float
// path: every colour code under every alpha at 8 bits, under alpha 0 and full at 16 bits; tiles
// holding a 16-bit pixel of another alpha go through the float path themselves, and absent tiles
// map their one default value into one shared tile. None where the stack is not of that form.
[[nodiscard]] std::optional<corvanthel_raster::Surface> flatten_by_tables(
    const corvanthel_doc::Document& doc, const corvanthel_color::PixelFormat& format,
    const Ctx& ctx);

// The document flattened into `format` (no background) as the float path gives it, the Hue/
// Saturation kernel run over the stored samples tile by tile without the float path's buffers: an
// RGB document of 8 bits whose stack is one raster layer of `format` (RGB with alpha) in Normal
// mode without masks, style, channel restriction or Blend If, under one Hue/Saturation layer in
// Normal mode, of opacity above 0, without masks, style, channel restriction or Blend If, neither
// clipped nor knocking out. None where the stack is not of that form.
[[nodiscard]] std::optional<corvanthel_raster::Surface> flatten_hue_saturation(
    const corvanthel_doc::Document& doc, const corvanthel_color::PixelFormat& format,
    const Ctx& ctx);

// A pixel of a Normal raster layer at opacity `o` composited onto a cleared backdrop, as the
// compositor does for the bottom layer of a stack.
void composite_onto_clear(Rgba& p, float o);

// Tables of what the float path renders of each stored value of a document's table base.
struct RenderTables;
// The tables for rendering `rect` of the document with `ctx`, when the document's stack is one
// that `flatten_by_tables` takes (its base in RGB of the document's depth, with or without alpha)
// and `rect` is large enough to pay for them; null otherwise.
[[nodiscard]] std::shared_ptr<const RenderTables> render_tables(const corvanthel_doc::Document& doc,
                                                                const Rect& rect, const Ctx& ctx);
// Renders `buffer.rect` of the document, which `tables` were made for, into `buffer` through the
// tables: the same pixels as the float path. False when the tables hold no alpha of a pixel
// there (16-bit alphas other than 0 and full), the buffer then holding unspecified pixels.
[[nodiscard]] bool render_by_tables(const RenderTables& tables, const corvanthel_doc::Document& doc,
                                    Buffer& buffer);

}  // namespace corvanthel_compose::detail
