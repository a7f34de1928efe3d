// The debug text of a surface, for diagnostics: its format and tile count, never its pixels.
#pragma once

#include <string>

#include "corvanthel_raster/surface.hpp"

namespace corvanthel_raster {

// "Surface { format: PixelFormat { ... }, tiles: 3 }".
[[nodiscard]] std::string debug_string(const Surface& s);

}  // namespace corvanthel_raster
