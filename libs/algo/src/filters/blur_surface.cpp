// Surface Blur: each colour sample becomes the mean of its square window weighted by how close
// each value lies to its own, by a direct sum or, on exact 8-bit levels or 16-bit codes, by a
// sliding histogram.
#include "filters/blur_surface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include <emmintrin.h>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_base/saturating.hpp"

namespace corvanthel_algo::blur {

namespace detail {

namespace {

// The level of an entry that no sum counts: a transparent pixel, or one outside the image of an
// image with alpha.
constexpr std::uint16_t kUncounted = 256;

std::size_t colour_channels(const Image& image, bool alpha) {
  return alpha && image.channels > 0 ? image.channels - 1 : image.channels;
}

// The histogram's rows for CC colour channels at once. Each channel keeps its own histogram, with
// R levels of empty slots on both sides, so that the sum for a centre on level rv reads the 2K + 1
// slots from rv on and the centre's table of the same length, zero for levels outside 0..255;
// the transparent entries count in a slot past both. The sum runs over every slot in level order:
// an empty slot or a zero weight adds +0, which leaves the sum as the held levels alone make it,
// and the channels' sums, independent of each other, interleave.
template <std::size_t CC, class LevelWeight>
void histogram_rows(const std::vector<std::uint16_t>& levels, std::int64_t gw,
                    const corvanthel_geom::Rect& target, std::size_t c, const SurfaceWindow& w,
                    const LevelWeight& level_weight, std::vector<float>& out,
                    const TileStop& stop) {
  const std::int64_t r = w.radius;
  const auto pad = std::size_t(w.levels);
  const std::size_t span = 2 * pad + 1, slots = 258 + 2 * pad;
  const auto tw = std::size_t(target.width());
  const std::size_t side = std::size_t(2 * r + 1);
  const auto slot = [pad](std::uint16_t k) {
    return std::size_t(k) + pad + std::size_t(k >> 8) * (pad + 1);
  };
  // A count is held twice, as a pair of doubles, to multiply both of a level's table entries.
  std::vector<double> hist_store(slots * CC * 4);
  std::array<double*, CC * 2> hist;
  const __m128d one = _mm_set1_pd(1.0);
  for (std::size_t j = 0; j < CC * 2; ++j) hist[j] = hist_store.data() + j * slots * 2;
  const auto add = [&](std::size_t j, std::uint16_t k) {
    double* n = hist[j] + slot(k) * 2;
    _mm_store_pd(n, _mm_add_pd(_mm_load_pd(n), one));
  };
  const auto remove = [&](std::size_t j, std::uint16_t k) {
    double* n = hist[j] + slot(k) * 2;
    _mm_store_pd(n, _mm_sub_pd(_mm_load_pd(n), one));
  };
  // Per centre level, its 2K + 1 pairs (value × weight, weight), worked out the first time a
  // centre needs them.
  std::vector<double> table(256 * span * 2);
  std::array<bool, 256> tabled{};
  const auto table_of = [&](std::int32_t rv) {
    double* t = table.data() + std::size_t(rv) * span * 2;
    if (!tabled[std::size_t(rv)]) {
      const float v = float(rv) / 255.0f;
      for (std::size_t k = 0; k < span; ++k) {
        const std::int32_t b = rv - std::int32_t(pad) + std::int32_t(k);
        if (b < 0 || b > 255) continue;
        const auto [bw, wt] = level_weight(b, v);
        t[k * 2] = bw;
        t[k * 2 + 1] = wt;
      }
      tabled[std::size_t(rv)] = true;
    }
    return static_cast<const double*>(t);
  };
  const std::uint16_t* lv = levels.data();
  // Rows run in pairs: the lanes are the two rows' channels, each with its own histogram, so
  // that twice as many sums run side by side.
  const auto rows = [&]<std::size_t Rows>(std::int64_t y,
                                          std::integral_constant<std::size_t, Rows>) {
    constexpr std::size_t kLanes = Rows * CC;
    const std::size_t top = std::size_t(y - target.y0) * std::size_t(gw);
    std::fill(hist_store.begin(), hist_store.begin() + std::ptrdiff_t(slots * kLanes * 2), 0.0);
    // Lane q * CC + j's entry at window row n, column i.
    const auto entry = [&](std::size_t q, std::size_t n, std::size_t i) {
      return lv + (top + (q + n) * std::size_t(gw) + i) * CC;
    };
    for (std::size_t q = 0; q < Rows; ++q)
      for (std::size_t n = 0; n < side; ++n) {
        const std::uint16_t* e = entry(q, n, 0);
        for (std::size_t i = 0; i < side; ++i, e += CC)
          for (std::size_t j = 0; j < CC; ++j) add(q * CC + j, e[j]);
      }
    std::array<float*, Rows> o;
    for (std::size_t q = 0; q < Rows; ++q)
      o[q] = out.data() + (std::size_t(y - target.y0) + q) * tw * c;
    for (std::size_t i = 0; i < tw; ++i) {
      std::array<const double*, kLanes> t;
      std::array<const double*, kLanes> h;
      std::array<bool, kLanes> exact;
      for (std::size_t l = 0; l < kLanes; ++l) {
        const float v = o[l / CC][l % CC];
        // The centre of a transparent pixel was never checked: any value finds its levels.
        const float rf = std::round(255.0f * v);
        const auto rv = std::isnan(rf) ? 0 : std::int32_t(std::clamp(rf, -512.0f, 512.0f));
        exact[l] =
            rv >= 0 && rv <= 255 &&
            std::bit_cast<std::uint32_t>(float(rv) / 255.0f) == std::bit_cast<std::uint32_t>(v);
        const std::int32_t at = exact[l] ? rv : 0;
        t[l] = table_of(at);
        h[l] = hist[l] + std::size_t(at) * 2;
      }
      // Each lane's pair of sums in one register, the lanes written out, so that the sums stay
      // in registers: lane for lane the same operations as one sum at a time.
      __m128d acc[kLanes];
      const auto sum = [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((acc[J] = _mm_setzero_pd()), ...);
        for (std::size_t k = 0; k < span; ++k)
          ((acc[J] = _mm_add_pd(acc[J],
                                _mm_mul_pd(_mm_load_pd(h[J] + k * 2), _mm_load_pd(t[J] + k * 2)))),
           ...);
      };
      sum(std::make_index_sequence<kLanes>{});
      for (std::size_t l = 0; l < kLanes; ++l) {
        float& out_v = o[l / CC][l % CC];
        double num = _mm_cvtsd_f64(acc[l]);
        double den = _mm_cvtsd_f64(_mm_unpackhi_pd(acc[l], acc[l]));
        if (!exact[l]) {
          const float v = out_v;
          const float rf = std::round(255.0f * v);
          const auto rv = std::isnan(rf) ? 0 : std::int32_t(std::clamp(rf, -512.0f, 512.0f));
          const std::int32_t lo = std::max(rv - w.levels, 0), hi = std::min(rv + w.levels, 255);
          num = 0.0;
          den = 0.0;
          for (std::int32_t b = lo; b <= hi; ++b) {
            const double n = hist[l][(std::size_t(b) + pad) * 2];
            if (n == 0.0) continue;
            const auto [bw, wt] = level_weight(b, v);
            num += n * bw;
            den += n * wt;
          }
        }
        if (den > 0.0) out_v = float(num / den);
      }
      for (auto& p : o) p += c;
      if (i + 1 == tw) break;
      for (std::size_t q = 0; q < Rows; ++q)
        for (std::size_t n = 0; n < side; ++n) {
          const std::uint16_t* e = entry(q, n, i);
          [&]<std::size_t... J>(std::index_sequence<J...>) {
            ((remove(q * CC + J, e[J]), add(q * CC + J, e[side * CC + J])), ...);
          }
          (std::make_index_sequence<CC>{});
        }
    }
  };
  std::int64_t y = target.y0;
  for (; y + 1 < target.y1; y += 2) {
    if (stop()) return;
    rows(y, std::integral_constant<std::size_t, 2>{});
  }
  if (y < target.y1 && !stop()) rows(y, std::integral_constant<std::size_t, 1>{});
}

// The 16-bit histogram of one channel's window: every code's count, and for each coarse bin of
// 64 codes the count, the sum of the codes and the sum of their squares, all exact integers. The
// code 65536 is a sample that no sum counts, in a bin past the last.
constexpr std::uint32_t kUncountedCode = 65536;
constexpr unsigned kBinShift = 6;
constexpr std::size_t kCodeBins = (std::size_t(65536) >> kBinShift) + 1;

struct CodeSums {
  std::vector<std::uint32_t> fine = std::vector<std::uint32_t>(65537);
  std::vector<std::uint32_t> n = std::vector<std::uint32_t>(kCodeBins);
  std::vector<std::uint64_t> k1 = std::vector<std::uint64_t>(kCodeBins);
  std::vector<std::uint64_t> k2 = std::vector<std::uint64_t>(kCodeBins);

  void add(std::uint32_t k) {
    const std::uint32_t b = k >> kBinShift;
    ++fine[k];
    ++n[b];
    k1[b] += k;
    k2[b] += std::uint64_t(k) * k;
  }
  void remove(std::uint32_t k) {
    const std::uint32_t b = k >> kBinShift;
    --fine[k];
    --n[b];
    k1[b] -= k;
    k2[b] -= std::uint64_t(k) * k;
  }
  void clear() {
    std::fill(fine.begin(), fine.end(), 0);
    std::fill(n.begin(), n.end(), 0);
    std::fill(k1.begin(), k1.end(), 0);
    std::fill(k2.begin(), k2.end(), 0);
  }

  // The weighted mean of the window around centre value v, weights max(1 − |s − v| ÷ W, 0) for
  // the values s = code ÷ 65535; v when no weight is above 0. The bins that hold the centre or
  // an end of the weights' reach are summed code by code; every other bin lies on one side of
  // the centre, where the weight is linear in the code: with c = 65535 v and w = 65535 W, its n
  // codes k weigh n − Σ|c − k| ÷ w and their values (Σk − Σ k |c − k| ÷ w) ÷ 65535.
  [[nodiscard]] float mean(float v, double W) const {
    const double vd = v, wc = W * 65535.0, cd = vd * 65535.0;
    const double lo_d = std::ceil(cd - wc), hi_d = std::floor(cd + wc);
    if (!(lo_d <= 65535.0 && hi_d >= 0.0 && lo_d <= hi_d)) return v;
    const auto lo = std::uint32_t(std::max(lo_d, 0.0));
    const auto hi = std::uint32_t(std::min(hi_d, 65535.0));
    const std::uint32_t bl = lo >> kBinShift, bh = hi >> kBinShift;
    const std::uint32_t bc =
        std::clamp(std::uint32_t(std::clamp(cd, 0.0, 65535.0)) >> kBinShift, bl, bh);
    double num = 0.0, den = 0.0;
    const auto by_codes = [&](std::uint32_t b) {
      const std::uint32_t first = std::max(lo, b << kBinShift);
      const std::uint32_t last = std::min(hi, ((b + 1) << kBinShift) - 1);
      for (std::uint32_t k = first; k <= last; ++k) {
        const std::uint32_t count = fine[k];
        if (count == 0) continue;
        const double s = double(k) / 65535.0;
        const double wt = std::max(1.0 - std::abs(s - vd) / W, 0.0);
        num += double(count) * (s * wt);
        den += double(count) * wt;
      }
    };
    by_codes(bl);
    if (bc != bl) by_codes(bc);
    if (bh != bc && bh != bl) by_codes(bh);
    const auto side = [&](std::uint32_t from, std::uint32_t to, double sign) {
      std::uint64_t count = 0, s1 = 0, s2 = 0;
      for (std::uint32_t b = from; b < to; ++b) {
        count += n[b];
        s1 += k1[b];
        s2 += k2[b];
      }
      if (count == 0) return;
      // Σ|c − k| and Σ k |c − k|, the sign telling the side.
      const double a = sign * (cd * double(count) - double(s1));
      const double bk = sign * (cd * double(s1) - double(s2));
      den += double(count) - a / wc;
      num += (double(s1) - bk / wc) / 65535.0;
    };
    if (bc > bl + 1) side(bl + 1, bc, 1.0);
    if (bh > bc + 1) side(bc + 1, bh, -1.0);
    return den > 0.0 ? float(num / den) : v;
  }
};

}  // namespace

SurfaceWindow surface_window(float radius, float threshold) {
  SurfaceWindow w;
  const float r = std::isnan(radius) ? 0.0f : std::max(radius, 0.0f);
  w.radius = corvanthel_base::saturating_cast<std::int32_t>(std::round(r));
  const float t = std::isnan(threshold) ? 1.0f : std::max(threshold, 1.0f);
  w.width = t / 255.0f * 2.5f;
  const float k = std::ceil(w.width * 255.0f);
  w.levels = std::isfinite(k) ? std::int32_t(std::min(k, 255.0f)) : 255;
  return w;
}

std::vector<float> surface_direct(const Image& image, const corvanthel_geom::Rect& target,
                                  bool alpha, const SurfaceWindow& w, const TileStop& stop) {
  const std::size_t c = image.channels, cc = colour_channels(image, alpha);
  std::vector<float> out = image.crop(target);
  if (cc == 0 || target.is_empty()) return out;
  const std::int64_t r = w.radius;
  const double window = double(2 * r + 1) * double(2 * r + 1);
  const float inv_w = 1.0f / w.width;
  const auto& ir = image.rect;
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      // Only the window's part inside the image is visited: without alpha every position
      // outside reads 0 and is added after, as a count; with alpha it never counts.
      const std::int64_t x0 = std::max<std::int64_t>(x - r, ir.x0);
      const std::int64_t x1 = std::min<std::int64_t>(x + r + 1, ir.x1);
      const std::int64_t y0 = std::max<std::int64_t>(y - r, ir.y0);
      const std::int64_t y1 = std::min<std::int64_t>(y + r + 1, ir.y1);
      const double inside = x1 > x0 && y1 > y0 ? double(x1 - x0) * double(y1 - y0) : 0.0;
      for (std::size_t j = 0; j < cc; ++j) {
        const float v = o[j];
        float sw = 0.0f, sws = 0.0f;
        // A window with no column inside the image reads no row (nor points into one).
        for (std::int64_t yy = y0; x1 > x0 && yy < y1; ++yy) {
          const float* row = image.samples.data() + image.index(x0, yy);
          for (std::int64_t xx = x0; xx < x1; ++xx, row += c) {
            if (alpha && !(row[c - 1] > 0.0f)) continue;
            const float s = row[j];
            const float wt = std::max(1.0f - std::abs(s - v) * inv_w, 0.0f);
            sw += wt;
            sws += wt * s;
          }
        }
        if (!alpha) sw += float(window - inside) * std::max(1.0f - std::abs(v) * inv_w, 0.0f);
        if (sw > 0.0f) o[j] = sws / sw;
      }
    }
  }
  return out;
}

namespace {

// The target grown by the radius on every side: its first column and row, width and height.
struct Grown {
  std::int64_t x0, y0, width, height;
};

// None when the grown target would reach far beyond the image (only a direct call with a huge
// radius does that).
std::optional<Grown> grown_target(const Image& image, const corvanthel_geom::Rect& target,
                                  std::int64_t r) {
  const Grown g{std::int64_t(target.x0) - r, std::int64_t(target.y0) - r,
                std::int64_t(target.width()) + 2 * r, std::int64_t(target.height()) + 2 * r};
  if (double(g.width) * double(g.height) >
      4.0 * double(image.rect.area() + target.area()) + 65536.0)
    return std::nullopt;
  return g;
}

}  // namespace

std::optional<std::vector<float>> surface_histogram(const Image& image,
                                                    const corvanthel_geom::Rect& target, bool alpha,
                                                    const SurfaceWindow& w, const TileStop& stop) {
  const std::size_t c = image.channels, cc = colour_channels(image, alpha);
  if (cc == 0 || target.is_empty()) return surface_direct(image, target, alpha, w, stop);
  // The level buffer covers the target grown by R; one that would reach far beyond the image
  // (only a direct call with a huge radius does that) takes the direct road instead.
  const std::int64_t r = w.radius;
  const std::optional<Grown> grown = grown_target(image, target, r);
  if (!grown) return std::nullopt;
  const auto [gx0, gy0, gw, gh] = *grown;
  std::vector<std::uint16_t> levels(std::size_t(gw * gh) * cc);
  std::uint16_t* l = levels.data();
  for (std::int64_t y = gy0; y < gy0 + gh; ++y)
    for (std::int64_t x = gx0; x < gx0 + gw; ++x, l += cc) {
      const bool in = image.covers(x, y);
      const float* px = in ? image.samples.data() + image.index(x, y) : nullptr;
      if (alpha && !(in && px[c - 1] > 0.0f)) {
        std::fill(l, l + cc, kUncounted);
        continue;
      }
      for (std::size_t j = 0; j < cc; ++j) {
        const float s = in ? px[j] : 0.0f;
        const float k = std::round(255.0f * s);
        if (!(k >= 0.0f && k <= 255.0f) ||
            std::bit_cast<std::uint32_t>(k / 255.0f) != std::bit_cast<std::uint32_t>(s))
          return std::nullopt;
        l[j] = std::uint16_t(k);
      }
    }
  std::vector<float> out = image.crop(target);
  const auto tw = std::size_t(target.width());
  const std::size_t side = std::size_t(2 * r + 1);
  const double W = w.width;
  std::array<std::uint32_t, 257> hist{};
  // Which of the 256 levels the window holds, so that a sum visits only those, in level order.
  std::array<std::uint64_t, 4> held{};
  const auto add_level = [&](std::uint16_t k) {
    if (hist[k]++ == 0 && k < 256) held[k >> 6] |= std::uint64_t(1) << (k & 63);
  };
  const auto remove_level = [&](std::uint16_t k) {
    if (--hist[k] == 0 && k < 256) held[k >> 6] &= ~(std::uint64_t(1) << (k & 63));
  };
  // A centre on a level weighs each level by a value of the two levels alone: those values are
  // worked out once per centre level, by the same operations, the first time a centre needs them
  // (a level's value `bv` and weight `wt`, as bv × wt and wt).
  // Level b's value times its weight for centre value v, and the weight.
  const auto level_weight = [&](std::int32_t b, float v) {
    const double bv = double(float(b) / 255.0f);
    const double wt = std::max(1.0 - std::abs(bv - double(v)) / W, 0.0);
    return std::array<double, 2>{bv * wt, wt};
  };
  const auto span = std::size_t(2 * w.levels + 1);
  std::vector<double> weighed(256 * span * 2);
  std::array<bool, 256> weighed_for{};
  const auto weights_of = [&](std::int32_t rv, float v) {
    double* t = weighed.data() + std::size_t(rv) * span * 2;
    if (!weighed_for[std::size_t(rv)]) {
      const std::int32_t lo = std::max(rv - w.levels, 0), hi = std::min(rv + w.levels, 255);
      for (std::int32_t b = lo; b <= hi; ++b) {
        const auto [bw, wt] = level_weight(b, v);
        t[std::size_t(b - lo) * 2] = bw;
        t[std::size_t(b - lo) * 2 + 1] = wt;
      }
      weighed_for[std::size_t(rv)] = true;
    }
    return t;
  };
  if (cc <= 4) {
    switch (cc) {
      case 1: histogram_rows<1>(levels, gw, target, c, w, level_weight, out, stop); break;
      case 2: histogram_rows<2>(levels, gw, target, c, w, level_weight, out, stop); break;
      case 3: histogram_rows<3>(levels, gw, target, c, w, level_weight, out, stop); break;
      default: histogram_rows<4>(levels, gw, target, c, w, level_weight, out, stop); break;
    }
    return out;
  }
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    // Window row n of the row's pixel at column i starts at this entry.
    const std::size_t top = std::size_t(y - target.y0) * std::size_t(gw);
    for (std::size_t j = 0; j < cc; ++j) {
      hist.fill(0);
      held.fill(0);
      for (std::size_t n = 0; n < side; ++n)
        for (std::size_t i = 0; i < side; ++i)
          add_level(levels[((top + n * std::size_t(gw)) + i) * cc + j]);
      float* o = out.data() + std::size_t(y - target.y0) * tw * c + j;
      for (std::size_t i = 0; i < tw; ++i, o += c) {
        const float v = *o;
        // The centre of a transparent pixel was never checked: any value finds its levels.
        const float rf = std::round(255.0f * v);
        const auto rv = std::isnan(rf) ? 0 : std::int32_t(std::clamp(rf, -512.0f, 512.0f));
        const std::int32_t lo = std::max(rv - w.levels, 0), hi = std::min(rv + w.levels, 255);
        double num = 0.0, den = 0.0;
        if (rv >= 0 && rv <= 255 &&
            std::bit_cast<std::uint32_t>(float(rv) / 255.0f) == std::bit_cast<std::uint32_t>(v)) {
          const double* t = weights_of(rv, v) - std::size_t(lo) * 2;
          for (std::int32_t word = lo >> 6; word <= hi >> 6; ++word) {
            std::uint64_t bits = held[std::size_t(word)];
            if (word == lo >> 6) bits &= ~std::uint64_t(0) << (lo & 63);
            if (word == hi >> 6 && (hi & 63) != 63)
              bits &= (std::uint64_t(1) << ((hi & 63) + 1)) - 1;
            for (; bits != 0; bits &= bits - 1) {
              const auto b = std::size_t(word * 64 + std::countr_zero(bits));
              const double n = double(hist[b]);
              num += n * t[b * 2];
              den += n * t[b * 2 + 1];
            }
          }
        } else {
          for (std::int32_t b = lo; b <= hi; ++b) {
            const std::uint32_t n = hist[std::size_t(b)];
            if (n == 0) continue;
            const auto [bw, wt] = level_weight(b, v);
            num += double(n) * bw;
            den += double(n) * wt;
          }
        }
        if (den > 0.0) *o = float(num / den);
        if (i + 1 == tw) break;
        for (std::size_t n = 0; n < side; ++n) {
          const std::size_t row = top + n * std::size_t(gw);
          remove_level(levels[(row + i) * cc + j]);
          add_level(levels[(row + i + side) * cc + j]);
        }
      }
    }
  }
  return out;
}

std::optional<std::vector<float>> surface_histogram16(const Image& image,
                                                      const corvanthel_geom::Rect& target,
                                                      bool alpha, const SurfaceWindow& w,
                                                      const TileStop& stop) {
  const std::size_t c = image.channels, cc = colour_channels(image, alpha);
  if (cc == 0 || target.is_empty()) return surface_direct(image, target, alpha, w, stop);
  const std::int64_t r = w.radius;
  const std::optional<Grown> grown = grown_target(image, target, r);
  if (!grown) return std::nullopt;
  const auto [gx0, gy0, gw, gh] = *grown;
  // The codes of the target grown by R, one channel after another.
  const auto plane = std::size_t(gw * gh);
  std::vector<std::uint32_t> codes(plane * cc);
  for (std::int64_t y = gy0; y < gy0 + gh; ++y)
    for (std::int64_t x = gx0; x < gx0 + gw; ++x) {
      const bool in = image.covers(x, y);
      const float* px = in ? image.samples.data() + image.index(x, y) : nullptr;
      const std::size_t at = std::size_t((y - gy0) * gw + (x - gx0));
      const bool counted = !alpha || (in && px[c - 1] > 0.0f);
      for (std::size_t j = 0; j < cc; ++j) {
        if (!counted) {
          codes[j * plane + at] = kUncountedCode;
          continue;
        }
        const float s = in ? px[j] : 0.0f;
        const float k = std::round(65535.0f * s);
        if (!(k >= 0.0f && k <= 65535.0f) ||
            std::bit_cast<std::uint32_t>(k / 65535.0f) != std::bit_cast<std::uint32_t>(s))
          return std::nullopt;
        codes[j * plane + at] = std::uint32_t(k);
      }
    }
  std::vector<float> out = image.crop(target);
  const auto tw = std::size_t(target.width()), th = std::size_t(target.height());
  const std::size_t side = std::size_t(2 * r + 1);
  const auto stride = std::size_t(gw);
  const double W = w.width;
  // No pool task runs inside this, so one thread never holds two tiles' histograms.
  thread_local CodeSums sums;
  for (std::size_t j = 0; j < cc; ++j) {
    const std::uint32_t* lv = codes.data() + j * plane;
    sums.clear();
    for (std::size_t n = 0; n < side; ++n)
      for (std::size_t i = 0; i < side; ++i) sums.add(lv[n * stride + i]);
    // The window goes along the rows in turn left to right and right to left, one row down
    // between them: its sums are exact counts, the same whichever way it came.
    for (std::size_t y = 0; y < th; ++y) {
      if (stop()) return out;
      const bool forward = y % 2 == 0;
      for (std::size_t step = 0; step < tw; ++step) {
        const std::size_t i = forward ? step : tw - 1 - step;
        float& o = out[(y * tw + i) * c + j];
        o = sums.mean(o, W);
        if (step + 1 == tw) break;
        // One column across: the one left behind out, the one entered in.
        const std::size_t gone = forward ? i : i + side - 1;
        const std::size_t come = forward ? i + side : i - 1;
        for (std::size_t n = 0; n < side; ++n) {
          sums.remove(lv[(y + n) * stride + gone]);
          sums.add(lv[(y + n) * stride + come]);
        }
      }
      if (y + 1 == th) break;
      // One row down at the column the row ended on.
      const std::size_t x0 = forward ? tw - 1 : 0;
      for (std::size_t i = 0; i < side; ++i) {
        sums.remove(lv[y * stride + x0 + i]);
        sums.add(lv[(y + side) * stride + x0 + i]);
      }
    }
  }
  return out;
}

}  // namespace detail

std::vector<float> surface(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                           float radius, float threshold, const TileStop& stop) {
  const detail::SurfaceWindow w = detail::surface_window(radius, threshold);
  const double side = double(2 * w.radius + 1);
  if (side * side > double(2 * w.levels) + 8.0 * double(w.radius) + 5.0)
    if (auto out = detail::surface_histogram(image, target, alpha, w, stop)) return std::move(*out);
  // The 16-bit histogram's cost per sample: four updates for each of the 2(2R + 1) samples of
  // the two columns it slides, the bins within W of the centre and the codes of three bins.
  if (side * side > 8.0 * side + 3.0 * double(w.width) * 65535.0 / 32.0 + 200.0)
    if (auto out = detail::surface_histogram16(image, target, alpha, w, stop))
      return std::move(*out);
  return detail::surface_direct(image, target, alpha, w, stop);
}

}  // namespace corvanthel_algo::blur
