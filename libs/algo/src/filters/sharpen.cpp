#include "corvanthel_algo/sharpen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_base/simd_level.hpp"

namespace corvanthel_algo::sharpen {

namespace {

// o + k (o - b) for each colour sample o of the pixels of four samples at `out` (n samples, alpha
// last when `with_alpha`), b its value in `blurred`, where |o - b| + 1e-6 reaches t; a pixel
// whose alpha is at most 0 is left. Two pixels a vector, each lane with the operations of one
// sample alone.
[[gnu::always_inline]] inline void unsharp4_body(float* out, const float* blurred, std::size_t n,
                                                 bool with_alpha, float k, float t) {
  using V = float __attribute__((vector_size(32)));
  using M = std::int32_t __attribute__((vector_size(32)));
  const M colour = with_alpha ? M{-1, -1, -1, 0, -1, -1, -1, 0} : M{-1, -1, -1, -1, -1, -1, -1, -1};
  std::size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    V o, b;
    std::memcpy(&o, out + p, sizeof o);
    std::memcpy(&b, blurred + p, sizeof b);
    const V d = o - b;
    const V magnitude = V(M(d) & 0x7FFFFFFF);
    M use = colour & M(magnitude + 1e-6f >= t);
    if (with_alpha) use &= ~M(__builtin_shufflevector(o, o, 3, 3, 3, 3, 7, 7, 7, 7) <= 0.0f);
    const V r = use ? o + k * d : o;
    std::memcpy(out + p, &r, sizeof r);
  }
  for (; p + 4 <= n; p += 4) {
    if (with_alpha && out[p + 3] <= 0.0f) continue;
    for (std::size_t j = 0; j < (with_alpha ? 3u : 4u); ++j) {
      const float d = out[p + j] - blurred[p + j];
      if (std::abs(d) + 1e-6f >= t) out[p + j] = out[p + j] + k * d;
    }
  }
}

void unsharp4(float* out, const float* blurred, std::size_t n, bool with_alpha, float k, float t) {
  return corvanthel_base::simd::run_at_level<unsharp4_body>(out, blurred, n, with_alpha, k, t);
}

// Every colour sample o of a pixel of `out` that is not fully transparent replaced by f(o, b),
// b its value in `blurred`. A formula that has a routine for pixels of four samples
// (`F::kPixels4`) uses it there.
template <typename F>
void against_each(std::span<float> out, std::span<const float> blurred, std::size_t c, bool alpha,
                  F f) {
  if (c == 0) return;
  const bool with_alpha = alpha && c > 0;
  const std::size_t colours = with_alpha ? c - 1 : c;
  if constexpr (F::kPixels4) {
    if (c == 4) {
      f.pixels4(out.data(), blurred.data(), std::min(out.size(), blurred.size()) / 4 * 4,
                with_alpha);
      return;
    }
  }
  for (std::size_t p = 0; p + c <= out.size() && p + c <= blurred.size(); p += c) {
    if (with_alpha && out[p + c - 1] <= 0.0f) continue;
    for (std::size_t j = 0; j < colours; ++j) out[p + j] = f(out[p + j], blurred[p + j]);
  }
}

// o + k (o - b) where |o - b| + 1e-6 reaches t, else o.
struct UnsharpFormula {
  static constexpr bool kPixels4 = true;
  float k, t;
  float operator()(float o, float b) const {
    const float d = o - b;
    return std::abs(d) + 1e-6f >= t ? o + k * d : o;
  }
  void pixels4(float* out, const float* blurred, std::size_t n, bool with_alpha) const {
    unsharp4(out, blurred, n, with_alpha, k, t);
  }
};

// A formula of one sample at a time.
template <typename G>
struct Scalar {
  static constexpr bool kPixels4 = false;
  G g;
  float operator()(float o, float b) const { return g(o, b); }
};

UnsharpFormula unsharp_formula(float amount, float threshold) {
  return {amount / 100.0f, threshold / 255.0f};
}

auto smart_formula(float amount, float reduce_noise) {
  const float k = amount / 100.0f;
  const float n = std::isnan(reduce_noise) ? 0.0f : std::clamp(reduce_noise / 100.0f, 0.0f, 1.0f);
  const auto g = [=](float o, float b) {
    const float d = o - b;
    return o + k * d * (1.0f - n * std::exp(-40.0f * std::abs(d)));
  };
  return Scalar<decltype(g)>{g};
}

auto high_pass_formula() {
  const auto g = [](float o, float b) { return o - b + 0.5f; };
  return Scalar<decltype(g)>{g};
}

// The unfiltered tile against its blur.
template <typename F>
std::vector<float> against_blur(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                                float radius, F f, const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  if (out.empty()) return out;
  const std::vector<float> k = blur::gaussian_kernel(radius);
  const std::size_t c = image.channels;
  const auto tw = std::size_t(tile.width());
  // Each run of the blur meets its pixels while both are in the cache.
  blur::conv_sep_each(
      image, tile, k, k, alpha,
      [&](std::int64_t y, std::int64_t x0, std::span<float> b) {
        const std::size_t at = (std::size_t(y - tile.y0) * tw + std::size_t(x0 - tile.x0)) * c;
        against_each(std::span<float>(out.data() + at, b.size()), b, c, alpha, f);
      },
      stop);
  return out;
}

}  // namespace

std::vector<float> unsharp(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                           float amount, float radius, float threshold, const TileStop& stop) {
  return against_blur(image, tile, alpha, radius, unsharp_formula(amount, threshold), stop);
}

std::vector<float> smart(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                         float amount, float radius, float reduce_noise, const TileStop& stop) {
  return against_blur(image, tile, alpha, radius, smart_formula(amount, reduce_noise), stop);
}

std::vector<float> high_pass(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                             float radius, const TileStop& stop) {
  return against_blur(image, tile, alpha, radius, high_pass_formula(), stop);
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
