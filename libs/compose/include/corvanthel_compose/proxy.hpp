// Cheap renders of large documents: reduced renders that box-filter full-resolution bands (exact
// averages at the memory of one band), and proxy documents whose raster surfaces are shrunk by an
// integer factor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_compose::proxy {

// A copy of `document` with every raster surface, mask, alpha channel and the selection shrunk by
// `factor` (point sampling); factors up to 1 keep everything.
[[nodiscard]] corvanthel_doc::Document proxy_document(const corvanthel_doc::Document& document, std::uint32_t factor);
// The surfaces one proxy document shrank, kept for the next: a caller making proxies frame after
// frame of documents that share most of their tiles (a live preview's copies) shrinks again only
// the surfaces whose tiles changed.
struct ProxyMemo {
  struct Entry {
    corvanthel_raster::Surface source;  // holds the tiles it was made from
    std::uint32_t factor;
    corvanthel_raster::Surface shrunk;
  };
  std::vector<Entry> entries;
};
// `proxy_document(document, factor)`, each surface that holds the very tiles (the same memory),
// format and default pixel of one `memo` kept at the same factor taken from it; `memo` then keeps
// the surfaces of this document alone.
[[nodiscard]] corvanthel_doc::Document proxy_document(const corvanthel_doc::Document& document,
                                                      std::uint32_t factor, ProxyMemo& memo);
// Shrinks one layer in place, groups recursively.
void shrink_layer(corvanthel_doc::Layer& layer, std::uint32_t factor);
// Pixel (x, y) of the result is pixel (f x, f y) of `surface`, bytes unchanged.
[[nodiscard]] corvanthel_raster::Surface downsample(const corvanthel_raster::Surface& surface, std::uint32_t factor);
// True when no layer (hidden ones and group members included) has an enabled style effect or an
// enabled vector mask, which a proxy could not reproduce.
[[nodiscard]] bool proxy_faithful(const corvanthel_doc::Document& document);

}  // namespace corvanthel_compose::proxy

namespace corvanthel_compose {

// The document rendered at `width` × `height` (each clamped to 1..document size): every output
// pixel is the alpha-weighted average of its box of document pixels, alpha the box mean. With a
// region (document pixels) only the output pixels whose boxes meet it, labelled in output pixels.
[[nodiscard]] Buffer render_reduced_in_bands(const corvanthel_doc::Document& document, std::uint32_t width,
                                             std::uint32_t height, std::optional<Rect> region = std::nullopt);
// The same, its pixels written into `storage` (whatever it held), so that a caller rendering
// frame after frame keeps one allocation instead of zeroing fresh pages each time.
[[nodiscard]] Buffer render_reduced_in_bands(const corvanthel_doc::Document& document, std::uint32_t width,
                                             std::uint32_t height, std::optional<Rect> region,
                                             std::vector<Rgba>&& storage);
// The document's pixels over `region` (clipped to the canvas) at full size, as
// render_reduced_in_bands renders them, handed to `each` unit by unit as they are done: on the
// rendering threads, in no particular order, every pixel in exactly one unit. For a caller that
// converts the pixels at once instead of keeping them.
void render_in_units(const corvanthel_doc::Document& document, const Rect& region,
                     const std::function<void(const Buffer&)>& each);

}  // namespace corvanthel_compose
