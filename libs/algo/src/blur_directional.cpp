// Motion and Radial Blur: means of bilinear samples taken along a line, an arc or a ray.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/blur.hpp"

namespace corvanthel_algo::blur {

namespace {

constexpr float kDegrees = 0.017453292f;
// Far beyond any streak a command asks for (2000 pixels); a longer one is cut to it so that the
// point count of a hostile value stays countable.
constexpr double kMaxStreak = 16777216.0;

// The running sums of one pixel's samples: straight sums without alpha, colours weighted by the
// sample's alpha with it.
struct StreakSums {
  const Image& image;
  bool alpha;
  std::vector<float> sample;
  std::vector<float> sums;

  StreakSums(const Image& im, bool a) : image(im), alpha(a && im.channels > 0) {
    sample.resize(im.channels);
    sums.resize(im.channels);
  }
  void clear() { std::fill(sums.begin(), sums.end(), 0.0f); }
  void add(float x, float y) {
    image.sample(kEdgeZero, image.rect, alpha, sample, x, y);
    const std::size_t c = sample.size();
    if (!alpha) {
      for (std::size_t j = 0; j < c; ++j) sums[j] += sample[j];
      return;
    }
    const float a = sample[c - 1];
    for (std::size_t j = 0; j + 1 < c; ++j) sums[j] += sample[j] * a;
    sums[c - 1] += a;
  }
  // The mean of `points` samples into `out`.
  void finish(double points, float* out) const {
    const auto inv = float(1.0 / std::max(points, 1.0));
    const std::size_t c = sums.size();
    for (std::size_t j = 0; j < c; ++j) out[j] = sums[j] * inv;
    if (!alpha || c < 2) return;
    const float a = out[c - 1];
    for (std::size_t j = 0; j + 1 < c; ++j) out[j] = a > 1e-7f ? out[j] / a : 0.0f;
  }
};

// The parameters t in −0.5..0.5 for which p + dir·t lies within [lo, hi], widened; the whole
// range when the direction is negligible and p lies inside, none when it lies outside.
bool streak_span(double p, double dir, double lo, double hi, double& t0, double& t1) {
  if (std::abs(dir) < 1e-12) return p >= lo && p <= hi;
  double a = (lo - p) / dir, b = (hi - p) / dir;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

}  // namespace

std::vector<float> motion(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                          float angle, float distance) {
  const double d = std::min(double(std::abs(distance)), kMaxStreak);
  if (!(d >= 0.5) || image.channels == 0 || target.is_empty()) return image.crop(target);
  const float df = float(d);
  const float s = std::sin(angle * kDegrees), k = std::cos(angle * kDegrees);
  const auto n = std::int64_t(std::ceil(d));
  const float nf = float(n);
  const std::size_t c = image.channels;
  std::vector<float> out(std::size_t(target.area()) * c);
  StreakSums acc(image, alpha);
  // Points farther than this from the image read only zeros, which leave the sums as they are:
  // only the points that can reach the image are taken (all of them whenever the image covers
  // the margin the runner reads), and every point counts in the divisor.
  const double slack = 4.0 + d * 1e-6;
  const double lox = image.rect.x0 - slack, hix = image.rect.x1 + slack;
  const double loy = image.rect.y0 - slack, hiy = image.rect.y1 + slack;
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      acc.clear();
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      double t0 = -0.5, t1 = 0.5;
      // An angle that is not a number puts every point off the grid, where it reads 0.
      if (std::isfinite(s) && std::isfinite(k) &&
          streak_span(px, double(k) * d, lox, hix, t0, t1) &&
          streak_span(py, -double(s) * d, loy, hiy, t0, t1)) {
        const auto i0 = std::max<std::int64_t>(0, std::int64_t(std::floor((t0 + 0.5) * n)) - 2);
        const auto i1 = std::min<std::int64_t>(n, std::int64_t(std::ceil((t1 + 0.5) * n)) + 2);
        for (std::int64_t i = i0; i <= i1; ++i) {
          const float t = float(i) / nf - 0.5f;
          acc.add(px + k * df * t, py - s * df * t);
        }
      }
      acc.finish(double(n + 1), o);
    }
  return out;
}

std::vector<float> radial(const Image& image, const corvanthel_geom::Rect& target,
                          const TileContext& ctx, RadialMethod method, float amount, float center_x,
                          float center_y) {
  const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f);
  // Without amount every point is the pixel itself.
  if (!(a > 0.0f) || image.channels == 0 || target.is_empty()) return image.crop(target);
  const corvanthel_geom::Rect& b = ctx.bounds;
  const float wb = b.x1 > b.x0 ? float(std::int64_t(b.x1) - b.x0) : 0.0f;
  const float hb = b.y1 > b.y0 ? float(std::int64_t(b.y1) - b.y0) : 0.0f;
  const float cx = center_x * wb + float(b.x0), cy = center_y * hb + float(b.y0);
  const bool zoom = method == RadialMethod::Zoom;
  const float z = a / 200.0f;
  const float theta = a * kDegrees;
  const std::size_t c = image.channels;
  std::vector<float> out(std::size_t(target.area()) * c);
  StreakSums acc(image, ctx.alpha);
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (dx == 0.0f && dy == 0.0f) {
        // The pixel at the centre: its points all coincide with it.
        for (std::size_t j = 0; j < c; ++j) o[j] = image.at(x, y, j);
        continue;
      }
      const float r = std::sqrt(dx * dx + dy * dy);
      const float steps = std::ceil((zoom ? z : theta) * r);
      const int n = std::isnan(steps) ? 1 : int(std::clamp(steps, 1.0f, 64.0f));
      acc.clear();
      for (int i = 0; i <= n; ++i) {
        if (zoom) {
          const float f = 1.0f - z * float(i) / float(n);
          acc.add(cx + dx * f, cy + dy * f);
        } else {
          const float phi = theta * (float(i) / float(n) - 0.5f);
          const float cs = std::cos(phi), sn = std::sin(phi);
          acc.add(cx + dx * cs - dy * sn, cy + dx * sn + dy * cs);
        }
      }
      acc.finish(double(n + 1), o);
    }
  return out;
}

}  // namespace corvanthel_algo::blur
