// The Artistic effects of the Filter Gallery that paint with grain, local ranks, discs, slopes
// and glows, and the helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::painting {

// max(R, G, B) of every pixel.
[[nodiscard]] px8::Plane max_plane(const px8::Img& img);
// ⌈(R + G + B) / 3⌉ of every pixel.
[[nodiscard]] px8::Plane mean_plane(const px8::Img& img);
// ⌊0.3 R + 0.59 G + 0.11 B + 0.5⌋ of every pixel.
[[nodiscard]] px8::Plane luma_plane(const px8::Img& img);

// 1 where the mean of the window × window box around a pixel lies below its rank-th value, else
// 0: the bright side of an edge.
[[nodiscard]] px8::Plane edge_mask(const px8::Plane& plane, std::size_t width, std::size_t height,
                                   std::size_t window, double rank);
// A copy of `b` whose pixels under a non-zero mask byte take a's R, G and B.
[[nodiscard]] px8::Img pick(const px8::Plane& mask, const px8::Img& a, const px8::Img& b);
// The relief direction of the effect's "light" choice: "bottom" 1 round to "bottomRight" 8,
// any other text 1.
[[nodiscard]] std::size_t light_kernel(const artistic::GalleryEffect& effect);
// The brightest channel mixed with the noise by `mix` (1 none, 0 noise alone) and lifted by the
// effect's highlight levels.
[[nodiscard]] px8::Plane grain_tone(const artistic::GalleryEffect& effect, const px8::Img& img,
                                    const px8::Plane& noise, double mix);
// A copy of the image whose colour channels take their weighted percentile p over the disc of
// radius r (weights the alpha bytes when any is not 255); pixels whose disc weighs nothing keep
// their values.
[[nodiscard]] px8::Img disc_percentile_rgb(const px8::Img& img, std::size_t radius, double p);

// The two ranks of an n × n window that the rank-pair effects paint with, for texture t.
struct RankPair {
  double low, high;
};
[[nodiscard]] RankPair rank_pair(std::size_t n, std::size_t texture);

// Film Grain: noise mixed into the brightest channel, the highlights lifted.
[[nodiscard]] px8::Img film_grain(const artistic::GalleryEffect& effect, const px8::Img& img);
// Smudge Stick: grain toned as Film Grain's, smeared along short slanted strokes.
[[nodiscard]] px8::Img smudge_stick(const artistic::GalleryEffect& effect, const px8::Img& img);
// Sponge: noise, blur and sharpening, then a light or a dark local rank by an edge mask.
[[nodiscard]] px8::Img sponge(const artistic::GalleryEffect& effect, const px8::Img& img);
// Dry Brush: the light or the dark rank of each colour's window, by an edge mask.
[[nodiscard]] px8::Img dry_brush(const artistic::GalleryEffect& effect, const px8::Img& img);
// Fresco: the rank pair on a sharpened, stretched brightness put back as the HSV value.
[[nodiscard]] px8::Img fresco(const artistic::GalleryEffect& effect, const px8::Img& img);
// Watercolor: Dry Brush's colours with their brightness darkened where the picture is busy.
[[nodiscard]] px8::Img watercolor(const artistic::GalleryEffect& effect, const px8::Img& img);
// Paint Daubs: a high percentile over a round brush, sharpened.
[[nodiscard]] px8::Img paint_daubs(const artistic::GalleryEffect& effect, const px8::Img& img);
// Plastic Wrap: grey highlights from the smoothed slopes of the brightness.
[[nodiscard]] px8::Img plastic_wrap(const artistic::GalleryEffect& effect, const px8::Img& img);
// Neon Glow: a glow in the glow colour, a halo towards the background colour and the foreground
// colour by the picture's darkness.
[[nodiscard]] px8::Img neon_glow(const artistic::GalleryEffect& effect, const px8::Img& img);

// Poster Edges: the brightness posterised and darkened along its edges.
[[nodiscard]] px8::Img poster_edges(const artistic::GalleryEffect& effect, const px8::Img& img);
// Palette Knife: blocks of the dominant brightness over a box-blurred colour.
[[nodiscard]] px8::Img palette_knife(const artistic::GalleryEffect& effect, const px8::Img& img);
// Colored Pencil: the darker details as slanted pencil strokes over the paper colour, smeared and
// sharpened.
[[nodiscard]] px8::Img colored_pencil(const artistic::GalleryEffect& effect, const px8::Img& img);
// The relief strength of the textured effects' "relief" value r (0..50): r / 40 up to 40, then
// steps up to 10.
[[nodiscard]] double texture_relief(double r);
// Rough Pastels: embossed colour strokes shown where the lit texture is strong.
[[nodiscard]] px8::Img rough_pastels(const artistic::GalleryEffect& effect, const px8::Img& img);
// Underpainting: the lit texture mixed into blocks of the dominant brightness over a blurred
// colour.
[[nodiscard]] px8::Img underpainting(const artistic::GalleryEffect& effect, const px8::Img& img);

}  // namespace corvanthel_algo::artistic_fx::painting
