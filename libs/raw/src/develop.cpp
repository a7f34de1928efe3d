#include "corvanthel_raw/develop.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_raw::develop {

std::optional<Vector3> normalize(const Vector3& neutral) {
  double m = std::numeric_limits<double>::lowest();
  for (const double v : neutral)
    if (!std::isnan(v)) m = std::max(m, v);
  if (!(m > 0.0)) return std::nullopt;
  for (const double v : neutral)
    if (!std::isfinite(v) || v <= 1e-4) return std::nullopt;
  return Vector3{neutral[0] / m, neutral[1] / m, neutral[2] / m};
}

double normalized_value(const Sensor& s, std::uint32_t x, std::uint32_t y, std::uint32_t sample) {
  const std::size_t spp = s.samples_per_pixel;
  double raw = s.samples[spp * (std::size_t{x} + std::size_t{s.width} * y) + sample];
  if (s.linearization && !s.linearization->empty()) {
    const auto i = static_cast<std::size_t>(raw);
    raw = i < s.linearization->size() ? (*s.linearization)[i] : s.linearization->back();
  }
  const std::size_t xa = x > s.active_area.x ? x - s.active_area.x : 0;
  const std::size_t ya = y > s.active_area.y ? y - s.active_area.y : 0;
  const BlackLevels& b = s.black;
  const std::size_t cols = std::max<std::uint32_t>(b.repeat_cols, 1),
                    rows = std::max<std::uint32_t>(b.repeat_rows, 1);
  double black = 0.0;
  if (!b.values.empty()) {
    const std::size_t i = spp * ((xa % cols) + (ya % rows) * cols) + sample;
    black = i < b.values.size() ? b.values[i] : b.values[0];
  }
  if (xa < b.delta_h.size()) black += b.delta_h[xa];
  if (ya < b.delta_v.size()) black += b.delta_v[ya];
  const double range = double(s.white[std::min<std::uint32_t>(sample, 2)]) - black;
  if (std::isnan(range) || range < 1.0) return 0.0;
  const double v = (raw - black) / range;
  return std::isfinite(v) ? v : 0.0;
}

std::uint8_t cfa_colour(const Cfa& cfa, std::uint32_t x, std::uint32_t y) {
  if (cfa.width == 0 || cfa.height == 0) return 1;
  const auto mod = [](std::int64_t a, std::int64_t n) { return ((a % n) + n) % n; };
  const std::int64_t i = mod(std::int64_t{y} - cfa.y_offset, cfa.height) * cfa.width +
                         mod(std::int64_t{x} - cfa.x_offset, cfa.width);
  return i < static_cast<std::int64_t>(cfa.pattern.size())
             ? cfa.pattern[static_cast<std::size_t>(i)]
             : 1;
}

Vector3 grey_world(const Sensor& s) {
  const Rect& crop = s.crop;
  const std::uint32_t step = std::max<std::uint32_t>(crop.height / 512, 1);
  const std::size_t rows = crop.height == 0 ? 0 : (crop.height - 1) / step + 1;
  struct Partial {
    double sum[3] = {0, 0, 0};
    std::uint64_t count[3] = {0, 0, 0};
  };
  std::vector<Partial> partials(rows);
  const std::uint32_t spp = std::min<std::uint32_t>(s.samples_per_pixel, 3);
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t k) {
    const auto y = static_cast<std::uint32_t>(crop.y + k * step);
    Partial& p = partials[k];
    for (std::uint32_t x = crop.x; x < crop.x + crop.width; ++x)
      for (std::uint32_t sample = 0; sample < spp; ++sample) {
        const std::size_t channel =
            s.cfa ? std::min<std::uint8_t>(cfa_colour(*s.cfa, x, y), 2) : sample;
        const double v = normalized_value(s, x, y, sample);
        if (!std::isfinite(v) || !(v > double(0.002f)) || !(v < double(0.9f))) continue;
        p.sum[channel] += v;
        ++p.count[channel];
      }
  });
  Partial total;
  for (const Partial& p : partials)
    for (std::size_t c = 0; c < 3; ++c) total.sum[c] += p.sum[c], total.count[c] += p.count[c];
  Vector3 mean{};
  for (std::size_t c = 0; c < 3; ++c)
    mean[c] = total.count[c] ? total.sum[c] / double(total.count[c]) : 0.0;
  for (const double m : mean)
    if (std::isnan(m) || m <= 1e-6) return {1, 1, 1};
  const double top = std::max({mean[0], mean[1], mean[2]});
  return {mean[0] / top, mean[1] / top, mean[2] / top};
}

std::optional<std::vector<float>> gain_row(const Sensor& s, std::uint32_t row,
                                           std::uint32_t first_column, std::uint32_t count,
                                           std::uint32_t plane) {
  const Rect& a = s.active_area;
  if (a.width == 0 || a.height == 0 || row < a.y || s.gain_maps.empty()) return std::nullopt;
  const std::uint32_t r = row - a.y;
  const double v = (r + 0.5) / a.height;
  std::optional<std::vector<float>> gains;
  const auto admits = [](std::uint32_t at, std::uint32_t from, std::uint32_t pitch) {
    return pitch == 0 ? at == from : (at - from) % pitch == 0;
  };
  for (const GainMap& m : s.gain_maps) {
    if (plane < m.plane || plane - m.plane >= m.planes || r < m.top || r >= m.bottom ||
        !admits(r, m.top, m.row_pitch))
      continue;
    const std::vector<float> map_row = m.row(plane - m.plane, v);
    if (!gains) gains.emplace(count, 1.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t x = std::uint64_t{first_column} + i;
      if (x < a.x) continue;
      const auto c = static_cast<std::uint32_t>(x - a.x);
      if (c < m.left || c >= m.right || !admits(c, m.left, m.col_pitch)) continue;
      const double last = m.points_h == 0 ? 0.0 : double(m.points_h - 1);
      const double f = std::clamp(((c + 0.5) / a.width - m.origin_h) / m.spacing_h, 0.0, last);
      const auto i0 = std::min(static_cast<std::uint32_t>(f), m.points_h == 0 ? 0 : m.points_h - 1);
      const std::uint32_t i1 = std::min(i0 + 1, m.points_h == 0 ? 0 : m.points_h - 1);
      const float g0 = i0 < map_row.size() ? map_row[i0] : 1.0f,
                  g1 = i1 < map_row.size() ? map_row[i1] : 1.0f;
      (*gains)[i] *= static_cast<float>(g0 + (g1 - g0) * (f - i0));
    }
  }
  return gains;
}

}  // namespace corvanthel_raw::develop
