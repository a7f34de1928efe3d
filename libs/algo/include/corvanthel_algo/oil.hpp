// Oil Paint: the image smeared along its own edge directions as brush strokes, with a bristle
// texture hashed from document positions and, optionally, the paint's relief lit by a
// directional light with a highlight. A pure function.
#pragma once

#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::oil {

// The tile painted; without lighting alpha is the input's own.
[[nodiscard]] std::vector<float> oil_paint(const Image& image, const corvanthel_geom::Rect& tile,
                                           corvanthel_color::ColorMode mode, bool alpha,
                                           const FilterParams::OilPaint& params);

}  // namespace corvanthel_algo::oil
