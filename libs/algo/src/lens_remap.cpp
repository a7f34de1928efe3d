// Lens remapping: every output pixel samples the source where the lens map sends it, each colour
// channel at its own point, with the vignette gain and the edge mode's coverage. Blocks of
// 64 × 64 output pixels run in parallel, each reading only the source region its samples need.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "corvanthel_algo/lens.hpp"
#include "corvanthel_raster/pixel.hpp"

namespace corvanthel_algo::lens {

namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::ColorMode;
using corvanthel_raster::PixelFormat;
using corvanthel_raster::SampleType;
using corvanthel_raster::Surface;

constexpr std::int32_t kBlock = 64;

// Four floats that the compiler keeps in one vector register.
typedef float Lanes __attribute__((vector_size(16)));

// The Catmull-Rom weights of the taps at offsets −1, 0, 1 and 2 (−0.5t³ + t² − 0.5t,
// 1.5t³ − 2.5t² + 1, −1.5t³ + 2t² + 0.5t, 0.5t³ − 0.5t²), all four at once by Horner's rule.
[[gnu::always_inline]] inline Lanes cubic_lanes(float t) {
  constexpr Lanes a{-0.5f, 1.5f, -1.5f, 0.5f}, b{1.0f, -2.5f, 2.0f, -0.5f}, c{-0.5f, 0.0f, 0.5f, 0.0f},
      d{0.0f, 1.0f, 0.0f, 0.0f};
  return ((a * t + b) * t + c) * t + d;
}

[[gnu::always_inline]] inline Lanes load_lanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The source values of one block's region, one plane per sample (so that the four taps of a
// row are adjacent), premultiplied when the source has alpha.
struct Region {
  Rect rect;
  std::size_t width = 0;  // pixels per row
  std::size_t plane = 0;  // values per plane
  std::vector<float> planes;
  Rect source;  // the rectangle sampling is clamped to

  // The 4 × 4 taps of the photo point (x, y) and their Catmull-Rom weights: the plane offset of
  // the top-left tap when all sixteen lie inside the region, else the offsets of their rows and
  // columns clamped into it.
  // Left uninitialised on purpose: a point inside the region sets only `origin`, and this is
  // made three times for every pixel.
  struct Taps {
    bool inside;
    std::size_t origin;
    std::array<std::size_t, 4> rows, cols;
    Lanes wx, wy;
  };
  [[gnu::always_inline]] [[nodiscard]] Taps taps(double x, double y) const {
    const double xc = std::clamp(x - 0.5, double(source.x0), double(source.x1) - 1.0);
    const double yc = std::clamp(y - 0.5, double(source.y0), double(source.y1) - 1.0);
    // The floor, by truncation corrected below zero.
    auto ix = static_cast<std::int32_t>(xc), iy = static_cast<std::int32_t>(yc);
    ix -= double(ix) > xc;
    iy -= double(iy) > yc;
    Taps t;
    t.inside = false;
    t.wx = cubic_lanes(static_cast<float>(xc - double(ix)));
    t.wy = cubic_lanes(static_cast<float>(yc - double(iy)));
    if (ix - 1 >= rect.x0 && ix + 2 < rect.x1 && iy - 1 >= rect.y0 && iy + 2 < rect.y1) {
      // Inside the region, as nearly every point is: no clamping.
      t.inside = true;
      t.origin = std::size_t(iy - 1 - rect.y0) * width + std::size_t(ix - 1 - rect.x0);
      return t;
    }
    for (int k = 0; k < 4; ++k) {
      t.rows[k] = std::size_t(std::clamp(iy - 1 + k, rect.y0, rect.y1 - 1) - rect.y0) * width;
      t.cols[k] = std::size_t(std::clamp(ix - 1 + k, rect.x0, rect.x1 - 1) - rect.x0);
    }
    return t;
  }
  // The bicubic values of samples 0, 1 and 2, each at its own point, the three sets of taps
  // worked out together in single precision relative to the region (exact to far below a
  // pixel there); false, with nothing written, unless all the taps lie inside the region.
  [[gnu::always_inline]] bool three(const Point* const (&at)[3], float (&out)[3]) const {
    const double lo_x = rect.x0 + 1.0, hi_x = rect.x1 - 2.0, lo_y = rect.y0 + 1.0, hi_y = rect.y1 - 2.0;
    for (const Point* p : at) {
      const double x = p->x - 0.5, y = p->y - 0.5;
      // Also false for NaN.
      if (!(x >= lo_x && x < hi_x && y >= lo_y && y < hi_y)) return false;
    }
    typedef std::int32_t Ints __attribute__((vector_size(16)));
    const Lanes x = {static_cast<float>(at[0]->x - 0.5 - rect.x0), static_cast<float>(at[1]->x - 0.5 - rect.x0),
                     static_cast<float>(at[2]->x - 0.5 - rect.x0), 1.0f};
    const Lanes y = {static_cast<float>(at[0]->y - 0.5 - rect.y0), static_cast<float>(at[1]->y - 0.5 - rect.y0),
                     static_cast<float>(at[2]->y - 0.5 - rect.y0), 1.0f};
    // Positive, so truncation is the floor.
    const Ints ix = __builtin_convertvector(x, Ints), iy = __builtin_convertvector(y, Ints);
    const Lanes tx = x - __builtin_convertvector(ix, Lanes), ty = y - __builtin_convertvector(iy, Lanes);
    // The weight of each tap offset, lane by lane (one lane a channel), by the Horner form of
    // `cubic_lanes`.
    const auto weight = [](const Lanes& t, float a, float b, float c, float d) { return ((a * t + b) * t + c) * t + d; };
    const Lanes x0 = weight(tx, -0.5f, 1.0f, -0.5f, 0.0f), x1 = weight(tx, 1.5f, -2.5f, 0.0f, 1.0f),
                x2 = weight(tx, -1.5f, 2.0f, 0.5f, 0.0f), x3 = weight(tx, 0.5f, -0.5f, 0.0f, 0.0f);
    const Lanes y0 = weight(ty, -0.5f, 1.0f, -0.5f, 0.0f), y1 = weight(ty, 1.5f, -2.5f, 0.0f, 1.0f),
                y2 = weight(ty, -1.5f, 2.0f, 0.5f, 0.0f), y3 = weight(ty, 0.5f, -0.5f, 0.0f, 0.0f);
    for (int c = 0; c < 3; ++c) {
      const float* p = planes.data() + std::size_t(c) * plane +
                       std::size_t(iy[c] - 1) * width + std::size_t(ix[c] - 1);
      const Lanes column = load_lanes(p) * y0[c] + load_lanes(p + width) * y1[c] +
                           load_lanes(p + 2 * width) * y2[c] + load_lanes(p + 3 * width) * y3[c];
      const Lanes v = column * Lanes{x0[c], x1[c], x2[c], x3[c]};
      out[c] = (v[0] + v[1]) + (v[2] + v[3]);
    }
    return true;
  }
  // The bicubic value of sample `c` at the taps.
  [[gnu::always_inline]] [[nodiscard]] float cubic(const Taps& t, std::size_t c) const {
    const float* p = planes.data() + c * plane;
    Lanes column;
    if (t.inside) {
      p += t.origin;
      column = load_lanes(p) * t.wy[0] + load_lanes(p + width) * t.wy[1] +
               load_lanes(p + 2 * width) * t.wy[2] + load_lanes(p + 3 * width) * t.wy[3];
    } else {
      column = Lanes{0, 0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const float* row = p + t.rows[j];
        column += Lanes{row[t.cols[0]], row[t.cols[1]], row[t.cols[2]], row[t.cols[3]]} * t.wy[j];
      }
    }
    const Lanes v = column * t.wx;
    return (v[0] + v[1]) + (v[2] + v[3]);
  }
};

// One end of a region axis: the position truncated toward zero plus `margin`, clamped into
// [lo, hi]; positions far outside (or not finite) clamp without converting out of range.
std::int32_t region_end(double v, double margin, std::int32_t lo, std::int32_t hi) {
  if (std::isnan(v)) return lo;
  const double t = std::trunc(std::clamp(v, double(lo) - 8.0, double(hi) + 8.0)) + margin;
  return static_cast<std::int32_t>(std::clamp(t, double(lo), double(hi)));
}

// The samples of one block's pixel centres, row by row.
using BlockMapping = std::function<void(const Rect&, std::span<std::optional<LensSample>>)>;

Surface remap_blocks(const Surface& source, const Rect& source_rect, const Rect& output_rect,
                     const Edge& edge, const BlockMapping& mapping) {
  const PixelFormat in = source.format();
  const bool transparency = std::holds_alternative<Transparency>(edge);
  const bool extension = std::holds_alternative<EdgeExtension>(edge);
  const Color* color = std::get_if<Color>(&edge);
  PixelFormat out_format = in;
  if (transparency) out_format.alpha = true;
  Surface out(out_format);
  if (output_rect.is_empty() || source_rect.is_empty()) return out;

  const std::size_t channels = corvanthel_color::channels(in.mode);
  const std::size_t in_stride = in.samples_per_pixel();
  const std::size_t out_stride = out_format.samples_per_pixel();
  const bool split = in.mode == ColorMode::Rgb || in.mode == ColorMode::Indexed;
  const bool clamp01 = in.sample != SampleType::F32;
  std::vector<float> fill(out_stride, 0.0f);
  if (color) fill = corvanthel_raster::from_rgba(out_format, color->rgba);
  const float fill_alpha = out_format.alpha ? fill[out_stride - 1] : 1.0f;

  // One block of output values, `values` sized and filled here.
  const auto block = [&](const Rect& r, std::vector<float>& values) {
    const auto bw = static_cast<std::size_t>(r.width()), bh = static_cast<std::size_t>(r.height());
    // Kept per thread: a block's samples and source values are large enough that fresh ones
    // would cost their page faults again for every block.
    thread_local std::vector<std::optional<LensSample>> samples;
    samples.resize(bw * bh);
    mapping(r, std::span(samples.data(), bw * bh));
    // The region holds the points that are sampled: without alpha, RGB samples only its
    // three channels' points.
    const bool plain_rgb = in.mode == ColorMode::Rgb && !in.alpha;
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    const auto take = [&](const Point& p) {
      lx = std::min(lx, p.x), hx = std::max(hx, p.x);
      ly = std::min(ly, p.y), hy = std::max(hy, p.y);
    };
    bool any = false;
    for (std::size_t j = 0; j < bh; ++j)
      for (std::size_t i = 0; i < bw; ++i) {
        const auto& s = samples[j * bw + i];
        if (!s) continue;
        any = true;
        if (!plain_rgb) take(s->base);
        take(s->red);
        take(s->green);
        take(s->blue);
      }
    values.assign(bw * bh * out_stride, 0.0f);
    if (std::ranges::any_of(fill, [](float f) { return f != 0.0f; }))
      for (std::size_t p = 0; p < bw * bh; ++p)
        for (std::size_t c = 0; c < out_stride; ++c) values[p * out_stride + c] = fill[c];
    Region region;
    // Kept per thread, as the samples are.
    thread_local std::vector<float> interleaved, planes;
    region.planes = std::move(planes);
    struct GiveBack {
      Region& r;
      ~GiveBack() { planes = std::move(r.planes); }
    } give_back{region};
    if (any) {
      region.rect = {region_end(lx, -3.0, source_rect.x0, source_rect.x1),
                     region_end(ly, -3.0, source_rect.y0, source_rect.y1),
                     region_end(hx, 4.0, source_rect.x0, source_rect.x1),
                     region_end(hy, 4.0, source_rect.y0, source_rect.y1)};
    }
    if (!any || region.rect.is_empty()) return;
    region.source = source_rect;
    region.width = static_cast<std::size_t>(region.rect.width());
    region.plane = region.width * static_cast<std::size_t>(region.rect.height());
    source.read_region_into(region.rect, interleaved);
    region.planes.resize(region.plane * in_stride);
    if (in.alpha) {
      for (std::size_t p = 0; p < region.plane; ++p) {
        const float* px = interleaved.data() + p * in_stride;
        for (std::size_t c = 0; c < in_stride; ++c)
          region.planes[c * region.plane + p] = c < channels ? px[c] * px[channels] : px[c];
      }
    } else {
      for (std::size_t c = 0; c < in_stride; ++c) {
        float* plane = region.planes.data() + c * region.plane;
        for (std::size_t p = 0; p < region.plane; ++p) plane[p] = interleaved[p * in_stride + c];
      }
    }

    const double sx0 = source_rect.x0, sx1 = source_rect.x1, sy0 = source_rect.y0, sy1 = source_rect.y1;
    // `kPlainRgb`: three colour channels sampled apart and no alpha to divide by, the common
    // photo; the loop is compiled for it on its own.
    const auto run = [&]<bool kPlainRgb>() {
      float v[8];
      for (std::size_t p = 0; p < bw * bh; ++p) {
        const auto& s = samples[p];
        if (!s) continue;
        const double bx = s->base.x, by = s->base.y;
        double c = 1.0;
        if (!extension) {
          const double cx = std::clamp(std::min(bx - sx0, sx1 - bx) + 0.5, 0.0, 1.0);
          const double cy = std::clamp(std::min(by - sy0, sy1 - by) + 0.5, 0.0, 1.0);
          c = std::isnan(cx * cy) ? 0.0 : cx * cy;
        }
        const auto g = static_cast<float>(s->gain);
        float a = 1.0f;
        if constexpr (kPlainRgb) {
          const Point* const at[3] = {&s->red, &s->green, &s->blue};
          float sampled[3];
          if (!region.three(at, sampled))
            for (std::size_t i = 0; i < 3; ++i) sampled[i] = region.cubic(region.taps(at[i]->x, at[i]->y), i);
          for (std::size_t i = 0; i < 3; ++i) {
            const float x = g * sampled[i];
            v[i] = clamp01 ? std::clamp(x, 0.0f, 1.0f) : x;
          }
        } else {
          // The base point serves alpha and the channels that are not sampled apart.
          const Region::Taps base = region.taps(bx, by);
          if (in.alpha) a = std::clamp(region.cubic(base, channels), 0.0f, 1.0f);
          for (std::size_t i = 0; i < channels; ++i) {
            const Point* at = split && i < 3 ? (i == 0 ? &s->red : i == 1 ? &s->green : &s->blue) : nullptr;
            float x = at ? region.cubic(region.taps(at->x, at->y), i) : region.cubic(base, i);
            if (in.alpha) x = a > 0.000001f ? x / a : 0.0f;
            if (in.mode == ColorMode::Cmyk) x = 1.0f - g * (1.0f - x);
            else if (in.mode != ColorMode::Lab || i == 0) x = g * x;
            if (clamp01) x = std::clamp(x, 0.0f, 1.0f);
            v[i] = x;
          }
        }
        float* o = values.data() + p * out_stride;
        const auto cf = static_cast<float>(c);
        if (c >= 1.0 || !color) {
          for (std::size_t i = 0; i < channels; ++i) o[i] = v[i];
          if (out_format.alpha) o[out_stride - 1] = cf * a;
        } else {
          const float big_a = cf * a + (1.0f - cf) * fill_alpha;
          for (std::size_t i = 0; i < channels; ++i)
            o[i] = big_a <= 0.000001f ? 0.0f : (cf * a * v[i] + (1.0f - cf) * fill_alpha * fill[i]) / big_a;
          if (out_format.alpha) o[out_stride - 1] = big_a;
        }
      }
    };
    if (plain_rgb) run.template operator()<true>();
    else run.template operator()<false>();
  };

  // One task per tile of the output: its blocks' values gathered into the tile's area, encoded
  // into a tile of its own, and the tiles put in place at the end; no block's values outlive
  // its tile.
  constexpr std::int32_t kTileEdge = 256;
  const corvanthel_geom::TileCoord first = corvanthel_geom::TileCoord::of_pixel(output_rect.x0, output_rect.y0);
  const corvanthel_geom::TileCoord last = corvanthel_geom::TileCoord::of_pixel(output_rect.x1 - 1, output_rect.y1 - 1);
  std::vector<corvanthel_geom::TileCoord> coords;
  for (std::int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (std::int32_t tx = first.tx; tx <= last.tx; ++tx) coords.push_back({tx, ty});
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> made(coords.size());
  tbb::parallel_for(std::size_t{0}, coords.size(), [&](std::size_t k) {
    const auto [tx, ty] = coords[k];
    const Rect area = Rect{static_cast<std::int32_t>(std::int64_t{tx} * kTileEdge),
                           static_cast<std::int32_t>(std::int64_t{ty} * kTileEdge),
                           static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{tx} * kTileEdge + kTileEdge,
                                                                            std::numeric_limits<std::int32_t>::max())),
                           static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{ty} * kTileEdge + kTileEdge,
                                                                            std::numeric_limits<std::int32_t>::max()))}
                          .intersect(output_rect);
    if (area.is_empty()) return;
    const auto aw = static_cast<std::size_t>(area.width());
    thread_local std::vector<float> gathered, values;
    gathered.assign(aw * static_cast<std::size_t>(area.height()) * out_stride, 0.0f);
    for (std::int64_t y = area.y0; y < area.y1; y += kBlock)
      for (std::int64_t x = area.x0; x < area.x1; x += kBlock) {
        const Rect r{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     static_cast<std::int32_t>(std::min<std::int64_t>(x + kBlock, area.x1)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(y + kBlock, area.y1))};
        block(r, values);
        const auto bw = static_cast<std::size_t>(r.width());
        for (std::int32_t j = r.y0; j < r.y1; ++j)
          std::copy_n(values.data() + std::size_t(j - r.y0) * bw * out_stride, bw * out_stride,
                      gathered.data() + (std::size_t(j - area.y0) * aw + std::size_t(r.x0 - area.x0)) * out_stride);
      }
    Surface tile(out_format);
    tile.write_region(area, gathered);
    const auto it = tile.tiles().find(coords[k]);
    if (it != tile.tiles().end()) made[k] = it->second;
  });
  for (std::size_t k = 0; k < coords.size(); ++k)
    if (made[k]) out.set_tile(coords[k], std::move(made[k]));
  out.prune();
  return out;
}

}  // namespace

Surface remap(const Surface& source, const Rect& source_rect, const Rect& output_rect,
              const Edge& edge, const LensMapping& mapping) {
  return remap_blocks(source, source_rect, output_rect, edge,
                      [&](const Rect& r, std::span<std::optional<LensSample>> out) {
                        const auto w = static_cast<std::size_t>(r.width());
                        for (std::int32_t y = r.y0; y < r.y1; ++y)
                          for (std::int32_t x = r.x0; x < r.x1; ++x)
                            out[std::size_t(y - r.y0) * w + std::size_t(x - r.x0)] =
                                mapping(double(x) + 0.5, double(y) + 0.5);
                      });
}

Surface correct(const Surface& surface, const Rect& bounds, const LensCorrection& correction) {
  const LensMap map(correction, bounds);
  // The map is smooth: evaluated on a grid and interpolated, within thousandths of a pixel.
  const GridMap grid(map, bounds);
  return remap_blocks(surface, bounds, bounds, correction.edge,
                      [&grid](const Rect& r, std::span<std::optional<LensSample>> out) { grid.fill(r, out); });
}

}  // namespace corvanthel_algo::lens
