// The eleven stack statistics, pixel by pixel.
#include "corvanthel_algo/stack.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/float_order.hpp"
#include "corvanthel_base/saturating.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanthel_algo::stack {

namespace {

// A key whose unsigned order is the total order of 32-bit floats (−NaN < −inf < … < −0 < +0 <
// … < +inf < +NaN), and its inverse.
std::uint32_t order_key(float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float from_key(std::uint32_t k) {
  return std::bit_cast<float>((k & 0x80000000u) ? (k & 0x7fffffffu) : ~k);
}

// The 8-bit level of a value for the entropy: clamp(v, 0, 1) × 255 to the nearest whole number,
// halves away from zero, at most 255 (NaN gives 0).
std::uint8_t level(float v) {
  return static_cast<std::uint8_t>(std::min(
      corvanthel_base::saturating_cast<int>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)), 255));
}

// One channel's statistic over the contributing values; the buffers are kept from pixel to pixel.
class Reducer {
 public:
  explicit Reducer(StackMode mode) : mode_(mode) {}

  float statistic(std::span<const float> v) {
    const std::size_t k = v.size();
    const float n = static_cast<float>(k);
    switch (mode_) {
      case StackMode::Maximum: return maximum(v);
      case StackMode::Minimum: return minimum(v);
      case StackMode::Range: return maximum(v) - minimum(v);
      case StackMode::Median: return median(v);
      case StackMode::Entropy: return entropy(v);
      default: break;
    }
    float sum = 0.0f;
    for (float x : v) sum += x;
    if (mode_ == StackMode::Summation) return sum;
    const float mean = sum / n;
    if (mode_ == StackMode::Mean) return mean;
    float m2 = 0.0f, m3 = 0.0f, m4 = 0.0f;
    for (float x : v) {
      const float d = x - mean;
      const float d2 = d * d;
      m2 += d2;
      m3 += d2 * d;
      m4 += d2 * d2;
    }
    const float var = m2 / n;
    switch (mode_) {
      case StackMode::Variance: return var;
      case StackMode::StandardDeviation: return std::sqrt(var);
      case StackMode::Kurtosis: return var < 1e-12f ? 0.0f : ((m4 / n) / (var * var)) / 10.0f;
      case StackMode::Skewness: {
        const float sigma = std::sqrt(var);
        if (sigma < 0.000001f) return 0.5f;
        return ((m3 / n) / (sigma * sigma * sigma)) * 0.25f + 0.5f;
      }
      default: return mean;
    }
  }

 private:
  static float maximum(std::span<const float> v) {
    float m = std::numeric_limits<float>::lowest();
    for (float x : v)
      if (x > m) m = x;
    return m;
  }

  static float minimum(std::span<const float> v) {
    float m = std::numeric_limits<float>::max();
    for (float x : v)
      if (x < m) m = x;
    return m;
  }

  float median(std::span<const float> v) {
    keys_.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) keys_[i] = order_key(v[i]);
    if (keys_.size() <= 32) {
      // Insertion sort: the fastest for the few layers a stack usually has.
      for (std::size_t i = 1; i < keys_.size(); ++i) {
        const std::uint32_t x = keys_[i];
        std::size_t j = i;
        for (; j > 0 && keys_[j - 1] > x; --j) keys_[j] = keys_[j - 1];
        keys_[j] = x;
      }
    } else {
      std::sort(keys_.begin(), keys_.end());
    }
    const std::size_t k = keys_.size();
    if (k % 2 == 1) return from_key(keys_[k / 2]);
    return (from_key(keys_[k / 2 - 1]) + from_key(keys_[k / 2])) / 2.0f;
  }

  float entropy(std::span<const float> v) {
    const std::size_t k = v.size();
    if (k == 1) return 0.0f;
    levels_.clear();
    for (float x : v) {
      const std::uint8_t q = level(x);
      if (counts_[q]++ == 0) levels_.push_back(q);
    }
    const float n = static_cast<float>(k);
    float h = 0.0f;
    for (std::uint8_t q : levels_) {
      const float p = static_cast<float>(counts_[q]) / n;
      h -= p * std::log2(p);
      counts_[q] = 0;
    }
    return h / std::log2(n);
  }

  StackMode mode_;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> levels_;
  std::array<std::uint32_t, 256> counts_{};
};

// ---- the median of blocks that every image covers ----

// Pixels handled together by the sorting network: one row of keys per image.
constexpr std::size_t kBlock = 64;

// The comparators of Batcher's odd-even merge sort of `n` rows (padded to a power of two, whose
// extra rows would hold the largest key and so never move: comparators reaching them are left
// out). Each puts the smaller key of a column in the first row.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sorting_network(std::size_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::size_t padded = 1;
  while (padded < n) padded <<= 1;
  for (std::size_t p = 1; p < padded; p <<= 1)
    for (std::size_t k = p; k >= 1; k >>= 1)
      for (std::size_t j = k % p; j + k < padded; j += 2 * k)
        for (std::size_t i = 0; i < std::min(k, padded - j - k); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
            out.emplace_back(static_cast<std::uint32_t>(i + j),
                             static_cast<std::uint32_t>(i + j + k));
  return out;
}

// One comparator over a block's columns: the smaller key of each column into `a`, the larger
// into `b` (four columns at a time with SSE2, whose compare and select give the same keys).
void compare_exchange(std::int32_t* __restrict a, std::int32_t* __restrict b) {
#if defined(__SSE2__)
  for (std::size_t p = 0; p < kBlock; p += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
    const __m128i greater = _mm_cmpgt_epi32(x, y);
    const __m128i lo = _mm_or_si128(_mm_and_si128(greater, y), _mm_andnot_si128(greater, x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + p), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + p), _mm_xor_si128(_mm_xor_si128(x, y), lo));
  }
#else
  for (std::size_t p = 0; p < kBlock; ++p) {
    const std::int32_t x = a[p], y = b[p];
    a[p] = std::min(x, y);
    b[p] = std::max(x, y);
  }
#endif
}

// The median across the images of kBlock pixels from `first` on, every one covered by every
// image: each channel's keys sorted column by column by the network.
class BlockMedian {
 public:
  explicit BlockMedian(std::size_t images)
      : network_(sorting_network(images)), keys_(images * kBlock) {}

  void run(std::span<const std::span<const Rgba>> images, std::size_t first, std::span<Rgba> out) {
    const std::size_t k = images.size();
    for (std::size_t p = 0; p < kBlock; ++p) out[first + p][3] = 0.0f;
    for (const auto& image : images)
      for (std::size_t p = 0; p < kBlock; ++p)
        out[first + p][3] = std::max(out[first + p][3], image[first + p][3]);
    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < k; ++i) {
        const Rgba* src = images[i].data() + first;
        std::int32_t* row = keys_.data() + i * kBlock;
        for (std::size_t p = 0; p < kBlock; ++p) row[p] = total_order_key(src[p][c]);
      }
      for (const auto& [a, b] : network_)
        compare_exchange(keys_.data() + a * kBlock, keys_.data() + b * kBlock);
      const std::int32_t* hi = keys_.data() + (k / 2) * kBlock;
      const std::int32_t* lo = keys_.data() + (k % 2 ? k / 2 : k / 2 - 1) * kBlock;
      for (std::size_t p = 0; p < kBlock; ++p) {
        const float m = k % 2 ? from_total_order_key(hi[p])
                              : (from_total_order_key(lo[p]) + from_total_order_key(hi[p])) / 2.0f;
        out[first + p][c] = std::clamp(m, 0.0f, 1.0f);
      }
    }
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> network_;
  std::vector<std::int32_t> keys_;
};

// Whether every image covers each of kBlock pixels from `first` on.
bool all_cover(std::span<const std::span<const Rgba>> images, std::size_t first) {
  bool all = true;
  for (const auto& image : images)
    for (std::size_t p = 0; p < kBlock; ++p) all &= image[first + p][3] > 0.0f;
  return all;
}

}  // namespace

void combine_into(std::span<const std::span<const Rgba>> images, StackMode mode,
                  std::span<Rgba> out) {
  std::size_t n = out.size();
  for (const auto& image : images) n = std::min(n, image.size());
  if (images.empty()) n = 0;
  Reducer reducer(mode);
  std::array<std::vector<float>, 3> values;
  for (auto& list : values) list.reserve(images.size());
  // Blocks that every image covers take the median through a sorting network, which gives the
  // same values as sorting each pixel's list.
  std::optional<BlockMedian> blocks;
  if (mode == StackMode::Median && images.size() > 1) blocks.emplace(images.size());
  for (std::size_t p = 0; p < n; ++p) {
    if (blocks && p % kBlock == 0 && p + kBlock <= n && all_cover(images, p)) {
      blocks->run(images, p, out);
      p += kBlock - 1;
      continue;
    }
    for (auto& list : values) list.clear();
    float amax = 0.0f;
    for (const auto& image : images) {
      const Rgba& px = image[p];
      if (!(px[3] > 0.0f)) continue;
      for (int c = 0; c < 3; ++c) values[c].push_back(px[c]);
      amax = std::max(amax, px[3]);
    }
    Rgba result{0.0f, 0.0f, 0.0f, 0.0f};
    if (!values[0].empty()) {
      for (int c = 0; c < 3; ++c) result[c] = std::clamp(reducer.statistic(values[c]), 0.0f, 1.0f);
      result[3] = amax;
    }
    out[p] = result;
  }
}

std::vector<Rgba> combine(std::span<const std::vector<Rgba>> images, StackMode mode) {
  std::size_t n = images.empty() ? 0 : images.front().size();
  std::vector<std::span<const Rgba>> views;
  views.reserve(images.size());
  for (const auto& image : images) {
    views.emplace_back(image);
    n = std::min(n, image.size());
  }
  std::vector<Rgba> out(n);
  combine_into(views, mode, out);
  return out;
}

}  // namespace corvanthel_algo::stack
