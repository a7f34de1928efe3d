/*
 * Computes grayscale brush tips and a square pattern field from formulas, with all randomness
 * drawn from a hash of the seed and integer coordinates, so equal arguments give equal results.
 * Each tip function first derives its keys and any list of shapes, then hands a per-pixel function
 * to `draw_tip`, which supplies the coordinates and turns the returned value into a 16-bit sample.
 * Noise builds up in layers: `hash01` gives lattice values, `value_noise` interpolates them and
 * `fbm` sums several octaves. The functions share only constants, so they can be called in any
 * order.
 */
#include "corvanthel_paint/procedural.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "memory.hpp"

namespace corvanthel_paint::procedural {

namespace {

constexpr std::uint64_t kKeyMul = 0xa24baed4963ee407ull;
constexpr float kPi = std::numbers::pi_v<float>;

// For f in 0..1; its slope is 0 at both ends, so neighbouring noise cells join without a crease.
float smoothstep(float f) { return f * f * (3.0f - 2.0f * f); }
float lerp(float a, float b, float s) { return a + s * (b - a); }
float clamp01f(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Rounds to the nearest of 65536 levels: 0.5 gives trunc(32767.5 + 0.5) = 32768. A NaN fails the
// comparison and becomes 0.
std::uint16_t to_sample(float v) {
  const float c = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  return static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(c * 65535.0f + 0.5f)));
}

// The position of pixel (column k, row j) of a tip of side `size`: centred and normalised.
struct Pixel {
  std::uint32_t k = 0;
  std::uint32_t j = 0;
  float x = 0;
  float y = 0;
  // Offsets from the centre divided by half the side, so strictly between -1 and 1: with size 4,
  // column 0 has x = -1.5 and nx = -0.75.
  float nx = 0;
  float ny = 0;
};

// A size × size tile whose sample at each pixel is `value(pixel)`, written row by row.
template <typename F>
GrayTile draw_tip(std::uint32_t size, const F& value) {
  // Computed in floating point so that the product cannot wrap, and checked before anything is
  // reserved. A size of 0 gives an empty tile, and the loops never reach the division by c.
  const long double count = static_cast<long double>(size) * size;
  detail::check_allocation(count, sizeof(std::uint16_t));
  GrayTile out{size, size, {}};
  std::vector<std::uint16_t>& samples = out.samples.edit();
  samples.reserve(static_cast<std::size_t>(count));
  const float c = static_cast<float>(size) / 2.0f;
  for (std::uint32_t j = 0; j < size; ++j) {
    for (std::uint32_t k = 0; k < size; ++k) {
      Pixel p;
      p.k = k;
      p.j = j;
      p.x = static_cast<float>(k) + 0.5f - c;
      p.y = static_cast<float>(j) + 0.5f - c;
      p.nx = p.x / c;
      p.ny = p.y / c;
      samples.push_back(to_sample(value(p)));
    }
  }
  return out;
}

std::int64_t floor_index(float v) {
  const float f = std::floor(v);
  // Lattice coordinates come from tip pixels, so they are small; the clamp keeps the
  // conversion defined all the same.
  return static_cast<std::int64_t>(std::clamp(f, -9.0e15f, 9.0e15f));
}

// The remainder of a negative index is negative in C++, so the period is added back: -1 with
// period 64 gives 63. A period of 0 counts as 1, which avoids dividing by zero.
std::uint32_t wrap(std::int64_t i, std::uint32_t period) {
  const std::int64_t p = std::max<std::int64_t>(period, 1);
  std::int64_t m = i % p;
  if (m < 0) m += p;
  return static_cast<std::uint32_t>(m);
}

}  // namespace

float hash01(std::uint64_t key, std::uint32_t a, std::uint32_t b) {
  std::uint64_t z = key ^ ((static_cast<std::uint64_t>(a) << 32) | b);
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The top 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to 1.
  return static_cast<float>(z >> 40) / 16777216.0f;
}

float value_noise(std::uint64_t key, float x, float y, std::uint32_t period) {
  const std::int64_t ix = floor_index(x);
  const std::int64_t iy = floor_index(y);
  // Wrapping the lattice corners makes the noise repeat: with period 6, x = 5.25 blends corners 5
  // and 0, with weight 0.15625 on corner 0.
  const std::uint32_t x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
  const std::uint32_t y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
  const float sx = smoothstep(x - std::floor(x));
  const float sy = smoothstep(y - std::floor(y));
  const float top = lerp(hash01(key, x0, y0), hash01(key, x1, y0), sx);
  const float bottom = lerp(hash01(key, x0, y1), hash01(key, x1, y1), sx);
  return lerp(top, bottom, sy);
}

// Takes the plain seed and multiplies it by kKeyMul itself, whereas `value_noise` and `hash01`
// expect a finished key. Dividing by the sum of the weights (1.75 for three octaves) keeps the
// result in the range of the noise; zero octaves give 0.
float fbm(std::uint64_t seed, std::uint32_t period, std::uint32_t octaves, float u, float v) {
  float sum = 0.0f;
  float weights = 0.0f;
  for (std::uint32_t o = 0; o < octaves; ++o) {
    // The period doubles along with the frequency, so every octave repeats exactly over u and v in
    // 0..1. The shift needs o below 32.
    const std::uint32_t p = period << o;
    const float fp = static_cast<float>(p);
    const float w = std::ldexp(1.0f, -static_cast<int>(o));
    sum += w * value_noise((seed + 7919ull * o) * kKeyMul, u * fp, v * fp, p);
    weights += w;
  }
  return weights > 0.0f ? sum / weights : 0.0f;
}

GrayTile bristle_tip(std::uint32_t size, std::uint32_t seed) {
  const std::uint64_t k = key(seed, 303);
  return draw_tip(size, [&](const Pixel& p) {
    // One hash serves a band 1.5 rows high, making horizontal bristles: rows 0 and 1 share band 0,
    // row 2 is band 1, rows 3 and 4 are band 2.
    const float h =
        hash01(k, 0, static_cast<std::uint32_t>(std::trunc(static_cast<float>(p.j) / 1.5f)));
    // About a quarter of the bands are gaps; the others range from 0.625 up to 1.
    const float g = h < 0.25f ? 0.0f : 0.5f + 0.5f * h;
    const float d = std::sqrt(p.nx * p.nx + (1.8f * p.ny) * (1.8f * p.ny));
    if (d > 1.0f) return 0.0f;
    return std::max(g * (1.0f - d * d * d * d), 0.0f);
  });
}

GrayTile spatter_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t drops) {
  const std::uint64_t k = key(seed, 202);
  const float fs = static_cast<float>(size);
  const float c = fs / 2.0f;
  struct Drop {
    float x, y, r;
  };
  std::vector<Drop> all;
  detail::check_allocation(drops, sizeof(all[0]));
  all.reserve(drops);
  for (std::uint32_t i = 0; i < drops; ++i) {
    const float a = 2.0f * kPi * hash01(k, i, 0);
    // The square root spreads the drops evenly over the disc's area instead of crowding the
    // centre. The offset stays below 0.38 of the side and the radius below 0.12, so a drop's
    // circle stays inside the tile.
    const float rho = 0.38f * fs * std::sqrt(hash01(k, i, 1));
    const float h2 = hash01(k, i, 2);
    all.push_back({c + rho * std::cos(a), c + rho * std::sin(a), fs * (0.03f + 0.09f * h2 * h2)});
  }
  // Overlapping drops take the maximum, not the sum. Each edge fades over one pixel, from r - 0.5
  // to r + 0.5. The cost grows with pixels × drops.
  return draw_tip(size, [&](const Pixel& p) {
    const float px = static_cast<float>(p.k) + 0.5f;
    const float py = static_cast<float>(p.j) + 0.5f;
    float v = 0.0f;
    for (const Drop& d : all)
      v = std::max(v, clamp01f(d.r + 0.5f - std::hypot(px - d.x, py - d.y)));
    return v;
  });
}

GrayTile charcoal_tip(std::uint32_t size, std::uint32_t seed) {
  const std::uint64_t b = static_cast<std::uint64_t>(seed) + 404;
  const std::uint64_t k1 = b * kKeyMul, k2 = (b ^ 0x77) * kKeyMul, k3 = (b ^ 0x13) * kKeyMul;
  return draw_tip(size, [&](const Pixel& p) {
    const float d = std::sqrt(p.nx * p.nx + (1.6f * p.ny) * (1.6f * p.ny));
    // The offset of 9 keeps the coordinates between 3 and 15, inside the period of 64, so the
    // noise does not repeat across the tip.
    const float r = 0.85f + 0.15f * value_noise(k1, 6.0f * p.nx + 9.0f, 6.0f * p.ny + 9.0f, 64);
    if (d > r) return 0.0f;
    const float falloff = clamp01f((r - d) * 6.0f);
    // Grain cells are 6 pixels wide and 1.5 high, which draws the texture out into horizontal
    // streaks.
    const float grain =
        value_noise(k2, static_cast<float>(p.k) / 6.0f, static_cast<float>(p.j) / 1.5f, 4096);
    const float t = 0.35f + 0.65f * hash01(k1, 0, p.j);
    float density = t * (0.4f + 0.6f * grain);
    if (hash01(k3, p.k, p.j) < 0.15f) density *= 0.2f;
    return density * falloff;
  });
}

GrayTile chalk_tip(std::uint32_t size, std::uint32_t seed) {
  const std::uint64_t k = key(seed, 101);
  const float c = static_cast<float>(size) / 2.0f;
  return draw_tip(size, [&](const Pixel& p) {
    const float d = std::sqrt(p.x * p.x + p.y * p.y) / c;
    const float theta = std::atan2(p.y, p.x);
    // The angle spans 3 × 2π ≈ 18.85 noise cells, just under the period of 19, so the ragged rim
    // nearly meets itself where `atan2` jumps from π to -π.
    const float r = 0.8f + 0.15f * value_noise(k, 3.0f * (theta + kPi), 0.5f, 19);
    const float falloff = clamp01f((r - d) * 8.0f);
    const float h = hash01(k, p.k, p.j);
    const float g = h < 0.2f ? 0.2f : 0.7f + 0.3f * h;
    return g * falloff;
  });
}

GrayTile sponge_tip(std::uint32_t size, std::uint32_t seed) {
  const std::uint64_t s = static_cast<std::uint64_t>(seed) + 606;
  const float fs = static_cast<float>(size);
  const float c = fs / 2.0f;
  return draw_tip(size, [&](const Pixel& p) {
    const float f = fbm(s, 6, 3, static_cast<float>(p.k) / fs, static_cast<float>(p.j) / fs);
    // Noise up to 0.42 becomes a hole and noise above about 0.587 is solid, with a steep ramp
    // between.
    const float solid = clamp01f((f - 0.42f) * 6.0f);
    const float theta = std::atan2(p.y, p.x);
    const float r = 0.78f + 0.2f * value_noise(s * kKeyMul, 2.5f * (theta + kPi), 0.5f, 16);
    const float d = std::sqrt(p.x * p.x + p.y * p.y) / c;
    return solid * clamp01f((r - d) * 6.0f);
  });
}

GrayTile leaf_tip(std::uint32_t size) {
  const float c = static_cast<float>(size) / 2.0f;
  return draw_tip(size, [&](const Pixel& p) {
    const float ay = std::fabs(p.ny);
    const float py = c * ay;
    // Darkens the centre line to 0.55, returning to 1 at 1.2 pixels from it; measured in pixels,
    // the line keeps its thickness at every size.
    const float midrib = 1.0f - 0.45f * (1.0f - std::min(py / 1.2f, 1.0f));
    const float u = clamp01f((p.nx + 1.0f) * 0.5f);
    // Half the leaf's width at u: the sine closes it at both ends and the linear factor makes the
    // left half fuller. At u = 0.5 it is 0.875 × 0.42 = 0.3675.
    const float w = (1.0f - 0.25f * u) * 0.42f * std::sin(kPi * u);
    const float edge = clamp01f(c * (w - ay));
    const float q = 7.0f * p.nx - 5.0f * ay;
    const float t = q - std::trunc(q);
    const float vein = 1.0f - 0.2f * (1.0f - std::min(std::fabs(t - 0.5f) * 8.0f, 1.0f));
    const float stalk = p.nx < -0.75f && py < 0.9f ? 1.0f : 0.0f;
    return std::max(vein * midrib * edge, stalk);
  });
}

GrayTile rake_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t teeth) {
  const std::uint64_t k = key(seed, 707);
  // Zero teeth count as one, since the spacing divides by n.
  const std::uint32_t n = std::max<std::uint32_t>(teeth, 1);
  const float fs = static_cast<float>(size);
  const float fn = static_cast<float>(n);
  const float c = fs / 2.0f;
  const float spacing = fs / fn;
  struct Tooth {
    float x, y, r;
  };
  std::vector<Tooth> all;
  detail::check_allocation(n, sizeof(all[0]));
  all.reserve(n);
  // With size 100 and 5 teeth the centres sit at x = 10, 30, 50, 70 and 90, shifted vertically by
  // at most 4 pixels. Radii run from 4.4 to 8, under half the spacing, so the teeth stay apart.
  for (std::uint32_t i = 0; i < n; ++i)
    all.push_back({(static_cast<float>(i) + 0.5f) * fs / fn,
                   c + (hash01(k, i, 0) - 0.5f) * 0.08f * fs,
                   (0.22f + 0.18f * hash01(k, i, 1)) * spacing});
  return draw_tip(size, [&](const Pixel& p) {
    const float px = static_cast<float>(p.k) + 0.5f;
    const float py = static_cast<float>(p.j) + 0.5f;
    float v = 0.0f;
    for (const Tooth& t : all)
      v = std::max(v, 0.9f * clamp01f(t.r + 0.5f - std::hypot(px - t.x, py - t.y)));
    return v;
  });
}

GrayTile star_tip(std::uint32_t size) {
  return draw_tip(size, [](const Pixel& p) {
    const float ax = std::fabs(p.nx), ay = std::fabs(p.ny);
    const float r = std::sqrt(p.nx * p.nx + p.ny * p.ny);
    // The horizontal ray: it dims and narrows towards its ends, and the 0.005 keeps the divisor
    // above zero. `v` is the same ray with the axes swapped.
    const float h =
        std::max((1.0f - ax) * (1.0f - std::min(ay / ((1.0f - ax) * 0.08f + 0.005f), 1.0f)), 0.0f);
    const float v =
        std::max((1.0f - ay) * (1.0f - std::min(ax / ((1.0f - ay) * 0.08f + 0.005f), 1.0f)), 0.0f);
    const float core = std::max(1.0f - 2.5f * r, 0.0f);
    return std::min(std::max({h, v, core * core}), 1.0f);
  });
}

GrayTile grass_tip(std::uint32_t size, std::uint32_t seed, std::uint32_t blades) {
  const std::uint64_t k = key(seed, 505);
  const float fs = static_cast<float>(size);
  struct Blade {
    float x0, height, bend, width;
  };
  std::vector<Blade> all;
  detail::check_allocation(blades, sizeof(all[0]));
  all.reserve(blades);
  for (std::uint32_t i = 0; i < blades; ++i)
    all.push_back({(0.3f + 0.4f * hash01(k, i, 0)) * fs, (0.55f + 0.42f * hash01(k, i, 1)) * fs,
                   (hash01(k, i, 2) - 0.5f) * 0.9f, (0.025f + 0.025f * hash01(k, i, 3)) * fs});
  return draw_tip(size, [&](const Pixel& p) {
    // Rows count downwards, so this turns the row into a height above the bottom edge, where the
    // blades are rooted.
    const float e = fs - (static_cast<float>(p.j) + 0.5f);
    const float px = static_cast<float>(p.k) + 0.5f;
    float v = 0.0f;
    for (const Blade& b : all) {
      if (!(e <= b.height)) continue;
      const float t = e / b.height;
      // The squared t keeps a blade upright at its root and moves its tip sideways by bend ×
      // height.
      const float cx = b.x0 + b.bend * b.height * t * t;
      const float hw = (1.0f - t) * b.width + 0.3f;
      v = std::max(v, clamp01f(hw - std::fabs(px - cx)));
    }
    return v;
  });
}

PatternField pattern(std::uint8_t style, std::uint32_t size, std::uint32_t seed) {
  // The clamp bounds the allocation at 1024 × 1024 floats; callers must read the real side from
  // the result, not from the size they asked for.
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 8, 1024);
  const std::uint64_t s = static_cast<std::uint64_t>(seed) * 0x100000001b3ull + 17;
  const float fn = static_cast<float>(n);
  PatternField out{n, n, std::vector<float>(std::size_t{n} * n, 0.0f)};
  for (std::uint32_t j = 0; j < n; ++j) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const float u = (static_cast<float>(k) + 0.5f) / fn;
      const float v = (static_cast<float>(j) + 0.5f) / fn;
      float value = 0.0f;
      switch (style) {
        case 0: value = fbm(s, 8, 4, u, v); break;
        case 1: {
          const float cx = (static_cast<float>(k) + 0.5f) / 8.0f;
          const float cy = (static_cast<float>(j) + 0.5f) / 8.0f;
          const float tc = std::sin(kPi * (cx - std::trunc(cx)));
          const float tr = std::sin(kPi * (cy - std::trunc(cy)));
          const bool even = (static_cast<std::int64_t>(std::floor(cx)) +
                             static_cast<std::int64_t>(std::floor(cy))) %
                                2 ==
                            0;
          // Cells of 8 × 8 pixels alternate like a chessboard between a column and a row profile,
          // giving a weave. Pixel k = 12, j = 3 lies in cell (1, 0), which is odd, so it takes tr
          // ≈ 0.98 and gives about 0.89 before the jitter.
          const float profile = even ? tc : tr;
          value = clamp01f(profile * 0.65f + 0.25f + (hash01(s * kKeyMul, k, j) - 0.5f) * 0.15f);
          break;
        }
        case 2: {
          const float f = fbm(s, 16, 4, u, v);
          const float h = hash01((s ^ 0x55) * kKeyMul, k, j);
          // Stretches the contrast around 0.5, then adds per-pixel jitter of up to 0.175 either
          // way: f = 0.6 becomes 0.72 before the jitter.
          value = clamp01f((f - 0.5f) * 2.2f + 0.5f + (h - 0.5f) * 0.35f);
          break;
        }
        // Every style above 1 other than 2 draws round dots, one per 8 × 8 cell: 0 within 0.30 of
        // a cell from the middle, 1 beyond 0.40, and 0.5 at 0.35.
        default: {
          const float gx = (static_cast<float>(k) + 0.5f) / 8.0f;
          const float gy = (static_cast<float>(j) + 0.5f) / 8.0f;
          const float dx = gx - std::trunc(gx) - 0.5f;
          const float dy = gy - std::trunc(gy) - 0.5f;
          const float d = std::sqrt(dx * dx + dy * dy);
          const float e = clamp01f((0.35f - d) / 0.1f + 0.5f);
          value = 1.0f - smoothstep(e);
          break;
        }
      }
      out.values[std::size_t{j} * n + k] = value;
    }
  }
  return out;
}

}  // namespace corvanthel_paint::procedural
