#include "corvanthel_compose/fx_blur.hpp"

// Vectors of four doubles pass only between internal helpers of this file, so the compiler's
// note that their calling convention differs with AVX does not apply (reported at the end of the
// file, so it is silenced for the whole of it).
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_base/simd_level.hpp"
#include "corvanthel_compose/distance.hpp"
#include "fx_blur_simd.hpp"

namespace corvanthel_compose::effects {

namespace blur_kernels {

Kernels kernels_base() { return {4, 4, tent_rows<4>, tent_columns<4>, "base"}; }

namespace {

// 2 AVX-512, 1 AVX2, 0 the portable code.
int best_level() {
  switch (corvanthel_base::simd::level()) {
    case corvanthel_base::simd::Level::Avx512: return 2;
    case corvanthel_base::simd::Level::Avx2: return 1;
    default: return 0;
  }
}

std::atomic<int>& level_cell() {
  static std::atomic<int> level{best_level()};
  return level;
}

}  // namespace

void force_level(int level) {
  level_cell().store(std::clamp(level, 0, best_level()), std::memory_order_relaxed);
}

const char* level_name() { return kernels().name; }

Kernels kernels() {
  switch (level_cell().load(std::memory_order_relaxed)) {
    case 2: return kernels_avx512();
    case 1: return kernels_avx2();
    default: return kernels_base();
  }
}

}  // namespace blur_kernels

namespace {

using blur_kernels::Box;

// The widest softening: an effect's maps reach at most 514 pixels past its layer, so sizes far
// beyond it are no effect a person can make or see, while the running sums' lines grow with the
// width (a size of 1e10 from a hostile file or request asked for 68 GB).
constexpr float kWidestTent = 4096.0f;

Box box_of(float width) {
  const float s = std::isnan(width) ? 1.0f : std::clamp(width, 1.0f, kWidestTent);
  const float h = s / 2.0f;
  const float m = std::max(std::ceil(h - 0.5f), 0.0f);
  const float f = std::clamp(h - (m - 0.5f), 0.0f, 1.0f);
  return {s, h, f, static_cast<std::int64_t>(m)};
}

// Four lines side by side, one in each lane: every lane performs exactly the scalar steps of
// `box_line` and `tent_fast` (no reassociation, no fused operations), so four rows are blurred
// at once with results identical to one row at a time.
using D4 = double __attribute__((vector_size(32)));

void box_line4(const D4* L, std::int64_t n, std::int64_t a, D4* out, std::int64_t count,
               const Box& b) {
  const auto in = [&](std::int64_t i) { return (i < 0 || i >= n) ? D4{} : L[i]; };
  if (b.m == 0) {
    for (std::int64_t k = 0; k < count; ++k) out[k] = in(a + k);
    return;
  }
  const std::int64_t m = b.m;
  const double f = b.f, s = b.s;
  D4 sum = {};
  for (std::int64_t j = -(m - 1); j <= m - 1; ++j) sum += in(a + j);
  const std::int64_t lo = std::clamp<std::int64_t>(m - a, 0, count);
  const std::int64_t hi = std::clamp<std::int64_t>(n - m - a - 1, lo, count);
  const auto step = [&](std::int64_t k) {
    const std::int64_t c = a + k;
    out[k] = (sum + f * (in(c - m) + in(c + m))) / s;
    sum += in(c + m) - in(c - m + 1);
  };
  std::int64_t k = 0;
  for (; k < lo; ++k) step(k);
  for (; k < hi; ++k) {
    const std::int64_t c = a + k;
    out[k] = (sum + f * (L[c - m] + L[c + m])) / s;
    sum += L[c + m] - L[c - m + 1];
  }
  for (; k < count; ++k) step(k);
}

// `tent_fast` of the four rows of length `n` starting at `src`, `e` apart, into `dst` likewise.
void tent_rows4(const float* src, float* dst, std::size_t n, std::size_t e, float width) {
  const Box b = box_of(width);
  thread_local std::vector<D4> row, mid, res;
  row.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    row[i] = D4{src[i], src[e + i], src[2 * e + i], src[3 * e + i]};
  const auto wide = static_cast<std::int64_t>(n) + 2 * b.m;
  mid.resize(static_cast<std::size_t>(wide));
  res.resize(n);
  box_line4(row.data(), static_cast<std::int64_t>(n), -b.m, mid.data(), wide, b);
  box_line4(mid.data(), wide, b.m, res.data(), static_cast<std::int64_t>(n), b);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t i = 0; i < n; ++i) dst[r * e + i] = static_cast<float>(res[i][r]);
}

void rows_serial(std::span<const float> src, std::span<float> dst, std::size_t e, float width) {
  std::size_t at = 0;
  for (; at + 4 * e <= src.size() && at + 4 * e <= dst.size(); at += 4 * e)
    tent_rows4(src.data() + at, dst.data() + at, e, e, width);
  for (; at < src.size() && at < dst.size(); at += e) {
    const std::size_t n = std::min(e, src.size() - at), nd = std::min(e, dst.size() - at);
    tent_fast(src.subspan(at, n), dst.subspan(at, nd), width);
  }
}

// Doubles for a kernel's lines, aligned to 256 bytes: the widest kernels keep their lines as
// vectors of 32 doubles, a type aligned to its size.
class Scratch {
 public:
  explicit Scratch(std::size_t n) : v_(n + 32) {}
  double* data() {
    const auto at = reinterpret_cast<std::uintptr_t>(v_.data());
    return v_.data() + ((256 - at % 256) % 256) / sizeof(double);
  }

 private:
  std::vector<double> v_;
};

// Runs f(begin, end) over [0, count) cut into one band per thread, on at most `processors`
// (and 16) threads of their own joined before the return; a failure in a band becomes a panic.
template <typename F>
void spread(std::size_t count, unsigned processors, const F& f) {
  const std::size_t T = std::min<std::size_t>({processors, 16, count});
  if (T <= 1) {
    f(0, count);
    return;
  }
  const std::size_t band = (count + T - 1) / T;
  const std::size_t bands = (count + band - 1) / band;
  std::vector<std::exception_ptr> failures(bands);
  {
    std::vector<std::jthread> threads;
    threads.reserve(bands);
    for (std::size_t k = 0; k < bands; ++k) {
      threads.emplace_back([&, k] {
        try {
          f(k * band, std::min(count, (k + 1) * band));
        } catch (...) {
          failures[k] = std::current_exception();
        }
      });
    }
  }
  for (const auto& e : failures)
    if (e) throw corvanthel_base::Panic("a band of an effect blur failed");
}

}  // namespace

Map Map::filled(std::uint32_t width, std::uint32_t height, float v) {
  return Map{std::vector<float>(std::size_t(width) * height, v), width, height};
}

Map Map::shifted(float dx, float dy, float fill) const {
  Map out{std::vector<float>(data.size()), width, height};
  const std::int64_t W = width, H = height;
  const float fdx = std::floor(dx), fdy = std::floor(dy);
  const float fx = dx - fdx, fy = dy - fdy;
  // Shifts far beyond the map read only fill; clamp keeps the integer arithmetic in range.
  const std::int64_t tx = static_cast<std::int64_t>(std::clamp(fdx, -1e9f, 1e9f));
  const std::int64_t ty = static_cast<std::int64_t>(std::clamp(fdy, -1e9f, 1e9f));
  const auto src = [&](std::int64_t x, std::int64_t y) {
    return (x < 0 || y < 0 || x >= W || y >= H) ? fill : data[std::size_t(y * W + x)];
  };
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    std::fill(out.data.begin(), out.data.end(), fill);
    return out;
  }
  for (std::int64_t y = 0; y < H; ++y)
    for (std::int64_t x = 0; x < W; ++x) {
      const std::int64_t sx = x - tx, sy = y - ty;
      float v;
      if (fx == 0.0f && fy == 0.0f) {
        v = src(sx, sy);
      } else {
        const float A = src(sx, sy), B = src(sx - 1, sy), C = src(sx, sy - 1),
                    D = src(sx - 1, sy - 1);
        v = (1.0f - fy) * ((1.0f - fx) * A + fx * B) + fy * ((1.0f - fx) * C + fx * D);
      }
      out.data[std::size_t(y * W + x)] = v;
    }
  return out;
}

TentKernel tent_kernel(float width) {
  const Box b = box_of(width);
  const float h = static_cast<float>(b.h);
  std::vector<float> box;
  float sum = 0.0f;
  for (std::int64_t k = -b.m; k <= b.m; ++k) {
    const float kf = static_cast<float>(k);
    const float w = std::max(std::min(kf + 0.5f, h) - std::max(kf - 0.5f, -h), 0.0f);
    box.push_back(w);
    sum += w;
  }
  for (float& w : box) w /= sum;
  TentKernel t;
  t.radius = static_cast<std::int32_t>(2 * b.m);
  t.weights.assign(std::size_t(4 * b.m + 1), 0.0f);
  for (std::size_t i = 0; i < box.size(); ++i)
    for (std::size_t j = 0; j < box.size(); ++j) t.weights[i + j] += box[i] * box[j];
  return t;
}

void box_line(std::span<const double> line, std::int64_t a, std::span<double> out, float width) {
  const Box b = box_of(width);
  const std::int64_t n = static_cast<std::int64_t>(line.size());
  const double* L = line.data();
  const auto in = [&](std::int64_t i) { return (i < 0 || i >= n) ? 0.0 : L[i]; };
  const std::int64_t count = static_cast<std::int64_t>(out.size());
  if (b.m == 0) {
    for (std::int64_t k = 0; k < count; ++k) out[std::size_t(k)] = in(a + k);
    return;
  }
  const std::int64_t m = b.m;
  double sum = 0.0;
  for (std::int64_t j = -(m - 1); j <= m - 1; ++j) sum += in(a + j);
  // Outputs whose taps all lie inside the line need no bounds checks.
  const std::int64_t lo = std::clamp<std::int64_t>(m - a, 0, count);
  const std::int64_t hi = std::clamp<std::int64_t>(n - m - a - 1, lo, count);
  const auto step = [&](std::int64_t k) {
    const std::int64_t c = a + k;
    out[std::size_t(k)] = (sum + b.f * (in(c - m) + in(c + m))) / b.s;
    sum += in(c + m) - in(c - m + 1);
  };
  std::int64_t k = 0;
  for (; k < lo; ++k) step(k);
  double* o = out.data();
  for (; k < hi; ++k) {
    const std::int64_t c = a + k;
    o[k] = (sum + b.f * (L[c - m] + L[c + m])) / b.s;
    sum += L[c + m] - L[c - m + 1];
  }
  for (; k < count; ++k) step(k);
}

void tent_fast(std::span<const float> src, std::span<float> dst, float width) {
  const Box b = box_of(width);
  const std::size_t n = src.size();
  thread_local std::vector<double> row, mid, res;
  row.assign(src.begin(), src.end());
  mid.resize(n + 2 * std::size_t(b.m));
  res.resize(n);
  box_line(row, -b.m, mid, width);
  box_line(mid, b.m, res, width);
  const std::size_t k = std::min(n, dst.size());
  for (std::size_t i = 0; i < k; ++i) dst[i] = static_cast<float>(res[i]);
}

void rows_par(std::span<const float> src, std::span<float> dst, std::size_t e, float width) {
  rows_par(src, dst, e, width, corvanthel_base::usable_processors());
}

void rows_par(std::span<const float> src, std::span<float> dst, std::size_t e, float width,
              unsigned processors) {
  if (e == 0) return;
  if (src.size() < 65536 || processors <= 1) {
    rows_serial(src, dst, e, width);
    return;
  }
  const std::size_t rows = (std::min(src.size(), dst.size()) + e - 1) / e;
  spread(rows, processors, [&](std::size_t r0, std::size_t r1) {
    const std::size_t at = r0 * e;
    rows_serial(src.subspan(at, std::min((r1 - r0) * e, src.size() - at)),
                dst.subspan(at, std::min((r1 - r0) * e, dst.size() - at)), e, width);
  });
}

std::vector<float> transpose_map(std::span<const float> values, std::uint32_t width,
                                 std::uint32_t height) {
  std::vector<float> out(std::size_t(width) * height);
  transpose_into(values, out, width, height);
  return out;
}

namespace {

// The largest magnitude among the values, 0 for none; NaNs are passed over. Eight running
// maxima, which the compiler keeps in registers and vectorises (a maximum does not depend on
// the order in which values are taken).
float peak_magnitude(std::span<const float> values) {
  float lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= values.size(); i += 8)
    for (std::size_t k = 0; k < 8; ++k) {
      const float a = std::abs(values[i + k]);
      lanes[k] = lanes[k] < a ? a : lanes[k];
    }
  float peak = 0.0f;
  for (; i < values.size(); ++i) peak = std::max(peak, std::abs(values[i]));
  for (const float l : lanes) peak = std::max(peak, l);
  return peak;
}

// Values of a magnitude below `residue` become 0, four at a time: each value is kept under the
// mask of |v| not below the residue (which keeps a NaN, as the plain comparison does).
void clear_residues(std::span<float> values, float residue) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 r = _mm_set1_ps(residue);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; i + 4 <= values.size(); i += 4) {
    const __m128 v = _mm_loadu_ps(values.data() + i);
    const __m128 keep = _mm_cmpnlt_ps(_mm_and_ps(v, magnitude), r);
    _mm_storeu_ps(values.data() + i, _mm_and_ps(v, keep));
  }
#endif
  for (; i < values.size(); ++i) values[i] = std::abs(values[i]) < residue ? 0.0f : values[i];
}

}  // namespace

void transpose_into(std::span<const float> values, std::span<float> out, std::uint32_t width,
                    std::uint32_t height) {
  const std::size_t W = width, H = height;
  constexpr std::size_t B = 32;
  for (std::size_t by = 0; by < H; by += B)
    for (std::size_t bx = 0; bx < W; bx += B) {
      const std::size_t ey = std::min(by + B, H), ex = std::min(bx + B, W);
      for (std::size_t y = by; y < ey; ++y)
        for (std::size_t x = bx; x < ex; ++x) out[x * H + y] = values[y * W + x];
    }
}

void tent(Map& map, float width) { tent(map, width, corvanthel_base::usable_processors()); }

void tent(Map& map, float width, unsigned processors) {
  const Box b = box_of(width);
  if (b.m == 0 || map.data.empty()) return;
  // Rows, then columns, each in place in the map's own rows (no transposition, no second
  // plane): a kernel takes a group of rows or a strip of columns into its own lines before it
  // writes them back. Groups of rows and strips of columns go through the widest vector
  // kernels the processor runs, the rows and columns left over through `tent_fast`.
  const blur_kernels::Kernels k = blur_kernels::kernels();
  const std::size_t W = map.width, H = map.height, L = k.lanes, C = k.column_lanes;
  float* const plane = map.data.data();
  const std::size_t row_groups = H / L, strips = W / C;
  const bool threads = map.data.size() >= 65536;
  // The largest magnitude of the map before the blur, each band of rows measuring its own rows
  // as it takes them.
  std::vector<float> peaks(row_groups + 1, 0.0f);
  spread(row_groups + (H % L != 0), threads ? processors : 1, [&](std::size_t g0, std::size_t g1) {
    // The kernel measures the rows as it reads them.
    float peak = 0.0f;
    const std::size_t full = std::min(g1, row_groups);
    if (g0 < full) {
      Scratch scratch(blur_kernels::rows_scratch(W, b.m, L));
      peak = k.rows(plane, plane, W, g0 * L, full * L, b, scratch.data());
    }
    if (g1 > row_groups) {
      peak = std::max(peak, peak_magnitude(std::span<const float>(plane + row_groups * L * W,
                                                                  (H - row_groups * L) * W)));
      for (std::size_t y = row_groups * L; y < H; ++y)
        tent_fast(std::span<const float>(plane + y * W, W), std::span<float>(plane + y * W, W),
                  width);
    }
    peaks[g0] = peak;
  });
  // Where every value within the tent's reach is 0 the exact blur is 0, but the running sums
  // leave the rounding of what they have passed (of the order of 1e-17 of the largest value).
  // Far below anything a map can show, a residue is still not 0, and a strength above 0 is what
  // makes a blend take a Lab document's colours into the screen's range: residues become 0,
  // each value cleared as the column pass writes it, when it is final.
  const float residue = *std::max_element(peaks.begin(), peaks.end()) * 0x1p-36f;
  spread(strips + (W % C != 0), threads ? processors : 1, [&](std::size_t s0, std::size_t s1) {
    const std::size_t full = std::min(s1, strips);
    if (s0 < full) {
      Scratch scratch(blur_kernels::columns_scratch(b.m, C));
      k.columns(plane, plane, W, H, s0 * C, full * C, b, scratch.data(), residue);
    }
    if (s1 > strips) {
      std::vector<float> column(H), out(H);
      for (std::size_t x = strips * C; x < W; ++x) {
        for (std::size_t y = 0; y < H; ++y) column[y] = plane[y * W + x];
        tent_fast(column, out, width);
        for (std::size_t y = 0; y < H; ++y) plane[y * W + x] = out[y];
      }
    }
    // The strips' kernel clears as it writes; the columns past the last strip are cleared here.
    if (s1 > strips)
      for (std::size_t y = 0; y < H; ++y)
        clear_residues(std::span<float>(plane + y * W + strips * C, W - strips * C), residue);
  });
}

Map dilate(const Map& map, float r) {
  if (r <= 0.0f) return map;
  const std::vector<float> d = dist_outside_by(map, true);
  Map out = map;
  for (std::size_t i = 0; i < out.data.size(); ++i) {
    const float v = map.data[i];
    out.data[i] =
        d[i] < 0.0f ? std::min(v + r, 1.0f) : std::max(v, std::clamp(r + 0.5f - d[i], 0.0f, 1.0f));
  }
  return out;
}

}  // namespace corvanthel_compose::effects
