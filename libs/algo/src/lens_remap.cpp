// Lens remapping: every output pixel samples the source where the lens map sends it, each colour
// channel at its own point, with the vignette gain and the edge mode's coverage. Blocks of
// 128 × 128 output pixels run in parallel, each reading only the source region its samples need.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

constexpr std::int32_t kBlock = 128;

// Catmull-Rom weights of the taps at offsets −1, 0, 1 and 2.
std::array<float, 4> cubic_weights(float t) {
  const float t2 = t * t, t3 = t2 * t;
  return {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1.0f, -1.5f * t3 + 2.0f * t2 + 0.5f * t,
          0.5f * t3 - 0.5f * t2};
}

// The source values of one block's region, premultiplied when the source has alpha.
struct Region {
  Rect rect;
  std::size_t stride = 0;  // values per pixel
  std::vector<float> values;
  Rect source;  // the rectangle sampling is clamped to

  // The 4 × 4 taps of the photo point (x, y): the value offsets of their rows and columns in
  // `values` (clamped into the region) and their Catmull-Rom weights.
  struct Taps {
    std::array<std::size_t, 4> rows, cols;
    std::array<float, 4> wx, wy;
  };
  [[nodiscard]] Taps taps(double x, double y) const {
    const double xc = std::clamp(x - 0.5, double(source.x0), double(source.x1) - 1.0);
    const double yc = std::clamp(y - 0.5, double(source.y0), double(source.y1) - 1.0);
    const double fx0 = std::floor(xc), fy0 = std::floor(yc);
    const auto ix = static_cast<std::int32_t>(fx0), iy = static_cast<std::int32_t>(fy0);
    Taps t;
    t.wx = cubic_weights(static_cast<float>(xc - fx0));
    t.wy = cubic_weights(static_cast<float>(yc - fy0));
    const auto w = static_cast<std::size_t>(rect.width());
    for (int k = 0; k < 4; ++k) {
      t.rows[k] = std::size_t(std::clamp(iy - 1 + k, rect.y0, rect.y1 - 1) - rect.y0) * w * stride;
      t.cols[k] = std::size_t(std::clamp(ix - 1 + k, rect.x0, rect.x1 - 1) - rect.x0) * stride;
    }
    return t;
  }
  // The bicubic value of channel `c` at the taps.
  [[nodiscard]] float cubic(const Taps& t, std::size_t c) const {
    float sum = 0.0f;
    for (int j = 0; j < 4; ++j) {
      const float* row = values.data() + t.rows[j] + c;
      float line = 0.0f;
      for (int i = 0; i < 4; ++i) line += t.wx[i] * row[t.cols[i]];
      sum += t.wy[j] * line;
    }
    return sum;
  }
};

// One end of a region axis: the position truncated toward zero plus `margin`, clamped into
// [lo, hi]; positions far outside (or not finite) clamp without converting out of range.
std::int32_t region_end(double v, double margin, std::int32_t lo, std::int32_t hi) {
  if (std::isnan(v)) return lo;
  const double t = std::trunc(std::clamp(v, double(lo) - 8.0, double(hi) + 8.0)) + margin;
  return static_cast<std::int32_t>(std::clamp(t, double(lo), double(hi)));
}

struct Block {
  Rect rect;
  std::vector<float> values;
};

}  // namespace

Surface remap(const Surface& source, const Rect& source_rect, const Rect& output_rect,
              const Edge& edge, const LensMapping& mapping) {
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

  std::vector<Rect> rects;
  for (std::int64_t y = output_rect.y0; y < output_rect.y1; y += kBlock)
    for (std::int64_t x = output_rect.x0; x < output_rect.x1; x += kBlock)
      rects.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                       static_cast<std::int32_t>(std::min<std::int64_t>(x + kBlock, output_rect.x1)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(y + kBlock, output_rect.y1))});
  std::vector<Block> blocks(rects.size());

  tbb::parallel_for(std::size_t{0}, rects.size(), [&](std::size_t k) {
    const Rect r = rects[k];
    const auto bw = static_cast<std::size_t>(r.width()), bh = static_cast<std::size_t>(r.height());
    std::vector<std::optional<LensSample>> samples(bw * bh);
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    bool any = false;
    for (std::size_t j = 0; j < bh; ++j)
      for (std::size_t i = 0; i < bw; ++i) {
        auto& s = samples[j * bw + i];
        s = mapping(double(r.x0) + double(i) + 0.5, double(r.y0) + double(j) + 0.5);
        if (!s) continue;
        any = true;
        for (const Point& p : {s->base, s->red, s->green, s->blue}) {
          lx = std::min(lx, p.x), hx = std::max(hx, p.x);
          ly = std::min(ly, p.y), hy = std::max(hy, p.y);
        }
      }
    std::vector<float> values(bw * bh * out_stride);
    for (std::size_t p = 0; p < bw * bh; ++p)
      std::copy(fill.begin(), fill.end(), values.begin() + std::ptrdiff_t(p * out_stride));
    Region region;
    if (any) {
      region.rect = {region_end(lx, -3.0, source_rect.x0, source_rect.x1),
                     region_end(ly, -3.0, source_rect.y0, source_rect.y1),
                     region_end(hx, 4.0, source_rect.x0, source_rect.x1),
                     region_end(hy, 4.0, source_rect.y0, source_rect.y1)};
    }
    if (!any || region.rect.is_empty()) {
      blocks[k] = {r, std::move(values)};
      return;
    }
    region.stride = in_stride;
    region.source = source_rect;
    source.read_region_into(region.rect, region.values);
    if (in.alpha)
      for (std::size_t p = 0; p < region.values.size(); p += in_stride)
        for (std::size_t c = 0; c < channels; ++c) region.values[p + c] *= region.values[p + channels];

    const double sx0 = source_rect.x0, sx1 = source_rect.x1, sy0 = source_rect.y0, sy1 = source_rect.y1;
    std::vector<float> v(channels);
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
      const Region::Taps base = region.taps(bx, by);
      const float a = in.alpha ? std::clamp(region.cubic(base, channels), 0.0f, 1.0f) : 1.0f;
      const auto g = static_cast<float>(s->gain);
      for (std::size_t i = 0; i < channels; ++i) {
        const Point* at = split && i < 3 ? (i == 0 ? &s->red : i == 1 ? &s->green : &s->blue) : nullptr;
        float x = at ? region.cubic(region.taps(at->x, at->y), i) : region.cubic(base, i);
        if (in.alpha) x = a > 0.000001f ? x / a : 0.0f;
        if (in.mode == ColorMode::Cmyk) x = 1.0f - g * (1.0f - x);
        else if (in.mode != ColorMode::Lab || i == 0) x = g * x;
        if (clamp01) x = std::clamp(x, 0.0f, 1.0f);
        v[i] = x;
      }
      float* o = values.data() + p * out_stride;
      const auto cf = static_cast<float>(c);
      if (c >= 1.0 || !color) {
        std::copy(v.begin(), v.end(), o);
        if (out_format.alpha) o[out_stride - 1] = cf * a;
      } else {
        const float big_a = cf * a + (1.0f - cf) * fill_alpha;
        for (std::size_t i = 0; i < channels; ++i)
          o[i] = big_a <= 0.000001f ? 0.0f : (cf * a * v[i] + (1.0f - cf) * fill_alpha * fill[i]) / big_a;
        if (out_format.alpha) o[out_stride - 1] = big_a;
      }
    }
    blocks[k] = {r, std::move(values)};
  });
  for (const Block& b : blocks) out.write_region(b.rect, b.values);
  out.prune();
  return out;
}

Surface correct(const Surface& surface, const Rect& bounds, const LensCorrection& correction) {
  const LensMap map(correction, bounds);
  return remap(surface, bounds, bounds, correction.edge,
               [&map](double x, double y) { return map.sample(x, y); });
}

}  // namespace corvanthel_algo::lens
