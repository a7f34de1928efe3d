// GrabCut: iterated graph cuts with colour mixture models over a working image and a trimap of
// fixed and probable labels; and Object Selection, which segments the object inside a rectangle
// the user drew. Both run on the caller's thread and use the shared pool only inside the working
// image read, the data costs and the finishing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/mod.hpp"

namespace corvanthel_algo::selection {
struct MaskRegion;
}

namespace corvanthel_algo::segment::grabcut {

// Trimap codes, one byte per working pixel. A code is foreground when (code & 0xFD) == 1.
inline constexpr std::uint8_t kBackground = 0;
inline constexpr std::uint8_t kForeground = 1;
inline constexpr std::uint8_t kProbableBackground = 2;
inline constexpr std::uint8_t kProbableForeground = 3;

// Segments `image` from `trimap`, rewriting only its probable codes (2 and 3) in place, for at
// most max(iterations, 1) rounds; stops early once fewer than one pixel in 2000 changes. The
// foreground and background models of the last round; none when either first model cannot be
// fitted (the trimap is then untouched).
std::optional<std::pair<gmm::Gmm, gmm::Gmm>> grabcut(const RgbImage& image,
                                                     std::vector<std::uint8_t>& trimap,
                                                     std::size_t iterations);

// The starting trimap of Object Selection over the working image (w × h pixels of `work` reduced
// by `factor`): probable foreground where a working pixel's sample point lies inside `rect`,
// background elsewhere; when nothing lies outside, a background frame of max(⌊⌊min(w, h)/2⌋/25⌋, 1)
// pixels.
std::vector<std::uint8_t> rect_trimap(const Rect& work, const Rect& rect, std::size_t factor,
                                      std::size_t w, std::size_t h);

// The object inside the user's rectangle `rect`, reading only inside `bounds` and analysing about
// `budget` working pixels; absent when the rectangle (clipped to the bounds) is thinner than 2
// pixels, a model cannot be fitted or nothing is selected.
std::optional<selection::MaskRegion> object_select(const Sampler& sampler, const Rect& bounds,
                                                   const Rect& rect, std::uint64_t budget);

}  // namespace corvanthel_algo::segment::grabcut
