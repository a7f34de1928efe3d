/*
 * Copies rectangles of float samples out of a raster surface, then crops them or looks up and
 * blends single pixels, with a chosen rule for positions beyond an edge. The read functions set
 * the rectangle, channel count and samples that the lookups depend on, and read_clamped is a
 * wrapper that hands read_clamped_into a new image. Both get_edge and sample find their pixels
 * through edge_pixel, so they treat edges alike. Coordinates are those of the surface, not offsets
 * into the stored rectangle.
 */
#include "corvanthel_algo/image.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_base/saturating.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_algo {

using corvanthel_geom::Rect;

Image Image::read(const corvanthel_raster::Surface& surface, const Rect& wanted) {
  Image out;
  out.rect = wanted;
  out.channels = surface.format().samples_per_pixel();
  if (!wanted.is_empty()) surface.read_region_into(wanted, out.samples);
  return out;
}

Image Image::read_clamped(const corvanthel_raster::Surface& surface, const Rect& wanted,
                          const Rect& clip) {
  Image out;
  read_clamped_into(surface, wanted, clip, out);
  return out;
}

// Sets the rectangle and channel count on every path, so an image used before can be passed again
// without keeping its old shape.
void Image::read_clamped_into(const corvanthel_raster::Surface& surface, const Rect& wanted,
                              const Rect& clip, Image& out) {
  out.rect = wanted;
  out.channels = surface.format().samples_per_pixel();
  if (wanted.is_empty()) {
    out.samples.clear();
    return;
  }
  const Rect inner = wanted.intersect(clip);
  // With no overlap there is no edge pixel to repeat, and with full cover none is needed, so both
  // cases read the wanted rectangle directly.
  if (inner.is_empty() || clip.contains(wanted)) {
    surface.read_region_into(wanted, out.samples);
    return;
  }
  // At this point the samples are packed for the inner rectangle only; the next call lays them out
  // for the wanted one.
  surface.read_region_into(inner, out.samples);
  spread_clamped(out.samples, wanted, inner, out.channels);
}

std::vector<float> Image::crop(const Rect& r) const {
  std::vector<float> out;
  if (r.is_empty() || channels == 0) return out;
  if (rect.contains(r)) {
    // Every row copied as it is, with no zero fill first.
    out.reserve(std::size_t(r.area()) * channels);
    const std::size_t run = std::size_t(r.width()) * channels;
    for (std::int64_t y = r.y0; y < r.y1; ++y) {
      const float* row = samples.data() + index(r.x0, y);
      out.insert(out.end(), row, row + run);
    }
    return out;
  }
  // Parts of the request outside the stored rectangle stay 0; only the overlap is copied over
  // them.
  out.assign(std::size_t(r.area()) * channels, 0.0f);
  const Rect in = r.intersect(rect);
  if (in.is_empty()) return out;
  const std::size_t run = std::size_t(in.width()) * channels;
  for (std::int64_t y = in.y0; y < in.y1; ++y) {
    // For a request 4 pixels wide starting at x = -2, y = 0, with 4 channels and an overlap
    // starting at x = 0, row 1 is written from 4 * (4 * 1 + 2) = 24.
    const std::size_t dst =
        channels * (std::size_t(r.width()) * std::size_t(y - r.y0) + std::size_t(in.x0 - r.x0));
    std::copy_n(samples.begin() + std::ptrdiff_t(index(in.x0, y)), run,
                out.begin() + std::ptrdiff_t(dst));
  }
  return out;
}

// The edge rule applies only to positions outside the bounds, and a null result stands for a pixel
// of zeros. Any edge value other than zero or clamp wraps around.
const float* Image::edge_pixel(std::int64_t x, std::int64_t y, std::uint8_t edge,
                               const Rect& bounds) const {
  const bool inside = x >= bounds.x0 && x < bounds.x1 && y >= bounds.y0 && y < bounds.y1;
  if (!inside) {
    if (edge == kEdgeZero) return nullptr;
    if (edge == kEdgeClamp) {
      if (bounds.is_empty()) return nullptr;
      x = std::clamp<std::int64_t>(x, bounds.x0, std::int64_t(bounds.x1) - 1);
      y = std::clamp<std::int64_t>(y, bounds.y0, std::int64_t(bounds.y1) - 1);
    } else {
      // Empty bounds get a period of 1, which keeps the remainders below from dividing by zero.
      const std::int64_t pw = bounds.x1 > bounds.x0 ? std::int64_t(bounds.x1) - bounds.x0 : 1;
      const std::int64_t ph = bounds.y1 > bounds.y0 ? std::int64_t(bounds.y1) - bounds.y0 : 1;
      std::int64_t mx = (x - bounds.x0) % pw;
      std::int64_t my = (y - bounds.y0) % ph;
      // The remainder of a negative offset is negative in C++. With bounds 10 to 14, x = 9 gives
      // -1, then 3 after adding the period, and so lands on 13.
      if (mx < 0) mx += pw;
      if (my < 0) my += ph;
      x = bounds.x0 + mx;
      y = bounds.y0 + my;
    }
  }
  // The bounds may reach past the stored rectangle, so a position within them still needs this
  // check before it is indexed.
  return covers(x, y) && channels > 0 ? samples.data() + index(x, y) : nullptr;
}

float Image::get_edge(std::int64_t x, std::int64_t y, std::size_t channel, std::uint8_t edge,
                      const Rect& bounds) const {
  const float* p = edge_pixel(x, y, edge, bounds);
  return p != nullptr && channel < channels ? p[channel] : 0.0f;
}

// Blends the four pixels around a position, with pixel centres at halves: x = 2.5 falls exactly on
// pixel 2, and x = 3 mixes pixels 2 and 3 equally. Entries of the output beyond the channel count
// stay 0.
void Image::sample(std::uint8_t edge, const Rect& bounds, bool premultiply, std::span<float> out,
                   float x, float y) const {
  std::fill(out.begin(), out.end(), 0.0f);
  const float u = x - 0.5f;
  const float v = y - 0.5f;
  const float fu = std::floor(u);
  const float fv = std::floor(v);
  const float fx = u - fu;
  const float fy = v - fv;
  // Saturating: a position that is not a number, or beyond the grid, reads far outside it.
  const std::int64_t ix = corvanthel_base::saturating_cast<std::int32_t>(fu);
  const std::int64_t iy = corvanthel_base::saturating_cast<std::int32_t>(fv);
  // The 32-bit limits are held in 64 bits, so adding 1 to the largest one cannot overflow.
  const std::int64_t cx[4] = {ix, ix + 1, ix, ix + 1};
  const std::int64_t cy[4] = {iy, iy, iy + 1, iy + 1};
  const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const std::size_t n = std::min(out.size(), channels);
  float* o = out.data();
  // Each corner's pixel is found once for all its channels; a corner outside reads zeros.
  const auto corner = [&](int k) { return edge_pixel(cx[k], cy[k], edge, bounds); };
  if (!premultiply || channels == 0) {
    for (int k = 0; k < 4; ++k) {
      // Written as a negation so that a weight that is not a number is skipped too, leaving zeros
      // for such a position.
      if (!(w[k] > 0.0f)) continue;
      const float* p = corner(k);
      for (std::size_t j = 0; j < n; ++j) o[j] += w[k] * (p != nullptr ? p[j] : 0.0f);
    }
    return;
  }
  // The last channel is taken as alpha, and the output may be too short to receive it.
  const std::size_t a_ch = channels - 1;
  const std::size_t colours = std::min(n, a_ch);
  if (fx == 0.0f && fy == 0.0f) {
    // A pixel centre: the one corner of weight 1, whose colour the division by its own alpha
    // returns exactly (and leaves 0 where it is transparent).
    const float* p = corner(0);
    const float a = p != nullptr ? p[a_ch] : 0.0f;
    for (std::size_t j = 0; j < colours; ++j) o[j] = a > 0.0f ? p[j] : 0.0f;
    if (a_ch < out.size()) o[a_ch] = a;
    return;
  }
  // Colours are weighted by alpha and divided by the summed alpha at the end. Two corners of
  // weight 0.5, one opaque with colour 0.8 and one transparent with 0.2, give 0.4 / 0.5 = 0.8, so
  // the transparent colour does not bleed in.
  float alpha = 0.0f;
  for (int k = 0; k < 4; ++k) {
    if (!(w[k] > 0.0f)) continue;
    const float* p = corner(k);
    const float a = p != nullptr ? p[a_ch] : 0.0f;
    for (std::size_t j = 0; j < colours; ++j) o[j] += w[k] * a * (p != nullptr ? p[j] : 0.0f);
    alpha += w[k] * a;
  }
  if (!out.empty() && channels > 1 && alpha > 0.0f)
    for (std::size_t j = 0; j < colours; ++j) o[j] /= alpha;
  if (a_ch < out.size()) o[a_ch] = alpha;
}

}  // namespace corvanthel_algo
