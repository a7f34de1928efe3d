#include "corvanthel_algo/stylize.hpp"

#include <cstring>
#include <type_traits>

namespace corvanthel_algo::stylize {

namespace {

// The loop of `per_pixel` with the function inlined.
template <typename F>
std::vector<float> each_colour(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                               F f) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const std::size_t colours = alpha && c > 0 ? c - 1 : c;
  if (c == 0) return out;
  if (colours == c) {
    for (float& v : out) v = f(v);
    return out;
  }
  using Pixel = float __attribute__((vector_size(16)));
  if constexpr (std::is_invocable_r_v<Pixel, F, Pixel>) {
    if (c == 4) {
      // Three colours and alpha: a pixel at once as one vector, its alpha put back.
      for (std::size_t p = 0; p + 4 <= out.size(); p += 4) {
        Pixel v;
        std::memcpy(&v, out.data() + p, sizeof v);
        Pixel r = f(v);
        r[3] = v[3];
        std::memcpy(out.data() + p, &r, sizeof r);
      }
      return out;
    }
  }
  for (std::size_t p = 0; p + c <= out.size(); p += c)
    for (std::size_t k = 0; k < colours; ++k) out[p + k] = f(out[p + k]);
  return out;
}

// Written for a sample or a vector of samples alike.
constexpr auto solarized = [](auto v) { return v > 0.5f ? 1.0f - v : v; };
constexpr auto inverted = [](auto v) { return 1.0f - v; };

}  // namespace

std::vector<float> per_pixel(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                             float (*f)(float)) {
  return each_colour(image, tile, alpha, f);
}

std::vector<float> solarize(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  return each_colour(image, tile, alpha, solarized);
}

std::vector<float> invert(const Image& image, const corvanthel_geom::Rect& tile, bool alpha) {
  return each_colour(image, tile, alpha, inverted);
}

}  // namespace corvanthel_algo::stylize
