// The standard image loaders: PNG and SVG bytes registered under "bytes://" URIs, chosen by the
// URI's extension. SVG is rasterised at the requested size (the context caches each size).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_uikit/context.hpp"

namespace corvanthel_uikit {

// Adds the PNG and SVG loaders to the context (once).
void install_image_loaders(Context& ctx);
// True when the context has both loaders that install_image_loaders adds.
[[nodiscard]] bool has_image_loaders(const Context& ctx);
// What those loaders make of `bytes` registered under `uri`, without a context: none when neither
// takes the URI (by its extension), else the image (SVG at `size`, PNG at its own size) or why it
// could not be decoded.
[[nodiscard]] std::optional<corvanthel_base::Expected<ColorImage, UikitError>> decode_image(
    std::string_view uri, const std::vector<std::uint8_t>& bytes,
    std::optional<std::array<std::size_t, 2>> size);

// Renders SVG text: paths, rectangles, circles, ellipses, lines, polylines and polygons, in
// groups with transforms, filled and stroked with flat colours. `size` is the output in pixels;
// none takes the document's own width and height.
[[nodiscard]] corvanthel_base::Expected<ColorImage, UikitError> rasterize_svg(
    std::string_view svg, std::optional<std::array<std::size_t, 2>> size);

}  // namespace corvanthel_uikit
