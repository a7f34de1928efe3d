// The Distort, Stylize and Texture effects of the Filter Gallery, and the seeded noise their
// grain comes from.
#pragma once

#include <cstdint>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::texture {

// The gallery's noise: a Mulberry32 stream whose state is held as a 64-bit float, starting
// from half the effect's seed (or of its default seed), so seeds that differ only in the lowest
// bit draw the same noise.
class Noise {
 public:
  explicit Noise(const artistic::GalleryEffect& effect);
  // The next draw in [0, 1).
  double next();
  // The next draw as a byte, min(255, ⌊256 u⌋).
  std::uint8_t next_byte();

 private:
  double state_;
};

// The 32-bit mixing step of the gallery's Mulberry32 streams.
[[nodiscard]] std::uint32_t mulberry_mix(std::uint32_t s);

// Glowing Edges: the median-smoothed picture replaced by the strength of its edges per channel,
// widened by a maximum; alpha kept.
[[nodiscard]] px8::Img glowing_edges(const artistic::GalleryEffect& effect, const px8::Img& img);

// Patchwork: the picture pixelated into small squares, grained, cut by gaps and embossed.
[[nodiscard]] px8::Img patchwork(const artistic::GalleryEffect& effect, const px8::Img& img);

// Stained Glass: flat cells around jittered sites (odd rows shifted half a cell), lead lines and
// a frame in the foreground colour, and an optional light from the centre.
[[nodiscard]] px8::Img stained_glass(const artistic::GalleryEffect& effect, const px8::Img& img);

// Diffuse Glow: the background colour mixed into the bright areas through a grainy mask.
[[nodiscard]] px8::Img diffuse_glow(const artistic::GalleryEffect& effect, const px8::Img& img);

// Ocean Ripple: the picture displaced by a tiled field of smoothed frosted slopes.
[[nodiscard]] px8::Img ocean_ripple(const artistic::GalleryEffect& effect, const px8::Img& img);

// Craquelure: a crackle of cells whose lines follow the noise and the picture's value slopes,
// darkened, highlighted and embossed into the HSV value.
[[nodiscard]] px8::Img craquelure(const artistic::GalleryEffect& effect, const px8::Img& img);

// Mosaic Tiles: a noise-wobbled grid of tiles with grout lines, embossed into the HSV value.
[[nodiscard]] px8::Img mosaic_tiles(const artistic::GalleryEffect& effect, const px8::Img& img);

// A copy of `img` whose pixels below n = values.size() take values[i] as their HSV value, hue
// and saturation kept.
[[nodiscard]] px8::Img with_value(const px8::Img& img, const px8::Plane& values);

// Grain in ten styles: noise added per channel, soft, sprinkled, clumped, enlarged, stippled in
// the two colours, along rows or columns, or speckled from the sharpened brightness.
[[nodiscard]] px8::Img grain(const artistic::GalleryEffect& effect, const px8::Img& img);

// Each pixel's colour scaled so its largest channel becomes the plane's value (grey at that
// value for a black pixel); alpha kept.
[[nodiscard]] px8::Img scale_to_value(const px8::Img& img, const px8::Plane& value);

}  // namespace corvanthel_algo::artistic_fx::texture

namespace corvanthel_algo::artistic_fx::grid {

// Two slope codes a pixel (towards the pixel below, towards the pixel on the right), each
// 128 + (255 / π) atan(difference) up to rounding, 128 where flat.
[[nodiscard]] std::vector<std::int32_t> slope_pairs(const px8::Plane& plane, std::size_t width,
                                                    std::size_t height);
// The pairs' two code planes each averaged over 5 × 5.
[[nodiscard]] std::vector<std::int32_t> pair_box(const std::vector<std::int32_t>& pairs,
                                                 std::size_t width, std::size_t height);
// Grooves (0) two pixels wide every `spacing` pixels, their columns and rows shifted by
// `wobble` × the pairs' codes from 128; cell interiors 255.
[[nodiscard]] px8::Plane wobbly_grid(const std::vector<std::int32_t>& pairs, std::size_t width,
                                     std::int64_t spacing, double wobble);
// The value plane darkened along the mask's grooves by `depth`, lightened by its own brightness
// by `brightness`, then embossed from below.
[[nodiscard]] px8::Plane crack_value(const px8::Plane& mask, const px8::Plane& value,
                                     std::size_t width, std::size_t height, double depth,
                                     double brightness);

}  // namespace corvanthel_algo::artistic_fx::grid

namespace corvanthel_algo::artistic_fx::distort {

// A displacement field of period n on both axes: the slopes of the blurred frosted texture.
struct Field {
  std::vector<float> dx;
  std::size_t n = 0;
  std::vector<float> dy;
};

// An n × n grid blurred by a Gaussian of `sigma` along x (or y), wrapping around.
[[nodiscard]] std::vector<double> blur_wrap(const std::vector<double>& values, std::size_t n,
                                            bool horizontal, double sigma);
// The frosted texture scaled to period round(128 × scale) (64 to 512), blurred, its central
// slopes normalised to a root mean square of 1 and softly limited to `limit`, jointly or per
// axis.
[[nodiscard]] Field frosted_field(bool separate, double scale, double blur, double limit);
// Each pixel takes the colour at itself, zoomed in by `inset` at each side, moved by
// amplitude × the field; coordinates clamp to the image, alpha stays.
[[nodiscard]] px8::Img warp_tiled(const px8::Img& img, const Field& field, double amplitude,
                                  double inset);

}  // namespace corvanthel_algo::artistic_fx::distort
