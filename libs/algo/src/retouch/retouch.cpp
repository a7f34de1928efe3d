/*
 * Adjusts single colours for tone and saturation, and blurs or sharpens a rectangular region of an
 * image. The colour functions keep no state: they compute a new colour and, where luminance is to
 * be held, finish in gamut_clip. The blur is a separable Gaussian in two passes, rows into a
 * scratch buffer and then columns into the output, with colours weighted by alpha in between.
 * Sharpening runs that blur first and then overwrites its result in place. BlurBuffers is the only
 * state that outlives a call, and a caller may pass the same one again to reuse its memory.
 */
#include "corvanthel_algo/retouch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"
#include "kit/gauss_taps.hpp"

namespace corvanthel_algo::retouch {

namespace {

// Regions from this many pixels filter their rows on the shared pool.
constexpr std::size_t kParallelPixels = 16384;

// The weights add up to 1, so a grey has its own value as luminance, and scaling a colour or
// moving it away from its luminance has a predictable effect on the result.
float luminance(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Pulls an out-of-range colour towards grey at luminance `l` (already in 0..1) instead of
// clipping each channel, which would shift its hue.
Rgb gamut_clip(const Rgb& c, float l) {
  const float mx = std::max({c[0], c[1], c[2]});
  const float mn = std::min({c[0], c[1], c[2]});
  float k = 1.0f;
  // With l at 0.6 and a largest channel of 1.4, k is 0.4 / 0.8 = 0.5, which puts that channel
  // exactly on 1. The small threshold keeps the division away from zero.
  if (mx > 1.0f && mx - l > 0.000000001f) k = std::min((1.0f - l) / (mx - l), 1.0f);
  // Taking the smaller k lets one factor satisfy both ends, so the differences between channels
  // keep their proportions.
  if (mn < 0.0f && l - mn > 0.000000001f) k = std::min(k, l / (l - mn));
  return {l + (c[0] - l) * k, l + (c[1] - l) * k, l + (c[2] - l) * k};
}

// One value through the tone curve of `range`; `v` is at least 0.
float tone(float v, ToneRange range, bool burn, float amount) {
  const float e = std::min(amount, 1.0f);
  // Values above 1 are kept in v; only the curve's input is capped, so the weights below stay
  // between 0 and 1.
  const float x = std::min(v, 1.0f);
  switch (range) {
    case ToneRange::Shadows:
    case ToneRange::Highlights: {
      // The weight fades quadratically away from the chosen end. Dodging shadows by 0.5 at v = 0.2
      // gives w = 0.5 × 0.64 = 0.32 and a result of 0.2 + 0.8 × 0.32 = 0.456; burning gives 0.2 −
      // 0.064 = 0.136.
      const float w = range == ToneRange::Shadows ? e * (1.0f - x) * (1.0f - x) : e * x * x;
      return burn ? v - v * w : v + (1.0f - x) * w;
    }
    case ToneRange::Midtones: {
      // The weight peaks at v = 0.5 and is 0 at black, at white and beyond, so those ends stay
      // fixed. A full burn at 0.5 has p = 2 and w = 1, giving 0.25.
      const float w = std::clamp(4.0f * v * (1.0f - v), 0.0f, 1.0f);
      const float p = burn ? 1.0f + e : 1.0f / (1.0f + e);
      return v + (std::pow(x, p) - v) * w;
    }
  }
  return v;
}

// Panics unless the sample count matches the dimensions and the region lies inside the image.
// Empty regions pass. The unsigned subtractions and sample indexing in the blur depend on this
// having run.
void check(const ImageView& image, const Region& r) {
  if (image.samples.size() != image.width * image.height * image.channels ||
      (image.has_alpha && image.alpha >= image.channels) || r.x0 > r.x1 || r.y0 > r.y1 ||
      r.x1 > image.width || r.y1 > image.height)
    corvanthel_base::panic("retouch: the image or the region does not match its size");
}

}  // namespace

// Without protect_tones each channel goes through the curve alone, which can change the hue. With
// it, only the luminance does, and the channels are scaled by the same ratio before being brought
// into range.
Rgb dodge_burn(const Rgb& c, ToneRange range, bool burn, bool protect_tones, float amount) {
  // Written as a negation so that a NaN amount also returns the colour unchanged.
  if (!(amount > 0.0f)) return c;
  if (!protect_tones)
    return {tone(std::max(c[0], 0.0f), range, burn, amount),
            tone(std::max(c[1], 0.0f), range, burn, amount),
            tone(std::max(c[2], 0.0f), range, burn, amount)};
  const float y = luminance(c);
  const float ln = tone(std::max(y, 0.0f), range, burn, amount);
  Rgb scaled{ln, ln, ln};
  // A colour this close to black has no usable ratio, so it stays the grey set above. Dodging pure
  // black in the shadows by 0.5 therefore gives a grey of 0.5.
  if (y > 0.000001f) {
    const float f = ln / y;
    scaled = {c[0] * f, c[1] * f, c[2] * f};
  }
  return gamut_clip(scaled, std::clamp(ln, 0.0f, 1.0f));
}

// Moves each channel away from or towards the luminance by the factor k, which leaves the
// luminance as it was. At k = 0 the colour becomes grey.
Rgb sponge(const Rgb& c, bool saturate, bool vibrance, float amount) {
  const float a = std::clamp(amount, 0.0f, 1.0f);
  if (!(a > 0.0f)) return c;
  const float mx = std::max({c[0], c[1], c[2]});
  const float mn = std::min({c[0], c[1], c[2]});
  const float s = mx > 0.000001f ? std::clamp((mx - mn) / mx, 0.0f, 1.0f) : 0.0f;
  float k;
  // Vibrance makes k depend on the present saturation s: muted colours gain most when saturating,
  // and vivid ones lose most when desaturating. With a = 0.5 and s = 0.5, k is 1.25 one way and
  // 0.6875 the other.
  if (saturate)
    k = vibrance ? 1.0f + a * (1.0f - s) : 1.0f + a;
  else
    k = vibrance ? 1.0f - a * (0.75f * s + 0.25f) : 1.0f - a;
  const float y = luminance(c);
  return gamut_clip({y + k * (c[0] - y), y + k * (c[1] - y), y + k * (c[2] - y)},
                    std::clamp(y, 0.0f, 1.0f));
}

std::int32_t blur_reach(float sigma) {
  return static_cast<std::int32_t>(std::max(std::ceil(3.0f * sigma), 1.0f));
}

std::vector<float> local_blur(const ImageView& image, const Region& r, float sigma) {
  // The comparisons guard the unsigned subtractions, because this runs before the region is
  // checked.
  const std::vector<Columns> all(std::size_t(r.y1 > r.y0 ? r.y1 - r.y0 : 0),
                                 Columns{0, r.x1 > r.x0 ? r.x1 - r.x0 : 0});
  BlurBuffers buffers;
  local_blur_within(image, r, sigma, all, buffers);
  return std::move(buffers.out);
}

void local_blur_within(const ImageView& image, const Region& r, float sigma,
                       std::span<const Columns> columns, BlurBuffers& buffers) {
  check(image, r);
  const std::size_t ch = image.channels;
  const std::size_t rw = std::size_t(r.x1 - r.x0), rh = std::size_t(r.y1 - r.y0);
  if (columns.size() != rh) corvanthel_base::panic("retouch: one column range per row");
  std::vector<float>& out = buffers.out;
  // Pixels outside their row's column range keep this zero, and the vertical sums are added onto
  // it.
  out.assign(rw * rh * ch, 0.0f);
  if (out.empty()) return;
  const auto radius = static_cast<std::ptrdiff_t>(blur_reach(sigma));
  const std::size_t taps = std::size_t(2 * radius + 1);
  std::vector<float> w(taps);
  // The floor avoids 0 / 0 at the centre tap when sigma is 0; the other weights then vanish and
  // the blur returns its input.
  const float denom = std::max(2.0f * sigma * sigma, 0.000001f);
  float total = 0.0f;
  for (std::size_t t = 0; t < taps; ++t) {
    const float j = float(std::ptrdiff_t(t) - radius);
    w[t] = std::exp(-j * j / denom);
    total += w[t];
  }
  // Normalising makes a flat area keep its value despite the cut-off tails.
  for (float& v : w) v /= total;

  const auto width = std::ptrdiff_t(image.width), height = std::ptrdiff_t(image.height);
  const auto clamp_to = [](std::ptrdiff_t v, std::ptrdiff_t size) {
    return std::size_t(std::clamp<std::ptrdiff_t>(v, 0, size - 1));
  };
  const bool premultiply = image.has_alpha;
  const std::size_t alpha = image.alpha;
  const float* src = image.samples.data();
  const std::size_t pad = std::size_t(2 * radius);
  // Each row's range within the region, empty when it is.
  const auto range = [&](std::size_t y) {
    const std::size_t x0 = std::size_t(std::min<std::uint64_t>(columns[y].x0, rw));
    const std::size_t x1 = std::size_t(std::min<std::uint64_t>(columns[y].x1, rw));
    return std::pair(x0, std::max(x0, x1));
  };
  // out[i] += Σ w[t] × in[i + t × stride] over a run of a row, each value multiplied, then added,
  // on its own, tap after tap.
  const matting::detail::SumTaps sum_taps = matting::detail::sum_taps();
  // Horizontal pass over the columns and the rows the vertical taps reach, each row first
  // copied with its edges repeated and its colours premultiplied, so that the taps read one
  // contiguous run. Row `my` of it serves the output rows my − pad to my.
  const std::size_t mid_rows = rh + pad;
  std::vector<std::pair<std::size_t, std::size_t>> reach(mid_rows, {rw, 0});
  for (std::size_t y = 0; y < rh; ++y) {
    const auto [x0, x1] = range(y);
    if (x0 >= x1) continue;
    // Output row y reads the intermediate rows y to y + pad, so each of them must cover at least
    // this row's columns.
    for (std::size_t my = y; my <= y + pad; ++my) {
      reach[my].first = std::min(reach[my].first, x0);
      reach[my].second = std::max(reach[my].second, x1);
    }
  }
  // Only the reach of each row is cleared, summed and read; values kept from an earlier call
  // elsewhere are never looked at.
  std::vector<float>& mid = buffers.mid;
  if (mid.size() < mid_rows * rw * ch) mid.resize(mid_rows * rw * ch);
  const auto horizontal = [&](std::size_t my) {
    const auto [x0, x1] = reach[my];
    if (x0 >= x1) return;
    const std::size_t sy = clamp_to(std::ptrdiff_t(r.y0) + std::ptrdiff_t(my) - radius, height);
    const float* row = src + sy * image.width * ch;
    std::vector<float> padded((x1 - x0 + pad) * ch);
    const auto copy = [&](std::size_t k) {
      const float* p = row + clamp_to(std::ptrdiff_t(r.x0 + k) - radius, width) * ch;
      const float a = premultiply ? p[alpha] : 1.0f;
      float* q = &padded[(k - x0) * ch];
      for (std::size_t c = 0; c < ch; ++c) q[c] = premultiply && c != alpha ? p[c] * a : p[c];
    };
    // The columns inside the image read one run; only those past its edges are repeated.
    const std::ptrdiff_t first = std::ptrdiff_t(r.x0) - radius;
    // Padded column k stands for image column first + k. For a region starting at column 1 with
    // radius 3, first is −2, so k = 0 and 1 repeat column 0 and the direct run starts at k = 2.
    const std::size_t in0 =
        std::clamp<std::ptrdiff_t>(-first, std::ptrdiff_t(x0), std::ptrdiff_t(x1 + pad));
    const std::size_t in1 =
        std::clamp<std::ptrdiff_t>(width - first, std::ptrdiff_t(in0), std::ptrdiff_t(x1 + pad));
    for (std::size_t k = x0; k < in0; ++k) copy(k);
    if (premultiply && ch == 4 && alpha == 3) {
      const float* p = row + std::size_t(first + std::ptrdiff_t(in0)) * 4;
      float* q = &padded[(in0 - x0) * 4];
      for (std::size_t k = in0; k < in1; ++k, p += 4, q += 4) {
        const float a = p[3];
        q[0] = p[0] * a;
        q[1] = p[1] * a;
        q[2] = p[2] * a;
        q[3] = a;
      }
    } else {
      for (std::size_t k = in0; k < in1; ++k) copy(k);
    }
    for (std::size_t k = in1; k < x1 + pad; ++k) copy(k);
    float* m = &mid[(my * rw + x0) * ch];
    std::fill_n(m, (x1 - x0) * ch, 0.0f);
    sum_taps(m, padded.data(), ch, w.data(), taps, (x1 - x0) * ch);
  };
  // Vertical pass, then back to straight colour.
  const auto vertical = [&](std::size_t y) {
    const auto [x0, x1] = range(y);
    if (x0 >= x1) return;
    float* o = &out[(y * rw + x0) * ch];
    // A stride of one whole intermediate row makes the taps run down the column.
    sum_taps(o, &mid[(y * rw + x0) * ch], rw * ch, w.data(), taps, (x1 - x0) * ch);
    if (!premultiply) return;
    const float* own = src + ((r.y0 + y) * image.width + (r.x0 + x0)) * ch;
    for (std::size_t x = 0; x < x1 - x0; ++x, own += ch) {
      float* px = o + x * ch;
      const float a = px[alpha];
      // With almost no alpha the division would be meaningless, so the pixel takes its unblurred
      // source colours and keeps the blurred alpha.
      if (!(a > 0.000001f)) {
        for (std::size_t c = 0; c < ch; ++c)
          if (c != alpha) px[c] = own[c];
        continue;
      }
      if (ch == 4 && alpha == 3) {
        // The three colours divided at once, each exactly as on its own.
        using Lanes = float __attribute__((vector_size(16)));
        Lanes v;
        std::memcpy(&v, px, sizeof v);
        v /= a;
        // Only three floats go back, because the division has turned the fourth lane, alpha, into
        // 1.
        std::memcpy(px, &v, 3 * sizeof(float));
        continue;
      }
      for (std::size_t c = 0; c < ch; ++c)
        if (c != alpha) px[c] /= a;
    }
  };
  // Rows are independent: large regions spread them over the pool with the same sums.
  if (rw * rh >= kParallelPixels) {
    // The vertical pass reads what the horizontal one wrote, so the order matters. Within a pass
    // each call writes only its own row.
    photo_util::par_for(mid_rows, horizontal, 8);
    photo_util::par_for(rh, vertical, 8);
  } else {
    for (std::size_t my = 0; my < mid_rows; ++my) horizontal(my);
    for (std::size_t y = 0; y < rh; ++y) vertical(y);
  }
}

// Unsharp masking: adds amount times the difference between a sample and its blur at sigma 1.
// Alpha is copied from the source.
std::vector<float> local_sharpen(const ImageView& image, const Region& r, float amount,
                                 bool protect_detail) {
  std::vector<float> out = local_blur(image, r, 1.0f);
  const std::size_t ch = image.channels;
  const std::size_t rw = std::size_t(r.x1 - r.x0), rh = std::size_t(r.y1 - r.y0);
  const auto clamp_to = [](std::uint64_t v, std::ptrdiff_t d, std::size_t size) {
    return std::size_t(
        std::clamp<std::ptrdiff_t>(std::ptrdiff_t(v) + d, 0, std::ptrdiff_t(size) - 1));
  };
  for (std::size_t y = 0; y < rh; ++y)
    for (std::size_t x = 0; x < rw; ++x) {
      const std::size_t sx = r.x0 + x, sy = r.y0 + y;
      const float* v = &image.samples[(sy * image.width + sx) * ch];
      float* o = &out[(y * rw + x) * ch];
      for (std::size_t c = 0; c < ch; ++c) {
        if (image.has_alpha && c == image.alpha) {
          o[c] = v[c];
          continue;
        }
        // Reads the blurred value before it is overwritten below. Without protect_detail the
        // result may leave 0..1.
        float s = v[c] + amount * (v[c] - o[c]);
        if (protect_detail) {
          // Limits the result to the range of the 3 × 3 source neighbourhood, which prevents
          // halos. A sample of 0.6 with blur 0.5 and amount 2 gives 0.8, but becomes 0.7 if that
          // is the largest neighbour.
          float lo = v[c], hi = v[c];
          for (std::ptrdiff_t dy = -1; dy <= 1; ++dy)
            for (std::ptrdiff_t dx = -1; dx <= 1; ++dx) {
              const float n = image.samples[(clamp_to(sy, dy, image.height) * image.width +
                                             clamp_to(sx, dx, image.width)) *
                                                ch +
                                            c];
              lo = std::min(lo, n);
              hi = std::max(hi, n);
            }
          s = std::clamp(s, lo, hi);
        }
        o[c] = s;
      }
    }
  return out;
}

}  // namespace corvanthel_algo::retouch
