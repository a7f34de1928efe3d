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

namespace {

// ---- the sparse cascade ----
//
// The same cascade as `solve_lanes_rec` over grids that hold only their free pixels and the
// pixels the solve reads around them: at the full grid the free pixels' four neighbours, at each
// halved grid the 3 × 3 pixels about every parent of a finer free pixel (which the prolongation
// reads, and which hold the free pixels of that grid and their neighbours). The fixed values of
// every grid are the means of the finer ones, streamed over the whole window row by row, and so
// is the sum the coarsest grid starts from, in the same order as the dense grids sum it.

// A run of columns x0 ≤ x < x1 of one row; for held pixels, `at` is the index of its first.
struct ColumnRun {
  std::uint32_t x0 = 0, x1 = 0;
  std::size_t at = 0;
};

// Runs of each row: row y's are runs[rows[y]] … runs[rows[y + 1]).
struct RowRuns {
  std::vector<std::size_t> rows;
  std::vector<ColumnRun> runs;
  std::size_t pixels = 0;
};

// A free pixel in row order: its held index and those of its upper and lower neighbours, and
// which of its four neighbours lie on the grid.
struct FreePixel {
  std::size_t at = 0, up = 0, down = 0;
  bool left = false, right = false, above = false, below = false;
};

enum class LevelKind : std::uint8_t { Done, Start, Halve };

struct SparseLevel {
  std::size_t width = 0, height = 0;
  RowRuns free, held;
  std::size_t fixed = 0;
  LevelKind kind = LevelKind::Done;
  std::vector<FreePixel> pixels;
  std::vector<std::vector<float>> values;  // per group of lanes: kLanes per held pixel
  std::vector<Lanes> start_sum;            // per group: the sum of every fixed value (Start)
};

// Sorted runs of one row with touching and overlapping ones joined.
void join_runs(std::vector<ColumnRun>& runs) {
  std::sort(runs.begin(), runs.end(),
            [](const ColumnRun& a, const ColumnRun& b) { return a.x0 < b.x0; });
  std::size_t n = 0;
  for (const ColumnRun& r : runs) {
    if (r.x0 >= r.x1) continue;
    if (n > 0 && r.x0 <= runs[n - 1].x1)
      runs[n - 1].x1 = std::max(runs[n - 1].x1, r.x1);
    else
      runs[n++] = r;
  }
  runs.resize(n);
}

// Appends one row's runs (joined) and numbers their pixels.
void push_row(RowRuns& out, std::vector<ColumnRun>& row) {
  join_runs(row);
  if (out.rows.empty()) out.rows.push_back(0);
  for (ColumnRun r : row) {
    r.at = out.pixels;
    out.pixels += r.x1 - r.x0;
    out.runs.push_back(r);
  }
  out.rows.push_back(out.runs.size());
}

std::span<const ColumnRun> row_of(const RowRuns& r, std::size_t y) {
  return std::span(r.runs).subspan(r.rows[y], r.rows[y + 1] - r.rows[y]);
}

// The held index of pixel (x, y), which must be held.
std::size_t held_index(const RowRuns& held, std::size_t x, std::size_t y) {
  const auto row = row_of(held, y);
  const auto it = std::upper_bound(row.begin(), row.end(), x,
                                   [](std::size_t v, const ColumnRun& r) { return v < r.x0; });
  if (it == row.begin() || x >= std::prev(it)->x1)
    corvanthel_base::panic("poisson: a pixel the solve reads is not held");
  return std::prev(it)->at + (x - std::prev(it)->x0);
}

// The free runs of the halved grid: a coarse pixel is free when all its fine pixels are.
RowRuns halved_free(const SparseLevel& fine, std::size_t cw, std::size_t ch) {
  RowRuns out;
  std::vector<ColumnRun> a, b, row;
  const auto coarse = [&](std::size_t y, std::vector<ColumnRun>& to) {
    to.clear();
    for (const ColumnRun& r : row_of(fine.free, y)) {
      const std::size_t u0 = (r.x0 + 1) / 2;
      const std::size_t u1 = r.x1 == fine.width ? cw : r.x1 / 2;
      if (u0 < u1) to.push_back({std::uint32_t(u0), std::uint32_t(u1), 0});
    }
  };
  for (std::size_t y = 0; y < ch; ++y) {
    coarse(2 * y, a);
    row.clear();
    if (2 * y + 1 < fine.height) {
      coarse(2 * y + 1, b);
      for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const std::uint32_t x0 = std::max(a[i].x0, b[j].x0), x1 = std::min(a[i].x1, b[j].x1);
        if (x0 < x1) row.push_back({x0, x1, 0});
        (a[i].x1 < b[j].x1 ? i : j) += 1;
      }
    } else {
      row = a;
    }
    push_row(out, row);
  }
  return out;
}

// The held pixels of the full grid: the free ones and their four neighbours.
RowRuns held_full(const SparseLevel& l) {
  RowRuns out;
  std::vector<ColumnRun> row;
  for (std::size_t y = 0; y < l.height; ++y) {
    row.clear();
    for (const ColumnRun& r : row_of(l.free, y))
      row.push_back(
          {r.x0 > 0 ? r.x0 - 1 : 0, std::uint32_t(std::min<std::size_t>(r.x1 + 1, l.width)), 0});
    for (const std::size_t yy : {y - 1, y + 1})
      if (yy < l.height)
        for (const ColumnRun& r : row_of(l.free, yy)) row.push_back(r);
    push_row(out, row);
  }
  return out;
}

// The held pixels of a halved grid: the 3 × 3 pixels about every parent of a fine free pixel.
RowRuns held_halved(const SparseLevel& fine, std::size_t cw, std::size_t ch) {
  RowRuns out;
  std::vector<ColumnRun> row;
  for (std::size_t y = 0; y < ch; ++y) {
    row.clear();
    const std::size_t f0 = y == 0 ? 0 : 2 * y - 2, f1 = std::min(2 * y + 4, fine.height);
    for (std::size_t fy = f0; fy < f1; ++fy)
      for (const ColumnRun& r : row_of(fine.free, fy)) {
        const std::size_t u0 = r.x0 / 2, u1 = (r.x1 - 1) / 2 + 1;
        row.push_back({std::uint32_t(u0 > 0 ? u0 - 1 : 0), std::uint32_t(std::min(u1 + 1, cw)), 0});
      }
    push_row(out, row);
  }
  return out;
}

void list_free_pixels(SparseLevel& l) {
  l.pixels.clear();
  l.pixels.reserve(l.free.pixels);
  for (std::size_t y = 0; y < l.height; ++y)
    for (const ColumnRun& r : row_of(l.free, y)) {
      const std::size_t first = held_index(l.held, r.x0, y);
      for (std::size_t x = r.x0; x < r.x1; ++x) {
        FreePixel p;
        p.at = first + (x - r.x0);
        p.left = x > 0, p.right = x + 1 < l.width, p.above = y > 0, p.below = y + 1 < l.height;
        // The held runs above and below may be split where this one is not.
        p.up = p.above ? held_index(l.held, x, y - 1) : 0;
        p.down = p.below ? held_index(l.held, x, y + 1) : 0;
        l.pixels.push_back(p);
      }
    }
}

// Streams the window's rows down the grids: each grid's row records its held fixed values, adds
// them to the start sum at the coarsest grid, and pairs with the next row into the halved grid.
class FixedStream {
 public:
  FixedStream(std::vector<SparseLevel>& levels, std::size_t groups)
      : levels_(levels), groups_(groups), pending_(levels.size()), pending_mask_(levels.size()) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
      pending_[i].assign(levels[i].width * groups * kLanes, 0.0f);
      pending_mask_[i].assign(levels[i].width, 0);
    }
  }

  // Row y of grid `l`: kLanes × groups values per pixel, fixed where `mask` is 0.
  void push(std::size_t l, std::size_t y, std::span<const float> row,
            std::span<const std::uint8_t> mask) {
    SparseLevel& level = levels_[l];
    const std::size_t stride = groups_ * kLanes;
    for (const ColumnRun& r : row_of(level.held, y))
      for (std::size_t x = r.x0; x < r.x1; ++x) {
        if (mask[x]) continue;
        for (std::size_t g = 0; g < groups_; ++g)
          std::memcpy(level.values[g].data() + (r.at + x - r.x0) * kLanes,
                      row.data() + x * stride + g * kLanes, sizeof(float) * kLanes);
      }
    if (level.kind == LevelKind::Start)
      for (std::size_t x = 0; x < level.width; ++x)
        if (!mask[x])
          for (std::size_t g = 0; g < groups_; ++g)
            level.start_sum[g] += load(row.data() + x * stride + g * kLanes);
    if (level.kind != LevelKind::Halve) return;
    if (y % 2 == 0 && y + 1 < level.height) {
      std::copy(row.begin(), row.end(), pending_[l].begin());
      std::copy(mask.begin(), mask.end(), pending_mask_[l].begin());
      return;
    }
    const bool pair = y % 2 == 1;
    const float* r0 = pair ? pending_[l].data() : row.data();
    const std::uint8_t* m0 = pair ? pending_mask_[l].data() : mask.data();
    const float* r1 = pair ? row.data() : nullptr;
    const std::uint8_t* m1 = pair ? mask.data() : nullptr;
    const std::size_t w = level.width, cw = levels_[l + 1].width;
    std::vector<float> coarse(cw * stride, 0.0f);
    std::vector<std::uint8_t> coarse_mask(cw);
    for (std::size_t u = 0; u < cw; ++u) {
      const std::size_t x0 = 2 * u, x1 = 2 * u + 1;
      for (std::size_t g = 0; g < groups_; ++g) {
        std::size_t count_fixed = 0;
        Lanes sum{};
        const auto take = [&](std::size_t x, const float* r, const std::uint8_t* m) {
          if (x >= w || !r || m[x]) return;
          sum += load(r + x * stride + g * kLanes);
          ++count_fixed;
        };
        take(x0, r0, m0);
        take(x1, r0, m0);
        take(x0, r1, m1);
        take(x1, r1, m1);
        coarse_mask[u] = count_fixed == 0;
        if (count_fixed == 0) continue;
        store_lanes(coarse.data() + u * stride + g * kLanes, sum / static_cast<float>(count_fixed));
      }
    }
    push(l + 1, y / 2, coarse, coarse_mask);
  }

 private:
  std::vector<SparseLevel>& levels_;
  std::size_t groups_;
  std::vector<std::vector<float>> pending_;
  std::vector<std::vector<std::uint8_t>> pending_mask_;
};

// `sor_lanes` over a sparse grid's free pixels, in row order (the order the wavefront keeps).
void sor_sparse(const SparseLevel& l, float* v, std::size_t count, std::size_t max_iterations,
                float omega) {
  LaneMask active{};
  for (std::size_t k = 0; k < count; ++k) active[k] = -1;
  const LaneMask sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  std::size_t iterations = 0;
  bool any = count > 0;
  while (any) {
    ++iterations;
    Lanes max_change{};
    const auto relax = [&](float* p, Lanes a) {
      const Lanes old = load(p);
      const Lanes delta = omega * (a - old);
      store_lanes(p, pick(active, old + delta, old));
      const Lanes size = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(delta) & ~sign);
      max_change = pick(max_change < size, size, max_change);
    };
    for (const FreePixel& f : l.pixels) {
      float* p = v + f.at * kLanes;
      const float* up = v + f.up * kLanes;
      const float* down = v + f.down * kLanes;
      if (f.left && f.right && f.above && f.below) {
        relax(p, (((load(p - kLanes) + load(p + kLanes)) + load(up)) + load(down)) / 4.0f);
        continue;
      }
      Lanes sum{};
      int neighbours = 0;
      if (f.left) sum += load(p - kLanes), ++neighbours;
      if (f.right) sum += load(p + kLanes), ++neighbours;
      if (f.above) sum += load(up), ++neighbours;
      if (f.below) sum += load(down), ++neighbours;
      if (neighbours == 0) continue;
      relax(p, sum / static_cast<float>(neighbours));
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

// `solve_lanes_rec` of group `g` from grid `l` down.
void solve_sparse(std::vector<SparseLevel>& levels, std::size_t l, std::size_t g,
                  std::size_t count) {
  SparseLevel& level = levels[l];
  if (level.kind == LevelKind::Done) return;
  float* v = level.values[g].data();
  if (level.kind == LevelKind::Start) {
    const Lanes mean = level.start_sum[g] / static_cast<float>(level.fixed);
    for (const FreePixel& f : level.pixels) store_lanes(v + f.at * kLanes, mean);
    sor_sparse(level, v, count, 2000, 1.85f);
    return;
  }
  solve_sparse(levels, l + 1, g, count);
  const SparseLevel& coarse_level = levels[l + 1];
  const std::size_t cw = coarse_level.width, ch = coarse_level.height;
  const auto tap = [](std::size_t i, std::size_t size) {
    const double f = std::clamp((double(i) + 0.5) * 0.5 - 0.5, 0.0, double(size - 1));
    const auto a = static_cast<std::size_t>(std::floor(f));
    return std::tuple(a, std::min(a + 1, size - 1), static_cast<float>(f - double(a)));
  };
  const float* c = coarse_level.values[g].data();
  for (std::size_t y = 0; y < level.height; ++y) {
    const auto [y0, y1, ty] = tap(y, ch);
    for (const ColumnRun& r : row_of(level.free, y)) {
      std::size_t at = held_index(level.held, r.x0, y);
      for (std::size_t x = r.x0; x < r.x1; ++x, ++at) {
        const auto [x0, x1, tx] = tap(x, cw);
        const std::size_t i0 = held_index(coarse_level.held, x0, y0);
        const std::size_t i1 = held_index(coarse_level.held, x0, y1);
        const Lanes a = load(c + i0 * kLanes), b = load(c + (i0 + (x1 - x0)) * kLanes);
        const Lanes cc = load(c + i1 * kLanes), d = load(c + (i1 + (x1 - x0)) * kLanes);
        const Lanes top = a + (b - a) * tx, bottom = cc + (d - cc) * tx;
        store_lanes(v + at * kLanes, top + (bottom - top) * ty);
      }
    }
  }
  sor_sparse(level, v, count, 30, 1.7f);
}

}  // namespace

std::vector<float> seamless_correction(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const FreeRun> free,
    const std::function<void(std::size_t, std::span<float>)>& difference) {
  std::vector<SparseLevel> levels(1);
  {
    SparseLevel& top = levels[0];
    top.width = width, top.height = height;
    std::vector<ColumnRun> row;
    std::size_t i = 0;
    for (std::size_t y = 0; y < height; ++y) {
      row.clear();
      for (; i < free.size() && free[i].y == y; ++i)
        if (free[i].x0 < free[i].x1) {
          if (free[i].x1 > width) corvanthel_base::panic("poisson: a free run past the window");
          row.push_back({free[i].x0, free[i].x1, 0});
        }
      push_row(top.free, row);
    }
    if (i != free.size()) corvanthel_base::panic("poisson: free runs out of order or range");
    if (height == 0) top.free.rows.push_back(0);
  }
  // The grids the cascade visits, each with what it holds.
  for (std::size_t l = 0;; ++l) {
    SparseLevel& level = levels[l];
    const std::size_t n = level.width * level.height;
    level.fixed = n - level.free.pixels;
    if (n == 0 || channels == 0 || level.free.pixels == 0 || level.fixed == 0) break;
    if (l > 15 || level.width < 8 || level.height < 8 || level.free.pixels <= 64) {
      level.kind = LevelKind::Start;
      break;
    }
    level.kind = LevelKind::Halve;
    const std::size_t cw = (level.width + 1) / 2, ch = (level.height + 1) / 2;
    SparseLevel next;
    next.width = cw, next.height = ch;
    next.free = halved_free(level, cw, ch);
    next.held = held_halved(level, cw, ch);
    levels.push_back(std::move(next));
  }
  const std::size_t groups = (channels + kLanes - 1) / kLanes;
  std::vector<float> out(levels[0].free.pixels * channels, 0.0f);
  if (levels[0].kind == LevelKind::Done) return out;
  levels[0].held = held_full(levels[0]);
  for (SparseLevel& level : levels) {
    list_free_pixels(level);
    level.values.assign(groups, std::vector<float>(level.held.pixels * kLanes, 0.0f));
    level.start_sum.assign(groups, Lanes{});
  }
  {
    FixedStream stream(levels, groups);
    std::vector<float> diff(width * channels), row(width * groups * kLanes, 0.0f);
    std::vector<std::uint8_t> mask(width);
    for (std::size_t y = 0; y < height; ++y) {
      std::fill(mask.begin(), mask.end(), std::uint8_t{0});
      for (const ColumnRun& r : row_of(levels[0].free, y))
        std::fill(mask.begin() + r.x0, mask.begin() + r.x1, std::uint8_t{1});
      difference(y, diff);
      std::fill(row.begin(), row.end(), 0.0f);
      for (std::size_t x = 0; x < width; ++x) {
        if (mask[x]) continue;
        for (std::size_t c = 0; c < channels; ++c)
          row[x * groups * kLanes + c] = diff[x * channels + c];
      }
      stream.push(0, y, row, mask);
    }
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t first = g * kLanes, count = std::min(kLanes, channels - first);
    solve_sparse(levels, 0, g, count);
    const float* v = levels[0].values[g].data();
    for (std::size_t j = 0; j < levels[0].pixels.size(); ++j)
      for (std::size_t k = 0; k < count; ++k)
        out[j * channels + first + k] = v[levels[0].pixels[j].at * kLanes + k];
  }
  return out;
}

}  // namespace corvanthel_algo::poisson
