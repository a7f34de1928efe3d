/*
 * Reads rectangles as RGB pictures laid over mid grey, shrinks them by whole factors and thins
 * colour samples. rgb_scaled reads its rectangle in bands through rgb and averages each with
 * downsample; for a surface, rgb itself goes through rgba and flatten. The sides of a shrunken
 * picture round up, so partial edge blocks keep a pixel.
 */
#include "corvanthel_algo/segment/mod.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo::segment {

namespace {

std::size_t extent(std::int32_t lo, std::int32_t hi) {
  // Widened before subtracting, since hi - lo can overflow 32 bits; an inverted range counts as
  // empty.
  return hi > lo ? static_cast<std::size_t>(static_cast<std::int64_t>(hi) - lo) : 0;
}

std::size_t ceil_div(std::size_t a, std::size_t b) { return a / b + (a % b != 0 ? 1 : 0); }

float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN gives 0

}  // namespace

RgbImage RgbImage::downsample(const RgbImage& image, std::size_t f) {
  if (f <= 1) return image;
  const std::size_t w = image.width, h = image.height;
  RgbImage out;
  out.width = ceil_div(w, f);
  out.height = ceil_div(h, f);
  out.pixels.assign(out.width * out.height, Rgb{0.0f, 0.0f, 0.0f});
  // With fewer pixels than the size claims, the result stays black instead of reading past the
  // end.
  if (image.pixels.size() < w * h) return out;
  for (std::size_t oy = 0; oy < out.height; ++oy)
    for (std::size_t ox = 0; ox < out.width; ++ox) {
      float r = 0.0f, g = 0.0f, b = 0.0f, count = 0.0f;
      // Edge blocks are cut short: at width 10 and f = 4 the last holds columns 8 and 9, so sums
      // are divided by the pixels counted, not by f × f.
      for (std::size_t y = oy * f; y < std::min(h, (oy + 1) * f); ++y)
        for (std::size_t x = ox * f; x < std::min(w, (ox + 1) * f); ++x) {
          const Rgb& p = image.pixels[y * w + x];
          r += p[0];
          g += p[1];
          b += p[2];
          count += 1.0f;
        }
      out.pixels[oy * out.width + ox] = {r / count, g / count, b / count};
    }
  return out;
}

RgbImage flatten(const std::vector<std::array<float, 4>>& rgba, std::size_t w, std::size_t h) {
  RgbImage out;
  out.width = w;
  out.height = h;
  out.pixels.resize(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const float a = unit(rgba[i][3]);
    // Alpha 0.25 with a channel of 1 gives 0.375 + 0.25 = 0.625; a NaN alpha gives plain grey.
    for (int c = 0; c < 3; ++c) out.pixels[i][c] = (1.0f - a) * 0.5f + a * unit(rgba[i][c]);
  }
  return out;
}

RgbImage Sampler::rgb_scaled(const Rect& rect, std::size_t f) const {
  if (f <= 1) return rgb(rect);
  const std::size_t w = extent(rect.x0, rect.x1), h = extent(rect.y0, rect.y1);
  const std::size_t ow = ceil_div(w, f), oh = ceil_div(h, f);
  // Output rows per band: f = 10 gives 7, or 70 source rows. Bands start at multiples of f, so
  // their blocks match those of the undivided picture.
  const std::size_t band = std::max<std::size_t>(1, ceil_div(64, f));
  std::vector<RgbImage> bands(ceil_div(oh, band));
  photo_util::par_for(bands.size(), [&](std::size_t b) {
    const std::int64_t top = rect.y0 + static_cast<std::int64_t>(f * b * band);
    const std::int64_t bottom = std::min<std::int64_t>(
        rect.y1, rect.y0 + static_cast<std::int64_t>(f * std::min(oh, (b + 1) * band)));
    const Rect part{rect.x0, static_cast<std::int32_t>(top), rect.x1,
                    static_cast<std::int32_t>(bottom)};
    bands[b] = RgbImage::downsample(rgb(part), f);
  });
  RgbImage out;
  out.width = ow;
  out.height = oh;
  out.pixels.reserve(ow * oh);
  for (const RgbImage& b : bands)
    out.pixels.insert(out.pixels.end(), b.pixels.begin(), b.pixels.end());
  return out;
}

std::vector<std::array<float, 4>> SurfaceSampler::rgba(const Rect& rect) const {
  const std::size_t w = extent(rect.x0, rect.x1), h = extent(rect.y0, rect.y1);
  std::vector<std::array<float, 4>> out(w * h);
  if (!out.empty()) surface_.read_rgba_with(rect, out, corvanthel_raster::to_rgba);
  return out;
}

RgbImage SurfaceSampler::rgb(const Rect& rect) const {
  return flatten(rgba(rect), extent(rect.x0, rect.x1), extent(rect.y0, rect.y1));
}

std::vector<Rgb> subsample(const std::vector<Rgb>& samples, std::size_t max) {
  const std::size_t n = samples.size();
  if (n <= max) return samples;
  // Rounded up to keep within a nonzero max: 10 samples with max 4 step by 3, taking 0, 3, 6 and
  // 9. A max of 0 still keeps the first.
  const std::size_t step = ceil_div(n, std::max<std::size_t>(max, 1));
  std::vector<Rgb> out;
  out.reserve((n - 1) / step + 1);
  for (std::size_t i = 0; i < n; i += step) out.push_back(samples[i]);
  return out;
}

std::size_t working_factor(const Rect& rect, std::size_t budget) {
  const double area = static_cast<double>(rect.area());
  // Shrinking divides the area by about f squared, hence the root: area 1000 with budget 250 gives
  // 2.
  const double f =
      std::ceil(std::sqrt(area / static_cast<double>(std::max<std::size_t>(budget, 1))));
  return f > 1.0 ? static_cast<std::size_t>(f) : 1;
}

}  // namespace corvanthel_algo::segment
