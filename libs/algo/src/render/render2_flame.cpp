// The Flame generator: flames of glow ellipses and noise-bent lines along paths, arranged by the
// flame type, from one seeded random stream.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/render_shared.hpp"
#include "corvanthel_algo/render2.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::render2 {

namespace {

using Path = std::vector<std::array<float, 2>>;
using render_shared::clamp_or;

constexpr float kFlamePi = std::numbers::pi_v<float>;

// The next 64-bit value of the render random stream, and a float draw of its top 24 bits.
std::uint64_t draw64(std::uint64_t& state) {
  render_shared::RenderStream stream{state};
  const std::uint64_t z = stream.next64();
  // The caller's variable holds the position in the stream. Without this write-back the next call
  // would start from the same state again.
  state = stream.state;
  return z;
}
float draw(std::uint64_t& state) { return render_shared::top24(draw64(state)); }

// Smooth 1-D value noise in −1..1 on a hashed lattice under key k.
float noise(std::uint64_t k, float x) {
  const float fl = std::floor(x);
  // Converting a float outside the 64-bit range with a plain cast is undefined behaviour, so the
  // cast pins such places to the nearest end of the range.
  const auto i = corvanthel_base::saturating_cast<std::int64_t>(fl);
  // Lattice indices in wrapping 64-bit arithmetic: the cell after the last one is the first.
  const auto g = [k](std::uint64_t j) {
    const std::uint64_t h =
        render_shared::mix64(((j * 0xd6e8feb86659fd93ull) ^ k) + 0x9e3779b97f4a7c15ull);
    return 2.0f * render_shared::top24(h) - 1.0f;
  };
  const float f = x - fl;
  const float gi = g(std::uint64_t(i));
  // The weight f²(3 − 2f) is 0 at f = 0 and 1 at f = 1 with zero slope at both, so neighbouring
  // cells join without a kink. At f = 0.25 it is 0.0625 × 2.5 = 0.156, at f = 0.5 exactly one
  // half.
  return gi + (g(std::uint64_t(i) + 1) - gi) * f * f * (3.0f - 2.0f * f);
}
float noise2(std::uint64_t k1, std::uint64_t k2, float x) {
  return noise(k1, x) + 0.5f * noise(k2, 2.13f * x + 7.1f);
}

// The lateral profile of a flame's lines at place s by shape.
float profile(FlameShape shape, float s) {
  // The result scales a line's sideways offset: 0 pulls the line onto the path, 1 keeps it at its
  // own share of the half width. Place s runs from 0 at the base to 1 at the tip.
  switch (shape) {
    case FlameShape::ToCenter: return 1.0f - s;
    case FlameShape::Spread: return 1.0f + s;
    // Starts at 1.3 × sin(0.15π) = 0.59, swells to 1.3 near s = 0.41 and closes to 0 at s = 1.
    case FlameShape::Oval: return 1.3f * std::sin((0.85f * s + 0.15f) * kFlamePi);
    case FlameShape::Pointed: return (1.0f - s) * (1.0f - s);
    default: return 1.0f - 0.6f * s;
  }
}

// The fire gradient: place and colour of each stop.
struct Stop {
  float t;
  std::array<float, 3> rgb;
};
// Places must rise strictly from 0 to 1: flame_colour searches them in order and divides by the
// gap between neighbours, which two equal places would make zero.
constexpr std::array<Stop, 5> kFire{{{0.0f, {1.0f, 0.98f, 0.85f}},
                                     {0.2f, {1.0f, 0.86f, 0.35f}},
                                     {0.45f, {1.0f, 0.55f, 0.08f}},
                                     {0.75f, {0.9f, 0.25f, 0.02f}},
                                     {1.0f, {0.6f, 0.08f, 0.0f}}}};

// Whether a path of more than two points ends within a pixel of its start on both axes.
bool closed(const Path& path) {
  // The size test comes first so that front() and back() are not reached on an empty path.
  return path.size() > 2 && std::abs(path.front()[0] - path.back()[0]) < 1.0f &&
         std::abs(path.front()[1] - path.back()[1]) < 1.0f;
}

// flame_prim_estimate uses this to pick its formula, so it must agree with the two single-flame
// branches in flame().
bool multiple(FlameType type) {
  return type != FlameType::OneFlameAlongPath && type != FlameType::CandleLight;
}

// The flames along a path of a multiple type: their count and interval.
std::pair<std::uint64_t, float> flame_spacing(const FlameOptions& o, const Path& path,
                                              float length) {
  const float v = clamp_or(o.interval, 1.0f, 1000.0f, 1.0f);
  if (o.adjust_interval_for_loops && closed(path)) {
    // On a closed path the interval is stretched or shrunk to fit a whole number of flames. A
    // length of 100 at interval 30 rounds to 3 flames 33.3 apart, so no flame lands on the start a
    // second time. The minimum of 1 keeps the division below from dividing by zero.
    const std::uint64_t n = std::max<std::uint64_t>(
        corvanthel_base::saturating_cast<std::uint64_t>(std::round(length / v)), 1);
    return {n, length / float(n)};
  }
  // An open path keeps the interval and also gets a flame at its start: length 100 at interval 30
  // gives 4 flames, at 0, 30, 60 and 90.
  return {corvanthel_base::saturating_cast<std::uint64_t>(std::floor(length / v)) + 1, v};
}

// Counts what draw_flame pushes: six glows, then one capsule per segment of each line. With
// flame_lines 20, quality 2 and length 240 that is 6 + 15 × 20 = 306. It must change together with
// the loops there.
std::uint64_t flame_cost(float length, const FlameOptions& o) {
  // Written as a negation so that a length that is not a number also costs nothing, as in
  // draw_flame.
  if (!(length >= 1.0f)) return 0;
  return 6 + std::uint64_t(flame_line_count(o.flame_lines)) * flame_segments(length, o.quality);
}

void candle(std::vector<Prim>& out, std::array<float, 2> b, const FlameOptions& o,
            std::uint64_t& state) {
  const float w = clamp_or(o.width, 1.0f, 1000.0f, 1.0f);
  // flame_prim_estimate repeats this 400 limit, so both have to change together.
  const float hc = std::min(clamp_or(o.length, 1.0f, 1000.0f, 1.0f), 400.0f);
  // Only the copy is calmed; the extra glow below still takes its colour and opacity from the
  // caller's options.
  FlameOptions calm = o;
  calm.turbulent = o.turbulent * 0.3f;
  calm.jag = o.jag * 0.2f;
  calm.flame_shape = FlameShape::Oval;
  draw_flame(out, Spine({b, {b[0], b[1] - hc}}), calm, state, std::max(0.6f * w, 4.0f));
  auto c0 = flame_colour(o, 0.05f);
  c0[3] = 0.009f * clamp_or(o.opacity, 0.0f, 100.0f, 0.0f);
  auto c1 = c0;
  c1[3] = 0.0f;
  // The one glow beyond draw_flame's own prims, covered by the + 1 in flame_prim_estimate.
  out.push_back({Ellipse{std::max(0.12f * w, 1.5f), 0.22f * hc, 0.0f, b[0], b[1] - 0.28f * hc}, c0,
                 c1, 2.0f, PrimBlend::Add});
}

}  // namespace

std::array<float, 4> flame_colour(const FlameOptions& o, float t) {
  // Falls from 1 at the base to 0 at the tip, slowly at first: at t = 0.5 it is 0.05 + 0.9 × 0.616
  // = 0.60.
  const float intensity = 0.1f * (1.0f - t) + 0.9f * std::pow(1.0f - t, 0.7f);
  t = clamp_or(t, 0.0f, 1.0f, 0.0f);
  if (o.use_custom_color) {
    std::array<float, 4> out{};
    for (std::size_t k = 0; k < 3; ++k) {
      const float c = o.color[k], tint = 0.6f + 0.4f * c;
      // Two straight ramps meet at t = 0.35, where both give the chosen colour. A channel of 0.5
      // starts at the paler 0.8, passes 0.5 there and ends at 0.3.
      out[k] = t < 0.35f ? tint + (c - tint) * t / 0.35f : c + (0.6f * c - c) * (t - 0.35f) / 0.65f;
    }
    out[3] = intensity * o.color[3];
    return out;
  }
  // The search stops at the last stop at the latest, so i − 1 and i are both valid. For t = 0.3 it
  // ends at i = 2, and f = (0.3 − 0.2) / 0.25 = 0.4 of the way from the second stop to the third.
  std::size_t i = 1;
  while (i + 1 < kFire.size() && t > kFire[i].t) ++i;
  const Stop& a = kFire[i - 1];
  const Stop& b = kFire[i];
  const float f = (t - a.t) / (b.t - a.t);
  return {a.rgb[0] + (b.rgb[0] - a.rgb[0]) * f, a.rgb[1] + (b.rgb[1] - a.rgb[1]) * f,
          a.rgb[2] + (b.rgb[2] - a.rgb[2]) * f, intensity};
}

std::uint32_t flame_segments(float length, std::uint32_t quality) {
  constexpr std::array<std::uint32_t, 5> kLeast{6, 10, 16, 24, 36};
  const auto by_length = corvanthel_base::saturating_cast<std::uint32_t>(length / 12.0f);
  // One segment per 12 units of length, but no fewer than the quality's minimum and no more than
  // 160. Length 600 gives 50, length 240 at quality 4 gives 36, and qualities above 4 count as 4.
  return std::min(std::max(by_length, kLeast[std::min<std::uint32_t>(quality, 4)]), 160u);
}

std::uint32_t flame_line_count(float flame_lines) {
  // The clamp bounds the result to 4..63, since 1 gives 3.6 and 100 gives 63.
  return std::uint32_t(std::round(clamp_or(flame_lines, 1.0f, 100.0f, 1.0f) * 0.6f + 3.0f));
}

// Draws one flame along the spine: first six soft glows, then the lines, each a chain of capsules
// pushed sideways from the spine by noise. It advances the shared state, so how much one flame
// draws affects the flames after it.
void draw_flame(std::vector<Prim>& out, const Spine& spine, const FlameOptions& o,
                std::uint64_t& state, float width) {
  if (spine.points.empty()) return;
  const float f = spine.lengths.back();
  if (!(f >= 1.0f)) return;
  const std::uint32_t n = flame_segments(f, o.quality);
  const std::uint32_t m = flame_line_count(o.flame_lines);
  float h1 = clamp_or(o.turbulent, 0.0f, 100.0f, 0.0f) / 100.0f;
  float h2 = clamp_or(o.jag, 0.0f, 100.0f, 0.0f) / 100.0f;
  if (o.flame_style == FlameStyle::Violent) {
    // Violent flames move even with both settings at 0, because of the added 0.2 and 0.15.
    h1 = std::min(1.8f * h1 + 0.2f, 2.0f);
    h2 = std::min(1.8f * h2 + 0.15f, 2.0f);
  } else if (o.flame_style == FlameStyle::Flat) {
    h1 *= 0.35f;
    h2 *= 0.35f;
  }
  // This draw is taken only when shapes are random, so switching the option also changes the key
  // drawn next.
  const FlameShape shape = o.randomize_shapes ? FlameShape(draw64(state) % 5) : o.flame_shape;
  const std::uint64_t key = draw64(state);
  // Glows and lines read the sway from these same two keys, which makes the whole flame lean
  // together.
  const std::uint64_t kw = key ^ 0x5a5au, kv = key ^ 0xffffu;
  const float opacity = clamp_or(o.opacity, 0.0f, 100.0f, 0.0f) / 100.0f;
  const float half = (std::isnan(width) ? 1.0f : std::max(width, 1.0f)) * 0.5f;
  const float sway = 1.6f * half * h1;
  for (std::uint32_t i = 0; i < 6; ++i) {
    // The glows sit at 0.05 to 0.675 of the length, shrinking as they go up; the top of the flame
    // is left to the lines.
    const float b = 0.05f + 0.75f * float(i) / 6.0f;
    const auto [p, t] = spine.at(f * b);
    const auto colour = flame_colour(o, b);
    const float rx = (1.25f - b) * half + 2.0f;
    const float z = noise2(kw, kv, 1.7f * b) / 1.5f * sway * std::pow(b, 1.2f);
    // (−t[1], t[0]) is the spine's normal, so z shifts the glow sideways while the ellipse stays
    // turned along the spine.
    out.push_back({Ellipse{rx, 1.2f * rx, std::atan2(t[1], t[0]), p[0] - z * t[1], p[1] + z * t[0]},
                   {colour[0], colour[1], colour[2], 0.16f * opacity},
                   {colour[0], 0.6f * colour[1], 0.3f * colour[2], 0.0f},
                   std::max(rx, 2.0f),
                   PrimBlend::Add});
  }
  const float wb = std::clamp(half / float(m) * 2.2f, 0.8f, 10.0f);
  const float ab = clamp_or(o.flame_bottom_alignment, 0.0f, 100.0f, 0.0f) / 100.0f;
  for (std::uint32_t j = 0; j < m; ++j) {
    // Spreads the lines evenly from −1 at one edge to 1 at the other.
    const float a = m == 1 ? 0.0f : 2.0f * float(j) / float(m - 1) - 1.0f;
    const float r1 = draw(state), r2 = draw(state), r3 = draw(state);
    // The bottom alignment staggers the starts: at 100 a line begins up to 0.4 of the way along,
    // at 0 all begin at the base.
    const float s0 = 0.4f * ab * r1;
    // Middle lines reach furthest. With s0 = 0 and r2 = 1, a line at a = 0 ends at 1 and an edge
    // line at 0.45. The inner bound keeps the end at least 0.05 past the start.
    const float s1 =
        std::min(1.0f, std::max(s0 + 0.05f, s0 + (1.0f - 0.55f * std::pow(std::abs(a), 1.5f)) *
                                                     (0.7f + 0.3f * r2) * (1.0f - s0)));
    const float wl = wb * (0.6f + 0.6999999f * r3);
    const float span = s1 - s0;
    const std::uint64_t kl = (std::uint64_t(j) * 0x517cc1b727220aull) ^ key;
    const std::uint64_t ka = kl ^ 0x77u, kb = kl ^ 0xa5a5u;
    std::array<float, 2> prev{};
    float prev_s = 0.0f, prev_w = 0.0f;
    for (std::uint32_t k = 0; k <= n; ++k) {
      const float s = s0 + span * float(k) / float(n);
      const float d = f * s;
      const auto [p, t] = spine.at(d);
      const float u = d / (0.2f * f + 6.0f) + 0.37f * float(j);
      // The sideways offset adds a slow wobble, a fine jag every few units, the shape's profile
      // and the shared sway. All but the profile are multiplied by s or a power of it, so they
      // vanish at the base and grow toward the tip.
      const float c = s * noise2(kl, kb, u) / 1.5f * (0.5f * half * h1) +
                      s * noise(ka, d / 5.0f) * (0.25f * half * h2) + profile(shape, s) * half * a +
                      sway * noise2(kw, kv, 1.7f * s) / 1.5f * std::pow(s, 1.4f);
      const std::array<float, 2> at{p[0] - c * t[1], p[1] + c * t[0]};
      const float w = wl * (1.0f - 0.75f * s);
      // The first point has no predecessor and is just remembered, so n + 1 points give n
      // capsules.
      if (k > 0) {
        const float e = std::clamp((s - s0) / std::max(span, 0.001f), 0.0f, 1.0f);
        // The cubic holds the line bright for long and drops late: 0.875 halfway along, 0 at its
        // end.
        const float fade = 1.0f - e * e * e;
        const auto end_colour = [&](float place) {
          auto colour = flame_colour(o, place);
          // Fades the line in over the first 0.08 after its start, so a staggered start shows no
          // hard edge.
          const float ramp = std::clamp((place - s0) / 0.08f, 0.0f, 1.0f);
          colour[3] = opacity * colour[3] * fade * std::sqrt(ramp);
          return colour;
        };
        out.push_back({Capsule{prev_w, w, prev[0], prev[1], at[0], at[1]}, end_colour(prev_s),
                       end_colour(s), 1.0f + 0.6f * wl, PrimBlend::Max});
      }
      prev = at;
      prev_s = s;
      prev_w = w;
    }
  }
}

// Walks the paths in order with one random state, so adding or changing a path alters the flames
// on later paths.
std::vector<Prim> flame(const FlameOptions& o, std::span<const Path> paths) {
  std::vector<Prim> out;
  const float w = clamp_or(o.width, 1.0f, 1000.0f, 1.0f);
  const float len = clamp_or(o.length, 1.0f, 1000.0f, 1.0f);
  std::uint64_t state = (std::uint64_t(o.seed) << 32) ^ 0xd3afd56064501b42ull;
  const float a = o.angle * 0.017453292f;
  // Angle 0 points toward smaller y and 90 toward larger x.
  const std::array<float, 2> one_way{std::sin(a), -std::cos(a)};
  for (const Path& path : paths) {
    if (path.empty()) continue;
    const Spine spine(path);
    const float f = spine.lengths.back();
    if (o.flame_type == FlameType::CandleLight) {
      candle(out, path.front(), o, state);
      continue;
    }
    if (o.flame_type == FlameType::OneFlameAlongPath) {
      // A path too short for draw_flame would produce nothing there, so it becomes a candle at its
      // first point.
      if (path.size() == 1 || !(f >= 1.0f))
        candle(out, path.front(), o, state);
      else
        draw_flame(out, spine, o, state, w);
      continue;
    }
    const auto [count, interval] = flame_spacing(o, path, f);
    for (std::uint64_t j = 0; j < count; ++j) {
      const auto [p, t] = spine.at(float(j) * interval);
      float flame_length = len;
      const bool various = o.flame_type == FlameType::MultipleFlamesVariousLength;
      if (o.randomize_length || various) {
        // The factor runs over 0.3..1.35 for k = 0.7 and 0.6..1.2 for k = 0.4. The upper ends are
        // the factors flame_prim_estimate relies on.
        const float k = various ? 0.7f : 0.4f;
        flame_length = len * ((1.0f - k) + 1.5f * k * draw(state));
      }
      // By default a flame stands at a right angle to the path: tangent (1, 0) gives (0, −1). The
      // two tests below replace this for their types.
      std::array<float, 2> dir{t[1], -t[0]};
      if (o.flame_type == FlameType::MultipleFlamesPathDirections) dir = t;
      if (o.flame_type == FlameType::MultipleFlamesOneDirection) dir = one_way;
      draw_flame(out, Spine({p, {p[0] + flame_length * dir[0], p[1] + flame_length * dir[1]}}), o,
                 state, w);
    }
  }
  return out;
}

// Prices each flame of a multiple type at the longest length its options permit, so random
// shortening can only lower the real count. Sums and products stop at the largest 64-bit value
// instead of wrapping to a small one.
std::uint64_t flame_prim_estimate(const FlameOptions& o, std::span<const Path> paths) {
  const float len = clamp_or(o.length, 1.0f, 1000.0f, 1.0f);
  // A flame of length L from a point of the path measures up to L plus the rounding of its two
  // ends, which grows with the size of the coordinates (not a number counts as infinite).
  const auto rounded = [](const Path& path, float length) {
    float big = 0.0f;
    for (const auto& [x, y] : path)
      big = std::max(
          {big, std::isnan(x) ? INFINITY : std::abs(x), std::isnan(y) ? INFINITY : std::abs(y)});
    return length + 4.0f * (big + length) * 0x1p-23f + 1e-3f;
  };
  std::uint64_t total = 0;
  const auto add = [&](std::uint64_t n) {
    total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
  };
  for (const Path& path : paths) {
    if (path.empty()) continue;
    const float f = Spine(path).lengths.back();
    if (!multiple(o.flame_type)) {
      // A candle: its flame of the candle's height and one more glow.
      add(o.flame_type == FlameType::OneFlameAlongPath && path.size() > 1 && f >= 1.0f
              ? flame_cost(f, o)
              : flame_cost(rounded(path, std::min(len, 400.0f)), o) + 1);
      continue;
    }
    // The longest a flame may grow: 1.35 × the length for the various-length type, 1.2 × with
    // random lengths.
    const float longest = len * (o.flame_type == FlameType::MultipleFlamesVariousLength ? 1.35f
                                 : o.randomize_length                                   ? 1.2f
                                                                                        : 1.0f);
    const std::uint64_t each = flame_cost(rounded(path, longest), o);
    const std::uint64_t count = flame_spacing(o, path, f).first;
    // The test divides instead of multiplying so that it cannot overflow itself; the max keeps a
    // zero cost from becoming the divisor.
    add(count > UINT64_MAX / std::max<std::uint64_t>(each, 1) ? UINT64_MAX : count * each);
  }
  return total;
}

}  // namespace corvanthel_algo::render2
