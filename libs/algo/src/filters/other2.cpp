#include "corvanthel_algo/other2.hpp"

#include <xmmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvanthel_base/sample_coding.hpp"
#include "filters/custom_rows.hpp"

namespace corvanthel_algo::other2 {

namespace {

struct Tap {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  float w = 0.0f;
};

// The kernel's non-zero entries, row by row from the top left.
std::vector<Tap> taps_of(std::span<const float> kernel) {
  std::vector<Tap> taps;
  for (std::size_t i = 0; i < std::min<std::size_t>(kernel.size(), 25); ++i)
    if (kernel[i] != 0.0f)
      taps.push_back({std::int64_t(i % 5) - 2, std::int64_t(i / 5) - 2, kernel[i]});
  return taps;
}

// Whether 8-bit codes under `taps` (with no divisor) and `offset` give their codes exactly as
// clamp(offset + the sum of weight × code, 0, 255) in 16-bit sums: whole weights of at most 64
// in all and a whole offset of at most 4,096. The float road's value is then (offset + S) / 255
// for a whole S, with at most 25 products and sums and two more steps each rounded once: it lies
// within 2^-24 × (27 × 64 + 33), about 1.1e-4, of it, under 0.03 of a code step once multiplied
// by 255, so that clamp, × 255, + 0.5 and truncation give offset + S itself, 0 below and 255
// above. The sums stay within 64 × 255 + 4,096 < 2^15.
bool whole_kernel(std::span<const Tap> taps, float offset) {
  if (!(std::abs(offset) <= 4096.0f) || offset != std::trunc(offset)) return false;
  float sum = 0.0f;
  for (const Tap& t : taps) {
    if (!(std::abs(t.w) <= 64.0f) || t.w != std::trunc(t.w)) return false;
    sum += std::abs(t.w);
  }
  return sum <= 64.0f;
}

void decode_codes(const std::uint8_t* codes, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = corvanthel_base::decode_u8(codes[i]);
}

}  // namespace

corvanthel_base::simd::LevelSwitch& detail::custom_levels() {
  static corvanthel_base::simd::LevelSwitch levels(
      corvanthel_base::simd::level_up_to(corvanthel_base::simd::Level::Avx2, true));
  return levels;
}

void detail::custom_codes_tail(const CodeRow& row, std::size_t from, std::uint8_t* out) {
  for (std::size_t k = from; k < row.n; ++k) {
    float sum = row.weight[0] * row.src[0][k];
    for (std::size_t t = 1; t < row.taps; ++t) {
      const float x = row.src[t][k];
      sum = row.kind[t] == TapKind::One        ? sum + x
            : row.kind[t] == TapKind::MinusOne ? sum - x
                                               : sum + row.weight[t] * x;
    }
    if (row.scale != 1.0f) sum = sum / row.scale;
    if (row.add != 0.0f) sum = row.add + sum;
    out[k] = corvanthel_base::encode_u8(sum);
  }
  if (row.keep)
    for (std::size_t k = from; k < row.n; ++k)
      if (k % row.channels == row.channels - 1) out[k] = row.keep[k];
}

void detail::custom_whole_tail(const WholeRow& row, std::size_t from, std::uint8_t* out) {
  for (std::size_t k = from; k < row.n; ++k) {
    std::int32_t sum = row.offset;
    for (std::size_t t = 0; t < row.taps; ++t) sum += std::int32_t(row.weight[t]) * row.src[t][k];
    out[k] = std::uint8_t(std::clamp(sum, 0, 255));
    if (row.keep && k % row.channels == row.channels - 1) out[k] = row.keep[k];
  }
}

std::vector<float> custom(const Image& image, const Rect& tile, bool alpha,
                          std::span<const float> kernel, float scale, float offset) {
  const std::vector<Tap> taps = taps_of(kernel);
  const std::size_t ch = image.channels;
  const std::size_t colours = alpha && ch > 0 ? ch - 1 : ch;
  std::vector<float> out = image.crop(tile);
  if (taps.empty() || colours == 0 || out.empty()) return out;
  const float s = scale == 0.0f ? 1.0f : scale;
  const float add = offset / 255.0f;
  const auto tw = std::size_t(tile.width());
  const Rect& im = image.rect;
  // Where every tap of every pixel lies on the image, a row's samples are summed tap by tap as
  // one line, four at a time, each sum taking its terms in the same order as the others.
  const std::int64_t in_x0 = std::max<std::int64_t>(tile.x0, std::int64_t(im.x0) + 2);
  const std::int64_t in_x1 = std::min<std::int64_t>(tile.x1, std::int64_t(im.x1) - 2);
  std::vector<float> sums;
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    float* row = out.data() + std::size_t(y - tile.y0) * tw * ch;
    const bool inside_rows = y - 2 >= im.y0 && y + 2 < im.y1 && in_x0 < in_x1;
    const auto pixel = [&](std::int64_t x) {
      float* o = row + std::size_t(x - tile.x0) * ch;
      for (std::size_t c = 0; c < colours; ++c) {
        float sum = -0.0f;
        for (const Tap& t : taps) sum += t.w * image.at(x + t.dx, y + t.dy, c);
        o[c] = add + sum / s;
      }
    };
    if (!inside_rows) {
      for (std::int64_t x = tile.x0; x < tile.x1; ++x) pixel(x);
      continue;
    }
    for (std::int64_t x = tile.x0; x < in_x0; ++x) pixel(x);
    for (std::int64_t x = in_x1; x < tile.x1; ++x) pixel(x);
    const auto n = std::size_t(in_x1 - in_x0) * ch;
    sums.assign(n, -0.0f);
    for (const Tap& t : taps) {
      const float* src = image.samples.data() + image.index(in_x0 + t.dx, y + t.dy);
      const __m128 w = _mm_set1_ps(t.w);
      std::size_t k = 0;
      for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(sums.data() + k, _mm_add_ps(_mm_loadu_ps(sums.data() + k),
                                                  _mm_mul_ps(w, _mm_loadu_ps(src + k))));
      for (; k < n; ++k) sums[k] += t.w * src[k];
    }
    float* o = row + std::size_t(in_x0 - tile.x0) * ch;
    for (std::size_t i = 0; i < n; i += ch)
      for (std::size_t c = 0; c < colours; ++c) o[i + c] = add + sums[i + c] / s;
  }
  return out;
}

bool custom_codes(std::span<const std::uint8_t> codes, const Rect& rect, std::size_t channels,
                  const Rect& tile, bool alpha, std::span<const float> kernel, float scale,
                  float offset, std::span<std::uint8_t> out) {
  const std::size_t ch = channels;
  if (tile.is_empty() || ch == 0 || std::int64_t(rect.x0) > std::int64_t(tile.x0) - 2 ||
      std::int64_t(rect.y0) > std::int64_t(tile.y0) - 2 ||
      std::int64_t(rect.x1) < std::int64_t(tile.x1) + 2 ||
      std::int64_t(rect.y1) < std::int64_t(tile.y1) + 2 ||
      codes.size() != std::size_t(rect.area()) * ch || out.size() != std::size_t(tile.area()) * ch)
    return false;
  const auto tw = std::size_t(tile.width());
  const auto rw = std::size_t(rect.width());
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return codes.data() + (std::size_t(y - rect.y0) * rw + std::size_t(x - rect.x0)) * ch;
  };
  const std::vector<Tap> taps = taps_of(kernel);
  const std::size_t colours = alpha ? ch - 1 : ch;
  if (taps.empty() || colours == 0) {
    for (std::int64_t y = tile.y0; y < tile.y1; ++y)
      std::memcpy(out.data() + std::size_t(y - tile.y0) * tw * ch, at(tile.x0, y), tw * ch);
    return true;
  }
  const float s = scale == 0.0f ? 1.0f : scale;
  const float add = offset / 255.0f;
  const bool avx2 = detail::custom_levels().current() == corvanthel_base::simd::Level::Avx2;
  if (s == 1.0f && whole_kernel(taps, offset)) {
    std::vector<const std::uint8_t*> src(taps.size());
    std::vector<std::int16_t> weight(taps.size());
    for (std::size_t t = 0; t < taps.size(); ++t) weight[t] = std::int16_t(taps[t].w);
    detail::WholeRow row{src.data(), weight.data(), taps.size(), tw * ch, ch, std::int16_t(offset)};
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
      for (std::size_t t = 0; t < taps.size(); ++t)
        src[t] = at(tile.x0 + taps[t].dx, y + taps[t].dy);
      row.keep = colours < ch ? at(tile.x0, y) : nullptr;
      std::uint8_t* o = out.data() + std::size_t(y - tile.y0) * tw * ch;
      if (avx2)
        detail::custom_whole_row_avx2(row, o);
      else
        detail::custom_whole_tail(row, 0, o);
    }
    return true;
  }
  // The working values of the five rows the taps of one output row read, each the tile's columns
  // and two more on either side; row y is kept in slot (y - tile.y0 + 2) mod 5.
  const std::size_t wn = (tw + 4) * ch;
  thread_local std::vector<float> ring;
  ring.resize(5 * wn);
  const auto slot = [&](std::int64_t y) {
    return ring.data() + std::size_t((y - tile.y0 + 2) % 5) * wn;
  };
  const auto decode = [&](std::int64_t y) {
    if (avx2)
      detail::decode_codes_avx2(at(std::int64_t(tile.x0) - 2, y), wn, slot(y));
    else
      decode_codes(at(std::int64_t(tile.x0) - 2, y), wn, slot(y));
  };
  for (std::int64_t y = std::int64_t(tile.y0) - 2; y < std::int64_t(tile.y0) + 2; ++y) decode(y);
  std::vector<const float*> src(taps.size());
  std::vector<float> weight(taps.size());
  std::vector<detail::TapKind> kind(taps.size());
  for (std::size_t t = 0; t < taps.size(); ++t) {
    weight[t] = taps[t].w;
    kind[t] = taps[t].w == 1.0f    ? detail::TapKind::One
              : taps[t].w == -1.0f ? detail::TapKind::MinusOne
                                   : detail::TapKind::Other;
  }
  detail::CodeRow row{src.data(), weight.data(), kind.data(), taps.size(), tw * ch, ch, s, add};
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    decode(y + 2);
    for (std::size_t t = 0; t < taps.size(); ++t)
      src[t] = slot(y + taps[t].dy) + std::size_t(taps[t].dx + 2) * ch;
    // Alpha keeps its code: the float road keeps its working value, whose code it is.
    row.keep = colours < ch ? at(tile.x0, y) : nullptr;
    std::uint8_t* o = out.data() + std::size_t(y - tile.y0) * tw * ch;
    if (avx2)
      detail::custom_codes_row_avx2(row, o);
    else
      detail::custom_codes_tail(row, 0, o);
  }
  if (ring.capacity() > std::size_t(1) << 22) std::vector<float>().swap(ring);
  return true;
}

}  // namespace corvanthel_algo::other2
