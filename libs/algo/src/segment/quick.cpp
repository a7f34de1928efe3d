/*
 * Turns a brush stroke into a selection by using a graph cut to separate the colours under the
 * stroke from those far from it. `quick_select` reads a reduced window around the stroke, paints
 * the stroke as seeds, runs `segment` on that image and hands the flags to `finish_region`.
 * `segment` measures an edge-aware distance from the seeds, fits one colour mixture to the seeds
 * and one to the distant pixels, and turns these into per-pixel costs for the cut. `stroke_work`
 * estimates the painting effort from the same window without reading a pixel.
 */
#include "corvanthel_algo/segment/quick.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::segment::quick {
namespace {

using corvanthel_base::saturating_add;
using corvanthel_base::saturating_cast;

// Geodesic distance past which a pixel counts as a background sample; `segment` also uses it as
// the unit of its distance penalty.
constexpr float kFar = 0.06f;
constexpr float kInf = std::numeric_limits<float>::infinity();

float sq(float v) { return v * v; }

float sq_dist(const Rgb& a, const Rgb& b) {
  return sq(a[0] - b[0]) + sq(a[1] - b[1]) + sq(a[2] - b[2]);
}

// One pass of the three-tap box blur along every row or every column, edges repeating the pixel.
RgbImage blur_pass(const RgbImage& in, bool rows) {
  // A separate output image is needed because each mean reads unblurred neighbours, which an
  // in-place pass would already have overwritten.
  RgbImage out{std::vector<Rgb>(in.pixels.size()), in.width, in.height};
  const std::size_t w = in.width, h = in.height;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      const bool first = rows ? x == 0 : y == 0;
      const bool last = rows ? x + 1 == w : y + 1 == h;
      // A neighbour along a row is one element away, along a column `w` elements, so one loop
      // serves both directions.
      const std::size_t step = rows ? 1 : w;
      const Rgb& a = first ? in.pixels[i] : in.pixels[i - step];
      const Rgb& b = last ? in.pixels[i] : in.pixels[i + step];
      for (std::size_t c = 0; c < 3; ++c) out.pixels[i][c] = (a[c] + in.pixels[i][c] + b[c]) / 3.0f;
    }
  return out;
}

}  // namespace

// Blurring rows and then columns equals a 3 by 3 box mean, up to rounding. An image with fewer
// pixels than its size claims comes back unchanged, since `blur_pass` would read past its end.
RgbImage blur3(const RgbImage& image) {
  if (image.pixels.size() < image.width * image.height) return image;
  return blur_pass(blur_pass(image, true), false);
}

// Fallback colour model: a single component fitted to the eight corners of the RGB cube, so it
// spreads over all colours. `segment` uses it when a fit fails or there are too few background
// samples.
gmm::Gmm broad_model() {
  std::vector<Rgb> corners;
  // The three low bits of `i` pick the channels: 5 is binary 101 and gives {1, 0, 1}.
  for (int i = 0; i < 8; ++i)
    corners.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  auto model = gmm::Gmm::fit_em(corners, 1, 3, 0);
  // The corners are fixed, so no input can cause a failure here; it would be a programming error
  // and not a result to hand back.
  if (!model) corvanthel_base::panic("non-degenerate");
  return *model;
}

// Marks with 1 the pixels whose centre lies within `radius` of the line through `points`, plus the
// pixel that holds each point. Coordinates are in mask pixels, with pixel (x, y) centred at (x +
// 0.5, y + 0.5). No points or a zero dimension give an all-zero mask.
std::vector<std::uint8_t> stroke_mask(const std::vector<Point>& points, float radius,
                                      std::size_t width, std::size_t height) {
  std::vector<std::uint8_t> mask(width * height, 0);
  if (points.empty() || width == 0 || height == 0) return mask;
  const float r2 = radius * radius;
  auto paint = [&](const Point& a, const Point& b) {
    if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) ||
        !std::isfinite(b[1]))
      return;  // no distance to such a segment is ever finite
    // The scan covers the segment's box, widened by the radius and clipped to the mask. With
    // radius 0.75 around x = 2.5 it runs from floor(1.75) = 1 up to, but not including, ceil(3.25)
    // = 4. A plain cast of a far-off coordinate would be undefined, hence the saturating one.
    const auto x0 = std::max<std::int64_t>(
        0, saturating_cast<std::int64_t>(std::floor(std::min(a[0], b[0]) - radius)));
    const auto x1 = std::min<std::int64_t>(
        std::int64_t(width),
        saturating_cast<std::int64_t>(std::ceil(std::max(a[0], b[0]) + radius)));
    const auto y0 = std::max<std::int64_t>(
        0, saturating_cast<std::int64_t>(std::floor(std::min(a[1], b[1]) - radius)));
    const auto y1 = std::min<std::int64_t>(
        std::int64_t(height),
        saturating_cast<std::int64_t>(std::ceil(std::max(a[1], b[1]) + radius)));
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float l2 = dx * dx + dy * dy;
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) {
        const float qx = float(x) + 0.5f, qy = float(y) + 0.5f;
        // Projects the pixel centre onto the line and clamps to the segment's ends, which gives
        // the stroke round caps. A zero-length segment has `l2` 0 and takes `t` = 0 to avoid
        // dividing by zero.
        const float t =
            l2 > 0 ? std::clamp(((qx - a[0]) * dx + (qy - a[1]) * dy) / l2, 0.0f, 1.0f) : 0.0f;
        if (sq(a[0] + t * dx - qx) + sq(a[1] + t * dy - qy) <= r2)
          mask[std::size_t(y) * width + std::size_t(x)] = 1;
      }
  };
  // A lone point is painted as a segment from itself to itself, which leaves a disc.
  if (points.size() == 1)
    paint(points[0], points[0]);
  else
    for (std::size_t i = 0; i + 1 < points.size(); ++i) paint(points[i], points[i + 1]);
  // A radius under about 0.707, half a pixel's diagonal, can miss every centre: with radius 0.5, a
  // point at (0, 0) is 0.707 from the nearest one. Marking the point's own pixel keeps such a
  // point. The comparisons also reject NaN and infinite coordinates before the casts.
  for (const Point& p : points)
    if (p[0] >= 0 && p[1] >= 0 && std::floor(p[0]) < float(width) &&
        std::floor(p[1]) < float(height))
      mask[std::size_t(p[1]) * width + std::size_t(p[0])] = 1;
  return mask;
}

// Gives each pixel the cost of the cheapest path found from a seed, where smooth areas are almost
// free and colour edges are expensive. Seeds are 0, and without seeds all values stay infinite.
// The result has the length of `seeds`.
std::vector<float> geodesic(const RgbImage& image, const std::vector<std::uint8_t>& seeds) {
  const std::size_t w = image.width, h = image.height;
  std::vector<float> d(seeds.size(), kInf);
  // When the sizes do not agree the image cannot be walked, so seeds get 0 and the rest stay
  // infinitely far.
  if (w == 0 || h == 0 || image.pixels.size() < w * h || seeds.size() < w * h) {
    for (std::size_t i = 0; i < seeds.size(); ++i)
      if (seeds[i]) d[i] = 0;
    return d;
  }
  const RgbImage s = blur3(blur3(image));
  auto at = [&](std::size_t x, std::size_t y) -> const Rgb& { return s.pixels[y * w + x]; };
  std::vector<float> grad(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Differences span two pixels, so the squares are scaled by 0.25: a ramp of 0.1 per pixel in
      // one channel gives 0.2, then 0.04 * 0.25 = 0.01 and a gradient of 0.1. At a border the
      // pixel itself replaces the absent neighbour.
      const float gx = sq_dist(at(x == 0 ? x : x - 1, y), at(x + 1 == w ? x : x + 1, y));
      const float gy = sq_dist(at(x, y == 0 ? y : y - 1), at(x, y + 1 == h ? y : y + 1));
      grad[y * w + x] = std::sqrt(0.25f * (gx + gy));
    }

  // The noise level: twice the upper median gradient near the stroke, at least 0.03.
  std::vector<std::uint8_t> near(w * h, 0);
  // Marks the 5 by 5 block around each seed, clipped to the image. Testing `y < 2` first keeps the
  // unsigned subtraction from wrapping.
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      if (!seeds[y * w + x]) continue;
      for (std::size_t ny = y < 2 ? 0 : y - 2; ny <= std::min(h - 1, y + 2); ++ny)
        for (std::size_t nx = x < 2 ? 0 : x - 2; nx <= std::min(w - 1, x + 2); ++nx)
          near[ny * w + nx] = 1;
    }
  std::vector<float> g;
  for (std::size_t i = 0; i < w * h; ++i)
    if (near[i]) g.push_back(grad[i]);
  float noise = 0.03f;
  if (!g.empty()) {
    const auto mid = g.begin() + std::ptrdiff_t(g.size() / 2);
    // `nth_element` needs a consistent order, which plain `<` does not give once a NaN occurs;
    // `strong_order` ranks NaN as well. With 4 gradients `mid` is index 2, the third smallest.
    std::nth_element(g.begin(), mid, g.end(),
                     [](float a, float b) { return std::strong_order(a, b) < 0; });
    noise = std::max(2.0f * *mid, 0.03f);
  }
  std::vector<float> cost(w * h);
  // Gradients up to the noise level cost nothing, so grain like that near the stroke adds no
  // distance: with noise 0.03, a gradient of 0.05 costs 0.02.
  for (std::size_t i = 0; i < w * h; ++i) cost[i] = std::max(grad[i] - noise, 0.0f);

  for (std::size_t i = 0; i < w * h; ++i)
    if (seeds[i]) d[i] = 0;
  // Offers `p` the route through its neighbour `q`, priced at the mean of both costs, or that
  // times the square root of 2 on a diagonal. The added 1e-6 gives a step through flat colour a
  // positive price.
  auto relax = [&](std::size_t p, std::size_t q, bool diagonal) {
    float step = (cost[p] + cost[q]) * 0.5f + 1e-6f;
    if (diagonal) step *= 1.4142135f;
    d[p] = std::min(d[p], d[q] + step);
  };
  // A round sweeps from the top left and then back from the bottom right. Each sweep reads
  // neighbours it has already updated, so a distance can cross the whole image in one go. The
  // order of the loops and neighbours matters for this. A route with many turns may still end
  // above its true minimum after two rounds.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t p = y * w + x;
        if (x > 0) relax(p, p - 1, false);
        if (y > 0) {
          relax(p, p - w, false);
          if (x > 0) relax(p, p - w - 1, true);
          if (x + 1 < w) relax(p, p - w + 1, true);
        }
      }
    // The test compares before it decrements, so the body sees h - 1 down to 0 without the
    // unsigned index wrapping inside it.
    for (std::size_t y = h; y-- > 0;)
      for (std::size_t x = w; x-- > 0;) {
        const std::size_t p = y * w + x;
        if (x + 1 < w) relax(p, p + 1, false);
        if (y + 1 < h) {
          relax(p, p + w, false);
          if (x + 1 < w) relax(p, p + w + 1, true);
          if (x > 0) relax(p, p + w - 1, true);
        }
      }
  }
  return d;
}

// Needs `seeds` and `image.pixels` to hold at least width * height entries, since both are indexed
// without a check. Both colour models are returned with the flags because `quick_select` passes
// them on to `finish_region`.
Segmentation segment(const RgbImage& image, const std::vector<std::uint8_t>& seeds) {
  const std::size_t w = image.width, h = image.height, n = w * h;
  const std::vector<float> d = geodesic(image, seeds);
  std::vector<Rgb> fg_samples, bg_samples;
  for (std::size_t i = 0; i < n; ++i) {
    if (seeds[i]) fg_samples.push_back(image.pixels[i]);
    if (d[i] > kFar) bg_samples.push_back(image.pixels[i]);
  }
  fg_samples = subsample(fg_samples, 20000);
  bg_samples = subsample(bg_samples, 20000);
  const std::size_t m = fg_samples.size();
  // One component per 40 samples, from 1 to 4: 39 samples give 1, 100 give 2, and 160 or more give
  // 4.
  const std::size_t k = m < 40 ? 1 : std::min<std::size_t>(m / 40, 4);
  auto fitted = gmm::Gmm::fit_em(fg_samples, k, 3, 0.0006f);
  const gmm::Gmm foreground = fitted ? std::move(*fitted) : broad_model();
  std::optional<gmm::Gmm> background;
  // With fewer than 30 distant pixels, or a failed fit, `background` stays empty; `cost_bg` is
  // then 0 throughout and the result carries the broad model.
  if (bg_samples.size() >= 30) background = gmm::Gmm::fit_em(bg_samples, 6, 3, 0.0006f);

  std::vector<float> cost_fg(n), cost_bg(n);
  photo_util::par_for(
      n,
      [&](std::size_t i) {
        const Rgb& c = image.pixels[i];
        // The distance penalty grows by 2 per `kFar` and stops at 8: d = 0.03 adds 1, while 0.24
        // and beyond add 8. Without the cap an infinite distance would make the cost infinite.
        const double far = 2.0 * std::min(double(d[i]) / double(kFar), 4.0);
        const double lp = -gmm::Gmm::log_prob(foreground, c);
        // `std::clamp` lets NaN through, so it is replaced by the highest cost first.
        cost_fg[i] = float(far + (std::isnan(lp) ? 200.0 : std::clamp(lp, -50.0, 200.0)));
        // The constant share of 0.15 bounds this cost at -log(0.15), about 1.9, so a colour the
        // background model hardly knows is not taken as certain foreground.
        cost_bg[i] =
            background
                ? float(-std::log(0.85 * std::exp(gmm::Gmm::log_prob(*background, c)) + 0.15))
                : 0.0f;
      },
      1024);
  std::vector<std::uint8_t> labels(n);
  for (std::size_t i = 0; i < n; ++i) labels[i] = seeds[i] ? 1 : 0;
  const auto cut = grid_cut(image, cost_fg, cost_bg, labels, 50, contrast_beta(image));
  return {foreground, background ? std::move(*background) : broad_model(),
          keep_seeded(cut, seeds, w, h)};
}

namespace {

// The reduced window a stroke is analysed in: the document rectangle it reads, the reduction
// factor and the brush radius in working pixels.
struct StrokeWindow {
  Rect work;
  std::size_t f = 1;
  float rho = 0.75f;
};

// Returns nullopt when there are no points or the brushed box misses `bounds`. `stroke_work` and
// `quick_select` both rely on it, which keeps the estimate and the selection on the same window.
std::optional<StrokeWindow> stroke_window(const Rect& bounds, const std::vector<Point>& points,
                                          std::uint64_t budget, float brush_size) {
  if (points.empty()) return std::nullopt;
  // NaN needs its own test, since `std::max(NaN, 1.0f)` returns NaN.
  const float size = std::isnan(brush_size) ? 1.0f : std::max(brush_size, 1.0f);
  const float r = size / 2;
  float min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  // A NaN coordinate fails these tests and leaves the box alone. If every x is NaN, the minimum
  // stays above the maximum and the empty check below ends the call.
  for (const Point& p : points) {
    if (p[0] < min_x) min_x = p[0];
    if (p[1] < min_y) min_y = p[1];
    if (p[0] > max_x) max_x = p[0];
    if (p[1] > max_y) max_y = p[1];
  }
  const std::int32_t lo_x =
      std::max(bounds.x0, saturating_cast<std::int32_t>(std::floor(min_x - r)));
  const std::int32_t lo_y =
      std::max(bounds.y0, saturating_cast<std::int32_t>(std::floor(min_y - r)));
  // The upper bounds are exclusive, hence the extra 1: a brush of size 10 at x = 100 spans 95 to
  // 106 before clipping.
  const std::int32_t hi_x =
      std::min(bounds.x1, saturating_add(saturating_cast<std::int32_t>(std::ceil(max_x + r)), 1));
  const std::int32_t hi_y =
      std::min(bounds.y1, saturating_add(saturating_cast<std::int32_t>(std::ceil(max_y + r)), 1));
  if (lo_x >= hi_x || lo_y >= hi_y) return std::nullopt;

  // Leaves room around the stroke for the selection to spread and for background samples: 512
  // pixels for a brush of size 20, 600 for one of size 100.
  const auto margin = saturating_cast<std::int32_t>(std::floor(std::max(6.0f * size, 512.0f)));
  const Rect work{std::max(bounds.x0, saturating_add(lo_x, -margin)),
                  std::max(bounds.y0, saturating_add(lo_y, -margin)),
                  std::min(bounds.x1, saturating_add(hi_x, margin)),
                  std::min(bounds.y1, saturating_add(hi_y, margin))};
  const std::size_t f =
      working_factor(work, std::size_t(std::min<std::uint64_t>(budget, SIZE_MAX)));
  // The floor of 0.75 exceeds the 0.707 from a pixel's corner to its centre, so even after a
  // strong reduction the brush still covers the centre of the pixel it is on.
  return StrokeWindow{work, f, std::max(r / float(f), 0.75f)};
}

}  // namespace

// Estimates how many pixels `stroke_mask` would visit, in doubles so that long strokes cannot
// overflow the count. The cost of the segmentation is not included. Returns 0 where `quick_select`
// would stop for lack of a window.
double stroke_work(const Rect& bounds, const std::vector<Point>& points, std::uint64_t budget,
                   float brush_size) {
  const auto window = stroke_window(bounds, points, budget, brush_size);
  if (!window) return 0.0;
  const auto [work, f, rho] = *window;
  const double width = std::ceil(double(work.width()) / double(f));
  const double height = std::ceil(double(work.height()) / double(f));
  // `stroke_mask` visits each segment's box, widened by the radius, inside the working image.
  const auto local = [&](const Point& p, int axis) {
    return (double(p[axis]) - double(axis == 0 ? work.x0 : work.y0)) / double(f);
  };
  const auto span = [&](double a, double b, double extent) {
    const double lo = std::max(0.0, std::floor(std::min(a, b) - rho));
    const double hi = std::min(extent, std::ceil(std::max(a, b) + rho));
    return hi > lo ? hi - lo : 0.0;
  };
  // One visit per point accounts for the closing loop that marks each point's own pixel.
  double visited = static_cast<double>(points.size());
  const std::size_t segments = points.size() == 1 ? 1 : points.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Point& a = points[i];
    const Point& b = points[std::min(i + 1, points.size() - 1)];
    if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) ||
        !std::isfinite(b[1]))
      continue;
    // A segment counts 1 plus its clipped box. A single point at local (2.5, 2.5) with `rho` 0.75,
    // away from the borders, scans 3 by 3 pixels, so the total is 1 + 1 + 9 = 11.
    visited += 1.0 + span(local(a, 0), local(b, 0), width) * span(local(a, 1), local(b, 1), height);
  }
  return visited;
}

// Returns nullopt if there is no window, if the stroke marks no working pixel, or if the cut
// leaves nothing selected. The flags belong to the grid set by `work` and `f`, so the same pair
// must go to the sampler, the point mapping and `finish_region`.
std::optional<selection::MaskRegion> quick_select(const Sampler& sampler, const Rect& bounds,
                                                  const std::vector<Point>& points,
                                                  std::uint64_t budget, float brush_size) {
  const auto window = stroke_window(bounds, points, budget, brush_size);
  if (!window) return std::nullopt;
  const auto [work, f, rho] = *window;
  const RgbImage image = sampler.rgb_scaled(work, f);

  std::vector<Point> local;
  local.reserve(points.size());
  // Maps document coordinates to working pixels: with work.x0 = 100 and f = 4, x = 110 becomes
  // 2.5.
  for (const Point& p : points)
    local.push_back({(p[0] - float(work.x0)) / float(f), (p[1] - float(work.y0)) / float(f)});
  const auto seeds = stroke_mask(local, rho, image.width, image.height);
  if (std::find(seeds.begin(), seeds.end(), 1) == seeds.end()) return std::nullopt;
  Segmentation seg = segment(image, seeds);
  if (std::find(seg.flags.begin(), seg.flags.end(), 1) == seg.flags.end()) return std::nullopt;
  return finish_region(sampler, work, f, seg.flags, image.width, image.height, seg.foreground,
                       seg.background);
}

}  // namespace corvanthel_algo::segment::quick
