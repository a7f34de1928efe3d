#include "corvanthel_algo/poisson.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::poisson {

namespace {

constexpr std::size_t kParallelPixels = 4096;
constexpr float kTolerance = 0.00002f;
// Planes relaxed together: a pixel's four planes sit side by side as the four lanes of one
// vector, so one sweep updates them all at once. Each lane gets exactly the values its plane
// would get alone, and a lane whose plane has settled is left as it is.
constexpr std::size_t kLanes = 4;

using Lanes = float __attribute__((vector_size(16)));
using LaneMask = std::int32_t __attribute__((vector_size(16)));

// `a` where `m` is set, else `b`, bit for bit.
inline Lanes pick(LaneMask m, Lanes a, Lanes b) {
  return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & m) |
                                 (reinterpret_cast<LaneMask>(b) & ~m));
}

inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_lanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

void solve_lanes_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                     std::span<float> lanes, std::size_t count, std::size_t depth,
                     const std::function<bool()>& cancel);
void sor_lanes(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> lanes, std::size_t count, std::size_t max_iterations,
               const std::function<bool()>& cancel, float omega);

void check_lengths(std::size_t width, std::size_t height, std::size_t channels,
                   std::span<const float> image, std::span<const std::uint8_t> mask) {
  if (image.size() != width * height * channels || mask.size() != width * height)
    corvanthel_base::panic("poisson: buffer lengths do not match the size");
}

// Every channel's plane (`fixed`(x, y, channel) giving the value of each unmasked sample) solved
// and handed to `store`(channel, lane, lanes), the plane being lane `lane` of every pixel's
// `kLanes` values in `lanes`; the groups of channels run on the pool on large planes.
template <typename Fixed, typename Store>
void solve_planes(std::size_t width, std::size_t height, std::size_t channels,
                  std::span<const std::uint8_t> mask, const std::function<bool()>& cancel,
                  const Fixed& fixed, const Store& store) {
  const std::size_t n = width * height;
  const std::size_t groups = (channels + kLanes - 1) / kLanes;
  const auto group = [&](std::size_t g) {
    const std::size_t first = g * kLanes;
    const std::size_t count = std::min(kLanes, channels - first);
    std::vector<float> lanes = huge_vector<float>(n * kLanes);
    for (std::size_t y = 0; y < height; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        if (mask[i]) continue;
        for (std::size_t k = 0; k < count; ++k) lanes[i * kLanes + k] = fixed(x, y, first + k);
      }
    solve_lanes_rec(width, height, mask, lanes, count, 0, cancel);
    for (std::size_t k = 0; k < count; ++k) store(first + k, k, std::span<const float>(lanes));
  };
  if (n >= kParallelPixels)
    photo_util::par_for(groups, group);
  else
    for (std::size_t g = 0; g < groups; ++g) group(g);
}

// Every channel solved into a new image.
std::vector<float> solve_channels(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> image, std::span<const std::uint8_t> mask,
                                  const std::function<bool()>& cancel) {
  std::vector<float> out(width * height * channels, 0.0f);
  solve_planes(
      width, height, channels, mask, cancel,
      [&](std::size_t x, std::size_t y, std::size_t c) {
        return image[(y * width + x) * channels + c];
      },
      [&](std::size_t c, std::size_t lane, std::span<const float> lanes) {
        for (std::size_t i = 0; i < width * height; ++i)
          out[i * channels + c] = lanes[i * kLanes + lane];
      });
  return out;
}

}  // namespace

std::vector<float> membrane_fill(std::size_t width, std::size_t height, std::size_t channels,
                                 std::span<const float> image, std::span<const std::uint8_t> mask) {
  check_lengths(width, height, channels, image, mask);
  return solve_channels(width, height, channels, image, mask, corvanthel_base::interrupt::never);
}

corvanthel_base::Expected<std::vector<float>, Cancelled> membrane_fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> mask, const WorkContext& context) {
  check_lengths(width, height, channels, image, mask);
  if (context.cancel()) return std::unexpected(Cancelled{});
  std::vector<float> out = solve_channels(width, height, channels, image, mask, context.cancel);
  if (context.cancel()) return std::unexpected(Cancelled{});
  return out;
}

std::vector<float> seamless_clone(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> source, std::span<const float> target,
                                  std::span<const std::uint8_t> mask) {
  check_lengths(width, height, channels, source, mask);
  check_lengths(width, height, channels, target, mask);
  std::vector<float> out(target.begin(), target.end());
  seamless_clone_into(width, height, channels, width, source, target, mask, out);
  return out;
}

void seamless_clone_into(std::size_t width, std::size_t height, std::size_t channels,
                         std::size_t stride, std::span<const float> source,
                         std::span<const float> target, std::span<const std::uint8_t> mask,
                         std::span<float> out) {
  const std::size_t needed = height == 0 ? 0 : ((height - 1) * stride + width) * channels;
  if (stride < width || mask.size() != width * height || source.size() < needed ||
      target.size() < needed || out.size() < needed)
    corvanthel_base::panic("poisson: buffer lengths do not match the size");
  // The correction is solved from the difference at the fixed pixels; the output takes the
  // source plus the correction only inside the mask.
  solve_planes(
      width, height, channels, mask, corvanthel_base::interrupt::never,
      [&](std::size_t x, std::size_t y, std::size_t c) {
        const std::size_t i = (y * stride + x) * channels + c;
        return target[i] - source[i];
      },
      [&](std::size_t c, std::size_t lane, std::span<const float> lanes) {
        for (std::size_t y = 0; y < height; ++y)
          for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            if (!mask[i]) continue;
            const std::size_t o = (y * stride + x) * channels + c;
            out[o] = source[o] + lanes[i * kLanes + lane];
          }
      });
}

namespace {

// One plane run through `solve` as lane 0 of a lane buffer, and copied back.
template <typename Solve>
void on_one_lane(std::span<float> plane, const Solve& solve) {
  std::vector<float> lanes(plane.size() * kLanes, 0.0f);
  for (std::size_t i = 0; i < plane.size(); ++i) lanes[i * kLanes] = plane[i];
  solve(std::span<float>(lanes));
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = lanes[i * kLanes];
}

}  // namespace

void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> plane, std::size_t depth, const std::function<bool()>& cancel) {
  on_one_lane(plane, [&](std::span<float> lanes) {
    solve_lanes_rec(width, height, mask, lanes, 1, depth, cancel);
  });
}

void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
         std::span<float> plane, std::size_t max_iterations, const std::function<bool()>& cancel,
         float omega) {
  on_one_lane(plane, [&](std::span<float> lanes) {
    sor_lanes(width, height, mask, lanes, 1, max_iterations, cancel, omega);
  });
}

namespace {

// `solve_rec` of the first `count` lanes under one mask, each lane computed as its plane would
// be alone.
void solve_lanes_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                     std::span<float> lanes, std::size_t count, std::size_t depth,
                     const std::function<bool()>& cancel) {
  const std::size_t n = width * height;
  if (cancel() || n == 0 || count == 0) return;
  std::size_t free = 0, fixed = 0;
  for (std::size_t i = 0; i < n; ++i) (mask[i] ? free : fixed) += 1;
  if (free == 0 || fixed == 0) return;
  float* v = lanes.data();
  if (depth > 15 || width < 8 || height < 8 || free <= 64) {
    Lanes fixed_sum{};
    for (std::size_t i = 0; i < n; ++i)
      if (!mask[i]) fixed_sum += load(v + i * kLanes);
    const Lanes mean = fixed_sum / static_cast<float>(fixed);
    for (std::size_t i = 0; i < n; ++i)
      if (mask[i]) store_lanes(v + i * kLanes, mean);
    sor_lanes(width, height, mask, lanes, count, 2000, cancel, 1.85f);
    return;
  }
  // Restriction: a coarse pixel is fixed when one of its fine pixels is, at their mean.
  const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> coarse_mask(cw * ch);
  std::vector<float> coarse = huge_vector<float>(cw * ch * kLanes);
  for (std::size_t y = 0; y < ch; ++y) {
    const std::size_t y0 = 2 * y, y1 = 2 * y + 1;
    for (std::size_t u = 0; u < cw; ++u) {
      const std::size_t x0 = 2 * u, x1 = 2 * u + 1;
      std::size_t count_fixed = 0;
      Lanes sum{};
      const auto take = [&](std::size_t x, std::size_t yy) {
        if (x >= width || yy >= height || mask[yy * width + x]) return;
        sum += load(v + (yy * width + x) * kLanes);
        ++count_fixed;
      };
      take(x0, y0);
      take(x1, y0);
      take(x0, y1);
      take(x1, y1);
      coarse_mask[y * cw + u] = count_fixed == 0;
      if (count_fixed == 0) continue;
      store_lanes(coarse.data() + (y * cw + u) * kLanes, sum / static_cast<float>(count_fixed));
    }
  }
  solve_lanes_rec(cw, ch, coarse_mask, coarse, count, depth + 1, cancel);
  // Prolongation: bilinear from the coarse solution, along x first.
  const auto tap = [](std::size_t i, std::size_t size) {
    const double f = std::clamp((double(i) + 0.5) * 0.5 - 0.5, 0.0, double(size - 1));
    const auto a = static_cast<std::size_t>(std::floor(f));
    return std::tuple(a, std::min(a + 1, size - 1), static_cast<float>(f - double(a)));
  };
  const float* c = coarse.data();
  for (std::size_t y = 0; y < height; ++y) {
    const auto [y0, y1, ty] = tap(y, ch);
    for (std::size_t x = 0; x < width; ++x) {
      if (!mask[y * width + x]) continue;
      const auto [x0, x1, tx] = tap(x, cw);
      const Lanes a = load(c + (y0 * cw + x0) * kLanes), b = load(c + (y0 * cw + x1) * kLanes);
      const Lanes cc = load(c + (y1 * cw + x0) * kLanes), d = load(c + (y1 * cw + x1) * kLanes);
      const Lanes top = a + (b - a) * tx, bottom = cc + (d - cc) * tx;
      store_lanes(v + (y * width + x) * kLanes, top + (bottom - top) * ty);
    }
  }
  sor_lanes(width, height, mask, lanes, count, 30, cancel, 1.7f);
}

// The wavefront steps of each band of `rows` rows that touch a free pixel, as half-open runs
// [t0, t1): step t of a band visits column t − r of its row r. A sweep visits only these steps,
// so the fixed pixels around a thin hole cost nothing per sweep.
struct BandRuns {
  std::size_t y0 = 0, rows = 0;
  std::vector<std::pair<std::size_t, std::size_t>> steps;
};

std::vector<BandRuns> band_runs(std::size_t width, std::size_t height,
                                std::span<const std::uint8_t> mask, std::size_t band_rows) {
  std::vector<BandRuns> bands;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t y0 = 0; y0 < height; y0 += band_rows) {
    const std::size_t rows = std::min(band_rows, height - y0);
    runs.clear();
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* row = mask.data() + (y0 + r) * width;
      for (std::size_t x = 0; x < width;) {
        if (!row[x]) {
          ++x;
          continue;
        }
        const std::size_t a = x;
        while (x < width && row[x]) ++x;
        runs.emplace_back(a + r, x + r);
      }
    }
    if (runs.empty()) continue;
    std::sort(runs.begin(), runs.end());
    BandRuns band{y0, rows, {}};
    for (const auto& run : runs) {
      if (!band.steps.empty() && run.first <= band.steps.back().second)
        band.steps.back().second = std::max(band.steps.back().second, run.second);
      else
        band.steps.push_back(run);
    }
    bands.push_back(std::move(band));
  }
  return bands;
}

// `sor` of the first `count` lanes; a lane stops relaxing after the sweep that ends its plane
// alone (no change of 0.00002 or more, or the last sweep allowed) and keeps its values from then
// on. A sweep visits bands of `kSweepRows` rows along a wavefront that lags one column per row: a
// pixel is updated after its left and upper neighbours and before its right and lower ones,
// exactly as in row order, so every value is the row-order one, while the pixels of one
// wavefront step (diagonal neighbours, which read nothing of each other) overlap their
// dependency chains.
void sor_lanes(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> lanes, std::size_t count, std::size_t max_iterations,
               const std::function<bool()>& cancel, float omega) {
  constexpr std::size_t kSweepRows = 4;
  float* v = lanes.data();
  LaneMask active{};
  for (std::size_t k = 0; k < count; ++k) active[k] = -1;
  const std::vector<BandRuns> bands = band_runs(width, height, mask, kSweepRows);
  const LaneMask sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  std::size_t iterations = 0;
  bool any = count > 0;
  while (any) {
    if (cancel()) return;
    ++iterations;
    Lanes max_change{};
    // The change of one pixel from its neighbours' mean `a`, written only to the active lanes.
    const auto relax = [&](float* p, Lanes a) {
      const Lanes old = load(p);
      const Lanes delta = omega * (a - old);
      store_lanes(p, pick(active, old + delta, old));
      const Lanes size = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(delta) & ~sign);
      max_change = pick(max_change < size, size, max_change);
    };
    for (const BandRuns& band : bands) {
      const std::size_t y0 = band.y0, rows = band.rows;
      for (const auto& [t0, t1] : band.steps)
        for (std::size_t t = t0; t < t1; ++t) {
          for (std::size_t r = 0; r < rows && r <= t; ++r) {
            const std::size_t x = t - r;
            if (x >= width) continue;
            const std::size_t y = y0 + r;
            const std::size_t i = y * width + x;
            if (!mask[i]) continue;
            float* p = v + i * kLanes;
            if (x > 0 && x + 1 < width && y > 0 && y + 1 < height) {
              const std::size_t row = width * kLanes;
              relax(p, (((load(p - kLanes) + load(p + kLanes)) + load(p - row)) + load(p + row)) /
                           4.0f);
              continue;
            }
            Lanes sum{};
            int neighbours = 0;
            if (x > 0) sum += load(p - kLanes), ++neighbours;
            if (x + 1 < width) sum += load(p + kLanes), ++neighbours;
            if (y > 0) sum += load(p - width * kLanes), ++neighbours;
            if (y + 1 < height) sum += load(p + width * kLanes), ++neighbours;
            if (neighbours == 0) continue;
            relax(p, sum / static_cast<float>(neighbours));
          }
        }
    }
    any = false;
    for (std::size_t k = 0; k < count; ++k) {
      if (!active[k]) continue;
      if (max_change[k] < kTolerance || iterations >= max_iterations)
        active[k] = 0;
      else
        any = true;
    }
  }
}

}  // namespace

}  // namespace corvanthel_algo::poisson
