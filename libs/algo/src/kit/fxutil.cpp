#include "corvanthel_algo/fxutil.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "kit/box_lanes.hpp"

namespace corvanthel_algo::fxutil {

namespace {

// Lines a block of the passes holds side by side: 16 floats are one cache line of a row.
constexpr std::size_t kLanes = 16;
// At most this many values of a row block's lines (each of its two planes), so that a block of
// very long rows keeps to a few rows.
constexpr std::size_t kRowBlockValues = std::size_t(1) << 19;

void run_box_lanes(const float* in, float* out, std::size_t n, std::size_t lanes,
                   std::size_t radius, double* sums) {
  const double inv = 1.0 / double(2 * radius + 1);
  if (kernels::box_lane_levels().current() == corvanthel_base::simd::Level::Avx2)
    kernels::box_lanes_avx2(in, out, n, lanes, radius, inv, sums);
  else
    kernels::box_lanes_base(in, out, n, lanes, radius, inv, sums);
}

// Whether every one of the n values is +0. Lines of them are left alone by the passes below,
// which is exactly what the running means give (sums of +0 are +0, and so is a positive multiple
// of one): windows padded far past their content, as the largest blurs' are, are mostly such
// lines. A −0 is not skipped: its mean is +0.
bool all_positive_zero(const float* v, std::size_t n) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= std::bit_cast<std::uint32_t>(v[i]);
  return bits == 0;
}

// Two planes of n × lanes values, taken uninitialised, and the lanes' sums.
struct LaneScratch {
  std::unique_ptr<float[]> a, b;
  std::unique_ptr<double[]> sums;
  LaneScratch(std::size_t n, std::size_t lanes)
      : a(new float[n * lanes]), b(new float[n * lanes]), sums(new double[lanes]) {}
  // The passes of every non-zero radius in turn over the lines in `a`; the plane holding the
  // result.
  float* run(std::size_t n, std::size_t lanes, std::span<const std::size_t> radii) {
    float *from = a.get(), *to = b.get();
    for (std::size_t r : radii) {
      if (r == 0) continue;
      run_box_lanes(from, to, n, lanes, r, sums.get());
      std::swap(from, to);
    }
    return from;
  }
};

// The row passes of `radii` over every whole row of `buffer`, blocks of rows side by side in
// parallel: a block's rows are interleaved into lanes (row j, channel k at lane j × channels +
// k), run, and written back. `stop` is asked before each block; the blocks after a yes are left.
// The passes of a line depend on its values alone, so a row equal to the row above it, byte for
// byte, takes that row's result instead of a run of its own: a window padded far past its content
// by repeating its edge rows, as the largest blurs' are, runs its content rows and one of each
// edge. The blocks hold the other rows, the distinct ones.
void row_passes(std::span<float> buffer, std::size_t width, std::size_t channels,
                std::span<const std::size_t> radii, const TileStop& stop) {
  if (width == 0 || channels == 0) return;
  if (std::all_of(radii.begin(), radii.end(), [](std::size_t r) { return r == 0; })) return;
  const std::size_t row = width * channels;
  const std::size_t rows = buffer.size() / row;
  if (rows == 0) return;
  float* const base = buffer.data();
  std::vector<std::size_t> distinct;
  std::vector<std::uint8_t> repeats(rows, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    if (y > 0 && std::memcmp(base + y * row, base + (y - 1) * row, row * sizeof(float)) == 0)
      repeats[y] = 1;
    else
      distinct.push_back(y);
  }
  const std::size_t count = distinct.size();
  const std::size_t per =
      std::clamp<std::size_t>(std::min(kLanes / channels, kRowBlockValues / row), 1, count);
  const std::size_t blocks = (count + per - 1) / per;
  corvanthel_base::pool_for_runs(0, blocks, 1, [&](std::size_t first, std::size_t last) {
    LaneScratch scratch(width, per * channels);
    for (std::size_t block = first; block != last; ++block) {
      if (stop()) return;
      const std::size_t j0 = block * per, k = std::min(per, count - j0), m = k * channels;
      const auto line = [&](std::size_t j) { return base + distinct[j0 + j] * row; };
      bool zero = true;
      for (std::size_t j = 0; j < k && zero; ++j) zero = all_positive_zero(line(j), row);
      if (zero) continue;
      float* lanes = scratch.a.get();
      for (std::size_t j = 0; j < k; ++j) {
        const float* src = line(j);
        for (std::size_t x = 0; x < width; ++x)
          for (std::size_t c = 0; c < channels; ++c)
            lanes[x * m + j * channels + c] = src[x * channels + c];
      }
      const float* done = scratch.run(width, m, radii);
      for (std::size_t j = 0; j < k; ++j) {
        float* dst = line(j);
        for (std::size_t x = 0; x < width; ++x)
          for (std::size_t c = 0; c < channels; ++c)
            dst[x * channels + c] = done[x * m + j * channels + c];
      }
    }
  });
  for (std::size_t y = 1; y < rows; ++y)
    if (repeats[y]) std::memcpy(base + y * row, base + (y - 1) * row, row * sizeof(float));
}

// The column passes of `radii` over the columns first .. last − 1 of `height` rows, strips of
// kLanes values of a row side by side in parallel, `stop` asked before each strip.
void column_passes(std::span<float> buffer, std::size_t width, std::size_t height,
                   std::size_t channels, std::span<const std::size_t> radii, std::size_t first,
                   std::size_t last, const TileStop& stop) {
  if (height == 0 || width == 0 || channels == 0) return;
  if (buffer.size() < width * height * channels) return;
  if (std::all_of(radii.begin(), radii.end(), [](std::size_t r) { return r == 0; })) return;
  last = std::min(last, width);
  if (first >= last) return;
  const std::size_t row = width * channels, p0 = first * channels, p1 = last * channels;
  const std::size_t strips = (p1 - p0 + kLanes - 1) / kLanes;
  float* const base = buffer.data();
  corvanthel_base::pool_for_runs(0, strips, 1, [&](std::size_t first, std::size_t last) {
    LaneScratch scratch(height, std::min(kLanes, p1 - p0));
    for (std::size_t strip = first; strip != last; ++strip) {
      if (stop()) return;
      const std::size_t at = p0 + strip * kLanes, m = std::min(kLanes, p1 - at);
      float* lanes = scratch.a.get();
      for (std::size_t y = 0; y < height; ++y) std::copy_n(base + y * row + at, m, lanes + y * m);
      if (all_positive_zero(lanes, height * m)) continue;
      const float* done = scratch.run(height, m, radii);
      for (std::size_t y = 0; y < height; ++y) std::copy_n(done + y * m, m, base + y * row + at);
    }
  });
}

}  // namespace

corvanthel_base::simd::LevelSwitch& kernels::box_lane_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void kernels::box_lanes_base(const float* in, float* out, std::size_t n, std::size_t lanes,
                             std::size_t radius, double inv, double* sums) {
  box_lanes_any(in, out, n, lanes, radius, inv, sums);
}

void box_rows_n(std::span<float> buffer, std::size_t width, std::size_t channels,
                std::size_t radius) {
  const std::size_t radii[] = {radius};
  row_passes(buffer, width, channels, radii, TileStop::never());
}

void box_cols_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius, std::size_t first, std::size_t last) {
  const std::size_t radii[] = {radius};
  column_passes(buffer, width, height, channels, radii, first, last, TileStop::never());
}

void box_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                std::size_t channels, std::size_t radius) {
  box_rows_n(buffer, width, channels, radius);
  box_cols_n(buffer, width, height, channels, radius);
}

void gauss_blur_n(std::span<float> buffer, std::size_t width, std::size_t height,
                  std::size_t channels, float sigma, std::size_t first, std::size_t last,
                  const TileStop& stop) {
  if (!(sigma >= 0.3f)) return;
  const float v = 12.0f * sigma * sigma;
  float wf = std::floor(std::sqrt(v / 3.0f + 1.0f));
  // Widths beyond any buffer's extent blur no further; the cap keeps them integral.
  wf = std::min(wf, 1048575.0f);
  auto w = std::int64_t(wf);
  if (w % 2 == 0) --w;
  w = std::max<std::int64_t>(w, 1);
  const float wl = float(w);
  const float mf = std::round((v - 3.0f * wl * wl - 12.0f * wl - 9.0f) / (-4.0f * wl - 4.0f));
  const auto m = std::int64_t(std::isnan(mf) ? 0.0f : std::clamp(mf, 0.0f, 3.0f));
  std::array<std::size_t, 3> radii{};
  for (std::int64_t i = 0; i < 3; ++i)
    radii[std::size_t(i)] = std::size_t(((i < m ? w : w + 2) - 1) / 2);
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  row_passes(buffer, width, channels, radii, stop);
  column_passes(buffer, width, height, channels, radii, first, last, stop);
}

namespace {

// The colours of each pixel of `c` samples multiplied by its alpha (the last sample); nothing
// with fewer than two samples.
void premultiply_pixels(std::span<float> values, std::size_t c) {
  if (c < 2) return;
  for (std::size_t p = 0; p + c <= values.size(); p += c)
    for (std::size_t k = 0; k + 1 < c; ++k) values[p + k] *= values[p + c - 1];
}

}  // namespace

std::vector<float> premul_window(const Image& image, const corvanthel_geom::Rect& rect,
                                 bool premultiply) {
  std::vector<float> out = image.crop(rect);
  if (premultiply) premultiply_pixels(out, image.channels);
  return out;
}

// The values of the band of whole rows that `copy_in_bands` copies between two asks of `stop`.
constexpr std::size_t kBandValues = std::size_t(1) << 20;

bool copy_in_bands(std::span<const float> from, std::size_t row, std::size_t channels,
                   bool premultiply, std::vector<float>& out, const TileStop& stop) {
  out.clear();
  out.reserve(from.size());
  const std::size_t band =
      std::max<std::size_t>(kBandValues / std::max<std::size_t>(row, 1), 1) * row;
  for (std::size_t at = 0; at < from.size(); at += band) {
    if (stop()) return false;
    const std::size_t start = out.size();
    out.insert(out.end(), from.begin() + std::ptrdiff_t(at),
               from.begin() + std::ptrdiff_t(std::min(from.size(), at + band)));
    if (premultiply) premultiply_pixels(std::span<float>(out).subspan(start), channels);
  }
  return true;
}

void add_sample_premul(const Image& image, const corvanthel_geom::Rect& clamp, bool premultiply,
                       std::span<float> acc, float x, float y) {
  if (clamp.is_empty() || image.channels == 0) return;
  const float X = float(clamp.x1 - 1);
  const float Y = float(clamp.y1 - 1);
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
  std::array<float, 8> values{};
  std::copy_n(pixel.begin(), std::min(pixel.size(), values.size()), values.begin());
  const auto rgba = corvanthel_raster::to_rgba(
      {mode, corvanthel_color::SampleType::F32, alpha},
      std::span<const float>(values.data(), corvanthel_color::channels(mode) + (alpha ? 1 : 0)));
  return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
}

}  // namespace corvanthel_algo::fxutil
