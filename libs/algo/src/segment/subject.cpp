/*
 * Finds the subject of a picture and returns it as a mask region. select_subject scales the area
 * down, saliency rates the pixels from 0 to 1, otsu derives a threshold from the ratings, and the
 * threshold sorts the pixels into the trimap that the grabcut and cleaning steps work from. Inside
 * saliency, superpixels are rated by their contrast and their ties to the picture's edge, and the
 * ratings are spread back over the pixels. A picture without a usable subject ends in an empty
 * result.
 */
#include "corvanthel_algo/segment/subject.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>

#include "corvanthel_algo/segment/grabcut.hpp"
#include "corvanthel_algo/segment/slic.hpp"
#include "corvanthel_algo/selection.hpp"

namespace corvanthel_algo::segment::subject {
namespace {

using slic::Lab;

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::size_t kSweeps = 200;
constexpr std::size_t kBudget = 110000;

float sq(float v) { return v * v; }

float lab_dist(const Lab& a, const Lab& b) {
  return std::sqrt(sq(a[0] - b[0]) + sq(a[1] - b[1]) + sq(a[2] - b[2]));
}

// One node of the superpixel graph. weights[e] belongs to neighbours[e], so the two lists must
// keep the same order; weights stays empty until saliency fills it.
struct Region {
  Lab lab{};
  std::array<float, 2> pos{};
  double count = 0;
  bool border = false;
  std::vector<std::uint32_t> neighbours;
  std::vector<float> weights;
};

// Per-superpixel means, border flags and neighbour lists in order of discovery.
std::vector<Region> regions_of(const std::vector<Lab>& lab, const slic::Superpixels& sp) {
  const std::size_t w = sp.width, h = sp.height, k = sp.count;
  std::vector<std::array<double, 5>> sums(k, {0, 0, 0, 0, 0});
  std::vector<Region> regions(k);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      const std::uint32_t l = sp.labels[p];
      auto& s = sums[l];
      for (std::size_t c = 0; c < 3; ++c) s[c] += double(lab[p][c]);
      // Positions are fractions of the picture's sides, so nearness means the same at any size: x
      // = 50 in a width of 200 adds 0.25.
      s[3] += double(float(x) / float(w));
      s[4] += double(float(y) / float(h));
      regions[l].count += 1;
      if (y == 0 || y + 1 == h || x == 0 || x + 1 == w) regions[l].border = true;
    }
  for (std::size_t l = 0; l < k; ++l) {
    // A label that no pixel carries divides by 1 and keeps zeros instead of becoming NaN.
    const double c = std::max(regions[l].count, 1.0);
    regions[l].lab = {float(sums[l][0] / c), float(sums[l][1] / c), float(sums[l][2] / c)};
    regions[l].pos = {float(sums[l][3] / c), float(sums[l][4] / c)};
  }
  // Writes each pair into both lists at once, so looking in a's list is enough to keep duplicates
  // out of both.
  auto link = [&](std::uint32_t a, std::uint32_t b) {
    if (a == b) return;
    auto& list = regions[a].neighbours;
    if (std::find(list.begin(), list.end(), b) != list.end()) return;
    list.push_back(b);
    regions[b].neighbours.push_back(a);
  };
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      if (x + 1 < w) link(sp.labels[p], sp.labels[p + 1]);
      if (y + 1 < h) link(sp.labels[p], sp.labels[p + w]);
    }
  return regions;
}

// Background probability of every superpixel from how strongly it connects to the border: shortest
// paths over the superpixel graph with Lab distances as edge lengths.
std::vector<float> boundary_background(const std::vector<Region>& regions) {
  const std::size_t k = regions.size();
  std::vector<float> bg(k), d(k);
  using Entry = std::pair<float, std::uint32_t>;
  for (std::size_t s = 0; s < k; ++s) {
    std::fill(d.begin(), d.end(), kInf);
    d[s] = 0;
    // Ties pop in node order; the distances do not depend on it.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    heap.emplace(0.0f, std::uint32_t(s));
    while (!heap.empty()) {
      const auto [dist, u] = heap.top();
      heap.pop();
      // Entries are not removed when a shorter path turns up, so an outdated one is recognised by
      // its larger distance and dropped.
      if (dist > d[u]) continue;
      for (std::uint32_t v : regions[u].neighbours) {
        const float nd = dist + lab_dist(regions[u].lab, regions[v].lab);
        if (nd < d[v]) {
          d[v] = nd;
          heap.emplace(nd, v);
        }
      }
    }
    // area counts superpixels softly by colour distance along the path: 0 counts 1, 10 counts
    // about 0.61, 30 about 0.01, and an unreachable one at infinity counts 0. len sums the same
    // shares for border superpixels only.
    float area = 0, len = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const float e = std::exp(-(d[j] * d[j]) / 200.0f);
      area += e;
      if (regions[j].border) len += e;
    }
    // Dividing by the root of the area evens out region size. With area 25, len 0 gives 0, len 5
    // gives about 0.39 and len 15 about 0.99.
    bg[s] = 1.0f - std::exp(-0.5f * sq(len / std::sqrt(std::max(area, 1e-6f))));
  }
  return bg;
}

// Lab blurred by (1, 2, 1)/4 along rows, then along columns, edges repeated.
std::vector<Lab> blur121(const std::vector<Lab>& in, std::size_t w, std::size_t h) {
  std::vector<Lab> rows(in.size()), out(in.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      const Lab& a = in[x == 0 ? p : p - 1];
      const Lab& b = in[x + 1 == w ? p : p + 1];
      for (std::size_t c = 0; c < 3; ++c) rows[p][c] = (a[c] + 2.0f * in[p][c] + b[c]) / 4.0f;
    }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      const Lab& a = rows[y == 0 ? p : p - w];
      const Lab& b = rows[y + 1 == h ? p : p + w];
      for (std::size_t c = 0; c < 3; ++c) out[p][c] = (a[c] + 2.0f * rows[p][c] + b[c]) / 4.0f;
    }
  return out;
}

// Distance of each twice-blurred Lab colour from the picture's mean Lab colour.
std::vector<float> frequency_tuned(const std::vector<Lab>& lab, std::size_t w, std::size_t h) {
  const std::size_t n = w * h;
  std::array<double, 3> sum{0, 0, 0};
  for (const Lab& p : lab)
    for (std::size_t c = 0; c < 3; ++c) sum[c] += double(p[c]);
  const Lab mean{float(sum[0] / double(n)), float(sum[1] / double(n)), float(sum[2] / double(n))};
  const std::vector<Lab> blurred = blur121(blur121(lab, w, h), w, h);
  std::vector<float> ft(n);
  for (std::size_t p = 0; p < n; ++p) ft[p] = lab_dist(blurred[p], mean);
  return ft;
}

}  // namespace

// Tries each bin as the last one of the lower class, keeps the split with the largest variance
// between the classes and returns the point halfway to the next bin. Values 0.2 and 0.8 fall in
// bins 51 and 204; the splits from 51 to 203 tie, the first wins, and the result is 51.5 / 255,
// about 0.202. Empty input, or values that all share a bin, give about 0.002.
float otsu(std::span<const float> values) {
  std::array<std::uint64_t, 256> hist{};
  for (float v : values) {
    // clamp lets NaN through, and converting NaN to an index is undefined, so it is counted as 0.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    ++hist[std::size_t(std::round(c * 255.0f))];
  }
  const double n = double(values.size());
  double total = 0;
  for (std::size_t i = 0; i < 256; ++i) total += double(i) * double(hist[i]);
  double w0 = 0, sum0 = 0, best_sigma = -1;
  std::size_t best = 0;
  for (std::size_t t = 0; t < 256; ++t) {
    w0 += double(hist[t]);
    // Both classes need a member, or the means below would divide by zero; a bin skipped here is
    // empty and adds nothing to sum0.
    if (w0 == 0) continue;
    if (n - w0 == 0) break;
    sum0 += double(t) * double(hist[t]);
    const double diff = sum0 / w0 - (total - sum0) / (n - w0);
    const double sigma = w0 * (n - w0) * diff * diff;
    if (sigma > best_sigma) {
      best_sigma = sigma;
      best = t;
    }
  }
  return (float(best) + 0.5f) / 255.0f;
}

// Returns one value per labelled pixel, or an empty vector when the picture is empty, its size
// overflows or it holds too few pixels.
std::vector<float> saliency(const RgbImage& image) {
  const std::size_t w = image.width, h = image.height;
  std::size_t n = 0;
  if (__builtin_mul_overflow(w, h, &n) || n == 0 || image.pixels.size() < n) return {};
  std::vector<Lab> lab(n);
  for (std::size_t p = 0; p < n; ++p) lab[p] = slic::rgb_to_lab(image.pixels[p]);
  // One superpixel per 150 pixels, held between 16 and 400: 1,500 pixels ask for 16, 45,000 for
  // 300 and 90,000 for 400.
  const std::size_t k = std::min<std::size_t>(std::max<std::size_t>(n / 150, 16), 400);
  const slic::Superpixels sp = slic::slic_lab(lab, w, h, k, 8, 10.0f);
  std::vector<Region> regions = regions_of(lab, sp);
  const std::size_t count = regions.size();
  const std::vector<float> bg = boundary_background(regions);

  // Contrast to the other superpixels, weighted by nearness and by their background probability.
  std::vector<float> sal0(count);
  float largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    float ctr = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const float dp =
          sq(regions[i].pos[0] - regions[j].pos[0]) + sq(regions[i].pos[1] - regions[j].pos[1]);
      ctr += lab_dist(regions[i].lab, regions[j].lab) * std::exp(-8.0f * dp) * bg[j];
    }
    sal0[i] = ctr;
    largest = std::max(largest, ctr);
  }
  for (float& v : sal0) v /= std::max(largest, 1e-6f);

  for (Region& r : regions)
    for (std::uint32_t nb : r.neighbours)
      r.weights.push_back(std::exp(-sq(lab_dist(r.lab, regions[nb].lab)) / 200.0f) + 0.1f);

  // Gauss–Seidel sweeps: each update minimises the smoothed objective for one superpixel.
  std::vector<float> s = sal0;
  for (std::size_t sweep = 0; sweep < kSweeps; ++sweep)
    for (std::size_t i = 0; i < count; ++i) {
      // The objective pulls s[i] towards 1 with strength sal0[i], towards 0 with strength bg[i]
      // and towards each neighbour with its edge weight; this weighted mean is its minimum. With
      // sal0 0.8, bg 0.2 and one neighbour at 0 of weight 1 it gives 0.8 / 2 = 0.4. Values are
      // replaced in place, so later superpixels of a sweep see the new ones.
      float num = sal0[i], den = sal0[i] + bg[i];
      for (std::size_t e = 0; e < regions[i].neighbours.size(); ++e) {
        num += regions[i].weights[e] * s[regions[i].neighbours[e]];
        den += regions[i].weights[e];
      }
      s[i] = num / std::max(den, 1e-6f);
    }

  const std::vector<float> ft = frequency_tuned(lab, w, h);
  float ft_max = 0;
  for (float v : ft) ft_max = std::max(ft_max, v);
  ft_max = std::max(ft_max, 1e-6f);
  float s_min = kFloatMax, s_max = -kFloatMax;
  for (float v : s) {
    s_min = std::min(s_min, v);
    s_max = std::max(s_max, v);
  }
  const std::size_t m = std::min(n, sp.labels.size());
  std::vector<float> c(m);
  float c_min = kFloatMax, c_max = -kFloatMax;
  for (std::size_t p = 0; p < m; ++p) {
    c[p] =
        0.75f * (s[sp.labels[p]] - s_min) / std::max(s_max - s_min, 1e-6f) + 0.25f * ft[p] / ft_max;
    c_min = std::min(c_min, c[p]);
    c_max = std::max(c_max, c[p]);
  }
  for (float& v : c) v = (v - c_min) / std::max(c_max - c_min, 1e-6f);
  return c;
}

std::optional<selection::MaskRegion> select_subject(const Sampler& sampler, const Rect& area) {
  if (area.width() < 4 || area.height() < 4) return std::nullopt;
  const std::size_t f = working_factor(area, kBudget);
  const RgbImage image = sampler.rgb_scaled(area, f);
  const std::size_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return std::nullopt;
  const std::vector<float> sal = saliency(image);
  // The lower limit keeps v above 0, so an empty saliency result, read as 0 everywhere below,
  // marks no foreground.
  const float v = std::clamp(otsu(sal), 0.15f, 0.85f);
  std::vector<std::uint8_t> trimap(w * h, grabcut::kProbableBackground);
  bool any = false;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t p = y * w + x;
      const float value = p < sal.size() ? sal[p] : 0.0f;
      // With v = 0.5, values from 0.5 up become probable foreground even on the picture's edge,
      // the rest of the edge and values below 0.2 become background, and those in between stay
      // probable background.
      if (value >= v) {
        trimap[p] = grabcut::kProbableForeground;
        any = true;
      } else if (y == 0 || y + 1 == h || x == 0 || x + 1 == w || value < 0.4f * v) {
        trimap[p] = grabcut::kBackground;
      }
    }
  if (!any) return std::nullopt;
  const auto models = grabcut::grabcut(image, trimap, 6);
  if (!models) return std::nullopt;
  std::vector<std::uint8_t> mask(w * h);
  // Clearing bit 1 before comparing accepts the labels 1 and 3 and turns 0 and 2 into 0.
  for (std::size_t p = 0; p < mask.size(); ++p) mask[p] = (trimap[p] & 0xFD) == 1;
  const auto cleaned = clean_mask(mask, w, h, 0.2f, 0.05f);
  if (std::find(cleaned.begin(), cleaned.end(), 1) == cleaned.end()) return std::nullopt;
  return finish_region(sampler, area, f, cleaned, w, h, models->first, models->second);
}

}  // namespace corvanthel_algo::segment::subject
