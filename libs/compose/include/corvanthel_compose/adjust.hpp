// Adjustment kernels: how each adjustment kind of the document model changes the colours of a
// buffer, and the 4096-entry tone tables through which the tone adjustments act.
// Pure functions; nothing here keeps state between calls.
//
// Levels and Curves in the CMYK tone space are not applied yet and leave the pixels as they are;
// adjustments kept unread (Unsupported) change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/ctx.hpp"

namespace corvanthel_doc::adjust {
struct Adjustment;
struct CurvePoint;
struct LevelsChannel;
struct HueRange;
}  // namespace corvanthel_doc::adjust

namespace corvanthel_compose {

// Applies `adjustment` to every pixel of `buffer` in place with the context's gamma, depth and
// colour mode. Pixels whose alpha is 0 or less keep their colour; alpha never changes.
void apply_adjustment(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer,
                      const Ctx& ctx);

namespace adjust {

// Entries in every tone table; entry k is the output for the input k / 4095.
inline constexpr std::size_t kToneSize = 4096;
using ToneTable = std::vector<float>;

// k / 4095 at entry k.
[[nodiscard]] ToneTable identity_table();
// The table read at v: v clamped to 0..1, linear interpolation between neighbouring entries.
[[nodiscard]] float lerp_table(std::span<const float> table, float v);

// The natural cubic spline through the points, flat outside them, clamped to 0..1. Fewer than two
// distinct inputs give the identity.
[[nodiscard]] ToneTable curve_lut(std::span<const corvanthel_doc::adjust::CurvePoint> points);
// The Levels midtone curve of t with a linear toe for exponents above 1.
[[nodiscard]] float levels_gamma(float t, float gamma);
// One Levels channel at v; with `quantise`, the input and the stretched value snap to `levels`
// steps.
[[nodiscard]] float levels_q(const corvanthel_doc::adjust::LevelsChannel& channel, bool quantise,
                             float v, float levels);
// The tables of the three colour channels of the tone space and of K (identity unless Levels or
// Curves).
[[nodiscard]] std::array<ToneTable, 4> tone_luts_q(
    const corvanthel_doc::adjust::Adjustment& adjustment, bool quantise, float levels);
// As tone_luts_q with the quantisation of `depth` (U8: 255 steps, U16: 32768, F32 and none: none).
[[nodiscard]] std::array<ToneTable, 4> tone_luts_depth(
    const corvanthel_doc::adjust::Adjustment& adjustment,
    std::optional<corvanthel_color::SampleType> depth);
[[nodiscard]] ToneTable brightness_contrast_lut(bool legacy, float brightness, float contrast);
[[nodiscard]] float modern_brightness(float v, float brightness);
// Saturation factors over the saturation k / 4095.
[[nodiscard]] ToneTable vibrance_lut(float vibrance);
// Gradient Map stops in non-decreasing order of location (stable).
[[nodiscard]] std::vector<std::pair<float, std::array<float, 3>>> by_location(
    const std::vector<std::pair<float, std::array<float, 3>>>& stops);

// HSL (hue in turns) to RGB.
[[nodiscard]] std::array<float, 3> hsl_to_rgb(float h, float s, float l);
// Over the range hue k / 4095: the hue shift in degrees, the saturation excess and the lightness
// (a fraction) of the six colour ranges, each weighted by its soft-edged hue band.
[[nodiscard]] std::array<ToneTable, 3> hue_range_tables(
    const std::array<corvanthel_doc::adjust::HueRange, 6>& ranges);
// Hue shift, range lightness, saturation about the middle and master lightness of one colour.
[[nodiscard]] std::array<float, 3> hue_saturation_ranged(std::array<float, 3> rgb, bool is_float,
                                                         bool ranged, float shift, float sat,
                                                         float ml, float rl);
// The R, G and B tone tables of a Color Balance.
[[nodiscard]] std::array<ToneTable, 3> color_balance_luts(std::array<float, 3> shadows,
                                                          std::array<float, 3> midtones,
                                                          std::array<float, 3> highlights,
                                                          bool preserve_luminosity);

// Ink changes per colour family (reds … blacks) of one colour.
[[nodiscard]] std::array<float, 3> selective_color(
    std::array<float, 3> rgb, bool relative,
    const std::array<std::array<float, 4>, 9>& adjustments);
// The 3 × 3 row-major matrix of a Photo Filter on linear RGB.
[[nodiscard]] std::array<float, 9> photo_filter_matrix(std::array<float, 3> color, bool preserve,
                                                       float density);
// A 3D table of size³ RGB triples (red fastest) read at rgb; `table` holds at least size³ × 3
// values.
[[nodiscard]] std::array<float, 3> lut3d_sample(std::span<const float> table, std::uint32_t size,
                                                std::array<float, 3> rgb, bool tetrahedral);

// The kernel: applies `adjustment` to the RGB pixels of `buffer` in place.
void apply_depth(const corvanthel_doc::adjust::Adjustment& adjustment, Buffer& buffer,
                 std::optional<float> adjust_gamma,
                 std::optional<corvanthel_color::SampleType> depth);

}  // namespace adjust
}  // namespace corvanthel_compose
