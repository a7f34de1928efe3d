// The order of a camera raw development, its two simple stages (white balance with exposure,
// and calibration) and the final clamp.
#include <cmath>

#include "corvanthel_algo/photo_util.hpp"
#include "raw_develop/camera_raw_stages.hpp"

namespace corvanthel_algo::camera_raw {

namespace {

// A wheel's hue alone changes nothing, so only saturation and luminance count.
bool any_wheel(const CameraRaw& s) {
  for (const Wheel* w : {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights, &s.grade_global})
    if (w->sat != 0.0f || w->lum != 0.0f) return true;
  return false;
}

}  // namespace

// Takes the hue in degrees and writes a colour whose largest channel is chroma and smallest 0. A
// hue of 90 with chroma 1 has hp = 1.5, x = 0.5 and sector 1, giving (0.5, 1, 0).
void hue_rgb(float h, float chroma, float out[3]) {
  const float hp = h / 60.0f;
  const float x = chroma * (1.0f - std::abs((hp - 2.0f * std::trunc(hp / 2.0f)) - 1.0f));
  const float c = chroma;
  // A NaN hue counts as sector 0.
  const int sector = hp >= 1.0f ? static_cast<int>(std::min(hp, 5.0f)) : 0;
  // One row for each 60 degrees. The sector is capped at 5, so a hue of exactly 360 reads the last
  // row with x = 0, which is red again.
  const float table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  for (int k = 0; k < 3; ++k) out[k] = table[sector][k];
}

// Decides which stages develop runs. Effects that work both ways are tested against 0, whereas
// noise reduction, sharpening and grain need an amount above 0, so a negative one skips them even
// though is_identity sees a change.
StagePlan plan_of(const CameraRaw& s) {
  StagePlan p{};
  p.white_balance = s.temperature != 0.0f || s.tint != 0.0f || s.exposure != 0.0f;
  p.dehaze = s.dehaze != 0.0f;
  p.tone = s.contrast != 0.0f || s.highlights != 0.0f || s.shadows != 0.0f || s.whites != 0.0f ||
           s.blacks != 0.0f || s.texture != 0.0f || s.clarity != 0.0f;
  p.colour = s.vibrance != 0.0f || s.saturation != 0.0f || !s.curves_neutral() ||
             !s.hsl_neutral() || any_wheel(s);
  p.calibration = !s.calibration_neutral();
  p.optics = s.optics_distortion != 0.0f || s.optics_vignetting != 0.0f;
  p.detail = s.noise_luminance > 0.0f || s.noise_color > 0.0f || s.sharpen_amount > 0.0f;
  p.vignette = s.vignette_amount != 0.0f;
  p.grain = s.grain_amount > 0.0f;
  p.geometry = s.geometry_vertical != 0.0f || s.geometry_horizontal != 0.0f ||
               s.geometry_rotate != 0.0f || s.geometry_scale != 100.0f;
  return p;
}

void white_balance_exposure(std::span<float> px, std::size_t width, const CameraRaw& s) {
  const float t = s.temperature / 100.0f, n = s.tint / 100.0f, gain = std::exp2(s.exposure);
  // These factors are the ones white_balance_unrounded solves for, so both places must agree.
  const float mr = 1.0f + 0.35f * t, mg = 1.0f - 0.25f * n, mb = 1.0f - 0.35f * t;
  const float m = luma709(mr, mg, mb);
  // Dividing by the luminance of the three factors keeps a grey's linear luminance unchanged by
  // temperature and tint, leaving brightness to the exposure gain, which doubles for each unit.
  const float k[3] = {gain * mr / m, gain * mg / m, gain * mb / m};
  each_pixel_row(px, width, [&](std::size_t, std::size_t, float* p) {
    // Only the lower end is cut: highlights pushed above 1 are still there for the later stages.
    for (int c = 0; c < 3; ++c) p[c] = encode_srgb(std::max(k[c] * decode_srgb(p[c]), 0.0f));
  });
}

// Builds a matrix for linear light whose columns are the shifted red, green and blue primaries,
// then adds the shadow tint to the encoded values.
void calibration(std::span<float> px, std::size_t width, const CameraRaw& s) {
  const float hues[3] = {s.calibration_red_hue, s.calibration_green_hue, s.calibration_blue_hue};
  const float sats[3] = {s.calibration_red_saturation, s.calibration_green_saturation,
                         s.calibration_blue_saturation};
  const float weights[3] = {0.2126f, 0.7152f, 0.0722f};
  bool active = false;
  for (int j = 0; j < 3; ++j) active = active || hues[j] != 0.0f || sats[j] != 0.0f;
  float matrix[3][3] = {};
  for (int j = 0; j < 3; ++j) {
    // A slider of 100 turns a primary by 30 degrees from its base of 0, 120 or 240. fmod keeps the
    // sign, so red at −100 gives −30, which the next line turns into 330.
    float h = std::fmod(hues[j] / 100.0f * 30.0f + 120.0f * static_cast<float>(j), 360.0f);
    if (h < 0.0f) h += 360.0f;
    float c[3];
    hue_rgb(h, 1.0f, c);
    const float yp = luma709(c[0], c[1], c[2]);
    // Moves the primary away from or towards the grey of its own luminance; −100 makes it fully
    // grey.
    for (float& v : c) v = yp + (v - yp) * (1.0f + sats[j] / 100.0f);
    const float y = luma709(c[0], c[1], c[2]);
    // Rescales each column to its primary's luminance weight, so the matrix keeps a pixel's linear
    // luminance until the clamp. An unshifted primary comes back as its identity column. The test
    // avoids dividing by a luminance near zero.
    if (y > 0.000000001f)
      for (float& v : c) v *= weights[j] / y;
    for (int i = 0; i < 3; ++i) matrix[i][j] = c[i];
  }
  const float k = s.calibration_shadow_tint / 100.0f * 0.15f;
  each_pixel_row(px, width, [&](std::size_t, std::size_t, float* p) {
    if (active) {
      // All three channels are read before any is written, since each output needs every input.
      const float lin[3] = {decode_srgb(p[0]), decode_srgb(p[1]), decode_srgb(p[2])};
      for (int i = 0; i < 3; ++i)
        p[i] = encode_srgb(
            clamp_unit(matrix[i][0] * lin[0] + matrix[i][1] * lin[1] + matrix[i][2] * lin[2]));
    }
    if (k != 0.0f) {
      const float yt = luma709(clamp_unit(p[0]), clamp_unit(p[1]), clamp_unit(p[2]));
      // The tint fades with the square of the distance from white: a luminance of 0.5 gets a
      // quarter of k, and white gets none.
      const float tint = k * (1.0f - yt) * (1.0f - yt);
      p[0] += tint;
      p[1] -= tint;
      p[2] += tint;
    }
  });
}

// Works in place, each stage reading what the one before it wrote, so the order of the calls is
// part of the result.
void develop(std::span<float> pixels, std::size_t width, std::size_t height,
             const CameraRaw& settings, bool float_output) {
  if (pixels.empty() || settings.is_identity()) return;
  // Rows are whole runs of `width` pixels; a list that is not a whole number of pixels keeps its
  // tail, and the planes of the stages cover the rows given.
  std::span<float> px = pixels.first(pixels.size() / 4 * 4);
  // A width of 0 becomes 1 because the next line divides by it.
  const std::size_t w = std::max<std::size_t>(width, 1);
  // Only complete rows that are really present count: 10 pixels at width 4 and height 5 give 2
  // rows, and the last 2 pixels stay as they were.
  height = std::min(height, px.size() / 4 / w);
  width = w;
  px = px.first(width * height * 4);
  if (px.empty()) return;
  const StagePlan plan = plan_of(settings);
  if (plan.white_balance) white_balance_exposure(px, width, settings);
  if (plan.dehaze) dehaze(px, width, height, settings);
  if (plan.tone) tone_local_contrast(px, width, height, settings);
  if (plan.colour) colour(px, width, settings);
  if (plan.calibration) calibration(px, width, settings);
  if (plan.optics) optics(px, width, height, settings);
  if (plan.detail) detail(px, width, height, settings);
  if (plan.vignette) vignette(px, width, height, settings);
  if (plan.grain) grain(px, width, settings);
  // Runs last, so the vignette and the grain are warped along with the picture.
  if (plan.geometry) geometry(px, width, height, settings);
  // Colour is clamped only here, and float output skips it to keep values outside 0..1. Alpha is
  // left alone either way.
  if (!float_output)
    each_pixel_row(px, width, [](std::size_t, std::size_t, float* p) {
      for (int c = 0; c < 3; ++c) p[c] = clamp_unit(p[c]);
    });
}

}  // namespace corvanthel_algo::camera_raw
