// The haze and detail stages of a camera raw development: dark-channel dehaze on a grid of at
// most 768 cells along the longer side, and noise reduction and sharpening on a luminance and
// two colour-difference planes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/float_order.hpp"
#include "corvanthel_base/saturating.hpp"
#include "raw_develop/camera_raw_stages.hpp"

namespace corvanthel_algo::camera_raw {

namespace {

// In place, the minimum over a square of radius r, rows then columns; the window shrinks at the
// borders.
void erode(std::vector<float>& v, std::size_t w, std::size_t h, std::size_t r) {
  // Each pass needs its neighbours' values from before that pass, so rows go from v into tmp and
  // columns from tmp back into v. The minimum of the row minima is the minimum over the whole
  // square.
  std::vector<float> tmp(v.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float m = v[y * w + x];
      for (std::size_t k = x > r ? x - r : 0; k <= std::min(w - 1, x + r); ++k)
        m = std::min(m, v[y * w + k]);
      tmp[y * w + x] = m;
    }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float m = tmp[y * w + x];
      for (std::size_t k = y > r ? y - r : 0; k <= std::min(h - 1, y + r); ++k)
        m = std::min(m, tmp[k * w + x]);
      v[y * w + x] = m;
    }
}

}  // namespace

// Estimates on a coarse grid how much haze covers each cell, then applies that to the full-size
// pixels. The steps are: cell means, their darkest channel, the haze colour from the haziest
// cells, a transmission map smoothed along luminance edges, and a blend per pixel.
void dehaze(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s) {
  const std::size_t maxdim = std::max(width, height);
  // Side of a square cell in pixels, rounded up: a longer side of 768 gives 1, and 4000 gives 4767
  // / 768 = 6, hence 667 cells.
  const std::size_t f = std::max<std::size_t>(1, (maxdim + 767) / 768);
  // Rounded up too, so the last column and row of cells may cover fewer pixels, which is why count
  // is kept for each cell.
  const std::size_t sw = (width + f - 1) / f, sh = (height + f - 1) / f, n = sw * sh;
  std::vector<float> mean(n * 3, 0.0f), count(n, 0.0f);
  // One task per row of cells, which alone writes those cells; within it pixels are added in
  // row order as on one thread.
  photo_util::par_for(sh, [&](std::size_t cell_row) {
    for (std::size_t y = cell_row * f; y < std::min(height, (cell_row + 1) * f); ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t c = (y / f) * sw + x / f;
        const float* p = px.data() + (y * width + x) * 4;
        // Clamped for the estimate only; the pixels keep values outside 0..1 until the blend at
        // the end.
        for (int k = 0; k < 3; ++k) mean[c * 3 + k] += clamp_unit(p[k]);
        count[c] += 1.0f;
      }
  });
  std::vector<float> dark(n);
  for (std::size_t c = 0; c < n; ++c) {
    for (int k = 0; k < 3; ++k) mean[c * 3 + k] /= std::max(count[c], 1.0f);
    dark[c] = std::min({mean[c * 3], mean[c * 3 + 1], mean[c * 3 + 2]});
  }
  // The window grows with the grid: 768 cells give a radius of 12, and small grids stop at 2.
  const std::size_t r = std::max<std::size_t>(std::max(sw, sh) / 60, 2);
  erode(dark, sw, sh, r);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t(0));
  // Haziest cells first. Cells that tie keep their grid order, so the choice below is the same on
  // each run.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(dark[a]) > total_order_key(dark[b]);
  });
  // One cell in a thousand, at least one: a grid of 768 × 512 takes 393. Their mean becomes the
  // haze colour.
  const std::size_t k = std::max<std::size_t>(n / 1000, 1);
  float atm[3] = {0, 0, 0};
  for (std::size_t i = 0; i < k; ++i)
    for (int c = 0; c < 3; ++c) atm[c] += mean[order[i] * 3 + c];
  // The floor of 0.2 limits the divisions by atm below when the whole image is dark.
  for (float& a : atm) a = std::max(a / static_cast<float>(k), 0.2f);
  std::vector<float> raw(n), guide(n);
  for (std::size_t c = 0; c < n; ++c) {
    raw[c] = std::min({mean[c * 3] / atm[0], mean[c * 3 + 1] / atm[1], mean[c * 3 + 2] / atm[2]});
    guide[c] = luma709(mean[c * 3], mean[c * 3 + 1], mean[c * 3 + 2]);
  }
  erode(raw, sw, sh, r);
  // A cell as bright as the haze colour in its darkest channel gets 0.05, and a cell with a black
  // channel gets 1. Brighter cells can fall below 0, which the clamp after interpolation catches.
  for (float& t : raw) t = 1.0f - 0.95f * t;
  const std::vector<float> trans = guided(guide, raw, sw, sh, 2 * r, 0.001f);
  const float amount = s.dehaze / 100.0f, ff = static_cast<float>(f);
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* p) {
    // Maps the pixel's centre to cell centres: with f = 4, row 5 gives 5.5 / 4 − 0.5 = 0.875, so
    // cell rows 0 and 1 mix with fy = 0.875. The clamp holds the outermost half cells at the
    // border value.
    const float cy =
        std::clamp((static_cast<float>(y) + 0.5f) / ff - 0.5f, 0.0f, static_cast<float>(sh - 1));
    const auto y0 = static_cast<std::size_t>(cy);
    const std::size_t y1 = std::min(y0 + 1, sh - 1);
    const float fy = cy - static_cast<float>(y0);
    const float cx =
        std::clamp((static_cast<float>(x) + 0.5f) / ff - 0.5f, 0.0f, static_cast<float>(sw - 1));
    const auto x0 = static_cast<std::size_t>(cx);
    const std::size_t x1 = std::min(x0 + 1, sw - 1);
    const float fx = cx - static_cast<float>(x0);
    const float top = trans[y0 * sw + x0] + fx * (trans[y0 * sw + x1] - trans[y0 * sw + x0]);
    const float bottom = trans[y1 * sw + x0] + fx * (trans[y1 * sw + x1] - trans[y1 * sw + x0]);
    // The lower bound keeps the division by t from magnifying a difference from the haze colour
    // more than tenfold.
    const float t = clamp_to(top + fy * (bottom - top), 0.1f, 1.0f);
    // A positive amount moves the pixel towards its haze-free estimate. A negative one moves it
    // towards the haze colour, more where haze is already thick: at −100 the share is 0.475 for t
    // = 0.1 and 0.25 for t = 1.
    for (int c = 0; c < 3; ++c) {
      const float a = atm[c];
      if (amount >= 0.0f)
        p[c] = p[c] + amount * ((a + (p[c] - a) / t) - p[c]);
      else
        p[c] = p[c] + (a - p[c]) * (-amount) * 0.5f * (1.0f - 0.5f * t);
    }
  });
}

// Splits the pixels into luminance and two colour differences, so that each step touches only its
// own plane, then rebuilds the channels. Sharpening comes after noise reduction because it reads
// the Y that was already smoothed.
void detail(std::span<float> px, std::size_t width, std::size_t height, const CameraRaw& s) {
  const std::size_t n = width * height;
  const float scale = stage_scale(s);
  std::vector<float> Y(n), cb(n), cr(n);
  each_index(n, [&](std::size_t i) {
    const float* p = px.data() + i * 4;
    Y[i] = luma709(p[0], p[1], p[2]);
    cb[i] = p[2] - Y[i];
    cr[i] = p[0] - Y[i];
  });
  if (s.noise_luminance > 0.0f) {
    const float amount = s.noise_luminance / 100.0f;
    // At scale 1 an amount of 50 gives round(2.5) = 3 pixels. The cast saturates, so an extreme
    // scale cannot overflow the integer.
    const std::size_t radius = std::max<std::size_t>(
        corvanthel_base::saturating_cast<std::size_t>(std::round(scale * (1.0f + 3.0f * amount))),
        1);
    // The small term keeps eps above zero for tiny amounts.
    const float eps = (0.06f * amount) * (0.06f * amount) + 0.000001f;
    const std::vector<float> smooth = guided(Y, Y, width, height, radius, eps);
    // Share of the removed luminance detail that is put back: a half at a detail setting of 100.
    const float keep = s.noise_luminance_detail / 100.0f * 0.5f;
    each_index(n, [&](std::size_t i) { Y[i] = smooth[i] + (Y[i] - smooth[i]) * keep; });
  }
  if (s.noise_color > 0.0f) {
    const float sigma = std::max(scale * s.noise_color / 100.0f * 6.0f, 0.3f);
    const std::vector<float> cb2 = gauss(cb, width, height, sigma),
                             cr2 = gauss(cr, width, height, sigma);
    // Same idea for colour, but at most 30 percent returns.
    const float keep = s.noise_color_detail / 100.0f * 0.3f;
    each_index(n, [&](std::size_t i) {
      cb[i] = cb2[i] + (cb[i] - cb2[i]) * keep;
      cr[i] = cr2[i] + (cr[i] - cr2[i]) * keep;
    });
  }
  if (s.sharpen_amount > 0.0f) {
    const float sigma = std::max(scale * clamp_to(s.sharpen_radius, 0.5f, 3.0f), 0.3f);
    const std::vector<float> blurred = gauss(Y, width, height, sigma);
    // Stays empty when masking is off, which the sharpening loop reads as full strength
    // everywhere.
    std::vector<float> mask;
    if (s.sharpen_masking > 0.0f) {
      const std::vector<float> S = gauss(Y, width, height, std::max(scale, 0.5f));
      // Edge strength at which the mask is nearly open. Masking 50 gives 0.04: gradients up to
      // 0.02 are not sharpened, and from about 0.04 they are in full.
      const float k = s.sharpen_masking / 100.0f * 0.08f;
      mask.resize(n);
      photo_util::par_for(height, [&](std::size_t y) {
        // At the borders the pixel stands in for its missing neighbour, so the gradient becomes
        // one-sided there.
        const std::size_t ya = y > 0 ? y - 1 : 0, yb = std::min(y + 1, height - 1);
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t xa = x > 0 ? x - 1 : 0, xb = std::min(x + 1, width - 1);
          const float gx = S[y * width + xb] - S[y * width + xa];
          const float gy = S[yb * width + x] - S[ya * width + x];
          const float g = std::hypot(gx, gy);
          mask[y * width + x] = smooth01(clamp_unit((g - k / 2.0f) / (k / 2.0f + 0.0001f)));
        }
      });
    }
    // Below a detail of −10 (or for a NaN) the limit would turn negative and the clamp's bounds
    // cross: the limit stops at 0, which sharpens nothing.
    const float limit_raw = s.sharpen_detail / 100.0f * 0.3f + 0.03f;
    const float limit = limit_raw > 0.0f ? limit_raw : 0.0f;
    const float a = s.sharpen_amount / 100.0f * 1.2f;
    const float dw = s.sharpen_detail / 100.0f * 0.5f + 0.5f;
    each_index(n, [&](std::size_t i) {
      const float m = mask.empty() ? 1.0f : mask[i];
      // The limit caps the overshoot beside strong edges. Writing in place is fine because blurred
      // and mask were finished beforehand.
      Y[i] += clamp_to(Y[i] - blurred[i], -limit, limit) * dw * a * m;
    });
  }
  each_pixel_row(px, width, [&](std::size_t x, std::size_t y, float* p) {
    const std::size_t i = y * width + x;
    // Red and blue must be written before green, which is solved from them so that the pixel's
    // luminance comes out as Y[i]. Alpha is not touched.
    p[0] = Y[i] + cr[i];
    p[2] = Y[i] + cb[i];
    p[1] = (Y[i] - 0.2126f * p[0] - 0.0722f * p[2]) / 0.7152f;
  });
}

}  // namespace corvanthel_algo::camera_raw
