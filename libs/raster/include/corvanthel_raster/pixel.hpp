// Per-pixel encoding and conversion between pixel formats and straight RGBA.
// Pixels are given as working values: one float per stored sample, in stored order, alpha
// straight. All functions keep no state and may run on any number of threads; for Cmyk pixels
// the result depends on the CMYK conversion active on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_raster {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

// Straight RGBA: red, green, blue, alpha.
using Rgba = std::array<float, 4>;

// Encodes the first min(values.size(), samples per pixel) values into `out`, value i at byte
// i × sample bytes. Later bytes of `out` keep their contents. Stops with an internal error when
// `out` has no room for the encoded samples.
void encode_pixel(const PixelFormat& format, std::span<const float> values,
                  std::span<std::uint8_t> out);

// Straight RGBA of one pixel. Gray and RGB-like values pass unclamped; Lab is converted by
// the CIE formulas (clamped to sRGB) and Cmyk by the active CMYK conversion. Alpha is the value
// after the colour values, or 1 without alpha. Stops with an internal error when `values`
// holds fewer values than the format reads.
[[nodiscard]] Rgba to_rgba(const PixelFormat& format, std::span<const float> values);

// As `to_rgba`, but Lab colours outside sRGB are not clipped, and a Lab pixel may be short:
// a missing L reads as 0, a missing a or b as -128, a missing alpha as 0.
[[nodiscard]] Rgba to_rgba_unclamped(const PixelFormat& format, std::span<const float> values);

// The working values (samples per pixel of them) of straight RGBA in `format`.
[[nodiscard]] std::vector<float> from_rgba(const PixelFormat& format, const Rgba& rgba);

// As `from_rgba`, into `out` from index 0; returns the number written (at most five). Stops
// with an internal error when `out` is too short.
std::size_t from_rgba_into(const PixelFormat& format, const Rgba& rgba, std::span<float> out);

// The working values of a pixel of format `from` re-expressed in format `to`: exact within one
// mode (alpha kept, dropped or added as 1), through straight RGBA between modes.
[[nodiscard]] std::vector<float> convert_pixel(const PixelFormat& from, const PixelFormat& to,
                                               std::span<const float> values);

namespace detail {

// Decodes `n` consecutive samples into working values, as surfaces read them.
void decode_samples(SampleType sample, const std::uint8_t* p, std::size_t n, float* out);
// Encodes `n` consecutive working values into samples, as surfaces store them.
void encode_samples(SampleType sample, const float* v, std::size_t n, std::uint8_t* out);

}  // namespace detail

}  // namespace corvanthel_raster
