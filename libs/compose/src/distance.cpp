#include "corvanthel_compose/distance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "distance_passes.hpp"

namespace corvanthel_compose::effects {
namespace {

// The lower envelope of the parabolas (q − p)² + f[p]: d[q] = min over p, arg[q] its p.
// `v`, `h` and `z` are scratch of at least n, n and n + 1 entries; h[k] keeps f[v[k]] + v[k]² of
// each parabola on the envelope so that the intersection test reads it instead of recomputing it
// (the same single-precision value, so the envelope and its ties come out unchanged).
void dt_1d(const float* f, std::uint32_t n, float* d, std::uint32_t* arg, std::uint32_t* v,
           float* h, float* z) {
  if (n == 0) return;
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::size_t k = 0;
  v[0] = 0;
  h[0] = f[0] + 0.0f;
  z[0] = -inf;
  z[1] = inf;
  for (std::uint32_t q = 1; q < n; ++q) {
    const float qf = static_cast<float>(q);
    const float fq = f[q] + qf * qf;
    float s;
    for (;;) {
      const float p = static_cast<float>(v[k]);
      s = (fq - h[k]) / (2.0f * qf - 2.0f * p);
      if (k > 0 && s <= z[k])
        --k;
      else
        break;
    }
    ++k;
    v[k] = q;
    h[k] = fq;
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (std::uint32_t q = 0; q < n; ++q) {
    const float qf = static_cast<float>(q);
    while (z[k + 1] < qf) ++k;
    const std::uint32_t p = v[k];
    const float dq = qf - static_cast<float>(p);
    d[q] = dq * dq + f[p];
    arg[q] = p;
  }
}

// Scratch of one thread for `dt_1d` over lines of up to n entries.
struct Envelope {
  std::vector<std::uint32_t> v;
  std::vector<float> h, z;
  void fit(std::size_t n) {
    if (v.size() < n + 1) v.resize(n + 1), h.resize(n + 1), z.resize(n + 2);
  }
  void run(const float* f, std::uint32_t n, float* d, std::uint32_t* arg) {
    dt_1d(f, n, d, arg, v.data(), h.data(), z.data());
  }
};

// Output vectors of n elements are sized on huge pages: fresh pages are the largest cost of the
// transform on a large map (two output planes of 4 bytes per pixel); huge pages take 512 times
// fewer faults. The hint changes no value.
template <class T>
void size_for_output(std::vector<T>& out, std::size_t n) {
  corvanthel_base::resize_on_huge_pages(out, n);
}

inline float min1(float v) { return std::min(v, 1.0f); }

// Nearest-pixel field to the pixels where `feature(value)` holds.
template <class F>
NearestField edt_of(const Map& map, F feature) {
  std::vector<std::uint8_t> mask(map.data.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = feature(map.data[i]) ? 1 : 0;
  return edt_nearest(mask, map.width, map.height);
}

// Chamfer neighbourhood: (dx, dy, cost).
struct Tap {
  int dx, dy;
  float cost;
};
constexpr Tap kTaps[8] = {{-1, 0, 1.0f},       {-1, -1, 1.4142135f}, {0, -1, 1.0f},
                          {1, -1, 1.4142135f}, {-1, -2, 2.236068f},  {1, -2, 2.236068f},
                          {-2, -1, 2.236068f}, {2, -1, 2.236068f}};

}  // namespace

namespace distance_passes {

void columns_by_envelope(std::span<const std::uint8_t> mask, std::uint32_t width,
                         std::uint32_t height, float* dist, std::uint32_t* nearest) {
  const std::size_t W = width, H = height;
  // In blocks of 16 adjacent columns so that every row is read and written as whole cache lines.
  // Columns are independent, so blocks run in parallel on the pool (on the calling thread alone
  // inside a single-thread arena). In scratch the columns of a block lie one cache line more than
  // a column apart, so that the 16 entries of a row do not share a cache set when H is a power of
  // two.
  constexpr std::size_t B = 16;
  const std::size_t S = H + 16;
  corvanthel_base::pool_for_runs(0, (W + B - 1) / B, 1, [&](std::size_t first, std::size_t last) {
    // Scratch kept per thread: ranges are small and many.
    thread_local std::vector<float> f, d;
    thread_local std::vector<std::uint32_t> arg;
    thread_local Envelope env;
    if (f.size() < S * B) f.resize(S * B), d.resize(S * B), arg.resize(S * B);
    env.fit(H);
    for (std::size_t blk = first; blk != last; ++blk) {
      const std::size_t x0 = blk * B, nb = std::min(B, W - x0);
      // Seeds in tiles of 16 rows: each column's run of 16 seeds is one whole cache line.
      for (std::size_t y0 = 0; y0 < H; y0 += B) {
        const std::size_t ny = std::min(B, H - y0);
        const std::uint8_t* m = mask.data() + y0 * W + x0;
        for (std::size_t c = 0; c < nb; ++c) {
          float* col = f.data() + c * S + y0;
          for (std::size_t j = 0; j < ny; ++j) col[j] = m[j * W + c] ? 0.0f : kFar;
        }
      }
      for (std::size_t c = 0; c < nb; ++c)
        env.run(f.data() + c * S, height, d.data() + c * S, arg.data() + c * S);
      for (std::size_t y = 0; y < H; ++y) {
        float* drow = dist + y * W + x0;
        std::uint32_t* near = nearest + y * W + x0;
        for (std::size_t c = 0; c < nb; ++c) {
          drow[c] = d[c * S + y];
          near[c] = arg[c * S + y];
        }
      }
    }
  });
}

}  // namespace distance_passes

NearestField edt_nearest(std::span<const std::uint8_t> mask, std::uint32_t width,
                         std::uint32_t height) {
  const std::size_t W = width, H = height, N = W * H;
  NearestField out;
  size_for_output(out.dist, N);
  size_for_output(out.nearest, N);
  if (N == 0) return out;
  // Column pass: squared distances go to `dist` and minimising rows to `nearest` for now. Up to
  // the height where the envelope of a mask's column is exact, scanning for the nearest seed
  // gives the same bits at a fraction of the cost.
  if (height <= distance_passes::kExactHeight)
    distance_passes::columns_by_scan(mask, width, height, out.dist.data(), out.nearest.data());
  else
    distance_passes::columns_by_envelope(mask, width, height, out.dist.data(), out.nearest.data());
  // Row pass over the column results, rows in parallel. The transform reads the row in place and
  // writes its squared distances to scratch; only the minimising rows need a copy, since the
  // nearest indices overwrite them.
  corvanthel_base::pool_for_runs(0, H, 16, [&](std::size_t first, std::size_t last) {
    thread_local std::vector<float> d;
    thread_local std::vector<std::uint32_t> rows, arg;
    thread_local Envelope env;
    if (d.size() < W) d.resize(W), rows.resize(W), arg.resize(W);
    env.fit(W);
    for (std::size_t y = first; y != last; ++y) {
      float* dist = out.dist.data() + y * W;
      std::uint32_t* near = out.nearest.data() + y * W;
      std::copy(near, near + W, rows.begin());
      env.run(dist, width, d.data(), arg.data());
      distance_passes::finish_row(d.data(), rows.data(), arg.data(), W, dist, near);
    }
  });
  return out;
}

std::vector<float> chamfer_from(std::vector<float> d, std::uint32_t width, std::uint32_t height) {
  const std::int64_t W = width, H = height;
  for (std::int64_t y = 0; y < H; ++y)
    for (std::int64_t x = 0; x < W; ++x) {
      float& cur = d[std::size_t(y * W + x)];
      for (const Tap& t : kTaps) {
        const std::int64_t nx = x + t.dx, ny = y + t.dy;
        if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
        const float c = t.cost + d[std::size_t(ny * W + nx)];
        if (c < cur) cur = c;
      }
    }
  for (std::int64_t y = H - 1; y >= 0; --y)
    for (std::int64_t x = W - 1; x >= 0; --x) {
      float& cur = d[std::size_t(y * W + x)];
      for (const Tap& t : kTaps) {
        const std::int64_t nx = x - t.dx, ny = y - t.dy;
        if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
        const float c = t.cost + d[std::size_t(ny * W + nx)];
        if (c < cur) cur = c;
      }
    }
  return d;
}

std::vector<float> dist_outside_by(const Map& map, bool chamfer) {
  const std::size_t N = map.data.size();
  std::vector<float> out(N);
  if (!chamfer) {
    const NearestField f = edt_of(map, [](float v) { return v > kCovered; });
    for (std::size_t i = 0; i < N; ++i)
      out[i] =
          map.data[i] > kCovered ? -0.5f : f.dist[i] - 0.5f + (1.0f - min1(map.data[f.nearest[i]]));
    return out;
  }
  for (std::size_t i = 0; i < N; ++i)
    out[i] = map.data[i] > kCovered ? 1.0f - min1(map.data[i]) : kFar;
  out = chamfer_from(std::move(out), map.width, map.height);
  for (std::size_t i = 0; i < N; ++i) out[i] = map.data[i] > kCovered ? -0.5f : out[i] - 0.5f;
  return out;
}

std::vector<float> dist_inside_by(const Map& map, bool chamfer) {
  const std::size_t N = map.data.size();
  std::vector<float> out(N);
  if (!chamfer) {
    const NearestField a = edt_of(map, [](float v) { return !(v > kCovered); });
    const NearestField b = edt_of(map, [](float v) { return !(v >= kFullyCovered); });
    for (std::size_t i = 0; i < N; ++i) {
      const float c = map.data[i];
      if (!(c > kCovered)) {
        out[i] = -0.5f;
      } else if (!(c >= kFullyCovered)) {
        out[i] = a.dist[i] - 0.5f;
      } else {
        const std::size_t n = b.nearest[i];
        const float r = edge_distance_dir(map, i, n, b.dist[i], 1.0f, 0.5f - min1(map.data[n]));
        out[i] = std::isnan(r) ? 0.0f : std::max(0.0f, r);
      }
    }
    return out;
  }
  const Map L = local_coverage(map);
  for (std::size_t i = 0; i < N; ++i) {
    if (!(map.data[i] > kCovered))
      out[i] = 0.0f;
    else
      out[i] = L.data[i] < kFullyCovered ? L.data[i] : kFar;
  }
  out = chamfer_from(std::move(out), map.width, map.height);
  for (std::size_t i = 0; i < N; ++i) out[i] = map.data[i] > kCovered ? out[i] - 0.5f : -0.5f;
  return out;
}

std::vector<float> dist_outside_smooth(const Map& map) {
  const std::size_t N = map.data.size();
  std::vector<float> out(N);
  const NearestField f = edt_of(map, [](float v) { return v > kCovered; });
  for (std::size_t i = 0; i < N; ++i) {
    if (map.data[i] > kCovered) {
      out[i] = -0.5f;
      continue;
    }
    const std::size_t n = f.nearest[i];
    out[i] = edge_distance_dir(map, i, n, f.dist[i], -1.0f, min1(map.data[n]) - 0.5f);
  }
  return out;
}

Map local_coverage(const Map& map) {
  if (map.width == 0 || map.height == 0) return map;
  Map out = map;
  const std::int64_t W = map.width, H = map.height;
  for (std::int64_t y = 0; y < H; ++y)
    for (std::int64_t x = 0; x < W; ++x) {
      const float v = map.data[std::size_t(y * W + x)];
      if (v <= kCovered) continue;
      float m = v;
      for (std::int64_t j = std::max<std::int64_t>(y - 1, 0); j <= std::min(y + 1, H - 1); ++j)
        for (std::int64_t i = std::max<std::int64_t>(x - 1, 0); i <= std::min(x + 1, W - 1); ++i) {
          const float u = map.data[std::size_t(j * W + i)];
          if (u > m) m = u;  // NaN never counts
        }
      out.data[std::size_t(y * W + x)] = std::min(v / m, 1.0f);
    }
  return out;
}

std::optional<EdgeNormal> edge_normal(const Map& map, std::int64_t x, std::int64_t y) {
  const std::int64_t W = map.width, H = map.height;
  const auto c = [&](std::int64_t i, std::int64_t j) -> float {
    if (i < 0 || j < 0 || i >= W || j >= H) return 0.0f;
    return min1(map.data[std::size_t(j * W + i)]);
  };
  const float gx = (c(x + 1, y - 1) + 2.0f * c(x + 1, y) + c(x + 1, y + 1)) -
                   (c(x - 1, y - 1) + 2.0f * c(x - 1, y) + c(x - 1, y + 1));
  const float gy = (c(x - 1, y + 1) + 2.0f * c(x, y + 1) + c(x + 1, y + 1)) -
                   (c(x - 1, y - 1) + 2.0f * c(x, y - 1) + c(x + 1, y - 1));
  const float g = std::sqrt(gx * gx + gy * gy);
  if (!(g >= 0.001f)) return std::nullopt;
  return EdgeNormal{gx / g, gy / g, g};
}

float edge_distance_dir(const Map& map, std::size_t i, std::size_t n, float d, float k, float e) {
  const float base = d - e;
  const std::size_t W = std::max<std::size_t>(map.width, 1);
  const std::int64_t nx = std::int64_t(n % W), ny = std::int64_t(n / W);
  const auto n0 = edge_normal(map, nx, ny);
  if (!n0) return base;
  const float vx = static_cast<float>(std::int64_t(i % W) - nx),
              vy = static_cast<float>(std::int64_t(i / W) - ny);
  if (std::sqrt(vx * vx + vy * vy) < 0.001f) return base;
  float a = 1.0f;
  constexpr int kNb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& o : kNb) {
    const auto nn = edge_normal(map, nx + o[0], ny + o[1]);
    if (nn && nn->magnitude >= n0->magnitude * 0.5f)
      a = std::min(a, nn->nx * n0->nx + nn->ny * n0->ny);
  }
  const float w = std::clamp((a - 0.8660254f) / 0.1f, 0.0f, 1.0f);
  const float t = k * (n0->nx * vx + n0->ny * vy) - e;
  if (std::abs(t - base) > 1.0f) return base;
  return base + w * (t - base);
}

std::vector<float> distance_field(std::uint32_t kind, const Map& map) {
  switch (kind) {
    case 0: return dist_outside_by(map, false);
    case 1: return dist_outside_smooth(map);
    case 2: return dist_inside_by(map, false);
    case 3: return dist_outside_by(map, true);
    case 4: {
      Map inv = map;
      for (float& v : inv.data) v = 1.0f - v;
      return dist_outside_by(inv, true);
    }
    case 5: return dist_inside_by(map, true);
    default: return dist_outside_by(local_coverage(map), true);
  }
}

}  // namespace corvanthel_compose::effects
