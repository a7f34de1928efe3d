// The Blur Gallery: a blur map over seven Gaussian levels for Tilt-Shift, Iris and Field Blur,
// and bilinear samples along arcs and paths for Spin and Path Blur.
#include "corvanthel_algo/gallery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_algo/fxutil.hpp"

namespace corvanthel_algo::gallery {

namespace {

// Blurs one tile of an image by amounts that vary from pixel to pixel. Tilt-shift, iris and field
// turn their geometry into a map with one sigma per tile pixel, which layered_blend uses to mix
// seven blurred copies of the image. Spin and path build no map: they start from the cropped tile
// and replace pixels with the mean of points taken along an arc or a line. Positions are fractions
// of the context's bounds, not of the tile, so neighbouring tiles work from the same geometry. The
// stop callback is polled throughout, and a stopped call returns early with a buffer that may be
// unfinished.
constexpr float kRadians = 0.017453292f;

// A value clamped, one that is not a number taking the low end.
float clamp_low(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The bounds' width, height and shorter side, and their fractional points in pixels.
struct PinFrame {
  float w = 0.0f, h = 0.0f, s = 1.0f, x0 = 0.0f, y0 = 0.0f;

  // Empty bounds leave width and height at 0, so every fraction lands on the corner, and the
  // shorter side is kept at 1 or more because callers divide by it. The subtraction is done in 64
  // bits so that far-apart edges cannot overflow.
  explicit PinFrame(const corvanthel_geom::Rect& b) {
    if (!b.is_empty()) {
      w = float(std::int64_t(b.x1) - b.x0);
      h = float(std::int64_t(b.y1) - b.y0);
    }
    s = std::max(1.0f, std::min(w, h));
    x0 = float(b.x0);
    y0 = float(b.y0);
  }
  [[nodiscard]] float px(float fx) const { return fx * w + x0; }
  [[nodiscard]] float py(float fy) const { return fy * h + y0; }
};

// Expects a in 0..1, which callers ensure by clamping first; 0.25 gives 0.0625 * 2.5 = 0.156, and
// the slope is zero at both ends.
float smoothstep(float a) { return a * a * (3.0f - 2.0f * a); }

// The mean of the points, clamped into `clamp`, into `out`: straight colour with alpha.
template <typename Point>
void average(const Image& image, const corvanthel_geom::Rect& clamp, bool alpha, std::size_t n,
             const Point& point, std::span<float> acc, float* out) {
  std::fill(acc.begin(), acc.end(), 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [x, y] = point(i);
    fxutil::add_sample_premul(image, clamp, alpha, acc, x, y);
  }
  const std::size_t c = acc.size();
  for (std::size_t j = 0; j < c; ++j) out[j] = acc[j] / float(n);
  if (!alpha || c < 2) return;
  // The sums are premultiplied, so dividing by the mean alpha restores straight colour and keeps
  // transparent points from darkening it. A mean alpha near zero has no usable colour and gives 0
  // instead of a huge quotient.
  const float a = out[c - 1];
  for (std::size_t j = 0; j + 1 < c; ++j) out[j] = a > 1e-7f ? out[j] / a : 0.0f;
}

// The per-pixel map of a tile from a function of the pixel centre, `stop` asked every few rows;
// a stopped call gives an empty map.
template <typename F>
std::vector<float> blur_map(const corvanthel_geom::Rect& tile, float sigma_max,
                            const TileStop& stop, const F& f) {
  std::vector<float> map;
  map.reserve(std::size_t(tile.area()));
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if ((y - tile.y0) % 8 == 0 && stop()) return {};
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      const float s = f(float(x) + 0.5f, float(y) + 0.5f);
      // Values are stored row by row, the order in which layered_blend walks the tile. A result
      // that is not a number becomes sigma 0, a sharp pixel.
      map.push_back(clamp_low(s, 0.0f, sigma_max));
    }
  }
  return map;
}

}  // namespace

// Blur 500 or more gives sigma 300. Blur 0.5 gives 0.3, the smallest sigma the map-based filters
// act on; below it they return the crop.
float blur_sigma(float blur) { return 0.6f * clamp_low(blur, 0.0f, 500.0f); }

// Needs one sigma per tile pixel, in row order. A pixel between two levels gets a linear mix of
// those two blurred images, which approximates a Gaussian of its own sigma without running one per
// pixel.
std::vector<float> layered_blend(const Image& image, const corvanthel_geom::Rect& tile, bool alpha,
                                 std::span<const float> sigma, float sigma_max,
                                 const TileStop& stop) {
  const std::size_t c = image.channels;
  // Written as a negated comparison so that a sigma that is not a number also takes the early
  // exit.
  if (!(sigma_max >= 0.3f) || c == 0 || tile.is_empty()) return image.crop(tile);
  const std::array<float, 7> level = {0.0f,
                                      sigma_max / 32.0f,
                                      sigma_max / 16.0f,
                                      sigma_max / 8.0f,
                                      sigma_max / 4.0f,
                                      sigma_max / 2.0f,
                                      sigma_max};
  const auto gap = [&](std::size_t j) { return std::max(level[j] - level[j - 1], 1e-6f); };
  // The share of level k in a pixel of sigma s. With sigma_max 32 the levels are 0, 1, 2, 4, 8, 16
  // and 32, so s = 6 takes half of level 4 and half of level 8. The shares of a pixel add up to 1,
  // also when s falls exactly on a level, where that level gets it whole.
  const auto weight = [&](std::size_t k, float s) {
    if (k >= 1 && level[k - 1] <= s && s <= level[k]) return (s - level[k - 1]) / gap(k);
    if (k <= 5 && level[k] <= s && s <= level[k + 1]) return (level[k + 1] - s) / gap(k + 1);
    if (k == 6 && s >= level[6]) return 1.0f;
    return 0.0f;
  };
  const bool premul = alpha && c >= 2;
  const auto iw = std::size_t(image.rect.width()), ih = std::size_t(image.rect.height());
  std::vector<float> acc(std::size_t(tile.area()) * c, 0.0f);
  // With the largest blurs the window is many times the tile: it is copied, and each level
  // blurred, a band at a time, asking `stop` in between.
  std::vector<float> window;
  // Colour is premultiplied before any blurring, so that transparent pixels do not bleed their
  // colour into neighbours. A stop from here on returns the sums gathered so far, still
  // premultiplied.
  if (!fxutil::copy_in_bands(image.samples, iw * c, c, premul, window, stop)) return acc;
  // Only the tile's pixels of each level are read: the column passes skip the columns of the
  // margin, which with the largest blurs is most of the window.
  const auto column = [&](std::int64_t x) {
    return std::size_t(std::clamp<std::int64_t>(x - image.rect.x0, 0, std::int64_t(iw)));
  };
  const std::size_t first = column(tile.x0), last = column(tile.x1);
  std::vector<float> blurred;
  for (std::size_t k = 0; k < level.size(); ++k) {
    if (stop()) return acc;
    // A level that no pixel of the tile draws on is skipped, which saves a whole blur, for
    // instance where the tile lies entirely in the sharp zone.
    if (std::none_of(sigma.begin(), sigma.end(), [&](float s) { return weight(k, s) > 0.0f; }))
      continue;
    const std::vector<float>* source = &window;
    if (k >= 1) {
      // Every level starts again from the sharp window, because the blur overwrites its buffer and
      // level[k] is the full sigma, not a step from the level before. The window is already
      // premultiplied, hence the false.
      if (!fxutil::copy_in_bands(window, iw * c, c, false, blurred, stop)) return acc;
      fxutil::gauss_blur_n(blurred, iw, ih, c, level[k], first, last, stop);
      if (stop()) return acc;
      source = &blurred;
    }
    std::size_t p = 0;
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
      if (stop()) return acc;
      for (std::int64_t x = tile.x0; x < tile.x1; ++x, ++p) {
        const float w = weight(k, sigma[p]);
        // Tile pixels outside the image receive nothing and stay 0. The index p still advances
        // here, since it is stepped in the loop header.
        if (!(w > 0.0f) || !image.covers(x, y)) continue;
        const float* s = source->data() + image.index(x, y);
        for (std::size_t j = 0; j < c; ++j) acc[p * c + j] += w * s[j];
      }
    }
  }
  // Runs only after the last level: the weighted sums are premultiplied until then, and dividing
  // earlier would mix colours without regard to alpha.
  if (premul)
    for (std::size_t p = 0; p < acc.size(); p += c) {
      const float a = acc[p + c - 1];
      for (std::size_t j = 0; j + 1 < c; ++j) acc[p + j] = a > 1e-7f ? acc[p + j] / a : 0.0f;
    }
  return acc;
}

std::vector<float> tilt_shift(const Image& image, const corvanthel_geom::Rect& tile,
                              const TileContext& ctx, float blur, float center_x, float center_y,
                              float angle, float focus, float transition, const TileStop& stop) {
  const float sigma_max = blur_sigma(blur);
  if (!(sigma_max >= 0.3f)) return image.crop(tile);
  const PinFrame fr(ctx.bounds);
  const float cx = fr.px(center_x), cy = fr.py(center_y);
  const float theta = angle * kRadians;
  const float sn = std::sin(theta), cs = std::cos(theta);
  // The floor on the transition keeps the ramp from having zero width in ordinary cases. Both
  // values are fractions of the shorter side, like the distance d below.
  const float f = std::max(focus, 0.0f), t = std::max(transition, 0.001f), e = f + t;
  const auto map = blur_map(tile, sigma_max, stop, [&](float x, float y) {
    // Distance from the line through the centre. At angle 0 the sine is 0, so only the vertical
    // distance counts and the sharp band is horizontal.
    const float d = std::abs((x - cx) * sn + (y - cy) * cs) / fr.s;
    // With focus 0.1 and transition 0.2, a distance of 0.2 is halfway up the ramp and gets half of
    // sigma_max. If focus is so large that adding the transition is lost in rounding, e equals f,
    // and a hard step avoids dividing by zero.
    const float amount =
        e <= f ? (d >= e ? 1.0f : 0.0f) : smoothstep(std::clamp((d - f) / (e - f), 0.0f, 1.0f));
    return sigma_max * amount;
  });
  if (map.empty()) return image.crop(tile);
  return layered_blend(image, tile, ctx.alpha, map, sigma_max, stop);
}

std::vector<float> iris(const Image& image, const corvanthel_geom::Rect& tile,
                        const TileContext& ctx, std::span<const params_ext::IrisPin> pins,
                        const TileStop& stop) {
  float sigma_max = 0.0f;
  for (const auto& pin : pins) sigma_max = std::max(sigma_max, blur_sigma(pin.blur));
  if (pins.empty() || !(sigma_max >= 0.3f)) return image.crop(tile);
  const PinFrame fr(ctx.bounds);
  const auto map = blur_map(tile, sigma_max, stop, [&](float x, float y) {
    // The smallest sigma among the pins wins, so a pixel is sharp if it lies in the sharp core of
    // any of them. If no pin yields a number, this start value survives and blur_map clamps it to
    // sigma_max.
    float best = std::numeric_limits<float>::max();
    for (const auto& pin : pins) {
      const float dx = x - fr.px(pin.x), dy = y - fr.py(pin.y);
      const float theta = pin.angle * kRadians;
      const float cs = std::cos(theta), sn = std::sin(theta);
      // Turns the offset into the pin's own axes and scales it so that the outline lies at
      // distance 1. The floor on the radius prevents division by zero.
      const float u = (dx * cs + dy * sn) / (std::max(pin.radius_x, 0.001f) * fr.s);
      const float v = (dy * cs - dx * sn) / (std::max(pin.radius_y, 0.001f) * fr.s);
      // Roundness 0 gives exponent 2, a plain ellipse; 50 gives 5, and 100 gives 8, close to a
      // rectangle. The exponent 2 case below takes a square root instead of three powers.
      const float q = clamp_low(pin.roundness, 0.0f, 100.0f) / 100.0f * 6.0f + 2.0f;
      const float rho =
          std::abs(q - 2.0f) < 0.001f
              ? std::sqrt(u * u + v * v)
              : std::pow(std::pow(std::abs(u), q) + std::pow(std::abs(v), q), 1.0f / q);
      // Feather is the relative radius up to which the pin stays sharp. The cap at 0.999 keeps the
      // divisor below above zero; with feather 0.5, rho 0.75 gives a = 0.5 and half the pin's
      // blur.
      const float fe = clamp_low(pin.feather, 0.0f, 0.999f);
      const float a = std::clamp((rho - fe) / (1.0f - fe), 0.0f, 1.0f);
      // A position that is not a number leaves the pin out.
      const float value = blur_sigma(pin.blur) * smoothstep(a);
      if (value < best) best = value;
    }
    return best;
  });
  if (map.empty()) return image.crop(tile);
  return layered_blend(image, tile, ctx.alpha, map, sigma_max, stop);
}

std::vector<float> field(const Image& image, const corvanthel_geom::Rect& tile,
                         const TileContext& ctx, std::span<const params_ext::FieldPin> pins,
                         const TileStop& stop) {
  float sigma_max = 0.0f;
  for (const auto& pin : pins) sigma_max = std::max(sigma_max, blur_sigma(pin.blur));
  if (pins.empty() || !(sigma_max >= 0.3f)) return image.crop(tile);
  const PinFrame fr(ctx.bounds);
  const auto map = blur_map(tile, sigma_max, stop, [&](float x, float y) {
    float sw = 0.0f, sws = 0.0f;
    for (const auto& pin : pins) {
      const float dx = x - fr.px(pin.x), dy = y - fr.py(pin.y);
      // Inverse-square weighting, where the added 1 keeps the weight finite on the pin itself. A
      // pixel on a pin of blur 0 and 3 pixels from one of blur 100 has weights 1 and 0.1, hence
      // sigma 6 / 1.1, about 5.5.
      const float w = 1.0f / (dx * dx + dy * dy + 1.0f);
      sws += w * blur_sigma(pin.blur);
      sw += w;
    }
    return sws / sw;
  });
  if (map.empty()) return image.crop(tile);
  return layered_blend(image, tile, ctx.alpha, map, sigma_max, stop);
}

std::vector<float> spin(const Image& image, const corvanthel_geom::Rect& tile,
                        const TileContext& ctx, std::span<const params_ext::SpinPin> pins,
                        const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  // Sample points are held inside both the image and the bounds, so an arc reaching over the edge
  // does not read beyond either.
  const corvanthel_geom::Rect clamp = image.rect.intersect(ctx.bounds);
  const std::size_t c = image.channels;
  if (clamp.is_empty() || c == 0 || tile.is_empty()) return out;
  const PinFrame fr(ctx.bounds);
  std::vector<float> acc(std::min<std::size_t>(c, 8)), b(c);
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      for (const auto& pin : pins) {
        const float cx = fr.px(pin.x), cy = fr.py(pin.y);
        const float theta = pin.angle * kRadians;
        const float cs = std::cos(theta), sn = std::sin(theta);
        const float dx = px - cx, dy = py - cy;
        const float u = (dx * cs + dy * sn) / (std::max(pin.radius_x, 0.001f) * fr.s);
        const float v = (dy * cs - dx * sn) / (std::max(pin.radius_y, 0.001f) * fr.s);
        const float rho = std::sqrt(u * u + v * v);
        // The negated test also passes over a pin whose distance is not a number. The first pin
        // that contains the pixel handles it and ends the loop, so the order of the pins decides
        // where they overlap.
        if (!(rho < 1.0f)) continue;
        const float beta = clamp_low(pin.blur_angle, 0.0f, 360.0f) * kRadians;
        // Half the approximate arc length in pixels, so about one point every two pixels: radius
        // 0.5, rho 0.5, a shorter side of 100 and 90 degrees give 19.6, rounded up to 20.
        const float steps =
            std::ceil(std::max(pin.radius_x, pin.radius_y) * rho * fr.s * beta * 0.5f);
        // At least two points, because the position along the arc divides by n - 1. The value is
        // bounded before the cast, since converting a float that does not fit the integer type is
        // undefined.
        const auto n = std::size_t(std::isnan(steps) ? 2.0f : std::clamp(steps, 2.0f, 64.0f));
        const float rx = fr.s * pin.radius_x, ry = fr.s * pin.radius_y;
        average(
            image, clamp, ctx.alpha, n,
            [&](std::size_t i) {
              // The angles run from -beta/2 to +beta/2, which centres the arc on the pixel.
              const float t = beta * (float(i) / float(n - 1) - 0.5f);
              const float ct = std::cos(t), st = std::sin(t);
              // The rotation happens on the unit circle and the radii are applied afterwards, so
              // the points follow the pin's ellipse instead of a circle. The return line then
              // turns them back by the pin's angle.
              const float lx = rx * (u * ct - v * st), ly = ry * (u * st + v * ct);
              return std::array<float, 2>{cx + cs * lx - sn * ly, cy + sn * lx + cs * ly};
            },
            acc, b.data());
        // The spin fades out over the outer 15% of the radius, so there is no visible step at the
        // outline: at rho 0.925 the result is half spun and half original.
        const float g = std::clamp((rho - 0.85f) / 0.14999998f, 0.0f, 1.0f);
        const float k = 1.0f - smoothstep(g);
        for (std::size_t j = 0; j < acc.size(); ++j) o[j] += k * (b[j] - o[j]);
        break;
      }
    }
  }
  return out;
}

std::vector<float> path(const Image& image, const corvanthel_geom::Rect& tile,
                        const TileContext& ctx, std::span<const params_ext::BlurPath> paths,
                        const TileStop& stop) {
  std::vector<float> out = image.crop(tile);
  const corvanthel_geom::Rect clamp = image.rect.intersect(ctx.bounds);
  const std::size_t c = image.channels;
  if (clamp.is_empty() || c == 0 || tile.is_empty()) return out;
  const PinFrame fr(ctx.bounds);
  struct Segment {
    float sx, sy, ex, ey, t0, t1, speed, taper;
  };
  std::vector<Segment> segments;
  for (const auto& p : paths) {
    if (p.points.size() < 2) continue;
    std::vector<std::array<float, 2>> pts;
    for (const auto& [fx, fy] : p.points) pts.push_back({fr.px(fx), fr.py(fy)});
    std::vector<float> lengths;
    float total = 0.0f;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
      lengths.push_back(std::hypot(pts[j + 1][0] - pts[j][0], pts[j + 1][1] - pts[j][1]));
      total += lengths.back();
    }
    // Keeps the fractions finite when all points of a path coincide.
    const float tt = std::max(total, 0.001f);
    float before = 0.0f;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
      // Each segment stores which part of its path's length it covers, so that taper runs along
      // the whole path: lengths 30 and 10 give 0 to 0.75 and 0.75 to 1. The sign of the speed is
      // dropped, as the smear reaches equally to both sides.
      segments.push_back({pts[j][0], pts[j][1], pts[j + 1][0], pts[j + 1][1], before / tt,
                          (before + lengths[j]) / tt, std::abs(p.speed),
                          clamp_low(p.taper, 0.0f, 100.0f) / 100.0f});
      before += lengths[j];
    }
  }
  if (segments.empty()) return out;
  std::vector<float> acc(std::min<std::size_t>(c, 8));
  float* o = out.data();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = tile.x0; x < tile.x1; ++x, o += c) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float dx = 0.0f, dy = 0.0f, lsum = 0.0f, wsum = 0.0f;
      for (const Segment& s : segments) {
        const float ex = s.ex - s.sx, ey = s.ey - s.sy;
        // The floor lets a segment of zero length through without dividing by zero; it adds no
        // direction but still counts towards the smear length.
        const float q = std::max(ex * ex + ey * ey, 1e-6f);
        // Position of the nearest point on the segment, held between its ends, so that pixels
        // beyond an end measure their distance to that end.
        const float t = clamp_low(((px - s.sx) * ex + (py - s.sy) * ey) / q, 0.0f, 1.0f);
        const float rx = px - s.sx - ex * t, ry = py - s.sy - ey * t;
        const float w = 1.0f / (rx * rx + ry * ry + 1.0f);
        const float a = s.t0 + (s.t1 - s.t0) * t;
        // With taper 0.5, a pixel next to the middle of the path keeps 0.75 of the speed; with
        // taper 1 the smear shrinks to nothing at the path's end.
        const float f = 1.0f - s.taper * a;
        const float len = std::sqrt(q);
        // Adds the segment's unit direction scaled by its closeness, so nearby segments dominate
        // and opposite ones cancel.
        dx += ex * w / len;
        dy += ey * w / len;
        lsum += f * (s.speed * w);
        wsum += w;
      }
      const float smear = lsum / wsum;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Pixels with a smear under half a pixel, or whose directions cancel out, keep the cropped
      // value. The output pointer still moves on, as it is stepped in the loop header.
      if (!(smear >= 0.5f) || !(d >= 1e-6f)) continue;
      // Far beyond any smear a command asks for (speed 500); a longer one takes the same 64
      // points, spread over the length.
      const float steps = std::ceil(smear / 1.5f) + 1.0f;
      const auto n = std::size_t(std::isnan(steps) ? 2.0f : std::clamp(steps, 2.0f, 64.0f));
      const float ux = dx / d, uy = dy / d;
      average(
          image, clamp, ctx.alpha, n,
          [&](std::size_t i) {
            // Offsets run from -smear/2 to +smear/2 along a straight line through the pixel. A
            // smear of 30 takes 21 points, 1.5 pixels apart.
            const float off = smear * (float(i) / float(n - 1) - 0.5f);
            return std::array<float, 2>{px + ux * off, py + uy * off};
          },
          acc, o);
    }
  }
  return out;
}

}  // namespace corvanthel_algo::gallery
