// Reduce Noise: guided filters over a luminance and two chroma planes.
#include "corvanthel_algo/denoise.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::denoise {

namespace {

using corvanthel_color::ColorMode;

// A NaN setting counts as 0, because std::clamp would let it through; for strength, colour noise
// and sharpening, 0 switches the stage off.
float control(float v, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, hi); }

bool grey_like(ColorMode mode) {
  return mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone;
}

// Modes whose pixels go through straight RGBA and back.
bool through_rgb(ColorMode mode) {
  // Each mode takes one of four routes in reduce_noise: grey-like, Lab and Rgb read their samples
  // directly, and the rest are converted.
  return mode != ColorMode::Rgb && mode != ColorMode::Lab && !grey_like(mode);
}

}  // namespace

// Fits a line out = a * guide + b in the window around each pixel, then averages the lines of
// overlapping windows. With guide equal to input, a is variance / (variance + eps): for eps
// 0.0001, a variance of 0.0099 gives 0.99 and keeps the edge, while 0.0001 gives 0.5 and smooths.
// Both spans need width * height values, and eps must be above 0 or a flat window divides 0 by 0.
std::vector<float> guided(std::span<const float> guide, std::span<const float> input,
                          std::size_t width, std::size_t height, std::size_t radius, float eps) {
  const std::size_t n = width * height;
  // The four statistics are interleaved so that a single blur call averages them together.
  std::vector<float> stats(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const float g = guide[i], p = input[i];
    stats[i * 4] = g;
    stats[i * 4 + 1] = p;
    stats[i * 4 + 2] = g * g;
    stats[i * 4 + 3] = g * p;
  }
  fxutil::box_blur_n(stats, width, height, 4, radius);
  std::vector<float> ab(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    const float mi = stats[i * 4], mp = stats[i * 4 + 1], mii = stats[i * 4 + 2],
                mip = stats[i * 4 + 3];
    // Covariance over variance. Rounding can push mii - mi * mi slightly below 0, and the max
    // stops that from eating into eps.
    const float a = (mip - mi * mp) / (eps + std::max(mii - mi * mi, 0.0f));
    ab[i * 2] = a;
    ab[i * 2 + 1] = mp - mi * a;
  }
  fxutil::box_blur_n(ab, width, height, 2, radius);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = ab[i * 2] * guide[i] + ab[i * 2 + 1];
  return out;
}

std::vector<float> reduce_noise(const Image& image, const corvanthel_geom::Rect& tile,
                                ColorMode mode, bool alpha,
                                const FilterParams::ReduceNoise& params) {
  const float s = control(params.strength, 10.0f), sn = s / 10.0f;
  const float p = control(params.preserve_details, 100.0f) / 100.0f;
  const float cn = control(params.reduce_color_noise, 100.0f) / 100.0f;
  const float u = control(params.sharpen_details, 100.0f) / 100.0f;
  // Starting from the crop means that alpha, and pixels the write-back loop skips, keep their
  // source values.
  std::vector<float> out = image.crop(tile);
  const std::size_t ch = image.channels;
  if ((!(sn > 0.0f) && !(cn > 0.0f) && !(u > 0.0f) && !params.remove_jpeg_artifact) ||
      image.rect.is_empty() || ch == 0 || tile.is_empty())
    return out;
  const auto w = std::size_t(image.rect.width()), h = std::size_t(image.rect.height());
  const std::size_t n = w * h;
  const bool chroma = !grey_like(mode);
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  const auto at = [&](const float* px, std::size_t i) { return i < ch ? px[i] : 0.0f; };
  std::vector<float> y(n), c1(chroma ? n : 0), c2(chroma ? n : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const float* px = image.samples.data() + i * ch;
    if (!chroma) {
      y[i] = px[0];
      continue;
    }
    if (mode == ColorMode::Lab) {
      y[i] = px[0];
      c1[i] = at(px, 1);
      c2[i] = at(px, 2);
      continue;
    }
    std::array<float, 3> rgb{at(px, 0), at(px, 1), at(px, 2)};
    if (through_rgb(mode)) {
      const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(px, ch));
      rgb = {rgba[0], rgba[1], rgba[2]};
    }
    // The colour planes are blue and red minus luminance. RGB (1, 0.5, 0) gives y = 0.5925, c1 =
    // -0.5925 and c2 = 0.4075; the write-back loop inverts this exactly, up to rounding.
    y[i] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    c1[i] = rgb[2] - y[i];
    c2[i] = rgb[0] - y[i];
  }
  if (params.remove_jpeg_artifact && w >= 3 && h >= 3) {
    // Neighbours are read from a copy, so pixels already smoothed don't feed into later ones.
    const std::vector<float> copy = y;
    for (std::size_t j = 1; j + 1 < h; ++j)
      for (std::size_t i = 1; i + 1 < w; ++i) {
        // The 8-pixel grid is anchored at coordinate 0, not at the buffer's corner, so another
        // crop finds the same block edges. The mask also works left of 0: -1 & 7 is 7.
        const std::int64_t dx = (std::int64_t(image.rect.x0) + std::int64_t(i)) & 7;
        const std::int64_t dy = (std::int64_t(image.rect.y0) + std::int64_t(j)) & 7;
        if (dx != 0 && dx != 7 && dy != 0 && dy != 7) continue;
        float sum = 0.0f;
        for (std::size_t b = j - 1; b <= j + 1; ++b)
          for (std::size_t a = i - 1; a <= i + 1; ++a) sum += copy[b * w + a];
        y[j * w + i] = 0.5f * copy[j * w + i] + (0.5f * sum) / 9.0f;
      }
  }
  if (sn > 0.0f) {
    // The radius runs from 1 to 5: strength 5 gives 3 and strength 10 gives 5.
    const auto r = std::size_t(std::min(std::round(s * 0.4f + 1.0f), 5.0f));
    // The 1.05 keeps e positive even at full detail preservation. At strength 10, e falls from
    // about 0.0031 with p = 0 to about 0.00015 with p = 1, so weaker edges survive.
    const float e = (sn * 0.05f + 0.004f) * (sn * 0.05f + 0.004f) * (1.05f - p);
    const std::vector<float> g = guided(y, y, w, h, r, e);
    const float k = std::sqrt(sn);
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + k * (g[i] - y[i]);
  }
  if (cn > 0.0f && chroma) {
    const auto r = std::size_t(std::min(std::round(cn * 8.0f + 1.0f), 9.0f));
    const float e = (cn * 0.05f + 0.01f) * (cn * 0.05f + 0.01f);
    for (std::vector<float>* plane : {&c1, &c2}) {
      // The guide is the luminance already smoothed above, so colour is averaged within its edges
      // and not across them.
      const std::vector<float> g = guided(y, *plane, w, h, r, e);
      for (std::size_t i = 0; i < n; ++i) (*plane)[i] = (*plane)[i] + cn * (g[i] - (*plane)[i]);
    }
  }
  if (u > 0.0f) {
    std::vector<float> b = y;
    fxutil::gauss_blur_n(b, w, h, 1, 1.0f);
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + u * (y[i] - b[i]) * 1.2f;
  }
  float* o = out.data();
  std::array<float, 8> back{};
  for (std::int64_t ty = tile.y0; ty < tile.y1; ++ty)
    for (std::int64_t tx = tile.x0; tx < tile.x1; ++tx, o += ch) {
      if (!image.covers(tx, ty)) continue;
      // The planes hold one value per pixel, hence the division of the sample index by ch.
      const std::size_t i = image.index(tx, ty) / ch;
      if (!chroma) {
        o[0] = y[i];
        continue;
      }
      if (mode == ColorMode::Lab) {
        o[0] = y[i];
        // With alpha the last channel is not colour: a two-channel pixel with alpha fails 2 > 2,
        // and its alpha stays as cropped.
        if (ch > 1 + (alpha ? 1 : 0)) o[1] = c1[i];
        if (ch > 2 + (alpha ? 1 : 0)) o[2] = c2[i];
        continue;
      }
      const float r = y[i] + c2[i], b = y[i] + c1[i];
      // Solves the luminance sum for green, now that red and blue are known.
      const float g = (y[i] + r * -0.299f + b * -0.114f) / 0.587f;
      if (!through_rgb(mode)) {
        if (ch > 0) o[0] = r;
        if (ch > 1) o[1] = g;
        if (ch > 2) o[2] = b;
        continue;
      }
      const float a = alpha ? o[ch - 1] : 1.0f;
      // A pixel with more samples than back can hold keeps its cropped values.
      if (ch > back.size()) continue;
      const std::size_t written = corvanthel_raster::from_rgba_into(format, {r, g, b, a}, back);
      std::copy_n(back.begin(), std::min(written, ch), o);
    }
  return out;
}

}  // namespace corvanthel_algo::denoise
