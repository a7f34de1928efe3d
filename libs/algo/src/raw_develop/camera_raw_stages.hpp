// The stages of a camera raw development and the pixel arithmetic they share. Each stage works in
// place on width × height RGBA float pixels holding encoded values and is called by `develop`
// only when its settings are not neutral; the tests call them one by one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::lens {
struct LensCorrection;
}

namespace corvanthel_algo::camera_raw {

// Luma of encoded values, as every stage takes it.
[[nodiscard]] inline float luma709(float r, float g, float b) {
  return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}
// The sRGB transfer curve; negative values take the linear branch, values above 1 are not cut.
[[nodiscard]] inline float decode_srgb(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
[[nodiscard]] inline float encode_srgb(float v) {
  return v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}
// Smoothstep of a value already in 0..1.
[[nodiscard]] inline float smooth01(float t) { return t * t * (3.0f - 2.0f * t); }
// x within lo..hi; NaN becomes lo (std::clamp would keep it).
[[nodiscard]] inline float clamp_to(float x, float lo, float hi) {
  return x > lo ? (x < hi ? x : hi) : lo;
}
[[nodiscard]] inline float clamp_unit(float x) { return clamp_to(x, 0.0f, 1.0f); }
// `pixelScale` as the stages use it.
[[nodiscard]] inline float stage_scale(const CameraRaw& s) {
  return clamp_to(s.pixel_scale, 0.01f, 1.0f);
}
// f(x, y, pixel) for every RGBA pixel, rows of `width` pixels (one at width 0) in parallel.
template <typename F>
void each_pixel_row(std::span<float> px, std::size_t width, F&& f) {
  const std::size_t w = std::max<std::size_t>(width, 1);
  photo_util::par_rows(px, w * 4, [&](std::size_t y, std::span<float> row) {
    for (std::size_t x = 0; x * 4 + 3 < row.size(); ++x) f(x, y, row.data() + x * 4);
  });
}

// f(i) for every i in 0..n − 1, in chunks of 65536 on the pool; f must write only index i.
template <typename F>
void each_index(std::size_t n, F&& f) {
  constexpr std::size_t kChunk = 65536;
  photo_util::par_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
    for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) f(i);
  });
}

// The colour of a hue in degrees already reduced into 0..360 with the given chroma and no grey
// part: (chroma, x, 0) in the first sixth and so on round the circle.
void hue_rgb(float h, float chroma, float out[3]);

// The white balance that neutralises a sample before the rounding of `neutral_white_balance`.
[[nodiscard]] std::pair<float, float> white_balance_unrounded(std::array<float, 3> rgb);

void white_balance_exposure(std::span<float> px, std::size_t width, const CameraRaw& s);
void dehaze(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s);
void tone_local_contrast(std::span<float> px, std::size_t width, std::size_t height,
                         const CameraRaw& s);
void colour(std::span<float> px, std::size_t width, const CameraRaw& s);
void calibration(std::span<float> px, std::size_t width, const CameraRaw& s);
void optics(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s);
void detail(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s);
void vignette(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s);
void grain(std::span<float> px, std::size_t width, const CameraRaw& s);
void geometry(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s);

// Resamples the pixels through the lens map of `correction` for the whole image: premultiplied
// bilinear taps, uncovered points transparent, the map's gain on the colour only.
void warp(std::span<float> px, std::size_t width, std::size_t height,
          const lens::LensCorrection& correction);

// The parametric curve's 1024-entry table (entry i for input i / 1023).
[[nodiscard]] std::vector<float> parametric_lut(const CameraRaw& s);

// Does each stage run for these settings, in pipeline order (white balance .. geometry)?
struct StagePlan {
  bool white_balance, dehaze, tone, colour, calibration, optics, detail, vignette, grain, geometry;
};
[[nodiscard]] StagePlan plan_of(const CameraRaw& s);

}  // namespace corvanthel_algo::camera_raw
