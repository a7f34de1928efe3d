// The tone adjustments on RGBA working values: Shadows/Highlights, HDR Toning, the Lab
// statistics of an image, Match Color and Replace Color. Pixels are lists of four floats (R, G,
// B, A) changed in place; pixels of alpha 0 or less are left unchanged; luma is 0.299 R +
// 0.587 G + 0.114 B. Pure functions, safe from any thread; the row passes run on the shared
// data-parallel pool and give the same values whatever the number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace corvanthel_algo::tone {

// Shadows/Highlights, in the units of its dialog (percent, pixels, percent of pixels); radii are
// used within 0..2500.
struct ShadowsHighlightsParams {
  float shadow_amount = 35.0f;
  float shadow_tone = 50.0f;
  float shadow_radius = 30.0f;
  float highlight_amount = 0.0f;
  float highlight_tone = 50.0f;
  float highlight_radius = 30.0f;
  float color = 20.0f;
  float midtone = 0.0f;
  float black_clip = 0.01f;
  float white_clip = 0.01f;
  friend bool operator==(const ShadowsHighlightsParams&, const ShadowsHighlightsParams&) = default;
};

// HDR Toning; the curve's points are (input, output) pairs in 0..1, in any order; the radius is
// used within 1..500.
struct HdrToningParams {
  float radius = 30.0f;
  float strength = 0.5f;
  float gamma = 1.0f;
  float exposure = 0.0f;
  float detail = 30.0f;
  float shadow = 0.0f;
  float highlight = 0.0f;
  float vibrance = 0.0f;
  float saturation = 20.0f;
  std::vector<std::array<float, 2>> curve;
  friend bool operator==(const HdrToningParams&, const HdrToningParams&) = default;
};

// Match Color, in percent.
struct MatchColorParams {
  float luminance = 100.0f;
  float intensity = 100.0f;
  float fade = 0.0f;
  bool neutralize = false;
  friend bool operator==(const MatchColorParams&, const MatchColorParams&) = default;
};

// The weighted means and standard deviations of CIE L*, a*, b* (D50) of an image.
struct LabStats {
  float mean_l = 0.0f, mean_a = 0.0f, mean_b = 0.0f;
  float std_l = 0.0f, std_a = 0.0f, std_b = 0.0f;
  friend bool operator==(const LabStats&, const LabStats&) = default;
};

// Brightens shadows and darkens highlights by the blurred luma around each pixel, then applies
// the midtone contrast, the colour correction and the clip stretch.
void shadows_highlights(std::span<float> pixels, std::size_t width, std::size_t height,
                        const ShadowsHighlightsParams& params);

// The clip stretch that ends Shadows/Highlights: each colour sample of a pixel of positive alpha
// taken from lo..lo + range to 0..1 and clamped there.
struct ToneStretch {
  float lo = 0.0f, range = 1.0f;
  // The stretch of the straight RGBA pixels `from` written to `to` (of the same size; the same
  // span stretches in place).
  void apply(std::span<const float> from, std::span<float> to) const;
};

// The luma of each straight RGBA pixel of `pixels` into `luma`, as far as both reach.
void luma_of(std::span<const float> pixels, std::span<float> luma);

// `shadows_highlights` but for its last pass, for a caller that reads the pixels in and writes
// them out: `luma` holds `luma_of` the pixels, at least one value a pixel, and is blurred in place;
// the clip stretch is returned (none when the clips leave the pixels as they are) for the caller
// to apply to each pixel as it writes it, which gives `shadows_highlights`'s values to the bit.
[[nodiscard]] std::optional<ToneStretch> shadows_highlights_unstretched(
    std::span<float> pixels, std::span<float> luma, std::size_t width, std::size_t height,
    const ShadowsHighlightsParams& params);

// Compresses the tonal range by a base/detail split of the log luminance.
void hdr_toning(std::span<float> pixels, std::size_t width, std::size_t height,
                const HdrToningParams& params);

// The statistics weighted by alpha times `weights` (0 past its end; 1 without it); nothing when
// no pixel has a positive weight.
[[nodiscard]] std::optional<LabStats> lab_stats(std::span<const float> pixels,
                                                std::optional<std::span<const float>> weights);

// Moves the target's Lab statistics toward the source's (the target's own without a source).
void match_color(std::span<float> pixels, const LabStats& target,
                 const std::optional<LabStats>& source, const MatchColorParams& params);

// Shifts the hue, saturation and lightness of the pixels near `color` (fuzziness in levels of
// the largest channel difference); returns each pixel's selection weight in 0..1.
std::vector<float> replace_color(std::span<float> pixels, std::array<float, 3> color,
                                 float fuzziness, float hue, float saturation, float lightness);

}  // namespace corvanthel_algo::tone
