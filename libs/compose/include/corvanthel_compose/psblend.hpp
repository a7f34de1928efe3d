// Blend arithmetic of the compositor: one straight-alpha pixel composited onto another with a
// blend mode and an opacity, the gamma-space variant used for text, the per-mode colour formulas,
// and the row loop that composites a buffer (with the position-fixed pattern of Dissolve).
//
// Pure functions, except for two settings: the Lab mixing flag of the calling thread (set by the
// tile renderer while a Lab document renders) and the process-wide text gamma.
#pragma once

#include <array>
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
