/*
 * Three more warps that resample through distort::resample_by, each passing a function from a
 * result position to the source position to read. Shear builds a smooth curve from its points and
 * shifts whole rows by it, zigzag moves points in polar form around the centre, and displace looks
 * its shifts up in a second image. Positions are measured from the context's bounds, so tiles line
 * up. Widths, heights and ridge counts that end up as divisors are raised above 0 or tested first.
 */
#include "corvanthel_algo/distort2.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/float_order.hpp"
#include "corvanthel_algo/distort.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::distort2 {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

std::uint8_t edge_of(UndefinedAreas u) { return std::uint8_t(2 - std::uint8_t(u)); }

// clamp with a value that is not a number counting as the lower limit.
float clamp_nan(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// Floors before converting, so -0.25 becomes -1 and not 0, and saturates because a plain cast of
// an out-of-range float is undefined.
std::int64_t floor_to_int(float v) {
  return corvanthel_base::saturating_cast<std::int64_t>(std::floor(v));
}

using Point = std::pair<float, float>;

}  // namespace

// The sort is stable, so points at the same position keep their given order; shear relies on this
// when it keeps the first of them.
std::vector<std::array<float, 2>> shear_order(std::vector<std::array<float, 2>> points) {
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return total_order_key(a[0]) < total_order_key(b[0]);
  });
  return points;
}

// Coordinates past the map's border read its nearest edge pixel: with width 4, i = -1 reads column
// 0 and i = 7 reads column 3. Width and height must be at least 1, or the clamp limits cross;
// displace turns empty maps away beforehand.
float map_sample(const Image& map, std::int64_t x0, std::int64_t y0, std::int64_t width,
                 std::int64_t height, std::size_t channel, std::int64_t i, std::int64_t j) {
  return map.at(x0 + std::clamp<std::int64_t>(i, 0, width - 1),
                y0 + std::clamp<std::int64_t>(j, 0, height - 1), channel);
}

std::vector<float> shear(const Image& image, const Rect& tile, const TileContext& ctx,
                         std::span<const std::array<float, 2>> points, UndefinedAreas undefined) {
  // Points are clamped before sorting, so no NaN reaches the sort. The first number is the
  // position down the height, the second the sideways offset.
  std::vector<std::array<float, 2>> clamped;
  for (const auto& p : points)
    clamped.push_back({clamp_nan(p[0], 0.0f, 1.0f), clamp_nan(p[1], -1.0f, 1.0f)});
  std::vector<std::array<float, 2>> curve;
  // Points within 1e-6 of the last one kept are dropped, so positions strictly increase and no
  // span has zero length.
  for (const auto& p : shear_order(std::move(clamped)))
    if (curve.empty() || !(std::abs(p[0] - curve.back()[0]) < 1e-6f)) curve.push_back(p);
  const float by0 = float(ctx.bounds.y0);
  const float hc = std::max(float(ctx.bounds.height()), 1.0f);
  const float wc = std::max(float(ctx.bounds.width()), 1.0f);
  // Evaluates the curve at height m: no points give no shift, and beyond the first or last point
  // the end value holds.
  const auto value = [&](float m) -> float {
    const std::size_t n = curve.size();
    if (n == 0) return 0.0f;
    if (n == 1 || m <= curve[0][0]) return curve[0][1];
    if (m >= curve[n - 1][0]) return curve[n - 1][1];
    // The search stops at the last span at the latest, so k + 1 stays a valid index.
    std::size_t k = 0;
    while (k + 2 < n && !(curve[k][0] <= m && m <= curve[k + 1][0])) ++k;
    const float t0 = curve[k][0], t1 = curve[k + 1][0];
    const float s0 = curve[k][1], s1 = curve[k + 1][1];
    const float h = std::max(t1 - t0, 1e-6f);
    const float u = (m - t0) / h;
    // An inner point takes its slope from its two neighbours, scaled by the span's length; an end
    // point uses the span's own slope. The spans on either side of a point therefore share one
    // slope and join without a kink.
    const float tan0 =
        k == 0 ? s1 - s0 : h * (s1 - curve[k - 1][1]) / std::max(t1 - curve[k - 1][0], 1e-6f);
    const float tan1 =
        k + 2 == n ? s1 - s0 : h * (curve[k + 2][1] - s0) / std::max(curve[k + 2][0] - t0, 1e-6f);
    const float u2 = u * u, u3 = u2 * u;
    // Cubic Hermite blend: u = 0 gives s0, u = 1 gives s1, and u = 0.5 gives their mean plus an
    // eighth of tan0 - tan1.
    return s0 * (2 * u3 - 3 * u2 + 1) + tan0 * (u3 - 2 * u2 + u) + s1 * (3 * u2 - 2 * u3) +
           tan1 * (u3 - u2);
  };
  // NaN differs from any py, so the first call is sure to compute a shift. The function then
  // reuses it along a row and writes these two variables, so it must not run on several threads at
  // once.
  float row_y = std::nanf("");
  float shift = 0.0f;
  return distort::resample_by(image, tile, ctx, edge_of(undefined),
                              [&](float px, float py) -> Point {
                                if (py != row_y) {
                                  row_y = py;
                                  // An offset of 1 moves a row by half the width, 100 pixels for a
                                  // width of 200. Because the source position is px - shift, a
                                  // positive offset moves the picture to the right.
                                  shift = value((py - by0) / hc) * wc * 0.5f;
                                }
                                return {px - shift, py};
                              });
}

std::vector<float> zigzag(const Image& image, const Rect& tile, const TileContext& ctx,
                          ZigZagStyle style, float amount, float ridges) {
  const Rect& b = ctx.bounds;
  const float w = float(b.width()), h = float(b.height());
  const float cx = float(b.x0) + w / 2.0f, cy = float(b.y0) + h / 2.0f;
  const float r = std::min(w, h) / 2.0f;
  const float a = std::clamp(amount / 100.0f, -1.0f, 1.0f);
  // Ridges of 0 or NaN end up as 0.5, since rr is a divisor in each style.
  const float rr = std::max(clamp_nan(ridges, 0.0f, 20.0f), 0.5f);
  return distort::resample_by(image, tile, ctx, kEdgeClamp, [&](float px, float py) -> Point {
    // Returning early avoids the rounding of a trip through polar coordinates and back.
    if (a == 0.0f) return {px, py};
    const float dx = px - cx, dy = py - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0f || !(d < r)) return {px, py};
    const float i = d / r;
    const float j = std::sin(kTwoPi * rr * i);
    const float theta = std::atan2(dy, dx);
    // The sine runs through rr periods from centre to rim, and 1 - i fades it out, so the warp
    // meets the untouched outside smoothly.
    const float amp = a * (1.0f - i) * j;
    float t2 = theta, d2 = d;
    switch (style) {
      // Moves along the radius only: with r = 100, rr = 5 and amp = 0.5 the shift is 2.5 pixels.
      // The floor of 0 keeps a point from crossing to the far side of the centre.
      case ZigZagStyle::OutFromCenter: d2 = std::max(d + r * amp / (4.0f * rr), 0.0f); break;
      case ZigZagStyle::PondRipples:
        // Combines half the turn of the default style with half the radial move of OutFromCenter.
        t2 = theta + amp * kPi / (4.0f * rr);
        d2 = std::max(d + r * amp / (8.0f * rr), 0.0f);
        break;
      default: t2 = theta + amp * kPi / (2.0f * rr); break;
    }
    return {cx + d2 * std::cos(t2), cy + d2 * std::sin(t2)};
  });
}

std::vector<float> displace(const Image& image, const Rect& tile, const TileContext& ctx,
                            bool stretch, UndefinedAreas undefined, const Image* map,
                            float horizontal, float vertical) {
  if (map == nullptr || map->rect.is_empty() || map->channels == 0) return image.crop(tile);
  const std::int64_t mw = map->rect.width(), mh = map->rect.height();
  const std::int64_t mx0 = map->rect.x0, my0 = map->rect.y0;
  const float hs = horizontal / 100.0f * 128.0f;
  const float vs = vertical / 100.0f * 128.0f;
  const float bx0 = float(ctx.bounds.x0), by0 = float(ctx.bounds.y0);
  const float wc = std::max(float(ctx.bounds.width()), 1.0f);
  const float hc = std::max(float(ctx.bounds.height()), 1.0f);
  // A map with one or two channels drives both directions from channel 0.
  const std::size_t vch = map->channels > 2 ? 1 : 0;
  // Pixel centres lie at half positions, hence the 0.5: n = 2.25 gives u = 1.75, which blends
  // columns 1 and 2 with weights 0.25 and 0.75.
  const auto bilinear = [&](float n, float o, std::size_t ch) {
    const float u = n - 0.5f, v = o - 0.5f;
    const float fu = std::floor(u), fv = std::floor(v);
    const std::int64_t i = floor_to_int(u), j = floor_to_int(v);
    const float fx = u - fu, fy = v - fv;
    const auto t = [&](std::int64_t di, std::int64_t dj) {
      return map_sample(*map, mx0, my0, mw, mh, ch, corvanthel_base::saturating_add(i, di),
                        corvanthel_base::saturating_add(j, dj));
    };
    const float top = t(0, 0) + fx * (t(1, 0) - t(0, 0));
    const float bottom = t(0, 1) + fx * (t(1, 1) - t(0, 1));
    return top + fy * (bottom - top);
  };
  return distort::resample_by(image, tile, ctx, edge_of(undefined),
                              [&](float px, float py) -> Point {
                                float n, o;
                                if (stretch) {
                                  n = (px - bx0) / wc * float(mw);
                                  o = (py - by0) / hc * float(mh);
                                } else {
                                  // Repeats the map from the bounds' corner. fmod keeps the sign,
                                  // so with a map 64 wide an offset of -10 needs 64 added and
                                  // lands on 54.
                                  n = std::fmod(px - bx0, float(mw));
                                  if (n < 0.0f) n += float(mw);
                                  o = std::fmod(py - by0, float(mh));
                                  if (o < 0.0f) o += float(mh);
                                }
                                const float hv = bilinear(n, o, 0);
                                const float vv = bilinear(n, o, vch);
                                // A map value of 0.5 leaves the point in place. At 100 percent, a
                                // value of 1 reads 128 pixels further on and 0 reads 128 pixels
                                // back.
                                return {px + hs * (hv - 0.5f) * 2.0f, py + vs * (vv - 0.5f) * 2.0f};
                              });
}

}  // namespace corvanthel_algo::distort2
