/*
 * Builds image pyramids from interleaved float pixels, takes them apart into detail levels and
 * puts them back together, and uses them to blend several images under per-pixel weights. Halving
 * and doubling are both separable: a horizontal pass fills an intermediate plane, then a vertical
 * pass combines whole rows of it. The blend reduces images and weights level by level, accumulates
 * weighted detail, divides by the summed weights and rebuilds from the coarsest level up. A
 * further routine derives winner-takes-all weights from local sharpness, in the
 * one-plane-per-image shape the blend takes. Functions share no mutable state; work is split into
 * rows, chunks or column bands that write disjoint ranges.
 */
#include "corvanthel_algo/pyramid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/photo_util.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanthel_algo::pyramid {

namespace {

// Repeats the edge element for positions outside the line: with n = 5, -1 gives 0 and 7 gives 4. n
// must be at least 1, because std::clamp needs its lower bound not to exceed its upper one, so
// callers return early on empty sizes.
std::size_t clamp_index(std::ptrdiff_t i, std::size_t n) {
  return static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

// Element-wise passes run in chunks of this many elements.
constexpr std::size_t kChunk = 1 << 16;
// Rounds up so that a partial last chunk is counted: 65536 elements make one chunk, 65537 make
// two, and 0 makes none.
std::size_t chunks(std::size_t count) { return (count + kChunk - 1) / kChunk; }

// a[e] += sign × b[e] for every e of `a`, in parallel.
void subtract_or_add(std::span<float> a, std::span<const float> b, float sign) {
  // `b` must be at least as long as `a`, since only the length of `a` bounds the loops. Only the
  // sign of `sign` matters; its magnitude is never multiplied in.
  photo_util::par_for(chunks(a.size()), [&](std::size_t chunk) {
    const std::size_t end = std::min(a.size(), (chunk + 1) * kChunk);
    if (sign < 0.0f)
      for (std::size_t e = chunk * kChunk; e < end; ++e) a[e] -= b[e];
    else
      for (std::size_t e = chunk * kChunk; e < end; ++e) a[e] = a[e] + b[e];
  });
}

}  // namespace

namespace {

// The taps sum to 1, so a constant area keeps its value when reduced. They are symmetric, which
// lets the vector code load only the first three.
constexpr float kTaps[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

// The horizontal pass of `reduce` for one row of w pixels of ch channels: ow outputs, each the
// five taps summed in order from 0. Outputs whose taps all lie inside the row read them
// straight (four channels a step), the others clamp at the ends; the sums are the same.
void reduce_row(const float* src, std::size_t w, std::size_t ch, std::size_t ow, float* out) {
  const auto clamped = [&](std::size_t i) {
    for (std::size_t c = 0; c < ch; ++c) {
      float s = 0.0f;
      // 2 * i + t is formed unsigned and converted to signed before 2 is subtracted, so output 0
      // gets taps -2 and -1 and clamps them to 0 instead of wrapping round.
      for (std::size_t t = 0; t < 5; ++t)
        s += kTaps[t] * src[clamp_index(static_cast<std::ptrdiff_t>(2 * i + t) - 2, w) * ch + c];
      out[i * ch + c] = s;
    }
  };
  // Taps 2i - 2 … 2i + 2 inside [0, w) for i in [1, last).
  const std::size_t last = w >= 3 ? (w - 1) / 2 : 0;
  if (last <= 1) {
    for (std::size_t i = 0; i < ow; ++i) clamped(i);
    return;
  }
  clamped(0);
  std::size_t i = 1;
#if defined(__SSE2__)
  // One register holds one four-channel pixel, so neighbouring taps lie 4 floats apart. The
  // additions follow the scalar loop's order, starting from zero; regrouping the symmetric taps
  // could change the rounding.
  if (ch == 4) {
    const __m128 k0 = _mm_set1_ps(kTaps[0]), k1 = _mm_set1_ps(kTaps[1]), k2 = _mm_set1_ps(kTaps[2]);
    for (; i < last; ++i) {
      const float* q = src + (2 * i - 2) * 4;
      __m128 v = _mm_setzero_ps();
      v = _mm_add_ps(v, _mm_mul_ps(k0, _mm_loadu_ps(q)));
      v = _mm_add_ps(v, _mm_mul_ps(k1, _mm_loadu_ps(q + 4)));
      v = _mm_add_ps(v, _mm_mul_ps(k2, _mm_loadu_ps(q + 8)));
      v = _mm_add_ps(v, _mm_mul_ps(k1, _mm_loadu_ps(q + 12)));
      v = _mm_add_ps(v, _mm_mul_ps(k0, _mm_loadu_ps(q + 16)));
      _mm_storeu_ps(out + i * 4, v);
    }
  }
#endif
  // Handles channel counts other than 4, and all counts where SSE2 is absent. After the vector
  // loop `i` already equals `last`, so this does nothing.
  for (; i < last; ++i)
    for (std::size_t c = 0; c < ch; ++c) {
      const float* q = src + (2 * i - 2) * ch + c;
      float v = 0.0f;
      for (std::size_t t = 0; t < 5; ++t) v += kTaps[t] * q[t * ch];
      out[i * ch + c] = v;
    }
  for (; i < ow; ++i) clamped(i);
}

// out[i] = the five rows' values at i under the taps, summed in order from 0.
void reduce_column(const float* const (&rows)[5], std::size_t n, float* out) {
  // `n` counts floats, not pixels, so the four-wide steps work for any channel count and the
  // scalar loop finishes the remaining 0 to 3 values. The rows may be the same pointer several
  // times, which happens at the top and bottom edges.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 k0 = _mm_set1_ps(kTaps[0]), k1 = _mm_set1_ps(kTaps[1]), k2 = _mm_set1_ps(kTaps[2]);
  for (; i + 4 <= n; i += 4) {
    __m128 v = _mm_setzero_ps();
    v = _mm_add_ps(v, _mm_mul_ps(k0, _mm_loadu_ps(rows[0] + i)));
    v = _mm_add_ps(v, _mm_mul_ps(k1, _mm_loadu_ps(rows[1] + i)));
    v = _mm_add_ps(v, _mm_mul_ps(k2, _mm_loadu_ps(rows[2] + i)));
    v = _mm_add_ps(v, _mm_mul_ps(k1, _mm_loadu_ps(rows[3] + i)));
    v = _mm_add_ps(v, _mm_mul_ps(k0, _mm_loadu_ps(rows[4] + i)));
    _mm_storeu_ps(out + i, v);
  }
#endif
  for (; i < n; ++i) {
    float v = 0.0f;
    for (std::size_t t = 0; t < 5; ++t) v += kTaps[t] * rows[t][i];
    out[i] = v;
  }
}

}  // namespace

namespace {

// `reduce` of the w × h level whose values start at `data`.
Level reduce_values(const float* data, std::size_t w, std::size_t h, std::size_t channels) {
  Level out;
  out.width = (w + 1) / 2;
  out.height = (h + 1) / 2;
  const auto ow = static_cast<std::size_t>(out.width), oh = static_cast<std::size_t>(out.height);
  out.data = huge_vector<float>(ow * oh * channels);
  // An empty level must leave before the passes, because clamping an index into zero rows or
  // columns has no valid result.
  if (w == 0 || h == 0 || channels == 0) return out;
  // The intermediate plane already has the reduced width but still the full height h, since the
  // vertical pass needs all source rows.
  std::vector<float> horiz = huge_vector<float>(ow * h * channels);
  photo_util::par_rows(horiz, ow * channels, [&](std::size_t y, std::span<float> row) {
    reduce_row(data + y * w * channels, w, channels, ow, row.data());
  });
  photo_util::par_rows(out.data, ow * channels, [&](std::size_t j, std::span<float> row) {
    const float* rows[5];
    // Output row j is centred on source row 2j. With h = 5, j = 0 takes rows 0, 0, 0, 1, 2 and j =
    // 2 takes rows 2, 3, 4, 4, 4.
    for (std::size_t t = 0; t < 5; ++t)
      rows[t] =
          horiz.data() + clamp_index(static_cast<std::ptrdiff_t>(2 * j + t) - 2, h) * ow * channels;
    reduce_column(rows, ow * channels, row.data());
  });
  return out;
}

}  // namespace

Level reduce(const Level& level, std::size_t channels) {
  return reduce_values(level.data.data(), static_cast<std::size_t>(level.width),
                       static_cast<std::size_t>(level.height), channels);
}

namespace {

// How an expanded value meets the plane it lands in.
enum class Land : std::uint8_t { Store, Add, Subtract };

// The vertical pass of `expand` for one output row: from three rows (an even row,
// 0.125 / 0.75 / 0.125) or two (an odd one, 0.5 / 0.5), summed left to right, landing in `out`.
template <std::size_t Rows>
void expand_column(const std::array<const float*, Rows>& rows, std::size_t n, float* out,
                   Land land) {
  static_assert(Rows == 2 || Rows == 3);
  const auto value = [&](std::size_t i) {
    if constexpr (Rows == 3)
      return 0.125f * rows[0][i] + 0.75f * rows[1][i] + 0.125f * rows[2][i];
    else
      return 0.5f * rows[0][i] + 0.5f * rows[1][i];
  };
  // The vector and scalar loops add the terms in the same order, so where a value falls relative
  // to the last group of four does not change how it is summed. `land` is constant for the whole
  // call.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 eighth = _mm_set1_ps(0.125f), most = _mm_set1_ps(0.75f), half = _mm_set1_ps(0.5f);
  for (; i + 4 <= n; i += 4) {
    __m128 v;
    if constexpr (Rows == 3)
      v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(eighth, _mm_loadu_ps(rows[0] + i)),
                                _mm_mul_ps(most, _mm_loadu_ps(rows[1] + i))),
                     _mm_mul_ps(eighth, _mm_loadu_ps(rows[2] + i)));
    else
      v = _mm_add_ps(_mm_mul_ps(half, _mm_loadu_ps(rows[0] + i)),
                     _mm_mul_ps(half, _mm_loadu_ps(rows[1] + i)));
    switch (land) {
      case Land::Store: break;
      case Land::Add: v = _mm_add_ps(_mm_loadu_ps(out + i), v); break;
      case Land::Subtract: v = _mm_sub_ps(_mm_loadu_ps(out + i), v); break;
    }
    _mm_storeu_ps(out + i, v);
  }
#endif
  for (; i < n; ++i) {
    const float v = value(i);
    switch (land) {
      case Land::Store: out[i] = v; break;
      case Land::Add: out[i] = out[i] + v; break;
      case Land::Subtract: out[i] -= v; break;
    }
  }
}

// `level` expanded to width × height, stored into `target` or added to or taken from what it
// holds; nothing lands when either size is empty.
void expand_into(const Level& level, std::size_t channels, std::size_t width, std::size_t height,
                 std::span<float> target, Land land) {
  const auto w = static_cast<std::size_t>(level.width), h = static_cast<std::size_t>(level.height);
  if (w == 0 || h == 0 || channels == 0 || width == 0 || height == 0) return;
  // The recursive call gets a buffer of exactly the full size, so it cannot enter this branch
  // again. It stores, and `land` is applied only here, once per element.
  if (target.size() < width * height * channels) {
    // A short target takes the first of the expanded values.
    std::vector<float> full = huge_vector<float>(width * height * channels);
    expand_into(level, channels, width, height, full, Land::Store);
    for (std::size_t e = 0; e < target.size(); ++e) switch (land) {
        case Land::Store: target[e] = full[e]; break;
        case Land::Add: target[e] = target[e] + full[e]; break;
        case Land::Subtract: target[e] -= full[e]; break;
      }
    return;
  }
  // Even outputs sit on source element j / 2 and mix in both neighbours; odd ones lie midway
  // between two elements. Output 4 reads elements 1, 2, 3 and output 5 averages 2 and 3. With n =
  // 3, output 5 has no element 3, so it gets element 2 twice. Both sets of factors sum to 1.
  auto sample = [](auto&& at, std::size_t j, std::size_t n) {
    const auto half = static_cast<std::ptrdiff_t>(j / 2);
    if (j % 2 == 0)
      return 0.125f * at(clamp_index(half - 1, n)) + 0.75f * at(clamp_index(half, n)) +
             0.125f * at(clamp_index(half + 1, n));
    return 0.5f * at(clamp_index(half, n)) + 0.5f * at(clamp_index(half + 1, n));
  };
  // Widened to the target width but still h rows high, so the horizontal work is done once per
  // source row even though several output rows read it.
  std::vector<float> horiz = huge_vector<float>(width * h * channels);
  // Outputs i in [2, inner) read source pixels i / 2 - 1 … i / 2 + 1 inside the row straight,
  // the same sums as through `sample`.
  const std::size_t inner = w >= 3 ? std::min(width, 2 * w - 2) : 0;
  photo_util::par_rows(horiz, width * channels, [&](std::size_t y, std::span<float> row) {
    const float* src = level.data.data() + y * w * channels;
    const auto clamped = [&](std::size_t i) {
      for (std::size_t c = 0; c < channels; ++c)
        row[i * channels + c] = sample([&](std::size_t x) { return src[x * channels + c]; }, i, w);
    };
    std::size_t i = 0;
    // Outputs 0 and 1 have i / 2 = 0, so pixel i / 2 - 1 would lie before the row. They go through
    // the clamped path, as do the outputs from `inner` on.
    for (; i < std::min<std::size_t>(2, width); ++i) clamped(i);
    if (inner > 2) {
#if defined(__SSE2__)
      if (channels == 4) {
        const __m128 eighth = _mm_set1_ps(0.125f), most = _mm_set1_ps(0.75f),
                     half = _mm_set1_ps(0.5f);
        for (; i < inner; ++i) {
          const float* q = src + (i / 2) * 4;
          __m128 v;
          if (i % 2 == 0)
            v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(eighth, _mm_loadu_ps(q - 4)),
                                      _mm_mul_ps(most, _mm_loadu_ps(q))),
                           _mm_mul_ps(eighth, _mm_loadu_ps(q + 4)));
          else
            v = _mm_add_ps(_mm_mul_ps(half, _mm_loadu_ps(q)),
                           _mm_mul_ps(half, _mm_loadu_ps(q + 4)));
          _mm_storeu_ps(row.data() + i * 4, v);
        }
      }
#endif
      for (; i < inner; ++i) {
        const float* q = src + (i / 2) * channels;
        const float* left = q - channels;
        for (std::size_t c = 0; c < channels; ++c)
          row[i * channels + c] = i % 2 == 0
                                      ? 0.125f * left[c] + 0.75f * q[c] + 0.125f * q[c + channels]
                                      : 0.5f * q[c] + 0.5f * q[c + channels];
      }
    }
    for (; i < width; ++i) clamped(i);
  });
  const std::size_t n = width * channels;
  // Only the leading width × height × channels values are visited; a longer target keeps its tail
  // unchanged.
  photo_util::par_rows(
      target.first(width * height * channels), n, [&](std::size_t j, std::span<float> row) {
        const auto half = static_cast<std::ptrdiff_t>(j / 2);
        const auto line = [&](std::ptrdiff_t k) { return horiz.data() + clamp_index(k, h) * n; };
        if (j % 2 == 0)
          expand_column<3>({line(half - 1), line(half), line(half + 1)}, n, row.data(), land);
        else
          expand_column<2>({line(half), line(half + 1)}, n, row.data(), land);
      });
}
}  // namespace

std::vector<float> expand(const Level& level, std::size_t channels, std::size_t width,
                          std::size_t height) {
  std::vector<float> out = huge_vector<float>(width * height * channels);
  expand_into(level, channels, width, height, out, Land::Store);
  return out;
}

// Level 0 is a copy of the input and is present even when `levels` is 0. Halving stops at the
// requested count or once both sides are below 2: 5 × 3 gives 3 × 2, 2 × 1 and 1 × 1, so at most
// four levels.
std::vector<Level> gaussian(std::size_t width, std::size_t height, std::size_t channels,
                            std::span<const float> values, std::size_t levels) {
  std::vector<Level> out;
  out.push_back({std::vector<float>(values.begin(), values.end()), width, height});
  while (out.size() < levels && (out.back().width >= 2 || out.back().height >= 2))
    out.push_back(reduce(out.back(), channels));
  return out;
}

std::vector<Level> laplacian(std::size_t width, std::size_t height, std::size_t channels,
                             std::span<const float> values, std::size_t levels) {
  std::vector<Level> g = gaussian(width, height, channels, values, levels);
  // Goes from fine to coarse on purpose: level i + 1 must still hold its Gaussian values when its
  // expansion is taken from level i. The coarsest level is never changed and stays Gaussian, which
  // is what collapsing starts from.
  for (std::size_t i = 0; i + 1 < g.size(); ++i)
    expand_into(g[i + 1], channels, g[i].width, g[i].height, g[i].data, Land::Subtract);
  return g;
}

namespace {

// `collapse` of a pyramid it may take apart.
std::vector<float> collapse_taken(std::vector<Level> pyramid, std::size_t channels) {
  if (pyramid.empty()) return {};
  Level cur = std::move(pyramid.back());
  // `i--` in the condition makes the first index used size - 2 and the last 0, without an unsigned
  // index running below zero.
  for (std::size_t i = pyramid.size() - 1; i-- > 0;) {
    Level next = std::move(pyramid[i]);
    // Adds straight into the level's own buffer, which is then moved on as the next `cur`, so no
    // separate expanded plane is needed when sizes match.
    expand_into(cur, channels, next.width, next.height, next.data, Land::Add);
    cur = std::move(next);
  }
  // The explicit move matters: `data` is a member of a local, so a plain return would copy it.
  return std::move(cur.data);
}

}  // namespace

// Leaves the caller's levels untouched by copying each before adding to it. An empty pyramid gives
// an empty result, and a single level comes back as a copy.
std::vector<float> collapse(std::span<const Level> pyramid, std::size_t channels) {
  if (pyramid.empty()) return {};
  Level cur = pyramid.back();
  for (std::size_t i = pyramid.size() - 1; i-- > 0;) {
    const std::vector<float> up = expand(cur, channels, pyramid[i].width, pyramid[i].height);
    Level next = pyramid[i];
    // Where a level's data and its expansion differ in length, only the common part is added and
    // the rest of the level is kept as it is.
    const std::size_t n = std::min(up.size(), next.data.size());
    subtract_or_add(std::span<float>(next.data).first(n), up, 1.0f);
    cur = std::move(next);
  }
  return std::move(cur.data);
}

namespace {

// Levels 1, 2, … of the Gaussian pyramid of `values` (width × height × channels): the levels
// `gaussian` gives after its level 0.
std::vector<Level> coarser_levels(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> values, std::size_t levels) {
  std::vector<Level> out;
  std::uint64_t w = width, h = height;
  // The + 1 counts the level 0 that is not stored here, so levels = 4 gives at most three entries
  // and levels = 1 none. Reading `values` directly spares a copy of the full-size plane.
  while (out.size() + 1 < levels && (w >= 2 || h >= 2)) {
    out.push_back(out.empty() ? reduce_values(values.data(), width, height, channels)
                              : reduce(out.back(), channels));
    w = out.back().width;
    h = out.back().height;
  }
  return out;
}

// One level of a pyramid read in place: `size` values from `values`, less those from `below`
// where it is set.
struct LevelView {
  const float* values = nullptr;
  std::size_t size = 0;
  std::uint64_t width = 0, height = 0;
  const float* below = nullptr;
};

}  // namespace

std::vector<float> blend(std::size_t width, std::size_t height, std::size_t channels,
                         std::span<const std::vector<float>> images,
                         std::span<const std::vector<float>> weights, std::size_t levels) {
  const std::size_t count = std::min(images.size(), weights.size());
  // With nothing to blend the result is black at the full size, not an empty vector.
  if (count == 0) return std::vector<float>(width * height * channels, 0.0f);
  const std::size_t l = std::max<std::size_t>(levels, 1);
  std::vector<Level> acc, wsum;
  // The expansion of an image's level 1, kept from image to image.
  std::vector<float> below;
  for (std::size_t k = 0; k < count; ++k) {
    // The image's Laplacian levels and the weights' Gaussian levels. Level 0 of an image of the
    // blend's size is read where it lies, less the expansion of its level 1, and its weights'
    // level 0 is the weights themselves: the values of the pyramids built whole.
    std::vector<Level> lap, gw;
    std::vector<LevelView> lap_view, gw_view;
    if (images[k].size() == width * height * channels && weights[k].size() == width * height) {
      lap = coarser_levels(width, height, channels, images[k], l);
      gw = coarser_levels(width, height, 1, weights[k], l);
      const float* under = nullptr;
      if (!lap.empty()) {
        // Reallocated only when the size differs; the Store that follows overwrites the previous
        // image's values.
        if (below.size() != images[k].size()) below = huge_vector<float>(images[k].size());
        // Has to run before the loop below. That loop subtracts level 2 from lap[0] in place,
        // whereas level 0's detail needs level 1's Gaussian values.
        expand_into(lap[0], channels, width, height, below, Land::Store);
        under = below.data();
      }
      for (std::size_t i = 0; i + 1 < lap.size(); ++i)
        expand_into(lap[i + 1], channels, lap[i].width, lap[i].height, lap[i].data, Land::Subtract);
      // Pushed ahead of the coarser levels so that an index into the views equals the pyramid
      // level.
      lap_view.push_back({images[k].data(), images[k].size(), width, height, under});
      gw_view.push_back({weights[k].data(), weights[k].size(), width, height, nullptr});
    } else {
      lap = laplacian(width, height, channels, images[k], l);
      gw = gaussian(width, height, 1, weights[k], l);
    }
    for (const Level& v : lap)
      lap_view.push_back({v.data.data(), v.data.size(), v.width, v.height});
    for (const Level& v : gw) gw_view.push_back({v.data.data(), v.data.size(), v.width, v.height});
    // The first image fixes the number and sizes of the accumulators. They must start at zero,
    // since the loops below only add to them.
    if (k == 0) {
      for (const LevelView& v : lap_view)
        acc.push_back({huge_vector<float>(v.size), v.width, v.height});
      for (const LevelView& v : gw_view)
        wsum.push_back({huge_vector<float>(v.size), v.width, v.height});
    }
    // Images are added one after another; within one, pixels run in parallel.
    const std::size_t depth = std::min({lap_view.size(), gw_view.size(), acc.size(), wsum.size()});
    for (std::size_t lv = 0; lv < depth; ++lv) {
      const LevelView& lp = lap_view[lv];
      const float* gv = gw_view[lv].values;
      const std::size_t pixels = std::min(gw_view[lv].size, wsum[lv].data.size());
      // A chunk covers pixels, not floats; the weight plane has one value per pixel and the same
      // weight applies to all its channels. Chunks touch separate pixels, and images follow one
      // another, so the order of additions at a pixel does not depend on scheduling.
      photo_util::par_for(chunks(pixels), [&](std::size_t chunk) {
        std::size_t m = chunk * kChunk;
        const std::size_t end = std::min(pixels, (chunk + 1) * kChunk);
        float* sums = wsum[lv].data.data();
        float* a = acc[lv].data.data();
#if defined(__SSE2__)
        if (channels == 4)
          for (; m < end; ++m) {
            const float g = gv[m];
            sums[m] += g;
            __m128 v = _mm_loadu_ps(lp.values + m * 4);
            if (lp.below) v = _mm_sub_ps(v, _mm_loadu_ps(lp.below + m * 4));
            _mm_storeu_ps(a + m * 4,
                          _mm_add_ps(_mm_loadu_ps(a + m * 4), _mm_mul_ps(_mm_set1_ps(g), v)));
          }
#endif
        for (; m < end; ++m) {
          const float g = gv[m];
          sums[m] += g;
          for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t e = m * channels + c;
            const float v = lp.below ? lp.values[e] - lp.below[e] : lp.values[e];
            a[e] += g * v;
          }
        }
      });
    }
  }
  for (std::size_t lv = 0; lv < acc.size(); ++lv) {
    const std::size_t pixels = acc[lv].data.size() / std::max<std::size_t>(channels, 1);
    photo_util::par_for(chunks(pixels), [&](std::size_t chunk) {
      for (std::size_t m = chunk * kChunk; m < std::min(pixels, (chunk + 1) * kChunk); ++m) {
        // Dividing by the summed weight makes the result independent of the weights' scale:
        // weights 1 and 3 on values 0.4 and 0.8 give 2.8 / 4 = 0.7. A sum of 1e-6 or less, or a
        // NaN sum, gives 0 at this level instead of a division by almost nothing.
        const float s = lv < wsum.size() && m < wsum[lv].data.size() ? wsum[lv].data[m] : 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
          float& v = acc[lv].data[m * channels + c];
          v = s > 1e-6f ? v / s : 0.0f;
        }
      }
    });
  }
  std::vector<float> out = collapse_taken(std::move(acc), channels);
  // Recombined detail can overshoot the 0 to 1 range, so it is clamped once at the end, after all
  // levels are added. NaN values are passed through as they are.
  photo_util::par_for(chunks(out.size()), [&](std::size_t chunk) {
    for (std::size_t e = chunk * kChunk; e < std::min(out.size(), (chunk + 1) * kChunk); ++e)
      if (!std::isnan(out[e])) out[e] = std::clamp(out[e], 0.0f, 1.0f);
  });
  return out;
}

// Averages 2 × radius + 1 values along one axis with a running sum, so the cost per value does not
// grow with the radius beyond the initial fill. For 1, 2, 3 and radius 1 the sums are 4, 6 and 8
// with edges repeated, giving 4/3, 2 and 8/3. `values` must hold width × height entries.
std::vector<float> box_blur1(std::span<const float> values, std::size_t width, std::size_t height,
                             std::size_t radius, bool along_rows) {
  std::vector<float> out = huge_vector<float>(values.size());
  const std::size_t lines = along_rows ? height : width, n = along_rows ? width : height;
  if (n == 0) return out;
  const auto r = static_cast<std::ptrdiff_t>(radius);
  const float norm = static_cast<float>(2 * radius + 1);
  if (along_rows) {
    photo_util::par_for(lines, [&](std::size_t line) {
      const float* row = values.data() + line * width;
      auto at = [&](std::ptrdiff_t k) { return row[clamp_index(k, n)]; };
      float sum = 0.0f;
      for (std::ptrdiff_t k = -r; k <= r; ++k) sum += at(k);
      for (std::size_t k = 0; k < n; ++k) {
        out[line * width + k] = sum / norm;
        const auto kk = static_cast<std::ptrdiff_t>(k);
        // Executed after the output is written: the sum covers k - r to k + r at that point, and
        // this shifts it to k + 1 - r to k + 1 + r. Both ends are clamped the same way, so what
        // was added as a repeated edge is also what is removed.
        sum += at(kk + r + 1);
        sum -= at(kk - r);
      }
    }, 4);
    return out;
  }
  // Down the columns, a band of columns at a time walking the rows: each column's running sum
  // takes the same values in the same order as a walk down that column alone.
  constexpr std::size_t kBand = 512;
  // Walking rows within a band reads memory in storage order. A width of 1300 gives three bands,
  // the last covering columns 1024 to 1299; bands write different columns of the shared output, so
  // they need no locking.
  photo_util::par_for((lines + kBand - 1) / kBand, [&](std::size_t band) {
    const std::size_t x0 = band * kBand, x1 = std::min(lines, x0 + kBand);
    std::vector<float> sums(x1 - x0, 0.0f);
    auto row_at = [&](std::ptrdiff_t k) { return values.data() + clamp_index(k, n) * width; };
    for (std::ptrdiff_t k = -r; k <= r; ++k) {
      const float* row = row_at(k);
      for (std::size_t x = x0; x < x1; ++x) sums[x - x0] += row[x];
    }
    for (std::size_t k = 0; k < n; ++k) {
      float* dst = out.data() + k * width;
      const auto kk = static_cast<std::ptrdiff_t>(k);
      const float* add = row_at(kk + r + 1);
      const float* sub = row_at(kk - r);
      for (std::size_t x = x0; x < x1; ++x) {
        float& sum = sums[x - x0];
        dst[x] = sum / norm;
        sum += add[x];
        sum -= sub[x];
      }
    }
  });
  return out;
}

std::vector<std::vector<float>> stack_weights(std::size_t width, std::size_t height,
                                              std::span<const std::vector<float>> lums,
                                              std::span<const std::vector<float>> masks) {
  const std::size_t n = std::min(lums.size(), masks.size());
  // The smoothing radius follows the shorter side: 640 gives 10, while 100 would give 1 and is
  // raised to 2, and 1024 would give 16 and is held to 12.
  const std::size_t r = std::clamp<std::size_t>(std::min(width, height) / 64, 2, 12);
  const std::size_t pixels = width * height;
  std::vector<std::vector<float>> scores(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<float>& l = lums[i];
    std::vector<float> focus = huge_vector<float>(pixels);
    photo_util::par_for(height, [&](std::size_t y) {
      for (std::size_t x = 0; x < width; ++x) {
        auto at = [&](std::ptrdiff_t dx, std::ptrdiff_t dy) {
          return l[clamp_index(static_cast<std::ptrdiff_t>(y) + dy, height) * width +
                   clamp_index(static_cast<std::ptrdiff_t>(x) + dx, width)];
        };
        // The magnitude of the difference between a pixel's four neighbours and four times itself:
        // zero on flat areas and even slopes, large at fine detail. At the border a missing
        // neighbour is replaced by the edge pixel.
        focus[y * width + x] =
            std::abs(at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1) - 4.0f * at(0, 0));
      }
    }, 8);
    // Blurring along rows and then down columns averages a square of side 2r + 1, so the score
    // reflects a neighbourhood and not a single noisy pixel.
    std::vector<float> s =
        box_blur1(box_blur1(focus, width, height, r, true), width, height, r, false);
    // The mask is applied after the blur, so the -1 markers do not leak into neighbouring scores.
    // The negated comparison also excludes a NaN mask value.
    photo_util::par_for(chunks(pixels), [&](std::size_t chunk) {
      for (std::size_t p = chunk * kChunk; p < std::min(pixels, (chunk + 1) * kChunk); ++p)
        if (!(masks[i][p] > 0.5f)) s[p] = -1.0f;
    });
    scores[i] = std::move(s);
  }
  std::vector<std::vector<float>> out(n);
  // The planes must start at zero, because only the winner's entry is written below.
  for (auto& plane : out) plane = huge_vector<float>(pixels);
  photo_util::par_for(chunks(pixels), [&](std::size_t chunk) {
    for (std::size_t p = chunk * kChunk; p < std::min(pixels, (chunk + 1) * kChunk); ++p) {
      float best = std::numeric_limits<float>::lowest();
      std::size_t win = n;
      // The strict comparison gives ties to the lowest index: scores 0.2, -1, 0.2 pick image 0.
      // Where all masks exclude a pixel, the scores are all -1, which still beats the starting
      // value, so image 0 wins there too. If no score compares greater, as with all NaN, the pixel
      // gets no weight.
      for (std::size_t i = 0; i < n; ++i)
        if (scores[i][p] > best) {
          best = scores[i][p];
          win = i;
        }
      if (win < n) out[win][p] = 1.0f;
    }
  });
  return out;
}

}  // namespace corvanthel_algo::pyramid
