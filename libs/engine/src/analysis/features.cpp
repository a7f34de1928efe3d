// Labelling, statistics and contour lengths of a selection's 8-connected regions.
#include "analysis/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/memory_budget.hpp"

namespace corvanthel_engine::analysis_cmds {

namespace {

using corvanthel_geom::Rect;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr double kHalfDiagonal = 0.7071067811865476;
constexpr double kDiagonal = 1.4142135623730951;

// The root of `i`, pointing each visited entry at its grandparent on the way.
std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// A gray value clamped to 0..1; NaN, which has no place in the range, as 0.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The nearest integer to a number in 0..2^52, halves up: its whole part, plus one when the
// fraction (exact, as both parts share the number's exponent) is a half or more.
std::uint64_t round_up_half(double v) {
  const auto whole = static_cast<std::uint64_t>(v);
  return v - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// Labels every selected pixel with its region, numbered by first pixel in raster order; gives
// the number of regions. Kept out of line: inlined into its caller, g++ 12 warns of a
// deallocation that does not happen (-Wfree-nonheap-object).
[[gnu::noinline]] std::uint32_t label(std::span<const std::uint8_t> mask, std::uint32_t w,
                                      std::uint32_t h, std::vector<std::uint32_t>& labels) {
  std::vector<std::uint32_t> parent;
  const auto join = [&parent](std::uint32_t a, std::uint32_t b) {
    a = root_of(parent, a);
    b = root_of(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    std::uint32_t* here = labels.data() + row;
    const std::uint32_t* above = y > 0 ? here - w : nullptr;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (mask[row + x] != 1) continue;
      // The pixel above touches the left, above-left and above-right ones, which were joined to
      // it when they were labelled: its label serves alone. Without it, the left and above-left
      // pixels touch each other, and only the above-right one may belong to another region.
      const std::uint32_t up = above != nullptr ? above[x] : kNone;
      if (up != kNone) {
        here[x] = up;
        continue;
      }
      const std::uint32_t left = x > 0 ? here[x - 1] : kNone;
      const std::uint32_t up_left = above != nullptr && x > 0 ? above[x - 1] : kNone;
      const std::uint32_t up_right = above != nullptr && x + 1 < w ? above[x + 1] : kNone;
      const std::uint32_t near = left != kNone ? left : up_left;
      if (near != kNone) {
        here[x] = near;
        if (up_right != kNone) join(near, up_right);
      } else if (up_right != kNone) {
        here[x] = up_right;
      } else {
        here[x] = static_cast<std::uint32_t>(parent.size());
        parent.push_back(here[x]);
      }
    }
  }
  // Roots numbered in the order they are first met.
  std::vector<std::uint32_t> region(parent.size(), kNone);
  std::uint32_t count = 0;
  for (std::uint32_t& l : labels) {
    if (l == kNone) continue;
    const std::uint32_t r = root_of(parent, l);
    if (region[r] == kNone) region[r] = count++;
    l = region[r];
  }
  return count;
}

// The contour length of each region by the 2 × 2 windows of the label grid, (w + 1) × (h + 1)
// of them, each amount going to the region of its first labelled corner (top-left, top-right,
// bottom-right, bottom-left). Bands of rows run in parallel, each with totals of its own; the
// bands are fixed by the size alone and added in their order, so the sums do not depend on the
// threads.
std::vector<double> perimeters(const std::vector<std::uint32_t>& labels, std::uint32_t w,
                               std::uint32_t h, std::uint32_t regions) {
  const std::size_t windows_rows = std::size_t{h} + 1;
  // At most 64 MB of band totals, and bands of at least 32 rows.
  const std::size_t by_memory =
      std::max<std::size_t>(1, (std::size_t{64} << 20) / (std::size_t{regions} * 8 + 1));
  const std::size_t bands =
      std::clamp<std::size_t>(windows_rows / 32, 1, std::min<std::size_t>(by_memory, 64));
  std::vector<std::vector<double>> totals(bands);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, bands, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        // Rows of labels with an unlabelled pixel at each end, and an unlabelled row above the top
        // and below the bottom: every window reads four entries without a test of the edges.
        std::vector<std::uint32_t> top(std::size_t{w} + 2, kNone),
            bottom(std::size_t{w} + 2, kNone);
        const auto fill = [&](std::vector<std::uint32_t>& out, std::int64_t y) {
          if (y < 0 || y >= std::int64_t{h}) {
            std::fill(out.begin(), out.end(), kNone);
          } else {
            std::copy_n(labels.begin() + static_cast<std::ptrdiff_t>(y * w), w, out.begin() + 1);
          }
        };
        for (std::size_t band = range.begin(); band != range.end(); ++band) {
          std::vector<double> sum(regions, 0.0);
          const std::size_t first = band * windows_rows / bands;
          const std::size_t last = (band + 1) * windows_rows / bands;
          for (std::size_t yy = first; yy < last; ++yy) {
            fill(top, static_cast<std::int64_t>(yy) - 1);
            fill(bottom, static_cast<std::int64_t>(yy));
            for (std::size_t x = 0; x <= w; ++x) {
              // Window corners: top-left, top-right, bottom-right, bottom-left.
              const std::uint32_t c[4] = {top[x], top[x + 1], bottom[x + 1], bottom[x]};
              // All four unlabelled: only kNone has every bit set.
              if ((c[0] & c[1] & c[2] & c[3]) == kNone) continue;
              int n = 0;
              std::uint32_t owner = kNone;
              for (const std::uint32_t l : c)
                if (l != kNone) {
                  if (owner == kNone) owner = l;
                  ++n;
                }
              double amount = 0;
              if (n == 1 || n == 3) {
                amount = kHalfDiagonal;
              } else if (n == 2) {
                // Corners 0 and 2, or 1 and 3, lie across the window from each other.
                const bool diagonal = (c[0] != kNone) == (c[2] != kNone);
                amount = diagonal ? kDiagonal : 1.0;
              }
              if (amount != 0) sum[owner] += amount;
            }
          }
          totals[band] = std::move(sum);
        }
      });
  std::vector<double> out(regions, 0.0);
  for (const auto& band : totals)
    for (std::uint32_t r = 0; r < regions; ++r) out[r] += band[r];
  return out;
}

}  // namespace

std::vector<float> gray_image(std::span<const float> rgba) {
  const std::size_t n = rgba.size() / 4;
  std::vector<float> out(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 65536),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const float* p = &rgba[i * 4];
                        out[i] = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
                      }
                    });
  return out;
}

double median(std::span<std::uint16_t> values) {
  if (values.empty()) return 0.0;
  const std::size_t k = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  const double middle = values[k];
  if (values.size() % 2 == 1) return middle / 65535.0;
  const double below =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
  return (middle + below) * 0.5 / 65535.0;
}

std::uint16_t quantised(float gray) {
  const float c = std::isnan(gray) ? 0.0f : std::clamp(gray, 0.0f, 1.0f);
  return static_cast<std::uint16_t>(std::min(std::round(c * 65535.0f), 65535.0f));
}

Result<std::vector<Feature>> measure_features(std::span<const std::uint8_t> mask,
                                              std::span<const float> gray, std::uint32_t w,
                                              std::uint32_t h, std::int32_t x0, std::int32_t y0,
                                              double depth_range) {
  const std::size_t pixels = std::size_t{w} * h;
  if (mask.size() < pixels || gray.size() < pixels)
    return std::unexpected(
        EngineError::failed("the mask and the gray image are smaller than the rectangle"));
  // One label per pixel, then per selected pixel one quantised value.
  if (auto refused = memory::refuse_beyond(double(pixels) * 6, "labelling the selection"))
    return std::unexpected(std::move(*refused));
  std::vector<std::uint32_t> labels(pixels, kNone);
  const std::uint32_t regions = label(mask, w, h, labels);
  if (regions == 0) return std::vector<Feature>{};
  // Each region's record, running sum and place in the list of quantised values, before any is
  // made: a selection of many scattered pixels can ask for far more than its mask.
  if (auto refused = memory::refuse_beyond(double(regions) * (sizeof(Feature) + 24),
                                           "the features of the selection"))
    return std::unexpected(std::move(*refused));
  std::vector<Feature> features(regions);
  std::vector<double> sums(regions, 0.0);
  std::vector<std::size_t> start(std::size_t{regions} + 1, 0);
  for (std::size_t i = 0; i < pixels; ++i)
    if (labels[i] != kNone) ++start[labels[i] + 1];
  for (std::uint32_t r = 0; r < regions; ++r) start[r + 1] += start[r];
  std::vector<std::uint16_t> quantised_values(start[regions]);
  std::vector<std::size_t> filled(regions);
  std::copy_n(start.begin(), regions, filled.begin());
  for (Feature& f : features) {
    f.gray_min = std::numeric_limits<double>::max();
    f.gray_max = -std::numeric_limits<double>::max();
  }
  // The regions' edges, kept apart from the records while the pixels are visited.
  std::vector<std::array<std::uint32_t, 4>> edges(regions, {UINT32_MAX, UINT32_MAX, 0, 0});
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      const std::size_t at = std::size_t{j} * w + i;
      const std::uint32_t r = labels[at];
      if (r == kNone) continue;
      Feature& f = features[r];
      auto& e = edges[r];
      e[0] = std::min(e[0], i);
      e[1] = std::min(e[1], j);
      e[2] = std::max(e[2], i + 1);
      e[3] = std::max(e[3], j + 1);
      f.area += 1;
      const double v = gray[at];
      if (v < f.gray_min) f.gray_min = v;
      if (v > f.gray_max) f.gray_max = v;
      sums[r] += v;
      const double c = unit(v);
      f.histogram[round_up_half(c * 255.0)] += 1;
      quantised_values[filled[r]++] =
          static_cast<std::uint16_t>(std::min<std::uint64_t>(round_up_half(c * 65535.0), 65535));
    }
  for (std::uint32_t r = 0; r < regions; ++r) {
    const auto& e = edges[r];
    features[r].bounds = {
        x0 + static_cast<std::int32_t>(e[0]), y0 + static_cast<std::int32_t>(e[1]),
        x0 + static_cast<std::int32_t>(e[2]), y0 + static_cast<std::int32_t>(e[3])};
  }
  const std::vector<double> lengths = perimeters(labels, w, h, regions);
  // Each region's median selects among its own values only: the regions finish in parallel.
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, regions, 64),
      [&](const tbb::blocked_range<std::uint32_t>& range) {
        for (std::uint32_t r = range.begin(); r != range.end(); ++r) {
          Feature& f = features[r];
          f.perimeter = lengths[r];
          f.gray_mean = depth_range * sums[r] / std::max(f.area, 1.0);
          f.gray_min *= depth_range;
          f.gray_max *= depth_range;
          f.gray_median =
              depth_range *
              median(std::span(quantised_values).subspan(start[r], start[r + 1] - start[r]));
        }
      });
  return features;
}

Feature summary(std::span<const Feature> features, std::span<std::uint16_t> all_quantised,
                double depth_range) {
  Feature out;
  out.gray_min = std::numeric_limits<double>::max();
  out.gray_max = -std::numeric_limits<double>::max();
  double weighted = 0;
  bool any = false;
  for (const Feature& f : features) {
    for (std::size_t b = 0; b < out.histogram.size(); ++b) out.histogram[b] += f.histogram[b];
    out.area += f.area;
    out.perimeter += f.perimeter;
    out.bounds = any ? out.bounds.union_(f.bounds) : f.bounds;
    any = true;
    out.gray_min = std::min(out.gray_min, f.gray_min);
    out.gray_max = std::max(out.gray_max, f.gray_max);
    weighted += f.area * f.gray_mean;
  }
  out.gray_mean = weighted / std::max(out.area, 1.0);
  out.gray_median = depth_range * median(all_quantised);
  return out;
}

}  // namespace corvanthel_engine::analysis_cmds
