// The one way a tool or a workspace takes the active layer's pixels, the reduced preview image of
// a surface and the document with the edited layer hidden. Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_ui {
struct DocumentsView;
}

namespace corvanthel_ui::layer_pixels {

// The active layer's pixels: a surface sharing the layer's tiles, the layer and whether they
// are a smart object's rendered pixels.
struct ActivePixels {
  corvanthel_raster::Surface surface;
  corvanthel_doc::LayerId layer;
  bool smart = false;
};

// The active layer's pixels, or why there are none: "no document", "no active layer", "no
// layer", "the smart object has no pixels", "needs a pixel layer or smart object (active layer
// is a {} layer)".
[[nodiscard]] corvanthel_base::Expected<ActivePixels, std::string> active_pixels(
    const DocumentsView& view);

// `rect` of `surface` sampled to the nearest pixel every ⌈longer side ÷ max_side⌉ pixels, as
// premultiplied 8-bit RGBA (opaque without alpha).
[[nodiscard]] corvanthel_uikit::ColorImage surface_image(const corvanthel_raster::Surface& surface,
                                                         const corvanthel_geom::Rect& rect,
                                                         std::uint32_t max_side);

// A copy of `document` with `layer` hidden (unchanged when the layer is not in it).
[[nodiscard]] std::shared_ptr<corvanthel_doc::Document> without_layer(
    const corvanthel_doc::Document& document, corvanthel_doc::LayerId layer);

}  // namespace corvanthel_ui::layer_pixels
