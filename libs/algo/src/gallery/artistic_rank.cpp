// The gallery kit's order-statistic filters: ranks over boxes and slanted runs, weighted
// percentiles over clipped squares and discs, and the most frequent value of a window.
#include <immintrin.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "corvanthel_algo/artistic_px8.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx::px8 {

namespace {

// Counts of the 256 levels and of their 16 blocks of 16, so that a rank takes at most 16 coarse
// and 16 fine steps.
template <typename Count>
struct LevelCounts {
  // Both arrays hold the same counts at two grains, so they have to change together: level 200
  // belongs to block 12, levels 192 to 207. The queries choose a block from coarse and then scan
  // fine without a bound, relying on a block with a count to hold a level with one.
  std::array<Count, 256> fine{};
  std::array<Count, 16> coarse{};

  void add(std::uint8_t v, Count w) {
    fine[v] += w;
    coarse[v >> 4] += w;
  }
  // The weight must be the one the value was added with. Count is unsigned, so taking out more
  // than went in would wrap to a huge count.
  void remove(std::uint8_t v, Count w) {
    fine[v] -= w;
    coarse[v >> 4] -= w;
  }
  // The smallest level whose cumulative count reaches k (k ≥ 1); 255 when none does.
  [[nodiscard]] std::uint8_t kth(std::uint64_t k) const {
    // With a count of 3 at level 5, 4 at level 20 and k = 5, block 0 is passed with below = 3,
    // block 1 brings the sum to 7, and the fine scan walks from 16 to 20.
    std::uint64_t below = 0;
    std::size_t block = 0;
    while (block < 16 && below + coarse[block] < k) below += coarse[block++];
    if (block == 16) return 255;
    std::size_t v = block * 16;
    while (below + fine[v] < k) below += fine[v++];
    return static_cast<std::uint8_t>(v);
  }
  // Needs at least one counted value. On empty counts the block index would step below 0 and wrap;
  // rank_pick returns before calling this when the total is 0.
  [[nodiscard]] std::uint8_t largest() const {
    std::size_t block = 15;
    while (coarse[block] == 0) --block;
    std::size_t v = block * 16 + 15;
    while (fine[v] == 0) --v;
    return static_cast<std::uint8_t>(v);
  }
  // Has the same precondition as largest: with nothing counted the scan would run past block 15.
  [[nodiscard]] std::uint8_t smallest() const {
    std::size_t block = 0;
    while (coarse[block] == 0) ++block;
    std::size_t v = block * 16;
    while (fine[v] == 0) ++v;
    return static_cast<std::uint8_t>(v);
  }
};

// ceil(rank) as a count, capped at 2^32 − 1; 0 for a rank of 0 or below or not a number.
std::uint64_t rank_count(double rank) {
  // Written as a negated comparison so that a NaN rank, for which every ordered comparison is
  // false, also gives 0.
  if (!(rank > 0.0)) return 0;
  // The cap comes before the cast so that an infinite rank still converts to a defined integer. A
  // rank of 12.2 gives 13.
  return static_cast<std::uint64_t>(std::min(std::ceil(rank), 4294967295.0));
}

// Clamping an index repeats the edge row or column for windows that reach outside the plane. n
// must be at least 1, because with 0 the upper bound of −1 would lie below the lower one.
std::size_t rank_clamp(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

// The rank of a weighted percentile p over a total weight: trunc(p × total + 0.5), at least 0
// and at most total − 1, so the value found is always one the window holds.
std::uint64_t percentile_rank(double p, std::uint64_t total) {
  // With p = 0.25 and total = 9 this is trunc(2.75) = 2, and callers add 1 to get kth's 1-based
  // count, the third smallest. With p = 1 it is 9, which the last line brings down to 8, so the
  // ninth and largest is found.
  const double t = std::trunc(p * double(total) + 0.5);
  if (!(t > 0.0)) return 0;
  // total must not be 0 here, or total − 1 would wrap. The inner limit of 1.8e19 stays below 2^64,
  // so the cast is defined for huge products.
  return std::min(static_cast<std::uint64_t>(std::min(t, 1.8e19)), total - 1);
}

// Gives no value when the window's weights add up to 0, which happens where every weight under it
// is 0. This check also protects largest and smallest from empty counts.
std::optional<std::uint8_t> rank_pick(const LevelCounts<std::uint64_t>& counts, std::uint64_t total,
                                      ClipMode mode) {
  if (total == 0) return std::nullopt;
  switch (mode.kind) {
    case ClipMode::Kind::Maximum: return counts.largest();
    case ClipMode::Kind::Minimum: return counts.smallest();
    case ClipMode::Kind::Percentile: break;
  }
  return counts.kth(percentile_rank(mode.p, total) + 1);
}

}  // namespace

Plane rank_rect(const Plane& plane, std::size_t width, std::size_t height, std::size_t box_width,
                std::size_t box_height, double rank) {
  // A rank beyond the box size is capped to it and so gives the maximum, while an empty box makes
  // k 0 and the result all zeros. The capped k can always be reached, since the window holds
  // exactly box_width × box_height values at every pixel.
  const std::uint64_t k =
      std::min<std::uint64_t>(std::uint64_t(box_width) * box_height, rank_count(rank));
  if (width == 0 || height == 0 || k == 0) return Plane(width * height, 0);
  Plane out(width * height);
  const auto bw = std::ptrdiff_t(box_width), bh = std::ptrdiff_t(box_height);
  for_rows(height, [&](std::size_t y) {
    // The clamped row pointers are found once per output row, and a row repeated at the top or
    // bottom edge appears several times and counts each time.
    std::vector<const std::uint8_t*> rows(box_height);
    for (std::ptrdiff_t j = 0; j < bh; ++j)
      rows[std::size_t(j)] =
          plane.data() + rank_clamp(std::ptrdiff_t(y) - bh / 2 + j, height) * width;
    LevelCounts<std::uint32_t> counts;
    // An even box reaches one further to the left: a width of 4 covers columns x − 2 to x + 1, a
    // width of 5 covers x − 2 to x + 2.
    for (std::ptrdiff_t i = 0; i < bw; ++i) {
      const std::size_t col = rank_clamp(i - bw / 2, width);
      for (const std::uint8_t* row : rows) counts.add(row[col], 1);
    }
    std::uint8_t* dst = out.data() + y * width;
    dst[0] = counts.kth(k);
    for (std::size_t x = 1; x < width; ++x) {
      // Sliding by one pixel changes one column at each side. For a width of 5 at x = 10, column 7
      // leaves and column 12 enters, giving 8 to 12.
      const std::size_t leaving = rank_clamp(std::ptrdiff_t(x) - 1 - bw / 2, width);
      const std::size_t entering = rank_clamp(std::ptrdiff_t(x) - bw / 2 + bw - 1, width);
      // Both columns clamp to the same one when the plane is a single column wide, or when the
      // whole move happens beyond an edge; the update would cancel itself out.
      if (leaving != entering) {
        for (const std::uint8_t* row : rows) {
          counts.remove(row[leaving], 1);
          counts.add(row[entering], 1);
        }
      }
      dst[x] = counts.kth(k);
    }
  });
  return out;
}

// Each plane map_rgb hands over is ranked on its own, so an output pixel can combine values from
// different pixels of the box.
Img rank_rect_rgb(const Img& img, std::size_t box_width, std::size_t box_height, double rank) {
  return Img::map_rgb(img, [&](const Plane& p) {
    return rank_rect(p, img.width, img.height, box_width, box_height, rank);
  });
}

Plane rank_dir(const Plane& plane, std::size_t width, std::size_t height, std::size_t rows,
               std::size_t run, bool slant, double rank) {
  // Unlike rank_rect, a rank larger than the window is not capped: the result is then all zeros.
  // The size test also catches zero rows or a zero run, as k is at least 1 by then.
  const std::uint64_t k = rank_count(rank);
  if (width == 0 || height == 0 || k == 0 || std::uint64_t(rows) * run < k)
    return Plane(width * height, 0);
  Plane out(width * height);
  // The runs shift by one column per row and together span a + n − 1 columns, centred on the
  // pixel. With 3 rows and a run of 5 the span is 7: slanted runs start at −1, −2 and −3 from top
  // to bottom, the others at −3, −2 and −1.
  const auto a = std::ptrdiff_t(rows), n = std::ptrdiff_t(run);
  // The first column of run j of pixel 0's window; pixel x's is x further right.
  const auto start = [&](std::ptrdiff_t j) { return (slant ? a - 1 - j : j) - (a + n - 1) / 2; };
  for_rows(height, [&](std::size_t y) {
    std::vector<const std::uint8_t*> src(rows);
    for (std::ptrdiff_t j = 0; j < a; ++j)
      src[std::size_t(j)] =
          plane.data() + rank_clamp(std::ptrdiff_t(y) + j - a / 2, height) * width;
    // The first window is counted in full with edge columns repeated, so every window holds rows ×
    // run values and k can be reached.
    LevelCounts<std::uint32_t> counts;
    for (std::ptrdiff_t j = 0; j < a; ++j)
      for (std::ptrdiff_t i = 0; i < n; ++i)
        counts.add(src[std::size_t(j)][rank_clamp(start(j) + i, width)], 1);
    std::uint8_t* dst = out.data() + y * width;
    dst[0] = counts.kth(k);
    for (std::size_t x = 1; x < width; ++x) {
      for (std::ptrdiff_t j = 0; j < a; ++j) {
        // Each run slides separately because its columns differ from row to row: the value at its
        // old first column leaves and the one n columns further on enters.
        const std::ptrdiff_t first = std::ptrdiff_t(x) - 1 + start(j);
        const std::uint8_t leaving = src[std::size_t(j)][rank_clamp(first, width)];
        const std::uint8_t entering = src[std::size_t(j)][rank_clamp(first + n, width)];
        // This compares the byte values, not the columns, so flat areas skip the update as well as
        // clamped edges.
        if (leaving != entering) {
          counts.remove(leaving, 1);
          counts.add(entering, 1);
        }
      }
      dst[x] = counts.kth(k);
    }
  });
  return out;
}

Img rank_dir_rgb(const Img& img, std::size_t rows, std::size_t run, bool slant, double rank) {
  return Img::map_rgb(img, [&](const Plane& p) {
    return rank_dir(p, img.width, img.height, rows, run, slant, rank);
  });
}

namespace {

// The clipped window's rows for one image row, with the weights read only when there are any;
// the rank a percentile asks for is worked out again only when the window's total changes.
template <bool kWeighted>
void clipped_row(const Plane& plane, const Plane* weights, std::size_t width, std::size_t height,
                 std::ptrdiff_t r, ClipMode mode, std::size_t y, std::optional<std::uint8_t>* out) {
  // The window is cut off at the border instead of repeating edge pixels. Clamping both ends gives
  // exactly the rows inside the plane, since row y itself is always among them.
  const std::size_t y0 = rank_clamp(std::ptrdiff_t(y) - r, height);
  const std::size_t y1 = rank_clamp(std::ptrdiff_t(y) + r, height);
  LevelCounts<std::uint64_t> counts;
  std::uint64_t total = 0;
  const auto add = [&](std::size_t x) {
    for (std::size_t j = y0; j <= y1; ++j) {
      const std::size_t i = j * width + x;
      // The weights pointer is dereferenced only in the weighted instantiation, so the unweighted
      // one may be given null.
      const std::uint64_t w = kWeighted ? (*weights)[i] : 1u;
      counts.add(plane[i], w);
      total += w;
    }
  };
  const auto remove = [&](std::size_t x) {
    for (std::size_t j = y0; j <= y1; ++j) {
      const std::size_t i = j * width + x;
      const std::uint64_t w = kWeighted ? (*weights)[i] : 1u;
      counts.remove(plane[i], w);
      total -= w;
    }
  };
  // Pixel 0's window reaches columns 0 to r, or to the last column when the plane is narrower.
  for (std::size_t x = 0; x <= rank_clamp(r, width); ++x) add(x);
  // ranked_total starts at 0, a total that never gets as far as the comparison, so the first
  // window with any weight always works out its k.
  std::uint64_t ranked_total = 0, k = 0;
  for (std::size_t x = 0; x < width; ++x) {
    if (x != 0) {
      // A column is removed only if it was inside the plane and added only if it exists, so each
      // add is matched by at most one remove. With r = 2, nothing leaves until x = 3, when column
      // 0 does.
      if (std::ptrdiff_t(x) - r - 1 >= 0) remove(std::size_t(std::ptrdiff_t(x) - r - 1));
      if (std::ptrdiff_t(x) + r < std::ptrdiff_t(width)) add(x + std::size_t(r));
    }
    if (total == 0) {
      out[x] = std::nullopt;
    } else if (mode.kind == ClipMode::Kind::Percentile) {
      if (total != ranked_total) {
        ranked_total = total;
        k = percentile_rank(mode.p, total) + 1;
      }
      out[x] = counts.kth(k);
    } else {
      out[x] = rank_pick(counts, total, mode);
    }
  }
}

// The unweighted clipped window of pixel (x, y) counted afresh.
std::optional<std::uint8_t> clipped_pixel(const Plane& plane, std::size_t width, std::size_t height,
                                          std::ptrdiff_t r, ClipMode mode, std::size_t x,
                                          std::size_t y) {
  // Costs a full count per pixel, so it serves the few pixels at the ends of a row where the
  // sorted path cannot run. Its window and rank rule are those of clipped_row, which keeps the two
  // paths in agreement.
  LevelCounts<std::uint64_t> counts;
  std::uint64_t total = 0;
  const std::size_t y0 = rank_clamp(std::ptrdiff_t(y) - r, height);
  const std::size_t y1 = rank_clamp(std::ptrdiff_t(y) + r, height);
  const std::size_t x0 = rank_clamp(std::ptrdiff_t(x) - r, width);
  const std::size_t x1 = rank_clamp(std::ptrdiff_t(x) + r, width);
  for (std::size_t j = y0; j <= y1; ++j)
    for (std::size_t i = x0; i <= x1; ++i) {
      counts.add(plane[j * width + i], 1);
      ++total;
    }
  return rank_pick(counts, total, mode);
}

// Unweighted squares of radius 1 to this sort their values 32 pixels at a time inside the image.
constexpr std::ptrdiff_t kSortedRadius = 3;

// The compare-exchanges of Batcher's odd-even merge sort of n (a power of two) values.
std::vector<std::pair<std::uint8_t, std::uint8_t>> merge_network(std::size_t n) {
  // The order of the pairs matters, and each pair names the lower slot first, where the smaller
  // value goes. For n = 4 the list is (0,1), (2,3), (0,2), (1,3), (1,2).
  std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
  for (std::size_t p = 1; p < n; p <<= 1)
    for (std::size_t k = p; k >= 1; k >>= 1)
      for (std::size_t j = k % p; j + k < n; j += 2 * k)
        for (std::size_t i = 0; i < std::min(k, n - j - k); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
            pairs.emplace_back(std::uint8_t(i + j), std::uint8_t(i + j + k));
  return pairs;
}

const std::vector<std::pair<std::uint8_t, std::uint8_t>>& network_for(std::size_t n) {
  // Built once on first use and then only read, so the row tasks can share the returned reference.
  // An n other than 16 or 32 gets the network for 64.
  static const std::array<std::vector<std::pair<std::uint8_t, std::uint8_t>>, 3> networks = {
      merge_network(16), merge_network(32), merge_network(64)};
  return networks[n == 16 ? 0 : n == 32 ? 1 : 2];
}

// The k-th smallest (1-based) of the (2r + 1)^2 square around each of the pixels x0 .. x0 + 31
// of row y, every one of whose squares lies inside the plane: the square's values sorted by the
// network with the slots past them holding 255.
__attribute__((target("avx2"))) void sorted_rank32(
    const std::uint8_t* plane, std::size_t width, std::size_t y, std::size_t x0, std::size_t r,
    std::size_t k, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs,
    std::size_t slots, std::uint8_t* out) {
  // Byte lane l of every register belongs to pixel x0 + l, and each register holds one neighbour
  // position for all 32 pixels. Sorting across registers thus sorts 32 squares at once without
  // moving bytes between lanes.
  alignas(32) __m256i v[64];
  const std::size_t side = 2 * r + 1;
  std::size_t n = 0;
  for (std::size_t j = 0; j < side; ++j) {
    // The loads overlap, each starting one column after the last, and the final one ends at column
    // x0 + r + 31, which has to lie inside the row.
    const std::uint8_t* row = plane + (y + j - r) * width + x0 - r;
    for (std::size_t i = 0; i < side; ++i)
      v[n++] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
  }
  // The padding is the largest byte value, so it cannot push a real value out of the first side ×
  // side slots, and k, at most that many, still finds the square's own rank.
  for (; n < slots; ++n) v[n] = _mm256_set1_epi8(char(-1));
  for (const auto& [a, b] : pairs) {
    // The minimum waits in lo because the maximum on the next line still needs the old v[a].
    const __m256i lo = _mm256_min_epu8(v[a], v[b]);
    v[b] = _mm256_max_epu8(v[a], v[b]);
    v[a] = lo;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v[k - 1]);
}

}  // namespace

std::vector<std::optional<std::uint8_t>> clipped_plane(const Plane& plane, const Plane* weights,
                                                       std::size_t width, std::size_t height,
                                                       std::size_t radius, ClipMode mode) {
  std::vector<std::optional<std::uint8_t>> out(width * height);
  // A radius equal to the longer side already covers the whole plane from any pixel, so the cap
  // leaves the result unchanged and keeps 2r + 1 and the signed index sums small.
  const auto r = std::ptrdiff_t(std::min<std::size_t>(radius, std::max(width, height)));
  const auto side = std::size_t(2 * r + 1);
  // The width condition leaves room for at least one block of 32 between the two margins, and the
  // level check is needed because sorted_rank32 uses AVX2 instructions.
  if (!weights && r > 0 && r <= kSortedRadius && width >= side + 32 && height >= side &&
      kit_levels().current() == corvanthel_base::simd::Level::Avx2) {
    // Away from the edges the clipped window is the whole square, the same count of pixels
    // everywhere, whose rank the sorted square gives; the rows and columns within r of an edge,
    // and the few pixels past the last 32, count their clipped windows.
    const std::uint64_t total = std::uint64_t(side) * side;
    // Every mode becomes a 1-based place in the sorted square. For radius 1 the total is 9, so the
    // maximum is place 9 and the minimum place 1.
    const std::uint64_t k = mode.kind == ClipMode::Kind::Maximum ? total
                            : mode.kind == ClipMode::Kind::Minimum
                                ? 1
                                : percentile_rank(mode.p, total) + 1;
    // Radii 1, 2 and 3 give 9, 25 and 49 values, sorted in 16, 32 and 64 slots.
    const std::size_t slots = total <= 16 ? 16 : total <= 32 ? 32 : 64;
    const auto& pairs = network_for(slots);
    const auto ur = std::size_t(r);
    for_rows(height, [&](std::size_t y) {
      std::optional<std::uint8_t>* row = out.data() + y * width;
      if (y < ur || y + ur >= height) {
        clipped_row<false>(plane, nullptr, width, height, r, mode, y, row);
        return;
      }
      std::size_t x = 0;
      for (; x < ur; ++x) row[x] = clipped_pixel(plane, width, height, r, mode, x, y);
      alignas(32) std::uint8_t ranked[32];
      // With width = 40 and r = 3, one block covers pixels 3 to 34; the next would need 35 + 32 +
      // 3 columns, so 35 to 39 are counted one by one.
      for (; x + 32 + ur <= width; x += 32) {
        sorted_rank32(plane.data(), width, y, x, ur, std::size_t(k), pairs, slots, ranked);
        for (std::size_t i = 0; i < 32; ++i) row[x + i] = ranked[i];
      }
      for (; x < width; ++x) row[x] = clipped_pixel(plane, width, height, r, mode, x, y);
    });
    return out;
  }
  for_rows(height, [&](std::size_t y) {
    if (weights)
      clipped_row<true>(plane, weights, width, height, r, mode, y, out.data() + y * width);
    else
      clipped_row<false>(plane, weights, width, height, r, mode, y, out.data() + y * width);
  });
  return out;
}

Img clipped_rank_rgb(const Img& img, std::size_t radius, ClipMode mode) {
  // Starting from a copy lets a pixel whose window has no weight keep its own colour, since apply
  // skips empty results.
  Img out = Img::copy(img);
  if (radius == 0 || img.pixels() == 0) return out;
  const Plane alpha = img.channel(3);
  // A fully opaque image goes through the unweighted path, the one that can sort squares, and its
  // alpha needs no pass because any rank of values that are all 255 is 255.
  const bool opaque = std::all_of(alpha.begin(), alpha.end(), [](auto a) { return a == 255; });
  const auto apply = [&](std::size_t c, const Plane* weights, ClipMode m) {
    // Values are read from img and written to out, one byte position per channel, so the three
    // parallel calls neither see nor overwrite each other's results.
    const auto values = clipped_plane(img.channel(c), weights, img.width, img.height, radius, m);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i]) out.data[i * 4 + c] = *values[i];
  };
  const Plane* weights = opaque ? nullptr : &alpha;
  tbb::parallel_invoke([&] { apply(0, weights, mode); }, [&] { apply(1, weights, mode); },
                       [&] { apply(2, weights, mode); });
  if (!opaque) {
    // Alpha takes the opposite extreme of the colours, and for a percentile its median setting of
    // 0.5 whatever p was. The tests read mode rather than turned, otherwise the second swap would
    // undo the first.
    ClipMode turned = mode;
    if (mode.kind == ClipMode::Kind::Percentile) turned.p = 0.5;
    if (mode.kind == ClipMode::Kind::Maximum) turned.kind = ClipMode::Kind::Minimum;
    if (mode.kind == ClipMode::Kind::Minimum) turned.kind = ClipMode::Kind::Maximum;
    apply(3, nullptr, turned);
  }
  return out;
}

std::vector<std::optional<std::uint8_t>> disc_percentile(
    const Plane& plane, const Plane* weights, std::size_t width, std::size_t height,
    const std::vector<std::size_t>& half_widths, double p) {
  std::vector<std::optional<std::uint8_t>> out(width * height);
  if (half_widths.empty()) return out;
  // half_widths lists one half width per disc row from top to bottom. Its length must be odd,
  // because dy + r runs from 0 to 2r: five entries give r = 2 and indices 0 to 4.
  const auto r = std::ptrdiff_t(half_widths.size() / 2);
  const ClipMode mode{ClipMode::Kind::Percentile, p};
  for_rows(height, [&](std::size_t y) {
    LevelCounts<std::uint64_t> counts;
    std::uint64_t total = 0;
    const auto touch = [&](std::ptrdiff_t x, std::ptrdiff_t yy, bool adding) {
      // Columns outside the plane are ignored for adding and removing alike, so a value that never
      // entered is never taken out.
      if (x < 0 || x >= std::ptrdiff_t(width)) return;
      const std::size_t i = std::size_t(yy) * width + std::size_t(x);
      const std::uint64_t w = weights ? (*weights)[i] : 1u;
      if (w == 0) return;
      if (adding) {
        counts.add(plane[i], w);
        total += w;
      } else {
        counts.remove(plane[i], w);
        total -= w;
      }
    };
    for (std::ptrdiff_t dy = -r; dy <= r; ++dy) {
      const std::ptrdiff_t yy = std::ptrdiff_t(y) + dy;
      if (yy < 0 || yy >= std::ptrdiff_t(height)) continue;
      // A half width equal to the plane's width already reaches every column, so the cap changes
      // nothing in the window. This must match the cap in the sliding step below, or the removals
      // would miss what was added here.
      const auto hw =
          std::ptrdiff_t(std::min<std::size_t>(half_widths[std::size_t(dy + r)], width));
      for (std::ptrdiff_t dx = -hw; dx <= hw; ++dx) touch(dx, yy, true);
    }
    for (std::size_t x = 0; x < width; ++x) {
      if (x != 0) {
        for (std::ptrdiff_t dy = -r; dy <= r; ++dy) {
          const std::ptrdiff_t yy = std::ptrdiff_t(y) + dy;
          if (yy < 0 || yy >= std::ptrdiff_t(height)) continue;
          const auto hw =
              std::ptrdiff_t(std::min<std::size_t>(half_widths[std::size_t(dy + r)], width));
          // Each disc row slides by its own half width: its run from x − 1 − hw to x − 1 + hw
          // becomes x − hw to x + hw.
          touch(std::ptrdiff_t(x) - 1 - hw, yy, false);
          touch(std::ptrdiff_t(x) + hw, yy, true);
        }
      }
      out[y * width + x] = rank_pick(counts, total, mode);
    }
  });
  return out;
}

Plane mode(const Plane& plane, std::size_t width, std::size_t height, std::size_t size) {
  // Size 0 has no window to count, so it gives zeros.
  if (width == 0 || height == 0 || size == 0) return Plane(width * height, 0);
  Plane out(width * height);
  const auto c = std::ptrdiff_t(size);
  for_rows(height, [&](std::size_t y) {
    std::vector<const std::uint8_t*> rows(size);
    for (std::ptrdiff_t j = 0; j < c; ++j)
      rows[std::size_t(j)] =
          plane.data() + rank_clamp(std::ptrdiff_t(y) - c / 2 + j, height) * width;
    std::array<std::uint32_t, 256> counts{};
    for (std::ptrdiff_t i = 0; i < c; ++i) {
      const std::size_t col = rank_clamp(i - c / 2, width);
      for (const std::uint8_t* row : rows) ++counts[row[col]];
    }
    // The strict comparison in ascending order gives ties to the lowest level: with levels 40 and
    // 90 both counted 6 times, 40 wins.
    const auto rescan = [&] {
      std::size_t best = 0;
      for (std::size_t v = 1; v < 256; ++v)
        if (counts[v] > counts[best]) best = v;
      return best;
    };
    std::size_t best = rescan();
    std::uint8_t* dst = out.data() + y * width;
    dst[0] = static_cast<std::uint8_t>(best);
    for (std::size_t x = 1; x < width; ++x) {
      // Taken before the window moves, to tell afterwards whether the winner lost ground.
      const std::uint32_t before = counts[best];
      const std::size_t leaving = rank_clamp(std::ptrdiff_t(x) - 1 - c / 2, width);
      const std::size_t entering = rank_clamp(std::ptrdiff_t(x) - c / 2 + c - 1, width);
      // Edge columns repeat, so every window keeps size × size values, and each value leaving was
      // counted earlier, which keeps the unsigned counts from wrapping.
      for (const std::uint8_t* row : rows) {
        --counts[row[leaving]];
        ++counts[row[entering]];
      }
      // Levels that did not enter can only have stayed or dropped, so while the winner's count
      // holds they still cannot beat it. Once it falls, any level may lead and all 256 are
      // compared again.
      if (counts[best] >= before) {
        // Only the entered values can have overtaken the previous winner.
        for (const std::uint8_t* row : rows) {
          const std::size_t v = row[entering];
          // Equal counts go to the lower level, the same tie rule as rescan, so both branches give
          // the same winner.
          if (counts[v] > counts[best] || (counts[v] == counts[best] && v < best)) best = v;
        }
      } else {
        best = rescan();
      }
      dst[x] = static_cast<std::uint8_t>(best);
    }
  });
  return out;
}

}  // namespace corvanthel_algo::artistic_fx::px8
