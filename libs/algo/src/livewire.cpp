#include "corvanthel_algo/livewire.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace corvanthel_algo::livewire {

namespace {

constexpr std::int64_t kMaxCells = std::int64_t{1} << 21;

std::vector<Pixel> straight_line(Pixel from, Pixel to) {
  const std::int64_t dx = to.first - from.first, dy = to.second - from.second;
  const std::int64_t n = std::max({std::abs(dx), std::abs(dy), std::int64_t{1}});
  std::vector<Pixel> out;
  out.reserve(static_cast<std::size_t>(n + 1));
  for (std::int64_t k = 0; k <= n; ++k)
    out.emplace_back(from.first + k * dx / n, from.second + k * dy / n);
  return out;
}

// A min-heap of four children a node over packed keys: the distance's bits (a finite distance
// of at least 0 orders as its bits do) above the cell index, so that the pops come in the order
// of (distance, cell) as pairs compare, each key being pushed at most once.
class Heap {
 public:
  static std::uint64_t key(float d, std::uint32_t cell) {
    return (std::uint64_t(std::bit_cast<std::uint32_t>(d)) << 32) | cell;
  }
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::uint64_t top() const { return keys_.front(); }
  void push(std::uint64_t k) {
    std::size_t i = keys_.size();
    keys_.push_back(k);
    while (i > 0) {
      const std::size_t parent = (i - 1) / 4;
      if (keys_[parent] <= k) break;
      keys_[i] = keys_[parent];
      i = parent;
    }
    keys_[i] = k;
  }
  void pop() {
    const std::uint64_t last = keys_.back();
    keys_.pop_back();
    const std::size_t n = keys_.size();
    if (n == 0) return;
    std::size_t i = 0;
    for (;;) {
      const std::size_t first = 4 * i + 1;
      if (first >= n) break;
      std::size_t best = first;
      const std::size_t end = std::min(first + 4, n);
      for (std::size_t c = first + 1; c < end; ++c)
        if (keys_[c] < keys_[best]) best = c;
      if (keys_[best] >= last) break;
      keys_[i] = keys_[best];
      i = best;
    }
    keys_[i] = last;
  }

 private:
  std::vector<std::uint64_t> keys_;
};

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
  return std::hypot(gx, gy) * 0.25f;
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

  const std::size_t nc = static_cast<std::size_t>(cells);
  std::vector<float> cost(nc);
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
    for (std::int64_t x = 0; x < bw; ++x) {
      const std::int64_t gx_ = x_lo + x;
      float g;
      if (inner_row && gx_ > 0 && gx_ + 1 < width) {
        const std::int64_t l = gx_ - 1, r = gx_ + 1;
        const float gx = (up[r] + 2.0f * mid[r] + down[r]) - (up[l] + 2.0f * mid[l] + down[l]);
        const float gy = (down[l] + 2.0f * down[gx_] + down[r]) - (up[l] + 2.0f * up[gx_] + up[r]);
        g = std::hypot(gx, gy) * 0.25f;
      } else {
        g = gradient(gx_, gy_);
      }
      cost[static_cast<std::size_t>(y * bw + x)] = g;
      if (g > gmax) gmax = g;
    }
  }
  for (float& c : cost) {
    const float n = c / gmax;
    c = n < threshold ? 1.0f : 1.0f - n;
  }
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<float> dist(nc, std::numeric_limits<float>::infinity());
  std::vector<std::uint32_t> pred(nc, kNone);
  const auto index = [&](Pixel p) {
    return static_cast<std::uint32_t>((p.second - y_lo) * bw + (p.first - x_lo));
  };
  const std::uint32_t start = index(from), goal = index(to);
  Heap queue;
  dist[start] = 0.0f;
  queue.push(Heap::key(0.0f, start));
  static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  static constexpr int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  while (!queue.empty()) {
    const std::uint64_t top = queue.top();
    queue.pop();
    const float d = std::bit_cast<float>(std::uint32_t(top >> 32));
    const auto u = static_cast<std::uint32_t>(top);
    if (dist[u] < d) continue;
    if (u == goal) break;
    const std::int64_t ux = u % bw, uy = u / bw;
    for (int k = 0; k < 8; ++k) {
      const std::int64_t vx = ux + kDx[k], vy = uy + kDy[k];
      if (vx < 0 || vy < 0 || vx >= bw || vy >= bh) continue;
      const std::uint32_t v = static_cast<std::uint32_t>(vy * bw + vx);
      const float weight = k < 4 ? 1.0f : 1.414f;
      const float candidate = d + weight * (cost[v] + 0.05f);
      if (candidate < dist[v]) {
        dist[v] = candidate;
        pred[v] = u;
        queue.push(Heap::key(candidate, v));
      }
    }
  }
  if (pred[goal] == kNone) return straight_line(from, to);
  std::vector<Pixel> path;
  for (std::uint32_t c = goal;; c = pred[c]) {
    path.emplace_back(x_lo + c % bw, y_lo + c / bw);
    if (c == start) break;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace corvanthel_algo::livewire
