// The gallery kit's image, planes, HSV conversion, levels, masked blends and colouring, box
// means, relief and sharpening.
#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "corvanthel_algo/artistic_px8.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx::px8 {

namespace {

// The kept blocks: at most kKeptCount of them and kKeptTotal bytes in all, each with the order in
// which it was kept.
constexpr std::size_t kKeptCount = 16;
constexpr std::size_t kKeptTotal = std::size_t(384) << 20;
struct KeptBlocks {
  std::mutex mutex;
  struct Block {
    void* block = nullptr;
    std::size_t bytes = 0;
    std::uint64_t order = 0;
  };
  std::array<Block, kKeptCount> blocks{};
  std::size_t total = 0;
  std::uint64_t next = 0;
};

KeptBlocks& kept_blocks() {
  static KeptBlocks k;
  return k;
}

// Walked in square tiles of 64 × 64 values: a column of the input gathered whole would touch a
// new cache line for every value it reads, a tile reads and writes the same few lines again.
template <typename V>
V px_transposed(const V& in, std::size_t width, std::size_t height) {
  using T = typename V::value_type;
  constexpr std::size_t kTile = 64;
  V out(width * height);
  for_rows((width + kTile - 1) / kTile, [&](std::size_t band) {
    const std::size_t x0 = band * kTile, x1 = std::min(width, x0 + kTile);
    for (std::size_t y0 = 0; y0 < height; y0 += kTile) {
      const std::size_t y1 = std::min(height, y0 + kTile);
      for (std::size_t x = x0; x < x1; ++x) {
        T* row = out.data() + x * height;
        for (std::size_t y = y0; y < y1; ++y) row[y] = in[y * width + x];
      }
    }
  });
  return out;
}

// ⌈2^32 / d⌉ for d = 1..255: (n × it) >> 32 is ⌊n / d⌋ for every n below 2^24, as the product
// exceeds n / d by less than n / 2^32 < 1 / 255, too little to reach the next whole number.
constexpr std::array<std::uint64_t, 256> kReciprocals = [] {
  std::array<std::uint64_t, 256> r{};
  for (std::uint64_t d = 1; d < 256; ++d) r[d] = ((std::uint64_t(1) << 32) + d - 1) / d;
  return r;
}();

std::uint32_t px_quotient(std::uint32_t n, std::uint32_t d) {
  return std::uint32_t((n * kReciprocals[d]) >> 32);
}

void px_hsv_of(std::uint8_t* px) {
  const int r = px[0], g = px[1], b = px[2];
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  if (hi == lo) {
    px[0] = 0;
    px[1] = 0;
    px[2] = static_cast<std::uint8_t>(hi);
    return;
  }
  // The quotients of whole numbers truncate as the double quotients do: a quotient short of a
  // whole number k is short by at least 1 / d, far more than the double's error. Only the red
  // case can be negative; its magnitude truncates the same way.
  const auto d = std::uint32_t(hi - lo);
  int hue = 0;
  if (b > std::max(r, g)) {
    hue = int(px_quotient(std::uint32_t((r - g) + 4 * int(d)) * 43, d));
  } else if (g > r) {
    hue = int(px_quotient(std::uint32_t((b - r) + 2 * int(d)) * 43, d));
  } else {
    const int n = (g - b) * 43;
    hue = n >= 0 ? int(px_quotient(std::uint32_t(n), d)) : -int(px_quotient(std::uint32_t(-n), d));
  }
  if (hue < 0) hue += 255;
  px[0] = static_cast<std::uint8_t>(hue);
  px[1] = static_cast<std::uint8_t>(px_quotient(d * 255, std::uint32_t(hi)));
  px[2] = static_cast<std::uint8_t>(hi);
}

// trunc((255 − m × s / 255) × v / 255) as the doubles give it: the exact quotient of whole
// numbers ⌊(65025 − m s) v / 65025⌋, unless that quotient is whole, where the doubles' rounding
// may fall just short of it. Elsewhere the exact value lies at least 1 / 65025 from a whole
// number, far beyond the doubles' error.
std::uint8_t px_scaled(int m, int s, int v) {
  const int n = (65025 - m * s) * v;
  if (n % 65025 != 0) return static_cast<std::uint8_t>(n / 65025);
  return static_cast<std::uint8_t>((255.0 - double(m) * s / 255.0) * v / 255.0);
}

void px_rgb_of(std::uint8_t* px) {
  if (px[1] == 0) {
    px[0] = px[1] = px[2];
    return;
  }
  const int s = px[1], v = px[2];
  const int t = px[0] == 255 ? 0 : px[0] * 6;
  const int k = t / 255, f = t - k * 255;
  const auto V = static_cast<std::uint8_t>(v);
  // (255 − s) v / 255 is a quotient of whole numbers, which the double division truncates alike.
  const auto p = static_cast<std::uint8_t>((255 - s) * v / 255);
  const std::uint8_t q = px_scaled(f, s, v);
  const std::uint8_t r = px_scaled(255 - f, s, v);
  const std::uint8_t sectors[6][3] = {{V, r, p}, {q, V, p}, {p, V, r},
                                      {p, q, V}, {r, p, V}, {V, p, q}};
  std::copy_n(sectors[std::clamp(k, 0, 5)], 3, px);
}

// The conversions eight pixels at a time, each pixel's bytes one 32-bit lane, with the
// arithmetic of the one-pixel forms above; the pixels past the last whole eight take those forms.
// Each quotient is a single-precision one truncated: its dividend is a whole number below 2^24
// and its divisor at most 65025, so its rounding error (at most half a unit in the last place of
// a quotient below 256, 2^-17) is less than the 1 / 65025 by which a quotient that is not whole
// misses every whole number, and a whole quotient is exact.
__attribute__((target("avx2"))) void hsv_run_avx2(std::uint8_t* px, std::size_t n) {
  const __m256i ff = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i alpha_bits = _mm256_set1_epi32(std::int32_t(0xFF000000u));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* at = reinterpret_cast<__m256i*>(px + i * 4);
    const __m256i v = _mm256_loadu_si256(at);
    const __m256i r = _mm256_and_si256(v, ff);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), ff);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(v, 16), ff);
    const __m256i rg = _mm256_max_epi32(r, g);
    const __m256i hi = _mm256_max_epi32(rg, b);
    const __m256i d = _mm256_sub_epi32(hi, _mm256_min_epi32(_mm256_min_epi32(r, g), b));
    // The sextant's numerator: blue when b exceeds both, else green when g exceeds r, else red.
    __m256i num = _mm256_sub_epi32(g, b);
    num = _mm256_blendv_epi8(num, _mm256_add_epi32(_mm256_sub_epi32(b, r), _mm256_slli_epi32(d, 1)),
                             _mm256_cmpgt_epi32(g, r));
    num = _mm256_blendv_epi8(num, _mm256_add_epi32(_mm256_sub_epi32(r, g), _mm256_slli_epi32(d, 2)),
                             _mm256_cmpgt_epi32(b, rg));
    num = _mm256_mullo_epi32(num, _mm256_set1_epi32(43));
    const __m256 df = _mm256_cvtepi32_ps(_mm256_max_epi32(d, one));
    __m256i hue = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), df));
    hue = _mm256_add_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(zero, hue), ff));
    const __m256i sat =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(d, ff)),
                                          _mm256_cvtepi32_ps(_mm256_max_epi32(hi, one))));
    const __m256i grey = _mm256_cmpeq_epi32(d, zero);
    const __m256i hs = _mm256_andnot_si256(grey, _mm256_or_si256(hue, _mm256_slli_epi32(sat, 8)));
    _mm256_storeu_si256(at, _mm256_or_si256(_mm256_or_si256(hs, _mm256_slli_epi32(hi, 16)),
                                            _mm256_and_si256(v, alpha_bits)));
  }
  for (; i < n; ++i) px_hsv_of(px + i * 4);
}

// ⌊n / 255⌋ for 0 <= n < 2^16 in each lane.
__attribute__((target("avx2"))) __m256i div255_avx2(__m256i n) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(32897)), 23);
}

// (65025 − m s) v in each lane and its quotient by 65025.
__attribute__((target("avx2"))) __m256i scaled_avx2(__m256i m, __m256i s, __m256i v, __m256i& n) {
  n = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(65025), _mm256_mullo_epi32(m, s)), v);
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(65025.0f)));
}

// The lanes where k is c.
__attribute__((target("avx2"))) __m256i is(__m256i k, int c) {
  return _mm256_cmpeq_epi32(k, _mm256_set1_epi32(c));
}

__attribute__((target("avx2"))) void rgb_run_avx2(std::uint8_t* px, std::size_t n) {
  const __m256i ff = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  const __m256i alpha_bits = _mm256_set1_epi32(std::int32_t(0xFF000000u));
  const __m256i whole = _mm256_set1_epi32(65025);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* at = reinterpret_cast<__m256i*>(px + i * 4);
    const __m256i v = _mm256_loadu_si256(at);
    const __m256i h = _mm256_and_si256(v, ff);
    const __m256i s = _mm256_and_si256(_mm256_srli_epi32(v, 8), ff);
    const __m256i val = _mm256_and_si256(_mm256_srli_epi32(v, 16), ff);
    const __m256i t = _mm256_andnot_si256(is(h, 255), _mm256_mullo_epi32(h, _mm256_set1_epi32(6)));
    const __m256i k = div255_avx2(t);
    const __m256i f = _mm256_sub_epi32(t, _mm256_mullo_epi32(k, ff));
    const __m256i p = div255_avx2(_mm256_mullo_epi32(_mm256_sub_epi32(ff, s), val));
    __m256i nq, nr;
    const __m256i q = scaled_avx2(f, s, val, nq);
    const __m256i r = scaled_avx2(_mm256_sub_epi32(ff, f), s, val, nr);
    const __m256i V = val;
    __m256i red = _mm256_blendv_epi8(p, q, is(k, 1));
    red = _mm256_blendv_epi8(red, r, is(k, 4));
    red = _mm256_blendv_epi8(red, V, _mm256_or_si256(is(k, 0), is(k, 5)));
    __m256i green = _mm256_blendv_epi8(p, r, is(k, 0));
    green = _mm256_blendv_epi8(green, q, is(k, 3));
    green = _mm256_blendv_epi8(green, V, _mm256_or_si256(is(k, 1), is(k, 2)));
    __m256i blue = _mm256_blendv_epi8(p, r, is(k, 2));
    blue = _mm256_blendv_epi8(blue, q, is(k, 5));
    blue = _mm256_blendv_epi8(blue, V, _mm256_or_si256(is(k, 3), is(k, 4)));
    const __m256i grey = _mm256_cmpeq_epi32(s, zero);
    red = _mm256_blendv_epi8(red, V, grey);
    green = _mm256_blendv_epi8(green, V, grey);
    blue = _mm256_blendv_epi8(blue, V, grey);
    const __m256i rgb = _mm256_or_si256(
        red, _mm256_or_si256(_mm256_slli_epi32(green, 8), _mm256_slli_epi32(blue, 16)));
    _mm256_storeu_si256(at, _mm256_or_si256(rgb, _mm256_and_si256(v, alpha_bits)));
    // A whole quotient with m neither 0 nor 255 (f not 0) is where the one-pixel form follows the
    // doubles' rounding instead: those pixels, very few, take that form.
    const __m256i exact = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_mullo_epi32(q, whole), nq),
                                          _mm256_cmpeq_epi32(_mm256_mullo_epi32(r, whole), nr));
    const __m256i redo =
        _mm256_andnot_si256(_mm256_or_si256(grey, _mm256_cmpeq_epi32(f, zero)), exact);
    if (const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(redo)); lanes != 0) {
      alignas(32) std::uint32_t source[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(source), v);
      for (int l = 0; l < 8; ++l)
        if (lanes & (1 << l)) {
          std::uint8_t* one_px = px + (i + std::size_t(l)) * 4;
          std::memcpy(one_px, &source[l], 4);
          px_rgb_of(one_px);
        }
    }
  }
  for (; i < n; ++i) px_rgb_of(px + i * 4);
}

template <void (*Convert)(std::uint8_t*), void (*Run)(std::uint8_t*, std::size_t)>
void convert_rows(Img& img) {
  const bool vector = kit_levels().current() == corvanthel_base::simd::Level::Avx2;
  for_rows(img.height, [&](std::size_t y) {
    std::uint8_t* row = img.data.data() + y * img.width * 4;
    if (vector) {
      Run(row, img.width);
      return;
    }
    for (std::size_t x = 0; x < img.width; ++x) Convert(row + x * 4);
  });
}

std::size_t px_clamp(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, std::ptrdiff_t(n) - 1));
}

}  // namespace

void* take_kept_block(std::size_t bytes) {
  {
    KeptBlocks& k = kept_blocks();
    const std::lock_guard lock(k.mutex);
    for (KeptBlocks::Block& b : k.blocks)
      if (b.block && b.bytes == bytes) {
        void* out = b.block;
        k.total -= bytes;
        b = {};
        return out;
      }
  }
  return ::operator new(bytes);
}

void give_kept_block(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes > kKeptTotal) {
    ::operator delete(block);
    return;
  }
  // The blocks let go to make room, freed once the lock is released.
  std::array<void*, kKeptCount> freed{};
  std::size_t count = 0;
  {
    KeptBlocks& k = kept_blocks();
    const std::lock_guard lock(k.mutex);
    for (;;) {
      KeptBlocks::Block* empty = nullptr;
      KeptBlocks::Block* oldest = nullptr;
      for (KeptBlocks::Block& b : k.blocks) {
        if (!b.block) {
          empty = &b;
        } else if (!oldest || b.order < oldest->order) {
          oldest = &b;
        }
      }
      if (empty && k.total + bytes <= kKeptTotal) {
        *empty = {block, bytes, k.next++};
        k.total += bytes;
        break;
      }
      freed[count++] = oldest->block;
      k.total -= oldest->bytes;
      *oldest = {};
    }
  }
  for (std::size_t i = 0; i < count; ++i) ::operator delete(freed[i]);
}

namespace {

constexpr auto kTextureKeys = corvanthel_base::enum_names<Texture>(
    "blocks", "canvas", "frosted", "tinyLens", "brick", "burlap", "sandstone");

}  // namespace

std::string_view key(Texture texture) { return kTextureKeys.name(texture); }

Texture texture_from_name(std::string_view name) {
  return kTextureKeys.parse(name).value_or(Texture::Canvas);
}

Img Img::unfilled(std::size_t width, std::size_t height) {
  return {Plane(width * height * 4), width, height};
}

Img Img::blank(std::size_t width, std::size_t height) {
  Img out = unfilled(width, height);
  for_rows(height,
           [&](std::size_t y) { std::fill_n(out.data.data() + y * width * 4, width * 4, 0); });
  return out;
}

Img Img::copy(const Img& src) {
  Img out = unfilled(src.width, src.height);
  const std::size_t row = src.width * 4;
  for_rows(src.height, [&](std::size_t y) {
    std::copy_n(src.data.data() + y * row, row, out.data.data() + y * row);
  });
  return out;
}

namespace {

constexpr std::size_t kCopyRun = std::size_t(1) << 16;

template <typename V>
V copy_values(const V& in) {
  V out(in.size());
  for_rows((in.size() + kCopyRun - 1) / kCopyRun, [&](std::size_t r) {
    const std::size_t first = r * kCopyRun, len = std::min(kCopyRun, in.size() - first);
    std::copy_n(in.data() + first, len, out.data() + first);
  });
  return out;
}

}  // namespace

Plane copy_of(const Plane& plane) { return copy_values(plane); }

Field copy_of(const Field& field) { return copy_values(field); }

Plane filled(std::size_t n, std::uint8_t value) {
  Plane out(n);
  for_rows((n + kCopyRun - 1) / kCopyRun, [&](std::size_t r) {
    const std::size_t first = r * kCopyRun;
    std::fill_n(out.data() + first, std::min(kCopyRun, n - first), value);
  });
  return out;
}

namespace {

// Byte c of n pixels, in a loop the compiler vectorises (AVX2 where the CPU has it).
[[gnu::always_inline]] inline void channel_run_body(const std::uint8_t* __restrict from,
                                                    std::uint8_t* __restrict to, std::size_t n,
                                                    std::size_t c) {
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i * 4 + c];
}

void channel_run(const std::uint8_t* __restrict from, std::uint8_t* __restrict to, std::size_t n,
                 std::size_t c) {
  return corvanthel_base::simd::run_at_level<channel_run_body>(from, to, n, c);
}

}  // namespace

Plane Img::channel(std::size_t c) const {
  Plane out(pixels());
  corvanthel_base::pool_for_runs(0, out.size(), 16384, [&](std::size_t first, std::size_t last) {
    channel_run(data.data() + first * 4, out.data() + first, last - first, c);
  });
  return out;
}

Img Img::with_rgb(const Img& src, const Plane& r, const Plane& g, const Plane& b) {
  Img out = unfilled(src.width, src.height);
  for_indices(src.pixels(), [&](std::size_t i) {
    out.data[i * 4] = r[i];
    out.data[i * 4 + 1] = g[i];
    out.data[i * 4 + 2] = b[i];
    out.data[i * 4 + 3] = src.data[i * 4 + 3];
  });
  return out;
}

Img Img::map_rgb(const Img& src, const std::function<Plane(const Plane&)>& f) {
  Plane r, g, b;
  tbb::parallel_invoke([&] { r = f(src.channel(0)); }, [&] { g = f(src.channel(1)); },
                       [&] { b = f(src.channel(2)); });
  return with_rgb(src, r, g, b);
}

Plane transpose(const Plane& plane, std::size_t width, std::size_t height) {
  return px_transposed(plane, width, height);
}

Field transpose(const Field& field, std::size_t width, std::size_t height) {
  return px_transposed(field, width, height);
}

corvanthel_base::simd::LevelSwitch& kit_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2));
  return levels;
}

void to_hsv(Img& img) { convert_rows<px_hsv_of, hsv_run_avx2>(img); }
void from_hsv(Img& img) { convert_rows<px_rgb_of, rgb_run_avx2>(img); }

std::array<double, 256> level_counts(const Plane& plane) {
  using Bins = std::array<std::uint64_t, 256>;
  const Bins bins = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, plane.size(), 65536), Bins{},
      [&](const tbb::blocked_range<std::size_t>& range, Bins b) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) ++b[plane[i]];
        return b;
      },
      [](Bins a, const Bins& b) {
        for (std::size_t v = 0; v < 256; ++v) a[v] += b[v];
        return a;
      });
  std::array<double, 256> counts{};
  for (std::size_t v = 0; v < 256; ++v) counts[v] = double(bins[v]);
  return counts;
}

void auto_levels(Plane& plane, const Plane* mask, double low, double high) {
  std::array<double, 256> counts{};
  double total = 0;
  if (mask == nullptr) {
    counts = level_counts(plane);
    total = double(plane.size());
  } else {
    // Partial weights gather into whole units, for the plane and for each level apart.
    std::array<float, 256> part{};
    double whole_part = 0;
    for (std::size_t i = 0; i < std::min(plane.size(), mask->size()); ++i) {
      const std::uint8_t m = (*mask)[i], v = plane[i];
      if (m == 0) continue;
      if (m == 255) {
        counts[v] += 1;
        total += 1;
        continue;
      }
      whole_part += m / 255.0;
      part[v] += static_cast<float>(m / 255.0);
      if (whole_part >= 1) {
        whole_part -= 1;
        total += 1;
      }
      if (part[v] >= 1) {
        part[v] -= 1;
        counts[v] += 1;
      }
    }
  }
  int lo = 256, hi = -1;
  double sum = 0;
  for (int i = 0; i < 256; ++i)
    if ((sum += counts[std::size_t(i)]) > low * total / 100) {
      lo = i;
      break;
    }
  sum = 0;
  for (int i = 255; i >= 0; --i)
    if ((sum += counts[std::size_t(i)]) > high * total / 100) {
      hi = i;
      break;
    }
  int top = hi > lo ? hi : lo + 1;
  const int bottom = top > 255 ? 254 : lo;
  top = std::min(top, 255);
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    const double t = double(v - bottom) * 255.0 / double(top - bottom) + 0.5;
    table[std::size_t(v)] = static_cast<std::uint8_t>(t >= 255 ? 255.0 : t > 0 ? t : 0.0);
  }
  for_indices(plane.size(), [&](std::size_t i) { plane[i] = table[plane[i]]; });
}

void blend_mask_rgb(const Img& a, const Plane& mask, const Img& b, Img& out) {
  const std::size_t n = std::min(
      {out.pixels(), a.data.size() / 4, b.data.size() / 4, mask.size(), out.data.size() / 4});
  for_indices(n, [&](std::size_t i) {
    const double m = mask[i];
    if (m > 0)
      for (std::size_t c = 0; c < 3; ++c)
        out.data[i * 4 + c] = static_cast<std::uint8_t>(
            (m * a.data[i * 4 + c] + (255.0 - m) * b.data[i * 4 + c]) / 255.0);
    out.data[i * 4 + 3] = a.data[i * 4 + 3];
  });
}

Img colourise_direct(const Plane& tone, std::uint32_t dark, std::uint32_t light, const Img& src) {
  // One colour a tone, worked out once: (t l + (255 − t) d) / 255 rounded half away from zero
  // is ⌊(2 num + 255) / 510⌋ for the whole number num, never on a half.
  std::array<std::array<std::uint8_t, 4>, 256> colours{};
  for (std::uint32_t t = 0; t < 256; ++t)
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t d = (dark >> (8 * c)) & 255, l = (light >> (8 * c)) & 255;
      colours[t][c] = static_cast<std::uint8_t>((2 * (t * l + (255 - t) * d) + 255) / 510);
    }
  // Each pixel in one pass: its colour's bytes over the source's alpha byte, as whole words.
  std::array<std::uint32_t, 256> words{};
  for (std::size_t t = 0; t < 256; ++t) std::memcpy(&words[t], colours[t].data(), 4);
  constexpr std::array<std::uint8_t, 4> kAlphaByte = {0, 0, 0, 255};
  std::uint32_t alpha = 0;
  std::memcpy(&alpha, kAlphaByte.data(), 4);
  // Pixels past the bytes an image holds are left as they are.
  const std::size_t w = src.width, held = std::min(src.pixels(), src.data.size() / 4);
  const std::size_t n = std::min(tone.size(), held);
  Img out = src.data.size() == src.pixels() * 4 ? Img::unfilled(w, src.height) : Img::copy(src);
  for_rows(src.height, [&](std::size_t y) {
    // Held here, so that the byte stores cannot be taken to change them.
    const std::array<std::uint32_t, 256> colour = words;
    const std::uint32_t keep = alpha;
    const std::uint8_t* from = src.data.data();
    std::uint8_t* to = out.data.data();
    const std::uint8_t* tones = tone.data();
    const std::size_t end = std::min((y + 1) * w, held), painted = std::min(n, end);
    std::size_t i = y * w;
    for (; i < painted; ++i) {
      std::uint32_t px;
      std::memcpy(&px, from + i * 4, 4);
      px = (px & keep) | colour[tones[i]];
      std::memcpy(to + i * 4, &px, 4);
    }
    if (i < end) std::copy(from + i * 4, from + end * 4, to + i * 4);
  });
  return out;
}

namespace {

// One row step of 32-bit column sums: the entering row added, the leaving one taken away.
[[gnu::always_inline]] inline void column_step_body(std::uint32_t* __restrict columns,
                                                    const std::uint8_t* __restrict come,
                                                    const std::uint8_t* __restrict gone,
                                                    std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) columns[x] = columns[x] + come[x] - gone[x];
}

void column_step(std::uint32_t* __restrict columns, const std::uint8_t* __restrict come,
                 const std::uint8_t* __restrict gone, std::size_t n) {
  return corvanthel_base::simd::run_at_level<column_step_body>(columns, come, gone, n);
}

// The row's box means from the differences of running totals (exact modulo 2^32, and every box
// sum is far below it), in single precision as below.
[[gnu::always_inline]] inline void box_quotients_body(const std::uint32_t* __restrict hi,
                                                      const std::uint32_t* __restrict lo,
                                                      std::uint8_t* __restrict out, std::size_t n,
                                                      float inv) {
  for (std::size_t x = 0; x < n; ++x)
    out[x] = static_cast<std::uint8_t>(
        (static_cast<float>(static_cast<std::int32_t>(hi[x] - lo[x])) + 0.5f) * inv);
}

void box_quotients(const std::uint32_t* __restrict hi, const std::uint32_t* __restrict lo,
                   std::uint8_t* __restrict out, std::size_t n, float inv) {
  return corvanthel_base::simd::run_at_level<box_quotients_body>(hi, lo, out, n, inv);
}

// The box mean with column sums and row sums in `Sum`, wide enough for box_width × box_height
// bytes. The column sums sit between copies of the first and the last one, so the row's running
// sum reads its entering and leaving columns without clamping; the quotient is a product with
// the area's reciprocal, exact as below.
template <typename Sum>
void box_mean_rows(const Plane& plane, Plane& out, std::size_t width, std::size_t height,
                   std::size_t box_width, std::size_t box_height) {
  const auto bh = std::ptrdiff_t(box_height);
  const std::size_t left = box_width / 2 + 1, right = box_width;
  // floor(s / area) = floor((s + 1/2) × (1 / area)): the fraction of (s + 1/2) / area lies at
  // least 1 / (2 area) from a whole number, far more than the product's rounding error for any
  // sum below 2^51.
  const double inv = 1.0 / double(box_width * box_height);
  const Sum area = Sum(box_width * box_height);
  // Boxes past 2^40 pixels (counting repeats at the edges) divide, as their sums may not.
  const bool by_product = box_width * box_height <= (std::size_t(1) << 40);
  const auto mean = [&](Sum s) {
    return static_cast<std::uint8_t>(by_product ? (double(s) + 0.5) * inv : double(s / area));
  };
  // Boxes of up to 8192 pixels take their quotients in single precision: every sum and the
  // half added are exact floats, and the product's relative error of at most 2^-23 moves a
  // quotient below 256 by under 2^-15, less than the 1 / 16384 that keeps it from a whole number.
  const bool small = box_width * box_height <= 8192;
  const float inv_f = 1.0f / float(box_width * box_height);
  // Runs long enough that building the first row's column sums costs little beside the run.
  const std::size_t run = std::max<std::size_t>(64, 4 * box_height);
  corvanthel_base::pool_for_runs(0, height, run, [&](std::size_t first, std::size_t last) {
    // A box far wider than the plane reads its columns clamped instead of from copies.
    const bool pad = box_width <= 2 * width + 64;
    std::vector<Sum> padded(pad ? left + width + right : width, 0);
    std::vector<std::uint32_t> totals(small ? padded.size() + 1 : 0);
    Sum* columns = padded.data() + (pad ? left : 0);
    const auto top = [&](std::size_t y) { return std::ptrdiff_t(y) - bh / 2; };
    for (std::ptrdiff_t i = 0; i < bh; ++i) {
      const std::uint8_t* row = plane.data() + px_clamp(top(first) + i, height) * width;
      for (std::size_t x = 0; x < width; ++x) columns[x] += row[x];
    }
    for (std::size_t y = first; y < last; ++y) {
      if (y != first) {
        const std::uint8_t* gone = plane.data() + px_clamp(top(y) - 1, height) * width;
        const std::uint8_t* come = plane.data() + px_clamp(top(y) + bh - 1, height) * width;
        if constexpr (std::is_same_v<Sum, std::uint32_t>) {
          column_step(columns, come, gone, width);
        } else {
          for (std::size_t x = 0; x < width; ++x) columns[x] = columns[x] + come[x] - gone[x];
        }
      }
      std::uint8_t* row = out.data() + y * width;
      if (!pad) {
        const auto bw = std::ptrdiff_t(box_width);
        Sum sum = 0;
        for (std::ptrdiff_t i = 0; i < bw; ++i) sum += columns[px_clamp(i - bw / 2, width)];
        row[0] = mean(sum);
        for (std::size_t x = 1; x < width; ++x) {
          const auto at = std::ptrdiff_t(x) - bw / 2;
          sum = sum + columns[px_clamp(at + bw - 1, width)] - columns[px_clamp(at - 1, width)];
          row[x] = mean(sum);
        }
        continue;
      }
      std::fill(padded.begin(), padded.begin() + std::ptrdiff_t(left), columns[0]);
      std::fill(padded.end() - std::ptrdiff_t(right), padded.end(), columns[width - 1]);
      // Column x − bw/2 + i of the box is padded[left + x − bw/2 + i].
      if (small) {
        // The row's sums as differences of running totals, so that the quotients vectorise.
        std::uint32_t* t = totals.data();
        const Sum* from = padded.data();
        std::uint32_t running = 0;
        t[0] = 0;
        for (std::size_t i = 0; i < padded.size(); ++i)
          t[i + 1] = running += std::uint32_t(from[i]);
        box_quotients(t + left - box_width / 2 + box_width, t + left - box_width / 2, row, width,
                      inv_f);
        continue;
      }
      const Sum* enter = padded.data() + left + box_width - 1 - box_width / 2;
      const Sum* leave = padded.data() + left - 1 - box_width / 2;
      Sum sum = 0;
      for (std::size_t i = 0; i < box_width; ++i) sum += leave[1 + i];
      row[0] = mean(sum);
      for (std::size_t x = 1; x < width; ++x) {
        sum = sum + enter[x] - leave[x];
        row[x] = mean(sum);
      }
    }
  });
}

}  // namespace

Plane box_mean(const Plane& plane, std::size_t width, std::size_t height, std::size_t box_width,
               std::size_t box_height) {
  if (width == 0 || height == 0 || box_width == 0 || box_height == 0)
    return Plane(width * height, 0);
  Plane out(width * height);
  // 32-bit sums hold boxes of up to 2^24 pixels; larger ones sum in 64 bits.
  if (box_width * box_height <= (std::size_t(1) << 24) && box_width < (std::size_t(1) << 24) &&
      box_height < (std::size_t(1) << 24))
    box_mean_rows<std::uint32_t>(plane, out, width, height, box_width, box_height);
  else
    box_mean_rows<std::uint64_t>(plane, out, width, height, box_width, box_height);
  return out;
}

Img box_mean_rgb(const Img& img, std::size_t box_width, std::size_t box_height) {
  return Img::map_rgb(img, [&](const Plane& p) {
    return box_mean(p, img.width, img.height, box_width, box_height);
  });
}

Plane relief(const Plane& height_plane, const Plane& base, std::size_t width, std::size_t height,
             std::size_t direction, double strength) {
  static constexpr std::array<std::array<int, 2>, 8> kSteps = {
      {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
  Plane out(width * height);
  const std::size_t a = direction % 8;
  const std::array<std::size_t, 3> lit = {(a + 7) % 8, a, (a + 1) % 8};
  const std::array<std::size_t, 3> shaded = {(a + 3) % 8, (a + 4) % 8, (a + 5) % 8};
  for_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const auto sum = [&](const std::array<std::size_t, 3>& dirs) {
        double s = 0;
        for (const std::size_t d : dirs)
          s += height_plane[px_clamp(std::ptrdiff_t(y) + kSteps[d][1], height) * width +
                            px_clamp(std::ptrdiff_t(x) + kSteps[d][0], width)];
        return s;
      };
      const double v = (strength * sum(lit) + base[y * width + x]) - strength * sum(shaded);
      out[y * width + x] = static_cast<std::uint8_t>(v > 0 ? std::min(v, 255.0) : 0.0);
    }
  });
  return out;
}

Plane sharpen4(const Plane& plane, std::size_t width, std::size_t height, double amount) {
  Plane out(width * height);
  for_rows(height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const double v = plane[y * width + x];
      const auto at = [&](std::ptrdiff_t dx, std::ptrdiff_t dy) -> double {
        const std::ptrdiff_t xx = std::ptrdiff_t(x) + dx, yy = std::ptrdiff_t(y) + dy;
        if (xx < 0 || yy < 0 || xx >= std::ptrdiff_t(width) || yy >= std::ptrdiff_t(height))
          return v;
        return plane[std::size_t(yy) * width + std::size_t(xx)];
      };
      const double n = at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1);
      const double d = (4.0 * v * amount + 0.5 + v) - (amount * n + 0.5);
      out[y * width + x] = static_cast<std::uint8_t>(d > 0 ? std::min(d, 255.0) : 0.0);
    }
  });
  return out;
}

Img sharpen4_rgb(const Img& img) {
  return Img::map_rgb(img, [&](const Plane& p) { return sharpen4(p, img.width, img.height, 2.0); });
}

}  // namespace corvanthel_algo::artistic_fx::px8
