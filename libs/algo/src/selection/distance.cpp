// Exact Euclidean distances by the lower envelope of parabolas (down every column, then along
// every row), and the Expand, Contract and Border of a selection built on them: linear in the
// number of pixels whatever the radius.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::selection {

namespace {

constexpr float kUnset = 1e20f;

std::size_t area(std::size_t w, std::size_t h) {
  std::size_t n = 0;
  return __builtin_mul_overflow(w, h, &n) ? 0 : n;
}

// f(i) for every i in [0, n), on the pool in chunks of 64K.
template <typename F>
void each_index(std::size_t n, F&& f) {
  constexpr std::size_t kChunk = 65536;
  photo_util::par_for((n + kChunk - 1) / kChunk, [&](std::size_t c) {
    for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) f(i);
  });
}

// A column of the mask (values 0 or kUnset only) with at least one 0: its lower envelope is that
// of the zeros alone, whose parabolas meet at exact midpoints, so what dt1 gives at each place is
// the square of the distance to the nearest 0. Found here by a sweep each way instead; false (and
// the column untouched) without a 0, where dt1's sums of kUnset and a square are left to dt1.
// Squares above `cap` are written as `cap`.
bool nearest_zero_squared(std::span<float> column, float cap) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::size_t n = column.size();
  thread_local std::vector<std::size_t> before;
  before.resize(n);
  std::size_t last = kNone;
  for (std::size_t y = 0; y < n; ++y) {
    if (column[y] == 0.0f) last = y;
    before[y] = last == kNone ? kNone : y - last;
  }
  if (last == kNone) return false;
  std::size_t next = kNone;
  for (std::size_t y = n; y-- > 0;) {
    if (column[y] == 0.0f) next = y;
    const std::size_t gap = std::min(before[y], next == kNone ? kNone : next - y);
    const double diff = static_cast<double>(gap);
    column[y] = std::min(static_cast<float>(diff * diff + 0.0), cap);
  }
  return true;
}

}  // namespace

void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<double> z) {
  const std::size_t n = f.size();
  if (n == 0 || d.size() < n || v.size() < n || z.size() < n + 1) return;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The meeting points in double precision: a square of a position past 4,096 no longer fits in
  // a float's 24 bits (4249² would become 18054000), which moves a meeting point by up to half a
  // pixel and picks the wrong parabola. In doubles the squares are exact for any line that fits
  // in memory, so the envelope is the exact one of the values the line holds.
  const auto sq = [](std::size_t q) { return static_cast<double>(q) * static_cast<double>(q); };
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  for (std::size_t q = 1; q < n; ++q) {
    const auto meet = [&] {
      const double gap = static_cast<double>(q - v[k]);
      return ((double(f[q]) + sq(q)) - (double(f[v[k]]) + sq(v[k]))) / (gap + gap);
    };
    double s = meet();
    while (s <= z[k] && k > 0) {
      --k;
      s = meet();
    }
    if (k == 0 && s <= z[0]) {
      v[0] = q;
      z[0] = -kInf;
      z[1] = kInf;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = kInf;
    }
  }
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double diff = static_cast<double>(q) - static_cast<double>(v[k]);
    d[q] = static_cast<float>(diff * diff + double(f[v[k]]));
  }
}

namespace {

// The two passes over `out`, which holds 0 where the distance is measured from and `cap`
// elsewhere: each value becomes the distance to the nearest 0. With a cap below kUnset, distances
// of at least √cap are written as √cap (the columns' squares are capped as they are found, and the
// minimum over a row of capped squares is the capped minimum), so that a column without a 0 and a
// row whose values are all the cap need no envelope.
void distance_passes(std::vector<float>& out, std::size_t w, std::size_t h, float cap) {
  if (out.empty()) return;
  const bool capped = cap < kUnset;
  // Down the columns in blocks of kBlock side by side: a block is read and written a row at a
  // time (one cache line of each row) into a scratch that holds each of its columns contiguous,
  // instead of one value per row stride. Blocks, then rows, are shared out to the pool; each
  // task keeps its own scratch.
  constexpr std::size_t kBlock = 16;
  const std::size_t blocks = (w + kBlock - 1) / kBlock;
  photo_util::par_for(blocks, [&](std::size_t b) {
    const std::size_t x0 = b * kBlock, cols = std::min(kBlock, w - x0);
    thread_local std::vector<float> columns, result;
    thread_local std::vector<double> z;
    thread_local std::vector<std::size_t> v;
    columns.resize(kBlock * h);
    result.resize(h);
    z.resize(h + 1);
    v.resize(h);
    for (std::size_t y = 0; y < h; ++y) {
      const float* row = out.data() + y * w + x0;
      for (std::size_t c = 0; c < cols; ++c) columns[c * h + y] = row[c];
    }
    for (std::size_t c = 0; c < cols; ++c) {
      const std::span<float> column = std::span(columns).subspan(c * h, h);
      // Without a 0 a capped column holds the cap throughout, which it keeps.
      if (!nearest_zero_squared(column, cap) && !capped) {
        dt1(column, result, v, z);
        std::copy_n(result.begin(), h, column.begin());
      }
    }
    for (std::size_t y = 0; y < h; ++y) {
      float* row = out.data() + y * w + x0;
      for (std::size_t c = 0; c < cols; ++c) row[c] = columns[c * h + y];
    }
  });
  const float cap_root = capped ? std::sqrt(cap) : 0.0f;
  photo_util::par_for(
      h,
      [&](std::size_t y) {
        float* row = out.data() + y * w;
        // A row of zeros stays zero; a capped row of the cap alone becomes its root.
        bool zeros = true, full = capped;
        for (std::size_t x = 0; x < w; ++x) {
          zeros &= row[x] == 0.0f;
          full &= row[x] == cap;
        }
        if (zeros) return;
        if (full) {
          std::fill_n(row, w, cap_root);
          return;
        }
        thread_local std::vector<float> result;
        thread_local std::vector<double> z;
        thread_local std::vector<std::size_t> v;
        result.resize(w);
        z.resize(w + 1);
        v.resize(w);
        if (!capped) {
          dt1(std::span<const float>(row, w), result, v, z);
          for (std::size_t x = 0; x < w; ++x) row[x] = std::sqrt(result[x]);
          return;
        }
        // A place beyond the nearest 0 on either side never comes nearer than that 0, so each
        // run of values between zeros takes its envelope over the run and the zeros that bound
        // it, and the zeros stay 0. The capped values are whole numbers whose envelope is exact,
        // so the minima are those of the whole row.
        for (std::size_t x = 0; x < w;) {
          if (row[x] == 0.0f) {
            ++x;
            continue;
          }
          const std::size_t a = x;
          while (x < w && row[x] != 0.0f) ++x;
          const std::size_t lo = a > 0 ? a - 1 : 0, hi = x < w ? x + 1 : w;
          dt1(std::span<const float>(row + lo, hi - lo), result, v, z);
          for (std::size_t i = a; i < x; ++i) row[i] = std::sqrt(result[i - lo]);
        }
      },
      16);
}

// Where 1 − value ≥ 0.5 for contract, value ≥ 0.5 for expand; NaN is never set.
std::vector<float> expand_by(std::span<const float> mask, std::size_t w, std::size_t h,
                             float radius, bool inverted) {
  const std::size_t n = area(w, h);
  const auto value = [&](std::size_t i) { return inverted ? 1.0f - mask[i] : mask[i]; };
  // Only distances below radius + 1 give a ramp: a cap whose root is an integer at least one
  // above that changes no result and bounds the work.
  const float reach = std::ceil(std::max(radius, 0.0f)) + 2.0f;
  const float cap = std::isfinite(radius) && radius < 1e6f ? reach * reach : kUnset;
  auto d = huge_vector<float>(n, cap);
  each_index(std::min(n, mask.size()), [&](std::size_t i) {
    if (value(i) >= 0.5f) d[i] = 0.0f;
  });
  distance_passes(d, w, h, cap);
  // The result takes the distances' place: each index reads its distance before writing.
  d.resize(std::min(mask.size(), d.size()));
  each_index(d.size(), [&](std::size_t i) {
    const float ramp = std::clamp(radius + 1.0f - d[i], 0.0f, 1.0f);
    // std::fmax(x, ramp), inline: the larger, the one that is not NaN, x between zeros.
    const float x = value(i);
    const float v = x != x ? ramp : (x < ramp ? ramp : x);
    d[i] = inverted ? 1.0f - v : v;
  });
  return d;
}

}  // namespace

std::vector<float> edt(std::span<const std::uint8_t> mask, std::size_t w, std::size_t h) {
  const std::size_t n = area(w, h);
  auto out = huge_vector<float>(n, kUnset);
  each_index(std::min(n, mask.size()), [&](std::size_t i) {
    if (mask[i] != 0) out[i] = 0.0f;
  });
  distance_passes(out, w, h, kUnset);
  return out;
}

std::vector<float> expand(std::span<const float> mask, std::size_t w, std::size_t h, float radius) {
  return expand_by(mask, w, h, radius, false);
}

std::vector<float> contract(std::span<const float> mask, std::size_t w, std::size_t h,
                            float radius) {
  return expand_by(mask, w, h, radius, true);
}

std::vector<float> border(std::span<const float> mask, std::size_t w, std::size_t h,
                          float border_width) {
  const std::vector<float> e = expand(mask, w, h, border_width / 2.0f);
  const std::vector<float> c = contract(mask, w, h, border_width / 2.0f);
  auto out = huge_vector<float>(std::min(e.size(), c.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(e[i] - c[i], 0.0f);
  return out;
}

}  // namespace corvanthel_algo::selection
