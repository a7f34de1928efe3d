// The pixel kernels of the toning and focus brushes: dodge and burn along three tone curves,
// the sponge's saturation change, and blurred or sharpened copies of a rectangle of an image.
//
// None of them knows brushes, coverage or documents: callers turn coverage and strength into an
// amount and blend the results themselves. All are pure functions of their arguments and safe to
// call from any thread; the colour kernels allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanthel_algo::retouch {

// Straight red, green and blue, nominally 0..1; values outside are accepted.
using Rgb = std::array<float, 3>;

// The tonal range dodge and burn work on.
enum class ToneRange : std::uint8_t { Shadows, Midtones, Highlights };

// An interleaved image of 32-bit float samples, row by row; `alpha` is read only when
// `has_alpha` and is then below `channels`.
struct ImageView {
  std::span<const float> samples;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;
  bool has_alpha = false;
  std::size_t alpha = 0;
};

// A half-open pixel rectangle inside the image.
struct Region {
  std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Lightens (dodge) or darkens (burn) one colour by `amount` (above 1 acts as 1; 0 or below
// leaves it as it is). With `protect_tones` the luminance is curved and the colour scaled to it,
// then pulled into gamut towards grey, so hue and saturation stay.
[[nodiscard]] Rgb dodge_burn(const Rgb& c, ToneRange range, bool burn, bool protect_tones,
                             float amount);

// Saturates or desaturates one colour by `amount` (clamped to 0..1) about its luminance; with
// `vibrance` dull colours gain and vivid colours lose the most.
[[nodiscard]] Rgb sponge(const Rgb& c, bool saturate, bool vibrance, float amount);

// The Gaussian blur of `region` (radius max(⌈3σ⌉, 1), edges repeated), premultiplied by alpha
// when the image has one: (y1 − y0) rows of (x1 − x0) pixels in the image's sample layout.
[[nodiscard]] std::vector<float> local_blur(const ImageView& image, const Region& region,
                                            float sigma);

// The columns [x0, x1) of one row of a region, counted from the region's left edge.
struct Columns {
  std::uint64_t x0 = 0, x1 = 0;
};

// How far `local_blur` and `local_blur_within` read around each value: ceil(3σ) pixels, at least
// one. `local_sharpen` reads `blur_reach(1)` around each (its detail guard reads one).
[[nodiscard]] std::int32_t blur_reach(float sigma);

// The buffers of `local_blur_within`, kept by a caller that blurs again and again (a stroke's
// dabs) so that their storage is reused.
struct BlurBuffers {
  std::vector<float> out;  // the result
  std::vector<float> mid;  // the horizontal pass
};

// `local_blur` worked out only inside `columns`, one range per row of the region, into
// `buffers.out`: the values there are `local_blur`'s own, every other value is 0.
void local_blur_within(const ImageView& image, const Region& region, float sigma,
                       std::span<const Columns> columns, BlurBuffers& buffers);

// Unsharp masking of `region` over a blur of σ 1: v + amount × (v − blurred), alpha copied; with
// `protect_detail` each value stays within its sample's 3 × 3 neighbourhood range.
[[nodiscard]] std::vector<float> local_sharpen(const ImageView& image, const Region& region,
                                               float amount, bool protect_detail);

}  // namespace corvanthel_algo::retouch
