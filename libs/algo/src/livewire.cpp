#include "corvanthel_algo/livewire.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "livewire_queue.hpp"

namespace corvanthel_algo::livewire {

namespace {

constexpr std::int64_t kMaxCells = std::int64_t{1} << 21;

// hypot(gx, gy) as glibc's hypotf works it out: the products and their sum in double (the
// products exact), the root rounded to float once; anything not finite goes to std::hypot. Every
// edge strength here goes through it, so that `gradient` and the search agree everywhere.
float magnitude(float gx, float gy) {
  const double dx = gx, dy = gy;
  const auto m = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  return std::isfinite(m) ? m : std::hypot(gx, gy);
}

std::vector<Pixel> straight_line(Pixel from, Pixel to) {
  const std::int64_t dx = to.first - from.first, dy = to.second - from.second;
  const std::int64_t n = std::max({std::abs(dx), std::abs(dy), std::int64_t{1}});
  std::vector<Pixel> out;
  out.reserve(static_cast<std::size_t>(n + 1));
  for (std::int64_t k = 0; k <= n; ++k)
    out.emplace_back(from.first + k * dx / n, from.second + k * dy / n);
  return out;
}

}  // namespace

float EdgeImage::gradient(std::int64_t x, std::int64_t y) const {
  if (width <= 0 || height <= 0) return 0.0f;
  const auto p = [&](std::int64_t px, std::int64_t py) {
    const std::int64_t cx = std::clamp<std::int64_t>(px, 0, width - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(py, 0, height - 1);
    // Row and column are clamped, so the index only overflows for absurd sizes, whose product
    // already exceeds any `gray` list.
    const std::uint64_t i = static_cast<std::uint64_t>(cy) * static_cast<std::uint64_t>(width) +
                            static_cast<std::uint64_t>(cx);
    return i < gray.size() ? gray[i] : 0.0f;
  };
  const float gx = (p(x + 1, y - 1) + 2.0f * p(x + 1, y) + p(x + 1, y + 1)) -
                   (p(x - 1, y - 1) + 2.0f * p(x - 1, y) + p(x - 1, y + 1));
  const float gy = (p(x - 1, y + 1) + 2.0f * p(x, y + 1) + p(x + 1, y + 1)) -
                   (p(x - 1, y - 1) + 2.0f * p(x, y - 1) + p(x + 1, y - 1));
  return magnitude(gx, gy) * 0.25f;
}

Pixel EdgeImage::snap(std::pair<double, double> point, double radius, float min_strength) const {
  if (width <= 0 || height <= 0) return {0, 0};
  const auto clamp_coord = [](double v, std::int64_t hi) {
    const double f = std::floor(v);
    if (!(f > 0.0)) return std::int64_t{0};  // NaN too
    return f >= static_cast<double>(hi) ? hi : static_cast<std::int64_t>(f);
  };
  const std::int64_t cx = clamp_coord(point.first, width - 1),
                     cy = clamp_coord(point.second, height - 1);
  const double rc = std::isnan(radius) ? 0.0 : std::clamp(radius, 0.0, 256.0);
  const std::int64_t r = static_cast<std::int64_t>(std::round(rc));
  float best = std::isnan(min_strength) ? 1e-4f : std::max(min_strength, 1e-4f);
  Pixel result{cx, cy};
  for (std::int64_t y = std::max<std::int64_t>(cy - r, 0); y <= std::min(cy + r, height - 1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(cx - r, 0); x <= std::min(cx + r, width - 1);
         ++x) {
      const std::int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d2 > r * r) continue;
      const float score = gradient(x, y) - 1e-6f * static_cast<float>(d2);
      if (score > best) {
        best = score;
        result = {x, y};
      }
    }
  return result;
}

std::vector<Pixel> EdgeImage::wire(Pixel from, Pixel to, std::int64_t margin,
                                   float threshold) const {
  if (width <= 0 || height <= 0) return {};
  const auto clamp_point = [&](Pixel p) {
    return Pixel{std::clamp<std::int64_t>(p.first, 0, width - 1),
                 std::clamp<std::int64_t>(p.second, 0, height - 1)};
  };
  from = clamp_point(from);
  to = clamp_point(to);
  if (from == to) return {from};
  if (margin < 3) margin = 2;
  const auto grow = [](std::int64_t v, std::int64_t by, bool up, std::int64_t limit) {
    if (up) return by >= limit - v ? limit : v + by;
    return by >= v ? 0 : v - by;
  };
  const std::int64_t x_lo = grow(std::min(from.first, to.first), margin, false, 0);
  const std::int64_t x_hi = grow(std::max(from.first, to.first), margin, true, width - 1);
  const std::int64_t y_lo = grow(std::min(from.second, to.second), margin, false, 0);
  const std::int64_t y_hi = grow(std::max(from.second, to.second), margin, true, height - 1);
  const std::int64_t bw = x_hi - x_lo + 1, bh = y_hi - y_lo + 1;
  std::int64_t cells = 0;
  if (__builtin_mul_overflow(bw, bh, &cells) || cells > kMaxCells) return straight_line(from, to);

  // The box with a border of one cell on every side, which no step enters (its distance is
  // −∞): neighbours are fixed offsets with no bounds to test. Padded indices order the cells as
  // their rows and columns do, so that ties pop as they would over the bare box.
  const std::int64_t pw = bw + 2, ph = bh + 2;
  const std::size_t np = static_cast<std::size_t>(pw * ph);
  // The cost of stepping into each cell plus 0.05, the straight step's whole weight.
  std::vector<float> step(np, 0.0f);
  float gmax = 1e-6f;
  // Away from the picture's border the Sobel taps need no clamping: the same sums as
  // `gradient`, read straight from the rows.
  const bool whole =
      gray.size() / static_cast<std::uint64_t>(width) >= static_cast<std::uint64_t>(height);
  for (std::int64_t y = 0; y < bh; ++y) {
    const std::int64_t gy_ = y_lo + y;
    const bool inner_row = whole && gy_ > 0 && gy_ + 1 < height;
    const float* up = inner_row ? gray.data() + (gy_ - 1) * width : nullptr;
    const float* mid = inner_row ? up + width : nullptr;
    const float* down = inner_row ? mid + width : nullptr;
    float* row = step.data() + (y + 1) * pw + 1;
    for (std::int64_t x = 0; x < bw; ++x) {
      const std::int64_t gx_ = x_lo + x;
      float g;
      if (inner_row && gx_ > 0 && gx_ + 1 < width) {
        const std::int64_t l = gx_ - 1, r = gx_ + 1;
        const float gx = (up[r] + 2.0f * mid[r] + down[r]) - (up[l] + 2.0f * mid[l] + down[l]);
        const float gy = (down[l] + 2.0f * down[gx_] + down[r]) - (up[l] + 2.0f * up[gx_] + up[r]);
        g = magnitude(gx, gy) * 0.25f;
      } else {
        g = gradient(gx_, gy_);
      }
      row[x] = g;
      if (g > gmax) gmax = g;
    }
  }
  for (std::int64_t y = 0; y < bh; ++y) {
    float* row = step.data() + (y + 1) * pw + 1;
    for (std::int64_t x = 0; x < bw; ++x) {
      const float n = row[x] / gmax;
      row[x] = (n < threshold ? 1.0f : 1.0f - n) + 0.05f;
    }
  }
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<float> dist(np, std::numeric_limits<float>::infinity());
  for (std::int64_t x = 0; x < pw; ++x)
    dist[static_cast<std::size_t>(x)] = dist[static_cast<std::size_t>((ph - 1) * pw + x)] =
        -std::numeric_limits<float>::infinity();
  for (std::int64_t y = 1; y + 1 < ph; ++y)
    dist[static_cast<std::size_t>(y * pw)] = dist[static_cast<std::size_t>(y * pw + pw - 1)] =
        -std::numeric_limits<float>::infinity();
  std::vector<std::uint32_t> pred(np, kNone);
  const auto index = [&](Pixel p) {
    return static_cast<std::uint32_t>((p.second - y_lo + 1) * pw + (p.first - x_lo + 1));
  };
  const std::uint32_t start = index(from), goal = index(to);
  detail::Queue queue;
  dist[start] = 0.0f;
  queue.push(detail::Queue::key(0.0f, start));
  // Right, left, down, up, then the diagonals down-right, up-right, down-left, up-left.
  const auto w = static_cast<std::int32_t>(pw);
  const std::int32_t offsets[8] = {1, -1, w, -w, w + 1, 1 - w, w - 1, -w - 1};
  while (!queue.empty()) {
    const std::uint64_t top = queue.pop();
    const float d = std::bit_cast<float>(std::uint32_t(top >> 32));
    const auto u = static_cast<std::uint32_t>(top);
    if (dist[u] < d) continue;
    if (u == goal) break;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t v = u + static_cast<std::uint32_t>(offsets[k]);
      const float candidate = d + (k < 4 ? step[v] : 1.414f * step[v]);
      if (candidate < dist[v]) {
        dist[v] = candidate;
        pred[v] = u;
        queue.push(detail::Queue::key(candidate, v));
      }
    }
  }
  if (pred[goal] == kNone) return straight_line(from, to);
  std::vector<Pixel> path;
  for (std::uint32_t c = goal;; c = pred[c]) {
    path.emplace_back(x_lo + std::int64_t(c % pw) - 1, y_lo + std::int64_t(c / pw) - 1);
    if (c == start) break;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace corvanthel_algo::livewire
