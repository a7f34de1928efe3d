/*
 * Selects the sky in a picture by colour, smoothness and contact with the top edge. `select_sky`
 * reads a reduced copy of the rectangle, has `sky_mask_low` build a yes-or-no mask there, and
 * refines it at full size, tile by tile, against the luma of the real pixels. The low mask takes
 * its scores from `likelihood`, grows from the top rows by flood fill, and then uses a colour
 * model of the pixels found to pick up separate patches. An empty result from an early stage ends
 * the later ones.
 */
#include "corvanthel_algo/segment/sky.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/tiling.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::segment::sky {
namespace {

using corvanthel_base::saturating_cast;

constexpr std::size_t kBudget = 160000;
constexpr std::int32_t kTile = 256;

// Unlike with `std::clamp`, a NaN fails the first test and comes out as `lo`, so the casts to
// integers further down get a value in range.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// Smoothstep of x over 0..1.
float smooth(float x) {
  const float s = clampf(x, 0, 1);
  return s * s * (3.0f - 2.0f * s);
}

float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Negative log-likelihood of a colour, held within -50..200 with NaN counted as the worst, so the
// sort and the limit in `sky_mask_low` meet no NaN.
float cost(const gmm::Gmm& model, const Rgb& c) {
  const double v = -gmm::Gmm::log_prob(model, c);
  return float(std::isnan(v) ? 200.0 : std::clamp(v, -50.0, 200.0));
}

// The likelihood threshold 0.12..0.72 of a user threshold 0..100.
float level(float threshold) { return clampf(threshold, 0, 100) / 100.0f * 0.6f + 0.12f; }

}  // namespace

// Scores a colour from 0 to 1 by the best of three kinds of sky, with the warm kind capped at 0.6.
// The colour (0.3, 0.5, 0.9) passes all three blue ramps in full and scores 1; white scores 1
// through `grey`.
float colour_prior(const Rgb& c) {
  const float r = c[0], g = c[1], b = c[2], y = luma(c);
  // The factors multiply, so one failed condition rules blue out. Credit is full once blue reaches
  // green and gone when green leads by 0.12.
  const float blue = smooth((b - r - 0.02f) / 0.099999994f) * smooth((b - g + 0.12f) / 0.12f) *
                     smooth((y - 0.18f) / 0.22f);
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // Saturation less a free allowance of 0.12, so the grey score fades between saturation 0.12 and
  // 0.30. Near-black gets a fixed value to avoid dividing by zero.
  const float sigma = hi <= 0.0001f ? -0.12f : (hi - lo) / hi - 0.12f;
  const float grey = smooth((y - 0.5f) * 4.0f) * (1.0f - smooth(sigma / 0.18f));
  // Warm credit fades as green pulls ahead of blue, starting at a gap of 0.25 and reaching none at
  // 0.45.
  const float warm = 0.6f * smooth((y - 0.55f) * 4.0f) * smooth((r - b) / 0.1f) *
                     (1.0f - smooth(((g - b) - 0.2f - 0.05f) / 0.2f));
  return std::max({blue, grey, warm});
}

// Multiplies the colour score by a smoothness factor, so sky-coloured but textured areas score
// low. A zero-sized, overflowing or short image gives an empty vector, which `sky_mask_low` treats
// as failure.
std::vector<float> likelihood(const RgbImage& image) {
  const std::size_t w = image.width, h = image.height;
  std::size_t n = 0;
  if (__builtin_mul_overflow(w, h, &n) || n == 0 || image.pixels.size() < n) return {};
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = luma(image.pixels[i]);
  std::vector<float> g(n);
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t cl = c == 0 ? 0 : c - 1, cr = std::min(c + 1, w - 1);
      const std::size_t ru = r == 0 ? 0 : r - 1, rd = std::min(r + 1, h - 1);
      auto at = [&](std::size_t rr, std::size_t cc) { return y[rr * w + cc]; };
      // Sobel differences with the border repeated. The weights sum to 4 over a span of 2 pixels,
      // so the factor 0.125 restores luma per pixel: a ramp of 0.1 gives gx = 0.8 and then 0.1.
      const float gx = (at(ru, cr) + 2.0f * at(r, cr) + at(rd, cr)) -
                       (at(ru, cl) + 2.0f * at(r, cl) + at(rd, cl));
      const float gy = (at(rd, cl) + 2.0f * at(rd, c) + at(rd, cr)) -
                       (at(ru, cl) + 2.0f * at(ru, c) + at(ru, cr));
      g[r * w + c] = std::sqrt(gx * gx + gy * gy) * 0.125f;
    }
  // Averaging judges texture over an area and not at a single pixel. Up to 0.015 the colour score
  // is kept whole, at 0.0425 it is halved, and from 0.07 it is 0.
  const std::vector<float> texture = matting::box_mean(g, w, h, 2);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = colour_prior(image.pixels[i]) * (1.0f - smooth((texture[i] - 0.015f) / 0.055f));
  return out;
}

std::optional<std::vector<std::uint8_t>> sky_mask_low(const RgbImage& image, float threshold) {
  const std::size_t w = image.width, h = image.height;
  if (w <= 1 || h <= 1) return std::nullopt;
  const std::vector<float> l = likelihood(image);
  if (l.empty()) return std::nullopt;
  const float t = level(threshold);
  const std::size_t n = w * h;
  std::vector<std::uint8_t> sky(n, 0);
  std::vector<std::size_t> stack;
  // The top fortieth of the rows, but at least one, supplies the seeds: 400 rows give a band of
  // 10.
  const std::size_t band = std::max<std::size_t>(1, h / 40) * w;
  for (std::size_t i = 0; i < band; ++i)
    if (l[i] > t) {
      sky[i] = 1;
      stack.push_back(i);
    }
  // Fewer than 5 percent seeds in the band counts as no sky: at 400 by 400 the band holds 4000
  // pixels and needs 200.
  if (stack.size() * 20 < band) return std::nullopt;
  auto dist = [&](std::size_t a, std::size_t b) {
    const Rgb &p = image.pixels[a], &q = image.pixels[b];
    const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  };
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    const std::size_t x = p % w, y = p / w;
    // The colour is compared with the neighbour and not with a seed, so the fill can follow a slow
    // gradient but stops at a step of 0.12. Marking before pushing puts a pixel on the stack at
    // most once.
    auto visit = [&](std::size_t q) {
      if (!sky[q] && l[q] > t && dist(q, p) < 0.12f) {
        sky[q] = 1;
        stack.push_back(q);
      }
    };
    if (x > 0) visit(p - 1);
    if (x + 1 < w) visit(p + 1);
    if (y > 0) visit(p - w);
    if (y + 1 < h) visit(p + w);
  }
  std::vector<Rgb> colours;
  for (std::size_t i = 0; i < n; ++i)
    if (sky[i]) colours.push_back(image.pixels[i]);
  // The fill cannot reach sky cut off from the top, so a model of its colours looks for such
  // patches. With fewer than 16 pixels, or a failed fit, the fill is used as it is.
  if (colours.size() >= 16) {
    if (const auto model = gmm::Gmm::fit_em(subsample(colours, 4000), 3, 3, 0.0001f)) {
      const std::vector<Rgb> few = subsample(colours, 2000);
      std::vector<float> costs(few.size());
      for (std::size_t i = 0; i < few.size(); ++i) costs[i] = cost(*model, few[i]);
      std::sort(costs.begin(), costs.end(), [](float a, float b) {
        auto key = [](float v) {
          const auto bits = std::bit_cast<std::int32_t>(v);
          // Compares floats as integers in a total order. Flipping the lower 31 bits of a negative
          // makes larger magnitudes sort lower, so -50 comes before -1.
          return bits < 0 ? std::int32_t(bits ^ 0x7FFFFFFF) : bits;
        };
        return key(a) < key(b);
      });
      const std::size_t m = costs.size();
      // The cost that about 95 percent of the sampled sky pixels stay within: 2000 costs give
      // index 1900.
      const float limit = costs[std::min(m - 1, 95 * m / 100)];
      // These pixels have no link to the fill, so they must beat the threshold by a further 0.1 as
      // well as match the model.
      for (std::size_t i = 0; i < n; ++i)
        if (!sky[i] && l[i] > t + 0.1f && cost(*model, image.pixels[i]) <= limit) sky[i] = 1;
    }
  }
  std::vector<std::uint8_t> mask = clean_mask(sky, w, h, 0.002f, 0.01f);
  if (std::find(mask.begin(), mask.end(), 1) == mask.end()) return std::nullopt;
  return mask;
}

// Returns coverage from 0 to 255 at full size. `softness` widens the filter radius, the filter's
// `eps` and the final ramp together.
std::optional<selection::MaskRegion> select_sky(const Sampler& sampler, const Rect& rect,
                                                float threshold, float softness) {
  if (rect.width() <= 3 || rect.height() <= 3) return std::nullopt;
  const std::size_t f = working_factor(rect, kBudget);
  const RgbImage low = sampler.rgb_scaled(rect, f);
  const auto flags = sky_mask_low(low, threshold);
  if (!flags) return std::nullopt;
  const std::size_t lw = low.width, lh = low.height;
  std::vector<float> m(flags->size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = (*flags)[i] ? 1.0f : 0.0f;

  const float soft = clampf(softness, 0, 100) / 100.0f;
  // One low pixel covers `f` full-size pixels, so the filter radius scales with `f`: f = 4 and
  // softness 50 give (1 + 1) * 4 = 8.
  const auto r = std::max<std::uint64_t>(
      3, saturating_cast<std::uint64_t>(std::ceil((2.0f * soft + 1.0f) * float(f))));
  const auto grow = saturating_cast<std::int32_t>(double(r));
  const float eps = 0.004f * soft + 0.0001f;
  // Half-width of the final ramp around 0.5: softness 0 stretches 0.42..0.58 to full range,
  // softness 100 uses all of 0..1.
  const float c = 0.42f * soft + 0.08f;
  const float ff = float(f);

  const std::int64_t rw = rect.width(), rh = rect.height();
  const std::vector<Rect> tiles = tiles_of(rect, kTile);
  // The early return for tiles without sky relies on this zero fill.
  std::vector<std::uint8_t> bytes(std::size_t(rw * rh), 0);
  photo_util::par_for(tiles.size(), [&](std::size_t index) {
    const Rect& t = tiles[index];
    // Widening the tile by the radius gives the filter pixels from across the tile's edges; only
    // `t` itself is written back.
    const Rect x = grown(t, grow).intersect(rect);
    const auto ew = std::size_t(x.width()), eh = std::size_t(x.height());
    std::vector<float> up(ew * eh);
    float lo = INFINITY, hi = -INFINITY;
    for (std::size_t j = 0; j < eh; ++j) {
      // Bilinear enlargement aligned on pixel centres: with f = 4, offset 5 maps to 5.5 / 4 - 0.5
      // = 0.875, so low row 1 weighs 0.875 and row 0 weighs 0.125. Offset 0 maps to -0.375, where
      // clamping makes both rows 0.
      const float v = (float(std::int64_t(x.y0) + std::int64_t(j) - rect.y0) + 0.5f) / ff - 0.5f;
      const float fy = std::floor(v), b = v - fy;
      const auto y0 = std::size_t(clampf(fy, 0, float(lh - 1)));
      const auto y1 = std::size_t(clampf(fy + 1, 0, float(lh - 1)));
      for (std::size_t i = 0; i < ew; ++i) {
        const float u = (float(std::int64_t(x.x0) + std::int64_t(i) - rect.x0) + 0.5f) / ff - 0.5f;
        const float fx = std::floor(u), a = u - fx;
        const auto x0 = std::size_t(clampf(fx, 0, float(lw - 1)));
        const auto x1 = std::size_t(clampf(fx + 1, 0, float(lw - 1)));
        const float value = (m[y0 * lw + x0] * (1 - a) + m[y0 * lw + x1] * a) * (1 - b) +
                            (m[y1 * lw + x0] * (1 - a) + m[y1 * lw + x1] * a) * b;
        up[j * ew + i] = value;
        lo = std::min(lo, value);
        hi = std::max(hi, value);
      }
    }
    auto write = [&](auto&& value) {
      for (std::int32_t py = t.y0; py < t.y1; ++py)
        for (std::int32_t px = t.x0; px < t.x1; ++px)
          bytes[std::size_t(py - rect.y0) * std::size_t(rw) + std::size_t(px - rect.x0)] =
              value(std::size_t(py - x.y0) * ew + std::size_t(px - x.x0));
    };
    // If the tile and its margin lie wholly inside or outside the mask there is no border to
    // refine, so the full-size read and the filter are skipped.
    if (lo >= 1.0f) return write([](std::size_t) { return std::uint8_t(255); });
    if (hi <= 0.0f) return;  // already 0
    const RgbImage image = sampler.rgb(x);
    std::vector<float> y(ew * eh);
    for (std::size_t k = 0; k < y.size() && k < image.pixels.size(); ++k)
      y[k] = luma(image.pixels[k]);
    const std::vector<float> q = matting::guided_filter_gray(y, up, ew, eh, std::size_t(r), eps);
    write([&](std::size_t k) {
      // The filter can overshoot 0..1, so the value is clamped before the smoothstep and the
      // conversion to a byte.
      const float alpha = clampf((q[k] - (0.5f - c)) / ((0.5f + c) - (0.5f - c)), 0, 1);
      return std::uint8_t(
          std::min(std::round(alpha * alpha * (3.0f - 2.0f * alpha) * 255.0f), 255.0f));
    });
  });
  return trim_region(selection::MaskRegion{std::move(bytes), rect});
}

}  // namespace corvanthel_algo::segment::sky
