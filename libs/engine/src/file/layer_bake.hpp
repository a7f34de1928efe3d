// Layer baking: one layer rendered alone, with its masks and, when asked, its layer style, into a
// new pixel surface. The flattening scripts ("file.scripts.flattenAllLayerEffects" and
// "file.scripts.flattenAllMasks") turn layers into pixels with it.
//
// `bake` keeps no state and only reads the layer; it may run on any thread.
#pragma once

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::file_cmds {

// How far a baked layer style may reach beyond the union of the canvas and the layer's own
// pixels; shadows, glows and strokes further out are cut off.
inline constexpr std::int32_t kBakeStyleMargin = 256;

// The layer alone over transparency, as if it were visible, fully opaque, in Normal mode and not
// clipped, in a new surface of `format` (all-zero default pixel, pruned). Masks are always
// applied. With `keep_effects` the layer style and fill opacity stay and the baked area grows by
// `kBakeStyleMargin` on every side; without, the style is dropped and the fill opacity is 1.
// The baked area is the union of `canvas` and the bounds of the layer's own pixels (a raster
// surface, or the cached rendering of text, shapes and smart objects), so pixels outside the
// canvas are kept. Fills and styles are laid out against `canvas` (against the own bounds when
// it is empty), lit by the default global light (120°, 30°), without patterns.
[[nodiscard]] corvanthel_raster::Surface bake(const corvanthel_doc::Layer& layer,
                                              const corvanthel_geom::Rect& canvas,
                                              const corvanthel_color::PixelFormat& format,
                                              bool keep_effects);
// The same for a layer of `document`, lit by the document's global light and drawing the
// document's patterns, so that the baked pixels look as the layer does in the document.
[[nodiscard]] corvanthel_raster::Surface bake(const corvanthel_doc::Document& document,
                                              const corvanthel_doc::Layer& layer,
                                              const corvanthel_geom::Rect& canvas,
                                              const corvanthel_color::PixelFormat& format,
                                              bool keep_effects);

}  // namespace corvanthel_engine::file_cmds
