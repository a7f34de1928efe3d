/*
 * Warps an image by giving resample_by a function that takes a pixel's position and returns the
 * position to read from, so each formula runs backwards from result to source. The geometry comes
 * from the context's bounds and not from the tile, which lets neighbouring tiles agree on centre,
 * radius and phase. Settings are turned into constants before the resampling starts, and the
 * functions only read them. Pinch, twirl and spherize return a point unchanged outside their area,
 * and their formulas meet that identity at its border.
 */
#include "corvanthel_algo/distort.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "corvanthel_algo/fxutil.hpp"

namespace corvanthel_algo::distort {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// The frame of a run: the bounds' corner, size, centre and inscribed radius.
struct Frame {
  float bx0, by0, w, h, cx, cy, r;
};

// Bounds of x 10 to 110 and y 0 to 60 give centre (60, 30) and radius 30. Callers that divide by
// the width, height or radius without a test of their own pass at_least_one, which keeps the
// radius at 0.5 or more.
Frame frame_of(const Rect& b, bool at_least_one = false) {
  float w = float(b.width());
  float h = float(b.height());
  if (at_least_one) {
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
  }
  return {float(b.x0),          float(b.y0), w, h, float(b.x0) + w / 2.0f, float(b.y0) + h / 2.0f,
          std::min(w, h) / 2.0f};
}

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

using Point = std::pair<float, float>;

}  // namespace

std::vector<float> pinch(const Image& image, const Rect& tile, const TileContext& ctx,
                         float amount) {
  const Frame f = frame_of(ctx.bounds);
  // The exponent runs from 0.5 at amount 100 to 1.5 at -100. A point at a quarter of the radius
  // then reads from 0.5, which shrinks the middle, or from 0.125, which enlarges it.
  const float k = 1.0f - 0.5f * clamp_unit(amount / 100.0f);
  return resample_by(image, tile, ctx, kEdgeClamp, [&](float px, float py) -> Point {
    const float dx = px - f.cx, dy = py - f.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    // The centre is left out because s divides by d, and an empty radius leaves no point inside.
    if (!(d > 0.0f && d < f.r)) return {px, py};
    const float s = f.r * std::pow(d / f.r, k) / d;
    return {f.cx + dx * s, f.cy + dy * s};
  });
}

std::vector<float> twirl(const Image& image, const Rect& tile, const TileContext& ctx,
                         float angle) {
  const Frame f = frame_of(ctx.bounds);
  return resample_by(image, tile, ctx, kEdgeClamp, [&](float px, float py) -> Point {
    if (!(f.r > 0.0f)) return {px, py};
    const float dx = px - f.cx, dy = py - f.cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= f.r) return {px, py};
    // Degrees become radians, and the turn fades linearly towards the rim: an angle of 90 turns a
    // point at half the radius by 45.
    const float t = angle * 0.017453292f * (1.0f - d / f.r);
    const float c = std::cos(t), s = std::sin(t);
    return {f.cx + dx * c - dy * s, f.cy + dy * c + dx * s};
  });
}

std::vector<float> spherize(const Image& image, const Rect& tile, const TileContext& ctx,
                            SpherizeMode mode, float amount) {
  const Frame f = frame_of(ctx.bounds);
  const float a = clamp_unit(amount / 100.0f);
  const float v = std::abs(a);
  // Maps a relative distance k in 0 to 1, blending from the identity by v. For k = 0.5 the full
  // positive curve gives 0.333 and the full negative one 0.707; amount 50 gives 0.417. Both curves
  // keep 0 and 1 in place, so no seam appears at the edge.
  const auto profile = [&](float k) {
    const float g = a >= 0.0f ? 2.0f * std::asin(k) / kPi : std::sin(k * kPi / 2.0f);
    return k + v * (g - k);
  };
  return resample_by(image, tile, ctx, kEdgeClamp, [&](float px, float py) -> Point {
    const float dx = px - f.cx, dy = py - f.cy;
    if (mode == SpherizeMode::HorizontalOnly) {
      const float hw = f.w / 2.0f;
      // Written as a negated less-than so that a zero half width also leaves here, before the
      // division.
      if (!(std::abs(dx) < hw)) return {px, py};
      return {f.cx + hw * std::copysign(1.0f, dx) * profile(std::abs(dx) / hw), py};
    }
    if (mode == SpherizeMode::VerticalOnly) {
      const float hh = f.h / 2.0f;
      if (!(std::abs(dy) < hh)) return {px, py};
      return {px, f.cy + hh * std::copysign(1.0f, dy) * profile(std::abs(dy) / hh)};
    }
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0f || !(d < f.r)) return {px, py};
    const float dd = f.r * profile(d / f.r);
    return {f.cx + dx * dd / d, f.cy + dy * dd / d};
  });
}

std::vector<float> polar(const Image& image, const Rect& tile, const TileContext& ctx,
                         PolarMode mode) {
  const Frame f = frame_of(ctx.bounds, true);
  return resample_by(image, tile, ctx, kEdgeZero, [&](float px, float py) -> Point {
    if (mode == PolarMode::PolarToRectangular) {
      // The top row reads the centre and lower rows read wider circles, with x sweeping clockwise
      // from straight up. In a 100 by 100 frame at the origin, (25, 50) gives d = 25 and a quarter
      // turn, so it reads (75, 50).
      const float d = f.r * (py - f.by0) / f.h;
      const float t = kTwoPi * (px - f.bx0) / f.w;
      return {f.cx + d * std::sin(t), f.cy - d * std::cos(t)};
    }
    const float dx = px - f.cx, dy = py - f.cy;
    // The swapped arguments measure the angle clockwise from straight up, and adding a full turn
    // moves the left half from negative angles to between half a turn and a full one. Corners
    // beyond the radius map below the frame, where the edge rule applies.
    float phi = std::atan2(dx, -dy);
    if (phi < 0.0f) phi += kTwoPi;
    const float d = std::sqrt(dx * dx + dy * dy);
    return {f.bx0 + phi / kTwoPi * f.w, f.by0 + d / f.r * f.h};
  });
}

std::vector<float> ripple(const Image& image, const Rect& tile, const TileContext& ctx,
                          RippleSize size, float amount) {
  const Frame f = frame_of(ctx.bounds);
  const float lambda = size == RippleSize::Large    ? 32.0f
                       : size == RippleSize::Medium ? 16.0f
                                                    : 8.0f;
  // The amplitude scales with the wavelength, so the sizes differ in scale but not in steepness:
  // amount 100 moves Medium by up to 2 pixels and Large by up to 4.
  const float amp = amount / 100.0f * lambda * 0.125f;
  return resample_by(image, tile, ctx, kEdgeClamp, [&](float px, float py) -> Point {
    return {px + amp * std::sin(kTwoPi * (py - f.by0) / lambda),
            py + amp * std::sin(kTwoPi * (px - f.bx0) / lambda)};
  });
}

std::vector<float> wave(const Image& image, const Rect& tile, const TileContext& ctx,
                        const FilterParams::Wave& p) {
  const Frame f = frame_of(ctx.bounds);
  // At least one generator, because the sum is divided by n, and no more than the array holds.
  const std::uint32_t n = std::clamp<std::uint32_t>(p.generators, 1, 64);
  struct Generator {
    float lambda, amp, phase_x, phase_y;
  };
  std::array<Generator, 64> gens{};
  using fxutil::unit_hash;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The key depends on just the seed and the generator's index, so each tile rebuilds the same
    // waves. The different constants below draw separate values from one key.
    const std::uint32_t key = (i * 0x8da6b343u) ^ (p.seed * 0x9e3779b9u);
    const float spread = std::max(p.wavelength_max - p.wavelength_min, 0.0f);
    // With a maximum below the minimum the spread is 0 and the minimum applies. The floor of 1
    // keeps the later divisions by lambda finite.
    gens[i].lambda = std::max(p.wavelength_min + spread * unit_hash(key ^ 0x55acdd98u), 1.0f);
    gens[i].amp =
        p.amplitude_min + (p.amplitude_max - p.amplitude_min) * unit_hash(key ^ 0x3d96955bu);
    gens[i].phase_x = kTwoPi * unit_hash(key ^ 0x05f84d1au);
    gens[i].phase_y = kTwoPi * unit_hash(key ^ 0xede204ddu);
  }
  // Position within a period, from 0 to 1. fmod keeps the sign, so a negative angle needs a full
  // turn added: a quarter turn back gives 0.75.
  const auto fraction = [](float t) {
    float m = std::fmod(t, kTwoPi);
    if (m < 0.0f) m += kTwoPi;
    return m / kTwoPi;
  };
  const auto value = [&](float amp, float t) {
    switch (p.wave_type) {
      // Runs from -amp at fraction 0 through 0 at 0.25 to +amp at 0.5, then back.
      case WaveType::Triangle: return amp * (1.0f - 4.0f * std::abs(fraction(t) - 0.5f));
      case WaveType::Square: return fraction(t) < 0.5f ? amp : -amp;
      default: return amp * std::sin(t);
    }
  };
  // The edge code counts opposite to the enum (0 becomes 2, 1 stays 1), so renumbering
  // UndefinedAreas changes the edge behaviour.
  const auto edge = std::uint8_t(2 - std::uint8_t(p.undefined));
  return resample_by(image, tile, ctx, edge, [&](float px, float py) -> Point {
    float sx = 0.0f, sy = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
      const Generator& g = gens[i];
      sx += value(g.amp, kTwoPi * (py - f.by0) / g.lambda + g.phase_x);
      sy += value(g.amp, kTwoPi * (px - f.bx0) / g.lambda + g.phase_y);
    }
    return {px + sx / float(n), py + sy / float(n)};
  });
}

}  // namespace corvanthel_algo::distort
