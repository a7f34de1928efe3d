// The Relight filter: the broad light of a photograph, taken from its blurred luminance, divided
// out and replaced by a directional light over the same field read as a relief. Pure.
#pragma once

#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::relight {

// Relight: with the luminance blurred at a scale of the bounds' shorter side (`softness`), each
// pixel divided by its blurred level and lit by the light from `angle` at `elevation` over the
// blurred field's slopes, plus the ambient level, in the warmth's colour. Intensity 0 (or not a
// number) and work regions above 8,000,000 pixels return the tile as it was. `stop` is asked
// between rows.
[[nodiscard]] std::vector<float> relight(const Image& image, const corvanthel_geom::Rect& tile,
                                         const TileContext& ctx,
                                         const FilterParams::Relight& params,
                                         const TileStop& stop = TileStop::never());

}  // namespace corvanthel_algo::relight
