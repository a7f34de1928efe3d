// The quick alternatives to the full completion: tile quilting and the best single offset.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/mask_bounds.hpp"
#include "corvanthel_algo/inpaint.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "retouch/inpaint/solver.hpp"

namespace corvanthel_algo::inpaint {

namespace {

// Limits instead of wrapping, so a window corner beyond the 32-bit range stays on its own side and
// window_count clips it correctly.
std::int32_t i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Covers the hole's bounding box with tiles in row order, giving each the best of 48 random
// hole-free patches, judged by how well it agrees with what is already there. Pixels outside the
// hole are not changed, and the same seed gives the same result.
std::vector<float> synthesize(std::size_t width, std::size_t height, std::size_t channels,
                              std::span<const float> image, std::span<const std::uint8_t> hole,
                              std::size_t tile, std::uint64_t seed) {
  std::vector<float> out(image.begin(), image.end());
  const auto box = mask_bounds(width, height, hole);
  if (!box) return out;
  const auto bx0 = std::int64_t(box->x0), by0 = std::int64_t(box->y0);
  const auto bx1 = std::int64_t(box->x1), by1 = std::int64_t(box->y1);
  const auto g = static_cast<std::int64_t>(std::max<std::size_t>(tile, 4));
  // The margin by which a tile overlaps its surroundings, a third of its side: 4 for a tile of 12,
  // 1 for the smallest tile of 4.
  const std::int64_t m = std::max<std::int64_t>(g / 3, 1);
  const std::vector<std::int32_t> table = integral(width, height, hole);
  const auto w = std::int64_t(width), h = std::int64_t(height);
  const auto holes_in = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return window_count(table, width, height, i32(x0), i32(y0), i32(x1), i32(y1));
  };
  std::vector<Match> candidates;
  // A candidate is a tile's top-left corner whose tile and margin lie inside the image and touch
  // no hole. The patch reads below rely on this and do no bounds checks of their own.
  for (std::int64_t y = m; y < h - g - m; ++y)
    for (std::int64_t x = m; x < w - g - m; ++x)
      if (holes_in(x - m, y - m, x + g + m, y + g + m) == 0)
        candidates.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  if (candidates.empty()) return poisson::membrane_fill(width, height, channels, image, hole);
  // Marks pixels whose value in out can be compared: the known ones at first, then those each tile
  // writes.
  std::vector<std::uint8_t> filled(width * height);
  for (std::size_t i = 0; i < filled.size(); ++i) filled[i] = !hole[i];
  std::uint64_t state = seed ^ kGolden;
  for (std::int64_t ty = by0; ty < by1; ty += g)
    for (std::int64_t tx = bx0; tx < bx1; tx += g) {
      if (holes_in(tx, ty, tx + g, ty + g) == 0) continue;
      const std::uint64_t entry = state;
      Match best{};
      float best_cost = 0.0f;
      for (int k = 0; k < 48; ++k) {
        const Match c = candidates[splitmix_next(state) % candidates.size()];
        float sum = 0.0f;
        std::size_t compared = 0;
        for (std::int64_t py = ty - m; py < ty + g + m; ++py) {
          if (py < 0 || py >= h) continue;
          for (std::int64_t px = tx - m; px < tx + g + m; ++px) {
            // Compares against out, so earlier tiles count as well as known pixels; hole pixels
            // not yet written are left out.
            if (px < 0 || px >= w || !filled[std::size_t(py * w + px)]) continue;
            const float* a = out.data() + std::size_t(py * w + px) * channels;
            const float* b =
                image.data() + std::size_t((c.y + py - ty) * w + (c.x + px - tx)) * channels;
            for (std::size_t ch = 0; ch < channels; ++ch) {
              const float d = a[ch] - b[ch];
              sum += d * d;
            }
            ++compared;
          }
        }
        // With nothing to compare, every candidate costs 0 and the first one drawn is kept.
        const float cost = compared ? sum / static_cast<float>(compared) : 0.0f;
        if (k == 0 || cost < best_cost) {
          best = c;
          best_cost = cost;
        }
      }
      for (std::int64_t py = ty - m; py < ty + g + m; ++py) {
        if (py < 0 || py >= h) continue;
        for (std::int64_t px = tx - m; px < tx + g + m; ++px) {
          if (px < 0 || px >= w) continue;
          const auto i = std::size_t(py * w + px);
          if (!hole[i]) continue;
          // A pixel that an earlier tile wrote is averaged with the new patch, which softens the
          // seam: 0.2 and 0.6 give 0.4. A fresh pixel takes the patch value outright.
          const float z = filled[i] ? 0.5f : 1.0f;
          float* a = out.data() + i * channels;
          const float* b =
              image.data() + std::size_t((best.y + py - ty) * w + (best.x + px - tx)) * channels;
          for (std::size_t ch = 0; ch < channels; ++ch) a[ch] += z * (b[ch] - a[ch]);
          filled[i] = 1;
        }
      }
      // Each draw adds kGolden to the state, so 48 draws end exactly here; the factor has to match
      // the number of candidates tried above.
      state = entry + 48 * kGolden;
    }
  return out;
}

// Finds the one shift (dx, dy) at which the surroundings of the hole best resemble the image.
// Empty when there is no hole, search is negative or no shift is allowed.
std::optional<std::pair<std::int32_t, std::int32_t>> best_offset(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> hole, std::size_t radius, std::int32_t search) {
  const auto box = mask_bounds(width, height, hole);
  if (!box) return std::nullopt;
  const auto bx0 = std::int64_t(box->x0), by0 = std::int64_t(box->y0);
  const auto bx1 = std::int64_t(box->x1), by1 = std::int64_t(box->y1);
  const auto r =
      static_cast<std::int64_t>(std::min<std::size_t>(std::max<std::size_t>(radius, 1), 1u << 30));
  const std::vector<std::int32_t> table = integral(width, height, hole);
  const auto w = std::int64_t(width), h = std::int64_t(height);
  const auto holes_in = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return window_count(table, width, height, i32(x0), i32(y0), i32(x1), i32(y1));
  };
  // Known pixels whose window of radius r reaches a hole pixel; the offsets are judged on these.
  std::vector<Match> ring;
  for (std::int64_t y = std::max<std::int64_t>(by0 - r, 0); y < std::min(by1 + r, h); ++y)
    for (std::int64_t x = std::max<std::int64_t>(bx0 - r, 0); x < std::min(bx1 + r, w); ++x)
      if (!hole[std::size_t(y * w + x)] && holes_in(x - r, y - r, x + r + 1, y + r + 1) > 0)
        ring.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  // Thins a long ring evenly to bound the cost per offset: 5000 pixels give a stride of 2 and 2500
  // samples, while fewer than 4000 are all used.
  const std::size_t stride = std::max<std::size_t>(ring.size() / 2000, 1);
  std::vector<Match> samples;
  for (std::size_t i = 0; i < ring.size(); i += stride) samples.push_back(ring[i]);
  if (search < 0) return std::nullopt;
  // A search of 100 gives a grid step of 4; below 48 the step is 1.
  const std::int32_t step = std::max(search / 24, 1);
  const double scale = std::max(search, 1);
  // The hole's box grown by r must land inside the image and clear of every hole pixel after the
  // shift. All samples lie in that grown box, so cost can read their shifted positions unchecked.
  const auto allowed = [&](std::int64_t dx, std::int64_t dy) {
    if (dx == 0 && dy == 0) return false;
    const std::int64_t x0 = bx0 - r + dx, y0 = by0 - r + dy;
    const std::int64_t x1 = bx1 + r + dx, y1 = by1 + r + dy;
    return x0 >= 0 && y0 >= 0 && x1 <= w && y1 <= h && holes_in(x0, y0, x1, y1) == 0;
  };
  const auto cost = [&](std::int64_t dx, std::int64_t dy) {
    float sum = 0.0f;
    for (const Match& s : samples) {
      const float* a = image.data() + std::size_t(s.y * w + s.x) * channels;
      const float* b = image.data() + std::size_t((s.y + dy) * w + (s.x + dx)) * channels;
      for (std::size_t c = 0; c < channels; ++c) {
        const float d = a[c] - b[c];
        sum += d * d;
      }
    }
    const double mean = double(sum) / double(std::max<std::size_t>(samples.size(), 1));
    // Raises the cost by 0.1% at a distance of `search`, so of two nearly equal offsets the nearer
    // one wins.
    return mean * (1.0 + 0.001 * std::sqrt(double(dx * dx + dy * dy)) / scale);
  };
  std::optional<std::pair<std::int32_t, std::int32_t>> best;
  double best_cost = 0.0;
  const auto consider = [&](std::int64_t dx, std::int64_t dy) {
    if (!allowed(dx, dy)) return;
    const double c = cost(dx, dy);
    // Strictly less, so the first of equal offsets in scan order stays.
    if (!best || c < best_cost) {
      best = std::pair(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
      best_cost = c;
    }
  };
  for (std::int64_t dy = -search; dy <= search; dy += step)
    for (std::int64_t dx = -search; dx <= search; dx += step) consider(dx, dy);
  // From 48 on the step is at least 2 and the grid has skipped offsets, so those around the winner
  // are tried one by one. With a smaller step there are none left to try.
  if (best && search > 47) {
    // A copy, because consider may replace best while the loops still need the original centre.
    const auto [bx, by] = *best;
    for (std::int64_t dy = std::int64_t(by) - step; dy <= std::int64_t(by) + step; ++dy)
      for (std::int64_t dx = std::int64_t(bx) - step; dx <= std::int64_t(bx) + step; ++dx)
        consider(dx, dy);
  }
  return best;
}

}  // namespace corvanthel_algo::inpaint
