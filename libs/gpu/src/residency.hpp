// Helpers of the resident textures that the pass encoder shares.
#pragma once

#include <cstdint>

#include "corvanthel_geom/geom.hpp"

namespace corvanthel_raster {
class Surface;
}
namespace corvanthel_doc {
struct Pattern;
}

namespace corvanthel_gpu {

// The surface's tile bounds clipped to `canvas` and rounded out to whole tiles; (0, 0, 0, 0)
// when nothing is left.
[[nodiscard]] corvanthel_geom::Rect upload_bounds(const corvanthel_raster::Surface& surface,
                                                  const corvanthel_geom::Rect& canvas);

// The size of the pattern and the identities of its tiles folded into 64 bits: tiles are copied
// on write, so a changed pattern gets a new fingerprint.
[[nodiscard]] std::uint64_t pattern_fingerprint(const corvanthel_doc::Pattern& pattern);

}  // namespace corvanthel_gpu
