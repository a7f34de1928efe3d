// Blend arithmetic of the compositor: one straight-alpha pixel composited onto another with a
// blend mode and an opacity, the gamma-space variant used for text, the per-mode colour formulas,
// and the row loop that composites a buffer (with the position-fixed pattern of Dissolve).
//
// Pure functions, except for two settings: the Lab mixing flag of the calling thread (set by the
// tile renderer while a Lab document renders) and the process-wide text gamma.
#pragma once

#include <array>
#include <limits>
#include <span>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_compose::psblend {

using corvanthel_color::blend::BlendMode;
using Rgb = std::array<float, 3>;

// `source` composited onto `backdrop` in `mode` at `opacity`.
[[nodiscard]] Rgba composite(BlendMode mode, const Rgba& backdrop, const Rgba& source, float opacity);
// The same, mixing in sRGB-linear space raised to 1 / gamma; gamma exactly 1 is `composite`.
[[nodiscard]] Rgba composite_gamma(BlendMode mode, const Rgba& backdrop, const Rgba& source, float opacity,
                                   float gamma);
// `composite_gamma` for many pixels with one mode, opacity and gamma: the same values, with the
// last input and result of each channel's transfer into the mixing space kept (a text layer's
// colour and a plain backdrop repeat from pixel to pixel), the last results of the transfer
// back kept by value, and each thread's last results kept by the bits of both pixels while its
// mixers share one mode, opacity and gamma (the edges of glyphs repeat a few coverage levels).
class GammaComposite {
 public:
  GammaComposite(BlendMode mode, float opacity, float gamma);
  [[nodiscard]] Rgba operator()(const Rgba& backdrop, const Rgba& source);

 private:
  struct Kept {
    float in = std::numeric_limits<float>::quiet_NaN();  // never equal: the first call computes
    float out = 0.0f;
  };
  float to_mix(Kept& kept, float v) const;
  float from_mix(Kept& kept, float m) const;
  Rgba mix(const Rgba& backdrop, const Rgba& source, float as);

  BlendMode mode_;
  float opacity_, gamma_, inv_gamma_;
  static constexpr std::size_t kMixedKept = 256;
  std::array<Kept, 3> backdrop_{}, source_{}, blended_{};
  std::array<std::array<Kept, kMixedKept>, 3> mixed_{};
};

// The blend result B(cb, cs) of full overlap.
[[nodiscard]] Rgb blend_rgb(BlendMode mode, const Rgb& backdrop, const Rgb& source);
// One channel of B for the separable modes; the source value for the whole-colour modes.
[[nodiscard]] float blend_channel(BlendMode mode, float backdrop, float source);

// The calling thread's Lab mixing flag (false until set).
[[nodiscard]] bool lab_mix();
void set_lab_mix(bool on);

// The gamma text layers blend with: 1.45 initially; a value that is not finite sets 1.45 and
// values above 2.2 set 2.2.
[[nodiscard]] float text_gamma_setting();
void set_text_gamma_setting(float gamma);

}  // namespace corvanthel_compose::psblend

namespace corvanthel_compose {

// Composites `source` pixel i onto `destination` pixel i for every pixel of the destination
// (`source` holds at least as many). Dissolve thresholds each source alpha against a hash of the
// pixel's document position.
void blend_into_g(Buffer& destination, std::span<const Rgba> source, psblend::BlendMode mode, float opacity,
                  float gamma);

}  // namespace corvanthel_compose
