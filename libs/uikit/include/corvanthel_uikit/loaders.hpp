// The standard image loaders: PNG and SVG bytes registered under "bytes://" URIs, chosen by the
// URI's extension. SVG is rasterised at the requested size (the context caches each size).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_uikit/context.hpp"

namespace corvanthel_uikit {

// Adds the PNG and SVG loaders to the context (once).
void install_image_loaders(Context& ctx);

// Renders SVG text: paths, rectangles, circles, ellipses, lines, polylines and polygons, in
// groups with transforms, filled and stroked with flat colours. `size` is the output in pixels;
// none takes the document's own width and height.
[[nodiscard]] corvanthel_base::Expected<ColorImage, UikitError> rasterize_svg(
    std::string_view svg, std::optional<std::array<std::size_t, 2>> size);

}  // namespace corvanthel_uikit
