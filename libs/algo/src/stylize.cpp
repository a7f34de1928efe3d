/*
 * Applies a function to each colour sample of a tile cropped from the image, leaving the last
 * channel as it is when alpha is set; solarize and invert only supply the function.
 */
#include "corvanthel_algo/stylize.hpp"

namespace corvanthel_algo::stylize {

std::vector<float> per_pixel(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                             float (*f)(float)) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const std::size_t colours = alpha && c > 0 ? c - 1 : c;
  for (std::size_t p = 0; p + c <= out.size() && c > 0; p += c)
    for (std::size_t k = 0; k < colours; ++k) out[p + k] = f(out[p + k]);
  return out;
}

std::vector<float> solarize(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  // Only values above one half are inverted: 0.8 becomes about 0.2, while 0.3 stays.
  return per_pixel(image, tile, alpha, [](float v) { return v > 0.5f ? 1.0f - v : v; });
}

std::vector<float> invert(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  return per_pixel(image, tile, alpha, [](float v) { return 1.0f - v; });
}

}  // namespace corvanthel_algo::stylize
