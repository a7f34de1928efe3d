// Exact Euclidean distances by the lower envelope of parabolas (down every column, then along
// every row), and the Expand, Contract and Border of a selection built on them: linear in the
// number of pixels whatever the radius.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_algo/selection.hpp"
#include "huge_vector.hpp"

namespace corvanthel_algo::selection {

namespace {

constexpr float kUnset = 1e20f;

std::size_t area(std::size_t w, std::size_t h) {
  std::size_t n = 0;
  return __builtin_mul_overflow(w, h, &n) ? 0 : n;
}

// Where 1 − value ≥ 0.5 for contract, value ≥ 0.5 for expand; NaN is never set.
std::vector<float> expand_by(std::span<const float> mask, std::size_t w, std::size_t h,
                             float radius, bool inverted) {
  const std::size_t n = area(w, h);
  const auto value = [&](std::size_t i) { return inverted ? 1.0f - mask[i] : mask[i]; };
  std::vector<std::uint8_t> set(std::min(n, mask.size()));
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = value(i) >= 0.5f ? 1 : 0;
  const std::vector<float> d = edt(set, w, h);
  auto out = huge_vector<float>(std::min(mask.size(), d.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float ramp = std::clamp(radius + 1.0f - d[i], 0.0f, 1.0f);
    const float v = std::fmax(value(i), ramp);
    out[i] = inverted ? 1.0f - v : v;
  }
  return out;
}

}  // namespace

void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<double> z) {
  const std::size_t n = f.size();
  if (n == 0 || d.size() < n || v.size() < n || z.size() < n + 1) return;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The meeting points in double precision: a square of a position past 4,096 no longer fits in
  // a float's 24 bits (4249² would become 18054000), which moves a meeting point by up to half a
  // pixel and picks the wrong parabola. In doubles the squares are exact for any line that fits
  // in memory, so the envelope is the exact one of the values the line holds.
  const auto sq = [](std::size_t q) { return static_cast<double>(q) * static_cast<double>(q); };
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (std::size_t q = 1; q < n; ++q) {
    const auto meet = [&] {
      const double gap = static_cast<double>(q - v[k]);
      return ((double(f[q]) + sq(q)) - (double(f[v[k]]) + sq(v[k]))) / (gap + gap);
    };
    double s = meet();
    while (s <= z[k] && k > 0) {
      --k;
      s = meet();
    }
    if (k == 0 && s <= z[0]) {
      v[0] = q;
      z[0] = -kInf;
      z[1] = kInf;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = kInf;
    }
  }
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double diff = static_cast<double>(q) - static_cast<double>(v[k]);
    d[q] = static_cast<float>(diff * diff + double(f[v[k]]));
  }
}

std::vector<float> edt(std::span<const std::uint8_t> mask, std::size_t w, std::size_t h) {
  const std::size_t n = area(w, h);
  auto out = huge_vector<float>(n, kUnset);
  for (std::size_t i = 0; i < std::min(n, mask.size()); ++i)
    if (mask[i] != 0) out[i] = 0.0f;
  if (n == 0) return out;
  const std::size_t longest = std::max(w, h);
  std::vector<float> line(longest), result(longest);
  std::vector<double> z(longest + 1);
  std::vector<std::size_t> v(longest);
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < h; ++y) line[y] = out[y * w + x];
    dt1(std::span(line).first(h), result, v, z);
    for (std::size_t y = 0; y < h; ++y) out[y * w + x] = result[y];
  }
  for (std::size_t y = 0; y < h; ++y) {
    float* row = out.data() + y * w;
    dt1(std::span<const float>(row, w), result, v, z);
    for (std::size_t x = 0; x < w; ++x) row[x] = std::sqrt(result[x]);
  }
  return out;
}

std::vector<float> expand(std::span<const float> mask, std::size_t w, std::size_t h, float radius) {
  return expand_by(mask, w, h, radius, false);
}

std::vector<float> contract(std::span<const float> mask, std::size_t w, std::size_t h,
                            float radius) {
  return expand_by(mask, w, h, radius, true);
}

std::vector<float> border(std::span<const float> mask, std::size_t w, std::size_t h,
                          float border_width) {
  const std::vector<float> e = expand(mask, w, h, border_width / 2.0f);
  const std::vector<float> c = contract(mask, w, h, border_width / 2.0f);
  auto out = huge_vector<float>(std::min(e.size(), c.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(e[i] - c[i], 0.0f);
  return out;
}

}  // namespace corvanthel_algo::selection
