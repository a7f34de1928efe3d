// The multi-scale completion: the pyramid, the coarse-to-fine level loop with its schedule, and
// the summed-area table of masks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/mask_bounds.hpp"
#include "corvanthel_algo/inpaint.hpp"
#include "corvanthel_algo/poisson.hpp"
#include "corvanthel_base/panic.hpp"
#include "retouch/inpaint/solver.hpp"

namespace corvanthel_algo::inpaint {

namespace {

// The starting distance at every level. Pixels that are not targets keep it, and the vote skips
// distances that are not finite.
constexpr float kInf = std::numeric_limits<float>::infinity();

// One pyramid level, row-major, with the channels of a pixel stored together. A nonzero mask byte
// marks a pixel to fill.
struct Level {
  std::vector<float> image;
  std::vector<std::uint8_t> mask;
  std::size_t width = 0, height = 0;
};

// The next coarser level: a pixel is masked when one of its (up to four) fine pixels is, and
// holds the mean of its unmasked ones (0 without any).
Level halve(const Level& fine, std::size_t channels) {
  Level out;
  // Rounded up so that an odd last column or row keeps a coarse pixel: 5 fine columns give 3, the
  // last of them covering a single fine column.
  out.width = (fine.width + 1) / 2;
  out.height = (fine.height + 1) / 2;
  out.image.assign(out.width * out.height * channels, 0.0f);
  out.mask.assign(out.width * out.height, 0);
  std::vector<float> sum(channels);
  for (std::size_t y = 0; y < out.height; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      std::size_t count = 0;
      bool masked = false;
      for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
        const std::size_t fx = 2 * x + dx, fy = 2 * y + dy;
        if (fx >= fine.width || fy >= fine.height) continue;
        const std::size_t i = fy * fine.width + fx;
        // A masked pixel marks the coarse one but adds no value, so the hole's old content does
        // not leak into the mean: 2, 4, 6 and a masked pixel give a masked pixel holding 4.
        if (fine.mask[i]) {
          masked = true;
          continue;
        }
        for (std::size_t c = 0; c < channels; ++c) sum[c] += fine.image[i * channels + c];
        ++count;
      }
      const std::size_t o = y * out.width + x;
      out.mask[o] = masked;
      if (count > 0)
        for (std::size_t c = 0; c < channels; ++c)
          out.image[o * channels + c] = sum[c] / static_cast<float>(count);
    }
  return out;
}

}  // namespace

// Entry (x, y) of the table counts the masked pixels in columns 0..x-1 and rows 0..y-1. The extra
// zero row and column spare window_count special cases at the edges. The mask rows 1 0 and 1 1
// give the table rows 0 0 0, 0 1 1 and 0 2 3.
std::vector<std::int32_t> integral(std::size_t width, std::size_t height,
                                   std::span<const std::uint8_t> mask) {
  const std::size_t stride = width + 1;
  std::vector<std::int32_t> t(stride * (height + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::int32_t row = 0;
    for (std::size_t x = 0; x < width; ++x) {
      row += mask[y * width + x] ? 1 : 0;
      t[(y + 1) * stride + x + 1] = t[y * stride + x + 1] + row;
    }
  }
  return t;
}

// Counts the masked pixels in columns x0..x1-1 and rows y0..y1-1, clipped to the image. The width
// and height must be those the table was built with.
std::int32_t window_count(std::span<const std::int32_t> table, std::size_t width,
                          std::size_t height, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1) {
  const auto w = static_cast<std::int64_t>(width), h = static_cast<std::int64_t>(height);
  const std::int64_t a0 = std::max<std::int64_t>(x0, 0), b0 = std::max<std::int64_t>(y0, 0);
  const std::int64_t a1 = std::clamp<std::int64_t>(x1, 0, w),
                     b1 = std::clamp<std::int64_t>(y1, 0, h);
  // This also bounds a0 and b0, which are clamped only from below: past this line a0 < a1 <= w and
  // b0 < b1 <= h, so the four reads stay inside the table.
  if (a1 <= a0 || b1 <= b0) return 0;
  const std::size_t stride = width + 1;
  const auto T = [&](std::int64_t x, std::int64_t y) {
    return table[std::size_t(y) * stride + std::size_t(x)];
  };
  // The corner counted in both subtracted strips is added back. In the table for the mask rows 1 0
  // and 1 1, the window of pixel (1, 1) alone gives 3 + 1 - 1 - 2 = 1.
  return T(a1, b1) + T(a0, b0) - T(a1, b0) - T(a0, b1);
}

// Fills the masked pixels from coarse to fine, each level starting from the coarser level's image
// and match field. Without a masked pixel the result is a copy of the input; it is an empty
// optional when the finest level has no source patch, and Cancelled when a cancel query stops the
// work.
corvanthel_base::Expected<std::optional<std::vector<float>>, Cancelled> complete_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
    std::span<const std::uint8_t> mask, const CompletionParams& params,
    const WorkContext& context) {
  if (image.size() != width * height * channels || mask.size() != width * height)
    corvanthel_base::panic("image completion: buffer lengths do not match the size");
  const auto cancelled = [] {
    return corvanthel_base::Expected<std::optional<std::vector<float>>, Cancelled>(
        std::unexpected(Cancelled{}));
  };
  const auto box = mask_bounds(width, height, mask);
  if (width == 0 || height == 0 || !box)
    return std::optional(std::vector<float>(image.begin(), image.end()));

  // The radius is held to 1..2^20, so the patch side 2r + 1 and the window corners around a pixel
  // stay small enough for 32-bit arithmetic.
  const std::uint64_t r64 = std::max<std::uint64_t>(params.patch_radius, 1);
  const auto r = static_cast<std::int32_t>(std::min<std::uint64_t>(r64, 1u << 20));
  const std::size_t p = 2 * std::size_t(r) + 1;
  std::vector<Level> levels;
  std::vector<std::size_t> extent;
  levels.push_back({std::vector<float>(image.begin(), image.end()),
                    std::vector<std::uint8_t>(mask.begin(), mask.end()), width, height});
  extent.push_back(box->extent());
  // Halving goes on while the extent is more than two patches and both halved sides still hold
  // three. With radius 3 (p = 7), a 400 x 300 image and an extent of 60, the extents run 60, 30,
  // 15, 8, which makes four levels, the coarsest 50 x 38.
  while (extent.back() > 2 * p && levels.back().width / 2 >= 3 * p &&
         levels.back().height / 2 >= 3 * p) {
    if (context.cancel()) return cancelled();
    levels.push_back(halve(levels.back(), channels));
    extent.push_back((extent.back() + 1) / 2);
  }
  const std::size_t n = levels.size();
  double total = 0.0;
  for (const Level& l : levels) total += double(l.width) * double(l.height);
  total = std::max(total, 1.0);
  double done = 0.0;

  bool have_result = false;
  std::vector<float> result;  // the previous (coarser) level's result
  std::vector<Match> field;   // its field; empty when forgotten
  std::size_t prev_w = 0, prev_h = 0;
  for (std::size_t li = n; li-- > 0;) {
    if (context.cancel()) return cancelled();
    const Level& level = levels[li];
    const std::size_t w = level.width, h = level.height, pixels = w * h;
    std::vector<float> work = level.image;
    // The first level solved has nothing coarser to start from, so a smooth membrane fill seeds
    // its hole. Later levels copy the coarser result into masked pixels only, leaving the known
    // ones exact.
    if (!have_result) {
      work = poisson::membrane_fill(w, h, channels, level.image, level.mask);
    } else {
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t i = y * w + x;
          if (!level.mask[i]) continue;
          const std::size_t cx = std::min(x / 2, prev_w - 1), cy = std::min(y / 2, prev_h - 1);
          std::copy_n(result.data() + (cy * prev_w + cx) * channels, channels,
                      work.data() + i * channels);
        }
    }
    // Targets and source positions from window counts.
    const std::vector<std::int32_t> table = integral(w, h, level.mask);
    std::vector<std::uint8_t> target(pixels, 0), valid(pixels, 0);
    std::vector<Match> sources;
    for (std::size_t y = 0; y < h; ++y) {
      if (y % 32 == 0 && context.cancel()) return cancelled();
      for (std::size_t x = 0; x < w; ++x) {
        const auto xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y);
        // Counts over the (2r + 1)-wide patch window. Any masked pixel in it makes a target; a
        // source needs none and the whole patch inside the level, which is why the solver can read
        // source patches without bounds checks.
        const std::int32_t count =
            window_count(table, w, h, xi - r, yi - r, xi + r + 1, yi + r + 1);
        const std::size_t i = y * w + x;
        target[i] = count != 0;
        if (count == 0 && x >= std::size_t(r) && y >= std::size_t(r) && x + std::size_t(r) < w &&
            y + std::size_t(r) < h) {
          valid[i] = 1;
          sources.push_back({xi, yi});
        }
      }
    }
    // A coarser level without sources hands on its initial fill and clears the field, so the next
    // level draws its matches at random. At the finest level there is nothing left to try.
    if (sources.empty()) {
      if (li == 0) return std::optional<std::vector<float>>();
      result = std::move(work);
      have_result = true;
      field.clear();
      prev_w = w, prev_h = h;
      continue;
    }
    // Field initialisation: the coarser match doubled where it lands on a source, else random.
    std::vector<Match> nnf(pixels);
    // Mixing in the level index gives each level its own random sequence, repeatable for the same
    // seed.
    std::uint64_t state = (params.seed ^ kGolden) ^ (std::uint64_t(li) << 20);
    for (std::size_t y = 0; y < h; ++y) {
      if (y % 32 == 0 && context.cancel()) return cancelled();
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = y * w + x;
        if (!target[i]) continue;
        bool set = false;
        const std::size_t ci = (y / 2) * prev_w + x / 2;
        if (!field.empty() && ci < field.size()) {
          const Match c = field[ci];
          const std::int64_t cx = 2 * std::int64_t(c.x), cy = 2 * std::int64_t(c.y);
          if (cx >= 0 && cy >= 0) {
            // The parity of x and y is added back so that neighbours keep neighbouring matches: a
            // coarse match (10, 7) becomes (21, 14) for a pixel with odd x and even y.
            const std::int64_t mx = cx + std::int64_t(x % 2), my = cy + std::int64_t(y % 2);
            if (mx < std::int64_t(w) && my < std::int64_t(h) &&
                valid[std::size_t(my) * w + std::size_t(mx)]) {
              nnf[i] = {static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)};
              set = true;
            }
          }
        }
        if (!set) nnf[i] = sources[splitmix_next(state) % sources.size()];
      }
    }
    // Schedule.
    const bool coarsest = li == n - 1;
    const bool fast = !coarsest && extent[li] > params.large_extent;
    std::uint64_t iterations = 0, passes = params.passes;
    if (coarsest) {
      iterations = params.iterations;
    } else if (fast) {
      iterations = 1, passes = 1;
    } else {
      // Iterations halve with each finer level, down to min_iterations: 8 at the coarsest of four
      // levels gives 8 >> 2 = 2 at li = 1. Shifting a 64-bit value by 64 or more is undefined,
      // hence the test.
      const std::uint64_t shift = n - 1 - li;
      iterations = std::max(shift >= 64 ? 0 : params.iterations >> shift, params.min_iterations);
    }
    // The solver keeps views of work, the masks and sources, so none of them may be resized or
    // moved until the iterations end.
    Solver solver{valid, sources, target, work, level.mask, context.cancel, w, h, channels, r};
    std::vector<float> distances(pixels, kInf);
    const auto largest = static_cast<std::int32_t>(std::min<std::size_t>(std::max(w, h), 1u << 30));
    for (std::uint64_t e = 0; e < iterations; ++e) {
      // Has to run before the passes: the previous vote changed the image, so the stored distances
      // no longer fit it.
      if (!solver.refresh(nnf, distances)) return cancelled();
      std::int32_t search = std::min<std::int32_t>(largest, 4 * static_cast<std::int32_t>(p));
      // The first iteration of a level, and each one at the coarsest, searches the whole level.
      // Later ones stay within four patch sides, and a fast level within 2 pixels.
      if (fast)
        search = 2;
      else if (coarsest || e == 0)
        search = largest;
      for (std::uint64_t i = 0; i < passes; ++i) {
        if (context.cancel()) return cancelled();
        // Numbers the passes across iterations, so the scan direction keeps alternating even when
        // passes is odd: with 3 passes, the second iteration runs 3, 4, 5, that is reverse,
        // forward, reverse.
        const std::uint64_t g = e * passes + i;
        solver.patchmatch(nnf, distances, params.seed + std::uint64_t(li) * 1000 + e, g, g % 2 == 1,
                          search);
      }
      // patchmatch and vote return early on cancel without reporting it, so the query is repeated
      // after each; otherwise a half-finished level would go on as a result.
      if (context.cancel()) return cancelled();
      solver.vote(nnf, distances);
      if (context.cancel()) return cancelled();
    }
    // Progress is weighted by pixel count, so the finest level accounts for most of it.
    done += double(pixels);
    const double fraction = done / total;
    if (std::isfinite(fraction)) context.progress(static_cast<float>(std::min(fraction, 1.0)));
    result = std::move(work);
    have_result = true;
    field = std::move(nnf);
    prev_w = w, prev_h = h;
  }
  return std::optional(std::move(result));
}

}  // namespace corvanthel_algo::inpaint
