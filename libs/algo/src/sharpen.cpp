#include "corvanthel_algo/sharpen.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_algo/blur.hpp"

namespace corvanthel_algo::sharpen {

namespace {

// The unfiltered tile with every colour sample o of a pixel that is not fully transparent
// replaced by f(o, b), b its blurred value.
template <typename F>
std::vector<float> against_blur(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                                float radius, F f) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (out.empty()) return out;
  const std::vector<float> k = blur::gaussian_kernel(radius);
  const std::vector<float> b = blur::conv_sep(image, tile, k, k, alpha);
  const bool with_alpha = alpha && c > 0;
  const std::size_t colours = with_alpha ? c - 1 : c;
  for (std::size_t p = 0; p < out.size(); p += c) {
    if (with_alpha && out[p + c - 1] <= 0.0f) continue;
    for (std::size_t j = 0; j < colours; ++j) out[p + j] = f(out[p + j], b[p + j]);
  }
  return out;
}

}  // namespace

std::vector<float> unsharp(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                           float amount, float radius, float threshold) {
  const float k = amount / 100.0f;
  const float t = threshold / 255.0f;
  return against_blur(image, tile, alpha, radius, [&](float o, float b) {
    const float d = o - b;
    return std::abs(d) + 1e-6f >= t ? o + k * d : o;
  });
}

std::vector<float> smart(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                         float amount, float radius, float reduce_noise) {
  const float k = amount / 100.0f;
  const float n = std::isnan(reduce_noise) ? 0.0f : std::clamp(reduce_noise / 100.0f, 0.0f, 1.0f);
  return against_blur(image, tile, alpha, radius, [&](float o, float b) {
    const float d = o - b;
    return o + k * d * (1.0f - n * std::exp(-40.0f * std::abs(d)));
  });
}

std::vector<float> high_pass(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                             float radius) {
  return against_blur(image, tile, alpha, radius, [](float o, float b) { return o - b + 0.5f; });
}

}  // namespace corvanthel_algo::sharpen
