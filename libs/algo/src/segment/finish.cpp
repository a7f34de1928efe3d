// Mask clean-up and the finishing of a working-resolution answer into a coverage region.
#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/segment/gmm.hpp"
#include "corvanthel_algo/segment/mod.hpp"
#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::segment {

using selection::MaskRegion;

// Labels the set pixels by flood fill with an explicit stack, joining all eight neighbours, so two
// pixels that touch only at a corner share a label. Returns one label per grid pixel, where 0
// means unset, and the pixel count of each label. Labels run from 1 in the order the row scan
// first meets them.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> components(
    const std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h) {
  const std::size_t n = w * h;
  const std::size_t valid = std::min(mask.size(), n);
  // A mask shorter than the grid reads as unset past its end; extra entries beyond the grid are
  // ignored.
  auto set = [&](std::size_t i) { return i < valid && mask[i] != 0; };
  std::vector<std::uint32_t> labels(n, 0);
  // Slot 0 stands for the unset pixels and stays 0, so a label indexes sizes directly and the list
  // is never empty.
  std::vector<std::uint32_t> sizes{0};
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < valid; ++start) {
    if (!set(start) || labels[start] != 0) continue;
    const auto label = std::uint32_t(sizes.size());
    sizes.push_back(0);
    labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      ++sizes[label];
      const std::size_t x = p % w;
      const std::size_t y = p / w;
      for (std::size_t ny = (y == 0 ? 0 : y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (std::size_t nx = (x == 0 ? 0 : x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
          const std::size_t q = ny * w + nx;
          if (set(q) && labels[q] == 0) {
            // Labelled when pushed, not when popped, so a pixel enters the stack once and is
            // counted once.
            labels[q] = label;
            stack.push_back(q);
          }
        }
    }
  }
  return {std::move(labels), std::move(sizes)};
}

// Keeps whole components that hold at least one seed and drops the rest. Seeds on unset pixels
// have no effect, and the result is a 0/1 mask of the full grid size even if mask or seeds is
// shorter.
std::vector<std::uint8_t> keep_seeded(const std::vector<std::uint8_t>& mask,
                                      const std::vector<std::uint8_t>& seeds, std::size_t w,
                                      std::size_t h) {
  const auto [labels, sizes] = components(mask, w, h);
  std::vector<std::uint8_t> kept(sizes.size(), 0);
  for (std::size_t i = 0; i < std::min(seeds.size(), labels.size()); ++i)
    if (seeds[i] != 0 && labels[i] != 0) kept[labels[i]] = 1;
  std::vector<std::uint8_t> out(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) out[i] = labels[i] != 0 && kept[labels[i]];
  return out;
}

// Drops small islands first, then fills small enclosed holes. Both limits are relative: islands to
// the largest component, holes to the number of pixels left after the islands are gone.
std::vector<std::uint8_t> clean_mask(const std::vector<std::uint8_t>& mask, std::size_t w,
                                     std::size_t h, float min_island_fraction,
                                     float max_hole_fraction) {
  const auto [labels, sizes] = components(mask, w, h);
  const std::size_t n = labels.size();
  std::vector<std::uint8_t> kept(n, 0);
  // Safe to dereference because components always returns slot 0; a largest size of 0 means that
  // no pixel was set.
  const std::uint32_t largest = *std::max_element(sizes.begin(), sizes.end());
  if (largest == 0) return kept;

  // Rounded up: with a fraction of 0.1 and a largest component of 25 pixels, 2.5 becomes 3, so
  // islands of 1 or 2 pixels go.
  const double min_size = std::ceil(double(min_island_fraction * float(largest)));
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] != 0 && double(sizes[labels[i]]) >= min_size) {
      kept[i] = 1;
      ++count;
    }
  // Rounded down: a fraction of 0.1 with 45 kept pixels gives 4, so a 5-pixel hole stays open. The
  // count is taken before any filling, so filled holes do not raise the limit for later ones.
  const float limit = std::floor(max_hole_fraction * float(count));

  // 4-connected components of the complement; those that reach the border are background.
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::size_t> stack;
  std::vector<std::size_t> piece;
  for (std::size_t start = 0; start < n; ++start) {
    // Dropped islands are no longer in kept, so one lying inside a hole is counted and filled as
    // part of that hole.
    if (kept[start] || seen[start]) continue;
    seen[start] = 1;
    stack.push_back(start);
    piece.clear();
    bool border = false;
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      piece.push_back(p);
      const std::size_t x = p % w;
      const std::size_t y = p / w;
      border = border || x == 0 || y == 0 || x + 1 == w || y + 1 == h;
      auto visit = [&](std::size_t q) {
        if (!kept[q] && !seen[q]) {
          seen[q] = 1;
          stack.push_back(q);
        }
      };
      // Only the four side neighbours are followed, the counterpart of the 8-connected islands: a
      // diagonal line of kept pixels closes off a hole, and the fill cannot leak through its
      // corners.
      if (x > 0) visit(p - 1);
      if (x + 1 < w) visit(p + 1);
      if (y > 0) visit(p - w);
      if (y + 1 < h) visit(p + w);
    }
    // The fill waits until the whole piece is collected, since its size and whether it reaches the
    // border are known only then.
    if (!border && float(piece.size()) <= limit)
      for (std::size_t p : piece) kept[p] = 1;
  }
  return kept;
}

namespace {

// The softened value of a pixel of value v whose 3 × 3 block sums to `sum`.
std::uint8_t softened(unsigned sum, std::uint8_t v) {
  // 2295 is 9 × 255, so the block mean is scaled to 0 to 0.5, and pixels from 128 up are lifted
  // into the upper half. A lone 255 among zeros becomes 142 and each of its neighbours 14, so the
  // two sides of an edge stay on their own side of the middle.
  float m = float(sum) / 2295.0f * 0.5f;
  if (v >= 128) m += 0.5f;
  return std::uint8_t(std::min(255.0f, std::round(m * 255.0f)));
}

// One pixel of the snapshot, its block positions outside the grid taking the pixel's own value.
void soften_at(const std::vector<std::uint8_t>& snap, std::size_t w, std::size_t h, std::size_t x,
               std::size_t y, std::uint8_t& out) {
  const std::uint8_t v = snap[y * w + x];
  unsigned sum = 0;
  bool uniform = true;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::ptrdiff_t yy = std::ptrdiff_t(y) + dy;
      const std::ptrdiff_t xx = std::ptrdiff_t(x) + dx;
      const bool inside = yy >= 0 && xx >= 0 && yy < std::ptrdiff_t(h) && xx < std::ptrdiff_t(w);
      const std::uint8_t s = inside ? snap[std::size_t(yy) * w + std::size_t(xx)] : v;
      sum += s;
      uniform = uniform && s == v;
    }
  // A uniform block is left as it is, because the formula would shift flat partial coverage: an
  // even 100 would turn into 50.
  if (!uniform) out = softened(sum, v);
}

}  // namespace

// Softens the edges of a coverage grid in place. Only whole rows present in the data are handled;
// a partial last row is left unchanged.
void antialias_u8(std::vector<std::uint8_t>& coverage, std::size_t w, std::size_t h) {
  if (w == 0) return;
  h = std::min(h, coverage.size() / w);
  if (h == 0) return;
  // Every block is read from this copy, so a row never sees values already softened in a
  // neighbouring row and the order of the rows does not matter.
  const std::vector<std::uint8_t> snap(coverage.begin(), coverage.begin() + std::ptrdiff_t(w * h));
  photo_util::par_rows(
      std::span(coverage.data(), w * h), w, [&](std::size_t y, std::span<std::uint8_t> row) {
        // The first and last rows, and grids without inner columns, have block positions outside
        // the grid, which the fast path below does not check for.
        if (y == 0 || y + 1 == h || w < 3) {
          for (std::size_t x = 0; x < w; ++x) soften_at(snap, w, h, x, y, row[x]);
          return;
        }
        soften_at(snap, w, h, 0, y, row[0]);
        soften_at(snap, w, h, w - 1, y, row[w - 1]);
        // Inner pixels, in runs: the column sums, minima and maxima of the three rows first, so
        // that a pixel whose block is uniform is passed over after two comparisons.
        const std::uint8_t* up = &snap[(y - 1) * w];
        const std::uint8_t* mid = &snap[y * w];
        const std::uint8_t* down = &snap[(y + 1) * w];
        constexpr std::size_t kRun = 256;
        // Two columns more than a run, because the first and last pixel of the run also need the
        // column on their outer side.
        std::array<std::uint16_t, kRun + 2> sum{};
        std::array<std::uint8_t, kRun + 2> lo{};
        std::array<std::uint8_t, kRun + 2> hi{};
        for (std::size_t x0 = 1; x0 + 1 < w; x0 += kRun) {
          // The last run stops before the final column. For w = 600 the runs cover columns 1 to
          // 256, 257 to 512 and 513 to 598.
          const std::size_t n = std::min(kRun, w - 1 - x0);
          for (std::size_t i = 0; i < n + 2; ++i) {
            const std::size_t c = x0 - 1 + i;
            // At most 3 × 255 = 765, which fits 16 bits.
            sum[i] = std::uint16_t(up[c] + mid[c] + down[c]);
            lo[i] = std::min({up[c], mid[c], down[c]});
            hi[i] = std::max({up[c], mid[c], down[c]});
          }
          for (std::size_t i = 0; i < n; ++i) {
            // The maximum equals the minimum only if all nine values are the same, which is the
            // same test as in soften_at.
            if (std::max({hi[i], hi[i + 1], hi[i + 2]}) == std::min({lo[i], lo[i + 1], lo[i + 2]}))
              continue;
            row[x0 + i] = softened(unsigned(sum[i]) + sum[i + 1] + sum[i + 2], mid[x0 + i]);
          }
        }
      });
}

// Crops a region to the bounding box of its nonzero coverage, and gives nullopt if there is none.
std::optional<MaskRegion> trim_region(const MaskRegion& region) {
  const auto n = std::size_t(region.rect.width());
  if (n == 0 || region.data.size() < n) return std::nullopt;
  // A block longer than its rectangle is read only over the rectangle's rows.
  const std::size_t rows = std::min(region.data.size() / n, std::size_t(region.rect.height()));
  std::size_t r0 = rows;
  std::size_t r1 = 0;
  std::size_t c0 = n;
  std::size_t c1 = 0;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < n; ++c)
      if (region.data[r * n + c] != 0) {
        r0 = std::min(r0, r);
        // Rows are visited in ascending order, so the latest hit is the last row; columns restart
        // on each row and need the maximum.
        r1 = r;
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
      }
  if (r0 == rows) return std::nullopt;
  // Returned as it is only if the box is already tight and the data exactly fills the rectangle;
  // otherwise the copy below makes data and rectangle agree.
  if (r0 == 0 && c0 == 0 && c1 == n - 1 && r1 == rows - 1 &&
      region.data.size() == region.rect.area())
    return region;
  MaskRegion out;
  out.data.reserve((r1 - r0 + 1) * (c1 - c0 + 1));
  for (std::size_t r = r0; r <= r1; ++r)
    out.data.insert(out.data.end(), region.data.begin() + std::ptrdiff_t(r * n + c0),
                    region.data.begin() + std::ptrdiff_t(r * n + c1 + 1));
  const Rect& e = region.rect;
  // c1 and r1 are inclusive while the rectangle's ends are exclusive, hence the + 1. With e.x0 =
  // 10, c0 = 2 and c1 = 4 the new span is 12 to 15, three columns wide.
  out.rect = {std::int32_t(e.x0 + std::int64_t(c0)), std::int32_t(e.y0 + std::int64_t(r0)),
              std::int32_t(e.x0 + std::int64_t(c1) + 1), std::int32_t(e.y0 + std::int64_t(r1) + 1)};
  return out;
}

// Turns the low-resolution mask into 0 or 255 coverage over work, lets refine_band replace the
// pixels of the tiles it returns when a foreground model is given, then softens and trims. An
// empty work rectangle or an empty result gives nullopt.
std::optional<MaskRegion> finish_region(const Sampler& sampler, const Rect& work,
                                        std::size_t factor,
                                        const std::vector<std::uint8_t>& low_mask, std::size_t lw,
                                        std::size_t lh, const std::optional<gmm::Gmm>& foreground,
                                        const gmm::Gmm& background) {
  const auto W = std::size_t(work.width());
  const auto H = std::size_t(work.height());
  MaskRegion region;
  region.rect = work;
  region.data.assign(W * H, 0);
  if (W == 0 || H == 0) return std::nullopt;
  const std::size_t low_n = std::min(low_mask.size(), lw * lh);
  auto low = [&](std::size_t i) -> std::uint8_t { return i < low_n ? low_mask[i] : 0; };

  if (factor > 1 && lw > 0 && lh > 0) {
    // Marks low-resolution cells with a differing value among their eight neighbours, on both
    // sides of an edge; refine_band receives this map.
    std::vector<std::uint8_t> boundary(lw * lh, 0);
    for (std::size_t y = 0; y < lh; ++y)
      for (std::size_t x = 0; x < lw; ++x) {
        const std::uint8_t v = low(y * lw + x);
        bool edge = false;
        for (std::size_t ny = (y == 0 ? 0 : y - 1); ny <= std::min(lh - 1, y + 1) && !edge; ++ny)
          for (std::size_t nx = (x == 0 ? 0 : x - 1); nx <= std::min(lw - 1, x + 1); ++nx)
            if (low(ny * lw + nx) != v) edge = true;
        boundary[y * lw + x] = edge;
      }
    photo_util::par_rows(std::span(region.data), W,
                         [&](std::size_t y, std::span<std::uint8_t> row) {
                           // Clamped so that pixels past the last full cell reuse the last one:
                           // with factor 4 and lh = 5, row 21 reads cell row 4.
                           const std::size_t ly = std::min(lh - 1, y / factor);
                           for (std::size_t x = 0; x < W; ++x)
                             row[x] = low(ly * lw + std::min(lw - 1, x / factor)) == 1 ? 255 : 0;
                         });
    if (foreground) {
      // Filled up with zeros to the full lw × lh, as low_mask may be shorter.
      std::vector<std::uint8_t> padded(lw * lh, 0);
      for (std::size_t i = 0; i < low_n; ++i) padded[i] = low_mask[i];
      for (const auto& [t, flags] :
           refine_band(sampler, work, factor, padded, boundary, lw, lh, *foreground, background)) {
        const auto tw = std::size_t(t.width());
        for (std::size_t r = 0; r < std::size_t(t.height()); ++r) {
          // Tiles share the coordinates of work, so its origin is subtracted. With work at (100,
          // 50), W = 200 and a tile at (110, 52), tile row 1 starts at 3 × 200 + 10 = 610. A tile
          // has to lie within work for this index to hold.
          const std::size_t base = std::size_t(std::int64_t(t.y0) - work.y0 + std::int64_t(r)) * W +
                                   std::size_t(std::int64_t(t.x0) - work.x0);
          // Zero flags are written too, so refinement can clear pixels that the enlarged mask had
          // set.
          for (std::size_t c = 0; c < tw; ++c) region.data[base + c] = flags[r * tw + c] ? 255 : 0;
        }
      }
    }
  } else {
    for (std::size_t i = 0; i < std::min(low_mask.size(), W * H); ++i)
      region.data[i] = low_mask[i] != 0 ? 255 : 0;
  }
  // Softening comes before trimming because it spreads coverage one pixel outwards. Trimmed first,
  // a lone pixel would be a uniform 1 × 1 grid and stay a hard 255.
  antialias_u8(region.data, W, H);
  return trim_region(region);
}

}  // namespace corvanthel_algo::segment
