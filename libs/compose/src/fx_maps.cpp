/*
 * Turns a layer's coverage map into strength maps for shadows, glows and bevels. Shadows and glows
 * share one path: shape the coverage by shift, dilation, blur or distance falloff, bend it through
 * a contour table, add noise, and for inner effects multiply by the coverage last. Bevels instead
 * build a height field, light it by its slopes and return highlight and shadow apart. An absent
 * contour table means identity throughout.
 */
#include "corvanthel_compose/fx_maps.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/distance.hpp"
#include "corvanthel_compose/fx_blur.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/effects.hpp"

namespace corvanthel_compose::effects {
namespace {

using namespace corvanthel_doc::effects;

constexpr float kRad = 0.017453292f;

// The table at u (0..1) with linear interpolation, the last entry repeating.
float lut_at(const std::vector<float>& t, float u) {
  // The empty case must come first, because size() - 1 would wrap around. Callers clamp u to 0..1.
  // With five entries, u = 0.6 gives p = 2.4, so the result lies 0.4 of the way from entry 2 to
  // entry 3.
  if (t.empty()) return u;
  const float p = u * static_cast<float>(t.size() - 1);
  const std::size_t i = static_cast<std::size_t>(std::max(std::floor(p), 0.0f));
  if (i >= t.size() - 1) return t.back();
  const float f = p - static_cast<float>(i);
  return t[i] + f * (t[i + 1] - t[i]);
}

void add_noise(Map& m, float noise, std::int32_t x0, std::int32_t y0) {
  if (!(std::isfinite(noise) && noise > 0.0f) || m.data.empty()) return;
  for (std::uint32_t y = 0; y < m.height; ++y)
    for (std::uint32_t x = 0; x < m.width; ++x) {
      float& v = m.data[std::size_t(y) * m.width + x];
      // Pixels the effect does not reach stay at zero, so noise cannot spread its outline.
      if (!(v > 0.0f)) continue;
      // The sum is unsigned because signed overflow would be undefined; positions wrap instead.
      const float n = noise_at(static_cast<std::int32_t>(std::uint32_t(x0) + x),
                               static_cast<std::int32_t>(std::uint32_t(y0) + y));
      // Noise moves a value both ways: with v = 0.5, noise = 0.2 and n = 0.75 the result is 0.6.
      v = std::clamp(v + noise * (2.0f * n - 1.0f), 0.0f, 1.0f);
    }
}

Map inverted(const Map& m) {
  Map out = m;
  for (float& v : out.data) v = 1.0f - v;
  return out;
}

void multiply(Map& m, const Map& by) {
  for (std::size_t i = 0; i < m.data.size(); ++i) m.data[i] *= by.data[i];
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, so opposite offsets stay symmetrical.
float round_away(float v) { return std::round(v); }

}  // namespace

Map apply_lut(Map map, const Lut& table) {
  if (!table || table->empty()) return map;
  const auto& lut = *table;
  const float n1 = static_cast<float>(lut.size() - 1);
  for (float& v : map.data) {
    const float e = std::clamp(v, 0.0f, 1.0f) * n1;
    // Casting NaN to an integer is undefined, so it takes index 0 here; e itself is still NaN and
    // so is the result.
    const float fi = std::floor(std::isnan(e) ? 0.0f : e);
    const std::size_t i = static_cast<std::size_t>(fi);
    // At v = 1, i is already the last entry, and the cap keeps j inside the table.
    const std::size_t j = std::min(i + 1, lut.size() - 1);
    v = lut[i] + (e - fi) * (lut[j] - lut[i]);
  }
  return map;
}

Lut contour_lut(const Contour& contour) {
  if (const auto* c = std::get_if<Contour::Custom>(&contour.kind))
    return adjust::curve_lut(c->points);
  return std::nullopt;
}

Map apply_contour(Map map, const Contour& contour) {
  return apply_lut(std::move(map), contour_lut(contour));
}

// An integer hash of the position, in steps of 1/65536 from 0 to just below 1. The same pixel gets
// the same value however the map around it is cropped.
float noise_at(std::int32_t X, std::int32_t Y) {
  std::uint32_t h =
      (std::uint32_t(X) * 0x8DA6B343u) ^ ((std::uint32_t(Y) * 0xD8163841u) ^ 0x9E3779B9u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

Map shadow_map(float global_angle, const Map& M, const Shadow& s, bool inner, std::int32_t x0,
               std::int32_t y0) {
  const float a = (s.use_global_light ? global_angle : s.angle) * kRad;
  // The offset points away from the light and is in whole pixels: distance 5 gives (-5, 0) at
  // angle 0 and (0, 5) at angle 90.
  const float dx = round_away(-std::cos(a) * s.distance), dy = round_away(std::sin(a) * s.distance);
  // An inner shadow is cast by what surrounds the layer, so the coverage is inverted and the area
  // shifted in counts as 1.
  Map m = inner ? inverted(M).shifted(dx, dy, 1.0f) : M.shifted(dx, dy, 0.0f);
  // Spread divides size between hard growth and blur: size 10 with spread 0.3 dilates by 3 and
  // blurs with 7.
  if (const float r = round_away(s.size * s.spread); r > 0.0f) m = dilate(m, r);
  const float sigma = s.size * (1.0f - s.spread);
  if (std::isfinite(sigma)) tent(m, sigma);
  m = apply_contour(std::move(m), s.contour);
  add_noise(m, s.noise, x0, y0);
  if (inner) multiply(m, M);
  return m;
}

Map glow_map(const Map& M, const Glow& g, bool inner, std::int32_t x0, std::int32_t y0) {
  Map m;
  Lut table;
  if (g.technique == GlowTechnique::Precise) {
    std::vector<float> D = inner ? dist_inside_by(M, true) : dist_outside_by(M, true);
    // Full strength up to s0, then a linear fall over s1. Size 8 and spread 0.25 give s0 = 2 and
    // s1 = 7, so a distance of 5 becomes d = 5.5 and strength 0.5.
    const float s0 = std::floor(g.size * g.spread);
    const float s1 = std::max(g.size + 1.0f - s0, 0.001f);
    m = Map{std::move(D), M.width, M.height};
    for (float& v : m.data) {
      const float d = v + 0.5f;
      float val = d <= s0 ? 1.0f : std::clamp(1.0f - (d - s0) / s1, 0.0f, 1.0f);
      // A centre glow is the edge glow reversed, strongest far from the edge.
      if (inner && g.source == GlowSource::Center) val = 1.0f - val;
      v = val;
    }
    table = contour_lut(g.contour);
  } else {
    const float r = round_away(g.size * g.spread);
    const float sigma = g.size * (1.0f - g.spread);
    m = inner ? inverted(M) : M;
    if (r > 0.0f) m = dilate(m, r);
    if (std::isfinite(sigma)) tent(m, sigma);
    if (inner && g.source == GlowSource::Center)
      for (float& v : m.data) v = 1.0f - v;
    // Range narrows the contour only on this path; the precise one takes the contour as it is.
    table = ranged_lut(g, g.range);
  }
  m = apply_lut(std::move(m), table);
  add_noise(m, g.noise, x0, y0);
  if (inner) multiply(m, M);
  return m;
}

// Squeezes the contour into inputs 0..range, and inputs above that get its last value. With range
// 0.5, input 0.25 reads the contour at 0.5.
Lut ranged_lut(const Glow& glow, float range) {
  const Lut base = contour_lut(glow.contour);
  const float r = std::max(range, 0.01f);
  if (!std::isfinite(range) || r >= 0.999f) return base;
  std::vector<float> t(4096);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const float u = std::clamp(static_cast<float>(i) / 4095.0f / r, 0.0f, 1.0f);
    t[i] = base ? lut_at(*base, u) : u;
  }
  return t;
}

// Unlike ranged_lut, this keeps the upper end: with range 0.25, inputs up to 0.75 read the contour
// at 0 and 0.875 reads it at 0.5.
std::vector<float> bevel_contour_lut(const BevelContour& c) {
  const Lut base = contour_lut(c.contour);
  float e = std::max(c.range, 0.01f);
  if (!std::isfinite(c.range) || e > 1.0f) e = 1.0f;
  std::vector<float> t(4096);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const float u = std::clamp((static_cast<float>(i) / 4095.0f - (1.0f - e)) / e, 0.0f, 1.0f);
    t[i] = base ? lut_at(*base, u) : u;
  }
  return t;
}

BevelMaps bevel_maps(float global_angle, float global_altitude, const Map& M, const Bevel& bevel,
                     const BevelPlacement& place, const pattern::PreparedPatterns& patterns) {
  BevelMaps out;
  // Tag 0 shades inside the layer, 1 outside it and 2 on both sides of the edge.
  out.tag = bevel.style == BevelStyle::OuterBevel                                            ? 1
            : (bevel.style == BevelStyle::Emboss || bevel.style == BevelStyle::PillowEmboss) ? 2
                                                                                             : 0;
  const std::uint8_t tag = out.tag;
  float s = std::isnan(bevel.size) ? 1.0f : std::max(bevel.size, 1.0f);
  // These styles spend the size on both sides of the edge, so each side gets half, rounded up: 5
  // becomes 3.
  if (bevel.style == BevelStyle::Emboss || bevel.style == BevelStyle::PillowEmboss)
    s = std::ceil(s / 2.0f);
  const float dir = bevel.up ? 1.0f : -1.0f;
  const std::size_t N = M.data.size();
  const std::int64_t W = M.width, Hh = M.height;

  // Height field.
  Map H;
  float K;
  if (bevel.technique == BevelTechnique::Smooth) {
    H = M;
    tent(H, s);
    K = dir * bevel.depth * s;
  } else {
    std::vector<float> din = dist_inside_by(M, false), dout = dist_outside_smooth(M);
    const float a = std::max(s + 0.5f, 0.001f), b = std::max(s + 1.501f, 0.001f);
    H = Map{std::vector<float>(N), M.width, M.height};
    for (std::size_t i = 0; i < N; ++i) {
      const float c = M.data[i];
      // On edge pixels coverage gives a finer, signed distance: 0.75 means 0.25 inside and -0.25
      // outside.
      if (c > kCovered && c < kFullyCovered) {
        din[i] = c - 0.5f;
        dout[i] = 0.5f - c;
      }
      float h;
      if (tag == 0)
        h = std::min(din[i] / a, 1.0f);
      else if (tag == 1)
        h = std::max(1.0f - dout[i] / b, 0.0f);
      else
        h = din[i] > 0.0f ? (b + std::min(din[i], a)) / (a + b)
                          : (b - std::min(dout[i], b)) / (a + b);
      H.data[i] = h;
    }
    const float Q = tag == 0 ? s + 0.5f : tag == 1 ? s + 1.501f : (s + 0.5f) + (s + 1.501f);
    // Q cancels the ramp's width: one pixel of ramp rises 1/Q, so its slope is depth * s / (2 * (s
    // + 1)), or 0.4 for s = 4 and depth 1.
    K = dir * bevel.depth * Q * s / (2.0f * (s + 1.0f));
  }
  if (bevel.contour) H = apply_lut(std::move(H), bevel_contour_lut(*bevel.contour));
  if (bevel.texture) {
    const BevelTexture& tx = *bevel.texture;
    if (const auto tile = patterns.get(tx.id, tx.name)) {
      // Dividing by f takes the bevel's size out of the texture's relief, which K would otherwise
      // bring in; a depth near zero cannot be divided by.
      const float f = std::abs(bevel.depth) > 1e-6f ? std::max(std::abs(K / bevel.depth), 0.001f)
                                                    : std::max(s, 1.0f);
      const float k = tx.depth / f;
      double ox = tx.phase.first, oy = tx.phase.second;
      if (tx.link) ox += place.origin_x, oy += place.origin_y;
      const double inv =
          (std::isfinite(tx.scale) && tx.scale > 0.001f) ? 1.0 / double(tx.scale) : 1.0;
      for (std::int64_t y = 0; y < Hh; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
          const Rgba p =
              tile->sample((place.x0 + double(x) - ox) * inv, (place.y0 + double(y) - oy) * inv);
          const float t = p[3] * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
          H.data[std::size_t(y * W + x)] += k * (tx.invert ? 1.0f - t : t);
        }
    }
  }
  // Softening comes after the texture, so it smooths that relief too.
  if (bevel.soften >= 1.0f) tent(H, bevel.soften);

  const float A = (bevel.use_global_light ? global_angle : bevel.angle) * kRad;
  const float E = (bevel.use_global_light ? global_altitude : bevel.altitude) * kRad;
  // Unit vector towards the light; y is negated because rows run downwards.
  const float Lx = std::cos(A) * std::cos(E), Ly = -std::sin(A) * std::cos(E), Lz = std::sin(E);
  const Lut G = contour_lut(bevel.gloss_contour);
  const auto h_at = [&](std::int64_t x, std::int64_t y) {
    // Repeating the border pixels keeps the map's edge from reading as a cliff.
    x = std::clamp<std::int64_t>(x, 0, W - 1);
    y = std::clamp<std::int64_t>(y, 0, Hh - 1);
    return H.data[std::size_t(y * W + x)];
  };
  // One shading pass: highlight and shadow of every pixel.
  const auto pass = [&](float Kp, bool inside, std::vector<float>& hl, std::vector<float>& sh) {
    hl.assign(N, 0.0f);
    sh.assign(N, 0.0f);
    for (std::int64_t y = 0; y < Hh; ++y)
      for (std::int64_t x = 0; x < W; ++x) {
        const std::size_t i = std::size_t(y * W + x);
        const float c = M.data[i];
        float m;
        if (inside) {
          m = c;
        } else if (c >= kFullyCovered) {
          m = 0.0f;
        } else if (H.data[i] > 1e-5f) {
          // Emboss styles also shade flat pixels beside a raised one, since the slope there is not
          // zero.
          m = 1.0f;
        } else if (tag == 2 && (h_at(x + 1, y) > 1e-5f || h_at(x - 1, y) > 1e-5f ||
                                h_at(x, y + 1) > 1e-5f || h_at(x, y - 1) > 1e-5f)) {
          m = 1.0f;
        } else {
          m = 0.0f;
        }
        if (m == 0.0f) continue;
        const float gx = -Kp * (h_at(x + 1, y) - h_at(x - 1, y)) / 2.0f;
        const float gy = -Kp * (h_at(x, y + 1) - h_at(x, y - 1)) / 2.0f;
        const float shade = (gx * Lx + gy * Ly + Lz) / std::sqrt(gx * gx + gy * gy + 1.0f);
        // Measured against a flat surface, which gives v = 0.5 and neither highlight nor shadow.
        // With Lz = 0.5, a shade of 0.75 gives v = 0.75 and a highlight of 0.5.
        const float d = shade - Lz;
        float v = d > 0.0f ? 0.5f + 0.5f * std::min(d / std::max(1.0f - Lz, 0.001f), 1.0f)
                           : 0.5f - 0.5f * std::clamp(-d / std::max(Lz, 0.001f), 0.0f, 1.0f);
        if (G) v = lut_at(*G, std::clamp(v, 0.0f, 1.0f));
        hl[i] = m * std::max(2.0f * v - 1.0f, 0.0f);
        sh[i] = m * std::max(1.0f - 2.0f * v, 0.0f);
      }
  };
  std::vector<float> hl, sh;
  if (tag == 2) {
    std::vector<float> hl2, sh2;
    pass(K, true, hl, sh);
    // Pillow emboss reverses the outer slope, so both sides descend to the edge.
    pass(bevel.style == BevelStyle::PillowEmboss ? -K : K, false, hl2, sh2);
    for (std::size_t i = 0; i < N; ++i) {
      const float c = M.data[i];
      const float in = c > kCovered ? 1.0f : 0.0f;
      // The inner pass is already weighted by coverage; the outer one gets the rest, 0.75 at
      // coverage 0.25.
      const float w = 1.0f - std::min(c, 1.0f);
      hl[i] = (in > 0.0f ? hl[i] : 0.0f) + w * hl2[i];
      sh[i] = (in > 0.0f ? sh[i] : 0.0f) + w * sh2[i];
    }
  } else {
    pass(K, tag == 0, hl, sh);
  }
  out.maps[0] = Map{std::move(hl), M.width, M.height};
  out.maps[1] = Map{std::move(sh), M.width, M.height};
  return out;
}

}  // namespace corvanthel_compose::effects
