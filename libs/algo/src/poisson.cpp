#include "corvanthel_algo/poisson.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::poisson {

namespace {

constexpr std::size_t kParallelPixels = 4096;
constexpr float kTolerance = 0.00002f;
// Planes relaxed together in one sweep: each plane's update waits on its left neighbour's new
// value, so a sweep over one plane is bound by that chain; several independent planes fill
// the time it leaves.
constexpr std::size_t kPlanesPerSweep = 4;

using Planes = std::vector<std::span<float>>;

void solve_planes_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                      const Planes& planes, std::size_t depth, const std::function<bool()>& cancel);
void sor_planes(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                const Planes& planes, std::size_t max_iterations,
                const std::function<bool()>& cancel, float omega);

void check_lengths(std::size_t width, std::size_t height, std::size_t channels,
                   std::span<const float> image, std::span<const std::uint8_t> mask) {
  if (image.size() != width * height * channels || mask.size() != width * height)
    corvanthel_base::panic("poisson: buffer lengths do not match the size");
}

// Every channel's plane (`fixed`(x, y, channel) giving the value of each unmasked sample) solved
// and handed to `store` with its channel; the channels run on the pool on large planes.
template <typename Fixed, typename Store>
void solve_planes(std::size_t width, std::size_t height, std::size_t channels,
                  std::span<const std::uint8_t> mask, const std::function<bool()>& cancel,
                  const Fixed& fixed, const Store& store) {
  const std::size_t n = width * height;
  // Up to `kPlanesPerSweep` channels are solved together; the groups run on the pool on large
  // planes. Each plane gets exactly the values it would get alone.
  const std::size_t groups = (channels + kPlanesPerSweep - 1) / kPlanesPerSweep;
  const auto group = [&](std::size_t g) {
    const std::size_t first = g * kPlanesPerSweep;
    const std::size_t count = std::min(kPlanesPerSweep, channels - first);
    std::vector<std::vector<float>> values(count, std::vector<float>(n));
    Planes planes;
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<float>& plane = values[k];
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t i = y * width + x;
          plane[i] = mask[i] ? 0.0f : fixed(x, y, first + k);
        }
      planes.emplace_back(plane);
    }
    solve_planes_rec(width, height, mask, planes, 0, cancel);
    for (std::size_t k = 0; k < count; ++k) store(first + k, values[k]);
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
      [&](std::size_t c, const std::vector<float>& plane) {
        for (std::size_t i = 0; i < plane.size(); ++i) out[i * channels + c] = plane[i];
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
      [&](std::size_t c, const std::vector<float>& plane) {
        for (std::size_t y = 0; y < height; ++y)
          for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            if (!mask[i]) continue;
            const std::size_t o = (y * stride + x) * channels + c;
            out[o] = source[o] + plane[i];
          }
      });
}

void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
               std::span<float> plane, std::size_t depth, const std::function<bool()>& cancel) {
  solve_planes_rec(width, height, mask, Planes{plane}, depth, cancel);
}

void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
         std::span<float> plane, std::size_t max_iterations, const std::function<bool()>& cancel,
         float omega) {
  sor_planes(width, height, mask, Planes{plane}, max_iterations, cancel, omega);
}

namespace {

// `solve_rec` of several planes under one mask, each plane computed as it would be alone.
void solve_planes_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                      const Planes& planes, std::size_t depth,
                      const std::function<bool()>& cancel) {
  const std::size_t n = width * height;
  if (cancel() || n == 0 || planes.empty()) return;
  std::size_t free = 0, fixed = 0;
  for (std::size_t i = 0; i < n; ++i) (mask[i] ? free : fixed) += 1;
  if (free == 0 || fixed == 0) return;
  if (depth > 15 || width < 8 || height < 8 || free <= 64) {
    for (const std::span<float>& plane : planes) {
      float fixed_sum = 0.0f;
      for (std::size_t i = 0; i < n; ++i)
        if (!mask[i]) fixed_sum += plane[i];
      const float mean = fixed_sum / static_cast<float>(fixed);
      for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) plane[i] = mean;
    }
    sor_planes(width, height, mask, planes, 2000, cancel, 1.85f);
    return;
  }
  // Restriction: a coarse pixel is fixed when one of its fine pixels is, at their mean.
  const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> coarse_mask(cw * ch);
  std::vector<std::vector<float>> coarse(planes.size(), std::vector<float>(cw * ch, 0.0f));
  for (std::size_t v = 0; v < ch; ++v)
    for (std::size_t u = 0; u < cw; ++u) {
      std::size_t count = 0;
      for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
        const std::size_t x = 2 * u + dx, y = 2 * v + dy;
        if (x < width && y < height && !mask[y * width + x]) ++count;
      }
      coarse_mask[v * cw + u] = count == 0;
      if (count == 0) continue;
      for (std::size_t k = 0; k < planes.size(); ++k) {
        float sum = 0.0f;
        for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
          const std::size_t x = 2 * u + dx, y = 2 * v + dy;
          if (x >= width || y >= height || mask[y * width + x]) continue;
          sum += planes[k][y * width + x];
        }
        coarse[k][v * cw + u] = sum / static_cast<float>(count);
      }
    }
  Planes coarse_planes;
  for (std::vector<float>& c : coarse) coarse_planes.emplace_back(c);
  solve_planes_rec(cw, ch, coarse_mask, coarse_planes, depth + 1, cancel);
  // Prolongation: bilinear from the coarse solution, along x first.
  const auto tap = [](std::size_t i, std::size_t size) {
    const double f = std::clamp((double(i) + 0.5) * 0.5 - 0.5, 0.0, double(size - 1));
    const auto a = static_cast<std::size_t>(std::floor(f));
    return std::tuple(a, std::min(a + 1, size - 1), static_cast<float>(f - double(a)));
  };
  for (std::size_t y = 0; y < height; ++y) {
    const auto [y0, y1, ty] = tap(y, ch);
    for (std::size_t x = 0; x < width; ++x) {
      if (!mask[y * width + x]) continue;
      const auto [x0, x1, tx] = tap(x, cw);
      for (std::size_t k = 0; k < planes.size(); ++k) {
        const std::vector<float>& c = coarse[k];
        const float a = c[y0 * cw + x0], b = c[y0 * cw + x1];
        const float cc = c[y1 * cw + x0], d = c[y1 * cw + x1];
        const float top = a + (b - a) * tx, bottom = cc + (d - cc) * tx;
        planes[k][y * width + x] = top + (bottom - top) * ty;
      }
    }
  }
  sor_planes(width, height, mask, planes, 30, cancel, 1.7f);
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

// `sor` of several planes; a plane stops relaxing after the sweep that ends it alone (no change
// of 0.00002 or more, or the last sweep allowed). A sweep visits bands of `kSweepRows` rows along
// a wavefront that lags one column per row: a pixel is updated after its left and upper
// neighbours and before its right and lower ones, exactly as in row order, so every value is
// the row-order one, while the pixels of one wavefront step (diagonal neighbours, which read
// nothing of each other) overlap their dependency chains.
void sor_planes(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                const Planes& planes, std::size_t max_iterations,
                const std::function<bool()>& cancel, float omega) {
  constexpr std::size_t kSweepRows = 4;
  std::vector<float*> active;
  for (const std::span<float>& plane : planes) active.push_back(plane.data());
  std::vector<float> max_change(active.size());
  const std::vector<BandRuns> bands = band_runs(width, height, mask, kSweepRows);
  std::size_t iterations = 0;
  while (!active.empty()) {
    if (cancel()) return;
    ++iterations;
    std::fill(max_change.begin(), max_change.end(), 0.0f);
    const std::size_t count = active.size();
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
            if (x > 0 && x + 1 < width && y > 0 && y + 1 < height) {
              for (std::size_t k = 0; k < count; ++k) {
                float* plane = active[k];
                const float a =
                    (((plane[i - 1] + plane[i + 1]) + plane[i - width]) + plane[i + width]) /
                    4.0f;
                const float delta = omega * (a - plane[i]);
                plane[i] += delta;
                max_change[k] = std::max(max_change[k], std::fabs(delta));
              }
              continue;
            }
            for (std::size_t k = 0; k < count; ++k) {
              float* plane = active[k];
              float sum = 0.0f;
              int neighbours = 0;
              if (x > 0) sum += plane[i - 1], ++neighbours;
              if (x + 1 < width) sum += plane[i + 1], ++neighbours;
              if (y > 0) sum += plane[i - width], ++neighbours;
              if (y + 1 < height) sum += plane[i + width], ++neighbours;
              if (neighbours == 0) continue;
              const float a = sum / static_cast<float>(neighbours);
              const float delta = omega * (a - plane[i]);
              plane[i] += delta;
              max_change[k] = std::max(max_change[k], std::fabs(delta));
            }
          }
        }
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k)
      if (!(max_change[k] < kTolerance || iterations >= max_iterations)) {
        active[kept] = active[k];
        max_change[kept] = max_change[k];
        ++kept;
      }
    active.resize(kept);
    max_change.resize(kept);
  }
}

}  // namespace

}  // namespace corvanthel_algo::poisson
