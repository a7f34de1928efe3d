/*
 * Blurs interleaved float buffers with running boxes, takes bilinear samples with optional
 * premultiplication, and reduces a pixel to one brightness value. Both box passes copy a line into
 * a caller's scratch vector and let box_line write the result back over the original. gauss_blur_n
 * picks three box radii from sigma, then runs the row passes before the column passes. The
 * premultiplying helpers treat the last channel as alpha.
 */
#include "corvanthel_algo/fxutil.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::fxutil {

namespace {

// One running box over a line of n pixels read at `stride`-spaced positions of `src` and written
// at `out_stride`-spaced positions of `dst`: the sum in doubles, the reciprocal computed once.
void box_line(const float* src, float* dst, std::size_t n, std::size_t stride,
              std::size_t out_stride, std::size_t channels, std::size_t radius) {
  // Signed indices let the window start before the line. n must be at least 1, or the clamp bounds
  // below would be reversed; both callers return early on a zero extent.
  const auto r = std::int64_t(radius);
  const auto last = std::int64_t(n) - 1;
  const double inv = 1.0 / double(2 * radius + 1);
  auto at = [&](std::int64_t i, std::size_t c) {
    return double(src[std::size_t(std::clamp<std::int64_t>(i, 0, last)) * stride + c]);
  };
  for (std::size_t c = 0; c < channels; ++c) {
    double sum = 0.0;
    // Positions past an end repeat the end sample. With radius 1 and samples 1, 2, 3 the sum
    // starts at 1+1+2 = 4 and then moves to 6 and 8, giving 4/3, 2 and 8/3.
    for (std::int64_t j = -r; j <= r; ++j) sum += at(j, c);
    for (std::int64_t x = 0; x <= last; ++x) {
      dst[std::size_t(x) * out_stride + c] = float(inv * sum);
      // The sample leaving the window lies behind the one just written, so src and dst must not
      // overlap.
      sum += at(x + r + 1, c) - at(x - r, c);
    }
  }
}

}  // namespace

void box_rows_n(std::span<float> buffer, std::size_t width, std::size_t channels,
                std::size_t radius, std::vector<float>& scratch) {
  if (radius == 0 || width == 0 || channels == 0) return;
  const std::size_t row = width * channels;
  scratch.resize(row);
  // The row count follows from the buffer size; a trailing partial row stays as it was.
  for (std::size_t start = 0; start + row <= buffer.size(); start += row) {
    std::copy_n(buffer.begin() + std::ptrdiff_t(start), row, scratch.begin());
    box_line(scratch.data(), buffer.data() + start, width, channels, channels, channels, radius);
  }
}

void box_cols_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius, std::vector<float>& scratch,
                std::size_t first, std::size_t last) {
  if (radius == 0 || height == 0 || width == 0 || channels == 0) return;
  if (buffer.size() < width * height * channels) return;
  scratch.resize(height * channels);
  const std::size_t row = width * channels;
  for (std::size_t x = first; x < std::min(last, width); ++x) {
    for (std::size_t y = 0; y < height; ++y)
      std::copy_n(buffer.begin() + std::ptrdiff_t(y * row + x * channels), channels,
                  scratch.begin() + std::ptrdiff_t(y * channels));
    // The gathered column is packed in scratch, while the output steps a whole row between pixels.
    box_line(scratch.data(), buffer.data() + x * channels, height, channels, row, channels, radius);
  }
}

void box_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius) {
  std::vector<float> scratch;
  box_rows_n(buffer, width, channels, radius, scratch);
  box_cols_n(buffer, width, height, channels, radius, scratch);
}

void gauss_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                  std::size_t channels, float sigma, std::size_t first, std::size_t last) {
  // Written as a negation so that a NaN sigma also leaves the buffer untouched.
  if (!(sigma >= 0.3f)) return;
  const float v = 12.0f * sigma * sigma;
  float wf = std::floor(std::sqrt(v / 3.0f + 1.0f));
  // Widths beyond any buffer's extent blur no further; the cap keeps them integral.
  wf = std::min(wf, 1048575.0f);
  auto w = std::int64_t(wf);
  // An odd width gives the box a centre sample and a whole radius.
  if (w % 2 == 0) --w;
  w = std::max<std::int64_t>(w, 1);
  const float wl = float(w);
  // The rounded quotient is how many of the three boxes get width w; the rest get w + 2. For sigma
  // 2, v is 48, w drops from 4 to 3 and the quotient 1.5 rounds to 2, so the radii are 1, 1 and 2.
  const float mf = std::round((v - 3.0f * wl * wl - 12.0f * wl - 9.0f) / (-4.0f * wl - 4.0f));
  const auto m = std::int64_t(std::isnan(mf) ? 0.0f : std::clamp(mf, 0.0f, 3.0f));
  std::array<std::size_t, 3> radii{};
  for (std::int64_t i = 0; i < 3; ++i)
    radii[std::size_t(i)] = std::size_t(((i < m ? w : w + 2) - 1) / 2);
  // Sigma 0.3 gives w = 1 and m = 3, hence three zero radii; one box of radius 1 keeps the blur
  // from doing nothing.
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  std::vector<float> scratch;
  scratch.reserve(channels * std::max(width, height));
  for (std::size_t r : radii) box_rows_n(buffer, width, channels, r, scratch);
  // The row passes cover the whole buffer, so columns outside first..last end up blurred
  // horizontally only.
  for (std::size_t r : radii) box_cols_n(buffer, width, height, channels, r, scratch, first, last);
}

std::vector<float> premul_window(const Image& image, const corvanthel_geom::Rect& rect,
                                 bool premultiply) {
  std::vector<float> out = image.crop(rect);
  const std::size_t c = image.channels;
  if (!premultiply || c < 2 || out.empty()) return out;
  for (std::size_t p = 0; p < out.size(); p += c)
    for (std::size_t k = 0; k + 1 < c; ++k) out[p + k] *= out[p + c - 1];
  return out;
}

void add_sample_premul(const Image& image, const corvanthel_geom::Rect& clamp, bool premultiply,
                       std::span<float> acc, float x, float y) {
  if (clamp.is_empty() || image.channels == 0) return;
  const float X = float(clamp.x1 - 1);
  const float Y = float(clamp.y1 - 1);
  // Pixel centres sit at half units: x = 2.5 reads column 2 alone, x = 3.0 reads columns 2 and 3
  // equally. NaN goes to the first column, since clamping would let it through to the integer
  // cast.
  const float fx = std::isnan(x) ? float(clamp.x0) : std::clamp(x - 0.5f, float(clamp.x0), X);
  const float fy = std::isnan(y) ? float(clamp.y0) : std::clamp(y - 0.5f, float(clamp.y0), Y);
  const float flx = std::floor(fx);
  const float fly = std::floor(fy);
  const auto x0 = std::int64_t(flx);
  const auto y0 = std::int64_t(fly);
  const std::int64_t x1 = std::min<std::int64_t>(clamp.x1 - 1, x0 + 1);
  const std::int64_t y1 = std::min<std::int64_t>(clamp.y1 - 1, y0 + 1);
  const float tx = fx - flx;
  const float ty = fy - fly;
  const std::int64_t xs[4] = {x0, x1, x0, x1};
  const std::int64_t ys[4] = {y0, y0, y1, y1};
  const float w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  const std::size_t c = image.channels;
  const std::size_t n = std::min(acc.size(), c);
  for (int k = 0; k < 4; ++k) {
    // A tap outside the image adds nothing, and the other weights are not scaled up to make good
    // its share.
    if (!(w[k] > 0.0f) || !image.covers(xs[k], ys[k])) continue;
    const float* px = image.samples.data() + image.index(xs[k], ys[k]);
    if (premultiply && c >= 2) {
      const float wa = w[k] * px[c - 1];
      for (std::size_t j = 0; j + 1 < c && j < n; ++j) acc[j] += wa * px[j];
      if (c - 1 < n) acc[c - 1] += wa;
    } else {
      for (std::size_t j = 0; j < n; ++j) acc[j] += w[k] * px[j];
    }
  }
}

float luma(corvanthel_color::ColorMode mode, bool alpha, std::span<const float> pixel) {
  using corvanthel_color::ColorMode;
  auto at = [&](std::size_t i) { return i < pixel.size() ? pixel[i] : 0.0f; };
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Lab: return at(0);
    case ColorMode::Rgb: return 0.299f * at(0) + 0.587f * at(1) + 0.114f * at(2);
    default: break;
  }
  // Missing channels read as zero.
  std::array<float, 8> values{};
  std::copy_n(pixel.begin(), std::min(pixel.size(), values.size()), values.begin());
  const auto rgba = corvanthel_raster::to_rgba(
      {mode, corvanthel_color::SampleType::F32, alpha},
      std::span<const float>(values.data(), corvanthel_color::channels(mode) + (alpha ? 1 : 0)));
  return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
}

}  // namespace corvanthel_algo::fxutil
