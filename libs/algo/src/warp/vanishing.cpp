#include "corvanthel_algo/vanishing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "corvanthel_algo/transform.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::vanishing {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 normalised(const Vec3& a) { return a * (1.0 / std::max(length(a), 1e-300)); }

double cross2(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }

// Where the line through a and b meets the line through c and d, as the numerator N and the
// denominator den of N / den (den 0 for parallel lines, N then along their direction).
struct Meeting {
  Point n;
  double den = 0;
};
Meeting meet(const Point& a, const Point& b, const Point& c, const Point& d) {
  const double ab = cross2(a, b);
  const double cd = cross2(c, d);
  const Point cmd{c.x - d.x, c.y - d.y};
  const Point amb{a.x - b.x, a.y - b.y};
  return {{ab * cmd.x - cd * amb.x, ab * cmd.y - cd * amb.y}, cross2(amb, cmd)};
}

// The vanishing points of edges 0 and 2, then of edges 1 and 3.
std::array<Meeting, 2> vanishing_points(const Quad& q) {
  return {meet(q[0], q[1], q[3], q[2]), meet(q[1], q[2], q[0], q[3])};
}

Vec3 ray(const Point& p, const Point& c, double f) {
  return {(p.x - c.x) / f, (p.y - c.y) / f, 1.0};
}

Point project(const Vec3& v, const Point& c, double f) {
  return {c.x + f * v.x / v.z, c.y + f * v.y / v.z};
}

std::optional<Homography> unit_to(const Quad& q) {
  return Homography::rect_to_quad(0, 0, 1, 1,
                                  {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y});
}

// The inverse of a map from the unit square, refused below the determinant paste and clone use.
std::optional<Homography> invertible(const std::optional<Homography>& h) {
  if (!h) return std::nullopt;
  return Homography::inverse(*h);
}

bool in_unit(const Point& uv) { return uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1; }

void check_index(const Scene& scene, std::size_t index) {
  if (index >= scene.planes.size())
    corvanthel_base::panic("plane " + std::to_string(index) + " of a scene of " +
                           std::to_string(scene.planes.size()));
}

// The pixels whose centres a quad can hold, widened by a pixel and kept within the 2^20 bounds
// that projective resampling keeps to; empty for corners that are not finite.
Rect quad_box(const Quad& q) {
  double x0 = q[0].x, y0 = q[0].y, x1 = x0, y1 = y0;
  for (const Point& p : q) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return {};
  const auto edge = [](double v) {
    return static_cast<std::int32_t>(std::clamp(v, -1048576.0, 1048576.0));
  };
  return {edge(std::floor(x0) - 1), edge(std::floor(y0) - 1), edge(std::ceil(x1) + 1),
          edge(std::ceil(y1) + 1)};
}

// The map from the source rectangle's pixels onto the canvas through plane coordinates: source
// pixels square on the real plane, the rectangle's top-left at `at`, its width `width` of the
// plane's.
struct PasteScale {
  double su = 0, sv = 0;  // plane units per source pixel along u and v
};
PasteScale paste_scale(const PlaneFrame& frame, const Rect& rect, double width) {
  const double w = static_cast<double>(rect.width());
  return {width / w, width * frame.width / frame.height / w};
}

std::optional<Homography> paste_map(const PlaneFrame& frame, const Rect& rect, Point at,
                                    double width) {
  if (rect.is_empty()) return std::nullopt;
  const auto [su, sv] = paste_scale(frame, rect, width);
  const Homography affine{{su, 0, at.x - su * rect.x0, 0, sv, at.y - sv * rect.y0, 0, 0, 1}};
  return Homography::mul(frame.homography, affine);
}

// The part of the source rectangle that can reach the plane, when part of the rectangle lies
// past the plane's horizon (where the resample could place none of it): the pixels whose plane
// coordinates lie within 0..1, and four more on every side for the resampling kernel. A
// rectangle wholly on the plane's side of the horizon is kept as it is.
Rect reaching_part(const PlaneFrame& frame, const Homography& map, const Rect& rect, Point at,
                   double width) {
  const auto& h = frame.homography.h;
  const double inside = h[6] * 0.5 + h[7] * 0.5 + h[8];
  bool past = false;
  for (const auto& [x, y] : {std::pair<double, double>{rect.x0, rect.y0},
                             {rect.x1, rect.y0},
                             {rect.x1, rect.y1},
                             {rect.x0, rect.y1}})
    past = past || !((map.h[6] * x + map.h[7] * y + map.h[8]) * inside > 0);
  if (!past) return rect;
  const auto [su, sv] = paste_scale(frame, rect, width);
  const auto span = [](double lo, double hi, std::int32_t e0, std::int32_t e1) {
    const double a = std::max(std::floor(std::min(lo, hi)) - 4, double(e0));
    const double b = std::min(std::ceil(std::max(lo, hi)) + 4, double(e1));
    if (!(a < b)) return std::pair<std::int32_t, std::int32_t>{e0, e0};
    return std::pair{static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
  };
  const auto [x0, x1] =
      span(rect.x0 + (0 - at.x) / su, rect.x0 + (1 - at.x) / su, rect.x0, rect.x1);
  const auto [y0, y1] =
      span(rect.y0 + (0 - at.y) / sv, rect.y0 + (1 - at.y) / sv, rect.y0, rect.y1);
  return {x0, y0, x1, y1};
}

}  // namespace

VpPlane VpPlane::lift(const Quad& quad, Point center, double focal) {
  std::array<Vec3, 2> dirs{};
  const auto vps = vanishing_points(quad);
  for (std::size_t i = 0; i < 2; ++i) {
    const Meeting& m = vps[i];
    if (std::abs(m.den) < std::max(std::abs(m.n.x) + std::abs(m.n.y), 1.0) * 1e-9) {
      dirs[i] = normalised({m.n.x, m.n.y, 0.0});
    } else {
      dirs[i] =
          normalised({(m.n.x / m.den - center.x) / focal, (m.n.y / m.den - center.y) / focal, 1.0});
    }
  }
  Vec3 n = normalised(cross(dirs[0], dirs[1]));
  if (n.z < 0) n = n * -1.0;
  VpPlane out;
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3 q = ray(quad[k], center, focal);
    out.corners[k] = q * (1.0 / std::max(std::abs(dot(n, q)), 1e-9));
  }
  out.center = center;
  out.focal_length = focal;
  return out;
}

std::optional<double> VpPlane::focal(const Quad& quad, Point center) {
  const auto vps = vanishing_points(quad);
  if (std::abs(vps[0].den) < 1e-9 || std::abs(vps[1].den) < 1e-9) return std::nullopt;
  const Point v1{vps[0].n.x / vps[0].den - center.x, vps[0].n.y / vps[0].den - center.y};
  const Point v2{vps[1].n.x / vps[1].den - center.x, vps[1].n.y / vps[1].den - center.y};
  const double q = v1.x * v2.x + v1.y * v2.y;
  if (q < -1.0) return std::sqrt(-q);
  return std::nullopt;
}

std::optional<PlaneFrame> Scene::frame(std::size_t index) const {
  check_index(*this, index);
  const auto h = unit_to(planes[index]);
  if (!h) return std::nullopt;
  const VpPlane p = VpPlane::lift(planes[index], center, focal);
  const auto& x = p.corners;
  return PlaneFrame{*h, (length(x[0] - x[1]) + length(x[3] - x[2])) / 2.0,
                    (length(x[0] - x[3]) + length(x[1] - x[2])) / 2.0};
}

std::optional<std::size_t> Scene::plane_at(Point p) const {
  for (std::size_t i = planes.size(); i-- > 0;) {
    const auto inverse = invertible(unit_to(planes[i]));
    if (inverse && in_unit(inverse->map(p))) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Scene::tear_off(std::size_t index, std::uint32_t edge, double angle,
                                           double depth) {
  check_index(*this, index);
  if (edge > 3) corvanthel_base::panic("plane edge " + std::to_string(edge));
  const VpPlane lifted = VpPlane::lift(planes[index], center, focal);
  const Vec3 a = lifted.corners[edge];
  const Vec3 b = lifted.corners[(edge + 1) % 4];
  const Vec3 c = lifted.corners[(edge + 3) % 4];
  const Vec3 e = normalised(b - a);
  const Vec3 n = normalised(a - c);
  const double reach = std::isnan(depth) ? 0.05 : std::max(depth, 0.05);
  const double s = reach * length(a - c);
  const double theta = (180.0 - angle) * std::numbers::pi / 180.0;
  const auto rotated = [&](double phi) {
    return n * std::cos(phi) + cross(e, n) * std::sin(phi) +
           e * (dot(e, n) * (1.0 - std::cos(phi)));
  };
  if (!(a.z > 1e-9)) return std::nullopt;
  const auto usable = [&](double phi) {
    const Vec3 step = rotated(phi) * s;
    return a.z > 1e-9 && b.z > 1e-9 && (a + step).z > 1e-9 && (b + step).z > 1e-9;
  };
  const bool plus = usable(theta);
  const bool minus = usable(-theta);
  if (!plus && !minus) return std::nullopt;
  double phi = plus ? theta : -theta;
  if (plus && minus) {
    // Each fold's normal turned towards the camera; the fold whose plane the parent lies further
    // in front of wins (an inside corner), +θ on a tie.
    const auto facing = [&](double f) {
      Vec3 m = normalised(cross(b - a, rotated(f) * s));
      if (dot(m, a) > 0) m = m * -1.0;
      return dot(c - a, m);
    };
    // Folds that score alike (square folds always do: both lie in one plane) differ only by
    // rounding, which must not choose between them.
    if (facing(-theta) > facing(theta) + 1e-9 * length(c - a)) phi = -theta;
  }
  const Vec3 step = rotated(phi) * s;
  const Point pa = project(a, center, focal);
  const Point pb = project(b, center, focal);
  const Point pa2 = project(a + step, center, focal);
  const Point pb2 = project(b + step, center, focal);
  Quad q;
  switch (edge) {
    case 0: q = {pa2, pb2, pb, pa}; break;
    case 1: q = {pa, pa2, pb2, pb}; break;
    case 2: q = {pb, pa, pa2, pb2}; break;
    default: q = {pb2, pb, pa, pa2}; break;
  }
  planes.push_back(q);
  return planes.size() - 1;
}

std::size_t paste_tile_count(const Scene& scene, std::size_t index, const Rect& rect, Point at,
                             double width) {
  const auto frame = scene.frame(index);
  if (!frame) return 0;
  const auto map = paste_map(*frame, rect, at, width);
  if (!map) return 0;
  return transform::warp_tile_count(reaching_part(*frame, *map, rect, at, width), *map,
                                    transform::Interp::Bicubic, quad_box(scene.planes[index]));
}

std::optional<Surface> paste(const Scene& scene, std::size_t index, const Surface& source,
                             const Rect& rect, Point at, double width) {
  const auto frame = scene.frame(index);
  if (!frame || rect.is_empty()) return std::nullopt;
  const auto map = paste_map(*frame, rect, at, width);
  if (!map) return std::nullopt;
  // Nothing outside the plane's corners survives the clip below, so the resample computes none
  // of it, however far the map throws the rectangle past the horizon.
  Surface out = transform::warp_surface(source, reaching_part(*frame, *map, rect, at, width), *map,
                                        transform::Interp::Bicubic, quad_box(scene.planes[index]));
  const Rect bounds = out.content_bounds();
  if (bounds.is_empty()) return out;
  const auto inverse = Homography::inverse(frame->homography);
  const std::size_t spp = out.format().samples_per_pixel();
  std::vector<float> band;
  // Band by band, so that the floats held follow one band of rows, not the whole plane.
  for (std::int64_t top = bounds.y0; top < bounds.y1; top += corvanthel_geom::kTileSize) {
    const Rect r{bounds.x0, static_cast<std::int32_t>(top), bounds.x1,
                 static_cast<std::int32_t>(
                     std::min<std::int64_t>(top + corvanthel_geom::kTileSize, bounds.y1))};
    out.read_region_into(r, band);
    std::size_t k = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x, ++k)
        if (!inverse || !in_unit(inverse->map({x + 0.5, y + 0.5}))) band[k * spp + spp - 1] = 0.0f;
    out.write_region(r, band);
  }
  out.prune();
  return out;
}

namespace {

// The straight bilinear mix of the 2 × 2 pixels of `copy` at (i, j) with the fractions fx, fy.
class Sampler {
 public:
  Sampler(const Surface& copy, std::size_t spp) : copy_(copy), spp_(spp), px_(spp) {}

  // Reads the window once when it is not much larger than the pixels that sample it; otherwise
  // each sample reads its own four pixels.
  void prepare(const Rect& window, std::size_t samples) {
    window_ = {};
    if (window.is_empty() || window.area() > 4 * static_cast<std::uint64_t>(samples) + 4096) return;
    window_ = window;
    copy_.read_region_into(window, values_);
  }

  void mix(std::int32_t i, std::int32_t j, double fx, double fy, std::span<double> out) {
    std::fill(out.begin(), out.end(), 0.0);
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    for (int k = 0; k < 4; ++k) {
      const std::int32_t x = i + (k & 1);
      const std::int32_t y = j + (k >> 1);
      const float* p = nullptr;
      if (window_.contains(x, y)) {
        p = &values_[(static_cast<std::size_t>(y - window_.y0) *
                          static_cast<std::size_t>(window_.width()) +
                      static_cast<std::size_t>(x - window_.x0)) *
                     spp_];
      } else {
        copy_.read_pixel(x, y, px_);
        p = px_.data();
      }
      for (std::size_t c = 0; c < spp_; ++c) out[c] += w[k] * p[c];
    }
  }

 private:
  const Surface& copy_;
  std::size_t spp_;
  Rect window_;
  std::vector<float> values_;
  std::vector<float> px_;
};

// A pixel edge from a coordinate, when it lies well inside the 32-bit range.
std::optional<std::int32_t> edge_of(double v) {
  if (!(std::abs(v) < 2.0e9)) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

namespace {

// What every dab of one clone stroke shares: the source and destination planes, the plane metric
// of the destination, the dab radius in it and the source anchor.
struct StrokeGeometry {
  PlaneFrame fs, fd;
  Homography hs_inv, hd_inv;
  Point m0;      // the metric position of the first point
  double r = 0;  // the dab radius in the metric
  Point anchor;  // the source point in the source plane's metric

  [[nodiscard]] Point metric(Point p) const {
    const Point uv = hd_inv.map(p);
    return {fd.width * uv.x, fd.height * uv.y};
  }

  // The canvas box of the dab centred on `c`: none when it is empty, not finite, or wider or
  // taller than 4096 pixels.
  [[nodiscard]] std::optional<Rect> box(Point c) const {
    const Point mc = metric(c);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool finite = true;
    for (int k = 0; k < 16; ++k) {
      const double t = 2.0 * std::numbers::pi * k / 16.0;
      const Point p = fd.homography.map(
          {(mc.x + r * std::cos(t)) / fd.width, (mc.y + r * std::sin(t)) / fd.height});
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    if (!finite) return std::nullopt;
    const auto bx0 = edge_of(std::floor(x0)), by0 = edge_of(std::floor(y0));
    const auto bx1 = edge_of(std::ceil(x1) + 1), by1 = edge_of(std::ceil(y1) + 1);
    if (!bx0 || !by0 || !bx1 || !by1) return std::nullopt;
    const Rect box{*bx0, *by0, *bx1, *by1};
    if (box.is_empty() || box.width() > 4096 || box.height() > 4096) return std::nullopt;
    return box;
  }
};

// None when the stroke paints nothing: no points, the source or the first point outside every
// plane, or a plane without an invertible map.
std::optional<StrokeGeometry> stroke_geometry(const Scene& scene, Point source,
                                              std::span<const Point> points, double size) {
  if (points.empty()) return std::nullopt;
  const auto ps = scene.plane_at(source);
  const auto pd = scene.plane_at(points.front());
  if (!ps || !pd) return std::nullopt;
  const auto fs = scene.frame(*ps);
  const auto fd = scene.frame(*pd);
  if (!fs || !fd) return std::nullopt;
  const auto hs_inv = Homography::inverse(fs->homography);
  const auto hd_inv = Homography::inverse(fd->homography);
  if (!hs_inv || !hd_inv) return std::nullopt;
  StrokeGeometry g{*fs, *fd, *hs_inv, *hd_inv, {}, 0, {}};
  g.m0 = g.metric(points.front());
  const Point edge = g.metric({points.front().x + size / 2.0, points.front().y});
  g.r = std::max(std::hypot(edge.x - g.m0.x, edge.y - g.m0.y), 1e-9);
  const Point uvs = g.hs_inv.map(source);
  g.anchor = {fs->width * uvs.x, fs->height * uvs.y};
  return g;
}

}  // namespace

std::uint64_t clone_stroke_pixels(const Scene& scene, Point source, std::span<const Point> points,
                                  double size) {
  const auto g = stroke_geometry(scene, source, points, size);
  if (!g) return 0;
  std::uint64_t total = 0;
  for (const Point& c : points)
    if (const auto box = g->box(c)) total += box->area();
  return total;
}

std::size_t clone_stroke(const Scene& scene, Surface& target, Point source,
                         std::span<const Point> points, double size, double hardness,
                         float opacity) {
  const auto geometry = stroke_geometry(scene, source, points, size);
  if (!geometry) return 0;
  const StrokeGeometry& g = *geometry;
  const PlaneFrame& fs = g.fs;
  const Homography& hs = fs.homography;
  const double h = std::isnan(hardness) ? 0.0 : std::clamp(hardness, 0.0, 0.99);

  const Surface copy = target;
  const std::size_t spp = target.format().samples_per_pixel();
  Sampler sampler(copy, spp);
  std::vector<float> box_values;
  std::vector<double> sample(spp);
  struct Hit {
    std::size_t at;  // pixel index in the box
    double d;        // distance from the dab's centre in radii
    Point s;         // source position in index space
  };
  std::vector<Hit> hits;
  std::size_t count = 0;
  for (const Point& c : points) {
    const auto dab = g.box(c);
    if (!dab) continue;
    const Rect box = *dab;
    const Point mc = g.metric(c);
    const double r = g.r;
    const Point m0 = g.m0;
    const Point anchor = g.anchor;

    // The pixels inside the dab and where each samples the source.
    hits.clear();
    std::int64_t si0 = INT64_MAX, sj0 = INT64_MAX, si1 = INT64_MIN, sj1 = INT64_MIN;
    std::size_t at = 0;
    for (std::int32_t y = box.y0; y < box.y1; ++y)
      for (std::int32_t x = box.x0; x < box.x1; ++x, ++at) {
        const Point mq = g.metric({x + 0.5, y + 0.5});
        const double d = std::hypot(mq.x - mc.x, mq.y - mc.y) / r;
        if (!(d < 1.0)) continue;
        const Point sp =
            hs.map({(anchor.x + mq.x - m0.x) / fs.width, (anchor.y + mq.y - m0.y) / fs.height});
        const Point s{sp.x - 0.5, sp.y - 0.5};
        hits.push_back({at, d, s});
        if (std::abs(s.x) < 2.0e9 && std::abs(s.y) < 2.0e9) {
          si0 = std::min<std::int64_t>(si0, static_cast<std::int64_t>(std::floor(s.x)));
          sj0 = std::min<std::int64_t>(sj0, static_cast<std::int64_t>(std::floor(s.y)));
          si1 = std::max<std::int64_t>(si1, static_cast<std::int64_t>(std::floor(s.x)) + 2);
          sj1 = std::max<std::int64_t>(sj1, static_cast<std::int64_t>(std::floor(s.y)) + 2);
        }
      }
    if (hits.empty()) continue;
    sampler.prepare(si0 <= si1
                        ? Rect{static_cast<std::int32_t>(si0), static_cast<std::int32_t>(sj0),
                               static_cast<std::int32_t>(si1), static_cast<std::int32_t>(sj1)}
                        : Rect{},
                    hits.size());
    target.read_region_into(box, box_values);
    for (const Hit& hit : hits) {
      if (std::abs(hit.s.x) < 2.0e9 && std::abs(hit.s.y) < 2.0e9) {
        const double fi = std::floor(hit.s.x), fj = std::floor(hit.s.y);
        sampler.mix(static_cast<std::int32_t>(fi), static_cast<std::int32_t>(fj), hit.s.x - fi,
                    hit.s.y - fj, sample);
      } else {
        // A source position past the horizon reads what lies beyond every stored pixel.
        const std::vector<float> fallback = copy.default_pixel();
        for (std::size_t ch = 0; ch < spp; ++ch) sample[ch] = fallback[ch];
      }
      const double a = hit.d <= h ? 1.0 : 1.0 - (hit.d - h) / (1.0 - h);
      const double weight = static_cast<double>(opacity) * a * a * (3.0 - 2.0 * a);
      float* px = &box_values[hit.at * spp];
      for (std::size_t ch = 0; ch < spp; ++ch)
        px[ch] = static_cast<float>(px[ch] + weight * (sample[ch] - px[ch]));
    }
    target.write_region(box, box_values);
    ++count;
  }
  return count;
}

}  // namespace corvanthel_algo::vanishing
