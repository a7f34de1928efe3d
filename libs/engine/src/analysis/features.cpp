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

// Labels every selected pixel with its region, numbered by first pixel in raster order; gives
// the number of regions. Kept out of line: inlined into its caller, g++ 12 warns of a
// deallocation that does not happen (-Wfree-nonheap-object).
[[gnu::noinline]] std::uint32_t label(std::span<const std::uint8_t> mask, std::uint32_t w,
                                      std::uint32_t h, std::vector<std::uint32_t>& labels) {
  std::vector<std::uint32_t> parent;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (mask[row + x] != 1) continue;
      std::uint32_t roots[4];
      int n = 0;
      const auto look = [&](std::size_t at) {
        if (labels[at] != kNone) roots[n++] = root_of(parent, labels[at]);
      };
      if (x > 0) look(row + x - 1);
      if (y > 0) {
        const std::size_t above = row - w;
        if (x > 0) look(above + x - 1);
        look(above + x);
        if (x + 1 < w) look(above + x + 1);
      }
      if (n == 0) {
        const auto fresh = static_cast<std::uint32_t>(parent.size());
        parent.push_back(fresh);
        labels[row + x] = fresh;
        continue;
      }
      const std::uint32_t smallest = *std::min_element(roots, roots + n);
      for (int i = 0; i < n; ++i)
        if (roots[i] != smallest) parent[root_of(parent, roots[i])] = smallest;
      labels[row + x] = smallest;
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
  const auto at = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return kNone;
    return labels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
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
        for (std::size_t band = range.begin(); band != range.end(); ++band) {
          std::vector<double> sum(regions, 0.0);
          const std::size_t first = band * windows_rows / bands;
          const std::size_t last = (band + 1) * windows_rows / bands;
          for (std::size_t yy = first; yy < last; ++yy) {
            const auto y = static_cast<std::int64_t>(yy);
            for (std::int64_t x = 0; x <= std::int64_t{w}; ++x) {
              const std::uint32_t c[4] = {at(x - 1, y - 1), at(x, y - 1), at(x, y), at(x - 1, y)};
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
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      const std::size_t at = std::size_t{j} * w + i;
      const std::uint32_t r = labels[at];
      if (r == kNone) continue;
      Feature& f = features[r];
      const std::int32_t x = x0 + static_cast<std::int32_t>(i);
      const std::int32_t y = y0 + static_cast<std::int32_t>(j);
      const Rect px{x, y, x + 1, y + 1};
      f.bounds = f.area == 0 ? px : f.bounds.union_(px);
      f.area += 1;
      const double v = gray[at];
      if (v < f.gray_min) f.gray_min = v;
      if (v > f.gray_max) f.gray_max = v;
      sums[r] += v;
      const double c = unit(v);
      f.histogram[static_cast<std::size_t>(std::round(c * 255.0))] += 1;
      quantised_values[filled[r]++] =
          static_cast<std::uint16_t>(std::min(std::round(c * 65535.0), 65535.0));
    }
  const std::vector<double> lengths = perimeters(labels, w, h, regions);
  for (std::uint32_t r = 0; r < regions; ++r) {
    Feature& f = features[r];
    f.perimeter = lengths[r];
    f.gray_mean = depth_range * sums[r] / std::max(f.area, 1.0);
    f.gray_min *= depth_range;
    f.gray_max *= depth_range;
    f.gray_median = depth_range *
                    median(std::span(quantised_values).subspan(start[r], start[r + 1] - start[r]));
  }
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
