// The Sketch effects of the Filter Gallery: two-colour drawings and reliefs from the picture's
// grey (tone and relief effects) and redrawings as pen strokes, halftone screens and paper fibres
// (pattern effects), with the light directions and slope planes they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::sketch {

// The direction index of a "light" option text, clockwise from "bottom" 0 to "bottomRight" 7;
// any other text, compared byte for byte, 0.
[[nodiscard]] unsigned light_index(std::string_view option);

}  // namespace corvanthel_algo::artistic_fx::sketch

namespace corvanthel_algo::artistic_fx::sketch::relief {

// The horizontal and vertical slopes of a plane of width × height bytes: 0.4 × the backward
// difference (the forward one in the first column or row), and where that is 0 the pixel's
// position ramping from −1 to 1 across the image.
[[nodiscard]] std::pair<px8::Field, px8::Field> slopes(const px8::Plane& plane, std::size_t width,
                                                       std::size_t height);

// Bas Relief: the grey carved as a low relief lit from one of eight directions.
[[nodiscard]] px8::Img bas_relief(const artistic::GalleryEffect& effect, const px8::Img& img);
// Chrome: each pixel the blurred grey where its smoothed surface normal points.
[[nodiscard]] px8::Img chrome(const artistic::GalleryEffect& effect, const px8::Img& img);
// Conté Crayon: the grey and its negative embossed on a paper texture, mixed with the two
// colours and middle grey.
[[nodiscard]] px8::Img conte_crayon(const artistic::GalleryEffect& effect, const px8::Img& img);
// Note Paper: two tones of grained paper embossed by their own relief.
[[nodiscard]] px8::Img note_paper(const artistic::GalleryEffect& effect, const px8::Img& img);
// Plaster: the thresholded grey rounded into blobs and shaded from one of eight directions.
[[nodiscard]] px8::Img plaster(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::sketch::relief

namespace corvanthel_algo::artistic_fx::sketch::tone {

// Chalk & Charcoal: chalk strokes over the light tones and charcoal over the dark ones on middle
// grey, with random gaps.
[[nodiscard]] px8::Img chalk_charcoal(const artistic::GalleryEffect& effect, const px8::Img& img);
// Charcoal: smudged strokes along the picture's dark edges through a balance table.
[[nodiscard]] px8::Img charcoal(const artistic::GalleryEffect& effect, const px8::Img& img);
// Reticulation: sparse random specks pulled towards the levelled local median and sharpened.
[[nodiscard]] px8::Img reticulation(const artistic::GalleryEffect& effect, const px8::Img& img);
// Torn Edges: a blurred two-tone cut roughened by noise and its contrast raised.
[[nodiscard]] px8::Img torn_edges(const artistic::GalleryEffect& effect, const px8::Img& img);
// Stamp: the grey thresholded against its own blurred mean and cleaned into blobs.
[[nodiscard]] px8::Img stamp(const artistic::GalleryEffect& effect, const px8::Img& img);
// Photocopy: the difference of a fine and a coarse blur darkening edges and dark detail.
[[nodiscard]] px8::Img photocopy(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::sketch::tone

namespace corvanthel_algo::artistic_fx::sketch::pattern {

// The plane turned on its diagonal: byte x of row y goes to x × height + y, for the rows the
// plane holds whole; the rest of the width × height result is 0.
[[nodiscard]] px8::Plane transpose(const px8::Plane& plane, std::size_t width, std::size_t height);

// Graphic Pen: ink strokes of random lengths along one of four directions, laid pixel by pixel.
[[nodiscard]] px8::Img graphic_pen(const artistic::GalleryEffect& effect, const px8::Img& img);
// Halftone Pattern: the grey screened into dots, circles or lines.
[[nodiscard]] px8::Img halftone(const artistic::GalleryEffect& effect, const px8::Img& img);
// Water Paper: the picture soaked into a grid of random paper fibres, its hues kept.
[[nodiscard]] px8::Img water_paper(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::sketch::pattern
