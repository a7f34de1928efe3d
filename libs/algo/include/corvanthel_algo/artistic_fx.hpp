// The Filter Gallery runner: one tile of a layer through a stack of gallery effects, on an
// 8-bit RGBA copy of the tile, the colours converted back and the tile's alpha kept.
#pragma once

#include <span>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"

namespace corvanthel_algo::artistic_fx {

// The samples of `target` (inside the tile's rectangle) after every effect of `effects` in
// order has run over the whole tile converted to 8-bit RGBA; the layout of `Image::crop`. The
// colours come from the effects, the alpha values from the tile unchanged. `stop` is asked
// between the effects and by the rows of their loops.
[[nodiscard]] std::vector<float> run(std::span<const artistic::GalleryEffect> effects,
                                     const Image& tile, const corvanthel_geom::Rect& target,
                                     corvanthel_color::ColorMode mode, bool alpha,
                                     const TileStop& stop = TileStop::never());

// One effect over an 8-bit image: a new image of the same size.
[[nodiscard]] px8::Img apply(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx
