// The Video filters: De-Interlace, which rebuilds every other row of the filter bounds from its
// neighbours, and NTSC Colors, which limits chroma to what a composite signal carries. Pure
// functions.
#pragma once

#include <vector>

#include "corvanthel_algo/image.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::video {

// De-Interlace: the rows of `ctx.bounds` counted from its top that are odd (`eliminate_even`) or
// even rebuilt from the rows next to them, by their mean (`interpolate`) or by the row above
// (the row below on the first row); premultiplied with alpha.
[[nodiscard]] std::vector<float> deinterlace(const Image& image, const corvanthel_geom::Rect& tile,
                                             const TileContext& ctx, bool eliminate_even,
                                             bool interpolate);
// NTSC Colors: a colour whose YIQ chroma would take the signal above 1.2162162 or below
// −0.2972973 has its chroma scaled down to the limit, its luma kept.
[[nodiscard]] std::vector<float> ntsc(const Image& image, const corvanthel_geom::Rect& tile,
                                      const TileContext& ctx);

}  // namespace corvanthel_algo::video
