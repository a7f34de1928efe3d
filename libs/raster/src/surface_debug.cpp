/*
 * Formats a surface's pixel format and stored tile count as one line of text.
 */
#include "corvanthel_raster/surface_debug.hpp"

namespace corvanthel_raster {

std::string debug_string(const Surface& s) {
  return "Surface { format: " + corvanthel_color::debug_string(s.format()) +
         ", tiles: " + std::to_string(s.tiles().size()) + " }";
}

}  // namespace corvanthel_raster
