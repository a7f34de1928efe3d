// Filtered resize: separable kernels that widen when an axis shrinks, edge-clamped taps and
// bands of output rows on the TBB pool.
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <numbers>
#include <span>
#include <vector>

#include "corvanthel_algo/resample.hpp"

namespace corvanthel_algo::resample {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

namespace {

// Radius of the kernel at scale 1, in source pixels.
double radius(Method method) {
  switch (method) {
    case Method::Nearest: return 0.5;
    case Method::Bilinear: return 1.0;
    case Method::Bicubic: return 2.0;
    case Method::Lanczos: return 3.0;
    case Method::PreserveDetails: return 4.0;
  }
  return 2.0;
}

double sinc(double x) {
  if (x == 0) return 1.0;
  // Zero crossings exactly, so that an unscaled axis copies its pixels bit for bit.
  if (x == std::round(x)) return 0.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double kernel(Method method, double d) {
  const double x = std::abs(d);
  switch (method) {
    case Method::Nearest:
    case Method::Bilinear: return x < 1 ? 1 - x : 0;
    case Method::Bicubic:
      if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
      if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
      return 0;
    case Method::Lanczos: return x < 3 ? sinc(x) * sinc(x / 3) : 0;
    case Method::PreserveDetails: return x < 4 ? sinc(x) * sinc(x / 4) : 0;
  }
  return 0;
}

// The taps of every output position along one axis: output i reads source indices
// index[start[i]] … index[start[i + 1] − 1] with their weights (normalised, summing to 1).
struct Taps {
  std::vector<std::size_t> start;
  std::vector<std::int32_t> index;
  std::vector<float> weight;
  std::int32_t lo = 0, hi = 0;  // smallest and one past the largest index read
};

Taps make_taps(Method method, double scale, std::int32_t out0, std::int32_t out1, std::int32_t c0,
               std::int32_t c1) {
  Taps t;
  t.lo = c1;
  t.hi = c0;
  const std::size_t n = static_cast<std::size_t>(std::int64_t{out1} - out0);
  t.start.reserve(n + 1);
  t.start.push_back(0);
  const double f = std::min(scale, 1.0);
  const double support = radius(method) / f;
  std::vector<double> w;
  std::vector<std::int32_t> at;
  for (std::int64_t o = out0; o < out1; ++o) {
    const auto clamp_index = [&](double i) {
      return static_cast<std::int32_t>(
          std::clamp(i, static_cast<double>(c0), static_cast<double>(c1) - 1));
    };
    w.clear();
    at.clear();
    if (method == Method::Nearest) {
      at.push_back(clamp_index(std::floor((static_cast<double>(o) + 0.5) / scale)));
      w.push_back(1.0);
    } else {
      const double u = (static_cast<double>(o) + 0.5) / scale - 0.5;
      double sum = 0;
      for (double i = std::ceil(u - support); i <= std::floor(u + support); ++i) {
        const double k = kernel(method, (i - u) * f);
        if (k == 0) continue;
        const std::int32_t j = clamp_index(i);
        // Taps clamped onto one edge pixel read it once.
        if (!at.empty() && at.back() == j) {
          w.back() += k;
        } else {
          at.push_back(j);
          w.push_back(k);
        }
        sum += k;
      }
      if (at.empty() || sum == 0) {
        at.assign(1, clamp_index(std::floor(u + 0.5)));
        w.assign(1, 1.0);
        sum = 1;
      }
      for (double& v : w) v /= sum;
    }
    for (std::size_t k = 0; k < at.size(); ++k) {
      t.index.push_back(at[k]);
      t.weight.push_back(static_cast<float>(w[k]));
      t.lo = std::min(t.lo, at[k]);
      t.hi = std::max(t.hi, at[k] + 1);
    }
    t.start.push_back(t.index.size());
  }
  return t;
}

// One source row (premultiplied, starting at index `taps.lo`) filtered into `dw` output pixels
// of `n` samples. The sample count is a template argument for the common layouts.
template <std::size_t N>
void horizontal_n(const Taps& taps, const float* src, std::size_t dw, float* out) {
  for (std::size_t x = 0; x < dw; ++x) {
    float acc[N] = {};
    for (std::size_t k = taps.start[x]; k < taps.start[x + 1]; ++k) {
      const float* px = src + static_cast<std::size_t>(taps.index[k] - taps.lo) * N;
      const float w = taps.weight[k];
      for (std::size_t ch = 0; ch < N; ++ch) acc[ch] += w * px[ch];
    }
    for (std::size_t ch = 0; ch < N; ++ch) out[x * N + ch] = acc[ch];
  }
}

void horizontal(const Taps& taps, const float* src, std::size_t n, std::size_t dw, float* out) {
  switch (n) {
    case 1: return horizontal_n<1>(taps, src, dw, out);
    case 2: return horizontal_n<2>(taps, src, dw, out);
    case 3: return horizontal_n<3>(taps, src, dw, out);
    case 4: return horizontal_n<4>(taps, src, dw, out);
    case 5: return horizontal_n<5>(taps, src, dw, out);
    default: break;
  }
  std::fill(out, out + dw * n, 0.0f);
  for (std::size_t x = 0; x < dw; ++x)
    for (std::size_t k = taps.start[x]; k < taps.start[x + 1]; ++k) {
      const float* px = src + static_cast<std::size_t>(taps.index[k] - taps.lo) * n;
      for (std::size_t ch = 0; ch < n; ++ch) out[x * n + ch] += taps.weight[k] * px[ch];
    }
}

// v scaled, snapped to a whole number when rounding error is all that separates them.
double scaled(std::int64_t v, double scale) {
  const double s = static_cast<double>(v) * scale;
  const double r = std::round(s);
  return std::abs(s - r) <= 1e-9 * std::max(1.0, std::abs(s)) ? r : s;
}

std::int32_t to_coord(double v) {
  constexpr double kLimit = 1073741824.0;  // 2^30: room on both sides of any 32-bit span
  return static_cast<std::int32_t>(std::clamp(v, -kLimit, kLimit));
}

// The output span along one axis: positions whose kernel reaches the content [b0, b1), inside
// the scaled clamp span [c0, c1).
std::pair<std::int32_t, std::int32_t> out_span(Method method, double scale, std::int32_t b0,
                                               std::int32_t b1, std::int32_t c0, std::int32_t c1) {
  const double reach = radius(method) / std::min(scale, 1.0);
  double lo = std::floor((static_cast<double>(b0) + 0.5 - reach) * scale - 0.5);
  double hi = std::ceil((static_cast<double>(b1) - 0.5 + reach) * scale - 0.5) + 1;
  lo = std::max(lo, std::floor(scaled(c0, scale)));
  hi = std::min(hi, std::ceil(scaled(c1, scale)));
  return {to_coord(lo), to_coord(std::max(lo, hi))};
}

}  // namespace

std::string_view name(Method method) {
  switch (method) {
    case Method::Nearest: return "nearest";
    case Method::Bilinear: return "bilinear";
    case Method::Bicubic: return "bicubic";
    case Method::Lanczos: return "lanczos";
    case Method::PreserveDetails: return "preserveDetails";
  }
  return "bicubic";
}

Surface resize(const Surface& surface, Method method, const std::optional<Rect>& clamp, double fx,
               double fy) {
  const auto& format = surface.format();
  Surface out = Surface::with_default_bytes(format, surface.default_bytes());
  const Rect b = surface.content_bounds();
  if (b.is_empty() || !(fx > 0) || !(fy > 0) || !std::isfinite(fx) || !std::isfinite(fy))
    return out;
  const Rect c = clamp && !clamp->is_empty() ? *clamp : b;

  const auto [dx0, dx1] = out_span(method, fx, b.x0, b.x1, c.x0, c.x1);
  const auto [dy0, dy1] = out_span(method, fy, b.y0, b.y1, c.y0, c.y1);
  if (dx1 <= dx0 || dy1 <= dy0) return out;
  const Taps cols = make_taps(method, fx, dx0, dx1, c.x0, c.x1);
  const Taps rows = make_taps(method, fy, dy0, dy1, c.y0, c.y1);

  const std::size_t n = format.samples_per_pixel();
  const bool alpha = format.alpha;
  const bool clamp01 = format.sample != corvanthel_color::SampleType::F32;
  const std::size_t dw = static_cast<std::size_t>(std::int64_t{dx1} - dx0);
  const std::size_t sw = static_cast<std::size_t>(std::int64_t{cols.hi} - cols.lo);

  // Output rows per band: as many as keep a band's horizontally filtered source rows within 8 MiB
  // (one such buffer per worker).
  const double src_per_out = 1.0 / fy;
  const double reach = 2 * radius(method) / std::min(fy, 1.0) + 2;
  const double row_bytes = static_cast<double>(dw * n * sizeof(float));
  std::size_t band = 256;
  while (band > 1 &&
         (static_cast<double>(band) * src_per_out + reach) * row_bytes > 8.0 * 1024 * 1024)
    band /= 2;

  // Each worker keeps its buffers across the bands it takes; every element is written before
  // it is read, so growing them is the only fill.
  struct Scratch {
    std::vector<float> src, inter, result;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;

  // Output rows r0 … r1 − 1 (offsets from dy0) into `target`.
  const auto band_rows = [&](std::size_t r0, std::size_t r1, Scratch& local, Surface& target) {
    std::vector<float>& src = local.src;
    std::vector<float>& inter = local.inter;
    std::vector<float>& result = local.result;
    std::int32_t lo = rows.index[rows.start[r0]], hi = lo + 1;
    for (std::size_t k = rows.start[r0]; k < rows.start[r1]; ++k) {
      lo = std::min(lo, rows.index[k]);
      hi = std::max(hi, rows.index[k] + 1);
    }
    // Horizontal pass: each source row of the band filtered into `dw` premultiplied pixels.
    const std::size_t rows_in = static_cast<std::size_t>(std::int64_t{hi} - lo);
    const std::size_t stride = dw * n;
    inter.resize(rows_in * stride);
    for (std::size_t r = 0; r < rows_in; ++r) {
      const std::int32_t y = lo + static_cast<std::int32_t>(r);
      surface.read_region_into(Rect{cols.lo, y, cols.hi, y + 1}, src);
      if (alpha)
        for (std::size_t p = 0; p < sw; ++p)
          for (std::size_t ch = 0; ch + 1 < n; ++ch) src[p * n + ch] *= src[p * n + n - 1];
      horizontal(cols, src.data(), n, dw, &inter[r * stride]);
    }
    // Vertical pass row by row (each tap adds a whole filtered row), then straight colour.
    result.resize((r1 - r0) * stride);
    for (std::size_t y = r0; y < r1; ++y) {
      float* o = &result[(y - r0) * stride];
      std::fill(o, o + stride, 0.0f);
      for (std::size_t k = rows.start[y]; k < rows.start[y + 1]; ++k) {
        const float* in = &inter[static_cast<std::size_t>(rows.index[k] - lo) * stride];
        const float w = rows.weight[k];
        for (std::size_t i = 0; i < stride; ++i) o[i] += w * in[i];
      }
      for (std::size_t x = 0; x < dw; ++x) {
        float* px = o + x * n;
        const float a = alpha ? std::clamp(px[n - 1], 0.0f, 1.0f) : 1.0f;
        for (std::size_t ch = 0; ch < n; ++ch) {
          float v = px[ch];
          if (alpha && ch + 1 == n) {
            v = a;
          } else if (alpha) {
            // Below a millionth of coverage a colour is only the ringing of the kernel.
            v = a > 1e-6f ? v / a : 0.0f;
          }
          if (clamp01) v = std::clamp(v, 0.0f, 1.0f);
          px[ch] = v;
        }
      }
    }
    target.write_region(
        Rect{dx0, dy0 + static_cast<std::int32_t>(r0), dx1, dy0 + static_cast<std::int32_t>(r1)},
        std::span<const float>(result.data(), (r1 - r0) * stride));
  };

  // Work units are rows of tiles, so that each unit fills tiles of its own, which join the
  // result under a lock without copying pixels.
  const std::int64_t first_tile = dy0 >> corvanthel_geom::kTileShift;
  const std::int64_t last_tile = (dy1 - 1) >> corvanthel_geom::kTileShift;
  std::mutex join_lock;
  tbb::parallel_for(
      tbb::blocked_range<std::int64_t>(first_tile, last_tile + 1, 1),
      [&](const tbb::blocked_range<std::int64_t>& range) {
        Scratch& local = scratch.local();
        for (std::int64_t t = range.begin(); t != range.end(); ++t) {
          const std::int64_t top = std::max<std::int64_t>(dy0, t * corvanthel_geom::kTileSize);
          const std::int64_t bottom =
              std::min<std::int64_t>(dy1, (t + 1) * corvanthel_geom::kTileSize);
          Surface part = Surface::with_default_bytes(format, surface.default_bytes());
          for (std::int64_t r = top; r < bottom; r += static_cast<std::int64_t>(band))
            band_rows(
                static_cast<std::size_t>(r - dy0),
                static_cast<std::size_t>(
                    std::min<std::int64_t>(bottom, r + static_cast<std::int64_t>(band)) - dy0),
                local, part);
          // Tiles the content never reached hold only the default: not kept.
          part.prune();
          const std::lock_guard lock(join_lock);
          for (const auto& [coord, tile] : part.tiles()) out.set_tile(coord, tile);
        }
      });
  return out;
}

}  // namespace corvanthel_algo::resample
