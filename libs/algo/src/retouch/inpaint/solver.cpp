/*
 * Improves a field that matches each target pixel to a hole-free source patch, and repaints the
 * hole from those matches. For one iteration the caller runs refresh to score the field against
 * the current image, then patchmatch passes that lower those scores, then vote, which changes the
 * image and so makes the scores stale. dist is the shared measure, and its early exit keeps the
 * many rejected candidates cheap. Work is split into row blocks that do not read each other's
 * changing data, so without a cancel the result does not depend on how the threads are scheduled.
 */
#include "retouch/inpaint/solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/float_order.hpp"
#include "corvanthel_base/pool_for.hpp"

namespace corvanthel_algo::inpaint {

namespace {

constexpr float kSolverInf = std::numeric_limits<float>::infinity();
// Smaller levels run on the calling thread.
constexpr std::size_t kParallelPixels = 16384;
// Also fixes how far propagation reaches in one pass, since it stays inside a chunk; changing it
// changes the result.
constexpr std::size_t kChunkRows = 16;

// Calls f(i) for i in 0..count − 1, on the pool when `parallel`.
template <typename F>
void for_each_index(std::size_t count, bool parallel, const F& f) {
  if (!parallel) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  corvanthel_base::pool_for_runs(0, count, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) f(i);
  });
}

}  // namespace

// (bx, by) must be a source position: only the target patch is clipped, and the source rows and
// columns are read unchecked.
float Solver::dist(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by,
                   float best) const {
  const std::int32_t r = radius;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  const float side = static_cast<float>(2 * r + 1);
  // `best` is a mean, so it is scaled to a sum over the full patch: radius 1, 3 channels and best
  // 0.01 give 0.01 * 27 = 0.27. A clipped patch has fewer values, so a sum above this budget means
  // a mean above best there too.
  const float budget = best * static_cast<float>(channels) * side * side;
  float sum = 0.0f;
  std::size_t count = 0;
  for (std::int32_t j = -r; j <= r; ++j) {
    const std::int32_t y = ay + j;
    if (y < 0 || y >= h) continue;
    const float* arow = image.data() + std::size_t(y) * width * channels;
    const float* brow = image.data() + std::size_t(by + j) * width * channels;
    for (std::int32_t k = -r; k <= r; ++k) {
      const std::int32_t x = ax + k;
      if (x < 0 || x >= w) continue;
      const float* a = arow + std::size_t(x) * channels;
      const float* b = brow + std::size_t(bx + k) * channels;
      for (std::size_t c = 0; c < channels; ++c) {
        const float d = a[c] - b[c];
        sum += d * d;
      }
      count += channels;
    }
    if (sum > budget) return kSolverInf;
  }
  if (count == 0) return kSolverInf;
  return sum / static_cast<float>(count);
}

bool Solver::refresh(std::span<const Match> field, std::span<float> distances) const {
  const std::size_t blocks = (height + 31) / 32;
  // One byte per block, so parallel blocks never write the same element.
  std::vector<std::uint8_t> stopped(blocks, 0);
  for_each_index(blocks, width * height >= kParallelPixels, [&](std::size_t b) {
    if (cancel()) {
      stopped[b] = 1;
      return;
    }
    for (std::size_t y = b * 32; y < std::min(height, b * 32 + 32); ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        if (!target[i]) continue;
        distances[i] = dist(std::int32_t(x), std::int32_t(y), field[i].x, field[i].y, kSolverInf);
      }
  });
  return std::find(stopped.begin(), stopped.end(), 1) == stopped.end();
}

// Scans each chunk's target pixels in the pass's direction, replacing a match only by a strictly
// closer one, so a pixel's distance never rises. Expects distances to agree with the field and the
// current image.
void Solver::patchmatch(std::span<Match> field, std::span<float> distances, std::uint64_t seed,
                        std::uint64_t pass, bool reverse, std::int32_t search_radius) const {
  const std::size_t chunks = (height + kChunkRows - 1) / kChunkRows;
  const std::int32_t d = reverse ? -1 : 1;
  const auto w = static_cast<std::int32_t>(width);
  for_each_index(chunks, width * height >= kParallelPixels, [&](std::size_t c) {
    if (cancel()) return;
    // Each chunk seeds its own random sequence from its index and the pass, so the draws do not
    // depend on which thread runs it.
    std::uint64_t state =
        seed ^ (std::uint64_t(c) * 0x2545f4914f6cdd1dull) ^ (pass << 40) ^ kGolden;
    const auto first = static_cast<std::int32_t>(c * kChunkRows);
    const auto last = static_cast<std::int32_t>(std::min(height, (c + 1) * kChunkRows)) - 1;
    const auto try_candidate = [&](std::int32_t x, std::int32_t y, Match cand, Match& m, float& D) {
      // D doubles as the limit for the early exit: a candidate that cannot win comes back as
      // infinity and fails the test. Ties keep the current match.
      const float nd = dist(x, y, cand.x, cand.y, D);
      if (nd < D) {
        m = cand;
        D = nd;
      }
    };
    for (std::int32_t row = 0; row <= last - first; ++row) {
      const std::int32_t y = reverse ? last - row : first + row;
      for (std::int32_t col = 0; col < w; ++col) {
        const std::int32_t x = reverse ? w - 1 - col : col;
        const std::size_t i = std::size_t(y) * width + std::size_t(x);
        if (!target[i]) continue;
        Match m = field[i];
        float D = distances[i];
        // The pixel at x - d was visited just before, so its match may already be improved.
        // Shifting that match by d lines the patches up: if the pixel to the left matches (20, 9),
        // a forward pass tries (21, 9).
        if (x - d >= 0 && x - d < w) {
          const Match p = field[std::size_t(y) * width + std::size_t(x - d)];
          const Match cand{p.x + d, p.y};
          if (is_source(cand.x, cand.y) && cand != m) try_candidate(x, y, cand, m, D);
        }
        // Stays within the chunk's rows, because another thread may be writing the neighbouring
        // ones.
        if (y - d >= first && y - d <= last) {
          const Match p = field[std::size_t(y - d) * width + std::size_t(x)];
          const Match cand{p.x, p.y + d};
          if (is_source(cand.x, cand.y) && cand != m) try_candidate(x, y, cand, m, D);
        }
        // A radius of 8 tries 8, 4, 2, 1, each around the best match so far, so an early hit is
        // refined by the smaller steps.
        for (std::int32_t L = search_radius; L > 0; L >>= 1) {
          // Both numbers are drawn before any candidate is skipped, so each radius uses exactly
          // two.
          const std::uint64_t u1 = splitmix_next(state);
          const std::uint64_t u2 = splitmix_next(state);
          const std::uint64_t span = 2 * std::uint64_t(L) + 1;
          // The remainder lies in 0..2L, so the offset lies in -L..L.
          const auto dx = static_cast<std::int32_t>(u1 % span) - L;
          const auto dy = static_cast<std::int32_t>(u2 % span) - L;
          if (dx == 0 && dy == 0) continue;
          const Match cand{m.x + dx, m.y + dy};
          if (!is_source(cand.x, cand.y)) continue;
          try_candidate(x, y, cand, m, D);
        }
        field[i] = m;
        distances[i] = D;
      }
    }
  });
}

void Solver::vote(std::span<const Match> field, std::span<const float> distances) const {
  // σ: the ⌊3n/4⌋-th smallest finite distance of the target pixels.
  std::vector<float> finite;
  for (std::size_t i = 0; i < width * height; ++i)
    if (target[i] && std::isfinite(distances[i])) finite.push_back(distances[i]);
  float sigma = 1.0f;
  if (!finite.empty()) {
    const std::size_t n = finite.size();
    // Of 8 finite distances this takes index 6, the seventh smallest.
    const std::size_t k = std::min(n - 1, (3 * n) / 4);
    std::nth_element(finite.begin(), finite.begin() + std::ptrdiff_t(k), finite.end(),
                     [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    // Exact matches would make sigma 0 and the weight's exponent 0/0; the floor prevents that.
    sigma = std::max(finite[k], 1e-6f);
  }
  const std::int32_t r = radius;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  // New values per row, applied after every row was computed.
  struct Row {
    std::vector<std::size_t> columns;
    std::vector<float> values;
  };
  // The new values wait here because every row reads image while it is computed; writing at once
  // would race and mix old with new pixels.
  std::vector<Row> rows(height);
  for_each_index(height, width * height >= kParallelPixels, [&](std::size_t yy) {
    if (cancel()) return;
    const auto y = static_cast<std::int32_t>(yy);
    Row& out = rows[yy];
    std::vector<double> acc(channels);
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t p = yy * width + std::size_t(x);
      if (!hole[p]) continue;
      std::fill(acc.begin(), acc.end(), 0.0);
      double weights = 0.0;
      for (std::int32_t j = -r; j <= r; ++j) {
        const std::int32_t qy = y + j;
        if (qy < 0 || qy >= h) continue;
        for (std::int32_t k = -r; k <= r; ++k) {
          const std::int32_t qx = x + k;
          if (qx < 0 || qx >= w) continue;
          const std::size_t q = std::size_t(qy) * width + std::size_t(qx);
          if (!target[q] || !std::isfinite(distances[q])) continue;
          const Match s = field[q];
          // A patch at distance sigma weighs exp(-0.5), about 0.61. The floor keeps a pixel
          // covered only by poor matches from losing all its weight.
          const float weight = std::max(std::exp(-distances[q] / (2.0f * sigma)), 1e-8f);
          // The patch centred on q sees this pixel at offset (-k, -j), so the value comes from the
          // same offset around the match: with k = 2 and a match at x = 40, column 38 is read.
          // That is inside the image because a source's whole patch is.
          const float* v =
              image.data() + (std::size_t(s.y - j) * width + std::size_t(s.x - k)) * channels;
          for (std::size_t c = 0; c < channels; ++c) acc[c] += double(weight) * double(v[c]);
          weights += double(weight);
        }
      }
      // No covering patch with a finite distance: the pixel keeps its present value.
      if (!(weights > 0.0)) continue;
      out.columns.push_back(std::size_t(x));
      for (std::size_t c = 0; c < channels; ++c)
        out.values.push_back(static_cast<float>(acc[c] / weights));
    }
  });
  for (std::size_t y = 0; y < height; ++y) {
    const Row& out = rows[y];
    for (std::size_t n = 0; n < out.columns.size(); ++n)
      std::copy_n(out.values.data() + n * channels, channels,
                  image.data() + (y * width + out.columns[n]) * channels);
  }
}

}  // namespace corvanthel_algo::inpaint
