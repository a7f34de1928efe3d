// The gallery's noise, the frosted texture and the Stylize effect Glowing Edges.
#include "corvanthel_algo/artistic_texture.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "gallery/artistic_params.hpp"
#include "gallery/artistic_rows.hpp"

namespace corvanthel_algo::artistic_fx {

namespace {

constexpr std::uint32_t kMulberryStep = texture::Noise::kStep;

// A glass piece's centre in pixel coordinates, which may lie past the right or bottom edge, and
// the image colour found there.
struct Site {
  double x, y;
  std::array<double, 3> rgb;
};

}  // namespace

namespace texture {

// The seed is halved, so two seeds that differ in their lowest bit alone give the same noise. The
// state starts as a whole number far below 2^53, where `advance` can take its exact path.
Noise::Noise(const artistic::GalleryEffect& effect)
    : state_(static_cast<double>(effect.seed_or_default() >> 1)) {}

// Uses up one draw. The cap at 255 keeps a draw that reached 1 within a byte.
std::uint8_t Noise::next_byte() {
  return static_cast<std::uint8_t>(std::min(255.0, std::floor(256.0 * next())));
}

px8::Plane Noise::bytes(std::size_t n) {
  // ⌊256 m / 2^32⌋ of a mix m is its top byte.
  return draws(n, [](std::uint32_t m) { return std::uint8_t(m >> 24); });
}

// Gives 1 where the draw is under `limit` and 0 elsewhere, using one draw an entry. Draws lie in
// [0, 1), so a limit of 1 marks all entries and a limit of 0 none.
px8::Plane Noise::below(std::size_t n, double limit) {
  return draws(n, [limit](std::uint32_t m) { return std::uint8_t(m / 4294967296.0 < limit); });
}

namespace {

// out[j] = mulberry_mix(first + j × step) for j below count (mod 2^32), eight at a time (in
// one register where the processor has AVX2).
[[gnu::always_inline]] inline void mix_run_body(std::uint32_t* out, std::uint32_t first,
                                                std::uint32_t step, std::size_t count) {
  using V = std::uint32_t __attribute__((vector_size(32)));
  constexpr std::size_t L = sizeof(V) / sizeof(std::uint32_t);
  V s;
  // Lane l starts l steps in, and adding `stride`, eight steps, moves all lanes on to the next
  // eight positions. Unsigned wrapping gives the sequence modulo 2^32 that the scalar tail also
  // uses.
  for (std::size_t l = 0; l < L; ++l) s[l] = first + static_cast<std::uint32_t>(l) * step;
  const std::uint32_t stride = static_cast<std::uint32_t>(L) * step;
  std::size_t j = 0;
  for (; j + L <= count; j += L, s += stride) {
    // These three lines have to give the same result as `mulberry_mix`, which finishes the tail.
    // Otherwise a value would depend on whether its position fell into a full group of eight.
    V t = (s ^ (s >> 15)) * (s | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    t ^= t >> 14;
    std::memcpy(out + j, &t, sizeof t);
  }
  for (; j < count; ++j) out[j] = mulberry_mix(first + static_cast<std::uint32_t>(j) * step);
}

void mix_run(std::uint32_t* out, std::uint32_t first, std::uint32_t step, std::size_t count) {
  return corvanthel_base::simd::run_at_level<mix_run_body>(out, first, step, count);
}

}  // namespace

// Makes k steps of the state, each adding `kStep` in doubles, and reports them to `run` as
// stretches (first, step, count) of the states' low 32 bits. Rounding makes the increment depend
// on the state's size, so the work is split into stretches of constant increment that end in the
// same state as k single additions.
template <typename Run>
void Noise::advance(std::uint64_t k, const Run& run) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  constexpr std::uint64_t kC = kStep;
  // One real floating-point addition, rounded as the hardware does it, reported as a stretch of
  // one. It is used wherever the increment can't be foretold.
  const auto one = [&] {
    state_ += static_cast<double>(kC);
    run(low_bits(state_), std::uint32_t(0), std::uint64_t(1));
    --k;
  };
  while (k > 0) {
    const double s = state_;
    if (s >= 0 && s <= kExact && s == std::trunc(s)) {
      // Up to 2^53 every sum is exact, so t steps add t C; the step that passes 2^53 rounds
      // and is made as it is.
      const auto at = static_cast<std::uint64_t>(s);
      // The count t is the largest that keeps the last state at or below 2^53, where whole numbers
      // are still exact in a double.
      const std::uint64_t t = std::min(k, ((std::uint64_t(1) << 53) - at) / kC);
      if (t > 0) run(std::uint32_t(at + kC), std::uint32_t(kC), t);
      state_ = static_cast<double>(at + t * kC);
      k -= t;
      // This step also guarantees progress: at a state less than one C below 2^53, t is 0 and the
      // loop would otherwise stand still.
      if (k > 0) one();
      continue;
    }
    const int e = std::ilogb(s);
    // Keeping e below 63 lets 2^(e + 1) fit in the 64-bit `top` below.
    if (!(s > kExact) || e >= 63) {
      // States no effect starts from (fractions, below 0, past 2^63, not a number): one step
      // at a time.
      while (k > 0) one();
      return;
    }
    // In [2^e, 2^(e+1)) the states are multiples of u = 2^(e − 52) and each sum is rounded to
    // the nearest one: a step adds C rounded down or up to a multiple of u, or, where C lies
    // halfway, whichever leaves the multiple even. Once one step has been made inside the
    // range the multiple is even in that case too, and every further step adds the same d.
    one();
    // If that step crossed into the next power of two, the spacing u has doubled, so e and all
    // that follows from it have to be worked out again.
    if (k == 0 || std::ilogb(state_) != e) continue;
    const int shift = e - 52;
    // C is split into q whole multiples of u and the rest r. With u = 4, a C of 10 gives q = 2, r
    // = 2, a tie; q is even, so it rounds down and d = 8. A C of 14 gives q = 3, r = 2, also a
    // tie, but q is odd, so d = 16.
    const std::uint64_t u = std::uint64_t(1) << shift, q = kC >> shift, r = kC & (u - 1);
    const bool down = 2 * r < u || (2 * r == u && q % 2 == 0);
    const std::uint64_t d = (down ? q : q + 1) * u;
    if (d == 0) {
      // A state so large that C rounds away.
      while (k > 0) one();
      return;
    }
    // Steps from states whose sum stays 2u or more below 2^(e+1) round inside the range.
    const auto at = static_cast<std::uint64_t>(state_);
    const std::uint64_t top = std::uint64_t(1) << (e + 1);
    if (at + kC + 2 * u <= top) {
      // Counts the steps whose starting state still meets the condition above: the quotient is how
      // many times d can be added before it fails, and the 1 is the step made from `at` itself.
      // When the condition fails at once, the loop goes round again and `one` makes the crossing.
      const std::uint64_t t = std::min(k, (top - 2 * u - kC - at) / d + 1);
      run(std::uint32_t(at + d), std::uint32_t(d), t);
      state_ = static_cast<double>(at + t * d);
      k -= t;
    }
  }
}

// Moves past k draws without mixing them. From the whole-number states the effects start in, the
// cost is a few stretches, not k steps, which is what makes jumping to a row or a run cheap.
void Noise::skip(std::uint64_t k) {
  advance(k, [](std::uint32_t, std::uint32_t, std::uint64_t) {});
}

// Writes the next n mixes to `out`, which must have room for n. The pointer moves on after each
// stretch because `advance` may deliver the n draws in several.
void Noise::mixes(std::uint32_t* out, std::size_t n) {
  advance(n, [&](std::uint32_t first, std::uint32_t step, std::uint64_t count) {
    mix_run(out, first, step, count);
    out += count;
  });
}

// Fills a plane with `pick` of n successive draws, in parallel but with the result of a sequential
// pass. For n = 40000 there are three runs, starting at draws 0, 16384 and 32768; the last has
// 7232 draws, made as three full blocks and one of 1088.
template <typename Pick>
px8::Plane Noise::draws(std::size_t n, const Pick& pick) {
  px8::Plane out(n);
  // Each run of draws starts from its state, reached by `skip`, and makes its mixes a block at a
  // time from there.
  constexpr std::size_t kRun = 1 << 14, kBlock = 1 << 11;
  const Noise origin = *this;
  px8::for_rows((n + kRun - 1) / kRun, [&](std::size_t r) {
    // Each run works on its own copy, so the tasks share no changing state and their order doesn't
    // matter.
    Noise run = origin;
    run.skip(r * kRun);
    std::array<std::uint32_t, kBlock> mixed;
    const std::size_t last = std::min(n, (r + 1) * kRun);
    for (std::size_t i = r * kRun; i < last; i += kBlock) {
      const std::size_t len = std::min(kBlock, last - i);
      run.mixes(mixed.data(), len);
      for (std::size_t j = 0; j < len; ++j) out[i + j] = pick(mixed[j]);
    }
  });
  // The runs advanced copies, so this object still stands at the first draw. Moving it on by n
  // makes the next call continue the sequence instead of repeating it.
  skip(n);
  return out;
}

namespace {

// Pixel x of a Glowing Edges row: b / 6 times the magnitude of the Sobel gradient of each
// colour, in doubles, floored and at most 255; alpha 255. `rows` are the rows above, at and
// below, edge pixels repeated.
void edge_px(const std::uint8_t* const* rows, std::size_t w, std::size_t x, double b,
             std::uint8_t* out) {
  // At the borders the missing neighbour is the edge pixel itself, so a one-pixel-wide image has
  // left = right = 0 and no horizontal gradient.
  const std::size_t left = x > 0 ? x - 1 : 0, right = std::min(x + 1, w - 1);
  for (std::size_t c = 0; c < 3; ++c) {
    const auto v = [&](std::size_t xx, std::size_t r) {
      return static_cast<double>(rows[r][xx * 4 + c]);
    };
    const double gx =
        2 * v(right, 1) + v(right, 0) + v(right, 2) - v(left, 0) - 2 * v(left, 1) - v(left, 2);
    const double gy =
        2 * v(x, 0) + v(left, 0) + v(right, 0) - v(left, 2) - 2 * v(x, 2) - v(right, 2);
    // A vertical edge from 0 to 100 gives gx = 4 × 100 = 400 and gy = 0; with b = 3 that is 3 ×
    // 400 / 6 = 200. The vector path must multiply, take the root and divide in this order too, or
    // rounding could make the two differ.
    const double e = b * std::sqrt(gx * gx + gy * gy) / 6.0;
    out[x * 4 + c] = static_cast<std::uint8_t>(e > 0 ? std::min(255.0, std::floor(e)) : 0.0);
  }
  out[x * 4 + 3] = 255;
}

// The eight bytes of pixels x and x + 1 of a row as 32-bit lanes.
__attribute__((target("avx2"))) __m256i pair_at(const std::uint8_t* row, std::size_t x) {
  std::int64_t bytes;
  std::memcpy(&bytes, row + x * 4, 8);
  return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
}

// Four lanes of `edge_px`'s byte from the squared magnitudes: the Sobel sums are whole numbers,
// exact in any order, and so is their squared magnitude, in 32 bits as in doubles.
__attribute__((target("avx2"))) __m128i edge_bytes4(__m128i squared, __m256d b) {
  const __m256d e = _mm256_div_pd(_mm256_mul_pd(b, _mm256_sqrt_pd(_mm256_cvtepi32_pd(squared))),
                                  _mm256_set1_pd(6.0));
  const __m256d f = _mm256_min_pd(_mm256_round_pd(e, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                                  _mm256_set1_pd(255.0));
  // The comparison mask turns lanes that are not above 0, or not numbers, into 0, the same choice
  // `edge_px` makes with its condition.
  return _mm256_cvttpd_epi32(_mm256_and_pd(_mm256_cmp_pd(e, _mm256_setzero_pd(), _CMP_GT_OQ), f));
}

// `edge_px` for the interior pixels from 1 on, two at a time: how many it did.
__attribute__((target("avx2"))) std::size_t sobel_pairs_avx2(const std::uint8_t* const* rows,
                                                             std::size_t w, double b,
                                                             std::uint8_t* out) {
  const __m256d bv = _mm256_set1_pd(b);
  std::size_t x = 1;
  // The right-hand neighbours of the pair reach pixel x + 2, so that must be inside the row. For w
  // = 8 the loop runs at x = 1, 3 and 5 and returns 6, leaving pixel 7 to `edge_px`; for w = 7 it
  // returns 4, leaving pixels 5 and 6.
  for (; x + 2 < w; x += 2) {
    const __m256i ul = pair_at(rows[0], x - 1), uc = pair_at(rows[0], x),
                  ur = pair_at(rows[0], x + 1);
    const __m256i ml = pair_at(rows[1], x - 1), mr = pair_at(rows[1], x + 1);
    const __m256i dl = pair_at(rows[2], x - 1), dc = pair_at(rows[2], x),
                  dr = pair_at(rows[2], x + 1);
    const __m256i gx =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(mr, 1), ur), dr),
                         _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(ml, 1), ul), dl));
    const __m256i gy =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(uc, 1), ul), ur),
                         _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(dc, 1), dl), dr));
    const __m256i sq = _mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy));
    const __m128i lo = edge_bytes4(_mm256_castsi256_si128(sq), bv);
    const __m128i hi = edge_bytes4(_mm256_extracti128_si256(sq, 1), bv);
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(lo, hi), _mm_setzero_si128());
    // The fourth lane of each pixel went through the same arithmetic as the colours. Setting its
    // bits here makes both alphas 255, as in `edge_px`.
    const std::int64_t lit = _mm_cvtsi128_si64(bytes) | std::int64_t(0xFF000000FF000000u);
    std::memcpy(out + x * 4, &lit, 8);
  }
  return x - 1;
}

}  // namespace

// Smooths the image with a median, takes the colour gradients of that, then spreads the bright
// edges with a maximum filter. Each stage reads the finished image of the one before it, so the
// row work needs no ordering.
px8::Img glowing_edges(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const auto rs = static_cast<std::size_t>(setting(effect, "smoothness", 1, 15, 0)) >> 1;
  const double width = setting(effect, "edgeWidth", 1, 14, 1);
  // Widths 1 and 2 give 0, 3 gives 1 and 14 gives 6. The condition keeps the unsigned subtraction
  // from wrapping when the width is under 1.
  const auto rw = (static_cast<std::size_t>(width) - (width >= 1 ? 1 : 0)) >> 1;
  const double b = setting(effect, "edgeBrightness", 0, 20, 0);

  const px8::Img smooth = px8::clipped_rank_rgb(img, rs, {px8::ClipMode::Kind::Percentile, 0.5});
  px8::Img edges = px8::Img::unfilled(img.width, img.height);
  const std::size_t w = img.width, h = img.height;
  const bool vector = px8::kit_levels().current() == corvanthel_base::simd::Level::Avx2;
  px8::for_rows(h, [&](std::size_t y) {
    const std::size_t up = y > 0 ? y - 1 : 0, down = std::min(y + 1, h - 1);
    const std::uint8_t* rows[3] = {&smooth.data[up * w * 4], &smooth.data[y * w * 4],
                                   &smooth.data[down * w * 4]};
    std::uint8_t* row = &edges.data[y * w * 4];
    std::size_t x = 0;
    // Pixel 0 has no left neighbour to load, so the scalar code does it first and the pairs start
    // at 1. The loop after this finishes whatever the pairs left over, or the whole row when there
    // is no vector path.
    if (vector && w >= 4) {
      edge_px(rows, w, 0, b, row);
      x = 1 + sobel_pairs_avx2(rows, w, b, row);
    }
    for (; x < w; ++x) edge_px(rows, w, x, b, row);
  });
  const px8::Img wide = px8::clipped_rank_rgb(edges, rw, {px8::ClipMode::Kind::Maximum});
  px8::Img out = px8::Img::copy(img);
  // The edges carry alpha 255 throughout, so just the three colours are copied and the result
  // keeps the alpha of `img`.
  px8::for_indices(img.pixels(),
                   [&](std::size_t i) { std::copy_n(&wide.data[i * 4], 3, &out.data[i * 4]); });
  return out;
}

// Works in two stages: the colours become flat squares, then the HSV value alone gets grain,
// darker seams and a relief, so hue and saturation stay those of the squares.
px8::Img patchwork(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  static constexpr std::array<double, 26> kRelief = {0.0, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                                     1.1, 1.2, 1.3, 1.4, 1.5, 1.7, 2.0, 2.5, 3.0,
                                                     3.5, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
  // The setting's 0 to 10 becomes squares of 5 to 15 pixels a side, so s / 5 below is at least 1.
  const auto s = static_cast<std::size_t>(setting(effect, "squareSize", 0, 10, 0)) + 5;
  const double strength =
      kRelief[static_cast<std::size_t>(std::round(setting(effect, "relief", 0, 25, 0)))];
  const std::size_t w = img.width, h = img.height;

  // Squares of s × s from the top-left, each filled with its mean; squares cut by the right or
  // bottom edge repeat the edge pixels in their sums.
  px8::Img out = px8::Img::copy(img);
  const std::size_t cols = (w + s - 1) / s;
  px8::for_rows((h + s - 1) / s, [&](std::size_t row) {
    for (std::size_t col = 0; col < cols; ++col) {
      // Clamped coordinates mean that s × s samples are summed even for a cut square, which is why
      // the division by s × s holds. With s = 5 and w = 7, the second square takes column 5 once
      // and column 6 four times in each row.
      std::array<std::uint64_t, 3> sum{};
      for (std::size_t j = 0; j < s; ++j)
        for (std::size_t i = 0; i < s; ++i) {
          const std::uint8_t* px =
              &img.data[(std::min(row * s + j, h - 1) * w + std::min(col * s + i, w - 1)) * 4];
          for (std::size_t c = 0; c < 3; ++c) sum[c] += px[c];
        }
      for (std::size_t j = row * s; j < std::min(row * s + s, h); ++j)
        for (std::size_t i = col * s; i < std::min(col * s + s, w); ++i)
          for (std::size_t c = 0; c < 3; ++c)
            out.data[(j * w + i) * 4 + c] = static_cast<std::uint8_t>(sum[c] / (s * s));
    }
  });
  // Until `from_hsv`, byte 2 of each pixel in `out` is its value, no longer its blue.
  px8::to_hsv(out);

  Noise noise(effect);
  const std::size_t g = s / 5;
  // False on the first g + 1 pixels of each square, the seam, except near the image borders. With
  // s = 10, g = 2 and n = 100, positions 10 to 12 are seam and 13 to 19 are not, while 0 to 2 and
  // 97 to 99 count as inside.
  const auto inside = [&](std::size_t v, std::size_t n) {
    return v <= g || v % s > g || v + g + 1 >= n;
  };
  // One draw a pixel, in pixel order.
  px8::Plane shade = noise.bytes(img.pixels());
  px8::for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // The grain is cut toward zero, so it shifts the value by at most 25 either way: a draw of 0
      // gives -25.6, hence -25.
      const int grained = int(out.data[i * 4 + 2]) + int(0.2 * (int(shade[i]) - 128));
      const int v = std::clamp(grained, 0, 255);
      const int m = inside(x, w) && inside(y, h) ? 255 : 0;
      // Replaces the draw, already used above, by the shaded value. For v = 100 a seam pixel gets
      // 155 × 100 / 255 = 60 and an inside pixel 41000 / 255 = 160, so the seams sink and the
      // squares rise.
      shade[i] = static_cast<std::uint8_t>(((255 - v) * v + v * m) / 255);
    }
  });
  const std::size_t k = s / 3, mm = s / 2 + 1;
  const px8::Plane soft = px8::box_mean(px8::box_mean(shade, w, h, k, k), w, h, k, k);
  // The rank is the full count of the window, 36 for 6 × 6, so it has to change along with `mm`.
  const px8::Plane swell = px8::rank_rect(soft, w, h, mm, mm, double(mm * mm));
  const px8::Plane value = px8::relief(swell, swell, w, h, 5, strength);
  px8::for_indices(img.pixels(), [&](std::size_t i) { out.data[i * 4 + 2] = value[i]; });
  px8::from_hsv(out);
  return out;
}

// Scatters one jittered site per cell, gives each pixel the colour of its nearest site, and blends
// toward the foreground colour where the pixel is close to the line between two sites or to the
// image border.
px8::Img stained_glass(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const float cell = effect.get("cellSize");
  // A cell size of 10 gives floor(22.5) = 22 pixels and the smallest, 2, gives 4, the same as for
  // a setting that is not a number. The size is a whole number, so the integer f below equals it.
  const double size =
      std::isnan(cell)
          ? 4.0
          : std::max(std::floor(2.2 * std::clamp(static_cast<double>(cell), 2.0, 50.0) + 0.5), 1.0);
  const double half = 0.5 * setting(effect, "borderThickness", 1, 20, 1);
  const double light = setting(effect, "lightIntensity", 0, 10, 0);
  const std::array<double, 3> lead = {colour_byte(effect.foreground[0]),
                                      colour_byte(effect.foreground[1]),
                                      colour_byte(effect.foreground[2])};
  const std::size_t w = img.width, h = img.height;
  const auto f = static_cast<std::size_t>(size);
  // The extra column and row cover the part of the image left over after whole cells: w = 100 and
  // f = 22 give 5 columns.
  const std::size_t cols = w / f + 1, rows = h / f + 1;

  // The sites draw from the raw seed, not halved as the grain's noise is.
  std::vector<Site> sites;
  sites.reserve(cols * rows);
  std::uint32_t state = effect.seed_or_default();
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      const double ux = mulberry_mix(state + kMulberryStep) / 4294967296.0;
      const double uy = mulberry_mix(state + 2 * kMulberryStep) / 4294967296.0;
      // Each site owns six steps of the sequence and uses the first two, so the site at index n
      // draws from steps 6n + 1 and 6n + 2.
      state += 6 * kMulberryStep;
      // Odd rows are moved right by half a cell. With the jitter, a site lies up to 1.1 cells
      // right of its cell's left side and up to 0.6 below its top; it may fall outside the image,
      // hence the clamped colour lookup.
      const double x = size * (double(j) + 0.5 * double(i % 2) + 0.6 * ux);
      const double y = size * (double(i) + 0.6 * uy);
      const std::uint8_t* px =
          &img.data[(std::min(std::size_t(y), h - 1) * w + std::min(std::size_t(x), w - 1)) * 4];
      sites.push_back({x, y, {double(px[0]), double(px[1]), double(px[2])}});
    }
  }

  const double cx = double(w) / 2, cy = double(h) / 2;
  // Half the image diagonal, kept at 1 or more, scales the glow to the image size.
  const double reach = std::max(std::sqrt(cx * cx + cy * cy), 1.0);
  const double k1 = 1 + 0.058 * light, k2 = 1 + 0.02 * light;
  const double q = 1.0 / size;
  const auto count = std::ptrdiff_t(sites.size());
  px8::Img out = px8::Img::copy(img);
  px8::for_rows(h, [&](std::size_t y) {
    const double py = double(y) + 0.5;
    for (std::size_t x = 0; x < w; ++x) {
      const double px = double(x) + 0.5;
      std::array<double, 3> best = {1e9, 1e9, 1e9};
      // Places that find no site keep index 0. The nearest site may then be compared with itself,
      // which the tests for not-a-number further down take care of.
      std::array<std::ptrdiff_t, 3> at = {0, 0, 0};
      const auto r = std::ptrdiff_t(std::floor(q * py)), c = std::ptrdiff_t(std::floor(q * px));
      // Sites are displaced right and down from their cells, never left or up, so the search
      // reaches two cells back but one forward.
      for (std::ptrdiff_t dy = -2; dy <= 1; ++dy) {
        for (std::ptrdiff_t dx = -2; dx <= 1; ++dx) {
          const std::ptrdiff_t i = std::ptrdiff_t(cols) * (r + dy) + c + dx;
          if (i < 0 || i >= count) continue;
          const Site& site = sites[std::size_t(i)];
          const double d = (px - site.x) * (px - site.x) + (py - site.y) * (py - site.y);
          // Keeps the three smallest squared distances in ascending order, with `at` moved in
          // step. Comparisons are strict, so of two equally near sites the one met first stays
          // ahead.
          if (d < best[0]) {
            best = {d, best[0], best[1]};
            at = {i, at[0], at[1]};
          } else if (d < best[1]) {
            best = {best[0], d, best[1]};
            at = {at[0], i, at[1]};
          } else if (d < best[2]) {
            best[2] = d;
            at[2] = i;
          }
        }
      }
      const Site& a = sites[std::size_t(at[0])];
      // Distance from the pixel to the line midway between the nearest site and `o`. With sites at
      // (0, 0) and (10, 0) and the pixel at (3, 0), it is |10 × (5 - 3)| / 10 = 2. Two sites at
      // the same point give 0 / 0, not a number.
      const auto bisector = [&](const Site& o) {
        const double ddx = o.x - a.x, ddy = o.y - a.y;
        const double mx = (a.x + o.x) / 2, my = (a.y + o.y) / 2;
        return std::abs(ddx * (mx - px) + ddy * (my - py)) / std::sqrt(ddx * ddx + ddy * ddy);
      };
      const double e1 = bisector(sites[std::size_t(at[1])]);
      const double e2 = bisector(sites[std::size_t(at[2])]);
      const double e = std::isnan(e1) ? e2 : std::isnan(e2) ? e1 : std::min(e1, e2);
      // 0 is border and 1 is glass, with a ramp one pixel wide. A thickness of 8 gives half = 4:
      // distances up to 2 are all border and those from 3 on all glass.
      const double border = std::clamp(e - half / 2, 0.0, 1.0);
      const double edge =
          std::clamp(std::min({px, double(w) - px, py, double(h) - py}) - half + 0.9, 0.0, 1.0);
      // When neither neighbour gave a usable distance, as in an image with a single site, the
      // image border alone decides.
      const double cover = std::isnan(border) ? edge : std::min(border, edge);
      std::array<double, 3> colour = a.rgb;
      if (light != 0) {
        // The glow falls off from the centre: 18.8 × light there, and about -7.3 × light in the
        // corners. At light 10 that adds 188 in the middle and takes off about 73 at the corners.
        const double glow =
            light * (26.1 * std::exp(((px - cx) * (px - cx) + (py - cy) * (py - cy)) /
                                     (reach * reach) / -0.125316) -
                     7.3);
        const double m = std::max({a.rgb[0], a.rgb[1], a.rgb[2]});
        const double v = m * k1 + glow;
        // The largest channel lands on v and the others keep their distance below it, stretched by
        // k2. At light 0 this would return the colour unchanged, so the condition above just saves
        // work.
        for (double& ch : colour) ch = std::clamp(v + (ch - m) * k2, 0.0, 255.0);
      }
      std::uint8_t* dst = &out.data[(y * w + x) * 4];
      for (std::size_t ch = 0; ch < 3; ++ch)
        dst[ch] = static_cast<std::uint8_t>(
            std::clamp(std::floor(cover * colour[ch] + 0.5 + (1 - cover) * lead[ch]), 0.0, 255.0));
    }
  });
  return out;
}

namespace {

// The names given to `kTypes` in `grain` stand in this same order. The first four types take the
// contrast setting as it is; the others use its upper half.
enum class GrainType : std::uint8_t {
  Regular,
  Soft,
  Sprinkles,
  Clumped,
  Contrasty,
  Enlarged,
  Stippled,
  Horizontal,
  Vertical,
  Speckle,
};

// The contrast curve of effective contrast `contrast`: 128 + k (v − 128), or 128 + k (v − 64)
// for speckle, in the fixed point of 1/256.
std::array<std::uint8_t, 256> contrast_curve(int contrast, bool speckle) {
  // Contrast 100 would divide by zero in the formula below, so it gets a fixed steep slope, nearly
  // a threshold.
  double k = 1000.0;
  if (contrast != 100) {
    const double t = std::max(contrast, 4) / 100.0;
    // The slope is 1 at contrast 50, gentler below and steeper above. Contrast 75 gives k = 0.5 /
    // 0.25 = 2, so b = 512 and a = -128, and level 100 becomes (-32768 + 51200) / 256 = 72.
    k = t > 0.5 ? 0.5 / (1.0 - t) : 2.0 * t;
  }
  const auto b = static_cast<std::int64_t>(256.0 * k);
  const auto a = static_cast<std::int64_t>(256.0 * (0.5 - (speckle ? 0.25 : 0.5) * k));
  std::array<std::uint8_t, 256> curve{};
  for (std::int64_t v = 0; v < 256; ++v) {
    const std::int64_t n = 256 * a + b * v;
    // Integer division cuts toward zero, so negative sums are handled apart to round down. The
    // clamp then brings them to 0.
    const std::int64_t q = n >= 0 ? n / 256 : -((-n + 255) / 256);
    curve[std::size_t(v)] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(q, 0, 255));
  }
  return curve;
}

std::uint8_t max3(const std::uint8_t* px) { return std::max({px[0], px[1], px[2]}); }

// Each pixel's colour scaled so its largest channel becomes CURVE of it.
void value_contrast(px8::Img& img, const std::array<std::uint8_t, 256>& curve) {
  px8::for_rows(img.height, [&](std::size_t y) {
    for (std::size_t x = 0; x < img.width; ++x) {
      std::uint8_t* px = &img.data[(y * img.width + x) * 4];
      // The curve is applied to the largest channel and the others follow in proportion, which
      // keeps the hue. If it maps 100 to 72, (100, 50, 0) becomes (72, 36, 0). Black has no
      // proportion to keep and becomes a grey of curve[0].
      const int m = max3(px), v = curve[std::size_t(m)];
      for (std::size_t c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>(m == 0 ? v : std::min(255, px[c] * v / m));
    }
  });
}

// A noise byte of 128 leaves p as it is. With f = 0.5, a byte of 28 takes off 50; fractions are
// cut toward zero before adding.
std::uint8_t noise_added(int p, int n, double f) {
  return static_cast<std::uint8_t>(std::clamp(p + static_cast<int>(f * (n - 128)), 0, 255));
}

void paint(std::uint8_t* px, const std::array<double, 3>& colour) {
  for (std::size_t c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(colour[c]);
}

}  // namespace

// Swaps the HSV value of each pixel for the one in `values`, keeping hue and saturation. Pixels
// past the end of a shorter plane keep their own value.
px8::Img with_value(const px8::Img& img, const px8::Plane& values) {
  px8::Img out = px8::Img::copy(img);
  px8::to_hsv(out);
  px8::for_indices(std::min(values.size(), img.pixels()),
                   [&](std::size_t i) { out.data[i * 4 + 2] = values[i]; });
  px8::from_hsv(out);
  return out;
}

namespace {

px8::Plane value_plane(const px8::Img& img) {
  px8::Plane v(img.pixels());
  px8::for_indices(v.size(), [&](std::size_t i) { v[i] = max3(&img.data[i * 4]); });
  return v;
}

// The effect's noise, one byte a pixel, averaged twice over 11 × 11.
px8::Plane smooth_noise(const artistic::GalleryEffect& effect, std::size_t w, std::size_t h) {
  const px8::Plane n = Noise(effect).bytes(w * h);
  return px8::box_mean(px8::box_mean(n, w, h, 11, 11), w, h, 11, 11);
}

}  // namespace

// Makes a mask from the blurred, tone-mapped brightness, adds grain to it, and uses it to blend a
// solid image of the background colour with the original.
px8::Img diffuse_glow(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  static constexpr std::array<double, 21> kGlow = {0.0,  0.75, 1.0,  1.05, 1.1,  1.15, 1.2,
                                                   1.25, 1.3,  1.35, 1.4,  1.45, 1.5,  1.6,
                                                   1.7,  1.8,  2.0,  2.5,  3.0,  3.5,  4.0};
  static constexpr std::array<double, 21> kClear = {0.0, 0.25, 0.5,  0.75, 0.9, 1.0, 1.1,
                                                    1.2, 1.3,  1.4,  1.5,  1.6, 1.7, 1.8,
                                                    1.9, 2.0,  2.25, 2.5,  3.0, 3.5, 4.0};
  const double grain = setting(effect, "graininess", 0, 10, 0);
  const double u =
      kGlow[static_cast<std::size_t>(std::round(setting(effect, "glowAmount", 0, 20, 0)))];
  const double v =
      kClear[static_cast<std::size_t>(std::round(setting(effect, "clearAmount", 0, 20, 0)))];
  const std::array<double, 3> glow = {colour_byte(effect.background[0]),
                                      colour_byte(effect.background[1]),
                                      colour_byte(effect.background[2])};
  const std::size_t w = img.width, h = img.height;
  px8::Plane light(img.pixels());
  px8::for_indices(light.size(), [&](std::size_t i) {
    const std::uint8_t* px = &img.data[i * 4];
    light[i] = static_cast<std::uint8_t>((px[0] + px[1] + px[2] + 2) / 3);
  });
  px8::Plane toned = px8::box_mean(light, w, h, 25, 25);
  // The tone curve of the 256 levels, once.
  std::array<std::uint8_t, 256> tone{};
  for (std::size_t p = 0; p < tone.size(); ++p) {
    // The first factor raises the level and the second stretches its distance from white. With u =
    // v = 2, level 100 becomes p1 = 200, then 255 - 110 = 145. A v of 0 makes all levels 255.
    const double p1 = std::min(std::floor(u * double(p) + 0.5), 255.0);
    tone[p] =
        static_cast<std::uint8_t>(255.0 - std::min(std::floor(v * (255.0 - p1) + 0.5), 255.0));
  }
  px8::for_indices(toned.size(), [&](std::size_t i) { toned[i] = tone[toned[i]]; });
  const px8::Plane spread = px8::box_mean(toned, w, h, 25, 25);
  px8::Plane mask = Noise(effect).bytes(img.pixels());
  px8::Img lit = px8::Img::copy(img);
  px8::for_indices(img.pixels(), [&](std::size_t i) {
    // `mask` still holds this pixel's noise byte when it is read here, and is then overwritten. At
    // full graininess the factor is 0.5, so the grain shifts the mask by at most 64.
    mask[i] = static_cast<std::uint8_t>(
        std::clamp(int(spread[i]) + static_cast<int>(grain / 20 * (int(mask[i]) - 128)), 0, 255));
    for (std::size_t c = 0; c < 3; ++c) lit.data[i * 4 + c] = static_cast<std::uint8_t>(glow[c]);
  });
  px8::Img out = px8::Img::copy(img);
  px8::blend_mask_rgb(lit, mask, img, out);
  return out;
}

px8::Img ocean_ripple(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const double size = setting(effect, "rippleSize", 1, 15, 1);
  const double g = 1 + 0.1 * (size - 1);
  const float magnitude = effect.get("rippleMagnitude");
  // The strength grows exponentially from 0, so magnitude 0 leaves the image as it is. Magnitude 9
  // gives exp(1.395) - 1, about 3.035, and hence an amplitude of 6.6. A magnitude that is not a
  // number counts as 0.
  const double m =
      std::isnan(magnitude) ? 0.0 : std::exp(0.155 * std::clamp(double(magnitude), 0.0, 20.0)) - 1;
  const double a = m / 3.034974572632203 * 6.6;
  return distort::warp_tiled(img, distort::frosted_field(true, g, 1.67 * g, 1.4), a, 0.75 * a);
}

// Bends a regular grid by two sets of slopes, those of smooth noise and those of the image's
// blurred brightness, so the cracks partly follow the picture. The grid then darkens or lightens
// the HSV value and hue and saturation stay.
px8::Img craquelure(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const auto spacing = static_cast<std::int64_t>(setting(effect, "crackSpacing", 2, 100, 2));
  const double depth = setting(effect, "crackDepth", 0, 10, 0) / 10;
  const double brightness = setting(effect, "crackBrightness", 0, 10, 0) / 10;
  const std::size_t w = img.width, h = img.height;
  const px8::Plane v = value_plane(img);
  const px8::Plane vs = px8::box_mean(px8::box_mean(v, w, h, 9, 9), w, h, 9, 9);
  const auto a = grid::slope_pairs(smooth_noise(effect, w, h), w, h);
  const auto b = grid::pair_box(grid::pair_box(grid::slope_pairs(vs, w, h), w, h), w, h);
  px8::Pairs s(std::min(a.size(), b.size()));
  // Both codes rest at 128, so one 128 is taken off to keep the sum's rest position there. The sum
  // may leave 0 to 255, which the grid accepts since it reads the codes as integers.
  px8::for_indices(s.size(), [&](std::size_t k) { s[k] = a[k] + b[k] - 128; });
  const px8::Plane g = grid::wobbly_grid(s, w, spacing, 0.3);
  const px8::Plane g1 = px8::rank_rect(g, w, h, 2, 2, 1);
  const px8::Plane g3 = px8::rank_rect(px8::rank_rect(g1, w, h, 2, 2, 3), w, h, 2, 2, 3);
  // Rank 13 of a 5 × 5 window is its median, so the crack shading works on a brightness rid of
  // single stray pixels.
  const px8::Plane vm = px8::rank_rect(v, w, h, 5, 5, 13);
  return with_value(img, grid::crack_value(g3, vm, w, h, depth, brightness));
}

px8::Img mosaic_tiles(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const auto grout = static_cast<std::size_t>(setting(effect, "groutWidth", 1, 15, 1));
  const auto tile = static_cast<std::int64_t>(setting(effect, "tileSize", 2, 100, 2));
  const double lighten = setting(effect, "lightenGrout", 0, 10, 0) / 10;
  const std::size_t w = img.width, h = img.height;
  const auto pairs = grid::pair_box(grid::slope_pairs(smooth_noise(effect, w, h), w, h), w, h);
  const px8::Plane g = grid::wobbly_grid(pairs, w, tile + std::int64_t(grout), 0.06);
  // The grid's own lines don't depend on the grout setting; this filter, with a window of grout ×
  // grout, is what brings their width in line with it.
  const px8::Plane m = px8::rank_rect(g, w, h, grout, grout, 1);
  return with_value(img, grid::crack_value(m, value_plane(img), w, h, 0.6, lighten));
}

// Scales each colour so its largest channel becomes the plane's value: (200, 100, 50) with value
// 100 becomes (100, 50, 25). Black turns into a grey of that value. `value` needs an entry for
// each pixel, and alpha is untouched.
px8::Img scale_to_value(const px8::Img& img, const px8::Plane& value) {
  px8::Img out = px8::Img::copy(img);
  px8::par_px(out, [&](std::size_t i, std::uint8_t* px) {
    const double m = max3(px), v = value[i];
    for (std::size_t c = 0; c < 3; ++c)
      px[c] =
          static_cast<std::uint8_t>(m == 0 ? v : std::min(255.0, std::nearbyint(px[c] * v / m)));
  });
  return out;
}

px8::Img grain(const artistic::GalleryEffect& effect, const px8::Img& img) {
  if (img.pixels() == 0) return img;
  const int intensity = static_cast<int>(setting(effect, "intensity", 0, 100, 0));
  const double f = intensity / 100.0;
  const int contrast = static_cast<int>(setting(effect, "contrast", 0, 100, 0));
  static constexpr auto kTypes = corvanthel_base::enum_names<GrainType>(
      "regular", "soft", "sprinkles", "clumped", "contrasty", "enlarged", "stippled", "horizontal",
      "vertical", "speckle");
  const GrainType type = kTypes.parse(effect.choice("grainType")).value_or(GrainType::Regular);
  const bool plain = type == GrainType::Regular || type == GrainType::Soft ||
                     type == GrainType::Sprinkles || type == GrainType::Clumped;
  // The other types map the setting's 0 to 100 onto 50 to 100, so their contrast is not lowered.
  const int effective = plain ? contrast : contrast / 2 + 50;
  const auto curve = contrast_curve(effective, type == GrainType::Speckle);
  const std::array<double, 3> fg = {colour_byte(effect.foreground[0]),
                                    colour_byte(effect.foreground[1]),
                                    colour_byte(effect.foreground[2])};
  const std::array<double, 3> bg = {colour_byte(effect.background[0]),
                                    colour_byte(effect.background[1]),
                                    colour_byte(effect.background[2])};
  const std::size_t w = img.width, h = img.height, n = img.pixels();
  Noise noise(effect);
  px8::Img out = px8::Img::copy(img);
  const auto finish = [&] {
    // At 50 the curve maps each level to itself, so the pass is skipped.
    if (effective != 50) value_contrast(out, curve);
  };
  const auto add_regular = [&] {
    // Four draws a pixel, in pixel order; the fourth goes to no channel.
    const px8::Plane draws = noise.bytes(4 * n);
    px8::for_rows(h, [&](std::size_t y) {
      for (std::size_t i = y * w; i < (y + 1) * w; ++i) {
        std::uint8_t* px = &out.data[i * 4];
        for (std::size_t c = 0; c < 3; ++c) px[c] = noise_added(px[c], draws[i * 4 + c], f);
      }
    });
    finish();
  };
  switch (type) {
    case GrainType::Regular: add_regular(); return out;
    // Regular grain first, then a 3 × 3 rank filter over the finished image, which merges single
    // grains into larger spots.
    case GrainType::Enlarged: add_regular(); return px8::rank_rect_rgb(out, 3, 3, 4);
    case GrainType::Soft:
      // Twelve draws a channel in pixel order: each row from where its first draw stands.
      px8::for_rows(h, [&](std::size_t y) {
        Noise at = noise;
        // A pixel uses 3 channels × 12 draws = 36, so row y starts y × w × 36 draws in. This
        // factor must match the loops below, or rows would overlap or leave gaps in the sequence.
        at.skip(std::uint64_t(y) * w * 36);
        for (std::size_t i = y * w; i < (y + 1) * w; ++i) {
          for (std::size_t c = 0; c < 3; ++c) {
            // Twelve draws from [0, 1) add up to 6 on average with a variance of 1, so g is close
            // to a standard normal value.
            double g = -6.0;
            for (int k = 0; k < 12; ++k) g += at.next();
            std::uint8_t& p = out.data[i * 4 + c];
            p = static_cast<std::uint8_t>(
                std::clamp(p + static_cast<int>(g * (intensity / 2)), 0, 255));
          }
        }
      });
      finish();
      return out;
    case GrainType::Sprinkles: {
      // Intensity sets the share of pixels painted: at 30, about three in ten take the background
      // colour.
      const px8::Plane sprinkled = noise.below(n, f);
      px8::for_indices(n, [&](std::size_t i) {
        if (sprinkled[i] != 0) paint(&out.data[i * 4], bg);
      });
      finish();
      return out;
    }
    case GrainType::Clumped:
    case GrainType::Contrasty: {
      px8::Img grains = px8::Img::unfilled(w, h);
      // The noise fills all four bytes of each pixel, alpha included, so the draw count is 4 × n.
      // The rank filter then groups the grains before they are added to the image.
      grains.data = noise.bytes(grains.data.size());
      const px8::Img clumps = px8::rank_rect_rgb(grains, 3, 3, 4);
      px8::for_indices(n, [&](std::size_t i) {
        for (std::size_t c = 0; c < 3; ++c)
          out.data[i * 4 + c] = noise_added(out.data[i * 4 + c], clumps.data[i * 4 + c], f);
      });
      // The median of 5 × 5 runs after the noise is added, so it smooths image and grain together.
      out = px8::rank_rect_rgb(out, 5, 5, 13);
      finish();
      return out;
    }
    case GrainType::Stippled:
      // One draw a pixel in pixel order: each row from where its first draw stands.
      px8::for_rows(h, [&](std::size_t y) {
        Noise at = noise;
        at.skip(std::uint64_t(y) * w);
        for (std::size_t i = y * w; i < (y + 1) * w; ++i) {
          std::uint8_t* px = &out.data[i * 4];
          double sum = 0;
          for (std::size_t c = 0; c < 3; ++c) {
            // The ramp moves down as intensity grows: at 50 it runs from channel level 32 to 163,
            // at 0 from 132 to 263, where even 255 stays under 1.
            const double t = std::clamp((px[c] - (132.0 - 2.0 * intensity)) / 131.0, 0.0, 1.0);
            sum += t * t;
          }
          // The chance of the background colour is never below 0.195 × f. At intensity 50 a dark
          // pixel still gets it in 9.75% of cases, and brighter pixels more often.
          const double p = 0.195 * f + (1 - 0.195 * f) * std::sqrt(sum / 3.0);
          paint(px, at.next() < p ? bg : fg);
        }
      });
      return out;
    case GrainType::Horizontal:
    case GrainType::Vertical: {
      const bool rows = type == GrainType::Horizontal;
      // One draw a pixel in pixel order, then one a line.
      px8::Plane level = noise.bytes(n);
      std::vector<double> lines(rows ? h : w);
      for (double& s : lines) s = std::trunc(255.0 * noise.next());
      px8::for_indices(n, [&](std::size_t i) {
        const std::uint8_t* px = &img.data[i * 4];
        const int mean = (px[0] + px[1] + px[2] + 2) / 3;
        const auto v =
            static_cast<std::uint8_t>(std::clamp(mean + f * (level[i] - 128), 0.0, 255.0));
        // One draw is shared by a whole row or column, and that makes the streaks. It is added on
        // top of the pixel's own noise with the same strength f.
        const double s = lines[rows ? i / w : i % w];
        level[i] = static_cast<std::uint8_t>(std::clamp(v + f * (s - 128), 0.0, 255.0));
      });
      const px8::Img blurred = px8::box_mean_rgb(px8::box_mean_rgb(img, 9, 9), 9, 9);
      px8::Plane l4 = px8::box_mean(level, w, h, 2, 2);
      px8::for_indices(l4.size(), [&](std::size_t i) { l4[i] = curve[l4[i]]; });
      // The curve has been applied to the averaged levels before this second averaging, whose two
      // window sides swap with the direction. The colours come from the blurred image, so just the
      // streaks carry sharp detail.
      return scale_to_value(blurred, px8::box_mean(l4, w, h, rows ? 1 : 2, rows ? 2 : 1));
    }
    case GrainType::Speckle: {
      px8::Plane value(n);
      px8::for_indices(n, [&](std::size_t i) { value[i] = max3(&img.data[i * 4]); });
      // Sharpening grows with intensity, from 1 at 0 to 6 at 100, and the 2 × 2 rank filter then
      // works on the sharpened value. The order matters, as the filter picks among the extremes
      // that sharpening made.
      px8::Plane low =
          px8::rank_rect(px8::sharpen4(value, w, h, 1 + 0.05 * intensity), w, h, 2, 2, 1);
      px8::for_indices(low.size(), [&](std::size_t i) { low[i] = curve[low[i]]; });
      return scale_to_value(img, low);
    }
  }
  return out;
}

}  // namespace texture

namespace grid {

namespace {

std::int32_t slope_code(int d) {
  // A flat step has no 1 / d and takes the middle code, 128.
  if (d == 0) return 128;
  const double a = std::atan2(-1.0 / d, 1.0) * 255.0 / 3.141592653589793;
  const auto k = static_cast<std::int32_t>(a + 0.5);
  // Negative angles wrap by 255. A difference of 1 gives -63.75, then -63 after rounding, and so
  // 192; a difference of -1 gives 64. Very steep differences of either sign come close to 0
  // degrees, so 255 gives 0.
  return k < 0 ? k + 255 : k;
}

// The codes of the differences −255..255, worked out once.
const std::array<std::int32_t, 511>& slope_codes() {
  static const std::array<std::int32_t, 511> codes = [] {
    std::array<std::int32_t, 511> c{};
    for (int d = -255; d <= 255; ++d) c[std::size_t(d + 255)] = slope_code(d);
    return c;
  }();
  return codes;
}

}  // namespace

// Writes two codes a pixel: first for the difference to the pixel below, then for the one to the
// right. In the last row and column of a full plane a pixel is compared with itself and gets 128.
// The added 255 turns a difference into a table index.
px8::Pairs slope_pairs(const px8::Plane& plane, std::size_t width, std::size_t height) {
  // Rows the plane lacks come out as zeros.
  const std::size_t rows = width == 0 ? 0 : std::min(height, plane.size() / width);
  px8::Pairs out =
      rows * width == plane.size() ? px8::Pairs(plane.size() * 2) : px8::Pairs(plane.size() * 2, 0);
  if (rows == 0) return out;
  const auto& codes = slope_codes();
  px8::for_rows(rows, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const int v = plane[y * width + x];
      out[(y * width + x) * 2] =
          codes[std::size_t(v - plane[std::min(y + 1, height - 1) * width + x] + 255)];
      out[(y * width + x) * 2 + 1] =
          codes[std::size_t(v - plane[y * width + std::min(x + 1, width - 1)] + 255)];
    }
  });
  return out;
}

// Averages the two codes of the pairs separately over 5 × 5. The codes pass through byte planes,
// so anything outside 0 to 255 is clamped first.
px8::Pairs pair_box(const px8::Pairs& pairs, std::size_t width, std::size_t height) {
  const std::size_t n = pairs.size() / 2;
  px8::Plane first(n), second(n);
  px8::for_indices(n, [&](std::size_t i) {
    first[i] = static_cast<std::uint8_t>(std::clamp(pairs[i * 2], 0, 255));
    second[i] = static_cast<std::uint8_t>(std::clamp(pairs[i * 2 + 1], 0, 255));
  });
  first = px8::box_mean(first, width, height, 5, 5);
  second = px8::box_mean(second, width, height, 5, 5);
  px8::Pairs out(n * 2);
  px8::for_indices(n, [&](std::size_t i) {
    out[i * 2] = first[i];
    out[i * 2 + 1] = second[i];
  });
  return out;
}

// Gives 0 on grid lines two pixels wide and 255 between them, after moving each position by
// `wobble` times its slope code. With spacing 10 and codes of 128, columns 0, 1, 10 and 11 are
// line. The column uses the pair's second code, the horizontal slope, and the row uses the first.
px8::Plane wobbly_grid(const px8::Pairs& pairs, std::size_t width, std::int64_t spacing,
                       double wobble) {
  // Keeps the remainder below from dividing by zero. A period of 1 or 2 has no position above 1,
  // so the whole plane becomes line.
  const std::int64_t s = spacing < 2 ? 1 : spacing;
  px8::Plane out(pairs.size() / 2);
  const auto shifted = [&](std::size_t at, std::int32_t code) {
    const double v = std::round(double(at) + wobble * (code - 128));
    const auto i = static_cast<std::int64_t>(v);
    // The wobble can push a position below 0, where % gives a negative remainder. Adding s and
    // reducing again maps -3 to 7 for s = 10.
    return ((i % s) + s) % s;
  };
  px8::for_indices(out.size(), [&](std::size_t i) {
    out[i] =
        shifted(i % width, pairs[i * 2 + 1]) > 1 && shifted(i / width, pairs[i * 2]) > 1 ? 255 : 0;
  });
  return out;
}

// Darkens `value` where `mask` is low, then lightens it by `brightness`, and gives the result a
// relief. Both planes must cover the same pixels.
px8::Plane crack_value(const px8::Plane& mask, const px8::Plane& value, std::size_t width,
                       std::size_t height, double depth, double brightness) {
  px8::Plane out(value.size());
  const double dark = std::trunc(255.0 * depth), light = std::trunc(255.0 * brightness);
  px8::for_indices(out.size(), [&](std::size_t i) {
    const double f = mask[i];
    // At mask 255 g is 0 and the value passes through; at mask 0 it is mixed fully. With depth
    // 0.6, dark is 153, so a value of 200 on a line becomes 102 × 200 / 255 = 80.
    const double g = dark * (255.0 - f) / 255.0;
    const double v = value[i];
    double p = std::trunc((g * f + (255.0 - g) * v) / 255.0);
    const double h = light * v / 255.0;
    // Pulls the darkened value back toward the original one, more strongly for bright pixels. Away
    // from the lines p is already about v, so the mix changes little there.
    p = std::trunc((h * v + (255.0 - h) * p) / 255.0);
    out[i] = static_cast<std::uint8_t>(std::clamp(p, 0.0, 255.0));
  });
  return px8::relief(out, out, width, height, 5, 1.0);
}

}  // namespace grid

namespace distort {

// One direction of a Gaussian blur on an n × n grid whose edges join, so that the result still
// tiles. `frosted_field` calls it once along the rows and once down the columns.
std::vector<double> blur_wrap(const std::vector<double>& values, std::size_t n, bool horizontal,
                              double sigma) {
  // A sigma of 0, below 0 or not a number means no blur, and the input comes back as it is,
  // whatever its length.
  if (!(sigma > 0)) return values;
  // The weights reach three sigmas either side, but no further than n. A sigma of 1.67 gives r = 6
  // and 13 weights.
  const auto r = static_cast<std::ptrdiff_t>(std::min<double>(double(n), std::ceil(3 * sigma)));
  std::vector<double> w(std::size_t(2 * r + 1));
  double sum = 0;
  for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) {
    const double t = double(k - r) / sigma;
    sum += w[std::size_t(k)] = std::exp(-0.5 * t * t);
  }
  std::vector<double> out(n * n);
  // An empty grid has to return here, since `start` takes a remainder by n.
  if (n == 0) return out;
  const auto sn = std::ptrdiff_t(n);
  // A grid shorter than n × n reads 0 past its end.
  const auto value = [&](std::size_t i) { return i < values.size() ? values[i] : 0.0; };
  // Where the first tap of line position 0 wraps to; each next tap is one further round.
  const auto start = std::size_t(((-r % sn) + sn) % sn);
  if (horizontal) {
    px8::for_rows(n, [&](std::size_t y) {
      const std::size_t row = y * n;
      for (std::size_t x = 0; x < n; ++x) {
        double acc = 0;
        // With n = 64 and r = 6, start is 58, so position 0 reads 58 to 63 and then 0 to 6. The
        // index is reset at n instead of taking a remainder for each tap.
        std::size_t at = (start + x) % n;
        for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) {
          acc += w[std::size_t(k)] * value(row + at);
          if (++at == n) at = 0;
        }
        out[row + x] = acc / sum;
      }
    });
  } else {
    // A whole row of sums at once, tap after tap along the rows: each sum adds the same terms in
    // the same order as one column at a time, reading the grid row by row instead of down it.
    px8::for_rows(n, [&](std::size_t y) {
      std::vector<double> acc(n, 0.0);
      std::size_t at = (start + y) % n;
      for (std::ptrdiff_t k = 0; k <= 2 * r; ++k) {
        const double wk = w[std::size_t(k)];
        const std::size_t row = at * n;
        for (std::size_t x = 0; x < n; ++x) acc[x] += wk * value(row + x);
        if (++at == n) at = 0;
      }
      for (std::size_t x = 0; x < n; ++x) out[y * n + x] = acc[x] / sum;
    });
  }
  return out;
}

// Derives a tileable displacement field from the frosted texture: resample, blur, take the slopes,
// bring them to a common strength and limit the peaks. `warp_tiled` repeats it across the image.
Field frosted_field(bool separate, double scale, double blur, double limit) {
  const double rounded = std::round(128.0 * scale);
  // A scale of 1 gives a tile of 128 and 2.4 gives 307. The limits of 64 and 512 bound the memory
  // and time whatever the scale.
  const auto n =
      static_cast<std::size_t>(std::clamp(std::isnan(rounded) ? 64.0 : rounded, 64.0, 512.0));
  const auto& table = px8::frosted();
  std::vector<double> v(n * n);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) v[r * n + c] = table[(128 * r / n) * 128 + 128 * c / n];
  v = blur_wrap(blur_wrap(v, n, true, blur), n, false, blur);
  std::vector<double> gx(n * n), gy(n * n);
  double squares = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      // Central differences with wrapped neighbours, so the slopes continue across the tile's
      // edge. Adding n before subtracting 1 keeps the unsigned index from going below 0.
      gx[r * n + c] = (v[r * n + (c + 1) % n] - v[r * n + (c + n - 1) % n]) / 2;
      gy[r * n + c] = (v[((r + 1) % n) * n + c] - v[((r + n - 1) % n) * n + c]) / 2;
      squares += gx[r * n + c] * gx[r * n + c] + gy[r * n + c] * gy[r * n + c];
    }
  // m is the mean square of a single component, so multiplying by q gives slopes of root mean
  // square 1. A practically flat field would divide by almost nothing, so it gets q = 0 and no
  // displacement.
  const double m = squares / (2.0 * double(n * n));
  const double q = m > 1e-12 && std::isfinite(m) ? 1 / std::sqrt(m) : 0;
  const double e2 = limit * limit;
  Field out{std::vector<float>(n * n), n, std::vector<float>(n * n)};
  for (std::size_t i = 0; i < n * n; ++i) {
    const double k = q * gx[i], l = q * gy[i];
    if (separate) {
      // A soft limit: small slopes pass almost unchanged and large ones approach `limit`. With
      // limit 1.4, a slope of 1.4 becomes about 0.99. Here each axis is limited alone; the other
      // branch divides both by one factor, which keeps the direction.
      out.dx[i] = static_cast<float>(k / std::sqrt(k * k / e2 + 1));
      out.dy[i] = static_cast<float>(l / std::sqrt(l * l / e2 + 1));
    } else {
      const double joint = std::sqrt((k * k + l * l) / e2 + 1);
      out.dx[i] = static_cast<float>(k / joint);
      out.dy[i] = static_cast<float>(l / joint);
    }
  }
  return out;
}

// Copies each pixel's colour from a displaced position, read without interpolation, while alpha
// stays with the destination pixel. An empty image or field gives a plain copy.
px8::Img warp_tiled(const px8::Img& img, const Field& field, double amplitude, double inset) {
  px8::Img out = px8::Img::copy(img);
  if (img.pixels() == 0 || field.n == 0) return out;
  const std::size_t w = img.width, h = img.height;
  const double shorter = double(std::min(w, h));
  const double f = std::isfinite(inset) ? std::min(std::abs(inset), shorter / 4) : 0.0;
  // The image is shrunk toward an inset so that displaced reads near the border find real pixels.
  // With a shorter side of 100 and an inset of 10, s is 0.8: position 0 reads from 10 and position
  // 100 from 90.
  const double s = 1 - 2 * f / std::max(shorter, 1.0);
  px8::for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t k = (y % field.n) * field.n + x % field.n;
      // The clamp handles displacements larger than the inset and keeps the truncated indices
      // inside the image. The field index wraps with n, which is what tiles it.
      const double sx = std::clamp(f + s * double(x) + amplitude * field.dx[k], 0.0, double(w - 1));
      const double sy = std::clamp(f + s * double(y) + amplitude * field.dy[k], 0.0, double(h - 1));
      const std::size_t from = (std::size_t(sy) * w + std::size_t(sx)) * 4;
      std::copy_n(&img.data[from], 3, &out.data[(y * w + x) * 4]);
    }
  });
  return out;
}

}  // namespace distort

namespace px8 {

// Builds the table on first use and hands out the same one afterwards. `call_once` matters because
// several threads may ask for it first at the same time; the fixed starting state makes the
// contents the same in each run.
const std::array<std::uint8_t, 16384>& frosted() {
  static std::array<std::uint8_t, 16384> table;
  static std::once_flag once;
  std::call_once(once, [] {
    std::uint32_t state = 777;
    for (auto& byte : table) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) {
        state += kMulberryStep;
        sum += texture::mulberry_mix(state) / 4294967296.0;
      }
      // The sum of four draws centres on 2, so s centres on 0 and the bytes gather around 128. A
      // sum of 2.25 gives 0.5 × 127.5 + 128 = 191.75, stored as 192; sums far from 2 are clamped
      // to 0 or 255.
      const double s = sum - 2.0;
      byte = static_cast<std::uint8_t>(
          std::clamp(std::nearbyint((s + s) * 127.5 + 128.0), 0.0, 255.0));
    }
  });
  return table;
}

}  // namespace px8

}  // namespace corvanthel_algo::artistic_fx
