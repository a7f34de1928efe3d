// The seam label map: images claim grid cells in order and split overlaps along cheapest paths.
#include <cmath>
#include <limits>

#include "corvanthel_algo/panorama.hpp"

namespace corvanthel_algo::panorama {

// Returns for each cell the index of the image that owns it, or -1 where none covers it. The order
// matters: an image takes free cells outright, but wins cells from earlier images only on its own
// side of a seam. Each used image needs a brightness for every cell that it covers.
std::vector<std::int32_t> seam_labels(std::size_t w, std::size_t h,
                                      std::span<const std::vector<float>> lums,
                                      std::span<const std::vector<std::uint8_t>> covers,
                                      std::span<const std::size_t> order) {
  const std::size_t cells = w * h;
  std::vector<std::int32_t> label(cells, -1);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const std::size_t k : order) {
    if (k >= covers.size()) continue;
    const std::vector<std::uint8_t>& cover = covers[k];
    std::vector<std::uint8_t> overlap(cells, 0);
    double ax = 0.0, ay = 0.0, ox = 0.0, oy = 0.0;
    std::size_t all = 0, over = 0;
    for (std::size_t p = 0; p < cells && p < cover.size(); ++p) {
      if (cover[p] == 0) continue;
      const double x = static_cast<double>(p % w), y = static_cast<double>(p / w);
      if (label[p] < 0) {
        label[p] = static_cast<std::int32_t>(k);
      } else {
        // The cell belongs to some earlier image, not always the same one, so the owner is looked
        // up cell by cell later.
        overlap[p] = 1;
        ox += x;
        oy += y;
        ++over;
      }
      ax += x;
      ay += y;
      ++all;
    }
    // Without an overlap there is nothing to split, and an image lying wholly on claimed cells
    // gets no share.
    if (over == 0 || over == all) continue;
    ax /= static_cast<double>(all);
    ay /= static_cast<double>(all);
    ox /= static_cast<double>(over);
    oy /= static_cast<double>(over);
    // The seam crosses the direction from the overlap's centroid to the image's. With centroids at
    // x = 20 and x = 50 on the same row, each row gets one cut and the cells right of it go to the
    // new image.
    const bool columns = std::abs(ax - ox) < std::abs(ay - oy);
    const bool beyond = columns ? oy < ay : ox < ax;
    const std::size_t lines = columns ? w : h;
    const std::size_t len = columns ? h : w;
    auto cell = [&](std::size_t line, std::size_t pos) {
      return columns ? pos * w + line : line * w + pos;
    };
    std::vector<float> cost(cells, kInf);
    std::vector<std::int64_t> pred(cells, -1);
    std::vector<std::int64_t> seam(lines, -1);
    std::vector<std::uint8_t> has(lines, 0);
    std::int64_t prev_line = -1;
    for (std::size_t line = 0; line < lines; ++line) {
      bool any = false;
      for (std::size_t pos = 0; pos < len; ++pos) {
        const std::size_t c = cell(line, pos);
        if (!overlap[c]) continue;
        any = true;
        float base = 0.0f;
        std::int64_t from = -1;
        // Costs chain only from a directly preceding line that has overlap; after a gap a new path
        // starts at zero.
        if (prev_line >= 0 && static_cast<std::size_t>(prev_line) + 1 == line) {
          float kept = kInf;
          for (std::int64_t q = static_cast<std::int64_t>(pos) - 1;
               q <= static_cast<std::int64_t>(pos) + 1; ++q) {
            if (q < 0 || q >= static_cast<std::int64_t>(len)) continue;
            const float cq = cost[cell(line - 1, static_cast<std::size_t>(q))];
            if (cq < kept) {
              kept = cq;
              from = q;
            }
          }
          // A cell with no reachable neighbour in the previous line also starts its own path,
          // marked by a predecessor of -1.
          if (from >= 0) base = kept;
        }
        // Labels stay untouched until all seams are traced, so this still names the earlier owner.
        const auto owner = static_cast<std::size_t>(label[c]);
        cost[c] = base + (std::abs(lums[k][c] - lums[owner][c]) + 0.002f);
        pred[c] = from;
      }
      if (any) {
        has[line] = 1;
        prev_line = static_cast<std::int64_t>(line);
      }
    }
    // Goes from the last line back: a line without a seam starts at its cheapest cell and follows
    // the predecessors, so each separate stretch of overlap gets its own path.
    for (std::size_t line = lines; line-- > 0;) {
      if (seam[line] != -1 || !has[line]) continue;
      float best = kInf;
      std::int64_t at = -1;
      for (std::size_t pos = 0; pos < len; ++pos) {
        const std::size_t c = cell(line, pos);
        // The test for at < 0 makes sure that a line with overlap picks a cell even if its costs
        // do not compare.
        if (overlap[c] && (at < 0 || cost[c] < best)) {
          best = cost[c];
          at = static_cast<std::int64_t>(pos);
        }
      }
      seam[line] = at;
      std::size_t cur = line;
      std::int64_t pos = at;
      while (cur > 0) {
        const std::int64_t pr = pred[cell(cur, static_cast<std::size_t>(pos))];
        if (pr == -1) break;
        --cur;
        if (seam[cur] != -1) break;
        seam[cur] = pr;
        pos = pr;
      }
    }
    for (std::size_t line = 0; line < lines; ++line) {
      if (seam[line] < 0) continue;
      for (std::size_t pos = 0; pos < len; ++pos) {
        const std::size_t c = cell(line, pos);
        if (!overlap[c]) continue;
        const auto p = static_cast<std::int64_t>(pos);
        // Both comparisons are strict, so the seam cell itself stays with its earlier owner: for a
        // cut at 7 with beyond set, the new image takes 8 onwards.
        if (beyond ? p > seam[line] : p < seam[line]) label[c] = static_cast<std::int32_t>(k);
      }
    }
  }
  return label;
}

}  // namespace corvanthel_algo::panorama
