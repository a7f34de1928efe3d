// Photo-like test scenes for the panorama tests: multi-scale value noise with hard-edged shapes,
// a continuous function of the plane, rendered into views through known camera maps.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::test_support {

inline double lattice(std::int64_t x, std::int64_t y, std::uint64_t seed) {
  std::uint64_t z = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1p-53;
}

inline double value_noise(double x, double y, std::uint64_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + sx * (b - a)) + sy * ((c + sx * (d - c)) - (a + sx * (b - a)));
}

// Brightness in 0.15..0.8 at scene point (x, y) (scene units are about a pixel of the views).
inline double scene_value(double x, double y) {
  double v = 0.0, amp = 0.5, freq = 1.0 / 48.0;
  for (std::uint64_t o = 0; o < 5; ++o) {
    v += amp * value_noise(x * freq, y * freq, 0x51ED + o);
    amp *= 0.5;
    freq *= 2.0;
  }
  // Hard-edged blobs on a 16-unit lattice: discs and squares of varied brightness.
  constexpr double kCell = 16.0;
  const double cx = std::floor(x / kCell), cy = std::floor(y / kCell);
  const auto ix = static_cast<std::int64_t>(cx), iy = static_cast<std::int64_t>(cy);
  const double r = lattice(ix, iy, 77);
  const double px = (cx + 0.5) * kCell + (lattice(ix, iy, 78) - 0.5) * 4.0;
  const double py = (cy + 0.5) * kCell + (lattice(ix, iy, 79) - 0.5) * 4.0;
  const double size = 2.5 + 3.0 * lattice(ix, iy, 80);
  const bool inside = r < 0.5 ? (x - px) * (x - px) + (y - py) * (y - py) < size * size
                              : std::abs(x - px) < size && std::abs(y - py) < size;
  if (inside) v = 0.3 * v + 0.7 * lattice(ix, iy, 81);
  return 0.15 + 0.65 * std::clamp(v, 0.0, 1.0);
}

// A w × h view whose pixel (x, y) shows scene point to_scene(x, y), averaged over 2 × 2
// sub-samples, times `gain` and the radial falloff exp(k2·ρ + k4·ρ²).
inline std::vector<float> render_view(
    std::size_t w, std::size_t h,
    const std::function<bool(double, double, double&, double&)>& to_scene, double gain = 1.0,
    double k2 = 0.0, double k4 = 0.0) {
  std::vector<float> out(w * h, 0.0f);
  const double wd = static_cast<double>(w), hd = static_cast<double>(h);
  corvanthel_algo::photo_util::par_for(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      double s = 0.0;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          double u = 0, v = 0;
          if (to_scene(static_cast<double>(x) - 0.25 + 0.5 * sx,
                       static_cast<double>(y) - 0.25 + 0.5 * sy, u, v))
            s += scene_value(u, v);
        }
      const double dx = static_cast<double>(x) + 0.5 - wd / 2,
                   dy = static_cast<double>(y) + 0.5 - hd / 2;
      const double rho = (dx * dx + dy * dy) / (wd * wd / 4 + hd * hd / 4);
      out[y * w + x] = static_cast<float>(s / 4.0 * gain * std::exp(k2 * rho + k4 * rho * rho));
    }
  });
  return out;
}

}  // namespace corvanthel_algo::test_support
