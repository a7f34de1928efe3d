// Shadows/Highlights, HDR Toning, Lab statistics, Match Color and Replace Color.
#include "corvanthel_algo/tone.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/float_order.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_color/convert.hpp"

namespace corvanthel_algo::tone {

namespace {

// The weights add up to 1, so a grey pixel's luma is its own value.
float luma601(const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// x within lo..hi; NaN becomes lo.
float within(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }
// The larger of x and `floor`; NaN becomes the floor.
float at_least(float x, float floor) { return x > floor ? x : floor; }

// f(pixel index, pixel) for every pixel, rows of `width` pixels (one at width 0) in parallel.
template <typename F>
void tone_rows(std::span<float> px, std::size_t width, F&& f) {
  // The index given to f is y * w + x, which matches planes of one value per pixel such as the
  // blurred luma. Rows run in parallel, so f may write only what belongs to its own pixel.
  const std::size_t w = std::max<std::size_t>(width, 1);
  photo_util::par_rows(px, w * 4, [&](std::size_t y, std::span<float> row) {
    for (std::size_t x = 0; x * 4 + 3 < row.size(); ++x) f(y * w + x, row.data() + x * 4);
  });
}

// The largest radii the adjustments offer. The blur's cost grows with its radius, so a radius
// past them (only a hostile caller's) is taken as the largest.
constexpr float kMostShadowRadius = 2500.0f, kMostHdrRadius = 500.0f;

// The luma plane `y` blurred in place with sigma radius / 2.
void blur_luma(std::span<float> y, std::size_t width, std::size_t height, float radius) {
  // A NaN radius becomes 0 through `within`; a radius of 30 gives sigma 15.
  fxutil::gauss_blur_n(y, width, height, 1, within(radius, 0.0f, kMostShadowRadius) * 0.5f);
}

// The whole rows of `pixels` (rows of `width` pixels, one at width 0), at most `height` of them.
std::span<float> whole_rows(std::span<float> pixels, std::size_t width, std::size_t height) {
  const std::size_t w = std::max<std::size_t>(width, 1);
  // The divisions drop a row that is not complete: 10 pixels at width 4 and height 5 leave 2 rows,
  // that is 8 pixels or 32 floats.
  return pixels.first(std::min(height, pixels.size() / 4 / w) * w * 4);
}

// The histogram of 1024 bins of the clamped luma of the pixels of alpha above 0, in parallel
// (counts add up in any order), and how many pixels it holds.
std::pair<std::vector<std::uint32_t>, std::size_t> luma_histogram(std::span<const float> px) {
  constexpr std::size_t kRun = 65536;
  // Rounded up, so that the last, shorter run is counted: 65537 pixels make 2 runs.
  const std::size_t count = px.size() / 4, runs = (count + kRun - 1) / kRun;
  // Each run fills 1024 bins of its own, so the parallel part needs no locks; the parts are added
  // up afterwards.
  std::vector<std::uint32_t> parts(runs * 1024, 0);
  photo_util::par_for(runs, [&](std::size_t run) {
    std::uint32_t* bins = parts.data() + run * 1024;
    for (std::size_t p = run * kRun; p < std::min(count, (run + 1) * kRun); ++p) {
      const float* q = px.data() + p * 4;
      // Written as a negated comparison so that a NaN alpha is skipped as well.
      if (!(q[3] > 0.0f)) continue;
      ++bins[static_cast<std::size_t>(std::round(within(luma601(q), 0.0f, 1.0f) * 1023.0f))];
    }
  });
  std::vector<std::uint32_t> histogram(1024, 0);
  std::size_t n = 0;
  for (std::size_t run = 0; run < runs; ++run)
    for (std::size_t j = 0; j < 1024; ++j) {
      histogram[j] += parts[run * 1024 + j];
      // Counting from the bins keeps n equal to the histogram's sum, which the clip search in
      // shadows_highlights_unstretched relies on.
      n += parts[run * 1024 + j];
    }
  return {std::move(histogram), n};
}

}  // namespace

void luma_of(std::span<const float> pixels, std::span<float> luma) {
  const std::size_t n = std::min(pixels.size() / 4, luma.size());
  for (std::size_t i = 0; i < n; ++i) luma[i] = luma601(pixels.data() + i * 4);
}

// `from` and `to` may be the same span, as shadows_highlights passes them: each sample is read
// before it is overwritten. `range` must not be 0. With lo 0.1 and range 0.8, a value of 0.5 stays
// 0.5 and 0.9 becomes 1.
void ToneStretch::apply(std::span<const float> from, std::span<float> to) const {
  const std::size_t n = std::min(from.size(), to.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = from.data() + i * 4;
    float* q = to.data() + i * 4;
    if (p[3] > 0.0f)
      for (int c = 0; c < 3; ++c) q[c] = within((p[c] - lo) / range, 0.0f, 1.0f);
    else
      for (int c = 0; c < 3; ++c) q[c] = p[c];
    q[3] = p[3];
  }
}

// Adjusts the pixels in place and returns the black and white stretch still to be applied, or
// nothing when none is due. On entry `luma` must hold the unblurred luma of the same pixels; it is
// used as working memory and comes back blurred with the shadow radius.
std::optional<ToneStretch> shadows_highlights_unstretched(std::span<float> pixels,
                                                          std::span<float> luma, std::size_t width,
                                                          std::size_t height,
                                                          const ShadowsHighlightsParams& params) {
  const std::span<float> px = whole_rows(pixels, width, height);
  if (px.empty()) return std::nullopt;
  const std::size_t w = std::max<std::size_t>(width, 1);
  const std::size_t n = px.size() / 4;
  // The caller's height may be more than the pixels hold, so the blur gets the number of whole
  // rows.
  height = n / w;
  if (luma.size() < n) corvanthel_base::panic("luma plane smaller than its pixels");
  const bool shared = std::abs(params.highlight_radius - params.shadow_radius) < 0.001f;
  // One blurred plane serves both when the radii agree (it is read, never copied); otherwise the
  // highlights blur a copy of the luma.
  const std::unique_ptr<float[]> own_highlight(shared ? nullptr : new float[n]);
  // This copy has to be taken before the shadow blur below overwrites `luma`, or the highlights
  // would be blurred twice.
  if (!shared) {
    std::copy_n(luma.data(), n, own_highlight.get());
    blur_luma(std::span<float>(own_highlight.get(), n), w, height, params.highlight_radius);
  }
  blur_luma(luma.first(n), w, height, params.shadow_radius);
  const float* const shadow_base = luma.data();
  const float* const highlight_base = shared ? shadow_base : own_highlight.get();
  const float sa = params.shadow_amount / 100.0f, ha = params.highlight_amount / 100.0f;
  // Both tones are divisors in the pixel loop, so they are kept at 0.01 or more.
  const float st = at_least(params.shadow_tone / 100.0f, 0.01f);
  const float ht = at_least(params.highlight_tone / 100.0f, 0.01f);
  const float col = params.color / 100.0f, mid = params.midtone / 100.0f;
  tone_rows(px, w, [&](std::size_t i, float* p) {
    if (!(p[3] > 0.0f)) return;
    // The shadow weight falls smoothly from 1 where the blurred luma is 0 to 0 where it reaches
    // the tone width. With st = 0.5 and a base of 0.25, t is 0.5 and ws is 0.5.
    const float t = within(shadow_base[i] / st, 0.0f, 1.0f);
    const float ws = 1.0f - t * t * (3.0f - 2.0f * t);
    // The mirror image for highlights: the weight is 0 up to a base of 1 - ht and rises to 1 at a
    // base of 1.
    const float u = within((highlight_base[i] - (1.0f - ht)) / ht, 0.0f, 1.0f);
    const float wh = u * u * (3.0f - 2.0f * u);
    if (ws > 0.0f && sa > 0.0f) {
      // An exponent below 1 brightens. Full weight and amount 50 give e = 1 / (1 + 1) = 0.5, which
      // lifts 0.25 to 0.5. Negative samples are raised to 0 first, since pow of a negative base
      // with a fractional exponent is NaN.
      const float e = 1.0f / (1.0f + ws * 2.0f * sa);
      for (int c = 0; c < 3; ++c) p[c] = std::pow(std::max(p[c], 0.0f), e);
    }
    if (wh > 0.0f && ha > 0.0f) {
      // The same power on the distance from white, which darkens: with e = 0.5, a value of 0.75
      // becomes 1 - sqrt(0.25) = 0.5.
      const float e = 1.0f / (1.0f + wh * 2.0f * ha);
      for (int c = 0; c < 3; ++c) p[c] = 1.0f - std::pow(1.0f - std::min(p[c], 1.0f), e);
    }
    if (mid != 0.0f) {
      // Contrast around 0.5, weighted by what the shadow and highlight weights leave over, so that
      // it fades out in both.
      const float k = 1.0f + mid * within(1.0f - ws - wh, 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) p[c] = (p[c] - 0.5f) * k + 0.5f;
    }
    const float g = std::min(ws * sa + wh * ha, 1.0f);
    if (g > 0.0f && col != 0.0f) {
      // Colours are moved away from the pixel's luma, or towards it when `color` is negative, in
      // proportion to how strongly the steps above acted.
      const float y = luma601(p), k = 1.0f + g * col;
      for (int c = 0; c < 3; ++c) p[c] = y + k * (p[c] - y);
    }
    for (int c = 0; c < 3; ++c) p[c] = within(p[c], 0.0f, 1.0f);
  });
  if (!(params.black_clip > 0.0f) && !(params.white_clip > 0.0f)) return std::nullopt;
  // The histogram is taken after the adjustment, so the clip points describe the pixels the
  // stretch will be applied to.
  const auto [histogram, counted] = luma_histogram(px);
  if (counted == 0) return std::nullopt;
  // The clip is a percentage of the counted pixels, cut to at most 50 and rounded down.
  const auto share = [counted](float clip) {
    return static_cast<std::size_t>(within(clip, 0.0f, 50.0f) / 100.0 *
                                    static_cast<double>(counted));
  };
  const std::size_t nb = share(params.black_clip), nw = share(params.white_clip);
  float lo = 1.0f, hi = 0.0f;
  std::size_t count = 0;
  // Goes up from black until more than nb pixels have been passed. With 1000 pixels and a clip of
  // 1, nb is 10 and lo is the bin of the 11th darkest pixel.
  for (std::size_t j = 0; j < 1024; ++j)
    if ((count += histogram[j]) > nb) {
      lo = static_cast<float>(j) / 1023.0f;
      break;
    }
  count = 0;
  // The same from white downwards; the index is tested before it is decremented, as an unsigned
  // value cannot go below 0.
  for (std::size_t k = 1024; k-- > 0;)
    if ((count += histogram[k]) > nw) {
      hi = static_cast<float>(k) / 1023.0f;
      break;
    }
  // A nearly flat or reversed range is refused, which also keeps the divisor in ToneStretch::apply
  // at 0.001 or more.
  if (hi - lo < 0.001f) return std::nullopt;
  return ToneStretch{lo, hi - lo};
}

void shadows_highlights(std::span<float> pixels, std::size_t width, std::size_t height,
                        const ShadowsHighlightsParams& params) {
  const std::span<float> px = whole_rows(pixels, width, height);
  if (px.empty()) return;
  const std::size_t w = std::max<std::size_t>(width, 1);
  // Every value of the plane is written before it is read, so it is taken uninitialised.
  const std::unique_ptr<float[]> plane(new float[px.size() / 4]);
  const std::span<float> luma(plane.get(), px.size() / 4);
  photo_util::par_rows(luma, w, [&](std::size_t row, std::span<float> out) {
    // The plane has one value per pixel and the pixels four, so a row's source starts at four
    // times its offset in the plane.
    luma_of(px.subspan(row * w * 4, out.size() * 4), out);
  });
  const auto stretch = shadows_highlights_unstretched(px, luma, w, px.size() / 4 / w, params);
  if (!stretch) return;
  photo_util::par_rows(px, w * 4,
                       [&](std::size_t, std::span<float> row) { stretch->apply(row, row); });
}

// Splits the log luma into a blurred base and the detail left over, compresses the base towards
// its mean, scales the detail, and then scales each pixel's colours to the new luma.
void hdr_toning(std::span<float> pixels, std::size_t width, std::size_t height,
                const HdrToningParams& params) {
  std::span<float> px = pixels.first(pixels.size() / 4 * 4);
  if (px.empty()) return;
  const std::size_t w = std::max<std::size_t>(width, 1);
  // Cut to the rows that are present before multiplying, so that w * height * 4 stays within the
  // span.
  height = std::min(height, px.size() / 4 / w);
  px = px.first(w * height * 4);
  if (px.empty()) return;
  const std::size_t count = px.size() / 4;
  // The log luma and its copy that is blurred, both written whole on the pool (taken unset).
  const std::unique_ptr<float[]> log_plane(new float[count]), base_plane(new float[count]);
  float* const log_lum = log_plane.get();
  const std::span<float> base(base_plane.get(), count);
  photo_util::par_for(
      count,
      [&](std::size_t i) {
        // The small offset keeps the logarithm of black finite, and at_least turns a negative or
        // NaN luma into 0.
        base[i] = log_lum[i] = std::log(at_least(luma601(px.data() + i * 4), 0.0f) + 0.0001f);
      },
      8192);
  fxutil::gauss_blur_n(base, w, height, 1, within(params.radius, 1.0f, kMostHdrRadius) * 0.5f);
  // The mean leaves out pixels whose alpha is not above 0, although the blur has taken them in.
  // With no such pixel the divisor is 1 rather than 0.
  float sum = 0.0f;
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (px[i * 4 + 3] > 0.0f) {
      sum += base[i];
      ++opaque;
    }
  const float mean = sum / static_cast<float>(std::max<std::size_t>(opaque, 1));
  // Strength 0 keeps the base as it is; strength 1 halves its distance from the mean.
  const float kb = 1.0f / (at_least(params.strength, 0.0f) + 1.0f);
  const float kd = params.detail / 100.0f + 1.0f;
  const float ke = std::exp2(params.exposure);
  const float gamma = within(params.gamma, 0.1f, 4.0f);
  // The lookup below walks the points in order of their input, so a sorted copy is made. Keys are
  // compared in place of floats because `<` with NaN is not the ordering std::stable_sort
  // requires; points of equal input keep their given order.
  std::vector<std::array<float, 2>> curve = params.curve;
  std::stable_sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) {
    return total_order_key(a[0]) < total_order_key(b[0]);
  });
  const float shadow = params.shadow / 100.0f, highlight = params.highlight / 100.0f;
  const float sat = params.saturation / 100.0f, vib = params.vibrance / 100.0f;
  tone_rows(px, w, [&](std::size_t i, float* p) {
    if (!(p[3] > 0.0f)) return;
    // With kb and kd both 1 the terms cancel to log_lum[i], and v is the original luma plus
    // 0.0001.
    const float v = std::exp(mean + (base[i] - mean) * kb + (log_lum[i] - base[i]) * kd);
    float q = std::pow(at_least(v * ke, 0.0f), 1.0f / gamma);
    // The shadow term is strongest at 0 and the highlight term at 1. At q = 0.5 each has an eighth
    // of its full effect.
    q = q + 0.5f * shadow * (1.0f - q) * (1.0f - q) * (1.0f - q) - 0.5f * highlight * q * q * q;
    q = within(q, 0.0f, 1.0f);
    // A curve of fewer than two points is ignored. Outside its ends the curve continues flat, with
    // the output of the first or last point.
    if (curve.size() >= 2) {
      if (q <= curve[0][0]) {
        q = curve[0][1];
      } else {
        std::size_t k = 1;
        while (k < curve.size() && !(curve[k][0] >= q)) ++k;
        if (k == curve.size()) {
          q = curve.back()[1];
        } else {
          const auto& a = curve[k - 1];
          const auto& b = curve[k];
          // Linear between the two points around q: from (0, 0) to (0.5, 0.8), a q of 0.25 gives
          // 0.4. The lower limit on the divisor covers points that lie very close together.
          q = a[1] + (q - a[0]) * (b[1] - a[1]) / std::max(b[0] - a[0], 0.000001f);
        }
      }
    }
    // One factor for all three channels keeps their proportions, and so the hue, while the luma
    // becomes q.
    const float k = q / (at_least(luma601(p), 0.0f) + 0.0001f);
    const float c[3] = {p[0] * k, p[1] * k, p[2] * k};
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const float s = mx > 0.0f ? (mx - mn) / mx : 0.0f;
    // Vibrance acts more on dull colours: with vib 0.5 and no saturation change, s = 0.2 gives 1.4
    // and s = 1 gives 1. The floor of 0 stops colours from turning into their opposites.
    const float f = at_least(1.0f + sat + vib * (1.0f - s), 0.0f);
    const float y = luma601(c);
    for (int ch = 0; ch < 3; ++ch) p[ch] = within(y + (c[ch] - y) * f, 0.0f, 1.0f);
  });
}

// Means and standard deviations of L, a and b, weighted by alpha and, when given, by one weight
// per pixel, the layout replace_color returns. Pixels past the end of the weights count as 0;
// without positive weight in total there is no result.
std::optional<LabStats> lab_stats(std::span<const float> pixels,
                                  std::optional<std::span<const float>> weights) {
  double total = 0.0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (std::size_t i = 0; i * 4 + 3 < pixels.size(); ++i) {
    const float* p = pixels.data() + i * 4;
    float w = p[3];
    if (weights) w *= i < weights->size() ? (*weights)[i] : 0.0f;
    if (!(w > 0.0f)) continue;
    const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
    total += w;
    for (int c = 0; c < 3; ++c) {
      sum[c] += double(w) * lab[c];
      squares[c] += double(w) * lab[c] * lab[c];
    }
  }
  if (!(total > 0.0)) return std::nullopt;
  float mean[3], dev[3];
  for (int c = 0; c < 3; ++c) {
    const double m = sum[c] / total;
    mean[c] = static_cast<float>(m);
    // Rounding can leave the variance of a flat channel slightly below 0, which would make the
    // square root NaN.
    dev[c] = static_cast<float>(std::sqrt(std::max(squares[c] / total - m * m, 0.0)));
  }
  return LabStats{mean[0], mean[1], mean[2], dev[0], dev[1], dev[2]};
}

// `target` describes the pixels being changed and `source` the look they take on. Without a source
// the two are the same, every ratio is 1, and just the parameters act.
void match_color(std::span<float> pixels, const LabStats& target,
                 const std::optional<LabStats>& source, const MatchColorParams& params) {
  const LabStats& s = source ? *source : target;
  const float lum = params.luminance / 100.0f, intensity = params.intensity / 100.0f;
  const float fade = within(params.fade / 100.0f, 0.0f, 1.0f);
  // A channel with almost no spread is shifted but not scaled, since dividing by its deviation
  // would blow up noise.
  const auto ratio = [](float from, float to) { return from > 0.0001f ? to / from : 1.0f; };
  const float rl = ratio(target.std_l, s.std_l), ra = ratio(target.std_a, s.std_a),
              rb = ratio(target.std_b, s.std_b);
  const float base_a = params.neutralize ? 0.0f : s.mean_a;
  const float base_b = params.neutralize ? 0.0f : s.mean_b;
  // No pixel depends on its position here, so 4096 merely sets how many pixels make up one
  // parallel row.
  tone_rows(pixels, 4096, [&](std::size_t, float* p) {
    if (!(p[3] > 0.0f)) return;
    const auto lab = corvanthel_color::convert::srgb_to_lab(p[0], p[1], p[2]);
    // With a target mean of 40 and deviation 10, and a source mean of 60 and deviation 20, an L of
    // 45 becomes 60 + 2 * 5 = 70 at luminance 100.
    const float l2 = within(lum * (s.mean_l + rl * (lab[0] - target.mean_l)), 0.0f, 100.0f);
    const float a2 = (base_a + ra * (lab[1] - target.mean_a)) * intensity;
    const float b2 = (base_b + rb * (lab[2] - target.mean_b)) * intensity;
    const auto rgb = corvanthel_color::convert::lab_to_srgb(l2, a2, b2);
    // Fade 0 gives the full match and fade 1 the original colour.
    for (int c = 0; c < 3; ++c) p[c] = within(rgb[c] + fade * (p[c] - rgb[c]), 0.0f, 1.0f);
  });
}

// Shifts the pixels near `color` in place and returns how strongly each was selected, 0 for those
// whose alpha is not above 0.
std::vector<float> replace_color(std::span<float> pixels, std::array<float, 3> color,
                                 float fuzziness, float hue, float saturation, float lightness) {
  const std::size_t count = pixels.size() / 4;
  std::vector<float> weights(count, 0.0f);
  // The + 1 keeps the divisor at 1 or more, so that fuzziness 0 still selects an exact match.
  const float f = at_least(fuzziness, 0.0f) + 1.0f;
  tone_rows(pixels.first(count * 4), 4096, [&](std::size_t i, float* p) {
    if (!(p[3] > 0.0f)) return;
    const float dist = std::max({std::abs(p[0] - color[0]), std::abs(p[1] - color[1]),
                                 std::abs(p[2] - color[2])}) *
                       255.0f;
    // With fuzziness 39, a largest channel difference of 10 levels gives 1 - 10 / 40 = 0.75.
    const float w = within(1.0f - dist / f, 0.0f, 1.0f);
    weights[i] = w;
    if (!(w > 0.0f)) return;
    const float mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    const float d = mx - mn, l = (mx + mn) / 2.0f;
    float h = 0.0f, s = 0.0f;
    if (d > 0.0f) {
      float sector;
      if (p[0] == mx) {
        // fmod keeps the sign of its first operand, so hues between magenta and red come out
        // negative and are wrapped: (1, 0, 0.5) gives -0.5, then 5.5.
        sector = std::fmod((p[1] - p[2]) / d, 6.0f);
        if (sector < 0.0f) sector += 6.0f;
      } else if (p[1] == mx) {
        sector = (p[2] - p[0]) / d + 2.0f;
      } else {
        sector = (p[0] - p[1]) / d + 4.0f;
      }
      h = sector / 6.0f;
      // The lower limit guards the division where the lightness is almost 0 or 1.
      s = d / std::max(1.0f - std::abs(2.0f * l - 1.0f), 0.0000001f);
    }
    s = std::min(s, 1.0f);
    // A positive change covers that share of the way to 1, a negative one scales towards 0: s =
    // 0.4 becomes 0.7 at +50 and 0.2 at -50. Lightness works the same way.
    float s2 = saturation >= 0.0f ? s + saturation * (1.0f - s) / 100.0f
                                  : s * (saturation / 100.0f + 1.0f);
    float l2 =
        lightness >= 0.0f ? l + lightness * (1.0f - l) / 100.0f : l * (lightness / 100.0f + 1.0f);
    // Hue is a fraction of a turn. From 0.9, a shift of +90 degrees gives 1.15, which wraps to
    // 0.15.
    float h2 = h + hue / 360.0f;
    h2 -= std::trunc(h2);
    if (h2 < 0.0f) h2 += 1.0f;
    s2 = within(s2, 0.0f, 1.0f);
    l2 = within(l2, 0.0f, 1.0f);
    const float chroma = (1.0f - std::abs(2.0f * l2 - 1.0f)) * s2;
    const float h6 = 6.0f * h2;
    float rem = std::fmod(h6, 2.0f);
    if (rem < 0.0f) rem += 2.0f;
    const float x = chroma * (1.0f - std::abs(rem - 1.0f));
    const float m = l2 - chroma / 2.0f;
    // Adding 1 to a tiny negative hue can round to exactly 1, which makes h6 equal to 6. That and
    // NaN go to the default case, shared with sector 5.
    const int k = h6 >= 0.0f && h6 < 6.0f ? static_cast<int>(h6) : 6;
    float rgb[3];
    switch (k) {
      case 0: rgb[0] = chroma, rgb[1] = x, rgb[2] = 0; break;
      case 1: rgb[0] = x, rgb[1] = chroma, rgb[2] = 0; break;
      case 2: rgb[0] = 0, rgb[1] = chroma, rgb[2] = x; break;
      case 3: rgb[0] = 0, rgb[1] = x, rgb[2] = chroma; break;
      case 4: rgb[0] = x, rgb[1] = 0, rgb[2] = chroma; break;
      default: rgb[0] = chroma, rgb[1] = 0, rgb[2] = x; break;
    }
    // `m` lifts the three parts to the wanted lightness, and the selection weight blends from the
    // old colour to the new.
    for (int c = 0; c < 3; ++c) p[c] = within(p[c] + w * (rgb[c] + m - p[c]), 0.0f, 1.0f);
  });
  return weights;
}

}  // namespace corvanthel_algo::tone
