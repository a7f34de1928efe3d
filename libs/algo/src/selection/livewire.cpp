#include "corvanthel_algo/livewire.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "selection/livewire_queue.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The pixels `snap` weighs: the clamped centre and the rounded radius.
struct SnapWindow {
  std::int64_t cx, cy, r;
};

SnapWindow snap_window(std::int64_t width, std::int64_t height, std::pair<double, double> point,
                       double radius) {
  const auto clamp_coord = [](double v, std::int64_t hi) {
    const double f = std::floor(v);
    if (!(f > 0.0)) return std::int64_t{0};  // NaN too
    return f >= static_cast<double>(hi) ? hi : static_cast<std::int64_t>(f);
  };
  const double rc = std::isnan(radius) ? 0.0 : std::clamp(radius, 0.0, 256.0);
  return {clamp_coord(point.first, width - 1), clamp_coord(point.second, height - 1),
          static_cast<std::int64_t>(std::round(rc))};
}

// The columns of row `dy` (from the centre) inside a disc of radius `r`: `cx` ± the largest `h`
// with h² + dy² ≤ r².
std::int64_t half_span(std::int64_t r, std::int64_t dy) {
  const std::int64_t room = r * r - dy * dy;
  auto h = static_cast<std::int64_t>(std::sqrt(static_cast<double>(room)));
  while (h * h > room) --h;
  while ((h + 1) * (h + 1) <= room) ++h;
  return h;
}

// The pixel of the disc whose score, its strength less 1e-6 times its squared distance from the
// centre, beats `min_strength` (at least 1e-4) the most; `row(y, xa, xb)` points at the
// strengths of row y from column xa to xb. Rows are weighed top to bottom and each from the
// left, so that of equal scores the first in that order wins. A score is never above its
// strength (the penalty is not negative), so only a strength above the best score so far is
// weighed; four are compared at a time.
template <class Row>
Pixel snap_in(std::int64_t width, std::int64_t height, const SnapWindow& s, float min_strength,
              const Row& row) {
  const auto [cx, cy, r] = s;
  float best = std::isnan(min_strength) ? 1e-4f : std::max(min_strength, 1e-4f);
  Pixel result{cx, cy};
  const std::int64_t y0 = std::max<std::int64_t>(cy - r, 0), y1 = std::min(cy + r, height - 1);
  std::int64_t h = y0 <= y1 ? half_span(r, y0 - cy) : 0;
  for (std::int64_t y = y0; y <= y1; ++y) {
    // The span from the last row's: it widens down to the centre's row and narrows past it.
    const std::int64_t dy = y - cy, room = r * r - dy * dy;
    while ((h + 1) * (h + 1) <= room) ++h;
    while (h * h > room) --h;
    const std::int64_t xa = std::max<std::int64_t>(cx - h, 0), xb = std::min(cx + h, width - 1);
    if (xa > xb) continue;
    const float* v = row(y, xa, xb);
    const std::int64_t n = xb - xa + 1;
    const auto weigh = [&](std::int64_t i) {
      if (!(v[i] > best)) return;
      const std::int64_t x = xa + i, d2 = (x - cx) * (x - cx) + dy * dy;
      const float score = v[i] - 1e-6f * static_cast<float>(d2);
      if (score > best) {
        best = score;
        result = {x, y};
      }
    };
    std::int64_t i = 0;
#if defined(__SSE2__)
    // Each lane set where a strength beats the best score as it stood before the four; `weigh`
    // looks again against the best as it stands.
    const auto weigh_four = [&](std::int64_t at, unsigned lanes) {
      lanes &= unsigned(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(v + at), _mm_set1_ps(best))));
      for (; lanes != 0; lanes &= lanes - 1) weigh(at + std::countr_zero(lanes));
    };
    for (; i + 4 <= n; i += 4) weigh_four(i, 15u);
    // The last few as the end of the last four of the row, the lanes weighed already left out.
    if (i < n && n >= 4) {
      weigh_four(n - 4, 15u & ~((1u << (i - (n - 4))) - 1u));
      i = n;
    }
#endif
    for (; i < n; ++i) weigh(i);
  }
  return result;
}

// A search box, inclusive: columns x_lo..x_hi and rows y_lo..y_hi.
struct Box {
  std::int64_t x_lo, x_hi, y_lo, y_hi;
  [[nodiscard]] std::int64_t bw() const { return x_hi - x_lo + 1; }
  [[nodiscard]] std::int64_t bh() const { return y_hi - y_lo + 1; }
  // The cell count, or nothing above 2^21 cells.
  [[nodiscard]] std::optional<std::int64_t> cells() const {
    std::int64_t n = 0;
    if (__builtin_mul_overflow(bw(), bh(), &n) || n > kMaxCells) return std::nullopt;
    return n;
  }
  [[nodiscard]] bool contains(const Box& b) const {
    return b.x_lo >= x_lo && b.x_hi <= x_hi && b.y_lo >= y_lo && b.y_hi <= y_hi;
  }
};

std::int64_t grow(std::int64_t v, std::int64_t by, bool up, std::int64_t limit) {
  if (up) return by >= limit - v ? limit : v + by;
  return by >= v ? 0 : v - by;
}

std::int64_t wire_margin(std::int64_t margin) { return margin < 3 ? 2 : margin; }

// The box `wire` searches between two pixels inside the picture.
Box wire_box(Pixel from, Pixel to, std::int64_t margin, std::int64_t width, std::int64_t height) {
  return {grow(std::min(from.first, to.first), margin, false, 0),
          grow(std::max(from.first, to.first), margin, true, width - 1),
          grow(std::min(from.second, to.second), margin, false, 0),
          grow(std::max(from.second, to.second), margin, true, height - 1)};
}

// The edge strength of every cell of the box into `out`, a box of `pw` columns with a border of
// one cell (left as it is), and the largest of them, at least 1e-6.
float box_strengths(const EdgeImage& e, const Box& b, std::int64_t pw, std::vector<float>& out) {
  const std::int64_t width = e.width, height = e.height;
  const std::vector<float>& gray = e.gray;
  float gmax = 1e-6f;
  // Away from the picture's border the Sobel taps need no clamping: the same sums as
  // `gradient`, read straight from the rows.
  const bool whole =
      gray.size() / static_cast<std::uint64_t>(width) >= static_cast<std::uint64_t>(height);
  for (std::int64_t y = 0; y < b.bh(); ++y) {
    const std::int64_t gy_ = b.y_lo + y;
    const bool inner_row = whole && gy_ > 0 && gy_ + 1 < height;
    const float* up = inner_row ? gray.data() + (gy_ - 1) * width : nullptr;
    const float* mid = inner_row ? up + width : nullptr;
    const float* down = inner_row ? mid + width : nullptr;
    float* row = out.data() + (y + 1) * pw + 1;
    for (std::int64_t x = 0; x < b.bw(); ++x) {
      const std::int64_t gx_ = b.x_lo + x;
      float g;
      if (inner_row && gx_ > 0 && gx_ + 1 < width) {
        const std::int64_t l = gx_ - 1, r = gx_ + 1;
        const float gx = (up[r] + 2.0f * mid[r] + down[r]) - (up[l] + 2.0f * mid[l] + down[l]);
        const float gy = (down[l] + 2.0f * down[gx_] + down[r]) - (up[l] + 2.0f * up[gx_] + up[r]);
        g = magnitude(gx, gy) * 0.25f;
      } else {
        g = e.gradient(gx_, gy_);
      }
      row[x] = g;
      if (g > gmax) gmax = g;
    }
  }
  return gmax;
}

// Turns the strengths of the box's cells into the cost of stepping into each plus 0.05, the
// straight step's whole weight. `floored`: the scale may be below some cells' strengths, whose
// cost would then fall below 0; they cost 0 (plus 0.05) instead, every other cell as it would.
void to_costs(std::vector<float>& step, const Box& b, std::int64_t pw, float gmax, float threshold,
              bool floored = false) {
  for (std::int64_t y = 0; y < b.bh(); ++y) {
    float* row = step.data() + (y + 1) * pw + 1;
    for (std::int64_t x = 0; x < b.bw(); ++x) {
      const float n = row[x] / gmax;
      const float cost = n < threshold ? 1.0f : 1.0f - n;
      row[x] = (floored ? std::max(cost, 0.0f) : cost) + 0.05f;
    }
  }
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Dijkstra's search over a box of `pw` × `ph` cells with its border of one cell, which no step
// enters (its distance is −∞): neighbours are fixed offsets with no bounds to test. Padded
// indices order the cells as their rows and columns do, so that ties pop as they would over the
// bare box, or over any other box holding the same cells. Stops when `goal` is taken (never when
// it is past the end); returns the largest distance taken.
float search(const std::vector<float>& step, std::int64_t pw, std::int64_t ph, std::uint32_t start,
             std::uint32_t goal, std::vector<std::uint32_t>& pred) {
  const std::size_t np = static_cast<std::size_t>(pw * ph);
  std::vector<float> dist(np, std::numeric_limits<float>::infinity());
  for (std::int64_t x = 0; x < pw; ++x)
    dist[static_cast<std::size_t>(x)] = dist[static_cast<std::size_t>((ph - 1) * pw + x)] =
        -std::numeric_limits<float>::infinity();
  for (std::int64_t y = 1; y + 1 < ph; ++y)
    dist[static_cast<std::size_t>(y * pw)] = dist[static_cast<std::size_t>(y * pw + pw - 1)] =
        -std::numeric_limits<float>::infinity();
  pred.assign(np, kNone);
  detail::Queue queue;
  dist[start] = 0.0f;
  queue.push(detail::Queue::key(0.0f, start));
  float last = 0.0f;
  // Right, left, down, up, then the diagonals down-right, up-right, down-left, up-left.
  const auto w = static_cast<std::int32_t>(pw);
  const std::int32_t offsets[8] = {1, -1, w, -w, w + 1, 1 - w, w - 1, -w - 1};
  while (!queue.empty()) {
    const std::uint64_t top = queue.pop();
    const float d = std::bit_cast<float>(std::uint32_t(top >> 32));
    const auto u = static_cast<std::uint32_t>(top);
    if (dist[u] < d) continue;
    last = d;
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
  return last;
}

// The path from `from` to `to` back along the predecessors in a box of `pw` columns (with its
// border) whose first cell after the border is (x_lo, y_lo); nothing when a cell has none or the
// path leaves `within`. Each step back is one load: the neighbour's offset gives its direction.
template <class Within>
std::optional<std::vector<Pixel>> trace(const std::vector<std::uint32_t>& pred, std::int64_t pw,
                                        std::int64_t x_lo, std::int64_t y_lo, Pixel from, Pixel to,
                                        const Within& within) {
  std::vector<Pixel> path;
  path.reserve(256);
  std::int64_t c = (to.second - y_lo + 1) * pw + (to.first - x_lo + 1);
  for (Pixel p = to;;) {
    path.push_back(p);
    if (p == from) break;
    const std::uint32_t u = pred[static_cast<std::size_t>(c)];
    if (u == kNone) return std::nullopt;
    const std::int64_t step = c - std::int64_t(u);
    const std::int64_t dy = step > 1 ? 1 : step < -1 ? -1 : 0;
    p.first -= step - dy * pw;
    p.second -= dy;
    c = u;
    if (!within(p)) return std::nullopt;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

Pixel clamp_into(Pixel p, std::int64_t width, std::int64_t height) {
  return {std::clamp<std::int64_t>(p.first, 0, width - 1),
          std::clamp<std::int64_t>(p.second, 0, height - 1)};
}

}  // namespace

Pixel EdgeImage::snap(std::pair<double, double> point, double radius, float min_strength) const {
  if (width <= 0 || height <= 0) return {0, 0};
  std::array<float, 513> strengths;  // a row of a disc of radius 256 at most
  return snap_in(width, height, snap_window(width, height, point, radius), min_strength,
                 [&](std::int64_t y, std::int64_t xa, std::int64_t xb) {
                   for (std::int64_t x = xa; x <= xb; ++x)
                     strengths[static_cast<std::size_t>(x - xa)] = gradient(x, y);
                   return strengths.data();
                 });
}

std::vector<Pixel> EdgeImage::wire(Pixel from, Pixel to, std::int64_t margin,
                                   float threshold) const {
  if (width <= 0 || height <= 0) return {};
  from = clamp_into(from, width, height);
  to = clamp_into(to, width, height);
  if (from == to) return {from};
  const Box b = wire_box(from, to, wire_margin(margin), width, height);
  if (!b.cells()) return straight_line(from, to);
  const std::int64_t pw = b.bw() + 2, ph = b.bh() + 2;
  std::vector<float> step(static_cast<std::size_t>(pw * ph), 0.0f);
  to_costs(step, b, pw, box_strengths(*this, b, pw, step), threshold);
  const auto index = [&](Pixel p) {
    return static_cast<std::uint32_t>((p.second - b.y_lo + 1) * pw + (p.first - b.x_lo + 1));
  };
  const std::uint32_t start = index(from), goal = index(to);
  std::vector<std::uint32_t> pred;
  search(step, pw, ph, start, goal, pred);
  auto path = trace(pred, pw, b.x_lo, b.y_lo, from, to, [](const Pixel&) { return true; });
  return path ? std::move(*path) : straight_line(from, to);
}

WireMap::WireMap(const EdgeImage& edges, Pixel from, std::int64_t reach, std::int64_t margin,
                 float threshold)
    : width_(edges.width),
      height_(edges.height),
      margin_(wire_margin(margin)),
      threshold_(threshold) {
  if (width_ <= 0 || height_ <= 0) return;
  from_ = clamp_into(from, width_, height_);
  // At most 723 cells on either side of the anchor: a square of 1447 a side, within the 2^21
  // cells a search takes.
  reach = std::clamp<std::int64_t>(reach, 0, 723);
  const Box b = wire_box(from_, from_, reach, width_, height_);
  x_lo_ = b.x_lo;
  y_lo_ = b.y_lo;
  bw_ = b.bw();
  bh_ = b.bh();
  const std::int64_t pw = bw_ + 2;
  std::vector<float> step(static_cast<std::size_t>(pw * (bh_ + 2)), 0.0f);
  gmax_ = box_strengths(edges, b, pw, step);
  flat_ = !(gmax_ > 1e-6f);
  strength_.resize(static_cast<std::size_t>(bw_ * bh_));
  strongest_.assign(static_cast<std::size_t>((bw_ + 1) * (bh_ + 1)), 0);
  for (std::int64_t y = 0; y < bh_; ++y) {
    const float* row = step.data() + (y + 1) * pw + 1;
    std::copy(row, row + bw_, strength_.begin() + y * bw_);
    std::uint32_t run = 0;
    std::uint32_t* above = strongest_.data() + y * (bw_ + 1);
    std::uint32_t* here = above + (bw_ + 1);
    for (std::int64_t x = 0; x < bw_; ++x) {
      run += row[x] == gmax_;
      here[x + 1] = above[x + 1] + run;
    }
  }
}

void WireMap::find_paths() {
  if (searched_ || strength_.empty()) return;
  searched_ = true;
  const std::int64_t pw = bw_ + 2, ph = bh_ + 2;
  std::vector<float> step(static_cast<std::size_t>(pw * ph), 0.0f);
  for (std::int64_t y = 0; y < bh_; ++y)
    std::copy(strength_.begin() + y * bw_, strength_.begin() + (y + 1) * bw_,
              step.begin() + (y + 1) * pw + 1);
  to_costs(step, Box{x_lo_, x_lo_ + bw_ - 1, y_lo_, y_lo_ + bh_ - 1}, pw, gmax_, threshold_);
  const auto start =
      static_cast<std::uint32_t>((from_.second - y_lo_ + 1) * pw + (from_.first - x_lo_ + 1));
  // Below 2^17 every step, at least 0.05, raises the distance it adds to; the walk's equality
  // with the search rests on it.
  walkable_ = search(step, pw, ph, start, std::uint32_t(pw * ph), pred_) < 131072.0f;
}

bool WireMap::same_search(Pixel from, std::int64_t margin, float threshold) const {
  return !strength_.empty() && clamp_into(from, width_, height_) == from_ &&
         wire_margin(margin) == margin_ &&
         std::bit_cast<std::uint32_t>(threshold) == std::bit_cast<std::uint32_t>(threshold_);
}

float WireMap::strongest_in(std::int64_t x_lo, std::int64_t x_hi, std::int64_t y_lo,
                            std::int64_t y_hi) const {
  // The box holds the anchor: its four corners' rectangles with the anchor cover it.
  const auto at = [this](std::int64_t x, std::int64_t y) {
    return reach_max_[static_cast<std::size_t>((y - y_lo_) * bw_ + (x - x_lo_))];
  };
  float most = at(x_lo, y_lo);
  for (const float v : {at(x_hi, y_lo), at(x_lo, y_hi), at(x_hi, y_hi)})
    if (v > most) most = v;
  return most;
}

void WireMap::prepare(Pixel from, Pixel to, std::int64_t margin, float threshold) {
  if (covers(from, to, margin, threshold)) {
    find_paths();
    return;
  }
  // A flat map covers every box inside its own: this one lies outside.
  if (flat_ || !same_search(from, margin, threshold)) return;
  to = clamp_into(to, width_, height_);
  const Box map_box{x_lo_, x_lo_ + bw_ - 1, y_lo_, y_lo_ + bh_ - 1};
  const Box b = wire_box(from_, to, margin_, width_, height_);
  if (!map_box.contains(b)) return;
  if (reach_max_.empty()) {
    // Each cell's rectangle with the anchor is the cell and the rectangles of its neighbours
    // towards the anchor, so the quadrants fill outwards from the anchor's row and column.
    reach_max_.resize(strength_.size());
    const std::int64_t ax = from_.first - x_lo_, ay = from_.second - y_lo_;
    for (const std::int64_t dy : {-1, 1})
      for (std::int64_t y = ay; y >= 0 && y < bh_; y += dy)
        for (const std::int64_t dx : {-1, 1})
          for (std::int64_t x = ax; x >= 0 && x < bw_; x += dx) {
            float most = 1e-6f;
            const auto take = [&most](float v) {
              if (v > most) most = v;
            };
            take(strength_[static_cast<std::size_t>(y * bw_ + x)]);
            if (x != ax) take(reach_max_[static_cast<std::size_t>(y * bw_ + x - dx)]);
            if (y != ay) take(reach_max_[static_cast<std::size_t>((y - dy) * bw_ + x)]);
            reach_max_[static_cast<std::size_t>(y * bw_ + x)] = most;
          }
  }
  const float scale = strongest_in(b.x_lo, b.x_hi, b.y_lo, b.y_hi);
  for (const Kept& k : kept_)
    if (std::bit_cast<std::uint32_t>(k.scale) == std::bit_cast<std::uint32_t>(scale) &&
        Box{k.x_lo, k.x_lo + k.bw - 1, k.y_lo, k.y_lo + k.bh - 1}.contains(b))
      return;
  const std::int64_t extent =
      std::max(std::abs(to.first - from_.first), std::abs(to.second - from_.second));
  const Box grown = wire_box(from_, to, margin_ + extent / 2, width_, height_);
  const Box s{std::max(grown.x_lo, map_box.x_lo), std::min(grown.x_hi, map_box.x_hi),
              std::max(grown.y_lo, map_box.y_lo), std::min(grown.y_hi, map_box.y_hi)};
  Kept k;
  k.scale = scale;
  k.id = next_id_++;
  k.x_lo = s.x_lo;
  k.y_lo = s.y_lo;
  k.bw = s.bw();
  k.bh = s.bh();
  const std::int64_t pw = k.bw + 2, ph = k.bh + 2;
  std::vector<float> step(static_cast<std::size_t>(pw * ph), 0.0f);
  for (std::int64_t y = 0; y < k.bh; ++y) {
    const auto row = strength_.begin() + (k.y_lo - y_lo_ + y) * bw_ + (k.x_lo - x_lo_);
    std::copy(row, row + k.bw, step.begin() + (y + 1) * pw + 1);
  }
  to_costs(step, s, pw, scale, threshold_, true);
  const auto start =
      static_cast<std::uint32_t>((from_.second - k.y_lo + 1) * pw + (from_.first - k.x_lo + 1));
  // As for the map's own paths: a search reaching 2^17 is kept without paths, so that it is
  // not made again, and walks nothing.
  if (!(search(step, pw, ph, start, std::uint32_t(pw * ph), k.pred) < 131072.0f)) k.pred.clear();
  if (kept_.size() < kKept) {
    kept_.push_back(std::move(k));
  } else {
    kept_[next_kept_] = std::move(k);
    next_kept_ = (next_kept_ + 1) % kKept;
  }
}

bool WireMap::covers(Pixel from, Pixel to, std::int64_t margin, float threshold) const {
  if (!same_search(from, margin, threshold)) return false;
  to = clamp_into(to, width_, height_);
  if (to == from_) return true;
  const Box b = wire_box(from_, to, margin_, width_, height_);
  if (!Box{x_lo_, x_lo_ + bw_ - 1, y_lo_, y_lo_ + bh_ - 1}.contains(b)) return false;
  if (flat_) return true;
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return strongest_[static_cast<std::size_t>((y - y_lo_) * (bw_ + 1) + (x - x_lo_))];
  };
  return at(b.x_hi + 1, b.y_hi + 1) - at(b.x_lo, b.y_hi + 1) - at(b.x_hi + 1, b.y_lo) +
             at(b.x_lo, b.y_lo) !=
         0;
}

std::optional<WireMap::Route> WireMap::route(Pixel from, Pixel to, std::int64_t margin,
                                             float threshold) const {
  const bool covered = covers(from, to, margin, threshold);
  if (!covered && (kept_.empty() || !same_search(from, margin, threshold))) return std::nullopt;
  if (covered && !walkable_) return std::nullopt;
  Route r;
  r.to = clamp_into(to, width_, height_);
  const Box b = wire_box(from_, r.to, margin_, width_, height_);
  r.x_lo = b.x_lo;
  r.x_hi = b.x_hi;
  r.y_lo = b.y_lo;
  r.y_hi = b.y_hi;
  if (covered) {
    r.paths[r.count++] = {&pred_, bw_ + 2, x_lo_, y_lo_, 1};
    return r;
  }
  if (!Box{x_lo_, x_lo_ + bw_ - 1, y_lo_, y_lo_ + bh_ - 1}.contains(b)) return std::nullopt;
  const float scale = strongest_in(b.x_lo, b.x_hi, b.y_lo, b.y_hi);
  for (const Kept& k : kept_)
    if (!k.pred.empty() &&
        std::bit_cast<std::uint32_t>(k.scale) == std::bit_cast<std::uint32_t>(scale) &&
        Box{k.x_lo, k.x_lo + k.bw - 1, k.y_lo, k.y_lo + k.bh - 1}.contains(b))
      r.paths[r.count++] = {&k.pred, k.bw + 2, k.x_lo, k.y_lo, k.id};
  return r;
}

std::optional<std::vector<Pixel>> WireMap::walk(Pixel from, Pixel to, std::int64_t margin,
                                                float threshold) const {
  const auto r = route(from, to, margin, threshold);
  if (!r) return std::nullopt;
  const auto within = [&r](const Pixel& p) {
    return p.first >= r->x_lo && p.first <= r->x_hi && p.second >= r->y_lo && p.second <= r->y_hi;
  };
  for (std::size_t i = 0; i < r->count; ++i) {
    const Paths& t = r->paths[i];
    if (auto path = trace(*t.pred, t.pw, t.x_lo, t.y_lo, from_, r->to, within)) return path;
  }
  return std::nullopt;
}

WireMap::Hover WireMap::hover_wire(const EdgeImage& edges, Pixel from, Pixel to,
                                   std::int64_t margin, float threshold) {
  const auto r = edges.width == width_ && edges.height == height_
                     ? route(from, to, margin, threshold)
                     : std::nullopt;
  if (r) {
    if (last_place_.empty()) last_place_.resize(strength_.size());
    const auto within = [&r](const Pixel& p) {
      return p.first >= r->x_lo && p.first <= r->x_hi && p.second >= r->y_lo && p.second <= r->y_hi;
    };
    for (std::size_t i = 0; i < r->count; ++i) {
      // The walk of `trace`, stopping at a cell of the last wire when that came the same way.
      const Paths& t = r->paths[i];
      const bool known = t.id == last_paths_;
      tail_.clear();
      Pixel p = r->to;
      std::int64_t c = (p.second - t.y_lo + 1) * t.pw + (p.first - t.x_lo + 1);
      std::size_t join = last_.size();
      bool whole = true;
      for (;;) {
        if (known) {
          const std::uint32_t q =
              last_place_[static_cast<std::size_t>((p.second - y_lo_) * bw_ + (p.first - x_lo_))];
          if (q < last_.size() && last_[q] == p) {
            join = q;
            break;
          }
        }
        tail_.push_back(p);
        if (p == from_) break;
        const std::uint32_t u = (*t.pred)[static_cast<std::size_t>(c)];
        if (u == kNone) {
          whole = false;
          break;
        }
        const std::int64_t step = c - std::int64_t(u);
        const std::int64_t dy = step > 1 ? 1 : step < -1 ? -1 : 0;
        p.first -= step - dy * t.pw;
        p.second -= dy;
        c = u;
        if (!within(p)) {
          whole = false;
          break;
        }
      }
      if (!whole) continue;
      if (join < last_.size()) {
        // The wire's first cells are the last wire's up to the join: the walk leaves the box
        // there when they do.
        const Bounds& k = last_bounds_[join];
        if (k.x_lo < r->x_lo || k.x_hi > r->x_hi || k.y_lo < r->y_lo || k.y_hi > r->y_hi) continue;
        last_.resize(join + 1);
        last_bounds_.resize(join + 1);
      } else {
        last_.clear();
        last_bounds_.clear();
      }
      const std::size_t shared = last_.size();
      for (auto it = tail_.rbegin(); it != tail_.rend(); ++it) {
        const Pixel& q = *it;
        Bounds k{q.first, q.first, q.second, q.second};
        if (!last_bounds_.empty()) {
          const Bounds& before = last_bounds_.back();
          k = {std::min(k.x_lo, before.x_lo), std::max(k.x_hi, before.x_hi),
               std::min(k.y_lo, before.y_lo), std::max(k.y_hi, before.y_hi)};
        }
        last_place_[static_cast<std::size_t>((q.second - y_lo_) * bw_ + (q.first - x_lo_))] =
            static_cast<std::uint32_t>(last_.size());
        last_.push_back(q);
        last_bounds_.push_back(k);
      }
      last_paths_ = t.id;
      return {last_, shared};
    }
  }
  last_ = edges.wire(from, to, margin, threshold);
  last_paths_ = 0;
  return {last_, 0};
}

std::vector<Pixel> WireMap::wire(const EdgeImage& edges, Pixel from, Pixel to, std::int64_t margin,
                                 float threshold) const {
  if (edges.width == width_ && edges.height == height_)
    if (auto walked = walk(from, to, margin, threshold)) return std::move(*walked);
  return edges.wire(from, to, margin, threshold);
}

Pixel WireMap::snap(const EdgeImage& edges, std::pair<double, double> point, double radius,
                    float min_strength) const {
  if (edges.width <= 0 || edges.height <= 0 || edges.width != width_ || edges.height != height_ ||
      strength_.empty())
    return edges.snap(point, radius, min_strength);
  const SnapWindow s = snap_window(width_, height_, point, radius);
  const Box window{std::max<std::int64_t>(s.cx - s.r, 0), std::min(s.cx + s.r, width_ - 1),
                   std::max<std::int64_t>(s.cy - s.r, 0), std::min(s.cy + s.r, height_ - 1)};
  if (!Box{x_lo_, x_lo_ + bw_ - 1, y_lo_, y_lo_ + bh_ - 1}.contains(window))
    return edges.snap(point, radius, min_strength);
  return snap_in(width_, height_, s, min_strength,
                 [this](std::int64_t y, std::int64_t xa, std::int64_t) {
                   return strength_.data() + (y - y_lo_) * bw_ + (xa - x_lo_);
                 });
}

}  // namespace corvanthel_algo::livewire
