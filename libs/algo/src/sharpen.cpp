#include "corvanthel_algo/sharpen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "corvanthel_algo/blur.hpp"

namespace corvanthel_algo::sharpen {

namespace {

using Lanes4 = float __attribute__((vector_size(16)));
using Mask4 = std::int32_t __attribute__((vector_size(16)));

// Every colour sample o of a pixel of `out` that is not fully transparent replaced by f(o, b),
// b its value in `blurred`. A formula that also takes four lanes (`F::kLanes`) works on a pixel
// of four samples at once, each lane with the scalar formula's operations.
template <typename F>
void against_each(std::span<float> out, std::span<const float> blurred, std::size_t c, bool alpha,
                  F f) {
  if (c == 0) return;
  const bool with_alpha = alpha && c > 0;
  const std::size_t colours = with_alpha ? c - 1 : c;
  std::size_t p = 0;
  if constexpr (F::kLanes) {
    if (c == 4) {
      // The lanes of the colours (all four without alpha).
      const Mask4 colour = with_alpha ? Mask4{-1, -1, -1, 0} : Mask4{-1, -1, -1, -1};
      for (; p + 4 <= out.size() && p + 4 <= blurred.size(); p += 4) {
        Lanes4 o, b;
        std::memcpy(&o, out.data() + p, sizeof o);
        if (with_alpha && o[3] <= 0.0f) continue;
        std::memcpy(&b, blurred.data() + p, sizeof b);
        f.lanes(o, b, colour);
        std::memcpy(out.data() + p, &o, sizeof o);
      }
    }
  }
  for (; p + c <= out.size() && p + c <= blurred.size(); p += c) {
    if (with_alpha && out[p + c - 1] <= 0.0f) continue;
    for (std::size_t j = 0; j < colours; ++j) out[p + j] = f(out[p + j], blurred[p + j]);
  }
}

// o + k (o - b) where |o - b| + 1e-6 reaches t, else o.
struct UnsharpFormula {
  static constexpr bool kLanes = true;
  float k, t;
  float operator()(float o, float b) const {
    const float d = o - b;
    return std::abs(d) + 1e-6f >= t ? o + k * d : o;
  }
  // The lanes of `use` of `o` as above, the others left.
  void lanes(Lanes4& o, const Lanes4& b, const Mask4& use) const {
    const Lanes4 d = o - b;
    const Lanes4 magnitude = Lanes4(Mask4(d) & 0x7FFFFFFF);
    o = (use & (magnitude + 1e-6f >= t)) ? o + k * d : o;
  }
};

// A formula of one sample at a time.
template <typename G>
struct Scalar {
  static constexpr bool kLanes = false;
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
