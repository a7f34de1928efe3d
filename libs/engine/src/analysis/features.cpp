// Labelling, statistics and contour lengths of a selection's 8-connected regions.
#include "analysis/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory_budget.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"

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

// A run of selected pixels in one row: the columns start .. end - 1.
struct Run {
  std::uint32_t start;
  std::uint32_t end;
};

constexpr std::uint64_t kAllSelected = 0x0101010101010101ull;

std::uint64_t eight_bytes(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Calls `emit(start, end)` for each run of bytes equal to 1 in row[0 .. w), left to right;
// whole words of unselected or selected pixels are passed over at once.
template <typename Emit>
void for_each_run(const std::uint8_t* row, std::uint32_t w, Emit&& emit) {
  std::uint32_t x = 0;
  while (x < w) {
    while (x + 8 <= w && eight_bytes(row + x) == 0) x += 8;
    while (x < w && row[x] != 1) ++x;
    if (x >= w) break;
    const std::uint32_t start = x;
    while (x + 8 <= w && eight_bytes(row + x) == kAllSelected) x += 8;
    while (x < w && row[x] == 1) ++x;
    emit(start, x);
  }
}

// Bands of rows fixed by the size alone, so that every result is the same whatever the number
// of threads: `count` bands of about equal height over `rows` rows.
struct Bands {
  std::size_t rows;
  std::size_t count;
  [[nodiscard]] std::size_t first(std::size_t band) const { return band * rows / count; }
};

// The runs of every row in raster order, with the index of each row's first run (h + 1 entries).
// Rows are scanned in bands on the shared pool, counted first so that the runs are estimated
// against the machine's memory before they are stored.
struct Runs {
  std::vector<Run> runs;
  std::vector<std::size_t> row_start;
};
Result<Runs> find_runs(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
  const Bands bands{h, std::clamp<std::size_t>(h / 16, 1, 256)};
  Runs out;
  out.row_start.assign(std::size_t{h} + 1, 0);
  corvanthel_base::pool_for_runs(
      0, bands.count, 1, [&](std::size_t range_begin, std::size_t range_end) {
        for (std::size_t band = range_begin; band != range_end; ++band)
          for (std::size_t y = bands.first(band); y < bands.first(band + 1); ++y) {
            std::size_t n = 0;
            for_each_run(mask.data() + y * w, w, [&n](std::uint32_t, std::uint32_t) { ++n; });
            out.row_start[y + 1] = n;
          }
      });
  for (std::size_t y = 0; y < h; ++y) out.row_start[y + 1] += out.row_start[y];
  const std::size_t total = out.row_start[h];
  if (total >= kNone)
    return std::unexpected(
        EngineError::failed("the selection has too many separate pieces to measure"));
  // A run, its parent in the union-find and its region.
  if (auto refused = memory::refuse_beyond(double(total) * 16, "labelling the selection"))
    return std::unexpected(std::move(*refused));
  out.runs.resize(total);
  corvanthel_base::pool_for_runs(
      0, bands.count, 1, [&](std::size_t range_begin, std::size_t range_end) {
        for (std::size_t band = range_begin; band != range_end; ++band)
          for (std::size_t y = bands.first(band); y < bands.first(band + 1); ++y) {
            Run* at = out.runs.data() + out.row_start[y];
            for_each_run(mask.data() + y * w, w, [&at](std::uint32_t a, std::uint32_t b) {
              *at++ = Run{a, b};
            });
          }
      });
  return out;
}

// The region of every run, numbered by first pixel in raster order; gives the number of
// regions. Runs of neighbouring rows are joined when they touch, diagonally included; each set
// keeps its first run as its root, so the roots come in the order of the regions' first pixels.
// Kept out of line: inlined into its caller, g++ 12 warns of a deallocation that does not
// happen (-Wfree-nonheap-object).
[[gnu::noinline]] std::uint32_t label_runs(const Runs& r, std::uint32_t h,
                                           std::vector<std::uint32_t>& parent,
                                           std::vector<std::uint32_t>& region) {
  const std::size_t n = r.runs.size();
  parent.resize(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
  const auto join = [&parent](std::uint32_t a, std::uint32_t b) {
    a = root_of(parent, a);
    b = root_of(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (std::size_t y = 1; y < h; ++y) {
    std::size_t j = r.row_start[y - 1];
    const std::size_t above_end = r.row_start[y];
    for (std::size_t i = r.row_start[y]; i < r.row_start[y + 1]; ++i) {
      const Run cur = r.runs[i];
      // Runs above that end left of the pixel before this run touch neither it nor any later one.
      while (j < above_end && r.runs[j].end < cur.start) ++j;
      for (std::size_t k = j; k < above_end && r.runs[k].start <= cur.end; ++k)
        join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
    }
  }
  region.resize(n);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t root = root_of(parent, static_cast<std::uint32_t>(i));
    region[i] = root == i ? count++ : region[root];
  }
  return count;
}

// The contour length of each region by the 2 × 2 windows of the label grid, (w + 1) × (h + 1)
// of them, each amount going to the region of its first labelled corner (top-left, top-right,
// bottom-right, bottom-left). Bands of rows run in parallel, each with totals of its own; the
// bands are fixed by the size alone and added in their order, so the sums do not depend on the
// threads. The rows of labels are drawn from the runs as the band goes; windows whose corners
// are all selected or all not, eight at a time, add nothing and are passed over.
std::vector<double> perimeters(const Runs& r, const std::vector<std::uint32_t>& region,
                               std::uint32_t w, std::uint32_t h, std::uint32_t regions) {
  const std::size_t windows_rows = std::size_t{h} + 1;
  // At most 64 MB of band totals, and bands of at least 32 rows.
  const std::size_t by_memory =
      std::max<std::size_t>(1, (std::size_t{64} << 20) / (std::size_t{regions} * 8 + 1));
  const Bands bands{windows_rows, std::clamp<std::size_t>(windows_rows / 32, 1,
                                                          std::min<std::size_t>(by_memory, 64))};
  std::vector<std::vector<double>> totals(bands.count);
  corvanthel_base::pool_for_runs(
      0, bands.count, 1, [&](std::size_t range_begin, std::size_t range_end) {
        // A row of labels and of selected bytes, with an unselected pixel at each end (and room
        // to read a word past the last one); a row outside the rectangle is unselected.
        struct Row {
          std::vector<std::uint32_t> labels;
          std::vector<std::uint8_t> bytes;
          std::int64_t y = -1;
        };
        Row top{std::vector<std::uint32_t>(std::size_t{w} + 2, kNone),
                std::vector<std::uint8_t>(std::size_t{w} + 16, 0)};
        Row bottom = top;
        const auto set = [&](Row& row, std::int64_t y, bool on) {
          if (y < 0 || y >= std::int64_t{h}) return;
          const auto yy = static_cast<std::size_t>(y);
          for (std::size_t i = r.row_start[yy]; i < r.row_start[yy + 1]; ++i) {
            const Run run = r.runs[i];
            std::fill(row.labels.begin() + run.start + 1, row.labels.begin() + run.end + 1,
                      on ? region[i] : kNone);
            std::fill(row.bytes.begin() + run.start + 1, row.bytes.begin() + run.end + 1,
                      on ? 1 : 0);
          }
        };
        const auto empty_row = [&](std::int64_t y) {
          return y < 0 || y >= std::int64_t{h} ||
                 r.row_start[static_cast<std::size_t>(y)] ==
                     r.row_start[static_cast<std::size_t>(y) + 1];
        };
        for (std::size_t band = range_begin; band != range_end; ++band) {
          std::vector<double> sum(regions, 0.0);
          for (std::size_t yy = bands.first(band); yy < bands.first(band + 1); ++yy) {
            const auto y = static_cast<std::int64_t>(yy);
            if (empty_row(y - 1) && empty_row(y)) continue;
            // The top row is the bottom one of the window row before, when that was drawn.
            if (bottom.y == y - 1) {
              set(top, top.y, false);
              std::swap(top, bottom);
            } else {
              set(top, top.y, false);
              set(bottom, bottom.y, false);
              top.y = y - 1;
              set(top, top.y, true);
            }
            bottom.y = y;
            set(bottom, y, true);
            const std::uint32_t* tl = top.labels.data();
            const std::uint32_t* bl = bottom.labels.data();
            const std::uint8_t* tb = top.bytes.data();
            const std::uint8_t* bb = bottom.bytes.data();
            std::size_t x = 0;
            while (x <= w) {
              if (x + 7 <= w) {
                const std::uint64_t t0 = eight_bytes(tb + x);
                if ((t0 == 0 || t0 == kAllSelected) && t0 == eight_bytes(tb + x + 1) &&
                    t0 == eight_bytes(bb + x) && t0 == eight_bytes(bb + x + 1)) {
                  x += 8;
                  continue;
                }
              }
              // Window corners: top-left, top-right, bottom-right, bottom-left.
              const std::uint32_t c[4] = {tl[x], tl[x + 1], bl[x + 1], bl[x]};
              ++x;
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
    for (std::uint32_t i = 0; i < regions; ++i) out[i] += band[i];
  return out;
}

// The values of ranks `r` and `r + 1` (0-based, in ascending order; `r + 1` below the count)
// among `values`, whose high bytes are counted in `high`: each high byte by those counts, then
// the low byte by a count of the values that share it, once when both ranks share a high byte.
std::pair<std::uint16_t, std::uint16_t> values_of_ranks(std::span<const std::uint16_t> values,
                                                        const std::array<std::size_t, 256>& high,
                                                        std::size_t r) {
  const auto bucket = [&high](std::size_t rank) {
    std::size_t b = 0;
    while (high[b] <= rank) rank -= high[b++];
    return std::pair{b, rank};
  };
  const auto low_counts = [&values](std::size_t b) {
    std::array<std::size_t, 256> low{};
    for (const std::uint16_t v : values)
      if ((v >> 8) == b) ++low[v & 0xFF];
    return low;
  };
  const auto pick = [](const std::array<std::size_t, 256>& low, std::size_t b, std::size_t rank) {
    std::size_t l = 0;
    while (low[l] <= rank) rank -= low[l++];
    return static_cast<std::uint16_t>(b << 8 | l);
  };
  const auto [b0, r0] = bucket(r);
  const auto [b1, r1] = bucket(r + 1);
  const auto low = low_counts(b0);
  return {pick(low, b0, r0), b1 == b0 ? pick(low, b1, r1) : pick(low_counts(b1), b1, r1)};
}

}  // namespace

std::vector<float> gray_image(std::span<const float> rgba) {
  const std::size_t n = rgba.size() / 4;
  std::vector<float> out(n);
  corvanthel_base::pool_for_runs(0, n, 65536, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) {
      const float* p = &rgba[i * 4];
      out[i] = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
    }
  });
  return out;
}

double median(std::span<std::uint16_t> values) {
  if (values.empty()) return 0.0;
  const std::size_t n = values.size();
  const std::size_t k = n / 2;
  if (n <= 64) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k),
                     values.end());
    const double middle = values[k];
    if (n % 2 == 1) return middle / 65535.0;
    const double below =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
    return (middle + below) * 0.5 / 65535.0;
  }
  // Selection by counts: linear in the values, whatever their order.
  std::array<std::size_t, 256> high{};
  for (const std::uint16_t v : values) ++high[v >> 8];
  if (n % 2 == 1) return values_of_ranks(values, high, k - 1).second / 65535.0;
  const auto [below, middle] = values_of_ranks(values, high, k - 1);
  return (double(middle) + below) * 0.5 / 65535.0;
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
  // The rows of runs and their labels, then per selected pixel one quantised value.
  if (auto refused = memory::refuse_beyond(double(pixels) * 6, "labelling the selection"))
    return std::unexpected(std::move(*refused));
  CORVANTHEL_TRY_ASSIGN(const Runs runs, find_runs(mask, w, h));
  std::vector<std::uint32_t> order;  // the union-find parents, then the runs by region
  std::vector<std::uint32_t> region;
  const std::uint32_t regions = label_runs(runs, h, order, region);
  if (regions == 0) return std::vector<Feature>{};
  // Each region's record and its place among the runs, before any is made: a selection of many
  // scattered pixels can ask for far more than its mask.
  if (auto refused = memory::refuse_beyond(double(regions) * (sizeof(Feature) + 24),
                                           "the features of the selection"))
    return std::unexpected(std::move(*refused));
  std::vector<Feature> features(regions);
  // The runs of each region together, in raster order within it.
  std::vector<std::uint32_t> first(std::size_t{regions} + 1, 0);
  for (const std::uint32_t g : region) ++first[g + 1];
  for (std::uint32_t g = 0; g < regions; ++g) first[g + 1] += first[g];
  {
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < region.size(); ++i)
      order[next[region[i]]++] = static_cast<std::uint32_t>(i);
  }
  const std::vector<double> lengths = perimeters(runs, region, w, h, regions);
  // Each region reads only its own pixels, in raster order, and sets only its own record: the
  // regions are measured in parallel with the same sums in the same order as one pass would.
  corvanthel_base::pool_for_runs(
      0, regions, 16, [&](std::size_t from, std::size_t to) {
        std::vector<std::uint16_t> values;
        for (auto g = static_cast<std::uint32_t>(from); g != to; ++g) {
          Feature& f = features[g];
          double low = std::numeric_limits<double>::max();
          double high = -std::numeric_limits<double>::max();
          double sum = 0;
          std::uint32_t left = kNone, right = 0;
          values.clear();
          const std::uint32_t* i = order.data() + first[g];
          const std::uint32_t* const last = order.data() + first[g + 1];
          // The row of the region's first run; later runs are on the same row or below.
          std::size_t y = static_cast<std::size_t>(
              std::upper_bound(runs.row_start.begin(), runs.row_start.end(), std::size_t{*i}) -
              runs.row_start.begin() - 1);
          const std::size_t top = y;
          std::size_t area = 0;
          for (const std::uint32_t* k = i; k != last; ++k)
            area += runs.runs[*k].end - runs.runs[*k].start;
          values.resize(area);
          std::uint16_t* value = values.data();
          // The region's rows lie far apart in the gray image: the pixels of the run a few runs
          // ahead are asked for while this one is read.
          constexpr std::size_t kAhead = 4;
          std::size_t y_ahead = y;
          const auto fetch = [&](const std::uint32_t* k) {
            while (runs.row_start[y_ahead + 1] <= *k) ++y_ahead;
            const Run run = runs.runs[*k];
            const float* row = gray.data() + y_ahead * w;
            for (std::uint32_t x = run.start; x < run.end; x += 16) __builtin_prefetch(row + x);
            __builtin_prefetch(row + run.end - 1);
          };
          for (const std::uint32_t* k = i; k != last && k != i + kAhead; ++k) fetch(k);
          for (; i != last; ++i) {
            if (last - i > static_cast<std::ptrdiff_t>(kAhead)) fetch(i + kAhead);
            while (runs.row_start[y + 1] <= *i) ++y;
            const Run run = runs.runs[*i];
            left = std::min(left, run.start);
            right = std::max(right, run.end);
            const float* row = gray.data() + y * w;
            for (std::uint32_t x = run.start; x < run.end; ++x) {
              const double v = row[x];
              if (v < low) low = v;
              if (v > high) high = v;
              sum += v;
              const double c = unit(v);
              f.histogram[round_up_half(c * 255.0)] += 1;
              *value++ = static_cast<std::uint16_t>(
                  std::min<std::uint64_t>(round_up_half(c * 65535.0), 65535));
            }
          }
          f.area = static_cast<double>(area);
          f.bounds = {x0 + static_cast<std::int32_t>(left), y0 + static_cast<std::int32_t>(top),
                      x0 + static_cast<std::int32_t>(right),
                      y0 + static_cast<std::int32_t>(y + 1)};
          f.perimeter = lengths[g];
          f.gray_mean = depth_range * sum / std::max(f.area, 1.0);
          f.gray_min = low * depth_range;
          f.gray_max = high * depth_range;
          f.gray_median = depth_range * median(values);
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
