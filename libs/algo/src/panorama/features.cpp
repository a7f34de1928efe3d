#include "corvanthel_algo/features.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "core/float_order.hpp"
#include "core/splitmix.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::features {

namespace {

using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Four rows of four lanes turned into four columns.
void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  const Lanes t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Lanes t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Lanes t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Lanes t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

using IntLanes = std::int32_t __attribute__((vector_size(16)));

// Each lane rounded to the nearest integer, halves away from zero (as `nint` for values well
// inside the int range).
IntLanes round_lanes(Lanes v) {
  const IntLanes t = __builtin_convertvector(v, IntLanes);  // toward zero
  const Lanes frac = v - __builtin_convertvector(t, Lanes);
  // Comparisons give −1 where true.
  return t - (frac >= 0.5f) + (frac <= -0.5f);
}

// The descriptor pattern by coordinate.
struct PatternColumns {
  alignas(16) std::array<float, 256> x1, y1, x2, y2;
};

// Uninitialised floats for planes that are written whole before they are read.
std::unique_ptr<float[]> scratch(std::size_t count) {
  return std::unique_ptr<float[]>(new float[std::max<std::size_t>(count, 1)]);
}

// The box passes below keep a running float sum per line; each line's sum sees the same values
// in the same order as a walk along it (starting at 0, the window's samples from its left or top
// end, then add the entering sample less the leaving one), so the results do not depend on how
// many lines advance together.

// One box pass along each of `height` rows of `width` samples, `in` into `out`, edges clamped.
// Eight rows at a time are laid on their side in `side` (16 × width floats) so that their sums
// advance together.
void box_rows(const float* in, float* out, std::size_t width, std::size_t height,
              std::size_t radius, float* side) {
  if (width == 0) return;
  const auto r = static_cast<std::ptrdiff_t>(radius);
  const auto last = static_cast<std::ptrdiff_t>(width) - 1;
  const float norm = static_cast<float>(2 * radius + 1);
  auto clamp = [&](std::ptrdiff_t k) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, last));
  };
  constexpr std::size_t kRows = 2 * kLanes;
  const Lanes n = {norm, norm, norm, norm};
  std::size_t y0 = 0;
  for (; y0 + kRows <= height; y0 += kRows) {
    float* t = side;
    float* o = side + width * kRows;
    const std::size_t whole = width / kLanes * kLanes;
    for (std::size_t g = 0; g < kRows; g += kLanes) {
      const float* r0 = in + (y0 + g) * width;
      std::size_t k = 0;
      for (; k < whole; k += kLanes) {
        Lanes a = load(r0 + k), b = load(r0 + width + k), c = load(r0 + 2 * width + k),
              d = load(r0 + 3 * width + k);
        transpose(a, b, c, d);
        store(t + k * kRows + g, a);
        store(t + (k + 1) * kRows + g, b);
        store(t + (k + 2) * kRows + g, c);
        store(t + (k + 3) * kRows + g, d);
      }
      for (; k < width; ++k)
        for (std::size_t l = 0; l < kLanes; ++l) t[k * kRows + g + l] = r0[l * width + k];
    }
    Lanes s0 = {0.0f, 0.0f, 0.0f, 0.0f}, s1 = s0;
    for (std::ptrdiff_t k = -r; k <= r; ++k) {
      const float* p = t + clamp(k) * kRows;
      s0 += load(p);
      s1 += load(p + kLanes);
    }
    for (std::ptrdiff_t k = 0; k <= last; ++k) {
      float* d = o + static_cast<std::size_t>(k) * kRows;
      store(d, s0 / n);
      store(d + kLanes, s1 / n);
      const float* a = t + clamp(k + r + 1) * kRows;
      const float* b = t + clamp(k - r) * kRows;
      s0 = s0 + (load(a) - load(b));
      s1 = s1 + (load(a + kLanes) - load(b + kLanes));
    }
    for (std::size_t g = 0; g < kRows; g += kLanes) {
      float* r0 = out + (y0 + g) * width;
      std::size_t k = 0;
      for (; k < whole; k += kLanes) {
        Lanes a = load(o + k * kRows + g), b = load(o + (k + 1) * kRows + g),
              c = load(o + (k + 2) * kRows + g), d = load(o + (k + 3) * kRows + g);
        transpose(a, b, c, d);
        store(r0 + k, a);
        store(r0 + width + k, b);
        store(r0 + 2 * width + k, c);
        store(r0 + 3 * width + k, d);
      }
      for (; k < width; ++k)
        for (std::size_t l = 0; l < kLanes; ++l) r0[l * width + k] = o[k * kRows + g + l];
    }
  }
  for (; y0 < height; ++y0) {
    const float* row = in + y0 * width;
    float* dst = out + y0 * width;
    float sum = 0.0f;
    for (std::ptrdiff_t k = -r; k <= r; ++k) sum += row[clamp(k)];
    for (std::ptrdiff_t k = 0; k <= last; ++k) {
      dst[k] = sum / norm;
      const float diff = row[clamp(k + r + 1)] - row[clamp(k - r)];
      sum = sum + diff;
    }
  }
}

// One box pass down each of `width` columns of `height` samples, `in` into `out`, edges
// clamped; `sums` holds one running sum per column, so that the plane is read row by row.
void box_columns(const float* in, float* out, std::size_t width, std::size_t height,
                 std::size_t radius, float* sums) {
  if (width == 0 || height == 0) return;
  const auto r = static_cast<std::ptrdiff_t>(radius);
  const auto last = static_cast<std::ptrdiff_t>(height) - 1;
  const float norm = static_cast<float>(2 * radius + 1);
  auto clamp = [&](std::ptrdiff_t k) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, last));
  };
  const Lanes n = {norm, norm, norm, norm};
  const std::size_t whole = width / kLanes * kLanes;
  std::fill(sums, sums + width, 0.0f);
  for (std::ptrdiff_t k = -r; k <= r; ++k) {
    const float* row = in + clamp(k) * width;
    std::size_t x = 0;
    for (; x < whole; x += kLanes) store(sums + x, load(sums + x) + load(row + x));
    for (; x < width; ++x) sums[x] += row[x];
  }
  for (std::ptrdiff_t k = 0; k <= last; ++k) {
    float* dst = out + static_cast<std::size_t>(k) * width;
    const float* add = in + clamp(k + r + 1) * width;
    const float* sub = in + clamp(k - r) * width;
    std::size_t x = 0;
    for (; x < whole; x += kLanes) {
      const Lanes s = load(sums + x);
      store(dst + x, s / n);
      store(sums + x, s + (load(add + x) - load(sub + x)));
    }
    for (; x < width; ++x) {
      dst[x] = sums[x] / norm;
      const float diff = add[x] - sub[x];
      sums[x] = sums[x] + diff;
    }
  }
}

// The working floats of `box_into` for planes `width` wide.
std::size_t box_scratch(std::size_t width) { return 2 * 2 * kLanes * width + width; }

// The separable box blur of `in` into `out` through `tmp` (a plane) and `work` (`box_scratch`).
void box_into(const float* in, float* out, float* tmp, float* work, std::size_t width,
              std::size_t height, std::size_t radius) {
  box_rows(in, tmp, width, height, radius, work);
  box_columns(tmp, out, width, height, radius, work + 2 * 2 * kLanes * width);
}

// Bits set in a word, without relying on a population-count instruction.
std::uint32_t bit_count(std::uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// v rounded to the nearest integer, halves away from zero; far outside the int range, a value
// still far outside every image.
std::int32_t nint(float v) {
  if (!(v > -2.0e9f)) return std::numeric_limits<std::int32_t>::min() / 2;
  if (!(v < 2.0e9f)) return std::numeric_limits<std::int32_t>::max() / 2;
  const auto t = static_cast<std::int32_t>(v);   // toward zero
  const float frac = v - static_cast<float>(t);  // exact
  if (frac >= 0.5f) return t + 1;
  if (frac <= -0.5f) return t - 1;
  return t;
}

}  // namespace

std::uint32_t hamming(const Descriptor& a, const Descriptor& b) {
  std::uint32_t d = 0;
  for (std::size_t w = 0; w < 4; ++w) d += bit_count(a.words[w] ^ b.words[w]);
  return d;
}

std::vector<float> blur(std::span<const float> plane, std::size_t width, std::size_t height,
                        std::size_t radius) {
  std::vector<float> out(plane.size(), 0.0f);
  if (width == 0 || height == 0 || plane.size() < width * height) return out;
  const auto tmp = scratch(width * height), work = scratch(box_scratch(width));
  box_into(plane.data(), out.data(), tmp.get(), work.get(), width, height, radius);
  return out;
}

namespace {

// The gradient products of row y (gx², gy², gx·gy) into `pxx`, `pyy` and `pxy`; the image's
// outer rows and columns stay 0.
void gradient_row(const float* gray, std::size_t width, std::size_t height, std::size_t y,
                  float* pxx, float* pyy, float* pxy) {
  if (y == 0 || y + 1 >= height) {
    std::fill(pxx, pxx + width, 0.0f);
    std::fill(pyy, pyy + width, 0.0f);
    std::fill(pxy, pxy + width, 0.0f);
    return;
  }
  const float* up = gray + (y - 1) * width;
  const float* mid = gray + y * width;
  const float* dn = gray + (y + 1) * width;
  pxx[0] = pyy[0] = pxy[0] = 0.0f;
  pxx[width - 1] = pyy[width - 1] = pxy[width - 1] = 0.0f;
  std::size_t x = 1;
  for (; x + kLanes + 1 <= width; x += kLanes) {
    const Lanes gx = (load(up + x + 1) + 2.0f * load(mid + x + 1) + load(dn + x + 1)) -
                     (load(up + x - 1) + 2.0f * load(mid + x - 1) + load(dn + x - 1));
    const Lanes gy = (load(dn + x - 1) + 2.0f * load(dn + x) + load(dn + x + 1)) -
                     (load(up + x - 1) + 2.0f * load(up + x) + load(up + x + 1));
    store(pxx + x, gx * gx);
    store(pyy + x, gy * gy);
    store(pxy + x, gx * gy);
  }
  for (; x + 1 < width; ++x) {
    const float gx =
        (up[x + 1] + 2.0f * mid[x + 1] + dn[x + 1]) - (up[x - 1] + 2.0f * mid[x - 1] + dn[x - 1]);
    const float gy =
        (dn[x - 1] + 2.0f * dn[x] + dn[x + 1]) - (up[x - 1] + 2.0f * up[x] + up[x + 1]);
    pxx[x] = gx * gx;
    pyy[x] = gy * gy;
    pxy[x] = gx * gy;
  }
}

// The two radius-1 box blurs of one product plane (along rows, down columns, along rows, down
// columns), run as a stream over the image's rows: rows enter in groups of eight and leave one
// at a time, so each pass works on a few rows held in rings instead of on whole planes. Every
// line's running sum sees the same values in the same order as the whole-plane passes.
class SmoothStream {
 public:
  static constexpr std::size_t kRing = 16;  // rows per ring: two groups of eight
  static constexpr std::size_t kGroup = 2 * kLanes;
  static constexpr std::size_t kFinal = 32;  // final rows kept

  SmoothStream(std::size_t width, std::size_t height, float* memory)
      : w_(width),
        h_(height),
        across_(memory),
        down_(across_ + kRing * width),
        again_(down_ + kRing * width),
        final_(again_ + kRing * width),
        sums1_(final_ + kFinal * width),
        sums2_(sums1_ + width),
        side_(sums2_ + width) {}

  // The floats a stream needs for planes `width` wide.
  static std::size_t floats(std::size_t width) {
    return (3 * kRing + kFinal) * width + 2 * width + 2 * 2 * kLanes * width;
  }

  // Takes rows [y0, y0 + count) of the plane (count ≤ 8, y0 a multiple of 8, `rows` contiguous)
  // and returns how many rows are final; final row k is `row(k)` until 32 more are final (a
  // group finishes at most eighteen, the last one).
  std::size_t push(const float* rows, std::size_t y0, std::size_t count) {
    box_rows(rows, slot(across_, y0), w_, count, 1, side_);
    entered_ = y0 + count;
    // Down the columns once, as far as the rows entered allow.
    while (down_done_ < h_ && ready(down_done_, entered_)) {
      column_step(across_, sums1_, down_done_, slot(down_, down_done_));
      ++down_done_;
    }
    // Along the rows again, a whole group at a time (the last group may be short), each group
    // followed by the columns' second pass as far as it allows: these rows are final.
    while (again_done_ < down_done_ && (down_done_ - again_done_ >= kGroup || down_done_ == h_)) {
      const std::size_t n = std::min(kGroup, down_done_ - again_done_);
      box_rows(slot(down_, again_done_), slot(again_, again_done_), w_, n, 1, side_);
      again_done_ += n;
      while (out_done_ < h_ && ready(out_done_, again_done_)) {
        column_step(again_, sums2_, out_done_, final_ + (out_done_ % kFinal) * w_);
        ++out_done_;
      }
    }
    return out_done_;
  }

  const float* row(std::size_t k) const { return final_ + (k % kFinal) * w_; }

 private:
  float* slot(float* ring, std::size_t y) const { return ring + (y % kRing) * w_; }

  // Row k of a column pass of radius 1 needs the rows up to k + 2 (clamped).
  bool ready(std::size_t k, std::size_t have) const { return std::min(k + 2, h_ - 1) < have; }

  // One step of the running column sums over `ring`: output row k, then the sums moved on.
  void column_step(float* ring, float* sums, std::size_t k, float* dst) {
    const Lanes n = {3.0f, 3.0f, 3.0f, 3.0f};
    const std::size_t whole = w_ / kLanes * kLanes;
    if (k == 0) {
      // From zero, the rows at offsets −1, 0 and 1 in that order, clamped.
      std::fill(sums, sums + w_, 0.0f);
      for (std::size_t r : {std::size_t{0}, std::size_t{0}, std::min<std::size_t>(1, h_ - 1)}) {
        const float* row = slot(ring, r);
        std::size_t x = 0;
        for (; x < whole; x += kLanes) store(sums + x, load(sums + x) + load(row + x));
        for (; x < w_; ++x) sums[x] += row[x];
      }
    }
    const float* add = slot(ring, std::min(k + 2, h_ - 1));
    const float* sub = slot(ring, k == 0 ? 0 : k - 1);
    std::size_t x = 0;
    for (; x < whole; x += kLanes) {
      const Lanes s = load(sums + x);
      store(dst + x, s / n);
      store(sums + x, s + (load(add + x) - load(sub + x)));
    }
    for (; x < w_; ++x) {
      dst[x] = sums[x] / 3.0f;
      const float diff = add[x] - sub[x];
      sums[x] = sums[x] + diff;
    }
  }

  std::size_t w_, h_;
  float* across_;  // rows after the first pass along them
  float* down_;    // after the first pass down the columns
  float* again_;   // after the second pass along the rows
  float* final_;   // after the second pass down the columns
  float* sums1_;
  float* sums2_;
  float* side_;  // `box_rows`' working lines
  std::size_t entered_ = 0, down_done_ = 0, again_done_ = 0, out_done_ = 0;
};

// Rows per task of the peak search.
constexpr std::size_t kBand = 32;

}  // namespace

std::vector<Corner> harris(std::size_t width, std::size_t height, std::span<const float> gray,
                           std::size_t max, std::optional<std::span<const std::uint8_t>> mask,
                           float spacing) {
  if (width <= 32 || height <= 32) return {};
  const std::size_t n = width * height;
  constexpr std::size_t kGroup = SmoothStream::kGroup;
  // The response plane, then the three products' streams and a group of their rows.
  const std::size_t per_stream = SmoothStream::floats(width);
  const auto block = scratch(n + 3 * per_stream + 3 * kGroup * width);
  float* const resp = block.get();
  SmoothStream sxx(width, height, resp + n), syy(width, height, resp + n + per_stream),
      sxy(width, height, resp + n + 2 * per_stream);
  float* const gxx = resp + n + 3 * per_stream;
  float* const gyy = gxx + kGroup * width;
  float* const gxy = gyy + kGroup * width;
  const float low = -std::numeric_limits<float>::infinity();
  Lanes tops = {low, low, low, low};
  float top = low;
  // The largest response: NaN never wins, in any order.
  auto respond = [&](std::size_t k, const float* row_xx, const float* row_yy, const float* row_xy) {
    float* const out = resp + k * width;
    std::size_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
      const Lanes a = load(row_xx + x), b = load(row_yy + x), c = load(row_xy + x);
      const Lanes tr = a + b;
      const Lanes r = a * b - c * c - 0.04f * (tr * tr);
      store(out + x, r);
      tops = tops < r ? r : tops;
    }
    for (; x < width; ++x) {
      const float tr = row_xx[x] + row_yy[x];
      out[x] = row_xx[x] * row_yy[x] - row_xy[x] * row_xy[x] - 0.04f * (tr * tr);
      top = std::max(top, out[x]);
    }
  };
  std::size_t responded = 0;
  for (std::size_t y0 = 0; y0 < height; y0 += kGroup) {
    const std::size_t count = std::min(kGroup, height - y0);
    for (std::size_t i = 0; i < count; ++i)
      gradient_row(gray.data(), width, height, y0 + i, gxx + i * width, gyy + i * width,
                   gxy + i * width);
    // The three streams take the same rows, so they finish the same rows.
    sxx.push(gxx, y0, count);
    syy.push(gyy, y0, count);
    const std::size_t done = sxy.push(gxy, y0, count);
    for (; responded < done; ++responded)
      respond(responded, sxx.row(responded), syy.row(responded), sxy.row(responded));
  }
  for (std::size_t l = 0; l < kLanes; ++l) top = std::max(top, tops[l]);
  if (!(top > 0.0f)) return {};
  const float threshold = 0.01f * top;
  const std::size_t bands = (height + kBand - 1) / kBand;
  // The peaks of each band in row order, then the bands in order.
  std::vector<std::vector<Corner>> band_found(bands);
  photo_util::par_for(bands, [&](std::size_t band) {
    std::vector<Corner>& found = band_found[band];
    const std::size_t y1 = std::min(height - 16, (band + 1) * kBand);
    for (std::size_t y = std::max<std::size_t>(16, band * kBand); y < y1; ++y) {
      for (std::size_t x = 16; x + 17 <= width; ++x) {
        const float r = resp[y * width + x];
        if (!(r >= threshold)) continue;
        bool peak = true;
        for (int dy = -1; dy <= 1 && peak; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const std::size_t q = (y + static_cast<std::size_t>(dy + 1) - 1) * width +
                                  (x + static_cast<std::size_t>(dx + 1) - 1);
            if (resp[q] > r) {
              peak = false;
              break;
            }
          }
        if (!peak) continue;
        if (mask) {
          bool inside = true;
          for (int dy = -15; dy <= 15 && inside; dy += 5)
            for (int dx = -15; dx <= 15; dx += 5) {
              const std::size_t q =
                  static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) + dy) * width +
                  static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + dx);
              if ((*mask)[q] == 0) {
                inside = false;
                break;
              }
            }
          if (!inside) continue;
        }
        found.push_back({static_cast<float>(x), static_cast<float>(y), r});
      }
    }
  });
  std::vector<Corner> found;
  {
    std::size_t total = 0;
    for (const auto& f : band_found) total += f.size();
    found.reserve(total);
    for (const auto& f : band_found) found.insert(found.end(), f.begin(), f.end());
  }
  std::stable_sort(found.begin(), found.end(), [](const Corner& a, const Corner& b) {
    const auto ka = total_order_key(a.response), kb = total_order_key(b.response);
    if (ka != kb) return ka > kb;
    if (a.y != b.y) return total_order_key(a.y) < total_order_key(b.y);
    return total_order_key(a.x) < total_order_key(b.x);
  });
  const float cell = std::isnan(spacing) ? 1.0f : std::max(spacing, 1.0f);
  const auto cols = static_cast<std::size_t>(std::ceil(static_cast<float>(width) / cell)) + 1;
  const auto rows = static_cast<std::size_t>(std::ceil(static_cast<float>(height) / cell)) + 1;
  std::vector<std::vector<std::pair<float, float>>> grid(cols * rows);
  std::vector<Corner> out;
  for (const Corner& c : found) {
    if (out.size() >= max) break;
    const auto cx = static_cast<std::size_t>(std::trunc(c.x / cell));
    const auto cy = static_cast<std::size_t>(std::trunc(c.y / cell));
    bool near = false;
    const std::size_t r0 = cy == 0 ? 0 : cy - 1, r1 = std::min(cy + 1, rows - 1);
    const std::size_t c0 = cx == 0 ? 0 : cx - 1, c1 = std::min(cx + 1, cols - 1);
    for (std::size_t gy = r0; gy <= r1 && !near; ++gy)
      for (std::size_t gx = c0; gx <= c1 && !near; ++gx)
        for (const auto& [px, py] : grid[gy * cols + gx])
          if (std::hypot(px - c.x, py - c.y) < spacing) {
            near = true;
            break;
          }
    if (near) continue;
    grid[std::min(cy, rows - 1) * cols + std::min(cx, cols - 1)].emplace_back(c.x, c.y);
    out.push_back(c);
  }
  return out;
}

const std::array<std::array<float, 4>, 256>& pairs() {
  static const std::array<std::array<float, 4>, 256> table = [] {
    std::array<std::array<float, 4>, 256> t{};
    SplitMix64 rng(0x0B21EF00ULL);
    for (auto& entry : t)
      for (float& v : entry) {
        const double u1 = rng.next_unit();
        const double u2 = rng.next_unit();
        const double g = std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) *
                         std::cos(2.0 * std::numbers::pi * u2) * 31.0 / 5.0;
        v = static_cast<float>(std::clamp(g, -13.0, 13.0));
      }
    return t;
  }();
  return table;
}

std::vector<Descriptor> describe(std::size_t width, std::size_t height, std::span<const float> gray,
                                 std::span<const Corner> corners, bool upright) {
  if (corners.empty() || width == 0 || height == 0) return {};
  const std::vector<float> b = blur(gray, width, height, 2);
  // The orientation's disc of radius 15, in its summing order, as offsets into the plane.
  struct Tap {
    std::ptrdiff_t offset;
    float dx, dy;
  };
  std::vector<Tap> disc;
  for (int dy = -15; dy <= 15; ++dy)
    for (int dx = -15; dx <= 15; ++dx)
      if (dx * dx + dy * dy <= 225)
        disc.push_back({static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(width) + dx,
                        static_cast<float>(dx), static_cast<float>(dy)});
  const auto& pattern = pairs();
  static const PatternColumns columns = [] {
    PatternColumns t;
    for (std::size_t n = 0; n < 256; ++n) {
      t.x1[n] = pairs()[n][0];
      t.y1[n] = pairs()[n][1];
      t.x2[n] = pairs()[n][2];
      t.y2[n] = pairs()[n][3];
    }
    return t;
  }();
  const bool indexable = width * height < (std::size_t{1} << 31);  // by 32-bit lanes
  const auto wmax = static_cast<std::int32_t>(width) - 1;
  const auto hmax = static_cast<std::int32_t>(height) - 1;
  auto at = [&](std::int32_t x, std::int32_t y) {
    return b[static_cast<std::size_t>(std::clamp(y, 0, hmax)) * width +
             static_cast<std::size_t>(std::clamp(x, 0, wmax))];
  };
  // Each corner's descriptor on its own, a run of corners per task.
  auto one = [&](const Corner& k) {
    float s = 0.0f, c = 1.0f;
    const bool whole = k.x == std::trunc(k.x) && k.y == std::trunc(k.y);
    if (!upright) {
      float m10 = 0.0f, m01 = 0.0f;
      // A corner on a whole pixel with its disc inside the image reads the disc straight.
      if (whole && k.x >= 15.0f && k.y >= 15.0f && k.x + 15.0f <= static_cast<float>(wmax) &&
          k.y + 15.0f <= static_cast<float>(hmax)) {
        const float* centre =
            b.data() + static_cast<std::size_t>(k.y) * width + static_cast<std::size_t>(k.x);
        for (const Tap& t : disc) {
          const float v = centre[t.offset];
          m10 += v * t.dx;
          m01 += v * t.dy;
        }
      } else {
        for (int dy = -15; dy <= 15; ++dy)
          for (int dx = -15; dx <= 15; ++dx) {
            if (dx * dx + dy * dy > 225) continue;
            const float v =
                at(nint(k.x + static_cast<float>(dx)), nint(k.y + static_cast<float>(dy)));
            m10 += v * static_cast<float>(dx);
            m01 += v * static_cast<float>(dy);
          }
      }
      const float theta = std::atan2(m01, m10);
      s = std::sin(theta);
      c = std::cos(theta);
    }
    Descriptor d;
    // A corner on a whole pixel whose pattern cannot leave the image (offsets within 13√2)
    // samples four pairs at a time, every coordinate computed as below.
    if (whole && indexable && k.x >= 19.0f && k.y >= 19.0f &&
        k.x + 19.0f <= static_cast<float>(wmax) && k.y + 19.0f <= static_cast<float>(hmax)) {
      const Lanes kx = {k.x, k.x, k.x, k.x}, ky = {k.y, k.y, k.y, k.y};
      const Lanes cv = {c, c, c, c}, sv = {s, s, s, s};
      const auto w = static_cast<std::int32_t>(width);
      for (std::size_t n = 0; n < 256; n += kLanes) {
        const Lanes x1 = load(&columns.x1[n]), y1 = load(&columns.y1[n]);
        const Lanes x2 = load(&columns.x2[n]), y2 = load(&columns.y2[n]);
        const IntLanes ia =
            round_lanes(ky + sv * x1 + cv * y1) * w + round_lanes(kx + cv * x1 - sv * y1);
        const IntLanes iz =
            round_lanes(ky + sv * x2 + cv * y2) * w + round_lanes(kx + cv * x2 - sv * y2);
        for (std::size_t l = 0; l < kLanes; ++l)
          if (b[static_cast<std::size_t>(ia[l])] < b[static_cast<std::size_t>(iz[l])])
            d.words[(n + l) / 64] |= std::uint64_t{1} << ((n + l) % 64);
      }
      return d;
    }
    for (std::size_t n = 0; n < 256; ++n) {
      const auto& p = pattern[n];
      const float a = at(nint(k.x + c * p[0] - s * p[1]), nint(k.y + s * p[0] + c * p[1]));
      const float z = at(nint(k.x + c * p[2] - s * p[3]), nint(k.y + s * p[2] + c * p[3]));
      if (a < z) d.words[n / 64] |= std::uint64_t{1} << (n % 64);
    }
    return d;
  };
  std::vector<Descriptor> out(corners.size());
  photo_util::par_for(
      corners.size(), [&](std::size_t i) { out[i] = one(corners[i]); }, 32);
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> match_descriptors(std::span<const Descriptor> a,
                                                                   std::span<const Descriptor> b,
                                                                   float ratio) {
  constexpr std::uint32_t kNone = 1000;
  std::vector<std::size_t> slot(a.size(), static_cast<std::size_t>(-1));
  photo_util::par_for(
      a.size(),
      [&](std::size_t i) {
        if (b.empty()) return;
        std::uint32_t best = kNone, second = kNone;
        std::size_t best_j = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
          const std::uint32_t d = hamming(a[i], b[j]);
          if (d < best) {
            second = best;
            best = d;
            best_j = j;
          } else if (d < second) {
            second = d;
          }
        }
        if (best >= 81) return;
        if (b.size() >= 2 && static_cast<float>(best) > ratio * static_cast<float>(second)) return;
        std::uint32_t back = kNone;
        std::size_t back_i = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
          const std::uint32_t d = hamming(a[k], b[best_j]);
          if (d < back) {
            back = d;
            back_i = k;
          }
        }
        if (back_i == i) slot[i] = best_j;
      },
      16);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < slot.size(); ++i)
    if (slot[i] != static_cast<std::size_t>(-1)) out.emplace_back(i, slot[i]);
  return out;
}

std::optional<std::vector<double>> least_squares(std::span<const LsRow> rows, std::size_t n) {
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  std::vector<double> v(n, 0.0);
  for (const LsRow& row : rows) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < n; ++k) m[i][k] += row.coefficients[i] * row.coefficients[k];
      v[i] += row.coefficients[i] * row.rhs;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t p = j;
    for (std::size_t k = j + 1; k < n; ++k)
      if (std::abs(m[k][j]) >= std::abs(m[p][j])) p = k;
    if (!(std::abs(m[p][j]) >= 1e-12)) return std::nullopt;
    std::swap(m[j], m[p]);
    std::swap(v[j], v[p]);
    for (std::size_t l = j + 1; l < n; ++l) {
      const double f = m[l][j] / m[j][j];
      for (std::size_t k = j; k < n; ++k) m[l][k] -= f * m[j][k];
      v[l] -= f * v[j];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    double s = v[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= m[i][k] * x[k];
    x[i] = s / m[i][i];
  }
  return x;
}

namespace {

// The similarity s·(p − c) that moves the points' centroid to the origin at mean distance √2.
Homography normaliser(std::span<const Point> pts, std::array<double, 2>& centroid) {
  const double count = static_cast<double>(std::max<std::size_t>(pts.size(), 1));
  double cx = 0.0, cy = 0.0;
  for (const Point& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  cx /= count;
  cy /= count;
  double d = 0.0;
  for (const Point& p : pts) d += std::hypot(p.x - cx, p.y - cy);
  d /= count;
  const double s = d > 1e-12 ? std::numbers::sqrt2 / d : 1.0;
  centroid = {cx, cy};
  return Homography{{s, 0.0, -s * cx, 0.0, s, -s * cy, 0.0, 0.0, 1.0}};
}

}  // namespace

std::optional<Homography> fit(FitModel model, std::span<const Point> src,
                              std::span<const Point> dst) {
  const std::size_t n = std::min(src.size(), dst.size());
  switch (model) {
    case FitModel::Translation: {
      if (src.empty()) return std::nullopt;
      double tx = 0.0, ty = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        tx += dst[k].x - src[k].x;
        ty += dst[k].y - src[k].y;
      }
      const auto len = static_cast<double>(src.size());
      return Homography{{1.0, 0.0, tx / len, 0.0, 1.0, ty / len, 0.0, 0.0, 1.0}};
    }
    case FitModel::Similarity: {
      if (src.size() < 2) return std::nullopt;
      std::vector<LsRow> rows;
      rows.reserve(2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        rows.push_back({{src[k].x, -src[k].y, 1.0, 0.0}, dst[k].x});
        rows.push_back({{src[k].y, src[k].x, 0.0, 1.0}, dst[k].y});
      }
      const auto x = least_squares(rows, 4);
      if (!x) return std::nullopt;
      const auto& p = *x;
      return Homography{{p[0], -p[1], p[2], p[1], p[0], p[3], 0.0, 0.0, 1.0}};
    }
    case FitModel::Projective:
    default: {
      if (src.size() < 4) return std::nullopt;
      std::array<double, 2> sc{}, dc{};
      const Homography ts = normaliser(src, sc);
      const Homography td = normaliser(dst, dc);
      std::vector<LsRow> rows;
      rows.reserve(2 * n);
      for (std::size_t k = 0; k < n; ++k) {
        const Point s{ts.h[0] * (src[k].x - sc[0]), ts.h[0] * (src[k].y - sc[1])};
        const Point d{td.h[0] * (dst[k].x - dc[0]), td.h[0] * (dst[k].y - dc[1])};
        rows.push_back({{s.x, s.y, 1.0, 0.0, 0.0, 0.0, -d.x * s.x, -d.x * s.y}, d.x});
        rows.push_back({{0.0, 0.0, 0.0, s.x, s.y, 1.0, -d.y * s.x, -d.y * s.y}, d.y});
      }
      const auto x = least_squares(rows, 8);
      if (!x) return std::nullopt;
      const auto& p = *x;
      const Homography hn{{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1.0}};
      const auto td_inv = Homography::inverse(td);
      if (!td_inv) return std::nullopt;
      Homography h = Homography::mul(Homography::mul(*td_inv, hn), ts);
      const double last = h.h[8];
      if (!(std::abs(last) > 1e-12)) return std::nullopt;
      for (double& v : h.h) v /= last;
      return h;
    }
  }
}

}  // namespace corvanthel_algo::features
