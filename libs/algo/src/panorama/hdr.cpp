// Bracketed exposures to radiance: median-threshold alignment, exposure estimation, response
// curves, the weighted log-radiance merge with ghost removal, and tone mapping.
#include "corvanthel_algo/hdr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "core/float_order.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_algo::hdr {

namespace {

float hdr_luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// sRGB decoding of a value in 32-bit floats.
float hdr_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Inverts hdr_decode. The exponent is 1/2.4, and the linear branch also takes negative input, so
// pow gets no negative base.
float hdr_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

// The decoding without the linear toe, as the exposure ratios and the calibration use it.
float hdr_lin(float l) { return std::pow((l + 0.055f) / 1.055f, 2.4f); }

// Ascending by the total order of doubles (NaN after every number).
void sort_total(std::vector<double>& v) {
  std::sort(v.begin(), v.end(), [](double a, double b) {
    const auto key = [](double x) {
      const auto bits = std::bit_cast<std::int64_t>(x);
      // For a negative number the arithmetic shift gives all ones and the logical shift clears the
      // top bit, so the XOR flips everything except the sign. Larger magnitudes then sort lower
      // among negatives. Plain < on doubles would not be a valid ordering for std::sort once a NaN
      // is present.
      return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
  });
}

// The 8-bit level of a working value: clamp, × 255, halves away from zero.
std::uint8_t hdr_level(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);  // NaN stays NaN and gives level 0 below
  const float r = std::round(c * 255.0f);
  return r >= 1.0f ? static_cast<std::uint8_t>(std::min(r, 255.0f)) : std::uint8_t{0};
}

// A curve read at a clamped value by linear interpolation.
double curve_at(const std::vector<double>& curve, float v) {
  // Expects v in 0..1 and a curve of at least 256 entries. v = 0.5 gives u = 127.5, so entries 127
  // and 128 are averaged. Capping z0 at 254 keeps z0 + 1 inside the table: v = 1 reads entry 255
  // through t = 1.
  const float u = 255.0f * v;
  const std::size_t z0 = std::min<std::size_t>(u >= 1.0f ? static_cast<std::size_t>(u) : 0, 254);
  const double t = double(u) - double(z0);
  return (1.0 - t) * curve[z0] + t * curve[z0 + 1];
}

// The NaN test comes first because std::clamp would hand a NaN back, and curve_at would carry it
// into the result.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Triangular weight that peaks at mid-grey and reaches zero at levels 0 and 255, so clipped
// samples contribute nothing to the merge.
double hat(double u) { return std::max(u <= 127.5 ? u : 255.0 - u, 0.0); }

}  // namespace

// ---- alignment ----

GrayImage shrink(std::size_t width, std::size_t height, std::span<const float> values) {
  // Halving rounds down, so an odd last column or row is dropped: width 17 gives 8 output columns
  // built from input columns 0 to 15.
  GrayImage out{width / 2, height / 2, {}};
  out.values.resize(out.width * out.height);
  for (std::size_t y = 0; y < out.height; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      const std::size_t x0 = 2 * x, y0 = 2 * y;
      const std::size_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
      out.values[y * out.width + x] = 0.25f * (values[y0 * width + x0] + values[y0 * width + x1] +
                                               values[y1 * width + x0] + values[y1 * width + x1]);
    }
  return out;
}

Bitmaps bitmaps(std::span<const float> values) {
  if (values.empty()) corvanthel_base::panic("hdr::bitmaps of no values");
  std::vector<std::int32_t> keys(values.size());
  // The integer keys give nth_element a consistent order even when NaNs are present. The element
  // at size / 2 is the upper median, for example the third smallest of four.
  std::transform(values.begin(), values.end(), keys.begin(), total_order_key);
  const auto mid = keys.begin() + std::ptrdiff_t(keys.size() / 2);
  std::nth_element(keys.begin(), mid, keys.end());
  const float m = from_total_order_key(*mid);
  Bitmaps out;
  out.threshold.resize(values.size());
  out.exclusion.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    out.threshold[i] = values[i] > m ? 1 : 0;
    // Despite the name, 1 marks a pixel that takes part in the comparison. Pixels close to the
    // median get 0, because slight noise could flip their threshold bit.
    out.exclusion[i] = std::fabs(values[i] - m) > 0.015686275f ? 1 : 0;
  }
  return out;
}

// Returns the shift at which pixel (x, y) of a matches pixel (x - dx, y - dy) of b. The half-size
// images are solved first and the answer is refined by one pixel here, so the reach roughly
// doubles per level: at most 1, 3 and 7 pixels for one, two and three levels. Recursion ends when
// the levels run out or a side drops below 16.
std::pair<std::int32_t, std::int32_t> mtb_offset(std::size_t w, std::size_t h,
                                                 std::span<const float> a, std::span<const float> b,
                                                 unsigned levels) {
  if (levels == 0 || w < 16 || h < 16) return {0, 0};
  std::pair<std::int32_t, std::int32_t> coarse;
  {
    // The enclosing scope frees the half-size images before the bitmaps of this level are
    // allocated.
    const GrayImage ha = shrink(w, h, a), hb = shrink(w, h, b);
    coarse = mtb_offset(ha.width, ha.height, ha.values, hb.values, levels - 1);
  }
  const Bitmaps ba = bitmaps(a.first(w * h)), bb = bitmaps(b.first(w * h));
  const auto W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h);
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  std::pair<std::int32_t, std::int32_t> result{0, 0};
  for (std::int32_t sy = -1; sy <= 1; ++sy)
    for (std::int32_t sx = -1; sx <= 1; ++sx) {
      // One pixel at half size is two here, so a coarse shift of 3 is tried as 5, 6 and 7.
      const std::int32_t dx = 2 * coarse.first + sx, dy = 2 * coarse.second + sy;
      std::uint64_t error = 0;
      // Restricts the scan to the overlap, so neither index leaves its image. With W = 100 and dx
      // = 2, x runs from 2 to 99 and b is read at 0 to 97.
      const std::int64_t x_lo = std::max<std::int64_t>(0, dx),
                         x_hi = std::min<std::int64_t>(W, W + dx);
      const std::int64_t y_lo = std::max<std::int64_t>(0, dy),
                         y_hi = std::min<std::int64_t>(H, H + dy);
      for (std::int64_t y = y_lo; y < y_hi; ++y) {
        const std::size_t ra = std::size_t(y) * w, rb = std::size_t(y - dy) * w;
        for (std::int64_t x = x_lo; x < x_hi; ++x) {
          const std::size_t ia = ra + std::size_t(x), ib = rb + std::size_t(x - dx);
          // Counts a mismatch where the threshold bits differ and both images accept the pixel.
          error += (ba.threshold[ia] != bb.threshold[ib]) & ba.exclusion[ia] & bb.exclusion[ib];
        }
      }
      if (error < best) {
        best = error;
        result = {dx, dy};
      }
    }
  return result;
}

// ---- exposures and response ----

std::vector<double> estimate_exposures(std::span<const std::vector<float>> images) {
  // Gives relative exposures in input order, with the darkest image at 1. The images are ranked by
  // mean luma, and each neighbouring pair in that ranking adds a median brightness ratio to the
  // chain: ratios of 2 and then 4 yield 1, 2 and 8.
  const std::size_t n = images.size();
  if (n == 0) return {};
  if (n == 1) return {1.0};
  std::vector<double> means(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t count = images[i].size() / 4;
    // Negative zero is the exact identity of addition, so the sum takes on even the sign of a zero
    // term.
    double sum = -0.0;
    for (std::size_t p = 0; p < count; ++p) sum += double(hdr_luma(&images[i][4 * p]));
    means[i] = sum / double(std::max<std::size_t>(count, 1));
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const auto key = [](double v) {
      const auto bits = std::bit_cast<std::int64_t>(v);
      return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(means[x]) < key(means[y]);
  });
  std::vector<double> result(n, 1.0);
  std::vector<double> ratios;
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t a = order[k - 1], b = order[k];
    const std::size_t count = std::min(images[a].size(), images[b].size()) / 4;
    ratios.clear();
    for (std::size_t p = 0; p < count; p += 7) {
      const float la = hdr_luma(&images[a][4 * p]), lb = hdr_luma(&images[b][4 * p]);
      // Keeps pixels that are well exposed in both images, since clipped values would distort the
      // ratio. The negated form also rejects NaN.
      if (!(la >= 0.08f && la < 0.92f && lb >= 0.08f && lb < 0.92f)) continue;
      ratios.push_back(double(hdr_lin(lb)) / double(std::max(hdr_lin(la), 0.000001f)));
    }
    if (ratios.empty()) {
      // With no usable pixel in common, the brighter image is assumed to have twice the exposure.
      result[b] = result[a] * 2.0;
      continue;
    }
    sort_total(ratios);
    double r = ratios[ratios.size() / 2];
    // Holds the chain non-decreasing along the brightness order; the negated test turns a NaN into
    // 1 as well.
    if (!(r >= 1.0)) r = 1.0;
    result[b] = result[a] * r;
  }
  return result;
}

std::vector<std::size_t> sample_pixels(std::size_t w, std::size_t h, std::span<const float> pixels,
                                       std::size_t wanted) {
  // Picks a grid step that yields roughly 40 candidates per wanted sample. For 4000 × 3000 and 160
  // wanted, q is 1875 and s is 43, giving 93 × 70 = 6510 candidates.
  const std::size_t q = (w * h) / std::max<std::size_t>(40 * wanted, 1);
  const std::size_t s = std::max<std::size_t>(static_cast<std::size_t>(std::sqrt(double(q))), 1);
  // Centres run from 2 to at most w - 3, which keeps the neighbours two pixels away inside the
  // image. A side of 4 or less yields no candidates. Rows follow the same rule.
  const std::size_t cols = w >= 4 ? (w - 4 + s - 1) / s : 0;
  const std::size_t rows = h >= 4 ? (h - 4 + s - 1) / s : 0;
  std::array<std::vector<std::size_t>, 32> bins;
  const auto luma_at = [&](std::size_t x, std::size_t y) {
    return hdr_luma(&pixels[4 * (y * w + x)]);
  };
  for (std::size_t k = 0; k < rows; ++k)
    for (std::size_t j = 0; j < cols; ++j) {
      const std::size_t cx = 2 + j * s, cy = 2 + k * s;
      const float l = luma_at(cx, cy);
      const float around[4] = {luma_at(cx - 2, cy), luma_at(cx + 2, cy), luma_at(cx, cy - 2),
                               luma_at(cx, cy + 2)};
      bool flat = true;
      for (float o : around)
        if (!(std::fabs(l - o) < 0.04f)) {
          flat = false;
          break;
        }
      if (!flat) continue;
      const float pos = l * 31.99f;
      const std::size_t bin =
          pos >= 1.0f ? std::min<std::size_t>(static_cast<std::size_t>(std::min(pos, 31.0f)), 31)
                      : 0;
      bins[bin].push_back(cy * w + cx);
    }
  std::vector<std::size_t> taken;
  // Takes one sample per brightness bin and round, so that dark and bright tones are represented
  // even when one tone fills most of the image. It stops when enough are taken or no bin has
  // entries left for the round.
  for (std::size_t i = 0; taken.size() < wanted; ++i) {
    bool any = false;
    for (const auto& bin : bins) any = any || bin.size() > i;
    if (!any) break;
    for (const auto& bin : bins) {
      if (bin.size() <= i) continue;
      // The stride of 7 spreads picks over the bin: ten entries are visited as 0, 7, 4, 1 and so
      // on. A size divisible by 7 repeats indices, which the unique step below removes, so the
      // result can be shorter than wanted.
      taken.push_back(bin[(7 * i) % bin.size()]);
      if (taken.size() >= wanted) break;
    }
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

std::vector<double> response_curve(std::span<const std::vector<std::uint8_t>> samples,
                                   std::span<const double> log_exposures, double lambda) {
  const std::size_t p = samples.empty() ? 0 : samples[0].size();
  if (samples.size() > log_exposures.size())
    corvanthel_base::panic("hdr::response_curve: more sample lists than exposures");
  // The unknowns are 256 curve values followed by one log radiance per sampled pixel. They are
  // solved together by least squares, from the condition that curve value minus log radiance
  // equals log exposure.
  const std::size_t n = 256 + p;
  photo_util::Normal normal(n);
  auto& m = normal.matrix;
  auto& rhs = normal.rhs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].size() < p) corvanthel_base::panic("hdr::response_curve: a short sample list");
    for (std::size_t j = 0; j < p; ++j) {
      const std::size_t z = samples[i][j];
      // The weight favours mid-tones, 128 at level 128, and the added 1 keeps levels 0 and 255
      // from dropping out entirely.
      const double wgt = double(std::min<std::size_t>(z, 255 - z) + 1);
      const double c = wgt * wgt, d = c * log_exposures[i];
      const std::size_t e = 256 + j;
      // Adds one squared residual to the normal equations. It touches the two diagonal cells, the
      // two symmetric cross cells and both right-hand sides, which is why the weight enters
      // squared.
      m[z * n + z] += c;
      m[z * n + e] -= c;
      m[e * n + z] -= c;
      m[e * n + e] += c;
      rhs[z] += d;
      rhs[e] -= d;
    }
  }
  // Pulls the curve to 0 at level 128. Without this anchor, adding a constant to the curve and to
  // the log radiances would change no residual, and the system would have no unique solution.
  m[128 * n + 128] += 10000.0;
  // Penalises the second difference of neighbouring curve values. This smooths the curve and also
  // ties down levels that no sample hit.
  for (std::size_t z = 1; z <= 254; ++z) {
    const double mz = double(z < 128 ? z : 255 - z);
    const double ws = lambda * (mz + 1.0) * (mz + 1.0);
    const double c[3] = {1.0, -2.0, 1.0};
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t k = 0; k < 3; ++k) m[(z - 1 + r) * n + (z - 1 + k)] += ws * c[r] * c[k];
  }
  auto solved = photo_util::solve_dense(n, std::move(normal.matrix), std::move(normal.rhs));
  std::vector<double> g(256);
  if (!solved) {
    // If the system cannot be solved, the log of the sRGB decoding stands in. Level 128 decodes to
    // about 0.2159, whose log of -1.5331 cancels the offset, so this curve is also about 0 there.
    // The floor keeps the log finite at level 0.
    for (std::size_t z = 0; z < 256; ++z)
      g[z] =
          std::log(double(std::max(hdr_decode(float(z) / 255.0f), 0.00001f))) + 1.5331227708922206;
    return g;
  }
  std::copy_n(solved->begin(), 256, g.begin());
  // Forces the curve to rise strictly, working outwards from 128 so the anchored value stays put.
  // If g[128] is 0 and g[127] came out as 0.02, the latter becomes -0.0001.
  for (std::size_t z = 128; z-- > 0;) g[z] = std::fmin(g[z], g[z + 1] - 0.0001);
  for (std::size_t z = 129; z < 256; ++z) g[z] = std::fmax(g[z], g[z - 1] + 0.0001);
  return g;
}

// ---- radiance merge ----

Merged merge(std::size_t w, std::size_t h, std::span<const std::vector<float>> images,
             const MergeOptions& options) {
  const std::size_t n = images.size();
  const std::size_t count = w * h;
  if (n == 0) corvanthel_base::panic("hdr::merge of no image");
  if (options.exposures.size() < n)
    corvanthel_base::panic("hdr::merge: fewer exposures than images");
  for (const auto& image : images)
    if (image.size() < 4 * count)
      corvanthel_base::panic("hdr::merge: an image smaller than the canvas");
  std::vector<double> exposure(n), ln_t(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The floor keeps the logarithm finite for a zero or negative exposure.
    exposure[i] = std::max(options.exposures[i], 1e-12);
    ln_t[i] = std::log(exposure[i]);
  }
  Merged out;
  // The base: the given one, else the image with the most mid-tone pixels (the later on ties).
  if (options.ghost_base && *options.ghost_base < n) {
    out.ghost_base = *options.ghost_base;
  } else {
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t mid = 0;
      for (std::size_t p = 0; p < count; p += 3) {
        const float l = hdr_luma(&images[i][4 * p]);
        mid += (l >= 0.1f && l < 0.9f) ? 1 : 0;
      }
      if (i == 0 || mid >= best) {
        best = mid;
        out.ghost_base = i;
      }
    }
  }
  const std::size_t base = out.ghost_base;

  if (options.response_curves) {
    out.curves = *options.response_curves;
    for (const auto& c : out.curves)
      if (c.size() < 256)
        corvanthel_base::panic("hdr::merge: a response curve of fewer than 256 values");
  } else {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return options.exposures[a] < options.exposures[b];
    });
    // Sample positions come from the image of middle exposure, the longer one of two. The same
    // positions are then read in all images, so that a column of levels follows one scene point.
    const std::vector<float>& sampled = images[order[n / 2]];
    const std::vector<std::size_t> at = sample_pixels(w, h, sampled, 160);
    std::vector<std::vector<std::uint8_t>> levels(n, std::vector<std::uint8_t>(at.size()));
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < at.size(); ++j)
          levels[i][j] = hdr_level(images[i][4 * at[j] + c]);
      out.curves[c] = response_curve(levels, ln_t, 40.0);
    }
  }
  const auto& curves = out.curves;

  out.radiance.assign(4 * count, 0.0f);
  float* rad = out.radiance.data();
  std::size_t darkest = 0, brightest = 0;  // smallest and largest lnT, first among equals
  for (std::size_t i = 1; i < n; ++i) {
    if (ln_t[i] < ln_t[darkest]) darkest = i;
    if (ln_t[i] > ln_t[brightest]) brightest = i;
  }
  // A row writes only its own pixels and otherwise reads shared data, so rows do not depend on
  // each other.
  photo_util::par_for(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      for (std::size_t c = 0; c < 3; ++c) {
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const float v = clamp01(images[i][4 * p + c]);
          const double wgt = hat(255.0 * double(v));
          // Each exposure offers its own estimate of log radiance, curve value minus log exposure.
          // The result is their weighted mean: a value of 0.5 weighs 127.5 and one of 0.9 about
          // 25.5, so the former counts five times as much.
          num += wgt * (curve_at(curves[c], v) - ln_t[i]);
          den += wgt;
        }
        double ln_e;
        if (den > 0.000001) {
          ln_e = num / den;
        } else {
          // Reached when practically all exposures are clipped at this pixel. A bright mean picks
          // the shortest exposure, which is the least likely to be blown out, and otherwise the
          // longest is used.
          std::size_t pick = 0;
          if (n > 1) {
            double mean = 0.0;
            for (std::size_t i = 0; i < n; ++i) mean += double(images[i][4 * p + c]);
            mean /= double(n);
            pick = mean > 0.5 ? darkest : brightest;
          }
          ln_e = curve_at(curves[c], clamp01(images[pick][4 * p + c])) - ln_t[pick];
        }
        rad[4 * p + c] = static_cast<float>(std::exp(ln_e));
      }
      float alpha = 0.0f;
      for (std::size_t i = 0; i < n; ++i) alpha = std::fmax(alpha, images[i][4 * p + 3]);
      rad[4 * p + 3] = alpha;
    }
  });

  if (options.remove_ghosts && n >= 2) {
    std::vector<float> mask(count, 0.0f);
    photo_util::par_for(h, [&](std::size_t y) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t p = y * w + x;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
          const float* px = &images[i][4 * p];
          const double wgt = hat(255.0 * double(hdr_luma(px)));
          // Only well-exposed samples vote on motion, since near black or white the curve estimate
          // is unreliable.
          if (!(wgt >= 20.0)) continue;
          double k = 0.0;
          for (std::size_t c = 0; c < 3; ++c)
            k += 0.33 * (curve_at(curves[c], clamp01(px[c])) - ln_t[i]);
          s0 += wgt;
          s1 += wgt * k;
          s2 += wgt * k * k;
        }
        double spread = 0.0;
        // The weighted standard deviation of the log radiances, which should agree where nothing
        // moved. Equal weights with k = 0 and 0.8 give a spread of 0.4 and mark the pixel. A
        // single usable exposure gives about zero. The inner max stops rounding from producing a
        // negative root.
        if (s0 > 0.0) spread = std::sqrt(std::max(s2 / s0 - (s1 / s0) * (s1 / s0), 0.0));
        mask[p] = spread > 0.35 ? 1.0f : 0.0f;
      }
    });
    fxutil::gauss_blur_n(mask, w, h, 1, std::max(float(std::max(w, h)) / 200.0f, 2.0f));
    std::size_t inside = 0;
    for (std::size_t p = 0; p < count; ++p) {
      // The gain makes a blurred mask value of one third or more a full replacement, with a soft
      // transition below that.
      const float m = std::min(3.0f * mask[p], 1.0f);
      if (m > 0.5f) ++inside;
      if (!(m > 0.0f)) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        // Radiance from the base image alone, so a moving object appears once instead of as a
        // mixture of positions.
        const double b =
            std::exp(curve_at(curves[c], clamp01(images[base][4 * p + c])) - ln_t[base]);
        rad[4 * p + c] =
            static_cast<float>((1.0 - double(m)) * double(rad[4 * p + c]) + double(m) * b);
      }
    }
    out.ghost_fraction = double(inside) / double(std::max<std::size_t>(count, 1));
  }

  // Calibration: the base exposure's mid-tones keep their linear values.
  std::vector<double> ratios;
  // Each channel has its own curve with its own free constant, so each needs its own scale. This
  // runs after ghost removal so that merged and replaced pixels are scaled alike.
  for (std::size_t c = 0; c < 3; ++c) {
    ratios.clear();
    for (std::size_t p = 0; p < count; p += 37) {
      const float v = images[base][4 * p + c];
      const float o = rad[4 * p + c];
      if (!(v >= 0.15f && v < 0.85f && o > 0.0f)) continue;
      ratios.push_back(double(hdr_lin(v)) / (exposure[base] * double(o)));
    }
    double r = 1.0;
    if (!ratios.empty()) {
      sort_total(ratios);
      r = ratios[ratios.size() / 2];
    }
    // The base exposure cancels the one in the ratios' denominator. With a linear value of 0.2, a
    // radiance of 0.5 and an exposure of 4, the ratio is 0.1, the scale 0.4 and the result 0.2
    // again.
    const double scale = r * exposure[base];
    for (std::size_t p = 0; p < count; ++p)
      rad[4 * p + c] = static_cast<float>(double(rad[4 * p + c]) * scale);
  }

  std::vector<std::int32_t> lumas;
  for (std::size_t p = 0; p < count; p += 13)
    if (rad[4 * p + 3] > 0.0f)
      lumas.push_back(total_order_key(std::max(hdr_luma(&rad[4 * p]), 1e-9f)));
  if (!lumas.empty()) {
    std::sort(lumas.begin(), lumas.end());
    // Taking the range between the 1st and 99.9th percentiles keeps a few extreme pixels from
    // setting it: 500 samples use entries 5 and 499. The floor on the luma above keeps the
    // quotient finite.
    const double lo = from_total_order_key(lumas[lumas.size() / 100]);
    const double hi =
        from_total_order_key(lumas[static_cast<std::size_t>(0.999 * double(lumas.size()))]);
    out.stops = std::log2(hi / lo);
  }
  return out;
}

// ---- tone mapping ----

void tone_map(std::span<float> pixels, std::size_t count, std::size_t width, std::size_t height,
              const ToneMapMethod& method) {
  count = std::min(count, pixels.size() / 4);
  float* px = pixels.data();
  double log_sum = 0.0;
  std::size_t visible = 0;
  for (std::size_t p = 0; p < count; ++p) {
    if (!(px[4 * p + 3] > 0.0f)) continue;
    log_sum += std::log(double(std::max(hdr_luma(&px[4 * p]), 0.000001f)));
    ++visible;
  }
  // The geometric mean luminance of the visible pixels: 0.01 and 1 give 0.1. With no visible pixel
  // it is 1.
  const float key = std::max(
      static_cast<float>(std::exp(log_sum / double(std::max<std::size_t>(visible, 1)))), 0.000001f);
  const auto encode_all = [&](auto&& linear) {
    for (std::size_t p = 0; p < count; ++p)
      for (std::size_t c = 0; c < 3; ++c)
        px[4 * p + c] = hdr_encode(clamp01(linear(p, px[4 * p + c])));
  };
  std::visit(
      corvanthel_base::overloaded{
          [&](const ExposureGamma& eg) {
            const float m = std::exp2(eg.exposure);
            // Gamma is applied after the sRGB encoding, so it acts on display values. Bounding it
            // away from zero keeps the reciprocal finite.
            const float gamma = std::isnan(eg.gamma) ? 1.0f : std::clamp(eg.gamma, 0.1f, 10.0f);
            for (std::size_t p = 0; p < count; ++p)
              for (std::size_t c = 0; c < 3; ++c)
                px[4 * p + c] = std::pow(hdr_encode(clamp01(m * px[4 * p + c])), 1.0f / gamma);
          },
          [&](const LocalAdaptation& la) {
            // Brings the mean luminance to 0.18 before toning. Alpha is left unscaled, and
            // encoding follows once the toning has run on linear values.
            const float s = 0.18f / key;
            for (std::size_t p = 0; p < count; ++p)
              for (std::size_t c = 0; c < 3; ++c) px[4 * p + c] *= s;
            tone::hdr_toning(pixels.first(4 * count), width, height, la.settings);
            encode_all([](std::size_t, float v) { return v; });
          },
          [&](const HighlightCompression&) {
            const float s = 0.18f / key;
            for (std::size_t p = 0; p < count; ++p) {
              const float ls = s * hdr_luma(&px[4 * p]);
              // Compresses luminance by ls / (1 + ls), so 1 becomes 0.5 and 9 becomes 0.9. One
              // factor for all three channels preserves their ratios until clamping. Near-black
              // pixels take 0 to avoid dividing by zero.
              const float f = ls > 1e-9f ? s * (ls / (1.0f + ls)) / ls : 0.0f;
              for (std::size_t c = 0; c < 3; ++c)
                px[4 * p + c] = hdr_encode(clamp01(px[4 * p + c] * f));
            }
          },
          [&](const EqualizeHistogram&) {
            std::vector<float> ll(count);
            float lmin = std::numeric_limits<float>::max(),
                  lmax = -std::numeric_limits<float>::max();
            for (std::size_t p = 0; p < count; ++p) {
              // Computed for transparent pixels too, because the final loop remaps them as well;
              // the range and the histogram count visible ones only.
              ll[p] = std::log(std::max(hdr_luma(&px[4 * p]), 1e-7f));
              if (!(px[4 * p + 3] > 0.0f)) continue;
              lmin = std::fmin(lmin, ll[p]);
              lmax = std::fmax(lmax, ll[p]);
            }
            // The floor avoids dividing by zero when all visible pixels share one luminance.
            const float range = std::max(lmax - lmin, 0.000001f);
            std::array<double, 1024> bins{};
            for (std::size_t p = 0; p < count; ++p) {
              if (!(px[4 * p + 3] > 0.0f)) continue;
              const float pos = 1023.0f * (ll[p] - lmin) / range;
              bins[pos >= 1.0f ? std::min<std::size_t>(
                                     static_cast<std::size_t>(std::min(pos, 1023.0f)), 1023)
                               : 0] += 1.0;
            }
            double total = 0.0;
            for (double b : bins) total += b;
            const double norm = std::max(total, 1.0);
            std::array<float, 1024> cdf{};
            double run = 0.0;
            for (std::size_t i = 0; i < 1024; ++i) {
              run += bins[i];
              cdf[i] = static_cast<float>(run / norm);
            }
            for (std::size_t p = 0; p < count; ++p) {
              const float r = clamp01((ll[p] - lmin) / range);
              // The pixel's rank is treated as a display value and decoded, since encoding comes
              // last. A pixel at cdf 0.5 gets a linear target of about 0.214, which encodes back
              // to 0.5, so display luminance spreads roughly evenly.
              const float target = hdr_decode(cdf[static_cast<std::size_t>(1023.0f * r)]);
              const float l = std::max(hdr_luma(&px[4 * p]), 1e-7f);
              for (std::size_t c = 0; c < 3; ++c)
                px[4 * p + c] = hdr_encode(clamp01(target * px[4 * p + c] / l));
            }
          },
      },
      method);
}

}  // namespace corvanthel_algo::hdr
