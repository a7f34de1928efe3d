#include "corvanthel_algo/quantize.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

#include "core/float_order.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_color/convert.hpp"
#include "quantize/quantize_common.hpp"

namespace corvanthel_algo::quantize {

namespace {

constexpr float kFarthest = std::numeric_limits<float>::max();

// A float in 0..255 (or beyond) as a byte: min(255, round(max(v, 0))).
std::uint8_t byte_of_scaled(float v) {
  const float c = std::max(v, 0.0f);
  if (!(c < 255.0f)) return 255;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(c + 0.5f)));
}

// Four floats, and four lane indices or masks, each handled by one vector instruction.
constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(16)));
using LaneInts = std::int32_t __attribute__((vector_size(16)));

// The index of the centroid nearest to `p` by squared distance in 32-bit floats, the lowest index
// on ties, over `groups` groups of four centroids held by coordinate (`axes`: x, y and z of group
// 0, then of group 1, ...). Each lane keeps the first index at its smallest distance, with the
// squared distance summed as (d0² + d1²) + d2² in 32-bit floats; the lowest index at the smallest
// of the lanes' distances is then the answer of one scan in index order. `kNone` when no distance
// is below the largest finite float (a NaN colour), where such a scan keeps its starting index.
constexpr std::size_t kNone = ~std::size_t{0};
std::size_t nearest_centroid(const Coords& p, const Lanes* axes, std::size_t groups) {
  Lanes best;
  LaneInts at{}, lane;
  for (std::size_t l = 0; l < kLanes; ++l) {
    best[l] = kFarthest;
    lane[l] = static_cast<std::int32_t>(l);
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const Lanes d0 = p[0] - axes[3 * g], d1 = p[1] - axes[3 * g + 1], d2 = p[2] - axes[3 * g + 2];
    const Lanes d = d0 * d0 + d1 * d1 + d2 * d2;
    const LaneInts closer = d < best;
    best = closer ? d : best;
    at = closer ? lane + static_cast<std::int32_t>(g * kLanes) : at;
  }
  // The smallest distance in every lane, then the lowest index of the lanes that hold it, each
  // by two swaps of lane pairs.
  const auto lower = [](auto a, auto b) { return b < a ? b : a; };
  Lanes min = lower(best, __builtin_shufflevector(best, best, 1, 0, 3, 2));
  min = lower(min, __builtin_shufflevector(min, min, 2, 3, 0, 1));
  if (!(min[0] < kFarthest)) return kNone;
  constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
  LaneInts out = best == min ? at : LaneInts{kHigh, kHigh, kHigh, kHigh};
  out = lower(out, __builtin_shufflevector(out, out, 1, 0, 3, 2));
  out = lower(out, __builtin_shufflevector(out, out, 2, 3, 0, 1));
  return static_cast<std::size_t>(out[0]);
}

// The nearest of a list of entries (colours or centroids) to a point by squared distance in
// 32-bit floats, the lowest index on ties. With a grid, 32³ cells over a box of the space list,
// per cell, every entry that can be nearest to some point of the cell (widened by `slack` on
// every side against the rounding of the cell a point is put in), checked in index order with
// the same distances, so that the answer is that of the full search.
class Nearest {
 public:
  // The box of the grid: its low corner and the side of a cell on every axis.
  struct Grid {
    std::array<double, 3> low{}, side{};
    double slack = 0;
  };

  Nearest(std::vector<Coords> entries, const std::optional<Grid>& grid)
      : entries_(std::move(entries)) {
    first_.push_back(0);
    if (grid && entries_.size() > 8) {
      grid_ = *grid;
      for (std::size_t a = 0; a < 3; ++a) inverse_[a] = 1.0 / grid_.side[a];
      eighths_ = grid_.low == std::array<double, 3>{} &&
                 grid_.side == std::array<double, 3>{kSide, kSide, kSide};
      build_grid();
    } else {
      std::vector<std::uint32_t> all(entries_.size());
      std::iota(all.begin(), all.end(), std::uint32_t{0});
      append(all);
    }
  }

  // A palette in 0..255 units; the grid's cells are 8 units wide, so a point's cell is exact.
  Nearest(const Palette& palette, bool grid)
      : Nearest(palette_coords(palette),
                grid ? std::optional(Grid{{0, 0, 0}, {kSide, kSide, kSide}, 0.0}) : std::nullopt) {}

  std::size_t find(const Coords& c) const {
    const std::size_t cell =
        first_.size() == 2 ? 0 : (cell_of(c, 0) * kCells + cell_of(c, 1)) * kCells + cell_of(c, 2);
    const std::size_t g0 = first_[cell];
    const std::size_t at = nearest_centroid(c, axes_.data() + 3 * g0, first_[cell + 1] - g0);
    return at == kNone ? 0 : ids_[g0 * kLanes + at];
  }

 private:
  static constexpr std::size_t kCells = 32;
  // The grid's cells are looked through in blocks of kPerBlock³.
  static constexpr std::size_t kPerBlock = 4, kBlocks = kCells / kPerBlock;
  static constexpr double kSide = 256.0 / kCells;
  std::vector<Coords> entries_;
  Grid grid_;
  std::array<double, 3> inverse_{};
  bool eighths_ = false;  // the palette's grid: cells of 8 units from 0
  // Candidate lists in groups of four by coordinate (`nearest_centroid`'s layout), padded with
  // NaN; `ids_` holds the entry of every place and `first_` the first group of every cell.
  std::vector<Lanes> axes_;
  std::vector<std::uint32_t> ids_;
  std::vector<std::uint32_t> first_;

  static std::vector<Coords> palette_coords(const Palette& palette) {
    std::vector<Coords> out;
    out.reserve(palette.size());
    for (const Rgb8& e : palette)
      out.push_back({static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])});
    return out;
  }

  std::size_t cell_of(const Coords& c, std::size_t a) const {
    // A NaN, or a point below the box, lands in cell 0; one above it in the last cell.
    if (eighths_) {
      // Cells 8 units wide from 0: the power of two makes the product exact in floats.
      const float q = c[a] * 0.125f;
      if (!(q > 0.0f)) return 0;
      return std::min<std::size_t>(static_cast<std::size_t>(std::min(q, 1e9f)), kCells - 1);
    }
    const double q = (static_cast<double>(c[a]) - grid_.low[a]) * inverse_[a];
    if (!(q > 0.0)) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(std::min(q, 1e9)), kCells - 1);
  }

  // Adds the groups of one candidate list (ascending entries) and closes its cell.
  void append(const std::vector<std::uint32_t>& list) {
    for (std::size_t k = 0; k < list.size(); k += kLanes) {
      Lanes axis[3];
      for (std::size_t l = 0; l < kLanes; ++l) {
        const bool real = k + l < list.size();
        ids_.push_back(real ? list[k + l] : 0);
        for (std::size_t a = 0; a < 3; ++a)
          axis[a][l] = real ? entries_[list[k + l]][a] : std::numeric_limits<float>::quiet_NaN();
      }
      axes_.insert(axes_.end(), axis, axis + 3);
    }
    first_.push_back(static_cast<std::uint32_t>(ids_.size() / kLanes));
  }

  // Every cell's list is found among the candidates of the block of 4³ cells that holds it: a
  // block is a union of its cells (its sides are their outer sides), so an entry's nearest
  // distance to it is at most that to any of its cells and its farthest at least that to any of
  // them, and the sums of the axes round the same way. An entry a cell keeps is then kept by its
  // block, and so is the one that gives a cell its bound (its nearest distance is at most its
  // farthest), so the cell's bound over the block's candidates is that over every entry.
  void build_grid() {
    const std::size_t n = entries_.size();
    // The sides of cell j along axis a, widened by the slack; a block's are its first cell's
    // low side and its last cell's high side.
    const auto sides = [&](std::size_t a, std::size_t j) {
      const double c0 = grid_.low[a] + static_cast<double>(j) * grid_.side[a] - grid_.slack;
      return std::pair{c0, c0 + grid_.side[a] + 2 * grid_.slack};
    };
    // The squared distances along one axis from every entry to the nearest and the farthest
    // side of each slab, of cells (`cell_near`, `cell_far`) and of blocks: a cell's or a block's
    // distances are sums of three of them.
    const auto distances = [&](std::size_t slabs, auto slab_sides, std::vector<double>& near_sq,
                               std::vector<double>& far_sq) {
      near_sq.resize(3 * slabs * n);
      far_sq.resize(3 * slabs * n);
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t j = 0; j < slabs; ++j) {
          const auto [c0, c1] = slab_sides(a, j);
          double* lo = near_sq.data() + (a * slabs + j) * n;
          double* hi = far_sq.data() + (a * slabs + j) * n;
          for (std::size_t i = 0; i < n; ++i) {
            const double e = entries_[i][a];
            const double d_lo = e < c0 ? c0 - e : (e > c1 ? e - c1 : 0.0);
            const double d_hi = std::max(std::abs(e - c0), std::abs(e - c1));
            lo[i] = d_lo * d_lo;
            hi[i] = d_hi * d_hi;
          }
        }
    };
    std::vector<double> cell_near, cell_far, block_near, block_far;
    distances(kCells, sides, cell_near, cell_far);
    distances(
        kBlocks,
        [&](std::size_t a, std::size_t j) {
          return std::pair{sides(a, j * kPerBlock).first,
                           sides(a, j * kPerBlock + kPerBlock - 1).second};
        },
        block_near, block_far);
    // The entries of `from` (ascending) whose nearest distance to the box (the slabs at `at` of
    // `near_sq` and `far_sq`, each `slabs` a side) can be the least: every entry whose nearest
    // distance is within the least farthest distance, with a margin far above the rounding of
    // single-precision distances, so that every entry the exact search could pick is kept.
    const auto candidates = [n](const std::vector<double>& near_sq,
                                const std::vector<double>& far_sq, std::size_t slabs,
                                const std::array<std::size_t, 3>& at,
                                std::span<const std::uint32_t> from, std::vector<double>& near,
                                std::vector<std::uint32_t>& out) {
      const double* lo0 = near_sq.data() + (0 * slabs + at[0]) * n;
      const double* lo1 = near_sq.data() + (1 * slabs + at[1]) * n;
      const double* lo2 = near_sq.data() + (2 * slabs + at[2]) * n;
      const double* hi0 = far_sq.data() + (0 * slabs + at[0]) * n;
      const double* hi1 = far_sq.data() + (1 * slabs + at[1]) * n;
      const double* hi2 = far_sq.data() + (2 * slabs + at[2]) * n;
      near.resize(from.size());
      double bound = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < from.size(); ++k) {
        const std::uint32_t i = from[k];
        // The sums of the axes in their order, as one entry's distances were added before.
        double lo = 0, hi = 0;
        lo += lo0[i];
        hi += hi0[i];
        lo += lo1[i];
        hi += hi1[i];
        lo += lo2[i];
        hi += hi2[i];
        near[k] = lo;
        bound = std::min(bound, hi);
      }
      const double limit = bound * (1.0 + 1e-4) + 1.0;
      out.clear();
      for (std::size_t k = 0; k < from.size(); ++k)
        if (near[k] <= limit) out.push_back(from[k]);
    };
    std::vector<std::uint32_t> all(n);
    std::iota(all.begin(), all.end(), std::uint32_t{0});
    std::vector<std::vector<std::uint32_t>> lists(kCells * kCells * kCells);
    corvanthel_base::pool_for(std::size_t{0}, kBlocks * kBlocks * kBlocks, [&](std::size_t b) {
      const std::array<std::size_t, 3> block = {b / (kBlocks * kBlocks), b / kBlocks % kBlocks,
                                                b % kBlocks};
      // No parallel loop runs inside, so the buffers are this task's alone while it lasts.
      thread_local std::vector<double> near;
      thread_local std::vector<std::uint32_t> kept;
      candidates(block_near, block_far, kBlocks, block, all, near, kept);
      for (std::size_t c = 0; c < kPerBlock * kPerBlock * kPerBlock; ++c) {
        const std::array<std::size_t, 3> cell = {block[0] * kPerBlock + c / (kPerBlock * kPerBlock),
                                                 block[1] * kPerBlock + c / kPerBlock % kPerBlock,
                                                 block[2] * kPerBlock + c % kPerBlock};
        candidates(cell_near, cell_far, kCells, cell, kept, near,
                   lists[(cell[0] * kCells + cell[1]) * kCells + cell[2]]);
      }
    });
    for (const auto& l : lists) append(l);
  }
};

// Lists of at least this many samples are sorted on the pool.
constexpr std::size_t kParallelSort = std::size_t{1} << 18;

// `in` sorted stably by the IEEE total order of coordinate `axis`, into `out`: a
// least-significant-digit radix sort on the order's bits (stable by construction, so
// the result is that of a stable comparison sort), skipping the digits that every key shares;
// short lists use the comparison sort itself. The first pass reads `in` itself and the last one
// writes `out`, the passes between them going back and forth through scratch. Long lists run
// every pass in consecutive chunks on the pool: a chunk's samples of one digit go, in their
// order, after those of the chunks before it, so each pass moves every sample to its place in
// the one-thread pass.
void sort_by_axis(std::span<const Sample> in, std::size_t axis, std::vector<Sample>& out) {
  const std::size_t n = in.size();
  if (n < 512) {
    out.assign(in.begin(), in.end());
    std::stable_sort(out.begin(), out.end(), [axis](const Sample& a, const Sample& b) {
      return total_order_key(a.coords[axis]) < total_order_key(b.coords[axis]);
    });
    return;
  }
  const auto key = [axis](const Sample& s) {
    return static_cast<std::uint32_t>(total_order_key(s.coords[axis])) ^ 0x80000000u;
  };
  using Digits = std::array<std::size_t, 256>;
  // One chunk for a list sorted on this thread.
  constexpr std::size_t kPart = 65536;
  const std::size_t parts = n >= kParallelSort ? (n + kPart - 1) / kPart : 1;
  const std::size_t part = parts == 1 ? n : kPart;
  // f(c) for every chunk, on the pool when there are several.
  const auto each_part = [&](auto f) {
    if (parts == 1)
      f(std::size_t{0});
    else
      corvanthel_base::pool_for(std::size_t{0}, parts, f);
  };
  std::vector<std::array<Digits, 4>> all(parts);
  each_part([&](std::size_t c) {
    auto& mine = all[c];
    for (auto& d : mine) d.fill(0);
    for (std::size_t i = c * part, end = std::min(n, i + part); i < end; ++i) {
      const std::uint32_t k = key(in[i]);
      for (std::size_t d = 0; d < 4; ++d) ++mine[d][(k >> (8 * d)) & 0xffu];
    }
  });
  std::array<Digits, 4> total{};
  for (const auto& counts : all)
    for (std::size_t d = 0; d < 4; ++d)
      for (std::size_t v = 0; v < 256; ++v) total[d][v] += counts[d][v];
  // A digit every key shares moves nothing.
  std::array<bool, 4> moves{};
  for (std::size_t d = 0; d < 4; ++d)
    moves[d] = std::find(total[d].begin(), total[d].end(), n) == total[d].end();
  const auto passes = static_cast<std::size_t>(std::count(moves.begin(), moves.end(), true));
  if (passes == 0) {
    out.assign(in.begin(), in.end());
    return;
  }
  out.resize(n);
  // Not initialised: the pass that fills it touches its pages first, on the pool.
  const std::unique_ptr<Sample[], decltype(&std::free)> scratch(
      passes > 1 ? static_cast<Sample*>(std::malloc(n * sizeof(Sample))) : nullptr, &std::free);
  if (passes > 1 && !scratch) throw std::bad_alloc();
  const Sample* from = in.data();
  // The last pass writes `out`, so a pass writes it when an even number of passes follow.
  std::size_t left = passes;
  std::vector<Digits> place(parts);
  for (std::size_t d = 0; d < 4; ++d) {
    if (!moves[d]) continue;
    const std::size_t shift = 8 * d;
    // The chunks' counts of this digit in the samples' present order (known for the first pass
    // and for a single chunk).
    if (from == in.data() || parts == 1) {
      for (std::size_t c = 0; c < parts; ++c) place[c] = all[c][d];
    } else {
      each_part([&](std::size_t c) {
        Digits& mine = place[c];
        mine.fill(0);
        for (std::size_t i = c * part, end = std::min(n, i + part); i < end; ++i)
          ++mine[(key(from[i]) >> shift) & 0xffu];
      });
    }
    std::size_t at = 0;
    for (std::size_t v = 0; v < 256; ++v)
      for (std::size_t c = 0; c < parts; ++c) at += std::exchange(place[c][v], at);
    --left;
    Sample* dst = left % 2 == 0 ? out.data() : scratch.get();
    each_part([&](std::size_t c) {
      Digits& next = place[c];
      for (std::size_t i = c * part, end = std::min(n, i + part); i < end; ++i)
        dst[next[(key(from[i]) >> shift) & 0xffu]++] = from[i];
    });
    from = dst;
  }
}

// One box of the median cut with the statistics its score needs.
struct Box {
  std::vector<Sample> samples;
  std::size_t axis = 0;
  float score = 0.0f;
  // The two boxes its split gives, once worked out.
  std::unique_ptr<std::pair<Box, Box>> halves;

  explicit Box(std::vector<Sample> s) : samples(std::move(s)) {
    if (samples.size() < 2) return;
    Coords lo = samples[0].coords, hi = samples[0].coords;
    float weight = 0.0f;
    for (const Sample& p : samples) {
      for (std::size_t a = 0; a < 3; ++a)
        lo[a] = std::min(lo[a], p.coords[a]), hi[a] = std::max(hi[a], p.coords[a]);
      weight += static_cast<float>(p.count);
    }
    float range = hi[0] - lo[0];
    for (std::size_t a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > range) range = hi[a] - lo[a], axis = a;
    score = range * std::sqrt(weight);
  }
};

// The lower and upper part of `box` split at the weighted median of its axis. A pure function of
// the box: its samples are sorted into a new list.
std::pair<Box, Box> split_box(const Box& box) {
  std::vector<Sample> sorted;
  sort_by_axis(box.samples, box.axis, sorted);
  std::uint64_t total = 0;
  for (const Sample& p : sorted) total += p.count;
  std::size_t split = sorted.size();
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    running += sorted[i].count;
    if (2 * running >= total) {
      split = i + 1;
      break;
    }
  }
  split = std::clamp<std::size_t>(split, 1, sorted.size() - 1);
  std::vector<Sample> upper(sorted.begin() + static_cast<std::ptrdiff_t>(split), sorted.end());
  // The lower half keeps the sorted list's storage.
  sorted.resize(split);
  return {Box(std::move(sorted)), Box(std::move(upper))};
}

// The distinct colours of the pixels of alpha ≥ 0.5 with their counts, ascending by R, G, B.
std::vector<std::pair<Rgb8, std::uint32_t>> histogram(std::span<const Rgba> pixels) {
  const auto key_of = [](const Rgba& p) {
    return static_cast<std::uint32_t>(byte_of(p[0])) << 16 |
           static_cast<std::uint32_t>(byte_of(p[1])) << 8 | byte_of(p[2]);
  };
  std::vector<std::pair<Rgb8, std::uint32_t>> out;
  const auto push = [&](std::uint32_t key, std::uint32_t count) {
    out.push_back({Rgb8{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                        static_cast<std::uint8_t>(key)},
                   count});
  };
  if (pixels.size() >= (std::size_t{1} << 20)) {
    // A counter for every possible colour (64 MiB) beats sorting the keys of a large image.
    // Blocks of pixels are counted on the pool (counting is order-free), and the colours are
    // then listed by blocks of keys, each block's place found from the counts before it.
    // Fresh zero pages from the allocator, first touched by the counting blocks on the pool
    // rather than cleared here.
    const std::unique_ptr<std::uint32_t[], decltype(&std::free)> counts(
        static_cast<std::uint32_t*>(std::calloc(std::size_t{1} << 24, sizeof(std::uint32_t))),
        &std::free);
    if (!counts) throw std::bad_alloc();
    corvanthel_base::pool_for(std::size_t{0}, (pixels.size() + 65535) / 65536, [&](std::size_t b) {
      const std::size_t end = std::min(pixels.size(), (b + 1) * 65536);
      for (std::size_t i = b * 65536; i < end; ++i)
        if (pixels[i][3] >= 0.5f)
          std::atomic_ref<std::uint32_t>(counts[key_of(pixels[i])])
              .fetch_add(1, std::memory_order_relaxed);
    });
    constexpr std::size_t kKeys = 65536, kBlocks = (std::size_t{1} << 24) / kKeys;
    std::vector<std::size_t> first(kBlocks + 1, 0);
    corvanthel_base::pool_for(std::size_t{0}, kBlocks, [&](std::size_t b) {
      first[b + 1] = static_cast<std::size_t>(
          std::count_if(counts.get() + b * kKeys, counts.get() + (b + 1) * kKeys,
                        [](std::uint32_t c) { return c != 0; }));
    });
    for (std::size_t b = 0; b < kBlocks; ++b) first[b + 1] += first[b];
    out.resize(first[kBlocks]);
    corvanthel_base::pool_for(std::size_t{0}, kBlocks, [&](std::size_t b) {
      std::size_t at = first[b];
      for (std::size_t k = b * kKeys; k < (b + 1) * kKeys; ++k)
        if (counts[k] != 0)
          out[at++] = {Rgb8{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                            static_cast<std::uint8_t>(k)},
                       counts[k]};
    });
    return out;
  }
  std::vector<std::uint32_t> keys;
  keys.reserve(pixels.size());
  for (const Rgba& p : pixels)
    if (p[3] >= 0.5f) keys.push_back(key_of(p));
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    push(keys[i], static_cast<std::uint32_t>(j - i));
    i = j;
  }
  return out;
}

// Floyd–Steinberg error diffusion over `count` pixels in rows of `width`, top to bottom and left
// to right. `pixel(i, offset, err)` maps pixel i with the error that reached it added and, when
// it passes error on, sets `err` and returns true. Row y keeps the error it receives from row
// y − 1 in an array of its own; the 7/16 it passes to its right neighbour is added to that
// neighbour's received error when the neighbour is mapped, which is the same single addition the
// row-by-row order performs, so the sums are bit for bit those of one thread. Rows run as a
// wavefront on the pool: a row maps pixel x only once the row above has mapped pixel x + 1, the
// last pixel whose error reaches column x.
// A pause in a spin-wait loop.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The longest a row spins on the row above before it sleeps.
constexpr std::chrono::microseconds kSpin{1500};

template <typename Pixel>
void diffuse(std::size_t count, std::size_t width, Pixel pixel) {
  const std::size_t rows = (count + width - 1) / width;
  constexpr std::size_t kBlock = 64;
  // A few lanes: each row waits on the one above, so on a busy machine a lane that loses its
  // processor holds up every row below it; more lanes gain little.
  const std::size_t lanes =
      std::clamp<std::size_t>(static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()), 1,
                              std::min<std::size_t>(rows, 4));
  // Row y receives its error in slot y mod `slots`; the rows being mapped at once are at most
  // `lanes` consecutive ones, so a slot is reused only after its reader and writer are done.
  const std::size_t slots = lanes + 2;
  std::vector<std::vector<Coords>> error(slots, std::vector<Coords>(width + 2));
  // Progress of row y in slot y mod `slots`: y × (width + 1) plus the pixels mapped so far, so
  // that a slot's value only grows and a row never mistakes an earlier row's progress for that
  // of the row above it.
  std::vector<std::atomic<std::size_t>> done(slots);
  const std::size_t stride = width + 1;
  std::atomic<std::size_t> next_row{0};
  const auto run_row = [&](std::size_t y) {
    const std::vector<Coords>& in = error[y % slots];
    std::vector<Coords>& out = error[(y + 1) % slots];
    std::fill(out.begin(), out.end(), Coords{});
    std::atomic<std::size_t>& mine = done[y % slots];
    const std::atomic<std::size_t>* above = y > 0 ? &done[(y - 1) % slots] : nullptr;
    const std::size_t first = y * width, end = std::min(count, first + width), n = end - first;
    Coords carry{};
    bool carrying = false;
    for (std::size_t x0 = 0; x0 < n; x0 += kBlock) {
      const std::size_t x1 = std::min(n, x0 + kBlock);
      if (above) {
        const std::size_t need = (y - 1) * stride + std::min(width, x1 + 1);
        // A spin, then sleep until the row above reports progress. The row above is mapping
        // and reports every block, so the wait is mostly short; waking from a sleep takes far
        // longer than a block on a busy machine, and every row below waits on this one too, so
        // the spin lasts up to about the time a few rows take to map.
        std::size_t seen = above->load(std::memory_order_acquire);
        if (seen < need) {
          const auto give_up = std::chrono::steady_clock::now() + kSpin;
          for (unsigned spins = 1; seen < need; ++spins) {
            relax();
            seen = above->load(std::memory_order_acquire);
            if (spins % 256 == 0 && std::chrono::steady_clock::now() > give_up) break;
          }
        }
        while (seen < need) {
          above->wait(seen, std::memory_order_acquire);
          seen = above->load(std::memory_order_acquire);
        }
      }
      for (std::size_t x = x0; x < x1; ++x) {
        Coords offset = in[x + 1];
        if (carrying)
          for (std::size_t c = 0; c < 3; ++c) offset[c] += carry[c];
        Coords err{};
        carrying = pixel(first + x, offset, err);
        if (!carrying) continue;
        for (std::size_t c = 0; c < 3; ++c) {
          carry[c] = (err[c] * 7.0f) * (1.0f / 16.0f);
          out[x][c] += (err[c] * 3.0f) * (1.0f / 16.0f);
          out[x + 1][c] += (err[c] * 5.0f) * (1.0f / 16.0f);
          out[x + 2][c] += (err[c] * 1.0f) * (1.0f / 16.0f);
        }
      }
      mine.store(y * stride + x1, std::memory_order_release);
      mine.notify_all();
    }
  };
  for (auto& d : done) d.store(0, std::memory_order_relaxed);
  // Each lane takes the next row in order, so every row waited on is being mapped already.
  tbb::parallel_for(
      std::size_t{0}, lanes,
      [&](std::size_t) {
        for (std::size_t y = next_row.fetch_add(1); y < rows; y = next_row.fetch_add(1)) run_row(y);
      },
      tbb::simple_partitioner{});
}

}  // namespace

std::vector<Coords> median_cut(std::span<const Sample> samples, unsigned k) {
  if (k == 0) return {};
  std::vector<Box> boxes;
  boxes.emplace_back(std::vector<Sample>(samples.begin(), samples.end()));
  // Boxes of at least this many samples are split ahead on the pool.
  constexpr std::size_t kAhead = 4096;
  const auto ahead =
      std::max<std::size_t>(1, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  while (boxes.size() < k) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].samples.size() < 2) continue;
      if (!best || boxes[i].score > boxes[*best].score) best = i;
    }
    if (!best || !(boxes[*best].score > 0.0f)) break;
    if (!boxes[*best].halves) {
      // A split depends on its box alone, so the best box is split together with the next
      // large boxes in score order, which later steps are likely to choose: the choices and
      // every box stay those of splitting one box at a time.
      std::vector<std::size_t> batch{*best};
      if (boxes[*best].samples.size() >= kAhead) {
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < boxes.size(); ++i)
          if (i != *best && !boxes[i].halves && boxes[i].samples.size() >= kAhead &&
              boxes[i].score > 0.0f)
            others.push_back(i);
        const auto more = std::min(others.size(), ahead - 1);
        std::partial_sort(
            others.begin(), others.begin() + static_cast<std::ptrdiff_t>(more), others.end(),
            [&](std::size_t a, std::size_t b) { return boxes[a].score > boxes[b].score; });
        batch.insert(batch.end(), others.begin(),
                     others.begin() + static_cast<std::ptrdiff_t>(more));
      }
      corvanthel_base::pool_for(std::size_t{0}, batch.size(), [&](std::size_t i) {
        boxes[batch[i]].halves = std::make_unique<std::pair<Box, Box>>(split_box(boxes[batch[i]]));
      });
    }
    std::pair<Box, Box> halves = std::move(*boxes[*best].halves);
    if (*best + 1 != boxes.size()) boxes[*best] = std::move(boxes.back());
    boxes.pop_back();
    boxes.push_back(std::move(halves.first));
    boxes.push_back(std::move(halves.second));
  }
  std::vector<Coords> out;
  out.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (const Sample& p : box.samples) {
      for (std::size_t a = 0; a < 3; ++a) sum[a] += static_cast<double>(p.count) * p.coords[a];
      weight += p.count;
    }
    out.push_back({static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
                   static_cast<float>(sum[2] / weight)});
  }
  return out;
}

void kmeans(std::span<const Sample> samples, std::vector<Coords>& centroids, unsigned iterations) {
  if (centroids.empty()) return;
  // Samples are assigned in fixed chunks on the pool; the chunks' sums are added in chunk order.
  constexpr std::size_t kChunk = 4096;
  const std::size_t chunks = (samples.size() + kChunk - 1) / kChunk;
  const std::size_t k = centroids.size();
  std::vector<double> partial(chunks * k * 4);
  // Many samples are assigned through a grid over their bounding box (when it is finite).
  std::optional<Nearest::Grid> grid;
  if (samples.size() >= 65536) {
    std::array<double, 3> lo{}, hi{};
    lo.fill(INFINITY);
    hi.fill(-INFINITY);
    for (const Sample& p : samples)
      for (std::size_t a = 0; a < 3; ++a)
        lo[a] = std::min<double>(lo[a], p.coords[a]), hi[a] = std::max<double>(hi[a], p.coords[a]);
    if (std::all_of(lo.begin(), lo.end(), [](double v) { return std::isfinite(v); }) &&
        std::all_of(hi.begin(), hi.end(), [](double v) { return std::isfinite(v); })) {
      grid.emplace();
      grid->low = lo;
      double widest = 0;
      for (std::size_t a = 0; a < 3; ++a) {
        grid->side[a] = hi[a] > lo[a] ? (hi[a] - lo[a]) / 32.0 : 1.0;
        widest = std::max(widest, grid->side[a]);
      }
      grid->slack = widest * 1e-6;
    }
  }
  for (unsigned it = 0; it < iterations; ++it) {
    const Nearest nearest(centroids, grid);
    std::fill(partial.begin(), partial.end(), 0.0);
    corvanthel_base::pool_for(std::size_t{0}, chunks, [&](std::size_t c) {
      double* sums = partial.data() + c * k * 4;
      const std::size_t end = std::min(samples.size(), (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) {
        const Sample& p = samples[i];
        double* s = sums + nearest.find(p.coords) * 4;
        const auto n = static_cast<double>(p.count);
        s[0] += n * p.coords[0];
        s[1] += n * p.coords[1];
        s[2] += n * p.coords[2];
        s[3] += n;
      }
    });
    for (std::size_t j = 0; j < k; ++j) {
      std::array<double, 4> s{};
      for (std::size_t c = 0; c < chunks; ++c)
        for (std::size_t a = 0; a < 4; ++a) s[a] += partial[(c * k + j) * 4 + a];
      if (s[3] > 0)
        centroids[j] = {static_cast<float>(s[0] / s[3]), static_cast<float>(s[1] / s[3]),
                        static_cast<float>(s[2] / s[3])};
    }
  }
}

corvanthel_base::Expected<Palette, AlgoError> build_palette(std::span<const Rgba> pixels,
                                                            PaletteKind kind, unsigned colors,
                                                            ForcedColors forced_kind) {
  const Palette forced = forced_colors(forced_kind);
  const std::size_t n = std::clamp(colors, 2u, 256u);
  const std::size_t budget = n > forced.size() ? n - forced.size() : 0;
  const auto distinct = histogram(pixels);
  const auto distinct_colors = [&] {
    Palette out;
    out.reserve(distinct.size());
    for (const auto& [c, count] : distinct) out.push_back(c);
    return out;
  };
  Palette candidates;
  switch (kind) {
    case PaletteKind::Exact:
      if (distinct.size() > 256)
        return std::unexpected(AlgoError{
            AlgoErrorCode::TooManyColours,
            fmt::format("the image has {} colours; Exact needs 256 or fewer", distinct.size())});
      candidates = distinct_colors();
      break;
    case PaletteKind::SystemMac: candidates = mac_palette(); break;
    case PaletteKind::SystemWindows: candidates = windows_palette(); break;
    case PaletteKind::Web: candidates = web_palette(); break;
    case PaletteKind::Uniform:
      candidates = uniform_palette(static_cast<unsigned>(std::max<std::size_t>(budget, 8)));
      break;
    case PaletteKind::Perceptual:
    case PaletteKind::Selective:
    case PaletteKind::Adaptive: {
      if (distinct.size() <= budget) {
        candidates = distinct_colors();
        break;
      }
      const bool lab = kind != PaletteKind::Adaptive;
      std::vector<Sample> samples(distinct.size());
      corvanthel_base::pool_for(std::size_t{0}, distinct.size(), [&](std::size_t i) {
        const auto& [c, count] = distinct[i];
        Coords coords{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
        if (lab)
          coords = corvanthel_color::convert::srgb_to_lab(coords[0] / 255.0f, coords[1] / 255.0f,
                                                          coords[2] / 255.0f);
        samples[i] = {coords, count};
      });
      std::vector<Coords> centroids = median_cut(samples, static_cast<unsigned>(budget));
      kmeans(samples, centroids, lab ? 4 : 2);
      for (const Coords& c : centroids) {
        Rgb8 e{};
        if (lab) {
          const auto rgb = corvanthel_color::convert::lab_to_srgb(c[0], c[1], c[2]);
          e = {byte_of(rgb[0]), byte_of(rgb[1]), byte_of(rgb[2])};
        } else {
          e = {byte_of_scaled(c[0]), byte_of_scaled(c[1]), byte_of_scaled(c[2])};
        }
        if (kind == PaletteKind::Selective) {
          // Colours within 10 of a web level on every channel take that level.
          Rgb8 web{};
          bool near = true;
          for (std::size_t a = 0; a < 3; ++a) {
            const int w = std::min(255, (e[a] + 25) / 51 * 51);
            web[a] = static_cast<std::uint8_t>(w);
            near = near && std::abs(e[a] - w) <= 10;
          }
          if (near) e = web;
        }
        candidates.push_back(e);
      }
      break;
    }
  }
  Palette out = forced;
  for (const Rgb8& c : candidates) {
    if (out.size() >= 256) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  if (kind == PaletteKind::Uniform || kind == PaletteKind::Perceptual ||
      kind == PaletteKind::Selective || kind == PaletteKind::Adaptive)
    out.resize(std::min(out.size(), std::max(n, forced.size())));
  if (out.empty()) out.push_back({0, 0, 0});
  return out;
}

std::vector<std::uint8_t> quantize(std::span<Rgba> pixels, std::size_t width,
                                   const Palette& palette, DitherKind dither,
                                   std::optional<std::uint8_t> transparent, float amount) {
  std::vector<std::uint8_t> indices(pixels.size(), 0);
  if (pixels.empty() || palette.empty() || width == 0) return indices;
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const float spread =
      a * std::min(1.0f / std::max(std::cbrt(static_cast<float>(palette.size())), 1.0f), 0.5f);
  const Nearest nearest(palette, pixels.size() >= 4096);
  const std::size_t rows = (pixels.size() + width - 1) / width;
  // Handles the pixel at `i` with the colour offset `offset` (per channel); false when the pixel
  // was left alone or made transparent. `value` receives the clamped colour before scaling.
  // The entries' bytes divided by 255, once.
  std::vector<Coords> unit(palette.size());
  for (std::size_t e = 0; e < palette.size(); ++e)
    for (std::size_t c = 0; c < 3; ++c) unit[e][c] = static_cast<float>(palette[e][c]) / 255.0f;
  const auto map = [&](std::size_t i, const Coords& offset, Coords& value, std::uint8_t& entry) {
    Rgba& p = pixels[i];
    if (transparent && p[3] < 0.5f) {
      indices[i] = *transparent;
      p = {0, 0, 0, 0};
      return false;
    }
    if (!transparent && p[3] <= 0.0f) return false;
    Coords scaled{};
    for (std::size_t c = 0; c < 3; ++c) {
      value[c] = std::clamp(p[c] + offset[c], 0.0f, 1.0f);
      scaled[c] = value[c] * 255.0f;
    }
    entry = static_cast<std::uint8_t>(nearest.find(scaled));
    indices[i] = entry;
    const Coords& e = unit[entry];
    p = {e[0], e[1], e[2], transparent ? 1.0f : p[3]};
    return true;
  };
  if (dither == DitherKind::Diffusion) {
    diffuse(pixels.size(), width, [&](std::size_t i, const Coords& offset, Coords& err) {
      Coords value{};
      std::uint8_t entry = 0;
      if (!map(i, offset, value, entry)) return false;
      for (std::size_t c = 0; c < 3; ++c) err[c] = a * (value[c] - unit[entry][c]);
      return true;
    });
    return indices;
  }
  corvanthel_base::pool_for(std::size_t{0}, rows, [&](std::size_t y) {
    const std::size_t end = std::min(pixels.size(), (y + 1) * width);
    for (std::size_t i = y * width; i < end; ++i) {
      const std::size_t x = i - y * width;
      float o = 0.0f;
      if (dither == DitherKind::Pattern) {
        o = spread * ((static_cast<float>(kBayer[y % 8][x % 8]) + 0.5f) * (1.0f / 64.0f) - 0.5f);
      } else if (dither == DitherKind::Noise) {
        std::uint32_t h = 0x8dbae5d9u ^ (static_cast<std::uint32_t>(y) * 0xd8163841u) ^
                          (static_cast<std::uint32_t>(x) * 0x8da6b343u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        o = (static_cast<float>(h & 0xffffu) / 65535.0f - 0.5f) * spread;
      }
      Coords value{};
      std::uint8_t entry = 0;
      map(i, Coords{o, o, o}, value, entry);
    }
  });
  return indices;
}

}  // namespace corvanthel_algo::quantize
