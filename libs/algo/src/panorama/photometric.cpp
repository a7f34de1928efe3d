// Exposure gains and radial vignetting from the overlaps of placed images.
#include <algorithm>
#include <cmath>

#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::panorama {

namespace {

// Estimates per-image channel gains and a shared radial falloff from pixels that two images both
// cover. photometric walks a grid over the images' bounding box, stores pairs of colours as
// samples and solves least-squares systems on their logarithms. The first solve uses mean log
// colours and yields the falloff, whose effect is then taken out before one solve per channel
// yields the gains. Too few samples or a failed first solve leave the gains at 1.
struct OverlapSample {
  std::size_t a = 0;
  std::size_t b = 0;
  std::vector<float> pa;
  std::vector<float> pb;
  // Squared radii as given by radius2; they stay 0 when vignetting is not fitted.
  double ra = 0.0;
  double rb = 0.0;
};

Photometric identity(std::size_t images, std::size_t channels) {
  Photometric out;
  out.gains.assign(images, std::vector<float>(channels, 1.0f));
  return out;
}

// Squared distance from the centre, scaled to 0 there and 1 at the corners. In a 400 by 300 image
// the middle of the right edge gives 40000 / 62500 = 0.64.
double radius2(const Point& p, const SourceSize& size) {
  const double w = static_cast<double>(size.width), h = static_cast<double>(size.height);
  const double dx = p.x - w / 2.0, dy = p.y - h / 2.0;
  return (dx * dx + dy * dy) / (w * w / 4.0 + h * h / 4.0);
}

}  // namespace

Photometric photometric(std::span<const RoiImage> images,
                        const std::optional<PhotometricGeometry>& geometry, bool gain,
                        bool vignette) {
  const std::size_t n = images.size();
  const std::size_t c = images.empty() ? 1 : images[0].channels;
  Photometric out = identity(n, c);
  // The falloff needs a placement and a size for each image; without them it is left out and gains
  // are still fitted if requested.
  const bool vig = vignette && geometry.has_value() && geometry->placements.size() >= n &&
                   geometry->sizes.size() >= n;
  if (images.empty() || (!gain && !vig)) return out;
  std::int64_t left = images[0].x, top = images[0].y;
  std::int64_t right = left + static_cast<std::int64_t>(images[0].width);
  std::int64_t bottom = top + static_cast<std::int64_t>(images[0].height);
  for (const RoiImage& im : images) {
    left = std::min<std::int64_t>(left, im.x);
    top = std::min<std::int64_t>(top, im.y);
    right = std::max<std::int64_t>(right, im.x + static_cast<std::int64_t>(im.width));
    bottom = std::max<std::int64_t>(bottom, im.y + static_cast<std::int64_t>(im.height));
  }
  const std::int64_t area = (right - left) * (bottom - top);
  // Keeps the grid to some tens of thousands of points: a box of 4000 by 2500 gives 250, whose
  // root is cut to a step of 15.
  const auto step = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(
             std::trunc(std::sqrt(static_cast<double>(std::max<std::int64_t>(1, area / 40000))))));
  std::vector<OverlapSample> samples;
  std::vector<std::size_t> covering;
  for (std::int64_t y = top; y < bottom; y += step) {
    for (std::int64_t x = left; x < right; x += step) {
      covering.clear();
      for (std::size_t i = 0; i < n; ++i) {
        const RoiImage& im = images[i];
        const std::int64_t lx = x - im.x, ly = y - im.y;
        if (lx < 0 || ly < 0 || lx >= static_cast<std::int64_t>(im.width) ||
            ly >= static_cast<std::int64_t>(im.height))
          continue;
        // Only practically full coverage counts, so soft mask edges do not enter the samples.
        if (im.mask[static_cast<std::size_t>(ly) * im.width + static_cast<std::size_t>(lx)] >
            0.999f)
          covering.push_back(i);
      }
      // Takes each pair once, so a point covered by three images can give three samples.
      for (std::size_t ia = 0; ia < covering.size(); ++ia) {
        for (std::size_t ib = ia + 1; ib < covering.size(); ++ib) {
          OverlapSample s;
          s.a = covering[ia];
          s.b = covering[ib];
          auto values = [&](std::size_t i) {
            const RoiImage& im = images[i];
            const std::size_t at = (static_cast<std::size_t>(y - im.y) * im.width +
                                    static_cast<std::size_t>(x - im.x)) *
                                   c;
            return std::vector<float>(im.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                      im.pixels.begin() + static_cast<std::ptrdiff_t>(at + c));
          };
          s.pa = values(s.a);
          s.pb = values(s.b);
          bool keep = true;
          for (std::size_t k = 0; k < c && keep; ++k) {
            // Drops very dark and nearly full values, which also keeps zero away from the
            // logarithms. The negated test rejects NaN.
            for (const float v : {s.pa[k], s.pb[k]})
              if (!(v >= 0.02f && v <= 0.98f)) keep = false;
            // Colours more than a factor of e apart are taken as different content: 0.9 against
            // 0.3 has a log ratio of 1.10 and is dropped.
            if (keep && std::abs(std::log(s.pa[k] / s.pb[k])) > 1.0f) keep = false;
          }
          if (!keep) continue;
          if (vig) {
            // The pixel's centre is mapped back into each source image, because the falloff
            // depends on the position there and not on the canvas.
            const double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
            const auto ma = geometry->placements[s.a].inverse(px, py);
            const auto mb = geometry->placements[s.b].inverse(px, py);
            if (!ma || !mb) continue;
            s.ra = radius2(*ma, geometry->sizes[s.a]);
            s.rb = radius2(*mb, geometry->sizes[s.b]);
          }
          samples.push_back(std::move(s));
        }
      }
    }
  }
  if (samples.size() < 20) return out;
  double k2 = 0.0, k4 = 0.0;
  {
    // The unknowns are n log gains, followed by the r2 and r4 factors at n and n + 1.
    const std::size_t unknowns = n + (vig ? 2 : 0);
    photo_util::Normal sys(unknowns);
    for (const OverlapSample& s : samples) {
      double la = 0.0, lb = 0.0;
      for (std::size_t k = 0; k < c; ++k) {
        la += std::log(static_cast<double>(s.pa[k]));
        lb += std::log(static_cast<double>(s.pb[k]));
      }
      // The model for r is the gain of a minus that of b, plus the falloff factors times the
      // differences in radius terms. The terms below list these coefficients.
      const double r = la / static_cast<double>(c) - lb / static_cast<double>(c);
      std::array<std::pair<std::size_t, double>, 4> terms{};
      std::size_t nt = 0;
      terms[nt++] = {s.a, 1.0};
      terms[nt++] = {s.b, -1.0};
      if (vig) {
        terms[nt++] = {n, s.ra - s.rb};
        terms[nt++] = {n + 1, s.ra * s.ra - s.rb * s.rb};
      }
      for (std::size_t i = 0; i < nt; ++i) {
        sys.rhs[terms[i].first] += r * (400.0 * terms[i].second);
        for (std::size_t j = 0; j < nt; ++j)
          sys.matrix[terms[i].first * unknowns + terms[j].first] +=
              (400.0 * terms[i].second) * terms[j].second;
      }
    }
    // Adding one constant to each log gain changes no residual, so without this pull towards 0 the
    // system would have no unique answer. With gains off, the huge weight holds them near 0 and
    // leaves the differences to the falloff.
    for (std::size_t i = 0; i < n; ++i)
      sys.matrix[i * unknowns + i] += gain ? 44.44444444444445 : 100000000.0;
    if (vig) {
      // A weak pull that keeps the factors determined even when both radii agree in each sample.
      sys.matrix[n * unknowns + n] += 0.25;
      sys.matrix[(n + 1) * unknowns + n + 1] += 0.25;
    }
    const auto x = photo_util::solve_dense(unknowns, std::move(sys.matrix), std::move(sys.rhs));
    if (!x) return out;
    if (vig) {
      k2 = std::clamp((*x)[n], -2.0, 0.5);
      k4 = std::clamp((*x)[n + 1], -2.0, 2.0);
      out.vignette_r2 = k2;
      out.vignette_r4 = k4;
    }
  }
  if (!gain || c == 0) return out;
  // rho is already a squared radius, so k4 multiplies the fourth power of the distance.
  auto v_of = [&](double rho) { return vig ? k2 * rho + k4 * rho * rho : 0.0; };
  for (std::size_t ch = 0; ch < c; ++ch) {
    photo_util::Normal sys(n);
    for (const OverlapSample& s : samples) {
      // Positive when a is brighter, so the brighter image gets the larger gain: 0.4 against 0.2
      // gives 0.693, which many such samples split into gains near 1.41 and 0.71.
      const double d = (std::log(static_cast<double>(s.pa[ch])) - v_of(s.ra)) -
                       (std::log(static_cast<double>(s.pb[ch])) - v_of(s.rb));
      sys.rhs[s.a] += 400.0 * d;
      sys.rhs[s.b] -= 400.0 * d;
      sys.matrix[s.a * n + s.a] += 400.0;
      sys.matrix[s.b * n + s.b] += 400.0;
      sys.matrix[s.a * n + s.b] -= 400.0;
      sys.matrix[s.b * n + s.a] -= 400.0;
    }
    for (std::size_t i = 0; i < n; ++i) sys.matrix[i * n + i] += 44.44444444444445;
    const auto x = photo_util::solve_dense(n, std::move(sys.matrix), std::move(sys.rhs));
    // A channel that cannot be solved keeps gains of 1, and the others still go ahead.
    if (!x) continue;
    for (std::size_t i = 0; i < n; ++i)
      out.gains[i][ch] = static_cast<float>(std::clamp(std::exp((*x)[i]), 0.2, 5.0));
  }
  return out;
}

}  // namespace corvanthel_algo::panorama
