// De-Interlace and NTSC Colors, and the HSB/HSL filter, which shares their colour reading.
#include "corvanthel_algo/video.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/other2.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo {

namespace {

using corvanthel_color::ColorMode;
using Rgb3 = std::array<float, 3>;

// Every pixel of the tile as RGB (its first three samples in an RGB document, else through
// straight RGBA) handed to `f`, which answers whether it changed the colour; a changed colour is
// written back, through the mode's encoding with the pixel's own alpha outside RGB.
template <typename F>
std::vector<float> per_rgb(const Image& image, const corvanthel_geom::Rect& tile, ColorMode mode,
                           bool alpha, const F& f) {
  // The crop is both source and result, so a pixel `f` turns down keeps its exact samples with no
  // round trip through RGB, and an early return hands back the tile unchanged.
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  // A pixel of zero channels would never advance the loop below, and `back` holds at most eight
  // samples.
  if (c == 0 || c > 8 || tile.is_empty()) return out;
  const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
  const bool rgb = mode == ColorMode::Rgb;
  if (rgb && c < 3) return out;
  if (!rgb && c < corvanthel_color::channels(mode) + (alpha ? 1 : 0)) return out;
  std::array<float, 8> back{};
  for (float* o = out.data(); o < out.data() + out.size(); o += c) {
    Rgb3 v;
    float a = 1.0f;
    if (rgb) {
      v = {o[0], o[1], o[2]};
    } else {
      const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(o, c));
      v = {rgba[0], rgba[1], rgba[2]};
      a = rgba[3];
    }
    if (!f(v)) continue;
    if (rgb) {
      // Only three samples are written, so alpha and whatever else follows them stay as cropped.
      std::copy_n(v.begin(), 3, o);
      continue;
    }
    const std::size_t n = corvanthel_raster::from_rgba_into(format, {v[0], v[1], v[2], a}, back);
    std::copy_n(back.begin(), std::min(n, c), o);
  }
  return out;
}

// RGB of (u, v, w) read as HSB (`hsl` false) or HSL.
Rgb3 from_hue(float u, float v, float w, bool hsl) {
  const float chroma = hsl ? v * (1.0f - std::abs(2.0f * w - 1.0f)) : w * v;
  const float m = hsl ? w - chroma / 2.0f : w - chroma;
  // Hue wraps by whole turns: u = 1.25 reads as 0.25, giving h6 = 1.5 and x = chroma / 2, so case
  // 1 yields (0.5, 1, 0) at full chroma with m = 0.
  const float h6 = 6.0f * (u - std::floor(u));
  const float x = chroma * (1.0f - std::abs(std::fmod(h6, 2.0f) - 1.0f));
  Rgb3 rgb;
  switch (int(h6)) {
    case 0: rgb = {chroma, x, 0}; break;
    case 1: rgb = {x, chroma, 0}; break;
    case 2: rgb = {0, chroma, x}; break;
    case 3: rgb = {0, x, chroma}; break;
    case 4: rgb = {x, 0, chroma}; break;
    // Also takes h6 = 6, which a tiny negative u gives when the wrap rounds up to 1; x is then 0,
    // the same red as hue 0.
    default: rgb = {chroma, 0, x}; break;
  }
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

// (H, S, B) or (H, S, L) of an RGB colour.
Rgb3 to_hue(const Rgb3& c, bool hsl) {
  const auto [r, g, b] = c;
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  float hue = 0.0f;
  if (d > 0.0f) {
    if (hi == r) {
      // fmod keeps the sign, so a red with more blue than green comes out negative: (1, 0, 0.5)
      // gives -0.5, then 5.5, and a hue of about 0.917.
      hue = std::fmod((g - b) / d, 6.0f);
      if (hue < 0.0f) hue += 6.0f;
    } else if (hi == g) {
      hue = (b - r) / d + 2.0f;
    } else {
      hue = (r - g) / d + 4.0f;
    }
    hue /= 6.0f;
  }
  if (!hsl) return {hue, hi > 0.0f ? d / hi : 0.0f, hi};
  const float l = (hi + lo) / 2.0f;
  // The floor on the divisor and the cap at 1 hold saturation in range near black and white, where
  // the divisor nears 0.
  const float s =
      d > 0.0f ? std::min(d / std::max(1.0f - std::abs(2.0f * l - 1.0f), 1e-7f), 1.0f) : 0.0f;
  return {hue, s, l};
}

}  // namespace

std::vector<float> other2::hsb_hsl(const Image& image, const Rect& tile, ColorMode mode, bool alpha,
                                   HsbModel input, HsbModel output) {
  // Equal models return before the clamp below, so samples outside 0..1 survive only here.
  if (input == output) return image.crop(tile);
  return per_rgb(image, tile, mode, alpha, [&](Rgb3& v) {
    // NaN is tested first because std::clamp would let it through.
    for (float& x : v) x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    // Every conversion goes by way of RGB, so HSB to HSL runs both steps.
    if (input != HsbModel::Rgb) v = from_hue(v[0], v[1], v[2], input == HsbModel::Hsl);
    if (output != HsbModel::Rgb) v = to_hue(v, output == HsbModel::Hsl);
    return true;
  });
}

std::vector<float> video::ntsc(const Image& image, const corvanthel_geom::Rect& tile,
                               const TileContext& ctx) {
  return per_rgb(image, tile, ctx.mode, ctx.alpha, [](Rgb3& v) {
    const auto [r, g, b] = v;
    float i = 0.595716f * r - 0.274453f * g - 0.321263f * b;
    float q = 0.211456f * r - 0.522591f * g + 0.311135f * b;
    const float chroma = std::sqrt(i * i + q * q);
    // Written as a negation so that a NaN chroma is left alone too, as are greys, which would
    // otherwise divide by about 0.
    if (!(chroma > 1e-7f)) return false;
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    float k = 1.0f;
    // k is the largest scale that keeps y + k × chroma within the upper limit. Yellow (1, 1, 0)
    // has y = 0.886 and chroma of about 0.447, so k is about 0.738. The lower limit can only
    // reduce k further.
    if (y + chroma > 1.2162162f) k = std::clamp((1.2162162f - y) / chroma, 0.0f, 1.0f);
    if (y - chroma < -0.2972973f) k = std::min(k, std::max((y + 0.2972973f) / chroma, 0.0f));
    if (!(k < 1.0f)) return false;
    i *= k;
    q *= k;
    // Luma stays and both chroma parts shrink by the same k, so the colour loses saturation but
    // keeps its hue.
    v = {y + 0.9563f * i + 0.621f * q, y - 0.2721f * i - 0.6474f * q, y - 1.107f * i + 1.7046f * q};
    return true;
  });
}

std::vector<float> video::deinterlace(const Image& image, const corvanthel_geom::Rect& tile,
                                      const TileContext& ctx, bool eliminate_even,
                                      bool interpolate) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  const corvanthel_geom::Rect& canvas = ctx.bounds;
  if (c == 0 || tile.is_empty() || canvas.is_empty()) return out;
  const bool premul = ctx.alpha && c >= 2;
  const auto tw = std::size_t(tile.width());
  const std::int64_t first = canvas.y0, last = std::int64_t(canvas.y1) - 1;
  std::array<std::pair<std::int64_t, float>, 2> sources{};
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    // Parity counts from the canvas top, not the tile's, so neighbouring tiles agree on which rows
    // go. With `eliminate_even` the rows at r = 1, 3, 5 are replaced, the even ones when counting
    // from 1.
    const std::int64_t r = y - first;
    if (y < first || y > last || (r % 2 == 1) != eliminate_even) continue;
    std::size_t count = 0;
    if (interpolate) {
      // A canvas of one row has no neighbour to take from and keeps its row.
      if (first == last) continue;
      if (y == first) {
        sources[count++] = {y + 1, 1.0f};
      } else if (y == last) {
        sources[count++] = {y - 1, 1.0f};
      } else {
        sources[count++] = {y - 1, 0.5f};
        sources[count++] = {y + 1, 0.5f};
      }
    } else {
      if (y == first && first == last) continue;
      // The top row has nothing above it and copies the row below instead.
      sources[count++] = {y == first ? y + 1 : y - 1, 1.0f};
    }
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      if (x < canvas.x0 || x >= canvas.x1) continue;
      float* o = out.data() + (std::size_t(y - tile.y0) * tw + std::size_t(x - tile.x0)) * c;
      std::array<float, 8> sum{};
      const std::size_t n = std::min<std::size_t>(c, sum.size());
      for (std::size_t s = 0; s < count; ++s) {
        const auto [sy, wt] = sources[s];
        // Sources are read from `image`, since a neighbouring row may lie outside the tile.
        // Colours are weighted by alpha and divided by the summed alpha afterwards: an opaque 1.0
        // averaged with a fully transparent row sums to 0.5 at alpha 0.5, which gives back 1.0
        // rather than a darkened 0.5.
        const float a = premul ? image.at(x, sy, c - 1) : 1.0f;
        for (std::size_t j = 0; j < n; ++j)
          sum[j] += premul && j + 1 == c ? wt * a : wt * a * image.at(x, sy, j);
      }
      if (premul) {
        const float a = sum[c - 1];
        for (std::size_t j = 0; j + 1 < n; ++j) sum[j] = a > 1e-7f ? sum[j] / a : 0.0f;
      }
      std::copy_n(sum.begin(), n, o);
    }
  }
  return out;
}

}  // namespace corvanthel_algo
