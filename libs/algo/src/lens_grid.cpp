// The lens map on a grid: exact samples at nodes 16 pixels apart, bilinear in between, and exact
// samples wherever a cell's interpolation cannot be trusted.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "corvanthel_algo/lens.hpp"

namespace corvanthel_algo::lens {

namespace {

using corvanthel_geom::Rect;

[[gnu::always_inline]] inline Point lerp_point(const Point& a, const Point& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

[[gnu::always_inline]] inline LensSample lerp_sample(const LensSample& a, const LensSample& b, double t) {
  return {lerp_point(a.base, b.base, t), lerp_point(a.red, b.red, t), lerp_point(a.green, b.green, t),
          lerp_point(a.blue, b.blue, t), a.gain + (b.gain - a.gain) * t};
}

// The larger of the two axis differences, not the Euclidean distance: (3, 4) against (0, 0) gives
// 4.
double point_gap(const Point& a, const Point& b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

// Whether `got` stands for `want` within the grid's tolerance; NaN never does.
bool close_enough(const LensSample& got, const LensSample& want) {
  const double gap = std::max({point_gap(got.base, want.base), point_gap(got.red, want.red),
                               point_gap(got.green, want.green), point_gap(got.blue, want.blue)});
  // The gain's tolerance is relative to the wanted gain: a wanted gain of 2 allows a difference of
  // 1e-4.
  return gap <= GridMap::kGridTolerance &&
         std::abs(got.gain - want.gain) <= 5e-5 * std::abs(want.gain);
}

}  // namespace

// Keeps only a pointer to `map`, which must outlive the grid because `sample` and `fill` still
// call it. Nodes start at the centre of the first pixel, hence the 0.5.
GridMap::GridMap(const LensMap& map, const Rect& bounds, std::int32_t step)
    : map_(&map), x0_(bounds.x0 + 0.5), y0_(bounds.y0 + 0.5), step_(std::max(step, 1)) {
  if (bounds.is_empty()) return;
  const auto nodes_for = [&](std::int64_t length) {
    // Rounds up so that the last node lies on or past the last pixel centre. With step 16, a
    // length of 100 gives (99 + 15) / 16 + 1 = 8 nodes, the last at offset 112. A length of 1
    // would give a single node, so it gets a second to form a cell.
    return static_cast<std::size_t>((length - 1 + step_ - 1) / step_ + 1) + (length == 1 ? 1 : 0);
  };
  nx_ = nodes_for(std::int64_t{bounds.x1} - bounds.x0);
  ny_ = nodes_for(std::int64_t{bounds.y1} - bounds.y0);
  nodes_.resize(nx_ * ny_);
  std::vector<std::uint8_t> missing(nx_ * ny_, 0);
  // Rows are sampled concurrently, so `map.sample` must allow parallel calls. Each row writes only
  // its own elements, and `missing` holds bytes because packed bits would share words between
  // rows.
  tbb::parallel_for(std::size_t{0}, ny_, [&](std::size_t j) {
    for (std::size_t i = 0; i < nx_; ++i) {
      const auto s = map.sample(x0_ + double(i) * step_, y0_ + double(j) * step_);
      if (s) nodes_[j * nx_ + i] = *s;
      else missing[j * nx_ + i] = 1;
    }
  });
  exact_.assign((nx_ - 1) * (ny_ - 1), 0);
  // Starts only once the first pass has finished, since each cell row also reads the nodes of the
  // row below.
  tbb::parallel_for(std::size_t{0}, ny_ - 1, [&](std::size_t j) {
    for (std::size_t i = 0; i + 1 < nx_; ++i) {
      const std::size_t n = j * nx_ + i;
      std::uint8_t& exact = exact_[j * (nx_ - 1) + i];
      // A missing node holds no usable sample, so every cell touching it is marked and the node is
      // never interpolated from.
      if (missing[n] || missing[n + 1] || missing[n + nx_] || missing[n + nx_ + 1]) {
        exact = 1;
        continue;
      }
      // The centre, where a smooth map strays most from its bilinear interpolation, and the
      // middles of the edges, where a kink of the gain's bounds passing through shows.
      const LensSample &a = nodes_[n], &b = nodes_[n + 1], &c = nodes_[n + nx_], &d = nodes_[n + nx_ + 1];
      const double cx = x0_ + double(i) * step_, cy = y0_ + double(j) * step_, h = step_ / 2.0;
      const struct {
        double x, y;
        LensSample at;
      } checks[] = {{cx + h, cy + h, lerp_sample(lerp_sample(a, c, 0.5), lerp_sample(b, d, 0.5), 0.5)},
                    {cx + h, cy, lerp_sample(a, b, 0.5)},
                    {cx, cy + h, lerp_sample(a, c, 0.5)},
                    {cx + 2 * h, cy + h, lerp_sample(b, d, 0.5)},
                    {cx + h, cy + 2 * h, lerp_sample(c, d, 0.5)}};
      for (const auto& check : checks) {
        const auto want = map.sample(check.x, check.y);
        if (!want || !close_enough(check.at, *want)) {
          exact = 1;
          break;
        }
      }
    }
  });
}

std::size_t GridMap::exact_cells() const {
  return static_cast<std::size_t>(std::ranges::count(exact_, std::uint8_t{1}));
}

std::optional<LensSample> GridMap::sample(double x, double y) const {
  const double gx = (x - x0_) / step_, gy = (y - y0_) / step_;
  // Written as a negated test so that NaN also goes to the map, before any cast to an index.
  // Without two nodes on each axis there is no cell to interpolate in.
  if (!(gx >= 0.0 && gy >= 0.0 && gx <= double(nx_ - 1) && gy <= double(ny_ - 1)) || nx_ < 2 || ny_ < 2)
    return map_->sample(x, y);
  // A point exactly on the last node belongs to the last cell: with 8 nodes, gx = 7 gives i = 6
  // and tx = 1.
  const auto i = std::min(static_cast<std::size_t>(gx), nx_ - 2);
  const auto j = std::min(static_cast<std::size_t>(gy), ny_ - 2);
  if (exact_[j * (nx_ - 1) + i]) return map_->sample(x, y);
  const std::size_t n = j * nx_ + i;
  const double tx = gx - double(i), ty = gy - double(j);
  // Down the cell's sides first, then across, as `fill` does.
  return lerp_sample(lerp_sample(nodes_[n], nodes_[n + nx_], ty), lerp_sample(nodes_[n + 1], nodes_[n + nx_ + 1], ty),
                     tx);
}

// `out` needs room for the whole block, row by row from its top-left pixel.
void GridMap::fill(const Rect& block, std::span<std::optional<LensSample>> out) const {
  const auto w = static_cast<std::size_t>(std::max<std::int64_t>(block.width(), 0));
  for (std::int32_t y = block.y0; y < block.y1; ++y) {
    std::optional<LensSample>* row = out.data() + std::size_t(y - block.y0) * w;
    const double py = y + 0.5, gy = (py - y0_) / step_;
    const bool rows_inside = nx_ >= 2 && ny_ >= 2 && gy >= 0.0 && gy <= double(ny_ - 1);
    // Outside the grid's rows, j and ty are only placeholders: every pixel of the row goes to the
    // map before they are used.
    const auto j = rows_inside ? std::min(static_cast<std::size_t>(gy), ny_ - 2) : 0;
    const double ty = gy - double(j);
    // The row's values at the two nodes of the current cell column, interpolated once per cell.
    std::size_t cell = SIZE_MAX;
    LensSample left{}, right{};
    for (std::int32_t x = block.x0; x < block.x1; ++x) {
      const double px = x + 0.5, gx = (px - x0_) / step_;
      auto& to = row[x - block.x0];
      if (!rows_inside || !(gx >= 0.0 && gx <= double(nx_ - 1))) {
        to = map_->sample(px, py);
        continue;
      }
      const auto i = std::min(static_cast<std::size_t>(gx), nx_ - 2);
      if (exact_[j * (nx_ - 1) + i]) {
        to = map_->sample(px, py);
        continue;
      }
      // `cell` starts at a value no column has, so the first interpolated pixel always loads both
      // sides. Exact cells leave it alone, as `left` and `right` still belong to the column it
      // names.
      if (i != cell) {
        const std::size_t n = j * nx_ + i;
        left = lerp_sample(nodes_[n], nodes_[n + nx_], ty);
        right = lerp_sample(nodes_[n + 1], nodes_[n + nx_ + 1], ty);
        cell = i;
      }
      to.emplace(lerp_sample(left, right, gx - double(i)));
    }
  }
}

}  // namespace corvanthel_algo::lens
