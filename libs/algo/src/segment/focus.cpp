/*
 * Selects the part of a region that is in focus. focus_area samples the region at a reduced scale,
 * and sharpness rates the pixels by how strongly brightness bends around them. The ratings are
 * thresholded into a binary mask, which a guided filter aligns with the image colours before
 * clean_mask tidies it. The soft low-resolution result is then interpolated back to full size as
 * bytes. An empty rating list or an empty cleaned mask ends the path with no selection.
 */
#include "corvanthel_algo/segment/focus.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/float_order.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::segment::focus {
namespace {

constexpr std::size_t kBudget = 1000000;

// NaN fails the first comparison and comes out as lo, so a NaN range or noise acts as 0.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

}  // namespace

std::vector<float> sharpness(const RgbImage& image, float noise) {
  const std::size_t w = image.width, h = image.height;
  std::size_t n = 0;
  if (__builtin_mul_overflow(w, h, &n) || n == 0 || image.pixels.size() < n) return {};
  std::vector<float> g(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Rgb& p = image.pixels[i];
    g[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  }
  std::vector<float> lap(n);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // At the border the pixel stands in for its missing neighbour, which adds no difference of
      // its own.
      const float left = g[x == 0 ? i : i - 1], right = g[x + 1 == w ? i : i + 1];
      const float up = g[y == 0 ? i : i - w], down = g[y + 1 == h ? i : i + w];
      // Absolute values are taken per axis so that opposite bends add up: +0.2 across and -0.2
      // down give 0.4, not 0.
      lap[i] = std::abs(2.0f * g[i] - left - right) + std::abs(2.0f * g[i] - up - down);
    }
  const std::size_t r = std::max<std::size_t>(std::min(w, h) / 60, 3);
  std::vector<float> m = matting::box_mean(lap, w, h, r);
  std::vector<std::int32_t> keys(n);
  // Integer keys give nth_element a strict order even if a mean is NaN; comparing floats directly
  // would not.
  for (std::size_t i = 0; i < n; ++i) keys[i] = total_order_key(m[i]);
  // The 99th percentile position, so a few extreme pixels don't set the scale: 200 pixels give
  // index 198.
  const std::size_t k = std::min(std::size_t(float(n) * 0.99f), n - 1);
  std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(k), keys.end());
  const std::int32_t key = keys[k];
  const float p = from_total_order_key(key);
  const float nz = clampf(noise, 0, 1) * 0.5f;
  const float pp = std::fmax(p, 1e-6f);
  const float q = std::max(1.0f - nz, 0.001f);
  // Noise 0.5 makes nz 0.25, so a mean at half the percentile becomes (0.5 - 0.25) / 0.75, about
  // 0.33.
  for (float& v : m) v = std::fmax(std::fmin(v / pp, 1.0f) - nz, 0.0f) / q;
  return m;
}

std::optional<selection::MaskRegion> focus_area(const Sampler& sampler, const Rect& region,
                                                float range, float noise) {
  if (region.width() <= 3 || region.height() <= 3) return std::nullopt;
  const std::size_t f = working_factor(region, kBudget);
  const RgbImage image = sampler.rgb_scaled(region, f);
  const std::size_t w = image.width, h = image.height;
  const std::vector<float> s = sharpness(image, noise);
  if (s.empty()) return std::nullopt;
  const float open = 1.0f - clampf(range, 0, 1);
  // A wider range lowers the threshold quadratically: range 0 gives 0.95, 0.5 gives 0.275 and 1
  // gives 0.05.
  const float t = open * open * 0.9f + 0.05f;
  std::vector<float> m0(w * h);
  for (std::size_t i = 0; i < m0.size(); ++i) m0[i] = s[i] >= t ? 1.0f : 0.0f;
  const std::size_t radius = std::max<std::size_t>(std::min(w, h) / 2 / 25, 2);
  std::vector<float> m1 = matting::guided_filter_color(image, m0, radius, 0.01f);
  std::vector<std::uint8_t> hard(w * h);
  for (std::size_t i = 0; i < hard.size(); ++i) hard[i] = m1[i] >= 0.5f;
  const std::vector<std::uint8_t> d = clean_mask(hard, w, h, 0.05f, 0.02f);
  if (std::find(d.begin(), d.end(), 1) == d.end()) return std::nullopt;
  // Moves each soft value to the side of 0.5 that the cleaned mask chose: a filled hole at 0.2
  // rises to 0.5, a removed speck at 0.8 drops to 0.5.
  for (std::size_t i = 0; i < m1.size(); ++i)
    m1[i] = d[i] ? clampf(m1[i], 0.5f, 1.0f) : clampf(m1[i], 0.0f, 0.5f);

  const auto rw = std::size_t(region.width()), rh = std::size_t(region.height());
  std::vector<std::uint8_t> bytes(rw * rh);
  const float ff = float(f);
  photo_util::par_rows(bytes, rw, [&](std::size_t y, std::span<std::uint8_t> row) {
    // Maps pixel centres, not corners: with factor 4, row 6 lands at 1.125, which blends rows 1
    // and 2 with weight 0.125 on the second.
    const float v = clampf((float(y) + 0.5f) / ff - 0.5f, 0, float(h - 1));
    const auto y0 = std::size_t(v), y1 = std::min(y0 + 1, h - 1);
    const float b = v - float(y0);
    for (std::size_t x = 0; x < rw; ++x) {
      const float u = clampf((float(x) + 0.5f) / ff - 0.5f, 0, float(w - 1));
      const auto x0 = std::size_t(u), x1 = std::min(x0 + 1, w - 1);
      const float a = u - float(x0);
      const float top = m1[y0 * w + x0] * (1 - a) + m1[y0 * w + x1] * a;
      const float bottom = m1[y1 * w + x0] * (1 - a) + m1[y1 * w + x1] * a;
      const float s_ = top * (1 - b) + bottom * b;
      // Narrows the soft edge: values up to 1/3 become 0, values from 2/3 become 1, and 0.5 stays
      // put.
      const float steep = clampf((s_ - 0.5f) * 3.0f + 0.5f, 0, 1);
      row[x] = std::uint8_t(std::min(std::round(steep * 255.0f), 255.0f));
    }
  });
  return trim_region(selection::MaskRegion{std::move(bytes), region});
}

}  // namespace corvanthel_algo::segment::focus
