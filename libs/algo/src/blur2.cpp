// Shape Blur's footprints and running sums, and Smart Blur.
#include "corvanthel_algo/blur2.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "corvanthel_algo/blur.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_base/panic.hpp"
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

// Even-odd test: each edge crossed by a ray towards larger u flips the result. From (0, 0) only
// the edge near u = 0.56 is crossed, so the centre is inside.
bool in_star(float u, float v) {
  bool inside = false;
  for (std::size_t i = 0, j = kStar.size() - 1; i < kStar.size(); j = i++) {
    const auto [ui, vi] = kStar[i];
    const auto [uj, vj] = kStar[j];
    // The half-open comparison counts a vertex shared by two edges once and skips horizontal
    // edges, so vj - vi is never zero in the division.
    if ((v < vi) != (v < vj) && u < ui + (v - vi) * (uj - ui) / (vj - vi)) inside = !inside;
  }
  return inside;
}

// A radius or threshold clamped, a value that is not a number taking the low end.
float clamped(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

}  // namespace

// Each row has its own running sums, led by a zero entry, hence width + 1 entries. Samples 2, 5, 1
// become 0, 2, 7, 8, and the sum of the last two is 8 - 2 = 6. `samples` must hold width * height
// * channels values.
Prefix Prefix::of(std::span<const float> samples, std::size_t width, std::size_t height,
                  std::size_t channels) {
  Prefix p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.table.assign(height * (width + 1) * channels, 0.0);
  for (std::size_t row = 0; row < height; ++row) {
    const float* s = samples.data() + row * width * channels;
    double* t = p.table.data() + row * (width + 1) * channels;
    for (std::size_t j = 0; j < width; ++j)
      for (std::size_t ch = 0; ch < channels; ++ch)
        t[(j + 1) * channels + ch] = t[j * channels + ch] + double(s[j * channels + ch]);
  }
  return p;
}

// Takes x and y relative to the table's origin. Each span costs one subtraction per channel,
// however long it is. Parts of the footprint outside the table add nothing yet still count in the
// area, so the mean fades towards zero at the borders.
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
    // The end is exclusive, hence the + 1. With width 10, x = 1 and a span of -3..3, the bounds
    // become 0 and 5; a span wholly outside gets equal bounds and adds zero.
    const std::int64_t hi = std::clamp<std::int64_t>(x + s.x1 + 1, 0, w);
    const std::int64_t lo = std::clamp<std::int64_t>(x + s.x0, 0, w);
    const double* row = table.data() + std::size_t(g) * (width + 1) * channels;
    for (std::size_t ch = 0; ch < channels; ++ch)
      out[ch] += row[std::size_t(hi) * channels + ch] - row[std::size_t(lo) * channels + ch];
  }
  for (std::size_t ch = 0; ch < channels; ++ch) out[ch] /= footprint.area;
}

// Expects offsets already divided by the radius, with v growing downwards. Square and the default
// cross do not limit their own reach; the loops in `shape_spans` bound them.
bool shape_inside(BlurShape shape, float u, float v) {
  const float d2 = u * u + v * v;
  switch (shape) {
    case BlurShape::Circle: return d2 <= 1.0f;
    case BlurShape::Ring: return d2 >= 0.36f && d2 <= 1.0f;
    case BlurShape::Square: return true;
    case BlurShape::Diamond: return std::abs(u) + std::abs(v) <= 1.0f;
    // The half-width grows from 0 at the apex, v = -1, to 1 at the base, v = 0.75.
    case BlurShape::Triangle: return v <= 0.75f && std::abs(u) <= (v + 1.0f) / 1.75f;
    case BlurShape::Hexagon: {
      constexpr float kSixth = std::numbers::pi_v<float> / 3.0f;
      float a = std::fmod(std::atan2(v, u), kSixth);
      // `fmod` keeps the sign of the angle, so negative angles are shifted into the first sixth;
      // rounding in that addition can land on kSixth itself, which the next line folds to 0.
      if (a < 0.0f) a += kSixth;
      if (a >= kSixth) a = 0.0f;
      // The limit is 1 at a corner (a = 0) and 0.866 at the middle of a side.
      return std::sqrt(d2) <= 0.8660254f / std::cos(a - 0.5235988f);
    }
    case BlurShape::Star: return in_star(u, v);
    case BlurShape::Heart: {
      const float p = (1.2f * u) * (1.2f * u), q = 0.15f - 1.2f * v;
      const float e = p + q * q - 1.0f;
      return e * e * e - p * q * q * q <= 0.0f;
    }
    default: return std::min(std::abs(u), std::abs(v)) <= 0.3f;
  }
}

Spans shape_spans(BlurShape shape, float radius) {
  // Beyond the largest radius a command gives (1000) a radius is cut to 1024, so that a hostile
  // value cannot ask for a footprint of billions of runs.
  const float r = std::isnan(radius) ? 0.0f : std::clamp(radius, 0.0f, 1024.0f);
  if (r < 0.5f) return Spans::identity();
  const auto n = std::int32_t(std::ceil(r));
  Spans out;
  out.spans.clear();
  out.area = 0.0;
  for (std::int32_t dy = -n; dy <= n; ++dy) {
    std::int32_t start = 0;
    bool open = false;
    // The extra column at n + 1 always counts as outside, so a run reaching the edge is closed
    // within its own row. A circle of radius 1 yields runs of 1, 3 and 1 pixels, area 5.
    for (std::int32_t dx = -n; dx <= n + 1; ++dx) {
      const bool in = dx <= n && shape_inside(shape, float(dx) / r, float(dy) / r);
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
  // A footprint can miss every grid point: a Ring of radius 0.5 excludes the centre and its
  // neighbours fall at distance 2. Returning the identity keeps the area from being zero when
  // `mean` divides by it.
  return out.spans.empty() ? Spans::identity() : out;
}

std::vector<float> shape_blur(const Image& image, const corvanthel_geom::Rect& target, bool alpha,
                              BlurShape shape, float radius) {
  const std::size_t c = image.channels;
  if (c == 0 || target.is_empty()) return image.crop(target);
  if (c > 8) corvanthel_base::panic("Shape Blur takes at most 8 channels");
  const Spans footprint = shape_spans(shape, radius);
  if (footprint == Spans::identity()) return image.crop(target);
  const bool premul = alpha && c >= 2;
  // The whole image is converted, not just the target, because the footprint reaches past the
  // target's borders.
  const std::vector<float> window = fxutil::premul_window(image, image.rect, premul);
  const Prefix sums =
      Prefix::of(window, std::size_t(image.rect.width()), std::size_t(image.rect.height()), c);
  std::vector<float> out(std::size_t(target.area()) * c);
  std::array<double, 8> m{};
  float* o = out.data();
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      sums.mean(footprint, x - image.rect.x0, y - image.rect.y0, m);
      for (std::size_t j = 0; j < c; ++j) o[j] = float(m[j]);
      if (!premul) continue;
      const float a = o[c - 1];
      // Dividing by the mean alpha undoes the weighting; a nearly transparent result gets zero
      // colour instead of a division by almost nothing.
      for (std::size_t j = 0; j + 1 < c; ++j) o[j] = a > 1e-7f ? o[j] / a : 0.0f;
    }
  return out;
}

std::vector<float> smart_blur(const Image& image, const corvanthel_geom::Rect& target,
                              corvanthel_color::ColorMode mode, bool alpha, BlurQuality quality,
                              SmartBlurMode edges, float radius, float threshold) {
  const std::size_t c = image.channels;
  // Both branches rely on this copy: it supplies the alpha in the edge modes and the value of any
  // pixel they leave unwritten.
  std::vector<float> out = image.crop(target);
  if (c == 0 || target.is_empty()) return out;
  const std::size_t l = alpha ? c - 1 : c;
  // The threshold is given on a 0 to 255 scale, so 25.5 becomes 0.1 in sample units.
  const float t = clamped(threshold, 0.1f, 100.0f) / 255.0f;
  const auto px = [&](std::int64_t x, std::int64_t y) {
    return image.covers(x, y) ? image.samples.data() + image.index(x, y) : nullptr;
  };
  const std::vector<float> zeros(c, 0.0f);
  // Whether some colour channel of q lies farther than the threshold from p.
  const auto differs = [&](const float* p, const float* q) {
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
          // Neighbours outside the image read as zeros, so a bright pixel on the border is marked
          // as an edge.
          edge = edge || differs(p, q ? q : zeros.data());
        }
        // Saved before the copies below overwrite it, since edges replace colour but keep the
        // source alpha.
        const float a = o[c - 1];
        if (edge)
          std::copy_n(white.begin(), std::min<std::size_t>(c, 8), o);
        else if (edges == SmartBlurMode::EdgeOnly)
          std::copy_n(black.begin(), std::min<std::size_t>(c, 8), o);
        if (alpha) o[c - 1] = a;
      }
    return out;
  }
  const auto offsets = blur::smart_offsets(radius, quality);
  std::vector<float> s(c);
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x, o += c) {
      const float* p = px(x, y);
      if (!p) p = zeros.data();
      std::fill(s.begin(), s.end(), 0.0f);
      std::size_t k = 0;
      for (const auto& [dx, dy] : offsets) {
        const float* q = px(x + dx, y + dy);
        if (!q) q = zeros.data();
        // Samples are compared with the centre pixel, not with the running mean. With t = 0.1 and
        // a centre of 0.5, a sample of 0.55 is kept and one of 0.9 is dropped, so strong edges
        // survive.
        if (differs(p, q)) continue;
        ++k;
        // Weighting by alpha keeps the colour of transparent samples out of the mean, though they
        // still count in k.
        const float w = alpha ? q[c - 1] : 1.0f;
        for (std::size_t i = 0; i < l; ++i) s[i] += q[i] * w;
        if (alpha) s[c - 1] += q[c - 1];
      }
      // With no sample accepted the cropped source pixel stays, and the division by k is avoided.
      if (k == 0) continue;
      for (std::size_t i = 0; i < c; ++i) o[i] = s[i] / float(k);
      if (!alpha || c < 2) continue;
      const float a = o[c - 1];
      for (std::size_t i = 0; i + 1 < c; ++i) o[i] = a > 1e-7f ? o[i] / a : 0.0f;
    }
  return out;
}

}  // namespace corvanthel_algo::blur2
