/*
 * Draws a rectangle of a surface through a homography into a new surface that has alpha. Strong
 * reductions are first resized down by a power of two, with the rectangle and the map adjusted to
 * match, so that a few taps per pixel are enough. The destination bounds come from the mapped
 * corners and are worked through in rows of 256-pixel tiles. For each destination pixel the
 * inverse map gives a source position, and the samples around it are blended with premultiplied
 * alpha. The tiles of a row are computed in parallel, then written one after another.
 */
#include "corvanthel_algo/transform.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::transform {

namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

constexpr double kReach = 1048576.0;  // 2^20: the farthest a destination bound may lie

// Catmull-Rom weights of the four taps around the fraction t.
std::array<double, 4> cubic(double t) {
  // The four weights add up to 1. At t = 0 they are 0, 1, 0, 0, which returns the sample itself;
  // at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
  const double t2 = t * t, t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
          0.5 * t3 - 0.5 * t2};
}

// The part of one tile inside the destination bounds. Empty `values` mean that nothing visible was
// found there and nothing is to be written.
struct Piece {
  Rect rect;
  std::vector<float> values;
};

}  // namespace

Interp parse_interp(std::string_view name) {
  if (name == "nearest" || name == "nearestNeighbor") return Interp::Nearest;
  if (name == "bilinear") return Interp::Bilinear;
  // Unknown names fall back to bicubic and raise no error.
  return Interp::Bicubic;
}

Surface warp_surface(const Surface& source, const Rect& rect_in, const Homography& map_in,
                     Interp interp) {
  // Alpha is added even when the source has none, because destination pixels the source does not
  // reach have to be transparent.
  const corvanthel_color::PixelFormat format{source.format().mode, source.format().sample, true};
  Surface out(format);
  if (rect_in.is_empty()) return out;
  Surface shrunk(format);
  // `work` points at the caller's surface, or at `shrunk` once a converted or reduced copy is
  // needed.
  const Surface* work = &source;
  if (!source.format().alpha) {
    shrunk = source.convert(format);
    work = &shrunk;
  }
  Rect rect = rect_in;
  Homography map = map_in;
  if (interp != Interp::Nearest) {
    // How much the map shrinks areas at the rectangle's centre.
    const double cx = (static_cast<double>(rect.x0) + rect.x1) / 2,
                 cy = (static_cast<double>(rect.y0) + rect.y1) / 2;
    // Mapping points half a pixel to either side of the centre gives the local derivatives; j is
    // their determinant, the change in area, and its root s the change in length.
    const auto a = map.map({cx - 0.5, cy}), b = map.map({cx + 0.5, cy});
    const auto c = map.map({cx, cy - 0.5}), d = map.map({cx, cy + 0.5});
    const double j = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    const double s = std::sqrt(std::abs(j));
    if (j != 0.0 && std::isfinite(j) && s < 0.5) {
      // Rounds s up to a power of two, leaving the map less than a halving to do: s = 0.3 gives v
      // = 0.5 and a remaining scale of 0.6.
      const double v = std::min(1.0, std::exp2(std::ceil(std::log2(s))));
      shrunk = resample::resize(*work, resample::Method::Bicubic, std::nullopt, v, v);
      work = &shrunk;
      // Rounded outwards, so that pixels partly covered by the scaled rectangle are kept.
      rect = {static_cast<std::int32_t>(std::floor(v * rect.x0)),
              static_cast<std::int32_t>(std::floor(v * rect.y0)),
              static_cast<std::int32_t>(std::ceil(v * rect.x1)),
              static_cast<std::int32_t>(std::ceil(v * rect.y1))};
      // The coefficients of x and y are divided by v, so that the new map takes (v * x, v * y) to
      // where the old one took (x, y). The constant terms stay.
      for (const std::size_t k : {0u, 1u, 3u, 4u, 6u, 7u}) map.h[k] *= 1.0 / v;
    }
  }
  const auto inverse = Homography::inverse(map);
  // A map that cannot be inverted gives an empty surface, as does a corner without a finite image
  // below.
  if (!inverse) return out;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& [px, py] : {std::pair<double, double>{rect.x0, rect.y0},
                               {rect.x1, rect.y0},
                               {rect.x1, rect.y1},
                               {rect.x0, rect.y1}}) {
    const auto q = map.map({px, py});
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return out;
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  // The limits are applied before the casts, since converting a double outside the range of int32
  // is undefined. One more pixel on each side leaves room for the soft border that interpolation
  // produces.
  const Rect bounds{static_cast<std::int32_t>(std::max(std::floor(x0), -kReach)) - 1,
                    static_cast<std::int32_t>(std::max(std::floor(y0), -kReach)) - 1,
                    static_cast<std::int32_t>(std::min(std::ceil(x1), kReach)) + 1,
                    static_cast<std::int32_t>(std::min(std::ceil(y1), kReach)) + 1};
  const std::size_t spp = format.samples_per_pixel();
  const std::size_t colors = spp - 1;
  // The pieces of one row of tiles are resampled in parallel and written in order before the next
  // row starts, so that only one row of results is held at a time.
  std::vector<Piece> pieces;
  // Runs in parallel for different indices. It writes to its own piece alone, and `pieces` must
  // not change size meanwhile.
  const auto resample_piece = [&](std::size_t index) {
    Piece& piece = pieces[index];
    const Rect& r = piece.rect;
    double wx0 = INFINITY, wy0 = INFINITY, wx1 = -INFINITY, wy1 = -INFINITY;
    bool finite = true;
    for (const auto& [px, py] :
         {std::pair<double, double>{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}) {
      const auto q = inverse->map({px, py});
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) finite = false;
      wx0 = std::min(wx0, q.x), wy0 = std::min(wy0, q.y), wx1 = std::max(wx1, q.x),
      wy1 = std::max(wy1, q.y);
    }
    // If a corner of the piece has no finite source position, the whole rectangle is read instead
    // of a narrow window.
    Rect window = rect;
    if (finite) {
      const auto edge = [](double v) {
        return static_cast<std::int32_t>(std::clamp(v, -2147483000.0, 2147483000.0));
      };
      // The margin of 3 covers the cubic taps, which reach from 1 sample before to 2 after the
      // position.
      window = Rect{std::max(rect.x0, edge(std::floor(wx0) - 3)),
                    std::max(rect.y0, edge(std::floor(wy0) - 3)),
                    std::min(rect.x1, edge(std::ceil(wx1) + 3)),
                    std::min(rect.y1, edge(std::ceil(wy1) + 3))};
    }
    if (window.is_empty() || !work->has_tiles_in(window)) return;
    std::vector<float> src = work->read_region(window);
    const auto ww = static_cast<std::int64_t>(window.width()),
               wh = static_cast<std::int64_t>(window.height());
    // Colours are multiplied by alpha before blending, so that the colour of transparent pixels
    // does not bleed into edges; the division by alpha below undoes it.
    for (std::size_t i = 0; i + spp <= src.size(); i += spp)
      for (std::size_t c = 0; c < colors; ++c) src[i + c] *= src[i + colors];
    const auto pw = static_cast<std::size_t>(r.width());
    std::vector<float> values(pw * static_cast<std::size_t>(r.height()) * spp, 0.0f);
    bool any = false;
    std::array<double, 8> sum{};
    // Adds `weight` times the sample at source column i, row j (zero outside the window).
    const auto tap = [&](std::int64_t i, std::int64_t j, double weight) {
      const std::int64_t cx = i - window.x0, cy = j - window.y0;
      if (cx < 0 || cy < 0 || cx >= ww || cy >= wh || weight == 0.0) return;
      const float* s = src.data() + static_cast<std::size_t>(cy * ww + cx) * spp;
      for (std::size_t c = 0; c < spp; ++c) sum[c] += weight * s[c];
    };
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        // Pixel centres lie at half positions. Adding 0.5 before the map and taking it off after
        // turns them into sample indices: under the identity, x = 10 maps to 10.5 and u is 10.
        const auto q = inverse->map({x + 0.5, y + 0.5});
        const double u = q.x - 0.5, v = q.y - 0.5;
        // The comparisons are negated so that NaN is rejected too, before u and v are cast to
        // integers. Positions up to one sample outside the rectangle remain, as their taps can
        // still reach it.
        if (!(u >= rect.x0 - 1.0) || !(v >= rect.y0 - 1.0) || !(u <= rect.x1) || !(v <= rect.y1))
          continue;
        sum.fill(0.0);
        if (interp == Interp::Nearest) {
          tap(static_cast<std::int64_t>(std::floor(u + 0.5)),
              static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
        } else if (interp == Interp::Bilinear) {
          const double fi = std::floor(u), fj = std::floor(v);
          const double fx = u - fi, fy = v - fj;
          const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
          tap(i, j, (1 - fx) * (1 - fy));
          tap(i + 1, j, fx * (1 - fy));
          tap(i, j + 1, (1 - fx) * fy);
          tap(i + 1, j + 1, fx * fy);
        } else {
          const double fi = std::floor(u), fj = std::floor(v);
          const auto wxs = cubic(u - fi), wys = cubic(v - fj);
          const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
          if (i - 1 >= window.x0 && i + 2 < window.x1 && j - 1 >= window.y0 && j + 2 < window.y1) {
            // Every tap inside the window: the same sums without the per-tap bounds checks.
            const float* base = src.data() + static_cast<std::size_t>((j - 1 - window.y0) * ww + (i - 1 - window.x0)) * spp;
            for (std::size_t b = 0; b < 4; ++b) {
              const float* row = base + b * static_cast<std::size_t>(ww) * spp;
              for (std::size_t a = 0; a < 4; ++a) {
                const double weight = wxs[a] * wys[b];
                if (weight == 0.0) continue;
                const float* px = row + a * spp;
                for (std::size_t c = 0; c < spp; ++c) sum[c] += weight * px[c];
              }
            }
          } else {
            for (std::int64_t b = 0; b < 4; ++b)
              for (std::int64_t a = 0; a < 4; ++a)
                tap(i - 1 + a, j - 1 + b, wxs[static_cast<std::size_t>(a)] * wys[static_cast<std::size_t>(b)]);
          }
        }
        // The negative cubic weights can push sums past 0 or 1, so alpha and, after the division,
        // the colours are clamped.
        const double alpha = std::clamp(sum[colors], 0.0, 1.0);
        // Leaves the pixel at its initial zeros and avoids dividing by an alpha of 0.
        if (!(alpha > 0.0)) continue;
        float* o =
            values.data() +
            (static_cast<std::size_t>(y - r.y0) * pw + static_cast<std::size_t>(x - r.x0)) * spp;
        for (std::size_t c = 0; c < colors; ++c)
          o[c] = static_cast<float>(std::clamp(sum[c] / alpha, 0.0, 1.0));
        o[colors] = static_cast<float>(alpha);
        any = true;
      }
    if (any) piece.values = std::move(values);
  };
  // The shift divides by 256 rounding down, for negative coordinates as well: -1 >> 8 is -1, the
  // tile from -256 to 0. Bounds end before x1 and y1, hence the - 1.
  for (std::int32_t ty = bounds.y0 >> 8; ty <= (bounds.y1 - 1) >> 8; ++ty) {
    pieces.clear();
    for (std::int32_t tx = bounds.x0 >> 8; tx <= (bounds.x1 - 1) >> 8; ++tx) {
      const Rect tile{tx * 256, ty * 256, tx * 256 + 256, ty * 256 + 256};
      const Rect piece = tile.intersect(bounds);
      if (!piece.is_empty()) pieces.push_back({piece, {}});
    }
    // parallel_for returns once all pieces are done, so the writes to `out` below happen on one
    // thread and in order.
    tbb::parallel_for(std::size_t{0}, pieces.size(), resample_piece);
    for (const Piece& piece : pieces)
      if (!piece.values.empty()) out.write_region(piece.rect, piece.values);
  }
  out.prune();
  return out;
}

}  // namespace corvanthel_algo::transform
