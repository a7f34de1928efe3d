// The Other menu's Maximum and Minimum (grey-scale dilation and erosion of every channel, in a
// square or round neighbourhood) and Offset (the image shifted, the uncovered side wrapped,
// repeated or cleared), with the sliding-window extreme they are built on. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::other {

using corvanthel_geom::Rect;

// Appends to `out` the maximum (or minimum) of every run of `window` consecutive values: for n
// values n − window + 1 results, result i covering values i .. i + window − 1, at three
// comparisons a value whatever the window. A window below 2 appends the values; fewer values than
// the window append nothing. A value that is not a number loses to any number.
void running_extreme(std::span<const float> values, std::size_t window, bool maximum,
                     std::vector<float>& out);

// Maximum (`maximum` set) or Minimum of every channel, alpha included, over the square of
// round(radius) or the disc of radius `radius`; samples outside the image read 0. The disc asks
// `stop` between its rows of offsets.
[[nodiscard]] std::vector<float> min_max_preserve(const Image& image, const Rect& tile,
                                                  bool maximum, Preserve preserve, float radius,
                                                  const TileStop& stop = TileStop::never());

// `min_max_preserve` over the 8-bit codes of an image covering `rect` (the surface's stored
// bytes, `channels` a pixel), into `out` as codes: the same bytes the float road would store.
// `out`'s buffer is reused. False, with `out` untouched, where the result is a plain copy of the
// tile or `rect` does not hold the tile.
bool min_max_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                   const Rect& tile, bool maximum, Preserve preserve, float radius,
                   std::vector<std::uint8_t>& out, const TileStop& stop = TileStop::never());
// As above, into `out`, which holds exactly the tile's codes (false, with `out` untouched, when
// it does not).
bool min_max_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                   const Rect& tile, bool maximum, Preserve preserve, float radius,
                   std::span<std::uint8_t> out, const TileStop& stop = TileStop::never());

// The image moved by (horizontal, vertical) within the bounds, the uncovered side filled as
// `undefined` says.
[[nodiscard]] std::vector<float> offset(const Image& image, const Rect& tile,
                                        const TileContext& ctx, std::int32_t horizontal,
                                        std::int32_t vertical, UndefinedAreas undefined);

}  // namespace corvanthel_algo::other
