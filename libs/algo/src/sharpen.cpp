#include "corvanthel_algo/sharpen.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_algo/blur.hpp"

namespace corvanthel_algo::sharpen {

namespace {

// Every colour sample o of a pixel of `out` that is not fully transparent replaced by f(o, b),
// b its value in `blurred`.
template <typename F>
void against_each(std::span<float> out, std::span<const float> blurred, std::size_t c, bool alpha,
                  F f) {
  if (c == 0) return;
  const bool with_alpha = alpha && c > 0;
  const std::size_t colours = with_alpha ? c - 1 : c;
  for (std::size_t p = 0; p + c <= out.size() && p + c <= blurred.size(); p += c) {
    if (with_alpha && out[p + c - 1] <= 0.0f) continue;
    for (std::size_t j = 0; j < colours; ++j) out[p + j] = f(out[p + j], blurred[p + j]);
  }
}

auto unsharp_formula(float amount, float threshold) {
  const float k = amount / 100.0f;
  const float t = threshold / 255.0f;
  return [=](float o, float b) {
    const float d = o - b;
    return std::abs(d) + 1e-6f >= t ? o + k * d : o;
  };
}

auto smart_formula(float amount, float reduce_noise) {
  const float k = amount / 100.0f;
  const float n = std::isnan(reduce_noise) ? 0.0f : std::clamp(reduce_noise / 100.0f, 0.0f, 1.0f);
  return [=](float o, float b) {
    const float d = o - b;
    return o + k * d * (1.0f - n * std::exp(-40.0f * std::abs(d)));
  };
}

auto high_pass_formula() {
  return [](float o, float b) { return o - b + 0.5f; };
}

// The unfiltered tile against its blur.
template <typename F>
std::vector<float> against_blur(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                                float radius, F f) {
  std::vector<float> out = image.crop(tile);
  if (out.empty()) return out;
  const std::vector<float> k = blur::gaussian_kernel(radius);
  const std::vector<float> b = blur::conv_sep(image, tile, k, k, alpha);
  against_each(out, b, image.channels, alpha, f);
  return out;
}

}  // namespace

std::vector<float> unsharp(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                           float amount, float radius, float threshold) {
  return against_blur(image, tile, alpha, radius, unsharp_formula(amount, threshold));
}

std::vector<float> smart(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                         float amount, float radius, float reduce_noise) {
  return against_blur(image, tile, alpha, radius, smart_formula(amount, reduce_noise));
}

std::vector<float> high_pass(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                             float radius) {
  return against_blur(image, tile, alpha, radius, high_pass_formula());
}

void unsharp_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                     bool alpha, float amount, float threshold) {
  against_each(tile, blurred, channels, alpha, unsharp_formula(amount, threshold));
}

void smart_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                   bool alpha, float amount, float reduce_noise) {
  against_each(tile, blurred, channels, alpha, smart_formula(amount, reduce_noise));
}

void high_pass_against(std::span<float> tile, std::span<const float> blurred, std::size_t channels,
                       bool alpha) {
  against_each(tile, blurred, channels, alpha, high_pass_formula());
}

}  // namespace corvanthel_algo::sharpen
