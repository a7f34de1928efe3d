/*
 * Divides a Lab image into roughly `k` compact patches of similar colour, in the manner of SLIC.
 * `slic_lab` spreads centres over a grid, then alternates between giving pixels to the best nearby
 * centre and moving each centre to the mean of its pixels. A last pass renumbers the result so
 * that each label is one connected patch. `rgb_to_lab` converts colours to the space in which
 * those distances are measured.
 */
#include "corvanthel_algo/segment/slic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanthel_algo::segment::slic {
namespace {

// Means "no number yet" in both `labels` and `fresh`; real numbers count up from 0.
constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

// Undoes the sRGB transfer curve, since the matrix in `rgb_to_lab` applies to linear light.
float linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// The CIE Lab curve: a cube root, with a straight line near 0 where the root's slope would grow
// without bound.
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; }

float sq_diff(const Lab& a, const Lab& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

struct Centre {
  Lab lab;
  float x, y;
};

}  // namespace

// Dividing x and z by the white point takes {1, 1, 1} to about 1 on all three axes, which gives a
// lightness near 100 and the other two channels near 0.
Lab rgb_to_lab(const Rgb& rgb) {
  const float r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const float z = (0.0193339f * r + 0.119192f * g + 0.9503041f * b) / 1.08883f;
  const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// `lab` is stored row by row. Zero, overflowing or short input returns early with the size set and
// no labels filled in.
Superpixels slic_lab(const std::vector<Lab>& lab, std::size_t width, std::size_t height,
                     std::size_t k, std::size_t iterations, float compactness) {
  Superpixels out;
  out.width = width;
  out.height = height;
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || n == 0 || lab.size() < n) return out;
  // Grid spacing that gives each centre an equal share: 10000 pixels with k = 100 give 10. A `k`
  // of 0 counts as 1, and the spacing is at least one pixel.
  const float s = std::max(std::sqrt(float(n) / float(std::max<std::size_t>(k, 1))), 1.0f);
  out.step = s;
  auto px = [&](std::size_t x, std::size_t y) -> const Lab& { return lab[y * width + x]; };
  auto gradient = [&](std::size_t c, std::size_t r) {
    return sq_diff(px(c == 0 ? 0 : c - 1, r), px(std::min(c + 1, width - 1), r)) +
           sq_diff(px(c, r == 0 ? 0 : r - 1), px(c, std::min(r + 1, height - 1)));
  };

  std::vector<Centre> centres;
  // The grid starts half a step in, and each centre moves to the flattest pixel of its 3 by 3
  // block, so that it does not start on an edge or a noisy pixel.
  for (float y = s / 2; y < float(height); y += s)
    for (float x = s / 2; x < float(width); x += s) {
      const auto cx = std::size_t(x), cy = std::size_t(y);
      std::size_t bx = cx, by = cy;
      float best = std::numeric_limits<float>::infinity();
      for (std::size_t r = cy == 0 ? 0 : cy - 1; r <= std::min(cy + 1, height - 1); ++r)
        for (std::size_t c = cx == 0 ? 0 : cx - 1; c <= std::min(cx + 1, width - 1); ++c) {
          const float g = gradient(c, r);
          if (g < best) {
            best = g;
            bx = c;
            by = r;
          }
        }
      centres.push_back({px(bx, by), float(bx), float(by)});
    }

  std::vector<std::uint32_t> labels(n, kUnset);
  std::vector<float> dist(n);
  // Scales squared pixel distance so that a pixel one step `s` away adds `compactness` squared to
  // the squared Lab difference; higher values favour nearness over colour.
  const float weight = (compactness / s) * (compactness / s);
  const auto reach = std::int64_t(std::ceil(s));
  for (std::size_t it = 0; it < std::max<std::size_t>(iterations, 1); ++it) {
    // The centres have moved, so distances start afresh, but labels stay: a pixel that no window
    // reaches keeps its last one.
    std::fill(dist.begin(), dist.end(), std::numeric_limits<float>::max());
    for (std::size_t ci = 0; ci < centres.size(); ++ci) {
      const Centre& c = centres[ci];
      const auto rx = std::int64_t(std::round(c.x)), ry = std::int64_t(std::round(c.y));
      // Searching one step each way, 21 by 21 pixels for s = 10, avoids comparing every pixel with
      // every centre.
      const std::int64_t r0 = std::max<std::int64_t>(ry - reach, 0);
      const std::int64_t r1 = std::min<std::int64_t>(ry + reach + 1, std::int64_t(height));
      const std::int64_t c0 = std::max<std::int64_t>(rx - reach, 0);
      const std::int64_t c1 = std::min<std::int64_t>(rx + reach + 1, std::int64_t(width));
      for (std::int64_t row = r0; row < r1; ++row)
        for (std::int64_t col = c0; col < c1; ++col) {
          const std::size_t i = std::size_t(row) * width + std::size_t(col);
          const float dy = float(row) - c.y, dx = float(col) - c.x;
          const float d = weight * (dy * dy + dx * dx) + sq_diff(lab[i], c.lab);
          if (d < dist[i]) {
            dist[i] = d;
            labels[i] = std::uint32_t(ci);
          }
        }
    }
    std::vector<std::array<double, 6>> sums(centres.size(), {0, 0, 0, 0, 0, 0});
    for (std::size_t i = 0; i < n; ++i) {
      if (labels[i] == kUnset) continue;
      auto& a = sums[labels[i]];
      for (std::size_t ch = 0; ch < 3; ++ch) a[ch] += double(lab[i][ch]);
      a[3] += double(i % width);
      a[4] += double(i / width);
      a[5] += 1;
    }
    for (std::size_t ci = 0; ci < centres.size(); ++ci) {
      const auto& a = sums[ci];
      // A centre that won no pixels stays where it is, which also avoids dividing by zero.
      if (a[5] == 0) continue;
      centres[ci] = {{float(a[0] / a[5]), float(a[1] / a[5]), float(a[2] / a[5])},
                     float(a[3] / a[5]),
                     float(a[4] / a[5])};
    }
  }
  // Unreached pixels copy the one before. This also covers an image too narrow for the grid: 1 by
  // 10000 pixels with k = 1 give s = 100 and a first x of 50, so there is no centre and every
  // label becomes 0.
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] == kUnset) labels[i] = i == 0 ? 0 : labels[i - 1];

  // Connectivity: every 4-connected piece gets its own number; small pieces join a neighbour.
  std::vector<std::uint32_t> fresh(n, kUnset);
  std::uint32_t next = 0;
  // A quarter of a full grid cell: s = 10 gives 25 pixels.
  const auto min_size = std::size_t(std::floor(s * s * 0.25f));
  std::vector<std::size_t> piece;
  for (std::size_t i = 0; i < n; ++i) {
    if (fresh[i] != kUnset) continue;
    const std::size_t x = i % width, y = i / width;
    // Takes the number of the pixel above, or of the left one in the top row; the scan order has
    // already numbered both.
    std::uint32_t adjacent = kUnset;
    if (x > 0) {
      const std::uint32_t left = fresh[i - 1];
      adjacent = y > 0 && fresh[i - width] != kUnset ? fresh[i - width] : left;
    } else if (y > 0) {
      adjacent = fresh[i - width];
    }
    piece.assign(1, i);
    fresh[i] = next;
    // `piece` is both the queue and the list of members. Indexing stays valid when `push_back`
    // reallocates, where an iterator would not.
    for (std::size_t head = 0; head < piece.size(); ++head) {
      const std::size_t p = piece[head];
      const std::size_t px_ = p % width, py = p / width;
      auto visit = [&](std::size_t q) {
        if (fresh[q] == kUnset && labels[q] == labels[i]) {
          fresh[q] = next;
          piece.push_back(q);
        }
      };
      if (px_ > 0) visit(p - 1);
      if (px_ + 1 < width) visit(p + 1);
      if (py > 0) visit(p - width);
      if (py + 1 < height) visit(p + width);
    }
    // A small piece takes its neighbour's number and `next` stays put, so the numbers run from 0
    // to count - 1 without gaps. The piece at pixel 0 has no earlier neighbour and keeps its
    // number whatever its size.
    if (piece.size() < min_size && adjacent != kUnset) {
      for (std::size_t p : piece) fresh[p] = adjacent;
    } else {
      ++next;
    }
  }
  out.labels = std::move(fresh);
  out.count = next;
  return out;
}

}  // namespace corvanthel_algo::segment::slic
