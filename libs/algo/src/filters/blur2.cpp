// Shape Blur's footprints and running sums, Smart Blur and Lens Blur.
#include "corvanthel_algo/blur2.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::blur2 {

namespace {

// The star's ten vertices, points at radius 1 and notches at 0.42, from the top clockwise.
constexpr std::array<std::array<float, 2>, 10> kStar = {{{0.0f, -1.0f},
                                                         {0.24687f, -0.339787f},
                                                         {0.951057f, -0.309017f},
                                                         {0.399444f, 0.129787f},
                                                         {0.587785f, 0.809017f},
                                                         {0.0f, 0.42f},
                                                         {-0.587785f, 0.809017f},
                                                         {-0.399444f, 0.129787f},
                                                         {-0.951057f, -0.309017f},
                                                         {-0.24687f, -0.339787f}}};

// Casts a ray from (u, v) towards greater u and flips `inside` at each edge it crosses, so an odd
// count means inside. For the centre (0, 0) the edge from (0.951, −0.309) to (0.399, 0.130) is
// crossed at u ≈ 0.56 and counts, its mirror at −0.56 lies behind the point, and one flip leaves
// it inside.
bool in_star(float u, float v) {
  bool inside = false;
  for (std::size_t i = 0, j = kStar.size() - 1; i < kStar.size(); j = i++) {
    const auto [ui, vi] = kStar[i];
    const auto [uj, vj] = kStar[j];
    // The two comparisons differ only when the edge straddles v, so vj − vi is never 0 in the
    // division. Being strict at both ends alike, they count a vertex lying exactly on the ray once
    // where its edges go on past the ray, not twice.
    if ((v < vi) != (v < vj) && u < ui + (v - vi) * (uj - ui) / (vj - vi)) inside = !inside;
  }
  return inside;
}

// A value clamped, one that is not a number taking the low end.
float clamped(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The footprint of the offsets whose (dx ÷ r, dy ÷ r) `inside` accepts, row by row, the runs of
// each row left to right; the identity below half a pixel, when nothing is inside or when `stop`,
// asked every few rows, answers yes.
template <typename Inside>
Spans spans_of(float r, const Inside& inside, const TileStop& stop = TileStop::never()) {
  // Written as a negated comparison so that a radius that is not a number also ends here.
  if (!(r >= 0.5f)) return Spans::identity();
  const auto n = std::int32_t(std::ceil(r));
  Spans out;
  out.spans.clear();
  out.area = 0.0;
  for (std::int32_t dy = -n; dy <= n; ++dy) {
    // A stopped footprint looks the same as one that is truly the identity, so a caller that
    // passes a `stop` has to treat the identity as "nothing to blur" in either case, as
    // `shape_blur` does.
    if ((dy & 15) == 0 && stop()) return Spans::identity();
    std::int32_t start = 0;
    bool open = false;
    // The extra step to n + 1 is never inside, so it closes a run still open at the right end of
    // the row. For a circle of radius 1, row 0 opens at −1 and is closed at dx = 2, giving the run
    // −1 .. 1 and adding 3 to the area; with one pixel in each row above and below the area is 5.
    for (std::int32_t dx = -n; dx <= n + 1; ++dx) {
      const bool in = dx <= n && inside(float(dx) / r, float(dy) / r);
      if (in && !open) {
        start = dx;
        open = true;
      } else if (!in && open) {
        out.spans.push_back({dy, start, dx - 1});
        out.area += double(dx - start);
        open = false;
      }
    }
  }
  // An empty footprint would have an area of 0, by which `Prefix::mean` divides.
  return out.spans.empty() ? Spans::identity() : out;
}

// The noise hash of Lens Blur, a value in [0, 1).
float lens_hash(std::uint32_t k) {
  k ^= k >> 16;
  k *= 0x7feb352du;
  k ^= k >> 15;
  k *= 0x846ca68bu;
  // The two shifts leave a 24-bit number, which a float holds exactly, so the quotient stays below
  // 1 and is never rounded up to it.
  return float((k >> 8) ^ (k >> 24)) / 16777216.0f;
}

// The noise of colour channel k of pixel (x, y).
float lens_noise(const FilterParams::LensBlur& p, float amount, std::int64_t x, std::int64_t y,
                 std::uint32_t k) {
  // Hashes the pixel's own image coordinates and the seed, not its place in the target, so a pixel
  // gets the same noise whichever target it is made in. Negative coordinates wrap to unsigned
  // values, and all the arithmetic here is meant modulo 2³².
  const std::uint32_t base =
      (std::uint32_t(x) * 0x8da6b343u) ^ (std::uint32_t(y) * 0xd8163841u) ^ (p.seed * 0x9e3779b9u);
  if (p.distribution != Distribution::Gaussian) {
    // Each channel has a constant of its own; monochromatic noise gives every channel that of
    // channel 0, so all of them move by the same amount.
    const std::uint32_t m =
        k == 0 || p.monochromatic ? 0xacdbf038u : 0x77f6a357u - (k - 1) * 0x34e54ce1u;
    // Maps [0, 1) to [−amount, amount).
    return amount * (2.0f * lens_hash(base ^ m) - 1.0f);
  }
  const std::uint32_t o = p.monochromatic ? 0u : 0u - k * 1774885314u;
  // The Box–Muller transform: two independent-looking uniform values give one normal value, here
  // with a standard deviation of half the amount. The floor of 1e-7 under u1 keeps the logarithm
  // finite and bounds the result at about 2.84 times the amount.
  const float u1 = lens_hash(base ^ (o - 832267405u));
  const float u2 = lens_hash(base ^ (o - 1719710062u));
  return amount * 0.5f * std::sqrt(-2.0f * std::log(std::max(u1, 1e-7f))) *
         std::cos(2.0f * std::numbers::pi_v<float> * u2);
}

// The reach of a footprint's runs: their rows and their first and last offsets.
struct Reach {
  // The `lo` pair spans the runs' first offsets and the `hi` pair one past their last, because
  // those are the two table entries read for a run.
  std::int64_t dy0 = 0, dy1 = 0, lo0 = 0, lo1 = 0, hi0 = 0, hi1 = 0;

  static Reach of(const Spans& f) {
    Reach r;
    bool first = true;
    for (const Span& s : f.spans) {
      const std::int64_t lo = s.x0, hi = std::int64_t(s.x1) + 1;
      if (first) {
        r = {s.dy, s.dy, lo, lo, hi, hi};
        first = false;
        continue;
      }
      r.dy0 = std::min<std::int64_t>(r.dy0, s.dy);
      r.dy1 = std::max<std::int64_t>(r.dy1, s.dy);
      r.lo0 = std::min(r.lo0, lo);
      r.lo1 = std::max(r.lo1, lo);
      r.hi0 = std::min(r.hi0, hi);
      r.hi1 = std::max(r.hi1, hi);
    }
    return r;
  }
  // Whether every run of pixels x .. x + count − 1 at row y lies on a table of w × h pixels, so
  // that `Prefix::mean` reads each run whole.
  [[nodiscard]] bool inside(std::int64_t x, std::int64_t count, std::int64_t y, std::int64_t w,
                            std::int64_t h) const {
    const std::int64_t last = x + count - 1;
    // Rows must be below h, but column entries may equal w, since a table row has w + 1 entries.
    // With w = 10 and a run of −2 .. 2, four pixels from x = 4 fit: the last, 7, reads entry 7 + 3
    // = 10.
    return y + dy0 >= 0 && y + dy1 < h && x + lo0 >= 0 && last + lo1 <= w && x + hi0 >= 0 &&
           last + hi1 <= w;
  }
};

// `Prefix::mean` of four channels at pixels x .. x + 3 of row y, whose runs all lie on the table
// (`Reach::inside`), into out[4 p + channel]: the four pixels' sums side by side, each channel's
// in the order of the runs, a pixel's four channels in one vector.
[[gnu::always_inline]] inline void mean_of_four_body(const Prefix& sums, const Spans& footprint,
                                                     std::int64_t x, std::int64_t y, double* out) {
  using D4 = double __attribute__((vector_size(32)));
  D4 acc[4] = {};
  const std::size_t stride = (sums.width + 1) * 4;
  for (const Span& s : footprint.spans) {
    // Nothing is clamped here as it is in `Prefix::mean`: a run leaving the table would read
    // outside the row or the vector, hence the precondition on `Reach::inside`.
    const double* row = sums.table.data() + std::size_t(y + s.dy) * stride;
    const double* hi = row + std::size_t(x + s.x1 + 1) * 4;
    const double* lo = row + std::size_t(x + s.x0) * 4;
    for (std::size_t k = 0; k < 4; ++k) {
      D4 h, l;
      // Copied through memcpy since the table's doubles need not be aligned to the vector's 32
      // bytes.
      std::memcpy(&h, hi + 4 * k, sizeof h);
      std::memcpy(&l, lo + 4 * k, sizeof l);
      acc[k] += h - l;
    }
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const D4 m = acc[k] / footprint.area;
    std::memcpy(out + 4 * k, &m, sizeof m);
  }
}

// Values that were not finite are missing from these means; `Prefix::mend` has to follow for each
// of the four pixels.
void mean_of_four(const Prefix& sums, const Spans& footprint, std::int64_t x, std::int64_t y,
                  double* out) {
  return corvanthel_base::simd::run_at_level<mean_of_four_body>(sums, footprint, x, y, out);
}

}  // namespace

// Entry j + 1 of a row holds the sum of its samples 0 .. j and entry 0 stays 0, so any run is one
// subtraction: samples 1, 2, 3 give 0, 1, 3, 6, and the run 1 .. 2 is 6 − 1 = 5. After a stop the
// table has fewer rows than `height` says, so the caller must ask `stop` again before reading it.
Prefix Prefix::of(std::span<const float> samples, std::size_t width, std::size_t height,
                  std::size_t channels, const TileStop& stop) {
  Prefix p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  const std::size_t entries = (width + 1) * channels;
  // Each row's entries are set out as it is reached, so that a stop is not kept waiting by the
  // zero fill of a large table.
  p.table.reserve(height * entries);
  for (std::size_t row = 0; row < height; ++row) {
    if ((row & 15) == 0 && stop()) return p;
    p.table.resize((row + 1) * entries, 0.0);
    const float* s = samples.data() + row * width * channels;
    double* t = p.table.data() + row * entries;
    bool odd = false;
    for (std::size_t j = 0; j < width; ++j)
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float v = s[j * channels + ch];
        const bool finite = std::isfinite(v);
        odd |= !finite;
        // A value that is not finite is summed as 0: once in the running sum it would spoil the
        // difference of every later run in the row. It is counted apart below, for `mend` to put
        // back.
        t[(j + 1) * channels + ch] = t[j * channels + ch] + (finite ? double(v) : 0.0);
      }
    if (!odd) continue;
    // The counts are made only for rows that need them; an image of finite samples leaves
    // `odd_rows` empty, which is the quick way out of `mend`.
    if (p.odd_rows.empty()) p.odd_rows.assign(height, kNoOddRow);
    // An offset is kept rather than a pointer, because growing `odd` for a later row may move its
    // storage.
    p.odd_rows[row] = p.odd.size();
    p.odd.resize(p.odd.size() + entries);
    std::array<std::uint32_t, 3>* n = p.odd.data() + p.odd_rows[row];
    for (std::size_t j = 0; j < width; ++j)
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float v = s[j * channels + ch];
        // Running counts laid out like the sums: [0] for NaN, [1] for positive and [2] for
        // negative infinity.
        std::array<std::uint32_t, 3> next = n[j * channels + ch];
        if (std::isnan(v))
          ++next[0];
        else if (std::isinf(v))
          ++next[v > 0.0f ? 1 : 2];
        n[(j + 1) * channels + ch] = next;
      }
  }
  return p;
}

// Gives a mean the value that adding the samples themselves would have given: infinity if the runs
// hold infinities of one sign, NaN if they hold a NaN or both signs. It overwrites `out`, so it
// comes after the division by the area, and channels whose runs are finite keep their mean.
void Prefix::mend(const Spans& footprint, std::int64_t x, std::int64_t y, double* out) const {
  if (odd_rows.empty()) return;
  const auto w = std::int64_t(width);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    std::uint32_t nan = 0, pos = 0, neg = 0;
    for (const Span& s : footprint.spans) {
      const std::int64_t g = y + s.dy;
      if (g < 0 || g >= std::int64_t(height) || odd_rows[std::size_t(g)] == kNoOddRow) continue;
      const std::int64_t hi = std::clamp<std::int64_t>(x + s.x1 + 1, 0, w);
      const std::int64_t lo = std::clamp<std::int64_t>(x + s.x0, 0, w);
      const std::array<std::uint32_t, 3>* n = odd.data() + odd_rows[std::size_t(g)];
      const auto& a = n[std::size_t(hi) * channels + ch];
      const auto& b = n[std::size_t(lo) * channels + ch];
      // The counts never fall along a row and hi is not below lo, so these unsigned differences
      // cannot wrap.
      nan += a[0] - b[0];
      pos += a[1] - b[1];
      neg += a[2] - b[2];
    }
    if (nan > 0 || (pos > 0 && neg > 0))
      out[ch] = std::numeric_limits<double>::quiet_NaN();
    else if (pos > 0)
      out[ch] = std::numeric_limits<double>::infinity();
    else if (neg > 0)
      out[ch] = -std::numeric_limits<double>::infinity();
  }
}

// Pixels beyond the table count as 0 while the divisor stays the whole area, so means fade towards
// the border. In a row of ones, the run −2 .. 2 at x = 0 reads entries 3 and 0 and gives 3 ÷ 5 =
// 0.6.
void Prefix::mean(const Spans& footprint, std::int64_t x, std::int64_t y,
                  std::array<double, 8>& out) const {
  if (channels > out.size())
    corvanthel_base::panic("`Prefix::mean` takes at most 8 channels, not " +
                           std::to_string(channels));
  std::fill(out.begin(), out.end(), 0.0);
  const auto w = std::int64_t(width);
  for (const Span& s : footprint.spans) {
    const std::int64_t g = y + s.dy;
    if (g < 0 || g >= std::int64_t(height)) continue;
    // A run wholly outside the row has both ends clamped to the same entry and adds nothing.
    const std::int64_t hi = std::clamp<std::int64_t>(x + s.x1 + 1, 0, w);
    const std::int64_t lo = std::clamp<std::int64_t>(x + s.x0, 0, w);
    const double* row = table.data() + std::size_t(g) * (width + 1) * channels;
    for (std::size_t ch = 0; ch < channels; ++ch)
      out[ch] += row[std::size_t(hi) * channels + ch] - row[std::size_t(lo) * channels + ch];
  }
  for (std::size_t ch = 0; ch < channels; ++ch) out[ch] /= footprint.area;
  mend(footprint, x, y, out.data());
}

// Takes offsets in units of the radius, v growing downwards. Some shapes set no outer limit and
// rely on `spans_of` asking only about offsets up to the radius rounded up: a square of radius 3
// is the whole 7 × 7 grid.
bool shape_inside(BlurShape shape, float u, float v) {
  const float d2 = u * u + v * v;
  switch (shape) {
    case BlurShape::Circle: return d2 <= 1.0f;
    // The hole has a radius of 0.6, whose square is 0.36.
    case BlurShape::Ring: return d2 >= 0.36f && d2 <= 1.0f;
    case BlurShape::Square: return true;
    case BlurShape::Diamond: return std::abs(u) + std::abs(v) <= 1.0f;
    // The point is at v = −1 and the base at v = 0.75, where the half width reaches 1.75 ÷ 1.75 =
    // 1; above the point the bound is negative and rejects everything.
    case BlurShape::Triangle: return v <= 0.75f && std::abs(u) <= (v + 1.0f) / 1.75f;
    case BlurShape::Hexagon: {
      constexpr float kSixth = std::numbers::pi_v<float> / 3.0f;
      // Folds the direction into one sixth of a turn, measured from a corner. The boundary is the
      // apothem over the cosine of the angle to the side's middle: 0.866 ÷ cos 30° = 1 at a corner
      // and 0.866 at the middle of a side.
      float a = std::fmod(std::atan2(v, u), kSixth);
      if (a < 0.0f) a += kSixth;
      // Adding a sixth to a tiny negative angle can round to the sixth itself, which is the next
      // corner and so equals 0.
      if (a >= kSixth) a = 0.0f;
      return std::sqrt(d2) <= 0.8660254f / std::cos(a - 0.5235988f);
    }
    case BlurShape::Star: return in_star(u, v);
    case BlurShape::Heart: {
      // The curve (x² + y² − 1)³ = x²y³, with p as x² and q as y. The sign of v is turned because
      // the curve's y grows upwards.
      const float p = (1.2f * u) * (1.2f * u), q = 0.15f - 1.2f * v;
      const float e = p + q * q - 1.0f;
      return e * e * e - p * q * q * q <= 0.0f;
    }
    // A cross whose arms are 0.3 to either side of each axis and run to the ends of the grid.
    default: return std::min(std::abs(u), std::abs(v)) <= 0.3f;
  }
}

Spans shape_spans(BlurShape shape, float radius, const TileStop& stop) {
  // Beyond the largest radius a command gives (1000) a radius is cut to 1024, so that a hostile
  // value cannot ask for a footprint of billions of runs.
  const float r = std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, 1024.0f);
  return spans_of(r, [&](float u, float v) { return shape_inside(shape, u, v); }, stop);
}

// Builds a regular polygon of 3 to 8 sides with its corners on the circle of radius `rho`, its
// sides bulging towards that circle as `curvature` goes from 0 to 1. The rotation is in radians.
Spans iris_spans(float rho, std::uint32_t blades, float curvature, float rotation) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const float r = std::isnan(rho) ? 0.0f : std::clamp(rho, 0.0f, 1024.0f);
  const float nb = float(std::clamp<std::uint32_t>(blades, 3, 8));
  const float cur = clamped(curvature, 0.0f, 1.0f);
  const float rot = std::isfinite(rotation) ? rotation : 0.0f;
  const float apothem = std::cos(kPi / nb), side = 2.0f * kPi / nb;
  return spans_of(r, [&](float u, float v) {
    // Measures the direction from a corner; at rotation 0 that corner points to negative dy, the
    // top. The following line makes the remainder positive, as `fmod` keeps the sign of its
    // argument.
    float w = std::fmod(std::atan2(v, u) - (rot - kPi / 2.0f), side);
    if (w < 0.0f) w += side;
    const float a = std::cos(w - side / 2.0f);
    // With six blades and a curvature of 0.5, the middle of a side lies at 0.866 + 0.5 × 0.134 =
    // 0.933, while the corners stay at 1.
    return std::sqrt(u * u + v * v) <= apothem / a + cur * (1.0f - apothem / a);
  });
}

// Means are taken over colour times alpha and divided by the mean alpha afterwards, so transparent
// pixels lend no colour: 1 at alpha 1 beside anything at alpha 0 gives 0.5 ÷ 0.5 = 1. A stop
// before the sums are ready returns the crop, and a later one the rows made so far with zeros
// below.
std::vector<float> shape_blur(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                              BlurShape shape, float radius, const TileStop& stop) {
  const std::size_t c = image.channels;
  if (c == 0 || target.is_empty()) return image.crop(target);
  if (c > 8) corvanthel_base::panic("Shape Blur takes at most 8 channels");
  const Spans footprint = shape_spans(shape, radius, stop);
  if (footprint == Spans::identity() || stop()) return image.crop(target);
  const bool premul = alpha && c >= 2;
  // The window grows with the radius far beyond the target: copied a band at a time.
  std::vector<float> window;
  if (!fxutil::copy_in_bands(image.samples, std::size_t(image.rect.width()) * c, c, premul, window,
                             stop))
    return image.crop(target);
  const Prefix sums = Prefix::of(window, std::size_t(image.rect.width()),
                                 std::size_t(image.rect.height()), c, stop);
  // A stop may have cut the table short, and `mean` would then read past its end.
  if (stop()) return image.crop(target);
  std::vector<float> out(std::size_t(target.area()) * c);
  std::array<double, 8> m{};
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      // The table is indexed from the image's own corner, while the target is in the coordinates
      // the image rectangle uses.
      sums.mean(footprint, x - image.rect.x0, y - image.rect.y0, m);
      for (std::size_t j = 0; j < c; ++j) o[j] = float(m[j]);
      if (!premul) continue;
      const float a = o[c - 1];
      for (std::size_t j = 0; j + 1 < c; ++j) o[j] = a > 1e-7f ? o[j] / a : 0.0f;
    }
  }
  return out;
}

// In the normal mode each pixel becomes the mean of those neighbours whose colour channels all lie
// within the threshold, which leaves strong edges standing. The other modes blur nothing: they
// mark pixels that differ from one of their four neighbours. Places the image does not cover are
// read as zeros in both.
std::vector<float> smart_blur(const Image& image, const corvanthel_geom::Rect& target,
                              corvanthel_color::ColorMode mode, bool alpha, BlurQuality quality,
                              SmartBlurMode edges, float radius, float threshold,
                              const TileStop& stop) {
  const std::size_t c = image.channels;
  std::vector<float> out = image.crop(target);
  if (c == 0 || target.is_empty()) return out;
  const std::size_t l = alpha ? c - 1 : c;
  const float t = clamped(threshold, 0.1f, 100.0f) / 255.0f;
  const auto px = [&](std::int64_t x, std::int64_t y) {
    return image.covers(x, y) ? image.samples.data() + image.index(x, y) : nullptr;
  };
  const std::vector<float> zeros(c, 0.0f);
  // Whether some colour channel of q lies farther than the threshold from p.
  const auto differs = [&](const float* p, const float* q) {
    // Alpha takes no part in the comparison, and a difference that is NaN compares false, so it
    // does not count as one.
    for (std::size_t i = 0; i < l; ++i)
      if (std::abs(q[i] - p[i]) > t) return true;
    return false;
  };
  float* o = out.data();
  if (edges != SmartBlurMode::Normal) {
    const corvanthel_color::PixelFormat format{mode, corvanthel_color::SampleType::F32, alpha};
    std::array<float, 8> white{}, black{};
    if (c <= 5) {
      corvanthel_raster::from_rgba_into(format, {1, 1, 1, 1}, white);
      corvanthel_raster::from_rgba_into(format, {0, 0, 0, 1}, black);
    }
    constexpr std::array<std::array<int, 2>, 4> kNeighbours{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    for (std::int64_t y = target.y0; y < target.y1; ++y)
      for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
        const float* p = px(x, y);
        if (!p) p = zeros.data();
        bool edge = false;
        for (const auto& [dx, dy] : kNeighbours) {
          const float* q = px(x + dx, y + dy);
          edge = edge || differs(p, q ? q : zeros.data());
        }
        const float a = o[c - 1];
        // An edge turns white in both edge modes. Elsewhere `EdgeOnly` paints black, and the other
        // mode leaves the source pixel that `out` began with.
        if (edge)
          std::copy_n(white.begin(), std::min<std::size_t>(c, 8), o);
        else if (edges == SmartBlurMode::EdgeOnly)
          std::copy_n(black.begin(), std::min<std::size_t>(c, 8), o);
        // The copied white or black brought its own alpha along, so the source's is put back.
        if (alpha) o[c - 1] = a;
      }
    return out;
  }
  const auto offsets = blur::smart_offsets(radius, quality);
  std::vector<float> s(c);
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      const float* p = px(x, y);
      if (!p) p = zeros.data();
      std::fill(s.begin(), s.end(), 0.0f);
      std::size_t k = 0;
      // Sums colour times alpha over the accepted pixels, then divides by their number and by the
      // mean alpha. Accepting 0.8 at alpha 1 and 0.9 at alpha 0.5 gives (0.8 + 0.45) ÷ 2 = 0.625
      // over 0.75, about 0.833.
      for (const auto& [dx, dy] : offsets) {
        const float* q = px(x + dx, y + dy);
        if (!q) q = zeros.data();
        if (differs(p, q)) continue;
        ++k;
        const float w = alpha ? q[c - 1] : 1.0f;
        for (std::size_t i = 0; i < l; ++i) s[i] += q[i] * w;
        if (alpha) s[c - 1] += q[c - 1];
      }
      // With no pixel accepted the source pixel stays; the loop's own step still moves `o` on.
      if (k == 0) continue;
      for (std::size_t i = 0; i < c; ++i) o[i] = s[i] / float(k);
      if (!alpha || c < 2) continue;
      const float a = o[c - 1];
      for (std::size_t i = 0; i + 1 < c; ++i) o[i] = a > 1e-7f ? o[i] / a : 0.0f;
    }
  }
  return out;
}

// Brightens the highlights of a premultiplied copy, builds its running sums once, then reads each
// pixel's mean from one or two of nine iris footprints chosen by depth. `finish` divides by alpha
// and adds the noise last, so the noise is not blurred.
std::vector<float> lens_blur(const Image& image, const corvanthel_geom::Rect& target,
                             corvanthel_color::ColorMode mode, bool alpha,
                             const FilterParams::LensBlur& params, const Image* depth_map,
                             const TileStop& stop) {
  const std::size_t c = image.channels;
  if (c == 0 || target.is_empty()) return image.crop(target);
  if (c > 8) corvanthel_base::panic("Lens Blur takes at most 8 channels");
  const std::size_t l = alpha ? c - 1 : c;
  const float radius = clamped(params.radius, 0.0f, 100.0f);
  const float rot = params.rotation * 0.017453292f;
  const float bright = clamped(params.brightness, 0.0f, 100.0f) / 100.0f * 4.0f;
  const float thr = clamped(params.threshold, 0.0f, 255.0f) / 255.0f;
  const float focal = clamped(params.focal_distance, 0.0f, 255.0f) / 255.0f;
  const float noise = clamped(params.noise, 0.0f, 100.0f) / 100.0f * 0.25f;
  // Level i has i eighths of the radius: for a radius of 20, level 4 has 10 and level 8 the full
  // 20. Level 0, for depths in focus, is not built from the iris.
  std::array<Spans, 9> levels;
  for (std::size_t i = 1; i < levels.size(); ++i)
    levels[i] =
        iris_spans(radius * float(i) * 0.125f, params.blades, params.curvature / 100.0f, rot);
  // Without a footprint, a boost or noise the tile comes back as it is, without the rounding of
  // premultiplying and dividing again.
  if (levels[8] == Spans::identity() && !(bright > 0.0f) && !(noise > 0.0f))
    return image.crop(target);
  const bool premul = alpha && c >= 2;
  std::vector<float> work = fxutil::premul_window(image, image.rect, premul);
  if (bright > 0.0f) {
    const float t2 = thr + 0.02f;
    for (std::size_t i = 0; i < work.size(); i += c) {
      float* px = work.data() + i;
      const float a = premul ? px[c - 1] : 1.0f;
      // Also keeps the division by alpha below from dividing by 0.
      if (!(a > 0.0f)) continue;
      std::array<float, 8> straight{};
      for (std::size_t j = 0; j < c; ++j) straight[j] = px[j];
      if (premul)
        for (std::size_t j = 0; j + 1 < c; ++j) straight[j] /= a;
      const float lum = fxutil::luma(mode, alpha, std::span<const float>(straight.data(), c));
      float strength = 0.0f;
      if (t2 > thr) {
        // A smooth step over the 0.02 above the threshold. With a threshold of 0.5, a luma of 0.51
        // gives u = 0.5 and strength 0.5, so full brightness multiplies by 4 × 0.5 + 1 = 3.
        const float u = std::clamp((lum - thr) / (t2 - thr), 0.0f, 1.0f);
        strength = u * u * (3.0f - 2.0f * u);
      } else {
        strength = lum >= t2 ? 1.0f : 0.0f;
      }
      const float f = bright * strength + 1.0f;
      // CMYK channels hold ink, so what is scaled is the distance from full ink, a in
      // premultiplied terms: 0.8 at alpha 1 with f = 3 becomes 1 − 0.2 × 3 = 0.4. Nothing is
      // clamped, so a highlight may enter the means beyond the normal range.
      for (std::size_t j = 0; j < l; ++j)
        px[j] = mode == corvanthel_color::ColorMode::Cmyk ? a - (a - px[j]) * f : px[j] * f;
    }
  }
  const Prefix sums =
      Prefix::of(work, std::size_t(image.rect.width()), std::size_t(image.rect.height()), c);
  std::vector<float> out(std::size_t(target.area()) * c);
  std::array<double, 8> m0{}, m1{};
  // The pixel's colour from the footprint's mean m.
  const auto finish = [&](std::array<double, 8>& m, std::int64_t x, std::int64_t y, float* o) {
    for (std::size_t j = 0; j < c; ++j) o[j] = float(m[j]);
    if (premul) {
      const float a = o[c - 1];
      for (std::size_t j = 0; j + 1 < c; ++j) o[j] = a > 1e-7f ? o[j] / a : 0.0f;
    }
    // Wholly transparent pixels get no noise, and alpha itself is never changed by it.
    if (noise > 0.0f && l > 0 && (!alpha || o[c - 1] > 0.0f))
      for (std::size_t j = 0; j < l; ++j) o[j] += lens_noise(params, noise, x, y, std::uint32_t(j));
  };
  // True exactly when the general loop below would find no depth for any pixel; a change to how
  // `d` is chosen there has to be made here too.
  const bool depthless = !(params.depth == DepthSource::Transparency && alpha) &&
                         !(params.depth != DepthSource::None &&
                           params.depth != DepthSource::Transparency && depth_map);
  if (depthless && c == 4) {
    // Every pixel takes the full footprint: four pixels' sums at once where their runs lie on
    // the table.
    const Reach reach = Reach::of(levels[8]);
    const auto w = std::int64_t(sums.width), h = std::int64_t(sums.height);
    double four[16];
    float* o = out.data();
    for (std::int64_t y = target.y0; y < target.y1; ++y) {
      if (stop()) return out;
      const std::int64_t ly = y - image.rect.y0;
      for (std::int64_t x = target.x0; x < target.x1;) {
        const std::int64_t lx = x - image.rect.x0;
        // Near the image's border or with fewer than four pixels left in the row, the single-pixel
        // path takes over, whose `mean` clamps the runs. Both paths move x and `o` themselves.
        if (x + 4 <= target.x1 && reach.inside(lx, 4, ly, w, h)) {
          mean_of_four(sums, levels[8], lx, ly, four);
          for (std::int64_t k = 0; k < 4; ++k) sums.mend(levels[8], lx + k, ly, four + 4 * k);
          for (std::int64_t k = 0; k < 4; ++k, o += c) {
            std::copy_n(four + 4 * k, 4, m0.begin());
            finish(m0, x + k, y, o);
          }
          x += 4;
          continue;
        }
        sums.mean(levels[8], lx, ly, m0);
        finish(m0, x, y, o);
        ++x;
        o += c;
      }
    }
    return out;
  }
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y) {
    if (stop()) return out;
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      float t = 8.0f;
      std::optional<float> d;
      if (params.depth == DepthSource::Transparency) {
        if (alpha) d = image.at(x, y, c - 1);
      } else if (params.depth != DepthSource::None && depth_map) {
        d = depth_map->at(x, y, 0);
      }
      if (d) {
        const float dv = params.invert_depth ? 1.0f - *d : *d;
        // The distance from the focal depth in eighths, which is the level's number. A depth of
        // 0.7 with the focus at 0.4 gives 2.4: level 2 blended with 0.4 of level 3.
        const float level = std::abs(dv - focal) * 8.0f;
        // A depth that is not a number blurs at the full radius.
        t = std::isnan(level) ? 8.0f : std::min(level, 8.0f);
      }
      const auto h = std::size_t(t);
      const std::int64_t lx = x - image.rect.x0, ly = y - image.rect.y0;
      sums.mean(levels[h], lx, ly, m0);
      const double frac = double(t) - double(h);
      // Level 8 has no next one, and a negligible fraction is not worth a second mean.
      if (h <= 7 && frac > 1e-4) {
        sums.mean(levels[h + 1], lx, ly, m1);
        // The blend is made on premultiplied means, before `finish` divides by the blended alpha.
        for (std::size_t j = 0; j < c; ++j) m0[j] += (m1[j] - m0[j]) * frac;
      }
      finish(m0, x, y, o);
    }
  }
  return out;
}

}  // namespace corvanthel_algo::blur2
