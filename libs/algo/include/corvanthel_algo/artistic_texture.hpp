// The Distort, Stylize and Texture effects of the Filter Gallery, and the seeded noise their
// grain comes from.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/artistic_px8.hpp"

namespace corvanthel_algo::artistic_fx::texture {

// The 32-bit mixing step of the gallery's Mulberry32 streams.
[[nodiscard]] inline std::uint32_t mulberry_mix(std::uint32_t s) {
  std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return t ^ (t >> 14);
}

// The low 32 bits of a state truncated to an unsigned 64-bit whole number. Below 2^63 the
// signed conversion, a single instruction, truncates alike.
[[nodiscard]] inline std::uint32_t low_bits(double state) {
  if (state >= 0 && state < 9223372036854775808.0)
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(state));
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(state));
}

// The gallery's noise: a Mulberry32 stream whose state is held as a 64-bit float, starting
// from half the effect's seed (or of its default seed), so seeds that differ only in the lowest
// bit draw the same noise.
class Noise {
 public:
  // What one draw adds to the state.
  static constexpr std::uint32_t kStep = 0x6D2B79F5u;

  explicit Noise(const artistic::GalleryEffect& effect);
  // A stream from the given start state (the effects that do not halve their seed).
  explicit Noise(double start) : state_(start) {}
  // The next draw in [0, 1); inline, as some effects draw once or more for every pixel.
  double next() {
    state_ += static_cast<double>(kStep);
    return mulberry_mix(low_bits(state_)) / 4294967296.0;
  }
  // The next draw as a byte, min(255, ⌊256 u⌋).
  std::uint8_t next_byte();
  // Moves the stream on by k draws, to the state k calls of next would leave, without making
  // them: a few steps for each power of two the state passes.
  void skip(std::uint64_t k);
  // The next n draws as their 32-bit mixes (draw × 2^32), the same as n calls of next.
  void mixes(std::uint32_t* out, std::size_t n);
  // The next n draws as bytes, the same as n calls of next_byte.
  px8::Plane bytes(std::size_t n);
  // The next n draws as flags, 1 where the draw is below `limit`, the same as n calls of next.
  px8::Plane below(std::size_t n, double limit);

 private:
  // out[i] = pick(mix of draw i) for the next n draws, made on the pool.
  template <typename Pick>
  px8::Plane draws(std::size_t n, const Pick& pick);
  // Moves the stream on by k draws, handing each group of them to run(first, step, count): the
  // draws' states have the low 32 bits first + j × step (mod 2^32), j below count.
  template <typename Run>
  void advance(std::uint64_t k, const Run& run);

  double state_;
};

// Glowing Edges: the median-smoothed picture replaced by the strength of its edges per channel,
// widened by a maximum; alpha kept.
[[nodiscard]] px8::Img glowing_edges(const artistic::GalleryEffect& effect, const px8::Img& img);

// Patchwork: the picture pixelated into small squares, grained, cut by gaps and embossed.
[[nodiscard]] px8::Img patchwork(const artistic::GalleryEffect& effect, const px8::Img& img);

// Stained Glass: flat cells around jittered sites (odd rows shifted half a cell), lead lines and
// a frame in the foreground colour, and an optional light from the centre.
[[nodiscard]] px8::Img stained_glass(const artistic::GalleryEffect& effect, const px8::Img& img);

// Glass: the picture seen through glass of the chosen texture, displaced by the texture's
// smoothed slopes (or, for frosted glass, by a tiled field of frosted slopes).
[[nodiscard]] px8::Img glass(const artistic::GalleryEffect& effect, const px8::Img& img);

// Texturizer: the picture lit as if printed on the chosen relief surface.
[[nodiscard]] px8::Img texturizer(const artistic::GalleryEffect& effect, const px8::Img& img);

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
[[nodiscard]] px8::Pairs slope_pairs(const px8::Plane& plane, std::size_t width,
                                     std::size_t height);
// The pairs' two code planes each averaged over 5 × 5.
[[nodiscard]] px8::Pairs pair_box(const px8::Pairs& pairs, std::size_t width, std::size_t height);
// Grooves (0) two pixels wide every `spacing` pixels, their columns and rows shifted by
// `wobble` × the pairs' codes from 128; cell interiors 255.
[[nodiscard]] px8::Plane wobbly_grid(const px8::Pairs& pairs, std::size_t width,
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
// The slopes towards the right and downwards of the texture `tile` read at the tabled columns
// and rows (each 0..127), times `factor` and clamped to ±24, as pairs (dx, dy) a pixel.
[[nodiscard]] std::vector<float> texture_slopes(std::span<const std::uint8_t, 16384> tile,
                                                const std::vector<std::size_t>& columns,
                                                const std::vector<std::size_t>& rows,
                                                double factor);
// Each pixel takes the colour of the pixel `amount` × (dx, dy) away, truncated and clamped to
// the image; alpha stays.
[[nodiscard]] px8::Img displace(const px8::Img& img, const px8::Field& dx, const px8::Field& dy,
                                double amount);
// The first and the second members of each pair.
[[nodiscard]] std::pair<px8::Field, px8::Field> unzip(const std::vector<float>& pairs);

}  // namespace corvanthel_algo::artistic_fx::distort

namespace corvanthel_algo::artistic_fx::texturizer {

// The texture's gradient (towards the right, downwards) `step` texels a pixel apart, read
// bilinearly from half a texel before each pixel, scaled by step / 255 and clamped to ±256, as
// pairs a pixel of a plane `width` wide and `height` high.
[[nodiscard]] std::vector<float> gradients(std::span<const std::uint8_t, 16384> tile,
                                           std::size_t width, std::size_t height, double step);
// The interior of the plane smoothed by the 3 × 3 kernel 1, 2, 1 / 2, 6, 2 / 1, 2, 1 over 18;
// the outer ring, and planes under 3 wide or high, unchanged.
[[nodiscard]] px8::Field smooth(const px8::Field& plane, std::size_t width, std::size_t height);
// The image lit by the surface of slopes (gx, gy) from angle `angle`: each colour byte moved by
// 1.3 × 255 × strength × the shading, `sign` −1 turning the relief inside out; alpha stays.
[[nodiscard]] px8::Img shade(const px8::Img& img, const px8::Field& gx, const px8::Field& gy,
                             double sign, double angle, double strength);

// `shade` of the image by the smoothed `gradients` of the tile, computed row by row.
[[nodiscard]] px8::Img textured(const px8::Img& img, std::span<const std::uint8_t, 16384> tile,
                                double step, double sign, double angle, double strength);

}  // namespace corvanthel_algo::artistic_fx::texturizer
